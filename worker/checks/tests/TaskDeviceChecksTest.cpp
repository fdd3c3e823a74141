// The Ethernet loopback test, the temperature checks and the scanner self
// test over the scripted stand-in library, byte for byte.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScannerChecksRig.h"
#include "Sharedstate/RunFlags.h"
#include "checks/TaskCheckScannerSelfTest.h"
#include "checks/TaskEthernetLoopbackTest.h"
#include "checks/TaskTemperatureChecks.h"
#include "seams/StartParams.h"

namespace checktest {
namespace {

using namespace qln::worker;

// ---- Ethernet loopback ----

qlntest::Answer LoopbackAnswer(uint32_t status, uint32_t speed, uint32_t sent, uint32_t received)
{
    // Four 32-bit values, high byte first, follow four bytes left at 0. In these tests status 2
    // means still running, 1 finished, and 0 a failure even when the counters are complete.
    qlntest::Bytes b(20, 0);
    PutBE32(b, 4, status);
    PutBE32(b, 8, speed);
    PutBE32(b, 12, sent);
    PutBE32(b, 16, received);
    return {0, b};
}

// A test queues the replies in m_scanner.diagnostics, calls Run, and then compares the lists sent,
// the result lines, the prompts and the notices.
class LoopbackTest : public ScannerCheckTest {
protected:
    // The default kind is one that doesn't ask the operator, so a test about prompts has to pass
    // its own kind.
    int Run(int kind = kStartFullCalibration)
    {
        m_params.kind = kind;
        Prepare(m_task, "EthernetLoopbackTest");
        m_task.m_ptrStartParams = &m_params;
        // Must be a named local: it directs prompts to m_prompt until Run returns, and so covers
        // the whole of DoTask.
        qln::op::ScopedOperatorPrompt scoped(*m_prompt);
        return m_task.DoTask();
    }
    // The diagnostic lists sent, in order.
    std::vector<qlntest::Bytes> Lists() const
    {
        std::vector<qlntest::Bytes> lists;
        for (const qlntest::Command& c : m_scanner.Of("senddiag"))
            lists.push_back(c.data);
        return lists;
    }
    static qlntest::Bytes Request(uint32_t speed)
    {
        // The 0x0008 matches the eight bytes after it: the speed, filled in below, and the frame
        // count 0x000186A0 = 100000.
        qlntest::Bytes b{0x00, 0x82, 0x00, 0x08, 0, 0, 0, 0, 0x00, 0x01, 0x86, 0xA0};
        PutBE32(b, 4, speed);
        return b;
    }
    // Has the same head as a request, here with a length of 1 and one byte after it.
    static qlntest::Bytes Exit() { return {0x00, 0x00, 0x00, 0x01, 0x00}; }

    StartParams m_params;
    // Held by pointer so that a test can put in a fresh prompt, with no questions recorded,
    // between runs.
    std::unique_ptr<qln::op::ScriptedPrompt> m_prompt = std::make_unique<qln::op::ScriptedPrompt>();
    CTaskEthernetLoopbackTest m_task{nullptr};
};

// Compared with literal bytes instead of Request, so that a mistake in the helper can't hide one
// in the task: 100 is 0x64.
TEST_F(LoopbackTest, TheParameterListOfOneHundredMegabit)
{
    EXPECT_EQ(LoopbackParameters(100, 100000),
              (std::vector<uint8_t>{0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x64, 0x00, 0x01, 0x86, 0xA0}));
}

// A speed passes when the status is 1, the link runs at the speed asked for, and as many frames
// came back as the reply says were sent. The first speed that fails ends the run, so 1000 Mbit/s
// is tried only after 100 has passed.
TEST_F(LoopbackTest, JudgesTheCountersOfEachSpeed)
{
    struct Case {
        const char* what;
        std::vector<qlntest::Answer> answers;
        int error;
        std::vector<std::pair<std::string, std::string>> lines;
        // Speeds tried; each accounts for one request and one exit in the expected lists.
        size_t exchanges;
    };
    // Keys use the speed from the reply, not the one asked for. When 1000 is asked and the link
    // answers 100, the second result replaces the passed 100Mbit/s line with a failed one. A reply
    // of eight bytes has no speed or counters; they read as 0, which gives the key 0Mbit/s. A
    // failed receive returns its own code and writes no line.
    const std::vector<Case> cases = {
        {"both speeds pass", {LoopbackAnswer(1, 100, 100000, 100000), LoopbackAnswer(1, 1000, 100000, 100000)}, 0,
         {{"100Mbit/s_FramesReceived", "100000\t(100000) OK"}, {"1000Mbit/s_FramesReceived", "100000\t(100000) OK"}},
         2},
        {"one frame lost", {LoopbackAnswer(1, 100, 100000, 99999)}, Code(1074),
         {{"100Mbit/s_FramesReceived", "99999\t(100000) Failed"}, {"1000Mbit/s_FramesReceived", "<none>"}}, 1},
        {"a link of 100 Mbit/s asked for 1000",
         {LoopbackAnswer(1, 100, 100000, 100000), LoopbackAnswer(1, 100, 100000, 100000)}, Code(1074),
         {{"100Mbit/s_FramesReceived", "100000\t(100000) Failed"}, {"1000Mbit/s_FramesReceived", "<none>"}}, 2},
        {"more frames sent than asked",
         {LoopbackAnswer(1, 100, 100001, 100001), LoopbackAnswer(1, 1000, 100001, 100001)}, 0,
         {{"100Mbit/s_FramesReceived", "100001\t(100001) OK"}, {"1000Mbit/s_FramesReceived", "100001\t(100001) OK"}},
         2},
        {"status 0 with complete counters", {LoopbackAnswer(0, 100, 100000, 100000)}, Code(1074),
         {{"100Mbit/s_FramesReceived", "100000\t(100000) Failed"}}, 1},
        {"a receive that fails", {{0x1234, {}}}, 0x1234, {{"100Mbit/s_FramesReceived", "<none>"}}, 1},
        {"a reply cut short (no counters)", {{0, qlntest::Bytes{0, 0, 0, 0, 0, 0, 0, 1}}}, Code(1074),
         {{"0Mbit/s_FramesReceived", "0\t(0) Failed"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshResults();
        m_scanner.commands.clear();
        m_scanner.diagnostics.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(Run(), c.error);
        for (const auto& [key, value] : c.lines)
            EXPECT_EQ(Result("EthernetLoopbackTest", key), value) << key;
        // Every exchange is closed with the exit test.
        std::vector<qlntest::Bytes> expected;
        // The exit is expected after a failed receive too. Comparing the whole sequence also
        // catches an extra or misplaced list.
        for (size_t i = 0; i < c.exchanges; ++i) {
            expected.push_back(Request(i == 0 ? 100 : 1000));
            expected.push_back(Exit());
        }
        EXPECT_EQ(Lists(), expected);
        EXPECT_TRUE(m_prompt->Asked().empty());
        EXPECT_TRUE(Notices().empty());
    }
}

// Three replies say running and the fourth ends the exchange. Four polls have three waits of 1000
// ms between them, hence 3000; there is no wait after the last. The run then fails because 1000
// frames are missing.
TEST_F(LoopbackTest, PollsOnceASecondWhileTheExchangeRuns)
{
    m_scanner.diagnostics = {LoopbackAnswer(2, 0, 0, 0), LoopbackAnswer(2, 0, 0, 0), LoopbackAnswer(2, 0, 0, 0),
                             LoopbackAnswer(1, 100, 100000, 99000)};
    const uint64_t start = Now();
    EXPECT_EQ(Run(), Code(1074));
    EXPECT_EQ(Now() - start, 3000u);
    const std::string log = Log();
    EXPECT_NE(log.find("Ethernet Loopback Result"), std::string::npos);
    EXPECT_NE(log.find("     Count    Status     Speed      Sent  Received"), std::string::npos);
    for (int n = 1; n <= 4; ++n) {
        char row[64];
        // Builds the start of a log row, count and status each ten characters wide; the status is
        // 2 in rows 1 to 3 and 1 in row 4.
        std::snprintf(row, sizeof row, "%10d%10d", n, n < 4 ? 2 : 1);
        EXPECT_NE(log.find(row), std::string::npos) << row;
    }
    // Finding the format text itself in the log would mean that the row was written without its
    // values.
    EXPECT_EQ(log.find("%10d%10d"), std::string::npos);
}

TEST_F(LoopbackTest, AnExchangeThatNeverEndsIsGivenUpAfterItsBound)
{
    // More replies than the 120 polls allowed, so it is the bound that ends the run and not an
    // empty queue.
    m_scanner.diagnostics.assign(200, LoopbackAnswer(2, 0, 0, 0));
    const uint64_t start = Now();
    EXPECT_EQ(Run(), Code(1073));
    EXPECT_EQ(m_scanner.Count("recvdiag"), 120u);
    // 120 polls with 119 waits of one second between them.
    EXPECT_EQ(Now() - start, 119000u);
    EXPECT_TRUE(Logged("the exchange did not end within 120 polls"));
    // Giving up still sends the exit, and the second speed isn't tried.
    EXPECT_EQ(Lists(), (std::vector<qlntest::Bytes>{Request(100), Exit()}));
}

TEST_F(LoopbackTest, ACancelEndsTheWait)
{
    m_scanner.diagnostics.assign(20, LoopbackAnswer(2, 0, 0, 0));
    // The count already includes the poll in progress, so the cancel arrives during the third one,
    // and no fourth may follow.
    m_scanner.onCommand = [this](const qlntest::Command& c) {
        if (c.op == "recvdiag" && m_scanner.Count("recvdiag") == 3)
            CCancel::RequestCancel();
    };
    EXPECT_EQ(Run(), Code(120));
    EXPECT_EQ(m_scanner.Count("recvdiag"), 3u);
    // A cancel must not skip the exit, or the exchange would be left open.
    EXPECT_EQ(Lists(), (std::vector<qlntest::Bytes>{Request(100), Exit()}));
}

TEST_F(LoopbackTest, ARefusedSendIsLoggedAndReturned)
{
    // The code of the refused send is returned unchanged, and no reply is asked for.
    m_scanner.sendDiagnosticResult = 0x55;
    EXPECT_EQ(Run(), 0x55);
    EXPECT_TRUE(Logged("Error::scanSendDiagnostic"));
    EXPECT_EQ(m_scanner.Count("recvdiag"), 0u);
}

TEST_F(LoopbackTest, OnlyServiceRunsAskTheOperator)
{
    // Kinds 0 to 2 must run silently; 3 and 4 ask before and after the test and show a notice on
    // failure.
    for (int kind : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(kind);
        m_prompt = std::make_unique<qln::op::ScriptedPrompt>();
        Notices().clear();
        // The second speed loses frames on purpose: only a failed run shows whether a notice is
        // sent, and whether the operator is still asked to remove the connector.
        m_scanner.diagnostics = {LoopbackAnswer(1, 100, 100000, 100000), LoopbackAnswer(1, 1000, 100000, 5)};
        EXPECT_EQ(Run(kind), Code(1074));
        const std::vector<qln::op::Prompt> asked = m_prompt->Asked();
        if (kind < 3) {
            EXPECT_TRUE(asked.empty());
            EXPECT_TRUE(Notices().empty());
            continue;
        }
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].caption, "Ethernet Loopback Test.");
        EXPECT_EQ(asked[0].text, "Please insert the loop back connector before the test is started.\nThen press 'OK'.");
        EXPECT_EQ(asked[1].text, "Please remove the loop back connector before proceeding.\nThen press 'OK'.");
        ASSERT_EQ(Notices().size(), 1u);
        char head[32];
        std::snprintf(head, sizeof head, "QlnResult == 0x%X\n", static_cast<unsigned>(Code(1074)));
        // rfind with position 0 matches at the start only, so the notice has to begin with the
        // result code in hex.
        EXPECT_EQ(Notices()[0].rfind(head, 0), 0u) << Notices()[0];
        EXPECT_NE(Notices()[0].find("Not all frames received"), std::string::npos) << Notices()[0];
    }
}

// ---- Temperatures ----

class TemperatureTest : public ScannerCheckTest {
protected:
    // Replies are looked up by the read's a in the upper bits and its b in the lower 16; here that
    // is 0x870004.
    static constexpr int kTemperatureKey = 0x87 << 16 | 4;
    static constexpr int kUsageKey = 0x82 << 16;
    // Each of the 13 areas has a 16-bit count, high byte first, from byte 125 on: area 0 in bytes
    // 125-126, area 12 in 149-150. The record is filled at its full 168 bytes and cut afterwards,
    // so a short length can't make the writes run past the end.
    static qlntest::Bytes Usage(const std::vector<std::pair<int, int>>& counts, size_t length = 168)
    {
        qlntest::Bytes b(168, 0);
        for (const auto& [area, count] : counts) {
            b[static_cast<size_t>(125 + 2 * area)] = static_cast<uint8_t>(count >> 8);
            b[static_cast<size_t>(126 + 2 * area)] = static_cast<uint8_t>(count);
        }
        b.resize(length);
        return b;
    }
};

TEST_F(TemperatureTest, TheTemperatureNowAgainstItsLimits)
{
    struct Case {
        const char* what;
        qlntest::Answer answer;
        int error;
        const char* line;
    };
    // Both limits belong to the allowed range. The byte is unsigned, so 200 is too hot and not
    // -56. When nothing could be read the line shows -10, which lies below the minimum, and the
    // result is the code of the read, or 1120 if the read worked but gave no byte.
    const std::vector<Case> cases = {
        {"the upper limit", {0, {40}}, 0, "40\t(From 10 degrees to 40 degrees) OK"},
        {"the lower limit", {0, {10}}, 0, "10\t(From 10 degrees to 40 degrees) OK"},
        {"above", {0, {41}}, Code(1081), "41\t(From 10 degrees to 40 degrees) Failed"},
        {"an unsigned byte", {0, {200}}, Code(1081), "200\t(From 10 degrees to 40 degrees) Failed"},
        {"no byte", {0, {}}, Code(1120), "-10\t(From 10 degrees to 40 degrees) Failed"},
        {"a failed read", {0x77, {}}, 0x77, "-10\t(From 10 degrees to 40 degrees) Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_scanner.lastRead[kTemperatureKey] = c.answer;
        CTaskCheckActualSensorTemperature task(nullptr);
        Prepare(task, "CheckActualSensorTemperature");
        task.m_Check.m_iMinimum = 10;
        task.m_Check.m_iMaximum = 40;
        EXPECT_EQ(task.DoTask(), c.error);
        EXPECT_EQ(Result("CheckActualSensorTemperature", "ActualTemperature_degrees"), c.line);
        // One byte asked, nothing waited for.
        const auto reads = m_scanner.Of("read");
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads.back().length, 1);
    }
}

// A required area is reached when its count is above 0. The threshold is judged by the count of
// the area it falls in: 30 belongs to area 4, so counts in areas 3 and 5 pass and a count in area
// 4 fails. A threshold of -1 switches this part off.
TEST_F(TemperatureTest, TheAreasReachedAndTheThreshold)
{
    struct Case {
        const char* what;
        std::vector<int> required;
        int threshold;
        std::vector<std::pair<int, int>> counts;
        int error;
        // Null means that a threshold is set, and its number is expected under the other key.
        const char* thresholdLine;
    };
    const std::vector<Case> cases = {
        {"nothing required, no threshold", {}, -1, {}, 0, "was not required"},
        {"a required area reached", {5}, -1, {{5, 3}}, 0, "was not required"},
        {"a required area missed", {4, 5}, -1, {{5, 3}}, Code(1040), "was not required"},
        {"threshold 71 (area 12)", {}, 71, {{0, 1}, {5, 1}, {11, 9}, {12, 4}}, Code(1040), nullptr},
        {"threshold 100 (area 12)", {}, 100, {{0, 1}, {12, 4}}, Code(1040), nullptr},
        {"threshold 14 (area 0)", {}, 14, {{0, 1}, {1, 1}, {12, 4}}, Code(1040), nullptr},
        {"threshold 0 (area 0)", {}, 0, {{0, 1}, {12, 4}}, Code(1040), nullptr},
        {"threshold 30, areas 3 and 5", {}, 30, {{3, 1}, {5, 1}}, 0, nullptr},
        {"threshold 30, areas 4 and 5", {}, 30, {{4, 8}, {5, 1}}, Code(1040), nullptr},
        {"threshold 15 (area 1), areas 0 and 2", {}, 15, {{0, 1}, {2, 1}}, 0, nullptr},
        {"a count of 32768 reads negative", {6}, -1, {{6, 32768}}, Code(1040), "was not required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed because the two threshold lines exclude each other, and a leftover from the
        // previous case would look like both.
        FreshResults();
        m_scanner.lastRead[kUsageKey] = {0, Usage(c.counts)};
        CTaskTempSensor task(nullptr);
        Prepare(task, "TempSensor");
        for (int area : c.required)
            task.m_Required[static_cast<size_t>(area)] = true;
        task.m_iThreshold = c.threshold;
        EXPECT_EQ(task.DoTask(), c.error);
        // The index is the area number. The areas span five degrees each, apart from the first (0
        // to 14) and the last (70 to 100).
        static const char* const kNames[13] = {"(00_14)", "(15_19)", "(20_24)", "(25_29)", "(30_34)",
                                               "(35_39)", "(40_44)", "(45_49)", "(50_54)", "(55_59)",
                                               "(60_64)", "(65_69)", "(70_100)"};
        for (int area = 0; area < 13; ++area) {
            // Areas the case doesn't list are expected as 0. The cast matches the signed 16-bit
            // reading of the record: 32768 becomes -32768, which isn't above 0, so the area counts
            // as missed.
            int16_t count = 0;
            for (const auto& [a, n] : c.counts)
                if (a == area)
                    count = static_cast<int16_t>(n);
            EXPECT_EQ(Result("TempSensor", std::string("Temperature_Area_") + kNames[area]), std::to_string(count));
        }
        if (c.thresholdLine != nullptr) {
            EXPECT_EQ(Result("TempSensor", "Temperature threshold check"), c.thresholdLine);
            EXPECT_EQ(Result("TempSensor", "Temperature Threshold"), "<none>");
        } else {
            EXPECT_EQ(Result("TempSensor", "Temperature Threshold"), std::to_string(c.threshold));
        }
    }
}

TEST_F(TemperatureTest, AnUnreadableOrShortUsageRecord)
{
    // Unlike the temperature check, this one replaces the code of the failed read with 1030, and
    // it writes no lines.
    m_scanner.lastRead[kUsageKey] = {0x99, {}};
    CTaskTempSensor task(nullptr);
    Prepare(task, "TempSensor");
    EXPECT_EQ(task.DoTask(), Code(1030));
    EXPECT_EQ(Result("TempSensor", "Temperature_Area_(00_14)"), "<none>");
    EXPECT_EQ(Result("TempSensor", "Temperature threshold check"), "<none>");

    // A record that ends inside the areas: the areas it does not hold read 0
    // and count as missed.
    m_scanner.lastRead[kUsageKey] = {0, Usage({{0, 2}, {12, 7}}, 150)};
    // With 150 bytes the last index is 149, so the low byte of area 12, which holds the 7, is cut
    // off. Area 0 lies well inside and still reads 2.
    CTaskTempSensor shortTask(nullptr);
    Prepare(shortTask, "TempSensor");
    shortTask.m_Required[12] = true;
    EXPECT_EQ(shortTask.DoTask(), Code(1040));
    EXPECT_EQ(Result("TempSensor", "Temperature_Area_(00_14)"), "2");
    EXPECT_EQ(Result("TempSensor", "Temperature_Area_(70_100)"), "0");
}

TEST_F(TemperatureTest, AnExceptionInTheCheckGives800)
{
    // The exception is thrown from inside the read. DoTask must catch it, log its text and turn it
    // into a result code, so that it doesn't reach the caller.
    m_scanner.onCommand = [](const qlntest::Command& c) {
        if (c.op == "read" && c.a == 0x87)
            throw std::runtime_error("sensor gone");
    };
    CTaskCheckActualSensorTemperature task(nullptr);
    Prepare(task, "CheckActualSensorTemperature");
    task.m_Check.m_iMinimum = 10;
    task.m_Check.m_iMaximum = 40;
    EXPECT_EQ(task.DoTask(), Code(800));
    EXPECT_TRUE(Logged("CTaskCheckActualSensorTemperature: exception: sensor gone"));
    // Taken out again so that no later read in this test throws.
    m_scanner.onCommand = nullptr;
}

// The pairs sit on the edges of the areas: 14 and 15 part areas 0 and 1, and 30 and 34 are both in
// area 4. Values below 0 go to the first area, and from 70 on they go to the last.
TEST_F(TemperatureTest, ThresholdAreas)
{
    const std::vector<std::pair<int, int>> cases = {{-5, 0}, {0, 0},  {14, 0},  {15, 1},   {19, 1},
                                                    {30, 4}, {34, 4}, {70, 12}, {71, 12}, {100, 12}};
    for (const auto& [threshold, area] : cases)
        EXPECT_EQ(TemperatureAreaOf(threshold), area) << threshold;
}

// ---- Self test ----

class SelfTestTest : public ScannerCheckTest {
protected:
    // Built like the temperature key, from a = 0x83 and b = 0x10.
    static constexpr int kSelfTestKey = 0x83 << 16 | 0x10;
    void SetUp() override
    {
        ScannerCheckTest::SetUp();
        Cameras(2);
        // A record with the self test's fields.
        for (int type = 1; type <= 22 && m_selfRecord == nullptr; ++type) {
            // FindField gives a negative number for a field the layout lacks. The first type with
            // both fields is kept, which also ends the loop.
            auto record = std::make_unique<CResultDbDataStructureCvr2>(type);
            if (record->FindField(46) >= 0 && record->FindField(47) >= 0)
                m_selfRecord = std::move(record);
        }
        // A fatal failure here keeps the test body from running; without it the next line would
        // use a null pointer.
        ASSERT_NE(m_selfRecord, nullptr);
        m_selfRecord->InitValues();
    }
    // The record and the limit are set after Prepare, so nothing set there can replace them.
    // m_task is reused, so a second Run must not carry over anything from the first.
    int Run(int limit, const qlntest::Answer& reply)
    {
        m_scanner.lastRead[kSelfTestKey] = reply;
        Prepare(m_task, "CheckScannerSelfTest");
        m_task.m_ptrResultDb = m_selfRecord.get();
        m_task.m_iLimitLightTest = limit;
        return m_task.DoTask();
    }
    // Layout of a reply: the firmware limits for red, green and blue, then for each camera three
    // dark and three light levels in the same colour order. Values must fit a byte.
    static qlntest::Bytes Reply(std::vector<int> values)
    {
        return qlntest::Bytes(values.begin(), values.end());
    }
    std::string Self(const std::string& key) const { return Result("CheckScannerSelfTest", key); }

    std::unique_ptr<CResultDbDataStructureCvr2> m_selfRecord;
    CTaskCheckScannerSelfTest m_task{nullptr};
};

TEST_F(SelfTestTest, JudgesTheTestedColoursOfEveryCamera)
{
    // Camera A's differences are 60 - 10 = 50, 35 - 10 = 25 and 12 - 10 = 2. Blue has a firmware
    // limit of 0 and is not tested, so the worst value is green's 25 and not blue's 2.
    EXPECT_EQ(Run(30, {0, Reply({40, 40, 0, 10, 10, 10, 60, 35, 12, 10, 10, 10, 80, 80, 80})}), Code(942));
    EXPECT_EQ(m_task.GetHelpMask(), 0xF0000000u);
    EXPECT_EQ(Self("LightTestWorst"), "25");
    EXPECT_EQ(Field(*m_selfRecord, 46), "25");
    // Fields 46 and 47 hold the lowest tested difference of cameras A and B; all of B's are 80 -
    // 10 = 70.
    EXPECT_EQ(Field(*m_selfRecord, 47), "70");
    EXPECT_EQ(Self("LightTest_A_Diff_Blue"), "  2\t(>=30) Failed");
    EXPECT_EQ(Self("LightTest_A_Diff_Green"), " 25\t(>=30) Failed");
    EXPECT_EQ(Self("LightTest_A_Diff_Red"), " 50\t(>=30) OK");
    EXPECT_EQ(Self("LightTest_B_Diff_Blue"), " 70\t(>=30) OK");
    EXPECT_EQ(Self("FWLimitLightTest_Blue"), "0");
    EXPECT_EQ(Self("FWLimitLightTest_Red"), "40");
    EXPECT_EQ(Self("LightTest_B_Light_Green"), "80");
    EXPECT_EQ(Self("LightTest_A_Dark_Red"), "10");
    // The request went first, with no data; then 3 + 6 x 2 bytes were asked.
    const auto sends = m_scanner.Of("send");
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends.back().a, 0x83);
    EXPECT_EQ(sends.back().b, 0x10);
    EXPECT_EQ(sends.back().length, 0);
    EXPECT_EQ(m_scanner.Of("read").back().length, 15);
    // Field 44 lives in another layout of the record.
    EXPECT_EQ(Field(*m_selfRecord, 44), "<no field>");
    // The task keeps its values after the run, so OnTaskEnd can fill a second record without
    // another self test.
    m_task.m_ptrResultDb = &m_record;
    m_task.OnTaskEnd();
    EXPECT_EQ(Field(44), "25");
}

TEST_F(SelfTestTest, Outcomes)
{
    struct Case {
        const char* what;
        int limit;
        std::vector<int> reply;
        int error;
        uint32_t mask;
        const char* worst;
        // Expected text of field 46, camera A's lowest difference.
        const char* minimumA;
    };
    // 2147483647 and 1000000000 are the starting values, which remain when nothing was judged: no
    // colour tested, a limit of 0, or a reply that is too short. Differences are signed, so light
    // 50 under dark 100 gives -50. With camera B weak, its 30 - 10 = 20 is the worst, while camera
    // A's minimum stays 80.
    const std::vector<Case> cases = {
        {"no colour tested", 30, {0, 0, 0, 10, 10, 10, 11, 11, 11, 10, 10, 10, 11, 11, 11}, 0, 0, "2147483647",
         "1000000000"},
        {"a limit of 0 judges nothing", 0, {40, 40, 40, 10, 10, 10, 11, 11, 11, 10, 10, 10, 11, 11, 11}, 0, 0,
         "2147483647", "1000000000"},
        {"light below dark", 30, {40, 40, 40, 100, 10, 10, 50, 90, 90, 10, 10, 10, 90, 90, 90}, Code(942),
         0xF0000000u, "-50", "-50"},
        {"camera B weak", 30, {40, 40, 40, 10, 10, 10, 90, 90, 90, 10, 10, 10, 30, 90, 90}, Code(942), 0x0F000000u,
         "20", "80"},
        {"a reply without its last byte", 30, {40, 40, 40, 10, 10, 10, 90, 90, 90, 10, 10, 10, 90, 90}, Code(1120),
         0, "2147483647", "1000000000"},
        {"a reply without firmware limits", 30, {}, Code(1120), 0, "2147483647", "1000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One record serves all the cases, so field 46 has to be emptied before each.
        m_selfRecord->InitValues();
        FreshResults();
        EXPECT_EQ(Run(c.limit, {0, Reply(c.reply)}), c.error);
        // The mask must go back to 0 for the short reply that comes after camera B's failure.
        EXPECT_EQ(m_task.GetHelpMask(), c.mask);
        EXPECT_EQ(Self("LightTestWorst"), c.worst);
        EXPECT_EQ(Field(*m_selfRecord, 46), c.minimumA);
    }
}

TEST_F(SelfTestTest, ADiagnosticErrorFailsBeforeTheLevelsAreRead)
{
    // Two replies are queued: a head of four bytes announcing 64 more, then the full list of 4 +
    // 64 bytes whose first entry is not zero.
    qlntest::Bytes head{0, 0, 0, 64};
    qlntest::Bytes list(4 + 64, 0);
    list[3] = 64;
    list[4] = 0x12;
    list[5] = 0x34;
    m_scanner.diagnostics = {{0, head}, {0, list}};
    // The levels in this reply would pass, so the failure can come only from the diagnostic list.
    EXPECT_EQ(Run(30, {0, Reply({40, 40, 40, 10, 10, 10, 90, 90, 90, 10, 10, 10, 90, 90, 90})}), Code(940));
    EXPECT_EQ(Self("LightTestWorst"), "2147483647");
    EXPECT_EQ(Self("FWLimitLightTest_Red"), "<none>");
    EXPECT_EQ(Self("LightTest_A_Diff_Red"), "<none>");
    EXPECT_EQ(Field(*m_selfRecord, 46), "");
    // The check for an empty list comes first, because back() on an empty vector is undefined.
    EXPECT_TRUE(m_scanner.Of("read").empty() || m_scanner.Of("read").back().a != 0x83);
}

TEST_F(SelfTestTest, MoreThanEightCamerasAreReadAsEight)
{
    Cameras(10);
    std::vector<int> reply{40, 40, 40};
    // Each camera adds six bytes, dark 10 and light 90, which gives the difference of 80 expected
    // below.
    for (int k = 0; k < 8; ++k)
        reply.insert(reply.end(), {10, 10, 10, 90, 90, 90});
    EXPECT_EQ(Run(30, {0, Reply(reply)}), 0);
    // 3 + 6 x 8 = 51 bytes; ten cameras would have needed 63.
    EXPECT_EQ(m_scanner.Of("read").back().length, 51);
    EXPECT_EQ(Self("LightTest_H_Diff_Red"), " 80\t(>=30) OK");
    // H is the eighth camera and the last with a line; I, the ninth, has none.
    EXPECT_EQ(Self("LightTest_I_Diff_Red"), "<none>");
}

}  // namespace
}  // namespace checktest

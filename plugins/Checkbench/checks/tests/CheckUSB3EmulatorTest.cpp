// "68. Check USB 3" against the network scanner emulator: the switch to USB
// 3 and back, the scanner's reconnect (it drops its connections and comes
// back under its name), and the read-back of buffer 21 with the faults the
// emulator injects. The truth: what the check wrote (the emulator's buffer
// 21, compared with the pattern a Python script builds), the connection kind
// byte 78 reports and the reads the emulator served.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "checkbench/checks/CheckUSB3.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "results/ResultsCheckItems.h"

namespace usb3test {
namespace {

using namespace qln::checkbench;
using qln::op::Answer;

// Matched as a substring, so it counts the clean pass lines whatever their pass number; 4194304 is
// 4 * 1024 * 1024. A line that ends in "0 errors" or "2 errors" does not match.
constexpr char kReadLine[] = "Read 4194304 BYTES without errors";

class Usb3OnEmulator : public qlntest::EmulatorStationTest {
protected:
    // Fatal assertions only leave this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well. Faults are injected last, after the scanner is open and reserved, so
    // they act on the check and not on the setup.
    void Open(const std::function<void(qlnemu::Faults&)>& faults = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-USB3", "USB300000001"));
        HookLibrary("usb3.log");
        m_id = NetworkScannerId(m_s);
        ASSERT_GE(m_id, 100);
        ASSERT_EQ(m_s.OpenScanner(m_id, false), 0);
        ASSERT_EQ(m_s.ReserveScanner(true), 0);
        if (faults) {
            // Read, change and write back, so a case sets only the faults it names and the others
            // keep their values.
            qlnemu::Faults f = m_emulator->GetFaults(0);
            faults(f);
            m_emulator->SetFaults(0, f);
        }
    }

    // One check on the host's handle; the lines it reported.
    QlnResult Run(const CheckUSB3ParamRecord* settings, CResults_CheckUSB3* results)
    {
        // The check owns this second wrapper, which shares the handle of m_s. It is destroyed when
        // this method returns, and tests that use m_s afterwards prove that the handle outlives
        // it.
        auto wrapper = std::make_unique<CScanner>();
        wrapper->AttachHandle(m_s.GetHandle());
        CCheckUSB3 check(std::move(wrapper), settings, results);
        check.SetReport([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_linesLock);
            // Lines are appended and never cleared, so a second Run in one test would add to the
            // counts of the first.
            m_lines.push_back(line);
        });
        if (results != nullptr) results->Reset();
        const QlnResult result = check.DoCheck();
        // Has to be taken before the check and its wrapper go out of scope; -1 means the check
        // ended without a wrapper.
        m_handleAfter = check.Scanner() != nullptr ? check.Scanner()->GetHandle() : -1;
        return result;
    }

    // Counts lines that contain the text, not occurrences. "ADD:Connect USB3" also matches
    // "ADD:Connect USB3::OK", so a count of 1 for the short form means the OK line never came. It
    // reads without the lock, so call it only after DoCheck has returned.
    int Count(const std::string& part) const
    {
        int n = 0;
        for (const std::string& line : m_lines) n += line.find(part) != std::string::npos;
        return n;
    }

    static CheckUSB3ParamRecord Settings(int passes, bool always)
    {
        CheckUSB3ParamRecord s;
        s.Times4Mb = passes;
        s.AlwaysUseError = always;
        return s;
    }

    int m_id = 0;
    int m_handleAfter = -1;
    std::mutex m_linesLock;
    std::vector<std::string> m_lines;
};

TEST_F(Usb3OnEmulator, ACleanCheckReadsTenPassesAndEndsOnUsb2UnderTheSameHandle)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const CheckUSB3ParamRecord settings = Settings(10, true);
    CResults_CheckUSB3 results;
    EXPECT_EQ(Run(&settings, &results), 0);
    EXPECT_EQ(Count(kReadLine), 10);
    // Ten matching lines could also come from one pass reported twice; this loop requires each
    // pass number exactly once.
    for (int pass = 1; pass <= 10; ++pass)
        EXPECT_EQ(Count("ADS:" + std::to_string(pass) + "/10 " + kReadLine), 1) << pass;
    EXPECT_EQ(results.m_iExpected4MbTransfers, 10);
    EXPECT_EQ(results.m_iSucceeded4MbTransfers, 10);
    // The scanner reconnected twice during the check, yet the handle in the record must be the one
    // the host opened.
    EXPECT_EQ(results.m_iNewScannerHandle, m_id);
    EXPECT_EQ(results.m_iResult, 0);
    EXPECT_EQ(Count("ADD:Connect USB3::OK"), 1);
    EXPECT_EQ(Count("ADD:Connect USB2::OK"), 1);
    EXPECT_EQ(Count("ADD:Do USB3 Data Transition Test DONE."), 1);
    EXPECT_EQ(Count("ADY:"), 0);
    EXPECT_EQ(m_emulator->UsbConnectionKind(0), 2);
    // One reconnect for the switch to USB 3 and one for the switch back.
    EXPECT_EQ(m_emulator->UsbReconnects(0), 2u);
    EXPECT_EQ(m_emulator->EchoReads(0), 10u);
    // The host's own wrapper goes on with the scanner.
    uint8_t status[255] = {};
    int received = 0;
    EXPECT_EQ(m_s.ReadStatus(status, received, 255), 0);
    // Index 78 is the connection kind, so at least 79 bytes must arrive for it to be there.
    EXPECT_GT(received, 78);

    // What reached the scanner is the pattern, as an independent script builds it.
    const std::vector<uint8_t> stored = m_emulator->BufferContents(0, kUsb3PatternBuffer);
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(kUsb3PatternBytes));
    const std::string file = m_root.sub("buffer21.bin");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the script opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stored.data()),
                                                static_cast<std::streamsize>(stored.size()));
    const std::string command = std::string("python3 ") + USB3_PATTERN_SCRIPT + " " + file;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(Usb3OnEmulator, ConnectionKindAfterTheUsb3Switch)
{
    // The switch to USB 3 is seen in byte 78 while the data test reads.
    ASSERT_NO_FATAL_FAILURE(Open());
    const CheckUSB3ParamRecord settings = Settings(1, true);
    uint8_t kindDuringTest = 0;
    // Built by hand because Run installs its own report callback, while this test must sample the
    // emulator from inside the callback.
    auto wrapper = std::make_unique<CScanner>();
    wrapper->AttachHandle(m_s.GetHandle());
    CCheckUSB3 check(std::move(wrapper), &settings, nullptr);
    check.SetReport([&](const std::string& line) {
        // An exact comparison, so the later "DONE." line cannot overwrite the sample after the
        // switch back. If the line never came, the kind would stay 0 and the test would fail.
        if (line == "ADD:Do USB3 Data Transition Test") kindDuringTest = m_emulator->UsbConnectionKind(0);
    });
    EXPECT_EQ(check.DoCheck(), 0);
    EXPECT_EQ(kindDuringTest, 3);
    EXPECT_EQ(m_emulator->UsbConnectionKind(0), 2);
}

// One row of the fault table: the injected faults, the settings and the operator's answers, then
// what the check must return and what the emulator must have seen.
struct FaultCase {
    const char* name;
    std::function<void(qlnemu::Faults&)> faults;
    int passes;
    bool always;
    std::vector<Answer> answers;
    int error;              // expected result's error number, 0 none
    unsigned echoReads;     // reads the emulator served
    unsigned reconnects;    // reconnect diagnostics taken
    int questions;          // operator questions
    // Compared through Count, so a row may give just a part of a line, but that part must match
    // one line only.
    std::vector<std::string> lines;  // each reported once
};

class Usb3Faults : public Usb3OnEmulator, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Usb3Faults, GivesTheCodeOfTheCase)
{
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(c.faults));
    qln::op::ScriptedPrompt prompt({c.answers.begin(), c.answers.end()});
    // Declared after the prompt, so it is destroyed first and the prompt outlives its
    // installation.
    qln::op::ScopedOperatorPrompt scoped(prompt);
    const CheckUSB3ParamRecord settings = Settings(c.passes, c.always);
    CResults_CheckUSB3 results;
    const QlnResult result = Run(&settings, &results);
    EXPECT_EQ(result, c.error == 0 ? 0 : ToQlnResult(c.error));
    EXPECT_EQ(m_emulator->EchoReads(0), c.echoReads);
    EXPECT_EQ(m_emulator->UsbReconnects(0), c.reconnects);
    // An exact count: it catches an extra question as well as a missing one, and is 0 in the rows
    // that always use the error.
    EXPECT_EQ(static_cast<int>(prompt.Asked().size()), c.questions);
    for (const std::string& line : c.lines) EXPECT_EQ(Count(line), 1) << line;
}

std::vector<FaultCase> FaultCases()
{
    using F = qlnemu::Faults;
    // Yes keeps an error and No drops it, giving 0. Nine empty reads are retried and the tenth
    // read succeeds; ten give the size error, still in pass 1 of 3. A short read of 1000 bytes is
    // not retried. With changed bytes at 10 and 5000, only offset 10 lies within those 1000, hence
    // "1 errors", and the data error wins over the size error.
    return {
        {"NeverBackAlways", [](F& f) { f.reconnectNeverBack = true; }, 2, true, {}, kUsb3NoScanner, 0, 1, 0,
         {"ADD:Connect USB3"}},
        {"NeverBackYes", [](F& f) { f.reconnectNeverBack = true; }, 2, false, {Answer::Yes}, kUsb3NoScanner, 0, 1,
         1, {}},
        {"Usb3NotAchievedKept", [](F& f) { f.usb3NotAchieved = true; }, 2, true, {}, kUsb3NotAchieved, 0, 2, 0,
         {"ADR:Error: USB3 connection not achieved.", "ADD:Connect USB2::OK"}},
        {"Usb3NotAchievedNo", [](F& f) { f.usb3NotAchieved = true; }, 2, false, {Answer::No}, 0, 2, 2, 1,
         {"ADR:Error: USB3 connection not achieved.", "ADS:2/2 Read 4194304 BYTES without errors"}},
        {"NineEmptyReads", [](F& f) { f.echoEmptyReads = 9; }, 1, true, {}, 0, 10, 2, 0,
         {"ADS:1/1 Read 4194304 BYTES without errors"}},
        {"TenEmptyReads", [](F& f) { f.echoEmptyReads = 10; }, 3, true, {}, kUsb3ReadSizeWrong, 10, 2, 0,
         {"ADS:1/3 Read 0 BYTES 0 errors"}},
        {"ShortRead", [](F& f) { f.echoShortBytes = 1000; }, 3, true, {}, kUsb3ReadSizeWrong, 1, 2, 0,
         {"ADS:1/3 Read 1000 BYTES 0 errors"}},
        {"ShortReadWithAChangedByte", [](F& f) { f.echoShortBytes = 1000; f.echoChangedBytes = {10, 5000}; }, 3,
         true, {}, kUsb3ReadDataWrong, 1, 2, 0, {"ADS:1/3 Read 1000 BYTES 1 errors"}},
        {"ChangedBytesOneQuestionAPass", [](F& f) { f.echoChangedBytes = {5, 70000}; }, 4, false,
         {Answer::No, Answer::No, Answer::No, Answer::No}, 0, 4, 2, 4,
         {"ADS:4/4 Read 4194304 BYTES without errors"}},
        {"ChangedBytesKept", [](F& f) { f.echoChangedBytes = {5, 70000}; }, 4, false, {Answer::Yes},
         kUsb3ReadDataWrong, 1, 2, 1, {"ADS:1/4 Read 4194304 BYTES 2 errors"}},
        {"HundredErrorsEndThePasses", [](F& f) {
             // Sixty changed bytes at offsets 0 to 59000. The total is 60 after pass 1 and 120
             // after pass 2, where the passes end: two reads, two questions, and the third No
             // stays unused.
             for (uint32_t i = 0; i < 60; ++i) f.echoChangedBytes.push_back(1000 * i);
         }, 5, false, {Answer::No, Answer::No, Answer::No}, 0, 2, 2, 2, {"ADS:2/5 Read 4194304 BYTES without errors"}},
        {"MillionsOfWrongBytes", [](F& f) { f.echoInvertFrom = 0; }, 10, false, {Answer::No}, 0, 1, 2, 1,
         {"ADS:1/10 Read 4194304 BYTES without errors"}},
        {"NoPasses", {}, 0, true, {}, 0, 0, 2, 0, {"ADD:Do USB3 Data Transition Test DONE."}},
        {"NegativePasses", {}, -3, true, {}, 0, 0, 2, 0, {"ADD:Do USB3 Data Transition Test DONE."}},
    };
}

// The row name becomes part of the test name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, Usb3Faults, ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(Usb3OnEmulator, AScannerThatRefusesTheSwitchStillGetsTheSwitchBackAndGivesItsCode)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::Faults& f) { f.refuseUsbMode = true; }));
    const CheckUSB3ParamRecord settings = Settings(2, true);
    CResults_CheckUSB3 results;
    const QlnResult result = Run(&settings, &results);
    // The refusal's sense as the wrapper gives it, from both switches.
    EXPECT_NE(result, 0);
    EXPECT_EQ(results.m_iResult, static_cast<int32_t>(result));
    // A refused switch causes no reconnect, and the data test is skipped, so no reads are served
    // either.
    EXPECT_EQ(m_emulator->UsbReconnects(0), 0u);
    EXPECT_EQ(m_emulator->EchoReads(0), 0u);
    // The attempt to switch back is reported once, and the zero count below shows that this line
    // is not the OK line.
    EXPECT_EQ(Count("ADD:Connect USB2"), 1);
    EXPECT_EQ(Count("ADD:Connect USB2::OK"), 0);
}

TEST_F(Usb3OnEmulator, APatternThatCannotBeAllocatedGives118)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const CheckUSB3ParamRecord settings = Settings(2, true);
    // Set on the class because Run creates the check itself; it has to come before Run.
    CCheckUSB3::FailNextAllocationForTesting(true);
    EXPECT_EQ(Run(&settings, nullptr), ToQlnResult(kMemoryLow));
    EXPECT_EQ(m_emulator->EchoReads(0), 0u);
    // The early failure must not leave the scanner on USB 3.
    EXPECT_EQ(m_emulator->UsbConnectionKind(0), 2);
}

TEST_F(Usb3OnEmulator, WithoutARecordTheHostsHandleWorksAfterTheCheck)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // No answers are scripted, as a clean check has nothing to ask.
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    EXPECT_EQ(Run(nullptr, nullptr), 0);
    // No settings: ten passes.
    EXPECT_EQ(Count(kReadLine), 10);
    EXPECT_EQ(m_handleAfter, m_id);
    uint8_t status[255] = {};
    int received = 0;
    EXPECT_EQ(m_s.ReadStatus(status, received, 255), 0);
}

}  // namespace
}  // namespace usb3test

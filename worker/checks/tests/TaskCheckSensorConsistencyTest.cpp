// The sensor consistency check over the scripted stand-in library: the line
// stream it reads block by block, its cycles, statistics, "Data.xls", result
// lines and field, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCheckSensorConsistency.h"

namespace checktest {
namespace {

using qln::worker::CTaskCheckSensorConsistency;

constexpr int kEndOfMedium = 15113;

// The byte at position i of line n.
using LineValue = std::function<int(int line, int byte)>;

class TaskCheckSensorConsistencyTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Cameras(3);
        SetBE32(0xC1, 24, 64 * 1024);
        CameraBytes({6, 6, 6});
        m_task.m_SheetInfo.WhitePatch.Set(true, 0, 36, 6.0, 3.0);
        Prepare(m_task, "CheckSensorConsistency");
        Settings(m_task, 600, 100, 400, 3);
        // Nothing more after what a test queues.
        m_scanner.lastRead[0] = {kEndOfMedium, {}};
    }
    static void Settings(CTaskCheckSensorConsistency& task, int resolution, int keep, int skip, int cycles)
    {
        task.m_iResolution = resolution;
        task.m_iKeepLines = keep;
        task.m_iSkipLines = skip;
        task.m_iKeepCycles = cycles;
    }
    void CameraBytes(const std::vector<int>& bytes)
    {
        qlntest::Bytes counts;
        m_lineLength = 0;
        for (int b : bytes) {
            counts.push_back(static_cast<uint8_t>(b >> 8));
            counts.push_back(static_cast<uint8_t>(b));
            m_lineLength += b;
        }
        m_scanner.lastRead[0xFF << 16 | 2] = {0, counts};
    }
    // Lines [first, first + count) as one block.
    void Block(int first, int count, const LineValue& value)
    {
        qlntest::Bytes block;
        for (int n = first; n < first + count; ++n)
            for (int i = 0; i < m_lineLength; ++i)
                block.push_back(static_cast<uint8_t>(value(n, i)));
        m_scanner.reads[0].push_back({0, block});
    }
    size_t ImageReads() const
    {
        // Those of the task: the scan's stop drains what is left.
        size_t reads = 0;
        for (const auto& c : m_scanner.commands) {
            if (c.op == "send" && c.a == 0x80 && c.b == 1)
                break;
            reads += c.op == "read" && c.a == 0 && c.b == 0;
        }
        return reads;
    }
    std::string DataFile() const
    {
        std::ifstream in(m_root.sub("out") + "/Data.xls", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Key(const std::string& key) const { return Result("CheckSensorConsistency", key); }

    int m_lineLength = 0;
    CTaskCheckSensorConsistency m_task{nullptr};
};

// Cycle 0 at 10, cycle 1 at 20, cycle 2 at 40 (camera A's first red 50),
// skipped lines at 99: only kept lines may count.
int Cycles(int n, int byte)
{
    if (n < 100)
        return 10;
    if (n >= 500 && n < 600)
        return 20;
    if (n >= 1000 && n < 1100)
        return byte == 0 ? 50 : 40;
    return 99;
}

TEST_F(TaskCheckSensorConsistencyTest, KeptLinesOfEachCycleAreComparedWithTheFirst)
{
    // Blocks of 300 lines: the first ends inside the skipped stretch.
    for (int first = 0; first < 1500; first += 300)
        Block(first, 300, Cycles);
    EXPECT_EQ(m_task.DoTask(), 0);
    EXPECT_EQ(m_task.m_iTotalLines, 1100);
    // Reading stops in the block that holds line 1100.
    EXPECT_EQ(ImageReads(), 4u);
    // Cycle 0 gives 0 everywhere; camera A red: (10 - 50) and (10 - 40).
    const auto& a = m_task.m_Average[0][0];
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0], 0.0);
    EXPECT_EQ(m_task.m_StdDev[0][0][0], 0.0);
    EXPECT_EQ(m_task.m_Min[0][0][0], 0.0);
    EXPECT_EQ(m_task.m_Max[0][0][0], 0.0);
    EXPECT_DOUBLE_EQ(a[1], -10.0);
    EXPECT_DOUBLE_EQ(a[2], -35.0);
    EXPECT_DOUBLE_EQ(m_task.m_StdDev[0][0][2], 5.0);
    EXPECT_DOUBLE_EQ(m_task.m_Min[0][0][2], -40.0);
    EXPECT_DOUBLE_EQ(m_task.m_Max[0][0][2], -30.0);
    EXPECT_DOUBLE_EQ(m_task.m_Average[2][1][2], -30.0);
    EXPECT_EQ(m_task.m_StdDev[2][1][2], 0.0);
    // The result lines: the largest magnitudes over colours and cycles.
    EXPECT_EQ(Key("CameraCount"), "3");
    EXPECT_EQ(Key("Camera0_Average"), "-35");
    EXPECT_EQ(Key("Camera0_StdDev"), "5");
    EXPECT_EQ(Key("Camera0_Min"), "-40");
    EXPECT_EQ(Key("Camera0_Max"), "0");
    EXPECT_EQ(Key("Camera1_Average"), "-30");
    EXPECT_EQ(Field(30), "5.000000");
    // The spreadsheet: a header, one line per cycle, CR LF line ends.
    const std::string file = DataFile();
    ASSERT_EQ(file.rfind("Cycle\t\tCamera A - Red - Average\tCamera A - Red - StdDev\tCamera A - Red - Min\t"
                         "Camera A - Red - Max\t\tCamera A - Green - Average\t",
                         0),
              0u)
        << file;
    EXPECT_NE(file.find("Camera C - Blue - Max\t\t\r\n0\t\t0.000000\t0.000000\t0.000000\t0.000000\t\t"), std::string::npos);
    EXPECT_NE(file.find("\r\n2\t\t-35.000000\t5.000000\t-40.000000\t-30.000000\t\t-30.000000\t"), std::string::npos);
    size_t lines = 0;
    for (char ch : file)
        lines += ch == '\n';
    EXPECT_EQ(lines, 4u);
    EXPECT_EQ(file.find("\n\n"), std::string::npos);
}

TEST_F(TaskCheckSensorConsistencyTest, WindowOfTheLastModeWithoutPaperMovement)
{
    struct Case {
        int resolution;
        int scanned;
        int length;  // 1/1200 inch
    };
    // 1100 lines: at 1200 dpi (1100 / 1200 + 120) inch, at 600 dpi
    // (1100 / 600 + 60) inch.
    for (const Case c : {Case{0, 1200, 145100}, Case{600, 600, 74200}}) {
        SCOPED_TRACE(c.resolution);
        m_scanner.commands.clear();
        CTaskCheckSensorConsistency task(&m_s);
        Prepare(task, "CheckSensorConsistency");
        task.m_SheetInfo = m_task.m_SheetInfo;
        Settings(task, c.resolution, 100, 400, 3);
        Block(0, 1100, Cycles);
        EXPECT_EQ(task.DoTask(), 0);
        EXPECT_EQ(task.m_iResolution, c.scanned);
        const auto windows = m_scanner.Of("setwindow");
        ASSERT_EQ(windows.size(), 1u);
        const auto& w = windows[0].data;
        auto be32 = [&](size_t at) { return w[at] << 24 | w[at + 1] << 16 | w[at + 2] << 8 | w[at + 3]; };
        EXPECT_EQ(w[10] << 8 | w[11], c.scanned);
        EXPECT_EQ(be32(26), c.length);
        EXPECT_EQ(be32(22), 36 * 1200);
        // The white patch's last half inch (the window counter adds its few units).
        EXPECT_GE(be32(18), 8.5 * 1200);
        EXPECT_LT(be32(18), 8.5 * 1200 + 10);
        EXPECT_EQ(w[33], 5);
        EXPECT_EQ(w[68], 255);
        EXPECT_EQ(be32(52), 1000);
        // The read buffer is made after the window: its length goes as 0.
        EXPECT_EQ(be32(56), 0);
        EXPECT_EQ(m_scanner.Count("scan"), 1u);
    }
}

TEST_F(TaskCheckSensorConsistencyTest, EarlyEndOfMediumLeavesUnreadCyclesAtZero)
{
    Block(0, 600, Cycles);
    EXPECT_EQ(m_task.DoTask(), 0);
    // Cycle 2 never came: its sums are 0, its difference the whole of cycle 0.
    EXPECT_DOUBLE_EQ(m_task.m_Average[1][2][2], 10.0);
    EXPECT_DOUBLE_EQ(m_task.m_Average[1][2][1], -10.0);
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("out") + "/Data.xls"));
}

TEST_F(TaskCheckSensorConsistencyTest, FailuresOfTheDataHandling)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int result;
    };
    const std::vector<Case> cases = {
        {"partial line", [this] { m_scanner.reads[0].push_back({0, qlntest::Bytes(17, 5)}); },
         Code(909)},
        {"no camera bytes",
         [this] {
             CameraBytes({0, 0, 0});
             m_scanner.reads[0].push_back({0, qlntest::Bytes(18, 5)});
         },
         Code(908)},
        {"no read buffer", [this] { SetBE32(0xC1, 24, 0); }, Code(908)},
        {"read failure", [this] { m_scanner.reads[0].push_back({7, {}}); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_root.sub("out"));
        m_scanner.reads[0].clear();
        CameraBytes({6, 6, 6});
        SetBE32(0xC1, 24, 64 * 1024);
        c.arrange();
        m_scanner.commands.clear();
        CTaskCheckSensorConsistency task(&m_s);
        Prepare(task, "CheckSensorConsistency");
        Settings(task, 600, 100, 400, 3);
        EXPECT_EQ(task.DoTask(), c.result);
        EXPECT_FALSE(std::filesystem::exists(m_root.sub("out") + "/Data.xls"));
    }
}

TEST_F(TaskCheckSensorConsistencyTest, CancelStopsTheScanAndWritesNoFile)
{
    Block(0, 300, Cycles);
    Block(300, 300, Cycles);
    m_scanner.onCommand = [](const qlntest::Command& c) {
        if (c.op == "read" && c.a == 0 && c.b == 0)
            CCancel::RequestCancel();
    };
    EXPECT_EQ(m_task.DoTask(), Code(120));
    m_scanner.onCommand = nullptr;
    // The scan was stopped (SEND of the status type, qualifier 1).
    bool stopped = false;
    for (const auto& c : m_scanner.Of("send"))
        stopped = stopped || (c.a == 0x80 && c.b == 1);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("out") + "/Data.xls"));
    EXPECT_TRUE(m_task.m_Average[0][0].empty());
}

TEST_F(TaskCheckSensorConsistencyTest, ACameraWithoutBytesGivesNotANumber)
{
    CameraBytes({6, 0, 6});
    Block(0, 1100, Cycles);
    EXPECT_EQ(m_task.DoTask(), 0);
    EXPECT_TRUE(std::isnan(m_task.m_Average[1][0][1]));
    EXPECT_TRUE(std::isnan(m_task.m_StdDev[1][0][1]));
    EXPECT_NE(DataFile().find("nan"), std::string::npos);
    // Camera C follows camera A's pixels directly.
    EXPECT_DOUBLE_EQ(m_task.m_Average[2][0][2], -30.0);
}

TEST_F(TaskCheckSensorConsistencyTest, SettingsThatGiveNoScanAreRefusedNamingTheKey)
{
    struct Case {
        int keep, skip, cycles;
        const char* key;
    };
    for (const Case c : {Case{0, 400, 3, "KeepLines"}, Case{100, -1, 3, "SkipLines"}, Case{100, 400, -1, "KeepCycles"},
                         Case{100, 400, 0, "KeepCycles"}}) {
        SCOPED_TRACE(c.key);
        m_scanner.commands.clear();
        CTaskCheckSensorConsistency task(&m_s);
        Prepare(task, "CheckSensorConsistency");
        Settings(task, 600, c.keep, c.skip, c.cycles);
        EXPECT_EQ(task.DoTask(), Code(1084));
        EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
        EXPECT_TRUE(Logged(std::string("'") + c.key + "'")) << Log();
    }
}

// The summing of a block: kept lines of one cycle are added several at a time
// and skipped stretches stepped over. Every form must give what adding line
// by line gives, for lines shorter and longer than the wide steps, runs
// shorter and longer than a group, bytes at 255 (the 16-bit partial sums at
// their largest), blocks that start inside a period and one that reaches the
// last line.
TEST(TaskCheckSensorConsistencySums, EveryFormGivesTheLineByLineSums)
{
    struct Case {
        int length;  // bytes per line
        int keep, skip, cycles;
        int counter;  // lines before the block
        int lines;    // lines in the block
    };
    const Case cases[] = {
        {1, 9, 3, 3, 0, 33},       {15, 7, 2, 4, 0, 36},      {16, 8, 0, 2, 0, 16},
        {17, 17, 5, 3, 0, 70},     {49, 100, 400, 3, 0, 64},  {49, 100, 400, 3, 90, 64},
        {33, 100, 400, 3, 470, 64}, {33, 100, 400, 3, 1060, 64}, {1003, 300, 1, 2, 0, 601},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", keep " << c.keep << ", skip " << c.skip
                                        << ", from line " << c.counter << ", " << c.lines << " lines");
        std::vector<uint8_t> block(static_cast<size_t>(c.length) * static_cast<size_t>(c.lines));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = i % 5 == 0 ? 255 : static_cast<uint8_t>(i * 7 + i / 13);
        const int total = (c.keep + c.skip) * c.cycles - c.skip;
        // Line by line, as the check's rule says.
        std::vector<int32_t> expected(static_cast<size_t>(c.cycles) * static_cast<size_t>(c.length), 3);
        bool expectedEnd = false;
        for (int l = 0; l < c.lines; ++l) {
            const int n = c.counter + l;
            if (n >= total) {
                expectedEnd = true;
                break;
            }
            if (n % (c.keep + c.skip) >= c.keep)
                continue;
            const int cycle = n / (c.keep + c.skip);
            for (int i = 0; i < c.length; ++i)
                expected[static_cast<size_t>(cycle * c.length + i)] += block[static_cast<size_t>(l * c.length + i)];
        }
        for (const int form : {CTaskCheckSensorConsistency::kSumPlain, CTaskCheckSensorConsistency::kSumSSE2,
                               CTaskCheckSensorConsistency::kSumAVX2}) {
            SCOPED_TRACE(testing::Message() << "form " << form);
            CTaskCheckSensorConsistency task(nullptr);
            task.m_iSumForm = form;
            task.m_iKeepLines = c.keep;
            task.m_iSkipLines = c.skip;
            task.m_iKeepCycles = c.cycles;
            task.m_iTotalLines = total;
            task.m_iLineLength = c.length;
            task.m_iLineCounter = c.counter;
            task.m_CycleSums.assign(expected.size(), 3);
            task.SumLines(block.data(), c.lines);
            EXPECT_EQ(task.m_bEnd, expectedEnd);
            EXPECT_TRUE(task.m_CycleSums == expected);
        }
    }
}

}  // namespace
}  // namespace checktest

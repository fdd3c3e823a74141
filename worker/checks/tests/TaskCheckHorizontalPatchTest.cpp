// The horizontal patch check: its evaluation of three patch pictures drawn
// by the tests, its result lines and fields, the distance file, its refusals
// and its scans over the scripted stand-in library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCheckHorizontalPatch.h"

namespace checktest {
namespace {

using qln::worker::CTaskCheckHorizontalPatch;

// Red raised by `delta` over the whole height of a column.
struct Dust {
    int x, delta;
};

class TaskCheckHorizontalPatchTest : public CheckTaskTest {
protected:
    static constexpr int kCameraWidth = 40;
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Cameras(2);
        Prepare(m_task, "CheckHorizontalPatch");
        Settings(m_task, 5, 6, 5.0);
        m_task.m_strSerialNumber = "SN4711";
        ASSERT_EQ(m_task.PreTask(), 0);
    }
    static void Settings(CTaskCheckHorizontalPatch& task, int hs, int vs, double limit)
    {
        task.m_dTopOffset = 6.0;
        task.m_iScanDPI = 300;
        task.m_iHorizontalSize = hs;
        task.m_iVerticalSize = vs;
        task.m_dLimit = limit;
    }
    // Two cameras of 40 columns, 200 everywhere, rows rows.
    static void Draw(CPicture& p, const std::vector<Dust>& dust, int rows = 8)
    {
        ASSERT_TRUE(p.CreateFilled(300, 2 * kCameraWidth, rows, PIC_RGB, 200, 200, 200));
        for (int c = 0; c < 8; ++c)
            p.SetCameraPixels(c, c < 2 ? kCameraWidth : 0);
        for (const Dust& d : dust)
            for (int y = 0; y < rows; ++y)
                p.m_Buffer[(static_cast<size_t>(y) * 2 * kCameraWidth + d.x) * 3] = static_cast<uint8_t>(200 + d.delta);
    }
    // The three evaluations, scan s with the dust of its entry.
    int Evaluate(CTaskCheckHorizontalPatch& task, const std::vector<std::vector<Dust>>& scans)
    {
        int result = 0;
        for (int n = 1; n <= 3 && result == 0; ++n) {
            Draw(task.m_Picture, scans[static_cast<size_t>(n - 1)]);
            result = task.AnalyzePatch(n);
        }
        return result;
    }
    std::string Key(const std::string& key) const { return Result("CheckHorizontalPatch", key); }

    CTaskCheckHorizontalPatch m_task{nullptr};
};

TEST_F(TaskCheckHorizontalPatchTest, OnlyWhatStandsOutInAllThreeScansFails)
{
    // Two columns of +10 red survive the median; their difference to a
    // window of five columns is 3/5 of 10 = 6 exactly.
    const std::vector<Dust> glass = {{4, 10}, {5, 10}};
    struct Case {
        const char* what;
        std::vector<std::vector<Dust>> scans;
        double limit;
        int result;
        std::vector<int> fails;  // camera A's four sections, then B's
        double largest;
    };
    const std::vector<Case> cases = {
        {"one scan", {glass, {}, {}}, 5.0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {"two scans", {glass, glass, {}}, 5.0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {"all three", {glass, glass, glass}, 5.0, Code(912), {2, 0, 0, 0, 0, 0, 0, 0}, 6.0},
        {"equal to the limit", {glass, glass, glass}, 6.0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 6.0},
        // Columns 0 and W - 1 are never judged: their neighbours see 2/5 of
        // the step, 4, which passes.
        {"edges", {{{0, 10}, {79, 10}}, {{0, 10}, {79, 10}}, {{0, 10}, {79, 10}}}, 5.0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 4.0},
        // Sections of (39 + 4) / 4 = 10 columns: B's first is 40..50, its
        // third 61..70.
        {"sections of B", {{{50, 10}, {51, 10}, {65, 10}, {66, 10}}, {{50, 10}, {51, 10}, {65, 10}, {66, 10}},
                           {{50, 10}, {51, 10}, {65, 10}, {66, 10}}},
         5.0, Code(912), {0, 0, 0, 0, 1, 1, 2, 0}, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTaskCheckHorizontalPatch task(&m_s);
        Prepare(task, "CheckHorizontalPatch");
        Settings(task, 5, 6, c.limit);
        ASSERT_EQ(task.PreTask(), 0);
        EXPECT_EQ(Evaluate(task, c.scans), c.result);
        EXPECT_EQ(task.m_Records[0].failCounts, c.fails);
        EXPECT_DOUBLE_EQ(task.m_Records[0].largest, c.largest);
        // Cleared after the third scan for the next resolution.
        EXPECT_TRUE(task.m_Records[0].smallest.empty());
    }
}

TEST_F(TaskCheckHorizontalPatchTest, AWindowOfOneColumnMakesEveryDifferenceZero)
{
    Settings(m_task, 1, 6, 0.0);
    const std::vector<Dust> glass = {{4, 50}, {5, 50}, {30, 90}, {31, 90}};
    EXPECT_EQ(Evaluate(m_task, {glass, glass, glass}), 0);
    EXPECT_EQ(m_task.m_Records[0].largest, 0.0);
}

TEST_F(TaskCheckHorizontalPatchTest, SizesThatReadOutsideThePictureAreRefusedBeforeAnyRowIsTouched)
{
    struct Case {
        int hs, vs, rows;
    };
    // 8 rows: rows 0 .. VS + 1 exist up to VS 6.
    for (const Case c : {Case{5, 7, 8}, Case{5, 8, 8}, Case{5, 20, 8}, Case{0, 6, 8}, Case{5, 0, 8}, Case{-3, 6, 8}}) {
        SCOPED_TRACE(::testing::Message() << c.hs << " " << c.vs);
        Settings(m_task, c.hs, c.vs, 5.0);
        Draw(m_task.m_Picture, {{4, 10}, {9, 60}}, c.rows);
        CPicture before;
        before.Copy(m_task.m_Picture);
        EXPECT_EQ(m_task.AnalyzePatch(1), Code(911));
        EXPECT_EQ(std::memcmp(before.m_Buffer, m_task.m_Picture.m_Buffer, 2 * kCameraWidth * 3 * 8), 0);
    }
    Settings(m_task, 5, 6, 5.0);
    Draw(m_task.m_Picture, {}, 8);
    EXPECT_EQ(m_task.AnalyzePatch(1), 0);
}

TEST_F(TaskCheckHorizontalPatchTest, ResultLinesFieldAndHelpMask)
{
    const std::vector<Dust> glass = {{15, 10}, {16, 10}};
    EXPECT_EQ(Evaluate(m_task, {glass, glass, glass}), Code(912));
    m_task.SaveResultSpecial();
    m_task.OnTaskEnd();
    m_results.Save();
    // Without a list the keys carry the scanner's current resolution.
    EXPECT_EQ(Key("300DPI_CameraA1_FailCount"), "0 (=0) OK");
    EXPECT_EQ(Key("300DPI_CameraA2_FailCount"), "2 (=0) Failed");
    EXPECT_EQ(Key("300DPI_CameraB4_FailCount"), "0 (=0) OK");
    EXPECT_EQ(Key("300DPI_Limit             "), "5");
    EXPECT_EQ(Key("300DPI_HorizontalSize    "), "5");
    EXPECT_EQ(Key("300DPI_VerticalSize      "), "6");
    EXPECT_EQ(Key("300DPI_MaxValueAboveLimit"), "6");
    // Camera A's second section.
    EXPECT_EQ(m_task.GetHelpMask(), 0x40000000u);
    EXPECT_EQ(Field(22), "6.000000");
}

TEST_F(TaskCheckHorizontalPatchTest, DistanceFileOnlyWithSaveScans)
{
    const std::vector<Dust> glass = {{15, 10}, {16, 10}};
    EXPECT_EQ(Evaluate(m_task, {glass, glass, glass}), Code(912));
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("out")));

    m_task.m_bSaveScans = true;
    ASSERT_EQ(m_task.PreTask(), 0);
    EXPECT_EQ(Evaluate(m_task, {glass, glass, glass}), Code(912));
    std::ifstream in(m_root.sub("out") + "/Distance.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    // The serial number, then after scan 3 one line per judged column.
    ASSERT_EQ(file.rfind("SN4711\r\nCAMA 1 0.000000\r\n", 0), 0u) << file;
    EXPECT_NE(file.find("\r\nCAMA 15 6.000000\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nCAMB 78 0.000000\r\n"), std::string::npos);
    EXPECT_EQ(file.find("CAMB 79 "), std::string::npos);
    size_t lines = 0;
    for (char ch : file)
        lines += ch == '\n';
    EXPECT_EQ(lines, 1u + 78u);
}

TEST_F(TaskCheckHorizontalPatchTest, ListedModesAboveTheRecordsAreRefusedBeforeAScan)
{
    Modes({150, 300, 600, 1200});
    CTaskCheckHorizontalPatch task(&m_s);
    Prepare(task, "CheckHorizontalPatch");
    Settings(task, 5, 6, 5.0);
    task.m_CheckDPIMode = {300, 1200};
    EXPECT_EQ(task.DoTask(), Code(1217));
    EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
}

TEST_F(TaskCheckHorizontalPatchTest, AFailedFirstScanEndsTheTaskWithoutFeedingTheSheet)
{
    m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{0, 60, 0, 60}};
    m_scanner.scanResult = 2;
    CTaskCheckHorizontalPatch task(&m_s);
    Prepare(task, "CheckHorizontalPatch");
    Settings(task, 5, 30, 5.0);
    EXPECT_NE(task.DoTask(), 0);
    const auto windows = m_scanner.Of("setwindow");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].data[10] << 8 | windows[0].data[11], 300);
    // 2 x 30 / 300 inch = 0.2 inch long.
    const int length = windows[0].data[26] << 24 | windows[0].data[27] << 16 | windows[0].data[28] << 8 | windows[0].data[29];
    EXPECT_EQ(length, 240);
    // Stitching off before the scan and on again after it.
    std::vector<qlntest::Bytes> adjust;
    for (const auto& c : m_scanner.Of("send"))
        if (c.a == 0xFF && c.length == 4)
            adjust.push_back(c.data);
    ASSERT_GE(adjust.size(), 2u);
    EXPECT_EQ(adjust[0], (qlntest::Bytes{0, 0, 0, 8}));
    EXPECT_EQ(adjust[1], (qlntest::Bytes{0, 0, 0, 2}));
}

}  // namespace
}  // namespace checktest

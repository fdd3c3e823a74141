// The stop-start in scan check on the scripted stand-in library: its limit
// test and result lines on the Part's rows, a picture of 45-degree lines with
// a step read from the input folder, and too short a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskStopStartInScan.h"

namespace stopstarttasktest {
namespace {

using checktest::CheckTaskTest;
using checktest::Code;
using qln::worker::CTaskStopStartInScan;

// 45-degree lines from upper right to lower left, 0.02 inch wide every 0.2
// inch, moved by `step` rows from row `at` on.
void DrawLines(CPicture& pic, int width, int height, int dpi, int at, int step)
{
    ASSERT_TRUE(pic.CreateFilled(dpi, width, height, PIC_GRAY, 230, 230, 230));
    const int pitch = dpi / 5, line = dpi / 50;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (((x + y + (y >= at ? step : 0)) % pitch + pitch) % pitch < line)
                pic.m_Buffer[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = 20;
}

class StopStartTaskTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Prepare(m_task, "StopStartInScan");
        m_task.m_ptrLogger = &TheLog();
        m_task.PreTask();
    }
    std::string Value(const std::string& key) { return Result("StopStartInScan", key); }
    CTaskStopStartInScan m_task{nullptr};
};

TEST_F(StopStartTaskTest, RowsAboveTheLimitFailAndTheReportListsTheTellingRows)
{
    ASSERT_TRUE(m_task.m_Test.m_Picture.CreateFilled(300, 10, 120, PIC_GRAY, 200, 200, 200));
    struct Case {
        double limit;
        std::vector<double> rows;  // rows 0 on, zeros after
        int result;
        std::vector<std::pair<std::string, std::string>> keys;
        std::string limitText, aboveCount;
    } cases[] = {
        {0.8, {0.0, 0.0, 0.3, -0.6, 1.2}, Code(1011),
         {{"StopStart_00", "-0.60 pix ( 3 ): OK"}, {"StopStart_01", "1.20 pix ( 4 ): Failed"}, {"StopStart_02", "<none>"}},
         "0.80", "1"},
        {0.8, {0.0, 0.0, 1000000.0}, Code(1011), {{"StopStart_00", "1000000.00 pix ( 2 ): Failed"}}, "0.80", "1"},
        // No limit: the check passes; every row other than 0 is above 0 in the report.
        {-1.0, {0.0, 0.0, 0.3, -0.6}, 0,
         {{"StopStart_00", "0.30 pix ( 2 ): Failed"}, {"StopStart_01", "-0.60 pix ( 3 ): Failed"}}, "0.00", "2"},
        {0.0, {0.0, 0.0, 5.0}, 0, {{"StopStart_00", "5.00 pix ( 2 ): Failed"}}, "0.00", "1"},
        {0.8, {0.0, 0.0, 0.8, -0.8}, 0, {{"StopStart_00", "0.80 pix ( 2 ): OK"}}, "0.80", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        m_results.DeleteKey("StopStartInScan", "");
        m_task.m_dLimit = c.limit;
        m_task.m_Test.m_Deviations.assign(120, 0.0);
        std::copy(c.rows.begin(), c.rows.end(), m_task.m_Test.m_Deviations.begin());
        EXPECT_EQ(m_task.JudgeDeviations(), c.result);
        m_task.SaveResultSpecial();
        for (const auto& [key, value] : c.keys)
            EXPECT_EQ(Value(key), value) << key;
        EXPECT_EQ(Value("Limit"), c.limitText);
        EXPECT_EQ(Value("StopStart_AboveLimit_Count"), c.aboveCount);
    }
}

TEST_F(StopStartTaskTest, AtMostTwentyRowsAreListedAndTheCountHasThemAll)
{
    ASSERT_TRUE(m_task.m_Test.m_Picture.CreateFilled(300, 10, 120, PIC_GRAY, 200, 200, 200));
    m_task.m_dLimit = 0.8;
    m_task.m_Test.m_Deviations.assign(120, 0.0);
    for (int r = 0; r < 25; ++r)
        m_task.m_Test.m_Deviations[static_cast<size_t>(10 + r)] = 2.0;
    m_task.SaveResultSpecial();
    EXPECT_EQ(Value("StopStart_19"), "2.00 pix ( 29 ): Failed");
    EXPECT_EQ(Value("StopStart_20"), "<none>");
    EXPECT_EQ(Value("StopStart_AboveLimit_Count"), "25");
}

TEST_F(StopStartTaskTest, ALoadedPictureIsMeasuredWithoutAScan)
{
    CPicture picture;
    DrawLines(picture, 600, 300, 300, 120, 2);
    WriteInput("StopStart.tif", picture);
    m_task.SetLoadScansPath(InputFolder());
    m_task.m_dLimit = 0.8;
    m_task.m_iDPI = 300;
    m_task.m_iNumberOfStops = 3;
    EXPECT_EQ(m_task.DoTaskUnsafe(), Code(1011));
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
    m_task.SaveResultSpecial();
    EXPECT_EQ(Value("StopStart_00"), "-2.00 pix ( 120 ): Failed");
    EXPECT_EQ(Value("StopStart_01"), "<none>");
    EXPECT_EQ(Value("ScanOffset_inch"), "-1.0");
    EXPECT_EQ(Value("ScanLength_inch"), "-1.0");
    EXPECT_EQ(Value("StopStart_FW_Count"), "0");
    EXPECT_EQ(Value("DPI"), "300");
    EXPECT_EQ(Value("NumberOfStops"), "3");
    EXPECT_EQ(Value("ColorScan"), "1");
    // Without a step the check passes.
    DrawLines(picture, 600, 300, 300, 120, 0);
    WriteInput("StopStart.tif", picture);
    EXPECT_EQ(m_task.DoTaskUnsafe(), 0);
}

TEST_F(StopStartTaskTest, APictureBelowAHundredRowsOrNoneFails1010)
{
    CPicture picture;
    DrawLines(picture, 600, 99, 300, 1000, 0);
    WriteInput("StopStart.tif", picture);
    m_task.SetLoadScansPath(InputFolder());
    m_task.m_dLimit = 0.8;
    EXPECT_EQ(m_task.DoTaskUnsafe(), Code(1010));
    // A file that is not there: an empty picture, 1010.
    m_task.SetLoadScansPath(m_root.sub("nowhere"));
    EXPECT_EQ(m_task.DoTaskUnsafe(), Code(1010));
}

}  // namespace
}  // namespace stopstarttasktest

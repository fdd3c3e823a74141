// The signal-to-noise check without paper movement over the scripted
// stand-in library, its pictures read from the input folder (drawn by the
// tests) or scanned.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCheckSnrNoMovement.h"

namespace checktest {
namespace {

using qln::worker::CTaskCheckSnrNoMovement;
using qln::worker::ScalingParamRecord;

// The deviation of camera c and channel k (0-2 colour, 3 gray) of a flat
// 200 whose rows alternate by it: its ratio is 20 log10(200 / d).
using Deviation = std::function<int(int camera, int slot)>;

// Both arguments are ignored, so each camera and channel gets rows alternating between 198 and
// 202.
int Quiet(int, int) { return 2; }  // 40 dB

// SetUp leaves a task for three cameras with both limits at 30 dB. A test then either draws input
// pictures and calls DoTask, or fills m_Analysis by hand and calls the judging and saving methods
// directly.
class TaskCheckSnrNoMovementTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Cameras(3);
        // The scan area comes out of this patch: the gray scanner test expects a width of 36.0, a
        // top of 2.5 and a length of 2.0 after its run.
        m_task.m_SheetInfo.WhitePatch.Set(true, 0, 36, 2.0, 1.0);
        Prepare(m_task, "CheckSnrNoMovement");
        // With limits of 30 dB, a deviation of 2 passes at 40 dB and one of 10 fails at 26.02 dB.
        m_task.m_dLimitDbGray = 30.0;
        m_task.m_dLimitDbColor = 30.0;
    }
    // The ASSERT in here needs a void function, and it leaves Draw only: after a failure Input
    // carries on.
    static void Draw(CPicture& picture, int type, const Deviation& deviation)
    {
        const int cameras = 3;
        const int width = 60;
        ASSERT_TRUE(picture.CreateFilled(600, cameras * width, 10, type, 0, 0, 0));
        // All eight widths are written, with 0 for the unused cameras, so that the widths add up
        // to the 180 pixels of a row.
        for (int c = 0; c < 8; ++c)
            picture.SetCameraPixels(c, c < cameras ? width : 0);
        const int bpp = picture.GetBytesPerPixel();
        for (int row = 0; row < 10; ++row)
            for (int x = 0; x < cameras * width; ++x)
                for (int k = 0; k < bpp; ++k) {
                    // Integer division finds the camera: x 0-59 is A, 60-119 is B, 120-179 is C. A
                    // one-byte pixel asks for slot 3, the index that gray has in m_SnrLists and
                    // m_CameraPercentile too.
                    const int d = deviation(x / width, bpp == 1 ? 3 : k);
                    // Five rows lie d below 200 and five d above, so each column has mean 200 and
                    // standard deviation d. The deviation must stay at 55 or less: 200 + 56 would
                    // wrap to 0 in the byte.
                    picture.m_Buffer[(row * cameras * width + x) * bpp + k] =
                        static_cast<uint8_t>(row % 2 == 0 ? 200 - d : 200 + d);
                }
    }
    // Points m_task alone at the folder; a test that builds its own task must call
    // SetLoadScansPath on it as well.
    void Input(const Deviation& gray, const Deviation& colour)
    {
        CPicture picture;
        Draw(picture, PIC_GRAY, gray);
        WriteInput("SignalNoise_Gray.tif", picture);
        Draw(picture, PIC_RGB, colour);
        WriteInput("SignalNoise_Color.tif", picture);
        m_task.SetLoadScansPath(InputFolder());
    }
    // Replaces the whole settings record. The list also selects the analysis entry that gets
    // reported: 300 belongs to entry 0 and 600 to entry 1.
    void List(std::vector<int32_t> dpis)
    {
        m_task.m_pSettings = std::make_unique<ScalingParamRecord>();
        m_task.m_pSettings->CheckDPIMode = std::move(dpis);
    }
    std::string Key(const std::string& key) const { return Result("CheckSnrNoMovement", key); }
    // The calculation lists written to the scanner, as their two bytes.
    std::vector<std::vector<uint8_t>> Calculations() const
    {
        std::vector<std::vector<uint8_t>> lists;
        // Two-byte writes to 224 are left out, so a test can expect exactly two lists, in the
        // order they were sent.
        for (const auto& command : m_scanner.Of("writebuffer"))
            if (command.length == 2 && command.b != 224)
                lists.push_back(command.data);
        return lists;
    }

    CTaskCheckSnrNoMovement m_task{nullptr};
};

TEST_F(TaskCheckSnrNoMovementTest, PassedCamerasGiveTheirPercentileUnderTheCurrentResolution)
{
    Input(Quiet, Quiet);
    // Saving is switched on to show that pictures loaded from the folder are not written out
    // again.
    m_task.m_bSaveScans = true;
    EXPECT_EQ(m_task.DoTask(), 0);
    // 20 log10(200 / 2) = 40 dB for every camera and channel.
    EXPECT_EQ(Key("300DPI_Camera_A_Gray__95Percentile_dB"), "40.00\t(>30.00 dB)\tOK");
    // Channel names are padded with underscores to six characters (Gray__, Red___, Green_), so a
    // key must be spelled with the right number of them.
    EXPECT_EQ(Key("300DPI_Camera_C_Red___95Percentile_dB"), "40.00\t(>30.00 dB)\tOK");
    EXPECT_EQ(Key("300DPI_Camera_B_Blue__95Percentile_dB"), "40.00\t(>30.00 dB)\tOK");
    EXPECT_EQ(Field(45), "40.000000");
    // The input folder is read: nothing is scanned and nothing saved.
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
    EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("out")));
    // The calculations of the check, then the standard set.
    const auto lists = Calculations();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (std::vector<uint8_t>{0xC6, 0x07}));
    EXPECT_EQ(lists[1], (std::vector<uint8_t>{0xC5, 0x07}));
    EXPECT_TRUE(Logged("CScanner::EnableCalculations called from ")) << Log();
    // The line number is left out of the expected text, so edits to the task's source don't break
    // the test.
    EXPECT_TRUE(Logged("TaskCheckSnrNoMovement.cpp line ")) << Log();
    // Average, percentile and worst agree because all 60 columns of a camera carry the same noise.
    EXPECT_TRUE(Logged("B Green\tAverage\t40.00\t95% Percentile\t40.00\tWorst\t40.00")) << Log();
}

TEST_F(TaskCheckSnrNoMovementTest, GrayFailureDoesNotStopTheColourScan)
{
    struct Case {
        const char* what;
        Deviation gray, colour;
        int result;
        // One hex digit for each camera, starting at the top: A is 0xF0000000, C is 0x00F00000.
        uint32_t mask;
        const char* grayB;  // camera B's gray line
    };
    // 20 log10(200 / 10) = 26.02 dB.
    const std::vector<Case> cases = {
        // Camera B fails the gray limit, camera C's green the colour limit:
        // the mask after the colour scan shows C only.
        {"both", [](int c, int) { return c == 1 ? 10 : 2; }, [](int c, int k) { return c == 2 && k == 1 ? 10 : 2; },
         Code(qln::worker::kErrorSnrLimit), 0x00F00000u, "26.02\t(>30.00 dB)\tFailed"},
        {"gray only", [](int c, int) { return c == 1 ? 10 : 2; }, Quiet, Code(qln::worker::kErrorSnrLimit), 0u,
         "26.02\t(>30.00 dB)\tFailed"},
        {"colour only", Quiet, [](int c, int) { return c == 0 ? 10 : 2; }, Code(qln::worker::kErrorSnrLimit),
         0xF0000000u, "40.00\t(>30.00 dB)\tOK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new task for each case keeps lists, mask and result of the previous case out. SetUp
        // prepared m_task only, so the patch and the limits are given again here.
        CTaskCheckSnrNoMovement task(&m_s);
        Prepare(task, "CheckSnrNoMovement");
        task.m_SheetInfo = m_task.m_SheetInfo;
        task.m_dLimitDbGray = 30.0;
        task.m_dLimitDbColor = 30.0;
        Input(c.gray, c.colour);
        task.SetLoadScansPath(InputFolder());
        EXPECT_EQ(task.DoTask(), c.result);
        // In the gray-only case the mask is 0 although the run fails: the colour scan replaces the
        // mask, while the error of the gray scan is kept.
        EXPECT_EQ(task.GetHelpMask(), c.mask);
        // Both scans were measured.
        EXPECT_EQ(task.m_Analysis[0].m_SnrLists[3].size(), 180u);
        // One ratio for each pixel column: 3 cameras x 60 columns = 180.
        EXPECT_EQ(task.m_Analysis[0].m_SnrLists[1].size(), 180u);
        task.SaveResultSpecial();
        // The results are shared by the cases, and camera B's line has to change from 26.02 to
        // 40.00 in the last one.
        EXPECT_EQ(Key("300DPI_Camera_B_Gray__95Percentile_dB"), c.grayB);
    }
}

// No scan is run: the percentiles are put in by hand, so judging, result lines and record fields
// can be checked with exact values.
TEST_F(TaskCheckSnrNoMovementTest, ResultLinesAndDatabaseOfEveryPass)
{
    Cameras(6);
    CSnrColumnAnalysis& analysis = m_task.m_Analysis[0];
    // The counts go in before MakeLists, which takes no arguments, and the percentiles after it.
    analysis.m_iCameraCount = 6;
    analysis.m_iScanCount = 2;
    analysis.MakeLists();
    for (size_t c = 0; c < 6; ++c)
        for (size_t t = 0; t < 4; ++t)
            analysis.m_CameraPercentile[c][t] = 45.0 + static_cast<double>(c);
    // Cameras A to F start at 45 to 50 dB. This value shows the rounding: 41.27 in the result
    // line, 41.274900 in the record.
    analysis.m_CameraPercentile[0][1] = 41.2749;
    analysis.m_CameraPercentile[1][3] = 30.0;
    analysis.m_CameraPercentile[5][0] = 20.0;
    // Pass 0 is gray and pass 1 colour. The mask read below is that of the second pass, where
    // camera F fails on red.
    m_task.TestLimits(0);
    m_task.TestLimits(1);
    // A percentile equal to its limit passes.
    EXPECT_TRUE(analysis.m_PassMask[1][3]);
    EXPECT_FALSE(analysis.m_PassMask[5][0]);
    EXPECT_EQ(m_task.GetHelpMask(), 0x00000F00u);
    List({300});
    m_task.SaveResultSpecial();
    // Called once for the record the task already has and once for m_eol, since Field(45) and
    // Field(m_eol, ...) read different records.
    m_task.OnTaskEnd();
    m_task.m_ptrResultDb = &m_eol;
    m_task.OnTaskEnd();
    EXPECT_EQ(Key("300DPI_Camera_A_Green_95Percentile_dB"), "41.27\t(>30.00 dB)\tOK");
    EXPECT_EQ(Key("300DPI_Camera_B_Gray__95Percentile_dB"), "30.00\t(>30.00 dB)\tOK");
    EXPECT_EQ(Key("300DPI_Camera_F_Red___95Percentile_dB"), "20.00\t(>30.00 dB)\tFailed");
    // Fields for cameras A to E; field 45 the lowest of them.
    EXPECT_EQ(Field(m_eol, 56), "41.274900");
    EXPECT_EQ(Field(m_eol, 57), "30.000000");
    // Camera E is 45 + 4 = 49. Camera F's 20.0 has no field here and doesn't lower field 45
    // either, which stays at camera B's 30.0.
    EXPECT_EQ(Field(m_eol, 60), "49.000000");
    EXPECT_EQ(Field(45), "30.000000");

    // The same object for 600 dpi goes to entry 1, which these records do
    // not have: nothing of entry 0 changes.
    m_record.InitValues();
    m_task.m_ptrResultDb = &m_record;
    List({600});
    // The record was cleared above, so an empty field 45 proves that nothing was written;
    // otherwise the earlier 30.000000 would still be there.
    m_task.OnTaskEnd();
    EXPECT_EQ(Field(45), "");
}

// A camera without any noise (a quiet emulator, a picture of one row) has
// no finite ratio: its line says so, and the record gets no "inf".
TEST_F(TaskCheckSnrNoMovementTest, ANoiselessCameraWritesNoInfinityIntoItsLines)
{
    Cameras(2);
    CSnrColumnAnalysis& analysis = m_task.m_Analysis[0];
    analysis.m_iCameraCount = 2;
    analysis.m_iScanCount = 2;
    analysis.MakeLists();
    for (size_t c = 0; c < 2; ++c)
        for (size_t t = 0; t < 4; ++t)
            analysis.m_CameraPercentile[c][t] = std::numeric_limits<double>::infinity();
    // Infinity is above every finite limit and passes, whereas NaN compares false with any limit
    // and fails. The two therefore need different texts in the lines.
    analysis.m_CameraPercentile[1][3] = std::numeric_limits<double>::quiet_NaN();
    analysis.m_CameraPercentile[1][0] = 35.0;
    m_task.TestLimits(0);
    m_task.TestLimits(1);
    List({300});
    m_task.SaveResultSpecial();
    m_task.m_ptrResultDb = &m_eol;
    m_task.OnTaskEnd();
    EXPECT_EQ(Key("300DPI_Camera_A_Gray__95Percentile_dB"),
              "no noise measured (signal-to-noise ratio not finite)\t(>30.00 dB)\tOK");
    EXPECT_EQ(Key("300DPI_Camera_B_Gray__95Percentile_dB"),
              "no value (the noise could not be measured)\t(>30.00 dB)\tFailed");
    EXPECT_EQ(Key("300DPI_Camera_B_Red___95Percentile_dB"), "35.00\t(>30.00 dB)\tOK");
    for (const char* key : {"300DPI_Camera_A_Red___95Percentile_dB", "300DPI_Camera_A_Green_95Percentile_dB",
                            "300DPI_Camera_B_Blue__95Percentile_dB"}) {
        const std::string line = Key(key);
        EXPECT_EQ(line.find("inf"), std::string::npos) << key << ": " << line;
        EXPECT_EQ(line.find("nan"), std::string::npos) << key << ": " << line;
    }
    // Camera A has no finite value and camera B has one (35.0), so the fields are checked for both
    // situations.
    for (int field : {45, 56, 57}) {
        const std::string value = Field(m_eol, field);
        EXPECT_EQ(value.find("inf"), std::string::npos) << field << ": " << value;
        EXPECT_EQ(value.find("nan"), std::string::npos) << field << ": " << value;
    }
}

TEST_F(TaskCheckSnrNoMovementTest, GrayScannerScansGrayOnlyAtTheLastModeWithoutAList)
{
    Colour(false);
    Input(Quiet, Quiet);
    EXPECT_EQ(m_task.DoTask(), 0);
    // Without a list the key says 300 dpi while m_iResolution ends at 1200: the two are separate
    // values.
    EXPECT_EQ(Key("300DPI_Camera_A_Gray__95Percentile_dB"), "40.00\t(>30.00 dB)\tOK");
    EXPECT_EQ(Key("300DPI_Camera_A_Red___95Percentile_dB"), "<none>");
    EXPECT_TRUE(m_task.m_Analysis[0].m_SnrLists[0].empty());
    EXPECT_EQ(m_task.m_iResolution, 1200);
    EXPECT_DOUBLE_EQ(m_task.m_dTop, 2.5);
    EXPECT_DOUBLE_EQ(m_task.m_dLength, 2.0);
    EXPECT_DOUBLE_EQ(m_task.m_dWidth, 36.0);
}

TEST_F(TaskCheckSnrNoMovementTest, ScansDoNotMoveThePaperAndAFailedScanStillRestoresTheCalculations)
{
    // Three 16-bit values, high byte first: a width of 60 for each of the three cameras.
    m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{0, 60, 0, 60, 0, 60}};
    // Makes the scan command fail, so the run ends after the gray window and no colour window
    // follows.
    m_scanner.scanResult = 2;
    List({600});
    EXPECT_NE(m_task.DoTask(), 0);
    const auto windows = m_scanner.Of("setwindow");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].data[68], 255);
    // 600 dpi, gray first.
    EXPECT_EQ(windows[0].data[10], 600 >> 8);
    EXPECT_EQ(windows[0].data[11], 600 & 0xFF);
    EXPECT_EQ(windows[0].data[33], 2);
    const auto lists = Calculations();
    // The second list has to go out although the scan failed; otherwise the scanner would keep the
    // calculations of this check.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1], (std::vector<uint8_t>{0xC5, 0x07}));
}

// Refused are a list of four with 300 twice, the unknown 500, and a list whose second entry is not
// supported. In the last case the valid 300 isn't scanned either.
TEST_F(TaskCheckSnrNoMovementTest, ListsThatCannotBeCheckedAreRefusedBeforeAnyScan)
{
    for (const std::vector<int32_t>& list :
         {std::vector<int32_t>{300, 600, 1200, 300}, std::vector<int32_t>{500}, std::vector<int32_t>{300, 2400}}) {
        // The sizes 4, 1 and 2 differ, so the trace tells which list failed.
        SCOPED_TRACE(list.size());
        m_scanner.commands.clear();
        CTaskCheckSnrNoMovement task(&m_s);
        Prepare(task, "CheckSnrNoMovement");
        task.m_pSettings = std::make_unique<ScalingParamRecord>();
        task.m_pSettings->CheckDPIMode = list;
        EXPECT_EQ(task.DoTask(), Code(1217));
        EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
        // A camera count of 0 shows that the analysis wasn't even set up.
        EXPECT_EQ(task.m_Analysis[0].m_iCameraCount, 0);
    }
}

}  // namespace
}  // namespace checktest

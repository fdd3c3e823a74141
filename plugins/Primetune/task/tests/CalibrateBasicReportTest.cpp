// The basic calibration report against records the test fills, key by key
// with the trailing blanks of the keys and the exact formats of the values.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Sharedstate/RunFlags.h"
#include "TaskRig.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CGainOffset.h"
#include "cis/A2CalibrateFirstLine.h"

namespace primetunetest {
namespace {

// Keys into the test scanner's buffers and failBuffer: a test stores a reply under one of them or
// makes its read fail.
constexpr int kGainOffsetBuffer = 56;
constexpr int kLightBuffer = 24;
constexpr int kPanchromaticBuffer = 25;
constexpr int kRangeBuffer = 146;
constexpr int kDpiBuffer = 224;

// Each test starts from a task that is already set up for one 600 dpi mode and two cameras. Tests
// then change results, settings or scanner replies and look at the keys the report wrote.
class ReportTest : public TaskRig {
protected:
    void SetUp() override
    {
        TaskRig::SetUp();
        SetModes({600});
        SetCameras(2);
        // Modes and cameras must be in place before this and before setup, which copies the camera
        // count and the resolutions into the task.
        Reread();
        m_task = MakeTask();
        // An assertion, because the lines below go through m_pResults and m_pCalibration, which
        // setup creates.
        ASSERT_EQ(m_task->setup(), 0);
        // Written after setup, which replaces the results object. The 600 in the expected keys
        // depends on it.
        m_task->m_pResults->m_Resolution[0] = 600;
        // On a CIS scanner this flag would switch the report to the gains of the internal
        // calibration; with it off they come from the buffer filled below.
        m_task->m_pCalibration->m_bSoftwareInternalCalibration = false;
        // Room for 32 entries of eight bytes. Two cameras use entries 0 to 7: six for colour, then
        // two for mono.
        m_scanner.buffers[kGainOffsetBuffer] = Bytes(32 * 8, 0);
    }
    // Odd gain (first form) of a camera's colour entry c (0-2) or mono (3).
    void SetGain(int camera, int colour, int16_t gain, int16_t offset)
    {
        const int cameras = m_task->m_iCameraCount;
        const int entry = colour < 3 ? 3 * camera + colour : 3 * cameras + camera;
        Bytes& b = m_scanner.buffers[kGainOffsetBuffer];
        b[static_cast<size_t>(8 * entry + 4)] = static_cast<uint8_t>(offset >> 8);
        b[static_cast<size_t>(8 * entry + 5)] = static_cast<uint8_t>(offset);
        b[static_cast<size_t>(8 * entry + 6)] = static_cast<uint8_t>(gain >> 8);
        b[static_cast<size_t>(8 * entry + 7)] = static_cast<uint8_t>(gain);
    }
    std::unique_ptr<CTaskCalibrateBasic> m_task;
};

TEST_F(ReportTest, TheHeadOfTheReport)
{
    // Camera index 1 is reported by its letter, B.
    CCamera::SetGlobalCameraFailed(1);
    // 219.25 is exact in binary and lies halfway between two one-decimal values. The expected
    // 219.2 is the round-to-even result, so it would change with another way of rounding.
    m_task->m_pCalibration->m_dWhiteRefRgb[0] = 219.25;
    m_task->m_Settings.AnalogGainLimitMin = 3;
    m_task->m_Settings.AnalogGainLimitMax = 250;
    m_task->SaveResultSpecial();
    EXPECT_EQ(Value("UseModeCount"), "1");
    EXPECT_EQ(Value("UseMode0    "), " 600");
    EXPECT_EQ(Value("CameraCount "), "2");
    EXPECT_EQ(Value("CameraFailed "), "B");
    EXPECT_EQ(Value("WhiteVal_0 "), "219.2");
    EXPECT_EQ(Value("BlackVal_3 "), "8.0");
    EXPECT_EQ(Value("AnalogGainLimit"), "3, 250");
    EXPECT_EQ(Value("LimitWhitePatchLeft"), "50 255");
    EXPECT_EQ(Value("LightProfileBadWarningCount"), "0 (< 10000): OK");
}

TEST_F(ReportTest, NoFailedCameraWritesAnEmptyListAndNoCamerasWriteNoCameraKeys)
{
    m_task->SaveResultSpecial();
    EXPECT_TRUE(Has("CameraFailed "));
    EXPECT_EQ(Value("CameraFailed "), "");

    // Switches to another file, so that the keys of the first report cannot satisfy or spoil the
    // checks on the second.
    m_store.Load(m_root.sub("none.ini"));
    SetCameras(0);
    Reread();
    auto none = MakeTask();
    ASSERT_EQ(none->setup(), 0);
    none->SaveResultSpecial();
    EXPECT_EQ(Value("CameraCount "), "0");
    EXPECT_FALSE(Has("Resolution600_Camera0_Red___Gain  "));
    EXPECT_FALSE(Has("Resolution600_Camera0_Start"));
    EXPECT_FALSE(Has("BlackPatchValueRight_600_Cam_A_R    "));
}

// The three forms are the plain buffer values, "not calibrated", and the comparison with the
// limit. The same gain of 120 is used for the colour checks throughout.
TEST_F(ReportTest, GainsAndOffsetsInTheirThreeForms)
{
    SetGain(0, 0, 120, 7);
    SetGain(1, 3, 40, 2);
    m_task->SaveGainOffsetResult(0, false);
    EXPECT_EQ(Value("Resolution600_Camera0_Red___Gain  "), "120 (  0)");
    EXPECT_EQ(Value("Resolution600_Camera0_Red___Offset"), "  7 (  0)");
    EXPECT_FALSE(Has("Resolution600_Camera0_Red__Odd__Gain  ")) << "one parity on CIS";
    m_task->SaveGainOffsetResult(0, true);
    EXPECT_EQ(Value("Resolution600_Camera1_Gray__Gain  "), " 40 (  0)");

    // From the internal calibration: against the limit with a saved copy,
    // "not calibrated" without one.
    m_store.Load(m_root.sub("internal.ini"));
    m_task->m_pCalibration->m_bSoftwareInternalCalibration = true;
    // One below the gain of 120, so that the comparison fails once a saved copy exists.
    m_task->m_Settings.LimitGainMax_color = 119;
    m_task->SaveGainOffsetResult(0, false);
    EXPECT_EQ(Value("Resolution600_Camera0_Color_Gain  "), "120: not calibrated");
    auto* saved = new CGainOffset(2);
    // The value after the slash: the report shows the present gain of 120 against this saved 100.
    saved->Data()[0].values[0] = 100;
    ASSERT_TRUE(m_task->m_pResults->SetSavedGainOffset(0, saved));
    m_task->SaveGainOffsetResult(0, false);
    EXPECT_EQ(Value("Resolution600_Camera0_Color_Gain  "), "120 /100 (> 119): failed");
    // A gain equal to the limit passes, although the text then shows "<".
    m_task->m_Settings.LimitGainMax_color = 120;
    m_task->SaveGainOffsetResult(0, false);
    EXPECT_EQ(Value("Resolution600_Camera0_Color_Gain  "), "120 /100 (< 120): OK");
    EXPECT_FALSE(Has("Resolution600_Camera0_Green_Gain  "));
}

TEST_F(ReportTest, TwoParitiesOnScannersThatAreNotCis)
{
    // A type that is not CIS makes the report write separate Odd and Even keys. The colour call
    // alone yields gray keys here too.
    SetType(4);
    Reread();
    m_task->SaveGainOffsetResult(0, false);
    EXPECT_TRUE(Has("Resolution600_Camera0_Red___Odd__Gain  "));
    EXPECT_TRUE(Has("Resolution600_Camera1_Gray__Even_Offset"));
}

TEST_F(ReportTest, MaxErrorsPerUseModeWithTheFailedCamerasAndTheLimit)
{
    m_task->m_Settings.UseReducedIntensityCheck = true;
    m_task->m_Settings.ReducedIntensityCheck_Limit = 6.0;
    CPCAidedBasicCalibration& cal = *m_task->m_pCalibration;
    // Camera 0 stays within the limit of 6 and is marked (+). Camera 1 exceeds it with 9 and has
    // its failed flag set, which gives (-).
    cal.m_ReducedIntensityMaxExcess[0][0] = 3;
    cal.m_ReducedIntensityMaxExcess[0][1] = 9;
    cal.m_bReducedIntensityFailedDpi[0][1] = 1;
    cal.m_bReducedIntensityCheckFailed = true;
    m_task->SaveResultSpecial();
    EXPECT_EQ(Value("MaxError_UseMode_600 "), "  3(+)   9(-)   (<=6)");
    EXPECT_EQ(Value("ReducedIntensityCheck             "), "Failed");
    EXPECT_EQ(Value("ReducedIntensityCheck_Limit       "), "6");
    // The test does not set this option, so TRUE is the value the task started with.
    EXPECT_EQ(Value("ReducedIntensityCheck_SaveDontFail"), "TRUE");
}

TEST_F(ReportTest, LightProfileCountersAgainstTheirLimits)
{
    CResults_BasicCalibration& r = *m_task->m_pResults;
    // Colour counters are measured against three times this number: 7 of 3000 is 0.23 %. Gray ones
    // are measured against the 1000 itself.
    r.m_iLightProfilePixels[0] = 1000;
    r.m_iLightProfileScanMissingValue_color[0][0] = 7;
    // 30 of 3000 is exactly the limit of 1 %.
    r.m_iLightProfileColorStribesRemoved[0][0] = 30;
    // One more than the limit allows: 31 of 3000 is 1.03 %, the smallest count that fails.
    r.m_iLightProfileColorStribesRemoved[0][1] = 31;
    // A width, so it is converted by resolution and not by pixel count: 60 pixels at 600 dpi are
    // 0.100 inch, exactly at the limit and still OK.
    r.m_iLightProfileCalcedFromNeighborMaxWidth_gray[0][1] = 60;
    // The largest count checks for overflow and shows single precision at work: the exact
    // 214748364.7 % is printed as 214748368, the nearest float, as floats of this size are 16
    // apart.
    r.m_iLightProfileSetToUnfiltered_gray[0][0] = INT32_MAX;
    m_task->SaveLightProfileResult(0);
    EXPECT_EQ(Value("600dpi_LightProfileNumberOfPixels"), "1000");
    EXPECT_EQ(Value("600dpi_LightProfileScanMissingValue_color[black]"),
              std::string(11, ' ') + "     7 ~ 0.23% (< 1.00%): OK");
    EXPECT_EQ(Value("600dpi_LightProfileColorStribesRemoved[black]"),
              std::string(14, ' ') + "    30 ~ 1.00% (< 1.00%): OK");
    EXPECT_EQ(Value("600dpi_LightProfileColorStribesRemoved[white]"),
              std::string(14, ' ') + "    31 ~ 1.03% (> 1.00%): Failed");
    EXPECT_EQ(Value("600dpi_LightProfileCalcedFromNeighborMaxWidth_gray[white]"),
              std::string(2, ' ') + "    60 ~ 0.100 inch (< 0.10) : OK");
    EXPECT_EQ(Value("600dpi_LightProfileSetToUnfiltered_gray[black]"),
              std::string(13, ' ') + " 2147483647 ~ 214748368.00% (> 1.00%): Failed");
    EXPECT_FALSE(Has("600dpi_LightProfileScanMissingValue_color[white]")) << "negative counters are left out";
    EXPECT_EQ(Value("600dpi_OffsetProfileClippedCount_color2"), "0");
    EXPECT_EQ(Value("600dpi_OffsetProfileClippedCount_gray"), "0");
}

TEST_F(ReportTest, AUseModeWithoutPixelsWritesOnlyItsClippedCounts)
{
    CResults_BasicCalibration& r = *m_task->m_pResults;
    // With no pixels there is nothing to take a percentage of, so even the counter of 7 below must
    // not appear.
    r.m_iLightProfilePixels[0] = 0;
    r.m_iLightProfileScanMissingValue_color[0][0] = 7;
    // Clipped counts are written as they are, even negative ones, whereas negative light profile
    // counters are left out.
    r.m_iOffsetProfileClipped[0][1] = -4;
    m_task->SaveLightProfileResult(0);
    EXPECT_FALSE(Has("600dpi_LightProfileNumberOfPixels"));
    EXPECT_FALSE(Has("600dpi_LightProfileScanMissingValue_color[black]"));
    EXPECT_EQ(Value("600dpi_OffsetProfileClippedCount_color1"), "-4");
    EXPECT_TRUE(Has("600dpi_OffsetProfileClippedCount_color0"));
    EXPECT_TRUE(Has("600dpi_OffsetProfileClippedCount_gray"));
}

TEST_F(ReportTest, TheBadWarningCountAtAndAboveItsLimit)
{
    struct Case {
        int32_t count;
        const char* expected;
    };
    // The limit itself passes, one more fails, and the largest value must print without wrapping.
    const Case cases[] = {{10000, "10000 (< 10000): OK"}, {10001, "10001 (> 10000): Failed"},
                          {INT32_MAX, "2147483647 (> 10000): Failed"}};
    for (const Case& c : cases) {
        m_task->m_pResults->m_iBadWarningCount = c.count;
        m_task->SaveResultSpecial();
        EXPECT_EQ(Value("LightProfileBadWarningCount"), c.expected);
    }
}

TEST_F(ReportTest, AScannerWithoutGrayWritesNoGrayValues)
{
    // The value that NoGrayChannel looks for.
    Page(0xC1, 8) = 2;
    // Asks for the panchromatic currents, as in the next test. Without a gray channel they must
    // stay out all the same, while the normal light currents remain.
    Page(0xC1, 151) = 1;
    Reread();
    // Just below the lower limit of 0.0, so this patch fails.
    m_task->m_pResults->m_BlackPatchRight[0][0][0] = -1.0;
    m_task->SaveResultSpecial();
    EXPECT_FALSE(Has("Resolution600_Camera0_Gray__Gain  "));
    EXPECT_FALSE(Has("Resolution600_Camera0_PanchromaticLightCurrent_Red  "));
    EXPECT_TRUE(Has("Resolution600_Camera0_LightCurrent_Red  "));
    for (const char* key : {"BlackPatchValueRight_600_Cam_A_M    ", "WhitePatchValueRight_600_Cam_B_M    ",
                            "WhitePatchValueLeft_600_Cam_A_M     "})
        EXPECT_EQ(Value(key), "Gray not supported and therefore not calibrated") << key;
    EXPECT_EQ(Value("BlackPatchValueRight_600_Cam_A_R    "), "-1.0\t (0.0< x <255.0) Failed");
}

TEST_F(ReportTest, PatchValuesLightCurrentsAndRanges)
{
    Page(0xC1, 151) = 1;
    Reread();
    m_task->m_pResults->m_WhitePatchRight[0][1][2] = 200.04;
    Bytes light(64, 0);
    // Eight bytes per camera, two per colour, high byte first. Camera 1 green is at 8 + 2, and
    // 0x0102 reads as 258.
    light[8 * 1 + 2] = 0x01;
    light[8 * 1 + 3] = 0x02;
    m_scanner.buffers[kLightBuffer] = light;
    Bytes pan(48, 0);
    // Here a camera takes six bytes. Camera 1 blue is at 6 + 4, and 0x002A reads as 42.
    pan[6 + 4] = 0x00;
    pan[6 + 5] = 0x2A;
    m_scanner.buffers[kPanchromaticBuffer] = pan;
    // A start and a stop per camera, two bytes each: 10 and 5000 for camera 0, then 4992 and 10000
    // for camera 1.
    m_scanner.buffers[kRangeBuffer] = Bytes{0, 10, 0x13, 0x88, 0x13, 0x80, 0x27, 0x10};
    m_task->SaveResultSpecial();
    EXPECT_EQ(Value("WhitePatchValueRight_600_Cam_B_B    "), "200.0\t (50.0< x <255.0) OK");
    EXPECT_EQ(Value("Resolution600_Camera1_LightCurrent_Green"), "  258");
    EXPECT_EQ(Value("Resolution600_Camera1_PanchromaticLightCurrent_Blue "), "   42");
    EXPECT_EQ(Value("Resolution600_Camera0_Start"), "    10");
    EXPECT_EQ(Value("Resolution600_Camera1_Stop_"), " 10000");
}

TEST_F(ReportTest, TheLevelCheckGroup)
{
    m_task->SaveResultSpecial();
    EXPECT_EQ(Value("CheckLightProfileLevelAfterAnalogCalibrationIsComplete"), "disabled");
    EXPECT_EQ(Value("LightProfileLevelAfterAnalogCalibration"), "NOT TESTED");
    EXPECT_FALSE(Has("CheckLightProfileLevelNumberOfParts"));
    EXPECT_FALSE(Has("LightProfileLevelAfterAnalogCalibration_Camera_OK"));

    // The first report wrote "NOT TESTED" under a key that must be missing from the second, hence
    // the change of file.
    m_store.Load(m_root.sub("enabled.ini"));
    m_task->m_Settings.CheckLightProfileLevelAfterAnalogCalibrationIsComplete = true;
    // A bit mask and not a count: 2 is bit 1, so camera B failed and A is OK.
    m_task->m_pResults->m_iLevelCheckFailedCameras = 2;
    m_task->SaveResultSpecial();
    EXPECT_EQ(Value("CheckLightProfileLevelAfterAnalogCalibrationIsComplete"), "enabled");
    EXPECT_EQ(Value("CheckLightProfileLevelNumberOfParts"), "50");
    EXPECT_EQ(Value("LightProfileLevelAfterAnalogCalibration_Camera_FAILED"), "B");
    EXPECT_EQ(Value("LightProfileLevelAfterAnalogCalibration_Camera_OK"), "A");
    EXPECT_FALSE(Has("LightProfileLevelAfterAnalogCalibration"));
}

TEST_F(ReportTest, LoadPathOnlyWhenSetAndTheFirstLineOnFamily11)
{
    m_task->SaveResultSpecial();
    EXPECT_FALSE(Has("LoadPath"));
    EXPECT_FALSE(Has("FirstScanLine"));

    SetFamily(11);
    Reread();
    m_task->m_Settings.LoadPath = "/scans/earlier";
    auto* line = new CA2CalibrateFirstLine();
    line->m_dCalculatedOffset = 0.25;
    line->m_dOffsetLimit = 0.5;
    // The slant is the difference of the two edges: 3.5 - 1.0 = 2.5 pixels.
    line->m_dEdgeMin = 1.0;
    line->m_dEdgeMax = 3.5;
    m_task->m_pCalibration->m_pFirstLineCalibration = line;
    m_task->SaveResultSpecial();
    EXPECT_EQ(Value("LoadPath"), "/scans/earlier");
    EXPECT_EQ(Value("FirstScanLine"), "0.2500\t(-0.50<x<0.50) OK");
    EXPECT_EQ(Value("FirstScanLine_Slant"), "2.5000Pix\t(0.00<x<10000.00) OK");
}

TEST_F(ReportTest, AModeThatCannotBeSelectedEndsTheReportThere)
{
    SetModes({300, 600});
    Reread();
    auto task = MakeTask();
    ASSERT_EQ(task->setup(), 0);
    // The failing mode selection cuts the report off. Keys written before it, such as
    // AnalogGainLimit, are present; those of the modes and whatever follows are not.
    m_scanner.failBuffer[kDpiBuffer] = 0x31;
    task->SaveResultSpecial();
    EXPECT_EQ(Value("UseModeCount"), "2");
    EXPECT_TRUE(Has("AnalogGainLimit"));
    EXPECT_FALSE(Has("Resolution300_Camera0_Start"));
    EXPECT_FALSE(Has("LightProfileMethod"));
}

TEST_F(ReportTest, AFailedReadLeavesOutItsWriterAndTheReportGoesOn)
{
    Page(0xC1, 151) = 1;
    Reread();
    // All four reads fail at once, to show that each one drops its own keys and the values that
    // need no read are still reported.
    for (int buffer : {kGainOffsetBuffer, kLightBuffer, kPanchromaticBuffer, kRangeBuffer})
        m_scanner.failBuffer[buffer] = 0x42;
    m_task->SaveResultSpecial();
    EXPECT_TRUE(Logged("Error: CIS_GetGainOffset failed in SaveGainOffsetResult"));
    EXPECT_TRUE(Logged("Error: GetLigthCurrent failed in SaveLightCurrentResult"));
    EXPECT_TRUE(Logged("Error: GetPanchromaticLightCurrents failed in SavePanchromaticLightCurrentResult"));
    EXPECT_FALSE(Has("Resolution600_Camera0_Red___Gain  "));
    EXPECT_FALSE(Has("Resolution600_Camera0_LightCurrent_Red  "));
    EXPECT_FALSE(Has("Resolution600_Camera0_Start"));
    EXPECT_TRUE(Has("Resolution600_Camera0_Red___MaxLevelAfterAnalogCalibration"));
    EXPECT_TRUE(Has("BlackPatchValueRight_600_Cam_A_R    "));
    EXPECT_TRUE(Has("LightProfileBadWarningCount"));
}

TEST_F(ReportTest, ASecondSetupRepeatsTheUseModesWithTheSameValues)
{
    ASSERT_EQ(m_task->setup(), 0);
    // The second setup made a new results object, so the resolution from the fixture is gone.
    m_task->m_pResults->m_Resolution[0] = 600;
    // Camera 1, blue. Both use modes are 600 dpi and write to the same key, so the repeated mode
    // must not replace the 211 with something else.
    m_task->m_pResults->m_Levels[0].m_MaxLevel[1][2][0] = 211;
    m_task->SaveResultSpecial();
    EXPECT_EQ(Value("UseModeCount"), "2");
    EXPECT_EQ(Value("UseMode1    "), " 600");
    EXPECT_EQ(Value("Resolution600_Camera1_Blue__MaxLevelAfterAnalogCalibration"), "211");
}

}  // namespace
}  // namespace primetunetest

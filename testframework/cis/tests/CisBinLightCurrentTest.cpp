// The CIS bin light current calibration on the scripted stand-in library:
// the binary search, the last correction, the best values, the final check,
// the transfers and the window failure.
#include <gtest/gtest.h>

#include "LightRig.h"
#include "cis/CisBinLightCurrentCalibration.h"
#include "errors/ErrorTables.h"

namespace cislighttest {
namespace {

// The cast matters because the calibration keeps its results as plain int: number 980 becomes
// 0x843703D4, which is negative once it is stored there.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// The tests feed prepared pixels straight into the calibration's own scan object and read its
// public members afterwards, so a pass needs no real scan.
class CisBinLightTest : public LightRig {
protected:
    // A started calibration: currents 128, step 64.
    void Start(CCisBinLightCurrentCalibration& cal)
    {
        // An ASSERT in a helper leaves only the helper; the calling test still goes on after a
        // failed Initialize.
        ASSERT_EQ(cal.Initialize(), 0);
        // Drops what Initialize sent, so that later checks of the scanner's writes see only what
        // the passes themselves cause.
        m_scanner.commands.clear();
    }
    void Pass(CCisBinLightCurrentCalibration& cal, const std::function<int(int, int, int)>& value)
    {
        // One call is one pass. The lines must be filled first, since MeasureAverages evaluates
        // whatever the buffers hold and then moves the currents, the step and the loop count.
        FillScan(cal.m_ContScan, value);
        cal.MeasureAverages(&cal.m_ContScan);
    }
};

TEST_F(CisBinLightTest, BrightChannelsComeDownAndDarkOnesGoUpByHalvingSteps)
{
    CCisBinLightCurrentCalibration cal(&m_s);
    Start(cal);
    std::vector<int> bright;
    std::vector<int> dark;
    // Seven passes use up the step: 64, 32, 16, 8, 4, 2, 1. Together they add up to 127, so from
    // 128 a current can reach 1 or 255 but never leaves the byte range.
    for (int pass = 0; pass < 7; ++pass) {
        // camera 0 above 250 everywhere, camera 1 without light
        Pass(cal, [](int c, int, int) { return c == 0 ? 255 : 2; });
        ASSERT_EQ(cal.m_iResult, 0);
        bright.push_back(cal.m_iLightCurrent[0][1]);
        dark.push_back(cal.m_iLightCurrent[1][2]);
    }
    EXPECT_EQ(bright, (std::vector<int>{64, 32, 16, 8, 4, 2, 1}));
    EXPECT_EQ(dark, (std::vector<int>{192, 224, 240, 248, 252, 254, 255}));
    EXPECT_EQ(cal.m_iStep, 0);
    EXPECT_FALSE(cal.m_bFinished);
    EXPECT_TRUE(Logged("m_iLoopCount = 7"));
}

TEST_F(CisBinLightTest, PassesEightNineAndTenCorrectChooseAndFinish)
{
    CCisBinLightCurrentCalibration cal(&m_s);
    Start(cal);
    // Average 200 below the target: every pass raises; the seventh pass saw
    // 230 for camera 0 red (at or above the target, maximum below 250).
    for (int pass = 1; pass <= 10; ++pass) {
        // Six raises bring camera 0 red from 128 to 254. Pass 7 measures 230 there, records 254 as
        // the best current and lowers the current to 253.
        const int level = pass == 7 ? 230 : 200;
        const int before = cal.m_iLightCurrent[0][0];
        Pass(cal, [&](int c, int k, int) { return c == 0 && k == 0 ? level : 220; });
        ASSERT_EQ(cal.m_iResult, 0) << pass;
        if (pass == 7) {
            // The best value is the current that was in force while the lines were measured, not
            // the one the same pass sets afterwards.
            EXPECT_EQ(cal.m_iBestCurrent[0][0], before);
        }
        if (pass == 8) {
            EXPECT_TRUE(Logged("LastCorrection()"));
            // the search's raise by 0, then +1 below the target
            EXPECT_EQ(cal.m_iLightCurrent[0][0], before + 1);
            // An average equal to the target still counts as a raise during the search, giving 255
            // after seven passes; the last correction then takes 1 off.
            EXPECT_EQ(cal.m_iLightCurrent[1][0], 254);  // 220 is at the target: -1
        }
        if (pass == 9) {
            EXPECT_TRUE(Logged("DetermineBestValues()"));
            EXPECT_EQ(cal.m_iLightCurrent[0][0], cal.m_iBestCurrent[0][0]);
        }
        // Checked in every pass, so finishing too early fails as well as not finishing at all.
        EXPECT_EQ(cal.m_bFinished, pass == 10) << pass;
    }
    // The comparison is exact: ten passes together give just these three entries, in this order.
    const std::vector<std::pair<int, int>> full{{28, 0}, {24, 1}, {25, 1}};
    EXPECT_EQ(LightWrites(), full);
    // camera 0 red ends at 200: more than 5 % below 220
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(0));
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(1));
}

// One case of the final check. Only camera 0 varies: the second number goes into its pixel 0 and
// the first into all its other pixels, while camera 1 stays at 220.
struct CheckCase {
    const char* name;
    int average;
    int minimum;  // lowest pixel of the line
    bool failed;
};

class FinalCheck : public CisBinLightTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(FinalCheck, ComparesWithinFivePercentOfTheTarget)
{
    const CheckCase& t = GetParam();
    CCisBinLightCurrentCalibration cal(&m_s);
    Start(cal);
    // Puts the calibration directly before its tenth pass, with the search's step used up, so a
    // single measurement reaches the final check.
    cal.m_iStep = 0;
    cal.m_iLoopCount = 9;  // the next pass finishes
    Pass(cal, [&](int c, int, int p) { return c == 0 && p == 0 ? t.minimum : c == 0 ? t.average : 220; });
    ASSERT_TRUE(cal.m_bFinished);
    // A camera out of tolerance is only flagged; the calibration's result stays 0.
    EXPECT_EQ(cal.m_iResult, 0);
    EXPECT_EQ(CCamera::GetGlobalCameraFailed(0), t.failed);
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(1));
}

// Five percent of 220 is 11, so averages from 209 to 231 pass: 210 and 230 are accepted, 208 and
// 232 are not. The last two cases leave the other pixels at 220 and change a single one.
INSTANTIATE_TEST_SUITE_P(Cases, FinalCheck,
                         ::testing::Values(CheckCase{"atTarget", 220, 220, false},
                                           CheckCase{"justAbove", 230, 230, false},
                                           CheckCase{"tooHigh", 232, 232, true},
                                           CheckCase{"justBelow", 210, 210, false},
                                           CheckCase{"tooLow", 208, 208, true},
                                           CheckCase{"darkPixel", 220, 4, true},
                                           CheckCase{"clippedPixel", 220, 251, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CisBinLightTest, GreyRunMeasuresAndMovesChannel3Only)
{
    CCisBinLightCurrentCalibration cal(&m_s);
    // Has to be set before Start, so that Initialize already runs in grey mode.
    cal.m_bColor = false;
    Start(cal);
    // the grey line lies in the green buffer; red and blue are bright
    Pass(cal, [](int, int k, int) { return k == 1 ? 100 : 255; });
    EXPECT_EQ(cal.m_iLightCurrent[0][3], 63);  // from -1, raised by 64
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(cal.m_iLightCurrent[0][k], 128);
    EXPECT_DOUBLE_EQ(cal.m_dAverage[0][3], 100.0);
    EXPECT_DOUBLE_EQ(cal.m_dAverage[0][0], -1.0);
    // The table is logged before the currents move: it shows -1 although channel 3 holds 63 after
    // the pass.
    EXPECT_TRUE(Logged("M     -1  -1 -  100 100"));
}

TEST_F(CisBinLightTest, PanchromaticCurrentsAreWeightedAndRounded)
{
    CCisBinLightCurrentCalibration cal(&m_s);
    Start(cal);
    // The weights are 0.3, 0.6 and 0.1: 200 gives 60, 150 gives 90 and 45 gives 4.5. Camera 1
    // keeps 128, whose red share of 38.4 is rounded down to 38.
    cal.m_iLightCurrent[0][0] = 200;
    cal.m_iLightCurrent[0][1] = 150;
    cal.m_iLightCurrent[0][2] = 45;
    EXPECT_EQ(cal.Send_PanChromatic_ValuesToScanner(&cal.m_ContScan), 0);
    const Bytes block = WritesTo(25).at(0).data;
    EXPECT_EQ(WritesTo(25).at(0).offset, 1);
    EXPECT_EQ(block[1], 60);
    EXPECT_EQ(block[3], 90);
    EXPECT_EQ(block[5], 5);  // 4.5 rounds away from zero
    EXPECT_EQ(block[7], 38); // 128 x 0.3
}

TEST_F(CisBinLightTest, LogLinesOfAPass)
{
    CCisBinLightCurrentCalibration cal(&m_s);
    Start(cal);
    Pass(cal, [](int c, int, int) { return c == 0 ? 200 : 230; });
    const std::vector<std::string> lines{"LightCurrentCalibration Loop = 0", "       A   B -    A   B",
                                         "R    128 128 -  200 230", "G    128 128 -  200 230",
                                         "B    128 128 -  200 230"};
    EXPECT_EQ(LinesFrom(lines[0], 5), lines);
    EXPECT_TRUE(Logged("m_iLoopCount = 1"));
    EXPECT_EQ(cal.m_iLightCurrent[0][0], 192);
    EXPECT_EQ(cal.m_iLightCurrent[1][0], 64);
}

TEST_F(CisBinLightTest, WindowFailureEndsTheStepWithNoData)
{
    m_scanner.setWindowResult = -1001;
    CCisBinLightCurrentCalibration cal(&m_s);
    // Step and Run are both tried on the same object and must report the same code; a window error
    // must not mark a camera as failed either.
    EXPECT_EQ(cal.Step(), Code(980));
    EXPECT_TRUE(Logged("DoScan_E0: failed = 0x843703D4"));
    EXPECT_EQ(cal.Run(), Code(980));
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(0));
}

TEST_F(CisBinLightTest, CancelEndsTheRun)
{
    CCisBinLightCurrentCalibration cal(&m_s);
    Start(cal);
    CCancel::RequestCancel();
    // The request is made through a static call, so the calibration learns of it only when it
    // polls; polling then sets both the result and the cancelled flag.
    cal.PollCancel();
    EXPECT_EQ(cal.m_iResult, Code(120));
    EXPECT_TRUE(cal.m_bCancelled);
    EXPECT_TRUE(Logged("CANCEL:: CCancel::IsCancelRequested() detected in CCisBinLightCurrentCalibration."));
}

}  // namespace
}  // namespace cislighttest

// The light current calibration on the scripted stand-in library: the black
// analysis, the control rules of the white loop, the transfers and their
// orders, the log tables, the loop bound and the mends.
#include <gtest/gtest.h>

#include <cstring>

#include "LightRig.h"
#include "calport/CGainOffset.h"
#include "cis/LightCurrentCalibration.h"
#include "errors/ErrorTables.h"

namespace cislighttest {
namespace {

// Casts to int because the calibration methods return their result as a plain integer, so a test
// can compare a return value with Code(number) directly.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Base of the calibration tests that bypass the scan: they put pixel data or averages straight
// into the calibration object, call one step of it and look at the members, the log and the
// recorded writes.
class LightCurrentTest : public LightRig {
protected:
    // Averages for a white analysis: every pixel of camera c, colour k at
    // value(c, k, p), the previous pass at previous(c, k, p).
    void SetAverages(CLightCurrentCalibration& cal, const std::function<double(int, int, int)>& value,
                     const std::function<double(int, int, int)>& previous)
    {
        // The layout must agree in all its parts: 300 bytes per camera are 100 pixels of three
        // colours, so two cameras make a line of 600 bytes and 200 pixels. A caller that changes
        // one of these numbers has to change the others and the vector sizes too.
        cal.m_ContScan.m_Pic.m_PicData = PIC_RGB;
        cal.m_ContScan.m_Pic.m_BiC[0] = 300;
        cal.m_ContScan.m_Pic.m_BiC[1] = 300;
        // Zero widths keep cameras 2 to 7 from adding pixels to the line.
        for (int i = 2; i < 8; ++i)
            cal.m_ContScan.m_Pic.m_BiC[i] = 0;
        cal.m_iPixelCount = 200;
        cal.m_iLineBytes = 600;
        for (int k = 0; k < 3; ++k) {
            cal.m_Average[k].assign(200, 0.0);
            cal.m_Previous[k].assign(200, 0.0);
            for (int c = 0; c < 2; ++c)
                for (int p = 0; p < 100; ++p) {
                    // The averages lie per colour over the whole line, camera after camera: pixel
                    // 5 of camera 1 is at index 105.
                    cal.m_Average[k][static_cast<size_t>(100 * c + p)] = value(c, k, p);
                    cal.m_Previous[k][static_cast<size_t>(100 * c + p)] = previous(c, k, p);
                }
        }
    }
};

// Both helpers index the table by camera first. Red has two offsets, at 1 and 5 of the camera's
// values, and the black analysis is expected to move them together.
int16_t RedOdd(CLightCurrentCalibration& cal, int camera) { return cal.m_pGainOffset->Data()[camera].values[1]; }
int16_t RedEven(CLightCurrentCalibration& cal, int camera) { return cal.m_pGainOffset->Data()[camera].values[5]; }

// ---------------------------------------------------------------- black level

struct BlackCase {
    // Becomes part of the test's name through the lambda at the instantiation. GoogleTest takes
    // only letters, digits and underscores there and wants each name once, hence no spaces as in a
    // traced case name.
    const char* name;
    int level[2];        // every pixel of every colour of the camera
    int startOffset;     // red odd and even offsets before
    int expected[2];     // offsets after
    // True also when a camera is still dark but its offsets have come to 255, as no further raise
    // is possible and the loop has to be able to end.
    bool blackOk;
};

class BlackAnalysis : public LightCurrentTest, public ::testing::WithParamInterface<BlackCase> {};

TEST_P(BlackAnalysis, RaisesTheRedOffsetsOfCamerasThatAreNotClear)
{
    const BlackCase& t = GetParam();
    CLightCurrentCalibration cal(&m_s, 0.9);
    // Both red offsets get the same start, so one expected number per camera serves for the odd
    // and the even one.
    for (int c = 0; c < 2; ++c) {
        cal.m_pGainOffset->Data()[c].values[1] = static_cast<int16_t>(t.startOffset);
        cal.m_pGainOffset->Data()[c].values[5] = static_cast<int16_t>(t.startOffset);
    }
    // A constant level makes minimum and average equal. Level 20 is left alone and 19 raises the
    // offset by 6, while level 0 counts as no signal and raises it by 15: 120 becomes 126 or 135.
    // From 250 the same steps would give 256 and 265, and both are held at 255.
    FillScan(cal.m_ContScan, [&](int c, int, int) { return t.level[c]; });
    EXPECT_EQ(cal.AnalyzeBlackLevels(&cal.m_ContScan), 0);
    EXPECT_EQ(cal.m_bBlackOk, t.blackOk);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(RedOdd(cal, c), t.expected[c]) << "camera " << c;
        EXPECT_EQ(RedEven(cal, c), t.expected[c]) << "camera " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackAnalysis,
                         ::testing::Values(BlackCase{"clear", {20, 25}, 120, {120, 120}, true},
                                           BlackCase{"noSignalAndLow", {0, 19}, 120, {135, 126}, false},
                                           BlackCase{"minimumBelow18", {17, 30}, 120, {126, 120}, false},
                                           BlackCase{"heldAt255", {0, 10}, 250, {255, 255}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LightCurrentTest, BlackAnalysisLogsItsLinesExactly)
{
    CLightCurrentCalibration cal(&m_s, 0.9);
    cal.m_pGainOffset->Data()[0].values[1] = 120;
    // Colour 2 of camera 0 runs through 12, 13 and 14 with a mean just under 13, and the log shows
    // 12: the average is cut to a whole number, not rounded. Camera 1 at 40 is clear and supplies
    // the "offset ok" line.
    FillScan(cal.m_ContScan, [](int c, int k, int p) { return c == 0 ? 10 + k + (p % 3) : 40; });
    cal.AnalyzeBlackLevels(&cal.m_ContScan);
    EXPECT_TRUE(Logged("CLightCurrentCalibration::AnalyzeBlackLevels Camera 0, Color 2: min 12, max 14, avg 12"));
    EXPECT_TRUE(Logged("CLightCurrentCalibration::AnalyzeBlackLevels Camera 1, Color 0: min 40, max 40, avg 40"));
    EXPECT_TRUE(Logged("CLightCurrentCalibration::AnalyzeBlackLevels offset incremented 6 to 126"));
    EXPECT_TRUE(Logged("CLightCurrentCalibration::AnalyzeBlackLevels offset ok"));
}

TEST_F(LightCurrentTest, BlackInitialisationSetsTheTableAndWritesZeroCurrentsInFull)
{
    CLightCurrentCalibration cal(&m_s, 0.9);
    EXPECT_EQ(cal.InitializeBlackLevels(), 0);
    for (int c = 0; c < 2; ++c) {
        const int16_t* v = cal.m_pGainOffset->Data()[c].values;
        // The values of a camera are checked in groups of eight. The groups at 0 and 24 get 12 and
        // 120 in both of their halves, and the groups at 8 and 16 must be zero in the same places.
        for (int group : {0, 24})
            for (int i : {0, 4})
                EXPECT_EQ(v[group + i], 12) << group + i;
        for (int group : {0, 24})
            for (int i : {1, 5})
                EXPECT_EQ(v[group + i], 120) << group + i;
        for (int group : {8, 16})
            for (int i : {0, 1, 4, 5})
                EXPECT_EQ(v[group + i], 0) << group + i;
    }
    // Each pair is a buffer and the offset written to. Comparing whole vectors also fixes the
    // order: 28 first, then 24, then 25. Offset 0 of buffer 28 shows up only in this full form, as
    // the writes made while the loop runs go to offset 1.
    const std::vector<std::pair<int, int>> full{{28, 0}, {24, 1}, {25, 1}};
    EXPECT_EQ(LightWrites(), full);
    const auto record = WritesTo(24).at(0).data;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(record[static_cast<size_t>(8 * c + k)], 0);
        // A camera's record has eight bytes, six for the three currents and two more. Those last
        // two must survive the write, so zeroing the whole record instead of just the currents
        // would fail here.
        EXPECT_EQ(record[static_cast<size_t>(8 * c + 6)], 0xAB);
        EXPECT_EQ(record[static_cast<size_t>(8 * c + 7)], 0xCD);
    }
    // The full write happens during the initialisation, yet afterwards the object must be back in
    // the unfinished state, or the loop that follows would send the full set of buffers at each
    // step.
    EXPECT_FALSE(cal.m_bFinished);
    EXPECT_TRUE(cal.m_bPositionPaper);
    EXPECT_EQ(WritesTo(56).size(), 1u);  // the gain/offset table
}

// ---------------------------------------------------------------- maximizing

struct MaxCase {
    const char* name;
    int current;
    // The step that led to the present current. When a channel stops rising it is taken back from
    // the current, and after a raise the member holds the step really made.
    int lastStep;
    double value;      // every average of camera 0, red
    double previous;   // and of the previous pass
    int dustPixels;    // pixels of camera 0, red, that rose by 1 only
    int expectedCurrent;
    int expectedLastStep;
    bool done;
    // Looked for in the log as well, because two rules can leave similar numbers and only the line
    // tells which one was applied.
    const char* logLine;
};

class Maximize : public LightCurrentTest, public ::testing::WithParamInterface<MaxCase> {};

TEST_P(Maximize, AppliesTheRuleOfTheChannel)
{
    const MaxCase& t = GetParam();
    CLightCurrentCalibration cal(&m_s, 0.9);
    // The other channels start at 100 and, by the averages below, rise from 100 to 120, far from
    // both saturation and the ceiling. They stay unfinished, which keeps the overall flag down
    // while one channel is examined.
    for (auto& row : cal.m_iLightCurrent)
        for (int32_t& v : row)
            v = 100;
    cal.m_iLightCurrent[0][0] = t.current;
    cal.m_iLastStep[0][0] = t.lastStep;
    SetAverages(
        cal,
        [&](int c, int k, int p) { return c == 0 && k == 0 ? (p < t.dustPixels ? t.previous + 1 : t.value) : 120.0; },
        [&](int c, int k, int) { return c == 0 && k == 0 ? t.previous : 100.0; });
    cal.MaximizeChannels();
    EXPECT_EQ(cal.m_iLightCurrent[0][0], t.expectedCurrent);
    EXPECT_EQ(cal.m_iLastStep[0][0], t.expectedLastStep);
    EXPECT_EQ(cal.m_bChannelDone[0][0], t.done);
    EXPECT_FALSE(cal.m_bMaximized);  // the other channels still rise
    EXPECT_TRUE(Logged(t.logLine)) << t.logLine;
}

// A raise is 10 at most and ends at 255: from 245 the whole step fits, from 250 only 5 do, and 5
// is what the last step must then say. Reaching 255 logs a line but does not finish the channel.
// Where the factor gives a fraction it is cut, as in ((200 - 10 - 10) x 0.9 - 10) x 0.9 = 136.8,
// expected as 136.
INSTANTIATE_TEST_SUITE_P(
    Cases, Maximize,
    ::testing::Values(
        MaxCase{"raised245", 245, 10, 200, 180, 0, 255, 10, false,
                "Camera 0, channel 0, has reached highest current value without saturating"},
        MaxCase{"raised250", 250, 10, 200, 180, 0, 255, 5, false,
                "Camera 0, channel 0, has reached highest current value without saturating"},
        // (200 - 10 - 10) x 0.9
        MaxCase{"saturated", 200, 10, 180, 179, 0, 162, 10, true,
                "Camera 0, channel 0, has saturated or not shown increase in output"},
        // (200 - 10) x 0.9
        MaxCase{"ceiling", 200, 10, 252, 230, 0, 171, 10, true, "Camera 0, channel 0, has hit the ceiling"},
        // saturated at the ceiling: both rules, ((200 - 10 - 10) x 0.9 - 10) x 0.9
        MaxCase{"saturatedAtCeiling", 200, 10, 251, 250, 0, 136, 10, true, "Camera 0, channel 0, has hit the ceiling"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LightCurrentTest, FewNonIncreasingPixelsAreTakenForDustAndLogged)
{
    CLightCurrentCalibration cal(&m_s, 0.9);
    for (auto& row : cal.m_iLightCurrent)
        for (int32_t& v : row)
            v = 100;
    // Camera range 0-100: threshold (int)(101 x 0.01) = 1; one pixel has not
    // risen, but 2 % would be saturation: widen the range to 0-250 pixels.
    SetRanges({{0, 200}, {0, 0}});
    cal.m_ContScan.m_Pic.m_PicData = PIC_RGB;
    // All 600 bytes go to camera 0, which gives it the full line of 200 pixels. One percent of
    // that is 2, and a single pixel that has not risen is below 2, so it passes as dust.
    cal.m_ContScan.m_Pic.m_BiC[0] = 600;
    cal.m_ContScan.m_Pic.m_BiC[1] = 0;
    cal.m_iPixelCount = 200;
    for (int k = 0; k < 3; ++k) {
        cal.m_Average[k].assign(200, 150.0);
        cal.m_Previous[k].assign(200, 130.0);
    }
    // The other pixels went from 130 to 150. This one has a difference of 1.00, the value expected
    // in the log beside its position 7.
    cal.m_Average[0][7] = 131.0;  // rose by 1 only
    cal.MaximizeChannels();
    // The normal raise of 10, just as if the pixel had risen with its neighbours.
    EXPECT_EQ(cal.m_iLightCurrent[0][0], 110);
    EXPECT_FALSE(cal.m_bChannelDone[0][0]);
    EXPECT_TRUE(Logged("Camera 0, channel 0, ignoring 1 possible dust pixels"));
    EXPECT_TRUE(Logged("  pos 7, diff 1.00"));
}

// Pixels that sit at the lamp-off level with the lights on (a dead sub-CIS)
// never rise; they must not count as saturation, or the camera's current is
// held at its second step while the others go on.
struct UnlitCase {
    const char* name;
    int unlitPixels;     // of camera 0, red (100 pixels), at the lamp-off level 20
    // A pixel is unlit when its average does not get above this level: 20 is below 25, so it is
    // left out. At -1 no average can be that low, which turns the exclusion off.
    double lampOffMax;   // brightest pixel of the lamp-off line
    double litValue;     // the other pixels now, after 130 in the previous pass
    int expectedCurrent; // from 100, last step 10, factor 0.9
    bool done;
    const char* logLine;
};

class UnlitPixels : public LightCurrentTest, public ::testing::WithParamInterface<UnlitCase> {};

TEST_P(UnlitPixels, AreLeftOutOfTheSaturationRule)
{
    const UnlitCase& t = GetParam();
    CLightCurrentCalibration cal(&m_s, 0.9);
    for (auto& row : cal.m_iLightCurrent)
        for (int32_t& v : row)
            v = 100;
    // Needed for the expected 72: the saturation rule takes off the last step and a further 10
    // before it applies the factor, so (100 - 10 - 10) x 0.9.
    for (auto& row : cal.m_iLastStep)
        for (int32_t& v : row)
            v = 10;
    for (auto& row : cal.m_dLampOffMax)
        for (double& v : row)
            v = t.lampOffMax;
    // Unlit pixels read 20 in both passes, so their difference is 0. Without the exclusion 8 of
    // 100 pixels would fail to rise, far more than the one percent allowed for dust, and the
    // channel would be finished too early.
    SetAverages(
        cal,
        [&](int c, int k, int p) { return c == 0 && k == 0 ? (p < t.unlitPixels ? 20.0 : t.litValue) : 150.0; },
        [&](int c, int k, int p) { return c == 0 && k == 0 && p < t.unlitPixels ? 20.0 : 130.0; });
    cal.MaximizeChannels();
    EXPECT_EQ(cal.m_iLightCurrent[0][0], t.expectedCurrent);
    EXPECT_EQ(cal.m_bChannelDone[0][0], t.done);
    EXPECT_TRUE(Logged(t.logLine)) << t.logLine;
    // Pixels that were left out must not turn up again in the dust count, and in the cases where
    // they are not left out they are too many to be dust.
    EXPECT_FALSE(Logged("possible dust pixels"));
    // The other camera has no unlit pixel and rises.
    EXPECT_EQ(cal.m_iLightCurrent[1][0], 110);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnlitPixels,
    ::testing::Values(
        // A dead twelfth: the lit pixels rose by 20, the channel goes on.
        UnlitCase{"deadTwelfth", 8, 25.0, 150.0, 110, false, "Camera 0, channel 0, 8 pixels without light left out"},
        // The lit pixels stopped rising too: saturation as before.
        UnlitCase{"deadTwelfthAndSaturated", 8, 25.0, 131.0, 72, true,
                  "Camera 0, channel 0, has saturated or not shown increase in output"},
        // Without a lamp-off line (-1) nothing is unlit: the Part's rule, the
        // dead pixels are taken for saturation, (100 - 10 - 10) x 0.9.
        UnlitCase{"noLampOffLine", 8, -1.0, 150.0, 72, true,
                  "Camera 0, channel 0, has saturated or not shown increase in output"},
        // A channel without a single lit pixel keeps the rule as well.
        UnlitCase{"wholeChannelUnlit", 100, 25.0, 150.0, 72, true,
                  "Camera 0, channel 0, has saturated or not shown increase in output"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- equalizing

struct EqualCase {
    const char* name;
    double average[3];
    int expectedReference;
    // The steps expected here fit five times the ratio to the darkest channel, cut to a whole
    // number. For averages 150, 120 and 100 red goes down by 7 (5 x 1.5 = 7.5) and green by 6 (5 x
    // 1.2), giving 93 and 94. Twice as bright means a step of 10.
    int coarse[3];   // currents after a coarse pass from 100
    // Stays at 100 in these cases because the reference is the darkest channel, and the fine pass
    // only raises channels that lie below it. The raise itself has its own test further down.
    int fine[3];     // currents after a fine pass from 100
};

class Equalize : public LightCurrentTest, public ::testing::WithParamInterface<EqualCase> {};

TEST_P(Equalize, ChoosesTheDarkestChannelAndMovesTheOthers)
{
    const EqualCase& t = GetParam();
    // Each pass gets a new object with the same start, so the fine result does not build on what
    // the coarse pass did.
    for (bool coarse : {true, false}) {
        CLightCurrentCalibration cal(&m_s, 0.9);
        for (auto& row : cal.m_iLightCurrent)
            for (int32_t& v : row)
                v = 100;
        SetAverages(
            cal, [&](int c, int k, int) { return c == 0 ? t.average[k] : 150.0; }, [](int, int, int) { return 0.0; });
        if (coarse) {
            cal.EqualizeCoarseChannels();
        } else {
            // The fine pass does not choose a reference. It works with the one already stored,
            // which in a run the coarse pass has left there, so the test has to supply it and then
            // checks that it is unchanged.
            cal.m_iReferenceChannel[0] = t.expectedReference;
            cal.EqualizeFineChannels();
        }
        EXPECT_EQ(cal.m_iReferenceChannel[0], t.expectedReference);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(cal.m_iLightCurrent[0][k], coarse ? t.coarse[k] : t.fine[k]) << (coarse ? "coarse " : "fine ")
                                                                                    << k;
        // All three colours of camera 1 average 150, so neither pass has a reason to touch it,
        // whatever happens to camera 0.
        EXPECT_EQ(cal.m_iLightCurrent[1][0], 100);  // camera 1 is equal
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Equalize,
    ::testing::Values(
        // within 0.5 of their mean: left by both passes
        EqualCase{"equal", {150.0, 150.4, 149.7}, 2, {100, 100, 100}, {100, 100, 100}},
        // red and green tie darkest: red
        EqualCase{"tieRedGreen", {100.0, 100.0, 200.0}, 0, {100, 100, 90}, {100, 100, 100}},
        // green and blue tie below red: green
        EqualCase{"tieGreenBlue", {200.0, 100.0, 100.0}, 1, {90, 100, 100}, {100, 100, 100}},
        // blue darkest; red 1.5 x (lowered by 7), green below the reference raised finely
        EqualCase{"blueDarkest", {150.0, 120.0, 100.0}, 2, {93, 94, 100}, {100, 100, 100}},
        EqualCase{"fineRaise", {100.0, 99.0, 98.0}, 2, {95, 95, 100}, {100, 100, 100}},
        EqualCase{"fineBelow", {100.0, 98.0, 100.0}, 1, {95, 100, 95}, {100, 100, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LightCurrentTest, FinePassRaisesChannelsBelowTheReference)
{
    CLightCurrentCalibration cal(&m_s, 0.9);
    for (auto& row : cal.m_iLightCurrent)
        for (int32_t& v : row)
            v = 100;
    SetAverages(
        cal, [](int c, int k, int) { return c == 0 ? (k == 0 ? 100.0 : 98.0) : 150.0; },
        [](int, int, int) { return 0.0; });
    // Red is the reference although it is the brightest, which is the only way to have channels
    // below it. Green and blue at 98 are raised by one each, to 101.
    cal.m_iReferenceChannel[0] = 0;
    cal.EqualizeFineChannels();
    // The mean is about 98.7 and red is 1.3 away from it, more than the 0.5 allowed. The flag must
    // stay down so that another pass follows the raise.
    EXPECT_FALSE(cal.m_bFineEqual);
    EXPECT_EQ(cal.m_iLightCurrent[0][0], 100);
    EXPECT_EQ(cal.m_iLightCurrent[0][1], 101);
    EXPECT_EQ(cal.m_iLightCurrent[0][2], 101);
}

TEST_F(LightCurrentTest, ZeroReferenceAverageLeavesTheCameraMarkedFailedAndCountsAsEqual)
{
    CLightCurrentCalibration cal(&m_s, 0.9);
    for (auto& row : cal.m_iLightCurrent)
        for (int32_t& v : row)
            v = 100;
    // Green of camera 0 has an average of 0. It is the darkest and becomes the reference, but no
    // ratio to it can be formed, so red and blue at 80 give no usable step.
    SetAverages(
        cal, [](int c, int k, int) { return c == 0 ? (k == 1 ? 0.0 : 80.0) : 150.0; },
        [](int, int, int) { return 0.0; });
    cal.EqualizeCoarseChannels();
    // Counting the camera as equal lets the loop finish for the remaining cameras. The failure is
    // kept in the global camera flag instead, and only for camera 0.
    EXPECT_TRUE(cal.m_bCoarseEqual);
    EXPECT_EQ(cal.m_iReferenceChannel[0], 1);
    EXPECT_EQ(cal.m_iLightCurrent[0][0], 100);
    EXPECT_EQ(cal.m_iLightCurrent[0][2], 100);
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(0));
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(1));
    EXPECT_TRUE(Logged("Camera 0, reference channel 1, has no output"));
    // The fine pass meets the same zero reference, left by the coarse pass, and must not hold up
    // the loop either.
    cal.EqualizeFineChannels();
    EXPECT_TRUE(cal.m_bFineEqual);
}

TEST_F(LightCurrentTest, CurrentsStayWithinAByte)
{
    // A factor of 0.5 and a current of 3 bring the result to -8.5, which has to be held at 0. As a
    // single byte a negative current would otherwise wrap to a large one.
    CLightCurrentCalibration cal(&m_s, 0.5);
    for (auto& row : cal.m_iLightCurrent)
        for (int32_t& v : row)
            v = 3;
    // A saturated channel of current 3 would go to (3 - 10 - 10) x 0.5.
    cal.m_iLastStep[0][0] = 10;
    SetAverages(
        cal, [](int c, int k, int) { return c == 0 && k == 0 ? 100.0 : 120.0; },
        [](int c, int k, int) { return c == 0 && k == 0 ? 100.0 : 100.0; });
    cal.MaximizeChannels();
    EXPECT_EQ(cal.m_iLightCurrent[0][0], 0);
    // Fine raises stop at 255.
    for (auto& row : cal.m_iLightCurrent)
        for (int32_t& v : row)
            v = 255;
    // Green and blue of camera 0 lie below red, so the fine pass wants to raise them by one, from
    // 255 to 256.
    SetAverages(
        cal, [](int c, int k, int) { return c == 0 && k != 0 ? 90.0 : 100.0; }, [](int, int, int) { return 0.0; });
    cal.m_iReferenceChannel[0] = 0;
    cal.EqualizeFineChannels();
    EXPECT_EQ(cal.m_iLightCurrent[0][1], 255);
    // Eight cameras with three currents of two bytes each make 48 bytes.
    uint8_t block[48];
    cislight::BuildBlock(cal.m_iLightCurrent, 2, block);
    // Byte 3 is the low byte of green of camera 0, as each current is stored with its high byte
    // first.
    EXPECT_EQ(block[3], 255);
}

// ---------------------------------------------------------------- transfers

struct PanCase {
    // The stored current, the same for every colour and camera, so that differences in the result
    // come from the weights alone. Values above 255 are possible because the record has two bytes
    // per current.
    int value;
    int expected[3];
};

class Panchromatic : public LightCurrentTest, public ::testing::WithParamInterface<PanCase> {};

TEST_P(Panchromatic, FollowsTheWeightsAndTheScale)
{
    // Fills the stored record for eight cameras at eight bytes each, high byte first. The method
    // takes the currents from this record, as nothing is put into the object's own current table
    // here.
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) {
            m_stored[static_cast<size_t>(8 * c + 2 * k)] = static_cast<uint8_t>(GetParam().value >> 8);
            m_stored[static_cast<size_t>(8 * c + 2 * k + 1)] = static_cast<uint8_t>(GetParam().value);
        }
    CLightCurrentCalibration cal(&m_s, 0.9);
    EXPECT_EQ(cal.Send_PanChromatic_ValuesToScanner(&cal.m_ContScan), 0);
    const auto writes = WritesTo(25);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].offset, 1);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(cal.m_iPanChromatic[c][k], GetParam().expected[k]);
            // The written block is packed tighter than the stored record: six bytes per camera
            // instead of eight, without the two extra bytes. Blue of camera 1 is therefore at 6 +
            // 4 = 10 here but at 8 + 4 = 12 in the record.
            EXPECT_EQ(cislight::BE16At(writes[0].data.data() + 6 * c + 2 * k), GetParam().expected[k]);
        }
    // The record holds values for all eight cameras, but only the two that are present are
    // converted. The bytes from 12 on must be zero and not left over.
    for (int i = 12; i < 48; ++i)
        EXPECT_EQ(writes[0].data[static_cast<size_t>(i)], 0) << i;
}

// The numbers fit weights of 0.3, 0.6 and 0.1 and a further factor of 0.75, rounded to the
// nearest: 255 x 0.6 x 0.75 = 114.75 becomes 115 and 255 x 0.3 x 0.75 = 57.4 becomes 57. When a
// weighted value passes 200, the three are first scaled down together, which keeps their
// proportions: 600 gives 180, 360 and 60, then 100, 200 and 33.3, then 75, 150 and 25.
INSTANTIATE_TEST_SUITE_P(Cases, Panchromatic,
                         ::testing::Values(PanCase{200, {45, 90, 15}}, PanCase{255, {57, 115, 19}},
                                           // green 600 x 0.6 = 360 is scaled to 200: 0.5556
                                           PanCase{600, {75, 150, 25}}));

TEST_F(LightCurrentTest, LoopWritesGoToTheWorkingBlockOnly)
{
    CLightCurrentCalibration cal(&m_s, 0.9);
    // The flag selects the kind of transfer. While it is false only the working block at offset 1
    // of buffer 28 is written, and the buffers 24 and 25 are left alone.
    cal.m_bFinished = false;
    cal.m_iLightCurrent[0][0] = 300;
    cal.m_iLightCurrent[1][2] = 77;
    EXPECT_EQ(cal.SendLightLevelToScanner(&cal.m_ContScan), 0);
    const std::vector<std::pair<int, int>> loop{{28, 1}};
    EXPECT_EQ(LightWrites(), loop);
    const Bytes block = WritesTo(28).at(0).data;
    ASSERT_EQ(block.size(), 48u);
    // The value 300 is 0x012C and would show as 1 and 44 if it were sent as it stands. Held at 255
    // the high byte is 0. The table in the object is not what is checked, only the block.
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 255);  // kept within a byte
    // Six bytes per camera: 6 starts camera 1, and 5 is the low byte of its blue current.
    EXPECT_EQ(block[6 + 5], 77);
}

TEST_F(LightCurrentTest, RefusedStoredRecordLeavesTheCurrentsAndWritesNothingFurther)
{
    m_fail24 = 0x2400;
    CLightCurrentCalibration cal(&m_s, 0.9);
    cal.m_iLightCurrent[0][1] = 42;
    // The scanner's value comes back unchanged and is not turned into one of the numbered result
    // codes, so the caller sees what the read reported.
    EXPECT_EQ(cal.SendLightLevelToScanner(&cal.m_ContScan), 0x2400);
    EXPECT_TRUE(Logged("GetLightCurrents: failed = 0x2400"));
    // The currents are replaced only after a successful read, so 42 must still be there.
    EXPECT_EQ(cal.m_iLightCurrent[0][1], 42);
    // The record in 24 carries bytes besides the currents, so without having read it there is
    // nothing valid to write back. Buffer 25 comes after 24 in the order and is dropped with it.
    EXPECT_TRUE(WritesTo(24).empty());
    EXPECT_TRUE(WritesTo(25).empty());
}

TEST_F(LightCurrentTest, RunOnAScannerRefusingTheStoredRecordWritesNoLightBuffer)
{
    m_fail24 = 0x2400;
    CLightCurrentCalibration cal(&m_s, 0.9);
    EXPECT_EQ(cal.FindLevels(), 0x2400);
    EXPECT_TRUE(Logged("GetLightCurrents: failed = 0x2400"));
    // Stricter than the single transfer above: a whole run has to stop before the first light
    // write of any kind, buffer 28 included, and before the gain/offset table goes out.
    EXPECT_TRUE(LightWrites().empty());
    EXPECT_TRUE(WritesTo(56).empty());
}

// ---------------------------------------------------------------- log tables

TEST_F(LightCurrentTest, LogTablesLineForLine)
{
    CLightCurrentCalibration cal(&m_s, 0.9);
    // The tables are indexed by camera, then colour, but logged the other way round with a line
    // per colour. The header names eight cameras, while only the two that are present get a
    // column.
    int32_t ints[8][3] = {{1, 2, 3}, {40, 50, 600}};
    // Picked for the format of one decimal in six places: 1.25 lies exactly between two results
    // and is expected as 1.2, 0.04 disappears into 0.0, and -1.0 shows that the sign fits into the
    // width.
    double doubles[8][3] = {{1.25, 2.5, 3.0}, {140.0, 0.04, -1.0}};
    cal.LogIntTable("Light Current", ints);
    cal.LogDoubleTable("Avg intensity", doubles);
    const std::vector<std::string> intLines{"Light Current - Cam\tA\tB\tC\tD\tE\tF\tG\tH", "  R\t  1\t 40",
                                            "  G\t  2\t 50", "  B\t  3\t600"};
    EXPECT_EQ(LinesFrom(intLines[0], 4), intLines);
    const std::vector<std::string> doubleLines{"Avg intensity - Cam\tA\tB\tC\tD\tE\tF\tG\tH", "  R\t   1.2\t 140.0",
                                               "  G\t   2.5\t   0.0", "  B\t   3.0\t  -1.0"};
    EXPECT_EQ(LinesFrom(doubleLines[0], 4), doubleLines);

    for (int k = 0; k < 3; ++k) {
        cal.m_iLightCurrent[0][k] = 10 + k;
        cal.m_iLightCurrent[1][k] = 20 + k;
        cal.m_dAverage[0][k] = 100.5;
        cal.m_dAverage[1][k] = 7;
        cal.m_iPanChromatic[0][k] = k;
        cal.m_iPanChromatic[1][k] = 100 + k;
    }
    cal.LogLightCurrentLevels();
    const std::vector<std::string> levels{"Light Current Levels: RGB/M", "Cam\tA\tB\tC\tD\tE\tF\tG\tH",
                                          "  R\t 10\t 20", "  G\t 11\t 21", "  B\t 12\t 22", "  R\t 100.5\t   7.0",
                                          "  G\t 100.5\t   7.0", "  B\t 100.5\t   7.0"};
    // Eight lines in all: a title, one header, three lines of currents and directly below them
    // three lines of averages without a header of their own. The sequence is compared, so an extra
    // line in between would fail.
    EXPECT_EQ(LinesFrom(levels[0], 8), levels);
    cal.LogPanChromaticCurrents();
    const std::vector<std::string> pan{"Send to scanner: Light Pan Chromatic Levels", "Cam\tA\tB\tC\tD\tE\tF\tG\tH",
                                       "  R\t  0\t100", "  G\t  1\t101", "  B\t  2\t102"};
    EXPECT_EQ(LinesFrom(pan[0], 5), pan);
}

// ---------------------------------------------------------------- helpers

TEST_F(LightCurrentTest, MembersWithoutACaller)
{
    CLightCurrentCalibration cal(&m_s, 0.9);
    const double values[] = {3.0, 1.0, 1.0, 2.0};
    // Of two equal minima the first one counts. The colour choice for the reference follows the
    // same order, where a tie goes to the lower channel.
    EXPECT_EQ(cal.IndexOfMinimum(values, 4), 1);
    EXPECT_EQ(cal.IndexOfMinimum(values, 1), 0);
    cal.m_dMinDiff[0][0] = 2.5;
    // One pixel against one percent of the pixel count. The comparison is strict: with 200 pixels
    // the limit is 2 and one pixel is dust, with 100 pixels the limit is 1 and it is not.
    cal.m_iMinDiffCount[0][0] = 1;
    EXPECT_TRUE(cal.IsDustOnly(0, 0, 200));   // 1 < 2
    EXPECT_FALSE(cal.IsDustOnly(0, 0, 100));  // 1 < 1 fails
    cal.m_iLightCurrent[1][1] = 9;
    cal.m_bBlackOk = cal.m_bMaximized = true;
    cal.m_bChannelDone[1][1] = true;
    cal.Reset();
    EXPECT_EQ(cal.m_iLightCurrent[1][1], 0);
    EXPECT_FALSE(cal.m_bChannelDone[1][1]);
    EXPECT_FALSE(cal.m_bBlackOk || cal.m_bMaximized);
    EXPECT_EQ(cal.AverageRingBuffer(), 1);  // no ring buffer
    EXPECT_EQ(cal.SendGainOffset(), 0);
    EXPECT_EQ(WritesTo(56).size(), 1u);
}

TEST_F(LightCurrentTest, AverageOfTheRingLinesGoesBackIntoTheColourBuffers)
{
    CLightCurrentCalibration cal(&m_s, 0.9);
    // The scan has to hold a picture before the ring is allocated, since the averages are later
    // written back into its colour buffers. Filling it with zeros makes sure that the values found
    // there at the end come from the averaging.
    FillScan(cal.m_ContScan, [](int, int, int) { return 0; });
    cal.AllocateRingBuffer();
    ASSERT_EQ(cal.m_iPixelCount, 200);
    for (int i = 0; i < CLightCurrentCalibration::kRingLines; ++i)
        for (int p = 0; p < 200; ++p) {
            // A ring line holds the three colours of a pixel side by side. Red depends on the line
            // only, green is constant and blue depends on the pixel only, so a mix-up of lines,
            // pixels or colours changes the result.
            cal.m_RingBuffer[static_cast<size_t>(i)][static_cast<size_t>(3 * p)] = static_cast<uint8_t>(i);
            cal.m_RingBuffer[static_cast<size_t>(i)][static_cast<size_t>(3 * p + 1)] = 200;
            cal.m_RingBuffer[static_cast<size_t>(i)][static_cast<size_t>(3 * p + 2)] = static_cast<uint8_t>(p);
        }
    EXPECT_EQ(cal.AverageRingBuffer(), 0);
    // The mean of the line numbers 0 to 29 is 14.5. The average keeps the fraction, while the byte
    // written to the colour buffer is cut to 14.
    EXPECT_DOUBLE_EQ(cal.m_Average[0][5], 14.5);
    EXPECT_DOUBLE_EQ(cal.m_Average[1][5], 200.0);
    EXPECT_DOUBLE_EQ(cal.m_Average[2][150], 150.0);
    EXPECT_EQ(cal.m_ContScan.GetColorBuffer(0)[5], 14);
    EXPECT_EQ(cal.m_ContScan.GetColorBuffer(2)[199], 199);
}


// ---------------------------------------------------------------- scans

class LightCurrentScan : public LightCurrentTest {
protected:
    // The base class sets up first, so that the line length and camera ranges given here replace
    // whatever it puts in place. Answer and ranges must agree: 0x0258 is 600 bytes or 200 pixels,
    // 0x021C is 540 bytes or 180 pixels, together the 380 pixels of the test lines.
    void SetUp() override
    {
        LightCurrentTest::SetUp();
        // 100 dpi over two inches: 380 pixels a line, two cameras' bytes.
        m_scanner.lastRead[kPixelCountKey] = {0, Bytes{0x02, 0x58, 0x02, 0x1C}};
        SetRanges({{0, 200}, {0, 180}});
    }
    // The commands after the last image read.
    std::vector<Command> AfterLastImageRead() const
    {
        std::vector<Command> after;
        for (const Command& c : m_scanner.commands) {
            if (c.op == "read" && c.a == 0 && c.b == 0)
                after.clear();
            else
                after.push_back(c);
        }
        return after;
    }
    // Image reads before the scan's stop (SEND 0x80/1; the stop drains the
    // scanner with further reads).
    size_t ImageReads() const
    {
        size_t n = 0;
        for (const Command& c : m_scanner.commands) {
            if (c.op == "send" && c.a == 0x80 && c.b == 1)
                break;
            // Adds the truth value, so only reads with both arguments zero count. Other reads,
            // such as the one for the pixel count, do not.
            n += c.op == "read" && c.a == 0 && c.b == 0;
        }
        return n;
    }
    size_t SendsAfterLastImageRead() const
    {
        size_t n = 0;
        for (const Command& c : AfterLastImageRead())
            n += c.op == "send";
        return n;
    }
};

TEST_F(LightCurrentScan, CancelBetweenWarmUpReadsLeavesTheScanAsItIs)
{
    SetImageLine(MakeLine(190, 2, [](int, int, int p) { return 60 + p % 7; }));
    CLightCurrentCalibration cal(&m_s, 0.9);
    // The request is there before the scan starts, yet one image read is expected: the check comes
    // after a read, not before the first.
    CCancel::RequestCancel();
    EXPECT_EQ(cal.DoScan(false), Code(120));
    EXPECT_EQ(ImageReads(), 1u);
    EXPECT_TRUE(Logged("CCancel::IsCancelRequested() PCABC 3"));
    EXPECT_TRUE(CCancel::m_bIsCancelled);
    // Neither stopped nor adjustment enabled again after the read.
    EXPECT_EQ(SendsAfterLastImageRead(), 0u);
}

TEST_F(LightCurrentScan, BlocksThatNeverComeWithoutNoiseEndTheScan)
{
    // A constant line is a CIS noise block.
    SetImageLine(Bytes(3 * 380, 100));
    CLightCurrentCalibration cal(&m_s, 0.9);
    EXPECT_EQ(cal.DoScan(false), Code(993));
    EXPECT_EQ(ImageReads(), 20u + CContScanPicture::kMaxReadsWithoutLines);
    EXPECT_TRUE(Logged("CLightCurrentCalibration::DoScan no block without CIS noise"));
}

TEST_F(LightCurrentScan, CleanBlocksFillTheRingAndTheAverageFollows)
{
    SetImageLine(MakeLine(190, 2, [](int c, int k, int p) { return 50 + 10 * c + k + p % 3; }));
    CLightCurrentCalibration cal(&m_s, 0.9);
    ASSERT_EQ(cal.DoScan(false), 0);
    // 20 warm-up reads and 30 lines for the ring, one line for each read, with none rejected.
    EXPECT_EQ(ImageReads(), 50u);
    ASSERT_EQ(cal.m_iPixelCount, 380);
    EXPECT_EQ(cal.AverageRingBuffer(), 0);
    // The line was made with 190 pixels per camera, so pixel 200 is number 10 of camera 1: 50 + 10
    // + 1 for green, and 10 % 3 = 1 more, gives 62.
    EXPECT_DOUBLE_EQ(cal.m_Average[1][200], 61.0 + 10 % 3);
}

TEST_F(LightCurrentScan, WindowFailureKeepsTheLibrarysValue)
{
    // A negative number that belongs to the library and has no result code. It must reach the
    // caller as it is, and no image may be read after the failure.
    m_scanner.setWindowResult = -1001;
    CLightCurrentCalibration cal(&m_s, 0.9);
    EXPECT_EQ(cal.DoScan(true), -1001);
    EXPECT_EQ(ImageReads(), 0u);
}

TEST_F(LightCurrentScan, ClearBlackPassesTheBlackLoopInOneStepWithoutATable)
{
    // The levels run from 20 to 24, so the line varies enough not to be taken for noise, and both
    // the minimum and the average are high enough to pass without a raise.
    SetImageLine(MakeLine(190, 2, [](int, int, int p) { return 20 + p % 5; }));
    CLightCurrentCalibration cal(&m_s, 0.9);
    EXPECT_EQ(cal.FindBlackLevel(), 0);
    EXPECT_TRUE(cal.m_bBlackOk);
    EXPECT_EQ(cal.m_iResult, 0);
    // The table of the initialisation only.
    EXPECT_EQ(WritesTo(56).size(), 1u);
    size_t analyses = 0;
    for (const auto& line : LogLines())
        analyses += line == "CLightCurrentCalibration::AnalyzeBlackLevels offset ok";
    EXPECT_EQ(analyses, 2u);  // one step, two cameras
}

TEST_F(LightCurrentScan, BlackWithoutSignalRisesBy15UntilHeldAt255)
{
    // A line of zeros is constant as well, but the black loop must get through with it. It stands
    // for a camera without signal and is not turned away as noise.
    SetImageLine(Bytes(3 * 380, 0));
    CLightCurrentCalibration cal(&m_s, 0.9);
    EXPECT_EQ(cal.FindBlackLevel(), 0);
    // 120 + 9 x 15 = 255: nine steps, then the camera no longer holds the loop.
    EXPECT_EQ(RedOdd(cal, 0), 255);
    EXPECT_EQ(RedEven(cal, 1), 255);
    // One table from the initialisation and one after each of the nine raises, the last raise
    // included.
    EXPECT_EQ(WritesTo(56).size(), 10u);
    EXPECT_TRUE(Logged("CLightCurrentCalibration::AnalyzeBlackLevels offset incremented 15 to 255"));
}

struct FamilyCase {
    int family;
    int start;
};

class StartCurrent : public LightCurrentTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(StartCurrent, DependsOnTheFamily)
{
    // The scanner family is a byte of an inquiry page and has to be set before the calibration
    // asks for it. Families 24 to 26 start at 25, and the others tried here, on both sides of that
    // range, start at 60.
    Page(0xC1, 128) = static_cast<uint8_t>(GetParam().family);
    CLightCurrentCalibration cal(&m_s, 0.9);
    // Set by hand because the black part has not run. Otherwise the first currents could go out
    // with the full transfer instead of the working block.
    cal.m_bFinished = false;
    EXPECT_EQ(cal.InitializeWhiteLevels(), 0);
    // The start value goes to all eight cameras and not just to the two present.
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(cal.m_iLightCurrent[c][k], GetParam().start);
    // -1 means that no reference has been chosen yet. It must not be used as a colour index before
    // the coarse pass has run.
    EXPECT_EQ(cal.m_iReferenceChannel[0], -1);
    EXPECT_TRUE(cal.m_bPositionPaper);
    const std::vector<std::pair<int, int>> loop{{28, 1}};
    EXPECT_EQ(LightWrites(), loop);
}

INSTANTIATE_TEST_SUITE_P(Families, StartCurrent,
                         ::testing::Values(FamilyCase{23, 60}, FamilyCase{24, 25}, FamilyCase{25, 25},
                                           FamilyCase{26, 25}, FamilyCase{27, 60}, FamilyCase{17, 60}));

TEST_F(LightCurrentScan, WhiteLoopThatNeverSettlesEndsAtTheLimitWithEveryCameraFailed)
{
    // The output does not follow the currents: every channel saturates, and
    // the coarse pass lowers green and blue for ever.
    SetImageLine(MakeLine(190, 2, [](int, int k, int p) { return 60 + 10 * k + p % 3; }));
    CLightCurrentCalibration cal(&m_s, 0.9);
    // The white part is called on its own, so the state that a passed black part leaves behind has
    // to be set first.
    cal.m_bBlackOk = true;
    cal.m_bFinished = false;
    EXPECT_EQ(cal.FindWhiteLevel(), Code(1042));
    EXPECT_TRUE(Logged("ERROR_LIGHT_LEVEL_CALIBRATION_MAX_LOOP_EXCEEDED"));
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(0));
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(1));
    // Only the cameras that are present are marked. Camera 2 must keep its state.
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(2));
    // No final write: the loop's writes only.
    for (const auto& w : LightWrites())
        EXPECT_EQ(w, (std::pair<int, int>{28, 1}));
    for (int c = 0; c < 2; ++c)
        for (int k = 1; k < 3; ++k)
            EXPECT_EQ(cal.m_iLightCurrent[c][k], 0);  // kept within a byte
}

TEST_F(LightCurrentTest, CameraRangesBeyondTheLineReadNothingOutsideIt)
{
    // Camera 0 starts inside the 200 pixel line and reaches far past its end, camera 1 starts
    // beyond it. Ranges have to be cut to the line before pixels are read, and nothing may remain
    // of camera 1.
    SetRanges({{150, 9000}, {60000, 10}});
    CLightCurrentCalibration cal(&m_s, 0.9);
    for (int c = 0; c < 2; ++c)
        cal.m_pGainOffset->Data()[c].values[1] = cal.m_pGainOffset->Data()[c].values[5] = 120;
    // The first hundred pixels hold 30 or 31 and the second hundred 40, so the expected 40 shows
    // that camera 0 was read from its start at 150 to the end of the line.
    FillScan(cal.m_ContScan, [](int c, int, int p) { return c == 0 ? 30 + (p >= 50 ? 1 : 0) : 40; });
    EXPECT_EQ(cal.AnalyzeBlackLevels(&cal.m_ContScan), 0);
    // camera 0: pixels 150-199 of the line; camera 1: nothing, no signal
    EXPECT_DOUBLE_EQ(cal.m_dMin[0][0], 40.0);
    EXPECT_DOUBLE_EQ(cal.m_dAverage[0][0], 40.0);
    EXPECT_DOUBLE_EQ(cal.m_dAverage[1][0], 0.0);
    // With no pixel to look at, the maximum keeps its starting value of -1 and the average is 0
    // instead of a division by zero. The camera then counts as one without signal and its offset
    // goes up by 15, from 120 to 135.
    EXPECT_DOUBLE_EQ(cal.m_dMax[1][0], -1.0);
    EXPECT_EQ(RedOdd(cal, 0), 120);
    EXPECT_EQ(RedOdd(cal, 1), 135);
}

// ---------------------------------------------------------------- loop and results

struct LoopCase {
    const char* name;
    // Steps are counted from 1, so a zero in this or the next two fields never matches.
    int doneAt;      // the step that sets done (0: never)
    int failAt;      // the step that sets a result
    int cancelAt;
    int expectedSteps;
};

class Loop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(Loop, EndsAtDoneResultCancelOrTheLimit)
{
    const LoopCase& t = GetParam();
    bool done = false;
    bool cancelled = false;
    int32_t result = 0;
    int step = 0;
    // The step changes done, cancelled and result through its captures, so RunLoop has to look at
    // the variables themselves after each step. Copies taken at the call would never end the loop
    // before the limit.
    const int steps = cislight::RunLoop(
        [&] {
            ++step;
            done = step == t.doneAt;
            if (step == t.failAt)
                result = 5;
            if (step == t.cancelAt)
                cancelled = true;
        },
        done, cancelled, result);
    // The return value is the number of steps made. At 100 it does not tell success in the last
    // step from running out, so a caller that treats 100 as the limit rejects both.
    EXPECT_EQ(steps, t.expectedSteps);
}

INSTANTIATE_TEST_SUITE_P(Cases, Loop,
                         ::testing::Values(LoopCase{"doneFirst", 1, 0, 0, 1}, LoopCase{"doneAt99", 99, 0, 0, 99},
                                           // a hundredth step that succeeds still counts as the limit
                                           LoopCase{"doneAt100", 100, 0, 0, 100}, LoopCase{"never", 0, 0, 0, 100},
                                           LoopCase{"failAt5", 0, 5, 0, 5}, LoopCase{"cancelAt3", 0, 0, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WindowCase {
    int value;
    int expected;
};

class WindowFailure : public ::testing::TestWithParam<WindowCase> {};

// Numbers that have a result code are translated, such as 120 and 1042, and the rest pass through:
// -1001 from the library, the small number 2 and the scanner's 0x2400. Translating those as well
// would hide the real cause.
TEST_P(WindowFailure, KeepsAValueWithoutResultCode)
{
    EXPECT_EQ(cislight::WindowFailureResult(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowFailure,
                         ::testing::Values(WindowCase{-1001, -1001}, WindowCase{2, 2}, WindowCase{0x2400, 0x2400},
                                           WindowCase{120, static_cast<int>(0x80370078u)},
                                           WindowCase{1042, static_cast<int>(0x84370412u)}));

// The low half of a code is the number itself, 1042 being 0x0412, and the high half varies: 0x8037
// for 120, 0x8237 for 1091 and 0x8437 for the others here. The top bit makes the values negative
// as int, hence the unsigned literals with a cast.
TEST(ResultCodes, OfTheLightCalibrations)
{
    EXPECT_EQ(Code(1042), static_cast<int>(0x84370412u));
    EXPECT_EQ(Code(120), static_cast<int>(0x80370078u));
    EXPECT_EQ(Code(1091), static_cast<int>(0x82370443u));
    EXPECT_EQ(Code(1051), static_cast<int>(0x8437041Bu));
    EXPECT_EQ(Code(980), static_cast<int>(0x843703D4u));
}

}  // namespace
}  // namespace cislighttest

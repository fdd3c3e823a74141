// The scan loop's rules without windows: slope focus and sharpness, the
// camera limits and the results copy, the stop countdown, the picture rate,
// the lift error factor edit, the close checks and the service report.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "ScannerTestFiles.h"
#include "environment/Ini.h"
#include "fidello/TaskParamRecords.h"
#include "lowlevel/settings/os_info.h"
#include "optotune/oscilloscope/OscilloscopeLoopRules.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "results/ResultsCameraAdjustment.h"
#include "tasks/OapAlignmentReport.h"

namespace {

using namespace qln::optotune;
using qln::worker::CameraAdjustmentParamRecord;

// A line repeating the pattern; the vector is exactly the line's length, so
// a read beyond it is caught.
std::vector<uint8_t> Pattern(std::vector<uint8_t> period, int length)
{
    // The period must hold at least one value, because the index is taken modulo its size. The
    // edge case further down with an empty period therefore builds its line without this helper.
    std::vector<uint8_t> line(length);
    for (int i = 0; i < length; ++i)
        line[i] = period[i % period.size()];
    return line;
}

// SlopeFocus answers -1.0 for input it cannot measure: an end not above the start (10 to 10, 20 to
// 10), a negative start, no line, or a camera outside 0..7. A caller has to test for -1.0 before
// using the levels, since they are then still the old ones.
TEST(OscilloscopeLoopRules, SlopeFocusRefusesAnEmptyRangeAndLeavesTheLevels)
{
    SlopeFocusHistory history;
    const std::vector<uint8_t> line(100, 50);
    struct Case {
        const uint8_t* line;
        int camera, a, b;
    };
    // Each row breaks one condition and keeps the others valid, so a lost check shows up as one
    // failing row. Cameras 8 and -1 are the first indices on either side of the eight that have a
    // history.
    const Case cases[] = {{line.data(), 0, 10, 10}, {line.data(), 0, 20, 10}, {line.data(), 0, -1, 10},
                          {nullptr, 0, 0, 50},      {line.data(), 8, 0, 50},  {line.data(), -1, 0, 50}};
    for (const Case& c : cases) {
        // The start values 7 and 9 are not levels this line of 50s could give, so any write by a
        // refused call would be seen.
        double black = 7.0, white = 9.0;
        EXPECT_EQ(SlopeFocus(history, c.camera, c.line, 100, c.a, c.b, black, white), -1.0);
        EXPECT_EQ(black, 7.0);
        EXPECT_EQ(white, 9.0);
    }
}

// Two stages smooth the focus. The last five raw values are averaged, then the median of the last
// five averages is returned. Both rings start at zero, so the result climbs: after the third call
// the averages are 0, 0, 1/5, 2/5 and 3/5 of raw, and their median is raw / 5. Only the seventh
// call gives the full value.
TEST(OscilloscopeLoopRules, SlopeFocusIsTheMedianOfFiveMeansOfTheRawValues)
{
    // b - a = 9: n = 1, so black is the lowest value and white the highest;
    // every pair two pixels apart differs by 180.
    const std::vector<uint8_t> line = Pattern({20, 30, 200, 210}, 10);
    // The raw value is the mean step between pixels two apart, divided by white minus black: 180 /
    // (210 - 20), about 0.947.
    const double raw = 180.0 / (210.0 - 20.0);
    const double expected[] = {0.0, 0.0, raw / 5, 2 * raw / 5, 3 * raw / 5, 4 * raw / 5, raw, raw};
    SlopeFocusHistory history;
    // The same line goes in on each turn, so the changing result comes from the history alone,
    // while black and white are right from the first call because they are not averaged.
    for (double e : expected) {
        double black = 0, white = 0;
        EXPECT_DOUBLE_EQ(SlopeFocus(history, 2, line.data(), 10, 0, 9, black, white), e);
        EXPECT_EQ(black, 20.0);
        EXPECT_EQ(white, 210.0);
    }
    // Each camera has rings of its own.
    double black = 0, white = 0;
    // Camera 2 already returns the full value here. A first call for camera 3 must still give 0,
    // which would fail if the two shared a ring.
    EXPECT_EQ(SlopeFocus(history, 3, line.data(), 10, 0, 9, black, white), 0.0);
}

// Checks the levels and the unsmoothed focus value. Black is held to 25 or less and white to 128
// or more, so that white minus black stays at 103 or above and a flat line cannot cause a division
// by zero.
TEST(OscilloscopeLoopRules, SlopeFocusLevelsAreLimitedAndTheEdgeNeedsEnoughPairs)
{
    struct Case {
        std::vector<uint8_t> period;
        int length, a, b;
        double black, white, raw;
    };
    // For the last row the white level is the mean of six values, 2 × 210 + 2 × 200 + 2 × 30 =
    // 880, so 880 / 6 is about 146.7. That is above 128 and is kept as it is.
    const Case cases[] = {
        // A flat line: black at most 25, white at least 128, no edge.
        {{100}, 200, 0, 199, 25.0, 128.0, 0.0},
        // n = 20: the twenty lowest values (all 40) and highest (all 180).
        {{40, 40, 180, 180}, 200, 0, 199, 25.0, 180.0, 140.0 / (180.0 - 25.0)},
        // One step of 100 gives only two pairs: not more than m = 5.
        {{}, 200, 0, 199, 25.0, 150.0, 0.0},
        // Pixels beyond the line are not read (b past its end): n = 5 takes
        // the bins 20 and 30 for black, 210, 200 and 30 for white.
        {{20, 30, 200, 210}, 10, 0, 50, 25.0, 880.0 / 6, 180.0 / (880.0 / 6 - 25.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // An empty period stands for the step line: 50 in the first hundred pixels and 150 in the
        // rest. Its only pairs that differ two pixels apart start at pixels 98 and 99.
        std::vector<uint8_t> line = c.period.empty() ? std::vector<uint8_t>(c.length, 50) : Pattern(c.period, c.length);
        if (c.period.empty())
            std::fill(line.begin() + 100, line.end(), 150);
        // A new history for each row keeps the raw values of the row before out of the check
        // below.
        SlopeFocusHistory history;
        double black = 0, white = 0;
        // Each call stores one raw value and the average spans five, so after five equal calls the
        // slot read below is filled whichever one is written first.
        for (int k = 0; k < 5; ++k)
            SlopeFocus(history, 0, line.data(), c.length, c.a, c.b, black, white);
        EXPECT_DOUBLE_EQ(black, c.black);
        EXPECT_DOUBLE_EQ(white, c.white);
        // The stored raw value is compared instead of the returned focus, which would still be
        // damped by the averages and the median at this point.
        EXPECT_DOUBLE_EQ(history.raw[0][0], c.raw);
    }
}

// The profile is written in blocks of L pixels, with L = 10 for a window 1000 wide. The fifth and
// sixth arguments are the window's start and end, not a start and a length: 500 and 1500 fill
// 500..1489. The last block is left out, so the pixels from n - L on keep what they held.
TEST(OscilloscopeLoopRules, SharpnessProfileWritesBlocksInsideTheWindow)
{
    // Pairs two apart differ by 38: 38 × 255 / (200 - 10) = 51.
    const std::vector<uint8_t> line = Pattern({100, 100, 138, 138}, 2000);
    struct Case {
        int lineLength, a, n;
        int firstWritten, endWritten;  // [first, end) gets 51, the rest stays 7
        int zeroFrom;                  // blocks beyond the line get 0 up to here
    };
    // In the first row the window is 199 - 100 = 99 wide, one less than the least width, so all
    // three bounds are 0 and the whole output must stay at 7. In the last row the blocks from 600
    // to 989 have no input and are cleared to 0 instead of keeping old values.
    const Case cases[] = {
        {2000, 100, 199, 0, 0, 0},           // shorter than 100 pixels: unchanged
        {2000, 0, 1000, 0, 990, 990},        // L = 10; the last block ends before n - L
        {2000, 500, 1500, 500, 1490, 1490},
        {600, 0, 1000, 0, 600, 990},         // the line ends at 600: no pairs beyond it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // The fill value 7 tells an untouched pixel from one written as 0 or 51.
        std::vector<uint8_t> out(2000, 7);
        SharpnessProfile(line.data(), c.lineLength, out.data(), 2000, c.a, c.n, 10.0, 200.0);
        for (int k = 0; k < 2000; ++k) {
            int want = 7;
            if (k >= c.firstWritten && k < c.endWritten)
                want = 51;
            else if (k >= c.endWritten && k < c.zeroFrom)
                want = 0;
            // An assertion that ends the test is used because one wrong block would otherwise
            // report up to 2000 pixels.
            ASSERT_EQ(out[k], want) << k;
        }
    }
}

// The window reaches to 1000 but the output has only 500 pixels, so writing has to end at the
// smaller of the two. The last pixel is still filled.
TEST(OscilloscopeLoopRules, SharpnessProfileStaysInsideTheOutput)
{
    const std::vector<uint8_t> line = Pattern({0, 0, 255, 255}, 1000);
    std::vector<uint8_t> out(500, 7);
    // The step of 255 gives 255 × 255 / 190, about 342, which does not fit a byte. It has to be
    // limited to 255 first, or it would wrap to a low value and show a sharp edge as a weak one.
    SharpnessProfile(line.data(), 1000, out.data(), 500, 0, 1000, 10.0, 200.0);
    EXPECT_EQ(out[0], 255);  // limited
    EXPECT_EQ(out[499], 255);
    SharpnessProfile(line.data(), 1000, nullptr, 0, 0, 1000, 10.0, 200.0);  // no output: nothing
}

// With the highest focus at 1.0 the bar loses one step for each 0.01 a camera lies below it,
// starting from 240. For 0.5 that is 240 - 50 = 190. For 0.995 it is 239.5, cut to 239. The result
// is held to 0..240, so -2.0 gives 0 instead of -60, and 1.5 gives 240 instead of 290.
TEST(OscilloscopeLoopRules, FocusBarShowsCamerasFarBelowTheBestAsZero)
{
    struct Case {
        double focus, highest;
        int bar;
    };
    const Case cases[] = {{1.0, 1.0, 240}, {0.5, 1.0, 190}, {0.995, 1.0, 239},
                          {-1.4, 1.0, 0},  {-2.0, 1.0, 0},  {1.5, 1.0, 240}};
    for (const Case& c : cases)
        EXPECT_EQ(FocusBarValue(c.focus, c.highest), c.bar) << c.focus;
}

// Start and end are both inside the range, so 0..2591 counts as 2592 pixels. The factors are
// applied to that count and the fraction is cut: 259.2 becomes 259 and 2332.8 becomes 2332.
TEST(OscilloscopeLoopRules, FocusWindowsFollowTheFactors)
{
    EXPECT_EQ(SlopeFocusWindow(100, 199, 0.1, 0.9), (PixelWindow{110, 190}));
    EXPECT_EQ(SlopeFocusWindow(0, 2591, 0.1, 0.9), (PixelWindow{259, 2332}));
    // This window runs over four cameras of 100 pixels each and does not add the start of 100. It
    // begins at 10 and ends at 3 × 100 + 90 = 390.
    EXPECT_EQ(SharpnessWindow(100, 199, 4, 0.1, 0.9), (PixelWindow{10, 390}));
}

// Null settings and settings whose limits were never set give the same defaults, so callers need
// not tell the two apart.
TEST(OscilloscopeLoopRules, LimitsComeFromTheSettingsOrTheDefaults)
{
    const CameraLimits none = LimitsOf(nullptr);
    EXPECT_EQ(none.width, 10.0);
    EXPECT_EQ(none.centre, 20.0);
    EXPECT_EQ(none.tilt, 0.02);
    CameraAdjustmentParamRecord settings;
    settings.CameraWidthDeviationLimit = 3.0;
    settings.CameraCenterDeviationLimit = 4.0;
    settings.CameraTiltLimit = 0.5;
    const CameraLimits own = LimitsOf(&settings);
    EXPECT_EQ(own.width, 3.0);
    EXPECT_EQ(own.centre, 4.0);
    EXPECT_EQ(own.tilt, 0.5);
    // The record's limits start unset (-1.0).
    const CameraAdjustmentParamRecord unset;
    // Taking the -1.0 over as a limit would make every deviation count as exceeded, even 0.
    const CameraLimits defaults = LimitsOf(&unset);
    EXPECT_EQ(defaults.width, 10.0);
    EXPECT_EQ(defaults.centre, 20.0);
    EXPECT_EQ(defaults.tilt, 0.02);

    // A value equal to the limit still passes, and the sign of the deviation does not matter.
    EXPECT_FALSE(LimitExceeded(10.0, 10.0));
    EXPECT_FALSE(LimitExceeded(-10.0, 10.0));
    EXPECT_TRUE(LimitExceeded(10.001, 10.0));
    EXPECT_TRUE(LimitExceeded(-10.001, 10.0));
}

// The returned code follows a fixed order: an exceeded width wins over an exceeded centre, and
// with neither the code passed in comes back unchanged. An exceeded tilt is copied but does not
// choose a code, as the last row shows with camera 2's tilt flag set.
TEST(OscilloscopeLoopRules, ResultsCopyChoosesTheError)
{
    EXPECT_EQ(CameraWidthExceededCode(), 0x8237049Eu);
    EXPECT_EQ(CameraCentreExceededCode(), 0x8237049Fu);
    EXPECT_EQ(VerticalAlignmentFailedCode(), 0x823704A0u);
    struct Case {
        bool width1, centre1;
        QlnResult code;
    };
    const Case cases[] = {{true, true, 0x8237049Eu}, {true, false, 0x8237049Eu},
                          {false, true, 0x8237049Fu}, {false, false, 0x1234u}};
    for (const Case& c : cases) {
        CameraDeviations d;
        // Each camera gets values of its own, such as widths of 1.5, 2.5 and 3.5, so a copy that
        // mixes up cameras or fields is noticed.
        for (int cam = 0; cam < 3; ++cam) {
            d.width[cam] = 1.5 + cam;
            d.widthExceeded[cam] = false;
            d.centre[cam] = -2.5 - cam;
            d.centreExceeded[cam] = false;
            d.tilt[cam] = 0.01 * cam;
        }
        d.widthExceeded[1] = c.width1;
        d.centreExceeded[1] = c.centre1;
        d.tiltExceeded[2] = true;
        // Cameras 3..7 keep their unmeasured flags; they are not the scanner's.
        CResultsCameraAdjustment results;
        // The camera count of 3 bounds both the copying and the search for an exceeded flag.
        EXPECT_EQ(CopyCameraResults(d, 3, &results, 0x1234u), c.code);
        EXPECT_EQ(results.m_dWidthDeviation[2], 3.5);
        EXPECT_EQ(results.m_dCenterDeviation[0], -2.5);
        EXPECT_EQ(results.m_bWidthExceeded[1], c.width1);
        EXPECT_EQ(results.m_bCenterExceeded[1], c.centre1);
        EXPECT_EQ(results.m_dTilt[1], 0.01);
        EXPECT_TRUE(results.m_bTiltExceeded[2]);
        // Entry 3 lies beyond the count and has to keep the value a new record starts with.
        EXPECT_EQ(results.m_dWidthDeviation[3], CResultsCameraAdjustment().m_dWidthDeviation[3]);
        // Without a results record the code is chosen all the same.
        EXPECT_EQ(CopyCameraResults(d, 3, nullptr, 0x1234u), c.code);
    }
}

// Once a stop is asked for, the countdown runs from 10 to 0 or below before the loop may end, so
// the averages can fill with fresh values. With four cameras it goes 10, 6, 2 and then runs out
// during the third picture, which is also the one that reports the copy.
TEST(OscilloscopeLoopRules, CountdownTakesThreeMorePicturesAfterExitWithFourCameras)
{
    StopCountdown countdown(10);  // averages of 10 values
    // One picture is one OnCamera call per camera. The call stands on the left of the or on
    // purpose: with copied first, the remaining cameras would be skipped after the first true and
    // the countdown would fall by too little.
    const auto picture = [&](bool stop) {
        bool copied = false;
        for (int camera = 0; camera < 4; ++camera)
            copied = countdown.OnCamera(stop) || copied;
        return copied;
    };
    // A new countdown is ready, so a loop that has seen no camera need not wait. The first camera
    // handled without a stop request takes that state away.
    EXPECT_TRUE(countdown.ReadyToStop());
    EXPECT_FALSE(picture(false));
    EXPECT_FALSE(countdown.ReadyToStop());
    // Exit: the countdown falls by the camera count a picture.
    const int remaining[] = {6, 2};
    for (int r : remaining) {
        EXPECT_FALSE(picture(true));
        EXPECT_FALSE(countdown.ReadyToStop());
        EXPECT_EQ(countdown.Remaining(), r);
    }
    // The picture that uses up the countdown both returns true and makes the countdown ready, so
    // the results are copied before the loop can leave.
    EXPECT_TRUE(picture(true));
    EXPECT_TRUE(countdown.ReadyToStop());
}

// The text changes only after every tenth counted picture, and shows ten pictures divided by the
// time since the last change. A picture counts only if its lines are reported and are enough: 2000
// do, 1000 do not.
TEST(OscilloscopeLoopRules, PictureRateAfterTenPicturesOverTheClock)
{
    // The manual clock is set up before the rate, so any time the rate takes when it is made comes
    // from this clock too.
    plat::ScopedManualClock clock;
    PictureRate rate;
    EXPECT_EQ(rate.Text(), "0.0 Pic/sec");
    // These rounds make 27 calls but only nine counted pictures. If one of the other two kinds
    // were counted, the text would already have changed.
    for (int k = 0; k < 9; ++k) {
        clock.clock().Advance(100);
        rate.OnPicture(true, 2000);
        rate.OnPicture(true, 1000);   // too few lines
        rate.OnPicture(false, 5000);  // no lines reported
    }
    EXPECT_EQ(rate.Text(), "0.0 Pic/sec");
    clock.clock().Advance(100);
    // The tenth counted picture falls at 1000 ms, which gives 10.0. Time runs from the making of
    // the rate; measured from the first picture it would be 900 ms and the text would be 11.1.
    rate.OnPicture(true, 2000);
    EXPECT_EQ(rate.Text(), "10.0 Pic/sec");
    // Ten more pictures at 400 ms take 4000 ms and give 2.5, so the earlier second is no longer
    // part of the sum.
    for (int k = 0; k < 10; ++k) {
        clock.clock().Advance(400);
        rate.OnPicture(true, 2000);
    }
    EXPECT_EQ(rate.Text(), "2.5 Pic/sec");
}

// A factor is valid only strictly between 0 and 1. A valid entry is used, and is taken over only
// if it differs from the stored one. A bad entry falls back to the stored factor and puts that
// back in the box. If the stored factor is bad as well, 0.01 is used and taken over.
TEST(OscilloscopeLoopRules, LiftErrorFactorEdit)
{
    struct Case {
        const char* text;
        double stored;
        double factor;
        bool takeOver;
        const char* box;  // null: the box is left as typed
    };
    // The number at the start of the text counts, with leading blanks skipped and the rest
    // ignored, so 0.25xyz gives 0.25. Text without a number reads as 0 and is refused, as is
    // 1e-999, which is too small for a double. The box text has six decimals.
    const Case cases[] = {
        {"0.5", 0.01, 0.5, true, nullptr},
        {"  0.25xyz", 0.5, 0.25, true, nullptr},
        {"0.5", 0.5, 0.5, false, nullptr},
        {"1", 0.25, 0.25, false, "0.250000"},
        {"abc", 0.25, 0.25, false, "0.250000"},
        {"0", 0.25, 0.25, false, "0.250000"},
        {"-0.5", 0.25, 0.25, false, "0.250000"},
        {"nan", 0.25, 0.25, false, "0.250000"},
        {"1e-999", 0.25, 0.25, false, "0.250000"},
        {"abc", 1.5, 0.01, true, "0.010000"},
        {"", -1.0, 0.01, true, "0.010000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LiftFactorEdit e = ApplyLiftErrorFactorText(c.text, c.stored);
        EXPECT_EQ(e.factor, c.factor);
        EXPECT_EQ(e.takeOver, c.takeOver);
        EXPECT_EQ(e.boxText.has_value(), c.box != nullptr);
        // The text is compared only if both sides have one; the line before has already reported a
        // mismatch, and reading an empty optional would be undefined.
        if (c.box && e.boxText)
            EXPECT_EQ(*e.boxText, c.box);
    }
}

// The close checks with the questions they ask recorded and answered.
class CloseChecks : public ::testing::Test {
protected:
    // Builds a state in which no check has anything to ask: four cameras aligned, the adjustment
    // checked and the start/stop values saved. Each test then spoils only what it is about.
    CloseChecks()
    {
        qlntest::LibraryTestRoot::root();
        // m_root is a member and so exists before this body runs. The log goes to a file of this
        // test's own, which Log reads back.
        CLogger::TheLog().SetFilename(m_root.sub("log.txt"));
        // The state holds a pointer to the fixture's settings, so changes a test makes to settings
        // later are seen by the next Run.
        state.settings = &settings;
        state.loopActive = true;
        state.factoryStation = true;
        state.cameraCount = 4;
        state.cameraAdjustmentChecked = true;
        state.startStopSaved = true;
        for (int c = 0; c < 4; ++c) {
            settings.Results.m_bOapAlignmentDone[c] = true;
            settings.Results.m_bOapAlignmentFailed[c] = false;
        }
    }
    // The log's file name is changed here, while the folder still exists; members are destroyed
    // only after this body has run.
    ~CloseChecks() override { CLogger::TheLog().SetFilename(""); }

    CloseCheckOutcome Run()
    {
        return RunCloseChecks(state, [this](const std::string& q) {
            asked.push_back(q);
            // The answer is copied to a bool before the erase, since front of a vector of bool
            // only refers to the element.
            const bool yes = answers.empty() || answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return yes;
        });
    }
    std::vector<std::string> Log() { return qlntest::ReadLogLines(m_root.sub("log.txt")); }

    qlntest::LibraryTestRoot m_root;
    CameraAdjustmentParamRecord settings;
    CloseCheckState state;
    std::vector<bool> answers;
    std::vector<std::string> asked;
};

// The questions are compared as whole strings, so their wording, spelling and line breaks have to
// stay equal to what RunCloseChecks asks.
const char kNotDone[] = "Warning!\nVertical camera alignment has not been done.\nAre you sure you wish to exit?";
const char kNotChecked[] = "Warning!\nCamera adjustment has not been checked.\nAre you sure you wish to exit?";
const char kNoSaved[] =
    "Warning!\nCamera Adjust has been selected, but no Start Stop values has been saved.\nAre you sure you wish to exit?";
const char kWidth[] = "Warning!\nCamera width has not been adjusted correctly.\nAre you sure you wish to exit?";
const char kCentre[] = "Warning!\nCamera center has not been adjusted correctly.\nAre you sure you wish to exit?";

// The question for the user is general, while the log names the cameras by letter: indices 0 and 2
// become A and C. A Yes lets the window close but does not clear the alignment error code.
TEST_F(CloseChecks, CamerasNotAlignedAreNamed)
{
    settings.Results.m_bOapAlignmentDone[0] = false;
    settings.Results.m_bOapAlignmentDone[2] = false;
    EXPECT_EQ(AlignmentNotDoneText(settings.Results, 4), "Warning!\nVertical camera alignment not done on camera A C");
    const CloseCheckOutcome out = Run();
    EXPECT_TRUE(out.leave);
    EXPECT_EQ(out.resultCode, 0x823704A0u);
    EXPECT_EQ(asked, std::vector<std::string>{kNotDone});
    const auto log = Log();
    // The logged text contains a line break and so fills the last two lines of the log; the size
    // is checked before both are indexed.
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[log.size() - 2].find("Warning!"), std::string::npos);
    EXPECT_NE(log.back().find("Vertical camera alignment not done on camera A C"), std::string::npos);
}

// Three faults are set at once: alignment, start/stop values and width. None may lead to a
// question, yet the caller still has to learn from the code that the alignment was not done.
TEST_F(CloseChecks, IgnoreWarningsAsksNothingButStillSetsTheCode)
{
    settings.IgnoreWarnings = true;
    settings.Results.m_bOapAlignmentDone[1] = false;
    state.startStopSaved = false;
    state.widthExceeded[0] = true;
    const CloseCheckOutcome out = Run();
    EXPECT_TRUE(out.leave);
    EXPECT_EQ(out.resultCode, 0x823704A0u);
    EXPECT_TRUE(asked.empty());
}

// The alignment check needs three things together: not a standalone run, an active loop and a
// factory station. Each row takes one away, and then camera D's missing alignment gives neither a
// question nor a code.
TEST_F(CloseChecks, WhenTheAlignmentCheckRuns)
{
    settings.Results.m_bOapAlignmentDone[3] = false;
    struct Case {
        bool standalone, loopActive, factory;
        bool checked;
    };
    // A standalone run, a second call after the loop stopped, and a station
    // that is not the factory's skip it.
    const Case cases[] = {{true, true, true, true}, {false, false, true, true}, {false, true, false, true}};
    for (const Case& c : cases) {
        settings.StandaloneRun = c.standalone;
        state.loopActive = c.loopActive;
        state.factoryStation = c.factory;
        asked.clear();
        const CloseCheckOutcome out = Run();
        EXPECT_TRUE(out.leave);
        EXPECT_FALSE(out.resultCode.has_value());
        EXPECT_TRUE(asked.empty());
    }
}

// The loop's second call after a confirmed exit: the codes are still set,
// nothing is asked.
TEST_F(CloseChecks, AConfirmedExitIsNotAskedAgain)
{
    // With the loop inactive the alignment check is out of play, so only the adjustment questions
    // remain. The two halves set faults that would otherwise ask whether the adjustment was
    // checked and whether start/stop values were saved.
    state.exitConfirmed = true;
    state.loopActive = false;
    state.cameraAdjustmentChecked = false;
    state.factoryStation = true;
    const CloseCheckOutcome out = Run();
    EXPECT_TRUE(out.leave);
    EXPECT_TRUE(asked.empty());
    state.cameraAdjustmentChecked = true;
    state.startStopSaved = false;
    state.widthExceeded[1] = true;
    EXPECT_TRUE(Run().leave);
    EXPECT_TRUE(asked.empty());
}

// The failed cameras are named in the question itself, indices 1 and 3 as B and D. After a No the
// window stays open, but the outcome carries the error code all the same.
TEST_F(CloseChecks, FailedCamerasAreAskedAbout)
{
    settings.Results.m_bOapAlignmentFailed[1] = true;
    settings.Results.m_bOapAlignmentFailed[3] = true;
    answers = {false};
    const CloseCheckOutcome out = Run();
    EXPECT_FALSE(out.leave);
    EXPECT_EQ(out.resultCode, 0x823704A0u);
    EXPECT_EQ(asked, std::vector<std::string>{"Warning!\nVertical camera alignment failed on camera B D"
                                              ".\nAre you sure you wish to exit ? "});
}

// Missing settings must not pass as a finished alignment: the code is set, the general question
// comes first, and the log gets a line that tells this case from cameras that were really not
// aligned.
TEST_F(CloseChecks, WithoutSettingsTheAlignmentCountsAsNotDone)
{
    state.settings = nullptr;
    const CloseCheckOutcome out = Run();
    EXPECT_EQ(out.resultCode, 0x823704A0u);
    ASSERT_FALSE(asked.empty());
    // Only the first question is compared, so this test does not depend on what follows the Yes.
    EXPECT_EQ(asked[0], kNotDone);
    bool logged = false;
    for (const std::string& line : Log())
        logged = logged ||
                 line.find("CameraOapAlignmentAllDone false: m_3X.m_ptrSettingsCameraAdjustment is null") !=
                     std::string::npos;
    EXPECT_TRUE(logged);
}

// The questions have an order: not checked, nothing saved, width, centre. The first fault found is
// asked about and the later ones are not, whether the answer is Yes or No. In the first two rows
// width and centre are also bad, yet only the missing start/stop values come up.
TEST_F(CloseChecks, CameraAdjustmentQuestions)
{
    struct Case {
        bool checked, saved, width, centre, factory;
        std::vector<bool> answers;
        std::vector<std::string> asked;
        bool leave;
    };
    // The last row has a No ready. Since the window may still close, that answer was never
    // fetched.
    const Case cases[] = {
        {true, false, true, true, true, {false}, {kNoSaved}, false},
        {true, false, true, true, true, {true}, {kNoSaved}, true},  // a Yes confirms the rest
        {true, true, true, true, true, {false}, {kWidth}, false},
        {true, true, true, true, true, {true}, {kWidth}, true},
        {true, true, false, true, true, {false}, {kCentre}, false},
        {true, true, false, false, true, {}, {}, true},
        {false, true, true, true, true, {false}, {kNotChecked}, false},
        {false, true, true, true, false, {false}, {}, true},  // outside the factory nothing is asked
    };
    for (const Case& c : cases) {
        // Every row sets all five inputs again, because the state is shared between the rows.
        state.cameraAdjustmentChecked = c.checked;
        state.startStopSaved = c.saved;
        state.widthExceeded[2] = c.width;
        state.centreExceeded[3] = c.centre;
        state.factoryStation = c.factory;
        // Run takes answers out of the fixture's list, so the row's list is copied and stays as it
        // was.
        answers = c.answers;
        asked.clear();
        const CloseCheckOutcome out = Run();
        EXPECT_EQ(out.leave, c.leave);
        EXPECT_EQ(asked, c.asked);
    }
}

// The flag arrays have room for more cameras than a scanner may have. With a count of 2 only
// entries 0 and 1 matter; entry 2 led to the width question in the test above, where the count was
// 4.
TEST_F(CloseChecks, FlagsOfCamerasTheScannerHasNotAreNotLookedAt)
{
    state.cameraCount = 2;
    state.widthExceeded[2] = true;
    state.centreExceeded[5] = true;
    const CloseCheckOutcome out = Run();
    EXPECT_TRUE(out.leave);
    EXPECT_TRUE(asked.empty());
}

// The lines of a file that are not empty (CR LF ends).
std::vector<std::string> FileLines(const std::string& path)
{
    // Empty lines are dropped so that the tests compare sections and keys and not the spacing
    // between them.
    std::vector<std::string> lines = qlntest::ReadLogLines(path);
    std::erase(lines, std::string());
    return lines;
}

class ServiceReport : public ::testing::Test {
protected:
    // The scanner name ends in blanks, which the report has to cut off, and the MAC address is
    // left unset, which the report has to write as Unknown.
    ServiceReport()
    {
        program.productVersion = "6.1.2";
        program.fileVersion = "6.1.2.345";
        program.windowsVersion = 6.1;
        program.is64Bit = true;
        program.utcTime = 1709802301;  // 2024-03-07 09:05:01 UTC
        scanner.serial = "S1234";
        scanner.name = "Scanner 44   ";
        scanner.firmwareRelease = "1.20";
        scanner.firmwareBuild = "77";
    }
    qlntest::LibraryTestRoot m_root;
    CameraAdjustmentParamRecord settings;
    ServiceReportProgram program;
    ServiceReportScanner scanner;
};

// The report writes the program and scanner sections itself, then hands the open ini and the
// section name to the callback, which adds the alignment keys. Scanner keys are padded to 15
// characters; those of the program section are not.
TEST_F(ServiceReport, SectionsAndKeysInOrder)
{
    const std::string path = m_root.sub("run_service.ini");
    std::string section;
    ASSERT_TRUE(WriteServiceReport(path, &settings, scanner, program, [&](CResultBase& ini, const std::string& s) {
        section = s;
        ini.SetValue(s, "CameraOapAlignmentRequest", "Align only");
    }));
    EXPECT_EQ(section, "VerticalCameraAlignment");
    const std::vector<std::string> expected = {
        "[ProgramInfo]",
        "Spanlar = 6.1.2 Build6.1.2.345",
        "ThisFile = " + path,
        "Windows version = 6.100000 (64 bit)",
        "CurrentTimeUTC = 2024/03/07  09:05:01",
        "[Scanner]",
        "Serial          = S1234",
        "ScannerName     = Scanner 44",
        "FirmwareRelease = 1.20",
        "FirmwareBuild   = 77",
        "MACAddress      = Unknown",
        "[VerticalCameraAlignment]",
        "CameraOapAlignmentRequest = Align only",
    };
    std::vector<std::string> lines = FileLines(path);
    EXPECT_EQ(lines, expected);

    // A second report replaces the first whole.
    scanner.macAddress = "00:11:22:33:44:55";
    ASSERT_TRUE(WriteServiceReport(path, &settings, scanner, program, nullptr));
    lines = FileLines(path);
    // Without a callback the alignment section is missing: 5 lines for the program and 6 for the
    // scanner make 11. Left-over lines of the first report would make it 13.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[10], "MACAddress      = 00:11:22:33:44:55");
}

// The close's report of two cameras, every value rule, with and without
// camera testing.
TEST_F(ServiceReport, VerticalCameraAlignmentSection)
{
    // r refers to the results inside settings, so the report writer gets these values through the
    // settings pointer.
    CResultsCameraAdjustment& r = settings.Results;
    r.m_iCameraCount = 2;
    // Camera A: measured values, one after-run and one response failed.
    r.m_bOapAlignmentDone[0] = true;
    // Status 2 is written as Valid, and the 1 of camera B as Not valid.
    r.m_iOapStatus[0] = 2;
    r.m_iEndState[0] = 3;
    r.m_dStartValue[0] = 1.25;
    r.m_dOvershoot[0] = 3.0;
    // For an undershoot -1.0 already means not measured, while an end value of -1.5 is a real
    // measurement. The after-runs use large negative values such as -1e9 and -2e8, and the
    // response times use -1.
    r.m_dUndershoot[0] = -1.0;
    r.m_dForwardAfterRun[0] = 0.5;
    // The passed flag decides both the word and the sign. With the flag false, 0.50 is written as
    // (> 1.00): failed, although 0.50 is below 1.00; the writer does not compare the numbers
    // again.
    r.m_bForwardAfterRunPassed[0] = false;
    r.m_dReverseAfterRun[0] = -1e9;
    r.m_iForwardResponse_msec[0] = 1200;
    r.m_iReverseResponse_msec[0] = -1;
    // An unmeasured value still shows its flag, so this line reads Not measured but ends in
    // failed.
    r.m_bReverseResponsePassed[0] = false;
    r.m_dEndValue[0] = 0.25;
    // Camera B: not done, the other forms.
    r.m_bOapAlignmentDone[1] = false;
    r.m_iOapStatus[1] = 1;
    r.m_iEndState[1] = -1;
    r.m_dStartValue[1] = -1e9;
    r.m_dOvershoot[1] = 20.0;
    r.m_bOvershootPassed[1] = false;
    r.m_dUndershoot[1] = 2.0;
    r.m_dForwardAfterRun[1] = -2e8;
    r.m_dReverseAfterRun[1] = 0.75;
    r.m_iForwardResponse_msec[1] = -1;
    r.m_iReverseResponse_msec[1] = 160000;
    r.m_bReverseResponsePassed[1] = false;
    r.m_dEndValue[1] = -1.5;
    r.m_bEndValuePassed[1] = false;
    for (int c = 0; c < 2; ++c)
        r.m_bOapAlignmentFailed[c] = false;
    // Lines are grouped by key and then by camera, and the expected lists keep that order because
    // they are compared line by line.
    const std::vector<std::string> common = {
        "CameraOapAlignment_Camera_A = Done",
        "CameraOapAlignment_Camera_B = Not done",
        "AlignmentOapStatus_Camera_A = Valid",
        "AlignmentOapStatus_Camera_B = Not valid",
        "AlignmentEndState_Camera_A = 3",
        "AlignmentEndState_Camera_B = -1",
        "AlignmentStartValue_Camera_A = 1.25",
        "AlignmentStartValue_Camera_B = Not measured",
    };
    const std::vector<std::string> testing = {
        "AlignmentOvershoot_Camera_A = 3.00 (< 15.00): ok",
        "AlignmentOvershoot_Camera_B = 20.00 (> 15.00): failed",
        "AlignmentUndershoot_Camera_A = Not measured (15.00): ok",
        "AlignmentUndershoot_Camera_B = 2.00 (< 15.00): ok",
        "AlignmentForwardAfterRun_Camera_A = 0.50 (> 1.00): failed",
        "AlignmentForwardAfterRun_Camera_B = Not measured (1.00): ok",
        "AlignmentReverseAfterRun_Camera_A = Not measured (1.00): ok",
        "AlignmentReverseAfterRun_Camera_B = 0.75 (< 1.00): ok",
        "AlignmentForwardResponse_Camera_A_msec = 1200 (< 150000): ok",
        "AlignmentForwardResponse_Camera_B_msec = Not measured (150000): ok",
        "AlignmentReverseResponse_Camera_A_msec = Not measured (150000): failed",
        "AlignmentReverseResponse_Camera_B_msec = 160000 (> 150000): failed",
    };
    // The end value is written with and without camera testing, after the testing lines if there
    // are any. Its limit is a range, and the sign before it again follows the flag.
    const std::vector<std::string> end = {
        "AlignmentEndValue_Camera_A = 0.25 (< -1.00..1.00): ok",
        "AlignmentEndValue_Camera_B = -1.50 (> -1.00..1.00): failed",
    };
    for (bool withTesting : {true, false}) {
        SCOPED_TRACE(withTesting);
        // This flag chooses the request text and whether the overshoot, undershoot, after-run and
        // response lines are written at all.
        r.m_bCameraTestingRequested = withTesting;
        const std::string path = m_root.sub(withTesting ? "testing_service.ini" : "align_service.ini");
        ASSERT_TRUE(WriteServiceReport(path, &settings, scanner, program, [&](CResultBase& ini, const std::string& s) {
            qln::worker::WriteOapAlignmentReport(ini, s, &settings);
        }));
        std::vector<std::string> expected = {"[VerticalCameraAlignment]",
                                             withTesting ? "CameraOapAlignmentRequest = Do camera testing"
                                                         : "CameraOapAlignmentRequest = Align only"};
        expected.insert(expected.end(), common.begin(), common.end());
        if (withTesting)
            expected.insert(expected.end(), testing.begin(), testing.end());
        expected.insert(expected.end(), end.begin(), end.end());
        const std::vector<std::string> lines = FileLines(path);
        ASSERT_EQ(lines.size(), 11 + expected.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 11, lines.end()), expected);
    }
}

// A report that cannot be written returns false without running the callback, so the callback's
// side effects happen only for a report that was opened.
TEST_F(ServiceReport, RefusedWithoutSettingsOrAWritableFolder)
{
    // A plain file takes the place of a folder here, so the second path cannot be opened even
    // though its parent name exists. The stream is closed again at the end of the statement.
    std::ofstream(m_root.sub("plain")) << "x";
    const std::string refused[] = {m_root.sub("missing/service.ini"), m_root.sub("plain/service.ini"), ""};
    for (const std::string& path : refused) {
        bool called = false;
        EXPECT_FALSE(WriteServiceReport(path, &settings, scanner, program,
                                        [&](CResultBase&, const std::string&) { called = true; }));
        EXPECT_FALSE(called);
    }
    // The writer does not create a missing folder.
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("missing")));
    const std::string path = m_root.sub("service.ini");
    // The folder is writable this time, so the refusal comes from the null settings alone, and it
    // must come before a file is made.
    EXPECT_FALSE(WriteServiceReport(path, nullptr, scanner, program, nullptr));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Takes the values of the running program in place of the fixture's fixed ones and reads the file
// back through CIni, so the key with a blank in its name is shown to survive writing and loading.
TEST_F(ServiceReport, TheRunningProgramsWindowsVersionIs64Bit)
{
    const ServiceReportProgram current = CurrentServiceReportProgram();
    const std::string path = m_root.sub("service.ini");
    ASSERT_TRUE(WriteServiceReport(path, &settings, scanner, current, nullptr));
    CIni ini;
    ini.Load(path);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%f (64 bit)", qln::lowlevel::GetWindowsVersion());
    EXPECT_EQ(ini.GetString("ProgramInfo", "Windows version", ""), expected);
}

// The report's time is UTC with leading zeros and two blanks between date and time, so the result
// does not depend on the machine's time zone.
TEST(OscilloscopeLoopRules, ServiceReportTimeAndMacAddress)
{
    EXPECT_EQ(ServiceReportTime(1709802301), "2024/03/07  09:05:01");
    EXPECT_EQ(ServiceReportTime(0), "1970/01/01  00:00:00");
    std::vector<uint8_t> page(120, 0);
    // The address takes 17 characters, bytes 100 to 116 of the page.
    std::memcpy(page.data() + 100, "00:11:22:33:44:55", 17);
    EXPECT_EQ(MacAddressOfPage199(page.data(), page.size()), "00:11:22:33:44:55");
    EXPECT_EQ(MacAddressOfPage199(page.data(), 118), "00:11:22:33:44:55");
    // A page has to have at least 118 bytes: 117 are refused although they reach the last
    // character. A null page is refused whatever size is given with it.
    EXPECT_FALSE(MacAddressOfPage199(page.data(), 117).has_value());
    EXPECT_FALSE(MacAddressOfPage199(nullptr, 200).has_value());
}

}  // namespace

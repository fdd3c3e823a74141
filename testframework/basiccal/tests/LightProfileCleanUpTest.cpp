// The clean-up of light profiles of sums on small drawn profiles: missing
// values from their neighbours, coloured stripes and level stripes.
#include <gtest/gtest.h>

#include "LightProfileRig.h"

namespace basiccaltest {
namespace {

// Checks three steps that work on a light profile, a list of column sums in which a negative entry
// means missing and its absolute value is the reading before filtering. Two steps take stripes out
// by turning entries negative, one by colour balance and one by level; the third replaces negative
// entries by interpolation or by that absolute value. Each fixture holds one picture, one profile
// and one set of result counters: Start renews the first two, while the counters live on within a
// test. Scanner type and profile kind decide whether a stripe step runs.
constexpr int kMissing = static_cast<int>(0x84370132);

class CleanUpTest : public LightProfileTest {
protected:
    void SetUp() override
    {
        LightProfileTest::SetUp();
        m_g.cameras = 1;
        m_results.m_iBadWarningCount = 0;
        // 100 dpi: half an inch is 50 pixels; the gap limit 0.05 inch is 5.
        m_settings.LimitLightProfileCalcedFromNeighborMaxWidth_inch = 0.05;
    }
    // A profile picture of `width` pixels at 100 dpi and its profile.
    void Start(bool rgb, int width, int32_t value, int resolution = 100)
    {
        Make(m_pic, rgb, width, 2, 0, resolution);
        // The length counts pixels, not elements: it stays at the width for RGB too, although the
        // profile then holds three entries per pixel in the order red, green, blue.
        m_cal->m_iAreaBufferLength = width;
        m_profile.assign(static_cast<size_t>(width * (rgb ? 3 : 1)), value);
    }
    // Returns 0 when the profile was processed and kMissing when the picture or the divisor was
    // refused.
    int Fill(int32_t divisor = 1)
    {
        return m_cal->LightProfileAddMissingValues(m_pic, m_profile.data(), &divisor);
    }
    CPicture m_pic;
    std::vector<int32_t> m_profile;
};

struct GapCase {
    const char* name;
    std::vector<std::pair<int, int32_t>> set;       // element, value before
    std::vector<std::pair<int, int32_t>> expected;  // element, value after
    // Both counts are in elements, not runs: a run of five counts as 5.
    int calced;
    int unfiltered;
};

// A run is interpolated only if it is at most 5 elements long, lies more than 50 elements from
// either end of the line and has a valid value after it. Otherwise its entries get their sign
// turned. The smallest int32 has no positive counterpart, so it must become the largest one
// instead of overflowing.
TEST_F(CleanUpTest, MissingRunsAreInterpolatedOrSetToUnfiltered)
{
    const GapCase cases[] = {
        {"100 and 130 across a gap of two", {{150, 100}, {151, -7}, {152, -7}, {153, 130}}, {{151, 110}, {152, 120}}, 2, 0},
        {"run of exactly G", {{100, -77}, {101, -77}, {102, -77}, {103, -77}, {104, -77}},
         {{100, 200}, {104, 200}}, 5, 0},
        {"run one longer", {{100, -77}, {101, -77}, {102, -77}, {103, -77}, {104, -77}, {105, -77}},
         {{100, 77}, {105, 77}}, 0, 6},
        {"within half an inch of the start", {{50, -77}}, {{50, 77}}, 0, 1},
        {"just beyond half an inch", {{51, -77}}, {{51, 200}}, 1, 0},
        {"within half an inch of the end", {{250, -77}}, {{250, 77}}, 0, 1},
        {"just before that", {{249, -77}}, {{249, 200}}, 1, 0},
        {"no valid value after the run", {{298, -77}, {299, -78}}, {{298, 77}, {299, 78}}, 0, 2},
        {"the smallest value", {{299, std::numeric_limits<int32_t>::min()}},
         {{299, std::numeric_limits<int32_t>::max()}}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 200 on both sides of a lone gap makes an interpolated element 200, which cannot be
        // confused with the 77 of an unfiltered one.
        Start(false, 300, 200);
        for (const auto& [e, v] : c.set)
            m_profile[static_cast<size_t>(e)] = v;
        ASSERT_EQ(Fill(), 0);
        for (const auto& [e, v] : c.expected)
            EXPECT_EQ(m_profile[static_cast<size_t>(e)], v) << e;
        // No negative entry may survive the fill, whichever way it was replaced.
        for (int32_t v : m_profile)
            ASSERT_GE(v, 0);
        // The counters are not reset between the cases, so these checks also show that a call
        // overwrites the counts of the one before.
        EXPECT_EQ(m_results.m_iLightProfileCalcedFromNeighbor_gray[0][0], c.calced);
        EXPECT_EQ(m_results.m_iLightProfileSetToUnfiltered_gray[0][0], c.unfiltered);
    }
    EXPECT_TRUE(Logged("Black elements included in limit check: pixel 51..250"));
}

// The picture gets the filled value after division: 110 / 2 = 55 and 120 / 2 = 60 for the
// interpolated columns, 90 / 2 = 45 for column 10, which is too near the start to be interpolated.
TEST_F(CleanUpTest, FilledColumnsArePaintedWithValueOverDivisor)
{
    Start(false, 300, 200);
    m_profile[150] = 100;
    m_profile[151] = -9;
    m_profile[152] = -9;
    m_profile[153] = 130;
    m_profile[10] = -90;
    ASSERT_EQ(Fill(2), 0);
    EXPECT_TRUE(ColumnIs(m_pic, 151, 55));
    EXPECT_TRUE(ColumnIs(m_pic, 152, 60));
    EXPECT_TRUE(ColumnIs(m_pic, 10, 45));
    EXPECT_TRUE(ColumnIs(m_pic, 153, 0));  // a valid value is not painted
}

TEST_F(CleanUpTest, RunAtACameraStartUsesTheCameraBeforeAndMayReachIntoTheNext)
{
    m_g.cameras = 2;
    Start(false, 300, 200);
    m_pic.m_BiC[0] = 150;
    m_pic.m_BiC[1] = 150;
    // The run 148..149 lies between 100 at 147 and 160 at 150, so it rises by 60 / 3 = 20 per
    // element to 120 and 140. The half inch without interpolation applies to the ends of the line,
    // not to the seam between cameras.
    m_profile[148] = -1;  // camera A's end, its run reaching into camera B
    m_profile[149] = -1;
    m_profile[147] = 100;
    m_profile[150] = 160;
    m_profile[170] = 120;  // camera B's own run
    m_profile[171] = -1;
    m_profile[172] = 180;
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(m_profile[148], 120);
    EXPECT_EQ(m_profile[149], 140);
    EXPECT_EQ(m_profile[171], 150);
    // Two elements of camera A and one of camera B: the counter adds up the cameras of one call.
    EXPECT_EQ(m_results.m_iLightProfileCalcedFromNeighbor_gray[0][0], 3);

    // A run at camera B's first element takes the last value of camera A,
    // which already holds its unfiltered value when it was missing.
    Start(false, 300, 200);
    m_pic.m_BiC[0] = 150;
    m_pic.m_BiC[1] = 150;
    m_profile[140] = -90;  // camera A: no valid value up to 149 in reach ...
    for (int e = 141; e < 150; ++e)
        m_profile[static_cast<size_t>(e)] = -90;  // ... a run of ten: unfiltered
    m_profile[150] = -1;
    m_profile[151] = -1;
    m_profile[152] = 150;
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(m_profile[149], 90);
    // Camera A has to be finished first: element 149 then holds 90 instead of -90, and the steps
    // to 150 at element 152 are 60 / 3 = 20. Reading the old -90 would give -10 here.
    EXPECT_EQ(m_profile[150], 110);
    EXPECT_EQ(m_profile[151], 130);
}

TEST_F(CleanUpTest, CountersLimitsAndLogLines)
{
    Start(false, 300, 200);
    m_results.m_iLightProfileCalcedFromNeighborMaxWidth_gray[0][0] = 3;
    m_results.m_iLightProfileCalcedFromNeighbor_gray[0][0] = 50;  // assigned, not added to
    m_profile[100] = -1;
    m_profile[101] = -1;
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(m_results.m_iLightProfileCalcedFromNeighborMaxWidth_gray[0][0], 3);  // only grows
    EXPECT_EQ(m_results.m_iLightProfileCalcedFromNeighbor_gray[0][0], 2);
    EXPECT_EQ(m_results.m_iBadWarningCount, 0);  // 2 of a limit of 3 (1 % of 300)
    EXPECT_TRUE(Logged("Black all camera A gray: 2 elements calculated from neighbor (max width 2, pixel 100..101)"));
    EXPECT_TRUE(Logged("Black all camera A gray: 0 elements set to unfiltered value"));
    EXPECT_FALSE(LoggedContaining("(pixel 100..101) calculated from neighbor"));  // 2 is not above G / 2

    // Four interpolated and four set to unfiltered: both above 3.
    Start(false, 300, 200);
    // A run of four is still short enough to interpolate, but wider than half the gap limit, so it
    // gets a log line of its own.
    for (int e : {100, 101, 102, 103})
        m_profile[static_cast<size_t>(e)] = -1;
    // These four would be short enough to interpolate; being within 50 elements of the start is
    // what sends them to the unfiltered value.
    for (int e : {10, 11, 12, 13})
        m_profile[static_cast<size_t>(e)] = -5;
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(m_results.m_iLightProfileCalcedFromNeighborMaxWidth_gray[0][0], 4);
    EXPECT_EQ(m_results.m_iBadWarningCount, 2);
    EXPECT_TRUE(Logged("Black camera A color 0: 4 elements (pixel 100..103) calculated from neighbor"));
    EXPECT_TRUE(Logged("Black gray LightProfileBadWarningCount: 0 -> 2"));

    // A maximum width above G raises a warning for every camera and colour.
    Start(true, 300, 200);
    // The two warnings from the step above are still in the counter, so it is cleared to count
    // this call alone.
    m_results.m_iBadWarningCount = 0;
    m_results.m_iLightProfileCalcedFromNeighborMaxWidth_color[0][0] = 16;
    ASSERT_EQ(Fill(), 0);
    // No element is missing in this picture. The three warnings come from the stored width of 16
    // alone, one for each colour of the single camera.
    EXPECT_EQ(m_results.m_iBadWarningCount, 3);
    EXPECT_TRUE(Logged("Black all camera A color 2: 0 elements calculated from neighbor (max width 1, pixel 0..0)"));
}

// The neighbours of an RGB element are those of the same colour, three entries away: green 100 and
// 140 give 120. Taking the adjacent entries, red and blue at 200, would give 200.
TEST_F(CleanUpTest, ColourRunsAreFilledPerColour)
{
    Start(true, 300, 200);
    m_profile[3 * 150 + 1] = -5;  // green of pixel 150
    m_profile[3 * 149 + 1] = 100;
    m_profile[3 * 151 + 1] = 140;
    ASSERT_EQ(Fill(), 0);
    EXPECT_EQ(m_profile[3 * 150 + 1], 120);
    EXPECT_EQ(m_profile[3 * 150], 200);
    EXPECT_EQ(m_results.m_iLightProfileCalcedFromNeighbor_color[0][0], 1);
    // A colour picture leaves the gray counter at -1, its value before any run.
    EXPECT_EQ(m_results.m_iLightProfileCalcedFromNeighbor_gray[0][0], -1);
}

TEST_F(CleanUpTest, PictureThatDoesNotFitOrZeroDivisorChangesNothing)
{
    Start(false, 300, 200);
    m_profile[100] = -1;
    const auto before = m_profile;
    EXPECT_EQ(Fill(0), kMissing);
    EXPECT_EQ(Fill(-3), kMissing);
    m_cal->m_iAreaBufferLength = 299;  // a profile shorter than the picture
    EXPECT_EQ(Fill(), kMissing);
    // One comparison covers the three refused calls: the checks come before the first write to the
    // profile.
    EXPECT_EQ(m_profile, before);
    EXPECT_EQ(m_results.m_iLightProfileCalcedFromNeighbor_gray[0][0], -1);
    EXPECT_TRUE(Logged("ERROR: CPCAidedBasicCalibration::LightProfileAddMissingValues missing picture"));
    int32_t divisor = 0;
    // The gray skip takes precedence over the zero divisor, hence 0 and not an error. The same
    // divisor is refused below once the picture is RGB.
    EXPECT_EQ(m_cal->LightProfileRemoveColoredStribes(m_pic, m_profile.data(), &divisor), 0);  // gray: skipped
    Start(true, 300, 200);
    EXPECT_EQ(m_cal->LightProfileRemoveColoredStribes(m_pic, m_profile.data(), &divisor), kMissing);
    // A black profile would be skipped with 0, so the profile has to be white for the divisor to
    // matter.
    m_cal->m_bWhiteProfile = true;
    EXPECT_EQ(m_cal->LightProfileRemoveLevelStribes(m_pic, m_profile.data(), &divisor), kMissing);
}

// ---- Coloured stripes ----

class ColouredStripesTest : public CleanUpTest {
protected:
    int Remove(int32_t divisor = 1)
    {
        return m_cal->LightProfileRemoveColoredStribes(m_pic, m_profile.data(), &divisor);
    }
    // Takes a pixel index and writes the three entries from 3 * pixel on; the checks in the tests
    // use element indices, so pixel 20 is elements 60 to 62.
    void SetPixel(int pixel, int32_t r, int32_t g, int32_t b)
    {
        m_profile[static_cast<size_t>(3 * pixel)] = r;
        m_profile[static_cast<size_t>(3 * pixel + 1)] = g;
        m_profile[static_cast<size_t>(3 * pixel + 2)] = b;
    }
};

// Pixel 10 is far off balance, so a step that ran by mistake would change the profile. The
// counters must stay at -1, which tells a skipped step from one that ran and removed 0; both
// profile kinds are checked because the cases mix them.
TEST_F(ColouredStripesTest, SkippedPicturesAndScanners)
{
    struct Case {
        const char* name;
        bool rgb;
        int type;
        bool white;
        bool lightOff;
        const char* reason;
    } cases[] = {
        {"gray", false, 2, true, false, " skipped because not color scan"},
        {"CIS", true, 7, true, false, " skipped because CIS scanner"},
        {"CIS type 8", true, 8, false, false, " skipped because CIS scanner"},
        {"black without light", true, 2, false, true, " skipped because black scan without light"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_g.type = c.type;
        m_cal->m_bWhiteProfile = c.white;
        m_cal->m_bBlackWithLightOff = c.lightOff;
        Start(c.rgb, 30, 200);
        if (c.rgb)
            SetPixel(10, 200, 50, 200);
        const auto before = m_profile;
        EXPECT_EQ(Remove(), 0);
        EXPECT_EQ(m_profile, before);
        EXPECT_TRUE(Logged(std::string("Note: CPCAidedBasicCalibration::LightProfileRemoveColoredStribes") + c.reason));
        EXPECT_EQ(m_results.m_iLightProfileColorStribesRemoved[0][0], -1);
        EXPECT_EQ(m_results.m_iLightProfileColorStribesRemoved[0][1], -1);
    }
}

// The limit depends on the red mean after division: 2000 with divisor 10 gives the same 0.06 as
// 200 with divisor 1. The log label stays Black in the white cases, as it does not follow the
// flag.
TEST_F(ColouredStripesTest, ColourLimitFromTheDivisorAndTheRedMean)
{
    struct Case {
        bool white;
        int32_t red;
        int32_t divisor;
        const char* line;
    } cases[] = {
        {true, 200, 1, "Black camera A MeanNormGreen 1.0000, MeanNormBlue 1.0000, MaxColorDiff  0.0600"},
        {false, 10, 1, "Black camera A MeanNormGreen 1.0000, MeanNormBlue 1.0000, MaxColorDiff  0.3000"},
        {true, 2000, 10, "Black camera A MeanNormGreen 1.0000, MeanNormBlue 1.0000, MaxColorDiff  0.0600"},
    };
    for (const auto& c : cases) {
        m_cal->m_bWhiteProfile = c.white;
        Start(true, 30, c.red);
        EXPECT_EQ(Remove(c.divisor), 0);
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
}

TEST_F(ColouredStripesTest, PixelsOffTheCameraBalanceAreMarkedMissing)
{
    m_cal->m_bWhiteProfile = true;
    Start(true, 1000, 1000);
    SetPixel(20, 1000, 1070, 1000);  // green 7 % off: above 0.052
    SetPixel(30, 1000, 1000, 1040);  // blue 4 % off: kept
    SetPixel(40, -3, 5000, 1000);    // red missing: never judged
    SetPixel(50, 0, 5000, 1000);     // red 0: never judged
    SetPixel(999, 1000, 3000, 1000);  // the camera's last pixel: never judged
    ASSERT_EQ(Remove(), 0);
    // The whole pixel is negated, not just the green that was off. Keeping the magnitudes leaves
    // the later fill an unfiltered value to fall back on.
    EXPECT_EQ(m_profile[60], -1000);
    EXPECT_EQ(m_profile[61], -1070);
    EXPECT_EQ(m_profile[62], -1000);
    EXPECT_TRUE(ColumnIs(m_pic, 61, 101));
    EXPECT_EQ(m_profile[92], 1040);
    EXPECT_EQ(m_profile[121], 5000);
    EXPECT_EQ(m_profile[151], 5000);
    EXPECT_EQ(m_profile[2998], 3000);
    EXPECT_EQ(m_results.m_iLightProfileColorStribesRemoved[0][1], 1);
    EXPECT_TRUE(Logged("Black camera A number of removed colored pixels: 1"));
}

TEST_F(ColouredStripesTest, WarningAfterEveryCameraPastTheLimitAndZeroRedMean)
{
    m_cal->m_bWhiteProfile = true;
    m_g.cameras = 4;
    m_settings.LimitLightProfileColorStribesRemoved_percent = 0.2;  // 0.6 of 300 elements
    // 100 pixels over four cameras make 25 pixels, or 75 elements, each. One green of 1500 lifts
    // its camera's mean ratio to about 1.02, so the other pixels are only 0.02 off and stay.
    Start(true, 100, 1000);
    for (int c = 0; c < 4; ++c)
        m_pic.m_BiC[c] = 75;
    SetPixel(10, 1000, 1500, 1000);  // camera A
    SetPixel(30, 1000, 1500, 1000);  // camera B
    for (int p = 50; p < 75; ++p)    // camera C: red 0 everywhere
        SetPixel(p, 0, 1000, 1000);
    SetPixel(80, 1000, 1500, 1000);  // camera D
    ASSERT_EQ(Remove(), 0);
    EXPECT_EQ(m_results.m_iLightProfileColorStribesRemoved[0][1], 3);
    // The check uses the running total and is repeated after each camera, so even the skipped
    // camera C adds a warning: totals 1, 2, 2 and 3 are all above 0.6.
    EXPECT_EQ(m_results.m_iBadWarningCount, 4);  // A, B, C (running total 2), D
    EXPECT_TRUE(LoggedContaining("Black camera C skipped"));
    for (int32_t v : m_profile)
        ASSERT_NE(v, 0x7FFFFFFF);
}

// ---- Level stripes ----

class LevelStripesTest : public CleanUpTest {
protected:
    void SetUp() override
    {
        CleanUpTest::SetUp();
        m_cal->m_bWhiteProfile = true;
    }
    int Remove(int32_t divisor = 1)
    {
        return m_cal->LightProfileRemoveLevelStribes(m_pic, m_profile.data(), &divisor);
    }
};

TEST_F(LevelStripesTest, SkippedForCisScannersAndBlackProfiles)
{
    Start(false, 200, 100);
    m_profile[60] = 500;
    const auto before = m_profile;
    m_g.type = 8;
    EXPECT_EQ(Remove(), 0);
    EXPECT_TRUE(Logged("Note: CPCAidedBasicCalibration::LightProfileRemoveLevelStribes skipped because CIS scanner"));
    m_g.type = 2;
    m_cal->m_bWhiteProfile = false;
    EXPECT_EQ(Remove(), 0);
    EXPECT_TRUE(Logged("Note: CPCAidedBasicCalibration::LightProfileRemoveLevelStribes skipped because black profile"));
    EXPECT_EQ(m_profile, before);
}

// A sample is s neighbouring elements judged by their sum. The single 400 at element 61 pulls its
// whole sample out, including the elements at 100: 60..62 for s 3, 60..63 for s 4 and 60..61 for s
// 2.
TEST_F(LevelStripesTest, SampleSizesAndWindowsOfThePictureKinds)
{
    struct Case {
        const char* name;
        bool rgb;
        int dpi;
        int s;
    } cases[] = {{"RGB", true, 600, 3}, {"gray 1200", false, 1200, 4}, {"gray 600", false, 600, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh counters for each kind, since two of the three kinds use the same gray counter.
        m_results.Reset();
        Start(c.rgb, 200, 100, c.dpi);
        m_profile[61] = 400;
        ASSERT_EQ(Remove(), 0);
        const int first = 61 - 61 % c.s;
        for (int e = 0; e < 100; ++e)
            EXPECT_EQ(m_profile[static_cast<size_t>(e)] < 0, e >= first && e < first + c.s) << e;
        EXPECT_TRUE(ColumnIs(m_pic, first, 102));
        EXPECT_EQ(c.rgb ? m_results.m_iLightProfileLevelStribesRemoved_color[0][1]
                        : m_results.m_iLightProfileLevelStribesRemoved_gray[0][1],
                  c.s);
    }
}

TEST_F(LevelStripesTest, JudgedRangeOverlapsAndDarkProfiles)
{
    // Gray 600 dpi: s 2, w 20, W 40; N 400: window starts 0, 20, ... 300,
    // each judging its first 19 samples: elements up to 337.
    struct Case {
        const char* name;
        int32_t level;
        std::vector<int> spikes;
        int removed;
    } cases[] = {
        {"last judged sample", 100, {336}, 2},
        {"beyond the judged range", 100, {338, 358, 398}, 0},
        {"overlapping windows remove once", 100, {30}, 2},
        {"too dark for a white profile", 40, {100}, 0},
        {"a dark sample", 100, {150, -1000}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(false, 400, c.level);
        for (int e : c.spikes)
            if (e >= 0)
                m_profile[static_cast<size_t>(e)] = c.level * 4;
        // A negative second entry is no position but a switch: the first position gets 1 instead
        // of four times the level, which shows that samples below the mean are removed as well as
        // those above it.
        if (c.spikes.size() == 2 && c.spikes[1] < 0)
            m_profile[static_cast<size_t>(c.spikes[0])] = 1;
        ASSERT_EQ(Remove(), 0);
        EXPECT_EQ(m_results.m_iLightProfileLevelStribesRemoved_gray[0][1], c.removed);
    }
}

TEST_F(LevelStripesTest, TrimmedMeanOverTheMiddleSamples)
{
    // Gray 1200 dpi, s 4, w 10: one window over elements 0..39. Six valid
    // samples: 400, 400, 400, 420, 2000 and, as the last (never judged)
    // sample, 10. Dropping one on each side leaves a mean of 405: 420 stays.
    Start(false, 100, 100, 1200);
    auto sample = [&](int j, int32_t each) {
        for (int i = 0; i < 4; ++i)
            m_profile[static_cast<size_t>(4 * j + i)] = each;
    };
    for (int j : {1, 3, 5, 7})
        sample(j, -1);
    // Four entries of 105 sum to 420, which is 15 above the trimmed mean (3 * 400 + 420) / 4 =
    // 405. Without trimming, the 2000 and the 10 would move the mean to 3630 / 6 = 605.
    sample(6, 105);
    sample(8, 500);
    sample(9, 2);
    // The last two entries make the sum of sample 9 2 + 2 + 3 + 3 = 10, the low value that
    // trimming drops.
    m_profile[38] = 3;
    m_profile[39] = 3;
    ASSERT_EQ(Remove(), 0);
    // Only sample 8, elements 32 to 35, is removed. Sample 9 is much further below the mean than
    // sample 6 is above it, yet keeps its 2 because the window does not judge its last sample.
    EXPECT_EQ(m_results.m_iLightProfileLevelStribesRemoved_gray[0][1], 4);
    EXPECT_EQ(m_profile[32], -500);
    EXPECT_EQ(m_profile[24], 105);
    EXPECT_EQ(m_profile[36], 2);
}

}  // namespace
}  // namespace basiccaltest

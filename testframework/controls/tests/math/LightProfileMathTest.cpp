/*
 * Checks the integer and pixel arithmetic behind a light profile display: scaling of sample bytes,
 * reduction of samples to screen columns, camera segments, zooming and scrolling, slope lines and
 * gauges. A view is a centre sample and a zoom; VisibleRange turns it into a sample range, which
 * ReduceToColumns spreads over the window. Many cases sit at limits, where a result must saturate,
 * clamp or stay empty. The tests are independent of each other, but inside some of them a value is
 * carried from step to step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/LightProfileMath.h"

using namespace qln::controls;

namespace {

// Expanding maps the signed value v to (v + 32) x 4: 31 becomes 252, and the byte 224, which is
// -32, becomes 0. Compressing divides by 4 and takes 32 off again.
TEST(SignedProfile, ExpandAndCompressAreInverseOverTheSignedRange) {
    std::vector<uint8_t> bytes = {0, 31, 224};
    ExpandSignedProfile(bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{128, 252, 0}));
    std::vector<uint8_t> spread = {0, 128, 252};
    CompressSignedProfile(spread);
    EXPECT_EQ(spread, (std::vector<uint8_t>{224, 0, 31}));

    // The 64 values -32..31 are the ones whose expanded form fits a byte, so the round trip must
    // return them unchanged.
    std::vector<uint8_t> all;
    for (int v = -32; v <= 31; ++v)
        all.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
    std::vector<uint8_t> back = all;
    ExpandSignedProfile(back);
    CompressSignedProfile(back);
    EXPECT_EQ(back, all);
}

TEST(SignedProfile, PlainScaleWrapsUpAndTruncatesDown) {
    std::vector<uint8_t> up = {1, 63, 64, 200};
    ScaleProfileUp(up);
    // The product keeps its low byte only: 64 x 4 = 256 becomes 0, and 200 x 4 = 800 becomes 32.
    EXPECT_EQ(up, (std::vector<uint8_t>{4, 252, 0, 32}));
    std::vector<uint8_t> down = {3, 4, 255};
    ScaleProfileDown(down);
    EXPECT_EQ(down, (std::vector<uint8_t>{0, 1, 63}));
}

// Rows count downwards, so zero lies at the full height and larger values nearer to row 0. The top
// value 255 at height 256 stops at row 1, and 100 percent lands on that same row.
TEST(VerticalScale, ValueAndPercentMapping) {
    EXPECT_EQ(ProfileY(0, 256), 256);
    EXPECT_EQ(ProfileY(255, 256), 1);
    EXPECT_EQ(ProfileY(128, 128), 64);
    EXPECT_EQ(PercentY(100, 256), 1);
    EXPECT_EQ(PercentY(0, 200), 200);
}

// A column's range includes both its ends, so ten samples per column give eleven entries. The
// shared sample joins the drawn curve between neighbouring columns.
TEST(ColumnReduction, FiveThousandSamplesOverFiveHundredColumnsGiveElevenEach) {
    const ColumnReduction r = ReduceToColumns(5000, 500, 1, 0, 4999);
    ASSERT_TRUE(r.rightwards);
    EXPECT_DOUBLE_EQ(r.samplesPerColumn, 10.0);
    ASSERT_EQ(r.columns.size(), 500u);
    for (int x : {0, 1, 250, 498}) {
        const ProfileColumn& c = r.columns[static_cast<size_t>(x)];
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.from, 10 * x);
        EXPECT_EQ(c.to, 10 * x + 10);  // shared with the next column
    }
    // The last column names no sample past the profile.
    EXPECT_EQ(r.columns.back().to, 4999);

    std::vector<uint8_t> profile(5000, 100);
    profile[20] = 7;   // column 1 and 2 share sample 20
    profile[25] = 250;
    // Column 1 covers 10..20 and column 2 covers 20..30, so the low value at 20 shows in both and
    // the peak at 25 only in the second.
    const ColumnSpread one = SpreadOf(profile, r.columns[1]);
    EXPECT_EQ(one.minimum, 7);
    EXPECT_EQ(one.maximum, 100);
    const ColumnSpread two = SpreadOf(profile, r.columns[2]);
    EXPECT_EQ(two.minimum, 7);
    EXPECT_EQ(two.maximum, 250);
}

TEST(ColumnReduction, RightHalfDrawsLeftwardsAndBorderLandsInTheColumnOfItsPredecessor) {
    // Zoom 2 centred at 3750: samples 2500..5000, drawn from x = 500 down to 0.
    const SampleRange range = VisibleRange({3750, 2}, 5000);
    EXPECT_EQ(range.first, 2500);
    EXPECT_EQ(range.last, 5000);
    // Zoom 2 halves the samples per column: 5000 / (500 x 2) = 5. Both edges 500 and 0 get a
    // column here, which makes 501, and the first one starts at 4999 because sample 5000 does not
    // exist.
    const ColumnReduction r = ReduceToColumns(5000, 500, 2, range.first, range.last);
    ASSERT_FALSE(r.rightwards);
    ASSERT_EQ(r.columns.size(), 501u);
    EXPECT_EQ(r.columns.front().x, 500);
    EXPECT_EQ(r.columns.front().from, 4999);
    EXPECT_EQ(r.columns.back().x, 0);

    const int border = 4000;
    int drawnAt = -1;
    for (const ProfileColumn& c : r.columns)
        if (ColumnMeetsBorder(c, r.rightwards, border)) {
            drawnAt = c.x;
            break;
        }
    // Drawn leftwards, a border belongs to the column holding the sample before it. Entry 200
    // stands at x = 500 - 200 = 300 and reaches down past 3999.
    EXPECT_EQ(drawnAt, 300);
    EXPECT_TRUE(ColumnHoldsSample(r.columns[200], border - 1));
    EXPECT_FALSE(ColumnMeetsBorder(r.columns[199], r.rightwards, border));  // holds 4000, not 3999
}

TEST(ColumnReduction, RefusesNothingButReadsNothingForEmptyInput) {
    EXPECT_TRUE(ReduceToColumns(0, 500, 1, 0, 0).columns.empty());
    EXPECT_TRUE(ReduceToColumns(5000, 0, 1, 0, 4999).columns.empty());
    // A window wider than the old fixed column table: every column stays in the profile.
    const ColumnReduction wide = ReduceToColumns(200, 6000, 1, -50, 900);
    ASSERT_EQ(wide.columns.size(), 6000u);
    for (const ProfileColumn& c : wide.columns) {
        EXPECT_GE(c.Lowest(), 0);
        EXPECT_LE(c.Highest(), 199);
    }
}

// An end is exclusive: sample 100 already belongs to segment 1. Seven ends divide the profile into
// eight segments, so a sample past the last end is in segment 7.
TEST(Segments, SampleSegmentCountsTheEndsAboveIt) {
    const int ends[kSegmentEnds] = {100, 200, 300, 400, 500, 600, 700};
    EXPECT_EQ(SegmentOfSample(ends, 50), 0);
    EXPECT_EQ(SegmentOfSample(ends, 100), 1);
    EXPECT_EQ(SegmentOfSample(ends, 650), 6);
    EXPECT_EQ(SegmentOfSample(ends, 800), 7);
}

TEST(Segments, EndsComeFromCamerasAToGEachAThird) {
    // Each count is divided before it is added: 301 and 302 both give 100, so the third end is
    // 300, whereas a third of the sum 903 would be 301. The eighth camera has no end and its count
    // is ignored.
    const int pix[kCameras] = {300, 301, 302, 300, 300, 300, 300, 99999};
    int ends[kSegmentEnds];
    SegmentEndsFromCameraPix(pix, ends);
    const int expected[kSegmentEnds] = {100, 200, 300, 400, 500, 600, 700};
    for (int i = 0; i < kSegmentEnds; ++i)
        EXPECT_EQ(ends[i], expected[i]) << i;
    const int huge[kCameras] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0};
    SegmentEndsFromCameraPix(huge, ends);
    // A third of INT32_MAX fits three times into an int; from the fourth camera on the sum would
    // overflow and must stay at the maximum.
    EXPECT_EQ(ends[6], INT32_MAX);
}

TEST(Segments, CameraLettersStandAtTheMiddleOfTheirSegments) {
    const int ends[kSegmentEnds] = {1000, 2000, 3000, 0, 0, 0, 0};
    // Three ends in use leave a fourth, open segment that also gets a letter. With seven ends in
    // use the count stays at 7.
    EXPECT_EQ(CameraLetterCount(ends), 4);
    EXPECT_EQ(CameraLetterX(ends, 0, 0, 8000, 800, 1), 50);
    EXPECT_EQ(CameraLetterX(ends, 1, 0, 8000, 800, 1), 150);
    // The middle of segment 2 is sample 2500; less the first visible sample 1000, at ten samples
    // per pixel, that is 150.
    EXPECT_EQ(CameraLetterX(ends, 2, 1000, 8000, 800, 1), 150);
    const int all[kSegmentEnds] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(CameraLetterCount(all), 7);
    // The view starts at 2500 - 1250 = 1250 and shows 0.2 pixels per sample, so 3000 lies at 1750
    // x 0.2 = 350.
    EXPECT_EQ(SegmentEndX(3000, 2500, 2, 500, 5000), 350);
    EXPECT_EQ(SegmentEndX(2000, 2500, 2, 500, 5000), 150);
    EXPECT_EQ(SegmentEndX(INT32_MAX, -5, 33554432, 60000, 101), INT32_MAX);
}

TEST(View, ZoomInAtTheLeftEdgeKeepsTheViewInsideTheProfile) {
    const ProfileView v = ZoomInAt({2500, 1}, 5000, 500, 0);
    EXPECT_EQ(v.zoom, 2);
    // The click is on sample 0, but a view of 2500 samples needs its centre at least 1250 from the
    // edge.
    EXPECT_EQ(v.center, 1250);
    EXPECT_EQ(VisibleRange(v, 5000).first, 0);
    // A click at the centre keeps it.
    EXPECT_EQ(ZoomInAt({2500, 1}, 5000, 500, 250).center, 2500);
    // A click a quarter in from the right moves the centre by a quarter view.
    EXPECT_EQ(ZoomInAt({2500, 1}, 5000, 500, 375).center, 3750);
}

TEST(View, ZoomStopsDoublingAtTheLimit) {
    ProfileView v{2500, 16777216};
    v = ZoomInAt(v, 5000, 500, 250);
    EXPECT_EQ(v.zoom, 33554432);
    v = ZoomInAt(v, 5000, 500, 250);
    EXPECT_EQ(v.zoom, 33554432);
}

TEST(View, ZoomOut) {
    EXPECT_EQ(ZoomOut({100, 2}, 5000).zoom, 1);
    EXPECT_EQ(ZoomOut({100, 2}, 5000).center, 2500);
    EXPECT_EQ(ZoomOut({100, 1}, 5000).zoom, 1);
    const ProfileView v = ZoomOut({100, 8}, 5000);
    EXPECT_EQ(v.zoom, 4);
    // At zoom 4 half a view is 5000 / 8 = 625, so the centre is held within 625..4375.
    EXPECT_EQ(v.center, 625);
    EXPECT_EQ(ZoomOut({4990, 8}, 5000).center, 4375);
}

TEST(View, ScrollBarAndScrolling) {
    const ScrollInfo info = ScrollInfoFor({1000, 4}, 5000);
    EXPECT_EQ(info.maximum, 5000);
    EXPECT_EQ(info.page, 1250);
    // The position is the first visible sample: the centre 1000 less half the page, 625.
    // CenterForScrollPosition at the end of this test goes the other way.
    EXPECT_EQ(info.position, 375);
    EXPECT_EQ(ScrollInfoFor({10, 100000}, 5000).page, 1);

    struct Case {
        ScrollCode code;
        int p;
        int expected;
    };
    // Range 0..100, page 25: a line is 2.
    const std::vector<Case> cases = {
        {ScrollCode::LineLeft, 10, 8},   {ScrollCode::LineLeft, 1, -1},    {ScrollCode::LineLeft, -3, 0},
        {ScrollCode::LineRight, 10, 12}, {ScrollCode::LineRight, 100, 102}, {ScrollCode::LineRight, 103, 100},
        {ScrollCode::PageLeft, 10, 0},   {ScrollCode::PageRight, 90, 100},  {ScrollCode::PageRight, 40, 65},
        {ScrollCode::Thumb, 10, 77},     {ScrollCode::Left, 50, 0},         {ScrollCode::Right, 50, 100},
        {ScrollCode::Other, 50, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollTo(c.code, c.p, 77, 0, 100, 25), c.expected) << static_cast<int>(c.code) << " " << c.p;
    EXPECT_EQ(CenterForScrollPosition(375, 5000, 4), 1000);
}

TEST(CameraRanges, OutOfRangeCameraOrWhichStoresNothingButResetsAnUnsetTable) {
    CameraRangeTable t;
    t.Set(8, 0, 5);
    EXPECT_FALSE(t.IsSet());
    t.Set(0, 2, 5);
    EXPECT_FALSE(t.IsSet());
    for (int c = 0; c < kCameras; ++c)
        EXPECT_EQ(t.Get(c, 0), -1);
    t.Set(0, 0, 10);
    t.Set(3, 1, 40);
    EXPECT_TRUE(t.IsSet());
    // The camera is valid and only the second argument is out of range, which leaves stored values
    // alone; the camera -1 below clears them.
    t.Set(1, 2, 7);  // set table: kept as it is
    EXPECT_EQ(t.Get(0, 0), 10);
    EXPECT_EQ(t.Get(3, 1), 40);
    t.Set(-1, 0, 3);  // clears and resets
    EXPECT_FALSE(t.IsSet());
    EXPECT_EQ(t.Get(0, 0), -1);
    EXPECT_EQ(t.Get(3, 1), -1);
}

TEST(Slope, ClampedColouredAndHiddenByDefault) {
    const SlopeLines steep = ComputeSlopeLines(3.0, 256);
    EXPECT_TRUE(steep.shown);
    EXPECT_FALSE(steep.green);
    // The slope is limited to 2 for drawing, but whether it is shown depends on the value before
    // that: 3.0 and 100.5 would both be limited to 2, yet only the first is shown.
    EXPECT_DOUBLE_EQ(steep.slope, 2.0);
    EXPECT_EQ(steep.count, 8);
    EXPECT_EQ(steep.leftY, 110);
    EXPECT_EQ(steep.rightY, 0);
    const SlopeLines gentle = ComputeSlopeLines(0.5, 255);
    EXPECT_TRUE(gentle.shown);
    EXPECT_TRUE(gentle.green);
    EXPECT_EQ(gentle.count, 4);
    EXPECT_FALSE(ComputeSlopeLines(-1e9, 256).shown);
    EXPECT_FALSE(ComputeSlopeLines(100.5, 256).shown);
    EXPECT_TRUE(ComputeSlopeLines(-100.0, 256).shown);
}

TEST(Gauge, BestValuesOnlyFallAndNeverBelowTheFloor) {
    double best = 14.8;
    const double floor = 14.5;
    // A new best must lie above the floor and below the old best. 14.4 and 14.5 are refused, 14.6
    // is taken, and 14.7 then no longer counts. The best is carried along, so the order of the
    // steps matters.
    const std::vector<std::pair<double, double>> steps = {
        {15.0, 14.8}, {14.9, 14.8}, {14.4, 14.8}, {14.5, 14.8}, {14.6, 14.6}, {14.7, 14.6}, {14.55, 14.55}};
    for (const auto& [current, expected] : steps) {
        best = UpdateGaugeBest(best, current, floor);
        EXPECT_DOUBLE_EQ(best, expected) << current;
    }
}

TEST(Gauge, EndPositionsAndMark) {
    // Not a local minimum: the distance to the best value, downwards when falling.
    EXPECT_EQ(GaugeEndY({14.7, 14.9, 15.0}, 14.8, 0.5, 200), 110);
    EXPECT_EQ(GaugeEndY({15.0, 14.9, 14.7}, 14.8, 0.5, 200), 90);
    // A local minimum: the neighbours' difference times the factor.
    EXPECT_EQ(GaugeEndY({15.0, 14.9, 14.95}, 14.8, 0.5, 200), 97);
    // The huge neighbour difference is limited to INT32_MAX before it is taken from the middle
    // row.
    EXPECT_EQ(GaugeEndY({1e300, 0.0, 1.0}, 14.8, 0.5, 200), 100 - INT32_MAX);

    // The mark is placed from the middle 100 of the width 200; 3.5 moves it by 3 whole pixels, and
    // large values stop at the edges 0 and 200.
    EXPECT_EQ(GaugeMarkX(3.5, 2, 0.0, 0, 200), 103);
    EXPECT_EQ(GaugeMarkX(3.5, 0, 1.0, 0, 200), 100);
    EXPECT_EQ(GaugeMarkX(0.0, 1, 2.0, 1, 200), 100);
    EXPECT_EQ(GaugeMarkX(1e6, 1, 0.0, 0, 200), 200);
    EXPECT_EQ(GaugeMarkX(-1e6, 1, 0.0, 0, 200), 0);
}

TEST(PadText15, PadsShortTextsOnly) {
    std::string a = "Red";
    // The text is padded in place, and the return value is its length afterwards.
    EXPECT_EQ(PadText15(a), 15);
    EXPECT_EQ(a, "Red            ");
    std::string b(20, 'x');
    EXPECT_EQ(PadText15(b), 20);
}

}  // namespace

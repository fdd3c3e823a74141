// The drawing items' arithmetic on its own: tables of the cases the items
// draw, and properties (coverage of the profile columns, label spacing)
// over ranges of sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "optotune/controls/ItemMath.h"

using namespace qln::optotune;

namespace {

// d is the position along the strip, and expected is the tab index, or -1 where no tab is hit.
struct TabCase {
    int width, count, corner, d, expected;
};

TEST(TabStrip, HitBandsAreStrictAndEndAtTheLastTab)
{
    // A position exactly on a boundary belongs to neither neighbour: with three tabs 104 is tab 0,
    // 105 is none and 106 is tab 1. Five tabs in 20 pixels with corners of 5 have no room left,
    // and eight in 4 pixels come to 4 / 8 = 0 in integers, so both give -1 everywhere.
    const TabCase cases[] = {
        // One tab: the whole body, between c / 2 and c / 2 + (w - c).
        {300, 1, 10, 5, -1}, {300, 1, 10, 6, 0}, {300, 1, 10, 294, 0}, {300, 1, 10, 295, -1},
        // Three tabs of 90 at a pitch of 100: boundaries at 105 and 205, the end at 305.
        {310, 3, 10, 104, 0}, {310, 3, 10, 105, -1}, {310, 3, 10, 106, 1}, {310, 3, 10, 205, -1},
        {310, 3, 10, 304, 2}, {310, 3, 10, 305, -1}, {310, 3, 10, 400, -1},
        // No tabs, or tabs narrower than a pixel.
        {310, 0, 10, 50, -1}, {310, -2, 10, 50, -1}, {20, 5, 5, 3, -1}, {4, 8, 0, 1, -1},
    };
    for (const TabCase& c : cases)
        EXPECT_EQ(TabAt(c.d, c.width, c.count, c.corner), c.expected)
            << c.width << " " << c.count << " " << c.corner << " at " << c.d;
}

TEST(TabStrip, WidthAndLabels)
{
    // The corners are taken off before dividing: (310 - 4 * 10) / 3 = 90 and (300 - 2 * 10) / 1 =
    // 280. A count of 0 returns 0 instead of dividing.
    EXPECT_EQ(TabWidth(310, 3, 10), 90);
    EXPECT_EQ(TabWidth(300, 1, 10), 280);
    EXPECT_EQ(TabWidth(300, 0, 10), 0);
    EXPECT_FALSE(TabsUsable(20, 5, 5));
    // Labels are cut to 99 characters; shorter ones pass unchanged.
    EXPECT_EQ(CutLabel(std::string(120, 'x')).size(), 99U);
    EXPECT_EQ(CutLabel("short"), "short");
    // The shorter wording depends on the number of tabs, not on the tab's index: it starts at six
    // tabs, even for the first one.
    EXPECT_EQ(CameraTabLabel(0, 5), "Camera A");
    EXPECT_EQ(CameraTabLabel(4, 5), "Camera E");
    EXPECT_EQ(CameraTabLabel(0, 6), "Cam A");
    EXPECT_EQ(CameraTabLabel(7, 8), "Cam H");
}

TEST(Gauge, PositionsFollowTheLinearThenLogarithmicScale)
{
    // w 200, full 100: k = 100 / 3; positive values left of the centre.
    const double k = 100.0 / 3.0;
    const struct {
        double v;
        double f;
    } cases[] = {{0, 0}, {0.5, 0.5 * k}, {1, k}, {10, 2 * k}, {-10, -2 * k}, {100, 3 * k}};
    for (const auto& c : cases) {
        // The cast truncates toward zero, so the two sides round differently. For 10 the offset
        // 66.67 becomes 67 and the position 83; for -10, -66.67 + 0.5 = -66.17 becomes -66 and the
        // position 216, not 217. Keep this order of adding and casting when changing the expected
        // value.
        const int expected = 50 + 100 - static_cast<int>(c.f + 0.5);
        EXPECT_EQ(GaugePosition(c.v, 50, 200, 100.0), expected) << c.v;
    }
    // A full value of 0 or 0.1 (no logarithmic part) stays finite.
    EXPECT_LE(std::abs(GaugePosition(5, 0, 200, 0.0)), kMaxCoordinate + 100);
    // At 0.1 the sum 1 + log10(0.1) is 0, which would make k infinite; at 0 the logarithm itself
    // is infinite. The limit allows 100 on top for the centre offset of half the width.
    EXPECT_LE(std::abs(GaugePosition(5, 0, 200, 0.1)), kMaxCoordinate + 100);
    // The edge moves left as the value grows: a full value leaves 0 and a value of 0 leaves the
    // whole width.
    EXPECT_EQ(GreenRedBoxRight(100, 100, 200), 0);
    EXPECT_EQ(GreenRedBoxRight(0, 100, 200), 200);
    // Dividing by a full value of 0 must end at the coordinate limit and not reach an int
    // conversion as infinity.
    EXPECT_EQ(GreenRedBoxRight(5, 0, 200), -kMaxCoordinate);
}

TEST(Gauge, MarkShadingAndGradients)
{
    // The flag picks red or green. The middle row has the full colour and the first row is darker;
    // a mark one row high takes the full colour instead of the dark edge.
    EXPECT_EQ(MarkRowColour(10, 20, true), (Rgb3{255, 18, 35}));
    EXPECT_EQ(MarkRowColour(10, 20, false), (Rgb3{18, 255, 35}));
    EXPECT_EQ(MarkRowColour(0, 20, true), (Rgb3{137, 0, 10}));
    EXPECT_EQ(MarkRowColour(0, 1, false), (Rgb3{18, 255, 35}));
    EXPECT_EQ(GreenRedGradient(0, 100), (Rgb3{0, 255, 0}));
    // The position is divided by the length, not by length - 1, and both channels truncate: 99 *
    // 255 / 100 = 252.45 gives 252, and the remaining 2.55 gives 2. The last row is thus not quite
    // pure red.
    EXPECT_EQ(GreenRedGradient(99, 100), (Rgb3{252, 2, 0}));
    EXPECT_EQ(RedGreenRedGradient(0, 100, false), (Rgb3{255, 0, 0}));
    EXPECT_EQ(RedGreenRedGradient(50, 100, false), (Rgb3{0, 255, 0}));
    EXPECT_EQ(RedGreenRedGradient(50, 100, true), (Rgb3{255, 255, 255}));
    // Half of a length of 1 is 0 in integers, so this size must not divide by the half.
    EXPECT_EQ(RedGreenRedGradient(0, 1, false), (Rgb3{255, 0, 0}));
}

TEST(Grid, LinesAndLabelPrecision)
{
    // The margin of 30 on both sides leaves 240 pixels, ten parts of 24. Only the nine inner lines
    // are returned, not the borders at 30 and 270.
    EXPECT_EQ(GridLines(0, 300, 30), (std::vector<int>{54, 78, 102, 126, 150, 174, 198, 222, 246}));
    // The range, not the value, chooses the decimals: one for 5, two for 0.25, three for 0.02.
    // Zero therefore gets as many digits as its neighbours.
    const struct {
        double value, range;
        const char* text;
    } labels[] = {{-5, 5, "-5.0"}, {0, 5, "0.0"}, {0.25, 0.25, "0.25"}, {0, 0.25, "0.00"},
                  {-0.025, 0.02, "-0.025"}, {0, 0.02, "0.000"}, {0.025, 0.02, "0.025"}};
    for (const auto& l : labels)
        EXPECT_EQ(GridLabel(l.value, l.range), l.text);
}

// Collects the indices of the labelled ticks in axis order; unlabelled ticks are left out.
std::vector<int> Labelled(const IndexAxis& axis)
{
    std::vector<int> out;
    for (const AxisTick& t : axis.ticks)
        if (t.labelled)
            out.push_back(t.index);
    return out;
}

TEST(IndexAxisTest, EqualEndsLabelFirstAndTheNext)
{
    // An empty range from 7 to 7 is widened by one index, which avoids a span of zero and leaves
    // just 7 and 8 to label.
    const IndexAxis axis = ComputeIndexAxis(300, 30, 10, 7, 7);
    const std::vector<int> labelled = Labelled(axis);
    ASSERT_FALSE(labelled.empty());
    EXPECT_EQ(labelled.front(), 7);
    EXPECT_EQ(labelled.back(), 8);
    for (int index : labelled)
        EXPECT_TRUE(index == 7 || index == 8);
}

TEST(IndexAxisTest, LabelsNeverCollideAndTheLastIsAlwaysLabelled)
{
    for (int width : {40, 60, 100, 250, 700, 1600}) {
        for (int last : {2, 5, 17, 100, 999, 21600}) {
            // Stands in for a text width that grows with the digits: 21600 takes 30 pixels, 100
            // and 999 take 20, smaller ends 12.
            const int tw = last >= 10000 ? 30 : last >= 100 ? 20 : 12;
            const IndexAxis axis = ComputeIndexAxis(width, width / 10, tw, 0, last);
            ASSERT_FALSE(axis.ticks.empty());
            // The end passed in is exclusive, so for 100 the last tick is 99. It must keep its
            // label even where an earlier one has to give way.
            EXPECT_EQ(axis.ticks.back().index, last - 1);
            EXPECT_TRUE(axis.ticks.back().labelled);
            // Far enough left that the first label passes the spacing check at any position.
            int previous = -1000000;
            for (const AxisTick& t : axis.ticks) {
                // Ticks that fall on the same pixel as the last label are skipped, since on narrow
                // axes several indices can share one pixel; the distance is required only between
                // different pixels.
                if (!t.labelled || t.px == previous)
                    continue;
                EXPECT_GE(t.px - previous, tw) << width << " " << last << " at " << t.index;
                previous = t.px;
            }
        }
    }
}

TEST(History, RangeStepAndGridOfSmallValues)
{
    double lo = 0.2, hi = 0.4;
    RoundHistoryRange(lo, hi);
    // The range grows outward: 0.2 down to 0 and one further to -1, 0.4 up to the half 0.5 and one
    // further to 1.5.
    EXPECT_DOUBLE_EQ(lo, -1.0);
    EXPECT_DOUBLE_EQ(hi, 1.5);
    EXPECT_DOUBLE_EQ(HistoryStep(lo, hi), 0.25);
    const std::vector<double> grid = HistoryGridValues(lo, hi);
    // The upper end is left out: 2.5 / 0.25 gives ten values, from -1.0 to 1.25.
    ASSERT_EQ(grid.size(), 10U);
    EXPECT_DOUBLE_EQ(grid.front(), -1.0);
    EXPECT_DOUBLE_EQ(grid.back(), 1.25);
    std::vector<double> whole;
    for (double v : grid)
        if (IsWholeNumber(v))
            whole.push_back(v);
    // Exact comparison works because quarter steps have exact binary representations, so no
    // rounding error builds up.
    EXPECT_EQ(whole, (std::vector<double>{-1.0, 0.0, 1.0}));
    EXPECT_DOUBLE_EQ(HistoryStep(0, 6), 0.5);
    EXPECT_DOUBLE_EQ(HistoryStep(0, 40), 4.0);
    // Values too large for half units to count still end.
    double big = 1e300, bigger = 1e300;
    // Near 1e300 neighbouring doubles lie around 1e284 apart, so adding a small step changes
    // nothing and a loop waiting to reach the end would not finish. The number of values has to be
    // bounded.
    RoundHistoryRange(big, bigger);
    EXPECT_LE(HistoryGridValues(big, bigger).size(), 1000U);
}

TEST(History, WindowFollowsTheNewestSample)
{
    HistoryWindow w = ComputeHistoryWindow(100, 1.0, 500, {});
    EXPECT_EQ(w.visible, 100);
    // The first index is 499 - 100, so both ends together include 101 samples.
    EXPECT_EQ(w.first, 399);
    EXPECT_EQ(w.last, 499);
    w = ComputeHistoryWindow(100, 8.0, 500, {});
    // 8 * 100 = 800 exceeds the 500 samples, so the start stops at 0 instead of going negative.
    EXPECT_EQ(w.first, 0);
    // Fewer than three stamps keep the window.
    w = ComputeHistoryWindow(100, 1.0, 2, {7, 3, 9});
    EXPECT_EQ(w.first, 3);
    EXPECT_EQ(w.last, 9);
}

TEST(History, FormatTime)
{
    // Minutes and hours appear only once they are reached, and the leading hours are not padded.
    // The largest 32-bit value is 4294967 whole seconds: 1193 hours, 2 minutes and 47 seconds.
    const struct {
        uint32_t ms;
        const char* text;
    } cases[] = {{0, "00"}, {5000, "05"}, {65000, "01:05"}, {3605000, "1:00:05"}, {3600000, "1:00:00"},
                 {4294967295U, "1193:02:47"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatTime(c.ms), c.text);
}

TEST(Slider, ValuePositionMapping)
{
    EXPECT_EQ(SliderOffset(50, 200, 100), 100);
    EXPECT_EQ(SliderOffset(50, 200, 0), 0);
    EXPECT_EQ(SliderOffset(1, 3, 2), 2);  // 1.5 away from zero
    // Positions beyond the track are clamped to its ends. Inside it, 99 * 100 / 200 = 49.5 rounds
    // to 50.
    EXPECT_EQ(SliderValueAt(250, 200, 0, 100, 50), 100);
    EXPECT_EQ(SliderValueAt(-20, 200, 0, 100, 50), 0);
    EXPECT_EQ(SliderValueAt(99, 200, 0, 100, 7), 50);  // 49.5 away from zero
    // With an empty value range or a track of length 0 no position can be mapped, so the last
    // argument, the current value, is returned.
    EXPECT_EQ(SliderValueAt(99, 200, 5, 5, 7), 7);
    EXPECT_EQ(SliderValueAt(99, 0, 0, 100, 7), 7);
}

TEST(ProfileWindowTest, ClampsCentreAndZoom)
{
    // Zoom is limited to 1 to n, and the centre is moved until the window fits. For zoom 2 the
    // count is 3500, so a centre of 6999 moves back to 7000 - 1750 = 5250 and fromRight is set. A
    // centre raised from the left leaves it false. A negative n counts as 0.
    const struct {
        int n, zoom, centre;
        ProfileWindow expected;
    } cases[] = {
        {7000, 1, 0, {1, 3500, 0, 7000, false}},
        {7000, 2, 6999, {2, 5250, 3500, 3500, true}},
        {7000, -1, 0, {1, 3500, 0, 7000, false}},
        {7000, 0, 100, {1, 3500, 0, 7000, false}},
        {7000, 100000, 10, {7000, 10, 10, 1, false}},
        {0, 4, 50, {4, 0, 0, 0, true}},
        {-5, 1, 50, {1, 0, 0, 0, true}},
    };
    for (const auto& c : cases) {
        const ProfileWindow w = ComputeProfileWindow(c.n, c.zoom, c.centre);
        EXPECT_EQ(w.zoom, c.expected.zoom) << c.n << " " << c.zoom;
        EXPECT_EQ(w.centre, c.expected.centre) << c.n << " " << c.zoom;
        EXPECT_EQ(w.start, c.expected.start) << c.n << " " << c.zoom;
        EXPECT_EQ(w.count, c.expected.count) << c.n << " " << c.zoom;
        EXPECT_EQ(w.fromRight, c.expected.fromRight) << c.n << " " << c.zoom;
    }
}

TEST(ProfileSpans, TheEdgeCasesOfTheSevenThousandPixelProfile)
{
    std::vector<ColumnSpan> spans(700);
    ComputeColumnSpans(7000, 700, ComputeProfileWindow(7000, 1, 0), spans);
    EXPECT_EQ(spans[0].first, 0);
    // Ends are inclusive and neighbours share a pixel: ten pixels per column, yet column 0 reaches
    // 10. The last column is cut at 6999 to stay in the data.
    EXPECT_EQ(spans[0].last, 10);
    EXPECT_EQ(spans[699].last, 6999);
    ComputeColumnSpans(7000, 700, ComputeProfileWindow(7000, 2, 6999), spans);
    // A window from the right is anchored at its last pixel: with 5 pixels per column the final
    // one starts at 6995, and 700 columns lead back to exactly 3500.
    EXPECT_EQ(spans[699].first, 6995);
    EXPECT_EQ(spans[699].last, 6999);
    EXPECT_EQ(spans[0].first, 3500);
}

TEST(ProfileSpans, ColumnsCoverTheWindowInOrderAndStayInTheData)
{
    for (int n : {1, 7, 700, 7000, 21600}) {
        for (int w : {1, 3, 700, 1600}) {
            for (int z : {1, 2, 8, 64}) {
                for (int centre : {0, n / 3, n - 1}) {
                    const ProfileWindow win = ComputeProfileWindow(n, z, centre);
                    std::vector<ColumnSpan> spans(static_cast<size_t>(w));
                    ComputeColumnSpans(n, w, win, spans);
                    // The expected ends are worked out apart from the spans. For 7000 at zoom 2
                    // and centre 6999, 5250 + 1750 is cut to 6999, and the start becomes 6999 + 1
                    // - 3500 = 3500.
                    const int end = std::min(win.centre + win.count / 2, n - 1);
                    const int from = win.fromRight ? std::max(end + 1 - win.count, 0) : win.start;
                    const int to = win.fromRight ? end : std::min(win.start + win.count - 1, n - 1);
                    int covered = from;  // the next pixel that must appear
                    int previousLast = -1;
                    for (const ColumnSpan& s : spans) {
                        // Columns may be empty, as there can be more columns than pixels; they do
                        // not count as gaps.
                        if (s.Empty())
                            continue;
                        ASSERT_GE(s.first, 0);
                        ASSERT_LE(s.last, n - 1);
                        // Equality is allowed because neighbouring columns may share their border
                        // pixel.
                        ASSERT_GE(s.first, previousLast - 0) << "out of order";
                        // A span that starts after the next needed pixel does not advance covered.
                        // One gap therefore stops the count for good, and the final check against
                        // to fails.
                        if (s.first <= covered)
                            covered = std::max(covered, s.last + 1);
                        previousLast = s.last;
                    }
                    EXPECT_GT(covered, to) << n << " " << w << " " << z << " " << centre;
                }
            }
        }
    }
}

TEST(ProfileMath, ZoomLimitClassColoursAndLevels)
{
    EXPECT_TRUE(CanZoomIn(1, 7000));
    // Zooming doubles, and the result may not exceed n: 3500 gives 7000 and passes, 4096 gives
    // 8192 and does not.
    EXPECT_TRUE(CanZoomIn(3500, 7000));
    EXPECT_FALSE(CanZoomIn(4096, 7000));
    EXPECT_FALSE(CanZoomIn(1, 1));
    // Doubling 1 << 30 gives 2147483648, one more than an int holds, so the check must not
    // overflow.
    EXPECT_FALSE(CanZoomIn(1 << 30, 2147483647));
    const struct {
        uint8_t code;
        uint32_t colour;
    } classes[] = {{1, 0x0000FF}, {2, 0x00FF00}, {3, 0xFF0000}, {4, 0xFF00FF},
                   {5, 0xFFFF00}, {6, 0x00FFFF}, {7, 0x00FF00}, {255, 0x00FF00}};
    // Codes outside 1 to 6 fall back to the colour of class 2. The cast to int makes a failure
    // print a number, as a uint8_t would be written as a character.
    for (const auto& c : classes)
        EXPECT_EQ(ClassColour(c.code), c.colour) << int(c.code);
    EXPECT_EQ(LevelLineOffset(256, 100), 100);
    // 300 * 20 / 256 = 23.4 becomes 23: levels above 256 are not clamped and land beyond the
    // height.
    EXPECT_EQ(LevelLineOffset(300, 20), 23);
    // Values count upward from the bottom row, so 0 lies at height - 1 and 256 at row 0.
    EXPECT_EQ(ProfileValueOffset(0, 257), 256);
    EXPECT_EQ(ProfileValueOffset(256, 257), 0);
    EXPECT_EQ(ProfileValueOffset(100, 1), 0);
}

TEST(NoiseRing, CapacityStaysWithinTheBudget)
{
    EXPECT_EQ(StdRingCapacity(100), 3000);
    // 268435456 / 97200 gives 2761, below the cap of 3000 that small entries run into. An entry
    // larger than the whole budget still gets one place, and a size of 0 gets none.
    EXPECT_EQ(StdRingCapacity(32400 * 3), (256 << 20) / (32400 * 3));
    EXPECT_EQ(StdRingCapacity(int64_t{1} << 30), 1);
    EXPECT_EQ(StdRingCapacity(0), 0);
}

TEST(LensCorrection, SpacingErrorOfHalfAPixelIsOneGridStep)
{
    const double nominal = 600 / 25.4 * 10;
    // The error is the measured distance minus the nominal one, about 236.22 pixels here. An exact
    // match gives 0, and half a pixel more gives 20, a tenth of the height of 200.
    EXPECT_EQ(LensSpacingY(100, 100 + nominal, 600, 200), 0);
    EXPECT_EQ(LensSpacingY(100, 100 + nominal + 0.5, 600, 200), 20);
    EXPECT_EQ(LensX(500, 300, 1000), 150);
    // A total of 0 returns 0 instead of dividing by it.
    EXPECT_EQ(LensX(500, 300, 0), 0);
}

}  // namespace

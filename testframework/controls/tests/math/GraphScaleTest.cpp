/*
 * Checks the arithmetic that places a graph on its control: rounded steps and ranges, label
 * formats, index ticks, and the mapping of values and indices to pixels. NiceStep is tested first,
 * because the frame, label and axis cases further down expect numbers built on its rounding. Pixel
 * cases start from a GraphArea given as position, size and two margins, and derive a scale from
 * its inner box before mapping through it. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "controls/GraphScale.h"

using namespace qln::controls;

namespace {

struct NiceCase {
    double x;
    double step;
};

class NiceStepTable : public ::testing::TestWithParam<NiceCase> {};

TEST_P(NiceStepTable, RoundsToTheNextStep) {
    EXPECT_DOUBLE_EQ(NiceStep(GetParam().x), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Values, NiceStepTable,
                         ::testing::Values(NiceCase{1.0, 1.0}, NiceCase{2.6, 5.0}, NiceCase{4.0, 5.0}, NiceCase{7.0, 10.0},
                                           NiceCase{0.3, 0.5}, NiceCase{10.0, 10.0}, NiceCase{2.5, 5.0},
                                           NiceCase{1.2, 2.5}, NiceCase{250.0, 500.0}, NiceCase{0.0, 1e-9},
                                           NiceCase{-3.0, 1e-9}));

// Only a finite result is required here, which also proves that the search for a step ends for
// input that no step can reach.
TEST(NiceStep, InfiniteAndNanEndWithAFiniteStep) {
    EXPECT_TRUE(std::isfinite(NiceStep(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isfinite(NiceStep(std::numeric_limits<double>::quiet_NaN())));
}

struct FrameCase {
    double minimum, maximum;
    double step, roundedMin, roundedMax;
    int lines;
};

class ScaleFrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ScaleFrameTable, StepAndRangeRoundOutwards) {
    const FrameCase& c = GetParam();
    const ScaleFrame f = ComputeScaleFrame(c.minimum, c.maximum);
    EXPECT_DOUBLE_EQ(f.step, c.step);
    EXPECT_NEAR(f.roundedMin, c.roundedMin, 1e-12);
    EXPECT_NEAR(f.roundedMax, c.roundedMax, 1e-12);
    EXPECT_EQ(f.lines, c.lines);
}

// For 0..4.3 a tenth of the span is 0.43, rounded to a step of 0.5. The minimum 0 already lies on
// a step and still moves one down to -0.5, while 4.3 goes up to 4.5. The lines count the steps
// between the rounded ends: 5.0 / 0.5 = 10. The narrow range 0.9..1.1 gets the step 0.1.
INSTANTIATE_TEST_SUITE_P(Ranges, ScaleFrameTable,
                         ::testing::Values(FrameCase{0.0, 4.3, 0.5, -0.5, 4.5, 10},
                                           FrameCase{-3.0, 7.0, 1.0, -4.0, 8.0, 12},
                                           FrameCase{100.0, 600.0, 50.0, 50.0, 650.0, 12},
                                           FrameCase{-7.5, -2.5, 0.5, -8.0, -2.0, 12},
                                           FrameCase{0.9, 1.1, 0.1, 0.8, 1.2, 4}));

TEST(ScaleFrame, HugeAndInfiniteRangesStayDefined) {
    const ScaleFrame f = ComputeScaleFrame(-std::numeric_limits<double>::infinity(), 1e300);
    EXPECT_TRUE(std::isfinite(f.step));
    // The minimum lies above the maximum, so the span is negative; the step must still come out
    // positive.
    const ScaleFrame g = ComputeScaleFrame(1e9, 4.0);  // a fixed range with its minimum of 1e9
    EXPECT_GT(g.step, 0.0);
}

TEST(LabelDecimals, OneMoreForEveryTenfoldAtOrBelowAQuarter) {
    // The sign is ignored: -0.02 needs one tenfold to 0.2 and another to 2, hence 3 decimals. Zero
    // never grows past a quarter, so its count ends at 10.
    const std::vector<std::pair<double, int>> cases = {{4.3, 1}, {0.26, 1}, {0.25, 2}, {0.2, 2},
                                                       {-0.02, 3}, {0.0, 10}, {1e6, 1}};
    for (const auto& [maximum, k] : cases)
        EXPECT_EQ(LabelDecimals(maximum), k) << maximum;
    EXPECT_EQ(LabelFormat(3), "%.3f");
}

TEST(CenteredFrame, FixedRangeFourGivesLabelsOfFive) {
    const double r = NiceStep(4.0);
    const int k = LabelDecimals(4.0);
    EXPECT_EQ(FormatLabel(-r, k), "-5.0");
    EXPECT_EQ(FormatLabel(0.0, k), "0.0");
    EXPECT_EQ(FormatLabel(r, k), "5.0");
}

TEST(IndexAxis, FewIndicesEachGetATickAndTheLastRepeatsLabelled) {
    const GraphArea area{0, 0, 500, 300, 50, 30};
    // Ten indices have nine gaps: 400 inner pixels / 9 = 44.4 per index.
    const double scaleX = IndexScale(area, 10);
    const auto ticks = IndexAxisTicks(area.width, area.marginX, 10, 0, 10, scaleX);
    ASSERT_EQ(ticks.size(), 11u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ticks[static_cast<size_t>(i)].index, i);
        EXPECT_EQ(ticks[static_cast<size_t>(i)].x, 50 + static_cast<int>(i * scaleX));
    }
    // The range end 10 is exclusive, so the extra tick repeats index 9, fixed at the right margin
    // 500 - 50.
    EXPECT_EQ(ticks.back().index, 9);
    EXPECT_EQ(ticks.back().x, 450);
    EXPECT_TRUE(ticks.back().labelled);
    // The tick before the last sits too close to the right edge for its label.
    EXPECT_FALSE(ticks[9].labelled);
}

TEST(IndexAxis, ManyIndicesStepByARoundedLabelStep) {
    const GraphArea area{0, 0, 500, 300, 50, 30};
    const double scaleX = IndexScale(area, 1000);
    // q = 1000 / 120 = 8 labels fit; step NiceStep(125 x 2) = 500.
    const auto ticks = IndexAxisTicks(area.width, area.marginX, 40, 0, 1000, scaleX);
    // After 0 and 500 the next step would be 1000, outside the range, so the last tick falls on
    // 999.
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].index, 0);
    EXPECT_EQ(ticks[1].index, 500);
    EXPECT_EQ(ticks[2].index, 999);
    EXPECT_TRUE(ticks[1].labelled);
    EXPECT_TRUE(ticks[2].labelled);
}

TEST(IndexAxis, AnEmptyRangeStillGetsTwoIndices) {
    const auto ticks = IndexAxisTicks(500, 50, 10, 3, 3, 10.0);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().index, 3);
    EXPECT_EQ(ticks.back().index, 4);
}

TEST(Mapping, CenteredAndAutoscaledPositions) {
    const GraphArea area{0, 0, 400, 200, 40, 20};
    // Centred: range +-5 over the inner height of 160.
    const double scaleY = area.InnerHeight() / (2 * 5.0);
    EXPECT_EQ(CenteredY(area, scaleY, 0.0), 100);
    EXPECT_EQ(CenteredY(area, scaleY, 5.0), 20);
    EXPECT_EQ(CenteredY(area, scaleY, -5.0), 180);
    // Autoscaled: the rounded minimum at the inner bottom, the maximum at the top.
    const ScaleFrame f = ComputeScaleFrame(0.0, 4.3);
    // The rounded range -0.5..4.5 spans 5 units, so 160 / 5 = 32 pixels per unit.
    const double autoY = area.InnerHeight() / (f.roundedMax - f.roundedMin);
    EXPECT_EQ(AutoscaledY(area, f, autoY, f.roundedMin), area.InnerBottom());
    EXPECT_EQ(AutoscaledY(area, f, autoY, f.roundedMax), area.InnerTop());
    EXPECT_EQ(IndexX(area, IndexScale(area, 5), 4), area.InnerRight());
    // A single index has no gap to divide the width by; the scale is zero instead.
    EXPECT_EQ(IndexScale(area, 1), 0.0);
}

TEST(Mapping, CenteredGridLinesAreATenthOfTheInnerHeightApart) {
    const GraphArea area{0, 0, 400, 200, 40, 20};
    const auto lines = CenteredGridLines(area);
    // Lines are 160 / 10 = 16 pixels apart, and the inner edges 20 and 180 get none.
    const std::vector<int> expected = {36, 52, 68, 84, 100, 116, 132, 148, 164};
    EXPECT_EQ(lines, expected);
}

TEST(SeriesMean, EmptySeriesHasMeanZero) {
    const std::vector<double> v = {1.0, 2.0, 6.0};
    EXPECT_DOUBLE_EQ(SeriesMean(v), 3.0);
    EXPECT_DOUBLE_EQ(SeriesMean({}), 0.0);
}

}  // namespace

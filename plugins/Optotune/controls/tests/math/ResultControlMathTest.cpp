// The elapsed time split and the focus results' percent figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "optotune/controls/ResultControlMath.h"

namespace {

using namespace qln::optotune;

struct SplitCase {
    uint32_t start;
    uint64_t elapsedMs;
    const char* text;
};

TEST(ElapsedSplit, RoundsToTheNearestSecondAndWrapsAt32Bits)
{
    const SplitCase cases[] = {
        {0, 0, "0:00:00"},
        {0, 499, "0:00:00"},
        {0, 500, "0:00:01"},
        {1000, 3599400, "0:59:59"},
        {1000, 3599500, "1:00:00"},
        {0, 3909000, "1:05:09"},
        {123, 36000000 * 3ULL, "30:00:00"},
        // Across the wrap of the tick counter.
        {0xFFFFFF00u, 61000, "0:01:01"},
        // 2^32 ms after the start the count is back at 0.
        {77, 1ULL << 32, "0:00:00"},
        {0, (1ULL << 32) - 1, "0:00:00"},
        {0, (1ULL << 32) - 501, "1193:02:47"},
    };
    for (const auto& c : cases) {
        const uint32_t now = static_cast<uint32_t>(c.start + c.elapsedMs);
        EXPECT_EQ(FormatElapsed(SplitElapsed(c.start, now)), c.text) << c.start << " + " << c.elapsedMs;
    }
    EXPECT_EQ(SplitElapsed(0, 3909000), (ElapsedTime{1, 5, 9}));
}

TEST(FocusFigures, PercentsPositionsAndTheAbsoluteFigure)
{
    EXPECT_EQ(FocusPercent(0.646), 65);
    EXPECT_EQ(FocusPercent(0.644), 64);
    EXPECT_EQ(FocusPercent(0.995), 100);
    EXPECT_EQ(FocusPercent(-0.0001), 0);
    EXPECT_EQ(FocusPercent(std::nan("")), 0);
    EXPECT_EQ(FocusPercent(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(LimitPercent(0.65), 65);
    EXPECT_EQ(LimitPercent(0.75), 75);
    EXPECT_EQ(LimitPercent(0.7), 70);
    // Eight cameras on 900 pixels: 1/9 to 8/9, the transitions between.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(FocusCameraX(i, 8, 900), 100 * (i + 1));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(FocusTransitionX(i, 8, 900), 100 * (i + 1) + 50);
    EXPECT_EQ(FocusCameraX(0, 2, 100), 33);
    EXPECT_EQ(FocusTransitionX(0, 2, 100), 50);
}

TEST(FocusFigures, AbsoluteReadsOnlyTheFirstCamerasInnerPixelsInsideTheLine)
{
    std::vector<int32_t> line(500, 0);
    line[129] = 20;   // before start + 30
    line[130] = 150;  // the first pixel read
    line[369] = 140;  // the last pixel read
    line[370] = 10;   // stop - 30: not read
    EXPECT_EQ(AbsoluteFocus(line.data(), line.size(), 100, 400), (FocusAbsolute{70, true}));
    line[200] = -5;   // not positive
    line[250] = 100;
    EXPECT_EQ(AbsoluteFocus(line.data(), line.size(), 100, 400), (FocusAbsolute{50, true}));
    // Nothing positive: 0, not the starting 1000.
    std::vector<int32_t> zeros(500, 0);
    EXPECT_EQ(AbsoluteFocus(zeros.data(), zeros.size(), 100, 400), (FocusAbsolute{0, false}));
    // Unknown ends read nothing; a range beyond the line is cut to it.
    EXPECT_EQ(AbsoluteFocus(line.data(), line.size(), -1, 400), (FocusAbsolute{0, false}));
    EXPECT_EQ(AbsoluteFocus(line.data(), line.size(), 100, -1), (FocusAbsolute{0, false}));
    std::vector<int32_t> shortLine(260, 0);
    shortLine[259] = 90;
    EXPECT_EQ(AbsoluteFocus(shortLine.data(), shortLine.size(), 100, 100000), (FocusAbsolute{45, true}));
    EXPECT_EQ(AbsoluteFocus(shortLine.data(), shortLine.size(), 100000, 200000), (FocusAbsolute{0, false}));
    EXPECT_EQ(AbsoluteFocus(shortLine.data(), shortLine.size(), 2147483647, 2147483647), (FocusAbsolute{0, false}));
    EXPECT_EQ(AbsoluteFocus(nullptr, 0, 0, 100), (FocusAbsolute{0, false}));
    // Entries of 1000 and more count as 1000 (the starting value).
    std::vector<int32_t> high(100, 5000);
    EXPECT_EQ(AbsoluteFocus(high.data(), high.size(), 0, 100), (FocusAbsolute{500, true}));
}

}  // namespace

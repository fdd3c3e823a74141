// The elapsed time split and the focus results' percent figures.
#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace

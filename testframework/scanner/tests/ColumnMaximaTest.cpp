// The column-maximum fold of the scan's dark-column test: every vector form
// gives what the plain form gives, at every width and line count (the vector
// loops' ends, the groups of lines and the tails).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ColumnMaxima.h"

using scannerimpl::FoldColumnMaxima;
using scannerimpl::FoldColumnMaximaAs;
using scannerimpl::FoldForm;

namespace {

struct FoldCase {
    size_t width;   // bytes folded of each line
    size_t stride;  // bytes from one line to the next
    size_t count;
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed, int top)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, top);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = static_cast<uint8_t>(d(gen));
    return v;
}

class ColumnMaximaForms : public ::testing::TestWithParam<FoldCase> {};

TEST_P(ColumnMaximaForms, EveryFormMatchesThePlainOne)
{
    const FoldCase c = GetParam();
    // Lines of the whole range of bytes, and a table that starts above some
    // of them: a form that overwrote the table instead of folding into it, or
    // folded the wrong lines, differs.
    // Bytes between the folded parts of the lines are 255: a form that
    // folded beyond the width or missed the stride takes them in.
    std::vector<uint8_t> lines = RandomBytes(c.stride * c.count + 1, 7 + static_cast<uint32_t>(c.width), 254);
    for (size_t k = 0; k < c.count; ++k)
        std::fill(lines.begin() + static_cast<std::ptrdiff_t>(k * c.stride + c.width),
                  lines.begin() + static_cast<std::ptrdiff_t>((k + 1) * c.stride), uint8_t{255});
    const std::vector<uint8_t> start = RandomBytes(c.width + 1, 11, 200);
    std::vector<uint8_t> plain = start;
    FoldColumnMaximaAs(FoldForm::Plain, plain.data(), lines.data(), c.width, c.stride, c.count);
    for (size_t i = 0; i < c.width; ++i) {
        uint8_t m = start[i];
        for (size_t k = 0; k < c.count; ++k)
            m = std::max(m, lines[k * c.stride + i]);
        ASSERT_EQ(plain[i], m) << "plain form, column " << i;
    }
    for (FoldForm form : {FoldForm::SSE2, FoldForm::AVX2}) {
        std::vector<uint8_t> got = start;
        FoldColumnMaximaAs(form, got.data(), lines.data(), c.width, c.stride, c.count);
        EXPECT_EQ(got, plain) << "form " << static_cast<int>(form);
        EXPECT_EQ(got.back(), start.back()) << "wrote past the table";
    }
    std::vector<uint8_t> best = start;
    FoldColumnMaxima(best.data(), lines.data(), c.width, c.stride, c.count);
    EXPECT_EQ(best, plain);
}

INSTANTIATE_TEST_SUITE_P(WidthsAndLines, ColumnMaximaForms,
                         ::testing::Values(FoldCase{1, 1, 1}, FoldCase{15, 15, 3}, FoldCase{31, 31, 9},
                                           FoldCase{32, 32, 8}, FoldCase{33, 33, 17}, FoldCase{63, 63, 1},
                                           FoldCase{64, 64, 16}, FoldCase{65, 65, 7}, FoldCase{127, 127, 24},
                                           FoldCase{64800, 64800, 64}, FoldCase{64801, 64801, 5},
                                           FoldCase{1, 3, 9}, FoldCase{40, 99, 10}, FoldCase{129, 300, 17},
                                           FoldCase{6000, 64800, 12}));

TEST(ColumnMaxima, TheMaximumOfEachColumnIsFound)
{
    // 3 lines of 70 bytes, each column's brightest byte in a different line.
    const size_t width = 70;
    std::vector<uint8_t> lines(3 * width, 0);
    for (size_t i = 0; i < width; ++i)
        lines[(i % 3) * width + i] = static_cast<uint8_t>(i + 1);
    for (FoldForm form : {FoldForm::Plain, FoldForm::SSE2, FoldForm::AVX2}) {
        std::vector<uint8_t> maxima(width, 0);
        FoldColumnMaximaAs(form, maxima.data(), lines.data(), width, width, 3);
        for (size_t i = 0; i < width; ++i)
            EXPECT_EQ(maxima[i], i + 1) << "form " << static_cast<int>(form) << " column " << i;
    }
}

TEST(ColumnMaxima, NoLinesOrNoWidthLeaveTheTable)
{
    std::vector<uint8_t> maxima(40, 9);
    const std::vector<uint8_t> lines(400, 255);
    FoldColumnMaxima(maxima.data(), lines.data(), 40, 40, 0);
    FoldColumnMaxima(maxima.data(), lines.data(), 0, 40, 10);
    EXPECT_EQ(maxima, std::vector<uint8_t>(40, 9));
}

}  // namespace

// The column-maximum fold of the scan's dark-column test: every vector form
// gives what the plain form gives, at every width and line count (the vector
// loops' ends, the groups of lines and the tails).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ColumnMaxima.h"

using scannerimpl::FoldColumnMaxima;
using scannerimpl::FoldColumnMaximaAs;
using scannerimpl::FoldForm;

namespace {

struct FoldCase {
    size_t lineBytes;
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
    const std::vector<uint8_t> lines = RandomBytes(c.lineBytes * c.count + 1, 7 + static_cast<uint32_t>(c.lineBytes), 255);
    const std::vector<uint8_t> start = RandomBytes(c.lineBytes + 1, 11, 200);
    std::vector<uint8_t> plain = start;
    FoldColumnMaximaAs(FoldForm::Plain, plain.data(), lines.data(), c.lineBytes, c.count);
    for (FoldForm form : {FoldForm::SSE2, FoldForm::AVX2}) {
        std::vector<uint8_t> got = start;
        FoldColumnMaximaAs(form, got.data(), lines.data(), c.lineBytes, c.count);
        EXPECT_EQ(got, plain) << "form " << static_cast<int>(form);
        EXPECT_EQ(got.back(), start.back()) << "wrote past the table";
    }
    std::vector<uint8_t> best = start;
    FoldColumnMaxima(best.data(), lines.data(), c.lineBytes, c.count);
    EXPECT_EQ(best, plain);
}

INSTANTIATE_TEST_SUITE_P(WidthsAndLines, ColumnMaximaForms,
                         ::testing::Values(FoldCase{1, 1}, FoldCase{15, 3}, FoldCase{31, 9}, FoldCase{32, 8},
                                           FoldCase{33, 17}, FoldCase{63, 1}, FoldCase{64, 16}, FoldCase{65, 7},
                                           FoldCase{127, 24}, FoldCase{64800, 64}, FoldCase{64801, 5}));

TEST(ColumnMaxima, TheMaximumOfEachColumnIsFound)
{
    // 3 lines of 70 bytes, each column's brightest byte in a different line.
    const size_t width = 70;
    std::vector<uint8_t> lines(3 * width, 0);
    for (size_t i = 0; i < width; ++i)
        lines[(i % 3) * width + i] = static_cast<uint8_t>(i + 1);
    for (FoldForm form : {FoldForm::Plain, FoldForm::SSE2, FoldForm::AVX2}) {
        std::vector<uint8_t> maxima(width, 0);
        FoldColumnMaximaAs(form, maxima.data(), lines.data(), width, 3);
        for (size_t i = 0; i < width; ++i)
            EXPECT_EQ(maxima[i], i + 1) << "form " << static_cast<int>(form) << " column " << i;
    }
}

TEST(ColumnMaxima, NoLinesOrNoWidthLeaveTheTable)
{
    std::vector<uint8_t> maxima(40, 9);
    const std::vector<uint8_t> lines(400, 255);
    FoldColumnMaxima(maxima.data(), lines.data(), 40, 0);
    FoldColumnMaxima(maxima.data(), lines.data(), 0, 10);
    EXPECT_EQ(maxima, std::vector<uint8_t>(40, 9));
}

}  // namespace

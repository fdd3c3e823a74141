// The forms of the line sums against the plain one, over widths that end
// inside and outside the vector chunks and more lines than 16-bit lanes hold.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cis/LineSums.h"

namespace {

TEST(CisLineSums, EveryFormGivesThePlainSums)
{
    std::mt19937 random(7);
    for (const size_t lineBytes : {1u, 15u, 63u, 64u, 65u, 130u, 3u * 701u}) {
        for (const size_t lines : {1u, 2u, 50u, 257u, 258u, 600u}) {
            std::vector<uint8_t> block(lineBytes * lines);
            for (auto& b : block)
                b = static_cast<uint8_t>(random());
            // Bytes of 255 everywhere in some runs: the largest sums.
            if (lines == 600)
                std::fill(block.begin(), block.end(), 255);
            std::vector<uint32_t> plain(lineBytes, 7), sse2(lineBytes, 7);
            cis::AddLinesAs(cis::SumForm::Plain, plain.data(), block.data(), lineBytes, lines);
            cis::AddLinesAs(cis::SumForm::SSE2, sse2.data(), block.data(), lineBytes, lines);
            ASSERT_EQ(plain, sse2) << lineBytes << " x " << lines;
            uint64_t expected = 7;
            for (size_t k = 0; k < lines; ++k)
                expected += block[k * lineBytes];
            ASSERT_EQ(plain[0], expected);
        }
    }
}

TEST(CisLineSums, RoundedMeansSplitTheChannels)
{
    const uint32_t sums[] = {0, 1, 2, 99, 100, 101};
    uint8_t r[2], g[2], b[2];
    uint8_t* const out[] = {r, g, b};
    cis::StoreRoundedMeans(sums, 2, 3, 2, out);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(g[0], 1);  // 0.5 rounds up
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(r[1], 50);
    EXPECT_EQ(g[1], 50);
    EXPECT_EQ(b[1], 51);
    uint8_t gray[6];
    uint8_t* const one[] = {gray};
    cis::StoreRoundedMeans(sums, 6, 1, 3, one);
    EXPECT_EQ(gray[1], 0);  // 1 / 3
    EXPECT_EQ(gray[2], 1);  // 2 / 3
    EXPECT_EQ(gray[5], 34);
}

}  // namespace

// Each form of the byte loops (plain, SSE2, SSE4.1) on its own, against
// sums and bytes worked out one at a time, over lengths around the forms'
// block sizes and at unaligned starts.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PictureKernels.h"

namespace {

using pictures_internal::Isa;

// Runs each test once per form. The input is the same for all of them: the generator has a fixed
// seed, so a failure can be repeated.
class PictureKernelsTest : public ::testing::TestWithParam<Isa> {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a form the processor lacks is
        // never called.
        if (!pictures_internal::IsaAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks the form";
        std::mt19937 rng(7);
        // Enough for the longest read below: ExtractChannel starts at byte 2 and takes 3 * 70000
        // bytes.
        bytes.resize(3 * 70000 + 64);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(rng());
    }
    std::vector<uint8_t> bytes;
};

// Besides the small lengths around 16 and 64 bytes there are some on both sides of 131072, with
// tails that do not fill a block.
const int64_t kLengths[] = {0, 1, 15, 16, 31, 63, 64, 65, 127, 1000, 131071, 131072 + 17, 200000};

TEST_P(PictureKernelsTest, ByteSums)
{
    for (int64_t n : kLengths)
        for (int offset : {0, 3}) {
            const uint8_t* p = bytes.data() + offset;
            // The sums start at 5 and 7 because the kernel adds to what it is given. One that
            // began from zero would be off by these amounts.
            uint64_t sum = 5, squares = 7, expectSum = 5, expectSquares = 7;
            for (int64_t i = 0; i < n; ++i) {
                expectSum += p[i];
                expectSquares += static_cast<uint64_t>(p[i]) * p[i];
            }
            pictures_internal::ByteSums(GetParam(), p, n, sum, &squares);
            EXPECT_EQ(sum, expectSum) << n;
            EXPECT_EQ(squares, expectSquares) << n;
            uint64_t only = 0;
            // The squares are optional: with a null pointer the plain sum must still be right,
            // here from a start of 0.
            pictures_internal::ByteSums(GetParam(), p, n, only, nullptr);
            EXPECT_EQ(only, expectSum - 5) << n;
        }
}

TEST_P(PictureKernelsTest, AllWhiteSquaresDoNotWrap)
{
    // 2^22 bytes of 255 give a sum of squares of about 2.7 * 10^11, far beyond 32 bits, so a
    // partial sum that is not widened in time shows up here.
    const std::vector<uint8_t> white(1 << 22, 255);
    uint64_t sum = 0, squares = 0;
    pictures_internal::ByteSums(GetParam(), white.data(), static_cast<int64_t>(white.size()), sum, &squares);
    EXPECT_EQ(sum, 255u * white.size());
    EXPECT_EQ(squares, 65025u * white.size());
}

TEST_P(PictureKernelsTest, GrayToRgb)
{
    for (int64_t n : {0, 1, 7, 8, 15, 16, 17, 33, 70000}) {
        // One byte more than needed, as a guard: vector code that stores whole blocks at the tail
        // would overwrite the 0xA5.
        std::vector<uint8_t> out(3 * static_cast<size_t>(n) + 1, 0xA5);
        pictures_internal::GrayToRgb(GetParam(), bytes.data() + 1, out.data(), n);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out[static_cast<size_t>(3 * i + c)], bytes[static_cast<size_t>(i + 1)]) << n << " " << i;
        EXPECT_EQ(out.back(), 0xA5) << n;  // nothing written past the end
    }
}

TEST_P(PictureKernelsTest, ExtractChannel)
{
    for (int channel = 0; channel < 3; ++channel)
        for (int64_t n : {0, 1, 7, 8, 15, 16, 17, 33, 70000}) {
            std::vector<uint8_t> out(static_cast<size_t>(n) + 1, 0xA5);
            // Starting at byte 2, the wanted channel of pixel i is at 2 + 3 * i + channel.
            pictures_internal::ExtractRgbChannel(GetParam(), bytes.data() + 2, out.data(), n, channel);
            for (int64_t i = 0; i < n; ++i)
                ASSERT_EQ(out[static_cast<size_t>(i)], bytes[static_cast<size_t>(2 + 3 * i + channel)])
                    << n << " " << i << " " << channel;
            EXPECT_EQ(out.back(), 0xA5) << n;
        }
}

INSTANTIATE_TEST_SUITE_P(Picture, PictureKernelsTest, ::testing::Values(Isa::Plain, Isa::Sse2, Isa::Sse41),
                         [](const ::testing::TestParamInfo<Isa>& info) {
                             // The name becomes part of the test name, which may hold only
                             // letters, digits and underscores, hence Sse41 without a dot.
                             return info.param == Isa::Plain ? "Plain" : info.param == Isa::Sse2 ? "Sse2" : "Sse41";
                         });

}  // namespace

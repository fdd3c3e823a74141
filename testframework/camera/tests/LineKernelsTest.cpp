// Each form of the line measurements' byte loops (plain, SSE2, AVX2) on its
// own, against results worked out one pixel or one value at a time and
// against the plain form, over lengths around the forms' block sizes, lines
// with long flat runs and values with many ties and zeros.
#include "camera/LineKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

using camera_internal::ExtremeList;
using camera_internal::Isa;

// Lines of the kinds the measurements meet: noise, flat runs (every pixel of
// a run is a peak and a valley of the focus test, none a mark of the MTF
// test), a line pattern with zeros, and values of a few levels only.
std::vector<uint8_t> MakeLine(int kind, int width, std::mt19937& rng)
{
    // The 64 spare bytes leave room for reads past the last pixel and keep the vector from being
    // empty at width 0.
    std::vector<uint8_t> line(static_cast<size_t>(width) + 64, 0);
    int level = 128;
    for (int x = 0; x < width; ++x) {
        switch (kind) {
        case 0: line[static_cast<size_t>(x)] = static_cast<uint8_t>(rng()); break;
        case 1:
            // The level changes at one pixel in five on average, which gives runs of varying
            // length.
            if (rng() % 5 == 0)
                level = static_cast<int>(rng() % 256);
            line[static_cast<size_t>(x)] = static_cast<uint8_t>(level);
            break;
        case 2: {
            // Four bright and four dark pixels in turn, each up to 3 levels off: 197 to 203 and 27
            // to 33. About one pixel in thirteen is then set to 0.
            const int v = (x % 8 < 4 ? 200 : 30) + static_cast<int>(rng() % 7) - 3;
            line[static_cast<size_t>(x)] = static_cast<uint8_t>(rng() % 13 == 0 ? 0 : v);
            break;
        }
        // The product is taken after the remainder, so the values are 0, 127 and 254, and equal
        // neighbours are frequent.
        default: line[static_cast<size_t>(x)] = static_cast<uint8_t>(rng() % 3 * 127); break;
        }
    }
    return line;
}

// The small widths lie around the five pixels a strict extreme needs. 17 to 20 and 33 to 37 lie
// around one block of 16 or 32 bytes plus the border pixels: 32 + 2 * 2 = 36.
const int kWidths[] = {0, 1, 2, 3, 4, 5, 6, 17, 18, 19, 20, 33, 34, 35, 36, 37, 63, 64, 65, 100, 1000, 4099};

// Runs each test once per form. The walks in the tests are written out independently, so an error
// shared by all forms would still show.
class LineKernelsTest : public ::testing::TestWithParam<Isa> {
protected:
    void SetUp() override
    {
        // Running a form the processor lacks would end the program with an illegal instruction. A
        // skip in SetUp keeps the test body from running.
        if (!camera_internal::IsaAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks the form";
    }
    // The fixed seed gives the same lines on every run, so a failure can be repeated. Each test
    // starts with a fresh generator.
    std::mt19937 rng{11};
};

// Only the first count entries are results; the vectors behind them may be longer because of
// Reserve.
std::vector<int> Positions(const ExtremeList& list)
{
    return {list.positions.begin(), list.positions.begin() + list.count};
}
std::vector<uint8_t> Values(const ExtremeList& list) { return {list.values.begin(), list.values.begin() + list.count}; }

// A strict extreme must beat two neighbours on each side: in 10, 20, 90, 30, 5 the 90 is marked 1,
// while in 10, 90, 90, 30, 5 nothing is marked. A valley is marked 2. Both lists must name the
// same pixels in ascending order.
TEST_P(LineKernelsTest, StrictMarksAndTheirListsMatchAPixelByPixelWalk)
{
    for (int kind = 0; kind < 4; ++kind)
        for (int width : kWidths) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " width " << width);
            const std::vector<uint8_t> line = MakeLine(kind, width, rng);
            // 9 outside the marked pixels shows any write there.
            std::vector<uint8_t> marks(static_cast<size_t>(width) + 64, 9), plainMarks = marks;
            ExtremeList maxima, minima, plainMaxima, plainMinima;
            maxima.Reserve(width);
            minima.Reserve(width);
            plainMaxima.Reserve(width);
            plainMinima.Reserve(width);
            camera_internal::MarkStrictExtremes(GetParam(), line.data(), width, marks.data(), maxima, minima);
            camera_internal::MarkStrictExtremes(Isa::Plain, line.data(), width, plainMarks.data(), plainMaxima,
                                                plainMinima);

            std::vector<uint8_t> expect(static_cast<size_t>(width) + 64, 9);
            std::vector<int> maxAt, minAt;
            std::vector<uint8_t> maxValue, minValue;
            // Pixels 1 and width - 2 lack a second neighbour, so they can never be extremes, but
            // they are still cleared to 0. The first and last pixel are not written and keep their
            // 9.
            for (int i = 1; i + 1 < width; ++i)
                expect[static_cast<size_t>(i)] = 0;
            // Below width 5 this loop has no pass, and both lists must come out empty.
            for (int i = 2; i < width - 2; ++i) {
                const auto* v = line.data() + i;
                const bool above = v[0] > v[-2] && v[0] > v[-1] && v[0] > v[1] && v[0] > v[2];
                const bool below = v[0] < v[-2] && v[0] < v[-1] && v[0] < v[1] && v[0] < v[2];
                expect[static_cast<size_t>(i)] = above ? 1 : below ? 2 : 0;
                if (above) {
                    maxAt.push_back(i);
                    maxValue.push_back(v[0]);
                }
                if (below) {
                    minAt.push_back(i);
                    minValue.push_back(v[0]);
                }
            }
            EXPECT_EQ(marks, expect);
            EXPECT_EQ(Positions(maxima), maxAt);
            EXPECT_EQ(Values(maxima), maxValue);
            EXPECT_EQ(Positions(minima), minAt);
            EXPECT_EQ(Values(minima), minValue);
            // The plain form is compared as well, so a difference between forms shows directly.
            // For the plain form itself this adds nothing.
            EXPECT_EQ(marks, plainMarks);
            EXPECT_EQ(Positions(maxima), Positions(plainMaxima));
            EXPECT_EQ(Positions(minima), Positions(plainMinima));
        }
}

// Here equality is enough: a pixel is a peak if no direct neighbour is higher and a valley if none
// is lower. In 7, 7, 7 the middle pixel is both, so it belongs in both lists.
TEST_P(LineKernelsTest, PeaksAndValleysMatchAPixelByPixelWalk)
{
    for (int kind = 0; kind < 4; ++kind)
        for (int width : kWidths) {
            // Every tested pixel needs a neighbour on each side, so widths below 3 have no inner
            // pixel.
            if (width < 3)
                continue;
            // The whole inner line and a stretch starting at an odd pixel.
            for (const auto& [first, last] : {std::pair{1, width - 2}, std::pair{std::min(7, width - 2), width - 4}}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " width " << width << " from " << first);
                const std::vector<uint8_t> line = MakeLine(kind, width, rng);
                ExtremeList peaks, valleys, plainPeaks, plainValleys;
                // The stretch can be empty: at width 3 the second one runs from 1 to -1. The
                // capacity is then 0 and both lists must stay empty.
                const int span = std::max(last - first + 1, 0);
                peaks.Reserve(span);
                valleys.Reserve(span);
                plainPeaks.Reserve(span);
                plainValleys.Reserve(span);
                camera_internal::ListPeaksAndValleys(GetParam(), line.data(), first, last, peaks, valleys);
                camera_internal::ListPeaksAndValleys(Isa::Plain, line.data(), first, last, plainPeaks, plainValleys);
                std::vector<int> peakAt, valleyAt;
                std::vector<uint8_t> peakValue, valleyValue;
                for (int x = first; x <= last; ++x) {
                    const auto* v = line.data() + x;
                    if (v[0] >= v[-1] && v[0] >= v[1]) {
                        peakAt.push_back(x);
                        peakValue.push_back(v[0]);
                    }
                    // A separate test and not an else, because a pixel in a flat run goes into
                    // both lists.
                    if (v[0] <= v[-1] && v[0] <= v[1]) {
                        valleyAt.push_back(x);
                        valleyValue.push_back(v[0]);
                    }
                }
                EXPECT_EQ(Positions(peaks), peakAt);
                EXPECT_EQ(Values(peaks), peakValue);
                EXPECT_EQ(Positions(valleys), valleyAt);
                EXPECT_EQ(Values(valleys), valleyValue);
                EXPECT_EQ(Positions(peaks), Positions(plainPeaks));
                EXPECT_EQ(Positions(valleys), Positions(plainValleys));
            }
        }
}

TEST_P(LineKernelsTest, TheKthLargestAndTheKthSmallestAboveZeroMatchASort)
{
    // Few levels make many ties, where picking the k-th distinct value and not the k-th value
    // would go wrong. Zeros count for the largest but not for the smallest.
    struct Case {
        const char* what;
        int levels;  // values drawn from 0 .. levels - 1, spread over the byte
        int zeroShare;  // one in zeroShare values is 0 (0: none)
    } const cases[] = {
        {"any byte", 256, 0}, {"many ties", 3, 0}, {"ties and zeros", 4, 3}, {"mostly zeros", 256, 2},
        {"extremes 0 and 255", 2, 0},
    };
    for (const Case& c : cases)
        for (int n : {1, 2, 15, 16, 17, 30, 31, 32, 33})
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(testing::Message() << c.what << " n " << n);
                // Behind the n values the bytes a vector form reads and must not count.
                std::vector<uint8_t> values(static_cast<size_t>(n) + 32);
                // Fills the 32 spare bytes too, mostly with values that would change the result if
                // a form counted them.
                for (auto& v : values) {
                    const int level = static_cast<int>(rng() % static_cast<unsigned>(c.levels));
                    // Spreads few levels over the whole byte: three levels give 0, 127 and 255,
                    // two give 0 and 255. The max guards the division for a single level.
                    v = static_cast<uint8_t>(c.levels == 256 ? level : level * 255 / std::max(c.levels - 1, 1));
                    if (c.zeroShare > 0 && rng() % static_cast<unsigned>(c.zeroShare) == 0)
                        v = 0;
                }
                std::vector<uint8_t> sorted(values.begin(), values.begin() + n);
                std::sort(sorted.begin(), sorted.end(), std::greater<>());
                // Inserting each value of the descending list at the front gives an ascending one
                // without zeros: 9, 5, 0 becomes 5, 9.
                std::vector<uint8_t> lit;
                for (uint8_t v : sorted)
                    if (v > 0)
                        lit.insert(lit.begin(), v);
                // k counts from 1. For the values 0, 7, 3 the largest are 7, 3, 0 and the smallest
                // above zero 3, 7; with k = 3 there is none left and the result is 0.
                for (int k = 1; k <= n; ++k) {
                    const int largest = camera_internal::KthLargest(GetParam(), values.data(), n, k);
                    const int smallest = camera_internal::KthSmallestAboveZero(GetParam(), values.data(), n, k);
                    ASSERT_EQ(largest, sorted[static_cast<size_t>(k - 1)]) << "k " << k;
                    ASSERT_EQ(smallest, k <= static_cast<int>(lit.size()) ? lit[static_cast<size_t>(k - 1)] : 0)
                        << "k " << k;
                    ASSERT_EQ(largest, camera_internal::KthLargest(Isa::Plain, values.data(), n, k));
                    ASSERT_EQ(smallest, camera_internal::KthSmallestAboveZero(Isa::Plain, values.data(), n, k));
                }
            }
}

// Each pixel gets the largest distance of a channel from the truncated mean of the three, but 0 as
// soon as one channel is 0. The two summary values leave out zeros in different ways, see the loop
// below.
TEST_P(LineKernelsTest, TheChannelComparisonMatchesAPixelByPixelWalk)
{
    for (int kind = 0; kind < 4; ++kind)
        for (int width : kWidths) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " width " << width);
            // Blue is drawn from the next kind, so the channels differ in structure and not only
            // in noise.
            const std::vector<uint8_t> r = MakeLine(kind, width, rng), g = MakeLine(kind, width, rng),
                                       b = MakeLine((kind + 1) % 4, width, rng);
            std::vector<uint8_t> diff(static_cast<size_t>(width) + 64, 9), plainDiff = diff;
            int maxDiff = 0, least = 0, plainMax = 0, plainLeast = 0;
            camera_internal::CompareChannels(GetParam(), r.data(), g.data(), b.data(), diff.data(), width, maxDiff,
                                             least);
            camera_internal::CompareChannels(Isa::Plain, r.data(), g.data(), b.data(), plainDiff.data(), width,
                                             plainMax, plainLeast);
            std::vector<uint8_t> expect(static_cast<size_t>(width) + 64, 9);
            // Both start outside the byte range, so a line without a usable pixel reports -1 and
            // 256 and cannot be confused with a real 0 or 255.
            int expectMax = -1, expectLeast = 256;
            for (int x = 0; x < width; ++x) {
                const int c[3] = {r[static_cast<size_t>(x)], g[static_cast<size_t>(x)], b[static_cast<size_t>(x)]};
                int d = 0;
                if (c[0] && c[1] && c[2]) {
                    const int mean = (c[0] + c[1] + c[2]) / 3;
                    for (int v : c)
                        d = std::max(d, std::abs(v - mean));
                    // Only pixels with three lit channels count here, while the least value below
                    // also takes the lit channels of the other pixels.
                    expectMax = std::max(expectMax, d);
                }
                expect[static_cast<size_t>(x)] = static_cast<uint8_t>(d);
                for (int v : c)
                    if (v)
                        expectLeast = std::min(expectLeast, v);
            }
            EXPECT_EQ(diff, expect);
            EXPECT_EQ(maxDiff, expectMax);
            EXPECT_EQ(least, expectLeast);
            EXPECT_EQ(diff, plainDiff);
            EXPECT_EQ(maxDiff, plainMax);
            EXPECT_EQ(least, plainLeast);
        }
}

TEST_P(LineKernelsTest, ChannelComparisonEdgeValues)
{
    // 255 everywhere but one zero channel, all 255, the largest spread, all 1:
    // each in a full vector block and in the tail.
    struct Case {
        uint8_t r, g, b;
        // 1/255/255 has the mean 511 / 3 = 170 and the distance 169; 255/1/1 has the mean 85 and
        // the distance 170, the largest possible. 0/255/255 has no usable pixel, so maxDiff is -1,
        // yet its 255 still counts as the least value.
        int diff, maxDiff, least;
    } const cases[] = {
        {255, 255, 255, 0, 0, 255}, {1, 1, 1, 0, 0, 1}, {1, 255, 255, 169, 169, 1},
        {255, 1, 1, 170, 170, 1},   {0, 255, 255, 0, -1, 255}, {0, 0, 0, 0, -1, 256},
    };
    for (const Case& c : cases)
        for (int width : {32, 33, 7}) {
            SCOPED_TRACE(testing::Message() << int{c.r} << "/" << int{c.g} << "/" << int{c.b} << " width " << width);
            // These vectors end exactly at the width, without the spare bytes of MakeLine. Width
            // 32 is filled by whole blocks, 33 leaves one pixel over and 7 is tail only.
            const std::vector<uint8_t> r(static_cast<size_t>(width), c.r), g(static_cast<size_t>(width), c.g),
                b(static_cast<size_t>(width), c.b);
            std::vector<uint8_t> diff(static_cast<size_t>(width), 9);
            int maxDiff = 0, least = 0;
            camera_internal::CompareChannels(GetParam(), r.data(), g.data(), b.data(), diff.data(), width, maxDiff,
                                             least);
            EXPECT_EQ(diff, std::vector<uint8_t>(static_cast<size_t>(width), static_cast<uint8_t>(c.diff)));
            EXPECT_EQ(maxDiff, c.maxDiff);
            EXPECT_EQ(least, c.least);
        }
}

// The name function puts the form into the test name, so a failure shows which one is wrong.
INSTANTIATE_TEST_SUITE_P(Forms, LineKernelsTest, ::testing::Values(Isa::Plain, Isa::Sse2, Isa::Avx2),
                         [](const ::testing::TestParamInfo<Isa>& info) {
                             // Any value other than the first two is called Avx2. A further form
                             // needs its own name here, since GoogleTest rejects duplicate names
                             // within a suite.
                             return info.param == Isa::Plain ? "Plain" : info.param == Isa::Sse2 ? "Sse2" : "Avx2";
                         });

}  // namespace

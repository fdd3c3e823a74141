// Vector forms against the plain forms on random lines of many lengths: equal
// where they are meant to be, within their documented difference elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "pipeline/stages/kernels.h"

using namespace pipral::kernels;

namespace {
// Shared by every Random call and by the choice of shared planes further down. The seed is fixed,
// so a full run repeats, but a new draw, a skipped test or a test run alone shifts the data of
// whatever follows. Tests that need values independent of this order keep a generator of their
// own.
std::mt19937 rng(1234);
// Values lie in 0 ... maxValue, both ends included. The draw is made as int because the standard
// distribution is not defined for 8-bit types; the cast then cuts, so maxValue must fit T. n = 0
// gives an empty vector and draws nothing.
template <typename T>
std::vector<T> Random(size_t n, int maxValue) {
    std::uniform_int_distribution<int> d(0, maxValue);
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(d(rng));
    return v;
}
// Relies on the modes being ordered, a higher one including those below it. AVX2 and AVX-512 are
// asked for through functions of their own.
bool Has(eCalcMode m) { return HostCalcMode() >= m; }
// Lengths about the multiples of 8 and 16 where the vector blocks begin and end, the empty line,
// one sample, and a long line that is no multiple of 8 (1021 = 127 * 8 + 5).
const size_t kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 24, 25, 31, 33, 34, 35, 36, 100, 1021};
}  // namespace

TEST(SimdOddEven, DiffersFromPlainByAtMostTwoWithTheLowBitClear) {
    if (!Has(eCalcSSE2)) GTEST_SKIP() << "no SSE2";
    // several weight pairs one after the other: each call takes its own;
    // weights beyond 0 ... 32 (odd settings) limit the blocks' halved sums to
    // the signed 16-bit range before the doubling
    const int pairs[][2] = {{20, 9}, {32, 0}, {20, 9}, {5, 27}, {0, 32}, {40, 33}, {16, -5}, {20, 9}};
    for (const auto& [wOdd, wEven] : pairs)
        for (size_t n : kLengths) {
            // With both weights in 0 ... 32 the two factors of a pixel are not negative and add up
            // to 32, so the halved sum stays at or below 32767 and the clamp further down changes
            // nothing. Only then is the result compared with the plain form's.
            const bool inRange = wOdd >= 0 && wOdd <= 32 && wEven >= 0 && wEven <= 32;
            const auto cur = Random<uint16_t>(n, 65535), prev = Random<uint16_t>(n, 65535);
            // One bit per pixel; n / 8 + 1 bytes cover a partly used last byte and leave one byte
            // even for an empty line.
            const auto bits = Random<uint8_t>(n / 8 + 1, 255);
            // One element more than the line: the forms get only the first n, and the 7 behind
            // them shows a write past the end.
            std::vector<uint16_t> plain(n + 1, 7), vec(n + 1, 7);
            ASSERT_TRUE(InterpolateOddEven16Normal(cur, prev, std::span(plain).first(n), bits, wOdd, wEven));
            ASSERT_TRUE(InterpolateOddEven16SSE2(cur, prev, std::span(vec).first(n), bits, wOdd, wEven));
            EXPECT_EQ(vec[n], 7);
            // The vector loop leaves the last 1 to 8 pixels to the plain code. n = 8 gives no
            // block, n = 9 and n = 16 give 8 pixels, n = 17 gives 16. If the loop bound of the
            // vector forms changes, this must change with it.
            const size_t blocks = n >= 9 ? ((n - 9) / 8 + 1) * 8 : 0;
            for (size_t i = 0; i < n; ++i) {
                if (i < blocks) {
                    if (inRange) {
                        // Halving the inputs loses up to 1 in the result and rounding down before
                        // the doubling loses less than 2, so the total stays below 3, which is at
                        // most 2 in whole numbers.
                        EXPECT_LE(std::abs(int(plain[i]) - int(vec[i])), 2) << n << ":" << i;
                    }
                    EXPECT_EQ(vec[i] & 1, 0) << n << ":" << i;
                    // The lowest bit of a byte belongs to the first of its eight pixels; a set bit
                    // picks wOdd as the weight of the current line, and the previous line gets 32
                    // minus that weight.
                    const int w = (bits[i / 8] >> (i % 8) & 1) ? wOdd : wEven;
                    const int sum = ((cur[i] >> 1) * w + (prev[i] >> 1) * (32 - w)) >> 5;
                    // The clamp comes before the doubling, and the cast keeps the low 16 bits.
                    // With weight 40, cur 65535 and prev 0 the sum 40958 is limited to 32767 and
                    // gives 65534; with weight -5 the same pixels give -5120, doubled -10240,
                    // stored as 55296.
                    const uint16_t want = static_cast<uint16_t>(2 * std::clamp(sum, -32768, 32767));
                    EXPECT_EQ(vec[i], want) << wOdd << "/" << wEven << " " << n << ":" << i;
                } else {
                    // The pixels after the last block take the unhalved calculation, so here the
                    // low bit counts and nothing but equality will do.
                    EXPECT_EQ(plain[i], vec[i]) << n << ":" << i;
                }
            }
        }
}

// Compared with the SSE2 form and not the plain one: the rounding of the blocks is pinned down by
// the test above, and both vector forms must also agree on which pixels are left to the plain
// tail.
TEST(SimdOddEven, Avx2GivesTheSse2Values) {
    if (!HostHasAVX2()) GTEST_SKIP() << "no AVX2";
    const int pairs[][2] = {{20, 9}, {32, 0}, {5, 27}, {40, 33}, {16, -5}};
    std::vector<size_t> lengths(std::begin(kLengths), std::end(kLengths));
    // More lengths about multiples of 16, the number of 16-bit samples in one AVX2 register. At n
    // = 40 the SSE2 blocks end at pixel 32, at n = 41 at pixel 40, so a loop of 16 has to deal
    // with a single block of 8 left over.
    lengths.insert(lengths.end(), {32, 40, 41, 48, 49, 50, 64, 65});
    for (const auto& [wOdd, wEven] : pairs)
        for (size_t n : lengths) {
            const auto cur = Random<uint16_t>(n, 65535), prev = Random<uint16_t>(n, 65535);
            const auto bits = Random<uint8_t>(n / 8 + 1, 255);
            std::vector<uint16_t> sse2(n + 1, 7), avx2(n + 1, 7);
            ASSERT_TRUE(InterpolateOddEven16SSE2(cur, prev, std::span(sse2).first(n), bits, wOdd, wEven));
            ASSERT_TRUE(InterpolateOddEven16AVX2(cur, prev, std::span(avx2).first(n), bits, wOdd, wEven));
            // Whole vectors are compared, so the 7 behind the line is checked as well.
            EXPECT_EQ(avx2, sse2) << wOdd << "/" << wEven << " " << n;
        }
}

TEST(SimdOddEven, EveryFormKeepsTheLineInPlaceOfThePreviousOne) {
    // keep = prev, as the stage passes them: the same values as with the
    // previous line elsewhere, and the current line kept
    using tForm = bool (*)(std::span<const uint16_t>, std::span<const uint16_t>, std::span<uint16_t>,
                           std::span<const uint8_t>, int, int, std::span<uint16_t>);
    // Forms enter the list only if the host can run them, as calling another would end in an
    // illegal instruction. The plain form is in it unconditionally, so this test has something to
    // run on each host.
    std::vector<std::pair<const char*, tForm>> forms = {{"plain", &InterpolateOddEven16Normal}};
    if (Has(eCalcSSE2)) forms.emplace_back("SSE2", &InterpolateOddEven16SSE2);
    if (HostHasAVX2()) forms.emplace_back("AVX2", &InterpolateOddEven16AVX2);
    // A length of 1 must not be added here without care: the short keep line below would then be
    // empty, and an empty one means that nothing is to be kept.
    for (const auto& [name, form] : forms)
        for (size_t n : {size_t{0}, size_t{8}, size_t{9}, size_t{17}, size_t{33}, size_t{100}}) {
            const auto cur = Random<uint16_t>(n, 65535), prev = Random<uint16_t>(n, 65535);
            const auto bits = Random<uint8_t>(n / 8 + 1, 255);
            std::vector<uint16_t> apart(n), inPlace(n), kept = prev;
            kept.push_back(7);
            ASSERT_TRUE(form(cur, prev, apart, bits, 20, 9, {}));
            // The same memory is the previous line to read and the place for the current one. Each
            // block of prev has to be loaded before cur is stored over it; otherwise the blend
            // would mix the current line with itself and differ from apart.
            ASSERT_TRUE(form(cur, kept, inPlace, bits, 20, 9, std::span(kept).first(n)));
            EXPECT_EQ(inPlace, apart) << name << " " << n;
            EXPECT_EQ(std::vector<uint16_t>(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n)), cur)
                << name << " " << n;
            EXPECT_EQ(kept[n], 7) << name;
            // A keep line one sample short has to be refused. The check for n > 0 is needed
            // because n - 1 would wrap round for an empty line.
            if (n > 0) {
                std::vector<uint16_t> shortKeep(n - 1);
                EXPECT_FALSE(form(cur, prev, apart, bits, 20, 9, shortKeep)) << name;
            }
        }
}

TEST(SimdReorder, VectorAndPlainFormsMoveTheSameBytes) {
    // Lists as line masks make them (segments delivered odd pixels first,
    // then even; the identity) and pieces that break the runs: unused
    // entries, a pixel named twice (the later input wins), a run without
    // its partner, odd segment lengths, indices near the 32-bit limit.
    auto oddEven = [](std::vector<int32_t>& L, int count) {
        // Indices start at the present size of the list, so segments added one after the other
        // together name each output pixel once. A segment of 5 on an empty list gives 1, 3, 0, 2,
        // 4.
        const int base = static_cast<int>(L.size());
        for (int i = 1; i < count; i += 2) L.push_back(base + i);
        for (int i = 0; i < count; i += 2) L.push_back(base + i);
    };
    std::vector<std::vector<int32_t>> lists;
    for (int count : {0, 1, 2, 15, 16, 17, 31, 32, 33, 100, 1800}) {
        std::vector<int32_t> L;
        oddEven(L, count);
        // The second segment is 3 longer, so the two differ in parity and the even and odd runs of
        // one of them have unequal lengths.
        oddEven(L, count + 3);
        lists.push_back(L);
    }
    for (int count : {5, 64, 257}) {
        std::vector<int32_t> L(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) L[static_cast<size_t>(i)] = i;
        lists.push_back(L);
    }
    {
        std::vector<int32_t> L;
        oddEven(L, 48);
        // The first 24 entries are 1, 3, 5 ... 47, so this one held 11; output pixel 11 is now
        // named by no entry and must keep its old bytes.
        L[5] = -1;                       // unused entry inside the odd run
        // Entry 30 held 12 and now holds 7, like entry 3. Pixel 7 must end up with input 30 and
        // pixel 12 stays unwritten. A form that moves whole runs out of list order would show
        // here.
        L[30] = L[3];                    // named twice
        // Gives 48, 50 ... 86; the odd pixels between them are not named, so a form that joins an
        // even and an odd run must not write them.
        for (int i = 0; i < 20; ++i) L.push_back(48 + 2 * i);  // every second, no partner
        L.push_back(-1);
        lists.push_back(L);
    }
    {
        std::vector<int32_t> L(600);  // more runs than one plan holds
        // 7 and 600 have no common factor, so each pixel is named once. Neighbouring entries
        // differ by 7 or, at the wrap, by -593 (595 is followed by 2), so no two of them form a
        // run of step 1 or 2.
        for (size_t i = 0; i < L.size(); ++i) L[i] = static_cast<int32_t>((i * 7) % 600);
        lists.push_back(L);
    }
    for (int bpp : {1, 2, 3, 6, 4}) {
        for (const auto& L : lists) {
            const size_t n = L.size();
            // -1 for an empty list makes outPixels 1 below and skips the check with the shorter
            // output.
            const int32_t top = n ? *std::max_element(L.begin(), L.end()) : -1;
            // One pixel more than the highest index needs. Together with the extra byte of the
            // vectors it shows writes behind the last named pixel.
            const size_t outPixels = static_cast<size_t>(top + 1) + 1;
            const auto in = Random<uint8_t>(n * bpp, 255);
            // The filling 0x5A stands for what was in the output before: pixels that no entry
            // names must still hold it in both forms.
            std::vector<uint8_t> plain(outPixels * bpp + 1, 0x5A), vec = plain;
            ASSERT_TRUE(ReorderPixels(in, std::span(plain).first(outPixels * bpp), L, static_cast<int>(n), bpp, false));
            ASSERT_TRUE(ReorderPixels(in, std::span(vec).first(outPixels * bpp), L, static_cast<int>(n), bpp, true));
            EXPECT_EQ(vec, plain) << "bpp " << bpp << " n " << n;
            // pixel by pixel in list order, as documented
            std::vector<uint8_t> want(outPixels * bpp + 1, 0x5A);
            for (size_t j = 0; j < n; ++j)
                if (L[j] >= 0)
                    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(j * bpp), bpp,
                                want.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(L[j]) * bpp));
            EXPECT_EQ(plain, want) << "bpp " << bpp << " n " << n;
            if (top >= 0) {  // one pixel less of output: refused, nothing written
                // Room for pixels 0 ... top - 1 only, so index top does not fit. As not one byte
                // may change, the whole list has to be checked before the first pixel is moved.
                std::vector<uint8_t> shorter(static_cast<size_t>(top) * bpp, 0x5A);
                for (bool vector : {false, true}) {
                    EXPECT_FALSE(ReorderPixels(in, shorter, L, static_cast<int>(n), bpp, vector));
                    EXPECT_TRUE(std::all_of(shorter.begin(), shorter.end(), [](uint8_t b) { return b == 0x5A; }));
                }
            }
        }
    }
    // An index near the 32-bit limit: refused whatever follows it.
    const int32_t high[] = {INT32_MAX - 1, INT32_MIN, 0};
    std::vector<uint8_t> in(6 * 3, 1), out(6 * 4, 0);
    for (bool vector : {false, true}) EXPECT_FALSE(ReorderPixels(in, out, high, 3, 6, vector));
}

// The forms count how many entries from the start equal first + step * i, up to a limit. The count
// must be exact and not rounded to the vector width, since it decides how many pixels are moved as
// one run.
TEST(SimdReorder, RunLengthsMatchTheEntryByEntryCount) {
    if (!Has(eCalcSSE41)) GTEST_SKIP() << "no SSE4.1";
    using tForm = size_t (*)(const int32_t*, size_t, int32_t, int32_t);
    std::vector<std::pair<const char*, tForm>> forms = {{"SSE4.1", &ArithmeticRunSSE41}};
    if (HostHasAVX2()) forms.emplace_back("AVX2", &ArithmeticRunAVX2);
    for (const auto& [name, form] : forms)
        for (int32_t step : {1, 2})
            for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{15}, size_t{16}, size_t{17}, size_t{40}})
                for (size_t breakAt : {size_t{0}, size_t{1}, size_t{5}, size_t{8}, size_t{16}, size_t{33}, size_t{39}}) {
                    std::vector<int32_t> L(length);
                    for (size_t i = 0; i < length; ++i) L[i] = 100 + step * static_cast<int32_t>(i);
                    // One entry is off by 1, and the run must end just before it. A break at 0
                    // gives a count of 0; a break at or behind length leaves the run whole.
                    if (breakAt < length) L[breakAt] += 1;
                    // The half limit puts valid entries behind the end of the count, and they must
                    // not be counted: an unbroken run of 17 with limit 8 gives 8. Length 1 also
                    // yields limit 0, where the answer is 0.
                    for (size_t limit : {length, length / 2}) {
                        size_t want = 0;
                        while (want < limit && L[want] == 100 + step * static_cast<int32_t>(want)) ++want;
                        EXPECT_EQ(form(L.data(), limit, 100, step), want)
                            << name << " step " << step << " length " << length << " break " << breakAt;
                    }
                }
}

// The function handles pairs in groups of 8 and returns how many it did; the rest is left to the
// caller. With 31 pairs it does 24.
TEST(SimdReorder, InterleaveJoinsEvenAndOddPixels) {
    if (!Has(eCalcSSE41)) GTEST_SKIP() << "no SSE4.1";
    for (size_t bytes : {size_t{2}, size_t{6}})
        for (size_t pairs : {size_t{0}, size_t{7}, size_t{8}, size_t{9}, size_t{24}, size_t{31}}) {
            const auto even = Random<uint8_t>(pairs * bytes, 255), odd = Random<uint8_t>(pairs * bytes, 255);
            // The output has exactly the room for all pairs plus one byte, so a last store that is
            // too wide changes the 0x33.
            std::vector<uint8_t> out(2 * pairs * bytes + 1, 0x33);
            const size_t done = InterleavePixelsSSE41(out.data(), even.data(), odd.data(), pairs, bytes);
            EXPECT_EQ(done, pairs / 8 * 8);
            for (size_t i = 0; i < done; ++i)
                for (size_t b = 0; b < bytes; ++b) {
                    // Pair i fills output pixels 2 * i (from even) and 2 * i + 1 (from odd).
                    // ASSERT stops at the first wrong byte, which keeps the message short.
                    ASSERT_EQ(out[2 * i * bytes + b], even[i * bytes + b]) << bytes << " " << pairs << " " << i;
                    ASSERT_EQ(out[(2 * i + 1) * bytes + b], odd[i * bytes + b]) << bytes << " " << pairs << " " << i;
                }
            EXPECT_EQ(out.back(), 0x33);
        }
    uint8_t sink[32] = {};
    const uint8_t src[32] = {};
    // The sink holds 32 bytes while 8 pairs of 3 bytes would need 48, so the call has to turn the
    // size down before it stores anything.
    EXPECT_EQ(InterleavePixelsSSE41(sink, src, src, 8, 3), 0u);  // other pixel sizes: none done
}

// Two summers get the same lines, one through the plain and one through the vector form. Each
// keeps its own sums, so a difference in any line of a group reaches the output of that group.
TEST(SimdExposures, VectorSumsEqualPlainSums) {
    if (!Has(eCalcSSE2)) GTEST_SKIP() << "no SSE2";
    for (size_t n : kLengths) {
        std::vector<uint8_t> o8A(n), o8B(n);
        for (int L : {2, 8}) {  // pairs have a course of their own
            CExposureSummer a, b;
            ASSERT_TRUE(a.Setup(static_cast<int>(n), L));
            ASSERT_TRUE(b.Setup(static_cast<int>(n), L));
            std::vector<uint16_t> outA(n), outB(n);
            // 16 lines make eight groups of 2 or two groups of 8, so the start of a new group
            // after a finished one is covered too.
            for (int k = 0; k < 16; ++k) {
                const auto line = Random<uint16_t>(n, 65535);
                EXPECT_EQ(a.Add<uint16_t>(line, outA, eCalcNormal), b.Add<uint16_t>(line, outB, eCalcSSE2));
                // Add reports on each line whether the group is full; the output is compared only
                // then, as it holds a mean only after the last line of a group.
                if (k % L == L - 1) {
                    EXPECT_EQ(outA, outB) << n << " " << L << " " << k;
                }
            }
        }
        CExposureSummer c, d;
        ASSERT_TRUE(c.Setup(static_cast<int>(n), 2));
        ASSERT_TRUE(d.Setup(static_cast<int>(n), 2));
        for (int k = 0; k < 2; ++k) {
            const auto line = Random<uint8_t>(n, 255);
            c.Add<uint8_t>(line, o8A, eCalcNormal);
            d.Add<uint8_t>(line, o8B, eCalcSSE41);
        }
        EXPECT_EQ(o8A, o8B) << n;
    }
}

TEST(SimdExposures, SixteenBitSumsFollowTheAddAndMeanModelForLinesOfAnyLength) {
    // The 16-bit forms store the first exposure of a group and put out the
    // mean while adding the last; against the plain model (add every line,
    // put out and clear the first n sums) on lines whose lengths vary.
    std::mt19937 pick(17);
    // The line lengths come from the local generator, so they are the same whatever tests ran
    // before; the samples still come from the shared one.
    for (int L : {2, 4}) {
        for (eCalcMode mode : {eCalcNormal, eCalcSSE2}) {
            if (!Has(mode)) continue;
            constexpr size_t kWidth = 100;
            CExposureSummer summer;
            ASSERT_TRUE(summer.Setup(static_cast<int>(kWidth), L));
            std::vector<uint32_t> model(kWidth, 0);
            int shift = 0;
            while ((1 << shift) < L) ++shift;
            for (int k = 0; k < 60; ++k) {
                if (k == 37) {
                    summer.Clear();
                    std::fill(model.begin(), model.end(), 0u);
                }
                // Each fifth line has a random length from 0 to the full width. Whether a group is
                // full depends on the number of lines alone, so even an empty line counts.
                const size_t n = k % 5 == 0 ? std::uniform_int_distribution<size_t>(0, kWidth)(pick) : kWidth;
                const auto line = Random<uint16_t>(n, 65535);
                std::vector<uint16_t> out(n, 1), want(n, 1);
                for (size_t i = 0; i < n; ++i) model[i] += line[i];
                const bool full = summer.Add<uint16_t>(line, out, mode);
                const bool wantFull = (k >= 37 ? k - 37 + 1 : k + 1) % L == 0;
                ASSERT_EQ(full, wantFull) << k;
                if (!wantFull) continue;
                // sums left over beyond a short line's end may give a mean
                // above 16 bits (the vector forms saturate, the plain form
                // wraps): only means that fit are compared
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t mean = model[i] >> shift;
                    // Taking over out[i] makes the comparison pass for this sample, which leaves
                    // it unchecked. Such means arise when sums stay behind a short last line: with
                    // L = 2 up to 131070 remain and another 131070 come on top.
                    want[i] = mean > 65535 ? out[i] : static_cast<uint16_t>(mean);
                    // Only the first n sums are cleared, as only they were put out. Those behind a
                    // short line's end go on into the next group, and a form that stores the first
                    // exposure instead of adding it has to take account of them.
                    model[i] = 0;
                }
                EXPECT_EQ(out, want) << L << " mode " << mode << " line " << k << " n " << n;
            }
        }
    }
}

namespace {
// Three newer and three older lines, one of each per colour, every one a full interleaved line of
// 3 * pixels samples. The pointers refer to the object's own vectors, so they are set after the
// filling, and a copy of the object would still point into the source.
template <typename T>
struct LdLines {
    std::vector<T> n[3], o[3];
    const T* np[3];
    const T* op[3];
    explicit LdLines(size_t pixels, int maxValue) {
        for (int c = 0; c < 3; ++c) {
            n[c] = Random<T>(3 * pixels, maxValue);
            o[c] = Random<T>(3 * pixels, maxValue);
            np[c] = n[c].data();
            op[c] = o[c].data();
        }
    }
};
}  // namespace

TEST(SimdLineDelay, Sse2EightBitHalvesInGroupsOfEight) {
    if (!Has(eCalcSSE2)) GTEST_SKIP() << "no SSE2";
    const int w[3] = {21, 32, 11};
    for (size_t px : kLengths) {
        LdLines<uint8_t> l(px, 255);
        std::vector<uint8_t> plain(3 * px + 1, 3), vec(3 * px + 1, 3);
        LineDelayBlend8Normal(l.np, l.op, w, plain.data(), static_cast<int>(px));
        LineDelayBlend8SSE2(l.np, l.op, w, vec.data(), static_cast<int>(px));
        EXPECT_EQ(vec[3 * px], 3);
        // Whole pixels in groups of 8 with 1 to 8 left for the plain code: 8 pixels give no group,
        // 9 to 16 give one, 17 give two. Samples are three times that.
        const size_t grouped = px > 8 ? ((px - 9) / 8 + 1) * 8 : 0;
        for (size_t s = 0; s < 3 * px; ++s) {
            const int c = static_cast<int>(s % 3);
            if (s < 3 * grouped) {
                // Both lines are halved before the weighting, and the sum is doubled after the
                // shift. For 200 and 100 with weight 21: (100 * 21 + 50 * 11) >> 5 = 82, doubled
                // 164, where the unhalved sum would give 165.
                const int want = 2 * (((l.n[c][s] >> 1) * w[c] + (l.o[c][s] >> 1) * (32 - w[c])) >> 5);
                EXPECT_EQ(vec[s], want) << px << ":" << s;
            } else {
                EXPECT_EQ(vec[s], plain[s]) << px << ":" << s;
            }
        }
    }
    // the documented case: 255 with weight 32 gives 254 inside a group
    std::vector<uint8_t> full(30, 255), out(30);
    const uint8_t* nn[3] = {full.data(), full.data(), full.data()};
    const int w32[3] = {32, 32, 32};
    // The same line serves as newer and older one. Of the 10 pixels the first 8 form a group, and
    // the last 2 take the plain calculation, which keeps 255.
    LineDelayBlend8SSE2(nn, nn, w32, out.data(), 10);
    EXPECT_EQ(out[0], 254);
    EXPECT_EQ(out[29], 255);
}

namespace {
// The colours' rings through one form at a time: random planes and input,
// the vector form against the plain one on copies of the same memory.
struct PlanesCase {
    std::vector<uint16_t> in, planes, out;
    // How colour c's planes are shared, as the rings share them: 0 three
    // planes of their own, 1 the older line is the store plane (a blended
    // colour's ring), 2 the newer one is (a colour that is only delayed),
    // 3 the newer line is this one and the older the store plane (blended,
    // no delay), 4 neither stored nor delayed.
    tLineDelayPlanes Bind(int pixels, const int w[3], bool withOut, const int share[3]) {
        const size_t n = static_cast<size_t>(pixels);
        tLineDelayPlanes l;
        l.in = in.data();
        l.out = withOut ? out.data() : nullptr;
        for (int c = 0; c < 3; ++c) {
            // Nine planes lie one behind the other, three per colour, each with one spare sample
            // that shows a write past its end. With 8 pixels, colour 1 has its planes at 27, 36
            // and 45.
            uint16_t* store = planes.data() + (3 * c) * (n + 1);
            const uint16_t* newer = planes.data() + (3 * c + 1) * (n + 1);
            const uint16_t* older = planes.data() + (3 * c + 2) * (n + 1);
            // Where newer or older is the store plane, one call reads and overwrites the same
            // samples. A form that stores before it has loaded them gives other output than the
            // plain one, which is why the sharing is part of the test.
            l.store[c] = share[c] == 4 ? nullptr : store;
            l.newer[c] = share[c] == 2 ? store : share[c] >= 3 ? nullptr : newer;
            l.older[c] = share[c] == 1 || share[c] == 3 ? store : older;
            l.w[c] = w[c];
        }
        l.pixels = pixels;
        return l;
    }
};
}  // namespace

TEST(SimdLineDelay, SixteenBitFormsStoreAndBlendAsThePlainForm) {
    using tForm = void (*)(const tLineDelayPlanes&, int);
    std::vector<std::pair<const char*, tForm>> forms;
    if (Has(eCalcSSE41)) forms.emplace_back("SSE4.1", &LineDelayPlanes16SSE41);
    if (HostHasAVX2()) forms.emplace_back("AVX2", &LineDelayPlanes16AVX2);
    if (forms.empty()) GTEST_SKIP() << "no SSE4.1";
    // The ends 0 and 32, where one of the two lines drops out, and uneven pairs between them, in
    // changing places among the three colours so that a mixed-up weight shows.
    const int weights[][3] = {{21, 32, 11}, {0, 16, 32}, {32, 0, 7}, {1, 31, 32}};
    std::vector<size_t> lengths(std::begin(kLengths), std::end(kLengths));
    lengths.insert(lengths.end(), {23, 32, 40, 47, 48, 49, 63, 64, 65, 80});
    for (const auto& [name, form] : forms)
        for (const auto& w : weights)
            for (size_t px : lengths)
                for (bool withOut : {true, false}) {
                    int share[3];
                    // Each colour draws its own kind of sharing, so one call mixes colours that
                    // store, delay or do neither. The kinds are in the message, as they cannot be
                    // told from the lengths.
                    for (int& x : share) x = static_cast<int>(rng() % 5);
                    PlanesCase plain;
                    plain.in = Random<uint16_t>(3 * px, 65535);
                    // the extremes as well: the sums reach both ends
                    if (px > 2) plain.in[0] = 65535, plain.in[1] = 0, plain.in[3 * px - 1] = 65535;
                    plain.planes = Random<uint16_t>(9 * (px + 1), 65535);
                    plain.out.assign(3 * px + 1, 7);
                    PlanesCase vec = plain;
                    // A copy of the input taken before the call, to show that the vector form
                    // leaves the line it reads unchanged.
                    const auto in = plain.in;
                    LineDelayPlanes16Normal(plain.Bind(static_cast<int>(px), w, withOut, share));
                    form(vec.Bind(static_cast<int>(px), w, withOut, share), 0);
                    const std::string what = std::string(name) + " px " + std::to_string(px) + " w " +
                                             std::to_string(w[0]) + " shared " + std::to_string(share[0]) +
                                             std::to_string(share[1]) + std::to_string(share[2]);
                    EXPECT_EQ(vec.out, plain.out) << what;
                    // All nine planes with their spare samples are compared, not only the store
                    // planes: a write into a plane that is only to be read is found as well.
                    EXPECT_EQ(vec.planes, plain.planes) << what;
                    EXPECT_EQ(vec.out[3 * px], 7);
                    EXPECT_EQ(vec.in, in);
                }
}

// The rings are checked against the lines themselves: the test keeps each line pushed and works
// out from this history what a delay of d lines and the blend with the line before it must give.
TEST(SimdLineDelay, ColourRingsDelayAndBlendEveryColourInEveryForm) {
    struct Case {
        int delay[3], weight[3];
    };
    // the documented weights (R 21/11, green whole, B 11/21 over whole delays
    // 0, 3, 5), a colour blended with no delay, equal delays, weights 0 and 32
    const Case cases[] = {
        {{0, 3, 5}, {21, 32, 11}}, {{2, 0, 1}, {32, 5, 0}}, {{1, 1, 1}, {16, 32, 31}}, {{0, 0, 0}, {32, 32, 32}}};
    std::vector<eCalcMode> modes = {eCalcNormal};
    if (Has(eCalcSSE41)) modes.push_back(eCalcSSE41);
    const size_t lengths[] = {0, 1, 7, 8, 9, 16, 17, 24, 33, 47, 48, 50, 100};
    for (const auto& k : cases)
        for (eCalcMode mode : modes)
            for (size_t px : lengths) {
                // Exactly as many bytes as asked for, filled with 0xAB. Lines before the first one
                // count as 0 in the expected values, so Setup has to clear the rings and not rely
                // on the memory it is given.
                std::vector<uint8_t> block(CLineDelayPlanes::BytesNeeded(static_cast<int>(px), k.delay, k.weight),
                                           0xAB);
                CLineDelayPlanes rings;
                ASSERT_TRUE(rings.Setup(static_cast<int>(px), k.delay, k.weight, block));
                std::vector<std::vector<uint16_t>> history;
                // The farthest reach back is delay 5 plus one line for the blend. With 10 lines
                // the last four outputs draw on real lines only, and slots of the rings are used
                // again.
                for (int n = 0; n < 10; ++n) {
                    history.push_back(Random<uint16_t>(3 * px, 65535));
                    const auto line = history.back();
                    std::vector<uint16_t> out(3 * px + 1, 9);
                    // the first lines only fill the rings, as before the output starts
                    const bool withOut = n >= 2;
                    // An empty output span means that the line is only taken into the rings. Lines
                    // pushed this way must be found again by later outputs.
                    ASSERT_TRUE(rings.Push(line, withOut ? std::span(out).first(3 * px) : std::span<uint16_t>(), mode));
                    EXPECT_EQ(line, history.back());
                    EXPECT_EQ(out[3 * px], 9);
                    if (!withOut) continue;
                    auto at = [&](int back, size_t s) -> uint32_t { return n - back >= 0 ? history[n - back][s] : 0; };
                    for (size_t s = 0; s < 3 * px; ++s) {
                        const int c = static_cast<int>(s % 3), d = k.delay[c];
                        const uint32_t w = static_cast<uint32_t>(k.weight[c]);
                        // Weight w goes to the line d back and 32 - w to the one before it. With
                        // delay 0 and weight 21, a sample 3200 after 6400 gives (67200 + 70400) >>
                        // 5 = 4300. The greatest sum, 65535 * 32, fits easily in 32 bits.
                        const auto want = static_cast<uint16_t>((at(d, s) * w + at(d + 1, s) * (32 - w)) >> 5);
                        ASSERT_EQ(out[s], want) << "mode " << mode << " px " << px << " line " << n << " sample " << s;
                    }
                }
            }
}

TEST(SimdLineDelay, ColourRingsRefuseWhatTheyCannotHold) {
    const int delay[3] = {0, 3, 5}, weight[3] = {21, 32, 11};
    const size_t need = CLineDelayPlanes::BytesNeeded(100, delay, weight);
    std::vector<uint8_t> block(need);
    CLineDelayPlanes rings;
    // BytesNeeded is the exact lower limit: one byte less is refused, while the full block is
    // accepted further down.
    EXPECT_FALSE(rings.Setup(100, delay, weight, std::span(block).first(need - 1)));
    // Each array breaks one rule only: a delay below 0, a weight above 32, a weight below 0. The
    // other values are good, so a refusal can have no other cause.
    const int negative[3] = {0, -1, 5}, heavy[3] = {21, 33, 11}, light[3] = {-1, 32, 11};
    EXPECT_FALSE(rings.Setup(100, negative, weight, block));
    EXPECT_FALSE(rings.Setup(100, delay, heavy, block));
    EXPECT_FALSE(rings.Setup(100, delay, light, block));
    EXPECT_FALSE(rings.Setup(-1, delay, weight, block));
    // The same object is set up after several refusals, so a failed Setup must not leave it in a
    // state that blocks a later one.
    ASSERT_TRUE(rings.Setup(100, delay, weight, block));
    // lines of another length are refused and nothing is written
    const std::vector<uint16_t> shortLine(299, 5);
    std::vector<uint16_t> out(300, 7);
    EXPECT_FALSE(rings.Push(shortLine, out, eCalcNormal));
    const std::vector<uint16_t> line(300, 5);
    EXPECT_FALSE(rings.Push(line, std::span(out).first(299), eCalcNormal));
    EXPECT_EQ(out, std::vector<uint16_t>(300, 7));
}

TEST(SimdDenoise, Sse41RoundsTowardMinusInfinityInItsBlocks) {
    if (!Has(eCalcSSE41)) GTEST_SKIP() << "no SSE4.1";
    // the documented example inside a block: 1266 plain, 1267 vector
    const size_t n = 3 * 40;
    std::vector<uint16_t> a(n, 1400), m(n, 1400), c(n, 1400), outP(n), outV(n);
    // Sample 60 lies well inside the vector blocks, which cover samples 3 ... 106 here. Near
    // either end of the line both forms would give the plain value.
    m[60] = 1000;
    DenoiseZoneNormal({a.data(), m.data(), c.data(), outP.data()}, 0, n, 3);
    DenoiseZoneSSE41({a.data(), m.data(), c.data(), outV.data()}, 0, n, 3);
    EXPECT_EQ(outP[60], 1266);
    EXPECT_EQ(outV[60], 1267);
    // random lines: the vector blocks follow their own formula, the rest is plain
    // samples per pixel and the largest sample value
    const std::pair<int, int> cases[] = {{1, 4000}, {1, 65535}, {2, 65535}, {3, 4000}, {3, 65535}, {4, 65535}};
    // With samples up to 4000 many differences fall under the limits 512 and 2048, so all three
    // corrections occur; with 65535 most differences are beyond them and the extremes of the sum
    // are tried.
    for (const auto& [P, top] : cases) {
        for (size_t len : kLengths) {
            // The zone starts at sample 3 and 3 more follow it, which makes the 6 extra samples.
            // They hold 5 in the output and must not be written.
            const auto A = Random<uint16_t>(len + 6, top), M = Random<uint16_t>(len + 6, top),
                       C = Random<uint16_t>(len + 6, top);
            std::vector<uint16_t> p(len + 6, 5), v(len + 6, 5);
            DenoiseZoneNormal({A.data(), M.data(), C.data(), p.data()}, 3, len, P);
            DenoiseZoneSSE41({A.data(), M.data(), C.data(), v.data()}, 3, len, P);
            for (size_t s : {size_t{0}, size_t{1}, size_t{2}, len + 3, len + 4, len + 5}) EXPECT_EQ(v[s], 5);
            // Signed, because short lines make it negative. The blocks start P samples into the
            // zone and need room at its end: with P = 1, 16 samples give no block, 17 give one and
            // 33 give three, that is 24 samples.
            const long q = static_cast<long>(len) - std::max(P, 15);
            const size_t blocks = q > P ? static_cast<size_t>((q - P - 1) / 8 + 1) : 0;
            for (size_t s = 3; s < len + 3; ++s) {
                const size_t head = 3 + static_cast<size_t>(P);
                if (s >= head && s < head + 8 * blocks) {
                    // the vector formula: mean by multiply and shift, shifts round down
                    int sum = 0;
                    for (const auto* row : {&A, &M, &C})
                        sum += (*row)[s - P] + (*row)[s] + (*row)[s + P];
                    // 3640 / 32768 is slightly less than 1/9, so the mean can come out low: an
                    // area of 65535 throughout has the mean 65519, the difference 16 and the
                    // correction 12, and becomes 65523. The greatest product, 9 * 65535 * 3640 =
                    // 2146926600, just fits a signed 32-bit int, so a larger factor would
                    // overflow.
                    const int centre = M[s], mean = (sum * 3640) >> 15, d = centre - mean;
                    // Differences up to 512 are taken back by three quarters, those up to 2048 by
                    // three eighths, and larger ones stay as they are, being detail rather than
                    // noise. The shift of a negative value rounds down, as the vector instructions
                    // do.
                    const int corr = std::abs(d) <= 512 ? (3 * d) >> 2 : (std::abs(d) > 2048 ? 0 : (3 * d) >> 3);
                    EXPECT_EQ(v[s], std::clamp(centre - corr, 0, 65535)) << P << "/" << len << ":" << s;
                } else {
                    EXPECT_EQ(v[s], p[s]) << P << "/" << len << ":" << s;
                }
            }
        }
    }
}

// A median picks one of the input samples and calculates nothing new, so there is no rounding to
// allow for and the forms must agree exactly. P is the distance to the neighbouring sample of the
// same channel.
TEST(SimdMedian, Sse41EqualsPlain) {
    if (!Has(eCalcSSE41)) GTEST_SKIP() << "no SSE4.1";
    for (int P : {1, 2, 3, 4, 6}) {
        for (size_t len : kLengths) {
            // lines exactly as long as the zone: a read past it is caught
            const auto A = Random<uint16_t>(len, 65535), M = Random<uint16_t>(len, 65535),
                       C = Random<uint16_t>(len, 65535);
            std::vector<uint16_t> p(len, 5), v(len, 5);
            MedianZoneNormal({A.data(), M.data(), C.data(), p.data()}, 0, len, P);
            MedianZoneSSE41({A.data(), M.data(), C.data(), v.data()}, 0, len, P);
            EXPECT_EQ(p, v) << P << "/" << len;
        }
    }
}

TEST(SimdMedian, Avx2EqualsPlain) {
    if (!HostHasAVX2()) GTEST_SKIP() << "no AVX2";
    // chunk-sized and longer lines too (the columns are sorted a chunk at a time)
    std::vector<size_t> lengths(std::begin(kLengths), std::end(kLengths));
    // Just below, at and above 512 and its multiples, so that columns needed on both sides of a
    // chunk's border are tried, along with short last chunks.
    for (size_t len : {511u, 512u, 530u, 1043u, 2000u, 2100u, 4200u}) lengths.push_back(len);
    for (int P : {1, 2, 3, 4, 6, 8, 9}) {
        for (size_t len : lengths) {
            const auto A = Random<uint16_t>(len, 65535), M = Random<uint16_t>(len, 65535),
                       C = Random<uint16_t>(len, 65535);
            std::vector<uint16_t> p(len, 5), v(len, 5);
            MedianZoneNormal({A.data(), M.data(), C.data(), p.data()}, 0, len, P);
            MedianZoneAVX2({A.data(), M.data(), C.data(), v.data()}, 0, len, P);
            EXPECT_EQ(p, v) << P << "/" << len;
            // a zone inside longer lines: nothing outside it is written
            if (len > 2 * static_cast<size_t>(P) + 4) {
                std::vector<uint16_t> pz(len, 9), vz(len, 9);
                const size_t first = static_cast<size_t>(P), count = len - 2 * static_cast<size_t>(P);
                MedianZoneNormal({A.data(), M.data(), C.data(), pz.data()}, first, count, P);
                MedianZoneAVX2({A.data(), M.data(), C.data(), vz.data()}, first, count, P);
                // The whole lines are compared, with the 9s around the zone.
                EXPECT_EQ(pz, vz) << P << "/" << len << " zone";
            }
        }
    }
}

TEST(SimdScale, HalvingAndWholeStepOutputEqualPlain) {
    if (!Has(eCalcSSE41)) GTEST_SKIP() << "no SSE4.1";
    for (int P : {1, 3}) {
        for (size_t pairs : kLengths) {
            const auto line = Random<uint16_t>(2 * pairs * P + 1, 65535);
            // The sums start with random values because the halving adds to what is there; a form
            // that overwrites them would pass with zeros. The entry behind the last pair must stay
            // as it is.
            auto plain = Random<uint32_t>(pairs * P + 1, 1 << 20);
            auto vec = plain;
            HalvePairs16Normal(line.data(), plain.data(), static_cast<int>(pairs), P);
            HalvePairs16SSE41(line.data(), vec.data(), static_cast<int>(pairs), P);
            EXPECT_EQ(plain, vec) << P << "/" << pairs;
            if (HostHasAVX2()) {
                // Starts from the sums as the first halving left them, and the plain form then
                // adds the line a second time, so both sides have the same history.
                auto avx = plain;
                HalvePairs16Normal(line.data(), plain.data(), static_cast<int>(pairs), P);
                HalvePairs16AVX2(line.data(), avx.data(), static_cast<int>(pairs), P);
                EXPECT_EQ(plain, avx) << P << "/" << pairs << " AVX2";
                // stored instead of added, whatever the sums held
                std::vector<uint32_t> zeros(pairs * P + 1, 0), stored = Random<uint32_t>(pairs * P + 1, 1 << 20);
                // The last entry lies behind the pairs and is written by neither form. Without
                // this copy it would differ from the start and fail the comparison.
                zeros.back() = stored.back();
                HalvePairs16Normal(line.data(), zeros.data(), static_cast<int>(pairs), P);
                HalvePairs16AVX2(line.data(), stored.data(), static_cast<int>(pairs), P, true);
                EXPECT_EQ(zeros, stored) << P << "/" << pairs << " AVX2 stored";
            }
        }
    }
    // whole-step output: with and without the previous row, and sums whose
    // result does not fit 16 bits (the low bits are kept, as in the plain form)
    const struct {
        uint32_t a, b;
        int shift, top;
    } cases[] = {{0, 256, 10, 4 * 65535}, {64, 192, 10, 4 * 65535}, {128, 128, 8, 65535}, {0, 256, 4, 1 << 20}};
    for (const auto& c : cases)
        for (size_t n : kLengths) {
            const auto prev = Random<uint32_t>(n, c.top), cur = Random<uint32_t>(n, c.top);
            std::vector<uint16_t> plain(n + 1, 9), vec(n + 1, 9);
            BlendShift16Normal(prev.data(), cur.data(), plain.data(), n, c.a, c.b, c.shift);
            BlendShift16SSE41(prev.data(), cur.data(), vec.data(), n, c.a, c.b, c.shift);
            EXPECT_EQ(plain, vec) << c.a << "/" << c.shift << " " << n;
        }
}

// The reference is made of separate plain steps in a fixed order: halve into the current sums,
// blend them with the previous ones, then clear the previous ones if asked. The fused forms do
// this in one pass and must leave the same output and the same two rows of sums.
TEST(SimdScale, FusedHalvingAndOutputEqualTheSeparateSteps) {
    // factors as the stage forms them (16 (16 - wc), 16 wc), a factor that is
    // no power of two, and sums too large for 16 bits (low bits kept)
    const struct {
        uint32_t a, b;
        int shift;
    } cases[] = {{0, 256, 10}, {64, 192, 10}, {128, 128, 10}, {0, 256, 4}, {256, 0, 10}};
    for (int P : {1, 3})
        for (size_t pairs : kLengths)
            for (const auto& c : cases)
                for (bool clear : {false, true}) {
                    const size_t n = pairs * P;
                    const auto line = Random<uint16_t>(2 * n + 1, 65535);
                    // The current sums start at no more than 2 * 65535, so a further pair of
                    // samples brings them to 4 * 65535 at most. Shifted by 10 this still fits 16
                    // bits; only the shift of 4 makes the output overflow.
                    const auto cur0 = Random<uint32_t>(n + 1, 2 * 65535), prev0 = Random<uint32_t>(n + 1, 4 * 65535);
                    auto refCur = cur0, refPrev = prev0;
                    std::vector<uint16_t> ref(n + 1, 9);
                    HalvePairs16Normal(line.data(), refCur.data(), static_cast<int>(pairs), P);
                    BlendShift16Normal(refPrev.data(), refCur.data(), ref.data(), n, c.a, c.b, c.shift);
                    // Clearing comes after the blend has read the row, and only for the n sums in
                    // use; the entry behind them must survive in the fused forms too.
                    if (clear) std::fill(refPrev.begin(), refPrev.begin() + static_cast<ptrdiff_t>(n), 0u);
                    for (int form = 0; form < 3; ++form) {
                        if ((form == 1 && !Has(eCalcSSE41)) || (form == 2 && !HostHasAVX2())) continue;
                        // Fresh copies for each form, since a call changes both rows.
                        auto cur = cur0, prev = prev0;
                        std::vector<uint16_t> out(n + 1, 9);
                        const auto fused = form == 0   ? HalveBlendShift16Normal
                                           : form == 1 ? HalveBlendShift16SSE41
                                                       : HalveBlendShift16AVX2;
                        fused(line.data(), cur.data(), prev.data(), out.data(), static_cast<int>(pairs), P, c.a, c.b,
                              c.shift, clear);
                        const std::string what = std::to_string(P) + "/" + std::to_string(pairs) + " a " +
                                                 std::to_string(c.a) + (clear ? " clear" : "") + " form " +
                                                 std::to_string(form);
                        EXPECT_EQ(ref, out) << what;
                        EXPECT_EQ(refCur, cur) << what;
                        EXPECT_EQ(refPrev, prev) << what;
                    }
                }
}

TEST(SimdScale, AccumulateAndInterpolateInOneCallEqualsTheCalls) {
    // the fused halving and the cases it leaves to the separate calls (odd
    // pixel counts, other steps, a fractional x factor, a short output, 8 bits)
    const struct {
        int pixels, P, xStep, wc;
        float xFactor;
        bool shortOut;
    } cases[] = {{40, 3, 2, 16, 1.0f, false}, {40, 1, 2, 8, 1.0f, false}, {2 * 1021, 3, 2, 0, 1.0f, false},
                 {41, 3, 2, 16, 1.0f, false}, {42, 3, 3, 16, 1.0f, false}, {40, 3, 2, 16, 0.75f, false},
                 {40, 3, 2, 16, 1.0f, true},  {7, 1, 2, 4, 1.0f, false}};
    for (const auto& c : cases)
        for (bool clear : {false, true}) {
            // Rounded up, so a last incomplete step has an entry of its own: 41 pixels at step 2
            // give 21.
            const int entries = (c.pixels + c.xStep - 1) / c.xStep;
            const size_t sums = static_cast<size_t>(entries + 1) * c.P;
            // A factor of 0.75 makes 15 pixels out of 20 entries; the short output takes only half
            // of the entries. Both are cut to whole pixels before the multiplication by P.
            const size_t outSamples = (c.shortOut ? entries / 2 : static_cast<int>(entries * c.xFactor)) * c.P;
            // Two lines of xStep samples each, times the factor sum 256. Step 2 gives 1024, which
            // a shift can replace; step 3 gives 1536, which needs a real division.
            const uint32_t divisor = 2 * c.xStep * 256;
            const auto line = Random<uint16_t>(static_cast<size_t>(c.pixels) * c.P, 65535);
            const auto acc0 = Random<uint32_t>(sums, 3 * 65535), prev0 = Random<uint32_t>(sums, 6 * 65535);
            // Runs the 16-bit case on copies of the same starting sums, once in one call and once
            // in separate calls, and returns both rows along with the output. Equal output alone
            // would not do, as the next line builds on the rows.
            const auto run16 = [&](bool fused) {
                auto acc = acc0, prev = prev0;
                std::vector<uint16_t> out(outSamples, 9);
                if (fused) {
                    ScaleAccumulateInterpolate<uint16_t>(line, c.pixels, c.P, c.xStep, acc, prev, clear, entries,
                                                         c.xFactor, c.wc, divisor, out);
                } else {
                    ScaleAccumulate<uint16_t>(line, c.pixels, c.P, c.xStep, acc);
                    ScaleInterpolate<uint32_t, uint16_t>(prev.data(), acc.data(), entries, c.P, c.xFactor, c.wc,
                                                         divisor, out);
                    if (clear) std::fill(prev.begin(), prev.end(), 0u);
                }
                return std::make_tuple(acc, prev, out);
            };
            EXPECT_EQ(run16(false), run16(true)) << c.pixels << "/" << c.P << "/" << c.xStep << (clear ? " clear" : "");
            const auto line8 = Random<uint8_t>(static_cast<size_t>(c.pixels) * c.P, 255);
            // Small nonzero sums, so that adding to the current row and clearing the previous one
            // can both be seen in the comparison.
            std::vector<uint32_t> acc(sums, 3), prev(sums, 5), acc2 = acc, prev2 = prev;
            std::vector<uint8_t> out(outSamples, 9), out2 = out;
            ScaleAccumulateInterpolate<uint8_t>(line8, c.pixels, c.P, c.xStep, acc, prev, clear, entries, c.xFactor,
                                                c.wc, divisor, out);
            ScaleAccumulate<uint8_t>(line8, c.pixels, c.P, c.xStep, acc2);
            ScaleInterpolate<uint32_t, uint8_t>(prev2.data(), acc2.data(), entries, c.P, c.xFactor, c.wc, divisor, out2);
            if (clear) std::fill(prev2.begin(), prev2.end(), 0u);
            EXPECT_EQ(acc2, acc);
            EXPECT_EQ(prev2, prev);
            EXPECT_EQ(out2, out);
        }
}

namespace {
// The halving of a pair of lines the general way: both lines summed into
// cleared block sums, the output at whole steps from the current sums alone.
template <typename T>
std::vector<T> HalvedTheGeneralWay(const std::vector<T>& a, const std::vector<T>& b, int pixels, int P,
                                   size_t outSamples) {
    const int entries = (pixels + 1) / 2;
    std::vector<uint32_t> acc(static_cast<size_t>(entries + 1) * P, 0), prev(acc.size(), 0);
    std::vector<T> out(outSamples, 9);
    ScaleAccumulate<T>(a, pixels, P, 2, acc);
    ScaleAccumulate<T>(b, pixels, P, 2, acc);
    // Weight 16 stands for a whole step, and 1024 is 4 samples per block times the factor 256.
    // prev holds only zeros and does not contribute.
    ScaleInterpolate<uint32_t, T>(prev.data(), acc.data(), entries, P, 1.0f, 16, 1024, out);
    return out;
}
// A form is listed only if the host has all the lower levels as well, so that it can use their
// instructions for the parts of a line its own width does not cover.
std::vector<CLineHalver::eForm> HostHalverForms() {
    std::vector<CLineHalver::eForm> forms{CLineHalver::ePlain};
    if (Has(eCalcSSE41)) forms.push_back(CLineHalver::eSSE41);
    if (Has(eCalcSSE41) && HostHasAVX2()) forms.push_back(CLineHalver::eAVX2);
    if (Has(eCalcSSE41) && HostHasAVX2() && HostHasAVX512BW()) forms.push_back(CLineHalver::eAVX512);
    return forms;
}
}  // namespace

TEST(SimdScale, HalvingPairsOfLinesEqualsTheGeneralWayInEveryForm) {
    // pixel counts about the vector steps (8 and 16 pairs, 10 and 32 pairs a
    // step of the word permutes) and odd ones (the last pixel counts twice);
    // extreme samples for the carries; outputs shorter than the blocks
    const int pixelCounts[] = {1, 2, 3, 15, 16, 17, 20, 21, 22, 31, 32, 33, 34, 63, 64, 65, 66, 67, 85, 86, 87,
                               127, 128, 129, 200, 2047, 2048};
    for (const auto form : HostHalverForms())
        for (int P : {1, 3})
            for (int pixels : pixelCounts)
                for (int maxValue : {65535, 1}) {
                    const size_t n = static_cast<size_t>(pixels) * P;
                    const size_t blocks = static_cast<size_t>((pixels + 1) / 2) * P;
                    CLineHalver halver;
                    // The halver is set up for lines a little longer than those pushed, so the
                    // length has to come from the line and not from the set-up size. One object
                    // serves both output lengths, which also shows that a finished pair leaves
                    // nothing behind for the next.
                    halver.Setup(n + 5, sizeof(uint16_t), form);
                    // All blocks, then about half of them cut to whole pixels: 17 pixels with P =
                    // 3 have 27 output samples, and the short output gets 12. For a single pixel
                    // the short output is empty and the second push returns 0.
                    for (size_t outSamples : {blocks, blocks / 2 / P * P}) {
                        const auto a = Random<uint16_t>(n, maxValue), b = Random<uint16_t>(n, maxValue);
                        std::vector<uint16_t> out(outSamples + 3, 9);
                        const auto want = HalvedTheGeneralWay(a, b, pixels, P, outSamples);
                        const std::string what = "form " + std::to_string(form) + " P " + std::to_string(P) +
                                                 " pixels " + std::to_string(pixels) + " out " +
                                                 std::to_string(outSamples);
                        // The first line of a pair is only taken in and puts out nothing, hence 0;
                        // the second completes the pair and returns the number of pixels written.
                        EXPECT_EQ(halver.Push<uint16_t>(a, pixels, P, std::span(out).first(outSamples)), 0) << what;
                        EXPECT_EQ(halver.Push<uint16_t>(b, pixels, P, std::span(out).first(outSamples)),
                                  static_cast<int>(outSamples) / P)
                            << what;
                        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + outSamples), want) << what;
                        EXPECT_EQ(out[outSamples], 9) << what << ": written beyond the output";
                    }
                }
    // 8-bit lines, whatever form is asked for
    for (int pixels : {1, 40, 41}) {
        const auto a = Random<uint8_t>(3 * pixels, 255), b = Random<uint8_t>(3 * pixels, 255);
        const size_t blocks = static_cast<size_t>((pixels + 1) / 2) * 3;
        CLineHalver halver;
        // A sample size of 1 byte together with the best form for the host: the 8-bit result must
        // be right without the caller choosing the form by sample type.
        halver.Setup(3 * pixels, 1, CLineHalver::BestForm(HostCalcMode()));
        std::vector<uint8_t> out(blocks);
        halver.Push<uint8_t>(a, pixels, 3, out);
        halver.Push<uint8_t>(b, pixels, 3, out);
        EXPECT_EQ(out, HalvedTheGeneralWay(a, b, pixels, 3, blocks)) << pixels;
    }
}

// These forms take both lines at once and write the 16-bit output directly, without sums kept
// between calls. Only whole pairs are passed, so an odd last pixel does not arise here.
TEST(SimdScale, HalvingLinesFormsEqualPlain) {
    if (!Has(eCalcSSE41)) GTEST_SKIP() << "no SSE4.1";
    for (int P : {1, 3})
        for (size_t pairs : kLengths) {
            const size_t n = pairs * P;
            const auto a = Random<uint16_t>(2 * n + 1, 65535), b = Random<uint16_t>(2 * n + 1, 65535);
            std::vector<uint16_t> plain(n + 1, 9), vec(n + 1, 9);
            HalveLines16Normal(a.data(), b.data(), plain.data(), static_cast<int>(pairs), P);
            HalveLines16SSE41(a.data(), b.data(), vec.data(), static_cast<int>(pairs), P);
            EXPECT_EQ(plain, vec) << P << "/" << pairs;
        }
}

TEST(SimdGrey, Avx2EqualsPlainOnRandomExtremeAndRoundingEdgeLines) {
    if (!HostHasAVX2()) GTEST_SKIP() << "no AVX2";
    // pixels whose weighted sum lies at the edge of a rounding step (the sum
    // plus 5000 just at or below a multiple of 10000), and every mix of the
    // extreme and the middle values of the channels
    std::vector<uint16_t> edge;
    // A generator of its own keeps the collected pixels the same whatever tests ran before.
    std::mt19937 pick(99);
    std::uniform_int_distribution<int> d(0, 65535);
    while (edge.size() < 3 * 4096) {
        const uint32_t r = d(pick), g = d(pick), b = d(pick);
        // A sum of 14999 gives 19999 and the rest 9999, which rounds to 1; 15000 gives 20000 and
        // the rest 0, which rounds to 2. An error of 1 in the vector sum changes the grey value at
        // just these pixels. The weights add up to 9999, so the sum stays far below the 32-bit
        // limit.
        const uint32_t rest = (2989 * r + 5870 * g + 1140 * b + 5000) % 10000;
        if (rest == 0 || rest == 9999) edge.insert(edge.end(), {uint16_t(r), uint16_t(g), uint16_t(b)});
    }
    const uint16_t extremes[] = {0, 1, 32767, 32768, 65534, 65535};
    for (uint16_t r : extremes)
        for (uint16_t g : extremes)
            for (uint16_t b : extremes) edge.insert(edge.end(), {r, g, b});
    std::vector<size_t> lengths(std::begin(kLengths), std::end(kLengths));
    // Long enough for all 4096 edge pixels and the 216 mixes of extremes; the other lengths take
    // only the first of them.
    lengths.push_back(edge.size() / 3);
    for (size_t n : lengths) {
        auto rgb = Random<uint16_t>(3 * n, 65535);
        // The collected pixels replace the start of the random line, as many as fit.
        std::copy_n(edge.begin(), std::min(edge.size(), rgb.size()), rgb.begin());
        std::vector<uint16_t> p(n + 1, 7), v(n + 1, 7);
        Rgb2GreyNormal<uint16_t>(rgb, std::span(p).first(n));
        Rgb2Grey16AVX2(rgb, std::span(v).first(n));
        EXPECT_EQ(p, v) << n;
    }
}

TEST(SimdGrey, EqualsPlainOnRandomAndExtremeLines) {
    if (!Has(eCalcSSE41)) GTEST_SKIP() << "no SSE4.1";
    for (size_t n : kLengths) {
        auto rgb16 = Random<uint16_t>(3 * n, 65535);
        auto rgb8 = Random<uint8_t>(3 * n, 255);
        // the extremes of every channel in the first pixels
        for (size_t i = 0; i < std::min<size_t>(n, 8); ++i)
            for (size_t c = 0; c < 3; ++c) {
                // The bits of the pixel number choose the channels: pixel 5 (binary 101) has the
                // first and third at the maximum and the second at 0. Eight pixels go through all
                // mixes; shorter lines get only the first ones.
                rgb16[3 * i + c] = (i >> c) & 1 ? 65535 : 0;
                rgb8[3 * i + c] = (i >> c) & 1 ? 255 : 0;
            }
        std::vector<uint16_t> p16(n + 1, 7), v16(n + 1, 7);
        std::vector<uint8_t> p8(n + 1, 7), v8(n + 1, 7);
        Rgb2GreyNormal<uint16_t>(rgb16, std::span(p16).first(n));
        Rgb2Grey16SSE41(rgb16, std::span(v16).first(n));
        Rgb2GreyNormal<uint8_t>(rgb8, std::span(p8).first(n));
        Rgb2Grey8SSE41(rgb8, std::span(v8).first(n));
        EXPECT_EQ(p16, v16) << n;
        EXPECT_EQ(p8, v8) << n;
    }
}

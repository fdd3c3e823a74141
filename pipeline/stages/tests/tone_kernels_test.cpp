// The tone stages' tables and per-line work: gamma tables with slope limit
// and the neutral test, colour space saturation and the vector forms against
// the plain one, linearity tables, and the grey-matching gain ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pipeline/stages/kernels.h"
#include "pipeline/stages/tone_kernels.h"

using namespace pipral::kernels;

namespace {
// The generator is seeded by the caller and keeps no state between calls, so the same size and
// seed give the same samples again. The gain ramp test relies on that when it builds its input a
// second time to show that the line was left alone.
std::vector<uint16_t> Random16(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(n);
    for (auto& x : v) x = static_cast<uint16_t>(rng());
    return v;
}
}  // namespace

// ---------------------------------------------------------------- gamma
TEST(GammaTables, SlopeLimitSpreadsAJumpOverManyEntries) {
    // The braces zero the whole memory, so each plane is 0 up to entry 99 and 255 from entry 100
    // on: the steepest step an 8-bit table can hold.
    tGammaRam jump{};
    for (int p = 0; p < 3; ++p)
        for (int i = 100; i < kGammaPlaneEntries; ++i) jump[static_cast<size_t>(p * kGammaPlaneEntries + i)] = 255;
    // 160 -> 10 thousandths per entry: one output level after 50 entries.
    const tGammaRam limited = LimitGammaSlope(jump, 160);
    for (int p = 0; p < 3; ++p) {
        const uint8_t* t = limited.data() + p * kGammaPlaneEntries;
        // The rise adds up in thousandths and is rounded on output. Entry 148 is the 49th step,
        // (490 + 500) / 1000 = 0; entry 149 is the 50th, (500 + 500) / 1000 = 1. An accumulator
        // that dropped the fractions would stay at 0 for ever at this slope.
        EXPECT_EQ(t[100], 0);
        EXPECT_EQ(t[148], 0);
        EXPECT_EQ(t[149], 1);
        EXPECT_EQ(t[4095], 40);  // (3996 * 10 + 500) / 1000
    }
    // A limit of 0 means no limit, not a flat table: the memory comes back unchanged.
    EXPECT_EQ(LimitGammaSlope(jump, 0), jump);
}

// By the same scale as above, 16000 allows 1000 thousandths per entry, which is one whole output
// level. Random contents jump both up and down, so falling slopes are held to the limit as well as
// rising ones.
TEST(GammaTables, CcdSlopeLimitKeepsNeighboursWithinOneLevel) {
    std::mt19937 rng(7);
    tGammaRam wild{};
    for (auto& v : wild) v = static_cast<uint8_t>(rng());
    const tGammaRam limited = LimitGammaSlope(wild, 16000);
    for (int p = 0; p < 3; ++p)
        for (int i = 1; i < kGammaPlaneEntries; ++i) {
            // The inner loop starts at 1 so that a plane's first entry is not compared with the
            // last entry of the plane before it. The planes are independent curves and may differ
            // by any amount there.
            const size_t k = static_cast<size_t>(p * kGammaPlaneEntries + i);
            ASSERT_LE(std::abs(limited[k] - limited[k - 1]), 1) << p << "/" << i;
        }
}

// The neutral test tolerates a deviation of one level in either direction and in any plane. Entry
// 5000 lies in the second plane (5000 - 4096 = 904) and entry 9000 in the third (9000 - 8192 =
// 808). Entry 100 then goes from 6 to 8 in the first plane, and two levels off in a single entry
// are enough to refuse the whole memory.
TEST(GammaTables, NeutralWithinOneLevelOfTheIdentity) {
    tGammaRam ram = IdentityGammaRam();
    EXPECT_TRUE(IsNeutralGammaRam(ram));
    ram[5000] = static_cast<uint8_t>(ram[5000] + 1);
    ram[9000] = static_cast<uint8_t>(ram[9000] - 1);
    EXPECT_TRUE(IsNeutralGammaRam(ram));
    ram[100] = static_cast<uint8_t>(ram[100] + 2);
    EXPECT_FALSE(IsNeutralGammaRam(ram));
}

// A 16-bit level has its table entry in the upper 12 bits and its place between two entries in the
// lower 4. Entries are widened by 257, so that 255 becomes 65535. Level 4096 is exactly entry 256,
// whose identity value is 16, giving 16 * 257 = 4112; level 4104 lies halfway to entry 257.
TEST(GammaTables, SixteenToSixteenInterpolatesBetweenKnots) {
    tGammaRam ram = IdentityGammaRam();
    ram[0] = 3;
    ram[4095] = 200;
    tGammaLuts luts;
    BuildGammaLuts(ram, false, luts);
    const std::vector<uint16_t> in = {0, 4096, 65535, 4096 + 8};
    std::vector<uint16_t> out(4);
    Gamma16To16(in, out, luts, 1);
    EXPECT_EQ(out[0], 3 * 257);
    EXPECT_EQ(out[1], 16 * 257);  // the knot of entry 256
    // Level 65535 falls in the last entry, 4095, which has no successor to interpolate towards, so
    // the entry's own value is expected although the lower 4 bits are set.
    EXPECT_EQ(out[2], 200 * 257);
    EXPECT_EQ(out[3], Gamma16To16Sample(ram.data(), 4104));
    // Every 16-bit level of the spread table equals the interpolation.
    for (uint32_t v = 0; v < 65536; v += 37) ASSERT_EQ(luts.in16to16[v], Gamma16To16Sample(ram.data(), v)) << v;
}

// Every 16-bit level of every plane: the conversion to 8 bits gives the entry
// of the level's upper 12 bits (the spread table's value), with and without
// the neutral table, for colour and grey lines.
TEST(GammaTables, SixteenToEightGivesTheSpreadTableOnEveryLevel) {
    std::mt19937 rng(21);
    tGammaRam ram{};
    for (auto& v : ram) v = static_cast<uint8_t>(rng());
    for (bool neutral : {false, true}) {
        tGammaLuts luts;
        BuildGammaLuts(ram, neutral, luts);
        std::vector<uint16_t> in(3 * 65536);
        // An odd multiplier permutes the 65536 levels, so each plane meets each level once, in
        // scattered order. The offset per colour gives the three samples of a pixel different
        // levels, which would show a plane mixed up with its neighbour.
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>((i / 3 * 7919 + i % 3 * 104729) & 0xFFFF);
        // One byte more than the line, filled with a marker, shows whether the conversion writes
        // past the end of its output span.
        std::vector<uint8_t> out(in.size() + 1, 0xA5);
        Gamma16To8({in.data(), in.size()}, {out.data(), in.size()}, luts, 3);
        for (size_t i = 0; i < in.size(); ++i) {
            const size_t p = i % 3;
            ASSERT_EQ(out[i], luts.in16to8[p * 65536 + in[i]]) << neutral << " " << i;
            // With the neutral flag the random gamma memory must have no influence at all: the
            // result is the sample's upper byte. Without it, level 0x1234 reads entry 0x123 of its
            // colour's plane.
            ASSERT_EQ(out[i], neutral ? in[i] >> 8 : ram[p * kGammaPlaneEntries + (in[i] >> 4)]) << neutral << " " << i;
        }
        EXPECT_EQ(out[in.size()], 0xA5);
        // A grey line takes every sample through the first plane, whatever its position in the
        // line.
        Gamma16To8({in.data(), 65536}, {out.data(), 65536}, luts, 1);
        for (size_t i = 0; i < 65536; ++i) ASSERT_EQ(out[i], luts.in16to8[in[i]]) << neutral << " grey " << i;
    }
}

// ---------------------------------------------------------------- colour space
TEST(CscKernels, SaturationPullsRowsTowardsGrey) {
    const tCscMatrix identity = {256, 0, 0, 0, 256, 0, 0, 0, 256};
    const tCscMatrix half = ApplySaturation(identity, 50);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(half[static_cast<size_t>(3 * r + c)], r == c ? 171 : 43);
    // A setting of 0 leaves the matrix as it is, just like 100; it does not mean full grey, which
    // would make all nine entries about 85.
    EXPECT_EQ(ApplySaturation(identity, 0), identity);
    EXPECT_EQ(ApplySaturation(identity, 100), identity);
    const tCscMatrix more = ApplySaturation(identity, 200);  // away from grey
    EXPECT_EQ(more[0], (256 * -100 + 600 * 256 + 150) / 300);
    // The numerator is negative here and integer division truncates towards zero, so -25450 / 300
    // gives -84. An implementation that uses a shift or a floor would give -85 and differ from the
    // expected table.
    EXPECT_EQ(more[1], (256 * -100 + 150) / 300);
}

TEST(CscKernels, SSE41GivesThePlainValues) {
    if (HostCalcMode() < 2) GTEST_SKIP() << "no SSE4.1";
    const tCscMatrix m = {300, -40, -4, -60, 330, -14, 8, -100, 348};
    // The lengths lie around multiples of 4, 8 and 16 pixels, so that vector steps, the remainder
    // behind them and lines too short for a single step all run. A length of 0 must touch nothing.
    for (size_t pixels : {0u, 1u, 4u, 5u, 7u, 9u, 15u, 16u, 17u, 33u, 64u, 1001u}) {
        const auto in = Random16(pixels * 3, static_cast<unsigned>(pixels));
        std::vector<uint16_t> plain(pixels * 3 + 8, 0xABCD), vec(pixels * 3 + 8, 0xABCD), best(pixels * 3 + 8, 0xABCD);
        Csc16Normal(in.data(), plain.data(), pixels, m);
        Csc16SSE41(in.data(), vec.data(), pixels, m);
        Csc16SSE41Best(in.data(), best.data(), pixels, m);
        EXPECT_EQ(plain, vec) << pixels;  // also nothing written beyond the line
        EXPECT_EQ(plain, best) << pixels;
    }
}

// This form is not bit-exact to the plain one, so it gets its own expected values. Samples are
// halved to fit signed 16-bit arithmetic and doubled again afterwards, which loses the lowest bit:
// with a coefficient of 256, sample 1001 becomes 500, then (2 * 128000 + 128) >> 9 = 500, and
// finally 1000.
TEST(CscKernels, SSE2WorksOnHalvedSamplesInBlocksOfEight) {
    if (HostCalcMode() < 1) GTEST_SKIP() << "no SSE2";
    const tCscMatrix m = {512, -200, -56, -512, 400, 368, 0, 256, 0};
    for (size_t pixels : {7u, 8u, 17u, 300u}) {
        const auto in = Random16(pixels * 3, 99);
        std::vector<uint16_t> out(pixels * 3 + 8, 0xABCD), plain(pixels * 3);
        Csc16SSE2(in.data(), out.data(), pixels, m);
        Csc16Normal(in.data(), plain.data(), pixels, m);
        // Full blocks of eight pixels take the halved path and the rest goes through the plain
        // one. Of 17 pixels, 16 are expected with the halved precision and the last with the exact
        // value; a line of 7 is plain throughout.
        const size_t blocks = pixels / 8 * 8;
        for (size_t p = 0; p < pixels; ++p)
            for (int r = 0; r < 3; ++r) {
                const size_t k = 3 * p + static_cast<size_t>(r);
                if (p >= blocks) {
                    ASSERT_EQ(out[k], plain[k]) << pixels << "/" << p;
                    continue;
                }
                int32_t s = 0;
                for (int c = 0; c < 3; ++c) s += m[static_cast<size_t>(3 * r + c)] * (in[3 * p + static_cast<size_t>(c)] >> 1);
                // The clamp comes before the doubling, so the highest result is 65534 and not
                // 65535. Negative sums, which the second matrix row gives for a strong first
                // colour, end at 0.
                const int want = 2 * std::clamp((2 * s + 128) >> 9, 0, 32767);
                ASSERT_EQ(out[k], want) << pixels << "/" << p << "/" << r;
            }
        EXPECT_EQ(out[pixels * 3], 0xABCD);
    }
}

// Each matrix row makes one output sample from all three inputs, in units of 1/256. The three rows
// cover a result above the range, one below it and one that lies exactly on a half (1.5) and is
// rounded up.
TEST(CscKernels, EightBitRoundsAndClamps) {
    const tCscMatrix m = {512, 0, 0, -256, 0, 0, 0, 0, 128};
    const uint8_t in[3] = {200, 0, 3};
    uint8_t out[3];
    Csc8Normal(in, out, 1, m);
    EXPECT_EQ(out[0], 255);  // 400 clamped
    EXPECT_EQ(out[1], 0);    // -200 clamped
    EXPECT_EQ(out[2], 2);    // (384 + 128) / 256
}

// ---------------------------------------------------------------- linearity
namespace {
// Builds nine points with Out equal to In, stored as pairs: In at the even index, Out at the odd
// one. With a white of 65280 the points are exactly 8160 apart; a white that is not a multiple of
// 8 would be rounded down at the inner points.
tLinPoints Diagonal(int white) {
    tLinPoints p;
    for (int k = 0; k < 9; ++k) p.v[2 * k] = p.v[2 * k + 1] = k * white / 8;
    return p;
}
}  // namespace

// Up to the white point the table follows the nine points. Above it, the table runs in a straight
// line from the white point to the top corner (65535, 65535), which for points on the diagonal is
// the identity again.
TEST(LinearityTables, DiagonalPointsGiveTheIdentityAndTheLineToTheTop) {
    std::vector<uint16_t> lut;
    ASSERT_TRUE(BuildLinearityLut(Diagonal(65280), 65536, lut));
    for (int x = 0; x <= 65280; ++x) ASSERT_EQ(lut[static_cast<size_t>(x)], x) << x;
    for (int x = 65281; x < 65536; ++x) ASSERT_EQ(lut[static_cast<size_t>(x)], x) << x;
}

TEST(LinearityTables, NonAscendingPointsAreRefused) {
    tLinPoints p = Diagonal(65280);
    // The input 16319 now follows 16320. One level out of order is enough for the builder to
    // return false.
    p.v[6] = p.v[4] - 1;  // grey point 1 In below grey point 0 In
    std::vector<uint16_t> lut;
    EXPECT_FALSE(BuildLinearityLut(p, 65536, lut));
    // Unused grey points (0, 0), as with runtime grey matching, are fine.
    tLinPoints q = Diagonal(65280);
    // Clears the seven points between black and white. The table then has to be one straight line
    // from black to white, so the middle level 32640 still maps to itself.
    for (int k = 2; k < 16; ++k) q.v[k] = 0;
    ASSERT_TRUE(BuildLinearityLut(q, 65536, lut));
    EXPECT_EQ(lut[32640], 32640);
}

// The table by its definition: every input's segment searched on its own.
static bool LinearityByDefinition(const tLinPoints& p, int size, std::vector<uint16_t>& lut) {
    // This reference is slow and simple on purpose of comparison: it looks up the segment anew for
    // each input instead of walking along the points, so no state is carried from one entry to the
    // next.
    lut.assign(static_cast<size_t>(size), 0);
    const float maximum = static_cast<float>(size - 1);
    for (int x = 0; x < size; ++x) {
        const float fx = static_cast<float>(x);
        float y = 0.0f;
        if (x < p.In(0)) {
            // Below the black point the line comes from the origin. The division is sound because
            // x is at least 0 and below In(0), so In(0) is at least 1 in this branch.
            y = static_cast<float>(p.Out(0)) * (fx / static_cast<float>(p.In(0)));
        } else {
            int seg = -1;
            // The first matching segment wins. Segments are half open, so an input that sits on a
            // point belongs to the segment starting there; the last one includes the white point,
            // which would otherwise fall between the branches. For unused points at (0, 0), the
            // segments between them are empty and the one from the last (0, 0) point to the next
            // used point takes over.
            for (int s = 0; s <= 7 && seg < 0; ++s)
                if (p.In(s) <= x && (s < 7 ? x < p.In(s + 1) : x <= p.In(8))) seg = s;
            if (seg >= 0) {
                const float span = static_cast<float>(p.In(seg + 1) - p.In(seg));
                // A width of 0 can get here only in the last segment, when In(7) equals In(8) and
                // x is that level, because the others are half open. A t of 1 then picks the white
                // point's output and avoids a division by zero.
                const float t = span > 0 ? (fx - static_cast<float>(p.In(seg))) / span : 1.0f;
                y = static_cast<float>(p.Out(seg)) * (1 - t) + static_cast<float>(p.Out(seg + 1)) * t;
            } else if (x > p.In(8)) {
                // The divisor cannot be 0: this branch needs an x above In(8), and x is at most
                // the maximum. When the white point sits at or beyond the table's end, no input
                // comes here.
                const float t = (fx - static_cast<float>(p.In(8))) / (maximum - static_cast<float>(p.In(8)));
                y = static_cast<float>(p.Out(8)) * (1 - t) + maximum * t;
            } else {
                return false;
            }
        }
        // Rounds first and clamps as an integer, so that outputs beyond the table's range stick at
        // the end. The bound follows the table size: an 8-bit table stops at 255 although its
        // entries are 16 bits wide.
        lut[static_cast<size_t>(x)] = static_cast<uint16_t>(std::clamp(static_cast<int>(y + 0.5f), 0, size - 1));
    }
    return true;
}

TEST(LinearityTables, EveryEntryIsTheOneItsSegmentGives) {
    // Ascending points, repeated inputs, unused (0, 0) points and the white
    // point at or beyond the table's end, for 8- and 16-bit tables.
    std::mt19937 random(7);
    for (int round = 0; round < 120; ++round) {
        // One round in four builds the large table, which keeps the run short while both sizes
        // meet the special cases below; those use 3, 5 and 7 as periods, so they combine with both
        // sizes.
        const int size = round % 4 == 1 ? 65536 : 256;
        tLinPoints p;
        int in = static_cast<int>(random() % 40);
        for (int k = 0; k < 9; ++k) {
            in += static_cast<int>(random() % static_cast<unsigned>(size / 9 + 1));
            // In every fifth round the white input is placed at size - 1, size or size + 1, so the
            // line above the white point is empty. Outputs may exceed the range by up to 200
            // levels in order to reach the clamp.
            p.v[2 * k] = (round % 5 == 0 && k == 8) ? size - 1 + static_cast<int>(random() % 3) : in;
            p.v[2 * k + 1] = static_cast<int32_t>(random() % static_cast<unsigned>(size + 200));
        }
        // Clears a run of inner points starting at point 1 to 4; a coin toss after each one
        // decides whether the run goes on. Black and white are left in place.
        if (round % 3 == 0)
            for (int k = 1 + static_cast<int>(random() % 4); k < 8 && random() % 2; ++k) p.v[2 * k] = p.v[2 * k + 1] = 0;
        if (round % 7 == 0) p.v[2 * 4] = p.v[2 * 5];  // a segment of width 0
        std::vector<uint16_t> built, expected;
        const bool ok = BuildLinearityLut(p, size, built);
        const bool defined = LinearityByDefinition(p, size, expected);
        // The random changes can put points out of order, for example a white point moved below
        // the seventh. Whether the builder refuses correctly is the subject of the test above;
        // here an accepted set must match in each entry.
        if (!ok) continue;  // refused for points out of order: nothing to compare
        ASSERT_TRUE(defined) << round;
        ASSERT_EQ(built, expected) << round;
    }
}

TEST(LinearityTables, ValuesOutsideTheRangeAreClampedNotWrapped) {
    tLinPoints p = Diagonal(65280);
    p.v[17] = 70000;  // white point output above the sample range
    std::vector<uint16_t> lut;
    ASSERT_TRUE(BuildLinearityLut(p, 65536, lut));
    // The white point's output of 70000 is held at 65535; cut to 16 bits it would be 4464. The
    // inputs above it run on a line from 70000 down to 65535, which is clamped as well, so the
    // table must not fall anywhere near the top.
    EXPECT_EQ(lut[65280], 65535);
    for (size_t x = 60000; x < lut.size(); ++x) ASSERT_GE(lut[x], lut[x - 1]) << x;
    // A dip in the table below the black input would go below 0 when folded.
    std::vector<uint16_t> dip(256), folded;
    for (int x = 0; x < 256; ++x) dip[static_cast<size_t>(x)] = static_cast<uint16_t>(x);
    // Entry 50 lies above the black input of 40, but its value is below the one the table has at
    // that input. Measured from there the result is negative, and stored unclamped in 16 bits it
    // would show up as a value near 65535.
    dip[50] = 0;
    ASSERT_TRUE(FoldUserBWPoint(dip, 40, 0, 255, 255, folded));
    EXPECT_EQ(folded[50], 0);
    for (int x = 0; x < 256; ++x) ASSERT_LE(folded[static_cast<size_t>(x)], 255) << x;
}

TEST(LinearityTables, FoldWithTheFullRangeKeepsTheTable) {
    std::vector<uint16_t> identity(256), folded;
    for (int x = 0; x < 256; ++x) identity[static_cast<size_t>(x)] = static_cast<uint16_t>(x);
    ASSERT_TRUE(FoldUserBWPoint(identity, 0, 0, 255, 255, folded));
    for (int x = 0; x < 255; ++x) EXPECT_EQ(folded[static_cast<size_t>(x)], x) << x;
    EXPECT_EQ(folded[255], 255);
    // A black input of 0 maps entry 0 to the black output.
    ASSERT_TRUE(FoldUserBWPoint(identity, 0, 20, 255, 255, folded));
    EXPECT_EQ(folded[0], 20);
}

// The correction is subtracted with a weight that falls along the line: pixel i of n gets (n - 1 -
// i) / n of the table's value. For four pixels the weights are 3/4, 2/4, 1/4 and 0.
TEST(LinearityTables, SecondMethodFadesAcrossTheCamera) {
    tLinPoints p = Diagonal(65280);
    p.v[0] = 1000;  // black point In 1000 -> Out 0 would make d(BP) = 1000
    p.v[1] = 0;
    std::vector<int16_t> table;
    BuildLinearity2Table(p, 0, 0, 65280, 65280, table);
    // The same table fills all four slots, so the result does not depend on which slot a line with
    // one colour reads.
    const int16_t* tables[4] = {table.data(), table.data(), table.data(), table.data()};
    std::vector<uint16_t> in(4, 5000), out(4);
    ApplyLinearity2_16(in.data(), out.data(), 4, 1, tables);
    const int t = table[5000];
    EXPECT_EQ(out[0], 5000 - t * 3 / 4);
    EXPECT_EQ(out[3], 5000);  // the camera's last pixel is never corrected
    // Results stay within the sample range.
    std::vector<int16_t> big(65536, -30000);
    const int16_t* bigs[4] = {big.data(), big.data(), big.data(), big.data()};
    std::vector<uint16_t> high(2, 60000), res(2);
    // The first of two pixels has the weight 1/2, so subtracting half of -30000 from 60000 gives
    // 75000, which must be held at 65535.
    ApplyLinearity2_16(high.data(), res.data(), 2, 1, bigs);
    EXPECT_EQ(res[0], 65535);
}

// ---------------------------------------------------------------- the 16-bit table passes' forms
namespace {
// Edge levels as whole pixels, then every 16-bit level once in each colour's
// position (an odd multiplier runs through all levels), then random samples.
std::vector<uint16_t> TablePassInput() {
    std::vector<uint16_t> in;
    // The pairs sit on both sides of places where a form could go wrong: 15 and 16 differ in their
    // 12-bit gamma entry, 32767 and 32768 in the sign bit of a signed 16-bit comparison, and 65519
    // and 65520 in whether the last gamma entry is read.
    for (uint16_t v : {0, 65535, 1, 65534, 15, 16, 4095, 4096, 32767, 32768, 65520, 65519})
        for (int c = 0; c < 3; ++c) in.push_back(v);
    for (uint32_t j = 0; j < 65536; ++j)
        for (uint32_t c = 0; c < 3; ++c) in.push_back(static_cast<uint16_t>(j * 40503u + c * 21845u));
    const auto noise = Random16(3 * 1001, 99);
    in.insert(in.end(), noise.begin(), noise.end());
    return in;
}
// Lengths around the steps of every form (12 and 24 samples), a few pixels
// and the whole input.
std::vector<size_t> TablePassLengths(size_t all) {
    // The whole input is a multiple of three samples, so all - 1 ends in the middle of a pixel, as
    // do several of the short lengths.
    return {0, 1, 2, 3, 4, 5, 8, 11, 12, 13, 14, 15, 21, 23, 24, 25, 26, 27, 36, 47, 48, 49, 50, 51, 71, 72, 73, 74, 1001, all - 1, all};
}
}  // namespace

TEST(TablePassForms, LinearitySixteenBitFormsGiveThePlainValues) {
    std::vector<uint16_t> t[4];
    for (int k = 0; k < 4; ++k) t[k] = Random16(65536, static_cast<unsigned>(40 + k));
    // Three tables, and one table for all three colours (its own steps).
    const uint16_t* const separate[4] = {t[0].data(), t[1].data(), t[2].data(), t[3].data()};
    // The first three slots hold the same pointer, which is what the one-table case looks like to
    // the kernel. The fourth stays different, so a grey line still shows if it reads a colour's
    // slot.
    const uint16_t* const shared[4] = {t[1].data(), t[1].data(), t[1].data(), t[3].data()};
    using tForm = void (*)(const uint16_t*, uint16_t*, size_t, const uint16_t* const[4], int);
    const struct {
        const char* name;
        tForm form;
    } forms[] = {{"unrolled", MapLut16Unrolled}, {"the stage's", MapLut16}};
    const auto in = TablePassInput();
    for (const auto* tables : {separate, shared}) for (int colours : {3, 1}) {
        // The plain form is the definition: each sample through its colour's table.
        std::vector<uint16_t> plain(in.size());
        MapLut16Normal(in.data(), plain.data(), in.size(), tables, colours);
        // Lines of one colour use slot 3, not slot 0. The plain form is checked against this rule
        // first, because everything after it is measured against the plain form.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(plain[i], tables[colours == 3 ? i % 3 : 3][in[i]]) << colours << " " << i;
        for (const auto& f : forms)
            for (size_t first : {size_t{0}, size_t{3}})  // another alignment of both lines
                for (size_t n : TablePassLengths(in.size() - first)) {
                    // Beyond the samples (and a colour line's incomplete last pixel) nothing is written.
                    std::vector<uint16_t> want(n + 5, 0xBEEF), got(n + 5, 0xBEEF);
                    // Both buffers start with the same marker and are compared whole, so a sample
                    // written too many fails like a wrong value. For 14 samples in three colours,
                    // 12 are mapped and the other two keep the marker.
                    MapLut16Normal(in.data() + first, want.data(), n, tables, colours);
                    f.form(in.data() + first, got.data(), n, tables, colours);
                    ASSERT_EQ(got, want) << f.name << " colours " << colours << " from " << first << " samples " << n;
                }
        for (const auto& f : forms) {
            std::vector<uint16_t> line = in;
            f.form(line.data(), line.data(), line.size(), tables, colours);
            EXPECT_EQ(line, plain) << f.name << " in place, colours " << colours;
            // Output one pixel on from the input: each sample in the order of the plain form.
            std::vector<uint16_t> want = in, got = in;
            // With the output three samples ahead, sample 3 is written from sample 0 and then read
            // again to make sample 6, so values pass through the table repeatedly. A form that
            // loads 12 samples before it stores any would read the old ones and differ.
            MapLut16Normal(want.data(), want.data() + 3, 1000, tables, colours);
            f.form(got.data(), got.data() + 3, 1000, tables, colours);
            EXPECT_EQ(got, want) << f.name << " overlapping, colours " << colours;
        }
    }
}

TEST(TablePassForms, GammaSixteenToEightFormsGiveThePlainValues) {
    using tForm = void (*)(std::span<const uint16_t>, std::span<uint8_t>, const tGammaLuts&, int);
    struct tNamed {
        const char* name;
        tForm form;
    };
    const tNamed forms[] = {{"wide", Gamma16To8Wide}, {"the stage's", Gamma16To8}};
    std::mt19937 rng(31);
    tGammaRam ram{};
    for (auto& v : ram) v = static_cast<uint8_t>(rng());
    const auto in = TablePassInput();
    for (bool neutral : {false, true}) {
        tGammaLuts luts;
        BuildGammaLuts(ram, neutral, luts);
        for (int colours : {3, 1}) {
            std::vector<uint8_t> plain(in.size());
            Gamma16To8Normal(in, plain, luts, colours);
            // Here a grey line uses plane 0, unlike the linearity tables with their separate
            // fourth slot.
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ(plain[i], luts.in12to8[colours == 3 ? i % 3 : 0][in[i] >> 4]) << colours << " " << i;
            for (const auto& f : forms)
                for (size_t first : {size_t{0}, size_t{3}})
                    for (size_t n : TablePassLengths(in.size() - first))
                        for (size_t shorter : {size_t{0}, size_t{2}}) {  // the output line shorter than the input
                            // Sizes are unsigned, so lengths below 2 must not be reduced by 2. The
                            // conversion has to stop at the shorter of the two spans; the five
                            // marker bytes behind the output show if it goes by the input's
                            // length.
                            const size_t outSize = n >= shorter ? n - shorter : 0;
                            const std::span<const uint16_t> from{in.data() + first, n};
                            std::vector<uint8_t> want(outSize + 5, 0xA5), got(outSize + 5, 0xA5);
                            Gamma16To8Normal(from, {want.data(), outSize}, luts, colours);
                            f.form(from, {got.data(), outSize}, luts, colours);
                            ASSERT_EQ(got, want) << f.name << " neutral " << neutral << " colours " << colours << " from "
                                                 << first << " samples " << n << " output " << outSize;
                        }
            // Written where the input was: each step reads before it writes behind.
            for (const auto& f : forms)
                for (size_t n : {size_t{1002}, in.size()}) {  // whole pixels
                    // A fresh copy for each form and length, because the conversion destroys its
                    // input. The expected bytes must be computed from this copy before the form
                    // under test runs.
                    std::vector<uint16_t> line(in.begin(), in.begin() + static_cast<long>(n));
                    std::vector<uint8_t> want(n);
                    Gamma16To8Normal({line.data(), n}, want, luts, colours);
                    // Output byte i lands in the storage of sample i / 2, which has been read by
                    // then if the form goes forward and loads a step before storing it. Accessing
                    // the 16-bit storage through uint8_t is allowed, as it is a character type.
                    f.form({line.data(), n}, {reinterpret_cast<uint8_t*>(line.data()), n}, luts, colours);
                    const auto* got = reinterpret_cast<const uint8_t*>(line.data());
                    // Compares by hand and reports the index of the first difference; it equals n
                    // when the lines agree.
                    const size_t differs = static_cast<size_t>(std::mismatch(want.begin(), want.end(), got).first - want.begin());
                    EXPECT_EQ(differs, n) << f.name << " in place, neutral " << neutral << " colours " << colours
                                          << " samples " << n;
                }
        }
    }
}

// The identity gamma memory and the neutral table make 16 -> 8 the upper
// byte; a table that differs from that in one entry keeps the look-ups.
TEST(TablePassForms, OnlyTablesOfTheUpperByteTakeTheUpperByte) {
    tGammaRam off = IdentityGammaRam();
    // Entry 1000 of the third plane becomes 63 instead of 62. One such entry has to keep the
    // shortcut off, unless the neutral flag makes the gamma memory irrelevant.
    off[2 * kGammaPlaneEntries + 1000] = static_cast<uint8_t>(off[2 * kGammaPlaneEntries + 1000] + 1);
    const struct {
        const char* name;
        tGammaRam ram;
        bool neutral, upper;
    } cases[] = {{"identity", IdentityGammaRam(), false, true},
                 {"identity, neutral", IdentityGammaRam(), true, true},
                 {"one entry off", off, false, false},
                 {"one entry off, neutral", off, true, true}};
    std::vector<uint16_t> in(3 * 4096);
    // Pixel j has the levels 16 * j, + 5 and + 10, which share the 12-bit entry j, so the 4096
    // pixels visit each entry of each plane. The altered entry is met at pixel 1000, by level
    // 16010: the upper byte is 62, the table says 63.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>(i / 3 * 16 + i % 3 * 5);
    for (const auto& c : cases) {
        tGammaLuts luts;
        BuildGammaLuts(c.ram, c.neutral, luts);
        // The flag alone would not prove the result, so the converted line is compared too,
        // whichever way the conversion took.
        EXPECT_EQ(luts.upperByte16to8, c.upper) << c.name;
        std::vector<uint8_t> want(in.size()), got(in.size());
        Gamma16To8Normal(in, want, luts, 3);
        Gamma16To8(in, got, luts, 3);
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(TablePassForms, UpperByteFormsGiveThePlainValues) {
    using tForm = void (*)(const uint16_t*, uint8_t*, size_t);
    const struct {
        const char* name;
        tForm form;
        // Whether this processor can run the form. Calling one it lacks the instructions for would
        // end the whole test program, so the loop skips it.
        bool runs;
    } forms[] = {{"SSE2", UpperBytes16SSE2, true},
                 {"AVX2", UpperBytes16AVX2, HostHasAVX2()},
                 {"AVX-512", UpperBytes16AVX512, HostHasAVX512BW()},
                 {"best", UpperBytes16Best, true}};
    const auto in = TablePassInput();
    std::vector<uint8_t> plain(in.size());
    UpperBytes16Normal(in.data(), plain.data(), in.size());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(plain[i], in[i] >> 8) << i;
    for (const auto& f : forms) {
        if (!f.runs) continue;
        // Taking the upper byte does not depend on the colour, so a start in the middle of a pixel
        // is valid here, and an offset of 1 also gives the vector loads an unaligned address.
        for (size_t first : {size_t{0}, size_t{1}, size_t{3}})
            for (size_t n : TablePassLengths(in.size() - first)) {
                std::vector<uint8_t> got(n + 5, 0xA5);
                f.form(in.data() + first, got.data(), n);
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n), plain.begin() + static_cast<long>(first)))
                    << f.name << " from " << first << " samples " << n;
                ASSERT_EQ(std::count(got.begin() + static_cast<long>(n), got.end(), 0xA5), 5) << f.name << " beyond " << n;
            }
        // Written where the input was.
        for (size_t n : {size_t{1}, size_t{64}, size_t{1001}, in.size()}) {
            std::vector<uint16_t> line(in.begin(), in.begin() + static_cast<long>(n));
            f.form(line.data(), reinterpret_cast<uint8_t*>(line.data()), n);
            const auto* got = reinterpret_cast<const uint8_t*>(line.data());
            ASSERT_TRUE(std::equal(got, got + n, plain.begin())) << f.name << " in place, samples " << n;
        }
    }
}

namespace {
// The identity held between two limits, both included. Such a table can be replaced by a minimum
// and a maximum without any look-up, which is what the two tests below build on.
std::vector<uint16_t> ClampTable(int low, int high) {
    std::vector<uint16_t> t(65536);
    for (int x = 0; x < 65536; ++x) t[static_cast<size_t>(x)] = static_cast<uint16_t>(std::clamp(x, low, high));
    return t;
}
}  // namespace

TEST(TablePassForms, ClampedIdentitiesAreFoundOnlyWhereEveryEntryFits) {
    std::vector<uint16_t> built, folded;
    ASSERT_TRUE(BuildLinearityLut(Diagonal(65280), 65536, built));
    // The straight points with the user's full range: what an uncalibrated scan runs.
    ASSERT_TRUE(FoldUserBWPoint(built, 0, 0, 65280, 65280, folded));
    std::vector<uint16_t> oneOff = ClampTable(100, 60000);
    // The table still rises and stays within its limits, with 29999, 30001, 30001 in a row.
    // Looking at the ends or at the order would not find this entry; it has to be compared with
    // its own index.
    oneOff[30000] = 30001;
    std::vector<uint16_t> falling(65536);
    for (size_t x = 0; x < falling.size(); ++x) falling[x] = static_cast<uint16_t>(65535 - x);
    std::vector<uint16_t> small(256);
    // The contents are an identity, but 256 entries do not cover the 16-bit samples, so the search
    // must refuse it by size.
    for (size_t x = 0; x < small.size(); ++x) small[x] = static_cast<uint16_t>(x);
    const struct {
        const char* name;
        std::vector<uint16_t> table;
        bool holds;
        int low, high;
    } cases[] = {{"identity", ClampTable(0, 65535), true, 0, 65535},
                 {"folded straight points", folded, true, 0, 65280},
                 {"both ends held", ClampTable(100, 60000), true, 100, 60000},
                 {"one level", ClampTable(7, 7), true, 7, 7},
                 {"one entry off", oneOff, false, 0, 0},
                 {"falling", falling, false, 0, 0},
                 {"8-bit table", small, false, 0, 0}};
    for (const auto& c : cases) {
        const tClampedIdentity found = FindClampedIdentity(c.table);
        EXPECT_EQ(found.holds, c.holds) << c.name;
        // Limits have a meaning only when the table fits; the zeros given for the other cases are
        // placeholders and are not compared.
        if (c.holds) {
            EXPECT_EQ(found.low, c.low) << c.name;
            EXPECT_EQ(found.high, c.high) << c.name;
        }
    }
}

TEST(TablePassForms, ClampFormsGiveTheTablesValues) {
    using tForm = void (*)(const uint16_t*, uint16_t*, size_t, const tClampedIdentity[4], int);
    const struct {
        const char* name;
        tForm form;
        bool runs;
    } forms[] = {{"plain", ClampSamples16Normal, true},
                 {"SSE4.1", ClampSamples16SSE41, __builtin_cpu_supports("sse4.1") != 0},
                 {"AVX2", ClampSamples16AVX2, HostHasAVX2()},
                 {"AVX-512", ClampSamples16AVX512, HostHasAVX512BW()},
                 {"best", ClampSamples16Best, true}};
    // Every colour its own limits; the grey table others again.
    const std::vector<uint16_t> t[4] = {ClampTable(0, 65280), ClampTable(4096, 65535), ClampTable(15, 32768),
                                        ClampTable(1000, 50000)};
    // The look-up tables serve the plain form and the limits derived from them serve the clamp
    // forms, so both sides describe the same mapping. Several upper limits lie above 32767, where
    // a signed 16-bit comparison would order the samples wrongly.
    const uint16_t* tables[4] = {t[0].data(), t[1].data(), t[2].data(), t[3].data()};
    tClampedIdentity limits[4];
    for (int k = 0; k < 4; ++k) {
        limits[k] = FindClampedIdentity(t[k]);
        ASSERT_TRUE(limits[k].holds) << k;
    }
    const auto in = TablePassInput();
    for (int colours : {3, 1}) {
        std::vector<uint16_t> plain(in.size());
        MapLut16Normal(in.data(), plain.data(), in.size(), tables, colours);
        for (const auto& f : forms) {
            if (!f.runs) continue;
            for (size_t first : {size_t{0}, size_t{3}})
                for (size_t n : TablePassLengths(in.size() - first)) {
                    std::vector<uint16_t> want(n + 5, 0xBEEF), got(n + 5, 0xBEEF);
                    MapLut16Normal(in.data() + first, want.data(), n, tables, colours);
                    f.form(in.data() + first, got.data(), n, limits, colours);
                    ASSERT_EQ(got, want) << f.name << " colours " << colours << " from " << first << " samples " << n;
                }
            std::vector<uint16_t> line = in;
            f.form(line.data(), line.data(), line.size(), limits, colours);
            EXPECT_EQ(line, plain) << f.name << " in place, colours " << colours;
            // Output one pixel on from the input: the plain form's order.
            std::vector<uint16_t> want = in, got = in;
            // The input starts with a pixel of zeros and clamping twice changes nothing more, so
            // in this order the first pixel's clamped values, 0, 4096 and 15, are carried through
            // the whole colour line. A form that reads ahead would deliver the later pixels' own
            // levels instead.
            MapLut16Normal(want.data(), want.data() + 3, 1000, tables, colours);
            f.form(got.data(), got.data() + 3, 1000, limits, colours);
            EXPECT_EQ(got, want) << f.name << " overlapping, colours " << colours;
        }
    }
}

// ---------------------------------------------------------------- grey matching
TEST(GainRamp, UnitGainsClearTheLowestBitInBlocksAndKeepTheTail) {
    // Eleven samples make one block of eight and a tail of three. Even at a gain of 1 the block
    // loses its lowest bit and is held at 65280: 1001 becomes 1000, and 65535 becomes 65280. The
    // tail passes unchanged, so 13, 15 and 17 stay odd.
    std::vector<uint16_t> v = {1001, 2001, 3001, 65535, 65281, 7, 9, 11, 13, 15, 17};
    const auto before = v;
    ApplyGainRamp16Normal(v.data(), static_cast<int>(v.size()), 1, tEdgeGains{});
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(v[k], std::min<int>(before[k] & ~1, 65280)) << k;
    for (size_t k = 8; k < v.size(); ++k) EXPECT_EQ(v[k], before[k]) << k;
}

TEST(GainRamp, VectorFormGivesThePlainValuesPerChannel) {
    if (HostCalcMode() < 1) GTEST_SKIP() << "no SSE2";
    tEdgeGains g;
    // The four slots have different gains at both edges, so a form that reads another channel's
    // slot gives other values.
    g.left[0] = 0.95, g.right[0] = 1.05, g.left[1] = 1.1, g.right[1] = 0.9, g.left[2] = 1.0, g.right[2] = 1.02;
    g.left[3] = 0.92, g.right[3] = 1.08;
    for (int colours : {1, 3})
        for (int count : {0, 5, 9, 24, 999, 3000}) {
            auto a = Random16(static_cast<size_t>(count), static_cast<unsigned>(count));
            auto b = a;
            ApplyGainRamp16Normal(a.data(), count, colours, g);
            ApplyGainRamp16SSE2(b.data(), count, colours, g);
            ASSERT_EQ(a, b) << colours << "/" << count;
        }
}

TEST(GainRamp, AVX2FormGivesThePlainValuesFromAnotherLineAndInPlace) {
    if (!HostHasAVX2()) GTEST_SKIP() << "the processor has no AVX2";
    tEdgeGains g;
    g.left[0] = 0.95, g.right[0] = 1.05, g.left[1] = 1.1, g.right[1] = 0.9, g.left[2] = 1.0, g.right[2] = 1.02;
    g.left[3] = 0.92, g.right[3] = 1.08;
    tEdgeGains steep;  // a gain that moves every block, and one beyond the ceiling
    steep.left[0] = 0.2, steep.right[0] = 1.99, steep.left[1] = 1.99, steep.right[1] = 0.0, steep.left[2] = 1.5,
    steep.right[2] = 1.5;
    steep.left[3] = 0.0, steep.right[3] = 1.99;
    for (const tEdgeGains& gains : {g, steep})
        for (int colours : {1, 3})
            for (int count : {0, 5, 9, 16, 17, 24, 25, 33, 999, 3000}) {
                const auto in = Random16(static_cast<size_t>(count), static_cast<unsigned>(count * 3 + colours));
                auto plain = in;
                ApplyGainRamp16Normal(plain.data(), count, colours, gains);
                std::vector<uint16_t> out(in.size() + 1, 0xABCD);
                ApplyGainRamp16AVX2(in.data(), out.data(), count, colours, gains);
                EXPECT_EQ(out.back(), 0xABCD) << "written beyond the camera";
                // The marker has done its work and must go before the comparison, since the plain
                // line has no such element.
                out.pop_back();
                ASSERT_EQ(out, plain) << colours << "/" << count;
                auto inPlace = in;
                ApplyGainRamp16Best(inPlace.data(), inPlace.data(), count, colours, gains);
                ASSERT_EQ(inPlace, plain) << "in place " << colours << "/" << count;
            }
}

TEST(GainRamp, FromAnotherLineEqualsInPlaceAndLeavesTheInput) {
    tEdgeGains g;
    g.left[0] = 0.9, g.right[0] = 1.2, g.left[1] = 1.3, g.right[1] = 0.7, g.left[2] = 1.0, g.right[2] = 1.01;
    g.left[3] = 1.15, g.right[3] = 0.85;
    const bool sse2 = HostCalcMode() >= 1;
    for (int colours : {1, 3})
        for (int count : {1, 8, 9, 17, 600, 2001}) {
            const auto in = Random16(static_cast<size_t>(count), static_cast<unsigned>(count + colours));
            auto inPlace = in;
            ApplyGainRamp16Normal(inPlace.data(), count, colours, g);
            std::vector<uint16_t> out(in.size(), 0xABCD);
            ApplyGainRamp16Normal(in.data(), out.data(), count, colours, g);
            EXPECT_EQ(out, inPlace) << colours << "/" << count;
            if (sse2) {
                // Without this reset the buffer would still hold the plain form's result, and a
                // vector form that wrote nothing would pass.
                std::fill(out.begin(), out.end(), 0xABCD);
                ApplyGainRamp16SSE2(in.data(), out.data(), count, colours, g);
                EXPECT_EQ(out, inPlace) << "SSE2 " << colours << "/" << count;
            }
            EXPECT_EQ(in, Random16(static_cast<size_t>(count), static_cast<unsigned>(count + colours)));
        }
}

TEST(GainRamp, EachChannelFollowsItsOwnGains) {
    tEdgeGains g;
    // Equal gains at both edges make the ramp constant, so the expected value does not depend on
    // the position. Samples 600 to 602 are pixel 200: the green one gives 20000 * 1.05 = 21000,
    // with some room for fixed-point rounding, and the others stay exact because 20000 is even.
    g.left[1] = g.right[1] = 1.05;  // green only
    std::vector<uint16_t> v(3 * 400, 20000);
    ApplyGainRamp16Normal(v.data(), static_cast<int>(v.size()), 3, g);
    EXPECT_EQ(v[600], 20000);
    EXPECT_NEAR(v[601], 21000, 4);
    EXPECT_EQ(v[602], 20000);
}

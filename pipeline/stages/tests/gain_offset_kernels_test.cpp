// The SSE2 forms of the radiometric per-line work against the plain forms on
// random lines, with offsets and gains up to the ends of their ranges.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pipeline/stages/gain_offset_kernels.h"
#include "pipeline/stages/kernels.h"

using namespace pipral::kernels;

namespace {
// Owns the random data of one round. The dither member holds plain pointers into noise and
// indices, so the object has to outlive the kernels that use it, and a copy would still point into
// the vectors of the original.
struct tInput {
    std::vector<uint16_t> words;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> noise;
    std::vector<int32_t> indices;
    tDither dither;
    // Gives a view into words or bytes without copying. The start is counted in samples, not in
    // pixels or bytes, and the line pointer stays at the beginning of the buffer.
    tCameraSamples Samples(bool is16, size_t first, size_t n, int colours) const {
        tCameraSamples s;
        s.line = is16 ? reinterpret_cast<const uint8_t*>(words.data()) : bytes.data();
        s.is16Bit = is16;
        s.first = first;
        s.n = n;
        s.colours = colours;
        return s;
    }
};
// Fills both sample sizes, so a test can choose either from the same input. The amplitude is the
// full width of the noise: 64 gives values from -32 to 31, 128 gives -64 to 63.
tInput RandomInput(std::mt19937& rng, size_t size, int amplitude) {
    tInput in;
    std::uniform_int_distribution<int> word(0, 65535), byte(0, 255), noise(-amplitude / 2, amplitude / 2 - 1),
        index(0, 162);
    for (size_t i = 0; i < size; ++i) {
        in.words.push_back(static_cast<uint16_t>(word(rng)));
        in.bytes.push_back(static_cast<uint8_t>(byte(rng)));
    }
    for (int i = 0; i < 501; ++i) in.noise.push_back(static_cast<int16_t>(noise(rng)));
    // Indices are multiples of 3 up to 162 * 3 = 486, so a run of eight table values from there
    // ends at 493, inside the 501 entries.
    for (int i = 0; i < 500; ++i) in.indices.push_back(index(rng) * 3);
    in.dither.table = in.noise.data();
    in.dither.indices = in.indices.data();
    // The start is a multiple of 3 too, and can reach 65534 * 3, far beyond the 500 indices, so
    // the walk's return to the front of the index table is part of the test.
    in.dither.start = std::uniform_int_distribution<int>(0, 65534)(rng) * 3;
    return in;
}
bool HasSSE2() { return HostCalcMode() >= eCalcSSE2; }
}  // namespace

// Runs each kernel pair on the same input and compares the whole output. The generator has a fixed
// seed, so the round number in a failure message is enough to find the case again.
TEST(GainOffsetKernels, VectorFormsGiveThePlainValues) {
    if (!HasSSE2())
        GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(18);
    for (int round = 0; round < 300; ++round) {
        const bool is16 = round % 2 == 0;
        const int colours = round % 3 == 0 ? 1 : 3;
        // From 0 to 40 pixels, which covers an empty run, runs shorter than a group of eight and
        // leftovers. Round 50 has 9 pixels of 3 colours, 27 samples: three groups and three single
        // samples.
        const size_t n = static_cast<size_t>(round % 41) * static_cast<size_t>(colours);
        const size_t first = static_cast<size_t>(round % 5) * static_cast<size_t>(colours);
        // The eight samples behind the run leave room for reading a whole group at its end.
        const tInput in = RandomInput(rng, first + n + 8, round % 4 == 0 ? 128 : 64);
        const tCameraSamples s = in.Samples(is16, first, n, colours);
        std::uniform_int_distribution<int> any(-32768, 32767), black(-200, 20000);
        int16_t offsets[3];
        // Every seventh round draws from the full 16 bit range, where sums leave the range and
        // both forms have to limit them alike.
        for (auto& o : offsets) o = static_cast<int16_t>(round % 7 == 0 ? any(rng) : black(rng));
        // One word more than the run, preset to a marker. The comparisons include it, so a vector
        // form that writes one word too far shows up.
        std::vector<uint16_t> plain(n + 1, 0xABCD), vector(n + 1, 0xABCD);
        BlackCorrectNormal(s, in.dither, offsets, plain.data());
        BlackCorrectSSE2(s, in.dither, offsets, vector.data());
        ASSERT_EQ(plain, vector) << "black correction, round " << round;

        tLineGain g;
        g.kind = round % 2 ? eKeepPedestal : eAroundBlack;
        for (int c = 0; c < 3; ++c) {
            g.o[c] = static_cast<int16_t>(round % 7 == 0 ? any(rng) : black(rng) / 2);
            g.g[c] = static_cast<int16_t>(round % 5 == 0 ? any(rng) : std::uniform_int_distribution<int>(8000, 30000)(rng));
            g.f[c] = g.g[c] + 0.3;
        }
        LineGainNormal(s, in.dither, g, plain.data());
        LineGainSSE2(s, in.dither, g, vector.data());
        ASSERT_EQ(plain, vector) << "line gain, round " << round;

        PassThroughNormal(s, in.dither, plain.data());
        PassThroughSSE2(s, in.dither, vector.data());
        ASSERT_EQ(plain, vector) << "pass-through, round " << round;

        std::vector<uint8_t> cal[4];
        // The calibration lines get the same eight entries of slack as the samples.
        for (auto& c : cal)
            for (size_t i = 0; i < n + 8; ++i) c.push_back(static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng)));
        tCameraSamples ps = in.Samples(is16, 0, n, colours);
        tPixelCalibration pc{cal[0].data(), cal[1].data(), cal[2].data(), cal[3].data(), is16 ? round % 17 : round % 8,
                             round % 3};
        PixelGainOffsetNormal(ps, pc, plain.data());
        PixelGainOffsetSSE2(ps, pc, vector.data());
        ASSERT_EQ(plain, vector) << "pixel gain/offset, round " << round;
        // The same calibration once more, now prepared as words. The kernel has to give the values
        // it gave from the bytes, so the plain result above stays the reference.
        std::vector<uint16_t> gainWords(n + 8), groupOffsets(n + 8);
        MakePixelWords(pc, is16, n, gainWords.data(), groupOffsets.data());
        pc.gainWords = gainWords.data();
        pc.groupOffsets = groupOffsets.data();
        PixelGainOffsetSSE2(ps, pc, vector.data());
        ASSERT_EQ(plain, vector) << "pixel gain/offset from words, round " << round;
        // The comparison just before showed both outputs equal, marker included, so looking at the
        // plain one covers both.
        EXPECT_EQ(plain[n], 0xABCD) << "written beyond the camera";
    }
}

TEST(GainOffsetKernels, OneGroupWithLaneGainsMatchesAndEightBitTakesTheGroupsNoise) {
    if (!HasSSE2())
        GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        const tInput in = RandomInput(rng, 40, 64);
        // Starts from 0 to 19 let the group of eight begin on any of the three colours; the last
        // one ends at sample 26 of 40.
        const tCameraSamples s = in.Samples(round % 2 == 0, static_cast<size_t>(round % 20), 8, 3);
        int16_t o[8], g[8];
        // Each of the eight lanes gets an offset and gain of its own, so a mix-up of lanes changes
        // the result.
        for (int j = 0; j < 8; ++j) {
            o[j] = static_cast<int16_t>(std::uniform_int_distribution<int>(-3000, 3000)(rng));
            g[j] = static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
        }
        uint16_t a[8], b[8];
        LineGainGroupNormal(s, in.dither, o, g, eAroundBlack, a);
        LineGainGroupSSE2(s, in.dither, o, g, eAroundBlack, b);
        // Copied into vectors because comparing two plain arrays would compare their addresses.
        ASSERT_EQ(std::vector<uint16_t>(a, a + 8), std::vector<uint16_t>(b, b + 8)) << round;
    }
    // eight consecutive table values from the group's first sample's index
    std::vector<int16_t> table(501);
    // The table holds its own positions and the input is black, so the output shows which table
    // entry was used. With all indices at 30, the first eight values are 120, 124 and so on up to
    // 148.
    for (int i = 0; i < 501; ++i) table[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    std::vector<int32_t> indices(500, 30);
    const tDither d{table.data(), indices.data(), 0};
    const std::vector<uint8_t> line(16, 0);
    tCameraSamples s{line.data(), false, 0, 16, 1};
    std::vector<uint16_t> out(16);
    PassThroughNormal(s, d, out.data());
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[static_cast<size_t>(j)], (30 + j) * 4);
    // single samples each take their own index
    EXPECT_EQ(out[9], (30 + 9 % 3) * 4);
}

namespace {
// One vector form with the check that tells whether the processor can run it. The test asks has()
// before the first call, as running instructions the processor lacks would crash the whole test
// program.
struct tLineGainFormCase {
    const char* name;
    tLineGainForm form;
    bool (*has)();
};
class LineGainForms : public ::testing::TestWithParam<tLineGainFormCase> {};
}  // namespace

// Every vector form of the line gain/offset against the plain form: camera
// runs long enough for the widest steps and their tails, any start in the
// pixel and in the dither table, 8-bit and 16-bit input, both kinds, and the
// ends of the sample, offset and gain ranges.
TEST_P(LineGainForms, GiveThePlainValues) {
    const tLineGainFormCase& form = GetParam();
    if (!form.has())
        GTEST_SKIP() << "the processor has no " << form.name;
    std::mt19937 rng(42);
    for (int round = 0; round < 600; ++round) {
        const bool is16 = round % 2 == 0;
        const int colours = round % 3 == 0 ? 1 : 3;
        const size_t n = static_cast<size_t>(round % 97) * static_cast<size_t>(colours);
        // With three colours the start stays on a pixel boundary; with one colour up to 4 samples
        // are added. Round 6 starts at sample 6 + 1 = 7, round 7 at 7 * 3 = 21.
        const size_t first = static_cast<size_t>(round % 11) * static_cast<size_t>(colours) + (colours == 1 ? round % 5 : 0);
        tInput in = RandomInput(rng, first + n + 8, 64);
        if (round % 13 == 0) {  // the ends of the sample range
            // Bytes and words have the same length, so one loop serves both. Neighbouring samples
            // jump between the lowest and the highest value.
            for (size_t i = 0; i < in.bytes.size(); ++i) {
                in.bytes[i] = i % 2 ? 255 : 0;
                in.words[i] = i % 2 ? 65535 : 0;
            }
        }
        const tCameraSamples s = in.Samples(is16, first, n, colours);
        std::uniform_int_distribution<int> any(-32768, 32767), black(-100, 10000);
        tLineGain g;
        // Taken from round % 4 because the sample size already follows round % 2. Rounds 0 to 3
        // thus pair both kinds with both sample sizes.
        g.kind = round % 4 < 2 ? eKeepPedestal : eAroundBlack;
        for (int c = 0; c < 3; ++c) {
            g.o[c] = static_cast<int16_t>(round % 7 == 0 ? any(rng) : black(rng));
            g.g[c] = static_cast<int16_t>(round % 5 == 0    ? any(rng)
                                          : round % 5 == 1 ? 16384
                                                           : std::uniform_int_distribution<int>(8000, 32767)(rng));
            g.f[c] = g.g[c] + 0.3;
        }
        std::vector<uint16_t> plain(n + 1, 0xABCD), vector(n + 1, 0xABCD);
        LineGainNormal(s, in.dither, g, plain.data());
        form.form(s, in.dither, g, vector.data());
        // The assertion leaves the test at the first difference, so the message carries what is
        // needed to repeat that one case.
        ASSERT_EQ(plain, vector) << form.name << ", round " << round << ", n " << n << ", first " << first;
    }
}

// The runs laid out in walking order: each walk position's run, for every
// start of the index and slot, and round the whole cycle and past its turn.
TEST(GainOffsetKernels, DitherCycleHoldsTheRunsOfTheWalk) {
    std::mt19937 rng(7);
    tInput in = RandomInput(rng, 8, 64);
    tDitherCycle cycle;
    MakeDitherCycle(in.noise.data(), in.indices.data(), cycle);
    // Steps of 7 are not a multiple of 3, so the starts 0, 7 and 14 already fall on all three
    // positions within an index step.
    for (int64_t start = 0; start < 490 * 3; start += 7) {
        for (size_t s = 0; s < 6; ++s) {
            // Only the start changes; table and indices still belong to the input above, from
            // which the cycle was made.
            tDither d = in.dither;
            d.start = start;
            const int16_t* run = cycle.First(s, start);
            const int16_t* begin = cycle.Begin(s, start);
            // Two full cycles and five groups more, so the pointer passes the end of the laid-out
            // runs at least twice.
            for (size_t group = 0; group < 2 * tDitherCycle::kGroups + 5; ++group) {
                const size_t at = s + 8 * group;
                for (int k = 0; k < 8; ++k)
                    ASSERT_EQ(run[k], d.Run(at)[k]) << "start " << start << ", sample " << s << ", group " << group;
                run += 8;
                // The laid-out runs form a ring: after the last group the walk goes on at Begin,
                // not at First, which may lie in the middle of the ring.
                if (run == begin + 8 * tDitherCycle::kGroups)
                    run = begin;
            }
        }
    }
}

// The vector forms with the laid-out runs: lines longer than a cycle of runs,
// any start, both kinds; the same values as the plain form without it.
TEST_P(LineGainForms, WithTheDitherCycleGiveThePlainValues) {
    const tLineGainFormCase& form = GetParam();
    if (!form.has())
        GTEST_SKIP() << "the processor has no " << form.name;
    std::mt19937 rng(43);
    for (int round = 0; round < 60; ++round) {
        const int colours = round % 3 == 0 ? 1 : 3;
        // Rounded down to a multiple of 3 so that whole pixels result with three colours: 16000
        // becomes 15999.
        const size_t n = std::uniform_int_distribution<size_t>(0, 16000)(rng) / 3 * 3;
        const size_t first = static_cast<size_t>(round % 11) * static_cast<size_t>(colours);
        tInput in = RandomInput(rng, first + n + 8, 64);
        tDitherCycle cycle;
        MakeDitherCycle(in.noise.data(), in.indices.data(), cycle);
        // Only the copy gets the cycle. The plain form keeps working from table and indices, which
        // makes it an independent reference. The cycle has to come from this round's noise and
        // indices, or the two would walk different values.
        tDither laidOut = in.dither;
        laidOut.cycle = &cycle;
        const tCameraSamples s = in.Samples(false, first, n, colours);
        tLineGain g;
        g.kind = round % 2 ? eKeepPedestal : eAroundBlack;
        std::uniform_int_distribution<int> any(-32768, 32767);
        for (int c = 0; c < 3; ++c) {
            g.o[c] = static_cast<int16_t>(round % 4 == 0 ? any(rng) : std::uniform_int_distribution<int>(-100, 4000)(rng));
            g.g[c] = static_cast<int16_t>(round % 5 == 0 ? any(rng) : std::uniform_int_distribution<int>(8000, 32767)(rng));
            g.f[c] = g.g[c] + 0.3;
        }
        std::vector<uint16_t> plain(n + 1, 0xABCD), vector(n + 1, 0xABCD);
        LineGainNormal(s, in.dither, g, plain.data());
        form.form(s, laidOut, g, vector.data());
        ASSERT_EQ(plain, vector) << form.name << ", round " << round << ", n " << n << ", first " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, LineGainForms,
    ::testing::Values(tLineGainFormCase{"SSE2", LineGainSSE2, [] { return HostCalcMode() >= eCalcSSE2; }},
                      tLineGainFormCase{"AVX2", LineGainAVX2, HostHasAVX2},
                      tLineGainFormCase{"AVX-512", LineGainAVX512, [] { return HostHasAVX2() && HostHasAVX512BW(); }},
                      tLineGainFormCase{"best", LineGainVector, [] { return HostCalcMode() >= eCalcSSE2; }}),
    [](const ::testing::TestParamInfo<tLineGainFormCase>& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in parameter names, so AVX-512
        // becomes AVX512.
        std::erase(name, '-');
        return name;
    });

namespace {
struct tPixelFormCase {
    const char* name;
    tPixelGainOffsetForm form;
    bool (*has)();
};
class PixelGainOffsetForms : public ::testing::TestWithParam<tPixelFormCase> {};
}  // namespace

// Every vector form of the pixel gain/offset against the plain form, from the
// word lines and from the bytes alone, over every offset shift and gain
// factor, 8-bit and 16-bit input, camera runs long enough for the widest steps.
TEST_P(PixelGainOffsetForms, GiveThePlainValues) {
    const tPixelFormCase& form = GetParam();
    if (!form.has())
        GTEST_SKIP() << "the processor has no " << form.name;
    std::mt19937 rng(24);
    for (int round = 0; round < 400; ++round) {
        const bool is16 = round % 2 == 0;
        const int colours = round % 3 == 0 ? 1 : 3;
        // Up to 100 pixels, or 300 samples with three colours, and 0 in rounds 0, 101, 202 and
        // 303.
        const size_t n = static_cast<size_t>(round % 101) * static_cast<size_t>(colours);
        const tInput in = RandomInput(rng, n + 8, 64);
        std::vector<uint8_t> cal[4];
        for (auto& c : cal)
            for (size_t i = 0; i < n + 8; ++i) c.push_back(static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng)));
        if (round % 11 == 0)  // gain 1 exactly, no offset
            for (size_t i = 0; i < n + 8; ++i) {
                // Overwrites the random bytes over the whole length, slack included, so no random
                // value is left near the end.
                cal[0][i] = 16;
                cal[1][i] = cal[2][i] = cal[3][i] = 0;
            }
        const tCameraSamples s = in.Samples(is16, 0, n, colours);
        tPixelCalibration pc{cal[0].data(), cal[1].data(), cal[2].data(), cal[3].data(), is16 ? round % 17 : round % 8,
                             round % 3};
        std::vector<uint16_t> plain(n + 1, 0xABCD), vector(n + 1, 0xABCD);
        // The word pointers are not set yet, so this pair works from the calibration bytes.
        PixelGainOffsetNormal(s, pc, plain.data());
        form.form(s, pc, vector.data());
        ASSERT_EQ(plain, vector) << form.name << " from the bytes, round " << round;
        std::vector<uint16_t> gainWords(n + 8), groupOffsets(n + 8);
        // The words are derived from the bytes, so this has to follow the last change to them and
        // use the same sample size and length as the kernel call.
        MakePixelWords(pc, is16, n, gainWords.data(), groupOffsets.data());
        pc.gainWords = gainWords.data();
        pc.groupOffsets = groupOffsets.data();
        // The output still holds the right values from the bytes. Without the refill, a form that
        // wrote nothing here would pass.
        std::fill(vector.begin(), vector.end(), 0xABCD);
        form.form(s, pc, vector.data());
        ASSERT_EQ(plain, vector) << form.name << " from the words, round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, PixelGainOffsetForms,
    ::testing::Values(tPixelFormCase{"SSE2", PixelGainOffsetSSE2, [] { return HostCalcMode() >= eCalcSSE2; }},
                      tPixelFormCase{"AVX2", PixelGainOffsetAVX2, HostHasAVX2},
                      tPixelFormCase{"AVX-512", PixelGainOffsetAVX512, [] { return HostHasAVX2() && HostHasAVX512BW(); }},
                      tPixelFormCase{"best", PixelGainOffsetVector, [] { return HostCalcMode() >= eCalcSSE2; }}),
    [](const ::testing::TestParamInfo<tPixelFormCase>& info) {
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

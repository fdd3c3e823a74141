// The tone stages driven through the harness: gamma, colour space
// conversion, the linearity corrections and live grey matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "errors/QlnResult.h"
#include "pipeline/base/log.h"
#include "pipeline/stages/kernels.h"
#include "pipeline/stages/tone_stages.h"
#include "pipral_test_support.h"
#include "processor_run.h"
#include "stage_harness.h"
#include "two_stage_chain.h"

using namespace pipral;
using namespace pipral::stages;
using pipral::testing::CameraImPar;
using pipral::testing::CapturedLog;
using pipral::testing::CFakeScannerData;
using pipral::testing::CStageHarness;
using pipral::testing::ErrorOf;
using pipral::testing::Bytes16;
using pipral::testing::ExpectTheSameLinesWhereTheLineMovesOn;
using pipral::testing::RandomLines16;

namespace {
// The default mt19937 sequence is laid down by the C++ standard, so a seed gives the same samples
// on every platform. The cast keeps the low 16 bits of each 32-bit draw, which covers the whole
// sample range from 0 to 65535.
std::vector<uint16_t> Random16(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(n);
    for (auto& x : v) x = static_cast<uint16_t>(rng());
    return v;
}
// A stage fed through the harness: initialised, set up for a scan of
// `pixels` pixels on one camera.
struct tRun {
    CStageHarness h;
    // Links the harness's end behind the stage, so that what the stage passes on can be read back
    // from h.end. The tests declare the run after its stage, so it is destroyed before the stage
    // it was built on.
    explicit tRun(CCalculation& stage) : h(stage) { stage.SetNext(&h.end); }
};
}  // namespace

// ------------------------------------------------------------- gamma
TEST(GammaStage, IdentityBeforeAnyTable) {
    CFakeScannerData data(30);
    {
        CCalcGamma stage(&g_PipralLog);
        tRun run(stage);
        stage.Init(&data, false, false, false, 0, false, pipral::eRegular);
        CImPar p = CameraImPar({10}, 3, false);
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        std::vector<unsigned char> line(30);
        // Steps of 8 reach 29 * 8 = 232, so no value wraps round in the byte.
        for (size_t k = 0; k < line.size(); ++k) line[k] = static_cast<unsigned char>(k * 8);
        run.h.Feed(line);
        EXPECT_EQ(run.h.end.lines.at(0), line);
    }
    CCalcGamma stage(&g_PipralLog);
    tRun run(stage);
    // The second flag after the data is 16-bit input and the fourth argument is the output depth:
    // here 16 bits come in and 8 go out. The block above had 8 bits on both sides.
    stage.Init(&data, true, true, false, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({10}, 3, true);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    const auto in = Random16(30, 3);
    run.h.FeedSamples(in);
    const auto& out = run.h.end.lines.at(0);
    ASSERT_EQ(out.size(), 30u);
    // With no table loaded, narrowing keeps the upper byte of a sample: 0x12FF gives 0x12 and is
    // not rounded up to 0x13. The output has one byte a sample, hence 30 bytes from 30 words.
    for (size_t k = 0; k < 30; ++k) EXPECT_EQ(out[k], in[k] >> 8) << k;
}

// One stage is taken through several table states in turn. Each SetGammaBuffer is followed by a
// QuickSetupForScan before its effect is checked, because the set-up is what puts a new table in
// force. The index given to Samples counts the lines fed so far, so adding a Feed shifts the later
// indices.
TEST(GammaStage, NewTablesTakeEffectOnlyAtTheNextScan) {
    CFakeScannerData data(8);
    CCalcGamma stage(&g_PipralLog);
    tRun run(stage);
    stage.Init(&data, false, false, true, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({8}, 1, false);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    kernels::tGammaRam inverse{};
    // Every plane falls from 255 to 0 in runs of 16 equal entries: entry 0 gives 255 - 0, entry 16
    // gives 254 and entry 4095 gives 255 - 255 = 0. That is far from the identity, so a line shows
    // at once which table it went through.
    for (int i = 0; i < kernels::kGammaTableBytes; ++i) inverse[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - ((i % 4096) >> 4));
    const std::vector<unsigned char> line = {0, 1, 2, 100, 128, 200, 254, 255};
    run.h.Feed(line);
    stage.SetGammaBuffer(inverse.data(), static_cast<int>(inverse.size()), 1);  // while the scan runs
    run.h.Feed(line);
    ASSERT_EQ(run.h.end.lines.size(), 2u);
    const kernels::tGammaRam identity = kernels::IdentityGammaRam();
    for (size_t s = 0; s < 2; ++s) {  // the identity table of construction, not yet the new one
        const auto out = run.h.Samples<uint16_t>(s);
        // An 8-bit level is first stretched onto the 4096 entries, 128 * 4095 / 255 = 2055 with
        // the fraction dropped. The 8-bit entry found there is then spread over 16 bits by 257, so
        // that 255 becomes 65535 and 0 stays 0.
        for (size_t k = 0; k < line.size(); ++k)
            EXPECT_EQ(out[k], identity[static_cast<size_t>(line[k]) * 4095 / 255] * 257) << s << "/" << k;
    }
    EXPECT_FALSE(stage.IsNeutral());
    // The set-up between scans brings the waiting table into force; the next line fed goes through
    // the inverse table.
    ASSERT_EQ(stage.QuickSetupForScan(), 0);
    EXPECT_FALSE(stage.IsNeutral());
    run.h.Feed(line);
    const auto out = run.h.Samples<uint16_t>(2);
    for (size_t k = 0; k < line.size(); ++k)
        EXPECT_EQ(out[k], inverse[static_cast<size_t>(line[k]) * 4095 / 255] * 257) << k;
    // Input 255 reaches entry 4095, which holds 0 in the inverse table, so white comes out as
    // black.
    EXPECT_EQ(out[7], 0);
    // Gamma off: a null table with a size; the table itself is kept.
    stage.SetGammaBuffer(nullptr, 12288, 1);
    ASSERT_EQ(stage.QuickSetupForScan(), 0);
    // Neutral here comes from gamma being switched off and not from the table's contents: the next
    // check finds the inverse table still stored.
    EXPECT_TRUE(stage.IsNeutral());
    EXPECT_EQ(stage.GammaRam(), inverse);
    // A null pointer with size 0 switches gamma on again with the stored table. The stage is
    // therefore no longer neutral, although no new table was handed over.
    stage.SetGammaBuffer(nullptr, 0, 1);
    ASSERT_EQ(stage.QuickSetupForScan(), 0);
    EXPECT_FALSE(stage.IsNeutral());
    // A table within one level of the identity is neutral: 8 -> 16 is v * 256.
    kernels::tGammaRam near = identity;
    // One entry one level away from the identity is still within the tolerance, so the stage may
    // leave the table out.
    near[20] = static_cast<uint8_t>(near[20] + 1);
    stage.SetGammaBuffer(near.data(), static_cast<int>(near.size()), 1);
    ASSERT_EQ(stage.QuickSetupForScan(), 0);
    EXPECT_TRUE(stage.IsNeutral());
    run.h.Feed(line);
    const auto neutral = run.h.Samples<uint16_t>(3);
    // The neutral path can be told from a look-up by its output: it shifts the level by 8 bits, so
    // 255 gives 65280, where the table path with its factor of 257 would give 65535.
    for (size_t k = 0; k < line.size(); ++k) EXPECT_EQ(neutral[k], line[k] << 8) << k;
    EXPECT_EQ(neutral[7], 65280);
}

TEST(GammaStage, OnAProcessorConvertsTheLineWhereItIs) {
    // 16 to 8 bits (the output line half as long), 16 to 16 and 8 to 8,
    // through a table that is not neutral; 8 to 16 widens and copies.
    kernels::tGammaRam ram{};
    std::mt19937 rng(12);
    for (auto& v : ram) v = static_cast<uint8_t>(rng());
    struct tCase {
        bool in16, out16;
    };
    for (const tCase c : {tCase{true, false}, tCase{true, true}, tCase{false, false}}) {
        CFakeScannerData data(41);
        // RandomLines16 counts in 16-bit samples. An 8-bit line of 3 * 41 = 123 bytes therefore
        // asks for 123 / 2 + 1 = 62 samples, which are 124 bytes, and is then cut to 123. The odd
        // length is no multiple of 8 or 16, so a rest remains after any such blocks.
        auto lines = RandomLines16(c.in16 ? 3 * 41 : 3 * 41 / 2 + 1, 4, 3);
        if (!c.in16)
            for (auto& l : lines) l.resize(3 * 41);
        SCOPED_TRACE(std::to_string(c.in16) + " " + std::to_string(c.out16));
        ExpectTheSameLinesWhereTheLineMovesOn(
            [&] {
                auto* stage = new CCalcGamma(&g_PipralLog);
                // A table comes into force at a scan set-up, so it is handed over while the stage
                // is being made, before it is initialised and set up.
                stage->SetGammaBuffer(ram.data(), static_cast<int>(ram.size()), 1);
                return stage;
            },
            [&](CCalculation& s) { s.Init(&data, c.in16, c.in16, c.out16, 2, false, pipral::eRegular); },
            CameraImPar({41}, 3, c.in16), nullptr, lines);
    }
}

TEST(GammaStage, BadTablesAreRefusedAndTheOldOneStays) {
    CFakeScannerData data(8);
    CCalcGamma stage(&g_PipralLog);
    stage.Init(&data, false, false, false, 0, false, pipral::eRegular);
    // A table of sevens differs clearly from the identity, so if either refused call had stored
    // any of it, the comparison at the end would show it.
    std::vector<unsigned char> table(12288, 7);
    EXPECT_EQ(ErrorOf([&] { stage.SetGammaBuffer(table.data(), 12288, 2); }), "Unexpected gamma ram precision");
    EXPECT_EQ(ErrorOf([&] { stage.SetGammaBuffer(table.data(), -3, 1); }), "Unexpected gamma ram size");
    // A stored table becomes visible at the next set-up. Without this call the last check would
    // pass even if a refused table were waiting to be used.
    ASSERT_EQ(stage.QuickSetupForScan(), 0);
    EXPECT_EQ(stage.GammaRam(), kernels::IdentityGammaRam());
}

// A table of another size than the host's usual 3 x 4096 bytes: a third of it
// a plane, the entries beyond a short plane as they were, a long plane cut at
// 4096 entries, a remainder ignored; nothing read beyond the table (each table
// is allocated to its size) nor written beyond the gamma memory.
TEST(GammaStage, ATableOfAnySizeFillsAThirdOfItIntoEachPlane) {
    // Limit 0 leaves the expected table as it was filled, while 160 also shows that the slope
    // limit works on the filled memory as a whole, entries kept from the identity included.
    for (int limit : {0, 160})
        for (int size : {768, 12287, 12288, 12289, 15000, 2, 0}) {
            CFakeScannerData data(8);
            data.SetSlopeLimit(limit);
            CCalcGamma stage(&g_PipralLog);
            stage.Init(&data, false, false, false, 0, false, pipral::eRegular);
            // At least one byte is allocated because data() of an empty vector may be null, and a
            // null pointer has a meaning of its own for SetGammaBuffer. Size 0 with a real pointer
            // has to leave the identity in place.
            std::vector<unsigned char> table(static_cast<size_t>(std::max(size, 1)));  // a table, also of size 0
            for (size_t k = 0; k < table.size(); ++k) table[k] = static_cast<unsigned char>(255 - (k * 7) % 256);
            ASSERT_EQ(ErrorOf([&] { stage.SetGammaBuffer(table.data(), size, 1); }), "") << size;
            ASSERT_EQ(stage.QuickSetupForScan(), 0);
            // Worked sizes: 768 gives 256 entries a plane; 12287 gives 4095, so the last entry of
            // each plane keeps its identity value; 12289 gives 4096 and one byte is ignored; 15000
            // gives 5000, of which 4096 are used; 2 gives none.
            const size_t n = static_cast<size_t>(size) / 3, filled = std::min<size_t>(n, 4096);
            kernels::tGammaRam want = kernels::IdentityGammaRam();
            for (size_t p = 0; p < 3; ++p)
                for (size_t j = 0; j < filled; ++j) want[p * 4096 + j] = table[p * n + j];
            EXPECT_EQ(stage.GammaRam(), kernels::LimitGammaSlope(want, limit)) << size << ", slope limit " << limit;
        }
}

TEST(GammaStage, SlopeLimitOfTheModeApplies) {
    CFakeScannerData data(8);
    data.SetSlopeLimit(160);
    CCalcGamma stage(&g_PipralLog);
    stage.Init(&data, false, false, false, 0, false, pipral::eRegular);
    // The limit is already known after Init, before any table or scan set-up.
    EXPECT_EQ(stage.SlopeLimit(), 160);
    std::vector<unsigned char> table(12288, 255);
    // Each plane jumps from 0 to 255 at its second entry, the steepest rise a table can have, so
    // what comes out is shaped by the limit alone.
    for (int p = 0; p < 3; ++p) table[static_cast<size_t>(p) * 4096] = 0;
    stage.SetGammaBuffer(table.data(), 12288, 1);
    ASSERT_EQ(stage.QuickSetupForScan(), 0);
    // The limited rise follows (i * 10 + 500) / 1000 in whole numbers: entry 49 gives 990 / 1000 =
    // 0 and entry 50 gives 1000 / 1000 = 1. The two checks pin the rounding at the first step.
    EXPECT_EQ(stage.GammaRam()[49], 0);
    EXPECT_EQ(stage.GammaRam()[50], 1);
    EXPECT_EQ(stage.GammaRam()[4095], 41);  // (4095 * 10 + 500) / 1000
}

// ------------------------------------------------------------- colour space
namespace {
// Stores nine coefficients, row by row, as the matrix of one colour space; 256 stands for a factor
// of 1. The copy takes as many values as the list has, so a list must not be longer than csc.m.
void SetMatrix(CScannerData& data, int space, std::initializer_list<int16_t> m) {
    tCSC csc{};
    std::copy(m.begin(), m.end(), csc.m);
    data.SetCSC(space, &csc);
}
}  // namespace

TEST(CscStage, SaturationFiftyOnTheIdentity) {
    CFakeScannerData data(8);
    SetMatrix(data, 0, {256, 0, 0, 0, 256, 0, 0, 0, 256});
    CCalcCSC stage(&g_PipralLog);
    tRun run(stage);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({8}, 3, true);
    p.colorSpace = 0;
    p.saturationLevel = 50;
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    // The values equal half the identity plus half an even mix of the three channels, rounded: 128
    // + 128 / 3 = 170.7 gives 171, and 128 / 3 = 42.7 gives 43. Rounding makes each row add up to
    // 257 instead of 256.
    const kernels::tCscMatrix want = {171, 43, 43, 43, 171, 43, 43, 43, 171};
    EXPECT_EQ(stage.UsedMatrix(0), want);
    run.h.FeedSamples(std::vector<uint16_t>(24, 1000));  // grey stays grey: 1000 * 257 / 256
    // Because a row adds up to 257, grey comes out slightly brighter: (257000 + 128) / 256 = 1004.
    // All rows have the same sum, so the three channels stay equal and no tint appears.
    for (uint16_t v : run.h.Samples<uint16_t>(0)) EXPECT_EQ(v, (1000 * 257 + 128) / 256);
}

TEST(CscStage, CoefficientsBeyondTwoAreRefused) {
    CFakeScannerData data(8);
    SetMatrix(data, 0, {256, 0, 0, 0, 256, 0, 0, 0, 256});
    // Init has to see valid matrices first, so that there are known old values, 256 and 200, for
    // the refused update to leave alone.
    SetMatrix(data, 1, {200, 0, 0, 0, 200, 0, 0, 0, 200});
    CCalcCSC stage(&g_PipralLog);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    // 513 is one step above 512, the largest coefficient accepted. Matrix 1 is changed to valid
    // values at the same time, to show what happens to it when matrix 0 is refused.
    SetMatrix(data, 0, {256, 0, 0, 0, 513, 0, 0, 0, 256});
    SetMatrix(data, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(ErrorOf([&] { stage.Notify(eCSCMatrix); }), "csc coefficient too large");
    // The error on matrix 0 ends the whole update: the valid new matrix 1 is not taken over
    // either, and matrix 0 keeps its old 256 in the middle.
    EXPECT_EQ(stage.SourceMatrix(1)[0], 200);  // matrix 1 stays as before
    EXPECT_EQ(stage.SourceMatrix(0)[4], 256);
    SetMatrix(data, 0, {256, 0, 0, 0, -513, 0, 0, 0, 256});
    // A mode change reads the matrices again just as a matrix notification does, so the lower
    // bound is checked on that way too.
    EXPECT_EQ(ErrorOf([&] { stage.Notify(eMode); }), "csc coefficient too small");
    // Both bounds are inclusive: 512 and -512 pass. With matrix 0 accepted, the ones set for
    // matrix 1 further up finally arrive.
    SetMatrix(data, 0, {512, -512, 0, 0, 256, 0, 0, 0, 256});
    EXPECT_EQ(ErrorOf([&] { stage.Notify(eCSCMatrix); }), "");
    EXPECT_EQ(stage.SourceMatrix(1)[0], 1);
}

TEST(CscStage, EveryModeAndTheWorkersGiveTheirValues) {
    CFakeScannerData data(1001);
    SetMatrix(data, 1, {300, -40, -4, -60, 330, -14, 8, -100, 348});
    const auto in = Random16(1001 * 3, 11);
    std::vector<uint16_t> plain(in.size());
    // These must be the same nine numbers as the matrix stored for colour space 1. The reference
    // is computed with them directly, and at saturation 100 the stage is expected to use the
    // stored matrix unchanged.
    kernels::tCscMatrix m = {300, -40, -4, -60, 330, -14, 8, -100, 348};
    kernels::Csc16Normal(in.data(), plain.data(), 1001, m);
    for (int mode = 0; mode <= static_cast<int>(kernels::HostCalcMode()); ++mode)
        for (bool parallel : {true, false}) {
            CCalcCSC stage(&g_PipralLog);
            stage.SetRunsParallel(parallel);
            tRun run(stage);
            stage.Init(&data, true, true, true, mode, false, pipral::eRegular);
            CImPar p = CameraImPar({1001}, 3, true);
            p.colorSpace = 1;
            p.saturationLevel = 100;
            ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
            // The line is split into two parts at 1001 / 2 = 500, the odd pixel going to the
            // second. The split is reported with and without workers, so it can't tell which way
            // the line was converted.
            EXPECT_EQ(stage.BeginPixels(), (std::vector<int32_t>{0, 500}));
            EXPECT_EQ(stage.EndPixels(), (std::vector<int32_t>{500, 1001}));
            run.h.FeedSamples(in);
            const auto out = run.h.Samples<uint16_t>(0);
            // Mode 1 is the one mode whose results may differ from the plain kernel. The others
            // must match it exactly, whether the line is converted in parts or as a whole.
            if (mode != 1) {
                EXPECT_EQ(out, plain) << mode << parallel;
                continue;
            }
            // Halved form in blocks of 8 of each part; the rest of a part plain.
            const auto parts = parallel ? std::vector<std::pair<int, int>>{{0, 500}, {500, 1001}}
                                        : std::vector<std::pair<int, int>>{{0, 1001}};
            for (auto [b, e] : parts)
                for (int px = b; px < e; ++px) {
                    // Where the blocks end depends on the parts. With workers, 0 to 500 has blocks
                    // up to 496 and 500 to 1001 has them up to 996; as one piece the blocks reach
                    // 1000 and the last pixel alone is plain. Pixels outside blocks must be exact,
                    // those inside may be up to 3 levels off.
                    const bool block = px < b + (e - b) / 8 * 8;
                    for (size_t k = static_cast<size_t>(px) * 3; k < static_cast<size_t>(px) * 3 + 3; ++k)
                        if (!block) ASSERT_EQ(out[k], plain[k]) << px;
                        else ASSERT_LE(std::abs(out[k] - plain[k]), 3) << px;
                }
        }
}

TEST(CscStage, EightBitLinesAreConvertedInEveryMode) {
    CFakeScannerData data(9);
    SetMatrix(data, 0, {128, 128, 0, 0, 256, 0, 0, 0, 512});
    const std::vector<unsigned char> line = {10, 20, 30, 200, 100, 100, 0, 0, 255};
    for (int mode : {0, 1, 2}) {
        CCalcCSC stage(&g_PipralLog);
        tRun run(stage);
        stage.Init(&data, false, false, false, mode, false, pipral::eRegular);
        CImPar p = CameraImPar({3}, 3, false);
        p.colorSpace = 0;
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        run.h.Feed(line);
        // First pixel: (10 * 128 + 20 * 128) / 256 = 15, then 20 unchanged, then 30 * 512 / 256 =
        // 60. In the last pixel blue would be 255 * 2 = 510 and is held at 255 instead of wrapping
        // round.
        EXPECT_EQ(run.h.end.lines.at(0), (std::vector<unsigned char>{15, 20, 60, 150, 100, 200, 0, 0, 255})) << mode;
    }
}

TEST(CscStage, AColourSpaceWithoutMatrixConvertsNothing) {
    CFakeScannerData data(4);
    // Matrix 0 swaps the first and third channel. If the stage fell back on it for a colour space
    // that has no matrix, the output would differ from the input.
    SetMatrix(data, 0, {0, 0, 256, 0, 256, 0, 256, 0, 0});
    CCalcCSC stage(&g_PipralLog);
    tRun run(stage);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({4}, 3, true);
    p.colorSpace = 255;
    p.saturationLevel = 50;  // keeps the stage in the chain
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    // The set-up succeeds without a matrix, but the stage then converts nothing; the saturation of
    // 50 is not applied either, since the samples come out exactly as they went in.
    EXPECT_FALSE(stage.Converts());
    const auto in = Random16(12, 5);
    run.h.FeedSamples(in);
    EXPECT_EQ(run.h.Samples<uint16_t>(0), in);
}

TEST(CscStage, RefusesGreyAndDepthChanges) {
    CFakeScannerData data(4);
    CCalcCSC stage(&g_PipralLog);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({4}, 1, true);
    p.colorSpace = 0;
    // Grey is refused at the scan set-up, where the number of colours becomes known. A change of
    // bit depth is already refused by Init, which is given both depths.
    EXPECT_EQ(ErrorOf([&] { stage.SetupForScan(p, nullptr); }), "CSC not for gray tone images");
    CCalcCSC other(&g_PipralLog);
    EXPECT_EQ(ErrorOf([&] { other.Init(&data, true, true, false, 0, false, pipral::eRegular); }),
              "No up/downgrade 8/16 Bit modes done by CCalcCSC");
}

// ------------------------------------------------------------- linearity
namespace {
// Builds a curve of a black point, seven evenly spaced grey points and a white point. With scale
// 8160 the fourth point, GP[3], lies at 4 * 8160 = 32640 and the white point at 65280. Input
// equals output at all grey points, so the curve is straight unless a test bends it or passes
// another black point.
tLinearity Points(int scale, int bpIn, int bpOut) {
    tLinearity l{};
    l.BP = {bpIn, bpOut};
    for (int k = 0; k < 7; ++k) l.GP[k] = {(k + 1) * scale, (k + 1) * scale};
    l.WP = {8 * scale, 8 * scale};
    return l;
}
// Each camera has four curves: 0 to 2 for the colour channels and 3 for grey images. All four are
// set, so the same data serve colour and grey scans.
void SetAll(CScannerData& data, int cameras, const tLinearity& l) {
    for (int c = 0; c < cameras; ++c)
        for (int j = 0; j < 4; ++j) data.SetLinearity(c, j, false, &l);
}
// Puts the user's black and white points at the ends of the 8-bit scale, so that folding them in
// leaves the camera curves as they are.
void FullRange(CImPar& p) {
    for (auto& b : p.BWPoint) b = {0, 0, 255, 255};
}
}  // namespace

TEST(LinearityStage, MapsThroughTheTablesPerCamera) {
    CFakeScannerData data(8, 2);
    SetAll(data, 2, Points(8160, 0, 0));
    tLinearity dark = Points(8160, 0, 0);
    dark.GP[3] = {32640, 30000};  // camera 1, green: mid-grey darker
    data.SetLinearity(1, 1, false, &dark);
    CCalcLinearity stage(&g_PipralLog);
    tRun run(stage);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    EXPECT_EQ(stage.NrRelevantCameras(), 2);
    CImPar p = CameraImPar({4, 4}, 3, true);
    FullRange(p);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_EQ(stage.Lut(0, 0)[32640], 32640);
    run.h.FeedSamples(std::vector<uint16_t>(24, 32640));
    const auto out = run.h.Samples<uint16_t>(0);
    // Camera 0 supplies 4 pixels of 3 samples, so camera 1 starts at sample 12, and k % 3 == 1
    // picks green. The input lies exactly on the bent point, so 30000 is met without
    // interpolation.
    for (size_t k = 0; k < 24; ++k) EXPECT_EQ(out[k], k >= 12 && k % 3 == 1 ? 30000 : 32640) << k;
    // Unchanged user points are not folded again; a points notification is.
    const int folds = stage.FoldCount();
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_EQ(stage.FoldCount(), folds);
    stage.Notify(eLinearityPoints);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    // The second set-up added no fold because the user's points were the same. Together with the
    // notification the third adds exactly one, since the curves behind the tables may have
    // changed.
    EXPECT_EQ(stage.FoldCount(), folds + 1);
}

// Straight points with the user's full range hold every sample between the
// table's ends without look-ups; a camera with a bent curve keeps them. Both
// give what the tables hold, above the white point too.
TEST(LinearityStage, StraightTablesGiveTheirEntriesOnEveryLevel) {
    for (int colours : {3, 1}) {
        CFakeScannerData data(8192, 2);
        SetAll(data, 2, Points(8160, 0, 0));
        tLinearity dark = Points(8160, 0, 0);
        dark.GP[3] = {32640, 30000};
        for (int j = 0; j < 4; ++j) data.SetLinearity(1, j, false, &dark);
        CCalcLinearity stage(&g_PipralLog);
        tRun run(stage);
        stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
        CImPar p = CameraImPar({4096, 4096}, colours, true);
        FullRange(p);
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        ASSERT_EQ(stage.Lut(0, 0)[65535], 65280);  // the white point holds the top
        const size_t perCamera = 4096 * static_cast<size_t>(colours);
        // A line carries 2 * 4096 * colours samples, so colour takes three lines (24576 each) and
        // grey eight (8192 each) to pass all 65536 levels.
        for (uint32_t first = 0; first < 65536; first += static_cast<uint32_t>(2 * perCamera)) {
            std::vector<uint16_t> line(2 * perCamera);
            // The factor is odd, so multiplying by it modulo 65536 only reorders the levels and
            // drops none. Neighbouring samples land far apart, which mixes levels below and above
            // the white point within a short run of pixels.
            for (size_t k = 0; k < line.size(); ++k) line[k] = static_cast<uint16_t>((first + k) * 40503u);
            run.h.FeedSamples(line);
            const auto out = run.h.Samples<uint16_t>(run.h.end.lines.size() - 1);
            for (size_t k = 0; k < line.size(); ++k) {
                const int camera = k < perCamera ? 0 : 1;
                // In colour, the sample's place in its pixel picks the table; a grey image uses
                // the fourth one.
                const int table = colours == 3 ? static_cast<int>(k % 3) : 3;
                ASSERT_EQ(out[k], stage.Lut(camera, table)[line[k]]) << colours << " sample " << k << " level " << line[k];
            }
        }
    }
}

TEST(LinearityStage, OnAProcessorMapsTheLineWhereItIs) {
    // Two cameras with their own tables, colour and grey; 35 pixels a camera
    // leave a tail after the steps of eight pixels.
    for (int colours : {3, 1}) {
        CFakeScannerData data(70, 2);
        SetAll(data, 2, Points(8160, 0, 0));
        tLinearity dark = Points(8160, 0, 0);
        dark.GP[3] = {32640, 30000};
        // The bend goes into all four curves because the grey pass reads curve 3 and the colour
        // pass reads 0 to 2.
        for (int j = 0; j < 4; ++j) data.SetLinearity(1, j, false, &dark);
        CImPar p = CameraImPar({35, 35}, colours, true);
        FullRange(p);
        SCOPED_TRACE(colours);
        ExpectTheSameLinesWhereTheLineMovesOn(
            [] { return new CCalcLinearity(&g_PipralLog); },
            [&](CCalculation& s) { s.Init(&data, true, true, true, 2, false, pipral::eRegular); }, p, nullptr,
            RandomLines16(70 * static_cast<size_t>(colours), 6, 5u + static_cast<unsigned>(colours)));
    }
}

TEST(LinearityStage, RuntimeGreyMatchingUsesCameraZeroWithoutGreyPoints) {
    CFakeScannerData data(8, 2);
    tLinearity l = Points(8160, 0, 0);
    l.GP[3] = {32640, 20000};
    SetAll(data, 2, l);
    // The matching flag has to be set before Init, which already settles the number of cameras in
    // use: the next check finds 1, although the data describe two.
    data.SetHasMatchingCalc(true);
    CCalcLinearity stage(&g_PipralLog);
    tRun run(stage);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    EXPECT_EQ(stage.NrRelevantCameras(), 1);
    CImPar p = CameraImPar({4, 4}, 1, true);
    FullRange(p);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    run.h.FeedSamples(std::vector<uint16_t>(8, 32640));
    // With the bent point in use, 32640 would give 20000. Without the grey points the curve runs
    // straight from 0 to 65280, and the middle stays where it is for both cameras' pixels.
    for (uint16_t v : run.h.Samples<uint16_t>(0)) EXPECT_EQ(v, 32640);  // the grey point is dropped
}

// Above log level 3 the stage dumps the points it read and the second
// camera's red table, before and after the user's points are folded in.
TEST(LinearityStage, TablesAreDumpedOnlyAboveLevelThree) {
    for (int level : {3, 4}) {
        // A new capture for each level starts its counts at zero. It is made before the stage, so
        // that Init and the set-up both run under the level being tested.
        pipral::testing::CapturedLog log(level);
        CFakeScannerData data(8, 2);
        tLinearity l = Points(8160, 0, 0);
        l.GP[3] = {32640, 30000};
        SetAll(data, 2, l);
        CCalcLinearity stage(&g_PipralLog);
        tRun run(stage);
        stage.Init(&data, false, false, false, 0, false, pipral::eRegular);
        CImPar p = CameraImPar({4, 4}, 3, false);
        // User points inside the full range, 10 and 250, make folding them in a real step, so the
        // tables before and after it are both worth dumping.
        for (auto& b : p.BWPoint) b = {10, 0, 250, 255};
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        const size_t dumps = level > 3 ? 1 : 0;
        SCOPED_TRACE(level);
        EXPECT_EQ(log.Count(" LAST USED LINEARITY DATA:\n"), dumps);
        EXPECT_EQ(log.Count(" Linearity values excluding BW point: \n"), dumps);
        EXPECT_EQ(log.Count(" Linearity values including BW point: \n"), dumps);
        // 2 cameras x 4 colours x 9 points, on the 8-bit scale.
        EXPECT_EQ(log.Count(" m_pLinearity["), dumps * 72);
        EXPECT_EQ(log.Count(" m_pLinearity[1][2].GP[3].In / Out = 127, 00\n"), dumps);
        EXPECT_EQ(log.Count(" m_pLinearity[0][0].WP.In / Out = 255, 00\n"), dumps);
        // The names in the dump count cameras and colours from 1, so (2,1, is camera 1, colour 0
        // in the code. At 8 bits a table has 256 entries, one log line each.
        for (const char* name : {"LUT_WithoutUserBWPoint(2,1,", "LutWithoutUserBWPoint(2,1,", "LUT_BW(2,1,"})
            EXPECT_EQ(log.Count(name), dumps * 256) << name;
        // The entry number is counted from 1 as well: the line marked 128 shows element 127 of the
        // table, and 256 below shows element 255.
        EXPECT_EQ(log.Count("      LUT_WithoutUserBWPoint(2,1,128) = " +
                            std::to_string(stage.LutWithoutUserBWPoint(1, 0)[127]) + ";\n"),
                  dumps);
        EXPECT_EQ(log.Count("      LUT_BW(2,1,256) = " + std::to_string(stage.Lut(1, 0)[255]) + ";\n"), dumps);
    }
}

TEST(LinearityStage, BadPointsAndDepthsAreRefused) {
    CFakeScannerData data(8);
    tLinearity l = Points(8160, 0, 0);
    // GP[4] is put at 24480 - 10 = 24470 on the input side, below GP[3] at 32640. The input values
    // of the points have to rise, and Init refuses a curve that turns back.
    l.GP[4] = {l.GP[2].In - 10, 30000};
    data.SetLinearity(0, 2, false, &l);
    CCalcLinearity stage(&g_PipralLog);
    EXPECT_EQ(ErrorOf([&] { stage.Init(&data, true, true, true, 0, false, pipral::eRegular); }),
              "incorrect pixel value in linearity");
    CCalcLinearity other(&g_PipralLog);
    EXPECT_EQ(ErrorOf([&] { other.Init(&data, true, true, false, 0, false, pipral::eRegular); }),
              "No up/downgrade 8/16 Bit modes done by CCalcLinearity");
    CCalcLinearity2 second(&g_PipralLog);
    // The second linearity stage lets a depth change pass in Init and refuses it at the scan
    // set-up, with the text that names CCalcLinearity.
    second.Init(&data, true, true, false, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({8}, 1, true);
    EXPECT_EQ(ErrorOf([&] { second.SetupForScan(p, nullptr); }), "No up/downgrade 8/16 Bit modes done by CCalcLinearity");
}

TEST(Linearity2Stage, LeavesTheFirstCameraAndFadesTheOthers) {
    CFakeScannerData data(12, 3);
    SetAll(data, 3, Points(8160, 0, 0));
    tLinearity l = Points(8160, 0, 0);
    l.GP[3] = {32640 + 400, 32640};  // camera 2 reads 400 high at mid-grey
    for (int j = 0; j < 4; ++j) data.SetLinearity(2, j, false, &l);
    CCalcLinearity2 stage(&g_PipralLog);
    tRun run(stage);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({0, 4, 4}, 1, true);  // camera 0 has no pixels: camera 1 is the reference
    FullRange(p);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    // The first camera that has pixels is the one the others are matched to. It needs no
    // correction, so its table stays empty; the other camera has an entry for every 16-bit level.
    EXPECT_TRUE(stage.Table(1, 3).empty());
    ASSERT_EQ(stage.Table(2, 3).size(), 65536u);
    // The entry is the excess at the bent point: the camera reads 33040 where the level is 32640,
    // and 33040 - 32640 = 400.
    EXPECT_EQ(stage.Table(2, 3)[32640], 400);
    run.h.FeedSamples(std::vector<uint16_t>(8, 32640));
    const auto out = run.h.Samples<uint16_t>(0);
    // The correction of 400 fades across camera 2's four pixels by quarters: 3/4, 2/4, 1/4 and 0
    // of it are taken off, that is 300, 200, 100 and 0. The last pixel is left alone, as are the
    // four of the reference camera.
    EXPECT_EQ(out, (std::vector<uint16_t>{32640, 32640, 32640, 32640, 32640 - 300, 32640 - 200, 32640 - 100, 32640}));
}

// ------------------------------------------------------------- live grey matching
namespace {
// Cameras of the given overlaps (pixels, at 600 dpi in a 600 dpi mode).
class CZoneData : public CFakeScannerData {
public:
    // The base class is initialised before the members, so left.size() is read before the list is
    // moved away. Both lists need one entry a camera, since the area methods index them by camera
    // number.
    CZoneData(int pixels, std::vector<int> left, std::vector<int> right)
        : CFakeScannerData(pixels, static_cast<int>(left.size())), m_left(std::move(left)), m_right(std::move(right)) {}
    // Every camera gets the same logical area from 1000 to 2000. The overlaps come from the
    // physical area alone, which is that range drawn in on each side.
    void GetLogicalArea(int cam, eAreaType, int* start, int* end) override {
        *start = 1000;
        *end = 2000;
        (void)cam;
    }
    void GetPhysicalArea(int cam, eAreaType, int* start, int* end) override {
        *start = 1000 + m_left[static_cast<size_t>(cam)];
        *end = 2000 - m_right[static_cast<size_t>(cam)];
    }
    std::vector<int> m_left, m_right;
};
CImPar Unstitched(std::initializer_list<int> pixels, int colours) {
    CImPar p = CameraImPar(pixels, colours, true);
    p.outputType = eUnstitched;
    return p;
}
// Two cameras of 40 pixels; camera 1's samples are camera 0's times `ratio` per channel.
std::vector<uint16_t> TwoCameras(double r0, double r1, double r2, uint16_t base = 20000) {
    std::vector<uint16_t> v;
    const double ratio[3] = {r0, r1, r2};
    for (int c = 0; c < 2; ++c)
        for (int px = 0; px < 40; ++px)
            for (int s = 0; s < 3; ++s) v.push_back(static_cast<uint16_t>(base * (c == 0 ? 1.0 : ratio[s])));
    return v;
}
}  // namespace

TEST(GrayMatchStage, EqualZonesKeepUnitGains) {
    CZoneData data(80, {0, 4}, {4, 0});
    CCalcGrayMatch stage(&g_PipralLog, eGM1);
    tRun run(stage);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = Unstitched({40, 40}, 3);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_EQ(stage.RingLines(), 400);
    EXPECT_EQ(stage.OverlapLeft()[1], 4);
    auto in = TwoCameras(1, 1, 1);
    // Sample 5 belongs to pixel 1 of camera 0. The zone compared with camera 1 covers pixels 32 to
    // 39, so the odd value does not move the means and the gains stay exactly 1.
    in[5] = 20001;
    run.h.FeedSamples(in);
    EXPECT_DOUBLE_EQ(stage.Gains(1).left[0], 1.0);
    EXPECT_DOUBLE_EQ(stage.Gains(0).right[0], 1.0);
    const auto out = run.h.Samples<uint16_t>(0);
    EXPECT_EQ(out[5], 20000);  // lowest bit cleared in the blocks of 8
    EXPECT_EQ(out, std::vector<uint16_t>(in.size(), 20000));
}

TEST(GrayMatchStage, BrighterCameraMeetsInTheMiddlePerChannel) {
    for (int type : {eGM1, eGM2}) {
        CZoneData data(80, {0, 4}, {4, 0});
        CCalcGrayMatch stage(&g_PipralLog, type);
        tRun run(stage);
        stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
        CImPar p = Unstitched({40, 40}, 3);
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        const auto in = TwoCameras(1.1, 1.0, 0.9);
        // 400 lines are as many as the statistics ring holds at this resolution, so the gains
        // checked below rest on a full ring.
        for (int n = 0; n < 400; ++n) run.h.FeedSamples(in);
        const auto& g1 = stage.Gains(1);
        const auto& g0 = stage.Gains(0);
        if (type == eGM2) {
            // Both cameras move towards each other by the difference over the sum. Red is 1.1
            // against 1.0, so 0.1 / 2.1 = 0.0476: camera 1 goes from 22000 down to 20952 and
            // camera 0 from 20000 up to 20952. Blue is 0.9 against 1.0, so the sign turns and the
            // divisor is 1.9.
            EXPECT_NEAR(g1.left[0], 1 - 0.1 / 2.1, 1e-6);
            EXPECT_NEAR(g0.right[0], 1 + 0.1 / 2.1, 1e-6);
            EXPECT_NEAR(g1.left[1], 1.0, 1e-6);
            EXPECT_NEAR(g1.left[2], 1 + 0.1 / 1.9, 1e-6);
            // Every channel of camera 1 follows its own gain.
            const auto out = run.h.Samples<uint16_t>(399);
            // The first pixel of camera 1 lies right at the boundary, where its left gain acts
            // almost in full; the tolerance of 8 levels leaves room for the ramp and rounding.
            const size_t first = 40 * 3;
            EXPECT_NEAR(out[first], 22000 * (1 - 0.1 / 2.1), 8);
            EXPECT_NEAR(out[first + 1], 20000, 8);
            EXPECT_NEAR(out[first + 2], 18000 * (1 + 0.1 / 1.9), 8);
        } else {
            // Grey matching 1 gives all channels one common gain, the mean of the three: (0.95238
            // + 1 + 1.05263) / 3 = 1.00167. Colour differences between the cameras therefore
            // remain.
            const double mean = ((1 - 0.1 / 2.1) + 1.0 + (1 + 0.1 / 1.9)) / 3;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(g1.left[c], mean, 1e-6);
        }
    }
}

TEST(GrayMatchStage, OnAProcessorRampsTheLineWhereItIs) {
    // Camera 1 brighter in red, darker in blue, with noise: the gains move
    // from line to line, and the ramps work on the line where it is.
    for (int type : {eGM1, eGM2}) {
        CZoneData data(80, {0, 4}, {4, 0});
        std::mt19937 rng(static_cast<unsigned>(type));
        std::vector<std::vector<unsigned char>> lines;
        for (int n = 0; n < 20; ++n) {
            auto line = TwoCameras(1.1, 1.0, 0.9);
            // The noise adds 0 to 499, so the brightest sample is 22499 and nothing overflows. The
            // lines are made beforehand with a fixed seed, so they are the same in every run of
            // the test.
            for (auto& v : line) v = static_cast<uint16_t>(v + rng() % 500);
            lines.push_back(Bytes16(line));
        }
        SCOPED_TRACE(type);
        ExpectTheSameLinesWhereTheLineMovesOn(
            [type] { return new CCalcGrayMatch(&g_PipralLog, type); },
            [&](CCalculation& s) { s.Init(&data, true, true, true, 2, false, pipral::eRegular); }, Unstitched({40, 40}, 3),
            nullptr, lines);
    }
}

TEST(GrayMatchStage, ZonesThatDifferInShapeAreRefusedAboveTheLimit) {
    // The zones' mean difference is 0; the last camera's zone swings by
    // +/- `swing` about the other's samples, so the deviation is the swing
    // a sample. Grey matching 2 refuses a line's zones above 2560 a sample.
    struct tCase {
        int swing;
        size_t messages;
    } cases[] = {{0, 0}, {2000, 0}, {2560, 0}, {2600, 1}, {9000, 1}};
    for (const tCase& c : cases) {
        CapturedLog log(4);
        CZoneData data(80, {0, 4}, {4, 0});
        CCalcGrayMatch stage(&g_PipralLog, eGM2);
        tRun run(stage);
        stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
        CImPar p = Unstitched({40, 40}, 3);
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        auto line = TwoCameras(1.0, 1.0, 1.0);
        for (size_t px = 32; px < 40; ++px)  // camera 0's last 8 pixels meet camera 1's first 8
            for (size_t k = 0; k < 3; ++k)
                line[px * 3 + k] = static_cast<uint16_t>(20000 + (px % 2 ? c.swing : -c.swing));
        run.h.FeedSamples(line);
        // Exactly 2560 is still accepted, 2600 is not. All three channels swing alike, yet the
        // line is reported once.
        EXPECT_EQ(log.Count("Too much difference ("), c.messages) << c.swing;
    }
}

TEST(GrayMatchStage, OnlyTheTwoGreyMatchKindsAreMade) {
    EXPECT_EQ(ErrorOf([&] { CCalcGrayMatch bad(&g_PipralLog, eGAM); }), "Unexpected calc type in CalcGrayMatch");
}

// The overlap checks run where a boundary's two overlaps are both there and
// differ; every boundary is checked and the set-up answers the last misfit
// found, after finishing its own work.
TEST(GrayMatchStage, UnequalOverlapsAreCheckedAtEveryBoundaryAndTheLastMisfitIsAnswered) {
    const int k1069 = static_cast<int>(qln::errors::MakeQlnResult(0x33, 1069, 2));
    const int k1070 = static_cast<int>(qln::errors::MakeQlnResult(0x33, 1070, 2));
    struct tCase {
        const char* name;
        // The zone at a boundary is the sum of its two overlaps, and the rows hold it against the
        // pixels of the cameras beside it. Overlaps 4 and 8 need 12 pixels: a camera of 10 to the
        // left of the boundary gives the first result, one to the right the second. Equal overlaps
        // of 6 need 12 as well but go unchecked.
        std::vector<int> left, right, active;
        int result;
    } cases[] = {
        {"equal overlaps wider than the cameras: not checked", {0, 6}, {6, 0}, {10, 10}, 0},
        {"one overlap missing: not checked", {0, 0}, {12, 0}, {10, 10}, 0},
        {"the left overlap does not fit", {0, 8}, {4, 0}, {10, 30}, k1069},
        {"the right overlap does not fit", {0, 2}, {10, 0}, {20, 10}, k1070},
        {"both misfits at one boundary: the second", {0, 8}, {9, 0}, {10, 10}, k1070},
        {"a misfit at each boundary: the last", {0, 8, 2}, {4, 10, 0}, {10, 30, 10}, k1070},
    };
    for (const tCase& c : cases) {
        int total = 0;
        for (int a : c.active) total += a;
        CZoneData data(total, c.left, c.right);
        CCalcGrayMatch stage(&g_PipralLog, eGM2);
        stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
        CImPar p;
        p.SetNrCam(static_cast<int>(c.active.size()));
        p.colorsPerPixel = 1;
        p.factor8Bit = 2;
        p.dpi_x = p.requested_dpi_x = 600;
        p.dpi_y = p.requested_dpi_y = 300;
        p.perCameraLayout = true;
        for (size_t i = 0; i < c.active.size(); ++i) p.SetPixelsPerCamera(static_cast<int>(i), c.active[i]);
        p.outputType = eUnstitched;
        // A misfit comes back as the return value and is not thrown.
        EXPECT_EQ(stage.SetupForScan(p, nullptr), c.result) << c.name;
        // The ring has its length even when a misfit is answered, which shows that the set-up went
        // on to its end. Half the resolution gives half of the 400 lines.
        EXPECT_EQ(stage.RingLines(), 200) << c.name;  // 300 dpi in the 600 dpi mode
    }
}

// The analysis log of every run starts afresh, also where an earlier run left one.
TEST(GrayMatchStage, TheMatlabLogIsTruncatedByEveryRun) {
    CapturedLog log(1);
    // The stage knows its log path as soon as it is constructed, as the check on MatlabLogPath
    // shows, so the settings file has to be in place before the stage is made.
    pipral::testing::IniFile ini("[LOGGING]\nLOG_LEVEL=1\n[EXTRAS]\nLOG_GRAYMATCH=1\n");
    const std::string path =
        (std::filesystem::path(GetPipralIniPath()).parent_path() / "GrayMatching_eGM1_vad0.m").string();
    // The stream is a temporary and closes at the end of this statement, so the stale line is on
    // disk before a stage opens the file. It also gives equivalent() below an existing file to
    // compare.
    std::ofstream(path) << "stale line of an earlier run\n";
    for (int run = 0; run < 2; ++run) {
        {
            // The data and the stage live in an inner block, so the stage is destroyed before the
            // log is read back.
            CZoneData data(80, {0, 4}, {4, 0});
            CCalcGrayMatch stage(&g_PipralLog, eGM1);
            EXPECT_TRUE(std::filesystem::equivalent(stage.MatlabLogPath(), path)) << stage.MatlabLogPath();
            tRun r(stage);
            stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
            CImPar p = Unstitched({40, 40}, 3);
            ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
            r.h.FeedSamples(TwoCameras(1, 1, 1));
        }
        std::ifstream in(path);
        std::stringstream read;
        read << in.rdbuf();
        const std::string text = read.str();
        EXPECT_EQ(text.find("stale"), std::string::npos) << run;
        // rfind with position 0 can match nowhere but at the start, so this asks whether the text
        // begins with the given entry.
        EXPECT_EQ(text.rfind("; C(1,1,1,1)=1", 0), 0u) << run << ": " << text;
        // One line was fed, so one line is logged. In the second round a log that was appended to
        // would hold two.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << run;
    }
    std::filesystem::remove(path);
}

TEST(GrayMatchStage, HeldBackLinesComeOutInOrder) {
    for (int fed : {5, 2}) {
        CZoneData data(80, {0, 4}, {4, 0});
        tFilterPars pars{};
        pars.iNrLinesForInstantValues = 3;
        data.SetFilterPars(&pars);
        CCalcGrayMatch stage(&g_PipralLog, eGM1);
        tRun run(stage);
        stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
        CImPar p = Unstitched({40, 40}, 1);
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        EXPECT_EQ(stage.HeldBackLines(), 3);
        // The level names the line: 1000 for the first, 2000 for the second and so on. Both
        // cameras read the same, so the gains stay at 1 and the level can be recognised in the
        // output.
        for (int n = 0; n < fed; ++n) run.h.FeedSamples(std::vector<uint16_t>(80, static_cast<uint16_t>(1000 * (n + 1))));
        // With three lines held back, five fed lines have all come out before the end of the scan.
        // Two do not fill the hold, so nothing appears until Finish lets them go.
        EXPECT_EQ(run.h.end.lines.size(), fed == 5 ? 5u : 0u);
        run.h.Finish();
        ASSERT_EQ(run.h.end.lines.size(), static_cast<size_t>(fed));
        EXPECT_EQ(run.h.end.lastBuffers, 1);
        for (int n = 0; n < fed; ++n) EXPECT_EQ(run.h.Samples<uint16_t>(static_cast<size_t>(n))[0], 1000 * (n + 1)) << n;
    }
}

TEST(GrayMatchStage, HeldBackLinesComeOutOnceHoweverTheScanEnds) {
    // Lines fed alone and then an empty last buffer; the final line carried by
    // the last buffer; an empty buffer (no line, not the last) after every
    // line. Every ending gives the same lines, one last buffer, and each line
    // once in its order.
    enum { eEmptyLast, eCarried, eEmptyBetween };
    // The counts lie below, at and above the three held-back lines, so a scan may end before the
    // hold is full, just as it fills and after it has been emptied.
    for (int fed : {1, 2, 3, 4, 6}) {
        std::vector<std::vector<unsigned char>> out[3];
        for (int ending : {eEmptyLast, eCarried, eEmptyBetween}) {
            CZoneData data(80, {0, 4}, {4, 0});
            tFilterPars pars{};
            pars.iNrLinesForInstantValues = 3;
            data.SetFilterPars(&pars);
            CCalcGrayMatch stage(&g_PipralLog, eGM1);
            CStageHarness h(stage, 1 << 12);
            // The harness is built directly here to pass its second argument, so the link to its
            // end, which tRun makes elsewhere, has to be set by hand.
            stage.SetNext(&h.end);
            stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
            CImPar p = Unstitched({40, 40}, 1);
            ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
            for (int n = 0; n < fed; ++n) {
                // camera 1 reads brighter, more so line by line: the gains
                // depend on which lines the statistics have seen
                std::vector<uint16_t> line(80, static_cast<uint16_t>(1000 * (n + 1)));
                // The ratio grows by a tenth a line: 1200 against 1000, then 2600 against 2000,
                // then 4200 against 3000. The highest value, in the sixth line, is 6000 * 17 / 10
                // = 10200.
                for (size_t x = 40; x < 80; ++x) line[x] = static_cast<uint16_t>(1000 * (n + 1) * (12 + n) / 10);
                std::vector<unsigned char> bytes(line.size() * 2);
                std::memcpy(bytes.data(), line.data(), bytes.size());
                if (ending == eCarried && n == fed - 1)
                    h.FinishWith(bytes);
                else
                    h.Feed(bytes);
                // An empty buffer must neither count as a line nor end the scan; if it moved the
                // statistics on, the gains and with them the output would differ from the other
                // endings.
                if (ending == eEmptyBetween) h.Feed({});
            }
            // In the carried case FinishWith has already sent the last buffer, and a second one
            // would spoil the count of one.
            if (ending != eCarried) h.Finish();
            EXPECT_EQ(h.end.lastBuffers, 1) << fed << " lines, ending " << ending;
            EXPECT_EQ(h.end.lines.size(), static_cast<size_t>(fed)) << fed << " lines, ending " << ending;
            // The number of lines is checked with EXPECT, which goes on after a failure, so the
            // loop is also bounded by what really came out.
            for (int n = 0; n < fed && static_cast<size_t>(n) < h.end.lines.size(); ++n)
                EXPECT_NEAR(h.Samples<uint16_t>(static_cast<size_t>(n))[0], 1000 * (n + 1), 100) << n << ", ending " << ending;
            out[ending] = h.end.lines;
        }
        // The whole lines are compared byte for byte, camera 1's corrected samples included, so a
        // line left out of the statistics or counted twice would show even where the number and
        // order of lines are right.
        EXPECT_EQ(out[eCarried], out[eEmptyLast]) << fed << " lines";
        EXPECT_EQ(out[eEmptyBetween], out[eEmptyLast]) << fed << " lines";
    }
}

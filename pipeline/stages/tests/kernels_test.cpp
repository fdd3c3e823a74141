// Per-line work of the stages against the documented examples.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "pipeline/stages/kernels.h"

using namespace pipral::kernels;

namespace {
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }
}  // namespace

TEST(Reorder, MovesPixelsToTheirListedPlaces) {
    const auto in = Bytes({10, 20, 30});
    std::vector<uint8_t> out(3, 0);
    const int32_t list[] = {1, 0, 2};
    ASSERT_TRUE(ReorderPixels(in, out, list, 3, 1));
    EXPECT_EQ(out, Bytes({20, 10, 30}));
}

TEST(Reorder, ColourPixelsMoveWithTheirThreeSamples) {
    const std::vector<uint16_t> in = {1, 2, 3, 4, 5, 6};
    std::vector<uint16_t> out(6, 0);
    const int32_t list[] = {1, 0};
    ASSERT_TRUE(ReorderPixels({reinterpret_cast<const uint8_t*>(in.data()), 12},
                              {reinterpret_cast<uint8_t*>(out.data()), 12}, list, 2, 6));
    EXPECT_EQ(out, (std::vector<uint16_t>{4, 5, 6, 1, 2, 3}));
}

TEST(Reorder, SkipsUnusedEntriesAndRefusesIndicesBeyondTheOutput) {
    const auto in = Bytes({10, 20, 30});
    std::vector<uint8_t> out(4, 99);  // one guard byte beyond three pixels
    const int32_t unused[] = {2, -1, 0};
    ASSERT_TRUE(ReorderPixels(in, std::span(out).first(3), unused, 3, 1));
    EXPECT_EQ(out, Bytes({30, 99, 10, 99}));
    std::vector<uint8_t> out2(4, 99);
    const int32_t beyond[] = {0, 3, 1};
    EXPECT_FALSE(ReorderPixels(in, std::span(out2).first(3), beyond, 3, 1));
    EXPECT_EQ(out2, Bytes({99, 99, 99, 99}));  // nothing written at all
    EXPECT_FALSE(ReorderPixels(in, out2, beyond, 4, 1));  // list shorter than n
}

TEST(OddEvenInterpolation, InitialWeightsGiveTheTruncatedMean) {
    const auto w = OddEvenFactors(-1, 16, 16, -1, -1, -1);
    EXPECT_EQ(w.odd, 16);
    EXPECT_EQ(w.even, 16);
    const std::vector<uint16_t> cur = {101, 200, 0, 65535}, prev = {100, 203, 1, 65534};
    std::vector<uint16_t> out(4);
    const uint8_t bits[] = {0b0101};
    ASSERT_TRUE(InterpolateOddEven16Normal(cur, prev, out, bits, w.odd, w.even));
    EXPECT_EQ(out, (std::vector<uint16_t>{100, 201, 0, 65534}));
}

TEST(OddEvenInterpolation, WeightsFollowMethodExposuresAndOverrides) {
    struct Case {
        int method;
        double odd, even;
        int exposures, oddOv, evenOv;
        int wantOdd, wantEven;
    } cases[] = {
        {-1, 16, 16, 4, -1, -1, 28, 28},  // more exposures pull toward the current line
        {0, 16, 8, 3, -1, -1, 16, 14},    // (int)(0.75 * 8 + 8 + 0.5)
        {0, 16, 8, 0, -1, -1, 16, 16},
        {5, 4, 4, 1, 20, -1, 20, 4},      // ODD_IP overrides
        {0, 16, 8, -1, -1, 9, 16, 9},     // method 0 with unknown exposures: even from step 4
    };
    for (const auto& c : cases) {
        const auto w = OddEvenFactors(c.method, c.odd, c.even, c.exposures, c.oddOv, c.evenOv);
        EXPECT_EQ(w.odd, c.wantOdd) << c.method << " " << c.exposures;
        EXPECT_EQ(w.oddOneMinus, 32 - c.wantOdd);
        EXPECT_EQ(w.even, c.wantEven) << c.method << " " << c.exposures;
        EXPECT_EQ(w.evenOneMinus, 32 - c.wantEven);
    }
}

TEST(OddEvenInterpolation, OddBitsChooseTheWeightPerPixel) {
    const std::vector<uint16_t> cur(10, 3200), prev(10, 0);
    std::vector<uint16_t> out(10);
    const uint8_t bits[] = {0b00000010, 0b10};  // pixels 1 and 9 odd
    ASSERT_TRUE(InterpolateOddEven16Normal(cur, prev, out, bits, 32, 0));
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 3200, 0, 0, 0, 0, 0, 0, 0, 3200}));
    const uint8_t shortBits[] = {0};
    EXPECT_FALSE(InterpolateOddEven16Normal(cur, prev, out, shortBits, 32, 0));
}

namespace {
tMissingPixelRun MakeRun(int a1, int idx, int a2, int missing, int add, int change) {
    tMissingPixelRun r;
    r.pixel1Action = a1;
    r.pixel2Index = idx;
    r.pixel2Action = a2;
    r.nrMissing = missing;
    r.nrToBeAdded = add;
    r.changeInPixels = change;
    r.included.assign(static_cast<size_t>(missing), true);
    return r;
}
}  // namespace

TEST(AddPixels, InterpolatesTheMissingPixelsBetweenTheDeliveredOnes) {
    std::vector<uint8_t> in(10);
    for (int i = 0; i < 10; ++i) in[i] = static_cast<uint8_t>(10 * (i + 1));
    struct Case {
        tMissingPixelRun run;
        std::vector<uint8_t> want;
    } cases[] = {
        {MakeRun(eMPKeep, 4, eMPKeep, 2, 2, 2), Bytes({10, 20, 30, 40, 43, 47, 50, 60, 70, 80, 90, 100})},
        {MakeRun(eMPRemove, 4, eMPKeep, 2, 2, 1), Bytes({10, 20, 30, 43, 47, 50, 60, 70, 80, 90, 100})},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(16, 0xEE);
        int written = 0;
        ASSERT_EQ(AddMissingPixels<uint8_t>(in, std::span(out).first(c.want.size()), 10, 1,
                                            std::span(&c.run, 1), written),
                  eAddPixelsResult::eOk);
        ASSERT_EQ(written, static_cast<int>(c.want.size()));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + written), c.want);
        EXPECT_EQ(out[written], 0xEE);
    }
}

// With marking on, each run blackens the output pixel M + 4 (16-bit: M + 5)
// before the end of its gap and the input pixel three after its second
// delivered pixel: that pixel is black in the output and, when a later run
// interpolates from it, reads as black there too. The input stays as it was.
TEST(AddPixels, MarkingLeavesBlackPixelsBesideEachRun) {
    std::vector<uint8_t> in(10);
    for (int i = 0; i < 10; ++i) in[i] = static_cast<uint8_t>(10 * (i + 1));
    const auto before = in;
    const tMissingPixelRun one = MakeRun(eMPKeep, 4, eMPKeep, 2, 2, 2);
    const tMissingPixelRun two[2] = {one, MakeRun(eMPKeep, 8, eMPKeep, 1, 1, 1)};
    struct Case {
        std::span<const tMissingPixelRun> runs;
        bool mark;
        std::vector<uint8_t> want;
    } cases[] = {
        {std::span(&one, 1), false, Bytes({10, 20, 30, 40, 43, 47, 50, 60, 70, 80, 90, 100})},
        {std::span(&one, 1), true, Bytes({10, 0, 30, 40, 43, 47, 50, 60, 70, 80, 0, 100})},
        {two, false, Bytes({10, 20, 30, 40, 43, 47, 50, 60, 70, 80, 85, 90, 100})},
        // the second run's Q is the marked input pixel 8: its copy and the
        // pixel interpolated towards it are black / halved; its own input
        // mark would lie beyond the line and is left out
        {two, true, Bytes({10, 0, 30, 40, 43, 47, 50, 0, 70, 80, 40, 0, 100})},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(16, 0xEE);
        int written = 0;
        ASSERT_EQ(AddMissingPixels<uint8_t>(in, std::span(out).first(c.want.size()), 10, 1, c.runs, written, c.mark),
                  eAddPixelsResult::eOk);
        ASSERT_EQ(written, static_cast<int>(c.want.size()));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + written), c.want) << c.runs.size() << c.mark;
        EXPECT_EQ(out[written], 0xEE);
        EXPECT_EQ(in, before);
    }
    // 16-bit colour: the output mark sits one pixel further back (M + 5),
    // here the camera's first pixel; every sample of a marked pixel is 0
    std::vector<uint16_t> in16(30);
    for (int i = 0; i < 30; ++i) in16[i] = static_cast<uint16_t>(1000 + i);
    std::vector<uint16_t> out16(36, 0xEEEE);
    int written = 0;
    ASSERT_EQ(AddMissingPixels<uint16_t>(in16, out16, 10, 3, std::span(&one, 1), written, true), eAddPixelsResult::eOk);
    ASSERT_EQ(written, 12);
    for (int px = 0; px < 12; ++px)
        for (int s = 0; s < 3; ++s) {
            const bool black = px == 0 || px == 10;  // output mark, copy of input pixel 8
            EXPECT_EQ(out16[px * 3 + s] == 0, black) << px << "/" << s;
        }
    EXPECT_EQ(out16[1 * 3], 1003);
}

TEST(AddPixels, RefusesUnknownActionsAndRunsBeyondTheCamera) {
    std::vector<uint16_t> in(30, 7), out(40, 0);
    int written = 0;
    const auto bad = MakeRun(eMPNotUsed, 4, eMPKeep, 1, 1, 1);
    EXPECT_EQ(AddMissingPixels<uint16_t>(in, out, 10, 3, std::span(&bad, 1), written),
              eAddPixelsResult::eBadCombination);
    // a run past the camera's input: nothing read or written beyond the spans
    const auto far = MakeRun(eMPKeep, 12, eMPKeep, 1, 1, 1);
    EXPECT_EQ(AddMissingPixels<uint16_t>(in, out, 10, 3, std::span(&far, 1), written),
              eAddPixelsResult::eOutOfRange);
    // an output too small for the added pixels
    const auto grow = MakeRun(eMPKeep, 4, eMPKeep, 2, 2, 2);
    std::vector<uint16_t> small(30, 0);
    EXPECT_EQ(AddMissingPixels<uint16_t>(in, small, 10, 3, std::span(&grow, 1), written),
              eAddPixelsResult::eOutOfRange);
}

namespace {
// A run as the line mask gives it: the first `added` of its missing pixels
// included, its change in pixels from the added and the removed ones.
tMissingPixelRun MaskRun(int a1, int idx, int a2, int missing, int added) {
    tMissingPixelRun r = MakeRun(a1, idx, a2, missing, added, added - (a1 == eMPRemove) - (a2 == eMPRemove));
    for (int k = 0; k < missing; ++k) r.included[static_cast<size_t>(k)] = k < added;
    return r;
}

struct tInPlaceCase {
    const char* name;
    int pixels, P;
    std::vector<tMissingPixelRun> runs;
};

std::vector<tInPlaceCase> InPlaceCases() {
    tMissingPixelRun spread = MaskRun(eMPKeep, 9, eMPKeep, 4, 2);
    spread.included = {true, false, false, true};  // the added ones need not be the first
    return {
        {"no runs", 12, 1, {}},
        {"no runs, colour", 12, 3, {}},
        {"middle", 16, 1, {MaskRun(eMPKeep, 7, eMPKeep, 2, 2)}},
        {"middle, colour", 16, 3, {MaskRun(eMPKeep, 7, eMPKeep, 3, 3)}},
        {"at the start", 16, 3, {MaskRun(eMPKeep, 1, eMPKeep, 2, 2)}},
        {"before the first pixel", 16, 1, {MaskRun(eMPKeep, 0, eMPKeep, 1, 1)}},
        {"at the end", 16, 3, {MaskRun(eMPKeep, 15, eMPKeep, 2, 2)}},
        {"adjacent", 20, 1, {MaskRun(eMPKeep, 6, eMPKeep, 1, 1), MaskRun(eMPKeep, 7, eMPKeep, 2, 2)}},
        {"adjacent, colour", 20, 3,
         {MaskRun(eMPKeep, 6, eMPKeep, 1, 1), MaskRun(eMPKeep, 7, eMPKeep, 2, 2), MaskRun(eMPKeep, 8, eMPKeep, 1, 1)}},
        {"removed neighbours", 24, 3,
         {MaskRun(eMPRemove, 5, eMPKeep, 3, 3), MaskRun(eMPKeep, 11, eMPRemove, 2, 2),
          MaskRun(eMPRemove, 18, eMPRemove, 4, 3)}},
        {"nothing added", 16, 1, {MaskRun(eMPKeep, 7, eMPKeep, 2, 0)}},
        {"some added", 16, 3, {spread}},
        {"start, middle and end", 30, 3,
         {MaskRun(eMPKeep, 1, eMPKeep, 2, 2), MaskRun(eMPKeep, 14, eMPKeep, 5, 5), MaskRun(eMPKeep, 29, eMPKeep, 1, 1)}},
    };
}

// The copying form and the in-place one, the output `shift` pixels behind
// the input, on the same random line: the same answer and pixels, every
// output pixel written.
template <typename T>
void ExpectInPlaceAsCopied(const tInPlaceCase& c, bool mark, size_t shift, unsigned seed) {
    SCOPED_TRACE(std::string(c.name) + (mark ? ", marked" : "") + ", shift " + std::to_string(shift) + ", " +
                 std::to_string(sizeof(T) * 8) + " bits");
    std::mt19937 rng(seed);
    const size_t P = static_cast<size_t>(c.P);
    std::vector<T> in(static_cast<size_t>(c.pixels) * P);
    for (auto& v : in) v = static_cast<T>(rng());
    long outPixels = c.pixels;
    for (const auto& r : c.runs) outPixels += r.changeInPixels;
    const size_t outSamples = static_cast<size_t>(outPixels) * P;
    std::vector<T> copied(outSamples, T(0x5A));
    int writtenCopied = 0;
    ASSERT_EQ(AddMissingPixels<T>(in, copied, c.pixels, c.P, c.runs, writtenCopied, mark), eAddPixelsResult::eOk);
    ASSERT_TRUE(AddsMissingPixelsInPlace(in.size(), outSamples, c.pixels, c.P, c.runs, sizeof(T), mark));
    const size_t offset = shift * P;
    std::vector<T> block(offset + outSamples + 2 * P, T(0xA5));
    std::copy(in.begin(), in.end(), block.begin());
    const auto beyond = std::vector<T>(block.end() - static_cast<long>(2 * P), block.end());
    tAddPixelsRoom<T> room;
    int written = 0;
    ASSERT_EQ(AddMissingPixelsInPlace<T>(block, in.size(), offset, outSamples, c.pixels, c.P, c.runs, written, room,
                                         mark),
              eAddPixelsResult::eOk);
    EXPECT_EQ(written, writtenCopied);
    EXPECT_EQ(std::vector<T>(block.begin() + static_cast<long>(offset),
                             block.begin() + static_cast<long>(offset + outSamples)),
              copied);
    EXPECT_EQ(std::vector<T>(block.end() - static_cast<long>(2 * P), block.end()), beyond);
    // the room is kept for the next line: a second line gives its pixels too
    std::copy(in.rbegin(), in.rend(), block.begin());
    std::vector<T> reversed(in.rbegin(), in.rend());
    ASSERT_EQ(AddMissingPixels<T>(reversed, copied, c.pixels, c.P, c.runs, writtenCopied, mark), eAddPixelsResult::eOk);
    ASSERT_EQ(AddMissingPixelsInPlace<T>(block, in.size(), offset, outSamples, c.pixels, c.P, c.runs, written, room,
                                         mark),
              eAddPixelsResult::eOk);
    EXPECT_EQ(std::vector<T>(block.begin() + static_cast<long>(offset),
                             block.begin() + static_cast<long>(offset + outSamples)),
              copied);
}
}  // namespace

// Worked where the line is, from the end back, every run gives the pixels
// the copies give, and so does marking: 8 and 16 bits, grey and colour, the
// output over the input and some pixels behind it (a later camera's place).
TEST(AddPixelsInPlace, GivesThePixelsOfTheCopies) {
    unsigned seed = 1;
    for (const auto& c : InPlaceCases())
        for (bool mark : {false, true})
            for (size_t shift : {size_t{0}, size_t{3}}) {
                ExpectInPlaceAsCopied<uint8_t>(c, mark, shift, ++seed);
                ExpectInPlaceAsCopied<uint16_t>(c, mark, shift, ++seed);
            }
}

// Layouts it cannot work where the line is are refused before a sample
// moves; the faults of the copying form are answered as that form answers
// them, again with the line as it was.
TEST(AddPixelsInPlace, RefusesWhatItCannotWorkAndLeavesTheLine) {
    const auto middle = MaskRun(eMPKeep, 7, eMPKeep, 2, 2);
    tMissingPixelRun holey = middle;  // one pixel more in the gap than it fills
    holey.nrToBeAdded = 3;
    holey.changeInPixels = 3;
    struct Case {
        const char* name;
        std::vector<tMissingPixelRun> runs;
        bool fits;
        eAddPixelsResult answer;
    } cases[] = {
        {"a pixel taken away", {MaskRun(eMPRemove, 7, eMPRemove, 3, 1)}, false, eAddPixelsResult::eNotInPlace},
        {"runs going back", {MaskRun(eMPKeep, 9, eMPKeep, 1, 1), MaskRun(eMPKeep, 4, eMPKeep, 1, 1)}, false,
         eAddPixelsResult::eOutOfRange},
        {"a pixel left unwritten", {holey}, false, eAddPixelsResult::eOk},
        {"beyond the camera", {MaskRun(eMPKeep, 17, eMPKeep, 1, 1)}, false, eAddPixelsResult::eOutOfRange},
        {"unknown action", {MakeRun(eMPNotUsed, 7, eMPKeep, 1, 1, 1)}, false, eAddPixelsResult::eBadCombination},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> block(3 * 24);
        std::iota(block.begin(), block.end(), uint16_t{100});
        EXPECT_EQ(AddsMissingPixelsInPlace(3 * 16, 3 * 19, 16, 3, c.runs, 2), c.fits);
        const auto before = block;
        tAddPixelsRoom<uint16_t> room;
        int written = 0;
        EXPECT_EQ(AddMissingPixelsInPlace<uint16_t>(block, 3 * 16, 0, 3 * 19, 16, 3, c.runs, written, room), c.answer);
        if (c.answer != eAddPixelsResult::eOk) {
            EXPECT_EQ(block, before);
        }
    }
    // the output not a whole number of pixels behind the input
    std::vector<uint8_t> block(40, 1);
    tAddPixelsRoom<uint8_t> room;
    int written = 0;
    EXPECT_EQ(AddMissingPixelsInPlace<uint8_t>(block, 30, 1, 36, 10, 3, {}, written, room),
              eAddPixelsResult::eOutOfRange);
    EXPECT_EQ(block, std::vector<uint8_t>(40, 1));
}

TEST(RemoveOverlap, KeepsThePixelsBetweenTheCuts) {
    std::vector<uint8_t> in(20);
    std::iota(in.begin(), in.end(), 0);
    std::vector<uint8_t> out(20, 0xEE);
    const tCameraCut cam[] = {{20, 3, 2}};
    EXPECT_EQ(RemoveOverlap(in, out, cam, 1), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], i + 3);
    EXPECT_EQ(out[15], 0xEE);
}

TEST(RemoveOverlap, CutsLargerThanTheCameraKeepNothingAndNeverMoveBack) {
    std::vector<uint8_t> in = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint8_t> out(8, 0);
    const tCameraCut cams[] = {{4, 3, 3}, {4, 1, 1}};
    EXPECT_EQ(RemoveOverlap(in, out, cams, 1), 2);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[1], 7);
    const tCameraCut tooMany[] = {{9, 0, 0}};
    EXPECT_EQ(RemoveOverlap(in, out, tooMany, 1), -1);
}

TEST(Stitch, PositiveAndNegativeStitchValuesCutAsDocumented) {
    // two grey cameras of 10 pixels; stitch 5 cuts 3 right of camera 0 and 2
    // left of camera 1, stitch -5 cuts -3 and -2 (reaching into the neighbour)
    std::vector<uint8_t> in(20);
    std::iota(in.begin(), in.end(), 100);
    std::vector<uint8_t> out(30, 0);
    const tCameraCut plus[] = {{10, 0, 3}, {10, 2, 0}};
    ASSERT_EQ(StitchJoin<uint8_t>(in, out, plus, 1, false, false), 15);
    EXPECT_EQ(out[6], 106);
    EXPECT_EQ(out[7], 112);
    const tCameraCut minus[] = {{10, 0, -3}, {10, -2, 0}};
    ASSERT_EQ(StitchJoin<uint8_t>(in, out, minus, 1, false, false), 25);
    EXPECT_EQ(out[12], 112);  // camera 0's copy ran 3 pixels into camera 1
    EXPECT_EQ(out[13], 108);  // camera 1 starts 2 pixels before its first pixel
}

TEST(Stitch, BlendRisesLinearlyAcrossTheSeamAndMarkBlackensAroundIt) {
    // camera 0 all 0, camera 1 all 200; cuts R0 = 2, L1 = 2: four blended pixels
    std::vector<uint8_t> in(60, 0);
    std::fill(in.begin() + 30, in.end(), 200);
    std::vector<uint8_t> out(60, 1);
    const tCameraCut cams[] = {{30, 0, 2}, {30, 2, 0}};
    ASSERT_EQ(StitchJoin<uint8_t>(in, out, cams, 1, true, false), 56);
    // j = 0..3 at output 26..29, f = j / 4
    EXPECT_EQ(out[25], 0);
    EXPECT_EQ(out[26], 0);    // camera 1's cut-off pixel × 0
    EXPECT_EQ(out[27], 50);   // 200 × 0.25
    EXPECT_EQ(out[28], 100);  // old 200 × 0.5 + partner 0 × 0.5
    EXPECT_EQ(out[29], 150);
    EXPECT_EQ(out[30], 200);
    ASSERT_EQ(StitchJoin<uint8_t>(in, out, cams, 1, false, true), 56);
    EXPECT_EQ(out[28], 200);  // hard cut without blending
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[48], 0);
    EXPECT_EQ(out[47], 200);
}

namespace {
template <typename T>
void ExpectTheJoinInPlace(const std::vector<tCameraCut>& cams, int P, bool blend, unsigned seed) {
    long inPixels = 0, outPixels = 0;
    for (const auto& c : cams) {
        inPixels += c.pixels;
        outPixels += c.pixels - c.left - c.right;
    }
    std::mt19937 rng(seed);
    std::vector<T> in(static_cast<size_t>(inPixels * P));
    for (auto& v : in) v = static_cast<T>(rng());
    ASSERT_TRUE(StitchJoinFitsInPlace(inPixels, outPixels, cams, blend, false));
    std::vector<T> want(static_cast<size_t>(outPixels * P), 0);
    const int n = StitchJoin<T>(in, want, cams, P, blend, false);
    std::vector<T> line = in;
    EXPECT_EQ(StitchJoinHere<T>(line.data(), inPixels, outPixels, cams, P, blend), n);
    line.resize(want.size());
    EXPECT_EQ(line, want);
}
}  // namespace

// Written over its own input the join gives the pixels of the copy, the
// seams' cross-fades too.
TEST(Stitch, TheJoinInPlaceGivesTheCopysPixels) {
    const std::vector<std::vector<tCameraCut>> cases = {
        {{30, 0, 2}, {30, 2, 0}},                         // one seam
        {{40, 0, 5}, {40, 3, 4}, {40, 6, 1}, {40, 2, 0}},  // unequal cuts
        {{20, 0, 0}, {20, 0, 0}},                         // nothing cut
        {{25, 3, 0}, {25, 0, 7}, {25, 0, 0}},             // one-sided seams
        {{12, 0, 6}, {12, 6, 0}},                         // cross-fade as wide as the camera
        {{16, 0, 8}, {8, 0, 0}, {16, 8, 0}},              // a camera that keeps all
    };
    unsigned seed = 1;
    for (const auto& cams : cases)
        for (int P : {1, 3})
            for (bool blend : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "case " << seed / 4 << " P " << P << " blend " << blend);
                ExpectTheJoinInPlace<uint8_t>(cams, P, blend, seed);
                ExpectTheJoinInPlace<uint16_t>(cams, P, blend, seed + 100);
                ++seed;
            }
}

TEST(Stitch, OnlyJoinsThatStayBehindTheirInputFitInPlace) {
    const struct {
        const char* name;
        std::vector<tCameraCut> cams;
        long inPixels, outPixels;
        bool blend, mark, fits;
    } cases[] = {
        {"positive cuts", {{10, 0, 3}, {10, 2, 0}}, 20, 15, true, false, true},
        {"negative cut", {{10, 0, -3}, {10, -2, 0}}, 20, 25, false, false, false},
        {"marked", {{10, 0, 3}, {10, 2, 0}}, 20, 15, false, true, false},
        {"camera narrower than its cuts", {{4, 3, 3}, {10, 0, 0}}, 14, 10, false, false, false},
        {"beyond the input", {{10, 0, 3}, {10, 2, 0}}, 18, 15, false, false, false},
        {"beyond the output", {{10, 0, 3}, {10, 2, 0}}, 20, 14, false, false, false},
        {"cross-fade past the next camera", {{20, 0, 9}, {10, 0, 2}}, 30, 19, true, false, false},
        {"the same without cross-fade", {{20, 0, 9}, {10, 0, 2}}, 30, 19, false, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StitchJoinFitsInPlace(c.inPixels, c.outPixels, c.cams, c.blend, c.mark), c.fits) << c.name;
}

TEST(Grey, UsesTheFixedWeights) {
    const auto rgb = Bytes({255, 0, 0, 255, 255, 255, 0, 255, 0});
    std::vector<uint8_t> grey(3);
    Rgb2Grey<uint8_t>(rgb, grey);
    EXPECT_EQ(grey, Bytes({76, 255, 150}));
    const std::vector<uint16_t> rgb16 = {65535, 65535, 65535};
    std::vector<uint16_t> g16(1);
    Rgb2Grey<uint16_t>(rgb16, g16);
    EXPECT_EQ(g16[0], 65528);  // the weights add up to 9999, not 10000
}

TEST(MultiExposure, EveryFourthLineGivesTheTruncatedMean) {
    CExposureSummer s;
    ASSERT_TRUE(s.Setup(1, 4));
    std::vector<uint8_t> out(1, 0);
    for (int v : {10, 11, 12}) {
        const uint8_t line[1] = {static_cast<uint8_t>(v)};
        EXPECT_FALSE(s.Add<uint8_t>(line, out, eCalcNormal));
    }
    const uint8_t last[1] = {13};
    EXPECT_TRUE(s.Add<uint8_t>(last, out, eCalcNormal));
    EXPECT_EQ(out[0], 11);
}

TEST(MultiExposure, RefusesCountsThatAreNotPowersOfTwo) {
    CExposureSummer s;
    for (int n : {0, 1, 3, 6, 12}) EXPECT_FALSE(s.Setup(8, n)) << n;
    for (int n : {2, 4, 8, 16}) EXPECT_TRUE(s.Setup(8, n)) << n;
}

TEST(CameraDelay, DelaysAtScanResolutionAreRoundedHalfUp) {
    const double optical[] = {0, 12.4, 25.0};
    const int want[] = {0, 6, 13};
    const double rest[] = {0, -0.4, 1.0};
    for (int i = 0; i < 3; ++i) {
        const auto d = CamDelayAtResolution(optical[i], 600, 300);
        EXPECT_EQ(d.lines, want[i]);
        EXPECT_NEAR(d.notHonoured, rest[i], 1e-9);
    }
}

TEST(CameraDelay, RingHandsBackTheLineStoredDelayLinesAgo) {
    CDelayRing ring;
    ASSERT_TRUE(ring.Setup(10, 3, 2, false));
    std::vector<uint8_t> out(2);
    for (int n = 1; n <= 8; ++n) {
        const uint8_t line[2] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n + 100)};
        ASSERT_TRUE(ring.Push(line, out));
        EXPECT_EQ(out[0], n > 3 ? n - 3 : 0) << n;
        EXPECT_EQ(out[1], n > 3 ? n + 97 : 0) << n;
    }
    // lines longer than the parts the ring moves at a time, of no whole
    // number of parts
    CDelayRing wide;
    const size_t bytes = 3 * 4096 + 17;
    ASSERT_TRUE(wide.Setup(10, 2, bytes, false));
    std::vector<std::vector<uint8_t>> lines;
    std::vector<uint8_t> wideOut(bytes);
    for (int n = 0; n < 5; ++n) {
        lines.emplace_back(bytes);
        for (size_t i = 0; i < bytes; ++i) lines.back()[i] = static_cast<uint8_t>(i * 7 + n * 31);
        ASSERT_TRUE(wide.Push(lines.back(), wideOut));
        EXPECT_EQ(wideOut, n >= 2 ? lines[n - 2] : std::vector<uint8_t>(bytes, 0)) << n;
    }
    // the line as its own output: it changes places with the delayed one,
    // at lengths below one part the ring moves at a time and of several
    // parts with a tail
    for (const size_t length : {size_t{5}, size_t{64}, bytes}) {
        CDelayRing here;
        ASSERT_TRUE(here.Setup(10, 2, length, false));
        std::vector<std::vector<uint8_t>> sent;
        for (int n = 0; n < 6; ++n) {
            sent.emplace_back(length);
            for (size_t i = 0; i < length; ++i) sent.back()[i] = static_cast<uint8_t>(i * 5 + n * 17 + 1);
            std::vector<uint8_t> line = sent.back();
            ASSERT_TRUE(here.Push(line, line));
            EXPECT_EQ(line, n >= 2 ? sent[n - 2] : std::vector<uint8_t>(length, 0)) << length << " line " << n;
        }
    }
    CDelayRing straight;
    ASSERT_TRUE(straight.Setup(10, 0, 2, false));
    const uint8_t line[2] = {5, 6};
    ASSERT_TRUE(straight.Push(line, out));
    EXPECT_EQ(out, Bytes({5, 6}));
}

TEST(CameraDelay, RingReadsOnlyWhatThisScanStoredAndNeverClearsItsBlock) {
    // A block with an earlier scan's bytes: the set-up leaves it as it is,
    // the first lines come out as zeros, then the lines of this scan; after a
    // rewind (the next scan) again zeros, not the lines left in the ring.
    for (const bool widen : {false, true}) {
        const size_t inBytes = 5, lineBytes = widen ? 10 : 5;
        std::vector<uint8_t> block(4 * lineBytes + 3, 0xEE);
        CDelayRing ring;
        ASSERT_TRUE(ring.Setup(4, 3, inBytes, widen, block));
        EXPECT_EQ(block, std::vector<uint8_t>(block.size(), 0xEE)) << "the set-up wrote into the block";
        std::vector<uint8_t> out(lineBytes);
        auto expected = [&](int n) {
            std::vector<uint8_t> e(lineBytes, 0);
            for (size_t i = 0; i < inBytes; ++i) {
                const uint8_t v = static_cast<uint8_t>(n * 10 + static_cast<int>(i));
                if (widen)
                    e[2 * i + 1] = v;  // v * 256, little end first
                else
                    e[i] = v;
            }
            return e;
        };
        for (int scan = 0; scan < 2; ++scan) {
            for (int n = 1; n <= 7; ++n) {
                std::vector<uint8_t> line(inBytes);
                for (size_t i = 0; i < inBytes; ++i) line[i] = static_cast<uint8_t>((n + 10 * scan) * 10 + static_cast<int>(i));
                ASSERT_TRUE(ring.Push(line, out));
                EXPECT_EQ(out, n > 3 ? expected(n - 3 + 10 * scan) : std::vector<uint8_t>(lineBytes, 0))
                    << "widen " << widen << " scan " << scan << " line " << n;
            }
            ring.Rewind();
        }
        EXPECT_EQ(std::vector<uint8_t>(block.end() - 3, block.end()), std::vector<uint8_t>(3, 0xEE))
            << "written beyond the ring's lines";
    }
}

TEST(CameraDelay, WideningMultipliesBy256AndBadDelaysAreRefused) {
    CDelayRing ring;
    ASSERT_TRUE(ring.Setup(4, 1, 2, true));
    std::vector<uint8_t> out(4);
    const uint8_t a[2] = {1, 255}, b[2] = {0, 0};
    ASSERT_TRUE(ring.Push(a, out));
    ASSERT_TRUE(ring.Push(b, out));
    uint16_t v[2];
    std::memcpy(v, out.data(), 4);
    EXPECT_EQ(v[0], 256);
    EXPECT_EQ(v[1], 255 * 256);
    std::vector<uint8_t> wrong(2);
    EXPECT_FALSE(ring.Push(a, wrong));  // an 8-bit sized output for a widening ring
    EXPECT_FALSE(ring.Setup(4, 5, 2, false));
    EXPECT_FALSE(ring.Setup(4, -1, 2, false));
}

TEST(LineDelay, WeightsOfTheDocumentedExamples) {
    const int delays[3] = {0, 8, 16};
    const auto whole = LineDelayWeights(delays, 600, 300);
    EXPECT_EQ(whole.maxWhole, 8);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(whole.c[c].weight, 32) << c;
    const auto third = LineDelayWeights(delays, 600, 200);
    EXPECT_EQ(third.c[0].weight, 21);
    EXPECT_EQ(third.c[1].weight, 32);
    EXPECT_EQ(third.c[2].weight, 11);
    EXPECT_EQ(static_cast<int>(third.c[1].delay), 3);
    EXPECT_EQ(third.maxWhole, 5);
}

TEST(LineDelay, BlendsNewerAndOlderPerColour) {
    // colour c takes its own newer and older line
    std::vector<uint8_t> n0(6, 64), n1(6, 100), n2(6, 255), o0(6, 0), o1(6, 7), o2(6, 255);
    const uint8_t* newer[3] = {n0.data(), n1.data(), n2.data()};
    const uint8_t* older[3] = {o0.data(), o1.data(), o2.data()};
    const int w[3] = {21, 32, 11};
    std::vector<uint8_t> out(6);
    LineDelayBlend8Normal(newer, older, w, out.data(), 2);
    EXPECT_EQ(out, Bytes({42, 100, 255, 42, 100, 255}));  // 64*21/32 = 42
}

TEST(Denoise, DocumentedExamplesOfThePlainForm) {
    struct Case {
        uint16_t centre, around, want;
    } cases[] = {{1000, 1400, 1266}, {1000, 1900, 1300}, {1000, 4000, 1000}, {0, 65535, 0}, {777, 777, 777}};
    for (const auto& c : cases) {
        uint16_t v[9];
        std::fill(v, v + 9, c.around);
        v[4] = c.centre;
        EXPECT_EQ(DenoiseSample(v), c.want) << c.centre << "/" << c.around;
    }
}

TEST(Denoise, MedianRemovesThinLinesAndKeepsThickOnes) {
    // grey zone of 5 pixels, three lines; middle row differs
    std::vector<uint16_t> a(5, 100), m(5, 100), c(5, 100), out(5);
    m[2] = 9000;  // spike
    MedianZoneNormal({a.data(), m.data(), c.data(), out.data()}, 0, 5, 1);
    EXPECT_EQ(out[2], 100);
    std::fill(m.begin(), m.end(), 9000);  // one-line-thick horizontal line
    MedianZoneNormal({a.data(), m.data(), c.data(), out.data()}, 0, 5, 1);
    EXPECT_EQ(out, std::vector<uint16_t>(5, 100));
    std::fill(c.begin(), c.end(), 9000);  // two lines thick
    MedianZoneNormal({a.data(), m.data(), c.data(), out.data()}, 0, 5, 1);
    EXPECT_EQ(out, std::vector<uint16_t>(5, 9000));
}

TEST(Denoise, EdgePixelsReplicateInsteadOfReadingTheNeighbourCamera) {
    // zone = samples 3..8 (three grey pixels... P = 3: one colour pixel each);
    // samples outside the zone hold a value that must never reach the output
    std::vector<uint16_t> a(12, 60000), m(12, 60000), c(12, 60000), out(12, 0);
    for (size_t s = 3; s < 9; ++s) a[s] = m[s] = c[s] = 1000;
    DenoiseZoneNormal({a.data(), m.data(), c.data(), out.data()}, 3, 6, 3);
    MedianZoneNormal({a.data(), m.data(), c.data(), out.data()}, 3, 6, 3);
    for (size_t s = 3; s < 9; ++s) EXPECT_EQ(out[s], 1000) << s;
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[9], 0);
}

TEST(Scale, DownByTwoIsTheMeanOfEachTwoByTwoBlock) {
    // 600 to 300 dpi: x step = y step = 2, factors 1.0
    const std::vector<uint16_t> l0 = {100, 200, 300, 400, 1000}, l1 = {101, 203, 305, 407, 2000};
    std::vector<uint32_t> acc(3, 0), none(3, 0);
    ScaleAccumulate<uint16_t>(l0, 5, 1, 2, acc);
    ScaleAccumulate<uint16_t>(l1, 5, 1, 2, acc);
    EXPECT_EQ(acc[2], 2u * 1000 + 2u * 2000);  // the odd last pixel fills its block
    std::vector<uint16_t> out(3);
    ScaleInterpolate<uint32_t, uint16_t>(none.data(), acc.data(), 3, 1, 1.0f, 16, 2 * 2 * 256, out);
    EXPECT_EQ(out, (std::vector<uint16_t>{151, 353, 1500}));
}

namespace {
template <typename T>
void ExpectBlockSums(int xStep, int P, int pixels) {
    std::vector<T> line(static_cast<size_t>(pixels) * P);
    for (size_t k = 0; k < line.size(); ++k) line[k] = static_cast<T>(65535 - 977 * k % 65536);
    const size_t entries = (static_cast<size_t>(pixels) + xStep - 1) / xStep;
    std::vector<uint32_t> acc(entries * P + 1, 5), want(entries * P + 1, 5);
    for (int i = 0; i < pixels; ++i)
        for (int s = 0; s < P; ++s) want[static_cast<size_t>(i / xStep) * P + s] += line[static_cast<size_t>(i) * P + s];
    for (int r = pixels % xStep; r != 0 && r < xStep; ++r)  // the last pixel fills its block
        for (int s = 0; s < P; ++s) want[(entries - 1) * P + s] += line[static_cast<size_t>(pixels - 1) * P + s];
    ScaleAccumulate<T>(line, pixels, P, xStep, std::span(acc).first(entries * P));
    EXPECT_EQ(acc, want) << sizeof(T) << " bytes, step " << xStep << ", P " << P << ", " << pixels << " pixels";
}
}  // namespace

TEST(Scale, BlockSumsOfEveryStepForGreyAndColourOfAnyLength) {
    // the halving and the steps 3 and 4 have paths of their own: they must
    // agree with the block sum, the last block filled with the last pixel
    for (int xStep : {2, 3, 4, 5})
        for (int P : {1, 3})
            for (int pixels : {1, 2, 3, 4, 5, 16, 17, 33, 101}) {
                ExpectBlockSums<uint16_t>(xStep, P, pixels);
                ExpectBlockSums<uint8_t>(xStep, P, pixels);
            }
}

TEST(Scale, OutputDivisionIsExactForEveryDivisorAndTheLargestSums) {
    // block divisors that are no power of two (3 x 3, 5 x 5, 3 x 2, 7 x 7
    // blocks and odd ones) on sums up to the largest 32-bit value, at whole
    // steps and between pixels, against the division itself
    const uint32_t divisors[] = {768, 1536, 2304, 6400, 12544, 1000, 999999, 2560000, 4294967295u, 3};
    std::mt19937 rng(11);
    std::vector<uint32_t> prev(64), cur(64);
    for (size_t k = 0; k < prev.size(); ++k) {
        prev[k] = k < 8 ? 0xFFFFFFFFu - static_cast<uint32_t>(k) : static_cast<uint32_t>(rng());
        cur[k] = k % 2 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng() >> (k % 32));
    }
    for (uint32_t d : divisors)
        for (int wc : {0, 5, 16})
            for (float xFactor : {1.0f, 0.75f}) {
                const int entries = static_cast<int>(prev.size());
                // (16-bit output: the low 16 bits of each quotient, as the stage keeps them)
                std::vector<uint16_t> out(static_cast<size_t>(entries * xFactor));
                ScaleInterpolate<uint32_t, uint16_t>(prev.data(), cur.data(), entries, 1, xFactor, wc, d, out);
                for (size_t i = 0; i < out.size(); ++i) {
                    const float f = static_cast<float>(i) / xFactor;
                    const int k = static_cast<int>(f), k1 = std::min(k + 1, entries - 1);
                    const uint64_t g = static_cast<uint64_t>((f - k) * 16), h = 16 - g;
                    const uint64_t want = ((g * prev[k1] + h * prev[k]) * (16 - wc) + (g * cur[k1] + h * cur[k]) * wc) / d;
                    ASSERT_EQ(out[i], static_cast<uint16_t>(want)) << d << " wc " << wc << " x " << xFactor << " at " << i;
                }
            }
}

TEST(Scale, UpByTwoInterpolatesAndReplicatesTheLastPixel) {
    const std::vector<uint8_t> prev = {0, 100}, cur = {0, 100};
    std::vector<uint8_t> out(4);
    ScaleInterpolate<uint8_t, uint8_t>(prev.data(), cur.data(), 2, 1, 2.0f, 16, 256, out);
    EXPECT_EQ(out, Bytes({0, 50, 100, 100}));  // the pixel after the last is the last
    const std::vector<uint8_t> above = {0, 0};
    ScaleInterpolate<uint8_t, uint8_t>(above.data(), cur.data(), 2, 1, 2.0f, 8, 256, out);
    EXPECT_EQ(out, Bytes({0, 25, 50, 50}));  // half way between two lines
}

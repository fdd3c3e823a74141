// The radiometric stages driven through the harness: black correction, the
// line gain/offset variants and the pixel gain/offset, on lines whose
// corrected values are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/line_mask.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/calc/scan_start_info.h"
#include "pipeline/stages/gain_offset.h"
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
using pipral::testing::BuildMask;
using pipral::testing::ErrorOf;
using pipral::testing::ExpectTheSameLinesWhereTheLineMovesOn;
using pipral::testing::RandomLines16;
using pipral::testing::tArea;

namespace {
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// rand() that always answers the middle of its range: every noise sample 0.
int Quiet() { return 16383; }


// The harness end, also keeping the result codes and the odd/even list it got.
class CCodesEnd : public pipral::testing::CCollectingEnd {
public:
    using CCollectingEnd::CCollectingEnd;
    // A null input means the stage has filled the buffer it got from AllocateWriteBuffer, so that
    // call must have come first; the codes are then read from the remembered buffer. They are
    // noted before the base class takes the line, which keeps codes[k] in step with the k-th
    // Process call.
    void Process(tBuffer* in) override {
        tBuffer* b = in ? in : AllocateWriteBufferNoClear();
        // Local copies are needed because emplace_back takes its arguments by reference, and a
        // reference cannot be bound to a field of a packed record.
        const int32_t returnVal = b->ReturnVal, errVal = b->ErrVal;  // the record is packed
        codes.emplace_back(returnVal, errVal);
        CCollectingEnd::Process(in);
    }
    int SetOddEvenPixels(int, unsigned char* list, int length) override {
        // Copied out, since the list belongs to the caller; a later call replaces the earlier list
        // instead of adding to it.
        oddEven.assign(list, list + length);
        return 0;
    }
    // Gives back the buffer handed out last without asking for a new one, so Process can look at a
    // line written in place.
    tBuffer* AllocateWriteBufferNoClear() { return m_last; }
    tBuffer* AllocateWriteBuffer() override { return m_last = CCollectingEnd::AllocateWriteBuffer(); }
    std::vector<std::pair<int32_t, int32_t>> codes;
    std::vector<unsigned char> oddEven;

private:
    // Not owned here: it points at whatever the base class allocated last and is null until the
    // first allocation.
    tBuffer* m_last = nullptr;
};

// Stage wired to a CCodesEnd; lines fed the way the framework does.
struct tRig {
    // The stage keeps a pointer to this rig's own end, so a rig must not be copied or moved once
    // built, and the stage has to be declared before the rig that refers to it.
    explicit tRig(CCalculation& s) : stage(s) { stage.SetNext(&end); }
    template <typename T>
    void Feed(const std::vector<T>& samples) {
        // The samples are copied to a byte buffer that lives only for this call, so the stage has
        // to be done with its input when Process returns. Sizes are in bytes: 20 samples of 16
        // bits give lBufferSize and lNrUsed of 40.
        std::vector<unsigned char> bytes(samples.size() * sizeof(T));
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        tBuffer b{};
        b.pData = bytes.data();
        b.lBufferSize = b.lNrUsed = static_cast<int32_t>(bytes.size());
        b.ScanStartSeconds = -1.0;
        stage.Process(&b);
    }
    // Ends a scan with a buffer that carries no samples, just the last-buffer mark. The dump test
    // relies on it to close the file, and the dither test shows that it adds no line at the end.
    void Finish() {
        tBuffer b{};
        b.bLastBuffer = true;
        b.ScanStartSeconds = -1.0;
        stage.Process(&b);
    }
    std::vector<uint16_t> Line(size_t k) const {
        // at() turns a line that never arrived into an exception that fails the test, and it also
        // covers the unchecked index below. The end stores bytes, so 48 bytes become 24 samples.
        std::vector<uint16_t> v(end.lines.at(k).size() / 2);
        std::memcpy(v.data(), end.lines[k].data(), v.size() * 2);
        return v;
    }
    CCalculation& stage;
    CCodesEnd end{1 << 16};
};
}  // namespace

// ------------------------------------------------------------ noise and base
TEST(LineGainOffsetNoise, TablesHaveTheirShapeAndOddAmplitudesAreRefused) {
    int n = 0;
    // A repeatable source in place of rand(): 7919 is odd, so the values run through the whole
    // range 0 to 32767 before one comes back.
    CCalcLGO_Dummy stage(&g_PipralLog, [&n] { return (n++ * 7919) % 32768; });
    const auto& colour = stage.NoiseSamplesColorScan();
    ASSERT_EQ(colour.size(), 501u);
    // The colour table holds 167 triples of equal values, so the three colours of a pixel get the
    // same noise and the dither adds no colour of its own.
    for (size_t i = 0; i < colour.size(); i += 3) {
        EXPECT_EQ(colour[i], colour[i + 1]);
        EXPECT_EQ(colour[i], colour[i + 2]);
    }
    // An amplitude of 64 spans -32 to 31: the range is even and lies half a step below zero.
    for (int16_t s : stage.NoiseSamplesGrayScan()) {
        EXPECT_GE(s, -32);
        EXPECT_LE(s, 31);
    }
    for (size_t i = 0; i < 500; ++i) {
        // Start positions are multiples of 3, so reading begins at the first colour of a triple.
        // The highest, 486, leaves 15 entries up to the end of the 501.
        EXPECT_EQ(stage.RandomIndices()[i] % 3, 0);
        EXPECT_LE(stage.RandomIndices()[i], 486);
    }
    CapturedLog log(1);
    // An odd amplitude such as 63 cannot be split into two equal halves around zero and is refused
    // with an error.
    EXPECT_TRUE(Contains(ErrorOf([&] { stage.CreateNoiseSamples(63); }), "Invalid amplitude value in CreateNoiseSamples"));
    // the same source gives the same tables
    uint32_t a = 5, b = 5;
    // Each stage draws from its own state, a or b, both starting at 5. The unsigned arithmetic
    // wraps by definition, and the shift and mask keep the result within rand()'s usual 0 to
    // 32767.
    CCalcLGO_Dummy one(&g_PipralLog, [&a] { return static_cast<int>((a = a * 1103515245u + 12345u) >> 16 & 0x7FFF); });
    CCalcLGO_Dummy two(&g_PipralLog, [&b] { return static_cast<int>((b = b * 1103515245u + 12345u) >> 16 & 0x7FFF); });
    EXPECT_EQ(one.NoiseSamplesGrayScan(), two.NoiseSamplesGrayScan());
}

TEST(LineGainOffsetDummy, PassesImagePixelsOnAndWidensEightBit) {
    CFakeScannerData data(30, 3);
    CLineMask mask;
    BuildMask(mask, {{10, {{eIM, 0, 7}, {eDB_R, 8, 9}}}, {10, {{eIM, 0, 7}, {eDB_R, 8, 9}}}, {10, {{eIM, 0, 7}, {eDB_R, 8, 9}}}});
    CCalcLGO_Dummy stage(&g_PipralLog, Quiet);
    tRig rig(stage);
    // The first three flags of Init are 16-bit input, 16-bit calculation and 16-bit output; the
    // number after them selects the calculation mode. Here 8-bit samples go in and 16-bit ones
    // come out.
    stage.Init(&data, false, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({10, 10, 10}, 1, false);
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    // Three cameras with 8 image pixels each; the two black pixels of each camera are dropped from
    // the output.
    EXPECT_EQ(stage.OutputParameters().actualPixelsPerLine, 24);
    std::vector<uint8_t> line(30);
    // Pixel 0 carries the highest 8-bit value: widening multiplies by 256, so white becomes 65280
    // and not 65535. The other pixels carry their own index, which makes the origin of each output
    // sample readable.
    for (int i = 0; i < 30; ++i) line[i] = static_cast<uint8_t>(i == 0 ? 255 : i);
    rig.Feed(line);
    const auto out = rig.Line(0);
    ASSERT_EQ(out.size(), 24u);
    EXPECT_EQ(out[0], 65280);
    EXPECT_EQ(out[8], 10 * 256);  // camera 1 starts at its image pixel 0, line pixel 10
    // The last image pixel of camera 2 is its pixel 7, line pixel 20 + 7 = 27, and lands at output
    // 2 * 8 + 7 = 23.
    EXPECT_EQ(out[23], 27 * 256);
}

TEST(LineGainOffsetDummy, RealPixelCamerasLieBackToBack) {
    CFakeScannerData data(320, 3);
    CLineMask mask;
    BuildMask(mask, {{100, {{eIM, 0, 99}}}, {120, {{eIM, 0, 119}}}, {100, {{eIM, 0, 99}}}});
    CCalcLGO_Dummy stage(&g_PipralLog, Quiet);
    tRig rig(stage);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({100, 120, 100}, 1, true);
    p.outputType = eRealPixels;
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    // Both ends are inclusive and follow from the camera widths: camera 1 starts at 100 and ends
    // at 100 + 120 - 1 = 219, and camera 2 starts right after it at 220.
    const int first[] = {0, 100, 220}, last[] = {99, 219, 319};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(stage.StartIdxAbs(c), first[c]);
        EXPECT_EQ(stage.EndIdxAbs(c), last[c]);
    }
    std::vector<uint16_t> line(320);
    // Steps of 3 give a different value at each position, so the comparison with the input catches
    // shifted cameras as well as rounded or dithered samples.
    for (int i = 0; i < 320; ++i) line[i] = static_cast<uint16_t>(i * 3);
    rig.Feed(line);
    EXPECT_EQ(rig.Line(0), line);
}

TEST(LineGainOffsetModes, OnlyASixteenBitVectorCalculationCorrects) {
    CFakeScannerData data(10, 1);
    CLineMask mask;
    BuildMask(mask, {{10, {{eIM, 0, 9}}}});
    struct tCase {
        bool calc16;
        int mode;
        const char* message;
    } cases[] = {{true, 0, "CCalcLineGainOffset::ProcessNormal_16 is not yet implemented"},
                 {false, 0, "CCalcLineGainOffset::ProcessNormal_8 is not yet implemented"},
                 {false, 1, "CCalcLineGainOffset::ProcessSSE2_8 is not yet implemented"},
                 {false, 2, "CCalcLineGainOffset::ProcessSSE2_8 is not yet implemented"}};
    // The set-up succeeds in the four cases; the refusal comes with the first line. Modes 1 and 2
    // share one message in the 8-bit calculation, so the message does not tell them apart.
    for (const tCase& c : cases) {
        CapturedLog log(1);
        CCalcLGO_Dummy stage(&g_PipralLog, Quiet);
        tRig rig(stage);
        stage.Init(&data, false, c.calc16, c.calc16, c.mode, false, pipral::eRegular);
        CImPar p = CameraImPar({10}, 1, false);
        ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
        EXPECT_FALSE(ErrorOf([&] { rig.Feed(std::vector<uint8_t>(10, 1)); }).empty());
        // The wording is looked up in the captured log; of the error itself only its presence is
        // checked above.
        EXPECT_TRUE(Contains(log.Text(), c.message)) << c.message;
    }
}

TEST(LineGainOffsetDummy, AreasBeyondTheLineAreRefused) {
    CapturedLog log(1);
    CFakeScannerData data(30, 1);
    CLineMask mask;
    BuildMask(mask, {{30, {{eIM, 0, 29}}}});
    CCalcLGO_Dummy stage(&g_PipralLog, Quiet);
    tRig rig(stage);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({20}, 1, true);  // the line holds fewer pixels than the mask sends
    // The mask asks for 30 pixels while the line holds 20, yet the set-up still returns 0. The
    // check runs when a line arrives, before it is passed on.
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    EXPECT_FALSE(ErrorOf([&] { rig.Feed(std::vector<uint16_t>(20, 1)); }).empty());
    EXPECT_TRUE(Contains(log.Text(), "Too many bytes requested per line in scan (more than allocated)"));
    // a line shorter than the scan's lines as well
    CImPar whole = CameraImPar({30}, 1, true);
    // The same stage is set up again after the refusal, so an error on a line must not leave it
    // unusable.
    ASSERT_EQ(stage.SetupForScan(whole, &mask), 0);
    EXPECT_FALSE(ErrorOf([&] { rig.Feed(std::vector<uint16_t>(29, 1)); }).empty());
    rig.Feed(std::vector<uint16_t>(30, 1));
    // One line in the end after three were fed: neither refused line got through, and the good one
    // after them did.
    EXPECT_EQ(rig.end.lines.size(), 1u);
}

// ------------------------------------------------------------ black correction
namespace {
// The order of the members matters: the stage exists before the rig that takes a reference to it,
// and on destruction the rig goes first.
struct tBlackRig {
    CFakeScannerData data{20, 1};
    CLineMask mask;
    CCalcBlackCorrection stage{&g_PipralLog, false, 0, nullptr, Quiet};
    tRig rig{stage};
    explicit tBlackRig(int colours, int mode = 2) {
        // The image fills pixels 0 to 15 and the black patch 16 to 19, so sample 16 * colours is
        // the first black one in a line.
        BuildMask(mask, {{20, {{eIM, 0, 15}, {eDB_R, 16, 19}}}});
        stage.Init(&data, true, true, true, mode, false, pipral::eRegular);
        CImPar p = CameraImPar({20}, colours, true);
        // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(stage.SetupForScan(p, &mask), 0);
    }
    // image samples `image`, black patch samples `black` (16-bit)
    static std::vector<uint16_t> Line(int colours, uint16_t image, uint16_t black) {
        std::vector<uint16_t> v;
        for (int px = 0; px < 20; ++px)
            for (int c = 0; c < colours; ++c) v.push_back(px < 16 ? image : black);
        return v;
    }
};
}  // namespace

TEST(BlackCorrectionStage, MeasuredBlackOfTwentyTurns10000Into7440) {
    for (int mode : {1, 2}) {
        tBlackRig r(3, mode);
        // The stage works on half the 16-bit value: 10000 / 2 = 5000, plus 1280 for the target
        // black, minus 20 * 128 = 2560, gives 3720, and doubled 7440. The patch itself gives (2560
        // + 1280 - 2560) * 2 = 2560. Modes 1 and 2 have to agree on this.
        r.rig.Feed(tBlackRig::Line(3, 10000, 20 * 256));
        const auto out = r.rig.Line(0);
        ASSERT_EQ(out.size(), 60u);
        // Sixteen image pixels of three colours make 48 samples; the 12 after them are the black
        // patch, which stays in the output.
        for (size_t k = 0; k < 48; ++k) ASSERT_EQ(out[k], 7440) << k;
        for (size_t k = 48; k < 60; ++k) ASSERT_EQ(out[k], 2560) << k;  // the black itself comes out at 2560
        EXPECT_DOUBLE_EQ(r.stage.MeasValues(0, 2).SlowValue[0], 20.0);
    }
}

TEST(BlackCorrectionStage, IgnoringSomeBlackPixelsLeavesBothEndsOfThePatchOut) {
    CFakeScannerData data(40, 1);
    tFilterPars f{};
    f.bIgnoreSomeBlackPixels = true;
    data.SetFilterPars(&f);
    CLineMask mask;
    BuildMask(mask, {{40, {{eIM, 0, 19}, {eDB_R, 20, 39}}}});
    CCalcBlackCorrection stage(&g_PipralLog, false, 0, nullptr, Quiet);
    tRig rig(stage);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({40}, 1, true);
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    EXPECT_EQ(stage.StartExtra(), 8u);  // 600 dpi (285 dpi: 4 and 2)
    EXPECT_EQ(stage.StopExtra(), 4u);
    // The pixels to be left out hold 60000, about level 234, so a measuring window that shifts or
    // widens by even one pixel pulls the mean far from 20. The window that counts, pixels 28 to
    // 34, runs from level 17 to 23.
    std::vector<uint16_t> line(40, 10000);
    for (int i = 20; i < 40; ++i) line[static_cast<size_t>(i)] = 60000;  // left out
    for (int i = 28; i < 35; ++i) line[static_cast<size_t>(i)] = static_cast<uint16_t>(5120 + (i - 31) * 256);  // 20 - 1 - 8 - 4 = 7 pixels, mean 20
    rig.Feed(line);
    // A one-colour scan keeps its measured value in slot 3; slots 0 to 2 belong to the three
    // colours of a colour scan.
    EXPECT_DOUBLE_EQ(stage.MeasValues(0, 2).SlowValue[3], 20.0);
    EXPECT_EQ(rig.Line(0)[0], 7440);
}

TEST(BlackCorrectionStage, NeverWrapsBelowBlackOrAboveWhite) {
    tBlackRig r(1);
    // Sample 100 against black 200: 50 + 1280 - 25600 is far below zero and has to stop at 0,
    // where plain 16-bit storage would wrap it to a bright value. The patch pixels still come out
    // at the target of 2560.
    r.rig.Feed(tBlackRig::Line(1, 100, 200 * 256));  // image far below the black
    for (uint16_t v : r.rig.Line(0)) EXPECT_LE(v, 2560);
    EXPECT_EQ(r.rig.Line(0)[0], 0);
    // With black 0 the sum 32767 + 1280 passes the ceiling of 32640 and is held there, which
    // doubled is 65280. The black of 200 from the line before must no longer count, or the result
    // would stay below that ceiling.
    r.rig.Feed(tBlackRig::Line(1, 65535, 0));
    EXPECT_EQ(r.rig.Line(1)[0], 65280);
    EXPECT_EQ(r.rig.Line(1)[15], 65280);
}

TEST(BlackCorrectionStage, FixedValuesReplaceTheMeasuredBlackOfColourScans) {
    tBlackRig r(3);
    r.stage.SetFixedBlackValues({12.5f, 13.0f, 13.5f});
    // The offsets are kept in the scale of the calculation, level times 128: 12.5 becomes 1600, 13
    // becomes 1664 and 13.5 becomes 1728.
    EXPECT_EQ(r.stage.FixedBlackOffsets(), (std::vector<int16_t>{1600, 1664, 1728}));
    // The patch is given level 40 on purpose: had it been used, the samples would be (5000 + 1280
    // - 5120) * 2 = 2320 and not 9360 for the first colour.
    r.rig.Feed(tBlackRig::Line(3, 10000, 40 * 256));
    const auto out = r.rig.Line(0);
    EXPECT_EQ(out[0], (5000 + 1280 - 1600) * 2);
    EXPECT_EQ(out[1], (5000 + 1280 - 1664) * 2);
    // Sample 47 is the third colour of the last image pixel, 15 * 3 + 2, so the end of the image
    // gets its fixed values in the same order as the start.
    EXPECT_EQ(out[47], (5000 + 1280 - 1728) * 2);
    // a list without three values per camera is refused and the old one stays
    CapturedLog log(1);
    // One camera needs exactly three values: two are too few, and six would suit two cameras.
    for (std::vector<float> bad : {std::vector<float>{1, 2}, std::vector<float>{1, 2, 3, 4, 5, 6}})
        EXPECT_TRUE(Contains(ErrorOf([&] { r.stage.SetFixedBlackValues(bad); }),
                             "fixed black values need three values per camera"));
    // A refused list must leave the earlier one whole, so the size is still three.
    EXPECT_EQ(r.stage.FixedBlackOffsets().size(), 3u);
    // one-colour scans keep measuring
    tBlackRig grey(1);
    // Fixed values are accepted here without effect: the result is the 7440 of a measured black of
    // 20. With 12.5 as the black it would be 9360.
    grey.stage.SetFixedBlackValues({12.5f, 13.0f, 13.5f});
    grey.rig.Feed(tBlackRig::Line(1, 10000, 20 * 256));
    EXPECT_EQ(grey.rig.Line(0)[0], 7440);
}

TEST(BlackCorrectionStage, EightBitInputIsDitheredAndScaled) {
    CFakeScannerData data(20, 1);
    CLineMask mask;
    BuildMask(mask, {{20, {{eIM, 0, 15}, {eDB_R, 16, 19}}}});
    CCalcBlackCorrection stage(&g_PipralLog, false, 0, nullptr, Quiet);
    tRig rig(stage);
    stage.Init(&data, false, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({20}, 1, false);
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    std::vector<uint8_t> line(20, 100);
    for (int i = 16; i < 20; ++i) line[i] = 20;
    // With the middle random number the dither is zero, so the widening can be checked exactly:
    // 12800 + 1280 - 2560 = 11520, doubled 23040.
    rig.Feed(line);
    // (100 * 128 + 1280 - 20 * 128) * 2 in the groups and the singles alike
    const auto out = rig.Line(0);
    for (size_t k = 0; k < 16; ++k) EXPECT_EQ(out[k], 23040) << k;
}

// The dither with the seed of the ini file: two scans of the same page, by
// one stage or by a new one, are equal byte for byte, and the noise keeps its
// spread; without the seed the dither differs from stage to stage.
namespace {
// The output lines of two scans made one after the other by the same stage, kept as raw bytes so
// that they can be compared exactly.
struct tDitheredScans {
    std::vector<std::vector<unsigned char>> first, second;
};
// Each scan set up in full (a new window); `quick` adds the quick set-up
// that a scan of the same window starts with.
tDitheredScans TwoDitheredScans(CCalcBlackCorrection& stage, bool quick = true) {
    // The scanner data, the mask and the rig end with this function, so callers only read the
    // noise tables of the stage afterwards.
    CFakeScannerData data(20, 1);
    CLineMask mask;
    BuildMask(mask, {{20, {{eIM, 0, 15}, {eDB_R, 16, 19}}}});
    tRig rig(stage);
    stage.Init(&data, false, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({20}, 1, false);
    tDitheredScans scans;
    // Pointers to the two members let one loop body fill first and then second.
    for (auto* scan : {&scans.first, &scans.second}) {
        // The end goes on collecting across scans, so without clearing, the second result would
        // also hold the lines of the first.
        rig.end.lines.clear();
        EXPECT_EQ(stage.SetupForScan(p, &mask), 0);
        // The quick set-up follows the full one and must not move the dither on: the scans made
        // with it are later compared with scans that were set up in full only.
        if (quick) {
            EXPECT_EQ(stage.QuickSetupForScan(), 0);
        }
        for (int k = 0; k < 40; ++k) {
            // The image level differs from line to line, 90 to 129, while the black stays at 20,
            // so lines that are swapped or repeated show up in the comparison.
            std::vector<uint8_t> line(20, static_cast<uint8_t>(90 + k));
            for (int i = 16; i < 20; ++i) line[i] = 20;
            rig.Feed(line);
        }
        rig.Finish();
        *scan = rig.end.lines;
    }
    return scans;
}
// Checks a table against a uniform distribution of whole numbers from -amplitude / 2 to amplitude
// / 2 - 1. For amplitude 128 that means -64 to 63, a mean of -0.5 and a standard deviation near
// 36.95, both within 8. The table must not be empty, as its size is the divisor.
void ExpectNoiseSpread(const std::vector<int16_t>& table, int amplitude) {
    double sum = 0, squares = 0;
    for (int16_t v : table) {
        EXPECT_GE(v, -amplitude / 2);
        EXPECT_LE(v, amplitude / 2 - 1);
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(table.size());
    const double mean = sum / n, sd = std::sqrt(squares / n - mean * mean);
    EXPECT_NEAR(mean, -0.5, amplitude / 16.0);                   // centred
    EXPECT_NEAR(sd, amplitude / std::sqrt(12.0), amplitude / 16.0);  // uniform over the amplitude
}
}  // namespace

TEST(LineGainOffsetNoise, AFixedSeedRepeatsTheDitherOfEveryScan) {
    tDitheredScans one, two, full, free1, free2;
    std::vector<int16_t> seededTable;
    {
        // The seed holds while this ini file exists. The stages are built inside the block because
        // they make their noise tables from it, and they get no random source of their own, so the
        // default one is in use.
        pipral::testing::IniFile ini("[EXTRAS]\nDITHER_SEED=4711\n");
        CCalcBlackCorrection a(&g_PipralLog, false, 0, nullptr);
        CCalcBlackCorrection b(&g_PipralLog, false, 0, nullptr);
        CCalcBlackCorrection c(&g_PipralLog, false, 0, nullptr);
        one = TwoDitheredScans(a);
        two = TwoDitheredScans(b);
        // Without the quick set-up between the scans, to show that the full set-up alone brings
        // the dither back to its start.
        full = TwoDitheredScans(c, false);
        seededTable = a.NoiseSamplesGrayScan();
        ExpectNoiseSpread(a.NoiseSamplesGrayScan(), 128);
        ExpectNoiseSpread(a.NoiseSamplesColorScan(), 128);
        // This stage dithers with amplitude 64, half the 128 of the black correction.
        CCalcLGO_Dummy lgo(&g_PipralLog);
        ExpectNoiseSpread(lgo.NoiseSamplesGrayScan(), 64);
    }
    ASSERT_EQ(one.first.size(), 40u);
    EXPECT_TRUE(one.first == one.second);  // the same stage, scan after scan
    EXPECT_TRUE(one.first == two.first);   // a new stage with the same seed
    EXPECT_TRUE(full.first == one.first);  // scans set up in full only
    EXPECT_TRUE(full.second == one.first);
    // The comparisons above say only that two scans differ; going line by line names the place
    // where they do.
    for (size_t k = 0; k < one.first.size() && k < one.second.size(); ++k)
        EXPECT_TRUE(one.first[k] == one.second[k]) << "line " << k;
    // the dither is there: the samples of a line of one level are not all alike
    size_t ditheredLines = 0;
    for (const auto& line : one.first) {
        std::vector<uint16_t> v(line.size() / 2);
        std::memcpy(v.data(), line.data(), v.size() * 2);
        ditheredLines += std::adjacent_find(v.begin(), v.end(), std::not_equal_to<>()) != v.end() ? 1 : 0;
    }
    EXPECT_GT(ditheredLines, one.first.size() / 2);

    // Built after the ini file with the seed is gone. The two tables must differ from the seeded
    // one and from each other, yet keep the same spread.
    CCalcBlackCorrection c(&g_PipralLog, false, 0, nullptr);
    CCalcBlackCorrection d(&g_PipralLog, false, 0, nullptr);
    ExpectNoiseSpread(c.NoiseSamplesGrayScan(), 128);
    EXPECT_NE(c.NoiseSamplesGrayScan(), seededTable);
    EXPECT_NE(c.NoiseSamplesGrayScan(), d.NoiseSamplesGrayScan());
}

TEST(BlackCorrectionStage, DumpHasOneHeaderPerScanAndOneLinePerLine) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bco_dump_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the ini file is complete on
    // disk before the stage looks for it.
    std::ofstream(dir / "BlackAdjust.ini") << "[SETTINGS]\nLOG_BLACK_VALUES=1\n";
    int scanNumber = 7;
    CFakeScannerData data(20, 1);
    CLineMask mask;
    BuildMask(mask, {{20, {{eIM, 0, 15}, {eDB_R, 16, 19}}}});
    // The 3 returns in the file name BlackValues_3.csv, and the number behind the pointer appears
    // in the header of a scan.
    CCalcBlackCorrection stage(&g_PipralLog, false, 3, &scanNumber, Quiet);
    tRig rig(stage);
    // The folder is set before the first set-up, since that is where the dump is opened.
    stage.SetDumpFolder(dir.string());
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    stage.SetFixedBlackValues({12.5f, 13.0f, 13.5f});
    CImPar p = CameraImPar({20}, 3, true);
    for (int scan = 0; scan < 2; ++scan) {
        ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
        // The dump is open from the set-up to the last buffer. The second pass opens it anew and
        // has to add to the file, not replace it.
        EXPECT_TRUE(stage.DumpOpen());
        for (int k = 0; k < 3; ++k) rig.Feed(tBlackRig::Line(3, 10000, 20 * 256));
        rig.Finish();
        EXPECT_FALSE(stage.DumpOpen());
    }
    std::ifstream in(dir / "BlackValues_3.csv");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Seven lines per scan: the header, the names and values of the fixed blacks, the column
    // titles and one row for each of the three scan lines.
    ASSERT_EQ(lines.size(), 2u * 7u);
    EXPECT_TRUE(Contains(lines[0], "############# new scan 7 ## "));
    EXPECT_EQ(lines[1], "Fixed,camARed,camAGreen,camABlue,");
    EXPECT_EQ(lines[2], ",12.5,13,13.5,");
    EXPECT_EQ(lines[3], ",Red0,Red0slow,Green0,Green0slow,Blue0,Blue0slow");
    // A row starts with the line counter from 0, then has the measured and the slow value of each
    // colour. It shows the measured 20 although fixed values do the correcting.
    EXPECT_EQ(lines[4], "0,20,20,20,20,20,20,");
    EXPECT_EQ(lines[6].substr(0, 2), "2,");
    EXPECT_TRUE(Contains(lines[7], "new scan"));
    std::filesystem::remove_all(dir);
}

// Without a folder of its own the stage takes BlackAdjust.ini from the fixed
// folder (where the scanner library reads it too), not from the folder of
// the product's Pipral.ini.
TEST(BlackCorrectionStage, BlackAdjustIniOfTheFixedFolderSwitchesTheDump) {
    const std::filesystem::path fixed = qln::lowlevel::GetFixedPipralFolder();
    ASSERT_FALSE(fixed.empty());
    pipral::testing::IniFile ini("[LOGGING]\nLOG_LEVEL=0\n");
    const std::filesystem::path product = std::filesystem::path(ini.path()).parent_path();
    // If both folders were the same, the two passes would contradict each other, so the test stops
    // here.
    ASSERT_NE(fixed, product);
    // One folder at a time holds the switch: in the product folder it must have no effect, in the
    // fixed folder it must open the dump.
    for (const auto& folder : {product, fixed}) {
        SCOPED_TRACE(folder.string());
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "BlackAdjust.ini") << "[SETTINGS]\nLOG_BLACK_VALUES=1\n";
        CFakeScannerData data(20, 1);
        CLineMask mask;
        BuildMask(mask, {{20, {{eIM, 0, 15}, {eDB_R, 16, 19}}}});
        CCalcBlackCorrection stage(&g_PipralLog, false, 5, nullptr, Quiet);
        tRig rig(stage);
        stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
        CImPar p = CameraImPar({20}, 3, true);
        ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
        // Asked before Finish, which closes the dump.
        EXPECT_EQ(stage.DumpOpen(), folder == fixed);
        rig.Finish();
        EXPECT_EQ(std::filesystem::exists(fixed / "BlackValues_5.csv"), folder == fixed);
        EXPECT_FALSE(std::filesystem::exists(product / "BlackValues_5.csv"));
        // The ini file and the dump are removed after each pass; left behind, they would switch or
        // log something in the next pass or in another test.
        std::filesystem::remove(folder / "BlackAdjust.ini");
        std::filesystem::remove(fixed / "BlackValues_5.csv");
    }
}

TEST(BlackCorrectionStage, WorkersGiveTheLinesOfTheCamerasInTurn) {
    std::vector<std::vector<uint16_t>> results;
    for (bool parallel : {false, true}) {
        CFakeScannerData data(60, 3);
        CLineMask mask;
        const std::vector<tArea> areas{{eIM, 0, 15}, {eDB_R, 16, 19}};
        BuildMask(mask, {{20, areas}, {20, areas}, {20, areas}});
        CCalcBlackCorrection stage(&g_PipralLog, false, 0, nullptr, Quiet);
        // The first pass runs the cameras in turn and gives the reference, the second hands them
        // to workers.
        stage.SetRunsParallel(parallel);
        stage.SetParallelMinimumBytesPerCamera(0);  // these short lines too go to the workers
        tRig rig(stage);
        stage.Init(&data, false, true, true, 2, false, pipral::eRegular);
        CImPar p = CameraImPar({20, 20, 20}, 3, false);
        ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
        std::vector<uint8_t> line(180);
        // 37 is odd, so the 180 samples of a line are all different, and a camera written to the
        // wrong place or mixed with its neighbour cannot go unnoticed.
        for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>((i * 37) % 256);
        for (int k = 0; k < 3; ++k) rig.Feed(line);
        for (int k = 0; k < 3; ++k) results.push_back(rig.Line(static_cast<size_t>(k)));
    }
    // Results 0 to 2 come from the pass in turn and 3 to 5 from the workers, so line k is compared
    // with k + 3.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(results[static_cast<size_t>(k)], results[static_cast<size_t>(k) + 3]) << k;
}

// ------------------------------------------------------------ K-plates
namespace {
// One or more grey cameras of 30 pixels: K-plate left (camera 0) and right
// (last camera), image, covered black.
struct tKPlateRig {
    int cams;
    CFakeScannerData data;
    CLineMask mask;
    CCalcLGO_KPlates stage;
    tRig rig{stage};
    std::vector<std::string> messages;
    explicit tKPlateRig(int cameras, bool noCorrection = false, tRandomSource random = Quiet)
        : cams(cameras), data(30 * cameras, cameras), stage(&g_PipralLog, std::move(random)) {
        std::vector<std::pair<int, std::vector<tArea>>> layout;
        for (int c = 0; c < cameras; ++c) {
            // every camera sends all its pixels; only the first camera's left
            // plate and the last camera's right plate are measured
            layout.emplace_back(30, std::vector<tArea>{{eKP_L, 0, 4}, {eIM, 5, 19}, {eKP_R, 20, 24}, {eCCD_BL, 25, 29}});
            // The references are levels times 256: 51200 is level 200 for the plates and 2560 is
            // level 10 for the black. Their difference, 48640, is the span that the measured
            // levels are stretched to. The 3 is the slot of a one-colour scan.
            data.SetDummyPatchRef(c, eKP_L, 3, 51200);
            data.SetDummyPatchRef(c, eKP_R, 3, 51200);
            data.SetDummyPatchRef(c, eCCD_BL, 3, 2560);
        }
        BuildMask(mask, layout);
        tFilterPars f{};
        f.bNoKplateCorrection = noCorrection;
        data.SetFilterPars(&f);
        // The sink captures this rig by address, which is one more reason not to copy or move it.
        stage.SetMessageSink([this](const std::string& t) { messages.push_back(t); });
        stage.Init(&data, false, true, true, 2, false, pipral::eRegular);
        std::vector<int> pixels(static_cast<size_t>(cameras), 30);
        CImPar p;
        p.SetNrCam(cameras);
        p.colorsPerPixel = 1;
        p.factor8Bit = 1;
        p.dpi_x = 600;
        for (int c = 0; c < cameras; ++c) p.SetPixelsPerCamera(c, 30);
        EXPECT_EQ(stage.SetupForScan(p, &mask), 0);
    }
    // Builds a line in which the cameras look alike, laid out like the mask: 5 pixels of left
    // plate, 15 of image, 5 of right plate and 5 of covered black. A test that needs one odd
    // camera changes the pixels afterwards.
    std::vector<uint8_t> Line(uint8_t kpl, uint8_t kpr, uint8_t black, uint8_t image) const {
        std::vector<uint8_t> v;
        for (int c = 0; c < cams; ++c)
            for (int px = 0; px < 30; ++px)
                v.push_back(px < 5 ? kpl : px < 20 ? image : px < 25 ? kpr : black);
        return v;
    }
};
}  // namespace

TEST(KPlateStage, CalibratedSpanGivesGain17294) {
    tKPlateRig r(1);
    r.rig.Feed(r.Line(190, 190, 10, 100));
    // The factor is the reference span over the measured span, 48640 / (190 - 10) = 270.22, stored
    // times 64. The whole-number factor for the groups is that value rounded: 17294.
    EXPECT_NEAR(r.stage.Factor(0, 7) / 64, 48640.0 / 180.0, 1e-9);
    EXPECT_EQ(r.stage.FixedFactor(0, 7), 17294);
    const auto out = r.rig.Line(0);
    ASSERT_EQ(out.size(), 15u);
    // The first eight of the 15 image samples form a group with whole-number arithmetic. The seven
    // left over are computed in floating point and end at 26880, two steps higher, so the two
    // paths are checked with different values.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], 26878) << k;  // (((6400 - 640) * 17294) >> 13) + 1280, times 2
    // the single samples use the double factor
    EXPECT_EQ(out[14], static_cast<uint16_t>(5760 * (48640.0 / 180.0 * 64) / 4096 + 2560 + 0.5));
}

TEST(KPlateStage, PatchLogIsWrittenOnlyWhenSwitchedOn) {
    CapturedLog log(1);
    const std::string folder = std::filesystem::path(GetPipralIniPath()).parent_path().string();
    const std::string data = folder + "/CCD_KPlates.m";
    // A file left by an earlier run would spoil the check that nothing is written.
    std::filesystem::remove(data);
    {
        // The log level is the same in both blocks, so LOG_BW_PATCHES alone makes the difference.
        pipral::testing::IniFile ini("[LOGGING]\nLOG_LEVEL=1\n");
        tKPlateRig r(1);
        r.rig.Feed(r.Line(190, 190, 10, 100));
    }
    EXPECT_FALSE(std::filesystem::exists(data));
    {
        pipral::testing::IniFile ini("[LOGGING]\nLOG_LEVEL=1\n[EXTRAS]\nLOG_BW_PATCHES=1\n");
        tKPlateRig r(1);
        r.rig.Feed(r.Line(190, 190, 10, 100));
    }
    // Read after the block, when the stage that wrote the file is gone.
    std::ifstream in(data);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(Contains(text.str(), "avgKPL(1,:) = [190];  \n"));
    EXPECT_TRUE(Contains(text.str(), "CCDBlack(1,1,:) = [10];  \n"));
    EXPECT_TRUE(Contains(text.str(), "FactorR(1,:) = [17294.2];  \n"));
    std::filesystem::remove(data);
}

TEST(KPlateStage, PlateLevelIsInterpolatedBetweenTheEnds) {
    tKPlateRig r(3);
    std::vector<uint8_t> line = r.Line(190, 190, 10, 100);
    // Camera C starts at line pixel 60 and its right plate at its own pixel 20. The left end stays
    // at 190, so the middle camera has to come out at (190 + 196) / 2 = 193 although its own plate
    // pixels read 190.
    for (int px = 60 + 20; px < 60 + 25; ++px) line[static_cast<size_t>(px)] = 196;  // right plate of camera C
    // the slow values restart after each of a scan's first 30 lines
    for (int k = 0; k < 31; ++k) r.rig.Feed(line);
    EXPECT_NEAR(r.stage.MeasValues(1, 0).SlowValue[3], 193.0, 1e-9);
    EXPECT_NEAR(r.stage.MeasValues(2, 1).SlowValue[3], 196.0, 1e-9);
    EXPECT_NEAR(r.stage.MeasValues(0, 0).SlowValue[3], 190.0, 1e-9);
}

TEST(KPlateStage, ABlackAboveTwentyAfterLineThirtyFlagsTheLineOnce) {
    tKPlateRig r(1);
    // Thirty good lines use up the counters 0 to 29, so the next line is number 30, the last on
    // which a high black is still let through.
    for (int k = 0; k < 30; ++k) r.rig.Feed(r.Line(190, 190, 10, 100));
    r.rig.Feed(r.Line(190, 190, 21, 100));  // line counter 30: corrected
    r.rig.Feed(r.Line(190, 190, 21, 100));  // 31: flagged
    r.rig.Feed(r.Line(190, 190, 21, 100));  // 32: flagged, not reported again
    // Flagged lines are passed on too: 30 + 3 lines give 33 results, and the code repeats on each
    // flagged line while the message comes once.
    ASSERT_EQ(r.rig.end.codes.size(), 33u);
    EXPECT_EQ(r.rig.end.codes[30], (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(r.rig.end.codes[31], (std::pair<int32_t, int32_t>{57353, 2}));
    EXPECT_EQ(r.rig.end.codes[32], (std::pair<int32_t, int32_t>{57353, 2}));
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_TRUE(Contains(r.messages[0], "Error in black reference value : 21 on Camera A Color 3"));
    // the flagged line goes on as it came (x * 64 * 4), not corrected
    EXPECT_EQ(r.rig.Line(31)[0], 100 * 256);
}

TEST(KPlateStage, PassThroughClampsNegativeNoiseAtZero) {
    tKPlateRig r(1, true, [] { return 0; });  // every noise sample -32
    std::vector<uint8_t> line = r.Line(190, 190, 10, 100);
    // Pixel 5 is the first image pixel. At 0 the noise takes it to -32, which must end at 0 and
    // not wrap; the others give (6400 - 32) * 4 = 25472.
    line[5] = 0;
    r.rig.Feed(line);
    const auto out = r.rig.Line(0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], (6400 - 32) * 4);
    EXPECT_EQ(out[14], (6400 - 32) * 4);
}

TEST(KPlateStage, OddEvenListFollowsTheImagePixels) {
    CFakeScannerData data(16, 2);
    CLineMask mask;
    BuildMask(mask, {{8, {{eKP_L, 0, 1}, {eIM, 2, 5}, {eCCD_BL, 6, 7}}}, {8, {{eCCD_BL, 0, 1}, {eIM, 2, 5}, {eKP_R, 6, 7}}}});
    CCalcLGO_KPlates stage(&g_PipralLog, Quiet);
    tRig rig(stage);
    stage.Init(&data, false, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({8, 8}, 1, false);
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    // One bit per input pixel. The pattern reads the same from either end, so the test does not
    // depend on the bit order within a byte. The four image pixels of each camera close up to
    // eight neighbouring bits, one full byte.
    unsigned char bits[2] = {0x3C, 0x3C};  // input pixels 2-5 and 10-13
    // No line has to be fed: after the set-up the stage knows the image pixels and passes the
    // reduced list straight to the next stage.
    stage.SetOddEvenPixels(1, bits, 2);
    ASSERT_EQ(rig.end.oddEven.size(), 8u);
    EXPECT_EQ(rig.end.oddEven[0], 0xFF);
    unsigned char none[2] = {0xC3, 0xC3};  // everything but the image pixels
    stage.SetOddEvenPixels(1, none, 2);
    EXPECT_EQ(rig.end.oddEven[0], 0x00);
}

TEST(KPlateStage, ZeroSpanLogsABoundedHexDumpOfTheLine) {
    CapturedLog log(1);
    tKPlateRig r(1);
    r.rig.Feed(r.Line(10, 10, 10, 100));  // plate level equals the black
    // A plate equal to the black leaves a measured span of 0, which cannot be divided by. The
    // factor falls back to 256, stored times 64 as 16384.
    EXPECT_EQ(r.stage.FixedFactor(0, 7), 256 * 64);
    const std::string text = log.Text();
    // The dump shows input bytes in hexadecimal: five plate pixels of 10 as 0a, then the image at
    // 100 as 64.
    EXPECT_TRUE(Contains(text, "Input line: 0a, 0a, 0a, 0a, 0a, 64, 64"));
    EXPECT_TRUE(Contains(text, "Assume dFactor[c] = 256.0"));
    // With a limit of 2 the dump stops after two bytes and states the full length of 3, so a long
    // line cannot flood the log.
    EXPECT_EQ(BoundedHexDump(reinterpret_cast<const unsigned char*>("\x01\x02\x03"), 3, 2), "01, 02 ... (3 bytes)");
}

// ------------------------------------------------------------ patches
namespace {
// One grey 16-bit camera of 40 pixels: image 0-31, black 32-33, white right
// 34-35, white left 36-39.
struct tPatchRig {
    CFakeScannerData data{40, 1};
    CLineMask mask;
    CCalcLGO_Patches stage;
    tRig rig{stage};
    explicit tPatchRig(bool ignoreLeft, double brk = 0.25) : stage(&g_PipralLog, ignoreLeft, brk, Quiet) {
        BuildMask(mask, {{40, {{eIM, 0, 31}, {eDB_R, 32, 33}, {eDW_R, 34, 35}, {eDW_L, 36, 39}}}});
        // Availability is set before Init, which decides from it which patches the stage ignores.
        data.SetPatchAvailable(eDB_R, true);
        data.SetPatchAvailable(eDW_L, true);
        data.SetDummyPatchRef(0, eDB_R, 3, 2560);
        data.SetDummyPatchRef(0, eDW_R, 3, 51200);
        data.SetDummyPatchRef(0, eDW_L, 3, 51200);
        stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
        CImPar p = CameraImPar({40}, 1, true);
        EXPECT_EQ(stage.SetupForScan(p, &mask), 0);
    }
    // The patch levels are given on the 0 to 255 scale and may have a fraction; times 256 they
    // become 16-bit samples. The image value is taken as it is.
    static std::vector<uint16_t> Line(uint16_t image, double whiteRight, double whiteLeft) {
        std::vector<uint16_t> v(40, image);
        v[32] = v[33] = 10 * 256;
        v[34] = v[35] = static_cast<uint16_t>(whiteRight * 256);
        for (int i = 36; i < 40; ++i) v[static_cast<size_t>(i)] = static_cast<uint16_t>(whiteLeft * 256);
        return v;
    }
};
// Limits a value to the 16-bit signed range before the cast, as a saturating conversion does.
int16_t Sat(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }
// One group's output sample for gain G and offset of factor F (black 10).
uint16_t PatchOut(uint16_t x, int G, double F) {
    // The offset is the black of 10 in the scale of 64, less what the gain already adds to it. A
    // factor of 16384 is gain one and makes it 0; for a left white of 180 the factor is 18311.5
    // and the offset 67.
    const int o = Sat(std::round((1 - 16384.0 / F) * 640));
    // A sample below the offset stops at 0 before the gain. For 30000 and gain one this gives
    // 7500, then 7500 * 16384 >> 13 = 15000, doubled 30000 again; the shift by 2 loses nothing, as
    // 30000 divides by 4.
    const int v = std::max((x >> 2) - o, 0);
    return static_cast<uint16_t>(std::clamp((v * G) >> 13, 0, 32640) * 2);
}
}  // namespace

TEST(PatchStage, GainOneReturnsTheInputAndTheBorderCurveBlendsLeftToRight) {
    tPatchRig one(true);
    one.rig.Feed(tPatchRig::Line(30000, 200, 180));  // right span (51200 - 2560) / 190 = 256: gain 1
    EXPECT_EQ(one.stage.FixedFactor(0, 7), 16384);
    for (uint16_t v : one.rig.Line(0)) EXPECT_EQ(v, 30000);

    tPatchRig r(false);
    EXPECT_DOUBLE_EQ(r.stage.CurveBreakPoint(), 0.25);
    r.rig.Feed(tPatchRig::Line(30000, 200, 180));
    // For a one-colour scan slot 7 holds the factor of the right white and slot 3 that of the
    // left.
    const double R = r.stage.Factor(0, 7), L = r.stage.Factor(0, 3);
    EXPECT_DOUBLE_EQ(L, 48640.0 / 170 * 64);
    // At the left edge 30000 becomes (7500 - 67) * 18314 >> 13 = 16617, doubled 33234.
    const auto out = r.rig.Line(0);
    // group 0 at position 0: the left gain plus 0.5 / 0.25
    EXPECT_EQ(out[0], PatchOut(30000, static_cast<int>(std::round(L + 2)), L));
    // group 1 at 8 / 40 = 0.2: blended
    const double pos = 0.2, d = 0.25 - pos;
    EXPECT_EQ(out[8], PatchOut(30000, static_cast<int>(std::round((d * L + pos * R + 0.5) / 0.25)), (pos * R + d * L) / 0.25));
    // group 2 at 0.4: the right gain
    EXPECT_EQ(out[16], 30000);
    EXPECT_EQ(out[31], 30000);
    // the second line reads the positions stored on the first
    r.rig.Feed(tPatchRig::Line(30000, 200, 180));
    // An equal second line shows that the stored positions give what the first pass worked out.
    EXPECT_EQ(r.rig.Line(1), out);
}

TEST(PatchStage, MissingBlackPatchUsesTheCalibratedBlack) {
    CFakeScannerData data(40, 1);
    CLineMask mask;
    BuildMask(mask, {{40, {{eIM, 0, 31}, {eDB_R, 32, 33}, {eDW_R, 34, 35}}}});
    // The left white patch is not marked available either, so the stage ignores it although the
    // constructor was told not to.
    data.SetPatchAvailable(eDB_R, false);
    data.SetDummyPatchRef(0, eDB_R, 3, 2560);
    data.SetDummyPatchRef(0, eDW_R, 3, 51200);
    CCalcLGO_Patches stage(&g_PipralLog, false, 0.25, Quiet);
    tRig rig(stage);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    EXPECT_TRUE(stage.IgnoreBlackPatches());
    EXPECT_TRUE(stage.IgnoreWhitePatchLeft());  // no DW L patch available
    EXPECT_EQ(stage.LastPatchIndex(), 1);
    CImPar p = CameraImPar({40}, 1, true);
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    // The left white is 0 in this line; were it used, the span would turn negative and the gain
    // could not be one.
    rig.Feed(tPatchRig::Line(30000, 200, 0));
    // Here index 0 is the black patch, and its value is the calibrated 2560 / 256 = 10.
    EXPECT_DOUBLE_EQ(stage.MeasValues(0, 0).SlowValue[3], 10.0);
    EXPECT_EQ(stage.FixedFactor(0, 7), 16384);
}

// ------------------------------------------------------------ pixel gain/offset
namespace {
struct tPixelRig {
    CFakeScannerData data;
    CLineMask mask;
    CCalcPixelGainOffset stage{&g_PipralLog};
    tRig rig{stage};
    explicit tPixelRig(int pixels = 16) : data(pixels, 1) {
        // With a shift of 2 an offset word of 256 takes 64 from a 16-bit sample.
        data.SetPixelShiftOffset(2);
        for (int c = 0; c < 4; ++c) {
            int n = 0;
            uint8_t* gh = data.GetPixelGain(0, c, &n, true);
            uint8_t* gl = data.GetPixelGain(0, c, &n, false);
            uint8_t* oh = data.GetPixelOffset(0, c, &n, true);
            uint8_t* ol = data.GetPixelOffset(0, c, &n, false);
            for (int i = 0; i < n; ++i) {
                // A gain word is the high byte times 256 plus the low byte, and 16 * 256 = 4096 is
                // gain one. The low byte is the pixel index, so neighbouring pixels differ and a
                // shifted table is noticed. The offset word is 256 throughout.
                gh[i] = 16;
                gl[i] = static_cast<uint8_t>(i);
                oh[i] = 1;
                ol[i] = 0;
            }
        }
    }
};
}  // namespace

TEST(PixelGainOffsetStage, OffsetAndGainGive9936AndTheGainFactorDoubles) {
    tPixelRig r;
    int n = 0;
    // Clearing the low bytes gives gain one everywhere, so only the offset is left: 10000 - 64 =
    // 9936.
    for (int c = 0; c < 3; ++c) std::fill_n(r.data.GetPixelGain(0, c, &n, false), 16, 0);
    BuildMask(r.mask, {{16, {{eIM, 0, 15}}}});
    r.stage.Init(&r.data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({16}, 3, true);
    ASSERT_EQ(r.stage.SetupForScan(p, &r.mask), 0);
    r.rig.Feed(std::vector<uint16_t>(48, 10000));
    for (uint16_t v : r.rig.Line(0)) ASSERT_EQ(v, 9936);
    // the scan options record of a braille scan with both lamps off
    pipral::tScanStartInfo options;
    options.braille = 1;
    options.lightOff = 3;
    unsigned char record[pipral::kScanStartInfoBytes] = {};
    pipral::PackScanStartInfo(options, record);
    // Given after the set-up, which resets the factor to 0. A factor of 1 doubles the result: 2 *
    // 9936 = 19872.
    r.stage.SetScanStartInfo(record);
    r.rig.Feed(std::vector<uint16_t>(48, 10000));
    for (uint16_t v : r.rig.Line(1)) ASSERT_EQ(v, 19872);  // groups and the last samples alike
    // a factor that is no doubling or quadrupling is refused
    CapturedLog log(1);
    for (uint8_t bad : {3, 31, 255}) {
        options.braille = bad;
        pipral::PackScanStartInfo(options, record);
        EXPECT_TRUE(Contains(ErrorOf([&] { r.stage.SetScanOptions(record); }), "Invalid gain factor in scan options"));
        // A refused record leaves the factor at the accepted 1.
        EXPECT_EQ(r.stage.GainBrailleFactor(), 1);
    }
    // the factor is reset by every set-up
    ASSERT_EQ(r.stage.SetupForScan(p, &r.mask), 0);
    EXPECT_EQ(r.stage.GainBrailleFactor(), 0);
}

TEST(PixelGainOffsetStage, OnAProcessorCorrectsTheLineWhereItIs) {
    // Gains and offsets that differ per pixel; 37 pixels leave single
    // samples after the groups.
    tPixelRig r(37);
    // 37 pixels of three colours make 111 samples, an odd number, so the end of a line cannot fall
    // on a full group.
    BuildMask(r.mask, {{37, {{eIM, 0, 36}}}});
    ExpectTheSameLinesWhereTheLineMovesOn(
        [] { return new CCalcPixelGainOffset(&g_PipralLog); },
        [&](CCalculation& s) { s.Init(&r.data, true, true, true, 2, false, pipral::eRegular); }, CameraImPar({37}, 3, true),
        &r.mask, RandomLines16(3 * 37, 5, 9));
}

TEST(PixelGainOffsetStage, RealPixelLinesSkipTheFixAreaAfterTheLeftWhitePatch) {
    tPixelRig r(24);
    BuildMask(r.mask, {{24, {{eDW_L, 0, 10}, {eIM, 11, 23}}}}, false);
    // The mask was built without an index, so that the areas can be indexed here with a gap of 4
    // pixels.
    r.mask.IndexAreas(4);
    r.stage.Init(&r.data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({20}, 1, true);
    p.outputType = eRealPixels;
    ASSERT_EQ(r.stage.SetupForScan(p, &r.mask), 0);
    // The last pixel of the white patch still reads its own table entry, 10. The next line pixel,
    // 11, skips the four entries of the gap and reads entry 11 + 4 = 15, which is visible because
    // the low gain byte equals the index.
    EXPECT_EQ(r.stage.GainWord(10), 16 * 256 + 10);
    EXPECT_EQ(r.stage.GainWord(11), 16 * 256 + 15);
}

TEST(PixelGainOffsetStage, RefusesAMaskThatDoesNotMatchAndADowngrade) {
    CapturedLog log(1);
    tPixelRig r;
    BuildMask(r.mask, {{16, {{eIM, 0, 15}}}}, false);  // not indexed: the mask's total stays 0
    r.stage.Init(&r.data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({16}, 3, true);
    EXPECT_TRUE(Contains(ErrorOf([&] { r.stage.SetupForScan(p, &r.mask); }), "incorrect number of pixels in mask"));
    CLineMask good;
    BuildMask(good, {{16, {{eIM, 0, 15}}}});
    CImPar fewer = CameraImPar({15}, 3, true);  // the line holds fewer pixels than the mask
    EXPECT_TRUE(Contains(ErrorOf([&] { r.stage.SetupForScan(fewer, &good); }), "incorrect number of pixels in mask"));
    CCalcPixelGainOffset down(&g_PipralLog);
    // An output narrower than the input is refused in Init already, before there is a mask or a
    // line.
    EXPECT_TRUE(Contains(ErrorOf([&] { down.Init(&r.data, true, true, false, 2, false, pipral::eRegular); }),
                         "No downgrade 16/8 Bit done by CCalcPixelGainOffset"));
}

TEST(PixelGainOffsetStage, EightBitInputCountsAsSampleTimes256) {
    tPixelRig r;
    int n = 0;
    // Slot 3 holds the tables of a one-colour scan; with its low bytes cleared the gain is one.
    std::fill_n(r.data.GetPixelGain(0, 3, &n, false), 16, 0);
    BuildMask(r.mask, {{16, {{eIM, 0, 15}}}});
    r.stage.Init(&r.data, false, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({16}, 1, false);
    ASSERT_EQ(r.stage.SetupForScan(p, &r.mask), 0);
    r.rig.Feed(std::vector<uint8_t>(16, 100));
    const auto out = r.rig.Line(0);
    // groups: ((100 << 2) - 1) * 4096 >> 7, times 2 (the offset's low byte dropped)
    EXPECT_EQ(out[0], ((400 - 1) * 4096 >> 7) * 2);
    // The last sample is computed in floating point from 100 * 256 = 25600, less 64. Both formulas
    // come to 25536, so no step shows between the groups and the end of the line.
    EXPECT_EQ(out[15], static_cast<uint16_t>((25600 - 64) * 4096 / 4096.0 + 0.5));
}

// The patch pre-lines stage on a synthetic pre-line scan: three cameras whose
// patches at both ends are white and turn black for a known number of lines,
// and a triangle on the centre camera whose tip marks the scan line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "data/line_mask.h"
#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/calc/scan_start_info.h"
#include "pipeline/stages/patch_prelines.h"
#include "pipral_test_support.h"
#include "stage_harness.h"
#include "two_stage_chain.h"

using namespace pipral;
using namespace pipral::stages;
using pipral::testing::CameraImPar;
using pipral::testing::CFakeScannerData;

namespace {
int Quiet() { return 16383; }  // every noise sample 0

// Camera-relative layout of each of the three cameras (200 pixels).
constexpr int kCam = 200, kImFirst = 10, kImLast = 179, kImage = kImLast - kImFirst + 1;
constexpr int kDpi = 150;
// Lines 40 ... 79 are black on every patch; the triangle lies on lines
// 70 ... 80 of the centre camera, centred on line pixel 310, 24 pixels wide
// narrowing by two per line.
constexpr int kBlackFrom = 40, kBlackTo = 79, kTriFrom = 70, kTriTo = 80, kTriCentre = 310;
int White(int c) { return 200 + 10 * c; }
int Black(int c) { return 10 + c; }

std::vector<uint8_t> PreLine(int n, bool withBlack = true, int image = 20) {
    std::vector<uint8_t> line(3 * kCam, static_cast<uint8_t>(image));
    for (int c = 0; c < 3; ++c) {
        const bool black = withBlack && n >= kBlackFrom && n <= kBlackTo;
        const auto v = static_cast<uint8_t>(black ? Black(c) : White(c));
        for (int p = 0; p < kImFirst; ++p) line[static_cast<size_t>(c * kCam + p)] = v;
        for (int p = kImLast + 1; p < kCam; ++p) line[static_cast<size_t>(c * kCam + p)] = v;
    }
    if (n >= kTriFrom && n <= kTriTo) {
        const int h = 12 - (n - kTriFrom);
        for (int p = kTriCentre - h; p <= kTriCentre + h; ++p) line[static_cast<size_t>(p)] = 200;
    }
    return line;
}

// The end of the chain, keeping every buffer's result codes.
class CCodesEnd : public pipral::testing::CCollectingEnd {
public:
    using CCollectingEnd::CCollectingEnd;
    tBuffer* AllocateWriteBuffer() override { return m_last = CCollectingEnd::AllocateWriteBuffer(); }
    void Process(tBuffer* in) override {
        const tBuffer* b = in ? in : m_last;
        const uint32_t code = static_cast<uint32_t>(b->ReturnVal);
        const bool last = b->bLastBuffer;
        const int32_t used = b->lNrUsed;
        buffers.push_back({code, last, used});
        CCollectingEnd::Process(in);
    }
    struct tSeen {
        uint32_t code;
        bool last;
        int32_t used;
    };
    std::vector<tSeen> buffers;

private:
    tBuffer* m_last = nullptr;
};

struct tScan {
    CFakeScannerData data{3 * kCam, 3};
    CLineMask mask;
    CCalcLGO_PatchPreLines stage{&g_PipralLog, Quiet};
    CCodesEnd end{1 << 16};
    explicit tScan(bool references = true) {
        mask.SetNrModes(1);
        mask.SetNrCam(3);
        mask.ApplyModeByIndex(0);
        for (int c = 0; c < 3; ++c) {
            mask.SetNrPixels(c, kCam);
            mask.SetArea(c, eDW_L, 0, kImFirst - 1);
            mask.SetArea(c, eIM, kImFirst, kImLast);
            mask.SetArea(c, eDB_R, kImLast + 1, kImLast + 10);
            mask.SetArea(c, eDW_R, kImLast + 11, kCam - 1);
        }
        mask.IndexAreas(0);
        for (eAreaType a : {eDB_R, eDW_R, eDW_L}) data.SetPatchAvailable(a, true);
        data.SetPatchPreLinesDistance(-1200);  // one inch more of pre-lines
        for (int c = 0; c < 3; ++c) {
            data.SetPatchBlackAreaDistance(c, eDW_L, 320);  // 40 lines at 150 dpi
            data.SetPatchBlackAreaDistance(c, eDW_R, 320);
            if (references) {
                data.SetDummyPatchRef(c, eDW_L, 3, 51200);
                data.SetDummyPatchRef(c, eDW_R, 3, 51200);
                data.SetDummyPatchRef(c, eDB_R, 3, 2560);
            }
        }
        data.SetCenterOffsetCalibration(-17);
        stage.SetNext(&end);
    }
    int Start(bool is16 = false) {
        m_b16 = is16;
        stage.Init(&data, is16, true, true, 2, false, pipral::eRegular);
        CImPar p = CameraImPar({kCam, kCam, kCam}, 1, is16, kDpi, kDpi);
        return stage.SetupForScan(p, &mask);
    }
    // 8-bit lines as they are, or as 16-bit samples v * 256.
    void Feed(const std::vector<uint8_t>& line) {
        std::vector<uint8_t> bytes(line);
        if (m_b16) {
            bytes.assign(line.size() * 2, 0);
            for (size_t k = 0; k < line.size(); ++k) bytes[2 * k + 1] = line[k];
        }
        tBuffer b{};
        b.pData = bytes.data();
        b.lBufferSize = b.lNrUsed = static_cast<int32_t>(bytes.size());
        b.ScanStartSeconds = -1.0;
        stage.Process(&b);
    }
    std::vector<uint16_t> Out(size_t k) const {
        std::vector<uint16_t> v(end.lines.at(k).size() / 2);
        std::memcpy(v.data(), end.lines[k].data(), v.size() * 2);
        return v;
    }
    bool m_b16 = false;
};
}  // namespace

TEST(PatchPreLinesStage, FindsTheFirstScanLineMeansCentreAndFactors) {
    tScan scan;
    ASSERT_EQ(scan.Start(), 0);
    EXPECT_EQ(scan.stage.LinesBeforeFirstValidLine(), 25 + 150);  // first estimate
    EXPECT_EQ(scan.stage.PreLineBytes(), 3 * 30 + 10 * 3 * 2);
    for (int n = 0; n < 86; ++n) scan.Feed(PreLine(n, true, n >= 82 ? 100 : 20));
    // The black areas were confirmed 31 lines into the dark run; they end 40
    // lines later, half a millimetre (3 lines) of margin on top.
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(scan.stage.Side(c, s).firstBlackLine, 39) << c << "/" << s;
            EXPECT_EQ(scan.stage.Side(c, s).blackLength, 40) << c << "/" << s;
        }
    EXPECT_EQ(scan.stage.LinesBeforeFirstValidLine(), 39 + 40 + 3);
    EXPECT_EQ(scan.stage.PreLinesStored(), 82);
    // Means of the white lines before the black and of the black lines.
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(scan.stage.MeasValues(c, 2).SlowValue[3], White(c)) << c;
        EXPECT_DOUBLE_EQ(scan.stage.MeasValues(c, 1).SlowValue[3], White(c)) << c;
        EXPECT_DOUBLE_EQ(scan.stage.MeasValues(c, 0).SlowValue[3], Black(c)) << c;
    }
    // The triangle's tip: 10 pixels right of the strip's middle at 150 dpi.
    EXPECT_EQ(scan.stage.CenterTriangleLinesStored(), 12);
    EXPECT_EQ(scan.stage.CenterOffset(), 80);
    // Factors: reference span over measured span, 16384 = gain 1.
    for (int c = 0; c < 3; ++c) {
        const double want = 48640.0 / (White(c) - Black(c)) * 64;
        EXPECT_DOUBLE_EQ(scan.stage.Factor(c, 7), want) << c;
        EXPECT_DOUBLE_EQ(scan.stage.Factor(c, 3), want) << c;
    }
    EXPECT_EQ(scan.stage.FixedFactor(0, 7), 16384);
    // Pre-lines give nothing; the calibration line and the lines after it come out corrected.
    ASSERT_EQ(scan.end.lines.size(), 4u);
    const auto out = scan.Out(0);
    ASSERT_EQ(out.size(), static_cast<size_t>(3 * kImage));
    // Camera 0, gain 1: up to the border curve's break point (a quarter of the
    // sensor, here 16 samples) the blended gain rounds (L / 4 + 0.5) * 4 up by 2.
    for (int p = 0; p < kImage; ++p) EXPECT_EQ(out[static_cast<size_t>(p)], p < 16 ? 25602 : 100 * 256) << p;
    EXPECT_LT(out[kImage + 100], 100 * 256);  // camera 1: lower gain
    EXPECT_EQ(scan.stage.ProcessingResult(), 0u);
}

TEST(PatchPreLinesStage, CalibrationStoresTheMeasuredValuesAsReferences) {
    tScan scan(false);
    scan.data.SetCalibratePreLinesPatches(true);
    ASSERT_EQ(scan.Start(), 0);
    for (int n = 0; n < 84; ++n) scan.Feed(PreLine(n));
    EXPECT_FALSE(scan.data.GetCalibratePreLinesPatches());
    EXPECT_EQ(scan.stage.Side(1, 0).blackLength, 41);  // measured from the end of the dark run
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(scan.data.GetDummyPatchRef(c, eDW_R, 3), White(c) * 256);
        EXPECT_EQ(scan.data.GetDummyPatchRef(c, eDB_R, 3), Black(c) * 256);
        EXPECT_EQ(scan.stage.FixedFactor(c, 7), 16384);  // exactly the unit factor
    }
    EXPECT_EQ(scan.data.GetPatchBlackAreaDistance(1, eDW_L), 41 * 1200 / kDpi + 1);
    EXPECT_EQ(scan.data.GetCenterOffsetCalibration(), 80);
    EXPECT_EQ(scan.stage.ProcessingResult(), 0u);
}

TEST(PatchPreLinesStage, ErrorsTurnTheLinesIntoCheckConditions) {
    // Every error of the stage, through the test setting (1 stands for 1087).
    for (int number : {1, 1084, 1085, 1086, 1087, 1088, 1089, 1090, 1091}) {
        tScan scan;
        scan.stage.SetGeneratedError(number);
        ASSERT_EQ(scan.Start(), 0);
        for (int n = 0; n < 3; ++n) scan.Feed(PreLine(n));
        const uint32_t want = CCalcLGO_PatchPreLines::ResultOf(number == 1 ? 1087 : number);
        ASSERT_NE(want, 0u) << number;
        EXPECT_EQ(want & 0xFFFF, static_cast<uint32_t>(number == 1 ? 1087 : number));
        ASSERT_EQ(scan.end.buffers.size(), 3u) << number;
        for (const auto& b : scan.end.buffers) {
            EXPECT_EQ(b.code, want) << number;
            EXPECT_TRUE(b.last);
            EXPECT_EQ(b.used, 0);
        }
    }
    // Patches that never darken: the stage gives up, the patch values fail.
    for (int lightOff : {0, 3}) {
        tScan scan;
        ASSERT_EQ(scan.Start(), 0);
        // the scan options as the chain hands them on after the set-up
        pipral::tScanStartInfo options;
        options.lightOff = lightOff;
        unsigned char record[pipral::kScanStartInfoBytes] = {};
        pipral::PackScanStartInfo(options, record);
        scan.stage.SetScanStartInfo(record);
        for (int n = 0; n < 160; ++n) scan.Feed(PreLine(n, false));
        EXPECT_EQ(scan.stage.LinesBeforeFirstValidLine(), 156);  // 175 < 40 / 2 + 156
        if (lightOff == 3) {
            EXPECT_EQ(scan.stage.ProcessingResult(), 0u);
            EXPECT_EQ(scan.end.lines.size(), 4u);
            continue;
        }
        EXPECT_EQ(scan.stage.ProcessingResult(), CCalcLGO_PatchPreLines::ResultOf(1091));
        EXPECT_TRUE(scan.end.lines.empty());
        ASSERT_EQ(scan.end.buffers.size(), 4u);  // lines 156 ... 159
        for (const auto& b : scan.end.buffers) EXPECT_EQ(b.code, CCalcLGO_PatchPreLines::ResultOf(1091));
    }
    // A missing reference: the factors still come from the measured values.
    tScan scan(false);
    ASSERT_EQ(scan.Start(), 0);
    for (int n = 0; n < 84; ++n) scan.Feed(PreLine(n));
    EXPECT_EQ(scan.stage.ProcessingResult(), CCalcLGO_PatchPreLines::ResultOf(1086));
    EXPECT_EQ(scan.stage.FixedFactor(0, 7), 16384);
    EXPECT_TRUE(scan.end.lines.empty());
}

TEST(PatchPreLinesStage, ATriangleOfNineLinesKeepsTheStoredCentre) {
    // Triangle of 9 lines: not enough for a tip.
    tScan scan;
    ASSERT_EQ(scan.Start(), 0);
    for (int n = 0; n < 84; ++n) {
        auto line = PreLine(n);
        if (n < 72 && n >= kTriFrom)
            for (int p = kTriCentre - 12; p <= kTriCentre + 12; ++p) line[static_cast<size_t>(p)] = 20;
        scan.Feed(line);
    }
    EXPECT_EQ(scan.stage.CenterOffset(), -17);
    EXPECT_EQ(scan.stage.ProcessingResult(), 0u);
}

TEST(PatchPreLinesStage, DumpsGoToNewFilesOnly) {
    const auto folder = std::filesystem::temp_directory_path() / ("qln_prelines_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "1_PatchPreLines.tif") << "keep"; }  // an earlier dump
    tScan scan;
    scan.stage.SetDumpFolder(folder.string());
    ASSERT_EQ(scan.Start(), 0);
    for (int n = 0; n < 83; ++n) scan.Feed(PreLine(n));
    ASSERT_EQ(scan.stage.DumpFiles().size(), 2u);
    EXPECT_EQ(std::filesystem::path(scan.stage.DumpFiles()[0]).filename(), "2_PatchPreLines.tif");
    EXPECT_EQ(std::filesystem::path(scan.stage.DumpFiles()[1]).filename(), "3_PatchPreLinesCenter.tif");
    std::ifstream kept(folder / "1_PatchPreLines.tif");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_GT(std::filesystem::file_size(scan.stage.DumpFiles()[0]), 82u * 150u);
    std::filesystem::remove_all(folder);
}

TEST(PatchPreLinesStage, SixteenBitPreLinesAreMeasuredOnTheEightBitScale) {
    tScan scan;
    ASSERT_EQ(scan.Start(true), 0);
    for (int n = 0; n < 83; ++n) scan.Feed(PreLine(n, true, n >= 82 ? 100 : 20));
    EXPECT_EQ(scan.stage.LinesBeforeFirstValidLine(), 82);
    EXPECT_EQ(scan.stage.CenterOffset(), 80);
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(scan.stage.MeasValues(c, 1).SlowValue[3], White(c)) << c;
        EXPECT_DOUBLE_EQ(scan.stage.MeasValues(c, 0).SlowValue[3], Black(c)) << c;
    }
    EXPECT_EQ(scan.stage.FixedFactor(0, 7), 16384);
    ASSERT_EQ(scan.end.lines.size(), 1u);
    EXPECT_EQ(scan.Out(0)[100], 100 * 256);
}

// The stages that hold lines back, look at neighbouring lines or count the
// lines of a scan, fed whole scans that end in every way the framework ends
// them: the final line alone and then an empty last buffer, or the final line
// carried by the last buffer; and scans whose lines come with buffers without
// a line among them (a result passed on before the first line, empty buffers
// between the lines). Every ending gives the same lines and one last buffer,
// as many lines as the stage makes of the scan, and a scan after a restart
// gives what a fresh stage gives for it.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/stages/gain_offset.h"
#include "pipeline/stages/stages.h"
#include "pipral_test_support.h"
#include "stage_harness.h"
#include "two_stage_chain.h"

using namespace pipral::stages;
using namespace pipral;
using pipral::testing::BuildMask;
using pipral::testing::CameraImPar;
using pipral::testing::CFakeScannerData;
using pipral::testing::CStageHarness;

namespace {

// One stage made, initialised and set up for a scan.
struct tStageCase {
    std::string name;
    int maxPixels, cameras;
    std::function<void(CFakeScannerData&)> prepare;  // delays, filter settings
    std::function<std::unique_ptr<CCalculation>()> make;
    bool in16, out16;
    int calcMode;
    std::function<CImPar()> imPar;
    std::function<int(int)> outLines;  // output lines of a scan of n lines
    std::function<void(CLineMask&)> mask = nullptr;  // the line mask of the scan, when the stage reads one
    // Makes a random line one the stage takes as it comes (a K-plate line
    // whose black stays below the stage's error level).
    std::function<void(std::vector<unsigned char>&)> shape = nullptr;
};

// How the scan's lines and its end come in: every line alone and then an empty
// last buffer; the final line carried by the last buffer; an empty buffer (no
// line, not the last) after every line, as a stage before passes on results
// without a line; or a buffer without a line that reports a result before the
// first line.
enum eEnding { eEmptyLast, eCarriedLast, eEmptyBetween, eResultBefore };

struct tRun {
    std::vector<std::vector<unsigned char>> lines;
    int lastBuffers = 0;
    std::vector<pipral::testing::CCollectingEnd::tCodes> codes;
};

// The result a scan's last buffer reports (the scanner's end of data).
constexpr int32_t kEndReturnVal = 2, kEndErrVal = 0x3B09;
// The result a buffer without a line brings before the scan's first line.
constexpr int32_t kBeforeReturnVal = 57353, kBeforeErrVal = 2;

// Line `l` of scan `scan`: random bytes, the same for every run.
std::vector<unsigned char> ScanLine(int bytes, int scan, int l) {
    std::mt19937 random(static_cast<uint32_t>(scan * 7919 + l));
    std::vector<unsigned char> line(static_cast<size_t>(bytes));
    for (auto& b : line) b = static_cast<unsigned char>(random() & 0xFF);
    return line;
}

class CStageRun {
public:
    explicit CStageRun(const tStageCase& c) : m_case(c), m_data(c.maxPixels, c.cameras) {
        if (c.prepare) c.prepare(m_data);
        m_stage = c.make();
        m_harness = std::make_unique<CStageHarness>(*m_stage, 1 << 12);  // room for the widest line here
        m_stage->SetNext(&m_harness->end);
        m_stage->Init(&m_data, c.in16, c.out16, c.in16, c.calcMode, false, pipral::eRegular);
        if (c.mask) c.mask(m_mask);
        CImPar p = c.imPar();
        EXPECT_EQ(m_stage->SetupForScan(p, c.mask ? &m_mask : nullptr), 0) << c.name;
        m_bytes = m_stage->InputParameters().bytesPerLine;
    }
    // Feeds lines `from` .. n - 1 of scan `scan` of n lines ending as asked
    // (no end at all for a stopped scan or one that goes on) and returns what
    // came out of them.
    tRun Scan(int scan, int n, eEnding ending, bool ended = true, int from = 0) {
        CCollectingEnd& end = m_harness->end;
        const size_t before = end.lines.size(), codesBefore = end.codes.size();
        const int lastBefore = end.lastBuffers;
        if (ending == eResultBefore && from == 0) Pass(kBeforeReturnVal, kBeforeErrVal);
        for (int l = from; l < n; ++l) {
            auto line = ScanLine(m_bytes, scan, l);
            if (m_case.shape) m_case.shape(line);
            if (ended && ending == eCarriedLast && l == n - 1)
                m_harness->FinishWith(line, kEndReturnVal, kEndErrVal);
            else
                m_harness->Feed(line);
            if (ending == eEmptyBetween) m_harness->Feed({});
        }
        if (ended && (ending != eCarriedLast || n == 0)) m_harness->Finish(kEndReturnVal, kEndErrVal);
        tRun r;
        r.lines.assign(end.lines.begin() + static_cast<std::ptrdiff_t>(before), end.lines.end());
        r.lastBuffers = end.lastBuffers - lastBefore;
        r.codes.assign(end.codes.begin() + static_cast<std::ptrdiff_t>(codesBefore), end.codes.end());
        return r;
    }
    // Hands the stage a buffer without a line that reports `code`; the count
    // of buffers (and of lines) that reached the end for it.
    std::pair<size_t, size_t> PassCode(int32_t code) {
        CCollectingEnd& end = m_harness->end;
        const size_t buffers = end.rewinds.size(), lines = end.lines.size();
        Pass(code, 0);
        return {end.rewinds.size() - buffers, end.lines.size() - lines};
    }
    void Restart() { EXPECT_EQ(m_stage->QuickSetupForScan(), 0) << m_case.name; }
    // A buffer without a line, not the last; the lines that came out of it.
    size_t FeedEmpty() {
        const size_t before = m_harness->end.lines.size();
        m_harness->Feed({});
        return m_harness->end.lines.size() - before;
    }

private:
    using CCollectingEnd = pipral::testing::CCollectingEnd;
    void Pass(int32_t returnVal, int32_t errVal) {
        std::vector<unsigned char> memory(16, 0);
        tBuffer b{};
        b.pData = memory.data();
        b.lBufferSize = 16;
        b.ReturnVal = returnVal;
        b.ErrVal = errVal;
        b.ScanStartSeconds = -1.0;
        b.UsedExposuresPerLine = -1;
        m_stage->Process(&b);
    }
    const tStageCase& m_case;
    CFakeScannerData m_data;
    CLineMask m_mask;
    std::unique_ptr<CCalculation> m_stage;
    std::unique_ptr<CStageHarness> m_harness;
    int m_bytes = 0;
};

CImPar ScaleImPar(int pixels, int colours, bool is16Bit, int dpi, int requested) {
    CImPar p = CameraImPar({pixels}, colours, is16Bit, dpi, dpi);
    p.requested_dpi_x = p.requested_dpi_y = requested;
    return p;
}

void CamDelays(CFakeScannerData& data) {
    data.SetCameraCoarseDelay(1, 2);  // one line at 300 dpi
    data.SetCameraCoarseDelay(2, 6);  // three lines
}

// The line gain/offset stages' noise source: every noise sample 0.
int QuietNoise() { return 16383; }

// One grey camera of 40 pixels: image 0-31, black 32-33, white right 34-35,
// white left 36-39.
void PatchReferences(CFakeScannerData& data) {
    data.SetPatchAvailable(eDB_R, true);
    data.SetPatchAvailable(eDW_L, true);
    data.SetDummyPatchRef(0, eDB_R, 3, 2560);
    data.SetDummyPatchRef(0, eDW_R, 3, 51200);
    data.SetDummyPatchRef(0, eDW_L, 3, 51200);
}
void PatchMask(CLineMask& mask) { BuildMask(mask, {{40, {{eIM, 0, 31}, {eDB_R, 32, 33}, {eDW_R, 34, 35}, {eDW_L, 36, 39}}}}); }

// Two grey cameras of 30 pixels: K-plate left, image, K-plate right, covered
// black.
void KPlateReferences(CFakeScannerData& data) {
    for (int c = 0; c < 2; ++c) {
        data.SetDummyPatchRef(c, eKP_L, 3, 51200);
        data.SetDummyPatchRef(c, eKP_R, 3, 51200);
        data.SetDummyPatchRef(c, eCCD_BL, 3, 2560);
    }
}
void KPlateMask(CLineMask& mask) {
    const std::vector<pipral::testing::tArea> areas{{eKP_L, 0, 4}, {eIM, 5, 19}, {eKP_R, 20, 24}, {eCCD_BL, 25, 29}};
    BuildMask(mask, {{30, areas}, {30, areas}});
}
// 16-bit samples of the covered black below 20 on the 8-bit scale.
void BlackBelowTwenty(std::vector<unsigned char>& line) {
    for (size_t camera = 0; camera < 2; ++camera)
        for (size_t px = 25; px < 30; ++px) {
            unsigned char& high = line.at((camera * 30 + px) * 2 + 1);
            high = static_cast<unsigned char>(high % 20);
        }
}

std::vector<tStageCase> Cases() {
    std::vector<tStageCase> v;
    auto atLeast0 = [](int n) { return n > 0 ? n : 0; };
    v.push_back({"camera delay 16-bit", 12, 3, CamDelays,
                 [] { return std::make_unique<CCalcCamDelay>(&g_PipralLog, eCD, nullptr); }, true, true, 0,
                 [] { return CameraImPar({4, 4, 4}, 3, true, 600, 300); },
                 [=](int n) { return atLeast0(n - 3); }});
    v.push_back({"camera delay widening 8-bit", 12, 3, CamDelays,
                 [] { return std::make_unique<CCalcCamDelay>(&g_PipralLog, eCD2, nullptr, 1); }, false, true, 0,
                 [] { return CameraImPar({4, 4, 4}, 3, false, 600, 300); },
                 [=](int n) { return atLeast0(n - 3); }});
    for (bool is16 : {false, true})
        v.push_back({std::string("exposure sum of four ") + (is16 ? "16-bit" : "8-bit"), 8, 1, nullptr,
                     [] { return std::make_unique<CCalcMultiExposureDownscale>(&g_PipralLog); }, is16, is16, 2,
                     [is16] {
                         CImPar p = CameraImPar({8}, 1, is16);
                         p.multiExposuresPerLine = 4;
                         return p;
                     },
                     [](int n) { return n / 4; }});
    for (int colours : {1, 3})
        for (bool is16 : {false, true})
            v.push_back({"halving " + std::to_string(colours) + (is16 ? " 16-bit" : " 8-bit"), 16, 1, nullptr,
                         [] { return std::make_unique<CCalcScale>(&g_PipralLog); }, is16, is16, 2,
                         [=] { return ScaleImPar(7, colours, is16, 600, 300); }, [](int n) { return n / 2; }});
    v.push_back({"scaling down by three", 16, 1, nullptr, [] { return std::make_unique<CCalcScale>(&g_PipralLog); },
                 true, true, 0, [] { return ScaleImPar(9, 3, true, 600, 200); }, [](int n) { return n / 3; }});
    // 600 to 400 dpi: blocks of two lines, three output lines from two blocks
    v.push_back({"scaling down by one and a half", 16, 1, nullptr,
                 [] { return std::make_unique<CCalcScale>(&g_PipralLog); }, true, true, 0,
                 [] { return ScaleImPar(8, 1, true, 600, 400); }, nullptr});
    for (bool is16 : {false, true})
        v.push_back({std::string("scaling up by two ") + (is16 ? "16-bit" : "8-bit"), 16, 1, nullptr,
                     [] { return std::make_unique<CCalcScale>(&g_PipralLog); }, is16, is16, 0,
                     [is16] { return ScaleImPar(4, 3, is16, 300, 600); },
                     [](int n) { return 2 * n; }});
    v.push_back({"scaling up by one and a half", 16, 1, nullptr, [] { return std::make_unique<CCalcScale>(&g_PipralLog); },
                 true, true, 0, [] { return ScaleImPar(4, 1, true, 400, 600); }, [](int n) { return n * 3 / 2; }});
    for (bool is16 : {false, true})
        v.push_back({std::string("transport down-scaling by three ") + (is16 ? "16-bit" : "8-bit"), 8, 1, nullptr,
                     [] { return std::make_unique<CCalcDownScale>(&g_PipralLog); }, is16, is16, 0,
                     [is16] {
                         CImPar p = CameraImPar({2}, 3, is16, 600, 600);
                         p.requested_dpi_y = 200;
                         return p;
                     },
                     nullptr});
    v.push_back({"denoise", 16, 2, nullptr, [] { return std::make_unique<CCalcDenoise>(&g_PipralLog); }, true, true, 0,
                 [] { return CameraImPar({8, 8}, 1, true); }, [](int n) { return n; }});
    v.push_back({"denoise median", 16, 2, nullptr, [] { return std::make_unique<CCalcDenoise2>(&g_PipralLog); }, true,
                 true, 0, [] { return CameraImPar({8, 8}, 1, true); }, [](int n) { return n; }});
    v.push_back({"grey conversion", 8, 1, nullptr, [] { return std::make_unique<CCalcRGB2Gray>(&g_PipralLog); }, true,
                 true, 0, [] { return CameraImPar({4}, 3, true); }, [](int n) { return n; }});
    v.push_back({"colour fringe depth 2", 4, 1,
                 [](CFakeScannerData& data) {
                     tFilterPars pars{};
                     data.GetFilterPars(&pars);
                     pars.iCFCCorrectionDepth = 2;
                     data.SetFilterPars(&pars);
                 },
                 [] { return std::make_unique<CCalcCFC>(&g_PipralLog); }, false, false, 2,
                 [] { return CameraImPar({2}, 3, false); }, [](int n) { return n; }});
    // The line gain/offset stages count the scan's lines: the patches variant
    // places its border curve on the first line, the K-plates variant corrects
    // each of the first 30 lines with its own plates and filters them after.
    v.push_back({"line gain/offset with patches", 40, 1, PatchReferences,
                 [] { return std::make_unique<CCalcLGO_Patches>(&g_PipralLog, false, 0.25, QuietNoise); }, true, true,
                 2, [] { return CameraImPar({40}, 1, true); }, [](int n) { return n; }, PatchMask});
    v.push_back({"line gain/offset with K-plates", 60, 2, KPlateReferences,
                 [] { return std::make_unique<CCalcLGO_KPlates>(&g_PipralLog, QuietNoise); }, true, true, 2,
                 [] { return CameraImPar({30, 30}, 1, true); }, [](int n) { return n; }, KPlateMask, BlackBelowTwenty});
    return v;
}

// Every way a scan of n lines (each of `counts`) can end gives the same lines,
// the line count worked out for the stage, and one last buffer that alone
// carries the scan's result (a buffer before it with the result could end a
// reader's scan early).
void CheckEveryEnding(const tStageCase& c, std::initializer_list<int> counts) {
    for (int n : counts) {
        CStageRun alone(c), carried(c), between(c), before(c);
        const tRun a = alone.Scan(1, n, eEmptyLast);
        const tRun b = carried.Scan(1, n, eCarriedLast);
        const tRun d = between.Scan(1, n, eEmptyBetween);
        const tRun r = before.Scan(1, n, eResultBefore);
        EXPECT_EQ(a.lastBuffers, 1) << c.name << ", " << n << " lines, empty last buffer";
        EXPECT_EQ(b.lastBuffers, 1) << c.name << ", " << n << " lines, last buffer with the final line";
        EXPECT_EQ(d.lastBuffers, 1) << c.name << ", " << n << " lines, empty buffers between";
        EXPECT_EQ(r.lastBuffers, 1) << c.name << ", " << n << " lines, a result before the first line";
        if (c.outLines) {
            EXPECT_EQ(static_cast<int>(a.lines.size()), c.outLines(n)) << c.name << ", " << n << " lines";
        }
        EXPECT_EQ(b.lines, a.lines) << c.name << ", " << n << " lines: the final line carried by the last buffer";
        EXPECT_EQ(d.lines, a.lines) << c.name << ", " << n << " lines: empty buffers between the lines";
        EXPECT_EQ(r.lines, a.lines) << c.name << ", " << n << " lines: a result before the first line";
        using tCodes = pipral::testing::CCollectingEnd::tCodes;
        const std::vector<tCodes> once{{kEndReturnVal, kEndErrVal, true}};
        const std::vector<tCodes> resultFirst{{kBeforeReturnVal, kBeforeErrVal, false}, once[0]};
        EXPECT_EQ(a.codes, once) << c.name << ", " << n << " lines, empty last buffer";
        EXPECT_EQ(b.codes, once) << c.name << ", " << n << " lines, carried";
        EXPECT_EQ(d.codes, once) << c.name << ", " << n << " lines, empty between";
        EXPECT_EQ(r.codes, resultFirst) << c.name << ", " << n << " lines, a result before the first line";
    }
}

// A scan of n lines (each of `counts`) after a quick restart, following a
// whole or a stopped scan of `before` lines, is the scan of a fresh stage.
void CheckRestart(const tStageCase& c, std::initializer_list<int> counts, int before) {
    for (eEnding ending : {eEmptyLast, eCarriedLast})
        for (int n : counts) {
            CStageRun fresh(c);
            const tRun want = fresh.Scan(2, n, ending);
            for (bool ended : {true, false}) {
                CStageRun again(c);
                again.Scan(1, before, ending, ended);
                again.Restart();
                const tRun got = again.Scan(2, n, ending);
                EXPECT_EQ(got.lastBuffers, 1) << c.name << ", " << n << " lines";
                EXPECT_EQ(got.lines, want.lines) << c.name << ", " << n << " lines after a "
                                                 << (ended ? "whole" : "stopped") << " scan, ending " << ending;
            }
        }
}

class ScanEnds : public ::testing::TestWithParam<size_t> {};

TEST_P(ScanEnds, EveryEndingGivesTheSameLinesAndOneLastBuffer) {
    const std::vector<tStageCase> cases = Cases();
    const tStageCase& c = cases.at(GetParam());
    CheckEveryEnding(c, {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 33});
    // an empty scan: the end alone
    CStageRun empty(c);
    const tRun e = empty.Scan(1, 0, eEmptyLast);
    EXPECT_EQ(e.lastBuffers, 1) << c.name;
    EXPECT_TRUE(e.lines.empty()) << c.name;
}

TEST_P(ScanEnds, AScanAfterARestartIsTheScanOfAFreshStage) {
    const std::vector<tStageCase> cases = Cases();
    CheckRestart(cases.at(GetParam()), {1, 2, 3, 5, 8}, 7);
}

TEST_P(ScanEnds, ABufferWithoutALineThatReportsAResultGoesOnAndTheScanStaysTheSame) {
    const std::vector<tStageCase> cases = Cases();
    const tStageCase& c = cases.at(GetParam());
    CStageRun plain(c), reported(c);
    const tRun want = plain.Scan(1, 6, eEmptyLast);
    tRun got = reported.Scan(1, 3, eEmptyLast, false);
    const auto [buffers, lines] = reported.PassCode(static_cast<int32_t>(kReturnValNoData));
    EXPECT_EQ(buffers, 1u) << c.name << ": the result did not go on";
    EXPECT_EQ(lines, 0u) << c.name;
    const tRun rest = reported.Scan(1, 6, eEmptyLast, true, 3);
    got.lines.insert(got.lines.end(), rest.lines.begin(), rest.lines.end());
    EXPECT_EQ(rest.lastBuffers, 1) << c.name;
    EXPECT_EQ(got.lines, want.lines) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Stages, ScanEnds, ::testing::Range<size_t>(0, Cases().size()));

// The colour line delay and the odd/even interpolation, the same table. The
// faults it catches:
// - colour line delay: a buffer without a line counted as a line, so a scan
//   whose lines come with empty buffers between them started its output
//   before the rings held the delayed lines (lines of zeros and mixed colours
//   came out, the scan's last lines never); a line carried by the last buffer
//   of a scan shorter than the delay put out a line read from ring slots the
//   scan never filled.
// - odd/even interpolation: a scan of one line carried by the last buffer put
//   out a line against a previous line that does not exist (the previous
//   scan's after a restart); an empty buffer before the scan's first line
//   counted as its first line, which then came out against no line.
void ColourLineDelays(CFakeScannerData& data) {
    for (int c = 0; c < data.GetNrCam(); ++c) {
        data.SetLineDelay(c, 0, 0);
        data.SetLineDelay(c, 1, 8);
        data.SetLineDelay(c, 2, 16);
    }
}

std::vector<tStageCase> LineCases() {
    std::vector<tStageCase> v;
    for (int mode : {0, 2})
        for (bool is16 : {false, true})
            v.push_back({"colour line delay " + std::string(is16 ? "16-bit" : "8-bit") + " mode " + std::to_string(mode),
                         8, 2, ColourLineDelays, [] { return std::make_unique<CCalcLineDelay>(&g_PipralLog); }, is16,
                         is16, mode, [is16] { return CameraImPar({4, 4}, 3, is16, 600, 300); },
                         [](int n) { return n > 9 ? n - 9 : 0; }});
    for (int mode : {0, 2})
        v.push_back({"odd/even interpolation mode " + std::to_string(mode), 12, 1, nullptr,
                     [] { return std::make_unique<CCalcInterpolationOddEven>(&g_PipralLog); }, true, true, mode,
                     [] { return CameraImPar({12}, 1, true); }, [](int n) { return n > 1 ? n - 1 : 0; }});
    return v;
}

class LineScanEnds : public ::testing::TestWithParam<size_t> {};

TEST_P(LineScanEnds, EveryEndingGivesTheSameLinesAndOneLastBuffer) {
    const std::vector<tStageCase> cases = LineCases();
    CheckEveryEnding(cases.at(GetParam()), {1, 2, 3, 9, 10, 11, 14});
}

TEST_P(LineScanEnds, AScanAfterARestartIsTheScanOfAFreshStage) {
    const std::vector<tStageCase> cases = LineCases();
    CheckRestart(cases.at(GetParam()), {1, 2, 10, 14}, 12);
}

TEST_P(LineScanEnds, EmptyBuffersBeforeTheFirstLineChangeNothing) {
    // as a stage before passes on results before its first line, in a fresh
    // scan and in one after a restart
    const std::vector<tStageCase> cases = LineCases();
    const tStageCase& c = cases.at(GetParam());
    for (eEnding ending : {eEmptyLast, eCarriedLast})
        for (int n : {1, 2, 10, 14}) {
            CStageRun fresh(c);
            const tRun want = fresh.Scan(2, n, ending);
            for (bool restarted : {false, true}) {
                CStageRun run(c);
                if (restarted) {
                    run.Scan(1, 12, ending);
                    run.Restart();
                }
                EXPECT_EQ(run.FeedEmpty() + run.FeedEmpty(), 0u) << c.name;
                const tRun got = run.Scan(2, n, ending);
                EXPECT_EQ(got.lastBuffers, 1) << c.name << ", " << n << " lines";
                EXPECT_EQ(got.lines, want.lines) << c.name << ", " << n << " lines, ending " << ending
                                                 << (restarted ? ", after a restart" : "");
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Stages, LineScanEnds, ::testing::Range<size_t>(0, LineCases().size()));

}  // namespace

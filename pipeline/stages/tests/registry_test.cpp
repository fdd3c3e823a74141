// The chain's creation rules with the registered stages: an add list naming
// the geometric and filtering kinds creates the real stages, and a short scan
// runs through camera delay, overlap removal and stitching inside a chain.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/line_mask.h"
#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/processing/sws.h"
#include "pipeline/stages/framework_stages.h"
#include "pipeline/stages/stages.h"
#include "pipral_test_support.h"
#include "stage_harness.h"
#include "two_stage_chain.h"

using pipral::CImPar;
using pipral::CLineMask;
using pipral::testing::CameraImPar;
using pipral::testing::CFakeScannerData;

namespace {

struct Registered {
    Registered() {
        ClearStageCreators();
        RegisterFrameworkStages();
    }
    ~Registered() { ClearStageCreators(); }
};

// Three cameras of 20 pixels with camera delays 0, 6 and 13 lines at 300 dpi,
// stitch values 4, random stitch pixels and an RGB line delay.
struct ThreeCameras : CFakeScannerData {
    ThreeCameras() : CFakeScannerData(60, 3) {
        SetCameraCoarseDelay(1, 12);
        SetCameraCoarseDelay(2, 26);
        SetCameraLiveStitch(0, 4.0);
        SetCameraLiveStitch(1, 4.0);
        SetStitchLimits(0, 0, 1);
        SetStitchLimits(1, 1, 1);
        SetStitchLimits(2, 1, 0);
        for (int c = 0; c < 3; ++c)
            for (int colour = 0; colour < 3; ++colour) SetLineDelay(c, colour, 8 * colour);
        SetMaxLineDelay(16);
    }
};

// Stage label -> how often it is in the chain (the first and last stage left out).
std::multiset<std::string> Labels(const CSWS& chain) {
    std::multiset<std::string> out;
    for (const auto& p : chain.Processors())
        for (const auto& c : p->Calculations())
            if (c->GetType() != eML && c->GetType() != eMB)
                out.insert(c->StateLabel());
    return out;
}

}  // namespace

TEST(StageRegistry, AddListOfGeometricAndFilteringKindsCreatesTheRealStages) {
    const std::map<int, std::string> want = {
        {eCD, "CCalcCamDelay:"},
        {eOE, "CCalcOddEven:"},
        {eMEXP, "CCalcMultiExposureDownscale:"},
        {eCD2, "CCalcCamDelay:"},
        {eDNS, "CCalcDenoise:"},
        {eDNS2, "CCalcDenoise2:"},
        {eLD, "CCalcLineDelay:"},
        {eIPOE, "CCalcInterpolationOddEven:"},
        {eDWNS, "CCalcDownScale:"},
        {eSSTC, "CCalcAddPixels:"},
        {eCFC, "CCalcCFC:"},
        {eSCA1, "CCalcScale(eSCA1):"},
        {eC2G, "CCalcRGB2Gray:"},
        {eOVLP, "CCalcRemoveOverlap:"},
        {eST, "CCalcBlurredStitch:"},
        {eSCA2, "CCalcScale(eSCA2):"},
    };
    for (int processors : {1, 4}) {
        Registered reg;
        ThreeCameras data;
        CSWS chain(&data, 0, "Reg", &g_PipralLog, nullptr, 0);
        unsigned char list[32] = {};
        for (const auto& [kind, label] : want) list[kind] = 1;
        const int made = chain.AddProcessorsAndCalculations(processors, list);
        std::multiset<std::string> expected;
        for (const auto& [kind, label] : want) {
            EXPECT_TRUE(list[kind]) << "kind " << kind << " with " << processors << " processors";
            expected.insert(label);
        }
        expected.insert({"CCalcCFC:", "CCalcCFC:"});  // three colour fringe divisions
        EXPECT_EQ(Labels(chain), expected) << processors;
        if (processors == 1)
            EXPECT_EQ(made, 1);
        else
            EXPECT_GT(made, 1);
        // Every stage reports the kind it was created for.
        std::set<int> kinds;
        for (const auto& p : chain.Processors())
            for (const auto& c : p->Calculations()) kinds.insert(c->GetType());
        for (const auto& [kind, label] : want) EXPECT_TRUE(kinds.count(kind)) << kind;
    }
}

TEST(StageRegistry, KindsWithoutAStageClassStayFalse) {
    Registered reg;
    // every kind has its class now: take one away, as a build without it would
    RegisterStageCreator(eCM, nullptr);
    ThreeCameras data;
    CSWS chain(&data, 0, "Reg", &g_PipralLog, nullptr, 0);
    unsigned char list[32] = {};
    for (int kind : {eCM, eOVLP}) list[kind] = 1;
    chain.AddProcessorsAndCalculations(1, list);
    EXPECT_FALSE(list[eCM]);
    EXPECT_TRUE(list[eOVLP]);
}

TEST(StageRegistry, MissingPixelStageTakesItsMarkingSwitchFromTheIniFile) {
    Registered reg;
    for (int value : {0, 1, 2}) {
        pipral::testing::IniFile ini("[EXTRAS]\nMARK_INTERPOLATED_PIXELS=" + std::to_string(value) + "\n");
        ThreeCameras data;
        CSWS chain(&data, 0, "Mark", &g_PipralLog, nullptr, 0);
        unsigned char list[32] = {};
        list[eSSTC] = 1;
        chain.AddProcessorsAndCalculations(1, list);
        const pipral::stages::CCalcAddPixels* stage = nullptr;
        for (const auto& proc : chain.Processors())
            for (const auto& c : proc->Calculations())
                if (auto* a = dynamic_cast<const pipral::stages::CCalcAddPixels*>(c.get())) stage = a;
        ASSERT_NE(stage, nullptr) << value;
        EXPECT_EQ(stage->MarksInterpolatedPixels(), value == 1) << value;
    }
}

TEST(StageRegistry, ToneStagesAreCreatedForTheirKinds) {
    Registered reg;
    ThreeCameras data;
    CSWS chain(&data, 0, "Tone", &g_PipralLog, nullptr, 0);
    unsigned char list[32] = {};
    for (int kind : {eLIN, eGM1, eCSC, eGM2, eGAM}) list[kind] = 1;
    chain.AddProcessorsAndCalculations(1, list);
    for (int kind : {eLIN, eGM1, eCSC, eGM2, eGAM}) EXPECT_TRUE(list[kind]) << kind;
}

// Document sample at row r, column x.
static uint16_t Chart(int r, int x, int s) { return static_cast<uint16_t>((r * 1031 + x * 257 + s * 4099) & 0xFFFF); }

namespace {
constexpr int kW = 52;

// Runs 50 lines through camera delay, overlap removal and stitching in a
// chain of `processors` processors and returns the samples read. Cameras see
// columns 0-19, 16-35 and 32-51 of the chart; camera c adds offset[c] to its
// samples. blurring < 0: the chain's blurring is left as built.
std::vector<uint16_t> ScanThroughStitch(int processors, int blurring, const int offset[3]) {
    constexpr int kIn = 60 * 3 * 2, kOut = kW * 3 * 2, kLines = 50, kPerBuffer = 5;
    Registered reg;
    ThreeCameras data;
    CLineMask mask;
    mask.SetNrModes(1);
    mask.SetNrCam(3);
    mask.ApplyModeByIndex(0);
    CSWS chain(&data, 0, "Scan", &g_PipralLog, nullptr, 0);
    unsigned char list[32] = {};
    for (int kind : {eCD, eOVLP, eST}) list[kind] = 1;
    chain.AddProcessorsAndCalculations(processors, list);
    EXPECT_TRUE(list[eCD] && list[eOVLP] && list[eST]);
    chain.SetBufferSize(kIn * kPerBuffer, kOut * kPerBuffer);
    chain.Init(&data, true, true, 0, true, list, pipral::eRegular);
    unsigned char all[32];
    std::fill(std::begin(all), std::end(all), 1);
    chain.ResetCalculationLinks();
    chain.EnableCalculations(all);
    if (blurring >= 0)
        chain.SetBlurring(blurring);
    chain.SetupCalculations(true, true, 0, true, nullptr, pipral::eRegular);
    CImPar p = CameraImPar({20, 20, 20}, 3, true, 600, 300, kLines);
    EXPECT_EQ(chain.SetupForScan(p, &mask), 0);
    chain.SetMaxNrLines(0);
    chain.Start();
    const int D[3] = {0, 6, 13}, start[3] = {0, 16, 32};
    std::vector<uint16_t> out;
    for (int b = 0; b < kLines / kPerBuffer; ++b) {
        tBuffer* t = chain.AllocateWriteBuffer();
        if (!t) {
            ADD_FAILURE() << "no write buffer";
            return out;
        }
        auto* samples = reinterpret_cast<uint16_t*>(t->pData);
        size_t k = 0;
        for (int l = 0; l < kPerBuffer; ++l) {
            const int line = b * kPerBuffer + l;
            for (int c = 0; c < 3; ++c)
                for (int px = 0; px < 20; ++px)
                    for (int s = 0; s < 3; ++s) {
                        const int row = line - (13 - D[c]);
                        samples[k++] = row < 0 ? 0 : static_cast<uint16_t>(Chart(row, start[c] + px, s) + offset[c]);
                    }
        }
        t->lNrUsed = kIn * kPerBuffer;
        t->bLastBuffer = b == kLines / kPerBuffer - 1;
        chain.SubmitWriteBuffer();
    }
    for (;;) {
        tBuffer* r = chain.AllocateReadBuffer(0);
        if (!r) {
            ADD_FAILURE() << "no read buffer";
            break;
        }
        const int32_t result = r->ReturnVal, error = r->ErrVal;
        EXPECT_EQ(result, 0) << "error " << error;
        const auto* s = reinterpret_cast<const uint16_t*>(r->pData);
        out.insert(out.end(), s, s + r->lNrUsed / 2);
        const bool last = r->bLastBuffer;
        chain.SubmitReadBuffer(r->lNrUsed);
        if (last || result != 0)
            break;
    }
    EXPECT_TRUE(chain.Stop());
    return out;
}
}  // namespace

TEST(StageRegistry, ScanRunsThroughDelayOverlapAndStitchInAChain) {
    // The line mask has no random pixels, so the overlap removal passes the
    // cameras whole and the stitch joins them by the stitch values: the chart
    // comes out whole, 52 pixels wide, on one or on several processors.
    const int none[3] = {0, 0, 0};
    for (int processors : {1, 3}) {
        const std::vector<uint16_t> out = ScanThroughStitch(processors, -1, none);
        ASSERT_EQ(out.size(), 37u * kW * 3) << processors;
        for (size_t k = 0; k < out.size(); ++k) {
            const int line = static_cast<int>(k / (kW * 3)), x = static_cast<int>(k / 3 % kW),
                      s = static_cast<int>(k % 3);
            ASSERT_EQ(out[k], Chart(line, x, s)) << processors << " " << line << ":" << x;
        }
    }
}

TEST(StageRegistry, BlurringChoiceDecidesWhetherTheSeamsAreCrossFaded) {
    // The middle camera reads 600 brighter: joined at the cut every sample is
    // one camera's own; cross-faded, the seams hold samples of neither.
    const int offset[3] = {0, 600, 0};
    for (int processors : {1, 3}) {
        for (int blurring : {0, 1}) {
            const std::vector<uint16_t> out = ScanThroughStitch(processors, blurring, offset);
            ASSERT_EQ(out.size(), 37u * kW * 3) << processors;
            size_t mixed = 0;
            for (size_t k = 0; k < out.size(); ++k) {
                const int line = static_cast<int>(k / (kW * 3)), x = static_cast<int>(k / 3 % kW),
                          s = static_cast<int>(k % 3);
                const uint16_t plain = Chart(line, x, s), bright = static_cast<uint16_t>(plain + 600);
                if (out[k] != plain && out[k] != bright)
                    ++mixed;
            }
            if (blurring == 0)
                EXPECT_EQ(mixed, 0u) << processors;
            else
                EXPECT_GT(mixed, 0u) << processors;
        }
    }
}

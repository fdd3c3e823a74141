#include "pipeline/processing/sws.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipral_test_support.h"
#include "stand_in_stage.h"
#include "two_stage_chain.h"

using pipral::testing::CapturedLog;
using pipral::testing::CFakeScannerData;
using pipral::testing::IniFile;
using pipral::testing::MakeImPar;

namespace {

// Stand-in stages for the kinds the tests want; every creation is recorded.
struct StandIns {
    std::vector<tStageSettings> created;
    std::vector<std::string> writers;
    explicit StandIns(std::initializer_list<int> kinds, bool withWriter = false) {
        ClearStageCreators();
        for (int kind : kinds)
            RegisterStageCreator(kind, [this](const tStageSettings& s) {
                created.push_back(s);
                return new CStandInStage(s.log, s.kind, std::to_string(s.kind));
            });
        if (withWriter)
            RegisterWriterCreator([this](const tWriterSettings& w) {
                writers.push_back(w.name);
                return new CStandInStage(w.log, w.kind, w.name);
            });
    }
    ~StandIns() { ClearStageCreators(); }
};

struct AddList {
    unsigned char list[32] = {};
    AddList(std::initializer_list<int> kinds) {
        for (int k : kinds) list[k] = 1;
    }
};

// Processor numbers and the stage kinds of each.
std::vector<std::pair<int, std::vector<int>>> Layout(const CSWS& chain) {
    std::vector<std::pair<int, std::vector<int>>> out;
    for (const auto& p : chain.Processors()) {
        std::vector<int> kinds;
        for (const auto& c : p->Calculations()) kinds.push_back(c->GetType());
        out.emplace_back(p->ID(), kinds);
    }
    return out;
}

struct Chain {
    CFakeScannerData data;
    CSWS sws;
    explicit Chain(int cameras = 1) : data(10, cameras), sws(&data, 0, "Test", &g_PipralLog, nullptr, 0) {}
};

TEST(ProcessorChain, EmptyAddListGivesOneProcessorWithFirstAndLastStage) {
    StandIns none({});
    Chain c;
    AddList list({});
    EXPECT_EQ(c.sws.AddProcessorsAndCalculations(4, list.list), 1);
    using L = std::vector<std::pair<int, std::vector<int>>>;
    EXPECT_EQ(Layout(c.sws), (L{{0, {eML, eMB}}}));
}

TEST(ProcessorChain, OneProcessorOrOneProcessorPerStage) {
    using L = std::vector<std::pair<int, std::vector<int>>>;
    struct Case {
        int n;
        L layout;
    };
    const Case cases[] = {
        {1, {{-1, {eML, 2, 8, 24, eMB}}}},
        {4, {{-1, {eML}}, {0, {2}}, {1, {8}}, {2, {24}}, {3, {eMB}}}},
    };
    for (const auto& tc : cases) {
        StandIns stages({2, 8, 24});
        Chain c;
        AddList list({2, 8, 12, 24});  // 12: no such stage in this build
        EXPECT_EQ(c.sws.AddProcessorsAndCalculations(tc.n, list.list), tc.n);
        EXPECT_EQ(Layout(c.sws), tc.layout) << tc.n;
        EXPECT_EQ(list.list[2], 1);
        EXPECT_EQ(list.list[12], 0);
        EXPECT_EQ(c.sws.Processors().front()->IsRigid(), true);
    }
}

TEST(ProcessorChain, BadAddListsAreRefused) {
    StandIns stages({2});
    {
        Chain c;
        AddList list({2, 31});
        EXPECT_THROW(c.sws.AddProcessorsAndCalculations(2, list.list), CPipralError);
    }
    {
        Chain c;
        AddList list({2});
        EXPECT_THROW(c.sws.AddProcessorsAndCalculations(0, list.list), CPipralError);
    }
}

TEST(CreationRules, SeamStagesNeedSeveralCameras) {
    StandIns stages({15, 21, 22, 23, 25, 26, 28});
    for (int cameras : {1, 2}) {
        Chain c(cameras);
        AddList list({15, 21, 22, 23, 25, 26, 28});
        c.sws.AddProcessorsAndCalculations(1, list.list);
        for (int k : {15, 21, 22, 23, 25, 26}) EXPECT_EQ(list.list[k], cameras > 1 ? 1 : 0) << k;
        EXPECT_EQ(list.list[28], 0);  // no random stitch pixels in this scanner data
    }
}

TEST(CreationRules, IniSwitches) {
    struct Case {
        const char* ini;
        std::vector<int> kinds;
        std::map<int, int> expected;  // add-list entries afterwards
        const char* logText;
    };
    const Case cases[] = {
        {"[PROCESSOR]\nBLACKCORRECTION=1\nBCO=0\n", {2}, {{2, 0}}, "  - Inifile deactivates CCalcBlackCorrection"},
        {"[PROCESSOR]\nBLACKCORRECTION=0\nBCO=1\n", {2}, {{2, 0}}, "  - Inifile deactivates CCalcBlackCorrection"},
        {"[PROCESSOR]\nGAMMA=1\n", {2, 24}, {{2, 1}, {24, 1}}, "::AddCalculation(new CCalcGamma())"},
        {"[PROCESSOR]\nLGO_TYPE=5\n", {3, 6}, {{3, 0}, {6, 0}}, "    No LGO calculation added"},
        {"[PROCESSOR]\nLGO_TYPE=2\n", {3, 6}, {{3, 1}, {6, 0}}, "::AddCalculation(new CCalcLGO_KPlates())"},
        {"[PROCESSOR]\nCFC_DIVISIONS=0\n", {16}, {{16, 1}}, nullptr},
        {"[PROCESSOR]\nLA_v1=0\n", {25, 26}, {{25, 0}, {26, 1}}, "  - Inifile deactivates CCalcLiveAlignment"},
    };
    for (const auto& tc : cases) {
        StandIns stages({2, 3, 16, 24, 25, 26});
        IniFile ini(tc.ini);
        CapturedLog log(2);
        Chain c(2);
        AddList list({});
        for (int k : tc.kinds) list.list[k] = 1;
        c.sws.AddProcessorsAndCalculations(1, list.list);
        for (const auto& [k, v] : tc.expected) EXPECT_EQ(list.list[k], v) << tc.ini << " kind " << k;
        if (tc.logText) {
            EXPECT_GE(log.Count(tc.logText), 1u) << tc.ini;
        }
        if (std::string(tc.ini).find("CFC_DIVISIONS") != std::string::npos) {
            EXPECT_TRUE(stages.created.empty());
        }
        if (std::string(tc.ini).find("LGO_TYPE=2") != std::string::npos) {
            ASSERT_EQ(stages.created.size(), 2u);  // entries 3 and 6: two stages, both of kind 3
            EXPECT_EQ(stages.created[0].variant, 2);
            EXPECT_EQ(stages.created[1].kind, 3);
        }
    }
}

TEST(CreationRules, ColourFringeInstancesAndWriters) {
    StandIns stages({16}, true);
    IniFile ini("[PROCESSOR]\nWRITER_ALL=1\n");
    Chain c;
    AddList list({16});
    EXPECT_EQ(c.sws.AddProcessorsAndCalculations(4, list.list), 4);
    ASSERT_EQ(stages.created.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stages.created[static_cast<size_t>(i)].instance, i);
        EXPECT_EQ(stages.created[static_cast<size_t>(i)].divisions, 3);
        EXPECT_EQ(stages.created[static_cast<size_t>(i)].alignment, 4);
    }
    EXPECT_EQ(stages.writers, (std::vector<std::string>{"33_FIRST", "16_CFC", "16_CFC1", "16_CFC2", "34_LAST"}));
    using L = std::vector<std::pair<int, std::vector<int>>>;
    EXPECT_EQ(Layout(c.sws), (L{{-1, {eML, eWRI}}, {0, {16, eWRI}}, {1, {16, eWRI}}, {2, {16, eWRI}}, {3, {eWRI, eMB}}}));
}

TEST(CreationRules, WriterAtStartIsNamedInput) {
    StandIns stages({}, true);
    IniFile ini("[PROCESSOR]\nWRITER_START=1\nWRITER_END=1\n");
    Chain c;
    AddList list({12});
    c.sws.AddProcessorsAndCalculations(1, list.list);
    EXPECT_EQ(stages.writers, (std::vector<std::string>{"INPUT", "OUTPUT"}));
}

TEST(ProcessorChain, PaddingValuesOfThePaddingStages) {
    StandIns stages({8});
    Chain empty;
    EXPECT_EQ(empty.sws.GetPaddingAlignment(0, 0), -1);
    EXPECT_EQ(empty.sws.GetMinimumPadding(0, 1), -1);
    Chain c;
    AddList list({8});
    c.sws.AddProcessorsAndCalculations(3, list.list);
    c.sws.SetPaddingAlignment(0, 1, 16);
    c.sws.SetMinimumPadding(1, 0, 4);
    EXPECT_EQ(c.sws.GetPaddingAlignment(0, 1), 16);  // the last stage, in the last processor
    EXPECT_EQ(c.sws.GetPaddingAlignment(0, 0), 0);
    EXPECT_EQ(c.sws.GetMinimumPadding(1, 0), 4);
}

TEST(ProcessorChain, PerformanceShareIsCutToOneDecimal) {
    StandIns stages({8});
    Chain c;
    AddList list({8});
    c.sws.AddProcessorsAndCalculations(1, list.list);
    CapturedLog log(1);
    for (const auto& cal : c.sws.Processors().front()->Calculations())
        if (auto* s = dynamic_cast<CStandInStage*>(cal.get()))
            s->SetSeconds(0.5);
    c.sws.PrintPerformanceTest(2.0);
    EXPECT_EQ(log.Count("PERF eDNS : 0.500 seconds (25.00%)"), 1u);
    c.sws.PrintPerformanceTest(3.0);
    EXPECT_EQ(log.Count("PERF eDNS : 0.500 seconds (16.60%)"), 1u);  // 16.66 cut, not rounded
}

// The client's side: writes and reads through the chain.
struct RunningChain {
    static constexpr int kPixels = 10, kLine = 30, kLines = 16;
    CFakeScannerData data{kPixels};
    CSWS sws{&data, 0, "Run", &g_PipralLog, nullptr, 0};
    explicit RunningChain(int processors, std::initializer_list<int> stages = {}) {
        AddList list({});
        for (int k : stages) list.list[k] = 1;
        sws.AddProcessorsAndCalculations(processors, list.list);
        sws.SetBufferSize(kLine * kLines, 0);
        sws.Init(&data, false, false, 0, false, list.list, eRegular);
    }
    void Prepare() {
        unsigned char all[32];
        std::fill(std::begin(all), std::end(all), 1);
        sws.ResetCalculationLinks();
        sws.EnableCalculations(all);
        sws.SetupCalculations(false, false, 0, false, nullptr, eRegular);
        pipral::CImPar p = MakeImPar(kPixels, 3, false);
        ASSERT_EQ(sws.SetupForScan(p, nullptr), 0);
        sws.SetMaxNrLines(0);
    }
    // Raw buffers of `lines` lines each; byte k of line l is l * 7 + k.
    void Feed(int buffers, int lines, bool last = true) {
        int line = 0;
        for (int b = 0; b < buffers; ++b) {
            tBuffer* t = sws.AllocateWriteBuffer();
            ASSERT_NE(t, nullptr);
            for (int l = 0; l < lines; ++l, ++line)
                for (int k = 0; k < kLine; ++k) t->pData[l * kLine + k] = static_cast<unsigned char>(line * 7 + k);
            t->lNrUsed = lines * kLine;
            t->bLastBuffer = last && b == buffers - 1;
            sws.SubmitWriteBuffer();
        }
    }
    std::vector<unsigned char> ReadAll() {
        std::vector<unsigned char> out;
        for (;;) {
            tBuffer* b = sws.AllocateReadBuffer(0);
            if (!b)
                break;
            const bool last = b->bLastBuffer;
            out.insert(out.end(), b->pData, b->pData + b->lNrUsed);
            sws.SubmitReadBuffer(b->lNrUsed);
            if (last)
                break;
        }
        return out;
    }
};

std::vector<unsigned char> Expected(int lines) {
    std::vector<unsigned char> v;
    for (int l = 0; l < lines; ++l)
        for (int k = 0; k < RunningChain::kLine; ++k) v.push_back(static_cast<unsigned char>(l * 7 + k));
    return v;
}

TEST(ProcessorChain, LinesPassOneOrSeveralProcessors) {
    for (int processors : {1, 3}) {
        StandIns stages({8});
        RunningChain c(processors, {8});
        for (int scan = 0; scan < 2; ++scan) {
            c.Prepare();
            c.sws.Start();
            c.Feed(3, 5);
            EXPECT_EQ(c.ReadAll(), Expected(15)) << processors;
            EXPECT_TRUE(c.sws.Stop());
        }
    }
}

TEST(ProcessorChain, BypassAllSendsWritesStraightToTheReader) {
    RunningChain c(2);
    c.sws.SetBypassAll(true);
    c.Prepare();
    c.sws.Start();
    for (const auto& p : c.sws.Processors()) EXPECT_FALSE(p->IsRunning());
    c.Feed(1, 4);
    EXPECT_EQ(c.ReadAll(), Expected(4));
}

TEST(ProcessorChain, ReaderMayTakeABufferInPortions) {
    RunningChain c(1);
    c.sws.SetBypassAll(true);
    c.Prepare();
    c.Feed(1, 10);  // 300 bytes
    tBuffer* first = c.sws.AllocateReadBuffer(0);
    ASSERT_NE(first, nullptr);
    unsigned char* start = first->pData;
    c.sws.SubmitReadBuffer(120);
    tBuffer* again = c.sws.AllocateReadBuffer(0);
    EXPECT_EQ(again->pData, start + 120);
    const int32_t left = again->lNrUsed;
    EXPECT_EQ(left, 180);
    EXPECT_THROW(c.sws.SubmitReadBuffer(181), CPipralError);
    c.sws.SubmitReadBuffer(180);
    EXPECT_EQ(c.sws.EndPool().FillDifference(), 0);  // given back
}

// Stop in the middle of a scan and destruction while the threads run.
TEST(ProcessorChain, StopMidScanAndDestructionEndCleanly) {
    StandIns stages({8, 24});
    for (int round = 0; round < 10; ++round) {
        auto c = std::make_unique<RunningChain>(4, std::initializer_list<int>{8, 24});
        c->Prepare();
        c->sws.Start();
        c->Feed(2, 5, false);  // no last buffer: the threads wait for more
        if (round % 2 == 0) {
            EXPECT_TRUE(c->sws.Stop());
            EXPECT_TRUE(c->sws.IsIdle());
        }
        c.reset();
    }
}

}  // namespace

namespace {
// A stand-in that records the per-scan values the chain hands it; as a gamma
// stage it refuses a table that is not three planes of 4096 bytes.
class CRecordingStage : public CStandInStage {
public:
    using CStandInStage::CStandInStage;
    void SetGammaBuffer(const unsigned char* table, int size, int precision) override {
        if (table && size != 3 * 4096)
            throw std::runtime_error("Unexpected gamma ram size");
        gamma.push_back({table, size, precision});
    }
    void SetBlurring(int blurring) override { blurrings.push_back(blurring); }
    void SetBlackCorrectionValues(const std::vector<float>& values) override { black.push_back(values); }
    struct Gamma {
        const unsigned char* table;
        int size, precision;
    };
    std::vector<Gamma> gamma;
    std::vector<int> blurrings;
    std::vector<std::vector<float>> black;
};

std::map<int, CRecordingStage*> Recorders(const CSWS& chain) {
    std::map<int, CRecordingStage*> out;
    for (const auto& p : chain.Processors())
        for (const auto& c : p->Calculations())
            if (auto* r = dynamic_cast<CRecordingStage*>(c.get()))
                out[r->Kind()] = r;
    return out;
}

// Random stitch pixels, so that the stitching rule creates its stage.
struct StitchingData : CFakeScannerData {
    StitchingData() : CFakeScannerData(10, 2) {
        SetStitchLimits(0, 0, 1);
        SetStitchLimits(1, 1, 0);
    }
};
}  // namespace

TEST(ProcessorChain, PerScanValuesReachOnlyTheStagesOfTheirKind) {
    const std::vector<int> kinds = {eBCO, ePGO, eGAM, eOVLP, eST};
    for (int processors : {1, 4}) {
        ClearStageCreators();
        for (int kind : kinds)
            RegisterStageCreator(kind, [](const tStageSettings& s) {
                return new CRecordingStage(s.log, s.kind, std::to_string(s.kind));
            });
        StitchingData data;
        int scanNumber = 7;
        CapturedLog log(3);
        {
            CSWS chain(&data, 0, "Test", &g_PipralLog, &scanNumber, 0);
            unsigned char list[32] = {};
            for (int kind : kinds) list[kind] = 1;
            chain.AddProcessorsAndCalculations(processors, list);
            auto r = Recorders(chain);
            ASSERT_EQ(r.size(), kinds.size()) << processors;

            const std::vector<unsigned char> table(3 * 4096, 9);
            chain.SetGammaBuffer(table.data(), static_cast<int>(table.size()), 1);
            chain.SetBlurring(1);
            chain.SetBlackCorrectionValues({1.f, 2.f, 3.f});
            for (int kind : kinds) {
                EXPECT_EQ(r[kind]->gamma.size(), kind == eGAM ? 1u : 0u) << kind;
                EXPECT_EQ(r[kind]->blurrings.size(), kind == eST ? 1u : 0u) << kind;
                EXPECT_EQ(r[kind]->black.size(), kind == eBCO ? 1u : 0u) << kind;
            }
            EXPECT_EQ(r[eGAM]->gamma[0].table, table.data());
            EXPECT_EQ(r[eGAM]->gamma[0].size, 3 * 4096);
            EXPECT_EQ(r[eGAM]->gamma[0].precision, 1);
            EXPECT_EQ(r[eST]->blurrings, std::vector<int>{1});
            EXPECT_EQ(r[eBCO]->black[0], (std::vector<float>{1.f, 2.f, 3.f}));

            // A table of the wrong size reaches the caller as the stage's error.
            try {
                chain.SetGammaBuffer(table.data(), 100, 1);
                ADD_FAILURE() << "wrong gamma size taken";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Unexpected gamma ram size");
            }
            EXPECT_EQ(r[eGAM]->gamma.size(), 1u);
            // Gamma switched off (no table, a length) and "keep" (nothing) also reach the stage.
            chain.SetGammaBuffer(nullptr, 12288, 1);
            chain.SetGammaBuffer(nullptr, 0, 1);
            EXPECT_EQ(r[eGAM]->gamma.size(), 3u);
        }
        // The banner for each call that names a table or a length (three here), never for an empty one.
        EXPECT_EQ(log.Count("***************************************************  NEW SCAN (7) "
                            "*****************************************************"),
                  3u);
        EXPECT_EQ(log.Count("Blurring : 1"), 1u);
        ClearStageCreators();
    }
}

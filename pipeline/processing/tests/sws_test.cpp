/*
 * Tests CSWS, which builds a chain of processors from an add list indexed by stage kind and
 * carries raw buffers from a writer to a reader. The first tests compare the stages and pools that
 * the list, the camera count and the ini file lead to. The later ones run whole scans, and compare
 * the pass-through with the copying path on equal input. Stage creators are registered
 * process-wide, so they must be in place before AddProcessorsAndCalculations and be cleared before
 * what they capture goes away. A scan runs selection, setup, Start, feed and read, then Stop.
 */
#include "pipeline/processing/sws.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/calc/make_lines.h"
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
        // Drops what is registered, so that kinds not named here have no creator.
        ClearStageCreators();
        for (int kind : kinds)
            RegisterStageCreator(kind, [this](const tStageSettings& s) {
                // Recorded in the order of creation, with the settings the chain chose, so tests
                // can check both the number of stages and their parameters.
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

// Kinds must be below 32, the size of the list. The chain writes back into it: an entry whose
// stage is not built is set to 0.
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
    // Declared before the chain, which is given its address, and so destroyed after it.
    CFakeScannerData data;
    CSWS sws;
    explicit Chain(int cameras = 1) : data(10, cameras), sws(&data, 0, "Test", &g_PipralLog, nullptr, 0) {}
};

TEST(ProcessorChain, EmptyAddListGivesOneProcessorWithFirstAndLastStage) {
    StandIns none({});
    Chain c;
    AddList list({});
    // Four processors are asked for, but with no stage in between a single one is built. It has
    // the number 0, not -1, and holds both end stages.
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
    // With 1 all five stages share processor -1. With 4 each stage gets its own processor: five of
    // them, numbered -1 to 3, while the call still returns 4, the number asked for.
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
        // The entry without a stage is cleared, so the list tells afterwards what the chain really
        // holds.
        EXPECT_EQ(list.list[12], 0);
        EXPECT_EQ(c.sws.Processors().front()->IsRigid(), true);
    }
}

TEST(ProcessorChain, BadAddListsAreRefused) {
    StandIns stages({2});
    {
        Chain c;
        // Kind 31 is an error, unlike kind 12 in the test above, which is just cleared.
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
    // The same list is built for one and for two cameras; with one camera all the seam kinds are
    // turned down and their entries set to 0.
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
    // Either BCO=0 or BLACKCORRECTION=0 is enough to drop kind 2. LGO uses two entries, 3 and 6:
    // type 5 clears both, while type 2 builds two stages of kind 3 and leaves entry 3 alone set.
    // CFC_DIVISIONS=0 builds no colour fringe stage although entry 16 stays 1, so the list cannot
    // show it and the creations are checked as well. LA_v1=0 takes out kind 25 but not 26.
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
        // Two cameras, as the camera rule would otherwise drop kinds 25 and 26 before the ini
        // switch could matter.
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
            // The ini's LGO_TYPE arrives as the variant.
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
    // One add-list entry gives three stages here, the default number of divisions. Each is told
    // its own instance, 0 to 2, and the common count of 3.
    ASSERT_EQ(stages.created.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stages.created[static_cast<size_t>(i)].instance, i);
        EXPECT_EQ(stages.created[static_cast<size_t>(i)].divisions, 3);
        EXPECT_EQ(stages.created[static_cast<size_t>(i)].alignment, 4);
    }
    // A stage's writer is named by kind and short name, and further instances add their number:
    // 16_CFC, 16_CFC1, 16_CFC2. 33 and 34 stand for the two ends of the chain.
    EXPECT_EQ(stages.writers, (std::vector<std::string>{"33_FIRST", "16_CFC", "16_CFC1", "16_CFC2", "34_LAST"}));
    using L = std::vector<std::pair<int, std::vector<int>>>;
    // A writer shares the processor of the stage it follows, so writers add no processors. The
    // last one sits before the end stage instead of after it.
    EXPECT_EQ(Layout(c.sws), (L{{-1, {eML, eWRI}}, {0, {16, eWRI}}, {1, {16, eWRI}}, {2, {16, eWRI}}, {3, {eWRI, eMB}}}));
}

// Counts of Pipral.ini that would leave a pool without buffers, ask for
// millions of them or build a million colour fringe stages keep their
// defaults, with one log line each, however often they are read.
TEST(CreationRules, OutOfRangeCountsKeepTheirDefaults) {
    struct Case {
        const char* ini;
        int start, inBetween, end, fringeStages;
        const char* logText;  // null: no line
    };
    // The defaults are 10 start, 20 in-between and 10 end buffers and 3 fringe stages. A bad count
    // changes nothing but the log, so those rows expect all four defaults and differ in their
    // text. Both ends of a range are accepted: 1 and 100 for buffers, 0 and 16 for divisions.
    const Case cases[] = {
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_START_BUFFERS=0\n", 10, 20, 10, 3,
         "Pipral.ini [BUFFERING_SYSTEM] NR_START_BUFFERS = 0 is outside 1 ... 100, the default 10 is used"},
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_START_BUFFERS=-1\n", 10, 20, 10, 3, "NR_START_BUFFERS = -1 is outside"},
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_START_BUFFERS=100000000\n", 10, 20, 10, 3,
         "NR_START_BUFFERS = 100000000 is outside"},
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_END_BUFFERS=0\n", 10, 20, 10, 3, "NR_END_BUFFERS = 0 is outside"},
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_END_BUFFERS=-1\n", 10, 20, 10, 3, "NR_END_BUFFERS = -1 is outside"},
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_END_BUFFERS=100000000\n", 10, 20, 10, 3,
         "NR_END_BUFFERS = 100000000 is outside"},
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_INBETWEEN_BUFFERS=0\n", 10, 20, 10, 3,
         "Pipral.ini [BUFFERING_SYSTEM] NR_INBETWEEN_BUFFERS = 0 is outside 1 ... 100, the default 20 is used"},
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_INBETWEEN_BUFFERS=-1\n", 10, 20, 10, 3,
         "NR_INBETWEEN_BUFFERS = -1 is outside"},
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_INBETWEEN_BUFFERS=100000000\n", 10, 20, 10, 3,
         "NR_INBETWEEN_BUFFERS = 100000000 is outside"},
        {"[PROCESSOR]\nCFC_DIVISIONS=1000000\n", 10, 20, 10, 3,
         "Pipral.ini [PROCESSOR] CFC_DIVISIONS = 1000000 is outside 0 ... 16, the default 3 is used"},
        {"[PROCESSOR]\nCFC_DIVISIONS=-1\n", 10, 20, 10, 3, "CFC_DIVISIONS = -1 is outside"},
        // the ends of the ranges are taken as they are
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_START_BUFFERS=1\nNR_END_BUFFERS=100\nNR_INBETWEEN_BUFFERS=1\n"
         "[PROCESSOR]\nCFC_DIVISIONS=16\n",
         1, 1, 100, 16, nullptr},
        {"[BUFFERING_SYSTEM]\nOVERRULE=1\nNR_START_BUFFERS=100\nNR_END_BUFFERS=1\nNR_INBETWEEN_BUFFERS=100\n"
         "[PROCESSOR]\nCFC_DIVISIONS=0\n",
         100, 100, 1, 0, nullptr},
        // without OVERRULE the counts are not read
        {"[BUFFERING_SYSTEM]\nNR_START_BUFFERS=0\nNR_END_BUFFERS=0\nNR_INBETWEEN_BUFFERS=0\n", 10, 20, 10, 3, nullptr},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.ini);
        StandIns stages({16});
        IniFile ini(tc.ini);
        CapturedLog log(1);
        Chain c;
        AddList list({16});
        c.sws.AddProcessorsAndCalculations(2, list.list);
        EXPECT_EQ(static_cast<int>(stages.created.size()), tc.fringeStages);
        // Small buffers keep the pools of 100 cheap.
        c.sws.SetBufferSize(64, 0);
        // Two rounds read the counts again; the log must still hold one line.
        for (int scan = 0; scan < 2; ++scan) c.sws.Init(&c.data, false, false, 0, false, list.list, eRegular);
        ASSERT_GE(c.sws.Processors().size(), tc.fringeStages > 0 ? 2u : 1u);
        // The first processor's pool is the start pool, and the next processor's pool is an
        // in-between one. Without fringe stages there may be no second processor, so the
        // in-between count is checked only when there are some.
        EXPECT_EQ(c.sws.Processors().front()->BufferSystem().NrBuffers(), tc.start);
        if (tc.fringeStages > 0) {
            EXPECT_EQ(c.sws.Processors()[1]->BufferSystem().NrBuffers(), tc.inBetween);
        }
        EXPECT_EQ(c.sws.EndPool().NrBuffers(), tc.end);
        if (tc.logText) {
            EXPECT_EQ(log.Count(tc.logText), 1u);
        }
        // Counts the complaints about all keys, so a line about a key other than the expected one
        // fails too.
        EXPECT_EQ(log.Count("is outside"), tc.logText ? 1u : 0u);
    }
}

TEST(CreationRules, WriterAtStartIsNamedInput) {
    StandIns stages({}, true);
    IniFile ini("[PROCESSOR]\nWRITER_START=1\nWRITER_END=1\n");
    Chain c;
    // Kind 12 has no creator here, so just the writers are created. Switched on singly they are
    // called INPUT and OUTPUT, not 33_FIRST and 34_LAST as with WRITER_ALL.
    AddList list({12});
    c.sws.AddProcessorsAndCalculations(1, list.list);
    EXPECT_EQ(stages.writers, (std::vector<std::string>{"INPUT", "OUTPUT"}));
}

TEST(ProcessorChain, PaddingValuesOfThePaddingStages) {
    StandIns stages({8});
    Chain empty;
    // Before any stage exists there is nothing to ask, and both getters return -1. Once the chain
    // is built, a value that was not set reads 0.
    EXPECT_EQ(empty.sws.GetPaddingAlignment(0, 0), -1);
    EXPECT_EQ(empty.sws.GetMinimumPadding(0, 1), -1);
    Chain c;
    AddList list({8});
    c.sws.AddProcessorsAndCalculations(3, list.list);
    // Each setter changes the one entry named by its two indices: after (0, 1) is set to 16, (0,
    // 0) still reads 0.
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
    // The real first and last stages fail the cast, so kind 8 alone gets a time.
    for (const auto& cal : c.sws.Processors().front()->Calculations())
        if (auto* s = dynamic_cast<CStandInStage*>(cal.get()))
            s->SetSeconds(0.5);
    // 0.5 of 2.0 seconds is 25 %. The share is printed with two decimals though it is cut to one,
    // so 0.5 of 3.0 seconds, 16.66 %, shows as 16.60.
    c.sws.PrintPerformanceTest(2.0);
    EXPECT_EQ(log.Count("PERF eDNS : 0.500 seconds (25.00%)"), 1u);
    c.sws.PrintPerformanceTest(3.0);
    EXPECT_EQ(log.Count("PERF eDNS : 0.500 seconds (16.60%)"), 1u);  // 16.66 cut, not rounded
}

// The client's side: writes and reads through the chain.
struct RunningChain {
    // A line is 10 pixels of 3 bytes, 30 bytes, and a raw buffer holds 16 lines, 480 bytes.
    // Feeding more lines than that per buffer would write past its end.
    static constexpr int kPixels = 10, kLine = 30, kLines = 16;
    CFakeScannerData data{kPixels};
    CSWS sws{&data, 0, "Run", &g_PipralLog, nullptr, 0};
    // Registers no creators itself, so a test that passes stages has to make its StandIns first;
    // otherwise their entries are dropped.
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
        // The links go back to the full chain before the new selection, because selecting again
        // over a chain with bypassed stages throws. The setups follow the selection since they
        // work on the stages it left active.
        sws.ResetCalculationLinks();
        sws.EnableCalculations(all);
        sws.SetupCalculations(false, false, 0, false, nullptr, eRegular);
        pipral::CImPar p = MakeImPar(kPixels, 3, false);
        ASSERT_EQ(sws.SetupForScan(p, nullptr), 0);
        sws.SetMaxNrLines(0);
    }
    // Raw buffers of `lines` lines each; byte k of line l is l * 7 + k.
    void Feed(int buffers, int lines, bool last = true) {
        // The line number runs on across the buffers, so a lost, doubled or swapped buffer shows
        // up in the bytes. With last false the scan stays open and the threads go on waiting.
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
            // Read before the submit, after which the buffer may be filled anew. Submitting its
            // full length gives it back in one step.
            const bool last = b->bLastBuffer;
            out.insert(out.end(), b->pData, b->pData + b->lNrUsed);
            sws.SubmitReadBuffer(b->lNrUsed);
            if (last)
                break;
        }
        return out;
    }
};

// The bytes Feed writes for the first lines of a scan, by the same formula; three buffers of five
// lines match Expected(15).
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
        // The second scan shows that a stopped chain can be prepared and started again.
        for (int scan = 0; scan < 2; ++scan) {
            c.Prepare();
            c.sws.Start();
            // Three buffers fit the ten of the start pool, so one thread can first write
            // everything and then read.
            c.Feed(3, 5);
            EXPECT_EQ(c.ReadAll(), Expected(15)) << processors;
            EXPECT_TRUE(c.sws.Stop());
        }
    }
}

TEST(ProcessorChain, BypassAllSendsWritesStraightToTheReader) {
    RunningChain c(2);
    // Set before Prepare, so that the setup already takes the short way. Start then launches no
    // thread, and the four lines still reach the reader.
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
    // Taking 120 of 300 bytes keeps the buffer with the reader: the next allocate returns the same
    // memory 120 bytes further on, with 180 left.
    c.sws.SubmitReadBuffer(120);
    tBuffer* again = c.sws.AllocateReadBuffer(0);
    EXPECT_EQ(again->pData, start + 120);
    const int32_t left = again->lNrUsed;
    EXPECT_EQ(left, 180);
    // One byte more than is left is refused and takes nothing, so the 180 can still be submitted
    // below.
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
        // Even rounds stop the chain first; odd rounds destroy it with its threads still waiting,
        // so the destructor has to end them.
        if (round % 2 == 0) {
            EXPECT_TRUE(c->sws.Stop());
            EXPECT_TRUE(c->sws.IsIdle());
        }
        c.reset();
    }
}

// ---- a chain of only the first and last stage: the pass-through against
// the copying path on the same raw buffers.

struct RawBuffer {
    int lines = 0;
    int extra = 0;  // bytes of an incomplete line after the lines
    bool last = false;
    int32_t returnVal = 0, errVal = 0;
};
struct PassCase {
    const char* name;
    std::vector<RawBuffer> feed;
    int height = 0;         // output lines, 0: no limit
    int leadingLines = 0;   // lines the scanner sends before the image
    int leftPadding = 0;    // pixels of padding before each raw line
};
// Whole offers room for 64 lines and Portions 47 bytes, which is no multiple of the 30-byte line,
// so reads end inside lines. Lines goes through the chain's own line reader.
enum class ReadStyle { Whole, Portions, Lines };

struct ReadOut {
    std::vector<unsigned char> bytes;
    bool markersRight = true;  // every read's marker word names the raw buffer of its last line
    bool ended = false;
    int32_t returnVal = 0, errVal = 0;
};

// Raw line l of the scan: padding bytes (the buffer's number), then byte k =
// l * 7 + k.
ReadOut RunScan(const PassCase& tc, bool passThrough, ReadStyle style, RunningChain& c) {
    c.sws.SetPassThroughAllowed(passThrough);
    c.sws.SetMinimumPadding(0, 0, tc.leftPadding);
    c.sws.SetPaddingAlignment(0, 0, tc.leftPadding > 0 ? 1 : 0);
    unsigned char all[32];
    std::fill(std::begin(all), std::end(all), 1);
    c.sws.ResetCalculationLinks();
    c.sws.EnableCalculations(all);
    c.sws.SetupCalculations(false, false, 0, false, nullptr, eRegular);
    pipral::CImPar p = MakeImPar(RunningChain::kPixels, 3, false, tc.height);
    EXPECT_EQ(c.sws.SetupForScan(p, nullptr), 0);
    c.sws.SetMaxNrLines(0);
    unsigned char record[16] = {};
    const int32_t leading = tc.leadingLines;
    // The count of leading lines sits at byte 5 of the record, which is not aligned for an int,
    // hence the copy.
    std::memcpy(record + 5, &leading, sizeof leading);
    c.sws.SetScanStartInfo(record);
    // Makes sure the wanted path is really taken; otherwise the comparison could set the copying
    // path against itself.
    EXPECT_EQ(c.sws.PassesThrough(), passThrough) << tc.name;
    c.sws.Start();
    const int out = RunningChain::kLine;
    // Length of a raw line: the output line plus the left padding, as the line-making stage worked
    // it out. If no such stage is found, both lengths are 30.
    int in = out;
    for (const auto& proc : c.sws.Processors())
        for (const auto& stage : proc->Calculations())
            if (dynamic_cast<CCalcMakeLines*>(stage.get()))
                in = stage->InputParameters().bytesPerLine;
    std::thread writer([&] {
        int line = 0;
        for (size_t n = 0; n < tc.feed.size(); ++n) {
            const RawBuffer& r = tc.feed[n];
            // A writer that gets no buffer within five seconds gives up, so the join below cannot
            // hang on it.
            tBuffer* t = c.sws.AllocateWriteBufferWithin(5000);
            if (!t)
                return;
            unsigned char* d = t->pData;
            for (int l = 0; l < r.lines; ++l, ++line) {
                // Fills the padding with the buffer's number counted from 1, so that 0 can mean
                // that no marker was there.
                std::memset(d, static_cast<int>(n + 1), static_cast<size_t>(in - out));
                for (int k = 0; k < out; ++k) d[in - out + k] = static_cast<unsigned char>(line * 7 + k);
                d += in;
            }
            // The bytes of an unfinished line, with a fixed value so they stand out if they get
            // into the output.
            std::memset(d, 0x55, static_cast<size_t>(r.extra));
            t->lNrUsed = r.lines * in + r.extra;
            t->bLastBuffer = r.last;
            t->ReturnVal = r.returnVal;
            t->ErrVal = r.errVal;
            c.sws.SubmitWriteBuffer();
        }
    });
    // Looks up the buffer number by raw line: three buffers of five lines give five times 1, five
    // times 2 and five times 3.
    std::vector<int> bufferOfLine;
    for (size_t n = 0; n < tc.feed.size(); ++n)
        bufferOfLine.insert(bufferOfLine.end(), static_cast<size_t>(tc.feed[n].lines), static_cast<int>(n + 1));
    ReadOut o;
    std::vector<unsigned char> scratch(RunningChain::kLine * 64);
    int nothing = 0;  // reads in a row that found no buffer
    // Three empty reads in a row, about two seconds each, or 1000 reads in all end the loop, so a
    // scan without a last buffer fails instead of hanging.
    for (int reads = 0; reads < 1000 && !o.ended && nothing < 3; ++reads) {
        tReadLines r;
        if (style == ReadStyle::Lines) {
            // Two and a half lines of room: the reads split the buffers.
            c.sws.ReadLinesWithin(0, 2000, scratch.data(), out * 5 / 2, out, r);
        } else {
            ReadLinesThrough([&] { return c.sws.AllocateReadBufferWithin(0, 2000); },
                             [&](int bytes) { c.sws.SubmitReadBuffer(bytes); }, scratch.data(),
                             style == ReadStyle::Whole ? static_cast<int>(scratch.size()) : 47, 47, r);
        }
        nothing = r.got ? 0 : nothing + 1;
        o.bytes.insert(o.bytes.end(), scratch.begin(), scratch.begin() + r.bytes);
        int32_t marker = 0;
        std::memcpy(&marker, r.lineInfo + kLineInfoMarker, sizeof marker);
        // The marker is compared when the read ends on a full line, since the line number is then
        // found at the start of the final 30 bytes.
        if (r.bytes >= out && r.bytes % out == 0 && style != ReadStyle::Portions) {
            const size_t line = scratch[static_cast<size_t>(r.bytes - out)] / 7;
            const int n = line < bufferOfLine.size() ? bufferOfLine[line] : -1;
            // The marker is four padding bytes read as one number, so buffer 2 gives 0x02020202.
            // Below four pixels of padding 0 is expected.
            const int32_t expected = tc.leftPadding > 3 ? n * 0x01010101 : 0;
            if (marker != expected)
                o.markersRight = false;
        }
        // A read can see the last flag while part of that buffer is still to come, so the scan
        // ends, and its codes are taken, once the buffer is used up.
        if (r.whole && r.last) {
            o.ended = true;
            o.returnVal = r.returnVal;
            o.errVal = r.errVal;
        }
    }
    // Joined before Stop, so that the stop cannot cut the feed short.
    writer.join();
    EXPECT_TRUE(c.sws.Stop());
    return o;
}

// A buffer's values are lines, extra bytes, last flag, return value and error value; after the
// buffers come height, leading lines and left padding. In the combined case 24 raw lines lose 4
// leading ones and the remaining 20 are cut to 15. Later tests pick cases by index, so new ones
// belong at the end.
const PassCase kPassCases[] = {
    {"whole scan", {{5}, {5}, {5, 0, true, 2, 0x3B09}}},
    {"part-filled last buffer", {{8}, {8}, {3, 0, true, 2, 0x3B09}}},
    {"empty last buffer", {{8}, {6}, {0, 0, true, 2, 0x3B09}}},
    {"no data at all", {{0}, {0, 0, true, 2, 0x3B09}}},
    {"empty buffers before and between", {{0}, {4}, {0}, {0}, {4}, {0, 0, true, 2, 0x3B09}}},
    {"lines past the output height", {{8}, {8}, {8}, {2, 0, true, 2, 0x3B09}}, 12},
    {"leading lines removed", {{3}, {8}, {4, 0, true, 2, 0x3B09}}, 0, 5},
    {"left padding with marker words", {{6}, {6}, {6, 0, true, 2, 0x3B09}}, 0, 0, 4},
    {"padding, height and leading lines", {{6}, {6}, {6}, {6, 0, true, 2, 0x3B09}}, 15, 4, 4},
    {"an error code ends the scan", {{6}, {3, 0, true, 2, 0x2C00}}},
    {"incomplete line, then lines", {{4, 10}, {4}, {0, 0, true, 2, 0x3B09}}},
    {"incomplete line at the end", {{4}, {4, 10}, {0, 0, true, 2, 0x3B09}}},
    {"incomplete last buffer", {{4}, {4, 10, true, 2, 0x3B09}}},
};

TEST(PassThrough, GivesWhatTheCopyingPathGives) {
    for (const auto& tc : kPassCases) {
        for (ReadStyle style : {ReadStyle::Whole, ReadStyle::Portions, ReadStyle::Lines}) {
            // Two new chains per comparison, so nothing left from one run can influence the other.
            RunningChain copying(1), passing(1);
            const ReadOut expected = RunScan(tc, false, style, copying);
            const ReadOut got = RunScan(tc, true, style, passing);
            EXPECT_TRUE(expected.ended) << tc.name;
            const std::string where = std::string(tc.name) + ", read style " + std::to_string(static_cast<int>(style));
            EXPECT_EQ(got.bytes, expected.bytes) << where;
            EXPECT_EQ(got.ended, expected.ended) << where;
            EXPECT_EQ(got.returnVal, expected.returnVal) << where;
            EXPECT_EQ(got.errVal, expected.errVal) << where;
            // A read of part of a copied buffer carries the marker of that
            // buffer's last line; the pass-through's reads never span buffers.
            EXPECT_TRUE(got.markersRight) << where;
            if (style == ReadStyle::Whole) {
                EXPECT_TRUE(expected.markersRight) << where;
            }
            // The pass-through runs no processor thread and copies nothing
            // within the chain.
            for (const auto& p : passing.sws.Processors()) EXPECT_EQ(p->BufferSystem().LastWriteNr(), -1) << tc.name;
        }
    }
}

TEST(PassThrough, KnownResults) {
    // One chain for all the scans, so each also starts from whatever the one before left. Fixed
    // results are needed besides the comparison, which would miss a mistake made by both paths.
    RunningChain c(1);
    const ReadOut whole = RunScan(kPassCases[0], true, ReadStyle::Lines, c);
    EXPECT_EQ(whole.bytes, Expected(15));
    EXPECT_EQ(whole.returnVal, 2);
    EXPECT_EQ(whole.errVal, 0x3B09);
    // No line arrives at all: the return value becomes the one for no data, and the fed 0x3B09 is
    // replaced by 0.
    const ReadOut none = RunScan(kPassCases[3], true, ReadStyle::Whole, c);
    EXPECT_TRUE(none.bytes.empty());
    EXPECT_EQ(none.returnVal, kReturnValNoData);
    EXPECT_EQ(none.errVal, 0);
    // 26 lines go in and the height of 12 cuts the output.
    const ReadOut high = RunScan(kPassCases[5], true, ReadStyle::Whole, c);
    EXPECT_EQ(high.bytes, Expected(12));
    // The first buffer has 10 bytes after its 4 lines. Those 4 lines still come out, the 4 of the
    // next buffer do not, and the processor's error code replaces the fed one.
    const ReadOut broken = RunScan(kPassCases[10], true, ReadStyle::Whole, c);
    EXPECT_EQ(broken.bytes, Expected(4));
    EXPECT_EQ(broken.returnVal, 2);
    EXPECT_EQ(broken.errVal, ProcessorErrorCode());
    // The same chain scans again after each of them.
    EXPECT_EQ(RunScan(kPassCases[0], true, ReadStyle::Portions, c).bytes, Expected(15));
}

// A stop in the middle: the writer and the reader waiting in the end pool
// come back, and the next scan starts clean with every buffer.
TEST(PassThrough, StopInTheMiddleThenAWholeScan) {
    RunningChain c(1);
    c.Prepare();
    ASSERT_TRUE(c.sws.PassesThrough());
    c.sws.Start();
    c.Feed(2, 5, false);
    tBuffer* b = c.sws.AllocateReadBufferWithin(0, 1000);
    ASSERT_NE(b, nullptr);
    // One of the two buffers is taken and given back, so the stop meets a scan with data still
    // unread.
    c.sws.SubmitReadBuffer(b->lNrUsed);
    std::thread writer([&] {
        // More than the end pool holds: the writer ends up waiting.
        for (int i = 0; i < 20; ++i) {
            tBuffer* t = c.sws.AllocateWriteBuffer();
            // Stop releases a waiting writer by giving it no buffer.
            if (!t)
                return;
            t->lNrUsed = 0;
            c.sws.SubmitWriteBuffer();
        }
    });
    // Gives the writer time to fill the pool and start waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(c.sws.Stop());
    writer.join();
    // After the stop a read comes back empty-handed although a buffer was left unread.
    EXPECT_EQ(c.sws.AllocateReadBufferWithin(0, 10), nullptr);
    // 8 + 8 + 3 = 19 lines, with none left over from the stopped scan.
    EXPECT_EQ(RunScan(kPassCases[1], true, ReadStyle::Whole, c).bytes, Expected(19));
}

}  // namespace

namespace {
// A stand-in that records the per-scan values the chain hands it; as a gamma
// stage it refuses a table that is not three planes of 4096 bytes.
class CRecordingStage : public CStandInStage {
public:
    using CStandInStage::CStandInStage;
    void SetGammaBuffer(const unsigned char* table, int size, int precision) override {
        // Checked before recording, so a refused table leaves no entry. A null table passes with
        // any size, because it carries no data to check.
        if (table && size != 3 * 4096)
            throw std::runtime_error("Unexpected gamma ram size");
        gamma.push_back({table, size, precision});
    }
    void SetBlurring(int blurring) override { blurrings.push_back(blurring); }
    void SetBlackCorrectionValues(const std::vector<float>& values) override { black.push_back(values); }
    struct Gamma {
        // Kept for comparing the address; the table stays the caller's.
        const unsigned char* table;
        int size, precision;
    };
    std::vector<Gamma> gamma;
    std::vector<int> blurrings;
    std::vector<std::vector<float>> black;
};

// Keyed by kind, so of two stages of one kind the later would replace the earlier; the test
// creates one of each. The pointers are valid as long as the chain is.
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
    // The stages sit together in one processor or are spread over several, and the values have to
    // find them in both layouts.
    for (int processors : {1, 4}) {
        ClearStageCreators();
        for (int kind : kinds)
            RegisterStageCreator(kind, [](const tStageSettings& s) {
                return new CRecordingStage(s.log, s.kind, std::to_string(s.kind));
            });
        StitchingData data;
        // The chain gets a pointer to this number, and the banner has to show its 7.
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
            // Each value has one receiving kind: gamma goes to eGAM, blurring to eST and black
            // correction to eBCO. The stages of ePGO and eOVLP must record nothing.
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
                // 100 is not the 12288 bytes the stage asks for; its exception has to come through
                // the chain with its text unchanged.
                chain.SetGammaBuffer(table.data(), 100, 1);
                ADD_FAILURE() << "wrong gamma size taken";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Unexpected gamma ram size");
            }
            EXPECT_EQ(r[eGAM]->gamma.size(), 1u);
            // Gamma switched off (no table, a length) and "keep" (nothing) also reach the stage.
            chain.SetGammaBuffer(nullptr, 12288, 1);
            chain.SetGammaBuffer(nullptr, 0, 1);
            // The first table and the two null calls; the refused one is missing here, though it
            // does count for the banner below.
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

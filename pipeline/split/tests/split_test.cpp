/*
 * Tests the splitter stage alone and then the whole split pipeline. The Splitter tests feed
 * hand-made buffers to CCalcSplitter and look at what two recording fake pipes were given; the
 * first byte of a line is its number, which shows where it went. The SplitPipeline tests build a
 * CSuperSWScanner and check numbering, logs, file names, limits, masking and stopping, with reader
 * threads where lines have to flow. The final test puts recording stages into the pipes to see
 * which per-scan values arrive. The whole-cycle flag and the stage creators are shared between
 * tests, so the tests that set them also reset them.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/utilities.h"
#include <cstdio>
#include <climits>
#include <filesystem>
#include "pipeline/split/splitter.h"
#include "pipeline/split/super_sws.h"
#include "pipral_test_support.h"
#include "stand_in_stage.h"
#include "two_stage_chain.h"

using pipral::testing::CapturedLog;
using pipral::testing::IniFile;
using pipral::testing::CFakeScannerData;
using pipral::testing::MakeImPar;

namespace {

// A pipe's write side that records what the splitter hands it.
class CFakePipe : public CSWSBase {
public:
    // What one submitted buffer held on arrival; first is the first data byte, or -1 if no bytes
    // were in use.
    struct Got {
        int first;
        int used;
        bool last;
        int rewind;
    };
    CFakePipe() {
        m_pool.Init(false, 64, 64);
        m_pool.Reset();
    }
    // The tests use the write side alone, so the rest of the interface is stubbed: set-up reports
    // success with 0 and reading gives null.
    int AddProcessorsAndCalculations(int, unsigned char*) override { return 0; }
    void SetBufferSize(int, int) override {}
    void Init(IScannerData*, bool, bool, int, bool, const unsigned char*, int) override {}
    void ResetCalculationLinks() override {}
    void SetupCalculations(bool, bool, int, bool, void*, int) override {}
    int SetupForScan(CImPar&, CLineMask*) override { return 0; }
    void SetMaxNrLines(int) override {}
    int QuickSetupForScan() override { return 0; }
    void Start() override {}
    bool Stop() override { return true; }
    bool IsIdle() override { return true; }
    tBuffer* AllocateWriteBuffer() override { return m_pool.AllocateWriteBuffer(); }
    // Plays writer and reader in one call: the buffer is submitted, read back at once, noted and
    // released. The pool therefore does not fill up, and a test can run on one thread with nobody
    // draining the pipe.
    void SubmitWriteBuffer() override {
        tBuffer* b = m_pool.Buffers();
        (void)b;
        m_pool.SubmitWriteBuffer();
        tBuffer* r = m_pool.AllocateReadBuffer(0);
        // The values are copied out here because the next call gives the buffer back to the pool.
        got.push_back(Got{r->lNrUsed > 0 ? r->pData[0] : -1, r->lNrUsed, r->bLastBuffer, r->NrLineDelayLinesRewind});
        m_pool.SubmitReadBuffer();
    }
    tBuffer* AllocateReadBuffer(int) override { return nullptr; }
    void SubmitReadBuffer(int, int) override {}
    void EnableCalculations(const unsigned char*) override {}
    void SetBypassAll(bool) override {}
    void ResetBuffers() override {}
    // One entry per submitted buffer, in order of arrival, so its size is also the number of
    // hand-overs.
    std::vector<Got> got;

private:
    CBufferSystem m_pool{&g_PipralLog, "Pipe"};
};

constexpr int kLine = 12;  // 4 pixels, 8-bit colour

// A splitter with two fake pipes that can take lines as soon as it is constructed. The splitter is
// declared last and so destroyed first, while the data and the pipes it was given still exist.
struct SplitterRig {
    CFakeScannerData data{4};
    CFakePipe pipes[2];
    CCalcSplitter splitter{&g_PipralLog};
    SplitterRig(int outputs = 2, int mask = 0) {
        splitter.CCalculation::Init(&data, false, false, false, 0, false, eRegular);
        splitter.SetOutputs({&pipes[0], &pipes[1]});
        splitter.SetSplitMode(true, outputs, mask);
        // One line of this window is 4 pixels * 3 colours * 1 byte = 12 bytes, which has to agree
        // with kLine.
        pipral::CImPar p = MakeImPar(4, 3, false);
        EXPECT_EQ(splitter.SetupForScan(p, nullptr), 0);
    }
    // `lines` lines whose first byte numbers them from `first`.
    void Feed(int lines, int first, bool last = false, int bytes = -1, int rewind = 0) {
        // At least one line is allocated, so that pData points to real storage even when lines is
        // 0.
        std::vector<unsigned char> raw(static_cast<size_t>(std::max(lines, 1) * kLine));
        for (int l = 0; l < lines; ++l) raw[static_cast<size_t>(l * kLine)] = static_cast<unsigned char>(first + l);
        tBuffer b{};
        b.pData = raw.data();
        b.lBufferSize = static_cast<int32_t>(raw.size());
        // bytes replaces the length in use, so that a test can claim one that does not fit the
        // lines. With the default -1 it is lines * kLine: five lines give 60.
        b.lNrUsed = bytes >= 0 ? bytes : lines * kLine;
        b.bLastBuffer = last;
        b.NrLineDelayLinesRewind = rewind;
        splitter.Process(&b);
    }
    // The line numbers a pipe received, in order; a buffer without data shows up as -1.
    std::vector<int> Firsts(int pipe) const {
        std::vector<int> v;
        for (const auto& g : pipes[pipe].got) v.push_back(g.first);
        return v;
    }
};

TEST(Splitter, DealsLinesRoundRobinAcrossBuffers) {
    SplitterRig r;
    r.Feed(5, 0);
    r.Feed(3, 5, true);
    EXPECT_EQ(r.Firsts(0), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(r.Firsts(1), (std::vector<int>{1, 3, 5, 7}));
    // Only each pipe's own last line ends its scan.
    for (int p = 0; p < 2; ++p)
        for (size_t i = 0; i < r.pipes[p].got.size(); ++i)
            EXPECT_EQ(r.pipes[p].got[i].last, i + 1 == r.pipes[p].got.size()) << p << "/" << i;
}

TEST(Splitter, LastBufferWithoutLinesForAPipeStillEndsIt) {
    SplitterRig r;
    r.Feed(2, 0);
    r.Feed(1, 2, true);  // goes to pipe 0 only
    ASSERT_EQ(r.pipes[1].got.size(), 2u);
    EXPECT_TRUE(r.pipes[1].got.back().last);
    EXPECT_EQ(r.pipes[1].got.back().used, 0);
    r.Feed(0, 0, true);  // an empty last buffer ends both
    EXPECT_TRUE(r.pipes[0].got.back().last);
    EXPECT_TRUE(r.pipes[1].got.back().last);
}

TEST(Splitter, WholeCycleDisabledPipeRewindAndBadLength) {
    {
        SplitterRig r;
        CCalcSplitter::SetWholeCycle(true);
        r.Feed(6, 0);
        // The flag is static and so shared by all splitters; it is cleared right after the feed
        // and before the checks.
        CCalcSplitter::SetWholeCycle(false);
        EXPECT_EQ(r.Firsts(0), (std::vector<int>{0}));
        EXPECT_EQ(r.Firsts(1), (std::vector<int>{1}));
        EXPECT_EQ(r.splitter.LineOffset(), 6);
    }
    {
        SplitterRig r(2, 1);  // pipe 0 switched off
        r.Feed(4, 0);
        EXPECT_TRUE(r.pipes[0].got.empty());
        EXPECT_EQ(r.Firsts(1), (std::vector<int>{1, 3}));
    }
    {
        SplitterRig r;
        // There are no lines here, just a rewind count of 3. Each pipe still needs to hear of it,
        // so each gets one buffer that has one line's length in use and carries the count.
        r.Feed(0, 0, false, 0, 3);
        for (int p = 0; p < 2; ++p) {
            ASSERT_EQ(r.pipes[p].got.size(), 1u);
            EXPECT_EQ(r.pipes[p].got[0].used, kLine);
            EXPECT_EQ(r.pipes[p].got[0].rewind, 3);
        }
    }
    {
        SplitterRig r;
        try {
            // 30 bytes are two and a half lines of 12. The splitter has to throw before any pipe
            // is given a line, which the check on the empty list confirms.
            r.Feed(3, 0, false, 30);
            FAIL() << "not refused";
        } catch (const CPipralError& e) {
            EXPECT_STREQ(e.what(), "Not correct nr of bytes per line!!, pBufIn->lNrUsed: 30, m_ImParsInput.bytesPerLine: 12");
        }
        EXPECT_TRUE(r.pipes[0].got.empty());
    }
}

// The alignment is set before Init and SetupForScan, so that the set-up can work out the padded
// line length from it.
TEST(Splitter, PipesReceivePaddedLines) {
    CFakeScannerData data(64);
    CFakePipe pipes[2];
    CCalcSplitter splitter(&g_PipralLog);
    splitter.SetPaddingAlignment(pipral::ePadding0, pipral::eLeft, 8);  // 12-byte lines become 24 bytes
    splitter.CCalculation::Init(&data, false, false, false, 0, false, eRegular);
    splitter.SetOutputs({&pipes[0], &pipes[1]});
    splitter.SetSplitMode(true, 2, 0);
    pipral::CImPar p = MakeImPar(4, 3, false);
    ASSERT_EQ(splitter.SetupForScan(p, nullptr), 0);
    // 24 meets both checks: 24 % 8 = 0 and 24 > 12. The input parameters have to report the same
    // padded length as the output.
    const int padded = splitter.OutputParameters().bytesPerLine;
    EXPECT_EQ(padded % 8, 0);
    EXPECT_GT(padded, kLine);
    EXPECT_EQ(splitter.InputParameters().bytesPerLine, padded);
}

// Returns what the tiffinfo tool prints for a file, error text included. The result is empty when
// the tool is not installed, and the caller then leaves out the content checks.
std::string TiffInfo(const std::string& path) {
    if (!std::filesystem::exists("/usr/bin/tiffinfo"))
        return {};
    std::string out;
    if (FILE* p = ::popen(("/usr/bin/tiffinfo '" + path + "' 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST(Splitter, DumpsItsInputAndOutputLines) {
    // Has to be in place before the rig is built, because the dumps are opened while its
    // constructor runs.
    IniFile ini("[PROCESSOR]\nWRITER_SPLITTER=1\n");
    char folder[PATH_MAX] = {};
    ASSERT_TRUE(FindPathOfIniFile(folder, sizeof folder));
    {
        SplitterRig r;  // its quick set-up opened the dumps
        EXPECT_EQ(r.splitter.InputDumpName(), std::string(folder) + "0_SPLITTER_INPUT.tif");
        // The rig is destroyed at the end of this block, so the splitter is gone before its files
        // are examined.
        r.Feed(5, 0, true);
    }
    // BigTIFF files of the five lines, four pixels wide.
    for (const char* name : {"0_SPLITTER_INPUT.tif", "0_SPLITTER_OUTPUT.tif"}) {
        const std::string path = std::string(folder) + name;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
        const std::string info = TiffInfo(path);
        if (!info.empty()) {
            EXPECT_NE(info.find("Image Width: 4 Image Length: 5"), std::string::npos) << info;
            EXPECT_NE(info.find("TIFF Directory at offset 0x10"), std::string::npos) << info;  // 16-byte BigTIFF header
            EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
        }
        // Removed so that a later run does not find the old files and pass on them.
        std::filesystem::remove(path);
    }
}

// The whole split pipeline with two pipes, each a processor chain.
struct SplitPipeline {
    // Declared before super and so destroyed after it, because the scanner is given pointers to
    // both.
    CFakeScannerData set0{4}, set1{4};
    CSuperSWScanner super{{&set0, &set1}, 0, "Split", &g_PipralLog, nullptr};
    // Keeps to the scanner's order: chains first, then the buffer size, then the initialisation. A
    // buffer holds 8 lines of 12 bytes, 96 in all.
    explicit SplitPipeline(int processors = 1) {
        unsigned char list[32] = {};
        super.AddProcessorsAndCalculations(processors, list);
        super.SetBufferSize(kLine * 8, 0);
        super.InitFromCollection({&set0, &set1}, false, false, 0, false, list, eRegular);
    }
    // The per-scan part: links reset, stages enabled and set up, then the window. It returns the
    // result of SetupForScan so that a test can look for a refusal. SetSplitMode has to come
    // before it, since the output count decides which pipes are enabled.
    int Prepare(pipral::CImPar p = MakeImPar(4, 3, false)) {
        unsigned char all[32];
        std::fill(std::begin(all), std::end(all), 1);
        super.ResetCalculationLinks();
        super.EnableCalculations(all);
        super.SetupCalculations(false, false, 0, false, nullptr, eRegular);
        const int r = super.SetupForScan(p, nullptr);
        super.SetMaxNrLines(0);
        return r;
    }
    // Drains one pipe and returns the first byte of every line. It ends after the buffer marked
    // last, or when no buffer is given.
    std::vector<int> Read(int reader) {
        std::vector<int> firsts;
        for (;;) {
            tBuffer* b = super.AllocateReadBuffer(reader);
            if (!b)
                break;
            // Noted before the submit, which releases the buffer for new data.
            const bool last = b->bLastBuffer;
            for (int i = 0; i + kLine <= b->lNrUsed; i += kLine) firsts.push_back(b->pData[i]);
            super.SubmitReadBuffer(b->lNrUsed, reader);
            if (last)
                break;
        }
        return firsts;
    }
};

TEST(SplitPipeline, PipesAndProcessorNumbers) {
    SplitPipeline s;
    ASSERT_EQ(s.super.Pipes().size(), 2u);
    EXPECT_EQ(s.super.Pipes()[0]->Name(), "Split_Pipe0");
    EXPECT_EQ(s.super.Pipes()[1]->Name(), "Split_Pipe1");
    EXPECT_EQ(s.super.Pipes()[0]->Processors().front()->ID(), 0);
    // The pipes share one processor counter, so pipe 1 goes on with 1 instead of starting again at
    // 0.
    EXPECT_EQ(s.super.Pipes()[1]->Processors().front()->ID(), 1);
    EXPECT_THROW(s.super.Init(nullptr, false, false, 0, false, nullptr, eRegular), CPipralError);
}

TEST(SplitPipeline, PipeLogsBesideTheLibraryLog) {
    EXPECT_EQ(CSuperSWScanner::PipeLogName("/logs/Pipral_2026.log", 1), "/logs/Pipral_VAD1_2026.log");
    // Without a library log there is no name to build on, so the pipes get none either.
    EXPECT_EQ(CSuperSWScanner::PipeLogName("", 0), "");
    SplitPipeline s;
    EXPECT_NE(s.super.PipeLog(0), &g_PipralLog);
}

TEST(SplitPipeline, LinesRoundRobinToPipesReadByIndex) {
    SplitPipeline s;
    s.super.SetSplitMode(true, 2, 0);
    ASSERT_EQ(s.Prepare(), 0);
    s.super.Start();
    std::vector<int> got0, got1;
    // Each pipe has its own reader thread before the first line is written. An unread pipe would
    // fill up and the splitter would wait on it, which would starve the other pipe too.
    std::thread r0([&] { got0 = s.Read(0); });
    std::thread r1([&] { got1 = s.Read(1); });
    int line = 0;
    for (int b = 0; b < 3; ++b) {
        tBuffer* t = s.super.AllocateWriteBuffer();
        ASSERT_NE(t, nullptr);
        const int lines = b == 2 ? 3 : 5;
        for (int l = 0; l < lines; ++l) t->pData[l * kLine] = static_cast<unsigned char>(line++);
        t->lNrUsed = lines * kLine;
        t->bLastBuffer = b == 2;
        s.super.SubmitWriteBuffer();
    }
    // The threads fill got0 and got1, so they are joined before the checks. The joins return only
    // if both pipes were given an end mark.
    r0.join();
    r1.join();
    EXPECT_EQ(got0, (std::vector<int>{0, 2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(got1, (std::vector<int>{1, 3, 5, 7, 9, 11}));
    EXPECT_TRUE(s.super.Stop());
}

// Stop in the middle of a scan (pipes full, nobody reading) and destruction
// while the threads run.
TEST(SplitPipeline, StopMidScanAndDestructionEndCleanly) {
    // Even rounds call Stop and then destroy the pipeline, so Stop runs twice; odd rounds leave
    // the stopping to the destructor. Repeating this gives the threads different moments at which
    // to be caught.
    for (int round = 0; round < 8; ++round) {
        auto s = std::make_unique<SplitPipeline>(2);
        s->super.SetSplitMode(true, 2, 0);
        ASSERT_EQ(s->Prepare(), 0);
        s->super.Start();
        // Up to six full buffers, 48 lines in all, go in without a reader. A null buffer ends the
        // loop early.
        for (int b = 0; b < 6; ++b) {
            tBuffer* t = s->super.AllocateWriteBuffer();
            if (!t)
                break;
            t->lNrUsed = 8 * kLine;  // never a last buffer
            s->super.SubmitWriteBuffer();
        }
        if (round % 2 == 0) {
            EXPECT_TRUE(s->super.Stop());
            EXPECT_TRUE(s->super.IsIdle());
        }
        s.reset();
    }
}

// Mask 1 switches off pipe 0. The scanner has to pass over it in set-up, start and output
// parameters, and still stop and report idle with one pipe that has not run.
TEST(SplitPipeline, MaskedPipeIsNeitherSetUpNorStarted) {
    SplitPipeline s;
    s.super.SetSplitMode(true, 2, 1);
    ASSERT_EQ(s.Prepare(), 0);
    pipral::CImPar out;
    s.super.GetOutputParameters(out);
    EXPECT_EQ(out.bytesPerLine, 12);  // from pipe 1, the only one set up
    // Pipe 0 is asked directly here; its line length is still 0 because SetupForScan left it out.
    pipral::CImPar unset;
    s.super.Pipes()[0]->GetOutputParameters(unset);
    EXPECT_EQ(unset.bytesPerLine, 0);
    s.super.Start();
    EXPECT_FALSE(s.super.Pipes()[0]->Processors().front()->IsRunning());
    EXPECT_TRUE(s.super.Pipes()[1]->Processors().front()->IsRunning());
    EXPECT_TRUE(s.super.Stop());
    EXPECT_TRUE(s.super.IsIdle());
}

TEST(SplitPipeline, FileNamesPerPipe) {
    SplitPipeline s;
    s.super.SetSplitMode(true, 2, 0);
    pipral::CImPar p = MakeImPar(4, 3, false);
    // The folder stands once, before the first name, and has to reappear in front of both. The
    // closing bar is needed, as b.tif would not be taken as a name without it.
    const std::u16string path = u"/scans/a.tif|b.tif|";
    std::copy(path.begin(), path.end(), p.filepath);
    ASSERT_EQ(s.Prepare(p), 0);
    // Reads the path from the pipe's first stage, which shows that the name got through the chain
    // and was not just set in the scanner.
    const auto fileOf = [&](int pipe) {
        return std::u16string(
            s.super.Pipes()[static_cast<size_t>(pipe)]->Processors().front()->Calculations().front()->InputParameters().filepath);
    };
    EXPECT_EQ(fileOf(0), u"/scans/a.tif");
    EXPECT_EQ(fileOf(1), u"/scans/b.tif");
}

TEST(SplitPipeline, OverviewAndBufferState) {
    // The overview is written above log level 2, hence 3. The log has to be caught before the
    // pipeline is built, because its constructor already runs InitFromCollection.
    CapturedLog log(3);
    SplitPipeline s;
    EXPECT_EQ(log.Count("SuperVAD Procs and Buffers"), 1u);
    EXPECT_EQ(log.Count("   Calc(31,eSPLIT)"), 1u);
    EXPECT_EQ(log.Count("   Calc(-4,eML)"), 2u);  // one first stage per pipe
    s.super.LogBufferState();
    EXPECT_EQ(log.Count("SuperVAD Buffer state"), 1u);
    EXPECT_EQ(log.Count("Pipe 1 Buffer("), 2u);  // overview and state
}

TEST(SplitPipeline, LinesBeyondTheLimitsAreRefused) {
    SplitPipeline s;
    CapturedLog log(0);
    pipral::CImPar p = MakeImPar(4, 4, false);  // four colours
    EXPECT_EQ(s.Prepare(p), 9730);
    EXPECT_EQ(log.Count("ERROR: CSuperSWScanner::CheckMaxBytesPerLine - pPars->colorsPerPixel (4) > MaxChannelsPerPixel (3)"), 1u);
    // 100000 pixels * 3 colours = 300000 bytes per line, while the buffers were sized for sets of
    // 4 pixels.
    pipral::CImPar wide = MakeImPar(100000, 3, false);  // wider than the pipes' buffers
    EXPECT_EQ(s.Prepare(wide), 9730);
    // The limits are checked before any chain is set up, so the two refusals must leave nothing
    // behind that stands in the way of this window.
    EXPECT_EQ(s.Prepare(), 0);  // a window within the limits is taken again
}

}  // namespace

namespace {
// Records the per-scan values a pipe hands its stages.
class CRecordingStage : public CStandInStage {
public:
    using CStandInStage::CStandInStage;
    // Takes a length of 0 or 3 * 4096 = 12288 and throws on any other before recording it, so a
    // refused table leaves gammaSizes as it was.
    void SetGammaBuffer(const unsigned char*, int size, int) override {
        if (size != 0 && size != 3 * 4096)
            throw std::runtime_error("Unexpected gamma ram size");
        gammaSizes.push_back(size);
    }
    void SetBlurring(int blurring) override { blurrings.push_back(blurring); }
    void SetBlackCorrectionValues(const std::vector<float>& values) override { black.push_back(values); }
    // Each call adds an entry, so the lists show how often a value arrived as well as what it was.
    std::vector<int> gammaSizes, blurrings;
    std::vector<std::vector<float>> black;
};

struct TwoCamerasWithStitching : CFakeScannerData {
    TwoCamerasWithStitching() : CFakeScannerData(8, 2) {
        SetStitchLimits(0, 0, 1);
        SetStitchLimits(1, 1, 0);
    }
};
}  // namespace

TEST(SplitPipeline, PerScanValuesReachEveryPipeNotTheSplitter) {
    // The creators are registered outside the scanner and outlast it. Clearing them before and
    // after keeps this test and the others from getting each other's stages.
    ClearStageCreators();
    // The creators have to be known before AddProcessorsAndCalculations builds the stages, or the
    // pipes would not hold recording ones.
    for (int kind : {eBCO, eGAM, eST})
        RegisterStageCreator(kind, [](const tStageSettings& s) {
            return new CRecordingStage(s.log, s.kind, std::to_string(s.kind));
        });
    {
        TwoCamerasWithStitching sets[3];
        CSuperSWScanner super({&sets[0], &sets[1], &sets[2]}, 0, "Split", &g_PipralLog, nullptr);
        unsigned char list[32] = {};
        list[eBCO] = list[eGAM] = list[eST] = 1;
        super.AddProcessorsAndCalculations(2, list);
        // Pipe 1 switched off for the scan: the values are for every pipe all the same.
        super.SetSplitMode(true, 3, 2);
        const std::vector<unsigned char> table(3 * 4096, 1);
        super.SetGammaBuffer(table.data(), static_cast<int>(table.size()), 1);
        super.SetBlurring(0);
        super.SetBlackCorrectionValues({4.f, 5.f, 6.f, 7.f, 8.f, 9.f});
        // A length of 5 makes the recording stage throw, and the exception has to come through the
        // pipe and the scanner to the caller. The stage records nothing for it, so the lists
        // checked below still hold the one size 12288.
        EXPECT_THROW(super.SetGammaBuffer(table.data(), 5, 1), std::exception);

        std::map<int, int> perKind;
        for (const auto& pipe : super.Pipes()) {
            for (const auto& p : pipe->Processors())
                for (const auto& c : p->Calculations()) {
                    // Stages that did not come from the creators above give null here and are
                    // passed over.
                    auto* r = dynamic_cast<CRecordingStage*>(c.get());
                    if (!r)
                        continue;
                    ++perKind[r->Kind()];
                    const int k = r->Kind();
                    // Each value has to arrive once at its own kind of stage and not at all at the
                    // other two kinds.
                    EXPECT_EQ(r->gammaSizes, k == eGAM ? std::vector<int>{3 * 4096} : std::vector<int>{}) << pipe->Name();
                    EXPECT_EQ(r->blurrings, k == eST ? std::vector<int>{0} : std::vector<int>{}) << pipe->Name();
                    EXPECT_EQ(r->black.size(), k == eBCO ? 1u : 0u) << pipe->Name();
                }
        }
        // Three of each kind for three pipes, although each pipe was given two processors: a stage
        // is added once per pipe, not once per processor. The switched-off pipe is counted in.
        EXPECT_EQ(perKind, (std::map<int, int>{{eBCO, 3}, {eGAM, 3}, {eST, 3}}));
        // The splitter chain holds only its splitter stage.
        for (const auto& p : super.Splitter().Processors())
            for (const auto& c : p->Calculations()) EXPECT_EQ(dynamic_cast<CRecordingStage*>(c.get()), nullptr);
    }
    ClearStageCreators();
}

// The live stitching stage driven the way the framework drives it: pipes that
// meet in one exchange, the flush at the last buffer, the seam values in the
// line bookkeeping, and the refused set-ups.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "data/line_mask.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/livestitch/live_stitching.h"
#include "pipeline/processing/stage_rules.h"
#include "pipeline/processing/sws.h"
#include "pipral_test_support.h"
#include "platform/clock.h"
#include "scene.h"
#include "stage_harness.h"
#include "two_stage_chain.h"

using namespace LiveStitch;
using lstest::tScene;
using pipral::CImPar;
using pipral::CLineMask;
using pipral::testing::CFakeScannerData;

namespace {

// The filter's ring is this many lines long outside fast mode, so the tests below count on a delay
// of 99 lines.
constexpr int kDpi = 100;

// Keeps every buffer the stage hands on: its line and its live stitch values.
class CInfoEnd : public CUnit {
public:
    explicit CInfoEnd(int capacity) : CUnit(nullptr), m_memory(static_cast<size_t>(capacity)) {
        m_buffer.pData = m_memory.data();
        m_buffer.lBufferSize = capacity;
    }
    // The same buffer is handed out again for the next line, so Process has to copy what it wants
    // to keep.
    tBuffer* AllocateWriteBuffer() override {
        m_buffer.lNrUsed = 0;
        return &m_buffer;
    }
    void SubmitWriteBuffer() override {}
    // A null pointer means the end's own buffer, which the stage has filled. Lines, values and
    // flags are stored together, so one index fits all three. A last buffer without a line is
    // counted but adds no entry.
    void Process(tBuffer* in) override {
        const tBuffer* b = in ? in : &m_buffer;
        if (b->lNrUsed > 0) {
            lines.emplace_back(b->pData, b->pData + b->lNrUsed);
            std::vector<float> v;
            std::vector<bool> ok;
            ReadLiveStitchInfo(*b, v, ok);
            values.push_back(v);
            valid.push_back(ok);
        }
        if (b->bLastBuffer) {
            ++lastBuffers;
            lastCarriesLine = b->lNrUsed > 0;
        }
    }
    // at() throws if the line never came out, so a test fails there instead of reading past the
    // end.
    std::vector<uint16_t> Samples(size_t i) const {
        std::vector<uint16_t> s(lines.at(i).size() / 2u);
        std::memcpy(s.data(), lines[i].data(), s.size() * 2u);
        return s;
    }
    std::vector<std::vector<unsigned char>> lines;
    std::vector<std::vector<float>> values;
    std::vector<std::vector<bool>> valid;
    int lastBuffers = 0;
    bool lastCarriesLine = false;

private:
    std::vector<unsigned char> m_memory;
    tBuffer m_buffer{};
};

// One pipe: scanner data, line mask, stage and end.
struct tPipe {
    // These members, data and mask stand before the stage because members are initialised in the
    // order of their declaration and the stage's constructor is given several of them.
    int iLaser = 0;
    bool laserOnly = true;
    bool fast = false;
    CFakeScannerData data;
    CLineMask mask;
    CCalcLiveStitching stage;
    CInfoEnd end;

    // The mask gets W / 2 random pixels on either side of a camera. At a seam the two halves add
    // up to a strip of W pixels for an even W. The end has room for a line of three 16-bit samples
    // a pixel.
    tPipe(const tScene& s, int id, tLiveStitchExchange* exchange, int laser)
        : iLaser(laser), data(s.Total(), s.cams), stage(id, exchange, &g_PipralLog, iLaser, laserOnly, fast),
          end(s.Total() * 6 + 64) {
        mask.SetNrModes(1);
        mask.SetNrCam(s.cams);
        mask.ApplyModeByIndex(0);
        for (int c = 0; c < s.cams; ++c)
            for (int k = 0; k < s.W / 2; ++k) {
                mask.IncrNrRandomPixels(c, pipral::eLeft);
                mask.IncrNrRandomPixels(c, pipral::eRight);
            }
        stage.SetNext(&end);
    }
    // Hands back the stage's own result, so a test can expect success or a certain refusal. The
    // parameters give 16-bit colour by default; sixteen = false or another number of colours leads
    // to the refused cases.
    int Setup(const tScene& s, bool sixteen = true, int colours = 3) {
        stage.Init(&data, sixteen, sixteen, sixteen, 0, false, pipral::eRegular);
        CImPar p;
        p.SetNrCam(s.cams);
        p.colorsPerPixel = colours;
        p.factor8Bit = sixteen ? 2 : 1;
        p.dpi_x = p.requested_dpi_x = kDpi;
        p.dpi_y = p.requested_dpi_y = kDpi;
        p.perCameraLayout = true;
        for (int c = 0; c < s.cams; ++c)
            p.SetPixelsPerCamera(c, s.px);
        return stage.SetupForScan(p, &mask);
    }
    // The memory lives until this call returns, so the stage must have taken over the line by
    // then.
    void Feed(const std::vector<uint16_t>& line) {
        std::vector<uint8_t> memory = tScene::Bytes(line);
        tBuffer b{};
        b.pData = memory.data();
        b.lBufferSize = static_cast<int32_t>(memory.size());
        b.lNrUsed = b.lBufferSize;
        b.ScanStartSeconds = -1.0;
        b.UsedExposuresPerLine = -1;
        stage.Process(&b);
    }
    // Ends the scan with a buffer that carries no line: lNrUsed stays 0, and the 16 bytes merely
    // give it valid memory.
    void Finish() {
        std::vector<uint8_t> memory(16, 0);
        tBuffer b{};
        b.pData = memory.data();
        b.lBufferSize = 16;
        b.bLastBuffer = true;
        b.ScanStartSeconds = -1.0;
        b.UsedExposuresPerLine = -1;
        stage.Process(&b);
    }
    // The chain's first stage hands the scan's last line in the last buffer.
    void FinishWith(const std::vector<uint16_t>& line) {
        std::vector<uint8_t> memory = tScene::Bytes(line);
        tBuffer b{};
        b.pData = memory.data();
        b.lBufferSize = static_cast<int32_t>(memory.size());
        b.lNrUsed = b.lBufferSize;
        b.bLastBuffer = true;
        b.ScanStartSeconds = -1.0;
        b.UsedExposuresPerLine = -1;
        stage.Process(&b);
    }
};

}  // namespace

TEST(LiveStitchingStage, EveryPipeAppliesTheMeasuringPipesCorrectionWithTheSameDelay) {
    tScene s;
    tLiveStitchExchange exchange;
    exchange.SetPipes(3, 0);
    // The measuring pipe is neither the first nor the last, so the correction has to reach pipes
    // on both sides of it.
    const int measuring = 1;
    std::vector<std::unique_ptr<tPipe>> pipes;
    for (int id = 0; id < 3; ++id) {
        pipes.push_back(std::make_unique<tPipe>(s, id, &exchange, measuring));
        ASSERT_EQ(pipes.back()->Setup(s), 0);
    }
    // The measuring pipe sees the laser; the other light cycles do not.
    const auto laserLine = s.Line();
    tScene dark = s;
    dark.laser = false;
    const auto plain = dark.Line();
    // More lines than the ring holds, so some come out while the scan runs and the rest through
    // the flush.
    const int N = 150;
    std::vector<std::thread> threads;
    for (int id = 0; id < 3; ++id)
        threads.emplace_back([&, id] {
            for (int n = 0; n < N; ++n)
                pipes[static_cast<size_t>(id)]->Feed(id == measuring ? laserLine : plain);
            pipes[static_cast<size_t>(id)]->Finish();
        });
    for (auto& t : threads)
        t.join();

    const CInfoEnd& ref = pipes[measuring]->end;
    ASSERT_EQ(ref.lines.size(), static_cast<size_t>(N));
    for (int id = 0; id < 3; ++id) {
        const CInfoEnd& e = pipes[static_cast<size_t>(id)]->end;
        ASSERT_EQ(e.lines.size(), static_cast<size_t>(N)) << "pipe " << id;
        EXPECT_EQ(e.lastBuffers, 1);
        EXPECT_TRUE(e.lastCarriesLine);
        // Equal values on each line mean that the pipes used the same correction for the same
        // line, not just a similar one some lines apart.
        EXPECT_EQ(e.values, ref.values) << "pipe " << id;
        EXPECT_EQ(e.valid, ref.valid) << "pipe " << id;
    }
    // The dark pipes' lines are warped with the same correction: both dark
    // pipes give the same bytes, and they differ from their input at the seams.
    EXPECT_EQ(pipes[0]->end.lines, pipes[2]->end.lines);
    const auto out = pipes[0]->end.Samples(N - 1);
    EXPECT_NE(out, plain);
    // The seam values: (dA + dB) / 4 x 2.7 / dpi, valid once locked (the
    // scan's last buffer carries the values of its input, none).
    EXPECT_TRUE(ref.values.back().empty());
    const auto& v = ref.values[N - 2];
    // One value for each seam between the three cameras.
    ASSERT_EQ(v.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        // The two laser lines are displaced alike, which gives the factor 2. A shift of 4 pixels
        // makes 2 * 4 * 0.25 * 2.7 / 100 = 0.054.
        EXPECT_NEAR(v[k], 2.f * s.shift[k] * 0.25f * 2.7f / kDpi, 0.01f);
        EXPECT_TRUE(ref.valid[N - 2][k]);
    }
}

TEST(LiveStitchingStage, LinesPassUnchangedWhenNoLaserPairIsAccepted) {
    tScene s;
    // With a single laser line there is no second peak, so no pair is accepted and the correction
    // stays zero.
    s.secondLine = false;
    tPipe pipe(s, 0, nullptr, 0);
    ASSERT_EQ(pipe.Setup(s), 0);
    std::vector<std::vector<uint16_t>> in;
    for (int n = 0; n < 130; ++n) {
        // Each line gets its own brightness, so a line that is lost, repeated or out of order
        // shows up in the comparison. The highest value, 30720 + 12900, still fits 16 bits.
        s.amplitude = 120.f * 256.f + static_cast<float>(n * 100);
        in.push_back(s.Line());
        pipe.Feed(in.back());
        EXPECT_EQ(pipe.end.lines.size(), n < kDpi - 1 ? 0u : static_cast<size_t>(n - (kDpi - 1)))
            << "a line comes out one call after the filter passed it on";
    }
    pipe.Finish();
    ASSERT_EQ(pipe.end.lines.size(), in.size());
    for (size_t j = 0; j < in.size(); ++j) {
        ASSERT_EQ(pipe.end.Samples(j), in[j]) << "line " << j;
        // The scan's last line has no values, so this loop has nothing to check there.
        for (bool ok : pipe.end.valid[j])
            EXPECT_FALSE(ok);
    }
}

TEST(LiveStitchingStage, TheLastBufferFlushesEveryLine) {
    // Covers an empty scan, two scans shorter than the ring, whose lines come out through the
    // flush alone, and one longer than the ring.
    for (int N : {0, 1, 5, 130}) {
        tScene s;
        tPipe pipe(s, 0, nullptr, 0);
        ASSERT_EQ(pipe.Setup(s), 0);
        for (int n = 0; n < N; ++n)
            pipe.Feed(s.Line());
        pipe.Finish();
        EXPECT_EQ(pipe.end.lines.size(), static_cast<size_t>(N)) << N;
        EXPECT_EQ(pipe.end.lastBuffers, 1);
        // Even an empty scan hands on its last buffer, but without a line in it.
        EXPECT_EQ(pipe.end.lastCarriesLine, N > 0) << N;
    }
}

// A last buffer that carries the scan's last line, as the chain's first
// stage hands it: that line is one of the scan's and comes out too.
TEST(LiveStitchingStage, TheLastBufferCarryingALineFlushesEveryLine) {
    // Here N = 0 is a scan of a single line that arrives together with the end mark. The stage has
    // to take in the line before it flushes.
    for (int N : {0, 1, 5, 130}) {
        tScene s;
        tPipe pipe(s, 0, nullptr, 0);
        ASSERT_EQ(pipe.Setup(s), 0);
        for (int n = 0; n < N; ++n)
            pipe.Feed(s.Line());
        pipe.FinishWith(s.Line());
        EXPECT_EQ(pipe.end.lines.size(), static_cast<size_t>(N + 1)) << N;
        EXPECT_EQ(pipe.end.lastBuffers, 1);
        EXPECT_TRUE(pipe.end.lastCarriesLine) << N;
    }
}

TEST(LiveStitchingStage, RefusedSetUps) {
    tScene s;
    {
        tPipe pipe(s, 0, nullptr, 0);
        EXPECT_EQ(pipe.Setup(s, false), static_cast<int>(kResultInvalidArg)) << "8-bit lines at the stitch sink";
    }
    // Two samples a pixel are neither grey nor colour, so no kind fits them.
    for (int colours : {2}) {
        tPipe pipe(s, 0, nullptr, 0);
        EXPECT_EQ(pipe.Setup(s, true, colours), static_cast<int>(kResultFail)) << colours << " colours a pixel";
    }
    {
        // The laser cycle names no pipe: nobody would measure.
        tPipe pipe(s, 0, nullptr, 1);
        EXPECT_EQ(pipe.Setup(s), static_cast<int>(kResultFail));
        // The laser cycle names a pipe of the exchange here, but that pipe takes no part, so the
        // outcome is the same refusal.
        tLiveStitchExchange two;
        two.SetPipes(2, 0b01);
        tPipe off(s, 0, &two, 1);
        EXPECT_EQ(off.Setup(s), static_cast<int>(kResultFail)) << "pipe 1 is switched off";
    }
    tPipe pipe(s, 0, nullptr, 0);
    // The stage is stricter than the filter behind it: 1 and 2 are valid 8-bit kinds for the
    // filter but are refused here, as are the unknown kinds 0 and 3.
    for (int kind : {1, 2, 0, 3})
        EXPECT_EQ(pipe.stage.BeginImage(kind, 10, 0, kDpi, nullptr, 0), kResultInvalidArg) << kind;
    EXPECT_EQ(pipe.stage.BeginImage(5, 10, 0, kDpi, nullptr, 0), 0u);
}

TEST(LiveStitchingStage, APipeThatNeverArrivesFailsTheScanInsteadOfHanging) {
    // The timeout runs on this clock, which the test moves by hand, so the wait does not last its
    // real length.
    plat::ScopedManualClock clock;
    // Runs the case from both sides: once the measuring pipe waits for the other, once the other
    // waits for the measuring pipe.
    for (int waiting : {0, 1}) {
        tScene s;
        tLiveStitchExchange exchange;
        exchange.SetPipes(2, 0);
        tPipe a(s, 0, &exchange, 0), b(s, 1, &exchange, 0);
        ASSERT_EQ(a.Setup(s), 0);
        ASSERT_EQ(b.Setup(s), 0);
        tPipe& runs = waiting == 0 ? a : b;
        std::atomic<bool> done{false};
        std::string error;
        std::thread t([&] {
            // An exception that left the thread function would end the whole program, so it is
            // caught here and its text kept. The text is read after the join, when the thread can
            // no longer write it.
            try {
                for (int n = 0; n < 5; ++n)
                    runs.Feed(s.Line());
            } catch (const std::exception& e) {
                error = e.what();
            }
            // Set after the try block, so the loop below ends whether or not the stage threw.
            done = true;
        });
        // The measuring pipe may take its first line alone; then it waits.
        while (!done) {
            // A quarter of the timeout at a time, so four steps after the wait began are enough to
            // pass it. The short sleep gives the waiting thread time to notice.
            clock.clock().Advance(tLiveStitchExchange::kDefaultTimeoutMs / 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        t.join();
        EXPECT_NE(error.find("stitch filter failed"), std::string::npos) << "pipe " << waiting << ": " << error;
    }
}

TEST(LiveStitchingStage, RegisteredForItsKindWithTheRunRecordAsExchange) {
    // The list of creators is global. It is emptied first so that the entry found below comes from
    // this registration, and again at the end so that it does not reach other tests.
    ClearStageCreators();
    RegisterLiveStitchStage();
    const tStageCreator* make = FindStageCreator(pipral::eLS);
    ASSERT_NE(make, nullptr);
    tScene s;
    CFakeScannerData data(s.Total(), s.cams);
    data.SetLaserCycle(1, 0, 0);
    tLiveStitchExchange exchange;
    exchange.SetPipes(2, 0);
    tStageSettings settings;
    settings.kind = pipral::eLS;
    settings.data = &data;
    settings.log = &g_PipralLog;
    settings.chainIndex = 1;
    settings.runRecord = &exchange;
    std::unique_ptr<CCalculation> stage((*make)(settings));
    auto* ls = dynamic_cast<CCalcLiveStitching*>(stage.get());
    ASSERT_NE(ls, nullptr);
    // Compares addresses: the stage must share the exchange of the run, since one of its own would
    // not meet the other pipes. The chain index becomes the pipe's id.
    EXPECT_EQ(&ls->Exchange(), &exchange);
    EXPECT_EQ(ls->Id(), 1);
    EXPECT_EQ(stage->GetType(), pipral::eLS);
    EXPECT_EQ(stage->StateLabel(), "CalcLiveStitching:");
    ClearStageCreators();
}

TEST(LiveStitchingStage, DiagnosticFilesOnlyOnRequestAndOnlyInTheMeasuringPipe) {
    const std::string folder = GetPipralDataFolder() + "/Pipral/";
    const auto exists = [&](const std::string& name) { return std::filesystem::exists(folder + name); };
    // Files left by an earlier run would make the checks below see output that this run did not
    // write.
    for (const char* name : {"LiveStitch0.tif", "LiveStitch0.txt", "LiveStitch1.tif", "LiveStitch1.txt"})
        std::filesystem::remove(folder + name);
    // Runs a complete scan with two pipes, pipe 1 on a thread of its own and pipe 0 on this one,
    // because they wait for each other at the exchange. Both are destroyed on return, before the
    // files are looked at.
    const auto scan = [](int lines) {
        tScene s;
        tLiveStitchExchange exchange;
        exchange.SetPipes(2, 0);
        tPipe a(s, 0, &exchange, 0), b(s, 1, &exchange, 0);
        EXPECT_EQ(a.Setup(s), 0);
        EXPECT_EQ(b.Setup(s), 0);
        std::thread other([&] {
            for (int n = 0; n < lines; ++n)
                b.Feed(s.Line());
            b.Finish();
        });
        for (int n = 0; n < lines; ++n)
            a.Feed(s.Line());
        a.Finish();
        other.join();
    };
    scan(30);
    EXPECT_FALSE(exists("LiveStitch0.tif") || exists("LiveStitch0.txt")) << "off by default";
    {
        // The setting lasts as long as this block, so it covers the second scan alone.
        pipral::testing::IniFile ini("[LOGGING]\nLOG_LIVE_STITCH=3\n");
        scan(30);
    }
    EXPECT_TRUE(exists("LiveStitch0.tif"));
    ASSERT_TRUE(exists("LiveStitch0.txt"));
    EXPECT_FALSE(exists("LiveStitch1.tif") || exists("LiveStitch1.txt")) << "the other pipe does not measure";
    std::ifstream text(folder + "LiveStitch0.txt");
    std::string row, last;
    int rows = 0;
    while (std::getline(text, row)) {
        ++rows;
        last = row;
    }
    // 30 lines, 99 copies of the last one to empty the ring and the closing row make 130.
    EXPECT_EQ(rows, 30 + kDpi - 1 + 1) << "one row a line measured (copies too) and the closing row";
    // Searching backwards from position 0 can match at the start alone, so this tests how the row
    // begins.
    EXPECT_EQ(last.rfind("max delay ", 0), 0u) << last;
}

TEST(LiveStitchingStage, AScanThroughAChainComesOutWholeAndWarped) {
    ClearStageCreators();
    RegisterLiveStitchStage();
    tScene s;
    const int lineBytes = s.Total() * 6, N = 150, perBuffer = 5;
    // A laser cycle of -1 matches no pipe and must be refused at the setup; 0 is this chain's own
    // pipe.
    for (int laser : {-1, 0}) {
        CFakeScannerData data(s.Total(), s.cams);
        data.SetLaserCycle(laser, 0, 0);
        CLineMask mask;
        mask.SetNrModes(1);
        mask.SetNrCam(s.cams);
        mask.ApplyModeByIndex(0);
        // The same random pixels as in tPipe, so the strips have the width the scene uses.
        for (int c = 0; c < s.cams; ++c)
            for (int k = 0; k < s.W / 2; ++k) {
                mask.IncrNrRandomPixels(c, pipral::eLeft);
                mask.IncrNrRandomPixels(c, pipral::eRight);
            }
        CSWS chain(&data, 0, "LS", &g_PipralLog, nullptr, 0);
        // The list is indexed by stage kind, so the live stitch stage is the one asked for. The
        // check after the call makes sure that the chain kept it.
        unsigned char list[32] = {};
        list[pipral::eLS] = 1;
        chain.AddProcessorsAndCalculations(1, list);
        ASSERT_TRUE(list[pipral::eLS]);
        chain.SetBufferSize(lineBytes * perBuffer, lineBytes * perBuffer);
        chain.Init(&data, true, true, 0, true, list, pipral::eRegular);
        unsigned char all[32];
        std::fill(std::begin(all), std::end(all), 1);
        chain.ResetCalculationLinks();
        chain.EnableCalculations(all);
        chain.SetupCalculations(true, true, 0, true, nullptr, pipral::eRegular);
        CImPar p;
        p.SetNrCam(s.cams);
        p.colorsPerPixel = 3;
        p.factor8Bit = 2;
        p.dpi_x = p.requested_dpi_x = p.dpi_y = p.requested_dpi_y = kDpi;
        p.height = N;
        p.perCameraLayout = true;
        for (int c = 0; c < s.cams; ++c)
            p.SetPixelsPerCamera(c, s.px);
        const int setup = chain.SetupForScan(p, &mask);
        if (laser < 0) {
            EXPECT_NE(setup, 0) << "no pipe measures: refused";
            continue;
        }
        ASSERT_EQ(setup, 0);
        chain.SetMaxNrLines(0);
        chain.Start();
        const std::vector<uint8_t> line = tScene::Bytes(s.Line());
        std::vector<uint8_t> out;
        // Writes from a second thread while this one reads, so the chain need not have room for
        // the whole scan.
        std::thread writer([&] {
            for (int b = 0; b < N / perBuffer; ++b) {
                tBuffer* t = chain.AllocateWriteBuffer();
                if (!t)
                    return;
                for (int l = 0; l < perBuffer; ++l)
                    std::memcpy(t->pData + l * lineBytes, line.data(), line.size());
                t->lNrUsed = lineBytes * perBuffer;
                // The last of the 30 buffers carries five lines and the end mark together.
                t->bLastBuffer = b == N / perBuffer - 1;
                chain.SubmitWriteBuffer();
            }
        });
        for (;;) {
            tBuffer* r = chain.AllocateReadBuffer(0);
            ASSERT_NE(r, nullptr);
            const int32_t result = r->ReturnVal;
            ASSERT_EQ(result, 0);
            out.insert(out.end(), r->pData, r->pData + r->lNrUsed);
            // The flag is read before the buffer is given back, because the chain may fill it
            // again after that.
            const bool last = r->bLastBuffer;
            chain.SubmitReadBuffer(r->lNrUsed);
            if (last)
                break;
        }
        writer.join();
        EXPECT_TRUE(chain.Stop());
        // 150 lines in and 150 out: neither the delay nor the copies made by the flush change the
        // length of the scan.
        ASSERT_EQ(out.size(), static_cast<size_t>(N) * static_cast<size_t>(lineBytes));
        // The first line passed on is warped with the average of the lines
        // measured by then; the last ones meet at every seam.
        std::vector<uint16_t> last(static_cast<size_t>(s.Total()) * 3u);
        std::memcpy(last.data(), out.data() + out.size() - static_cast<size_t>(lineBytes), static_cast<size_t>(lineBytes));
        for (int k = 0; k < 2; ++k) {
            const int seam = s.Seam(k);
            // Finds the same laser line in the strips left and right of the seam. Subtracting the
            // start of the strip puts both positions on one scale, so after the warp they must
            // agree to within a pixel.
            const double l = lstest::Centroid(last, seam - s.W + 10, seam - s.W + 30, 20.f * 256.f) - (seam - s.W);
            const double r = lstest::Centroid(last, seam + 5, seam + 30, 20.f * 256.f) - seam;
            EXPECT_LT(std::fabs(l - r), 1.0) << "seam " << k;
        }
    }
    ClearStageCreators();
}

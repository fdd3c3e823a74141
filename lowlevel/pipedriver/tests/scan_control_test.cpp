// Scanning through the pipeline: a stand-in pipeline (a ring of buffers that
// passes raw lines through unchanged) and a scripted scanner side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixed_pipral.h"
#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "lowlevel/pipedriver/pipeline_driver.h"
#include "lowlevel/pipedriver/readiness.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/simulation.h"
#include "models/conf_mgr_models.h"
#include "pipeline/pipral.h"
#include "pass_through_pipeline.h"
#include "platform/clock.h"

namespace qln::lowlevel::pipedriver {
namespace {

using scantest::kBufferLines;
using scantest::kLine;
using scantest::PassThroughPipeline;
constexpr int kScanner = 5;
// A scanner that delivers `lines` numbered lines, then a check condition
// with the given sense code; lines < 0: data for ever; empty: 0 bytes for
// ever, each READ letting a second of the manual clock pass. A resume (SCAN
// with the list {1}) gives `resumeResult`.
class ScriptedScanner final : public IScannerScanIo {
public:
    int ReadImage(int, uint8_t* buffer, int length, int* received) override {
        ++reads;
        *received = 0;
        if (emptyEvery > 0 && reads % emptyEvery == 0)
            return 0;
        if (empty) {
            plat::CurrentClock().SleepMs(1000);
            if (atEmptyRead)
                atEmptyRead();
            return 0;
        }
        if (lines >= 0 && sent >= lines) {
            if (atCheckCondition)
                atCheckCondition();
            return 2;
        }
        if (sent == stopStartAt) {
            stopStartAt = -1;
            asc = 0x3A89;
            return 2;
        }
        int count = length / kLine;
        if (lines >= 0)
            count = std::min(count, lines - sent);
        for (int i = 0; i < count; ++i)
            std::memset(buffer + i * kLine, (sent + i) & 0xFF, kLine);
        sent += count;
        *received = count * kLine;
        if (overReport)
            *received = length + kLine;
        std::this_thread::yield();
        return 0;
    }
    int Scan(int, const uint8_t* list, int length) override {
        ++scans;
        lastScan.assign(list, list + length);
        events.push_back("SCAN");
        if (length == 1 && list[0] == 1) {
            if (atResume)
                atResume();
            return resumeResult;
        }
        return 0;
    }
    std::atomic<int> resumeResult{0};
    // Called in a resume before it returns.
    std::function<void()> atResume;
    int DirectSend(int, const uint8_t* data, int length, uint8_t type, uint16_t qualifier) override {
        char text[64];
        std::snprintf(text, sizeof text, "SEND %02X/%02X", type, qualifier);
        std::string event = text;
        for (int i = 0; i < length; ++i)
            event += " " + std::to_string(data[i]);
        events.push_back(event);
        return 0;
    }
    std::vector<std::string> events;
    int SendStop(int n) override {
        ++stops;
        // As the library's stop handling does: drain again.
        if (reenterOnStop)
            nestedResults.push_back(TryUnlock(n, nullptr));
        return 0;
    }
    bool reenterOnStop = false;
    std::vector<int> nestedResults;
    int GetLastAsc(int) override {
        ++ascAsks;
        const int value = asc;
        if (atAsk)
            atAsk();
        return value;
    }
    std::atomic<int> ascAsks{0};
    // Called when the sense code is asked, before the answer returns.
    std::function<void()> atAsk;
    // Called in the READ that ends the scan, before it returns.
    std::function<void()> atCheckCondition;
    // Called in an empty READ, after its second passed.
    std::function<void()> atEmptyRead;
    void SetLastAsc(int, int value) override {
        ++ascStores;
        asc = value;
        if (atSetLastAsc)
            atSetLastAsc();
    }
    // Called when the scanner's sense code is set, after it was.
    std::function<void()> atSetLastAsc;
    std::atomic<int> ascStores{0};
    int SetExpectedBytesPerLine(int, int bytes) override {
        expectedBytes = bytes;
        return 0;
    }
    std::atomic<int> expectedBytes{0};
    void ReadHyperTerminalAndLog(int n, const char* text, int value) override {
        traces.push_back(std::to_string(n) + " " + text + " " + std::to_string(value));
    }
    std::vector<std::string> traces;

    // READ 0x80/0xF0: the exposures per line at bytes 80-83 (big-endian).
    int Read(int, uint8_t* buffer, int length, uint8_t type, uint16_t qualifier, int* received) override {
        *received = 0;
        if (type != 0x80 || qualifier != 0xF0)
            return -115;
        exposureReads.push_back(sent.load());
        if (exposureResult != 0)
            return exposureResult;
        const int count = std::min(length, exposureRecordLength);
        std::memset(buffer, 0, static_cast<size_t>(count));
        if (count >= 84) {
            buffer[80] = static_cast<uint8_t>(exposures >> 24);
            buffer[81] = static_cast<uint8_t>(exposures >> 16);
            buffer[82] = static_cast<uint8_t>(exposures >> 8);
            buffer[83] = static_cast<uint8_t>(exposures);
        }
        *received = count;
        return 0;
    }
    std::atomic<int> exposures{2};
    int exposureResult = 0;
    int exposureRecordLength = 112;
    // The lines sent before each READ of the exposures.
    std::vector<int> exposureReads;
    // Every so many image READs one gives no data (0: none).
    std::atomic<int> emptyEvery{0};

    std::atomic<int> lines{20};
    std::atomic<int> stopStartAt{-1};
    std::atomic<bool> overReport{false};
    std::atomic<int> sent{0};
    std::atomic<int> reads{0};
    std::atomic<bool> empty{false};
    std::atomic<int> asc{0x3B09};
    std::atomic<int> scans{0};
    std::atomic<int> stops{0};
    std::vector<uint8_t> lastScan;
};

class ScanControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScanState(kScanner);
        BindScan(kScanner, &pipe, &scanner);
    }
    void TearDown() override {
        ScanStateOf(kScanner).bRetrieverRunning = false;
        ResetScanState(kScanner);
    }
    int Read(std::vector<uint8_t>& out, int requested, int* got) {
        out.assign(static_cast<size_t>(requested), 0);
        return Pipral_scanReadImageAndMetaData(kScanner, 0, out.data(), requested, got, nullptr, 0, nullptr,
                                               nullptr);
    }
    // Reads until a non-zero result; the data read on the way.
    int ReadAll(std::vector<uint8_t>& data, int requested) {
        std::vector<uint8_t> chunk;
        for (int i = 0; i < 100000; ++i) {
            int got = 0;
            const int rc = Read(chunk, requested, &got);
            data.insert(data.end(), chunk.begin(), chunk.begin() + got);
            if (rc != 0)
                return rc;
        }
        return -1;
    }
    PassThroughPipeline pipe;
    ScriptedScanner scanner;
};

TEST_F(ScanControlTest, ScanGivesWholeLinesAndEndsWithEndOfData) {
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    EXPECT_EQ(pipe.starts.load(), 1);
    EXPECT_EQ(scanner.expectedBytes.load(), kLine);
    std::vector<uint8_t> data;
    // 3.5 lines asked each time: only whole lines come back.
    EXPECT_EQ(ReadAll(data, kLine * 7 / 2), 2);
    EXPECT_EQ(scanner.asc.load(), 0x3B09);
    ASSERT_EQ(data.size(), 20u * kLine);
    for (int line = 0; line < 20; ++line)
        EXPECT_EQ(data[static_cast<size_t>(line * kLine + kLine - 1)], line);
    // After the last buffer every read says end of data.
    std::vector<uint8_t> more;
    int got = -1;
    scanner.asc = 0;
    EXPECT_EQ(Read(more, kLine, &got), 2);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(scanner.asc.load(), 0x3B09);
    JoinRetriever(kScanner);
    EXPECT_FALSE(IsRetrieverRunning(kScanner));
}

TEST_F(ScanControlTest, ScannerStopStartIsResumedAndTheDataGoOn) {
    plat::ScopedManualClock clock;
    scanner.stopStartAt = 8;
    scanner.asc = 0;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> data;
    scanner.asc = 0;
    EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
    EXPECT_EQ(data.size(), 20u * kLine);
    EXPECT_EQ(scanner.scans.load(), 2);
    EXPECT_EQ(scanner.lastScan, std::vector<uint8_t>{1});
    EXPECT_TRUE(pipe.Logged("early stop scan happened, resume, no warning"));
    EXPECT_TRUE(pipe.Logged("pBuffer->NrLineDelayLinesRewind 60"));
}

TEST_F(ScanControlTest, ByteCountBeyondTheBufferEndsTheScan) {
    scanner.overReport = true;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, 64 * kLine), -115);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(pipe.Logged("Error: the scanner reported 432 bytes for a buffer of 384"));
}

TEST_F(ScanControlTest, CheckConditionWithoutSenseIsEndOfData) {
    scanner.asc = 0;
    scanner.lines = 3;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, 4 * kLine), 2);
    EXPECT_EQ(data.size(), 3u * kLine);
    EXPECT_EQ(scanner.asc.load(), 0x3B09);
    EXPECT_TRUE(pipe.Logged("WARNING: LastAsc changed from 0 to ERROR_READ_PAST_END"));
}

TEST_F(ScanControlTest, SecondReaderIsToldToTryLater) {
    pipe.Gate(true);
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::atomic<bool> stopFirst{false};
    std::thread first([&] {
        std::vector<uint8_t> chunk;
        int got = 0;
        while (!stopFirst.load() && got == 0)
            Read(chunk, kLine, &got);
    });
    while (pipe.readersWaiting.load() == 0)
        std::this_thread::yield();
    while (!ScanStateOf(kScanner).bReading.load())
        std::this_thread::yield();
    std::vector<uint8_t> chunk;
    int got = -1;
    // Either the reader is inside its wait (try later) or between two of its
    // bounded waits; retry until the try-later answer is seen.
    bool toldLater = false;
    for (int i = 0; i < 1000 && !toldLater; ++i) {
        if (!ScanStateOf(kScanner).bReading.load())
            continue;
        EXPECT_EQ(Read(chunk, kLine, &got), 0);
        EXPECT_EQ(got, 0);
        toldLater = pipe.Logged("Try later, another is reading");
    }
    EXPECT_TRUE(toldLater);
    pipe.Gate(false);
    first.join();
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
}

TEST_F(ScanControlTest, StopInTheMiddleEndsRetrieverAndReads) {
    scanner.lines = -1;  // never ends by itself
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> chunk;
    int got = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Read(chunk, kBufferLines * kLine, &got), 0);
    scanner.asc = 0;
    // The drain's last read meets the stop's last buffer (end of data); the
    // stop's answer is the wait's: pipeline and retriever stopped.
    EXPECT_EQ(StopScan(kScanner, nullptr), 0);
    EXPECT_EQ(scanner.asc.load(), 0x3B09);
    EXPECT_TRUE(ScanStateOf(kScanner).bLastBufferRead.load());
    EXPECT_EQ(scanner.stops.load(), 1);
    JoinRetriever(kScanner);
    EXPECT_FALSE(IsRetrieverRunning(kScanner));
    EXPECT_TRUE(pipe.Logged("because there was a stop requested"));
    EXPECT_EQ(Read(chunk, kLine, &got), 2);
    EXPECT_EQ(scanner.asc.load(), 0x3B09);
    // A drain after the last buffer does nothing.
    EXPECT_EQ(TryUnlock(kScanner, nullptr), 0);
    EXPECT_TRUE(pipe.Logged("Not trying to unlock, because last buffer is already read"));
}

TEST_F(ScanControlTest, DrainOfAScanThatNeverEndsIsBoundedAndNotNested) {
    plat::ScopedManualClock clock;
    scanner.lines = -1;
    scanner.reenterOnStop = true;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    pipe.Gate(true);  // the pipeline never hands out its buffers
    EXPECT_EQ(TryUnlock(kScanner, nullptr), 0);
    EXPECT_TRUE(ScanStateOf(kScanner).bLastBufferRead.load());
    // Stops from the 41st of the 60 passes; the drains they start return at once.
    EXPECT_EQ(scanner.stops.load(), 20);
    EXPECT_EQ(scanner.nestedResults, std::vector<int>(20, 0));
    EXPECT_TRUE(pipe.Logged("Not trying to unlock, already unlocking"));
    EXPECT_TRUE(pipe.Logged("  cnt:60"));
    pipe.Gate(false);
}

TEST_F(ScanControlTest, EmptyDataForThirtySecondsTimesOut) {
    plat::ScopedManualClock clock;
    scanner.empty = true;
    scanner.asc = 0;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> data;
    // The client gets CHECK CONDITION with the time-out as the sense code
    // (which has a text), not the bare status value.
    EXPECT_EQ(ReadAll(data, kLine), 2);
    EXPECT_EQ(scanner.asc, 0xE005);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(pipe.Logged("Error: We have received empty buffers during too long time and timeout"));
    JoinRetriever(kScanner);
    // The firmware's trace follows, once, with the same text and 0xE005.
    ASSERT_EQ(scanner.traces.size(), 1u);
    EXPECT_EQ(scanner.traces[0].rfind("5 Error: We have received empty buffers during too long time and timeout; nr "
                                      "of consecutive empty buffers ", 0),
              0u)
        << scanner.traces[0];
    EXPECT_EQ(scanner.traces[0].substr(scanner.traces[0].size() - 6), " 57349");
    // 30 s of empty reads at one second each, and then one more.
    EXPECT_GE(clock.clock().NowMs() - 1000, 31000u);
}

TEST_F(ScanControlTest, RetrieverWithoutWriteBuffersEndsTheReads) {
    plat::ScopedManualClock clock;
    pipe.refuseWrites = true;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, kLine), -115);
    EXPECT_TRUE(pipe.Logged("Error: no free pipeline write buffer, giving up"));
    EXPECT_TRUE(ScanStateOf(kScanner).bLastBufferRead.load());
    JoinRetriever(kScanner);
}

TEST_F(ScanControlTest, ScanListOfWrongLengthIsRefusedBeforeAnythingIsSent) {
    for (int length : {3, 4, 5, 8}) {
        SCOPED_TRACE(length);
        const uint8_t list[8] = {};
        scanner.asc = 0;
        EXPECT_EQ(Pipral_scanScan(kScanner, list, length), 2);
        EXPECT_EQ(scanner.asc.load(), 0x1A00);
        EXPECT_EQ(scanner.scans.load(), 0);
        EXPECT_FALSE(IsRetrieverRunning(kScanner));
    }
}

TEST_F(ScanControlTest, SecondScanWhileRetrieverRunsIsRefused) {
    scanner.lines = -1;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    EXPECT_EQ(Pipral_scanScan(kScanner, list, 1), -115);
    EXPECT_EQ(pipe.starts.load(), 1);
    scanner.asc = 0;
    EXPECT_EQ(StopScan(kScanner, nullptr), 0);
    JoinRetriever(kScanner);
    EXPECT_FALSE(IsRetrieverRunning(kScanner));
}

TEST_F(ScanControlTest, OscilloscopeScanIsSentWithItsCodeAndCalculations) {
    const uint8_t list[] = {0xFC, 0x00, 0x00, 0x00, 0x00, 0x07};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 6), 0);
    EXPECT_EQ(scanner.lastScan, std::vector<uint8_t>(list, list + 6));
    EXPECT_EQ(pipe.volatileList[eGAM], eFE);
    EXPECT_EQ(pipe.volatileList[eC2G], eKS);
    EXPECT_EQ(pipe.volatileList[eSSTC], eCP);
    EXPECT_EQ(pipe.volatileList[eCD], eFD);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
}

// A model that asks for an extra dummy exposure gets it just before the
// SCAN of a 0xE0 scan, and only then.
TEST_F(ScanControlTest, ExtraDummyExposureBeforeTheScanOfItsModel) {
    api::g_ScannerInfo[kScanner].pConfMgr = std::make_shared<pipral::CConfMgr_Nusset42>();
    struct Case {
        uint8_t code;
        std::vector<std::string> events;
    };
    const Case cases[] = {{0xE0, {"SEND FD/33 1", "SCAN"}}, {0x00, {"SCAN"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        scanner.events.clear();
        scanner.sent = 0;
        const uint8_t list[] = {c.code};
        ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
        EXPECT_EQ(scanner.events, c.events);
        std::vector<uint8_t> data;
        EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
        JoinRetriever(kScanner);
    }
    api::g_ScannerInfo[kScanner].pConfMgr.reset();
}

// In batch mode a scan takes the previous set-up: no calculation list, no
// preparation, no length check, the client's list to the scanner unchanged.
TEST_F(ScanControlTest, BatchModeScanTakesThePreviousSetUp) {
    ScanStateOf(kScanner).bBatchMode = true;
    std::fill(pipe.volatileList, pipe.volatileList + kNrCalcs, eLV);
    const uint8_t list[] = {0xE0, 0x01, 0x02};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 3), 0);
    EXPECT_EQ(pipe.quickSetups.load(), 1);
    EXPECT_EQ(pipe.volatileList[eGAM], eLV) << "no calculation list was set";
    EXPECT_EQ(scanner.expectedBytes.load(), 0) << "no preparation";
    EXPECT_EQ(scanner.lastScan, std::vector<uint8_t>(list, list + 3));
    EXPECT_EQ(pipe.starts.load(), 1);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
    JoinRetriever(kScanner);
}

// A pipeline library whose ini asks for the same-data source.
class SameDataLibrary final : public IPipralLibrary {
public:
    void OpenPipralLib() override {}
    CPipral* CreatePipral(PipralLogCallback, int, int, void*, void*, eMemoryMode, uint32_t, CConfMgr*, bool) override {
        return nullptr;
    }
    void SetCallBacks(tCallbacks) override {}
    void GetHostInfo(int& calcMode, int& value) override { calcMode = value = 0; }
    void CheckHeap() override {}
    int ForcedVadFamily() override { return 0; }
    int IniValue(const char* section, const char* key, int defaultValue) override {
        return std::string(section) == "EXTRAS" && std::string(key) == "SENDSAMEDATAMANYTIMES" ? 1 : defaultValue;
    }
    void Log(bool, const char*) override {}
};

// The same-data source feeds 1000 buffers and an empty last one, without a
// READ of the scanner; a block larger than a pipeline buffer is not copied,
// and nothing of it is handed on.
TEST_F(ScanControlTest, SameDataSourceFeedsAThousandBuffersThenTheEnd) {
    SameDataLibrary lib;
    SetPipralLibrary(&lib);
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
    JoinRetriever(kScanner);
    SetPipralLibrary(nullptr);
    EXPECT_EQ(scanner.sent.load(), 0) << "nothing was read from the scanner";
    EXPECT_EQ(scanner.asc.load(), 0x3B09);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(pipe.Logged("Starting SendSameDataManyTimesToSWScanner"));
    EXPECT_TRUE(pipe.Logged("Too many bytes 4608"));
    EXPECT_TRUE(pipe.Logged("Stop SendSameDataManyTimesToSWScanner(), because the scan is simply ready"));
}

TEST(ScanModeCalcList, RowsOfTheCodes) {
    eEnableCalc list[kNrCalcs];
    BuildScanModeCalcList(0x00, {}, list);
    EXPECT_EQ(list[eCFC], eKS);
    EXPECT_EQ(list[eGM1], eCP);
    EXPECT_EQ(list[eLS], eFD);
    BuildScanModeCalcList(0xF8, {}, list);
    EXPECT_EQ(list[eLS], eKS);
    ScanModeFacts facts;
    facts.areaToFix = true;
    facts.simType18 = true;
    BuildScanModeCalcList(0xE0, facts, list);
    EXPECT_EQ(list[eCD], eFE);
    EXPECT_EQ(list[eSSTC], eFE);
    EXPECT_EQ(list[eGAM], eFD);
    EXPECT_EQ(list[eLGO], eKS);
    // The analogue offset adjustment's measuring scan: no camera delay.
    facts.measuringBlack = true;
    BuildScanModeCalcList(0xE0, facts, list);
    EXPECT_EQ(list[eCD], eFD);
    EXPECT_EQ(list[eCD2], eFD);
    BuildScanModeCalcList(0xFE, {}, list);
    for (eEnableCalc value : list)
        EXPECT_EQ(value, eFD);
}

std::atomic<int> g_doneResult{1};
void NoRawBuffer(uint8_t** buffer, int*) { *buffer = nullptr; }
void RawDone(int result, int) { g_doneResult = result; }

TEST_F(ScanControlTest, NullRawBufferEndsRawScanWithInternalError) {
    ScanState& s = ScanStateOf(kScanner);
    s.iScanMode = 1;
    s.raw.GetEmptyRawBuffer = NoRawBuffer;
    s.raw.RawScanDone = RawDone;
    g_doneResult = 1;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    JoinRetriever(kScanner);
    EXPECT_EQ(g_doneResult.load(), -115);
    EXPECT_TRUE(pipe.Logged("GetEmptyRawBuffer gave NULL buffer"));
    // The reader does not wait: the raw scan has no pipeline reads.
    std::vector<uint8_t> chunk;
    int got = 0;
    EXPECT_EQ(Read(chunk, kLine, &got), 2);
}

// A raw scan: the client's buffers, what it was handed and how it ended.
struct RawClient {
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<int> handed;
    std::vector<uint8_t> data;
    int doneCalls = 0;
    int doneResult = 1;
    int doneLines = -1;
    void Install(ScanState& s) {
        s.iScanMode = 1;
        s.raw.GetEmptyRawBuffer = [this](uint8_t** buffer, int* size) {
            buffers.emplace_back(static_cast<size_t>(16 * kLine), 0);
            *buffer = buffers.back().data();
            *size = 16 * kLine;
        };
        s.raw.SubmitFilledRawBuffer = [this](uint8_t* buffer, int bytes) {
            handed.push_back(bytes);
            data.insert(data.end(), buffer, buffer + bytes);
        };
        s.raw.RawScanDone = [this](int result, int lines) {
            ++doneCalls;
            doneResult = result;
            doneLines = lines;
        };
    }
};

// A READ that succeeds without data is no end of a raw scan: the client gets
// every line, and one empty buffer only, at the real end.
TEST_F(ScanControlTest, RawScanOverEmptyReadsHandsEveryLineAndEndsOnce) {
    for (int every : {0, 2, 3, 5}) {
        SCOPED_TRACE("every " + std::to_string(every) + " READs empty");
        ResetScanState(kScanner);
        ScriptedScanner sc;
        sc.emptyEvery = every;
        BindScan(kScanner, &pipe, &sc);
        RawClient client;
        client.Install(ScanStateOf(kScanner));
        const uint8_t list[] = {0x00};
        ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
        JoinRetriever(kScanner);
        EXPECT_EQ(client.doneCalls, 1);
        EXPECT_EQ(client.doneResult, 2);
        EXPECT_EQ(sc.asc.load(), 0x3B09);
        ASSERT_FALSE(client.handed.empty());
        EXPECT_EQ(client.handed.back(), 0);
        EXPECT_EQ(std::count(client.handed.begin(), client.handed.end(), 0), 1) << "one end only";
        ASSERT_EQ(client.data.size(), 20u * kLine);
        for (int line = 0; line < 20; ++line)
            EXPECT_EQ(client.data[static_cast<size_t>(line * kLine)], line);
        EXPECT_EQ(client.doneLines, 20);
    }
}

// A raw scan that is stopped ends with the last result and the scanner's own
// last sense code.
TEST_F(ScanControlTest, StoppedRawScanEndsWithTheScannersLastSenseCode) {
    scanner.lines = -1;
    scanner.asc = 0x1234;
    RawClient client;
    client.Install(ScanStateOf(kScanner));
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    for (int i = 0; i < 20000 && scanner.reads.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(scanner.reads.load(), 3);
    ScanStateOf(kScanner).bRetrieverRunning = false;
    JoinRetriever(kScanner);
    EXPECT_EQ(client.doneCalls, 1);
    EXPECT_EQ(client.doneResult, 0);
    // A stop that comes while a READ is repeated gives the client's buffer
    // back empty, as the last one.
    EXPECT_LE(std::count(client.handed.begin(), client.handed.end(), 0), 1);
    if (!client.handed.empty() && std::count(client.handed.begin(), client.handed.end(), 0) == 1) {
        EXPECT_EQ(client.handed.back(), 0);
    }
    EXPECT_TRUE(pipe.Logged("      ->error val: " + std::to_string(0x1234)));
}

// A scanner whose READs stay empty ends the raw scan after 30 seconds (on the
// manual clock) instead of being asked for ever.
TEST_F(ScanControlTest, RawScanOfOnlyEmptyReadsEndsWithTheEmptyDataTimeOut) {
    plat::ScopedManualClock clock;
    scanner.empty = true;
    RawClient client;
    client.Install(ScanStateOf(kScanner));
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    JoinRetriever(kScanner);
    EXPECT_EQ(client.doneCalls, 1);
    EXPECT_EQ(client.doneResult, 0xE005);
    EXPECT_EQ(client.handed, std::vector<int>{0});
    EXPECT_GE(scanner.reads.load(), 31);
    EXPECT_TRUE(pipe.Logged("Error: We have received empty buffers during too long time and timeout"));
}

// The stages that need the exposures per line get them with the first buffer
// that holds data and with the buffer of every scanner stop/start; the other
// buffers carry -1.
TEST_F(ScanControlTest, ExposuresPerLineGoWithTheFirstDataAndEveryStopStart) {
    plat::ScopedManualClock clock;
    pipe.needsExposures = true;
    scanner.stopStartAt = 8;
    scanner.asc = 0;
    scanner.exposures = 2;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
    JoinRetriever(kScanner);
    EXPECT_EQ(data.size(), 20u * kLine);
    EXPECT_EQ(scanner.exposureReads.size(), 2u);
    ASSERT_FALSE(pipe.submittedExposures.empty());
    EXPECT_EQ(pipe.submittedExposures[0], 2);
    EXPECT_GT(pipe.submittedBytes[0], 0);
    size_t withValue = 0;
    for (size_t i = 0; i < pipe.submittedExposures.size(); ++i) {
        if (pipe.submittedExposures[i] == -1)
            continue;
        ++withValue;
        EXPECT_EQ(pipe.submittedExposures[i], 2);
        if (i > 0) {
            EXPECT_EQ(pipe.submittedBytes[i], 0) << "the stop/start buffer";
        }
    }
    EXPECT_EQ(withValue, 2u);
    EXPECT_TRUE(pipe.Logged("  used exposures pr line 2"));
}

TEST_F(ScanControlTest, ExposuresPerLineAreMinusOneWhenNotNeededOrNotRead) {
    struct Case {
        bool needed;
        int result;
        int length;
        const char* logged;  // null: nothing asked, nothing logged
    };
    const Case cases[] = {
        {false, 0, 112, nullptr},
        {true, -115, 112, "Reading UsedExposuresPerLine failed, ret -115"},
        {true, 2, 112, "Reading UsedExposuresPerLine failed, asc 3B09"},
        {true, 0, 111, "Reading UsedExposuresPerLine failed, ret 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged ? c.logged : "not needed");
        ResetScanState(kScanner);
        PassThroughPipeline p;
        ScriptedScanner sc;
        p.needsExposures = c.needed;
        sc.exposureResult = c.result;
        sc.exposureRecordLength = c.length;
        BindScan(kScanner, &p, &sc);
        const uint8_t list[] = {0x00};
        ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
        JoinRetriever(kScanner);
        EXPECT_EQ(sc.exposureReads.size(), c.needed ? 1u : 0u);
        for (int value : p.submittedExposures)
            EXPECT_EQ(value, -1);
        if (c.logged) {
            EXPECT_TRUE(p.Logged(c.logged));
            EXPECT_TRUE(p.Logged("  used exposures pr line -1"));
        } else {
            EXPECT_FALSE(p.Logged("used exposures pr line"));
        }
    }
}

// A paper move during a scan takes the possible-stop mark: the retriever
// stops at its next transfer and the scan ends with end of data; the stop
// stays pending until the retriever has ended.
TEST_F(ScanControlTest, APaperMoveStopsTheRetrieverAndTheScanEndsAsStopped) {
    scanner.lines = -1;  // never ends by itself
    scanner.asc = 0;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> chunk;
    int got = 0;
    ASSERT_EQ(Read(chunk, kBufferLines * kLine, &got), 0);
    EXPECT_TRUE(StopPending(kScanner));
    EXPECT_TRUE(TakePossibleStop(kScanner));
    EXPECT_FALSE(TakePossibleStop(kScanner)) << "taken once";
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
    EXPECT_EQ(scanner.asc.load(), 0x3B09);
    JoinRetriever(kScanner);
    EXPECT_FALSE(StopPending(kScanner));
    EXPECT_TRUE(pipe.Logged("Stop GetDataFromScannerToSWScanner(), because there was a stop requested"));
    EXPECT_EQ(scanner.stops.load(), 0) << "the paper move itself goes to the scanner";
}

// The one hand-over of a stop, from the library's entry (before the API lock)
// and from the driver's own send: the same steps with their texts.
TEST_F(ScanControlTest, TheStopHandOverOfTheEntryAndOfTheDriver) {
    for (const StopFrom from : {StopFrom::kEntry, StopFrom::kDriver}) {
        const bool entry = from == StopFrom::kEntry;
        SCOPED_TRACE(entry ? "entry" : "driver");
        ResetScanState(kScanner);
        PassThroughPipeline p;
        ScriptedScanner sc;
        sc.lines = -1;
        sc.asc = 0;
        BindScan(kScanner, &p, &sc);
        const uint8_t list[] = {0x00};
        ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
        std::vector<uint8_t> chunk(static_cast<size_t>(kBufferLines * kLine));
        int got = 0;
        ASSERT_EQ(Pipral_scanReadImageAndMetaData(kScanner, 0, chunk.data(), kBufferLines * kLine, &got, nullptr, 0,
                                                  nullptr, nullptr),
                  0);
        EXPECT_EQ(HandOverStop(kScanner, 1, from, nullptr), 0);
        EXPECT_EQ(sc.stops.load(), 1);
        EXPECT_FALSE(IsRetrieverRunning(kScanner));
        EXPECT_TRUE(ScanStateOf(kScanner).bLastBufferRead.load());
        EXPECT_TRUE(p.Logged(entry ? "Possible stop event received (scanSend 0x80, 0x01 or 0x02), hScanner 5"
                                   : "Possible stop event received (scanSend 0x80, 0x01 or 0x02)), hScanner 5"));
        EXPECT_TRUE(p.Logged(entry ? "Stop requested, CheckForPipralStopped 2" : "Stop requested, CheckForPipralStopped 1"));
        EXPECT_TRUE(p.Logged("Finished CheckForPipralStopped"));
        EXPECT_TRUE(p.Logged("Stop effective now, forward to fw"));
        EXPECT_TRUE(p.Logged("Now passing on possible stop event, hScanner 5"));
        // Once the last buffer is read, a stop drains nothing more: the entry
        // does not send it, the driver does.
        EXPECT_EQ(HandOverStop(kScanner, 1, from, nullptr), 0);
        EXPECT_EQ(sc.stops.load(), entry ? 1 : 2);
        EXPECT_TRUE(p.Logged("Not trying to unlock, last buffer already read"));
    }
}

std::vector<std::vector<uint8_t>> g_rawBuffers;
size_t g_nextRaw = 0;
std::atomic<int> g_released{0};
std::atomic<int> g_convertResult{1};
void FilledThenNull(uint8_t** buffer, int* bytes) {
    if (g_nextRaw < g_rawBuffers.size()) {
        auto& b = g_rawBuffers[g_nextRaw++];
        *buffer = b.data();
        *bytes = static_cast<int>(b.size());
    } else {
        *buffer = nullptr;
        *bytes = 0;
    }
}
void Release(uint8_t*) { ++g_released; }
void ConvertDone(int result, int) { g_convertResult = result; }

TEST_F(ScanControlTest, NullBufferInAConversionEndsTheReadsWithInternalError) {
    // One good raw buffer, one larger than a pipeline buffer, and (in the
    // second run) none at all: both end the reader with -115.
    for (bool oversized : {true, false}) {
        SCOPED_TRACE(oversized);
        ResetScanState(kScanner);
        BindScan(kScanner, &pipe, &scanner);
        ScanState& s = ScanStateOf(kScanner);
        s.iScanMode = 2;
        s.convert = {FilledThenNull, Release, ConvertDone};
        g_rawBuffers.assign(1, std::vector<uint8_t>(2 * kLine, 7));
        if (oversized)
            g_rawBuffers.emplace_back((kBufferLines + 1) * kLine, 9);
        g_nextRaw = 0;
        g_released = 0;
        g_convertResult = 1;
        const uint8_t list[] = {0x00};
        ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
        std::vector<uint8_t> data;
        EXPECT_EQ(ReadAll(data, 64 * kLine), -115);
        EXPECT_EQ(data, std::vector<uint8_t>(2 * kLine, 7));
        JoinRetriever(kScanner);
        EXPECT_EQ(g_convertResult.load(), -115);
        EXPECT_EQ(g_released.load(), oversized ? 2 : 1);
    }
}

TEST_F(ScanControlTest, RawScanOfSimulatedScannerWithoutSourceFailsTheScan) {
    ScanState& s = ScanStateOf(kScanner);
    s.iScanMode = 1;
    s.iSimulated = 3;
    const uint8_t list[] = {0x00};
    EXPECT_EQ(Pipral_scanScan(kScanner, list, 1), -115);
    EXPECT_EQ(scanner.scans.load(), 1);
    EXPECT_TRUE(pipe.Logged("No scanner available"));
    std::vector<uint8_t> chunk;
    int got = 0;
    EXPECT_EQ(Read(chunk, kLine, &got), 2);  // no reader left waiting
}

// A raw file that gives `lines` numbered lines (lines < 0: for ever).
class LinesFile final : public IRawScanData {
public:
    explicit LinesFile(int lines) : m_lines(lines) {}
    int ReadLines(uint8_t* buffer, int capacity, int bytesPerLine, int& bytes, int& sense) override {
        bytes = 0;
        sense = 0;
        if (m_lines >= 0 && m_sent >= m_lines) {
            sense = 0x3B09;
            return 2;
        }
        int count = capacity / bytesPerLine;
        if (m_lines >= 0)
            count = std::min(count, m_lines - m_sent);
        for (int i = 0; i < count; ++i)
            std::memset(buffer + i * bytesPerLine, (m_sent + i) & 0xFF, static_cast<size_t>(bytesPerLine));
        m_sent += count;
        bytes = count * bytesPerLine;
        std::this_thread::yield();
        return 0;
    }
    int Write(const uint8_t*, int) override { return kScanInternalError; }
    bool Close() override { return true; }

private:
    int m_lines;
    int m_sent = 0;
};

std::atomic<int> g_replayedBytes{0};
std::atomic<int> g_replayDone{1};
std::vector<uint8_t> g_replayBuffer;
void ReplayBuffer(uint8_t** buffer, int* size) {
    *buffer = g_replayBuffer.data();
    *size = static_cast<int>(g_replayBuffer.size());
}
void ReplayFilled(uint8_t*, int bytes) { g_replayedBytes += bytes; }
void ReplayDone(int result, int) { g_replayDone = result; }

// A replay of a raw file, into the pipeline or into the client's raw
// buffers, reads the file only: the scanner gets no SCAN, and a stop in the
// middle of a replay is not sent to it either.
TEST_F(ScanControlTest, ReplayOfARawFileNeitherStartsNorStopsTheScanner) {
    const uint8_t list[] = {0x00};
    ScanState& s = ScanStateOf(kScanner);
    s.iFromFile = std::make_unique<LinesFile>(20);
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
    EXPECT_EQ(data.size(), 20u * kLine);
    JoinRetriever(kScanner);

    s.iScanMode = 1;
    s.iFromFile = std::make_unique<LinesFile>(20);
    s.raw.GetEmptyRawBuffer = ReplayBuffer;
    s.raw.SubmitFilledRawBuffer = ReplayFilled;
    s.raw.RawScanDone = ReplayDone;
    g_replayBuffer.assign(4 * kLine, 0);
    g_replayedBytes = 0;
    g_replayDone = 1;
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    JoinRetriever(kScanner);
    EXPECT_EQ(g_replayedBytes.load(), 20 * kLine);
    EXPECT_EQ(g_replayDone.load(), 2);

    // A replay that would run for ever, stopped.
    s.iScanMode = 0;
    s.iFromFile = std::make_unique<LinesFile>(-1);
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    std::vector<uint8_t> chunk;
    int got = 0;
    ASSERT_EQ(Read(chunk, kBufferLines * kLine, &got), 0);
    EXPECT_TRUE(ScanReplaysFromFile(kScanner));
    (void)StopScan(kScanner, nullptr);
    JoinRetriever(kScanner);
    EXPECT_FALSE(IsRetrieverRunning(kScanner));
    EXPECT_TRUE(ScanStateOf(kScanner).bLastBufferRead.load());

    EXPECT_EQ(scanner.scans.load(), 0);
    EXPECT_EQ(scanner.stops.load(), 0);
    EXPECT_TRUE(pipe.Logged("scanScan : data from a raw file, no SCAN sent to the scanner"));

    // The next scan from the scanner is started as ever.
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    EXPECT_FALSE(ScanReplaysFromFile(kScanner));
    data.clear();
    EXPECT_EQ(ReadAll(data, 64 * kLine), 2);
    EXPECT_EQ(scanner.scans.load(), 1);
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver

namespace qln::lowlevel::pipedriver {
namespace {

using scantest::kLine;
using scantest::PassThroughPipeline;
constexpr int kClosedScanner = 6;

// A point a test thread stops at until another lets it go.
struct Latch {
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false;
    bool released = false;
    // Marks the point reached and waits there until released.
    void Arrive(bool wait) {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        cv.notify_all();
        if (wait)
            cv.wait(lock, [&] { return released; });
    }
    void WaitReached() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return reached; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
};

// The pipeline object of a scanner's record, its own scan pipeline. A read
// waits inside it at `hold` (stopping the pipeline lets it go when
// `wakeOnStop`), then copies one of the pipeline's lines into the client's
// memory; with `empty` it finds nothing at once. Asking whether it is idle
// and an empty read mark `polled`. Its end is counted in `freed`. A data
// retriever's write buffer number `holdAllocationAt` (from 0) is handed out,
// and with `holdAtStopStart` a scan's stop/start is handled, only after a
// wait at `hold`.
class HeldPipral final : public AcceptingPipral, public PassThroughPipeline {
public:
    HeldPipral(Latch& hold, Latch& polled, std::atomic<int>& freed, bool wakeOnStop)
        : m_hold(hold), m_polled(polled), m_freed(freed), m_wakeOnStop(wakeOnStop) {}
    ~HeldPipral() override { ++m_freed; }
    void Stop() override {
        if (m_wakeOnStop)
            m_hold.Release();
    }
    bool IsIdle() override {
        m_polled.Arrive(false);
        return false;
    }
    tBuffer* AllocateWriteBuffer(uint32_t timeoutMs) override {
        if (m_allocations++ == holdAllocationAt)
            m_hold.Arrive(true);
        return PassThroughPipeline::AllocateWriteBuffer(timeoutMs);
    }
    // Asked first when the scanner stopped and restarted a scan on its own.
    uint8_t GetExposuresPerLine() override {
        if (holdAtStopStart)
            m_hold.Arrive(true);
        return PassThroughPipeline::GetExposuresPerLine();
    }
    void ReadLines(uint16_t, uint32_t, uint8_t* dest, int capacity, int lineBytes, tReadLines& result) override {
        if (empty) {
            m_polled.Arrive(false);
            return;
        }
        m_hold.Arrive(true);
        const int bytes = capacity >= lineBytes ? lineBytes : 0;
        std::memcpy(dest, m_line.data(), static_cast<size_t>(bytes));
        result.got = true;
        result.whole = true;
        result.bytes = bytes;
    }

    std::atomic<bool> empty{false};
    std::atomic<int> holdAllocationAt{-1};
    std::atomic<bool> holdAtStopStart{false};

private:
    std::atomic<int> m_allocations{0};
    Latch& m_hold;
    Latch& m_polled;
    std::atomic<int>& m_freed;
    bool m_wakeOnStop;
    std::vector<uint8_t> m_line = std::vector<uint8_t>(kLine, 0x5A);
};

// A scanner whose record holds a pipeline object, closed as the library
// closes it (under the API lock) while another thread reads or waits.
class ScanCloseTest : public ::testing::Test {
protected:
    void SetUp() override { Use(kClosedScanner); }
    void Use(int record) {
        n = record;
        ResetScanState(n);
        BindScan(n, nullptr, &scanner);
        api::g_ScannerInfo[n] = api::ScannerPipelineRecord{};
    }
    void TearDown() override {
        hold.Release();
        if (other.joinable())
            other.join();
        Close();
        ResetScanState(n);
    }
    HeldPipral& Open(bool wakeOnStop) {
        auto* pipeline = new HeldPipral(hold, polled, freed, wakeOnStop);
        api::g_ScannerInfo[n].pSWScanner = pipeline;
        api::g_ScannerInfo[n].bOpened = 1;
        ScanStateOf(n).bLastBufferRead = false;  // a scan runs
        return *pipeline;
    }
    // As the scanReadImageAndMetaData entry calls it: with the API lock handed over.
    void StartClientRead() {
        data.assign(4 * kLine, 0);
        other = std::thread([this, n = n] {
            api::CApiLockAccess lock(api::ApiLock());
            int count = -1;
            result = Pipral_scanReadImageAndMetaData(n, 0, data.data(), static_cast<int>(data.size()),
                                                     &count, nullptr, 0, nullptr, &lock);
            got = count;
        });
    }
    void Close() {
        api::CApiLockAccess lock(api::ApiLock());
        ThePipelineDriver().ResetPipelineRecord(n);
    }
    bool RecordEmpty() const { return api::g_ScannerInfo[n].pSWScanner == nullptr; }
    // Starts a scan, waits until its retriever is held at `held`, closes the
    // scanner and opens it again at the same number, lets the retriever go and
    // waits for it (`afterJoin` then takes the test's hooks away). The scanner
    // open now was asked no sense code and got none stored in its record, and
    // the scan ended as a closed scanner's with its pipeline freed once.
    void ScanHeldAcrossReopenAsksNothing(Latch& held, const std::function<void()>& afterJoin) {
        const int freedBefore = freed.load();
        const uint8_t list[] = {0x00};
        ASSERT_EQ(Pipral_scanScan(n, list, 1), kScanOk);
        held.WaitReached();
        const int asks = scanner.ascAsks.load();
        const int stores = scanner.ascStores.load();
        Close();
        Open(false);
        held.Release();
        JoinRetriever(n);
        afterJoin();
        EXPECT_EQ(scanner.ascAsks.load(), asks);
        EXPECT_EQ(scanner.ascStores.load(), stores);
        EXPECT_EQ(ScanStateOf(n).iRetrieverResult, kScanClosed);
        EXPECT_EQ(freed.load(), freedBefore + 1);
    }

    int n = kClosedScanner;
    Latch hold;
    Latch polled;
    std::atomic<int> freed{0};
    ScriptedScanner scanner;
    std::thread other;
    std::vector<uint8_t> data;
    std::atomic<int> result{12345};
    std::atomic<int> got{-1};
};

// The close stops the pipeline (the waiting read wakes), waits for the read
// to leave it, then frees it; the read, back under the lock, reports the
// closed scanner and hands nothing on.
TEST_F(ScanCloseTest, CloseWhileAReadWaitsInsideThePipelineWaitsForIt) {
    Open(true);
    StartClientRead();
    hold.WaitReached();
    Close();
    EXPECT_EQ(freed.load(), 1);
    EXPECT_TRUE(RecordEmpty());
    other.join();
    EXPECT_EQ(result.load(), kScanClosed);
    EXPECT_EQ(got.load(), 0);
}

// A read that stays inside longer than the close waits (a manual clock lets
// the wait's time pass at once): the pipeline is kept for it and freed when
// it leaves.
TEST_F(ScanCloseTest, ReadStillInsideAfterTheCloseWaitedFreesThePipelineItself) {
    plat::ScopedManualClock clock;
    Open(false);
    StartClientRead();
    hold.WaitReached();
    Close();
    EXPECT_TRUE(RecordEmpty());
    EXPECT_EQ(freed.load(), 0) << "freed under the read";
    hold.Release();
    other.join();
    EXPECT_EQ(result.load(), kScanClosed);
    EXPECT_EQ(got.load(), 0);
    EXPECT_EQ(freed.load(), 1);
}

TEST_F(ScanCloseTest, CloseWithoutAReadFreesThePipelineAtOnce) {
    Open(true);
    const uint64_t closes = ClosesOf(n);
    Close();
    EXPECT_EQ(freed.load(), 1);
    EXPECT_TRUE(RecordEmpty());
    EXPECT_EQ(ClosesOf(n), closes + 1);
}

TEST_F(ScanCloseTest, ReadThatEndedBeforeTheCloseKeepsItsLines) {
    Open(false);
    hold.Release();
    StartClientRead();
    other.join();
    EXPECT_EQ(result.load(), kScanOk);
    ASSERT_EQ(got.load(), kLine);
    EXPECT_EQ(data[0], 0x5A);
    EXPECT_EQ(data[kLine - 1], 0x5A);
    Close();
    EXPECT_EQ(freed.load(), 1);
}

// The wait for a stopped pipeline lets go of the API lock between its
// polls; a close meanwhile ends it with the closed scanner's result instead
// of a poll of the freed pipeline.
TEST_F(ScanCloseTest, CloseDuringTheWaitForAStoppedPipelineEndsTheWait) {
    Open(false);
    ScanStateOf(n).bLastBufferRead = true;  // nothing to drain
    other = std::thread([this, n = n] { result = CheckForPipralStopped(n); });
    polled.WaitReached();
    Close();
    EXPECT_EQ(freed.load(), 1);
    other.join();
    EXPECT_EQ(result.load(), kScanClosed);
}

// A drain of a stopped scan lets go of the API lock between its reads; a
// close meanwhile ends it with the closed scanner's result.
TEST_F(ScanCloseTest, CloseDuringTheDrainOfAStoppedScanEndsTheDrain) {
    Open(true).empty = true;
    other = std::thread([this, n = n] { result = TryUnlock(n, nullptr); });
    polled.WaitReached();
    Close();
    EXPECT_EQ(freed.load(), 1);
    other.join();
    EXPECT_EQ(result.load(), kScanClosed);
}

// The data retriever feeds the pipeline for the whole scan, without the API
// lock: a close while it runs leaves the pipeline to it, and it frees it
// when it has ended.
TEST_F(ScanCloseTest, RetrieverStillRunningAtTheCloseFreesThePipelineWhenItEnds) {
    Open(true);
    scanner.lines = -1;  // the scanner never ends the scan by itself
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(n, list, 1), kScanOk);
    ASSERT_TRUE(IsRetrieverRunning(n));
    Close();
    EXPECT_TRUE(RecordEmpty());
    JoinRetriever(n);
    EXPECT_EQ(freed.load(), 1);
}

// The retriever reads its scanner by number and lets go of the API lock
// between reads. A close while it waits for a pipeline buffer, and an open
// of a scanner at the same number, leave it no further read: it ends its
// pipeline's scan as a closed scanner's and frees that pipeline.
TEST_F(ScanCloseTest, RetrieverOfAScannerClosedAndOpenedAgainReadsNoMore) {
    Open(false).holdAllocationAt = 1;  // after the first read
    scanner.lines = -1;
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(n, list, 1), kScanOk);
    hold.WaitReached();
    const int reads = scanner.reads.load();
    Close();
    Open(false);
    hold.Release();
    JoinRetriever(n);
    EXPECT_EQ(scanner.reads.load(), reads);
    EXPECT_EQ(ScanStateOf(n).iRetrieverResult, kScanClosed);
    EXPECT_EQ(freed.load(), 1);
    EXPECT_FALSE(RecordEmpty()) << "the scanner open now keeps its pipeline";
}

// The same close while the retriever handles a stop/start of the scan (the
// scanner interrupted it on its own): the scanner open now is not told to
// resume a scan.
TEST_F(ScanCloseTest, RetrieverOfAScannerClosedDuringAStopStartSendsNoResume) {
    Open(false).holdAtStopStart = true;
    scanner.lines = -1;
    scanner.stopStartAt = kBufferLines;  // after the first buffer
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(n, list, 1), kScanOk);
    hold.WaitReached();
    const int scans = scanner.scans.load();
    const int reads = scanner.reads.load();
    Close();
    Open(false);
    hold.Release();
    JoinRetriever(n);
    EXPECT_EQ(scanner.scans.load(), scans);
    EXPECT_EQ(scanner.reads.load(), reads);
    EXPECT_EQ(ScanStateOf(n).iRetrieverResult, kScanClosed);
    EXPECT_EQ(freed.load(), 1);
}

// A raw file whose writes fail, each after a wait at `hold`.
class HeldFailingFile final : public IRawScanData {
public:
    explicit HeldFailingFile(Latch& hold) : m_hold(hold) {}
    int ReadLines(uint8_t*, int, int, int& bytes, int& sense) override {
        bytes = 0;
        sense = 0;
        return kScanInternalError;
    }
    int Write(const uint8_t*, int) override {
        m_hold.Arrive(true);
        return kScanInternalError;
    }
    bool Close() override { return true; }

private:
    Latch& m_hold;
};

// A recording whose raw file cannot be written stops the scan; when its
// scanner was closed (and one opened again at the same number) after the
// READ, the stop would reach the scanner open now: none is sent, and the
// recording ends as a closed scanner's.
TEST_F(ScanCloseTest, RecordingOfAScannerClosedAndOpenedAgainSendsNoStop) {
    Open(false);
    scanner.lines = -1;
    ScanState& s = ScanStateOf(n);
    s.iScanMode = 1;
    s.iToFile = std::make_unique<HeldFailingFile>(hold);
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(n, list, 1), kScanOk);
    hold.WaitReached();
    const int stops = scanner.stops.load();
    Close();
    Open(false);
    hold.Release();
    JoinRetriever(n);
    EXPECT_EQ(scanner.stops.load(), stops);
    EXPECT_EQ(ScanStateOf(n).iRetrieverResult, kScanClosed);
    EXPECT_EQ(freed.load(), 1);
}

// The READ that ends a scan into the pipeline, a raw scan or a recording
// reports a check condition; when the scanner was closed and opened again
// meanwhile, the scanner open now is not asked for its sense code, and the
// scan ends as a closed scanner's.
TEST_F(ScanCloseTest, ScanOfAScannerClosedAndOpenedAgainAsksNoSenseCode) {
    enum class Sink { kPipeline, kRaw, kFile };
    for (Sink sink : {Sink::kPipeline, Sink::kRaw, Sink::kFile}) {
        SCOPED_TRACE(sink == Sink::kPipeline ? "scan" : sink == Sink::kRaw ? "raw scan" : "recording");
        Use(kClosedScanner);
        Latch atEnd;
        scanner.lines = 0;
        scanner.atCheckCondition = [&atEnd] { atEnd.Arrive(true); };
        Open(false);
        ScanState& s = ScanStateOf(n);
        s.iScanMode = sink == Sink::kPipeline ? 0 : 1;
        if (sink == Sink::kFile) {
            s.iToFile = std::make_unique<HeldFailingFile>(hold);
        } else if (sink == Sink::kRaw) {
            s.raw.GetEmptyRawBuffer = ReplayBuffer;
            s.raw.SubmitFilledRawBuffer = ReplayFilled;
            s.raw.RawScanDone = ReplayDone;
            g_replayBuffer.assign(4 * kLine, 0);
        }
        ScanHeldAcrossReopenAsksNothing(atEnd, [&] {
            scanner.atCheckCondition = nullptr;
        });
        Close();
    }
}

// The scanner stops a scan on its own and restarts it; the retriever
// resumes it (which fails with a check condition or succeeds) or, by the
// model, ends it with or without the bandwidth warning. When the scanner was
// closed and opened again meanwhile (during the resume, or while the model
// is asked), the scanner open now is not asked for its sense code, gets none
// stored (not the 0 of a resume, nor the end of data or the warning of a
// stop), and the scan ends as a closed scanner's.
TEST_F(ScanCloseTest, StopStartOfAScannerClosedAndOpenedAgainAsksAndStoresNothing) {
    struct HeldAction final : pipral::CConfMgr {
        HeldAction(Latch& latch, int action) : m_latch(latch), m_action(action) {}
        pipral::eStopStartAction GetStopStartAction() override {
            m_latch.Arrive(true);
            return static_cast<pipral::eStopStartAction>(m_action);
        }
        Latch& m_latch;
        int m_action;
    };
    struct Case {
        const char* name;
        int action;  // -1 resume, 0 stop, 1 stop with the warning
        int resumeResult;
    } cases[] = {
        {"resume that fails", -1, kScanCheckCondition},
        {"resume that succeeds", -1, kScanOk},
        {"stop", 0, 0},
        {"stop with the warning", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(kClosedScanner);
        Latch atStep;
        scanner.lines = -1;
        scanner.stopStartAt = kBufferLines;  // after the first buffer
        scanner.resumeResult = c.resumeResult;
        Open(false);
        if (c.action < 0)
            scanner.atResume = [&atStep] { atStep.Arrive(true); };
        else
            api::g_ScannerInfo[n].pConfMgr = std::make_shared<HeldAction>(atStep, c.action);
        ScanHeldAcrossReopenAsksNothing(atStep, [&] { scanner.atResume = nullptr; });
        Close();
    }
}

// A READ that ends the scan with a check condition but no sense code is read
// as the end of data, which is kept as the scanner's sense code; not in the
// record of a scanner opened again at the same number while it was asked.
TEST_F(ScanCloseTest, EndOfDataOfAScannerClosedWhileAskedIsNotStored) {
    Latch atAsk;
    scanner.lines = 1;
    scanner.asc = 0;
    scanner.atAsk = [&atAsk] { atAsk.Arrive(true); };
    Open(false);
    ScanHeldAcrossReopenAsksNothing(atAsk, [&] { scanner.atAsk = nullptr; });
}

// Raw lines for a conversion, for ever.
void RawLinesForEver(uint8_t** buffer, int* bytes) {
    *buffer = g_replayBuffer.data();
    *bytes = static_cast<int>(g_replayBuffer.size());
}

// A replay of a raw file into the pipeline, a conversion and the same-data
// source end a stopped scan with the scanner's sense code; when the stop
// was the close of the scanner, and one was opened again at the same number
// meanwhile, the scanner open now is not asked, and the scan ends as a
// closed scanner's.
TEST_F(ScanCloseTest, RetrieverStoppedByTheCloseOfItsScannerAsksTheScannerOpenAgainNothing) {
    enum class Source { kFile, kConversion, kSameData };
    SameDataLibrary sameData;
    for (Source source : {Source::kFile, Source::kConversion, Source::kSameData}) {
        SCOPED_TRACE(source == Source::kFile ? "replay" : source == Source::kConversion ? "conversion" : "same data");
        Use(kClosedScanner);
        Latch atAllocation;
        auto* pipeline = new HeldPipral(atAllocation, polled, freed, false);
        pipeline->holdAllocationAt = 1;  // after the first buffer
        api::g_ScannerInfo[n].pSWScanner = pipeline;
        api::g_ScannerInfo[n].bOpened = 1;
        ScanState& s = ScanStateOf(n);
        s.bLastBufferRead = false;
        g_replayBuffer.assign(2 * kLine, 7);
        if (source == Source::kFile) {
            s.iFromFile = std::make_unique<LinesFile>(-1);
        } else if (source == Source::kConversion) {
            s.iScanMode = 2;
            s.convert = {RawLinesForEver, Release, ConvertDone};
        } else {
            SetPipralLibrary(&sameData);
        }
        ScanHeldAcrossReopenAsksNothing(atAllocation, [&] {
            SetPipralLibrary(nullptr);
        });
        Close();
    }
}

// Empty reads for longer than the time-out end the scan and read the
// firmware's trace from the scanner; not from one opened again at the same
// number after the last empty READ: the scan ends as a closed scanner's.
TEST_F(ScanCloseTest, EmptyDataTimeOutOfAScannerClosedAndOpenedAgainReadsNoTrace) {
    plat::ScopedManualClock clock;
    Latch atTimeOut;
    uint64_t firstEmpty = 0;
    PassThroughPipeline& pipeline = Open(false);
    scanner.empty = true;
    scanner.atEmptyRead = [&] {
        // As a client would, the buffers handed on are taken.
        while (tBuffer* buffer = pipeline.AllocateReadBuffer(0, 0))
            pipeline.SubmitReadBuffer(buffer->lNrUsed + 1, 0);
        const uint64_t now = plat::CurrentClock().NowMs();
        if (firstEmpty == 0)
            firstEmpty = now;
        else if (now - firstEmpty > kEmptyDataTimeoutMs)
            atTimeOut.Arrive(true);
    };
    const uint8_t list[] = {0x00};
    ASSERT_EQ(Pipral_scanScan(n, list, 1), kScanOk);
    atTimeOut.WaitReached();
    Close();
    Open(false);
    atTimeOut.Release();
    JoinRetriever(n);
    scanner.atEmptyRead = nullptr;
    EXPECT_TRUE(scanner.traces.empty());
    EXPECT_EQ(ScanStateOf(n).iRetrieverResult, kScanClosed);
    EXPECT_EQ(freed.load(), 1);
}

// A duplicate of a scanner is closed on its own the same way.
TEST_F(ScanCloseTest, CloseOfADuplicateWhileAReadWaitsInsideItsPipeline) {
    Use(kClosedScanner | 32);
    Open(true);
    StartClientRead();
    hold.WaitReached();
    EXPECT_EQ(CloseDuplicateScanner(n), kScanOk);
    EXPECT_EQ(freed.load(), 1);
    EXPECT_TRUE(RecordEmpty());
    other.join();
    EXPECT_EQ(result.load(), kScanClosed);
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver

// Recording to and replaying from raw scan files inside the scan: the
// entries set the scan mode and the files up, the scan's data retriever moves
// the data (a stand-in pipeline that passes raw lines through and a scripted
// scanner side), and the client's raw-mode callbacks see the replayed lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "api/pipeline_driver.h"
#include "api_test_support.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/rawfile/raw_file_entries.h"
#include "pass_through_pipeline.h"
#include "raw_file_support.h"
#include "stand_in_pipral.h"

namespace qln::lowlevel::apitest {
namespace {

using pipedriver::scantest::kBufferLines;
using pipedriver::scantest::kLine;
using rawfile::testing::MakeRawImage;
using rawfile::testing::ReadFileBytes;
using rawfile::testing::WriteFileBytes;

constexpr int kLines = 20;

uint8_t LineByte(int line, int i) { return static_cast<uint8_t>(line * 7 + i); }

std::vector<uint8_t> Lines(int count) {
    std::vector<uint8_t> v;
    for (int line = 0; line < count; ++line)
        for (int i = 0; i < kLine; ++i)
            v.push_back(LineByte(line, i));
    return v;
}

// A scanner that delivers kLines numbered lines, then end of data.
class LineScanner final : public pipedriver::IScannerScanIo {
public:
    int ReadImage(int, uint8_t* buffer, int length, int* received) override {
        *received = 0;
        if (sent >= kLines)
            return 2;
        const int count = std::min(length / kLine, kLines - sent);
        for (int l = 0; l < count; ++l)
            for (int i = 0; i < kLine; ++i)
                buffer[l * kLine + i] = LineByte(sent + l, i);
        sent += count;
        *received = count * kLine;
        return 0;
    }
    int Scan(int, const uint8_t*, int) override {
        ++scans;
        return 0;
    }
    int SendStop(int) override {
        ++stops;
        return 0;
    }
    int GetLastAsc(int) override { return asc; }
    void SetLastAsc(int, int value) override { asc = value; }
    int SetExpectedBytesPerLine(int, int) override { return 0; }
    std::atomic<int> sent{0};
    std::atomic<int> scans{0};
    std::atomic<int> stops{0};
    std::atomic<int> asc{0x3B09};
};

// The client's raw-mode functions: buffers of 3 lines and a half, filled
// ones kept in order.
std::vector<std::vector<uint8_t>> g_buffers;
std::vector<int> g_filled;
int g_endedLines = -1;
int g_endedResult = 1;
int g_endedFlag = -1;
int g_done = 1;
constexpr int kClientBuffer = kLine * 7 / 2;

void GetEmpty(void** buffer, int* size) {
    g_buffers.emplace_back(kClientBuffer, 0xEE);
    *buffer = g_buffers.back().data();
    *size = kClientBuffer;
}
void Filled(void* buffer, int bytes) {
    EXPECT_EQ(buffer, g_buffers.back().data());
    g_filled.push_back(bytes);
}
void Ended(int lines, int result, int flag) {
    g_endedLines = lines;
    g_endedResult = result;
    g_endedFlag = flag;
}
void Done(int result) { g_done = result; }

std::vector<uint8_t> ClientData() {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < g_filled.size(); ++i)
        v.insert(v.end(), g_buffers[i].begin(), g_buffers[i].begin() + g_filled[i]);
    return v;
}

class RawFileScanTest : public ::testing::Test {
protected:
    ApiRig rig{{{"SCANNER-A", 1, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=3\n"};
    static constexpr int kLocal = 1;  // the first simulated scanner
    int h = -1;
    int simulated = 0;
    pipedriver::scantest::PassThroughPipeline pipe;
    LineScanner scanner;

    StandInLibrary lib;

    void SetUp() override {
        SetPipralLibrary(&lib);
        ASSERT_EQ(simulateOpenLib(), 0);
        ASSERT_EQ(simulateOpenScanner(&h, 3), 0);
        // The scripted side stands for a real scanner: the recording roads
        // are open to it.
        simulated = api::g_ScannerInfo[kLocal].iSimulated;
        api::g_ScannerInfo[kLocal].iSimulated = 0;
        pipedriver::ResetScanState(kLocal);
        pipedriver::BindScan(kLocal, &pipe, &scanner);
        g_buffers.clear();
        g_buffers.reserve(1000);
        g_filled.clear();
        g_endedLines = -1;
        g_endedResult = 1;
        g_endedFlag = -1;
        g_done = 1;
    }
    void TearDown() override {
        pipedriver::ScanStateOf(kLocal).bRetrieverRunning = false;
        pipedriver::ResetScanState(kLocal);
        api::g_ScannerInfo[kLocal].iSimulated = simulated;
        EXPECT_EQ(simulateCloseScanner(h), 0);
        EXPECT_EQ(simulateCloseLib(), 0);
        SetPipralLibrary(nullptr);
    }
    std::string Path(const char* name) { return rig.root().sub(name); }

    int Scan() {
        const uint8_t list[] = {0x00};
        return pipedriver::Pipral_scanScan(kLocal, list, 1);
    }
    // The client's reads of finished lines until a result other than 0.
    int ReadAll(std::vector<uint8_t>& data) {
        std::vector<uint8_t> chunk(64 * kLine);
        for (int i = 0; i < 100000; ++i) {
            int got = 0;
            const int rc = pipedriver::Pipral_scanReadImageAndMetaData(kLocal, 0, chunk.data(),
                                                                       static_cast<int>(chunk.size()), &got, nullptr,
                                                                       0, nullptr, nullptr);
            data.insert(data.end(), chunk.begin(), chunk.begin() + got);
            if (rc != 0)
                return rc;
        }
        return -1;
    }
    // Records a scan of the scanner to the file (raw mode, scan to file).
    void Record(const std::string& path) {
        ASSERT_EQ(scanInitRaw(h, GetEmpty, Filled, Ended), 0);
        ASSERT_EQ(scanToRawFile(h, Done, path.c_str()), 0);
        ASSERT_EQ(Scan(), 0);
        pipedriver::JoinRetriever(kLocal);
    }
};

TEST_F(RawFileScanTest, ARecordedScanReplaysThroughThePipelineAsScanned) {
    const std::string path = Path("scan.raw");
    Record(path);
    EXPECT_EQ(g_done, 2) << "the recording ended with the scanner's end of data";
    EXPECT_TRUE(g_filled.empty()) << "a recording hands the client no raw buffers";
    EXPECT_EQ(pipe.starts.load(), 0) << "a raw-mode scan does not start the pipeline";
    // The file: the header block with a zero header and no calibration, then the lines.
    const std::vector<uint8_t> file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 104u + kLines * kLine);
    std::vector<uint8_t> block(104, 0);
    block[4] = 88;
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 104), block);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 104, file.end()), Lines(kLines));

    // Replay through the pipeline: the same lines come out, then end of data.
    ASSERT_EQ(scanInitCombined(h), 0);
    uint8_t header[88];
    ASSERT_EQ(scanFromRawFile(h, path.c_str(), header), 0);
    const int scansBefore = scanner.scans.load();
    ASSERT_EQ(Scan(), 0);
    EXPECT_EQ(scanner.scans.load(), scansBefore) << "a replay does not start the scanner";
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data), 2);
    EXPECT_EQ(scanner.asc.load(), 0x3B09);
    EXPECT_EQ(data, Lines(kLines));
    EXPECT_EQ(scanner.sent.load(), kLines) << "the replay read nothing from the scanner";
    pipedriver::JoinRetriever(kLocal);
    EXPECT_FALSE(pipedriver::IsRetrieverRunning(kLocal));
}

TEST_F(RawFileScanTest, AReplayInRawModeHandsTheClientWholeLinesInItsBuffers) {
    const std::string path = Path("lines.raw");
    WriteFileBytes(path, MakeRawImage(0, 88, {}, Lines(kLines)));
    ASSERT_EQ(scanInitRaw(h, GetEmpty, Filled, Ended), 0);
    ASSERT_EQ(scanFromRawFile(h, path.c_str(), nullptr), 0);
    ASSERT_EQ(Scan(), 0);
    pipedriver::JoinRetriever(kLocal);
    EXPECT_EQ(ClientData(), Lines(kLines));
    for (int bytes : g_filled)
        EXPECT_EQ(bytes % kLine, 0) << "a client buffer of 3.5 lines gets 3";
    ASSERT_FALSE(g_filled.empty());
    EXPECT_EQ(g_filled.back(), 0) << "an empty buffer marks the end";
    EXPECT_EQ(g_endedResult, 2);
    EXPECT_EQ(g_endedLines, kLines);
    EXPECT_EQ(g_endedFlag, 1);
    EXPECT_EQ(scanner.sent.load(), 0);
}

TEST_F(RawFileScanTest, AFileCopiedToAFileKeepsItsLines) {
    const std::string from = Path("from.raw");
    const std::string to = Path("to.raw");
    WriteFileBytes(from, MakeRawImage(0, 88, {}, Lines(kLines)));
    ASSERT_EQ(scanInitRaw(h, GetEmpty, Filled, Ended), 0);
    ASSERT_EQ(scanFromRawFile(h, from.c_str(), nullptr), 0);
    ASSERT_EQ(scanToRawFile(h, Done, to.c_str()), 0);
    ASSERT_EQ(Scan(), 0);
    pipedriver::JoinRetriever(kLocal);
    EXPECT_EQ(g_done, 2);
    const std::vector<uint8_t> copy = ReadFileBytes(to);
    ASSERT_EQ(copy.size(), 104u + kLines * kLine);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 104, copy.end()), Lines(kLines));
    EXPECT_TRUE(g_filled.empty());
}

// A replay whose file is missing, cut in its header, or not a raw file is
// refused at scanFromRawFile; a scan then ends its reads with -115 instead of
// scanning paper the client did not ask for.
TEST_F(RawFileScanTest, ABadReplayFileIsRefusedAndTheScanEndsWithAnError) {
    const std::vector<uint8_t> good = MakeRawImage(0, 88, {}, Lines(4));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool exists;
    };
    const Case cases[] = {
        {"missing", {}, false},
        {"cut in the prefix", std::vector<uint8_t>(good.begin(), good.begin() + 10), true},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 60), true},
        {"marker 1", MakeRawImage(1, 88, {}, Lines(4)), true},
        {"header size 87", MakeRawImage(0, 87, {}, Lines(4)), true},
        {"header size 89", MakeRawImage(0, 89, {}, Lines(4)), true},
        {"calibration the model does not have", MakeRawImage(0, 88, std::vector<uint8_t>(12, 1), Lines(4)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("bad.raw");
        std::filesystem::remove(path);
        if (c.exists)
            WriteFileBytes(path, c.bytes);
        ASSERT_EQ(scanInitCombined(h), 0);
        EXPECT_EQ(scanFromRawFile(h, path.c_str(), nullptr), -115);
        ASSERT_EQ(Scan(), 0);
        std::vector<uint8_t> data;
        EXPECT_EQ(ReadAll(data), -115);
        EXPECT_TRUE(data.empty());
        EXPECT_TRUE(pipe.Logged("Error: the raw file cannot be read"));
        pipedriver::JoinRetriever(kLocal);
        if (c.exists) {
            EXPECT_EQ(ReadFileBytes(path), c.bytes) << "the file is left as it was";
        }
    }
}

// A replay's calibration is the replay's own: one the model refuses (in its
// third area) leaves nothing of it in the pipeline, one
// it takes is there for the replay and the scanner's own is back at the
// replay's end; the scanner's next scan gives the page it gave before.
TEST_F(RawFileScanTest, AReplaysCalibrationEndsWithTheReplay) {
    rawfile::testing::FakeModel model;
    rawfile::SetCalibrationTransfer(model.Pass());
    auto own = model.values;
    auto scanPage = [&] {
        ASSERT_EQ(scanInitCombined(h), 0);
        scanner.sent = 0;
        ASSERT_EQ(Scan(), 0);
        std::vector<uint8_t> page;
        EXPECT_EQ(ReadAll(page), 2);
        pipedriver::JoinRetriever(kLocal);
        EXPECT_EQ(page, Lines(kLines));
    };
    scanPage();

    std::vector<uint8_t> cal(model.Total(), 0x11);
    cal[model.sizes[0] + model.sizes[1]] = 0xFF;  // the first byte of the third area
    model.refuseFirstByte = 0xFF;
    const std::string bad = Path("refused.raw");
    WriteFileBytes(bad, MakeRawImage(0, 88, cal, Lines(4)));
    // Refused by the check of every area before the first goes in, or only
    // by the load of the third (the first two went in and are taken back).
    for (const bool atLoad : {false, true}) {
        SCOPED_TRACE(atLoad ? "refused at the load" : "refused by the check");
        model.loadsWhatItWouldRefuse = atLoad;
        model.loads = 0;
        model.checks = 0;
        ASSERT_EQ(scanInitCombined(h), 0);
        EXPECT_EQ(scanFromRawFile(h, bad.c_str(), nullptr), -115);
        EXPECT_EQ(model.checks, atLoad ? rawfile::kCalibrationAreas : 3) << "the check stops at the third area";
        if (atLoad) {
            EXPECT_GE(model.loads, 2) << "the first two areas went in before the third was refused";
        } else {
            EXPECT_EQ(model.loads, 0) << "no area went in";
        }
        for (int a = 0; a < rawfile::kCalibrationAreas; ++a) EXPECT_EQ(model.values[a], own[a]) << "area " << a;
        scanPage();
    }
    model.loadsWhatItWouldRefuse = false;

    // An accepted calibration lasts as long as its replay.
    std::vector<uint8_t> accepted(model.Total(), 0x22);
    const std::string good = Path("accepted.raw");
    WriteFileBytes(good, MakeRawImage(0, 88, accepted, Lines(6)));
    ASSERT_EQ(scanInitCombined(h), 0);
    ASSERT_EQ(scanFromRawFile(h, good.c_str(), nullptr), 0);
    EXPECT_EQ(model.values[1], std::vector<uint8_t>(model.sizes[1], 0x22));
    ASSERT_EQ(Scan(), 0);
    std::vector<uint8_t> replayed;
    EXPECT_EQ(ReadAll(replayed), 2);
    pipedriver::JoinRetriever(kLocal);
    EXPECT_EQ(replayed, Lines(6));
    for (int a = 0; a < rawfile::kCalibrationAreas; ++a) EXPECT_EQ(model.values[a], own[a]) << "area " << a;
    scanPage();

    // A replay prepared and then dropped for another mode gives it back too.
    ASSERT_EQ(scanFromRawFile(h, good.c_str(), nullptr), 0);
    ASSERT_EQ(scanFromRawFile(h, good.c_str(), nullptr), 0);  // a second one over the first
    ASSERT_EQ(scanInitCombined(h), 0);
    for (int a = 0; a < rawfile::kCalibrationAreas; ++a) EXPECT_EQ(model.values[a], own[a]) << "area " << a;
    rawfile::SetCalibrationTransfer({});
}

// A file cut inside its image data gives the whole lines it has, then end of
// data; the rest of the cut line is not handed on.
TEST_F(RawFileScanTest, AFileCutInsideTheImageDataEndsAfterItsWholeLines) {
    const std::string path = Path("cut.raw");
    std::vector<uint8_t> bytes = MakeRawImage(0, 88, {}, Lines(kLines));
    bytes.resize(bytes.size() - kLine / 2);
    WriteFileBytes(path, bytes);
    ASSERT_EQ(scanFromRawFile(h, path.c_str(), nullptr), 0);
    ASSERT_EQ(Scan(), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data), 2);
    EXPECT_EQ(scanner.asc.load(), 0x3B09);
    EXPECT_EQ(data, Lines(kLines - 1));
}

// A stop in the middle of a replay ends it: the retriever hands the pipeline
// its last buffer, the drain takes what is left, the file is let go.
TEST_F(RawFileScanTest, AStopEndsAReplayInTheMiddle) {
    const std::string path = Path("long.raw");
    WriteFileBytes(path, MakeRawImage(0, 88, {}, Lines(2000)));
    ASSERT_EQ(scanFromRawFile(h, path.c_str(), nullptr), 0);
    ASSERT_EQ(Scan(), 0);
    std::vector<uint8_t> chunk(kLine);
    int got = 0;
    ASSERT_EQ(pipedriver::Pipral_scanReadImageAndMetaData(kLocal, 0, chunk.data(), kLine, &got, nullptr, 0, nullptr,
                                                          nullptr),
              0);
    pipedriver::StopScan(kLocal, nullptr);
    pipedriver::JoinRetriever(kLocal);
    EXPECT_FALSE(pipedriver::IsRetrieverRunning(kLocal));
    EXPECT_TRUE(pipedriver::ScanStateOf(kLocal).bLastBufferRead.load());
    EXPECT_TRUE(pipe.Logged("Stop GetDataFromFileToSWScanner(), because there was a stop requested"));
    EXPECT_EQ(ReadFileBytes(path).size(), 104u + 2000u * kLine) << "the file is left as it was";
}

// A client buffer that cannot hold one line ends a replay into raw buffers
// with -115; nothing of the file is handed on cut.
void GetTinyBuffer(void** buffer, int* size) {
    g_buffers.emplace_back(kLine - 1, 0xEE);
    *buffer = g_buffers.back().data();
    *size = kLine - 1;
}

void GetEmptyBuffer(void** buffer, int* size) {
    GetTinyBuffer(buffer, size);
    *size = 0;
}

// A raw scan into client buffers of no size ends at once instead of reading
// nothing for ever.
TEST_F(RawFileScanTest, AClientBufferOfNoSizeEndsARawScan) {
    ASSERT_EQ(scanInitRaw(h, GetEmptyBuffer, Filled, Ended), 0);
    ASSERT_EQ(Scan(), 0);
    pipedriver::JoinRetriever(kLocal);
    EXPECT_EQ(g_endedResult, -115);
    EXPECT_TRUE(g_filled.empty());
    EXPECT_EQ(scanner.sent.load(), 0);
}

TEST_F(RawFileScanTest, AClientBufferShorterThanALineEndsTheReplay) {
    const std::string path = Path("lines.raw");
    WriteFileBytes(path, MakeRawImage(0, 88, {}, Lines(kLines)));
    ASSERT_EQ(scanInitRaw(h, GetTinyBuffer, Filled, Ended), 0);
    ASSERT_EQ(scanFromRawFile(h, path.c_str(), nullptr), 0);
    ASSERT_EQ(Scan(), 0);
    pipedriver::JoinRetriever(kLocal);
    EXPECT_EQ(g_endedResult, -115);
    EXPECT_EQ(g_endedLines, 0);
    EXPECT_EQ(g_filled, std::vector<int>{0});
}

// A recording that cannot be written ends the scan with -115 for the client
// and stops the scanner; no file appears.
TEST_F(RawFileScanTest, ARecordingThatCannotBeWrittenFailsTheScan) {
    const std::string path = Path("no/such/folder/scan.raw");
    ASSERT_EQ(scanInitRaw(h, GetEmpty, Filled, Ended), 0);
    EXPECT_EQ(scanToRawFile(h, Done, path.c_str()), -115);
    ASSERT_EQ(Scan(), 0);
    pipedriver::JoinRetriever(kLocal);
    EXPECT_EQ(g_done, -115);
    EXPECT_EQ(scanner.stops.load(), 1);
    EXPECT_TRUE(pipe.Logged("Error: the raw file cannot be written"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A recording is made by raw-mode scans only: a combined scan reads the
// scanner into the pipeline and lets the prepared recording go, no file left.
TEST_F(RawFileScanTest, ACombinedScanLeavesAPreparedRecordingUnmade) {
    const std::string path = Path("unused.raw");
    ASSERT_EQ(scanToRawFile(h, Done, path.c_str()), 0);
    ASSERT_EQ(Scan(), 0);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadAll(data), 2);
    EXPECT_EQ(data, Lines(kLines));
    pipedriver::JoinRetriever(kLocal);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("unused.raw"), std::string::npos)
            << entry.path() << ": nothing of the recording is left";
}

// A recording the client prepared but never scanned goes with the scanner's
// close: no file is left, and a scanner opened later starts combined.
TEST_F(RawFileScanTest, CloseDropsAPreparedRecording) {
    const std::string path = Path("never.raw");
    ASSERT_EQ(scanInitRaw(h, GetEmpty, Filled, Ended), 0);
    ASSERT_EQ(scanToRawFile(h, Done, path.c_str()), 0);
    api::g_ScannerInfo[kLocal].iSimulated = simulated;
    ASSERT_EQ(simulateCloseScanner(h), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(rawfile::ScanModeOf(kLocal).toFile, nullptr);
    EXPECT_EQ(rawfile::ScanModeOf(kLocal).mode, rawfile::eScanCombined);
    EXPECT_EQ(rawfile::ScanModeOf(kLocal).getEmptyBuffer, nullptr);
    ASSERT_EQ(simulateOpenScanner(&h, 3), 0);
    api::g_ScannerInfo[kLocal].iSimulated = 0;
}

}  // namespace
}  // namespace qln::lowlevel::apitest

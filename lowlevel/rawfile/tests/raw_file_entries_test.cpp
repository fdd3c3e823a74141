// The raw file and scan mode entries through the library's C interface, on a
// simulated pipeline scanner with a stand-in pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "api/pipeline_driver.h"
#include "api_test_support.h"
#include "data/line_mask.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/rawfile/raw_file_entries.h"
#include "models/conf_mgr.h"
#include "platform/clock.h"
#include "raw_file_support.h"
#include "stand_in_pipral.h"

namespace qln::lowlevel::apitest {
namespace {

using rawfile::testing::FakeModel;
using rawfile::testing::MakeRawImage;
using rawfile::testing::Pattern;
using rawfile::testing::ReadFileBytes;
using rawfile::testing::WriteFileBytes;

// The client's functions of the header entries work on this block.
std::vector<uint8_t> g_clientBuffer;
std::vector<uint8_t> g_clientFile;
size_t g_clientPos = 0;

void ClientGetBuffer(void** buffer) { *buffer = g_clientBuffer.empty() ? nullptr : g_clientBuffer.data(); }
void ClientWrite(const void* data, int length) {
    const auto* p = static_cast<const uint8_t*>(data);
    g_clientFile.assign(p, p + length);
}
int ClientRead(void* buffer, int length) {
    const size_t n = std::min(static_cast<size_t>(length), g_clientFile.size() - g_clientPos);
    std::memcpy(buffer, g_clientFile.data() + g_clientPos, n);
    g_clientPos += n;
    return static_cast<int>(n);
}

void GetEmpty(void**, int*) {}
void Filled(void*, int) {}
void Ended(int, int, int) {}
void GetFilled(void**, int*) {}
void Release(void*) {}
int g_doneResult = 1;
void Done(int result) { g_doneResult = result; }

class RawFileEntriesTest : public ::testing::Test {
protected:
    ApiRig rig{{{"SCANNER-A", 1, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=3\n"};
    StandInLibrary lib;
    FakeModel model;
    int h = -1;
    static constexpr int kLocal = 1;  // the first simulated scanner

    void SetUp() override {
        SetPipralLibrary(&lib);
        ASSERT_EQ(simulateOpenLib(), 0);
        ASSERT_EQ(simulateOpenScanner(&h, 3), 0);
        rawfile::SetCalibrationTransfer(model.Pass());
        g_clientBuffer.assign(104 + model.Total(), 0);
        g_clientFile.clear();
        g_clientPos = 0;
    }
    void TearDown() override {
        rawfile::SetCalibrationTransfer({});
        rawfile::ResetScanMode(kLocal);
        EXPECT_EQ(simulateCloseScanner(h), 0);
        EXPECT_EQ(simulateCloseLib(), 0);
        SetPipralLibrary(nullptr);
    }
    StandInPipral& Pipe() { return *lib.last; }
    int SimType() { return static_cast<int>(api::g_ScannerInfo[kLocal].pConfMgr->SIM_GetSimType()); }
    std::string Path(const char* name) { return rig.root().sub(name); }
};

TEST_F(RawFileEntriesTest, HeaderExportAndImportRoundTrip) {
    rawfile::RawScanHeader header;
    for (int f = 0; f < 22; ++f)
        header.Set(f, 10 * f + 1);
    ASSERT_EQ(writeRawFileHeader(h, header.bytes, ClientGetBuffer, ClientWrite), 0);
    EXPECT_EQ(header.Get(rawfile::eSimScanner), SimType());
    ASSERT_EQ(g_clientFile.size(), 104 + model.Total());
    EXPECT_TRUE(Pipe().HasLine("  writeRawFileHeader end: "));
    EXPECT_TRUE(Pipe().HasLine("    dpi_x        11"));
    EXPECT_TRUE(Pipe().HasLine("    GetCalibDataLength : " + std::to_string(model.Total())));

    const auto stored = model.values;
    for (auto& v : model.values)
        std::fill(v.begin(), v.end(), 0);
    uint8_t back[88] = {};
    ASSERT_EQ(readRawFileHeader(h, back, ClientRead), 0);
    EXPECT_EQ(std::memcmp(back, header.bytes, 88), 0);
    for (int a = 0; a < 4; ++a)
        EXPECT_EQ(model.values[a], stored[a]) << a;
    EXPECT_EQ(model.lastScanner, kLocal);
    ASSERT_GE(Pipe().notes.size(), 2u);
    EXPECT_EQ(Pipe().notes[Pipe().notes.size() - 2], 6);
    EXPECT_EQ(Pipe().notes.back(), 3);
}

TEST_F(RawFileEntriesTest, HeaderEntriesRefuseBadInput) {
    uint8_t header[88] = {};
    EXPECT_EQ(writeRawFileHeader(999, header, ClientGetBuffer, ClientWrite), -100);
    EXPECT_EQ(readRawFileHeader(999, header, ClientRead), -100);
    g_clientBuffer.clear();  // no buffer from the client
    EXPECT_EQ(writeRawFileHeader(h, header, ClientGetBuffer, ClientWrite), -115);
    EXPECT_TRUE(Pipe().HasLine("E Error: writeRawFileHeader end: FAILED"));

    const std::vector<uint8_t> cal = Pattern(model.Total(), 4);
    const std::vector<std::vector<uint8_t>> bad = {
        MakeRawImage(1, 88, cal, {}),
        MakeRawImage(0, 87, cal, {}),
        MakeRawImage(0, 89, cal, {}),
        MakeRawImage(0, 88, Pattern(model.Total() + 4, 4), {}),
        std::vector<uint8_t>(cal.begin(), cal.begin() + 50),
    };
    for (const auto& file : bad) {
        g_clientFile = file;
        g_clientPos = 0;
        EXPECT_EQ(readRawFileHeader(h, header, ClientRead), -115);
    }
    EXPECT_EQ(model.loads, 0);
    EXPECT_TRUE(Pipe().HasLine("E Error: readRawFileHeader end: FAILED"));
}

TEST_F(RawFileEntriesTest, HeaderImportWaitsForARunningScanAndRefusesWhileItRuns) {
    uint8_t header[88] = {};
    ASSERT_EQ(writeRawFileHeader(h, header, ClientGetBuffer, ClientWrite), 0);
    plat::ScopedManualClock clock;
    Pipe().idle = false;
    const uint64_t start = clock.clock().NowMs();
    EXPECT_EQ(readRawFileHeader(h, header, ClientRead), -115);
    EXPECT_EQ(clock.clock().NowMs() - start, 2000u);
    EXPECT_EQ(g_clientPos, 0u) << "nothing read";
    EXPECT_EQ(model.loads, 0) << "nothing applied";
    Pipe().idle = true;
    EXPECT_EQ(readRawFileHeader(h, header, ClientRead), 0);
    EXPECT_EQ(model.loads, 4);
}

TEST_F(RawFileEntriesTest, RecordedFileReplaysWithItsCalibrationAndData) {
    const std::string path = Path("scan.raw");
    ASSERT_EQ(scanToRawFile(h, Done, path.c_str()), 0);
    rawfile::ScanModeRecord& rec = rawfile::ScanModeOf(kLocal);
    ASSERT_TRUE(rec.toFile);
    EXPECT_EQ(rec.scanToFileDone, &Done);
    // The data retriever's side: raw lines appended, then the recording ended.
    const std::vector<uint8_t> data = Pattern(12 * 4, 8);
    EXPECT_EQ(rawfile::WriteRawData(*rec.toFile, data.data(), data.size()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    g_doneResult = 1;
    EXPECT_EQ(rawfile::EndRecording(rec.toFile, rec.scanToFileDone, 0), 0);
    EXPECT_EQ(g_doneResult, 0);
    EXPECT_FALSE(rec.toFile);
    ASSERT_EQ(ReadFileBytes(path).size(), 104 + data.size());

    uint8_t header[88];
    std::memset(header, 0xAA, sizeof header);
    ASSERT_EQ(scanFromRawFile(h, path.c_str(), header), 0);
    EXPECT_EQ(std::count(header, header + 88, 0), 88) << "a recording alone has a zero header";
    ASSERT_TRUE(rec.fromFile && rec.fromFile->IsOpen());
    std::vector<uint8_t> got(100);
    rawfile::RawRead r = rawfile::ReadRawLines(*rec.fromFile, got.data(), got.size(), 12);
    EXPECT_EQ(r.bytes, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_EQ(rawfile::ReadRawLines(*rec.fromFile, got.data(), got.size(), 12).sense, rawfile::kEndOfData);

    // A file with calibration: applied before the data are read.
    const std::vector<uint8_t> cal = Pattern(model.Total(), 100);
    WriteFileBytes(path, MakeRawImage(0, 88, cal, data));
    ASSERT_EQ(scanFromRawFile(h, path.c_str(), header), 0);
    EXPECT_EQ(rawfile::ReadLe32(header + 4), 300);
    EXPECT_EQ(model.loads, 4);
    EXPECT_EQ(model.values[1], std::vector<uint8_t>(cal.begin() + 40, cal.begin() + 64));
    EXPECT_EQ(rec.fromFile->ReadBytes(got.data(), 1), 1u);
    EXPECT_EQ(got[0], data[0]);
}

TEST_F(RawFileEntriesTest, ARecordingThatCannotBeCompletedIsNoSuccess) {
    const std::string path = Path("gone/scan.raw");
    std::filesystem::create_directory(Path("gone"));
    ASSERT_EQ(scanToRawFile(h, Done, path.c_str()), 0);
    rawfile::ScanModeRecord& rec = rawfile::ScanModeOf(kLocal);
    std::filesystem::remove_all(Path("gone"));  // the folder goes away under the recording
    EXPECT_EQ(rawfile::WriteRawData(*rec.toFile, "abcd", 4), 0);
    g_doneResult = 1;
    EXPECT_EQ(rawfile::EndRecording(rec.toFile, Done, 0), -115);
    EXPECT_EQ(g_doneResult, -115);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::unique_ptr<rawfile::CRawScanFile> none;
    EXPECT_EQ(rawfile::EndRecording(none, nullptr, 2), 2) << "a scan's own failure is passed on";
    rawfile::CRawScanFile closed;
    EXPECT_EQ(rawfile::WriteRawData(closed, "abcd", 4), -115);
}

TEST_F(RawFileEntriesTest, BadRawFilesAreRefusedAtReplay) {
    const std::vector<uint8_t> cal = Pattern(model.Total(), 3);
    const std::vector<uint8_t> good = MakeRawImage(0, 88, cal, Pattern(24, 1));
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"marker 1", MakeRawImage(1, 88, cal, {})},
        {"header size 87", MakeRawImage(0, 87, cal, {})},
        {"header size 89", MakeRawImage(0, 89, cal, {})},
        {"calibration larger than the model needs", MakeRawImage(0, 88, Pattern(model.Total() + 1, 3), {})},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"cut inside the calibration", std::vector<uint8_t>(good.begin(), good.begin() + 104 + 30)},
    };
    const std::string path = Path("bad.raw");
    uint8_t header[88];
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteFileBytes(path, bytes);
        EXPECT_EQ(scanFromRawFile(h, path.c_str(), header), -115);
        EXPECT_EQ(model.loads, 0) << "nothing applied";
        EXPECT_FALSE(rawfile::ScanModeOf(kLocal).fromFile->IsOpen()) << "nothing left to replay";
    }
    EXPECT_EQ(scanFromRawFile(h, Path("none.raw").c_str(), header), -115);
    EXPECT_EQ(scanFromRawFile(999, path.c_str(), header), -100);
    EXPECT_EQ(scanToRawFile(h, Done, Path("no/such/folder/x.raw").c_str()), -115);
    EXPECT_EQ(scanToRawFile(999, Done, path.c_str()), -100);
}

TEST_F(RawFileEntriesTest, ScanModesKeepOnlyTheirOwnCallbacks) {
    rawfile::ScanModeRecord& rec = rawfile::ScanModeOf(kLocal);
    ASSERT_EQ(scanInitConvert(h, GetFilled, Release, Ended), 0);
    EXPECT_EQ(rec.mode, rawfile::eScanConvert);
    EXPECT_EQ(pipedriver::ClientScanMode(kLocal), pipedriver::kClientScanModeConvert) << "the driver sees the mode";
    EXPECT_EQ(rec.getFilledBuffer, &GetFilled);
    EXPECT_EQ(rec.releaseBuffer, &Release);
    EXPECT_EQ(rec.convertScanEnded, &Ended);
    EXPECT_TRUE(Pipe().HasLine("  Conversion scan requested by client"));

    const std::string path = Path("rec.raw");
    ASSERT_EQ(scanToRawFile(h, Done, path.c_str()), 0);
    ASSERT_EQ(scanInitRaw(h, GetEmpty, Filled, Ended), 0);
    EXPECT_EQ(rec.mode, rawfile::eScanRaw);
    EXPECT_EQ(rec.getEmptyBuffer, &GetEmpty);
    EXPECT_EQ(rec.bufferFilled, &Filled);
    EXPECT_EQ(rec.rawScanEnded, &Ended);
    EXPECT_EQ(rec.getFilledBuffer, nullptr);
    EXPECT_EQ(rec.releaseBuffer, nullptr);
    EXPECT_EQ(rec.convertScanEnded, nullptr);
    EXPECT_FALSE(rec.toFile) << "the recording object is cleared";
    EXPECT_FALSE(std::filesystem::exists(path)) << "and a recording that never ran leaves no file";
    EXPECT_TRUE(Pipe().HasLine("  Raw scan requested by client"));

    ASSERT_EQ(scanInitCombined(h), 0);
    EXPECT_EQ(rec.mode, rawfile::eScanCombined);
    EXPECT_EQ(pipedriver::ClientScanMode(kLocal), 0);
    EXPECT_EQ(rec.getEmptyBuffer, nullptr);
    EXPECT_EQ(rec.rawScanEnded, nullptr);
    EXPECT_TRUE(Pipe().HasLine("  Combined scan requested by client"));

    EXPECT_EQ(scanInitCombined(999), -100);
    EXPECT_EQ(scanInitRaw(999, GetEmpty, Filled, Ended), -100);
    EXPECT_EQ(scanInitConvert(999, GetFilled, Release, Ended), -100);
    EXPECT_NE(rig.Trace().find("Entering scanInitRaw()"), std::string::npos);
}

}  // namespace
}  // namespace qln::lowlevel::apitest

// The diagnostic logs of a pipeline scan: the raw-data log and the
// performance log of the combined retriever and the image-buffer log of the
// client's reads, each switched on by its key of the pipeline ini, and
// nothing written while it is off.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fixed_pipral.h"
#include "api/pipeline_driver.h"
#include "data/im_par.h"
#include "diaglogs/image_buffer_log.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "pass_through_pipeline.h"
#include "pipeline/base/ini.h"
#include "pipral_test_support.h"
#include "qln_test_root.h"

namespace qln::lowlevel::pipedriver {
namespace {

namespace fs = std::filesystem;
using scantest::kLine;

// One test root for the binary: the pipeline ini path is computed once per process.
class RootEnvironment : public ::testing::Environment {
public:
    // The folder is made when the environment starts, before the first test runs. As the ini path
    // stays the same for the whole process, a root per test would leave later tests looking at a
    // deleted folder.
    void SetUp() override { m_root = std::make_unique<plat::testing::TempRoot>(); }
    void TearDown() override { m_root.reset(); }

private:
    std::unique_ptr<plat::testing::TempRoot> m_root;
};
// GoogleTest takes ownership of the environment and deletes it, so the pointer is kept here merely
// to register it during static initialization.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new RootEnvironment);

constexpr int kScanner = 6;
// A multiple of the 4 lines that Scan() asks for per read, so the blocks divide evenly: 20 / 4 =
// 5. It must also stay below 256, because each line is filled with its own number as one byte.
constexpr int kLines = 20;
// Shows up in the raw log's names, here "7_RAW.bin" and "7_RAW.tif".
constexpr int kFileNumber = 7;
constexpr int kScanNumber = 3;

// One byte per pixel, so the width in pixels and the length in bytes are both kLine. Input and
// output share this description because the pipeline hands lines on unchanged.
pipral::CImPar Gray8() {
    pipral::CImPar p;
    p.factor8Bit = 1;
    p.colorsPerPixel = 1;
    p.actualPixelsPerLine = kLine;
    p.width = kLine;
    p.bytesPerLine = kLine;
    p.dpi_x = 300;
    p.dpi_y = 300;
    return p;
}

// The pass-through pipeline with the facts the logs ask for.
class LoggingPipeline final : public scantest::PassThroughPipeline {
public:
    int GetInputParameters(pipral::CImPar& out) override {
        out = Gray8();
        return 0;
    }
    int GetOutputParameters(pipral::CImPar& out) override {
        out = Gray8();
        return 0;
    }
    bool HasLogging() override { return logging; }
    int GetNextUniqueFileNumber() override { return kFileNumber; }
    int GetNrScans() override { return kScanNumber; }
    bool logging = true;
};

// The record's pipeline object: the image-buffer log writes its lines there.
class RecordPipral final : public FixedPipral {
public:
};

// kLines numbered lines, then end of data.
class LinesScanner final : public IScannerScanIo {
public:
    // Hands out whole lines and remembers its position in sent. With room for 8 lines the calls
    // give 8, 8 and 4 lines, then 2 with nothing received. The position is not rewound by Scan()
    // here, so a second scan in one test has to set sent back to 0.
    int ReadImage(int, uint8_t* buffer, int length, int* received) override {
        *received = 0;
        if (sent >= kLines)
            return 2;
        const int count = std::min(length / kLine, kLines - sent);
        for (int i = 0; i < count; ++i)
            std::memset(buffer + i * kLine, sent + i, kLine);
        sent += count;
        *received = count * kLine;
        return 0;
    }
    int Scan(int, const uint8_t*, int) override { return 0; }
    int SendStop(int) override { return 0; }
    int GetLastAsc(int) override { return 0x3B09; }
    void SetLastAsc(int, int) override {}
    int SetExpectedBytesPerLine(int, int) override { return 0; }
    int sent = 0;
};

// Ends in a slash so that callers can append a bare file name.
std::string Folder() { return fs::path(GetPipralIniPath()).parent_path().string() + "/"; }

// Lists what lies beside the ini, leaving the ini itself out since it is no log. The error code
// makes a folder that can't be opened count as empty instead of throwing. The order of the names
// is unspecified.
std::vector<std::string> LogFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder(), ec)) {
        const std::string name = e.path().filename().string();
        if (name != "Pipral.ini")
            names.push_back(name);
    }
    return names;
}

// A file that can't be opened reads as an empty string, so callers compare the size first.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScanLogs : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Folder());
        std::error_code ec;
        // Tests share one root, so logs left by an earlier test would spoil the counts and the
        // checks for an empty folder. The names are collected before the first removal, which
        // keeps the deletion out of the directory walk.
        for (const std::string& f : LogFiles())
            fs::remove(Folder() + f, ec);
        diag::ImageBufferLog().Reset();
        ResetScanState(kScanner);
        BindScan(kScanner, &pipe, &scanner);
        api::g_ScannerInfo[kScanner].pSWScanner = &record;
    }
    void TearDown() override {
        ScanStateOf(kScanner).bRetrieverRunning = false;
        ResetScanState(kScanner);
        // The record is a member of the fixture, so the global table must let go of it before the
        // fixture is destroyed.
        api::g_ScannerInfo[kScanner].pSWScanner = nullptr;
        diag::ImageBufferLog().Reset();
    }
    // A whole scan, read to its end.
    std::vector<uint8_t> Scan() {
        const uint8_t list[] = {0x00};
        EXPECT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
        std::vector<uint8_t> all, chunk(4 * kLine);
        // The bound turns a scan that never reports its end into a failed test rather than a hang.
        for (int i = 0; i < 10000; ++i) {
            int got = 0;
            const int rc = Pipral_scanReadImageAndMetaData(kScanner, 0, chunk.data(), 4 * kLine, &got, nullptr, 0,
                                                           nullptr, nullptr);
            // Bytes are kept before the result is checked, so data arriving together with a
            // nonzero result would still count.
            all.insert(all.end(), chunk.begin(), chunk.begin() + got);
            if (rc != 0)
                break;
        }
        // Waits for the retriever thread, so that the tests look at files and messages after it
        // has finished.
        JoinRetriever(kScanner);
        return all;
    }
    LoggingPipeline pipe;
    LinesScanner scanner;
    RecordPipral record;
};

TEST_F(ScanLogs, NothingIsWrittenWhileTheKeysAreOff) {
    pipral::testing::IniFile ini("[EXTRAS]\nLOG_RAW_DATA=0\nLOG_PERFORMANCE=0\nLOG_IMAGE_BUFFERS=0\n");
    EXPECT_EQ(Scan().size(), static_cast<size_t>(kLines * kLine));
    EXPECT_TRUE(LogFiles().empty());
    EXPECT_FALSE(pipe.Logged("Current avg speed in DataRetrieval"));
    // The total time is logged even with all three keys off; the average speed is what the
    // performance key adds.
    EXPECT_TRUE(pipe.Logged("Time it took for retrieving all data : "));
}

TEST_F(ScanLogs, RawDataLogHoldsEveryRawByteOfTheScan) {
    pipral::testing::IniFile ini("[EXTRAS]\nLOG_RAW_DATA=1\n");
    const std::vector<uint8_t> image = Scan();
    ASSERT_EQ(image.size(), static_cast<size_t>(kLines * kLine));
    const std::string bin = FileText(Folder() + std::to_string(kFileNumber) + "_RAW.bin");
    // Must stop the test on a mismatch, because the comparison below reads image.size() bytes from
    // both buffers.
    ASSERT_EQ(bin.size(), image.size());
    // The raw log and the client's image can be compared byte for byte because the pipeline in
    // between changes nothing.
    EXPECT_EQ(0, std::memcmp(bin.data(), image.data(), image.size()));
    EXPECT_TRUE(fs::exists(Folder() + std::to_string(kFileNumber) + "_RAW.tif"));
    for (const std::string& f : LogFiles())
        EXPECT_EQ(f.rfind("imagebuffer_", 0), std::string::npos) << f;
}

TEST_F(ScanLogs, PerformanceLogNeedsItsKeyAndThePipelinesLogging) {
    pipral::testing::IniFile ini("[EXTRAS]\nLOG_PERFORMANCE=1\n");
    pipe.logging = false;
    Scan();
    EXPECT_FALSE(pipe.Logged("Current avg speed in DataRetrieval"));
    pipe.logging = true;
    scanner.sent = 0;
    Scan();
    EXPECT_TRUE(pipe.Logged("  Current avg speed in DataRetrieval : "));
    // The performance figures go to the pipeline's log, so no file appears in the folder.
    EXPECT_TRUE(LogFiles().empty());
}

TEST_F(ScanLogs, ImageBufferLogKeepsEveryBlockTheClientReads) {
    pipral::testing::IniFile ini("[EXTRAS]\nLOG_IMAGE_BUFFERS=1\n");
    Scan();
    const std::vector<std::string> files = LogFiles();
    ASSERT_FALSE(files.empty());
    // One picture per block read, numbered from 0 within the scan.
    EXPECT_EQ(files.size(), static_cast<size_t>(kLines / 4));
    // The directory order is unspecified, so block 0 is searched for among all names instead of
    // being expected in files[0].
    bool first = false;
    for (const std::string& f : files) {
        EXPECT_EQ(f.rfind("imagebuffer_" + std::to_string(kScanNumber) + "_", 0), 0u) << f;
        first = first || f.rfind("imagebuffer_3_0_", 0) == 0;
    }
    EXPECT_TRUE(first);
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver

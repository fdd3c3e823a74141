// A pipeline scan through the library's ordinary entries (scanSetWindow,
// scanScan, scanRead, scanSend): the scan routes over a scripted scanner
// object, with a stand-in pipeline that passes raw lines through.
#include <gtest/gtest.h>

#include <vector>

#include "QlnLowLevel.h"
#include "api/pipeline_driver.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/scan_routes.h"
#include "scanner/scanner_interface.h"
#include "pass_through_pipeline.h"
#include "scan_test_support.h"

namespace qln::lowlevel::scantest {
namespace {

using pipedriver::scantest::kBufferLines;
using pipedriver::scantest::kLine;
using pipedriver::scantest::PassThroughPipeline;

constexpr int kHandle = 100;  // FAKE-1, local scanner 1
constexpr int kLocal = 1;

// The scan routes with a scanner that is always ready, offered by a driver
// whose open work these tests leave out.
class RoutesDriver final : public api::IPipelineDriver, public pipedriver::CScanRoutes {
public:
    void InitPipelineRecords() override {}
    void ResetAllPipelineRecords() override {}
    void ResetPipelineRecord(int) override {}
    bool CreateConfigurationManager(int, uint8_t*, uint8_t*, uint8_t*) override { return false; }
    int ReadInquiryPages(int, api::InquiryPages&) override { return 0; }
    void LogSpecialFlashInterface(int, const uint8_t*) override {}
    int CheckSoftwareProcessingFirmware(int, const uint8_t*, const uint8_t*, bool& allowed) override {
        allowed = false;
        return 0;
    }
    int LogAndStoreInquiryData(int, const uint8_t*, const uint8_t*, const uint8_t*) override { return 0; }
    int ReadScannerDesignData(int, api::InquiryPages&) override { return 0; }
    int SetBitModesFromInquiry(int, const uint8_t*) override { return 0; }
    int ConfigurePipeline(int, const uint8_t*, const uint8_t*) override { return 0; }
    int SetCalcInPipral(int) override { return 0; }
    void InitAnalogOffsetAdjust(int, int, const uint8_t*, const std::vector<int>&) override {}
    int AddPipelineError(int, int code) override { return code; }
    void EnsureDataRetrieverState(int) override {}
    int WaitForScannerStatusBeforeScan(int, const char*) override { return 0; }
    // The window goes to the scanner as it is: these tests are about the scan.
    int SetWindow(int n, uint8_t* window, int length) override {
        return ::g_pScanner ? ::g_pScanner->scanSetWindow(n, window, length) : -115;
    }
};

class PipelineScanEntries : public ::testing::Test {
protected:
    ScanRig rig{"[LOG]\nTRACELEVEL=1\n"};
    RoutesDriver driver;
    FakePipral pipral;
    PassThroughPipeline pipe;
    std::vector<uint8_t> window = MakeWindow(300, 8 * 1200, 2 * 1200, false, 8);

    void SetUp() override {
        ASSERT_EQ(scanOpenLib(), 0);
        api::SetPipelineDriver(&driver);
        api::g_ScannerInfo[kLocal].pSWScanner = &pipral;
        api::g_ScannerInfo[kLocal].lightCycleModes.push_back({1, 1, 0});
        pipedriver::ResetScanState(kLocal);
        pipedriver::BindScan(kLocal, &pipe, nullptr);  // the scanner side: the library's own
    }
    void TearDown() override {
        pipedriver::ScanStateOf(kLocal).bRetrieverRunning = false;
        pipedriver::ResetScanState(kLocal);
        api::g_ScannerInfo[kLocal].pSWScanner = nullptr;
        api::g_ScannerInfo[kLocal].lightCycleModes.clear();
        api::SetPipelineDriver(nullptr);
        scanCloseLib();
    }
    FakeScanner& scanner() { return rig.scanner(); }
    // count buffers of `lines` numbered lines, then the end of data.
    void ScriptImage(int count, int lines, bool end = true) {
        int line = 0;
        for (int b = 0; b < count; ++b) {
            std::vector<uint8_t> data(static_cast<size_t>(lines * kLine));
            for (int i = 0; i < lines; ++i, ++line)
                std::fill_n(data.begin() + i * kLine, kLine, static_cast<uint8_t>(line));
            scanner().reads.push_back({0, data});
        }
        if (end)
            scanner().reads.push_back({2, {}, 0x3B09});
    }
    int ReadAll(std::vector<uint8_t>& all, int requested) {
        std::vector<uint8_t> chunk(static_cast<size_t>(requested));
        for (int i = 0; i < 100000; ++i) {
            int got = 0;
            const int rc = scanRead(kHandle, chunk.data(), requested, 0, 0, &got);
            EXPECT_EQ(got % kLine, 0) << "only whole lines";
            all.insert(all.end(), chunk.begin(), chunk.begin() + got);
            if (rc != 0)
                return rc;
        }
        return -1;
    }
};

TEST_F(PipelineScanEntries, ScanGivesWholeLinesAndEndsWithEndOfData) {
    ScriptImage(5, kBufferLines);
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    ASSERT_EQ(scanScan(kHandle, &list, 1), 0);
    ASSERT_EQ(scanner().Calls("Scan").size(), 1u);
    std::vector<uint8_t> all;
    EXPECT_EQ(ReadAll(all, kLine * 5 / 2), 2);
    EXPECT_EQ(scanGetLastAsc(kHandle), 0x3B09);
    ASSERT_EQ(all.size(), static_cast<size_t>(5 * kBufferLines * kLine));
    for (int line = 0; line < 5 * kBufferLines; ++line)
        EXPECT_EQ(all[static_cast<size_t>(line * kLine)], line);
    // Every later read: end of data at once.
    std::vector<uint8_t> chunk(kLine);
    int got = -1;
    EXPECT_EQ(scanRead(kHandle, chunk.data(), kLine, 0, 0, &got), 2);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(scanGetLastAsc(kHandle), 0x3B09);
}

TEST_F(PipelineScanEntries, StopInTheMiddleEndsTheScan) {
    ScriptImage(400, kBufferLines, false);  // more than the ring holds, no end
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    ASSERT_EQ(scanScan(kHandle, &list, 1), 0);
    std::vector<uint8_t> chunk(kBufferLines * kLine);
    int got = 0;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(scanRead(kHandle, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got), 0);
    EXPECT_EQ(scanSend(kHandle, nullptr, 0, 0x80, 1), 0);
    EXPECT_GE(scanner().Calls("Send").size(), 1u);
    EXPECT_TRUE(pipedriver::ScanStateOf(kLocal).bLastBufferRead.load());
    pipedriver::JoinRetriever(kLocal);
    EXPECT_FALSE(pipedriver::IsRetrieverRunning(kLocal));
    EXPECT_EQ(scanRead(kHandle, chunk.data(), kLine, 0, 0, &got), 2);
    EXPECT_EQ(got, 0);
    // The next scan runs again.
    scanner().reads.clear();
    ScriptImage(1, 2);
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    ASSERT_EQ(scanScan(kHandle, &list, 1), 0);
    std::vector<uint8_t> all;
    EXPECT_EQ(ReadAll(all, kLine * 4), 2);
    EXPECT_EQ(all.size(), 2u * kLine);
}

TEST_F(PipelineScanEntries, WrongScanListLengthIsRefused) {
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    const uint8_t list[8] = {};
    for (int length : {3, 4, 5, 8}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(scanScan(kHandle, const_cast<uint8_t*>(list), length), 2);
        EXPECT_EQ(scanGetLastAsc(kHandle), 0x1A00);
    }
    EXPECT_TRUE(scanner().Calls("Scan").empty());
}

}  // namespace
}  // namespace qln::lowlevel::scantest

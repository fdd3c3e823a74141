// A pipeline scan through the library's ordinary entries (scanSetWindow,
// scanScan, scanRead, scanSend): the scan routes over a scripted scanner
// object, with a stand-in pipeline that passes raw lines through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "lowlevel/pipedriver/analog_offset_hooks.h"
#include "lowlevel/settings/data_folders.h"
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

// STATIC_BCO is taken from the Pipral.ini of the fixed folder; the product's
// own Pipral.ini does not switch it.
TEST_F(PipelineScanEntries, StaticBlackCorrectionFollowsThePipralIniOfTheFixedFolder) {
    struct Case {
        bool fixedFolder;
        const char* text;
        int expected;
    } cases[] = {
        {true, "[PROCESSOR]\nSTATIC_BCO=1\n", 1},
        {true, "[PROCESSOR]\nSTATIC_BCO=0\n", 0},
        {true, "[EXTRAS]\nSTATIC_BCO=1\n", 0},
        {false, "[PROCESSOR]\nSTATIC_BCO=1\n", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.fixedFolder ? "fixed: " : "product: ") + k.text);
        const std::filesystem::path folder = k.fixedFolder ? GetFixedPipralFolder() : GetPipelineFolder();
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Pipral.ini") << k.text;
        EXPECT_EQ(driver.StaticBlackCorrectionSetting(), k.expected);
        std::filesystem::remove(folder / "Pipral.ini");
    }
    EXPECT_EQ(driver.StaticBlackCorrectionSetting(), 0);  // no file
}

// The analogue offset adjustment before a window: only a colour window of a
// scanner that asks for it (page 0xC6 byte 88 = 2) with SKIP_ADJUST = 0 in
// "BlackAdjust.ini" runs it; it reaches the scanner through the library's
// entries (the window, then the adjustment's own steps), and its failure is
// the window's result.
class AdjustBeforeWindow : public PipelineScanEntries {
protected:
    void SetUp() override {
        PipelineScanEntries::SetUp();
        uint8_t c1[255] = {};
        c1[66] = 80;           // window length
        c1[19] = 2;            // cameras
        c1[26] = 0x10;         // read size 4096
        c1[30] = 0x27;         // scan width 10000
        c1[31] = 0x10;
        pipedriver::InitAnalogOffsetAdjust(kLocal, kHandle, c1, {300, 600});
        m_ini = pipedriver::AnalogOffsetAdjusterOf(kLocal).Folder() + "BlackAdjust.ini";
        std::filesystem::create_directories(std::filesystem::path(m_ini).parent_path());
        api::g_ScannerInfo[kLocal].bAnalogAdjust = 2;
        g_bAnalogOffsetAdjusted = false;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove(m_ini, ec);
        api::g_ScannerInfo[kLocal].bAnalogAdjust = 0;
        PipelineScanEntries::TearDown();
    }
    void Settings(const char* text) { std::ofstream(m_ini) << text; }
    bool Adjusted() const { return pipral.Has("DoAdjustAnalogOffset"); }
    std::string m_ini;
    std::vector<uint8_t> colour = MakeWindow(300, 8 * 1200, 2 * 1200, true, 24);
};

// The settings and logs live in the fixed folder, as for the black
// correction stage, whatever the product's pipeline folder is.
TEST_F(AdjustBeforeWindow, SettingsAreReadFromTheFixedFolder) {
    EXPECT_EQ(pipedriver::AnalogOffsetAdjusterOf(kLocal).Folder(), GetFixedPipralFolder().string() + "/");
    EXPECT_NE(GetFixedPipralFolder(), GetPipelineFolder());
}

TEST_F(AdjustBeforeWindow, RunsOnlyWhenTheScannerAndTheSettingsAskForIt) {
    struct Case {
        const char* settings;
        bool colourWindow;
        uint8_t analogAdjust;
        bool runs;
    } cases[] = {
        {"", true, 2, false},                                // SKIP_ADJUST defaults to 1
        {"[SETTINGS]\nSKIP_ADJUST=1\n", true, 2, false},
        {"[SETTINGS]\nSKIP_ADJUST=0\n", false, 2, false},  // a grey window
        {"[SETTINGS]\nSKIP_ADJUST=0\n", true, 1, false},   // the scanner adjusts itself
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.settings);
        Settings(k.settings);
        api::g_ScannerInfo[kLocal].bAnalogAdjust = k.analogAdjust;
        std::vector<uint8_t>& w = k.colourWindow ? colour : window;
        EXPECT_EQ(scanSetWindow(kHandle, w.data(), static_cast<int>(w.size())), 0);
        EXPECT_EQ(Adjusted(), k.runs);
        EXPECT_EQ(scanner().Calls("SetWindow").size(), 1u) << "the client's window only";
        scanner().calls.clear();
    }
    EXPECT_FALSE(g_bAnalogOffsetAdjusted.load());
}

TEST_F(AdjustBeforeWindow, RunsThroughTheEntriesAndItsFailureIsTheWindowsResult) {
    Settings("[SETTINGS]\nSKIP_ADJUST=0\n");
    const int rc = scanSetWindow(kHandle, colour.data(), static_cast<int>(colour.size()));
    EXPECT_TRUE(pipral.Has("we shouldn't come here, black adjust is done in FW"));
    EXPECT_TRUE(Adjusted());
    EXPECT_TRUE(g_bAnalogOffsetAdjusted.load());
    // The scripted scanner delivers no image lines: the measurement cannot
    // succeed, and the window's result is its failure.
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(pipral.Has("Error: in scanSetWindow::AdjustAnalogOffset"));
    // The client's window went to the scanner first, through the entry
    // (whose own adjustment check did not start a second run).
    const auto windows = scanner().Calls("SetWindow");
    ASSERT_GE(windows.size(), 1u);
    EXPECT_EQ(windows[0].data, colour);
    // The calculation switches were read and disabled through the entries.
    bool disabled = false;
    for (const auto& c : scanner().Calls("WriteBuffer"))
        disabled = disabled || (c.qualifier == 0xE1);
    EXPECT_TRUE(disabled);
}

}  // namespace
}  // namespace qln::lowlevel::scantest

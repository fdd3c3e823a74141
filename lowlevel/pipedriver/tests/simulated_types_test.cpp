// Every simulated scanner type through the library's entries and the real
// pipeline library: the types the driver accepts take an 8-inch grey window
// at 200 dpi and scan it to the end of the medium, except those the README
// names (the models whose description has no scan width, and the table
// scanner's light cycles); the other types are not opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/handle_table.h"
#include "core/trace_stream.h"
#include "lowlevel/settings/data_folders.h"
#include "pipeline/pipral.h"
#include "qln_test_root.h"
#include "scan_test_support.h"
#include "settings_internal.h"

namespace qln::lowlevel::apitest {
namespace {

constexpr int kDpi = 200;
constexpr int kPixels = 8 * kDpi;  // the window's 8 inches
constexpr int kLines = 2 * kDpi;   // and 2 inches of medium

class SimulatedTypes : public ::testing::Test {
protected:
    void SetUp() override {
        internal::ResetSettingsCachesForTesting();
        m_ini = m_root.sub("QlnLowLevel64.INI");
        std::ofstream(m_ini) << "[LOG]\nTRACELEVEL=1\n";
        ::setenv(api::kIniPathVariable, m_ini.c_str(), 1);
        SetPipralLibrary(nullptr);  // the driver loads the real pipeline library
        ASSERT_EQ(simulateOpenLib(), 0);
    }
    void TearDown() override {
        simulateCloseLib();
        api::ResetLibraryForTests();
        SetPipralLibrary(nullptr);
        ::unsetenv(api::kIniPathVariable);
        internal::ResetSettingsCachesForTesting();
    }
    plat::testing::TempRoot m_root;
    std::string m_ini;
};

// Reads image data until the read ends; the bytes delivered.
size_t ReadToEnd(int h, int& rc) {
    std::vector<uint8_t> chunk(64 * 1024);
    size_t bytes = 0;
    rc = 0;
    for (int reads = 0; reads < 10000 && rc == 0; ++reads) {
        int got = 0;
        rc = scanRead(h, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got);
        bytes += static_cast<size_t>(std::max(got, 0));
    }
    return bytes;
}

TEST_F(SimulatedTypes, EveryAcceptedTypeScansAnEightInchWindowOrIsNamedInTheReadme) {
    // Not simulated at all: no manager (0, 36) or no model for the type.
    const std::set<int> noManager = {0, 36};
    const std::set<int> unhandled = {19, 20, 21, 22, 31, 32, 37, 38, 43, 44, 45, 46, 47, 48, 51, 52, 53, 54, 55, 56};
    // The README's list: models whose description gives no scan width, so
    // the allowed width is 0 and every window is too wide; and the table
    // scanner, whose window is taken but whose scan names a light-cycle mode
    // that a simulated scanner has no list of ("Unsupported cycle mode in
    // PrepareForScan.", library error 38).
    const std::set<int> noScanWidth = {12, 13, 18, 24, 25, 26, 27, 33};
    constexpr int kTableScanner = 39;
    constexpr int kUnsupportedCycleMode = static_cast<int>(0x84330026u);
    // Lines delivered where the model's vertical rule differs from the
    // window's 400: the OSKIN models scan at 300 dpi and scale down (one line
    // less), the iMarn scans 4 lines more at a resolution it does not have
    // and keeps 3 of them.
    auto linesOf = [](int type) { return type == 15 || type == 16 ? kLines - 1 : type == 11 ? kLines + 3 : kLines; };

    std::vector<uint8_t> window = scantest::MakeWindow(kDpi, 8 * 1200, 2 * 1200, false, 8);
    for (int type = 0; type <= 56; ++type) {
        SCOPED_TRACE("simulated type " + std::to_string(type));
        int h = -1;
        const int opened = simulateOpenScanner(&h, type);
        if (noManager.count(type) || unhandled.count(type)) {
            EXPECT_EQ(opened, noManager.count(type) ? -115 : 141);
            continue;
        }
        ASSERT_EQ(opened, 0);
        const int set = scanSetWindow(h, window.data(), static_cast<int>(window.size()));
        if (noScanWidth.count(type)) {
            EXPECT_EQ(set, 2);
            EXPECT_EQ(scanGetLastAsc(h), 0x2602);
            EXPECT_EQ(simulateCloseScanner(h), 0);
            continue;
        }
        ASSERT_EQ(set, 0) << std::hex << scanGetLastAsc(h);
        uint8_t list = 0;
        if (type == kTableScanner) {
            EXPECT_EQ(scanScan(h, &list, 1), kUnsupportedCycleMode);
            EXPECT_EQ(simulateCloseScanner(h), 0);
            continue;
        }
        ASSERT_EQ(scanScan(h, &list, 1), 0) << std::hex << scanGetLastAsc(h);
        int rc = 0;
        const size_t bytes = ReadToEnd(h, rc);
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(scanGetLastAsc(h), 0x3B09) << "end of medium";
        EXPECT_EQ(bytes % kPixels, 0u) << "whole lines of the window's width";
        EXPECT_EQ(bytes / kPixels, static_cast<size_t>(linesOf(type)));
        EXPECT_EQ(simulateCloseScanner(h), 0);
    }
}

// The table scanner's status record is too short to carry the lamp position:
// the light-cycle window goes on with the lamp position unknown while the
// light-cycle data are sent again, and is refused with the read's result
// right after an analogue offset adjustment, which sends none.
TEST_F(SimulatedTypes, TableScannerWindowWithoutALampPosition) {
    constexpr int kTableScanner = 39;
    std::vector<uint8_t> window = scantest::MakeWindow(kDpi, 8 * 1200, 2 * 1200, false, 8);
    int h = -1;
    ASSERT_EQ(simulateOpenScanner(&h, kTableScanner), 0);
    const int n = ScannerHandleTable().ResolveScannerHandle(h);
    ASSERT_GE(n, 0);
    ASSERT_TRUE(api::g_ScannerInfo[n].bLightCycleSupport);
    EXPECT_EQ(scanSetWindow(h, window.data(), static_cast<int>(window.size())), 0);
    EXPECT_EQ(api::g_ScannerInfo[n].iLampPosition, 255);
    ::g_bAnalogOffsetAdjusted = true;
    EXPECT_EQ(scanSetWindow(h, window.data(), static_cast<int>(window.size())), 9730);
    ::g_bAnalogOffsetAdjusted = false;
    EXPECT_EQ(simulateCloseScanner(h), 0);
}

}  // namespace
}  // namespace qln::lowlevel::apitest

// CScanner end to end: the scanner library over loopback to the network
// scanner emulator, all waits on a manual clock.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSerial[] = "WRP000000001";
constexpr int kNetworkHardware = 4;

class ScannerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.scanners[0].hostName = "QLNEMU-WRAP";
        settings.scanners[0].displayName = "Emulated Wrapper Scanner";
        settings.scanners[0].serial = kSerial;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        const std::string ini = m_root.sub("QlnLowLevel64.INI");
        std::ofstream(ini) << "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=0\n";
        ::setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);
        fs::create_directories(m_root.sub("common/Qln"));
        std::ofstream(m_root.sub("common/Qln/Settings.ini"))
            << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-WRAP\nPort="
            << m_emulator->CommandPort(0) << "\nSerial=" << kSerial << "\n";
        SetLogFile(m_root.sub("scanner.log"));
        m_previousClock = Calport_SetClock(&m_clock.clock());
        // The binding unloads the library when the process ends; one more
        // reference keeps it mapped for the leak check at exit.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
    }

    void TearDown() override
    {
        m_s.CloseScanner(true);
        Calport_SetClock(m_previousClock);
        SetLogFile("");
        m_emulator->Stop();
        ::unsetenv("QLN_LOWLEVEL_INI");
    }

    // Every byte of one scan, read until the scanner has no more.
    size_t ReadWholeScan()
    {
        std::vector<uint8_t> block(64 * 1024);
        size_t total = 0;
        for (int i = 0; i < 1000; ++i) {
            int received = 0;
            const int result = m_s.ReadImageData(block.data(), static_cast<int>(block.size()), received);
            total += static_cast<size_t>(received > 0 ? received : 0);
            if (result != 0 || received <= 0)
                break;
        }
        return total;
    }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    plat::Clock* m_previousClock = nullptr;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    CScanner m_s;
};

TEST_F(ScannerEmulator, RegisterOpenIdentifyMoveScanAndWarmReboot)
{
    ASSERT_EQ(m_s.RegisterAllScanners(), 0);
    int id = 0;
    for (const auto& r : m_s.RegisteredScanners())
        if (r.hardwareType == kNetworkHardware)
            id = r.id;
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    EXPECT_TRUE(m_s.IsScannerOpened());

    // Identity.
    EXPECT_EQ(m_s.GetScannerNameWithConnection().substr(m_s.GetScannerNameWithConnection().size() - 13),
              " ( ETHERNET )");
    EXPECT_EQ(m_s.GetCameraCount(), 4);
    EXPECT_TRUE(m_s.IsColorScanner());
    EXPECT_EQ(m_s.GetScannerFamily(), 255);
    EXPECT_EQ(m_s.GetScannerWidthInches(), 36);
    EXPECT_FALSE(m_s.IsPipralScanner());
    EXPECT_GT(m_s.GetFirmwareRevision(), 0);

    // Paper: load, position, unload.
    EXPECT_TRUE(m_s.HasPaperTransport());
    EXPECT_EQ(m_s.LoadPaper(false), 0);
    EXPECT_EQ(m_s.GetPaperStatus(), 48);
    EXPECT_EQ(m_s.PositionPaper(1200), 0);
    int status = 0;
    int position = 0;
    ASSERT_TRUE(m_s.GetPaperStatusAndPosition(status, position));
    EXPECT_EQ(status, 48);
    EXPECT_EQ(position, 1200);
    EXPECT_EQ(m_s.UnloadPaperAndWait(-1), 0);
    EXPECT_EQ(m_s.GetPaperStatus(), 0);
    EXPECT_TRUE(m_s.IsNoPaper());

    // A grey and a colour page of one inch by one inch at 200 dpi.
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    m_s.m_bUse_CIS_LightOff = false;
    ASSERT_EQ(m_s.SetScanWindow(2, 200, 0, 0, 1200, 1200, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(m_s.SendScanCommand(0), 0);
    EXPECT_EQ(m_s.GetPaperStatus(), 36);
    EXPECT_EQ(ReadWholeScan(), 200u * 200u);
    EXPECT_EQ(m_s.StopScan(), 0);
    ASSERT_EQ(m_s.SetScanWindow(3, 200, 0, 0, 1200, 1200, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(m_s.SendScanCommand(0), 0);
    EXPECT_EQ(ReadWholeScan(), 3u * 200u * 200u);
    EXPECT_EQ(m_s.StopScan(), 0);
    EXPECT_EQ(m_s.ScanCount(), 2);

    // A warm reboot through Calport, then the wait for the scanner.
    EXPECT_EQ(m_s.Diagnostics().EnterTestMode(), 0);
    EXPECT_EQ(m_s.GetScannerStateByte(), 6);
    EXPECT_EQ(m_s.Diagnostics().WarmReboot(), 0);
    EXPECT_EQ(m_s.WaitForScannerReadyAfterReboot(60, false), 0);
    EXPECT_EQ(m_s.GetScannerStateByte(), 4);

    EXPECT_EQ(m_s.CloseScanner(true), 0);
    EXPECT_FALSE(m_s.IsScannerOpened());
    EXPECT_FALSE(m_s.IsLibraryOpened());
}

}  // namespace

// The fixture of the scanner wrapper's end-to-end tests: CScanner over the
// scanner library and the network scanner emulator on loopback, all waits on
// a manual clock.
#pragma once
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "ScannerTestFiles.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace scannertest {

inline constexpr char kSerial[] = "WRP000000001";
inline constexpr int kNetworkHardware = 4;

// The emulator as a test station: `adjust` sets up its one scanner before it
// starts.
class EmulatorFixture : public ::testing::Test {
protected:
    void StartEmulator(const std::function<void(qlnemu::ScannerSettings&)>& adjust)
    {
        StartStation(adjust);
        SetLogFile(m_root.sub("scanner.log"));
        m_previousClock = Calport_SetClock(&m_clock.clock());
        // The binding unloads the library when the process ends; one more
        // reference keeps it mapped for the leak check at exit.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
    }

    // A station (in place of the running one) and the settings that name it.
    void StartStation(const std::function<void(qlnemu::ScannerSettings&)>& adjust)
    {
        if (m_emulator)
            m_emulator->Stop();
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.scanners[0].hostName = "QLNEMU-WRAP";
        settings.scanners[0].displayName = "Emulated Wrapper Scanner";
        settings.scanners[0].serial = kSerial;
        if (adjust)
            adjust(settings.scanners[0]);
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.root(), "QLNEMU-WRAP", m_emulator->CommandPort(0), kSerial);
    }

    // The id of the emulated scanner among the registered ones.
    int EmulatedScannerId()
    {
        EXPECT_EQ(m_s.RegisterAllScanners(), 0);
        int id = 0;
        for (const auto& r : m_s.RegisteredScanners())
            if (r.hardwareType == kNetworkHardware)
                id = r.id;
        EXPECT_GE(id, 100);
        return id;
    }

    // Starts the station and opens its scanner; a pipeline scanner gets the
    // library's pipeline only with data processing applied.
    void OpenStation(const std::function<void(qlnemu::ScannerSettings&)>& adjust, bool applyDataProcessing = false)
    {
        StartEmulator(adjust);
        ASSERT_EQ(m_s.OpenScanner(EmulatedScannerId(), applyDataProcessing), 0);
    }

    uint64_t Now() { return m_clock.clock().NowMs(); }

    std::string LogText()
    {
        // Line ends as written, "\r\n", read as "\n".
        std::ifstream in(m_root.sub("scanner.log"));
        std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
        std::erase(text, '\r');
        return text;
    }

    void TearDown() override
    {
        if (!m_emulator)
            return;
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

    qlntest::LibraryTestRoot m_root;
    plat::ScopedManualClock m_clock;
    plat::Clock* m_previousClock = nullptr;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    CScanner m_s;
};

}  // namespace scannertest

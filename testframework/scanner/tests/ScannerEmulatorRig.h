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

#include "EmulatorStationTest.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace scannertest {

inline constexpr char kSerial[] = "WRP000000001";
using qlntest::kNetworkHardware;

// The emulator as a test station: `adjust` sets up its one scanner before it
// starts.
class EmulatorFixture : public qlntest::EmulatorStationTest {
protected:
    void StartEmulator(const std::function<void(qlnemu::ScannerSettings&)>& adjust)
    {
        StartStation(adjust);
        HookLibrary("scanner.log");
    }

    // A station (in place of the running one) and the settings that name it.
    void StartStation(const std::function<void(qlnemu::ScannerSettings&)>& adjust)
    {
        qlntest::EmulatorStationTest::StartStation("QLNEMU-WRAP", kSerial, [&](qlnemu::ScannerSettings& s) {
            s.displayName = "Emulated Wrapper Scanner";
            if (adjust)
                adjust(s);
        });
    }

    // The id of the emulated scanner among the registered ones.
    int EmulatedScannerId()
    {
        const int id = NetworkScannerId(m_s);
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
};

}  // namespace scannertest

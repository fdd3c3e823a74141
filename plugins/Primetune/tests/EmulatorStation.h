// The scanner station of the plug-in's emulator tests: one network scanner of
// an optics preset in the emulator on loopback, the scanner library's files
// of the test root pointing at it, the manual clock driving the platform and
// Calport, and the scanner's registration id.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ScannerTestFiles.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/PathHelpers.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace primetunetest {

class EmulatorStation {
public:
    static constexpr int kNetworkHardware = 4;

    EmulatorStation() = default;
    EmulatorStation(const EmulatorStation&) = delete;
    EmulatorStation& operator=(const EmulatorStation&) = delete;
    ~EmulatorStation() { Stop(); }

    // Starts the scanner of `preset` (no warm-up; an empty name: no optics
    // preset, `configure` gives the station) under `hostName` and `serial`;
    // `configure` sets its sheet and the rest before the start.
    // The sheet is inserted. Fatal failures end the start.
    void Start(const qlntest::LibraryTestRoot& root, const std::string& preset, const std::string& hostName,
               const std::string& serial, const std::function<void(qlnemu::ScannerSettings&)>& configure)
    {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.reservationHoldMs = UINT32_MAX;
        auto& s = settings.scanners[0];
        if (!preset.empty())
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s)) << preset;
        s.hostName = hostName;
        s.serial = serial;
        s.status.warmUpSeconds = 0;
        if (configure)
            configure(s);
        emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        m_started = true;
        ASSERT_EQ(emulator->Start(), 0);
        emulator->SetSheetInserted(0, true);
        qlntest::WriteRemoteScannerFiles(root.root(), hostName, emulator->CommandPort(0), serial);
        m_previousClock = plat::SetClock(&clock);
        m_previousCalportClock = Calport_SetClock(&clock);
        m_clocksSet = true;
        // The library stays loaded over the tests: its registrations outlive
        // a test's scanner objects.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        {
            CScanner probe;
            ASSERT_EQ(probe.RegisterAllScanners(), 0);
            for (const auto& r : probe.RegisteredScanners())
                if (r.hardwareType == kNetworkHardware)
                    id = r.id;
        }
        ASSERT_GE(id, 100);
    }

    // Gives the clocks back and stops the emulator; nothing when not started.
    void Stop()
    {
        if (m_clocksSet) {
            Calport_SetClock(m_previousCalportClock);
            plat::SetClock(m_previousClock);
            m_clocksSet = false;
        }
        if (m_started) {
            emulator->Stop();
            m_started = false;
        }
    }

    plat::ManualClock clock;
    std::unique_ptr<qlnemu::CScannerEmulator> emulator;
    int id = 0;

private:
    plat::Clock* m_previousClock = nullptr;
    plat::Clock* m_previousCalportClock = nullptr;
    bool m_clocksSet = false;
    bool m_started = false;
};

// The calibration sheet with the label the basic calibration runs read, and
// the scanner's warm and cold reboot states.
inline void UseCalibrationSheet(qlnemu::ScannerSettings& s)
{
    s.status.warmRebootStates = {{10, 0, 2000}};
    s.status.coldRebootStates = {{7, 0, 4000}};
    s.optics.sheet = qlnemu::optics::SheetKind::Calibration;
    qlnemu::optics::SheetLabel& label = s.optics.label;
    label.version = 8;
    label.white = {95.25, 0.5, 2.0};
    label.black = {18.5, 0.25, 1.5};
    label.flags = 0x10;
    label.sheetIdSeconds = 3000000000u;
    label.sheetIdNumber = 42;
    label.kind = 2;
    label.it8Name = "k31466xx.it8";
}

// The program folder "bin/" below the test root, made and set; its path with
// the closing slash.
inline std::string UseProgramFolder(const qlntest::LibraryTestRoot& root)
{
    const std::string bin = root.sub("bin") + "/";
    std::filesystem::create_directories(bin);
    SetProgramFolderForTesting(bin);
    return bin;
}

}  // namespace primetunetest

// The fixture the end-to-end tests over the network scanner emulator share:
// CScanner over the scanner library and one emulated station on loopback,
// the library's files below the process's library root, Calport's waits on
// a manual clock. Header only; a test program that includes it links the
// scanner wrapper, the binding, the emulator and Calport (and sits in the
// folder of the library, as qln_add_test places it).
#pragma once
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace qlntest {

// The hardware type the wrapper lists a network scanner with.
inline constexpr int kNetworkHardware = 4;

class EmulatorStationTest : public ::testing::Test {
protected:
    // A station on loopback, without discovery (in place of a running one),
    // whose first scanner has these names and what `adjust` sets; the
    // settings below the library root name it by these names.
    void StartStation(const std::string& hostName, const std::string& serial,
                      const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        if (m_emulator)
            m_emulator->Stop();
        // Every window's y carries the process's window counter: each test
        // starts from it as a program of its own would, whatever scanned before.
        CScanner::ResetWindowCounter();
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.scanners[0].hostName = hostName;
        settings.scanners[0].serial = serial;
        if (adjust)
            adjust(settings.scanners[0]);
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        WriteRemoteScannerFiles(m_root.root(), hostName, m_emulator->CommandPort(0), serial);
    }

    // The library logs to the test's own folder and Calport waits on the
    // manual clock.
    void HookLibrary(const std::string& logName)
    {
        SetLogFile(m_root.sub(logName));
        m_previousClock = Calport_SetClock(&m_clock.clock());
        // The binding unloads the library when the process ends; one more
        // reference keeps it mapped for the leak check at exit.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
    }

    // The id of the emulated (network) scanner among those the wrapper
    // registers; 0 when registering fails or finds none.
    static int NetworkScannerId(CScanner& s)
    {
        if (s.RegisterAllScanners() != 0)
            return 0;
        int id = 0;
        for (const auto& r : s.RegisteredScanners())
            if (r.hardwareType == kNetworkHardware)
                id = r.id;
        return id;
    }

    // Undoes what StartStation and HookLibrary did (nothing when no station
    // was made).
    void StopStation()
    {
        if (!m_emulator)
            return;
        if (CScanner::IsScannerReserved())
            m_s.ReleaseScanner(true);
        m_s.CloseScanner(true);
        Calport_SetClock(m_previousClock);
        SetLogFile("");
        m_emulator->Stop();
        ::unsetenv("QLN_LOWLEVEL_INI");
    }

    void TearDown() override { StopStation(); }

    // The library reads its files below one root for the whole process.
    LibraryTestRoot m_root;
    plat::ScopedManualClock m_clock;
    plat::Clock* m_previousClock = nullptr;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    CScanner m_s;
};

// A station of one of the optical model's presets, opened through the
// wrapper, with the model whose truth the test compares against.
class OpticsStationTest : public EmulatorStationTest {
protected:
    // Starts the preset (with what `adjust` changes after it), opens the
    // scanner with the lamp-off switch clear and, with `loadPaper`, loads the
    // sheet.
    void OpenOpticsStation(const std::string& hostName, const std::string& serial, const std::string& logName,
                           const std::string& preset,
                           const std::function<void(qlnemu::ScannerSettings&)>& adjust, bool loadPaper)
    {
        StartStation(hostName, serial, [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            if (adjust)
                adjust(s);
        });
        HookLibrary(logName);
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_s.m_bUse_CIS_LightOff = false;
        if (loadPaper)
            ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
        m_dpi = m_model->Config().opticalDpi;
        m_cameras = m_model->Config().cameras;
    }

    std::shared_ptr<const qlnemu::optics::COpticalModel> m_model;
    int m_dpi = 0;
    int m_cameras = 0;
};

// A pixel of the whole line: its index there, its camera and the camera's pixel.
struct SheetPixel {
    int line, camera, pixel;
};

// Every camera's light pixels, `margin` inside, that see the sheet (the
// cameras at the line's ends see beyond its edges: there the white and the
// black area are the same background, and no reference tells the pixel's
// dark level).
inline std::vector<SheetPixel> PixelsSeeingTheSheet(const qlnemu::optics::COpticalModel& model, int dpi, int margin)
{
    std::vector<SheetPixel> out;
    int first = 0;
    const double W = model.WidthInch();
    const double edge = 2.0 / dpi;
    for (int c = 0; c < model.Config().cameras; ++c) {
        const auto layout = model.Layout(c, dpi);
        for (int p = layout.light.first + margin; p < layout.light.second - margin; ++p) {
            const double u = p - layout.light.first;
            const double x0 = model.SheetX(c, u, dpi), x1 = model.SheetX(c, u + 1, dpi);
            if (std::min(x0, x1) >= edge && std::max(x0, x1) <= W - edge)
                out.push_back({first + p, c, p});
        }
        first += layout.pixels;
    }
    return out;
}

}  // namespace qlntest

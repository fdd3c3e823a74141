// The rig of a plug-in's end-to-end test in the host service: the plug-in
// linked into a program folder of the test's own, the service's folder
// opener and sleep inhibitor replaced, one emulated network station and the
// scanner id the scanner library gives it. A test process holds one
// emulator: run these tests one per process.
#pragma once
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ScannerTestFiles.h"
#include "ServiceTestFolders.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace servicetest {

// The scanner library's hardware type of a network scanner.
inline constexpr int kNetworkScannerHardware = 4;

template <class Base = ::testing::Test>
class ServiceEmulatorRig : public Base {
protected:
    // Puts `plugin` into the program folder as `name` and points the service at it.
    void InstallPlugin(const std::string& plugin, const std::string& name)
    {
        m_pluginName = name;
        m_program.Link(plugin, name);
        CFidelloService::SetProgramFolderForTesting(m_program.path());
        CFidelloService::SetFolderOpenerForTesting([](const std::string&) { return 0; });
        CFidelloService::SetSleepInhibitorBusForTesting(&m_bus);
    }
    void TearDown() override
    {
        m_service.reset();
        if (m_emulator) m_emulator->Stop();
        CFidelloService::SetProgramFolderForTesting("");
        CFidelloService::SetFolderOpenerForTesting({});
        CFidelloService::SetSleepInhibitorBusForTesting(nullptr);
    }
    // Starts the emulator on loopback with the first station of `settings`
    // named `hostName` with `serial`, ready at once, and writes the files the
    // scanner library finds it by. The scanner library stays mapped for the
    // leak check.
    void StartEmulator(qlnemu::EmulatorSettings settings, const std::string& hostName, const std::string& serial)
    {
        settings.address = "127.0.0.1";
        settings.discovery = false;
        auto& s = settings.scanners[0];
        s.hostName = hostName;
        s.serial = serial;
        s.status.warmUpSeconds = 0;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.path(), hostName, m_emulator->CommandPort(0), serial);
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
    }
    // Finds the emulated station's scanner id; `withProbe` runs on the
    // registered library before it is closed.
    void FindScanner(const std::function<void(CScanner&)>& withProbe = {})
    {
        {
            CScanner probe;
            ASSERT_EQ(probe.RegisterAllScanners(), 0);
            for (const auto& r : probe.RegisteredScanners())
                if (r.hardwareType == kNetworkScannerHardware) m_id = r.id;
            if (withProbe) ASSERT_NO_FATAL_FAILURE(withProbe(probe));
            probe.CloseLibrary();
        }
        ASSERT_GT(m_id, 0);
    }
    // The emulator, the station's id and the service on it.
    void StartStation(const qlnemu::EmulatorSettings& settings, const std::string& hostName,
                      const std::string& serial, const std::function<void(CScanner&)>& withProbe = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartEmulator(settings, hostName, serial));
        ASSERT_NO_FATAL_FAILURE(FindScanner(withProbe));
        m_service = std::make_unique<CFidelloService>();
    }
    // The position in the service's list of the plug-in's first entry whose
    // description goes on with `entry` ("\t<item>\t<title>").
    std::optional<size_t> Position(const std::string& entry) const
    {
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + m_pluginName;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->GetDescription().rfind(plugin + entry, 0) == 0) return i;
        return std::nullopt;
    }

    // The station's tab layout as the service gives it.
    std::string Layout()
    {
        const int needed = m_service->GetTabLayoutXml(m_id, 0, nullptr, 0);
        std::string text(static_cast<size_t>(needed), '#');
        EXPECT_EQ(m_service->GetTabLayoutXml(m_id, 0, text.data(), needed), needed);
        return text;
    }

    plat::testing::TempRoot m_root;
    ProgramFolder m_program{m_root};
    NoLoginManager m_bus;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<CFidelloService> m_service;
    int m_id = 0;
    std::string m_pluginName;
};

}  // namespace servicetest

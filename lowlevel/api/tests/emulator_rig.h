// The library over the real network transport and scanner list against
// emulated scanners on loopback addresses, found through Settings.ini only.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/api_state.h"
#include "api_test_support.h"
#include "emulator/scanner_emulator.h"
#include "ethernet/ethernet_scanner.h"
#if QLN_API_WITH_GIGABIT
#include "gigabit/gigabit_protocol.h"
#endif
#include "lowlevel/settings/data_folders.h"
#include "platform/registry.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_list.h"
#if QLN_API_WITH_WRAPPER
#include "wrapper/scanner_wrapper_file.h"
#endif

namespace qln::lowlevel::scantest {

// Each scanner has an emulator of its own on its own loopback address (the
// library tells registered scanners apart by their address).
class EmulatorRig {
public:
    // commandPort: the port the library is told for an emulator's command
    // channel (a proxy in front of it); null: the emulator's own.
    // gigabit: the scanners' gigabit properties byte; with bit 0x04 the image
    // data come over the image-data protocol. adjust: changes the settings of
    // scanner i before its emulator starts (a test station's scanner).
    // oneAddress: all scanners are served by one emulator on 127.0.0.1, each
    // on a command port of its own.
    explicit EmulatorRig(size_t scanners, std::function<uint16_t(size_t, uint16_t)> commandPort = nullptr,
                         uint8_t gigabit = 0,
                         std::function<void(size_t, qlnemu::ScannerSettings&)> adjust = nullptr,
                         bool oneAddress = false)
        : m_oneAddress(oneAddress) {
        // An installed system (it books its scans); the folders depend on it.
        namespace reg = plat::registry;
        EXPECT_EQ(reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo",
                                reg::kKeyWow64_32Key, "OEM", 0),
                  0);
        qlnemu::EmulatorSettings shared;
        shared.address = "127.0.0.1";
        shared.discovery = false;
        shared.scanners.clear();
        for (size_t i = 0; i < scanners; ++i) {
            qlnemu::EmulatorSettings settings;
            settings.address = "127.0.0." + std::to_string(i + 1);
            settings.discovery = false;
            qlnemu::ScannerSettings scanner;
            scanner.hostName = "QLNEMU-T" + std::to_string(i + 1);
            scanner.serial = "EMUTEST0000" + std::to_string(i + 1);
            scanner.gigabitProperties = gigabit;
            if (adjust) adjust(i, scanner);
            if (oneAddress) {
                shared.scanners.push_back(scanner);
                continue;
            }
            settings.scanners = {scanner};
            m_emulators.push_back(std::make_unique<qlnemu::CScannerEmulator>(settings));
            EXPECT_EQ(m_emulators.back()->Start(), 0);
        }
        if (oneAddress) {
            m_emulators.push_back(std::make_unique<qlnemu::CScannerEmulator>(shared));
            EXPECT_EQ(m_emulators.back()->Start(), 0);
        }
        std::filesystem::create_directories(GetSettingsIniPath().parent_path());
        std::ofstream ini(GetSettingsIniPath());
        ini << "[RemoteScanners]\nUse=";
        for (size_t i = 0; i < scanners; ++i)
            ini << (i ? "," : "") << i + 1;
        ini << "\n";
        for (size_t i = 0; i < scanners; ++i)
            ini << "[Scanner" << i + 1 << "]\nIP=127.0.0." << (oneAddress ? 1 : i + 1)
                << "\nHostName=" << emulator(i).HostName(ScannerOn(i)) << "\nPort="
                << (commandPort ? commandPort(i, emulator(i).CommandPort(ScannerOn(i)))
                                : emulator(i).CommandPort(ScannerOn(i)))
                << "\nSerial=EMUTEST0000" << i + 1 << "\n";
        ini.close();
        api::SetScannerObjectFactory([gigabit] {
            BasicSTIScannerConfig cfg;
            cfg.ethernet = std::make_unique<CEthernetScanner>();
#if QLN_API_WITH_GIGABIT
            if (gigabit & 0x04)
                cfg.protocolFactory = gigabit::MakeGigabitProtocolFactory();
#else
            (void)gigabit;
#endif
            cfg.listSource = std::make_unique<CScannerList>(
                ScannerListSettings{}, nullptr, [](std::vector<plat::devices::StillImageDevice>&) { return true; });
            std::unique_ptr<QlnLowLevelScannerInterface> object = std::make_unique<BasicSTIScanner>(std::move(cfg));
#if QLN_API_WITH_WRAPPER
            object = std::make_unique<CScannerWrapperFile>(object.release());
#endif
            return object;
        });
    }
    ~EmulatorRig() {
        for (auto& e : m_emulators)
            e->Stop();
    }
    // The emulator that serves scanner i, and the scanner's number on it.
    qlnemu::CScannerEmulator& emulator(size_t i = 0) { return *m_emulators[m_oneAddress ? 0 : i]; }
    size_t ScannerOn(size_t i) const { return m_oneAddress ? i : 0; }

private:
    bool m_oneAddress = false;
    apitest::ApiRig m_rig{{}, "[LOG]\nTRACELEVEL=0\n"};
    std::vector<std::unique_ptr<qlnemu::CScannerEmulator>> m_emulators;
};

}  // namespace qln::lowlevel::scantest

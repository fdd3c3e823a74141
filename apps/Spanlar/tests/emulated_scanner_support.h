// What the tests against one emulated network scanner over the real scanner
// library share: the emulator on loopback, the library's files naming only
// that scanner, and the one device the scanner list finds, opened.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <memory>
#include <string>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"

namespace qln::spanlar::emutest {

// Emulator settings on loopback without discovery: the library finds the
// scanner only through the settings file written for it.
inline qlnemu::EmulatorSettings LoopbackSettings() {
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    return settings;
}

// Starts the emulator with the settings' first scanner, points the library
// (logging to logFile) at it alone and finds it as the list's one device,
// not opened. Call under ASSERT_NO_FATAL_FAILURE.
inline void ListEmulatedScanner(const qlnemu::EmulatorSettings& settings, const std::string& logFile,
                                std::unique_ptr<qlnemu::CScannerEmulator>& emulator,
                                std::unique_ptr<CScannerList>& list, CScannerDevice*& device) {
    const qlnemu::ScannerSettings& s = settings.scanners.at(0);
    emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    ASSERT_EQ(emulator->Start(), 0);
    const std::string root = qlntest::LibraryTestRoot::root();
    qlntest::WriteRemoteScannerFiles(root, s.hostName, emulator->CommandPort(0), s.serial);
    std::ofstream(root + "/common/Qln/Settings.ini")
        << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" << s.hostName
        << "\nPort=" << emulator->CommandPort(0) << "\nSerial=" << s.serial << "\n";
    SetLogFile(logFile);
    // One more reference keeps the library mapped for the leak check at exit.
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    ASSERT_NE(keepLoaded, nullptr);
    list = std::make_unique<CScannerList>(true);
    ASSERT_EQ(list->Count(), 1);
    device = list->Item(0);
}

// The same with the device opened.
inline void OpenEmulatedScanner(const qlnemu::EmulatorSettings& settings, const std::string& logFile,
                                std::unique_ptr<qlnemu::CScannerEmulator>& emulator,
                                std::unique_ptr<CScannerList>& list, CScannerDevice*& device) {
    ASSERT_NO_FATAL_FAILURE(ListEmulatedScanner(settings, logFile, emulator, list, device));
    ASSERT_EQ(device->Open(), 0);
}

} // namespace qln::spanlar::emutest

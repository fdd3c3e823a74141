// The scanner list end to end: the real scanner library against two
// emulated network scanners on loopback, registered as remote scanners.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"

namespace {

using namespace qln::spanlar;

// Runs the real scanner library against two emulated network scanners and checks what CScannerList
// reports for them. Start() must come first in a test: it starts the emulator, then writes the
// Settings.ini that leads the library to the emulator's ports. A CScannerList built afterwards
// holds the devices found, and the tests compare these with m_settings or with the emulator's
// command log. Serial numbers tie a listed device back to its emulated scanner.
const char* const kSerials[] = {"SPL000000001", "SPL000000002"};

class ScannerListEmulatorTest : public ::testing::Test {
protected:
    // Returns void because gtest's ASSERT macros require it. The adjust callback runs after the
    // defaults and the safe mode values are set, so it can override them; it is called once per
    // scanner, and hostName tells the two apart.
    void Start(bool safeMode, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {}) {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.scanners.resize(2);
        for (std::size_t i = 0; i < 2; ++i) {
            qlnemu::ScannerSettings& s = settings.scanners[i];
            s.hostName = "QLNEMU-SPL" + std::to_string(i);
            s.displayName = "Emulated Spanlar Scanner " + std::to_string(i);
            s.serial = kSerials[i];
            // The two scanners differ in their values, so a mix-up shows: scanner 0 has family 20,
            // generation 7 and FW0.42, scanner 1 has 21, 8 and FW1.42.
            s.familyCode = static_cast<std::uint8_t>(20 + i);
            s.generation = 7 + static_cast<std::uint32_t>(i);
            s.firmwareBuild = "FW" + std::to_string(i) + ".42";
            if (safeMode) {
                s.status.safeMode = true;
                s.inquiryBytes.push_back({0xC1, 114, {0x10}});
            }
            if (adjust)
                adjust(s);
        }
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        m_settings = settings;
        const std::string root = qlntest::LibraryTestRoot::root();
        // The command ports are asked from the running emulator, so the files can be written only
        // after its Start() has succeeded.
        qlntest::WriteRemoteScannerFiles(root, "QLNEMU-SPL0", m_emulator->CommandPort(0), kSerials[0]);
        std::string ini = "[RemoteScanners]\nUse=1,2\n";
        for (std::size_t i = 0; i < 2; ++i)
            ini += "[Scanner" + std::to_string(i + 1) + "]\nIP=127.0.0.1\nHostName=QLNEMU-SPL" + std::to_string(i) +
                   "\nPort=" + std::to_string(m_emulator->CommandPort(i)) + "\nSerial=" + kSerials[i] + "\n";
        // Opening the stream truncates the file, so it ends up with just this two-scanner list.
        // Sections count from 1 while host names count from 0: [Scanner1] is QLNEMU-SPL0. The
        // temporary stream closes at the end of the statement, before a list can read the file.
        std::ofstream(root + "/common/Qln/Settings.ini") << ini;
        SetLogFile(m_root.sub("library.log"));
        // The binding unloads the library when the process ends; one more
        // reference keeps it mapped for the leak check at exit.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        // The static is initialised on the first Start() of the process; later calls check the
        // same handle and add no further reference.
        ASSERT_NE(keepLoaded, nullptr);
    }
    void TearDown() override {
        if (m_emulator)
            m_emulator->Stop();
    }
    // The emulated scanner a device talks to, by its serial number.
    int EmulatedIndex(const CScannerDevice& device) const {
        // Tests look the scanner up here and so do not depend on the order of the list. A serial
        // that matches neither gives -1, which callers must reject before indexing.
        for (int i = 0; i < 2; ++i)
            if (device.GetTextProperty(saSerialNumber) == kSerials[i])
                return i;
        return -1;
    }

    qlntest::LibraryTestRoot m_root;
    qlnemu::EmulatorSettings m_settings;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
};

TEST_F(ScannerListEmulatorTest, BothNetworkScannersOpenWithTheEmulatorsProperties) {
    Start(false);
    CScannerList list(true);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.HasScanners());
    bool seen[2] = {false, false};
    for (int d = 0; d < list.Count(); ++d) {
        CScannerDevice& device = *list.Item(d);
        const int i = EmulatedIndex(device);
        ASSERT_GE(i, 0) << device.GetTextProperty(saSerialNumber);
        // With a count of exactly two, both flags can be set only if each scanner is listed once;
        // a duplicate would leave one false.
        seen[i] = true;
        const qlnemu::ScannerSettings& s = m_settings.scanners[static_cast<std::size_t>(i)];
        EXPECT_EQ(device.GetNumericProperty(naGeneration), static_cast<int>(s.generation));
        EXPECT_EQ(device.GetNumericProperty(naSoftwareScannerFamily), s.familyCode);
        EXPECT_EQ(device.GetTextProperty(saFirmwareRevision), s.firmwareBuild);
        EXPECT_EQ(device.GetNumericProperty(naConnectionType), kConnectionNetwork);
        EXPECT_EQ(device.GetHardwareType(), kConnectionNetwork);
        EXPECT_EQ(device.GetHostName(), s.hostName);
        EXPECT_EQ(device.GetTextProperty(saProductId), s.displayName + " (" + s.hostName + ")");
        EXPECT_EQ(device.GetTextProperty(saSerialNumber), s.serial);
        EXPECT_EQ(device.GetNumericProperty(naFreeScannerConnections), 255);
        EXPECT_EQ(device.GetHostAddress(), "127.0.0.1");
        EXPECT_EQ(device.GetDisplayName(), s.displayName + " (" + s.hostName + ")");
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(ScannerListEmulatorTest, ASafeModeScannerGetsTheColdRebootAndIsNotKept) {
    Start(true);
    CScannerList list(true);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.HasScanners());
    int reboots = 0;
    // An entry counts only if kind, opcode and formatted text all match. Two hits are expected,
    // one for each emulated scanner.
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x1D &&
            qlnemu::FormatLogEntry(e).find("diagnostic 3") != std::string::npos)
            ++reboots;
    // The lambda runs only when the check fails, and then puts the whole command log into the
    // message.
    EXPECT_EQ(reboots, 2) << [&] {
        std::string all;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            all += qlnemu::FormatLogEntry(e) + "\n";
        return all;
    }();
}

TEST_F(ScannerListEmulatorTest, SpeedsBootModeAndAnotherStandardLengthAsTheEmulatorAnswers) {
    Start(false, [](qlnemu::ScannerSettings& s) {
        // Three different speeds show which entry is used: the first, 11, is expected for black
        // and white and the last, 33, for colour.
        s.speeds = {11, 22, 33};
        if (s.hostName == "QLNEMU-SPL1")
            s.bootMode = true;
    });
    {
        CScannerList list(true);
        ASSERT_EQ(list.Count(), 2);
        for (int d = 0; d < list.Count(); ++d) {
            CScannerDevice& device = *list.Item(d);
            // The device's own flag selects the expected values. Generation 8 belongs to
            // QLNEMU-SPL1, the one put in boot mode, so a flag on the wrong device fails below.
            const bool boot = device.GetNumericProperty(naScannerInBootMode) == 1;
            EXPECT_EQ(device.GetNumericProperty(naSpeedBW), boot ? 0 : 11);
            EXPECT_EQ(device.GetNumericProperty(naSpeedColor), boot ? 0 : 33);
            EXPECT_EQ(device.GetTextProperty(saFirmwareRelease), boot ? "Not available" : "EMU 1.00");
            EXPECT_EQ(device.GetNumericProperty(naGeneration), boot ? 8 : 7);
        }
    }
    // The first list is already gone through its inner scope when its emulator stops. The second
    // Start() then replaces the emulator and rewrites the settings with the new ports.
    m_emulator->Stop();
    Start(false, [](qlnemu::ScannerSettings& s) { s.standardAdditionalLength = 30; });
    CScannerList list(true);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ScannerListEmulatorTest, TheWindowAndAReaderThreadShareADevice) {
    Start(false);
    CScannerList list(true);
    ASSERT_GE(list.Count(), 1);
    CScannerDevice& device = *list.Item(0);
    std::atomic<int> failures{0};
    auto reader = [&] {
        for (int n = 0; n < 20; ++n) {
            uint8_t status[CScannerDevice::kRawStatusSize] = {};
            int received = 0;
            // Both threads read the same device, 20 times each, so giving up because the device is
            // busy is an accepted result beside 0. Other results are counted in an atomic and
            // checked after the join.
            const int result = device.ReadData(status, sizeof status, 0x80, 0, &received, true);
            if (result != 0 && result != CScannerDevice::kBusyGivesUp)
                failures.fetch_add(1);
        }
    };
    std::thread other(reader);
    reader();
    for (int n = 0; n < 5; ++n)
        EXPECT_FALSE(device.GetDisplayName().empty());
    // The join must come before the counter and busy state are checked, and before the list that
    // owns the device goes. The checks above it are non-fatal, so the test cannot leave with the
    // thread still joinable.
    other.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(device.IsBusy());
}

}  // namespace

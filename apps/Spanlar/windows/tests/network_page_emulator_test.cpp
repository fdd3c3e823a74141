// The Network page over the real scanner library against an emulated network
// scanner on loopback: the library says it is a network scanner (connection
// type 4), so its share box is disabled, and it shows checked when
// [SharedScanner] names it by the library's display name.
#include <gtest/gtest.h>


#include <QApplication>
#include <QCheckBox>

#include <fstream>
#include <memory>
#include <string>

#include "ScannerTestFiles.h"
#include "emulated_scanner_support.h"
#include "emulator/scanner_emulator.h"
#include "network_page_support.h"
#include "settings_test_support.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/TrayPages.h"
#include "spanlar_test_support.h"
#include "tray_test_support.h"

namespace {

using namespace qln::spanlar;

QApplication& App() { return traytest::TestApp("network_page_emulator_test"); }

constexpr char kSerial[] = "SPL000000025";

class NetworkPageEmulatorTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        App();
        qlnemu::EmulatorSettings settings = emutest::LoopbackSettings();
        qlnemu::ScannerSettings& s = settings.scanners.at(0);
        s.hostName = "QLNEMU-NETPAGE";
        s.displayName = "Emulated Network Scanner";
        s.serial = kSerial;
        s.familyCode = 20;
        s.generation = 9;
        ASSERT_NO_FATAL_FAILURE(
            emutest::ListEmulatedScanner(settings, root.sub("library.log"), emulator, list, device));
        // The library's settings file, which names the emulated scanner.
        settingsFile = qlntest::LibraryTestRoot::root() + "/common/Qln/Settings.ini";
    }
    void TearDown() override {
        page.reset();
        list.reset();
        if (emulator)
            emulator->Stop();
    }

    qlntest::LibraryTestRoot root;
    std::unique_ptr<qlnemu::CScannerEmulator> emulator;
    std::unique_ptr<CScannerList> list;
    CScannerDevice* device = nullptr;
    std::unique_ptr<CTrayPage5> page;
    std::string settingsFile;
};

TEST_P(NetworkPageEmulatorTest, ANetworkScannerCannotBeShared) {
    const bool shared = GetParam();
    const std::string display = device->GetDisplayName();
    ASSERT_NE(display, "????");
    if (shared)
        std::ofstream(settingsFile, std::ios::app) << "[SharedScanner]\nEnabled=1\nName=" << display << "\n";
    page = networktest::ShownPage(device);
    EXPECT_EQ(device->GetNumericProperty(naConnectionType), 4);
    EXPECT_FALSE(page->ShareBox()->isEnabled());
    EXPECT_EQ(page->ShareBox()->isChecked(), shared);
    page->ShareBox()->click();  // disabled: nothing changes
    EXPECT_EQ(page->ShareBox()->isChecked(), shared);
    EXPECT_FALSE(page->IsModified());
}

INSTANTIATE_TEST_SUITE_P(Sharing, NetworkPageEmulatorTest, ::testing::Bool());

}  // namespace

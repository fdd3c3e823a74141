// The Network page over the real scanner library against an emulated network
// scanner on loopback: the library says it is a network scanner (connection
// type 4), so its share box is disabled, and it shows checked when
// [SharedScanner] names it by the library's display name.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QCheckBox>

#include <fstream>
#include <memory>
#include <string>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "settings_test_support.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/TrayPages.h"
#include "spanlar_test_support.h"

namespace {

using namespace qln::spanlar;

QApplication& App() {
    static int argc = 1;
    static char name[] = "network_page_emulator_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

constexpr char kSerial[] = "SPL000000025";

class NetworkPageEmulatorTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        App();
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        settings.scanners.resize(1);
        qlnemu::ScannerSettings& s = settings.scanners[0];
        s.hostName = "QLNEMU-NETPAGE";
        s.displayName = "Emulated Network Scanner";
        s.serial = kSerial;
        s.familyCode = 20;
        s.generation = 9;
        emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(emulator->Start(), 0);
        const std::string rootFolder = qlntest::LibraryTestRoot::root();
        qlntest::WriteRemoteScannerFiles(rootFolder, "QLNEMU-NETPAGE", emulator->CommandPort(0), kSerial);
        settingsFile = rootFolder + "/common/Qln/Settings.ini";
        std::ofstream(settingsFile) << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-NETPAGE\nPort="
                                    << emulator->CommandPort(0) << "\nSerial=" << kSerial << "\n";
        SetLogFile(root.sub("library.log"));
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        list = std::make_unique<CScannerList>(true);
        ASSERT_EQ(list->Count(), 1);
        device = list->Item(0);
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
    page = std::make_unique<CTrayPage5>();
    NetworkPagePorts ports;
    ports.post = [](const char*) {};
    ports.command = [](int) {};
    page->SetPorts(ports);
    page->SetScanner(device);
    page->resize(420, 380);
    page->show();
    page->EnsureCreated();
    page->OnSetActive();
    QCoreApplication::processEvents();
    EXPECT_EQ(device->GetNumericProperty(naConnectionType), 4);
    EXPECT_FALSE(page->ShareBox()->isEnabled());
    EXPECT_EQ(page->ShareBox()->isChecked(), shared);
    page->ShareBox()->click();  // disabled: nothing changes
    EXPECT_EQ(page->ShareBox()->isChecked(), shared);
    EXPECT_FALSE(page->IsModified());
}

INSTANTIATE_TEST_SUITE_P(Sharing, NetworkPageEmulatorTest, ::testing::Bool());

}  // namespace

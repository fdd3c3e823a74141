// The erase dialog over the built worker library and the scanner library,
// the scanner being the network scanner emulator on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ScannerTestFiles.h"
#include "calibrate/ErasePMBDlg.h"
#include "emulator/scanner_emulator.h"
#include "qln_test_root.h"

namespace {

using namespace qln::calibrate;

constexpr char kSerial[] = "ABC12345";
constexpr char kHostName[] = "QLNEMU-ERASE";

// The application, ended after the last test and before the process's exit
// handlers (Qt's clean-up of its fonts runs in it).
class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete s_app;
        s_app = nullptr;
    }
    static QApplication* s_app;
};
QApplication* QtEnvironment::s_app = nullptr;
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QApplication& App() {
    static int argc = 1;
    static char name[] = "erase_emulator_test";
    static char* argv[] = {name, nullptr};
    if (!QtEnvironment::s_app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QtEnvironment::s_app = new QApplication(argc, argv);
    }
    return *QtEnvironment::s_app;
}

TEST(ErasePMBDlgEmulator, YesErasesTheScannersParameterBlocksAndCloses) {
    App();
    plat::testing::TempRoot root;
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    auto& s = settings.scanners[0];
    s.hostName = kHostName;
    s.serial = kSerial;
    s.status.warmUpSeconds = 0;
    s.status.warmRebootStates = {{10, 0, 200}};
    s.status.coldRebootStates = {{7, 0, 200}};
    qlnemu::CScannerEmulator emulator(settings);
    ASSERT_EQ(emulator.Start(), 0);
    qlntest::WriteRemoteScannerFiles(root.path(), kHostName, emulator.CommandPort(0), kSerial);

    // Both libraries stay mapped to the process's end, so the leak check
    // still finds the code of what they keep.
    static void* const scannerLibrary = ::dlopen(QLN_SCANNER_LIBRARY, RTLD_NOW);
    ASSERT_NE(scannerLibrary, nullptr) << ::dlerror();
    void* worker = ::dlopen(QLN_FIDELLOWORKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(worker, nullptr) << ::dlerror();
    auto erase = reinterpret_cast<ErasePMBEntry>(::dlsym(worker, "ErasePMB"));
    ASSERT_NE(erase, nullptr);

    StartParams calibration;
    calibration.scannerId = 0;  // the first scanner found
    auto dlg = std::make_unique<CErasePMBDlg>(calibration, erase);
    dlg->SetConfirm([](QWidget*, const QString&, const QString&) { return true; });
    dlg->show();
    const uint32_t reboots = emulator.GetStationState(0).warmReboots;
    dlg->StartButton()->click();
    EXPECT_FALSE(dlg->StartButton()->isEnabled());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dlg->isVisible() && dlg->MessageLabel()->text().isEmpty() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dlg->MessageLabel()->text().toStdString(), "");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_GT(emulator.GetStationState(0).warmReboots, reboots);
    const auto log = emulator.CommandLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const qlnemu::CommandLogEntry& e) { return e.note == "parameter blocks erased"; }),
              1);
    dlg.reset();
    emulator.Stop();
}

}  // namespace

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

// The emulator's scanner on loopback and the built worker's ErasePMB.
struct EmulatorRig {
    EmulatorRig() {
        App();
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        auto& s = settings.scanners[0];
        s.hostName = kHostName;
        s.serial = kSerial;
        s.status.warmUpSeconds = 0;
        s.status.warmRebootStates = {{10, 0, 200}};
        s.status.coldRebootStates = {{7, 0, 200}};
        emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        started = emulator->Start() == 0;
        if (started)
            qlntest::WriteRemoteScannerFiles(root.path(), kHostName, emulator->CommandPort(0), kSerial);
        // Both libraries stay mapped to the process's end, so the leak check
        // still finds the code of what they keep.
        static void* const scannerLibrary = ::dlopen(QLN_SCANNER_LIBRARY, RTLD_NOW);
        static void* const worker = ::dlopen(QLN_FIDELLOWORKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (scannerLibrary && worker)
            erase = reinterpret_cast<ErasePMBEntry>(::dlsym(worker, "ErasePMB"));
    }
    ~EmulatorRig() {
        dlg.reset();
        emulator->Stop();
    }
    // Start, Yes, and the event loop until the dialog closed or shows an error.
    void Run() {
        StartParams calibration;
        calibration.scannerId = 0;  // the first scanner found
        dlg = std::make_unique<CErasePMBDlg>(calibration, erase);
        dlg->SetConfirm([](QWidget*, const QString&, const QString&) { return true; });
        dlg->show();
        dlg->StartButton()->click();
        EXPECT_FALSE(dlg->StartButton()->isEnabled());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (dlg->isVisible() && dlg->MessageLabel()->text().isEmpty() && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    int Erasures() const {
        const auto log = emulator->CommandLog();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](const qlnemu::CommandLogEntry& e) {
            return e.note == "parameter blocks erased";
        }));
    }
    plat::testing::TempRoot root;
    std::unique_ptr<qlnemu::CScannerEmulator> emulator;
    bool started = false;
    ErasePMBEntry erase = nullptr;
    std::unique_ptr<CErasePMBDlg> dlg;
};

TEST(ErasePMBDlgEmulator, YesErasesTheScannersParameterBlocksAndCloses) {
    EmulatorRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_NE(rig.erase, nullptr);
    const uint32_t reboots = rig.emulator->GetStationState(0).warmReboots;
    rig.Run();
    EXPECT_EQ(rig.dlg->MessageLabel()->text().toStdString(), "");
    EXPECT_FALSE(rig.dlg->isVisible());
    EXPECT_EQ(rig.dlg->result(), QDialog::Accepted);
    EXPECT_GT(rig.emulator->GetStationState(0).warmReboots, reboots);
    EXPECT_EQ(rig.Erasures(), 1);
    for (std::uint8_t block : {0x16, 0x1A})
        EXPECT_TRUE(rig.emulator->BufferContents(0, block).empty()) << int(block);
}

// The scanner refusing the erase command: the dialog stays open with the
// failure and the reported code's own text.
TEST(ErasePMBDlgEmulator, RefusedEraseShowsTheErrorWithItsSecondLine) {
    EmulatorRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_NE(rig.erase, nullptr);
    qlnemu::Faults faults;
    faults.senseOpcode = 0x3B;  // WRITE BUFFER
    faults.senseBufferId = 0x3F;  // the erase buffer
    faults.senseAsc = 0x26;
    faults.senseAscq = 0x00;
    rig.emulator->SetFaults(0, faults);
    rig.Run();
    const std::string text = rig.dlg->MessageLabel()->text().toStdString();
    EXPECT_TRUE(rig.dlg->isVisible());
    EXPECT_EQ(text.rfind("Erase Parameter Blocks failed.\n(", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')') << text;
    EXPECT_EQ(rig.Erasures(), 0);
    EXPECT_TRUE(rig.dlg->StartButton()->isEnabled());
}

}  // namespace

// A full calibration through the calibration dialog over the built worker
// library and the scanner library, the scanner being the emulator's CIS
// preset on loopback: the sheet question answered by putting the sheet in,
// the run ending on the result page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "ScannerTestFiles.h"
#include "binding/ScanFwd.h"
#include "calibrate/CalibrateDlg.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "frontend/scan_binding.h"
#include "qln_test_root.h"

namespace {

using namespace qln::calibrate;
namespace fs = std::filesystem;

constexpr char kSerial[] = "DEMO00000001";
constexpr char kHostName[] = "QLNEMU-CALRUN";
constexpr unsigned kNetworkHardware = 4;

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
    static char name[] = "calibrate_run_emulator_test";
    static char* argv[] = {name, nullptr};
    if (!QtEnvironment::s_app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QtEnvironment::s_app = new QApplication(argc, argv);
    }
    return *QtEnvironment::s_app;
}

// The worker's sheet kinds and the emulator's sheet an operator puts in.
qlnemu::optics::SheetKind SheetFor(int32_t id) {
    switch (id) {
    case 4: case 14: case 15: return qlnemu::optics::SheetKind::Ruler;
    case 5: return qlnemu::optics::SheetKind::IT8Chart;
    case 6: return qlnemu::optics::SheetKind::Stitching;
    default: return qlnemu::optics::SheetKind::Calibration;
    }
}

struct RunRig {
    RunRig() {
        App();
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        auto& s = settings.scanners[0];
        s.hostName = kHostName;
        s.serial = kSerial;
        s.displayName = "Demo CIS Scanner";
        qlnemu::ApplyOpticsPreset("cis-level", s);
        s.optics.seed = 3;
        s.optics.sheet = qlnemu::optics::SheetKind::None;
        emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        started = emulator->Start() == 0;
        if (!started)
            return;
        qlntest::WriteRemoteScannerFiles(root.path(), kHostName, emulator->CommandPort(0), kSerial);
        static void* const scannerLibrary = ::dlopen(QLN_SCANNER_LIBRARY, RTLD_NOW);
        static void* const worker = ::dlopen(QLN_FIDELLOWORKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        (void)worker;
        (void)scannerLibrary;
        ScanFwd_OpenLib2(qln::frontend::kFrontEndCallerId);
        ScanFwd_ApplyDataProcessing(1);
        int open = 0, walked = 0;
        for (int rc = ScanFwd_GetNextScanner(&handle, &open, 1); rc == 0 && walked < 100;
             rc = ScanFwd_GetNextScanner(&handle, &open, 0), ++walked)
            if (static_cast<unsigned>(ScanFwd_GetHardwareType(handle)) == kNetworkHardware)
                break;
        opened = ScanFwd_OpenScanner(handle) == 0;
    }
    ~RunRig() {
        dlg.reset();
        if (opened)
            ScanFwd_CloseScanner(handle);
        ScanFwd_CloseLib();
        if (emulator)
            emulator->Stop();
        ::unsetenv("QLN_LOWLEVEL_INI");
    }
    // Presses the full calibration and waits for the result page.
    void Run() {
        CalibrateOptions options;
        options.scanner = handle;
        options.oemType = 0;
        options.programFolder = fs::path(QLN_FIDELLOWORKER_LIBRARY).parent_path().string() + "/";
        options.calibrationFolder = root.sub("Calibration") + "/";
        options.errorLogFile = root.sub("ErrorLog.txt");
        fs::create_directories(options.calibrationFolder);
        dlg = std::make_unique<CCalibrateDlg>(options);
        ASSERT_TRUE(dlg->PrepareBlockAndBindWorker(QLN_FIDELLOWORKER_LIBRARY));
        dlg->InitDialog();
        dlg->SetSheetQuestion([this](QWidget*, int32_t id) {
            ++questions;
            emulator->SetSheet(0, SheetFor(id));
            emulator->SetSheetInserted(0, true);
            if (stopAtQuestion)
                emulator->Stop();
            return true;
        });
        dlg->show();
        dlg->FullCalibrationButton()->click();
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (dlg->isVisible() && dlg->PageState() != CCalibrateDlg::kResultPage &&
               std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    plat::testing::TempRoot root;
    std::unique_ptr<qlnemu::CScannerEmulator> emulator;
    bool started = false;
    bool opened = false;
    bool stopAtQuestion = false;
    int handle = 0;
    int questions = 0;
    std::unique_ptr<CCalibrateDlg> dlg;
};

TEST(CalibrateRunEmulator, AFullCalibrationEndsSuccessfully) {
    RunRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.opened);
    rig.Run();
    EXPECT_GE(rig.questions, 1);
    EXPECT_EQ(rig.dlg->PageState(), CCalibrateDlg::kResultPage);
    EXPECT_EQ(rig.dlg->MessageLabel()->text().toStdString(), "Calibration successful.");
}

TEST(CalibrateRunEmulator, TheScannerGoneHalfwayEndsWithTheWorkersErrorInTheLog) {
    RunRig rig;
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.opened);
    rig.stopAtQuestion = true;
    rig.Run();
    EXPECT_EQ(rig.dlg->PageState(), CCalibrateDlg::kResultPage);
    const std::string text = rig.dlg->MessageLabel()->text().toStdString();
    EXPECT_NE(text, "Calibration successful.");
    EXPECT_FALSE(text.empty());
    std::ifstream log(rig.root.sub("ErrorLog.txt"));
    const std::string entry((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(entry.find("Calibration Tool"), std::string::npos) << entry;
}

}  // namespace

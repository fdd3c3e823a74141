// The calibration dialog's reading of the scanner over the scanner library,
// the scanner being the network scanner emulator on loopback: the display
// name and the status record that decides whether the camera alignment is
// offered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>

#include "ScannerTestFiles.h"
#include "binding/ScanFwd.h"
#include "calibrate/CalibrateDlg.h"
#include "emulator/scanner_emulator.h"
#include "frontend/scan_binding.h"
#include "qln_test_root.h"

namespace {

using namespace qln::calibrate;

constexpr char kSerial[] = "ABC12345";
constexpr char kHostName[] = "QLNEMU-CALIBRATE";
constexpr unsigned kNetworkHardware = 4;

class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete s_app;
        s_app = nullptr;
    }
    // Created on demand by App() and deleted in TearDown, so the application goes away after the
    // last test but before static destruction. Deleting null is harmless when no test called
    // App().
    static QApplication* s_app;
};
QApplication* QtEnvironment::s_app = nullptr;
// Registered during static initialization, before the tests run; googletest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QApplication& App() {
    // QApplication keeps references to argc and argv, so they have to outlive it and are static.
    static int argc = 1;
    static char name[] = "calibrate_emulator_test";
    static char* argv[] = {name, nullptr};
    if (!QtEnvironment::s_app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QtEnvironment::s_app = new QApplication(argc, argv);
    }
    return *QtEnvironment::s_app;
}

// Inert worker entries: the dialog test needs a complete entry table but never starts a
// calibration.
void NoStart(StartParams*) {}
void NoCancel() {}
int32_t NoText(uint32_t, char*, int32_t) { return 1; }
void* NoErase(StartParams*) { return nullptr; }

// One emulated status record, given by its flag and record length, and the dialog state expected
// from it.
struct StatusCase {
    bool cameraAlignment;
    uint32_t recordLength;
    bool noCameraAlignment;
};

class CalibrateEmulatorTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CalibrateEmulatorTest, TheStatusRecordDecidesTheWizardsProcedure) {
    App();
    plat::testing::TempRoot root;
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    auto& s = settings.scanners[0];
    s.hostName = kHostName;
    s.serial = kSerial;
    s.status.cameraAlignment = GetParam().cameraAlignment;
    s.status.statusRecordLength = GetParam().recordLength;
    qlnemu::CScannerEmulator emulator(settings);
    ASSERT_EQ(emulator.Start(), 0);
    qlntest::WriteRemoteScannerFiles(root.path(), kHostName, emulator.CommandPort(0), kSerial);
    // Static and never closed: the library is opened once and stays mapped through all parameter
    // cases.
    static void* const keepLoaded = ::dlopen(QLN_SCANNER_LIBRARY, RTLD_NOW);
    ASSERT_NE(keepLoaded, nullptr);

    ASSERT_EQ(ScanFwd_OpenLib2(qln::frontend::kFrontEndCallerId), 0);
    ScanFwd_ApplyDataProcessing(1);
    int handle = 0, open = 0, walked = 0;
    // The first call passes 1 and the following ones 0 to walk on through the list. The walk is
    // bounded at 100 steps and can end without a match, which is why the hardware type is checked
    // again below.
    for (int rc = ScanFwd_GetNextScanner(&handle, &open, 1); rc == 0 && walked < 100;
         rc = ScanFwd_GetNextScanner(&handle, &open, 0), ++walked)
        if (static_cast<unsigned>(ScanFwd_GetHardwareType(handle)) == kNetworkHardware)
            break;
    ASSERT_EQ(static_cast<unsigned>(ScanFwd_GetHardwareType(handle)), kNetworkHardware);
    ASSERT_EQ(ScanFwd_OpenScanner(handle), 0);
    {
        // The inner scope destroys the dialog before the scanner and the library it reads from are
        // closed.
        CalibrateOptions options;
        options.scanner = handle;
        options.wizard = true;
        CCalibrateDlg dlg(options);
        WorkerEntries entries{NoStart, NoCancel, NoText, NoErase};
        ASSERT_TRUE(dlg.PrepareBlock(entries));
        dlg.InitDialog();
        EXPECT_EQ(dlg.NoCameraAlignment(), GetParam().noCameraAlignment);
        // isHidden() reports a button's own hidden state; isVisible() would also depend on the
        // dialog being shown. Just one of the two buttons is offered in each case.
        EXPECT_EQ(dlg.FullCalibrationButton()->isHidden(), !GetParam().noCameraAlignment);
        EXPECT_EQ(dlg.CameraAlignmentButton()->isHidden(), GetParam().noCameraAlignment);
        EXPECT_FALSE(dlg.DisplayName().empty());
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Calibrate: " + dlg.DisplayName());
    }
    ScanFwd_CloseScanner(handle);
    ScanFwd_CloseLib();
    emulator.Stop();
    ::unsetenv("QLN_LOWLEVEL_INI");
}

// With length 0 the flag decides: true keeps the camera alignment, false removes it. With length
// 21 the alignment stays offered whatever the flag says, so {false, 21} expects false where
// {false, 0} expects true.
INSTANTIATE_TEST_SUITE_P(Records, CalibrateEmulatorTest,
                         ::testing::Values(StatusCase{true, 0, false}, StatusCase{false, 0, true},
                                           StatusCase{false, 21, false}, StatusCase{true, 21, false}));

}  // namespace

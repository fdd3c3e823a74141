// The Status page end to end: the real scanner library against an emulated
// network scanner on loopback, installed in Settings.ini. A warm-up counts
// its seconds down on the page and ends in "Ready"; an uncalibrated scanner
// shows its message and Calibrate starts the calibration program for it.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QLineEdit>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "ScannerTestFiles.h"
#include "emulator/scanner_emulator.h"
#include "platform/registry.h"
#include "settings_internal.h"
#include "settings_test_support.h"
#include "spanlar/AppInfo.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/StatusPage.h"
#include "spanlar_test_support.h"
#include "emulated_scanner_support.h"
#include "tray_test_support.h"

namespace {

using namespace qln::spanlar;
namespace fs = std::filesystem;

// Runs a real CTrayPage0 against an emulated scanner in the same process and compares what
// UpdateStatus returns with what the widgets show. Each test first calls Start, which builds the
// emulator, the scanner list, the device and then the page, with the test's own settings applied
// before the emulator exists. After that nothing reaches the page by itself: Poll reads the device
// and has the page evaluate it, so a test decides when the display moves on. TearDown takes the
// pieces apart again, page first.
QApplication& App() { return traytest::TestApp("status_emulator_test"); }

constexpr char kSerial[] = "SPL000000007";

class StatusEmulatorTest : public ::testing::Test {
protected:
    // The adjust callback runs after the defaults are filled in, so a test can override any of
    // them, and before ListEmulatedScanner takes the settings. App() comes first because Qt
    // widgets need a QApplication. A fatal failure while listing the scanner ends Start before a
    // page is made.
    void Start(const std::function<void(qlnemu::ScannerSettings&)>& adjust) {
        App();
        qlnemu::EmulatorSettings settings = emutest::LoopbackSettings();
        qlnemu::ScannerSettings& s = settings.scanners.at(0);
        s.hostName = "QLNEMU-STATUS";
        s.displayName = "Emulated Status Scanner";
        s.serial = kSerial;
        s.familyCode = 20;
        s.generation = 9;
        adjust(s);
        ASSERT_NO_FATAL_FAILURE(
            emutest::ListEmulatedScanner(settings, root.sub("library.log"), emulator, list, device));
        page = std::make_unique<CTrayPage0>();
        page->resize(400, 420);
        page->EnsureCreated();
        page->show();
        page->SetScanner(device);
    }
    // The page goes first because it was handed the raw device pointer. The emulator stops last,
    // so it still runs while the list is destroyed; it is null if set-up failed early.
    void TearDown() override {
        page.reset();
        list.reset();
        if (emulator)
            emulator->Stop();
    }
    // One poll of the page, as the reader and the poll cycle make it: a
    // fresh status read and error list, then the evaluation with its display.
    int Poll(std::string& text) {
        device->ReadStatus(true);
        device->ReadErrorList();
        QCoreApplication::processEvents();
        return page->UpdateStatus(device, text);
    }

    // Declared first and so destroyed last: library.log and the other paths the tests use lie
    // under this root.
    qlntest::LibraryTestRoot root;
    std::unique_ptr<qlnemu::CScannerEmulator> emulator;
    std::unique_ptr<CScannerList> list;
    CScannerDevice* device = nullptr;
    std::unique_ptr<CTrayPage0> page;
};

TEST_F(StatusEmulatorTest, AWarmUpCountsItsSecondsDownThenTheScannerIsReady) {
    Start([](qlnemu::ScannerSettings& s) {
        s.status.startStates = {qlnemu::StateStep{3, 0, 3000}};
        s.status.warmUpSeconds = 3;
    });
    const std::regex warming("Warming Up - ([0-9]+) seconds left\\.\\.\\.");
    std::vector<int> seconds;
    std::string text;
    bool ready = false;
    // The steady clock keeps the 20 s limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && !ready) {
        const int level = Poll(text);
        // Taken from the widget rather than from Poll's text, so the display itself is tested.
        const std::string shown = page->ModeField()->text().toStdString();
        std::smatch m;
        if (std::regex_match(shown, m, warming)) {
            EXPECT_EQ(level, 4);
            const int n = std::stoi(m[1]);
            // Polling about every 100 ms meets the same second repeatedly, so only changes are
            // kept: 3, 3, 2, 2, 1 becomes 3, 2, 1. A number that rose would be kept too and fail
            // the check below.
            if (seconds.empty() || seconds.back() != n)
                seconds.push_back(n);
        } else if (shown == "Ready") {
            EXPECT_EQ(level, 3);
            ready = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ready) << text;
    // With fewer than two values the loop below would compare nothing and pass.
    ASSERT_GE(seconds.size(), 2u);
    for (std::size_t i = 1; i < seconds.size(); ++i)
        EXPECT_LT(seconds[i], seconds[i - 1]);
    EXPECT_FALSE(page->CalibrateButton()->isHidden());
    EXPECT_TRUE(page->CalibrateButton()->isEnabled());
}

TEST_F(StatusEmulatorTest, ANotCalibratedScannerShowsItAndCalibrateStartsTheProgramForIt) {
    Start([](qlnemu::ScannerSettings& s) {
        s.status.cameraAlignment = false;
        // Two codes share one text, which the page must show only once.
        s.status.diagnosticErrors = {{0x7E01, "Lamp is cold"}, {0x7E02, "Lamp is cold"}};
    });
    // The calibration program beside the scanning application.
    const fs::path folder = fs::path(root.sub("app"));
    fs::create_directories(folder);
    fs::copy_file(QLN_CALIBRATE_STANDIN, folder / "Spanlar");
    fs::copy_file(QLN_CALIBRATE_STANDIN, folder / "SpanlarCalibrate");
    plat::registry::SetString(settings_test::kHklm, settings_test::kTestAppKey, settings_test::kView32, "",
                              (folder / "Spanlar").string());
    // Has to follow the registry write, so that a value cached earlier does not hide the new path.
    qln::lowlevel::internal::ResetSettingsCachesForTesting();
    const std::string record = root.sub("calibrate.txt");
    ::setenv("QLN_CALIBRATE_RECORD", record.c_str(), 1);
    CQlnAppInfo apps(root.sub("run"));
    page->SetAppInfo(&apps);

    std::string text;
    EXPECT_EQ(Poll(text), 5);
    EXPECT_EQ(text, "The scanner is not calibrated.");
    Poll(text);
    const std::string html = page->CurrentHtml();
    EXPECT_NE(html.find("The scanner is not calibrated."), std::string::npos) << html;
    const auto lamp = html.find("Lamp is cold");
    ASSERT_NE(lamp, std::string::npos) << html;
    // Searching from one past the first hit finds any second occurrence.
    EXPECT_EQ(html.find("Lamp is cold", lamp + 1), std::string::npos);
    ASSERT_TRUE(page->CalibrateButton()->isEnabled());

    page->CalibrateButton()->click();
    std::string started;
    // Waits up to 5 s (250 × 20 ms) for the started program to write its record.
    for (int i = 0; i < 250 && started.empty(); ++i) {
        for (const std::string& l : spanlar_test::Lines(spanlar_test::ReadAll(record)))
            if (l.rfind("start ", 0) == 0)
                started = l;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::unsetenv("QLN_CALIBRATE_RECORD");
    // Guards the substr(6) below: "start 4321 -x" leaves "4321 -x", and stoi stops at the space,
    // giving the process to kill.
    ASSERT_FALSE(started.empty());
    ::kill(std::stoi(started.substr(6)), SIGKILL);
    EXPECT_NE(started.find(" -spanlarcalibrate:" + std::to_string(device->ScannerNumber())), std::string::npos)
        << started;
    // No poll has run since the click, so the click itself must have disabled the button.
    EXPECT_FALSE(page->CalibrateButton()->isEnabled());
}

}  // namespace

namespace {

// Older firmware answers 21 status bytes: the calibration bytes (28, 30) are
// not there, so nothing is read past the record and no report follows.
TEST_F(StatusEmulatorTest, AShortStatusRecordIsReadNoFurtherThanItGoes) {
    Start([](qlnemu::ScannerSettings& s) {
        // 21 bytes are indexes 0 to 20, so the missing alignment set below cannot reach the page.
        s.status.statusRecordLength = 21;
        s.status.cameraAlignment = false;
    });
    std::string text;
    const int level = Poll(text);
    ScannerStatusRecord status;
    device->GetLastStatus(&status);
    // The level must come from the scanner mode alone, not the 5 that an uncalibrated scanner
    // gets.
    EXPECT_EQ(level, LevelOfMode(status.ScannerMode())) << int(status.ScannerMode());
    EXPECT_NE(text, "The scanner is not calibrated.");
    EXPECT_EQ(status.bytes[28], 0);
}

}  // namespace

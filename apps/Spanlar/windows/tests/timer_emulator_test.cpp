// The Timer page end to end: the real scanner library against an emulated
// network scanner that keeps its timer records as written. The test drives
// the page's widgets inside the tray window as the user would.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

#include "ScannerTestFiles.h"
#include "emulated_scanner_support.h"
#include "tray_test_support.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/TimerPage.h"
#include "spanlar/windows/TrayDlg.h"

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::traytest;
using namespace qln::spanlar::timer;
using settings::WeeklyTimer;

constexpr char kSerial[] = "SPL000000021";
// Wednesday 30 December 2026, 10:15:00 UTC: minute 3495 of the week.
constexpr std::time_t kNow = 1798625700;
constexpr uint32_t kNowMinute = 2 * 1440 + 615;
std::time_t TestNow() { return kNow; }

QApplication& App() { return traytest::TestApp("timer_emulator_test", true); }


WeeklyTimer Week(const int (&wake)[7], int sleep) {
    WeeklyTimer b{};
    b[0] = 59;
    b[1] = 3;
    for (int d = 0; d < 7; ++d) {
        SetEntry(b, 2 * d, kInUse | static_cast<uint32_t>(d * kDayMinutes + wake[d]));
        SetEntry(b, 2 * d + 1, kInUse | static_cast<uint32_t>(d * kDayMinutes + sleep));
    }
    b[58] = 15;
    return b;
}

std::vector<uint8_t> ScannerOrder(WeeklyTimer b) {
    settings::convert::WeeklyTimerToScanner(b);
    return {b.begin(), b.end()};
}

class TimerEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        previousTime = SetTimeSource(&TestNow);
        qlnemu::EmulatorSettings settings = emutest::LoopbackSettings();
        qlnemu::ScannerSettings& s = settings.scanners.at(0);
        s.hostName = "QLNEMU-TIMER";
        s.displayName = "Emulated Timer Scanner";
        s.serial = kSerial;
        s.generation = 7;
        s.parameterBlockSetting = {0x80, 0x1E};  // the sleep word (0x81/4)
        s.clockMinutes = kNowMinute + 40;
        ASSERT_NO_FATAL_FAILURE(
            emutest::OpenEmulatedScanner(settings, m_root.sub("library.log"), m_emulator, m_list, m_device));
        // The station's power features.
        m_device->SetNumericProperty(naEnergiSaverTimer, 1);
        m_device->SetNumericProperty(naAutoPowerDownSupport, 2);
        ASSERT_EQ(m_device->UpdateStatus(true), 0);
    }
    void TearDown() override {
        m_window.reset();
        if (m_device)
            m_device->Close();
        m_list.reset();
        if (m_emulator)
            m_emulator->Stop();
        SetTimeSource(previousTime);
    }
    CTrayPage1& Page() {
        TrayDlgSeams s;
        s.shell = std::make_unique<NoShell>();
        s.messages = std::make_unique<Silent>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = 0;
        s.detectUsbScanner = [] { return 0; };
        s.startReader = false;
        m_window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", 0, true), std::move(s));
        m_window->SelectScanner(m_device, m_list.get());
        m_window->show();
        m_window->SetActivePage(m_window->TimerPage());
        QCoreApplication::processEvents();
        return *m_window->TimerPage();
    }

    qlntest::LibraryTestRoot m_root;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<CScannerList> m_list;
    CScannerDevice* m_device = nullptr;
    std::unique_ptr<CTrayDlg> m_window;
    TimeSource previousTime = nullptr;
};

TEST_F(TimerEmulatorTest, TheUserLinksMondayToFridaySetsTheTimesAndApplies) {
    // The block the station holds, as a test station is given it.
    WeeklyTimer initial = Week({420, 480, 420, 420, 420, 600, 600}, 1080);
    ASSERT_EQ(m_device->WriteWeeklyTimer(&initial), 0);

    CTrayPage1& p = Page();
    ASSERT_TRUE(p.WeeklyTimerSupported());
    EXPECT_EQ(p.Picker(1046)->Time(), 420);
    EXPECT_EQ(p.Picker(1048)->Time(), 480);
    EXPECT_EQ(p.Picker(1056)->Time(), 600);
    EXPECT_EQ(p.MinutesEdit()->text(), "30");
    EXPECT_FALSE(p.LinkCheck()->isChecked());

    p.LinkCheck()->click();
    p.Picker(1046)->Edit()->setTime(QTime(7, 30));
    p.Picker(1047)->Edit()->setTime(QTime(18, 0));
    ASSERT_TRUE(m_window->ApplyAllPages());

    const WeeklyTimer expected = Week({450, 450, 450, 450, 450, 600, 600}, 1080);
    EXPECT_EQ(m_emulator->SentData(0, 0x81, 2), ScannerOrder(expected));
    EXPECT_EQ(m_emulator->SentData(0, 0x81, 1),
              (std::vector<uint8_t>{0, 0, static_cast<uint8_t>(kNowMinute >> 8), static_cast<uint8_t>(kNowMinute)}));
    EXPECT_EQ(m_emulator->SentData(0, 0x81, 4), (std::vector<uint8_t>{0x80, 0x1E}));

    // The poll cycle's clock check puts a clock moved by 5 minutes right.
    ASSERT_EQ(m_device->WriteClockMinutes(kNowMinute + 5), 0);
    EXPECT_TRUE(p.SyncScannerClock(nullptr, false));
    uint32_t minutes = 0;
    ASSERT_EQ(m_device->ReadClockMinutes(&minutes), 0);
    EXPECT_EQ(minutes, kNowMinute);
}

}  // namespace

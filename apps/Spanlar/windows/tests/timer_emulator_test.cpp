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
#include <functional>
#include <string>
#include <vector>
#include <memory>

#include "ScannerTestFiles.h"
#include "emulated_scanner_support.h"
#include "tray_test_support.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"
#include "spanlar/ErrorReport.h"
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
// Monday is day 0 of this week, so Wednesday adds two full days of 1440 minutes, and 10:15 adds
// 615.
constexpr uint32_t kNowMinute = 2 * 1440 + 615;
std::time_t TestNow() { return kNow; }

QApplication& App() { return traytest::TestApp("timer_emulator_test", true); }


// Builds a block in host order with the wake-up of day d in entry 2 * d and its sleep time in
// entry 2 * d + 1, both with the in-use flag and a minute counted from the start of the week. With
// wake[1] = 480, entry 2 holds minute 1440 + 480 = 1920.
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

// The parameter is a copy because the conversion works in place, and the caller's block must stay
// in host order.
std::vector<uint8_t> ScannerOrder(WeeklyTimer b) {
    settings::convert::WeeklyTimerToScanner(b);
    return {b.begin(), b.end()};
}

// The PC's local date and time of kNow shifted by some seconds, as the
// scanner's date record holds it (a 24-hour clock).
std::array<uint16_t, 7> LocalDate(long shift) {
    const std::tm t = LocalTime(kNow + shift);
    return {static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
            static_cast<uint16_t>(t.tm_mday), static_cast<uint16_t>(t.tm_hour),
            static_cast<uint16_t>(t.tm_min), static_cast<uint16_t>(t.tm_sec), 0};
}

// Runs the page in a tray window on a device opened over an emulated scanner. SetUp opens a
// default scanner. A test that needs another starting state calls Reopen, then sets faults and
// queues answers, and then calls Page, because the hand-over to the page already reads the scanner
// and may ask or write. After that the test drives the widgets and checks what the emulator
// received.
class TimerEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { Open(nullptr); }
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust) {
        App();
        previousTime = SetTimeSource(&TestNow);
        qlnemu::EmulatorSettings settings = emutest::LoopbackSettings();
        qlnemu::ScannerSettings& s = settings.scanners.at(0);
        s.hostName = "QLNEMU-TIMER";
        s.displayName = "Emulated Timer Scanner";
        s.serial = kSerial;
        s.generation = 7;
        s.parameterBlockSetting = {0x80, 0x1E};  // the sleep word (0x81/4)
        // The clock starts 40 minutes ahead, at 3535, well past the three minutes from which it is
        // corrected. A test can tell from 3535 or 3495 whether the clock was set.
        s.clockMinutes = kNowMinute + 40;
        // A date clock that was set, at the PC's time.
        s.dateTime = LocalDate(0);
        s.dateClockSet = true;
        if (adjust)
            adjust(s);
        // A fatal assertion inside the helper leaves just the helper, so this wrapper makes Open
        // stop too instead of going on without an open device.
        ASSERT_NO_FATAL_FAILURE(
            emutest::OpenEmulatedScanner(settings, m_root.sub("library.log"), m_emulator, m_list, m_device));
        // The station's power features.
        m_device->SetNumericProperty(naEnergiSaverTimer, 1);
        // These properties are put in by hand once the device is open. Reopen runs this code
        // again, so a test that wants another value has to set it after Reopen.
        m_device->SetNumericProperty(naAutoPowerDownSupport, 2);
        m_device->SetNumericProperty(naDeviceInfoAvailable, 1);
        m_device->SetNumericProperty(naDeviceFeatureTime, 1);
        ASSERT_EQ(m_device->UpdateStatus(true), 0);
    }
    // Another scanner than the fixture's: the emulator started again.
    void Reopen(const std::function<void(qlnemu::ScannerSettings&)>& adjust) {
        // TearDown puts the earlier time source back and Open replaces it again. Keeping it here
        // makes sure that the last TearDown restores the source from before SetUp.
        const TimeSource system = previousTime;
        TearDown();
        m_emulator.reset();
        // The scanner list is already gone, so the old pointer must not be left for the next
        // TearDown in case Open fails before it gets a new device.
        m_device = nullptr;
        Open(adjust);
        previousTime = system;
    }
    // Starts from the faults in force and changes just the fields the caller sets, so earlier
    // faults stay. Call it before Page to affect the loading of the page, and after Page to affect
    // an apply.
    void SetFaults(const std::function<void(qlnemu::Faults&)>& change) {
        qlnemu::Faults f = m_emulator->GetFaults(0);
        change(f);
        m_emulator->SetFaults(0, f);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& a : prompt.Asked())
            t.push_back(a.text);
        return t;
    }
    bool Told(const std::string& words) const {
        for (const auto& t : Texts())
            if (t.find(words) != std::string::npos)
                return true;
        return false;
    }
    void Paint(CTrayPage1& p) {
        p.repaint();
        QCoreApplication::processEvents();
    }
    // The window goes first because its page uses the device. The device is closed while its list
    // and the emulator still exist, and the emulator stops after that. The null checks cover an
    // Open that failed part way.
    void TearDown() override {
        m_window.reset();
        if (m_device)
            m_device->Close();
        m_list.reset();
        if (m_emulator)
            m_emulator->Stop();
        SetTimeSource(previousTime);
    }
    // Builds a new window on each call and replaces the one before; the returned page lives as
    // long as that window. The seams stand in for the shell, message and power parts. No reader is
    // started, so a test has to call the clock check itself.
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
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scopedPrompt{prompt};
};

TEST_F(TimerEmulatorTest, TheUserLinksMondayToFridaySetsTheTimesAndApplies) {
    // The block the station holds, as a test station is given it.
    WeeklyTimer initial = Week({420, 480, 420, 420, 420, 600, 600}, 1080);
    // Tuesday's 480 differs from Monday's 420, so the page must open with the link box clear. The
    // write comes before Page so that the page finds this block at its first read.
    ASSERT_EQ(m_device->WriteWeeklyTimer(&initial), 0);

    CTrayPage1& p = Page();
    ASSERT_TRUE(p.WeeklyTimerSupported());
    // Picker ids run in pairs from 1046, wake-up then sleep, Monday first: day d wakes at 1046 + 2
    // * d. So 1048 is Tuesday and 1056 is Saturday.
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
    // The clock goes out as four bytes, high byte first. Minute 3495 is 0x0DA7, so the bytes are
    // 0, 0, 0x0D and 0xA7.
    EXPECT_EQ(m_emulator->SentData(0, 0x81, 1),
              (std::vector<uint8_t>{0, 0, static_cast<uint8_t>(kNowMinute >> 8), static_cast<uint8_t>(kNowMinute)}));
    // The top bit of the sleep word means automatic sleep and the low bits are the minutes, so
    // 0x801E is 30 minutes. Apply sends the word although the user did not change it.
    EXPECT_EQ(m_emulator->SentData(0, 0x81, 4), (std::vector<uint8_t>{0x80, 0x1E}));

    // The poll cycle's clock check puts a clock moved by 5 minutes right.
    ASSERT_EQ(m_device->WriteClockMinutes(kNowMinute + 5), 0);
    // A null device means the page's own scanner, and false keeps a failure silent. Five minutes
    // is above the limit, so the clock goes back to 3495.
    EXPECT_TRUE(p.SyncScannerClock(nullptr, false));
    uint32_t minutes = 0;
    ASSERT_EQ(m_device->ReadClockMinutes(&minutes), 0);
    EXPECT_EQ(minutes, kNowMinute);
}

// --- the read-back check -------------------------------------------------

TEST_F(TimerEmulatorTest, AReadBackThatDiffersTwiceThenMatchesIsASuccessAfterTheThirdRead) {
    CTrayPage1& p = Page();
    p.Picker(1058)->Edit()->setTime(QTime(8, 0));
    // Set after the page has loaded its block, so both wrong answers fall on the read-backs of the
    // apply and the third read matches.
    SetFaults([](qlnemu::Faults& f) { f.weeklyTimerReadBackDiffers = 2; });
    EXPECT_TRUE(m_window->ApplyAllPages());
    EXPECT_TRUE(prompt.Asked().empty()) << (Texts().empty() ? "" : Texts()[0]);
    EXPECT_EQ(m_emulator->ClockMinutesNow(0), kNowMinute);
}

TEST_F(TimerEmulatorTest, AReadBackThatNeverMatchesIsRefusedAndTheClockIsLeft) {
    CTrayPage1& p = Page();
    p.Picker(1058)->Edit()->setTime(QTime(8, 0));
    SetFaults([](qlnemu::Faults& f) { f.weeklyTimerReadBackDiffers = 1000; });
    EXPECT_FALSE(m_window->ApplyAllPages());
    EXPECT_TRUE(Told(qln::spanlar::FormatErrorText(MakeResultCode(7), "")));
    EXPECT_TRUE(p.IsModified());
    // The clock is set only after the timers were taken.
    EXPECT_TRUE(m_emulator->SentData(0, 0x81, 1).empty());
    EXPECT_EQ(m_emulator->ClockMinutesNow(0), kNowMinute + 40);
}

// --- the minute clock, kept in step ---------------------------------------

struct StepCase {
    int off;
    bool set;
};
class TimerEmulatorClock : public TimerEmulatorTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(TimerEmulatorClock, TheClockCheckSetsTheRunningClockFromThreeMinutesOff) {
    CTrayPage1& p = Page();
    // The sum is made in signed numbers so that a negative offset works: -5 gives 3490. With an
    // offset of 2 the clock stays at 3497, and with 3 it goes from 3498 to 3495.
    const auto moved = static_cast<uint32_t>(static_cast<int>(kNowMinute) + GetParam().off);
    m_emulator->SetClockMinutes(0, moved);
    // What the poll cycle calls when its clock counter is due.
    EXPECT_TRUE(p.SyncScannerClock());
    EXPECT_EQ(m_emulator->ClockMinutesNow(0), GetParam().set ? kNowMinute : moved);
    EXPECT_EQ(m_emulator->SentData(0, 0x81, 1).empty(), !GetParam().set);
    EXPECT_TRUE(prompt.Asked().empty());
}
INSTANTIATE_TEST_SUITE_P(Offsets, TimerEmulatorClock,
                         ::testing::Values(StepCase{0, false}, StepCase{2, false}, StepCase{-2, false},
                                           StepCase{3, true}, StepCase{-5, true}, StepCase{5, true}));

TEST_F(TimerEmulatorTest, AClockThatKeepsItsTimeIsReportedWithBothValues) {
    CTrayPage1& p = Page();
    SetFaults([](qlnemu::Faults& f) { f.clockIgnoresWrites = true; });
    m_emulator->SetClockMinutes(0, kNowMinute + 10);
    EXPECT_FALSE(p.SyncScannerClock(nullptr, true));
    EXPECT_TRUE(Told(qln::spanlar::FormatErrorText(MakeResultCode(7), "")));
    EXPECT_EQ(m_emulator->ClockMinutesNow(0), kNowMinute + 10);
}

// --- the date clock --------------------------------------------------------

TEST_F(TimerEmulatorTest, ADateClockThatWasNeverSetGetsThePcsTimeAtTheHandOver) {
    Reopen([](qlnemu::ScannerSettings& s) {
        s.dateTime = {2020, 1, 1, 0, 0, 0, 0};
        s.dateClockSet = false;
    });
    Page();
    EXPECT_EQ(m_emulator->DateTimeNow(0), LocalDate(0));
    const std::vector<uint8_t> sent = m_emulator->SentData(0, 0x81, 6);
    // Seven 16-bit fields make 14 bytes, and one more byte completes the record.
    ASSERT_EQ(sent.size(), 15u);
    // Now marked as set: the page asks nothing.
    EXPECT_TRUE(prompt.Asked().empty());
}

struct DateCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    long offSeconds;              // the scanner's date clock against the PC
    std::array<uint16_t, 7> date;  // or this record when its year is not 0
    bool asked;
    // Queued in every case, also where no question is expected. Those cases queue a Yes, so an
    // unwanted question would show up as a write as well.
    qln::op::Answer answer;
    bool written;
};
class TimerEmulatorDate : public TimerEmulatorTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(TimerEmulatorDate, ADateClockMoreThanAMinuteOffOffersToSetIt) {
    const DateCase& c = GetParam();
    const std::array<uint16_t, 7> start = c.date[0] != 0 ? c.date : LocalDate(c.offSeconds);
    Reopen([&](qlnemu::ScannerSettings& s) {
        s.dateTime = start;
        s.clocksRun = false;  // the seconds of the test's own run do not count
    });
    // The question comes up while the page takes over the scanner, so the answer has to be waiting
    // before Page is called.
    prompt.Push(c.answer);
    Page();
    ASSERT_EQ(prompt.Asked().size(), c.asked ? 1u : 0u) << c.name;
    if (c.asked)
        EXPECT_EQ(prompt.Asked()[0].caption, "Scanner clock discrepancy");
    EXPECT_EQ(m_emulator->DateTimeNow(0), c.written ? LocalDate(0) : start) << c.name;
    EXPECT_EQ(m_emulator->SentData(0, 0x81, 6).empty(), !c.written) << c.name;
}
// Sixty seconds is still accepted, and 61 in either direction is not. A record with month 13 or
// year 65535 is out of range, so the page neither asks nor writes.
INSTANTIATE_TEST_SUITE_P(
    Offsets, TimerEmulatorDate,
    ::testing::Values(DateCase{"behind61Yes", -61, {}, true, qln::op::Answer::Yes, true},
                      DateCase{"ahead61Yes", 61, {}, true, qln::op::Answer::Yes, true},
                      DateCase{"behind61No", -61, {}, true, qln::op::Answer::No, false},
                      DateCase{"behind60", -60, {}, false, qln::op::Answer::Yes, false},
                      DateCase{"month13", 0, {2026, 13, 30, 10, 0, 0, 0}, false, qln::op::Answer::Yes, false},
                      DateCase{"year65535", 0, {65535, 12, 30, 10, 0, 0, 0}, false, qln::op::Answer::Yes, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- timers the scanner cannot report or holds invalid ----------------------

TEST_F(TimerEmulatorTest, InvalidTimersTheScannerHoldsAreToldOnceAndNothingIsWritten) {
    Reopen([](qlnemu::ScannerSettings& s) {
        std::vector<uint8_t> block(59, 0);
        block[0] = 58;  // not the block's length
        block[58] = 15;
        s.weeklyTimerBlock = block;
    });
    CTrayPage1& p = Page();
    EXPECT_TRUE(p.IsModified());
    Paint(p);
    // The second paint shows that the message is not given again.
    Paint(p);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_TRUE(Told("The current timer values stored in the scanner are invalid."));
    EXPECT_TRUE(m_emulator->SentData(0, 0x81, 2).empty());
}

TEST_F(TimerEmulatorTest, AScannerThatCannotReportItsTimersIsToldItsTimersAreInvalid) {
    SetFaults([](qlnemu::Faults& f) { f.weeklyTimerReadSense = 0x3A00; });
    CTrayPage1& p = Page();
    Paint(p);
    // The device read counts a check condition of 0x3000-0x3FFF as a good
    // read of zeros (its rule), so the page's media message is never reached
    // from a scanner: the zeros are timers that are not valid.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_TRUE(Told("The current timer values stored in the scanner are invalid."));
    EXPECT_TRUE(p.IsModified());
    EXPECT_TRUE(m_emulator->SentData(0, 0x81, 2).empty());
}

TEST_F(TimerEmulatorTest, AScannerInAModeWithoutTimersHidesTheWeekAsNotAvailable) {
    Reopen([](qlnemu::ScannerSettings& s) { s.status.startStates = {{1, 0, 0}}; });
    // Has to follow Reopen, which sets this property to 1 again.
    m_device->SetNumericProperty(naEnergiSaverTimer, 0);
    ASSERT_EQ(m_device->UpdateStatus(true), 0);
    CTrayPage1& p = Page();
    int timerReads = 0;
    // Counts SCSI READ(10) commands, operation code 0x28, with the data type in byte 2 and the low
    // byte of the qualifier in byte 5. Data type 0x81 with qualifier 2 is the weekly timer.
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.cdb[0] == 0x28 && e.cdb[2] == 0x81 && e.cdb[5] == 2)
            ++timerReads;
    EXPECT_EQ(timerReads, 0) << "the weekly timer is not read in mode 1";
    EXPECT_FALSE(p.LinkCheck()->isVisible());
    EXPECT_FALSE(p.Picker(1046)->isEnabled());
    EXPECT_TRUE(p.StateLabel()->isVisible());
    EXPECT_EQ(p.StateLabel()->text(), "Not available");
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(TimerEmulatorTest, AsleepTheSleepControlsHideAndTheLabelSaysSo) {
    Reopen([](qlnemu::ScannerSettings& s) { s.status.startStates = {{10, 0, 0}}; });
    ASSERT_EQ(m_device->UpdateStatus(true), 0);
    CTrayPage1& p = Page();
    // The Status page's evaluation of mode 10 tells the window.
    m_window->SetSleepMode(m_device->ScannerNumber(), true);
    m_window->SetActivePage(m_window->TimerPage());
    p.Refresh();
    EXPECT_EQ(p.StateLabel()->text(), "Sleep mode");
    EXPECT_FALSE(p.SleepCheck()->isVisible());
    EXPECT_FALSE(p.MinutesEdit()->isVisible());
}

// --- the sleep word of the scanner's keyboard variant -----------------------

TEST_F(TimerEmulatorTest, AShortSleepKeyboardOfTheInquiryLetsTheEditTakeZero) {
    // Page 0xC0 byte 65: the keyboard variant ('h' of "Nh1ijk").
    Reopen([](qlnemu::ScannerSettings& s) {
        s.inquiryBytes.push_back({0xC0, 65, {'h'}});
        s.parameterBlockSetting = {0x80, 0x00};  // 0 minutes, sleeping automatically
    });
    ASSERT_TRUE(m_device->HasShortSleepKeyboard());
    CTrayPage1& p = Page();
    // The loaded 0 is shown as 2, yet the scanner's word is not rewritten. The lower limit is 0,
    // so the user may still type 0 and have it applied.
    EXPECT_EQ(p.MinutesEdit()->text(), "2");
    EXPECT_EQ(p.UpDown()->minimum(), 0);
    // Left as the scanner holds it.
    EXPECT_TRUE(m_emulator->SentData(0, 0x81, 4).empty());
    p.MinutesEdit()->setText("0");
    EXPECT_TRUE(p.DoDataExchange(true));
    EXPECT_EQ(p.Minutes(), 0);
    ASSERT_TRUE(m_window->ApplyAllPages());
    EXPECT_EQ(m_emulator->SentData(0, 0x81, 4), (std::vector<uint8_t>{0x80, 0x00}));
}

}  // namespace

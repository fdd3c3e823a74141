// The Timer page against a scanner that keeps its timers (the sleep word, the
// weekly block, the minute-of-week clock and the date record) as they were
// written: what the page shows of them, what Apply writes, the read-backs,
// the clock checks and the messages.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QLabel>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "ScriptedScanner.h"
#include "binding/ScanFwd.h"
#include "lowlevel/settings/installed_product.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "lowlevel/settings/data_folders.h"
#include "settings_test_support.h"
#include "tray_test_support.h"
#include "spanlar_test_support.h"
#include "spanlar/AppMessages.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/TimerPage.h"
#include "spanlar/windows/TrayDlg.h"

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::traytest;
using namespace qln::spanlar::timer;
using qlntest::Bytes;
using settings::WeeklyTimer;

// Wednesday 30 December 2026, 10:15:00 UTC: minute 3495 of the week.
constexpr std::time_t kNow = 1798625700;
constexpr uint32_t kNowMinute = 2 * 1440 + 615;
// A variable and not a constant, so that a test can move the PC's time; SetUp puts it back to
// kNow.
std::time_t g_now = kNow;
std::time_t TestNow() { return g_now; }

QApplication& App() { return traytest::TestApp("timer_page_test", true); }

// Reads four bytes, high byte first; at + 3 must lie inside b. The bytes are widened to unsigned
// before the shifts, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t Be32(const Bytes& b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// The scanner's weekly block as it sends it (big-endian entries).
Bytes ScannerBlock(WeeklyTimer host) {
    settings::convert::WeeklyTimerToScanner(host);
    return Bytes(host.begin(), host.end());
}

// All seven days get the same times, which is why a page that loads this block finds Monday to
// Friday linked.
WeeklyTimer Week(int wake, int sleep) {
    WeeklyTimer b{};
    b[0] = 59;
    b[1] = 3;
    for (int d = 0; d < 7; ++d) {
        SetEntry(b, 2 * d, kInUse | static_cast<uint32_t>(d * kDayMinutes + wake));
        SetEntry(b, 2 * d + 1, kInUse | static_cast<uint32_t>(d * kDayMinutes + sleep));
    }
    b[58] = 15;
    return b;
}

// Tuesday's wake-up differs from Monday's: no link.
WeeklyTimer Unlinked() {
    // The days have 7:00 and 18:00 except Tuesday, whose wake-up in entry 2 becomes minute 1440 +
    // 480 = 1920.
    WeeklyTimer b = Week(420, 1080);
    SetEntry(b, 2, kInUse | (kDayMinutes + 480));
    return b;
}

// The seventh field is 0 on a 24-hour clock and 2 for the afternoon half of a 12-hour clock. The
// eighth is 1 once the date clock was set and 0 before that. So 10, 13, 59 with a 2 stands for
// 22:13:59.
Bytes DateBytes(const DateRecord& f) {
    settings::DateTime r = MakeDateRecord(f);
    settings::convert::DateTimeToScanner(r);
    return Bytes(r.begin(), r.end());
}

// A scanner with the timer commands of data type 0x81: what is sent is kept
// and read back as sent.
class TimerStation : public qlntest::ScriptedScanner {
public:
    TimerStation() {
        Bytes standard(255, 0);
        // Standard inquiry layout: byte 4 counts the bytes after itself, so 31 means 36 in all.
        // From offset 8 come 8 bytes of vendor, 16 of product and 4 of revision, which makes the
        // 28 copied below without a terminator.
        standard[4] = 31;
        std::memcpy(standard.data() + 8, "QLN     Timer scanner   1.00", 28);
        pages[0xFF] = standard;
        hardwareType = 1;
        block = ScannerBlock(Unlinked());
        date = DateBytes({2026, 12, 30, 10, 15, 0, 0, 1});
    }
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override {
        if (dataType != 0x81)
            return ScriptedScanner::Read(h, buffer, length, dataType, qualifier, received);
        // Counted before the result is chosen, so a read that fails counts too.
        ++readsOf[qualifier];
        Bytes answer;
        switch (qualifier) {
        case 1:
            if (clockReadResult != 0)
                return clockReadResult;
            answer = {static_cast<uint8_t>(clock >> 24), static_cast<uint8_t>(clock >> 16),
                      static_cast<uint8_t>(clock >> 8), static_cast<uint8_t>(clock)};
            break;
        case 2:
            if (blockReadResult != 0) {
                lastAsc = blockReadSense;
                *received = 0;
                return blockReadResult;
            }
            answer = block;
            // Flips one bit in the answer and leaves the stored block alone. With a count of 2,
            // the first two reads differ from what was written and the third matches.
            if (differingReads > 0) {
                --differingReads;
                answer[20] ^= 0x01;
            }
            break;
        case 4:
            if (sleepReadResult != 0)
                return sleepReadResult;
            answer = {static_cast<uint8_t>(sleepWord >> 8), static_cast<uint8_t>(sleepWord)};
            break;
        case 6: answer = date; break;
        default: return -5;
        }
        // Cuts the answer to the caller's length so that the copy cannot run past the buffer; the
        // caller learns from received how much was copied.
        const std::size_t n = std::min<std::size_t>(answer.size(), static_cast<std::size_t>(length));
        std::memcpy(buffer, answer.data(), n);
        *received = static_cast<int>(n);
        return 0;
    }
    int Send(int h, void* buffer, int length, int dataType, int qualifier) override {
        // The base class gets the command first, and Sends later picks it from the recorded
        // commands. The code below keeps the data in the scanner's byte order, so a later read
        // returns it as sent.
        const int r = ScriptedScanner::Send(h, buffer, length, dataType, qualifier);
        if (dataType != 0x81 || r != 0)
            return r;
        const auto* p = static_cast<const uint8_t*>(buffer);
        const Bytes data(p, p + length);
        switch (qualifier) {
        case 1:
            // The send still reports success when the clock ignores it, so the page can find out
            // just by reading back.
            if (!clockIgnoresWrites)
                clock = Be32(data, 0);
            break;
        case 2: block = data; break;
        case 4: sleepWord = static_cast<uint16_t>(data[0] << 8 | data[1]); break;
        case 6: date = data; break;
        default: break;
        }
        return weeklyWriteResult != 0 && qualifier == 2 ? weeklyWriteResult : 0;
    }
    std::vector<qlntest::Command> Sends(int qualifier) const {
        std::vector<qlntest::Command> out;
        for (const auto& c : Of("send"))
            if (c.a == 0x81 && c.b == qualifier)
                out.push_back(c);
        return out;
    }

    uint16_t sleepWord = 0x800F;
    int sleepReadResult = 0;
    Bytes block;
    int blockReadResult = 0;
    int blockReadSense = 0;
    int differingReads = 0;
    int weeklyWriteResult = 0;
    uint32_t clock = kNowMinute;
    int clockReadResult = 0;
    bool clockIgnoresWrites = false;
    Bytes date;
    std::map<int, int> readsOf;
};

// Runs the page without a tray window, on a device that talks to a station in memory. Tests
// prepare the station and the properties first and then call Shown, because the hand-over reads
// the sleep word and the date and may correct them. Afterwards the station's fields show what was
// written, and the prompt shows what was asked.
class TimerPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_NE(traytest::KeepScannerLibraryMapped(), nullptr);
        g_now = kNow;
        previousTime = SetTimeSource(&TestNow);
        ASSERT_TRUE(InstallFakeScanner(&station));
        ASSERT_EQ(device.Open(), 0);
        device.SetNumericProperty(naGeneration, 7);
        device.SetNumericProperty(naAutoPowerDownSupport, 1);
        device.SetNumericProperty(naEnergiSaverTimer, 1);
        device.SetNumericProperty(naDeviceInfoAvailable, 1);
        device.SetNumericProperty(naDeviceFeatureTime, 1);
        SetMode(0);
        // Opening the device and reading the status may have left commands behind; once cleared,
        // the list holds what the page causes.
        station.commands.clear();
    }
    void TearDown() override {
        // The page holds the device's address, so it goes before the device is closed, and the
        // device closes while the station is still installed.
        page.reset();
        device.Close();
        InstallFakeScanner(nullptr);
        SetTimeSource(previousTime);
    }
    void SetMode(int mode) {
        // The first status byte is the mode. The answer is stored for data type 0x80 and the
        // forced update then reads it, so the device learns the mode as it would from a scanner.
        Bytes status(82, 0);
        status[0] = static_cast<uint8_t>(mode);
        station.lastRead[0x80 << 16] = qlntest::Answer{0, status};
        ASSERT_EQ(device.UpdateStatus(true), 0);
    }
    // The page as the sheet shows it.
    CTrayPage1& Shown() {
        page = std::make_unique<CTrayPage1>();
        page->SetScanner(&device);
        page->EnsureCreated();
        page->resize(480, 480);
        page->show();
        page->OnSetActive();
        QCoreApplication::processEvents();
        return *page;
    }
    WeeklyTimer StoredBlock() const {
        WeeklyTimer b{};
        // The station's block is in scanner byte order and must be at least as long as the host
        // block. The conversion makes it comparable with the blocks the tests build.
        std::memcpy(b.data(), station.block.data(), b.size());
        settings::convert::WeeklyTimerToHost(b);
        return b;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& p : prompt.Asked())
            t.push_back(p.text);
        return t;
    }
    // A report of a support message (categories 1 and 2) shows and logs its
    // code with the support text in place of the page's text.
    bool Told(const std::string& piece) const {
        for (const auto& t : Texts())
            if (t.find(piece) != std::string::npos)
                return true;
        return false;
    }

    spanlar_test::InstalledRoot root;
    plat::ScopedManualClock manual;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scopedPrompt{prompt};
    // Declared before the device and the page, so it is destroyed after both; the installed fake
    // scanner points to it until TearDown removes it.
    TimerStation station;
    CScannerDevice device{100};
    std::unique_ptr<CTrayPage1> page;
    TimeSource previousTime = nullptr;
};

// --- the sleep word at the hand-over ------------------------------------

TEST_F(TimerPageTest, ZeroMinutesBecome15WithAutomaticSleepAndTheCheckBoxOn) {
    // Bit 15 means automatic sleep and the low bits are the minutes. The hand-over replaces zero
    // minutes by 15 and sets the bit: 0x8000 + 15 = 0x800F.
    station.sleepWord = 0x0000;
    CTrayPage1& p = Shown();
    EXPECT_EQ(station.sleepWord, 0x800F);
    EXPECT_TRUE(p.SleepCheck()->isChecked());
    EXPECT_EQ(p.MinutesEdit()->text(), "15");
}

TEST_F(TimerPageTest, OneMinuteBecomesTwoKeepingBit15) {
    station.sleepWord = 0x0001;
    CTrayPage1& p = Shown();
    // The 1 is raised to the smallest value, 2, and bit 15 stays clear, which leaves the check box
    // off.
    EXPECT_EQ(station.sleepWord, 0x0002);
    EXPECT_FALSE(p.SleepCheck()->isChecked());
    EXPECT_EQ(p.MinutesEdit()->text(), "2");
}

TEST_F(TimerPageTest, AShortSleepKeyboardTakesZeroWhileTheLoadedValueShowsAtLeastTwo) {
    device.SetNumericProperty(naKeyboardSwitch, 'h');
    station.sleepWord = 0x8000;
    CTrayPage1& p = Shown();
    EXPECT_EQ(station.sleepWord, 0x8000);  // left as it is
    EXPECT_EQ(p.MinutesEdit()->text(), "2");
    EXPECT_EQ(p.UpDown()->minimum(), 0);
    p.MinutesEdit()->setText("0");
    EXPECT_TRUE(p.DoDataExchange(true));
    EXPECT_EQ(p.Minutes(), 0);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(TimerPageTest, AFactoryStationWithZeroMinutesAllowedWrites15) {
    namespace reg = plat::registry;
    ASSERT_EQ(reg::SetDword(reg::Root::LocalMachine, qln::lowlevel::kProductKey, reg::kKeyWow64_32Key,
                            "FactoryStation", 1),
              0);
    device.SetNumericProperty(naKeyboardSwitch, 'N');
    // 30 minutes with automatic sleep is kept on other stations, yet here the hand-over overwrites
    // it with 15 and clears bit 15.
    station.sleepWord = 0x801E;
    CTrayPage1& p = Shown();
    EXPECT_EQ(station.sleepWord, 15);
    EXPECT_EQ(p.Minutes(), 15);
    EXPECT_FALSE(p.SleepAutomatically());
}

TEST_F(TimerPageTest, AnEnergyStar30ScannerAlwaysSleepsAutomatically) {
    device.SetNumericProperty(naEnergyStarVersion, 30);
    station.sleepWord = 0x001E;
    CTrayPage1& p = Shown();
    // Bit 15 is added to the 30 minutes and the check box is locked, so the user can change the
    // minutes but not turn automatic sleep off.
    EXPECT_EQ(station.sleepWord, 0x801E);
    EXPECT_TRUE(p.SleepCheck()->isChecked());
    EXPECT_FALSE(p.SleepCheck()->isEnabled());
    EXPECT_TRUE(p.MinutesEdit()->isEnabled());
}

TEST_F(TimerPageTest, ASleepWordThatCannotBeReadKeepsThePagesValues) {
    station.sleepWord = 0x8014;
    CTrayPage1& p = Shown();
    ASSERT_EQ(p.Minutes(), 20);
    CScannerDevice other{100};
    ASSERT_EQ(other.Open(), 0);
    other.SetNumericProperty(naEnergiSaverTimer, 1);
    // Both devices talk to the one station, so from here on reading the sleep word fails. The page
    // keeps the 20 minutes of the first scanner and writes nothing to the second.
    station.sleepReadResult = -5;
    p.SetScanner(&other);
    EXPECT_EQ(p.Minutes(), 20);
    EXPECT_TRUE(station.Sends(4).empty());
    // The page must let go of this local device before it is closed and then destroyed at the end
    // of the test.
    p.SetScanner(nullptr);
    other.Close();
}

// --- the weekly block on display ------------------------------------------

TEST_F(TimerPageTest, ShowsTheScannersBlockAndSeesTheMondayLink) {
    station.block = ScannerBlock(Week(450, 1080));
    CTrayPage1& p = Shown();
    EXPECT_TRUE(p.LinkCheck()->isChecked());
    EXPECT_EQ(p.Picker(1046)->Time(), 450);
    EXPECT_EQ(p.Picker(1047)->Time(), 1080);
    // These are the wake-up and sleep pickers of Tuesday to Friday, hidden because they follow
    // Monday's; 1056 to 1059 are the weekend.
    for (int id = 1048; id <= 1055; ++id)
        EXPECT_FALSE(p.Picker(id)->isVisible()) << id;
    EXPECT_TRUE(p.Picker(1056)->isVisible());
    EXPECT_EQ(p.Picker(1059)->Time(), 1080);
    // This date is a Monday, matching the day the picker stands for.
    EXPECT_EQ(p.Picker(1046)->Edit()->date(), QDate(2001, 12, 24));
}

TEST_F(TimerPageTest, EntriesNotInUseOrWithoutTheirFlagShowNoTime) {
    WeeklyTimer b = Unlinked();
    b[1] = 2;  // no wake-up times
    // Entry 13 is Sunday's sleep time, 2 * 6 + 1. It has a proper minute but lacks the in-use
    // flag, so picker 1059 shows no time.
    SetEntry(b, 13, 6 * kDayMinutes + 1080);
    station.block = ScannerBlock(b);
    CTrayPage1& p = Shown();
    EXPECT_FALSE(p.Picker(1046)->Time());
    EXPECT_FALSE(p.Picker(1046)->Edit()->isEnabled());
    EXPECT_EQ(p.Picker(1047)->Time(), 1080);
    EXPECT_FALSE(p.Picker(1059)->Time());
    EXPECT_FALSE(p.LinkCheck()->isChecked());
}

class ModeTest : public TimerPageTest, public ::testing::WithParamInterface<int> {};

TEST_P(ModeTest, ModesWithoutTheTimerHideTheWeeklyControls) {
    SetMode(GetParam());
    device.SetNumericProperty(naEnergiSaverTimer, 0);
    CTrayPage1& p = Shown();
    EXPECT_EQ(station.readsOf[2], 0);
    EXPECT_FALSE(p.LinkCheck()->isVisible());
    EXPECT_FALSE(p.Picker(1046)->isEnabled());
    EXPECT_TRUE(p.StateLabel()->isVisible());
    EXPECT_EQ(p.StateLabel()->text(), "Not available");
}
INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::Values(1, 2, 5, 6, 7, 8));

TEST_F(TimerPageTest, AnInvalidBlockIsToldOnceAfterThePaintAndMarksThePage) {
    WeeklyTimer b = Week(420, 1080);
    // Entry 5 is Wednesday's sleep time, but minute 3 * 1440 + 10 = 4330 falls on Thursday. One
    // entry outside its own day makes the block invalid.
    SetEntry(b, 5, kInUse | (3 * kDayMinutes + 10));
    station.block = ScannerBlock(b);
    CTrayPage1& p = Shown();
    EXPECT_TRUE(p.PageModified());
    EXPECT_TRUE(p.IsModified());
    p.repaint();
    QCoreApplication::processEvents();
    p.repaint();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_NE(prompt.Asked()[0].text.find("The current timer values stored in the scanner are invalid."),
              std::string::npos);
    EXPECT_TRUE(station.Sends(2).empty());
}

TEST_F(TimerPageTest, EveryEntryInUseAtTheTopMinuteIsInvalidShowsMidnightAndWritesNothing) {
    // With every byte 0xFF, each entry has its in-use flag and the highest minute. The first two
    // bytes and the last are then put right so that just the entries are at fault.
    Bytes block(59, 0xFF);
    block[0] = 59;
    block[1] = 3;
    block[58] = 15;
    station.block = block;
    CTrayPage1& p = Shown();
    EXPECT_TRUE(p.IsModified());
    for (int id = CTrayPage1::kFirstPicker; id <= CTrayPage1::kLastPicker; ++id)
        EXPECT_EQ(p.Picker(id)->Time(), 0) << id;
    p.repaint();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Told("The current timer values stored in the scanner are invalid."));
    EXPECT_TRUE(station.Sends(2).empty());
    EXPECT_TRUE(station.Sends(4).empty());
}

TEST_F(TimerPageTest, ABlockThatCannotBeReadIsToldAndHidesTheWeek) {
    // A failed read is treated differently from a bad block: the week is hidden, and the message
    // says that the settings could not be read.
    station.blockReadResult = -7;
    CTrayPage1& p = Shown();
    EXPECT_FALSE(p.LinkCheck()->isVisible());
    p.repaint();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Told("Couldn't get the current timer settings from the scanner."));
}

// --- apply --------------------------------------------------------------

TEST_F(TimerPageTest, LinkingMondayToFridayAndApplyingWritesTheExpectedBlockAndSetsTheClock) {
    station.clock = kNowMinute + 100;
    CTrayPage1& p = Shown();
    ASSERT_FALSE(p.LinkCheck()->isChecked());
    p.Picker(1048)->Edit()->setTime(QTime(9, 0));  // Tuesday, soon overridden by the link
    p.LinkCheck()->click();
    p.Picker(1046)->Edit()->setTime(QTime(7, 30));
    p.Picker(1047)->Edit()->setTime(QTime(18, 0));
    EXPECT_FALSE(p.Picker(1050)->isVisible());
    // Wednesday's picker is hidden by the link but still takes Monday's 7:30, and the apply writes
    // that value.
    EXPECT_EQ(p.Picker(1050)->Time(), 450);
    ASSERT_TRUE(p.OnApply());
    const WeeklyTimer stored = StoredBlock();
    // The weekend entries come from the block the station held, since the link covers days 0 to 4.
    WeeklyTimer expected = Unlinked();
    for (int d = 0; d < 5; ++d) {
        SetEntry(expected, 2 * d, kInUse | static_cast<uint32_t>(d * kDayMinutes + 450));
        SetEntry(expected, 2 * d + 1, kInUse | static_cast<uint32_t>(d * kDayMinutes + 1080));
    }
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(station.clock, kNowMinute);
    EXPECT_FALSE(p.IsModified());
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(TimerPageTest, AReadBackThatDiffersTwiceThenMatchesIsASuccessAfterTheThirdRead) {
    CTrayPage1& p = Shown();
    p.Picker(1058)->Edit()->setTime(QTime(8, 0));
    // Drops the reads that loaded the page, so the count of 3 is the read-backs of the apply
    // alone.
    station.readsOf.clear();
    station.differingReads = 2;
    EXPECT_TRUE(p.OnApply());
    EXPECT_EQ(station.readsOf[2], 3);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(TimerPageTest, AReadBackThatNeverMatchesIsRefusedWithTheComparisonText) {
    CTrayPage1& p = Shown();
    p.Picker(1058)->Edit()->setTime(QTime(8, 0));
    station.readsOf.clear();
    // More wrong answers than the three read-backs, so the apply gives up with the block still
    // unmatched. The page stays modified.
    station.differingReads = 100;
    EXPECT_FALSE(p.OnApply());
    EXPECT_EQ(station.readsOf[2], 3);
    EXPECT_TRUE(Told(qln::spanlar::FormatErrorText(MakeResultCode(7), "")));
    EXPECT_TRUE(p.IsModified());
}

TEST_F(TimerPageTest, WithoutTheSleepTimerAWakeUpAfterItsSleepIsRefusedAtMondaysPicker) {
    device.SetNumericProperty(naEnergiSaverTimer, 0);
    CTrayPage1& p = Shown();
    const auto sendsBefore = station.Sends(2).size();
    // 19:00 is minute 1140, after Monday's sleep time of 1080. The apply is refused before a block
    // is sent, and the focus goes to the picker at fault.
    p.Picker(1046)->Edit()->setTime(QTime(19, 0));
    EXPECT_FALSE(p.OnApply());
    EXPECT_TRUE(Told("The On time must be before the Off time."));
    EXPECT_EQ(station.Sends(2).size(), sendsBefore);
    EXPECT_EQ(QApplication::focusWidget(), p.Picker(1046)->Check());
}

TEST_F(TimerPageTest, AScannerWithNeitherTimerRefusesTheApply) {
    // An Energy Star 30 scanner shows the edit even without a sleep timer.
    device.SetNumericProperty(naEnergiSaverTimer, 0);
    device.SetNumericProperty(naEnergyStarVersion, 30);
    device.SetNumericProperty(naGeneration, 5);
    CTrayPage1& p = Shown();
    p.SleepCheck()->setFocus();
    p.MinutesEdit()->setText("20");
    ASSERT_TRUE(p.IsModified());
    // The page is modified but the scanner takes neither kind of timer, so the apply fails with
    // result 8 and no weekly block is sent.
    EXPECT_FALSE(p.OnApply());
    EXPECT_TRUE(Told(qln::spanlar::FormatErrorText(MakeResultCode(8), "")));
    EXPECT_TRUE(station.Sends(2).empty());
}

TEST_F(TimerPageTest, TextThatIsNoNumberCountsAsZeroAndGetsTheRangeMessage) {
    CTrayPage1& p = Shown();
    const auto sleepSends = station.Sends(4).size();
    p.SleepCheck()->setFocus();
    // The text counts as 0, which is below the limit of 2, so the message appears and the edit is
    // set to 2. Nothing goes to the scanner until the apply.
    p.MinutesEdit()->setText("abc");
    EXPECT_EQ(p.Minutes(), 0);
    EXPECT_TRUE(Told("Please enter an integer between 2 and 60."));
    EXPECT_EQ(p.MinutesEdit()->text(), "2");
    EXPECT_EQ(station.Sends(4).size(), sleepSends);
    // What is applied is what the edit shows now.
    ASSERT_TRUE(p.OnApply());
    // The corrected 2 is written, with bit 15 kept from the station's 0x800F.
    EXPECT_EQ(station.sleepWord, 0x8002);
}

TEST_F(TimerPageTest, CancelPutsTheSavedMinutesBack) {
    station.sleepWord = 0x8014;
    CTrayPage1& p = Shown();
    p.MinutesEdit()->setText("33");
    p.OnCancel();
    EXPECT_EQ(p.MinutesEdit()->text(), "20");
    EXPECT_EQ(p.Minutes(), 20);
    EXPECT_FALSE(p.IsModified());
}

// --- the minute-of-week clock -------------------------------------------

struct ClockCase {
    int off;
    bool written;
};
class ClockTest : public TimerPageTest, public ::testing::WithParamInterface<ClockCase> {};
TEST_P(ClockTest, SetsTheClockOnlyFromThreeMinutesOff) {
    page = std::make_unique<CTrayPage1>();
    page->SetScanner(&device);
    // Drops the commands of the hand-over, so a clock write found below comes from the check
    // itself. The page does not have to be shown for this.
    station.commands.clear();
    station.clock = static_cast<uint32_t>(static_cast<int>(kNowMinute) + GetParam().off);
    EXPECT_TRUE(page->SyncScannerClock(&device, true));
    EXPECT_EQ(!station.Sends(1).empty(), GetParam().written);
    // An offset of -2 leaves 3493 in place, and -3 turns 3492 back into 3495. For a negative
    // offset the unsigned sum wraps round and still gives the right minute.
    EXPECT_EQ(station.clock, GetParam().written ? kNowMinute : static_cast<uint32_t>(kNowMinute + GetParam().off));
}
INSTANTIATE_TEST_SUITE_P(Offsets, ClockTest,
                         ::testing::Values(ClockCase{0, false}, ClockCase{2, false}, ClockCase{-2, false},
                                           ClockCase{3, true}, ClockCase{-3, true}, ClockCase{5, true}));

TEST_F(TimerPageTest, AClockThatKeepsDifferingIsReportedWithBothValues) {
    page = std::make_unique<CTrayPage1>();
    page->SetScanner(&device);
    station.clock = kNowMinute + 10;
    station.clockIgnoresWrites = true;
    station.readsOf.clear();
    // The tick count comes from the manual clock, which the page's waits move on, so the elapsed
    // time can be compared exactly.
    const uint64_t start = plat::TickCount64();
    EXPECT_FALSE(page->SyncScannerClock(nullptr, true));
    EXPECT_EQ(station.readsOf[1], 4);
    EXPECT_EQ(plat::TickCount64() - start, 1000u);  // two waits of 500 ms
    EXPECT_TRUE(Told(qln::spanlar::FormatErrorText(MakeResultCode(7), "")));
}

TEST_F(TimerPageTest, WithoutReportAClockThatCannotBeReadTellsNothing) {
    page = std::make_unique<CTrayPage1>();
    page->SetScanner(&device);
    station.clockReadResult = -5;
    // The same failed read is tried twice: the call returns false both times, and the last
    // argument decides whether the user is told.
    EXPECT_FALSE(page->SyncScannerClock(&device, false));
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_FALSE(page->SyncScannerClock(&device, true));
    EXPECT_TRUE(Told("Unable to read the time from the scanner."));
}

// --- the date clock -----------------------------------------------------

TEST_F(TimerPageTest, ADateClockOneMinuteAndOneSecondOffOffersTheDialogAndYesSetsIt) {
    station.date = DateBytes({2026, 12, 30, 10, 13, 59, 2, 1});  // 22:13:59 on a 12-hour clock
    // Moves the PC to 61 seconds after the scanner's time, one second past what is tolerated.
    g_now = kNow + 12 * 3600;                                   // 22:15:00
    prompt.Push(qln::op::Answer::Yes);
    Shown();
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_EQ(prompt.Asked()[0].caption, "Scanner clock discrepancy");
    ASSERT_FALSE(station.Sends(6).empty());
    const Bytes sent = station.Sends(6).back().data;
    // The new time keeps the scanner's 12-hour form, so 22:15:00 is written as 10:15:00 with a 2.
    EXPECT_EQ(sent, DateBytes({2026, 12, 30, 10, 15, 0, 2, 1}));
}

TEST_F(TimerPageTest, NoLeavesTheDateClockAndSixtySecondsOffAsksNothing) {
    station.date = DateBytes({2026, 12, 30, 10, 13, 59, 0, 1});
    prompt.Push(qln::op::Answer::No);
    Shown();
    EXPECT_EQ(prompt.Asked().size(), 1u);
    EXPECT_TRUE(station.Sends(6).empty());
    // The date check belongs to the hand-over, so a new page is needed to run it again.
    page.reset();
    prompt.Push(qln::op::Answer::Yes);
    // Exactly 60 seconds behind, which is still tolerated, so the Yes queued above is not asked
    // for.
    station.date = DateBytes({2026, 12, 30, 10, 14, 0, 0, 1});
    const auto before = prompt.Asked().size();
    Shown();
    EXPECT_EQ(prompt.Asked().size(), before);
}

TEST_F(TimerPageTest, ADateOutOfRangeSkipsTheCheckAndAnUnsetClockIsSetAtTheHandOver) {
    station.date = DateBytes({65535, 12, 30, 10, 15, 0, 0, 1});
    Shown();
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_TRUE(station.Sends(6).empty());
    page.reset();
    // The last field is 0, a clock that was never set, so the hand-over writes the PC's time. The
    // record it sends still has 0 in that field.
    station.date = DateBytes({2020, 1, 1, 0, 0, 0, 0, 0});
    Shown();
    ASSERT_FALSE(station.Sends(6).empty());
    EXPECT_EQ(station.Sends(6)[0].data, DateBytes({2026, 12, 30, 10, 15, 0, 0, 0}));
}

// --- inside the tray window: the sleep flag and the screenshots ----------


class TimerInWindowTest : public TimerPageTest {
protected:
    void TearDown() override {
        // The window and its page use the device, which the base class closes next.
        window.reset();
        TimerPageTest::TearDown();
    }
    // The window with the scanner selected and the Timer page in front.
    CTrayPage1& InWindow(int mode) {
        SetMode(mode);
        TrayDlgSeams s;
        s.shell = std::make_unique<NoShell>();
        s.messages = std::make_unique<Silent>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = 0;
        s.detectUsbScanner = [] { return 0; };
        s.startReader = false;
        window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", 0, true), std::move(s));
        window->SelectScanner(&device, nullptr);
        window->resize(480, 560);
        window->show();
        window->SetActivePage(window->TimerPage());
        QCoreApplication::processEvents();
        return *window->TimerPage();
    }
    void Shot(const QString& name) {
        // Lets pending events such as layout and painting finish before the picture is taken.
        // Without the environment variable the picture is still checked but not saved.
        QCoreApplication::processEvents();
        const QPixmap shot = window->grab();
        EXPECT_FALSE(shot.toImage().isNull());
        if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
            const QString folder = QString::fromUtf8(bin) + "/screenshots";
            QDir().mkpath(folder);
            EXPECT_TRUE(shot.save(folder + "/spanlar-timer-" + name + "-" + QGuiApplication::platformName() + ".png"));
        }
    }
    std::unique_ptr<CTrayDlg> window;
};

TEST_F(TimerInWindowTest, WhileAsleepTheSleepControlsHideAndWakingReadsEverythingAgain) {
    station.sleepWord = 0x8014;
    CTrayPage1& p = InWindow(CScannerDevice::kModeSleep);
    // The scanner's mode alone has put the window to sleep; the test has not called SetSleepMode
    // yet.
    ASSERT_TRUE(window->SleepMode());
    EXPECT_EQ(p.StateLabel()->text(), "Sleep mode");
    EXPECT_FALSE(p.SleepCheck()->isVisible());
    EXPECT_FALSE(p.MinutesEdit()->isVisible());
    const int sleepReads = station.readsOf[4];
    // Changed while the scanner sleeps: 0x19 is 25 minutes. Showing 25 after waking proves that
    // the word was read again and not taken from the earlier 20.
    station.sleepWord = 0x8019;
    SetMode(0);
    window->SetSleepMode(100, false);
    EXPECT_EQ(p.StateLabel()->text(), "Not available");
    EXPECT_TRUE(p.SleepCheck()->isVisible());
    EXPECT_GT(station.readsOf[4], sleepReads);
    EXPECT_EQ(p.MinutesEdit()->text(), "25");
}

TEST_F(TimerInWindowTest, TimerScreenshotLinkedWeek) {
    station.block = ScannerBlock(Week(450, 1080));
    CTrayPage1& p = InWindow(0);
    EXPECT_TRUE(p.LinkCheck()->isChecked());
    Shot("linked");
}

TEST_F(TimerInWindowTest, TimerScreenshotNotAvailable) {
    device.SetNumericProperty(naEnergiSaverTimer, 0);
    CTrayPage1& p = InWindow(5);
    EXPECT_TRUE(p.StateLabel()->isVisible());
    EXPECT_EQ(p.StateLabel()->text(), "Not available");
    Shot("not-available");
}

TEST_F(TimerInWindowTest, TimerScreenshotAsleep) {
    device.SetNumericProperty(naGeneration, 5);
    CTrayPage1& p = InWindow(CScannerDevice::kModeSleep);
    EXPECT_TRUE(p.StateLabel()->isVisible());
    EXPECT_EQ(p.StateLabel()->text(), "Sleep mode");
    Shot("asleep");
}

// --- the locale's format ------------------------------------------------

TEST(TimerPickerFormat, DropsTheSecondsOrFallsBackTo24Hours) {
    EXPECT_EQ(CTrayPage1::PickerFormat("HH:mm:ss"), "HH:mm");
    EXPECT_EQ(CTrayPage1::PickerFormat("h:mm:ss AP"), "h:mm AP");
    // Without seconds to remove, the fallback is taken even for a pattern that has hours and
    // minutes. A pattern of seconds alone would leave nothing, so it falls back as well.
    EXPECT_EQ(CTrayPage1::PickerFormat("h:mm AP"), "HH:mm");
    EXPECT_EQ(CTrayPage1::PickerFormat(""), "HH:mm");
    EXPECT_EQ(CTrayPage1::PickerFormat(":ss"), "HH:mm");
}

}  // namespace

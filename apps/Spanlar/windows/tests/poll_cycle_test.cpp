// The status poll cycle over a scanner list of the test's own whose levels
// the test sets: the icon and notification by worst level, the hidden
// window's switch, the re-read phase and its counters, the automatic
// installation wizard, the timer's periods, reminders, clock checks, the
// energy-star prompt, the wizard's 1800 s rule, and the suppression of
// notifications.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QComboBox>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/registry.h"
#include "settings_test_support.h"
#include "tray_test_support.h"
#include "spanlar/AppMessages.h"
#include "spanlar/PowerState.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/Notifications.h"
#include "spanlar/windows/TrayDlg.h"

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::traytest;
namespace reg = plat::registry;

QApplication& App() { return traytest::TestApp("poll_cycle_test"); }

// Scanner n is called "Scanner n": the selector tells the entries apart.
class NamedScanners : public InquiringFakeScanner {
public:
    int GetScannerNameToDisplay(int h, char* buffer, unsigned char size) override {
        std::snprintf(buffer, size, "Scanner %d", h);
        return 0;
    }
    // Leaves its outputs untouched and answers the same code on each call, because the scanners of
    // these tests come from FakeSource::SetScanners and not from an enumeration.
    int GetNextScanner(int*, int*, int) override { return -117; }
    // The status record (0x80) with the first application key's flag.
    int Read(int, void* buffer, int length, int dataType, int, int* received) override {
        if (dataType != 0x80)
            return -1;
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        // A caller with a buffer of 29 bytes or fewer gets an all-zero record without the key
        // flag. The Buttons tests set a status size of 82, so byte 29 lies inside the record they
        // read.
        if (length > 29)
            static_cast<uint8_t*>(buffer)[29] = 0x01;
        *received = length;
        return 0;
    }
    int Send(int, void*, int, int, int) override { return -1; }
    int ReadBuffer(int, void*, int, int, int, int) override { return -1; }
    int WriteBuffer(int, void*, int, int, int, int) override { return -1; }
    int SendDiagnostic(int, void*, int) override { return -1; }
    int ReceiveDiagnostic(int, void*, int) override { return -1; }
};

struct Balloon {
    QString title, text;
    int style, ms;
};
// Appends each balloon to a vector it does not own. The vector belongs to the fixture and the
// shell to the window, so the window has to go before the vector does.
class RecordingShell : public traytest::NoShell {
public:
    explicit RecordingShell(std::vector<Balloon>* balloons) : m_balloons(balloons) {}
    bool ShowMessage(const QString& title, const QString& text, int style, int ms) override {
        m_balloons->push_back({title, text, style, ms});
        return true;
    }

private:
    std::vector<Balloon>* m_balloons;
};

// The reader as the cycle sees it: lists stay alive as the reader's do
// until the window is gone.
class FakeSource : public IScannerListSource {
public:
    // A forced read starts a new list and answers null until it is there,
    // as the reader does.
    CScannerList* GetScannerList(bool force) override {
        // Counts the call before deciding what to answer. With scanners {100, 101} a forced read
        // builds a second list with the same numbers and returns null, and the next unforced read
        // returns that list. With no current list a forced read builds nothing and returns null,
        // so the source stays empty until a test calls SetScanners.
        ++reads;
        if (force) {
            ++forced;
            if (current) {
                // Numbers() returns a copy, taken before SetScanners replaces current. The new
                // list holds new device objects, so properties or counters a test set on the old
                // devices do not carry over.
                SetScanners(Numbers());
                return nullptr;
            }
        }
        return current;
    }
    std::vector<int> Numbers() const {
        std::vector<int> n;
        for (int i = 0; current && i < current->Count(); ++i)
            n.push_back(current->Item(i)->ScannerNumber());
        return n;
    }
    bool IsRebuilding() const override { return false; }
    void Resume() override { ++resumes; }
    void QueueButtonEvent(int n, int code) override { buttons.emplace_back(n, code); }
    // Adds a list and makes it current without freeing the earlier ones, because the window may
    // still hold a pointer to one of them. The vector stores owning pointers, so its growth moves
    // no list and those raw pointers stay valid.
    void SetScanners(std::vector<int> numbers) {
        std::vector<std::unique_ptr<CScannerDevice>> d;
        for (int n : numbers)
            d.push_back(std::make_unique<CScannerDevice>(n));
        lists.push_back(std::make_unique<CScannerList>(std::move(d)));
        current = lists.back().get();
    }
    // Later reads answer null, but the list the window may still hold stays alive in lists.
    void SetNone() { current = nullptr; }
    CScannerList* current = nullptr;
    std::vector<std::unique_ptr<CScannerList>> lists;
    int reads = 0, forced = 0, resumes = 0;
    std::vector<std::pair<int, int>> buttons;
};

// The Status page with the levels the test sets in place of its evaluation.
class EvaluatingPage : public CTrayPage0 {
public:
    // Looks the level up by scanner number. A number without an entry ranks as kLevelNormal, and a
    // null scanner is looked up as -1. The text names both values, as in "level 5 of 101", so a
    // test can tell from a balloon or tooltip which scanner supplied it.
    int EvaluateStatus(CScannerDevice* s, std::string* text) override {
        ++evaluations;
        const int n = s ? s->ScannerNumber() : -1;
        auto it = levels.find(n);
        const int level = it == levels.end() ? kLevelNormal : it->second;
        *text = "level " + std::to_string(level) + " of " + std::to_string(n);
        return level;
    }
    // The answer is the same for each scanner. Which scanner gets checked is decided by its
    // reminderCounter, and reminderChecks shows whether the cycle asked at all.
    bool CheckMaintenanceReminder(CScannerDevice*) override {
        ++reminderChecks;
        return reminderDue;
    }
    void RefreshOnActivation() override { ++refreshes; }
    void OnCalibrate() override { ++calibrations; }
    std::map<int, int> levels;
    bool reminderDue = false;
    int evaluations = 0, reminderChecks = 0, refreshes = 0, calibrations = 0;
};

// The Network page itself, with the wizard's sheet and the messages around
// it replaced: the poll cycle's wizard goes through the page's own lock.
class WizardPage : public CTrayPage5 {
public:
    WizardPage() {
        NetworkPagePorts p;
        // The count and the mode are recorded before during runs, so code called from there
        // already sees this wizard counted, and a nested run would be appended after it.
        p.wizard = [this](bool local, int number, bool*) {
            ++wizards;
            modes.emplace_back(local, number);
            // Runs while the wizard call is still on the stack, which stands for the time the
            // wizard is open.
            if (during)
                during();
            return false;
        };
        p.factoryStation = [] { return false; };
        p.post = [](const char*) {};
        SetPorts(p);
    }
    bool IsAutoInstallDisabled() const override { return disabled; }
    int wizards = 0;
    std::vector<std::pair<bool, int>> modes;
    std::function<void()> during;
    bool disabled = false;
};

class PollTest : public ::testing::Test {
protected:
    // The application object comes first because Qt needs one before any widget exists. A failed
    // ASSERT here ends the set-up and the test body is skipped, so no window is built without the
    // fake library.
    void SetUp() override {
        App();
        ASSERT_NE(traytest::KeepScannerLibraryMapped(), nullptr);
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        traytest::ResetPowerState();
        // Without a toast service the notifications arrive at RecordingShell as classic balloons,
        // which is what the tests count.
        toasts::SetService(nullptr);
    }
    void TearDown() override {
        // The window goes first, while the fake scanner is still installed and the members its
        // seams refer to are still alive.
        window.reset();
        InstallFakeScanner(nullptr);
    }
    // Builds a hidden window on the fixture's fakes and runs the first step of its start. Stored
    // settings have to be written before this call for the start to see them. The factories set
    // page and network, so a test can use those two pointers only afterwards, and page is not set
    // when plainPage is true.
    CTrayDlg& Make(int oem = 0) {
        TrayDlgSeams s;
        s.shell = std::make_unique<RecordingShell>(&balloons);
        s.messages = std::make_unique<Silent>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = oem;
        s.startReader = false;
        s.listSource = &source;
        s.detectUsbScanner = [] { return 0; };
        s.networkSearch = [](int) {};  // no discovery leaves the test
        // Reads the fixture's now at each call, so a test moves time on by adding to it and does
        // not have to wait.
        s.seconds = [this] { return now; };
        s.windowActive = [this] { return active; };
        // Fills in the id even when the result reports a failure, so a test can pair a matching id
        // with an error and show that the result decides.
        s.readServiceId = [this](CScannerDevice*, std::string* id) {
            *id = serviceId;
            return serviceIdResult;
        };
        s.makeStatusPage = [this]() -> std::unique_ptr<CTrayPage0> {
            if (plainPage)
                return std::make_unique<CTrayPage0>();
            auto p = std::make_unique<EvaluatingPage>();
            // The window takes ownership of the page on return. This raw pointer is valid until
            // the window is destroyed, and the next Make replaces it.
            page = p.get();
            return p;
        };
        s.makeNetworkPage = [this] {
            auto p = std::make_unique<WizardPage>();
            network = p.get();
            return p;
        };
        window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", 0, true), std::move(s));
        window->SetStartIconic(true);
        EXPECT_TRUE(window->Create());
        // The icon keeps a time source of its own. It gets the same now as the window, so that the
        // suppression of balloons follows the time the test sets.
        window->Tray().SetSecondsSource([this] { return now; });
        // The first step of the start.
        QCoreApplication::processEvents();
        return *window;
    }
    // A cycle, then the classic balloons the notification thread queued.
    void Cycle(int times = 1) {
        for (int i = 0; i < times; ++i)
            window->PollStatus();
        // The join has to come before the events are processed: once the threads have ended,
        // everything they queued is waiting and is delivered here. The other way round, a late
        // balloon would be missing from balloons.
        window->Tray().JoinNotificationThreads();
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the settings root outlives the scanner, the
    // source and the window.
    settings_test::FreshRoot root;
    NamedScanners scanner;
    FakeSource source;
    std::vector<Balloon> balloons;
    EvaluatingPage* page = nullptr;
    WizardPage* network = nullptr;
    double now = 5000;
    bool active = false;
    bool plainPage = false;
    std::string serviceId;
    int serviceIdResult = 0;
    std::unique_ptr<CTrayDlg> window;
};

TEST_F(PollTest, ScanningAndUncalibratedGiveTheCalibrateNotificationAndAHiddenWindowSwitches) {
    source.SetScanners({100, 101});
    Make();
    page->levels = {{100, kLevelNormal}, {101, kLevelNotCalibrated}};
    // The rescan runs poll cycles itself. The test then delivers the notifications by hand instead
    // of calling Cycle, so the single balloon expected below comes from the rescan alone.
    window->RescanAll(false, false);
    QCoreApplication::processEvents();
    window->Tray().JoinNotificationThreads();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Tray().CurrentIconId(), kIconError139);
    EXPECT_EQ(window->LastLevel(), kLevelNotCalibrated);
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].style, kBalloonWarning);
    EXPECT_EQ(balloons[0].ms, 30000);
    EXPECT_EQ(balloons[0].title, QStringLiteral("Scanner:"));
    // The classic balloon carries no action text.
    EXPECT_EQ(balloons[0].text, QStringLiteral("level 5 of 101"));
    EXPECT_EQ(window->SelectorIndex(), 1);
    ASSERT_NE(window->SelectedScanner(), nullptr);
    EXPECT_EQ(window->SelectedScanner()->ScannerNumber(), 101);
    EXPECT_EQ(window->Tray().TooltipText(), QStringLiteral("level 5 of 101"));
}

TEST_F(PollTest, TheLastScannerGoneGivesIdleIconAndDisconnectedNotActive) {
    for (bool isActive : {false, true}) {
        SCOPED_TRACE(isActive);
        balloons.clear();
        source.SetScanners({100});
        Make();
        active = isActive;
        page->levels = {{100, kLevelNormal}};
        window->RescanAll(false, false);
        Cycle();
        EXPECT_EQ(window->Tray().CurrentIconId(), kIconWarning136);
        // The scanner stops answering its commands, then the list is empty.
        page->levels = {{100, kLevelCommunication}};
        Cycle();
        // At normal levels the window keeps the list it has. The communication level of the cycle
        // before is what makes the next one read again and find null.
        source.SetNone();
        Cycle();
        EXPECT_EQ(window->LastLevel(), kLevelNoScanner);
        EXPECT_EQ(window->Tray().CurrentIconId(), kIconIdle137);
        EXPECT_EQ(window->Tray().TooltipText(), QString::fromStdString(AppString(57702)));
        // Looks at the last balloon, since earlier cycles may have added others. The check for an
        // empty vector guards back().
        const bool disconnected = !balloons.empty() && balloons.back().text == QStringLiteral("Scanner disconnected");
        EXPECT_EQ(disconnected, !isActive);
        if (disconnected) {
            EXPECT_EQ(balloons.back().style, kBalloonError);
            EXPECT_EQ(balloons.back().ms, 10000);
        }
        window.reset();
    }
}

TEST_F(PollTest, NoAnswerLeavesIconAndTooltipAndTheNextCycleRereads) {
    source.SetScanners({100});
    Make();
    page->levels = {{100, kLevelAttention}};
    window->RescanAll(false, false);
    Cycle();
    const QString tip = window->Tray().TooltipText();
    ASSERT_EQ(window->Tray().CurrentIconId(), kIconError139);
    // Taken before the cycle without an answer, so that any balloon this cycle added would show up
    // as a difference.
    const size_t shown = balloons.size();
    page->levels = {{100, kLevelNoAnswer}};
    Cycle();
    EXPECT_EQ(window->LastLevel(), kLevelNoAnswer);
    EXPECT_EQ(window->Tray().CurrentIconId(), kIconError139);
    EXPECT_EQ(window->Tray().TooltipText(), tip);
    EXPECT_EQ(balloons.size(), shown);
    // The same period the Rearm table gives a hidden window at levels 6 and 8; a visible one would
    // get 1000.
    EXPECT_EQ(window->TimerInterval(kTimerPoll), 4000);
    const int reads = source.reads;
    Cycle();
    EXPECT_GT(source.reads, reads);
}

TEST_F(PollTest, AnErrorAnimatesUntilTheLevelChanges) {
    source.SetScanners({100});
    Make();
    page->levels = {{100, kLevelError}};
    window->RescanAll(false, false);
    Cycle();
    EXPECT_TRUE(window->Tray().IsTimerRunning(kTimerAnimation));
    EXPECT_EQ(window->Tray().Frames(), (std::vector<int>{kIconIdle137, kIconBusy138}));
    ASSERT_FALSE(balloons.empty());
    EXPECT_EQ(balloons.back().style, kBalloonError);
    // A second cycle at the same level has to leave the animation running. The change to normal
    // below is what stops it.
    Cycle();
    EXPECT_TRUE(window->Tray().IsTimerRunning(kTimerAnimation));
    page->levels = {{100, kLevelNormal}};
    Cycle();
    EXPECT_FALSE(window->Tray().IsTimerRunning(kTimerAnimation));
    EXPECT_EQ(window->Tray().CurrentIconId(), kIconWarning136);
}

TEST_F(PollTest, AFullRescanPollsEverySecondAndWritesItBack) {
    reg::CreateKey(reg::Root::CurrentUser, kSpanlarUserKey);
    // Stored before Make, which reads it. The value differs from the 1000 of the full rescan, so
    // both the change and the write-back can be seen.
    reg::SetDword(reg::Root::CurrentUser, kSpanlarUserKey, 0, "StatusPollingInterval", 5000);
    source.SetScanners({100});
    Make();
    EXPECT_EQ(window->Polling().pollIntervalMs, 5000u);
    window->RescanAll(true, false);
    EXPECT_EQ(window->Polling().pollIntervalMs, 1000u);
    EXPECT_TRUE(window->RefreshButton()->isEnabled());
    // The interval is read back from the settings after the window is gone, so the value checked
    // is the stored one and not the window's own copy.
    window.reset();
    EXPECT_EQ(ReadPollingSettings().pollIntervalMs, 1000u);
}

struct WizardCase {
    const char* name;
    bool disabled, foundLocal, remote;
    int oem;
    int wizards;
};
class AutoInstall : public PollTest, public ::testing::WithParamInterface<WizardCase> {};
TEST_P(AutoInstall, ThirdEmptyRereadStartsTheWizardOnce) {
    const WizardCase& c = GetParam();
    qln::lowlevel::CSettingsIni ini;
    ini.SetFoundLocalScanner(c.foundLocal);
    if (c.remote)
        ini.AddRemoteScanner("10.0.0.1", "", "", "", "", "");
    Make(c.oem);
    // Can be set only after Make, which creates the page. The runs are therefore counted from here
    // on, so that nothing the start did is included.
    network->disabled = c.disabled;
    // The start's first step leaves level 1: every cycle re-reads.
    const int before = network->wizards;
    window->PollStatus();
    window->PollStatus();
    EXPECT_EQ(network->wizards - before, 0);
    window->PollStatus();
    EXPECT_EQ(network->wizards - before, c.wizards);
    // Five more empty cycles would be enough for another countdown of three, so an unchanged count
    // shows that the wizard is not offered again.
    Cycle(5);
    EXPECT_EQ(network->wizards - before, c.wizards);
}
// Each case after "plain" changes one condition, and each of these alone keeps the wizard from
// opening: the disabled setting, a local scanner found before, a stored remote scanner, or OEM
// type 2.
INSTANTIATE_TEST_SUITE_P(Cases, AutoInstall,
                         ::testing::Values(WizardCase{"plain", false, false, false, 0, 1},
                                           WizardCase{"disabled", true, false, false, 0, 0},
                                           WizardCase{"foundLocal", false, true, false, 0, 0},
                                           WizardCase{"remote", false, false, true, 0, 0},
                                           WizardCase{"oem2", false, false, false, 2, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// The user's "< Add... >" while the poll cycle's wizard is open does nothing.
TEST_F(PollTest, TheAutomaticWizardIsLocalForScannerZeroAndAddWaitsForIt) {
    Make();
    // OnAdd is called from inside the open wizard. The page's lock has to turn it away: otherwise
    // the call would open another wizard, which would run during again, without end.
    network->during = [this] { network->OnAdd(); };
    window->PollStatus();
    window->PollStatus();
    window->PollStatus();
    ASSERT_EQ(network->wizards, 1);
    EXPECT_EQ(network->modes[0], std::make_pair(true, 0));
    // Cleared so that the next OnAdd opens a plain wizard. It also shows that the lock was
    // released when the first one ended.
    network->during = nullptr;
    network->OnAdd();
    ASSERT_EQ(network->wizards, 2);
    EXPECT_EQ(network->modes[1], std::make_pair(false, 0));
}

TEST_F(PollTest, AListReadBeforeStopsTheWizardCountdown) {
    source.SetScanners({100});
    Make();
    Cycle();
    EXPECT_EQ(window->AutoInstallCountdown(), 0);
    source.SetNone();
    page->levels = {{100, kLevelCommunication}};
    // Twice the three empty reads that open the wizard in AutoInstall. Here a list was read once,
    // so the countdown stays at 0 and losing the scanner later opens nothing.
    Cycle(6);
    EXPECT_EQ(network->wizards, 0);
}

struct RearmCase {
    int worst;
    bool visible;
    bool countdown;
    int ms;
};
class Rearm : public PollTest, public ::testing::WithParamInterface<RearmCase> {};
TEST_P(Rearm, ThePeriodOfTheTable) {
    const RearmCase& c = GetParam();
    Make();
    if (c.visible)
        window->show();
    if (c.countdown)
        window->OnTimer(kTimerResume);  // a resume: the rescan countdown runs
    window->RearmPollTimer(c.worst);
    EXPECT_EQ(window->TimerInterval(kTimerPoll), c.ms);
    EXPECT_TRUE(window->IsTimerRunning(kTimerPoll));
}
// At levels 1 and 2 a visible window polls every 5000 ms, or 1000 ms while the rescan countdown
// runs, and a hidden one every 10000 ms with or without it. Levels 6 and 8 give 1000 ms visible
// and 4000 ms hidden. The rows for 3, 4, 5 and 7 give 1000 ms.
INSTANTIATE_TEST_SUITE_P(Table, Rearm,
                         ::testing::Values(RearmCase{1, true, false, 5000}, RearmCase{2, true, true, 1000},
                                           RearmCase{1, false, false, 10000}, RearmCase{2, false, true, 10000},
                                           RearmCase{3, true, false, 1000}, RearmCase{4, false, false, 1000},
                                           RearmCase{5, false, false, 1000}, RearmCase{7, false, false, 1000},
                                           RearmCase{6, true, false, 1000}, RearmCase{6, false, false, 4000},
                                           RearmCase{8, true, false, 1000}, RearmCase{8, false, false, 4000}));

TEST_F(PollTest, EveryFifthRereadIsForced) {
    Make();
    std::vector<bool> forced;
    for (int i = 0; i < 10; ++i) {
        // The source has no list, so each poll reads again, and a forced read of an empty source
        // leaves it empty. Comparing the count around each poll shows which ones forced: the fifth
        // and the tenth.
        const int before = source.forced;
        window->PollStatus();
        forced.push_back(source.forced > before);
    }
    // The counter starts at 1: the fourth phase finds 5.
    EXPECT_EQ(forced, (std::vector<bool>{false, false, false, false, true, false, false, false, false, true}));
}

TEST_F(PollTest, ANewSelectionChecksItsRemindersInTheNextCycle) {
    source.SetScanners({100, 101});
    Make();
    page->levels = {{100, kLevelNormal}, {101, kLevelNormal}};
    window->RescanAll(false, false);
    Cycle();
    const int checks = page->reminderChecks;
    Cycle();
    EXPECT_EQ(page->reminderChecks, checks);
    // Choosing a scanner sets its counter to 1048576, which the next cycle takes as due. It then
    // checks the reminder once and puts the counter back to 0, so later cycles do not ask again.
    window->OnSelectorChanged(1);
    EXPECT_EQ(window->SelectedScanner()->reminderCounter, 1048576u);
    Cycle();
    EXPECT_EQ(page->reminderChecks, checks + 1);
    EXPECT_EQ(window->SelectedScanner()->reminderCounter, 0u);
}

TEST_F(PollTest, ADueReminderShowsTheHiddenWindowOnThatScanner) {
    source.SetScanners({100, 101});
    Make();
    page->levels = {{100, kLevelNormal}, {101, kLevelNormal}};
    window->RescanAll(false, false);
    Cycle();
    page->reminderDue = true;
    // Sets the counter on the device directly and not through the selector, so the move to scanner
    // 101 has to come from the cycle itself.
    source.current->Item(1)->reminderCounter = 1048576;
    Cycle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->SelectedScanner()->ScannerNumber(), 101);
    // A reminder makes the level 4: the warning icon.
    EXPECT_EQ(window->LastLevel(), kLevelAttention);
    EXPECT_EQ(window->Tray().CurrentIconId(), kIconError139);
}

struct ClockCase {
    int level;
    bool resumes;
};
class ClockCheck : public PollTest, public ::testing::WithParamInterface<ClockCase> {};
TEST_P(ClockCheck, RunsAtNormalAndAttentionWhenTheCounterReachesTheInterval) {
    source.SetScanners({100});
    Make();
    page->levels = {{100, GetParam().level}};
    window->RescanAll(false, false);  // clock interval 120000, poll 1000
    const int resumes = source.resumes;
    // The rescan's two cycles and 117 more: 119 of 120.
    for (int i = 0; i < 117; ++i)
        window->PollStatus();
    EXPECT_EQ(source.resumes, resumes);
    // 119 polls of 1000 ms make 119000, just short of 120000. The limit is reached within these
    // two polls, and the count may rise by exactly one, so a check in both of them would fail the
    // test.
    window->PollStatus();
    window->PollStatus();
    EXPECT_EQ(source.resumes - resumes, GetParam().resumes ? 1 : 0);
    EXPECT_EQ(window->Polling().clockCheckIntervalMs, GetParam().resumes ? 120000u : 600000u);
    // This test polls without Cycle, so it waits here for the notification threads before the
    // window is destroyed.
    window->Tray().JoinNotificationThreads();
}
INSTANTIATE_TEST_SUITE_P(Levels, ClockCheck,
                         ::testing::Values(ClockCase{kLevelNormal, true}, ClockCase{kLevelAttention, true},
                                           ClockCase{kLevelNotCalibrated, false}, ClockCase{kLevelError, false}));

struct EnergyCase {
    const char* name;
    const char* stored;
    const char* id;
    int oem;
    int wizards;
    bool keyKept;
};
class EnergyStar : public PollTest, public ::testing::WithParamInterface<EnergyCase> {};
// The stored id is compared with the beginning of the scanner's id, but being a beginning is not
// enough: AB123 matches AB123XYZ, while AB123X does not. In the case "empty" keyKept is false
// because there was no id to keep.
TEST_P(EnergyStar, ThePrompt) {
    const EnergyCase& c = GetParam();
    qln::lowlevel::WriteServiceID(c.stored);
    serviceId = c.id;
    source.SetScanners({100});
    Make(c.oem);
    source.current->Item(0)->SetNumericProperty(naEnergiSaverTimer, 30);
    // The answer is false even in the case that opens the wizard, so the count below is what tells
    // the cases apart.
    EXPECT_FALSE(window->CheckEnergyStarPrompt(source.current->Item(0)));
    EXPECT_EQ(network->wizards, c.wizards);
    EXPECT_EQ(qln::lowlevel::ReadServiceID().empty(), !c.keyKept);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, EnergyStar,
    ::testing::Values(EnergyCase{"matching", "AB123", "AB123XYZ0000000000000000000000000", 0, 1, true},
                      EnergyCase{"different", "AB124", "AB123XYZ", 0, 0, true},
                      EnergyCase{"longerStored", "AB123X", "AB123XYZ", 0, 0, true},
                      EnergyCase{"empty", "", "AB123XYZ", 0, 0, false},
                      EnergyCase{"oem5Deletes", "AB123", "AB123XYZ", 5, 0, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(PollTest, EnergyStarNeedsTheTimerAndAReadableId) {
    qln::lowlevel::WriteServiceID("AB123");
    // Equal to the stored id, so in each call below one precondition alone is missing: first the
    // timer, then a successful read of the id.
    serviceId = "AB123";
    source.SetScanners({100});
    Make();
    EXPECT_FALSE(window->CheckEnergyStarPrompt(source.current->Item(0)));  // energy-saver timer 0
    source.current->Item(0)->SetNumericProperty(naEnergiSaverTimer, 30);
    serviceIdResult = -1;
    EXPECT_FALSE(window->CheckEnergyStarPrompt(source.current->Item(0)));
    EXPECT_EQ(network->wizards, 0);
}

TEST_F(PollTest, TheWizardRunsAtMostEvery1800SecondsAndTheRefreshButtonClearsIt) {
    source.SetScanners({100});
    Make();
    window->RescanAll(false, false);
    // True means that the wizard was opened, not how it ended: the replaced wizard answers false
    // each time.
    EXPECT_TRUE(window->RunInstallationWizardFor());
    now += 1800;
    // The limit is strict. The first run was at 5000, so 6800 is still refused and 6801 is
    // allowed.
    EXPECT_FALSE(window->RunInstallationWizardFor());
    now += 1;
    EXPECT_TRUE(window->RunInstallationWizardFor());
    // The wait starts again with the second run, so a call at the same moment is refused until the
    // refresh command clears the stored time.
    EXPECT_FALSE(window->RunInstallationWizardFor());
    window->RunCommand(kCmdRefresh);
    EXPECT_TRUE(window->RunInstallationWizardFor());
    EXPECT_EQ(network->wizards, 3);
    EXPECT_EQ(window->LastWizardScanner(), 100);
}

TEST_F(PollTest, OemTypeTwoNeverRunsTheWizard) {
    source.SetScanners({100});
    Make(2);
    EXPECT_FALSE(window->RunInstallationWizardFor());
}

TEST_F(PollTest, AListThatChangesBetweenCyclesIsReadOnlyInTheReread) {
    source.SetScanners({100, 101});
    Make();
    window->RescanAll(false, false);
    Cycle();
    // The reader builds a new list; the window keeps this cycle's until it re-reads.
    source.SetScanners({102});
    page->levels = {{100, kLevelNormal}, {101, kLevelNormal}};
    const int before = page->evaluations;
    Cycle();
    // Two evaluations mean that the cycle still went over 100 and 101; the new list {102} would
    // have given one.
    EXPECT_EQ(page->evaluations - before, 2);
}

struct ButtonCase {
    int connection, generation;
    bool handedOver;
};
class Buttons : public PollTest, public ::testing::WithParamInterface<ButtonCase> {};
TEST_P(Buttons, APressedKeyGoesToTheReaderUnlessAnOldNetworkScanner) {
    source.SetScanners({100});
    Make();
    window->RescanAll(false, false);
    CScannerDevice* d = source.current->Item(0);
    ASSERT_EQ(d->Open(), 0);
    d->SetNumericProperty(naGeneration, GetParam().generation);
    d->SetNumericProperty(naConnectionType, GetParam().connection);
    // The size and the key's code have to be set before UpdateStatus. It reads the fake's record,
    // finds the flag in byte 29 and turns it into the pending key 12.
    d->SetNumericProperty(naScannerStatusSize, 82);
    d->SetNumericProperty(naApplicationKey1, 12);
    d->UpdateStatus(true);
    ASSERT_EQ(d->PendingKey(), 12);
    Cycle();
    if (GetParam().handedOver) {
        EXPECT_EQ(source.buttons, (std::vector<std::pair<int, int>>{{100, 12}}));
        // The key is cleared once it is handed over, so the next cycle does not queue the same
        // press again. On the refused scanner it stays pending.
        EXPECT_EQ(d->PendingKey(), 0);
    } else {
        EXPECT_TRUE(source.buttons.empty());
        EXPECT_EQ(d->PendingKey(), 12);
    }
}
// Both conditions have to hold for a refusal: connection 4 passes with generation 7, and
// generation 6 passes with connection 1.
INSTANTIATE_TEST_SUITE_P(Connections, Buttons,
                         ::testing::Values(ButtonCase{4, 6, false}, ButtonCase{4, 7, true}, ButtonCase{1, 6, true}));

TEST_F(PollTest, AStatusPageThatCannotRankGivesStatusUnavailable) {
    // The window gets an unmodified CTrayPage0 and page stays null, so this test must not set
    // levels through it.
    plainPage = true;
    source.SetScanners({100});
    Make();
    window->RescanAll(false, false);
    Cycle();
    EXPECT_EQ(window->LastLevel(), kLevelUnavailable);
    EXPECT_EQ(window->Tray().CurrentIconId(), kIconIdle137);
    EXPECT_EQ(window->Tray().TooltipText(), QStringLiteral("Cannot get status on this scanner."));
    EXPECT_TRUE(balloons.empty());
}

// ---- notifications through the icon ----

TEST_F(PollTest, StyleFourSuppressesOthersForItsSecondsAndALaterOneExtends) {
    Make();
    CSystemTray& tray = window->Tray();
    // At 5000 this blocks other styles until 5020, so the warning at 5019 is dropped and
    // ShowBalloon returns false.
    EXPECT_TRUE(tray.ShowBalloon(QStringLiteral("Please update the X software."), kBalloonSuppressing, 0, 20));
    now += 19;
    EXPECT_FALSE(tray.ShowBalloon(QStringLiteral("dropped"), kBalloonWarning, 0, 10));
    // A suppressing balloon is shown even while the block is on, and it moves the end from 5020 to
    // 5039. The error at 5038 is therefore dropped as well.
    EXPECT_TRUE(tray.ShowBalloon(QStringLiteral("again"), kBalloonSuppressing, 0, 20));
    now += 19;
    EXPECT_FALSE(tray.ShowBalloon(QStringLiteral("dropped too"), kBalloonError, 0, 10));
    // A shorter one later never shortens it.
    EXPECT_TRUE(tray.ShowBalloon(QStringLiteral("short"), kBalloonSuppressing, 0, 0));
    // The short one at 5038 would have ended at once, but the end stays at 5039. The time is now
    // 5039.5, so the warning gets through.
    now += 1.5;
    EXPECT_TRUE(tray.ShowBalloon(QStringLiteral("shown"), kBalloonWarning, 0, 10));
    tray.JoinNotificationThreads();
    QCoreApplication::processEvents();
    std::vector<QString> texts;
    for (const Balloon& b : balloons)
        texts.push_back(b.text);
    EXPECT_EQ(texts, (std::vector<QString>{"Please update the X software.", "again", "short", "shown"}));
    // The suppressing style does not reach the shell; such a balloon is shown there with the error
    // style.
    EXPECT_EQ(balloons[0].style, kBalloonError);
}

TEST_F(PollTest, ALongTextIsCutForTheBalloon) {
    Make();
    const QString text(10000, QLatin1Char('x'));
    EXPECT_TRUE(window->Tray().ShowBalloon(text, kBalloonWarning, 0, 10));
    window->Tray().JoinNotificationThreads();
    QCoreApplication::processEvents();
    ASSERT_EQ(balloons.size(), 1u);
    // The shell gets the first 255 of 10000 characters, and ShowBalloon still reports success.
    EXPECT_EQ(balloons[0].text.size(), 255);
}

}  // namespace

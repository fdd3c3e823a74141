// The tray window and its icon, offscreen: the polling settings, the page
// sets, the selector's texts, the messages of the other programs, power and
// device events, the icon's calls.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "MessageBoxAnswerer.h"
#include "binding/ScanFwd.h"
#include "frontend/scanner_messages.h"
#include "operator/OperatorPrompt.h"
#include "operator/QtOperatorPrompt.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/session_bus.h"
#include "run/RunMessages.h"
#include "settings_test_support.h"
#include "spanlar/PowerState.h"
#include "spanlar/SpanlarApp.h"
#include "spanlar/windows/TrayDlg.h"

namespace {

using namespace qln::spanlar;
namespace reg = plat::registry;

// The application is built on the first call and never deleted. QApplication keeps a reference to
// argc and uses argv for its whole life, so both are static. The platform is set with overwrite 0,
// so a value already in the environment wins.
QApplication& App() {
    static int argc = 1;
    static char name[] = "tray_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The counters stand outside the shell because the window takes ownership of the shell; the
// fixture can still read them afterwards. A test may flip available at any moment, since the shell
// reads it anew on each call.
struct ShellCalls {
    int add = 0, modify = 0, remove = 0, hide = 0;
    bool available = true;
    QString tip;
};

// Holds a borrowed pointer to the fixture's counters, which must outlive the window that owns this
// shell.
class RecordingShell : public ITrayShell {
public:
    explicit RecordingShell(ShellCalls* calls) : m_calls(calls) {}
    bool IsAvailable() override { return m_calls->available; }
    // A refused Add is counted too and still records its tip; only the result tells the window
    // that there is no notification area.
    bool Add(const QIcon&, const QString& tip) override {
        ++m_calls->add;
        m_calls->tip = tip;
        return m_calls->available;
    }
    bool Modify(const QIcon&, const QString& tip) override {
        ++m_calls->modify;
        m_calls->tip = tip;
        return true;
    }
    bool Delete() override {
        ++m_calls->remove;
        return true;
    }
    // Showing and hiding both count here, as the flag is not looked at.
    void SetHidden(bool) override { ++m_calls->hide; }
    void SetMenu(QMenu*) override {}

private:
    ShellCalls* m_calls;
};

// Accepts the sink and drops it, so the only scanner messages a test sees are those it hands to
// the tray itself.
class SilentSource : public IScannerMessageSource {
public:
    bool Listen(Sink) override { return true; }
};
class SilentPower : public IPowerEventSource {
public:
    bool Listen(std::function<void(bool)>) override { return true; }
};

// Replaces the add flow with a counter, so choosing the add entry opens nothing that would wait
// for a user.
class CountingNetworkPage : public CTrayPage5 {
public:
    explicit CountingNetworkPage(int* adds) : m_adds(adds) {}
    void OnAdd() override { ++*m_adds; }

private:
    int* m_adds;
};

// With refuse set, OnApply fails without reaching the base class, so the page keeps its modified
// mark. Otherwise the real OnApply runs, and the tests see its effect on that mark.
class RefusingStatusPage : public CTrayPage0 {
public:
    bool refuse = false;
    int calibrations = 0;
    bool OnApply() override { return refuse ? false : CTrayPage0::OnApply(); }
    void OnCalibrate() override { ++calibrations; }
};

class TrayTest : public ::testing::Test {
protected:
    // The application has to exist before any widget is made. The power state is shared by the
    // whole process, so it is reset here and again in TearDown. The library file holds a single
    // letter: Create needs to find it, and with startReader off the tests get by without loading
    // it.
    void SetUp() override {
        App();
        power::SetSystemSuspended(false);
        power::SetResumeCountdown(0);
        library = root.path("lib/libQlnLowLevel64.so");
        std::filesystem::create_directories(library.parent_path());
        std::ofstream(library) << "x";
    }
    // The window goes first, while the counters and flags that its shell, pages and callbacks
    // point to are still there.
    void TearDown() override {
        window.reset();
        qln::op::SetOperatorPrompt(nullptr);
        power::SetSystemSuspended(false);
        power::SetResumeCountdown(0);
    }
    // Builds and creates the window with every outside source replaced. Whatever the start itself
    // reads, such as registry values or calls.available, must be set before this call; usbResult
    // and the counters are reached through this and can change later.
    CTrayDlg& Make(int oem, bool iconic = false) {
        TrayDlgSeams s;
        s.shell = std::make_unique<RecordingShell>(&calls);
        s.messages = std::make_unique<SilentSource>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = oem;
        s.libraryPath = library.string();
        s.startReader = false;
        s.detectUsbScanner = [this] { return usbResult; };
        s.makeNetworkPage = [this] { return std::make_unique<CountingNetworkPage>(&adds); };
        // The window gets the page, the fixture keeps a plain pointer to it. That pointer is good
        // only as long as the window keeps the page.
        s.makeStatusPage = [this] {
            auto p = std::make_unique<RefusingStatusPage>();
            status = p.get();
            return p;
        };
        window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", BrandIndexOf(oem), iconic), std::move(s));
        window->SetStartIconic(iconic);
        EXPECT_TRUE(window->Create());
        // Lets whatever the creation posted run now, so that it does not mix with the events the
        // test causes.
        QCoreApplication::processEvents();
        return *window;
    }
    std::vector<QString> Captions() {
        std::vector<QString> c;
        for (CPropertyPage* p : window->SheetPages())
            c.push_back(p->Caption());
        return c;
    }
    // Every row counts, including the add entry, which is not a scanner.
    std::vector<QString> SelectorTexts() {
        std::vector<QString> t;
        for (int i = 0; i < window->Selector()->count(); ++i)
            t.push_back(window->Selector()->itemText(i));
        return t;
    }

    settings_test::FreshRoot root;
    std::filesystem::path library;
    ShellCalls calls;
    int adds = 0;
    int usbResult = 0;
    RefusingStatusPage* status = nullptr;
    std::unique_ptr<CTrayDlg> window;
};

// ---- polling settings ----

struct PollingCase {
    // The first three are the inputs as read from the registry, the others the expected results.
    int64_t status, enabled, interval;
    uint32_t poll, clock;
    bool clockOn;
};
class PollingTable : public ::testing::TestWithParam<PollingCase> {};
TEST_P(PollingTable, ClampsAndFallsBack) {
    const PollingCase& c = GetParam();
    const PollingSettings s = ComputePollingSettings(c.status, c.enabled, c.interval);
    EXPECT_EQ(s.pollIntervalMs, c.poll);
    EXPECT_EQ(s.clockChecksEnabled, c.clockOn);
    EXPECT_EQ(s.clockCheckIntervalMs, c.clock);
}
// The poll interval is held between 1000 and 120000: 500 gives 1000, 200000 gives 120000. The
// clock interval stops at 10000 and 600000, so 5 gives 10000 and 700000 gives 600000. In the rows
// 3000 with 10000 and 7000 with 600000 the first does not divide the second, and both fall back to
// 1000 and 120000. With the checks off, an interval of 3 gives 120000 rather than the lower limit.
INSTANTIATE_TEST_SUITE_P(Cases, PollingTable,
                         ::testing::Values(PollingCase{1000, 1, 250000, 1000, 250000, true},
                                           PollingCase{3000, 1, 10000, 1000, 120000, true},
                                           PollingCase{500, -1, -1, 1000, 120000, true},
                                           PollingCase{-1, -1, -1, 1000, 120000, true},
                                           PollingCase{200000, 1, 700000, 120000, 600000, true},
                                           PollingCase{7000, 1, 600000, 1000, 120000, true},
                                           PollingCase{2000, 0, 3, 2000, 120000, false},
                                           PollingCase{1000, 1, 5, 1000, 10000, true}));

// The values must exist before Make, because the window reads them as it starts. 20000 is a whole
// multiple of 2000, so neither falls back to its default.
TEST_F(TrayTest, TheRegistryValuesAreReadAndWrittenBack) {
    reg::CreateKey(reg::Root::CurrentUser, kSpanlarUserKey);
    reg::SetDword(reg::Root::CurrentUser, kSpanlarUserKey, 0, "StatusPollingInterval", 2000);
    reg::SetDword(reg::Root::CurrentUser, kSpanlarUserKey, 0, "ScannerTimePollingInterval", 20000);
    // A text where a number belongs counts as missing.
    reg::SetString(reg::Root::CurrentUser, kSpanlarUserKey, 0, "ScannerTimePollingEnabled", "1");
    Make(0);
    EXPECT_EQ(window->Polling().pollIntervalMs, 2000u);
    EXPECT_EQ(window->Polling().clockCheckIntervalMs, 20000u);
    EXPECT_TRUE(window->Polling().clockChecksEnabled);
    EXPECT_EQ(window->TimerInterval(kTimerPoll), 2000);
    // The window has to be gone before the registry is looked at, so that everything it writes up
    // to its end is included.
    window.reset();
    // size goes in as the room in value and comes back as the length of the data. A result of 0
    // means success, and type 4 is a DWORD: the text has been replaced by the number 1.
    uint32_t type = 0, value = 0, size = 4;
    ASSERT_EQ(reg::QueryValue(reg::Root::CurrentUser, kSpanlarUserKey, reg::kKeyRead, "ScannerTimePollingEnabled",
                              &type, &value, &size),
              0);
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(value, 1u);
    const PollingSettings back = ReadPollingSettings();
    EXPECT_EQ(back.pollIntervalMs, 2000u);
    EXPECT_EQ(back.clockCheckIntervalMs, 20000u);
}

// ---- page sets ----

struct PageSetCase {
    int oem;
    std::vector<const char*> pages;
};
class PageSetTable : public TrayTest, public ::testing::WithParamInterface<PageSetCase> {};
// Types 0 and 1 get all five pages, while 2, 5 and 7 get only Status and Info. The comparison
// covers the order as well as the set.
TEST_P(PageSetTable, ByOemType) {
    Make(GetParam().oem);
    std::vector<QString> want;
    for (const char* p : GetParam().pages)
        want.push_back(QString::fromLatin1(p));
    EXPECT_EQ(Captions(), want);
}
INSTANTIATE_TEST_SUITE_P(Cases, PageSetTable,
                         ::testing::Values(PageSetCase{0, {"Status", "Info", "Timer", "One-Touch", "Network"}},
                                           PageSetCase{1, {"Status", "Info", "Timer", "One-Touch", "Network"}},
                                           PageSetCase{2, {"Status", "Info"}},
                                           PageSetCase{5, {"Status", "Info"}},
                                           PageSetCase{7, {"Status", "Info"}}));

TEST_F(TrayTest, ThePageSetFollowsFamilyAndKeyMaskAndKeepsTheActivePage) {
    Make(0);
    // Network is in every set used below, but its index moves from 4 to 3 and back to 4. Keeping
    // the index instead of the page would therefore activate the wrong one, or none.
    window->Sheet()->setCurrentWidget(window->NetworkPage());
    // These families lose the Timer page even though the mask 0x38 keeps One-Touch.
    for (int family : {18, 24, 25, 26}) {
        window->UpdatePageSetFor(family, 0x38);
        EXPECT_EQ(Captions(), (std::vector<QString>{"Status", "Info", "One-Touch", "Network"})) << family;
    }
    // For family 30 the mask decides about One-Touch: 0x07 drops it and 0x10 brings it back in its
    // old place before Network. Timer returns as well, so pages taken out earlier must still be
    // usable.
    window->UpdatePageSetFor(30, 0x07);
    EXPECT_EQ(Captions(), (std::vector<QString>{"Status", "Info", "Timer", "Network"}));
    window->UpdatePageSetFor(30, 0x10);
    EXPECT_EQ(Captions(), (std::vector<QString>{"Status", "Info", "Timer", "One-Touch", "Network"}));
    EXPECT_EQ(window->Sheet()->currentWidget(), window->NetworkPage());
}

// ---- selector ----

TEST_F(TrayTest, TheSelectorWithoutScanners) {
    Make(0);
    EXPECT_EQ(SelectorTexts(), (std::vector<QString>{"No scanners found", "< Add... >"}));
    // The placeholder row is not a scanner, so the scanner index is -1 although the box has a
    // current row.
    EXPECT_EQ(window->SelectorIndex(), -1);
    // Any countdown still running after a resume changes the placeholder text; 50 stands for one
    // that is under way.
    power::SetResumeCountdown(50);
    window->FillScannerSelector(-1, true);
    EXPECT_EQ(SelectorTexts(), (std::vector<QString>{"Recovering after PC standby", "< Add... >"}));
    power::SetResumeCountdown(0);
    window->OnPowerBroadcast(kPowerResumeAutomatic);
    window->OnTimer(kTimerResume);
    // The resume timer sets the power countdown again, and the recovery text goes before the
    // refresh text. Clearing it leaves only the pending rescan to choose the placeholder.
    power::SetResumeCountdown(0);
    window->FillScannerSelector(-1, true);
    EXPECT_EQ(SelectorTexts(), (std::vector<QString>{"Refreshing scanner list", "< Add... >"}));
}

TEST_F(TrayTest, OemTypeTwoHasNoAddEntry) {
    Make(2);
    EXPECT_EQ(SelectorTexts(), (std::vector<QString>{"No scanners found"}));
}

TEST_F(TrayTest, TheAddEntryKeepsTheSelectionAndRunsTheAddFlow) {
    Make(0);
    // Without scanners the add entry is row 1. The handler is called directly, as a user's choice
    // would do it; a count of exactly 1 also shows that setting the index alone does not start the
    // flow.
    window->Selector()->setCurrentIndex(1);
    window->OnSelectorChanged(1);
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(window->Selector()->currentIndex(), 0);
}

// adds tells whether the change went on after the answer, stillModified whether the page kept its
// unsaved edits.
struct ApplyCase {
    qln::op::Answer answer;
    bool refuse;
    int adds;
    bool stillModified;
};
class ApplyQuestion : public TrayTest, public ::testing::WithParamInterface<ApplyCase> {};
TEST_P(ApplyQuestion, BeforeChangingTheScanner) {
    Make(0);
    status->EnsureCreated();
    status->refuse = GetParam().refuse;
    status->SetModified(true);
    // The question is asked only about unsaved changes, so the test first makes sure that the
    // page's mark has reached the window.
    ASSERT_TRUE(window->ApplyButton()->isEnabled());
    qln::op::ScriptedPrompt prompt({GetParam().answer});
    qln::op::SetOperatorPrompt(&prompt);
    window->OnSelectorChanged(1);
    EXPECT_EQ(adds, GetParam().adds);
    EXPECT_EQ(status->IsModified(), GetParam().stillModified);
    EXPECT_EQ(window->Selector()->currentIndex(), 0);
}
// Yes goes on only if the page accepts the apply, so a refusal ends like Cancel: no add flow,
// edits kept. No drops the edits and goes on.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyQuestion,
                         ::testing::Values(ApplyCase{qln::op::Answer::Yes, false, 1, false},
                                           ApplyCase{qln::op::Answer::Yes, true, 0, true},
                                           ApplyCase{qln::op::Answer::No, false, 1, false},
                                           ApplyCase{qln::op::Answer::Cancel, false, 0, true}));

// ---- messages ----

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    // Each round runs the event loop once and sleeps 5 ms, so 3000 ms make 600 rounds. Time spent
    // in the events comes on top, which makes ms a lower limit for giving up. The check after the
    // loop catches a change during the last sleep.
    for (int i = 0; i < ms / 5; ++i) {
        QCoreApplication::processEvents();
        if (done())
            return true;
        ::usleep(5000);
    }
    return done();
}

// The two sides define these texts separately, and a difference would make the window miss the
// worker's messages without any error. The contents are compared, not the pointers.
TEST(ScannerMessages, BusyAndFreeAreTheWorkersTexts) {
    EXPECT_STREQ(qln::frontend::kScannerBusyMessage, qln::worker::kRunStartMessage);
    EXPECT_STREQ(qln::frontend::kScannerFreeMessage, qln::worker::kRunEndMessage);
    EXPECT_STREQ(qln::frontend::kScannerMessagePath, qln::worker::kRunMessagePath);
    EXPECT_STREQ(qln::frontend::kScannerMessageInterface, qln::worker::kRunMessageInterface);
    EXPECT_STREQ(qln::frontend::kScannerMessageMember, qln::worker::kRunMessageMember);
}

TEST_F(TrayTest, ABusyProcessThatEndsWithoutFreeResumesPollingWithARescan) {
    Make(0);
    // The watch needs a real process that lives until the test ends it. The child only waits and
    // would leave through _exit, so it never runs the exit handlers or destructors copied from
    // this process.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    window->Tray().OnScannerMessage(qln::frontend::kScannerBusyMessage, static_cast<uint32_t>(child));
    EXPECT_FALSE(window->PollingEnabled());
    EXPECT_FALSE(window->IsTimerRunning(kTimerPoll));
    EXPECT_TRUE(window->windowTitle().endsWith(" - Suspended"));
    EXPECT_FALSE(window->isEnabled());
    EXPECT_TRUE(window->Tray().IsTimerRunning(kTimerProcessWatch));
    // A check while the child is alive must change nothing.
    window->Tray().OnTimer(kTimerProcessWatch);
    EXPECT_FALSE(window->PollingEnabled());
    const int rescans = window->Rescans();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been reaped by now; until then its id would still belong to a zombie process.
    // The watch timer is left to fire from the event loop here, unlike the direct call above.
    EXPECT_TRUE(WaitFor([&] { return window->PollingEnabled(); }, 3000));
    EXPECT_EQ(window->Rescans(), rescans + 1);
    EXPECT_EQ(window->windowTitle(), "Spanlar");
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(window->Tray().WatchedProcess(), 0u);
}

TEST_F(TrayTest, TheOwnBusyFlagIgnoresAnotherProcesssFree) {
    Make(0);
    CSystemTray& t = window->Tray();
    // The marker pair says that the busy state comes from this program itself, so only a free
    // message with the same pair may end it. The one from process 4711 in between has no effect.
    t.OnMessage(qln::frontend::kScannerBusyMessage, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL);
    EXPECT_TRUE(t.IsOwnBusy());
    t.OnScannerMessage(qln::frontend::kScannerFreeMessage, 4711);
    EXPECT_FALSE(window->PollingEnabled());
    t.OnMessage(qln::frontend::kScannerFreeMessage, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL);
    EXPECT_TRUE(window->PollingEnabled());
    EXPECT_FALSE(t.IsOwnBusy());
}

// The add-scanner wizard posts its busy message and opens before it
// arrives: the suspended window must leave the windows it owns usable.
TEST_F(TrayTest, TheWindowsItOwnsStayUsableWhileTheWindowIsSuspended) {
    Make(0);
    CSystemTray& t = window->Tray();
    t.OnMessage(qln::frontend::kScannerFreeMessage, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL);
    ASSERT_TRUE(window->isEnabled());
    // These dialogs live on the stack but have the window, or something inside it, as their
    // parent. They leave scope before TearDown destroys the window, so no parent ever deletes a
    // stack object.
    QDialog owned(window.get());
    auto* next = new QPushButton(QStringLiteral("Next"), &owned);
    QDialog inner(&owned);
    // This dialog and the page below are disabled before the suspension, to tell a state set on
    // purpose from one that merely comes down from the window.
    QDialog busyItself(window.get());
    busyItself.setEnabled(false);
    auto* page = new QWidget(window->Sheet());
    QDialog underDisabledPage(page);
    page->setEnabled(false);
    owned.show();

    t.OnMessage(qln::frontend::kScannerBusyMessage, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL);
    ASSERT_FALSE(window->PollingEnabled());
    EXPECT_FALSE(window->isEnabled());
    EXPECT_FALSE(window->Sheet()->isEnabled());
    // Qt passes a disabled state on to all children, dialogs included. Without a counter-measure
    // in the window, the owned dialog, its button and the dialog nested in it would be dead here.
    EXPECT_TRUE(owned.isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(inner.isEnabled());
    EXPECT_FALSE(busyItself.isEnabled()) << "disabled for itself";
    EXPECT_FALSE(underDisabledPage.isEnabled()) << "its page is disabled";

    // Resuming must undo only what the suspension did, so the two that were disabled beforehand
    // stay so.
    t.OnMessage(qln::frontend::kScannerFreeMessage, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(busyItself.isEnabled());
    EXPECT_FALSE(underDisabledPage.isEnabled());
}

// Zero, a pair that is not the own marker and the own process id all suspend polling but give no
// other process to wait for. Only a free message can end such a suspension.
TEST_F(TrayTest, BusyWithZeroOrAForeignPairStartsNoWatch) {
    Make(0);
    window->Tray().OnMessage(qln::frontend::kScannerBusyMessage, 0, 0);
    EXPECT_FALSE(window->Tray().IsTimerRunning(kTimerProcessWatch));
    window->Tray().OnMessage(qln::frontend::kScannerBusyMessage, 4711, 4712);
    EXPECT_FALSE(window->Tray().IsTimerRunning(kTimerProcessWatch));
    window->Tray().OnScannerMessage(qln::frontend::kScannerBusyMessage, static_cast<uint32_t>(::getpid()));
    EXPECT_FALSE(window->Tray().IsTimerRunning(kTimerProcessWatch));
    EXPECT_FALSE(window->PollingEnabled());
    // A free message without a watch turns polling on.
    window->Tray().OnScannerMessage(qln::frontend::kScannerFreeMessage, 99);
    EXPECT_TRUE(window->PollingEnabled());
}

TEST_F(TrayTest, FreeShowShowsTheWindowOnTheStatusPage) {
    Make(0, true);
    // Moves away from Status first, so that the check on the current page proves a switch.
    window->Sheet()->setCurrentWidget(window->InfoPage());
    window->Tray().OnScannerMessage(qln::frontend::kScannerFreeShowMessage, 4711);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Sheet()->currentWidget(), window->StatusPage());
}

TEST_F(TrayTest, TheToastActionCalibrateRunsTheStatusPagesCalibrate) {
    Make(0);
    // 17 is sent before 16, and the count of 1 shows that only 16 calibrates. The events are run
    // before counting, in case the action was posted.
    window->Tray().OnMessage(qln::frontend::kToastActionMessage, 4711, 17);
    window->Tray().OnMessage(qln::frontend::kToastActionMessage, 4711, 16);
    QCoreApplication::processEvents();
    EXPECT_EQ(status->calibrations, 1);
}

// Writes each signal down as one line and then reports whatever ok says, so a failed send is
// recorded as well.
class RecordingSignals : public plat::session::ISessionSignals {
public:
    bool Emit(const std::string& path, const std::string& interface, const std::string& member,
              const std::string& text, uint32_t number, std::string& error) override {
        sent.push_back(path + " " + interface + "." + member + " " + text + " " + std::to_string(number));
        error = "no bus";
        return ok;
    }
    std::vector<std::string> sent;
    bool ok = true;
};

TEST(ScannerMessages, TheBroadcastCarriesTheRolesTextAndTheOwnProcessId) {
    RecordingSignals bus;
    EXPECT_TRUE(qln::frontend::BroadcastScannerMessage(qln::frontend::kScannerFreeRescanMessage, &bus));
    bus.ok = false;
    EXPECT_FALSE(qln::frontend::BroadcastScannerMessage(qln::frontend::kScannerBusyMessage, &bus));
    ASSERT_EQ(bus.sent.size(), 2u);
    // The path, interface and member are spelled out instead of taken from the constants, so a
    // changed constant shows up here.
    EXPECT_EQ(bus.sent[0], std::string("/org/qln/FidelloWorker org.qln.FidelloWorker.RunMessage ") +
                               qln::frontend::kScannerFreeRescanMessage + " " + std::to_string(::getpid()));
}

TEST_F(TrayTest, ExitEndsAndTheCloseOfAWindowWithAnIconOnlyHidesIt) {
    Make(0);
    bool ended = false;
    window->onExit = [&] { ended = true; };
    // The window must be in view first, or its being hidden after close would prove nothing.
    window->ShowMainWindow(false);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(ended);
    window->RunCommand(kCmdExit);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(window->Tray().IsRemoved());
}

TEST_F(TrayTest, WithoutATrayClosingTheWindowIsExit) {
    calls.available = false;
    Make(0);
    bool ended = false;
    window->onExit = [&] { ended = true; };
    window->close();
    EXPECT_TRUE(ended);
}

// Without a notification area nothing could bring a hidden window back, for
// the OEM types that always hide it too (an installation without product
// information counts as type 2): closing and OK end the program, Cancel
// leaves the window in view. With a tray type 2 hides it as before.
struct NoTrayCase {
    int oem;
    bool tray;
};
class CloseWithoutTray : public TrayTest, public ::testing::WithParamInterface<NoTrayCase> {};

TEST_P(CloseWithoutTray, TheWindowIsNeverHiddenOutOfReach) {
    calls.available = GetParam().tray;
    Make(GetParam().oem);
    bool ended = false;
    window->onExit = [&] { ended = true; };
    window->ShowMainWindow(false);
    // Cancel comes first because it never ends the program. With a tray it has hidden the window,
    // so the window is shown again before close is tried.
    window->RunCommand(kCmdCancel);
    EXPECT_EQ(window->isVisible(), !GetParam().tray) << "Cancel";
    EXPECT_FALSE(ended);
    window->ShowMainWindow(false);
    window->close();
    EXPECT_EQ(ended, !GetParam().tray) << "close";
    // This holds in all rows: with a tray the close hides the window, without one it ends the
    // program.
    EXPECT_FALSE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Table, CloseWithoutTray,
                         ::testing::Values(NoTrayCase{0, false}, NoTrayCase{2, false}, NoTrayCase{5, false},
                                           NoTrayCase{2, true}, NoTrayCase{5, true}),
                         [](const ::testing::TestParamInfo<NoTrayCase>& i) {
                             // Gives names such as Oem2WithTray. The test framework accepts only
                             // letters, digits and underscores here, and each name must be unique.
                             return "Oem" + std::to_string(i.param.oem) + (i.param.tray ? "WithTray" : "WithoutTray");
                         });

TEST(HelpTopics, TheTable) {
    EXPECT_STREQ(CSystemTray::HelpTopic(2), "#CALIBRATE");
    EXPECT_STREQ(CSystemTray::HelpTopic(3), "#Status");
    // Numbers outside the table give null, so a caller has to check before using the topic.
    EXPECT_EQ(CSystemTray::HelpTopic(7), nullptr);
    EXPECT_EQ(CSystemTray::HelpTopic(-1), nullptr);
}

TEST_F(TrayTest, SystemCommands) {
    Make(0, true);
    window->OnSysCommand(kSysShow, 33);
    EXPECT_TRUE(window->isVisible());
    // The One-Touch page's activation takes the pending code (its marker).
    EXPECT_EQ(window->OneTouchPage()->PendingButtonCode(), 0);
    EXPECT_EQ(window->Sheet()->currentWidget(), window->OneTouchPage());
    // A key mask of 0 takes the One-Touch page out of the set, so the next show command carries a
    // code that has no page to go to.
    window->UpdatePageSetFor(30, 0);
    window->OnSysCommand(kSysShow, 34);
    // Without the page in the set nothing is handed to it.
    EXPECT_EQ(window->OneTouchPage()->PendingButtonCode(), 0);
    window->HideMainWindow();
    window->OnSysCommand(kSysBringForward, 0);
    EXPECT_TRUE(window->isVisible());
    window->OnSysCommand(kSysCalibrate, 17);
    window->OnSysCommand(kSysCalibrate, 16);
    EXPECT_EQ(status->calibrations, 1);
}

// ---- power and devices ----

TEST_F(TrayTest, SuspendAndResume) {
    Make(0);
    // A suspend and the query before it are answered with 1; the resume and the unknown event 99
    // with 0.
    EXPECT_EQ(window->OnPowerBroadcast(kPowerSuspend), 1);
    EXPECT_TRUE(window->IsStandby());
    EXPECT_EQ(power::ResumeCountdown(), 120);
    EXPECT_EQ(window->SelectedScanner(), nullptr);
    EXPECT_EQ(window->OnPowerBroadcast(kPowerResumeSuspend), 0);
    EXPECT_FALSE(window->IsStandby());
    EXPECT_TRUE(window->IsTimerRunning(kTimerResume));
    // The timer is fired by hand instead of waited for. It runs once, shortens the countdown from
    // 120 to 20 and starts the wait of 31 for the rescan.
    window->OnTimer(kTimerResume);
    EXPECT_FALSE(window->IsTimerRunning(kTimerResume));
    EXPECT_EQ(power::ResumeCountdown(), 20);
    EXPECT_EQ(window->RescanCountdown(), 31);
    EXPECT_EQ(window->OnPowerBroadcast(kPowerQuerySuspend), 1);
    EXPECT_EQ(window->OnPowerBroadcast(99), 0);
}

TEST_F(TrayTest, DeviceChangeRescansWithoutScannersAndStartsTheDriverPrompt) {
    Make(0);
    const int before = window->Rescans();
    // Set only after Make, so the start still finds no USB scanner and the driver timer can come
    // only from the device event.
    usbResult = 1;
    EXPECT_EQ(window->OnDeviceChange(kDeviceNodesChanged), 1);
    EXPECT_EQ(window->Rescans(), before + 1);
    EXPECT_TRUE(window->IsTimerRunning(kTimerUsbDriver));
    // An event other than the changed device nodes causes no rescan, and neither does the right
    // one while polling is off. The count stays at one more than before throughout.
    window->OnDeviceChange(3);
    EXPECT_EQ(window->Rescans(), before + 1);
    window->SetPolling(false, false);
    window->OnDeviceChange(kDeviceNodesChanged);
    EXPECT_EQ(window->Rescans(), before + 1);
}

// ---- the icon ----

TEST_F(TrayTest, TheMenuWithoutImbrioAndHelpStartsWithRestore) {
    Make(0);
    std::unique_ptr<QMenu> menu = window->Tray().BuildMenu();
    ASSERT_FALSE(menu->actions().empty());
    EXPECT_EQ(menu->actions().front()->text(), "&Restore Spanlar ...");
    for (QAction* a : menu->actions())
        EXPECT_NE(a->text(), "&Help\tF1");
}

TEST_F(TrayTest, ALeftClickPostsRestore) {
    Make(0, true);
    EXPECT_FALSE(window->isVisible());
    window->Tray().OnLeftClick();
    // The click only posts the command, so the window appears once the event loop has run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TrayTest, OemTypeTwoMakesNoIconCallAfterTheFirstAdd) {
    Make(2);
    // A copy taken after the start, so the later calls are measured against what the start itself
    // did.
    const ShellCalls after = calls;
    EXPECT_EQ(after.add, 1);
    window->Tray().SetTooltipText("x");
    window->Tray().SetIcon(kIconBusy138);
    window->Tray().HideIcon();
    window->Tray().ShowIcon();
    window->Tray().RemoveIcon();
    EXPECT_EQ(calls.add, 1);
    EXPECT_EQ(calls.modify, after.modify);
    EXPECT_EQ(calls.remove, after.remove);
    EXPECT_EQ(calls.hide, after.hide);
}

TEST_F(TrayTest, AnimationAlternatesAndStopRestores) {
    // The clock is replaced before the window is made, so the animation's time moves only by the
    // steps below.
    plat::ScopedManualClock clock;
    Make(0);
    CSystemTray& t = window->Tray();
    t.SetIcon(kIconWarning136);
    ASSERT_TRUE(t.Animate(250, kAnimationNeverEnds));
    std::vector<int> shown;
    // Each step moves the clock by exactly one interval and then fires the timer. The two busy
    // icons take turns, beginning with 138; the warning icon 136 is not among them and comes back
    // only on the stop.
    for (int i = 0; i < 4; ++i) {
        clock.clock().Advance(250);
        t.OnTimer(kTimerAnimation);
        shown.push_back(t.CurrentIconId());
    }
    EXPECT_EQ(shown, (std::vector<int>{138, 137, 138, 137}));
    t.StopAnimation();
    EXPECT_EQ(t.CurrentIconId(), kIconWarning136);
}

TEST_F(TrayTest, TheTooltipIsCutTo127Characters) {
    Make(0);
    window->Tray().SetTooltipText(QString(200, 'a'));
    EXPECT_EQ(window->Tray().TooltipText().size(), 127);
    // The shell must get the cut text as well, not only the window's own copy.
    EXPECT_EQ(calls.tip.size(), 127);
}

TEST_F(TrayTest, WithoutATrayTheWindowIsShownAndTheIconComesWhenATrayAppears) {
    calls.available = false;
    Make(0, true);
    // The window was asked to start as an icon, but without a tray it would be out of reach, so it
    // is shown instead.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->IsTimerRunning(kTimerTrayCheck));
    calls.available = true;
    // The check adds the missing icon with the window's title as its tip and then stops its own
    // timer, as there is nothing left to wait for.
    window->OnTimer(kTimerTrayCheck);
    EXPECT_TRUE(window->Tray().IsEnabled());
    EXPECT_FALSE(window->IsTimerRunning(kTimerTrayCheck));
    EXPECT_EQ(calls.tip, "Spanlar");
}

TEST_F(TrayTest, AMissingScannerLibraryEndsTheStartAfterTheBox) {
    App();
    qln::op::ScriptedPrompt prompt({qln::op::Answer::Ok});
    qln::op::SetOperatorPrompt(&prompt);
    TrayDlgSeams s;
    s.shell = std::make_unique<RecordingShell>(&calls);
    s.messages = std::make_unique<SilentSource>();
    s.power = std::make_unique<SilentPower>();
    s.oemType = 0;
    s.libraryPath = (root.path("none") / "libQlnLowLevel64.so").string();
    s.startReader = false;
    // Built here and not through Make, which expects the creation to succeed. It is declared after
    // the prompt, so it is destroyed while the prompt still exists.
    CTrayDlg w(MakeTrayWindowStart("Spanlar", 0, false), std::move(s));
    EXPECT_FALSE(w.Create());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(calls.add, 0);
}

// The program's start binds the scanner library before any window exists:
// a library it cannot bind reaches the user as the window's driver box (a
// message box on the screen, answered here as the user would) and the start
// ends quietly, with no window.
class StartWithoutLibrary : public TrayTest, public ::testing::WithParamInterface<bool> {};

// The parameter chooses between a file that exists but is no library and an empty folder. Both
// must end in the same box and the same exit code 0.
TEST_P(StartWithoutLibrary, TheDriverBoxIsShownAndTheProgramEndsWithZero) {
    const std::filesystem::path folder = root.path(GetParam() ? "unloadable" : "missing");
    std::filesystem::create_directories(folder);
    if (GetParam())
        std::ofstream(folder / "libQlnLowLevel64.so") << "not a library";
    qln::op::QtOperatorPrompt qtPrompt;
    qln::op::SetOperatorPrompt(&qtPrompt);
    qlntest::MessageBoxAnswerer answerer({QMessageBox::Ok});
    CTrayWindowFactory factory;
    int made = 0;
    // Counts how often the factory is asked for a window's parts; 0 at the end proves that the
    // start stopped before building one.
    factory.makeSeams = [&made] {
        ++made;
        return TrayDlgSeams{};
    };
    SpanlarStartOptions options;
    options.programFolder = folder;
    options.libraryFolder = folder;
    options.languageCode = "en-US";
    options.instanceFolder = root.path("run");
    const char* argv[] = {"Spanlar", nullptr};
    EXPECT_EQ(RunSpanlar(1, argv, factory, options), 0);
    // Stands before the ASSERT, which leaves the test at once when it fails, so this call is made
    // in that case too.
    ScanFwd_SetLibraryFolder("");
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].caption, "Spanlar");
    EXPECT_EQ(answerer.Boxes()[0].text,
              "57-12\nThe driver for the scanner can not be found. Please reinstall the software to correct the "
              "issue.");
    EXPECT_EQ(answerer.Boxes()[0].pressed, QMessageBox::Ok);
    EXPECT_TRUE(factory.EndedAtCreation());
    EXPECT_EQ(made, 0);
    // Hidden top-level widgets may remain; only a visible one would break the rule that no window
    // appears.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(MissingOrUnloadable, StartWithoutLibrary, ::testing::Bool());

}  // namespace

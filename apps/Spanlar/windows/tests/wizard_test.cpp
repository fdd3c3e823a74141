// The add-scanner wizard's sheet over the stand-in scanner library: the page
// order of its start modes, the cancel question, the library work (a network
// scanner found again, the report of one that is not, the library closed for
// the whole program), the input dropped while a page gets ready.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <atomic>
#include <cstring>
#include <map>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "ethernet/network_helpers.h"
#include "operator/OperatorPrompt.h"
#include "settings_test_support.h"
#include "tray_test_support.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/AddScannerWizard.h"
#include "spanlar/windows/InstallUsbDriver.h"
#include "spanlar/windows/TrayDlg.h"

#include <QTimer>
#include <fstream>

#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::traytest;

QApplication& App() { return traytest::TestApp("wizard_test"); }

// The tests fill this by position, as in {1, "Local One", "", true}, so the order of the fields
// matters. A type of 4 is the one the wizard's report prints as a network scanner with name and
// address.
struct FakeEntry {
    unsigned hardwareType = 4;
    std::string name, hostIp;
    bool autoConfigured = false;
    bool open = false;
};

// Scanners from 100 on, of the test's types, names and addresses.
class Scanners : public InquiringFakeScanner {
public:
    // The cursor `at` lives in the object, so a walk starts with `first` set and goes on with it
    // clear. With two entries the calls give 100, 101, then -117, and the cursor stays at the end
    // until the next start. A closed library gives -117 whatever the list holds.
    int GetNextScanner(int* id, int* isOpen, int first) override {
        if (libraryClosed)
            return -117;
        if (first)
            at = 0;
        if (at >= static_cast<int>(list.size()))
            return -117;
        *id = 100 + at;
        *isOpen = list[static_cast<std::size_t>(at)].open ? 1 : 0;
        ++at;
        return 0;
    }
    // An unknown number is answered with 0 as well; only a valid one has its open flag set.
    int OpenScanner(int h) override {
        if (Valid(h))
            Entry(h).open = true;
        return 0;
    }
    int CloseScanner(int h) override {
        // Counted before the checks, so a refused close counts too; the CloseAllScanners test
        // relies on this when it expects two calls for one open scanner.
        ++closeScannerCalls[h];
        if (!Valid(h) || !Entry(h).open)
            return -1;
        Entry(h).open = false;
        return 0;
    }
    int OpenLib() override {
        libraryClosed = false;
        ++openCount;
        return 0;
    }
    // Opens are counted: from 3, two closes answer 0 and leave the library open, the third answers
    // 0 and marks it closed, and a fourth takes the count to -1 and answers -100. A caller can
    // thus close until the answer is no longer 0. With closeLibForever that answer never comes and
    // the count stays as it is.
    int CloseLib() override {
        ++closeLibCalls;
        if (closeLibForever)
            return 0;
        if (--openCount > 0)
            return 0;
        if (openCount == 0) {
            libraryClosed = true;
            return 0;
        }
        return -100;
    }
    unsigned GetHardwareType(int h) override { return Valid(h) ? Entry(h).hardwareType : 0; }
    int GetScannerNameToDisplay(int h, char* buffer, unsigned char size) override {
        // A name longer than the buffer is cut and still ends with a null; an unknown number gives
        // an empty text.
        std::snprintf(buffer, size, "%s", Valid(h) ? Entry(h).name.c_str() : "");
        return 0;
    }
    int GetHostIp(int h, char* buffer, int size) override {
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", Valid(h) ? Entry(h).hostIp.c_str() : "");
        return 0;
    }
    bool IsAutoConfigured(int h) override { return Valid(h) && Entry(h).autoConfigured; }

    bool Valid(int h) const { return h >= 100 && h < 100 + static_cast<int>(list.size()); }
    // Does no range check of its own, so callers ask Valid first or use a number they know is in
    // the list.
    FakeEntry& Entry(int h) { return list[static_cast<std::size_t>(h - 100)]; }

    // The position sets the number: entry 0 is scanner 100, entry 2 is scanner 102. Changing the
    // order in a test changes the numbers it has to expect.
    std::vector<FakeEntry> list;
    int at = 0;
    int openCount = 3;  // the program's own opens of the library
    bool libraryClosed = false;
    bool closeLibForever = false;
    int closeLibCalls = 0;
    std::map<int, int> closeScannerCalls;
};

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because no widget can be made before the QApplication exists.
        App();
        ASSERT_NE(traytest::KeepScannerLibraryMapped(), nullptr);
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        qln::op::SetOperatorPrompt(&prompt);
    }
    void TearDown() override {
        // The wizard goes while the fake scanner and the prompt are still installed. Both are
        // members of the fixture, so the global pointers to them are cleared afterwards, before
        // the members die.
        wizard.reset();
        qln::op::SetOperatorPrompt(nullptr);
        InstallFakeScanner(nullptr);
    }
    // Builds and shows the wizard for one start mode; number 0 means no particular scanner. A test
    // that starts with a scanner's number fills scanner.list first, since the wizard takes its
    // device from there.
    CAddScannerWizard& Make(bool local, int number, bool sleepJoins) {
        wizard = std::make_unique<CAddScannerWizard>(37, &doNotRun, nullptr, number);
        // The rule and the USB check are replaced before CreatePages and show, so the pages work
        // with the replacements from their first activation on.
        wizard->SetSleepPageRule([sleepJoins](CScannerDevice*) { return sleepJoins; });
        wizard->SetUsbCheck([] { return UsbCheckReport{}; });
        // Builds the selection page object even while PageOrder does not list it yet, which is why
        // its search can be replaced right after this call.
        wizard->CreatePages(&changed, local);
        // Nothing leaves the machine: the selection page searches nowhere.
        static_cast<CWizardPage3*>(wizard->Page(kPageSelection))->Services().search = [](CNetworkScannerSearch&) {};
        // Connected before show, so the first page is recorded too and `visited` begins with
        // kPageWelcome.
        QObject::connect(wizard.get(), &QWizard::currentIdChanged, [this](int id) { visited.push_back(id); });
        wizard->show();
        QCoreApplication::processEvents();
        return *wizard;
    }
    // A hidden button and a disabled one both count as not offered; the wizard must be on screen
    // for a true answer.
    bool BackOffered() const {
        QAbstractButton* back = wizard->button(QWizard::BackButton);
        return back->isVisible() && back->isEnabled();
    }

    settings_test::FreshRoot root;
    Scanners scanner;
    qln::op::ScriptedPrompt prompt;
    bool doNotRun = false;
    // Starts as true so that a test can see CreatePages set it to false.
    bool changed = true;
    std::vector<int> visited;
    std::unique_ptr<CAddScannerWizard> wizard;
};

TEST_F(WizardTest, SetUpAddsOnlyWelcomeAndConnectionAndTheCaption) {
    Make(false, 0, true);
    EXPECT_EQ(wizard->PageOrder(), (std::vector<int>{kPageWelcome, kPageConnection}));
    EXPECT_FALSE(changed);
    EXPECT_EQ(wizard->DisplayName(), "-");
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Scanner Installation Wizard"));
    EXPECT_EQ(wizard->currentId(), kPageWelcome);
    EXPECT_FALSE(BackOffered());
}

TEST_F(WizardTest, StartedForAScannerSkipsConnectionAndSelectionAndTheSleepPageHasNoBack) {
    scanner.list = {{4, "Front (FRONT)", "10.0.0.5"}};
    Make(true, 100, true);
    ASSERT_NE(wizard->Device(), nullptr);
    wizard->next();
    // With the sleep rule true, one Next from the welcome page lands here; `changed` is already
    // true at this point, before the completion page.
    EXPECT_EQ(wizard->currentId(), kPageSleep);
    EXPECT_FALSE(BackOffered());
    EXPECT_TRUE(changed);
    EXPECT_EQ(wizard->DisplayName(), "Front (FRONT)");
    wizard->next();
    EXPECT_EQ(wizard->currentId(), kPageCompletion);
    EXPECT_FALSE(BackOffered());
    EXPECT_EQ(visited, (std::vector<int>{kPageWelcome, kPageSleep, kPageCompletion}));
    EXPECT_FALSE(wizard->HasPage(kPageConnection));
    EXPECT_FALSE(wizard->HasPage(kPageSelection));
}

TEST_F(WizardTest, LocalModeWithALocalScannerSkipsTheSelectionAndNamesTheFirst) {
    // Numbers 100 and 101 are local, 102 is a network scanner. The first local one becomes the
    // device, and the network one must stay out of LocalScannerNames.
    scanner.list = {{1, "Local One", "", true}, {1, "Local Two", "", true}, {4, "Net (N)", "10.0.0.9"}};
    Make(true, 0, false);
    wizard->next();
    EXPECT_EQ(wizard->currentId(), kPageConnection);
    EXPECT_TRUE(BackOffered());
    wizard->next();
    EXPECT_EQ(wizard->currentId(), kPageCompletion);
    EXPECT_EQ(wizard->DisplayName(), "Local One");
    EXPECT_EQ(wizard->LocalScannerNames(), (std::vector<std::string>{"Local One", "Local Two"}));
    EXPECT_FALSE(wizard->HasPage(kPageSelection));
    EXPECT_TRUE(changed);
    ASSERT_NE(wizard->Device(), nullptr);
    EXPECT_EQ(wizard->Device()->ScannerNumber(), 100);
}

TEST_F(WizardTest, NetworkModeShowsTheSelectionAsACommitPage) {
    Make(false, 0, true);
    wizard->next();
    wizard->next();
    EXPECT_EQ(wizard->currentId(), kPageSelection);
    // In a QWizard a commit page is one whose step cannot be undone with Back once it is left.
    EXPECT_TRUE(wizard->currentPage()->isCommitPage());
}

// Where the cancel goes through at once and where it asks.
struct CancelCase {
    int nexts;  // from the welcome page of a wizard started for a scanner or not
    bool forScanner;
    std::vector<qln::op::Answer> answers;
    int questions;
    bool ends;
};
class WizardCancel : public WizardTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(WizardCancel, AsksOnlyOnTheSleepPage) {
    const CancelCase& c = GetParam();
    scanner.list = {{4, "Front (FRONT)", "10.0.0.5"}};
    for (const qln::op::Answer a : c.answers)
        prompt.Push(a);
    // Started for scanner 100, one Next reaches the sleep page. Without a scanner, 0, 1 and 2
    // Nexts stop on the welcome, connection and selection pages.
    Make(false, c.forScanner ? 100 : 0, true);
    for (int i = 0; i < c.nexts; ++i)
        wizard->next();
    wizard->reject();
    const std::vector<qln::op::Prompt> asked = prompt.Asked();
    // The count is checked first, because with no question the loop below has nothing to compare
    // and would pass silently.
    ASSERT_EQ(static_cast<int>(asked.size()), c.questions);
    for (const qln::op::Prompt& p : asked) {
        EXPECT_EQ(p.text,
                  "If you cancel the installation now your scanner may not function correctly.\nAre you sure you want "
                  "to cancel installation?");
        EXPECT_EQ(p.caption, "Scanner Installation Wizard");
        EXPECT_EQ(p.defaultAnswer, qln::op::Answer::No);
    }
    // A QDialog's result is Rejected (0) from the start, so the result alone would also hold for a
    // wizard still open after a No; the visibility tells the two apart.
    EXPECT_EQ(wizard->result() == QDialog::Rejected && !wizard->isVisible(), c.ends);
}
INSTANTIATE_TEST_SUITE_P(Pages, WizardCancel,
                         ::testing::Values(CancelCase{0, false, {}, 0, true}, CancelCase{1, false, {}, 0, true},
                                           CancelCase{2, false, {}, 0, true},
                                           CancelCase{1, true, {qln::op::Answer::No}, 1, false},
                                           CancelCase{1, true, {qln::op::Answer::Yes}, 1, true}));

TEST_F(WizardTest, ANetworkScannerFoundByItsHostAddressCountsAlsoWithAnotherSerial) {
    scanner.list = {{1, "USB one", ""}, {4, "Other (OTHER)", "10.0.0.7"}, {4, "Wanted", "10.0.0.8"}};
    Make(false, 0, true);
    // Neither name nor serial fits an entry, so the address alone picks the third one, number 102.
    EXPECT_TRUE(wizard->FindNetworkScanner("NOPE", "10.0.0.8", "SERIAL-NOT-READ"));
    ASSERT_NE(wizard->Device(), nullptr);
    EXPECT_EQ(wizard->Device()->ScannerNumber(), 102);
    // Here the address fits nothing and the name in the brackets of "Other (OTHER)" decides; the
    // device moves from 102 to 101.
    EXPECT_TRUE(wizard->FindNetworkScanner("OTHER", "1.1.1.1", "X"));
    EXPECT_EQ(wizard->Device()->ScannerNumber(), 101);
}

TEST_F(WizardTest, TheReportOfAScannerNotFoundNamesEveryKind) {
    // One entry for each wording of the report: types 1, 3, 4 and 5 have their own text, and 9
    // stands for a type the wizard does not know.
    scanner.list = {{1, "a", ""}, {3, "b", ""}, {4, "Net (N)", "10.0.0.7"}, {5, "c", ""}, {9, "d", ""}};
    Make(false, 0, true);
    // Taken after the wizard is built, so only a box raised by the search itself would change the
    // count.
    const int before = prompt.Asked().size();
    EXPECT_FALSE(wizard->FindNetworkScanner("GONE", "10.9.9.9", "S9"));
    EXPECT_EQ(wizard->LastReport(),
              "ScannerList:\n100: USB scanner\n101: Firewire scanner\n102: 'Net (N)' - '10.0.0.7' , serial \n"
              "103: USBcy scanner\n104: bad scanner\nScanner 'GONE' not found (IP: 10.9.9.9 Ser: S9)\n");
    EXPECT_EQ(static_cast<int>(prompt.Asked().size()), before) << "recorded without a box";
    EXPECT_EQ(wizard->Device(), nullptr);
}

TEST_F(WizardTest, CloseAllScannersClosesOpenScannersAndTheWholeLibrary) {
    scanner.list = {{4, "A", ""}, {4, "B", ""}};
    Make(false, 0, true);
    // Opened after Make, directly in the entry, so 101 is open and 100 is closed when the closing
    // starts.
    scanner.Entry(101).open = true;
    int paused = 0;
    wizard->SetReaderPause([&] { ++paused; });
    wizard->CloseAllScanners();
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(scanner.closeScannerCalls[101], 2) << "closed, then the second close fails";
    // Uses count because operator[] would add an entry for 100. Zero shows that a scanner which is
    // not open is never asked to close.
    EXPECT_EQ(scanner.closeScannerCalls.count(100), 0u);
    EXPECT_TRUE(scanner.libraryClosed);
}

TEST_F(WizardTest, CloseAllScannersEndsWithALibraryThatAlwaysAnswersZero) {
    Make(false, 0, true);
    scanner.closeLibForever = true;
    scanner.list = {{4, "A", ""}};
    // Set back so that only the calls of CloseAllScanners are counted against the limit, which is
    // the one thing that ends the loop here.
    scanner.closeLibCalls = 0;
    wizard->CloseAllScanners();
    EXPECT_EQ(scanner.closeLibCalls, CAddScannerWizard::kCloseLibMax);
}

TEST_F(WizardTest, AnAltKeypadZeroIsSwallowedAndInputPendingAtActivationIsDropped) {
    Make(false, 0, true);
    auto* edit = new QLineEdit(wizard->currentPage());
    edit->show();
    edit->setFocus();
    QKeyEvent altZero(QEvent::KeyPress, Qt::Key_0, Qt::AltModifier, QStringLiteral("0"));
    // sendEvent delivers at once, so the text can be checked on the next line.
    QApplication::sendEvent(edit, &altZero);
    EXPECT_TRUE(edit->text().isEmpty());
    // postEvent only queues the key, so it is still waiting when Next activates the connection
    // page. The queue takes ownership of the event, which therefore has to come from new.
    QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    wizard->next();  // the connection page's activation
    QCoreApplication::processEvents();
    EXPECT_TRUE(edit->text().isEmpty());
    // A key sent after the activation must arrive, which shows that only the input waiting at that
    // moment is dropped.
    QKeyEvent later(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    QApplication::sendEvent(edit, &later);
    EXPECT_EQ(edit->text(), QStringLiteral("y"));
}

TEST_F(WizardTest, TheWelcomePagesInstallButtonRunsTheCheckWithNextAndCancelOff) {
    // Built without Make, because Make installs a USB check that returns at once and this test
    // needs one it can hold.
    wizard = std::make_unique<CAddScannerWizard>(37, &doNotRun, nullptr, 0);
    std::atomic<bool> release{false};
    std::atomic<int> checks{0};
    // The page's activation asks once on its own; the button's run waits.
    wizard->SetUsbCheck([&] {
        // The first call compares 0 and returns at once. The second finds 1 and sleeps in steps of
        // 1 ms until `release` is set. Both variables are atomic because the button's check runs
        // beside the GUI thread, which goes on to the lines after the click.
        while (checks++ > 0 && !release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return UsbCheckReport{};
    });
    wizard->CreatePages(&changed, true);
    wizard->show();
    QCoreApplication::processEvents();
    auto* welcome = static_cast<CWizardPage1*>(wizard->Page(kPageWelcome));
    welcome->InstallButton()->click();
    EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled());
    EXPECT_FALSE(wizard->button(QWizard::CancelButton)->isEnabled());
    EXPECT_FALSE(wizard->isEnabled());
    release = true;
    // The run is polled by hand through OnTimer, without an event loop. 500 turns of 2 ms bound
    // the wait at about a second, so a run that never finishes fails the checks below and does not
    // hang here.
    for (int i = 0; i < 500 && welcome->InstallRun()->Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        welcome->InstallRun()->OnTimer();
    }
    EXPECT_TRUE(wizard->isEnabled());
    EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
    EXPECT_TRUE(wizard->button(QWizard::CancelButton)->isEnabled());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Scanner USB driver installed succesfully.");
}

TEST_F(WizardTest, ScreenshotOfTheWelcomePage) {
    Make(false, 0, true);
    wizard->resize(640, 480);
    // Lets the layout follow the new size before the picture is taken.
    QCoreApplication::processEvents();
    const char* dir = std::getenv("QLN_TEST_BINARY_DIR");
    const std::filesystem::path out = std::filesystem::path(dir ? dir : ".") / "screenshots";
    std::filesystem::create_directories(out);
    // The platform name is part of the file name, so runs on different Qt platforms do not
    // overwrite each other's picture.
    const std::string platform = QGuiApplication::platformName().toStdString();
    EXPECT_TRUE(wizard->grab().save(
        QString::fromStdString((out / ("spanlar-wizard-welcome-" + platform + ".png")).string())));
}


// The starting code: busy with the own pair while the wizard runs, free
// after; a run that changed nothing rebuilds nothing; one that did rebuilds.
TEST(RunAddScannerWizard, BusyWhileItRunsAndARebuildOnlyAfterAChange) {
    // The first round cancels on the welcome page and must report no change; the second goes on
    // past the connection page and must report one. Each round builds its own scanner, folder and
    // window.
    for (const bool toConnection : {false, true}) {
        App();
        ASSERT_NE(traytest::KeepScannerLibraryMapped(), nullptr);
        Scanners scanner;
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        settings_test::FreshRoot root;
        const std::filesystem::path library = root.path("lib/libQlnLowLevel64.so");
        std::filesystem::create_directories(library.parent_path());
        std::ofstream(library) << "x";
        TrayDlgSeams s;
        s.shell = std::make_unique<NoShell>();
        s.messages = std::make_unique<Silent>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = 0;
        s.libraryPath = library.string();
        s.startReader = false;
        s.detectUsbScanner = [] { return 0; };
        auto window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", BrandIndexOf(0), true), std::move(s));
        ASSERT_TRUE(window->Create());
        QCoreApplication::processEvents();
        // Read after Create and its events, so that rescans from the start-up are not counted as
        // the wizard's.
        const int rescans = window->Rescans();
        bool busyDuring = false;
        // RunAddScannerWizard returns only when the wizard has ended, so the test drives it from
        // this timer, which fires in the event loop that runs meanwhile.
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            CAddScannerWizard* wizard = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<CAddScannerWizard*>(w); found && found->isVisible())
                    wizard = found;
            if (!wizard)
                return;
            // Stopped before the wizard is driven, so that no later tick can press its buttons a
            // second time.
            look.stop();
            busyDuring = window->Tray().IsOwnBusy();
            if (toConnection)
                wizard->next();  // the connection page
            if (toConnection)
                wizard->next();  // its Next counts as a change
            // Ends the wizard and lets RunAddScannerWizard return. Neither the welcome nor the
            // selection page asks a question, so the prompt needs no answer ready.
            wizard->reject();
        });
        look.start();
        qln::op::ScriptedPrompt prompt;
        qln::op::ScopedOperatorPrompt scoped(prompt);
        // The selection page's search finds no adapter to broadcast on.
        qln::lowlevel::net::NetworkHelperOptions noAdapters;
        // An empty adapter list leaves the search nothing to send on. The scoped helpers and the
        // prompt have to live until the call below returns.
        noAdapters.adapters = [] { return std::vector<qln::lowlevel::net::AdapterItem>{}; };
        qln::lowlevel::net::ScopedNetworkHelpers helpers(noAdapters);
        EXPECT_EQ(RunAddScannerWizard(*window, false, 0), toConnection);
        EXPECT_TRUE(busyDuring);
        EXPECT_FALSE(window->Tray().IsOwnBusy());
        // Without a change the count stays; with one it rises by exactly 1, so a second rebuild
        // would fail as well.
        EXPECT_EQ(window->Rescans(), rescans + (toConnection ? 1 : 0));
        // The window is destroyed while the fake scanner is still installed; the fake itself dies
        // at the end of the round.
        window.reset();
        InstallFakeScanner(nullptr);
    }
}

}  // namespace

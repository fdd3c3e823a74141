// The tray window over the stand-in scanner library with two network
// scanners: the selector's entries, the same scanner again after a refill,
// the "< Add... >" entry, suspend, device change by the library ini, and the
// reader's prompt refresh.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "settings_test_support.h"
#include "tray_test_support.h"
#include "spanlar/CoreLog.h"
#include "spanlar/OneTouch.h"
#include "spanlar/PowerState.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/SecondaryDialogs.h"
#include "spanlar/windows/TrayDlg.h"

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::traytest;

// Widgets need a QApplication, so SetUp calls this before anything else.
QApplication& App() { return traytest::TestApp("tray_scanner_test"); }

// Two network scanners, 100 "Scanner Alpha" and 101 "Scanner Beta".
class TwoScanners : public InquiringFakeScanner {
public:
    // Steps through the scanners one per call. A nonzero `first` restarts at 100, and -117 reports
    // that there are no more: with two scanners the answers are 100, 101, -117.
    int GetNextScanner(int* id, int* isOpen, int first) override {
        if (first)
            at = 0;
        if (at >= count.load())
            return -117;
        *id = 100 + at;
        *isOpen = 0;
        ++at;
        return 0;
    }
    // A handle other than 100 gets the Beta name. snprintf cuts the text to `size` and terminates
    // it, so a small buffer is not overrun.
    int GetScannerNameToDisplay(int h, char* buffer, unsigned char size) override {
        const char* name = h == 100 ? "Scanner Alpha (IP)" : "Scanner Beta (IP)";
        std::snprintf(buffer, size, "%s", name);
        return 0;
    }
    // Tests set this before the window is made. With 0 even the first call returns -117.
    std::atomic<int> count{2};
    // The position is kept between calls, so two enumerations must not overlap.
    int at = 0;
};

// Stands in for the status page and notes which device was evaluated, a null pointer for no
// scanner included.
class RecordingStatus : public CTrayPage0 {
public:
    // The pointers are kept for comparison and are not owned.
    std::vector<CScannerDevice*> evaluated;
    int UpdateStatus(CScannerDevice* s, std::string& text) override {
        evaluated.push_back(s);
        text.clear();
        return 3;
    }
};

// Counts requests to add a scanner in place of the page's own action.
class CountingNetwork : public CTrayPage5 {
public:
    int adds = 0;
    void OnAdd() override { ++adds; }
};


class TrayScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_NE(traytest::KeepScannerLibraryMapped(), nullptr);
        // The power state belongs to the process, not to the window. It is reset here and again in
        // TearDown, so a suspend in one test does not reach the next.
        traytest::ResetPowerState();
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        // No file exists at this path until a test calls WriteIni.
        ini = root.path("QlnLowLevel64.INI");
        ::setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);
    }
    void TearDown() override {
        // The window goes first, while the fake scanner it works with is still installed.
        window.reset();
        InstallFakeScanner(nullptr);
        ::unsetenv("QLN_LOWLEVEL_INI");
        traytest::ResetPowerState();
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file when
    // this returns. Call it before Make.
    void WriteIni(const std::string& text) { std::ofstream(ini) << text; }
    CTrayDlg& Make(bool waitForList = true, int oemType = 0) {
        TrayDlgSeams s;
        s.shell = std::make_unique<NoShell>();
        s.messages = std::make_unique<Silent>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = oemType;
        s.detectUsbScanner = [] { return 0; };
        // The page goes to the window and the fixture keeps a plain pointer, which is valid only
        // as long as the window lives.
        s.makeStatusPage = [this] {
            auto p = std::make_unique<RecordingStatus>();
            status = p.get();
            return p;
        };
        s.makeNetworkPage = [this] {
            auto p = std::make_unique<CountingNetwork>();
            network = p.get();
            return p;
        };
        window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", 0, true), std::move(s));
        window->SetStartIconic(true);
        EXPECT_TRUE(window->Create());
        // The first fill asked the reader for the list; fill again once it is there.
        if (waitForList)
            EXPECT_TRUE(Eventually([&] { return window->Reader()->GetScannerList(false) != nullptr; }));
        else
            Eventually([&] { return !window->Reader()->IsRebuilding(); }, 2000);
        // The fill during creation came before the list was there, so the entries the tests look
        // at come from this one.
        window->FillScannerSelector(-1, true);
        return *window;
    }
    std::vector<QString> Texts() {
        std::vector<QString> t;
        for (int i = 0; i < window->Selector()->count(); ++i)
            t.push_back(window->Selector()->itemText(i));
        return t;
    }

    settings_test::FreshRoot root;
    std::string ini;
    TwoScanners scanner;
    RecordingStatus* status = nullptr;
    CountingNetwork* network = nullptr;
    // Declared last and so destroyed first, before the scanner and the folder above it.
    std::unique_ptr<CTrayDlg> window;
};

TEST_F(TrayScannerTest, TwoScannersAndTheAddEntry) {
    Make();
    EXPECT_EQ(Texts(), (std::vector<QString>{"Scanner Alpha (IP)", "Scanner Beta (IP)", "< Add... >"}));
    EXPECT_EQ(window->SelectorIndex(), 0);
    ASSERT_NE(window->SelectedScanner(), nullptr);
    EXPECT_EQ(window->SelectedScanner()->ScannerNumber(), 100);
    // The network page must follow the selector and hold the very same device object.
    EXPECT_EQ(window->NetworkPage()->Scanner(), window->SelectedScanner());
    EXPECT_TRUE(window->IsTimerRunning(kTimerScannerCheck));
}

// The log says what the selector offers: a support case (and the package's
// own check) tells from it whether this edition lets the user add a scanner.
TEST_F(TrayScannerTest, TheSelectorsLogLineSaysWhetherItOffersToAddAScanner) {
    // OEM type 0 offers the add entry and type 2 does not. Apart from that the two lines are
    // equal.
    for (const auto& [oem, line] : {std::pair<int, std::string>{0, "scanner selector: Scanner Alpha (IP), "
                                                                   "Scanner Beta (IP), < Add... >"},
                                    std::pair<int, std::string>{2, "scanner selector: Scanner Alpha (IP), "
                                                                   "Scanner Beta (IP)"}}) {
        SCOPED_TRACE(oem);
        std::vector<std::string> log;
        // The sink writes into a local vector, so the previous sink has to be back before the loop
        // body ends.
        const CoreLogSink previous = SetCoreLogSink([&](const std::string& l) { log.push_back(l); });
        Make(true, oem);
        window->FillScannerSelector(-1, true);  // the same entries: said once
        SetCoreLogSink(previous);
        window.reset();
        // Make has already logged these entries and the extra fill repeats them. A count of 2
        // would mean that unchanged entries are logged again.
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << ::testing::PrintToString(log);
    }
}

TEST_F(TrayScannerTest, ThePollCycleFillsTheSelectorOnceTheReaderHasTheList) {
    TrayDlgSeams s;
    s.shell = std::make_unique<NoShell>();
    s.messages = std::make_unique<Silent>();
    s.power = std::make_unique<SilentPower>();
    s.oemType = 0;
    s.detectUsbScanner = [] { return 0; };
    // The window is built here and not by Make, whose own second fill would hide what the poll
    // cycle does.
    window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", 0, true), std::move(s));
    ASSERT_TRUE(window->Create());
    EXPECT_EQ(window->Selector()->itemText(0), "No scanners found");
    // The cycle can only show a list that the reader has finished, so the test waits for it before
    // the timer call.
    ASSERT_TRUE(Eventually([&] { return window->Reader()->GetScannerList(false) != nullptr; }));
    // No scanner yet (level 1): the next cycle re-reads the list.
    window->OnTimer(kTimerPoll);
    EXPECT_EQ(Texts(), (std::vector<QString>{"Scanner Alpha (IP)", "Scanner Beta (IP)", "< Add... >"}));
}

TEST_F(TrayScannerTest, TheSameScannerIsSelectedAgainByItsTextAfterARefill) {
    Make();
    window->Selector()->setCurrentIndex(1);
    // The test calls the handler itself after moving the box, so that the window's selection is
    // sure to follow.
    window->OnSelectorChanged(1);
    EXPECT_EQ(window->SelectorIndex(), 1);
    EXPECT_EQ(window->SelectedScanner()->ScannerNumber(), 101);
    // Although 0 is passed, Beta at index 1 stays selected: the match by text decides.
    window->FillScannerSelector(0, true);
    EXPECT_EQ(window->SelectorIndex(), 1);
    EXPECT_EQ(window->Selector()->currentIndex(), 1);
    EXPECT_EQ(window->SelectedScanner()->ScannerNumber(), 101);
}

TEST_F(TrayScannerTest, TheAddEntryRestoresTheOldSelection) {
    Make();
    window->OnSelectorChanged(1);
    // Index 2 is the add entry, straight after the two scanners.
    window->Selector()->setCurrentIndex(2);
    window->OnSelectorChanged(2);
    EXPECT_EQ(network->adds, 1);
    // The add entry is an action, not a scanner. Box and device must both be back at Beta, or the
    // window would show one thing and use another.
    EXPECT_EQ(window->Selector()->currentIndex(), 1);
    EXPECT_EQ(window->SelectedScanner()->ScannerNumber(), 101);
}

TEST_F(TrayScannerTest, SuspendEmptiesTheListAndTheSelector) {
    Make();
    window->OnPowerBroadcast(kPowerSuspend);
    // Selection and list are gone as soon as the broadcast returns. The refill below is what
    // brings up the standby text.
    EXPECT_EQ(window->SelectedScanner(), nullptr);
    EXPECT_EQ(window->Reader()->GetScannerList(false), nullptr);
    window->FillScannerSelector(-1, true);
    EXPECT_EQ(Texts(), (std::vector<QString>{"Recovering after PC standby", "< Add... >"}));
}

struct DeviceChangeCase {
    // Text of the library ini, where an empty string writes no setting at all.
    const char* ini;
    int rescans;
};
class DeviceChange : public TrayScannerTest, public ::testing::WithParamInterface<DeviceChangeCase> {};
TEST_P(DeviceChange, WithScannersRescansOnlyWhenTheIniSaysOn) {
    WriteIni(GetParam().ini);
    Make();
    // Creating the window may count rescans of its own, so the test looks at the difference.
    const int before = window->Rescans();
    window->OnDeviceChange(kDeviceNodesChanged);
    EXPECT_EQ(window->Rescans() - before, GetParam().rescans);
}
// The value is matched without regard to case. OFF and a missing setting both leave the list
// alone.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceChange,
                         ::testing::Values(DeviceChangeCase{"[USB]\nDEVICECHANGE=ON\n", 1},
                                           DeviceChangeCase{"[USB]\nDEVICECHANGE=on\n", 1},
                                           DeviceChangeCase{"[USB]\nDEVICECHANGE=OFF\n", 0},
                                           DeviceChangeCase{"", 0}));

TEST_F(TrayScannerTest, PasswordProtectionFromTheLibraryIni) {
    WriteIni("[UDP]\nPASSWORDPROTECTION=On\n");
    Make();
    EXPECT_TRUE(window->PasswordProtection());
    // What the core's settings dialog asks before it offers the change.
    EXPECT_TRUE(window->IsPasswordProtectionOn());
}

// Answers the next modal dialog as a person would: fills it in, then OK or
// Cancel. What the test learns of it (the dialog is gone after its answer).
struct Shown {
    bool seen = false;
    QString name;
    QThread* thread = nullptr;
};
// Call this before the code that opens the dialog, since that call blocks. The timer then fires
// inside the dialog's own event loop and answers from there. `shown` must outlive the answer.
void AnswerNextDialog(std::function<void(QDialog*)> fill, bool ok, Shown* shown) {
    // On the heap, because the timer has to live on after this function returns.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stopped before the answer, so that a later tick cannot answer another dialog.
        // deleteLater is needed because this code runs within the timer's own signal.
        timer->stop();
        timer->deleteLater();
        shown->seen = true;
        shown->name = d->objectName();
        shown->thread = d->thread();
        // The fields are filled before accept, since accepting is what lets the caller go on and
        // read them.
        fill(d);
        if (ok)
            d->accept();
        else
            d->reject();
    });
    timer->start();
}

TEST_F(TrayScannerTest, TheCoresPasswordQuestionShowsTheEntryDialog) {
    Make();
    Shown shown;
    AnswerNextDialog(
        [](QDialog* d) {
            auto* entry = qobject_cast<CScannerPasswordEnterDlg*>(d);
            ASSERT_NE(entry, nullptr);
            entry->Edit()->setText(QStringLiteral("s3cret"));
        },
        true, &shown);
    std::string typed;
    EXPECT_TRUE(window->AskScannerPassword(typed));
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.name, QStringLiteral("dialog193"));
    EXPECT_EQ(typed, "s3cret");

    // A fresh record, so that `seen` speaks for the second dialog and not for the first.
    shown = Shown{};
    AnswerNextDialog([](QDialog*) {}, false, &shown);
    typed.clear();
    EXPECT_FALSE(window->AskScannerPassword(typed));
    EXPECT_TRUE(shown.seen);
}

TEST_F(TrayScannerTest, APasswordAskedByAWorkerThreadIsShownOnTheWindowsThread) {
    Make();
    Shown shown;
    AnswerNextDialog(
        [](QDialog* d) { qobject_cast<CScannerPasswordEnterDlg*>(d)->Edit()->setText(QStringLiteral("pw")); }, true,
        &shown);
    std::string typed;
    // -1 means no answer yet, 1 is OK and 0 is Cancel.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = window->AskScannerPassword(typed) ? 1 : 0; });
    // The worker waits for a dialog that this thread must show, so events have to be processed
    // here. Joining straight away would block both threads.
    EXPECT_TRUE(Eventually([&] {
        QCoreApplication::processEvents();
        return answer.load() != -1;
    }));
    // The worker has finished writing `typed` once this returns, so it can be read below.
    worker.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(typed, "pw");
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.thread, window->thread());
}

TEST_F(TrayScannerTest, APasswordChangeForAScannerWithoutOneDisablesTheOldField) {
    Make();
    Shown shown;
    // Starts as true and is set while the dialog is open, because the dialog is gone when the
    // result is checked.
    bool oldEnabled = true;
    AnswerNextDialog(
        [&](QDialog* d) {
            auto* change = qobject_cast<CScannerPasswordChangeDlg*>(d);
            ASSERT_NE(change, nullptr);
            oldEnabled = change->OldEdit()->isEnabled();
            change->NewEdit()->setText(QStringLiteral("new1"));
            change->ConfirmEdit()->setText(QStringLiteral("new1"));
        },
        true, &shown);
    // The old text starts as "x", so the empty string at the end shows that the call has
    // overwritten it.
    std::string oldText = "x", newText;
    EXPECT_TRUE(window->AskPasswordChange(false, oldText, newText));
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.name, QStringLiteral("dialog194"));
    EXPECT_FALSE(oldEnabled);
    EXPECT_EQ(newText, "new1");
    EXPECT_EQ(oldText, "");
}

TEST_F(TrayScannerTest, TheOneTouchReservationOfAProtectedScannerAsksForThePassword) {
    Make();
    CScannerDevice* device = window->SelectedScanner();
    ASSERT_NE(device, nullptr);
    // Sets bit 0 of the features, which makes the scanner count as protected here, and keeps the
    // other bits.
    device->SetNumericProperty(naAdvancedScannerFeatures, device->GetNumericProperty(naAdvancedScannerFeatures) | 1);
    SetVedEruruDevice(device);
    Shown shown;
    AnswerNextDialog([](QDialog*) {}, false, &shown);
    // Cancelled: no reservation is started.
    EXPECT_FALSE(StartVedEruruReservation(*window));
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.name, QStringLiteral("dialog193"));
    // The reservation's device is kept outside the window, so it is cleared before TearDown
    // destroys the window.
    SetVedEruruDevice(nullptr);
}

TEST_F(TrayScannerTest, AnUnreadableLibraryIniGivesTheDefaults) {
    std::filesystem::create_directories(ini);  // a folder where the file belongs
    Make();
    EXPECT_FALSE(window->PasswordProtection());
    EXPECT_FALSE(window->DeviceChangeRescan());
}

TEST_F(TrayScannerTest, ThePromptRefreshEvaluatesTheSelectedScanner) {
    Make();
    // The selection's own refresh evaluates "no scanner" first; only the
    // prompt refresh's evaluation counts here.
    QCoreApplication::processEvents();
    // Cleared after the pending events have run, so the first entry from here on belongs to the
    // prompt refresh.
    status->evaluated.clear();
    window->OnErrorListAvailableAgain();
    ASSERT_TRUE(Eventually([&] { return !status->evaluated.empty(); }, 2000));
    EXPECT_EQ(status->evaluated.front(), window->SelectedScanner());
}

// The main window as the user sees it, saved under the build's
// "screenshots" folder (on the xcb platform of a virtual display, label
// xvfb, and offscreen in the unit run).
struct ShotCase {
    int scanners;
    const char* file;
    const char* firstEntry;
};
class Screenshot : public TrayScannerTest, public ::testing::WithParamInterface<ShotCase> {};
TEST_P(Screenshot, TheMainWindow) {
    // Set before Make, since the reader asks for the scanners as soon as the window is created.
    scanner.count = GetParam().scanners;
    Make(GetParam().scanners > 0);
    EXPECT_EQ(window->Selector()->itemText(0), GetParam().firstEntry);
    window->ShowMainWindow(false);
    QCoreApplication::processEvents();
    const QPixmap shot = window->grab();
    // On a display with a scale factor the pixmap has more pixels than the window has units, hence
    // at least and not equal.
    EXPECT_GE(shot.width(), window->width());
    EXPECT_FALSE(shot.toImage().isNull());
    // Without this variable the window is still drawn and checked, but no picture is saved.
    if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
        const QString folder = QString::fromUtf8(bin) + "/screenshots";
        QDir().mkpath(folder);
        // The platform name is part of the file name, so a run on xcb and one offscreen do not
        // overwrite each other's picture.
        EXPECT_TRUE(shot.save(folder + "/" + GetParam().file + "-" + QGuiApplication::platformName() + ".png"));
    }
    window->HideMainWindow();
}
INSTANTIATE_TEST_SUITE_P(Cases, Screenshot,
                         ::testing::Values(ShotCase{2, "spanlar-two-scanners", "Scanner Alpha (IP)"},
                                           ShotCase{0, "spanlar-no-scanners", "No scanners found"}));

}  // namespace

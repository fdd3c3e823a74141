// The One-Touch page: the assignments by event in the registry, the icons by
// key mask, the marker of a pressed button and the reservation controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "lowlevel/settings/registry_layout.h"
#include "settings_test_support.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/OneTouchPage.h"

namespace qln::spanlar {
namespace {

QApplication& OneTouchApp() {
    static int argc = 1;
    static char name[] = "onetouch_page_test";
    static char* argv[] = {name, nullptr};
    // An application that already exists is reused, as Qt allows only one per process. The cast
    // relies on it being a QApplication.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Both files of the program share the one application object.
        return qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    }();
    return *app;
}

// Reads the stored values afresh on each call, so a check sees what was saved and not what the
// page shows.
lowlevel::ButtonEventCommands Values() { return lowlevel::ReadButtonEventCommands(); }

// The page talks to a real CScannerDevice and a fresh settings root, while reservation, sleep and
// launch go through ports whose lambdas read the fields below. Changing a field in mid-test
// therefore changes the answer at the page's next question.
class OneTouchPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        OneTouchApp();
        device.SetNumericProperty(naScannerKeyMask, 0x08 | 0x10 | 0x20 | 0x800);
        // The codes give buttons 1 to 4 the events copy (34), scan (35), e-mail (33) and start
        // (131).
        device.SetNumericProperty(naApplicationKey1, 34);
        device.SetNumericProperty(naApplicationKey2, 35);
        device.SetNumericProperty(naApplicationKey3, 33);
        device.SetNumericProperty(naApplicationKey4, 131);
        OneTouchReservationPort port;
        port.available = [this] { return available; };
        port.reservedByThisPc = [this] { return mine; };
        port.status = [](std::string& s, std::string& c) {
            s = "The One-Touch buttons on the scanner are reserved by OTHERPC since 01/01-2026 10:00:00 ";
            c = "Reserve One-Touch";
        };
        // Only counts. It does not change who holds the reservation, so tests set mine themselves.
        port.toggle = [this] { ++toggles; };
        page.SetReservationPort(port);
        OneTouchWindowPort w;
        w.asleep = [this] { return asleep; };
        w.isFactoryStation = [this] { return factory; };
        // Keeps the name and the event type; the third argument is not checked.
        w.launch = [this](const std::string& name, int type, int) { launched.emplace_back(name, type); };
        page.SetWindowPort(w);
    }
    // Assignments have to be written before this call, since opening the page reads them and may
    // write normalised values back.
    void Open(std::vector<std::string> apps) {
        // The empty name with true starts the list over with one entry, "<None>" at index 0. The
        // names that follow begin at 1: with Alpha and Beta, Beta is 2.
        page.SetApplicationList("", true);
        for (const auto& a : apps)
            page.SetApplicationList(a, false);
        page.SetScanner(&device);
        page.resize(480, 460);
        page.show();
        page.EnsureCreated();
        page.OnSetActive();
    }
    void Write(const std::string& copy, const std::string& scan, const std::string& email, const std::string& start) {
        lowlevel::ButtonEventCommands c;
        c.copyEvent = copy;
        c.scanEvent = scan;
        c.emailEvent = email;
        c.startEvent = start;
        lowlevel::WriteButtonEventCommands(c);
    }
    // Members are initialised in the order of their declaration, and a widget needs the
    // application object. This has to stay above page; the call in SetUp would come too late for
    // it.
    bool appReady = (OneTouchApp(), true);
    settings_test::FreshRoot root;
    CScannerDevice device{1};
    CTrayPage3 page;
    // Nonzero means that reservation is available; 0 takes its controls off the page.
    int available = 5;
    bool mine = false, asleep = false, factory = false;
    int toggles = 0;
    std::vector<std::pair<std::string, int>> launched;
};

// One-Touch page table: copy 34/50/129, scan 35/49/128, e-mail 33/51/64/130,
// start 131. (The launch of a pressed button reads 49 and 50 the other way
// round; that table belongs to the main window's launch.)
struct CodeCase {
    int code, type, icon;
};
// Checks the pure lookup from code to event type and icon, without page or device. A code outside
// the table, such as 36 or -1, gives 0 for both.
class OneTouchCodes : public ::testing::TestWithParam<CodeCase> {};
TEST_P(OneTouchCodes, OneTouchPageTableGivesTypeAndIcon) {
    EXPECT_EQ(OneTouchEventType(GetParam().code), GetParam().type);
    EXPECT_EQ(OneTouchIconResource(GetParam().code), GetParam().icon);
}
INSTANTIATE_TEST_SUITE_P(Table, OneTouchCodes,
                         ::testing::Values(CodeCase{34, 1, 233}, CodeCase{50, 1, 237}, CodeCase{129, 1, 240},
                                           CodeCase{35, 2, 235}, CodeCase{49, 2, 236}, CodeCase{128, 2, 239},
                                           CodeCase{33, 3, 234}, CodeCase{51, 3, 238}, CodeCase{64, 3, 241},
                                           CodeCase{130, 3, 241}, CodeCase{131, 4, 256}, CodeCase{0, 0, 0},
                                           CodeCase{36, 0, 0}, CodeCase{-1, 0, 0}));

TEST_F(OneTouchPageTest, DashWithoutDefaultApplicationStaysWhileNoneSelected) {
    Write("-", "-", "-", "-");
    Open({"Alpha", "Beta"});
    EXPECT_EQ(page.List(1)->currentIndex(), 0);
    EXPECT_EQ(page.List(1)->currentText(), QStringLiteral("<None>"));
    // The list shows index 0, but the saved index is -1: "-" found no default application here,
    // and the difference keeps applying from turning it into "*".
    EXPECT_EQ(page.SavedIndex(1), -1);
    EXPECT_EQ(Values().copyEvent, "-");
    page.OnApply();
    EXPECT_EQ(Values().copyEvent, "-");
    // A choice replaces it.
    page.List(1)->setCurrentIndex(2);
    // Setting the index in code is not yet a user's choice; the page learns of it through this
    // call.
    page.OnSelectionConfirmed(1);
    page.OnApply();
    EXPECT_EQ(Values().copyEvent, "Beta");
}

TEST_F(OneTouchPageTest, NameNoLongerInstalledBecomesStar) {
    Write("Gone", "Alpha", "*", "");
    Open({"Alpha", "imbrio"});
    EXPECT_EQ(page.List(1)->currentIndex(), 0);
    // Opening the page normalises: "Gone" -> "*", empty -> "-" -> the default application.
    EXPECT_EQ(Values().copyEvent, "*");
    EXPECT_EQ(Values().scanEvent, "Alpha");
    EXPECT_EQ(Values().emailEvent, "*");
    // Traced for start: the empty value becomes "-", "-" stands for the default application, and
    // that is found as "imbrio" in the list.
    EXPECT_EQ(Values().startEvent, "imbrio");
    EXPECT_EQ(page.List(4)->currentText(), QStringLiteral("imbrio"));
}

TEST_F(OneTouchPageTest, DefaultApplicationFoundIgnoringCase) {
    Open({"Alpha", "IMBRIO"});
    // Only the default application is looked up regardless of case: "-" finds IMBRIO at 2.
    // Ordinary names must match exactly, and one that is not found gives 0, the "<None>" entry.
    EXPECT_EQ(page.FindApplication("-"), 2);
    EXPECT_EQ(page.FindApplication("*"), 0);
    EXPECT_EQ(page.FindApplication("alpha"), 0);
    EXPECT_EQ(page.FindApplication("Alpha"), 1);
}

TEST_F(OneTouchPageTest, TwoButtonsOfOneEventShareTheValueAndTheLastListWins) {
    device.SetNumericProperty(naApplicationKey3, 49);  // scan, like button 2's 35
    Write("*", "*", "*", "*");
    Open({"Alpha", "Beta"});
    page.List(2)->setCurrentIndex(1);
    page.List(3)->setCurrentIndex(2);
    page.OnSelectionConfirmed(2);
    page.OnApply();
    // Both lists write the scan event. List 2 holds Alpha and list 3 Beta; list 3 is saved later,
    // so Beta stays, although only list 2 was confirmed.
    EXPECT_EQ(Values().scanEvent, "Beta");
}

// Selecting a scanner toggles the reservation by itself for this OEM type, but only if there is a
// scanner, reservation is available and this PC does not hold it yet. Toggling while it is held
// would be a second press of the same switch.
TEST_F(OneTouchPageTest, OemFiveReservesOnSelectionUnlessHeld) {
    page.SetOemType(5);
    page.SetScanner(&device);
    EXPECT_EQ(toggles, 1);
    mine = true;
    page.SetScanner(&device);
    EXPECT_EQ(toggles, 1);
    mine = false;
    available = 0;
    page.SetScanner(&device);
    EXPECT_EQ(toggles, 1);
    page.SetScanner(nullptr);
    EXPECT_EQ(toggles, 1);
}

TEST_F(OneTouchPageTest, IconsOnlyForTheMasksButtons) {
    // Bits 0x08 and 0x20 stand for buttons 1 and 3; the other two lose their icons, and button 2
    // its list as well.
    device.SetNumericProperty(naScannerKeyMask, 0x08 | 0x20);
    Open({"Alpha"});
    EXPECT_TRUE(page.IconControl(1)->isVisible());
    EXPECT_FALSE(page.IconControl(2)->isVisible());
    EXPECT_FALSE(page.List(2)->isVisible());
    EXPECT_TRUE(page.IconControl(3)->isVisible());
    EXPECT_FALSE(page.IconControl(4)->isVisible());
    EXPECT_FALSE(page.IconControl(1)->pixmap().isNull());
    EXPECT_EQ(page.IconControl(1)->width(), CTrayPage3::IconSize());
}

TEST_F(OneTouchPageTest, PendingCodeShowsItsMarkerOnce) {
    page.SetPendingButtonCode(33);
    Open({"Alpha"});
    EXPECT_FALSE(page.Marker(1)->isVisible());
    EXPECT_TRUE(page.Marker(3)->isVisible());
    // Activating the page uses the code up, so the marker of button 3 (code 33) does not return at
    // the next activation.
    EXPECT_EQ(page.PendingButtonCode(), 0);
    page.OnKillActive();
    EXPECT_FALSE(page.Marker(3)->isVisible());
    page.SetPendingButtonCode(99);  // no button has it: all hidden
    page.OnSetActive();
    for (int k = 1; k <= 4; ++k)
        EXPECT_FALSE(page.Marker(k)->isVisible()) << k;
}

TEST_F(OneTouchPageTest, ReservationControlsFollowSleep) {
    Open({"Alpha"});
    EXPECT_TRUE(page.StatusLabel()->isVisible());
    EXPECT_TRUE(page.StatusLabel()->text().contains(QStringLiteral("OTHERPC")));
    EXPECT_TRUE(page.ReserveButton()->isEnabled());
    EXPECT_FALSE(page.SleepLabel()->isVisible());
    // Sleep replaces the status, the hint and the button with the sleep label. The port is asked
    // again only on Refresh.
    asleep = true;
    page.Refresh();
    EXPECT_FALSE(page.StatusLabel()->isVisible());
    EXPECT_FALSE(page.HintLabel()->isVisible());
    EXPECT_FALSE(page.ReserveButton()->isVisible());
    EXPECT_FALSE(page.ReserveButton()->isEnabled());
    EXPECT_TRUE(page.SleepLabel()->isVisible());
    // Without reservation even the sleep label goes, although the scanner is still asleep.
    available = 0;
    page.Refresh();
    EXPECT_FALSE(page.SleepLabel()->isVisible());
    EXPECT_FALSE(page.StatusLabel()->isVisible());
}

TEST_F(OneTouchPageTest, ReserveButtonTogglesAndRestartsTheTimer) {
    Open({"Alpha"});
    page.ReserveButton()->click();
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(page.ReserveButton()->isEnabled());
    EXPECT_TRUE(page.TimerRunning());
    // Called directly in place of waiting for the timer. Until it fires the button stays disabled,
    // which keeps a second click from toggling again at once.
    page.OnTimer();
    EXPECT_TRUE(page.ReserveButton()->isEnabled());
}

TEST_F(OneTouchPageTest, IconClickRunsTheEventOnlyOnAFactoryStation) {
    Write("Alpha", "*", "*", "*");
    Open({"Alpha"});
    page.OnIconClicked(1);
    EXPECT_TRUE(launched.empty());
    factory = true;
    page.OnIconClicked(1);
    page.OnIconClicked(2);
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0], std::make_pair(std::string("Alpha"), 1));
    // A button without an application launches too, with "*" as the name and its event type, here
    // 2 for scan.
    EXPECT_EQ(launched[1], std::make_pair(std::string("*"), 2));
}

TEST_F(OneTouchPageTest, ApplicationListOfNoneOrAHundredNames) {
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i)
        many.push_back("App " + std::to_string(i));
    Write("App 99", "*", "*", "*");
    Open(many);
    // The 100 names and "<None>".
    EXPECT_EQ(page.List(1)->count(), 101);
    EXPECT_EQ(page.List(1)->currentText(), QStringLiteral("App 99"));
    CTrayPage3 empty;
    empty.SetApplicationList("", true);
    empty.SetApplicationList("", false);  // an empty name is not added
    EXPECT_EQ(empty.Applications().size(), 1u);
}

TEST_F(OneTouchPageTest, UnappliedChangesSurviveAReload) {
    Write("*", "*", "*", "*");
    Open({"Alpha"});
    page.List(1)->setCurrentIndex(1);
    page.OnSelectionConfirmed(1);
    // The stored value is still "*", so the reload has a reason to reset the list; the unapplied
    // choice of Alpha has to win.
    Write("*", "*", "*", "*");
    page.ReloadAssignments();
    EXPECT_EQ(page.List(1)->currentIndex(), 1);
    EXPECT_TRUE(page.IsModified());
    page.OnCancel();
    EXPECT_FALSE(page.IsPageModified());
    // Cancelling drops the choice without saving it.
    EXPECT_EQ(Values().copyEvent, "*");
}

// The page as the user sees it: four buttons, reserved by another PC; saved
// under the build's "screenshots" folder (xcb under xvfb, label xvfb).
TEST_F(OneTouchPageTest, ScreenshotFourButtonsReservedElsewhere) {
    Write("Alpha", "imbrio", "*", "-");
    Open({"Alpha", "imbrio"});
    QCoreApplication::processEvents();
    const QPixmap shot = page.grab();
    EXPECT_FALSE(shot.toImage().isNull());
    for (int k = 1; k <= 4; ++k)
        EXPECT_TRUE(page.IconControl(k)->isVisible()) << k;
    // The picture is saved only when the variable names a folder; otherwise the test just checks
    // that the page draws and shows four icons.
    if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
        const QString folder = QString::fromUtf8(bin) + "/screenshots";
        QDir().mkpath(folder);
        // The platform name in the file name keeps pictures from offscreen and xcb runs apart.
        EXPECT_TRUE(shot.save(folder + "/spanlar-onetouch-four-buttons-" + QGuiApplication::platformName() + ".png"));
    }
}

}  // namespace
}  // namespace qln::spanlar

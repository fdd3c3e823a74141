// The check of the USB scanner installation: each item missing alone, all of
// them present, a systemctl that is missing, and the capture of a program's
// output that writes much, nothing, or never ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "platform/run_program.h"
#include "settings_test_support.h"
#include "spanlar/windows/InstallUsbDriver.h"
#include "spanlar/windows/UsbDriverCheck.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "operator/OperatorPrompt.h"
#include "operator/QtOperatorPrompt.h"

namespace {

using namespace qln::spanlar;
namespace fs = std::filesystem;

// Writes an executable shell script. The stream is a temporary and closes at the end of its
// statement, so the text is on disk before the permissions are set and before anything runs the
// file; the system can refuse to execute a file that is still open for writing.
void Script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

// The state of the machine that a case pretends to have. The defaults describe a complete
// installation, so a case names just the fields it breaks.
struct Installation {
    bool serviceRule = true, libraryRule = true;
    bool groupExists = true, inDatabase = true, inSession = true;
    const char* active = "active";
    const char* enabled = "enabled";
    bool systemctl = true;
    bool nodeOpens = true;
};
// One broken installation and the report expected of it. An empty list in missing means installed,
// and a null textPart means that the text of missing items must be empty.
struct CheckCase {
    const char* what;
    Installation setup;
    std::vector<UsbCheckItemId> missing;
    const char* textPart;
};

class UsbCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(UsbCheck, EachItemMissingAloneGivesItsText) {
    const CheckCase& c = GetParam();
    const Installation& s = c.setup;
    settings_test::FreshRoot root;
    // The two rules go into different folders, so the check has to search the whole list and not
    // stop at the first folder that exists.
    const fs::path lib = root.path("lib/udev/rules.d"), etc = root.path("etc/udev/rules.d");
    fs::create_directories(lib);
    fs::create_directories(etc);
    if (s.serviceRule)
        std::ofstream(lib / kServiceRuleName) << "#\n";
    if (s.libraryRule)
        std::ofstream(etc / kLibraryRuleName) << "#\n";
    const fs::path systemctl = root.path("bin/systemctl");
    fs::create_directories(systemctl.parent_path());
    // The script prints the chosen word and exits as systemctl would: with "inactive" it prints
    // inactive, then [ inactive = active ] fails and its status 1 becomes the script's. With
    // systemctl false nothing is written and the path below names a file that does not exist.
    if (s.systemctl)
        Script(systemctl, std::string("case \"$1\" in is-active) echo ") + s.active + "; [ " + s.active +
                              " = active ];; is-enabled) echo " + s.enabled + "; [ " + s.enabled +
                              " = enabled ];; esac\n");
    // A folder never opens for writing, not even for root.
    const fs::path node = s.nodeOpens ? root.path("dev/node") : root.path("dev/folder");
    fs::create_directories(node.parent_path());
    if (s.nodeOpens)
        std::ofstream(node) << "";
    else
        fs::create_directories(node);

    UsbCheckOptions o;
    // The middle folder is not created here, so each case also takes the check past a rule folder
    // that is absent.
    o.ruleFolders = {lib, root.path("usr/lib/udev/rules.d"), etc};
    o.systemctl = systemctl.string();
    // The second node cannot be opened, yet "all present" expects nothing missing: a node flagged
    // true must not count against the access to the device.
    o.devices = [&] { return std::vector<UsbDeviceNode>{{node, false}, {"/nonexistent/service", true}}; };
    // Stands in for the lookup of the group, so the result does not depend on the accounts of the
    // machine that runs the test. The answers come back through the three references.
    o.groups = [&](const std::string& g, bool& exists, bool& db, bool& session) {
        EXPECT_EQ(g, "scanner");
        exists = s.groupExists;
        db = s.inDatabase;
        session = s.inSession;
        return true;
    };
    const UsbCheckReport r = CheckUsbInstallation(o);
    std::vector<UsbCheckItemId> missing;
    // Counts is what keeps one cause from being reported several times. In "no group" both
    // memberships are false too, but just Group is expected; in "not a member" the session is
    // false as well, but just GroupMember is expected.
    for (const UsbCheckItem& i : r.items)
        if (i.counts && !i.present)
            missing.push_back(i.id);
    EXPECT_EQ(missing, c.missing) << c.what;
    EXPECT_EQ(r.Installed(), c.missing.empty()) << c.what;
    if (c.textPart)
        EXPECT_NE(r.MissingText().find(c.textPart), std::string::npos) << r.MissingText();
    else
        EXPECT_EQ(r.MissingText(), "");
}

using I = UsbCheckItemId;
// The designated initializers leave the other fields at their defaults, so a new field of
// Installation needs a default that means "in order", or these cases would break more than they
// name.
INSTANTIATE_TEST_SUITE_P(
    Items, UsbCheck,
    ::testing::Values(
        CheckCase{"all present", {}, {}, nullptr},
        CheckCase{"service rule", {.serviceRule = false}, {I::ServiceRule}, "install the package qln-scanner"},
        CheckCase{"library rule", {.libraryRule = false}, {I::LibraryRule}, "70-qln-scanners.rules is not installed"},
        CheckCase{"no group", {.groupExists = false, .inDatabase = false, .inSession = false}, {I::Group}, "does not exist"},
        CheckCase{"not a member", {.inDatabase = false, .inSession = false}, {I::GroupMember},
                  "sudo adduser $USER scanner"},
        CheckCase{"not logged in again", {.inSession = false}, {I::SessionMember}, "log out and log in again"},
        CheckCase{"inactive", {.active = "inactive"}, {I::Service}, "sudo systemctl enable --now spanlar-service"},
        CheckCase{"disabled", {.enabled = "disabled"}, {I::Service}, "sudo systemctl enable --now spanlar-service"},
        CheckCase{"no systemctl", {.systemctl = false}, {I::Service}, "could not be checked"},
        CheckCase{"no access", {.nodeOpens = false}, {I::DeviceAccess}, "plug the scanner in again"}),
    [](const auto& info) {
        // GoogleTest takes letters, digits and underscores in a parameter name, so "not a member"
        // becomes not_a_member. The names must differ after this replacement, so two cases cannot
        // share the same text in what.
        std::string n;
        // The cast matters for characters beyond ASCII: isalnum is undefined for a negative char.
        for (const char ch : std::string(info.param.what))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// The answer has to match as a whole word, since "inactive" contains "active". A trailing newline
// is accepted, as is its absence.
TEST(UsbCheckOutput, SystemctlAnswers) {
    EXPECT_TRUE(ReadsActive("active\n"));
    EXPECT_FALSE(ReadsActive("inactive\n"));
    EXPECT_FALSE(ReadsActive(""));
    // The explicit length 7 keeps the zero byte and what follows it; built from the literal alone,
    // the view would end at "act".
    EXPECT_FALSE(ReadsActive(std::string_view("act\0ive", 7)));
    EXPECT_TRUE(ReadsEnabled("enabled\n"));
    // A static unit has no install section and cannot be enabled, so it counts as enabled.
    EXPECT_TRUE(ReadsEnabled("static"));
    EXPECT_FALSE(ReadsEnabled("masked\n"));
}

// One MiB is far more than a pipe usually holds, so the program would block on its write, and the
// call on the program, if the output were read after the exit or reading stopped once the buffer
// was full.
TEST(RunAndCapture, AMebibyteIsReadWhileTheProgramRunsAndTheRestDropped) {
    std::vector<char> buffer(4096);
    // The arguments are one string here, and the quotes keep the whole pipeline together as the
    // single argument after -c.
    const int rc = RunAndCapture("/bin/sh", "-c \"yes xy | head -c 1048576\"", buffer.data(), buffer.size());
    EXPECT_EQ(rc, 0);
    const std::string got(buffer.data());
    // 4096 bytes hold 4095 characters and the terminating zero.
    ASSERT_EQ(got.size(), 4095u);
    EXPECT_EQ(got.substr(0, 6), "xy\nxy\n");
    // RunCapture takes the arguments already separated and returns both output streams in one
    // string; a nonzero exit status is a result here, not a failure to run.
    const plat::CaptureResult r = plat::RunCapture({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, 100);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.output, "outerr");
}

TEST(RunAndCapture, AProgramThatSleepsIsStoppedAtTheBound) {
    plat::ScopedManualClock clock;
    // The first byte starts as 1, so finding '\0' afterwards proves that the call wrote an empty
    // string on a timeout and did not just leave the buffer as it was.
    char buffer[16] = {1};
    EXPECT_EQ(RunAndCapture("/bin/sleep", "40", buffer, sizeof buffer), -ETIMEDOUT);
    EXPECT_EQ(buffer[0], '\0');
}

// A failure to start comes back as a negative errno, which cannot be confused with a program's own
// exit status of 0 or more.
TEST(RunAndCapture, AMissingProgramGivesItsErrno) {
    char buffer[8];
    EXPECT_EQ(RunAndCapture("/nonexistent/systemctl", "is-active x", buffer, sizeof buffer), -ENOENT);
}

// Creates the one QApplication a process may have at the first call and hands out the same one
// afterwards. Tests with widgets must call it before they make any. argc and argv are static
// because QApplication keeps referring to them for as long as it lives.
QApplication& App() {
    static int argc = 1;
    static char name[] = "usb_check_test";
    static char* argv[] = {name, nullptr};
    // The platform has to be set before the constructor reads it. The last argument 0 of setenv
    // keeps a platform chosen from outside, so the screenshots can also be taken on a real
    // display.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A report with one present item and two missing ones, shared by the log, text and dialog tests.
// The three booleans of an item are, in order: present, checkable, counts.
UsbCheckReport MissingGroupMember() {
    UsbCheckReport r;
    r.items.push_back({UsbCheckItemId::Group, true, true, true, ""});
    r.items.push_back({UsbCheckItemId::GroupMember, false, true, true,
                       "You are not a member of the group scanner: run sudo adduser $USER scanner, then log out and "
                       "log in again."});
    r.items.push_back({UsbCheckItemId::Service, false, true, true,
                       "The USB scanner service is not installed or not running: run sudo systemctl enable --now "
                       "spanlar-service."});
    return r;
}

// The log's lines: each item with its state, what to do for a missing one,
// and an item the answer leaves out marked as not counted, without a text
// that would not hold for it.
TEST(UsbCheckLog, ALineForEachItemAfterTheSummary) {
    UsbCheckReport r = MissingGroupMember();
    // Missing but not counted: its text "log in again" must not appear in the line.
    r.items.push_back({UsbCheckItemId::SessionMember, false, true, false, "log in again"});
    // Not checkable takes precedence over missing, and here the text is kept as the reason.
    r.items.push_back({UsbCheckItemId::DeviceAccess, false, false, true, "not checkable here"});
    EXPECT_EQ(UsbCheckLogLines(r),
              (std::vector<std::string>{
                  "USB scanner installation: incomplete",
                  "USB scanner installation: group scanner: present",
                  "USB scanner installation: member of the group scanner: missing: You are not a member of the group "
                  "scanner: run sudo adduser $USER scanner, then log out and log in again.",
                  "USB scanner installation: service spanlar-service.service: missing: The USB scanner service is not "
                  "installed or not running: run sudo systemctl enable --now spanlar-service.",
                  "USB scanner installation: group scanner in this login session: missing (not counted)",
                  "USB scanner installation: access to the scanner's device: not checkable: not checkable here"}));
    UsbCheckReport all;
    all.items.push_back({UsbCheckItemId::ServiceRule, true, true, true, ""});
    EXPECT_EQ(UsbCheckLogLines(all), (std::vector<std::string>{"USB scanner installation: complete",
                                                               "USB scanner installation: device rule "
                                                               "70-spanlar-scanner.rules: present"}));
}

// Yes runs the check with the dialog disabled; the box tells the outcome.
struct PromptCase {
    bool installed;
    // The start of the message, not the whole: the failure text goes on with the list of items.
    const char* text;
};
class InstallPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(InstallPrompt, YesRunsTheCheckAndTellsTheOutcome) {
    App();
    const PromptCase& c = GetParam();
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    // Holds the check back until the test has seen the dialog in its running state; without it a
    // fast check could finish first. The future is shared so that the lambda holding it can be
    // copied.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    CInstallUsbDriver dialog(nullptr, [c, gate] {
        gate.wait();
        // A report without items counts as installed.
        return c.installed ? UsbCheckReport{} : MissingGroupMember();
    });
    dialog.show();
    // The click has to return while the check still waits at the gate, so the check cannot run on
    // this thread: the release comes further down and would not be reached.
    dialog.YesButton()->click();
    EXPECT_FALSE(dialog.isEnabled()) << "disabled while the check runs";
    // A tick before the check is done must change nothing.
    dialog.Run().OnTimer();
    EXPECT_TRUE(dialog.Run().Running());
    release.set_value();
    // The ticks are given by hand, without an event loop. 500 rounds of 2 ms allow at least a
    // second before the test gives up.
    for (int i = 0; i < 500 && dialog.Run().Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        dialog.Run().OnTimer();
    }
    ASSERT_FALSE(dialog.Run().Running());
    EXPECT_TRUE(dialog.isEnabled());
    // Stops here if no box was asked, since the next line reads the first one.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text.rfind(c.text, 0), 0u) << prompt.Asked()[0].text;
    // Accepted in both cases: the dialog's result says that the check was carried out, and
    // LastInstalled says how it ended.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.LastInstalled(), c.installed);
}
INSTANTIATE_TEST_SUITE_P(Outcomes, InstallPrompt,
                         ::testing::Values(PromptCase{true, "Scanner USB driver installed succesfully."},
                                           PromptCase{false, "57-22\n"}));

TEST(InstallPrompt, TheFailureListsEveryMissingItemWithWhatToDo) {
    const std::string text = UsbCheckResultText(MissingGroupMember());
    EXPECT_EQ(text.rfind("57-22\n", 0), 0u);
    EXPECT_NE(text.find("sudo adduser $USER scanner"), std::string::npos);
    EXPECT_NE(text.find("sudo systemctl enable --now spanlar-service"), std::string::npos);
}

TEST(InstallPrompt, Screenshot) {
    App();
    CInstallUsbDriver dialog(nullptr, [] { return MissingGroupMember(); });
    dialog.show();
    // Lets the shown dialog handle its pending layout and paint events before it is grabbed.
    QCoreApplication::processEvents();
    const char* dir = std::getenv("QLN_TEST_BINARY_DIR");
    const fs::path out = fs::path(dir ? dir : ".") / "screenshots";
    fs::create_directories(out);
    // The platform is part of the file name, so runs on different Qt platforms do not overwrite
    // each other's picture.
    const std::string platform = QGuiApplication::platformName().toStdString();
    EXPECT_TRUE(dialog.grab().save(QString::fromStdString((out / ("spanlar-usb-driver-prompt-" + platform + ".png")).string())));
    EXPECT_FALSE(UsbCheckResultText(MissingGroupMember()).empty());
}

// The box a person gets after Yes when items are missing, as the program
// shows it (the Qt prompt's message box), with the list of what to do.
TEST(InstallPrompt, ScreenshotOfTheFailureList) {
    App();
    qln::op::QtOperatorPrompt qtPrompt;
    qln::op::ScopedOperatorPrompt scoped(qtPrompt);
    CInstallUsbDriver dialog(nullptr, [] { return MissingGroupMember(); });
    dialog.show();
    const char* dir = std::getenv("QLN_TEST_BINARY_DIR");
    const fs::path out = fs::path(dir ? dir : ".") / "screenshots";
    fs::create_directories(out);
    const std::string platform = QGuiApplication::platformName().toStdString();
    std::string shown;
    bool saved = false;
    // The message box runs its own event loop and holds up the code below until it is closed. This
    // timer still fires inside that loop, so it is what finds, saves and closes the box, and it
    // must be started before the click on Yes.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            // Stopped first, so that no further tick handles the same box again.
            look.stop();
            // Text and picture are taken before the box is closed; afterwards it may no longer
            // exist, which is also why the loop is left at once.
            shown = box->text().toStdString();
            saved = box->grab().save(
                QString::fromStdString((out / ("spanlar-usb-driver-failure-" + platform + ".png")).string()));
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
            return;
        }
    });
    look.start();
    dialog.YesButton()->click();
    // The safety net of a box that never comes, not a measured time.
    for (int i = 0; i < 5000 && dialog.Run().Running(); ++i) {
        // Here the dialog's own timer ends the run, so events must be processed. The call that
        // brings up the box returns after the box has been closed.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Needed when no box came: saved is then still false and the test fails below.
    look.stop();
    EXPECT_FALSE(dialog.Run().Running());
    EXPECT_TRUE(saved);
    EXPECT_EQ(shown.rfind("57-22\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("sudo adduser $USER scanner"), std::string::npos) << shown;
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace

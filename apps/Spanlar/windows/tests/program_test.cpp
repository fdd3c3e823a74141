// The program Spanlar as a user starts it, on the X display and the private
// session bus the test command gives (a virtual X display of its own, dbus-run-session): the icon
// registered with a StatusNotifier watcher, the window without a tray, the
// hand-over of a second start, a busy message from another process that
// then ends, the scanner library that does not load, and the emulated
// network scanner (the emulator program) in the selector, whose polling busy
// and free messages stop and resume; the Status page's Calibrate starts the
// calibration program of the build for the scanner it shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScannerTestFiles.h"
#include "emulator_program.h"
#include "frontend/scanner_messages.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/registry.h"
#include "program_run_support.h"
#include "settings_internal.h"
#include "settings_test_support.h"

namespace {

namespace fs = std::filesystem;
using programtest::End;
using programtest::ReadFile;
using programtest::Start;
using programtest::Eventually;

// Runs a command line through the shell (fixed texts of the test only) and
// gives its standard output.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

int Wait(pid_t pid, int ms = 15000) {
    int status = 0;
    if (!Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// The names of the mapped top-level windows.
std::string ViewableTitles() {
    std::string titles;
    std::istringstream tree(Output("timeout 5 xwininfo -root -children 2>/dev/null"));
    for (std::string line; std::getline(tree, line);) {
        // Only the children's lines: "     0x200006 "Spanlar": ...".
        const auto id = line.find("0x");
        if (id == std::string::npos || line.find('"') == std::string::npos || line.find("id:") != std::string::npos)
            continue;
        const std::string window = line.substr(id, line.find(' ', id) - id);
        const std::string info = Output("timeout 5 xwininfo -id " + window + " 2>/dev/null");
        if (info.find("IsViewable") == std::string::npos)
            continue;
        const auto q = info.find('"');
        if (q != std::string::npos)
            titles += info.substr(q + 1, info.find('"', q + 1) - q - 1) + "\n";
    }
    return titles;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs the test command's X display and session bus";
        ::unsetenv("QT_QPA_PLATFORM");
        settings_test::SetProduct(0, "Spanlar");
        ::setenv("XDG_RUNTIME_DIR", root.path("run").c_str(), 1);
        fs::create_directories(root.path("run"));
        fs::permissions(root.path("run"), fs::perms::owner_all);
    }
    void TearDown() override {
        for (pid_t p : started)
            End(p);
    }
    pid_t StartWatcher() {
        const pid_t w = Start({QLN_NOTIFIER_WATCHER}, root.path("watcher.out"));
        started.push_back(w);
        EXPECT_TRUE(Eventually([&] { return ReadFile(root.path("watcher.out")).find("watcher ready") != std::string::npos; }));
        return w;
    }
    pid_t StartService(bool silent) {
        std::vector<std::string> args{QLN_NOTIFICATION_STANDIN};
        if (silent)
            args.push_back("--silent");
        const pid_t s = Start(args, root.path("service.out"));
        started.push_back(s);
        EXPECT_TRUE(Eventually([&] { return ReadFile(root.path("service.out")).find("service ready") != std::string::npos; }));
        return s;
    }
    bool ItemRegistered() { return ReadFile(root.path("watcher.out")).find("item ") != std::string::npos; }
    // The bus name of the icon the watcher saw registered; empty when none
    // came.
    std::string RegisteredItem() {
        std::string item;
        Eventually([&] {
            const std::string out = ReadFile(root.path("watcher.out"));
            const auto at = out.find("item ");
            if (at == std::string::npos)
                return false;
            item = out.substr(at + 5, out.find('\n', at) - at - 5);
            return true;
        });
        return item;
    }
    pid_t StartProgram(std::vector<std::string> args, const std::string& name) {
        args.insert(args.begin(), QLN_SPANLAR_PROGRAM);
        const pid_t p = Start(args, root.path(name + ".out"));
        started.push_back(p);
        return p;
    }
    settings_test::FreshRoot root;
    std::vector<pid_t> started;
};

TEST_F(ProgramTest, IconicWithATrayStaysHiddenBehindItsIcon) {
    StartWatcher();
    StartProgram({"/Iconic"}, "first");
    const std::string item = RegisteredItem();
    ASSERT_FALSE(item.empty()) << ReadFile(root.path("first.out"));
    const std::string tip = Output("timeout 10 gdbus call --session --dest " + item +
                                   " --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get "
                                   "org.kde.StatusNotifierItem ToolTip 2>&1");
    EXPECT_NE(tip.find("Spanlar"), std::string::npos) << tip;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ViewableTitles().find("Spanlar"), std::string::npos) << ViewableTitles();
}

TEST_F(ProgramTest, WithoutATrayTheWindowIsShownAndASecondStartHandsOver) {
    StartProgram({"/Iconic"}, "first");
    ASSERT_TRUE(Eventually([&] { return ViewableTitles().find("Spanlar") != std::string::npos; }))
        << ReadFile(root.path("first.out"));
    const pid_t second = StartProgram({}, "second");
    EXPECT_EQ(Wait(second), 0) << ReadFile(root.path("second.out"));
    started.pop_back();
}

TEST_F(ProgramTest, ABusyMessageFromAProcessThatEndsSuspendsAndResumes) {
    StartProgram({}, "first");
    ASSERT_TRUE(Eventually([&] { return ViewableTitles().find("Spanlar") != std::string::npos; }))
        << ReadFile(root.path("first.out"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The sender's own id travels with the message; it ends a while later.
    const std::string sendBusy = std::string("gdbus emit --session --object-path ") + qln::frontend::kScannerMessagePath +
                             " --signal " + qln::frontend::kScannerMessageInterface + "." +
                             qln::frontend::kScannerMessageMember + " '" + qln::frontend::kScannerBusyMessage +
                             "' \"uint32 $$\"; sleep 2";
    const pid_t sender = Start({"/bin/sh", "-c", sendBusy}, root.path("sender.out"));
    EXPECT_TRUE(Eventually([&] { return ViewableTitles().find("Spanlar - Suspended") != std::string::npos; }))
        << ViewableTitles() << ReadFile(root.path("sender.out"));
    EXPECT_EQ(Wait(sender), 0);
    EXPECT_TRUE(Eventually([&] {
        const std::string t = ViewableTitles();
        return t.find("Spanlar\n") != std::string::npos && t.find("Suspended") == std::string::npos;
    })) << ViewableTitles();
}

TEST_F(ProgramTest, SigtermEndsLikeExitAndThePollingValuesAreWrittenBack) {
    const pid_t first = StartProgram({}, "first");
    ASSERT_TRUE(Eventually([&] { return ViewableTitles().find("Spanlar") != std::string::npos; }))
        << ReadFile(root.path("first.out"));
    const int status = End(first);
    started.pop_back();
    ASSERT_TRUE(WIFEXITED(status)) << ReadFile(root.path("first.out"));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    uint32_t type = 0, value = 0, size = sizeof value;
    EXPECT_EQ(plat::registry::QueryValue(plat::registry::Root::CurrentUser, "Software\\Qln\\Spanlar\\",
                                         plat::registry::kKeyRead, "StatusPollingInterval", &type, &value, &size),
              0);
    EXPECT_EQ(value, 1000u);
}

static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(ProgramTest, TheStartAsksTheDesktopNotificationServiceOnce) {
    StartService(false);
    StartWatcher();
    StartProgram({"/Iconic"}, "first");
    ASSERT_TRUE(Eventually([&] { return ItemRegistered(); })) << ReadFile(root.path("first.out"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string service = ReadFile(root.path("service.out"));
    EXPECT_EQ(Count(service, "capabilities"), 1) << service;
    // No scanner at the start is no news: nothing was shown.
    EXPECT_EQ(Count(service, "notify "), 0) << service;
}

TEST_F(ProgramTest, ANotificationServiceThatNeverAnswersDoesNotHoldTheStartOrTheEnd) {
    StartService(true);
    StartWatcher();
    const pid_t first = StartProgram({"/Iconic"}, "first");
    ASSERT_TRUE(Eventually([&] { return ItemRegistered(); })) << ReadFile(root.path("first.out"));
    EXPECT_EQ(Count(ReadFile(root.path("service.out")), "capabilities"), 1);
    const auto begin = std::chrono::steady_clock::now();
    const int status = End(first);
    started.erase(std::find(started.begin(), started.end(), first));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(status)) << ReadFile(root.path("first.out"));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramTest, HelpAndVersionAnswerWithoutAWindow) {
    const std::string help = Output(std::string(QLN_SPANLAR_PROGRAM) + " --help");
    EXPECT_EQ(help.rfind("Usage: Spanlar", 0), 0u) << help;
    EXPECT_NE(help.find("/Iconic"), std::string::npos) << help;
    const std::string version = Output(std::string(QLN_SPANLAR_PROGRAM) + " --version");
    EXPECT_NE(version.find(QLN_EXPECTED_PACKAGE_VERSION), std::string::npos) << version;
    EXPECT_EQ(ViewableTitles().find("Spanlar"), std::string::npos);
}

// The sender of a role's message: "gdbus emit" of the worker's signal with
// the text and the number, from a shell that then lives `lifeSeconds` (its
// process id is the number when `number` is empty).
std::string EmitCommand(const std::string& text, const std::string& number, int lifeSeconds) {
    return std::string("gdbus emit --session --object-path ") + qln::frontend::kScannerMessagePath + " --signal " +
           qln::frontend::kScannerMessageInterface + "." + qln::frontend::kScannerMessageMember + " '" + text +
           "' \"uint32 " + (number.empty() ? std::string("$$") : number) + "\"; sleep " +
           std::to_string(lifeSeconds);
}

// The error log's text, wherever the product's rule puts it below the root.
std::string ErrorLogText() { return ReadFile(qln::lowlevel::GetErrorLogFilePath(0)); }

// The program in a folder of its own, beside a scanner library that does not
// load (a text file under the library's name): the start's check fails, the
// user gets the driver box, nothing else is shown, and the end is quiet.
TEST_F(ProgramTest, AScannerLibraryThatDoesNotLoadGivesTheDriverBoxAndExitCodeZero) {
    const fs::path build = fs::path(QLN_SPANLAR_PROGRAM).parent_path();
    const fs::path folder = root.path("program");
    fs::create_directories(folder);
    std::error_code ec;
    fs::create_hard_link(QLN_SPANLAR_PROGRAM, folder / "Spanlar", ec);
    if (ec)
        fs::copy_file(QLN_SPANLAR_PROGRAM, folder / "Spanlar");
    // The program's own libraries, as the build keeps them beside it.
    for (const auto& e : fs::directory_iterator(build)) {
        const std::string name = e.path().filename().string();
        if (name.find(".so") != std::string::npos && name.rfind("libQlnLowLevel64", 0) != 0)
            fs::create_symlink(e.path(), folder / name);
    }
    std::ofstream(folder / "libQlnLowLevel64.so") << "not a library";
    const pid_t program = Start({(folder / "Spanlar").string()}, root.path("first.out"));
    started.push_back(program);
    const std::string driverText =
        "57-12\nThe driver for the scanner can not be found. Please reinstall the software to correct the issue.";
    ASSERT_TRUE(Eventually([&] { return ErrorLogText().find(driverText) != std::string::npos; }))
        << ReadFile(root.path("first.out")) << ErrorLogText();
    // The box is on the screen, and the program waits for its answer.
    EXPECT_TRUE(Eventually([&] { return ViewableTitles().find("Spanlar\n") != std::string::npos; }))
        << ViewableTitles();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    EXPECT_EQ(::waitpid(program, &status, WNOHANG), 0) << "the program ended without waiting for the box";
    const std::string out = ReadFile(root.path("first.out"));
    EXPECT_NE(out.find("Error 0x0000007e when loading " + (folder / "libQlnLowLevel64.so").string()),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Unable to locate"), std::string::npos) << out;
    // The session ends while the box is open: the box closes as with its
    // button and the program ends with exit code 0, without its window.
    status = End(program);
    started.pop_back();
    ASSERT_TRUE(WIFEXITED(status)) << ReadFile(root.path("first.out"));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(root.path("first.out")).find("scanner selector"), std::string::npos);
}

// Whether the emulator's command log stays as it is for `ms`: nobody asks
// the scanner anything meanwhile.
bool StaysQuiet(const fs::path& log, int ms) {
    std::error_code ec;
    const auto before = fs::file_size(log, ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return fs::file_size(log, ec) == before;
}

// Whether the emulator's command log grows within `ms`: the scanner is asked
// something meanwhile (known as soon as it is).
bool IsAskedWithin(const fs::path& log, int ms) {
    std::error_code ec;
    const auto before = fs::file_size(log, ec);
    return Eventually([&] { return fs::file_size(log, ec) != before; }, ms);
}

// The emulated scanner installed for the library and the program.
void InstallEmulatedScanner(const settings_test::FreshRoot& root, unsigned port) {
    qlntest::WriteRemoteScannerFiles(root.root().path(), "QLNEMU-TRAY", static_cast<int>(port), "TRAY00000001");
    // The product's own data folder (the fixture's OEM type) holds the file
    // the library and the program read.
    const fs::path settings = qln::lowlevel::GetSettingsIniPath();
    fs::create_directories(settings.parent_path());
    fs::copy_file(root.path("common/Qln/Settings.ini"), settings, fs::copy_options::overwrite_existing);
}

// The emulated scanner of these tests (its commands logged to the root's
// emulator.log), installed for the library and the program once it answers
// (a port of 0 where it did not start).
std::unique_ptr<qlntest::EmulatorProgram> InstalledEmulator(const settings_test::FreshRoot& root,
                                                            const std::vector<std::string>& options) {
    auto emulator = std::make_unique<qlntest::EmulatorProgram>("QLNEMU-TRAY", "TRAY00000001", options,
                                                               root.path("emulator.log").string());
    if (emulator->Port() != 0)
        InstallEmulatedScanner(root, emulator->Port());
    return emulator;
}

TEST_F(ProgramTest, TheEmulatedScannerIsInTheSelectorAndBusyAndFreeStopAndResumeItsPolling) {
    const fs::path log = root.path("emulator.log");
    const auto emulator = InstalledEmulator(root, {});
    ASSERT_NE(emulator->Port(), 0u);
    StartProgram({}, "first");
    ASSERT_TRUE(Eventually(
        [&] {
            const std::string out = ReadFile(root.path("first.out"));
            const auto at = out.rfind("scanner selector: ");
            return at != std::string::npos && out.find("QLNEMU-TRAY", at) != std::string::npos;
        },
        30000))
        << ReadFile(root.path("first.out"));
    ASSERT_TRUE(Eventually([&] { return ViewableTitles().find("Spanlar\n") != std::string::npos; }))
        << ViewableTitles();
    // Polled: the scanner is asked again and again.
    EXPECT_TRUE(IsAskedWithin(log, 3000)) << ReadFile(root.path("first.out"));

    // Another program works with the scanner: polling stops.
    const pid_t worker = Start({"/bin/sh", "-c", EmitCommand(qln::frontend::kScannerBusyMessage, "", 60)},
                               root.path("worker.out"));
    started.push_back(worker);
    ASSERT_TRUE(Eventually([&] { return ViewableTitles().find("Spanlar - Suspended") != std::string::npos; }))
        << ViewableTitles() << ReadFile(root.path("worker.out"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a cycle that had begun ends
    EXPECT_TRUE(StaysQuiet(log, 3000)) << "the scanner was polled while another program worked with it";

    // Its end, told by its free message while it still runs: polling resumes.
    const pid_t free = Start({"/bin/sh", "-c", EmitCommand(qln::frontend::kScannerFreeMessage, std::to_string(worker), 0)},
                             root.path("free.out"));
    EXPECT_EQ(Wait(free), 0) << ReadFile(root.path("free.out"));
    EXPECT_TRUE(Eventually([&] {
        const std::string t = ViewableTitles();
        return t.find("Spanlar\n") != std::string::npos && t.find("Suspended") == std::string::npos;
    })) << ViewableTitles();
    EXPECT_TRUE(IsAskedWithin(log, 4000)) << "polling did not resume after the free message";
}

// The poll cycle drives the icon, its tooltip and the desktop's
// notifications: the emulated scanner is ready, then in test mode (an error:
// the icon changes, the tooltip says so and the notification service gets
// the error), then ready again, then it goes away.
TEST_F(ProgramTest, TheIconTooltipAndNotificationsFollowTheScanner) {
    StartService(false);
    StartWatcher();
    // A scanner that reports its status (generation 9): ready for its first
    // 8 status reads (the program's first polls, however long its start
    // takes), then in test mode for 5 s, then ready.
    auto emulator = InstalledEmulator(root, {"--generation", "9", "--states", "4:8:0,6:0:5000"});
    ASSERT_NE(emulator->Port(), 0u);
    StartProgram({"/Iconic"}, "first");
    const std::string item = RegisteredItem();
    ASSERT_FALSE(item.empty()) << ReadFile(root.path("first.out"));
    const auto property = [&](const std::string& name) {
        return Output("timeout 10 gdbus call --session --dest " + item +
                      " --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get "
                      "org.kde.StatusNotifierItem " + name + " 2>&1");
    };
    const auto says = [&](const std::string& text) { return property("ToolTip").find(text) != std::string::npos; };

    ASSERT_TRUE(Eventually([&] { return says("Ready"); }, 30000)) << property("ToolTip") << ReadFile(root.path("first.out"));
    const std::string readyIcon = property("IconPixmap");
    ASSERT_TRUE(Eventually([&] { return says("Test Mode"); }, 30000)) << property("ToolTip");
    EXPECT_NE(property("IconPixmap"), readyIcon) << "the icon of an error";
    EXPECT_TRUE(Eventually([&] {
        const std::string service = ReadFile(root.path("service.out"));
        const auto at = service.find("notify ");
        return at != std::string::npos && service.find("Test Mode", at) != std::string::npos;
    })) << ReadFile(root.path("service.out"));
    ASSERT_TRUE(Eventually([&] { return says("Ready"); }, 30000)) << property("ToolTip");
    EXPECT_TRUE(Eventually([&] { return property("IconPixmap") == readyIcon; })) << "the icon of a ready scanner";

    // The scanner goes away.
    emulator.reset();
    EXPECT_TRUE(Eventually([&] { return !says("Ready"); }, 30000)) << property("ToolTip");
    EXPECT_TRUE(Eventually([&] { return ReadFile(root.path("service.out")).find("Scanner disconnected") != std::string::npos; },
                           30000))
        << ReadFile(root.path("service.out")) << "\ntooltip: " << property("ToolTip");
}

// The Status page's evaluation as the person sees it behind the icon: a
// scanner warming up for 10 s says so in the tooltip with its seconds
// falling, then "Ready". The desktop's notification service takes the
// warm-up's notification (without one the icon's balloon would hold the
// tooltip's first text for its 10 s).
TEST_F(ProgramTest, AWarmUpCountsDownInTheTooltipThenTheScannerIsReady) {
    StartService(false);
    StartWatcher();
    const auto emulator = InstalledEmulator(root, {"--generation", "9", "--states", "3:0:10000", "--warm-up", "10"});
    ASSERT_NE(emulator->Port(), 0u);
    StartProgram({"/Iconic"}, "first");
    const std::string item = RegisteredItem();
    ASSERT_FALSE(item.empty()) << ReadFile(root.path("first.out"));
    const std::regex warming("Warming Up - ([0-9]+) seconds left");
    std::vector<int> seconds;
    std::string tip;
    const bool ready = Eventually(
        [&] {
            tip = Output("timeout 10 gdbus call --session --dest " + item +
                         " --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get "
                         "org.kde.StatusNotifierItem ToolTip 2>&1");
            std::smatch m;
            if (std::regex_search(tip, m, warming)) {
                const int n = std::stoi(m[1]);
                if (seconds.empty() || seconds.back() != n)
                    seconds.push_back(n);
            }
            return tip.find("Ready") != std::string::npos;
        },
        60000);
    EXPECT_TRUE(ready) << tip;
    ASSERT_GE(seconds.size(), 2u) << tip;
    for (std::size_t k = 1; k < seconds.size(); ++k)
        EXPECT_LT(seconds[k], seconds[k - 1]) << ::testing::PrintToString(seconds);
}

// The processes of this user whose program is `program` (its resolved path),
// each with its arguments.
std::vector<std::pair<pid_t, std::vector<std::string>>> ProcessesOf(const fs::path& program) {
    std::vector<std::pair<pid_t, std::vector<std::string>>> found;
    std::error_code ec;
    const fs::path wanted = fs::canonical(program, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code e;
        if (fs::read_symlink(entry.path() / "exe", e) != wanted || e)
            continue;
        std::vector<std::string> args;
        std::istringstream line(ReadFile(entry.path() / "cmdline"));
        for (std::string a; std::getline(line, a, '\0');)
            args.push_back(a);
        // One on its way out has given its arguments up already.
        if (args.empty())
            continue;
        found.emplace_back(static_cast<pid_t>(std::stoi(name)), args);
    }
    return found;
}

// The registered scanning application's folder, holding the calibration
// program: the build's, linked there, so that it still finds the worker
// library beside its own file.
fs::path InstallCalibrationProgram(const settings_test::FreshRoot& root) {
    const fs::path apps = root.path("opt/apps");
    fs::create_directories(apps);
    std::ofstream(apps / "Spanlar") << "x";
    fs::create_symlink(QLN_CALIBRATE_PROGRAM, apps / "SpanlarCalibrate");
    plat::registry::SetString(settings_test::kHklm, settings_test::kTestAppKey, settings_test::kView32, "",
                              (apps / "Spanlar").string());
    qln::lowlevel::internal::ResetSettingsCachesForTesting();
    return apps;
}

// The calibration program's dialog for the emulated scanner is on the screen.
bool CalibrationDialogShown() {
    return ViewableTitles().find("Calibrate: Emulated Scanner 1 (QLNEMU-TRAY)\n") != std::string::npos;
}

// Ends a process the program started for the test by its id, however the
// test goes on (0 once it has ended).
struct EndAtExit {
    pid_t pid = 0;
    ~EndAtExit() {
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
};

// The Status page of the program (the test host's driver clicks as the user
// does): a scanner that is not calibrated shows its message, and Calibrate
// starts the calibration program of the build, installed beside the
// scanning application, with "-spanlarcalibrate:" and the number of the
// scanner the page shows; the button stays off. The calibration program
// says it works with the scanner: polling stops; asked again it only comes
// forward; it ends (SIGTERM, as the
// session's end or the program stopper ends it) and says the scanner is
// free: polling resumes and a later evaluation gives the button back.
TEST_F(ProgramTest, CalibrateStartsTheCalibrationProgramForTheScannerAndThePageFollowsItsRun) {
    if (std::string(QLN_CALIBRATE_PROGRAM).empty() || std::string(QLN_WINDOWS_TESTHOST).empty())
        GTEST_SKIP() << "the build has no calibration program or no test host";
    const auto emulator = InstalledEmulator(root, {"--generation", "9", "--no-camera-alignment"});
    ASSERT_NE(emulator->Port(), 0u);
    const fs::path apps = InstallCalibrationProgram(root);

    ::setenv("QLN_WINDOWS_TESTHOST_COMMAND", "calibrate", 1);
    const pid_t host = Start({QLN_WINDOWS_TESTHOST}, root.path("host.out"));
    ::unsetenv("QLN_WINDOWS_TESTHOST_COMMAND");
    started.push_back(host);
    const auto out = [&] { return ReadFile(root.path("host.out")); };
    const auto said = [&](const std::string& line) { return out().find("testhost: " + line + "\n"); };
    ASSERT_TRUE(Eventually([&] { return said("calibrate clicked 0") != std::string::npos; }, 60000)) << out();
    std::smatch m;
    const std::string text = out();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("testhost: not calibrated ([0-9]+) calibrate 1\n"))) << text;
    const std::string scanner = m[1];

    std::vector<std::pair<pid_t, std::vector<std::string>>> calibration;
    ASSERT_TRUE(Eventually([&] { return !(calibration = ProcessesOf(QLN_CALIBRATE_PROGRAM)).empty(); })) << out();
    EndAtExit calibrationEnd{calibration[0].first};
    ASSERT_EQ(calibration.size(), 1u);
    EXPECT_EQ(calibration[0].second, (std::vector<std::string>{(apps / "SpanlarCalibrate").string(),
                                                               "-spanlarcalibrate:" + scanner}));
    // Its dialog is up, and it told the program it works with the scanner.
    EXPECT_TRUE(Eventually(CalibrationDialogShown, 30000)) << ViewableTitles() << out();
    ASSERT_TRUE(Eventually([&] { return said("polling 0") != std::string::npos; }, 30000)) << out();
    // Asked again while it runs (the notification's command, a start for
    // another scanner): it only comes forward, answering on its instance
    // socket, keeps its scanner and gives its process id.
    ASSERT_TRUE(Eventually([&] { return out().find("testhost: calibration program again ") != std::string::npos; }))
        << out();
    EXPECT_NE(said("calibration program again " + std::to_string(calibration[0].first)), std::string::npos) << out();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto now = ProcessesOf(QLN_CALIBRATE_PROGRAM);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0], calibration[0]);
    EXPECT_EQ(out().find("does not answer on an instance socket"), std::string::npos) << out();

    ::kill(calibration[0].first, SIGTERM);
    ASSERT_TRUE(Eventually([&] { return ProcessesOf(QLN_CALIBRATE_PROGRAM).empty(); }, 30000));
    calibrationEnd.pid = 0;
    ASSERT_TRUE(Eventually([&] { return said("polling 1") != std::string::npos; }, 30000)) << out();
    EXPECT_GT(said("polling 1"), said("polling 0"));
    // The button back after the run: the last word of it is "on", after
    // polling resumed.
    EXPECT_TRUE(Eventually([&] {
        const std::string o = out();
        const auto on = o.rfind("testhost: calibrate 1\n");
        const auto off = o.rfind("testhost: calibrate 0\n");
        return on != std::string::npos && on > o.find("testhost: polling 1\n") &&
               (off == std::string::npos || off < on);
    }, 30000)) << out();
}

// The notification of a scanner that is not calibrated, clicked: the
// program runs the Status page's Calibrate, and the calibration program of
// the build comes up for that scanner (its dialog names it); once it ends,
// the program's window comes up.
TEST_F(ProgramTest, TheClickedNotCalibratedNotificationStartsTheCalibrationProgram) {
    if (std::string(QLN_CALIBRATE_PROGRAM).empty())
        GTEST_SKIP() << "the build has no calibration program";
    const auto service = [&] { return ReadFile(root.path("service.out")); };
    started.push_back(Start({QLN_NOTIFICATION_STANDIN, "--click"}, root.path("service.out")));
    ASSERT_TRUE(Eventually([&] { return service().find("service ready") != std::string::npos; }));
    StartWatcher();
    const auto emulator = InstalledEmulator(root, {"--generation", "9", "--no-camera-alignment"});
    ASSERT_NE(emulator->Port(), 0u);
    const fs::path apps = InstallCalibrationProgram(root);
    StartProgram({"/Iconic"}, "first");
    ASSERT_TRUE(Eventually(
        [&] { return service().find("notify 1 The scanner is not calibrated.\n") != std::string::npos; }, 60000))
        << service() << ReadFile(root.path("first.out"));
    std::vector<std::pair<pid_t, std::vector<std::string>>> calibration;
    ASSERT_TRUE(Eventually([&] { return !(calibration = ProcessesOf(QLN_CALIBRATE_PROGRAM)).empty(); }, 30000))
        << service() << ReadFile(root.path("first.out"));
    EndAtExit calibrationEnd{calibration[0].first};
    ASSERT_EQ(calibration.size(), 1u);
    ASSERT_EQ(calibration[0].second.size(), 2u) << ::testing::PrintToString(calibration[0].second);
    EXPECT_EQ(calibration[0].second[0], (apps / "SpanlarCalibrate").string());
    EXPECT_TRUE(std::regex_match(calibration[0].second[1], std::regex("-spanlarcalibrate:[0-9]+")))
        << calibration[0].second[1];
    EXPECT_NE(service().find("clicked "), std::string::npos);
    EXPECT_TRUE(Eventually(CalibrationDialogShown, 30000)) << ViewableTitles();
    // Its end asks for the program's window (the free message with the show
    // request): the window, hidden behind its icon until then, comes up.
    EXPECT_EQ(ViewableTitles().find("Spanlar\n"), std::string::npos) << ViewableTitles();
    ::kill(calibration[0].first, SIGTERM);
    ASSERT_TRUE(Eventually([&] { return ProcessesOf(QLN_CALIBRATE_PROGRAM).empty(); }, 30000));
    calibrationEnd.pid = 0;
    EXPECT_TRUE(Eventually([&] { return ViewableTitles().find("Spanlar\n") != std::string::npos; }, 30000))
        << ViewableTitles() << ReadFile(root.path("first.out"));
}

// The Status page's lines of one kind the test host said, in order.
std::vector<std::string> Said(const std::string& out, const std::string& kind) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    const std::string head = "testhost: " + kind + " ";
    for (std::string l; std::getline(in, l);)
        if (l.rfind(head, 0) == 0)
            lines.push_back(l.substr(head.size()));
    return lines;
}

class StatusPageProgramTest : public ProgramTest {
protected:
    // The test host showing the Status page of the emulated scanner.
    void StartHost(const std::vector<std::string>& emulatorOptions) {
        if (std::string(QLN_WINDOWS_TESTHOST).empty())
            GTEST_SKIP() << "the build has no test host";
        emulator = InstalledEmulator(root, emulatorOptions);
        ASSERT_NE(emulator->Port(), 0u);
        ::setenv("QLN_WINDOWS_TESTHOST_COMMAND", "status", 1);
        started.push_back(Start({QLN_WINDOWS_TESTHOST}, root.path("host.out")));
        ::unsetenv("QLN_WINDOWS_TESTHOST_COMMAND");
    }
    std::string Out() const { return ReadFile(root.path("host.out")); }
    std::unique_ptr<qlntest::EmulatorProgram> emulator;
};

// A warm-up of 8 s on the page itself: the mode field counts the seconds
// down, the Calibrate button stays off meanwhile, then "Ready" with the
// button on.
TEST_F(StatusPageProgramTest, AWarmUpCountsItsSecondsDownOnThePageThenReady) {
    ASSERT_NO_FATAL_FAILURE(StartHost({"--generation", "9", "--states", "3:0:8000", "--warm-up", "8"}));
    ASSERT_TRUE(Eventually([&] { return Out().find("testhost: mode Ready\n") != std::string::npos; }, 60000)) << Out();
    const std::regex warming("Warming Up - ([0-9]+) seconds left\\.\\.\\.");
    std::vector<int> seconds;
    for (const std::string& mode : Said(Out(), "mode")) {
        std::smatch m;
        if (std::regex_match(mode, m, warming))
            seconds.push_back(std::stoi(m[1]));
    }
    ASSERT_GE(seconds.size(), 2u) << Out();
    for (std::size_t k = 1; k < seconds.size(); ++k)
        EXPECT_LT(seconds[k], seconds[k - 1]) << Out();
    // Between the first warm-up text and "Ready" the button is never on.
    const std::string out = Out();
    const auto first = out.find("testhost: mode Warming Up - ");
    const auto ready = out.find("testhost: mode Ready\n");
    ASSERT_LT(first, ready);
    EXPECT_EQ(out.substr(first, ready - first).find("testhost: calibrate 1\n"), std::string::npos) << out;
    EXPECT_TRUE(Eventually([&] { return Said(Out(), "calibrate").back() == "1"; })) << Out();
}

// A sleeping scanner (mode 10) that is also not calibrated: the page shows
// "Sleep mode", no original, a blank message view and Calibrate off, and
// does not report it as not calibrated, poll after poll.
TEST_F(StatusPageProgramTest, ASleepingScannerIsBlankWithCalibrateOffAndNotReportedUncalibrated) {
    ASSERT_NO_FATAL_FAILURE(StartHost({"--generation", "9", "--states", "10", "--no-camera-alignment"}));
    const auto settled = [&] {
        const std::string out = Out();
        const auto last = [&](const std::string& kind) {
            const std::vector<std::string> l = Said(out, kind);
            return l.empty() ? std::string("<none>") : l.back();
        };
        return last("mode") == "Sleep mode" && last("original").empty() && last("view").empty() &&
               last("calibrate") == "0";
    };
    ASSERT_TRUE(Eventually(settled, 60000)) << Out();
    // Polls go on (the scanner is asked again) and nothing changes.
    const std::size_t asked = ReadFile(root.path("emulator.log")).size();
    const std::size_t said = Out().size();
    ASSERT_TRUE(Eventually([&] { return ReadFile(root.path("emulator.log")).size() > asked; }, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_TRUE(settled()) << Out();
    EXPECT_EQ(Out().substr(said).find("testhost: view "), std::string::npos) << Out();
}

// A sleeping scanner that is not calibrated, behind the icon: neither the
// tooltip nor a notification calls it not calibrated, from its first poll.
TEST_F(ProgramTest, ASleepingUncalibratedScannerIsNotReportedUncalibratedBehindTheIcon) {
    StartService(false);
    StartWatcher();
    const auto emulator = InstalledEmulator(root, {"--generation", "9", "--states", "10", "--no-camera-alignment"});
    ASSERT_NE(emulator->Port(), 0u);
    StartProgram({"/Iconic"}, "first");
    const std::string item = RegisteredItem();
    ASSERT_FALSE(item.empty()) << ReadFile(root.path("first.out"));
    std::string tips;
    const auto tip = [&] {
        const std::string t = Output("timeout 10 gdbus call --session --dest " + item +
                                     " --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get "
                                     "org.kde.StatusNotifierItem ToolTip 2>&1");
        tips += t;
        return t;
    };
    ASSERT_TRUE(Eventually([&] { return tip().find("Sleep mode") != std::string::npos; }, 60000)) << tips;
    // Some polls more.
    const std::size_t asked = ReadFile(root.path("emulator.log")).size();
    ASSERT_TRUE(Eventually([&] { return ReadFile(root.path("emulator.log")).size() > asked; }, 30000));
    tip();
    EXPECT_EQ(tips.find("not calibrated"), std::string::npos) << tips;
    EXPECT_EQ(ReadFile(root.path("service.out")).find("not calibrated"), std::string::npos)
        << ReadFile(root.path("service.out"));
}

}  // namespace

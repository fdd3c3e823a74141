// The program Spanlar as a user starts it, on the X display and the private
// session bus the test command gives (xvfb-run, dbus-run-session): the icon
// registered with a StatusNotifier watcher, the window without a tray, the
// hand-over of a second start, and a busy message from another process that
// then ends.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/scanner_messages.h"
#include "platform/registry.h"
#include "settings_test_support.h"

namespace {

namespace fs = std::filesystem;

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

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Eventually(const std::function<bool()>& done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

pid_t Start(const std::vector<std::string>& argv, const fs::path& out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

int End(pid_t pid) {
    int status = 0;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    return status;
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
    std::string item;
    ASSERT_TRUE(Eventually([&] {
        const std::string out = ReadFile(root.path("watcher.out"));
        const auto at = out.find("item ");
        if (at == std::string::npos)
            return false;
        item = out.substr(at + 5, out.find('\n', at) - at - 5);
        return true;
    })) << ReadFile(root.path("first.out"));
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
    const std::string emit = std::string("gdbus emit --session --object-path ") + qln::frontend::kScannerMessagePath +
                             " --signal " + qln::frontend::kScannerMessageInterface + "." +
                             qln::frontend::kScannerMessageMember + " '" + qln::frontend::kScannerBusyMessage +
                             "' \"uint32 $$\"; sleep 2";
    const pid_t sender = Start({"/bin/sh", "-c", emit}, root.path("sender.out"));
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

}  // namespace

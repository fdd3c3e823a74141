// The core started as a user starts the program: spanlar_core_testhost with
// its recording tray window, each run below the test's own root.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/folders.h"
#include "spanlar_test_support.h"
#ifdef QLN_SPANLAR_EMULATOR_END_TO_END
#include <sys/socket.h>
#include <sys/un.h>

#include "ScannerTestFiles.h"
#include "emulator/control_channel.h"
#include "emulator/scanner_emulator.h"
#include "lowlevel/settings/data_folders.h"
#endif

namespace {

namespace fs = std::filesystem;
using spanlar_test::Lines;
using spanlar_test::ReadAll;

// Runs the program in child processes and judges it by exit status and by the lines it writes to a
// log in the out folder. Start() launches, WaitForLine() waits until a run has reached a given
// point, Wait() collects its end. Tests that start several processes wait for such a point in
// between, as the processes otherwise run in no fixed order.
class TestHost : public ::testing::Test {
protected:
    TestHost() {
        // Beside the application data folder and not inside it, so the logs do not mix with files
        // the program writes there.
        out = fs::path(plat::CommonAppDataFolder()).parent_path() / "out";
        fs::create_directories(out);
    }
    // Ends what a failed test left running. Signal 0 only asks whether the process exists: one
    // already collected by Wait() is gone and is skipped. This body runs before the members are
    // destroyed, so the children end before their root does.
    ~TestHost() override {
        for (pid_t pid : started)
            if (::kill(pid, 0) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
    }
    // Starts the program; its stdout and stderr go to out/<name>.
    pid_t Start(const std::string& name, std::vector<std::string> args, const std::string& libraryFolder,
                const std::string& program = QLN_SPANLAR_TESTHOST) {
        // Built before the fork, so the child finds the path ready.
        const std::string log = (out / name).string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // O_TRUNC starts the log afresh. Both outputs share this one descriptor and so one
            // write position, and do not overwrite each other.
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("QLN_TESTHOST_LIBRARY_FOLDER", libraryFolder.c_str(), 1);
            // A copy of the program finds the build's shared libraries here.
            ::setenv("LD_LIBRARY_PATH", fs::path(QLN_SPANLAR_TESTHOST).parent_path().c_str(), 1);
            // The pointers lead into program and into args, which is this call's own copy; both
            // stay alive until execv() has taken them over.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (std::string& a : args)
                argv.push_back(a.data());
            // execv() finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            // Reached only when execv() failed. The reason lands in the log and the exit status is
            // 127, so a test sees a failed start and not a silent child.
            std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(errno));
            ::_exit(127);
        }
        // Recorded at once, so the destructor can end the process even if the test stops at the
        // next assertion.
        started.push_back(pid);
        return pid;
    }
    // Waits (in real time: the program runs by itself) for its exit status.
    static int Wait(pid_t pid, int ms = 20000) {
        // Asks every 10 ms, so the default of 20000 ms means up to 2000 tries.
        for (int waited = 0; waited < ms; waited += 10) {
            int status = 0;
            // WNOHANG makes waitpid() return 0 while the child runs. A normal end gives the exit
            // status, an end by a signal 128 plus its number: SIGKILL, number 9, gives 137. This
            // also collects the child, so a pid can be waited for successfully only once.
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // No exit status is negative, so -1 clearly means the time ran out. The process still runs
        // and is left to the destructor.
        return -1;
    }
    // Reads the whole log again on each pass and compares whole lines. A line written before the
    // call counts too, so this does not prove in which order lines came.
    bool WaitForLine(const std::string& name, const std::string& line, int ms = 20000) const {
        for (int waited = 0; waited < ms; waited += 10) {
            for (const std::string& l : Lines(ReadAll(out / name)))
                if (l == line)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // For conditions that are not one exact line, such as output that merely contains a text.
    template <class F>
    static bool WaitFor(F done, int ms = 20000) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string Output(const std::string& name) const { return ReadAll(out / name); }

    // As a member it is constructed before the constructor's body asks for the folders, and
    // destroyed after the destructor's body has ended the children.
    spanlar_test::InstalledRoot root;
    fs::path out;
    std::vector<pid_t> started;
};

TEST_F(TestHost, WithoutTheLibraryFileTheStartSaysSoAndMakesNoWindow) {
    // The folder out/nolibrary is never created, so the library cannot be found there.
    const pid_t pid = Start("host", {}, (out / "nolibrary").string());
    // A failed start is told by the message box line and not by the exit status, which stays 0.
    EXPECT_EQ(Wait(pid), 0);
    const std::string text = Output("host");
    EXPECT_NE(text.find("box: Spanlar: Unable to locate the file QlnLowLevel.dll\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("tray: created"), std::string::npos) << text;
}

TEST_F(TestHost, ALibraryLackingAnEntryGivesTheLoadErrorAndThePath) {
    const pid_t pid = Start("host", {}, QLN_SPANLAR_NO_APPLY_FOLDER);
    EXPECT_EQ(Wait(pid), 0);
    const std::string text = Output("host");
    // The folder macro is a string literal, so the compiler joins the pieces into one text that
    // holds the full path of the library.
    EXPECT_NE(text.find("box: Spanlar: Error 0x0000007f when loading " QLN_SPANLAR_NO_APPLY_FOLDER
                        "/libQlnLowLevel64.so\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("tray: created"), std::string::npos) << text;
}

TEST_F(TestHost, ASecondStartHandsOverToTheFirstAndEnds) {
    const pid_t first = Start("first", {}, QLN_SPANLAR_FULL_FOLDER);
    // The second start must wait for this line; started earlier, it could be the one that becomes
    // the first instance. It is an assertion because the rest makes no sense without a running
    // instance.
    ASSERT_TRUE(WaitForLine("first", "tray: event loop")) << Output("first");
    EXPECT_TRUE(WaitForLine("first", "tray: created iconic=0 hidden=0 topmost=0 brand=0 title=Spanlar"));
    const pid_t second = Start("second", {"-I"}, QLN_SPANLAR_FULL_FOLDER);
    EXPECT_EQ(Wait(second), 0);
    EXPECT_EQ(Output("second").find("tray: created"), std::string::npos) << Output("second");
    // Proves the handover from the receiving side: the running instance was told to show itself.
    EXPECT_TRUE(WaitForLine("first", "tray: show from notification area")) << Output("first");
    ::kill(first, SIGTERM);
    // A status of 0 and not 128 + 15 = 143 shows that the program handles SIGTERM and ends in
    // order instead of being cut off by it.
    EXPECT_EQ(Wait(first), 0);
    EXPECT_TRUE(WaitForLine("first", "tray: destroyed"));
}

TEST_F(TestHost, WithoutAProductNameTheGuardStillHandsOver) {
    // An empty product name, so the test would notice a guard that depended on having one.
    settings_test::SetProduct(4, "");
    const pid_t first = Start("first", {"/iconic"}, QLN_SPANLAR_FULL_FOLDER);
    ASSERT_TRUE(WaitForLine("first", "tray: event loop")) << Output("first");
    // Whole lines are compared, so nothing after "title=" means that the title is really empty.
    EXPECT_TRUE(WaitForLine("first", "tray: created iconic=1 hidden=0 topmost=0 brand=4 title="));
    EXPECT_TRUE(WaitForLine("first", "tray: start iconic=1"));
    const pid_t second = Start("second", {}, QLN_SPANLAR_FULL_FOLDER);
    EXPECT_EQ(Wait(second), 0);
    EXPECT_TRUE(WaitForLine("first", "tray: show from notification area")) << Output("first");
    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
}

TEST_F(TestHost, AStaleLockLetsTheNewStartGoOn) {
    // Left by an instance that ended without cleaning up: nobody holds it.
    for (const char* name : {"Qln_spanlar.lock", "Qln_spanlar.sock"})
        std::ofstream(fs::path(plat::RuntimeFolder()) / name) << "";
    // Both files exist, but no process holds the lock. The start must go by the holding and not by
    // the mere files, or it would hand over to nobody and end.
    const pid_t first = Start("first", {}, QLN_SPANLAR_FULL_FOLDER);
    EXPECT_TRUE(WaitForLine("first", "tray: event loop")) << Output("first");
    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
}

// The installed application is a copy of the test host (so that looking for
// its other instances finds only this test's), its remote scan server a
// stand-in beside it.
class KillSwitch : public TestHost {
protected:
    // The base class has already built the root and the out folder when this body runs.
    KillSwitch() {
        app = fs::path(plat::CommonAppDataFolder()).parent_path() / "app";
        fs::create_directories(app);
        fs::copy_file(QLN_SPANLAR_TESTHOST, app / "Spanlar");
        // Names the copy as the installed application. It must be set before a test starts a
        // process that looks for other instances by this path.
        root.SetAppPath(app / "Spanlar");
        fs::copy_file(QLN_SPANLAR_STANDIN, app / "SpanlarRemote");
    }
    pid_t StartRemote(const char* mode = "") {
        // The three strings are made before the fork. The record goes to out/remote, so
        // Output("remote") reads it like any other log.
        const std::string exe = (app / "SpanlarRemote").string();
        const std::string folder = plat::RuntimeFolder();
        const std::string record = (out / "remote").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(exe.c_str(), exe.c_str(), folder.c_str(), record.c_str(), mode, nullptr);
            ::_exit(127);
        }
        started.push_back(pid);
        return pid;
    }
    fs::path app;
};

TEST_F(KillSwitch, StopsTheRemoteServerAndTheOtherInstanceByTheirQuitRequests) {
    const pid_t remote = StartRemote();
    ASSERT_TRUE(WaitFor([&] { return Output("remote").find("ready ") != std::string::npos; }));
    const pid_t first = Start("first", {}, QLN_SPANLAR_FULL_FOLDER, (app / "Spanlar").string());
    ASSERT_TRUE(WaitForLine("first", "tray: event loop")) << Output("first");
    const pid_t kill = Start("kill", {"/Kill"}, QLN_SPANLAR_FULL_FOLDER, (app / "Spanlar").string());
    EXPECT_EQ(Wait(kill), 0);
    EXPECT_EQ(Output("kill").find("tray: created"), std::string::npos) << Output("kill");
    // Status 0 means that the server left by itself; a forced end would give 137.
    EXPECT_EQ(Wait(remote), 0);
    // The line ends on both sides make this a whole line, not a part of some longer one.
    EXPECT_NE(Output("remote").find("\nquit\n"), std::string::npos) << Output("remote");
    EXPECT_EQ(Wait(first), 0);
    EXPECT_TRUE(WaitForLine("first", "tray: quit request")) << Output("first");
}

TEST_F(KillSwitch, RestartStopsTheRunningInstanceAndTakesItsPlaceIconic) {
    const pid_t first = Start("first", {}, QLN_SPANLAR_FULL_FOLDER, (app / "Spanlar").string());
    ASSERT_TRUE(WaitForLine("first", "tray: event loop")) << Output("first");
    const pid_t second = Start("second", {"/restart"}, QLN_SPANLAR_FULL_FOLDER, (app / "Spanlar").string());
    // The running instance has to end although nobody signals it from here; its quit request comes
    // from the second start.
    EXPECT_EQ(Wait(first), 0);
    EXPECT_TRUE(WaitForLine("first", "tray: quit request")) << Output("first");
    ASSERT_TRUE(WaitForLine("second", "tray: event loop")) << Output("second");
    // The iconic start comes from /restart alone, as /iconic is not given. With this brand the
    // window is iconic but neither hidden nor topmost.
    EXPECT_TRUE(WaitForLine("second", "tray: created iconic=1 hidden=0 topmost=0 brand=0 title=Spanlar"));
    // The new one holds the guard: a further start hands over to it.
    const pid_t third = Start("third", {}, QLN_SPANLAR_FULL_FOLDER, (app / "Spanlar").string());
    EXPECT_EQ(Wait(third), 0);
    EXPECT_TRUE(WaitForLine("second", "tray: show from notification area")) << Output("second");
    ::kill(second, SIGTERM);
    EXPECT_EQ(Wait(second), 0);
}

TEST_F(KillSwitch, OnTopBrandsStartHiddenWhenIconicAndRestartStartsIconic) {
    // This product number leads to brand=2 in the line below, where the iconic start is hidden and
    // topmost as well, unlike with brand=0.
    settings_test::SetProduct(9, "Spanlar");
    // Nothing is running yet, so a restart must also work as a plain start. The capital letter
    // shows that the switch is recognised in either spelling.
    const pid_t first = Start("first", {"/Restart"}, QLN_SPANLAR_FULL_FOLDER, (app / "Spanlar").string());
    ASSERT_TRUE(WaitForLine("first", "tray: event loop")) << Output("first");
    EXPECT_TRUE(WaitForLine("first", "tray: created iconic=1 hidden=1 topmost=1 brand=2 title=Spanlar"));
    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
}

TEST_F(KillSwitch, WithNothingRunningItEndsAtOnce) {
    // A single argument with a blank in it, which must still count as the kill switch. Taken for
    // an ordinary start, it would stay in its event loop and Wait() would return -1 after 20
    // seconds.
    const pid_t kill = Start("kill", {"/kill now"}, QLN_SPANLAR_FULL_FOLDER, (app / "Spanlar").string());
    EXPECT_EQ(Wait(kill), 0) << Output("kill");
    EXPECT_EQ(Output("kill").find("tray: created"), std::string::npos) << Output("kill");
}

TEST_F(KillSwitch, AnInstanceThatDoesNotQuitIsEnded) {
    // An instance of the application that answers no request (its socket is
    // elsewhere) and ignores SIGTERM.
    fs::remove(app / "Spanlar");
    fs::copy_file(QLN_SPANLAR_STANDIN, app / "Spanlar");
    const std::string exe = (app / "Spanlar").string();
    // Handed over in place of the runtime folder, so a quit request sent to the usual place does
    // not reach this process.
    const std::string elsewhere = (out / "elsewhere").string();
    const std::string record = (out / "stubborn").string();
    const pid_t stubborn = ::fork();
    if (stubborn == 0) {
        ::execl(exe.c_str(), exe.c_str(), elsewhere.c_str(), record.c_str(), "stubborn", nullptr);
        ::_exit(127);
    }
    started.push_back(stubborn);
    ASSERT_TRUE(WaitFor([&] { return Output("stubborn").find("ready ") != std::string::npos; }));
    const pid_t kill = Start("kill", {"/Kill"}, QLN_SPANLAR_FULL_FOLDER);
    EXPECT_EQ(Wait(kill), 0);
    // 128 + 9 = 137: neither a request nor SIGTERM ended it, so the kill run had to use SIGKILL.
    EXPECT_EQ(Wait(stubborn), 128 + SIGKILL);
}

#ifdef QLN_SPANLAR_REAL_LIBRARY_FOLDER
TEST_F(TestHost, AgainstTheRealLibraryTheWindowIsMadeAndErrorListWritesTheReport) {
    const pid_t first = Start("first", {}, QLN_SPANLAR_REAL_LIBRARY_FOLDER);
    ASSERT_TRUE(WaitForLine("first", "tray: event loop")) << Output("first");
    EXPECT_TRUE(WaitForLine("first", "tray: created iconic=0 hidden=0 topmost=0 brand=0 title=Spanlar"));
    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);

    // This run ends by itself after writing the report, so no signal is needed.
    const pid_t list = Start("list", {"/ErrorList"}, QLN_SPANLAR_REAL_LIBRARY_FOLDER);
    EXPECT_EQ(Wait(list), 0);
    EXPECT_EQ(Output("list").find("tray: created"), std::string::npos) << Output("list");
    fs::path report;
    // The report is searched by name through the whole data folder, so the test does not depend on
    // the subfolder it is written to.
    for (auto& e : fs::recursive_directory_iterator(plat::CommonAppDataFolder()))
        if (e.path().filename() == "errorlist.txt")
            report = e.path();
    ASSERT_FALSE(report.empty());
    const std::string text = ReadAll(report);
    EXPECT_NE(text.find("57-13"), std::string::npos);
    EXPECT_GT(Lines(text).size(), 30u);
}
#endif

#ifdef QLN_SPANLAR_EMULATOR_END_TO_END
// One request line on the emulator's control socket, its answer line.
std::string ControlRequest(const std::string& socketPath, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The structure starts zeroed and the last byte is never written, so the path stays
    // terminated. A path that does not fit is cut short.
    std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = line + "\n";
        // MSG_NOSIGNAL turns a closed connection into an error; otherwise SIGPIPE would end the
        // whole test program.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char c = 0;
            // One byte at a time, so reading stops exactly at the line end, or when the other side
            // closes.
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
                answer += c;
        }
    }
    ::close(fd);
    // Empty when connecting or sending failed, so a comparison with "ok" fails too.
    return answer;
}

// The program against two emulated network scanners: the reader builds the
// list, a one-touch key pressed on the second scanner reaches the window's
// key handler with that scanner's key code, and the error list going away
// and coming back refreshes the window once.
TEST_F(TestHost, AgainstTwoEmulatedScannersAKeyPressReachesTheWindowAndTheListComesBackOnce) {
    const char* const serials[] = {"SPL000000001", "SPL000000002"};
    // Two different codes, so the code in the window's line tells which scanner the key press came
    // from.
    const std::uint8_t key2[] = {40, 41};
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    // With discovery off, the scanners have to be found through the settings file written below.
    settings.discovery = false;
    settings.scanners.resize(2);
    for (std::size_t i = 0; i < 2; ++i) {
        qlnemu::ScannerSettings& s = settings.scanners[i];
        s.hostName = "QLNEMU-SPL" + std::to_string(i);
        s.serial = serials[i];
        s.generation = 7;
        // naApplicationKey2 is page 0xC8 byte 19.
        s.page200 = true;
        s.inquiryBytes.push_back({0xC8, 19, {key2[i]}});
    }
    qlnemu::CScannerEmulator emulator(settings);
    // The emulator must run before its ports are asked for, as they go into the settings file.
    ASSERT_EQ(emulator.Start(), 0);
    const std::string rootPath = fs::path(plat::CommonAppDataFolder()).parent_path().string();
    qlntest::WriteRemoteScannerFiles(rootPath, "QLNEMU-SPL0", emulator.CommandPort(0), serials[0]);
    // The sections count from 1 and the emulator's scanners from 0: the second scanner is Scanner2
    // here and index 1 in the control requests.
    std::string ini = "[RemoteScanners]\nUse=1,2\n";
    for (std::size_t i = 0; i < 2; ++i)
        ini += "[Scanner" + std::to_string(i + 1) + "]\nIP=127.0.0.1\nHostName=QLNEMU-SPL" + std::to_string(i) +
               "\nPort=" + std::to_string(emulator.CommandPort(i)) + "\nSerial=" + serials[i] + "\n";
    // The library reads the remote scanners from the product's data folder.
    std::ofstream(qln::lowlevel::GetSettingsIniPath()) << ini;

    // The operator's hand on the emulator, as the emulator program offers it.
    qlnemu::CControlChannel::Handlers handlers;
    // The empty string returned means success, which the channel answers with "ok". The handlers
    // refer to the emulator, so it must outlive the channel.
    handlers.pressOneTouchKey = [&emulator](std::size_t scanner, int bit) -> std::string {
        emulator.PressOneTouchKey(scanner, bit);
        return {};
    };
    handlers.setErrorList = [&emulator](std::size_t scanner, bool unavailable) -> std::string {
        emulator.SetErrorListUnavailable(scanner, unavailable);
        return {};
    };
    qlnemu::CControlChannel control(std::move(handlers));
    const std::string socketPath = (out / "control").string();
    ASSERT_EQ(control.Open(socketPath), 0);

    ::setenv("QLN_TESTHOST_SCANNER_READER", "1", 1);
    // The child takes over the environment at the fork, so the variable is set just before this
    // start and removed right after it, to leave later starts without it.
    const pid_t host = Start("host", {}, QLN_SPANLAR_REAL_LIBRARY_FOLDER);
    ::unsetenv("QLN_TESTHOST_SCANNER_READER");
    // Up to 60 seconds instead of the usual 20, since the list depends on talking to both
    // scanners.
    ASSERT_TRUE(WaitForLine("host", "tray: scanner list created scanners=2", 60000)) << Output("host");

    // Scanner index 1 and key bit 1: the second scanner, whose code is key2[1] = 41.
    EXPECT_EQ(ControlRequest(socketPath, "press-one-touch-key 1 1"), "ok");
    ASSERT_TRUE(WaitFor([&] { return Output("host").find("tray: button scanner=") != std::string::npos; }))
        << Output("host");
    // Kept as the state after the key press; the line count at the end is compared with it.
    const std::string afterKey = Output("host");
    const std::size_t at = afterKey.find("tray: button scanner=");
    // Cuts the one line out of the log, from its beginning up to the line end.
    const std::string line = afterKey.substr(at, afterKey.find('\n', at) - at);
    EXPECT_NE(line.find(" key=41"), std::string::npos) << line;
    EXPECT_NE(line, "tray: button scanner=0 key=41") << "the library's scanner number, not 0";

    const std::string refresh = "tray: error list available again, refresh";
    EXPECT_EQ(ControlRequest(socketPath, "error-list 1 unavailable"), "ok");
    // Two polling passes see the list unavailable.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(ControlRequest(socketPath, "error-list 1 available"), "ok");
    ASSERT_TRUE(WaitForLine("host", refresh)) << Output("host");
    // Leaves time for a wrong second refresh to appear; counting at once would miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::size_t refreshes = 0;
    for (const std::string& l : Lines(Output("host")))
        refreshes += l == refresh ? 1 : 0;
    EXPECT_EQ(refreshes, 1u) << Output("host");
    // Only the refresh line may have been added since: with N lines after the key press there must
    // now be N + 1. A repeated button line would make it more.
    EXPECT_EQ(Lines(Output("host")).size(), Lines(afterKey).size() + 1) << "one key press, one button line";

    ::kill(host, SIGTERM);
    EXPECT_EQ(Wait(host), 0) << Output("host");
    // The channel stops first, because its handlers still call the emulator.
    control.Stop();
    emulator.Stop();
}
#endif

}  // namespace

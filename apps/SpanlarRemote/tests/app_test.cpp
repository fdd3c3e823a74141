// Start-up (file log, shared scanner check) and the
// supervision of listener, responder and library, with the stand-in library.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "emulator_client.h"
#include "fake_scan_library.h"
#include "lowlevel/settings/registry_layout.h"
#include "platform/clock.h"
#include "platform/profile_ini.h"
#include "qln_test_root.h"
#include "remote/server_app.h"
#include "remote/supervisor.h"
#include "signal_storm.h"

namespace {

using namespace qln::remote;

// A file that cannot be opened gives an empty string, so a missing file and an empty one look the
// same to the caller.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RemoteStartup, LogLinesGoToTheFileOnlyWhenItExists) {
    plat::testing::TempRoot root;
    const ServerPaths paths = ServerPaths::In(root.sub("data"));
    std::filesystem::create_directories(paths.dataFolder);
    // Without the file the call clears the sink and returns false. It must not create the file,
    // because its presence is what switches the log on.
    EXPECT_FALSE(EnableFileLogIfPresent(paths.logFile));
    LogMessage("not kept\n");
    EXPECT_FALSE(std::filesystem::exists(paths.logFile));

    std::ofstream(paths.logFile).close();
    EXPECT_TRUE(EnableFileLogIfPresent(paths.logFile));
    LogMessage("%s started\n", kApplicationTitle);
    LogMessage("%s\n", std::string(1000, 'x').c_str());  // cut, never overrun
    // The sink would outlive this test and keep appending to its file, so it is taken out before
    // the text is read.
    DisableFileLog();
    const std::string text = ReadFile(paths.logFile);
    EXPECT_EQ(text.substr(0, 23), "Shared Scanner started\n");
    // The first line has 23 characters with its line end. The second would have 1001, of which 255
    // are kept.
    EXPECT_EQ(text.size(), 23u + 255u);
}

// A log root made and a group member cannot write: said at the start and
// once more at most (the first line lost), not dropped without a word. Run
// as another user, since root writes any file.
TEST(RemoteStartup, LogThatCannotBeWrittenIsSaidOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make the log another user cannot write";
    plat::testing::TempRoot root;
    const ServerPaths paths = ServerPaths::In(root.sub("data"));
    std::filesystem::create_directories(paths.dataFolder);
    std::ofstream(paths.logFile) << "root's\n";
    // Root owns the file, so mode 0644 lets the child read it but not write it. Both folders are
    // opened up below, which leaves the file's own mode as the only cause of the refusal.
    ASSERT_EQ(::chmod(paths.logFile.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(paths.dataFolder.c_str(), 0777), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The ids are dropped in a child so that the test process stays root for the tests after it.
    // Standard error of the child goes into the pipe, which catches both the start message and
    // whatever the log sink prints.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        // The group goes first, since a process that has given up root may no longer change it.
        // Exit code 3 means the ids could not be dropped, and 4 that the log was not switched on.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        std::string problem;
        const bool on = EnableFileLogIfPresent(paths.logFile, &problem);
        std::fprintf(stderr, "[start] %s\n", problem.c_str());
        // Both lines fail to be written. The failed trial open at the start has already set the
        // flag that the sink checks, so neither of them prints a message.
        LogMessage("one\n");
        LogMessage("two\n");
        ::_exit(on ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::string err;
    char buf[512];
    // Reading ends when the last write end closes, which is why the parent closed its own copy
    // first. The pipe is emptied before waitpid, so a child with much output cannot block on a
    // full pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        err.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An existing log that cannot be written still counts as switched on, so the child is expected
    // to leave with 0.
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_NE(err.find("[start] cannot write the log " + paths.logFile.string() + ": Permission denied; its lines are lost"),
              std::string::npos)
        << err;
    // Said at the start: the lost lines add nothing more.
    EXPECT_EQ(err.find("SpanlarRemote: cannot write"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(paths.logFile), "root's\n");
}

// A package install registers no product information: the server is the
// package's plain product (the window's controls enabled), in its version.
TEST(RemoteStartup, PackageProductInformation) {
    // The oem and version values go in and the want values must come out. The two defaults are
    // independent: a negative type becomes 0 even when a version is present, and an empty version
    // is filled in even when the type is kept.
    struct Case {
        int oem;
        const char* version;
        int wantOem;
        const char* wantVersion;
    } cases[] = {
        {-1, "", 0, "0.1.0"},      // nothing registered: a package install
        {2, "", 2, "0.1.0"},       // an OEM edition keeps its type
        {5, "7.2", 5, "7.2"},      // a registered record holds
        {-1, "3.0", 0, "3.0"},
    };
    for (const Case& c : cases) {
        qln::lowlevel::InstalledProductInfo registered;
        registered.oemType = c.oem;
        registered.version = c.version;
        registered.name = "Spanlar";
        const auto shown = PackageProductInfo(registered, "0.1.0");
        EXPECT_EQ(shown.oemType, c.wantOem) << c.oem;
        EXPECT_EQ(shown.version, c.wantVersion) << c.oem;
        // The name is neither defaulted nor changed.
        EXPECT_EQ(shown.name, "Spanlar");
    }
}

// A user outside the scanners' group, whom the shared settings refuse, is
// told the cause rather than "No shared scanners found".
TEST(RemoteStartup, SettingsTheUserMayNotReadSayTheCause) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make settings another user cannot read";
    plat::testing::TempRoot root;
    const std::string folder = root.sub("shared");
    std::filesystem::create_directories(folder);
    const std::string ini = folder + "/Settings.ini";
    std::ofstream(ini) << "[SharedScanner]\nName=QLN SCANNER\n";
    // Only the owner and the group may enter this folder, so the child is refused on the way to
    // the ini file, whatever the mode of the file itself. The root folder is opened to others so
    // that the refusal comes from here.
    ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // CheckSharedScanner asks access(), which goes by the real user id. Called by root, setuid
        // changes that one too, so the check sees the unprivileged user.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // The child sends only the message through the pipe and reports proceed by its exit code:
        // 0 for the expected refusal, 4 if the start would go on.
        const StartupCheck c = CheckSharedScanner(ini);
        (void)!::write(pipeFds[1], c.message.data(), c.message.size());
        ::_exit(c.proceed ? 4 : 0);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        message.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(message, "no permission to use the scanner devices or settings; is the user in group scanner?");
}

TEST(RemoteStartup, NoSharedScannerEndsTheStart) {
    plat::testing::TempRoot root;
    const std::string ini = root.sub("Settings.ini");
    // The file does not exist yet. That is not a permission error, so the plain text is expected
    // here and not the hint about access.
    StartupCheck c = CheckSharedScanner(ini);
    EXPECT_FALSE(c.proceed);
    EXPECT_EQ(c.message, "No shared scanners found. Please share one first. Exiting...");
    std::ofstream(ini) << "[SharedScanner]\nName=QLN SCANNER\n";
    c = CheckSharedScanner(ini);
    EXPECT_TRUE(c.proceed);
    EXPECT_EQ(c.scannerName, "QLN SCANNER");
}

// ---------------------------------------------------------------------------
class SupervisorRig {
public:
    // The order matters: the fake library is reset before its entries are used, and the ini file
    // is written before the supervisor, whose constructor reads it. The supervisor's own scanner
    // name counts only when the text names none.
    explicit SupervisorRig(const std::string& iniText, int oem = 0) {
        remotetest::ResetFake();
        ini = root.sub("Settings.ini");
        std::ofstream(ini) << iniText;
        shared = std::make_unique<ScanServerShared>(remotetest::FakeEntries());
        CBroadCastThread::Options o;
        o.iniPath = ini;
        // A loopback address keeps the responder of the tests off the real network.
        o.bindAddress = "127.0.0.2";
        o.hostName = [] { return std::string("H"); };
        responder = std::make_unique<CBroadCastThread>(o);
        supervisor = std::make_unique<CServerSupervisor>(*shared, *responder, ini, oem, "FAKE SCANNER",
                                                         std::vector<AccessList::Adapter>{});
    }
    // Ticks until the listener is in the state (a bound for a broken listener).
    void TickUntil(ThreadState s) {
        // The ticks follow each other about a millisecond apart, without regard to TimerInterval,
        // so a listener gets at least two seconds to reach the state.
        for (int i = 0; i < 2000; ++i) {
            supervisor->OnTimer();
            // The state is read after the tick, so a state found here may not have been handled by
            // OnTimer yet. A test that needs its effects, such as the status text, must tick once
            // more.
            if (supervisor->Listener() && supervisor->Listener()->GetState() == s)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // FAIL leaves only this helper; the calling test goes on after it.
        FAIL() << "listener never reached the state";
    }
    // Members are destroyed from the bottom up. The supervisor goes first because it holds
    // references to shared and responder, and its destructor may still have a listener to stop.
    plat::testing::TempRoot root;
    std::string ini;
    std::unique_ptr<ScanServerShared> shared;
    std::unique_ptr<CBroadCastThread> responder;
    std::unique_ptr<CServerSupervisor> supervisor;
};

TEST(RemoteSupervisor, NothingRunsUntilSharingIsEnabled) {
    SupervisorRig rig("[SharedScanner]\nName=FAKE SCANNER\nPort=0\nEnabled=0\nDetectionEnabled=1\nDetectionPort=0\n");
    EXPECT_EQ(rig.supervisor->ShownPort(), 0);
    rig.supervisor->OnTimer();
    rig.supervisor->OnTimer();
    EXPECT_EQ(rig.supervisor->StatusText(), "No shared scanner");
    EXPECT_EQ(rig.supervisor->Listener(), nullptr);
    // Detection is enabled, yet the responder stays Stopped: OnTimer returns before it reaches the
    // responder while there is no listener.
    EXPECT_EQ(rig.responder->GetState(), ThreadState::Stopped);

    plat::ini::WriteString("SharedScanner", "Enabled", "1", rig.ini);
    rig.supervisor->OnTimer();  // reads the settings
    rig.supervisor->OnTimer();  // creates the listener
    ASSERT_NE(rig.supervisor->Listener(), nullptr);
    rig.TickUntil(ThreadState::Running);
    // This tick acts on the Running state that TickUntil has just seen and fetches the status text
    // again.
    rig.supervisor->OnTimer();
    EXPECT_EQ(rig.supervisor->StatusText(), "Running");
    EXPECT_TRUE(rig.supervisor->StopEnabled());  // Stop ends the sharing that runs
    // The responder starts on its own thread, so the test waits until it has left Starting, for a
    // bounded time.
    for (int i = 0; i < 2000 && rig.responder->GetState() == ThreadState::Starting; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.responder->GetState(), ThreadState::Running);
}

TEST(RemoteSupervisor, OemEditionKeepsItsPortWhileSharingIsOff) {
    const char ini[] = "[SharedScanner]\nName=FAKE SCANNER\nPort=4321\nEnabled=0\n";
    // Type 2 is kept, while 7 and -1 lie outside 0 to 5 and are turned into 2, so all three show
    // the stored port.
    for (int oem : {2, 7, -1}) {
        SupervisorRig rig(ini, oem);
        EXPECT_EQ(rig.supervisor->OemType(), 2);
        EXPECT_EQ(rig.supervisor->ShownPort(), 4321);
    }
    SupervisorRig rig(ini, 0);
    EXPECT_EQ(rig.supervisor->ShownPort(), 0);
}

TEST(RemoteSupervisor, AFailingListenerReopensTheLibraryWithAGrowingInterval) {
    // The name in the ini text replaces FAKE SCANNER from the rig, and the listener fails on it
    // again and again.
    SupervisorRig rig("[SharedScanner]\nName=WANTED\nPort=0\nEnabled=1\nDetectionEnabled=0\n");
    rig.supervisor->OnTimer();  // creates
    std::vector<uint32_t> intervals{rig.supervisor->TimerInterval()};
    // The loop goes on for 50 ticks after 59000 is reached, since a further growth would show only
    // then. The limit of 20000 ticks ends the loop if the interval never gets that far.
    int ticksAtLimit = 0;
    for (int tick = 0; tick < 20000 && ticksAtLimit < 50; ++tick) {
        rig.supervisor->OnTimer();
        if (rig.supervisor->TimerInterval() != intervals.back())
            intervals.push_back(rig.supervisor->TimerInterval());
        if (intervals.back() == 59000u)
            ++ticksAtLimit;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The start value and 29 steps of 2000 make 30 values, the last being 1000 + 29 * 2000 =
    // 59000.
    ASSERT_EQ(intervals.size(), 30u) << "1000, 3000 ... 59000 and no further growth";
    for (size_t i = 0; i < intervals.size(); ++i)
        EXPECT_EQ(intervals[i], 1000u + 2000u * i);
    // The last tick can fall anywhere in the cycle of failing, stopping and starting, so each of
    // these texts is accepted.
    EXPECT_TRUE(rig.supervisor->StatusText() == "Scanner not available" ||
                rig.supervisor->StatusText() == "Stopped" || rig.supervisor->StatusText() == "Starting")
        << rig.supervisor->StatusText();
}

TEST(RemoteSupervisor, ClientsAreListedOncePerTextAndTheHolderIsMarked) {
    SupervisorRig rig("[SharedScanner]\nName=FAKE SCANNER\nPort=0\nEnabled=1\nDetectionEnabled=0\n");
    rig.supervisor->OnTimer();
    rig.TickUntil(ThreadState::Running);
    const uint16_t port = rig.supervisor->Listener()->BoundPort();
    emutest::TestClient a(port), b(port);
    ASSERT_EQ(a.Exchange(emutest::Tur()).result, 0);
    // Client a sends a request but reserves nothing, and b holds the scanner. Both come from the
    // same machine, so once their names agree they yield the same marked text and share one entry.
    ASSERT_EQ(b.Exchange(emutest::Reserve()).result, 0);
    // Both sessions must be counted before the list is checked, or a list with one client would
    // pass for the merged one.
    for (int i = 0; i < 2000 && rig.supervisor->Listener()->CleanUpAndCountClients() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A client is listed under its address until the lookup of its name ends.
    rig.supervisor->OnTimer();
    for (int i = 0; i < 2000 && rig.supervisor->ClientEntries().size() != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rig.supervisor->OnTimer();
    }
    ASSERT_EQ(rig.supervisor->ClientEntries().size(), 1u);
    // The mark belongs to the text for a client that reserves the scanner.
    EXPECT_EQ(rig.supervisor->ClientEntries()[0].back(), '*');
    // OnTimer returns before it clears the list, so the old entry must still be there.
    rig.supervisor->OnTimer(true);  // list busy: nothing changes
    EXPECT_EQ(rig.supervisor->ClientEntries().size(), 1u);
}

TEST(RemoteSupervisor, ApplyOfANewPortEndsTheSessionsAndListensThere) {
    SupervisorRig rig("[SharedScanner]\nName=FAKE SCANNER\nPort=0\nEnabled=1\nDetectionEnabled=0\n");
    rig.supervisor->OnTimer();
    rig.TickUntil(ThreadState::Running);
    emutest::TestClient a(rig.supervisor->Listener()->BoundPort());
    ASSERT_EQ(a.Exchange(emutest::Tur()).result, 0);

    // Binding to port 0 lets the system pick a port, and getsockname tells which. The socket is
    // closed again before Apply, since the listener has to bind that port itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);  // a free port for the new setting
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int newPort = ntohs(addr.sin_port);
    ::close(fd);

    // Only the port is flagged as changed, so the listener is restarted and the responder left
    // alone.
    rig.supervisor->Apply(newPort, 58169, false, true, false);
    // Sharing is on, so the port is stored. The default of 0 cannot be mistaken for the new port.
    EXPECT_EQ(plat::ini::GetInt("SharedScanner", "Port", 0, rig.ini), newPort);
    EXPECT_TRUE(a.PeerClosed()) << "the sessions of the old listener end";
    // Apply only starts the listener; its bound port is checked once it is Running.
    rig.TickUntil(ThreadState::Running);
    EXPECT_EQ(rig.supervisor->Listener()->BoundPort(), newPort);
}

TEST(RemoteSupervisor, StopSharingAndShutdown) {
    SupervisorRig rig("[SharedScanner]\nName=FAKE SCANNER\nPort=0\nEnabled=1\nDetectionEnabled=0\n");
    // The entry is made first, so that its absence later shows that StopSharing removed it.
    qln::lowlevel::SetRemoteScanServerAutoStart("\"/opt/qln/SpanlarRemote\"");
    ASSERT_TRUE(qln::lowlevel::IsRemoteScanServerAutoStart());
    rig.supervisor->OnTimer();
    rig.TickUntil(ThreadState::Running);
    emutest::TestClient a(rig.supervisor->Listener()->BoundPort());
    ASSERT_EQ(a.Exchange(emutest::Tur()).result, 0);
    rig.supervisor->StopSharing();
    // The default is 1, so a result of 0 proves that the key was written and not merely missing.
    EXPECT_EQ(plat::ini::GetInt("SharedScanner", "Enabled", 1, rig.ini), 0);
    // Sharing stopped: the program no longer starts at logon.
    EXPECT_FALSE(qln::lowlevel::IsRemoteScanServerAutoStart());
    EXPECT_FALSE(std::filesystem::exists(qln::lowlevel::GetRemoteScanServerAutoStartPath()));
    // The session of a ends here at the latest, because Shutdown destroys the listener. Port 0 is
    // not stored, since sharing is already off.
    rig.supervisor->Shutdown(0, 58169, false);
    EXPECT_TRUE(a.PeerClosed());
    EXPECT_EQ(plat::ini::GetInt("SharedScanner", "DetectionEnabled", 1, rig.ini), 0);
}

}  // namespace

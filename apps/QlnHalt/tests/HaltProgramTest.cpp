// The stopper as an update script starts it, against the remote scan server
// running as a user starts it: the server is asked to quit through its
// single-instance guard and ends as its own Stop would, never by a signal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "CamproofProgramRun.h"
#include "emulator_client.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/registry.h"
#include "qln_test_root.h"

namespace {

namespace fs = std::filesystem;

// Runs an emulated scanner, the remote scan server and the stopper as separate processes and
// checks that the server ends by itself. The emulator goes first, because its output supplies the
// port and host name that the server's settings need; the server must then answer a client before
// the stopper is started. The server's exit status, its log and its settings file are the evidence
// afterwards.
uint16_t FreeLoopbackPort(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port in the address is still 0 here, so the kernel picks a free one; getsockname then
    // reads back which.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Looks every 20 ms until the condition holds. Only the sleeps count towards ms, so a slow
// condition stretches the real time: 60000 allows 3000 sleeps however long each look takes.
template <typename Condition>
bool WaitFor(Condition condition, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

TEST(HaltProgram, RemoteScanServerIsAskedToQuitAndEndsWithZero) {
    plat::testing::TempRoot root;
    namespace reg = plat::registry;
    reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", reg::kKeyWow64_32Key, "OEM", 0);
    const fs::path ini = qln::lowlevel::GetSettingsIniPath();
    fs::create_directories(ini.parent_path());
    const fs::path serverLog = qln::lowlevel::GetRemoteScanServerFilePath();
    std::ofstream(serverLog).flush();  // its log on

    camprooftest::Program emulator(QLN_HALT_EMULATOR, root.path(),
                                   {"--address", "127.0.0.1", "--no-discovery", "--serial", "EMUHOST00001"},
                                   "emulator.out");
    unsigned scannerPort = 0;
    char hostName[64] = {};
    // The word must begin a line, either the first or a later one; "ready" in the middle of a line
    // does not count.
    ASSERT_TRUE(WaitFor([&] { return emulator.Output().find("\nready") != std::string::npos ||
                                     emulator.Output().rfind("ready", 0) == 0; },
                        60000))
        << emulator.Output();
    const std::string lines = emulator.Output();
    const auto at = lines.find("command port ");
    ASSERT_NE(at, std::string::npos) << lines;
    // The first number is skipped and the second is taken: "command port 7 6000 host" gives 6000
    // and "host". At most 63 characters are stored, leaving room for the terminator. A line of
    // another form leaves the port at 0, which the next check catches.
    std::sscanf(lines.c_str() + at, "command port %*u %u %63s", &scannerPort, hostName);
    ASSERT_GT(scannerPort, 0u) << lines;

    const uint16_t port = FreeLoopbackPort(SOCK_STREAM), detectionPort = FreeLoopbackPort(SOCK_DGRAM);
    std::ofstream(ini) << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" << hostName
                       << "\nPort=" << scannerPort << "\nSerial=EMUHOST00001\n"
                       << "[SharedScanner]\nName=*\nEnabled=1\nTestOnlyAdmitNetworkScanners=1\nPort=" << port
                       << "\nDetectionPort=" << detectionPort << "\nDetectionEnabled=0\n";
    // Without the leak check at its exit: the program unloads the scanner
    // library there, and what the library's globals held counts as leaked.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept and ours comes last, so it wins: "a=1" becomes
    // "ASAN_OPTIONS=a=1:detect_leaks=0".
    const std::string asanOptions =
        std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
    camprooftest::Program server(QLN_HALT_REMOTE_PROGRAM, root.path(), {}, "server.out", {asanOptions});
    // A listening port is not enough: the server counts as up only when a whole exchange succeeds.
    ASSERT_TRUE(WaitFor(
        [&] {
            emutest::TestClient c;
            return c.Connect("127.0.0.1", port, "127.0.0.4") == 0 && c.Exchange(emutest::Tur()).result == 0;
        },
        120000))
        << server.Output();

    // The shell sets QLN_ROOT for this one command, so the stopper looks in the same root as the
    // server. The ".exe" is dropped by the stopper.
    const std::string halt = "QLN_ROOT=" + root.path() + " " QLNHALT_PROGRAM " SpanlarRemote.exe";
    EXPECT_EQ(std::system(halt.c_str()), 0);
    // The stopper's 0 does not prove the end, since it also returns 0 when ten requests go
    // unheeded; the server's own exit does.
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    std::ifstream in(serverLog);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Asked to quit"), std::string::npos) << log;
    // Its sharing settings are where its Stop leaves them.
    std::ifstream settings(ini);
    const std::string kept((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("[SharedScanner]"), std::string::npos) << kept;
    emulator.Terminate();
    (void)emulator.Wait();
}

}  // namespace

// The search over all adapters with the real limited broadcast, in network
// namespaces the test makes itself: the near namespace holds two veth
// adapters; behind one an emulated network scanner, behind the other the
// remote scan server's responder, each in a namespace of its own (the two
// would share one detection port). Nothing leaves the machine; the
// namespaces end with the processes.
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "child_process_support.h"
#include "emulator/scanner_emulator.h"
#include "operator/OperatorPrompt.h"
#include "qln_test_root.h"
#include "remote/broadcast_thread.h"
#include "spanlar/Discovery.h"

namespace qln::spanlar {
namespace {

using plat::testing::ReadByte;
using plat::testing::RunQuietly;
using plat::testing::SayLine;

constexpr int kSkip = 77;
constexpr uint16_t kDetectionPort = 58169;

struct FarEnd {
    const char* nearDevice;
    const char* farDevice;
    const char* nearAddress;
    const char* farAddress;
};
constexpr FarEnd kScannerSide{"qsa", "qsb", "10.77.1.1", "10.77.1.2"};
constexpr FarEnd kServerSide{"qsc", "qsd", "10.77.2.1", "10.77.2.2"};

// The far end: its namespace, its address, then the emulator or the responder
// until the near end closes its pipe.
[[noreturn]] void RunFarEnd(const FarEnd& end, bool server, int toNear, int fromNear) {
    if (::unshare(CLONE_NEWNET) != 0)
        ::_exit(1);
    (void)!::write(toNear, "R", 1);
    char c = 0;
    if (!ReadByte(fromNear, c) || c != 'C')
        ::_exit(2);
    if (!RunQuietly({"ip", "addr", "add", std::string(end.farAddress) + "/24", "dev", end.farDevice}) ||
        !RunQuietly({"ip", "link", "set", end.farDevice, "up"}) || !RunQuietly({"ip", "link", "set", "lo", "up"}))
        ::_exit(3);
    if (server) {
        remote::CBroadCastThread::Options o;
        plat::testing::TempRoot root;
        o.iniPath = root.sub("Settings.ini");
        o.hostName = [] { return std::string("NSSERVER"); };
        const std::vector<remote::AccessList::Adapter> adapters{{end.farAddress, "255.255.255.0"}};
        o.accessList = [adapters] { return remote::AccessList::Default(adapters); };
        o.adapters = [adapters] { return adapters; };
        remote::CBroadCastThread responder(o);
        responder.SetScannerList("SHARED SCANNER", 58170, true);
        if (!responder.StartBroadCastThread() || responder.GetState() == remote::ThreadState::Failed)
            ::_exit(4);
        (void)!::write(toNear, "S", 1);
        while (ReadByte(fromNear, c, 30000)) {
        }
        responder.StopBroadCastThread();
        ::_exit(0);
    }
    qlnemu::EmulatorSettings s;
    s.address = end.farAddress;
    s.discoveryAddress = "0.0.0.0";  // a broadcast reaches only sockets bound to the wildcard
    s.discoveryPort = kDetectionPort;
    s.scanners[0].hostName = "NSSCANNER";
    s.scanners[0].serial = "NSSERIAL0001";
    qlnemu::CScannerEmulator emu(s);
    if (emu.Start() != 0)
        ::_exit(4);
    (void)!::write(toNear, "S", 1);
    while (ReadByte(fromNear, c, 30000)) {
    }
    emu.Stop();
    ::_exit(0);
}

struct Far {
    pid_t pid = -1;
    int up = -1, down = -1;
};

bool StartFarEnd(const FarEnd& end, bool server, Far& far, int report) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
        return false;
    far.pid = ::fork();
    if (far.pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        RunFarEnd(end, server, up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    far.up = up[0];
    far.down = down[1];
    char c = 0;
    if (!ReadByte(far.up, c) || c != 'R') {
        SayLine(report, "a far end could not make its namespace");
        return false;
    }
    if (!RunQuietly({"ip", "link", "add", end.nearDevice, "type", "veth", "peer", "name", end.farDevice, "netns",
                     std::to_string(far.pid)}) ||
        !RunQuietly({"ip", "addr", "add", std::string(end.nearAddress) + "/24", "dev", end.nearDevice}) ||
        !RunQuietly({"ip", "link", "set", end.nearDevice, "up"})) {
        SayLine(report, "cannot make the veth pair");
        return false;
    }
    (void)!::write(far.down, "C", 1);
    if (!ReadByte(far.up, c) || c != 'S') {
        SayLine(report, std::string(server ? "the responder" : "the emulator") + " did not start in its namespace");
        return false;
    }
    return true;
}

void StopFarEnd(Far& far) {
    if (far.pid <= 0)
        return;
    ::close(far.down);
    ::close(far.up);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(far.pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::waitpid(far.pid, &status, WNOHANG) == 0) {
        ::kill(far.pid, SIGKILL);
        ::waitpid(far.pid, &status, 0);
    }
}

int NearEnd(int report) {
    if (::unshare(CLONE_NEWNET) != 0) {
        SayLine(report, std::string("cannot make a network namespace: ") + std::strerror(errno));
        return kSkip;
    }
    if (!RunQuietly({"ip", "link", "set", "lo", "up"})) {
        SayLine(report, "the ip tool is missing or cannot configure the namespace");
        return kSkip;
    }
    Far scanner, server;
    const bool started = StartFarEnd(kScannerSide, false, scanner, report) && StartFarEnd(kServerSide, true, server, report);
    int result = kSkip;
    if (started) {
        int failures = 0;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) {
                SayLine(report, "FAILED: " + what);
                ++failures;
            }
        };
        op::ScriptedPrompt prompt;
        op::ScopedOperatorPrompt scope(prompt);
        SharedScannerSearch search;
        search.pauseRemoteScanServer = false;
        DiscoveryList list(kDetectionPort);
        // A freshly raised link may drop the first broadcast.
        for (int attempt = 0; attempt < 5 && list.Count() < 2; ++attempt)
            SearchSharedScanners(list, search);
        check(list.Count() == 2, "two answerers found, got " + std::to_string(list.Count()));
        bool sawScanner = false, sawServer = false;
        for (const DiscoveredScanner& e : list.Entries()) {
            if (e.hostName == "NSSCANNER") {
                sawScanner = true;
                check(e.address == kScannerSide.farAddress, "scanner address " + e.address);
                check(e.adapterAddress == kScannerSide.nearAddress, "scanner adapter " + e.adapterAddress);
                check(e.kind == "eth" && e.serial == "NSSERIAL0001", "scanner kind and serial " + e.kind + " " + e.serial);
            } else if (e.hostName == "NSSERVER") {
                sawServer = true;
                check(e.address == kServerSide.farAddress, "server address " + e.address);
                check(e.adapterAddress == kServerSide.nearAddress, "server adapter " + e.adapterAddress);
                check(e.model == "SHARED SCANNER" && e.port == "58170" && e.available == 1,
                      "server entry " + e.model + " " + e.port);
            }
        }
        check(sawScanner && sawServer, "both the emulator and the responder listed");
        check(prompt.Asked().empty(), "no warning");
        result = failures == 0 ? 0 : 1;
    }
    StopFarEnd(server);
    StopFarEnd(scanner);
    return result;
}

TEST(DiscoveryNamespaces, BroadcastReachesScannerAndRemoteScanServer) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::_exit(NearEnd(report[1]));
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{report[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        if (std::chrono::steady_clock::now() > end)
            break;
    }
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the namespace test did not end\n" << text;
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << text;
    if (WEXITSTATUS(status) == kSkip)
        GTEST_SKIP() << "network namespaces are not available: " << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    if (!text.empty())
        std::cout << text;
}

}  // namespace
}  // namespace qln::spanlar

// Discovery with a real limited broadcast, adapter enumeration and ping, in
// network namespaces that the test makes itself: a child process in a fresh
// namespace holds one end of a veth pair, a grandchild in another fresh
// namespace holds the other end and runs the emulator. Nothing leaves the
// machine; the namespaces end with the processes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/scanner_emulator.h"
#include "ethernet/ethernet_scanner.h"
#include "ethernet/network_helpers.h"
#include "ethernet_test_support.h"
#include "child_process_support.h"

namespace qln::lowlevel::net {
namespace {

using plat::testing::ReadByte;
using plat::testing::RunQuietly;
using plat::testing::SayLine;

constexpr int kSkip = 77;
constexpr char kNear[] = "169.254.77.1";
constexpr char kFar[] = "169.254.77.2";
constexpr uint16_t kDetectionPort = 58169;

// The far end: its own namespace, the emulator on qb.
[[noreturn]] void FarEnd(int toNear, int fromNear) {
    if (::unshare(CLONE_NEWNET) != 0)
        ::_exit(1);
    (void)!::write(toNear, "R", 1);
    char c = 0;
    if (!ReadByte(fromNear, c) || c != 'C')
        ::_exit(2);
    if (!RunQuietly({"ip", "addr", "add", std::string(kFar) + "/16", "dev", "qb"}) || !RunQuietly({"ip", "link", "set", "qb", "up"}) ||
        !RunQuietly({"ip", "link", "set", "lo", "up"}))
        ::_exit(3);
    qlnemu::EmulatorSettings s;
    s.address = kFar;
    s.discoveryAddress = "0.0.0.0";  // a broadcast reaches only sockets bound to the wildcard
    s.discoveryPort = kDetectionPort;
    s.scanners[0].hostName = "NSSCANNER";
    qlnemu::CScannerEmulator emu(s);
    if (emu.Start() != 0)
        ::_exit(4);
    const uint16_t port = emu.CommandPort(0);
    char msg[3] = {'S', static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
    (void)!::write(toNear, msg, sizeof msg);
    while (ReadByte(fromNear, c, 30000)) {
    }
    emu.Stop();
    ::_exit(0);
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
    // Our own view of /sys/class/net, so that adapter types come from this namespace.
    bool ownSysfs = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;

    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
        return 1;
    const pid_t far = ::fork();
    if (far == 0) {
        ::close(up[0]);
        ::close(down[1]);
        FarEnd(up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);
    auto finish = [&](int rc) {
        ::close(down[1]);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(far, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(far, &status, WNOHANG) == 0) {
            ::kill(far, SIGKILL);
            ::waitpid(far, &status, 0);
        }
        return rc;
    };
    char c = 0;
    if (!ReadByte(up[0], c) || c != 'R') {
        SayLine(report, "the far end could not make its namespace");
        return finish(kSkip);
    }
    if (!RunQuietly({"ip", "link", "add", "qa", "type", "veth", "peer", "name", "qb", "netns", std::to_string(far)}) ||
        !RunQuietly({"ip", "addr", "add", std::string(kNear) + "/16", "dev", "qa"}) || !RunQuietly({"ip", "link", "set", "qa", "up"})) {
        SayLine(report, "cannot make the veth pair");
        return finish(kSkip);
    }
    (void)!::write(down[1], "C", 1);
    char started[3] = {};
    if (!ReadByte(up[0], started[0]) || started[0] != 'S' || !ReadByte(up[0], started[1]) ||
        !ReadByte(up[0], started[2])) {
        SayLine(report, "the emulator did not start in the far namespace");
        return finish(1);
    }
    const uint16_t commandPort =
        static_cast<uint16_t>((static_cast<uint8_t>(started[1]) << 8) | static_cast<uint8_t>(started[2]));
    int failures = 0;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) {
            SayLine(report, "FAILED: " + what);
            ++failures;
        }
    };

    // The system's adapters of this namespace: qa only (loopback is no adapter).
    std::vector<AdapterItem> adapters;
    EnumerateAdapters(adapters);
    check(adapters.size() == 1, "one adapter, got " + std::to_string(adapters.size()));
    if (!adapters.empty()) {
        check(adapters[0].address == kNear, "adapter address " + adapters[0].address);
        check(adapters[0].mask == "255.255.0.0", "adapter mask " + adapters[0].mask);
        check(adapters[0].description == "qa", "adapter description " + adapters[0].description);
        check(adapters[0].hasAddress, "adapter has an address");
        if (ownSysfs)
            check(adapters[0].type == kAdapterTypeEthernet, "adapter type " + std::to_string(adapters[0].type));
        else
            SayLine(report, "note: sysfs could not be mounted for the namespace; adapter type not checked");
    }

    // Discovery with the real broadcast, inside the namespaces.
    std::vector<DiscoveredScanner> found;
    for (int attempt = 0; attempt < 5 && found.empty(); ++attempt) {
        const int n = GetAdapterScanners(kNear, "255.255.0.0", kDetectionPort, found);
        check(n >= 0, "discovery ran");
    }
    check(found.size() == 1, "one scanner found, got " + std::to_string(found.size()));
    if (!found.empty()) {
        check(found[0].hostName == "NSSCANNER", "host name " + found[0].hostName);
        check(found[0].address == kFar, "address " + found[0].address);
        check(found[0].port == std::to_string(commandPort), "port " + found[0].port);
        check(found[0].adapterAddress == kNear, "adapter address of the answer");

        CEthernetScanner eth;
        ScannerRecord rec;
        qln::lowlevel::testing::PointAt(rec, found[0].address.c_str(), commandPort);
        check(eth.OpenEthernetScanner(TransportCall{1, rec}) == 0, "open the discovered scanner");
        rec.openFlag = true;
        check(eth.TestUnitReady(TransportCall{1, rec}) == 0, "TEST UNIT READY over the veth pair");
        uint32_t address = 0, mask = 0;
        check(eth.GetInterfaceAddressAndMask(TransportCall{1, rec}, address, mask), "interface of the channel");
        check(address == inet_addr(kNear) && mask == inet_addr("255.255.0.0"), "local address and mask");
    }

    // Ping (loopback only), with echo sockets allowed in this namespace.
    {
        std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
        range << "0 2147483647\n";
    }
    const PingResult ping = PingAddress("127.0.0.1", 2000);
    check(ping == PingResult::Reply, std::string("ping of loopback: ") + PingResultText(ping));
    {
        std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
        range << "1 0\n";
    }
    const PingResult refused = PingAddress("127.0.0.1", 2000);
    check(refused == PingResult::NotAvailable, std::string("ping without permission: ") + PingResultText(refused));

    return finish(failures == 0 ? 0 : 1);
}

TEST(EthernetNamespace, BroadcastDiscoveryAdaptersAndPing) {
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
}  // namespace qln::lowlevel::net

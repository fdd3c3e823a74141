// Discovery on loopback: the emulator's responder and a scripted responder
// on 127.0.0.x, with the request sent to them instead of a broadcast.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "emulator/scanner_emulator.h"
#include "ethernet/ethernet_scanner.h"
#include "ethernet/network_discovery.h"
#include "ethernet/network_helpers.h"
#include "ethernet_test_support.h"
#include "platform/clock.h"

namespace qln::lowlevel::net {
namespace {

constexpr char kOwnHost[] = "ETHTEST-HOST";

int UdpSocket(const char* address, uint16_t port, uint16_t* bound = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (bound)
        *bound = ntohs(sa.sin_port);
    return fd;
}

NetworkHelperOptions LoopbackOptions(std::vector<std::string> targets) {
    NetworkHelperOptions o;
    o.discoveryTargets = std::move(targets);
    o.hostName = kOwnHost;
    o.discoveryWindowMs = 400;
    o.adapters = [] { return std::vector<AdapterItem>{}; };
    return o;
}

// Answers the first request it gets with the given datagrams, sent to the
// requester's address at the detection port.
class ScriptedResponder {
public:
    ScriptedResponder(const char* address, std::vector<std::string> answers) : m_answers(std::move(answers)) {
        m_fd = UdpSocket(address, 0, &m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedResponder() {
        m_thread.join();
        ::close(m_fd);
    }
    uint16_t Port() const { return m_port; }
    const std::string& Request() const { return m_request; }

private:
    void Run() {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0)
            return;
        char buffer[1024];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            return;
        m_request.assign(buffer, static_cast<size_t>(n));
        from.sin_port = htons(m_port);
        for (const std::string& a : m_answers)
            ::sendto(m_fd, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }

    std::vector<std::string> m_answers;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::string m_request;
    std::thread m_thread;
};

TEST(EthernetDiscovery, FindsTheEmulatedScannersAndConnectsToThem) {
    qlnemu::EmulatorSettings s;
    s.address = "127.0.0.2";
    s.discoveryAddress = "127.0.0.2";
    s.scanners.resize(2);
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    const uint16_t port = emu.DiscoveryPort();

    CNetworkHelpers helpers(LoopbackOptions({"127.0.0.2"}));
    std::vector<DiscoveredScanner> list;
    ASSERT_EQ(helpers.GetAdapterScanners("127.0.0.1", "255.0.0.0", port, list), 2);
    ASSERT_EQ(list.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].hostName, emu.HostName(i));
        EXPECT_EQ(list[i].address, "127.0.0.2");
        EXPECT_EQ(list[i].port, std::to_string(emu.CommandPort(i)));
        EXPECT_EQ(list[i].adapterAddress, "127.0.0.1");
        EXPECT_EQ(list[i].adapterMask, "255.0.0.0");
    }
    // The same scanners again are duplicates.
    EXPECT_EQ(helpers.GetAdapterScanners("127.0.0.1", "255.0.0.0", port, list), 0);
    EXPECT_EQ(list.size(), 2u);

    // A discovered scanner is reachable over its command channel.
    CEthernetScanner eth;
    ScannerRecord rec;
    testing::PointAt(rec, list[1].address.c_str(), static_cast<uint16_t>(std::stoi(list[1].port)));
    ASSERT_EQ(eth.OpenEthernetScanner(TransportCall{1, rec}), 0);
    rec.openFlag = true;
    EXPECT_EQ(eth.TestUnitReady(TransportCall{1, rec}), 0);
}

TEST(EthernetDiscovery, EveryAnswerFieldIsChecked) {
    const std::vector<std::string> answers = {
        "1;HOST-A;Name A;58170;",
        "1;HOST-A;Name A;58170;",          // the same text again
        "2;HOST-A;Other name;58170;x;y;z",  // same host and port: a duplicate
        "2;HOST-B;Name B;58171;x;y;z",
        "0;HOST-C;Name;58172;",             // field 1 is 0
        "x;HOST-D;Name;58173;",             // field 1 is not a number
        "1;HOST-E;Name",                    // no port
        "1;HOST-F;Name;0;",
        "1;HOST-G;Name;70000;",
        "1;HOST-H;Name;58a;",
        "1;ETHTEST-HOST;Mine;58174;",       // this computer
        "1;ethtest-host;Mine;58174;",
        "1;;Name;58175;",                   // no host name
        std::string("1;HOST-J;Na\x01me;58177;"),
        std::string("1;HOST-K\0;Name;58178;", 21),
        "1;" + std::string(200, 'L') + ";Name;58179;",
        "1;HOST-M;Name;58180;" + std::string(5000, 'z'),  // longer than an answer may be
        "1;HOST-I\tName I\n58176",
    };
    ScriptedResponder responder("127.0.0.3", answers);
    // The request also reaches our own listener, as a broadcast would: it is skipped.
    CNetworkHelpers helpers(LoopbackOptions({"127.0.0.1", "127.0.0.3"}));
    std::vector<DiscoveredScanner> list;
    ASSERT_EQ(helpers.GetAdapterScanners("127.0.0.1", "255.0.0.0", responder.Port(), list), 3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].hostName, "HOST-A");
    EXPECT_EQ(list[0].name, "Name A");
    EXPECT_EQ(list[0].port, "58170");
    EXPECT_EQ(list[0].address, "127.0.0.3");
    EXPECT_EQ(list[1].hostName, "HOST-B");
    EXPECT_EQ(list[1].port, "58171");
    EXPECT_EQ(list[2].hostName, "HOST-I");
    EXPECT_EQ(list[2].name, "Name I");
    EXPECT_EQ(list[2].port, "58176");
    EXPECT_EQ(responder.Request(), "0;ETHTEST-HOST;List Shared scanners;");
}

TEST(EthernetDiscovery, BusyDetectionPortFailsAfterThreeAttempts) {
    plat::ScopedManualClock manual;  // the 100 ms waits between attempts pass at once
    uint16_t port = 0;
    const int holder = UdpSocket("127.0.0.1", 0, &port);
    ASSERT_GE(holder, 0);
    CNetworkHelpers helpers(LoopbackOptions({"127.0.0.2"}));
    std::vector<DiscoveredScanner> list;
    const uint64_t before = plat::TickCount64();
    EXPECT_EQ(helpers.GetAdapterScanners("127.0.0.1", "255.0.0.0", port, list), -1);
    EXPECT_EQ(plat::TickCount64() - before, 2u * kDiscoveryBindRetryMs);
    ::close(holder);
}

TEST(EthernetDiscovery, UnusableArgumentsFail) {
    CNetworkHelpers helpers(LoopbackOptions({"127.0.0.2"}));
    std::vector<DiscoveredScanner> list;
    EXPECT_EQ(helpers.GetAdapterScanners("not an address", "255.0.0.0", 58169, list), -1);
    EXPECT_EQ(helpers.GetAdapterScanners("127.0.0.1", "255.0.0.0", 0, list), -1);
    CNetworkHelpers badTarget(LoopbackOptions({"somewhere"}));
    EXPECT_EQ(badTarget.GetAdapterScanners("127.0.0.1", "255.0.0.0", 58169, list), -1);
    EXPECT_TRUE(list.empty());
}

TEST(EthernetDiscovery, ScannerListViewUsesTheProcessHelpersOfAScope) {
    qlnemu::EmulatorSettings s;
    s.address = "127.0.0.2";
    s.discoveryAddress = "127.0.0.2";
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);

    NetworkHelperOptions o = LoopbackOptions({"127.0.0.2"});
    o.adapters = [] {
        AdapterItem a;
        a.address = "127.0.0.1";
        a.mask = "255.0.0.0";
        a.description = "test adapter";
        a.type = kAdapterTypeEthernet;
        return std::vector<AdapterItem>{a};
    };
    ScopedNetworkHelpers scope(o);
    CNetworkDiscovery discovery;
    std::vector<NetworkAdapter> adapters;
    discovery.EnumerateAdapters(adapters);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].type, 6);
    EXPECT_TRUE(adapters[0].hasAddress);

    std::vector<qln::lowlevel::DiscoveredScanner> list;
    list.push_back({"OTHER", "10.0.0.9", "Other", "1234", "", ""});
    EXPECT_EQ(discovery.GetAdapterScanners(adapters[0].address, adapters[0].mask, emu.DiscoveryPort(), list), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].hostName, emu.HostName(0));
    EXPECT_EQ(discovery.GetAdapterScanners("127.0.0.1", "255.0.0.0", 70000, list), -1);
}

}  // namespace
}  // namespace qln::lowlevel::net

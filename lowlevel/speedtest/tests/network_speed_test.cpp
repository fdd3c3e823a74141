// The network speed test of the scanner object over a fake interface test,
// with a real loopback command socket whose two ends it must report.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "speed_test_fakes.h"
#include "speedtest/scan_speed_tests.h"

namespace qln::lowlevel {
namespace {

using testing::FakeHost;

struct InterfaceCall {
    bool tcp;
    SpeedTestEndpoints ends;
    int requested;
    int handleOrReady;
};

class FakeInterfaceTest final : public IInterfaceSpeedTest {
public:
    int result = 0;
    std::vector<InterfaceCall> calls;
    int TestSpeedTcp(const SpeedTestEndpoints& e, int requested, int handle) override {
        calls.push_back({true, e, requested, handle});
        return result;
    }
    int TestSpeedUdp(const SpeedTestEndpoints& e, int requested, bool ready) override {
        calls.push_back({false, e, requested, ready ? 1 : 0});
        return result;
    }
};

// A connected loopback pair standing in for a network scanner's command channel.
struct CommandChannel {
    CommandChannel() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port = ntohs(a.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        sockaddr_in local{};
        len = sizeof local;
        EXPECT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&local), &len), 0);
        localPort = ntohs(local.sin_port);
    }
    ~CommandChannel() {
        ::close(client);
        ::close(listener);
    }
    int listener = -1;
    int client = -1;
    uint16_t port = 0;
    uint16_t localPort = 0;
};

struct NetRig {
    NetRig() {
        auto i = std::make_unique<FakeInterfaceTest>();
        net = i.get();
        tests = std::make_unique<CScanSpeedTests>(std::move(i));
        auto h = std::make_unique<FakeHost>();
        host = h.get();
        host->table[2].type = kRecordNetwork;
        host->table[2].socket = channel.client;
        tests->Attach(std::move(h));
    }
    CommandChannel channel;
    FakeInterfaceTest* net = nullptr;
    FakeHost* host = nullptr;
    std::unique_ptr<CScanSpeedTests> tests;
};

struct NetworkCase {
    const char* name;
    uint8_t gigabit;
    int requested;
    bool neverZero;
    int interfaceResult;
    int networkSpeedBefore;
    int expected;
    int calls;          // interface tests run
    bool tcp;           // which one
    int passedSpeed;    // requested speed handed on
};

class SpeedTestNetwork : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(SpeedTestNetwork, PicksTheTestAndItsSpeed) {
    const NetworkCase& c = GetParam();
    NetRig rig;
    rig.host->gigabit = c.gigabit;
    rig.host->networkSpeed = c.networkSpeedBefore;
    rig.host->apiHandle = 117;
    rig.host->autoConfigured = true;
    rig.net->result = c.interfaceResult;

    EXPECT_EQ(rig.tests->TestNetworkSpeed(2, c.requested, c.neverZero), c.expected);
    ASSERT_EQ(static_cast<int>(rig.net->calls.size()), c.calls);
    if (c.calls == 0)
        return;
    const InterfaceCall& call = rig.net->calls[0];
    EXPECT_EQ(call.tcp, c.tcp);
    EXPECT_EQ(call.requested, c.passedSpeed);
    EXPECT_EQ(call.handleOrReady, c.tcp ? 117 : 1);
    // The command channel's far end is the scanner with its command port; the
    // near end is this computer.
    EXPECT_EQ(ntohs(call.ends.scanner.sin_port), rig.channel.port);
    EXPECT_EQ(ntohl(call.ends.scanner.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(call.ends.local.sin_port), rig.channel.localPort);
    EXPECT_EQ(ntohl(call.ends.local.sin_addr.s_addr), INADDR_LOOPBACK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedTestNetwork,
    ::testing::Values(
        NetworkCase{"TcpBit", 0x24, 110, true, 70, 110, 70, 1, true, 110},
        NetworkCase{"UdpBit", 0x04, 110, true, 60, 110, 60, 1, false, 110},
        // 0xFF: the low seven bits are 0x7F, taken as 126.
        NetworkCase{"RequestedFF", 0x04, 0xFF, true, 80, 110, 80, 1, false, 126},
        NetworkCase{"RequestedAsWindowByte", 0x24, 128 + 40, true, 40, 110, 40, 1, true, 40},
        // Neither protocol bit: the interface speed stays.
        NetworkCase{"NoProtocol", 0x00, 110, true, 0, 55, 55, 0, false, 0},
        NetworkCase{"NoProtocolZero", 0x00, 110, true, 0, 0, 1, 0, false, 0},
        // 0 becomes 1 only when the caller must not get 0.
        NetworkCase{"ZeroNeverZero", 0x04, 110, true, 0, 110, 1, 1, false, 110},
        NetworkCase{"ZeroAllowed", 0x04, 110, false, 0, 110, 0, 1, false, 110},
        // A failed test's negative speed is handed back.
        NetworkCase{"TcpFailed", 0x24, 110, true, -100, 110, -100, 1, true, 110}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedTestNetworkSocket, WithoutAddressesTheRequestedSpeedStays) {
    NetRig rig;
    rig.host->gigabit = 0x24;
    rig.host->table[2].socket = kNoSocket;
    EXPECT_EQ(rig.tests->TestNetworkSpeed(2, 0xFF, true), 126);
    EXPECT_EQ(rig.tests->TestNetworkSpeed(2, 0x85, true), 5);
    EXPECT_TRUE(rig.net->calls.empty());

    // A socket that is not connected has no peer.
    const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    rig.host->table[2].socket = unconnected;
    EXPECT_EQ(rig.tests->TestNetworkSpeed(2, 30, true), 30);
    EXPECT_TRUE(rig.net->calls.empty());
    ::close(unconnected);
}

}  // namespace
}  // namespace qln::lowlevel

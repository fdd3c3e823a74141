// The answer to the discovery request on UDP loopback.
#include "emulator/scanner_emulator.h"
#include "emulator_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

using namespace emutest;

namespace {

// Runs an in-process emulator on loopback and checks who receives an answer to a discovery
// datagram and what it says. A test fills in the settings, calls Start() and only then reads
// DiscoveryPort(), since requests must go to the port in use. An answer is text with
// semicolon-separated fields, taken apart by Fields(). It arrives either at the sending socket or
// at a listener on the discovery port number, depending on discoveryReplyTarget.
const std::string kRequest = "0;TESTHOST;List Shared scanners;";

struct Udp {
    explicit Udp(const char* addr, std::uint16_t port = 0) : fd(OpenUdp(addr, port, &bound)) {}
    ~Udp() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
    std::uint16_t bound = 0;
};

}  // namespace

TEST(EmulatorDiscovery, EveryScannerAnswersWithHostNamePortAndSerial) {
    qlnemu::EmulatorSettings s;
    // With SourcePort the answers return to the client's own port, so one socket can both ask and
    // listen.
    s.discoveryReplyTarget = qlnemu::DiscoveryReplyTarget::SourcePort;
    s.scanners.resize(2);
    s.scanners[1].hostName = "SECOND";
    s.scanners[1].serial = "SER000000002";
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    ASSERT_NE(emu.DiscoveryPort(), 0);

    Udp client("127.0.0.1");
    ASSERT_GE(client.fd, 0);
    ASSERT_TRUE(SendUdp(client.fd, "127.0.0.1", emu.DiscoveryPort(), kRequest));
    std::set<std::string> hosts;
    for (int i = 0; i < 2; ++i) {
        std::string answer;
        ASSERT_TRUE(RecvUdp(client.fd, 2000, answer));
        const auto f = Fields(answer);
        ASSERT_GE(f.size(), 7u) << answer;
        EXPECT_EQ(f[0], "1");
        EXPECT_EQ(f[4], "eth");
        hosts.insert(f[1]);
        // The two answers may come in either order, so the host name picks the scanner whose port
        // and serial are compared.
        const std::size_t idx = f[1] == "SECOND" ? 1 : 0;
        EXPECT_EQ(f[3], std::to_string(emu.CommandPort(idx))) << answer;
        if (idx == 1) {
            EXPECT_EQ(f[6], "SER000000002");
        }
        EXPECT_EQ(answer.back(), ';');
    }
    // A set drops duplicates: one scanner answering twice would leave a single name here and fail.
    EXPECT_EQ(hosts, (std::set<std::string>{"QLNEMU-1", "SECOND"}));
}

TEST(EmulatorDiscovery, AnswerGoesToTheDetectionPortOfTheRequester) {
    // The responder and the requester's listener share the port number, so
    // they sit on two loopback addresses, as two computers would.
    qlnemu::EmulatorSettings s;
    s.discoveryAddress = "127.0.0.2";
    qlnemu::CScannerEmulator emu(s);
    if (emu.Start() != 0) GTEST_SKIP() << "127.0.0.2 not usable here";
    // Opened after Start(), because it needs the port number the emulator ended up with.
    Udp listener("127.0.0.1", emu.DiscoveryPort());
    if (listener.fd < 0) GTEST_SKIP() << "port taken on 127.0.0.1";
    Udp sender("127.0.0.1");
    ASSERT_TRUE(SendUdp(sender.fd, "127.0.0.2", emu.DiscoveryPort(), kRequest));
    std::string answer;
    ASSERT_TRUE(RecvUdp(listener.fd, 2000, answer));
    EXPECT_EQ(Fields(answer).at(1), "QLNEMU-1");
    EXPECT_FALSE(RecvUdp(sender.fd, 50, answer));  // nothing to the source port
}

TEST(EmulatorDiscovery, OtherDatagramsAreNotAnswered) {
    qlnemu::EmulatorSettings s;
    s.discoveryReplyTarget = qlnemu::DiscoveryReplyTarget::SourcePort;
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    Udp client("127.0.0.1");
    for (const std::string& text : {std::string(), std::string("1;HOST;Name;58170;"), std::string("0;HOST;Something else;"),
                                   std::string(5000, 'x'), std::string("0;\x01\x02;List Shared"), std::string("\0\0\0", 3)}) {
        // Sent in turn: nothing at all, an answer instead of a request, an unknown request, 5000
        // bytes without a separator, control characters, bare NULs.
        ASSERT_TRUE(SendUdp(client.fd, "127.0.0.1", emu.DiscoveryPort(), text));
    }
    std::string answer;
    EXPECT_FALSE(RecvUdp(client.fd, 200, answer)) << answer;
    // Still answering.
    ASSERT_TRUE(SendUdp(client.fd, "127.0.0.1", emu.DiscoveryPort(), kRequest));
    EXPECT_TRUE(RecvUdp(client.fd, 2000, answer));
}

TEST(EmulatorDiscovery, CanBeSwitchedOff) {
    qlnemu::EmulatorSettings s;
    s.discovery = false;
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    // Port 0 means no responder, while commands are still served.
    EXPECT_EQ(emu.DiscoveryPort(), 0);
    EXPECT_NE(emu.CommandPort(0), 0);
}

// The discovery responder on loopback (two loopback addresses stand for two
// computers) and, with a real limited broadcast, between two network
// namespaces the test makes itself (skipped where they cannot be made).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ethernet/network_helpers.h"
#include "platform/profile_ini.h"
#include "netns_support.h"
#include "qln_test_root.h"
#include "remote/broadcast_thread.h"

namespace {

using plat::testing::FarEndPipes;
using plat::testing::FarNamespace;
using plat::testing::kNamespaceSkip;

using namespace qln::remote;

// A UDP port free on both loopback addresses at the moment.
uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The requester's side: listens on 127.0.0.1 at the detection port, asks
// from another port of 127.0.0.1.
class Requester {
public:
    explicit Requester(uint16_t port) : m_port(port) {
        m_listen = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        m_send = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~Requester() {
        ::close(m_listen);
        ::close(m_send);
    }
    bool bound() const { return m_bound; }
    void Ask(const std::string& text, const char* to = "127.0.0.2") {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        ::inet_pton(AF_INET, to, &a.sin_addr);
        ::sendto(m_send, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next answer, or "" when none comes within the wait (a bound for a
    // broken responder, not a measured time).
    std::string Answer(int waitMs = 5000) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return {};
        char buffer[2048];
        const ssize_t n = ::recv(m_listen, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    uint16_t m_port;
    int m_listen = -1, m_send = -1;
    bool m_bound = false;
};

class ResponderRig {
public:
    explicit ResponderRig(const std::string& allowed = "127.0.0.0/8") {
        m_port = FreeUdpPort();
        m_ini = m_root.sub("Settings.ini");
        std::ofstream(m_ini) << "[SharedScanner]\nDetectionPort=" << m_port << "\n";
        CBroadCastThread::Options o;
        o.iniPath = m_ini;
        o.accessList = [allowed] { return AccessList::FromText(allowed); };
        o.hostName = [] { return std::string("SERVERHOST"); };
        o.bindAddress = "127.0.0.2";
        responder = std::make_unique<CBroadCastThread>(o);
    }
    uint16_t port() const { return m_port; }
    const std::string& ini() const { return m_ini; }
    std::unique_ptr<CBroadCastThread> responder;

private:
    plat::testing::TempRoot m_root;
    std::string m_ini;
    uint16_t m_port = 0;
};

void WaitRunning(CBroadCastThread& r) {
    for (int i = 0; i < 2000 && r.GetState() == ThreadState::Starting; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(r.GetState(), ThreadState::Running);
}

TEST(RemoteResponder, AnswersRequestsWithTheSharedScannerOrAnEmptyList) {
    ResponderRig rig;
    Requester req(rig.port());
    ASSERT_TRUE(req.bound());
    ASSERT_TRUE(rig.responder->StartBroadCastThread());
    WaitRunning(*rig.responder);
    EXPECT_EQ(rig.responder->BoundPort(), rig.port());

    req.Ask("0;CLIENT;List Shared scanners;");
    EXPECT_EQ(req.Answer(), "0;SERVERHOST;;");
    rig.responder->SetScannerList("", 0, true);
    rig.responder->SetScannerList("QLN SCANNER", 58170, true);
    req.Ask("0;CLIENT;List Shared scanners;");
    const std::string answer = req.Answer();
    EXPECT_EQ(answer, "1;SERVERHOST;QLN SCANNER;58170;;");
    qln::lowlevel::net::DiscoveryAnswer parsed;
    EXPECT_TRUE(qln::lowlevel::net::ParseDiscoveryAnswer(answer, "CLIENT", parsed)) << "the library takes it";
    EXPECT_EQ(parsed.port, 58170);
    EXPECT_EQ(rig.responder->Answered(), 2u);
}

TEST(RemoteResponder, IgnoresWhatIsNoRequest) {
    ResponderRig rig;
    Requester req(rig.port());
    ASSERT_TRUE(rig.responder->StartBroadCastThread());
    WaitRunning(*rig.responder);
    rig.responder->SetScannerList("QLN SCANNER", 58170, true);
    const std::string junk[] = {"", "hello", "1;HOST;QLN SCANNER;58170;;", "0;CLIENT;List shared scanners;",
                                std::string(3000, ';')};
    for (const std::string& j : junk)
        req.Ask(j);
    req.Ask("0\tCLIENT\tList Shared scanners\n");  // other separators are fine
    EXPECT_EQ(req.Answer(), "1;SERVERHOST;QLN SCANNER;58170;;");
    EXPECT_EQ(rig.responder->Ignored(), 5u);
}

TEST(RemoteResponder, PeersOutsideTheAccessListGetNoAnswer) {
    ResponderRig rig("10.0.0.0/8");
    Requester req(rig.port());
    ASSERT_TRUE(rig.responder->StartBroadCastThread());
    WaitRunning(*rig.responder);
    req.Ask("0;CLIENT;List Shared scanners;");
    for (int i = 0; i < 2000 && rig.responder->Ignored() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.responder->Ignored(), 1u);
    EXPECT_EQ(req.Answer(50), "");
}

TEST(RemoteResponder, DetectionPortIsWrittenBackAndAPortInUseFails) {
    ResponderRig rig;
    const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(rig.port());
    ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(rig.responder->StartBroadCastThread());
    EXPECT_EQ(rig.responder->GetState(), ThreadState::Failed);
    EXPECT_TRUE(rig.responder->StopBroadCastThread());
    EXPECT_EQ(rig.responder->GetState(), ThreadState::Stopped);
    ::close(blocker);
    EXPECT_TRUE(rig.responder->StartBroadCastThread());
    WaitRunning(*rig.responder);
    EXPECT_TRUE(rig.responder->StopBroadCastThread());

    std::ofstream(rig.ini()) << "[SharedScanner]\nName=X\n";
    CBroadCastThread::Options o;
    o.iniPath = rig.ini();
    o.bindAddress = "127.0.0.3";
    o.hostName = [] { return std::string("H"); };
    CBroadCastThread fresh(o);
    EXPECT_TRUE(fresh.StartBroadCastThread());
    EXPECT_EQ(plat::ini::GetString("SharedScanner", "DetectionPort", "", rig.ini()), "58169");
}

TEST(RemoteResponder, ReplyIsCutAtItsLongestLength) {
    const std::string reply = BuildDiscoveryReply(1, std::string(255, 'h'), std::string(2000, 'n'));
    EXPECT_EQ(reply.size(), 1023u);
    EXPECT_EQ(reply.substr(0, 2), "1;");
}

// ---------------------------------------------------------------------------
// Two namespaces joined by a veth pair: the library's discovery broadcasts in
// one, the responder answers from the other.
constexpr char kNear[] = "169.254.78.1";
constexpr char kFar[] = "169.254.78.2";
constexpr uint16_t kDetectionPort = 58169;

int ServeResponder(const FarEndPipes& pipes, const std::string& ini) {
    CBroadCastThread::Options o;
    o.iniPath = ini;
    o.hostName = [] { return std::string("NSSERVER"); };
    const std::vector<AccessList::Adapter> adapters{{kFar, "255.255.0.0"}};
    o.accessList = [adapters] { return AccessList::Default(adapters); };
    CBroadCastThread responder(o);
    responder.SetScannerList("SHARED SCANNER", 58170, true);
    if (!responder.StartBroadCastThread() || responder.GetState() == ThreadState::Failed)
        return 4;
    pipes.Serving();
    pipes.WaitUntilReleased();
    responder.StopBroadCastThread();
    return 0;
}

int NearEnd(int report, const std::string& ini) {
    if (!plat::testing::EnterOwnNetworkNamespace(report))
        return kNamespaceSkip;
    FarNamespace far;
    switch (far.Start({"qra", "qrb", kNear, kFar, 16},
                      [&ini](const FarEndPipes& pipes) { return ServeResponder(pipes, ini); }, report,
                      "the responder")) {
    case FarNamespace::Outcome::Serving:
        break;
    case FarNamespace::Outcome::NotServing:
        return 1;
    default:
        return kNamespaceSkip;
    }
    std::vector<qln::lowlevel::net::DiscoveredScanner> found;
    for (int attempt = 0; attempt < 5 && found.empty(); ++attempt)
        qln::lowlevel::net::GetAdapterScanners(kNear, "255.255.0.0", kDetectionPort, found);
    plat::testing::ReportedChecks check(report);
    check(found.size() == 1, "one shared scanner found, got " + std::to_string(found.size()));
    if (!found.empty()) {
        check(found[0].hostName == "NSSERVER", "host name " + found[0].hostName);
        check(found[0].name == "SHARED SCANNER", "name " + found[0].name);
        check(found[0].port == "58170", "port " + found[0].port);
        check(found[0].address == kFar, "address " + found[0].address);
    }
    return check.ExitCode();
}

// A request whose source is the loopback subnet's broadcast address, forged
// through a raw socket in a namespace of the child's own. The responder with
// the adapter list of the namespace refuses it; one with an adapter list that
// does not know loopback answers it, the answer cannot leave (a broadcast
// without permission), and only that answer is lost. Either way the next
// requester is answered.
int ForgedSourceChild(int report) {
    if (!plat::testing::EnterOwnNetworkNamespace(report))
        return kNamespaceSkip;
    const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (raw < 0) {
        plat::testing::SayLine(report, std::string("cannot open a raw socket: ") + std::strerror(errno));
        return kNamespaceSkip;
    }
    plat::testing::ReportedChecks check(report);
    for (const bool knowsLoopback : {true, false}) {
        const std::string which = knowsLoopback ? "adapters of the namespace: " : "adapters without loopback: ";
        ResponderRig rig;
        CBroadCastThread::Options o;
        o.iniPath = rig.ini();
        o.accessList = [] { return AccessList::FromText("127.0.0.0/8"); };
        o.hostName = [] { return std::string("SERVERHOST"); };
        o.bindAddress = "127.0.0.2";
        o.adapters = [knowsLoopback] {
            return knowsLoopback ? std::vector<AccessList::Adapter>{{"127.0.0.1", "255.0.0.0"}}
                                 : std::vector<AccessList::Adapter>{};
        };
        CBroadCastThread responder(o);
        responder.SetScannerList("QLN SCANNER", 58170, true);
        Requester req(rig.port());
        if (!responder.StartBroadCastThread() || !req.bound()) {
            check(false, which + "the responder or the requester did not start");
            continue;
        }
        for (int i = 0; i < 2000 && responder.GetState() == ThreadState::Starting; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        const std::string request = "0;FORGER;List Shared scanners;";
        std::vector<uint8_t> packet(28 + request.size(), 0);
        packet[0] = 0x45;  // IPv4, five header words; length, checksum and id are the kernel's
        packet[8] = 64;
        packet[9] = IPPROTO_UDP;
        ::inet_pton(AF_INET, "127.255.255.255", &packet[12]);
        ::inet_pton(AF_INET, "127.0.0.2", &packet[16]);
        const uint16_t udpLength = static_cast<uint16_t>(8 + request.size());
        packet[20] = 0xD9, packet[21] = 0x03;  // from port 55555
        packet[22] = static_cast<uint8_t>(rig.port() >> 8), packet[23] = static_cast<uint8_t>(rig.port());
        packet[24] = static_cast<uint8_t>(udpLength >> 8), packet[25] = static_cast<uint8_t>(udpLength);
        std::memcpy(&packet[28], request.data(), request.size());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
        check(::sendto(raw, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                  static_cast<ssize_t>(packet.size()),
              which + "the forged request was sent");
        auto seen = [&] { return responder.Ignored() + responder.FailedReplies() + responder.Answered(); };
        for (int i = 0; i < 5000 && seen() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (knowsLoopback)
            check(responder.Ignored() == 1, which + "the forged request is refused");
        else
            check(responder.FailedReplies() == 1, which + "the answer to the forged request failed");
        check(responder.GetState() == ThreadState::Running, which + "the responder still runs");
        req.Ask("0;CLIENT;List Shared scanners;");
        const std::string answer = req.Answer();
        check(answer == "1;SERVERHOST;QLN SCANNER;58170;;", which + "the next requester's answer: '" + answer + "'");
        responder.StopBroadCastThread();
    }
    ::close(raw);
    return check.ExitCode();
}

TEST(RemoteResponderNamespace, ForgedBroadcastSourceDoesNotSilenceDiscovery) {
    plat::testing::RunNamespaceTest(ForgedSourceChild);
}

TEST(RemoteResponder, NetworkAndBroadcastAddressesOfEveryAdapterAreNoSource) {
    const std::vector<AccessList::Adapter> adapters{
        {"192.168.10.23", "255.255.255.0"}, {"10.1.2.3", "255.255.0.0"}, {"172.16.0.9", "255.255.255.254"},
        {"127.0.0.1", "255.0.0.0"}, {"bad", "255.0.0.0"}};
    struct Case {
        const char* source;
        bool answerable;
    };
    const Case cases[] = {
        {"192.168.10.7", true},     {"192.168.10.255", false}, {"192.168.10.0", false},  {"10.1.255.255", false},
        {"10.1.0.0", false},        {"10.1.0.255", true},      {"172.16.0.9", true},     {"172.16.0.8", true},
        {"127.255.255.255", false}, {"127.0.0.0", false},      {"127.0.0.1", true},      {"0.0.0.0", false},
        {"255.255.255.255", false}, {"224.0.0.1", false},      {"239.255.255.250", false}, {"8.8.8.8", true},
    };
    for (const Case& k : cases) {
        in_addr a{};
        ASSERT_EQ(::inet_pton(AF_INET, k.source, &a), 1);
        EXPECT_EQ(IsAnswerableSource(ntohl(a.s_addr), adapters), k.answerable) << k.source;
    }
}

TEST(RemoteResponderNamespace, LibraryDiscoveryFindsTheServer) {
    plat::testing::TempRoot root;
    const std::string ini = root.sub("Settings.ini");
    std::ofstream(ini) << "[SharedScanner]\nDetectionPort=" << kDetectionPort << "\n";
    plat::testing::RunNamespaceTest([&ini](int report) { return NearEnd(report, ini); });
}

}  // namespace

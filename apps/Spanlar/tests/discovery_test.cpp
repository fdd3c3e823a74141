// The shared-scanner discovery of the scanning application on loopback: a
// test peer (or the emulator) stands where the network's scanners and remote
// scan servers would, and the library's helpers send the request to it
// instead of the broadcast address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emulator/scanner_emulator.h"
#include "ethernet/network_helpers.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "remote/broadcast_thread.h"
#include "spanlar/CoreLog.h"
#include "spanlar/Discovery.h"

namespace qln::spanlar {
namespace {
namespace net = lowlevel::net;

constexpr char kProbe[] = "127.0.0.1";
constexpr char kPeer[] = "127.0.0.2";
// Goes out in the requests, and an answer that carries it is dropped as the machine's own.
constexpr char kOwnHost[] = "OWNHOST";
// Shorter than the one second of the real probe: the peer answers at once.
constexpr uint32_t kWindowMs = 300;

// Gives a bound socket, or -1 with nothing left open. Port 0 lets the kernel choose. Address reuse
// is not switched on, so a second bind to the same address and port fails; FreeUdpPort and the
// test with the taken port rely on that.
int UdpSocket(const char* address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The kernel picks a port at the probe's address, and the same number is then tried at the peer's.
// Both sockets are closed again before the return so that the test can bind them. After 20 misses
// the result is 0.
uint16_t FreeUdpPort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = UdpSocket(kProbe, 0);
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        ::close(fd);
        const uint16_t port = ntohs(a.sin_port);
        const int peer = UdpSocket(kPeer, port);
        if (peer >= 0) {
            ::close(peer);
            return port;
        }
    }
    return 0;
}

net::NetworkHelperOptions LoopbackOptions(std::vector<net::AdapterItem> adapters = {}) {
    net::NetworkHelperOptions o;
    // An empty list means the one loopback adapter, not none. A test that wants no adapters has to
    // replace the adapters function itself.
    if (adapters.empty())
        adapters.push_back({kProbe, "255.0.0.0", "lo-test", net::kAdapterTypeEthernet, true});
    // The lambda keeps its own copy, since the parameter is gone once this function returns.
    o.adapters = [adapters] { return adapters; };
    o.discoveryTargets = {kPeer};
    o.discoveryWindowMs = kWindowMs;
    o.hostName = kOwnHost;
    return o;
}

// Answers every request that reaches kPeer:port with the scripted datagrams,
// sent to the requester's address at the detection port, as responders do.
class TestPeer {
public:
    // The socket is bound before the constructor returns, so a request sent right afterwards waits
    // in the kernel even if the thread is not yet running. The thread starts in the body because
    // Run uses the lock and lists, which are declared after m_thread and would not exist yet in
    // the initialiser list. If the bind failed, Run ends at once and ok() tells.
    TestPeer(uint16_t port, std::vector<std::string> datagrams) : m_port(port), m_datagrams(std::move(datagrams)) {
        m_fd = UdpSocket(kPeer, port);
        m_thread = std::thread([this] { Run(); });
    }
    // The thread has to be joined before the socket is closed, as Run still polls it. The join
    // takes about one poll, 20 ms, at most when the peer is idle.
    ~TestPeer() {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Hands out a copy made under the lock, so a test may read it while the thread still records.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_requests;
    }
    // One address for each request, in the order of Requests(), repeats included.
    std::vector<std::string> RequestSources() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_sources;
    }

private:
    void Run() {
        char buffer[8192];
        while (!m_stop && m_fd >= 0) {
            pollfd p{m_fd, POLLIN, 0};
            // The short timeout brings the loop back to m_stop; a poll without end would block the
            // destructor's join.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                continue;
            char source[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
            {
                // Recorded before the answers go out: once a probe has received one, its request
                // can already be read. The lock is released before sending.
                std::lock_guard<std::mutex> l(m_lock);
                m_requests.emplace_back(buffer, static_cast<size_t>(n));
                m_sources.emplace_back(source);
            }
            // Keeps the requester's address but replaces its source port with the detection port,
            // where the probe's receiver listens.
            from.sin_port = htons(m_port);
            for (const std::string& d : m_datagrams)
                ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    }

    uint16_t m_port;
    std::vector<std::string> m_datagrams;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_requests, m_sources;
};

// The fields that differ from case to case; address and adapter are the same throughout and are
// compared with the constants.
struct Expected {
    std::string hostName, port, kind, scannerName, serial;
    int available;
    int seenTwice;
};

// The datagrams are all sent in answer to one request, and the entries stand in the order in which
// the list must hold them.
struct ParseCase {
    const char* what;
    std::vector<std::string> datagrams;
    std::vector<Expected> entries;
};

std::string CutTo4096Case() {
    // Field 6 ends at the datagram's 4096th byte; field 7 lies beyond it.
    std::string d = "1;H;M;1;eth;";
    // The prefix is 12 bytes long, so 4083 semicolons bring it to 4095 and the "N" below becomes
    // byte 4096. A run of separators counts as one, which makes "N" the scanner name; the serial
    // behind it is lost with the cut.
    d += std::string(4096 - d.size() - 1, ';');
    d += "N";
    d += ";SERIAL;" + std::string(900, 'z');
    return d;
}

std::vector<ParseCase> ParseCases() {
    // The remote scan server's own answer, from its own wire format.
    const std::string server = remote::BuildDiscoveryReply(1, "OTHERHOST", "NAME;58170;");
    // An answer reads count, host, model, port, kind, scanner name, serial. "2" leaves the entry
    // available, "1,1" does not. A count of 0 marks a request and is dropped, as are an empty
    // datagram and a count that is no number. Repeats are listed once, while a serial seen before
    // flags only the later entry. The kind is accepted in capitals too; with the unknown "usb" it
    // is kept, but name and serial stay empty. Ports -1, 0 and 70000 drop the answer, and a host
    // of 300 characters is cut to 127.
    return {
        {"remote scan server", {server}, {{"OTHERHOST", "58170", "", "", "", 1, 0}}},
        {"count 2 keeps available", {"2;OTHERHOST;NAME;58170;"}, {{"OTHERHOST", "58170", "", "", "", 1, 0}}},
        {"count 1,1 not available", {"1,1;OTHERHOST;MODEL;58170;"}, {{"OTHERHOST", "58170", "", "", "", 0, 0}}},
        {"own host, count 0, requests",
         {"1;OWNHOST;M;1;", "0;X;M;1;", net::DiscoveryRequest("PEERHOST"), "", "abc;H;M;1;"},
         {}},
        {"repeat and duplicate",
         {"1;H;M;1;", "1;H;M;1;", "1;H2;M;2;", "1;H;M;1;"},
         {{"H", "1", "", "", "", 1, 0}, {"H2", "2", "", "", "", 1, 0}}},
        {"serial seen twice",
         {"1;H;M;1;eth;S;SER1;", "1;H2;M;2;lic;S2;SER1;"},
         {{"H", "1", "eth", "S", "SER1", 1, 0}, {"H2", "2", "lic", "S2", "SER1", 1, 1}}},
        {"tabs and line feeds", {"1\tH\nM;;;7\tETH\nS;SER;"}, {{"H", "7", "ETH", "S", "SER", 1, 0}}},
        {"unknown kind", {"1;H;M;7;usb;S;SER;"}, {{"H", "7", "usb", "", "", 1, 0}}},
        {"cut to 4096 bytes", {CutTo4096Case()}, {{"H", "1", "eth", "N", "", 1, 0}}},
        {"ports that are none", {"1;H;M;-1;", "1;H2;M;70000;", "1;H3;M;0;"}, {}},
        {"fields cut to 127", {"1;" + std::string(300, 'h') + ";M;9;"}, {{std::string(127, 'h'), "9", "", "", "", 1, 0}}},
    };
}

class DiscoveryParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DiscoveryParse, AnswersThroughTheProbe) {
    const ParseCase& c = GetParam();
    const uint16_t port = FreeUdpPort();
    ASSERT_NE(port, 0);
    net::ScopedNetworkHelpers helpers(LoopbackOptions());
    TestPeer peer(port, c.datagrams);
    ASSERT_TRUE(peer.ok());
    DiscoveryList list(port);
    const int added = DiscoverOnAdapter(list, kProbe, "255.0.0.0", port);
    EXPECT_EQ(added, static_cast<int>(c.entries.size())) << c.what;
    // Stops the test on a wrong count, because the loop below indexes the list by the expected
    // entries.
    ASSERT_EQ(list.Count(), static_cast<int>(c.entries.size())) << c.what;
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const DiscoveredScanner& e = list[i];
        const Expected& x = c.entries[i];
        EXPECT_EQ(e.hostName, x.hostName) << c.what;
        EXPECT_EQ(e.address, kPeer) << c.what;
        EXPECT_EQ(e.port, x.port) << c.what;
        EXPECT_EQ(e.kind, x.kind) << c.what;
        EXPECT_EQ(e.scannerName, x.scannerName) << c.what;
        EXPECT_EQ(e.serial, x.serial) << c.what;
        EXPECT_EQ(e.available, x.available) << c.what;
        EXPECT_EQ(e.serialSeenTwice, x.seenTwice) << c.what;
        EXPECT_EQ(e.adapterAddress, kProbe) << c.what;
        EXPECT_EQ(e.adapterMask, "255.0.0.0") << c.what;
    }
    ASSERT_FALSE(peer.Requests().empty());
    // The leading 0 is the count that marks a request, which is why a request coming back as an
    // answer adds nothing.
    EXPECT_EQ(peer.Requests()[0], "0;OWNHOST;List Shared scanners;");
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscoveryParse, ::testing::ValuesIn(ParseCases()));

TEST(DiscoveryList, NeverMoreThan256Entries) {
    DiscoveryList list(1);
    std::vector<std::string> logged;
    // The sink refers to the local vector, so the previous one is put back as soon as the loop is
    // done.
    const CoreLogSink previous = SetCoreLogSink([&](const std::string& line) { logged.push_back(line); });
    for (int i = 0; i < 300; ++i)
        list.TakeAnswer("1;H" + std::to_string(i) + ";M;1;", "10.0.0.1", kOwnHost, kProbe, "255.0.0.0");
    SetCoreLogSink(previous);
    EXPECT_EQ(list.Count(), 256);
    // Each of the 44 answers beyond the limit is refused with one log line; the first 256 stay.
    EXPECT_EQ(logged.size(), 300u - 256u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(DiscoveryProbe, TakenReceiverPortGivesThreeBindsThenNoProbe) {
    const uint16_t port = FreeUdpPort();
    // Holds the address and port that the probe's receiver needs, so each of its binds fails.
    const int holder = UdpSocket(kProbe, port);
    ASSERT_GE(holder, 0);
    net::ScopedNetworkHelpers helpers(LoopbackOptions());
    // Under the manual clock the waits between binds only move the time forward, which makes the
    // 200 ms below exact.
    plat::ScopedManualClock clock;
    const uint64_t before = clock.clock().NowMs();
    DiscoveryList list(port);
    // -1 says that no probe was made, unlike 0, which would mean that nobody new answered.
    EXPECT_EQ(DiscoverOnAdapter(list, kProbe, "255.0.0.0", port), -1);
    EXPECT_EQ(clock.clock().NowMs() - before, 200u);  // two waits of 100 ms between three binds
    ::close(holder);
}

TEST(DiscoveryProbe, LongHostNameStillProbes) {
    const uint16_t port = FreeUdpPort();
    net::NetworkHelperOptions options = LoopbackOptions();
    // The name must go out whole: the request checked below carries all 40 characters.
    options.hostName = std::string(40, 'n');
    net::ScopedNetworkHelpers helpers(options);
    TestPeer peer(port, {"1;OTHER;M;5;"});
    DiscoveryList list(port);
    EXPECT_EQ(DiscoverOnAdapter(list, kProbe, "255.0.0.0", port), 1);
    ASSERT_FALSE(peer.Requests().empty());
    EXPECT_EQ(peer.Requests()[0], "0;" + std::string(40, 'n') + ";List Shared scanners;");
}

TEST(DiscoveryPing, NamesAreRefusedLoopbackAnswers) {
    plat::ScopedManualClock clock;  // a refused name waits for nothing
    // Even localhost, which usually resolves to loopback, is refused: an address is wanted, not a
    // name.
    EXPECT_FALSE(PingAddress("localhost", kPingTimeoutMs));
    EXPECT_FALSE(PingAddress("", kPingTimeoutMs));
}

TEST(DiscoveryPing, LoopbackAnswersWhereEchoSocketsAreAllowed) {
    // Asks the library first whether it can ping here at all. Only NotAvailable skips the test;
    // any other result, even a timeout from the wait of 0 ms, goes on to the real check.
    if (net::PingAddress("127.0.0.1", 0) == net::PingResult::NotAvailable)
        GTEST_SKIP() << "ICMP echo sockets are not allowed here (net.ipv4.ping_group_range)";
    EXPECT_TRUE(PingAddress("127.0.0.1", kPingTimeoutMs));
}

TEST(DiscoveryAdapters, AdaptersOfTheLibrary) {
    net::ScopedNetworkHelpers helpers(
        LoopbackOptions({{"10.1.2.3", "255.255.255.0", "eth9", net::kAdapterTypeEthernet, true},
                         {"0.0.0.0", "0.0.0.0", "wl0", net::kAdapterTypeWireless, false}}));
    // Starts with three blank entries to show that the call replaces the contents and does not
    // append: two adapters remain.
    std::vector<NetworkAdapter> list(3);
    GetNetworkAdapters(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].address, "10.1.2.3");
    EXPECT_EQ(list[0].mask, "255.255.255.0");
    EXPECT_EQ(list[0].description, "eth9");
    // The ethernet constant arrives as the plain number 6, the form in which the link-local rule
    // lists its types.
    EXPECT_EQ(list[0].type, 6);
    EXPECT_TRUE(list[0].usable);
    EXPECT_FALSE(list[1].usable);

    net::ScopedNetworkHelpers none(LoopbackOptions({}));
    net::NetworkHelperOptions empty = LoopbackOptions();
    // Set directly, since LoopbackOptions turns an empty list into its default adapter. This
    // innermost scope is the one that counts for the next call.
    empty.adapters = [] { return std::vector<net::AdapterItem>{}; };
    net::ScopedNetworkHelpers nothing(empty);
    GetNetworkAdapters(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].address, "0.0.0.0");
    EXPECT_FALSE(list[0].usable);
}

// Link-local adapters are left out of the search; loopback addresses stand
// for them here ("127.0.9." as the link-local prefix).
TEST(SharedScannerSearch, LinkLocalAdaptersAreSkipped) {
    // Adapters b and c fit the prefix and mask, so the type list decides: ",6," skips the ethernet
    // b, ",6,71," and the wildcard skip both, and ",24," fits neither. Adapter a has another
    // prefix and is searched each time; d is not usable and never is.
    const struct {
        const char* types;
        std::set<std::string> probed;
    } cases[] = {
        {",6,", {"127.0.0.1", "127.0.9.2"}},
        {",6,71,", {"127.0.0.1"}},
        {",*,", {"127.0.0.1"}},
        {",24,", {"127.0.0.1", "127.0.9.1", "127.0.9.2"}},
    };
    for (const auto& c : cases) {
        const uint16_t port = FreeUdpPort();
        net::ScopedNetworkHelpers helpers(LoopbackOptions({
            {"127.0.0.1", "255.0.0.0", "a", net::kAdapterTypeEthernet, true},
            {"127.0.9.1", "255.255.0.0", "b", net::kAdapterTypeEthernet, true},
            {"127.0.9.2", "255.255.0.0", "c", net::kAdapterTypeWireless, true},
            {"0.0.0.0", "", "d", net::kAdapterTypeEthernet, false},
        }));
        TestPeer peer(port, {"1;OTHER;M;5;"});
        SharedScannerSearch search;
        search.linkLocal.addressPrefix = "127.0.9.";
        search.linkLocal.maskPrefix = "255.255.0.0";
        search.linkLocal.adapterTypes = c.types;
        // Keeps the search from dealing with a running remote scan server, which plays no part
        // here.
        search.pauseRemoteScanServer = false;
        DiscoveryList list(port);
        EXPECT_TRUE(SearchSharedScanners(list, search)) << c.types;
        // A request leaves from the address of the adapter being searched, so the source addresses
        // tell which adapters were used. The set removes their order.
        const std::vector<std::string> sources = peer.RequestSources();
        EXPECT_EQ(std::set<std::string>(sources.begin(), sources.end()), c.probed) << c.types;
        // The peer answers once for each adapter searched, up to three times, with the same host,
        // address and port.
        EXPECT_EQ(list.Count(), 1) << c.types;  // one answerer, found once
    }
}

TEST(SharedScannerSearch, RuleFromTheLibrarysIni) {
    LinkLocalRule defaults;
    NetworkAdapter a{"169.254.3.4", "255.255.0.0", "x", 6, true};
    // Address, mask and type must all fit. The steps below spoil one of them at a time.
    EXPECT_TRUE(defaults.Matches(a));
    a.type = 71;
    EXPECT_FALSE(defaults.Matches(a));
    a.mask = "255.255.255.0";
    // The type goes back to 6 so that the mask alone is to blame for the refusal.
    a.type = 6;
    EXPECT_FALSE(defaults.Matches(a));
    a = {"10.254.3.4", "255.255.0.0", "x", 6, true};
    EXPECT_FALSE(defaults.Matches(a));
}

// Three emulated network scanners, two of them with one serial number.
TEST(SharedScannerSearch, EmulatedScannersWithTheirTruthAndOneWarning) {
    const uint16_t port = FreeUdpPort();
    qlnemu::EmulatorSettings s;
    s.address = kPeer;
    s.discoveryAddress = kPeer;
    s.discoveryPort = port;
    s.scanners.assign(3, qlnemu::ScannerSettings{});
    s.scanners[0].serial = "EMU000000001";
    s.scanners[1].serial = "EMU000000077";
    s.scanners[2].serial = "EMU000000077";
    s.scanners[2].displayName = "Back office";
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    net::ScopedNetworkHelpers helpers(LoopbackOptions());
    op::ScriptedPrompt prompt;
    // Must be in place before the search, which raises its warning while it runs; the prompt
    // records it for the checks below.
    op::ScopedOperatorPrompt scope(prompt);
    SharedScannerSearch search;
    search.pauseRemoteScanServer = false;
    DiscoveryList list(port);
    ASSERT_TRUE(SearchSharedScanners(list, search));
    ASSERT_EQ(list.Count(), 3);
    int flagged = 0;
    for (size_t i = 0; i < 3; ++i) {
        const DiscoveredScanner& e = list[i];
        // Answers come in the emulator's order.
        const std::string index = std::to_string(i + 1);  // the emulator counts from 1
        EXPECT_EQ(e.hostName, "QLNEMU-" + index);
        // CommandPort counts from 0, unlike the emulator's names, so entry 0 is QLNEMU-1 with
        // CommandPort(0).
        EXPECT_EQ(e.port, std::to_string(emu.CommandPort(i)));
        EXPECT_EQ(e.kind, "eth");
        // Only the third scanner has a display name of its own; the others answer with the
        // numbered default.
        EXPECT_EQ(e.scannerName, s.scanners[i].displayName.empty() ? "Emulated Scanner " + index : s.scanners[i].displayName);
        EXPECT_EQ(e.serial, s.scanners[i].serial);
        EXPECT_EQ(e.available, 1);
        flagged += e.serialSeenTwice;
    }
    // The second and third scanners share a serial, but only the later one is flagged, so the sum
    // is 1 and not 2.
    EXPECT_EQ(flagged, 1);
    EXPECT_EQ(list[2].serialSeenTwice, 1);
    const std::vector<op::Prompt> asked = prompt.Asked();
    // One shared serial gives one question to the operator, not one for each scanner that has it.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Scanner Setup Error");
    EXPECT_EQ(asked[0].text,
              "Please contact your local service technician.\n\nMore than one scanner has the serial number EMU000000077.");
    emu.Stop();
}

}  // namespace
}  // namespace qln::spanlar

// The interface speed test against small fake scanners on loopback: a TCP
// data port that streams the scripted test, and a UDP command port that
// answers the properties request and sends numbered test packets, leaving out
// the ones a test wants lost.
#include "speedtest/interface_speed_test.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/trace_stream.h"

namespace qln::lowlevel {
namespace {

using Bytes = std::vector<uint8_t>;

// Decodes by hand instead of calling the library, so a swapped byte order in the library's encoder
// shows up as a failed expectation.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Builds the 16 header bytes: FF FF, the sequence at offset 2, the type at 6 and the length at 8,
// all with the low byte first. The last six bytes stay 0.
Bytes Header(uint32_t seq, uint16_t type, uint16_t length) {
    Bytes h(16, 0);
    h[0] = h[1] = 0xFF;
    for (int i = 0; i < 4; ++i)
        h[static_cast<size_t>(2 + i)] = static_cast<uint8_t>(seq >> (8 * i));
    h[6] = static_cast<uint8_t>(type);
    h[7] = static_cast<uint8_t>(type >> 8);
    h[8] = static_cast<uint8_t>(length);
    h[9] = static_cast<uint8_t>(length >> 8);
    return h;
}

// Copies exactly 16 characters without the terminator, so the text must have at least that many;
// both marker texts have exactly 16. Four tail bytes complete the 20-byte record.
Bytes Record(const char* text, std::initializer_list<uint8_t> tail) {
    Bytes r(text, text + 16);
    r.insert(r.end(), tail);
    return r;
}

// A time-out and a failed poll both give false; the fake scanners treat them alike.
bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

sockaddr_in Loopback(const char* address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// Collects log lines in order. The sink keeps a pointer to this object, so the capture has to
// outlive the test object that uses it.
struct LogCapture {
    std::mutex mx;
    std::vector<std::string> lines;
    GbeLogSink Sink() {
        return [this](GbeLevel, const std::string& text) {
            std::lock_guard<std::mutex> l(mx);
            lines.push_back(text);
        };
    }
    // Counts whole lines that are equal, not parts of lines, so a trailing newline in a message
    // has to be in the expected text too.
    int Count(const std::string& text) {
        std::lock_guard<std::mutex> l(mx);
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
};

// ---- TCP -----------------------------------------------------------------------------

struct TcpStep {
    // AwaitAck reads one 20-byte record into acks. Close ends the script at once. Hold has no
    // action of its own in Serve, so it does nothing beyond its delay.
    enum Kind { Send, AwaitAck, Close, Hold } kind;
    Bytes bytes{};
    int delayMs = 0;  // before the step
};

// Serves a single connection on its own thread with a scripted list of steps. request and acks
// have no lock: the tests read them after TestSpeedTcp has returned, when the thread has already
// filled them.
class FakeTcpScanner {
public:
    FakeTcpScanner() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Port 0 lets the system pick a free port, which getsockname then reports.
        sockaddr_in a = Loopback("127.0.0.1", 0);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Listening from the constructor on, so the library can connect before the thread gets
        // round to accepting.
        EXPECT_EQ(::listen(m_listener, 2), 0);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        dataPort = ntohs(a.sin_port);
    }
    ~FakeTcpScanner() {
        // Some tests never call Run, and joining a thread that was not started would throw.
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    void Run(std::vector<TcpStep> steps) {
        // The steps move into the closure, so the thread does not depend on the caller's list.
        m_thread = std::thread([this, steps = std::move(steps)] { Serve(steps); });
    }
    SpeedTestEndpoints Endpoints() const {
        // The library adds 1 to the scanner's port to reach the data port, so one less is given
        // here.
        return {Loopback("127.0.0.1", 0), Loopback("127.0.0.1", static_cast<uint16_t>(dataPort - 1))};
    }

    uint16_t dataPort = 0;
    std::atomic<int> accepted{0};
    Bytes request;
    std::vector<Bytes> acks;

private:
    void Serve(const std::vector<TcpStep>& steps) {
        // Bounded, so the destructor's join returns even if nothing ever connects.
        if (!WaitReadable(m_listener, 3000))
            return;
        const int c = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        ++accepted;
        // The script starts after the request has been read, as a real test would.
        request = ReadExactly(c, kSpeedTestRequestSize);
        bool closed = false;
        for (const TcpStep& s : steps) {
            if (s.delayMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
            if (s.kind == TcpStep::Send)
                ::send(c, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL);
            else if (s.kind == TcpStep::AwaitAck)
                acks.push_back(ReadExactly(c, kSpeedTestRecordSize));
            else if (s.kind == TcpStep::Close) {
                closed = true;
                break;
            }
        }
        // Hold the connection until the library has closed its end.
        if (!closed) {
            // The silent case depends on this: a close right after the last step would reach the
            // library as a closed connection and not as a time-out.
            uint8_t b[64];
            while (WaitReadable(c, 3000) && ::recv(c, b, sizeof b, 0) > 0) {
            }
        }
        ::close(c);
    }
    static Bytes ReadExactly(int fd, size_t n) {
        Bytes out;
        uint8_t b[64];
        // Returns fewer than n bytes if the library falls silent for three seconds or closes. The
        // size checks in the tests then catch it.
        while (out.size() < n && WaitReadable(fd, 3000)) {
            const ssize_t got = ::recv(fd, b, std::min(sizeof b, n - out.size()), 0);
            if (got <= 0)
                break;
            out.insert(out.end(), b, b + got);
        }
        return out;
    }

    int m_listener = -1;
    std::thread m_thread;
};

// Settings, log and an in-memory store of speeds for one TCP test. The callbacks point back into
// the rig even in copies of config, so the rig must live longer than the test object.
struct TcpRig {
    TcpRig() {
        // Kept short because the silent scanner case has to wait it out in full.
        config.timings.tcpDataWaitMs = 300;
        config.timings.connectWaitMs = 2000;
        config.log = log.Sink();
        config.storedSpeed = [this](int handle) -> int16_t {
            std::lock_guard<std::mutex> l(mx);
            auto it = stored.find(handle);
            // 0 means that nothing is stored, which lets the test run.
            return it == stored.end() ? int16_t{0} : it->second;
        };
        config.storeSpeed = [this](int handle, int16_t speed) {
            std::lock_guard<std::mutex> l(mx);
            stored[handle] = speed;
        };
    }
    std::mutex mx;
    std::map<int, int16_t> stored;
    LogCapture log;
    InterfaceSpeedTestConfig config;
};

constexpr int kHandle = 104;

TEST(SpeedTestTcp, RequestAndKeptResult) {
    TcpRig rig;
    FakeTcpScanner scanner;
    // Test data in front of the record: the library has to find the marker at the end of the
    // stream, not at its start.
    Bytes stream(5000, 0x5A);
    const Bytes end = Record("END_OF_SPEEDTEST", {0x80, 0, 0, 25});
    stream.insert(stream.end(), end.begin(), end.end());
    scanner.Run({{TcpStep::Send, stream}});

    CInterfaceSpeedTest test(rig.config);
    // The requested 110 only shows up in the request, capped to 100. The result, 25, comes from
    // the last byte of the record.
    EXPECT_EQ(test.TestSpeedTcp(scanner.Endpoints(), 110, kHandle), 25);
    EXPECT_EQ(rig.stored[kHandle], 25);
    EXPECT_EQ(rig.log.Count("Line Test ended with Tcp speed 25"), 1);

    // The request: header with sequence 1, type 9, 6 data bytes, the speed
    // capped at 100, then 96 test packets.
    ASSERT_EQ(scanner.request.size(), kSpeedTestRequestSize);
    const uint8_t* r = scanner.request.data();
    EXPECT_EQ(Le16(r), 0xFFFF);
    EXPECT_EQ(Le32(r + 2), 1u);
    EXPECT_EQ(Le16(r + 6), 9);
    EXPECT_EQ(Le16(r + 8), 6);
    EXPECT_EQ(Le32(r + 10), 100u);
    EXPECT_EQ(Le32(r + 14), 0u);
    EXPECT_EQ(Le32(r + 18), 96u);
}

TEST(SpeedTestTcp, ResultNotKeptWithoutFlag) {
    TcpRig rig;
    FakeTcpScanner scanner;
    // Same record as in the test above but for the flag byte, 0x00 in place of 0x80: the speed is
    // still returned, just not stored.
    scanner.Run({{TcpStep::Send, Record("END_OF_SPEEDTEST", {0x00, 0, 0, 25})}});
    CInterfaceSpeedTest test(rig.config);
    EXPECT_EQ(test.TestSpeedTcp(scanner.Endpoints(), 50, kHandle), 25);
    EXPECT_TRUE(rig.stored.empty());
}

TEST(SpeedTestTcp, StoredSpeedAnswersWithoutConnecting) {
    TcpRig rig;
    // A negative stored value shows that the sign is dropped: the answer is 40.
    rig.stored[kHandle] = -40;
    FakeTcpScanner scanner;  // never run: nothing may connect
    CInterfaceSpeedTest test(rig.config);
    EXPECT_EQ(test.TestSpeedTcp(scanner.Endpoints(), 110, kHandle), 40);
    EXPECT_EQ(scanner.accepted.load(), 0);
}

TEST(SpeedTestTcp, MarkerSplitOverTwoReceives) {
    TcpRig rig;
    FakeTcpScanner scanner;
    const Bytes end = Record("END_OF_SPEEDTEST", {0x80, 0, 0, 33});
    Bytes first(3000, 0x11);
    // Cuts the record after 12 of its 20 bytes. The delay before the other 8 makes the parts
    // arrive in separate receives, so the library has to keep 12 old bytes and append 8 new ones.
    first.insert(first.end(), end.begin(), end.begin() + 12);
    scanner.Run({{TcpStep::Send, first}, {TcpStep::Send, Bytes(end.begin() + 12, end.end()), 40}});
    CInterfaceSpeedTest test(rig.config);
    EXPECT_EQ(test.TestSpeedTcp(scanner.Endpoints(), 110, kHandle), 33);
    EXPECT_EQ(rig.stored[kHandle], 33);
}

TEST(SpeedTestTcp, TransmitSequencesAreAcknowledged) {
    TcpRig rig;
    FakeTcpScanner scanner;
    const Bytes seq1 = Record("END_OF_TXTESTSEQ", {1, 2, 3, 4});
    const Bytes seq2 = Record("END_OF_TXTESTSEQ", {5, 6, 7, 8});
    Bytes burst1(20000, 0x22);
    burst1.insert(burst1.end(), seq1.begin(), seq1.end());
    // Far shorter than the first burst: 7 filler bytes plus the record make 27, still enough to
    // replace the whole 20-byte tail at once.
    Bytes burst2(7, 0x33);
    burst2.insert(burst2.end(), seq2.begin(), seq2.end());
    // Each AwaitAck holds back the next burst until the echo is in, so a record is the last thing
    // in the stream when the library compares it.
    scanner.Run({{TcpStep::Send, burst1},
                 {TcpStep::AwaitAck},
                 {TcpStep::Send, burst2},
                 {TcpStep::AwaitAck},
                 {TcpStep::Send, Record("END_OF_SPEEDTEST", {0x80, 0, 0, 60})}});
    CInterfaceSpeedTest test(rig.config);
    EXPECT_EQ(test.TestSpeedTcp(scanner.Endpoints(), 110, kHandle), 60);
    ASSERT_EQ(scanner.acks.size(), 2u);
    EXPECT_EQ(scanner.acks[0], seq1);
    EXPECT_EQ(scanner.acks[1], seq2);
    // The four bytes 01 02 03 04 are logged as a number with the low byte first.
    EXPECT_EQ(rig.log.Count("Speed acknowledge 04030201\n"), 1);
}

TEST(SpeedTestTcp, FailuresGiveTheNegativeSpeed) {
    struct Case {
        const char* name;
        std::vector<TcpStep> steps;
        int requested;
        int expected;
        const char* message;
    };
    // In the first case 100 bytes arrive and then nothing, while the connection stays open, so the
    // 300 ms wait runs out. In the second the scanner closes, and the request of 120 comes back as
    // -100 because the cap is applied before the sign.
    const std::vector<Case> cases = {
        {"silent scanner", {{TcpStep::Send, Bytes(100, 1)}}, 70, -70, "TestSpeed(Tcp): Timeout in speed test\n"},
        {"closed before the end", {{TcpStep::Send, Bytes(100, 1)}, {TcpStep::Close}}, 120, -100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that log lines and stored speeds of one cannot satisfy the
        // next.
        TcpRig rig;
        FakeTcpScanner scanner;
        scanner.Run(c.steps);
        CInterfaceSpeedTest test(rig.config);
        EXPECT_EQ(test.TestSpeedTcp(scanner.Endpoints(), c.requested, kHandle), c.expected);
        if (c.message) {
            EXPECT_EQ(rig.log.Count(c.message), 1);
        }
        EXPECT_TRUE(rig.stored.empty());
    }
}

TEST(SpeedTestTcp, NothingListening) {
    TcpRig rig;
    uint16_t freePort;
    {
        // The probe closes its listener at the end of this block, so the connection attempt below
        // finds nobody there.
        FakeTcpScanner probe;  // a port that was free a moment ago
        freePort = probe.dataPort;
    }
    CInterfaceSpeedTest test(rig.config);
    const SpeedTestEndpoints ends{Loopback("127.0.0.1", 0), Loopback("127.0.0.1", static_cast<uint16_t>(freePort - 1))};
    EXPECT_EQ(test.TestSpeedTcp(ends, 90, kHandle), -90);
}

TEST(SpeedTestTcp, DisabledTestReturnsTheCappedSpeed) {
    TcpRig rig;
    rig.config.testBeforeScan = 0;
    CInterfaceSpeedTest test(rig.config);
    FakeTcpScanner scanner;
    // The cap holds for a disabled test too, and the result is positive because nothing failed.
    EXPECT_EQ(test.TestSpeedTcp(scanner.Endpoints(), 126, kHandle), 100);
    EXPECT_EQ(rig.log.Count("TestSpeed(Tcp): Test disabled"), 1);
    EXPECT_EQ(scanner.accepted.load(), 0);
}

// ---- UDP: the rules without sockets -------------------------------------------------

TEST(SpeedTestUdpRules, NextLowerSpeed) {
    // Covers exact entries (60 gives 30), values between entries (45 gives 30), values above the
    // table, which count as 80 and so give 60, and the lower end, where 1 and 0 stay as they are.
    const std::vector<std::pair<int, int>> cases = {{126, 60}, {110, 60}, {80, 60}, {70, 60}, {60, 30}, {45, 30},
                                                    {30, 10}, {10, 8},   {9, 8},   {8, 6},   {2, 1},   {1, 1},
                                                    {0, 0}};
    for (auto [speed, next] : cases)
        EXPECT_EQ(NextLowerUdpTestSpeed(speed), next) << speed;
}

TEST(SpeedTestUdpRules, JudgeAPass) {
    // next is only compared for passes that do not end the test.
    struct Case {
        int speed, packets, lost;
        bool ends;
        int next;
    };
    // The rows sit on both sides of each limit. For 192 packets the jump begins at 170 lost, so
    // 169 gives 60 and 170 gives 10. Speed 60 with 190 lost does not jump, as the speed must be
    // above 60, while 61 does. For 96 packets the limit is 85, but at speed 10 it has no effect
    // and the table gives 8.
    const std::vector<Case> cases = {
        {80, 192, 0, true, 80},   {80, 192, 1, true, 80},   {80, 192, 3, false, 60}, {80, 192, 169, false, 60},
        {80, 192, 170, false, 10}, {80, 192, 180, false, 10}, {60, 192, 190, false, 30}, {10, 96, 85, false, 8},
        {61, 192, 170, false, 10}, {1, 96, 50, true, 1},     {2, 96, 2, false, 1},
    };
    for (const Case& c : cases) {
        const UdpPassVerdict v = JudgeUdpPass(c.speed, c.packets, c.lost);
        EXPECT_EQ(v.ends, c.ends) << c.speed << "/" << c.lost;
        if (!c.ends) {
            EXPECT_EQ(v.nextSpeed, c.next) << c.speed << "/" << c.lost;
        }
    }
    // 10 is the last speed tested with the smaller number of packets.
    EXPECT_EQ(UdpTestPacketCount(11), 192);
    EXPECT_EQ(UdpTestPacketCount(10), 96);
}

TEST(SpeedTestUdpRules, Result) {
    EXPECT_EQ(UdpTestResult(true, 60, 80, 0), 60);
    // One lost packet is accepted at 80, whereas the same loss at speed 1 gives 0 further down.
    EXPECT_EQ(UdpTestResult(true, 80, 80, 1), 80);
    EXPECT_EQ(UdpTestResult(false, 2, 80, 5), 80);  // ten passes without a verdict: the first pass's speed
    EXPECT_EQ(UdpTestResult(false, 1, 80, 5), 0);   // even speed 1 loses packets
    EXPECT_EQ(UdpTestResult(true, 1, 80, 1), 0);
    EXPECT_EQ(UdpTestResult(true, 1, 80, 0), 1);
}

TEST(SpeedTestUdpRules, Request) {
    const auto r = BuildSpeedTestRequest(0, 7, 1, 192);
    // FF FF, four bytes of sequence 0, type 7, length 6, speed 1 in four bytes, four zeros and the
    // packet count 192, 22 bytes in all.
    const Bytes expected = {0xFF, 0xFF, 0, 0, 0, 0, 7, 0, 6, 0, 1, 0, 0, 0, 0, 0, 0, 0, 192, 0, 0, 0};
    EXPECT_EQ(Bytes(r.begin(), r.end()), expected);
}

// ---- UDP over loopback ---------------------------------------------------------------

struct UdpRequest {
    // The member order matters: Serve fills the struct by position, with the type first although
    // the sequence stands before it in the datagram.
    uint16_t type;
    uint32_t sequence;
    uint32_t speed;
    uint32_t packets;
};

// Answers on a thread of its own until destroyed. The public settings are read there without a
// lock, so they have to be set before Start; only the list of requests is guarded.
class FakeUdpScanner {
public:
    // Test packets left out at a speed (numbers 1..packets).
    using Loss = std::function<std::set<uint32_t>(uint32_t speed, uint32_t packets)>;

    FakeUdpScanner() {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback("127.0.0.1", 0);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len);
        commandPort = ntohs(a.sin_port);
    }
    ~FakeUdpScanner() {
        // Must be set before the join, or Serve would never leave its loop.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_socket);
    }
    void Start() {
        m_thread = std::thread([this] { Serve(); });
    }
    // The library side binds another loopback address with the same port.
    SpeedTestEndpoints Endpoints() const {
        // The library takes the port from the scanner's endpoint, so the 0 in the local one is
        // never used. Two different addresses are needed because both sides bind the same port
        // number.
        return {Loopback("127.0.0.2", 0), Loopback("127.0.0.1", commandPort)};
    }
    std::vector<UdpRequest> Requests() {
        std::lock_guard<std::mutex> l(m_mx);
        return m_requests;
    }
    std::vector<uint32_t> TestedSpeeds() {
        std::vector<uint32_t> s;
        // Type 9 is the request for a test pass, so this gives the speeds in the order of the
        // passes.
        for (const UdpRequest& r : Requests())
            if (r.type == 9)
                s.push_back(r.speed);
        return s;
    }
    int PropertiesRequests() {
        int n = 0;
        for (const UdpRequest& r : Requests())
            n += r.type == 7;
        return n;
    }

    uint16_t commandPort = 0;
    int propertiesSpeed = 80;   // -1: never answers
    // Counted down by Serve. The scanner answers from then on, unless propertiesSpeed is negative.
    int silentProperties = 0;   // properties requests left unanswered first
    Loss loss = [](uint32_t, uint32_t) { return std::set<uint32_t>{}; };
    bool badNumbers = false;    // also sends packets numbered 0 and packets + 1

private:
    void Serve() {
        uint8_t buf[64];
        while (!m_stop) {
            // The short wait makes the loop look at m_stop about every 10 ms, so the destructor
            // does not hang.
            if (!WaitReadable(m_socket, 10))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_socket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A full request has 22 bytes; the fields read below reach to its end.
            if (n < 22)
                continue;
            const UdpRequest r{Le16(buf + 6), Le32(buf + 2), Le32(buf + 10), Le32(buf + 18)};
            {
                std::lock_guard<std::mutex> l(m_mx);
                // Recorded before deciding whether to answer, so PropertiesRequests also counts
                // those left unanswered.
                m_requests.push_back(r);
            }
            if (r.type == 7) {
                if (silentProperties > 0) {
                    --silentProperties;
                    continue;
                }
                if (propertiesSpeed < 0)
                    continue;
                Bytes answer = Header(0, 7, 6);
                // The first two data bytes are the speed with the low byte first. Only the low one
                // is filled, so the fake can report speeds up to 255.
                answer.insert(answer.end(), {static_cast<uint8_t>(propertiesSpeed), 0, 8, 0, 0xC0, 0x05});
                SendTo(from, answer);
            } else if (r.type == 9) {
                const std::set<uint32_t> lost = loss(r.speed, r.packets);
                // Sent ahead of the good packets, so the library sees them before it has enough
                // arrivals to end the pass.
                if (badNumbers) {
                    SendTo(from, Packet(0));
                    SendTo(from, Packet(r.packets + 1));
                }
                for (uint32_t k = 1; k <= r.packets; ++k) {
                    if (!lost.count(k))
                        SendTo(from, Packet(k));
                    if (k % 16 == 0)  // pace the burst so that loopback itself loses nothing
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        }
    }
    static Bytes Packet(uint32_t number) {
        // Type 1 with 8 data bytes, which makes 24 bytes in all; the library looks only at the
        // type and the number.
        Bytes p = Header(number, 1, 8);
        p.resize(24, 0xAB);
        return p;
    }
    void SendTo(const sockaddr_in& to, const Bytes& b) {
        ::sendto(m_socket, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mx;
    std::vector<UdpRequest> m_requests;
};

InterfaceSpeedTestConfig UdpConfig(LogCapture& log) {
    InterfaceSpeedTestConfig c;
    c.timings.udpPropertiesWaitMs = 150;
    // The silence that ends a pass with losses. It must stay well above the pauses Serve makes
    // while sending, or packets still to come would count as lost.
    c.timings.udpPacketWaitMs = 60;
    c.timings.udpReadyWaits = 40;
    c.log = log.Sink();
    return c;
}

// Loses `count` packets at each of the given speeds.
FakeUdpScanner::Loss LoseAt(std::map<uint32_t, uint32_t> perSpeed) {
    // Copies the map, as the function is called later from the scanner's thread.
    return [perSpeed](uint32_t speed, uint32_t) {
        std::set<uint32_t> lost;
        auto it = perSpeed.find(speed);
        // A speed missing from the map loses nothing. For k from 0 to 89 the numbers are 3, 5, up
        // to 181; from 90 to 179 they are 4, 6, up to 182. Counts up to 180 therefore stay
        // distinct and within 192 packets.
        for (uint32_t k = 0; it != perSpeed.end() && k < it->second; ++k)
            lost.insert(3 + 2 * k % 180 + k / 90);  // spread over the burst, all distinct
        return lost;
    };
}

// One run of the test below: what the scanner reports and loses, and which speeds the library
// should then try.
struct UdpCase {
    const char* name;
    int propertiesSpeed;
    int requested;
    std::map<uint32_t, uint32_t> lost;
    std::vector<uint32_t> speeds;  // tested, in order
    int expected;
};

class SpeedTestUdp : public ::testing::TestWithParam<UdpCase> {};

TEST_P(SpeedTestUdp, SpeedsTestedAndResult) {
    const UdpCase& c = GetParam();
    LogCapture log;
    FakeUdpScanner scanner;
    scanner.propertiesSpeed = c.propertiesSpeed;
    scanner.loss = LoseAt(c.lost);
    scanner.Start();
    CInterfaceSpeedTest test(UdpConfig(log));
    EXPECT_EQ(test.TestSpeedUdp(scanner.Endpoints(), c.requested, false), c.expected);
    EXPECT_EQ(scanner.TestedSpeeds(), c.speeds);
    // Holds for silent scanners too: without autoConfigured the library asks once and then tests.
    EXPECT_EQ(scanner.PropertiesRequests(), 1);
    for (const UdpRequest& r : scanner.Requests()) {
        EXPECT_EQ(r.sequence, 0u);
        if (r.type == 9) {
            EXPECT_EQ(r.packets, r.speed <= 10 ? 96u : 192u) << r.speed;
        } else {
            // The properties request always carries speed 1, whatever the caller asked for.
            EXPECT_EQ(r.speed, 1u);
        }
    }
}

// The speeds follow from the rules tested above. 180 lost at 80 passes the limit of 170 and leads
// straight to 10; 3 lost lead to 60. Without properties the start is 110, or the request if lower.
// In the last case speed 2 fails, and 1 loses packets as well, so the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedTestUdp,
    ::testing::Values(UdpCase{"ThreeLostAt80", 80, 126, {{80, 3}}, {80, 60}, 60},
                      UdpCase{"NearlyAllLostAt80", 80, 126, {{80, 180}}, {80, 10}, 10},
                      UdpCase{"OneLostAt80", 80, 126, {{80, 1}}, {80}, 80},
                      UdpCase{"NoPropertiesRequested50", -1, 50, {}, {50}, 50},
                      UdpCase{"NoPropertiesUnknownSpeed", -1, 126, {}, {110}, 110},
                      UdpCase{"RequestedLower", 80, 30, {}, {30}, 30},
                      UdpCase{"RequestedZero", 60, 0, {}, {60}, 60},
                      UdpCase{"WalkDown", 80, 126, {{80, 5}, {60, 5}, {30, 5}, {10, 5}}, {80, 60, 30, 10, 8}, 8},
                      UdpCase{"EvenSpeedOneLoses", 80, 2, {{2, 5}, {1, 5}}, {2, 1}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedTestUdpReadiness, SilentScannerIsAskedAgain) {
    LogCapture log;
    FakeUdpScanner scanner;
    scanner.propertiesSpeed = 40;
    // Three requests stay unanswered and the fourth gets its answer, hence four requests but a
    // single tested speed. The delay message is logged on the first repeat only.
    scanner.silentProperties = 3;
    scanner.Start();
    auto config = UdpConfig(log);
    // Each unanswered request waits this long, so it is shortened to keep the test quick.
    config.timings.udpPropertiesWaitMs = 40;
    CInterfaceSpeedTest test(config);
    EXPECT_EQ(test.TestSpeedUdp(scanner.Endpoints(), 126, true), 40);
    EXPECT_EQ(scanner.PropertiesRequests(), 4);
    EXPECT_EQ(scanner.TestedSpeeds(), std::vector<uint32_t>{40});
    EXPECT_EQ(log.Count("TestSpeed(Udp): Delay until UDP is ready"), 1);
}

TEST(SpeedTestUdpReadiness, WaitsAreBounded) {
    LogCapture log;
    FakeUdpScanner scanner;
    scanner.propertiesSpeed = -1;
    scanner.Start();
    auto config = UdpConfig(log);
    config.timings.udpPropertiesWaitMs = 30;
    // After the three repeats the library gives up on the properties and starts at 110, the speed
    // for an unknown scanner.
    config.timings.udpReadyWaits = 3;
    CInterfaceSpeedTest test(config);
    EXPECT_EQ(test.TestSpeedUdp(scanner.Endpoints(), 126, true), 110);
    EXPECT_EQ(scanner.PropertiesRequests(), 4);  // three that do not count, then the counted pass
    EXPECT_EQ(scanner.TestedSpeeds(), std::vector<uint32_t>{110});
}

TEST(SpeedTestUdpPackets, BadNumbersAreNotCounted) {
    LogCapture log;
    FakeUdpScanner scanner;
    scanner.badNumbers = true;
    // One real loss beside the two bad numbers: if either of those were counted, the logged loss
    // would no longer be 1.
    scanner.loss = LoseAt({{80, 1}});
    scanner.Start();
    CInterfaceSpeedTest test(UdpConfig(log));
    EXPECT_EQ(test.TestSpeedUdp(scanner.Endpoints(), 126, false), 80);
    EXPECT_EQ(log.Count("TestSpeed(Udp): Error in package. Number=0. Type=1."), 1);
    EXPECT_EQ(log.Count("TestSpeed(Udp): Error in package. Number=193. Type=1."), 1);
    EXPECT_EQ(log.Count("Test speed 80 ended with LostPackages=1"), 1);
    // Speed 80 is accepted with one packet lost, but Ok is 1 only when none was lost.
    EXPECT_EQ(log.Count("Line Test ended with Udp speed 80, Ok = 0"), 1);
}

TEST(SpeedTestUdpPackets, ArrivalOrderAtTraceLevelTwo) {
    LogCapture log;
    FakeUdpScanner scanner;
    scanner.Start();
    const int level = g_iTraceLevel.load();
    g_iTraceLevel = 2;
    CInterfaceSpeedTest test(UdpConfig(log));
    const int result = test.TestSpeedUdp(scanner.Endpoints(), 126, false);
    // The trace level is global, so it is put back before the expectations and does not affect
    // later tests.
    g_iTraceLevel = level;
    EXPECT_EQ(result, 80);

    std::string first, last;
    // 192 packets in 8 lines make 24 per line. With nothing lost or reordered, the first line
    // reads 001 to 024 and the last 169 to 192, which is 168 + k.
    for (int k = 1; k <= 24; ++k) {
        char text[8];
        std::snprintf(text, sizeof text, "%03d,", k);
        first += text;
        std::snprintf(text, sizeof text, "%03d,", 168 + k);
        last += text;
    }
    EXPECT_EQ(log.Count("Order of data packages:"), 1);
    EXPECT_EQ(log.Count(first), 1);
    EXPECT_EQ(log.Count(last), 1);
    EXPECT_EQ(log.Count("Line Test ended with Udp speed 80, Ok = 1"), 1);
}

TEST(SpeedTestUdpSetup, DisabledAndUnboundTests) {
    LogCapture log;
    FakeUdpScanner scanner;
    scanner.Start();
    auto config = UdpConfig(log);
    // A negative setting disables the test just as 0 does. The request comes back as 70, while the
    // failed bind below gives -70.
    config.testBeforeScan = -1;
    EXPECT_EQ(CInterfaceSpeedTest(config).TestSpeedUdp(scanner.Endpoints(), 70, false), 70);
    EXPECT_EQ(log.Count("TestSpeed(Udp): Test disabled"), 1);
    EXPECT_TRUE(scanner.Requests().empty());

    // An address this computer does not have cannot be bound: nothing is sent.
    SpeedTestEndpoints ends = scanner.Endpoints();
    ends.local = Loopback("192.0.2.1", 0);
    EXPECT_EQ(CInterfaceSpeedTest(UdpConfig(log)).TestSpeedUdp(ends, 70, false), -70);
    EXPECT_TRUE(scanner.Requests().empty());
}

}  // namespace
}  // namespace qln::lowlevel

/*
 * Finds out how fast a scanner can deliver data over the network by asking it for test data and
 * judging what arrives. Over TCP the scanner leads: it streams data, wants some records echoed and
 * names the speed in a closing record. Over UDP this side leads: it counts the numbered packets of
 * a pass and lowers the speed until a pass loses at most one. The functions that build the request
 * and judge a pass touch no socket. A failed test returns the asked speed, capped for TCP, with
 * its sign turned; a disabled one returns it positive.
 */
#include "speedtest/interface_speed_test.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "gigabit/gigabit_protocol.h"
#include "platform/poll_wait.h"
#include "transport/text_format.h"

namespace qln::lowlevel {

namespace {

constexpr int kTcpReceiveBuffer = 2097152;
constexpr int kUdpReceiveBuffer = 1048576;
constexpr std::size_t kTcpReceiveChunk = 61440;
// Longer datagrams are cut to this size by recvfrom. The test does not mind, since it reads no
// more than the header and the first two data bytes.
constexpr std::size_t kUdpDatagram = 1472;
using gigabit::kHeaderSize;
using gigabit::ConnectWithin;
using gigabit::PacketHeader;

using ::qln::transport::Format;

// Each byte is widened before its shift: as a plain int, a top byte above 0x7F shifted by 24 would
// run into the sign bit. The bytes 01 02 03 04 give 0x04030201.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Owns one descriptor and closes it at the end of the scope, so the many early returns in the
// tests need no cleanup. Copying is barred because two owners would close the same number twice.
class Socket {
public:
    // Takes the result of ::socket as it is, -1 included; the caller has to ask ok() before using
    // fd().
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

// 1 readable, 0 time-out, -1 failed (errno set).
int WaitReadable(int fd, uint32_t ms) {
    pollfd p{fd, POLLIN, 0};
    // The cap keeps the cast from turning a wait above 0x7FFFFFFF into a negative time-out.
    const int rc = plat::PollWithin(&p, 1, static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF)));
    if (rc < 0)
        return -1;
    // p.revents is not looked at: a hang-up or socket error that ends the wait also counts as
    // readable, and the receive that follows reports it.
    return rc == 0 ? 0 : 1;
}

// Loops because a stream socket may take just part of the data per call. MSG_NOSIGNAL turns a
// connection closed by the peer into an error return, where SIGPIPE would by default end the
// process. After a failed send errno is still set for the caller's log line.
bool SendAll(int fd, const uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// One datagram from the scanner's address; datagrams of other senders are
// dropped (-1), as are failed receives.
ssize_t ReceiveFrom(int fd, std::vector<uint8_t>& buffer, const sockaddr_in& scanner) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // Only the address is compared, not the port. An empty datagram returns 0 and not -1, so
    // callers have to check the length before they decode.
    if (n < 0 || from.sin_family != AF_INET || from.sin_addr.s_addr != scanner.sin_addr.s_addr)
        return -1;
    return n;
}

}  // namespace

// ---- pure parts ---------------------------------------------------------------

std::array<uint8_t, kSpeedTestRequestSize> BuildSpeedTestRequest(uint32_t sequence, uint16_t type, uint32_t speed,
                                                                  uint32_t packets) {
    // Zero-filled, so the bytes not written below stay 0. The 22 bytes are a 16-byte header, with
    // the speed at offset 10, and 6 data bytes, of which the last four, from offset 18, hold the
    // packet count.
    std::array<uint8_t, kSpeedTestRequestSize> r{};
    PacketHeader h;
    h.sequence = sequence;
    h.type = type;
    h.dataLength = static_cast<uint16_t>(kSpeedTestRequestSize - kHeaderSize);
    gigabit::PutLe32(h.info.data(), speed);
    gigabit::EncodeHeader(h, r.data());
    gigabit::PutLe32(&r[18], packets);
    return r;
}

// Both counts divide evenly by 8, which the arrival trace in TestSpeedUdp relies on.
int UdpTestPacketCount(int speed) { return speed <= 10 ? 96 : 192; }

// Walks a falling table: an exact entry gives its successor, a value between two entries gives the
// lower one. So 60 gives 30 and 45 gives 30 too. Speeds above 80 count as 80, which makes 126 give
// 60. The doubled 1 makes 1 its own successor, so stepping down from a positive speed never
// reaches 0.
int NextLowerUdpTestSpeed(int speed) {
    static constexpr int kTable[] = {80, 60, 30, 10, 8, 6, 4, 2, 1, 1, 0};
    const int s = std::min(speed, 80);
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        if (kTable[i] == s)
            return i + 1 < std::size(kTable) ? kTable[i + 1] : 0;
        if (kTable[i] < s)
            return kTable[i];
    }
    // Reached by negative speeds alone, which are below every entry.
    return 0;
}

// One lost packet is tolerated, and speed 1 ends the test whatever was lost, as there is nothing
// lower to try. With 192 packets the limit for the jump is 192 * 8 / 9 = 170: at speed 80, 169
// lost leads to 60 and 170 lost leads to 10.
UdpPassVerdict JudgeUdpPass(int speed, int packets, int lost) {
    UdpPassVerdict v;
    if (lost <= 1 || speed == 1) {
        v.ends = true;
        v.nextSpeed = speed;
        return v;
    }
    // Nearly everything lost at a high speed: the link is far slower, jump down.
    if (speed > 60 && lost >= packets * 8 / 9)
        v.nextSpeed = 10;
    else
        v.nextSpeed = NextLowerUdpTestSpeed(speed);
    return v;
}

// A test that settled, or came down to 1, reports its last speed. One that used up its passes
// reports the speed it began with.
int UdpTestResult(bool ended, int lastSpeed, int firstSpeed, int lostInLastPass) {
    const int result = (ended || lastSpeed == 1) ? lastSpeed : firstSpeed;
    // The single loss that other speeds are allowed does not hold at 1: any loss there gives 0.
    if (result == 1 && lostInLastPass > 0)
        return 0;
    return result;
}

// ---- the tests ----------------------------------------------------------------

CInterfaceSpeedTest::CInterfaceSpeedTest(InterfaceSpeedTestConfig config) : m_config(std::move(config)) {}

// A configured sink takes the line alone; the trace is used only without one, at level 3 for
// details and level 1 for the rest.
void CInterfaceSpeedTest::Log(GbeLevel level, const std::string& text) const {
    if (m_config.log) {
        m_config.log(level, text);
        return;
    }
    TraceLine(level == GbeLevel::Detail ? 3 : 1, " GbE: ", text);
}

// 0 stands for "nothing stored" and is also the answer when there is neither a callback nor a
// storage. The callback comes first, so a caller can replace the storage completely.
int16_t CInterfaceSpeedTest::StoredSpeed(int handle) const {
    if (m_config.storedSpeed)
        return m_config.storedSpeed(handle);
    return g_pReservationStorage ? g_pReservationStorage->GetUnitScanSpeed(handle) : 0;
}

// Looks in the same order as StoredSpeed, so both use the same place. Without callback and storage
// the speed is dropped.
void CInterfaceSpeedTest::StoreSpeed(int handle, int16_t speed) const {
    if (m_config.storeSpeed)
        m_config.storeSpeed(handle, speed);
    else if (g_pReservationStorage)
        g_pReservationStorage->SetUnitScanSpeed(handle, speed);
}

// Asks the scanner to run its test on a second connection and returns the speed it reports. From
// the socket creation on, each failure returns -speed, with the cap already applied: a request of
// 120 fails as -100.
int CInterfaceSpeedTest::TestSpeedTcp(const SpeedTestEndpoints& endpoints, int requestedSpeed, int scannerHandle) {
    // Comes before the check for a disabled test, so a stored speed is returned even then. Its
    // sign is dropped: a stored -40 gives 40.
    const int16_t stored = StoredSpeed(scannerHandle);
    if (stored != 0)
        return std::abs(static_cast<int>(stored));

    const int speed = std::min(requestedSpeed, kMaxTcpTestSpeed);
    if (m_config.testBeforeScan <= 0) {
        Log(GbeLevel::Information, "TestSpeed(Tcp): Test disabled");
        return speed;
    }
    const InterfaceSpeedTimings& t = m_config.timings;

    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.ok()) {
        Log(GbeLevel::Information, Format("TestSpeed(Tcp): Error %d in Socket creation", errno));
        return -speed;
    }
    const int receiveBuffer = kTcpReceiveBuffer;
    const int one = 1;
    const int zero = 0;
    // The receive buffer has to be set before connecting, because TCP agrees on its window scaling
    // in the handshake and a buffer enlarged later could not be used in full.
    if (::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0 ||
        ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        Log(GbeLevel::Error, Format("TestSpeed(Tcp): Error %d in UDP setsockopt", errno));
        return -speed;
    }
    if (::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &zero, sizeof zero) != 0) {
        Log(GbeLevel::Error, Format("Error %d in TCP setsockopt", errno));
        return -speed;
    }
    sockaddr_in dataPort = endpoints.scanner;
    dataPort.sin_family = AF_INET;
    // The test data port is the one after the command port. The sum is made in host byte order;
    // adding 1 to the network-order value would change the wrong byte on a little-endian machine.
    dataPort.sin_port = htons(static_cast<uint16_t>(ntohs(endpoints.scanner.sin_port) + 1));
    if (const int err = ConnectWithin(s.fd(), dataPort, t.connectWaitMs); err != 0) {
        Log(GbeLevel::Information, Format("TestSpeed(Tcp): Error %d in Socket connect.", err));
        return -speed;
    }
    const auto request =
        BuildSpeedTestRequest(1, gigabit::kPacketSpeedTest, static_cast<uint32_t>(speed), kTcpTestPackets);
    if (!SendAll(s.fd(), request.data(), request.size())) {
        Log(GbeLevel::Information, Format("TestSpeed(Tcp): Error %d in send.", errno));
        return -speed;
    }

    // The end markers are the last 20 bytes of the stream so far, wherever the
    // receives cut it.
    std::vector<uint8_t> chunk(kTcpReceiveChunk);
    // Holds the newest tailFilled bytes of the stream, oldest first, from index 0. A record can be
    // compared only once all 20 are there.
    std::array<uint8_t, kSpeedTestRecordSize> tail{};
    std::size_t tailFilled = 0;
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 started);
        // The total limit is checked before each wait and handled like a time-out. Without it a
        // scanner that keeps sending but never ends the test would hold the caller here. The last
        // wait may overrun the limit by up to tcpDataWaitMs.
        const int w = spent.count() >= t.tcpTotalLimitMs ? 0 : WaitReadable(s.fd(), t.tcpDataWaitMs);
        if (w < 0) {
            Log(GbeLevel::Error, Format("Error in select - WSAGetLastError = %d", errno));
            return -speed;
        }
        if (w == 0) {
            Log(GbeLevel::Error, "TestSpeed(Tcp): Timeout in speed test\n");
            return -speed;
        }
        ssize_t n = ::recv(s.fd(), chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EMSGSIZE)
            n = 0;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0) {
            Log(GbeLevel::Information, Format("TestSpeed(Tcp): Recv error %d\n", errno));
            return -speed;
        } else if (n == 0) {
            // The scanner closed the connection before the end of the test:
            // waiting on would spin on the closed socket.
            Log(GbeLevel::Information, Format("TestSpeed(Tcp): Recv error %d\n", ECONNRESET));
            return -speed;
        }
        // Only the EMSGSIZE case above gets here with 0, since a closed connection has already
        // returned.
        if (n == 0)
            continue;

        const std::size_t got = static_cast<std::size_t>(n);
        if (got >= tail.size()) {
            std::memcpy(tail.data(), chunk.data() + got - tail.size(), tail.size());
            tailFilled = tail.size();
        } else {
            // A short receive pushes out just as many old bytes as it needs. With a full tail and
            // 8 new bytes, keep is 12: the last 12 old bytes move to the front and the new ones
            // follow. The ranges can overlap, hence memmove.
            const std::size_t keep = std::min(tailFilled, tail.size() - got);
            std::memmove(tail.data(), tail.data() + tailFilled - keep, keep);
            std::memcpy(tail.data() + keep, chunk.data(), got);
            tailFilled = keep + got;
        }
        if (tailFilled < tail.size())
            continue;

        // Only the 16 text bytes are compared; the last four differ from record to record. The
        // whole record goes back unchanged. It stays in tail, but the next receive shifts it by at
        // least one byte, so it is not answered twice.
        if (std::memcmp(tail.data(), kEndOfTransmitSequence, 16) == 0) {
            if (SendAll(s.fd(), tail.data(), tail.size()))
                Log(GbeLevel::Information, Format("Speed acknowledge %08x\n", Le32(&tail[16])));
            else
                Log(GbeLevel::Information, Format("Speed acknowledge: Error %d in send.", errno));
            continue;
        }
        if (std::memcmp(tail.data(), kEndOfSpeedTest, 16) == 0) {
            // The last byte of the record is the speed: a record ending in 80 00 00 19 (hex) gives
            // 25.
            const int result = tail[19];
            // Only with this flag does the speed go to the storage, where it answers later calls
            // for the same handle without a connection. The whole byte is compared, not a single
            // bit.
            if (tail[16] == kKeepSpeedFlag)
                StoreSpeed(scannerHandle, static_cast<int16_t>(result));
            Log(GbeLevel::Information, Format("Line Test ended with Tcp speed %d", result));
            return result;
        }
    }
}

namespace {

// How the wait for the properties went. Silent is the one outcome that may lead to asking again;
// Refused means that something came back but was no usable answer.
enum class Properties { Answered, Refused, Silent, WaitFailed };

}  // namespace

// Asks for the scanner's speed once it can be reached, then runs passes at falling speeds until
// JudgeUdpPass is content or the passes are used up. A failing socket call returns
// -requestedSpeed, except for sendto, which just costs a pass or counts as silence.
int CInterfaceSpeedTest::TestSpeedUdp(const SpeedTestEndpoints& endpoints, int requestedSpeed, bool autoConfigured) {
    if (m_config.testBeforeScan <= 0) {
        Log(GbeLevel::Information, "TestSpeed(Udp): Test disabled");
        return requestedSpeed;
    }
    const InterfaceSpeedTimings& t = m_config.timings;
    sockaddr_in bindTo = endpoints.local;
    bindTo.sin_family = AF_INET;
    // The local side uses the scanner's own command port number; any port in endpoints.local is
    // ignored.
    bindTo.sin_port = endpoints.scanner.sin_port;
    sockaddr_in scanner = endpoints.scanner;
    scanner.sin_family = AF_INET;

    bool propertiesKnown = false;
    int scannerSpeed = kUdpUnknownScannerSpeed;
    int readyWaits = 0;
    int passes = 0;
    int firstSpeed = 0;
    int speed = 0;
    int lastSpeed = 0;
    int lastLost = -1;  // no pass judged yet
    bool ended = false;
    std::vector<uint8_t> datagram(kUdpDatagram);

    while (passes < kUdpMaxPasses) {
        // Each pass gets a new socket: packets still queued from the pass before are dropped with
        // the old one and cannot be counted as arrivals of this one.
        Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!s.ok()) {
            Log(GbeLevel::Information, Format("TestSpeed(Udp): Error %d in Socket creation", errno));
            return -requestedSpeed;
        }
        const int receiveBuffer = kUdpReceiveBuffer;
        const int one = 1;
        // SO_REUSEADDR takes effect only if it is set before the bind below.
        if (::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0 ||
            ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
            Log(GbeLevel::Error, Format("TestSpeed(Udp): Error %d in UDP setsockopt", errno));
            return -requestedSpeed;
        }
        if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0) {
            Log(GbeLevel::Information, Format("TestSpeed(Udp): Error %d in UDP Socket bind.", errno));
            return -requestedSpeed;
        }
        auto sendRequest = [&](uint16_t type, int testSpeed, int packets) {
            const auto r = BuildSpeedTestRequest(0, type, static_cast<uint32_t>(testSpeed),
                                                 static_cast<uint32_t>(packets));
            return ::sendto(s.fd(), r.data(), r.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&scanner),
                            sizeof scanner) == static_cast<ssize_t>(r.size());
        };

        if (!propertiesKnown) {
            Properties answer = Properties::Silent;
            if (sendRequest(gigabit::kPacketProperties, 1, UdpTestPacketCount(kUdpUnknownScannerSpeed))) {
                // A fixed end time, so foreign or unusable datagrams cannot stretch the wait.
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(t.udpPropertiesWaitMs);
                while (answer != Properties::Answered && answer != Properties::WaitFailed) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now());
                    // Also keeps a negative rest from becoming a huge wait in the unsigned cast
                    // below.
                    if (left.count() <= 0)
                        break;
                    const int w = WaitReadable(s.fd(), static_cast<uint32_t>(left.count()));
                    if (w < 0) {
                        answer = Properties::WaitFailed;
                        break;
                    }
                    if (w == 0)
                        break;
                    const ssize_t n = ReceiveFrom(s.fd(), datagram, scanner);
                    if (n < 0)
                        continue;
                    const std::size_t got = static_cast<std::size_t>(n);
                    const PacketHeader h = got >= kHeaderSize ? gigabit::DecodeHeader(datagram.data()) : PacketHeader{};
                    // Two data bytes must be there because the speed is read from them: 50 00
                    // (hex) gives 80.
                    if (got >= kHeaderSize + 2 && (h.dataLength == 6 || h.type == gigabit::kPacketProperties)) {
                        scannerSpeed = Le16(datagram.data() + kHeaderSize);
                        Log(GbeLevel::Information, Format("TestSpeed(Udp): Scanner interface speed %d", scannerSpeed));
                        answer = Properties::Answered;
                    } else {
                        Log(GbeLevel::Information,
                            Format("TestSpeed(Udp): Error in properties. Type=%d No=%u Length=%d", h.type,
                                   static_cast<unsigned>(h.sequence), static_cast<int>(h.dataLength)));
                        // Does not end the wait, so a proper answer may still follow. It does rule
                        // out asking again, since UDP evidently works.
                        answer = Properties::Refused;
                    }
                }
            } else {
                Log(GbeLevel::Information, Format("TestSpeed(Udp): Error %d in sendto.", errno));
            }
            if (answer == Properties::WaitFailed) {
                Log(GbeLevel::Error, Format("Error in select - WSAGetLastError = %d", errno));
                return -requestedSpeed;
            }
            if (answer == Properties::Silent && autoConfigured && readyWaits < t.udpReadyWaits) {
                // A connection that was just configured may not carry UDP yet:
                // ask again in a fresh pass that does not count.
                if (readyWaits == 0)
                    Log(GbeLevel::Information, "TestSpeed(Udp): Delay until UDP is ready");
                // Bounds the repeats: with udpReadyWaits at 3 and no answer, the fourth silent
                // request goes on to the test.
                ++readyWaits;
                continue;
            }
            propertiesKnown = true;
            if (answer != Properties::Answered)
                scannerSpeed = kUdpUnknownScannerSpeed;
        }

        // Starts at the lower of both speeds; a request of 0 or less sets no limit. Scanner 80
        // with request 126 starts at 80, scanner 60 with request 0 at 60.
        if (passes == 0) {
            speed = scannerSpeed;
            if (requestedSpeed > 0 && requestedSpeed < speed)
                speed = requestedSpeed;
            firstSpeed = speed;
        }
        // Counted before the send, so failing sends use up passes too and the loop ends. The speed
        // stays as it is for the next try.
        ++passes;
        lastSpeed = speed;
        const int packets = UdpTestPacketCount(speed);
        if (!sendRequest(gigabit::kPacketSpeedTest, speed, packets)) {
            Log(GbeLevel::Information, Format("TestSpeed(Udp): Error %d in sendto.", errno));
            continue;
        }

        // Arrival order of each test packet (0: not arrived).
        std::vector<int> arrival(static_cast<std::size_t>(packets) + 1, 0);
        // arrivals counts repeated packets as well, different counts each number once. The loss is
        // worked out from different.
        int arrivals = 0;
        int different = 0;
        for (;;) {
            const int w = WaitReadable(s.fd(), t.udpPacketWaitMs);
            if (w < 0) {
                Log(GbeLevel::Error, Format("Error in select - WSAGetLastError = %d", errno));
                return -requestedSpeed;
            }
            // The normal end of a pass with losses: the wait restarts with each datagram, so this
            // is a silence and not a limit on the whole pass.
            if (w == 0) {
                Log(GbeLevel::Information, "Timeout in Speed test");
                break;
            }
            const ssize_t n = ReceiveFrom(s.fd(), datagram, scanner);
            if (n < 0)
                continue;
            const std::size_t got = static_cast<std::size_t>(n);
            const PacketHeader h = got >= kHeaderSize ? gigabit::DecodeHeader(datagram.data()) : PacketHeader{};
            if (h.type == gigabit::kPacketEndOfScan)
                break;
            if (h.type == gigabit::kPacketData || h.type == gigabit::kPacketDataAckNow) {
                // The number indexes arrival, which has packets + 1 slots with slot 0 unused, so
                // it must lie in 1..packets.
                if (h.sequence == 0 || h.sequence > static_cast<uint32_t>(packets)) {
                    Log(GbeLevel::Information, Format("TestSpeed(Udp): Error in package. Number=%u. Type=%d.",
                                                      static_cast<unsigned>(h.sequence), h.type));
                    continue;
                }
                ++arrivals;
                int& slot = arrival[h.sequence];
                if (slot == 0) {
                    slot = arrivals;
                    ++different;
                }
                if (arrivals >= packets)
                    break;
                continue;
            }
            Log(GbeLevel::Information, Format("TestSpeed(Udp): Error in test. Type=%d No=%u Length=%d", h.type,
                                              static_cast<unsigned>(h.sequence), static_cast<int>(h.dataLength)));
        }

        const int lost = packets - different;
        if (g_iTraceLevel.load() >= 2) {
            Log(GbeLevel::Information, "Order of data packages:");
            // 192 packets give 24 per line, and the last index is 7 * 24 + 24 = 192.
            const int perLine = packets / 8;
            for (int line = 0; line < 8; ++line) {
                std::string text;
                for (int k = 1; k <= perLine; ++k)
                    text += Format("%03d,", arrival[static_cast<std::size_t>(line * perLine + k)]);
                Log(GbeLevel::Information, text);
            }
        }
        Log(GbeLevel::Information, Format("Test speed %d ended with LostPackages=%d", speed, lost));
        lastLost = lost;
        const UdpPassVerdict verdict = JudgeUdpPass(speed, packets, lost);
        if (verdict.ends) {
            ended = true;
            break;
        }
        speed = verdict.nextSpeed;
    }

    // lastLost is still -1 if no request could be sent; it is passed on as 0, so that a first
    // speed of 1 is not taken for a lossy one.
    const int result = UdpTestResult(ended, lastSpeed, firstSpeed, lastLost < 0 ? 0 : lastLost);
    Log(GbeLevel::Information,
        Format("Line Test ended with Udp speed %d, Ok = %d", result, lastLost == 0 ? 1 : 0));
    return result;
}

}  // namespace qln::lowlevel

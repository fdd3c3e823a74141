#include "gigabit_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace qlnemu {

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::uint16_t kMarker = 0xFFFF;
// A slice of the stream per send: the kept chart lines go out straight from
// where they are, as a scanner sends from its own memory.
constexpr std::size_t kTcpPiece = 256 * 1024;
constexpr char kTrailerText[] = "SENSEFROMSCANNER";
constexpr std::uint16_t kNoScanSense = 0x2C00;
constexpr std::size_t kSpeedRequest = 22;  // header, test speed in the information, packet count at 18
constexpr std::size_t kTestRecord = 20;
constexpr char kEndOfSequence[] = "END_OF_TXTESTSEQ";
constexpr char kEndOfTest[] = "END_OF_SPEEDTEST";
constexpr std::uint32_t kMaxTestPackets = 4096;

enum : std::uint16_t {
    kData = 1, kEnd = 2, kAck = 3, kRetransmit = 4, kStart = 5, kTerminate = 6, kProperties = 7, kSpeedTest = 9,
};

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}
std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int BindSocket(int type, in_addr address, std::uint16_t port, bool reuse) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -errno;
    const int one = 1;
    // The library binds its UDP data socket to the command port number on its
    // own address; on one loopback address both must be allowed to bind it.
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (type == SOCK_STREAM && ::listen(fd, 4) != 0)) {
        const int e = errno;
        ::close(fd);
        return -e;
    }
    return fd;
}

}  // namespace

int BindGigabitSockets(in_addr address, std::uint16_t commandPort, GigabitSockets& out) {
    out = GigabitSockets{};
    if (commandPort == 0 || commandPort == 65535) return EADDRNOTAVAIL;
    const std::uint16_t dataPort = static_cast<std::uint16_t>(commandPort + 1);
    const int req = BindSocket(SOCK_DGRAM, address, commandPort, true);
    if (req < 0) return -req;
    out.udpRequests = req;
    const int data = BindSocket(SOCK_DGRAM, address, dataPort, true);
    if (data < 0) {
        CloseGigabitSockets(out);
        return -data;
    }
    out.udpData = data;
    const int tcp = BindSocket(SOCK_STREAM, address, dataPort, true);
    if (tcp < 0) {
        CloseGigabitSockets(out);
        return -tcp;
    }
    out.tcpListen = tcp;
    return 0;
}

void CloseGigabitSockets(GigabitSockets& s) {
    Close(s.udpRequests);
    Close(s.udpData);
    Close(s.tcpListen);
}

CGigabitServer::CGigabitServer(CEmulatedScanner& scanner, std::size_t index, std::uint16_t commandPort,
                               GigabitSockets sockets, std::function<void(CommandLogEntry)> log,
                               std::function<bool(const sockaddr_in&)> isCommandPeer)
    : m_scanner(scanner),
      m_index(index),
      m_commandPort(commandPort),
      m_sockets(sockets),
      m_log(std::move(log)),
      m_isCommandPeer(std::move(isCommandPeer)) {}

CGigabitServer::~CGigabitServer() {
    Stop();
    CloseGigabitSockets(m_sockets);
}

int CGigabitServer::Start() {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) return errno;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return 0;
}

void CGigabitServer::Stop() {
    m_stop = true;
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable()) m_thread.join();
    CloseTcp();
    Close(m_wakeFd);
}

ImageDataStats CGigabitServer::Stats() const {
    std::lock_guard<std::mutex> lk(m_statsLock);
    return m_stats;
}

void CGigabitServer::Count(std::uint64_t ImageDataStats::*field, std::uint64_t n) {
    std::lock_guard<std::mutex> lk(m_statsLock);
    m_stats.*field += n;
}

void CGigabitServer::Log(const std::string& note) {
    CommandLogEntry e;
    e.kind = LogKind::ImageData;
    e.scanner = m_index;
    e.note = note;
    m_log(std::move(e));
}

bool CGigabitServer::Roll(std::uint32_t permille) {
    if (permille == 0) return false;
    // xorshift64*: the same seed gives the same faults.
    m_rng ^= m_rng >> 12;
    m_rng ^= m_rng << 25;
    m_rng ^= m_rng >> 27;
    const std::uint64_t r = m_rng * 0x2545F4914F6CDD1Dull;
    return (r >> 33) % 1000 < permille;
}

namespace {

// A packet's header, over zeros: marker, sequence, type, data length and, in
// an end packet, the sense word (bytes 2 and 3 are the ASC and the ASCQ).
void PutHeader(std::uint8_t* p, std::uint32_t seq, std::uint16_t type, std::size_t n, std::uint16_t sense) {
    PutLe16(p, kMarker);
    PutLe32(p + 2, seq);
    PutLe16(p + 6, type);
    PutLe16(p + 8, static_cast<std::uint32_t>(n));
    if (type == kEnd) {
        p[12] = static_cast<std::uint8_t>(sense >> 8);
        p[13] = static_cast<std::uint8_t>(sense);
    }
}

}  // namespace

CGigabitServer::Packet CGigabitServer::MakePacket(std::uint32_t seq, std::uint16_t type, const std::uint8_t* data,
                                                  std::size_t n, std::uint16_t sense) const {
    Packet p(kHeader + n, 0);
    PutHeader(p.data(), seq, type, n, sense);
    if (n) std::memcpy(p.data() + kHeader, data, n);
    return p;
}

void CGigabitServer::FillPacket(Packet& p, std::uint32_t seq, std::uint16_t type,
                                const std::vector<std::span<const std::uint8_t>>& pieces, std::size_t n,
                                std::uint16_t sense) {
    // A reused buffer keeps its size: no bytes are cleared that are written next.
    p.resize(kHeader + n);
    std::memset(p.data(), 0, kHeader);
    PutHeader(p.data(), seq, type, n, sense);
    std::uint8_t* at = p.data() + kHeader;
    for (const auto& piece : pieces) {
        if (at + piece.size() > p.data() + p.size()) break;
        if (!piece.empty()) std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
}

// ---- UDP -------------------------------------------------------------------

void CGigabitServer::SendDatagram(const Packet& p) {
    if (!m_haveClient) return;
    ::sendto(m_sockets.udpData, p.data(), p.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_client),
             sizeof m_client);
}

void CGigabitServer::Transmit(const Packet& p) {
    if (Roll(m_faults.dropPermille)) {
        Count(&ImageDataStats::droppedDatagrams);
        return;
    }
    if (!m_udp.held && Roll(m_faults.reorderPermille)) {
        Count(&ImageDataStats::reorderedDatagrams);
        m_udp.held = p;
        return;
    }
    SendDatagram(p);
    if (Roll(m_faults.duplicatePermille)) {
        Count(&ImageDataStats::duplicatedDatagrams);
        SendDatagram(p);
    }
    if (m_udp.held) {
        SendDatagram(*m_udp.held);
        m_udp.held.reset();
    }
}

void CGigabitServer::StartUdp() {
    Count(&ImageDataStats::startRequests);
    if (m_udp.active && m_udp.base == 1) {
        // The library saw nothing yet and asks again: start over.
        m_udp.next = 1;
        return;
    }
    if (m_udp.active) return;
    m_udp = UdpTransfer{};
    m_udp.active = true;
    m_udp.scan = m_scanner.StartImageTransfer();
    Log(m_udp.scan ? "image data start (UDP)" : "image data start without scan (UDP)");
}

void CGigabitServer::Acknowledge(std::uint32_t sequence) {
    while (!m_udp.window.empty() && m_udp.base <= sequence) {
        // Kept for the packets that follow (as many as a window holds).
        if (m_sparePackets.size() < 4096) m_sparePackets.push_back(std::move(m_udp.window.front()));
        m_udp.window.pop_front();
        ++m_udp.base;
    }
    if (m_udp.next < m_udp.base) m_udp.next = m_udp.base;
    if (m_udp.active && m_udp.endMade && m_udp.window.empty()) {
        m_udp.active = false;
        Count(&ImageDataStats::transfersCompleted);
        Log("image data done (UDP)");
    }
}

void CGigabitServer::UdpPump(std::uint64_t nowMs) {
    if (!m_udp.active || !m_haveClient) return;
    const ScannerSettings& s = m_scanner.Settings();
    const std::uint32_t window = s.gigabitWindow ? s.gigabitWindow : std::max<std::uint32_t>(2u * s.gigabitAckInterval, 1);
    const std::size_t chunk = s.gigabitPacketSize > kHeader ? s.gigabitPacketSize - kHeader : 1;
    while (m_udp.next < m_udp.base + window && !m_stop) {
        if (m_faults.datagramDelayMs && nowMs < m_nextSendMs) return;
        const std::size_t idx = m_udp.next - m_udp.base;
        if (idx >= m_udp.window.size()) {
            if (m_udp.endMade || m_udp.stalled) break;
            std::size_t want = chunk;
            if (m_faults.stallAfterBytes >= 0) {
                const std::uint64_t limit = static_cast<std::uint64_t>(m_faults.stallAfterBytes);
                if (m_udp.imageBytes >= limit) {
                    m_udp.stalled = true;
                    Log("image data stalled (UDP)");
                    break;
                }
                want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit - m_udp.imageBytes));
            }
            // The packet's bytes straight from the kept chart lines (raw
            // lines are rendered), into a packet buffer an acknowledge freed.
            bool last = false;
            auto feed = CEmulatedScanner::Feed::NoScan;
            std::size_t bytes = 0;
            m_udpPieces.clear();
            if (!m_scanner.TakeImagePieces(m_udp.scan, want, m_udpPieces, bytes, last, feed)) {
                feed = m_scanner.TakeImage(m_udp.scan, want, m_udpRendered, last);
                bytes = m_udpRendered.size();
                m_udpPieces.assign(1, std::span<const std::uint8_t>(m_udpRendered));
            }
            if (feed == CEmulatedScanner::Feed::NoScan && !(m_udp.next == 1 && m_udp.window.empty())) {
                // The scan was stopped on the command channel: nothing more to say.
                m_udp.active = false;
                Log("image data stopped (UDP)");
                return;
            }
            Packet p;
            if (!m_sparePackets.empty()) {
                p = std::move(m_sparePackets.back());
                m_sparePackets.pop_back();
            }
            if (feed == CEmulatedScanner::Feed::NoScan) {
                FillPacket(p, m_udp.next, kEnd, {}, 0, kNoScanSense);
                m_udp.endMade = true;
            } else if (feed == CEmulatedScanner::Feed::End || last) {
                FillPacket(p, m_udp.next, kEnd, m_udpPieces, bytes, s.gigabitEndSense);
                m_udp.endMade = true;
            } else {
                FillPacket(p, m_udp.next, kData, m_udpPieces, bytes, 0);
            }
            m_udp.imageBytes += bytes;
            {
                std::lock_guard<std::mutex> lk(m_statsLock);
                m_stats.imageBytes += bytes;
                ++m_stats.dataPackets;
            }
            m_udp.window.push_back(std::move(p));
        } else if (m_udp.next <= m_udp.highest) {
            Count(&ImageDataStats::resentPackets);
        }
        Transmit(m_udp.window[m_udp.next - m_udp.base]);
        m_udp.highest = std::max(m_udp.highest, m_udp.next);
        ++m_udp.next;
        if (m_faults.datagramDelayMs) m_nextSendMs = nowMs + m_faults.datagramDelayMs;
    }
    // Nothing more goes out for now: a held-back datagram must not wait for ever.
    if (m_udp.held) {
        SendDatagram(*m_udp.held);
        m_udp.held.reset();
    }
}

void CGigabitServer::HandleRequest() {
    std::uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_sockets.udpRequests, buf, sizeof buf, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0 || len != sizeof from) return;
    if (n < static_cast<ssize_t>(kHeader) || Le16(buf) != kMarker) {
        Count(&ImageDataStats::badRequests);
        return;
    }
    if (Le16(buf + 6) == kProperties && !(m_isCommandPeer && m_isCommandPeer(from))) {
        // A scanner knows the library only by its command connection.
        Count(&ImageDataStats::strayPropertiesRequests);
        return;
    }
    // Data go to the sender's address at the command port number.
    m_client = from;
    m_client.sin_port = htons(m_commandPort);
    m_haveClient = true;
    const std::uint32_t seq = Le32(buf + 2);
    switch (Le16(buf + 6)) {
    case kProperties: {
        Count(&ImageDataStats::propertiesRequests);
        const ScannerSettings& s = m_scanner.Settings();
        std::uint8_t d[6];
        PutLe16(d, s.gigabitSpeed);
        PutLe16(d + 2, s.gigabitAckInterval);
        PutLe16(d + 4, s.gigabitPacketSize);
        Packet p = MakePacket(0, kProperties, d, sizeof d, 0);
        SendDatagram(p);
        break;
    }
    case kStart:
        StartUdp();
        break;
    case kAck:
        Count(&ImageDataStats::acknowledges);
        if (!m_faults.ignoreAcks) Acknowledge(seq);
        break;
    case kRetransmit:
        Count(&ImageDataStats::retransmitRequests);
        if (!m_udp.active) break;
        // Everything before the requested packet has arrived.
        if (seq > m_udp.base) Acknowledge(seq - 1);
        if (m_udp.active) m_udp.next = std::max(seq, m_udp.base);
        break;
    case kTerminate:
        Count(&ImageDataStats::terminateRequests);
        m_scanner.TerminateScan(m_udp.scan);
        m_udp.active = false;
        Log("terminate scan");
        break;
    case kSpeedTest:
        UdpSpeedTest(buf, static_cast<std::size_t>(n));
        break;
    default:
        Count(&ImageDataStats::badRequests);
        break;
    }
}

// ---- speed test --------------------------------------------------------------

int CGigabitServer::ChosenSpeed(int tested) const {
    const int line = m_scanner.Settings().gigabitLineSpeed;
    return line > 0 ? std::min(tested, line) : tested;
}

void CGigabitServer::UdpSpeedTest(const std::uint8_t* request, std::size_t n) {
    if (n < kSpeedRequest) {
        Count(&ImageDataStats::badRequests);
        return;
    }
    Count(&ImageDataStats::speedTests);
    const std::uint32_t speed = Le32(request + 10);
    const std::uint32_t packets = std::min(Le32(request + 18), kMaxTestPackets);
    const std::uint32_t line = m_scanner.Settings().gigabitLineSpeed;
    Log("speed test (UDP) speed " + std::to_string(speed) + " packets " + std::to_string(packets));
    const std::size_t size = std::clamp<std::size_t>(m_scanner.Settings().gigabitPacketSize, kHeader, 1472);
    const std::vector<std::uint8_t> data(size - kHeader, 0x5A);
    // A line slower than the tested speed loses the share it cannot carry,
    // spread evenly over the burst.
    std::uint64_t carried = 0;
    for (std::uint32_t i = 1; i <= packets && !m_stop; ++i) {
        if (line > 0 && speed > line) {
            const std::uint64_t should = std::uint64_t{i} * line / speed;
            if (should <= carried) continue;
            carried = should;
        }
        if (Roll(m_faults.dropPermille)) {
            Count(&ImageDataStats::droppedDatagrams);
            continue;
        }
        SendDatagram(MakePacket(i, kData, data.data(), data.size(), 0));
        Count(&ImageDataStats::speedTestPackets);
    }
    // The end tells the library that nothing more comes, lost packets included.
    SendDatagram(MakePacket(packets + 1, kEnd, nullptr, 0, 0));
}

void CGigabitServer::StartTcpSpeedTest() {
    Count(&ImageDataStats::speedTests);
    const std::uint32_t speed = Le32(m_tcp.in.data() + 10);
    const std::uint32_t packets = std::min(Le32(m_tcp.in.data() + 18), kMaxTestPackets);
    m_tcp.in.erase(m_tcp.in.begin(), m_tcp.in.begin() + kSpeedRequest);
    m_tcp.testSpeed = ChosenSpeed(static_cast<int>(std::min<std::uint32_t>(speed, 255)));
    Log("speed test (TCP) speed " + std::to_string(speed) + " packets " + std::to_string(packets));
    const std::size_t size = std::clamp<std::size_t>(m_scanner.Settings().gigabitPacketSize, kHeader, 1472);
    m_tcp.out.assign(static_cast<std::size_t>(packets) * size, 0x5A);
    const std::uint8_t tail[4] = {1, 0, 0, 0};  // the number of the transmit sequence
    m_tcp.out.insert(m_tcp.out.end(), kEndOfSequence, kEndOfSequence + 16);
    m_tcp.out.insert(m_tcp.out.end(), tail, tail + 4);
    m_tcp.outPos = 0;
    m_tcp.speedTest = 1;
}

void CGigabitServer::ReadTcpSpeedTest() {
    if (m_tcp.speedTest != 1 || m_tcp.in.size() < kTestRecord) return;
    if (std::memcmp(m_tcp.in.data(), kEndOfSequence, 16) != 0) {
        Count(&ImageDataStats::badRequests);
        CloseTcp();
        return;
    }
    m_tcp.in.erase(m_tcp.in.begin(), m_tcp.in.begin() + kTestRecord);
    const std::uint8_t tail[4] = {static_cast<std::uint8_t>(m_scanner.Settings().gigabitKeepTestSpeed ? 0x80 : 0), 0,
                                  0, static_cast<std::uint8_t>(m_tcp.testSpeed)};
    m_tcp.out.assign(kEndOfTest, kEndOfTest + 16);
    m_tcp.out.insert(m_tcp.out.end(), tail, tail + 4);
    m_tcp.outPos = 0;
    m_tcp.speedTest = 2;
    Log("speed test (TCP) result " + std::to_string(m_tcp.testSpeed));
}

// ---- TCP -------------------------------------------------------------------

void CGigabitServer::CloseTcp() {
    Close(m_tcp.fd);
    m_tcp = TcpTransfer{};
}

void CGigabitServer::AcceptTcp() {
    const int fd = ::accept4(m_sockets.tcpListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    CloseTcp();  // one data connection at a time
    m_tcp.fd = fd;
    Count(&ImageDataStats::tcpConnections);
    Log("image data connection (TCP)");
}

void CGigabitServer::ReadTcp() {
    std::uint8_t buf[4096];
    const ssize_t n = ::recv(m_tcp.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        CloseTcp();
        return;
    }
    if (n < 0 || m_tcp.streaming || m_tcp.trailerMade) return;
    m_tcp.in.insert(m_tcp.in.end(), buf, buf + n);
    if (m_tcp.speedTest) {
        ReadTcpSpeedTest();
        return;
    }
    if (m_tcp.in.size() < kHeader) return;
    if (Le16(m_tcp.in.data()) == kMarker && Le16(m_tcp.in.data() + 6) == kSpeedTest) {
        if (m_tcp.in.size() >= kSpeedRequest) StartTcpSpeedTest();
        return;
    }
    if (Le16(m_tcp.in.data()) != kMarker || Le16(m_tcp.in.data() + 6) != kStart) {
        Count(&ImageDataStats::badRequests);
        CloseTcp();
        return;
    }
    Count(&ImageDataStats::startRequests);
    m_tcp.streaming = true;
    m_tcp.scan = m_scanner.StartImageTransfer();
    Log(m_tcp.scan ? "image data start (TCP)" : "image data start without scan (TCP)");
}

bool CGigabitServer::FlushTcpPieces() {
    constexpr std::size_t kMaxIov = 64;
    // A full socket is waited for a moment here; a reader slower than that
    // gets the rest from a copy, so no piece is kept across the loop (the
    // kept lines change when this thread renders another window).
    constexpr int kFullWaitMs = 10;
    while (m_tcp.piece < m_tcp.pieces.size()) {
        iovec iov[kMaxIov];
        std::size_t count = 0;
        for (std::size_t i = m_tcp.piece; i < m_tcp.pieces.size() && count < kMaxIov; ++i, ++count) {
            const std::size_t from = i == m_tcp.piece ? m_tcp.skip : 0;
            iov[count].iov_base = const_cast<std::uint8_t*>(m_tcp.pieces[i].data() + from);
            iov[count].iov_len = m_tcp.pieces[i].size() - from;
        }
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = count;
        const ssize_t n = ::sendmsg(m_tcp.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p[2] = {{m_tcp.fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
            if (!m_stop && ::poll(p, 2, kFullWaitMs) > 0 && (p[0].revents & POLLOUT) && !(p[1].revents & POLLIN))
                continue;
            // Whatever is left goes in front of `out`.
            std::vector<std::uint8_t> rest;
            for (std::size_t i = m_tcp.piece; i < m_tcp.pieces.size(); ++i) {
                const std::size_t from = i == m_tcp.piece ? m_tcp.skip : 0;
                rest.insert(rest.end(), m_tcp.pieces[i].begin() + static_cast<std::ptrdiff_t>(from),
                            m_tcp.pieces[i].end());
            }
            rest.insert(rest.end(), m_tcp.out.begin() + static_cast<std::ptrdiff_t>(m_tcp.outPos), m_tcp.out.end());
            m_tcp.out = std::move(rest);
            m_tcp.outPos = 0;
            m_tcp.pieces.clear();
            m_tcp.piece = m_tcp.skip = 0;
            return true;
        }
        if (n <= 0) {
            CloseTcp();
            return false;
        }
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
            const std::size_t rest = m_tcp.pieces[m_tcp.piece].size() - m_tcp.skip;
            if (left < rest) {
                m_tcp.skip += left;
                left = 0;
            } else {
                left -= rest;
                ++m_tcp.piece;
                m_tcp.skip = 0;
            }
        }
    }
    m_tcp.pieces.clear();
    m_tcp.piece = m_tcp.skip = 0;
    return true;
}

bool CGigabitServer::FlushTcp() {
    if (!FlushTcpPieces()) return false;
    while (m_tcp.outPos < m_tcp.out.size()) {
        const ssize_t n = ::send(m_tcp.fd, m_tcp.out.data() + m_tcp.outPos, m_tcp.out.size() - m_tcp.outPos,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) {
            CloseTcp();
            return false;
        }
        m_tcp.outPos += static_cast<std::size_t>(n);
    }
    return true;
}

void CGigabitServer::TcpPump(std::uint64_t nowMs) {
    if (m_tcp.fd >= 0 && m_tcp.speedTest) {
        FlushTcp();
        return;
    }
    if (m_tcp.fd < 0 || !m_tcp.streaming) return;
    if (!TcpPending()) {
        // The piece is out; its buffer is kept (outPos stays at its end until
        // the next piece is in it), so the next piece is not cleared first.
        m_tcp.outPos = m_tcp.out.size();
        if (m_tcp.trailerMade) {
            // Everything is out: the end of the stream follows the trailer.
            ::shutdown(m_tcp.fd, SHUT_WR);
            m_tcp.streaming = false;
            Count(&ImageDataStats::transfersCompleted);
            Log("image data done (TCP)");
            return;
        }
        if (m_tcp.stalled || (m_faults.datagramDelayMs && nowMs < m_nextSendMs)) return;
        std::size_t want = kTcpPiece;
        if (m_faults.stallAfterBytes >= 0) {
            const std::uint64_t limit = static_cast<std::uint64_t>(m_faults.stallAfterBytes);
            if (m_tcp.imageBytes >= limit) {
                m_tcp.stalled = true;
                Log("image data stalled (TCP)");
                return;
            }
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit - m_tcp.imageBytes));
        }
        bool last = false;
        auto feed = CEmulatedScanner::Feed::NoScan;
        std::size_t bytes = 0;
        m_tcp.piece = m_tcp.skip = 0;
        if (m_scanner.TakeImagePieces(m_tcp.scan, want, m_tcp.pieces, bytes, last, feed)) {
            m_tcp.out.clear();
        } else {
            feed = m_scanner.TakeImage(m_tcp.scan, want, m_tcp.out, last);
            bytes = m_tcp.out.size();
        }
        m_tcp.outPos = 0;
        if (feed == CEmulatedScanner::Feed::NoScan && m_tcp.imageBytes > 0) {
            m_tcp.streaming = false;
            m_tcp.pieces.clear();
            m_tcp.out.clear();
            Log("image data stopped (TCP)");
            return;
        }
        m_tcp.imageBytes += bytes;
        Count(&ImageDataStats::imageBytes, bytes);
        if (feed != CEmulatedScanner::Feed::Data || last) {
            const std::uint16_t sense = feed == CEmulatedScanner::Feed::NoScan ? kNoScanSense
                                                                                : m_scanner.Settings().gigabitEndSense;
            // Trailer bytes 16-19 hold the sense word in reverse: 17 the ASC, 16 the ASCQ.
            const std::uint8_t tail[4] = {static_cast<std::uint8_t>(sense), static_cast<std::uint8_t>(sense >> 8), 0, 0};
            m_tcp.out.insert(m_tcp.out.end(), kTrailerText, kTrailerText + 16);
            m_tcp.out.insert(m_tcp.out.end(), tail, tail + 4);
            m_tcp.trailerMade = true;
        }
        if (m_faults.datagramDelayMs) m_nextSendMs = nowMs + m_faults.datagramDelayMs;
    }
    FlushTcp();
}

// ---- loop --------------------------------------------------------------------

void CGigabitServer::Run() {
    while (!m_stop) {
        m_faults = m_scanner.GetFaults();
        if (m_faults.faultSeed != m_seed || m_rng == 0) {
            m_seed = m_faults.faultSeed;
            m_rng = m_seed ? m_seed : 0x9E3779B97F4A7C15ull;
        }
        const std::uint64_t now = NowMs();
        UdpPump(now);
        TcpPump(now);

        pollfd fds[4] = {{m_wakeFd, POLLIN, 0}, {m_sockets.udpRequests, POLLIN, 0}, {m_sockets.tcpListen, POLLIN, 0},
                         {m_tcp.fd, POLLIN, 0}};
        nfds_t count = 3;
        if (m_tcp.fd >= 0) {
            if (TcpPending()) fds[3].events |= POLLOUT;
            count = 4;
        }
        int timeout = 100;  // also notices scans that start or stop on the command channel
        if (m_faults.datagramDelayMs && m_nextSendMs > now) timeout = static_cast<int>(std::min<std::uint64_t>(m_nextSendMs - now, 100));
        const bool tcpCanMake = m_tcp.fd >= 0 && m_tcp.streaming && !TcpPending() && !m_tcp.stalled &&
                                !(m_faults.datagramDelayMs && m_nextSendMs > now);
        if (tcpCanMake) timeout = 0;
        const int r = ::poll(fds, count, timeout);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) continue;  // stop
        if (fds[1].revents & POLLIN) {
            for (int i = 0; i < 64 && !m_stop; ++i) {
                pollfd p{m_sockets.udpRequests, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0) break;
                HandleRequest();
            }
        }
        if (fds[2].revents & POLLIN) AcceptTcp();
        if (count == 4 && m_tcp.fd >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) ReadTcp();
    }
}

}  // namespace qlnemu

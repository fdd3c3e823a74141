/*
 * Drives the gigabit image-data protocol from both ends so that tests can compare what arrives
 * with what was sent. Against the emulator, a picture supplies both the window bytes for the
 * command channel and the pixels expected back, and the reader loop collects what the protocol
 * delivers. Against the scripted peer, the test plays the scanner itself: it has to receive a
 * request before it can send datagrams, because the request is what tells it the client's address.
 * Waits on that side are sliced into short polls against a steady-clock deadline.
 */
#include "gigabit_test_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "scanner/caller_buffer.h"

namespace gbtest {

gb::GigabitConfig FastConfig(const std::string& logPath) {
    gb::GigabitConfig c;
    c.ringBytes = 4u * 1048576u;
    c.logPath = logPath;
    gb::GigabitTimings& t = c.timings;
    t.startupWaitMs = 5000;
    t.propertiesWaitMs = {40, 80, 160};
    t.firstDataWaitMs = 100;
    t.tcpIdleWaitMs = 20;
    t.spaceWaitStepMs = 20;
    t.readerWaitMs = 20;
    t.connectWaitMs = 2000;
    return c;
}

// A zero result with no bytes does not end the loop; only a non-zero result, an impossible length
// or the time limit does. The limit is tested after each read, so at least one read runs and a
// slow one can overrun it. After a time-out result stays 0 and deadline is set.
ReadOutcome ReadAll(qln::lowlevel::IImageDataProtocol& m, int capacity, std::chrono::milliseconds limit,
                    bool lend) {
    ReadOutcome o;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(capacity));
    // Destination passed to the protocol when lending, kept apart from the lent buffer so that the
    // two delivery routes can be told apart.
    std::vector<std::uint8_t> own(static_cast<std::size_t>(capacity));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int received = 0;
        int rc = 0;
        if (lend) {
            // Bytes of the previous read would otherwise be taken for bytes left behind by this
            // one.
            std::fill(buf.begin(), buf.end(), 0);
            qln::lowlevel::CallerBufferLease lease(buf.data(), buf.size());
            m.SetCallerBuffer(&lease);
            rc = m.GetDataFromBuffer(own.data(), capacity, received);
            // The lease lives for one turn of the loop, so the protocol is detached from it before
            // it ends.
            m.SetCallerBuffer(nullptr);
            const bool inPlace = lease.End(static_cast<std::size_t>(std::clamp(received, 0, capacity)));
            if (!inPlace && received > 0)
                std::copy_n(own.begin(), received, buf.begin());
            // With 100 bytes received into a capacity of 512, bytes 100 to 511 must still be zero.
            // A stray zero byte cannot be noticed this way.
            if (received >= 0 && received <= capacity &&
                std::any_of(buf.begin() + received, buf.end(), [](std::uint8_t b) { return b != 0; }))
                o.leftBehind = true;
        } else {
            rc = m.GetDataFromBuffer(buf.data(), capacity, received);
        }
        if (received < 0 || received > capacity) {
            o.result = -1;  // never a length outside the buffer
            break;
        }
        // Appending comes before the result is looked at, so bytes delivered together with a final
        // non-zero result are kept.
        o.bytes.insert(o.bytes.end(), buf.begin(), buf.begin() + received);
        if (received > 0)
            o.reads.push_back(received);
        if (rc != 0) {
            o.result = rc;
            break;
        }
        if (std::chrono::steady_clock::now() - start > limit) {
            o.deadline = true;
            break;
        }
    }
    o.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return o;
}

std::vector<std::uint8_t> Picture::Expected(std::uint32_t scanWidth) const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(geometry.TotalBytes()));
    qlnemu::RenderChartBytes(geometry, scanWidth, 0, out);
    return out;
}

static Picture MakePicture(std::uint16_t dpi, std::uint32_t width, std::uint32_t length, bool colour) {
    Picture p;
    // The window takes 24 or 8 bits for a whole pixel, while the geometry below counts per sample
    // and so holds 8 for colour and grey alike.
    p.window = emutest::Window(dpi, dpi, 0, 0, width, length, colour ? 5 : 2, colour ? 24 : 8);
    p.geometry.dpiX = p.geometry.dpiY = dpi;
    p.geometry.width = width;
    p.geometry.length = length;
    p.geometry.colour = colour;
    p.geometry.bitsPerSample = 8;
    return p;
}

Picture ColourPicture(std::uint16_t dpi, std::uint32_t width, std::uint32_t length) {
    return MakePicture(dpi, width, length, true);
}
Picture GreyPicture(std::uint16_t dpi, std::uint32_t width, std::uint32_t length) {
    return MakePicture(dpi, width, length, false);
}

bool CommandChannel::Addresses(gb::GigabitAddresses& a) const {
    a = gb::GigabitAddresses{};
    socklen_t len = sizeof a.local;
    if (::getsockname(m_client.Fd(), reinterpret_cast<sockaddr*>(&a.local), &len) != 0)
        return false;
    // getsockname overwrote len with the size it used, so it is set again for the second call.
    len = sizeof a.scanner;
    return ::getpeername(m_client.Fd(), reinterpret_cast<sockaddr*>(&a.scanner), &len) == 0;
}

int CommandChannel::SetWindow(const std::vector<std::uint8_t>& window) {
    return m_client.Exchange(emutest::SetWindowCmd(static_cast<std::uint32_t>(window.size())), window).result;
}

int CommandChannel::Scan() {
    const std::vector<std::uint8_t> list = {0};
    return m_client.Exchange(emutest::ScanCmd(1), list).result;
}

int CommandChannel::Send(std::uint8_t type, std::uint16_t qualifier) {
    const std::vector<std::uint8_t> none(4, 0);
    return m_client.Exchange(emutest::SendCmd(type, qualifier, 4), none).result;
}

std::vector<std::uint8_t> CommandChannel::CameraBlock(int& result) {
    const emutest::Result r = m_client.Exchange(emutest::ReadCmd(0xFF, 2, 16));
    result = r.result;
    return r.data;
}

// ---- scripted peer -------------------------------------------------------------

static int Bind(int type, const std::string& address, std::uint16_t port, std::uint16_t* bound) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (type == SOCK_STREAM && ::listen(fd, 2) != 0)) {
        ::close(fd);
        return -1;
    }
    // With port 0 the kernel picks the port, and only getsockname tells which one it was.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (bound)
        *bound = ntohs(sa.sin_port);
    return fd;
}

// Tries up to 64 times for a free pair of neighbouring ports. The members are set together once
// all three sockets are bound, so testing m_requests alone is enough to know the peer is usable.
ScriptedPeer::ScriptedPeer(const char* address) : m_address(address) {
    for (int attempt = 0; attempt < 64 && m_requests < 0; ++attempt) {
        std::uint16_t port = 0;
        const int req = Bind(SOCK_DGRAM, m_address, 0, &port);
        // Port 65535 has no successor: adding 1 would wrap to 0, which asks the kernel for an
        // arbitrary port.
        if (req < 0 || port == 65535) {
            if (req >= 0)
                ::close(req);
            continue;
        }
        const int data = Bind(SOCK_DGRAM, m_address, static_cast<std::uint16_t>(port + 1), nullptr);
        // UDP and TCP number their ports separately, so both can hold the same one: requests on
        // 40000 put data and listener on 40001.
        const int listener = data >= 0 ? Bind(SOCK_STREAM, m_address, static_cast<std::uint16_t>(port + 1), nullptr) : -1;
        if (data < 0 || listener < 0) {
            ::close(req);
            if (data >= 0)
                ::close(data);
            continue;
        }
        m_requests = req;
        m_data = data;
        m_listener = listener;
        m_port = port;
    }
}

ScriptedPeer::~ScriptedPeer() {
    for (int fd : {m_requests, m_data, m_listener})
        if (fd >= 0)
            ::close(fd);
}

gb::GigabitAddresses ScriptedPeer::Addresses() const {
    gb::GigabitAddresses a;
    gb::MakeAddresses("127.0.0.1", 0, m_address, m_port, a);
    return a;
}

// An empty result also stands for a failed poll or receive. Datagrams longer than 2048 bytes are
// cut to that size.
std::vector<std::uint8_t> ScriptedPeer::NextRequest(int waitMs) {
    pollfd p{m_requests, POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1)
        return {};
    std::vector<std::uint8_t> buf(2048);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_requests, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return {};
    m_client = from;
    // Replies go to the sender's IP but to the command port number, not the port it sent from. The
    // client therefore needs another IP than the peer, or the datagrams would land on the peer's
    // own request socket.
    m_client.sin_port = htons(m_port);
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

bool ScriptedPeer::AnswerProperties(std::uint16_t ackInterval, std::uint16_t packetSize, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::uint8_t> r = NextRequest(50);
        // The header is 16 bytes with the type little-endian at bytes 6 and 7; comparing the low
        // byte suffices for these small codes. Other requests are dropped here.
        if (r.size() < 16 || r[6] != gb::kPacketProperties)
            continue;
        // Both values go out low byte first: a packet size of 1472 becomes 192, 5.
        std::vector<std::uint8_t> d = {110, 0, static_cast<std::uint8_t>(ackInterval),
                                       static_cast<std::uint8_t>(ackInterval >> 8),
                                       static_cast<std::uint8_t>(packetSize), static_cast<std::uint8_t>(packetSize >> 8)};
        Send(0, gb::kPacketProperties, d);
        return true;
    }
    return false;
}

void ScriptedPeer::SendRaw(const std::vector<std::uint8_t>& datagram) {
    ::sendto(m_data, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_client), sizeof m_client);
}

void ScriptedPeer::Send(std::uint32_t seq, std::uint16_t type, const std::vector<std::uint8_t>& data,
                        std::array<std::uint8_t, 4> info) {
    SendRaw(Packet(seq, type, data, info));
}

// Properties requests read here are discarded unanswered, so AnswerProperties has to come first.
bool ScriptedPeer::WaitForStart(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::uint8_t> r = NextRequest(50);
        if (r.size() >= 16 && r[6] == gb::kPacketStartScan)
            return true;
    }
    return false;
}

int ScriptedPeer::AcceptTcp(int waitMs) {
    pollfd p{m_listener, POLLIN, 0};
    if (::poll(&p, 1, waitMs) != 1)
        return -1;
    // The caller owns the returned descriptor and closes it; the destructor closes just the peer's
    // own three sockets.
    return ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Returns fewer than n bytes on a time-out, a closed connection or an error, so callers check the
// size.
std::vector<std::uint8_t> ScriptedPeer::RecvTcp(int fd, std::size_t n, int waitMs) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1)
            continue;
        std::uint8_t buf[256];
        // Never asks for more than is still wanted, which leaves later bytes in the socket for the
        // next call.
        const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

std::vector<std::uint8_t> Packet(std::uint32_t seq, std::uint16_t type, const std::vector<std::uint8_t>& data,
                                 std::array<std::uint8_t, 4> info) {
    std::vector<std::uint8_t> p(16 + data.size());
    gb::PacketHeader h;
    h.sequence = seq;
    h.type = type;
    // The length field has 16 bits, so data may be at most 65535 bytes.
    h.dataLength = static_cast<std::uint16_t>(data.size());
    h.info = info;
    gb::EncodeHeader(h, p.data());
    std::copy(data.begin(), data.end(), p.begin() + 16);
    return p;
}

// Seed 1 gives 1, 8, 15 and so on. The sequence repeats every 256 bytes, so a shift by a multiple
// of 256 does not show.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

// The line length is big-endian, unlike the packet header: 4960 is stored as 19, 96.
std::vector<std::uint8_t> CameraBlockFor(int bytesPerLine) {
    std::vector<std::uint8_t> b(16, 0);
    b[0] = static_cast<std::uint8_t>(bytesPerLine >> 8);
    b[1] = static_cast<std::uint8_t>(bytesPerLine);
    return b;
}

}  // namespace gbtest

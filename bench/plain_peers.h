// Shared pieces of the benchmarks: a pre-rendered page, a plain loopback TCP
// server that serves it (as one stream, or one reply per request), and the
// paired figures (median of the per-round ratios with their spread).
#pragma once

#include <arpa/inet.h>
#include <pthread.h>
#include <sched.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "emulator/test_chart.h"

namespace qlnbench {

// The whole page rendered once, as the emulator renders it (a copy of its kept lines).
inline std::vector<uint8_t> RenderPage(const qlnemu::ImageGeometry& g, uint32_t scanWidth) {
    std::vector<uint8_t> page(g.TotalBytes());
    qlnemu::RenderChartBytes(g, scanWidth, 0, page);
    return page;
}

// The SET WINDOW data (header and one 64-byte descriptor) of a page of this
// geometry at the left edge: 24-bit colour, sizes in 1/1200 inch.
inline std::vector<uint8_t> WindowOf(const qlnemu::ImageGeometry& g) {
    std::vector<uint8_t> w(8 + 64, 0);
    w[7] = 64;
    auto be16 = [&](size_t at, uint32_t v) {
        w[at] = static_cast<uint8_t>(v >> 8);
        w[at + 1] = static_cast<uint8_t>(v);
    };
    be16(10, g.dpiX);
    be16(12, g.dpiY);
    be16(22, g.width >> 16);
    be16(24, g.width & 0xFFFF);
    be16(26, g.length >> 16);
    be16(28, g.length & 0xFFFF);
    w[33] = 5;
    w[34] = 24;
    return w;
}

// Where the two sides run. A network scanner is a machine of its own, so the
// scanner side (emulator, fake device, plain server) gets processors the
// client does not use: --scanner-cpus=LIST (as taskset writes it, "2-3,6"),
// by default every online processor outside the set the process was started
// on (all of them when it was started on all). Threads inherit the set of
// the thread that starts them: start the scanner side inside OnScannerCpus.
struct Placement {
    cpu_set_t client{}, scanner{};
    std::string clientText, scannerText;
};
inline std::string CpuText(const cpu_set_t& set) {
    std::string t;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set))
            continue;
        int e = c;
        while (e + 1 < CPU_SETSIZE && CPU_ISSET(e + 1, &set)) ++e;
        if (!t.empty())
            t += ',';
        t += std::to_string(c);
        if (e > c) {
            t += '-';
            t += std::to_string(e);
        }
        c = e;
    }
    return t;
}
inline bool ParseCpuList(const std::string& text, cpu_set_t& set) {
    CPU_ZERO(&set);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, end - at);
        const size_t dash = part.find('-');
        char* rest = nullptr;
        const long a = std::strtol(part.c_str(), &rest, 10);
        long b = a;
        if (dash != std::string::npos)
            b = std::strtol(part.c_str() + dash + 1, &rest, 10);
        if (part.empty() || a < 0 || b < a || b >= CPU_SETSIZE || (rest && *rest))
            return false;
        for (long c = a; c <= b; ++c) CPU_SET(static_cast<int>(c), &set);
        at = end + 1;
    }
    return CPU_COUNT(&set) > 0;
}
// Takes --scanner-cpus=LIST out of the arguments; false on a list it cannot read.
inline bool TakePlacement(int& argc, char** argv, Placement& p) {
    sched_getaffinity(0, sizeof p.client, &p.client);
    std::string list;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--scanner-cpus=", 0) == 0)
            list = a.substr(15);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!list.empty()) {
        if (!ParseCpuList(list, p.scanner))
            return false;
    } else {
        CPU_ZERO(&p.scanner);
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        for (int c = 0; c < online && c < CPU_SETSIZE; ++c)
            if (!CPU_ISSET(c, &p.client))
                CPU_SET(c, &p.scanner);
        if (CPU_COUNT(&p.scanner) == 0)
            p.scanner = p.client;
    }
    p.clientText = CpuText(p.client);
    p.scannerText = CpuText(p.scanner);
    return true;
}
// The calling thread from now on on the scanner's processors (a thread of
// the scanner side that the client's code starts).
inline void PinToScanner(const Placement& p) { pthread_setaffinity_np(pthread_self(), sizeof p.scanner, &p.scanner); }

// The plain UDP blast: the page in the emulator's datagram pieces of
// `datagram` bytes, each behind a 16-byte sequence header, sent from the
// chart lines the sender keeps (as the emulator sends them; or from the
// rendered `page` when one is given) as fast as the socket takes them; no
// acknowledges, no re-sends. The receiver takes each datagram's bytes into
// its read buffer behind each other (header apart), as a reader of the page
// would. The bytes that arrived.
inline uint64_t PlainUdpPage(int rx, int tx, const sockaddr_in& to, std::vector<uint8_t>& buffer,
                             const qlnemu::ImageGeometry& g, uint32_t scanWidth, size_t datagram,
                             const Placement& placement, const std::vector<uint8_t>* page = nullptr) {
    constexpr size_t kHeader = 16;
    const uint64_t total = g.TotalBytes();
    std::thread sender([&] {
        PinToScanner(placement);  // the plain blast's sender is the scanner side
        uint8_t header[kHeader] = {};
        const size_t chunk = datagram - kHeader;
        std::vector<std::span<const uint8_t>> pieces;
        std::vector<uint8_t> copy(chunk);
        uint32_t seq = 1;
        for (uint64_t sent = 0; sent < total; ++seq) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, total - sent));
            std::memcpy(header + 2, &seq, sizeof seq);
            header[6] = 1;
            iovec iov[8] = {{header, kHeader}};
            size_t count = 1;
            pieces.clear();
            if (page) {
                iov[1] = {const_cast<uint8_t*>(page->data() + sent), n};
                count = 2;
            } else if (!qlnemu::ChartBytePieces(g, scanWidth, sent, n, pieces) || pieces.size() > 7) {
                qlnemu::RenderChartBytes(g, scanWidth, sent, std::span<uint8_t>(copy.data(), n));
                iov[1] = {copy.data(), n};
                count = 2;
            } else {
                for (const auto& piece : pieces)
                    iov[count++] = {const_cast<uint8_t*>(piece.data()), piece.size()};
            }
            msghdr m{};
            m.msg_name = const_cast<sockaddr_in*>(&to);
            m.msg_namelen = sizeof to;
            m.msg_iov = iov;
            m.msg_iovlen = count;
            ::sendmsg(tx, &m, 0);
            sent += n;
        }
        header[6] = 2;
        for (int i = 0; i < 8; ++i)
            ::sendto(tx, header, kHeader, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    });
    uint8_t header[kHeader];
    const size_t room = datagram - kHeader;
    size_t at = 0;
    uint64_t have = 0;
    for (;;) {
        pollfd p{rx, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            break;
        if (at + room > buffer.size())
            at = 0;  // the next read
        iovec iov[2] = {{header, kHeader}, {buffer.data() + at, room}};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = 2;
        const ssize_t r = ::recvmsg(rx, &m, 0);
        if (r < static_cast<ssize_t>(kHeader))
            continue;
        if (header[6] == 2)
            break;
        at += static_cast<size_t>(r) - kHeader;
        have += static_cast<uint64_t>(r) - kHeader;
    }
    sender.join();
    // Drains the remaining end markers.
    while (::recv(rx, header, sizeof header, MSG_DONTWAIT | MSG_TRUNC) > 0) {
    }
    return have;
}
template <typename F>
auto OnScannerCpus(const Placement& p, F&& start) {
    cpu_set_t was;
    pthread_getaffinity_np(pthread_self(), sizeof was, &was);
    pthread_setaffinity_np(pthread_self(), sizeof p.scanner, &p.scanner);
    struct Back {
        cpu_set_t set;
        ~Back() { pthread_setaffinity_np(pthread_self(), sizeof set, &set); }
    } back{was};
    return start();
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Median, least and largest of a list of figures.
struct Spread {
    double median = 0, min = 0, max = 0;
    size_t n = 0;
};
inline Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.n = v.size();
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}
// A private root folder for the scanner library (QLN_ROOT below /tmp, made
// from `pattern`, which ends in XXXXXX) with its ini file: no trace, no
// discovery (no adapter address begins with "none"). Empty when it could not
// be made.
inline std::string MakeLibraryRoot(const char* pattern) {
    std::string root = pattern;
    if (!mkdtemp(root.data()))
        return {};
    setenv("QLN_ROOT", root.c_str(), 1);
    const std::string ini = root + "/QlnLowLevel64.INI";
    std::ofstream(ini) << "[LOG]\nTRACELEVEL=0\n[IP]\nAutoIP=none\n";
    setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);
    return root;
}

inline std::string Text(const Spread& s, double scale = 100.0, const char* unit = " %") {
    char t[160];
    std::snprintf(t, sizeof t, "%.1f%s (min %.1f, max %.1f, %zu rounds)", s.median * scale, unit, s.min * scale,
                  s.max * scale, s.n);
    return t;
}

// The receive and send buffer sizes of a socket as the kernel reports them
// (twice what was asked for: its bookkeeping share), as "rcv R KiB, snd S KiB".
inline std::string SocketBuffersText(int rcv, int snd) {
    char t[96];
    std::snprintf(t, sizeof t, "rcv %d KiB, snd %d KiB", rcv / 1024, snd / 1024);
    return t;
}
inline void SocketBuffers(int fd, int& rcv, int& snd) {
    socklen_t len = sizeof rcv;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, &len) != 0)
        rcv = 0;
    len = sizeof snd;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &snd, &len) != 0)
        snd = 0;
}
// A connected TCP socket of this process whose local (or else peer) port is
// `port`, found among its open descriptors; -1 when none. For the buffers of
// sockets that a library or the in-process emulator keep to themselves.
inline int FindConnectedSocket(uint16_t port, bool local) {
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in self{}, peer{};
        socklen_t a = sizeof self, b = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &a) != 0 || self.sin_family != AF_INET ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &b) != 0)
            continue;
        if (ntohs(local ? self.sin_port : peer.sin_port) == port)
            return fd;
    }
    return -1;
}

inline bool SendAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Sends the pieces in order, blocking, with as few calls as the socket allows.
inline bool SendPieces(int fd, const std::vector<std::span<const uint8_t>>& pieces) {
    uint64_t sent = 0;
    return qlnemu::SendBytePieces(fd, pieces, sent);
}

inline bool RecvAll(int fd, uint8_t* p, size_t n) {
    while (n) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// A loopback TCP server with a pre-rendered page. Stream: each connection
// gets the whole page at once. Request and reply: the client asks for each
// piece with a 4-byte length and gets that many bytes (fewer at the end of
// the page), the shape of a read command without its status replies; both
// ends send without delay (TCP_NODELAY), as the library's command channel
// and the emulator do, so a reply's short last segment is not held back.
class PlainPageServer {
public:
    enum class Mode { Stream, RequestReply };
    PlainPageServer(const std::vector<uint8_t>& page, Mode mode, const char* address = "127.0.0.1")
        : m_page(page), m_mode(mode) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_address.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &m_address.sin_addr);
        socklen_t len = sizeof m_address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&m_address), &len) != 0)
            return;
        m_thread = std::thread([this] { Serve(); });
    }
    ~PlainPageServer() {
        if (m_thread.joinable()) {
            m_stop = true;
            const int c = Connect();  // wakes the accept
            if (c >= 0)
                ::close(c);
            m_thread.join();
        }
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool Ok() const { return m_thread.joinable(); }
    // The socket buffers of the last page's connection at its end: the
    // client's and this server's.
    std::string BuffersText() const {
        return "client " + SocketBuffersText(m_clientRcv.load(), m_clientSnd.load()) + "; server " +
               SocketBuffersText(m_serverRcv.load(), m_serverSnd.load());
    }
    // The client's socket buffers (0: the system's own sizing).
    void SetClientBuffers(int bytes) { m_clientBuffers = bytes; }
    // Stream mode: the page's bytes go out as the emulator sends them, in
    // slices of 256 KiB straight from the rendered chart lines this server
    // keeps (the same bytes as the page, which must be this geometry's).
    void SendFromKeptLines(const qlnemu::ImageGeometry& g, uint32_t scanWidth) {
        m_geometry = g;
        m_scanWidth = scanWidth;
        m_keptLines = true;
    }
    int Connect() const {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c >= 0 && m_clientBuffers > 0) {
            ::setsockopt(c, SOL_SOCKET, SO_SNDBUF, &m_clientBuffers, sizeof m_clientBuffers);
            ::setsockopt(c, SOL_SOCKET, SO_RCVBUF, &m_clientBuffers, sizeof m_clientBuffers);
        }
        if (c >= 0 && m_mode == Mode::RequestReply)
            NoDelay(c);
        if (c >= 0 && ::connect(c, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) != 0) {
            ::close(c);
            return -1;
        }
        return c;
    }

    // One page read in reads of buffer.size() bytes; the bytes that arrived.
    // A stream fills the buffer from its start to its end before it begins
    // again, as a reader of buffer.size() bytes does (receiving every piece
    // at the buffer's start would keep a large buffer's bytes in the cache).
    uint64_t ReadPage(std::vector<uint8_t>& buffer) const {
        const int c = Connect();
        if (c < 0)
            return 0;
        uint64_t have = 0;
        if (m_mode == Mode::Stream) {
            size_t at = 0;
            for (;;) {
                const ssize_t r = ::recv(c, buffer.data() + at, buffer.size() - at, 0);
                if (r <= 0)
                    break;
                have += static_cast<uint64_t>(r);
                at += static_cast<size_t>(r);
                if (at == buffer.size())
                    at = 0;
            }
        } else {
            while (have < m_page.size()) {
                const uint32_t want = static_cast<uint32_t>(buffer.size());
                const size_t n = static_cast<size_t>(std::min<uint64_t>(want, m_page.size() - have));
                if (!SendAll(c, reinterpret_cast<const uint8_t*>(&want), sizeof want) || !RecvAll(c, buffer.data(), n))
                    break;
                have += n;
            }
        }
        int rcv = 0, snd = 0;
        SocketBuffers(c, rcv, snd);
        m_clientRcv = rcv;
        m_clientSnd = snd;
        ::close(c);
        return have;
    }

private:
    static void NoDelay(int fd) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    void Serve() {
        while (!m_stop.load()) {
            const int c = ::accept(m_listener, nullptr, nullptr);
            if (c < 0)
                continue;
            if (m_mode == Mode::RequestReply)
                NoDelay(c);
            if (m_mode == Mode::Stream && m_keptLines) {
                constexpr uint64_t kSlice = 256 * 1024;
                std::vector<std::span<const uint8_t>> pieces;
                for (uint64_t at = 0; at < m_page.size(); at += kSlice) {
                    pieces.clear();
                    if (!qlnemu::ChartBytePieces(m_geometry, m_scanWidth, at,
                                                 std::min<uint64_t>(kSlice, m_page.size() - at), pieces) ||
                        !SendPieces(c, pieces))
                        break;
                }
            } else if (m_mode == Mode::Stream) {
                SendAll(c, m_page.data(), m_page.size());
            } else {
                for (uint64_t sent = 0; sent < m_page.size();) {
                    uint32_t want = 0;
                    if (!RecvAll(c, reinterpret_cast<uint8_t*>(&want), sizeof want))
                        break;
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(want, m_page.size() - sent));
                    if (!SendAll(c, m_page.data() + sent, n))
                        break;
                    sent += n;
                }
            }
            int rcv = 0, snd = 0;
            SocketBuffers(c, rcv, snd);
            m_serverRcv = rcv;
            m_serverSnd = snd;
            ::close(c);
        }
    }

    const std::vector<uint8_t>& m_page;
    Mode m_mode;
    int m_clientBuffers = 0;
    std::atomic<bool> m_keptLines{false};
    qlnemu::ImageGeometry m_geometry{};
    uint32_t m_scanWidth = 0;
    int m_listener = -1;
    sockaddr_in m_address{};
    std::atomic<bool> m_stop{false};
    mutable std::atomic<int> m_clientRcv{0}, m_clientSnd{0};  // written by ReadPage
    std::atomic<int> m_serverRcv{0}, m_serverSnd{0};
    std::thread m_thread;
};

}  // namespace qlnbench

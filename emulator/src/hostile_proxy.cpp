/*
 * Relays TCP connections between clients and one upstream address, and on request spoils what
 * flows back to the client: nothing at all, one byte at a time, flipped bits, inserted junk or a
 * cut. Start opens the listening socket and an accept thread, which gives each client its own
 * thread in Serve. The setters only store atomics that Serve reads on each turn of its loop, so a
 * change also reaches connections already open. Bytes from the client go upstream unchanged
 * whatever the mode.
 */
#include "emulator/hostile_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace qlnemu {

namespace {

// Longest wait for socket events in Serve: with both sockets quiet, a stop, a cut, new junk or a
// due trickle byte is still noticed after about 2 ms.
constexpr int kPollSliceMs = 2;
constexpr std::size_t kChunkBytes = 65536;
constexpr std::uint8_t kJunkByte = 0x5A;
// XOR with the mask undoes itself, which Serve relies on for unsent bytes: 0x12 becomes 0xB7, and
// 0xB7 becomes 0x12 again.
constexpr std::uint8_t kGarbleMask = 0xA5;

// Takes dotted IPv4 text only; inet_pton looks up no names, so a host name gives false.
bool ToAddress(const std::string& text, std::uint16_t port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return ::inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1;
}

// Sends what the socket takes now; the number of bytes sent, -1 when the peer is gone.
long SendSome(int fd, const std::uint8_t* data, std::size_t n) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // process; MSG_DONTWAIT keeps a slow client from holding up the loop.
    const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k >= 0)
        return static_cast<long>(k);
    // A full socket buffer or a signal counts as zero bytes sent, so the caller keeps its data and
    // tries again on a later turn.
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
        if (k <= 0) {
            if (k < 0 && errno == EINTR)
                continue;
            return false;
        }
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

// Shared by the caller's thread, the accept thread and the connection threads, which hold a plain
// pointer to it. It must outlive them, so the destructor joins them through Stop first.
struct CHostileProxy::Impl {
    std::string upstreamAddress;
    std::uint16_t upstreamPort = 0;
    std::string listenAddress;
    int listenFd = -1;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::atomic<ProxyMode> mode{ProxyMode::Relay};
    std::atomic<std::uint32_t> trickleMs{3000};
    // Junk bytes still owed, counted for the whole proxy and not for each connection.
    std::atomic<std::size_t> junk{0};
    std::atomic<std::size_t> junkAfter{0};  // scanner bytes still to pass before the junk
    // A counter and not a flag: Serve leaves when the number differs from the one it began with,
    // so a cut ends the open connections while later ones run on, with nothing to reset.
    std::atomic<std::uint64_t> cutGeneration{0};
    std::atomic<std::uint64_t> toClients{0};
    std::thread acceptThread;
    std::mutex threadsLock;
    std::vector<std::thread> connections;

    void Accept() {
        while (!stop) {
            pollfd p{listenFd, POLLIN, 0};
            // The 10 ms limit lets the loop see stop; a plain blocking accept would keep Stop
            // waiting for another client.
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::lock_guard<std::mutex> lock(threadsLock);
            connections.emplace_back([this, client] { Serve(client); });
        }
    }

    void Serve(int client) {
        // Read before connecting upstream, so a cut made during the connect ends this connection
        // too.
        const std::uint64_t generation = cutGeneration.load();
        const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        if (up < 0 || !ToAddress(upstreamAddress, upstreamPort, to) ||
            ::connect(up, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            if (up >= 0)
                ::close(up);
            ::close(client);
            return;
        }
        std::vector<std::uint8_t> pending;  // scanner bytes not yet passed on
        std::size_t sentFrom = 0;
        std::vector<std::uint8_t> buffer(kChunkBytes);
        const std::vector<std::uint8_t> junkChunk(kChunkBytes, kJunkByte);
        uint64_t nextTrickle = 0;
        bool open = true;
        while (open && !stop && cutGeneration.load() == generation) {
            pollfd p[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
            if (::poll(p, 2, kPollSliceMs) < 0 && errno != EINTR)
                break;
            // Hang-ups and errors also lead to recv, whose result of 0 or an error is what ends
            // the loop.
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(client, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    break;
                if (n > 0 && !SendAll(up, buffer.data(), static_cast<std::size_t>(n)))
                    break;
            }
            if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(up, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    break;
                if (n > 0 && mode.load() != ProxyMode::Silent)
                    pending.insert(pending.end(), buffer.begin(), buffer.begin() + n);
            }

            const ProxyMode m = mode.load();
            // Silent drops the backlog too, so a later change of mode goes on with fresh bytes and
            // not with old ones.
            if (m == ProxyMode::Silent) {
                pending.clear();
                sentFrom = 0;
                continue;
            }
            if (std::size_t j = junk.load(); j > 0 && junkAfter.load() == 0) {
                const long k = SendSome(client, junkChunk.data(), std::min(j, junkChunk.size()));
                if (k < 0)
                    open = false;
                else {
                    junk -= static_cast<std::size_t>(k);
                    toClients += static_cast<std::uint64_t>(k);
                }
                continue;
            }
            if (sentFrom >= pending.size())
                continue;
            std::size_t want = pending.size() - sentFrom;
            const bool junkWaits = junk.load() > 0;
            // Stops the relay exactly at the insertion point. With 50 bytes pending in Relay mode,
            // InsertJunk(100, 10) lets 10 bytes pass, then 100 junk bytes, then the other 40.
            if (junkWaits)
                want = std::min(want, junkAfter.load());
            // One byte per interval. nextTrickle starts at 0, so the first byte goes out at once;
            // junk is sent above and is not slowed.
            if (m == ProxyMode::Trickle) {
                const uint64_t now = plat::CurrentClock().NowMs();
                if (now < nextTrickle)
                    continue;
                nextTrickle = now + trickleMs.load();
                want = 1;
            }
            // Only the stretch offered now is flipped, in place. If the socket takes 4 of 10
            // bytes, the last 6 are flipped back below; otherwise the next turn would flip them a
            // second time and send them plain.
            if (m == ProxyMode::Garble)
                for (std::size_t i = sentFrom; i < sentFrom + want; ++i)
                    pending[i] ^= kGarbleMask;
            const long k = SendSome(client, pending.data() + sentFrom, want);
            if (k < 0)
                break;
            if (m == ProxyMode::Garble && static_cast<std::size_t>(k) < want)
                for (std::size_t i = sentFrom + static_cast<std::size_t>(k); i < sentFrom + want; ++i)
                    pending[i] ^= kGarbleMask;  // not sent: as the scanner sent it
            sentFrom += static_cast<std::size_t>(k);
            if (junkWaits)
                junkAfter -= static_cast<std::size_t>(k);
            toClients += static_cast<std::uint64_t>(k);
            if (sentFrom == pending.size()) {
                pending.clear();
                sentFrom = 0;
            }
        }
        ::close(up);
        ::close(client);
    }
};

CHostileProxy::CHostileProxy(std::string upstreamAddress, std::uint16_t upstreamPort, std::string listenAddress)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->upstreamAddress = std::move(upstreamAddress);
    m_impl->upstreamPort = upstreamPort;
    m_impl->listenAddress = std::move(listenAddress);
}

CHostileProxy::~CHostileProxy() { Stop(); }

// Returns 0 or an errno value. Binding to port 0 lets the system pick a free port, which is read
// back for Port.
int CHostileProxy::Start() {
    Impl& d = *m_impl;
    if (d.listenFd >= 0)
        return EALREADY;
    sockaddr_in at{};
    if (!ToAddress(d.listenAddress, 0, at))
        return EINVAL;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 8) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    d.port = ntohs(at.sin_port);
    d.listenFd = fd;
    // Cleared before the thread starts; after an earlier Stop, Accept would otherwise return at
    // once.
    d.stop = false;
    d.acceptThread = std::thread([&d] { d.Accept(); });
    return 0;
}

// The accept thread is joined first, so no connection can be added after the list is taken. A
// second call finds nothing left to join or close, so the destructor may follow an explicit Stop.
void CHostileProxy::Stop() {
    Impl& d = *m_impl;
    d.stop = true;
    if (d.acceptThread.joinable())
        d.acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(d.threadsLock);
        threads.swap(d.connections);
    }
    for (std::thread& t : threads)
        t.join();
    if (d.listenFd >= 0) {
        ::close(d.listenFd);
        d.listenFd = -1;
    }
}

std::uint16_t CHostileProxy::Port() const { return m_impl->port; }
void CHostileProxy::SetMode(ProxyMode mode) { m_impl->mode = mode; }
void CHostileProxy::SetTrickleIntervalMs(std::uint32_t ms) { m_impl->trickleMs = ms; }
void CHostileProxy::InsertJunk(std::size_t bytes, std::size_t afterScannerBytes) {
    // The distance is stored before the amount: a connection that sees the new junk then also sees
    // how far to wait. A repeated call replaces the distance but adds to the amount.
    m_impl->junkAfter = afterScannerBytes;
    m_impl->junk += bytes;
}
void CHostileProxy::CutConnections() { ++m_impl->cutGeneration; }
// Counts what the client sockets accepted, junk included.
std::uint64_t CHostileProxy::BytesToClients() const { return m_impl->toClients.load(); }

}  // namespace qlnemu

// Shared helpers of the Ethernet transport tests: records pointing at loopback
// peers, a scripted TCP peer for exchanges the emulator never makes, and a
// SET WINDOW parameter list.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "scanner/scanner_record.h"
#include "transport/scsi_commands.h"

namespace qln::lowlevel::testing {

inline void PointAt(ScannerRecord& r, const char* address, uint16_t port) {
    r.type = kRecordNetwork;
    std::snprintf(r.address, sizeof r.address, "%s", address);
    r.port = port;
}

// A SET WINDOW list: 8-byte header and one descriptor (the layout the
// emulator checks).
inline std::vector<uint8_t> WindowList(uint16_t dpi, uint32_t width, uint32_t length, uint8_t composition,
                                       uint8_t bits) {
    std::vector<uint8_t> w(94, 0);
    w[7] = static_cast<uint8_t>(w.size() - 8);
    auto be16 = [&](size_t o, uint32_t v) {
        w[o] = static_cast<uint8_t>(v >> 8);
        w[o + 1] = static_cast<uint8_t>(v);
    };
    auto be32 = [&](size_t o, uint32_t v) {
        be16(o, v >> 16);
        be16(o + 2, v & 0xFFFF);
    };
    be16(10, dpi);
    be16(12, dpi);
    be32(22, width);
    be32(26, length);
    w[33] = composition;
    w[34] = bits;
    return w;
}

inline std::array<uint8_t, kStatusReplyLength> Reply(uint8_t status, uint16_t asc = 0, uint8_t flags = 0,
                                                     uint32_t residue = 0, uint8_t noData = 0) {
    std::array<uint8_t, kStatusReplySenseLength> sense{};
    sense[0] = 0x70;
    sense[1] = noData;
    sense[SENSE_FLAGS_KEY] = flags;
    sense[SENSE_INFORMATION] = static_cast<uint8_t>(residue >> 24);
    sense[SENSE_INFORMATION + 1] = static_cast<uint8_t>(residue >> 16);
    sense[SENSE_INFORMATION + 2] = static_cast<uint8_t>(residue >> 8);
    sense[SENSE_INFORMATION + 3] = static_cast<uint8_t>(residue);
    sense[SENSE_ASC] = static_cast<uint8_t>(asc >> 8);
    sense[SENSE_ASCQ] = static_cast<uint8_t>(asc);
    std::array<uint8_t, kStatusReplyLength> r{};
    BuildStatusReply(r, status, sense);
    return r;
}

// A TCP peer on 127.0.0.1 that accepts one connection and runs a script on it.
// The script gets the connected socket; the peer closes it when the script
// returns. `listenOnly` never accepts: connects still succeed (backlog), but
// nobody ever answers.
class ScriptedPeer {
public:
    using Script = std::function<void(int fd)>;
    explicit ScriptedPeer(Script script, bool listenOnly = false) : m_script(std::move(script)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_listen, 4);
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        if (!listenOnly)
            m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    uint16_t Port() const { return m_port; }

    // Reads exactly n bytes (false when the peer closed or 5 s passed).
    static bool ReadExactly(int fd, uint8_t* out, size_t n) {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t k = ::recv(fd, out + got, n - got, 0);
            if (k <= 0)
                return false;
            got += static_cast<size_t>(k);
        }
        return true;
    }
    static void Write(int fd, const uint8_t* data, size_t n) {
        while (n > 0) {
            const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
            if (k <= 0)
                return;
            data += k;
            n -= static_cast<size_t>(k);
        }
    }

private:
    void Run() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            m_script(fd);
            ::close(fd);
            return;
        }
    }

    Script m_script;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs `op` on another thread while a manual clock is advanced in steps until
// it ends (at most `limit` of real time). Returns its result.
template <class Op>
int RunWithAdvancingClock(plat::ManualClock& clock, Op op, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto done = std::async(std::launch::async, op);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end)
        clock.Advance(1000);
    return done.get();
}

}  // namespace qln::lowlevel::testing

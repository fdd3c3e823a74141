/*
 * Packs and unpacks packet headers, writes the GbE log, and wraps the socket and thread-priority
 * calls used by the TCP and UDP managers. Log text has two stages: AddPending keeps lines in
 * memory, and AppendGbeLog writes them ahead of the next message once the file can be opened. One
 * mutex covers both the pending text and the file work.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "gigabit/gigabit_protocol.h"
#include "gigabit_internal.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/poll_wait.h"

namespace qln::lowlevel::gigabit {

namespace {

constexpr std::size_t kPendingLimit = 1024;

std::mutex g_gbeLock;
std::string g_pending;

std::filesystem::path ResolveLogPath(const std::filesystem::path& path) {
    if (!path.empty())
        return path;
    try {
        return GetGigabitLogFilePath();
    } catch (const std::exception&) {
        return {};  // no data folder: no GbE log
    }
}

}  // namespace

// Writes 16 bytes, least significant byte first whatever the host order: a sequence of 0x01020304
// lands in out[2] to out[5] as 04 03 02 01.
void EncodeHeader(const PacketHeader& h, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(h.marker);
    out[1] = static_cast<std::uint8_t>(h.marker >> 8);
    PutLe32(out + 2, h.sequence);
    out[6] = static_cast<std::uint8_t>(h.type);
    out[7] = static_cast<std::uint8_t>(h.type >> 8);
    out[8] = static_cast<std::uint8_t>(h.dataLength);
    out[9] = static_cast<std::uint8_t>(h.dataLength >> 8);
    for (int i = 0; i < 4; ++i)
        out[10 + i] = h.info[static_cast<std::size_t>(i)];
    // Callers pass uninitialised stack arrays, so these two bytes need a value before the header
    // is sent; DecodeHeader ignores them.
    out[14] = 0;
    out[15] = 0;
}

PacketHeader DecodeHeader(const std::uint8_t* in) {
    PacketHeader h;
    h.marker = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
    h.sequence = std::uint32_t{in[2]} | (std::uint32_t{in[3]} << 8) | (std::uint32_t{in[4]} << 16) |
                 (std::uint32_t{in[5]} << 24);
    h.type = static_cast<std::uint16_t>(in[6] | (in[7] << 8));
    h.dataLength = static_cast<std::uint16_t>(in[8] | (in[9] << 8));
    for (int i = 0; i < 4; ++i)
        h.info[static_cast<std::size_t>(i)] = in[10 + i];
    return h;
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int NextLowerSpeed(int speed) {
    // The doubled 1 makes 1 its own successor, so stepping down from a positive speed never
    // reaches 0. A speed between two entries takes the lower one: 25 gives 20, while 100 is first
    // cut to 80 and gives 60.
    static constexpr int kTable[] = {80, 60, 40, 30, 20, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 1, 0};
    const int s = speed < 80 ? speed : 80;
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        if (kTable[i] == s)
            return i + 1 < std::size(kTable) ? kTable[i + 1] : 0;
        if (kTable[i] < s)
            return kTable[i];
    }
    return 0;
}

std::size_t RingBytesForSetting(int megabytes) {
    if (megabytes < 1)
        megabytes = 32;
    // Widened before multiplying, so that with a 64-bit size_t settings of 4096 and up do not
    // wrap; the default of 32 gives 33554432 bytes.
    return static_cast<std::size_t>(megabytes) * 1048576u;
}

void DeleteGigabitLog(const std::filesystem::path& path) {
    const std::filesystem::path p = ResolveLogPath(path);
    if (p.empty())
        return;
    std::lock_guard<std::mutex> lk(g_gbeLock);
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

std::string PendingGigabitText() {
    std::lock_guard<std::mutex> lk(g_gbeLock);
    return g_pending;
}

// Returns 0 or an errno value. After success the descriptor has its former flags back; after a
// failure it may still be non-blocking, and SetupTcpSocket closes it.
int ConnectWithin(int fd, const sockaddr_in& to, std::uint32_t ms) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    int err = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // The time-out runs on the platform clock as every time-out of the
            // protocol does; under a manual clock the real wait goes on in
            // short slices until it has moved on by `ms`.
            plat::Clock& clock = plat::CurrentClock();
            int rc = 0;
            if (clock.IsManual()) {
                const std::uint64_t deadline = clock.NowMs() + ms;
                for (;;) {
                    // Read before the poll, so that one last look at the socket follows the
                    // deadline; with ms = 0 that is a single poll without waiting.
                    const bool last = clock.NowMs() >= deadline;
                    rc = plat::PollWithin(&p, 1, last ? 0 : 1);
                    if (rc != 0 || last)
                        break;
                }
            } else {
                rc = plat::PollWithin(&p, 1, static_cast<int>(std::min<std::uint32_t>(ms, 0x7FFFFFFF)));
            }
            if (rc < 0) {
                err = errno;
            } else if (rc == 0) {
                err = ETIMEDOUT;
            } else {
                // Being writable says that the connect attempt has finished, not that it worked;
                // SO_ERROR holds the outcome, 0 for a connection.
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            }
        }
    }
    if (err == 0 && ::fcntl(fd, F_SETFL, flags) < 0)
        err = errno;
    return err;
}

namespace detail {

void AddPending(const std::string& message) {
    std::lock_guard<std::mutex> lk(g_gbeLock);
    // A line that does not fit is dropped whole; the 2 counts the line end. With 1000 bytes
    // pending, 21 characters still fit (1023), 22 do not.
    if (g_pending.size() + message.size() + 2 < kPendingLimit)
        g_pending += message + "\r\n";
}

void ClearPending() {
    std::lock_guard<std::mutex> lk(g_gbeLock);
    g_pending.clear();
}

void AppendGbeLog(const std::filesystem::path& path, const std::string& message) {
    const std::filesystem::path p = ResolveLogPath(path);
    if (p.empty())
        return;
    std::lock_guard<std::mutex> lk(g_gbeLock);
    // Rights as every file of the data folders: not readable by everyone.
    const int fd = plat::OpenAppendFile(p.string());
    if (fd < 0)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%m/%d/%y\t%H:%M:%S\t", &tm);
    const std::string text = g_pending + stamp + message + "\r\n";
    // Emptied before the write, so the same lines cannot appear twice even if the write fails part
    // way.
    g_pending.clear();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Returns 0 with the size the kernel reports in granted, or an errno value with the failing call's
// name in what. Callers compare granted themselves, since a capped request still succeeds.
int SetReceiveBuffer(int fd, int bytes, int& granted, const char*& what) {
    granted = 0;
    // SO_RCVBUFFORCE passes the net.core.rmem_max cap where the process may
    // (CAP_NET_ADMIN); otherwise the ordinary request is capped by the kernel.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
        what = "setsockopt";
        return errno;
    }
    socklen_t len = sizeof granted;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) {
        what = "getsockopt";
        return errno;
    }
    return 0;
}

bool RaiseThreadPriority(int niceDelta) {
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    // -1 is also a valid nice value, so a failure shows in errno alone, which must be cleared
    // first.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0)
        return false;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), now - niceDelta) == 0;
}

}  // namespace detail
}  // namespace qln::lowlevel::gigabit

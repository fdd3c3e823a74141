// The single-instance guard: a lock file held for the program's life and a
// local socket on which the running instance answers hand-over requests.
#include "frontend/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/clock.h"
#include "platform/poll_wait.h"

namespace qln::frontend {

// ---------------------------------------------------------------------------
namespace {
constexpr int kHandOverTries = 20;
// Used twice: as the sleep after a failed try and as the longest wait for the answer byte. The
// sleeps alone make 10 s over 20 tries; an instance that accepts but stays silent brings that to
// about 20 s.
constexpr uint32_t kHandOverPauseMs = 500;
constexpr uint32_t kHandOverWaitMs = 1000;  // for the request, once connected
constexpr char kHandOverRequest[] = "Qln-InstanceHandOver-7d1c2f80\n";
// Followed by " <message> <wParam> <lParam>\n" in decimal.
constexpr char kActivateRequest[] = "Qln-InstanceActivate-7d1c2f80";
constexpr char kQuitRequest[] = "Qln-InstanceQuit-7d1c2f80\n";

bool FillAddress(const std::filesystem::path& path, sockaddr_un& a) {
    a = {};
    a.sun_family = AF_UNIX;
    const std::string s = path.string();
    // The zero byte must fit as well: with Linux's 108-byte sun_path, 107 bytes are the most. A
    // cut path would name another socket.
    if (s.size() >= sizeof a.sun_path)
        return false;
    std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Waits up to ms for the socket to become readable (or to end); a signal
// meanwhile does not cut the wait short.
bool WaitReadable(int fd, uint32_t ms) {
    pollfd p{fd, POLLIN, 0};
    return plat::PollWithin(&p, 1, static_cast<int>(ms)) > 0;
}

ssize_t RecvSome(int fd, void* data, std::size_t n) {
    ssize_t r;
    do {
        r = ::recv(fd, data, n, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

// A connected program's request, which may come in pieces: read until its
// line ends, the buffer is full or the peer stops, all within one wait of
// kHandOverWaitMs. The text ends with a zero byte.
bool ReadRequest(int fd, char* buffer, std::size_t size) {
    // Taken once for the whole request, so a peer sending single bytes cannot stretch the wait:
    // after 300 ms spent, the next wait is 700 ms at most.
    const uint64_t start = plat::TickCount64();
    std::size_t got = 0;
    // One byte stays free for the closing zero. A full buffer without a line end also counts as
    // read; ParseInstanceRequest then turns it down, as its requests all end in one.
    while (got < size - 1 && std::memchr(buffer, '\n', got) == nullptr) {
        const uint64_t spent = plat::TickCount64() - start;
        if (spent >= kHandOverWaitMs || !WaitReadable(fd, static_cast<uint32_t>(kHandOverWaitMs - spent)))
            return false;
        const ssize_t r = RecvSome(fd, buffer + got, size - 1 - got);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    buffer[got] = 0;
    return true;
}

// One request; true when the running instance answered "1".
bool SendRequest(const std::filesystem::path& socketPath, const std::string& request) {
    sockaddr_un a{};
    if (!FillAddress(socketPath, a))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool answered = false;
    // A partly sent request counts as failed. MSG_NOSIGNAL keeps a peer that has already closed
    // from ending this process with SIGPIPE.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char c = 0;
        answered = WaitReadable(fd, kHandOverPauseMs) && RecvSome(fd, &c, 1) == 1 && c == '1';
    }
    ::close(fd);
    return answered;
}

bool AskRunningInstance(const std::filesystem::path& socketPath) { return SendRequest(socketPath, kHandOverRequest); }

// A decimal number of the request, in full; false for anything else.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    if (text.empty())
        return false;
    // from_chars skips no blanks, takes no plus sign and reports overflow; the end test refuses
    // "12x". "-1" is fine for the signed parameters but not for the unsigned message.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

namespace internal {

InstanceRequest ParseInstanceRequest(std::string_view text) {
    InstanceRequest r;
    if (text == kHandOverRequest) {
        r.kind = InstanceRequestKind::HandOver;
        return r;
    }
    if (text == kQuitRequest) {
        r.kind = InstanceRequestKind::Quit;
        return r;
    }
    const std::string_view head = kActivateRequest;
    // The 2 stands for the blank after the head and the final line end, so the length worked out
    // below cannot wrap around.
    if (text.size() < head.size() + 2 || text.substr(0, head.size()) != head || text[head.size()] != ' ' ||
        text.back() != '\n')
        return r;
    std::string_view rest = text.substr(head.size() + 1, text.size() - head.size() - 2);
    std::string_view fields[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t blank = rest.find(' ');
        // The first two fields must be followed by a blank and the third must not, which makes
        // exactly three: "1 2" fails at i = 1, "1 2 3 4" at i = 2.
        if ((i < 2) != (blank != std::string_view::npos))
            return r;
        fields[i] = rest.substr(0, blank);
        rest = i < 2 ? rest.substr(blank + 1) : std::string_view{};
    }
    // Parsed into a second object, so a bad later number returns r still as None with zeros, not
    // half filled.
    InstanceRequest a;
    if (!ParseNumber(fields[0], a.message) || !ParseNumber(fields[1], a.wParam) || !ParseNumber(fields[2], a.lParam))
        return r;
    a.kind = InstanceRequestKind::Activate;
    return a;
}

// Must match what ParseInstanceRequest takes: 7, 5 and -1 give the head, " 7 5 -1" and a line end.
// The longest result is 65 bytes, well within kInstanceRequestMax.
std::string FormatActivateRequest(uint32_t message, int32_t wParam, int32_t lParam) {
    return std::string(kActivateRequest) + " " + std::to_string(message) + " " + std::to_string(wParam) + " " +
           std::to_string(lParam) + "\n";
}

}  // namespace internal

std::filesystem::path SingleInstanceGuard::SocketPath(const std::filesystem::path& folder, std::string programName) {
    // Lower-casing makes "Calib" and "calib" share one socket, "Qln_calib.sock". The unsigned char
    // matters, as tolower is undefined for negative values.
    std::transform(programName.begin(), programName.end(), programName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folder / ("Qln_" + programName + ".sock");
}

bool RequestActivate(const std::string& programName, const std::filesystem::path& folder, uint32_t message,
                     int32_t wParam, int32_t lParam) {
    return SendRequest(SingleInstanceGuard::SocketPath(folder, programName),
                       internal::FormatActivateRequest(message, wParam, lParam));
}

bool RequestQuit(const std::string& programName, const std::filesystem::path& folder) {
    return SendRequest(SingleInstanceGuard::SocketPath(folder, programName), kQuitRequest);
}

bool RequestHandOver(const std::string& programName, const std::filesystem::path& folder) {
    return AskRunningInstance(SingleInstanceGuard::SocketPath(folder, programName));
}

void SingleInstanceGuard::SetActivate(std::function<void()> onActivate) {
    std::lock_guard<std::mutex> lock(m_handlersLock);
    m_onActivate = std::move(onActivate);
}

void SingleInstanceGuard::SetMessageHandler(MessageHandler onMessage) {
    std::lock_guard<std::mutex> lock(m_handlersLock);
    m_onMessage = std::move(onMessage);
}

void SingleInstanceGuard::SetQuit(std::function<void()> onQuit) {
    std::lock_guard<std::mutex> lock(m_handlersLock);
    m_onQuit = std::move(onQuit);
}

char SingleInstanceGuard::Handle(std::string_view text) {
    const internal::InstanceRequest r = internal::ParseInstanceRequest(text);
    // Held while a handler runs, so once a setter returns, the handler it replaced is no longer
    // running. A handler must therefore not call the setters itself: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_handlersLock);
    switch (r.kind) {
    case internal::InstanceRequestKind::HandOver:
        if (m_onActivate)
            m_onActivate();
        // Answered even without a handler: the asking program needs to know that an instance is
        // alive, or it would go on as the first one.
        return '1';
    case internal::InstanceRequestKind::Activate:
        if (!m_onMessage)
            return '0';
        if (m_onActivate)
            m_onActivate();
        m_onMessage(r.message, r.wParam, r.lParam);
        return '1';
    case internal::InstanceRequestKind::Quit:
        if (!m_onQuit)
            return '0';
        m_onQuit();
        return '1';
    case internal::InstanceRequestKind::None:
        break;
    }
    // Serve sends nothing for 0 and closes the connection, which the asker takes as not answered.
    return 0;
}

std::filesystem::path SingleInstanceGuard::LockPath(const std::filesystem::path& folder, std::string programName) {
    std::transform(programName.begin(), programName.end(), programName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folder / ("Qln_" + programName + ".lock");
}

SingleInstanceGuard::SingleInstanceGuard(std::filesystem::path folder, std::string programName,
                                         std::function<void()> onActivate)
    : m_onActivate(std::move(onActivate)) {
    m_socketPath = SocketPath(folder, programName);
    std::transform(programName.begin(), programName.end(), programName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Has to stay the same name as LockPath gives, since that is how others find the file.
    m_lockPath = folder / ("Qln_" + programName + ".lock");
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // The flag comes first, so Serve ends at its next look at it. The join comes before the close,
    // so the thread never polls a closed or reused descriptor. It also waits for a running
    // handler, so a handler must not destroy the guard.
    m_stop = true;
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        std::error_code ec;
        if (m_bound)
            std::filesystem::remove(m_socketPath, ec);
    }
    // Closing releases the lock, and it comes last: a new instance can take the lock only after
    // the old socket file is gone, so its own is not removed here.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

// Only creates the socket; binding and serving are left to IsAnotherInstanceRunning, which starts
// no thread without this descriptor. So this has to be called first.
bool SingleInstanceGuard::CreateMessageWindow() {
    if (m_listenFd >= 0)
        return true;
    std::error_code ec;
    std::filesystem::create_directories(m_socketPath.parent_path(), ec);
    // A socket file left by an instance that has ended is replaced only while
    // we hold the lock (see IsAnotherInstanceRunning); here it may be live.
    sockaddr_un a{};
    // The path length is checked here, which is why IsAnotherInstanceRunning can ignore the result
    // of the same call.
    if (!FillAddress(m_socketPath, a))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    m_listenFd = fd;
    return true;
}

bool SingleInstanceGuard::IsAnotherInstanceRunning() {
    std::error_code ec;
    std::filesystem::create_directories(m_lockPath.parent_path(), ec);
    m_lockFd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The lock counts, not the file: one left by an ended process can be locked again. LOCK_NB
    // makes a held lock fail at once instead of waiting; a file that cannot be opened also counts
    // as not first.
    const bool first = m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0;
    if (first) {
        // The holder's process id, so a stopper can find this very process.
        const std::string pid = std::to_string(::getpid()) + "\n";
        // Emptied first, since "87" written over "12345" would leave "45" on a second line. Only
        // the lock's holder gets here, so a second start does not wipe the running instance's id.
        if (::ftruncate(m_lockFd, 0) == 0)
            (void)!::pwrite(m_lockFd, pid.data(), pid.size(), 0);
    }
    if (!first) {
        if (m_lockFd >= 0) {
            ::close(m_lockFd);
            m_lockFd = -1;
        }
        for (int i = 0; i < kHandOverTries; ++i) {
            if (AskRunningInstance(m_socketPath))
                return true;
            plat::SleepMs(kHandOverPauseMs);
        }
        // Nobody answered: carry on as the first one (without the lock).
    }
    // Answer hand-over requests from now on.
    if (m_listenFd >= 0) {
        sockaddr_un a{};
        FillAddress(m_socketPath, a);
        // bind fails on an existing path, so a leftover file has to go first. Without the lock the
        // file may belong to a live instance: it stays, bind fails, and this instance carries on
        // without answering requests.
        if (first)
            ::unlink(m_socketPath.c_str());  // left by an instance that has ended
        m_bound = ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (m_bound && ::listen(m_listenFd, 4) == 0) {
            ::chmod(m_socketPath.c_str(), 0600);
            m_thread = std::thread([this] { Serve(); });
        }
    }
    return false;
}

// Takes one connection at a time and runs the handlers on this thread, so a slow handler keeps
// later askers waiting, and they give up on the answer after 500 ms.
void SingleInstanceGuard::Serve() {
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // The 100 ms limit brings the loop back to m_stop even when nobody connects; an
        // interrupted poll just starts another round.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            return;
        const int c = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        char buffer[internal::kInstanceRequestMax + 1] = {};
        if (ReadRequest(c, buffer, sizeof buffer)) {
            if (const char answer = Handle(buffer))
                (void)!::send(c, &answer, 1, MSG_NOSIGNAL);
        }
        ::close(c);
    }
}

}  // namespace qln::frontend

/*
 * Serves a line-based text protocol on a Unix domain socket, through which a client steers and
 * queries the running emulator. Open publishes the socket and starts one thread, which polls the
 * listener, the clients and a wake pipe. Each complete line goes through ParseControlRequest and
 * Answer to a handler, and the answer is sent back on the same connection. Handlers called this
 * way run on the serving thread, so a slow one holds up every client. Stop wakes and joins that
 * thread before it closes the descriptors.
 */
#include "emulator/control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace qlnemu {

// Turns one line, without its newline, into a request. On failure the result is empty and `error`
// holds the text for the client; on success `error` is left as it was.
std::optional<ControlRequest> ParseControlRequest(std::string_view line, std::string& error) {
    // Removed before the length test, so a line ending in "\r\n" may be as long as one ending in
    // "\n".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > CControlChannel::kMaxLine) {
        error = "line too long";
        return std::nullopt;
    }
    ControlRequest request;
    if (line == "truth") {
        request.kind = ControlRequest::Kind::Truth;
        return request;
    }
    if (line == "quit") {
        request.kind = ControlRequest::Kind::Quit;
        return request;
    }
    constexpr std::string_view kSheet = "sheet ";
    // substr stops at the line's end, so a line shorter than the prefix merely compares unequal.
    // The prefix includes its blank: "sheet" alone falls through to "unknown request".
    if (line.substr(0, kSheet.size()) == kSheet) {
        const std::string name(line.substr(kSheet.size()));
        const auto kind = optics::SheetKindByName(name);
        if (!kind) {
            error = "unknown sheet";
            return std::nullopt;
        }
        request.kind = ControlRequest::Kind::Sheet;
        request.sheet = *kind;
        return request;
    }
    // "<scanner> <word>": the scanner's number (at most three digits) and the rest.
    auto scannerAndRest = [&](std::string_view args, std::string_view& rest) -> bool {
        const std::size_t blank = args.find(' ');
        // The blank's index is the number of digits before it, so the number stays within 999. For
        // "12 3" the index is 2, the scanner 12 and the rest "3".
        if (blank == std::string_view::npos || blank == 0 || blank > 3) return false;
        std::size_t n = 0;
        for (char ch : args.substr(0, blank)) {
            if (ch < '0' || ch > '9') return false;
            n = n * 10 + static_cast<std::size_t>(ch - '0');
        }
        request.scanner = n;
        rest = args.substr(blank + 1);
        return true;
    };
    constexpr std::string_view kKey = "press-one-touch-key ";
    if (line.substr(0, kKey.size()) == kKey) {
        std::string_view rest;
        // The rest must be exactly one character, so a second blank or trailing text is refused
        // too.
        if (!scannerAndRest(line.substr(kKey.size()), rest) || rest.size() != 1 || rest[0] < '0' || rest[0] > '3') {
            error = "usage: press-one-touch-key <scanner> <bit 0-3>";
            return std::nullopt;
        }
        request.kind = ControlRequest::Kind::PressOneTouchKey;
        request.bit = rest[0] - '0';
        return request;
    }
    constexpr std::string_view kList = "error-list ";
    if (line.substr(0, kList.size()) == kList) {
        std::string_view rest;
        if (!scannerAndRest(line.substr(kList.size()), rest) || (rest != "available" && rest != "unavailable")) {
            error = "usage: error-list <scanner> available|unavailable";
            return std::nullopt;
        }
        request.kind = ControlRequest::Kind::ErrorList;
        request.unavailable = rest == "unavailable";
        return request;
    }
    constexpr std::string_view kSentBlock = "sent-timer-block ";
    if (line.substr(0, kSentBlock.size()) == kSentBlock) {
        const std::string_view args = line.substr(kSentBlock.size());
        // scannerAndRest needs a blank after the number; here the number is the whole argument, so
        // it is read separately with the same limit of three digits.
        bool ok = !args.empty() && args.size() <= 3;
        std::size_t n = 0;
        for (std::size_t i = 0; ok && i < args.size(); ++i) {
            ok = args[i] >= '0' && args[i] <= '9';
            n = n * 10 + static_cast<std::size_t>(args[i] - '0');
        }
        if (!ok) {
            error = "usage: sent-timer-block <scanner>";
            return std::nullopt;
        }
        request.kind = ControlRequest::Kind::SentTimerBlock;
        request.scanner = n;
        return request;
    }
    constexpr std::string_view kClock = "clock-minutes ";
    if (line.substr(0, kClock.size()) == kClock) {
        std::string_view args = line.substr(kClock.size()), rest;
        // A blank tells the two forms apart: "clock-minutes 1" carries only the scanner,
        // "clock-minutes 1 90" also a minute.
        const bool withValue = args.find(' ') != std::string_view::npos;
        bool ok = withValue ? scannerAndRest(args, rest) : !args.empty() && args.size() <= 3;
        if (ok && !withValue) {
            std::size_t n = 0;
            for (std::size_t i = 0; ok && i < args.size(); ++i) {
                ok = args[i] >= '0' && args[i] <= '9';
                n = n * 10 + static_cast<std::size_t>(args[i] - '0');
            }
            request.scanner = n;
        }
        // -1 tells the handler that no minute was given; a parsed one is never negative.
        long minutes = -1;
        if (ok && withValue) {
            ok = !rest.empty() && rest.size() <= 5;
            minutes = 0;
            // At most five digits are read: no value can overflow.
            for (std::size_t i = 0; ok && i < rest.size(); ++i) {
                ok = rest[i] >= '0' && rest[i] <= '9';
                minutes = minutes * 10 + (rest[i] - '0');
            }
            // A week has 7 * 1440 = 10080 minutes, so 10079 passes and 10080 is refused.
            ok = ok && minutes < 7 * 1440;
        }
        if (!ok) {
            error = "usage: clock-minutes <scanner> [<minute of the week 0-10079>]";
            return std::nullopt;
        }
        request.kind = ControlRequest::Kind::ClockMinutes;
        request.minutes = minutes;
        return request;
    }
    error = "unknown request";
    return std::nullopt;
}

namespace {

// The struct does not close its descriptor; Serve does so when it drops the connection or ends.
// `input` keeps the bytes of a line whose newline has not come yet.
struct Connection {
    int fd = -1;
    std::string input;
};

// Sends all of `text` on a non-blocking socket whose peer is expected to
// read; a peer that does not take a short answer loses the connection.
bool SendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL makes a closed peer an error return; otherwise SIGPIPE could end the
        // process.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A full send buffer (EAGAIN) counts as failure too, since waiting here would stall the
        // other clients.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The folder part of a path: "/tmp/x" gives "/tmp", "/x" gives "/" and "x" gives ".". Open makes
// its temporary folder there, so that the later rename stays on one file system.
std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// `lock` serialises Open and Stop. The serving thread reads the descriptors without it, which
// works because they are set before the thread starts and closed only after it is joined.
struct CControlChannel::Impl {
    Handlers handlers;
    std::mutex lock;
    std::thread thread;
    int listenFd = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::string path;
    // Identity of the socket file that Open made, for Stop to recognise it.
    dev_t device = 0;
    ino_t inode = 0;

    void Serve(const CControlChannel& owner) {
        std::vector<Connection> connections;
        for (;;) {
            // Rebuilt every round: entry 0 is the wake pipe, entry 1 the listener, and entry i + 2
            // belongs to connections[i].
            std::vector<pollfd> fds;
            fds.push_back({wakeRead, POLLIN, 0});
            fds.push_back({listenFd, POLLIN, 0});
            for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // The wake byte is never read, as the pipe serves only to end this loop.
            if (fds[0].revents != 0) break;
            // Only the connections polled: one accepted now waits for the next round.
            const std::size_t polled = connections.size();
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    // Surplus clients are accepted and closed at once; left in the queue, they
                    // would make poll return again and again.
                    if (connections.size() >= kMaxConnections)
                        ::close(fd);
                    else
                        connections.push_back({fd, {}});
                }
            }
            std::vector<Connection> kept;
            for (std::size_t i = 0; i < connections.size(); ++i) {
                Connection& c = connections[i];
                // Hang-ups and errors set revents as well, and go through Read so that recv
                // reports them.
                if (i < polled && fds[i + 2].revents != 0 && !Read(owner, c)) {
                    ::close(c.fd);
                    continue;
                }
                kept.push_back(std::move(c));
            }
            connections.swap(kept);
        }
        for (const Connection& c : connections) ::close(c.fd);
    }

    // Reads what came and answers every whole line; false ends the connection.
    bool Read(const CControlChannel& owner, Connection& c) {
        char buffer[512];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // Zero means the peer has closed; an unfinished line is dropped with the connection.
        if (n <= 0) return false;
        c.input.append(buffer, static_cast<std::size_t>(n));
        // One recv can bring several lines, or only part of one. Lines are answered in order, and
        // what follows the last newline waits for more.
        for (;;) {
            const std::size_t end = c.input.find('\n');
            if (end == std::string::npos) {
                // Room for the longest line, its '\r' and nothing more.
                if (c.input.size() > kMaxLine + 1) {
                    SendAll(c.fd, "error line too long\n");
                    return false;
                }
                return true;
            }
            const std::string line = c.input.substr(0, end);
            c.input.erase(0, end + 1);
            bool quit = false;
            const std::string answer = owner.Answer(line, quit);
            const bool sent = SendAll(c.fd, answer);
            // Matches the text Answer builds from the parser's "line too long"; change them
            // together. An overlong line thus ends the connection whether or not its newline had
            // arrived.
            if (answer == "error line too long\n") return false;
            // Called after the answer is sent, so the client can get its "ok" before the shutdown
            // begins.
            if (quit && handlers.quit) handlers.quit();
            if (!sent) return false;
        }
    }
};

CControlChannel::CControlChannel(Handlers handlers) : m_impl(std::make_unique<Impl>()) {
    m_impl->handlers = std::move(handlers);
}

// Must not run on the serving thread: Stop returns there without joining, and destroying a
// joinable std::thread terminates the program.
CControlChannel::~CControlChannel() { Stop(); }

// Gives the complete answer, final newline included. A quit request only sets `quit`; the caller
// acts on it.
std::string CControlChannel::Answer(std::string_view line, bool& quit) const {
    quit = false;
    std::string error;
    const auto request = ParseControlRequest(line, error);
    if (!request) return "error " + error + "\n";
    switch (request->kind) {
        case ControlRequest::Kind::Sheet: {
            if (!m_impl->handlers.loadSheet) return "error no sheet can be loaded\n";
            std::string failed = m_impl->handlers.loadSheet(request->sheet);
            // An answer is one line, so line breaks in a handler's message become blanks. An empty
            // message means success.
            for (char& ch : failed)
                if (ch == '\n' || ch == '\r') ch = ' ';
            return failed.empty() ? "ok\n" : "error " + failed + "\n";
        }
        case ControlRequest::Kind::Truth: {
            std::string text = m_impl->handlers.truth ? m_impl->handlers.truth() : std::string();
            // The loop below relies on this last newline: without it find would return npos. A
            // text "a\nend" is answered as "a", " end" and the closing "end".
            if (!text.empty() && text.back() != '\n') text += '\n';
            // A truth line that reads "end" would end the answer early.
            std::string out;
            std::size_t at = 0;
            while (at < text.size()) {
                const std::size_t end = text.find('\n', at);
                const std::string l = text.substr(at, end - at);
                out += (l == "end" ? " end" : l) + "\n";
                at = end + 1;
            }
            return out + "end\n";
        }
        case ControlRequest::Kind::Quit:
            quit = true;
            return "ok\n";
        case ControlRequest::Kind::PressOneTouchKey:
        case ControlRequest::Kind::ErrorList: {
            const bool key = request->kind == ControlRequest::Kind::PressOneTouchKey;
            // A handler that was not set is reported to the client, as calling an empty
            // std::function would throw.
            if (key ? !m_impl->handlers.pressOneTouchKey : !m_impl->handlers.setErrorList)
                return "error not offered\n";
            std::string failed = key ? m_impl->handlers.pressOneTouchKey(request->scanner, request->bit)
                                     : m_impl->handlers.setErrorList(request->scanner, request->unavailable);
            for (char& ch : failed)
                if (ch == '\n' || ch == '\r') ch = ' ';
            return failed.empty() ? "ok\n" : "error " + failed + "\n";
        }
        case ControlRequest::Kind::SentTimerBlock: {
            if (!m_impl->handlers.sentTimerBlock) return "error not offered\n";
            std::vector<std::uint8_t> block;
            std::string failed = m_impl->handlers.sentTimerBlock(request->scanner, block);
            for (char& ch : failed)
                if (ch == '\n' || ch == '\r') ch = ' ';
            if (!failed.empty()) return "error " + failed + "\n";
            static constexpr char kHex[] = "0123456789abcdef";
            std::string text = "block ";
            for (std::uint8_t b : block) {
                // High half first: the bytes 10 and 255 become "0aff".
                text += kHex[b >> 4];
                text += kHex[b & 15];
            }
            return text + "\n";
        }
        case ControlRequest::Kind::ClockMinutes: {
            if (!m_impl->handlers.clockMinutes) return "error not offered\n";
            std::uint32_t now = 0;
            std::string failed = m_impl->handlers.clockMinutes(request->scanner, request->minutes, now);
            for (char& ch : failed)
                if (ch == '\n' || ch == '\r') ch = ' ';
            return failed.empty() ? "minutes " + std::to_string(now) + "\n" : "error " + failed + "\n";
        }
    }
    return "error unknown request\n";
}

// Returns 0 or an errno value. The thread starts as the last step, so a failed Open leaves none
// running and can be tried again.
int CControlChannel::Open(const std::string& path) {
    std::lock_guard<std::mutex> l(m_impl->lock);
    if (m_impl->thread.joinable()) return EBUSY;
    struct stat existing {};
    // Any other kind of file at the path is left alone, a symbolic link included, since lstat does
    // not follow it. An old socket is let through and replaced by the rename.
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISSOCK(existing.st_mode)) return EEXIST;

    // A private folder beside the target: the socket is made and given its
    // rights where nobody else can reach it, then renamed into place.
    std::string folder = Folder(path) + "/.qln-control.XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> name(folder.begin(), folder.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) return errno;
    folder = name.data();
    const std::string temporary = folder + "/s";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The limit applies to the temporary name, which is the one bound; a path that would fit by
    // itself can still be refused.
    if (temporary.size() >= sizeof address.sun_path) {
        ::rmdir(folder.c_str());
        return ENAMETOOLONG;
    }
    std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // From here `rc` keeps the first error, and each later step runs only while it is 0.
    int rc = fd < 0 ? errno : 0;
    if (rc == 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) rc = errno;
    if (rc == 0 && ::chmod(temporary.c_str(), 0600) != 0) rc = errno;
    if (rc == 0 && ::listen(fd, 8) != 0) rc = errno;
    // The rename replaces an old socket in one step, and the bound socket stays reachable under
    // its new name.
    if (rc == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) rc = errno;
    struct stat made {};
    if (rc == 0 && ::lstat(path.c_str(), &made) != 0) rc = errno;
    if (rc != 0) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        ::rmdir(folder.c_str());
        return rc;
    }
    ::rmdir(folder.c_str());
    int wake[2];
    // The socket is already in place under its final name, so a failure here has to remove that
    // name too.
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        rc = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return rc;
    }
    m_impl->listenFd = fd;
    m_impl->wakeRead = wake[0];
    m_impl->wakeWrite = wake[1];
    m_impl->path = path;
    m_impl->device = made.st_dev;
    m_impl->inode = made.st_ino;
    // Started after the fields above are set, because Serve uses them without the lock.
    m_impl->thread = std::thread([this] { m_impl->Serve(*this); });
    return 0;
}

void CControlChannel::Stop() {
    std::lock_guard<std::mutex> l(m_impl->lock);
    // The serving thread itself (a handler) cannot join itself: it is stopped
    // from outside, later.
    if (!m_impl->thread.joinable() || m_impl->thread.get_id() == std::this_thread::get_id()) return;
    const char byte = 0;
    while (::write(m_impl->wakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }
    // Joined before anything is closed; otherwise the thread could poll a descriptor number that
    // has been closed or reused.
    m_impl->thread.join();
    struct stat now {};
    // The file is removed only if it is still the one Open made; another process may have put its
    // own socket there since.
    if (::lstat(m_impl->path.c_str(), &now) == 0 && now.st_dev == m_impl->device && now.st_ino == m_impl->inode)
        ::unlink(m_impl->path.c_str());
    ::close(m_impl->listenFd);
    ::close(m_impl->wakeRead);
    ::close(m_impl->wakeWrite);
    // With the thread joined, a further Stop returns early and Open may be called again.
    m_impl->listenFd = m_impl->wakeRead = m_impl->wakeWrite = -1;
}

}  // namespace qlnemu

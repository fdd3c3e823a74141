#include "platform/local_query.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/folders.h"
#include "platform/poll_wait.h"
#include "platform/process.h"

namespace plat {
namespace {

constexpr uint32_t kMagic = 0x31514C51u;  // "QLQ1"
constexpr int kListenerReadTimeoutMs = 1000;

struct Request {
    uint32_t magic;
    uint32_t wParam;
    int64_t lParam;
};

// Topics are free texts; socket names carry a fixed-length digest of them so
// that the path stays short and holds no unusual characters.
std::string TopicDigest(const std::string& topic) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : topic) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
    return text;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

bool PeerIsSameUser(int fd, uint32_t* pid) {
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    if (pid)
        *pid = static_cast<uint32_t>(cred.pid);
    return cred.uid == ::geteuid();
}

// Waits for the event and then moves exactly n bytes; false on time-out or error.
bool TransferAll(int fd, void* data, size_t n, bool sending, int timeoutMs) {
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        pollfd pfd {fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
        if (plat::PollWithin(&pfd, 1, timeoutMs) <= 0)
            return false;
        ssize_t done = sending ? ::send(fd, p, n, MSG_NOSIGNAL) : ::recv(fd, p, n, 0);
        if (done < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

std::atomic<uint32_t> g_listenerSequence{0};

}  // namespace

std::string LocalQueryFolder() {
    std::string runtime = RuntimeFolder();
    if (runtime.empty())
        return {};
    std::string folder = runtime + "/lq";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0)
        return {};
    return folder;
}

struct LocalQueryListener::Impl {
    Handler handler;
    std::string path;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::thread thread;

    void Serve(int fd) {
        uint32_t pid = 0;
        if (!PeerIsSameUser(fd, &pid))
            return;
        Request request {};
        if (!TransferAll(fd, &request, sizeof(request), false, kListenerReadTimeoutMs) || request.magic != kMagic)
            return;
        bool grant = true;
        try {
            grant = handler(LocalQuery{request.wParam, request.lParam, pid});
        } catch (...) {
            grant = true;  // a failing listener does not veto
        }
        uint8_t answer = grant ? 1 : 0;
        (void)TransferAll(fd, &answer, 1, true, kListenerReadTimeoutMs);
    }

    void Run() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (fds[1].revents != 0))
                return;
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    Serve(fd);
                    ::close(fd);
                }
            }
        }
    }
};

LocalQueryListener::LocalQueryListener(const std::string& topic, Handler handler) : m_impl(std::make_unique<Impl>()) {
    m_impl->handler = std::move(handler);
    std::string folder = LocalQueryFolder();
    if (folder.empty())
        return;
    m_impl->path = folder + "/" + TopicDigest(topic) + "." + std::to_string(CurrentProcessId()) + "." +
                   std::to_string(g_listenerSequence.fetch_add(1));
    sockaddr_un addr {};
    if (!MakeAddress(m_impl->path, addr))
        return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ::unlink(m_impl->path.c_str());  // a name of an earlier process with our pid
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(m_impl->path.c_str(), 0600) != 0 ||
        ::listen(fd, 16) != 0 || ::pipe2(m_impl->stopPipe, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(m_impl->path.c_str());
        return;
    }
    m_impl->listenFd = fd;
    try {
        m_impl->thread = std::thread([impl = m_impl.get()] { impl->Run(); });
    } catch (...) {
        ::close(fd);
        m_impl->listenFd = -1;
        ::unlink(m_impl->path.c_str());
    }
}

LocalQueryListener::~LocalQueryListener() {
    if (m_impl->thread.joinable()) {
        uint8_t stop = 1;
        (void)!::write(m_impl->stopPipe[1], &stop, 1);
        m_impl->thread.join();
    }
    if (m_impl->listenFd >= 0) {
        ::close(m_impl->listenFd);
        ::unlink(m_impl->path.c_str());
    }
    for (int& fd : m_impl->stopPipe)
        if (fd >= 0)
            ::close(fd);
}

bool LocalQueryListener::IsListening() const { return m_impl->listenFd >= 0; }
const std::string& LocalQueryListener::SocketPath() const { return m_impl->path; }

int AskLocalProcesses(const std::string& topic, uint32_t wParam, int64_t lParam, uint32_t replyTimeoutMs,
                      bool ignoreOwnProcess) {
    std::string folder = LocalQueryFolder();
    if (folder.empty())
        return kLocalQueryFailed;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return kLocalQueryFailed;
    const std::string prefix = TopicDigest(topic) + ".";
    const uint32_t self = CurrentProcessId();
    const int timeoutMs = static_cast<int>(std::min<uint32_t>(replyTimeoutMs, 0x7FFFFFFF));
    int result = kLocalQueryGranted;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        unsigned long pid = std::strtoul(name.c_str() + prefix.size(), nullptr, 10);
        std::string path = folder + "/" + name;
        if (ignoreOwnProcess && pid == self)
            continue;
        if (!ProcessAlive(static_cast<uint32_t>(pid))) {
            ::unlink(path.c_str());
            continue;
        }
        sockaddr_un addr {};
        if (!MakeAddress(path, addr))
            continue;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        uint8_t answer = 1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && PeerIsSameUser(fd, nullptr)) {
            Request request {kMagic, wParam, lParam};
            if (TransferAll(fd, &request, sizeof(request), true, timeoutMs) &&
                TransferAll(fd, &answer, 1, false, timeoutMs) && answer == 0)
                result = kLocalQueryDenied;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return result;
}

}  // namespace plat

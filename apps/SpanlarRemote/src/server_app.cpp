// Data folder, file log, single-instance guard and start-up check.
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
#include <cstdio>
#include <cstring>

#include "lowlevel/settings/data_folders.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/poll_wait.h"
#include "platform/profile_ini.h"
#include "remote/scan_server.h"
#include "remote/server_app.h"

#include <optional>

namespace qln::remote {

ServerPaths ServerPaths::In(const std::filesystem::path& folder) {
    ServerPaths p;
    p.dataFolder = folder;
    p.logFile = folder / "RemoteScanServer.txt";
    p.settingsIni = folder / "Settings.ini";
    return p;
}

ServerPaths ServerPaths::Installed() {
    // The same files every program of the system finds for the installed product.
    ServerPaths p;
    p.dataFolder = lowlevel::GetProductDataFolder();
    p.logFile = lowlevel::GetRemoteScanServerFilePath();
    p.settingsIni = lowlevel::GetSettingsIniPath();
    if (p.dataFolder.empty() || p.logFile.empty() || p.settingsIni.empty())
        return In(plat::ProgramFolder());
    return p;
}

bool EnableFileLogIfPresent(const std::filesystem::path& logFile, std::string* errorText) {
    std::error_code ec;
    const bool present = std::filesystem::is_regular_file(logFile, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        if (errorText)
            *errorText = "cannot check the log file " + logFile.string() + ": " + ec.message();
        SetLogSink(nullptr);
        return false;
    }
    if (!present) {
        SetLogSink(nullptr);
        return false;
    }
    const std::string path = logFile.string();
    SetLogSink([path](const std::string& text) {
        // Opened and closed per line, as every program appending to it does.
        const int fd = plat::OpenAppendFile(path);
        FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "a");
        if (!f) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        std::fputs(text.c_str(), f);
        std::fflush(f);
        std::fclose(f);
    });
    return true;
}

void DisableFileLog() { SetLogSink(nullptr); }

std::optional<std::string> TranslatedProgramText(int id);  // program_language.cpp

std::string ProgramText(int id) {
    if (std::optional<std::string> translated = TranslatedProgramText(id))
        return *translated;
    switch (id) {
    case 101: return "&About ";
    case 102: return "does not correspond to this version of SpanlarRemote.exe!";
    case 103: return "Windows sockets initialization failed.";
    case 104: return "Exit";
    case 105: return "Running";
    case 106: return "Not running";
    case 107: return "No shared scanner";
    case 108: return "Starting";
    case 109: return "Failed to start";
    case 110: return "Stopped";
    case 111: return "Scanner not available";
    case 112: return "Scanner not ready";
    case 113: return "No shared scanners found. Please share one first. Exiting...";
    case 114: return "Stopping";
    case 129: return "About %s";
    case 131: return "%s Version %s";
    case 132: return "%1!s!";
    case 133: return "Error starting (error code %1!d!)";
    case 134: return "%1!s! *";
    case 135: return "Do you really want to stop scanner sharing?";
    case 57344: return kApplicationTitle;
    default: return {};
    }
}

StartupCheck CheckSharedScanner(const std::filesystem::path& settingsIni) {
    StartupCheck c;
    c.scannerName = plat::ini::GetString("SharedScanner", "Name", "", settingsIni.string(), 72);
    if (c.scannerName.empty()) {
        c.message = ProgramText(113);
        LogMessage("%s\n", c.message.c_str());
        return c;
    }
    c.proceed = true;
    return c;
}

// ---------------------------------------------------------------------------
namespace {
constexpr int kHandOverTries = 20;
constexpr uint32_t kHandOverPauseMs = 500;
constexpr uint32_t kHandOverWaitMs = 1000;  // for the request, once connected
constexpr char kHandOverRequest[] = "Qln-InstanceHandOver-7d1c2f80\n";

bool FillAddress(const std::filesystem::path& path, sockaddr_un& a) {
    a = {};
    a.sun_family = AF_UNIX;
    const std::string s = path.string();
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
    const uint64_t start = plat::TickCount64();
    std::size_t got = 0;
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

// One hand-over request; true when the running instance answered "1".
bool AskRunningInstance(const std::filesystem::path& socketPath) {
    sockaddr_un a{};
    if (!FillAddress(socketPath, a))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, kHandOverRequest, sizeof kHandOverRequest - 1, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(sizeof kHandOverRequest - 1)) {
        char c = 0;
        answered = WaitReadable(fd, kHandOverPauseMs) && RecvSome(fd, &c, 1) == 1 && c == '1';
    }
    ::close(fd);
    return answered;
}
}  // namespace

SingleInstanceGuard::SingleInstanceGuard(std::filesystem::path folder, std::string programName,
                                         std::function<void()> onActivate)
    : m_onActivate(std::move(onActivate)) {
    std::transform(programName.begin(), programName.end(), programName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    m_lockPath = folder / ("Qln_" + programName + ".lock");
    m_socketPath = folder / ("Qln_" + programName + ".sock");
}

SingleInstanceGuard::~SingleInstanceGuard() {
    m_stop = true;
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        std::error_code ec;
        std::filesystem::remove(m_socketPath, ec);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool SingleInstanceGuard::CreateMessageWindow() {
    if (m_listenFd >= 0)
        return true;
    std::error_code ec;
    std::filesystem::create_directories(m_socketPath.parent_path(), ec);
    // A socket file left by an instance that has ended is replaced only while
    // we hold the lock (see IsAnotherInstanceRunning); here it may be live.
    sockaddr_un a{};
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
    const bool first = m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0;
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
        if (first)
            ::unlink(m_socketPath.c_str());  // left by an instance that has ended
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listenFd, 4) == 0) {
            ::chmod(m_socketPath.c_str(), 0600);
            m_thread = std::thread([this] { Serve(); });
        }
    }
    return false;
}

void SingleInstanceGuard::Serve() {
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            return;
        const int c = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        char buffer[64] = {};
        const bool request = ReadRequest(c, buffer, sizeof buffer) && std::strcmp(buffer, kHandOverRequest) == 0;
        if (request) {
            if (m_onActivate)
                m_onActivate();
            (void)!::send(c, "1", 1, MSG_NOSIGNAL);
        }
        ::close(c);
    }
}

}  // namespace qln::remote

#include "platform/process.h"

#include "platform/folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

std::string ReadLink(const std::string& path) {
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        if (buf.size() > 65536)
            return {};
        buf.resize(buf.size() * 2);
    }
}

// First word of /proc/<pid>/cmdline: the program as it was started, for
// processes whose exe link we may not read (other users).
std::string CommandName(const std::string& procDir) {
    int fd = ::open((procDir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return {};
    buf[n] = '\0';
    return std::string(buf);
}

bool IsZombie(uint32_t pid) {
    int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    std::string stat(buf, static_cast<size_t>(n));
    // The program name may itself hold ')' - the state follows the last one.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::gettid()); }

bool ProcessAlive(uint32_t pid) {
    if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX))
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // A process that has ended but is not yet reaped still answers the signal
    // test; it holds nothing any more, so it counts as gone.
    return !IsZombie(pid);
}

std::string UserName() {
    long bufSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name &&
        result->pw_name[0])
        return result->pw_name;
    if (const char* u = std::getenv("USER"); u && *u)
        return u;
    return "unknown";
}

std::string ProgramFileName() {
    std::string path = ProgramPath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool GetOsVersion(OsVersion& out) {
    utsname u{};
    if (::uname(&u) != 0)
        return false;
    unsigned major = 0, minor = 0;
    if (std::sscanf(u.release, "%u.%u", &major, &minor) != 2)
        return false;
    out.major = major;
    out.minor = minor;
    return true;
}

bool EnumerateProcesses(const std::function<bool(uint32_t pid, const std::string& path)>& callback) {
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return false;
    while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (*n < '1' || *n > '9')
            continue;
        char* end = nullptr;
        unsigned long pid = std::strtoul(n, &end, 10);
        if (*end != '\0' || pid > UINT32_MAX)
            continue;
        std::string procDir = std::string("/proc/") + n;
        std::string path = ReadLink(procDir + "/exe");
        if (path.empty())
            path = CommandName(procDir);
        if (!callback(static_cast<uint32_t>(pid), path))
            break;
    }
    ::closedir(dir);
    return true;
}

}  // namespace plat

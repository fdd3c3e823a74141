#include "platform/folders.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "folder_of.h"

namespace plat {

namespace {

// The test root, read at every call so a test may set it at any time.
std::string Root() {
    const char* r = std::getenv("QLN_ROOT");
    if (!r || !*r)
        return {};
    std::string root(r);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::string AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/')
        return {};
    std::string s(v);
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string HomeFolder() {
    if (std::string h = AbsoluteEnv("HOME"); !h.empty())
        return h;
    long bufSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

bool IsFolder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A private folder: a real folder (no link), ours, nobody else may enter it.
bool IsPrivateFolder(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool CreateFolderChain(const std::string& path, int* errnoOut, mode_t mode) {
    int lastErr = ENOENT;
    if (!path.empty()) {
        std::string last = path;
        while (last.size() > 1 && last.back() == '/')
            last.pop_back();
        size_t pos = 0;
        do {
            pos = path.find('/', pos + 1);
            std::string part = path.substr(0, pos);
            if (part.empty() || part.back() == '/')
                continue;
            const bool own = mode != 0 && part == last;
            // A parent we may not create can still exist; the final check decides.
            if (::mkdir(part.c_str(), own ? (mode & 0777) : 0777) != 0) {
                if (errno != EEXIST)
                    lastErr = errno;
            } else if (own) {
                // mkdir applies the umask and never sets the set-group-id bit itself.
                ::chmod(part.c_str(), mode);
            }
        } while (pos != std::string::npos);
        if (IsFolder(path))
            return true;
        if (lastErr == ENOENT && ::access(path.c_str(), F_OK) == 0)
            lastErr = ENOTDIR;
    }
    if (errnoOut)
        *errnoOut = lastErr;
    return false;
}

std::string MakeFolderBelow(const std::string& root, const std::string& folder) {
    std::string base = root;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const bool below = !base.empty() && folder.compare(0, base.size(), base) == 0 &&
                       (folder.size() == base.size() || folder[base.size()] == '/' || base == "/");
    if (!below)
        return folder + " is not below " + base;
    std::vector<std::string> names;
    for (size_t at = base.size(); at < folder.size();) {
        const size_t end = std::min(folder.find('/', at), folder.size());
        const std::string name = folder.substr(at, end - at);
        if (name == "..")
            return folder + " is not below " + base;
        if (!name.empty() && name != ".")
            names.push_back(name);
        at = end + 1;
    }
    int err = 0;
    if (!CreateFolderChain(base, &err))
        return base + ": " + std::strerror(err);
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return base + ": " + std::strerror(errno);
    std::string path = base == "/" ? std::string() : base;
    for (const std::string& name : names) {
        path += "/" + name;
        if (::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
            const int made = errno;
            ::close(fd);
            return path + ": " + std::strerror(made);
        }
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int opened = errno;
            struct stat st{};
            const bool exists = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            ::close(fd);
            if (exists && S_ISLNK(st.st_mode))
                return path + " is a link";
            if (exists && !S_ISDIR(st.st_mode))
                return path + " is not a folder";
            return path + ": " + std::strerror(opened);
        }
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    return {};
}

std::string CommonAppDataFolder() {
    std::string root = Root();
    return root.empty() ? std::string("/var/lib/qln") : root + "/common";
}

std::string UserAppDataFolder() {
    std::string root = Root();
    if (!root.empty())
        return root + "/user";
    if (std::string x = AbsoluteEnv("XDG_DATA_HOME"); !x.empty())
        return x;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string LocalAppDataFolder() {
    std::string root = Root();
    if (!root.empty())
        return root + "/local";
    if (std::string x = AbsoluteEnv("XDG_STATE_HOME"); !x.empty())
        return x;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/state";
}

std::string UserAutostartFolder() {
    std::string root = Root();
    if (!root.empty())
        return root + "/config/autostart";
    if (std::string x = AbsoluteEnv("XDG_CONFIG_HOME"); !x.empty())
        return x + "/autostart";
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config/autostart";
}

std::string TempFolder() {
    std::string root = Root();
    if (!root.empty()) {
        std::string t = root + "/tmp";
        CreateFolderChain(t);
        return t;
    }
    if (std::string t = AbsoluteEnv("TMPDIR"); !t.empty())
        return t;
    return "/tmp";
}

std::string RuntimeFolder() {
    std::string root = Root();
    std::string path;
    if (!root.empty())
        path = root + "/run";
    else if (std::string x = AbsoluteEnv("XDG_RUNTIME_DIR"); !x.empty())
        path = x;
    else
        path = TempFolder() + "/qln-" + std::to_string(::geteuid());

    if (::mkdir(path.c_str(), 0700) != 0 && errno == ENOENT) {
        CreateFolderChain(detail::FolderOf(path));
        ::mkdir(path.c_str(), 0700);
    }
    // Someone else's folder (or one others may write to) would let them plant or
    // read our named objects: refuse it rather than repair it.
    if (!IsPrivateFolder(path))
        return {};
    return path;
}

std::string RegistryFolder() {
    std::string root = Root();
    return root.empty() ? std::string("/var/lib/qln/registry") : root + "/registry";
}

#ifndef QLN_SYSCONFDIR
#define QLN_SYSCONFDIR "/etc/qln"
#endif
#ifndef QLN_SYSTEM_DATADIR
#define QLN_SYSTEM_DATADIR "/usr/share/qln"
#endif

std::string SystemConfigFolder() {
    std::string root = Root();
    return root.empty() ? std::string(QLN_SYSCONFDIR) : root + "/etc";
}

std::string SystemDataFolder() {
    std::string root = Root();
    return root.empty() ? std::string(QLN_SYSTEM_DATADIR) : root + "/share";
}

std::string ProgramPath() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string ProgramFolder() {
    std::string path = ProgramPath();
    if (path.empty())
        return {};
    return detail::FolderOf(path);
}

std::string ModuleFolderOf(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fname[0])
        return {};
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved)) {
        // The main program may be named by its start-up name only.
        std::string self = ProgramPath();
        return self.empty() ? std::string() : detail::FolderOf(self);
    }
    return detail::FolderOf(resolved);
}

bool GetShellFolder(int csidl, std::string& out) {
    const bool create = (csidl & kCsidlFlagCreate) != 0;
    std::string path;
    switch (csidl & ~kCsidlFlagCreate) {
        case kCsidlAppData: path = UserAppDataFolder(); break;
        case kCsidlCommonAppData: path = CommonAppDataFolder(); break;
        case kCsidlLocalAppData: path = LocalAppDataFolder(); break;
        default: return false;
    }
    if (path.empty())
        return false;
    if (!IsFolder(path) && (!create || !CreateFolderChain(path)))
        return false;
    out = path;
    return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& content, int* errnoOut, mode_t newMode) {
    AtomicFile file(path, newMode);
    if (file.Write(content) && file.Commit())
        return true;
    if (errnoOut)
        *errnoOut = file.Error();
    return false;
}

}  // namespace plat

#include "platform/module.h"
#include "platform/module_load.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace plat {

namespace {

bool OwnedByUs(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

// One of the groups the process is in (its own and the supplementary ones).
bool InOurGroups(gid_t gid) {
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Who may be the owner of a folder, or the group that may write it.
bool OwnerAccepted(const struct stat& st, bool shared) {
    return OwnedByUs(st) || (shared && (st.st_mode & S_ISGID) != 0 && InOurGroups(st.st_gid));
}
bool LinkOwnerAccepted(const struct stat& st, bool shared) {
    return OwnedByUs(st) || (shared && InOurGroups(st.st_gid));
}

// Group write counts as others' write unless the group is root's or the one
// the program runs with: with a per-user group and umask 002 every file of a
// build tree is group-writable, and nobody else is in that group.
bool WritableByOthers(const struct stat& st) {
    if ((st.st_mode & S_IWOTH) != 0)
        return true;
    return (st.st_mode & S_IWGRP) != 0 && st.st_gid != 0 && st.st_gid != ::getegid();
}

std::string FolderPart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string Uid(uid_t uid) { return std::to_string(uid); }

// The prefixes of an absolute path, from "/" down to the path itself.
std::vector<std::string> Prefixes(const std::string& path) {
    std::vector<std::string> out{"/"};
    std::string prefix;
    size_t at = 0;
    while (at < path.size()) {
        const size_t next = path.find('/', at);
        const size_t end = next == std::string::npos ? path.size() : next;
        if (end > at) {
            prefix += "/" + path.substr(at, end - at);
            out.push_back(prefix);
        }
        at = end + 1;
    }
    return out;
}

// A folder in which a name of the path is looked up: nobody but root and the
// user may change what it holds. A sticky folder (/tmp) may be writable by
// all: nobody can rename or remove another's entry in it, and the entry below
// it is checked in its turn.
// With `shared`, a folder of a group the user is in counts as the user's
// when it is set-group-id (shared as the suite's data folders are).
std::string FolderRefusal(const std::string& folder, const struct stat& st, bool shared) {
    if (!S_ISDIR(st.st_mode))
        return "its folder " + folder + " is not a folder";
    if (!OwnerAccepted(st, shared))
        return "its folder " + folder + " belongs to user " + Uid(st.st_uid);
    const bool groupWrite = (st.st_mode & S_IWGRP) != 0 && st.st_gid != 0 && st.st_gid != ::getegid() &&
                            !(shared && InOurGroups(st.st_gid));
    if (((st.st_mode & S_IWOTH) != 0 || groupWrite) && (st.st_mode & S_ISVTX) == 0)
        return "its folder " + folder + " is writable by others";
    return {};
}

// Every folder from the root down to the folder `real`, a path without links.
std::string RealChainRefusal(const std::string& real, std::set<std::string>& seen, bool shared) {
    for (const std::string& folder : Prefixes(real)) {
        if (!seen.insert(folder).second)
            continue;
        struct stat st{};
        if (::stat(folder.c_str(), &st) != 0)
            return "its folder " + folder + " cannot be examined (" + std::strerror(errno) + ")";
        if (std::string refusal = FolderRefusal(folder, st, shared); !refusal.empty())
            return refusal;
    }
    return {};
}

// The folders of the absolute folder path `folder` as named: each one, and
// where a link among them leads (the link itself root's or the user's, as its
// target could otherwise be chosen by someone else in a sticky folder).
std::string ChainRefusal(const std::string& folder, bool shared) {
    std::set<std::string> seen;
    for (const std::string& prefix : Prefixes(folder)) {
        struct stat link{};
        if (::lstat(prefix.c_str(), &link) != 0)
            return "its folder " + prefix + " cannot be examined (" + std::strerror(errno) + ")";
        if (S_ISLNK(link.st_mode) && !LinkOwnerAccepted(link, shared))
            return "its folder " + prefix + " is a link that belongs to user " + Uid(link.st_uid);
        if (!S_ISLNK(link.st_mode)) {
            if (!seen.count(prefix)) {
                seen.insert(prefix);
                if (std::string refusal = FolderRefusal(prefix, link, shared); !refusal.empty())
                    return refusal;
            }
            continue;
        }
        char real[PATH_MAX];
        if (!::realpath(prefix.c_str(), real))
            return "its folder " + prefix + " cannot be examined (" + std::strerror(errno) + ")";
        if (std::string refusal = RealChainRefusal(real, seen, shared); !refusal.empty())
            return refusal;
    }
    return {};
}

// Opens the module file and examines it through the descriptor, then its
// folders. Empty and the open descriptor in `fd` (with its status in `st`)
// when it may be loaded; else the reason and no descriptor.
std::string OpenChecked(const std::string& path, bool followLinks, int& fd, struct stat& st) {
    fd = -1;
    if (path.empty() || path.front() != '/')
        return "is not an absolute path";
    struct stat link{};
    if (::lstat(path.c_str(), &link) != 0)
        return errno == ENOENT ? "does not exist" : std::strerror(errno);
    const bool linked = S_ISLNK(link.st_mode);
    if (linked) {
        if (!followLinks)
            return "is a link";
        if (!OwnedByUs(link))
            return "is a link that belongs to user " + Uid(link.st_uid);
    }
    // Non-blocking: a FIFO planted in the file's place must not hold the load.
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (opened < 0) {
        if (errno == ENOENT)
            return linked ? "is a link to a missing file" : "does not exist";
        if (errno == ELOOP && !followLinks)
            return "is a link";
        return std::strerror(errno);
    }
    auto refuse = [&](std::string why) {
        ::close(opened);
        return why;
    };
    if (::fstat(opened, &st) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(linked ? "leads to something that is not a regular file" : "is not a regular file");
    if (!OwnedByUs(st))
        return refuse((linked ? "leads to a file of user " : "belongs to user ") + Uid(st.st_uid));
    if (WritableByOthers(st))
        return refuse(linked ? "leads to a file that is writable by others" : "is writable by others");
    if (std::string refusal = ChainRefusal(FolderPart(path), false); !refusal.empty())
        return refuse(refusal);
    if (linked) {
        // The folders of the file the descriptor holds, where the link led.
        char real[PATH_MAX];
        const std::string self = "/proc/self/fd/" + std::to_string(opened);
        const ssize_t n = ::readlink(self.c_str(), real, sizeof real - 1);
        if (n <= 0)
            return refuse("its place cannot be examined");
        real[n] = '\0';
        std::set<std::string> seen;
        if (std::string refusal = RealChainRefusal(FolderPart(real), seen, false); !refusal.empty())
            return refuse(refusal);
    }
    fd = opened;
    return {};
}

void* LoadChecked(const std::string& path, int flags, bool followLinks, std::string& error) {
    int fd = -1;
    struct stat st{};
    if (std::string refusal = OpenChecked(path, followLinks, fd, st); !refusal.empty()) {
        error = path + ": " + refusal;
        return nullptr;
    }
    // Nobody else can change the folders examined: dlopen by the same path
    // maps the file examined (a link is followed to the same place).
    void* handle = ::dlopen(path.c_str(), flags);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : ("cannot load " + path);
        ::close(fd);
        return nullptr;
    }
    struct stat now{};
    const bool same = ::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    ::close(fd);
    if (!same) {
        ::dlclose(handle);
        error = path + ": was replaced while it was loaded";
        return nullptr;
    }
    return handle;
}

}  // namespace

std::unique_ptr<Module> Module::Load(const std::string& absolutePath, std::string* error, bool followLinks) {
    std::string why;
    void* handle = LoadChecked(absolutePath, RTLD_NOW | RTLD_LOCAL, followLinks, why);
    if (!handle) {
        if (error)
            *error = why;
        return nullptr;
    }
    return std::unique_ptr<Module>(new Module(handle, absolutePath));
}

Module::~Module() {
    if (m_handle)
        ::dlclose(m_handle);
}

void* Module::Symbol(const char* name) const {
    if (!m_handle || !name)
        return nullptr;
    return ::dlsym(m_handle, name);
}

std::string FolderChainRefusal(const std::string& folder, bool sharedWithGroups) {
    if (folder.empty() || folder.front() != '/')
        return "is not an absolute path";
    return ChainRefusal(WithoutTrailingSlashes(folder), sharedWithGroups);
}

std::string ModuleFileRefusal(const std::string& path, bool followLinks) {
    int fd = -1;
    struct stat st{};
    std::string refusal = OpenChecked(path, followLinks, fd, st);
    if (fd >= 0)
        ::close(fd);
    return refusal;
}

ModuleSearch FindModule(const std::string& fileName, const std::vector<std::string>& folders) {
    return FindModule(fileName, folders, std::string(), std::string());
}

ModuleSearch FindModule(const std::string& fileName, const std::vector<std::string>& folders,
                        const std::string& systemFolder, const std::string& systemFileName) {
    const std::string system = systemFolder.empty() ? std::string() : WithoutTrailingSlashes(systemFolder);
    ModuleSearch search;
    std::vector<std::string> seen;
    for (const std::string& given : folders) {
        if (given.empty())
            continue;
        const std::string folder = WithoutTrailingSlashes(given);
        if (std::find(seen.begin(), seen.end(), folder) != seen.end())
            continue;
        seen.push_back(folder);
        if (folder.front() != '/') {
            search.refusals.push_back(folder + ": the folder is not an absolute path");
            continue;
        }
        struct stat dir{};
        if (::stat(folder.c_str(), &dir) != 0) {
            search.refusals.push_back(folder + ": " +
                                      (errno == ENOENT ? std::string("the folder does not exist") : std::strerror(errno)));
            continue;
        }
        if (!S_ISDIR(dir.st_mode)) {
            search.refusals.push_back(folder + ": is not a folder");
            continue;
        }
        const std::string& name = !system.empty() && !systemFileName.empty() && folder == system ? systemFileName : fileName;
        const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
            continue;
        const std::string refusal = ModuleFileRefusal(path);
        if (refusal.empty()) {
            search.path = path;
            return search;
        }
        search.refusals.push_back(path + ": " + refusal);
    }
    return search;
}

}  // namespace plat

extern "C" void* qln_LoadTrustedModule(const char* path, int flags, int followLinks, char* error, size_t errorSize) {
    std::string why;
    void* handle = plat::LoadChecked(path ? path : "", flags, followLinks != 0, why);
    if (!handle && error && errorSize > 0) {
        const size_t n = std::min(why.size(), errorSize - 1);
        std::memcpy(error, why.data(), n);
        error[n] = '\0';
    }
    return handle;
}

extern "C" int qln_TrustedFileRefusal(const char* path, char* error, size_t errorSize) {
    const std::string given = path ? path : "";
    std::string why = given.empty() || given.front() != '/' ? std::string("is not an absolute path")
                                                              : plat::ModuleFileRefusal(given, true);
    if (why.empty())
        return 0;
    why = given + ": " + why;
    if (error && errorSize > 0) {
        const size_t n = std::min(why.size(), errorSize - 1);
        std::memcpy(error, why.data(), n);
        error[n] = '\0';
    }
    return -1;
}

extern "C" int qln_ModulePathOfOption(const char* name, char* out, size_t outSize) {
    if (!name || !*name || !out || outSize == 0)
        return -1;
    std::string path;
    if (name[0] == '/') {
        path = name;
    } else {
        // A folder part would be taken from the working folder.
        if (std::strchr(name, '/'))
            return -1;
        char self[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return -1;
        self[n] = '\0';
        path = plat::FolderPart(self) + "/" + name;
    }
    if (path.size() + 1 > outSize)
        return -1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

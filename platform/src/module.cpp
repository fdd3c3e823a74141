#include "platform/module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat {

std::unique_ptr<Module> Module::Load(const std::string& absolutePath, std::string* error) {
    // A relative name would be resolved through the loader's search path, which
    // lets whoever controls the working folder or LD_LIBRARY_PATH choose the code.
    if (absolutePath.empty() || absolutePath.front() != '/') {
        if (error)
            *error = "module path is not absolute: " + absolutePath;
        return nullptr;
    }
    void* handle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* why = ::dlerror();
            *error = why ? why : ("cannot load " + absolutePath);
        }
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

namespace {

bool OwnedByUs(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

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

}  // namespace

std::string ModuleFileRefusal(const std::string& path, bool followLinks) {
    if (path.empty() || path.front() != '/')
        return "is not an absolute path";
    struct stat link{};
    if (::lstat(path.c_str(), &link) != 0)
        return errno == ENOENT ? "does not exist" : std::strerror(errno);
    struct stat st = link;
    if (S_ISLNK(link.st_mode)) {
        if (!followLinks)
            return "is a link";
        if (!OwnedByUs(link))
            return "is a link that belongs to user " + std::to_string(link.st_uid);
        if (::stat(path.c_str(), &st) != 0)
            return errno == ENOENT ? "is a link to a missing file" : std::strerror(errno);
    }
    const bool linked = S_ISLNK(link.st_mode);
    if (!S_ISREG(st.st_mode))
        return linked ? "leads to something that is not a regular file" : "is not a regular file";
    if (!OwnedByUs(st))
        return (linked ? "leads to a file of user " : "belongs to user ") + std::to_string(st.st_uid);
    if (WritableByOthers(st))
        return linked ? "leads to a file that is writable by others" : "is writable by others";
    const std::string folder = FolderPart(path);
    struct stat dir{};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return "its folder " + folder + " cannot be examined";
    if (!OwnedByUs(dir))
        return "its folder " + folder + " belongs to user " + std::to_string(dir.st_uid);
    if (WritableByOthers(dir))
        return "its folder " + folder + " is writable by others";
    return {};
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

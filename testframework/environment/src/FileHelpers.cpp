#include "environment/FileHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/regular_file.h"

namespace qln::environment {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string WithoutClosingSeparators(const std::string& path) {
    std::string out = path;
    while (out.size() > 1 && IsSeparator(out.back()))
        out.pop_back();
    return out;
}

std::string WithClosingSeparator(const std::string& path) {
    return !path.empty() && IsSeparator(path.back()) ? path : path + "/";
}

// Entry names of an open folder, without "." and "..", in the order the
// system gives them. Takes over `fd` (closed in every case).
bool ListEntries(int fd, std::vector<std::string>& names) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, &::closedir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return errno == 0;
}

// Opens a real folder (never through a link at its last element).
int OpenFolderAt(int at, const std::string& name) {
    return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Gives the owner write (and for folders search) permission, as the
// read-only attribute is cleared before a delete; only what we own can change.
void MakeWritableAt(int at, const std::string& name, const struct stat& st) {
    const mode_t wanted = S_ISDIR(st.st_mode) ? (S_IWUSR | S_IXUSR | S_IRUSR) : S_IWUSR;
    if (S_ISLNK(st.st_mode) || (st.st_mode & wanted) == wanted || st.st_uid != ::geteuid())
        return;
    // Where the mode cannot change, the delete that follows fails and says so.
    if (::fchmodat(at, name.c_str(), (st.st_mode & 07777) | wanted, 0) != 0)
        return;
}

bool DeleteTreeAt(int parent, const std::string& name) {
    struct stat st{};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    MakeWritableAt(parent, name, st);
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name.c_str(), 0) == 0;
    const int fd = OpenFolderAt(parent, name);
    if (fd < 0)
        return false;
    const int walk = ::dup(fd);
    std::vector<std::string> names;
    const bool listed = walk >= 0 && ListEntries(walk, names);
    bool ok = listed;
    for (const std::string& entry : names) {
        if (!DeleteTreeAt(fd, entry)) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// Copies one regular file across file systems: the destination is replaced as
// a whole, then the source is removed.
bool CopyFileAcross(const std::string& from, const std::string& to, const struct stat& st) {
    // The entry may have been swapped since it was looked at: a FIFO put in
    // its place must not hold the move up.
    struct stat now {};
    int err = 0;
    const int in = plat::OpenRegularFileForRead(from, now, err, true);
    if (in < 0)
        return false;
    plat::AtomicFile out(to, st.st_mode & 0777);
    bool ok = out.IsOpen();
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = out.Write(buffer, static_cast<size_t>(n));
    }
    ::close(in);
    return ok && out.Commit() && ::unlink(from.c_str()) == 0;
}

bool MoveLinkAcross(const std::string& from, const std::string& to) {
    std::vector<char> target(4096);
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0 || static_cast<size_t>(n) >= target.size() - 1)
        return false;
    target[static_cast<size_t>(n)] = '\0';
    const std::string temp = to + ".moving." + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.data(), temp.c_str()) != 0)
        return false;
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return ::unlink(from.c_str()) == 0;
}

bool MoveEntry(const std::string& from, const std::string& to, const struct stat& st) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    if (S_ISLNK(st.st_mode))
        return MoveLinkAcross(from, to);
    if (S_ISREG(st.st_mode))
        return CopyFileAcross(from, to, st);
    return false;  // devices, pipes and sockets are not carried across
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    const int fd = ::open(WithoutClosingSeparators(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 && ListEntries(fd, names);
}

std::time_t OldestBelow(const std::string& folder, int depth, std::time_t now) {
    std::time_t oldest = now;
    std::vector<std::string> names;
    if (!ListFolder(folder, names))
        return oldest;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const std::time_t below = OldestBelow(path + "/", depth > 0 ? depth - 1 : 0, now);
            if (below > 0 && below < oldest)
                oldest = below;
        } else if (depth <= 0 && st.st_mtime > 0 && st.st_mtime < oldest) {
            oldest = st.st_mtime;
        }
    }
    return oldest;
}

}  // namespace

bool PathExists(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

bool MakeDirectoryPath(const std::string& folder) {
    // A path the system cannot take is refused before anything is made; the
    // walk below then handles at most PATH_MAX levels.
    if (folder.size() >= PATH_MAX)
        return false;
    if (PathExists(folder)) {
        // Only a folder counts: a file of that name is no folder made.
        struct stat st{};
        return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The parent of a path is the part before its last separator that stands
    // before its last character; the first character is never taken. Lengths
    // of the missing folders, the asked one first, up to the first parent that
    // exists or has no parent itself (which is not made).
    std::string path = folder;
    std::vector<size_t> missing{path.size()};
    for (;;) {
        const size_t end = missing.back();
        size_t at = std::string::npos;
        for (size_t i = end >= 2 ? end - 2 : 0; i >= 1 && i < end; --i) {
            if (IsSeparator(path[i])) {
                at = i;
                break;
            }
        }
        if (at == std::string::npos) {
            if (missing.size() == 1)
                return false;
            missing.pop_back();
            break;
        }
        path[at] = '\0';
        const bool exists = ::access(path.c_str(), F_OK) == 0;
        path[at] = folder[at];
        if (exists)
            break;
        missing.push_back(at);
    }
    // Outermost first; a parent that cannot be made shows in the asked folder's own result.
    for (size_t k = missing.size(); k-- > 1;) {
        path[missing[k]] = '\0';
        (void)::mkdir(path.c_str(), 0777);
        path[missing[k]] = folder[missing[k]];
    }
    if (::mkdir(folder.c_str(), 0777) == 0)
        return true;
    // "a//" names the folder "a", made above as its parent.
    struct stat st{};
    return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateEmptyFile(const std::string& filePath) {
    size_t at = std::string::npos;
    for (size_t i = filePath.size(); i-- > 0;) {
        if (IsSeparator(filePath[i])) {
            at = i;
            break;
        }
    }
    const std::string folder = at == std::string::npos ? std::string() : filePath.substr(0, at + 1);
    if (!MakeDirectoryPath(folder))
        return false;
    const int fd = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          plat::NewFileMode(WithoutClosingSeparators(folder)));
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool DeleteFolderTree(const std::string& folder) {
    const std::string path = WithoutClosingSeparators(folder);
    if (path.empty())
        return false;
    return DeleteTreeAt(AT_FDCWD, path);
}

bool MoveOneFile(const std::string& source, const std::string& destination) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return MoveEntry(source, destination, st);
}

namespace {

// MoveFolderTree below its destination `to`, which exists: each folder below
// it is made or entered through the one above and never through a link, so
// a link planted in the destination tree takes nothing out of it.
bool MoveTreeInto(const std::string& from, const std::string& to, int depth) {
    std::vector<std::string> names;
    if (!ListFolder(from, names))
        return false;
    for (const std::string& name : names) {
        const std::string entry = from + name;
        struct stat st{};
        if (::lstat(entry.c_str(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            const std::string into = to + name + "/";
            if (!plat::MakeFolderBelow(to, into).empty() || !MoveTreeInto(entry + "/", into, depth > 0 ? depth - 1 : 0))
                return false;
        } else if (depth <= 0) {
            if (!MoveEntry(entry, to + name, st))
                return false;
        }
    }
    if (depth > 0)
        return true;
    return ::rmdir(WithoutClosingSeparators(from).c_str()) == 0;
}

}  // namespace

bool MoveFolderTree(const std::string& source, const std::string& destination, int depth) {
    const std::string from = WithClosingSeparator(source);
    const std::string to = WithClosingSeparator(destination);
    struct stat top{};
    if (::lstat(WithoutClosingSeparators(from).c_str(), &top) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(top.st_mode))
        return false;  // a link in place of the source folder is not walked through
    if (!MakeDirectoryPath(to))
        return false;
    return MoveTreeInto(from, to, depth);
}

std::time_t GetOldestFileTime(const std::string& folder, int depth) {
    return GetOldestFileTime(folder, depth, std::time(nullptr));
}

std::time_t GetOldestFileTime(const std::string& folder, int depth, std::time_t now) {
    return OldestBelow(WithClosingSeparator(folder), depth, now);
}

std::time_t GetFileModificationTime(const std::string& filePath) {
    struct stat st{};
    if (filePath.empty() || ::stat(filePath.c_str(), &st) != 0)
        return 0;
    return st.st_mtime;
}

std::string ExpandPathVariables(const std::string& path) {
    const struct {
        const char* name;
        int csidl;
    } variables[] = {
        {"%APPDATA%", plat::kCsidlAppData},
        {"%ALLUSERSPROFILE%", plat::kCsidlCommonAppData},
        {"%LOCALAPPDATA%", plat::kCsidlLocalAppData},
    };
    std::string text = path;
    for (const auto& variable : variables) {
        const size_t at = text.find(variable.name);
        if (at == std::string::npos)
            continue;
        std::string folder;
        if (!plat::GetShellFolder(variable.csidl | plat::kCsidlFlagCreate, folder) || folder.empty())
            continue;
        text.replace(at, std::char_traits<char>::length(variable.name), folder);
    }
    return text;
}

}  // namespace qln::environment

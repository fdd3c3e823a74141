/*
 * Replaces files through a temporary file in the target's folder, and opens lock, append and
 * result files without following a link at the last path component. An AtomicFile goes through
 * Write or WriteAt, then Finish, then Install; the first error is kept in m_err and makes each
 * later step return false. Until Install renames the temporary file over the target, readers see
 * the old content. The temporary name carries the writer's process id, which lets a later writer
 * of the same target remove what a dead process left behind.
 */
#include "platform/atomic_file.h"

#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "folder_of.h"

namespace plat {

namespace {

constexpr char kTempMark[] = ".tmp.";

std::string FileOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The writer's process id in "<pid>.<anything>", 0 when it is not one.
uint32_t WriterOf(const char* rest) {
    char* end = nullptr;
    errno = 0;
    unsigned long pid = std::strtoul(rest, &end, 10);
    // strtoul skips blanks and takes a sign, so the first character must be a digit from 1 to 9:
    // "412.Ab3xYz" gives 412, while "-5.x", "0412.x" and "412" without a dot give 0.
    if (errno != 0 || end == rest || *end != '.' || rest[0] < '1' || rest[0] > '9' || pid > 0x7FFFFFFFul)
        return 0;
    return static_cast<uint32_t>(pid);
}

}  // namespace

mode_t NewFileMode(const std::string& folder) {
    struct stat st{};
    // A set-group-ID folder passes its group on to new files, so the group gets read and write
    // there; elsewhere only the owner does.
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) != 0)
        return 0660;
    return 0600;
}

mode_t UmaskFileMode() {
    // umask(2) only reads by writing; /proc/self/status tells it (Linux 4.7).
    FILE* f = std::fopen("/proc/self/status", "re");
    if (!f)
        return 0600;
    char line[256];
    mode_t mode = 0600;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Umask:", 6) != 0)
            continue;
        char* end = nullptr;
        errno = 0;
        const unsigned long mask = std::strtoul(line + 6, &end, 8);
        // Without a usable Umask line the mode stays 0600. Example: a mask of 0022 gives 0666 &
        // ~0022 = 0644.
        if (errno == 0 && end != line + 6 && mask <= 0777)
            mode = static_cast<mode_t>(0666u & ~mask);
        break;
    }
    std::fclose(f);
    return mode;
}

mode_t NewDocumentMode(const std::string& folder) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) != 0)
        return 0660;
    return UmaskFileMode();
}

void RemoveStaleTemporaryFiles(const std::string& target) {
    const std::string prefix = FileOf(target) + kTempMark;
    const std::string folder = detail::FolderOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dfd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        if (std::string_view(e->d_name).substr(0, prefix.size()) != prefix)
            continue;
        const uint32_t pid = WriterOf(e->d_name + prefix.size());
        // Files of this process are spared too, since another AtomicFile here may still be writing
        // one. A process id in use again only delays the removal.
        if (pid == 0 || pid == CurrentProcessId() || ProcessAlive(pid))
            continue;
        struct stat st{};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(dir);
}

int OpenLockFile(const std::string& path) {
    const mode_t mode = NewFileMode(detail::FolderOf(path));
    // O_EXCL tells a new file from an existing one, so only the creator sets the mode.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
        ::fchmod(fd, mode);  // the umask may have taken the group's rights
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // A lock file of another user may be readable only; flock() works on a read-only descriptor as
    // well.
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

namespace {

// A regular file for writing, made with the rights of NewFileMode when
// missing; no link followed, no FIFO or device taken.
int OpenRegularForWriting(const std::string& path, int access) {
    const mode_t mode = NewFileMode(detail::FolderOf(path));
    // O_NONBLOCK keeps the open from waiting on a FIFO without a reader; it is cleared again once
    // fstat has shown a regular file.
    const int flags = access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0)
        ::fchmod(fd, mode);  // the umask may have taken the group's rights
    else if (errno == EEXIST)
        fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int OpenAppendFile(const std::string& path) { return OpenRegularForWriting(path, O_WRONLY | O_APPEND); }

std::FILE* OpenResultFileStream(const std::string& path, bool truncate) {
    // An emptied file is written where its writer seeks (a header written
    // again at the start), an appended one at its end.
    const int fd = OpenRegularForWriting(path, truncate ? O_WRONLY : O_WRONLY | O_APPEND);
    if (fd < 0)
        return nullptr;
    // Emptied only once it is known to be a regular file of its own name.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        // close() may overwrite errno, which the caller reads after the null result.
        const int err = errno;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, truncate ? "wb" : "ab");
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

AtomicFile::AtomicFile(std::string target, mode_t newMode) : m_target(std::move(target)) {
    if (m_target.empty()) {
        m_err = ENOENT;
        return;
    }
    RemoveStaleTemporaryFiles(m_target);
    struct stat old{};
    // An existing target passes on its owner and group rights, but those of others are dropped:
    // 0644 becomes 0640. newMode counts only when stat fails, and 0 leaves the choice to
    // NewFileMode.
    if (::stat(m_target.c_str(), &old) == 0)
        m_mode = old.st_mode & 0770;
    else
        m_mode = newMode != 0 ? newMode : NewFileMode(detail::FolderOf(m_target));
    m_temp = m_target + kTempMark + std::to_string(CurrentProcessId()) + ".XXXXXX";
    // mkostemp writes the chosen name into m_temp itself, so rename and unlink later use the real
    // one.
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0)
        m_err = errno;
}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    // After Finish m_fd is -1, so m_finished tells that the temporary file still exists. When
    // mkostemp failed, neither holds and nothing is unlinked.
    if ((m_fd >= 0 || m_finished) && !m_installed)
        ::unlink(m_temp.c_str());
}

bool AtomicFile::Write(const void* data, size_t size) {
    if (m_fd < 0 || m_err != 0 || m_finished)
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_err = errno;
            return false;
        }
        // write() may take fewer bytes than asked; the loop goes on with the rest.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (m_fd < 0 || m_err != 0 || m_finished)
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // pwrite leaves the file position alone, so a header can be filled in at offset 0 and the
        // next Write still continues where the last one ended.
        ssize_t n = ::pwrite(m_fd, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_err = errno;
            return false;
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::Finish() {
    if (m_fd < 0 || m_err != 0 || m_finished)
        return false;
    // The data must reach the disk before Install renames the file; otherwise a crash could leave
    // the target's name on incomplete content.
    if (::fchmod(m_fd, m_mode) != 0 || ::fsync(m_fd) != 0)
        m_err = errno;
    // Closed even after a failure above, whose error is then kept.
    if (::close(m_fd) != 0 && m_err == 0)
        m_err = errno;
    m_fd = -1;
    m_finished = true;
    return m_err == 0;
}

bool AtomicFile::Install() {
    if (!m_finished || m_err != 0 || m_installed)
        return false;
    // After a failed rename m_err blocks another try, the target stays as it was and the
    // destructor removes the temporary file.
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        m_err = errno;
        return false;
    }
    m_installed = true;
    // Make the rename itself durable.
    int dfd = ::open(detail::FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced here, so a folder that cannot be opened or synced does not
    // turn the result into a failure.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace plat

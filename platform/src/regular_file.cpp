#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

int OpenRegularFileForRead(const std::string& path, struct stat& st, int& err, bool noFollow) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        err = errno;
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool ReadRegularFile(const std::string& path, std::string& out, struct stat& st, int& err) {
    const int fd = OpenRegularFileForRead(path, st, err);
    if (fd < 0)
        return false;
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool ReadRegularFile(const std::string& path, std::string& out, int& err) {
    struct stat st {};
    return ReadRegularFile(path, out, st, err);
}

std::FILE* OpenRegularFileStream(const std::string& path, bool noFollow) {
    struct stat st {};
    int err = 0;
    const int fd = OpenRegularFileForRead(path, st, err, noFollow);
    if (fd < 0) {
        errno = err;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

std::FILE* OpenResultFileStream(const std::string& path, const char* mode) {
    const std::string m = mode == nullptr ? "" : mode;
    int flags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const char* streamMode = nullptr;
    if (m == "w" || m == "wb") {
        flags |= O_WRONLY | O_TRUNC;
        streamMode = "wb";
    } else if (m == "a" || m == "ab") {
        flags |= O_WRONLY | O_APPEND;
        streamMode = "ab";
    } else if (m == "a+" || m == "a+b" || m == "ab+") {
        flags |= O_RDWR | O_APPEND;
        streamMode = "a+b";
    } else {
        errno = EINVAL;
        return nullptr;
    }
    // Truncating waits for the file to be known as a regular one.
    const bool truncate = (flags & O_TRUNC) != 0;
    const int fd = ::open(path.c_str(), flags & ~O_TRUNC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (truncate && ::ftruncate(fd, 0) != 0)) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, streamMode);
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

}  // namespace plat

/*
 * Moves through the buffer by the count each write returns until nothing is left; a size of 0
 * succeeds without a system call.
 */
#include "core/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace qln::lowlevel {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t w = ::write(fd, p, size);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace qln::lowlevel

#include "socket_wait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include "platform/clock.h"

namespace qln::lowlevel::net {

int WaitSocket(int fd, short events, uint32_t timeoutMs, const std::atomic<bool>* abort) {
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t start = clock.NowMs();
    for (;;) {
        if (abort && abort->load())
            return ECONNABORTED;
        const uint64_t elapsed = clock.NowMs() - start;
        if (elapsed >= timeoutMs) {
            // A last look: data that arrived in the final slice still count.
            pollfd p{fd, events, 0};
            if (::poll(&p, 1, 0) > 0)
                return 0;
            return ETIMEDOUT;
        }
        const uint64_t remaining = timeoutMs - elapsed;
        const int slice = clock.IsManual() ? kManualClockPollSliceMs
                                           : static_cast<int>(std::min<uint64_t>(remaining, 1000));
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, slice);
        if (rc > 0)
            return 0;
        if (rc < 0 && errno != EINTR)
            return errno;
    }
}

int PendingSocketError(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

}  // namespace qln::lowlevel::net

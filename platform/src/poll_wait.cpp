#include "platform/poll_wait.h"

#include <cerrno>
#include <chrono>

namespace plat {

int PollWithin(pollfd* fds, nfds_t count, int timeoutMs) {
    using namespace std::chrono;
    const steady_clock::time_point end = steady_clock::now() + milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int wait = timeoutMs;
    for (;;) {
        const int r = ::poll(fds, count, wait);
        if (r >= 0 || errno != EINTR)
            return r;
        if (timeoutMs < 0)
            continue;
        const steady_clock::time_point now = steady_clock::now();
        // Rounded up, so the wait never ends before its time; a last look once it has passed.
        wait = now >= end ? 0 : static_cast<int>(ceil<milliseconds>(end - now).count());
    }
}

}  // namespace plat

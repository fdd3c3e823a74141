// Any bytes as what a scanner's command channel answers: the status and data
// replies of a SCSI read or send, then of a release, from the far end of a
// socket pair that has said all it will say. The first byte picks the
// direction and the length (its low seven bits, up to 127 bytes).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "spanlar/NetworkSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace qln::spanlar;
    if (size == 0 || size > 65536)
        return 0;
    static plat::ManualClock clock;
    plat::SetClock(&clock);
    static const bool silenced = [] {
        SetNetworkErrorObserver([](const std::string&) {});
        return true;
    }();
    (void)silenced;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    const int direction = data[0] >> 7;
    const int length = data[0] & 0x7F;
    std::size_t at = 1;
    while (at < size) {
        const ssize_t n = send(fds[1], data + at, size - at, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        at += static_cast<std::size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    // The buffer is exactly as long as asked, so a read past it is caught.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(length));
    const quickscsi::Key key = {1, 2, 3, 4, 5, 6};
    quickscsi::quickScanSend(fds[0], direction, buffer.data(), length, 0xF2, 0, key);
    quickscsi::quickRelease(fds[0], key);
    close(fds[0]);
    close(fds[1]);
    plat::SetClock(nullptr);
    return 0;
}

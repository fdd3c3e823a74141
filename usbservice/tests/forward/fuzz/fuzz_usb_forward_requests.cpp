// The fake-scanner process's reading of what the stand-in sends: any bytes
// as the host's messages to the fake USB scanner (open, control requests,
// submissions with their data, cancels, close), answered on the other end
// of a socket pair that is read until the connection ends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <thread>

#include "fake_device_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    auto core = std::make_shared<usbservice::testing::FakeScannerCore>();
    usbservice::testing::FakeUsbBackend backend(core);
    std::thread device([&] { usbforward::ServeConnection(fds[0], backend, *core); });
    // The answers are read meanwhile, so the device never waits on a full socket.
    std::thread drain([&] {
        uint8_t b[65536];
        while (::recv(fds[1], b, sizeof b, 0) > 0) {
        }
    });
    for (size_t at = 0; at < size;) {
        const ssize_t n = ::send(fds[1], data + at, size - at, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        at += static_cast<size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);
    device.join();
    ::close(fds[0]);
    drain.join();
    ::close(fds[1]);
    return 0;
}

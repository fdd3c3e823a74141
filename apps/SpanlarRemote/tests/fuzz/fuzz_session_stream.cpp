// A whole session fed with arbitrary bytes from its client: command blocks,
// data phases and garbage, against the stand-in scanner library. The session
// must answer, end when the client's stream ends, and give the reservation
// and its scan back.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fake_scan_library.h"
#include "remote/scan_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qln::remote;
    if (size > 65536)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    const int bigBuffer = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bigBuffer, sizeof bigBuffer);
    remotetest::ResetFake();
    remotetest::Fake().image.assign(200000, 0x5A);
    ServerSafety safety;
    safety.maxTransferBytes = 65536;
    ScanServerShared shared(remotetest::FakeEntries(), safety);
    {
        CScanServerThread session(shared, fds[0], 1);
        session.Start();
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fds[1], SHUT_WR);
        char buffer[65536];
        while (::recv(fds[1], buffer, sizeof buffer, 0) > 0) {
        }
        session.Stop();
        if (session.HoldsReservation())
            std::abort();  // an ended session still holds the scanner
    }
    if (shared.ReservationOwner() != 0)
        std::abort();
    if (shared.scanOwner != 0 || !shared.cutScans.empty())
        std::abort();  // a scan outlived the session that started it
    ::close(fds[1]);
    return 0;
}

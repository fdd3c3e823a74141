// Fuzz target: what a second start (or any program of the user) writes to the
// running server's hand-over socket. The whole input is sent on one
// connection to a real first instance in a scratch folder; the instance must
// answer "1" and show its window exactly for the hand-over request (the
// first bytes of a request's length, up to a zero byte, read as one text),
// answer "0" to the requests it has no handler for (activate-with-message,
// quit), and keep serving.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frontend/single_instance.h"
#include "fuzz_scratch.h"
#include "remote/server_app.h"

using qln::remote::SingleInstanceGuard;

namespace {

namespace req = qln::frontend::internal;
constexpr std::size_t kLargestInput = 4096;  // fits the socket's buffer: one send, no blocking

struct Rig {
    Rig() {
        folder = plat::testing::FuzzScratch::File("run");
        guard = std::make_unique<SingleInstanceGuard>(folder, "FuzzRemote", [this] { ++activated; });
        if (!guard->CreateMessageWindow() || guard->IsAnotherInstanceRunning())
            std::abort();
        socketPath = folder + "/Qln_fuzzremote.sock";
    }
    std::string folder, socketPath;
    std::atomic<int> activated{0};
    std::unique_ptr<SingleInstanceGuard> guard;
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

// Sends the bytes, ends the sending side and reads the answer: the byte the
// instance sent, or 0 when it closed without one.
char Ask(const std::string& path, const uint8_t* data, std::size_t size) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        std::abort();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    // libFuzzer's own timer interrupts system calls now and then (its
    // SIGALRM): each call is repeated then, as the instance repeats its own.
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (r != 0 && errno == EINTR);
    if (r != 0)
        std::abort();  // the instance stopped serving
    ssize_t sent;
    do {
        sent = size > 0 ? ::send(fd, data, size, MSG_NOSIGNAL) : 0;
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(size))
        std::abort();
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    pollfd p{fd, POLLIN, 0};
    do {
        r = ::poll(&p, 1, 5000);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        std::abort();  // neither an answer nor the end within the instance's own wait
    ssize_t got;
    do {
        got = ::recv(fd, &answer, 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got != 1)
        answer = 0;
    ::close(fd);
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& rig = TheRig();
    size = std::min(size, kLargestInput);
    const int before = rig.activated.load();
    const char answer = Ask(rig.socketPath, data, size);
    const std::string first(reinterpret_cast<const char*>(data), std::min(size, req::kInstanceRequestMax));
    const req::InstanceRequestKind kind = req::ParseInstanceRequest(first.c_str()).kind;
    const bool request = kind == req::InstanceRequestKind::HandOver;
    const char expected = request ? '1' : kind == req::InstanceRequestKind::None ? 0 : '0';
    if (answer != expected)
        std::abort();
    if (rig.activated.load() != before + (request ? 1 : 0))
        std::abort();
    return 0;
}

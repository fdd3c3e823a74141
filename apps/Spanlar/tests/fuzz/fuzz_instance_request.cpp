// Fuzz target: any bytes on a program's single-instance socket. The whole
// input goes on one connection to a real instance in a scratch folder that
// handles every request; it must answer "1" and call the matching handler
// exactly for a well-formed request (hand-over, activate-with-message with
// its three numbers, quit), send nothing for anything else, and keep serving.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frontend/single_instance.h"
#include "fuzz_scratch.h"

namespace req = qln::frontend::internal;
using qln::frontend::SingleInstanceGuard;

namespace {

constexpr std::size_t kLargestInput = 4096;  // fits the socket's buffer: one send, no blocking

struct Rig {
    Rig() {
        folder = plat::testing::FuzzScratch::File("run");
        guard = std::make_unique<SingleInstanceGuard>(folder, "FuzzInstance", [this] { ++activated; });
        guard->SetMessageHandler([this](uint32_t m, int32_t w, int32_t l) {
            lastMessage = m;
            lastW = w;
            lastL = l;
            ++messages;
        });
        guard->SetQuit([this] { ++quits; });
        if (!guard->CreateMessageWindow() || guard->IsAnotherInstanceRunning())
            std::abort();
        socketPath = SingleInstanceGuard::SocketPath(folder, "FuzzInstance").string();
    }
    std::string folder, socketPath;
    std::atomic<int> activated{0}, messages{0}, quits{0};
    std::atomic<uint32_t> lastMessage{0};
    std::atomic<int32_t> lastW{0}, lastL{0};
    std::unique_ptr<SingleInstanceGuard> guard;
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

// Sends the bytes, ends the sending side and reads the answer: the byte the
// instance sent, or 0 when it closed without one. libFuzzer's timer
// interrupts system calls now and then: each is repeated then.
char Ask(const std::string& path, const uint8_t* data, std::size_t size) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        std::abort();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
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
    pollfd p{fd, POLLIN, 0};
    do {
        r = ::poll(&p, 1, 5000);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        std::abort();  // neither an answer nor the end within the instance's own wait
    char answer = 0;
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
    const int activated = rig.activated, messages = rig.messages, quits = rig.quits;
    const char answer = Ask(rig.socketPath, data, size);
    const std::string first(reinterpret_cast<const char*>(data), std::min(size, req::kInstanceRequestMax));
    const req::InstanceRequest r = req::ParseInstanceRequest(first.c_str());
    const bool any = r.kind != req::InstanceRequestKind::None;
    if (answer != (any ? '1' : 0))
        std::abort();
    const bool shows = r.kind == req::InstanceRequestKind::HandOver || r.kind == req::InstanceRequestKind::Activate;
    if (rig.activated != activated + (shows ? 1 : 0))
        std::abort();
    if (rig.messages != messages + (r.kind == req::InstanceRequestKind::Activate ? 1 : 0))
        std::abort();
    if (r.kind == req::InstanceRequestKind::Activate &&
        (rig.lastMessage != r.message || rig.lastW != r.wParam || rig.lastL != r.lParam))
        std::abort();
    if (rig.quits != quits + (r.kind == req::InstanceRequestKind::Quit ? 1 : 0))
        std::abort();
    return 0;
}

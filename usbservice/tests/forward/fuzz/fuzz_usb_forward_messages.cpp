// The libusb stand-in's reading of what the fake-scanner process sends: any
// bytes after the greeting, with a bulk-IN and a bulk-OUT transfer running.
// Nothing may be written beyond a transfer's buffer, and every transfer ends
// at most once.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "usb_forward_host.h"

namespace {

using namespace usbforward;

void LIBUSB_CALL Ended(libusb_transfer* t) {
    int& calls = *static_cast<int*>(t->user_data);
    if (++calls > 1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    uint64_t now = 0;
    {
        ForwardHost host(fds[0], [&] { return now += 50; });
        const uint8_t words[8] = {0x1A, 0x2E, 0x05, 0x01, 0x00, 0x03, 0x00, 0x04};
        auto send = [&](const std::vector<uint8_t>& b) { (void)::send(fds[1], b.data(), b.size(), MSG_NOSIGNAL); };
        // Each answer only once its call was made: the host drops answers
        // nobody waits for.
        send(Encode(kHello, 0, 1, 0, words, sizeof words));
        if (!host.Device())
            std::abort();
        send(Encode(kOpened, 1, 0, 0));
        uint64_t generation = 0;
        std::vector<uint8_t> in(64), out(32, 7);
        int inCalls = 0, outCalls = 0;
        libusb_transfer ti{}, to{};
        ti.type = to.type = LIBUSB_TRANSFER_TYPE_BULK;
        ti.endpoint = kBulkIn;
        ti.buffer = in.data();
        ti.length = static_cast<int>(in.size());
        ti.callback = Ended;
        ti.user_data = &inCalls;
        to.endpoint = kBulkOut;
        to.buffer = out.data();
        to.length = static_cast<int>(out.size());
        to.callback = Ended;
        to.user_data = &outCalls;
        bool running = host.Open(generation) == 0;
        if (running) {
            send(Encode(kSubmitted, 0, 0, 0));
            running = host.Submit(generation, &ti) == 0;
        }
        if (running) {
            send(Encode(kSubmitted, 1, 0, 0));
            running = host.Submit(generation, &to) == 0;
        }
        if (!running)
            std::abort();
        {
            // The input in slices, as the socket may cut it.
            for (size_t at = 0; at < size; at += 4096) {
                send(std::vector<uint8_t>(data + at, data + std::min(size, at + 4096)));
                host.HandleEvents(0);
            }
            host.HandleEvents(0);
            host.Cancel(&ti);
            host.HandleEvents(0);
            if (ti.actual_length > ti.length || to.actual_length > to.length)
                std::abort();
        }
    }
    ::close(fds[1]);
    return 0;
}

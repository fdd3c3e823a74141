// qln-fake-usb-scanner: the fake USB scanner (the emulator's scanner model
// behind usbservice/tests/fake_usb_scanner.h) for a SpanlarService that has
// the libusb stand-in preloaded. Test program, never installed.
//
//   qln-fake-usb-scanner --socket PATH [--name DISPLAYNAME] [--serial SERIAL]
//
// It listens on the Unix socket PATH (made with the caller's umask; put it in
// a folder only the service and the test may enter) and serves one connection
// after the other, the scanner keeping its state between them. It runs until
// it is ended by a signal.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fake_device_server.h"

int main(int argc, char** argv) {
    std::string path;
    qlnemu::ScannerSettings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 < argc && a == "--socket")
            path = argv[++i];
        else if (i + 1 < argc && a == "--name")
            settings.displayName = argv[++i];
        else if (i + 1 < argc && a == "--serial")
            settings.serial = argv[++i];
        else {
            std::fprintf(stderr, "usage: qln-fake-usb-scanner --socket PATH [--name DISPLAYNAME] [--serial SERIAL]\n");
            return 2;
        }
    }
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "qln-fake-usb-scanner: --socket needs a path of at most %zu bytes\n",
                     sizeof addr.sun_path - 1);
        return 2;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0) {
        std::fprintf(stderr, "qln-fake-usb-scanner: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    auto core = std::make_shared<usbservice::testing::FakeScannerCore>(settings);
    usbservice::testing::FakeUsbBackend backend(core);
    std::printf("qln-fake-usb-scanner: listening on %s\n", path.c_str());
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "qln-fake-usb-scanner: accept: %s\n", std::strerror(errno));
            return 1;
        }
        usbforward::ServeConnection(fd, backend, *core);
        ::close(fd);
    }
}

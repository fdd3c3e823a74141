// A UDP port of an address of this machine that nobody uses at the moment
// (the kernel picks it for a socket bound to port 0, which is then closed).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace qlntest {

// 0 where no socket can be bound to the address.
inline uint16_t FreeUdpPort(const char* address = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t length = sizeof a;
    const bool bound = ::inet_pton(AF_INET, address, &a.sin_addr) == 1 &&
                       ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0;
    ::close(fd);
    return bound ? ntohs(a.sin_port) : 0;
}

}  // namespace qlntest

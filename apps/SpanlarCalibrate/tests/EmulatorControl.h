// The operator's hand at the scanner emulator: one request to its control
// socket (a sheet put in, taken out). Used by the tests and by the driver
// they load into the program, which links nothing of the tests.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace calibratetest {

// One request line to the control socket; the answer's first line.
inline std::string Control(const std::string& path, const std::string& request) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    std::string answer = "<no connection>";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        const std::string line = request + "\n";
        answer.clear();
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
            pollfd p{fd, POLLIN, 0};
            char c = 0;
            while (::poll(&p, 1, 30000) > 0 && ::recv(fd, &c, 1, 0) == 1 && c != '\n')
                answer += c;
        }
    }
    ::close(fd);
    return answer;
}

}  // namespace calibratetest

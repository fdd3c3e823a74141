// Small helpers of tests that run commands and talk to forked children over
// pipes (the network-namespace tests): run a command quietly, read one byte
// with a bound, send a line.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace plat::testing {

// Runs a program found on PATH with its output thrown away; true when it
// exited with 0.
inline bool RunQuietly(std::vector<std::string> args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One byte from fd within waitMs (real milliseconds: a child's pace).
inline bool ReadByte(int fd, char& c, int waitMs = 10000) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, waitMs) > 0 && ::read(fd, &c, 1) == 1;
}

inline void SayLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    (void)!::write(fd, line.data(), line.size());
}

}  // namespace plat::testing

// Runs a function in a forked child and reports its exit status; the child never
// returns into the test framework.
#pragma once
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plat::testing {

// Starts the child; it exits with the function's result.
inline pid_t StartChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
        }
        ::_exit(rc);
    }
    return pid;
}

// Exit code of the child, or -1 when it did not exit normally.
inline int JoinChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunChild(const std::function<int()>& body) { return JoinChild(StartChild(body)); }

}  // namespace plat::testing

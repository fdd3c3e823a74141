#include "remote_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace remotetest {

ServerProcess::ServerProcess(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    std::vector<char*> argv;
    static char host[] = QLN_REMOTE_HOST_PATH;
    argv.push_back(host);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execv(host, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_toChild = in[1];
    if (m_pid < 0) {
        ::close(out[0]);
        return;
    }
    FILE* from = ::fdopen(out[0], "r");
    char line[64] = {};
    unsigned port = 0;
    if (from && std::fgets(line, sizeof line, from) && std::sscanf(line, "port %u", &port) == 1)
        m_port = static_cast<uint16_t>(port);
    if (from)
        std::fclose(from);
}

ServerProcess::~ServerProcess() {
    if (m_toChild >= 0)
        ::close(m_toChild);
    if (m_pid > 0) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

}  // namespace remotetest

// The server test host as a child process: started with pipes, its port read
// from its first line, ended by closing its standard input and waited for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace remotetest {

class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    uint16_t m_port = 0;
};

}  // namespace remotetest

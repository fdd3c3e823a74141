// Camproof started as a user starts it: a child process on the offscreen
// platform with a private root (QLN_ROOT), its output in a file of the root.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace camprooftest {

inline std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Program {
public:
    Program(const std::string& program, const std::string& root, const std::vector<std::string>& arguments,
            const std::string& outName = "program.out", const std::vector<std::string>& extraEnv = {})
        : m_out(root + "/" + outName)
    {
        // Made before the fork: the child only calls what is safe there.
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "QLN_ROOT=" + root};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "QLN_ROOT=", 9) != 0 &&
                std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
    }
    ~Program()
    {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // The exit status; 128 + signal when it was ended, -1 when it still ran
    // after 60 s (then it is killed by the destructor).
    int Wait()
    {
        for (int waited = 0; !m_done && waited < 60000; waited += 20) {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
                m_done = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!m_done)
            return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    std::string Output() const { return Read(m_out); }
    // Ends it as the end of the session does.
    void Terminate() const { ::kill(m_pid, SIGTERM); }

private:
    std::string m_out;
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = 0;
};

}  // namespace camprooftest

// Scopel6 started as a user starts it, in a child process on the offscreen
// platform, with its output in a file of the test root.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace viewerprogram {

namespace fs = std::filesystem;


inline std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program with one argument, its output to a file of the test root.
class Program {
public:
    Program(const std::string& root, const std::vector<std::string>& arguments) {
        m_out = root + "/program.out";
        // Everything the child needs is made before the fork: the test
        // process has threads, the child only calls what is safe there.
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "QLN_ROOT=" + root};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "QLN_ROOT=", 9) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {QLN_VIEWER_PROGRAM};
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
            ::execve(QLN_VIEWER_PROGRAM, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
    }
    ~Program() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Running() {
        if (m_done)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_done = true;
            m_status = status;
            return false;
        }
        return true;
    }
    // The test closes the main dialog as the end of the session does.
    int Close() {
        ::kill(m_pid, SIGTERM);
        return Wait();
    }
    int Wait() {
        if (!m_done) {
            ::waitpid(m_pid, &m_status, 0);
            m_done = true;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    std::string Output() const { return Read(m_out); }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = 0;
    std::string m_out;
};

template <typename F>
bool WaitFor(F done, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

inline fs::path LogFile(const std::string& root) {
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename() == "Scopel.log")
            return e.path();
    return {};
}

}  // namespace viewerprogram

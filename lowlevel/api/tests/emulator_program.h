// The emulator program serving one CIS pipeline scanner on loopback, a
// process of its own (so that a test can count the threads of its own
// process, or let the scanner die apart from it), with the fault switches a
// test gives; ended by its process id when the object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qlntest {

class EmulatorProgram {
public:
    // QLN_EMULATOR_PATH is the emulator program of the build (a definition
    // of the test's target). `answersDiscovery`: the scanner answers
    // discovery requests (at the address and detection port the options
    // give), as a scanner the user has yet to add must.
    EmulatorProgram(const std::string& hostName, const std::string& serial, const std::vector<std::string>& faults,
                    const std::string& logFile, bool answersDiscovery = false) {
        std::vector<std::string> args{QLN_EMULATOR_PATH, "--pipeline", "cis", "--host-name", hostName,
                                      "--serial",        serial,       "--log-file", logFile};
        if (!answersDiscovery)
            args.insert(args.begin() + 1, "--no-discovery");
        args.insert(args.end(), faults.begin(), faults.end());
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // The program prints its ports, then "ready".
        std::string line;
        char c = 0;
        while (m_pid > 0 && ::read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "ready")
                break;
            std::istringstream in(line);
            std::string a, b;
            unsigned index = 0;
            if (in >> a >> b && a == "command" && b == "port")
                in >> index >> m_port;
            line.clear();
        }
        ::close(out[0]);
    }
    ~EmulatorProgram() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    EmulatorProgram(const EmulatorProgram&) = delete;
    EmulatorProgram& operator=(const EmulatorProgram&) = delete;
    unsigned Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    unsigned m_port = 0;
};

inline std::size_t ThreadsOfThisProcess() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// The thread count of this process once the threads a close has joined have
// left /proc/self/task: the kernel takes a joined thread's entry out a moment
// after its join returned. Looks for up to 100 ms and no longer, so a thread
// that still runs is not taken for a joined one.
inline std::size_t ThreadsOfThisProcessAfterJoins(std::size_t expected) {
    std::size_t n = ThreadsOfThisProcess();
    for (int i = 0; i < 100 && n != expected; ++i) {
        ::usleep(1000);
        n = ThreadsOfThisProcess();
    }
    return n;
}

}  // namespace qlntest

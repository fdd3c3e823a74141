// The built calibration program as the scanning application starts it, on a
// private session bus (dbus-run-session) with dbus-monitor recording the
// worker's run signal, which carries every busy and free message. The
// session's folder holds what it leaves: monitor.txt, program.err (the
// program's output), program.pid.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calibrate/CalibrateMessages.h"
#include "run/RunMessages.h"

namespace calibratetest {

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', at), rest.size());
        if (::access((rest.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// The signals of the run member in dbus-monitor's output, in order: the
// text and the process id of each.
inline std::vector<std::pair<std::string, std::string>> RunSignals(const std::string& monitor) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string member = std::string("member=") + qln::worker::kRunMessageMember;
    for (std::size_t at = monitor.find(member); at != std::string::npos; at = monitor.find(member, at + 1)) {
        const std::size_t text = monitor.find("string \"", at);
        const std::size_t pid = monitor.find("uint32 ", at);
        if (text == std::string::npos || pid == std::string::npos)
            break;
        const std::size_t textEnd = monitor.find('"', text + 8);
        const std::size_t pidEnd = monitor.find('\n', pid);
        out.emplace_back(monitor.substr(text + 8, textEnd - text - 8), monitor.substr(pid + 7, pidEnd - pid - 7));
    }
    return out;
}

class PrivateSessionBus {
public:
    enum class End {
        // The program is ended by SIGTERM once its busy message was seen, as
        // the scanning application's program stopper ends it.
        TerminateAfterBusy,
        // The program ends by itself (its dialog closed).
        ByItself,
    };

    static bool Available() { return OnPath("dbus-run-session") && OnPath("dbus-monitor"); }

    // A session folder of its own below the system's temporary folder, with
    // a private runtime folder (the single-instance socket of the program).
    PrivateSessionBus() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "calibrate-bus.XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            m_folder = tmpl;
        std::error_code ec;
        std::filesystem::create_directories(m_folder / "run", ec);
        std::filesystem::permissions(m_folder / "run", std::filesystem::perms::owner_all, ec);
    }
    ~PrivateSessionBus() {
        if (m_session > 0 && !m_done) {
            // The program is the session's only process that does not end
            // with the script: it goes first, by the pid the script wrote.
            KillProgram();
            ::waitpid(m_session, nullptr, 0);
        }
        std::error_code ec;
        if (!m_folder.empty() && !std::getenv("QLN_KEEP_TEST_ROOT"))
            std::filesystem::remove_all(m_folder, ec);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the session: the monitor, then the program with `line` once
    // the monitor listens; the session ends when the program has ended and
    // the monitor has seen `freeText` (bounded). `environment` (NAME=value)
    // is the session's; `preload`, when given, is the program's LD_PRELOAD
    // alone (the bus's own tools run without it).
    void Start(const std::string& program, const std::string& line, End end, const std::string& freeText,
               const std::vector<std::string>& environment = {}, const std::string& preload = "") {
        ASSERT_FALSE(m_folder.empty());
        // The script waits (bounded) for the monitor's first line and the
        // busy message; it ends only processes it started, by their pid.
        std::string script =
            "cd \"$1\" || exit 3\n"
            "dbus-monitor --session \"type='signal',interface='" + std::string(qln::worker::kRunMessageInterface) +
            "'\" >monitor.txt 2>&1 & m=$!\n"
            "i=0; while [ ! -s monitor.txt ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
            "LD_PRELOAD=\"$4\" \"$2\" \"$3\" >program.err 2>&1 & p=$!\n"
            "echo $p >program.pid\n";
        if (end == End::TerminateAfterBusy)
            script += "i=0; while ! grep -q '" + std::string(qln::calibrate::kScannerBusyText) +
                      "' monitor.txt && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                      "sleep 0.3\n"
                      "kill -TERM $p\n";
        script +=
            "wait $p; rc=$?\n"
            // The free message is the program's last act: the monitor gets a
            // moment to write it down.
            "i=0; while ! grep -q '" + freeText + "' monitor.txt && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
            "kill $m; wait $m\n"
            "exit $rc\n";
        std::ofstream(m_folder / "run.sh") << script;
        std::vector<std::string> env = environment;
        env.push_back("XDG_RUNTIME_DIR=" + (m_folder / "run").string());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        const std::string scriptPath = (m_folder / "run.sh").string();
        const std::string folder = m_folder.string();
        m_session = ::fork();
        if (m_session == 0) {
            for (std::string& e : env)
                ::putenv(e.data());
            ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", scriptPath.c_str(), folder.c_str(),
                     program.c_str(), line.c_str(), preload.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(m_session, 0);
    }

    // Waits for the session's end, calling `poll` between looks: the
    // program's exit code, or -1 when the session still ran after `bound`
    // (the program is then killed) or ended otherwise.
    int Wait(const std::function<void()>& poll = {}, std::chrono::milliseconds bound = std::chrono::minutes(5)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        int status = -1;
        while (!m_done) {
            if (::waitpid(m_session, &status, WNOHANG) == m_session) {
                m_done = true;
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                KillProgram();
                ::waitpid(m_session, &status, 0);
                m_done = true;
                return -1;
            }
            if (poll)
                poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::filesystem::path& Folder() const { return m_folder; }
    std::string Monitor() const { return ReadFile(m_folder / "monitor.txt"); }
    std::string ProgramOutput() const { return ReadFile(m_folder / "program.err"); }
    std::string ProgramPid() const {
        const std::string pid = ReadFile(m_folder / "program.pid");
        return pid.substr(0, pid.find('\n'));
    }

private:
    void KillProgram() {
        const std::string pid = ProgramPid();
        if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos)
            ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }

    std::filesystem::path m_folder;
    pid_t m_session = -1;
    bool m_done = false;
};

}  // namespace calibratetest

#include "platform/run_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"

extern char** environ;

namespace plat {

namespace {

std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// This process's environment with `variables` set: the entries of the
// same names are left out. False for a name that cannot be one.
bool EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& variables,
                     std::vector<std::string>& storage, std::vector<char*>& out) {
    storage.clear();
    out.clear();
    for (const auto& [name, value] : variables) {
        if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
            value.find('\0') != std::string::npos)
            return false;
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(variables.begin(), variables.end(),
                                          [&](const auto& variable) { return variable.first == name; });
        if (!replaced)
            storage.emplace_back(text);
    }
    for (const auto& [name, value] : variables)
        storage.push_back(name + "=" + value);
    out.reserve(storage.size() + 1);
    for (auto& entry : storage)
        out.push_back(entry.data());
    out.push_back(nullptr);
    return true;
}

pid_t WaitFor(pid_t pid, int& status) {
    pid_t ended;
    do {  // a signal to this process does not mean the child is done
        ended = ::waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    return ended;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv) {
    RunResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = EINVAL;
        return result;
    }
    auto args = ArgumentVector(argv);
    pid_t pid = 0;
    // posix_spawnp reports a failed exec as its result, so a missing program
    // is told apart from one that ran and failed.
    const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        result.error = rc;
        return result;
    }
    result.started = true;
    int status = 0;
    if (WaitFor(pid, status) != pid) {
        result.error = errno;
        return result;
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult StartDetached(const std::vector<std::string>& argv) {
    RunResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = EINVAL;
        return result;
    }
    // Everything the children need is made before the fork: between fork and
    // exec only async-signal-safe calls are made.
    auto args = ArgumentVector(argv);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        result.error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return result;
    }
    if (middle == 0) {
        // The middle process starts the program and ends at once, so the
        // program is adopted by init (or the session's subreaper).
        ::close(report[0]);
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) {
            ::execvp(args[0], args.data());
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        if (program < 0) {
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    WaitFor(middle, status);
    int err = 0;
    ssize_t got;
    do {  // end of file: the exec closed the pipe, the program runs
        got = ::read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof err)) {
        result.error = err;
        return result;
    }
    result.started = true;
    return result;
}

std::string RunFailureText(int error) {
    switch (error) {
    case ENOENT: return "File or path is not found";
    case E2BIG: return "Argument list exceeds 1024 bytes";
    case ENOEXEC:
    case EACCES: return "Specified file is not executable or has invalid executable-file format";
    case ENOMEM: return "Not enough memory is available to execute new process";
    case EINVAL: return "mode argument is invalid";
    default: return "iResult = -1";
    }
}

std::vector<std::string> SplitCommandLine(const std::string& parameters) {
    std::vector<std::string> out;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument)
                out.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        out.push_back(current);
    return out;
}

ChildProgram::~ChildProgram() {
    if (Running())
        Stop();
}

bool ChildProgram::Start(const std::vector<std::string>& argv) { return Start(argv, -1); }

bool ChildProgram::Start(const std::vector<std::string>& argv, int stdoutFd) {
    if (argv.empty() || argv[0].empty()) {
        m_error = EINVAL;
        return false;
    }
    auto args = ArgumentVector(argv);
    std::vector<std::string> environmentText;
    std::vector<char*> environment;
    if (!m_environment.empty() && !EnvironmentWith(m_environment, environmentText, environment)) {
        m_error = EINVAL;
        return false;
    }
    char** const envp = m_environment.empty() ? environ : environment.data();
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0) {
        m_error = ENOMEM;
        return false;
    }
    // Group 0: the program's own pid, set in the child before the exec, so
    // nothing it starts can be missed by a stop.
    int attrRc = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (attrRc == 0)
        attrRc = ::posix_spawnattr_setpgroup(&attributes, 0);
    if (attrRc != 0) {
        ::posix_spawnattr_destroy(&attributes);
        m_error = attrRc;
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_t* use = nullptr;
    if (stdoutFd >= 0 && stdoutFd != STDOUT_FILENO) {
        if (::posix_spawn_file_actions_init(&actions) != 0) {
            ::posix_spawnattr_destroy(&attributes);
            m_error = ENOMEM;
            return false;
        }
        use = &actions;
        // The copy on 1 is inherited; the original is closed in the program.
        int rc = ::posix_spawn_file_actions_adddup2(use, stdoutFd, STDOUT_FILENO);
        if (rc == 0)
            rc = ::posix_spawn_file_actions_addclose(use, stdoutFd);
        if (rc == 0 && m_captureStderr)
            rc = ::posix_spawn_file_actions_adddup2(use, STDOUT_FILENO, STDERR_FILENO);
        if (rc == 0 && m_captureStderr)
            rc = ::posix_spawn_file_actions_addopen(use, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (rc != 0) {
            ::posix_spawn_file_actions_destroy(use);
            ::posix_spawnattr_destroy(&attributes);
            m_error = rc;
            return false;
        }
    }
    const int rc = ::posix_spawnp(&pid, args[0], use, &attributes, args.data(), envp);
    if (use != nullptr)
        ::posix_spawn_file_actions_destroy(use);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        m_error = rc;
        return false;
    }
    m_pid = pid;
    m_group = pid;
    m_ended = false;
    return true;
}

void ChildProgram::Record(int status) {
    m_ended = true;
    m_signalled = !WIFEXITED(status);
    m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProgram::GroupLeft(bool block) {
    if (m_group <= 0)
        return false;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-m_group, &status, block ? 0 : WNOHANG);
        if (ended < 0 && errno == EINTR)
            continue;
        if (ended <= 0)
            break;  // none of ours ended now, or none of ours is left
        if (ended == m_pid)
            Record(status);
    }
    if (::kill(-m_group, 0) == 0)
        return true;
    if (errno == ESRCH)
        m_group = -1;  // empty: its number may name another group one day
    // EPERM: what is left changed its user; this process cannot stop it.
    return false;
}

bool ChildProgram::Gone() {
    const bool left = GroupLeft(false);
    Reap(false);
    return !left && m_ended;
}

void ChildProgram::SignalGroup(int signal) {
    if (m_group > 0)
        ::kill(-m_group, signal);
    else if (Running())
        ::kill(m_pid, signal);
}

bool ChildProgram::Reap(bool block) {
    if (m_pid <= 0 || m_ended)
        return m_ended;
    int status = 0;
    pid_t ended;
    do {
        ended = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == m_pid) {
        Record(status);
    } else if (ended < 0) {
        // Reaped elsewhere (a SIGCHLD handler of the host): it is gone, how is unknown.
        m_ended = true;
        m_signalled = true;
        m_exitStatus = -1;
    }
    return m_ended;
}

ChildProgram::WaitEnd ChildProgram::Wait(uint64_t timeoutMs, const std::function<bool()>& cancel) {
    const uint64_t start = CurrentClock().NowMs();
    for (;;) {
        if (Reap(false))
            return WaitEnd::Ended;
        if (cancel && cancel()) {
            Stop();
            return WaitEnd::Cancelled;
        }
        const uint64_t waited = CurrentClock().NowMs() - start;
        if (waited >= timeoutMs)
            return WaitEnd::TimedOut;
        SleepMs(static_cast<uint32_t>(std::min<uint64_t>(kPollMs, timeoutMs - waited)));
    }
}

void ChildProgram::Stop() {
    if (m_pid <= 0 || Gone())
        return;
    SignalGroup(SIGTERM);
    uint64_t start = CurrentClock().NowMs();
    while (!Gone() && CurrentClock().NowMs() - start < kStopGraceMs)
        SleepMs(kPollMs);
    if (Gone())
        return;
    SignalGroup(SIGKILL);
    // Killed, so these waits end: the program, then the members this process
    // became the parent of (a wrapper's orphans, when it is a subreaper).
    Reap(true);
    GroupLeft(true);
    // Orphans adopted by another process are gone once that one reaps them.
    start = CurrentClock().NowMs();
    while (GroupLeft(false) && CurrentClock().NowMs() - start < kStopGraceMs)
        SleepMs(kPollMs);
}

}  // namespace plat

namespace plat {

CaptureResult RunCapture(const std::vector<std::string>& argv, std::size_t limit, uint32_t timeoutMs) {
    CaptureResult result;
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    ChildProgram child;
    child.SetCaptureStandardError(true);
    const bool started = child.Start(argv, fds[1]);
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        result.error = child.Error();
        return result;
    }
    result.started = true;
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    Clock& clock = CurrentClock();
    const uint64_t deadline = clock.NowMs() + timeoutMs;
    char buffer[16384];
    bool open = true;
    while (open) {
        if (clock.NowMs() >= deadline) {
            result.timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Under a manual clock the wait must not block: time passes by SleepMs.
        const int ready = ::poll(&p, 1, clock.IsManual() ? 0 : static_cast<int>(ChildProgram::kPollMs));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0) {
            if (clock.IsManual())
                clock.SleepMs(ChildProgram::kPollMs);
            continue;
        }
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                const std::size_t room = limit > result.output.size() ? limit - result.output.size() : 0;
                const std::size_t take = std::min(room, static_cast<std::size_t>(n));
                result.output.append(buffer, take);
                result.dropped += static_cast<std::size_t>(n) - take;
                continue;
            }
            if (n == 0)
                open = false;  // every writer is gone
            break;
        }
    }
    ::close(fds[0]);
    if (result.timedOut) {
        child.Stop();
        return result;
    }
    // The output ended; the program itself may still be finishing.
    const uint64_t left = deadline > clock.NowMs() ? deadline - clock.NowMs() : 0;
    if (child.Wait(left, {}) != ChildProgram::WaitEnd::Ended) {
        result.timedOut = true;
        child.Stop();
        return result;
    }
    result.exitStatus = child.ExitStatus();
    return result;
}

}  // namespace plat

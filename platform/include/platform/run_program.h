// Starting other programs: an argument vector, never a shell.
//
// argv[0] names the program; without a "/" it is searched in PATH. The
// program inherits the environment and the standard streams.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace plat {

struct RunResult {
    bool started = false;  // the program was executed
    int error = 0;         // errno when it was not
    int exitStatus = -1;   // its exit status; -1 when it ended by a signal or was not waited for
};

// Runs the program and waits for its end (a signal to this process does not
// end the wait).
RunResult RunProgram(const std::vector<std::string>& argv);

// Starts the program and returns once it runs (or could not be started): for
// programs nobody waits for. It is not a child of this process, so it leaves
// no zombie behind and outlives us.
RunResult StartDetached(const std::vector<std::string>& argv);

// The text a failed start shows the user, by errno: "File or path is not
// found", "Argument list exceeds 1024 bytes", "Specified file is not
// executable or has invalid executable-file format" (also a file without the
// right to execute it), "Not enough memory is available to execute new
// process", "mode argument is invalid", else "iResult = -1".
std::string RunFailureText(int error);

// The parameters of a command line as an argument vector: split at blanks
// and tabs, a pair of double quotes grouping what lies between them (the
// quotes themselves are dropped, "" gives an empty argument).
std::vector<std::string> SplitCommandLine(const std::string& parameters);

// A program this process starts and waits for, with a bounded wait that a
// cancel request ends. The program is a child of this process: the object
// reaps it, and stops it when it dies with the program still running, so no
// program it started outlives it unnoticed.
//
// The program leads a process group of its own, and whatever it starts stays
// in that group unless it leaves it: stopping the program stops the group,
// so a tool a wrapper script started does not go on after the stop. (The
// program is no longer in the terminal's foreground group: a Ctrl-C at the
// terminal reaches this process, which stops it.)
class ChildProgram {
public:
    enum class WaitEnd { Ended, TimedOut, Cancelled };
    // Pause between looks at the program and at the cancel request.
    static constexpr uint32_t kPollMs = 100;
    // From the request to stop (SIGTERM) to the kill.
    static constexpr uint32_t kStopGraceMs = 10000;

    ChildProgram() = default;
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // False (errno in Error(), RunFailureText tells it) when it could not be
    // started; argv[0] without "/" is searched in PATH.
    bool Start(const std::vector<std::string>& argv);
    // The same with the program's standard output on `stdoutFd` (the write
    // end of a pipe, say); the descriptor stays open in this process.
    bool Start(const std::vector<std::string>& argv, int stdoutFd);
    // Variables the program gets beside (or instead of) the ones of this
    // process, for every later start: "NAME" and its value. A name that is
    // empty or holds "=" makes the start fail with EINVAL.
    void SetEnvironment(std::vector<std::pair<std::string, std::string>> variables) {
        m_environment = std::move(variables);
    }
    // With a `stdoutFd`: the program's standard error goes there too, and its
    // standard input is /dev/null (for every later start).
    void SetCaptureStandardError(bool capture) { m_captureStderr = capture; }
    int Error() const { return m_error; }
    bool Running() const { return m_pid > 0 && !m_ended; }
    pid_t Pid() const { return m_pid; }
    // The program's process group (its own pid); -1 before a start and once
    // the group is known to be gone.
    pid_t Group() const { return m_group; }

    // Waits up to `timeoutMs` on the platform clock (clock.h) for the end,
    // looking every kPollMs; `cancel` (may be empty) is asked at every look.
    // A cancel request stops the program (Stop) before the answer Cancelled;
    // a time-out leaves it running for the caller to decide.
    WaitEnd Wait(uint64_t timeoutMs, const std::function<bool()>& cancel);
    // Asks the program and its process group to end (SIGTERM), kills the
    // group (SIGKILL) kStopGraceMs later on the platform clock when any of it
    // is still there, and reaps the program. Members this process is parent
    // of (it may have adopted orphans as a subreaper) are reaped as well; the
    // others are waited for up to kStopGraceMs more. Also stops what is left
    // of the group after the program itself has ended.
    void Stop();

    // After the end: its exit status, -1 when a signal ended it.
    int ExitStatus() const { return m_exitStatus; }
    bool EndedBySignal() const { return m_ended && m_signalled; }

private:
    bool Reap(bool block);
    void Record(int status);
    // Reaps the group's members that are children of this process; true
    // while any member is left.
    bool GroupLeft(bool block);
    bool Gone();
    void SignalGroup(int signal);

    std::vector<std::pair<std::string, std::string>> m_environment;
    bool m_captureStderr = false;
    pid_t m_pid = -1;
    pid_t m_group = -1;
    int m_error = 0;
    bool m_ended = false;
    bool m_signalled = false;
    int m_exitStatus = -1;
};

// A program run for its output: standard output and error on one pipe that
// is read while it runs (what goes beyond `limit` bytes is read and dropped,
// so a talkative program never blocks on a full pipe), no standard input,
// stopped (ChildProgram::Stop) once `timeoutMs` have passed on the platform
// clock.
struct CaptureResult {
    bool started = false;
    int error = 0;         // errno of a failed start
    int exitStatus = -1;   // -1: ended by a signal, or stopped at the time-out
    bool timedOut = false;
    std::string output;    // at most `limit` bytes
    std::size_t dropped = 0;
};
inline constexpr uint32_t kCaptureTimeoutMs = 30000;
CaptureResult RunCapture(const std::vector<std::string>& argv, std::size_t limit, uint32_t timeoutMs = kCaptureTimeoutMs);

// The seam of code that starts programs, so that tests see what would run.
class IProgramRunner {
public:
    virtual ~IProgramRunner() = default;
    virtual RunResult Run(const std::vector<std::string>& argv) = 0;
    virtual RunResult Start(const std::vector<std::string>& argv) = 0;
};

class SystemProgramRunner final : public IProgramRunner {
public:
    RunResult Run(const std::vector<std::string>& argv) override { return RunProgram(argv); }
    RunResult Start(const std::vector<std::string>& argv) override { return StartDetached(argv); }
};

}  // namespace plat

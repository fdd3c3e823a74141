// Starting other programs: an argument vector, never a shell.
//
// argv[0] names the program; without a "/" it is searched in PATH. The
// program inherits the environment and the standard streams.
#pragma once
#include <string>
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

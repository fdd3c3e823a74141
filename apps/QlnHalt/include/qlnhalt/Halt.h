// QlnHalt: stops one running program of the suite, for example before an
// update. A program holding a single-instance guard is asked to quit through
// its guard; any other is found by the process id it records and ended by
// signals; the USB scanner service is stopped through systemd.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qln::halt {

// Exit codes.
inline constexpr int kHaltDone = 0;         // nothing to stop, asked to quit, or ended
inline constexpr int kHaltNotEnded = 1;     // found but could not be ended (or systemd refused)
inline constexpr int kHaltNoList = 2;       // the runtime folder or /proc cannot be read
inline constexpr int kHaltNoSystemctl = 5;  // systemctl cannot be started

// The quit requests to a guarded program: at most this many, this far apart.
inline constexpr int kQuitTries = 10;
inline constexpr uint32_t kQuitPauseMs = 100;
// From SIGTERM to SIGKILL.
inline constexpr uint32_t kTermGraceMs = 2000;

// The program run by systemd, and its unit.
inline constexpr std::string_view kServiceProgram = "SpanlarService";
inline constexpr std::string_view kServiceUnit = "spanlar-service.service";

// Where and how the stopper looks; the defaults are the running system's.
struct HaltEnvironment {
    // Where the guards' lock files and the pid files lie (the user's runtime folder).
    std::filesystem::path runtimeFolder;
    // Folders a program must lie in (directly) to count: the package's program folder, the build's.
    std::vector<std::filesystem::path> programFolders;
    // A folder below which any program counts (the build tree); empty: none.
    std::filesystem::path programTree;
    // Runs systemctl; the result as plat::RunProgram gives it (started, exit status).
    std::function<bool(const std::vector<std::string>& argv, int& exitStatus)> run;
    // Asks the guarded program to quit (RequestQuit).
    std::function<bool(const std::string& program, const std::filesystem::path& folder)> requestQuit;
    // Sends a signal; false when it could not be sent.
    std::function<bool(uint32_t pid, int signal)> sendSignal;
    // Pause (platform clock).
    std::function<void(uint32_t ms)> sleepMs;

    static HaltEnvironment System();
};

// The program name of a command line: the arguments after the program's own
// name joined by one blank, a trailing ".exe" (any case) dropped.
std::string NameFromCommandLine(int argc, char** argv);

// The process id of a lock or pid file's contents: decimal digits, at most
// one line end after them, nothing else; none for anything else, 0, or an id
// above the kernel's range.
std::optional<uint32_t> ParseRecordPid(std::string_view contents);

// The process id a pid file's name records for the program: "Qln_<name>.<pid>.pid",
// the name compared ignoring case; none when the file is not such a record.
std::optional<uint32_t> PidFromRecordName(std::string_view fileName, std::string_view program);

// True when a name may name a program at all (no folder, no "..", not empty,
// no control character): any other matches nothing.
bool IsPlainProgramName(std::string_view name);

// The whole program: 0 for an empty name.
int StopProgram(const std::string& name, const HaltEnvironment& env);
// Ends the program's recorded process (SIGTERM, then SIGKILL).
int TerminateProcessByName(const std::string& name, const HaltEnvironment& env);

}  // namespace qln::halt

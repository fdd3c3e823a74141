// Process and thread queries.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();  // kernel thread id
// True while a process with this id exists (also when it belongs to another
// user and cannot be signalled). 0 is never alive.
bool ProcessAlive(uint32_t pid);
// Login name of the user running the process; "unknown" when not found.
std::string UserName();
// File name (no folder) of the running program.
std::string ProgramFileName();

// Kernel version as major.minor.
struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
};
bool GetOsVersion(OsVersion& out);

// Walks the running processes; the callback gets (pid, program path) and
// returns false to stop. False when the process list cannot be read.
bool EnumerateProcesses(const std::function<bool(uint32_t pid, const std::string& path)>& callback);

}  // namespace plat

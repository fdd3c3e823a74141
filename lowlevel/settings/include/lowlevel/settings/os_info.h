// Operating-system queries the library makes when it opens.
//
// On Linux: the system counts as "later than XP" (never as Windows 2000), so
// the library opens; GetWindowsVersion reports the kernel's major.minor through
// the same fraction rule; IsWow64 is true only for a 32-bit build on a 64-bit
// kernel; file-system redirection does not exist, so switching it does nothing.
#pragma once
#include <cstdint>

namespace qln::lowlevel {

// major + minor as a decimal fraction: minor divided by 10 until below 1, at most
// six times (6.1 for 6/1, 10 for 10/0, 6.1 also for 6/10).
double VersionNumberFromParts(uint32_t major, uint32_t minor);
// The Windows rules, on a version: XP or later is >= 5 and not exactly 5.0.
bool IsXpOrLaterVersion(uint32_t major, uint32_t minor);
bool IsWindows2000Version(uint32_t major, uint32_t minor);

double GetWindowsVersion();  // kernel version; 0 when it cannot be read
bool IsWindowsXpOrLater();
bool IsWindows2000();
bool IsWow64();
void SetWow64FsRedirection(bool enable);

// Calls `callback` for every running process with (pid, 0, program path or "",
// userValue) until it returns 0. False when the process list cannot be read.
using ProcessEnumCallback = int (*)(uint32_t pid, uint16_t taskId, const char* modulePath, intptr_t userValue);
bool EnumerateProcesses(ProcessEnumCallback callback, intptr_t userValue);

}  // namespace qln::lowlevel

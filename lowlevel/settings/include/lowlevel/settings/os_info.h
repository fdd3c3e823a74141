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

// The version record of the test programs' helpers: the numbers a Windows
// version query gives and whether the query succeeded. The record of the
// running system holds the kernel's major and minor version with the success
// flag clear, since no Windows version stands behind it: every predicate that
// asks for one exact Windows version answers false on it.
struct WindowsVersionInfo {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;
    uint16_t suiteMask = 0;
    uint8_t productType = 0;
    bool succeeded = false;

    // The running system, as above.
    static WindowsVersionInfo Current();
    // A record of a successful query with these numbers.
    static WindowsVersionInfo Of(uint32_t major, uint32_t minor, uint8_t productType = 1, uint16_t suiteMask = 0);

    // True when the query succeeded and the version is major.minor. The
    // answer is not kept: a later question on the same record is answered
    // from the version again.
    bool Is(uint32_t major, uint32_t minor) const { return succeeded && majorVersion == major && minorVersion == minor; }
};

inline constexpr uint8_t kProductTypeWorkstation = 1;
inline constexpr uint16_t kSuiteEmbedded = 0x40;

// The predicates over a record; each is false when the query failed.
bool IsWindowsXPOrNewer(const WindowsVersionInfo& info);  // not below 5, not 5.0
bool IsWindows10OrNewer(const WindowsVersionInfo& info);  // major version 10
bool IsWindows2000(const WindowsVersionInfo& info);       // 5.0
bool IsWindowsXP(const WindowsVersionInfo& info);         // 5.1
bool IsWindowsXPEmbedded(const WindowsVersionInfo& info); // 5.1 with the embedded suite
bool IsWindowsServer2003(const WindowsVersionInfo& info); // 5.2
bool IsWindowsVista(const WindowsVersionInfo& info);      // 6.0
bool IsWindows7(const WindowsVersionInfo& info);          // 6.1
bool IsWindows8(const WindowsVersionInfo& info);          // 6.2, a workstation
bool IsWindowsServer2012(const WindowsVersionInfo& info); // 6.2, not a workstation
bool IsWindowsNT4(const WindowsVersionInfo& info);        // 4.0
bool IsWindows98(const WindowsVersionInfo& info);         // 4.10
bool IsWindowsMe(const WindowsVersionInfo& info);         // 4.90
bool IsWindowsNT351(const WindowsVersionInfo& info);      // 3.51

// The same on the running system: XP or newer answers as IsWindowsXpOrLater
// (true, so callers that refuse old systems run); Windows 10 or newer and
// every exact version answer false.
bool IsWindowsXPOrNewer();
bool IsWindows10OrNewer();
bool IsWindowsXP();
bool IsWindowsXPEmbedded();
bool IsWindowsServer2003();
bool IsWindowsVista();
bool IsWindows7();
bool IsWindows8();
bool IsWindowsServer2012();
bool IsWindowsNT4();
bool IsWindows98();
bool IsWindowsMe();
bool IsWindowsNT351();

// Switches the redirection (SetWow64FsRedirection) and answers whether a
// redirection switch exists to do it: false on Linux.
bool EnableWow64FsRedirection(bool enable);

// Calls `callback` for every running process with (pid, 0, program path or "",
// userValue) until it returns 0. False when the process list cannot be read.
using ProcessEnumCallback = int (*)(uint32_t pid, uint16_t taskId, const char* modulePath, intptr_t userValue);
bool EnumerateProcesses(ProcessEnumCallback callback, intptr_t userValue);

}  // namespace qln::lowlevel

#include "lowlevel/settings/os_info.h"

#include <sys/utsname.h>

#include <cstring>

#include "platform/process.h"

namespace qln::lowlevel {

double VersionNumberFromParts(uint32_t major, uint32_t minor) {
    double fraction = minor;
    for (int i = 0; i < 6 && fraction >= 1.0; ++i)
        fraction /= 10.0;
    return static_cast<double>(major) + fraction;
}

bool IsXpOrLaterVersion(uint32_t major, uint32_t minor) {
    return major >= 5 && !(major == 5 && minor == 0);
}

bool IsWindows2000Version(uint32_t major, uint32_t minor) {
    return major == 5 && minor == 0;
}

double GetWindowsVersion() {
    plat::OsVersion version;
    if (!plat::GetOsVersion(version))
        return 0.0;
    return VersionNumberFromParts(version.major, version.minor);
}

// The library refuses to open below XP and picks driver files for Windows 2000;
// neither applies to any Linux kernel, whose numbers must not be read as
// Windows numbers (a 4.x kernel is not "older than XP").
bool IsWindowsXpOrLater() {
    return true;
}

bool IsWindows2000() {
    return false;
}

bool IsWow64() {
    if (sizeof(void*) != 4)
        return false;
    struct utsname name {};
    if (::uname(&name) != 0)
        return false;
    return std::strcmp(name.machine, "x86_64") == 0 || std::strcmp(name.machine, "aarch64") == 0;
}

void SetWow64FsRedirection(bool /*enable*/) {
    // No file-system redirection exists for 32-bit programs on Linux.
}

WindowsVersionInfo WindowsVersionInfo::Current() {
    WindowsVersionInfo info;
    plat::OsVersion version;
    if (plat::GetOsVersion(version)) {
        info.majorVersion = version.major;
        info.minorVersion = version.minor;
    }
    return info;
}

WindowsVersionInfo WindowsVersionInfo::Of(uint32_t major, uint32_t minor, uint8_t productType, uint16_t suiteMask) {
    WindowsVersionInfo info;
    info.majorVersion = major;
    info.minorVersion = minor;
    info.productType = productType;
    info.suiteMask = suiteMask;
    info.succeeded = true;
    return info;
}

bool IsWindowsXPOrNewer(const WindowsVersionInfo& info) {
    return info.succeeded && IsXpOrLaterVersion(info.majorVersion, info.minorVersion);
}

bool IsWindows10OrNewer(const WindowsVersionInfo& info) {
    return info.succeeded && info.majorVersion == 10;
}

bool IsWindows2000(const WindowsVersionInfo& info) { return info.Is(5, 0); }
bool IsWindowsXP(const WindowsVersionInfo& info) { return info.Is(5, 1); }
bool IsWindowsXPEmbedded(const WindowsVersionInfo& info) {
    return info.Is(5, 1) && (info.suiteMask & kSuiteEmbedded) != 0;
}
bool IsWindowsServer2003(const WindowsVersionInfo& info) { return info.Is(5, 2); }
bool IsWindowsVista(const WindowsVersionInfo& info) { return info.Is(6, 0); }
bool IsWindows7(const WindowsVersionInfo& info) { return info.Is(6, 1); }
bool IsWindows8(const WindowsVersionInfo& info) {
    return info.Is(6, 2) && info.productType == kProductTypeWorkstation;
}
bool IsWindowsServer2012(const WindowsVersionInfo& info) {
    return info.Is(6, 2) && info.productType != kProductTypeWorkstation;
}
bool IsWindowsNT4(const WindowsVersionInfo& info) { return info.Is(4, 0); }
bool IsWindows98(const WindowsVersionInfo& info) { return info.Is(4, 10); }
bool IsWindowsMe(const WindowsVersionInfo& info) { return info.Is(4, 90); }
bool IsWindowsNT351(const WindowsVersionInfo& info) { return info.Is(3, 51); }

bool IsWindowsXPOrNewer() { return IsWindowsXpOrLater(); }
// No version query of that kind exists here.
bool IsWindows10OrNewer() { return false; }
bool IsWindowsXP() { return IsWindowsXP(WindowsVersionInfo::Current()); }
bool IsWindowsXPEmbedded() { return IsWindowsXPEmbedded(WindowsVersionInfo::Current()); }
bool IsWindowsServer2003() { return IsWindowsServer2003(WindowsVersionInfo::Current()); }
bool IsWindowsVista() { return IsWindowsVista(WindowsVersionInfo::Current()); }
bool IsWindows7() { return IsWindows7(WindowsVersionInfo::Current()); }
bool IsWindows8() { return IsWindows8(WindowsVersionInfo::Current()); }
bool IsWindowsServer2012() { return IsWindowsServer2012(WindowsVersionInfo::Current()); }
bool IsWindowsNT4() { return IsWindowsNT4(WindowsVersionInfo::Current()); }
bool IsWindows98() { return IsWindows98(WindowsVersionInfo::Current()); }
bool IsWindowsMe() { return IsWindowsMe(WindowsVersionInfo::Current()); }
bool IsWindowsNT351() { return IsWindowsNT351(WindowsVersionInfo::Current()); }

bool EnableWow64FsRedirection(bool enable) {
    SetWow64FsRedirection(enable);
    return false;
}

bool EnumerateProcesses(ProcessEnumCallback callback, intptr_t userValue) {
    if (callback == nullptr)
        return false;
    return plat::EnumerateProcesses([&](uint32_t pid, const std::string& path) {
        return callback(pid, 0, path.c_str(), userValue) != 0;
    });
}

}  // namespace qln::lowlevel

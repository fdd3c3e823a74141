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

bool EnumerateProcesses(ProcessEnumCallback callback, intptr_t userValue) {
    if (callback == nullptr)
        return false;
    return plat::EnumerateProcesses([&](uint32_t pid, const std::string& path) {
        return callback(pid, 0, path.c_str(), userValue) != 0;
    });
}

}  // namespace qln::lowlevel

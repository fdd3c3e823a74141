/*
 * Builds and checks the path base of flash files, and gives access to the object that looks these
 * paths up. MakeFlashFileBase and IsValidFlashFileBase share one layout,
 * folder/serial/flash_serial, and both rely on IsValidSerialNumber, which admits neither slash nor
 * dot. Until an object is installed, SpecialFlashAccess returns one that has no paths.
 */
#include "wrapper/special_flash_access.h"

#include <atomic>

namespace qln::lowlevel {
namespace {

std::atomic<ISpecialFlashAccess*> g_access{nullptr};
constexpr size_t kMaxSerialLength = 64;

std::string_view LastComponent(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

int ISpecialFlashAccess::GetFlashFilePaths(int, std::string& base, std::string& folder) {
    base.clear();
    folder.clear();
    return kFlashPathsNotAvailable;
}

ISpecialFlashAccess& SpecialFlashAccess() {
    static ISpecialFlashAccess notAvailable;
    ISpecialFlashAccess* installed = g_access.load(std::memory_order_acquire);
    return installed ? *installed : notAvailable;
}

// Takes no ownership: the object must stay alive while it is installed or in use. Null brings the
// fallback back.
void SetSpecialFlashAccess(ISpecialFlashAccess* access) { g_access.store(access, std::memory_order_release); }

bool IsValidSerialNumber(std::string_view serial) {
    if (serial.empty() || serial.size() > kMaxSerialLength)
        return false;
    for (char c : serial) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string MakeFlashFileBase(const std::string& folder, std::string_view serial) {
    if (!IsValidSerialNumber(serial))
        return {};
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    base += serial;
    base += "/flash_";
    base += serial;
    return base;
}

// For /d/SN1/flash_SN1 the serial is SN1, and the parent folder must have that name too. A path
// without a slash is refused first, since the parent's length would underflow.
bool IsValidFlashFileBase(const std::string& base) {
    std::string_view path(base);
    const std::string_view file = LastComponent(path);
    if (file.size() == path.size() || file.substr(0, 6) != "flash_")
        return false;
    const std::string_view serial = file.substr(6);
    std::string_view parentPath = path.substr(0, path.size() - file.size() - 1);
    return IsValidSerialNumber(serial) && LastComponent(parentPath) == serial;
}

}  // namespace qln::lowlevel

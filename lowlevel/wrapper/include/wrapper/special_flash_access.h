// What the flash files on disc need of the part that keeps the scanner's
// special flash (stored calibration): where a scanner's flash files live.
// That part installs itself with SetSpecialFlashAccess(); until then the
// answer is "not available" and no flash file name can be formed.
#pragma once
#include <string>
#include <string_view>

namespace qln::lowlevel {

inline constexpr int kFlashPathsNotAvailable = -1;

class ISpecialFlashAccess {
public:
    virtual ~ISpecialFlashAccess() = default;
    // The base name of scanner n's flash files ("<folder>/<serial>/flash_<serial>",
    // see MakeFlashFileBase) and their folder; both empty for a model that keeps
    // no flash files on disc. 0, or kFlashPathsNotAvailable.
    virtual int GetFlashFilePaths(int n, std::string& base, std::string& folder);
};

ISpecialFlashAccess& SpecialFlashAccess();
// Not owned; null restores the default ("not available").
void SetSpecialFlashAccess(ISpecialFlashAccess* access);

// A serial number that may become part of a path: non-empty, at most 64
// characters of A-Z, a-z, 0-9, '_' and '-'.
bool IsValidSerialNumber(std::string_view serial);
// "<folder>/<serial>/flash_<serial>"; empty when the serial number is not valid.
std::string MakeFlashFileBase(const std::string& folder, std::string_view serial);
// True for a base of that form (the last two components agree on a valid serial number).
bool IsValidFlashFileBase(const std::string& base);

}  // namespace qln::lowlevel

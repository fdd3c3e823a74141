// The special-flash services (the scanner's stored calibration) that opening
// a scanner uses. The part that keeps the special flash installs itself with
// SetSpecialFlashService(); without it nothing is cached and a scanner whose
// special flash must be read at open cannot be opened.
#pragma once

namespace qln::lowlevel::api {

inline constexpr int kAllFlashAreas = 4;

class ISpecialFlashService {
public:
    virtual ~ISpecialFlashService() = default;
    // Cached 32-character time stamp of an area (0..3, 4 all); null: unset.
    virtual void SetSpecialFlashTimeStamp(int localScanner, int area, const char* text) = 0;
    // Under the special-flash lock; true on success.
    virtual bool ReadSpecialFlashIfRequired(int localScanner, bool bootMode, bool second, bool rewrittenFromFiles) = 0;
    virtual int UpdateLocalFlashFilesIfRequired(int localScanner) = 0;
    virtual int UpdateSpecialFlashFromLocalFlashFilesIfRequired(int localScanner, bool& scannerUpdated) = 0;
};

// Selects the flash file on disc of a light cycle (cycle instance, flash
// number, lamp position) in the library's scanner object when it keeps flash
// files on disc; true when that file exists.
bool SelectFlashFile(int localScanner, int cycle, int flash, int position);

// Selects the global flash file (remembering the current selection), or the
// remembered one again; false without flash files on disc.
bool SelectGlobalFlashFile(int localScanner, bool global);
// True when the library's scanner object serves the special-flash commands
// from flash files on disc.
bool FlashFilesOnDiscInUse(int localScanner);

ISpecialFlashService* SpecialFlashService();
void SetSpecialFlashService(ISpecialFlashService* service);

}  // namespace qln::lowlevel::api

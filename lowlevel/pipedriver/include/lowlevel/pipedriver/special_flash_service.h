// The special-flash service of the library's pipeline scanners: what opening
// a scanner asks of the stored calibration (read the special flash into the
// pipeline's data model when its time stamps changed, the flash files on
// disc), built from the scanner's pipeline record over the library's
// internal command entries.
#pragma once
#include <cstdint>
#include <functional>

#include "api/special_flash.h"

namespace qln::lowlevel::sf {
class CSpecialFlashAreas;
class CSpecialFlashAtOpen;
}  // namespace qln::lowlevel::sf

namespace qln::lowlevel::pipedriver {

// The service the library installs at its start-up.
api::ISpecialFlashService& TheSpecialFlashService();
// Reads one area of the scanner's special flash (or flash file) into data
// set `dataIndex` of its pipeline, under the special-flash lock.
int ReadSpecialFlashAreaOf(int localScanner, int area, int dataIndex);

// What the buffer commands of a pipeline scanner work with: the areas of its
// special flash (transfer, header table, serialisation of its scanner data)
// and its flash files on disc.
struct SpecialFlashTools {
    sf::CSpecialFlashAreas& areas;
    sf::CSpecialFlashAtOpen& files;
};

// Runs `work` with the scanner's special-flash tools, made from its pipeline
// record for this call; the time-stamp cache and the format version go back
// into the record afterwards. -115 for a scanner number out of range.
int WithSpecialFlash(int localScanner, const std::function<int(SpecialFlashTools&)>& work);

// The per-cycle calibration of the light-cycle mode and lamp position of the
// last window, from the flash files of each cycle (nothing when they were
// loaded last); 0 or the first failing area's result.
int LoadLightCycleModeFromFlash(int localScanner);
// The lamp position from the scanner status (255 on failure); logged in the
// pipeline's log.
int ReadLampPositions(int localScanner, uint8_t& position);

// Asked before an area is read from the scanner and told after a read or
// write: this library keeps no copy of its own, so the answer is always false
// and the area is always read from the scanner.
bool GetExternalSpecialFlashCopy(const char* serial, int area, const char* timeStamp, uint8_t* data, int size,
                                 bool read);

}  // namespace qln::lowlevel::pipedriver

// Light-cycle scanners keep a calibration per light-cycle mode, cycle and lamp
// position in flash files on disc: `LoadLightCycleModeFromFlash` loads the
// files of the mode and lamp position of the last window into the data sets
// of every cycle, and `ReadLampPositions` reads the lamp position from the
// scanner status. Used by the pipeline driver's set window and light-cycle
// mode write, by the scan preparation and by the library's calibration check.
#pragma once
#include <cstdint>
#include <functional>

#include "specialflash/sf_area.h"

namespace qln::lowlevel::sf {

inline constexpr uint8_t kUnknownLampPosition = 255;
inline constexpr int kLampStatusLength = 98;

// The light-cycle fields of a scanner's pipeline record that the load reads
// and the loaded mode and lamp position it updates.
struct LightCycleState {
    int lightCycleMode = 0;
    int lampPosition = 0;
    int nrCycles = 1;
    uint32_t cycleSkipMask = 0;
    int loadedLightCycleMode = 0;
    int loadedLampPosition = 0;
};

// Selects the flash file of (light-cycle mode, cycle, lamp position) in the
// library's scanner object; false when the selection failed, `exists` whether
// the file is there.
using FlashFileSelector = std::function<bool(int mode, int cycle, int lampPosition, bool& exists)>;

// Nothing when mode and lamp position are the ones loaded last. Else per cycle
// (while all went well): the cycle's file selected and its four areas read
// into the cycle's data set, or the defaults of all four areas when the file
// is missing or the cycle is skipped. The loaded fields are updated also
// after a failure. 0 or the first failing area's result.
int LoadLightCycleModeFromFlash(CSpecialFlashAreas& areas, LightCycleState& state, const FlashFileSelector& select);

// The lamp position (bits 0-1 of byte 97 of the 98-byte scanner status, READ
// data type 0x80); 255 on any failure. 0, the sense code of a CHECK
// CONDITION, another result, or 9730 when the status record is too short.
int ReadLampPositions(ISFScanner& scanner, uint8_t& position, const LogFn& log = {});

}  // namespace qln::lowlevel::sf

// The calibration of a light-cycle mode: each cycle's data set loaded from
// the flash files of (light-cycle mode, cycle, lamp position), and the lamp
// position read from the scanner status.
#pragma once
#include <cstdint>

namespace qln::lowlevel::pipedriver {

// What the loading needs of the library: the flash-file selection of its
// scanner object and the area reads of the special flash.
class ILightCycleFlashIo {
public:
    virtual ~ILightCycleFlashIo() = default;
    // Selects the flash file; false when the selection failed, `exists`
    // whether the file is there.
    virtual bool SelectFlashFile(int localScanner, int lightCycleMode, int cycle, int lampPosition,
                                 bool& exists) = 0;
    virtual int ReadArea(int localScanner, int area, int cycle) = 0;
};

// Nothing to do when mode and lamp position are those loaded last. Else per
// cycle: its four areas from the cycle's flash file, or the defaults of all
// areas for a skipped cycle or one without a file. Stops at the first
// failing area; the loaded mode and position are remembered either way.
int LoadLightCycleModeFromFlash(int localScanner);
int LoadLightCycleModeFromFlash(int localScanner, ILightCycleFlashIo& io);

// READ 0x80/0, 98 bytes: the lamp position is bits 0-1 of byte 97 (255 when
// the read fails). 9730 when the status is shorter than 98 bytes or says so
// in byte 28; a CHECK CONDITION gives the sense code.
int ReadLampPositions(int localScanner, uint8_t& position);

}  // namespace qln::lowlevel::pipedriver

// Calibration values that a client reads and changes with READ / WRITE
// BUFFER on a pipeline scanner, answered from the pipeline's scanner data
// instead of the firmware: the patch information (READ BUFFER 0x97), the
// live values (READ / WRITE BUFFER 0xE9), and the rewrites of the scaling
// and of area 1 into the special flash after the parameter blocks were
// erased (WRITE BUFFER 0x3F).
#pragma once
#include <cstdint>

#include "data/scanner_data_col.h"
#include "specialflash/sf_area.h"

namespace qln::lowlevel::pipedriver {

inline constexpr uint8_t kPatchInfoBuffer = 0x97;
inline constexpr uint8_t kLiveValuesBuffer = 0xE9;

// Per camera 12-byte records (start, stop, four references; 16-bit
// big-endian) of the white patch right, the black patch and, when the buffer
// holds 36 n bytes, the white patch left. 0, or -115 when the buffer is
// shorter than 24 n bytes or a record has no data (all records are filled).
int ReadWhiteAndBlackPatchInfo(pipral::IScannerDataCol& col, int cameras, uint8_t* buffer, int length, int dataSet,
                               const sf::LogFn& log = {});
// Per camera boundary: the live alignment rounded half away from zero (signed
// byte) and the whole-pixel live stitch (low byte). -115 below 2 n - 2 bytes.
int ReadLiveValues(pipral::IScannerDataCol& col, uint8_t* buffer, int length);
int ResetLiveValues(pipral::IScannerDataCol& col);

// The scaling area written again (cycle 0, a new time stamp), then the Y
// scaling block (4 or 16 bytes, big-endian) sent to buffer 0x00.
int RewriteScaling(sf::CSpecialFlashAreas& areas, pipral::IScannerDataCol& col, int cycle);
// Area 1 (and with it area 3) written again from cycle `cycle`.
int RewriteCCDAndKPLateStopStartAndLinearity(sf::CSpecialFlashAreas& areas, int cycle);

}  // namespace qln::lowlevel::pipedriver

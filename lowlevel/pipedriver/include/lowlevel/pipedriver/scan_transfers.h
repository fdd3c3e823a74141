// The smaller firmware transfers around a pipeline scan: the light-cycle
// mode data (buffer 0x30) between the scanner and the data sets, the extra
// dummy exposure, the references of the scanner's internal basic
// calibration, the paper-edge offsets and the calculation switches on
// leaving the test mode. All run under the library's API lock and take the
// local scanner number; the scanner is reached through ScanIoOf().
#pragma once
#include <cstdint>

namespace qln::lowlevel::pipedriver {

inline constexpr int kLightCycleBlockSize = 1000;
inline constexpr uint8_t kLightCycleBuffer = 0x30;

// READ BUFFER 0x30 into every data set (until one refuses); nothing is
// returned: a failed read leaves the data sets as they are.
void ReadLightCycleModeDataFromScanner(int localScanner);
// The first scanned cycle's light-cycle block to the scanner (WRITE BUFFER
// 0x30, size field bytes); 0 for an empty block; a CHECK CONDITION gives
// the sense code; -115 when every cycle is skipped.
int SendLightCycleModeDataToScanner(int localScanner);
// SEND 0xFD/0x33 with one byte 1; the result is only logged.
void RequestExtraDummyExposure(int localScanner);
// The six reference bytes of SEND 0xFD/0x24 or 0x26 into every data set;
// a scanner with several modes gets its camera mode again.
int ApplyInternalCalibrationReferences(int localScanner, const uint8_t* references, int length);
// Bytes 4-5 and 6-7 of the paper-edge buffer (ids 8, 0x48): the 1200-dpi
// offset additions of both sides; every mode's shielding is recomputed.
int ApplyEdgeAdjustOffsets(int localScanner, const uint8_t* buffer, int length);
// The permanent calculation list when the test mode is left.
int SetSettingsAtExistTestMode(int localScanner);

}  // namespace qln::lowlevel::pipedriver

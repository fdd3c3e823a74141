// How the scanner library's pipeline driver feeds raw scanner data into a
// pipeline's first pool: what it writes into every raw buffer it takes, and
// how it ends a scan. The driver itself lands with its own work; this is the
// part the pipeline's first stage relies on.
#pragma once
#include <cstdint>

#include "pipeline/buffers/buffer.h"

namespace qln::lowlevel::pipedriver {

// Seconds of empty buffers after which the driver ends a scan as "no data".
inline constexpr int kEmptyDataSeconds = 30;
// Lines rewound per exposure after a stop and restart of the transport.
inline constexpr int kRewindLinesPerExposure = 30;
// Error number of the driver's own failure, carried by its last buffer.
inline constexpr int32_t kDriverErrorNumber = 39;

// Sense code of a check condition as the buffers carry it.
constexpr int32_t SenseCode(uint8_t asc, uint8_t ascq) { return asc * 256 + ascq; }

// A raw buffer holding `bytes` bytes read from the scanner.
inline void FillRawBuffer(tBuffer& buffer, int32_t bytes) { buffer.lNrUsed = bytes; }

// The first buffer after a stop and restart of the scanner's transport.
inline void MarkRestart(tBuffer& buffer, int32_t exposuresPerLine) {
    buffer.NrLineDelayLinesRewind = exposuresPerLine * kRewindLinesPerExposure;
    buffer.UsedExposuresPerLine = exposuresPerLine;
}

// The last buffer of a scan: the read's result (0, or 2 with the sense code;
// 0x3B09 when the scanner reported the end of its data).
inline void EndScan(tBuffer& buffer, int32_t readResult, int32_t senseCode) {
    buffer.lNrUsed = 0;
    buffer.bLastBuffer = true;
    buffer.ReturnVal = readResult;
    buffer.ErrVal = senseCode;
}

// The last buffer after the scanner sent nothing for kEmptyDataSeconds.
inline void EndScanWithoutData(tBuffer& buffer) { EndScan(buffer, kReturnValNoData, 0); }

// The last buffer after the driver itself failed.
inline void EndScanWithError(tBuffer& buffer, int32_t resultCode) { EndScan(buffer, resultCode, 0); }

}  // namespace qln::lowlevel::pipedriver

// Describing a pipeline scanner to its pipeline: the design data read from the
// inquiry pages and READ BUFFER areas (or taken from the model's manager), the
// set-up after the pipeline's Init and the model's calculations.
#pragma once
#include <cstdint>

#include "api/pipeline_driver.h"

namespace qln::lowlevel::pipedriver::design {

// The scanner's buffer size (page 0xC1 bytes 24-27) as the driver uses it:
// capped at 4 MiB, so that no value a scanner reports sizes a buffer beyond
// what the largest model needs.
uint32_t ScannerBufferSize(const uint8_t* c1);
inline constexpr uint32_t kMaxScannerBuffer = 4194304;

int ReadScannerDesignData(int localScanner, api::InquiryPages& pages);
int ConfigurePipral(int localScanner, const uint8_t* c1, const uint8_t* c4);
int SetCalcInPipral(int localScanner);
// The area layout of every mode read again (design start and stop, stitch
// values and limits) for the models whose line gain/offset needs it (types 1
// and 3); 0 when there is nothing to read. The applied mode stays.
int RereadAreaLayout(int localScanner);
// The area layout of the applied mode set up again (design start and stop,
// stitch values and limits, from the scanner or the manager); the library
// runs it after a write of start/stop positions or stitch values went on to
// the scanner.
int GetAreaLayoutOfAppliedMode(int localScanner);
// Calibrated start and stop positions a client writes (6 bytes per camera:
// start at 0-1, end at 3-4) for the image area of every camera; -115 for a
// scanner whose firmware manages its pixels, a short buffer or an end before
// its start or beyond the camera's real pixels (nothing taken then).
int GetPhysicalAndLogicalStartStopCalibrated(int localScanner, int cameras, int resolution, const uint8_t* buffer,
                                             int length);
// White and black patch positions and values a client writes (tables of
// 12-byte records per camera: white right, black, white left); 141 when a
// record lacks its data, -115 for less than two tables.
int GetWhiteAndBlackPatchInfo(int localScanner, int cameras, const uint8_t* buffer, int length);

}  // namespace qln::lowlevel::pipedriver::design

// Readiness and consistency checks of a pipeline scanner: waiting for the
// pipeline and the data retriever to go idle, waiting for the scanner's
// status, the ATAC state, the calibration checks and small helpers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qln::lowlevel::api {
class CApiLockAccess;
}

namespace qln::lowlevel::pipedriver {

// Drains a stopped scan (TryUnlock), then waits up to 20 rounds of 100 ms
// for the pipeline to go idle and the data retriever to end (the API lock,
// when held, is released while it sleeps). 0 when both have stopped (at once
// without a pipeline); -115 when they have not, or the pipeline failed.
int CheckForPipralStopped(int localScanner, api::CApiLockAccess* lock = nullptr);
// What every guard of the driver does first with an exception it caught
// around pipeline calls: the pipeline library's exception report (its log
// line and the client's log callback). The guard then answers its own code.
void ReportPipelineException();
// Waits up to seconds x 5 status reads 200 ms apart for a ready scanner.
bool CheckForScannerReady(int localScanner, int seconds);
// 0 when the scanner reports ready (at once for a conversion or a simulated
// scanner); -115 after 50 rounds; a failed status read's result.
int WaitForScannerStatus(int localScanner, const char* callerText);
// READ data type 0x80, 28 bytes: byte 27 bit 2.
bool IsATACUp(int localScanner);

// Calibration checks over every mode of data set 0 (flag: present).
int CheckAlignment(int localScanner, bool& aligned);
int CheckStitching(int localScanner, bool& stitched);
int CheckProfiles(int localScanner, bool& present);
int CheckCalibration(int localScanner, bool& calibrated);

// Resolutions and binning modes the scanner reports (cached in the record
// until it is closed): X and Y from data set 0's current mode, matched to the
// physical (test suite) or marketing resolution; the binning modes of every
// mode up to the reported X resolution.
int GetReportedResolutionX(int localScanner);
int GetReportedResolutionY(int localScanner);
uint8_t GetReportedBinningModes(int localScanner);
bool IsBinningSupported(int localScanner, int dpi);

// "day/month-year hh:mm:ss" of the local time; "no time stamp" and false
// when it does not fit 33 characters or the buffer.
bool GetTimeStampText(char* text, size_t size);
bool GetTimeStampTextFrom(const char* cTimeText, char* text, size_t size);
// 0 and the value of the light-cycle entry of the mode; 57356 when none.
int FindLightCycleMode(int localScanner, int mode, int& value);
bool IsValidScanDataLength(int length);
const char* GlobalOrLocalText(int flag);
// Stores the byte sum of the data at the version's place of sums (of count
// places) and logs it; nothing without data.
void LogSFVChecksum(int localScanner, int version, uint32_t* sums, int count, const uint8_t* data, size_t length);

}  // namespace qln::lowlevel::pipedriver

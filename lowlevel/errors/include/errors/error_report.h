// The scanner error report "QlnErrors.log": the errors of the scanners, newest
// first, each entry followed by a line of 80 '-'.
//
// Every entry re-reads the report (its first 102 400 bytes), puts the new entry
// in front unless it repeats the newest one (compared from the 20th character
// on, so the weekday and the time of day do not count) and keeps the old
// entries up to the last complete separator. The new report is written to a
// temporary file in the same folder and renamed over the old one, under a lock
// on "QlnErrors.log.lock" that every process takes, so two processes never lose
// each other's entries and a reader never sees half a report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace qln::lowlevel {

inline constexpr std::size_t kErrorReportReadLimit = 102400;  // old content kept at most
inline constexpr std::size_t kErrorReportEntrySize = 5120;    // one entry at most (with its terminator)
inline constexpr std::size_t kErrorReportCompareFrom = 19;    // asctime's weekday, date and time
inline constexpr std::size_t kDiagnosticsEntrySize = 64;      // 16-bit code (big-endian) and 62 characters
inline constexpr std::size_t kDiagnosticsTextSize = 62;

// Kinds of entries.
inline constexpr int kReportDiagnostics = 9;     // data: diagnostics entries, count: their number
inline constexpr int kReportSystemMessage = 5;   // data: one diagnostics entry (code 0) with the message
inline constexpr int kReportSenseMessage = 4;    // data: the message text, count: the sense code
inline constexpr int kReportLibraryError = -1;   // text; data: optional 4-byte result code with count 4

// "USB", "SCSI", "1394", "IP"; a blank for other types.
const char* TransportName(int hardwareType);

// One entry as it goes into the report (at most kErrorReportEntrySize - 1 bytes).
std::string BuildErrorReportEntry(const std::tm& localTime, const char* scannerName, int hardwareType, int kind,
                                  const char* firmware, const void* data, int count, const char* text);

// Writes an entry into the report at `path`. 0 when done (also when the entry
// repeated the newest one); 1 when the old report cannot be read; else the
// Windows error of writing it (5 access denied, 3 path not found, 112 disc
// full, 29 other write failures).
int WriteErrorReportEntryTo(const std::filesystem::path& path, const std::tm& localTime, const char* scannerName,
                            int hardwareType, int kind, const char* firmware, const void* data, int count,
                            const char* text);
// The same into the library's report (GetLibraryErrorLogPath) with the local time now.
int WriteErrorReportEntry(const char* scannerName, int hardwareType, int kind, const char* firmware, const void* data,
                          int count, const char* text);

// What the report needs of the library's entries. The API installs its own
// (the exported entries' bodies, called under the API lock it already holds);
// without it LogQlnError and ReportScannerError write nothing.
struct ErrorReportScannerAccess {
    int (*getHardwareType)(int handle) = nullptr;
    int (*getLastAsc)(int handle) = nullptr;
    int (*setLastAsc)(int handle, int value) = nullptr;
    int (*receiveDiagnostic)(int handle, void* buffer, int length) = nullptr;
    int (*inquiry)(int handle, void* buffer, int length) = nullptr;
    int (*inquiryPage)(int handle, void* buffer, int length, int page) = nullptr;
};
void SetErrorReportScannerAccess(const ErrorReportScannerAccess& access);

// Name and firmware from the scanner's inquiry data, then WriteErrorReportEntry.
void ReportScannerError(int handle, int hardwareType, int kind, const void* data, int count, const char* text);

// After a command that may have left the scanner in an error state: reads the
// scanner's error list and reports it. Always 0.
int LogQlnError(int handle, const char* text);

// The report's cross-process lock file beside the report.
std::filesystem::path ErrorReportLockPath(const std::filesystem::path& reportPath);

}  // namespace qln::lowlevel

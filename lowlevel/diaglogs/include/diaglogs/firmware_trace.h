// The firmware trace reader: when a scan goes wrong, the scanner firmware's
// own text trace (and a second trace on the families that have one) is read
// and copied into the pipeline log between marker lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class CPipral;

namespace qln::lowlevel::diag {

// How the reader reaches the scanner: inquiry pages and READ through the
// scanner interface, READ BUFFER through the library's entry (which takes
// the API lock itself).
class IFirmwareTraceAccess {
public:
    virtual ~IFirmwareTraceAccess() = default;
    virtual int InquiryPage(int scanner, uint8_t* buffer, int length, int page) = 0;
    virtual int ReadBuffer(int scanner, uint8_t* buffer, int mode, int bufferId, uint32_t offset, int length) = 0;
    virtual int Read(int scanner, uint8_t* buffer, int length, int dataType, int qualifier, int* received) = 0;
};

// The trace cache: one for the library.
struct FirmwareTraceCache {
    int32_t iTraceScanner = -1;
    uint8_t bTraceChecked = 0;
    uint8_t bTrace2Checked = 0;
    uint8_t bTraceByReadBuffer = 0;
    uint8_t bTrace2 = 0;
    uint32_t iTraceOffset = 0xFFFFFF;
};

inline constexpr size_t kTraceReplySize = 65552;
inline constexpr int kTraceReadBufferLength = 65520;
inline constexpr int kTraceReadLength = 65548;

// The library's cache (tests reset it with `= {}`).
FirmwareTraceCache& TraceCache();

// Logs the error, then the firmware's trace(s), into `log`.
void ReadHyperTerminalAndLog(IFirmwareTraceAccess& scanner, CPipral& log, int scannerIndex, const char* errorText,
                             int errorNumber);

// The text of a trace reply as it goes into the log: at most `n` bytes from
// `text`, ending at the first zero; control bytes other than tab, CR and LF
// become '.'.
std::string TraceText(const uint8_t* text, size_t n);

}  // namespace qln::lowlevel::diag

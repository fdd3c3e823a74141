// The pipeline's buffer record and its bounds-checked copy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

class CLog;

#pragma pack(push, 1)
// One buffer. Packed: the record crosses the library boundary and the
// scanner library sees the same layout.
struct tBuffer {
    unsigned char* pData;           // the buffer's memory
    unsigned char LineInfo[168];    // bookkeeping of the line(s); bytes 164-167 the marker word
    bool bLastBuffer;               // last buffer of the scan
    int32_t lBufferSize;            // capacity of pData
    int32_t lNrUsed;                // valid bytes in pData
    int32_t ReturnVal;              // result the read reports: 0, 2, or a pipeline result
    int32_t ErrVal;                 // sense code (0x3B09: end of scan data) or result detail
    double ScanStartSeconds;        // start of the scan; -1.0 when unknown
    int32_t NrLineDelayLinesRewind; // lines to rewind after a stop/start; 0 for none
    int32_t UsedExposuresPerLine;   // exposures per line from here on; below 1: no change
    int32_t Nr;                     // sequence number given when handed out for writing
};
#pragma pack(pop)

static_assert(sizeof(tBuffer) == 213);
static_assert(offsetof(tBuffer, LineInfo) == 8);
static_assert(offsetof(tBuffer, bLastBuffer) == 176);
static_assert(offsetof(tBuffer, lBufferSize) == 177);
static_assert(offsetof(tBuffer, lNrUsed) == 181);
static_assert(offsetof(tBuffer, ReturnVal) == 185);
static_assert(offsetof(tBuffer, ErrVal) == 189);
static_assert(offsetof(tBuffer, ScanStartSeconds) == 193);
static_assert(offsetof(tBuffer, NrLineDelayLinesRewind) == 201);
static_assert(offsetof(tBuffer, UsedExposuresPerLine) == 205);
static_assert(offsetof(tBuffer, Nr) == 209);

// Offset of the marker word in LineInfo (byte 172 of the record).
inline constexpr int kLineInfoMarker = 164;

// Sense code of the scanner's end of scan data, and the pipeline's result for
// a scan that ended correctly without any data.
inline constexpr int32_t kErrValEndOfData = 0x3B09;
inline constexpr int32_t kReturnValNoData = 57349;

// Where tBufferCopy was called from (the standard record where the compiler
// and library have it; file, line and function otherwise).
#if defined(__cpp_lib_source_location)
using tCallerLocation = std::source_location;
#else
struct tCallerLocation {
    static constexpr tCallerLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                             const char* function = __builtin_FUNCTION()) {
        tCallerLocation l;
        l.m_file = file;
        l.m_line = line;
        l.m_function = function;
        return l;
    }
    constexpr const char* file_name() const { return m_file; }
    constexpr unsigned line() const { return m_line; }
    constexpr unsigned column() const { return 0; }
    constexpr const char* function_name() const { return m_function; }
    const char* m_file = "";
    unsigned m_line = 0;
    const char* m_function = "";
};
#endif

// Copies `length` bytes from `source` to output->pData + offset. Reports (one
// line in `log`, or the main log when null, whatever the log level) and never
// throws: no output, no source, a negative offset (nothing copied), or a copy
// past lBufferSize (cut to what fits). lNrUsed is not changed. Returns the
// number of bytes copied.
int64_t tBufferCopy(tBuffer* output, int64_t offset, const void* source, int64_t length, CLog* log = nullptr,
                    tCallerLocation location = tCallerLocation::current());

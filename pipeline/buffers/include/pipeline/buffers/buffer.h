// The pipeline's buffer record and its bounds-checked copy.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// What a reader's read of whole lines took from a pipeline's read side.
struct tReadLines {
    int32_t bytes = 0;    // bytes copied to the reader's memory
    bool got = false;     // a read buffer came within the time
    bool whole = false;   // the read buffer was taken completely: its end flag and codes count
    bool last = false;    // it was the scan's last buffer
    int32_t returnVal = 0;
    int32_t errVal = 0;
    unsigned char lineInfo[sizeof(tBuffer::LineInfo)] = {};
};

// The part of a read buffer `b` that a read of at most `capacity` bytes
// takes: all of its `used` bytes when they fit, otherwise whole lines of
// `lineBytes`. Fills `result` (its end flag and codes only when the buffer is
// taken whole, and its line information) and gives the byte count; the
// caller copies the bytes and sets `result.bytes`.
inline int32_t TakeReadLines(const tBuffer& b, int32_t used, int capacity, int lineBytes, tReadLines& result) {
    result.got = true;
    int32_t count = used;
    if (used > capacity) {
        count = lineBytes > 0 && capacity > 0 ? capacity / lineBytes * lineBytes : 0;
    } else {
        // Packed record: its fields are copied, never bound to references.
        result.whole = true;
        result.last = b.bLastBuffer;
        result.returnVal = b.ReturnVal;
        result.errVal = b.ErrVal;
    }
    std::memcpy(result.lineInfo, b.LineInfo, sizeof result.lineInfo);
    return count;
}

// A read of whole lines through a read side's buffer calls: `take()` gives
// the read buffer (null: none came), `give(bytes)` hands back what was read.
// At most `capacity` bytes are copied to `dest`: all of the buffer when it
// fits, otherwise whole lines of `lineBytes`.
template <typename Take, typename Give>
void ReadLinesThrough(Take&& take, Give&& give, unsigned char* dest, int capacity, int lineBytes, tReadLines& result) {
    result = tReadLines{};
    tBuffer* b = take();
    if (!b)
        return;
    const int32_t size = b->lBufferSize;
    const int32_t nrUsed = b->lNrUsed;
    const int32_t count =
        TakeReadLines(*b, std::clamp<int32_t>(nrUsed, 0, std::max<int32_t>(size, 0)), capacity, lineBytes, result);
    if (dest && count > 0)
        std::memcpy(dest, b->pData, static_cast<size_t>(count));
    result.bytes = count;
    give(count);
}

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

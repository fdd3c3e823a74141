// The service's one trace sink: the log file "Spanlar Service.log", opened by
// the service host. Each line has a minimum level; the current level is the
// trace-level word of the shared block, read anew for every line, so the
// settings window changes the amount of tracing while the service runs.
// Every piece is written and flushed at once, so the log is complete up to
// the last piece when the service ends abnormally. Tracing never changes the
// result of an operation: a failed stream loses the text silently.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "usbservice/request_block.h"

namespace usbservice {

class CServiceTrace {
public:
    static CServiceTrace& Instance();

    // The block whose trace-level word is the level (null: level 0).
    void SetBlock(const CRequestBlockView* block) { m_block = block; }
    // Opens `path` for appending and sets mode 1; false (mode 0) when it fails.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_mode == 1 && m_file; }

    // The current level: the block's word (above 4 counts as 4), 0 without a block.
    uint32_t Level() const;
    // True when a line of `level` is written.
    bool On(uint32_t level) const { return IsOpen() && level <= Level(); }

    void Text(const char* text);
    void Text(const std::string& text) { Text(text.c_str()); }
    void Int(int64_t v);
    void UInt(uint64_t v);
    void EndLine() { Text("\n"); }
    // The local time as the C library's ctime text (it brings its own line end).
    void Time();

private:
    int m_mode = 0;
    std::FILE* m_file = nullptr;
    const CRequestBlockView* m_block = nullptr;
};

// One trace line of a minimum level, built from pieces:
//   TraceLine(2) << "Scanner buffers: " << 513;
// The level is tested once; the line ends with "\n", or with the ctime text
// after Time().
class TraceLine {
public:
    explicit TraceLine(uint32_t level) : m_on(CServiceTrace::Instance().On(level)) {}
    ~TraceLine() {
        if (m_on && !m_timed)
            CServiceTrace::Instance().EndLine();
    }
    TraceLine(const TraceLine&) = delete;
    TraceLine& operator=(const TraceLine&) = delete;
    bool on() const { return m_on; }

    TraceLine& operator<<(const char* t) {
        if (m_on)
            CServiceTrace::Instance().Text(t);
        return *this;
    }
    TraceLine& operator<<(const std::string& t) { return *this << t.c_str(); }
    TraceLine& operator<<(int v) { return Signed(v); }
    TraceLine& operator<<(long v) { return Signed(v); }
    TraceLine& operator<<(long long v) { return Signed(v); }
    TraceLine& operator<<(unsigned v) { return Unsigned(v); }
    TraceLine& operator<<(unsigned long v) { return Unsigned(v); }
    TraceLine& operator<<(unsigned long long v) { return Unsigned(v); }
    TraceLine& operator<<(const void* p);
    // Ends the line with the local time.
    TraceLine& Time() {
        if (m_on) {
            CServiceTrace::Instance().Time();
            m_timed = true;
        }
        return *this;
    }

private:
    TraceLine& Signed(long long v) {
        if (m_on)
            CServiceTrace::Instance().Int(v);
        return *this;
    }
    TraceLine& Unsigned(unsigned long long v) {
        if (m_on)
            CServiceTrace::Instance().UInt(v);
        return *this;
    }
    bool m_on;
    bool m_timed = false;
};

// A formatted line (printf rules) written as one piece; the text is cut to
// `bufferSize` - 1 characters (100 for the response checks, 200 for request
// summaries) rather than stopping the service.
void TraceFormat(uint32_t level, std::size_t bufferSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The source location that begins the engine's error lines.
inline constexpr char kEngineSource[] = "usbservice/src/cy_usb_service.cpp";

// An error line of the engine: source location, " line ", site.
struct ErrLine : TraceLine {
    ErrLine(uint32_t level, int site) : TraceLine(level) { *this << kEngineSource << " line " << site; }
};

// Log files: <common application data>/Qln/"Spanlar Service.log" and ".bck".
std::string LogFolder();
std::string LogPath();
std::string BackupPath();
inline constexpr uint64_t kLogRotateAbove = 2097152;
// At service start: a log above 2 MiB moves to the backup (old backup deleted)
// and the log starts empty. True when it rotated.
bool RotateLog(const std::string& log, const std::string& backup);

}  // namespace usbservice

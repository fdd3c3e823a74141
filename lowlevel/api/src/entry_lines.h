// Entry and return lines of the entries, with the names and levels that each
// entry uses (the entry name and the return name may differ by the blank),
// and the small pieces that every entry frame needs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "api/api_state.h"
#include "core/handle_table.h"
#include "core/trace_stream.h"

namespace qln::lowlevel::api {

// The local scanner number of the caller's value (a local number or a
// registered API handle), or -1.
inline int LocalOf(int hScanner) {
    const int n = ScannerHandleTable().ResolveScannerHandle(hScanner);
    return (n >= 0 && n < kLocalScanners) ? n : -1;
}

// Lower-case hexadecimal digits of an argument for the trace lines.
inline std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Marks the start of an image read buffer for trace analysis (scan_entries.cpp).
void TagBuffer(uint8_t* data, int received);

class CEntryLines {
public:
    // Writes the entry line at entryLevel and raises the depth.
    explicit CEntryLines(const char* entryName, int entryLevel = 2, const char* returnName = nullptr)
        : m_returnName(returnName ? returnName : entryName) {
        TraceLine(entryLevel, " ", TraceDashes(), "Entering ", entryName);
        g_iTraceDepth.fetch_add(1);
    }
    // Lowers the depth on every way out, also where no return line was written.
    ~CEntryLines() { g_iTraceDepth.fetch_sub(1); }
    CEntryLines(const CEntryLines&) = delete;
    CEntryLines& operator=(const CEntryLines&) = delete;

    // Return line at the given level; returns the value.
    template <typename T>
    T Return(T value, int level) {
        TraceLine(level, " ", TraceDashes(), "Return value from ", m_returnName, "  : ", static_cast<long long>(value));
        return value;
    }
    // Level 2 for 0, level 1 for a failure.
    int Result(int value) { return Return(value, value == 0 ? 2 : 1); }

private:
    const char* m_returnName;
};

}  // namespace qln::lowlevel::api

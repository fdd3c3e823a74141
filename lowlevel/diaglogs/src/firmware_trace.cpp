/*
 * Fetches the trace text of a scanner's firmware when an error is reported and puts it in the
 * pipeline log. ReadHyperTerminalAndLog logs the error, learns from inquiry pages how the trace is
 * read and whether there is a second one, and hands each reply to LogTrace, which frames the
 * cleaned text. What was learned, and the offset of the next buffer read, stay in one process-wide
 * cache for the last scanner used. No lock is taken here, so calls must not overlap.
 */
#include "diaglogs/firmware_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "diaglogs/buffer_logs.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::diag {
namespace {

const std::string kDashes(97, '-');
constexpr int kInquiryLength = 255;

void Line(CPipral& log, const std::string& text) { log.Log(false, text.c_str()); }

// A format with a single %d may be used too: snprintf ignores the surplus argument.
std::string Printf(const char* format, int a, int b = 0) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

// One trace read and its lines. `textAt` is where the text starts in the
// reply; the text and a closing zero always stay inside the reply.
void LogTrace(CPipral& log, int result, const std::vector<uint8_t>& reply, size_t textAt, bool second) {
    // The length is what the device claims, so it is cut to the room in the reply, which must be
    // kTraceReplySize bytes long. With the text at 8, at most kTraceReplySize - 9 bytes are taken.
    const uint32_t length = ReadBE32(reply.data(), 0);
    const size_t room = kTraceReplySize - textAt - 1;
    const int n = static_cast<int>(std::min<size_t>(length, room));
    if (n > 0 && result == 0) {
        Line(log, kDashes);
        Line(log, Printf(second ? "---------------------------- FW trace 2 - start, iNrBytesRead: %d "
                                  "----------------------------"
                                : "---------------------------- FW trace - start, iNrBytesRead: %d "
                                  "----------------------------",
                         n));
        Line(log, kDashes);
        Line(log, TraceText(reply.data() + textAt, static_cast<size_t>(n)));
        Line(log, kDashes);
        Line(log, second ? "--------------------------------- FW trace 2 - end "
                           "------------------------------------------------"
                         : "--------------------------------- FW trace - end "
                           "------------------------------------------------");
        Line(log, kDashes);
    } else {
        Line(log, kDashes);
        Line(log, Printf(second ? "------------- FW trace 2 - failed or no bytes read, m_ErrorNo: %d, iNrBytesRead: "
                                  "%d ----------"
                                : "------------- FW trace - failed or no bytes read, m_ErrorNo: %d, iNrBytesRead: "
                                  "%d ----------",
                         result, n));
        Line(log, kDashes);
    }
}

}  // namespace

FirmwareTraceCache& TraceCache() {
    static FirmwareTraceCache cache;
    return cache;
}

// Stops at the first zero even before n. Control characters other than tab, CR and LF become dots,
// so the bytes 41 01 42 give "A.B"; bytes from 0x80 up pass unchanged.
std::string TraceText(const uint8_t* text, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n && text[i] != 0; ++i) {
        const uint8_t c = text[i];
        out += (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F ? '.' : static_cast<char>(c);
    }
    return out;
}

void ReadHyperTerminalAndLog(IFirmwareTraceAccess& scanner, CPipral& log, int index, const char* errorText,
                             int errorNumber) {
    Line(log, kDashes);
    Line(log, "ReadHyperTerminalAndLog:");
    Line(log, std::string("   error_txt:") + (errorText ? errorText : ""));
    Line(log, "   error    :" + std::to_string(errorNumber));

    FirmwareTraceCache& c = TraceCache();
    // Another scanner has its own abilities and trace position, so nothing of the previous one may
    // be kept, the offset included.
    if (index != c.iTraceScanner) {
        c = FirmwareTraceCache{};
        c.iTraceScanner = index;
    }
    uint8_t page[kInquiryLength + 1] = {};
    if (!c.bTraceChecked) {
        std::memset(page, 0, sizeof page);
        // The page counts as checked only after a successful inquiry; a failed one is tried again
        // at the next call.
        if (scanner.InquiryPage(index, page, kInquiryLength, 0xC0) == 0) {
            c.bTraceChecked = 1;
            // Byte 3 of an inquiry page is the length after the 4-byte header: 0xC1 = 193 makes
            // 197 bytes, so byte 196 is just present. On a shorter page the flags keep their
            // defaults.
            if (page[3] >= 0xC1) {
                c.bTraceByReadBuffer = page[196] & 1;
                // This bit already settles the second trace, so page 0xC1 need not be asked below.
                if (page[196] & 2) {
                    c.bTrace2 = 1;
                    c.bTrace2Checked = 1;
                }
            }
        }
    }

    std::vector<uint8_t> reply(kTraceReplySize, 0);
    if (c.bTraceByReadBuffer) {
        const int r = scanner.ReadBuffer(index, reply.data(), 1, 0xF0, c.iTraceOffset, kTraceReadBufferLength);
        // Bytes 4 to 7 hold the offset for the next read, which is why the text starts at 8 here
        // and at 4 in the other reply. An empty reply leaves the offset where it was.
        if (ReadBE32(reply.data(), 0) > 0) c.iTraceOffset = ReadBE32(reply.data(), 4);
        LogTrace(log, r, reply, 8, false);
    } else {
        int received = 0;
        const int r = scanner.Read(index, reply.data(), kTraceReadLength, 0xF0, 0x10, &received);
        LogTrace(log, r, reply, 4, false);
    }

    if (!c.bTraceByReadBuffer && !c.bTrace2Checked) {
        std::memset(page, 0, sizeof page);
        if (scanner.InquiryPage(index, page, kInquiryLength, 0xC1) == 0) {
            c.bTrace2Checked = 1;
            // Same rule as above: 4 + 125 = 129 bytes are needed for byte 128 to be present.
            if (page[3] >= 125) {
                const uint8_t family = page[128];
                c.bTrace2 = family == 18 || family == 24 || family == 25 || family == 26;
            }
        }
    }
    if (c.bTrace2) {
        // Cleared so that the first trace's length and text cannot be logged again as the second
        // if this read delivers nothing.
        std::fill(reply.begin(), reply.end(), 0);
        int received = 0;
        const int r = scanner.Read(index, reply.data(), kTraceReadLength, 0xF0, 0x20, &received);
        LogTrace(log, r, reply, 4, true);
    }
}

}  // namespace qln::lowlevel::diag

/*
 * Builds trace lines and hands each one to the stream in a single Write. Entry, Return and
 * LogHresult ask Enabled first, so a disabled level costs no string building.
 */
#include "scanner_trace.h"

#include <cstdio>

#include "core/trace_stream.h"

namespace qln::lowlevel::scannertrace {

bool Enabled(int level) {
    return g_iTraceLevel.load(std::memory_order_relaxed) >= level && GetTraceStream() != nullptr;
}

void WriteLine(const std::string& body) {
    // WriteLine does not check the level, and it tests the stream itself because it can be called
    // without Enabled.
    CTraceStream* stream = GetTraceStream();
    if (!stream)
        return;
    std::string line;
    line.reserve(body.size() + 64);
    line += g_szProcessTag;
    line += body;
    line += "\n";
    stream->Write(line);
}

void Entry(int level, const char* name) {
    if (Enabled(level))
        WriteLine(" " + TraceDashes() + "Entering " + name);
}

void Return(int level, const char* name, long value) {
    if (Enabled(level))
        WriteLine(" " + TraceDashes() + "-Return value from " + name + "  : " + std::to_string(value));
}

void LogHresult(const std::string& message, uint32_t code) {
    if (!Enabled(1))
        return;
    char hres[32];
    // Padded to eight digits: code 5 gives " hres=0x00000005".
    std::snprintf(hres, sizeof hres, " hres=0x%08x", code);
    WriteLine(" " + message + hres);
}

}  // namespace qln::lowlevel::scannertrace

/*
 * Formats raw device buffers, whose fields are big-endian, as readable text. The gain/offset and
 * light-level functions first check the length against the camera count, then write a title and
 * the records to the pipeline log; the set-window dump goes to the trace stream instead, byte by
 * byte. ReadBE32 and WriteBE32 check no bounds, so their caller must guarantee four bytes at the
 * position.
 */
#include "diaglogs/buffer_logs.h"

#include <cstdio>
#include <string>

#include "core/trace_stream.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::diag {
namespace {

int Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// A line of more than 255 characters is cut by snprintf, not overrun.
void LogLine(CPipral& log, bool error, const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    log.Log(error, line);
}

}  // namespace

uint32_t ReadBE32(const uint8_t* bytes, size_t position) {
    const uint8_t* p = bytes + position;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void WriteBE32(uint8_t* buffer, size_t position, uint32_t value) {
    uint8_t* p = buffer + position;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// The RGB records of all cameras come first (3 x 8 bytes each), then one 8-byte grey record per
// camera. With three cameras 96 bytes are needed, and the grey record of camera 2 is at 72 + 16 =
// 88.
int LogAnalogGainOffsetBuffer(CPipral& log, int cameras, const uint8_t* data, int length) {
    const long long need = 32LL * (cameras > 0 ? cameras : 0);
    if (!data || cameras <= 0 || length < need) {
        LogLine(log, true, "Unexpected length in buffer 0x38, no logging performed: %d", length);
        return 0;
    }
    log.Log(false, "Analogue gain/offset values");
    auto record = [&](const char* kind, int cam, int colour, const uint8_t* p) {
        LogLine(log, false, "%s, cam: %d, color %d: oo %d, og %d, eo %d, eg %d", kind, cam, colour, Be16(p),
                Be16(p + 2), Be16(p + 4), Be16(p + 6));
    };
    for (int k = 0; k < cameras; ++k)
        for (int c = 0; c < 3; ++c) record("RGB", k, c, data + 24 * k + 8 * c);
    for (int k = 0; k < cameras; ++k) record("Grey", k, 3, data + 24 * cameras + 8 * k);
    return 0;
}

int LogLightLevelBuffer(CPipral& log, int cameras, int bufferId, const uint8_t* data, int length,
                        const char* title) {
    // Only 0x18 carries a fourth value per camera, hence the wider stride: two cameras need 16
    // bytes there, but 12 for the other ids.
    const int size = bufferId == 0x18 ? 8 : 6;
    if (!data || cameras <= 0 || length < static_cast<long long>(size) * cameras) {
        LogLine(log, true, "Unexpected length in buffer 0x18 || 0x19 || 0x1B, no logging performed: %d", length);
        return 0;
    }
    log.Log(false, title ? title : "");
    for (int k = 0; k < cameras; ++k) {
        const uint8_t* p = data + size * k;
        LogLine(log, false, "%d, %d, %d", Be16(p), Be16(p + 2), Be16(p + 4));
        if (bufferId == 0x18) LogLine(log, false, "%d", Be16(p + 6));
    }
    return 0;
}

void LogSetWindowBuffer(const uint8_t* data, int length) {
    if (g_iTraceLevel.load(std::memory_order_relaxed) <= 0 || !data || length <= 0) return;
    // The length field of the command is 16 bits wide.
    const int n = length > 0xFFFF ? 0xFFFF : length;
    TraceLine(1, " SetWindow: (length = ", n, ")");
    for (int i = 0; i < n; ++i) TraceLine(1, "Buffer[", i, "]= ", static_cast<int>(data[i]));
    TraceLine(1, " -----------: ");
}

}  // namespace qln::lowlevel::diag

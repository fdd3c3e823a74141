// Diagnostic logs of the buffers that pass through READ BUFFER, WRITE BUFFER
// and SET WINDOW on a pipeline scanner, and the driver's big-endian field
// helpers. The logs only read the data; the buffer logs always return 0.
#pragma once
#include <cstddef>
#include <cstdint>

class CPipral;

namespace qln::lowlevel::diag {

// The 32-bit big-endian value at `position`.
uint32_t ReadBE32(const uint8_t* bytes, size_t position);
// Writes `value` big-endian at `position`.
void WriteBE32(uint8_t* buffer, size_t position, uint32_t value);

// Analogue gain and offset buffer (id 0x38) of a scanner with `cameras`
// cameras (data set 0): one line per camera and colour, then one per camera
// for gray, into the pipeline log. Needs 32 bytes per camera.
int LogAnalogGainOffsetBuffer(CPipral& log, int cameras, const uint8_t* data, int length);

// Light-level buffers 0x18 (8-byte records), 0x19, 0x1B, 0x1C (6-byte
// records): the caller's title, then the values of each camera.
int LogLightLevelBuffer(CPipral& log, int cameras, int bufferId, const uint8_t* data, int length,
                        const char* title);

// The SET WINDOW parameter list, one byte per line, into the library trace
// (only when its level is above 0).
void LogSetWindowBuffer(const uint8_t* data, int length);

}  // namespace qln::lowlevel::diag

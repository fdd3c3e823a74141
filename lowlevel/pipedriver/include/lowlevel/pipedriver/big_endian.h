// Multi-byte values exchanged with the scanner (inquiry pages, READ/WRITE
// BUFFER contents, status records, parameter lists) are big-endian: the one
// place where the driver reads and writes them.
#pragma once
#include <cstdint>

namespace qln::lowlevel::pipedriver {

inline uint32_t ReadBe16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline int ReadBe16Signed(const uint8_t* p) { return static_cast<int16_t>(ReadBe16(p)); }
inline uint32_t ReadBe32(const uint8_t* p) { return (ReadBe16(p) << 16) | ReadBe16(p + 2); }
inline int32_t ReadBe32Signed(const uint8_t* p) { return static_cast<int32_t>(ReadBe32(p)); }

inline void WriteBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void WriteBe32(uint8_t* p, uint32_t v) {
    WriteBe16(p, v >> 16);
    WriteBe16(p + 2, v);
}

}  // namespace qln::lowlevel::pipedriver

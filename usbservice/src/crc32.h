// The CRC that protects the USB request and response records: the reflected
// CRC-32 with polynomial 0xEDB88320, register starting at 0xFFFFFFFF and no
// final inversion (CRC-32/JAMCRC). A CRC over zero bytes is 0xFFFFFFFF.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace usbservice {

class CCrc32 {
public:
    CCrc32() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            m_table[i] = c;
        }
    }
    uint32_t operator()(const uint8_t* data, std::size_t length) const {
        uint32_t r = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < length; ++i)
            r = (r >> 8) ^ m_table[(r ^ data[i]) & 0xFFu];
        return r;
    }

private:
    std::array<uint32_t, 256> m_table{};
};

// One table for the process (built on first use).
inline uint32_t Crc32(const uint8_t* data, std::size_t length) {
    static const CCrc32 crc;
    return crc(data, length);
}

}  // namespace usbservice

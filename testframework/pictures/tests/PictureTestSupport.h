// Small pictures made from numbers, for the picture tests.
#pragma once
#include <cstdint>
#include <vector>

#include "pictures/Picture.h"

namespace pictest {

// A gray (bpp 1) or RGB (bpp 3) picture of the given bytes, one camera A over
// the whole width unless counts are given.
inline void Make(CPicture& pic, int type, int width, int height, const std::vector<uint8_t>& bytes)
{
    pic.CreateFilled(300, width, height, type, 0, 0, 0);
    for (size_t i = 0; i < bytes.size() && i < static_cast<size_t>(pic.m_iReceived); ++i)
        pic.m_Buffer[i] = bytes[i];
}

inline std::vector<uint8_t> Bytes(const CPicture& pic)
{
    if (!pic.m_Buffer || pic.m_iReceived <= 0)
        return {};
    return std::vector<uint8_t>(pic.m_Buffer, pic.m_Buffer + pic.m_iReceived);
}

// A gray picture whose pixel (x, y) is (x * 7 + y * 13) & 0xFF, or RGB with
// the channels c added.
inline void Ramp(CPicture& pic, int type, int width, int height)
{
    pic.CreateFilled(300, width, height, type, 0, 0, 0);
    const int p = type == PIC_RGB ? 3 : 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < p; ++c)
                pic.m_Buffer[(static_cast<size_t>(y) * width + x) * p + c] = static_cast<uint8_t>(x * 7 + y * 13 + c * 50);
}

}  // namespace pictest

// Synthetic stitch-area pictures: the second camera's part repeats the first
// camera's texture shifted by a known offset, so the analysis must find it.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>

#include "pictures/Picture.h"

namespace livestitchtest {

// Camera 1's pixel count and the resolution of the pictures made here; the
// analysis then matches column P - R/6 against P + R/6.
inline constexpr int kResolution = 600;
inline constexpr int kCameraPixels = 400;
inline constexpr int kWidth = 640;
inline constexpr int kMatchDistance = 2 * (kResolution / 6);

using Texture = std::function<double(double x, double y, int channel)>;

// Noise without structure: whole-pixel offsets match exactly, all others badly.
inline double Noise(double x, double y, int channel)
{
    uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(std::floor(x))) * 73856093u ^
                 static_cast<uint32_t>(static_cast<int32_t>(std::floor(y))) * 19349663u ^
                 static_cast<uint32_t>(channel) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h & 0xFF;
}

// Smooth on a scale of a few pixels, so a fractional shift lies between two
// whole-pixel matches.
inline double Smooth(double x, double y, int channel)
{
    const double p = channel * 1.3;
    return 128.0 + 55.0 * std::sin(x / 2.7 + p) * std::cos(y / 3.9 - p) + 45.0 * std::sin((x + 1.7 * y) / 4.4 + p);
}

inline uint8_t Clamp(double v) { return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

// An RGB picture of `height` rows whose columns from the camera border on show
// the texture moved right by shiftX and down by shiftY (beyond the match
// distance).
inline void MakeStitchPicture(CPicture& picture, int height, double shiftX, double shiftY, const Texture& texture)
{
    picture.CreateFilled(kResolution, kWidth, height, PIC_RGB, 0, 0, 0);
    picture.SetCameraPixels(1, kCameraPixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool second = x >= kCameraPixels;
            const double sx = second ? x - kMatchDistance - shiftX : x;
            const double sy = second ? y - shiftY : y;
            picture.SetPixel(x, y, Clamp(texture(sx, sy, 0)), Clamp(texture(sx, sy, 1)), Clamp(texture(sx, sy, 2)));
        }
}

}  // namespace livestitchtest

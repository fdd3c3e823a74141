// The averaged lines of a CIS calibration line scan: one byte per pixel for
// red, green, blue and gray, the length in pixels and the resolution of the
// scan that filled them (-1 once released).
#pragma once
#include <cstdint>
#include <memory>

class LineAverageBuffers {
public:
    static constexpr int kRed = 0;
    static constexpr int kGreen = 1;
    static constexpr int kBlue = 2;
    static constexpr int kGray = 3;
    static constexpr int kChannels = 4;

    LineAverageBuffers() = default;
    // Allocates the four buffers zeroed; none when length is 0 or less (the
    // length is then 0).
    LineAverageBuffers(int length, int resolution) { Create(length, resolution); }
    LineAverageBuffers(const LineAverageBuffers&) = delete;
    LineAverageBuffers& operator=(const LineAverageBuffers&) = delete;

    // Frees and reallocates all four buffers.
    void Create(int length, int resolution);
    // Frees the buffers; length 0, resolution -1.
    void Release();

    // Channel 0 red, 1 green, 2 blue, 3 gray; null for any other channel or
    // when nothing is allocated.
    uint8_t* Buffer(int channel);
    const uint8_t* Buffer(int channel) const;
    int Length() const { return m_iLength; }
    int Resolution() const { return m_iResolution; }

private:
    std::unique_ptr<uint8_t[]> m_pBuffers[kChannels];
    int32_t m_iLength = 0;
    int32_t m_iResolution = -1;
};

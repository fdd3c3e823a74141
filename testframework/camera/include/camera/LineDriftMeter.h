// CLineDriftMeter: how far the brightness of a continuously scanned line has
// drifted. Lines are summed per channel in blocks of N; the first complete
// block is the reference, and every later block gives per pixel
// 50 + 10 x (the change of the pixel's mean against the reference, in grey
// levels), limited to 0..100.
#pragma once
#include <cstdint>
#include <vector>

class CLineDriftMeter {
public:
    static constexpr int kChannels = 4;  // red, green, blue, gray
    static constexpr int kGray = 3;

    CLineDriftMeter();
    ~CLineDriftMeter();

    void Free();
    // Drops every buffer and the reference; a length above 0 makes new,
    // zeroed buffers of that many pixels.
    void Alloc(int length);
    // Colour mode 4 feeds the gray channel from greenOrGray; any other mode
    // feeds red, green and blue. Every line holds the allocated length; a
    // null line feeds nothing, and nothing is fed while there are no buffers.
    void AddLines(int colourMode, const uint8_t* red, const uint8_t* greenOrGray, const uint8_t* blue,
                  const uint8_t* fourth);

    // Per channel, in the record's order.
    std::vector<uint8_t> m_Result[kChannels];
    std::vector<int32_t> m_Sum[kChannels];
    std::vector<int32_t> m_Reference[kChannels];
    int32_t m_iCount[kChannels] = {};
    bool m_bTakeReference[kChannels] = {true, true, true, true};
    int32_t m_iBlockSize = 100;
    int32_t m_iLength = 0;

private:
    void AddChannel(int channel, const uint8_t* line);
};

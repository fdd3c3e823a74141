// Histogram of one channel of a picture area, shared by the statistics and
// the line finders. The area must lie inside the received data.
#pragma once
#include <cstdint>

class CPicture;

namespace pictures_internal {

// 256 bins of the bytes of channel `channel` of every pixel in the inclusive
// rectangle.
void ChannelHistogram(const CPicture& pic, int top, int left, int right, int bottom, int channel, uint32_t* bins);

}  // namespace pictures_internal

// The local straight-line fits of the combined black profile: for every
// element of one camera, the least-squares line through the valid (> 0)
// values of its channel in a window around it, evaluated at the element.
#pragma once
#include <cstdint>
#include <vector>

namespace basiccal {

// The window each element's fit used: [start, end) of its channel's elements.
struct FitWindow {
    int64_t start = 0;
    int64_t end = 0;
};

// Fits elements first .. last (inclusive) of an interleaved profile of
// `channels` channels into fitted[first .. last]. W is the full window in
// elements, M the smallest one near the camera's ends. A window without a
// slope (no spread of positions) gives the channel's mean. Returns -1, or the
// channel that has no valid value (nothing is written then). `windows`, when
// given, receives one window per element.
int FitBlackProfileCamera(const int32_t* profile, int64_t first, int64_t last, int channels, int64_t W, int64_t M,
                          int camera, int32_t* fitted, std::vector<FitWindow>* windows);

}  // namespace basiccal

// The arithmetic of the elapsed time control and the focus results control,
// without widgets: the time split of a tick count and the percent figures of
// focus values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qln::optotune {

// ---- Elapsed time -----------------------------------------------------------

struct ElapsedTime {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    bool operator==(const ElapsedTime&) const = default;
};
// The time from start to now, both 32-bit millisecond ticks that wrap:
// s = (now - start + 500) / 1000 in unsigned 32-bit arithmetic (the nearest
// second), split into hours, minutes and seconds.
ElapsedTime SplitElapsed(uint32_t startTick, uint32_t nowTick);
// "%d:%d%d:%d%d" (1:05:09; the hours are not padded).
std::string FormatElapsed(const ElapsedTime& time);

// ---- Focus results ----------------------------------------------------------

// int((value + 0.005) * 100), truncated (values of 1.0 = 100 percent).
int FocusPercent(double value);
// int(limit * 100), truncated (the limits on the camera overview).
int LimitPercent(double limit);
// Where camera i of n and the transition after it stand on a control of
// the width: the pitch p = width / (n + 1) (double), the camera at
// int((i + 1) * p), the transition at int((i + 1) * p + p / 2).
int FocusCameraX(int camera, int cameras, int width);
int FocusTransitionX(int transition, int cameras, int width);
// The summary's "Absolute" figure: half the smallest positive entry of the
// focus line over the first camera's pixels from start + 30 up to (not
// including) stop - 30, at most 500; the pixels outside the line are not
// read, and none at all when start or stop is unknown (negative). A line
// without a positive entry there gives 0: nothing was measured.
struct FocusAbsolute {
    int percent = 0;
    bool found = false;
    bool operator==(const FocusAbsolute&) const = default;
};
FocusAbsolute AbsoluteFocus(const int32_t* line, size_t length, int start, int stop);
// The summary's pass mark of the "Absolute" figure.
inline constexpr int kAbsoluteFocusLimit = 60;

}  // namespace qln::optotune

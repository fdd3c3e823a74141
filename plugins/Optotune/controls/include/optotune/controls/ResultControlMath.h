// The arithmetic of the elapsed time control and the focus results control,
// without widgets: the time split of a tick count and the percent figures of
// focus values.
#pragma once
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

}  // namespace qln::optotune

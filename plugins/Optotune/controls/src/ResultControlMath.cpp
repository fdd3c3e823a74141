/*
 * Turns measured values into what a result view shows: elapsed time, whole percentages, pixel
 * columns and a lowest focus reading. The functions keep no state, and those that scale doubles go
 * through Truncate, which keeps the result in int range.
 */
#include "optotune/controls/ResultControlMath.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace qln::optotune {

ElapsedTime SplitElapsed(uint32_t startTick, uint32_t nowTick)
{
    // Unsigned subtraction stays right across one wrap of the tick counter, and adding 500 rounds
    // to the nearest second: 3661600 elapsed ticks give 3662 s, shown as 1:01:02.
    const uint32_t s = (nowTick - startTick + 500U) / 1000U;
    ElapsedTime t;
    t.hours = static_cast<int>(s / 3600U);
    t.minutes = static_cast<int>((s % 3600U) / 60U);
    t.seconds = static_cast<int>(s % 60U);
    return t;
}

std::string FormatElapsed(const ElapsedTime& time)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d:%d%d:%d%d", time.hours, time.minutes / 10, time.minutes % 10,
                  time.seconds / 10, time.seconds % 10);
    return text;
}

namespace {

int Truncate(double v)
{
    // The negated test also catches NaN, which becomes 0.
    if (!(v > static_cast<double>(INT_MIN)))
        return v != v ? 0 : INT_MIN;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace

int FocusPercent(double value)
{
    // The added 0.005 rounds where LimitPercent cuts: 0.257 gives 26 here and 25 there.
    return Truncate((value + 0.005) * 100);
}

int LimitPercent(double limit)
{
    return Truncate(limit * 100);
}

int FocusCameraX(int camera, int cameras, int width)
{
    // Width 600 with 2 cameras gives p = 200: cameras at 200 and 400, transition 0 halfway at 300.
    const double p = static_cast<double>(width) / (static_cast<double>(cameras) + 1.0);
    return Truncate((camera + 1) * p);
}

int FocusTransitionX(int transition, int cameras, int width)
{
    const double p = static_cast<double>(width) / (static_cast<double>(cameras) + 1.0);
    return Truncate((transition + 1) * p + p * 0.5);
}

// Ignores 30 elements at each end, takes the smallest positive value, caps it at 1000 and halves
// it: 640 gives 320. Without a positive value, found stays false.
FocusAbsolute AbsoluteFocus(const int32_t* line, size_t length, int start, int stop)
{
    FocusAbsolute result;
    if (line == nullptr || start < 0 || stop < 0)
        return result;
    const int64_t from = std::max<int64_t>(static_cast<int64_t>(start) + 30, 0);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(stop) - 30, static_cast<int64_t>(length));
    int32_t m = 1000;
    for (int64_t x = from; x < to; ++x) {
        const int32_t v = line[x];
        if (v > 0) {
            result.found = true;
            m = std::min(m, v);
        }
    }
    result.percent = result.found ? m / 2 : 0;
    return result;
}

}  // namespace qln::optotune

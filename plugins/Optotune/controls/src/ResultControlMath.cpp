#include "optotune/controls/ResultControlMath.h"

#include <cstdio>

namespace qln::optotune {

ElapsedTime SplitElapsed(uint32_t startTick, uint32_t nowTick)
{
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

}  // namespace qln::optotune

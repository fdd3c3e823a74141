/*
 * Turns the texts of the test settings into a noise limit from 1 to 20 and an adjust time in
 * seconds, both through one conversion that gives 0 where the text holds no leading number.
 */
#include "noise/NoiseSettings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "environment/LegacySettings.h"

namespace noise {

namespace {
constexpr char kNotFound[] = "Not Found";

// atoi's reading (leading blanks, a sign, digits, the rest ignored), held in
// the int range where atoi's result would be undefined.
int IntOfText(const char* text)
{
    // strtoll stops at the ends of its own range, so 99999999999 ends at INT_MAX here.
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}
}  // namespace

std::string ModelSection(uint8_t modelByte)
{
    char name[8];
    std::snprintf(name, sizeof name, "0x%X", static_cast<unsigned>(modelByte));
    return name;
}

int NoiseLimitOfText(const char* text)
{
    int limit = kDefaultNoiseLimit;
    if (text)
        limit = IntOfText(text);
    // Zero, negative and unreadable texts fall back to 5, not to the nearest bound: -3 gives 5, 12
    // stays 12, 50 gives 20.
    if (limit <= 0)
        limit = kDefaultNoiseLimit;
    if (limit >= kMaxNoiseLimit)
        limit = kMaxNoiseLimit;
    return limit;
}

int ReadNoiseLimit(uint8_t modelByte)
{
    std::string value;
    const bool found = ReadTestIniValue(ModelSection(modelByte), "NoiseTest", kNotFound, value);
    return NoiseLimitOfText(found ? value.c_str() : nullptr);
}

AdjustTime ReadAdjustTime(bool firmwareKeepsTime)
{
    if (firmwareKeepsTime)
        return {kFixedAdjustTime, true};
    std::string value;
    if (!ReadTestIniValue("Miscellaneous", "CORVATH_ADJUST_TIME", kNotFound, value))
        return {0, false};
    // A text that is no number still counts as found, with 0 seconds; AdjustQ8 then adjusts in
    // full without the missing-key message.
    return {IntOfText(value.c_str()), true};
}

}  // namespace noise

#include "basic/Strings.h"

#include <array>
#include <cstdio>
#include <utility>

namespace basic {

namespace {

constexpr std::array<std::pair<int, const char*>, 14> kStrings = {{
    {kLampTestTitle, "5. Lamp Test"},
    {kMotorTestTitle, "6. Motor Test"},
    {kSetLampOn, "&Set lamp ON"},
    {kSetLampOff, "&Set lamp OFF"},
    {kLampIsOn, "Lamp is ON   "},
    {kLampIsOff, "Lamp is OFF"},
    {kForward, "Forward     "},
    {kReverse, "Reverse     "},
    {kStopped, "Stopped     "},
    {kMaximumSpeed, "Maximum speed (%d Hz)        "},
    {kMinimumSpeed, "Minimum speed (%d Hz)        "},
    {kReducedSpeed, "Reduced speed (%d Hz)        "},
    {kLightIsOn, "Light is ON  (%d)"},
    {kLightIsOff, "Light is OFF  (%d)"},
}};

}  // namespace

const std::string& BasicString(int id)
{
    static const std::array<std::pair<int, std::string>, kStrings.size()> texts = [] {
        std::array<std::pair<int, std::string>, kStrings.size()> t;
        for (std::size_t i = 0; i < kStrings.size(); ++i) t[i] = {kStrings[i].first, kStrings[i].second};
        return t;
    }();
    static const std::string empty;
    for (const auto& [key, text] : texts)
        if (key == id) return text;
    return empty;
}

std::string FormatString(int id, int value)
{
    const std::string& format = BasicString(id);
    // Every text of the table with a number holds exactly one "%d".
    const std::size_t at = format.find("%d");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + std::to_string(value) + format.substr(at + 2);
}

}  // namespace basic

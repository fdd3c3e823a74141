#include "basic/Reports.h"

#include <cctype>
#include <cstdio>

#include "basic/Strings.h"

namespace basic {

namespace {

// atoi over at most kFrequencyBoxMax characters, without its overflow: a
// value beyond the int range reads as that range's end.
long long LeadingNumber(std::string_view text)
{
    text = text.substr(0, std::min(text.size(), kFrequencyBoxMax));
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFFLL) value = 0x80000000LL;  // stays out of any range below
    }
    return negative ? -value : value;
}

}  // namespace

std::array<uint8_t, kLampCommandLength> LampCommand(bool on)
{
    return {0x00, 0x13, 0x00, 0x03, static_cast<uint8_t>(on ? 1 : 0), 0x00, 0x00};
}

LampReportView DecodeLampReport(const LampReport& r, int currentPicture)
{
    LampReportView v;
    v.picture = currentPicture;
    if (r[6] == 1) {
        v.button = BasicString(kSetLampOff);
        v.lamp = BasicString(kLampIsOn);
        v.lampState = 1;
    } else {
        v.button = BasicString(kSetLampOn);
        v.lamp = BasicString(kLampIsOff);
        v.lampState = 2;
    }
    v.light = FormatString(r[5] > kStandardLightThreshold ? kLightIsOn : kLightIsOff, r[5]);
    if (r[4] == 0) {
        v.lamp = kReportNotValidText;
        v.light.clear();
        v.picture = 0;
        return v;
    }
    const int type = r[7];
    if (type == 255) return v;
    char text[64];
    if (type == 1) {
        std::snprintf(text, sizeof text, "Lamp Type: LED ( LCAE %c %d )", static_cast<char>(r[8]), r[9]);
        v.type = text;
        v.profile = std::string("Profile valid: ") + (r[10] == 1 ? "Valid" : "Invalid");
        v.picture = r[10] == 1 ? 1 : 2;
    } else if (type == 4) {
        v.type = "Lamp Type: LED";
    } else {
        v.type = "Lamp Type: Light Tube ( LCAx )";
    }
    return v;
}

std::string LightText593(int reading, bool lowThreshold)
{
    return FormatString(reading > (lowThreshold ? 10 : 100) ? kLightIsOn : kLightIsOff, reading);
}

FrequencyRange DecodeFrequencyReport(const FrequencyReport& r)
{
    return {r[6] << 8 | r[7], r[8] << 8 | r[9]};
}

int DecodeMotorState(const MotorStateReport& r) { return r[4]; }

std::string DirectionText(int direction)
{
    return BasicString(direction == 0 ? kForward : direction == 1 ? kReverse : kStopped);
}

std::string SpeedText(uint16_t frequency, const FrequencyRange& range)
{
    if (frequency == kMinimumSpeedCode) return FormatString(kMinimumSpeed, range.min);
    if (frequency == kMaximumSpeedCode) return FormatString(kMaximumSpeed, range.max);
    return FormatString(kReducedSpeed, frequency);
}

std::string HzText(int hz) { return "(" + std::to_string(hz) + " Hz)"; }

uint16_t StandardFrequencyFromBox(std::string_view text, const FrequencyRange& range, uint16_t current)
{
    std::string digits;
    for (char c : text.substr(0, std::min(text.size(), kFrequencyBoxMax)))
        if (c != ',' && c != '.') digits += c;
    const long long value = LeadingNumber(digits);
    if (value == range.min) return kMinimumSpeedCode;
    // The block carries two bytes: a larger value would be sent cut.
    if (value > range.min && value <= 0xFFFF) return static_cast<uint16_t>(value);
    return current;
}

uint16_t Frequency593FromBox(std::string_view text, const FrequencyRange& range, uint16_t current)
{
    const long long value = LeadingNumber(text);
    if (value > range.min && value < range.max) return static_cast<uint16_t>(value);
    if (value == range.min) return kMinimumSpeedCode;
    if (value == range.max) return kMaximumSpeedCode;
    return current;
}

}  // namespace basic

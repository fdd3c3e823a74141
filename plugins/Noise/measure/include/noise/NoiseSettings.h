// What the noise test reads of the legacy test settings ("Kaldor6.ini"
// beside the program, sections redirected through "ALIAS"): the noise limit
// of the scanner's model and the adjust time of the adjustment before the
// scan.
#pragma once
#include <cstdint>
#include <string>

namespace noise {

inline constexpr int kDefaultNoiseLimit = 5;
inline constexpr int kMaxNoiseLimit = 20;
// The adjust time of scanners whose firmware keeps it (page 193 byte 124 bit 0).
inline constexpr int kFixedAdjustTime = 300;

// The model's section: the byte in hexadecimal capitals without a leading
// zero ("0xA" for 10).
std::string ModelSection(uint8_t modelByte);
// The limit of a key's text (null when the key is missing): its atoi value,
// 0 or less giving 5 and 20 or more giving 20.
int NoiseLimitOfText(const char* text);
// The limit read from the model's section, key "NoiseTest".
int ReadNoiseLimit(uint8_t modelByte);

struct AdjustTime {
    int seconds = 0;
    bool found = false;  // false: the ini key is missing (seconds 0)
};
// 300 when the firmware keeps the time (the ini is then not read), else the
// atoi value of "CORVATH_ADJUST_TIME" in section "Miscellaneous".
AdjustTime ReadAdjustTime(bool firmwareKeepsTime);

}  // namespace noise

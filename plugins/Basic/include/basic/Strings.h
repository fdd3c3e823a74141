// The Basic plug-in's string table (compiled texts; the trailing blanks are
// part of the texts: the dialogs' fixed-width labels rely on them).
#pragma once
#include <string>

namespace basic {

inline constexpr int kLampTestTitle = 500;
inline constexpr int kMotorTestTitle = 501;
inline constexpr int kSetLampOn = 502;
inline constexpr int kSetLampOff = 503;
inline constexpr int kLampIsOn = 504;
inline constexpr int kLampIsOff = 505;
inline constexpr int kForward = 509;
inline constexpr int kReverse = 510;
inline constexpr int kStopped = 511;
inline constexpr int kMaximumSpeed = 512;
inline constexpr int kMinimumSpeed = 513;
inline constexpr int kReducedSpeed = 514;
inline constexpr int kLightIsOn = 515;
inline constexpr int kLightIsOff = 516;

// The text with that id; empty for an id the table does not hold.
const std::string& BasicString(int id);

// printf-style formatting of a table text with one int.
std::string FormatString(int id, int value);

}  // namespace basic

// The diagnostic blocks of the lamp and motor tests and the decoders that
// turn the scanner's reports into the dialogs' texts. Every decoder takes the
// report as a fixed-size array, so nothing past it is ever read.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace basic {

inline constexpr std::size_t kLampReportLength = 11;
inline constexpr std::size_t kFrequencyReportLength = 11;
inline constexpr std::size_t kMotorStateReportLength = 5;
inline constexpr std::size_t kLampCommandLength = 7;

using LampReport = std::array<uint8_t, kLampReportLength>;
using FrequencyReport = std::array<uint8_t, kFrequencyReportLength>;
using MotorStateReport = std::array<uint8_t, kMotorStateReportLength>;

// 00 13 00 03, byte 4 the lamp (1 on, 0 off), 0 0.
std::array<uint8_t, kLampCommandLength> LampCommand(bool on);

// The standard lamp dialog's texts after one report.
struct LampReportView {
    std::string button;   // 1005
    std::string lamp;     // 1025
    std::string light;    // 1026
    std::string type;     // 1051
    std::string profile;  // 1052
    int lampState = 2;    // 1 on, 2 off
    int picture = 0;      // the picture state after the report
};
// A light reading above this shows the light as on (standard dialog).
inline constexpr int kStandardLightThreshold = 75;
inline constexpr char kReportNotValidText[] = "Test result is not valid.\nLamp is possibly set to OFF.";
LampReportView DecodeLampReport(const LampReport& report, int currentPicture);

// The 593 dialog's light text: above 10 (low threshold) or 100 counts as on.
std::string LightText593(int reading, bool lowThreshold);

// Motor command: 00 14 00 n, then n parameter bytes (n = 4, 7 or 10).
inline constexpr uint16_t kMaximumSpeedCode = 0xFFFF;
inline constexpr uint16_t kMinimumSpeedCode = 0xFFFE;
struct MotorBlock {
    std::array<uint8_t, 14> bytes{0x00, 0x14, 0x00, 0x04};
    int ParameterCount() const { return bytes[3]; }
    void SetParameterCount(int n) { bytes[3] = static_cast<uint8_t>(n); }
    std::size_t Length() const { return 4u + bytes[3]; }
    int Direction() const { return bytes[4]; }
    void SetDirection(int d) { bytes[4] = static_cast<uint8_t>(d); }
    uint16_t Frequency() const { return static_cast<uint16_t>(bytes[6] << 8 | bytes[7]); }
    void SetFrequency(uint16_t f)
    {
        bytes[6] = static_cast<uint8_t>(f >> 8);
        bytes[7] = static_cast<uint8_t>(f);
    }
    void SetFeeder(bool on) { bytes[8] = on ? 1 : 0; }
    void SetGear(bool on) { bytes[9] = on ? 1 : 0; }
    void SetRamping(bool on) { bytes[10] = on ? 1 : 0; }
    void SetCurrent(int c) { bytes[11] = static_cast<uint8_t>(c); }
    void SetMicroSteps(int s) { bytes[12] = static_cast<uint8_t>(s); }
    void SetFastDecay(bool on) { bytes[13] = on ? 1 : 0; }
};

struct FrequencyRange {
    int min = 0;
    int max = 0;
};
// Bytes 6-7 the minimum, 8-9 the maximum, big-endian.
FrequencyRange DecodeFrequencyReport(const FrequencyReport& report);
// Byte 4: the direction the motor runs in (0, 1 or 2).
int DecodeMotorState(const MotorStateReport& report);

// Texts 509-511 after a direction; any other value reads as stopped.
std::string DirectionText(int direction);
// Texts 512-514 after the block's frequency.
std::string SpeedText(uint16_t frequency, const FrequencyRange& range);
// "(%d Hz)".
std::string HzText(int hz);

// The step frequency box. The standard dialog drops ',' and '.', then takes
// a value above the minimum as it is (also above the maximum) and the minimum
// as its code; a value below it, or one that does not fit the block's two
// bytes, leaves `current`. The 593 dialog takes min < value < max, the
// minimum and the maximum as their codes, else keeps `current`. Both read
// at most 50 characters.
inline constexpr std::size_t kFrequencyBoxMax = 50;
uint16_t StandardFrequencyFromBox(std::string_view text, const FrequencyRange& range, uint16_t current);
uint16_t Frequency593FromBox(std::string_view text, const FrequencyRange& range, uint16_t current);

}  // namespace basic

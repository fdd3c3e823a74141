// What the original guide's sensors report, without Qt: the status record's
// thickness (OTAC) sensor and its change value, the original-guide sensor
// test's answer (lower, upper and roller sensors), the warning rule of the
// roller sensor, and inquiry page 200's sensor set. Every decoder takes the
// bytes actually received and reads nothing past them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

class CScanner;

namespace guidecheck {

inline constexpr int kStatusBytes = 255;
inline constexpr int kDiagnosticBytes = 6;
inline constexpr int kPage200Bytes = 255;
inline constexpr int kPage200 = 200;
inline constexpr int kStatusDataType = 128;
// The status bytes the sensor test needs (byte 50 the highest): a shorter
// record counts as a failed read.
inline constexpr std::size_t kStatusNeeded = 51;
// Family numbers from this one on have the thickness sensor instead of the
// scanner's own original-guide sensor test.
inline constexpr int kFirstNewerFamily = 28;
// Page 200 byte 25: the sensor set (32 bits). The test serves a thickness
// sensor (bit 2) without the auto-guide lower, upper and roller sensors
// (bits 7, 8, 9).
inline constexpr uint32_t kSensorMaskBits = 0x384;
inline constexpr uint32_t kThicknessOnly = 0x004;

using StatusRecord = std::array<uint8_t, kStatusBytes>;

// Byte 50 × 65536 + byte 31 × 256 + byte 27; -1 for a record shorter than
// kStatusNeeded.
int32_t CombinedValue(const uint8_t* status, std::size_t received);
// Bit 2 of byte 27; off for a record shorter than kStatusNeeded.
bool ThicknessOn(const uint8_t* status, std::size_t received);

struct GuideSensors {
    bool lower = false;
    bool upper = false;
    bool roller = false;
};
// Byte 4 bit 7, byte 5 bits 0 and 1 of the sensor test's answer; missing
// bytes read inactive.
GuideSensors DecodeGuideSensors(const uint8_t* answer, std::size_t received);

// The roller sensor before the bottom one, once until both are inactive
// again. Step returns true when the warning is to be shown and the bell rung.
struct RollerWarning {
    bool warned = false;
    // True while the warning text is to stay (cleared when both are inactive).
    bool Step(const GuideSensors& sensors, bool& clearText);
};

// Page 200 byte 25 as a big-endian 32-bit value; all ones when the page is
// shorter.
uint32_t SensorMask(const uint8_t* page, std::size_t received);
bool SensorSetSupported(uint32_t mask);
// Page 200 byte 28 bit 2: the thickness sensor for the wizard.
bool WizardSensorPresent(const uint8_t* page, std::size_t received);

// Reads 255 status bytes (data type 128, qualifier 0) into `record` (zeros
// first); the real error of a failure; `received` the bytes that came.
int ReadStatusRecord(CScanner& scanner, StatusRecord& record, int& received);
// The wizard's sensor state now: a failed or short read is off.
bool ReadThicknessSensor(CScanner& scanner);
// The wizard's support check: a scanner of the newer group whose page 200
// can be read and has the thickness sensor.
bool WizardSupported(CScanner& scanner);
// Page 200 byte 25's mask of the scanner (all ones when unreadable).
uint32_t ReadSensorMask(CScanner& scanner);

}  // namespace guidecheck

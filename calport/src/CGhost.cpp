/*
 * Simulates key presses and sensor states on the scanner and reads the state of its real sensors.
 * All of it uses one data type, with the qualifier choosing the action.
 */
#include "calport/CGhost.h"

namespace {
constexpr uint8_t kGhostDataType = 0x85;
constexpr uint16_t kReadRealSensors = 2;
}  // namespace

int CGhost::SendCommand(BoolCommandType type, bool on)
{
    uint8_t data[1] = {static_cast<uint8_t>(on ? 1 : 0)};
    return m_scanner.ScanSend(data, sizeof data, kGhostDataType, type);
}

int CGhost::SendCommand(MaskCommandType type, uint32_t mask)
{
    // The mask is sent with its highest byte first, the order GetRealSensors reads in.
    uint8_t data[4] = {static_cast<uint8_t>(mask >> 24), static_cast<uint8_t>(mask >> 16),
                       static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask)};
    return m_scanner.ScanSend(data, sizeof data, kGhostDataType, type);
}

int CGhost::SetKey(KeyType key, bool pressed) { return SendCommand(pressed ? PressKeys : ReleaseKeys, key); }

int CGhost::SetSensor(SensorType sensor, bool set) { return SendCommand(set ? SetSensors : ClearSensors, sensor); }

int CGhost::GetRealSensors(uint32_t& bits)
{
    uint8_t data[8] = {};
    int received = 0;
    const int result = m_scanner.ScanRead(data, sizeof data, kGhostDataType, kReadRealSensors, received);
    if (result != 0) {
        // After a failed read every bit is set, so the caller is not left with an old value.
        bits = 0xFFFFFFFFu;
        return result;
    }
    // Only the first four of the eight bytes read are used.
    bits = uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
    return 0;
}

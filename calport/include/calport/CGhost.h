// Ghost (PC-made) operator keys and paper sensors: SEND/READ data type 0x85,
// the qualifier selects the command.
#pragma once
#include <cstdint>

#include "calport/CScannerInterface.h"
#include "calport/CalportExport.h"

class CALPORT_API CGhost {
public:
    enum MaskCommandType : uint16_t { PressKeys = 0, ReleaseKeys = 1, SetSensors = 2, ClearSensors = 3 };
    enum BoolCommandType : uint16_t { GhostSensors = 4, GhostKeysOnly = 5, GhostSensorsOnly = 6 };
    enum KeyType : uint32_t { KeyBackward = 2, KeyForward = 4 };
    enum SensorType : uint32_t {};

    explicit CGhost(CScannerInterface& scanner) : m_scanner(scanner) {}

    int SetKey(KeyType key, bool pressed);
    int SetSensor(SensorType sensor, bool set);
    int EnableGhostSensors(bool on) { return SendCommand(GhostSensors, on); }
    int EnableGhostKeysOnly(bool on) { return SendCommand(GhostKeysOnly, on); }
    int EnableGhostSensorsOnly(bool on) { return SendCommand(GhostSensorsOnly, on); }
    // The real sensor bits; all set when the read fails.
    int GetRealSensors(uint32_t& bits);

private:
    int SendCommand(BoolCommandType type, bool on);
    int SendCommand(MaskCommandType type, uint32_t mask);

    CScannerInterface& m_scanner;
};

#pragma once

#include <cstdint>
#include <string>

#include "run/SerialPort.h"

class CLogger;

namespace qln::worker {

// The station's mains power switch, filled from the setup.
struct PowerSwitchRecord {
  std::string commandOn;
  std::string commandOff;
  int32_t port = 0;           // n of "COMn"
  int32_t characterPause = 0; // milliseconds after every character
  CLogger* logger = nullptr;  // null: nothing is logged
};

inline constexpr int32_t kPowerSwitchBaud = 9600;
// ERROR_SERIAL_NO_DEVICE and ERROR_BAD_COMMAND, used by the callers as result codes.
inline constexpr int32_t kPowerSwitchNoDevice = 1118;
inline constexpr int32_t kPowerSwitchBadCommand = 22;

// One switching of the scanner's mains power; the port is open only while it lasts.
class CPowerCycling {
 public:
  // 0 done; 1118 when the port did not open or the switch did not take the
  // wake-up character; 22 when the command was not sent whole; -1 when an
  // exception ended the switching.
  static int32_t RunSwitchPower(const PowerSwitchRecord& record, bool on);

  explicit CPowerCycling(const PowerSwitchRecord& record) : m_owner(record) {}
  int32_t InitiateComPort();
  int32_t SwitchPower(bool on);
  void ClosePort() { m_serial.Close(); }

 private:
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const PowerSwitchRecord& m_owner;
  CSerialPort m_serial;
};

}  // namespace qln::worker

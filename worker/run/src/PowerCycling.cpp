#include "run/PowerCycling.h"

#include <cstdarg>
#include <cstdio>

#include "Sharedstate/Logger.h"

namespace qln::worker {

void CPowerCycling::Log(const char* format, ...) {
  if (m_owner.logger == nullptr)
    return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_owner.logger->WriteLine(0, LogWithTimeStamp, text);
}

int32_t CPowerCycling::InitiateComPort() {
  Log("CPowerCycling::InitiateComPort. m_serial.Open\tnPort=%i\tnBaud=%i", m_owner.port, kPowerSwitchBaud);
  if (!m_serial.Open(m_owner.port, kPowerSwitchBaud)) {
    Log("CPowerCycling::InitiateComPort. m_serial.Open FAILED");
    return kPowerSwitchNoDevice;
  }
  Log("CPowerCycling::InitiateComPort. m_serial.WriteCommandAndReply\tcmd=%s", "'");
  if (!m_serial.WriteCommandAndReply("'", m_owner.characterPause)) {
    Log("CPowerCycling::InitiateComPort. m_serial.WriteCommandAndReply FAILED");
    return kPowerSwitchNoDevice;
  }
  return 0;
}

int32_t CPowerCycling::SwitchPower(bool on) {
  const std::string& command = on ? m_owner.commandOn : m_owner.commandOff;
  Log("CPowerCycling::SwitchPower. m_serial.WriteCommandAndReply\tcmd=%s", command.c_str());
  if (!m_serial.WriteCommandAndReply(command, m_owner.characterPause)) {
    Log("--CPowerCycling::SwitchPower. m_serial.WriteCommandAndReply FAILED");
    return kPowerSwitchBadCommand;
  }
  return 0;
}

int32_t CPowerCycling::RunSwitchPower(const PowerSwitchRecord& record, bool on) {
  CPowerCycling powerCycling(record);
  try {
    const int32_t opened = powerCycling.InitiateComPort();
    if (opened != 0) {
      powerCycling.Log("CPowerCycling::RunSwitchPower. powerCycling.InitiateComPort FAILED");
      powerCycling.ClosePort();
      return opened;
    }
    const int32_t result = powerCycling.SwitchPower(on);
    powerCycling.ClosePort();
    return result;
  } catch (...) {
    powerCycling.ClosePort();
    return -1;
  }
}

}  // namespace qln::worker

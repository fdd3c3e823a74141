// The temperature checks: the temperature the scanner measures now against a
// lower and an upper limit (task 55), and the usage statistics' thirteen
// temperature areas, of which the required ones must have been reached and,
// with a threshold, one below and one above it (task 51).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskTempSensor = 51;
inline constexpr int32_t kTaskCheckActualSensorTemperature = 55;
// "TaskSettingsCheckActualSensorTemperature: Temperature not within legal range."
inline constexpr int kErrorTemperatureRange = 1081;
// "Scanner is sending an unexpected amount of data, ..."
inline constexpr int kErrorUnexpectedData = 1120;
// "Error reading scanner statistics."
inline constexpr int kErrorStatistics = 1030;
// "Temperature Sensor Test has failed. Not all required temperature ranges have been reached."
inline constexpr int kErrorTemperatureAreas = 1040;
// "FidelloWorker: Caught an exception."
inline constexpr int kErrorCaughtException = 800;
inline constexpr int kTemperatureAreaCount = 13;

class CCheckActualSensorTemperature {
 public:
  // Reads and checks the temperature; the result is kept too.
  int DoTest();

  CScanner* m_ptrScanner = nullptr;
  int32_t m_iResult = 0;
  int32_t m_iActualTemperature = -10;
  int32_t m_iMinimum = -1;
  int32_t m_iMaximum = -1;
};

class CTaskCheckActualSensorTemperature : public CTaskBase {
 public:
  explicit CTaskCheckActualSensorTemperature(CScanner* scanner);
  ~CTaskCheckActualSensorTemperature() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;

  CCheckActualSensorTemperature m_Check;
};

class CTaskTempSensor : public CTaskBase {
 public:
  explicit CTaskTempSensor(CScanner* scanner);
  ~CTaskTempSensor() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;

  std::array<bool, kTemperatureAreaCount> m_Required{};
  std::array<bool, kTemperatureAreaCount> m_Reached{};
  int32_t m_iThreshold = -1;
};

// The area of a threshold: the first whose upper bound is at least it.
int TemperatureAreaOf(int threshold);

void LaunchCheckActualSensorTemperature(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchTempSensor(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker

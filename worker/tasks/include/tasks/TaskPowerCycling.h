// The power cycling test: a proxy of the item "F29. Power Cycling" of the
// outside plug-in Wearloop, which switches the scanner's mains power through
// the station's power switch; it receives a PowerCyclingData record built
// from the setup's switch and the task's values at the run.
#pragma once

#include <cstdint>
#include <string>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskPowerCyclingNumber = 29;
// A failed power cycling is recorded under the bar code task's number.
inline constexpr int32_t kPowerCyclingRecordedNumber = 2;

class CTaskPowerCycling : public CTaskLoadDLL {
 public:
  explicit CTaskPowerCycling(CScanner* scanner);
  ~CTaskPowerCycling() override;

  int DoTaskUnsafe() override;
  void SaveResultSpecial() override {}

  void FillRecord(PowerCyclingData& record) const;

  std::string m_strPowerSwitchCommandOn;
  std::string m_strPowerSwitchCommandOff;
  // n of the switch's "COMn".
  int32_t m_iComPort = -1;
  int32_t m_iCyclesWanted = -1;
  int32_t m_iRuntimeWanted = -1;
  int32_t m_iMinSecondsSleepAfterPowerOn = 0;
  int32_t m_iMinSecondsSleepAfterPowerOff = 2;
  int32_t m_iSleepBetweenCharacters = 0;
  int32_t m_iMaxNrRetriesWhenError = 5;
};

}  // namespace qln::worker

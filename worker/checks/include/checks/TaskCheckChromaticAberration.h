// The chromatic aberration check: the lateral chromatic aberration of every
// camera (CLateralChromaticAberration) measured once on the sheet's ruler;
// the largest X and the largest Y fractile over the cameras held against two
// limits (833, then 834). Task 9.
//
// The measurement sets the scanner's colour matrices to unity; PostTask
// writes back the ones it remembered.
#pragma once

#include <cstdint>
#include <string>

#include "measure/LateralChromaticAberration.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckChromaticAberration = 9;
// "TaskCheckChromaticAberration: Test failed with unknown error."
inline constexpr int kErrorChromaticUnknown = 832;
// "95% fractile limit for X exceeded."
inline constexpr int kErrorChromaticX = 833;
// "95% fractile limit for Y exceeded."
inline constexpr int kErrorChromaticY = 834;

class CTaskCheckChromaticAberration : public CTaskBase {
 public:
  explicit CTaskCheckChromaticAberration(CScanner* scanner);
  ~CTaskCheckChromaticAberration() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;
  // The task's code after the measurement ran: its own code or 832 when it
  // failed, else the limits' verdict on its largest X and Y.
  int Judge(bool succeeded);

  CLateralChromaticAberration m_Measurement;
  double m_dLimitX = -1.0;
  double m_dLimitY = -1.0;
  double m_dLargestX = 0.0;
  double m_dLargestY = 0.0;
};

// The launcher of task 9.
void LaunchCheckChromaticAberration(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker

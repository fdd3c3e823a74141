// The A2 CIS position and focus adjustment: a proxy of Sidetrim's position
// adjustment or focus adjustment wizard, chosen by the settings' Wizard.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskA2CISPositionAdjustmentNumber = 89;

class CTaskA2CISPositionAdjustment : public CTaskLoadDLL {
 public:
  explicit CTaskA2CISPositionAdjustment(CScanner* scanner);
  ~CTaskA2CISPositionAdjustment() override;

  // "71. A2 CIS Position Adjustment" when the settings' Wizard is false,
  // else the wizard; then the base PreTask.
  int PreTask() override;
  void SaveResultSpecial() override;
};

}  // namespace qln::worker

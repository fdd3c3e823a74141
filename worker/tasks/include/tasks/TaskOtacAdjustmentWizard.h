// The OTAC adjustment wizard: a proxy of Guidecheck's item.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskOtacAdjustmentWizardNumber = 94;

class CTaskOtacAdjustmentWizard : public CTaskLoadDLL {
 public:
  explicit CTaskOtacAdjustmentWizard(CScanner* scanner);
  ~CTaskOtacAdjustmentWizard() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

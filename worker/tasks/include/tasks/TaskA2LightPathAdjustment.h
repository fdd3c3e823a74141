// The A2 light path adjustment: a proxy of Sidetrim's item; the measured
// scan line, mirror carriage and SWU values against the entry's limits are
// its result lines.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskA2LightPathAdjustmentNumber = 73;

class CTaskA2LightPathAdjustment : public CTaskLoadDLL {
 public:
  explicit CTaskA2LightPathAdjustment(CScanner* scanner);
  ~CTaskA2LightPathAdjustment() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker

// The mirror carriage adjustment: a proxy of an item Sidetrim does not offer
// (the task then ends with error 1069 before the run).
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskMirrorCarriageAdjustmentNumber = 65;

class CTaskMirrorCarriageAdjustment : public CTaskLoadDLL {
 public:
  explicit CTaskMirrorCarriageAdjustment(CScanner* scanner);
  ~CTaskMirrorCarriageAdjustment() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

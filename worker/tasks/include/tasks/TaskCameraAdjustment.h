// The camera adjustment: a proxy of Optotune's item, which leaves its
// per-camera results in the entry's record; the task writes them with the
// OAP alignment report.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCameraAdjustmentNumber = 31;

class CTaskCameraAdjustment : public CTaskLoadDLL {
 public:
  explicit CTaskCameraAdjustment(CScanner* scanner);
  ~CTaskCameraAdjustment() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker

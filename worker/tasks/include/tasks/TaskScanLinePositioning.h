// The scan-line positioning: a proxy of an item Sidetrim does not offer (the
// task then ends with error 1069 before the run).
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskScanLinePositioningNumber = 64;

class CTaskScanLinePositioning : public CTaskLoadDLL {
 public:
  explicit CTaskScanLinePositioning(CScanner* scanner);
  ~CTaskScanLinePositioning() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

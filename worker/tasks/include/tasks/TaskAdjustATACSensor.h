// The adjustment of the original guide (ATAC) sensors: a proxy of
// Guidecheck's item.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskAdjustATACSensorNumber = 41;

class CTaskAdjustATACSensor : public CTaskLoadDLL {
 public:
  explicit CTaskAdjustATACSensor(CScanner* scanner);
  ~CTaskAdjustATACSensor() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

// The cleaning of the scanner: a proxy of Checkbench's item, whose dialog
// stays open until the operator closes it.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCleanScannerNumber = 59;

class CTaskCleanScanner : public CTaskLoadDLL {
 public:
  explicit CTaskCleanScanner(CScanner* scanner);
  ~CTaskCleanScanner() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

// The CIS element test: a proxy of Checkbench's item, recorded as the CIS
// focus jig test.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCISElementNumber = 83;

class CTaskCISElement : public CTaskLoadDLL {
 public:
  explicit CTaskCISElement(CScanner* scanner);
  ~CTaskCISElement() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker

// The A2 CIS jig test: a proxy of Checkbench's item, which measures the
// focus and MTF of the cameras on the jig.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskA2CISJigTestNumber = 91;

class CTaskA2CISJigTest : public CTaskLoadDLL {
 public:
  explicit CTaskA2CISJigTest(CScanner* scanner);
  ~CTaskA2CISJigTest() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker

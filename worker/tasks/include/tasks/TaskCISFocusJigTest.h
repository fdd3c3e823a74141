// The CIS focus jig test: a proxy of Checkbench's item.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCISFocusJigTestNumber = 60;

class CTaskCISFocusJigTest : public CTaskLoadDLL {
 public:
  explicit CTaskCISFocusJigTest(CScanner* scanner);
  ~CTaskCISFocusJigTest() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker

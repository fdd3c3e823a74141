// The CIS match test: a proxy of Checkbench's item.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCISMatchNumber = 61;

class CTaskCISMatch : public CTaskLoadDLL {
 public:
  explicit CTaskCISMatch(CScanner* scanner);
  ~CTaskCISMatch() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

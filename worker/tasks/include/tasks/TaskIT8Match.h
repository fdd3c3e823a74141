// The IT8 match test: a proxy of Checkbench's item.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskIT8MatchNumber = 62;

class CTaskIT8Match : public CTaskLoadDLL {
 public:
  explicit CTaskIT8Match(CScanner* scanner);
  ~CTaskIT8Match() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

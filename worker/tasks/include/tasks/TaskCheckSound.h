// The sound check: a proxy of Checkbench's item with the entry's record.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCheckSoundNumber = 81;

class CTaskCheckSound : public CTaskLoadDLL {
 public:
  explicit CTaskCheckSound(CScanner* scanner);
  ~CTaskCheckSound() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

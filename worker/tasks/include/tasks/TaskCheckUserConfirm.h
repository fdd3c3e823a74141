// The user confirmation check: a proxy of Checkbench's item, which asks the
// operator to confirm each text of the entry; one result line per text.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCheckUserConfirmNumber = 86;

class CTaskCheckUserConfirm : public CTaskLoadDLL {
 public:
  explicit CTaskCheckUserConfirm(CScanner* scanner);
  ~CTaskCheckUserConfirm() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker

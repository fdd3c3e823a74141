// The operator panel key test: a proxy of Panelprobe's interactive item, in
// which the operator presses every key of the panel.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCheckKeyNumber = 39;

class CTaskCheckKey : public CTaskLoadDLL {
 public:
  explicit CTaskCheckKey(CScanner* scanner);
  ~CTaskCheckKey() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

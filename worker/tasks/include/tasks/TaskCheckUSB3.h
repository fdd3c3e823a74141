// The USB 3 check: a proxy of Checkbench's item, which transfers 4 MB
// blocks and may reconnect the scanner under a new handle; the worker then
// goes on with that handle.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCheckUSB3Number = 85;

class CTaskCheckUSB3 : public CTaskLoadDLL {
 public:
  explicit CTaskCheckUSB3(CScanner* scanner);
  ~CTaskCheckUSB3() override;

  // Takes over a new handle (above 0) the item left; the item's "handle
  // changed" code 1141 is then no failure. Then the base PostTask.
  int PostTask() override;
  void SaveResultSpecial() override;
};

}  // namespace qln::worker

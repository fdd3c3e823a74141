// The set-MAC-address task: a proxy of the item of the outside plug-in
// "Task.dll" ("libTask.so" beside the program), after which the scanner is
// rebooted (it takes the new address at its start) and put back into its
// test state.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskSetMacAddress = 52;

class CTaskSetMacAddress : public CTaskLoadDLL {
 public:
  explicit CTaskSetMacAddress(CScanner* scanner);
  ~CTaskSetMacAddress() override;

  // Reboots, enters test mode again when the task had entered it, enables
  // the default test calculations, then releases the plug-in; the first
  // failure ends it (the plug-in is then freed with the task).
  int PostTask() override;
  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

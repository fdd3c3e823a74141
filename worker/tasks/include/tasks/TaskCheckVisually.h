// The visual check: a proxy of Checkbench's item. Its launcher, which also
// builds the bar code and basic calibration tasks the item may run, belongs
// with the basic calibration plug-in.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

class CTaskCheckVisually : public CTaskLoadDLL {
 public:
  explicit CTaskCheckVisually(CScanner* scanner);
  ~CTaskCheckVisually() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

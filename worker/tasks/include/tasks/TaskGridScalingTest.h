// The grid scaling test of the outside plug-in Gridstep. Its launcher hands
// the item a prepared A2 camera adjustment collection task, which the item
// may run; the worker destroys it with the grid task.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskGridScalingTestNumber = 66;

class CTaskGridScalingTest : public CTaskLoadDLL {
 public:
  explicit CTaskGridScalingTest(CScanner* scanner);
  ~CTaskGridScalingTest() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker

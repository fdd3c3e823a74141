// The setting of the scanner's model: a proxy of Checkbench's item.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskSetModelNumber = 77;

class CTaskSetModel : public CTaskLoadDLL {
 public:
  explicit CTaskSetModel(CScanner* scanner);
  ~CTaskSetModel() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

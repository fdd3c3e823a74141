// The A2 star test of the outside plug-in Tremora.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskA2StarTestNumber = 69;

class CTaskA2StarTest : public CTaskLoadDLL {
 public:
  explicit CTaskA2StarTest(CScanner* scanner);
  ~CTaskA2StarTest() override;
  void SaveResultSpecial() override;
};

}  // namespace qln::worker

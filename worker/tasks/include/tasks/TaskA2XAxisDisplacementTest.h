// The A2 X-axis displacement test of the outside plug-in Tremora; it shares
// the vibration test's record.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskA2XAxisDisplacementTestNumber = 68;

class CTaskA2XAxisDisplacementTest : public CTaskLoadDLL {
 public:
  explicit CTaskA2XAxisDisplacementTest(CScanner* scanner);
  ~CTaskA2XAxisDisplacementTest() override;
  void SaveResultSpecial() override;
};

}  // namespace qln::worker

// The combined A2 vibration test of the outside plug-in Tremora: Y axis, X
// axis and slant lines in one run.
#pragma once

#include <cstdint>

#include "tasks/MechanicalProxyKinds.h"

namespace qln::worker {

inline constexpr int32_t kTaskCombinedA2VibrationTestNumber = 84;

class CTaskCombinedA2VibrationTest : public CTaskTremoraProxy {
 public:
  explicit CTaskCombinedA2VibrationTest(CScanner* scanner);
  ~CTaskCombinedA2VibrationTest() override;
  void SaveResultSpecial() override;
};

}  // namespace qln::worker

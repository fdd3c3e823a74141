// The A2 vibration test over the Y axis of the outside plug-in Tremora.
#pragma once

#include <cstdint>

#include "tasks/MechanicalProxyKinds.h"

namespace qln::worker {

inline constexpr int32_t kTaskA2VibrationTestNumber = 67;

class CTaskA2VibrationTest : public CTaskTremoraProxy {
 public:
  explicit CTaskA2VibrationTest(CScanner* scanner);
  ~CTaskA2VibrationTest() override;
  void SaveResultSpecial() override;
};

}  // namespace qln::worker

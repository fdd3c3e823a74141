// The test of the basic calibration: a proxy of the item of the outside
// plug-in Basecheck, which relies only on the title and the result code.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskTestBasicCalibrationNumber = 58;

class CTaskTestBasicCalibration : public CTaskLoadDLL {
 public:
  explicit CTaskTestBasicCalibration(CScanner* scanner);
  ~CTaskTestBasicCalibration() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker

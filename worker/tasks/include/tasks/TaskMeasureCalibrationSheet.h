// The measurement of the calibration sheet: a proxy of Primetune's item
// "F35. Measure Calibration Sheet", which receives the task's basic
// calibration values behind the common head and writes the corrected black
// reference back into its result record.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskMeasureCalibrationSheetNumber = 100;

class CTaskMeasureCalibrationSheet : public CTaskLoadDLL {
 public:
  explicit CTaskMeasureCalibrationSheet(CScanner* scanner);
  ~CTaskMeasureCalibrationSheet() override;

  // Builds the record (head filled from the task) and a new result record,
  // then the base run.
  int DoTaskUnsafe() override;
  // "modifiedBlacklLabValue".
  void SaveResultSpecial() override;

  CalibrateBasicParameters m_Parameters;
};

}  // namespace qln::worker

// The stop-start in scan check: the stop-start analysis on the slanted-lines
// sheet, scanned with the requested number of stops (or left to the scanner's
// own stops) or loaded from an earlier scan; a row deviating by more than the
// limit fails the check (1011). Task 48, "StopStartInScan".
#pragma once

#include <cstdint>
#include <string>

#include "measure/StopStartInScanTest.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskStopStartInScan = 48;
// "TaskStopStartInScan limit exceeded."
inline constexpr int kErrorStopStartLimit = 1011;

class CTaskStopStartInScan : public CTaskBase {
 public:
  static constexpr int kShortestPicture = 100;
  static constexpr int kMostListedRows = 20;
  static constexpr int kMostListedRowsWithin = 10;

  explicit CTaskStopStartInScan(CScanner* scanner);
  ~CTaskStopStartInScan() override;

  int PreTask() override;
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override {}
  // The limit test of the measured picture: 1010 below kShortestPicture
  // rows, 1011 for a row above a positive limit (1000000 included), else 0.
  int JudgeDeviations() const;

  double m_dLimit = -1.0;
  int32_t m_iDPI = 600;
  int32_t m_iNumberOfStops = 0;
  int32_t m_iColorScan = 1;
  double m_dScanOffset_inch = -1.0;
  double m_dScanLength_inch = -1.0;
  CStopStart_InScan_Test m_Test;
};

void LaunchStopStartInScan(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker

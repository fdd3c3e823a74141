// The dimensional accuracy check on the scaling sheet: the scaling test
// measures the distance along the movement between the sheet's two long
// lines at the columns A and B and, on CIS scanners, the ruler across the
// scanner; the Y deviations at A and B (837), their difference (838) and the
// X deviation (839) are held against their limits. Task 8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "measure/ScalingTest.h"
#include "task/TaskBase.h"

class CPicture;

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckDimensionalAccuracy = 8;
// "Y-axis deviation limit exceeded."
inline constexpr int kErrorDeviationY = 837;
// "Y1/Y2 deviation limit exceeded."
inline constexpr int kErrorDeviationY1Y2 = 838;
// "X-axis deviation limit exceeded."
inline constexpr int kErrorDeviationX = 839;
// "XY Accuracy picture detection failed."
inline constexpr int kErrorAccuracyDetection = 898;

class CTaskCheckDimensionalAccuracy : public CTaskBase {
 public:
  // A deviation never measured fails every limit; a height never measured
  // is no length.
  static constexpr double kDeviationNotMeasured = 999.0;
  static constexpr double kHeightNotMeasured = -1.0;

  explicit CTaskCheckDimensionalAccuracy(CScanner* scanner);
  ~CTaskCheckDimensionalAccuracy() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  // Steps 6 to 8 on the scaling test as its run left it: the status, the
  // results of side 1 and the limit test.
  int Evaluate();
  // The scaling test's picture: the ruler picture when there is one, else
  // the scan file's lines as gray; false when there is neither.
  bool ScalingPicture(CPicture& picture);
  // Made on the first run (or given by a test before it).
  std::unique_ptr<CScalingTest> m_pScalingTest;

  bool m_bUseRevuFactor = true;
  double m_dLimitDeviationPercentY = -1.0;
  double m_dLimitDeviationY1Y2 = -1.0;
  double m_dLimitDeviationPercentX = -1.0;

  double m_dDeviationPercentY1 = kDeviationNotMeasured;
  double m_dDeviationPercentY2 = kDeviationNotMeasured;
  double m_dDeviationY1Y2 = kDeviationNotMeasured;
  double m_dDeviationPercentX = kDeviationNotMeasured;
  double m_dHeightLeftInMeters = kHeightNotMeasured;
  double m_dHeightRightInMeters = kHeightNotMeasured;
  // The scan file's folder; empty: the suite's temporary folder.
  std::string m_strScanFolder;
};

void LaunchCheckDimensionalAccuracy(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker

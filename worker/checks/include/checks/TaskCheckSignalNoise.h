// The signal-to-noise check on the sheet's three gray bars: a gray scan and,
// on a colour scanner, a colour scan at 600 dpi of the bars with an inch of
// paper on either side; per camera and bar the mean of the column ratios over
// the bar's middle three quarters, held against a lower limit per bar and
// mode (875 and the failing cameras' help-mask bits otherwise). Task 17.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckSignalNoise = 17;
// "TaskSettingsCheckGray: Unable to read gray limit count."
inline constexpr int kErrorGrayBarCount = 819;
// "TaskCheckSignalNoise: Unable to find gray bars."
inline constexpr int kErrorGrayBarsNotFound = 873;
// "TaskCheckSignalNoise: Unable to calculate dB."
inline constexpr int kErrorSignalNoiseDb = 874;
// "Db limit exceeded."
inline constexpr int kErrorSignalNoiseLimit = 875;

class CTaskCheckSignalNoise : public CTaskBase {
 public:
  // The sheet's bars; the task measures exactly these.
  static constexpr int kBars = 3;
  static constexpr int kResolution = 600;
  static constexpr double kNotMeasured = -1.0;

  explicit CTaskCheckSignalNoise(CScanner* scanner);
  ~CTaskCheckSignalNoise() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int Setup();
  // Mode 0 the gray scan, 1 the colour scan.
  int ScanAndExtract(int mode);
  // The measurement of ScanAndExtract on the scan picture as it is.
  int Extract(int mode);
  // The limit test of the measured values (875 with the failing cameras in
  // the help mask); a failure saves the gray copy under the error rule.
  int TestLimits(const CPicture& grayCopy);

  double& Snr(int camera, int bar, int mode);
  double Snr(int camera, int bar, int mode) const;

  std::vector<double> m_LimitDbColor;
  std::vector<double> m_LimitDbGray;
  CScan m_Scan;
  CPicture m_Picture;
  double m_dLeft = 0.0;
  double m_dTop = 0.0;
  double m_dWidth = 0.0;
  double m_dLength = 0.0;
  int m_iCameraCount = 0;
  int m_iGrayCount = 0;
  int m_iModeCount = 0;
  // [camera][bar][mode], camera-major.
  std::vector<double> m_Snr;
  int m_iColorFailCount = 0;
  int m_iGrayFailCount = 0;
  std::vector<double> m_BarMinima;
};

// The launcher of task 17.
void LaunchCheckSignalNoise(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker

// The skew and Y accuracy check (task 18, "CheckSkew") and the Y accuracy
// calibration (task 6, "CalibrateAccuracyY"): the two lines of the sheet's
// "HorizontalLines" area are scanned along the movement; the first and the
// last two inches of the scan are kept, and the lines' edges at the left and
// right give the skew of both lines, the change of skew per metre and the
// distances between the lines at both sides against the expected distance.
// The checking role judges them (882); the calibrating role writes the Y
// scaling correction that removes the mean deviation (at most 1 percent
// either way, 837 beyond), and puts the correction it found back when it
// ends without writing a new one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckSkew = 18;
inline constexpr int32_t kTaskCalibrateAccuracyYLauncher = 6;
inline constexpr int kErrorSkewInvalidPictureSize = 877;
inline constexpr int kErrorSkewPictureBuffer = 878;
inline constexpr int kErrorSkewPartialLines = 880;
inline constexpr int kErrorSkewLinesNotFound = 881;
inline constexpr int kErrorSkewChange = 882;
inline constexpr int kErrorStopStartDetected = 1087;

// The per-resolution results.
struct SkewRecord {
  static constexpr double kNotMeasured = -1e9;
  int32_t rowsReceived = 0;
  double skewTop = kNotMeasured;
  double skewBottom = kNotMeasured;
  double skewChange = kNotMeasured;
  double heightLeft = kNotMeasured;
  double heightRight = kNotMeasured;
  double heightExpected = kNotMeasured;
  double deviationY1 = kNotMeasured;
  double deviationY2 = kNotMeasured;
  double calculatedYScaling = 9999.0;
};

class CTaskSkewAndAccuracyY : public CTaskBase {
 public:
  static constexpr int kRecords = 3;

  // checking: "CheckSkew"; otherwise "CalibrateAccuracyY".
  CTaskSkewAndAccuracyY(CScanner* scanner, bool checking);
  ~CTaskSkewAndAccuracyY() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int RunResolution();
  int PreparePicture();
  int AppendBlock();
  int Analyze();

  // The rows of a block from its first byte: rows outside the skipped
  // stretch go into the assembled picture while it has room.
  void AppendRows(const uint8_t* data, int64_t rows, int64_t lineBytes);

  bool m_bChecking = true;
  double m_dLimitSkewChange = -1.0;
  double m_dLimitAccuracyY = 999.0;
  int32_t m_iScanSpeed = -1;
  bool m_bFailOnStopStart = false;
  // Inches; 0: none (the area's height + 5 pixels).
  double m_dExpectedDistance = 0.0;
  std::vector<int> m_DpiList;
  std::array<SkewRecord, kRecords> m_Records{};
  SkewRecord* m_pRecord = &m_Records[0];
  CScan m_Scan;
  CPicture m_Block;
  CPicture m_Picture;
  int m_iResolution = 600;
  double m_dTop = 0.0;
  double m_dLength = 0.0;
  double m_dWidth = 0.0;
  int64_t m_iFirstSkipped = 0;
  int64_t m_iLastSkipped = 0;
  bool m_bReadingFinished = false;

 private:
  int RestoreYScaling(int result);

  // The Y scaling correction found before the calibration set it to 0.
  double m_dFoundYScaling = 0.0;
  bool m_bYScalingToRestore = false;
  // The first block comes with the scan's start and may end inside a line.
  bool m_bFirstBlockPending = false;
  int m_iStartResult = 0;
  std::vector<uint8_t> m_Carry;
};

void LaunchCheckSkew(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCalibrateAccuracyY(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker

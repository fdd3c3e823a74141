// The distance across the scanner between the two lines of the sheet's
// "HorizontalLines" area, fed turned so that both lines run along the
// movement: a one-inch strip as wide as the scanner, measured between the
// lines' outer edges. The first pass of the Y accuracy calibration (task 6):
// its distance in inches becomes the run's expected height. 915 when an
// edge is missing, 916 when the distance is more than an inch from the
// area's height.
#pragma once

#include <cstdint>
#include <string>

#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/TaskBase.h"

namespace qln::worker {

// "TaskMeasureLengthBetweenLines: Unable to find lines."
inline constexpr int kErrorLinesNotFound = 915;
// "TaskMeasureLengthBetweenLines: Distance between lines varies too much from expected result."
inline constexpr int kErrorLineDistance = 916;

class CTaskMeasureLengthBetweenLines : public CTaskBase {
 public:
  // Never measured: no distance.
  static constexpr int32_t kPixelsNotMeasured = -1;
  static constexpr double kInchesNotMeasured = -1.0;

  explicit CTaskMeasureLengthBetweenLines(CScanner* scanner);
  ~CTaskMeasureLengthBetweenLines() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;

  int Analyze();

  int32_t m_iMeasuredDistancePixels = kPixelsNotMeasured;
  double m_dMeasuredDistanceInches = kInchesNotMeasured;
  CPicture m_Picture;
  CScan m_Scan;
  // Inches from the start of the sheet; -1: half the scanner's width.
  double m_dTopInches = -1.0;
};

}  // namespace qln::worker

// The settings of the scaling calibration and validation on the scaling sheet
// and of the measurement of the calibration sheet.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/TaskSettingsBase.h"
#include "settings/TaskSettingsCalibrateBasic.h"

namespace qln::worker {

class CTaskSettingsScaling2017 : public CTaskSettingsBase {
 public:
  CTaskSettingsScaling2017();

  // Reads every key whatever failed before it; each required key that cannot
  // be read is logged, and the result is then error 1084.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Percent, percent, percent, degrees per metre.
  double LimitHorizontalFullPercentage = 1000000.0;
  double LimitHorizontalCameraPercentage = 1000000.0;
  double LimitVerticalPercentage = 1000000.0;
  double LimitSkewDegreesPerMeter = 1000000.0;
  bool CalibrateFullX = false;
  bool CalibrateY = false;
  bool ValidateCameraX = false;
  bool ValidateFullX = false;
  bool ValidateY = false;
  bool ValidateSkew = false;
  int32_t Partitions = 0;
  // Inches.
  double SheetWidthInInches = 0.0;
  double ReferenceLengthInInches = 0.0;
  double IgnoredEdgeInInches = 0.5;
  // Dpi.
  int32_t CalibrationDpi = 0;
  std::vector<int32_t> ValidationDpis;
  // Inches per second.
  double CalibrationMaxInchPerSecond = 0.0;
  double ValidationMaxInchPerSecond = 0.0;
  double RewindMaxInchPerSecond = 0.0;
};

// The calibration-sheet item of the plug-in gets the basic calibration's
// record; this class also reads its two leading flags.
class TaskSettingsMeasureCalibrationSheet : public CTaskSettingsBase {
 public:
  TaskSettingsMeasureCalibrationSheet();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  CalibrateBasicParameters Parameters;
};

}  // namespace qln::worker

// The settings of the mechanical tests: the carriage movement check, the Y
// scaling and media scan validations and the media movement test (both run in
// the Gridstep plug-in, which reads their records by layout), and the step
// back of the task list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsCheckCarriageMovement : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckCarriageMovement();

  // 1154 for a negative limit (the keys after the limits are then not read).
  QlnResult ReadTaskSettings(const CIni& ini) override;

  double LimitAmplitude = 0.0;
  int32_t AmplitudeMarkerFactor = 10;
  double LimitSlope = 0.0;
  int32_t SlopeMarkerFactor = 500;
  double AmplitudeFloor = 0.0;
  int32_t DeptOfMeanFilter = 5;
  double DpiFactorOfMeanFilter = 1.0;
  int32_t NumberOfPointsForSlopeCalculation = 5;
  double DpiFactorOfNumberOfPointsForSlopeCalculation = 1.0;
  double SkipLengthInStartOfScan = 0.0;
  double SkipLengthInEndOfScan = 0.0;
  int32_t MarkingOptions = 0;
  bool ForceDoAllDpiModes = false;
  // -1: the task's default speed.
  int32_t ScanSpeed = -1;
  std::vector<int32_t> CheckDpiMode;
  double ScanYPosition = -1.0;
  double ScanLength = -1.0;
};

// The record of the Y scaling test and the thin and thick media scan
// validations. Fields without a key keep their initial values; the plug-in
// item reads them by layout.
struct YcmScalingParamRecord : TaskParamRecord {
  // Each resolution repeated once per side of the side pattern.
  std::vector<int32_t> CheckDpiMode;
  int32_t UnkeyedInt = 1;
  double UnkeyedDouble = 0.0;
  int32_t ScanSpeed = 100;
  double ScanYPosition = 0.0;
  double ScanLength = -1.0;
  double StartOfPattern = 0.0;
  double SkipLengthInStartOfScan = 0.0;
  double SkipLengthInEndOfScan = 0.0;
  bool SaveMarkedScans = false;
  bool LogToCsvFiles = false;
  uint32_t MarkingOptions = 0;
  bool ForceDoAllDpiModes = false;
  bool DisableAutoTestStart = false;
  bool EraseYScaleCalibrationBeforeStart = true;
  bool AllowManualCorrection = false;
  double DeviationPixelLimit = 1.0;
  double DeviationPercentLimit = 0.1;
  double DeviationPercentLimitFactor = 1.0;
  double ScanlineDeviationDegreeLimit = 0.0;
  double TopbridgeDeviationDegreeLimit = 0.0;
  double CarriageDeviationDegreeLimit = 0.0;
  double BackgroundGapMmLimit = 0.0;
  bool DisableSaveYScaleCalibration = false;
  uint32_t ThinThickSideCenterBitPattern = 0;
  // The set bits among the four lowest of the side pattern, at least 1.
  int32_t SideCount = 1;
  int32_t MinNumberOfGoodAreas = 2;
  int32_t MaxNumberOfGoodAreas = 3;
  uint32_t MediaWidth_inch = 18;
  uint32_t LoadedTimeout_sec = 3;
  bool RequestCheckOfFeatherMode = true;
  double FocusCheckRangeMm = 5.0;
  double FocusCheckLimit = 4.0;
};

class CTaskSettingsYcmScalingTest : public CTaskSettingsBase {
 public:
  // An empty section keeps "YcmScalingTest"; the thin and thick media
  // validations name their own sections.
  explicit CTaskSettingsYcmScalingTest(const std::string& section = "");
  ~CTaskSettingsYcmScalingTest() override;

  // Every failure is logged and the reading goes on; the result is 1084 when
  // the resolution list was empty or a required limit failed.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // A record of the task's own; a fresh record before the settings are read.
  std::unique_ptr<YcmScalingParamRecord> CloneParameters() const;
  // Null until the settings are read.
  const YcmScalingParamRecord* Parameters() const { return m_record.get(); }

 private:
  std::unique_ptr<YcmScalingParamRecord> m_record;
};

struct MediaMovementParamRecord : TaskParamRecord {
  std::vector<int32_t> CheckDpiMode;
  int32_t UnkeyedInt = 1;
  double UnkeyedDouble = 0.0;
  int32_t ScanSpeed = 100;
  double ScanYPosition = 0.0;
  double ScanLength_inch = 18.0;
  double SkipLengthInStartOfScan_mm = 5.0;
  double SkipLengthInEndOfScan_mm = 0.0;
  bool SaveMarkedScans = false;
  bool LogToCsvFiles = false;
  uint32_t MarkingOptions = 0;
  bool ForceDoAllDpiModes = false;
  bool DisableAutoTestStart = false;
  bool EraseYScaleCalibrationBeforeStart = false;
  bool AllowManualCorrection = false;
  double DeviationMmLimit = 0.2;
  double DeviationPercentLimit = 0.1;
  double DeviationPercentLimitFactor = 1.0;
  bool DisableSaveYScaleCalibration = true;
  bool ColorScan = true;
  int32_t UnkeyedInt2 = 2;
  int32_t UnkeyedInt6 = 6;
  double AreaWidth_mm = 50.0;
  double DistanceFromStitch_mm = 1.0;
  double AveragingWidth_mm = 10.0;
  double FocusCheckRangeMm = 5.0;
  double FocusCheckLimit = 4.0;
  // The launcher's text of the run the record is handed to.
  std::string LauncherText;
};

class CTaskSettingsMediaMovementTest : public CTaskSettingsBase {
 public:
  CTaskSettingsMediaMovementTest();
  ~CTaskSettingsMediaMovementTest() override;

  // Like the Y scaling test: failures are logged, the result is 1084 once.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // A record of the task's own carrying the current launcher text.
  std::unique_ptr<MediaMovementParamRecord> CloneParameters() const;
  const MediaMovementParamRecord* Parameters() const { return m_record.get(); }

  // Set by the launcher before each run; the reader leaves it alone.
  std::string LauncherText;

 private:
  std::unique_ptr<MediaMovementParamRecord> m_record;
};

class CTaskSettingsStepBack : public CTaskSettingsBase {
 public:
  CTaskSettingsStepBack();

  // 1084 for a missing or non-numeric count.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // The number of tasks by which the run steps back.
  int32_t TestCount = 0;
};

}  // namespace qln::worker

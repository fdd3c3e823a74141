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
  std::unique_ptr<YcmScalingParamRecord> CopyYcmScalingParameters() const;
  // Null until the settings are read.
  const YcmScalingParamRecord* Parameters() const { return m_record.get(); }

 private:
  std::unique_ptr<YcmScalingParamRecord> m_record;
};

class CTaskSettingsMediaMovementTest : public CTaskSettingsBase {
 public:
  CTaskSettingsMediaMovementTest();
  ~CTaskSettingsMediaMovementTest() override;

  // Like the Y scaling test: failures are logged, the result is 1084 once.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // A record of the task's own carrying the current launcher text.
  std::unique_ptr<MediaMovementParamRecord> CopyMediaMovementParameters() const;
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

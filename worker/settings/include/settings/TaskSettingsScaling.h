// The settings of the scaling calibration and validation and of the ATAC
// calibration. Both read almost every key as required: a missing key is
// logged, the other keys are still read, and the read then fails with 1084.
#pragma once

#include <cstdint>
#include <memory>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// The limits of one case of the scaling check. Percentages are of the
// nominal length; the Y1-Y2 limit is in degrees per metre.
struct ScalingLimits {
  double Y1Y2_DegreesPerMeter = 0.0;
  double YAxisLimit_Pct = 0.0;
  double MylarCorrection = 0.0;
  double XLength_Max_Pct = 0.0;
  double XLength_Min_Pct = 0.0;
  double SingleCameraLimit_Max_Pct = 0.0;
  double SingleCameraLimit_Min_Pct = 0.0;
  double SingleCameraWorstDiff_Pct = 0.0;
};

class CTaskSettingsCalibrateScaling : public CTaskSettingsBase {
 public:
  CTaskSettingsCalibrateScaling();
  ~CTaskSettingsCalibrateScaling() override;

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Null until the settings are read.
  const ScalingParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<ScalingParamRecord> CopyScalingParameters() const;

  // The limits of the normal and of the extended case ("Extended_" keys).
  std::unique_ptr<ScalingLimits> NormalLimits;
  std::unique_ptr<ScalingLimits> ExtendedLimits;
  bool CalibrateX = false;
  bool CalibrateY = false;
  bool Validate = false;
  int32_t Resolution = -1;
  bool FailOnStopStart = false;
  int32_t ScanSpeed = -1;

 private:
  std::unique_ptr<ScalingParamRecord> m_record;
};

// Every value is handed unchanged to the scanner's ATAC calibration; a field
// holds its key's value only after a successful read.
class CTaskSettingsCalibrateATAC : public CTaskSettingsBase {
 public:
  CTaskSettingsCalibrateATAC();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  int32_t Run_Count = 0;
  // Seconds between two runs.
  int32_t Run_Pause_Between_Sec = 0;
  int32_t Limit_Down = 0;
  int32_t Limit_Up = 0;
  bool FactoryLimits = false;
};

}  // namespace qln::worker

// The settings of the checks that judge the image sensors: dead and hot
// pixels, the first pixel's position, focus and MTF, line consistency over
// time, and the signal-to-noise ratio with and without paper movement.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsCheckDeadHotPixels : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckDeadHotPixels();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // In the bright scan a pixel below this value is dead.
  int32_t LimitDead = -1;
  // In the dark scan a pixel above this value is hot.
  int32_t LimitHot = -1;
};

class CTaskSettingsCheckFirstPixel : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckFirstPixel();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Largest offset of the first pixel in either direction, millimetres.
  double Limit = 0.1;
};

class CTaskSettingsCheckFocus : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckFocus();
  ~CTaskSettingsCheckFocus() override;

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Null until a read passed all three limits.
  const FocusParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<FocusParamRecord> CopyCisParameters() const;

  double LimitCamera = -1.0;
  double LimitStitchArea = -1.0;
  double LimitMtf = -1.0;
  bool OnlyUseGreen = false;
  bool NoMotorMovement = false;
  bool ScanBlackAndWhiteReference = true;

 private:
  std::unique_ptr<FocusParamRecord> m_record;
};

// A cycle is KeepLines + SkipLines image lines; the lines kept of the first
// KeepCycles cycles are summed. The values go to the task as read, -1 too.
class CTaskSettingsCheckSensorConsistency : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckSensorConsistency();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  int32_t Resolution = 600;
  int32_t KeepLines = 100;
  int32_t SkipLines = -1;
  int32_t KeepCycles = -1;
};

class CTaskSettingsCheckSignalNoise : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckSignalNoise();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // One limit per gray bar, dB: of the colour scan and of the gray scan.
  std::vector<double> LimitDbColor;
  std::vector<double> LimitDbGray;
};

class CTaskSettingsCheckSnrNoMovement : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckSnrNoMovement();
  ~CTaskSettingsCheckSnrNoMovement() override;

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Null until the settings are read; its LimitDPI stays -1.
  const ScalingParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<ScalingParamRecord> CloneParameters() const;

  // Lowest accepted 95th-percentile signal-to-noise ratios, dB.
  double LimitDbColor = -1.0;
  double LimitDbGray = -1.0;

 private:
  std::unique_ptr<ScalingParamRecord> m_record;
};

}  // namespace qln::worker

// The settings of the Y accuracy calibration and of the stitching and
// alignment calibration and check.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsCalibrateAccuracyY : public CTaskSettingsBase {
 public:
  CTaskSettingsCalibrateAccuracyY();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // True: the common sheet kind and estimated time take the measure pass's
  // pair; false: the calibrate pass's pair.
  void SelectPass(bool measure);

  int32_t EstimatedTimeMeasure = 10;
  int32_t EstimatedTimeCalibrate = 10;
  SheetKind SheetMeasure = kNoSheetWord;
  SheetKind SheetCalibrate = kNoSheetWord;
  bool FailOnStopStart = false;
  // -1: the task's default speed.
  int32_t ScanSpeed = -1;
  // The expected height comes from the sheet layout: no measure pass runs.
  bool ReadExpectedHeightFromSheetLayout = false;
  // Whole inches: the key is read as an integer.
  double YOffset_Inch = -1.0;
};

class CTaskSettingsCalibrateAlignment : public CTaskSettingsBase {
 public:
  CTaskSettingsCalibrateAlignment();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  double LimitAlignmentAmplitude = -1.0;
  bool ScanFromStartOfPaper = false;
  int32_t ScanSpeed = -1;
};

class CTaskSettingsCheckAlignment : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckAlignment();
  ~CTaskSettingsCheckAlignment() override;

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Null until the settings are read; after a refused limit it holds what was
  // read before it.
  const AlignmentParamRecord* Parameters() const { return m_record.get(); }
  // The task's own copy; a fresh record before the settings are read.
  std::unique_ptr<AlignmentParamRecord> CloneParameters() const;

  double LimitAlignment = -1.0;
  double LimitStitching = -1.0;
  double LimitAlignmentAmplitude = -1.0;
  bool ScanFromStartOfPaper = false;
  int32_t ScanSpeed = -1;

 private:
  std::unique_ptr<AlignmentParamRecord> m_record;
};

}  // namespace qln::worker

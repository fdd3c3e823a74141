// The settings of the plug-in tasks that align and adjust the cameras: the
// camera alignment tool (no keys of its own) and the camera adjustment, whose
// keys go into the record that the task hands to the plug-in item. The basic
// calibration test uses the camera adjustment settings too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "results/ResultsCameraAdjustment.h"
#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsKestro : public CTaskSettingsBase {
 public:
  CTaskSettingsKestro();
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

// Plain reads only: a missing, empty or non-numeric value keeps the value
// after creation, and the read never fails.
class CTaskSettingsCameraAdjustment : public CTaskSettingsBase {
 public:
  CTaskSettingsCameraAdjustment();
  ~CTaskSettingsCameraAdjustment() override;

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Null until the settings are read.
  const CameraAdjustmentParamRecord* Parameters() const { return m_record.get(); }
  // A record of the task's own; a fresh one before the settings are read.
  std::unique_ptr<CameraAdjustmentParamRecord> CopyCameraAdjustmentParameters() const;

 private:
  std::unique_ptr<CameraAdjustmentParamRecord> m_record;
};

}  // namespace qln::worker

// The copies that the task launchers hand to their tasks. A launcher never
// gives a task the settings object's own record: the task, and through a
// plug-in proxy task its plug-in item, owns and changes its copy, while the
// settings object keeps its record for the next run of the task list.
#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsA2MechanicalTests.h"
#include "settings/TaskSettingsCameraAdjustment.h"
#include "settings/TaskSettingsMechanical.h"
#include "settings/TaskSettingsScaling.h"
#include "settings/TaskSettingsScanChecks.h"
#include "settings/TaskSettingsScannerExercise.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {

std::unique_ptr<ScalingParamRecord> CTaskSettingsCalibrateScaling::CopyScalingParameters() const {
  return CopyRecord(m_record);
}

std::unique_ptr<CameraAdjustmentParamRecord> CTaskSettingsCameraAdjustment::CopyCameraAdjustmentParameters() const {
  return CopyRecord(m_record);
}

std::unique_ptr<FocusParamRecord> CTaskSettingsCheckFocus::CopyCisParameters() const { return CopyRecord(m_record); }

std::unique_ptr<VibrationParamRecord> CTaskSettingsCheckVibration::CopyVibrationParameters() const {
  return CopyRecord(m_record);
}

std::unique_ptr<GridScalingParamRecord> CTaskSettingsGridScalingTest::CopyGridScalingParameters() const {
  return CopyRecord(m_record);
}

// The launcher sets the text of the settings object before each run; the
// record's own text is whatever it was when the record was read.
std::unique_ptr<MediaMovementParamRecord> CTaskSettingsMediaMovementTest::CopyMediaMovementParameters() const {
  auto copy = CopyRecord(m_record);
  copy->LauncherText = LauncherText;
  return copy;
}

std::unique_ptr<VisualImageQualityParamRecord> CTaskSettingsVisualImageQuality::CopyVisualImageQualityParameters()
    const {
  return CopyRecord(m_record);
}

std::unique_ptr<YcmScalingParamRecord> CTaskSettingsYcmScalingTest::CopyYcmScalingParameters() const {
  return CopyRecord(m_record);
}

}  // namespace qln::worker

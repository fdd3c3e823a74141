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

// The plug-in item reads the record by layout behind the head; the values
// after creation are also the defaults of the keys. The integer switches hold
// -1 while the program does not set them; the item decides what that means.
struct CameraAdjustmentParamRecord : TaskParamRecord {
  double LiftErrorCorrectionFactor = -1.0;
  bool AllowLiftErrorCorrectionFactorEdit = false;
  double CameraWidthDeviationLimit = -1.0;
  double CameraCenterDeviationLimit = -1.0;
  double CameraTiltLimit = -1.0;
  int32_t UseSWULinesCalculation = -1;
  double GrayPivotFactor = -1.0;
  double VerticalCameraAlignmentMaxTestPosition = 10.0;
  double CameraMotorMaxOvershootLimit = 15.0;
  double CameraMotorMaxUndershootLimit = 15.0;
  double CameraMotorForwardAfterRunLimit = 1.0;
  double CameraMotorReverseAfterRunLimit = 1.0;
  int32_t CameraMotorForwardResponseLimit_msec = 150000;
  int32_t CameraMotorReverseResponseLimit_msec = 150000;
  double CameraOapAlignmentEndLimit = 1.0;
  bool LogToCsvFile = false;
  bool LogVerticalAlignmentToCsvFile = true;
  bool IgnoreWarnings = false;
  int32_t DisableAutoRequestOapPositioning = -1;
  // Filled by the item during the run.
  CResultsCameraAdjustment Results;
  // Not read from the program.
  std::string Text;
  int32_t UseFloatingOap = -1;
  double FloatingOapKplateYAdjustment = 0.0;
  double FloatingOapXPositionLimit = 30.0;
  double FloatingOapYPositionLimit = 30.0;
  bool CalcSlopeFocus = false;
  double CalcSlopeFocusFirstPixelFactor = 0.1;
  double CalcSlopeFocusLastPixelFactor = 0.9;
  int32_t UseSimpleScanWidthCalculation = -1;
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
  std::unique_ptr<CameraAdjustmentParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<CameraAdjustmentParamRecord> m_record;
};

}  // namespace qln::worker

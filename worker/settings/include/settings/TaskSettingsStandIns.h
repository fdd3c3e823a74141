// Settings classes of tasks whose own keys this build does not read yet. Each
// reads the common keys of its section, so every program file loads and its
// common keys are checked; the task's own keys keep their defaults, and the
// read says so in the log. A class that gets its own reader replaces its line
// here with its own header.
#pragma once

#include <string>

#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsStandIn : public CTaskSettingsBase {
 public:
  explicit CTaskSettingsStandIn(const std::string& section) : CTaskSettingsBase(section) {}
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

class CTaskSettingsReadBarCode final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCalibrateAlignment final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCalibrateGray final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCalibrateAccuracyY final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckAlignment final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckDeadHotPixels final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckFocus final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckSignalNoise final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckVibration final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckLED final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsSetColorMatrices final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsGUI final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsLifeTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsFinalizeFidello final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckSensorConsistency final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsEmptyScan final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsPowerCycling final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckScannerSelfTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCameraAdjustment final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCalibrationColor final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCameraAlignment final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCalibrateScaling final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCalibrateATAC final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsOpenCloseTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsBackupCalibration final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsRestoreCalibration final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckKey final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsAdjustATACSensor final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsKestro final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsVerifyColor final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckSensor final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckSnrNoMovement final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsOscilloscopeStitchAndAlignment final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCameraAlignmentValidation final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsStopStartinScan final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckFirstPixel final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsFanSpeedTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsEthernetLoopbackTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckActualSensorTemperature final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsSelectCPCScanners final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCleanScanner final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCISMatch final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsIT8Match final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheck_QR_Code final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsScanLinePositioning final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsMirrorCarriageAdjustment final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsGridScalingTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsA2VibrationTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsA2XAxisDisplacementTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsA2StarTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsStepBack final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsA2CameraAdjustmentCollection final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsA2FirstLineCalibration final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsA2LightPathAdjustment final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsVisualImageQuality final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCallProgram_Model_A final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCallProgram_Model_B final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsSetModel final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsSaveScan final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckVisually final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckSound final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsMeasureWavelength final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCombinedA2VibrationTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckUSB3 final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckUserConfirm final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCheckCarriageMovement final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsYcmScalingTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsOpenCloseATAC final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsOtacAdjustmentWizard final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsMediaMovementTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsCalibrateOrSetColor final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };
class CTaskSettingsMotorStallTest final : public CTaskSettingsStandIn { using CTaskSettingsStandIn::CTaskSettingsStandIn; };

}  // namespace qln::worker

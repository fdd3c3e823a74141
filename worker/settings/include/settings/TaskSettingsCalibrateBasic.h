// The settings of the basic calibration: median filtering of the light
// profiles, the CIS light-level spread check, the patch limits of the
// calibration sheet, the analog calibration targets per scan mode, the
// light-profile checks, gain limits, the reduced-intensity check and the
// K-plate limits. The calibration-sheet measurement reads the same keys.
#pragma once

#include <cstdint>
#include <string>

#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// The values of the basic calibration as the task and the calibration-sheet
// plug-in item hold them: the record travels to the item as a whole and is
// read there by layout, so the order and the widths of the fields are binding
// (checked where the reader is defined). The initial values are those of a
// record no reader has filled yet.
struct CalibrateBasicParameters {
  static constexpr int kScanModes = 3;
  // Slot order within a scan mode.
  static constexpr int kGray = 0;
  static constexpr int kColor = 1;

  // Read only by the calibration-sheet measurement.
  bool SkipBasicCalib = false;
  bool StoreToFlash = true;
  bool Median_Use = false;
  int32_t Median_Limit = 0;
  int32_t Median_Width = 0;
  bool CISLightLevel_StdDev_Use = false;
  double CISLightLevel_StdDevLimit = 0.2;
  int32_t CISLightLevel_StdDevLimit_Count = 100;
  bool NeedWhitePatchLeft = false;
  // Low, then high level.
  double LimitWhitePatchLeft[2] = {50.0, 255.0};
  double LimitWhitePatchRight[2] = {50.0, 255.0};
  double LimitBlackPatchRight[2] = {0.0, 255.0};
  // Taken from the A2 first-line calibration's section.
  double Offset_inch = 0.0;
  // Not read from the program file; travels with the record.
  bool UnusedFlag = false;
  int32_t SkipDpiMode = 0;
  int32_t MaxLiveGainOffsetCalibrationLoops = -1;
  int32_t AnalogCalibrationWidthPixels = -1;
  int32_t AnalogCalibrationBlackTarget = -1;
  // [scan mode][kGray or kColor].
  int32_t AnalogCalibrationBlackDoneLimit[kScanModes][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  int32_t AnalogCalibrationBlackMaxAllowed = -1;
  int32_t AnalogCalibrationWhiteTarget = -1;
  int32_t AnalogCalibrationWhiteDoneLimit = -1;
  int32_t AnalogCalibrationWhiteMinAllowed = -1;
  bool CheckLightProfileLevelAfterAnalogCalibrationIsComplete = false;
  int32_t CheckLightProfileLevelNumberOfParts = 50;
  int32_t MinAllowedLightProfileLevelAfterAnalogCalibration = -1;
  int32_t MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges = -1;
  int32_t MaxAllowedLightProfileLevelAfterAnalogCalibration = -1;
  int32_t IgnoreSaturatedPixels = -1;
  int32_t BlackLevelStableWarningCount = -1;
  int32_t LightProfileMethod = -1;
  bool DoLightProfileCalibrationOnly = false;
  bool DoAnalogCalibrationOnly = false;
  bool DontLensCorrection = false;
  bool DisableLightProfileScansFiltering = false;
  bool AddSimulatedBadPixels = false;
  std::string LoadPath;
  bool SaveLightProfileScans = false;
  int32_t LimitLightProfileBadWarningCount = 10000;
  double LimitLightProfileScanMissingValue_color_percent = 1.0;
  double LimitLightProfileScanMissingValue_gray_percent = 1.0;
  double LimitLightProfileColorStribesRemoved_percent = 1.0;
  double LimitLightProfileLevelStribesRemoved_color_percent = 1.0;
  double LimitLightProfileLevelStribesRemoved_gray_percent = 1.0;
  double LimitLightProfileCalcedFromNeighbor_color_percent = 1.0;
  double LimitLightProfileCalcedFromNeighbor_gray_percent = 1.0;
  double LimitLightProfileCalcedFromNeighborMaxWidth_inch = 0.1;
  double LimitLightProfileSetToUnfiltered_color_percent = 1.0;
  double LimitLightProfileSetToUnfiltered_gray_percent = 1.0;
  double LightCurrentReductionFactor = 1.0;
  int32_t LimitGainMax_color = 255;
  int32_t LimitGainMax_gray = 255;
  double BlackProfileStraightLineCalculation_inch = 1.0;
  uint16_t AnalogGainLimitMin = 0;
  uint16_t AnalogGainLimitMax = 255;
  double ReducedIntensityCheck_Limit = 6.0;
  bool UseReducedIntensityCheck = false;
  bool UseReducedIntensityCheck_SaveDontFail = true;
  double KPlateBlackMaxVal = 50.0;
  int32_t FixAndIgnoreWrongKPlatePosition = -1;
  // Not read from the program file; travel with the record.
  int64_t Reserved[10] = {};
};

// Reads the basic calibration keys of `section` (and "Offset_inch" of section
// "A2FirstLineCalibration") into `parameters`, leaving the two leading flags
// alone. Only a patch-limit pair that is written but does not hold two
// numbers fails (error 1110); the fields behind it keep their values.
QlnResult ReadCalibrateBasicParameters(const CIni& ini, const std::string& section,
                                       CalibrateBasicParameters& parameters);

class CTaskSettingsCalibrateBasic : public CTaskSettingsBase {
 public:
  CTaskSettingsCalibrateBasic();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  CalibrateBasicParameters Parameters;
};

}  // namespace qln::worker

// The settings of the basic calibration: median filtering of the light
// profiles, the CIS light-level spread check, the patch limits of the
// calibration sheet, the analog calibration targets per scan mode, the
// light-profile checks, gain limits, the reduced-intensity check and the
// K-plate limits. The calibration-sheet measurement reads the same keys.
#pragma once

#include <cstdint>
#include <string>

#include "fidello/TaskParamRecords.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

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
  // "LimitOffsetProfileClipped_percent": the share of a colour's visible
  // pixels whose offset may be clipped before the light profile step fails
  // (kept out of the parameter record, whose layout the plug-ins share).
  double LimitOffsetProfileClippedPercent = 1.0;
};

}  // namespace qln::worker

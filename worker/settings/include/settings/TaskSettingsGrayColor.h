// The settings of the gray matching calibration and of the colour
// calibration, with the reader of the colour keys the colour tasks share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// The section the gray task takes its black and white patch names from.
inline constexpr const char* kCalibrationColorSection = "CalibrationColor";

class CTaskSettingsCalibrateGray : public CTaskSettingsBase {
 public:
  CTaskSettingsCalibrateGray();

  // LightFactorCount missing or below 1 gives error 862, a light factor
  // missing or negative error 863; the reading stops there and the factors
  // read before stay.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  std::vector<double> LightFactors;
  bool UseLiveGrayMatching = false;
  // The maximum delta instead of the Euclidean distance.
  bool MaxDeltaInsteadOfEuclidian = false;
  int32_t DPI = 0;
  // Chart patch names, read from the colour calibration's section.
  std::string BlackPatch;
  std::string WhitePatch;
};

// The colour keys; the values are those of a settings object not read yet.
struct CalibrationColorValues {
  int32_t DPI = 0;
  float FlareOffsetAddition = 0.0f;
  // The key is spelled this way in every program file.
  float FlareGainMultipier = 1.0f;
  bool AdjustMatrix = false;
  bool AdjustGainOffset = false;
  bool Use16bitMedian = false;
  std::string BlackPatch = "GS23";
  std::string WhitePatch = "GS0";
};

// Reads the colour keys of `section` into `values`; no key makes it fail, so
// the result is 0.
QlnResult ReadCalibrationColorSettings(const CIni& ini, const std::string& section, CalibrationColorValues& values);

class CTaskSettingsCalibrationColor : public CTaskSettingsBase, public CalibrationColorValues {
 public:
  CTaskSettingsCalibrationColor();

  QlnResult ReadTaskSettings(const CIni& ini) override;
};

class CTaskSettingsCalibrateOrSetColor : public CTaskSettingsBase, public CalibrationColorValues {
 public:
  CTaskSettingsCalibrateOrSetColor();

  // The colour keys, then the matrix keys of the same section; fails only as
  // the matrix keys do.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // The matrix lines are keyed by camera board instead of one for all.
  bool UseCameraBoardID = false;
  // "CAM_<board or *>_<dpi>=<nine numbers>".
  std::vector<std::string> MatrixLines;
};

}  // namespace qln::worker

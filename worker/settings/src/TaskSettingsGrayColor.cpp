/*
 * Reads the calibration settings for gray and colour. The gray read takes a counted list of light
 * factors, then its own keys, then two patch names from the colour calibration's section. The two
 * colour classes share ReadCalibrationColorSettings, passing their section and themselves as the
 * values to fill; one of them goes on to the colour matrices if that succeeded.
 */
#include "settings/TaskSettingsGrayColor.h"

#include <limits>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/SettingsKeys.h"
#include "settings/TaskSettingsColorMatrix.h"

namespace qln::worker {
namespace {

constexpr const char* kCalibrateGraySection = "CalibrateGray";
constexpr const char* kCalibrateOrSetColorSection = "CalibrateOrSetColor";

// The table texts of both errors name the dust check; programs and logs know
// them by these numbers.
constexpr int32_t kErrorLightFactorCount = 862;
constexpr int32_t kErrorLightFactor = 863;

using G = CTaskSettingsCalibrateGray;
const SettingsKey<G> kGrayKeys[] = {
    {"UseLiveGrayMatching", &G::UseLiveGrayMatching, 0},
    {"MaxDeltaInsteadOfEuclidian", &G::MaxDeltaInsteadOfEuclidian, 0},
    {"DPI", &G::DPI, 400},
};
const SettingsKey<G> kGrayPatchKeys[] = {
    {"BlackPatch", &G::BlackPatch, 0, "GS23"},
    {"WhitePatch", &G::WhitePatch, 0, "GS0"},
};

// Read in this order; the two flare numbers (floats) follow by hand.
using C = CalibrationColorValues;
const SettingsKey<C> kColorKeys[] = {
    {"DPI", &C::DPI, 400},
    {"AdjustMatrix", &C::AdjustMatrix, 1},
    {"AdjustGainOffset", &C::AdjustGainOffset, 0},
    {"Use16bitMedian", &C::Use16bitMedian, 0},
    {"BlackPatch", &C::BlackPatch, 0, "GS23"},
    {"WhitePatch", &C::WhitePatch, 0, "GS0"},
};

}  // namespace

CTaskSettingsCalibrateGray::CTaskSettingsCalibrateGray() : CTaskSettingsBase(kCalibrateGraySection) {}

QlnResult CTaskSettingsCalibrateGray::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  // With LightFactorCount=2 the loop reads LightFactor0 and LightFactor1. A missing, zero or
  // negative count gives 862 and leaves an earlier list as it was, since the clear comes later.
  const int32_t count = ini.GetInt(section, "LightFactorCount", -1);
  if (count < 1) return ToQlnResult(kErrorLightFactorCount);
  LightFactors.clear();
  for (int32_t index = 0; index < count; ++index) {
    // The default -1.0 makes a gap in the numbering fail like a negative factor, with 863; a
    // factor of 0 passes.
    const double factor = ini.GetDouble(section, "LightFactor" + std::to_string(index), -1.0);
    if (factor < 0.0) return ToQlnResult(kErrorLightFactor);
    LightFactors.push_back(factor);
  }
  ReadKeys(ini, section, *this, kGrayKeys);
  // The rows above carry no check, so a DPI of 0 or less is caught here.
  if (const QlnResult refused = CheckRanges(ini, section, {{"DPI", static_cast<double>(DPI), 1, kMaxWindowDpi}}))
    return refused;
  // The patches come from the colour section, so changing them there changes the gray calibration
  // too.
  return ReadKeys(ini, kCalibrationColorSection, *this, kGrayPatchKeys);
}

QlnResult ReadCalibrationColorSettings(const CIni& ini, const std::string& section, CalibrationColorValues& values) {
  ReadKeys(ini, section, values, kColorKeys);
  // The lower bound used below, numeric_limits<float>::min(), is the smallest positive normal
  // float, about 1.2e-38, not the most negative one.
  values.FlareGainMultipier = ini.GetFloat(section, "FlareGainMultipier", 1.0f);
  values.FlareOffsetAddition = ini.GetFloat(section, "FlareOffsetAddition", 0.0f);
  // The white target is divided by the flare gain: 0 or less makes it
  // infinite or negative, and the gains written from it with it.
  return CheckRanges(ini, section,
                     {{"DPI", static_cast<double>(values.DPI), 1, kMaxWindowDpi},
                      {"FlareGainMultipier", static_cast<double>(values.FlareGainMultipier),
                       std::numeric_limits<float>::min(), std::numeric_limits<float>::max()}});
}

CTaskSettingsCalibrationColor::CTaskSettingsCalibrationColor() : CTaskSettingsBase(kCalibrationColorSection) {}

QlnResult CTaskSettingsCalibrationColor::ReadTaskSettings(const CIni& ini) {
  return ReadCalibrationColorSettings(ini, SectionName(), *this);
}

CTaskSettingsCalibrateOrSetColor::CTaskSettingsCalibrateOrSetColor()
    : CTaskSettingsBase(kCalibrateOrSetColorSection) {}

QlnResult CTaskSettingsCalibrateOrSetColor::ReadTaskSettings(const CIni& ini) {
  const QlnResult result = ReadCalibrationColorSettings(ini, SectionName(), *this);
  if (result != 0) return result;
  return ReadColorMatrices(ini, SectionName(), UseCameraBoardID, MatrixLines);
}

}  // namespace qln::worker

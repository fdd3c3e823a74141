#include "settings/TaskSettingsCalibrateBasic.h"

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <type_traits>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

// The calibration-sheet plug-in item reads the record by layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CalibrateBasicParameters, SkipBasicCalib) == 0);
static_assert(offsetof(CalibrateBasicParameters, StoreToFlash) == 1);
static_assert(offsetof(CalibrateBasicParameters, Median_Use) == 2);
static_assert(offsetof(CalibrateBasicParameters, Median_Limit) == 4);
static_assert(offsetof(CalibrateBasicParameters, Median_Width) == 8);
static_assert(offsetof(CalibrateBasicParameters, CISLightLevel_StdDev_Use) == 12);
static_assert(offsetof(CalibrateBasicParameters, CISLightLevel_StdDevLimit) == 16);
static_assert(offsetof(CalibrateBasicParameters, CISLightLevel_StdDevLimit_Count) == 24);
static_assert(offsetof(CalibrateBasicParameters, NeedWhitePatchLeft) == 28);
static_assert(offsetof(CalibrateBasicParameters, LimitWhitePatchLeft) == 32);
static_assert(offsetof(CalibrateBasicParameters, LimitWhitePatchRight) == 48);
static_assert(offsetof(CalibrateBasicParameters, LimitBlackPatchRight) == 64);
static_assert(offsetof(CalibrateBasicParameters, Offset_inch) == 80);
static_assert(offsetof(CalibrateBasicParameters, UnusedFlag) == 88);
static_assert(offsetof(CalibrateBasicParameters, SkipDpiMode) == 92);
static_assert(offsetof(CalibrateBasicParameters, MaxLiveGainOffsetCalibrationLoops) == 96);
static_assert(offsetof(CalibrateBasicParameters, AnalogCalibrationWidthPixels) == 100);
static_assert(offsetof(CalibrateBasicParameters, AnalogCalibrationBlackTarget) == 104);
static_assert(offsetof(CalibrateBasicParameters, AnalogCalibrationBlackDoneLimit) == 108);
static_assert(offsetof(CalibrateBasicParameters, AnalogCalibrationBlackMaxAllowed) == 132);
static_assert(offsetof(CalibrateBasicParameters, AnalogCalibrationWhiteTarget) == 136);
static_assert(offsetof(CalibrateBasicParameters, AnalogCalibrationWhiteDoneLimit) == 140);
static_assert(offsetof(CalibrateBasicParameters, AnalogCalibrationWhiteMinAllowed) == 144);
static_assert(offsetof(CalibrateBasicParameters, CheckLightProfileLevelAfterAnalogCalibrationIsComplete) == 148);
static_assert(offsetof(CalibrateBasicParameters, CheckLightProfileLevelNumberOfParts) == 152);
static_assert(offsetof(CalibrateBasicParameters, MinAllowedLightProfileLevelAfterAnalogCalibration) == 156);
static_assert(offsetof(CalibrateBasicParameters, MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges) == 160);
static_assert(offsetof(CalibrateBasicParameters, MaxAllowedLightProfileLevelAfterAnalogCalibration) == 164);
static_assert(offsetof(CalibrateBasicParameters, IgnoreSaturatedPixels) == 168);
static_assert(offsetof(CalibrateBasicParameters, BlackLevelStableWarningCount) == 172);
static_assert(offsetof(CalibrateBasicParameters, LightProfileMethod) == 176);
static_assert(offsetof(CalibrateBasicParameters, DoLightProfileCalibrationOnly) == 180);
static_assert(offsetof(CalibrateBasicParameters, DoAnalogCalibrationOnly) == 181);
static_assert(offsetof(CalibrateBasicParameters, DontLensCorrection) == 182);
static_assert(offsetof(CalibrateBasicParameters, DisableLightProfileScansFiltering) == 183);
static_assert(offsetof(CalibrateBasicParameters, AddSimulatedBadPixels) == 184);
static_assert(offsetof(CalibrateBasicParameters, LoadPath) == 192);
static_assert(offsetof(CalibrateBasicParameters, SaveLightProfileScans) == 224);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileBadWarningCount) == 228);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileScanMissingValue_color_percent) == 232);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileScanMissingValue_gray_percent) == 240);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileColorStribesRemoved_percent) == 248);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileLevelStribesRemoved_color_percent) == 256);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileLevelStribesRemoved_gray_percent) == 264);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileCalcedFromNeighbor_color_percent) == 272);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileCalcedFromNeighbor_gray_percent) == 280);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileCalcedFromNeighborMaxWidth_inch) == 288);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileSetToUnfiltered_color_percent) == 296);
static_assert(offsetof(CalibrateBasicParameters, LimitLightProfileSetToUnfiltered_gray_percent) == 304);
static_assert(offsetof(CalibrateBasicParameters, LightCurrentReductionFactor) == 312);
static_assert(offsetof(CalibrateBasicParameters, LimitGainMax_color) == 320);
static_assert(offsetof(CalibrateBasicParameters, LimitGainMax_gray) == 324);
static_assert(offsetof(CalibrateBasicParameters, BlackProfileStraightLineCalculation_inch) == 328);
static_assert(offsetof(CalibrateBasicParameters, AnalogGainLimitMin) == 336);
static_assert(offsetof(CalibrateBasicParameters, AnalogGainLimitMax) == 338);
static_assert(offsetof(CalibrateBasicParameters, ReducedIntensityCheck_Limit) == 344);
static_assert(offsetof(CalibrateBasicParameters, UseReducedIntensityCheck) == 352);
static_assert(offsetof(CalibrateBasicParameters, UseReducedIntensityCheck_SaveDontFail) == 353);
static_assert(offsetof(CalibrateBasicParameters, KPlateBlackMaxVal) == 360);
static_assert(offsetof(CalibrateBasicParameters, FixAndIgnoreWrongKPlatePosition) == 368);
static_assert(offsetof(CalibrateBasicParameters, Reserved) == 376);
static_assert(sizeof(CalibrateBasicParameters) == 456);
#pragma GCC diagnostic pop

namespace {

using P = CalibrateBasicParameters;

constexpr const char* kCalibrateBasicSection = "CalibrateBasic";
constexpr const char* kFirstLineSection = "A2FirstLineCalibration";

// Plain reads: a missing, empty or non-numeric value gives the default.
constexpr SettingsKey<P> kReducedIntensityKeys[] = {
    {"ReducedIntensityCheck_Limit", &P::ReducedIntensityCheck_Limit, 6.0},
    {"UseReducedIntensityCheck", &P::UseReducedIntensityCheck, 0},
    {"UseReducedIntensityCheck_SaveDontFail", &P::UseReducedIntensityCheck_SaveDontFail, 1},
};

constexpr SettingsKey<P> kLightLevelKeys[] = {
    {"Median_Use", &P::Median_Use, 0},
    {"Median_Limit", &P::Median_Limit, 5},
    {"Median_Width", &P::Median_Width, 51},
    {"CISLightLevel_StdDev_Use", &P::CISLightLevel_StdDev_Use, 0},
    {"CISLightLevel_StdDevLimit", &P::CISLightLevel_StdDevLimit, 0.2},
    {"CISLightLevel_StdDevLimit_Count", &P::CISLightLevel_StdDevLimit_Count, 100},
    {"NeedWhitePatchLeft", &P::NeedWhitePatchLeft, 0},
};

constexpr SettingsKey<P> kAnalogKeys[] = {
    {"KPlateBlackMaxVal", &P::KPlateBlackMaxVal, 50.0},
    {"SkipDpiMode", &P::SkipDpiMode, 0},
    {"MaxLiveGainOffsetCalibrationLoops", &P::MaxLiveGainOffsetCalibrationLoops, -1},
    {"AnalogCalibrationWidthPixels", &P::AnalogCalibrationWidthPixels, -1},
    {"AnalogCalibrationBlackTarget", &P::AnalogCalibrationBlackTarget, -1},
};

constexpr SettingsKey<P> kLightProfileKeys[] = {
    {"AnalogCalibrationBlackMaxAllowed", &P::AnalogCalibrationBlackMaxAllowed, -1},
    {"AnalogCalibrationWhiteTarget", &P::AnalogCalibrationWhiteTarget, -1},
    {"AnalogCalibrationWhiteDoneLimit", &P::AnalogCalibrationWhiteDoneLimit, -1},
    {"AnalogCalibrationWhiteMinAllowed", &P::AnalogCalibrationWhiteMinAllowed, -1},
    {"CheckLightProfileLevelAfterAnalogCalibrationIsComplete",
     &P::CheckLightProfileLevelAfterAnalogCalibrationIsComplete, 0},
    {"CheckLightProfileLevelNumberOfParts", &P::CheckLightProfileLevelNumberOfParts, 50},
    {"MinAllowedLightProfileLevelAfterAnalogCalibration", &P::MinAllowedLightProfileLevelAfterAnalogCalibration, 255},
    {"MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges",
     &P::MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges, 255},
    {"MaxAllowedLightProfileLevelAfterAnalogCalibration", &P::MaxAllowedLightProfileLevelAfterAnalogCalibration, -1},
    {"IgnoreSaturatedPixels", &P::IgnoreSaturatedPixels, -1},
    {"BlackLevelStableWarningCount", &P::BlackLevelStableWarningCount, -1},
};

// "low high": both numbers or nothing is taken.
bool ReadPatchLimits(const CIni& ini, const std::string& section, const char* key, double (&limits)[2]) {
  const std::string text = ini.GetString(section, key, "");
  if (text.empty()) return true;
  std::istringstream in(text);
  double low = 0.0;
  double high = 0.0;
  in >> low >> high;
  if (in.fail()) return false;
  limits[0] = low;
  limits[1] = high;
  return true;
}

// The live gain and offset calibration brings the scanner's 8-bit black and
// white levels to these targets with gains of a byte; -1 keeps its own. A
// gain limit is read as 16 bits: one beyond a byte must not come back as
// another limit.
QlnResult CheckGainOffsetTargets(const CIni& ini, const std::string& section, const CalibrateBasicParameters& p) {
  const auto limit = [&](const char* key, uint16_t value) {
    return static_cast<double>(ini.GetInt(section, key, static_cast<int16_t>(value)));
  };
  if (const QlnResult refused = CheckRanges(
          ini, section,
          {{"AnalogCalibrationBlackTarget", static_cast<double>(p.AnalogCalibrationBlackTarget), -1, kMaxLevel},
           {"AnalogCalibrationBlackMaxAllowed", static_cast<double>(p.AnalogCalibrationBlackMaxAllowed), -1, kMaxLevel},
           {"AnalogCalibrationWhiteTarget", static_cast<double>(p.AnalogCalibrationWhiteTarget), -1, kMaxLevel},
           {"AnalogCalibrationWhiteDoneLimit", static_cast<double>(p.AnalogCalibrationWhiteDoneLimit), -1, kMaxLevel},
           {"AnalogCalibrationWhiteMinAllowed", static_cast<double>(p.AnalogCalibrationWhiteMinAllowed), -1, kMaxLevel},
           {"LimitGainMax_color", static_cast<double>(p.LimitGainMax_color), 0, kMaxLevel},
           {"LimitGainMax_gray", static_cast<double>(p.LimitGainMax_gray), 0, kMaxLevel},
           {"AnalogGainLimitMin", limit("AnalogGainLimitMin", p.AnalogGainLimitMin), -1, kMaxLevel},
           {"AnalogGainLimitMax", limit("AnalogGainLimitMax", p.AnalogGainLimitMax), -1, kMaxLevel}}))
    return refused;
  // Each done limit under the key it was read from: its own, or the one
  // shared by every mode.
  static constexpr const char* kColours[2] = {"gray", "color"};
  for (int mode = 0; mode < CalibrateBasicParameters::kScanModes; ++mode) {
    for (int colour = 0; colour < 2; ++colour) {
      char key[64];
      std::snprintf(key, sizeof key, "AnalogCalibrationBlackDoneLimit_usemode%d_%.5s", mode, kColours[colour]);
      const char* read = ini.GetString(section, key, "").empty() ? "AnalogCalibrationBlackDoneLimit" : key;
      const double value = p.AnalogCalibrationBlackDoneLimit[mode][colour];
      if (const QlnResult refused = CheckRanges(ini, section, {{read, value, -1, kMaxLevel}})) return refused;
    }
  }
  return 0;
}

}  // namespace

QlnResult ReadCalibrateBasicParameters(const CIni& ini, const std::string& section, CalibrateBasicParameters& p) {
  QlnResult result = ReadKeys(ini, section, p, kReducedIntensityKeys);
  if (result == 0) result = ReadKeys(ini, section, p, kLightLevelKeys);
  if (result != 0) return result;

  if (!ReadPatchLimits(ini, section, "LimitWhitePatchLeft", p.LimitWhitePatchLeft) ||
      !ReadPatchLimits(ini, section, "LimitWhitePatchRight", p.LimitWhitePatchRight) ||
      !ReadPatchLimits(ini, section, "LimitBlackPatchRight", p.LimitBlackPatchRight))
    return ToQlnResult(1110);

  p.Offset_inch = ini.GetDouble(kFirstLineSection, "Offset_inch", 0.8675);
  result = ReadKeys(ini, section, p, kAnalogKeys);
  if (result != 0) return result;

  // One limit for every scan mode and colour, each of which may be set apart.
  const int base = ini.GetInt(section, "AnalogCalibrationBlackDoneLimit", -1);
  static constexpr const char* kColours[2] = {"gray", "color"};
  for (int mode = 0; mode < CalibrateBasicParameters::kScanModes; ++mode) {
    for (int colour = 0; colour < 2; ++colour) {
      char key[64];
      std::snprintf(key, sizeof key, "AnalogCalibrationBlackDoneLimit_usemode%d_%.5s", mode, kColours[colour]);
      p.AnalogCalibrationBlackDoneLimit[mode][colour] = ini.GetInt(section, key, base);
    }
  }

  result = ReadKeys(ini, section, p, kLightProfileKeys);
  if (result != 0) return result;

  (void)TryReadField(ini, section, "LightProfileMethod", p.LightProfileMethod);
  (void)TryReadField(ini, section, "DoLightProfileCalibrationOnly", p.DoLightProfileCalibrationOnly);
  (void)TryReadField(ini, section, "DoAnalogCalibrationOnly", p.DoAnalogCalibrationOnly);
  (void)TryReadField(ini, section, "DontLensCorrection", p.DontLensCorrection);
  (void)TryReadField(ini, section, "DisableLightProfileScansFiltering", p.DisableLightProfileScansFiltering);
  (void)TryReadField(ini, section, "AddSimulatedBadPixels", p.AddSimulatedBadPixels);
  (void)TryReadField(ini, section, "LoadPath", p.LoadPath);
  (void)TryReadField(ini, section, "SaveLightProfileScans", p.SaveLightProfileScans);
  (void)TryReadField(ini, section, "LimitLightProfileBadWarningCount", p.LimitLightProfileBadWarningCount);
  (void)TryReadField(ini, section, "LimitLightProfileScanMissingValue_color_percent",
          p.LimitLightProfileScanMissingValue_color_percent);
  (void)TryReadField(ini, section, "LimitLightProfileScanMissingValue_gray_percent",
          p.LimitLightProfileScanMissingValue_gray_percent);
  (void)TryReadField(ini, section, "LimitLightProfileColorStribesRemoved_percent", p.LimitLightProfileColorStribesRemoved_percent);
  (void)TryReadField(ini, section, "LimitLightProfileLevelStribesRemoved_color_percent",
          p.LimitLightProfileLevelStribesRemoved_color_percent);
  (void)TryReadField(ini, section, "LimitLightProfileLevelStribesRemoved_gray_percent",
          p.LimitLightProfileLevelStribesRemoved_gray_percent);
  (void)TryReadField(ini, section, "LimitLightProfileCalcedFromNeighbor_color_percent",
          p.LimitLightProfileCalcedFromNeighbor_color_percent);
  (void)TryReadField(ini, section, "LimitLightProfileCalcedFromNeighbor_gray_percent",
          p.LimitLightProfileCalcedFromNeighbor_gray_percent);
  (void)TryReadField(ini, section, "LimitLightProfileCalcedFromNeighborMaxWidth_inch",
          p.LimitLightProfileCalcedFromNeighborMaxWidth_inch);
  (void)TryReadField(ini, section, "LimitLightProfileSetToUnfiltered_color_percent",
          p.LimitLightProfileSetToUnfiltered_color_percent);
  (void)TryReadField(ini, section, "LimitLightProfileSetToUnfiltered_gray_percent", p.LimitLightProfileSetToUnfiltered_gray_percent);

  // The present values are the defaults of these.
  p.LightCurrentReductionFactor = ini.GetDouble(section, "LightCurrentReductionFactor", p.LightCurrentReductionFactor);
  (void)TryReadField(ini, section, "BlackProfileStraightLineCalculation_inch", p.BlackProfileStraightLineCalculation_inch);
  p.LimitGainMax_color = ini.GetInt(section, "LimitGainMax_color", p.LimitGainMax_color);
  p.LimitGainMax_gray = ini.GetInt(section, "LimitGainMax_gray", p.LimitGainMax_gray);
  p.FixAndIgnoreWrongKPlatePosition =
      ini.GetInt(section, "FixAndIgnoreWrongKPlatePosition", p.FixAndIgnoreWrongKPlatePosition);
  p.AnalogGainLimitMin = static_cast<uint16_t>(
      ini.GetShort(section, "AnalogGainLimitMin", static_cast<int16_t>(p.AnalogGainLimitMin)));
  p.AnalogGainLimitMax = static_cast<uint16_t>(
      ini.GetShort(section, "AnalogGainLimitMax", static_cast<int16_t>(p.AnalogGainLimitMax)));
  return CheckGainOffsetTargets(ini, section, p);
}

CTaskSettingsCalibrateBasic::CTaskSettingsCalibrateBasic() : CTaskSettingsBase(kCalibrateBasicSection) {}

QlnResult CTaskSettingsCalibrateBasic::ReadTaskSettings(const CIni& ini) {
  const QlnResult result = ReadCalibrateBasicParameters(ini, SectionName(), Parameters);
  double percent = 0.0;
  if (result == 0 && ini.TryGetDouble(SectionName(), "LimitOffsetProfileClipped_percent", percent)) {
    if (!(percent >= 0.0 && percent <= 100.0)) {
      Log_Msg_Txt("CalibrateBasic: LimitOffsetProfileClipped_percent is not a share of 0 to 100 %",
                  ini.GetString(SectionName(), "LimitOffsetProfileClipped_percent", ""));
      return ToQlnResult(1110);
    }
    LimitOffsetProfileClippedPercent = percent;
  }
  return result;
}

}  // namespace qln::worker

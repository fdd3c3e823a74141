#include "settings/TaskSettingsScaling.h"

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {
namespace {

constexpr KeyCheck kRequired = KeyCheck::Required;
constexpr KeyReport kLogged = KeyReport::ReadError;

using Limits = ScalingLimits;
constexpr SettingsKey<Limits> kNormalLimitKeys[] = {
    {"Y1Y2_DegreesPerMeter", &Limits::Y1Y2_DegreesPerMeter, 0, "", kRequired, 1084, kLogged},
    {"YAxisLimit_Pct", &Limits::YAxisLimit_Pct, 0, "", kRequired, 1084, kLogged},
    {"MylarCorrection", &Limits::MylarCorrection, 0},
    {"XLength_Max_Pct", &Limits::XLength_Max_Pct, 0, "", kRequired, 1084, kLogged},
    {"XLength_Min_Pct", &Limits::XLength_Min_Pct, 0, "", kRequired, 1084, kLogged},
    {"SingleCameraLimit_Max_Pct", &Limits::SingleCameraLimit_Max_Pct, 0, "", kRequired, 1084, kLogged},
    {"SingleCameraLimit_Min_Pct", &Limits::SingleCameraLimit_Min_Pct, 0, "", kRequired, 1084, kLogged},
    {"SingleCameraWorstDiff_Pct", &Limits::SingleCameraWorstDiff_Pct, 0, "", kRequired, 1084, kLogged},
};
constexpr SettingsKey<Limits> kExtendedLimitKeys[] = {
    {"Extended_Y1Y2_DegreesPerMeter", &Limits::Y1Y2_DegreesPerMeter, 0, "", kRequired, 1084, kLogged},
    {"Extended_YAxisLimit_Pct", &Limits::YAxisLimit_Pct, 0, "", kRequired, 1084, kLogged},
    {"Extended_MylarCorrection", &Limits::MylarCorrection, 0},
    {"Extended_XLength_Max_Pct", &Limits::XLength_Max_Pct, 0, "", kRequired, 1084, kLogged},
    {"Extended_XLength_Min_Pct", &Limits::XLength_Min_Pct, 0, "", kRequired, 1084, kLogged},
    {"Extended_SingleCameraLimit_Max_Pct", &Limits::SingleCameraLimit_Max_Pct, 0, "", kRequired, 1084, kLogged},
    {"Extended_SingleCameraLimit_Min_Pct", &Limits::SingleCameraLimit_Min_Pct, 0, "", kRequired, 1084, kLogged},
    {"Extended_SingleCameraWorstDiff_Pct", &Limits::SingleCameraWorstDiff_Pct, 0, "", kRequired, 1084, kLogged},
};

constexpr SettingsKey<ScalingParamRecord> kScalingRecordKeys[] = {
    {"LimitDPI", &ScalingParamRecord::LimitDPI, -1},
    {"CheckDPIMode", &ScalingParamRecord::CheckDPIMode},
};

using Scaling = CTaskSettingsCalibrateScaling;
constexpr SettingsKey<Scaling> kScalingSwitchKeys[] = {
    {"CalibrateX", &Scaling::CalibrateX, 0, "", kRequired, 1084, kLogged},
    {"CalibrateY", &Scaling::CalibrateY, 0, "", kRequired, 1084, kLogged},
    {"Validate", &Scaling::Validate, 0, "", kRequired, 1084, kLogged},
    {"Resolution", &Scaling::Resolution, -1, "", kRequired, 1084, kLogged},
};
constexpr SettingsKey<Scaling> kScalingRunKeys[] = {
    {"FailOnStopStart", &Scaling::FailOnStopStart, 0},
    {"ScanSpeed", &Scaling::ScanSpeed, -1},
};

using Atac = CTaskSettingsCalibrateATAC;
constexpr SettingsKey<Atac> kAtacKeys[] = {
    {"Run_Count", &Atac::Run_Count, 0, "", kRequired, 1084, kLogged},
    {"Run_Pause_Between_Sec", &Atac::Run_Pause_Between_Sec, 0, "", kRequired, 1084, kLogged},
    {"Limit_Up", &Atac::Limit_Up, 0, "", kRequired, 1084, kLogged},
    {"Limit_Down", &Atac::Limit_Down, 0, "", kRequired, 1084, kLogged},
    {"FactoryLimits", &Atac::FactoryLimits, 0, "", kRequired, 1084, kLogged},
};

}  // namespace

CTaskSettingsCalibrateScaling::CTaskSettingsCalibrateScaling()
    : CTaskSettingsBase("CalibrateScaling"),
      NormalLimits(std::make_unique<ScalingLimits>(ScalingLimits{0.071047, 0.3, 0, 0.08, -0.08, 0.08, -0.08, 1.2})),
      ExtendedLimits(std::make_unique<ScalingLimits>(ScalingLimits{0.1776175, 0.35, 0, 0.1, -0.3, 0.1, -0.3, 1.2})) {}

CTaskSettingsCalibrateScaling::~CTaskSettingsCalibrateScaling() = default;

QlnResult CTaskSettingsCalibrateScaling::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  m_record = std::make_unique<ScalingParamRecord>();
  QlnResult result = ReadAllKeys(ini, section, *m_record, kScalingRecordKeys);
  const QlnResult steps[] = {
      ReadAllKeys(ini, section, *this, kScalingSwitchKeys),
      ReadAllKeys(ini, section, *NormalLimits, kNormalLimitKeys),
      ReadAllKeys(ini, section, *ExtendedLimits, kExtendedLimitKeys),
      ReadAllKeys(ini, section, *this, kScalingRunKeys),
  };
  for (const QlnResult step : steps) {
    if (result == 0) result = step;
  }
  // -1: the resolutions of the DPI list, without a mode chosen for one.
  if (result != 0 || Resolution == -1) return result;
  return CheckRanges(ini, section, {{"Resolution", static_cast<double>(Resolution), 1, kMaxWindowDpi}});
}

CTaskSettingsCalibrateATAC::CTaskSettingsCalibrateATAC() : CTaskSettingsBase("CalibrateATAC") {}

QlnResult CTaskSettingsCalibrateATAC::ReadTaskSettings(const CIni& ini) {
  if (const QlnResult result = ReadAllKeys(ini, SectionName(), *this, kAtacKeys); result != 0) return result;
  // No run at all would pass the calibration without calibrating.
  return CheckRanges(ini, SectionName(),
                     {{"Run_Count", static_cast<double>(Run_Count), 1, kMaxCount},
                      {"Run_Pause_Between_Sec", static_cast<double>(Run_Pause_Between_Sec), 0, kMaxCount}});
}

}  // namespace qln::worker

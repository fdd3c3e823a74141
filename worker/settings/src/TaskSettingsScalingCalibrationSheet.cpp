#include "settings/TaskSettingsScalingCalibrationSheet.h"

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {
namespace {

using Scaling = CTaskSettingsScaling2017;

// When a key is required; the conditions look at the flags as read.
enum class Need : uint8_t { Always, ForLength, ForCalibration, ForValidation };

struct ScalingKey {
  SettingsKey<Scaling> row;
  Need need;
};

constexpr KeyCheck kStrict = KeyCheck::Required;

constexpr ScalingKey kScalingKeys[] = {
    {{"CalibrateFullX", &Scaling::CalibrateFullX, 0, "", kStrict}, Need::Always},
    {{"CalibrateY", &Scaling::CalibrateY, 0, "", kStrict}, Need::Always},
    {{"ValidateCameraX", &Scaling::ValidateCameraX, 0, "", kStrict}, Need::Always},
    {{"ValidateFullX", &Scaling::ValidateFullX, 0, "", kStrict}, Need::Always},
    {{"ValidateY", &Scaling::ValidateY, 0, "", kStrict}, Need::Always},
    {{"ValidateSkew", &Scaling::ValidateSkew, 0, "", kStrict}, Need::Always},
    {{"SheetWidthInInches", &Scaling::SheetWidthInInches, 0, "", kStrict}, Need::Always},
    {{"IgnoredEdgeInInches", &Scaling::IgnoredEdgeInInches, 0, "", kStrict}, Need::Always},
    {{"ReferenceLengthInInches", &Scaling::ReferenceLengthInInches, 0, "", kStrict}, Need::ForLength},
    {{"Partitions", &Scaling::Partitions, 0, "", kStrict}, Need::Always},
    {{"CalibrationDpi", &Scaling::CalibrationDpi, 0, "", kStrict}, Need::ForCalibration},
    // A list is never refused by its read; it is required not to be empty.
    {{"ValidationDpis", &Scaling::ValidationDpis, 0, "", KeyCheck::NotEmpty}, Need::ForValidation},
    {{"CalibrationMaxInchPerSecond", &Scaling::CalibrationMaxInchPerSecond, 0, "", kStrict}, Need::ForCalibration},
    {{"ValidationMaxInchPerSecond", &Scaling::ValidationMaxInchPerSecond, 0, "", kStrict}, Need::ForCalibration},
    {{"RewindMaxInchPerSecond", &Scaling::RewindMaxInchPerSecond, 0, "", kStrict}, Need::Always},
    {{"LimitHorizontalFullPercentage", &Scaling::LimitHorizontalFullPercentage, 0, "", kStrict}, Need::Always},
    {{"LimitHorizontalCameraPercentage", &Scaling::LimitHorizontalCameraPercentage, 0, "", kStrict}, Need::Always},
    {{"LimitVerticalPercentage", &Scaling::LimitVerticalPercentage, 0, "", kStrict}, Need::Always},
    {{"LimitSkewDegreesPerMeter", &Scaling::LimitSkewDegreesPerMeter, 0, "", kStrict}, Need::Always},
};

bool IsRequired(const Scaling& s, Need need) {
  switch (need) {
    case Need::Always:
      return true;
    case Need::ForLength:
      return s.CalibrateY || s.ValidateY || s.ValidateSkew;
    case Need::ForCalibration:
      return s.CalibrateFullX || s.CalibrateY;
    case Need::ForValidation:
      return s.ValidateCameraX || s.ValidateFullX || s.ValidateY || s.ValidateSkew;
  }
  return true;
}

}  // namespace

CTaskSettingsScaling2017::CTaskSettingsScaling2017() : CTaskSettingsBase("Scaling2017") {}

QlnResult CTaskSettingsScaling2017::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  QlnResult result = 0;
  for (const ScalingKey& key : kScalingKeys) {
    const bool required = IsRequired(*this, key.need);
    SettingsKey<Scaling> row = key.row;
    // A key that is not required keeps its value when it cannot be read; a
    // list that is not required is taken even when empty.
    if (!required && row.check == KeyCheck::NotEmpty) row.check = KeyCheck::None;
    row.report = KeyReport::None;
    if (ReadKeys(ini, section, *this, std::span<const SettingsKey<Scaling>>(&row, 1)) != 0 && required)
      result = ReportReadError(section, row.key);
  }
  return result;
}

TaskSettingsMeasureCalibrationSheet::TaskSettingsMeasureCalibrationSheet()
    : CTaskSettingsBase("MeasureCalibrationSheet") {}

QlnResult TaskSettingsMeasureCalibrationSheet::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  Parameters.SkipBasicCalib = ini.GetBool(section, "SkipBasicCalib", false);
  // Besides the common key of the same name, whose default is off.
  Parameters.StoreToFlash = ini.GetBool(section, "StoreToFlash", true);
  return ReadCalibrateBasicParameters(ini, section, Parameters);
}

}  // namespace qln::worker

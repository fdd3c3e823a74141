/*
 * Reads the limits and scan options of six sensor check tasks and refuses missing or unusable ones
 * with an error specific to the key. Most keys are rows in tables that name the field, the
 * default, the check and the error, and ReadKeys applies them. Focus limits, numbered signal-noise
 * limits and the consistency ranges need loops or arithmetic of their own. The first refusal ends
 * a read, so the order of rows and steps decides which error is reported. The focus and SNR tasks
 * also fill a record.
 */
#include "settings/TaskSettingsSensorChecks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

// The focus tasks read the record by layout: its fields start right behind
// the head's last field.
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
// The head ends on a 4-byte field, so AlignUp adds padding where needed to bring the first double
// onto its boundary.
constexpr std::size_t kFocusLimits = record_layout::AlignUp(kHeadEnd, alignof(double));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(FocusParamRecord, LimitCamera) == kFocusLimits);
static_assert(offsetof(FocusParamRecord, LimitStitchArea) == kFocusLimits + 8);
static_assert(offsetof(FocusParamRecord, FurtherLimit) == kFocusLimits + 16);
static_assert(offsetof(FocusParamRecord, LimitMtf) == kFocusLimits + 24);
static_assert(offsetof(FocusParamRecord, OnlyUseGreen) == kFocusLimits + 32);
static_assert(offsetof(FocusParamRecord, NoMotorMovement) == kFocusLimits + 33);
// Four doubles and two flags end at 34; with 8-byte alignment the vector then starts at 40.
static_assert(offsetof(FocusParamRecord, CheckDPIMode) ==
              record_layout::AlignUp(kFocusLimits + 34, alignof(std::vector<int32_t>)));
#pragma GCC diagnostic pop

namespace {

using DeadHot = CTaskSettingsCheckDeadHotPixels;
// The default -1 is the very value the check refuses, so leaving out a key is an error. The rows
// are read in order: when both are missing, 824 is reported.
constexpr SettingsKey<DeadHot> kDeadHotKeys[] = {
    {"LimitDead", &DeadHot::LimitDead, -1, "", KeyCheck::NotMinusOne, 824},
    {"LimitHot", &DeadHot::LimitHot, -1, "", KeyCheck::NotMinusOne, 825},
};

using FirstPixel = CTaskSettingsCheckFirstPixel;
constexpr SettingsKey<FirstPixel> kFirstPixelKeys[] = {
    {"Limit", &FirstPixel::Limit, 0, "", KeyCheck::Required, 1084, KeyReport::ReadError},
};

using Focus = CTaskSettingsCheckFocus;
// A focus limit passes from -0.000001 up; a refused one ends the read before
// the record is made.
struct FocusLimitKey {
  const char* key;
  // A pointer to member lets one loop in ReadTaskSettings fill three different fields.
  double Focus::*field;
  int32_t error;
};
// The small margin lets through a zero that rounding has pushed just below 0: -0.0000005 passes
// and -0.5 is refused. The -1.0 used for a missing key is refused as well, so all three limits are
// required.
constexpr double kLowestFocusLimit = -0.000001;
constexpr FocusLimitKey kFocusLimitKeys[] = {
    {"LimitCamera", &Focus::LimitCamera, 933},
    {"LimitStitchArea", &Focus::LimitStitchArea, 934},
    {"LimitMtf", &Focus::LimitMtf, 935},
};
constexpr SettingsKey<Focus> kFocusFlagKeys[] = {
    {"OnlyUseGreen", &Focus::OnlyUseGreen, 0},
    {"NoMotorMovement", &Focus::NoMotorMovement, 0},
    {"ScanBlackAndWhiteReference", &Focus::ScanBlackAndWhiteReference, 1},
};

using Consistency = CTaskSettingsCheckSensorConsistency;
// SkipLines and KeepCycles have no usable default; their -1 passes this table and the range check
// of ReadTaskSettings.
constexpr SettingsKey<Consistency> kConsistencyKeys[] = {
    {"Resolution", &Consistency::Resolution, 600},
    {"KeepLines", &Consistency::KeepLines, 100},
    {"SkipLines", &Consistency::SkipLines, -1},
    {"KeepCycles", &Consistency::KeepCycles, -1},
};

// The bar count and one limit of each list: the indexed keys are read by hand.
struct SignalNoiseKeys {
  int32_t barCount = -1;
  double limit = -1.0;
};
// The count is checked before any numbered key is read, and it sets the length of both the colour
// and the gray list.
constexpr SettingsKey<SignalNoiseKeys> kBarCountKey[] = {
    {"GrayBarCount", &SignalNoiseKeys::barCount, -1, "", KeyCheck::Positive, 819},
};

using Snr = CTaskSettingsCheckSnrNoMovement;
constexpr SettingsKey<ScalingParamRecord> kSnrRecordKeys[] = {
    {"CheckDPIMode", &ScalingParamRecord::CheckDPIMode},
};
// Colour comes first, so a section with neither limit answers with 1001. A limit of 0 is accepted.
constexpr SettingsKey<Snr> kSnrLimitKeys[] = {
    {"LimitDbColor", &Snr::LimitDbColor, -1, "", KeyCheck::NotNegative, 1001},
    {"LimitDbGray", &Snr::LimitDbGray, -1, "", KeyCheck::NotNegative, 1002},
};

// Reads `prefix`0 to `prefix`count-1 into the list, each 0 or more.
QlnResult ReadIndexedLimits(const CIni& ini, const std::string& section, const char* prefix, int32_t count,
                            int32_t error, std::vector<double>& list) {
  // A count of 3 with the prefix "LimitDbColor" reads LimitDbColor0 to LimitDbColor2. A missing or
  // negative one ends the loop with the caller's error, and the list keeps the values before it.
  for (int32_t i = 0; i < count; ++i) {
    // The table row below points into this string, so the string must outlive the ReadKeys call.
    // Both are made anew in each pass.
    const std::string key = prefix + std::to_string(i);
    SignalNoiseKeys keys;
    const SettingsKey<SignalNoiseKeys> row[] = {
        {key.c_str(), &SignalNoiseKeys::limit, -1, "", KeyCheck::NotNegative, error},
    };
    const QlnResult result = ReadKeys(ini, section, keys, row);
    if (result != 0) return result;
    list.push_back(keys.limit);
  }
  return 0;
}

}  // namespace

CTaskSettingsCheckDeadHotPixels::CTaskSettingsCheckDeadHotPixels() : CTaskSettingsBase("CheckDeadHotPixels") {}

QlnResult CTaskSettingsCheckDeadHotPixels::ReadTaskSettings(const CIni& ini) {
  return ReadKeys(ini, SectionName(), *this, kDeadHotKeys);
}

CTaskSettingsCheckFirstPixel::CTaskSettingsCheckFirstPixel() : CTaskSettingsBase("CheckFirstPixel") {}

QlnResult CTaskSettingsCheckFirstPixel::ReadTaskSettings(const CIni& ini) {
  return ReadKeys(ini, SectionName(), *this, kFirstPixelKeys);
}

CTaskSettingsCheckFocus::CTaskSettingsCheckFocus() : CTaskSettingsBase("CheckFocus") {}

CTaskSettingsCheckFocus::~CTaskSettingsCheckFocus() = default;

QlnResult CTaskSettingsCheckFocus::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  // Dropped first, so that after a refused limit no record of an earlier read is left to be used.
  m_record.reset();
  for (const FocusLimitKey& row : kFocusLimitKeys) {
    const double value = ini.GetDouble(section, row.key, -1.0);
    // A limit that is no number would pass every camera.
    if (!(value >= kLowestFocusLimit)) return ToQlnResult(row.error);
    // Limits accepted before a refused one keep their new values in the fields, although no record
    // is made.
    this->*row.field = value;
  }
  const QlnResult result = ReadKeys(ini, section, *this, kFocusFlagKeys);
  if (result != 0) return result;

  // The record takes the checked limits and two of the three flags; ScanBlackAndWhiteReference
  // stays in the task's own field.
  auto record = std::make_unique<FocusParamRecord>();
  record->LimitCamera = LimitCamera;
  record->LimitStitchArea = LimitStitchArea;
  record->LimitMtf = LimitMtf;
  record->OnlyUseGreen = OnlyUseGreen;
  record->NoMotorMovement = NoMotorMovement;
  ReadIntList(ini, section, "CheckDPIMode", record->CheckDPIMode);
  // Stored before the resolution list is checked, so unlike a refused limit, a refused list leaves
  // a record behind together with the error.
  m_record = std::move(record);
  return CheckDpiList(ini, section, "CheckDPIMode", m_record->CheckDPIMode);
}

CTaskSettingsCheckSensorConsistency::CTaskSettingsCheckSensorConsistency()
    : CTaskSettingsBase("CheckSensorConsistency") {}

QlnResult CTaskSettingsCheckSensorConsistency::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  if (const QlnResult result = ReadKeys(ini, section, *this, kConsistencyKeys); result != 0) return result;
  // The resolution must be known to be in range before it enters the line arithmetic below.
  if (const QlnResult refused = CheckRanges(ini, section, {{"Resolution", static_cast<double>(Resolution), 1, kMaxWindowDpi}}))
    return refused;
  // The task scans every cycle in one window: (kept + skipped) x cycles
  // lines at the resolution, with a tenth of the resolution in inches added,
  // must fit the window's length and the task's line count. A value below 0
  // (the defaults' -1) the task refuses itself, before the scanner.
  const double dpi = Resolution;
  // At 600 dpi the tenth is 60 inches, so 600 x (kMaxWindowInches - 60) lines are left, rounded
  // down and capped at kMaxCount.
  const double lines = std::min(kMaxCount, std::floor(dpi * (kMaxWindowInches - dpi / 10.0)));
  // A -1 counts as 0 lines here, so it cannot shrink the period.
  const double kept = std::max(KeepLines, 0);
  const double period = kept + std::max(SkipLines, 0);
  // With room for 10000 lines, 100 kept and 50 skipped make a period of 150 and allow 66 cycles.
  // When both are 0 or below, the period is 0 and the division is avoided.
  const double cycles = period > 0 ? std::floor(lines / period) : lines;
  // The lower bound of -1 lets the defaults through. Skipped lines may use only what the kept ones
  // leave: 9900 in the example above.
  return CheckRanges(ini, section,
                     {{"KeepLines", static_cast<double>(KeepLines), -1, lines},
                      {"SkipLines", static_cast<double>(SkipLines), -1, lines - kept},
                      {"KeepCycles", static_cast<double>(KeepCycles), -1, cycles}});
}

CTaskSettingsCheckSignalNoise::CTaskSettingsCheckSignalNoise() : CTaskSettingsBase("CheckSignalNoise") {}

QlnResult CTaskSettingsCheckSignalNoise::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  // A bad count answers with the gray check's entry, as it always has.
  SignalNoiseKeys keys;
  const QlnResult result = ReadKeys(ini, section, keys, kBarCountKey);
  if (result != 0) return result;
  // Cleared only after the count has passed, so a bad count leaves the lists of an earlier read in
  // place, while a bad limit leaves partly filled ones.
  LimitDbColor.clear();
  LimitDbGray.clear();
  const QlnResult color = ReadIndexedLimits(ini, section, "LimitDbColor", keys.barCount, 817, LimitDbColor);
  if (color != 0) return color;
  return ReadIndexedLimits(ini, section, "LimitDbGray", keys.barCount, 818, LimitDbGray);
}

CTaskSettingsCheckSnrNoMovement::CTaskSettingsCheckSnrNoMovement() : CTaskSettingsBase("CheckSnrNoMovement") {}

CTaskSettingsCheckSnrNoMovement::~CTaskSettingsCheckSnrNoMovement() = default;

QlnResult CTaskSettingsCheckSnrNoMovement::ReadTaskSettings(const CIni& ini) {
  // Made before any check, so the record exists even when the call returns an error.
  m_record = std::make_unique<ScalingParamRecord>();
  const QlnResult result = ReadKeys(ini, SectionName(), *m_record, kSnrRecordKeys);
  if (result != 0) return result;
  return ReadKeys(ini, SectionName(), *this, kSnrLimitKeys);
}

std::unique_ptr<ScalingParamRecord> CTaskSettingsCheckSnrNoMovement::CloneParameters() const {
  return CopyRecord(m_record);
}

}  // namespace qln::worker

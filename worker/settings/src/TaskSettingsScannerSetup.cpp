/*
 * Reads the ini sections of three scanner setup tasks: the position adjustment, the temperature
 * sensor and the scanner initialization. The first fills a record with a fixed byte layout, stores
 * it and then checks its ranges, so its read can return an error. The other two write straight
 * into their own fields and return 0, with defaults standing in for missing keys. Callers get at
 * the results through a copy of the record, through the area flags or through the fields
 * themselves.
 */
#include "settings/TaskSettingsScannerSetup.h"

#include <cstddef>
#include <sstream>

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

// The plug-in item reads the record by layout: its fields start right behind
// the head's last field (which ends 4 bytes past an 8-byte boundary).
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The head ends four bytes past an 8-byte boundary, so one 32-bit field here brings the next
// double to offset 4 without padding. Changing the type or order of a field shifts those behind it
// and stops the build.
static_assert(offsetof(A2CISPositionParamRecord, ScanResolution) == kHeadEnd + 0);
static_assert(offsetof(A2CISPositionParamRecord, MoveCarriageToPosition) == kHeadEnd + 4);
static_assert(offsetof(A2CISPositionParamRecord, AllowScrewJump) == kHeadEnd + 12);
// The two flags take bytes 12 and 13, and two bytes of padding follow before the 32-bit field at
// 16.
static_assert(offsetof(A2CISPositionParamRecord, Wizard) == kHeadEnd + 13);
static_assert(offsetof(A2CISPositionParamRecord, Step2_PercentOfPeak) == kHeadEnd + 16);
static_assert(offsetof(A2CISPositionParamRecord, Step2_PercentInterval) == kHeadEnd + 20);
static_assert(offsetof(A2CISPositionParamRecord, Step3_Turn) == kHeadEnd + 24);
static_assert(offsetof(A2CISPositionParamRecord, Step3_TurnInterval) == kHeadEnd + 28);
static_assert(offsetof(A2CISPositionParamRecord, NumberOfRollingLines) == kHeadEnd + 32);
// The three 8-byte fields from here to FocusRecheckLimitPercent stand at 36, 44 and 60. Each is
// four past a multiple of eight from the head's end, which puts it on an 8-byte boundary in the
// record.
static_assert(offsetof(A2CISPositionParamRecord, FocusLimitPercent) == kHeadEnd + 36);
static_assert(offsetof(A2CISPositionParamRecord, FilteredFocusLimitPercent) == kHeadEnd + 44);
static_assert(offsetof(A2CISPositionParamRecord, FocusFilterDepth) == kHeadEnd + 52);
static_assert(offsetof(A2CISPositionParamRecord, IgnoreSpikeWidth) == kHeadEnd + 56);
static_assert(offsetof(A2CISPositionParamRecord, FocusRecheckLimitPercent) == kHeadEnd + 60);
static_assert(offsetof(A2CISPositionParamRecord, DoRecheck) == kHeadEnd + 68);
// The DoRecheck flag at 68 is followed by seven bytes of padding, as the next place for an 8-byte
// field is 76.
static_assert(offsetof(A2CISPositionParamRecord, RecheckDuration) == kHeadEnd + 76);
#pragma GCC diagnostic pop
// RecheckDuration takes 76 to 83, so a total of 84 shows that nothing, not even padding, follows
// it. A field added at the end would pass the offset checks but fail here.
static_assert(sizeof(A2CISPositionParamRecord) == kHeadEnd + 84);

namespace {

constexpr const char* kA2CISSection = "A2CISPositionAdjustment";
constexpr const char* kTempSensorSection = "TempSensor";
constexpr const char* kInitializeScannerSection = "InitializeScanner";

}  // namespace

CTaskSettingsA2CISPositionAdjustment::CTaskSettingsA2CISPositionAdjustment()
    : CTaskSettingsBase(kA2CISSection) {}

CTaskSettingsA2CISPositionAdjustment::~CTaskSettingsA2CISPositionAdjustment() = default;

// Builds a new record on each call, so no value of an earlier read survives. A missing key is no
// error by itself; only a value outside its range makes the call fail.
QlnResult CTaskSettingsA2CISPositionAdjustment::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  auto record = std::make_unique<A2CISPositionParamRecord>();
  record->MoveCarriageToPosition = ini.GetDouble(section, "MoveCarriageToPosition", 18.5);
  record->ScanResolution = ini.GetInt(section, "ScanResolution", 600);
  record->Wizard = ini.GetBool(section, "Wizard", true);
  record->AllowScrewJump = ini.GetBool(section, "AllowScrewJump", false);
  record->Step2_PercentOfPeak = ini.GetInt(section, "Step2_PercentOfPeak", 80);
  record->Step2_PercentInterval = ini.GetInt(section, "Step2_PercentInterval", 1);
  record->Step3_Turn = ini.GetInt(section, "Step3_Turn", 150);
  record->Step3_TurnInterval = ini.GetInt(section, "Step3_TurnInterval", 5);
  record->NumberOfRollingLines = ini.GetInt(section, "NumberOfRollingLines", 20);
  // The limits are whole percent: the integer read stops at a decimal point.
  record->FocusLimitPercent = ini.GetInt(section, "FocusLimitPercent", 25);
  record->FilteredFocusLimitPercent = ini.GetInt(section, "FilteredFocusLimitPercent", 10);
  record->FocusFilterDepth = ini.GetInt(section, "FocusFilterDepth", 10);
  record->IgnoreSpikeWidth = ini.GetInt(section, "IgnoreSpikeWidth", 1);
  record->FocusRecheckLimitPercent = ini.GetInt(section, "FocusRecheckLimitPercent", 10);
  // The flag has to be read before the screw jump rule below, which overrides it: with
  // AllowScrewJump=1 a written DoRecheck=1 still ends as false.
  record->DoRecheck = ini.GetBool(section, "DoRecheck", true);
  // A screw jump makes the first focus result meaningless to recheck.
  if (record->AllowScrewJump) record->DoRecheck = false;
  record->RecheckDuration = ini.GetDouble(section, "RecheckDuration", 2.0);
  // The reference stays valid after the move, because moving a unique_ptr hands over the pointer
  // and leaves the record where it is.
  const A2CISPositionParamRecord& r = *record;
  // Stored before the check, so after a range error the refused values are still in m_record;
  // callers must go by the result.
  m_record = std::move(record);
  // The plug-in moves the carriage and scans with these; the percentages are
  // shares of a peak and the counts are lines and pixels.
  return CheckRanges(ini, section,
                     {{"MoveCarriageToPosition", r.MoveCarriageToPosition, 0, kMaxWindowInches},
                      {"ScanResolution", static_cast<double>(r.ScanResolution), 1, kMaxWindowDpi},
                      {"Step2_PercentOfPeak", static_cast<double>(r.Step2_PercentOfPeak), 0, 100},
                      {"Step2_PercentInterval", static_cast<double>(r.Step2_PercentInterval), 0, 100},
                      {"NumberOfRollingLines", static_cast<double>(r.NumberOfRollingLines), 1, kMaxCount},
                      {"FocusLimitPercent", r.FocusLimitPercent, 0, 100},
                      {"FilteredFocusLimitPercent", r.FilteredFocusLimitPercent, 0, 100},
                      {"FocusFilterDepth", static_cast<double>(r.FocusFilterDepth), 1, kMaxCount},
                      {"IgnoreSpikeWidth", static_cast<double>(r.IgnoreSpikeWidth), 0, kMaxCount},
                      {"FocusRecheckLimitPercent", r.FocusRecheckLimitPercent, 0, 100},
                      {"RecheckDuration", r.RecheckDuration, 0, kMaxCount}});
}

// The caller owns what is returned, and the task keeps its own record for further calls.
std::unique_ptr<A2CISPositionParamRecord> CTaskSettingsA2CISPositionAdjustment::CloneParameters() const {
  return CopyRecord(m_record);
}

// The position in this table is the band number used in RequiredArea and GetRequiredAreas, so
// "Temperature_Area_(35-39)" is band 5. Reordering the keys would silently change the meaning of
// the flags. The first and last bands are wider than the five-value bands between them.
const char* const CTaskSettingsTempSensor::kBandKeys[kBandCount] = {
    "Temperature_Area_(00-14)", "Temperature_Area_(15-19)", "Temperature_Area_(20-24)",
    "Temperature_Area_(25-29)", "Temperature_Area_(30-34)", "Temperature_Area_(35-39)",
    "Temperature_Area_(40-44)", "Temperature_Area_(45-49)", "Temperature_Area_(50-54)",
    "Temperature_Area_(55-59)", "Temperature_Area_(60-64)", "Temperature_Area_(65-69)",
    "Temperature_Area_(70-100)",
};

CTaskSettingsTempSensor::CTaskSettingsTempSensor() : CTaskSettingsBase(kTempSensorSection) {}

QlnResult CTaskSettingsTempSensor::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  // A band without a key is not required, so an empty section requires none.
  for (int band = 0; band < kBandCount; ++band) RequiredArea[band] = ini.GetBool(section, kBandKeys[band], false);
  // -1 marks a missing threshold; it is passed on without an error.
  TempThreshold = ini.GetInt(section, "TempThreshold", -1);
  return 0;
}

// The fixed extent makes the caller supply room for exactly kBandCount flags. All of them are
// overwritten, in table order.
void CTaskSettingsTempSensor::GetRequiredAreas(std::span<bool, kBandCount> areas) const {
  for (int band = 0; band < kBandCount; ++band) areas[static_cast<std::size_t>(band)] = RequiredArea[band];
}

CTaskSettingsInitializeScanner::CTaskSettingsInitializeScanner() : CTaskSettingsBase(kInitializeScannerSection) {}

QlnResult CTaskSettingsInitializeScanner::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  ClearParameterBlock = ini.GetBool(section, "ClearParameterBlock", false);
  ClearErrors = ini.GetBool(section, "ClearErrors", false);
  DoColdReboot = ini.GetBool(section, "DoColdReboot", false);
  // This is the one flag here that is on unless the ini turns it off.
  DoBackupRestore = ini.GetBool(section, "DoBackupRestore", true);
  HardwareRevision = ini.GetInt(section, "HardwareRevision", 0);
  SkipSerialNumber = ini.GetBool(section, "SkipSerialNumber", false);
  IsGenericBoard = ini.GetBool(section, "IsGenericBoard", false);
  // Cleared first so that a second read replaces the list instead of adding to it.
  AllowedModels.clear();
  std::istringstream words(ini.GetString(section, "AllowedModels", ""));
  // Words are split at white space only: "M1 M2" gives two models, but "M1,M2" stays a single one.
  // Repeated blanks add no empty entries.
  for (std::string word; words >> word;) AllowedModels.push_back(word);
  CheckSerialNumber = ini.GetString(section, "CheckSerialNumber", "");
  return 0;
}

}  // namespace qln::worker

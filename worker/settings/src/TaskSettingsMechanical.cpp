/*
 * Reads the settings of the mechanical checks and pins the layout of the two records that Gridstep
 * reads. Carriage movement and step-back fill their own members, while the YCM and media movement
 * items fill a new record through key tables and move it into m_record. Those two collect failures
 * of required keys instead of stopping at the first, so one run logs them all before 1084 is
 * returned. Resolution lists and ranges are checked last, on values already stored, so a refused
 * read still leaves the new record behind.
 */
#include "settings/TaskSettingsMechanical.h"

#include <bit>
#include <cstddef>
#include <variant>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

// Gridstep reads both records by layout: the resolution list follows the head
// at the next 8-byte boundary, every field after it at its natural alignment.
namespace {
// First byte behind the 4-byte field at kValue, where the head ends.
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
// Rounds up to the alignment of the vector: if the head ended at 12, say, the list would start at
// 16.
constexpr std::size_t kListAt = record_layout::AlignUp(kHeadEnd, alignof(std::vector<int32_t>));
// The offsets below count from here. They hold for this build's vector size, whatever it is, since
// it enters by sizeof.
constexpr std::size_t kAfterList = kListAt + sizeof(std::vector<int32_t>);
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// A field moved, inserted or retyped in the record stops the build here instead of shifting what
// the reader finds. A wanted change of layout has to be made on both sides together with these
// numbers.
static_assert(offsetof(YcmScalingParamRecord, CheckDpiMode) == kListAt);
static_assert(offsetof(YcmScalingParamRecord, UnkeyedInt) == kAfterList + 0);
// A double needs a multiple of 8, so the 4-byte integer at +0 is followed by 4 bytes of padding.
// The same happens after ScanSpeed, which sits at +16 with the next double at +24.
static_assert(offsetof(YcmScalingParamRecord, UnkeyedDouble) == kAfterList + 8);
static_assert(offsetof(YcmScalingParamRecord, ScanSpeed) == kAfterList + 16);
static_assert(offsetof(YcmScalingParamRecord, ScanYPosition) == kAfterList + 24);
static_assert(offsetof(YcmScalingParamRecord, ScanLength) == kAfterList + 32);
static_assert(offsetof(YcmScalingParamRecord, StartOfPattern) == kAfterList + 40);
static_assert(offsetof(YcmScalingParamRecord, SkipLengthInStartOfScan) == kAfterList + 48);
static_assert(offsetof(YcmScalingParamRecord, SkipLengthInEndOfScan) == kAfterList + 56);
static_assert(offsetof(YcmScalingParamRecord, SaveMarkedScans) == kAfterList + 64);
// Flags take one byte each and lie side by side; the two end at +66, and the 4-byte MarkingOptions
// goes to the next multiple of 4, +68.
static_assert(offsetof(YcmScalingParamRecord, LogToCsvFiles) == kAfterList + 65);
static_assert(offsetof(YcmScalingParamRecord, MarkingOptions) == kAfterList + 68);
static_assert(offsetof(YcmScalingParamRecord, ForceDoAllDpiModes) == kAfterList + 72);
static_assert(offsetof(YcmScalingParamRecord, DisableAutoTestStart) == kAfterList + 73);
static_assert(offsetof(YcmScalingParamRecord, EraseYScaleCalibrationBeforeStart) == kAfterList + 74);
static_assert(offsetof(YcmScalingParamRecord, AllowManualCorrection) == kAfterList + 75);
// The four flags from +72 end at +76; the double moves on to +80.
static_assert(offsetof(YcmScalingParamRecord, DeviationPixelLimit) == kAfterList + 80);
static_assert(offsetof(YcmScalingParamRecord, DeviationPercentLimit) == kAfterList + 88);
static_assert(offsetof(YcmScalingParamRecord, DeviationPercentLimitFactor) == kAfterList + 96);
static_assert(offsetof(YcmScalingParamRecord, ScanlineDeviationDegreeLimit) == kAfterList + 104);
static_assert(offsetof(YcmScalingParamRecord, TopbridgeDeviationDegreeLimit) == kAfterList + 112);
static_assert(offsetof(YcmScalingParamRecord, CarriageDeviationDegreeLimit) == kAfterList + 120);
static_assert(offsetof(YcmScalingParamRecord, BackgroundGapMmLimit) == kAfterList + 128);
static_assert(offsetof(YcmScalingParamRecord, DisableSaveYScaleCalibration) == kAfterList + 136);
// One flag at +136, then three bytes of padding before the 4-byte pattern.
static_assert(offsetof(YcmScalingParamRecord, ThinThickSideCenterBitPattern) == kAfterList + 140);
static_assert(offsetof(YcmScalingParamRecord, SideCount) == kAfterList + 144);
static_assert(offsetof(YcmScalingParamRecord, MinNumberOfGoodAreas) == kAfterList + 148);
static_assert(offsetof(YcmScalingParamRecord, MaxNumberOfGoodAreas) == kAfterList + 152);
static_assert(offsetof(YcmScalingParamRecord, MediaWidth_inch) == kAfterList + 156);
static_assert(offsetof(YcmScalingParamRecord, LoadedTimeout_sec) == kAfterList + 160);
static_assert(offsetof(YcmScalingParamRecord, RequestCheckOfFeatherMode) == kAfterList + 164);
static_assert(offsetof(YcmScalingParamRecord, FocusCheckRangeMm) == kAfterList + 168);
static_assert(offsetof(YcmScalingParamRecord, FocusCheckLimit) == kAfterList + 176);
// FocusCheckLimit ends at 176 + 8 = 184. The size catches what the offsets cannot: a field added
// behind the last one.
static_assert(sizeof(YcmScalingParamRecord) == kAfterList + 184);

// Same head and list as the YCM record, but the fields part ways after ScanYPosition: there is no
// StartOfPattern here, so what follows lies 8 bytes lower, e.g. SaveMarkedScans at +56 instead of
// +64.
static_assert(offsetof(MediaMovementParamRecord, CheckDpiMode) == kListAt);
static_assert(offsetof(MediaMovementParamRecord, UnkeyedInt) == kAfterList + 0);
static_assert(offsetof(MediaMovementParamRecord, UnkeyedDouble) == kAfterList + 8);
static_assert(offsetof(MediaMovementParamRecord, ScanSpeed) == kAfterList + 16);
static_assert(offsetof(MediaMovementParamRecord, ScanYPosition) == kAfterList + 24);
static_assert(offsetof(MediaMovementParamRecord, ScanLength_inch) == kAfterList + 32);
static_assert(offsetof(MediaMovementParamRecord, SkipLengthInStartOfScan_mm) == kAfterList + 40);
static_assert(offsetof(MediaMovementParamRecord, SkipLengthInEndOfScan_mm) == kAfterList + 48);
static_assert(offsetof(MediaMovementParamRecord, SaveMarkedScans) == kAfterList + 56);
static_assert(offsetof(MediaMovementParamRecord, LogToCsvFiles) == kAfterList + 57);
static_assert(offsetof(MediaMovementParamRecord, MarkingOptions) == kAfterList + 60);
static_assert(offsetof(MediaMovementParamRecord, ForceDoAllDpiModes) == kAfterList + 64);
static_assert(offsetof(MediaMovementParamRecord, DisableAutoTestStart) == kAfterList + 65);
static_assert(offsetof(MediaMovementParamRecord, EraseYScaleCalibrationBeforeStart) == kAfterList + 66);
static_assert(offsetof(MediaMovementParamRecord, AllowManualCorrection) == kAfterList + 67);
static_assert(offsetof(MediaMovementParamRecord, DeviationMmLimit) == kAfterList + 72);
static_assert(offsetof(MediaMovementParamRecord, DeviationPercentLimit) == kAfterList + 80);
static_assert(offsetof(MediaMovementParamRecord, DeviationPercentLimitFactor) == kAfterList + 88);
static_assert(offsetof(MediaMovementParamRecord, DisableSaveYScaleCalibration) == kAfterList + 96);
static_assert(offsetof(MediaMovementParamRecord, ColorScan) == kAfterList + 97);
// The two flags at +96 and +97 end at +98, so this field starts at +100. Fields named Unkeyed have
// no row in the key tables below; the reads leave them at the record's own values.
static_assert(offsetof(MediaMovementParamRecord, UnkeyedInt2) == kAfterList + 100);
static_assert(offsetof(MediaMovementParamRecord, UnkeyedInt6) == kAfterList + 104);
static_assert(offsetof(MediaMovementParamRecord, AreaWidth_mm) == kAfterList + 112);
static_assert(offsetof(MediaMovementParamRecord, DistanceFromStitch_mm) == kAfterList + 120);
static_assert(offsetof(MediaMovementParamRecord, AveragingWidth_mm) == kAfterList + 128);
static_assert(offsetof(MediaMovementParamRecord, FocusCheckRangeMm) == kAfterList + 136);
static_assert(offsetof(MediaMovementParamRecord, FocusCheckLimit) == kAfterList + 144);
// The text is the last field pinned. No size is asserted for this record, so a field added after
// it goes unnoticed here.
static_assert(offsetof(MediaMovementParamRecord, LauncherText) == kAfterList + 152);
#pragma GCC diagnostic pop

namespace {

constexpr const char* kCarriageSection = "CheckCarriageMovement";
constexpr const char* kYcmSection = "YcmScalingTest";
constexpr const char* kMediaMovementSection = "MediaMovementTest";
constexpr const char* kStepBackSection = "StepBack";

using Carriage = CTaskSettingsCheckCarriageMovement;
// The keys after the two limits, in reading order.
const SettingsKey<Carriage> kCarriageKeys[] = {
    {"AmplitudeMarkerFactor", &Carriage::AmplitudeMarkerFactor, 10},
    {"SlopeMarkerFactor", &Carriage::SlopeMarkerFactor, 500},
    {"ScanSpeed", &Carriage::ScanSpeed, -1},
    {"ScanYPosition", &Carriage::ScanYPosition, -1},
    {"ScanLength", &Carriage::ScanLength, -1},
    {"AmplitudeFloor", &Carriage::AmplitudeFloor, 0},
    {"DeptOfMeanFilter", &Carriage::DeptOfMeanFilter, 5},
    {"DpiFactorOfMeanFilter", &Carriage::DpiFactorOfMeanFilter, 1},
    {"NumberOfPointsForSlopeCalculation", &Carriage::NumberOfPointsForSlopeCalculation, 5},
    {"DpiFactorOfNumberOfPointsForSlopeCalculation", &Carriage::DpiFactorOfNumberOfPointsForSlopeCalculation, 1},
    {"SkipLengthInStartOfScan", &Carriage::SkipLengthInStartOfScan, 0},
    {"SkipLengthInEndOfScan", &Carriage::SkipLengthInEndOfScan, 0},
    {"MarkingOptions", &Carriage::MarkingOptions, 0},
    {"ForceDoAllDpiModes", &Carriage::ForceDoAllDpiModes, 0},
    {"CheckDpiMode", &Carriage::CheckDpiMode},
};

// Record keys read with the strict reads: an optional key that fails keeps
// what the read left (a missing key the record's value); a required one is
// logged and makes the result 1084.
template <class Record>
struct RecordKey {
  const char* key;
  // The type of the member pointer picks the alternative, and with it the way the text is read. A
  // field of a type outside these four cannot be put into a table.
  std::variant<int32_t Record::*, uint32_t Record::*, double Record::*, bool Record::*> field;
};

template <class Record>
bool ReadRecordKey(const CIni& ini, const std::string& section, Record& record, const RecordKey<Record>& row) {
  // The lambda is compiled once for each alternative, so TryReadField gets the field with its real
  // type and writes straight into the record.
  return std::visit([&](auto member) { return TryReadField(ini, section, row.key, record.*member); }, row.field);
}

template <class Record, std::size_t N>
void ReadOptional(const CIni& ini, const std::string& section, Record& record, const RecordKey<Record> (&rows)[N]) {
  // Failures are dropped on purpose of the call: an optional key has no error number, and the
  // remaining rows are still read.
  for (const RecordKey<Record>& row : rows) (void)ReadRecordKey(ini, section, record, row);
}

// True when every key read.
template <class Record, std::size_t N>
bool ReadRequired(const CIni& ini, const std::string& section, Record& record, const RecordKey<Record> (&rows)[N]) {
  bool all = true;
  for (const RecordKey<Record>& row : rows) {
    // No early return: with three of the required keys missing, three are logged and the result is
    // false once.
    if (!ReadRecordKey(ini, section, record, row)) {
      (void)CTaskSettingsBase::ReportReadError(ini);
      all = false;
    }
  }
  return all;
}

// Reads the resolution list; an empty one is reported as a failed key.
bool ReadDpiList(const CIni& ini, const std::string& section, std::vector<int32_t>& list) {
  // Clears first, so values the list held before cannot make a missing key look read.
  list.clear();
  CTaskSettingsBase::ReadIntList(ini, section, "CheckDpiMode", list);
  if (!list.empty()) return true;
  (void)CTaskSettingsBase::ReportReadError(section, "CheckDpiMode");
  return false;
}

using Ycm = YcmScalingParamRecord;
// None of these has a fallback: leaving one out makes the whole read fail with 1084.
const RecordKey<Ycm> kYcmRequired[] = {
    {"DeviationPixelLimit", &Ycm::DeviationPixelLimit},
    {"DeviationPercentLimit", &Ycm::DeviationPercentLimit},
    {"ScanlineDeviationDegreeLimit", &Ycm::ScanlineDeviationDegreeLimit},
    {"TopbridgeDeviationDegreeLimit", &Ycm::TopbridgeDeviationDegreeLimit},
    {"CarriageDeviationDegreeLimit", &Ycm::CarriageDeviationDegreeLimit},
    {"BackgroundGapMmLimit", &Ycm::BackgroundGapMmLimit},
    {"FocusCheckRangeMm", &Ycm::FocusCheckRangeMm},
    {"FocusCheckLimit", &Ycm::FocusCheckLimit},
};
// For a missing key the value set by the record itself stands, so changing a default means
// changing the record and not this table.
const RecordKey<Ycm> kYcmOptional[] = {
    {"DeviationPercentLimitFactor", &Ycm::DeviationPercentLimitFactor},
    {"ScanLength", &Ycm::ScanLength},
    {"ScanSpeed", &Ycm::ScanSpeed},
    {"ScanYPosition", &Ycm::ScanYPosition},
    {"StartOfPattern", &Ycm::StartOfPattern},
    {"SkipLengthInStartOfScan", &Ycm::SkipLengthInStartOfScan},
    {"SkipLengthInEndOfScan", &Ycm::SkipLengthInEndOfScan},
    {"SaveMarkedScans", &Ycm::SaveMarkedScans},
    {"LogToCsvFiles", &Ycm::LogToCsvFiles},
    {"MarkingOptions", &Ycm::MarkingOptions},
    {"ForceDoAllDpiModes", &Ycm::ForceDoAllDpiModes},
    {"DisableAutoTestStart", &Ycm::DisableAutoTestStart},
    {"AllowManualCorrection", &Ycm::AllowManualCorrection},
};
// Read after the side pattern has set the defaults of the first two.
const RecordKey<Ycm> kYcmLast[] = {
    {"EraseYScaleCalibrationBeforeStart", &Ycm::EraseYScaleCalibrationBeforeStart},
    {"DisableSaveYScaleCalibration", &Ycm::DisableSaveYScaleCalibration},
    {"MinNumberOfGoodAreas", &Ycm::MinNumberOfGoodAreas},
    {"MaxNumberOfGoodAreas", &Ycm::MaxNumberOfGoodAreas},
    {"LoadedTimeout_sec", &Ycm::LoadedTimeout_sec},
    {"RequestCheckOfFeatherMode", &Ycm::RequestCheckOfFeatherMode},
};

using Media = MediaMovementParamRecord;
// Tables of the media movement item hold the same kinds of rows as the YCM ones, but the limits
// and lengths have other names and units; a YCM section cannot be reused for it as it stands.
const RecordKey<Media> kMediaRequired[] = {
    {"DeviationMmLimit", &Media::DeviationMmLimit},
    {"DeviationPercentLimit", &Media::DeviationPercentLimit},
    {"FocusCheckRangeMm", &Media::FocusCheckRangeMm},
    {"FocusCheckLimit", &Media::FocusCheckLimit},
};
// The two calibration flags are plain optional keys here, as this item has no side pattern that
// would change their defaults.
const RecordKey<Media> kMediaOptional[] = {
    {"DeviationPercentLimitFactor", &Media::DeviationPercentLimitFactor},
    {"ScanLength_inch", &Media::ScanLength_inch},
    {"ScanSpeed", &Media::ScanSpeed},
    {"ScanYPosition", &Media::ScanYPosition},
    {"SkipLengthInStartOfScan_mm", &Media::SkipLengthInStartOfScan_mm},
    {"SkipLengthInEndOfScan_mm", &Media::SkipLengthInEndOfScan_mm},
    {"SaveMarkedScans", &Media::SaveMarkedScans},
    {"LogToCsvFiles", &Media::LogToCsvFiles},
    {"MarkingOptions", &Media::MarkingOptions},
    {"ForceDoAllDpiModes", &Media::ForceDoAllDpiModes},
    {"DisableAutoTestStart", &Media::DisableAutoTestStart},
    {"AllowManualCorrection", &Media::AllowManualCorrection},
    {"EraseYScaleCalibrationBeforeStart", &Media::EraseYScaleCalibrationBeforeStart},
    {"DisableSaveYScaleCalibration", &Media::DisableSaveYScaleCalibration},
    {"ColorScan", &Media::ColorScan},
    {"AreaWidth_mm", &Media::AreaWidth_mm},
    {"DistanceFromStitch_mm", &Media::DistanceFromStitch_mm},
    {"AveragingWidth_mm", &Media::AveragingWidth_mm},
};

}  // namespace

CTaskSettingsCheckCarriageMovement::CTaskSettingsCheckCarriageMovement() : CTaskSettingsBase(kCarriageSection) {}

QlnResult CTaskSettingsCheckCarriageMovement::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  // A missing limit becomes 0.0 and is accepted; only a negative one is refused, with 1154 for
  // either of the two.
  LimitAmplitude = ini.GetDouble(section, "LimitAmplitude", 0.0);
  LimitSlope = ini.GetDouble(section, "LimitSlope", 0.0);
  if (LimitAmplitude < 0.0 || LimitSlope < 0.0) return ToQlnResult(1154);
  // CheckDpiMode comes from the last row of this table, so the list check has to wait until the
  // table has been read.
  if (const QlnResult result = ReadKeys(ini, section, *this, kCarriageKeys); result != 0) return result;
  if (const QlnResult refused = CheckDpiList(ini, section, "CheckDpiMode", CheckDpiMode)) return refused;
  // -1 of the speed, the position and the length is the task's own.
  return CheckRanges(ini, section,
                     {{"ScanSpeed", static_cast<double>(ScanSpeed), -1, kMaxSpeedByte},
                      {"ScanYPosition", ScanYPosition, -1, kMaxWindowInches},
                      {"ScanLength", ScanLength, -1, kMaxWindowInches},
                      {"SkipLengthInStartOfScan", SkipLengthInStartOfScan, 0, kMaxWindowInches},
                      {"SkipLengthInEndOfScan", SkipLengthInEndOfScan, 0, kMaxWindowInches}});
}

// An empty name means the usual section. A caller with several such tests gives each its own
// section.
CTaskSettingsYcmScalingTest::CTaskSettingsYcmScalingTest(const std::string& section)
    : CTaskSettingsBase(section.empty() ? std::string(kYcmSection) : section) {}

CTaskSettingsYcmScalingTest::~CTaskSettingsYcmScalingTest() = default;

QlnResult CTaskSettingsYcmScalingTest::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  // Built apart from m_record, so the former record stays in place until this one has been filled.
  auto record = std::make_unique<YcmScalingParamRecord>();
  (void)ini.TryGetUInt(section, "MediaWidth_inch", record->MediaWidth_inch);
  (void)ini.TryGetUInt(section, "ThinThickSideCenterBitPattern", record->ThinThickSideCenterBitPattern);
  // Counts the set bits among the lowest four: 0x5 gives 2 sides, 0xF gives 4. Higher bits do not
  // count. With none of the four set, SideCount keeps the record's value. This has to come before
  // the list is spread out below.
  const int sides = std::popcount(record->ThinThickSideCenterBitPattern & 0xFu);
  if (sides != 0) record->SideCount = sides;

  std::vector<int32_t> list;
  bool ok = ReadDpiList(ini, section, list);
  // Drops what the record brought along, so just the values from the INI are in the list.
  record->CheckDpiMode.clear();
  // Each resolution is entered once for each side, the sides of one resolution next to each other:
  // 300 and 600 with 2 sides become 300, 300, 600, 600. The order of the INI is kept.
  for (int32_t dpi : list) record->CheckDpiMode.insert(record->CheckDpiMode.end(), record->SideCount, dpi);

  // ReadRequired stands on the left of && so that it runs even if the list has failed; the other
  // way round its missing keys would not be logged.
  ok = ReadRequired(ini, section, *record, kYcmRequired) && ok;
  ReadOptional(ini, section, *record, kYcmOptional);
  // With a side pattern the Y scale calibration is by default neither erased before the start nor
  // saved. These are defaults only: the keys read next can still set either flag otherwise, and
  // reading those keys earlier would let this block overwrite them.
  if (record->ThinThickSideCenterBitPattern != 0) {
    record->EraseYScaleCalibrationBeforeStart = false;
    record->DisableSaveYScaleCalibration = true;
  }
  ReadOptional(ini, section, *record, kYcmLast);
  // Refers to the record itself, not to the pointer, so it stays valid after the move; record is
  // null from then on.
  const Ycm& r = *record;
  m_record = std::move(record);
  // Comes before the checks below, since a required field that was not read holds no value from
  // the INI. The record is in m_record all the same, so callers have to go by the result.
  if (!ok) return ToQlnResult(1084);
  // Checks the spread list, repeats included; its length is the number of resolutions times
  // SideCount.
  if (const QlnResult refused = CheckDpiList(ini, section, "CheckDpiMode", r.CheckDpiMode)) return refused;
  // The plug-in scans with these: what the scanner's window can hold. A
  // length of -1 is the plug-in's own.
  return CheckRanges(ini, section,
                     {{"MediaWidth_inch", static_cast<double>(r.MediaWidth_inch), 0, kMaxWindowInches},
                      {"ScanSpeed", static_cast<double>(r.ScanSpeed), -1, kMaxSpeedByte},
                      {"ScanYPosition", r.ScanYPosition, 0, kMaxWindowInches},
                      {"ScanLength", r.ScanLength, -1, kMaxWindowInches},
                      {"StartOfPattern", r.StartOfPattern, 0, kMaxWindowInches},
                      {"SkipLengthInStartOfScan", r.SkipLengthInStartOfScan, 0, kMaxWindowInches},
                      {"SkipLengthInEndOfScan", r.SkipLengthInEndOfScan, 0, kMaxWindowInches},
                      {"MinNumberOfGoodAreas", static_cast<double>(r.MinNumberOfGoodAreas), 0, kMaxCount},
                      {"MaxNumberOfGoodAreas", static_cast<double>(r.MaxNumberOfGoodAreas), 0, kMaxCount}});
}

CTaskSettingsMediaMovementTest::CTaskSettingsMediaMovementTest() : CTaskSettingsBase(kMediaMovementSection) {}

CTaskSettingsMediaMovementTest::~CTaskSettingsMediaMovementTest() = default;

QlnResult CTaskSettingsMediaMovementTest::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  auto record = std::make_unique<MediaMovementParamRecord>();
  // Read straight into the record, one entry for each resolution, as there are no sides to repeat
  // them for.
  bool ok = ReadDpiList(ini, section, record->CheckDpiMode);
  ok = ReadRequired(ini, section, *record, kMediaRequired) && ok;
  ReadOptional(ini, section, *record, kMediaOptional);
  const Media& r = *record;
  // Moving the pointer leaves the record where it is, so r can be used for the checks that follow.
  m_record = std::move(record);
  if (!ok) return ToQlnResult(1084);
  if (const QlnResult refused = CheckDpiList(ini, section, "CheckDpiMode", r.CheckDpiMode)) return refused;
  // The unit in the key name decides the bound: inches against kMaxWindowInches, millimetres
  // against kMaxWindowMm. Mixing them up would put a bound off by a factor of 25.4. Just ScanSpeed
  // may be -1; unlike in the YCM test, a ScanLength_inch of -1 is refused.
  return CheckRanges(ini, section,
                     {{"ScanSpeed", static_cast<double>(r.ScanSpeed), -1, kMaxSpeedByte},
                      {"ScanYPosition", r.ScanYPosition, 0, kMaxWindowInches},
                      {"ScanLength_inch", r.ScanLength_inch, 0, kMaxWindowInches},
                      {"SkipLengthInStartOfScan_mm", r.SkipLengthInStartOfScan_mm, 0, kMaxWindowMm},
                      {"SkipLengthInEndOfScan_mm", r.SkipLengthInEndOfScan_mm, 0, kMaxWindowMm},
                      {"AreaWidth_mm", r.AreaWidth_mm, 0, kMaxWindowMm},
                      {"DistanceFromStitch_mm", r.DistanceFromStitch_mm, 0, kMaxWindowMm},
                      {"AveragingWidth_mm", r.AveragingWidth_mm, 0, kMaxWindowMm}});
}

CTaskSettingsStepBack::CTaskSettingsStepBack() : CTaskSettingsBase(kStepBackSection) {}

QlnResult CTaskSettingsStepBack::ReadTaskSettings(const CIni& ini) {
  // The count has no default: a failed read is reported and its result returned. A count that can
  // be read is taken as it is, with no range check.
  if (!ini.TryGetInt(SectionName(), "TestCount", TestCount)) return ReportReadError(ini);
  return 0;
}

}  // namespace qln::worker

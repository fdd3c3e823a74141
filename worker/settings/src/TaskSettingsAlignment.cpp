#include "settings/TaskSettingsAlignment.h"

#include <cstddef>
#include <string>

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

// The alignment task reads the record by layout: its fields start right
// behind the head's last field.
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
constexpr std::size_t kDpiList = record_layout::AlignUp(kHeadEnd + 4, alignof(std::vector<int32_t>));
constexpr std::size_t kLimits = kDpiList + sizeof(std::vector<int32_t>);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(AlignmentParamRecord, LimitDPI) == kHeadEnd);
static_assert(offsetof(AlignmentParamRecord, CheckDPIMode) == kDpiList);
static_assert(offsetof(AlignmentParamRecord, LimitAlignment) == kLimits);
static_assert(offsetof(AlignmentParamRecord, LimitStitching) == kLimits + 8);
static_assert(offsetof(AlignmentParamRecord, LimitAlignmentAmplitude) == kLimits + 16);
static_assert(offsetof(AlignmentParamRecord, ScanFromStartOfPaper) == kLimits + 24);
static_assert(offsetof(AlignmentParamRecord, ScanSpeed) == kLimits + 28);
#pragma GCC diagnostic pop

namespace {

// The keys of the Y accuracy calibration as the file holds them; the sheet
// words, the expected-height flag and the offset are turned into their fields
// after the read.
struct AccuracyYKeys {
  int32_t timeMeasure = 10;
  int32_t timeCalibrate = 10;
  std::string sheetMeasure;
  std::string sheetCalibrate;
  int32_t expectedHeight = 0;
  bool failOnStopStart = false;
  int32_t scanSpeed = -1;
  int32_t yOffset = -1;
};

// None of these reads can fail, so the pass selection, which comes between the
// expected-height flag and FailOnStopStart, may follow the whole read.
constexpr SettingsKey<AccuracyYKeys> kAccuracyYKeys[] = {
    {"EstimatedTimeMeasure", &AccuracyYKeys::timeMeasure, 10},
    {"EstimatedTimeCalibrate", &AccuracyYKeys::timeCalibrate, 10},
    {"SheetMeasure", &AccuracyYKeys::sheetMeasure},
    {"SheetCalibrate", &AccuracyYKeys::sheetCalibrate},
    {"ReadExpectedHeightFromSheetLayout", &AccuracyYKeys::expectedHeight, 0},
    {"FailOnStopStart", &AccuracyYKeys::failOnStopStart, 0},
    {"ScanSpeed", &AccuracyYKeys::scanSpeed, -1},
    {"YOffset_Inch", &AccuracyYKeys::yOffset, -1},
};

constexpr SettingsKey<CTaskSettingsCalibrateAlignment> kCalibrateAlignmentKeys[] = {
    {"LimitAlignmentAmplitude", &CTaskSettingsCalibrateAlignment::LimitAlignmentAmplitude, -1, "",
     KeyCheck::NotNegative, 920},
    {"ScanFromStartOfPaper", &CTaskSettingsCalibrateAlignment::ScanFromStartOfPaper, 0},
    {"ScanSpeed", &CTaskSettingsCalibrateAlignment::ScanSpeed, -1},
};

// Read straight into the record: a refused limit leaves the record with what
// was read before it.
constexpr SettingsKey<AlignmentParamRecord> kCheckAlignmentKeys[] = {
    {"LimitDPI", &AlignmentParamRecord::LimitDPI, -1},
    {"CheckDPIMode", &AlignmentParamRecord::CheckDPIMode},
    {"LimitAlignment", &AlignmentParamRecord::LimitAlignment, -1, "", KeyCheck::NotNegative, 901},
    {"LimitStitching", &AlignmentParamRecord::LimitStitching, -1, "", KeyCheck::NotNegative, 902},
    {"LimitAlignmentAmplitude", &AlignmentParamRecord::LimitAlignmentAmplitude, -1, "", KeyCheck::NotNegative, 920},
    {"ScanFromStartOfPaper", &AlignmentParamRecord::ScanFromStartOfPaper, 0},
    {"ScanSpeed", &AlignmentParamRecord::ScanSpeed, -1},
};

}  // namespace

CTaskSettingsCalibrateAccuracyY::CTaskSettingsCalibrateAccuracyY() : CTaskSettingsBase("CalibrateAccuracyY") {}

QlnResult CTaskSettingsCalibrateAccuracyY::ReadTaskSettings(const CIni& ini) {
  AccuracyYKeys keys;
  const QlnResult result = ReadKeys(ini, SectionName(), keys, kAccuracyYKeys);
  if (result != 0) return result;
  EstimatedTimeMeasure = keys.timeMeasure;
  EstimatedTimeCalibrate = keys.timeCalibrate;
  SheetMeasure = ParseSheetKind(keys.sheetMeasure);
  SheetCalibrate = ParseSheetKind(keys.sheetCalibrate);
  // Only the value 1 takes the height from the layout.
  ReadExpectedHeightFromSheetLayout = keys.expectedHeight == 1;
  // Without a measure sheet and with the height from the layout, the task
  // starts with its calibrate pass.
  SelectPass(!(keys.sheetMeasure.empty() && ReadExpectedHeightFromSheetLayout));
  FailOnStopStart = keys.failOnStopStart;
  ScanSpeed = keys.scanSpeed;
  YOffset_Inch = keys.yOffset;
  return 0;
}

void CTaskSettingsCalibrateAccuracyY::SelectPass(bool measure) {
  Sheet = measure ? SheetMeasure : SheetCalibrate;
  EstimatedTime = measure ? EstimatedTimeMeasure : EstimatedTimeCalibrate;
}

CTaskSettingsCalibrateAlignment::CTaskSettingsCalibrateAlignment() : CTaskSettingsBase("CalibrateAlignment") {}

QlnResult CTaskSettingsCalibrateAlignment::ReadTaskSettings(const CIni& ini) {
  return ReadKeys(ini, SectionName(), *this, kCalibrateAlignmentKeys);
}

CTaskSettingsCheckAlignment::CTaskSettingsCheckAlignment() : CTaskSettingsBase("CheckAlignment") {}

CTaskSettingsCheckAlignment::~CTaskSettingsCheckAlignment() = default;

QlnResult CTaskSettingsCheckAlignment::ReadTaskSettings(const CIni& ini) {
  m_record = std::make_unique<AlignmentParamRecord>();
  const QlnResult result = ReadKeys(ini, SectionName(), *m_record, kCheckAlignmentKeys);
  // A limit not reached by the read keeps the record's -1.
  LimitAlignment = m_record->LimitAlignment;
  LimitStitching = m_record->LimitStitching;
  LimitAlignmentAmplitude = m_record->LimitAlignmentAmplitude;
  if (result != 0) return result;
  ScanFromStartOfPaper = m_record->ScanFromStartOfPaper;
  ScanSpeed = m_record->ScanSpeed;
  return 0;
}

std::unique_ptr<AlignmentParamRecord> CTaskSettingsCheckAlignment::CloneParameters() const {
  return CopyRecord(m_record);
}

}  // namespace qln::worker

/*
 * Reads the settings of the image quality checks from the INI. Tables tie key names to members,
 * defaults, checks and error numbers, and ReadKeys works through them; range checks follow once
 * the members hold values. The Delta E, patch and skew classes read in two steps: first a
 * parameter record kept in m_record, then their own members. CloneParameters hands out a copy of
 * that record, so it belongs after a read. The gray check reads a counted list of limits by hand
 * before its table.
 */
#include "settings/TaskSettingsImageChecks.h"

#include <cstddef>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

// The record's list starts right behind the head's last field.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(DeltaEParamRecord, CheckDPIMode) ==
              record_layout::AlignUp(record_layout::kValue + sizeof(int32_t), alignof(std::vector<int32_t>)));
#pragma GCC diagnostic pop

namespace {

using Aberration = CTaskSettingsCheckChromaticAberration;
using DeltaE = CTaskSettingsCheckDeltaE;
using Dimensional = CTaskSettingsCheckDimensionalAccuracy;
using Gray = CTaskSettingsCheckGray;
using Patch = CTaskSettingsCheckHorizontalPatch;
using Skew = CTaskSettingsCheckSkew;

// The default -1 fails NotNegative, so both limits must be present; the error number tells which
// one was refused, 810 for X and 811 for Y.
constexpr SettingsKey<Aberration> kAberrationKeys[] = {
    {"Limit95FractileX", &Aberration::Limit95FractileX, -1, "", KeyCheck::NotNegative, 810},
    {"Limit95FractileY", &Aberration::Limit95FractileY, -1, "", KeyCheck::NotNegative, 811},
};

// This row goes into the record, not into the settings object, and is therefore a table of its
// own: the member pointers of one table belong to one type.
constexpr SettingsKey<DeltaEParamRecord> kDeltaERecordKeys[] = {
    {"CheckDPIMode", &DeltaEParamRecord::CheckDPIMode},
};

// A refused value logs the key and its text and gives 869.
constexpr SettingsKey<DeltaE> kDeltaEKeys[] = {
    {"MaxCamera", &DeltaE::MaxCamera, 0},
    {"SaveLabValues", &DeltaE::SaveLabValues, 0},
    {"SaveRgbValues", &DeltaE::SaveRgbValues, 0},
    {"Gamma", &DeltaE::Gamma, -1, "", KeyCheck::NotNegative, 869, KeyReport::ValueWrong},
    {"Steps", &DeltaE::Steps, -1, "", KeyCheck::Positive, 869, KeyReport::ValueWrong},
    {"It8dpi", &DeltaE::It8dpi, -1, "", KeyCheck::NotNegative, 869, KeyReport::ValueWrong},
    {"WhitePoint", &DeltaE::WhitePoint, -1, "", KeyCheck::NotNegative, 869, KeyReport::ValueWrong},
    {"BlackPoint", &DeltaE::BlackPoint, -1, "", KeyCheck::NotNegative, 869, KeyReport::ValueWrong},
    {"OffsetY", &DeltaE::OffsetY, -1, "", KeyCheck::NotNegative, 869, KeyReport::ValueWrong},
    {"ICCprofile", &DeltaE::ICCprofile, 0, "", KeyCheck::NotEmpty, 869, KeyReport::ValueWrong},
    {"IT8path", &DeltaE::IT8path, 0, "", KeyCheck::NotEmpty, 869, KeyReport::ValueWrong},
    {"AccuracyMean", &DeltaE::AccuracyMean, 6},
    {"Accuracy95", &DeltaE::Accuracy95, 10},
    {"AccuracyMax", &DeltaE::AccuracyMax, 14},
    {"RepeatMean", &DeltaE::RepeatMean, 0.25},
    {"Repeat95", &DeltaE::Repeat95, 0.75},
    {"RepeatMax", &DeltaE::RepeatMax, 2},
    {"ConsistencyMean", &DeltaE::ConsistencyMean, 4},
    {"Consistency95", &DeltaE::Consistency95, 6},
    {"ConsistencyMax", &DeltaE::ConsistencyMax, 11},
    {"ReloadPaper", &DeltaE::ReloadPaper, 0},
    {"IgnorePossibleDust", &DeltaE::IgnorePossibleDust, 1},
};

// The three limits have no usable default: left out, they become -1 and are refused with their own
// number. UseRevuFactor is on unless the INI turns it off.
constexpr SettingsKey<Dimensional> kDimensionalKeys[] = {
    {"UseRevuFactor", &Dimensional::UseRevuFactor, 1},
    {"LimitDeviationPercentY", &Dimensional::LimitDeviationPercentY, -1, "", KeyCheck::NotNegative, 821},
    {"LimitDeviationY1Y2", &Dimensional::LimitDeviationY1Y2, -1, "", KeyCheck::NotNegative, 822},
    {"LimitDeviationPercentX", &Dimensional::LimitDeviationPercentX, -1, "", KeyCheck::NotNegative, 823},
};

// Read after the gray limits.
constexpr SettingsKey<Gray> kGrayKeys[] = {
    {"UseLiveGrayMatching", &Gray::UseLiveGrayMatching, 0},
    {"MaxDeltaInsteadOfEuclidian", &Gray::MaxDeltaInsteadOfEuclidian, 0},
    {"DPI", &Gray::DPI, 400},
};

// Just CheckDPIMode of the record is read for the patch; LimitDPI, which the skew table also
// reads, keeps the record's own value.
constexpr SettingsKey<ScalingParamRecord> kPatchRecordKeys[] = {
    {"CheckDPIMode", &ScalingParamRecord::CheckDPIMode},
};

// -1 counts as missing: "The parameter '<key>' not found" and 911.
constexpr SettingsKey<Patch> kPatchKeys[] = {
    {"TopOffset", &Patch::TopOffset, -1, "", KeyCheck::NotMinusOne, 911, KeyReport::NotFound},
    {"ScanDPI", &Patch::ScanDPI, -1, "", KeyCheck::NotMinusOne, 911, KeyReport::NotFound},
    {"HorizontalSize", &Patch::HorizontalSize, -1, "", KeyCheck::NotMinusOne, 911, KeyReport::NotFound},
    {"VerticalSize", &Patch::VerticalSize, -1, "", KeyCheck::NotMinusOne, 911, KeyReport::NotFound},
    {"Limit", &Patch::Limit, -1, "", KeyCheck::NotMinusOne, 911, KeyReport::NotFound},
};

// LimitDPI has no check, so a missing key leaves -1 in the record and the read goes on.
constexpr SettingsKey<ScalingParamRecord> kSkewRecordKeys[] = {
    {"LimitDPI", &ScalingParamRecord::LimitDPI, -1},
    {"CheckDPIMode", &ScalingParamRecord::CheckDPIMode},
};

// LimitSkewChange is the one key that can be refused here. A missing LimitAccuracyY becomes 999
// and a missing ScanSpeed -1, both without an error.
constexpr SettingsKey<Skew> kSkewKeys[] = {
    {"LimitSkewChange", &Skew::LimitSkewChange, -1, "", KeyCheck::NotNegative, 872},
    {"LimitAccuracyY", &Skew::LimitAccuracyY, 999},
    {"ScanSpeed", &Skew::ScanSpeed, -1},
};

}  // namespace

CTaskSettingsCheckChromaticAberration::CTaskSettingsCheckChromaticAberration()
    : CTaskSettingsBase("CheckChromaticAberration") {}

// Gives the place of the word in the list, counted from 1: "RGB" is 1, "BRG" is 3, "GRB" is 6. The
// comparison is exact, so "rgb" gives 0 like any unknown word.
int32_t CTaskSettingsCheckChromaticAberration::ParseChannelSequence(const std::string& word) {
  // The order defines the numbers handed on in ChannelSequence; moving an entry changes the
  // meaning of the stored value.
  static constexpr const char* kSequences[] = {"RGB", "RBG", "BRG", "BGR", "GBR", "GRB"};
  for (int32_t i = 0; i < 6; ++i) {
    if (word == kSequences[i]) return i + 1;
  }
  return 0;
}

QlnResult CTaskSettingsCheckChromaticAberration::ReadTaskSettings(const CIni& ini) {
  const QlnResult result = ReadKeys(ini, SectionName(), *this, kAberrationKeys);
  if (result != 0) return result;
  std::string word;
  // A key that cannot be read ends the read with an error, while a word outside the list is stored
  // as 0 and the read succeeds.
  if (!ini.TryGetString(SectionName(), "ChannelSequence", word)) return ReportReadError(ini);
  ChannelSequence = ParseChannelSequence(word);
  return 0;
}

CTaskSettingsCheckDeltaE::CTaskSettingsCheckDeltaE() : CTaskSettingsBase("CheckDeltaE") {}

// Defined here, where the record type is complete, as the deletion through unique_ptr needs.
CTaskSettingsCheckDeltaE::~CTaskSettingsCheckDeltaE() = default;

QlnResult CTaskSettingsCheckDeltaE::ReadTaskSettings(const CIni& ini) {
  // A fresh record for this read, so nothing of an earlier one remains. It is replaced before the
  // other keys are checked: a read refused further down still leaves the new record in place.
  m_record = std::make_unique<DeltaEParamRecord>();
  (void)ReadKeys(ini, SectionName(), *m_record, kDeltaERecordKeys);
  // The table refuses It8dpi below 0, and the range check that follows adds the upper bound. Both
  // give 869, so the caller sees one number for a bad value whichever step found it.
  if (const QlnResult result = ReadKeys(ini, SectionName(), *this, kDeltaEKeys); result != 0) return result;
  // 0 or less: every camera of the scanner; the task holds a larger count
  // against the scanner's own.
  return CheckRanges(ini, SectionName(),
                     {{"MaxCamera", static_cast<double>(MaxCamera), -kMaxCount, kMaxScannerCameras},
                      {"It8dpi", static_cast<double>(It8dpi), 0, kMaxWindowDpi}},
                     869);
}

// The caller owns the copy; changes to it do not reach m_record.
std::unique_ptr<DeltaEParamRecord> CTaskSettingsCheckDeltaE::CloneParameters() const { return CopyRecord(m_record); }

CTaskSettingsCheckDimensionalAccuracy::CTaskSettingsCheckDimensionalAccuracy()
    : CTaskSettingsBase("CheckDimensionalAccuracy") {}

QlnResult CTaskSettingsCheckDimensionalAccuracy::ReadTaskSettings(const CIni& ini) {
  return ReadKeys(ini, SectionName(), *this, kDimensionalKeys);
}

// The task name is also the section name, so the same class can read the gray limits of
// differently named tasks.
CTaskSettingsCheckGray::CTaskSettingsCheckGray(const std::string& taskName) : CTaskSettingsBase(taskName) {}

QlnResult CTaskSettingsCheckGray::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  // With LimitGrayCount=3 the loop reads LimitGray0, LimitGray1 and LimitGray2; entries numbered
  // beyond the count are not looked at. A missing count becomes -1 and gives 819.
  const int count = ini.GetInt(section, "LimitGrayCount", -1);
  if (count < 1) return ToQlnResult(819);
  // A repeated read starts afresh.
  LimitGray.clear();
  for (int i = 0; i < count; ++i) {
    // A number left out of the row falls back to -1.0 and is refused like a negative limit, with
    // 820. A limit of 0 passes. The limits read before the bad one stay in the list, so it is
    // complete only if the read returns 0.
    const double limit = ini.GetDouble(section, "LimitGray" + std::to_string(i), -1.0);
    if (limit < 0.0) return ToQlnResult(820);
    LimitGray.push_back(limit);
  }
  if (const QlnResult result = ReadKeys(ini, section, *this, kGrayKeys); result != 0) return result;
  // 400 stands in for a missing DPI and has to pass this range like a value from the INI.
  return CheckRanges(ini, section, {{"DPI", static_cast<double>(DPI), 1, kMaxWindowDpi}});
}

CTaskSettingsCheckHorizontalPatch::CTaskSettingsCheckHorizontalPatch() : CTaskSettingsBase("CheckHorizontalPatch") {}

CTaskSettingsCheckHorizontalPatch::~CTaskSettingsCheckHorizontalPatch() = default;

QlnResult CTaskSettingsCheckHorizontalPatch::ReadTaskSettings(const CIni& ini) {
  // The record is made before the keys are checked, so it exists even when a missing key ends this
  // read with 911.
  m_record = std::make_unique<ScalingParamRecord>();
  (void)ReadKeys(ini, SectionName(), *m_record, kPatchRecordKeys);
  // The table stops just the missing values; -5 or 0 gets through to the ranges. The bound of
  // VerticalSize is built from ScanDPI, so it doubles when ScanDPI goes from 300 to 600, and
  // ScanDPI must have been read by then.
  if (const QlnResult result = ReadKeys(ini, SectionName(), *this, kPatchKeys); result != 0) return result;
  // The patch is scanned before it is analysed: a window the scanner cannot
  // take, or sizes no patch has, are refused before that scan.
  return CheckRanges(ini, SectionName(),
                     {{"TopOffset", TopOffset, 0, kMaxWindowInches},
                      {"ScanDPI", static_cast<double>(ScanDPI), 1, kMaxWindowDpi},
                      {"HorizontalSize", static_cast<double>(HorizontalSize), 1, kMaxCount},
                      {"VerticalSize", static_cast<double>(VerticalSize), 1, kMaxWindowInches / 2 * ScanDPI}},
                     911);
}

std::unique_ptr<ScalingParamRecord> CTaskSettingsCheckHorizontalPatch::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsCheckSkew::CTaskSettingsCheckSkew() : CTaskSettingsBase("CheckSkew") {}

CTaskSettingsCheckSkew::~CTaskSettingsCheckSkew() = default;

// The record's rows carry no check and their result is dropped; the outcome of the read is that of
// the second table alone. No range check follows, so LimitSkewChange is held against its lower
// bound only.
QlnResult CTaskSettingsCheckSkew::ReadTaskSettings(const CIni& ini) {
  m_record = std::make_unique<ScalingParamRecord>();
  (void)ReadKeys(ini, SectionName(), *m_record, kSkewRecordKeys);
  return ReadKeys(ini, SectionName(), *this, kSkewKeys);
}

std::unique_ptr<ScalingParamRecord> CTaskSettingsCheckSkew::CloneParameters() const { return CopyRecord(m_record); }

}  // namespace qln::worker

#include "settings/TaskSettingsScanChecks.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/SettingsKeys.h"
#include "settings/TextFields.h"

namespace qln::worker {

// The visual image quality item reads its record by layout.
namespace {
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
constexpr std::size_t kWindowAt = record_layout::AlignUp(kHeadEnd + 9, alignof(double));
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(VisualImageQualityParamRecord, ExtraValue1) == kHeadEnd);
static_assert(offsetof(VisualImageQualityParamRecord, ExtraValue2) == kHeadEnd + 4);
static_assert(offsetof(VisualImageQualityParamRecord, ExtraFlag) == kHeadEnd + 8);
static_assert(offsetof(VisualImageQualityParamRecord, XOffset_Inch) == kWindowAt);
static_assert(offsetof(VisualImageQualityParamRecord, YOffset_Inch) == kWindowAt + 8);
static_assert(offsetof(VisualImageQualityParamRecord, Width_Inch) == kWindowAt + 16);
static_assert(offsetof(VisualImageQualityParamRecord, Height_Inch) == kWindowAt + 24);
static_assert(offsetof(VisualImageQualityParamRecord, Resolution) == kWindowAt + 32);
static_assert(offsetof(VisualImageQualityParamRecord, Gamma) == kWindowAt + 40);
static_assert(offsetof(VisualImageQualityParamRecord, WhitePoint) == kWindowAt + 48);
static_assert(offsetof(VisualImageQualityParamRecord, BlackPoint) == kWindowAt + 52);
static_assert(offsetof(VisualImageQualityParamRecord, CFC_Use) == kWindowAt + 56);
static_assert(offsetof(VisualImageQualityParamRecord, CFC_Depth) == kWindowAt + 60);
static_assert(offsetof(VisualImageQualityParamRecord, LA_Use) == kWindowAt + 64);
static_assert(offsetof(VisualImageQualityParamRecord, CSC_Use) == kWindowAt + 65);
static_assert(offsetof(VisualImageQualityParamRecord, RGB_Scan) == kWindowAt + 66);
static_assert(offsetof(VisualImageQualityParamRecord, MaxRescanCount) == kWindowAt + 68);
static_assert(offsetof(VisualImageQualityParamRecord, ScanSpeed) == kWindowAt + 72);
static_assert(offsetof(VisualImageQualityParamRecord, DPIMode) == kWindowAt + 76);
static_assert(sizeof(VisualImageQualityParamRecord) == kWindowAt + 80);
#pragma GCC diagnostic pop

namespace {

using StopStart = CTaskSettingsStopStartinScan;
const SettingsKey<StopStart> kStopStartKeys[] = {
    {"Limit", &StopStart::Limit, -1, "", KeyCheck::Required, 1084, KeyReport::ReadError},
    {"DPI", &StopStart::DPI, 600, "", KeyCheck::Required, 1084, KeyReport::ReadError},
    {"NumberOfStops", &StopStart::NumberOfStops, 0},
    {"ColorScan", &StopStart::ColorScan, 1},
    {"ScanOffset_inch", &StopStart::ScanOffset_inch, -1},
    {"ScanLength_inch", &StopStart::ScanLength_inch, -1},
};

using Quality = VisualImageQualityParamRecord;
constexpr KeyCheck kRequired = KeyCheck::Required;
constexpr KeyReport kReport = KeyReport::ReadError;
const SettingsKey<Quality> kQualityKeys[] = {
    {"X-Offset_Inch", &Quality::XOffset_Inch, -1, "", kRequired, 1084, kReport},
    {"Y-Offset_Inch", &Quality::YOffset_Inch, -1, "", kRequired, 1084, kReport},
    {"Width_Inch", &Quality::Width_Inch, -1, "", kRequired, 1084, kReport},
    {"Height_Inch", &Quality::Height_Inch, -1, "", kRequired, 1084, kReport},
    {"Resolution", &Quality::Resolution, -1, "", kRequired, 1084, kReport},
    {"ScanSpeed", &Quality::ScanSpeed, -1, "", kRequired, 1084, kReport},
    {"Gamma", &Quality::Gamma, -1, "", kRequired, 1084, kReport},
    {"WhitePoint", &Quality::WhitePoint, -1, "", kRequired, 1084, kReport},
    {"BlackPoint", &Quality::BlackPoint, -1, "", kRequired, 1084, kReport},
    {"CFC_Use", &Quality::CFC_Use, 1, "", kRequired, 1084, kReport},
    {"CFC_Depth_0_1_2", &Quality::CFC_Depth, -1, "", kRequired, 1084, kReport},
    {"LA_Use", &Quality::LA_Use, 1, "", kRequired, 1084, kReport},
    {"CSC_Use", &Quality::CSC_Use, 1, "", kRequired, 1084, kReport},
    {"RGB_Scan", &Quality::RGB_Scan, 0, "", kRequired, 1084, kReport},
    {"MaxRescanCount", &Quality::MaxRescanCount, -1, "", kRequired, 1084, kReport},
    {"DPIMode", &Quality::DPIMode, -1, "", kRequired, 1084, kReport},
};

// The CIS and IT8 match tests: a limit of 0 or more (a missing one is -1).
QlnResult ReadMatchLimit(const CIni& ini, const std::string& section, double& limit) {
  limit = ini.GetDouble(section, "Limit", -1.0);
  if (limit < -0.000001) return ToQlnResult(933);
  return 0;
}

// A save-scan text shorter than this (also a missing key) ends the list.
constexpr std::size_t kShortestScanText = 6;

std::string ScanKey(int32_t index) {
  char key[16];
  std::snprintf(key, sizeof key, "Scan_%02d", static_cast<int>(index));
  return key;
}

bool IsColorMode(char mode) { return mode == '1' || mode == 'C' || mode == 'c' || mode == 'R' || mode == 'r'; }

// Reads one entry's text; false when the text does not give all seven values
// or an entry breaks a rule. The rules apply to the values as read, in single
// precision: a length written 0.1 is not above 0.1.
bool ReadScanEntry(const std::string& text, SaveScanEntry& entry) {
  int32_t resolution = -1;
  char mode = 0;
  float x = -1.0f, y = -1.0f, width = -1.0f, length = -1.0f, gamma = 0.0f;
  const TextField fields[] = {&resolution, &mode, &x, &y, &width, &length, &gamma};
  if (ScanTextFields(text, "%d,%c,%f,%f,%f,%f,%f", fields) != 7) return false;
  entry.Resolution = resolution;
  entry.Color = IsColorMode(mode);
  entry.XOffset_inch = x;
  entry.YOffset_inch = y;
  entry.Width_inch = width;
  entry.Length_inch = length;
  entry.Gamma = gamma;
  // A value the scanner cannot take (infinite, not a number) is refused as well.
  const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(length) &&
                      std::isfinite(gamma);
  // Nor is a window or resolution beyond what the scan window's fields hold.
  const double most = kMaxWindowInches;
  return finite && x >= -0.0001f && y >= -0.0001f && width >= 0.1f && length > 0.1f && gamma > 0.0001f &&
         resolution >= 100 && resolution <= kMaxWindowDpi && x <= most && y <= most && width <= most &&
         length <= most;
}

}  // namespace

CTaskSettingsStopStartinScan::CTaskSettingsStopStartinScan() : CTaskSettingsBase("CheckStopStartInScan") {}

QlnResult CTaskSettingsStopStartinScan::ReadTaskSettings(const CIni& ini) {
  if (const QlnResult result = ReadKeys(ini, SectionName(), *this, kStopStartKeys); result != 0) return result;
  // Without a length the scan is one inch longer than the stops are many;
  // 0 or less of the offset and the length means the task's own.
  return CheckRanges(ini, SectionName(),
                     {{"DPI", static_cast<double>(DPI), 1, kMaxWindowDpi},
                      {"NumberOfStops", static_cast<double>(NumberOfStops), 0, kMaxWindowInches - 1},
                      {"ScanOffset_inch", ScanOffset_inch, -kMaxWindowInches, kMaxWindowInches},
                      {"ScanLength_inch", ScanLength_inch, -kMaxWindowInches, kMaxWindowInches}});
}

CTaskSettingsCISMatch::CTaskSettingsCISMatch() : CTaskSettingsBase("CISMatch") {}

QlnResult CTaskSettingsCISMatch::ReadTaskSettings(const CIni& ini) { return ReadMatchLimit(ini, SectionName(), Limit); }

CTaskSettingsIT8Match::CTaskSettingsIT8Match() : CTaskSettingsBase("IT8Match") {}

QlnResult CTaskSettingsIT8Match::ReadTaskSettings(const CIni& ini) { return ReadMatchLimit(ini, SectionName(), Limit); }

CTaskSettingsSaveScan::CTaskSettingsSaveScan() : CTaskSettingsBase("SaveScan") {}

QlnResult CTaskSettingsSaveScan::ReadTaskSettings(const CIni& ini) {
  ScanList.Count = 0;
  ScanList.Entries.assign(kMaxScans + 1, SaveScanEntry{});
  for (int32_t index = 0; index < kMaxScans; ++index) {
    const std::string text = ini.GetString(SectionName(), ScanKey(index), "");
    if (text.size() < kShortestScanText) return ScanList.Count > 0 ? 0 : ToQlnResult(1124);
    if (!ReadScanEntry(text, ScanList.Entries[static_cast<std::size_t>(index)])) return ToQlnResult(1124);
    ++ScanList.Count;
  }
  return 0;
}

CTaskSettingsVisualImageQuality::CTaskSettingsVisualImageQuality(const std::string& section)
    : CTaskSettingsBase(section) {}

CTaskSettingsVisualImageQuality::~CTaskSettingsVisualImageQuality() = default;

QlnResult CTaskSettingsVisualImageQuality::ReadTaskSettings(const CIni& ini) {
  m_record = std::make_unique<VisualImageQualityParamRecord>();
  return ReadAllKeys(ini, SectionName(), *m_record, kQualityKeys);
}

}  // namespace qln::worker

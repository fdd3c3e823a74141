/*
 * Fills the settings of five scanner tasks from their ini sections; each ReadTaskSettings turns
 * text into typed fields and returns 0 or an error result. Wavelength and vibration also hold a
 * record whose byte layout is pinned by the static asserts. Plain keys go through tables with
 * defaults, while numbered lists and comma-separated texts are read in loops with ScanTextFields,
 * where a value preset before the scan tells a complete entry from a partial one. The vibration
 * read depends on its order: colour mode first, then tests, then the resolution and speed lists if
 * no test was kept.
 */
#include "settings/TaskSettingsScannerExercise.h"

#include <cstddef>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/SettingsKeys.h"
#include "settings/TextFields.h"

namespace qln::worker {

// The wavelength item reads its record and the bins by layout.
namespace {
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
// The 16 bytes span the save flag, padded to four, and three light levels of four bytes each.
// AlignUp then moves on to the next offset where a vector may start.
constexpr std::size_t kBinsAt = record_layout::AlignUp(kHeadEnd + 16, alignof(std::vector<WavelengthBin>));
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(float) == 4);
// Six floats of four bytes fill offsets 0 to 23, so Name starts at 24. The order matters to
// ReadTaskSettings as well, which fills a bin by position.
static_assert(offsetof(WavelengthBin, LowPeak1) == 0);
static_assert(offsetof(WavelengthBin, LowPeak2) == 4);
static_assert(offsetof(WavelengthBin, LowPeak3) == 8);
static_assert(offsetof(WavelengthBin, HighPeak1) == 12);
static_assert(offsetof(WavelengthBin, HighPeak2) == 16);
static_assert(offsetof(WavelengthBin, HighPeak3) == 20);
static_assert(offsetof(WavelengthBin, Name) == 24);
static_assert(offsetof(WavelengthParamRecord, SaveSpectrometerFiles) == kHeadEnd);
static_assert(offsetof(WavelengthParamRecord, LightLevelRed) == kHeadEnd + 4);
static_assert(offsetof(WavelengthParamRecord, LightLevelGreen) == kHeadEnd + 8);
static_assert(offsetof(WavelengthParamRecord, LightLevelBlue) == kHeadEnd + 12);
static_assert(offsetof(WavelengthParamRecord, Bins) == kBinsAt);
static_assert(offsetof(WavelengthParamRecord, WriteDbRecord) == kBinsAt + sizeof(std::vector<WavelengthBin>));
static_assert(offsetof(VibrationParamRecord, LimitDPI) == kHeadEnd);
// Tests are built by position as resolution, scan option, speed and bit depth. All four are 32-bit
// numbers, so without these offsets a reordered member would still compile and swap values.
static_assert(sizeof(VibrationTest) == 16 && offsetof(VibrationTest, ScanOption) == 4 &&
              offsetof(VibrationTest, Speed) == 8 && offsetof(VibrationTest, BitsPerPixel) == 12);
#pragma GCC diagnostic pop

namespace {

constexpr const char* kWavelengthSection = "MeasureWavelength";
constexpr const char* kEmptyScanSection = "EmptyScan";
constexpr const char* kMotorStallSection = "MotorStallTest";
constexpr const char* kLifeTestSection = "TaskLifeTest";

// Indexed keys whose indexes below 10 are written with two digits.
std::string TwoDigitKey(const char* stem, int index) {
  // With the stem "Bin_", index 7 gives "Bin_07" and 12 gives "Bin_12". The resolution and speed
  // lists of the vibration task do not use this form: their keys are "Resolution0" and "Speed0".
  return std::string(stem) + (index < 10 ? "0" : "") + std::to_string(index);
}

using Vibration = CTaskSettingsCheckVibration;
// The -1 of LimitAmplitudeAverage marks a missing key, which ReadTaskSettings refuses with 812
// once the table is read. The other two may be left out, as their defaults are usable values.
const SettingsKey<Vibration> kVibrationLimits[] = {
    {"LimitAmplitudeAverage", &Vibration::LimitAmplitudeAverage, -1},
    {"LimitAmplitudeAverage_400DPI", &Vibration::LimitAmplitudeAverage_400DPI, 0.6},
    {"MediaReloadFrequency", &Vibration::MediaReloadFrequency, 10},
};

using EmptyScan = CTaskSettingsEmptyScan;
const SettingsKey<EmptyScan> kEmptyScanKeys[] = {
    {"OffsetY", &EmptyScan::OffsetY, 0},
    {"Length", &EmptyScan::Length, 10},
    {"Resolution", &EmptyScan::Resolution, 0},
    {"EnableLGO", &EmptyScan::EnableLGO, 0},
    {"EnableAddedSWPixels", &EmptyScan::EnableAddedSWPixels, 0},
    {"EnableRandomStitching", &EmptyScan::EnableRandomStitching, 0},
    {"EnableCorrelation", &EmptyScan::EnableCorrelation, 0},
    {"EnableLGM", &EmptyScan::EnableLGM, 0},
    {"EnableCFC", &EmptyScan::EnableCFC, 0},
};

using MotorStall = CTaskSettingsMotorStallTest;
const SettingsKey<MotorStall> kMotorStallKeys[] = {
    {"PaperMoveTimeout_sec", &MotorStall::PaperMoveTimeout_sec, 10},
    {"PositionDiffLimit_inch", &MotorStall::PositionDiffLimit_inch, 0.05},
};

using Life = CTaskSettingsLifeTest;
// Runtime, DPI, Width and Scanmode stay at -1 when the section does not give them. The read
// reports no error for that, so users of these fields must expect -1.
const SettingsKey<Life> kLifeKeys[] = {
    {"Runtime", &Life::Runtime, -1},   {"UseFullSpeed", &Life::UseFullSpeed, 0},
    {"DPI", &Life::DPI, -1},           {"Width", &Life::Width, -1},
    {"Scanmode", &Life::Scanmode, -1}, {"Reset", &Life::Reset, 1},
};

}  // namespace

CTaskSettingsMeasureWavelength::CTaskSettingsMeasureWavelength() : CTaskSettingsBase(kWavelengthSection) {}

CTaskSettingsMeasureWavelength::~CTaskSettingsMeasureWavelength() = default;

// Returns 0 whatever the section holds: the flags and light levels have defaults, and an unusable
// bin is skipped rather than reported.
QlnResult CTaskSettingsMeasureWavelength::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  if (!m_record) m_record = std::make_unique<WavelengthParamRecord>();
  WavelengthParamRecord& record = *m_record;
  record.SaveSpectrometerFiles = ini.GetBool(section, "Save_SSM_Files", false);
  record.WriteDbRecord = ini.GetBool(section, "WriteDBReccord", true);
  // The bins run until the first missing key; a text that does not give six
  // positive values is passed over.
  for (int index = 1;; ++index) {
    // A missing key and a written DONE both end the list, so a gap hides what follows it: with
    // Bin_01 and Bin_03 only the first is read.
    const std::string text = ini.GetString(section, TwoDigitKey("Bin_", index), "DONE");
    if (text == "DONE") break;
    // Values the scan does not reach stay at -1, so "600,650,500" leaves three of them negative
    // and the bin is dropped. A value that is not a number is dropped too, because it compares
    // false with 0.
    float v[6] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    const TextField fields[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]};
    (void)ScanTextFields(text, "%f,%f , %f,%f , %f,%f", fields);
    bool positive = true;
    for (float value : v) positive = positive && value > 0.0f;
    // A skipped index still counts: when Bin_02 is passed over, the next bin is named "BIN 3". A
    // good text such as "600,650,500,550,400,450" gives peak 1 the range 400 to 450, peak 2 500 to
    // 550 and peak 3 600 to 650.
    if (!positive) continue;
    // The text's first pair is the range of the third peak, its last that of the first.
    record.Bins.push_back({v[4], v[2], v[0], v[5], v[3], v[1], "BIN " + std::to_string(index)});
  }
  const std::string levels = ini.GetString(section, "CameraLightLevels_RGB", "NONE");
  if (levels == "NONE") {
    record.LightLevelRed = record.LightLevelGreen = record.LightLevelBlue = 90;
  } else {
    // The scan overwrites only the levels it can read. "80,85" ends as 80, 85 and 91, so a level
    // missing from a given text differs from the 90 used when there is no text.
    record.LightLevelRed = record.LightLevelGreen = record.LightLevelBlue = 91;
    const TextField fields[] = {&record.LightLevelRed, &record.LightLevelGreen, &record.LightLevelBlue};
    (void)ScanTextFields(levels, "%d,%d,%d", fields);
  }
  return 0;
}

std::unique_ptr<WavelengthParamRecord> CTaskSettingsMeasureWavelength::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsCheckVibration::CTaskSettingsCheckVibration(const std::string& section) : CTaskSettingsBase(section) {}

CTaskSettingsCheckVibration::~CTaskSettingsCheckVibration() = default;

// With both modes on, any depth passes, not just 8 and 24. ReadTests filters its entries with
// this, and ReadTaskSettings uses it to choose the depths it combines, so ColorMode must be set
// before either.
bool CTaskSettingsCheckVibration::TakesBits(int32_t bits) const {
  if (ColorMode == kColorOnly) return bits == 24;
  if (ColorMode == kGrayOnly) return bits == 8;
  return true;
}

QlnResult CTaskSettingsCheckVibration::ReadColorMode(const CIni& ini) {
  const int32_t rgb = ini.GetInt(SectionName(), "RGB", -1);
  const int32_t gray = ini.GetInt(SectionName(), "Gray", -1);
  // -1 stands for a missing key. Naming one mode with 1 turns the other off unless that is 1 too,
  // and naming neither means both. What remains is refused with 1129, for example RGB=0 alone,
  // both at 0, or a value of 2.
  if ((rgb == -1 && gray == -1) || (rgb == 1 && gray == 1)) ColorMode = kColorAndGray;
  else if ((rgb == -1 || rgb == 0) && gray == 1) ColorMode = kGrayOnly;
  else if (rgb == 1 && (gray == 0 || gray == -1)) ColorMode = kColorOnly;
  else return ToQlnResult(1129);
  return 0;
}

// Tries Test00 to Test99 and allows gaps, unlike the resolution and speed lists. Incomplete
// entries are skipped, but a complete one with a resolution out of range ends the read with 814,
// even if its bit depth would have been filtered out.
QlnResult CTaskSettingsCheckVibration::ReadTests(const CIni& ini) {
  Tests.clear();
  for (int index = 0; index < 100; ++index) {
    const std::string text = ini.GetString(SectionName(), TwoDigitKey("Test", index), "-1,-1,-1");
    if (text == "-1,-1,-1") continue;
    // The fourth number is optional: "300,20,24" is complete with scan option 0, while "300,20"
    // leaves bits at -1 and is skipped.
    int32_t resolution = -1, speed = -1, bits = -1, option = 0;
    const TextField fields[] = {&resolution, &speed, &bits, &option};
    (void)ScanTextFields(text, "%d,%d,%d,%d", fields);
    if (resolution == -1 || speed == -1 || bits == -1 || option == -1) continue;
    if (resolution < 1 || resolution > kMaxWindowDpi) {
      Log_Msg("The parameter '" + TwoDigitKey("Test", index) + "' value '" + text + "' has no usable resolution");
      return ToQlnResult(814);
    }
    // The text holds resolution, speed, bits, option, but the struct wants the option second:
    // "300,20,24,1" is stored as 300, 1, 20, 24.
    if (TakesBits(bits)) Tests.push_back({resolution, option, speed, bits});
  }
  return 0;
}

// The count is required, and each index below it must have an entry: a count of 3 needs
// Resolution0 to Resolution2. A missing one and one out of range both give 814, but only the
// latter is logged. After an error the list keeps the entries read so far.
QlnResult CTaskSettingsCheckVibration::ReadResolutions(const CIni& ini) {
  Resolutions.clear();
  const int32_t count = ini.GetInt(SectionName(), "ResolutionCount", -1);
  if (count <= 0) return ToQlnResult(813);
  for (int32_t index = 0; index < count; ++index) {
    const std::string text = ini.GetString(SectionName(), "Resolution" + std::to_string(index), "-1,-1");
    ResolutionEntry entry{-1, 0};
    const TextField fields[] = {&entry.Resolution, &entry.ScanOption};
    (void)ScanTextFields(text, "%d,%d", fields);
    if (entry.Resolution == -1) return ToQlnResult(814);
    if (entry.Resolution < 1 || entry.Resolution > kMaxWindowDpi) {
      Log_Msg("The parameter 'Resolution" + std::to_string(index) + "' value '" + text + "' has no usable resolution");
      return ToQlnResult(814);
    }
    Resolutions.push_back(entry);
  }
  return 0;
}

// Works like ReadResolutions with its own codes: 815 for a missing or non-positive count, 816 for
// a missing speed.
QlnResult CTaskSettingsCheckVibration::ReadSpeeds(const CIni& ini) {
  Speeds.clear();
  const int32_t count = ini.GetInt(SectionName(), "SpeedCount", -1);
  if (count <= 0) return ToQlnResult(815);
  for (int32_t index = 0; index < count; ++index) {
    const int32_t speed = ini.GetInt(SectionName(), "Speed" + std::to_string(index), -1);
    if (speed == -1) return ToQlnResult(816);
    Speeds.push_back(speed);
  }
  return 0;
}

// The record is replaced first, so it exists with its LimitDPI even when a later step returns an
// error.
QlnResult CTaskSettingsCheckVibration::ReadTaskSettings(const CIni& ini) {
  m_record = std::make_unique<VibrationParamRecord>();
  m_record->LimitDPI = ini.GetInt(SectionName(), "LimitDPI", -1);
  if (QlnResult result = ReadColorMode(ini); result != 0) return result;
  if (QlnResult result = ReadTests(ini); result != 0) return result;
  // This also holds when tests were given but all were skipped or filtered out by the colour mode;
  // the lists are then required.
  if (Tests.empty()) {
    if (QlnResult result = ReadResolutions(ini); result != 0) return result;
    if (QlnResult result = ReadSpeeds(ini); result != 0) return result;
    // Gray tests first, then colour, each resolution with every speed.
    for (int32_t bits : {8, 24}) {
      // Two resolutions and three speeds give six tests per depth, so 12 when both depths are
      // taken.
      if (!TakesBits(bits)) continue;
      for (const ResolutionEntry& entry : Resolutions)
        for (int32_t speed : Speeds) Tests.push_back({entry.Resolution, entry.ScanOption, speed, bits});
    }
  }
  (void)ReadKeys(ini, SectionName(), *this, kVibrationLimits);
  // A limit of exactly 0 passes; the default of -1 does not.
  if (LimitAmplitudeAverage < 0.0) return ToQlnResult(812);
  return 0;
}

CTaskSettingsEmptyScan::CTaskSettingsEmptyScan() : CTaskSettingsBase(kEmptyScanSection) {}

QlnResult CTaskSettingsEmptyScan::ReadTaskSettings(const CIni& ini) {
  (void)ReadKeys(ini, SectionName(), *this, kEmptyScanKeys);
  // Both travel to the scanner as one byte.
  ScanCommand = static_cast<uint8_t>(ini.GetInt(SectionName(), "ScanCommand", 0) & 0xFF);
  // The mask keeps the low eight bits, so 300 becomes 44 and -1 becomes 255 instead of being
  // refused.
  ScanSpeed = static_cast<uint8_t>(ini.GetInt(SectionName(), "ScanSpeed", 100) & 0xFF);
  // A resolution of 0 is the scanner's last DPI mode's.
  return CheckRanges(ini, SectionName(),
                     {{"OffsetY", OffsetY, 0, kMaxWindowInches},
                      {"Length", Length, 0, kMaxWindowInches},
                      {"Resolution", static_cast<double>(Resolution), 0, kMaxWindowDpi}});
}

CTaskSettingsMotorStallTest::CTaskSettingsMotorStallTest() : CTaskSettingsBase(kMotorStallSection) {}

QlnResult CTaskSettingsMotorStallTest::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  TestLength_inch = ini.GetInt(section, "TestLength_inch", 0);
  TestMoveSpeed_ips = ini.GetInt(section, "TestMoveSpeed_ips", 0);
  MeasuredSpeedLimit_ips = ini.GetInt(section, "MeasuredSpeedLimit_ips", 16);
  (void)ReadKeys(ini, section, *this, kMotorStallKeys);
  return 0;
}

CTaskSettingsLifeTest::CTaskSettingsLifeTest() : CTaskSettingsBase(kLifeTestSection) {}

QlnResult CTaskSettingsLifeTest::ReadTaskSettings(const CIni& ini) {
  (void)ReadKeys(ini, SectionName(), *this, kLifeKeys);
  const std::string version = ini.GetString(SectionName(), "Version", "FW");
  // The match is exact and case-sensitive. Any other text, "sw" included, selects kFirmware.
  Version = version == "SW" ? kSoftware : version == "SW_MOVEONLY" ? kSoftwareMoveOnly : kFirmware;
  return 0;
}

}  // namespace qln::worker

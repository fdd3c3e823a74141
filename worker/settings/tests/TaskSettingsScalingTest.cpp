/*
 * Checks the readers of the CalibrateScaling and CalibrateATAC sections. The scaling cases start
 * from a text with all keys, drop some lines, append replacements and load the outcome, so each
 * case shows just its difference. After ReadTaskSettings they compare the result, the fields, the
 * parameter record and the log. Both readers carry on after a refused key, so one failed read can
 * leave several log entries under a single result code.
 */
#include "settings/TaskSettingsScaling.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

// Heads each report of a refused key, so counting it gives the number of refused keys.
constexpr const char* kReadError = "ERROR::ERROR_FIDELLOTASKSETTINGS_UNABLE_TO_READ_VALUE";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Lines of `full` whose key is not in `drop`, then `extra`.
std::string Section(const std::string& full, const std::set<std::string>& drop, const std::string& extra) {
  // The full text ends its lines with \n alone and getline splits there. The \r\n of an ini file
  // is added when a line is copied.
  std::istringstream in(full);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // The key is the text before the first space and has to match exactly, so dropping
    // "MylarCorrection" leaves "Extended_MylarCorrection" in place.
    if (drop.count(line.substr(0, line.find(' ')))) continue;
    out += line + "\r\n";
  }
  // A replaced key ends up last in the section. The extra text must bring its own line ends.
  return out + extra;
}

class ScalingSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

// Every key, with values that differ from the constructed limits.
const std::string kScalingKeys =
    "LimitDPI = 600\n"
    "CheckDPIMode = 300, 600\n"
    "CalibrateX = 1\n"
    "CalibrateY = 0\n"
    "Validate = 1\n"
    "Resolution = 1200\n"
    "Y1Y2_DegreesPerMeter = 0.5\n"
    "YAxisLimit_Pct = 0.6\n"
    "MylarCorrection = 0.7\n"
    "XLength_Max_Pct = 0.8\n"
    "XLength_Min_Pct = -0.9\n"
    "SingleCameraLimit_Max_Pct = 1.1\n"
    "SingleCameraLimit_Min_Pct = -1.3\n"
    "SingleCameraWorstDiff_Pct = 1.4\n"
    "Extended_Y1Y2_DegreesPerMeter = 2.5\n"
    "Extended_YAxisLimit_Pct = 2.6\n"
    "Extended_MylarCorrection = 2.7\n"
    "Extended_XLength_Max_Pct = 2.8\n"
    "Extended_XLength_Min_Pct = -2.9\n"
    "Extended_SingleCameraLimit_Max_Pct = 3.1\n"
    "Extended_SingleCameraLimit_Min_Pct = -3.3\n"
    "Extended_SingleCameraWorstDiff_Pct = 3.4\n"
    "FailOnStopStart = 1\n"
    "ScanSpeed = 5\n";

// Fixes the order for all expected lists: index 1 is YAxisLimit_Pct, index 2 MylarCorrection and
// index 4 XLength_Min_Pct. The lists are compared exactly, without a tolerance, so a parsed number
// must equal the literal in the test.
std::vector<double> Values(const ScalingLimits& l) {
  return {l.Y1Y2_DegreesPerMeter,    l.YAxisLimit_Pct,          l.MylarCorrection,
          l.XLength_Max_Pct,         l.XLength_Min_Pct,         l.SingleCameraLimit_Max_Pct,
          l.SingleCameraLimit_Min_Pct, l.SingleCameraWorstDiff_Pct};
}

// Has fields only for what differs between cases. CalibrateY, Validate and ScanSpeed are not among
// them, as no case drops those keys.
struct ScalingCase {
  const char* name;
  std::set<std::string> drop;
  const char* extra;
  QlnResult result;
  std::vector<const char*> failedKeys;  // logged, in order
  bool calibrateX;
  int32_t resolution;
  std::vector<int32_t> dpis;
  std::vector<double> normal;
  std::vector<double> extended;
};

void PrintTo(const ScalingCase& c, std::ostream* out) { *out << c.name; }

// The values that kScalingKeys gives, in the order of Values. All differ from the built ones, so a
// limit that was not read shows up.
const std::vector<double> kNormalRead{0.5, 0.6, 0.7, 0.8, -0.9, 1.1, -1.3, 1.4};
const std::vector<double> kExtendedRead{2.5, 2.6, 2.7, 2.8, -2.9, 3.1, -3.3, 3.4};

class CalibrateScalingTest : public ScalingSettingsTest, public ::testing::WithParamInterface<ScalingCase> {};

TEST_P(CalibrateScalingTest, EveryKeyIsReadAndEachMissingOneLogged) {
  const ScalingCase& c = GetParam();
  Load("CalibrateScaling", Section(kScalingKeys, c.drop, c.extra));
  CTaskSettingsCalibrateScaling settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_EQ(settings.CalibrateX, c.calibrateX);
  EXPECT_FALSE(settings.CalibrateY);
  EXPECT_TRUE(settings.Validate);
  EXPECT_EQ(settings.Resolution, c.resolution);
  EXPECT_EQ(Values(*settings.NormalLimits), c.normal);
  EXPECT_EQ(Values(*settings.ExtendedLimits), c.extended);
  // The keys after a refused one are read all the same.
  EXPECT_TRUE(settings.FailOnStopStart);
  EXPECT_EQ(settings.ScanSpeed, 5);
  // The record exists even after a refused key. This is an ASSERT because the next lines
  // dereference the pointer.
  ASSERT_NE(settings.Parameters(), nullptr);
  EXPECT_EQ(settings.Parameters()->LimitDPI, 600);
  EXPECT_EQ(settings.Parameters()->CheckDPIMode, c.dpis);

  const std::string text = log.Text();
  // The count rules out extra reports, which the search for the expected keys below would not
  // notice.
  EXPECT_EQ(Count(text, kReadError), static_cast<int>(c.failedKeys.size())) << text;
  std::size_t at = 0;
  for (const char* key : c.failedKeys) {
    // Searching on from the last hit checks the order as well. If one key is not found, at becomes
    // npos and the keys after it fail too. The "Key = " in front keeps a normal limit from
    // matching its Extended_ namesake.
    at = text.find(std::string("Key = ") + key + "\r\n", at);
    EXPECT_NE(at, std::string::npos) << key << "\n" << text;
  }
}

const QlnResult kReadFailed = ToQlnResult(1084);
// The limits as constructed, before any read. A refused or missing key falls back to the number at
// its index here.
const std::vector<double> kNormalBuilt{0.071047, 0.3, 0, 0.08, -0.08, 0.08, -0.08, 1.2};
// The first value is 2.5 times the normal one: 2.5 * 0.071047 = 0.1776175. The last one, 1.2, is
// the same in both lists.
const std::vector<double> kExtendedBuilt{0.1776175, 0.35, 0, 0.1, -0.3, 0.1, -0.3, 1.2};

// To refuse a value, a case drops the good line and appends a bad one. A refused flag ends up off,
// and a refused limit keeps its built value, such as 1.2 for the letters. The Mylar corrections
// and the DPI list may be absent without an error, leaving 0 and an empty list.
INSTANTIATE_TEST_SUITE_P(
    Programs, CalibrateScalingTest,
    ::testing::Values(
        ScalingCase{"AllRead", {}, "", 0, {}, true, 1200, {300, 600}, kNormalRead, kExtendedRead},
        ScalingCase{"MylarCorrectionsAreOptional",
                    {"MylarCorrection", "Extended_MylarCorrection"}, "", 0, {}, true, 1200, {300, 600},
                    {0.5, 0.6, 0, 0.8, -0.9, 1.1, -1.3, 1.4}, {2.5, 2.6, 0, 2.8, -2.9, 3.1, -3.3, 3.4}},
        ScalingCase{"NoResolutionListIsEmpty", {"CheckDPIMode"}, "", 0, {}, true, 1200, {}, kNormalRead,
                    kExtendedRead},
        ScalingCase{"FlagTwoIsRefused", {"CalibrateX"}, "CalibrateX = 2\r\n", kReadFailed, {"CalibrateX"}, false,
                    1200, {300, 600}, kNormalRead, kExtendedRead},
        ScalingCase{"FlagWordIsRefused", {"CalibrateX"}, "CalibrateX = true\r\n", kReadFailed, {"CalibrateX"}, false,
                    1200, {300, 600}, kNormalRead, kExtendedRead},
        ScalingCase{"MissingLimitsKeepTheirBuiltValues",
                    {"Resolution", "YAxisLimit_Pct", "Extended_XLength_Min_Pct"}, "", kReadFailed,
                    {"Resolution", "YAxisLimit_Pct", "Extended_XLength_Min_Pct"}, true, -1, {300, 600},
                    {0.5, 0.3, 0.7, 0.8, -0.9, 1.1, -1.3, 1.4}, {2.5, 2.6, 2.7, 2.8, -0.3, 3.1, -3.3, 3.4}},
        ScalingCase{"LimitOfLettersIsRefused", {"SingleCameraWorstDiff_Pct"}, "SingleCameraWorstDiff_Pct = abc\r\n",
                    kReadFailed, {"SingleCameraWorstDiff_Pct"}, true, 1200, {300, 600},
                    {0.5, 0.6, 0.7, 0.8, -0.9, 1.1, -1.3, 1.2}, kExtendedRead}),
    [](const auto& info) { return std::string(info.param.name); });

// -1 takes the DPI list's resolutions; a resolution no scan window takes is
// refused when the program is read.
TEST_F(ScalingSettingsTest, ResolutionIsMinusOneOrAScanWindowsResolution) {
  // The values sit on both sides of each border: 1 and 65535 are the ends of the accepted range, 0
  // and 65536 lie just outside, and -1 is the single negative number allowed.
  for (const auto& [value, result] : std::vector<std::pair<const char*, QlnResult>>{
           {"-1", 0}, {"1", 0}, {"65535", 0}, {"0", ToQlnResult(1084)}, {"-2", ToQlnResult(1084)},
           {"65536", ToQlnResult(1084)}}) {
    Load("CalibrateScaling", Section(kScalingKeys, {"Resolution"}, std::string("Resolution = ") + value + "\r\n"));
    CTaskSettingsCalibrateScaling settings;
    EXPECT_EQ(settings.ReadTaskSettings(ini), result) << value;
  }
}

TEST_F(ScalingSettingsTest, ConstructedLimitsAndNoRecord) {
  CTaskSettingsCalibrateScaling settings;
  EXPECT_EQ(Values(*settings.NormalLimits), kNormalBuilt);
  EXPECT_EQ(Values(*settings.ExtendedLimits), kExtendedBuilt);
  EXPECT_EQ(settings.Resolution, -1);
  // There is no record until a read has made one.
  EXPECT_EQ(settings.Parameters(), nullptr);
  // Unlike Parameters(), this gives a record without a read, filled from the constructed values,
  // hence the -1.
  EXPECT_EQ(settings.CopyScalingParameters()->LimitDPI, -1);
}

// ---- ATAC calibration -----------------------------------------------------------

struct AtacCase {
  const char* name;
  const char* keys;
  QlnResult result;
  std::vector<const char*> failedKeys;
  std::vector<int32_t> values;  // Run_Count, Run_Pause_Between_Sec, Limit_Down, Limit_Up
  bool factoryLimits;
};

void PrintTo(const AtacCase& c, std::ostream* out) { *out << c.name; }

class CalibrateAtacTest : public ScalingSettingsTest, public ::testing::WithParamInterface<AtacCase> {};

TEST_P(CalibrateAtacTest, EveryKeyIsRequired) {
  const AtacCase& c = GetParam();
  Load("CalibrateATAC", c.keys);
  CTaskSettingsCalibrateATAC settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  // The outer parentheses are needed: without them the preprocessor would split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ((std::vector<int32_t>{settings.Run_Count, settings.Run_Pause_Between_Sec, settings.Limit_Down,
                                  settings.Limit_Up}),
            c.values);
  // This flag accepts 0 and 1 only. A 5 is reported and leaves it off.
  EXPECT_EQ(settings.FactoryLimits, c.factoryLimits);
  const std::string text = log.Text();
  EXPECT_EQ(Count(text, kReadError), static_cast<int>(c.failedKeys.size())) << text;
  std::size_t at = 0;
  for (const char* key : c.failedKeys) {
    at = text.find(std::string("Key = ") + key + "\r\n", at);
    EXPECT_NE(at, std::string::npos) << key << "\n" << text;
  }
}

// A run count of 0 and a negative pause are readable but refused, and the field still holds the
// refused number, as -5 shows. The result must therefore be checked before the fields are used.
// The limits are not compared with each other: a Limit_Down of 7 with a Limit_Up of 4 brings no
// report.
INSTANTIATE_TEST_SUITE_P(
    Programs, CalibrateAtacTest,
    ::testing::Values(
        AtacCase{"AllRead",
                 "Run_Count = 3\r\nRun_Pause_Between_Sec = 20\r\nLimit_Up = 40\r\nLimit_Down = -40\r\n"
                 "FactoryLimits = 1\r\n",
                 0, {}, {3, 20, -40, 40}, true},
        AtacCase{"TwoMissingAreLoggedTheRestRead", "Run_Count = 3\r\nRun_Pause_Between_Sec = 20\r\nLimit_Down = 7\r\n",
                 ToQlnResult(1084), {"Limit_Up", "FactoryLimits"}, {3, 20, 7, 0}, false},
        AtacCase{"FlagOutOfRange",
                 "Run_Count = 3\r\nRun_Pause_Between_Sec = 20\r\nLimit_Up = 4\r\nLimit_Down = 7\r\n"
                 "FactoryLimits = 5\r\n",
                 ToQlnResult(1084), {"FactoryLimits"}, {3, 20, 7, 4}, false},
        AtacCase{"NoRunIsRefused",
                 "Run_Count = 0\r\nRun_Pause_Between_Sec = 20\r\nLimit_Up = 40\r\nLimit_Down = -40\r\n"
                 "FactoryLimits = 1\r\n",
                 ToQlnResult(1084), {"Run_Count"}, {0, 20, -40, 40}, true},
        AtacCase{"NegativePauseIsRefused",
                 "Run_Count = 2\r\nRun_Pause_Between_Sec = -5\r\nLimit_Up = 40\r\nLimit_Down = -40\r\n"
                 "FactoryLimits = 1\r\n",
                 ToQlnResult(1084), {"Run_Pause_Between_Sec"}, {2, -5, -40, 40}, true},
        AtacCase{"EmptySectionLogsEveryKey", "", ToQlnResult(1084),
                 {"Run_Count", "Run_Pause_Between_Sec", "Limit_Up", "Limit_Down", "FactoryLimits"}, {0, 0, 0, 0},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::worker

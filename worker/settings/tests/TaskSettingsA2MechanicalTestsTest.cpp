/*
 * Describes five settings classes as tables of required keys, expected numbers and created values,
 * and runs the same tests over the tables. The Fields overloads flatten a record into a vector of
 * doubles, so one comparison covers the whole record whatever its type. Read creates a settings
 * object, reads the ini and returns the result with those numbers; the table stores it per class
 * as a function. The cases leave out one key at a time, leave out all of them, or give unusual
 * values, and the last test reads the classes through CTaskSettingsCollection.
 */
#include "settings/TaskSettingsA2MechanicalTests.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/TaskSettingsCollection.h"

namespace qln::worker {
namespace {

constexpr const char* kReadError = "ERROR::ERROR_FIDELLOTASKSETTINGS_UNABLE_TO_READ_VALUE";
constexpr double kUnset = -1e9;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The positions in these vectors are what ClassKeys::field, read and created refer to, so a change
// of order here has to be repeated in the tables. For this record the first nine are required
// limits and the last three are optional.
std::vector<double> Fields(const GridScalingParamRecord& r) {
  return {r.XAxisMax_Limit, r.XAxisMin_Limit, r.XAxisAVG_Limit, r.YAxisMax_Limit, r.YAxisMin_Limit,
          r.YAxisAVG_Limit, r.YAxisDeviation_Limit, r.YAxisY1Y2Deviation_Limit, r.LineCurvature_Limit,
          static_cast<double>(r.ScanResolution), static_cast<double>(r.ScanSpeed), r.CalcResolutionCorrectionFactor};
}
std::vector<double> Fields(const CombinedA2VibrationParamRecord& r) {
  return {r.YAxisLimit_Pix, r.YAxisRollingAverageLimit_Pix, static_cast<double>(r.YAxisIgnoreSpikesCount),
          r.XAxisLimit_Pix, r.SlantLineSegmentLimit_0, r.SlantLineSegmentLimit_1, r.SlantLineSegmentLimit_2,
          r.SlantLineSegmentLimit_3, r.SlantLineSegmentLimit_Rest, r.ScanUntillError ? 1.0 : 0.0};
}
// XAxisLimit_Pix stands third and the spike count fourth. Two classes share this record: the
// vibration test fills positions 0, 1 and 3, the displacement test fills 2.
std::vector<double> Fields(const A2VibrationParamRecord& r) {
  return {r.YAxisLimit_Pix, r.YAxisRollingAverageLimit_Pix, r.XAxisLimit_Pix, static_cast<double>(r.IgnoreSpikesCount)};
}
std::vector<double> Fields(const A2StarParamRecord& r) {
  return {r.SegmentLimit_0, r.SegmentLimit_1, r.SegmentLimit_2, r.SegmentLimit_3, r.SegmentLimit_Rest};
}

template <class Settings>
std::pair<QlnResult, std::vector<double>> Read(const CIni& ini) {
  // The type behind Parameters() selects the Fields overload, which is why the overloads are
  // declared above this template. The numbers are copied out before the local settings object
  // ends.
  Settings settings;
  const QlnResult result = settings.ReadTaskSettings(ini);
  return {result, Fields(*settings.Parameters())};
}

// A class's required keys with a value for each, and the record's fields
// (in `Fields` order) after reading them all; `field` maps each key to its
// field, so a missing key shows as that field left as created.
struct ClassKeys {
  const char* name;
  const char* section;
  std::vector<std::pair<const char*, const char*>> required;
  // Parallel to required: entry k is the position in Fields of the k-th key. For the vibration
  // class it is {0, 1, 3}, so IgnorSpikesCount, the third key, lands at position 3.
  std::vector<std::size_t> field;
  std::vector<double> read;
  // Fields that the class does not fill from its required keys have the same value here and in
  // read.
  std::vector<double> created;
  std::function<std::pair<QlnResult, std::vector<double>>(const CIni&)> readSettings;
};

const std::vector<ClassKeys>& Classes() {
  // A static inside the function is built at the first call, so the case generator can use it
  // without depending on the order in which globals are initialised.
  static const std::vector<ClassKeys> classes = {
      {"Grid",
       "GridScalingTest",
       {{"XAxisMax_Limit", "1"}, {"XAxisMin_Limit", "2"}, {"XAxisAVG_Limit", "3"}, {"YAxisMax_Limit", "4"},
        {"YAxisMin_Limit", "5"}, {"YAxisAVG_Limit", "6"}, {"YAxisDeviation_Limit", "7"},
        {"YAxisY1Y2Deviation_Limit", "8"}, {"LineCurvature_Limit", "9.5"}},
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4, 5, 6, 7, 8, 9.5, -1, -1, -1.0},
       {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 3.0, -1, -1, -1.0},
       &Read<CTaskSettingsGridScalingTest>},
      {"Combined",
       "CombinedA2VibrationTest",
       {{"Y-axis-Limit_Pix", "1.5"}, {"Y-axis-Limit_RolAvg_Pix", "2.5"}, {"Y-axis-IgnorSpikesCount", "3"},
        {"X-axis-Limit_Pix", "4.5"}, {"SlantLine-SegmentLimit_0", "5"}, {"SlantLine-SegmentLimit_1", "6"},
        {"SlantLine-SegmentLimit_2", "7"}, {"SlantLine-SegmentLimit_3", "8"}, {"SlantLine-SegmentLimit_Rest", "9"},
        {"ScanUntillError", "1"}},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {1.5, 2.5, 3, 4.5, 5, 6, 7, 8, 9, 1},
       {kUnset, kUnset, -1, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, 0},
       &Read<CTaskSettingsCombinedA2VibrationTest>},
      {"Vibration",
       "A2VibrationTest",
       {{"Limit_Pix", "-5"}, {"Limit_RolAvg_Pix", "2.5"}, {"IgnorSpikesCount", "4"}},
       {0, 1, 3},
       {-5, 2.5, kUnset, 4},
       {kUnset, kUnset, kUnset, -1},
       &Read<CTaskSettingsA2VibrationTest>},
      {"Displacement",
       "A2XAxisDisplacementTest",
       {{"Limit_Pix", "0.75"}},
       {2},
       {kUnset, kUnset, 0.75, -1},
       {kUnset, kUnset, kUnset, -1},
       &Read<CTaskSettingsA2XAxisDisplacementTest>},
      {"Star",
       "A2StarTest",
       {{"SegmentLimit_0", "1"}, {"SegmentLimit_1", "2"}, {"SegmentLimit_2", "3"}, {"SegmentLimit_3", "4"},
        {"SegmentLimit_Rest", "5"}},
       {0, 1, 2, 3, 4},
       {1, 2, 3, 4, 5},
       {kUnset, kUnset, kUnset, kUnset, kUnset},
       &Read<CTaskSettingsA2StarTest>},
  };
  return classes;
}

// One case per class and required key (and one with every key).
struct Missing {
  std::size_t cls;
  std::size_t skip;  // `required.size()`: none missing
};

std::vector<Missing> EveryKeyOfEveryClass() {
  std::vector<Missing> cases;
  for (std::size_t c = 0; c < Classes().size(); ++c) {
    // The <= adds the run with no key missing. With 9, 10, 3, 1 and 5 required keys this makes 10
    // + 11 + 4 + 2 + 6 = 33 cases.
    for (std::size_t k = 0; k <= Classes()[c].required.size(); ++k) cases.push_back({c, k});
  }
  return cases;
}

class A2MechanicalSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

class RequiredKeyMissingTest : public A2MechanicalSettingsTest, public ::testing::WithParamInterface<Missing> {};

TEST_P(RequiredKeyMissingTest, EachMissingKeyIsReportedOnceAndTheOthersAreRead) {
  const ClassKeys& c = Classes()[GetParam().cls];
  const std::size_t skip = GetParam().skip;
  std::string keys;
  for (std::size_t k = 0; k < c.required.size(); ++k) {
    if (k != skip) keys += std::string(c.required[k].first) + " = " + c.required[k].second + "\r\n";
  }
  Load(c.section, keys);
  const auto [result, fields] = c.readSettings(ini);
  std::vector<double> expected = c.read;
  const std::string text = log.Text();
  if (skip < c.required.size()) {
    // Leaving out IgnorSpikesCount of the vibration class turns the expected {-5, 2.5, kUnset, 4}
    // into {-5, 2.5, kUnset, -1}.
    expected[c.field[skip]] = c.created[c.field[skip]];
    EXPECT_EQ(result, ToQlnResult(1084));
    EXPECT_EQ(Count(text, kReadError), 1) << text;
    EXPECT_NE(text.find(std::string("Section = ") + c.section + "\r\nKey = " + c.required[skip].first + "\r\n"),
              std::string::npos)
        << text;
  } else {
    EXPECT_EQ(result, 0u);
    // With the required keys complete the log must be empty altogether, not just free of read
    // errors; for the grid class this shows that missing optional keys are not reported.
    EXPECT_TRUE(text.empty()) << text;
  }
  EXPECT_EQ(fields, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKey, RequiredKeyMissingTest, ::testing::ValuesIn(EveryKeyOfEveryClass()),
                         [](const ::testing::TestParamInfo<Missing>& info) {
                           const ClassKeys& c = Classes()[info.param.cls];
                           const std::string key = info.param.skip < c.required.size()
                                                       ? c.required[info.param.skip].first
                                                       : std::string("None");
                           std::string name = std::string(c.name) + "_" + key;
                           // GoogleTest allows just letters, digits and underscores in these
                           // names, and keys such as Y-axis-Limit_Pix contain hyphens.
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST_F(A2MechanicalSettingsTest, AnEmptySectionReportsEveryRequiredKey) {
  for (const ClassKeys& c : Classes()) {
    Load(c.section, "");
    // The log grows through the loop, so the reports of earlier classes are subtracted: the grid
    // class leaves 9, and the combined one must add its own 10.
    const std::size_t before = static_cast<std::size_t>(Count(log.Text(), kReadError));
    const auto [result, fields] = c.readSettings(ini);
    EXPECT_EQ(result, ToQlnResult(1084)) << c.name;
    EXPECT_EQ(static_cast<std::size_t>(Count(log.Text(), kReadError)) - before, c.required.size()) << c.name;
    EXPECT_EQ(fields, c.created) << c.name;
  }
}

struct ValueCase {
  const char* name;
  const char* section;
  const char* keys;
  QlnResult result;
  std::vector<double> fields;
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

// The grid strings below are built from this one at start-up, so it has to stand above them: such
// globals of one source file are initialised from top to bottom. They must also outlive the cases,
// which store c_str() pointers.
const std::string kGridLimits =
    "XAxisMax_Limit=1\r\nXAxisMin_Limit=2\r\nXAxisAVG_Limit=3\r\nYAxisMax_Limit=4\r\nYAxisMin_Limit=5\r\n"
    "YAxisAVG_Limit=6\r\nYAxisDeviation_Limit=7\r\nYAxisY1Y2Deviation_Limit=8\r\nLineCurvature_Limit=9.5\r\n";
// ScanUntillError is not in it; the four variants below add it with 1, 0, true and 2.
const std::string kCombinedBase =
    "Y-axis-Limit_Pix=1.5\r\nY-axis-Limit_RolAvg_Pix=2.5\r\nY-axis-IgnorSpikesCount=3\r\nX-axis-Limit_Pix=4.5\r\n"
    "SlantLine-SegmentLimit_0=5\r\nSlantLine-SegmentLimit_1=6\r\nSlantLine-SegmentLimit_2=7\r\n"
    "SlantLine-SegmentLimit_3=8\r\nSlantLine-SegmentLimit_Rest=9\r\n";
const std::string kGridOptional = kGridLimits + "ScanResolution=600\r\nScanSpeed=3\r\nCalcResolutionCorrectionFactor=0.5\r\n";
const std::string kGridLetters = kGridLimits + "ScanSpeed=fast\r\nScanResolution=600dpi\r\n";
// An optional key with an empty value gives the same as an absent one: the created -1 stays.
const std::string kGridEmptyOptional = kGridLimits + "ScanSpeed=\r\nCalcResolutionCorrectionFactor=\r\n";
const std::string kScanUntil1 = kCombinedBase + "ScanUntillError=1\r\n";
const std::string kScanUntil0 = kCombinedBase + "ScanUntillError=0\r\n";
const std::string kScanUntilTrue = kCombinedBase + "ScanUntillError=true\r\n";
const std::string kScanUntil2 = kCombinedBase + "ScanUntillError=2\r\n";

class A2MechanicalValueTest : public A2MechanicalSettingsTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(A2MechanicalValueTest, ValuesAreTakenAsRead) {
  const ValueCase& c = GetParam();
  Load(c.section, c.keys);
  for (const ClassKeys& k : Classes()) {
    // Compared as a std::string, since two char pointers would compare addresses. A case whose
    // section matches no table entry would check nothing, so the names must agree exactly.
    if (std::string(k.section) != c.section) continue;
    const auto [result, fields] = k.readSettings(ini);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(fields, c.fields);
  }
}

// ScanUntillError accepts 0 and 1: 'true' is refused and leaves 0, 2 is refused but leaves the
// flag set. 'x3' is refused and leaves 0, where a missing key would have left -1. 1e999 does not
// fit a double, so that limit ends at the largest double with an error, and the four limits after
// it are still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, A2MechanicalValueTest,
    ::testing::Values(
        ValueCase{"GridOptionalRead", "GridScalingTest", kGridOptional.c_str(), 0,
                  {1, 2, 3, 4, 5, 6, 7, 8, 9.5, 600, 3, 0.5}},
        // An optional value of letters is no error and leaves what the read left.
        ValueCase{"GridOptionalLetters", "GridScalingTest", kGridLetters.c_str(), 0,
                  {1, 2, 3, 4, 5, 6, 7, 8, 9.5, 600, 0, -1.0}},
        ValueCase{"GridOptionalEmpty", "GridScalingTest", kGridEmptyOptional.c_str(), 0,
                  {1, 2, 3, 4, 5, 6, 7, 8, 9.5, -1, -1, -1.0}},
        ValueCase{"ScanUntillError1", "CombinedA2VibrationTest", kScanUntil1.c_str(), 0,
                  {1.5, 2.5, 3, 4.5, 5, 6, 7, 8, 9, 1}},
        ValueCase{"ScanUntillError0", "CombinedA2VibrationTest", kScanUntil0.c_str(), 0,
                  {1.5, 2.5, 3, 4.5, 5, 6, 7, 8, 9, 0}},
        ValueCase{"ScanUntillErrorTrue", "CombinedA2VibrationTest", kScanUntilTrue.c_str(), ToQlnResult(1084),
                  {1.5, 2.5, 3, 4.5, 5, 6, 7, 8, 9, 0}},
        ValueCase{"ScanUntillError2", "CombinedA2VibrationTest", kScanUntil2.c_str(), ToQlnResult(1084),
                  {1.5, 2.5, 3, 4.5, 5, 6, 7, 8, 9, 1}},
        ValueCase{"SpikesWithUnit", "A2VibrationTest", "Limit_Pix=2px\r\nLimit_RolAvg_Pix=1\r\nIgnorSpikesCount=3x\r\n",
                  0, {2, 1, kUnset, 3}},
        ValueCase{"SpikesOfLetters", "A2VibrationTest", "Limit_Pix=2\r\nLimit_RolAvg_Pix=1\r\nIgnorSpikesCount=x3\r\n",
                  ToQlnResult(1084), {2, 1, kUnset, 0}},
        ValueCase{"StarBeyondDouble", "A2StarTest",
                  "SegmentLimit_0=1e999\r\nSegmentLimit_1=2\r\nSegmentLimit_2=3\r\nSegmentLimit_3=4\r\n"
                  "SegmentLimit_Rest=5\r\n",
                  ToQlnResult(1084), {std::numeric_limits<double>::max(), 2, 3, 4, 5}}));

TEST_F(A2MechanicalSettingsTest, MirrorCarriageAdjustmentReadsNothing) {
  Load("MirrorCarriageAdjustment", "Offset_inch = 0.25\r\nLimit_Pix = 3\r\n");
  CTaskSettingsMirrorCarriageAdjustment settings;
  // No record exists before the read. Afterwards it holds the created offset, because this class
  // takes nothing from its section, though the section has an Offset_inch.
  EXPECT_EQ(settings.Parameters(), nullptr);
  EXPECT_EQ(settings.ReadTaskSettings(ini), 0u);
  ASSERT_NE(settings.Parameters(), nullptr);
  EXPECT_DOUBLE_EQ(settings.Parameters()->Offset_inch, kUnset);
  EXPECT_TRUE(log.Text().empty());
}

// The factory reads every class from its section; a repeated section adds
// its keys to the first, and the first failing task stops the list.
TEST_F(A2MechanicalSettingsTest, TheFactoryReadsEveryTestFromItsSection) {
  // The vibration section comes in two parts with another section between them, and
  // IgnorSpikesCount is in the second. The star section has no SegmentLimit_Rest, so the last task
  // is the one that fails.
  Load("[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n[Tasks]\r\nTaskMirrorCarriageAdjustment = 1\r\n"
       "TaskGridScalingTest = 1\r\nTaskCombinedA2VibrationTest = 1\r\nTaskA2VibrationTest = 1\r\n"
       "TaskA2XAxisDisplacementTest = 1\r\nTaskA2StarTest = 1\r\n[MirrorCarriageAdjustment]\r\n"
       "[GridScalingTest]\r\n" + kGridLimits + "[CombinedA2VibrationTest]\r\n" + kScanUntil1 +
       "[A2VibrationTest]\r\nLimit_Pix=1\r\nLimit_RolAvg_Pix=2\r\n[A2XAxisDisplacementTest]\r\nLimit_Pix=7\r\n"
       "[A2VibrationTest]\r\nIgnorSpikesCount=4\r\n"
       "[A2StarTest]\r\nSegmentLimit_0=1\r\nSegmentLimit_1=2\r\nSegmentLimit_2=3\r\nSegmentLimit_3=4\r\n");
  CTaskSettingsCollection collection;
  std::vector<int32_t> numbers;
  EXPECT_EQ(collection.CreateTaskSettings(path, "Tasks", numbers), ToQlnResult(1084));
  // The list includes 69, the failing star test. Positions serve as indexes for At: 84 at 3 is the
  // combined test, 67 at 4 the vibration test.
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 65, 66, 84, 67, 68, 69}));
  auto* vibration = dynamic_cast<CTaskSettingsA2VibrationTest*>(collection.At(4));
  auto* displacement = dynamic_cast<CTaskSettingsA2XAxisDisplacementTest*>(collection.At(5));
  auto* star = dynamic_cast<CTaskSettingsA2StarTest*>(collection.At(6));
  ASSERT_TRUE(vibration && displacement && star);
  EXPECT_NE(dynamic_cast<CTaskSettingsMirrorCarriageAdjustment*>(collection.At(1)), nullptr);
  // The 4 comes from the second part of the section.
  EXPECT_EQ(Fields(*vibration->Parameters()), (std::vector<double>{1, 2, kUnset, 4}));
  EXPECT_EQ(Fields(*displacement->Parameters()), (std::vector<double>{kUnset, kUnset, 7, -1}));
  // The failed settings stay in the collection, with the four limits read and the missing one as
  // created.
  EXPECT_EQ(Fields(*star->Parameters()), (std::vector<double>{1, 2, 3, 4, kUnset}));
  const std::string text = log.Text();
  EXPECT_EQ(Count(text, kReadError), 1) << text;
  EXPECT_NE(text.find("Section = A2StarTest\r\nKey = SegmentLimit_Rest\r\n"), std::string::npos) << text;
  // The task's copy is its own.
  auto* grid = dynamic_cast<CTaskSettingsGridScalingTest*>(collection.At(2));
  ASSERT_NE(grid, nullptr);
  auto copy = grid->CopyGridScalingParameters();
  copy->LineCurvature_Limit = 0.0;
  EXPECT_DOUBLE_EQ(grid->Parameters()->LineCurvature_Limit, 9.5);
}

}  // namespace
}  // namespace qln::worker

/*
 * Loads ini text, lets a settings class read it, and compares the record, the result and the
 * number of error reports in the log. Key names, texts and expected numbers stand in parallel
 * arrays in reading order, and Values turns a record into the same order, so one index names a
 * limit throughout. The light-path class and the camera collection run through the same
 * missing-key cases, since both take their limits from the light-path section. The last test goes
 * through CTaskSettingsCollection to see how a failing task ends the list.
 */
#include "settings/TaskSettingsA2Adjustment.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/TaskSettingsCollection.h"

namespace qln::worker {
namespace {

constexpr const char* kReadError = "ERROR::ERROR_FIDELLOTASKSETTINGS_UNABLE_TO_READ_VALUE";

// The search moves on by one character, so overlapping hits would count too: 'aa' is found twice
// in 'aaa'.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The limits in reading order with a value for each; the record's values in
// the same order.
const std::array<const char*, 7> kLimitKeys = {"Scanline_Tilt_Limit", "Scanline_Deviation_Limit",
                                               "KPlateRangePixels",   "MirrorCarriage_Tilt_Limit",
                                               "SWU",                 "SWU_Deviation_Limit",
                                               "SWU_Centering_Limit"};
// '20px' and '0.75deg' carry units that the read must drop, giving 20 and 0.75.
const std::array<const char*, 7> kLimitTexts = {"0.5", "1.25", "20px", "-2", "33.5", "0.75deg", "4"};
const std::array<double, 7> kLimitValues = {0.5, 1.25, 20, -2, 33.5, 0.75, 4};

std::array<double, 7> Values(const A2LightPathParamRecord& r) {
  // The order must match kLimitKeys. The cast is there because a braced list of doubles refuses a
  // narrowing conversion from an integer.
  return {r.Scanline_Tilt_Limit, r.Scanline_Deviation_Limit, static_cast<double>(r.KPlateRangePixels),
          r.MirrorCarriage_Tilt_Limit, r.SWU, r.SWU_Deviation_Limit, r.SWU_Centering_Limit};
}

// Every limit but the one at `skip` (none when out of range).
std::string LimitsWithout(std::size_t skip) {
  std::string keys;
  for (std::size_t i = 0; i < kLimitKeys.size(); ++i) {
    if (i != skip) keys += std::string(kLimitKeys[i]) + " = " + kLimitTexts[i] + "\r\n";
  }
  return keys;
}

class A2AdjustmentSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

// Both classes read one set of limits from "A2LightPathAdjustment"; the
// collection ignores its own section's keys.
class LightPathKeyMissingTest : public A2AdjustmentSettingsTest,
                                public ::testing::WithParamInterface<std::tuple<bool, std::size_t>> {};

TEST_P(LightPathKeyMissingTest, EachMissingLimitIsReportedAndTheOthersRead) {
  const auto [collection, skip] = GetParam();
  // The collection's own section holds the seven limits too, plus SWU = 999: with skip 4 the
  // record must show the created SWU, not 33.5 or 999. 99 lies beyond the seven keys, so nothing
  // is left out there.
  Load("[A2CameraAdjustmentCollection]\r\n" + LimitsWithout(99) + "SWU = 999\r\n[A2LightPathAdjustment]\r\n" +
       LimitsWithout(skip));
  A2LightPathParamRecord read;
  QlnResult result;
  if (collection) {
    CTaskSettingsA2CameraAdjustmentCollection settings;
    result = settings.ReadTaskSettings(ini);
    // Copied out, because the settings object ends with this block.
    read = *settings.Parameters();
  } else {
    CTaskSettingsA2LightPathAdjustment settings;
    result = settings.ReadTaskSettings(ini);
    read = settings.Parameters();
  }
  const std::string text = log.Text();
  const std::array<double, 7> got = Values(read);
  const std::array<double, 7> created = Values(A2LightPathParamRecord{});
  for (std::size_t i = 0; i < kLimitKeys.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i], i == skip ? created[i] : kLimitValues[i]) << kLimitKeys[i];
  }
  // Skip 7 equals the number of keys and stands for a complete section.
  if (skip >= kLimitKeys.size()) {
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(Count(text, kReadError), 0) << text;
  } else {
    EXPECT_EQ(result, ToQlnResult(1084));
    EXPECT_EQ(Count(text, kReadError), 1) << text;
    // The report names the light-path section for the collection as well.
    EXPECT_NE(text.find(std::string("Section = A2LightPathAdjustment\r\nKey = ") + kLimitKeys[skip] + "\r\n"),
              std::string::npos)
        << text;
  }
}

// Two classes times eight skips gives 16 cases.
INSTANTIATE_TEST_SUITE_P(EveryKey, LightPathKeyMissingTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u)));

TEST_F(A2AdjustmentSettingsTest, ACollectionWithoutTheLightPathSectionReportsAllSevenLimits) {
  Load("A2CameraAdjustmentCollection", LimitsWithout(99));
  CTaskSettingsA2CameraAdjustmentCollection settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), ToQlnResult(1084));
  const std::string text = log.Text();
  EXPECT_EQ(Count(text, kReadError), 7) << text;
  for (const char* key : kLimitKeys) {
    EXPECT_NE(text.find(std::string("Section = A2LightPathAdjustment\r\nKey = ") + key + "\r\n"), std::string::npos)
        << key;
  }
  EXPECT_EQ(Values(*settings.Parameters()), Values(A2LightPathParamRecord{}));
}

struct ValueCase {
  const char* name;
  const char* keys;
  QlnResult result;
  std::array<double, 7> values;
  int reports;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// bytes.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

class LightPathValueTest : public A2AdjustmentSettingsTest, public ::testing::WithParamInterface<ValueCase> {};

// A value that begins with a number reads as that number; one that does not
// is refused and leaves what the read left (0).
TEST_P(LightPathValueTest, LimitsAreTakenAsRead) {
  const ValueCase& c = GetParam();
  Load(c.keys);
  CTaskSettingsA2LightPathAdjustment settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_EQ(Values(settings.Parameters()), c.values);
  EXPECT_EQ(Count(log.Text(), kReadError), c.reports) << log.Text();
}

// Index 4 leaves SWU out of the first part, so its value has to come from the repeated section: 8,
// not the 7 of [Other]. SWU_Centering_Limit changes from 4 to 9. The cases hold pointers from
// c_str(), so these strings must be globals that live through the tests.
const std::string kRepeated = "[A2LightPathAdjustment]\r\n" + LimitsWithout(4) + "[Other]\r\nSWU = 7\r\n" +
                              "[A2LightPathAdjustment]\r\nSWU = 8\r\nSWU_Centering_Limit = 9\r\n";
// The key is left out first and then added with its bad text, so it stands in the section once.
const std::string kLetters = "[A2LightPathAdjustment]\r\n" + LimitsWithout(2) +
                             "KPlateRangePixels = px20\r\n";
const std::string kNegative = "[A2LightPathAdjustment]\r\n" + LimitsWithout(2) + "KPlateRangePixels = -20\r\n";

// The pixel range is created as 0 and is also 0 after a refusal, so for that limit the result and
// the report count show the refusal, not the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightPathValueTest,
    ::testing::Values(
        // A repeated section adds its keys; a repeated key takes the later value.
        ValueCase{"RepeatedSection", kRepeated.c_str(), 0, {0.5, 1.25, 20, -2, 8, 0.75, 9}, 0},
        ValueCase{"PixelsOfLetters", kLetters.c_str(), ToQlnResult(1084), {0.5, 1.25, 0, -2, 33.5, 0.75, 4}, 1},
        ValueCase{"NegativePixels", kNegative.c_str(), ToQlnResult(1084), {0.5, 1.25, 0, -2, 33.5, 0.75, 4}, 1},
        ValueCase{"EmptySection", "[A2LightPathAdjustment]\r\n", ToQlnResult(1084),
                  {-1e9, -1e9, 0, -1e9, -1e9, -1e9, -1e9}, 7}));

struct FirstLineCase {
  const char* keys;
  QlnResult result;
  double offset;
};

void PrintTo(const FirstLineCase& c, std::ostream* out) { *out << c.keys; }

class FirstLineTest : public A2AdjustmentSettingsTest, public ::testing::WithParamInterface<FirstLineCase> {};

TEST_P(FirstLineTest, TheOffsetIsRequired) {
  const FirstLineCase& c = GetParam();
  Load("A2FirstLineCalibration", c.keys);
  CTaskSettingsA2FirstLineCalibration settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_DOUBLE_EQ(settings.Parameters()->Offset_inch, c.offset);
  const std::string text = log.Text();
  if (c.result != 0) {
    EXPECT_NE(text.find("Section = A2FirstLineCalibration\r\nKey = Offset_inch\r\n"), std::string::npos) << text;
  } else {
    EXPECT_EQ(Count(text, kReadError), 0) << text;
  }
}

// The offset tells the failures apart: a missing or empty key keeps the created -1e9, while 'inch'
// is refused after the read has left 0.0. '-0.5 inch' is accepted as -0.5.
INSTANTIATE_TEST_SUITE_P(Cases, FirstLineTest,
                         ::testing::Values(FirstLineCase{"Offset_inch = 0.25\r\n", 0, 0.25},
                                           FirstLineCase{"Offset_inch = -0.5 inch\r\n", 0, -0.5},
                                           FirstLineCase{"Other = 1\r\n", ToQlnResult(1084), -1e9},
                                           FirstLineCase{"Offset_inch =\r\n", ToQlnResult(1084), -1e9},
                                           FirstLineCase{"Offset_inch = inch\r\n", ToQlnResult(1084), 0.0}));

TEST_F(A2AdjustmentSettingsTest, ScanLinePositioningReadsNothing) {
  Load("ScanLinePositioning", "Offset_inch = 0.25\r\nSWU = 3\r\n");
  CTaskSettingsScanLinePositioning settings;
  // The record does not exist until ReadTaskSettings has run; after that it is there with its
  // created offset, although the section holds Offset_inch = 0.25.
  EXPECT_EQ(settings.Parameters(), nullptr);
  EXPECT_EQ(settings.ReadTaskSettings(ini), 0u);
  ASSERT_NE(settings.Parameters(), nullptr);
  EXPECT_DOUBLE_EQ(settings.Parameters()->Offset_inch, -1e9);
  EXPECT_TRUE(log.Text().empty());
}

// Through the factory: the collection's common keys come from its own
// section, its limits from the light-path section; the first failing task
// stops the list.
TEST_F(A2AdjustmentSettingsTest, TheFactoryStopsAtTheFirstTaskWithoutItsLimits) {
  // The first-line section has Offset, not Offset_inch, so the last task fails.
  Load("[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n[Tasks]\r\nTaskScanLinePositioning = 1\r\n"
       "TaskA2CameraAdjustmentCollection = 1\r\nTaskA2LightPathAdjustment = 1\r\nTaskA2FirstLineCalibration = 1\r\n"
       "[A2CameraAdjustmentCollection]\r\nEstimatedTime = 77\r\n[A2LightPathAdjustment]\r\n" +
       LimitsWithout(99) + "[A2FirstLineCalibration]\r\nOffset = 1\r\n");
  CTaskSettingsCollection collection;
  std::vector<int32_t> numbers;
  EXPECT_EQ(collection.CreateTaskSettings(path, "Tasks", numbers), ToQlnResult(1084));
  // The failing task's number 72 is still listed. Positions match At: 71 stands at index 2 and 73
  // at index 3.
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 64, 71, 73, 72}));
  auto* gathered = dynamic_cast<CTaskSettingsA2CameraAdjustmentCollection*>(collection.At(2));
  auto* lightPath = dynamic_cast<CTaskSettingsA2LightPathAdjustment*>(collection.At(3));
  ASSERT_TRUE(gathered && lightPath);
  EXPECT_EQ(gathered->EstimatedTime, 77);
  EXPECT_EQ(Values(*gathered->Parameters()), kLimitValues);
  EXPECT_EQ(Values(lightPath->Parameters()), kLimitValues);
  EXPECT_EQ(Count(log.Text(), kReadError), 1) << log.Text();
  // A copy for the task is its own.
  auto copy = lightPath->CloneParameters();
  copy->SWU = 0.0;
  EXPECT_DOUBLE_EQ(lightPath->Parameters().SWU, 33.5);
}

}  // namespace
}  // namespace qln::worker

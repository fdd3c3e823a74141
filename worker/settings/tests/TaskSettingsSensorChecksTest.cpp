/*
 * Checks the settings classes of the sensor checks: which keys are required, which error result a
 * bad key gives and what the object holds afterwards. Most tests are tables whose rows carry the
 * section's keys, the expected result and the expected fields. The body loads the keys under the
 * section name, reads them into a new settings object and compares. Required keys are read in a
 * fixed order and the first failure ends the read, so fields after it keep their earlier or reset
 * values. The focus and no-movement classes also hand out a parameter record, and they differ in
 * whether it exists after a failure.
 */
#include "settings/TaskSettingsSensorChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

// The two-argument Load puts the section header before the keys. A second Load in one test
// overwrites the same file and loads it into the same ini.
class SensorSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

// ---- dead and hot pixels ---------------------------------------------------------

struct DeadHotCase {
  const char* name;
  const char* keys;
  QlnResult result;
  int32_t dead;
  int32_t hot;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages. It must stay in the namespace of the struct to be found.
void PrintTo(const DeadHotCase& c, std::ostream* out) { *out << c.name; }

class DeadHotTest : public SensorSettingsTest, public ::testing::WithParamInterface<DeadHotCase> {};

// Dead is read before hot, and -1 doubles as the mark for a missing key. A bad dead limit gives
// 824 and leaves hot at -1 even if the file has it; a bad hot limit gives 825 with dead already
// stored.
TEST_P(DeadHotTest, LimitsMustNotBeMinusOne) {
  const DeadHotCase& c = GetParam();
  Load("CheckDeadHotPixels", c.keys);
  CTaskSettingsCheckDeadHotPixels settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_EQ(settings.LimitDead, c.dead);
  EXPECT_EQ(settings.LimitHot, c.hot);
}

// Just -1 is refused, not negatives in general: LimitDead = -2 passes with result 0. LimitHot =
// 12.9 is cut to 12, and "abc" ends as -1 and so fails like a missing key.
INSTANTIATE_TEST_SUITE_P(
    Keys, DeadHotTest,
    ::testing::Values(DeadHotCase{"EdgesAccepted", "LimitDead = 0\r\nLimitHot = 255\r\n", 0, 0, 255},
                      DeadHotCase{"MissingHot", "LimitDead = 40\r\n", ToQlnResult(825), 40, -1},
                      DeadHotCase{"MissingDeadLeavesHotUnread", "LimitHot = 30\r\n", ToQlnResult(824), -1, -1},
                      DeadHotCase{"MinusOneDead", "LimitDead = -1\r\nLimitHot = 30\r\n", ToQlnResult(824), -1, -1},
                      DeadHotCase{"LettersAreMissing", "LimitDead = 5\r\nLimitHot = abc\r\n", ToQlnResult(825), 5,
                                  -1},
                      DeadHotCase{"OtherNegativesPass", "LimitDead = -2\r\nLimitHot = 12.9\r\n", 0, -2, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- first pixel ------------------------------------------------------------------

struct FirstPixelCase {
  const char* name;
  const char* keys;
  QlnResult result;
  double limit;
};

void PrintTo(const FirstPixelCase& c, std::ostream* out) { *out << c.name; }

class FirstPixelTest : public SensorSettingsTest, public ::testing::WithParamInterface<FirstPixelCase> {};

// Without a usable number the read fails with 1084 and Limit stays at 0.1. That value is no
// fallback for a successful read, so callers have to look at the result first.
TEST_P(FirstPixelTest, LimitIsARequiredNumber) {
  const FirstPixelCase& c = GetParam();
  Load("CheckFirstPixel", c.keys);
  CTaskSettingsCheckFirstPixel settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_DOUBLE_EQ(settings.Limit, c.limit);
  // A failed read must also name the key in the process log. Text() flushes the log before reading
  // its file, so the entry is there to be found.
  if (c.result != 0) {
    EXPECT_NE(log.Text().find("Key = Limit\r\n"), std::string::npos) << log.Text();
  }
}

// Letters, a missing key and a key with nothing after the equals sign all end in the same error.
INSTANTIATE_TEST_SUITE_P(Keys, FirstPixelTest,
                         ::testing::Values(FirstPixelCase{"Read", "Limit = 0.25\r\n", 0, 0.25},
                                           FirstPixelCase{"Letters", "Limit = abc\r\n", ToQlnResult(1084), 0.1},
                                           FirstPixelCase{"Missing", "", ToQlnResult(1084), 0.1},
                                           FirstPixelCase{"Empty", "Limit =\r\n", ToQlnResult(1084), 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- focus -------------------------------------------------------------------------

struct FocusCase {
  const char* name;
  const char* keys;
  QlnResult result;
  std::vector<double> limits;  // camera, stitch area, MTF
  // Whether Parameters() gives a record after the read.
  bool record;
};

void PrintTo(const FocusCase& c, std::ostream* out) { *out << c.name; }

class FocusTest : public SensorSettingsTest, public ::testing::WithParamInterface<FocusCase> {};

// The limits are read in the order camera, stitch area, MTF, with errors 933, 934 and 935. The
// record appears only after the third has passed, so a null pointer goes with each failed read
// here.
TEST_P(FocusTest, RecordOnlyWhenAllLimitsPass) {
  const FocusCase& c = GetParam();
  Load("CheckFocus", c.keys);
  CTaskSettingsCheckFocus settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  // The vectors compare exactly, without tolerance. This holds because both sides come from the
  // same decimal text.
  EXPECT_EQ((std::vector<double>{settings.LimitCamera, settings.LimitStitchArea, settings.LimitMtf}), c.limits);
  EXPECT_EQ(settings.Parameters() != nullptr, c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FocusTest,
    ::testing::Values(
        FocusCase{"ZeroLimitsPass", "LimitCamera = 0\r\nLimitStitchArea = 0\r\nLimitMtf = 0\r\n", 0, {0, 0, 0}, true},
        FocusCase{"TinyNegativePasses", "LimitCamera = -0.0000005\r\nLimitStitchArea = 1\r\nLimitMtf = 2\r\n", 0,
                  {-0.0000005, 1, 2}, true},
        FocusCase{"NegativeCamera", "LimitCamera = -0.5\r\nLimitStitchArea = 1\r\nLimitMtf = 2\r\n",
                  ToQlnResult(933), {-1, -1, -1}, false},
        FocusCase{"MissingCamera", "LimitStitchArea = 1\r\nLimitMtf = 2\r\n", ToQlnResult(933), {-1, -1, -1}, false},
        FocusCase{"NegativeStitchArea", "LimitCamera = 3\r\nLimitStitchArea = -0.01\r\nLimitMtf = 2\r\n",
                  ToQlnResult(934), {3, -1, -1}, false},
        FocusCase{"MtfOfLetters", "LimitCamera = 3\r\nLimitStitchArea = 4\r\nLimitMtf = abc\r\n", ToQlnResult(935),
                  {3, 4, -1}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the values from the file through the settings into the copied record. NoMotorMovement =
// 7 reads as true, so any test for exactly 1 would break this. "300 600" becomes a list of two
// resolutions.
TEST_F(SensorSettingsTest, FocusRecordCarriesLimitsFlagsAndResolutions) {
  Load("CheckFocus",
       "LimitCamera = 1.5\r\nLimitStitchArea = 2.5\r\nLimitMtf = 0.3\r\nOnlyUseGreen = 1\r\nNoMotorMovement = 7\r\n"
       "ScanBlackAndWhiteReference = 0\r\nCheckDPIMode = 300 600\r\n");
  CTaskSettingsCheckFocus settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_TRUE(settings.OnlyUseGreen);
  EXPECT_TRUE(settings.NoMotorMovement);
  EXPECT_FALSE(settings.ScanBlackAndWhiteReference);
  // The caller gets a record of its own, at another address than the one the settings keep.
  auto copy = settings.CopyCisParameters();
  ASSERT_NE(copy.get(), settings.Parameters());
  EXPECT_DOUBLE_EQ(copy->LimitCamera, 1.5);
  EXPECT_DOUBLE_EQ(copy->LimitStitchArea, 2.5);
  // No key in this section feeds FurtherLimit, so it holds -1.
  EXPECT_DOUBLE_EQ(copy->FurtherLimit, -1.0);
  EXPECT_DOUBLE_EQ(copy->LimitMtf, 0.3);
  EXPECT_TRUE(copy->OnlyUseGreen);
  EXPECT_TRUE(copy->NoMotorMovement);
  EXPECT_EQ(copy->CheckDPIMode, (std::vector<int32_t>{300, 600}));

  // A later failing read leaves no record behind.
  Load("CheckFocus", "LimitCamera = -1\r\n");
  // The same object held a valid record from the first read. The failing read has to drop it, or a
  // caller could go on with limits of the former program.
  EXPECT_EQ(settings.ReadTaskSettings(ini), ToQlnResult(933));
  EXPECT_EQ(settings.Parameters(), nullptr);
}

// "yes" is not a number and leaves OnlyUseGreen false. ScanBlackAndWhiteReference is the flag that
// defaults to true, and a missing CheckDPIMode gives an empty list in a record that still exists.
TEST_F(SensorSettingsTest, FocusFlagsDefault) {
  Load("CheckFocus", "LimitCamera = 1\r\nLimitStitchArea = 1\r\nLimitMtf = 1\r\nOnlyUseGreen = yes\r\n");
  CTaskSettingsCheckFocus settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_FALSE(settings.OnlyUseGreen);
  EXPECT_FALSE(settings.NoMotorMovement);
  EXPECT_TRUE(settings.ScanBlackAndWhiteReference);
  EXPECT_TRUE(settings.Parameters()->CheckDPIMode.empty());
}

// ---- sensor consistency ----------------------------------------------------------

struct ConsistencyCase {
  const char* name;
  const char* keys;
  std::vector<int32_t> values;  // Resolution, KeepLines, SkipLines, KeepCycles
};

void PrintTo(const ConsistencyCase& c, std::ostream* out) { *out << c.name; }

class ConsistencyTest : public SensorSettingsTest, public ::testing::WithParamInterface<ConsistencyCase> {};

// This section has no required key, so even an empty one returns 0.
TEST_P(ConsistencyTest, AlwaysReads) {
  const ConsistencyCase& c = GetParam();
  Load("CheckSensorConsistency", c.keys);
  CTaskSettingsCheckSensorConsistency settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ((std::vector<int32_t>{settings.Resolution, settings.KeepLines, settings.SkipLines, settings.KeepCycles}),
            c.values);
}

// Defaults are 600 and 100 for the first two values and -1 for the other two. Letters fall back to
// the default, as "x" does to 600, while 5.5 is cut to 5.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConsistencyTest,
    ::testing::Values(ConsistencyCase{"Empty", "", {600, 100, -1, -1}},
                      ConsistencyCase{"Given",
                                      "Resolution = 300\r\nKeepLines = 5\r\nSkipLines = 10\r\nKeepCycles = 4\r\n",
                                      {300, 5, 10, 4}},
                      ConsistencyCase{"Letters", "Resolution = x\r\nKeepLines = 5.5\r\n", {600, 5, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- signal to noise -----------------------------------------------------------------

struct SignalNoiseCase {
  const char* name;
  const char* keys;
  QlnResult result;
  std::vector<double> color;
  std::vector<double> gray;
};

void PrintTo(const SignalNoiseCase& c, std::ostream* out) { *out << c.name; }

class SignalNoiseTest : public SensorSettingsTest, public ::testing::WithParamInterface<SignalNoiseCase> {};

// GrayBarCount decides how many numbered keys are read, counting from 0. All colour limits come
// before the first gray one, so a colour error leaves the gray list without new entries.
TEST_P(SignalNoiseTest, ColourLimitsFirstThenGrayLimits) {
  const SignalNoiseCase& c = GetParam();
  Load("CheckSignalNoise", c.keys);
  CTaskSettingsCheckSignalNoise settings;
  // The 99 entries show whether a failed read touched the lists. They survive when the count is
  // refused, and both lists are emptied once the count is accepted.
  settings.LimitDbColor = {99};
  settings.LimitDbGray = {99};
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_EQ(settings.LimitDbColor, c.color);
  EXPECT_EQ(settings.LimitDbGray, c.gray);
}

// A failure keeps what was read before it: in MissingColourLimit index 1 is absent, so the lists
// end as {1} and {} although LimitDbColor2 exists. Keys past the count are ignored, which is why
// -7 at index 2 does no harm with a count of 2. Zero is an accepted limit.
INSTANTIATE_TEST_SUITE_P(
    Keys, SignalNoiseTest,
    ::testing::Values(
        SignalNoiseCase{"ThreeBars",
                        "GrayBarCount = 3\r\nLimitDbColor0 = 1\r\nLimitDbColor1 = 2\r\nLimitDbColor2 = 3\r\n"
                        "LimitDbGray0 = 4\r\nLimitDbGray1 = 5\r\nLimitDbGray2 = 6\r\n",
                        0, {1, 2, 3}, {4, 5, 6}},
        SignalNoiseCase{"FewerBarsReadFewer", "GrayBarCount = 2\r\nLimitDbColor0 = 1\r\nLimitDbColor1 = 0\r\n"
                                              "LimitDbGray0 = 4\r\nLimitDbGray1 = 5\r\nLimitDbColor2 = -7\r\n",
                        0, {1, 0}, {4, 5}},
        // The count answers with the gray check's entry.
        SignalNoiseCase{"MissingCount", "LimitDbColor0 = 1\r\n", ToQlnResult(819), {99}, {99}},
        SignalNoiseCase{"ZeroCount", "GrayBarCount = 0\r\n", ToQlnResult(819), {99}, {99}},
        SignalNoiseCase{"MissingColourLimit", "GrayBarCount = 3\r\nLimitDbColor0 = 1\r\nLimitDbColor2 = 3\r\n",
                        ToQlnResult(817), {1}, {}},
        SignalNoiseCase{"NegativeGrayLimit", "GrayBarCount = 3\r\nLimitDbColor0 = 1\r\nLimitDbColor1 = 2\r\n"
                                             "LimitDbColor2 = 3\r\nLimitDbGray0 = 4\r\nLimitDbGray1 = -5\r\n",
                        ToQlnResult(818), {1, 2, 3}, {4}},
        SignalNoiseCase{"LeadingZeroIndexIsAnotherKey", "GrayBarCount = 1\r\nLimitDbColor00 = 1\r\n",
                        ToQlnResult(817), {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- signal to noise without movement ----------------------------------------------

struct SnrCase {
  const char* name;
  const char* keys;
  QlnResult result;
  double color;
  double gray;
  std::vector<int32_t> dpis;
};

void PrintTo(const SnrCase& c, std::ostream* out) { *out << c.name; }

class SnrNoMovementTest : public SensorSettingsTest, public ::testing::WithParamInterface<SnrCase> {};

// The record is filled before the limits are checked, so it exists after a failed read too, unlike
// the focus record. Its presence says nothing about success.
TEST_P(SnrNoMovementTest, RecordFirstThenLimits) {
  const SnrCase& c = GetParam();
  Load("CheckSnrNoMovement", c.keys);
  CTaskSettingsCheckSnrNoMovement settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_DOUBLE_EQ(settings.LimitDbColor, c.color);
  EXPECT_DOUBLE_EQ(settings.LimitDbGray, c.gray);
  ASSERT_NE(settings.Parameters(), nullptr);
  EXPECT_EQ(settings.Parameters()->CheckDPIMode, c.dpis);
  // This stays -1 in every row, even in Read, where the section contains LimitDPI = 600.
  EXPECT_EQ(settings.Parameters()->LimitDPI, -1);
}

// In MissingColour the read stops with 1001 before the gray limit, so 20 is not stored.
// NegativeGray gets past colour, keeps 30 and fails with 1002; it has no CheckDPIMode, hence the
// empty list.
INSTANTIATE_TEST_SUITE_P(
    Keys, SnrNoMovementTest,
    ::testing::Values(
        SnrCase{"Read", "CheckDPIMode = 600\r\nLimitDbColor = 30\r\nLimitDbGray = 0\r\nLimitDPI = 600\r\n", 0, 30, 0,
                {600}},
        SnrCase{"MissingColour", "CheckDPIMode = 600\r\nLimitDbGray = 20\r\n", ToQlnResult(1001), -1, -1, {600}},
        SnrCase{"NegativeGray", "LimitDbColor = 30\r\nLimitDbGray = -1\r\n", ToQlnResult(1002), 30, -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::worker

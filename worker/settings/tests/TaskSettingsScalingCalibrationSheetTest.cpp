/*
 * Checks the readers of the Scaling2017 and MeasureCalibrationSheet sections with tables of
 * program texts. Each case writes its text to a file in a temporary root, loads it and reads it
 * into a new settings object, then compares the result and the fields. For Scaling2017 the mode
 * flags decide which further keys are required, and the log must name each missing one in order.
 * The sheet test goes through ReadSettings, so common keys and task keys are read in one pass.
 */
#include "settings/TaskSettingsScalingCalibrationSheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

using Scaling = CTaskSettingsScaling2017;

// One program and what it must lead to. The keys are the body of the section only, as the test
// adds the header.
struct ScalingCase {
  const char* name;
  std::string keys;
  QlnResult result;
  std::vector<std::string> reportedKeys;  // in report order
  std::function<void(const Scaling&)> expect;
};

// gtest finds this overload through the type's namespace and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const ScalingCase& c, std::ostream* out) { *out << c.name; }

class Scaling2017Test : public ::testing::TestWithParam<ScalingCase> {
 protected:
  plat::testing::TempRoot root;
};

// The keys each report names, in order.
std::vector<std::string> ReportedKeys(const std::string& log) {
  std::vector<std::string> keys;
  const std::string head = "ERROR::ERROR_FIDELLOTASKSETTINGS_UNABLE_TO_READ_VALUE";
  // Each search starts one character after the last hit, so the loop moves on and visits the
  // reports in log order.
  for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
    const std::size_t key = log.find("Key", at + head.size());
    if (key == std::string::npos) break;
    // Without a line end this is npos, and substr then takes the rest of the log.
    const std::size_t end = log.find_first_of("\r\n", key);
    // Stores the line from "Key" onwards, name and all that surrounds it, which is why the test
    // searches for the key name inside it and doesn't compare for equality.
    keys.push_back(log.substr(key, end - key));
  }
  return keys;
}

TEST_P(Scaling2017Test, EveryKeyIsReadAndEachMissingRequiredOneReported) {
  const ScalingCase& c = GetParam();
  // Has to exist before the read, so that the reports go to this file. As a local it is also
  // destroyed before the fixture's root.
  testing::LogCapture log(root.sub("log.txt"));
  testing::WriteText(root.sub("program.ini"), "[Scaling2017]\r\n" + c.keys);
  CIni ini;
  ini.Load(root.sub("program.ini"));
  Scaling settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  const std::vector<std::string> reported = ReportedKeys(log.Text());
  // An ASSERT, because the loop below indexes both lists and would run past the shorter one.
  ASSERT_EQ(reported.size(), c.reportedKeys.size()) << log.Text();
  for (std::size_t i = 0; i < reported.size(); ++i)
    EXPECT_NE(reported[i].find(c.reportedKeys[i]), std::string::npos) << reported[i];
  c.expect(settings);
}

// The six flags are required keys themselves, so a program without modes has to switch each one
// off explicitly.
const std::string kNoFlags =
    "CalibrateFullX=0\r\nCalibrateY=0\r\nValidateCameraX=0\r\nValidateFullX=0\r\nValidateY=0\r\nValidateSkew=0\r\n";
// The eight keys that are needed whatever the flags say. Together with kNoFlags they make the
// smallest program that reads without an error.
const std::string kAlways = "SheetWidthInInches=36\r\nIgnoredEdgeInInches=0.25\r\nPartitions=4\r\n"
                            "RewindMaxInchPerSecond=6\r\nLimitHorizontalFullPercentage=0.1\r\n"
                            "LimitHorizontalCameraPercentage=0.2\r\nLimitVerticalPercentage=0.3\r\n"
                            "LimitSkewDegreesPerMeter=0.4\r\n";
std::string Flags(const std::string& set) {
  // The last value of a repeated key counts.
  return kNoFlags + set;
}

// The cases show what a flag brings with it. ValidateY needs the reference length, ValidateFullX
// needs at least one validation DPI but no length, and CalibrateY needs the validation speed.
// "DEFAULT" has no digits and "0" is dropped, so both leave the DPI list empty and count as
// missing.
INSTANTIATE_TEST_SUITE_P(
    Programs, Scaling2017Test,
    ::testing::Values(
        ScalingCase{"NoFlagsNeedOnlyTheAlwaysKeys", kNoFlags + kAlways, 0, {},
                    [](const Scaling& s) {
                      EXPECT_DOUBLE_EQ(s.SheetWidthInInches, 36.0);
                      EXPECT_DOUBLE_EQ(s.IgnoredEdgeInInches, 0.25);
                      EXPECT_EQ(s.Partitions, 4);
                      EXPECT_DOUBLE_EQ(s.RewindMaxInchPerSecond, 6.0);
                      EXPECT_DOUBLE_EQ(s.LimitSkewDegreesPerMeter, 0.4);
                      // This key, the calibration DPI and the DPI list are absent too. With all
                      // flags off they keep their initial values and are not reported.
                      EXPECT_DOUBLE_EQ(s.ReferenceLengthInInches, 0.0);
                      EXPECT_EQ(s.CalibrationDpi, 0);
                      EXPECT_TRUE(s.ValidationDpis.empty());
                    }},
        ScalingCase{"AnUnreadableOptionalKeyKeepsItsValue", kNoFlags + kAlways + "CalibrationDpi=abc\r\n", 0, {},
                    [](const Scaling& s) { EXPECT_EQ(s.CalibrationDpi, 0); }},
        ScalingCase{"MissingWidthIsReportedAndTheRestRead",
                    kNoFlags + "IgnoredEdgeInInches=1\r\nPartitions=2\r\nRewindMaxInchPerSecond=5\r\n"
                               "LimitHorizontalFullPercentage=1\r\nLimitHorizontalCameraPercentage=1\r\n"
                               "LimitVerticalPercentage=1\r\nLimitSkewDegreesPerMeter=2\r\n",
                    ToQlnResult(1084), {"SheetWidthInInches"},
                    [](const Scaling& s) {
                      EXPECT_DOUBLE_EQ(s.IgnoredEdgeInInches, 1.0);
                      // The last of the keys is read although the first one was missing: a failure
                      // is remembered and reading goes on.
                      EXPECT_DOUBLE_EQ(s.LimitSkewDegreesPerMeter, 2.0);
                    }},
        ScalingCase{"ValidateYNeedsTheReferenceLength", Flags("ValidateY=1\r\nValidationDpis=300\r\n") + kAlways,
                    ToQlnResult(1084), {"ReferenceLengthInInches"},
                    [](const Scaling& s) { EXPECT_EQ(s.ValidationDpis, (std::vector<int32_t>{300})); }},
        ScalingCase{"ValidationDpisMissing", Flags("ValidateFullX=1\r\n") + kAlways, ToQlnResult(1084),
                    {"ValidationDpis"}, [](const Scaling&) {}},
        ScalingCase{"ValidationDpisDefault", Flags("ValidateFullX=1\r\nValidationDpis=DEFAULT\r\n") + kAlways,
                    ToQlnResult(1084), {"ValidationDpis"}, [](const Scaling&) {}},
        ScalingCase{"ValidationDpisZero", Flags("ValidateFullX=1\r\nValidationDpis=0\r\n") + kAlways,
                    ToQlnResult(1084), {"ValidationDpis"}, [](const Scaling&) {}},
        ScalingCase{"ValidationDpisRunsOfDigits", Flags("ValidateFullX=1\r\nValidationDpis=300, 600 x 1200\r\n") + kAlways,
                    0, {},
                    [](const Scaling& s) { EXPECT_EQ(s.ValidationDpis, (std::vector<int32_t>{300, 600, 1200})); }},
        ScalingCase{"MinusIsNoPartOfANumber", Flags("ValidateSkew=1\r\nValidationDpis=-300\r\n"
                                                    "ReferenceLengthInInches=20\r\n") + kAlways,
                    0, {},
                    [](const Scaling& s) {
                      // The digits count and the sign is passed over like a separator, so -300 is
                      // read as 300 and not refused.
                      EXPECT_EQ(s.ValidationDpis, (std::vector<int32_t>{300}));
                      EXPECT_DOUBLE_EQ(s.ReferenceLengthInInches, 20.0);
                    }},
        ScalingCase{"CameraValidationNeedsNoStepSpeeds", Flags("ValidateCameraX=1\r\nValidationDpis=600\r\n") + kAlways,
                    0, {}, [](const Scaling& s) { EXPECT_DOUBLE_EQ(s.ValidationMaxInchPerSecond, 0.0); }},
        ScalingCase{"CalibrateYNeedsTheValidationSpeed",
                    Flags("CalibrateY=1\r\nReferenceLengthInInches=20\r\nCalibrationDpi=600\r\n"
                          "CalibrationMaxInchPerSecond=3\r\n") + kAlways,
                    ToQlnResult(1084), {"ValidationMaxInchPerSecond"},
                    [](const Scaling& s) {
                      // The keys that CalibrateY found are stored even though the read as a whole
                      // fails for the one that is missing.
                      EXPECT_EQ(s.CalibrationDpi, 600);
                      EXPECT_DOUBLE_EQ(s.CalibrationMaxInchPerSecond, 3.0);
                    }},
        ScalingCase{"FlagWordsAndTwoAreNoFlags", Flags("ValidateSkew=yes\r\nCalibrateFullX=2\r\n") + kAlways,
                    ToQlnResult(1084), {"CalibrateFullX", "ValidateSkew"},
                    [](const Scaling& s) {
                      // Refused flags stay off, so nothing else is required.
                      EXPECT_FALSE(s.CalibrateFullX);
                      // The program names ValidateSkew before CalibrateFullX, but the reports come
                      // the other way round: their order is that of the reader, not of the file.
                      EXPECT_FALSE(s.ValidateSkew);
                    }},
        ScalingCase{"EmptySectionReportsEveryAlwaysKey", "Partitions=4\r\n", ToQlnResult(1084),
                    {"CalibrateFullX", "CalibrateY", "ValidateCameraX", "ValidateFullX", "ValidateY", "ValidateSkew",
                     "SheetWidthInInches", "IgnoredEdgeInInches", "RewindMaxInchPerSecond",
                     "LimitHorizontalFullPercentage", "LimitHorizontalCameraPercentage", "LimitVerticalPercentage",
                     "LimitSkewDegreesPerMeter"},
                    [](const Scaling& s) {
                      // Of the 14 keys asked for here only this one is present, so 13 are
                      // reported: six flags and seven of the eight keys in kAlways.
                      EXPECT_EQ(s.Partitions, 4);
                      // A missing key leaves the constructed value, here 0.5 for the edge and
                      // 1000000 for the limit below.
                      EXPECT_DOUBLE_EQ(s.IgnoredEdgeInInches, 0.5);
                      EXPECT_DOUBLE_EQ(s.LimitVerticalPercentage, 1000000.0);
                    }}),
    [](const ::testing::TestParamInfo<ScalingCase>& info) { return std::string(info.param.name); });

// The single key StoreToFlash feeds two flags with different defaults, so a case needs an expected
// value for each.
struct SheetCase {
  const char* name;
  std::string section;
  QlnResult result;
  bool skip;
  bool store;        // the record's flag
  bool commonStore;  // the common key
};

void PrintTo(const SheetCase& c, std::ostream* out) { *out << c.name; }

class CalibrationSheetTest : public ::testing::TestWithParam<SheetCase> {
 protected:
  plat::testing::TempRoot root;
};

TEST_P(CalibrationSheetTest, LeadingFlagsThenTheBasicCalibrationKeys) {
  const SheetCase& c = GetParam();
  // The same limit stands in two sections with different numbers, 12 and 5, so the value found
  // later tells which section was read.
  testing::WriteText(root.sub("program.ini"),
                     "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n[MeasureCalibrationSheet]\r\n"
                     "AnalogCalibrationBlackDoneLimit=12\r\n" + c.section +
                         "[CalibrateBasic]\r\nAnalogCalibrationBlackDoneLimit=5\r\n");
  CIni ini;
  ini.Load(root.sub("program.ini"));
  TaskSettingsMeasureCalibrationSheet settings;
  // This is the full read with the common keys, which is why the program has a [Setup] with an
  // error flow.
  EXPECT_EQ(settings.ReadSettings(ini, nullptr), c.result);
  // Checked for the failing case too: the flags are read ahead of the basic calibration keys, so a
  // later error doesn't undo them.
  EXPECT_EQ(settings.Parameters.SkipBasicCalib, c.skip);
  EXPECT_EQ(settings.Parameters.StoreToFlash, c.store);
  EXPECT_EQ(settings.StoreToFlash, c.commonStore);
  // The basic calibration keys come from the sheet's own section.
  if (c.result == 0) {
    // The single number 12 of the program reaches this element of the table as well.
    EXPECT_EQ(settings.Parameters.AnalogCalibrationBlackDoneLimit[2][1], 12);
  } else {
    // After a failed read the element still holds -1, although the section gives 12 for it.
    EXPECT_EQ(settings.Parameters.AnalogCalibrationBlackDoneLimit[2][1], -1);
  }
}

// Without the key the record stores to flash and the common flag doesn't. Words such as "no"
// change neither and are no error, unlike in Scaling2017. The last case gives a patch limit one
// number only, which fails with 1110.
INSTANTIATE_TEST_SUITE_P(
    Programs, CalibrationSheetTest,
    ::testing::Values(SheetCase{"FlagsMissing", "", 0, false, true, false},
                      SheetCase{"FlagsSet", "SkipBasicCalib=1\r\nStoreToFlash=0\r\n", 0, true, false, false},
                      SheetCase{"StoreBoth", "StoreToFlash=1\r\n", 0, false, true, true},
                      SheetCase{"FlagWords", "SkipBasicCalib=yes\r\nStoreToFlash=no\r\n", 0, false, true, false},
                      SheetCase{"PatchLimitOfOneNumber", "SkipBasicCalib=1\r\nLimitBlackPatchRight=40\r\n",
                                ToQlnResult(1110), true, true, false}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::worker

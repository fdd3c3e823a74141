/*
 * Writes small program texts, reads them into three alignment settings classes and compares the
 * fields they end up with. The parameterised suites pair key lines with expected values: Load puts
 * the lines into the task's section, ReadTaskSettings parses them from ini, and the checks look at
 * the settings, in the two limit suites also after a refused read. There, fields still at -1 or
 * false show how far the read got, because a refused limit ends it. Two further tests cover what
 * comes after a read: switching the pass and copying the record.
 */
#include "settings/TaskSettingsAlignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

// ProgramFile brings Load and ini; protected inheritance keeps them reachable from the test
// bodies, which gtest compiles as classes derived from the fixture. The leading :: matters,
// because a plain testing:: here names the worker's own helper namespace.
class AlignmentSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

// ---- Y accuracy calibration -------------------------------------------------

struct AccuracyYCase {
  // Becomes part of the gtest name through the lambda at the instantiation, so it must be unique
  // in the suite and free of blanks and punctuation.
  const char* name;
  const char* keys;
  // Sheet of the pass the task starts with; estimatedTime must come from the same pair.
  SheetKind sheet;
  int32_t estimatedTime;
  bool heightFromLayout;
  double yOffset;
  bool failOnStopStart;
  int32_t scanSpeed;
};

// gtest finds this by argument lookup and prints the case name on a failure; without it the struct
// would show as a dump of raw bytes.
void PrintTo(const AccuracyYCase& c, std::ostream* out) { *out << c.name; }

// Both pairs are given, so the selected pass shows.
constexpr const char* kPairs =
    "SheetCalibrate = GrayPatch\r\nEstimatedTimeMeasure = 20\r\nEstimatedTimeCalibrate = 30\r\n";

// WithParamInterface adds GetParam without a second ::testing::Test base, which TestWithParam
// would bring in beside the fixture's.
class AccuracyYTest : public AlignmentSettingsTest, public ::testing::WithParamInterface<AccuracyYCase> {};

// Two keys decide the starting pass: with no SheetMeasure text and
// ReadExpectedHeightFromSheetLayout = 1 the calibrate pair is taken, otherwise the measure pair.
TEST_P(AccuracyYTest, KeysAndThePassTheTaskStartsWith) {
  const AccuracyYCase& c = GetParam();
  Load("CalibrateAccuracyY", std::string(kPairs) + c.keys);
  CTaskSettingsCalibrateAccuracyY settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.Sheet, c.sheet);
  EXPECT_EQ(settings.EstimatedTime, c.estimatedTime);
  EXPECT_EQ(settings.ReadExpectedHeightFromSheetLayout, c.heightFromLayout);
  EXPECT_DOUBLE_EQ(settings.YOffset_Inch, c.yOffset);
  EXPECT_EQ(settings.FailOnStopStart, c.failOnStopStart);
  EXPECT_EQ(settings.ScanSpeed, c.scanSpeed);
}

// On top of kPairs, a height flag of 1 without SheetMeasure gives the gray patch and 30; the same
// flag with SheetMeasure = scaling gives that sheet and 20, so the case of the word does not
// matter. The flag is true for 1 but not for 2. YOffset_Inch = 1.5 ends as 1.0 and abc as the
// default -1.0, and neither makes the read fail.
INSTANTIATE_TEST_SUITE_P(
    Keys, AccuracyYTest,
    ::testing::Values(
        AccuracyYCase{"OnlyThePairs", "", kNoSheetWord, 20, false, -1.0, false, -1},
        AccuracyYCase{"HeightFlagTwoCountsAsFalse",
                      "SheetMeasure = Scaling\r\nReadExpectedHeightFromSheetLayout = 2\r\n", kSheetScaling, 20, false,
                      -1.0, false, -1},
        AccuracyYCase{"YOffsetIsCutToWholeInches", "YOffset_Inch = 1.5\r\n", kNoSheetWord, 20, false, 1.0, false, -1},
        AccuracyYCase{"YOffsetOfLettersIsTheDefault", "YOffset_Inch = abc\r\n", kNoSheetWord, 20, false, -1.0, false,
                      -1},
        AccuracyYCase{"NoMeasureSheetAndHeightFromLayoutStartsCalibrating",
                      "ReadExpectedHeightFromSheetLayout = 1\r\nFailOnStopStart = 1\r\nScanSpeed = 3\r\n",
                      kSheetGrayPatch, 30, true, -1.0, true, 3},
        AccuracyYCase{"NoMeasureSheetWithoutLayoutStartsMeasuringWithoutSheet",
                      "ReadExpectedHeightFromSheetLayout = 0\r\n", kNoSheetWord, 20, false, -1.0, false, -1},
        AccuracyYCase{"MeasureSheetGivenStartsMeasuring",
                      "SheetMeasure = scaling\r\nReadExpectedHeightFromSheetLayout = 1\r\n", kSheetScaling, 20, true,
                      -1.0, false, -1},
        // The test is on the text: a word that names no sheet still selects the measure pair.
        AccuracyYCase{"UnknownMeasureWordIsNoSheet",
                      "SheetMeasure = Nonsense\r\nReadExpectedHeightFromSheetLayout = 1\r\n", kNoSheetWord, 20, true,
                      -1.0, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The read keeps both pairs, so SelectPass can go back and forth without the ini. SheetMeasure is
// given, so the read already leaves the measure pair selected; asking for the calibrate pass first
// makes the switch visible (gray patch, 30) before returning to scaling and 20.
TEST_F(AlignmentSettingsTest, SelectPassSwitchesSheetAndTimeBetweenThePairs) {
  Load("CalibrateAccuracyY", std::string(kPairs) + "SheetMeasure = Scaling\r\n");
  CTaskSettingsCalibrateAccuracyY settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  settings.SelectPass(false);
  EXPECT_EQ(settings.Sheet, kSheetGrayPatch);
  EXPECT_EQ(settings.EstimatedTime, 30);
  settings.SelectPass(true);
  EXPECT_EQ(settings.Sheet, kSheetScaling);
  EXPECT_EQ(settings.EstimatedTime, 20);
}

// ---- alignment calibration --------------------------------------------------

struct CalibrateAlignmentCase {
  const char* name;
  const char* keys;
  QlnResult result;
  // -1.0 is the value before any read, so it also stands for a limit that was refused and not
  // stored.
  double amplitude;
  bool scanFromStart;
  int32_t scanSpeed;
};

void PrintTo(const CalibrateAlignmentCase& c, std::ostream* out) { *out << c.name; }

class CalibrateAlignmentTest : public AlignmentSettingsTest,
                               public ::testing::WithParamInterface<CalibrateAlignmentCase> {};

TEST_P(CalibrateAlignmentTest, AmplitudeLimitIsRequiredAndEndsTheRead) {
  const CalibrateAlignmentCase& c = GetParam();
  // The two scan keys are present in every case. If they still hold false and -1 afterwards, the
  // read stopped at the amplitude and did not merely miss them.
  Load("CalibrateAlignment", std::string(c.keys) + "ScanFromStartOfPaper = 1\r\nScanSpeed = 4\r\n");
  CTaskSettingsCalibrateAlignment settings;
  // Not an ASSERT: an error is the expected outcome in four of the cases, and the fields are
  // compared after it too.
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_DOUBLE_EQ(settings.LimitAlignmentAmplitude, c.amplitude);
  EXPECT_EQ(settings.ScanFromStartOfPaper, c.scanFromStart);
  EXPECT_EQ(settings.ScanSpeed, c.scanSpeed);
}

// The same code is expected from the alignment check when its amplitude is negative.
const QlnResult kAmplitudeError = ToQlnResult(920);

// Zero passes as a limit and reading goes on to scan speed 4. A value of -0.1 is refused without
// being stored, so the field stays at -1.0. A missing key, letters and an empty value end in the
// same error as a negative number; there is no fallback to a default.
INSTANTIATE_TEST_SUITE_P(
    Keys, CalibrateAlignmentTest,
    ::testing::Values(
        CalibrateAlignmentCase{"Read", "LimitAlignmentAmplitude = 0.5\r\n", 0, 0.5, true, 4},
        CalibrateAlignmentCase{"ZeroIsALimit", "LimitAlignmentAmplitude = 0\r\n", 0, 0.0, true, 4},
        CalibrateAlignmentCase{"NegativeLeavesTheRestUnread", "LimitAlignmentAmplitude = -0.1\r\n", kAmplitudeError,
                               -1.0, false, -1},
        CalibrateAlignmentCase{"Missing", "", kAmplitudeError, -1.0, false, -1},
        CalibrateAlignmentCase{"Letters", "LimitAlignmentAmplitude = abc\r\n", kAmplitudeError, -1.0, false, -1},
        CalibrateAlignmentCase{"Empty", "LimitAlignmentAmplitude =\r\n", kAmplitudeError, -1.0, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- alignment check ----------------------------------------------------------

struct CheckAlignmentCase {
  const char* name;
  const char* keys;
  QlnResult result;
  AlignmentParamRecord record;  // the fields behind the head
};

void PrintTo(const CheckAlignmentCase& c, std::ostream* out) { *out << c.name; }

// Builds the expected record from the fields that cases vary. OutputFolder and Value are left at
// their defaults and checked apart from the cases.
AlignmentParamRecord Record(int32_t dpi, std::vector<int32_t> dpis, double alignment, double stitching,
                            double amplitude, bool scanFromStart, int32_t scanSpeed) {
  AlignmentParamRecord r;
  r.LimitDPI = dpi;
  r.CheckDPIMode = std::move(dpis);
  r.LimitAlignment = alignment;
  r.LimitStitching = stitching;
  r.LimitAlignmentAmplitude = amplitude;
  r.ScanFromStartOfPaper = scanFromStart;
  r.ScanSpeed = scanSpeed;
  return r;
}

class CheckAlignmentTest : public AlignmentSettingsTest, public ::testing::WithParamInterface<CheckAlignmentCase> {};

// The limits are read in the order alignment, stitching, amplitude, with the scan keys after them.
// A refused limit leaves earlier fields filled and later ones at their defaults, even if the later
// keys are in the section.
TEST_P(CheckAlignmentTest, RecordHoldsWhatWasReadUpToTheFirstRefusedLimit) {
  const CheckAlignmentCase& c = GetParam();
  Load("CheckAlignment", c.keys);
  CTaskSettingsCheckAlignment settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  // The record exists after a failed read as well; the check has to abort the test on null because
  // the next line dereferences the pointer.
  ASSERT_NE(settings.Parameters(), nullptr);
  const AlignmentParamRecord& r = *settings.Parameters();
  EXPECT_EQ(r.LimitDPI, c.record.LimitDPI);
  EXPECT_EQ(r.CheckDPIMode, c.record.CheckDPIMode);
  EXPECT_DOUBLE_EQ(r.LimitAlignment, c.record.LimitAlignment);
  EXPECT_DOUBLE_EQ(r.LimitStitching, c.record.LimitStitching);
  EXPECT_DOUBLE_EQ(r.LimitAlignmentAmplitude, c.record.LimitAlignmentAmplitude);
  EXPECT_EQ(r.ScanFromStartOfPaper, c.record.ScanFromStartOfPaper);
  EXPECT_EQ(r.ScanSpeed, c.record.ScanSpeed);
  // The settings' own fields follow the record.
  EXPECT_DOUBLE_EQ(settings.LimitAlignment, c.record.LimitAlignment);
  // The limits live twice, in the record and in the settings, and both must agree after a read
  // that stopped halfway too.
  EXPECT_DOUBLE_EQ(settings.LimitStitching, c.record.LimitStitching);
  EXPECT_DOUBLE_EQ(settings.LimitAlignmentAmplitude, c.record.LimitAlignmentAmplitude);
  EXPECT_EQ(settings.ScanFromStartOfPaper, c.record.ScanFromStartOfPaper);
  EXPECT_EQ(settings.ScanSpeed, c.record.ScanSpeed);
  // No key in these cases fills OutputFolder or Value, so they keep the empty and zero state of a
  // new record.
  EXPECT_TRUE(r.OutputFolder.empty());
  EXPECT_EQ(r.Value, 0);
}

constexpr const char* kTail = "ScanFromStartOfPaper = 1\r\nScanSpeed = 2\r\n";

// "200,400 x 600" gives {200, 400, 600}, as anything between the digits separates; "0,300" gives
// {300} and DEFAULT an empty list. With stitching missing the result is 902: LimitDPI 300 and
// alignment 3 are kept, while the amplitude stays -1.0 although its key is there. A negative
// alignment gives 901 and a negative amplitude 920, but 0 is accepted for all three limits.
INSTANTIATE_TEST_SUITE_P(
    Keys, CheckAlignmentTest,
    ::testing::Values(
        CheckAlignmentCase{"AllRead",
                           "LimitDPI = 600\r\nCheckDPIMode = 200,400 x 600\r\nLimitAlignment = 1.5\r\n"
                           "LimitStitching = 2\r\nLimitAlignmentAmplitude = 0.25\r\nScanFromStartOfPaper = 1\r\n"
                           "ScanSpeed = 2\r\n",
                           0, Record(600, {200, 400, 600}, 1.5, 2.0, 0.25, true, 2)},
        CheckAlignmentCase{"ZeroResolutionIsNoEntry",
                           "CheckDPIMode = 0,300\r\nLimitAlignment = 0\r\nLimitStitching = 0\r\n"
                           "LimitAlignmentAmplitude = 0\r\n",
                           0, Record(-1, {300}, 0.0, 0.0, 0.0, false, -1)},
        CheckAlignmentCase{"DefaultIsNoList",
                           "CheckDPIMode = DEFAULT\r\nLimitAlignment = 1\r\nLimitStitching = 1\r\n"
                           "LimitAlignmentAmplitude = 1\r\n",
                           0, Record(-1, {}, 1.0, 1.0, 1.0, false, -1)},
        CheckAlignmentCase{"MissingStitchingAfterAlignmentWasWritten",
                           "LimitDPI = 300\r\nLimitAlignment = 3\r\nLimitAlignmentAmplitude = 1\r\n"
                           "ScanFromStartOfPaper = 1\r\nScanSpeed = 2\r\n",
                           ToQlnResult(902), Record(300, {}, 3.0, -1.0, -1.0, false, -1)},
        CheckAlignmentCase{"NegativeAlignment", "LimitAlignment = -1\r\nLimitStitching = 1\r\n", ToQlnResult(901),
                           Record(-1, {}, -1.0, -1.0, -1.0, false, -1)},
        CheckAlignmentCase{"NegativeAmplitude",
                           "LimitAlignment = 1\r\nLimitStitching = 2\r\nLimitAlignmentAmplitude = -0.5\r\n"
                           "ScanFromStartOfPaper = 1\r\nScanSpeed = 2\r\n",
                           ToQlnResult(920), Record(-1, {}, 1.0, 2.0, -1.0, false, -1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentSettingsTest, EachReadMakesANewRecordAndTasksGetCopies) {
  CTaskSettingsCheckAlignment settings;
  EXPECT_EQ(settings.Parameters(), nullptr);
  // Cloning works before the first read, when there is no record yet, and then yields one with
  // default values.
  EXPECT_EQ(settings.CloneParameters()->LimitDPI, -1);
  Load("CheckAlignment", std::string("CheckDPIMode = 300\r\nLimitAlignment = 1\r\nLimitStitching = 1\r\n"
                                     "LimitAlignmentAmplitude = 1\r\n") + kTail);
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  auto copy = settings.CloneParameters();
  // Changes the clone alone; if the list were shared, the settings would now show {300, 1200}.
  copy->CheckDPIMode.push_back(1200);
  EXPECT_EQ(settings.Parameters()->CheckDPIMode, std::vector<int32_t>{300});
  // Reading again must not add to the earlier list, which would then be {300, 300}.
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.Parameters()->CheckDPIMode, std::vector<int32_t>{300});
}

}  // namespace
}  // namespace qln::worker

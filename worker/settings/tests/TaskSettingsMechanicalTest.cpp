#include "settings/TaskSettingsMechanical.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "WorkerTestSupport.h"

namespace qln::worker {
namespace {

using testing::LogCapture;
using testing::WriteText;

class MechanicalSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

// The limits every Y scaling section needs, so a case adds only its own keys.
const std::string kYcmLimits =
    "DeviationPixelLimit = 1.5\r\nDeviationPercentLimit = 0.2\r\nScanlineDeviationDegreeLimit = 0.1\r\n"
    "TopbridgeDeviationDegreeLimit = 0.2\r\nCarriageDeviationDegreeLimit = 0.3\r\nBackgroundGapMmLimit = 2\r\n"
    "FocusCheckRangeMm = 6\r\nFocusCheckLimit = 3\r\n";

struct CarriageCase {
  const char* keys;
  QlnResult result;
  double amplitude, slope;
  int32_t speed;  // -1 also when the keys after the limits are not read
  std::vector<int32_t> dpi;
};

class CarriageMovementTest : public MechanicalSettingsTest, public ::testing::WithParamInterface<CarriageCase> {};

TEST_P(CarriageMovementTest, NegativeLimitsStopTheReader) {
  const CarriageCase& p = GetParam();
  Load(std::string("[CheckCarriageMovement]\r\n") + p.keys);
  CTaskSettingsCheckCarriageMovement settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), p.result);
  EXPECT_DOUBLE_EQ(settings.LimitAmplitude, p.amplitude);
  EXPECT_DOUBLE_EQ(settings.LimitSlope, p.slope);
  EXPECT_EQ(settings.ScanSpeed, p.speed);
  EXPECT_EQ(settings.CheckDpiMode, p.dpi);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarriageMovementTest,
    ::testing::Values(
        CarriageCase{"ScanSpeed = 4\r\nCheckDpiMode = 300,600\r\n", 0, 0.0, 0.0, 4, {300, 600}},
        CarriageCase{"LimitAmplitude = -0.1\r\nLimitSlope = 2\r\nScanSpeed = 4\r\nCheckDpiMode = 300\r\n",
                     ToQlnResult(1154), -0.1, 2.0, -1, {}},
        CarriageCase{"LimitAmplitude = 1\r\nLimitSlope = -3\r\nScanSpeed = 4\r\n", ToQlnResult(1154), 1.0, -3.0, -1, {}},
        CarriageCase{"LimitAmplitude = abc\r\nLimitSlope = 0\r\nCheckDpiMode = DEFAULT\r\n", 0, 0.0, 0.0, -1, {}}));

TEST_F(MechanicalSettingsTest, CarriageMovementDefaults) {
  Load("[CheckCarriageMovement]\r\nForceDoAllDpiModes = 7\r\n");
  CTaskSettingsCheckCarriageMovement s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.AmplitudeMarkerFactor, 10);
  EXPECT_EQ(s.SlopeMarkerFactor, 500);
  EXPECT_EQ(s.DeptOfMeanFilter, 5);
  EXPECT_DOUBLE_EQ(s.DpiFactorOfMeanFilter, 1.0);
  EXPECT_EQ(s.NumberOfPointsForSlopeCalculation, 5);
  EXPECT_DOUBLE_EQ(s.DpiFactorOfNumberOfPointsForSlopeCalculation, 1.0);
  EXPECT_DOUBLE_EQ(s.ScanYPosition, -1.0);
  EXPECT_DOUBLE_EQ(s.ScanLength, -1.0);
  EXPECT_EQ(s.MarkingOptions, 0);
  EXPECT_TRUE(s.ForceDoAllDpiModes);
}

struct YcmCase {
  const char* keys;
  QlnResult result;
  std::vector<int32_t> dpi;
  int32_t sides;
  bool erase, disableSave;
};

class YcmScalingTest : public MechanicalSettingsTest, public ::testing::WithParamInterface<YcmCase> {};

TEST_P(YcmScalingTest, SidePatternRepeatsTheResolutionsAndSetsTheFlags) {
  const YcmCase& p = GetParam();
  Load("[ThinMediaScanValidation]\r\n" + kYcmLimits + p.keys);
  CTaskSettingsYcmScalingTest settings("ThinMediaScanValidation");
  EXPECT_EQ(settings.ReadTaskSettings(ini), p.result);
  const YcmScalingParamRecord& r = *settings.Parameters();
  EXPECT_EQ(r.CheckDpiMode, p.dpi);
  EXPECT_EQ(r.SideCount, p.sides);
  EXPECT_EQ(r.EraseYScaleCalibrationBeforeStart, p.erase);
  EXPECT_EQ(r.DisableSaveYScaleCalibration, p.disableSave);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YcmScalingTest,
    ::testing::Values(
        YcmCase{"CheckDpiMode = 300,600\r\n", 0, {300, 600}, 1, true, false},
        YcmCase{"CheckDpiMode = 300,600\r\nThinThickSideCenterBitPattern = 3\r\n", 0, {300, 300, 600, 600}, 2,
                false, true},
        YcmCase{"CheckDpiMode = 300\r\nThinThickSideCenterBitPattern = 21\r\n", 0, {300, 300}, 2, false, true},
        YcmCase{"CheckDpiMode = 300\r\nThinThickSideCenterBitPattern = 16\r\n", 0, {300}, 1, false, true},
        YcmCase{"CheckDpiMode = 300\r\nThinThickSideCenterBitPattern = 15\r\n"
                "EraseYScaleCalibrationBeforeStart = 1\r\nDisableSaveYScaleCalibration = 0\r\n",
                0, {300, 300, 300, 300}, 4, true, false},
        YcmCase{"CheckDpiMode = 0\r\n", ToQlnResult(1084), {}, 1, true, false},
        YcmCase{"ThinThickSideCenterBitPattern = -1\r\nCheckDpiMode = 400\r\n", 0, {400}, 1, true, false}));

TEST_F(MechanicalSettingsTest, YcmEmptyResolutionListNamesItsKey) {
  Load("[YcmScalingTest]\r\n" + kYcmLimits + "CheckDpiMode = 0\r\n");
  CTaskSettingsYcmScalingTest settings;
  EXPECT_EQ(settings.SectionName(), "YcmScalingTest");
  EXPECT_EQ(settings.ReadTaskSettings(ini), ToQlnResult(1084));
  EXPECT_NE(log.Text().find("Section = YcmScalingTest\r\nKey = CheckDpiMode\r\n"), std::string::npos);
  // The limits after the list are still read.
  EXPECT_DOUBLE_EQ(settings.Parameters()->FocusCheckLimit, 3.0);
}

TEST_F(MechanicalSettingsTest, YcmOptionalKeysKeepTheirValuesAndRequiredOnesFail) {
  Load("[YcmScalingTest]\r\nCheckDpiMode = 600\r\nDeviationPixelLimit = 1.5\r\nDeviationPercentLimit = 0.2\r\n"
       "ScanlineDeviationDegreeLimit = 0.1\r\nTopbridgeDeviationDegreeLimit = 0.2\r\n"
       "CarriageDeviationDegreeLimit = 0.3\r\nBackgroundGapMmLimit = 2\r\nFocusCheckRangeMm = 6\r\n"
       "FocusCheckLimit = abc\r\nMarkingOptions = 9\r\nSaveMarkedScans = 1\r\nMediaWidth_inch = 24\r\n");
  CTaskSettingsYcmScalingTest settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), ToQlnResult(1084));
  EXPECT_NE(log.Text().find("Key = FocusCheckLimit\r\n"), std::string::npos);
  const YcmScalingParamRecord& r = *settings.Parameters();
  EXPECT_EQ(r.ScanSpeed, 100);
  EXPECT_DOUBLE_EQ(r.ScanLength, -1.0);
  EXPECT_EQ(r.MarkingOptions, 9u);
  EXPECT_TRUE(r.SaveMarkedScans);
  EXPECT_EQ(r.MediaWidth_inch, 24u);
  EXPECT_EQ(r.UnkeyedInt, 1);
  EXPECT_DOUBLE_EQ(r.UnkeyedDouble, 0.0);
  EXPECT_EQ(r.MinNumberOfGoodAreas, 2);
  EXPECT_EQ(r.MaxNumberOfGoodAreas, 3);
  EXPECT_EQ(r.LoadedTimeout_sec, 3u);
  EXPECT_TRUE(r.RequestCheckOfFeatherMode);
  EXPECT_DOUBLE_EQ(r.DeviationPixelLimit, 1.5);
  // The copy handed to a task is its own.
  auto copy = settings.CopyYcmScalingParameters();
  copy->CheckDpiMode.push_back(1200);
  EXPECT_EQ(settings.Parameters()->CheckDpiMode, std::vector<int32_t>{600});
}

struct MediaCase {
  const char* keys;
  QlnResult result;
  std::vector<int32_t> dpi;
};

class MediaMovementTest : public MechanicalSettingsTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaMovementTest, RequiredKeysAndTheResolutionList) {
  Load(std::string("[MediaMovementTest]\r\n") + GetParam().keys);
  CTaskSettingsMediaMovementTest settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), GetParam().result);
  EXPECT_EQ(settings.Parameters()->CheckDpiMode, GetParam().dpi);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaMovementTest,
    ::testing::Values(
        MediaCase{"CheckDpiMode = 300;600\r\nDeviationMmLimit = 0.3\r\nDeviationPercentLimit = 1\r\n"
                  "FocusCheckRangeMm = 5\r\nFocusCheckLimit = 4\r\n",
                  0, {300, 600}},
        MediaCase{"CheckDpiMode = 300\r\nDeviationMmLimit = 0.3\r\nDeviationPercentLimit = 1\r\n"
                  "FocusCheckRangeMm = 5\r\n",
                  ToQlnResult(1084), {300}},
        MediaCase{"DeviationMmLimit = 0.3\r\nDeviationPercentLimit = 1\r\nFocusCheckRangeMm = 5\r\n"
                  "FocusCheckLimit = 4\r\n",
                  ToQlnResult(1084), {}}));

TEST_F(MechanicalSettingsTest, MediaMovementDefaultsAndLauncherText) {
  Load("[MediaMovementTest]\r\nCheckDpiMode = 200\r\nDeviationMmLimit = 0.3\r\nDeviationPercentLimit = 1\r\n"
       "FocusCheckRangeMm = 5\r\nFocusCheckLimit = 4\r\nColorScan = 0\r\nScanSpeed = 12\r\n");
  CTaskSettingsMediaMovementTest settings;
  settings.LauncherText = "before";
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.LauncherText, "before");
  settings.LauncherText = "run 2";
  auto r = settings.CopyMediaMovementParameters();
  EXPECT_EQ(r->LauncherText, "run 2");
  EXPECT_EQ(settings.Parameters()->LauncherText, "");
  EXPECT_EQ(r->ScanSpeed, 12);
  EXPECT_FALSE(r->ColorScan);
  EXPECT_DOUBLE_EQ(r->ScanLength_inch, 18.0);
  EXPECT_DOUBLE_EQ(r->SkipLengthInStartOfScan_mm, 5.0);
  EXPECT_TRUE(r->DisableSaveYScaleCalibration);
  EXPECT_FALSE(r->EraseYScaleCalibrationBeforeStart);
  EXPECT_EQ(r->UnkeyedInt, 1);
  EXPECT_EQ(r->UnkeyedInt2, 2);
  EXPECT_EQ(r->UnkeyedInt6, 6);
  EXPECT_DOUBLE_EQ(r->AreaWidth_mm, 50.0);
  EXPECT_DOUBLE_EQ(r->DistanceFromStitch_mm, 1.0);
  EXPECT_DOUBLE_EQ(r->AveragingWidth_mm, 10.0);
}

struct StepBackCase {
  const char* keys;
  QlnResult result;
  int32_t count;
};

class StepBackTest : public MechanicalSettingsTest, public ::testing::WithParamInterface<StepBackCase> {};

TEST_P(StepBackTest, TestCountIsRequired) {
  Load(std::string("[StepBack]\r\n") + GetParam().keys);
  CTaskSettingsStepBack settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), GetParam().result);
  EXPECT_EQ(settings.TestCount, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Cases, StepBackTest,
                         ::testing::Values(StepBackCase{"TestCount = 1\r\n", 0, 1}, StepBackCase{"", ToQlnResult(1084), 0},
                                           StepBackCase{"TestCount = abc\r\n", ToQlnResult(1084), 0},
                                           StepBackCase{"TestCount = 99999999999\r\n", ToQlnResult(1084), 2147483647}));

}  // namespace
}  // namespace qln::worker

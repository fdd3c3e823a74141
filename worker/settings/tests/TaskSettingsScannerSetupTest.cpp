/*
 * Checks how the settings classes for CIS position adjustment, the temperature sensor and scanner
 * initialisation turn a section of a program file into fields. Each test writes its section with
 * Load, which also fills the fixture's ini, then runs ReadTaskSettings and compares fields or
 * derived answers. GoogleTest builds a new fixture for every test and parameter, so no keys carry
 * over from one to the next. The expectations pin the defaults, the parsing of half-numeric text
 * and the difference between a fresh object and one that has been read.
 */
#include "settings/TaskSettingsScannerSetup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "environment/Ini.h"
#include "WorkerTestSupport.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

// The own keys of one settings class, read from a program file the test writes.
class ScannerSetupSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

// The one key present holds letters, so it counts as missing: ScanResolution becomes 600 and the
// read still returns 0. The section header is there, but no other key is, so the remaining values
// are the defaults a read fills in.
TEST_F(ScannerSetupSettingsTest, CisAdjustmentMissingKeysTakeTheirDefaults) {
  Load("[A2CISPositionAdjustment]\r\nScanResolution = abc\r\n");
  CTaskSettingsA2CISPositionAdjustment settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  const A2CISPositionParamRecord& r = *settings.Parameters();
  EXPECT_EQ(r.ScanResolution, 600);
  EXPECT_DOUBLE_EQ(r.MoveCarriageToPosition, 18.5);
  EXPECT_FALSE(r.AllowScrewJump);
  EXPECT_TRUE(r.Wizard);
  EXPECT_EQ(r.Step2_PercentOfPeak, 80);
  EXPECT_EQ(r.Step2_PercentInterval, 1);
  EXPECT_EQ(r.Step3_Turn, 150);
  EXPECT_EQ(r.Step3_TurnInterval, 5);
  EXPECT_EQ(r.NumberOfRollingLines, 20);
  EXPECT_DOUBLE_EQ(r.FocusLimitPercent, 25.0);
  EXPECT_DOUBLE_EQ(r.FilteredFocusLimitPercent, 10.0);
  EXPECT_EQ(r.FocusFilterDepth, 10);
  EXPECT_EQ(r.IgnoreSpikeWidth, 1);
  EXPECT_DOUBLE_EQ(r.FocusRecheckLimitPercent, 10.0);
  EXPECT_TRUE(r.DoRecheck);
  EXPECT_DOUBLE_EQ(r.RecheckDuration, 2.0);
}

struct RecheckCase {
  const char* keys;
  // Expected DoRecheck after the read, which can differ from the value written in keys.
  bool recheck;
};

class RecheckTest : public ScannerSetupSettingsTest, public ::testing::WithParamInterface<RecheckCase> {};

// DoRecheck depends on two keys. AllowScrewJump = 1 forces it to false even beside DoRecheck = 1;
// with AllowScrewJump = 0 the key's own value stands.
TEST_P(RecheckTest, AScrewJumpSwitchesTheRecheckOff) {
  Load(std::string("[A2CISPositionAdjustment]\r\n") + GetParam().keys);
  CTaskSettingsA2CISPositionAdjustment settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.Parameters()->DoRecheck, GetParam().recheck) << GetParam().keys;
}

// The second row leaves DoRecheck out. Its default is true, so the false result shows that the
// screw jump overrides the default as well as a written value.
INSTANTIATE_TEST_SUITE_P(Keys, RecheckTest,
                         ::testing::Values(RecheckCase{"AllowScrewJump = 1\r\nDoRecheck = 1\r\n", false},
                                           RecheckCase{"AllowScrewJump = 1\r\n", false},
                                           RecheckCase{"AllowScrewJump = 0\r\nDoRecheck = 1\r\n", true},
                                           RecheckCase{"AllowScrewJump = 0\r\nDoRecheck = 0\r\n", false}));

// The three percent limits lose their fraction by truncation, not rounding: 12.5 gives 12.0 and
// 3.9 gives 3.0. The carriage position and the duration keep theirs, so 20.25 and 0.5 come through
// unchanged.
TEST_F(ScannerSetupSettingsTest, PercentLimitsAreReadAsWholeNumbers) {
  Load("[A2CISPositionAdjustment]\r\nFocusLimitPercent = 12.5\r\nFilteredFocusLimitPercent = 7\r\n"
       "FocusRecheckLimitPercent = 3.9\r\nMoveCarriageToPosition = 20.25\r\nRecheckDuration = 0.5\r\n");
  CTaskSettingsA2CISPositionAdjustment settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_DOUBLE_EQ(settings.Parameters()->FocusLimitPercent, 12.0);
  EXPECT_DOUBLE_EQ(settings.Parameters()->FilteredFocusLimitPercent, 7.0);
  EXPECT_DOUBLE_EQ(settings.Parameters()->FocusRecheckLimitPercent, 3.0);
  EXPECT_DOUBLE_EQ(settings.Parameters()->MoveCarriageToPosition, 20.25);
  EXPECT_DOUBLE_EQ(settings.Parameters()->RecheckDuration, 0.5);
}

TEST_F(ScannerSetupSettingsTest, ACloneIsTheTasksOwnCopyOfHeadAndFields) {
  Load("[A2CISPositionAdjustment]\r\nWizard = 0\r\nScanResolution = 1200\r\nStep3_Turn = 77\r\n");
  CTaskSettingsA2CISPositionAdjustment settings;
  // Cloning before any read shows the constructor's values, which differ from the read defaults:
  // ScanResolution is -1 here against 600, and FocusRecheckLimitPercent 2.0 against 10.0.
  const auto fresh = settings.CloneParameters();
  EXPECT_EQ(fresh->ScanResolution, -1);
  EXPECT_DOUBLE_EQ(fresh->FocusRecheckLimitPercent, 2.0);
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);

  auto copy = settings.CloneParameters();
  // The clone must be a separate object. Writing 300 into it below leaves the settings' own record
  // at 1200.
  ASSERT_NE(copy.get(), settings.Parameters());
  EXPECT_FALSE(copy->Wizard);
  EXPECT_EQ(copy->ScanResolution, 1200);
  EXPECT_EQ(copy->Step3_Turn, 77);
  copy->ScanResolution = 300;
  EXPECT_EQ(settings.Parameters()->ScanResolution, 1200);
}

struct ThresholdCase {
  const char* value;
  bool checked;
};

class ThresholdTest : public ScannerSetupSettingsTest, public ::testing::WithParamInterface<ThresholdCase> {};

// The range includes both ends: 0 and 100 are checked, -5 and 101 are not. An empty value switches
// the check off, while "50abc" is read by its leading digits and falls inside the range.
TEST_P(ThresholdTest, OnlyZeroToHundredDegreesAreChecked) {
  Load(std::string("[TempSensor]\r\nTempThreshold = ") + GetParam().value + "\r\n");
  CTaskSettingsTempSensor settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.ChecksThreshold(), GetParam().checked) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, ThresholdTest,
                         ::testing::Values(ThresholdCase{"101", false}, ThresholdCase{"-5", false},
                                           ThresholdCase{"0", true}, ThresholdCase{"100", true},
                                           ThresholdCase{"", false}, ThresholdCase{"50abc", true}));

// A value of 2 marks a band as required just as 1 does, while "yes" does not. The keys are written
// out of order on purpose of the index check: 35-39 must land at index 5 and 70-100 at index 12.
TEST_F(ScannerSetupSettingsTest, RequiredBandsComeInFieldOrder) {
  Load("[TempSensor]\r\nTemperature_Area_(00-14) = 1\r\nTemperature_Area_(35-39) = 2\r\n"
       "Temperature_Area_(70-100) = 1\r\nTemperature_Area_(40-44) = yes\r\n");
  CTaskSettingsTempSensor settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  bool areas[CTaskSettingsTempSensor::kBandCount];
  settings.GetRequiredAreas(areas);
  for (int band = 0; band < CTaskSettingsTempSensor::kBandCount; ++band)
    EXPECT_EQ(areas[band], band == 0 || band == 5 || band == 12) << CTaskSettingsTempSensor::kBandKeys[band];
  // With no TempThreshold key the field is -1, which lies outside the checked range.
  EXPECT_EQ(settings.TempThreshold, -1);
}

struct ModelsCase {
  const char* value;
  std::vector<std::string> models;
};

class AllowedModelsTest : public ScannerSetupSettingsTest, public ::testing::WithParamInterface<ModelsCase> {};

TEST_P(AllowedModelsTest, TheValueSplitsAtWhiteSpace) {
  Load(std::string("[InitializeScanner]\r\nAllowedModels = ") + GetParam().value + "\r\n");
  CTaskSettingsInitializeScanner settings;
  // Entries left from before must vanish, so the read has to replace the list and not append to
  // it.
  settings.AllowedModels = {"left", "over"};
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.AllowedModels, GetParam().models) << GetParam().value;
}

// A run of blanks and tabs counts as one separator and yields no empty names. An empty value gives
// an empty list, not a list holding one empty string.
INSTANTIATE_TEST_SUITE_P(Values, AllowedModelsTest,
                         ::testing::Values(ModelsCase{"SC36  \t \tSC42", {"SC36", "SC42"}},
                                           ModelsCase{"", {}},
                                           ModelsCase{"one", {"one"}},
                                           ModelsCase{"a b\tc", {"a", "b", "c"}}));

// DoBackupRestore is false after construction and turns true through a read whose section lacks
// the key. Code that looks at the field before reading therefore sees a different value.
TEST_F(ScannerSetupSettingsTest, InitializeScannerDefaultsOnlyApplyWhenRead) {
  CTaskSettingsInitializeScanner settings;
  EXPECT_FALSE(settings.DoBackupRestore);
  // "3x" yields revision 3, and the question marks in the serial number must arrive as plain text.
  Load("[InitializeScanner]\r\nClearErrors = 1\r\nHardwareRevision = 3x\r\nCheckSerialNumber = AB??12\r\n");
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_TRUE(settings.DoBackupRestore);
  EXPECT_TRUE(settings.ClearErrors);
  EXPECT_FALSE(settings.ClearParameterBlock);
  EXPECT_FALSE(settings.DoColdReboot);
  EXPECT_FALSE(settings.SkipSerialNumber);
  EXPECT_FALSE(settings.IsGenericBoard);
  EXPECT_EQ(settings.HardwareRevision, 3);
  EXPECT_EQ(settings.CheckSerialNumber, "AB??12");
}

}  // namespace
}  // namespace qln::worker

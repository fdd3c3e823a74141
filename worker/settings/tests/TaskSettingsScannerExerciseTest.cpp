#include "settings/TaskSettingsScannerExercise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "WorkerTestSupport.h"

namespace qln::worker {
namespace {

using testing::WriteText;

class ScannerExerciseSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

struct BinCase {
  const char* keys;
  std::vector<std::string> names;
};

class WavelengthBinTest : public ScannerExerciseSettingsTest, public ::testing::WithParamInterface<BinCase> {};

TEST_P(WavelengthBinTest, BinsRunUntilTheFirstMissingKey) {
  Load(std::string("[MeasureWavelength]\r\n") + GetParam().keys);
  CTaskSettingsMeasureWavelength settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  std::vector<std::string> names;
  for (const WavelengthBin& bin : settings.Parameters()->Bins) names.push_back(bin.Name);
  EXPECT_EQ(names, GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavelengthBinTest,
    ::testing::Values(
        BinCase{"Bin_01 = 600,650 , 500,550 , 400,450\r\nBin_02 = 600,650 , 0,550 , 400,450\r\n", {"BIN 1"}},
        BinCase{"Bin_02 = 600,650 , 500,550 , 400,450\r\n", {}},
        BinCase{"Bin_1 = 600,650 , 500,550 , 400,450\r\n", {}},
        BinCase{"Bin_01 = 1,2,3,4,5\r\nBin_02 = 1,2,3,4,5,6,7\r\nBin_03 = DONE\r\nBin_04 = 1,2,3,4,5,6\r\n",
                {"BIN 2"}},
        BinCase{"Bin_01 = \r\nBin_02 = 1 ,2,3,4,5,6\r\nBin_03 = 1,2,3,4,5,6\r\n", {"BIN 3"}},
        BinCase{"Bin_01 = 1,2,3,4,5,6\r\nBin_02 = 1,2,3,4,5,6\r\nBin_03 = 1,2,3,4,5,6\r\n"
                "Bin_04 = 1,2,3,4,5,6\r\nBin_05 = 1,2,3,4,5,6\r\nBin_06 = 1,2,3,4,5,6\r\n"
                "Bin_07 = 1,2,3,4,5,6\r\nBin_08 = 1,2,3,4,5,6\r\nBin_09 = 1,2,3,4,5,6\r\n"
                "Bin_10 = 1,2,3,4,5,6\r\nBin_11 = x\r\nBin_12 = 1,2,3,4,5,6\r\n",
                {"BIN 1", "BIN 2", "BIN 3", "BIN 4", "BIN 5", "BIN 6", "BIN 7", "BIN 8", "BIN 9", "BIN 10",
                 "BIN 12"}}));

TEST_F(ScannerExerciseSettingsTest, WavelengthBinLimitsComeFromTheTextsPairsInReverse) {
  Load("[MeasureWavelength]\r\nBin_01 = 600.5,650 , 500,550 , 400,450\r\nSave_SSM_Files = 1\r\nWriteDBReccord = 0\r\n");
  CTaskSettingsMeasureWavelength settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  const WavelengthParamRecord& r = *settings.Parameters();
  ASSERT_EQ(r.Bins.size(), 1u);
  const WavelengthBin& bin = r.Bins[0];
  EXPECT_FLOAT_EQ(bin.LowPeak1, 400.0f);
  EXPECT_FLOAT_EQ(bin.LowPeak2, 500.0f);
  EXPECT_FLOAT_EQ(bin.LowPeak3, 600.5f);
  EXPECT_FLOAT_EQ(bin.HighPeak1, 450.0f);
  EXPECT_FLOAT_EQ(bin.HighPeak2, 550.0f);
  EXPECT_FLOAT_EQ(bin.HighPeak3, 650.0f);
  EXPECT_TRUE(r.SaveSpectrometerFiles);
  EXPECT_FALSE(r.WriteDbRecord);
  // The record is kept: a second read appends its bins.
  const WavelengthParamRecord* first = settings.Parameters();
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.Parameters(), first);
  EXPECT_EQ(settings.Parameters()->Bins.size(), 2u);
}

struct LevelCase {
  const char* keys;
  int32_t r, g, b;
};

class LightLevelTest : public ScannerExerciseSettingsTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LightLevelTest, FieldsTheTextDoesNotGiveStay91) {
  Load(std::string("[MeasureWavelength]\r\n") + GetParam().keys);
  CTaskSettingsMeasureWavelength settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  const WavelengthParamRecord& rec = *settings.Parameters();
  EXPECT_EQ(rec.LightLevelRed, GetParam().r);
  EXPECT_EQ(rec.LightLevelGreen, GetParam().g);
  EXPECT_EQ(rec.LightLevelBlue, GetParam().b);
}

INSTANTIATE_TEST_SUITE_P(Cases, LightLevelTest,
                         ::testing::Values(LevelCase{"", 90, 90, 90}, LevelCase{"CameraLightLevels_RGB = NONE\r\n", 90, 90, 90},
                                           LevelCase{"CameraLightLevels_RGB = 80,85\r\n", 80, 85, 91},
                                           LevelCase{"CameraLightLevels_RGB = 80,85,70,60\r\n", 80, 85, 70},
                                           LevelCase{"CameraLightLevels_RGB = 80,4294967376,70\r\n", 80, 91, 91},
                                           LevelCase{"CameraLightLevels_RGB = none\r\n", 91, 91, 91}));

struct VibrationCase {
  const char* keys;
  QlnResult result;
  int32_t colorMode;
  std::vector<VibrationTest> tests;
  size_t resolutions;  // entries read into the resolution list
};

class VibrationTestListTest : public ScannerExerciseSettingsTest, public ::testing::WithParamInterface<VibrationCase> {};

TEST_P(VibrationTestListTest, BuildsTheTestScans) {
  Load(std::string("[CheckVibration]\r\n") + GetParam().keys);
  CTaskSettingsCheckVibration settings("CheckVibration");
  EXPECT_EQ(settings.ReadTaskSettings(ini), GetParam().result);
  EXPECT_EQ(settings.ColorMode, GetParam().colorMode);
  EXPECT_EQ(settings.Tests, GetParam().tests);
  EXPECT_EQ(settings.Resolutions.size(), GetParam().resolutions);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VibrationTestListTest,
    ::testing::Values(
        VibrationCase{"RGB = 1\r\nGray = 1\r\nResolutionCount = 2\r\nResolution0 = 300,1\r\nResolution1 = 600\r\n"
                      "SpeedCount = 3\r\nSpeed0 = 10\r\nSpeed1 = 20\r\nSpeed2 = 30\r\nLimitAmplitudeAverage = 1.5\r\n",
                      0, 3,
                      {{300, 1, 10, 8}, {300, 1, 20, 8}, {300, 1, 30, 8}, {600, 0, 10, 8}, {600, 0, 20, 8},
                       {600, 0, 30, 8}, {300, 1, 10, 24}, {300, 1, 20, 24}, {300, 1, 30, 24}, {600, 0, 10, 24},
                       {600, 0, 20, 24}, {600, 0, 30, 24}},
                      2},
        VibrationCase{"RGB = 0\r\nGray = 0\r\nTest00 = 300,10,24\r\nLimitAmplitudeAverage = 1\r\n",
                      ToQlnResult(1129), 3, {}, 0},
        VibrationCase{"RGB = 2\r\nLimitAmplitudeAverage = 1\r\n", ToQlnResult(1129), 3, {}, 0},
        VibrationCase{"RGB = 1\r\nTest05 = 300,10,24\r\nResolutionCount = abc\r\nLimitAmplitudeAverage = 1\r\n", 0, 1,
                      {{300, 0, 10, 24}}, 0},
        VibrationCase{"Gray = 1\r\nTest00 = 300,10,24\r\nTest99 = 400,5,8,1\r\nTest100 = 500,5,8\r\n"
                      "Test01 = -1,-1,-1\r\nTest02 = 300,10\r\nTest03 = 300,10,8,-1\r\nLimitAmplitudeAverage = 1\r\n",
                      0, 2, {{400, 1, 5, 8}}, 0},
        VibrationCase{"RGB = 1\r\nGray = 0\r\nTest00 = 300,10,8\r\nResolutionCount = 0\r\n", ToQlnResult(813), 1, {}, 0},
        VibrationCase{"ResolutionCount = 2\r\nResolution0 = 300\r\n", ToQlnResult(814), 3, {}, 1},
        VibrationCase{"ResolutionCount = 1\r\nResolution0 = 300\r\nSpeedCount = -4\r\n", ToQlnResult(815), 3, {}, 1},
        VibrationCase{"ResolutionCount = 1\r\nResolution0 = 300\r\nSpeedCount = 2\r\nSpeed0 = 5\r\n",
                      ToQlnResult(816), 3, {}, 1},
        VibrationCase{"ResolutionCount = 2147483647\r\nResolution0 = 300\r\nSpeedCount = 1\r\nSpeed0 = 5\r\n",
                      ToQlnResult(814), 3, {}, 1},
        VibrationCase{"ResolutionCount = 1\r\nResolution0 = 300\r\nSpeedCount = 1\r\nSpeed0 = 5\r\n",
                      ToQlnResult(812), 3, {{300, 0, 5, 8}, {300, 0, 5, 24}}, 1},
        // A scan at a resolution the window cannot take is refused.
        VibrationCase{"Test00 = 0,10,24\r\nLimitAmplitudeAverage = 1\r\n", ToQlnResult(814), 3, {}, 0},
        VibrationCase{"Test00 = 300,10,24\r\nTest01 = 70000,10,8\r\nLimitAmplitudeAverage = 1\r\n",
                      ToQlnResult(814), 3, {{300, 0, 10, 24}}, 0},
        VibrationCase{"ResolutionCount = 2\r\nResolution0 = 300\r\nResolution1 = -600\r\n", ToQlnResult(814), 3,
                      {}, 1}));

TEST_F(ScannerExerciseSettingsTest, VibrationLimitsAreReadBeforeTheAmplitudeCheck) {
  Load("[CheckVibrationSecondSet]\r\nTest00 = 300,10,24\r\nLimitAmplitudeAverage = -2\r\n"
       "LimitAmplitudeAverage_400DPI = 0.9\r\nMediaReloadFrequency = 3\r\nLimitDPI = 400\r\n");
  CTaskSettingsCheckVibration settings("CheckVibrationSecondSet");
  EXPECT_EQ(settings.ReadTaskSettings(ini), ToQlnResult(812));
  EXPECT_DOUBLE_EQ(settings.LimitAmplitudeAverage_400DPI, 0.9);
  EXPECT_EQ(settings.MediaReloadFrequency, 3);
  EXPECT_EQ(settings.Parameters()->LimitDPI, 400);
}

struct EmptyScanCase {
  const char* keys;
  uint8_t command, speed;
};

class EmptyScanTest : public ScannerExerciseSettingsTest, public ::testing::WithParamInterface<EmptyScanCase> {};

TEST_P(EmptyScanTest, CommandAndSpeedKeepTheirLowByte) {
  Load(std::string("[EmptyScan]\r\n") + GetParam().keys);
  CTaskSettingsEmptyScan settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.ScanCommand, GetParam().command);
  EXPECT_EQ(settings.ScanSpeed, GetParam().speed);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyScanTest,
                         ::testing::Values(EmptyScanCase{"", 0, 100}, EmptyScanCase{"ScanSpeed = 300\r\n", 0, 44},
                                           EmptyScanCase{"ScanSpeed = 255\r\nScanCommand = 1\r\n", 1, 255},
                                           EmptyScanCase{"ScanCommand = 300\r\nScanSpeed = -1\r\n", 44, 255},
                                           EmptyScanCase{"ScanSpeed = 99999999999\r\n", 0, 100}));

TEST_F(ScannerExerciseSettingsTest, EmptyScanOtherKeys) {
  Load("[EmptyScan]\r\nOffsetY = 1.5\r\nResolution = 300\r\nEnableLGM = 1\r\nEnableCFC = 2\r\n");
  CTaskSettingsEmptyScan s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_DOUBLE_EQ(s.OffsetY, 1.5);
  EXPECT_DOUBLE_EQ(s.Length, 10.0);
  EXPECT_EQ(s.Resolution, 300);
  EXPECT_TRUE(s.EnableLGM);
  EXPECT_TRUE(s.EnableCFC);
  EXPECT_FALSE(s.EnableLGO);
  EXPECT_FALSE(s.EnableAddedSWPixels);
}

// 0 is the scanner's last DPI mode; a window the scanner cannot take is
// refused when the program is read.
TEST_F(ScannerExerciseSettingsTest, EmptyScanWindowOutOfRangeIsRefused) {
  for (const char* keys : {"Resolution = -300\r\n", "Resolution = 70000\r\n", "Length = -1\r\n",
                           "Length = 1e300\r\n", "OffsetY = -2\r\n"}) {
    Load(std::string("[EmptyScan]\r\n") + keys);
    CTaskSettingsEmptyScan s;
    EXPECT_EQ(s.ReadTaskSettings(ini), ToQlnResult(1084)) << keys;
  }
  Load("[EmptyScan]\r\nResolution = 0\r\nLength = 0\r\n");
  CTaskSettingsEmptyScan s;
  EXPECT_EQ(s.ReadTaskSettings(ini), 0u);
}

TEST_F(ScannerExerciseSettingsTest, MotorStallWholeNumberKeysDropTheFraction) {
  Load("[MotorStallTest]\r\nTestLength_inch = 10.5\r\nTestMoveSpeed_ips = 3.9\r\nPositionDiffLimit_inch = 0.5\r\n");
  CTaskSettingsMotorStallTest s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_DOUBLE_EQ(s.TestLength_inch, 10.0);
  EXPECT_DOUBLE_EQ(s.TestMoveSpeed_ips, 3.0);
  EXPECT_DOUBLE_EQ(s.PositionDiffLimit_inch, 0.5);
  EXPECT_DOUBLE_EQ(s.MeasuredSpeedLimit_ips, 16.0);
  EXPECT_EQ(s.PaperMoveTimeout_sec, 10);
}

struct LifeCase {
  const char* keys;
  int32_t version;
};

class LifeTestVersionTest : public ScannerExerciseSettingsTest, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(LifeTestVersionTest, VersionWordsCompareExactly) {
  Load(std::string("[TaskLifeTest]\r\n") + GetParam().keys);
  CTaskSettingsLifeTest s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.Version, GetParam().version);
  EXPECT_EQ(s.Reset, 1);
  EXPECT_EQ(s.Runtime, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LifeTestVersionTest,
                         ::testing::Values(LifeCase{"", 0}, LifeCase{"Version = sw\r\n", 0}, LifeCase{"Version = SW\r\n", 1},
                                           LifeCase{"Version = SW_MOVEONLY\r\n", 2}, LifeCase{"Version = FW\r\n", 0}));

}  // namespace
}  // namespace qln::worker

/*
 * Tests how the gray and colour calibration classes read their keys, with the stress on where a
 * value comes from: the section of the class, the shared CalibrationColor section, or a default.
 * Each test loads a program text, calls the reader and compares the members. A refused key ends
 * the reading, so values read earlier stay and later ones keep what the object held before. Some
 * tests load a second text to show what changes when one section or key is added or left out.
 */
#include "settings/TaskSettingsGrayColor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"

namespace qln::worker {
namespace {

class GrayColorSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

struct LightFactorCase {
  const char* name;
  const char* keys;
  QlnResult result;
  std::vector<double> factors;
};

class LightFactorTest : public GrayColorSettingsTest, public ::testing::WithParamInterface<LightFactorCase> {};

TEST_P(LightFactorTest, CountAndFactors) {
  // DPI=300 is added to each program as a probe. A fresh object holds 0, so 300 afterwards shows
  // that reading went past the light factors.
  Load(std::string("[CalibrateGray]\r\n") + GetParam().keys + "DPI=300\r\n");
  CTaskSettingsCalibrateGray settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), GetParam().result);
  // Factors accepted before the refused one stay in the vector: with a count of 2 and a second
  // factor of -0.1 it holds just 1.0.
  EXPECT_EQ(settings.LightFactors, GetParam().factors);
  // The keys after a refused one are not read.
  EXPECT_EQ(settings.DPI, GetParam().result == 0 ? 300 : 0);
}

// A count that is missing, zero or not a number gives 862; a factor that is missing or negative
// gives 863, while a factor of 0 is valid. The indexes run from 0 to count - 1 and are written
// without padding. LightFactor10 is therefore the eleventh factor, and LightFactor01=99 is another
// key that must not replace the 1 of LightFactor1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightFactorTest,
    ::testing::Values(LightFactorCase{"CountMissing", "", ToQlnResult(862), {}},
                      LightFactorCase{"CountZero", "LightFactorCount=0\r\n", ToQlnResult(862), {}},
                      LightFactorCase{"CountLetters", "LightFactorCount=two\r\n", ToQlnResult(862), {}},
                      LightFactorCase{"SecondMissing", "LightFactorCount=2\r\nLightFactor0=1.0\r\n", ToQlnResult(863),
                                      {1.0}},
                      LightFactorCase{"SecondNegative",
                                      "LightFactorCount=2\r\nLightFactor0=1.0\r\nLightFactor1=-0.1\r\n",
                                      ToQlnResult(863),
                                      {1.0}},
                      LightFactorCase{"ZeroAccepted", "LightFactorCount=2\r\nLightFactor0=0\r\nLightFactor1=1.25\r\n",
                                      0,
                                      {0.0, 1.25}},
                      LightFactorCase{"NoLeadingZeros",
                                      "LightFactorCount=11\r\nLightFactor0=0\r\nLightFactor1=1\r\nLightFactor2=2\r\n"
                                      "LightFactor3=3\r\nLightFactor4=4\r\nLightFactor5=5\r\nLightFactor6=6\r\n"
                                      "LightFactor7=7\r\nLightFactor8=8\r\nLightFactor9=9\r\nLightFactor10=10\r\n"
                                      "LightFactor01=99\r\n",
                                      0,
                                      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GrayColorSettingsTest, GrayPatchesComeFromTheColourSection) {
  // GS20 and GS2 stand in the gray section only to show that they are ignored there. The flag with
  // the value 2 checks that a number other than 1 also counts as true.
  const std::string gray = "[CalibrateGray]\r\nLightFactorCount=1\r\nLightFactor0=1\r\nBlackPatch=GS20\r\nWhitePatch=GS2\r\n"
                           "UseLiveGrayMatching=1\r\nMaxDeltaInsteadOfEuclidian=2\r\n";
  Load(gray);
  CTaskSettingsCalibrateGray settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  // With no CalibrationColor section in the file, the patches take the colour defaults and not the
  // names from the gray section.
  EXPECT_EQ(settings.BlackPatch, "GS23");
  EXPECT_EQ(settings.WhitePatch, "GS0");
  EXPECT_TRUE(settings.UseLiveGrayMatching);
  EXPECT_TRUE(settings.MaxDeltaInsteadOfEuclidian);
  EXPECT_EQ(settings.DPI, 400);

  // The gray part is unchanged and only the colour section is new, so the different patch names
  // can come from nowhere else.
  Load(gray + "[CalibrationColor]\r\nBlackPatch=GS21\r\nWhitePatch=GS1\r\n");
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.BlackPatch, "GS21");
  EXPECT_EQ(settings.WhitePatch, "GS1");
}

TEST_F(GrayColorSettingsTest, ColourDefaultsOfAReadAndOfAFreshObjectDiffer) {
  CTaskSettingsCalibrationColor settings;
  // These are the values before a read. They differ from what a read gives for missing keys, 400
  // and true, so an object that was not read cannot stand in for one read from an empty section.
  EXPECT_EQ(settings.DPI, 0);
  EXPECT_FALSE(settings.AdjustMatrix);
  // The first key is the spelling the class reads; its abc is no number and gives the default 1.0.
  // The second key has one more letter and is not read, so its 3 must not show up.
  Load("[CalibrationColor]\r\nFlareGainMultipier=abc\r\nFlareGainMultiplier=3\r\n");
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.DPI, 400);
  EXPECT_EQ(settings.FlareGainMultipier, 1.0f);
  EXPECT_EQ(settings.FlareOffsetAddition, 0.0f);
  EXPECT_TRUE(settings.AdjustMatrix);
  EXPECT_FALSE(settings.AdjustGainOffset);
  EXPECT_FALSE(settings.Use16bitMedian);
  EXPECT_EQ(settings.BlackPatch, "GS23");
  EXPECT_EQ(settings.WhitePatch, "GS0");
}

TEST_F(GrayColorSettingsTest, ColourKeysAreReadFromTheGivenSection) {
  Load("[Mine]\r\nDPI=600\r\nFlareOffsetAddition=-1.5\r\nFlareGainMultipier=1.25\r\nAdjustMatrix=0\r\n"
       "AdjustGainOffset=1\r\nUse16bitMedian=1\r\nBlackPatch=K1\r\nWhitePatch=W1\r\n");
  CalibrationColorValues values;
  // The section in the file is Mine and the call asks for mine, so section names match regardless
  // of case.
  ASSERT_EQ(ReadCalibrationColorSettings(ini, "mine", values), 0u);
  EXPECT_EQ(values.DPI, 600);
  // Exact comparison works here because -1.5 and 1.25 have exact binary forms as float.
  EXPECT_EQ(values.FlareOffsetAddition, -1.5f);
  EXPECT_EQ(values.FlareGainMultipier, 1.25f);
  EXPECT_FALSE(values.AdjustMatrix);
  EXPECT_TRUE(values.AdjustGainOffset);
  EXPECT_TRUE(values.Use16bitMedian);
  EXPECT_EQ(values.BlackPatch, "K1");
  EXPECT_EQ(values.WhitePatch, "W1");
}

TEST_F(GrayColorSettingsTest, CalibrateOrSetColorReadsColourThenMatrixKeys) {
  // UseCameraBoardID=1 lets the matrix part accept the CAM_ line as it stands, so no CMC keys are
  // needed for success.
  Load("[CalibrateOrSetColor]\r\nDPI=200\r\nUseCameraBoardID=1\r\nCAM_A1_600=1,0,0,0,1,0,0,0,1\r\n");
  CTaskSettingsCalibrateOrSetColor settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.DPI, 200);
  EXPECT_TRUE(settings.UseCameraBoardID);
  EXPECT_EQ(settings.MatrixLines, std::vector<std::string>{"CAM_A1_600=1,0,0,0,1,0,0,0,1"});

  Load("[CalibrateOrSetColor]\r\nDPI=200\r\n");
  // A new object, so that the line and the flag of the first read cannot hide what this one leaves
  // behind.
  CTaskSettingsCalibrateOrSetColor failing;
  EXPECT_EQ(failing.ReadTaskSettings(ini), ToQlnResult(890));
  // The colour keys come first, so DPI is already set when the matrix part fails with 890. One
  // matrix line remains, because the 300 keys may be missing and reading stops at 600.
  EXPECT_EQ(failing.DPI, 200);
  ASSERT_EQ(failing.MatrixLines.size(), 1u);
}

}  // namespace
}  // namespace qln::worker

/*
 * Checks how a [CalibrateBasic] section is turned into the parameter record. Each case holds a
 * program text, the result code the read must give and a function that inspects the record
 * afterwards. The test writes the text to a temporary file, loads it into a CIni and reads it with
 * a fresh settings object, so no case sees values left by another. The record is inspected after
 * failed reads too, which pins down what a stopped read leaves behind. A second suite does the
 * same for the clipped offset limit, which sits on the settings object itself and not in the
 * record.
 */
#include "settings/TaskSettingsCalibrateBasic.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

using P = CalibrateBasicParameters;

struct BasicCase {
  // Becomes the last part of the test name, so it must be unique in the suite and made of letters,
  // digits or underscores.
  const char* name;
  // Whole file content, section header and line ends included.
  std::string program;
  QlnResult result;
  // Runs whatever the result was, so a failing case must describe the half-filled record, not an
  // empty one.
  std::function<void(const P&)> expect;
};

// googletest finds this by its name and arguments and prints the case name in failure messages
// instead of the raw struct.
void PrintTo(const BasicCase& c, std::ostream* out) { *out << c.name; }

class CalibrateBasicTest : public ::testing::TestWithParam<BasicCase> {
 protected:
  // A new fixture is built for each case, so program.ini starts out absent every time.
  plat::testing::TempRoot root;
};

TEST_P(CalibrateBasicTest, ProgramFileGivesTheRecord) {
  const BasicCase& c = GetParam();
  testing::WriteText(root.sub("program.ini"), c.program);
  CIni ini;
  ini.Load(root.sub("program.ini"));
  CTaskSettingsCalibrateBasic settings;
  // EXPECT and not ASSERT: with a wrong result code the record checks below still run and show how
  // far the read got.
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  c.expect(settings.Parameters);
}

// The first index is the use mode, the second is 0 for gray and 1 for colour. In
// ModeKeysChangeTheirSlot the general key puts 12 in all six slots, then usemode2_gray=9 changes
// [2][0] and usemode0_COLOR=3 changes [0][1], the key's case being ignored. The value abc for
// usemode1_color leaves the 12 in [1][1], which gives {12,3}, {12,12}, {9,12}.
void ExpectSlots(const P& p, const int (&expected)[3][2]) {
  for (int mode = 0; mode < 3; ++mode)
    for (int colour = 0; colour < 2; ++colour)
      EXPECT_EQ(p.AnalogCalibrationBlackDoneLimit[mode][colour], expected[mode][colour]) << mode << "/" << colour;
}

// Opens the section for every program of the first suite. A case may append further section
// headers, and keys after them no longer belong to [CalibrateBasic].
const std::string kHead = "[CalibrateBasic]\r\n";
// A number of 5000 digits is far beyond the largest double, about 1.8e308, so the pair that
// contains it cannot be converted and the old 255 must stay.
const std::string kLongDigits(5000, '7');
// Longer than any small fixed buffer would hold; the path has to come back character for
// character.
const std::string kLongPath = "/scans/" + std::string(5000, 'p');

INSTANTIATE_TEST_SUITE_P(
    Programs, CalibrateBasicTest,
    ::testing::Values(
        BasicCase{"MissingKeysTakeTheirReadDefaults", kHead + "Median_Use=0\r\n", 0,
                  [](const P& p) {
                    // A missing key gets the default of the read, which can differ from the value
                    // in a fresh record: Median_Limit is 0 before the read and 5 after it.
                    EXPECT_EQ(p.Median_Limit, 5);
                    EXPECT_EQ(p.Median_Width, 51);
                    EXPECT_DOUBLE_EQ(p.LimitWhitePatchLeft[0], 50.0);
                    EXPECT_DOUBLE_EQ(p.LimitWhitePatchLeft[1], 255.0);
                    EXPECT_DOUBLE_EQ(p.LimitBlackPatchRight[0], 0.0);
                    // This program has no [A2FirstLineCalibration] section at all, and the offset
                    // still gets its default.
                    EXPECT_DOUBLE_EQ(p.Offset_inch, 0.8675);
                    // Another pair of different defaults: -1 in a fresh record, 255 once the read
                    // has looked for the key.
                    EXPECT_EQ(p.MinAllowedLightProfileLevelAfterAnalogCalibration, 255);
                    EXPECT_EQ(p.MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges, 255);
                    EXPECT_TRUE(p.UseReducedIntensityCheck_SaveDontFail);
                    EXPECT_EQ(p.LimitLightProfileBadWarningCount, 10000);
                    EXPECT_EQ(p.AnalogGainLimitMax, 255);
                    // Never read: they keep the record's initial values.
                    EXPECT_FALSE(p.SkipBasicCalib);
                    EXPECT_TRUE(p.StoreToFlash);
                    // Without the general key and without mode keys, -1 remains in each slot.
                    ExpectSlots(p, {{-1, -1}, {-1, -1}, {-1, -1}});
                  }},
        BasicCase{"PatchPairOfTwoNumbers", kHead + "LimitWhitePatchLeft = 40 250\r\nLimitBlackPatchRight=\t3.5  20\r\n",
                  0,
                  [](const P& p) {
                    // Blanks around the equals sign, a tab before the first number and two blanks
                    // between the numbers are all accepted.
                    EXPECT_DOUBLE_EQ(p.LimitWhitePatchLeft[0], 40.0);
                    EXPECT_DOUBLE_EQ(p.LimitWhitePatchLeft[1], 250.0);
                    // The left and right patches have separate keys, so setting the left one
                    // leaves the right at its default.
                    EXPECT_DOUBLE_EQ(p.LimitWhitePatchRight[0], 50.0);
                    EXPECT_DOUBLE_EQ(p.LimitBlackPatchRight[0], 3.5);
                    EXPECT_DOUBLE_EQ(p.LimitBlackPatchRight[1], 20.0);
                  }},
        BasicCase{"SingleNumberStopsTheRead",
                  kHead + "Median_Limit=7\r\nLimitWhitePatchLeft = 40\r\nSkipDpiMode=2\r\n"
                          "[A2FirstLineCalibration]\r\nOffset_inch=1.5\r\n",
                  ToQlnResult(1110),
                  [](const P& p) {
                    // Set before the read reached the pair, so it survives the failure. What
                    // counts is the order in which the reader asks for keys, not their order in
                    // the file.
                    EXPECT_EQ(p.Median_Limit, 7);
                    // The lone 40 is not stored: a pair is taken as a whole or keeps both of its
                    // earlier values.
                    EXPECT_DOUBLE_EQ(p.LimitWhitePatchLeft[0], 50.0);
                    EXPECT_DOUBLE_EQ(p.LimitWhitePatchLeft[1], 255.0);
                    // Behind the failing pair everything keeps its initial value.
                    EXPECT_DOUBLE_EQ(p.Offset_inch, 0.0);
                    // The file says 2, yet the read ended with 1110 before it came to this key.
                    EXPECT_EQ(p.SkipDpiMode, 0);
                    EXPECT_EQ(p.Median_Width, 51);
                  }},
        BasicCase{"CommaSeparatedPairFails", kHead + "LimitWhitePatchLeft=40 250\r\nLimitBlackPatchRight=5,20\r\n",
                  ToQlnResult(1110),
                  [](const P& p) {
                    // This pair was read before the failing one and is kept. In the other, 5,20 is
                    // refused because a comma does not separate the two numbers.
                    EXPECT_DOUBLE_EQ(p.LimitWhitePatchLeft[0], 40.0);
                    EXPECT_DOUBLE_EQ(p.LimitBlackPatchRight[1], 255.0);
                  }},
        BasicCase{"ThousandsOfDigitsOverflowThePair", kHead + "LimitWhitePatchRight=1 " + kLongDigits + "\r\n",
                  ToQlnResult(1110), [](const P& p) { EXPECT_DOUBLE_EQ(p.LimitWhitePatchRight[1], 255.0); }},
        BasicCase{"OneBlackDoneLimitFillsAllSlots", kHead + "AnalogCalibrationBlackDoneLimit=12\r\n", 0,
                  [](const P& p) { ExpectSlots(p, {{12, 12}, {12, 12}, {12, 12}}); }},
        BasicCase{"ModeKeysChangeTheirSlot",
                  kHead + "AnalogCalibrationBlackDoneLimit=12\r\nAnalogCalibrationBlackDoneLimit_usemode2_gray=9\r\n"
                          "analogcalibrationblackdonelimit_usemode0_COLOR=3\r\n"
                          "AnalogCalibrationBlackDoneLimit_usemode1_color=abc\r\n",
                  0, [](const P& p) { ExpectSlots(p, {{12, 3}, {12, 12}, {9, 12}}); }},
        BasicCase{"OffsetComesFromTheFirstLineSection",
                  kHead + "Offset_inch=3\r\n[A2FirstLineCalibration]\r\nOffset_inch=1.25\r\n", 0,
                  [](const P& p) { EXPECT_DOUBLE_EQ(p.Offset_inch, 1.25); }},
        BasicCase{"OffsetInOwnSectionIsNotRead", kHead + "Offset_inch=3\r\n", 0,
                  [](const P& p) { EXPECT_DOUBLE_EQ(p.Offset_inch, 0.8675); }},
        BasicCase{"StrictFlagsNeedZeroOrOne",
                  kHead + "DontLensCorrection=yes\r\nDoAnalogCalibrationOnly=1\r\nAddSimulatedBadPixels=0\r\n", 0,
                  [](const P& p) {
                    // The word yes is neither 0 nor 1; the flag stays off and the read still
                    // returns 0.
                    EXPECT_FALSE(p.DontLensCorrection);
                    EXPECT_TRUE(p.DoAnalogCalibrationOnly);
                    EXPECT_FALSE(p.AddSimulatedBadPixels);
                  }},
        BasicCase{"FailedStrictReadsDoNotStopTheReader",
                  kHead + "LightProfileMethod=\r\nLimitLightProfileBadWarningCount=abc\r\n"
                          "LimitLightProfileSetToUnfiltered_gray_percent=2.5\r\nLimitGainMax_gray=99\r\n",
                  0,
                  [](const P& p) {
                    // An empty value leaves the -1 in place and does not end the read.
                    EXPECT_EQ(p.LightProfileMethod, -1);
                    // What the extraction left of a value that is no number.
                    EXPECT_EQ(p.LimitLightProfileBadWarningCount, 0);
                    // Two unreadable values come earlier in the section, so these last two checks
                    // show that the reader went on.
                    EXPECT_DOUBLE_EQ(p.LimitLightProfileSetToUnfiltered_gray_percent, 2.5);
                    EXPECT_EQ(p.LimitGainMax_gray, 99);
                  }},
        BasicCase{"LoadPathKeepsItsFirstWord", kHead + "LoadPath = /scans/run 2\r\n", 0,
                  [](const P& p) { EXPECT_EQ(p.LoadPath, "/scans/run"); }},
        BasicCase{"LongLoadPathIsKeptWhole", kHead + "LoadPath=" + kLongPath + "\r\n", 0,
                  [](const P& p) { EXPECT_EQ(p.LoadPath, kLongPath); }},
        BasicCase{"SixteenBitGainsAndPlainFlags",
                  kHead + "AnalogGainLimitMin=10\r\nAnalogGainLimitMax=200\r\nUseReducedIntensityCheck_SaveDontFail=0\r\n"
                          "UseReducedIntensityCheck=yes\r\nCISLightLevel_StdDev_Use=7\r\nMedian_Use=true\r\n",
                  0,
                  [](const P& p) {
                    EXPECT_EQ(p.AnalogGainLimitMin, 10);
                    EXPECT_EQ(p.AnalogGainLimitMax, 200);
                    // The default of this flag is true, so the written 0 is what turns it off.
                    EXPECT_FALSE(p.UseReducedIntensityCheck_SaveDontFail);
                    EXPECT_FALSE(p.UseReducedIntensityCheck);
                    // Here a plain flag counts a nonzero number as true, so 7 switches it on,
                    // while the word true below leaves Median_Use off.
                    EXPECT_TRUE(p.CISLightLevel_StdDev_Use);
                    EXPECT_FALSE(p.Median_Use);
                  }},
        BasicCase{"RepeatedKeyTakesTheLastValue", kHead + "Median_Width=3\r\nMedian_Width=4\r\n", 0,
                  [](const P& p) { EXPECT_EQ(p.Median_Width, 4); }}),
    [](const ::testing::TestParamInfo<BasicCase>& info) { return std::string(info.param.name); });

// Holds the values before any read. They are what a caller sees in the fields that a failing read
// did not reach, so they matter apart from the read defaults.
TEST(CalibrateBasicRecord, FreshRecordHoldsTheInitialValues) {
  const CTaskSettingsCalibrateBasic settings;
  const P& p = settings.Parameters;
  EXPECT_EQ(settings.SectionName(), "CalibrateBasic");
  EXPECT_EQ(p.Median_Limit, 0);
  EXPECT_EQ(p.MinAllowedLightProfileLevelAfterAnalogCalibration, -1);
  EXPECT_DOUBLE_EQ(p.CISLightLevel_StdDevLimit, 0.2);
  EXPECT_DOUBLE_EQ(p.LimitLightProfileCalcedFromNeighborMaxWidth_inch, 0.1);
  for (int64_t value : p.Reserved) EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace qln::worker

namespace qln::worker {
namespace {

struct ClipLimitCase {
  const char* name;
  const char* line;  // in [CalibrateBasic]
  // A share outside the range gives 1110, the same code as an unreadable pair.
  QlnResult result;
  // Expected after a refusal as well: with -1 or 150 the limit stays at 1.0, so a refused number
  // is never taken over.
  double percent;
};

class ClippedOffsetLimit : public ::testing::TestWithParam<ClipLimitCase> {
 protected:
  plat::testing::TempRoot root;
};

// The share of a colour's visible pixels whose offset may be clipped before
// the light profile step fails: 1 % unless the program says otherwise, a
// share outside 0-100 % refuses the program.
TEST_P(ClippedOffsetLimit, DefaultsToOnePercent) {
  const ClipLimitCase& c = GetParam();
  testing::WriteText(root.sub("program.ini"), std::string("[CalibrateBasic]\r\n") + c.line + "\r\n");
  CIni ini;
  ini.Load(root.sub("program.ini"));
  CTaskSettingsCalibrateBasic settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
  EXPECT_DOUBLE_EQ(settings.LimitOffsetProfileClippedPercent, c.percent);
}

// Zero is inside the range and is accepted, so a program can forbid clipping altogether.
INSTANTIATE_TEST_SUITE_P(
    Values, ClippedOffsetLimit,
    ::testing::Values(ClipLimitCase{"Missing", "Median_Use=0", 0, 1.0},
                      ClipLimitCase{"Set", "LimitOffsetProfileClipped_percent=2.5", 0, 2.5},
                      ClipLimitCase{"None", "LimitOffsetProfileClipped_percent=0", 0, 0.0},
                      ClipLimitCase{"Negative", "LimitOffsetProfileClipped_percent=-1", ToQlnResult(1110), 1.0},
                      ClipLimitCase{"AboveAll", "LimitOffsetProfileClipped_percent=150", ToQlnResult(1110), 1.0}),
    [](const ::testing::TestParamInfo<ClipLimitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::worker

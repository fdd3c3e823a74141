/*
 * Checks how the bar code settings are read from a [ReadBarCode] section, and tests
 * ParseLabTriple, the three-number parser, directly on texts. Read writes the given keys to a
 * temporary file, reloads the ini and returns the parsed parameters. The ini and settings objects
 * live as long as one test, so a second Read shows whether values of the first one linger.
 */
#include "settings/TaskSettingsBarCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"

namespace qln::worker {
namespace {

class BarCodeSettingsTest : public ::testing::Test {
 protected:
  // The result refers to the fixture's settings, so a later Read changes what an earlier reference
  // shows. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  const ReadBarCodeParameters& Read(const std::string& keys) {
    testing::WriteText(path, "[ReadBarCode]\r\n" + keys);
    ini.Load(path);
    EXPECT_EQ(settings.ReadTaskSettings(ini), 0u);
    return settings.Parameters;
  }

  plat::testing::TempRoot root;
  // Initialised from root, which therefore has to be declared before it.
  std::string path = root.sub("program.ini");
  CIni ini;
  CTaskSettingsReadBarCode settings;
};

TEST_F(BarCodeSettingsTest, MissingKeysKeepTheDefaults) {
  const ReadBarCodeParameters& p = Read("");
  EXPECT_EQ(p.IgnoreBlackOffsetFromVersion, 9);
  EXPECT_EQ(p.BlackOffset_R, 0.0);
  // Green has no key here either, so blue ends at 0.0 with or without its fallback to green.
  EXPECT_EQ(p.BlackOffset_B, 0.0);
  EXPECT_EQ(p.WhiteOffset_B, 0.0);
  EXPECT_FALSE(p.BlackLabGiven);
  EXPECT_FALSE(p.WhiteLabGiven);
  EXPECT_TRUE(p.AllowedSheets.empty());
}

TEST_F(BarCodeSettingsTest, OffsetsAreReadEachFromItsKey) {
  // The six expected offsets all differ, so a value read from the wrong key would show.
  // WhiteOffset_G=x is no number and gives 0.0 without failing the read.
  const ReadBarCodeParameters& p =
      Read("IgnoreBlackOffsetFromVersion=4\r\nBlackOffset_R=1.5\r\nBlackOffset_G=-2\r\nBlackOffset_B=3.25\r\n"
           "WhiteOffset_R=4\r\nWhiteOffset_G=x\r\nWhiteOffset_B=-6.5\r\n");
  EXPECT_EQ(p.IgnoreBlackOffsetFromVersion, 4);
  EXPECT_EQ(p.BlackOffset_R, 1.5);
  EXPECT_EQ(p.BlackOffset_G, -2.0);
  EXPECT_EQ(p.BlackOffset_B, 3.25);
  EXPECT_EQ(p.WhiteOffset_R, 4.0);
  EXPECT_EQ(p.WhiteOffset_G, 0.0);
  EXPECT_EQ(p.WhiteOffset_B, -6.5);
}

// Programs without a blue key correct blue as they always did: like green.
TEST_F(BarCodeSettingsTest, BlueBlackOffsetWithoutItsKeyTakesGreen) {
  const ReadBarCodeParameters& p = Read("BlackOffset_G=2.5\r\n");
  EXPECT_EQ(p.BlackOffset_G, 2.5);
  EXPECT_EQ(p.BlackOffset_B, 2.5);
}

struct LabCase {
  const char* text;
  bool given;
};

class LabTripleTest : public ::testing::TestWithParam<LabCase> {};

TEST_P(LabTripleTest, ThreeNumbersSeparatedByBlanks) {
  // The values are compared only after success; what a refused text leaves in the array is not
  // pinned down.
  double lab[3] = {-1, -1, -1};
  EXPECT_EQ(ParseLabTriple(GetParam().text, lab), GetParam().given) << GetParam().text;
  if (GetParam().given) {
    EXPECT_EQ(lab[0], 20.5);
    EXPECT_EQ(lab[1], 0.3);
    EXPECT_EQ(lab[2], -1.2);
  }
}

// Tabs count as blanks and a fourth number is ignored. A comma makes the text fail even with a
// blank behind it, as do two numbers or letters.
INSTANTIATE_TEST_SUITE_P(Texts, LabTripleTest,
                         ::testing::Values(LabCase{"20.5 0.3 -1.2", true}, LabCase{"  20.5\t0.3   -1.2 ", true},
                                           LabCase{"20.5 0.3 -1.2 7", true}, LabCase{"20.5,0.3,-1.2", false},
                                           LabCase{"20.5, 0.3, -1.2", false}, LabCase{"20.5 0.3", false},
                                           LabCase{"", false}, LabCase{"L a b", false}));

TEST_F(BarCodeSettingsTest, LabKeysSetTheirFlagOnlyWithThreeNumbers) {
  // The comma-separated WhiteLab leaves its flag false, yet the read still succeeds.
  const ReadBarCodeParameters& p = Read("BlackLab=20.5 0.3 -1.2\r\nWhiteLab=95,0.1,0.2\r\n");
  EXPECT_TRUE(p.BlackLabGiven);
  EXPECT_EQ(p.BlackLab[0], 20.5);
  EXPECT_EQ(p.BlackLab[1], 0.3);
  EXPECT_EQ(p.BlackLab[2], -1.2);
  EXPECT_FALSE(p.WhiteLabGiven);
}

TEST_F(BarCodeSettingsTest, AllowedSheetsAreTheBlankSeparatedWords) {
  EXPECT_EQ(Read("AllowedSheets=  4012-01   4012-07 \r\n").AllowedSheets,
            (std::vector<std::string>{"4012-01", "4012-07"}));
  // A second read starts the list afresh.
  EXPECT_TRUE(Read("AllowedSheets=\r\n").AllowedSheets.empty());
}

}  // namespace
}  // namespace qln::worker

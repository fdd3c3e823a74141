/*
 * Feeds small program files through CIni into the colour matrix and calibration settings classes
 * and compares the result code, the stored values and the log text. The matrix cases go through
 * one parameterised test: the text is written to a temporary folder, loaded, read by
 * ReadTaskSettings, and then MatrixLines and the log are checked. The later tests cover the report
 * function by itself and two calibration classes that read plain keys. The file has to be written
 * before Load, and Load has to come before the settings object reads.
 */
#include "settings/TaskSettingsColorMatrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"

namespace qln::worker {
namespace {

// The nine keys of one resolution holding the given values, row by row.
std::string MatrixKeys(const std::string& dpi, const std::vector<std::string>& values) {
  std::string keys;
  // Row and column count from 1: i = 5 gives 5 / 3 + 1 = 2 and 5 % 3 + 1 = 3, so the key ends in
  // R2C3. The list must hold at least nine values, because operator[] does not check the index.
  for (int i = 0; i < 9; ++i)
    keys += "CMC_" + dpi + "DPI_R" + std::to_string(i / 3 + 1) + "C" + std::to_string(i % 3 + 1) + "=" +
            values[static_cast<size_t>(i)] + "\r\n";
  return keys;
}

const std::vector<std::string> kUnit = {"1", "0", "0", "0", "1", "0", "0", "0", "1"};

struct MatrixCase {
  const char* name;
  std::string keys;
  QlnResult result;
  std::vector<std::string> lines;
  // The log line of a refused value; empty: no line.
  std::string logLine;
};

class ColorMatrixTest : public ::testing::TestWithParam<MatrixCase> {
 protected:
  // root must stay declared before path: members are initialised in declaration order, and the
  // initialiser of path calls root.sub.
  plat::testing::TempRoot root;
  std::string path = root.sub("program.ini");
  CIni ini;
};

TEST_P(ColorMatrixTest, LinesResultAndLog) {
  testing::WriteText(path, "[SetColorMatrices]\r\n" + GetParam().keys);
  ini.Load(path);
  // The capture has to exist before ReadTaskSettings runs, since the message about a refused value
  // is written during that call.
  testing::LogCapture log(root.sub("log.txt"));
  CTaskSettingsSetColorMatrices settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), GetParam().result);
  // The lines are compared for refused programs too. Lines finished before the failing key stay in
  // MatrixLines, so a bad 1200 value leaves the two lines for 300 and 600.
  EXPECT_EQ(settings.MatrixLines, GetParam().lines);
  const std::string text = log.Text();
  // Without an expected line the test only rules out a parameter message. Other log text may be
  // present and does not fail the case.
  if (GetParam().logLine.empty())
    EXPECT_EQ(text.find("The parameter"), std::string::npos) << text;
  else
    EXPECT_NE(text.find(GetParam().logLine), std::string::npos) << text;
}

// The 300 line when the file has no CMC_300DPI keys: each missing number is stored as -100000 and
// reading goes on. The same gap at 600 is refused with 890, which is why several cases expect this
// line before their failure.
const std::string kNines = "-100000,-100000,-100000,-100000,-100000,-100000,-100000,-100000,-100000";

// Numbers come out with six significant digits, so 0.123456789 becomes 0.123457 and 1000000
// becomes 1e+06, while 12abc counts as 12. At 600, -99999 still passes and -99999.5 is refused.
// With UseCameraBoardID=1 the CMC keys are not looked at, so junk there does no harm. The CAM_
// keys are then copied in file order with their text unchanged, even an empty one or one standing
// above the switch. Lower-case cam_b2_300, plain CAM and XCAM_A2_300 are left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorMatrixTest,
    ::testing::Values(
        MatrixCase{"UnitMatrices",
                   MatrixKeys("300", kUnit) + MatrixKeys("600", kUnit) + MatrixKeys("1200", kUnit),
                   0,
                   {"CAM_*_300=1,0,0,0,1,0,0,0,1", "CAM_*_600=1,0,0,0,1,0,0,0,1", "CAM_*_1200=1,0,0,0,1,0,0,0,1"},
                   ""},
        MatrixCase{"NumbersWrittenAsAStreamDoes",
                   MatrixKeys("300", {"0.123456789", "-0.5", "1000000", "0.00001", "123456.7", "2.50", "-99999",
                                      "1e-4", "12abc"}) +
                       MatrixKeys("600", kUnit) + MatrixKeys("1200", kUnit),
                   0,
                   {"CAM_*_300=0.123457,-0.5,1e+06,1e-05,123457,2.5,-99999,0.0001,12", "CAM_*_600=1,0,0,0,1,0,0,0,1",
                    "CAM_*_1200=1,0,0,0,1,0,0,0,1"},
                   ""},
        MatrixCase{"NoKeysFailsAtTheFirst600Key", "", ToQlnResult(890), {"CAM_*_300=" + kNines},
                   "The parameter 'CMC_600DPI_R1C1' not found or value '' is wrong"},
        MatrixCase{"TextIn1200FailsAfterTwoLines",
                   MatrixKeys("300", kUnit) + MatrixKeys("600", kUnit) +
                       MatrixKeys("1200", {"1", "0", "0", "0", "x", "0", "0", "0", "1"}),
                   ToQlnResult(890),
                   {"CAM_*_300=1,0,0,0,1,0,0,0,1", "CAM_*_600=1,0,0,0,1,0,0,0,1"},
                   "The parameter 'CMC_1200DPI_R2C2' not found or value 'x' is wrong"},
        MatrixCase{"LowestValueAccepted",
                   MatrixKeys("600", {"-99999", "0", "0", "0", "1", "0", "0", "0", "1"}) + MatrixKeys("1200", kUnit),
                   0,
                   {"CAM_*_300=" + kNines, "CAM_*_600=-99999,0,0,0,1,0,0,0,1", "CAM_*_1200=1,0,0,0,1,0,0,0,1"},
                   ""},
        MatrixCase{"BelowLowestRefused",
                   MatrixKeys("600", {"1", "0", "-99999.5", "0", "1", "0", "0", "0", "1"}) + MatrixKeys("1200", kUnit),
                   ToQlnResult(890),
                   {"CAM_*_300=" + kNines},
                   "The parameter 'CMC_600DPI_R1C3' not found or value '-99999.5' is wrong"},
        MatrixCase{"CameraBoardKeysTakenAsWritten",
                   "UseCameraBoardID=1\r\nCMC_600DPI_R1C1=junk\r\nCAM_A1_300=1, 2,3 x\r\ncam_b2_300=1,0,0,0,1,0,0,0,1\r\n"
                   "CAM=1\r\nXCAM_A2_300=1\r\n",
                   0,
                   {"CAM_A1_300=1, 2,3 x"},
                   ""},
        MatrixCase{"CameraBoardKeysInFileOrder",
                   "CAM_B1_600=2\r\nUseCameraBoardID=1\r\nCAM_A1_600=\r\n",
                   0,
                   {"CAM_B1_600=2", "CAM_A1_600="},
                   ""},
        MatrixCase{"CameraBoardWithoutKeys", "UseCameraBoardID=1\r\n", 0, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorMatrixReportTest, LogsTheRawTextAndGives890) {
  plat::testing::TempRoot root;
  // The value starts with a valid number on purpose: the log must quote the whole text '7 x', not
  // the 7 a number reader would make of it. The spaces around the equals sign do not belong to the
  // value.
  testing::WriteText(root.sub("program.ini"), "[S]\r\nK = 7 x\r\n");
  CIni ini;
  ini.Load(root.sub("program.ini"));
  testing::LogCapture log(root.sub("log.txt"));
  EXPECT_EQ(ReportBadMatrixValue(ini, "S", "K"), ToQlnResult(890));
  EXPECT_NE(log.Text().find("The parameter 'K' not found or value '7 x' is wrong"), std::string::npos) << log.Text();
}

class CalibrationDataSettingsTest : public ::testing::Test {
 protected:
  // Writes over the same file and loads it into the same CIni, so a test can read a second program
  // with the settings object it already has.
  void Load(const std::string& text) {
    testing::WriteText(path, text);
    ini.Load(path);
  }
  plat::testing::TempRoot root;
  std::string path = root.sub("program.ini");
  CIni ini;
};

TEST_F(CalibrationDataSettingsTest, BackupLocationIsReadUntested) {
  CTaskSettingsBackupCalibration backup;
  EXPECT_EQ(backup.SectionName(), "BackupCalibration");
  Load("[BackupCalibration]\r\nLocation=-7\r\n");
  ASSERT_EQ(backup.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(backup.Location, -7);
  // Text that is not a number is no error here: the result stays 0 and the object keeps the -7
  // from its first read.
  Load("[BackupCalibration]\r\nLocation=two\r\n");
  ASSERT_EQ(backup.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(backup.Location, -7);
}

TEST_F(CalibrationDataSettingsTest, VerifyColorReadsTheColourKeysOfItsOwnSection) {
  // The 600 under CalibrationColor is a decoy. VerifyColor has no DPI key of its own, so 400 must
  // come out; a 600 would mean that the wrong section was read.
  Load("[CalibrationColor]\r\nDPI=600\r\n[VerifyColor]\r\nAdjustMatrix=0\r\nFlareGainMultipier=2\r\n");
  CTaskSettingsVerifyColor verify;
  EXPECT_EQ(verify.SectionName(), "VerifyColor");
  EXPECT_EQ(verify.BlackPatch, "GS23");
  ASSERT_EQ(verify.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(verify.DPI, 400);
  EXPECT_FALSE(verify.AdjustMatrix);
  EXPECT_EQ(verify.FlareGainMultipier, 2.0f);
}

}  // namespace
}  // namespace qln::worker

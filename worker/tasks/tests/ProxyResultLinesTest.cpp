// The result lines of the proxy tasks, byte for byte in a result ini, from
// records filled as a plug-in may leave them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "cis/A2CalibrateFirstLine.h"
#include "environment/Ini.h"
#include "qln_test_root.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {
namespace {

// Gives each test its own temporary folder, an ini bound to a file in it, and two ways to see the
// outcome: the saved bytes through Saved() or single keys through m_ini. No test calls a save
// step, so a line must have reached the file by the time its writer returns.
class ResultLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { m_ini.Load(m_path); }
  // The file as saved: "[S]" and the lines written, or nothing.
  std::string Saved() const {
    // Binary mode keeps the "\r\n" line ends as they are on disk. A file that was never created
    // yields the empty string, which is how the tests see that nothing was written.
    std::ifstream in(m_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::string Lines(std::initializer_list<const char*> lines) {
    std::string text = "[S]\r\n";
    for (const char* line : lines)
      text += std::string(line) + "\r\n";
    return text;
  }

  // Members are built in the order they are declared, and m_path asks m_root for its place, so
  // m_root has to stay first.
  plat::testing::TempRoot m_root;
  std::string m_path = m_root.sub("result.ini");
  CIni m_ini;
};

struct SensorCase {
  const char* name;
  int32_t count;
  std::size_t lines;
};

class SensorLinesTest : public ResultLinesTest, public ::testing::WithParamInterface<SensorCase> {};

// An item outside the system may leave any count: the writer stops at the
// record's 32 entries and writes none for a count of 0 or less.
TEST_P(SensorLinesTest, WritesOneLinePerEntryWithinTheRecord) {
  CResults_CheckSensor results;
  // Fills all 32 entries whatever count the case gives, so only m_iCount decides how many lines
  // appear. The distinct names make one key per entry, which lets the number of keys stand for the
  // number of lines.
  for (int i = 0; i < CResults_CheckSensor::kMaxSensors; ++i) {
    results.m_strName[i] = "Sensor" + std::to_string(i);
    results.m_bPassed[i] = i % 2 == 0;
  }
  results.m_iCount = GetParam().count;
  WriteCheckSensorLines(m_ini, "S", &results);
  EXPECT_EQ(m_ini.GetSectionKeys("S").size(), GetParam().lines);
  if (GetParam().lines >= 2) {
    EXPECT_EQ(m_ini.GetString("S", "Sensor0", ""), "OK");
    EXPECT_EQ(m_ini.GetString("S", "Sensor1", ""), "Failed");
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, SensorLinesTest,
                         ::testing::Values(SensorCase{"Empty", 0, 0}, SensorCase{"Two", 2, 2},
                                           SensorCase{"Full", 32, 32}, SensorCase{"Thousand", 1000, 32},
                                           SensorCase{"Negative", -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultLinesTest, AnEmptySensorRecordWritesNoLine) {
  CResults_CheckSensor results;
  WriteCheckSensorLines(m_ini, "S", &results);
  EXPECT_EQ(Saved(), "");
}

TEST_F(ResultLinesTest, Usb3LinesTellTheTransfersAndTheExtraResult) {
  CResults_CheckUSB3 results;
  results.m_iExpected4MbTransfers = 3;
  results.m_iSucceeded4MbTransfers = 3;
  WriteCheckUsb3Lines(m_ini, "S", &results);
  EXPECT_EQ(Saved(), Lines({"Times4MbSucceded = 3 (==3) OK", "Result_Extra = 0x0 (==0x00) OK"}));
  // The second call writes into the same section and replaces both values, so the file still holds
  // two lines. Two of three transfers fail, and the extra result is printed in hexadecimal without
  // padding, 0x0 and 0x1A, while the expected side stays 0x00.
  results.m_iSucceeded4MbTransfers = 2;
  results.m_iExtraResult = 0x1A;
  WriteCheckUsb3Lines(m_ini, "S", &results);
  EXPECT_EQ(Saved(), Lines({"Times4MbSucceded = 2 (==3) FAILED", "Result_Extra = 0x1A (==0x00) FAILED"}));
}

TEST_F(ResultLinesTest, UserConfirmPassesOnlyAConfirmedAnswerAndStopsAtTenTexts) {
  UserConfirmParamRecord settings;
  settings.TextCount = 3;
  CResults_CheckUserConfirm results;
  // Only the answer 1 counts as OK. The answers 2 and 3 both give Failed, and so does an entry
  // nobody has answered, as Item10 shows further down.
  results.m_iAnswer[0] = 1;
  results.m_iAnswer[1] = 2;
  results.m_iAnswer[2] = 3;
  WriteUserConfirmLines(m_ini, "S", &settings, &results);
  EXPECT_EQ(Saved(), Lines({"Item1 = OK", "Item2 = Failed", "Item3 = Failed"}));
  // A count of 50 is cut to ten. Items 1 to 3 are overwritten in place, so the section ends with
  // 10 keys and not 13.
  settings.TextCount = 50;
  WriteUserConfirmLines(m_ini, "S", &settings, &results);
  EXPECT_EQ(m_ini.GetSectionKeys("S").size(), 10u);
  EXPECT_EQ(m_ini.GetString("S", "Item10", ""), "Failed") << "not answered";
  WriteUserConfirmLines(m_ini, "T", nullptr, &results);
  EXPECT_TRUE(m_ini.GetSectionKeys("T").empty()) << "no settings record, no line";
}

TEST_F(ResultLinesTest, AJigRecordWithAFailureWritesNothingNotEvenTheLimits) {
  FocusParamRecord settings;
  settings.LimitCamera = 0.5;
  settings.LimitMtf = 0.25;
  CResults_Focus results;
  results.m_iResult = 1;
  WriteFocusJigLines(m_ini, "S", &settings, &results, 2);
  EXPECT_EQ(Saved(), "");
  results.m_iResult = 0;
  // The value is rounded to six significant digits, 1.23457. Only one camera per quantity gets a
  // value, so the other camera's line shows the -1 that an unfilled entry holds.
  results.Focus_Homogenity[0][CResults_Focus::kGreen] = 1.23456789;
  results.MTF_Min[1][CResults_Focus::kGreen] = 0.5;
  WriteFocusJigLines(m_ini, "S", &settings, &results, 2);
  EXPECT_EQ(Saved(), Lines({"Focus_Homogenity[Camera A][QLN_COLOR_GREEN] = 1.23457",
                            "Focus_Homogenity[Camera B][QLN_COLOR_GREEN] = -1", "_Limit_Focus_Homogenity = 0.5",
                            "MTF_Min[Camera A][QLN_COLOR_GREEN] = -1", "MTF_Min[Camera B][QLN_COLOR_GREEN] = 0.5",
                            "_Limit_MTF_Min = 0.25"}));
  // A camera count of 40 is held to 8: two quantities times 8 cameras plus the two limit lines
  // make 18 keys. Section T is used so that the lines already in S do not count.
  WriteFocusJigLines(m_ini, "T", &settings, &results, 40);
  EXPECT_EQ(m_ini.GetSectionKeys("T").size(), 2u * 8u + 2u) << "camera indexes stop at 8";
}

TEST_F(ResultLinesTest, LightPathWritesOnlyTheMeasuredPairsAndALimitValuePasses) {
  A2LightPathParamRecord settings;
  settings.Scanline_Tilt_Limit = 0.5;
  settings.Scanline_Deviation_Limit = 1.0;
  settings.MirrorCarriage_Tilt_Limit = 0.2;
  // This limit has no measured value beside it in the test, and no line for it is expected: a
  // limit alone does not bring out a line.
  settings.SWU_Deviation_Limit = 3.0;
  CResults_A2LightPathAdjustment results;
  // The size of the value is compared, without its sign, and the limit itself still passes: 0.5
  // against 0.5 and -0.2 against 0.2 are OK, while -1.5 exceeds 1.0.
  results.m_dScanLineTilt = 0.5;
  results.m_dScanLineDeviation = -1.5;
  results.m_dMirrorCarriageTiltFront = -0.2;
  results.m_dMirrorCarriageTiltRear = 0.1;
  WriteLightPathLines(m_ini, "S", &settings, &results);
  EXPECT_EQ(Saved(), Lines({"Scanline_Tilt = 0.5000\t(<>0.50) OK", "Scanline_Deviation = -1.5000\t(<>1.00) Failed",
                            "MirrorCarriage_Tilt_Front = -0.2000\t(<>0.20) OK",
                            "MirrorCarriage_Tilt_Rear = 0.1000\t(<>0.20) OK"}));
}

TEST_F(ResultLinesTest, AnUnmeasuredCameraWidthIsWrittenAsSuchThenTheOapReport) {
  CameraAdjustmentParamRecord settings;
  settings.CameraWidthDeviationLimit = 2.0;
  settings.CameraCenterDeviationLimit = 1.0;
  settings.LiftErrorCorrectionFactor = 1.5;
  settings.UseSWULinesCalculation = 1;
  settings.GrayPivotFactor = 0.5;
  settings.UseFloatingOap = 0;
  CResultsCameraAdjustment& r = settings.Results;
  r.m_iCameraCount = 1;
  r.m_dSpare[0] = 1.256;
  r.m_dSpare[1] = -0.5;
  // A width deviation of 12000 is printed as "Not measured" and not as a number. A verdict follows
  // all the same, here failed, as the exceeded flag is set.
  r.m_dWidthDeviation[0] = 12000.0;
  r.m_bWidthExceeded[0] = true;
  r.m_dCenterDeviation[0] = 0.25;
  r.m_bCenterExceeded[0] = false;
  r.m_bCameraTestingRequested = false;
  r.m_bOapAlignmentDone[0] = true;
  r.m_bOapAlignmentFailed[0] = false;
  r.m_iOapStatus[0] = 2;
  r.m_iEndState[0] = 4;
  r.m_dStartValue[0] = -2e8;
  r.m_dEndValue[0] = 0.5;
  r.m_bEndValuePassed[0] = true;
  WriteCameraAdjustmentLines(m_ini, "S", &settings);
  EXPECT_EQ(Saved(), Lines({"LiftErrorCorrectionFactor = 1.50000", "AllowLiftErrorCorrectionFactorEdit = 0",
                            "UseSWULinesCalculation = 1", "GrayPivotFactor = 0.50", "UseFloatingOap = 0",
                            "VerticalCameraAlignmentKplateLeft = 1.26",
                            "VerticalCameraAlignmentKplateRight = -0.50",
                            "CameraWidthDeviation_Camera_A = Not measured (-2.00..2.00): failed",
                            "CameraCenterDeviation_Camera_A = 0.25 (< -1.00..1.00): ok",
                            "CameraOapAlignmentRequest = Align only", "CameraOapAlignment_Camera_A = Done",
                            "AlignmentOapStatus_Camera_A = Valid", "AlignmentEndState_Camera_A = 4",
                            "AlignmentStartValue_Camera_A = Not measured",
                            "AlignmentEndValue_Camera_A = 0.50 (< -1.00..1.00): ok"}));
}

TEST_F(ResultLinesTest, CameraTestingAddsTheMotorLines) {
  CameraAdjustmentParamRecord settings;
  CResultsCameraAdjustment& r = settings.Results;
  r.m_iCameraCount = 100;
  r.m_bCameraTestingRequested = true;
  r.m_dOvershoot[0] = 3.0;
  r.m_bOvershootPassed[0] = false;
  // A time of -1 prints as "Not measured", yet the verdict still reads ok because it follows the
  // passed flag and not the time.
  r.m_iForwardResponse_msec[0] = -1;
  r.m_bForwardResponsePassed[0] = true;
  WriteOapAlignmentReport(m_ini, "S", &settings);
  EXPECT_EQ(m_ini.GetString("S", "CameraOapAlignmentRequest", ""), "Do camera testing");
  EXPECT_EQ(m_ini.GetString("S", "AlignmentOvershoot_Camera_A", ""), "3.00 (> 15.00): failed");
  EXPECT_EQ(m_ini.GetString("S", "AlignmentForwardResponse_Camera_A_msec", ""), "Not measured (150000): ok");
  EXPECT_EQ(m_ini.GetString("S", "AlignmentEndValue_Camera_H", "<none>").empty(), false);
  EXPECT_EQ(m_ini.GetString("S", "AlignmentEndValue_Camera_I", "<none>"), "<none>") << "camera indexes stop at 8";
}

TEST_F(ResultLinesTest, TextsOfTheItemsAreWrittenAsTheyAre) {
  CResults_Check_QR_Code code;
  // An unfilled code record still gives its key, with nothing after the equals sign.
  WriteQrCodeLines(m_ini, "S", &code);
  CResults_MeasureCalibrationSheet sheet;
  sheet.m_strText = "12.50 -0.25 1.75";
  WriteMeasureCalibrationSheetLines(m_ini, "S", &sheet);
  EXPECT_EQ(Saved(), Lines({"Read URL = ", "modifiedBlacklLabValue = 12.50 -0.25 1.75"}));
}

struct FirstLineCase {
  const char* name;
  double offset;
  const char* line;
};

class FirstLineLinesTest : public ResultLinesTest, public ::testing::WithParamInterface<FirstLineCase> {};

// The first line passes strictly inside the object's limits only.
TEST_P(FirstLineLinesTest, TheOffsetIsJudgedStrictlyInsideTheLimit) {
  CA2CalibrateFirstLine calibration;
  calibration.m_dOffsetLimit = 0.5;
  calibration.m_dCalculatedOffset = GetParam().offset;
  // The slant line shows the difference of the two edges, 12.5 - 10.0 = 2.5, so it is the same in
  // each case and only the offset line varies.
  calibration.m_dEdgeMin = 10.0;
  calibration.m_dEdgeMax = 12.5;
  WriteFirstLineLines(m_ini, "S", &calibration);
  EXPECT_EQ(Saved(), Lines({GetParam().line, "FirstScanLine_Slant = 2.5000Pix\t(0.00<x<10000.00) OK"}));
}

// 0.5 and -0.5 are exact in binary, so these cases test equality itself. Here the limit value
// fails, in contrast to the light path lines, where it passes.
INSTANTIATE_TEST_SUITE_P(
    Offsets, FirstLineLinesTest,
    ::testing::Values(FirstLineCase{"Inside", 0.25, "FirstScanLine = 0.2500\t(-0.50<x<0.50) OK"},
                      FirstLineCase{"AtTheLimit", 0.5, "FirstScanLine = 0.5000\t(-0.50<x<0.50) Failed"},
                      FirstLineCase{"AtTheLowLimit", -0.5, "FirstScanLine = -0.5000\t(-0.50<x<0.50) Failed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::worker

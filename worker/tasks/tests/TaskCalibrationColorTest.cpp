// The colour calibration tasks on the scripted stand-in library: their result
// lines, the picture kept on failure, the reference file chosen and the
// calibrate-or-set choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScriptedScannerRig.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "tasks/TaskCalibrationColor.h"

namespace qln::worker {
namespace {

int Entry(int entry) { return static_cast<int>(ToQlnResult(entry)); }

class ColorTaskTest : public scriptedrig::ScriptedScannerRig {
 protected:
  ColorTaskTest() : ScriptedScannerRig("colour.log") {}

  void BeforeAttach() override {
    Page(0xC1, 8) = 1;     // colour
    Page(0xC1, 19) = 3;    // cameras
    Page(0xC1, 125) = 1;   // one DPI mode
    Page(0xC1, 124) = 0;
    Page(0xC3, 8) = 0;     // its resolution: 300
    Page(0xC3, 9) = 0;
    Page(0xC3, 10) = 0x01;
    Page(0xC3, 11) = 0x2C;
  }
  void SetUp() override {
    ScriptedScannerRig::SetUp();
    m_s.m_bPaperHandlingOff = true;
    m_result.Load(m_root.sub("result.ini"));
  }
  template <class Task>
  void Arm(Task& task, const std::string& section) {
    task.SetResultStore(true, &m_result);
    task.m_strSection = section;
    task.SetResultFolder(m_root.sub("out/"));
    task.m_strProgramFolder = m_root.sub("prog/");
    task.m_bCheckOriginal = false;
  }
  std::vector<std::string> Keys(const std::string& section) const { return m_result.GetSectionKeys(section); }

  CIni m_result;
};

TEST_F(ColorTaskTest, VerificationSwitchesOffCalibrationAndFlash) {
  CTaskCalibrationColor calibration(&m_s);
  CTaskVerifyColor verification(&m_s);
  EXPECT_TRUE(calibration.m_ColorCalibration.m_bCalibrate);
  EXPECT_TRUE(calibration.m_bStoreToFlash);
  EXPECT_FALSE(verification.m_ColorCalibration.m_bCalibrate);
  EXPECT_FALSE(verification.m_bStoreToFlash);
}

TEST_F(ColorTaskTest, ResultLinesOfCalibrationAndVerification) {
  struct Case {
    const char* name;
    std::vector<double> ale;
    int keys;
    const char* aleLine;
  };
  const Case cases[] = {
      {"calibration: the matrix only", {}, 9, nullptr},
      {"verification at the limit", {20.0}, 10, "20.0\t(<20.0) OK"},
      {"verification above it", {25.0}, 10, "25.0\t(<20.0) Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_result.DeleteKey("CalibrationColor", "");
    m_scanner.commands.clear();
    CTaskCalibrationColor task(&m_s);
    Arm(task, "CalibrationColor");
    task.m_ColorCalibration.SetScanner(&m_s);
    task.m_ColorCalibration.m_vALE = c.ale;
    task.SaveResultSpecial();
    const std::vector<std::string> keys = Keys("CalibrationColor");
    EXPECT_EQ(static_cast<int>(keys.size()), c.keys);
    EXPECT_EQ(m_result.GetString("CalibrationColor", "CSC_300DPI_R1C1", "").size(), 8u);
    EXPECT_NE(m_result.GetString("CalibrationColor", "CSC_300DPI_R3C3", ""), "");
    if (c.aleLine != nullptr)
      EXPECT_EQ(m_result.GetString("CalibrationColor", "CSC_300DPI_ALE", ""), c.aleLine);
    // A single-mode scanner selects no mode.
    for (const auto& w : m_scanner.Of("writebuffer"))
      EXPECT_NE(w.b, 224);
  }
}

TEST_F(ColorTaskTest, FailureKeepsThePictureOnlyWhenAskedAndNamesTheReference) {
  // One picture without a chart in the load folder: the recognition fails.
  const std::string load = m_root.sub("load/");
  std::filesystem::create_directories(load);
  CPicture plain;
  ASSERT_TRUE(plain.CreateFilled(100, 200, 200, PIC_RGB, 128, 128, 128));
  ASSERT_EQ(plain.WriteTiff((load + "0dpi.tif").c_str()), 0u);
  struct Case {
    const char* name;
    bool saveScans;
    bool saveOnError;
    const char* sheetName;
    bool written;
    const char* reference;
  };
  const Case cases[] = {
      {"only on error", false, true, "R123456.IT8", true, "R123456.IT8"},
      {"neither", false, false, "", false, "R000000.IT8"},
      {"save scans on", true, true, "X", false, "R000000.IT8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(m_root.sub("out/"));
    CTaskCalibrationColor task(&m_s);
    Arm(task, "CalibrationColor");
    task.SetLoadScansPath(load);
    task.m_bSaveScans = c.saveScans;
    task.m_bSaveScansOnError = c.saveOnError;
    task.m_bStoreToFlash = false;
    task.m_ColorCalibration.m_iRescans = 0;
    task.m_SheetInfo.SetIt8RefFile(c.sheetName);
    EXPECT_NE(task.DoTaskUnsafe(), 0);
    EXPECT_EQ(std::filesystem::exists(m_root.sub("out/Failed_IT8.tif")), c.written);
    EXPECT_STREQ(task.m_ColorCalibration.m_szReferenceFile, c.reference);
    EXPECT_EQ(std::string(task.m_ColorCalibration.m_szIT8Folder), m_root.sub("prog/") + "IT8/");
  }
}

TEST_F(ColorTaskTest, ReferenceNameOutsideTheChartFolderIsRefused) {
  CTaskCalibrationColor task(&m_s);
  Arm(task, "CalibrationColor");
  task.m_SheetInfo.SetIt8RefFile("../x");
  EXPECT_EQ(task.DoTaskUnsafe(), Entry(506));
}

TEST_F(ColorTaskTest, CalibrateOrSetNeedsTheBarCodeAndWithoutChartSetsTheMatrices) {
  CTaskCalibrateOrSetColor unread(&m_s);
  Arm(unread, "CalibrateOrSetColor");
  EXPECT_EQ(unread.DoTaskUnsafe(), Entry(1196));
  EXPECT_TRUE(m_scanner.Of("writebuffer").empty());

  CTaskCalibrateOrSetColor task(&m_s);
  Arm(task, "CalibrateOrSetColor");
  const double white[3] = {230, 231, 232};
  const double black[3] = {10, 11, 12};
  task.m_SheetInfo.SetReferenceRgb(false, white, black);
  task.m_MatrixLines = {"CAM_*_300=1.5,0,0,0,1,0,0,0,1"};
  EXPECT_EQ(task.DoTaskUnsafe(), 0);
  EXPECT_EQ(m_result.GetString("CalibrateOrSetColor", "300Dpi", ""), "CAM_*_300=1.5,0,0,0,1,0,0,0,1");
  for (const std::string& key : Keys("CalibrateOrSetColor"))
    EXPECT_EQ(key.rfind("CSC_", 0), std::string::npos) << key;
}

}  // namespace
}  // namespace qln::worker

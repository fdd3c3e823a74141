// The older scaling task's report over the scripted stand-in library, with
// measurement results set by the tests: the pass lines and their verdicts,
// the CIS notes and the program file's UseEHA switch, the ruler lines, the
// summary keys of a validation-only run and the resolution prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BlockScanRig.h"
#include "calport/CLinearity.h"
#include "colourstitchlens/LensCorrection.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/ResultDbDataStructure.h"
#include "tasks/TaskScaling.h"

namespace qln::worker {
namespace {

using blockscanrig::BlockScanRig;
using qlntest::Bytes;

class ScalingTaskTest : public BlockScanRig {
 protected:
  void SetUp() override {
    BlockScanRig::SetUp();
    Configure({900, 900}, 1, 1 << 20, 10, 36.0, 600);
    m_path = m_root.sub("result.ini");
    m_ini.Load(m_path);
    m_task.m_ptrResultStore = &m_ini;
    m_task.m_strSection = "Scaling";
  }
  void TearDown() override {
    m_task.m_ptrResultStore = nullptr;
    BlockScanRig::TearDown();
  }
  void SetScannerType(int type) {
    SetBE32(0xC1, 4, static_cast<uint32_t>(type));
    m_s.ClearInquiryPages();
    m_s.AttachHandle(100);
  }
  // Mode index 0 measured: both passes done, every value within the limits
  // but the uncorrected total X (0.0912) and the uncorrected camera A.
  C2010ScalingTest& Measured() {
    C2010ScalingTest& m = m_task.m_Measurements[0];
    m.SetScanner(&m_s);
    m.SetLimits(m_task.m_pNormalLimits.get(), m_task.m_pExtendedLimits.get());
    m.m_iResolution = 600;
    for (int pass = 0; pass < 2; ++pass) {
      C2010ScalingTestResult& r = *m.GetResult(pass == 1);
      r.m_iResolution = 600;
      r.m_dYDistance[0] = r.m_dYDistance[1] = 600 * C2010ScalingTest::kRulerLineDistanceInch;
      r.m_dTotalDeviation = pass == 0 ? 0.0912 : 0.01;
      r.m_dCameraDeviation.fill(0.0);
      r.m_dCameraDeviation[0] = pass == 0 ? 0.5 : 0.0;
      r.m_bStarted = r.m_bDone = true;
      for (int c = 0; c < 2; ++c)
        m.Lens(pass == 1).m_Camera[c].m_iCountCenter = 15;
    }
    return m;
  }
  std::string Value(const std::string& key) { return m_ini.GetString("Scaling", key, "<missing>"); }
  void ProgramFile(const std::string& text) {
    const std::string path = m_root.sub("program.ini");
    std::ofstream(path) << text;
    m_task.m_strProgramFile = path;
  }

  std::string m_path;
  CIni m_ini;
  CTaskScaling m_task{&m_s};
};

TEST_F(ScalingTaskTest, CisReportKeepsTheUncorrectedNotesUnlessUseEHA) {
  struct Case {
    const char* program;
    bool note;
  };
  SetScannerType(7);
  for (const Case c : {Case{"[CalibrateBasic]\r\nUseEHA=1\r\n", false}, Case{"[CalibrateBasic]\r\nUseEHA=0\r\n", true},
                       Case{"[Other]\r\n", true}}) {
    SCOPED_TRACE(c.program);
    ProgramFile(c.program);
    m_task.m_bValidate = true;
    Measured();
    m_task.SaveResultSpecial();
    EXPECT_EQ(Value("600DPI_Uncorrected_X_Total_Axis_Deviation_%      "),
              " 0.0912\t(<0.0800%) \tNot OK (OK for CIS scanner)");
    EXPECT_EQ(Value("600DPI_Uncorrected_X_Camera_A_Deviation_%        "),
              std::string(" 0.5000\t(<0.0800%) \tNot OK") + (c.note ? " (OK for CIS scanner)" : ""));
    EXPECT_EQ(Value("600DPI_Corrected_X_Total_Axis_Deviation_%      "), " 0.0100\t(<0.0800%) \tOK");
    EXPECT_EQ(Value("600DPI_Corrected_Y1_Y2_Deviation_degrees/meter "), " 0.0000\t(<0.0710\xB0) \tOK");
    EXPECT_EQ(Value("600DPI_X_Total_Axis_Deviation_EHA   "), "\tOK");
    EXPECT_EQ(Value("600DPI_X_Camera_Deviation           "), "\tOK");
    EXPECT_EQ(Value("600DPI_X_Camera_WorstDeviation      "), "<missing>");
  }
}

TEST_F(ScalingTaskTest, ValidationOnlyWritesNoPassLinesButTheSummary) {
  m_task.m_bCalibrateX = m_task.m_bCalibrateY = false;
  m_task.m_bValidate = true;
  C2010ScalingTest& m = Measured();
  // A validation-only run measures the corrected pass alone.
  m.GetResult(false)->m_bDone = false;
  m.Lens(true).m_Camera[1].m_iCountCenter = 12;
  m.Lens(true).m_Camera[0].m_iCountCenter = 15;
  m_task.SaveResultSpecial();
  EXPECT_EQ(Value("600DPI_Uncorrected_X_Total_Axis_Deviation_%      "), "<missing>");
  EXPECT_EQ(Value("600DPI_Corrected_X_Total_Axis_Deviation_%      "), "<missing>");
  EXPECT_EQ(Value("600DPI_X_Total_Axis_Deviation_ALE   "), "\tOK");
  EXPECT_EQ(Value("600DPI_X_Camera_Deviation           "), "\tOK");
  EXPECT_EQ(Value("600DPI_X_Camera_WorstDeviation      "), "\tOK");
  EXPECT_EQ(Value("600DPI_Corrected_X_Ruler_Scanning_Camera_B_12_Lines"), "\tFailed");
  EXPECT_EQ(Value("600DPI_Corrected_X_Ruler_Scanning_Camera_A_15_Lines"), "<missing>");
  EXPECT_NE(Value("600DPI_Hor._Adjst._Fact."), "<missing>");
}

TEST_F(ScalingTaskTest, AMeasurementThatNeverRanHasNoReport) {
  m_task.SaveResultSpecial();
  EXPECT_EQ(Value("600DPI_Hor._Adjst._Fact."), "<missing>");
}

TEST_F(ScalingTaskTest, TheValidatedPassFillsTheDatabaseFieldsOfItsModeIndex) {
  CResultDbDataStructureCvr1 record;
  record.InitValues();
  m_task.m_ptrResultDb = &record;
  m_task.m_bValidate = true;
  C2010ScalingTest& m = Measured();
  C2010ScalingTestResult& r = *m.GetResult(true);
  // Y1 +0.1 %, Y2 -0.3 %: their mean -0.1 %.
  r.m_dYDistance[0] = 600 * C2010ScalingTest::kRulerLineDistanceInch * 1.001;
  r.m_dYDistance[1] = 600 * C2010ScalingTest::kRulerLineDistanceInch * 0.997;
  m_task.OnTaskEnd();
  double total = 0, meanY = 0;
  ASSERT_TRUE(record.GetDoubleAt(record.FindField(32), total));
  ASSERT_TRUE(record.GetDoubleAt(record.FindField(33), meanY));
  EXPECT_NEAR(total, 0.01, 1e-6);
  EXPECT_NEAR(meanY, -0.1, 1e-6);
  m_task.m_ptrResultDb = nullptr;
}

TEST_F(ScalingTaskTest, AListedResolutionWithoutAModeIsRefusedBeforeItIsMeasured) {
  m_task.m_pOptions = std::make_unique<ScalingParamRecord>();
  m_task.m_pOptions->CheckDPIMode = {1234};
  EXPECT_EQ(m_task.DoTaskUnsafe(), static_cast<int>(ToQlnResult(119)));
  EXPECT_EQ(m_task.m_Measurements[0].m_pScanner, nullptr);
  EXPECT_EQ(m_task.m_Measurements[1].m_pScanner, nullptr);
  EXPECT_EQ(m_task.m_Measurements[2].m_pScanner, nullptr);
}

// A calibration that does not complete puts back the calibration values the
// scanner had; one that completed keeps what it wrote even when the corrected
// pass then fails.
TEST_F(ScalingTaskTest, AnIncompleteCalibrationPutsTheCalibrationValuesBack) {
  enum class Pass { CancelUncorrected, NothingMeasured, Throws, FailCorrected };
  struct Case {
    const char* what;
    Pass pass;
    bool calibrateX;
    int result;
    int x, y;
  } cases[] = {
      {"cancel in the uncorrected pass", Pass::CancelUncorrected, true, 120, 123, 456},
      {"an uncorrected pass that measured nothing", Pass::NothingMeasured, true, 957, 123, 456},
      {"an exception in the measurement", Pass::Throws, true, 957, 123, 456},
      // Y measured 0.1 % long on both sides: -0.100 % written, then kept.
      {"the corrected pass fails after the Y calibration", Pass::FailCorrected, false, 120, 0, -100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(m_s.Scaling().SetX_ThousandsOfAPercent(123, CScaling::Calibration), 0);
    ASSERT_EQ(m_s.Scaling().SetY_ThousandsOfAPercent(456, CScaling::Calibration), 0);
    m_task.m_bCalibrateX = c.calibrateX;
    m_task.m_bCalibrateY = true;
    m_task.m_bValidate = true;
    const Pass pass = c.pass;
    m_task.m_Measurements[0].m_Measure = [pass](C2010ScalingTest& t) {
      C2010ScalingTestResult& r = *t.GetResult(t.m_bCorrectedPass);
      r.Reset();
      r.m_iResolution = 600;
      r.m_dYDistance[0] = r.m_dYDistance[1] = 600 * C2010ScalingTest::kRulerLineDistanceInch * 1.001;
      if (pass == Pass::Throws)
        throw std::runtime_error("measurement failed");
      if (pass == Pass::CancelUncorrected || (pass == Pass::FailCorrected && t.m_bCorrectedPass)) {
        t.m_iResult = static_cast<int>(ToQlnResult(120));
        return t.m_iResult;
      }
      r.m_bStarted = r.m_bDone = pass != Pass::NothingMeasured;
      return 0;
    };
    EXPECT_EQ(m_task.DoTaskUnsafe(), static_cast<int>(ToQlnResult(c.result)));
    int x = 0, y = 0;
    ASSERT_EQ(m_s.Scaling().GetX_ThousandsOfAPercent(x, CScaling::Calibration), 0);
    ASSERT_EQ(m_s.Scaling().GetY_ThousandsOfAPercent(y, CScaling::Calibration), 0);
    EXPECT_EQ(x, c.x);
    EXPECT_NEAR(y, c.y, 1);  // the percentage is written in whole thousandths
  }
}

// A listed resolution that fails ends the task: the resolutions after it
// are neither measured nor reported.
TEST_F(ScalingTaskTest, AFailedResolutionOfTheListEndsTheTask) {
  // Two DPI modes, 300 and 600 dpi.
  Page(0xC1, 125) = 0x03;
  Page(0xC1, 135) = 300 >> 8;
  Page(0xC1, 136) = 300 & 0xFF;
  Page(0xC1, 137) = 600 >> 8;
  Page(0xC1, 138) = 600 & 0xFF;
  m_s.ClearInquiryPages();
  m_s.AttachHandle(100);
  for (const bool firstFails : {true, false}) {
    SCOPED_TRACE(firstFails);
    const std::string path = m_root.sub(firstFails ? "failed.ini" : "passed.ini");
    m_ini.Load(path);
    CTaskScaling task(&m_s);
    task.m_ptrResultStore = &m_ini;
    task.m_strSection = "Scaling";
    task.m_bValidate = true;
    task.m_pOptions = std::make_unique<ScalingParamRecord>();
    task.m_pOptions->CheckDPIMode = {300, 600};
    std::vector<int> measured;
    for (int index = 0; index < 2; ++index)
      task.m_Measurements[static_cast<size_t>(index)].m_Measure = [&measured, index, firstFails](C2010ScalingTest& t) {
        measured.push_back(index);
        C2010ScalingTestResult& r = *t.GetResult(t.m_bCorrectedPass);
        r.Reset();
        r.m_iResolution = index == 0 ? 300 : 600;
        r.m_dYDistance[0] = r.m_dYDistance[1] = r.m_iResolution * C2010ScalingTest::kRulerLineDistanceInch;
        if (index == 0 && firstFails) {
          t.m_iResult = static_cast<int>(ToQlnResult(120));
          return t.m_iResult;
        }
        r.m_bStarted = r.m_bDone = true;
        r.m_dTotalDeviation = 0.0;
        r.m_dCameraDeviation.fill(0.0);
        for (int c = 0; c < 2; ++c)
          t.Lens(t.m_bCorrectedPass).m_Camera[c].m_iCountCenter = C2010ScalingTest::kMarksPerCamera;
        return 0;
      };
    EXPECT_EQ(task.DoTaskUnsafe(), firstFails ? static_cast<int>(ToQlnResult(120)) : 0);
    task.SaveResultSpecial();
    // Each resolution measures its uncorrected and its corrected pass.
    EXPECT_EQ(measured, firstFails ? std::vector<int>{0} : (std::vector<int>{0, 0, 1, 1}));
    EXPECT_NE(Value("300DPI_Hor._Adjst._Fact."), "<missing>");
    EXPECT_EQ(Value("600DPI_Hor._Adjst._Fact.") == "<missing>", firstFails);
    task.m_ptrResultStore = nullptr;
  }
}

// In extended-thickness mode the report shows the extended limits and has no
// worst-deviation lines.
TEST_F(ScalingTaskTest, ExtendedThicknessModeReportsTheExtendedLimits) {
  struct Case {
    bool extended;
    const char* total;
    const char* skew;
    const char* y1;
  } cases[] = {
      {false, " 0.0912\t(<0.0800%) \tNot OK", " 0.0000\t(<0.0710\xB0) \tOK", " 0.0000\t(<0.30%) \tOK"},
      {true, " 0.0912\t(<0.1000%) \tOK", " 0.0000\t(<0.1776\xB0) \tOK", " 0.0000\t(<0.35%) \tOK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extended);
    Bytes status = Status(4, 0x30);
    if (c.extended)
      status[6] |= 0x08;
    m_scanner.lastRead[0x80 << 16] = {0, status};
    m_ini.Load(m_root.sub(c.extended ? "extended.ini" : "normal.ini"));
    m_task.m_bValidate = true;
    Measured();
    m_task.SaveResultSpecial();
    EXPECT_EQ(Value("600DPI_Uncorrected_X_Total_Axis_Deviation_%      "), c.total);
    EXPECT_EQ(Value("600DPI_Uncorrected_Y1_Y2_Deviation_degrees/meter "), c.skew);
    EXPECT_EQ(Value("600DPI_Uncorrected_Y1_Axis_Deviation_%           "), c.y1);
    for (const char* pass : {"Uncorrected", "Corrected"})
      for (const char camera : {'A', 'B'}) {
        const std::string key = std::string("600DPI_") + pass + "_X_Camera_" + camera + "_Worst_Deviation_%  ";
        EXPECT_EQ(Value(key) == "<missing>", c.extended) << key;
      }
  }
}

// With SaveScansOnError a failed measurement leaves its four pictures in the
// result folder; a measurement that passed leaves none.
TEST_F(ScalingTaskTest, AFailedMeasurementSavesItsFourPictures) {
  const char* names[] = {"ALE_Uncorrected.tif", "ALE_Corrected.tif", "Y1_Uncorrected.tif", "Y2_Uncorrected.tif"};
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails);
    const std::string folder = m_root.sub(fails ? "failed" : "passed") + "/";
    m_task.m_strResultFolder = folder;
    m_task.m_bSaveScans = false;
    m_task.m_bSaveScansOnError = true;
    m_task.m_bValidate = true;
    m_task.m_Measurements[0].m_Measure = [fails](C2010ScalingTest& t) {
      for (CPicture* p : {&t.Lens(false).m_Picture, &t.Lens(true).m_Picture, &t.m_PartScan.m_Y1Picture,
                          &t.m_PartScan.m_Y2Picture})
        if (p->m_Buffer == nullptr)
          p->CreateFilled(100, 20, 10, PIC_GRAY, 200, 200, 200);
      C2010ScalingTestResult& r = *t.GetResult(t.m_bCorrectedPass);
      r.Reset();
      r.m_iResolution = 600;
      r.m_dYDistance[0] = r.m_dYDistance[1] = 600 * C2010ScalingTest::kRulerLineDistanceInch;
      if (fails && t.m_bCorrectedPass) {
        t.m_iResult = static_cast<int>(ToQlnResult(120));
        return t.m_iResult;
      }
      r.m_bStarted = r.m_bDone = true;
      r.m_dTotalDeviation = 0.0;
      r.m_dCameraDeviation.fill(0.0);
      for (int c = 0; c < 2; ++c)
        t.Lens(t.m_bCorrectedPass).m_Camera[c].m_iCountCenter = C2010ScalingTest::kMarksPerCamera;
      return 0;
    };
    EXPECT_EQ(m_task.DoTaskUnsafe(), fails ? static_cast<int>(ToQlnResult(120)) : 0);
    for (const char* name : names)
      EXPECT_EQ(std::filesystem::exists(folder + name), fails) << name;
  }
}

}  // namespace
}  // namespace qln::worker

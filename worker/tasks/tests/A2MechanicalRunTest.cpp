// The A2 CIS position adjustment and the Gridstep and Tremora proxy tasks
// with fixture plug-ins: the two fixture kinds (published header, byte
// offsets only) leave the same values, and a program of the six tasks runs
// through the worker's runner against the emulated scanner and writes every
// section's lines.
#include "platform/module.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRunFixture.h"
#include "results/ResultsA2Mechanical.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "tasks/A2MechanicalResultLines.h"
#include "tasks/TaskA2CISPositionAdjustment.h"
#include "tasks/TaskA2StarTest.h"
#include "tasks/TaskA2VibrationTest.h"
#include "tasks/TaskA2XAxisDisplacementTest.h"
#include "tasks/TaskCombinedA2VibrationTest.h"
#include "tasks/TaskGridScalingTest.h"
#include "tasks/TaskLoadDLL.h"
#include "tasks/TaskMediaMovementTest.h"
#include "tasks/TaskYcmScalingTest.h"

namespace qln::worker {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

class RecordingStore : public CResultBase {
 public:
  bool SetValue(const std::string&, const std::string& key, const std::string& value) override {
    lines.emplace_back(key, value);
    return true;
  }
  bool IsOpen() const override { return true; }
  Lines lines;
};

std::string ProgramFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

// Runs one fixture item of the plug-in file on fresh records and gives the
// lines its task's writer makes of them.
struct FixtureCase {
  const char* name;
  const char* plugin;
  const char* title;
};

Lines RunFixture(const std::string& folder, const FixtureCase& c) {
  CTestItemLoader loader;
  const std::string path = folder + "/" + c.plugin;
  EXPECT_EQ(loader.LoadPath(path, c.title), 0u) << path << ": " << plat::ModuleFileRefusal(path);
  auto* item = dynamic_cast<BaseTestItem3*>(loader.Item());
  if (item == nullptr)
    return {};
  RecordingStore store;
  const std::string title = c.title;
  MechanicalScanner scanner;
  scanner.sideNames = true;
  scanner.modeIndex = [](int dpi) { return dpi == 600 ? 1 : 0; };
  const auto run = [&](void* settings, void* results) {
    item->SetHostObject(settings);
    item->SetHostData(results);
    EXPECT_EQ(item->Run(-1), 0u);
  };
  if (title.find("A2 CIS") != std::string::npos) {
    A2CISPositionParamRecord s;
    CResults_A2CISPositionAdjustment r;
    run(&s, &r);
    WriteA2CISPositionLines(store, "S", &s, &r);
  } else if (title == "F18. Grid Scaling Test") {
    GridScalingParamRecord s;
    CResults_GridScalingTest r;
    run(&s, &r);
    WriteGridScalingLines(store, "S", &s, &r);
  } else if (title == "F21. Y cm Scaling Test") {
    YcmScalingParamRecord s;
    s.CheckDpiMode = {300, 600};
    CResults_YcmScalingTest r[kMechanicalRecords];
    run(&s, r);
    WriteYcmScalingLines(store, "S", &s, r, scanner);
  } else if (title == "F22. Media Movement Test") {
    MediaMovementParamRecord s;
    s.CheckDpiMode = {600};
    CResults_MediaMovementTest r[kMechanicalRecords];
    run(&s, r);
    WriteMediaMovementLines(store, "S", &s, r, scanner);
  } else if (title == "67. A2 Vibration Test") {
    CombinedA2VibrationParamRecord s;
    CResults_CombinedA2VibrationTest r;
    run(&s, &r);
    WriteCombinedA2VibrationLines(store, "S", &s, &r);
  } else if (title == "F19. A2 Vibration test") {
    A2VibrationParamRecord s;
    s.Value = 1;
    CResults_A2VibrationTest r;
    run(&s, &r);
    WriteA2VibrationLines(store, "S", &s, &r);
  } else if (title == "F20. A2 X-Axis displacement test") {
    A2VibrationParamRecord s;
    CResults_A2VibrationTest r;
    run(&s, &r);
    WriteA2XAxisDisplacementLines(store, "S", &r);
  } else if (title == "F24. A2 Star Test") {
    A2StarParamRecord s;
    CResults_A2StarTest r;
    run(&s, &r);
    WriteA2StarLines(store, "S", &r);
  }
  return store.lines;
}

class FixtureKindsTest : public ::testing::TestWithParam<FixtureCase> {};

// The records' layout is what a plug-in without the headers relies on: its
// values, and the arrays it allocated, reach the same lines.
TEST_P(FixtureKindsTest, HeaderAndOffsetFixturesGiveTheSameLines) {
  const Lines header = RunFixture(ProgramFolder(), GetParam());
  const Lines offsets = RunFixture(ProgramFolder() + "/offsets", GetParam());
  EXPECT_GT(header.size(), 2u);
  EXPECT_EQ(header, offsets);
}

INSTANTIATE_TEST_SUITE_P(
    Items, FixtureKindsTest,
    ::testing::Values(FixtureCase{"Position", "libSidetrim.so", "71. A2 CIS Position Adjustment"},
                      FixtureCase{"Wizard", "libSidetrim.so", "73. A2 CIS Focus Adjustment Wizard"},
                      FixtureCase{"Grid", "libGridstep.so", "F18. Grid Scaling Test"},
                      FixtureCase{"Ycm", "libGridstep.so", "F21. Y cm Scaling Test"},
                      FixtureCase{"Media", "libGridstep.so", "F22. Media Movement Test"},
                      FixtureCase{"Combined", "libTremora.so", "67. A2 Vibration Test"},
                      FixtureCase{"Vibration", "libTremora.so", "F19. A2 Vibration test"},
                      FixtureCase{"Displacement", "libTremora.so", "F20. A2 X-Axis displacement test"},
                      FixtureCase{"Star", "libTremora.so", "F24. A2 Star Test"}),
    [](const auto& info) { return std::string(info.param.name); });

using testing::RunOutcome;

class A2MechanicalRunTest : public testing::ProgramRunTest {
 protected:
  A2MechanicalRunTest() : ProgramRunTest("MechanicalRun") {}
};

// One run of the runner over the six tasks: the plug-ins' values in every
// section, the grid item saw its companion, the vibration item the head's
// word 1, the wizard ran when the key is missing.
TEST_F(A2MechanicalRunTest, SixTasksWriteTheirPlugInsValues) {
  // The launchers are linked in with their classes.
  {
    CTaskA2CISPositionAdjustment a(&m_s);
    CTaskGridScalingTest b(&m_s);
    CTaskYcmScalingTest c(&m_s);
    CTaskMediaMovementTest d(&m_s);
    CTaskCombinedA2VibrationTest e(&m_s);
    CTaskA2StarTest f(&m_s);
    CTaskA2VibrationTest g(&m_s);
    CTaskA2XAxisDisplacementTest h(&m_s);
  }
  const std::string limits =
      "XAxisMax_Limit=0.1\nXAxisMin_Limit=0.1\nXAxisAVG_Limit=0.1\nYAxisMax_Limit=0.1\nYAxisMin_Limit=0.1\n"
      "YAxisAVG_Limit=0.1\nYAxisDeviation_Limit=0.1\nYAxisY1Y2Deviation_Limit=0.1\nLineCurvature_Limit=3\n";
  const std::string ycm =
      "Sheet=none\nCheckDpiMode=300,600\nDeviationPixelLimit=1\nDeviationPercentLimit=0.1\n"
      "ScanlineDeviationDegreeLimit=0.5\nTopbridgeDeviationDegreeLimit=0.5\nCarriageDeviationDegreeLimit=0.5\n"
      "BackgroundGapMmLimit=1\nFocusCheckRangeMm=5\nFocusCheckLimit=4\n";
  const std::string media =
      "Sheet=none\nCheckDpiMode=600\nDeviationMmLimit=0.2\nDeviationPercentLimit=0.1\nFocusCheckRangeMm=5\n"
      "FocusCheckLimit=4\n";
  const std::string combined =
      "Sheet=none\nY-axis-Limit_Pix=1.5\nY-axis-Limit_RolAvg_Pix=0.75\nY-axis-IgnorSpikesCount=3\n"
      "X-axis-Limit_Pix=0.5\nSlantLine-SegmentLimit_0=1\nSlantLine-SegmentLimit_1=1\nSlantLine-SegmentLimit_2=1\n"
      "SlantLine-SegmentLimit_3=1\nSlantLine-SegmentLimit_Rest=1\nScanUntillError=0\n";
  const RunOutcome outcome = RunProgram(
      "TaskA2CISPositionAdjustment=1\nTaskGridScalingTest=1\nTaskYcmScalingTest=1\nTaskMediaMovementTest=1\n"
      "TaskCombinedA2VibrationTest=1\nTaskA2VibrationTest=1\nTaskA2StarTest=1\n",
      "[A2CISPositionAdjustment]\nSheet=none\nScanResolution=600\nMoveCarriageToPosition=18.5\n"
      "[GridScalingTest]\nSheet=none\n" +
          limits + "[YcmScalingTest]\n" + ycm + "[MediaMovementTest]\n" + media + "[CombinedA2VibrationTest]\n" +
          combined +
          "[A2VibrationTest]\nSheet=none\nLimit_Pix=1\nLimit_RolAvg_Pix=1\nIgnorSpikesCount=2\n"
          "[A2StarTest]\nSheet=none\nSegmentLimit_0=1\nSegmentLimit_1=1\nSegmentLimit_2=1\nSegmentLimit_3=1\n"
          "SegmentLimit_Rest=1\n");
  EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0}));
  const std::string& ini = outcome.resultIni;

  const std::string cis = Section(ini, "A2CISPositionAdjustment");
  EXPECT_NE(cis.find("ScanResolution = 600\r\n"), std::string::npos) << ini;
  EXPECT_NE(cis.find("MoveCarriageToPosition = 18.50\r\n"), std::string::npos);
  EXPECT_NE(cis.find("FocusValue_CIS_A_Right_Red = 103 (min: 53, max: 153), recheck 115 (min: 65, max: 165): FAILED\r\n"),
            std::string::npos);
  // The wizard item sets the first unit's recheck approval.
  EXPECT_NE(cis.find("FocusAppoved_CIS_A = OK, recheck OK\r\n"), std::string::npos);

  const std::string grid = Section(ini, "GridScalingTest");
  EXPECT_NE(grid.find("XAxisMin = -0.10 (<0.10)\tFailed\t(index=7)\r\n"), std::string::npos) << ini;
  // Index 1: the item received the companion task's address.
  EXPECT_NE(grid.find("YAxisMax = 0.04 (<0.10)\tOK\t(index=1)\r\n"), std::string::npos);
  EXPECT_NE(grid.find("LineCurvature = 1.50 (<3.00)\tOK\r\n"), std::string::npos);
  EXPECT_EQ(Section(ini, "A2CameraAdjustmentCollection"), "") << "the companion is not run by the worker";

  const std::string y = Section(ini, "YcmScalingTest");
  EXPECT_NE(y.find("0_300dpi_NumOfCmLines = 5\r\n"), std::string::npos) << ini;
  EXPECT_NE(y.find("1_600dpi_NumOfCmLines = 5\r\n"), std::string::npos);
  EXPECT_NE(y.find("SavedYScaleCorrection = not saved\r\n"), std::string::npos);

  const std::string m = Section(ini, "MediaMovementTest");
  EXPECT_NE(m.find("0_Deviation_600dpi_stitch_AB = [mm] -0.05..0.07 (< -0.20..0.20): ok\r\n"), std::string::npos)
      << ini;
  EXPECT_NE(m.find("0_Deviation_600dpi_stitch_BC = [mm] -0.05..0.07 (> -0.20..0.20): failed\r\n"), std::string::npos);

  const std::string c = Section(ini, "CombinedA2VibrationTest");
  EXPECT_NE(c.find("X-axis-2_Mono_Peak_00 = -0.40 (>-0.50)\tOK\r\n"), std::string::npos) << ini;
  EXPECT_NE(c.find("X-axis-2_Mono_Peak_01 = 0.50 (<0.50)\tFailed\r\n"), std::string::npos);
  EXPECT_NE(c.find("Slant-Line-1_RGB_Segment_11 = -1.20 (<1.00)\tFailed\r\n"), std::string::npos);
  EXPECT_NE(c.find("Slant-Line-SubTestCount = 1\r\n"), std::string::npos);

  // The head's word 1 comes back as the item's green-blue count.
  const std::string v = Section(ini, "A2VibrationTest");
  EXPECT_NE(v.find("Dpi300_SpikeCountGB        = 1\t(<=2)\tOK\r\n"), std::string::npos) << ini;

  const std::string s = Section(ini, "A2StarTest");
  EXPECT_NE(s.find("SubTestCount = 1\r\n"), std::string::npos) << ini;
  EXPECT_NE(s.find("1_RGB_Segment_11 = -1.20 (<1.00)\tFailed\r\n"), std::string::npos);
  TheLog().Flush();
  EXPECT_NE(testing::ReadFile(TheLog().GetFilename()).find("m_ptrResults = 0x"), std::string::npos);
}

TEST_F(A2MechanicalRunTest, WizardFalseRunsThePositionAdjustment) {
  { CTaskA2CISPositionAdjustment a(&m_s); }
  const RunOutcome outcome = RunProgram("TaskA2CISPositionAdjustment=1\n",
                                        "[A2CISPositionAdjustment]\nSheet=none\nWizard=0\n");
  EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0}));
  EXPECT_NE(Section(outcome.resultIni, "A2CISPositionAdjustment").find("FocusAppoved_CIS_A = OK, recheck FAILED\r\n"),
            std::string::npos)
      << outcome.resultIni;
}

}  // namespace
}  // namespace qln::worker

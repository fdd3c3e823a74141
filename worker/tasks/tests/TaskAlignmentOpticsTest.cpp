// The stitching and alignment task and the camera alignment task end to end
// against the network scanner emulator's optical model: the CIS preset with
// the DPI modes 300, 600 and 1200 dpi, two cameras whose join has a known
// stitch error and vertical offset, the stitching sheet with its ruler,
// horizontal line and slanted lines. The check first fails and reports the
// join's truth, the calibration writes its values, the check then passes;
// the camera alignment calibrates and validates on the same sheet.
#include <cmath>
#include <cstdio>
#include <vector>
#include <string>

#include "ProgramRunFixture.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/stitching_sheet.h"
#include "tasks/TaskAlignment.h"
#include "tasks/TaskCameraAlignment.h"

namespace qln::worker {
namespace {

namespace optics = qlnemu::optics;
using testing::Code;

// The join's truth at 1200 dpi: columns page mode gains, and how much lower
// the left camera sees the sheet.
constexpr double kStitchError = 3.0;
constexpr double kVerticalOffset = 1.2;

class AlignmentOpticsTest : public testing::EmulatorTaskTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    s.optics.cameras = 2;
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
    s.optics.sheet = optics::SheetKind::Stitching;
    s.optics.noise = false;
    s.optics.stitchErrors = {kStitchError};
    s.optics.verticalOffsets = {kVerticalOffset};
    s.optics.joinDpi = 1200;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EmulatorTaskTest::SetUp());
    // The alignment write's delay check reads item 16 by its length alone.
    qlnemu::Faults faults;
    faults.itemAnswer = 16;
    m_emulator->SetFaults(0, faults);
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    auto model = m_emulator->OpticalModel(0);
    ASSERT_NE(model, nullptr);
    const optics::SheetArea* ruler = model->Sheet()->Area("Ruler");
    const optics::SheetArea* slanted = model->Sheet()->Area("SlantedLines");
    ASSERT_NE(ruler, nullptr);
    ASSERT_NE(slanted, nullptr);
    m_sheet.Ruler.Set(true, ruler->left, ruler->width, ruler->top, ruler->height);
    m_sheet.SlantedLines.Set(true, slanted->left, slanted->width, slanted->top, slanted->height);
    m_sheet.RulerToSlantedLines.Set(true, -1.0, -1.0, ruler->top, slanted->top + slanted->height - ruler->top);
  }
  std::unique_ptr<CTaskAlignment> Alignment(int mode) {
    auto task = MakeTask<CTaskAlignment>(mode == CTaskAlignment::kModeCheck ? "CheckAlignment" : "CalibrateAlignment");
    task->m_iMode = mode;
    task->m_SheetInfo = m_sheet;
    task->SetResultFolder(m_root.sub("result"));
    AlignmentData& first = *task->Record(0);
    first.m_dLimitStitching = 1.0;
    first.m_dLimitAlignment = 0.5;
    first.m_dLimitAlignmentAmplitude = 6.0;
    if (mode == CTaskAlignment::kModeCheck)
      task->m_pCheckOptions = std::make_unique<AlignmentParamRecord>();
    return task;
  }
  std::string TaskLog() const {
    TheLog().Flush();
    return testing::ReadFile(m_root.sub("task.log"));
  }

  CSheetInfo m_sheet;
};

TEST_F(AlignmentOpticsTest, CalibrationBringsTheCheckWithinItsLimits) {
  auto before = Alignment(CTaskAlignment::kModeCheck);
  const int first = before->DoTaskUnsafe();
  EXPECT_TRUE(first == Code(899) || first == Code(900)) << first << TaskLog().substr(0, 20000);
  const AlignmentData& seen = *before->Current();
  ASSERT_EQ(seen.m_vecStitching.size(), 1u);
  EXPECT_EQ(before->m_iScanResolution, 1200);
  // The columns the join gains are seen by both cameras; the right camera
  // sees the horizontal line higher by the offset.
  EXPECT_NEAR(seen.m_vecStitching[0], kStitchError, 0.2);
  EXPECT_NEAR(seen.m_HorizontalLineCenter[0][1] - seen.m_HorizontalLineCenter[0][0], -kVerticalOffset, 0.2);
  before->SaveResultSpecial();

  auto calibration = Alignment(CTaskAlignment::kModeCalibrate);
  ASSERT_EQ(calibration->DoTaskUnsafe(), 0) << TaskLog().substr(0, 20000);
  int values[7] = {};
  ASSERT_EQ(m_s.WriteDpiMode(1200), 0);
  ASSERT_EQ(m_s.GetStitchValues(values), 0);
  EXPECT_EQ(values[0], 3);
  uint8_t alignment[8] = {};
  ASSERT_EQ(m_s.ReadBuffer34(alignment), 0);
  EXPECT_EQ(static_cast<int8_t>(alignment[1]), 1);
  ASSERT_EQ(m_s.WriteDpiMode(600), 0);
  ASSERT_EQ(m_s.GetStitchValues(values), 0);
  EXPECT_EQ(values[0], 2);

  auto after = Alignment(CTaskAlignment::kModeCheck);
  EXPECT_EQ(after->DoTaskUnsafe(), 0) << TaskLog().substr(0, 20000);
  EXPECT_LE(std::fabs(after->Current()->m_vecStitching[0]), 0.3);
  EXPECT_LE(std::fabs(after->Current()->m_vecAlignment[0]), 0.5);
}

TEST_F(AlignmentOpticsTest, CameraAlignmentCalibratesAndValidates) {
  CTaskCameraAlignment calibration(&m_s);
  calibration.m_strSection = "CameraAlignment";
  calibration.SetResultStore(true, &m_results);
  calibration.SetResultFolder(m_root.sub("result"));
  calibration.m_SheetInfo = m_sheet;
  calibration.m_bCalibrate = true;
  calibration.m_dLimitAlignment = 2.0;
  calibration.m_dLimitStitching = 2.0;
  calibration.m_AutoStitch.m_Scanner.m_bUse_CIS_LightOff = false;
  ASSERT_EQ(calibration.DoTaskUnsafe(), 0) << TaskLog().substr(0, 20000);
  EXPECT_LE(calibration.m_iScans, CTaskCameraAlignment::kMaxScans);

  CTaskCameraAlignment validation(&m_s);
  validation.m_strSection = "CameraAlignmentValidation";
  validation.SetResultStore(true, &m_results);
  validation.SetResultFolder(m_root.sub("result"));
  validation.m_SheetInfo = m_sheet;
  validation.m_bValidate = true;
  validation.m_dLimitAlignment = 2.0;
  validation.m_dLimitStitching = 2.0;
  validation.m_AutoStitch.m_Scanner.m_bUse_CIS_LightOff = false;
  EXPECT_EQ(validation.DoTaskUnsafe(), 0) << TaskLog().substr(0, 20000);
  validation.SaveResultSpecial();
  EXPECT_NE(Result("CameraAlignmentValidation", "Alignment_Camera_AB_pixel").find("pixels) OK"), std::string::npos);
}

}  // namespace
}  // namespace qln::worker

namespace qln::worker {
namespace {

// The same tasks from a program's task list through the worker's runner and
// its launchers.
class AlignmentProgramTest : public testing::ProgramRunTest {
 protected:
  AlignmentProgramTest() : ProgramRunTest("AlignmentStation") {}
  void Configure(qlnemu::ScannerSettings& s) override {
    s.optics.cameras = 2;
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
    s.optics.sheet = optics::SheetKind::Stitching;
    s.optics.noise = false;
    s.optics.stitchErrors = {kStitchError};
    s.optics.verticalOffsets = {kVerticalOffset};
    s.optics.joinDpi = 1200;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramRunTest::SetUp());
    qlnemu::Faults faults;
    faults.itemAnswer = 16;
    m_emulator->SetFaults(0, faults);
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    auto model = m_emulator->OpticalModel(0);
    ASSERT_NE(model, nullptr);
    const optics::SheetArea* ruler = model->Sheet()->Area("Ruler");
    const optics::SheetArea* slanted = model->Sheet()->Area("SlantedLines");
    ASSERT_NE(ruler, nullptr);
    ASSERT_NE(slanted, nullptr);
    char text[256];
    std::snprintf(text, sizeof text, "[SheetCalibration]\nRuler = inch 0 16 %.4f %.4f\nSlantedLines = inch 0 16 %.4f %.4f\n",
                  ruler->top, ruler->height, slanted->top, slanted->height);
    m_sections = text;
    m_sections +=
        "[CheckAlignment]\nSheet=none\nLimitStitching=1\nLimitAlignment=0.5\nLimitAlignmentAmplitude=6\n"
        "[CalibrateAlignment]\nSheet=none\nLimitAlignmentAmplitude=6\n"
        "[CameraAlignment]\nSheet=none\n1200DPILimit_Stitch=2\n1200DPILimit_Alignment=2\n"
        "[CameraAlignmentValidation]\nSheet=none\n1200DPILimit_Stitch=2\n1200DPILimit_Alignment=2\n";
  }
  std::string m_sections;
};

// One run of the runner per test (a run takes the test's scanner over).
TEST_F(AlignmentProgramTest, CheckFailsWithTheJoinsTruth) {
  const testing::RunOutcome check = RunProgram("TaskCheckAlignment=1\n", m_sections);
  ASSERT_EQ(check.errors.size(), 1u);
  EXPECT_EQ(check.errors[0], ToQlnResult(899)) << check.resultIni;
  const std::string failed = Section(check.resultIni, "CheckAlignment");
  EXPECT_NE(failed.find("1200DPI_StitchingCorrection_AB = 3."), std::string::npos) << failed;
  EXPECT_NE(failed.find("\t(<=1.00) Failed"), std::string::npos) << failed;
}

TEST_F(AlignmentProgramTest, CalibrationThenCheckPasses) {
  const testing::RunOutcome mended = RunProgram("TaskCalibrateAlignment=1\nTaskCheckAlignment=1\n", m_sections);
  EXPECT_EQ(mended.errors, (std::vector<QlnResult>{0})) << mended.resultIni;
  const std::string passed = Section(mended.resultIni, "CheckAlignment");
  EXPECT_NE(passed.find("1200DPI_StitchingCorrection_AB = 0."), std::string::npos) << passed;
  EXPECT_NE(Section(mended.resultIni, "CalibrateAlignment").find("1200DPI_StitchingCorrection_AB = 3."),
            std::string::npos)
      << mended.resultIni;
}

TEST_F(AlignmentProgramTest, CameraAlignmentThenValidationPass) {
  const testing::RunOutcome camera =
      RunProgram("TaskCameraAlignment=1\nTaskCameraAlignmentValidate=1\n", m_sections);
  EXPECT_EQ(camera.errors, (std::vector<QlnResult>{0})) << camera.resultIni;
  const std::string validation = Section(camera.resultIni, "CameraAlignmentValidation");
  EXPECT_NE(validation.find("Alignment_Camera_AB_pixel"), std::string::npos) << camera.resultIni;
  EXPECT_NE(validation.find("pixels) OK"), std::string::npos) << camera.resultIni;
}

}  // namespace
}  // namespace qln::worker

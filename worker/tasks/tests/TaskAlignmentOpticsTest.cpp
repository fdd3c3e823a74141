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

// The stitching against the model's camera geometry on the light level
// family's four cameras (cis-level, seed 3): the lens bends every camera's
// ends (its distortion) and each camera sits within a quarter pixel
// sideways, so the page ranges the scanner starts with (the model's) do not
// join seamlessly. What the stitching measures at each join is the sheet
// width the page shows twice there, as the geometry gives it; a page whose
// every camera stops one pixel later measures one pixel more at every join,
// and the calibration's stitch values cancel what it measures.
class AlignmentJoinsTest : public testing::EmulatorTaskTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    s.optics.seed = 3;
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
    s.optics.sheet = optics::SheetKind::Stitching;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EmulatorTaskTest::SetUp());
    qlnemu::Faults faults;
    faults.itemAnswer = 16;
    m_emulator->SetFaults(0, faults);
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    m_model = m_emulator->OpticalModel(0);
    ASSERT_NE(m_model, nullptr);
    const optics::SheetArea* ruler = m_model->Sheet()->Area("Ruler");
    const optics::SheetArea* slanted = m_model->Sheet()->Area("SlantedLines");
    ASSERT_NE(ruler, nullptr);
    ASSERT_NE(slanted, nullptr);
    m_sheet.Ruler.Set(true, ruler->left, ruler->width, ruler->top, ruler->height);
    m_sheet.SlantedLines.Set(true, slanted->left, slanted->width, slanted->top, slanted->height);
    m_sheet.RulerToSlantedLines.Set(true, -1.0, -1.0, ruler->top, slanted->top + slanted->height - ruler->top);
  }
  // The stitching one task of `mode` measures at every join, in pixels of
  // the scanner's resolution mode.
  std::vector<double> Measure(int mode, int& result) {
    auto task = MakeTask<CTaskAlignment>(mode == CTaskAlignment::kModeCheck ? "CheckAlignment" : "CalibrateAlignment");
    task->m_iMode = mode;
    task->m_SheetInfo = m_sheet;
    task->SetResultFolder(m_root.sub("result"));
    AlignmentData& first = *task->Record(0);
    first.m_dLimitStitching = 1.0;
    first.m_dLimitAlignment = 2.0;
    first.m_dLimitAlignmentAmplitude = 6.0;
    if (mode == CTaskAlignment::kModeCheck)
      task->m_pCheckOptions = std::make_unique<AlignmentParamRecord>();
    result = task->DoTaskUnsafe();
    std::vector<double> out;
    const int dpi = m_model->Config().opticalDpi;
    for (const double v : task->Current()->m_vecStitching)
      out.push_back(task->m_iScanResolution > 0 ? v * dpi / task->m_iScanResolution : v);
    return out;
  }
  // The geometry's truth of a join for the page the scanner holds now: the
  // sheet the left camera's last pixel ends on against the sheet the right
  // camera's first pixel begins on, in pixels.
  std::vector<double> Truth() {
    const int dpi = m_model->Config().opticalDpi;
    const int cameras = m_model->Config().cameras;
    std::vector<int> firsts(static_cast<size_t>(cameras)), lasts(firsts);
    EXPECT_EQ(m_s.ReadCameraPixelRanges(firsts.data(), lasts.data(), cameras), 0);
    int stitch[7] = {};
    EXPECT_EQ(m_s.GetStitchValues(stitch), 0);
    std::vector<double> out;
    for (int j = 0; j + 1 < cameras; ++j) {
      const auto k = static_cast<size_t>(j);
      // The scanner splits a stitch value: the larger half off the left camera's end.
      const int value = stitch[j];
      const int endShare = value > 0 ? (value + 1) / 2 : (value - 1) / 2, startShare = value / 2;
      const double leftEnd = lasts[k] - endShare + 1 - m_model->Layout(j, dpi).light.first;
      const double rightStart = firsts[k + 1] + startShare - m_model->Layout(j + 1, dpi).light.first;
      out.push_back((m_model->SheetX(j, leftEnd, dpi) - m_model->SheetX(j + 1, rightStart, dpi)) * dpi);
    }
    return out;
  }
  std::string TaskLog() const {
    TheLog().Flush();
    return testing::ReadFile(m_root.sub("task.log"));
  }

  std::shared_ptr<const optics::COpticalModel> m_model;
  CSheetInfo m_sheet;
};

TEST_F(AlignmentJoinsTest, TheStitchingMeasuresTheGeometrysJoinsAndOnePixelMoreWhenEveryStopIsOneLater) {
  const int cameras = m_model->Config().cameras;
  ASSERT_EQ(cameras, 4);
  int result = 0;
  const std::vector<double> truth = Truth();
  const std::vector<double> seen = Measure(CTaskAlignment::kModeCheck, result);
  ASSERT_EQ(seen.size(), truth.size()) << TaskLog().substr(0, 20000);
  for (size_t j = 0; j < truth.size(); ++j)
    EXPECT_NEAR(seen[j], truth[j], 0.3) << "join " << j;

  // Every camera but the last stops one pixel later: one pixel more twice at every join.
  std::vector<int> firsts(static_cast<size_t>(cameras)), lasts(firsts);
  ASSERT_EQ(m_s.ReadCameraPixelRanges(firsts.data(), lasts.data(), cameras), 0);
  for (int c = 0; c + 1 < cameras; ++c)
    ++lasts[static_cast<size_t>(c)];
  ASSERT_EQ(m_s.WriteCameraStartStop(firsts.data(), lasts.data(), cameras), 0);
  const std::vector<double> later = Truth();
  const std::vector<double> overlap = Measure(CTaskAlignment::kModeCheck, result);
  ASSERT_EQ(overlap.size(), truth.size());
  for (size_t j = 0; j < truth.size(); ++j) {
    EXPECT_NEAR(later[j] - truth[j], 1.0, 0.05) << "join " << j;
    EXPECT_NEAR(overlap[j] - seen[j], 1.0, 0.2) << "join " << j;
    EXPECT_NEAR(overlap[j], later[j], 0.3) << "join " << j;
  }

  // The calibration writes what it measures; then every join is within half
  // a pixel of seamless (the rest is the geometry's fraction of a pixel).
  const std::vector<double> written = Measure(CTaskAlignment::kModeCalibrate, result);
  ASSERT_EQ(result, 0) << TaskLog().substr(0, 20000);
  int values[7] = {};
  ASSERT_EQ(m_s.GetStitchValues(values), 0);
  for (size_t j = 0; j < truth.size(); ++j)
    EXPECT_EQ(values[j], static_cast<int>(std::lround(written[j]))) << "join " << j;
  const std::vector<double> mended = Truth();
  const std::vector<double> after = Measure(CTaskAlignment::kModeCheck, result);
  for (size_t j = 0; j < truth.size(); ++j) {
    EXPECT_LE(std::fabs(mended[j]), 0.5 + 0.3) << "join " << j;
    EXPECT_NEAR(after[j], mended[j], 0.3) << "join " << j;
  }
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

// The camera alignment task over a stand-in of the automatic stitching that
// gives, scan after scan, the values a case needs: the calibration loop and
// its stitch methods, its end test and failures, the validation, the limits
// at the picture's resolution, the log entry, result lines and pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "tasks/TaskCameraAlignment.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

int Code(int entry) { return static_cast<int>(ToQlnResult(entry)); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Alignment and stitching per area, one entry per scan (the last one repeats).
struct ScanValues {
  std::vector<double> alignment;
  std::vector<double> stitching;
};

class StandInStitcher final : public CameraAlignmentStitcher {
 public:
  explicit StandInStitcher(int resolution) { m_picture.CreateFilled(resolution, 16, 16, PIC_GRAY, 200, 200, 200); }

  bool Scan() override {
    m_calls += "S";
    ++m_scans;
    return m_scans != m_failScan;
  }
  bool FindPatternStart() override { return !m_noPattern; }
  bool AnalysePicture() override {
    m_calls += "A";
    return true;
  }
  bool StitchFromVerticalLines() override {
    m_calls += "V";
    return !m_failVertical;
  }
  bool StitchWithDiagonalLines() override {
    m_calls += "D";
    return !m_failDiagonal;
  }
  void MeasureDiagonalLines() override { m_calls += "M"; }
  bool AlignmentWithinLimit(double limit, char* flags) override { return Within(Values().alignment, limit, flags); }
  bool StitchingWithinLimit(double limit, char* flags) override { return Within(Values().stitching, limit, flags); }
  int CorrectAlignment(double limit) override {
    m_calls += "a";
    m_alignmentLimits.push_back(limit);
    return m_correctResult;
  }
  int CorrectStitching(double) override {
    m_calls += "s";
    return 0;
  }
  int AreaCount() override { return static_cast<int>(Values().alignment.size()); }
  double Alignment(int area) override { return Values().alignment[static_cast<size_t>(area)]; }
  double Stitching(int area) override { return Values().stitching[static_cast<size_t>(area)]; }
  const CPicture& Picture() override { return m_picture; }

  std::vector<ScanValues> m_values;
  int m_failScan = 0;
  bool m_noPattern = false;
  bool m_failVertical = false;
  bool m_failDiagonal = false;
  int m_correctResult = 0;
  std::string m_calls;
  std::vector<double> m_alignmentLimits;
  int m_scans = 0;

 private:
  const ScanValues& Values() const {
    const size_t i = std::min(static_cast<size_t>(std::max(m_scans - 1, 0)), m_values.size() - 1);
    return m_values[i];
  }
  static bool Within(const std::vector<double>& v, double limit, char* flags) {
    bool ok = true;
    for (size_t i = 0; i < v.size(); ++i) {
      const bool outside = v[i] < -limit || v[i] > limit;
      if (flags != nullptr)
        flags[i] = outside ? 1 : 0;
      ok = ok && !outside;
    }
    return ok;
  }
  CPicture m_picture;
};

class CameraAlignmentTest : public testing::Test {
 protected:
  void SetUp() override {
    m_log = m_root.path() + "/camera.log";
    m_task = std::make_unique<CTaskCameraAlignment>(&m_scanner);
    m_task->SetLogFile(m_log, 3);
    m_task->m_strSection = "CameraAlignment";
    m_task->SetResultFolder(m_root.path() + "/result");
    m_ini.Load(m_root.path() + "/result.ini");
    m_task->SetResultStore(true, &m_ini);
    m_task->UseStitcher(&m_stitcher);
    // 2 pixels at 1200 dpi.
    m_task->m_dLimitAlignment = 2.0;
    m_task->m_dLimitStitching = 2.0;
    m_task->m_bSaveScansOnError = false;
  }
  void TearDown() override { CLogger::TheLog().SetFilename(""); }

  // Line ends as plain line feeds.
  std::string Log() const {
    CLogger::TheLog().Flush();
    std::string text = ReadText(m_log);
    std::erase(text, '\r');
    return text;
  }
  bool Saved(const std::string& name) const { return fs::exists(m_root.path() + "/result/" + name); }

  plat::testing::TempRoot m_root;
  std::string m_log;
  CScanner m_scanner;
  CIni m_ini;
  StandInStitcher m_stitcher{600};
  std::unique_ptr<CTaskCameraAlignment> m_task;
};

TEST_F(CameraAlignmentTest, FirstScanStitchesFromVerticalLinesLaterFromDiagonals) {
  m_task->m_bCalibrate = true;
  m_task->m_bSaveScans = true;
  m_stitcher.m_values = {{{3.0, 0.2}, {0.0, 4.0}}, {{1.5, 0.2}, {0.0, 1.5}}, {{0.5, -0.9}, {0.3, -1.0}}};
  ASSERT_EQ(m_task->DoTaskUnsafe(), 0);
  EXPECT_EQ(m_stitcher.m_calls, "SAVasSADasSAD");
  EXPECT_EQ(m_task->m_iScans, 3);
  // The limits of 2 pixels at 1200 dpi are 1 pixel at 600 dpi.
  ASSERT_EQ(m_stitcher.m_alignmentLimits.size(), 2u);
  EXPECT_DOUBLE_EQ(m_stitcher.m_alignmentLimits[0], 1.0);
  EXPECT_TRUE(Saved("CameraAlignment_0.tif"));
  EXPECT_TRUE(Saved("CameraAlignment_2.tif"));
  EXPECT_FALSE(Saved("CameraAlignment_3.tif"));
}

TEST_F(CameraAlignmentTest, ElevenScansWithoutSuccess) {
  m_task->m_bCalibrate = true;
  m_stitcher.m_values = {{{3.0}, {0.0}}};
  EXPECT_EQ(m_task->DoTaskUnsafe(), Code(352));
  EXPECT_EQ(m_stitcher.m_scans, 11);
  EXPECT_NE(Log().find("ERROR::Stitch and align. Too many scans"), std::string::npos);
}

struct CalibrationFailure {
  const char* name;
  int failScan;
  bool noPattern;
  bool failVertical;
  bool failDiagonal;
  int correctResult;
  int entry;  // -1: the correction's own result
  int scans;
};

void PrintTo(const CalibrationFailure& c, std::ostream* os) { *os << c.name; }

class CalibrationFailureTest : public CameraAlignmentTest, public testing::WithParamInterface<CalibrationFailure> {};

TEST_P(CalibrationFailureTest, EndsWithItsEntry) {
  const CalibrationFailure& c = GetParam();
  m_task->m_bCalibrate = true;
  m_stitcher.m_values = {{{3.0}, {0.0}}};
  m_stitcher.m_failScan = c.failScan;
  m_stitcher.m_noPattern = c.noPattern;
  m_stitcher.m_failVertical = c.failVertical;
  m_stitcher.m_failDiagonal = c.failDiagonal;
  m_stitcher.m_correctResult = c.correctResult;
  EXPECT_EQ(m_task->DoTaskUnsafe(), c.entry < 0 ? c.correctResult : Code(c.entry));
  EXPECT_EQ(m_stitcher.m_scans, c.scans);
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibrationFailureTest,
                         testing::Values(CalibrationFailure{"ScanFails", 1, false, false, false, 0, 987, 1},
                                         CalibrationFailure{"LaterScanFails", 3, false, false, false, 0, 987, 3},
                                         CalibrationFailure{"NoPattern", 0, true, false, false, 0, 201, 1},
                                         CalibrationFailure{"VerticalFails", 0, false, true, false, 0, 988, 1},
                                         CalibrationFailure{"DiagonalFails", 0, false, false, true, 0, 989, 2},
                                         CalibrationFailure{"CorrectionFails", 0, false, false, false, 0x1234, -1,
                                                            1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraAlignmentTest, ValueAtTheLimitEndsTheLoopButPrintsFailed) {
  m_task->m_bCalibrate = true;
  m_stitcher.m_values = {{{1.0, -0.25}, {-1.0, 0.5}}};
  ASSERT_EQ(m_task->DoTaskUnsafe(), 0);
  EXPECT_EQ(m_stitcher.m_scans, 1);
  m_task->SaveResultSpecial();
  EXPECT_EQ(m_ini.GetString("CameraAlignment", "Alignment_Camera_AB_pixel", ""), "  1.00\t(<  1.00 pixels) Failed");
  EXPECT_EQ(m_ini.GetString("CameraAlignment", "Alignment_Camera_BC_pixel", ""), " -0.25\t(<  1.00 pixels) OK");
  EXPECT_EQ(m_ini.GetString("CameraAlignment", "Stitching_Camera_AB_pixel", ""), " -1.00\t(<  1.00 pixels) Failed");
  EXPECT_EQ(m_ini.GetString("CameraAlignment", "Stitching_Camera_BC_pixel", ""), "  0.50\t(<  1.00 pixels) OK");
}

TEST_F(CameraAlignmentTest, LogValuesAtThePictureResolution) {
  m_task->m_bCalibrate = true;
  m_stitcher.m_values = {{{0.5, -1.25}, {0.126, 2.0}}, {{0.5, -0.25}, {0.0, 0.0}}};
  ASSERT_EQ(m_task->DoTaskUnsafe(), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("CCameraAlignment::Calibrate\nCCameraAlignment::LogValues. Alignment\tDPI 600\t0.50\t-1.25\t(1.00)"
                     "\nCCameraAlignment::LogValues. Stitching\t0.13\t2.00\t(1.00)"),
            std::string::npos)
      << log;
}

TEST_F(CameraAlignmentTest, ValidationCountsAnAreaFailingBothTwice) {
  m_task->m_bValidate = true;
  m_task->m_bSaveScans = true;
  m_stitcher.m_values = {{{0.0, 1.5, -2.0}, {0.0, 1.2, 0.1}}};
  EXPECT_EQ(m_task->DoTaskUnsafe(), Code(1007));
  EXPECT_EQ(m_stitcher.m_calls, "SAM");
  EXPECT_EQ(m_task->m_iFailCount, 3);
  CTaskCameraAlignment reference(&m_scanner);
  reference.SetHelpMaskStitchAreaFailed(1);
  reference.SetHelpMaskStitchAreaFailed(2);
  EXPECT_EQ(m_task->GetHelpMask(), reference.GetHelpMask());
  EXPECT_TRUE(Saved("CameraAlignment_Validate.tif"));
  EXPECT_NE(Log().find("CCameraAlignment::Validate\n"), std::string::npos);
}

TEST_F(CameraAlignmentTest, ValidationOfStitchingOnly) {
  m_task->m_bValidate = true;
  m_stitcher.m_values = {{{0.0, 0.5}, {0.0, 1.2}}};
  EXPECT_EQ(m_task->DoTaskUnsafe(), Code(1008));
  EXPECT_EQ(m_task->m_iFailCount, 1);
  m_stitcher.m_values = {{{0.0, 0.5}, {0.0, -0.2}}};
  m_stitcher.m_scans = 0;
  EXPECT_EQ(m_task->DoTaskUnsafe(), 0);
}

TEST_F(CameraAlignmentTest, NeitherSwitchFailsWithoutScanning) {
  m_stitcher.m_values = {{{0.0}, {0.0}}};
  EXPECT_EQ(m_task->DoTaskUnsafe(), Code(946));
  EXPECT_EQ(m_stitcher.m_scans, 0);
}

TEST_F(CameraAlignmentTest, FailedTaskKeepsItsPictureOnlyWhenAskedOnError) {
  m_stitcher.m_values = {{{0.0}, {0.0}}};
  m_task->m_Result = Code(987);
  m_task->PostTask();
  EXPECT_FALSE(Saved("CameraAlignment_Fail.tif"));
  m_task->m_bSaveScansOnError = true;
  m_task->PostTask();
  EXPECT_TRUE(Saved("CameraAlignment_Fail.tif"));
  fs::remove(m_root.path() + "/result/CameraAlignment_Fail.tif");
  m_task->m_bSaveScans = true;
  m_task->PostTask();
  EXPECT_FALSE(Saved("CameraAlignment_Fail.tif"));
}

TEST(CameraAlignmentLimits, ComputedAsLimitOverTheResolutionRatio) {
  CScanner scanner;
  CTaskCameraAlignment task(&scanner);
  for (const int r : {150, 300, 400, 600, 1200}) {
    StandInStitcher s(r);
    task.UseStitcher(&s);
    task.m_dLimitAlignment = 2.7;
    EXPECT_EQ(task.AlignmentLimitInPixels(), 2.7 / (1200.0 / r)) << r;
  }
  task.UseStitcher(nullptr);
}

}  // namespace
}  // namespace qln::worker

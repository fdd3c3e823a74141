// The stitching and alignment analysis on stitch-area pictures drawn by the
// tests: the horizontal line, the centimetre ticks and the stitching, the
// slanted lines and the alignment, their failures, the corrected pictures and
// the result lines.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AlignmentPictures.h"
#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "tasks/TaskAlignment.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using alignmenttest::DrawStrip;
using alignmenttest::StripLayout;

int Code(int entry) { return static_cast<int>(ToQlnResult(entry)); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the analysis of one CTaskAlignment without a scan: Draw() puts pictures into the task's
// stitch areas, Analyze() works on them, and the tests read the measured values from Data(), which
// is the task's current record.
class AlignmentAnalysisTest : public testing::Test {
 protected:
  void SetUp() override {
    m_log = m_root.path() + "/alignment.log";
    m_task = std::make_unique<CTaskAlignment>(&m_scanner);
    m_task->SetLogFile(m_log, 3);
    m_task->m_strSection = "CheckAlignment";
    m_task->SetResultFolder(m_root.path() + "/result");
  }
  // The logger is shared by the whole process, and its file lies in m_root. It is pointed away
  // here, before the fixture's members are destroyed.
  void TearDown() override { CLogger::TheLog().SetFilename(""); }

  std::string Log() const {
    // Lines may still be in the logger's buffer; without the flush the file could lack the very
    // ones a test looks for.
    CLogger::TheLog().Flush();
    return ReadText(m_log);
  }

  // Draws one picture per layout (stitch area i from layout i) and sizes the
  // current record for them.
  void Draw(std::vector<StripLayout> layouts, int mode = CTaskAlignment::kModeCheck) {
    m_task->m_iMode = mode;
    m_task->SetAreaCount(static_cast<int>(layouts.size()));
    m_task->Current()->Reset(static_cast<int>(layouts.size()));
    m_task->m_iScanResolution = layouts.empty() ? 254 : layouts[0].res;
    for (size_t i = 0; i < layouts.size(); ++i) {
      // Overrides whatever area the layout names, so one layout can be passed several times, as in
      // Draw({s, s}).
      layouts[i].stitchArea = static_cast<int>(i);
      ASSERT_TRUE(DrawStrip(layouts[i], *m_task->m_StitchAreaScan.GetPicture(static_cast<int>(i))));
    }
  }
  int Analyze(const StripLayout& layout, int mode = CTaskAlignment::kModeCheck) {
    Draw({layout}, mode);
    return m_task->Analyze();
  }
  AlignmentData& Data() { return *m_task->Current(); }

  plat::testing::TempRoot m_root;
  std::string m_log;
  CScanner m_scanner;
  // The task is built on the address of m_scanner. It is declared after it and so destroyed before
  // it.
  std::unique_ptr<CTaskAlignment> m_task;
};

// ---------------------------------------------------------------------------
// Stitching from the centimetre ticks.

struct StitchCase {
  const char* name;
  int res;
  int stitch;  // sheet columns, at the resolution
  double centimetres;  // o, from the last left to the first right tick
};

// GoogleTest prints a parameter through this overload; without it a struct would appear as raw
// bytes in the messages. The other case types have one for the same reason.
void PrintTo(const StitchCase& c, std::ostream* os) { *os << c.name; }

class StitchFromTicksTest : public AlignmentAnalysisTest, public testing::WithParamInterface<StitchCase> {};

TEST_P(StitchFromTicksTest, MeasuresTheDrawnOverlap) {
  const StitchCase& c = GetParam();
  StripLayout s;
  s.res = c.res;
  // Each camera sees one inch, so at 254 dpi the border lies at column 254 and a centimetre is 100
  // columns.
  s.cameraPixels = c.res;
  s.stitch = c.stitch;
  const double cm = c.res / 2.54;
  s.ticks.clear();
  for (int k = 0; k < 6; ++k)
    s.ticks.push_back(0.4 * cm + k * cm);
  ASSERT_EQ(Analyze(s), 0) << Log();
  const auto& ticks = Data().m_CmTicks[0];
  ASSERT_GE(ticks[0].size(), 2u);
  ASSERT_GE(ticks[1].size(), 2u);
  // The step over the border is one centimetre when the cameras meet exactly. An overlap shows its
  // columns twice and widens the step: 3 columns at 254 dpi give 103 / 100 = 1.03, and 8 at 508
  // dpi give 208 / 200 = 1.04.
  const double o = (ticks[1][0] - ticks[0].back()) / cm;
  EXPECT_NEAR(o, c.centimetres, 1e-6);
  EXPECT_NEAR(Data().m_vecStitching[0], c.stitch, 0.05);
  // The tick columns are the ticks' centres (ticks of two pixels at 254 dpi).
  if (c.res == 254)
    EXPECT_NEAR(ticks[0][0], 0.4 * cm + 0.5, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StitchFromTicksTest,
                         testing::Values(StitchCase{"OneCentimetre", 254, 0, 1.0},
                                         StitchCase{"Overlap3", 254, 3, 1.03},
                                         StitchCase{"Gap3", 254, -3, 0.97},
                                         StitchCase{"Overlap8At508", 508, 8, 1.04}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TickListCase {
  const char* name;
  double leftReach;   // B - last left tick, pixels (ticks 100 apart)
  double rightReach;  // first right tick - B
  int entry;          // 0: passes
  double stitching;
};

void PrintTo(const TickListCase& c, std::ostream* os) { *os << c.name; }

class TickListTest : public AlignmentAnalysisTest, public testing::WithParamInterface<TickListCase> {};

TEST_P(TickListTest, StitchingOfTheTickColumns) {
  const TickListCase& c = GetParam();
  StripLayout s;
  Draw({s});
  const double B = 254;
  auto& ticks = Data().m_CmTicks[0];
  // Writes the columns straight into the record, bypassing the search, so CalculateStitching alone
  // is tested. For Plus003 the ticks next to the border are 224 and 327: 103 columns, 1.03
  // centimetres, 3 columns more than one centimetre.
  ticks[0] = {B - c.leftReach - 100.0, B - c.leftReach};
  ticks[1] = {B + c.rightReach, B + c.rightReach + 100.0};
  const int result = m_task->CalculateStitching(0);
  EXPECT_EQ(result, c.entry == 0 ? 0 : Code(c.entry));
  if (c.entry == 0)
    EXPECT_NEAR(Data().m_vecStitching[0], c.stitching, 1e-9);
}

// 2.05 is still accepted and reduced twice to 0.05, which is 5 columns. 2.06 is refused with 887,
// and -2.06 likewise, so the bound holds in both directions.
INSTANTIATE_TEST_SUITE_P(
    Cases, TickListTest,
    testing::Values(TickListCase{"Zero", 30.0, 70.0, 0, 0.0}, TickListCase{"Plus003", 30.0, 73.0, 0, 3.0},
                    TickListCase{"Minus003", 30.0, 67.0, 0, -3.0},
                    // 1.6 is reduced by one whole centimetre to 0.6 and again to -0.4.
                    TickListCase{"ReducedBelowHalf", 80.0, 80.0, 0, -40.0},
                    TickListCase{"At205", 102.5, 102.5, 0, 5.0}, TickListCase{"At206", 103.0, 103.0, 887, 0.0},
                    TickListCase{"NegativeBeyond", -103.0, -103.0, 887, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentAnalysisTest, TooFewTickColumnsAreRefused) {
  StripLayout s;
  Draw({s});
  Data().m_CmTicks[0][0] = {100.0};
  Data().m_CmTicks[0][1] = {300.0, 400.0};
  EXPECT_EQ(m_task->CalculateStitching(0), Code(886));
}

TEST_F(AlignmentAnalysisTest, TickNearTheFirstColumnIsSkippedButJumpedPast) {
  StripLayout s;
  // Left: 40, 140, 240. Right: one tick 2 columns after the border (closer
  // than A = 5 to the right camera's first column), the next 100 further.
  s.ticks = {40, 140, 240, 256, 356, 456};
  ASSERT_EQ(Analyze(s), 0) << Log();
  const auto& right = Data().m_CmTicks[0][1];
  ASSERT_EQ(right.size(), 2u);
  EXPECT_NEAR(right[0], 356.5, 0.1);
  EXPECT_NEAR(right[1], 456.5, 0.1);
  EXPECT_NE(Log().find("CM Tick\tAB\tRight\t256"), std::string::npos);
}

struct FailureCase {
  const char* name;
  StripLayout layout;
  int entry;
  // A nullptr leaves the log unchecked. Entry 884 serves both for a missing horizontal line and
  // for too few slanted ones, so there the log text tells the causes apart.
  const char* logText;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The layout is otherwise the default one, so the changed ticks are the only reason for the
// failure. The next two helpers work the same way.
StripLayout WithTicks(std::vector<double> ticks) {
  StripLayout s;
  s.ticks = std::move(ticks);
  return s;
}
StripLayout WithoutLine() {
  StripLayout s;
  s.horizontalLine = false;
  return s;
}
StripLayout WithSlanted(int count) {
  StripLayout s;
  s.slantedCount = count;
  return s;
}

class AnalysisFailureTest : public AlignmentAnalysisTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(AnalysisFailureTest, GivesItsEntry) {
  const FailureCase& c = GetParam();
  EXPECT_EQ(Analyze(c.layout), Code(c.entry));
  if (c.logText != nullptr)
    EXPECT_NE(Log().find(c.logText), std::string::npos) << Log();
}

// In TicksTooFarApart the left ticks 20 and 140 are 120 columns apart where a centimetre is 100,
// which gives 925 instead of the 886 of a plain shortage.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalysisFailureTest,
    testing::Values(
        FailureCase{"NoTicks", WithTicks({}), 886, nullptr},
        FailureCase{"OneTickPerSide", WithTicks({140, 340}), 886, nullptr},
        FailureCase{"TicksTooFarApart", WithTicks({20, 140, 340, 440}), 925,
                    "Error: CTaskAlignment::FindCmTicks Distance error"},
        FailureCase{"NoHorizontalLine", WithoutLine(), 884,
                    "Error: unable to find horizontal line during stitch & alignment"},
        // The pairing needs the first two lines of each side.
        FailureCase{"OneSlantedLine", WithSlanted(1), 884, "alignment lines, two each needed"},
        FailureCase{"NoSlantedLines", WithSlanted(0), 884, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentAnalysisTest, ShortAndMissingPictures) {
  StripLayout s;
  // Ten rows are too few and give 807. After the pictures are freed the analysis and both saves
  // give 806, so the short-picture checks have to come before the freeing.
  s.height = 10;
  Draw({s});
  EXPECT_EQ(m_task->FindCmTicks(0, kAlignmentSideLeft), Code(807));
  EXPECT_EQ(m_task->SaveScan(), Code(807));
  EXPECT_EQ(m_task->SaveCorrectedScans(), Code(807));
  m_task->m_StitchAreaScan.FreeAreaPictures();
  EXPECT_EQ(m_task->Analyze(), Code(806));
  EXPECT_EQ(m_task->SaveScan(), Code(806));
  EXPECT_EQ(m_task->SaveCorrectedScans(), Code(806));
}

// ---------------------------------------------------------------------------
// Alignment from the slanted lines.

struct AlignCase {
  const char* name;
  int mode;
  int stitch;
  double align;
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class AlignmentShiftTest : public AlignmentAnalysisTest, public testing::WithParamInterface<AlignCase> {};

TEST_P(AlignmentShiftTest, DrawnShiftComesBack) {
  const AlignCase& c = GetParam();
  StripLayout s;
  s.stitch = c.stitch;
  s.align = c.align;
  ASSERT_EQ(Analyze(s, c.mode), 0) << Log();
  EXPECT_NEAR(Data().m_vecStitching[0], c.stitch, 0.05);
  EXPECT_NEAR(Data().m_vecAlignment[0], c.align, 0.1) << Log();
  // The horizontal line is one piece on the sheet, so the row difference of its centres, right
  // minus left, is the shift by itself.
  EXPECT_NEAR(Data().m_HorizontalLineCenter[0][1] - Data().m_HorizontalLineCenter[0][0], c.align, 0.1);
  EXPECT_LT(Data().m_vecAlignmentAmplitude[0], 0.2);
  // Every slanted line of each side, paired, and the line difference.
  EXPECT_EQ(Data().m_AlignmentLines[0][0].size(), 8u);
  EXPECT_EQ(Data().m_Differences[0].size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignmentShiftTest,
                         testing::Values(AlignCase{"Aligned", CTaskAlignment::kModeCheck, 0, 0.0},
                                         AlignCase{"Half", CTaskAlignment::kModeCheck, 0, 0.5},
                                         AlignCase{"Down23", CTaskAlignment::kModeCheck, 0, 2.3},
                                         AlignCase{"Up17", CTaskAlignment::kModeCheck, 0, -1.7},
                                         // Calibration moves the left search column by the overlap ...
                                         AlignCase{"CalibrateOverlap", CTaskAlignment::kModeCalibrate, 4, 1.4},
                                         // ... and takes a gap off the left rows.
                                         AlignCase{"CalibrateGap", CTaskAlignment::kModeCalibrate, -3, -0.6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentAnalysisTest, CheckModeSeesTheOverlapInTheAlignment) {
  // Without the calibration's column move a slanted line is met one row
  // earlier per overlapping column.
  StripLayout s;
  s.stitch = 3;
  s.align = 1.0;
  ASSERT_EQ(Analyze(s, CTaskAlignment::kModeCheck), 0) << Log();
  // The slanted pairs read 1.0 - 3.0 = -2.0, while the horizontal line has the same row in every
  // column of a camera and keeps the true 1.0.
  EXPECT_NEAR(Data().m_Differences[0][0], 1.0 - 3.0, 0.1);
  EXPECT_NEAR(Data().m_Differences[0].back(), 1.0, 0.1);
}

struct OffsetCase {
  const char* name;
  int dropLeft;
  int dropRight;
  const char* offsetLine;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

class LineOffsetTest : public AlignmentAnalysisTest, public testing::WithParamInterface<OffsetCase> {};

TEST_P(LineOffsetTest, PairsTheSameSheetLines) {
  const OffsetCase& c = GetParam();
  StripLayout s;
  s.align = 1.2;
  s.dropLeft = c.dropLeft;
  s.dropRight = c.dropRight;
  ASSERT_EQ(Analyze(s), 0) << Log();
  const std::string log = Log();
  // One side starts with the sheet's second line, so the pairing has to shift by 1. Pairing by
  // index instead would compare different lines and add their spacing to every difference, and the
  // alignment would not come out as 1.2.
  EXPECT_NE(log.find(c.offsetLine), std::string::npos) << log;
  EXPECT_NEAR(Data().m_vecAlignment[0], 1.2, 0.1);
  EXPECT_LT(Data().m_vecAlignmentAmplitude[0], 0.2);
  // One camera lacks a slanted line, so 7 of the 8 pairs remain, and the horizontal line makes 8
  // differences.
  EXPECT_EQ(Data().m_Differences[0].size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineOffsetTest,
                         testing::Values(OffsetCase{"RightMissesFirst", 0, 1, "Offset Right\tAB\t1"},
                                         OffsetCase{"LeftMissesFirst", 1, 0, "Offset Left\tAB\t1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlignmentAnalysisTest, AmplitudeIsTheSpreadOfTheDifferencesAndTheLine) {
  StripLayout s;
  s.align = 0.5;
  s.zigzag = 2.0;
  ASSERT_EQ(Analyze(s), 0) << Log();
  const std::vector<double>& d = Data().m_Differences[0];
  ASSERT_EQ(d.size(), 9u);
  // Lines 0, 2, 4, 6 of the right camera lie two rows lower. A line's
  // centre comes from its two interpolated edges, a few hundredths of a row
  // off for lines that cover their end rows in part; the amplitude takes the
  // extremes.
  EXPECT_NEAR(d[0], 2.5, 0.1);
  EXPECT_NEAR(d[1], 0.5, 0.1);
  EXPECT_NEAR(d.back(), 0.5, 0.1);
  // The extremes are 2.5 and 0.5, so the spread is 2.0. Each may be off by the tolerance above,
  // hence the wider one here.
  EXPECT_NEAR(Data().m_vecAlignmentAmplitude[0], 2.0, 0.25);
  // The mean over all nine differences: 12.5 / 9, about 1.39. The horizontal line counts as much
  // as one slanted pair.
  EXPECT_NEAR(Data().m_vecAlignment[0], (4 * 2.5 + 4 * 0.5 + 0.5) / 9.0, 0.1);
}

TEST_F(AlignmentAnalysisTest, EveryAreaOfTheStripsIsMeasured) {
  StripLayout ab;
  ab.align = 1.0;
  StripLayout bc;
  bc.align = -2.0;
  bc.stitch = 2;
  Draw({ab, bc});
  ASSERT_EQ(m_task->Analyze(), 0) << Log();
  EXPECT_NEAR(Data().m_vecAlignment[0], 1.0, 0.1);
  EXPECT_NEAR(Data().m_vecStitching[1], 2.0, 0.05);
  EXPECT_NE(Log().find("Horizontal Line Center\tBC\tRight"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Limits of the check.

struct LimitCase {
  const char* name;
  double stitching;
  double alignment;
  double amplitude;
  int entry;
  // Used only as zero or not zero. The expected mask itself comes from a second task on which area
  // 1 is marked.
  uint32_t mask;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TestLimitsTest : public AlignmentAnalysisTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(TestLimitsTest, ComparesAndMarksTheArea) {
  const LimitCase& c = GetParam();
  StripLayout s;
  // Two areas, of which only the second gets values: the first stays as Reset left it and must
  // neither fail nor be marked.
  Draw({s, s});
  AlignmentData& d = Data();
  d.m_dLimitStitching = 1.0;
  d.m_dLimitAlignment = 0.5;
  d.m_dLimitAlignmentAmplitude = 2.0;
  d.m_vecStitching[1] = c.stitching;
  d.m_vecAlignment[1] = c.alignment;
  d.m_vecAlignmentAmplitude[1] = c.amplitude;
  EXPECT_EQ(m_task->TestLimits(), c.entry == 0 ? 0 : Code(c.entry));
  CTaskAlignment reference(&m_scanner);
  if (c.mask != 0)
    reference.SetHelpMaskStitchAreaFailed(1);
  EXPECT_EQ(m_task->GetHelpMask(), c.mask != 0 ? reference.GetHelpMask() : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TestLimitsTest,
                         testing::Values(LimitCase{"Within", 0.5, 0.2, 1.0, 0, 0},
                                         LimitCase{"AtTheLimits", -1.0, 0.5, 2.0, 0, 0},
                                         LimitCase{"Both", 1.5, -0.7, 1.0, 899, 1},
                                         LimitCase{"AlignmentOnly", 0.2, 0.7, 1.0, 900, 1},
                                         LimitCase{"StitchingOnly", -1.2, 0.0, 1.0, 899, 1},
                                         LimitCase{"AmplitudeMarksOnly", 0.0, 0.0, 2.5, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Pictures.

TEST_F(AlignmentAnalysisTest, FileNames) {
  EXPECT_EQ(CTaskAlignment::GetStitchAreaFileName(0, false), "StitchArea_AB.tif");
  EXPECT_EQ(CTaskAlignment::GetStitchAreaFileName(2, true), "StitchArea_CD_Corrected.tif");
}

struct CorrectedCase {
  const char* name;
  // Columns taken out at the seam when positive, or filled in with grey when negative: from 40
  // columns, 3 leaves 37 and -4 gives 44.
  int e;
  // Rows by which the right half is moved up; a negative value moves the left half up instead. The
  // height loses the amount either way, so from 30 rows 2 leaves 28 and -3 leaves 27.
  int f;
};

void PrintTo(const CorrectedCase& c, std::ostream* os) { *os << c.name; }

class CorrectedPictureTest : public testing::TestWithParam<CorrectedCase> {};

TEST_P(CorrectedPictureTest, MovesBothHalves) {
  const CorrectedCase& c = GetParam();
  const int w = 40, H = 30;
  CPicture source;
  ASSERT_TRUE(source.CreateFilled(100, w, H, PIC_GRAY, 0, 0, 0));
  // Each pixel tells its source: the left half holds its row, 0 to 29, the right half 100 plus its
  // row. The two ranges do not meet, so a shifted or misplaced half shows in the values.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < w; ++x)
      source.m_Buffer[y * w + x] = static_cast<uint8_t>(x < w / 2 ? y : 100 + y);
  CPicture out;
  ASSERT_TRUE(CTaskAlignment::BuildCorrectedPicture(source, c.e, c.f, out));
  ASSERT_EQ(out.m_iWidth, w - c.e);
  ASSERT_EQ(out.m_iHeight, H - std::abs(c.f));
  // An overlap is taken from the left half only. With e = 3 the left keeps 17 columns and the
  // right its 20; with e = -4 both keep 20 with 4 grey columns between.
  const int left = w / 2 - std::max(c.e, 0);
  const int fill = std::max(-c.e, 0);
  for (int y = 0; y < out.m_iHeight; ++y) {
    const uint8_t* row = out.m_Buffer + y * out.m_iWidth;
    EXPECT_EQ(row[0], y + std::max(-c.f, 0));
    EXPECT_EQ(row[left - 1], y + std::max(-c.f, 0));
    for (int x = left; x < left + fill; ++x)
      EXPECT_EQ(row[x], 128);
    EXPECT_EQ(row[left + fill], 100 + y + std::max(c.f, 0));
    EXPECT_EQ(row[out.m_iWidth - 1], 100 + y + std::max(c.f, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CorrectedPictureTest,
                         testing::Values(CorrectedCase{"Same", 0, 0}, CorrectedCase{"Overlap", 3, 2},
                                         CorrectedCase{"Gap", -4, -3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CorrectedPictureSizes, NothingWhenTheSizeIsNotPositive) {
  CPicture source;
  ASSERT_TRUE(source.CreateFilled(100, 40, 30, PIC_GRAY, 9, 9, 9));
  CPicture out;
  // The first two calls bring height or width to 0. With 21 the width would still be 19, but the
  // left half would keep 20 - 21 = -1 columns, so that is refused as well.
  EXPECT_FALSE(CTaskAlignment::BuildCorrectedPicture(source, 0, 30, out));
  EXPECT_FALSE(CTaskAlignment::BuildCorrectedPicture(source, 40, 0, out));
  EXPECT_FALSE(CTaskAlignment::BuildCorrectedPicture(source, 21, 0, out));
}

TEST_F(AlignmentAnalysisTest, SavedScansLoadBackAndCorrectedScansAreWritten) {
  StripLayout s;
  s.stitch = -3;
  s.align = 2.0;
  Draw({s});
  m_task->m_bSaveCorrectedScans = true;
  ASSERT_EQ(m_task->SaveScan(), 0);
  ASSERT_TRUE(fs::exists(m_root.path() + "/result/StitchArea_AB.tif"));
  // Frees the drawn pictures so that the analysis can only see what LoadScans reads back from the
  // saved files.
  m_task->m_StitchAreaScan.FreeAreaPictures();
  m_task->SetLoadScansPath(m_root.path() + "/result");
  ASSERT_EQ(m_task->LoadScans(), 0);
  ASSERT_EQ(m_task->Analyze(), 0) << Log();
  // Without the calibration's column move the gap adds to the line pairs'
  // differences (not to the horizontal line's).
  EXPECT_NEAR(Data().m_vecAlignment[0], (8 * (2.0 + 3.0) + 2.0) / 9.0, 0.1);
  // This file appears without a call to SaveCorrectedScans here, because m_bSaveCorrectedScans was
  // set before Analyze.
  CPicture corrected;
  ASSERT_EQ(corrected.ReadTiff((m_root.path() + "/result/StitchArea_AB_Corrected.tif").c_str()), 0);
  EXPECT_EQ(corrected.m_iWidth, 2 * 254 + 3);
  // The drawn picture has 457 rows, from 457.2. The measured alignment is (8 * 5 + 2) / 9 = 4.67,
  // rounded to 5, and that many rows are lost.
  EXPECT_EQ(corrected.m_iHeight, static_cast<int>(1.8 * 254) - 5);
  // The gap of three columns lies at 254 to 256, so column 255 of the first row is inside the
  // grey.
  EXPECT_EQ(corrected.m_Buffer[254 + 1], 128);
}

TEST_F(AlignmentAnalysisTest, LoadingMissingScansFails) {
  m_task->SetAreaCount(1);
  m_task->SetLoadScansPath(m_root.path() + "/nothing");
  EXPECT_NE(m_task->LoadScans(), 0);
}

// ---------------------------------------------------------------------------
// Result lines.

class AlignmentResultLinesTest : public AlignmentAnalysisTest {
 protected:
  void SetUp() override {
    AlignmentAnalysisTest::SetUp();
    m_ini.Load(m_root.path() + "/result.ini");
    // The task gets the address of m_ini, a member of this derived fixture that is destroyed
    // before the base's m_task. Results have to be written before the test ends.
    m_task->SetResultStore(true, &m_ini);
  }
  CIni m_ini;
};

TEST_F(AlignmentResultLinesTest, CheckLinesShowTheLimits) {
  StripLayout s;
  Draw({s, s});
  AlignmentData& d = Data();
  d.m_dLimitStitching = 1.25;
  d.m_dLimitAlignment = 0.5;
  d.m_dLimitAlignmentAmplitude = 3.0;
  // 1.25 at its limit passes, and -1.5 fails by its size. The values are shown with two decimals,
  // while the plain limit lines drop trailing zeros: 0.5 and 3.
  d.m_vecStitching = {1.25, -1.5};
  d.m_vecAlignment = {-0.5, 0.123};
  d.m_vecAlignmentAmplitude = {1.0, 3.5};
  m_task->m_iScanResolution = 600;
  m_task->WriteResults();
  const std::string sec = "CheckAlignment";
  EXPECT_EQ(m_ini.GetString(sec, "StitchingCorrection_AB", ""), "1.25\t(<=1.25) OK");
  EXPECT_EQ(m_ini.GetString(sec, "StitchingCorrection_BC", ""), "-1.50\t(<=1.25) Failed");
  EXPECT_EQ(m_ini.GetString(sec, "AlignmentCorrection_AB", ""), "-0.50\t(<=0.50) OK");
  EXPECT_EQ(m_ini.GetString(sec, "AlignmentCorrection_BC", ""), "0.12\t(<=0.50) OK");
  // The amplitude key has two underscores before the area letters, unlike the other two.
  EXPECT_EQ(m_ini.GetString(sec, "AlignmentAmplitude__BC", ""), "3.50\t(<=3.00) Failed");
  EXPECT_EQ(m_ini.GetString(sec, "LimitStitching", ""), "1.25");
  EXPECT_EQ(m_ini.GetString(sec, "LimitAlignment", ""), "0.5");
  EXPECT_EQ(m_ini.GetString(sec, "LimitAlignmentAmplitude", ""), "3");
}

TEST_F(AlignmentResultLinesTest, CalibrationLinesShowOnlyTheAmplitudeLimit) {
  StripLayout s;
  Draw({s}, CTaskAlignment::kModeCalibrate);
  m_task->m_strSection = "CalibrateAlignment";
  Data().m_vecStitching = {2.346};
  Data().m_dLimitAlignmentAmplitude = 4.0;
  m_task->WriteResults();
  const std::string sec = "CalibrateAlignment";
  EXPECT_EQ(m_ini.GetString(sec, "StitchingCorrection_AB", ""), "2.35");
  EXPECT_EQ(m_ini.GetString(sec, "AlignmentCorrection_AB", ""), "0.00");
  EXPECT_EQ(m_ini.GetString(sec, "AlignmentAmplitude__AB", ""), "0.00\t(<=4.00) OK");
  // The default "none" comes back only when the key is absent, so this shows that no such line was
  // written.
  EXPECT_EQ(m_ini.GetString(sec, "LimitStitching", "none"), "none");
  EXPECT_EQ(m_ini.GetString(sec, "LimitAlignmentAmplitude", ""), "4");
}

}  // namespace
}  // namespace qln::worker

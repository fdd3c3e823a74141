// The ALE and Y axis scaling measurement: the limits it starts with, the Y
// pre-correction, the X values from the marks of the lens measurement, the
// checks at their limits, the evaluation's order, the failing ruler, the
// Y lines of the strips, a stalled scan, the run's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "BlockScanRig.h"
#include "PaperWaitStops.h"
#include "colourstitchlens/LensCorrection.h"
#include "errors/ErrorTables.h"
#include "measure/ScalingTest2010.h"
#include "settings/TaskSettingsScaling.h"

namespace scalingtest2010test {
namespace {

using blockscanrig::BlockScanRig;
using qln::worker::ScalingLimits;

// 467 mm in inches, so 600 * kLine is the distance in rows that an undistorted ruler has at 600
// dpi, about 11031.5.
constexpr double kLine = C2010ScalingTest::kRulerLineDistanceInch;

// The worker reports numbers converted by ToQlnResult, so expected codes go through the same
// conversion before they are compared. Results passed on unconverted, such as -1005 for a lost
// scanner, are compared as they are.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Drives C2010ScalingTest over the scripted scanner at three depths: whole runs with the
// measurement replaced by MeasureGives, single checks on hand-filled result records, and real
// scans of streamed lines.
class ScalingTest2010Test : public BlockScanRig {
protected:
    void SetUp() override
    {
        BlockScanRig::SetUp();
        // Two cameras of 600 pixels and a transfer buffer of 1 MiB, 10 lines, 36 inches wide at
        // 600 dpi. The 36 inches matter to the skew and ruler position checks, which derive the
        // rulers' distance from them.
        Configure({600, 600}, 1, 1 << 20, 10, 36.0, 600);
        m_test.SetScanner(&m_s);
        m_test.SetLimits(&C2010ScalingTest::kNormalLimits, &C2010ScalingTest::kExtendedLimits);
        m_test.m_iResolution = 600;
    }
    void SetYCalibration(double percent)
    {
        // Buffer 0 holds the Y calibration in thousandths of a percent as a signed big-endian
        // 32-bit number. 0.35 becomes 350, bytes 00 00 01 5E; -1.5 becomes -1500, bytes FF FF FA
        // 24. Rounding comes before the cast so that 0.35 * 1000 cannot fall to 349.
        const auto v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(percent * 1000)));
        m_scanner.buffers[0] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    double YCalibration()
    {
        // Reads back through the scanner object, not from the rig's buffer, so a value that Run
        // wrote is decoded the way the product code decodes it.
        double y = 0;
        EXPECT_EQ(m_s.Scaling().GetY_Percent(y, CScaling::Calibration), 0);
        return y;
    }
    void SetScannerType(int type)
    {
        // The type sits in inquiry page 0xC1 at offset 4. Pages already read are dropped and the
        // handle attached again, so that the next question about the type sees the new value.
        SetBE32(0xC1, 4, static_cast<uint32_t>(type));
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
    }
    // A measurement that gives the uncorrected pass these Y distances.
    void MeasureGives(double y1, double y2)
    {
        // The two distances are captured by value because the function runs later, inside Run. It
        // fills the record of the pass in progress, chosen by m_bCorrectedPass, and resets it
        // first so that failure flags of an earlier row do not survive into the next one.
        m_test.m_Measure = [=](C2010ScalingTest& t) {
            ++m_measures;
            C2010ScalingTestResult& r = *t.GetResult(t.m_bCorrectedPass);
            r.Reset();
            r.m_iResolution = 600;
            r.m_dYDistance[0] = y1;
            r.m_dYDistance[1] = y2;
            r.m_bStarted = r.m_bDone = true;
            return 0;
        };
        m_scanner.lastRead[0x80 << 16] = {0, Status(4, 0x30)};
    }
    // Marks of one camera: n marks from `first`, `step` apart.
    static void Marks(CLensCameraData& camera, int n, double first, double step, int width)
    {
        // The count and the centres belong together: readers take the last mark at index count -
        // 1, so n must be at least 1 for a usable camera and must not exceed the room in
        // ptr_dCenter. The tests here use 14 to 20.
        camera.m_iCountCenter = n;
        for (int j = 0; j < n; ++j)
            camera.ptr_dCenter[static_cast<size_t>(j)] = first + j * step;
        camera.m_CameraPicture.m_iWidth = width;
    }

    C2010ScalingTest m_test;
    // Counts calls of the replaced measurement, which is how a test proves that a pass was refused
    // or that no verification pass followed. It keeps counting across rows unless a test sets it
    // back.
    int m_measures = 0;
};

TEST_F(ScalingTest2010Test, TheLimitsStartWithTheirNormalAndExtendedValues)
{
    // The same figures are kept twice, in the static records of the measurement and in the
    // defaults of the task settings. Both are compared with this one table, so a changed limit has
    // to be changed in both places and here.
    const ScalingLimits normal{0.071047, 0.3, 0, 0.08, -0.08, 0.08, -0.08, 1.2};
    // The extended X limits are lopsided, +0.1 % against -0.3 %, unlike the symmetrical normal
    // ones of 0.08 %. Swapping a maximum with its minimum would therefore show up here.
    const ScalingLimits extended{0.1776175, 0.35, 0, 0.1, -0.3, 0.1, -0.3, 1.2};
    qln::worker::CTaskSettingsCalibrateScaling settings;
    // The tuples hold plain pointers into the settings object, which must outlive the loop.
    for (const auto& [mine, settingsOnes, want] :
         {std::tuple{&C2010ScalingTest::kNormalLimits, settings.NormalLimits.get(), &normal},
          std::tuple{&C2010ScalingTest::kExtendedLimits, settings.ExtendedLimits.get(), &extended}}) {
        for (const ScalingLimits* l : {mine, static_cast<const ScalingLimits*>(settingsOnes)}) {
            EXPECT_DOUBLE_EQ(l->Y1Y2_DegreesPerMeter, want->Y1Y2_DegreesPerMeter);
            EXPECT_DOUBLE_EQ(l->YAxisLimit_Pct, want->YAxisLimit_Pct);
            EXPECT_DOUBLE_EQ(l->MylarCorrection, want->MylarCorrection);
            EXPECT_DOUBLE_EQ(l->XLength_Max_Pct, want->XLength_Max_Pct);
            EXPECT_DOUBLE_EQ(l->XLength_Min_Pct, want->XLength_Min_Pct);
            EXPECT_DOUBLE_EQ(l->SingleCameraLimit_Max_Pct, want->SingleCameraLimit_Max_Pct);
            EXPECT_DOUBLE_EQ(l->SingleCameraLimit_Min_Pct, want->SingleCameraLimit_Min_Pct);
            EXPECT_DOUBLE_EQ(l->SingleCameraWorstDiff_Pct, want->SingleCameraWorstDiff_Pct);
        }
    }
}

TEST_F(ScalingTest2010Test, TheYPreCorrectionMovesTheCalibrationByTheMeanDeviation)
{
    struct Case {
        const char* what;
        double before, e1, e2, after;
        bool failed;
    } cases[] = {
        {"exactly 467 mm: unchanged", 0.35, 0.0, 0.0, 0.35, false},
        {"+0.5 % and +0.3 %: 0.4 lower", 0.2, 0.5, 0.3, -0.2, true},
        {"a computed 2.3 % is written as 1.9", 1.9, -0.4, -0.4, 1.9, true},
        {"and -2.3 % as -1.9", -1.5, 0.8, 0.8, -1.9, true},
        {"within the tolerance", 0.0, 0.29, -0.1, -0.095, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetYCalibration(c.before);
        MeasureGives(600 * kLine * (1 + c.e1 / 100), 600 * kLine * (1 + c.e2 / 100));
        // With the lens measurement and the verification pass switched off, the result of Run
        // depends on the Y correction alone.
        m_test.m_bMeasureALE = false;
        m_test.m_bYPreCorrection = true;
        m_test.m_bVerifyCorrected = false;
        // A deviation beyond the Y limit is flagged in the record but does not fail the run here:
        // rows with 0.5 % and 0.8 % still return 0, since the correction is what deals with them.
        EXPECT_EQ(m_test.Run(), 0);
        // The scanner stores steps of 0.001 %, so the tolerance allows for one step lost in
        // conversion.
        EXPECT_NEAR(YCalibration(), c.after, 0.0011);
        // The flag and the correction are independent. With 0.29 % and -0.1 % both sides are
        // inside the limit and nothing is flagged, yet the mean of 0.095 is still taken off the
        // calibration.
        EXPECT_EQ(m_test.GetResult(false)->m_bYFailed, c.failed);
        double deviation = 0, length = 0;
        m_test.CheckYScale(false, 0, deviation, length);
        EXPECT_NEAR(deviation, c.e1, 1e-9);
        // The length is the measured distance in millimetres: +0.5 % gives 467 * 1.005 = 469.335.
        EXPECT_NEAR(length, 467.0 * (1 + c.e1 / 100), 1e-6);
    }
}

// A distance of -1 means that the ruler's lines were not found. One such side is enough to leave
// the calibration alone, because a mean that includes -1 would push it to its limit.
TEST_F(ScalingTest2010Test, AYRulerWithoutLinesLeavesTheCalibrationAndEndsWith951AfterTheAle)
{
    for (const auto& [y1, y2] : {std::pair{-1.0, 600 * kLine}, std::pair{600 * kLine, -1.0}, std::pair{-1.0, -1.0}}) {
        SetYCalibration(0.25);
        MeasureGives(y1, y2);
        m_test.m_bMeasureALE = true;
        m_test.m_bYPreCorrection = true;
        m_test.m_bVerifyCorrected = true;
        // Set back for each row, since the check below expects exactly one pass in spite of
        // m_bVerifyCorrected.
        m_measures = 0;
        EXPECT_EQ(m_test.Run(), Code(951));
        EXPECT_NEAR(YCalibration(), 0.25, 1e-9);
        EXPECT_TRUE(m_test.GetResult(false)->m_bYFailed);
        // The uncorrected pass only: no verification follows.
        EXPECT_EQ(m_measures, 1);
    }
}

// Run needs a scanner and both limit records; lacking one of them it gives 1261 before it
// measures.
TEST_F(ScalingTest2010Test, RunWithoutBothLimitRecordsScansNothing)
{
    MeasureGives(600 * kLine, 600 * kLine);
    C2010ScalingTest fresh;
    fresh.SetScanner(&m_s);
    // The fresh object gets the counting measurement too, otherwise m_measures would stay 0
    // whether or not Run had gone ahead.
    fresh.m_Measure = m_test.m_Measure;
    EXPECT_EQ(fresh.Run(), Code(1261));
    fresh.SetLimits(&C2010ScalingTest::kNormalLimits, nullptr);
    EXPECT_EQ(fresh.Run(), Code(1261));
    EXPECT_EQ(m_measures, 0);
    C2010ScalingTest noScanner;
    noScanner.SetLimits(&C2010ScalingTest::kNormalLimits, &C2010ScalingTest::kExtendedLimits);
    EXPECT_EQ(noScanner.Run(), Code(1261));
}

TEST_F(ScalingTest2010Test, XValuesComeFromTheMarksOfEveryCamera)
{
    // Pixels in one centimetre at 600 dpi, about 236.22. The marks are one centimetre apart, so
    // this is also their ideal spacing.
    const double d = 600 / 2.54;
    struct Case {
        const char* what;
        int cameras;
        // Camera 1's first mark behind camera 0's end is the gap less what
        // camera 0 holds behind its last mark.
        double gap;
        double stretch;  // marks' spacing is d x (1 + stretch)
        double expectedCm;
    } cases[] = {
        {"one camera: E = (n - 1) d", 1, 0, 0.001, 19},
        {"a gap of 1.5 d adds one centimetre", 2, 1.5, 0.0, 19 + 19 + 1},
        {"a gap of 1.6 d adds two", 2, 1.6, 0.0, 19 + 19 + 2},
        {"a gap of d adds one", 2, 1.0, 0.0, 19 + 19 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cameras are 6000 pixels wide here, the same width that Marks puts into the camera
        // pictures. The distance across the joint of two cameras is worked out from that width.
        Configure(std::vector<int>(static_cast<size_t>(c.cameras), 6000), 1, 1 << 20, 10, 36.0, 600);
        CLensCorrection lens;
        const double step = d * (1 + c.stretch);
        Marks(lens.m_Camera[0], 20, 100.0, step, 6000);
        // Places camera 1 so that the last mark of camera 0 and the first of camera 1 are gap * d
        // apart. With a gap of d the first centre is 236.22 - (6000 - 4588.19) = -1175.59; a
        // negative column is fine because only the arithmetic is tested.
        if (c.cameras == 2)
            Marks(lens.m_Camera[1], 20, c.gap * d - (6000 - (100.0 + 19 * step)), step, 6000);
        C2010ScalingTestResult r;
        r.m_iResolution = 600;
        ASSERT_TRUE(m_test.AnalyseX(lens, r));
        // The measured span runs from the first mark of the first camera to the last mark of the
        // last one, here (38 + gap) * d for two cameras without stretch.
        const double A = c.cameras == 1 ? 19 * step : (6000 - 100.0) + lens.m_Camera[1].ptr_dCenter[19];
        // The expected span is in whole centimetres, so the gap is rounded, with one half going
        // down. A gap of 1.5 d gives 39.5 against 39 and a deviation of -1.28 %; 1.6 d gives 39.6
        // against 40 and +1 %.
        EXPECT_NEAR(r.m_dTotalDeviation, (1 - A / (c.expectedCm * d)) * 100, 1e-9);
        EXPECT_NEAR(r.m_dTotalLength, A * 10 / d, 1e-9);
        for (int i = 0; i < c.cameras; ++i) {
            // The sign is that of expected minus measured: marks spaced 0.1 % too wide give -0.1
            // %.
            EXPECT_NEAR(r.m_dCameraDeviation[static_cast<size_t>(i)], -c.stretch * 100, 1e-9);
            EXPECT_NEAR(r.m_dCameraLength[static_cast<size_t>(i)], 19 * step * 25.4 / 600, 1e-9);
            EXPECT_NEAR(r.m_dCameraWorstDeviation[static_cast<size_t>(i)], 0.0, 1e-9);
        }
    }
    // The worst deviation: the largest step over the smallest.
    Configure({6000}, 1, 1 << 20, 10, 36.0, 600);
    CLensCorrection lens;
    Marks(lens.m_Camera[0], 16, 50.0, d, 6000);
    // Shifting the upper eight marks together widens a single step, from mark 7 to mark 8, to 1.02
    // d. The largest step over the smallest is then 1.02, hence 2.0 %, while the spacing inside
    // each half stays d.
    for (int j = 8; j < 16; ++j)
        lens.m_Camera[0].ptr_dCenter[static_cast<size_t>(j)] += d * 0.02;
    C2010ScalingTestResult r;
    r.m_iResolution = 600;
    ASSERT_TRUE(m_test.AnalyseX(lens, r));
    EXPECT_NEAR(r.m_dCameraWorstDeviation[0], 2.0, 1e-9);
}

TEST_F(ScalingTest2010Test, EveryCheckJudgesAtItsLimit)
{
    // The corrected pass is judged by the normal limits: 0.0801 already fails although the
    // extended maximum is 0.1.
    C2010ScalingTestResult& r = *m_test.GetResult(true);
    r.m_iResolution = 600;
    double a = 0, b = 0;
    struct Case {
        const char* what;
        double value;
        bool total, camera;
    } cases[] = {
        {"exactly at the upper limit", 0.08, false, true},
        {"exactly at the lower limit", -0.08, false, true},
        {"inside", 0.0799, true, true},
        {"outside", 0.0801, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // CheckCameraX shares one flag between the cameras, so it is cleared by hand for each row.
        // m_bTotalXFailed needs no clearing: the row "inside" expects it false right after two
        // failing rows, so CheckTotalX writes it both ways.
        r.m_bCameraXFailed = false;
        r.m_dTotalDeviation = c.value;
        r.m_dCameraDeviation[2] = c.value;
        // The two checks treat the limit itself differently: 0.08 fails for the total width and
        // passes for a single camera. Keep that difference when the comparisons are touched.
        EXPECT_EQ(m_test.CheckTotalX(true, a, b), c.total);
        EXPECT_EQ(r.m_bTotalXFailed, !c.total);
        EXPECT_EQ(m_test.CheckCameraX(true, 2, a, b), c.camera);
        EXPECT_EQ(r.m_bCameraXFailed, !c.camera);
    }
    r.m_dCameraWorstDeviation[1] = 1.2;
    EXPECT_TRUE(m_test.CheckCameraWorst(true, 1, a));
    // The worst deviation is judged by its size without the sign; 1.2 itself still passes.
    r.m_dCameraWorstDeviation[1] = -1.2001;
    EXPECT_FALSE(m_test.CheckCameraWorst(true, 1, a));
    EXPECT_TRUE(r.m_bCameraWorstFailed);
    // Skew: the difference of the two Y distances over the rulers' distance.
    const double base = (36.0 - 2.0) * 600;
    r.m_dYDistance[0] = 600 * kLine;
    // Turns a skew in degrees per metre back into rows. 0.07 over 0.467 m is 0.03269 degrees,
    // which over 20400 pixels between the rulers is 11.64 rows. The limit of 0.071047 lies at
    // about 11.81 rows, so the 11.97 rows of 0.072 fail.
    r.m_dYDistance[1] = 600 * kLine + base * std::tan(0.07 * 0.467 * M_PI / 180);
    EXPECT_TRUE(m_test.CheckSkew(true, a));
    EXPECT_NEAR(a, 0.07, 1e-9);
    EXPECT_NEAR(r.m_dSkew, 0.07, 1e-9);
    r.m_dYDistance[1] = 600 * kLine + base * std::tan(0.072 * 0.467 * M_PI / 180);
    EXPECT_FALSE(m_test.CheckSkew(true, a));
    EXPECT_TRUE(r.m_bSkewFailed);
    // The rulers lie one inch inside each edge of the 36 inches, which gives the 34 inches used as
    // the base above.
    EXPECT_DOUBLE_EQ(m_test.GetLeftRulerPosition(), 1.0);
    EXPECT_DOUBLE_EQ(m_test.GetRightRulerPosition(), 35.0);
}

// Evaluate runs its checks in a fixed order and each failure overwrites the one before: skew 952,
// total X 953, cameras 955, then too few marks 950. Reordering the checks changes which code the
// user sees.
TEST_F(ScalingTest2010Test, TheEvaluationsLastFailureWins)
{
    const double d = 600 / 2.54;
    struct Case {
        const char* what;
        int type;
        double skewRows, total, camera;
        int marks;
        int expected;
    } cases[] = {
        {"all within", 2, 0, 0, 0, 20, 0},
        {"skew and total X: 953", 2, 50, 0.5, 0, 20, 953},
        {"skew only: 952", 2, 50, 0, 0, 20, 952},
        {"a camera: 955", 2, 0, 0, 0.5, 20, 955},
        {"type 7: no camera deviation fails", 7, 0, 0, 0.5, 20, 0},
        {"type 8: fewer than 15 marks still give 950", 8, 0, 0, 0.5, 14, 950},
        {"fewer than 15 marks after a camera failure: 950", 2, 0, 0, 0.5, 14, 950},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The type decides whether camera deviations count. Type 7 passes with 0.5 % on a camera
        // that gives 955 on type 2, while the mark count is still judged on type 8.
        SetScannerType(c.type);
        m_test.m_bCorrectedPass = true;
        C2010ScalingTestResult& r = *m_test.GetResult(true);
        r.Reset();
        r.m_iResolution = 600;
        r.m_dYDistance[0] = 600 * kLine;
        // 50 rows are a skew of 0.30 degrees per metre. They also make this ruler 0.45 % too long,
        // beyond the Y limit of 0.3 %, and still the code is 952 and not a Y code.
        r.m_dYDistance[1] = 600 * kLine + c.skewRows;
        r.m_dTotalDeviation = c.total;
        for (int i = 0; i < 2; ++i) {
            // Only the second camera deviates, so a check that stopped after the first one would
            // miss it.
            r.m_dCameraDeviation[static_cast<size_t>(i)] = i == 1 ? c.camera : 0.0;
            r.m_dCameraWorstDeviation[static_cast<size_t>(i)] = 0.1;
            // The number of marks is taken from the lens record of the pass, not from the result
            // record, so both have to be filled.
            Marks(m_test.Lens(true).m_Camera[i], c.marks, 10, d, 600);
        }
        EXPECT_EQ(m_test.Evaluate(), c.expected == 0 ? 0 : Code(c.expected));
        // m_iResult is not set back between rows. The type 7 row expects 0 right after a 955, so
        // Evaluate must start from a clean result.
        EXPECT_EQ(m_test.m_iResult, c.expected == 0 ? 0 : Code(c.expected));
    }
}

TEST_F(ScalingTest2010Test, AFailingRulerMeasurementGives957Or950AndSavesTheRuler)
{
    struct Case {
        const char* what;
        bool picture;
        int expected;
    } cases[] = {
        {"no ruler picture at all", false, 957},
        {"a ruler picture without marks", true, 950},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = m_root.sub(c.picture ? "ale/blank/" : "ale/none/");
        m_test.SetSaveOptions(false, true, folder.c_str());
        // Analyse is called without Run, so the test sets the result and the pass that Run would
        // otherwise have set.
        m_test.m_iResult = 0;
        m_test.m_bCorrectedPass = false;
        CPicture& ruler = m_test.m_PartScan.m_RulerPicture;
        // An empty picture stands for a scan that never reached the ruler.
        ruler.Free();
        if (c.picture) {
            ASSERT_TRUE(ruler.CreateFilled(600, 1200, 300, PIC_GRAY, 200, 200, 200));
            ruler.SetCameraPixels(0, 600);
            ruler.SetCameraPixels(1, 600);
        }
        // Started without done is how a failed pass is recognised. The picture is saved under the
        // error name when there is one; without a picture there is nothing to save and the code is
        // 957.
        m_test.Analyse();
        EXPECT_EQ(m_test.m_iResult, Code(c.expected));
        EXPECT_TRUE(m_test.GetResult(false)->m_bStarted);
        EXPECT_FALSE(m_test.GetResult(false)->m_bDone);
        EXPECT_EQ(std::filesystem::exists(folder + "ALE_ERROR.tif"), c.picture);
        EXPECT_FALSE(std::filesystem::exists(folder + "ALE_NO_ERROR.tif"));
    }
}

TEST_F(ScalingTest2010Test, TheYLinesOfBothStripsGiveTheirDistances)
{
    const int R = 50;
    m_test.m_iResolution = R;
    struct Case {
        const char* what;
        int firstRow, height, secondRow;
        double distance;
    } cases[] = {
        {"wide lines 919 rows apart", 100, 10, 1019, 919.0},
        {"lines thinner than 4 mm are not counted", 100, 5, 1019, -1.0},
        {"no second line", 100, 10, -1, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (CPicture* strip : {&m_test.m_PartScan.m_Y1Picture, &m_test.m_PartScan.m_Y2Picture}) {
            ASSERT_TRUE(strip->CreateFilled(R, R, 1300, PIC_GRAY, 220, 220, 220));
            for (int y = 0; y < 1300; ++y)
                for (int x = 0; x < R; ++x) {
                    // A second row of -1 means no second line; without the test for it the band
                    // would cover rows 0 to 8.
                    const bool ink = (y >= c.firstRow && y < c.firstRow + c.height) ||
                                     (c.secondRow >= 0 && y >= c.secondRow && y < c.secondRow + c.height);
                    if (ink)
                        strip->m_Buffer[y * R + x] = 20;
                }
        }
        m_test.m_PartScan.m_iFirstLineLeft = c.firstRow;
        // The right strip's hint points three rows into the line, not at its edge. The same centre
        // must come out, so the hint is a place to start from and not the result.
        m_test.m_PartScan.m_iFirstLineRight = c.firstRow + 3;
        C2010ScalingTestResult r;
        r.m_iResolution = R;
        m_test.AnalyseY(r);
        for (int side = 0; side < 2; ++side) {
            EXPECT_NEAR(r.m_dYDistance[side], c.distance, 1e-9) << side;
            // The first centre is kept even when the second line is not found and the distance is
            // -1. For rows 100 to 109 it is 105.0, the middle of the half-open range.
            if (c.height == 10)
                EXPECT_NEAR(r.m_dFirstLineCenter[side], c.firstRow + 5.0, 1e-9);
        }
    }
}

TEST_F(ScalingTest2010Test, FindLineInColumnTakesTheFirstDarkRunAfterTheDarkStart)
{
    CPicture pic;
    ASSERT_TRUE(pic.CreateFilled(50, 3, 60, PIC_GRAY, 200, 200, 200));
    auto column = [&](std::vector<std::pair<int, int>> runs) {
        for (int y = 0; y < 60; ++y)
            pic.m_Buffer[y * 3 + 1] = 200;
        // Runs are half-open: {10, 14} darkens rows 10 to 13, which gives the centre 12.0 and the
        // width 4.0.
        for (auto [from, to] : runs)
            for (int y = from; y < to; ++y)
                pic.m_Buffer[y * 3 + 1] = 0;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> runs;
        int first, last;
        bool found;
        double centre, width;
    } cases[] = {
        {"one run", {{10, 14}}, 0, 59, true, 12.0, 4.0},
        {"dark at the start is skipped", {{0, 5}, {20, 22}}, 0, 59, true, 21.0, 2.0},
        {"a run that does not end is no line", {{50, 60}}, 0, 59, false, 0, 0},
        {"rows outside the picture are left out", {{10, 14}}, -20, 500, true, 12.0, 4.0},
        {"nothing dark", {}, 0, 59, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        column(c.runs);
        // The value -7 cannot come from a search and shows that the centre is left untouched when
        // no line is found. Callers can therefore keep a default in it.
        double centre = -7, width = -7;
        // A run counts once both its edges have been seen. One that is dark from the first row has
        // no visible start, and one that reaches the last row has no visible end.
        EXPECT_EQ(FindLineInColumn(pic, 1, c.first, c.last, 100, centre, 0, &width), c.found);
        if (c.found) {
            EXPECT_NEAR(centre, c.centre, 1e-9);
            EXPECT_NEAR(width, c.width, 1e-9);
        } else {
            EXPECT_EQ(centre, -7);
        }
    }
    double centre = 0;
    // The picture is three columns wide, so 0 to 2 are valid and the columns on either side are
    // refused.
    EXPECT_FALSE(FindLineInColumn(pic, 3, 0, 59, 100, centre, 0));
    EXPECT_FALSE(FindLineInColumn(pic, -1, 0, 59, 100, centre, 0));
}

TEST_F(ScalingTest2010Test, ACancelBeforeTheScanGives120AndScansNothing)
{
    CCancel::RequestCancel();
    // Scan returns nothing and reports through m_iResult, so a value left over from before would
    // be mistaken for its outcome.
    m_test.m_iResult = 0;
    m_test.Scan();
    EXPECT_EQ(m_test.m_iResult, Code(120));
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
    EXPECT_TRUE(Logged("CCancel::IsCancelRequested()"));
}

TEST_F(ScalingTest2010Test, AStalledScanWithTheStopStartCheckGives1087)
{
    // 12 inches at 50 dpi, blocks of 40 lines; the seventh read comes 5 s late.
    Configure({300, 300}, 1, 600 * 40, 1300, 12.0, 50);
    m_test.m_iResolution = 50;
    for (bool check : {false, true}) {
        SCOPED_TRACE(check);
        // The rig's stream counters go back to the start so that the second scan gets the whole
        // page again and "the seventh read" means the seventh of this scan.
        m_scanner.sent = 0;
        m_scanner.streaming = false;
        m_scanner.imageReads = 0;
        // Time passes on the rig's own clock, so the five seconds cost the test no waiting.
        m_scanner.onImageRead = [this](int read) { m_clock.clock().Advance(read == 7 ? 5000 : 100); };
        m_test.m_bStopStartCheck = check;
        m_test.m_iResult = 0;
        m_test.Scan();
        EXPECT_EQ(m_test.m_iResult, check ? Code(1087) : 0);
        // A stall does not cut the scan short: all 1300 rows arrive in both rounds, and the check
        // changes nothing but the result.
        EXPECT_EQ(m_test.m_PartScan.m_Y1Picture.m_iHeight, 1300);
    }
}

// On a pipeline scanner with the lens correction the pass selects its table
// again after the scan, behind a paper wait: a cancel or a lost scanner there
// is the pass's result, unless the scan had stalled before.
TEST_F(ScalingTest2010Test, ACancelOrALostScannerAtTheSecondSelectionIsThePassesResultAfterAnEarlierStall)
{
    using qlntest::PaperWaitStop;
    Configure({300, 300}, 1, 600 * 40, 1300, 12.0, 50);
    // These two bytes of page 0xC1 switch on the behaviour described above; the pages are then
    // read afresh, as in SetScannerType.
    Page(0xC1, 124) = 1;
    Page(0xC1, 86) = 1;
    m_s.ClearInquiryPages();
    m_s.AttachHandle(100);
    m_test.m_iResolution = 50;
    struct Row {
        bool stall;
        PaperWaitStop how;
        int want;
    };
    // A lost scanner gives -1005 and a cancel 120, but a stall noticed earlier keeps its 1087 in
    // both cases. The first failure wins here, the opposite of Evaluate.
    for (const Row& row : {Row{false, PaperWaitStop::Lost, -1005}, Row{false, PaperWaitStop::Cancel, Code(120)},
                           Row{true, PaperWaitStop::Lost, Code(1087)}, Row{true, PaperWaitStop::Cancel, Code(1087)}}) {
        SCOPED_TRACE(std::string(row.stall ? "stall, " : "") +
                     (row.how == PaperWaitStop::Lost ? "lost" : "cancel"));
        // Runs one complete scan, stopped at paper wait n, or not at all for 0. Everything the
        // previous scan used up is set again first, since the same rig serves two scans per row.
        const auto run = [&](int n) {
            m_scanner.lastRead[0x80 << 16] = {0, Status(4, 0x30)};
            m_scanner.sent = 0;
            m_scanner.streaming = false;
            m_scanner.imageReads = 0;
            m_scanner.onImageRead = [this, &row](int read) {
                m_clock.clock().Advance(row.stall && read == 7 ? 5000 : 100);
            };
            m_test.m_bStopStartCheck = true;
            return qlntest::RunWithPaperWaitStop(m_scanner, m_s, n, row.how, [&] {
                m_test.m_iResult = 0;
                m_test.Scan();
                return m_test.m_iResult;
            });
        };
        // The undisturbed run counts the paper waits. The last of them belongs to the second
        // selection, so stopping there hits the point after the scan without a fixed number in the
        // test.
        const qlntest::PaperWaitOutcome probe = run(0);
        ASSERT_EQ(probe.result, row.stall ? Code(1087) : 0);
        ASSERT_GE(probe.waits, 4);  // two at each selection
        EXPECT_EQ(run(probe.waits).result, row.want);
        // The picture is complete although the pass failed, which proves that the stop came after
        // the scan and not during it.
        EXPECT_EQ(m_test.m_PartScan.m_Y1Picture.m_iHeight, 1300);
    }
}

}  // namespace
}  // namespace scalingtest2010test

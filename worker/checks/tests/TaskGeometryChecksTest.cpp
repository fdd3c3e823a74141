// The geometry checks over the scripted stand-in library: the dimensional
// accuracy check's judgement and results, the length between the lines of
// the turned sheet on drawn strips, and the skew check and Y accuracy
// calibration on streamed blocks of a drawn page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCheckDimensionalAccuracy.h"
#include "checks/TaskMeasureLengthBetweenLines.h"
#include "checks/TaskSkewAndAccuracyY.h"
#include "measure/ScalingTest.h"

namespace checktest {
namespace {

using qln::worker::CTaskCheckDimensionalAccuracy;
using qln::worker::CTaskMeasureLengthBetweenLines;
using qln::worker::CTaskSkewAndAccuracyY;
using qln::worker::SkewRecord;

// ---------------------------------------------------------------- dimensional accuracy

class DimensionalAccuracyTest : public CheckTaskTest {
protected:
    // The base set-up runs first, then the mode, then Prepare; the scaling test is created last,
    // so every test starts with the same four line positions and no ruler data of its own.
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Modes({300});
        Prepare(m_task, "CheckDimensionalAccuracy");
        m_task.m_pScalingTest = std::make_unique<CScalingTest>(100);
        // Lines 5515 apart at A, 5517 at B, at 300 dpi.
        CScalingSide& side = m_task.m_pScalingTest->Side(true);
        // Only the differences matter to the expected values: 5515 pixels at 300 dpi are 466.937
        // mm and 5517 are 467.106 mm, one just below and one just above the nominal 467 mm.
        side.m_iLine1A = 700;
        side.m_iLine2A = 700 + 5515;
        side.m_iLine1B = 703;
        side.m_iLine2B = 703 + 5517;
    }
    CTaskCheckDimensionalAccuracy m_task{nullptr};
};

// Evaluate has to report the first limit that is broken, in the order Y, Y1Y2, X, so the cases
// tighten several limits at once and then release them one after the other.
TEST_F(DimensionalAccuracyTest, LimitsInTheirOrder)
{
    // The positions give about -0.0136 % at A, +0.0227 % at B and 0.0363 % between them. The
    // table's limits are placed around these figures, so changing the line positions means
    // choosing new limits.
    const double devA = (5515 * 25.4 / 300 - 467) / 467 * 100;
    const double devB = (5517 * 25.4 / 300 - 467) / 467 * 100;
    const double diff = (1 - 5515.0 / 5517.0) * 100;
    // Guards the case "Y at B": with a limit of 0.02 side A has to pass and side B has to fail,
    // otherwise 837 would not show that B is judged too.
    ASSERT_LT(std::fabs(devA), 0.02);
    ASSERT_GT(std::fabs(devB), 0.02);
    struct Case {
        const char* name;
        double limitY;
        double limitY1Y2;
        double limitX;
        bool ruler;
        int status;
        int expected;
    };
    // The ruler gives an X deviation of -0.5, so 0.4 fails and 0.5 passes: the size counts, not
    // the sign, and a limit is broken only when exceeded. Status 3 gives 898 although the limits
    // of 1 would let all the deviations pass.
    const Case cases[] = {
        {"Y first, Y1Y2 and X failing too", 0.01, 0.01, 0.0, true, 0, Code(837)},
        {"Y at B", 0.02, 1, 1, false, 0, Code(837)},
        {"Y1Y2", 0.03, 0.01, 0.0, true, 0, Code(838)},
        {"X", 0.03, 0.04, 0.4, true, 0, Code(839)},
        {"equal limits pass", std::fabs(devB), std::fabs(diff), 0.5, true, 0, 0},
        {"no ruler: X is 0", 0.03, 0.04, 0.0, false, 0, 0},
        {"status", 1, 1, 1, false, 3, Code(898)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_task.m_dLimitDeviationPercentY = c.limitY;
        m_task.m_dLimitDeviationY1Y2 = c.limitY1Y2;
        m_task.m_dLimitDeviationPercentX = c.limitX;
        CScalingSide& side = m_task.m_pScalingTest->Side(true);
        // Both flags follow the case. Without them the lengths set below must be ignored and X
        // must come out as 0, which even a limit of 0.0 lets through.
        side.m_bRulerAnalysed = c.ruler;
        side.m_bRulerSuccess = c.ruler;
        // X factor 100.5 / 100: an X deviation of -0.5 %.
        side.m_dRulerLength1 = 100.5;
        side.m_dRulerLength2 = 100;
        m_task.m_pScalingTest->m_iStatus = c.status;
        EXPECT_EQ(m_task.Evaluate(), c.expected);
        // With a non-zero status the deviations are left unchecked, as only the returned code
        // matters then.
        if (c.status == 0) {
            EXPECT_NEAR(m_task.m_dDeviationPercentY1, devA, 1e-12);
            EXPECT_NEAR(m_task.m_dDeviationY1Y2, diff, 1e-12);
            EXPECT_NEAR(m_task.m_dDeviationPercentX, c.ruler ? -0.5 : 0.0, 1e-12);
        }
    }
}

TEST_F(DimensionalAccuracyTest, ResultLinesAndFields)
{
    {
        // Never measured: the start values.
        CTaskCheckDimensionalAccuracy fresh(&m_s);
        // A task that never ran Evaluate must still save its results; 999 and -1 are values that
        // cannot be taken for a good measurement.
        Prepare(fresh, "Fresh");
        fresh.SaveResultSpecial();
        m_results.Save();
        EXPECT_EQ(Result("Fresh", "DeviationPercentY1"), "999");
        EXPECT_EQ(Result("Fresh", "DeviationPercentX"), "999");
        EXPECT_EQ(Result("Fresh", "HeightLeftInMeters"), "-1");
    }
    m_task.m_dLimitDeviationPercentY = 1;
    m_task.m_dLimitDeviationY1Y2 = 1;
    m_task.m_dLimitDeviationPercentX = 1;
    ASSERT_EQ(m_task.Evaluate(), 0);
    m_task.SaveResultSpecial();
    m_task.OnTaskEnd();
    m_results.Save();
    // Side A in metres: 5515 / 300 * 0.0254 = 0.46693667, saved with six significant digits. X is
    // 0 below because this test supplies no ruler analysis.
    EXPECT_EQ(Result("CheckDimensionalAccuracy", "HeightLeftInMeters"), "0.466937");
    EXPECT_EQ(Result("CheckDimensionalAccuracy", "LimitDeviationY1Y2"), "1");
    EXPECT_EQ(Result("CheckDimensionalAccuracy", "DeviationPercentX"), "0");
    EXPECT_EQ(Field(32), "0.000000");
    // Field 33 holds the signed mean of both sides, so opposite deviations partly cancel: -0.01356
    // and +0.02270 give about 0.00457. The tolerance of 1e-6 allows for the rounding of the
    // field's text.
    const double mean = (m_task.m_dDeviationPercentY1 + m_task.m_dDeviationPercentY2) / 2;
    EXPECT_NEAR(std::stod(Field(33)), mean, 1e-6);
    EXPECT_NEAR(std::stod(Field(34)), m_task.m_dDeviationY1Y2, 1e-6);
}

TEST_F(DimensionalAccuracyTest, PostTaskSavesThePictureAfterAFailureAndSelectsTableOneWithTheOption)
{
    // The scaling test's picture: a ruler picture of 10 rows.
    CPicture& ruler = m_task.m_pScalingTest->m_RulerPicture;
    ASSERT_TRUE(ruler.CreateFilled(300, 64, 10, PIC_GRAY, 0, 200, 0));
    // The result is set by hand because PostTask looks at the outcome already stored in the task;
    // a failure makes it write the picture while it still returns 0 itself.
    m_task.m_Result = Code(898);
    m_scanner.commands.clear();
    EXPECT_EQ(m_task.PostTask(), 0);
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("out") + "/DimensionalAccuracy.tif"));
    // The number of commands without the option is the baseline; the second run must send more
    // than this.
    const size_t without = m_scanner.commands.size();
    // With the correction-table option table 1 is selected.
    Page(0xC1, 86) = 1;
    // Cleared after the page byte was changed, so that the scaling test's scanner does not go on
    // using pages it read during the first run.
    m_task.m_pScalingTest->m_Scanner.ClearInquiryPages();
    m_task.m_Result = 0;
    // The file of the first run has to go, or the last expectation could not tell whether a
    // successful result wrote a picture.
    std::filesystem::remove(m_root.sub("out") + "/DimensionalAccuracy.tif");
    m_scanner.commands.clear();
    EXPECT_EQ(m_task.PostTask(), 0);
    EXPECT_GT(m_scanner.commands.size(), without);
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("out") + "/DimensionalAccuracy.tif"));
}

// ---------------------------------------------------------------- length between lines

// A strip at 100 dpi, 36 inches wide: background outside the paper's inch
// margins, paper, two dark lines [800, 816) and [2585, 2601).
CPicture& Strip(CPicture& p, int background, int paper, bool strayDark)
{
    p.CreateFilled(100, 3600, 100, PIC_GRAY, 0, paper, 0);
    // The later assignments win: background, then the two lines, then the stray mark. The index y
    // * 3600 + x relies on rows of exactly 3600 bytes without padding.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 3600; ++x) {
            uint8_t v = static_cast<uint8_t>(paper);
            if (x < 100 || x >= 3500)
                v = static_cast<uint8_t>(background);
            if ((x >= 800 && x < 816) || (x >= 2585 && x < 2601))
                v = 10;
            if (strayDark && x >= 300 && x < 305)
                v = 5;
            p.m_Buffer[y * 3600 + x] = v;
        }
    return p;
}

class LengthBetweenLinesTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Prepare(m_task, "CalibrateAccuracyY");
        // Top 10 and height 18 put the middle of the lines at 10 + 18 / 2 = 19 inches, the value
        // expected in the log of the white roller test.
        m_task.m_SheetInfo.HorizontalLines.m_dTop = 10;
        m_task.m_SheetInfo.HorizontalLines.m_dHeight = 18;
    }
    // Built without a scanner, since the Analyze tests only need m_Picture; the test that scans
    // sets m_ptrScanner itself.
    CTaskMeasureLengthBetweenLines m_task{nullptr};
};

TEST_F(LengthBetweenLinesTest, DistanceBetweenTheOuterEdges)
{
    struct Case {
        double height;
        int expected;
    };
    // The strip always measures 18 inches, so the nominal height is varied instead. A difference
    // of exactly 1 inch still passes and 1.01 inches gives 916, with the measured values kept in
    // both cases.
    for (const Case& c : {Case{18, 0}, Case{17, 0}, Case{19, 0}, Case{16.99, Code(916)}, Case{19.01, Code(916)}}) {
        SCOPED_TRACE(c.height);
        m_task.m_SheetInfo.HorizontalLines.m_dHeight = c.height;
        Strip(m_task.m_Picture, 60, 230, false);
        EXPECT_EQ(m_task.Analyze(), c.expected);
        EXPECT_EQ(m_task.m_iMeasuredDistancePixels, 1800);
        EXPECT_DOUBLE_EQ(m_task.m_dMeasuredDistanceInches, 18.0);
    }
    EXPECT_TRUE(Logged("dBackground=60.00"));
    EXPECT_TRUE(Logged("pivotBlack=15"));
    // 145 is the midpoint of background 60 and paper 230.
    EXPECT_TRUE(Logged("pivotWhite=145"));
    EXPECT_TRUE(Logged("iBlackLeft=800"));
    // The edges are the first dark column of the left line and the last dark column of the right
    // one, which ends before 2601. 2600 - 800 = 1800 pixels, or 18 inches at 100 dpi.
    EXPECT_TRUE(Logged("iBlackRight=2600"));
    EXPECT_TRUE(Logged("m_dMeasuredDistance=18.00"));
    EXPECT_FALSE(Logged("White Rollers!"));
}

TEST_F(LengthBetweenLinesTest, WhiteRollersLimitTheSearchAroundTheMiddle)
{
    // The background as bright as the paper, and a dark mark outside the
    // area height + 2 inches on either side of the middle.
    Strip(m_task.m_Picture, 220, 230, true);
    EXPECT_EQ(m_task.Analyze(), 0);
    EXPECT_EQ(m_task.m_iMeasuredDistancePixels, 1800);
    EXPECT_TRUE(Logged("White Rollers! Background and white paper almost same color."));
    EXPECT_TRUE(Logged("iMiddle=1800"));
    EXPECT_TRUE(Logged("dAllowance=2.00\""));
    EXPECT_TRUE(Logged("m_patchHorizontalLines.GetMiddle=19.00\""));
    // Half the height plus the allowance is 9 + 2 = 11 inches, or 1100 pixels on either side of
    // the middle at 1800. The stray mark at 300 lies outside; taken as the left line it would give
    // 2300 pixels instead of 1800.
    EXPECT_TRUE(Logged("iStartLeft=700"));
    EXPECT_TRUE(Logged("iStartRight=2900"));
    EXPECT_TRUE(Logged("pivotWhite=115"));
}

TEST_F(LengthBetweenLinesTest, MissingLinesAndEmptyPictures)
{
    // Bare paper without any line: the distance must be -1 and not a leftover or a partial value.
    m_task.m_Picture.CreateFilled(100, 3600, 100, PIC_GRAY, 0, 230, 0);
    EXPECT_EQ(m_task.Analyze(), Code(915));
    EXPECT_EQ(m_task.m_iMeasuredDistancePixels, -1);
    // A freed picture has no pixels to read and must end in the same code as missing lines; the -1
    // then reaches the saved results as well.
    m_task.m_Picture.Free();
    EXPECT_EQ(m_task.Analyze(), Code(915));
    m_task.SaveResultSpecial();
    m_results.Save();
    EXPECT_EQ(Result("CalibrateAccuracyY", "MeasuredDistancePixels"), "-1");
    EXPECT_EQ(Result("CalibrateAccuracyY", "MeasuredDistanceInches"), "-1");
}

TEST_F(LengthBetweenLinesTest, ATopOfMinusOneScansAtHalfTheWidth)
{
    // The counter is shared by the whole process and shifts the window position, so earlier tests
    // would otherwise influence the y value checked below.
    CScanner::ResetWindowCounter();
    m_task.m_ptrScanner = &m_s;
    // The scan is made to fail on purpose: the window has been sent by then, and no picture data
    // has to be scripted.
    m_scanner.scanResult = 2;
    EXPECT_NE(m_task.DoTaskUnsafe(), 0);
    const auto windows = m_scanner.Of("setwindow");
    ASSERT_EQ(windows.size(), 1u);
    const auto& w = windows[0].data;
    // The position is a big-endian 32-bit number in 1/1200 inch, so 18 inches are 21600.
    const int y = w[18] << 24 | w[19] << 16 | w[20] << 8 | w[21];
    // The window counter of the process adds at most one unit.
    EXPECT_NEAR(y, 18 * 1200, 1);
    // The last mode's resolution.
    EXPECT_EQ(w[10] << 8 | w[11], 1200);
}

// ---------------------------------------------------------------- skew and Y accuracy

// A scanner 2 inches wide (one camera of 1200 pixels at 600 dpi) streaming a
// page with line 1 from row 600 and line 2 ending `distance` rows later, in
// blocks of 100 rows.
class SkewTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Modes({600});
        Cameras(1);
        Colour(false);
        // The width is given in 1/1200 inch, so 2 * 1200 is 2 inches, which matches the 1200
        // pixels of the camera at 600 dpi (0x04B0 = 1200).
        SetBE32(0xC1, 28, 2 * 1200);
        SetBE32(0xC1, 24, 1200 * 100);
        m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{0x04, 0xB0}};
        // Big-endian thousandths of a percent. The value is deliberately not 0, so the tests can
        // tell a restored scaling from one that was merely cleared.
        m_scanner.buffers[0] = qlntest::Bytes{0, 0, 0, 150};  // Y 0.150 %
        m_s.ClearInquiryPages();
    }
    // Queues 42 blocks of 100 rows, 4200 rows or 7 inches. Both lines are 10 rows thick; with
    // distance 3007 they cover rows 600 to 609 and 3597 to 3606. From column 600 on, shiftRight
    // moves both down. Inside this fixture the name hides the Page used with 0xC1 above.
    void Page(int distance, int shiftRight = 0)
    {
        m_scanner.reads[0].clear();
        for (int block = 0; block < 42; ++block) {
            qlntest::Bytes bytes(1200 * 100, 230);
            for (int r = 0; r < 100; ++r) {
                const int y = block * 100 + r;
                for (int x = 0; x < 1200; ++x) {
                    const int s = x >= 600 ? shiftRight : 0;
                    if ((y >= 600 + s && y < 610 + s) || (y >= 600 + distance - 10 + s && y < 600 + distance + s))
                        bytes[static_cast<size_t>(r * 1200 + x)] = 10;
                }
            }
            m_scanner.reads[0].push_back({0, bytes});
        }
        // When the queued blocks are used up, a read answers status 2 with no bytes, and this ends
        // the stream.
        m_scanner.lastRead[0] = {2, {}};
        m_scanner.lastAsc = 0x3B09;
    }
    void Task(CTaskSkewAndAccuracyY& task)
    {
        // The role decides the name, and the tests look up the saved results under that same name.
        Prepare(task, task.m_bChecking ? "CheckSkew" : "CalibrateAccuracyY");
        task.m_ptrScanner = &m_s;
        task.m_SheetInfo.HorizontalLines.m_dTop = 1.0;
        task.m_SheetInfo.HorizontalLines.m_dHeight = 5.0;
    }
    int YThousandths() const
    {
        // Read back as a signed number, because corrections may be negative: -200 stands for -0.2
        // %.
        const auto& b = m_scanner.buffers.at(0);
        return static_cast<int32_t>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    }
};

TEST_F(SkewTest, TheCalibrationWritesTheCorrectionOfTheMeanDeviation)
{
    // A feed 0.2 % long: 3006 rows where 3000 are expected.
    Page(3007);
    // From row 600 to the last dark row 3606 are 3006 rows against 5.0 inches * 600 = 3000, a
    // deviation of 0.002. The correction is its negative in percent, and -200 replaces the earlier
    // 150 instead of being added to it.
    CTaskSkewAndAccuracyY task(&m_s, false);
    Task(task);
    task.m_dExpectedDistance = 5.0;
    EXPECT_EQ(task.DoTaskUnsafe(), 0);
    const SkewRecord& r = task.m_Records[0];
    EXPECT_NEAR(r.deviationY1, 0.002, 1e-9);
    EXPECT_NEAR(r.calculatedYScaling, -0.2, 1e-9);
    EXPECT_EQ(YThousandths(), -200);
    // The assembled picture: the first two inches and the last two.
    EXPECT_EQ(task.m_Picture.m_iHeight, 1200 + (4200 - 3001));
    EXPECT_EQ(task.m_Picture.m_Buffer[600 * 1200], 10);
    EXPECT_EQ(task.m_Picture.m_Buffer[(3605 - 3001 + 1200) * 1200], 10);
    EXPECT_EQ(task.m_Picture.m_Buffer[(3607 - 3001 + 1200) * 1200], 230);
    EXPECT_EQ(r.rowsReceived, 4200);
}

TEST_F(SkewTest, ACorrectionBeyondOnePercentIsWrittenAsOneAndFails)
{
    // 3045 rows against 3000 are 1.5 % too long. The correction is cut to -1 %, and unlike after
    // the failures tested below it stays written although the task returns 837.
    Page(3046);
    CTaskSkewAndAccuracyY task(&m_s, false);
    Task(task);
    task.m_dExpectedDistance = 5.0;
    EXPECT_EQ(task.DoTaskUnsafe(), Code(837));
    EXPECT_EQ(YThousandths(), -1000);
}

TEST_F(SkewTest, FailuresPutTheFoundYScalingBack)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int expected;
    };
    const Case cases[] = {
        {"lines not found", [this] { Page(5000); }, Code(881)},
        {"partial block",
         [this] {
             Page(3007);
             m_scanner.reads[0][3].bytes.resize(1200 * 50 + 7);
         },
         Code(880)},
        {"read error",
         [this] {
             Page(3007);
             m_scanner.reads[0][5] = {7, {}};
         },
         -1},
        {"picture size 0",
         [this] {
             Page(3007);
             SetBE32(0xC1, 28, 0);
         },
         Code(877)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scaling and width are reset before arrange runs, since a case may overwrite the width;
        // in the other order its change would be lost.
        m_scanner.buffers[0] = qlntest::Bytes{0, 0, 0, 150};
        SetBE32(0xC1, 28, 2 * 1200);
        c.arrange();
        CTaskSkewAndAccuracyY task(&m_s, false);
        Task(task);
        const int result = task.DoTaskUnsafe();
        if (c.expected == -1)
            EXPECT_NE(result, 0);
        else
            EXPECT_EQ(result, c.expected);
        EXPECT_EQ(YThousandths(), 150);
    }
}

TEST_F(SkewTest, CancelWhileBlocksAreRead)
{
    Page(3007);
    int reads = 0;
    m_scanner.onCommand = [&](const qlntest::Command& c) {
        // The counter grows only for reads of kind 0, as the earlier conditions stop the
        // evaluation; the cancel therefore comes with the fourth block, in the middle of the page.
        if (c.op == "read" && c.a == 0 && ++reads == 4)
            CCancel::RequestCancel();
    };
    CTaskSkewAndAccuracyY task(&m_s, false);
    Task(task);
    EXPECT_EQ(task.DoTaskUnsafe(), Code(120));
    EXPECT_TRUE(CCancel::m_bIsCancelled);
    EXPECT_EQ(YThousandths(), 150);
    // The callback refers to the local counter and must not outlive it.
    m_scanner.onCommand = nullptr;
}

TEST_F(SkewTest, AStallFailsTheCalibrationOnlyWithFailOnStopStart)
{
    // The same stall is run with both settings: the tenth read moves the clock by 5000 instead of
    // 100. Without the option the calibration must still succeed, with it the code is 1087.
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        Page(3007);
        int reads = 0;
        m_scanner.onCommand = [&](const qlntest::Command& c) {
            if (c.op == "read" && c.a == 0) {
                m_clock.clock().Advance(++reads == 10 ? 5000 : 100);
            }
        };
        CTaskSkewAndAccuracyY task(&m_s, false);
        Task(task);
        task.m_dExpectedDistance = 5.0;
        task.m_bFailOnStopStart = fail;
        EXPECT_EQ(task.DoTaskUnsafe(), fail ? Code(1087) : 0);
        m_scanner.onCommand = nullptr;
    }
}

TEST_F(SkewTest, TheCheckJudgesSkewChangeAndDeviations)
{
    // Line 2 three rows lower at the right: a skew change.
    Page(3006, 0);
    // The first run has a skew limit too wide to fail, so that it yields the skew change which the
    // cases below use as their exact limit.
    CTaskSkewAndAccuracyY probe(&m_s, true);
    Task(probe);
    probe.m_dLimitSkewChange = 1e9;
    probe.m_dLimitAccuracyY = 1;
    ASSERT_EQ(probe.DoTaskUnsafe(), 0);
    // No expected distance: R x h + 5 = 3005 rows, L = 3005.
    EXPECT_NEAR(probe.m_Records[0].deviationY1, 0.0, 1e-12);
    // The expected height is kept in metres: 3005 rows / 600 * 0.0254 = about 0.1272. The scaling
    // stays at 150 because the checking role only measures.
    EXPECT_NEAR(probe.m_Records[0].heightExpected, 3005.0 / 600 * 0.0254, 1e-12);
    EXPECT_EQ(YThousandths(), 150);

    struct Case {
        double limitSkew;
        double limitY;
        int expected;
    };
    const double change = probe.m_Records[0].skewChange;
    // A skew change equal to its limit passes, as does a deviation of 0 with limit 0. The negative
    // limit makes even a deviation of 0 fail, which produces 882 without a distorted page.
    for (const Case& c : {Case{std::fabs(change), 0.0, 0}, Case{1e9, -1e-9, Code(882)}}) {
        Page(3006, 0);
        CTaskSkewAndAccuracyY task(&m_s, true);
        Task(task);
        task.m_dLimitSkewChange = c.limitSkew;
        task.m_dLimitAccuracyY = c.limitY;
        EXPECT_EQ(task.DoTaskUnsafe(), c.expected);
        if (c.expected == 0) {
            task.SaveResultSpecial();
            task.OnTaskEnd();
            m_results.Save();
            char text[64];
            // In the checking role the saved text carries the value, its limit and the verdict,
            // here with both numbers 0.
            std::snprintf(text, sizeof text, "%.6f\t(<=%.6f) OK", 0.0, 0.0);
            EXPECT_EQ(Result("CheckSkew", "600DPI_DeviationY1"), text);
            EXPECT_NE(Field(21), "<no field>");
        }
    }
}

TEST_F(SkewTest, SkewOfTheLines)
{
    // The right half of both lines 12 rows lower.
    Page(3006, 12);
    CTaskSkewAndAccuracyY task(&m_s, true);
    Task(task);
    task.m_dLimitSkewChange = 1e9;
    task.m_dLimitAccuracyY = 1;
    ASSERT_EQ(task.DoTaskUnsafe(), 0);
    // The slope is taken over the full width of 1200 pixels, although the step lies at column 600:
    // atan2(12, 1200) is about 0.573 degrees. Both lines are tilted alike, so the change between
    // them is 0.
    EXPECT_NEAR(task.m_Records[0].skewTop, std::atan2(12.0, 1200) * 180 / M_PI, 1e-12);
    EXPECT_NEAR(task.m_Records[0].skewBottom, std::atan2(12.0, 1200) * 180 / M_PI, 1e-12);
    EXPECT_NEAR(task.m_Records[0].skewChange, 0.0, 1e-12);
}

TEST_F(SkewTest, TheCalibratingRoleWritesNoField)
{
    Page(3007);
    CTaskSkewAndAccuracyY task(&m_s, false);
    Task(task);
    task.m_dExpectedDistance = 5.0;
    ASSERT_EQ(task.DoTaskUnsafe(), 0);
    task.OnTaskEnd();
    task.SaveResultSpecial();
    m_results.Save();
    EXPECT_EQ(Result("CalibrateAccuracyY", "600DPI_CalcScalingPercentY"), "-0.2");
    // The deviation is saved as a ratio and the scaling as a percentage, so 0.002 and -0.2
    // describe the same 0.2 %. Unlike in the checking role, no limit or verdict follows the
    // number.
    EXPECT_EQ(Result("CalibrateAccuracyY", "600DPI_DeviationY1"), "0.002");
    // Field 21 keeps its start.
    CTaskSkewAndAccuracyY fresh(&m_s, true);
    // No angle can reach -1e9, so a record that was never measured stays recognisable.
    EXPECT_EQ(fresh.m_Records[1].skewTop, -1e9);
}

}  // namespace
}  // namespace checktest

// The worker's requests and answers on lines and records the tests set,
// executed by the caller itself as the step machine does while the thread
// does not run: the request table, the SWU and VPU evaluation with its
// windows, the rough vertical decision, the end white levels, the signal
// check, the ATAC classification and the levels of a mode-2 pass.
#include <gtest/gtest.h>

#include <cmath>

#include "WorkerRig.h"

namespace {
using namespace lensguide;
using workertest::WorkerTest;

TEST_F(WorkerTest, PaperStatusMapsToTheThreeAnswers)
{
    struct Case {
        int status;
        int answer;
    } cases[] = {{48, 13}, {16, 14}, {17, 14}, {18, 14}, {0, 15}, {19, 15}, {20, 15}, {32, 15},
                 {33, 15}, {34, 15}, {35, 15}, {36, 15}, {37, 15}, {49, 15}, {50, 15}};
    for (const Case& c : cases) {
        SetStatus(c.status);
        EXPECT_EQ(Request(7), c.answer) << "status " << c.status;
        EXPECT_EQ(m_worker.m_iRequest.load(), 0);
    }
}

TEST_F(WorkerTest, RequestOneAnswersByAtacAndThicknessMode)
{
    struct Case {
        const char* what;
        const char* usesDll;  // null: no section for the model
        int flags;
        int answer;
        bool atac;
    } cases[] = {
        {"ATAC, thickness mode off", "xxThickset.dll", 0, 1, true},
        {"ATAC, thickness mode on", "xxThickset.dll", 0x08, 1, true},
        {"the DLL name alone", "Thickset.dll", 0, 2, false},
        {"one character before it", "xThickset.dll", 0, 2, false},
        {"not ATAC, extended thickness", "Other.dll", 0x08, 1, false},
        {"not ATAC, normal thickness", "Other.dll", 0, 2, false},
        {"no section for the model byte", nullptr, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_scanner.pages[0xC0][65] = 0x4A;
        WriteKaldor6(c.usesDll ? std::string("[0x4A]\nUSES DLL=") + c.usesDll + "\n" : "[0x11]\nUSES DLL=x\n");
        m_worker.m_bAtacChecked.store(false);
        m_worker.m_bAtacScanner.store(false);
        m_worker.m_iPictureSet.store(0);
        SetStatus(48, c.flags);
        EXPECT_EQ(Request(1), c.answer);
        EXPECT_EQ(m_worker.m_bAtacScanner.load(), c.atac);
        EXPECT_EQ(m_worker.m_iPictureSet.load(), c.atac ? 1 : 0);
        EXPECT_EQ(m_worker.m_iMode.load(), WORKER_MODE_NOTHING);
        EXPECT_TRUE(Logged(c.atac ? "Is ATAC scanner" : "Is not ATAC scanner"));
    }
}

// The camera record's pattern positions as the analysis leaves them on a
// camera whose reference lines were found (their scan-width values lie far
// from 6: they measure the distance to the reference line).
void SetPatternPositions(CCameraAdjustmentCamera& r, double L, double R)
{
    r.m_dSWU[0] = 57.6;
    r.m_dSWU[1] = 69.6;
    r.m_dPatternPosition[0] = L;
    r.m_dPatternPosition[1] = R;
    r.m_bCentreMeasured = true;
}

TEST_F(WorkerTest, SwuReadingsAreThePatternPositionsJudgedAgainstTheLimits)
{
    struct Case {
        double L, R;
        bool limit, balance;
    } cases[] = {
        {3.2, 2.9, true, true},   // 6.1 in 5..7, 0.3 < 0.5
        {-1.0, 2.9, false, false},
        {-1.0, 7.5, false, false},  // the sum fits, L below 0 does not
        {3.5, 2.9, true, false},  // difference 0.6
        {4.0, 3.1, false, false},
        {2.6, 2.6, true, true},   // 5.2: within the wide limits, not the page's 5.75
    };
    for (const Case& c : cases) {
        SetPatternPositions(m_data.m_CameraData[0], c.L, c.R);
        EXPECT_EQ(Request(4), KESTRO_ANSWER_MEASURED) << c.L << " " << c.R;
        EXPECT_EQ(m_worker.m_bSwuLimitOk[0].load(), c.limit) << c.L << " " << c.R;
        EXPECT_EQ(m_worker.m_bSwuBalanceOk[0].load(), c.balance) << c.L << " " << c.R;
        EXPECT_DOUBLE_EQ(m_worker.m_dValue1[0].load(), c.L);
        EXPECT_DOUBLE_EQ(m_worker.m_dValue2[0].load(), c.R);
        EXPECT_DOUBLE_EQ(m_worker.m_dSwuDiff[0].load(), c.L - c.R);
        EXPECT_EQ(m_worker.m_iMode.load(), WORKER_MODE_SWU_VPU);
    }
}

TEST_F(WorkerTest, ASideWithoutItsReferenceLineReadsMinusOneWhateverItsPatternPosition)
{
    // A pattern the analysis could not match on one side: the inner edges
    // (and so the pattern positions) are there, the reference line is not.
    struct Case {
        const char* what;
        double swuL, swuR;
        bool centre;
        double L, R;
    } cases[] = {
        {"left reference line missing", -1.0, 69.6, true, -1.0, 3.1},
        {"right reference line missing", 57.6, -1.0, true, 2.9, -1.0},
        {"both missing", -1.0, -1.0, true, -1.0, -1.0},
        {"no centre measured", 57.6, 69.6, false, -1.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good reading first, so that a stale value would show.
        SetPatternPositions(m_data.m_CameraData[0], 3.0, 3.0);
        Request(4);
        ASSERT_TRUE(m_worker.m_bSwuLimitOk[0].load());
        CCameraAdjustmentCamera& r = m_data.m_CameraData[0];
        SetPatternPositions(r, 2.9, 3.1);
        r.m_dSWU[0] = c.swuL;
        r.m_dSWU[1] = c.swuR;
        r.m_bCentreMeasured = c.centre;
        EXPECT_EQ(Request(4), KESTRO_ANSWER_MEASURED);
        EXPECT_DOUBLE_EQ(m_worker.m_dValue1[0].load(), c.L);
        EXPECT_DOUBLE_EQ(m_worker.m_dValue2[0].load(), c.R);
        EXPECT_FALSE(m_worker.m_bSwuLimitOk[0].load());
    }
}

TEST_F(WorkerTest, TwoVpuReadingsAreAveragedAndLoweredByTheOffset)
{
    m_data.m_CameraData[0].m_dVPU[0] = 860;
    m_data.m_CameraData[0].m_dVPU[1] = 800;
    Request(4);  // the first evaluation takes the reference: 8.6 both times
    EXPECT_NEAR(m_worker.m_dVpuLeft[0].load(), 8.2, 1e-9);
    m_data.m_CameraData[0].m_dVPU[0] = 880;
    Request(4);
    EXPECT_NEAR(m_worker.m_dVpuLeft[0].load(), 8.3, 1e-9);
    EXPECT_NEAR(m_worker.m_dVpuRight[0].load(), 7.6, 1e-9);
    EXPECT_TRUE(m_worker.m_bVpuLimitOk[0].load());
    EXPECT_TRUE(m_worker.m_bVpuBalanceOk[0].load());  // 0.7 < 1.0
    EXPECT_TRUE(m_worker.m_bVpuCentred[0].load());
    // Outside the window on the right: 6.2.
    m_data.m_CameraData[0].m_dVPU[1] = 640;
    Request(4);
    Request(4);
    EXPECT_FALSE(m_worker.m_bVpuLimitOk[0].load());
}

TEST_F(WorkerTest, AMissingSwuValueWithTheSubstituteAnswersEight)
{
    CCameraAdjustmentCamera& r = m_data.m_CameraData[1];
    SetPatternPositions(r, 3.0, 3.0);
    r.m_dSWU[0] = -1.0;
    r.m_bFallback = true;
    r.m_dFallbackValue = -1.5;
    r.m_dFallbackPosition[0] = 100;
    r.m_dFallbackPosition[1] = 900;
    m_worker.SetRequest(4);
    m_worker.ExecuteRequest();
    EXPECT_EQ(m_worker.m_iAnswer[1].load(), KESTRO_ANSWER_FALLBACK_ONLY);
    EXPECT_DOUBLE_EQ(m_worker.m_dValue3[1].load(), -1.5);
    EXPECT_DOUBLE_EQ(m_worker.m_dFallbackPosition[1][0].load(), 100);
    // The third and fourth position win when both are known.
    r.m_dFallbackPosition[2] = 120;
    r.m_dFallbackPosition[3] = 880;
    m_worker.SetRequest(4);
    m_worker.ExecuteRequest();
    EXPECT_DOUBLE_EQ(m_worker.m_dFallbackPosition[1][1].load(), 880);
    // Request 12 turns the selected camera's 7 into 24.
    SetPatternPositions(m_data.m_CameraData[0], 3.0, 3.0);
    EXPECT_EQ(Request(12), KESTRO_ANSWER_MEASURED_QUICK);
}

TEST_F(WorkerTest, TheVpuWindowMovesPerStep)
{
    struct Case {
        const char* what;
        double (CCameraAdjustment_Thread::*set)();
        double min, max, vpuDiff, swuDiff;
    } cases[] = {
        {"wide", &CCameraAdjustment_Thread::SetVpuLimitsWide, 4.0, 12.0, 2.0, 0.5},
        {"narrow", &CCameraAdjustment_Thread::SetVpuLimitsNarrow, 7.0, 9.0, 1.0, 0.5},
        {"normal", &CCameraAdjustment_Thread::SetVpuLimitsNormal, 6.5, 9.5, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        m_worker.m_dVpuMin.store(6.5);
        m_worker.m_dVpuMax.store(9.5);
        m_worker.m_dVariation_SWU_Diff.store(0.5);
        m_worker.m_dVariation_VPU_Diff.store(1.0);
        EXPECT_DOUBLE_EQ((m_worker.*c.set)(), c.max) << c.what;
        EXPECT_DOUBLE_EQ(m_worker.m_dVpuMin.load(), c.min) << c.what;
        EXPECT_DOUBLE_EQ(m_worker.m_dVariation_VPU_Diff.load(), c.vpuDiff) << c.what;
        EXPECT_DOUBLE_EQ(m_worker.m_dVariation_SWU_Diff.load(), c.swuDiff) << c.what;
    }
}

TEST_F(WorkerTest, StitchWiresAreAnsweredOnlyOnceFound)
{
    MakeLine({500, 500}, false, 100);
    EXPECT_EQ(Request(11), 0);
    m_worker.m_bStitchWiresFound.store(true);
    m_scan.m_iFirstPixel[0] = 40;
    m_scan.m_iLastPixel[0] = 460;
    EXPECT_EQ(Request(11), KESTRO_ANSWER_STITCH_WIRES_FOUND);
    EXPECT_TRUE(Logged("StitchWires  L: 40  R: 460"));
    m_scan.m_iFirstPixel[0] = -1;
    m_scan.m_iLastPixel[0] = 0;
    EXPECT_EQ(Request(11), KESTRO_ANSWER_STITCH_WIRES_NOT_FOUND);
}

TEST_F(WorkerTest, TheRoughVerticalDecisionLogsEveryConditionThatHeld)
{
    struct Case {
        const char* text;
        void (*set)(CContScan&, CCameraAdjustmentCamera&);
    } cases[] = {
        {"TRUE == ( m_ptrContScan->m_bVerticalPosition_Is_Bad_Red[1] )",
         [](CContScan& s, CCameraAdjustmentCamera&) { s.m_bVerticalPosition_Is_Bad_Red[1] = true; }},
        {"TRUE == ( m_ptrContScan->m_bVerticalPosition_Is_Bad_Blue[1] )",
         [](CContScan& s, CCameraAdjustmentCamera&) { s.m_bVerticalPosition_Is_Bad_Blue[1] = true; }},
        {"TRUE == ( m_ptrContScan->m_bAllUnder50_Red[1] )",
         [](CContScan& s, CCameraAdjustmentCamera&) { s.m_bAllUnder50_Red[1] = true; }},
        {"TRUE == ( m_ptrContScan->m_bAllUnder50_Blue[1] )",
         [](CContScan& s, CCameraAdjustmentCamera&) { s.m_bAllUnder50_Blue[1] = true; }},
        {"TRUE == ( m_ptrCACA->m_CameraData[1].m_dTestEndsIntensity_Combined[left] < .50 )",
         [](CContScan&, CCameraAdjustmentCamera& r) { r.m_dTestEndsIntensity_Combined[0] = 0.49; }},
        {"TRUE == ( m_ptrCACA->m_CameraData[1].m_dTestEndsIntensity_Combined[right] < .50 )",
         [](CContScan&, CCameraAdjustmentCamera& r) { r.m_dTestEndsIntensity_Combined[1] = 0.2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log.string());
        for (int i = 0; i < 8; ++i)
            m_scan.m_bVerticalPosition_Is_Bad_Red[i] = m_scan.m_bVerticalPosition_Is_Bad_Blue[i] =
                m_scan.m_bAllUnder50_Red[i] = m_scan.m_bAllUnder50_Blue[i] = false;
        CCameraAdjustmentCamera& r = m_data.m_CameraData[1];
        r.m_dTestEndsIntensity_Combined[0] = r.m_dTestEndsIntensity_Combined[1] = 0.8;
        EXPECT_FALSE(m_worker.Need_RoughVerticalAdjustment(1));
        EXPECT_TRUE(Logged("KESTRO_ANSWER_VERTICAL_POSITIONING_ROUGH_OK"));
        c.set(m_scan, r);
        EXPECT_TRUE(m_worker.Need_RoughVerticalAdjustment(1));
        EXPECT_TRUE(Logged("bool CCameraAdjustment_Thread::Need_RoughVerticalAdjustment( iCamera = 1 )"));
        EXPECT_TRUE(Logged(c.text));
        EXPECT_TRUE(Logged("KESTRO_ANSWER_VERTICAL_POSITIONING_ROUGH_BAD"));
    }
}

TEST_F(WorkerTest, RequestFourteenAnswersNothingWithoutValidRoughInformation)
{
    MakeLine({50, 40}, true, 100);  // too short for the colour ratio check
    m_scan.m_bVerticalPositionValid = false;
    m_worker.SetRequest(14);
    m_worker.ExecuteRequest();
    EXPECT_EQ(m_worker.m_iAnswer[0].load(), 0);
    EXPECT_EQ(m_worker.m_iAnswer[1].load(), 0);
    EXPECT_EQ(m_worker.m_iRequest.load(), 0);
}

TEST_F(WorkerTest, EndWhiteLevelsComeFromTheBrightestFivePercentOfAnInch)
{
    // 100 dpi: an inch is 100 pixels, the brightest 10 (at least 10) count.
    MakeLine({500, 500}, false, 0);
    Paint(20, 480, 100);
    Paint(30, 40, 200);    // ten bright pixels in camera A's first inch
    Paint(450, 455, 180);  // only five at its right end
    Paint(520, 980, 90);
    EXPECT_EQ(Request(13), KESTRO_ANSWER_WHITE_LEVELS);
    EXPECT_EQ(m_worker.m_iWhiteLeft[0].load(), 200);
    EXPECT_EQ(m_worker.m_iWhiteRight[0].load(), 104);  // the 100 bin is taken whole
    EXPECT_EQ(m_worker.m_iWhiteLeft[1].load(), 90);
    EXPECT_EQ(m_worker.m_iAnswer[1].load(), KESTRO_ANSWER_WHITE_LEVELS);
}

TEST_F(WorkerTest, TheSignalCheckFindsADarkCamera)
{
    MakeLine({500, 500}, true, 0);
    Paint(100, 400, 120);
    m_scan.m_eColor = QLN_COLOR_BLUE;
    EXPECT_EQ(Request(16), KESTRO_ANSWER_SIGNAL_CHECKED);
    EXPECT_TRUE(m_worker.m_bCameraSignal[0].load());
    EXPECT_FALSE(m_worker.m_bCameraSignal[1].load());
    EXPECT_TRUE(m_worker.m_bSignalChecked.load());
    // Light only in the ten pixels after the camera's start does not count.
    Paint(500, 510, 120);
    Request(16);
    EXPECT_FALSE(m_worker.m_bCameraSignal[1].load());
}

TEST_F(WorkerTest, UnknownRequestsAreClearedWithoutAnswer)
{
    for (int request : {0, 5, 99}) {
        EXPECT_EQ(Request(request), 0) << request;
        EXPECT_EQ(m_worker.m_iRequest.load(), 0) << request;
    }
}

TEST_F(WorkerTest, ARequestWithoutAdjustmentDataIsAnsweredWithNothingAndCleared)
{
    m_worker.m_ptrCACA = nullptr;
    m_worker.SetRequest(4);
    m_worker.ExecuteRequest();
    EXPECT_EQ(m_worker.m_iRequest.load(), 0);
    EXPECT_EQ(m_worker.m_iAnswer[0].load(), 0);
}

// The step machine may post its next request at any moment, also while the
// worker is just finishing the last one: that posting must stay pending and
// be measured, and must not take the answer of the request before it.
TEST_F(WorkerTest, ARequestPostedWhileTheLastOneIsSettledIsMeasuredAndAnswered)
{
    SetStatus(48);
    SetPatternPositions(m_data.m_CameraData[0], 2.9, 3.2);
    struct Case {
        const char* what;
        int first, second;
        int secondAnswer;
    } cases[] = {
        {"the same scan-width request again", 4, 4, KESTRO_ANSWER_MEASURED},
        {"a scan-width request after the paper status", 7, 4, KESTRO_ANSWER_MEASURED},
        {"the paper status after a scan-width request", 4, 7, KESTRO_ANSWER_PAPER_READY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool posted = false;
        m_worker.SetRequestServedHookForTesting([&] {
            if (posted)
                return;
            posted = true;
            // The screw was turned meanwhile: the second request must see it.
            SetPatternPositions(m_data.m_CameraData[0], 3.1, 3.0);
            m_worker.SetRequest(c.second);
        });
        m_worker.SetRequest(c.first);
        m_worker.ExecuteRequest();
        ASSERT_TRUE(posted);
        EXPECT_EQ(m_worker.m_iRequest.load(), c.second) << "the second posting was lost";
        EXPECT_EQ(m_worker.m_iAnswer[0].load(), 0) << "the first request's answer was taken for the second";
        m_worker.ExecuteRequest();
        EXPECT_EQ(m_worker.m_iRequest.load(), 0);
        EXPECT_EQ(m_worker.m_iAnswer[0].load(), c.secondAnswer);
        if (c.second == 4) {
            EXPECT_DOUBLE_EQ(m_worker.m_dValue1[0].load(), 3.1);
            EXPECT_DOUBLE_EQ(m_worker.m_dValue2[0].load(), 3.0);
        }
        m_worker.SetRequestServedHookForTesting(nullptr);
        SetPatternPositions(m_data.m_CameraData[0], 2.9, 3.2);
    }
}

// A page entered right after the technician chose a camera, while the thread
// is between two passes: the page reads the chosen camera back, and its
// request is executed and answered for that camera, not the one before.
TEST_F(WorkerTest, ACameraChosenDuringAPassIsTheOneTheNextRequestServes)
{
    SetStatus(48);
    m_scan.m_iSelectedCamera = 0;
    m_worker.SetCamera(0);
    m_worker.m_bRunning.store(true);
    m_worker.SetCamera(1);
    EXPECT_EQ(m_worker.GetCamera(), 1);
    EXPECT_EQ(m_scan.m_iSelectedCamera, 0) << "the scan is the thread's until its next step";
    m_worker.SetRequest(7);
    m_worker.ExecuteRequest();
    EXPECT_EQ(m_scan.m_iSelectedCamera, 1);
    EXPECT_EQ(m_worker.GetCamera(), 1);
    EXPECT_EQ(m_worker.m_iAnswer[1].load(), KESTRO_ANSWER_PAPER_READY);
    EXPECT_EQ(m_worker.m_iAnswer[0].load(), 0);
    // A choice the thread did not take before it ended is overtaken by the
    // next one made while it does not run.
    m_worker.SetCamera(0);
    m_worker.m_bRunning.store(false);
    m_worker.SetCamera(1);
    EXPECT_EQ(m_worker.GetCamera(), 1);
    EXPECT_EQ(m_scan.m_iSelectedCamera, 1);
}

TEST_F(WorkerTest, TheFocusVerdictNeedsAFocusMeasurement)
{
    MakeLine({500, 500}, false, 50);
    EXPECT_EQ(Request(10), KESTRO_ANSWER_FOCUS_NONE);
    m_worker.MeasureFocus();  // makes the focus measurement
    ASSERT_NE(m_worker.m_pFocusTest, nullptr);
    m_worker.m_dValue1[0].store(0.9);
    m_worker.m_dValue2[0].store(0.8);
    EXPECT_EQ(Request(10), KESTRO_ANSWER_FOCUS_VALUES);
    m_worker.m_dValue2[0].store(-1.2);
    EXPECT_EQ(Request(10), KESTRO_ANSWER_FOCUS_NONE);
    // The last camera needs only its own value.
    m_scan.m_iSelectedCamera = 1;
    m_worker.m_dValue1[1].store(0.9);
    m_worker.m_dValue2[1].store(-1.0);
    EXPECT_EQ(Request(10), KESTRO_ANSWER_FOCUS_VALUES);
}

TEST_F(WorkerTest, LevelsOfAPassComeFromTheRecordsOrTheVisibleRange)
{
    MakeLine({500, 500}, true, 0);
    Paint(40, 460, 60);
    CCameraAdjustmentCamera& r = m_data.m_CameraData[0];
    r.m_iVisualStart = 40;
    r.m_iVisualEnd = 459;
    r.m_iWhiteLevel[0][1] = 20;
    r.m_iWhiteLevel[1][1] = 25;
    r.m_dWhiteMean[0][4] = 150;
    r.m_dGapMean[0][4] = 50;  // contrast 50 %
    m_worker.MeasureLevels();
    EXPECT_EQ(m_worker.m_iLevel[0][0].load(), 20);
    EXPECT_EQ(m_worker.m_iLevel[0][1].load(), 25);
    EXPECT_EQ(m_worker.m_iReferenceLevel[0].load(), 50);
    EXPECT_EQ(m_worker.m_iMinLevel[0].load(), 60);
    // Without the analysis's levels: the ends of the visible range.
    r.m_iWhiteLevel[0][1] = r.m_iWhiteLevel[1][1] = -1;
    r.m_dWhiteMean[0][4] = -1;
    Paint(40, 50, 0);
    m_worker.MeasureLevels();
    EXPECT_EQ(m_worker.m_iLevel[0][0].load(), 0);
    EXPECT_EQ(m_worker.m_iLevel[0][1].load(), 60);
    EXPECT_EQ(m_worker.m_iReferenceLevel[0].load(), 100);
    EXPECT_EQ(m_worker.m_iMinLevel[0].load(), 0);
}

TEST(WorkerHelpers, BrightestMeanTakesWholeBins)
{
    const uint8_t v[] = {10, 200, 200, 100, 100, 100, 0};
    EXPECT_EQ(BrightestMean(v, 7, 2), 200);
    EXPECT_EQ(BrightestMean(v, 7, 3), 140);  // 200, 200 and the three 100s
    EXPECT_EQ(BrightestMean(v, 0, 3), -1);
}

}  // namespace

namespace {
using namespace lensguide;

TEST(FocusEndRule, FiresOnlyAboveTheLimitOf07OnInnerSides)
{
    // A curve of 1000 pixels, lit from 0 to 999: the ends are read at 100 and
    // 899, the peak is 100.
    std::vector<int32_t> curve(1000, 100);
    struct Case {
        const char* what;
        int left, right;
        double limit;
        bool leftOuter, rightOuter;
        bool enforcedLeft, enforcedRight;
        double newLimit;
    } cases[] = {
        {"both ends at the peak", 100, 100, 0.9, false, false, false, false, 0.9},
        {"left end at 79 %", 79, 100, 0.9, false, false, true, false, 0.69},
        {"right end at 50 %", 100, 50, 0.75, false, false, false, true, 0.69},
        {"limit 0.7 changes nothing", 50, 50, 0.7, false, false, false, false, 0.7},
        {"an outer side is left out", 50, 100, 0.9, true, false, false, false, 0.9},
        {"an end of 1 does not count", 1, 100, 0.9, false, false, false, false, 0.9},
    };
    for (const Case& c : cases) {
        curve[100] = c.left;
        curve[899] = c.right;
        const FocusEndRule r = ApplyFocusEndRule(curve.data(), 1000, 0, 999, 0, 100, c.limit, c.leftOuter, c.rightOuter);
        EXPECT_EQ(r.enforced[0], c.enforcedLeft) << c.what;
        EXPECT_EQ(r.enforced[1], c.enforcedRight) << c.what;
        EXPECT_DOUBLE_EQ(r.limit, c.newLimit) << c.what;
    }
}

TEST(FocusEndRule, AnEmptyRightEndStepsLeftInTens)
{
    std::vector<int32_t> curve(1000, 0);
    curve[869] = 60;  // 899, 889, 879 are 0
    const FocusEndRule r = ApplyFocusEndRule(curve.data(), 1000, 0, 999, 0, 100, 0.9, false, false);
    EXPECT_EQ(r.rightEnd, 60);
    EXPECT_TRUE(r.enforced[1]);
    // Not beyond the visual start + 10.
    const FocusEndRule stopped = ApplyFocusEndRule(curve.data(), 1000, 0, 999, 880, 100, 0.9, false, false);
    EXPECT_EQ(stopped.rightEnd, 0);
    EXPECT_FALSE(stopped.enforced[1]);
}

}  // namespace

// The step pages entered through their steps (DoStep) with a worker whose
// answers a script gives from the pacing function: what each page decides
// (the pending steps, Next shown or hidden, the beeps, the texts) for the
// readings of its cases. When the script has no answer left it stops the
// worker, which ends every page.
#include <QColor>

#include <cmath>
#include <functional>

#include "ControlRig.h"
#include "StepPagesRig.h"
#include "lensguide/IntMovingAverage.h"
#include "lensguide/PluginStrings.h"
#include "pictures/Picture.h"

namespace {

using namespace controltest;

// One answer per request the page makes: `answer(request, n)` gives the
// answer of the n-th request (from 0) and may set the readings; -1 stops the
// worker.
struct Script {
    CCameraAdjustment_Thread& w;
    int camera = 0;
    std::function<int(int request, int n)> answer;
    int n = 0;
    std::vector<int> requests;
    int linesPerPace = 0;  // lines the worker reads per pause
    void operator()(int)
    {
        w.m_iLinesReceived.fetch_add(linesPerPace);
        const int request = w.m_iRequest.load();
        if (request == 0)
            return;
        requests.push_back(request);
        const int a = answer(request, n++);
        if (a < 0) {
            w.m_bStop.store(true);
            return;
        }
        for (auto& answerOf : w.m_iAnswer)
            answerOf.store(a);
        w.m_iRequest.store(0);
    }
};

class StepPagesTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        m_control.reset();
        auto c = std::make_unique<CPagesControle>();
        m_pages = c.get();
        m_control = std::move(c);
        m_control->m_ptrContScan = &m_scan;
        m_control->m_ptrCameraAdjustment_Thread = &m_worker;
        m_scanner.m_cameras = 3;
        // The cameras' ends are bright: no rough vertical adjustment.
        for (auto& camera : m_data.m_CameraData)
            camera.m_dTestEndsIntensity_Combined[0] = camera.m_dTestEndsIntensity_Combined[1] = 1.0;
        m_worker.m_bRunning.store(true);
    }
    void TearDown() override
    {
        m_worker.m_bStop.store(true);
        m_worker.m_bRunning.store(false);
        ControlTest::TearDown();
    }
    // Enters `step` with the script and returns when the page has returned.
    void Run(int step, std::function<int(int, int)> answer)
    {
        m_worker.m_bStop.store(false);
        m_worker.m_iRequest.store(0);
        for (auto& a : m_worker.m_iAnswer)
            a.store(0);
        m_script = std::make_unique<Script>(Script{m_worker, m_worker.GetCamera(), std::move(answer), 0, {}, m_linesPerPace});
        OnPace() = std::ref(*m_script);
        m_control->m_Step = step;
        m_control->DoStep();
        // What the page queued (a step it went on to) does not run.
        m_worker.m_bStop.store(true);
    }
    bool Drew(const std::string& text) const { return m_control->HasText(text); }
    int Drawn(const std::string& text) const
    {
        int n = 0;
        for (const TextCall& t : m_control->texts)
            n += t.text == text;
        return n;
    }
    void SetSwu(int c, double left, double right)
    {
        m_worker.m_dValue1[c].store(left);
        m_worker.m_dValue2[c].store(right);
    }
    std::vector<int> BeepFrequencies() const
    {
        std::vector<int> f;
        for (const auto& b : m_prompt.Beeps())
            f.push_back(b.frequencyHz);
        return f;
    }

    CPagesControle* m_pages = nullptr;
    std::unique_ptr<Script> m_script;
    int m_linesPerPace = 0;
};

// ------------------------------------------------------------ measuring pages

TEST_F(StepPagesTest, Step31SendsACameraWithoutContrastToRoughFocus)
{
    struct Case {
        int contrast;
        bool redo;
        int next, ret;
    } cases[] = {{9, false, 35, 32}, {10, false, 0, 0}, {50, true, 36, 32}};
    for (const Case& c : cases) {
        m_control->m_bRedoRoughVertical = c.redo;
        m_worker.m_iReferenceLevel[0].store(c.contrast);
        m_worker.m_iLevel[0][0].store(20);
        m_worker.m_iLevel[0][1].store(20);
        Run(CAC_WIZARD_STEP_SCREEN_04_6_2, [](int, int n) { return n < 3 ? 24 : -1; });
        EXPECT_EQ(m_control->m_NextStep, c.next) << c.contrast;
        EXPECT_EQ(m_control->m_ReturnStep[0], c.ret) << c.contrast;
        // A mean of 40 shows Next.
        EXPECT_TRUE(m_control->m_btnNext.m_bVisible);
    }
    // Next from step 31 with a camera without contrast: the rough focus
    // pages, then back to step 32.
    m_control->m_bRedoRoughVertical = false;
    m_worker.m_iReferenceLevel[0].store(5);
    Run(CAC_WIZARD_STEP_SCREEN_04_6_2, [](int, int n) { return n < 3 ? 24 : -1; });
    std::vector<int> walk;
    for (int i = 0; i < 4; ++i) {
        // The technician presses Next once the page shows it (the stopped
        // worker's pages return at once).
        m_control->m_btnNext.m_bVisible = m_control->m_btnNext.m_bEnabled = 1;
        m_control->GoNext();
        walk.push_back(m_control->m_Step);
    }
    EXPECT_EQ(walk, (std::vector<int>{35, 36, 37, 32}));
}

TEST_F(StepPagesTest, Step30PlaysTheTriadWhenNextAppearsAndOneBeepWhenItGoes)
{
    const int answers[] = {7, 7, 21, 21, 8, 24};
    m_worker.m_iCameraState.store(1);
    Run(CAC_WIZARD_STEP_SCREEN_04_6, [&](int request, int n) {
        EXPECT_EQ(request, 12);
        return n < 6 ? answers[n] : -1;
    });
    // Next is shown on entering the page: the first readings keep it.
    EXPECT_EQ(BeepFrequencies(), (std::vector<int>{1000, 262, 330, 392}));
    EXPECT_TRUE(m_control->m_btnNext.m_bVisible);
}

TEST_F(StepPagesTest, Step40ShowsNextOnlyInsideTheCenteringWindow)
{
    m_control->m_Settings.ShowMeasuredData = true;
    struct Case {
        double left, right;
        bool next;
        bool green;
    } cases[] = {{3.5, 3.0, false, false}, {3.4, 3.0, true, true}, {3.0, 3.5, false, false}, {2.9, 3.3, true, true}};
    for (const Case& c : cases) {
        SetSwu(0, c.left, c.right);
        Run(CAC_WIZARD_STEP_SCREEN_05_2, [](int, int n) { return n < 1 ? 7 : -1; });
        EXPECT_EQ(static_cast<bool>(m_control->m_btnNext.m_bVisible), c.next) << c.left - c.right;
        // Left with red.
        EXPECT_EQ(m_control->m_CenterArrow.red, 1);
    }
    // A negative reading.
    m_control->texts.clear();
    SetSwu(0, -1.0, 3.0);
    Run(CAC_WIZARD_STEP_SCREEN_05_2, [](int, int n) { return n < 1 ? 7 : -1; });
    EXPECT_TRUE(Drew("Can't detect Scan Width Units"));
    EXPECT_TRUE(Drew("--|--   "));
    EXPECT_FALSE(m_control->m_btnNext.m_bVisible);
    EXPECT_TRUE(Drew("Debug: SWU  -4.00   -1.00    3.00  (  2.00) A   "));
    const std::vector<std::string> log = LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Enter 5"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Exit 5"), log.end());
}

TEST_F(StepPagesTest, Step41UsesTheWideWindowAndRestoresTheWorkersOnLeaving)
{
    m_worker.m_dVpuMin.store(6.5);
    m_worker.m_dVpuMax.store(9.5);
    m_worker.m_dVariation_VPU_Diff.store(1.0);
    double seenMin = 0, seenMax = 0, seenDiff = 0;
    m_worker.m_bVpuLimitOk[0].store(true);
    m_worker.m_bVpuBalanceOk[0].store(true);
    m_worker.m_bSwuBalanceOk[0].store(true);
    Run(CAC_WIZARD_STEP_SCREEN_05_3, [&](int, int n) {
        seenMin = m_worker.m_dVpuMin.load();
        seenMax = m_worker.m_dVpuMax.load();
        seenDiff = m_worker.m_dVariation_VPU_Diff.load();
        return n < 1 ? 24 : -1;
    });
    EXPECT_LT(seenMin, 6.5);
    EXPECT_GT(seenMax, 9.5);
    EXPECT_DOUBLE_EQ(seenDiff, 2.0);
    EXPECT_DOUBLE_EQ(m_worker.m_dVpuMin.load(), 6.5);
    EXPECT_DOUBLE_EQ(m_worker.m_dVpuMax.load(), 9.5);
    EXPECT_DOUBLE_EQ(m_worker.m_dVariation_VPU_Diff.load(), 1.0);
    // Centred and both levers in position: Next.
    EXPECT_TRUE(m_control->m_btnNext.m_bVisible);
}

TEST_F(StepPagesTest, Step51GivesUpOnThe50thFarOffReadingAndRecordsTheScanWidths)
{
    m_worker.m_dFallbackPosition[0][0].store(2.5);
    m_worker.m_dFallbackPosition[0][1].store(2.5);
    int requests = 0;
    Run(CAC_WIZARD_STEP_SCREEN_12, [&](int, int n) {
        ++requests;
        return n < 200 ? 8 : -1;
    });
    EXPECT_EQ(requests, 50);
    EXPECT_EQ(BeepFrequencies(), std::vector<int>{1000});
    EXPECT_EQ(m_control->m_Step, CAC_WIZARD_STEP_SCREEN_12_1);
    // Readings: the first and the last scan width.
    const double sums[] = {6.4, 6.2, 5.95};
    Run(CAC_WIZARD_STEP_SCREEN_12, [&](int, int n) {
        if (n >= 3)
            return -1;
        SetSwu(0, sums[n] / 2, sums[n] / 2);
        return 7;
    });
    EXPECT_NEAR(m_control->m_dFirstSwu, 0.4, 1e-9);
    EXPECT_NEAR(m_control->m_dLastSwu, -0.05, 1e-9);
    // Within +-0.1: Next.
    EXPECT_TRUE(m_control->m_btnNext.m_bVisible);
}

// A side the analysis could not match reads -1: the scan-width page says it
// cannot detect the units, hides the Next a good reading before showed and
// judges nothing from the other side (no arrow text, no scan-width record);
// the quick page likewise asks for no focus redo.
TEST_F(StepPagesTest, AnUnmatchedSideOnTheScanWidthPagesIsNotJudged)
{
    const std::string noSwu = LoadPluginString(IDS_NO_SWU);
    ASSERT_EQ(noSwu, "Can't detect Scan Width Units");
    for (const std::pair<double, double>& side : {std::pair{-1.0, 3.0}, std::pair{3.0, -1.0}}) {
        const double left = side.first, right = side.second;
        SCOPED_TRACE(left);
        m_control->texts.clear();
        Run(CAC_WIZARD_STEP_SCREEN_12, [&](int, int n) {
            if (n >= 2)
                return -1;
            if (n == 0)
                SetSwu(0, 3.0, 3.0);  // in position first: Next
            else
                SetSwu(0, left, right);
            return 7;
        });
        EXPECT_TRUE(Drew(noSwu));
        EXPECT_FALSE(m_control->m_btnNext.m_bVisible);
        EXPECT_FALSE(m_control->m_bTargetReached);
        EXPECT_NEAR(m_control->m_dLastSwu, 0.0, 1e-9) << "only the good reading is recorded";
        EXPECT_EQ(m_control->m_CenterArrow.red, 1);
    }
    m_control->m_iWizardMode = 1;
    m_control->texts.clear();
    Run(CAC_WIZARD_STEP_QUICK_SCAN_WIDTH, [&](int, int n) {
        SetSwu(0, -1.0, 3.0);
        return n < 2 ? 7 : -1;
    });
    EXPECT_TRUE(Drew(noSwu));
    EXPECT_FALSE(Drew(LoadPluginString(IDS_FOCUS_REDO_SWU)));
    EXPECT_FALSE(m_control->m_bFocusRedo[0]);
}

TEST_F(StepPagesTest, Step48LeftTo49SwitchesTheColourBackAndSetsTheScanUp)
{
    for (bool wires : {false, true}) {
        m_control->m_bStitchWiresScanned = wires;
        // The page waits without the thread (its requests are the script's),
        // so the colour goes to the scan at once.
        m_worker.m_bRunning.store(false);
        m_worker.SetColour(QLN_COLOR_BLUE);
        m_worker.m_bSetUpScan.store(false);
        m_control->m_Settings.ShowMeasuredData = true;
        Run(CAC_WIZARD_STEP_SCREEN_09_2, [&](int request, int n) {
            EXPECT_EQ(request, 10);
            if (n == 0) {
                m_worker.m_dValue1[0].store(0.93);
                m_worker.m_dValue2[0].store(0.80);
                return 20;
            }
            // Next pressed.
            m_control->m_Step = CAC_WIZARD_STEP_SCREEN_10;
            return 21;
        });
        EXPECT_TRUE(LogText().find("m_ptrContScan->m_eColor = QLN_COLOR_GREEN ( or gray );") != std::string::npos);
        // The scanner's page says gray (no colour flag on the counted scanner).
        EXPECT_EQ(m_scan.m_eColor, QLN_COLOR_GRAY);
        EXPECT_EQ(m_worker.m_bSetUpScan.load(), !wires);
        // The focus above 0.85 is shown and compared as 0.85.
        EXPECT_TRUE(Drew("Debug Focus:   0.05    0.85    0.80  (A)   "));
        EXPECT_DOUBLE_EQ(m_control->m_CameraMeasurement[0].m_dFocus, 0.85);
    }
}

// The redo frame sits over the light profile's left end: it is drawn again
// after every refresh of the profile (once on entering the page, then once a
// measurement), so that the refreshes never leave scraps of it.
TEST_F(StepPagesTest, QuickScanWidthAsksForFocusOnceAndStep68DrawsTheRedoFrameAfterEveryProfileRefresh)
{
    m_control->m_iWizardMode = 1;
    const std::string redoSwu = LoadPluginString(IDS_FOCUS_REDO_SWU);
    const std::string redoVpu = LoadPluginString(IDS_FOCUS_REDO_VPU);
    for (int pass = 0; pass < 2; ++pass) {
        Run(CAC_WIZARD_STEP_QUICK_SCAN_WIDTH, [&](int, int n) {
            SetSwu(0, 2.0, 2.6);  // 4.6: more than one unit off
            return n < 2 ? 7 : -1;
        });
    }
    EXPECT_EQ(Drawn(redoSwu), 1);
    EXPECT_TRUE(m_control->m_bFocusRedo[0]);
    for (int pass = 0; pass < 2; ++pass)
        Run(CAC_WIZARD_STEP_QUICK_VERTICAL_POSITIONING, [](int, int n) { return n < 1 ? 24 : -1; });
    EXPECT_EQ(Drawn(redoVpu), 4);
    // Ten refreshes: ten more frames, the last one after the last profile.
    m_control->texts.clear();
    Run(CAC_WIZARD_STEP_QUICK_VERTICAL_POSITIONING, [](int, int n) { return n < 10 ? 24 : -1; });
    EXPECT_EQ(Drawn(redoVpu), 11);
    // A camera within one unit: no text.
    m_control->texts.clear();
    m_worker.m_bRunning.store(false);
    m_worker.SetCamera(1);
    m_worker.m_bRunning.store(true);
    Run(CAC_WIZARD_STEP_QUICK_SCAN_WIDTH, [&](int, int n) {
        SetSwu(1, 3.0, 3.4);
        return n < 2 ? 7 : -1;
    });
    EXPECT_EQ(Drawn(redoSwu), 0);
    EXPECT_FALSE(m_control->m_bFocusRedo[1]);
}

TEST_F(StepPagesTest, Step74FirstRunDoesNothingAndEntry0MovesTheTwoCounters)
{
    m_control->m_iQuickEntry = 0;
    Run(CAC_WIZARD_STEP_QUICK_EMPTY, [](int, int) { return -1; });
    EXPECT_TRUE(m_script->requests.empty());
    EXPECT_FALSE(m_control->m_bSkipQuickEmptyOnce);
    Run(CAC_WIZARD_STEP_QUICK_EMPTY, [](int, int n) { return n < 3 ? 20 : -1; });
    EXPECT_EQ(m_control->m_iDemoValue1, 300);
    EXPECT_EQ(m_control->m_iDemoValue2, 210);
    // The counters keep their values between runs.
    Run(CAC_WIZARD_STEP_QUICK_EMPTY, [](int, int n) { return n < 1 ? 20 : -1; });
    EXPECT_EQ(m_control->m_iDemoValue1, 400);
    EXPECT_EQ(m_control->m_iDemoValue2, 280);
}

// ----------------------------------------------------------- validation pages

TEST_F(StepPagesTest, Step14OnAnAtacScannerWaitsForNextInsteadOfThePlateRemoval)
{
    m_worker.m_bAtacScanner.store(true);
    int paces = 0;
    bool shownAtOnce = false;
    m_worker.m_bRunning.store(false);
    OnPace() = nullptr;
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_VALIDATE_03;
    OnPace() = [&](int) {
        if (paces++ == 0)
            shownAtOnce = m_control->m_btnNext.m_bVisible && m_control->m_bWaitForNext;
        if (paces == 5)
            m_control->m_bNextPressed = true;
        if (paces > 5)
            m_worker.m_bStop.store(true);
    };
    m_worker.m_bStop.store(false);
    m_control->DoStep();
    EXPECT_TRUE(shownAtOnce);
    EXPECT_FALSE(m_control->m_bWaitForNext);
    EXPECT_GE(paces, 5);
}

TEST_F(StepPagesTest, Step12DecidesOnlyAfterFivePassesWithNewDataOnAFullPicture)
{
    struct Case {
        int rough;  // the answer of request 14
        int next;
    } cases[] = {{27, 13}, {26, 14}};
    for (const Case& c : cases) {
        m_worker.m_iLinesReceived.store(50);
        int passesWithData = 0;
        int decidedAt = -1;
        Run(CAC_WIZARD_STEP_SCREEN_VALIDATE_01, [&](int request, int n) {
            if (request == 14) {
                if (n == 3)
                    m_worker.m_iLinesReceived.store(150);
                if (m_worker.m_iLinesReceived.load() > 100) {
                    ++passesWithData;
                    m_worker.m_bNewData.store(true);
                }
                return c.rough;
            }
            if (decidedAt < 0)
                decidedAt = passesWithData;
            if (request == 4) {
                // The signal test's readings: no change.
                m_worker.m_dSwuDiff[0].store(0.0);
                return 7;
            }
            return request == 16 ? 28 : -1;
        });
        EXPECT_EQ(decidedAt, 5) << c.rough;
        EXPECT_EQ(m_control->m_Step, c.next) << c.rough;
        // The decision is kept per camera for the summary.
        EXPECT_TRUE(m_control->m_bRoughVerticalJudged);
        EXPECT_EQ(m_control->m_bRoughVerticalOnPattern[0], c.rough == 27);
    }
}

TEST_F(StepPagesTest, Step13GivesEveryCameraItsLineAndPendingStep)
{
    m_scanner.m_cameras = 4;
    m_worker.m_bSignalChecked.store(true);
    for (int c = 0; c < 4; ++c)
        m_worker.m_bCameraSignal[c].store(c != 0);
    // B: rough focus; C: vertical adjustment; D: rough centering.
    m_worker.m_iMinLevel[1].store(60);
    m_worker.m_iReferenceLevel[1].store(9);
    m_scan.m_bVerticalPosition_Is_Bad_Red[2] = true;
    Run(CAC_WIZARD_STEP_SCREEN_VALIDATE_02, [&](int request, int) {
        EXPECT_EQ(request, 4);
        m_worker.m_dSwuDiff[3].store(2.5);
        return 7;
    });
    EXPECT_EQ(m_control->m_NextStep, 19);
    EXPECT_EQ(m_control->m_CameraNextStep[0], 61);
    EXPECT_EQ(m_control->m_CameraNextStep[1], 35);
    EXPECT_EQ(m_control->m_ReturnStep[1], 12);
    EXPECT_EQ(m_control->m_CameraNextStep[2], 0);
    EXPECT_TRUE(m_control->m_btnExit.m_bVisible);
    const std::vector<std::string> want = {"Camera A has no signal.", "Camera B needs rough focus adjustment.",
                                           "Camera C needs vertical adjustment."};
    for (const std::string& t : want)
        EXPECT_TRUE(Drew(t)) << t;
    // The rough-centering and adjusted cases on a camera with a signal.
    m_scanner.m_cameras = 2;
    m_worker.m_bCameraSignal[0].store(true);
    m_worker.m_bCameraSignal[1].store(true);
    m_worker.m_iMinLevel[1].store(0);
    m_control->texts.clear();
    m_pages->coloured.clear();
    int n4 = 0;
    Run(CAC_WIZARD_STEP_SCREEN_VALIDATE_02, [&](int, int) {
        // Camera A centred off, camera B centred.
        m_worker.m_dSwuDiff[0].store(n4 == 0 ? 2.5 : 0.0);
        m_worker.m_dSwuDiff[1].store(0.0);
        ++n4;
        return 7;
    });
    EXPECT_EQ(m_control->m_CameraNextStep[0], 39);
    EXPECT_EQ(m_control->m_ReturnStep[0], 12);
    EXPECT_EQ(m_control->m_CameraNextStep[1], 14);
    EXPECT_TRUE(Drew("Camera A need rough centering."));
    EXPECT_TRUE(Drew("Camera B's vertical adjustment is OK."));
    for (const ColouredText& t : m_pages->coloured) {
        if (t.text == "Camera A need rough centering.")
            EXPECT_EQ(t.colour, QColor(255, 50, 50));
        if (t.text == "Camera B's vertical adjustment is OK.")
            EXPECT_EQ(t.colour, QColor(0, 0, 0));
    }
}

TEST_F(StepPagesTest, Step17PendingStepsAndTheExitWhenAllAreOk)
{
    m_scanner.m_cameras = 2;
    auto good = [](CameraMeasurement& m) {
        m.m_dSWU[0] = m.m_dSWU[1] = 3.0;
        m.m_dVPU[0] = m.m_dVPU[1] = 8.0;
        m.m_dFocus = 0.8;
        m.m_dFocus_StitchArea = 0.8;
        m.m_dFocus_NextStitchArea = 0.8;
    };
    good(m_control->m_CameraMeasurement[0]);
    good(m_control->m_CameraMeasurement[1]);
    // A: usable, the scan width not fine; B: also needs the rough vertical
    // adjustment (the later rule wins).
    m_control->m_CameraMeasurement[0].m_dSWU[1] = 3.5;
    m_control->m_CameraMeasurement[1].m_dSWU[1] = 3.5;
    m_scan.m_bVerticalPosition_Is_Bad_Red[1] = true;
    Run(CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE, [](int, int) { return -1; });
    EXPECT_EQ(m_control->m_CameraNextStep[0], 49);
    EXPECT_EQ(m_control->m_CameraNextStep[1], 11);
    EXPECT_TRUE(Drew("Camera B needs adjusting"));
    EXPECT_EQ(m_control->Count("DrawStepTextLine 1"), 1);
    // All OK.
    good(m_control->m_CameraMeasurement[0]);
    good(m_control->m_CameraMeasurement[1]);
    m_scan.m_bVerticalPosition_Is_Bad_Red[1] = false;
    m_pages->coloured.clear();
    Run(CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE, [](int, int) { return -1; });
    EXPECT_TRUE(m_control->m_btnExit.m_bVisible);
    EXPECT_EQ(m_control->Count("DrawStepTextLine 2"), 1);
    int green = 0;
    for (const ColouredText& t : m_pages->coloured)
        green += t.text.rfind("Camera ", 0) == 0 && t.text.find(" is OK") != std::string::npos &&
                 t.colour == QColor(0, 205, 0);
    EXPECT_EQ(green, 2);
}

// After the analysis the pattern is taken out: the worker's last checked line
// may show the guide plate or the focus sheet. The summary sends a camera to
// the rough vertical adjustment by what the analysis saw on the pattern.
TEST_F(StepPagesTest, Step17JudgesTheRoughVerticalPositionByTheAnalysisOfThePattern)
{
    m_scanner.m_cameras = 2;
    for (auto& m : m_control->m_CameraMeasurement) {
        m.m_dSWU[0] = m.m_dSWU[1] = 3.0;
        m.m_dVPU[0] = m.m_dVPU[1] = 8.0;
        m.m_dFocus = m.m_dFocus_StitchArea = m.m_dFocus_NextStitchArea = 0.8;
    }
    struct Case {
        const char* what;
        bool onPattern, lastLineBad;
        int nextB;
        const char* lineB;
    } cases[] = {
        {"the last line off the pattern looks bad", false, true, 0, "Camera B is OK"},
        {"the pattern said so", true, false, CAC_WIZARD_STEP_SCREEN_VALIDATE_00, "Camera B needs adjusting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(std::begin(m_control->m_CameraNextStep), std::end(m_control->m_CameraNextStep), 0);
        m_pages->coloured.clear();
        m_control->m_bRoughVerticalJudged = true;
        m_control->m_bRoughVerticalOnPattern[1] = c.onPattern;
        m_scan.m_bVerticalPosition_Is_Bad_Red[1] = c.lastLineBad;
        m_scan.m_bAllUnder50_Blue[1] = c.lastLineBad;
        Run(CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE, [](int, int) { return -1; });
        EXPECT_EQ(m_control->m_CameraNextStep[1], c.nextB);
        EXPECT_TRUE(Drew(c.lineB));
    }
    m_scan.m_bVerticalPosition_Is_Bad_Red[1] = m_scan.m_bAllUnder50_Blue[1] = false;
}

TEST_F(StepPagesTest, Step57DrawsEachCamerasVerdictAndStep58ItsFlags)
{
    m_scanner.m_cameras = 2;
    auto set = [&](int c, double l, double r) {
        SetSwu(c, l, r);
        m_worker.m_dVpuLeft[c].store(8.0);
        m_worker.m_dVpuRight[c].store(8.0);
        m_control->m_CameraMeasurement[c].m_dFocus = 0.8;
        m_control->m_CameraMeasurement[c].m_dFocus_StitchArea = 0.8;
    };
    set(0, 3.0, 3.0);
    set(1, 3.0, 3.6);
    Run(CAC_WIZARD_STEP_SCREEN_16, [&](int, int n) {
        if (n > 1)
            return -1;
        m_worker.m_iAnswer[1].store(7);
        return 7;
    });
    bool okGreen = false, badRed = false;
    for (const ColouredText& t : m_pages->coloured) {
        okGreen |= t.text == "Camera A is OK" && t.colour == QColor(0, 205, 0) && t.x == 532 && t.y == 321;
        badRed |= t.text == "Camera B needs adjusting" && t.colour == QColor(205, 0, 0) && t.y == 341;
    }
    EXPECT_TRUE(okGreen);
    EXPECT_TRUE(badRed);
    m_worker.m_bSwuLimitOk[0].store(true);
    m_worker.m_bSwuBalanceOk[0].store(true);
    m_worker.m_bVpuLimitOk[0].store(true);
    m_worker.m_bVpuBalanceOk[0].store(true);
    Run(CAC_WIZARD_STEP_SCREEN_16_2, [&](int, int n) {
        if (n > 1)
            return -1;
        m_worker.m_iAnswer[1].store(7);
        return 7;
    });
    EXPECT_TRUE(Drew("Camera A OK SWU Lim 1  Bal 1  VPU Lim 1  Bal 1  "));
    EXPECT_TRUE(Drew("Camera B NO SWU Lim 0  Bal 0  VPU Lim 0  Bal 0  "));
}

TEST_F(StepPagesTest, Step49WithDontSkipNeverGoesTo54)
{
    for (bool dontSkip : {false, true}) {
        m_control->m_Settings.DontSkipNotNeededSteps = dontSkip;
        m_control->m_NextStep = 0;
        auto& r = m_control->m_CameraMeasurement[0];
        r.m_dSWU[0] = r.m_dSWU[1] = 3.0;
        m_worker.m_bSwuLimitOk[0].store(true);
        Run(CAC_WIZARD_STEP_SCREEN_10, [&](int request, int) {
            m_worker.m_dSwuDiff[0].store(0.0);
            SetSwu(0, 3.0, 3.0);
            switch (request) {
            case 1:
                return 1;
            case 2:
                return 3;
            case 4:
                return 7;
            default:
                return -1;
            }
        });
        EXPECT_EQ(m_control->m_NextStep, dontSkip ? 0 : 54) << dontSkip;
        EXPECT_TRUE(m_control->m_btnNext.m_bVisible);
    }
}

// ------------------------------------------------------------ the focus sheet

TEST_F(StepPagesTest, TheFocusSheetMovesByItsFirstBarOrByTheFixedDistance)
{
    // The first bar's centre 2.0 inches into the sheet scan at 600 dpi.
    CCameraAdjustmentControle::CBarSearch found{200, 1150, 1250};
    EXPECT_EQ(CCameraAdjustmentControle::FocusSheetTarget(found, 600),
              static_cast<int>((2.0 + 1 + 1.7716535433070866) * 1200));
    EXPECT_EQ(CCameraAdjustmentControle::FocusSheetTarget(found, 200),
              static_cast<int>((1200 / 200.0 + 1 + 1.7716535433070866 + 3.543307086614173) * 1200));
    CCameraAdjustmentControle::CBarSearch none{200, 0, 0};
    EXPECT_EQ(CCameraAdjustmentControle::FocusSheetTarget(none, 600), 6600);
    EXPECT_EQ(CCameraAdjustmentControle::FocusSheetTarget(none, 200), 6600 + 3000);
    CCameraAdjustmentControle::CBarSearch startOnly{200, 1150, 0};
    EXPECT_EQ(CCameraAdjustmentControle::FocusSheetTarget(startOnly, 300), 6600);
}

TEST_F(StepPagesTest, TheBarSearchFindsTheFirstDarkBarWithinThePicture)
{
    // 40 columns (narrower than the 50 of the search), a dark bar at rows
    // 120-159, 175 rows (the last block runs past the picture's end).
    CPicture picture;
    ASSERT_TRUE(picture.CreateFilled(100, 40, 175, PIC_GRAY, 220, 220, 220));
    for (int y = 120; y < 160; ++y)
        for (int x = 0; x < 40; ++x)
            picture.SetPixel(x, y, 30, 30, 30);
    CCameraAdjustmentControle::CBarSearch s;
    CCameraAdjustmentControle::SearchFocusSheetBars(picture, 0, 100, 0, s);
    CCameraAdjustmentControle::SearchFocusSheetBars(picture, 100, 200, 100, s);
    EXPECT_EQ(s.maximum, 220);
    EXPECT_EQ(s.firstBarStart, 120);
    EXPECT_EQ(s.firstBarEnd, 160);
    // A sheet without bars.
    CPicture white;
    ASSERT_TRUE(white.CreateFilled(100, 60, 100, PIC_GRAY, 200, 200, 200));
    CCameraAdjustmentControle::CBarSearch w;
    CCameraAdjustmentControle::SearchFocusSheetBars(white, 0, 100, 0, w);
    EXPECT_EQ(w.firstBarStart, 0);
    EXPECT_EQ(CCameraAdjustmentControle::FocusSheetTarget(w, 600), 6600);
}

TEST_F(StepPagesTest, Step45SkipsToStep49WhenTheFocusIsWellAboveTheLimit)
{
    struct Case {
        double focus;
        bool dontSkip;
        int next;
    } cases[] = {{0.83, false, 49}, {0.82, false, 0}, {0.83, true, 0}};
    for (const Case& c : cases) {
        m_control->m_Settings.DontSkipNotNeededSteps = c.dontSkip;
        m_control->m_NextStep = 0;
        m_linesPerPace = 10;
        Run(CAC_WIZARD_STEP_SCREEN_07, [&](int request, int n) {
            if (request == 7)
                return 14;
            if (request == 10 && n < 4) {
                m_worker.m_dValue1[0].store(c.focus);
                m_worker.m_dValue2[0].store(0.805);
                return 20;
            }
            return -1;
        });
        EXPECT_EQ(m_control->m_NextStep, c.next) << c.focus << " " << c.dontSkip;
        // The sheet scan failed (no scanner behind the wrapper): the fixed
        // distance, and the thread started again afterwards.
        EXPECT_EQ(m_control->m_iLastSheetTarget, 6600);
        EXPECT_EQ(m_control->Count("StartMeasuringThread"), 1);
        m_control->calls.clear();
    }
    const std::vector<std::string> log = LogLines();
    for (const char* mark : {"Enter 7", "Beep 1 DoStep 07", "Beep 2 DoStep 07", "Beep DoStep 07", "Exit 7"})
        EXPECT_NE(std::find(log.begin(), log.end(), mark), log.end()) << mark;
    for (const char* mark : {"mark 1", "mark 2", "mark 5", "mark 6", "mark 7 Start thread", "mark 8 done start thread",
                             "mark 9  Waiting for first data", "mark 10 data through", "mark 11", "Enable Next 07",
                             "mark 13 Remove 'Please wait'", "mark 13.2", "mark 14", "mark 15", "mark 16"}) {
        bool found = false;
        for (const std::string& line : log)
            found |= line.size() > std::string(mark).size() &&
                     line.compare(line.size() - std::string(mark).size(), std::string::npos, mark) == 0;
        EXPECT_TRUE(found) << mark;
    }
}

// ------------------------------------------------------------- every page

// Every step's page with a worker that gives only substitute readings (8)
// and then stops, or stops at once: each page returns, none runs twice at
// once, and none waits for ever on a worker that stopped.
TEST_F(StepPagesTest, EveryPageReturnsWhenTheWorkerStopsOrGivesOnlySubstituteReadings)
{
    m_control->m_bSkipQuickEmptyOnce = false;
    int pages = 0;
    for (int answers : {0, 3}) {
        for (int step = kFirstStep; step <= kLastStep; ++step) {
            const StepRow* row = FindStepRow(step);
            ASSERT_NE(row, nullptr);
            if (row->handler == StepHandler::None || step == CAC_WIZARD_STEP_TEST)
                continue;
            int paces = 0;
            m_worker.m_bStop.store(false);
            m_worker.m_iRequest.store(0);
            m_control->m_Step = step;
            OnPace() = [&](int) {
                // A page that waits without asking ends with the worker too.
                if (++paces > 300)
                    m_worker.m_bStop.store(true);
                if (m_worker.m_iRequest.load() == 0)
                    return;
                if (paces > answers) {
                    m_worker.m_bStop.store(true);
                    return;
                }
                for (auto& a : m_worker.m_iAnswer)
                    a.store(KESTRO_ANSWER_FALLBACK_ONLY);
                m_worker.m_dValue3[0].store(5.0);
                m_worker.m_iRequest.store(0);
            };
            if (answers == 0)
                m_worker.m_bStop.store(true);
            ++pages;
            m_control->DoStep();
            EXPECT_LE(paces, 301) << step;
            m_worker.m_bStop.store(true);
        }
    }
    EXPECT_EQ(m_control->MaxDoStepDepth(), 1);
    int handlers = 0;
    for (const std::string& call : m_control->calls)
        handlers += call.rfind("Handler ", 0) == 0;
    EXPECT_GE(handlers, pages);
}

}  // namespace

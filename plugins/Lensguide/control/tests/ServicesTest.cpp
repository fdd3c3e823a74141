// The step machine's services on the tests' control: the layout, entering a
// step, the thread, the waits against a worker whose answers the pacing
// function gives, the result copies, the indicators, the debug lines, the
// automatic page walk and the bar-code label.
#include <QPrinter>
#include <QTest>

#include <thread>

#include "ControlRig.h"
#include "lensguide/PluginStrings.h"

namespace controltest {
namespace {

// The worker's side: every request is answered for `camera` with the next
// code of the list (then 0) and cleared.
struct ScriptedWorker {
    // The worker is held by reference and the list of codes is moved in. Tests that read `next`
    // afterwards hand the object to OnPace with std::ref, since a copy stored there would do the
    // counting in itself.
    ScriptedWorker(CCameraAdjustment_Thread& worker, std::vector<int> codes) : w(worker), answers(std::move(codes)) {}
    CCameraAdjustment_Thread& w;
    std::vector<int> answers;
    // This is the index of the answer slot that is written. It has to match the camera the control
    // waits for, otherwise the code lands in a slot nobody reads.
    int camera = 0;
    size_t next = 0;
    // It receives the index of the answer about to be given, so a test can vary the results from
    // one answer to the next. It may stay empty.
    std::function<void(size_t)> before;  // sets results for answer i
    // This runs as the pacing function, once for each pause of the control's waiting loop.
    void operator()(int)
    {
        // A pause without an open request uses up no code, so `next` counts the requests answered
        // and not the pauses.
        if (w.m_iRequest.load() == 0)
            return;
        const int a = next < answers.size() ? answers[next] : 0;
        // The results go in first, then the answer, and the request is cleared last. Whoever sees
        // the request gone therefore finds the answer and its results already in place.
        if (before)
            before(next);
        ++next;
        w.m_iAnswer[camera].store(a);
        w.m_iRequest.store(0);
    }
};

TEST_F(ControlTest, InitPageLayoutSetsTheTablesRectangles)
{
    // The three areas are given as left, top, right and bottom edges, while the rows below hold a
    // corner with a width and a height.
    const CPageLayout& l = m_control->m_Layout;
    EXPECT_EQ(l.pageArea, (CLtrbRect{217, 60, 795, 560}));
    EXPECT_EQ(l.upperFrame, (CLtrbRect{217, 60, 795, 330}));
    EXPECT_EQ(l.lowerFrame, (CLtrbRect{5, 328, 795, 560}));
    struct Xywh {
        const char* what;
        CPlaceRect got;
        CPlaceRect want;
    } rows[] = {
        {"profile wide", l.profileWide, {34, 348, 733, 192}},
        {"profile right", l.profileRight, {410, 348, 356, 192}},
        {"picture 4", l.pictureBox[3], {515, 400, 257, 100}},
        {"step list", l.stepListBox, {28, 77, 199, 108}},
        {"gauge 1", l.gauge[1], {472, 507, 74, 28}},
        {"gauge 7", l.gauge[7], {607, 270, 27, 249}},
        {"gauge 13", l.gauge[13], {238, 185, 534, 228}},
        {"gauge 18", l.gauge[18], {265, 190, 489, 29}},
        {"gauge 22", l.gauge[22], {359, 200, 300, 20}},
    };
    // The four fields are compared one by one so that a failure names both the rectangle and the
    // field that is off.
    for (const Xywh& r : rows) {
        EXPECT_EQ(r.got.x, r.want.x) << r.what;
        EXPECT_EQ(r.got.y, r.want.y) << r.what;
        EXPECT_EQ(r.got.cx, r.want.cx) << r.what;
        EXPECT_EQ(r.got.cy, r.want.cy) << r.what;
    }
    const CSelectorBox& s = m_control->m_ColorSelector;
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.x, 244);
    EXPECT_EQ(s.height, 216);
    EXPECT_EQ(s.margin, 5);
    EXPECT_EQ(s.options[2].text, "Blue");
    EXPECT_EQ(m_control->m_QuickSheetBox.y, 128);
    EXPECT_EQ(m_control->m_QuickSheetBox.options[0].text, "Quick Sheet");
    EXPECT_EQ(m_control->m_ShowPatternBox.options[0].text, "Show Pattern");
    // The automatic page walk has to be off after the layout is set up; ToggleAutoAdvance switches
    // it on.
    EXPECT_FALSE(m_control->m_bAutoAdvance);
}

TEST_F(ControlTest, EnterStepRunsTheHandlerOnlyWhenAsked)
{
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_VALIDATE_00;
    m_control->EnterStep(false);
    // The page is drawn although the handler stays out: EnterStep(false) shows the step without
    // starting its work.
    EXPECT_EQ(m_control->Count("Handler DoScreenValidate00"), 0);
    EXPECT_EQ(m_control->Count("ShowStep"), 1);
    m_control->EnterStep(true);
    EXPECT_EQ(m_control->Count("Handler DoScreenValidate00"), 1);
}

TEST_F(ControlTest, StartMeasuringThreadShowsNextFillsTheParameterAndStartsTheWorker)
{
    // The worker without a continuous scan of its own leaves its loop at
    // once (the scanning worker runs in the emulator's test).
    m_worker.m_ptrContScan = nullptr;
    m_control->m_iNextButtonOffset = 5;
    // The call sets the Next button, fills the parameter block and starts a real thread, so
    // everything after it may run alongside the worker.
    m_control->StartMeasuringThread(true);
    EXPECT_TRUE(m_control->m_btnNext.m_bVisible);
    EXPECT_EQ(m_control->m_btnNext.m_iCentreX, 732);
    EXPECT_EQ(m_control->m_btnNext.m_iCentreY, 578);
    const ScannerThreadParameter& p = m_control->m_ScannerThreadParameter;
    // The block carries plain pointers to the fixture's scanner and worker. Both must outlive the
    // thread, which is why the test stops and joins it before it ends.
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.scanner, &m_scanner);
    EXPECT_EQ(p.object, &m_worker);
    EXPECT_EQ(p.handle, m_scanner.GetHandle());
    m_worker.m_bStop.store(true);
    // The worker's thread clears this plain integer, so it is read through an atomic reference.
    // qWaitFor keeps the event loop going meanwhile and gives up after 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::atomic_ref<int32_t>(m_control->m_ScannerThreadParameter.running).load() == 0; }, 20000));
    EXPECT_TRUE(m_control->JoinMeasuringThread());
}

// With no worker running there is nobody to clear the request, so the wait carries it out itself
// on the calling thread. A loop that just waited would hang here.
TEST_F(ControlTest, WaitForThreadAnswerWithoutAWorkerRunningExecutesAtOnce)
{
    m_worker.m_bAtacChecked.store(true);  // no scanner behind
    // The camera's data marks its size as good, which leads request 2 to the answer "pattern
    // seen".
    m_data.m_CameraData[0].m_bSizeOk = true;
    m_worker.SetRequest(2);
    m_control->WaitForThreadAnswer(false);
    EXPECT_EQ(m_worker.m_iAnswer[0].load(), KESTRO_ANSWER_PATTERN_SEEN);
    // No pause at all shows that the request was executed directly and not waited for.
    EXPECT_EQ(PaceCount(), 0);
}

TEST_F(ControlTest, WaitForThreadAnswerWaitsForTheCurrentCameraAndEndsOnAStepChange)
{
    // The running flag alone makes the control wait for an answer; no thread is started, and the
    // pacing function plays the worker.
    m_worker.m_bRunning.store(true);
    ScriptedWorker script(m_worker, {7});
    int paces = 0;
    // The first two pauses leave the request open and the third answers it, so the wait must last
    // exactly three pauses and stop as soon as the answer is there.
    OnPace() = [&](int ms) {
        if (++paces == 3)
            script(ms);
    };
    m_worker.SetRequest(4);
    m_control->WaitForThreadAnswer(false);
    EXPECT_EQ(m_worker.m_iAnswer[0].load(), 7);
    EXPECT_EQ(paces, 3);
    // A step change ends the wait with the request still open.
    paces = 0;
    // The step moves during the wait, which must then give up even though nothing has answered.
    OnPace() = [&](int) { m_control->m_Step = 12; };
    m_worker.SetRequest(4);
    m_control->WaitForThreadAnswer(false);
    EXPECT_EQ(paces, 0);
    // The abandoned wait leaves request 4 in place and does not clear it on the worker's behalf.
    EXPECT_EQ(m_worker.m_iRequest.load(), 4);
    // A camera beyond the scanner's count has no answer to wait for.
    m_scanner.m_cameras = 1;
    // The camera is changed while the running flag is down, and the flag is raised again before
    // the wait.
    m_worker.m_bRunning.store(false);
    m_worker.SetCamera(1);
    m_worker.m_bRunning.store(true);
    PaceCount() = 0;
    // Request 4 is still open, yet camera index 1 lies outside a scanner with one camera, so the
    // wait returns before its first pause.
    m_control->WaitForThreadAnswer(false);
    EXPECT_EQ(PaceCount(), 0);
    m_worker.m_bRunning.store(false);
}

TEST_F(ControlTest, TakeMeasuredValuesAndTakeCameraResults)
{
    // The worker's first value is the focus and its third the stitch value; each camera gets
    // distinct numbers so that a mixed-up index shows.
    const double focus[4] = {0.8, 0.7, 0.9, 0.6};
    const double stitch[4] = {0.5, -0.2, 0.75, -3.0};
    for (int c = 0; c < 4; ++c) {
        m_worker.m_dValue1[c].store(focus[c]);
        m_worker.m_dValue3[c].store(stitch[c]);
    }
    m_control->TakeMeasuredValues();
    // A negative stitch value becomes -1.0, the mark for "not measured": -0.2 and -3.0 both turn
    // into it, while 0.5 and 0.75 are copied.
    const double wantStitch[4] = {0.5, -1.0, 0.75, -1.0};
    // A camera's next value is the raw third value of the camera after it. Camera 0 takes camera
    // 1's -0.2 unchanged, where camera 1's own field holds -1.0. The last camera has no neighbour
    // and gets -1.0.
    const double wantNext[4] = {-0.2, 0.75, -3.0, -1.0};
    for (int c = 0; c < 4; ++c) {
        const CameraMeasurement& m = m_control->m_CameraMeasurement[c];
        EXPECT_EQ(m.m_dFocus, focus[c]) << c;
        EXPECT_EQ(m.m_dFocus_StitchArea, wantStitch[c]) << c;
        EXPECT_EQ(m.m_dFocus_NextStitchArea, wantNext[c]) << c;
    }
    // Answers 7, 8 and another for three cameras.
    m_scanner.m_cameras = 3;
    // The answer decides what is copied. Code 7 takes widths and positions, 8 takes the positions
    // alone, and 20 takes nothing.
    const int answers[3] = {7, 8, 20};
    for (int c = 0; c < 3; ++c) {
        // The 9 is a marker that stays visible wherever a field was not written.
        m_control->m_CameraMeasurement[c].m_dSWU[0] = m_control->m_CameraMeasurement[c].m_dSWU[1] = 9;
        m_control->m_CameraMeasurement[c].m_dVPU[0] = m_control->m_CameraMeasurement[c].m_dVPU[1] = 9;
        m_worker.m_iAnswer[c].store(answers[c]);
        m_worker.m_dValue1[c].store(2.5 + c);
        m_worker.m_dValue2[c].store(3.5 + c);
        m_worker.m_dVpuLeft[c].store(7.0 + c);
        m_worker.m_dVpuRight[c].store(8.0 + c);
    }
    m_control->TakeCameraResults();
    const CameraMeasurement* m = m_control->m_CameraMeasurement;
    // Camera 0 has answer 7: the widths come from the first and second values, the positions from
    // the two VPU fields.
    EXPECT_EQ(m[0].m_dSWU[0], 2.5);
    EXPECT_EQ(m[0].m_dSWU[1], 3.5);
    EXPECT_EQ(m[0].m_dVPU[1], 8.0);
    // The offered width was 3.5 for this camera, so the 9 still standing shows that it was
    // refused.
    EXPECT_EQ(m[1].m_dSWU[0], 9);  // answer 8: the SWU values stay
    EXPECT_EQ(m[1].m_dVPU[0], 8.0);
    EXPECT_EQ(m[1].m_dVPU[1], 9.0);
    EXPECT_EQ(m[2].m_dSWU[0], 9);
    EXPECT_EQ(m[2].m_dVPU[0], 9);
}

// A -1 in limitA, rangeMax or targetLo means that the row does not check that value. The edges are
// inclusive, so right is x + width - 1. Step 66 uses gauge 18, at 265, 190 with size 489 by 29:
// 265 + 489 - 1 = 753 and 190 + 29 - 1 = 218.
TEST_F(ControlTest, SetupStepGaugesArmsEachRowOfItsTable)
{
    struct Row {
        int step;
        int mode;
        double limitA, rangeMax, targetLo;
        bool frame;
        int left, top, right, bottom, percent;
        bool arrow;
        int arrowX, arrowY;
        bool horizontal;
        bool diagram;
        double diagramMax;
    } rows[] = {
        {30, 1, 300, -1, -1, false, 321, 518, 696, 545, 1000, false, 0, 0, false, false, 0},
        {31, 1, 300, -1, -1, true, 321, 493, 696, 520, 1000, false, 0, 0, false, false, 0},
        {32, 1, -1, 32, 8, true, 321, 493, 696, 520, -1, true, 422, 369, true, false, 0},
        {36, 1, 100, -1, -1, true, 321, 493, 696, 520, 1000, false, 0, 0, false, false, 0},
        {40, 0, 7, -1, 0.5, true, 321, 463, 696, 490, -1, true, 748, 335, false, false, 0},
        {47, 1, 0.85, -1, -1, true, 265, 490, 753, 518, 70, false, 0, 0, false, false, 0},
        {51, 3, 6, -1, -1, true, 607, 270, 633, 518, -1, true, 722, 202, true, false, 0},
        {55, 0, 7, -1, -1, true, 523, 515, 767, 543, -1, true, 620, 471, false, true, 16},
        {66, 1, 0.85, -1, -1, true, 265, 190, 753, 218, 70, false, 0, 0, false, false, 0},
        {67, 0, -1, 12, 5.9, true, 321, 238, 696, 265, -1, true, 722, 112, true, false, 0},
    };
    for (const Row& r : rows) {
        // The rows run one after the other on the same control, so each call must also switch off
        // what the row before had switched on, such as the arrow of step 32 when step 36 follows.
        m_control->m_Step = r.step;
        m_control->SetupStepGauges();
        const CColorBar& b = m_control->m_ColorBar;
        EXPECT_TRUE(b.m_bActive) << r.step;
        EXPECT_EQ(b.m_bFrame, r.frame) << r.step;
        EXPECT_EQ(b.m_iMode, r.mode) << r.step;
        // The placeholder -1 falls out here, so a limit that does not matter for the step's mode
        // is left unchecked.
        if (r.limitA > 0) {
            EXPECT_EQ(b.m_dLimitA, r.limitA) << r.step;
        }
        if (r.rangeMax > 0) {
            EXPECT_EQ(b.m_dMax, r.rangeMax) << r.step;
        }
        if (r.targetLo > 0) {
            EXPECT_EQ(b.m_dTargetLo, r.targetLo) << r.step;
        }
        // The bar's place, orientation and percentage are read from the table function itself,
        // with quick entry 0, camera 0 and no ATAC scanner. The active flags, limits and mode are
        // read from the control after the set-up.
        const CStepGauges g = StepGaugesFor(r.step, 0, 0, false, m_control->m_Layout);
        // A bar is placed either by its four edges or by a corner with a size. Both forms are
        // brought to inclusive edges here, so the rows need one notation.
        const CBarSetup& s = g.colorBar;
        const int left = s.byEdges ? s.left : s.at.x, top = s.byEdges ? s.top : s.at.y;
        const int right = s.byEdges ? s.right : s.at.x + s.at.cx - 1;
        const int bottom = s.byEdges ? s.bottom : s.at.y + s.at.cy - 1;
        EXPECT_EQ(left, r.left) << r.step;
        EXPECT_EQ(top, r.top) << r.step;
        EXPECT_EQ(right, r.right) << r.step;
        EXPECT_EQ(bottom, r.bottom) << r.step;
        // Step 51 has the upright bar, 27 wide and 249 high, with orientation 0; the other rows
        // lie flat with orientation 2.
        EXPECT_EQ(s.orientation, r.step == 51 ? 0 : 2) << r.step;
        EXPECT_EQ(g.colorBar.percent, r.percent) << r.step;
        EXPECT_EQ(bool(m_control->m_CenterArrow.m_bActive), r.arrow) << r.step;
        if (r.arrow) {
            // The arrow's place is compared just for the rows that have one; the zeros in the
            // others are fillers.
            EXPECT_EQ(g.centerArrow.x, r.arrowX) << r.step;
            EXPECT_EQ(g.centerArrow.y, r.arrowY) << r.step;
            EXPECT_EQ(bool(m_control->m_CenterArrow.m_bHorizontal), r.horizontal) << r.step;
        }
        EXPECT_EQ(m_control->m_LevelDiagram.m_bVisible, r.diagram) << r.step;
        if (r.diagram) {
            EXPECT_EQ(m_control->m_LevelDiagram.m_dMax, r.diagramMax);
            // A visible level diagram brings both side arrows with it, the left one horizontal and
            // the right one not.
            EXPECT_TRUE(m_control->m_LeftArrow.m_bActive && m_control->m_RightArrow.m_bActive);
            EXPECT_TRUE(m_control->m_LeftArrow.m_bHorizontal);
            EXPECT_FALSE(m_control->m_RightArrow.m_bHorizontal);
        }
    }
    // Step 60: the diagram only, to 256.
    m_control->m_Step = CAC_WIZARD_STEP_VISIBLE;
    m_control->SetupStepGauges();
    // The bar of step 67, the last row, must be gone again: step 60 has none.
    EXPECT_FALSE(m_control->m_ColorBar.m_bActive);
    EXPECT_TRUE(m_control->m_LevelDiagram.m_bVisible);
    EXPECT_EQ(m_control->m_LevelDiagram.m_dMax, 256);
    // A step not in the table leaves every indicator off.
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_02;
    m_control->SetupStepGauges();
    EXPECT_FALSE(m_control->m_ColorBar.m_bActive);
    // The frame flag returns to true even though the bar itself is off, undoing the false that
    // step 30 sets.
    EXPECT_TRUE(m_control->m_ColorBar.m_bFrame);
    EXPECT_FALSE(m_control->m_CenterArrow.m_bActive || m_control->m_LeftArrow.m_bActive ||
                 m_control->m_RightArrow.m_bActive);
    EXPECT_FALSE(m_control->m_LevelDiagram.m_bVisible || m_control->m_LightPath.m_bVisible);
    EXPECT_FALSE(m_control->m_QuickGauge1.m_bActive || m_control->m_QuickGauge2.m_bActive ||
                 m_control->m_QuickGauge3.m_bActive);
    // ATAC: step 32's arrow at marker point 17 of the overlays, 5 lower.
    m_worker.m_bAtacScanner.store(true);
    // The fourth argument is the ATAC flag. With it the table gives no fixed place for the arrow
    // but asks for the marker point.
    EXPECT_EQ(StepGaugesFor(32, 0, 0, true, m_control->m_Layout).centerArrow.atOverlayMarker17, true);
    m_control->m_Step = 32;
    m_control->SetupStepGauges();
    // The count covers the whole test, so it also shows that the plain row of step 32 further up
    // did not ask for the marker.
    EXPECT_EQ(m_control->Count("OverlayMarkerPoint 17"), 1);
}

TEST_F(ControlTest, QuickEntriesOfStep74)
{
    m_control->m_Step = CAC_WIZARD_STEP_QUICK_EMPTY;
    m_control->m_iQuickEntry = 4;
    // Camera A has no camera before it, so the middle gauge, which shows the transition between
    // two cameras, stays off.
    m_control->SetupStepGauges();  // camera A
    EXPECT_TRUE(m_control->m_QuickGauge1.m_bActive);
    EXPECT_FALSE(m_control->m_QuickGauge2.m_bActive);
    EXPECT_TRUE(m_control->m_QuickGauge3.m_bActive);
    EXPECT_TRUE(m_control->HasText("Homogenity"));
    EXPECT_TRUE(m_control->HasText("Color to color homogeneity"));
    const CStepGauges g = StepGaugesFor(74, 4, 0, false, m_control->m_Layout);
    // The outer gauges sit 70 above and below the middle one at 190, at 120 and 260.
    EXPECT_EQ(g.quick[0].at.y, 190 - 70);
    EXPECT_EQ(g.quick[2].at.y, 190 + 70);
    EXPECT_EQ(g.quick[2].percent, 70);
    EXPECT_EQ(m_control->m_QuickGauge3.m_dLimitA, 0.85);
    // The recorded texts are emptied so that the six counted below all come from camera B's page.
    m_control->texts.clear();
    m_worker.SetCamera(1);
    m_control->SetupStepGauges();
    EXPECT_TRUE(m_control->m_QuickGauge2.m_bActive);
    // The three titles, then the three readings, none yet.
    ASSERT_EQ(m_control->texts.size(), 6u);
    // Texts 0 to 2 are the titles and 3 to 5 the readings, so index 1 is the middle gauge's title,
    // built from the letters of the two neighbouring cameras.
    EXPECT_EQ(m_control->texts[1].text, "Transition AB");
    for (size_t i = 3; i < 6; ++i)
        EXPECT_EQ(m_control->texts[i].text, "--");
    // A title stands 18 above the top of its gauge, here at 172.
    EXPECT_EQ(m_control->texts[1].y, 190 - 18);
    EXPECT_EQ(m_control->texts[1].font, 15);
    // Entry 0: the light path in the frame.
    m_control->m_iQuickEntry = 0;
    m_control->SetupStepGauges();
    EXPECT_TRUE(m_control->m_LightPath.m_bVisible);
    EXPECT_EQ(m_control->m_LightPath.m_iLeft, 247);
    EXPECT_EQ(m_control->m_LightPath.m_iWidth, 518);
    // Changing the entry must clear the gauges of entry 4; the step is 74 throughout.
    EXPECT_FALSE(m_control->m_QuickGauge1.m_bActive);
    // Entry 2: width, no arrow; entry 3: tilt with the diagram higher up.
    m_control->m_iQuickEntry = 2;
    m_control->SetupStepGauges();
    EXPECT_TRUE(m_control->m_ColorBar.m_bActive);
    EXPECT_EQ(m_control->m_ColorBar.m_dTargetHi, 6.1);
    // Step 32 measures with an arrow next to its bar; the quick entry for the width has the bar
    // alone.
    EXPECT_FALSE(m_control->m_CenterArrow.m_bActive);
    m_control->m_iQuickEntry = 3;
    m_control->SetupStepGauges();
    EXPECT_TRUE(m_control->m_LevelDiagram.m_bVisible);
    // The value belongs to the quick page; the same diagram is used at another height in the steps
    // of the table.
    EXPECT_EQ(m_control->m_LevelDiagram.m_iY, 81);
}

TEST_F(ControlTest, DrawMeasuredDataOnlyWhileTheSettingIsOn)
{
    // With two cameras, camera B is the last one, which decides how its stitch value is printed
    // below.
    m_scanner.m_cameras = 2;
    m_control->m_CameraMeasurement[0].m_dSWU[0] = 2.5;
    m_control->m_CameraMeasurement[1].m_dFocus_StitchArea = 0.9;
    // The measured values are already set, so the empty list of texts is due to the setting and
    // not to missing data.
    m_control->DrawMeasuredData(true);
    EXPECT_TRUE(m_control->texts.empty());
    m_control->m_Settings.ShowMeasuredData = true;
    m_control->DrawMeasuredData(true);
    ASSERT_EQ(m_control->texts.size(), 2u);
    // Fields without a measurement are printed as -1.00, with two decimals and padded to a fixed
    // width so that the columns line up. Camera A shows its 2.50 in the first place.
    EXPECT_EQ(m_control->texts[0].text,
              "Camera A SWU   2.50  -1.00 VPU  -1.00  -1.00 Focus  -1.00  -1.00  ");
    // Camera B holds a stitch value of 0.9, but it is printed as -1.00 because no camera follows
    // it.
    EXPECT_EQ(m_control->texts[1].text,
              "Camera B SWU  -1.00  -1.00 VPU  -1.00  -1.00 Focus  -1.00  -1.00  ");  // the last camera
    EXPECT_EQ(m_control->texts[1].y, 575);
    EXPECT_EQ(m_control->texts[1].font, 20);
    EXPECT_TRUE(m_control->texts[1].transparent);
}

TEST_F(ControlTest, DrawLightProfilePreview)
{
    qln::controls::CLPFControle& lpf = m_worker.LightProfileControl();
    // The profile control gets its size and its memory picture first, matching the 733 by 192 box
    // it is drawn into.
    lpf.SetSize(733, 192);
    lpf.CreateMemoryDC();
    m_control->DrawLightProfilePreview(m_control->m_Layout.profileWide, 2);
    // With the update flag down the preview brings no text; raising the flag brings the waiting
    // message.
    EXPECT_TRUE(m_control->texts.empty());
    m_worker.m_bUpdateLightProfile.store(true);
    m_control->DrawLightProfilePreview(m_control->m_Layout.profileWide, 2);
    ASSERT_EQ(m_control->texts.size(), 1u);
    EXPECT_EQ(m_control->texts[0].text, "Preparing scan. Please wait...");
    // The message stands 20 below the top of the box: 348 + 20 = 368.
    EXPECT_EQ(m_control->texts[0].y, 368);
    EXPECT_EQ(m_control->texts[0].align, 1);
    // The text is drawn with its background, so it covers what the box showed before.
    EXPECT_FALSE(m_control->texts[0].transparent);
    m_worker.m_bUpdateLightProfile.store(false);
}

TEST_F(ControlTest, DrawVerticalPositionStateLineDiagramAndRightBar)
{
    m_worker.SetCamera(1);
    m_worker.m_dVpuLeft[1].store(8.5);
    m_worker.m_dVpuRight[1].store(7.25);
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_15;
    // The step has to be set up first, because the diagram is fed with values while the step's
    // table keeps it visible.
    m_control->SetupStepGauges();  // the diagram shown
    m_control->m_RightColorBar.m_bActive = true;
    m_control->DrawVerticalPositionState(CAC_WIZARD_STEP_SCREEN_15);
    EXPECT_TRUE(m_control->texts.empty());  // ShowMeasuredData off
    // The diagram takes both readings even with the debug setting off; the setting governs just
    // the text line.
    EXPECT_EQ(m_control->m_LevelDiagram.m_dLeft, 8.5);
    EXPECT_EQ(m_control->m_LevelDiagram.m_dRight, 7.25);
    EXPECT_EQ(m_control->Count("DrawMarkers"), 1);
    m_control->m_Settings.ShowMeasuredData = true;
    m_control->DrawVerticalPositionState(CAC_WIZARD_STEP_SCREEN_15);
    ASSERT_EQ(m_control->texts.size(), 1u);
    // The line starts with left minus right, 8.50 - 7.25 = 1.25, followed by the two readings and
    // the limits.
    EXPECT_EQ(m_control->texts[0].text, "Debug VPU:    1.25    8.50    7.25  ((+-1.00) 6.50  9.50)   ");
    EXPECT_EQ(m_control->texts[0].y, 575);
    // Another step than the one asked for: no line.
    m_control->DrawVerticalPositionState(CAC_WIZARD_STEP_SCREEN_14);
    EXPECT_EQ(m_control->texts.size(), 1u);
}

TEST_F(ControlTest, ChooseFocusOrScanWidthStepByTheLastCameraRule)
{
    m_scanner.m_cameras = 2;
    // Index 1 is the last of two cameras and the middle one of three, so changing the count alone
    // moves it from one rule to the other.
    m_worker.SetCamera(1);
    CameraMeasurement& m = m_control->m_CameraMeasurement[1];
    // A focus of 0.7 passes the 0.65 limit, which leaves the stitch value to decide the outcome.
    m.m_dFocus = 0.7;
    m.m_dFocus_StitchArea = -1.0;
    m.m_dFocus_NextStitchArea = 0.9;  // no next camera: not gated
    m_control->ChooseFocusOrScanWidthStep();
    // The missing stitch value does not matter for the last camera, so the control goes on to step
    // 10.
    EXPECT_EQ(m_control->m_NextStep, CAC_WIZARD_STEP_SCREEN_10);
    m_scanner.m_cameras = 3;  // now a middle camera: gated, fails
    m_control->ChooseFocusOrScanWidthStep();
    // The next camera's 0.9 now brings the stitch test into play, and -1.0 fails it, so the
    // control goes to step 08.
    EXPECT_EQ(m_control->m_NextStep, CAC_WIZARD_STEP_SCREEN_08);
}

TEST_F(ControlTest, ToggleAutoAdvanceWalksThePagesFiveSecondsEach)
{
    // Starting at 70, the walk shows three more pages and ends at 73.
    m_control->m_Step = 70;
    m_control->ToggleAutoAdvance();
    EXPECT_EQ(m_control->redrawSteps, (std::vector<int>{71, 72, 73}));
    // Three pages at 50 pauses each make 150; the walk then clears its own flag.
    EXPECT_EQ(PaceCount(), 150);
    EXPECT_FALSE(m_control->m_bAutoAdvance);
    // The pages are redrawn directly and do not go through ShowStep.
    EXPECT_EQ(m_control->Count("ShowStep"), 0);
    // A click during the first page ends the walk after it.
    m_control->redrawSteps.clear();
    m_control->m_Step = 60;
    // The click arrives from within the walk's own pause, at the tenth one.
    OnPace() = [&](int) {
        if (PaceCount() == 10)
            m_control->OnLButtonDown({1, 1});
    };
    // The pacing function compares with the running count, so the 150 pauses of the first walk
    // must be cleared or the click would never come.
    PaceCount() = 0;
    m_control->ToggleAutoAdvance();
    EXPECT_EQ(m_control->redrawSteps, (std::vector<int>{61}));
    // The click at pause 10 does not cut the page short: its 50 pauses run out, and the walk stops
    // before the next page.
    EXPECT_EQ(PaceCount(), 50);
    EXPECT_FALSE(m_control->m_bAutoAdvance);
    // From 73 or 74 only the flag changes (back to false).
    for (int step : {73, 74}) {
        m_control->redrawSteps.clear();
        m_control->m_Step = step;
        m_control->ToggleAutoAdvance();
        EXPECT_EQ(m_control->m_Step, step);
        EXPECT_TRUE(m_control->redrawSteps.empty());
        EXPECT_FALSE(m_control->m_bAutoAdvance);
    }
}

TEST_F(ControlTest, ShowArrowStateTurnsGreenInsideTenthAndShowsNextOnce)
{
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_12;
    // The two trailing spaces are part of the text and show up again in the expected "Turn CW  ".
    const std::string cw = LoadPluginString(IDS_TURN_CW) + "  ";
    const std::string ccw = LoadPluginString(IDS_TURN_CCW);
    // The patch keeps the background of the text's box, which is put back before another text is
    // drawn.
    CScreenPatch area({671, 308, 104, 28}, m_control->PageDC());
    m_control->m_btnNext.m_bVisible = 0;
    struct Case {
        double value;
        bool green;
        const char* text;
    } cases[] = {{0.1, false, "Turn CCW"}, {-0.1, false, "Turn CW  "}, {0.0999, true, "Turn CCW"},
                 {-0.05, true, "Turn CW  "}, {0.5, false, "Turn CCW"}};
    int nextShown = 0;
    for (const Case& c : cases) {
        m_control->texts.clear();
        // The calls are counted per case, because the log of the rig keeps growing over the loop.
        const int before = m_control->Count("ShowNextButton(true)");
        m_control->ShowArrowState(&c.value, &area, cw, ccw, CAC_WIZARD_STEP_SCREEN_12);
        EXPECT_EQ(m_control->m_CenterArrow.green == 1, c.green) << c.value;
        EXPECT_EQ(m_control->m_CenterArrow.red == 1, !c.green) << c.value;
        ASSERT_FALSE(m_control->texts.empty());
        EXPECT_EQ(m_control->texts[0].text, c.text) << c.value;
        // The text is centred in the box's height of 28. At a font height of 20 it starts at 308 +
        // (28 - 20) / 2 = 312.
        EXPECT_EQ(m_control->texts[0].y, 308 + (28 - m_control->texts[0].font) / 2);
        EXPECT_EQ(m_control->m_bTargetReached, c.green) << c.value;
        // The button follows the target in both directions: the last case, 0.5, hides it again.
        EXPECT_EQ(bool(m_control->m_btnNext.m_bVisible), c.green) << c.value;
        nextShown += m_control->Count("ShowNextButton(true)") - before;
    }
    // Next shown once on reaching the centre (0.0999), kept at -0.05.
    EXPECT_EQ(nextShown, 1);
    EXPECT_EQ(m_control->Count("DrawStepTextLine 1"), 1);
    EXPECT_EQ(m_control->Count("DrawStepTextLine 0"), 1);
    // Another step: nothing drawn.
    m_control->texts.clear();
    // A value of 0.0 would be on target; nothing appears because the step asked for is not the
    // current one.
    const double v = 0.0;
    m_control->ShowArrowState(&v, &area, cw, ccw, CAC_WIZARD_STEP_SCREEN_11);
    EXPECT_TRUE(m_control->texts.empty());
}

// The control of the pages as drawn: its texts reach the page.
class CDrawingRigControle : public CRigControle {
public:
    void DrawTextAt(QPainter* dc, int x, int y, const std::string& text, int font, bool transparent, int width,
                    int align) override
    {
        // The rig's version records the call for the checks, and the control's own version puts it
        // on the page. Both are called by qualified name, which bypasses the virtual dispatch that
        // would lead back into this method.
        CRigControle::DrawTextAt(dc, x, y, text, font, transparent, width, align);
        CCameraAdjustmentControle::DrawTextAt(dc, x, y, text, font, transparent, width, align);
    }
};

// The turn texts alternate in one box as the technician turns past 6: each
// lies wholly inside the box whose background is restored before the next,
// so no remains of the last one show beside or below it.
TEST_F(ControlTest, TheTurnTextsStayInsideTheirBoxSoThatTheNextOneClearsTheLast)
{
    // The test uses a control of its own, since the fixture's records texts without painting them.
    CDrawingRigControle control;
    control.m_Step = CAC_WIZARD_STEP_SCREEN_12;
    // With the arrow off, the text is the one thing that changes pixels, so each difference
    // counted below belongs to it.
    control.m_CenterArrow.m_bActive = false;
    const std::string cw = LoadPluginString(IDS_TURN_CW) + "  ";
    const std::string ccw = LoadPluginString(IDS_TURN_CCW);
    // The page is copied before any text is drawn, as the reference for both the ink count and the
    // restored box.
    const QImage blank = control.m_page.copy();
    struct Box {
        int x, y, cx, cy;
    } boxes[] = {{671, 308, 104, 28}, {530, 140, 104, 28}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.x);
        // The patch must be made while the box is still blank, because what it picks up here is
        // what Restore puts back.
        CScreenPatch area({b.x, b.y, b.cx, b.cy}, control.PageDC());
        const QRect inside(b.x, b.y, b.cx, b.cy);
        // The sign alternates so that each text follows the other one, whose remains would show if
        // the box were not cleared.
        for (double value : {0.5, -0.5, 0.5, -0.5}) {
            control.texts.clear();
            control.ShowArrowState(&value, &area, cw, ccw, CAC_WIZARD_STEP_SCREEN_12);
            ASSERT_EQ(control.texts.size(), 1u);
            // A text too long for the box may be set smaller, but not larger than 20.
            EXPECT_LE(control.texts[0].font, 20);
            int inked = 0, outside = 0;
            for (int y = 0; y < blank.height(); ++y)
                for (int x = 0; x < blank.width(); ++x) {
                    // The whole page is compared and not just the box, so that ink spilling over
                    // an edge is found wherever it lands.
                    const bool changed = control.m_page.pixel(x, y) != blank.pixel(x, y);
                    if (!changed)
                        continue;
                    if (inside.contains(x, y))
                        ++inked;
                    else
                        ++outside;
                }
            // The lower bound makes sure that a text was really drawn; an empty page would pass
            // the check for ink outside.
            EXPECT_GT(inked, 50) << control.texts[0].text;
            EXPECT_EQ(outside, 0) << control.texts[0].text;
        }
        // Drawn once more on its restored box, the last text alone is there.
        area.Restore(control.PageDC());
        const QImage last = control.m_page.copy();
        // After the restore the entire page equals the blank one, so the last text left nothing
        // behind either.
        EXPECT_EQ(last, blank);
    }
    // The shorter text keeps the pages' height of 20.
    control.texts.clear();
    CScreenPatch area({671, 308, 104, 28}, control.PageDC());
    // A negative value selects the CW text, the shorter of the two, which fits without being made
    // smaller.
    const double value = -0.5;
    control.ShowArrowState(&value, &area, cw, ccw, CAC_WIZARD_STEP_SCREEN_12);
    ASSERT_EQ(control.texts.size(), 1u);
    EXPECT_EQ(control.texts[0].font, 20);
}

TEST_F(ControlTest, CountStableMeasurementsNeedsMoreThanSixGoodPasses)
{
    m_worker.m_bRunning.store(true);
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_10;
    // Of ten measurements, seven good ones are enough and six are not, which puts the limit
    // between these two.
    for (int good : {7, 6}) {
        ScriptedWorker script(m_worker, {});
        // The bad measurements alternate between answer 8 and answer 7 with the limit flag down.
        // With seven good ones, numbers 7 and 9 answer 8 and number 8 answers 7, so neither the
        // answer alone nor a missing flag may count as good.
        for (int i = 0; i < 10; ++i)
            script.answers.push_back(i < good ? 7 : (i % 2 ? 8 : 7));
        // The flag is set before each answer is stored, so the control reads the one that belongs
        // to that measurement.
        script.before = [&, good](size_t i) { m_worker.m_bSwuLimitOk[0].store(static_cast<int>(i) < good); };
        OnPace() = std::ref(script);
        EXPECT_EQ(m_control->CountStableMeasurements(CAC_WIZARD_STEP_SCREEN_10), good == 7) << good;
        // All ten measurements are taken in both cases; the count does not stop early once seven
        // are reached or can no longer be reached.
        EXPECT_EQ(script.next, 10u);
    }
    m_worker.m_bRunning.store(false);
}

// A page's measurement takes the chosen camera's answer; the camera results
// that follow record that camera's readings all the same (and a later call
// without a new measurement does not take them again).
TEST_F(ControlTest, TheCameraResultsAfterAMeasurementRecordTheMeasuredCamera)
{
    m_worker.m_bRunning.store(true);
    m_control->m_Step = CAC_WIZARD_STEP_QUICK_EMPTY;
    // The record starts unmeasured, so the widths found later must come from this measurement.
    m_control->m_CameraMeasurement[0].m_dSWU[0] = m_control->m_CameraMeasurement[0].m_dSWU[1] = -1.0;
    ScriptedWorker script(m_worker, {KESTRO_ANSWER_MEASURED});
    script.before = [&](size_t) {
        m_worker.m_dValue1[0].store(3.1);
        m_worker.m_dValue2[0].store(2.9);
    };
    OnPace() = std::ref(script);
    // Measure hands the answer back to its caller, and the camera results taken afterwards must
    // still know of it.
    EXPECT_EQ(m_control->Measure(4, false), KESTRO_ANSWER_MEASURED);
    m_control->TakeCameraResults();
    EXPECT_DOUBLE_EQ(m_control->m_CameraMeasurement[0].m_dSWU[0], 3.1);
    EXPECT_DOUBLE_EQ(m_control->m_CameraMeasurement[0].m_dSWU[1], 2.9);
    // The sum 3.1 + 2.9 = 6.0 lies within 5.75 to 6.25, so the recorded values also pass the width
    // rule.
    EXPECT_TRUE(m_control->m_CameraMeasurement[0].IsScanWidthFine());
    // The focus page's values in the same fields are no scan-width reading.
    m_worker.m_dValue1[0].store(0.97);
    m_worker.m_dValue2[0].store(0.65);
    // The fields now hold 0.97 and 0.65 with no new answer behind them. Taking them would replace
    // the width of 3.1, so each answer may be used once.
    m_control->TakeCameraResults();
    EXPECT_DOUBLE_EQ(m_control->m_CameraMeasurement[0].m_dSWU[0], 3.1);
    m_worker.m_bRunning.store(false);
}

TEST_F(ControlTest, WaitForSignalChangeByTheDifferenceOrTheFallback)
{
    m_worker.m_bRunning.store(true);
    struct Case {
        int answer;
        double diff, fallback;
        // With answer 7 the size of the difference counts, in either direction, against the 1.0
        // passed in: 1.2 and -1.2 pass, 0.8 does not. With answer 8 the worker's third value
        // decides instead, where 2.9 is too little and -3.0 is enough.
        bool want;
    } cases[] = {{7, 1.2, 0, true}, {7, -1.2, 0, true}, {7, 0.8, 0, false}, {8, 0, 2.9, false}, {8, 0, -3.0, true}};
    for (const Case& c : cases) {
        // The leading 20 carries no usable reading. The control has to ask again, and two answers
        // used show that it did.
        ScriptedWorker script(m_worker, {20, c.answer});
        script.before = [&](size_t) {
            m_worker.m_dSwuDiff[0].store(c.diff);
            m_worker.m_dValue3[0].store(c.fallback);
        };
        OnPace() = std::ref(script);
        EXPECT_EQ(m_control->WaitForSignalChange(0, 1.0), c.want) << c.answer << " " << c.diff;
        EXPECT_EQ(script.next, 2u);
    }
    PaceCount() = 0;
    m_scanner.m_cameras = 2;
    // With two cameras the valid indices are 0 and 1, so 2 and 5 are turned down before any pause,
    // even though the worker counts as running.
    EXPECT_FALSE(m_control->WaitForSignalChange(2, 1.0));
    EXPECT_FALSE(m_control->WaitForSignalChange(5, 1.0));
    EXPECT_EQ(PaceCount(), 0);
    m_worker.m_bRunning.store(false);
}

TEST_F(ControlTest, WaitForScanAnswerSearchesAgainAfterWiresNotFound)
{
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_VALIDATE_03;
    m_worker.m_bRunning.store(true);
    // The count starts at 3 and not at zero, so the control has to notice lines that arrive during
    // the wait and cannot go by a nonzero count.
    m_worker.m_iLinesReceived.store(3);
    // Code 23 reports that the wires were not found and 22 that they were, so the search has to
    // run twice.
    ScriptedWorker script(m_worker, {23, 22});
    // Each pause delivers one line, and answers begin once the count passes 10, at the eighth
    // pause (3 + 8 = 11). The picture data is thus seen before the first answer.
    OnPace() = [&](int ms) {
        m_worker.m_iLinesReceived.fetch_add(1);
        if (m_worker.m_iLinesReceived.load() > 10)
            script(ms);
    };
    EXPECT_TRUE(m_control->WaitForScanAnswer(CAC_WIZARD_STEP_SCREEN_VALIDATE_03));
    EXPECT_EQ(m_worker.m_iMode.load(), WORKER_MODE_STITCH_WIRES);
    // The single prompt belongs to answer 23 and offers nothing but Ok; the search then goes on by
    // itself.
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text, "Stitch wires not found");
    EXPECT_EQ(m_prompt.Asked()[0].buttons, qln::op::Buttons::Ok);
    std::vector<std::string> rules;
    // Lines are matched by their end, so whatever the log puts in front of the text does not
    // matter, and lines that are not in the list are passed over.
    for (const std::string& l : LogLines())
        for (const char* t : {"Thread scan active", "Picture Data Received", "KESTRO_ANSWER_STITCH_WIRES_NOT_FOUND",
                              "KESTRO_ANSWER_STITCH_WIRES_FOUND"})
            if (l.size() >= std::strlen(t) && l.compare(l.size() - std::strlen(t), std::string::npos, t) == 0)
                rules.push_back(t);
    // The order is checked along with the content: the scan, the picture, the failed search, then
    // the successful one.
    EXPECT_EQ(rules, (std::vector<std::string>{"Thread scan active", "Picture Data Received",
                                               "KESTRO_ANSWER_STITCH_WIRES_NOT_FOUND",
                                               "KESTRO_ANSWER_STITCH_WIRES_FOUND"}));
    // The answer is set back to 0 once it has been used, so a later wait cannot take it for a new
    // one.
    EXPECT_EQ(m_worker.m_iAnswer[0].load(), 0);
    // A step change while waiting for the worker to run: false.
    m_worker.m_bRunning.store(false);
    // The running flag is down, so the control is still waiting for the worker when the first
    // pause changes the step.
    OnPace() = [&](int) { m_control->m_Step = 1; };
    EXPECT_FALSE(m_control->WaitForScanAnswer(CAC_WIZARD_STEP_SCREEN_VALIDATE_03));
}

TEST_F(ControlTest, ASecondMotorNudgeDuringTheFirstReturnsAtOnce)
{
    // No scanner to send to here (the emulator's test sees the command).
    m_control->m_ptrContScan = nullptr;
    int nested = 0;
    // The second nudge comes from within the fifth pause of the first, the way a click delivered
    // during the wait would.
    OnPace() = [&](int) {
        if (PaceCount() == 5) {
            const int before = PaceCount();
            m_control->MoveCameraMotorUp();
            nested = PaceCount() - before;
        }
    };
    m_control->MoveCameraMotorUp();
    // The inner call adds no pause of its own, and the outer one still runs its full 20.
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(PaceCount(), 20);
    PaceCount() = 0;
    OnPace() = nullptr;
    // A nudge after the first has ended runs its full length again, so the guard is released at
    // the end and also holds nothing against the other direction.
    m_control->MoveCameraMotorDown();
    EXPECT_EQ(PaceCount(), 20);
}

TEST_F(ControlTest, ScannersOfOneAndFourCamerasAndAnswersBeyondTheCount)
{
    for (int cameras : {1, 4}) {
        SCOPED_TRACE(cameras);
        m_scanner.m_cameras = cameras;
        // All eight slots get a valid answer and a reading, so the scanner's camera count is the
        // one thing that keeps the surplus ones out.
        for (int c = 0; c < 8; ++c) {
            m_control->m_CameraMeasurement[c].m_dSWU[0] = -1.0;
            m_worker.m_iAnswer[c].store(KESTRO_ANSWER_MEASURED);
            m_worker.m_dValue1[c].store(3.0);
        }
        m_control->TakeCameraResults();
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(m_control->m_CameraMeasurement[c].m_dSWU[0], c < cameras ? 3.0 : -1.0) << c;
        // The texts are emptied for each count, so the list holds one line per camera of this
        // scanner.
        m_control->texts.clear();
        m_control->m_Settings.ShowMeasuredData = true;
        m_control->DrawMeasuredData(false);
        ASSERT_EQ(m_control->texts.size(), static_cast<size_t>(cameras));
        // The last line names the last camera: A for one camera, D for four.
        EXPECT_EQ(m_control->texts.back().text.substr(0, 8), std::string("Camera ") + char('A' + cameras - 1));
    }
    // The worker measures camera C of a one-camera scanner: its answers are
    // not read, nothing counts.
    m_scanner.m_cameras = 1;
    // Index 2 is camera C, two places beyond the single camera this scanner has.
    m_worker.SetCamera(2);
    m_worker.m_bRunning.store(true);
    // The limit flag and the ten good answers would be enough for a stable count, so a false
    // result can come just from the index.
    m_worker.m_bSwuLimitOk[2].store(true);
    ScriptedWorker script(m_worker, std::vector<int>(10, KESTRO_ANSWER_MEASURED));
    // The script writes to the slot of the camera the worker is set to, as the worker itself
    // would.
    script.camera = 2;
    OnPace() = std::ref(script);
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_10;
    EXPECT_FALSE(m_control->CountStableMeasurements(CAC_WIZARD_STEP_SCREEN_10));
    EXPECT_FALSE(m_control->WaitForSignalChange(2, 1.0));
    m_worker.m_bRunning.store(false);
}

// ------------------------------------------------------------ bar-code label

CBarTables Tables(int n)
{
    // Each table has its own order of magnitude: bars A from 1, gaps A from 10, bars B from 100
    // and gaps B from 1000. In the small tables used for tracing, a position thus tells which
    // entries went into it.
    CBarTables t;
    t.n = n;
    for (int i = 0; i < n; ++i) {
        t.barA.push_back(1 + i);
        t.gapA.push_back(10 + i);
        t.barB.push_back(100 + i);
        t.gapB.push_back(1000 + i);
    }
    return t;
}

TEST_F(ControlTest, BarCodeSequenceInThePartsOrder)
{
    using E = CLabelElement;
    // n = 1: box after gap A(0), box after gap B(0), bar A(0) after gap A(0).
    EXPECT_EQ(BarCodeSequence(Tables(1)), (std::vector<E>{{true, 10, 20}, {true, 1020, 1030}, {false, 1040, 1041}}));
    // n = 3: the six groups.
    std::vector<E> want;
    double p = 0;
    // The helper keeps the running position p: it skips the gap, records the element from there
    // and moves to its end. The first three calls give 0 to 2, then 13 to 14 after the gap of 11,
    // then a box from 24 to 34. The boxes are 10 long whatever the tables hold.
    auto bar = [&](double gap, double len, bool box = false) {
        p += gap;
        want.push_back({box, p, p + len});
        p += len;
    };
    bar(0, 2);        // 1. A(1)
    bar(11, 1);       //    gap A(1), bar A(0)
    bar(10, 10, true);  // 2.
    bar(1000, 100);   // 3. i = 0, 1
    bar(1001, 101);
    bar(1002, 101);   // 4. i = 2, 1
    bar(1001, 100);
    bar(1000, 10, true);  // 5.
    bar(10, 1);       // 6.
    bar(11, 2);
    bar(12, 3);
    EXPECT_EQ(BarCodeSequence(Tables(3)), want);
    // A count of 0 or 31 gives no elements at all, while 30 is still accepted.
    EXPECT_TRUE(BarCodeSequence(Tables(0)).empty());
    EXPECT_TRUE(BarCodeSequence(Tables(31)).empty());
    // The number of elements is 4n - 1: 3 for n = 1, 11 for n = 3 and 119 for n = 30.
    EXPECT_EQ(BarCodeSequence(Tables(30)).size(), 4u * 30 - 1);
}

TEST_F(ControlTest, BarCodeRectsInDevicePixels)
{
    // The bar begins at 200 + 1.0 * 10 = 210 and ends at 224, one pixel short of 200 + 2.5 * 10 =
    // 225. The box runs from 230 to the full 330. Across the page both start at the middle, 500,
    // and are a tenth of the width, 100.
    const std::vector<CLabelElement> e = {{false, 1.0, 2.5}, {true, 3.0, 13.0}};
    // H 1000, V 2000, S 200 mm: k = 10, x0 500, w 100, t 200.
    EXPECT_EQ(BarCodeRects(e, 1000, 2000, 200.0),
              (std::vector<CLabelRect>{{false, 500, 210, 600, 224}, {true, 500, 230, 600, 330}}));
    // A page height of zero millimetres allows no scale, so the result is empty.
    EXPECT_TRUE(BarCodeRects(e, 1000, 2000, 0.0).empty());
}

TEST_F(ControlTest, DrawBarCodeLabelOnAPdfPrintersPage)
{
    // One white and one black line at the end camera give tables of length 1, while the inner
    // camera has no white line.
    m_data.m_iCountEndCameraWhiteLines = 1;
    m_data.m_iCountEndCameraBlackLines = 1;
    m_data.m_iCountNotEndCameraWhiteLines = 0;
    m_data.m_dEndCameraWhiteWidth[0] = 2.0;
    m_data.m_dEndCameraBlackWidth[0] = 3.0;
    const CBarTables t = BarTablesOf(m_data);
    ASSERT_EQ(t.n, 1);
    // The shorter inner table is filled up with zeros to the common length, so the sequence can
    // index all tables alike.
    EXPECT_EQ(t.barB[0], 0.0);  // beyond the inner table's count
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((fs::path(m_root.path()) / "label.pdf").string()));
    // The painter has to be active on the printer, because the label takes its pixel and
    // millimetre sizes from the page being painted.
    QPainter painter(&printer);
    m_control->DrawBarCodeLabel(&painter);
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    const double mm = printer.pageLayout().paintRect(QPageLayout::Millimeter).height();
    // The scale is device pixels per millimetre, worked out from the printable height in both
    // units, so the check holds at whatever resolution the printer has.
    const double k = page.height() / mm;
    ASSERT_EQ(m_control->m_LastLabel.size(), 3u);
    const int t0 = page.height() / 10;
    // The first element is the box after the black width of 3.0 mm, so it runs from 3.0 to 13.0 mm
    // below the top margin, a tenth of the page. It starts at the middle of the page and is a
    // tenth of it wide.
    EXPECT_EQ(m_control->m_LastLabel[0], (CLabelRect{true, page.width() / 2, t0 + int(3.0 * k),
                                                     page.width() / 2 + page.width() / 10, t0 + int(13.0 * k)}));
    EXPECT_FALSE(m_control->m_LastLabel[2].box);
    // No adjustment data, a table of 31: nothing.
    m_data.m_iCountEndCameraWhiteLines = 31;
    m_control->DrawBarCodeLabel(&painter);
    // A refused label also empties the stored one, so the three elements of the label drawn before
    // do not remain.
    EXPECT_TRUE(m_control->m_LastLabel.empty());
    m_worker.m_ptrCACA = nullptr;
    m_control->DrawBarCodeLabel(&painter);
    EXPECT_TRUE(m_control->m_LastLabel.empty());
    // The pointer is put back so that the fixture's worker is complete again when the test ends.
    m_worker.m_ptrCACA = &m_data;
    painter.end();
}

TEST_F(ControlTest, SetPlacementAndPulse)
{
    m_control->SetPlacement({10, 20, 410, 320});
    // The rectangle is given by its edges: 410 - 10 = 400 wide and 320 - 20 = 300 high.
    EXPECT_EQ(m_control->m_iPlacementWidth, 400);
    EXPECT_EQ(m_control->m_iPlacementHeight, 300);
    // The page picture belongs to the old size and is dropped, so that it can be made again for
    // the new one.
    EXPECT_EQ(m_control->Count("DropPageBitmap"), 1);
    EXPECT_EQ(m_control->geometry().size(), QSize(400, 300));
    const int before = m_control->m_btnNext.m_iPulseCounter;
    m_control->PulseNavigationButtons();
    // The pulse has to change the counter and also redraw the buttons, or the change would not be
    // seen.
    EXPECT_NE(m_control->m_btnNext.m_iPulseCounter, before);
    EXPECT_EQ(m_control->Count("DrawButtons"), 1);
}

TEST_F(ControlTest, StartLoggingAndEndBlink)
{
    m_control->StartLogging();
    EXPECT_TRUE(m_worker.m_bLogging.load());
    m_control->m_bBlinking = true;
    m_control->m_Step = 5;
    // The blink is marked as belonging to the step that is current, so ending it finds the page it
    // started on.
    m_control->m_BlinkStep = 5;
    m_control->EndBlink();
    EXPECT_FALSE(m_control->m_bBlinking);
}

}  // namespace
}  // namespace controltest

// The step machine in the dialog with the tests' control: DoStep and its log
// lines, Next and Back through the table, the step-32 skip, the hint page's
// return, quick mode, the page tour, the Next latch, and DoStep never nesting.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <algorithm>

#include "WizardRig.h"

namespace {
using namespace wizardtest;

// Fixture for tests that drive the machine by hand. A test places it on a step with At, calls
// DoStep, GoNext, GoBack or a key handler, then reads the control's recorded calls, its shownSteps
// and the log.
class StepMachineTest : public WizardTest {
protected:
    void SetUp() override
    {
        // The order matters: the base fixture is set up first, then the dialog is made, and
        // m_control is read last. The tests dereference c without a null check.
        WizardTest::SetUp();
        MakeDialog();
        c = m_control;
    }
    // Puts the machine on a step as entering it would, without running it.
    void At(int step)
    {
        // Setting m_Step directly writes no Enter line and adds nothing to shownSteps. A test can
        // therefore clear shownSteps, call At and still find the page that Next entered at the
        // front of the list.
        c->m_Step = step;
        c->UpdateSection();
        c->SetButtonsForStep();
    }
    int EnterLines(int step) const
    {
        // The step number is followed by a space and a bracket, so a search for step 4 does not
        // also count the lines of step 44.
        const std::string line = "=========> Enter Step " + std::to_string(step) + " (DoStep()) '" + GetStepName(step) +
                                 "'";
        int n = 0;
        for (const std::string& l : LogLines())
            n += l.find(line) != std::string::npos;
        return n;
    }
    // Borrowed from the base fixture's m_control, not deleted here.
    CTestControle* c = nullptr;
};

TEST_F(StepMachineTest, ConstructionValues)
{
    EXPECT_EQ(c->m_Step, CAC_WIZARD_STEP_QUICK_EMPTY);
    EXPECT_EQ(c->m_NextStep, 0);
    EXPECT_EQ(c->m_iWizardMode, 1);
    EXPECT_EQ(c->m_iQuickEntry, 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(c->m_QuickEntryState[i], 0) << i;
    EXPECT_EQ(c->m_nQuickEntries, 5);
    EXPECT_TRUE(c->m_bQuickMenu);
    EXPECT_TRUE(c->m_bSkipQuickEmptyOnce);
    // Both readings start at the same value, so their difference is 0 until a page stores real
    // ones.
    EXPECT_EQ(c->m_dFirstSwu, -100001.0);
    EXPECT_EQ(c->m_dLastSwu, -100001.0);
    EXPECT_EQ(c->m_dSwuChangeLimit, 1.0);
    EXPECT_TRUE(c->m_bRedoFocusIfSwuChanged);
    EXPECT_EQ(c->m_iPageWidth, 800);
    EXPECT_STREQ(c->m_CameraMeasurement[0].name, "Camera A");
    EXPECT_STREQ(c->m_CameraMeasurement[7].name, "Camera H");
    EXPECT_EQ(c->m_CameraMeasurement[3].m_dFocus, -1.0);
}

TEST_F(StepMachineTest, DoStepLogsTheEnteredStepAroundItsHandler)
{
    // Because m_Step is already 43 when the handler returns, the end line can name 44 only if
    // DoStep remembers the step it entered instead of reading m_Step again.
    At(44);  // its handler moves m_Step to 43 while it runs
    c->DoStep();
    const std::vector<std::string> lines = LogLines();
    auto find = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    const auto enter = find("=========> Enter Step 44 (DoStep()) 'CAC_WIZARD_STEP_SCREEN_06_2'");
    const auto end = find("---------> End Step 44 (DoStep()) 'CAC_WIZARD_STEP_SCREEN_06_2'");
    // Both searches must succeed before the order is compared. A missing end line would give
    // lines.end(), which lies behind any found line, so the comparison alone would pass.
    ASSERT_NE(enter, lines.end()) << LogText();
    ASSERT_NE(end, lines.end()) << LogText();
    EXPECT_LT(enter, end);
    EXPECT_EQ(c->HandlerCount(StepHandler::ScanForStitchWires), 1);
    EXPECT_EQ(c->m_Step, 43);
    EXPECT_FALSE(c->m_bStitchScanFromStep44);
}

TEST_F(StepMachineTest, AStepOutsideTheTableShowsNoButtonsAndRunsNothing)
{
    // The table runs from 1 to 74, so these are the values just outside both ends and a negative
    // one.
    for (int step : {0, 75, -1}) {
        SCOPED_TRACE(step);
        // The control outlives the loop pass, so old calls are dropped to keep the handler count
        // below to this step.
        c->calls.clear();
        c->m_Step = step;
        c->EnterStep(true);
        for (int i = 0; i < CCameraAdjustmentStepMachine::kButtonCount; ++i)
            EXPECT_FALSE(c->Buttons(i)->m_bVisible) << i;
        EXPECT_TRUE(Logged("=========> Enter Step " + std::to_string(step) +
                           " (DoStep()) 'CAC_WIZARD_STEP_SCREEN_DEFAULT'"));
        EXPECT_TRUE(Logged("---------> End Step " + std::to_string(step) +
                           " (DoStep()) 'CAC_WIZARD_STEP_SCREEN_DEFAULT'"));
        // rfind with position 0 is a prefix test: it matches recorded calls that begin with
        // Handler and ignores the word further inside a string.
        EXPECT_EQ(std::count_if(c->calls.begin(), c->calls.end(),
                                [](const std::string& s) { return s.rfind("Handler", 0) == 0; }),
                  0);
        c->GoNext();  // no Next shown: nothing
        EXPECT_EQ(c->m_Step, step);
    }
}

// These steps have kStays in the table's Next column. Staying still means entering: the Enter line
// is written again and the step's handler, where it has one, runs a second time.
TEST_F(StepMachineTest, NextOnAStepThatStaysEntersItAgain)
{
    const struct {
        int step;
        StepHandler handler;
    } cases[] = {{58, StepHandler::ShowLimitsAndBalance}, {62, StepHandler::None}, {73, StepHandler::None}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.step);
        At(k.step);
        // The log and the handler counts build up over the cases, so the test compares against the
        // values before the press, not against fixed totals.
        const int before = EnterLines(k.step);
        const int handlers = c->HandlerCount(k.handler);
        c->GoNext();
        EXPECT_EQ(c->m_Step, k.step);
        EXPECT_EQ(EnterLines(k.step), before + 1);
        if (k.handler != StepHandler::None)
            EXPECT_EQ(c->HandlerCount(k.handler), handlers + 1);
    }
}

// Back only displays the earlier page. Step 18 would start DoScreen04 if it were run, so the test
// checks that neither the handler nor an Enter line appears, and that the page's row leaves Back
// as the way out.
TEST_F(StepMachineTest, BackOnStep19ShowsStep18WithoutRunningIt)
{
    At(19);
    c->GoBack();
    EXPECT_EQ(c->m_Step, 18);
    EXPECT_EQ(c->shownSteps.back(), 18);
    EXPECT_TRUE(c->m_btnBack.m_bVisible);
    EXPECT_FALSE(c->m_btnNext.m_bVisible);
    EXPECT_FALSE(c->m_btnHint.m_bVisible);
    EXPECT_EQ(c->HandlerCount(StepHandler::DoScreen04), 0);
    EXPECT_EQ(EnterLines(18), 0);
    c->GoNext();  // no Next on 18
    EXPECT_EQ(c->m_Step, 18);
    c->GoBack();
    EXPECT_EQ(c->m_Step, 16);
    EXPECT_EQ(EnterLines(16), 0);
}

// For camera B or a single camera, Next goes one page further than it does for camera A of three.
// With ATAC 33 becomes 34, without it 34 becomes 39. Camera B with ATAC lands on 34, whose own
// DoStep then moves on to 39. The cases that end on 39 leave 12 in m_ReturnStep.
TEST_F(StepMachineTest, NextOnStep32SkipsOnePageForCameraBOrOneCamera)
{
    const struct {
        int cameras, camera;
        bool atac;
        int landed;    // the step Next entered
        int finally;   // after the entered step's own DoStep
        int returnStep;  // m_ReturnStep of the camera
    } cases[] = {
        {1, 0, true, 34, 34, 0},  {1, 0, false, 39, 39, 12}, {3, 1, true, 34, 39, 12},
        {3, 1, false, 39, 39, 12}, {3, 0, true, 33, 33, 0},  {3, 0, false, 34, 34, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.cameras << " cameras, camera " << k.camera << ", ATAC " << k.atac);
        m_scanner.m_cameras = k.cameras;
        c->SetCurrentCamera(k.camera);
        m_worker.m_bAtacScanner.store(k.atac);
        // The second case leaves 12 for camera 0, and the fifth expects 0 for that same camera, so
        // the array is cleared for each case.
        std::fill(std::begin(c->m_ReturnStep), std::end(c->m_ReturnStep), 0);
        c->shownSteps.clear();
        At(32);
        c->GoNext();
        Settle();
        ASSERT_FALSE(c->shownSteps.empty());
        // The front of shownSteps is the page Next entered, while m_Step below may already have
        // been moved on by that page's DoStep.
        EXPECT_EQ(c->shownSteps.front(), k.landed);
        EXPECT_EQ(c->m_Step, k.finally);
        EXPECT_EQ(c->m_ReturnStep[k.camera], k.returnStep);
        // Step 33 may be shown just when it is the landing page; a skipped page must not appear
        // even briefly.
        EXPECT_EQ(std::count(c->shownSteps.begin(), c->shownSteps.end(), 33), k.landed == 33 ? 1 : 0);
    }
}

TEST_F(StepMachineTest, ConditionsComeFromTheWorkerTheDataAndTheSettings)
{
    // Step 18: the camera's record flag of the analysis.
    At(18);
    // Step 18's row has no Next and GoNext ignores a hidden button, so the test shows it by hand
    // to reach the row's condition.
    c->m_btnNext.m_bVisible = 1;
    c->GoNext();
    EXPECT_EQ(c->m_Step, 39);
    m_data.m_CameraData[0].m_bRecordMade = false;
    At(18);
    c->m_btnNext.m_bVisible = 1;
    c->GoNext();
    EXPECT_EQ(c->m_Step, 19);
    // Step 39: a centred camera skips to 41 unless DontSkipNotNeededSteps.
    m_worker.m_dValue1[0].store(3.2);
    m_worker.m_dValue2[0].store(3.0);
    At(39);
    c->DoStep();
    EXPECT_EQ(c->m_NextStep, 41);
    c->m_Settings.DontSkipNotNeededSteps = true;
    // m_NextStep still holds 41 from the run before, so the expected 0 also proves that DoStep
    // does not carry an old skip over.
    c->DoStep();
    EXPECT_EQ(c->m_NextStep, 0);
    c->m_Settings.DontSkipNotNeededSteps = false;
    m_worker.m_dValue1[0].store(3.6);
    c->DoStep();
    EXPECT_EQ(c->m_NextStep, 0);
    // Step 51: the scan width moved on the page.
    c->m_dFirstSwu = 6.0;
    c->m_dLastSwu = 7.2;
    At(51);
    c->m_btnNext.m_bVisible = 1;
    c->GoNext();
    EXPECT_EQ(c->shownSteps.back(), 44);
    c->m_bRedoFocusIfSwuChanged = false;
    At(51);
    c->m_btnNext.m_bVisible = 1;
    c->GoNext();
    EXPECT_EQ(c->m_Step, 54);
}

// The hint page is shared, so the machine has to remember which step opened it and which kind of
// hint to show. The kinds here agree with ActionTable in StepTableTest.cpp.
TEST_F(StepMachineTest, TheHintPageReturnsToTheStepItWasOpenedFrom)
{
    const struct {
        int step;
        int kind;
        bool back;
    } cases[] = {{4, 0, false}, {39, 2, false}, {23, 4, true}, {7, 1, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.step);
        At(k.step);
        c->OnHint();
        EXPECT_EQ(c->m_Step, 59);
        EXPECT_EQ(c->m_iScrewHintKind, k.kind);
        // The table does hold a Back target for step 59, so it is the hidden button that stops
        // GoBack here.
        if (k.back) {
            // Back has no button on the hint page: it changes nothing.
            c->GoBack();
            EXPECT_EQ(c->m_Step, 59);
        }
        c->GoNext();
        EXPECT_EQ(c->m_Step, k.step);
    }
    // The introduction's hint skips it.
    m_scanner.m_cameras = 1;
    At(1);
    c->OnHint();
    EXPECT_EQ(c->m_Step, 11);
    m_scanner.m_cameras = 3;
    At(1);
    c->OnHint();
    EXPECT_EQ(c->m_Step, 6);
}

// Taking the pending step of camera 2 also drops the one of camera 0, so the 61 cannot turn up
// later. With m_bChangeCamera set, the pending 14 is ignored, m_NextStep keeps 18, and the flag is
// used up by that one call.
TEST_F(StepMachineTest, ThePendingCameraStepAndRunAgain)
{
    c->m_CameraNextStep[2] = 35;
    c->m_CameraNextStep[0] = 61;
    c->TakeCameraNextStep(2);
    EXPECT_EQ(c->m_NextStep, 35);
    EXPECT_EQ(c->m_CameraNextStep[0], 0);
    c->m_NextStep = 18;
    c->m_CameraNextStep[1] = 14;
    c->m_bChangeCamera = true;  // opened from the page's camera field
    c->TakeCameraNextStep(1);
    EXPECT_EQ(c->m_NextStep, 18);
    EXPECT_FALSE(c->m_bChangeCamera);
    // Run again, only with its button.
    At(57);
    // Running again starts over at step 12, so a step still pending from the limits page must be
    // cleared as well.
    c->m_NextStepAfterLimits = 40;
    c->OnRunAgain();
    EXPECT_EQ(c->m_Step, 12);
    EXPECT_EQ(c->m_NextStepAfterLimits, 0);
    At(56);
    c->OnRunAgain();
    EXPECT_EQ(c->m_Step, 56);
}

// The expected lists are indexes, not BTN_ flags. Camera buttons start at index 7 and their number
// follows m_cameras: step 13 shows 7 and 8 for two cameras, and 7 to 10 for four. The light
// profile flag has no button and goes to the worker.
TEST_F(StepMachineTest, ButtonsOfTheRowTheCamerasAndTheLightProfileUpdate)
{
    const struct {
        int step;
        int cameras;
        std::vector<int> shown;  // indexes of Buttons()
        bool lightProfile;
    } cases[] = {
        {1, 2, {0, 4, 5}, false},      {13, 2, {7, 8}, false},       {13, 4, {7, 8, 9, 10}, false},
        {16, 1, {1, 7}, false},        {57, 2, {1, 2, 3}, false},    {74, 2, {}, true},
        {63, 2, {2}, true},            {75, 2, {}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.step);
        m_scanner.m_cameras = k.cameras;
        // Starting from the opposite value makes the check fail if SetButtonsForStep leaves the
        // worker's flag untouched.
        m_worker.m_bUpdateLightProfile.store(!k.lightProfile);
        At(k.step);
        std::vector<int> shown;
        for (int i = 0; i < CCameraAdjustmentStepMachine::kButtonCount; ++i) {
            EXPECT_EQ(c->Buttons(i)->m_bVisible, c->Buttons(i)->m_bEnabled) << i;
            if (c->Buttons(i)->m_bVisible)
                shown.push_back(i);
        }
        EXPECT_EQ(shown, k.shown);
        EXPECT_EQ(m_worker.m_bUpdateLightProfile.load(), k.lightProfile);
    }
}

TEST_F(StepMachineTest, Beeps)
{
    // The functions are static and need no control, yet their tones arrive in m_prompt. The whole
    // list is compared, so a missing, extra or reordered tone fails.
    CCameraAdjustmentStepMachine::BeepPositionReached();
    CCameraAdjustmentStepMachine::BeepSignal();
    std::vector<std::pair<int, int>> rung;
    for (const auto& b : m_prompt.Beeps())
        rung.emplace_back(b.frequencyHz, b.durationMs);
    EXPECT_EQ(rung, (std::vector<std::pair<int, int>>{{262, 100}, {330, 100}, {392, 100}, {1000, 100}}));
}

// While m_bWaitForNext is set, a press is handed to the waiting code through m_bNextPressed and
// the step does not change. The press also clears the wait flag, so one wait takes one press.
TEST_F(StepMachineTest, TheNextLatchOnlyRecordsThePress)
{
    At(41);
    c->m_btnNext.m_bVisible = 1;
    c->m_bWaitForNext = true;
    c->GoNext();
    EXPECT_TRUE(c->m_bNextPressed);
    EXPECT_FALSE(c->m_bWaitForNext);
    EXPECT_EQ(c->m_Step, 41);
    EXPECT_EQ(EnterLines(42), 0);
}

TEST_F(StepMachineTest, SpaceCyclesTheCamerasAndWrapsToA)
{
    m_scanner.m_cameras = 3;
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        c->SelectNextCamera();
        seen.push_back(c->CurrentCamera());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(m_scan.m_iSelectedCamera, 1);  // the worker does not run: at once
}

// The tour shows pages 0 to 73 in order without running their handlers. Step 0 is included
// although it has no row, and 74 is left out.
TEST_F(StepMachineTest, ThePageTourShowsEveryPageAndEndsOn73)
{
    At(73);
    c->DoStep();
    std::vector<int> expected;
    for (int i = 0; i <= 73; ++i)
        expected.push_back(i);
    EXPECT_EQ(c->shownSteps, expected);
    EXPECT_EQ(c->m_Step, 73);
    EXPECT_EQ(c->HandlerCount(StepHandler::DoQuickEmpty), 0);
}

// The stop flag is set while page 10 is being shown. The tour must end there and leave m_Step on
// 10, neither finishing the list nor jumping back to 73.
TEST_F(StepMachineTest, ThePageTourStopsAtOnceWhenTheWorkerStops)
{
    c->onShowStep = [&] {
        if (c->m_Step == 10)
            m_worker.m_bStop.store(true);
    };
    At(73);
    c->DoStep();
    EXPECT_EQ(c->shownSteps.back(), 10);
    EXPECT_EQ(c->m_Step, 10);
}

// Enter on a measuring page: the page's run ends and the step runs again
// from the event loop, not inside the running handler.
TEST_F(StepMachineTest, EnterOnAMeasuringPageRunsTheStepAgainAfterIt)
{
    c->measuring = {StepHandler::DoQuickFocus};
    bool pressed = false;
    c->onShowStep = [&] {};
    At(66);
    // The handler's first pump takes the key.
    QTimer::singleShot(0, m_dialog.get(), [&] {
        pressed = true;
        c->SelectNextQuickEntry();
    });
    c->DoStep();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(c->HandlerCount(StepHandler::DoQuickFocus), 1);
    EXPECT_EQ(c->m_iQuickEntry, 1);
    // The second run comes from the event loop (and measures no more).
    c->measuring.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->HandlerCount(StepHandler::DoQuickFocus) == 2; }, 2000));
    Settle();
    EXPECT_EQ(c->MaxDoStepDepth(), 1);
    std::vector<std::string> order;
    for (const std::string& l : LogLines())
        if (l.find("Step 66 (DoStep())") != l.npos)
            order.push_back(l.find("Enter") != l.npos ? "enter" : "end");
    // A nested run would log enter, enter, end, end.
    EXPECT_EQ(order, (std::vector<std::string>{"enter", "end", "enter", "end"}));
}

TEST_F(StepMachineTest, AHandlersLastPassAfterItsStepWasLeftDoesNotReachTheNextPage)
{
    m_dialog->show();
    // The shown dialog enters a step by itself. Waiting for that entry keeps it from replacing the
    // step that At sets below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->Count("EnterStep(true)") > 0; }, 5000));
    c->measuring = {StepHandler::DoScreen04_6_2};
    // Its last reading, taken when Next had already been pressed, asks for
    // the rough focus pages and hides Next.
    c->onRunEnded = [&] {
        c->m_NextStep = CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_1;
        c->m_ReturnStep[0] = CAC_WIZARD_STEP_SCREEN_04_7;
        c->ShowNextButton(false);
    };
    At(CAC_WIZARD_STEP_SCREEN_04_6_2);
    QTimer::singleShot(0, m_dialog.get(), [&] { QTest::keyClick(m_dialog.get(), Qt::Key_N); });
    c->DoStep();
    // Removed before Settle so that a later handler run does not repeat the writes.
    c->onRunEnded = nullptr;
    Settle();
    EXPECT_EQ(c->m_Step, CAC_WIZARD_STEP_SCREEN_04_7);
    EXPECT_TRUE(c->m_btnNext.m_bVisible) << "the page keeps its Next";
    EXPECT_EQ(c->m_NextStep, 0);
    EXPECT_EQ(c->m_ReturnStep[0], 0);
    EXPECT_EQ(EnterLines(CAC_WIZARD_STEP_SCREEN_04_7), 1);
}

TEST_F(StepMachineTest, NextPressedOnAPageBeforeItsStepRanComesAfterTheRow)
{
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->Count("EnterStep(true)") > 0; }, 5000));
    c->measuring = {StepHandler::DoVerticalPositioning};
    c->m_ReturnStep[0] = CAC_WIZARD_STEP_SCREEN_VALIDATE_01;
    // Step 42 shows Next at once; the technician presses it while the
    // vertical positioning's handler is still ending.
    c->onRunEnded = [&] {
        ASSERT_EQ(c->m_Step, CAC_WIZARD_STEP_SCREEN_05_4);
        // An ASSERT inside a lambda leaves just the lambda, so the test body goes on after a
        // failure here.
        ASSERT_TRUE(c->m_btnNext.m_bVisible);
        QTest::keyClick(m_dialog.get(), Qt::Key_N);
        EXPECT_EQ(c->m_Step, CAC_WIZARD_STEP_SCREEN_05_4) << "the press waits for step 42";
    };
    At(CAC_WIZARD_STEP_SCREEN_05_3);
    QTimer::singleShot(0, m_dialog.get(), [&] { QTest::keyClick(m_dialog.get(), Qt::Key_N); });
    c->DoStep();
    c->onRunEnded = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->m_Step != CAC_WIZARD_STEP_SCREEN_05_4; }, 2000));
    Settle();
    // Step 42's row took the return step, which the press then followed.
    EXPECT_EQ(c->m_Step, CAC_WIZARD_STEP_SCREEN_VALIDATE_01);
    EXPECT_EQ(EnterLines(CAC_WIZARD_STEP_SCREEN_05_4), 1);
    EXPECT_EQ(c->m_ReturnStep[0], 0);
}

// If DoStep called itself for each press, the stack would grow with the number of presses. The
// control's measuring loop and the test's own loop draw on the same pressesLeft counter, and the
// guard ends the test's loop if that counter stops falling.
TEST_F(StepMachineTest, AThousandNextPressesOnMeasuringPagesNeverNestDoStep)
{
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->Count("EnterStep(true)") > 0; }, 5000));
    c->measureEveryHandler = true;
    c->pressesLeft = 1000;
    At(11);
    c->DoStep();  // measures and presses Next from inside its loop
    for (int guard = 0; c->pressesLeft > 0 && guard < 100000; ++guard) {
        // A page without a measurement: Next from the event loop.
        c->m_btnNext.m_bVisible = c->m_btnNext.m_bEnabled = 1;
        --c->pressesLeft;
        QTest::keyClick(m_dialog.get(), Qt::Key_N);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(c->pressesLeft, 0);
    // Set before Settle so that a handler still measuring ends its loop.
    m_worker.m_bStop.store(true);
    Settle();
    EXPECT_EQ(c->MaxDoStepDepth(), 1);
    int measured = 0;
    for (const std::string& call : c->calls)
        measured += call.rfind("Handler", 0) == 0;
    // Without this check the depth of 1 could hold merely because hardly any handler had run.
    EXPECT_GT(measured, 100);
}

}  // namespace

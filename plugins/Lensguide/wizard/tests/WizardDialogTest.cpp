// The wizard dialog offscreen with the tests' control: start-up order and
// timers, the window's size, the menu, the short-cut keys, the mouse, and the
// ways the dialog ends.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "PagesTestSupport.h"
#include "WizardRig.h"

namespace {
using namespace wizardtest;

// Each test opens the dialog, feeds it key clicks, mouse clicks or system commands, and then reads
// what came of them: the control's recorded calls, the log, the prompt's questions and the
// worker's flags. The worker is a member of the fixture and outlives a dialog. Ending a dialog
// raises the worker's m_bStop, so a test that opens several dialogs lowers the flag itself before
// the next one. Files that the dialog reads while opening must therefore also be written before
// OpenDialog.
class WizardDialogTest : public WizardTest {
protected:
    // Position of the first recorded call with this text. A call that was not made gives
    // calls.size(), which is greater than every real position, so a less-than comparison proves an
    // order only if the later call is known to have been made.
    size_t IndexOf(const std::string& call) const
    {
        const auto it = std::find(m_control->calls.begin(), m_control->calls.end(), call);
        return static_cast<size_t>(it - m_control->calls.begin());
    }
    // The click goes straight to the dialog whatever has the focus, and the handlers have run when
    // it returns, so the results can be checked on the next line. The key is an int so that a
    // caller can compute it, as in Key_0 + k.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(m_dialog.get(), static_cast<Qt::Key>(key), mods);
    }
    // The string is built from the iterator range because a BMP holds zero bytes, at which a
    // conversion from a C string would stop.
    void WriteBackground(int width, int height)
    {
        const pagestest::Picture p(width, height, {200, 210, 220});
        const std::vector<uint8_t> bytes = pagestest::BmpBytes(p);
        WriteProgramFile("Lensguide/NeutralScreen.bmp", std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(WizardDialogTest, StartsOnTheQuickPageAndTheWorkerOnlyAfterTheFirstPaint)
{
    // The pictures' folder beside the program (without it, the package's).
    fs::create_directories(m_program / "Lensguide");
    // The dialog is built but not yet shown; the slot is still null here because it is filled by
    // the first show.
    MakeDialog();
    EXPECT_EQ(m_slot, nullptr);
    m_dialog->show();
    // Initialisation: the control's slot, the limits, the first run of step 74.
    EXPECT_EQ(m_slot, m_control);
    EXPECT_EQ(m_control->Count("InitControle"), 1);
    // The log shows that step 74 was entered, yet its handler was not run. The one-time skip flag
    // is down again by now, so the run after the start timer does reach the handler and brings its
    // count to 1.
    EXPECT_FALSE(m_control->m_bSkipQuickEmptyOnce);
    EXPECT_EQ(m_control->HandlerCount(StepHandler::DoQuickEmpty), 0);
    EXPECT_EQ(m_control->Count("StartMeasuringThread"), 0);
    EXPECT_TRUE(Logged("=========> Enter Step 74 (DoStep()) 'CAC_WIZARD_STEP_QUICK_EMPTY'"));
    // Paint and timer events arrive only while the event loop runs, and qWaitFor runs it. The
    // assertion stops the test here because the counts below mean nothing before the start is
    // complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->Count("EnterStep(true)") > 0; }, 5000));
    QTest::qWait(350);  // the start timer does not fire again
    EXPECT_EQ(m_control->Count("StartMeasuringThread"), 1);
    EXPECT_EQ(m_control->Count("EnterStep(true)"), 1);
    EXPECT_EQ(m_control->HandlerCount(StepHandler::DoQuickEmpty), 1);
    // An id of 0 means that no timer is running: the start timer has done its single job, while
    // the cycle timer goes on.
    EXPECT_EQ(m_dialog->m_nStartTimer, 0);
    EXPECT_NE(m_dialog->m_nCycleTimer, 0);
    EXPECT_TRUE(m_control->m_bPageReady);
    // The order of the start: first paint (page), then the timer's work.
    EXPECT_LT(IndexOf("InitControle"), IndexOf("StorePlacement"));
    EXPECT_LT(IndexOf("StorePlacement"), IndexOf("CreatePageBitmap"));
    EXPECT_LT(IndexOf("CreatePageBitmap"), IndexOf("StartMeasuringThread"));
    EXPECT_LT(IndexOf("StartMeasuringThread"), IndexOf("EnterStep(true)"));
    EXPECT_EQ(m_dialog->windowTitle().toStdString(), "Camera Adjustment Wizard");
    EXPECT_EQ(m_control->m_szBackgroundPath, m_program.string() + "/Lensguide/NeutralScreen.bmp");
    // The blink timer: only while blinking.
    EXPECT_EQ(m_control->Count("OnBlinkTimer"), 0);
    m_control->m_bBlinking = true;
    // Two ticks are wanted because one alone would not show that the timer repeats.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->Count("OnBlinkTimer") >= 2; }, 2000));
}

TEST_F(WizardDialogTest, TheClientTakesTheBackgroundPicturesSizeCentred)
{
    // The picture has to be in place first, since the window takes its size while it opens.
    WriteBackground(640, 480);
    OpenDialog();
    EXPECT_EQ(m_dialog->width(), 640);
    EXPECT_EQ(m_dialog->height(), 480);
    EXPECT_EQ(m_control->geometry(), QRect(0, 0, 640, 480));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The centring includes the screen's own origin. On a screen 1920 wide starting at x = 0 the
    // left edge is (1920 - 640) / 2 = 640.
    EXPECT_EQ(m_dialog->geometry().x(), screen.x() + (screen.width() - 640) / 2);
    EXPECT_EQ(m_dialog->geometry().y(), screen.y() + (screen.height() - 480) / 2);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(WizardDialogTest, AMissingOrUnreadableBackgroundIsToldAndTheTemplateSizeKept)
{
    // With this folder present the dialog looks for the picture beside the program, which is the
    // path expected in the message below.
    fs::create_directories(m_program / "Lensguide");
    // The first round has no file at all, the second a file that starts like a BMP but cannot be
    // decoded. Both must give the same message.
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        if (present)
            WriteProgramFile("Lensguide/NeutralScreen.bmp", "BM not a picture");
        // The prompt keeps its questions across both rounds, so one new question is counted from
        // here instead of from zero.
        const size_t before = m_prompt.Asked().size();
        OpenDialog();
        ASSERT_EQ(m_prompt.Asked().size(), before + 1);
        EXPECT_EQ(m_prompt.Asked().back().text,
                  "Can't open file:\n" + m_program.string() + "/Lensguide/NeutralScreen.bmp");
        EXPECT_EQ(m_dialog->size(), QSize(kTemplateWidth, kTemplateHeight));
        Key(Qt::Key_Escape);
        EXPECT_TRUE(m_dialog->Ended());
        EXPECT_TRUE(m_worker.m_bStop.load());
        // Lowered by hand so that the check in the next round proves that the new dialog raised
        // it.
        m_worker.m_bStop.store(false);
    }
}

TEST_F(WizardDialogTest, TheMenuHasTheDebugItemsOnlyWithEitherFile)
{
    // A 0 stands for a separator; the other numbers are the commands in menu order. The four
    // commands here match the four texts compared below.
    const std::vector<int> plain = {0, SC_WIZARD_SETTINGS, 0, SC_WIZARD_SHORT_CUT_KEYS,
                                    0, SC_WIZARD_QUICK_CAW, 0, SC_WIZARD_TOGGLE_BACKGROUND};
    const std::vector<int> debug = {0, SC_WIZARD_SETTINGS,       0, SC_WIZARD_DEBUG_SETTINGS, 0, SC_WIZARD_PIXER,
                                    0, SC_WIZARD_SHORT_CUT_KEYS, 0, SC_WIZARD_QUICK_CAW,      0,
                                    SC_WIZARD_TOGGLE_BACKGROUND};
    const struct {
        const char* file;
        bool debugItems;
    } cases[] = {{nullptr, false}, {"Lensguide_Debug.ini", true}, {"Fct_Kaldor6.ini", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file ? k.file : "none");
        // Both files are removed before each row, because one left by the row before would switch
        // the debug items on. Removing a file that does not exist is no error.
        for (const char* f : {"Lensguide_Debug.ini", "Fct_Kaldor6.ini"})
            fs::remove(m_program / f);
        // The section is empty: the presence of the file decides, not a setting in it.
        if (k.file)
            WriteProgramFile(k.file, "[x]\r\n");
        OpenDialog();
        EXPECT_EQ(m_dialog->SystemMenuIds(), k.debugItems ? debug : plain);
        std::vector<std::string> texts;
        for (const QAction* a : m_dialog->SystemMenu()->actions())
            if (!a->isSeparator())
                texts.push_back(a->text().toStdString());
        if (!k.debugItems)
            EXPECT_EQ(texts, (std::vector<std::string>{"&Settings", "Short cut &keys", "Quick CAW",
                                                       "Toggle Background"}));
        else
            EXPECT_EQ(texts[1], "&Debug Settings");
        // Alt+Space opens it at the window's corner.
        Key(Qt::Key_Space, Qt::AltModifier);
        EXPECT_TRUE(m_dialog->SystemMenu()->isVisible());
        m_dialog->SystemMenu()->hide();
        m_dialog.reset();
    }
}

TEST_F(WizardDialogTest, TheMenuItemsAct)
{
    OpenDialog();
    CTestControle& c = *m_control;
    // The commands are handed over directly, past the menu, so the debug commands can be tried
    // without writing either debug file.
    m_dialog->OnSysCommand(SC_WIZARD_SETTINGS);
    EXPECT_EQ(c.Count("ShowSettingsDialog"), 1);
    // Opening the dialog may already have shown steps, so the toggle is measured as one more than
    // this count.
    const int shown = c.Count("ShowStep");
    m_dialog->OnSysCommand(SC_WIZARD_TOGGLE_BACKGROUND);
    EXPECT_EQ(c.Count("SetShowBackground(true)"), 1);
    EXPECT_EQ(c.Count("ShowStep"), shown + 1);
    m_dialog->OnSysCommand(SC_WIZARD_PIXER);
    EXPECT_EQ(c.Count("ToggleDebugView"), 1);
    // Set to the other mode first, so that the command's change to 1 can be seen.
    c.m_iWizardMode = 0;
    // Windows uses the low four bits of a WM_SYSCOMMAND identifier itself, so the command must
    // still be recognised when they are set, here to 3.
    m_dialog->OnSysCommand(SC_WIZARD_QUICK_CAW + 3);  // the low four bits do not count
    EXPECT_EQ(c.m_iWizardMode, 1);
    EXPECT_EQ(c.m_Step, CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE);
    const size_t asked = m_prompt.Asked().size();
    m_dialog->OnSysCommand(SC_WIZARD_SHORT_CUT_KEYS);
    ASSERT_EQ(m_prompt.Asked().size(), asked + 1);
    EXPECT_EQ(m_prompt.Asked().back().caption, "Short cut &keys");
    EXPECT_FALSE(m_dialog->Ended());
}

// A step number outside the table from the debug settings dialog.
TEST_F(WizardDialogTest, ADebugStepOutsideTheTable)
{
    // One number below step 1, one above step 74, and a negative one. Each is kept as the current
    // step and gets the default step's name in the log. N does not move on from it, and Escape
    // still ends the dialog.
    for (int step : {0, 75, -1}) {
        SCOPED_TRACE(step);
        OpenDialog();
        m_control->debugStep = step;
        m_dialog->OnSysCommand(SC_WIZARD_DEBUG_SETTINGS);
        EXPECT_EQ(m_control->shownSteps.back(), step);
        Key(Qt::Key_Return);  // runs the step again
        EXPECT_TRUE(Logged("=========> Enter Step " + std::to_string(step) +
                           " (DoStep()) 'CAC_WIZARD_STEP_SCREEN_DEFAULT'"));
        Key(Qt::Key_N);
        EXPECT_EQ(m_control->m_Step, step);
        Key(Qt::Key_Escape);
        EXPECT_TRUE(m_dialog->Ended());
        EXPECT_TRUE(m_worker.m_bStop.load());
        m_worker.m_bStop.store(false);
        m_dialog.reset();
    }
}

// The cancel path saves the settings exactly once whichever way is taken. With the Exit button
// shown, X, Ctrl+X and the click run OnSaveSettings before it. Escape and closing the window never
// do, even with the button shown, and X without the button still ends the dialog but skips that
// call.
TEST_F(WizardDialogTest, EveryWayOutEndsThroughOnCancel)
{
    enum How { Escape, Close, X, CtrlX, Click };
    const struct {
        How how;
        bool exitShown;
        bool savesFirst;  // OnSaveSettings before OnCancel
    } cases[] = {{Escape, false, false}, {Escape, true, false}, {Close, true, false}, {X, false, false},
                 {X, true, true},        {CtrlX, false, false}, {CtrlX, true, true},  {Click, true, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.how << " exit shown " << k.exitShown);
        OpenDialog();
        // Set directly, so that the row and not the current step decides whether Exit is shown.
        m_control->m_btnExit.m_bVisible = k.exitShown;
        m_control->clickRequestsExit = true;
        switch (k.how) {
        case Escape:
            Key(Qt::Key_Escape);
            break;
        case Close:
            m_dialog->close();
            break;
        case X:
            Key(Qt::Key_X);
            break;
        case CtrlX:
            Key(Qt::Key_X, Qt::ControlModifier);
            break;
        case Click:
            QTest::mouseClick(m_dialog.get(), Qt::LeftButton, {}, QPoint(727, 578));
            break;
        }
        EXPECT_TRUE(m_dialog->Ended());
        EXPECT_FALSE(m_dialog->isVisible());
        EXPECT_TRUE(m_worker.m_bStop.load());
        EXPECT_EQ(m_control->Count("SaveSettings"), 1);
        EXPECT_EQ(m_control->Count("OnSaveSettings"), k.savesFirst ? 1 : 0);
        // Only the order is left to check here, since the counts above have shown that both calls
        // were made.
        if (k.savesFirst)
            EXPECT_LT(IndexOf("OnSaveSettings"), IndexOf("SaveSettings"));
        m_worker.m_bStop.store(false);
        m_dialog.reset();
    }
}

// A global, because the pace hook is a plain function pointer and cannot carry a captured counter.
// Counting without sleeping lets the test go through the whole bounded wait at once.
int g_paces = 0;
void CountPace(int) { ++g_paces; }

TEST_F(WizardDialogTest, OnCancelWaitsForTheWorkerButNotForEver)
{
    OpenDialog();
    SetPaceForTesting(&CountPace);
    // The worker stops after three waits.
    g_paces = 0;
    // The running flag is raised by hand to play a busy worker.
    m_worker.m_bRunning.store(true);
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (g_paces >= 3)
            m_worker.m_bRunning.store(false);
    });
    // With an interval of 0 the timer fires whenever the event loop is served. The flag is cleared
    // nowhere else, so this part passes only if OnCancel serves events between its waits.
    stopper.start(0);
    Key(Qt::Key_Escape);
    EXPECT_TRUE(m_dialog->Ended());
    EXPECT_GE(g_paces, 3);
    // The upper limit leaves room for a few waits between the third one and the timer's next turn.
    EXPECT_LT(g_paces, 20);
    EXPECT_FALSE(Logged("has not stopped"));
    // A worker that never stops: the window closes after the bound.
    m_dialog.reset();
    m_worker.m_bStop.store(false);
    OpenDialog();
    // Left running, the timer would clear the flag again after three waits and the bound would
    // never be reached.
    stopper.stop();
    g_paces = 0;
    m_worker.m_bRunning.store(true);
    Key(Qt::Key_Escape);
    EXPECT_TRUE(m_dialog->Ended());
    // Exactly the bound: the loop gives up after the last wait and the dialog ends all the same.
    EXPECT_EQ(g_paces, kWorkerStopWaits);
    EXPECT_TRUE(Logged("OnCancel: the measuring worker has not stopped after 60 s; the wizard closes"));
    m_worker.m_bRunning.store(false);
}

TEST_F(WizardDialogTest, EnterChangesTheQuickEntryAndEndsNothing)
{
    OpenDialog();
    std::vector<int> entries;
    for (int i = 0; i < 5; ++i) {
        Key(Qt::Key_Return);
        entries.push_back(m_control->m_iQuickEntry);
    }
    // The entry starts at 0 and goes round after five: 1, 2, 3, 4 and back to 0.
    EXPECT_EQ(entries, (std::vector<int>{1, 2, 3, 4, 0}));
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(m_control->m_iQuickEntry, 1);
    EXPECT_FALSE(m_dialog->Ended());
    EXPECT_TRUE(m_dialog->isVisible());
    // One run from the start of the dialog, five from Return and one from the keypad's Enter make
    // seven.
    EXPECT_EQ(m_control->HandlerCount(StepHandler::DoQuickEmpty), 7);
}

TEST_F(WizardDialogTest, ArrowKeysActAsNextOnlyInTheGuidedMode)
{
    OpenDialog();
    CTestControle& c = *m_control;
    // Mode 1: no effect.
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right}) {
        c.m_Step = 2;
        // The buttons are set to match the forced step, so Next is available and only the mode can
        // be what stops the key.
        c.SetButtonsForStep();
        Key(key);
        EXPECT_EQ(c.m_Step, 2) << key;
    }
    Key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(c.m_iWizardMode, 0);
    EXPECT_EQ(c.m_Step, CAC_WIZARD_STEP_EXPERIMENTAL);
    // Asserted because back() on an empty list is undefined.
    ASSERT_FALSE(m_prompt.Beeps().empty());
    EXPECT_EQ(m_prompt.Beeps().back().frequencyHz, 1000);
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right}) {
        SCOPED_TRACE(key);
        c.m_Step = 2;
        c.SetButtonsForStep();
        Key(key);
        // In each round the first press goes from 2 to 3 and the second from 3 to 4. The third
        // finds Next hidden and leaves the step at 4.
        EXPECT_EQ(c.m_Step, 3);
        // Without Next shown: nothing.
        Key(key);
        c.m_btnNext.m_bVisible = 0;
        Key(key);
        EXPECT_EQ(c.m_Step, 4);
    }
}

TEST_F(WizardDialogTest, ColourKeysOnlyWithAllowColorChange)
{
    OpenDialog();
    // A value that none of the three keys sets, so an unwanted change would show.
    m_scan.m_eColor = 4;
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3}) {
        Key(key, Qt::ControlModifier);
        EXPECT_EQ(m_scan.m_eColor, 4);
    }
    m_control->m_Settings.AllowColorChange = true;
    // The colour is the key's digit less one: Ctrl+1 gives 0 and Ctrl+3 gives 2.
    const int expected[] = {0, 1, 2};
    int i = 0;
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3}) {
        Key(key, Qt::ControlModifier);
        EXPECT_EQ(m_scan.m_eColor, expected[i++]);
    }
}

TEST_F(WizardDialogTest, SmallKeys)
{
    OpenDialog();
    CTestControle& c = *m_control;
    // Ctrl+9.
    Key(Qt::Key_9, Qt::ControlModifier);
    EXPECT_TRUE(m_data.m_bNoBlackOffset);
    EXPECT_TRUE(Logged("Setting: m_bNoBlackOffset = true"));
    Key(Qt::Key_9, Qt::ControlModifier);
    EXPECT_FALSE(m_data.m_bNoBlackOffset);
    EXPECT_TRUE(Logged("Setting: m_bNoBlackOffset = false"));
    // H: the help box, lines in the stored order.
    Key(Qt::Key_H);
    ASSERT_FALSE(m_prompt.Asked().empty());
    EXPECT_EQ(m_prompt.Asked().back().caption, "Short cut &keys");
    EXPECT_EQ(m_prompt.Asked().back().text,
              "Ctrl B:\tback(if active)\nCtrl L:\tStart Logging\nN:\nNext (if active)\n"
              "Ctrl V:\tView Software Oscilloscope\nCtrl X:\tExit(if active)\n");
    // Ctrl+L, Ctrl+V, Ctrl+P, Tab, 0-3 in quick mode.
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(m_worker.m_bLogging.load());
    Key(Qt::Key_V, Qt::ControlModifier);
    Key(Qt::Key_P, Qt::ControlModifier);
    Key(Qt::Key_Tab);
    // Qt's codes for the digit keys follow one another, so adding k gives the keys 0 to 3.
    for (int k = 0; k < 4; ++k)
        Key(Qt::Key_0 + k);
    for (const char* call : {"StartLogging", "OnShowLightProfile", "OnPrint", "OnNextCamera", "OnQuickTab0",
                             "OnQuickTab1", "OnQuickTab2", "OnQuickTab3"})
        EXPECT_EQ(c.Count(call), 1) << call;
    // Ctrl+R off the limits pages: replay.
    c.m_Step = 20;
    Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(m_worker.m_bReplay.load());
    // A-D choose the camera.
    m_scanner.m_cameras = 4;
    Key(Qt::Key_C);
    EXPECT_EQ(c.CurrentCamera(), 2);
    EXPECT_EQ(c.Count("OnSelectCamera(2)"), 1);
    // S only on steps 1 and 2; E only on step 1.
    c.m_Step = 3;
    Key(Qt::Key_S);
    EXPECT_EQ(c.Count("OnHint"), 0);
    c.m_Step = 1;
    c.SetButtonsForStep();
    Key(Qt::Key_E);
    EXPECT_EQ(c.m_Step, CAC_WIZARD_STEP_QUICK_INTRODUCTION);
    // Ctrl+8: the quick light profile.
    c.m_iWizardMode = 0;
    Key(Qt::Key_8, Qt::ControlModifier);
    EXPECT_EQ(c.m_iWizardMode, 1);
    EXPECT_EQ(c.m_Step, CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE);
    // Keys without effect change nothing.
    for (int key : {Qt::Key_4, Qt::Key_G, Qt::Key_L})
        Key(key);
    EXPECT_EQ(c.m_Step, CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE);
    EXPECT_FALSE(m_dialog->Ended());
}

TEST_F(WizardDialogTest, BackKeysAndTheRightButtonZoom)
{
    OpenDialog();
    CTestControle& c = *m_control;
    c.m_Step = 3;
    c.SetButtonsForStep();
    Key(Qt::Key_Backspace);
    EXPECT_EQ(c.m_Step, 2);
    Key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(c.m_Step, 1);
    // The right button zooms the light profile out on step 65 inside the
    // wide profile rectangle only.
    c.m_Step = CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE;
    // The points test the edges: x from 34 to 766 and y up to 539 are inside, while 33, 767 and
    // 540 are each one pixel out. The top row 348 is inside as well.
    const struct {
        QPoint at;
        bool zooms;
    } cases[] = {{{34, 348}, true}, {{766, 539}, true}, {{33, 400}, false}, {{767, 400}, false}, {{400, 540}, false}};
    for (const auto& k : cases) {
        // Set again for each row, because a click that zooms out leaves a smaller value behind.
        m_worker.LightProfileControl().SetZoom(8);
        QTest::mouseClick(m_dialog.get(), Qt::RightButton, {}, k.at);
        int zoom = 0;
        m_worker.LightProfileControl().GetZoom(zoom);
        EXPECT_EQ(zoom < 8, k.zooms) << k.at.x() << "," << k.at.y();
    }
    // Left releases go to the page.
    QTest::mouseClick(m_dialog.get(), Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_EQ(c.Count("OnLButtonDown(100,200)"), 1);
}

TEST_F(WizardDialogTest, CenterControlAtKeepsTheSizeAndLosesTheOddPixel)
{
    MakeDialog();
    QWidget child(m_dialog.get());
    const struct {
        QRect from;
        QPoint centre;
        QRect to;
    } cases[] = {{{0, 0, 100, 50}, {200, 100}, {150, 75, 100, 50}}, {{10, 10, 101, 51}, {200, 100}, {150, 75, 100, 50}}};
    for (const auto& k : cases) {
        child.setGeometry(k.from);
        m_dialog->CenterControlAt(&child, k.centre.x(), k.centre.y());
        EXPECT_EQ(child.geometry(), k.to);
    }
}

}  // namespace

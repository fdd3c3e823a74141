// The 593 oscilloscope dialog offscreen on the stand-in scanner, with its
// scanning operations recorded: the start after the first paint, the colour,
// resolution and check-box handlers, the average count and line averaging,
// the Red/Blue switch, the paper keys, the keyboard, the DPI radios, the
// print lines, the mouse read-out and the close.
#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <fstream>
#include <sstream>

#include "OscRig.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "environment/LegacySettings.h"
#include "optotune/oscilloscope/Oscilloscope593Dialog.h"

namespace {

using namespace osctest;

// Takes the place of the scan loop: a call is written down as a word and nothing is scanned. A
// test can so count how often the dialog asked for a correction, and whether the refused requests
// left any trace.
struct Recording593Operations : IOscilloscope593Operations {
    std::vector<std::string> calls;
    void OnExecuteCorrectionButton(C593_Oscilloscope_Dialog&) override { calls.push_back("execute"); }
    bool SetUpScan(C593_Oscilloscope_Dialog&) override
    {
        calls.push_back("setup");
        return true;
    }
    void DoScan(C593_Oscilloscope_Dialog&) override { calls.push_back("scan"); }
};

// Fixture for the dialog alone. Pages, cameras, settings files and factory mode have to be set
// before Make(), because the dialog settles its controls in OnInitDialog. The recorder is a
// member, so it outlives the dialogs, which the tests hold in local pointers.
class Osc593Test : public OscTest {
protected:
    void SetUp() override
    {
        OscTest::SetUp();
        // Written after the base set-up so that this value stands. It is the model byte that the
        // paper key tests replace by 'p' before they make their dialog.
        Page(0xC0, 65) = 'x';
    }
    // The scanner has to be set before OnInitDialog. The checks are EXPECT and not ASSERT, since a
    // fatal assertion returns without a value and cannot be used in a function that returns the
    // dialog.
    std::unique_ptr<C593_Oscilloscope_Dialog> Make()
    {
        auto d = std::make_unique<C593_Oscilloscope_Dialog>(m_ops593);
        EXPECT_TRUE(d->SetScanner(&m_s));
        EXPECT_TRUE(d->OnInitDialog());
        return d;
    }
    // show() alone may leave the painting to a later event. repaint() paints at once and
    // processEvents() delivers what is still queued, so the dialog's painted flag can be relied on
    // afterwards.
    static void Paint(C593_Oscilloscope_Dialog& d)
    {
        d.show();
        d.repaint();
        QCoreApplication::processEvents();
    }
    // Selects a radio button as a click does.
    static void Click(C593_Oscilloscope_Dialog& d, int id)
    {
        // click() changes the button and emits its signal, so the dialog's handler runs by itself.
        // Tests that set a box with Check() call the handler themselves.
        d.Button(id)->click();
        QCoreApplication::processEvents();
    }
    void SetPage200(int32_t v)
    {
        // 0xC8 is page 200. A fresh page replaces the old one on each call, so no byte of an
        // earlier case remains, and it has to exist before the value is written into it.
        m_scanner.pages[0xC8] = qlntest::MakePage(0xC8, 64);
        SetBE32(0xC8, 21, static_cast<uint32_t>(v));
    }
    Recording593Operations m_ops593;
};

TEST_F(Osc593Test, TheStartTimerRunsTheCorrectionOnlyAfterTheFirstPaint)
{
    auto d = Make();
    // Uncorrected at start; the call of the set-up did nothing.
    EXPECT_TRUE(d->IsChecked(1001));
    EXPECT_FALSE(d->IsChecked(1003));
    EXPECT_TRUE(m_ops593.calls.empty());
    // Before the first paint the request is dropped and not kept for later: the list below holds
    // exactly one "execute" after the tick.
    d->OnExecuteCorrectionButton();
    EXPECT_TRUE(m_ops593.calls.empty());
    Paint(*d);
    EXPECT_TRUE(d->m_bPainted);
    EXPECT_TRUE(d->m_bViewReady);
    // The tick is delivered by hand, so the test does not wait for the timer's interval.
    d->OnTimer(1);
    EXPECT_EQ(m_ops593.calls, std::vector<std::string>{"execute"});
    // The timer runs once.
    d->OnTimer(1);
    EXPECT_EQ(m_ops593.calls.size(), 1u);
    // "C&orrected" runs it again.
    Click(*d, 1003);
    EXPECT_EQ(m_ops593.calls.size(), 2u);
}

TEST_F(Osc593Test, TheAverageCountIsKeptWithinItsLimitsAndTheMeansTakeTheNewWindow)
{
    FactoryMode();
    auto d = Make();
    EXPECT_EQ(d->Text(1138), "16");
    struct Case {
        const char* text;
        int count;
        const char* shown;
    };
    // The order of the rows matters. Values outside 1 to 256 are moved to the nearer limit and
    // written back to the field, so "300" becomes 256. The empty text keeps the count of the row
    // before it, 7, and leaves the field empty.
    const Case cases[] = {{"0", 1, "1"}, {"-5", 1, "1"}, {"300", 256, "256"}, {"7", 7, "7"}, {"", 7, ""}};
    for (const Case& c : cases) {
        d->SetText(1138, c.text);
        EXPECT_EQ(d->ApplyAverageCount(), c.count) << c.text;
        EXPECT_EQ(d->Text(1138), c.shown) << c.text;
    }
    // The per-pixel moving averages are made with the window and take a new one.
    FillLine(d->m_ContScan, 600, {10, 10});
    d->Check(1140, true);
    d->OnAverage();
    d->UpdateView();
    // Two cameras of 10 pixels make a line of 20, hence 20 averages with 19 as the last index. The
    // size is asserted because these elements are read next.
    ASSERT_GE(d->m_PixelAverages.size(), 20u);
    EXPECT_EQ(d->m_iPixelAverageWindow, 7);
    EXPECT_EQ(d->m_PixelAverages[0]->GetCount(), 7);
    d->SetText(1138, "3");
    // The existing averages take the new window here, without another UpdateView(). The first and
    // the last are checked to show that the change reaches both ends of the line.
    d->ApplyAverageCount();
    EXPECT_EQ(d->m_iPixelAverageWindow, 3);
    EXPECT_EQ(d->m_PixelAverages[0]->GetCount(), 3);
    EXPECT_EQ(d->m_PixelAverages[19]->GetCount(), 3);
}

TEST_F(Osc593Test, AveragingShowsTheRawLineFirstAndThenEveryFourthMean)
{
    auto d = Make();
    FillLine(d->m_ContScan, 600, {4});
    d->m_ContScan.m_eColor = C593_Oscilloscope_Dialog::kGreen;
    d->m_iAverageCount = 4;
    d->m_bAveraging = true;
    uint8_t* green = d->m_ContScan.m_pGreen.get();
    // The first four values add up to 101, and 101 / 4 = 25.25 is shown as 25. The two lines of
    // 100 do not show yet, because the next mean is due at the eighth line.
    const uint8_t lines[6] = {10, 20, 30, 41, 100, 100};
    std::vector<int> shown;
    for (uint8_t v : lines) {
        std::fill(green, green + 4, v);
        d->UpdateView();
        ASSERT_EQ(d->m_pView->Length(), 4);
        shown.push_back(d->m_pView->Profile()[0]);
    }
    // The raw first line, unchanged until the fourth, then (10+20+30+41)/4.
    EXPECT_EQ(shown, (std::vector<int>{10, 10, 10, 25, 25, 25}));
    // The moving average takes in each line although the view changes at every fourth. After six
    // lines its window of four holds the last four values, whose mean is 67.75 while the view
    // still shows 25.
    EXPECT_NEAR(d->m_PixelAverages[0]->GetMean(), (30 + 41 + 100 + 100) / 4.0, 1e-9);
    // Off: the current line.
    d->m_bAveraging = false;
    std::fill(green, green + 4, 77);
    d->UpdateView();
    EXPECT_EQ(d->m_pView->Profile()[0], 77);
}

TEST_F(Osc593Test, ColoursSwitchAtOnceExceptToAndFromGray)
{
    auto d = Make();
    ASSERT_EQ(d->m_ContScan.m_eColor, C593_Oscilloscope_Dialog::kGreen);
    Click(*d, 1078);
    EXPECT_EQ(d->m_ContScan.m_eColor, C593_Oscilloscope_Dialog::kRed);
    EXPECT_TRUE(Logged("red 2"));
    // F2 while Red is selected: Green's handler, which acts only when
    // Green is selected.
    EXPECT_TRUE(d->PreTranslateMessage(Qt::Key_F2));
    EXPECT_EQ(d->m_ContScan.m_eColor, C593_Oscilloscope_Dialog::kRed);
    Click(*d, 1079);
    EXPECT_EQ(d->m_ContScan.m_eColor, C593_Oscilloscope_Dialog::kGreen);
    EXPECT_FALSE(d->m_bStopRequested);
    EXPECT_FALSE(d->m_bRestartRequested);
    // Gray with quick correction and MTF on: both off, restart.
    d->m_bQuickCorrection = true;
    // Flag and box are both set by hand, as Check() stands for the box alone. Both have to be on
    // beforehand, or the checks that gray clears them would prove nothing.
    d->Check(1129, true);
    d->m_bMtf = true;
    d->Check(1130, true);
    Click(*d, 1098);
    EXPECT_EQ(d->m_ContScan.m_eColor, C593_Oscilloscope_Dialog::kGray);
    EXPECT_FALSE(d->m_bQuickCorrection);
    EXPECT_FALSE(d->m_bMtf);
    EXPECT_FALSE(d->IsChecked(1129));
    EXPECT_FALSE(d->IsChecked(1130));
    // -1 means that no background is being summed. Switching quick correction on sets the count to
    // 0 instead, from which the summing starts.
    EXPECT_EQ(d->m_ContScan.m_iBackgroundCount, -1);
    EXPECT_TRUE(d->m_bRestartRequested);
    EXPECT_TRUE(d->m_bStopRequested);
    EXPECT_TRUE(Logged("gray 5"));
    // "MTF" ticked in gray is unticked at once.
    Click(*d, 1130);
    EXPECT_FALSE(d->IsChecked(1130));
    EXPECT_FALSE(d->m_bMtf);
    // Back from gray: a restart.
    d->m_bStopRequested = false;
    // No loop runs here that would use up the two requests. Without clearing them by hand, the
    // checks after the change to blue would pass on the values left by gray.
    d->m_bRestartRequested = false;
    Click(*d, 1080);
    EXPECT_EQ(d->m_ContScan.m_eColor, C593_Oscilloscope_Dialog::kBlue);
    EXPECT_TRUE(d->m_bRestartRequested);
    EXPECT_TRUE(d->m_bStopRequested);
}

TEST_F(Osc593Test, ADpiRadioOfAnotherResolutionStopsForTheChange)
{
    SetTwoDpiModes();
    auto d = Make();
    ASSERT_EQ(d->m_iDpiModeCount, 2);
    EXPECT_EQ(d->Text(1002), "&300");
    EXPECT_EQ(d->Text(1004), "&600");
    EXPECT_FALSE(d->IsShown(1005));
    const int current = d->m_iResolution;
    const int other = current == 300 ? 1004 : 1002;
    // The radio of the resolution already in use is clicked first: it must ask for neither a stop
    // nor a change, or a click without effect would interrupt the scan.
    Click(*d, current == 300 ? 1002 : 1004);
    EXPECT_FALSE(d->m_bStopRequested);
    EXPECT_FALSE(d->m_bResolutionChange);
    d->CreateMtfTest();
    // Any value but -1 will do. The change of resolution has to turn it into -1, the mark that
    // makes ReadMtfCameraRanges() fetch the ranges again.
    d->m_pMTF->m_iRangeStart[0] = 5;
    Click(*d, other);
    // The new resolution is noted at once, while the switch itself is left to the requested stop,
    // so for a time m_iResolution can be ahead of the running scan.
    EXPECT_NE(d->m_iResolution, current);
    EXPECT_TRUE(d->m_bStopRequested);
    EXPECT_TRUE(d->m_bResolutionChange);
    EXPECT_EQ(d->m_pMTF->m_iRangeStart[0], -1);
    // Printing names the resolution with two modes.
    bool dpi = false;
    // rfind with position 0 compares the start of the line alone, so a "DPI" further inside a line
    // does not count.
    for (const std::string& l : d->PrintLines())
        dpi = dpi || l.rfind("DPI", 0) == 0;
    EXPECT_TRUE(dpi);
}

TEST_F(Osc593Test, OneDpiModeShowsOnlyModeZeroAndPrintsNoDpiLine)
{
    auto d = Make();
    ASSERT_EQ(d->m_iDpiModeCount, 1);
    EXPECT_TRUE(d->IsShown(1002));
    EXPECT_FALSE(d->IsShown(1004));
    EXPECT_FALSE(d->IsShown(1005));
    EXPECT_EQ(d->Text(1002), "&600");
    EXPECT_TRUE(d->IsChecked(1002));
    for (const std::string& l : d->PrintLines())
        EXPECT_NE(l.rfind("DPI", 0), 0u) << l;
    // The keyboard and the DPI radios take turns.
    d->ShowKeyboard(true);
    for (int id : {1148, 1131, 1132, 1133, 1134})
        EXPECT_TRUE(d->IsShown(id)) << id;
    // With one mode 1004 and 1005 were hidden before, so among the radios it is 1002 that shows
    // the keyboard taking their place.
    for (int id : {1149, 1002, 1004, 1005})
        EXPECT_FALSE(d->IsShown(id)) << id;
    d->ShowKeyboard(false);
    EXPECT_FALSE(d->IsShown(1148));
    EXPECT_TRUE(d->IsShown(1149));
    EXPECT_TRUE(d->IsShown(1002));
}

TEST_F(Osc593Test, OnlyExactlyOneShowsRedBlueAndSrgbOnSoftwareScanners)
{
    Page(0xC1, 124) = 1;
    struct Case {
        const char* value;
        bool shown;
    };
    for (const Case& c : {Case{"yes", false}, Case{"true", false}, Case{"1", true}}) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Make() reads it. Writing it anew replaces the value of the case before.
        std::ofstream(m_program + "/Fidello.ini") << "[CameraAdjustment]\nEnableRedBlue=" << c.value << "\n";
        auto d = Make();
        for (int id : {1078, 1080, 1141})
            EXPECT_EQ(d->IsShown(id), c.shown) << c.value << " " << id;
        // Green is checked in each case, so that hiding Red and Blue cannot take the remaining
        // colour with them.
        EXPECT_TRUE(d->IsShown(1079));
    }
    // Without a suite settings file: hidden.
    std::filesystem::remove(m_program + "/Fidello.ini");
    auto d = Make();
    EXPECT_FALSE(d->IsShown(1078));
}

TEST_F(Osc593Test, PaperKeysFollowTheCameraCountModelAndPage200)
{
    struct Case {
        int cameras;
        int model;
        int32_t page200;  // kNoPage200Value: no page
        bool shown;
    };
    // Two ways lead to the keys: model 'p' with five cameras and no page 200, or model 'x' with
    // four cameras and the value 0x10. The other rows change one condition at a time, for example
    // 0x11 in place of 0x10.
    const Case cases[] = {
        {5, 'p', kNoPage200Value, true}, {4, 'p', kNoPage200Value, false}, {4, 'x', 0x10, true},
        {4, 'x', 0x11, false},           {4, 'x', 0x12, false},            {5, 'x', kNoPage200Value, false},
    };
    for (const Case& c : cases) {
        SetCameras(c.cameras);
        Page(0xC0, 65) = static_cast<uint8_t>(c.model);
        // The page of the case before has to go, since a row with kNoPage200Value stands for a
        // scanner without it.
        m_scanner.pages.erase(0xC8);
        if (c.page200 != kNoPage200Value)
            SetPage200(c.page200);
        // The scanner object keeps inquiry pages once read, so they are cleared to let the new
        // dialog see this case's cameras, model and page 200.
        m_s.ClearInquiryPages();
        auto d = Make();
        EXPECT_EQ(d->IsShown(1157), c.shown) << c.cameras << " " << char(c.model) << " " << c.page200;
        EXPECT_EQ(d->m_bPaperKeysEnabled, c.shown);
        // The keys get their scanner even when they stay hidden. They do not drive it themselves:
        // their requests wait as flags until SendPaperKeyRequests() sends them.
        EXPECT_EQ(d->m_pPaperKeys->m_pScanner, &m_s);
        EXPECT_FALSE(d->m_pPaperKeys->m_bDriveScanner);
    }
}

TEST_F(Osc593Test, TheMtfLevelsAreTypedIntoTheTestAndTheKeyboardFollowsTheFocus)
{
    FactoryMode();
    auto d = Make();
    // Factory mode: the MTF test with its default levels.
    ASSERT_NE(d->m_pMTF, nullptr);
    EXPECT_EQ(d->Text(1131), "25");
    EXPECT_EQ(d->Text(1132), "214");
    EXPECT_EQ(d->m_pKeyboard->m_pTargetEdit, d->Control(1131));
    EXPECT_EQ(d->m_pKeyboard->m_iLayout, 1);
    EXPECT_TRUE(d->m_pKeyboard->m_bShowDelete);
    EXPECT_TRUE(d->m_pView->m_bUpperHalfZoomsOut);
    // setText() emits the edit's change signal, so the level reaches the MTF test as if typed,
    // without a further call.
    static_cast<QLineEdit*>(d->Control(1131))->setText("30");
    EXPECT_EQ(d->m_pMTF->m_iBlack, 30);
    EXPECT_TRUE(Logged("m_ptrRGB_MTF->m_iBlack = 30"));
    static_cast<QLineEdit*>(d->Control(1132))->setText("200");
    EXPECT_EQ(d->m_pMTF->m_iWhite, 200);
    // An empty field occurs while a number is being retyped. It must leave the last level, 200, in
    // force and not turn it into 0.
    static_cast<QLineEdit*>(d->Control(1132))->setText("");
    EXPECT_EQ(d->m_pMTF->m_iWhite, 200);
    Paint(*d);
    d->ShowKeyboard(true);
    d->Control(1132)->setFocus();
    QCoreApplication::processEvents();
    // Offscreen a window need not become active, so setFocus() may bring no focus event. Sending
    // one directly makes sure that the dialog sees the change and moves the keyboard to the white
    // level.
    QEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(d->Control(1132), &focus);
    EXPECT_EQ(d->m_pKeyboard->m_pTargetEdit, d->Control(1132));
}

TEST_F(Osc593Test, QuickCorrectionSwitchesTheMtfBoxAndTheFocusTest)
{
    FactoryMode();
    auto d = Make();
    d->Check(1129, true);
    d->OnQuickCorrect();
    EXPECT_TRUE(d->m_bQuickCorrection);
    // The continuous scan sums its lines afresh.
    EXPECT_EQ(d->m_ContScan.m_iBackgroundCount, 0);
    EXPECT_TRUE(d->Control(1130)->isEnabled());
    ASSERT_NE(d->m_pFocusTest, nullptr);
    EXPECT_EQ(d->m_pFocusResults->m_pFocusTest, d->m_pFocusTest.get());
    // MTF in colour with quick correction: a test of its own.
    d->Check(1130, true);
    d->OnMtf();
    EXPECT_TRUE(d->m_bMtf);
    // MTF in colour depends on quick correction. Taking the tick away therefore has to switch MTF
    // off, untick and disable its box and hide the keyboard in the same step.
    d->Check(1129, false);
    d->OnQuickCorrect();
    EXPECT_FALSE(d->m_bQuickCorrection);
    EXPECT_FALSE(d->m_bMtf);
    EXPECT_FALSE(d->IsChecked(1130));
    EXPECT_FALSE(d->Control(1130)->isEnabled());
    EXPECT_FALSE(d->IsShown(1148));
    // "Focus curve" only while a focus test exists.
    d->Check(1139, true);
    d->OnFocusCurve();
    EXPECT_TRUE(d->m_bFocusCurve);
    EXPECT_TRUE(d->m_bFocusResultsCurve);
}

TEST_F(Osc593Test, TheMouseReadOutShowsTheIndexAndValueInFactoryMode)
{
    FactoryMode();
    auto d = Make();
    Paint(*d);
    FillLine(d->m_ContScan, 600, {200});
    // UpdateView() hands the line to the view, and the repaint after it lets the view draw that
    // line before the mouse position is turned into an index and a value.
    d->UpdateView();
    d->m_pView->repaint();
    QCoreApplication::processEvents();
    const QPoint inside = d->m_pView->geometry().center();
    d->OnMouseMove(inside);
    const std::string text = d->Text(1113);
    EXPECT_NE(text.find(" ("), std::string::npos) << text;
    // The corner of the dialog lies outside the view. The text has to be cleared there, or the
    // read-out of the last pixel would stay on display.
    d->OnMouseMove(QPoint(0, 0));
    EXPECT_EQ(d->Text(1113), "");
}

TEST_F(Osc593Test, CloseWhileScanningOnlyStopsTheLoopThenRestoresTheScanner)
{
    auto d = Make();
    Paint(*d);
    d->m_bScanning = true;
    // The flag set above makes the dialog believe that a loop is running. Closing has to wait for
    // that loop, so this call just leaves the two requests and the window stays open.
    d->OnCancel();
    EXPECT_TRUE(d->m_bExitRequested);
    EXPECT_TRUE(d->m_bStopRequested);
    EXPECT_TRUE(d->isVisible());
    std::string mode;
    ASSERT_TRUE(ReadTestIniValue("Miscellaneous", "LPF_Show_Mode", "", mode));
    EXPECT_EQ(mode, "Digital");
    // Counted between the two calls, so that the comparison below measures what the close itself
    // sends and not what the start or the first call sent.
    const size_t sends = m_scanner.Count("send");
    d->m_bScanning = false;
    d->OnCancel();
    EXPECT_TRUE(d->m_bExiting);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_GT(m_scanner.Count("send"), sends);
    // The scanner's own correction switched on again (adjust type "enable").
    bool enabled = false;
    // One matching command among all those recorded is enough. Its place is left open, since the
    // close may send others before and after it.
    for (const auto& c : m_scanner.Of("send"))
        enabled = enabled || (c.a == 0xFF && c.data == qlntest::Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(enabled);
    EXPECT_EQ(d->m_pWaitDialog, nullptr);

    // A disabled "E&xit" closes nothing.
    auto e = Make();
    Paint(*e);

    // 2 is the number of the "E&xit" button. OnCancel() can also be reached by other ways than
    // that button, so the handler itself has to respect its disabled state.
    e->Enable(2, false);
    e->OnCancel();
    EXPECT_TRUE(e->isVisible());
}

// Exit before the start timer fired: the close pumps messages with Exit
// disabled, so a timer still pending there would start the scan loop inside
// the close, where nothing could stop it. The dialog ends unscanned.
TEST_F(Osc593Test, AnExitBeforeTheStartTimerFiredEndsTheDialogWithoutAScan)
{
    auto d = Make();
    Paint(*d);
    // Without a timer still pending the test would prove nothing about the close, so this
    // condition is fatal.
    ASSERT_TRUE(d->m_pStartTimer->isActive());
    d->OnCancel();
    EXPECT_TRUE(d->m_bExiting);
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(d->m_pStartTimer->isActive());
    // A tick that comes after the close is tried as well: it must be ignored because the dialog is
    // already exiting.
    d->OnTimer(1);
    EXPECT_TRUE(m_ops593.calls.empty()) << ::testing::PrintToString(m_ops593.calls);
}

TEST_F(Osc593Test, SaveProposesTheStandardNameAndWritesTheDataFile)
{
    auto d = Make();
    FillLine(d->m_ContScan, 600, {50});
    d->m_ContScan.m_bCorrected = true;
    // The path the file dialog will answer with. It is independent of the proposed name, so the
    // first save does not use up LP_COR_ALL.CON and the test has to create that file itself.
    m_files.chosen = m_dir + "/first.con";
    d->m_bSaveRequested = true;
    d->SaveFiles();
    EXPECT_FALSE(d->m_bSaveRequested);
    ASSERT_EQ(m_files.requests.size(), 1u);
    EXPECT_EQ(m_files.requests[0].fileName, "LP_COR_ALL.CON");
    EXPECT_EQ(m_files.requests[0].kind, FileDialogRequest::Kind::Save);
    EXPECT_TRUE(m_files.requests[0].confirmOverwrite);
    EXPECT_TRUE(std::filesystem::exists(m_files.chosen));
    // Taken in the working folder: the next free name.
    std::ofstream(m_dir + "/LP_COR_ALL.CON") << "x";
    d->SaveFiles();
    ASSERT_EQ(m_files.requests.size(), 2u);
    EXPECT_EQ(m_files.requests[1].fileName, "LP_COR_ALL-1.CON");
    // Cancel writes nothing.
    m_files.answer = kDialogCancel;
    m_files.chosen = m_dir + "/never.con";
    d->SaveFiles();
    EXPECT_FALSE(std::filesystem::exists(m_files.chosen));
}

TEST_F(Osc593Test, TheMtfTextTableFollowsTextWrite)
{
    FactoryMode();
    auto d = Make();
    FillLine(d->m_ContScan, 600, {8});
    d->m_ContScan.m_eColor = C593_Oscilloscope_Dialog::kGreen;
    d->m_bMtf = true;
    // Three different values, so that exchanged columns would show in the table. With eight
    // entries the last row has the index 7.
    d->m_pMTF->m_MtfRed.assign(8, 11);
    d->m_pMTF->m_MtfGreen.assign(8, 22);
    d->m_pMTF->m_MtfBlue.assign(8, 33);
    // The view gets bare pointers into the vectors. They are set after the assignments, because a
    // vector that grows may move its data and leave an earlier pointer invalid.
    d->m_pView->m_pCurveRed = d->m_pMTF->m_MtfRed.data();
    d->m_pView->m_pCurveGreen = d->m_pMTF->m_MtfGreen.data();
    d->m_pView->m_pCurveBlue = d->m_pMTF->m_MtfBlue.data();
    struct Case {
        const char* value;
        bool table;
    };
    int n = 0;
    // The word "true" counts in any of the spellings tried, while "1" and "yes" do not. That is
    // the reverse of EnableRedBlue, where "1" is accepted and "true" is not.
    for (const Case& c : {Case{"yes", false}, Case{"TRUE", true}, Case{"True", true}, Case{"1", false}}) {
        std::ofstream(m_program + "/Kaldor6.ini") << "[MTF]\r\nTEXT_WRITE=" << c.value << "\r\n";
        m_files.chosen = m_dir + "/mtf" + std::to_string(++n) + ".con";
        d->SaveFiles();
        EXPECT_EQ(m_files.requests.back().fileName.rfind("MTF", 0), 0u);
        const std::string table = m_dir + "/mtf" + std::to_string(n) + ".xls";
        ASSERT_EQ(std::filesystem::exists(table), c.table) << c.value;
        if (c.table) {
            std::ifstream in(table);
            std::string first;
            std::getline(in, first);
            EXPECT_EQ(first, "White\t214");
            std::stringstream rest;
            rest << in.rdbuf();
            // A row holds the pixel index, then red, green and blue, each filled up to six
            // characters and separated by tabs.
            EXPECT_NE(rest.str().find("     7\t    11\t    22\t    33\n"), std::string::npos);
        }
    }
    // A missing curve leaves the table empty.
    d->m_pView->m_pCurveBlue = nullptr;
    // One missing curve out of three is enough. The file is still created, but with no byte in it,
    // not even the line with the white level.
    std::ofstream(m_program + "/Kaldor6.ini") << "[MTF]\r\nTEXT_WRITE=true\r\n";
    m_files.chosen = m_dir + "/nocurve.con";
    d->SaveFiles();
    ASSERT_TRUE(std::filesystem::exists(m_dir + "/nocurve.xls"));
    EXPECT_EQ(std::filesystem::file_size(m_dir + "/nocurve.xls"), 0u);
}

TEST_F(Osc593Test, TheMtfTitleNamesEachCamerasMinimumAndGoesToTheClipboard)
{
    auto d = Make();
    d->CreateMtfTest();
    d->m_pMTF->m_iCameraCount = 4;
    // Numbers of one, two and three digits and a zero, to show the layout: a number takes four
    // characters after its camera letter, so 7 gets three spaces and 100 gets one.
    const int32_t mins[] = {55, 7, 100, 0};
    std::copy(std::begin(mins), std::end(mins), d->m_pMTF->m_iCameraMin);
    d->ShowMtfTitle();
    const std::string title = std::string("Software Oscilloscope   MTF(%%):") + "    A  55    B   7    C 100    D   0";
    EXPECT_EQ(d->windowTitle().toStdString(), title);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), title);
}

TEST_F(Osc593Test, TheMtfRangesOfType7ComeFromTheStartStopBlockOrItsDefaults)
{
    auto d = Make();
    FillLine(d->m_ContScan, 600, {5000, 5000, 5000, 5000});
    d->CreateMtfTest();
    // Camera B gives 0 and 0: the defaults at 600 dpi plus camera A's pixels.
    qlntest::Bytes block(16, 0);
    // A camera takes four bytes, two for the start and two for the end, high byte first: 0x012C is
    // 300 and 0x1234 is 4660. The bytes left at zero make the other three cameras fall back to
    // defaults.
    block[0] = 0x01;
    block[1] = 0x2C;  // 300
    block[2] = 0x12;
    block[3] = 0x34;
    m_scanner.buffers[146] = block;
    d->ReadMtfCameraRanges();
    EXPECT_TRUE(d->m_pMTF->m_bKeepCameraRanges);
    EXPECT_EQ(d->m_pMTF->m_iRangeStart[0], 300);
    EXPECT_EQ(d->m_pMTF->m_iRangeEnd[0], 0x1234);
    EXPECT_EQ(d->m_pMTF->m_iRangeStart[1], 5000 + 288);
    EXPECT_EQ(d->m_pMTF->m_iRangeEnd[1], 5000 + 4688);
    // Camera D starts after three cameras of 5000 pixels, so its default start is 15000 + 288 =
    // 15288.
    EXPECT_EQ(d->m_pMTF->m_iRangeStart[3], 15000 + 288);
    // Kept until a DPI change marks them unread; a failed read gives the
    // defaults of the resolution.
    m_scanner.failBuffer[146] = 2;
    d->ReadMtfCameraRanges();
    EXPECT_EQ(d->m_pMTF->m_iRangeStart[0], 300);
    // The -1 in the first camera's start marks all the ranges as unread. Until then the second
    // call had kept 300, although the read was already set to fail.
    d->m_pMTF->m_iRangeStart[0] = -1;
    FillLine(d->m_ContScan, 1200, {10000, 10000, 10000, 10000});
    d->ReadMtfCameraRanges();
    EXPECT_EQ(d->m_pMTF->m_iRangeStart[0], 580);
    // At 1200 dpi the defaults are 580 and 9377. The third camera's start adds two cameras of
    // 10000 pixels, which gives 20580.
    EXPECT_EQ(d->m_pMTF->m_iRangeEnd[0], 9377);
    EXPECT_EQ(d->m_pMTF->m_iRangeStart[2], 20580);
}

TEST_F(Osc593Test, PaperKeyRequestsAreSentInOrderAndCleared)
{
    SetCameras(5);
    Page(0xC0, 65) = 'p';
    auto d = Make();
    ASSERT_TRUE(d->m_bPaperKeysEnabled);
    auto& keys = *d->m_pPaperKeys;
    // A short tap can leave press and release waiting together. The press has to be sent first, or
    // the paper would start after its own stop.
    keys.m_keyForward.m_bPressRequest = true;
    keys.m_keyForward.m_bReleaseRequest = true;
    keys.m_keyBackward.m_bReleaseRequest = true;
    const size_t sends = m_scanner.commands.size();
    d->SendPaperKeyRequests();
    EXPECT_FALSE(keys.m_keyForward.m_bPressRequest);
    EXPECT_FALSE(keys.m_keyForward.m_bReleaseRequest);
    EXPECT_FALSE(keys.m_keyBackward.m_bReleaseRequest);
    EXPECT_GT(m_scanner.commands.size(), sends);
    std::vector<std::string> sent;
    // The log gives the order in which the commands went out, which the count of commands alone
    // cannot show.
    for (const std::string& l : LogLines())
        if (l.rfind("Paper", 0) == 0)
            sent.push_back(l);
    EXPECT_EQ(sent, (std::vector<std::string>{"PaperForward(true);", "PaperForward(false);", "PaperBackward(false);"}));
    // Paper keys that are not shown send nothing.
    d->m_bPaperKeysEnabled = false;
    keys.m_keyBackward.m_bPressRequest = true;
    d->SendPaperKeyRequests();
    EXPECT_TRUE(keys.m_keyBackward.m_bPressRequest);
}

TEST_F(Osc593Test, ShowStartStopMarksTheCamerasInTheView)
{
    auto d = Make();
    FillLine(d->m_ContScan, 600, {100, 100, 100, 100});
    d->MarkCameraStartStop();
    EXPECT_TRUE(d->m_bMarkersShown);
    d->UpdateView();
    EXPECT_TRUE(d->m_pView->m_bMarkersOn);
    // The view reads the scan's own marker buffer and gets no copy, so pointer and length have to
    // belong to the same line.
    EXPECT_EQ(d->m_pView->m_pMarkerBytes, d->m_ContScan.m_bufferMarker.get());
    EXPECT_EQ(d->m_pView->m_iMarkerCount, d->m_ContScan.m_iMarkerLength);
    int marked = 0;
    for (int i = 0; i < d->m_ContScan.m_iMarkerLength; ++i)
        marked += d->m_ContScan.m_bufferMarker[static_cast<size_t>(i)] == 2 ? 1 : 0;
    EXPECT_GT(marked, 0);
}

TEST_F(Osc593Test, TheMtfEvaluationFeedsTheViewOrClearsItsCurves)
{
    FactoryMode();
    auto d = Make();
    FillLine(d->m_ContScan, 600, {500, 500, 500, 500});
    // A pointer that is not null, so that the clearing can be seen. It is not read through, since
    // the evaluation with MTF off just resets the three curves.
    const uint8_t dummy[1] = {0};
    d->m_pView->m_pCurveRed = d->m_pView->m_pCurveGreen = d->m_pView->m_pCurveBlue = dummy;
    d->m_bMtf = false;
    d->EvaluateMtf();
    EXPECT_EQ(d->m_pView->m_pCurveRed, nullptr);
    EXPECT_EQ(d->m_pView->m_pCurveGreen, nullptr);
    EXPECT_EQ(d->m_pView->m_pCurveBlue, nullptr);

    d->m_bMtf = true;
    d->m_pMTF->m_iWhite = 200;
    d->m_pMTF->m_iBlack = 30;
    d->EvaluateMtf();
    EXPECT_EQ(d->m_pMTF->m_pGreenLine, d->m_ContScan.m_pGreen.get());
    EXPECT_EQ(d->m_pMTF->m_pRedLine, d->m_ContScan.m_pRed.get());
    EXPECT_EQ(d->m_pMTF->m_iCameraCount, 4);
    EXPECT_TRUE(d->m_pMTF->m_bKeepCameraRanges);
    EXPECT_EQ(d->m_pView->m_iUpperLevel, 200);
    EXPECT_EQ(d->m_pView->m_iLowerLevel, 30);
    // The third level line of the view is the lowest MTF value allowed, while the upper and lower
    // lines are the white and black levels set above.
    EXPECT_EQ(d->m_pView->m_iGreenLevel, d->m_pMTF->m_iMinLimit);
    EXPECT_EQ(d->m_pView->m_iSegmentCount, d->m_pMTF->m_iCameraCount);
    EXPECT_EQ(d->windowTitle().toStdString().rfind("Software Oscilloscope   MTF(%%):", 0), 0u);
    if (!d->m_pMTF->m_MtfGreen.empty())
        EXPECT_EQ(d->m_pView->m_pCurveGreen, d->m_pMTF->m_MtfGreen.data());
    // In gray the test gets the gray line only.
    d->m_ContScan.m_eColor = C593_Oscilloscope_Dialog::kGray;
    d->EvaluateMtf();
    // The colour pointers of the evaluation before must not remain, or the test would go on
    // measuring lines that a gray scan does not fill.
    EXPECT_EQ(d->m_pMTF->m_pRedLine, nullptr);
    EXPECT_EQ(d->m_pMTF->m_pBlueLine, nullptr);
}

TEST_F(Osc593Test, DiffScanShowsTheDriftOfTheCurrentColourWithoutLevels)
{
    FactoryMode();
    auto d = Make();
    FillLine(d->m_ContScan, 600, {64});
    d->EvaluateLineDrift();
    // While "Diff Scan" is off the evaluation takes no line, so the meter's length stays 0 until
    // the flag is set.
    EXPECT_EQ(d->m_LineDrift.m_iLength, 0);
    d->m_bDiffScan = true;
    d->m_ContScan.m_eColor = C593_Oscilloscope_Dialog::kGreen;
    d->EvaluateLineDrift();
    EXPECT_EQ(d->m_LineDrift.m_iLength, 64);
    ASSERT_FALSE(d->m_LineDrift.m_Result[1].empty());
    EXPECT_EQ(d->m_pView->m_pCurveGreen, d->m_LineDrift.m_Result[1].data());
    // -1 stands for a level that is not drawn. The MTF levels would have no meaning beside a drift
    // curve.
    EXPECT_EQ(d->m_pView->m_iUpperLevel, -1);
    EXPECT_EQ(d->m_pView->m_iLowerLevel, -1);
    EXPECT_EQ(d->m_pView->m_iGreenLevel, -1);
    d->m_ContScan.m_eColor = C593_Oscilloscope_Dialog::kGray;
    d->EvaluateLineDrift();
    EXPECT_EQ(d->m_pView->m_pCurveGreen, d->m_LineDrift.m_Result[CLineDriftMeter::kGray].empty()
                                             ? nullptr
                                             : d->m_LineDrift.m_Result[CLineDriftMeter::kGray].data());
}

TEST_F(Osc593Test, TheFocusEvaluationRunsOnDataOnlyAndKeepsTheColour)
{
    FactoryMode();
    auto d = Make();
    FillLine(d->m_ContScan, 600, {500, 500, 500, 500});
    d->m_pView->m_bShowPercentages = true;
    d->EvaluateFocus(true);
    EXPECT_FALSE(d->m_pView->m_bShowPercentages);  // no focus test yet
    d->CreateFocusTest();
    ASSERT_NE(d->m_pFocusTest, nullptr);
    d->m_ContScan.m_eColor = C593_Oscilloscope_Dialog::kBlue;
    // A percentage cannot be negative, so -1 shows whether the value was written: without data it
    // must stay, and with data the evaluation may replace it.
    d->m_pView->m_dSegmentPercent[0] = -1.0;
    d->EvaluateFocus(false);
    EXPECT_EQ(d->m_pView->m_dSegmentPercent[0], -1.0);
    d->EvaluateFocus(true);
    // The evaluation may look at other colours on its way, but the one the user chose has to be
    // selected again when it returns.
    EXPECT_EQ(d->m_ContScan.m_eColor, C593_Oscilloscope_Dialog::kBlue);
    for (int t = 0; t < 7; ++t)
        EXPECT_LE(d->m_pView->m_dSegmentPercent[t], 100.0);
    EXPECT_EQ(d->m_pView->m_pSampleValues, nullptr);
    d->m_bFocusCurve = true;
    d->EvaluateFocus(true);
    // The curve is handed over by pointer and only when it has points. Without the flag the view's
    // pointer is null, as checked above.
    if (!d->m_pFocusTest->m_FocusCurveLine.empty())
        EXPECT_EQ(d->m_pView->m_pSampleValues, d->m_pFocusTest->m_FocusCurveLine.data());
}

}  // namespace

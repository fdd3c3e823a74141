// The A2 oscilloscope dialog offscreen on the stand-in scanner: template
// 206, the set-up by scanner kind, the settings choice, Exit with the
// start/stop write, the reference toggle, the mouse read-out, the print
// lines and the paper keys at close.
#include <QAbstractButton>
#include <QLabel>

#include "OscRig.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"

namespace osctest {
namespace {

// Stands in for the corrections and motor steps, so a test sees what the dialog hands on without
// anything being carried out. Both id callbacks share one list, and a motor step is stored
// negated: id 1111 from OnCommand gives 1111, from MotorStep -1111.
struct RecordingA2Operations : IA2OscilloscopeOperations {
    std::vector<std::string> calls;
    std::vector<int> commands;
    void OnExecuteCorrectionButton(CA2_Oscilloscope_Dialog&) override { calls.push_back("execute"); }
    void OnCommand(CA2_Oscilloscope_Dialog&, int id) override { commands.push_back(id); }
    void MotorStep(CA2_Oscilloscope_Dialog&, int id) override { commands.push_back(-id); }
};

// Every test starts from a type 3 scanner of generation 9 with one camera. A test changes the
// inquiry page bytes first and calls Make afterwards, because the dialog sets itself up from them.
class A2OscTest : public OscTest {
protected:
    void SetUp() override
    {
        OscTest::SetUp();
        SetType(3);
        SetCameras(1);
        SetGeneration(9);
    }
    std::unique_ptr<CA2_Oscilloscope_Dialog> Make()
    {
        // Several tests change page bytes between two dialogs on the same m_s. Without the
        // clearing, a later dialog could be set up from pages read for an earlier one.
        m_s.ClearInquiryPages();
        auto d = std::make_unique<CA2_Oscilloscope_Dialog>(m_a2ops);
        d->SetScanner(&m_s);
        return d;
    }
    // Gives the buffer ids in the order written, so a comparison checks sequence and number of
    // writes at once. The record also holds writes made by OnInitDialog; tests of Exit clear the
    // commands first.
    std::vector<int> WrittenBuffers() const
    {
        std::vector<int> ids;
        for (const auto& c : m_scanner.Of("writebuffer"))
            ids.push_back(c.b);
        return ids;
    }
    // Sets the three lowest bits of byte 125 and stores the resolutions as big-endian pairs from
    // byte 135 on: 300 is 0x01 0x2C at 135 and 136, 600 is 0x02 0x58 at 137 and 138.
    void SetThreeDpiModes()
    {
        Page(0xC1, 125) = 0x07;
        const int dpi[3] = {300, 600, 1200};
        for (int i = 0; i < 3; ++i) {
            Page(0xC1, 135 + 2 * i) = static_cast<uint8_t>(dpi[i] >> 8);
            Page(0xC1, 136 + 2 * i) = static_cast<uint8_t>(dpi[i] & 0xFF);
        }
    }
    // Corrections are refused until the views have been painted, so tests that need them call this
    // after OnInitDialog.
    static void ShowAndPaintA2(CA2_Oscilloscope_Dialog& d)
    {
        d.show();
        // The start tick (100 ms after the set-up) would run a correction
        // while the window is waited for on a slow run.
        d.m_pStartTimer->stop();
        d.activateWindow();
        (void)QTest::qWaitForWindowActive(&d, 1000);
        // The result of the wait is ignored, so painting is forced here rather than left to the
        // window becoming active.
        d.repaint();
        QCoreApplication::processEvents();
    }
    RecordingA2Operations m_a2ops;
};

TEST_F(A2OscTest, ControlsFollowTemplate206)
{
    auto d = Make();
    ExpectControlsFollow(*d, A2OscilloscopeTemplate(), false);
    // Looking up a control by its id must give the very object the named member points to, since
    // the dialog's code and the tests use both ways.
    EXPECT_EQ(d->Control(1157), d->m_pPaperKeys);
    EXPECT_EQ(d->Control(1142), d->m_pSwuControl);
    EXPECT_EQ(d->Control(1082), d->m_pOverview);
    EXPECT_EQ(d->m_strOk, "OK");
    EXPECT_EQ(d->m_strFailed, "Failed");
    EXPECT_EQ(d->m_ContScan.m_iLineLength, 60000);
    EXPECT_TRUE(d->isSizeGripEnabled());
}

TEST_F(A2OscTest, SetUpByScannerKind)
{
    // The number of cameras and of camera buttons expected: a single camera shows no button, five
    // cameras show the first five of eight.
    struct Case {
        int cameras;
        int shown;
    };
    for (const Case c : {Case{1, 0}, Case{5, 5}}) {
        SCOPED_TRACE(c.cameras);
        SetCameras(c.cameras);
        auto d = Make();
        ASSERT_TRUE(d->OnInitDialog());
        for (int camera = 0; camera < 8; ++camera)
            EXPECT_EQ(!d->Control(CameraButtonId(camera))->isHidden(), camera < c.shown) << camera;
        EXPECT_TRUE(d->Control(1122)->isHidden());
        // One DPI mode: the buttons go, the box stays, nothing is written.
        for (int id : {1002, 1004, 1005})
            EXPECT_TRUE(d->Control(id)->isHidden());
        EXPECT_FALSE(d->Control(1023)->isHidden());
        EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
        EXPECT_EQ(m_a2ops.calls, std::vector<std::string>{"execute"});
        EXPECT_TRUE(d->IsChecked(1001));
        EXPECT_TRUE(d->IsChecked(1103));
        EXPECT_EQ(d->m_pOverview->m_iMode, 1);
        // The recorder belongs to the fixture and outlives the dialog, so the second round would
        // otherwise find two entries.
        m_a2ops.calls.clear();
    }
    // Three modes: mode 1 is written and checked.
    SetThreeDpiModes();
    {
        auto d = Make();
        d->OnInitDialog();
        EXPECT_EQ(d->Text(1002), "&300");
        EXPECT_EQ(d->Text(1004), "&600");
        EXPECT_EQ(d->Text(1005), "&1200");
        EXPECT_TRUE(d->IsChecked(1004));
        // This member holds the resolution, 600, and not the mode index, 1.
        EXPECT_EQ(d->m_iNewDpiMode, 600);
        const auto writes = m_scanner.Of("writebuffer");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].b, 224);
        // The resolution goes out high byte first: 0x02 * 256 + 0x58 = 512 + 88 = 600.
        EXPECT_EQ(writes[0].data, (qlntest::Bytes{0x02, 0x58}));
    }
    // Family 18 hides "Scan Width", "Find Start Stop" and the focus text.
    Page(0xC1, 128) = 18;
    {
        auto d = Make();
        d->OnInitDialog();
        for (int id : {1104, 1176, 1116})
            EXPECT_TRUE(d->Control(id)->isHidden()) << id;
    }
    // Family 11 shows 300 and 600.
    Page(0xC1, 128) = 11;
    {
        auto d = Make();
        d->OnInitDialog();
        EXPECT_EQ(d->Text(1002), "&300");
        EXPECT_EQ(d->Text(1004), "&600");
    }
}

TEST_F(A2OscTest, ColourStartAndGray)
{
    Page(0xC1, 8) = 0;  // monochrome
    Page(0xC1, 85) = 0;
    {
        auto d = Make();
        d->OnInitDialog();
        EXPECT_EQ(d->m_ContScan.m_eColor, 4);
        for (int id : {1078, 1079, 1080, 1098})
            EXPECT_TRUE(d->Control(id)->isHidden()) << id;
    }
    // Byte 85 stays 0 from the block above, so byte 8 alone brings the colours back. The dialog
    // then starts in blue, with "Gra&y" hidden until byte 11 of page 0xC4 is set.
    Page(0xC1, 8) = 1;
    Page(0xC4, 11) = 0;
    {
        auto d = Make();
        d->OnInitDialog();
        EXPECT_EQ(d->m_ContScan.m_eColor, 2);
        EXPECT_TRUE(d->IsChecked(1080));
        EXPECT_TRUE(d->Control(1098)->isHidden());
        EXPECT_TRUE(Logged("Blue 1"));
    }
    Page(0xC4, 11) = 1;
    auto d = Make();
    d->OnInitDialog();
    EXPECT_FALSE(d->Control(1098)->isHidden());
}

TEST_F(A2OscTest, SettingsChoice)
{
    {
        // The dialog gets a pointer to the record, which is declared first and so is destroyed
        // after the dialog.
        qln::worker::A2LightPathParamRecord host;
        host.SWU = 6.5;
        auto d = Make();
        d->SetHostRecords(&host, nullptr);
        d->OnInitDialog();
        EXPECT_EQ(d->m_SWU.m_dSwuTarget, 6.5);
        EXPECT_EQ(d->m_SWU.m_dNominalSwuSum, 6.5);
        EXPECT_TRUE(Logged("Using 'm_ptrSettings' from Fidello"));
    }
    {
        // A record left at its default counts as having no SWU. The dialog turns to Fidello.ini,
        // which does not exist yet, logs the error and takes 6.0.
        qln::worker::A2LightPathParamRecord host;  // SWU -1e9
        auto d = Make();
        d->SetHostRecords(&host, nullptr);
        d->OnInitDialog();
        EXPECT_EQ(d->m_SWU.m_dSwuTarget, 6.0);
        bool found = false;
        // rfind with position 0 matches at the start of the line alone, so whatever follows the
        // message may vary.
        for (const auto& line : LogLines())
            found = found || line.rfind("ERROR: Can't find Fidello.ini", 0) == 0;
        EXPECT_TRUE(found);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the dialog reads it. Its SWU stands under another section and must not be taken: the target
    // becomes 6.6831, neither 7 nor the 6.0 used without a file.
    std::ofstream(m_program + "/Fidello.ini") << "[Other]\nSWU = 7\n";
    auto d = Make();
    d->OnInitDialog();
    EXPECT_EQ(d->m_SWU.m_dSwuTarget, 6.6831);
    EXPECT_EQ(d->m_SwuSettings.deviationLimit, 0.5);
}

TEST_F(A2OscTest, ExitWritesTheFoundWindowsModeByMode)
{
    SetThreeDpiModes();
    auto d = Make();
    d->OnInitDialog();
    // The set-up has already written buffer 224 for the three modes; that write must not count
    // among those of Exit.
    m_scanner.commands.clear();
    auto dpi = [&](int mode) { return m_s.GetDpiOfMode(mode); };
    // Stores a window found at 600 dpi in mode 1 of two modes. Mode 0, at 300 dpi, gets the same
    // window scaled, -200 to 5199. The count of two leaves the 1200 dpi mode without a window, so
    // Exit writes two pairs and not three.
    StoreStartStop(d->m_StartStop, 1, 2, dpi, 600, -400, 10399);
    // While the loop runs Exit only marks itself, but stores the display mode.
    d->m_bLoopActive = true;
    d->OnCancel();
    EXPECT_TRUE(d->m_bExitPending);
    EXPECT_TRUE(d->m_bStopRequested);
    EXPECT_FALSE(d->m_bAbort);
    EXPECT_TRUE(m_scanner.commands.empty());
    std::ifstream ini(m_program + "/Kaldor6.ini");
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LPF_Show_Mode=Digital"), std::string::npos) << text;
    // The loop's end calls it again.
    d->m_bLoopActive = false;
    d->OnCancel();
    EXPECT_TRUE(d->m_bAbort);
    // For each mode buffer 224 selects the resolution and buffer 146 takes its window; the order
    // matters because 146 carries no resolution itself. A single 229 ends the sequence.
    EXPECT_EQ(WrittenBuffers(), (std::vector<int>{224, 146, 224, 146, 229}));
    const auto writes = m_scanner.Of("writebuffer");
    EXPECT_EQ(writes[0].data, (qlntest::Bytes{0x01, 0x2C}));
    // Start and stop are 16-bit big-endian values, each followed by a byte of 1. A negative start
    // is in two's complement: 0xFF38 is 65336 - 65536 = -200, and 0x144F is 5199.
    EXPECT_EQ(writes[1].data, (qlntest::Bytes{0xFF, 0x38, 1, 0x14, 0x4F, 1}));  // -200, 5199
    EXPECT_EQ(writes[3].data, (qlntest::Bytes{0xFE, 0x70, 1, 0x28, 0x9F, 1}));  // -400, 10399
    // The pixel mask goes on before the writes.
    ASSERT_FALSE(m_scanner.commands.empty());
    EXPECT_EQ(m_scanner.commands.front().op, "send");
    EXPECT_EQ(m_scanner.commands.front().data, (qlntest::Bytes{1}));
}

TEST_F(A2OscTest, ExitWithNothingFoundWritesNothing)
{
    SetThreeDpiModes();
    auto d = Make();
    d->OnInitDialog();
    m_scanner.commands.clear();
    d->OnCancel();
    EXPECT_TRUE(WrittenBuffers().empty());
    // The pixel mask is still switched on and the sheet refed.
    ASSERT_FALSE(m_scanner.commands.empty());
    EXPECT_EQ(m_scanner.commands.front().op, "send");
    EXPECT_GT(m_scanner.commands.size(), 1u);
    EXPECT_TRUE(d->m_bAbort);
}

TEST_F(A2OscTest, ExitDisabledDoesNothing)
{
    auto d = Make();
    d->OnInitDialog();
    // Id 2 is the standard cancel button. OnCancel checks that it is enabled before doing
    // anything, so neither the abort flag nor a scanner command may follow.
    d->Enable(2, false);
    m_scanner.commands.clear();
    d->OnCancel();
    EXPECT_FALSE(d->m_bAbort);
    EXPECT_TRUE(m_scanner.commands.empty());
}

TEST_F(A2OscTest, PaperKeyHeldAtCloseIsReleased)
{
    auto d = Make();
    d->OnInitDialog();
    // Setting the flag imitates a key still held down, without a key event. The close sends the
    // release for this direction alone, as the other key is not marked as pressed.
    d->m_pPaperKeys->m_keyForward.m_bPressed = true;
    d->OnCancel();
    EXPECT_TRUE(Logged("PaperForward(false);"));
    EXPECT_FALSE(d->m_pPaperKeys->m_keyForward.m_bPressed);
    EXPECT_FALSE(Logged("PaperBackward(false);"));
}

TEST_F(A2OscTest, ReferenceToggleAndNote)
{
    auto d = Make();
    d->OnInitDialog();
    EXPECT_FALSE(d->m_bReferenceShown);
    EXPECT_EQ(d->Text(1118), "Reference &Image");
    EXPECT_TRUE(d->m_pLeftReference->isHidden());
    // The height before the toggle is kept because removing the reference views must bring back
    // exactly this size.
    const int hidden = d->height();
    d->OnReferenceImage();
    EXPECT_TRUE(d->m_bReferenceShown);
    EXPECT_EQ(d->Text(1118), "Remove Ref. Image");
    EXPECT_FALSE(d->m_pRightReference->isHidden());
    EXPECT_TRUE(d->Control(1119)->isHidden());
    EXPECT_GT(d->height(), hidden);
    d->OnReferenceImage();
    EXPECT_FALSE(d->Control(1119)->isHidden());
    EXPECT_EQ(d->height(), hidden);
}

TEST_F(A2OscTest, CommandsOfTheDialogAndTheSeam)
{
    auto d = Make();
    d->OnInitDialog();
    d->OnCommand(1175);
    EXPECT_TRUE(d->m_bFindStartStop);
    d->OnCommand(1175);
    EXPECT_FALSE(d->m_bFindStartStop);
    d->OnCommand(1097);
    EXPECT_TRUE(d->m_bSaveRequested);
    // The box is set before the command is sent, as with a real click, where the box has changed
    // by the time its handler runs.
    d->Check(1120, true);
    d->OnCommand(1120);
    EXPECT_TRUE(d->m_ContScan.m_bUsePixelMask);
    // Corrections only once the views got their profiles.
    m_a2ops.calls.clear();
    d->OnCommand(1003);
    EXPECT_TRUE(m_a2ops.calls.empty());
    ShowAndPaintA2(*d);
    d->OnCommand(1003);
    EXPECT_EQ(m_a2ops.calls, std::vector<std::string>{"execute"});
    // F1-F4 are the colour buttons; the rest goes to the operations.
    EXPECT_TRUE(d->PreTranslateMessage(Qt::Key_F4));
    EXPECT_FALSE(d->PreTranslateMessage(Qt::Key_F5));
    d->OnCommand(1111);
    // 1098 comes from F4 and 1111 from the direct call. The exact comparison also proves that
    // 1175, 1097, 1120 and 1003 were dealt with by the dialog and not passed on here.
    EXPECT_EQ(m_a2ops.commands, (std::vector<int>{1098, 1111}));
    // Timer 1 starts timer 2 and the correction.
    m_a2ops.calls.clear();
    // Called by hand, because ShowAndPaintA2 has stopped the timer that would send this tick.
    d->OnTimer(1);
    EXPECT_EQ(m_a2ops.calls, std::vector<std::string>{"execute"});
    d->OnCancel();
}

TEST_F(A2OscTest, SheetPositionReadOut)
{
    qlntest::Bytes status = Status(4, 48);
    // 0x70 * 256 + 0x80 = 28800 units of 1/1200 inch, which is 24 inches or 609.6 mm, shown
    // rounded as 610.
    status[4] = 0x70;
    status[5] = 0x80;  // 28800
    m_scanner.lastRead[0x80 << 16] = {0, status};
    auto d = Make();
    d->OnInitDialog();
    EXPECT_EQ(d->Text(1115), "610 mm");
    // A failing status read must replace the old position, so that no outdated value stays on
    // display.
    m_scanner.lastRead[0x80 << 16] = {-5, {}};
    d->RedrawProfiles();
    EXPECT_EQ(d->Text(1115), "unavailable");
}

TEST_F(A2OscTest, ProfileRedrawDrawsTheOverviewWithTheDetailRanges)
{
    auto d = Make();
    d->OnInitDialog();
    ShowAndPaintA2(*d);
    FillLine(d->m_ContScan, 600, {2400});
    // The two details get different zooms and centres, so their ranges in the overview differ from
    // each other.
    d->m_pLeftDetail->SetZoom(8);
    d->m_pLeftDetail->m_iCenter = 500;
    d->m_pRightDetail->SetZoom(4);
    d->m_pRightDetail->m_iCenter = 1800;
    d->RedrawProfiles();
    ASSERT_NE(d->m_pOverview->GetMemDC(), nullptr);
    // The overview's picture is that of its line with both detail ranges
    // marked: drawing it again now changes nothing.
    const QImage fed = d->m_pOverview->GetMemDC()->copy();
    const std::vector<int> columns = d->m_pOverview->ColumnSamples();
    d->m_pOverview->DrawVisibleRange();
    EXPECT_EQ(*d->m_pOverview->GetMemDC(), fed);
    EXPECT_EQ(d->m_pOverview->ColumnSamples(), columns);
    d->OnCancel();
}

TEST_F(A2OscTest, MouseReadOutAndPrintLines)
{
    FactoryMode();
    auto d = Make();
    d->OnInitDialog();
    ShowAndPaintA2(*d);
    // A line of one constant value makes the read-out independent of the column that lies under
    // the centre of the view.
    std::vector<uint8_t> line(400, 77);
    d->m_pOverview->SetProfileData(line.data(), 400, false);
    const QPoint inside = d->m_pOverview->geometry().center();
    d->OnMouseMove(inside);
    const std::string text = d->Text(1113);
    EXPECT_NE(text.find(" (77)"), std::string::npos) << text;
    d->OnMouseMove(QPoint(1, 1));
    EXPECT_EQ(d->Text(1113), "");

    const auto lines = d->PrintLines();
    // Stops the test here if lines are missing, since the first and last are indexed below.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 15), "Scanner name:  ");
    EXPECT_EQ(lines[lines.size() - 1], "Color:         Blue");
    d->OnCancel();
}

TEST_F(A2OscTest, SwuLoopDecisions)
{
    auto d = Make();
    d->OnInitDialog();
    CSWUMeasurement& swu = d->m_SWU;
    // Step 2: the samples complete move on to 5 and stop the loop.
    swu.m_iSwuStep = 2;
    // Reaching the target exactly is enough to complete the step.
    swu.m_iSwuSamples = swu.m_iSwuTarget;
    d->ApplySwuLoopDecision();
    EXPECT_EQ(swu.m_iSwuStep, 5);
    EXPECT_TRUE(d->m_bStopRequested);
    // Misses beyond half the K-plate 1 target: the assistance ends.
    d->m_bStopRequested = false;
    swu.m_iSwuStep = 2;
    // With no samples the completed branch cannot be taken, so the decision rests on the misses
    // alone.
    swu.m_iSwuSamples = 0;
    // The smallest count beyond half in whole numbers: a target of 10 would give 6, as 5 is not
    // yet too many.
    d->m_iKPlateMisses = swu.m_iKPlate1Target / 2 + 1;
    // Everything the failure branch sets is first put into the opposite state, so each check below
    // sees a real change.
    d->Check(1104, true);
    d->Check(1103, false);
    d->Check(1120, true);
    d->m_ContScan.m_bUsePixelMask = true;
    for (int id : {1111, 1112})
        d->Enable(id, false);
    d->ApplySwuLoopDecision();
    EXPECT_EQ(swu.m_iSwuStep, 0);
    EXPECT_TRUE(d->IsChecked(1103));
    EXPECT_FALSE(d->IsChecked(1104));
    EXPECT_FALSE(d->IsChecked(1120));
    EXPECT_FALSE(d->m_ContScan.m_bUsePixelMask);
    EXPECT_TRUE(d->Control(1111)->isEnabled());
    EXPECT_TRUE(d->m_bStopRequested);
    EXPECT_TRUE(d->m_bLightRestartRequested);
    const auto shown = m_notices.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "SWU ERROR");
    EXPECT_EQ(shown[0].text, "Can't find K-plates");
    // Step 6: the K-plate 2 samples complete give step 8, pixel mask off.
    d->m_ContScan.m_bUsePixelMask = true;
    swu.m_iSwuStep = 6;
    swu.m_iKPlate2Samples = swu.m_iKPlate2Target;
    d->ApplySwuLoopDecision();
    EXPECT_EQ(swu.m_iSwuStep, 8);
    EXPECT_FALSE(d->m_ContScan.m_bUsePixelMask);
    d->OnCancel();
}

// Lines of 10000 pixels at 600 dpi, 200 but for dark marks of `width`
// pixels at 1000 and 9000 (blue 2 pixels further right).
void MarkLines(CContScan& scan, int width)
{
    CPicture& pic = scan.m_Pic;
    ASSERT_TRUE(pic.AllocBlank(10000, 1, 600, PIC_RGB));
    // Makes the blank picture count as fully received, as after a real scan.
    pic.m_iReceived = pic.m_iLength;
    scan.AllocateLineBuffers(10000);
    for (int x = 0; x < 10000; ++x) {
        // The mark covers `width` pixels from c + shift - width / 2 on. Width 7 at 1000 gives 997
        // to 1003 in red and green, and 999 to 1005 in blue.
        auto mark = [&](int shift) {
            for (int c : {1000, 9000})
                if (x >= c + shift - width / 2 && x < c + shift - width / 2 + width)
                    return true;
            return false;
        };
        scan.m_pRed[static_cast<size_t>(x)] = mark(0) ? 20 : 200;
        scan.m_pGreen[static_cast<size_t>(x)] = mark(0) ? 20 : 200;
        scan.m_pBlue[static_cast<size_t>(x)] = mark(2) ? 20 : 200;
    }
    scan.m_iLineLength = 10000;
}

TEST_F(A2OscTest, FindStartStopReadsThePicturesLineInLongerBuffers)
{
    // The scan's line buffers hold the block's room (here 22800 pixels, of
    // which the rest after the picture's 10000 is zeros): the right-hand
    // search starts at the picture's last column.
    SetTwoDpiModes();
    m_scanner.buffers[224] = {0x02, 0x58};
    // The table lives outside the dialog, so results of earlier searches would carry over into
    // this one.
    ResetFindStartStopTableForTesting();
    auto d = Make();
    d->OnInitDialog();
    CContScan& scan = d->m_ContScan;
    MarkLines(scan, 7);
    std::vector<uint8_t> lines[3];
    uint8_t* const sources[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    // The pixels are saved before the buffers are allocated anew, because the pointers in
    // `sources` no longer hold afterwards. The new ones are fetched again below.
    for (int c = 0; c < 3; ++c)
        lines[c].assign(sources[c], sources[c] + 10000);
    scan.AllocateLineBuffers(22800);
    uint8_t* const longer[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    for (int c = 0; c < 3; ++c)
        std::copy(lines[c].begin(), lines[c].end(), longer[c]);
    d->FindStartStop();
    ASSERT_TRUE(d->m_StartStop.Any());
    // The window is 18 inches wide around the middle of the marks: (1000 + 9000) / 2 = 5000, and 9
    // * 600 = 5400 to each side gives -400 and 5000 + 5400 - 1 = 10399.
    EXPECT_EQ(d->m_StartStop.starts[1][0], -400);
    EXPECT_EQ(d->m_StartStop.stops[1][0], 10399);
    // The blue mark lies 2 pixels to the right of 9000.
    EXPECT_EQ(scan.m_bufferMarker[9002], 4);
    d->OnCancel();
}

TEST_F(A2OscTest, FindStartStopKeepsTheWindowOfEveryMode)
{
    SetTwoDpiModes();
    m_scanner.buffers[224] = {0x02, 0x58};
    struct Case {
        int width;
        bool found;
    };
    // Marks of 2 pixels are too narrow and those of 12 too wide to be accepted; 7 lies within the
    // limits.
    for (const Case c : {Case{2, false}, Case{7, true}, Case{12, false}}) {
        SCOPED_TRACE(c.width);
        ResetFindStartStopTableForTesting();
        auto d = Make();
        d->OnInitDialog();
        MarkLines(d->m_ContScan, c.width);
        d->FindStartStop();
        EXPECT_EQ(d->m_StartStop.Any(), c.found);
        // The scan's own line stays as it was read; the picture holds the
        // normalised line.
        EXPECT_EQ(d->m_ContScan.m_pGreen[5000], 200);
        // Three bytes per pixel, so this is the green byte of pixel 5000, well away from both
        // marks.
        EXPECT_EQ(d->m_ContScan.m_Pic.m_Buffer[5000 * 3 + 1], 214);
        if (!c.found)
            continue;
        EXPECT_EQ(d->m_StartStop.starts[1][0], -400);
        EXPECT_EQ(d->m_StartStop.stops[1][0], 10399);
        // The 300 dpi mode gets the 600 dpi window at half the scale, although no line was
        // searched at 300 dpi.
        EXPECT_EQ(d->m_StartStop.starts[0][0], -200);
        EXPECT_EQ(d->m_StartStop.stops[0][0], 5199);
        EXPECT_EQ(d->m_ContScan.m_bufferMarker[1000], 4);
        EXPECT_EQ(d->m_ContScan.m_bufferMarker[9002], 4);
        // Exit writes both modes and commits once.
        m_scanner.commands.clear();
        d->OnCancel();
        EXPECT_EQ(WrittenBuffers(), (std::vector<int>{224, 146, 224, 146, 229}));
    }
}

}  // namespace
}  // namespace osctest

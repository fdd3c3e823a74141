// The software oscilloscope dialog offscreen on the stand-in scanner: its
// controls, the set-up by scanner kind, keys, colour and camera selection,
// the average box, the views' layout, mouse and print, saving, the MTF
// edits, the detail layout and the SWU assistance's commands.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>

#include "OscRig.h"
#include "camera/MTFPatternTest.h"
#include "environment/ConHeader.h"
#include "environment/LegacySettings.h"

namespace osctest {
namespace {

// OnInitDialog is left out on purpose: the texts, the window flags and every template control
// checked here must already be in place when the constructor returns.
TEST_F(OscTest, ControlsFollowTheTemplate)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    ExpectControlsFollow(d, OscilloscopeTemplate());
    EXPECT_EQ(d.Text(1093), "&Zoom All");
    EXPECT_EQ(d.Text(1001), "&Uncorrected");
}

// The dialog is not shown here, and Qt reports a child of an unshown window as not visible. The
// checks therefore use isHidden(), which tells whether the control itself was hidden.
TEST_F(OscTest, CameraButtonsFollowTheCameraCount)
{
    struct Case {
        int cameras;
        int shown;
    };
    // The last case has no cameras: all eight buttons must be hidden, and the check that the first
    // camera is selected is skipped because there is none.
    for (const Case c : {Case{1, 1}, Case{5, 5}, Case{8, 8}, Case{0, 0}}) {
        SCOPED_TRACE(c.cameras);
        SetCameras(c.cameras);
        // The pages are cleared after the camera count changes and before the dialog is built, so
        // that the set-up works from the new count and not from the previous case's. The other
        // tests that change a page between dialogs keep the same order.
        m_s.ClearInquiryPages();
        COscilloscope_Dialog d(&m_s, m_ops);
        ASSERT_TRUE(d.OnInitDialog());
        for (int camera = 0; camera < 8; ++camera)
            EXPECT_EQ(!d.Control(CameraButtonId(camera))->isHidden(), camera < c.shown) << camera;
        if (c.cameras > 0)
            EXPECT_TRUE(d.IsChecked(1084));
    }
}

TEST_F(OscTest, DpiModes)
{
    {
        COscilloscope_Dialog d(&m_s, m_ops);
        d.OnInitDialog();
        for (int id : {1023, 1002, 1004})
            EXPECT_TRUE(d.Control(id)->isHidden()) << id;
        // The recorded commands outlast this block. With one resolution nothing may be written,
        // which also lets the check further down expect exactly one write from the second dialog.
        EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
    }
    SetTwoDpiModes();
    m_s.ClearInquiryPages();
    COscilloscope_Dialog d(&m_s, m_ops);
    d.OnInitDialog();
    EXPECT_FALSE(d.Control(1023)->isHidden());
    EXPECT_EQ(d.Text(1002), "&300");
    EXPECT_EQ(d.Text(1004), "&600");
    EXPECT_TRUE(d.IsChecked(1002));
    EXPECT_FALSE(d.IsChecked(1004));
    const auto writes = m_scanner.Of("writebuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].b, 224);
    // The resolution goes out as two bytes, high byte first: 0x01 * 256 + 0x2C = 256 + 44 = 300,
    // matching the button that is checked.
    EXPECT_EQ(writes[0].data, (qlntest::Bytes{0x01, 0x2C}));
}

TEST_F(OscTest, StartColourByScanner)
{
    struct Case {
        bool colour;
        int generation;
        bool bit85;
        int start;
        bool buttons;
    };
    // A colour scanner starts with colour 2. A scanner without colour starts with 1 if byte 85 is
    // set and with 4 if not, and only that last case hides the colour buttons.
    for (const Case c : {Case{true, 7, false, 2, true}, Case{false, 5, true, 1, true}, Case{false, 5, false, 4, false}}) {
        SCOPED_TRACE(testing::Message() << c.colour << c.bit85);
        // Both bytes are written in every pass, also when they are 0, because the page keeps its
        // contents from one case to the next.
        Page(0xC1, 8) = c.colour ? 1 : 0;
        Page(0xC1, 85) = c.bit85 ? 1 : 0;
        SetGeneration(c.generation);
        m_s.ClearInquiryPages();
        COscilloscope_Dialog d(&m_s, m_ops);
        d.OnInitDialog();
        EXPECT_EQ(d.m_ContScan.m_eColor, c.start);
        EXPECT_EQ(!d.Control(1078)->isHidden(), c.buttons);
        if (c.buttons) {
            const int id = c.start == 2 ? 1080 : c.start == 1 ? 1079 : 1098;
            EXPECT_TRUE(d.IsChecked(id));
        }
    }
}

TEST_F(OscTest, CameraAdjustMode)
{
    // Families 5 and 11 turn the camera adjust mode on and 17 leaves it off. The mode decides the
    // caption of 1108, whether 1104 and 1105 are hidden, and the result code.
    for (int family : {5, 11, 17}) {
        SCOPED_TRACE(family);
        Page(0xC1, 128) = static_cast<uint8_t>(family);
        m_s.ClearInquiryPages();
        COscilloscope_Dialog d(&m_s, m_ops);
        d.OnInitDialog();
        const bool mode = family != 17;
        EXPECT_EQ(d.m_bCameraAdjustMode, mode);
        EXPECT_EQ(d.Text(1108), mode ? "Camera Adjust" : "Lig&ht Profile");
        EXPECT_EQ(d.Control(1104)->isHidden(), mode);
        EXPECT_EQ(d.Control(1105)->isHidden(), mode);
        EXPECT_EQ(d.m_iResultCode, mode ? 0x823703E5u : 0u);
        // Outside the mode the reference views were looked for and are missing.
        if (!mode)
            EXPECT_FALSE(d.Control(1118)->isEnabled());
    }
}

TEST_F(OscTest, CameraAndColourKeys)
{
    // The dialog is really shown here, unlike in the tests that stop at OnInitDialog, because the
    // focus decides what the keys do and a hidden widget cannot hold it.
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    d.activateWindow();
    // Keys go to a view (a focused button would take Space as a click, as
    // the keys are still delivered after their handler ran).
    QWidget* exitButton = d.m_pOverview;
    // Despite its name the variable holds the overview, so the keys start from a widget that is
    // neither a button nor an edit.
    exitButton->setFocus();
    // Down on A selects the last camera, Space on the last selects A.
    QTest::keyClick(exitButton, Qt::Key_Down);
    // Cameras count from 0, so 3 is the last of four, and its button is 1084 + 3 = 1087. Down on
    // the first camera thus wraps round to the end, and Space on the last wraps back to 0.
    EXPECT_EQ(d.m_ContScan.m_iSelectedCamera, 3);
    EXPECT_TRUE(d.IsChecked(1087));
    QTest::keyClick(exitButton, Qt::Key_Space);
    EXPECT_EQ(d.m_ContScan.m_iSelectedCamera, 0);
    QTest::keyClick(exitButton, Qt::Key_Right);
    EXPECT_EQ(d.m_ContScan.m_iSelectedCamera, 1);
    // F1 to F4 choose the colours.
    QTest::keyClick(exitButton, Qt::Key_F1);
    EXPECT_EQ(d.m_ContScan.m_eColor, 0);
    EXPECT_TRUE(Logged("red 2"));
    QTest::keyClick(exitButton, Qt::Key_F4);
    EXPECT_EQ(d.m_ContScan.m_eColor, 4);
    EXPECT_TRUE(d.m_bStopRequested);
    // F5 to F12 and "v" do nothing.
    for (Qt::Key k : {Qt::Key_F5, Qt::Key_F8, Qt::Key_F12, Qt::Key_V}) {
        QTest::keyClick(exitButton, k);
        // The expected values are what the earlier keys left behind: Right chose camera 1 and F4
        // chose colour 4. A new key press above this loop changes them.
        EXPECT_EQ(d.m_ContScan.m_iSelectedCamera, 1);
        EXPECT_EQ(d.m_ContScan.m_eColor, 4);
    }
    EXPECT_TRUE(m_ops.commands.empty());
    // With the lift error edit focused Left and Right do nothing and Enter does not close.
    d.Show(1183, true);
    auto* lift = static_cast<QLineEdit*>(d.Control(1183));
    lift->setText("0.5");
    lift->setFocus();
    // The rule under test depends on the focus. If the edit did not have it, the next keys would
    // be handled like those sent to the view and the checks below would say nothing about the
    // edit.
    ASSERT_EQ(d.focusWidget(), lift);
    QTest::keyClick(lift, Qt::Key_Left);
    QTest::keyClick(lift, Qt::Key_Right);
    EXPECT_EQ(d.m_ContScan.m_iSelectedCamera, 1);
    QTest::keyClick(lift, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    // Escape goes through the close checks.
    exitButton->setFocus();
    QTest::keyClick(exitButton, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(m_ops.calls.back(), "cancel");
}

TEST_F(OscTest, AverageBox)
{
    // Factory mode has to be set before the dialog is built, since the set-up fills the box that
    // is checked next.
    FactoryMode();
    COscilloscope_Dialog d(&m_s, m_ops);
    d.OnInitDialog();
    EXPECT_EQ(d.Text(1138), "16");
    struct Case {
        const char* text;
        const char* box;
        int count;
    };
    // The order of the cases matters. Setting the text runs the edit's handler, which limits the
    // count to 1 to 256 and writes the limited number back. An empty box keeps the previous count,
    // so the third case expects the 256 left by the second.
    for (const Case c : {Case{"0", "1", 1}, Case{"300", "256", 256}, Case{"", "", 256}, Case{"12", "12", 12}}) {
        SCOPED_TRACE(c.text);
        d.SetText(1138, c.text);
        EXPECT_EQ(d.Text(1138), c.box);
        EXPECT_EQ(d.m_iAverageCount, c.count);
    }
}

TEST_F(OscTest, ResizeAndFitDialog)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    d.OnInitDialog();
    // Before the first paint a resize is ignored.
    d.resize(900, 700);
    EXPECT_EQ(d.m_iPendingWidth, 0);
    ShowAndPaint(d);
    ASSERT_TRUE(d.m_bViewsInitialised);
    d.resize(1000, 640);
    QCoreApplication::processEvents();
    // A resize only notes the new size. FitDialog does the layout from the noted size and sets the
    // width back to 0, which marks that nothing is pending.
    EXPECT_EQ(d.m_iPendingWidth, 1000);
    EXPECT_EQ(d.m_iPendingHeight, 640);
    d.FitDialog();
    EXPECT_EQ(d.m_iPendingWidth, 0);
    const int u = d.m_Layout.labelHeight;
    // The height holds three label rows of u and two view rows of r. With u = 20, r would be (640
    // - 60) / 2 = 290, so the overview starts at 20 and the detail views at 2 * 20 + 290 = 330.
    const int r = (640 - 3 * u) / 2;
    EXPECT_EQ(d.m_pOverview->geometry().top(), u);
    // Control 1089 shares the upper row with the overview, so only the two heights together make
    // up r.
    EXPECT_EQ(d.m_pOverview->height() + d.Control(1089)->height(), r);
    EXPECT_EQ(d.m_pLeftDetail->geometry().top(), 2 * u + r);
    EXPECT_EQ(d.m_pOverview->geometry().left(), d.m_Layout.leftMargin);
    // QRect::right() is left + width - 1, the last column inside the view, so 1 is added before
    // the margin is measured.
    EXPECT_EQ(1000 - (d.m_pOverview->geometry().right() + 1), d.m_Layout.rightMargin);
    // A window shorter than three labels gives the views no negative height.
    d.resize(300, 10);
    QCoreApplication::processEvents();
    // With u = 20 the row formula would give (10 - 60) / 2 = -25 here, so FitDialog has to cope
    // with a negative row height.
    d.FitDialog();
    EXPECT_GE(d.m_pOverview->height(), 0);
    EXPECT_GE(d.m_pLeftDetail->height(), 0);
}

TEST_F(OscTest, ClicksZoomAndTheReadOut)
{
    for (bool factory : {false, true}) {
        SCOPED_TRACE(factory);
        if (factory)
            FactoryMode();
        COscilloscope_Dialog d(&m_s, m_ops);
        ShowAndPaint(d);
        FillLine(d.m_ContScan, 600, {600, 600, 600, 600});
        d.UpdateLine();
        d.StoreLayout();
        // geometry() is in the parent's coordinates. That fits here because the clicks and the
        // mouse move go to the dialog, which finds the view under the point itself.
        const QPoint inOverview = d.m_pOverview->geometry().center();
        QTest::mouseClick(&d, Qt::LeftButton, Qt::NoModifier, inOverview);
        EXPECT_GT(d.m_pOverview->m_iZoom, 1);
        // The zoom after the left click is kept because the test only asks that the right click
        // lowers it again, not by which step.
        const int zoomed = d.m_pOverview->m_iZoom;
        QTest::mouseClick(&d, Qt::RightButton, Qt::NoModifier, inOverview);
        EXPECT_LT(d.m_pOverview->m_iZoom, zoomed);
        // The read-out: "%d (%d)" in factory mode, empty otherwise.
        d.SetText(1113, "");
        d.OnMouseMove(inOverview);
        const std::string text = d.Text(1113);
        if (factory) {
            int index = -1, value = -1;
            // Both numbers must parse before they are compared. The index counts pixels of the
            // whole line, four cameras of 600, so it runs from 0 to 2399.
            ASSERT_EQ(std::sscanf(text.c_str(), "%d (%d)", &index, &value), 2) << text;
            EXPECT_GE(index, 0);
            EXPECT_LT(index, 2400);
            // A point in the dialog's corner lies outside the views, and moving there must clear
            // the read-out instead of leaving the last value standing.
            d.OnMouseMove(QPoint(1, 1));
            EXPECT_EQ(d.Text(1113), "");
        } else {
            EXPECT_EQ(text, "");
        }
        // remove() just returns false for a missing file, so the pass without factory mode can run
        // this line too.
        std::filesystem::remove(m_program + "/Fct_Kaldor6.ini");
    }
}

TEST_F(OscTest, PrintHeaderAndPage)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    // Colour 4 has no name to print, so its line ends after the padding, while colour 0 prints
    // "Red" further down.
    d.m_ContScan.m_eColor = 4;
    std::vector<std::string> lines = d.PrintLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Scanner name:  Scanner X");
    EXPECT_EQ(lines.back(), "Color:         ");
    // In factory mode with MTF: the five MTF lines.
    FactoryMode();
    // A second dialog is needed because d was set up before factory mode was switched on.
    COscilloscope_Dialog f(&m_s, m_ops);
    f.OnInitDialog();
    f.m_bMtfDisplay = true;
    f.m_ContScan.m_eColor = 0;
    lines = f.PrintLines();
    ASSERT_GE(lines.size(), 9u);
    // The MTF block follows the colour line and is five lines long. With nine lines in all the
    // colour is at index 3, "MTF" at 4 and the white value at 8.
    EXPECT_EQ(lines[lines.size() - 6], "Color:         Red");
    EXPECT_EQ(lines[lines.size() - 5], "MTF");
    EXPECT_EQ(lines.back(), "m_iWhite:  214");
    // One page with the header lines.
    const std::string pdf = m_dir + "/print.pdf";
    controlstest::PdfPrintDialog printer(pdf);
    controlstest::Recording recording(&printer);
    FillLine(d.m_ContScan, 600, {600, 600, 600, 600});
    d.UpdateLine();
    d.OnPrint();
    // The assertion guards the index on the next line: without a recorded document there is no
    // element 0 to look at.
    ASSERT_EQ(recording.journal.documents.size(), 1u);
    EXPECT_EQ(recording.journal.documents[0].pages, 1);
    EXPECT_TRUE(std::filesystem::exists(pdf));
    EXPECT_NE(recording.texts.Find("Scanner name:  Scanner X"), nullptr);
    EXPECT_EQ(d.m_pOverview->m_pPrintPartner2, d.m_pLeftDetail);
    EXPECT_EQ(d.m_pOverview->m_pPrintPartner3, d.m_pRightDetail);
}

TEST_F(OscTest, LineUpdateDrawsTheOverviewWithTheDetailRanges)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    FillLine(d.m_ContScan, 600, {600, 600, 600, 600});
    d.m_pLeftDetail->SetZoom(8);
    d.m_pLeftDetail->m_iCenter = 500;
    d.m_pRightDetail->SetZoom(4);
    d.m_pRightDetail->m_iCenter = 1800;
    d.UpdateLine();
    // The overview's picture is that of its line with both detail ranges
    // marked: drawing it again now changes nothing.
    EXPECT_EQ(d.m_pOverview->m_iMarkA1, 500 - 2400 / 8 / 2);
    EXPECT_EQ(d.m_pOverview->m_iMarkB1, 1800 - 2400 / 4 / 2);
    // copy() makes a deep copy. Without it the later comparison could be between the picture and
    // itself. If UpdateLine drew the overview before passing on the ranges, the second drawing
    // would differ from this copy.
    const QImage fed = d.m_pOverview->GetMemDC()->copy();
    const std::vector<int> columns = d.m_pOverview->ColumnSamples();
    d.m_pOverview->DrawVisibleRange();
    EXPECT_EQ(*d.m_pOverview->GetMemDC(), fed);
    EXPECT_EQ(d.m_pOverview->ColumnSamples(), columns);
}

TEST_F(OscTest, DetailModesGoToTheSelectedCamera)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    FillLine(d.m_ContScan, 600, {600, 600, 600, 600});
    d.UpdateLine();
    // Camera 2 is the third of four. With 600 pixels each, placed end to end, it covers 1200 to
    // 1799.
    d.SelectCamera(2, 4);
    d.Check(1103, true);
    d.OnDetailNormal();
    // "&Normal": the camera's start and end with zoom 16.
    EXPECT_EQ(d.m_pLeftDetail->m_iZoom, 16);
    EXPECT_EQ(d.m_pRightDetail->m_iZoom, 16);
    EXPECT_LT(d.m_pLeftDetail->m_iCenter, d.m_pRightDetail->m_iCenter);
    // The limits leave about 100 pixels on either side of the camera's range, so the test fixes
    // which camera is used but not the exact centre.
    EXPECT_GE(d.m_pLeftDetail->m_iCenter, 1100);
    EXPECT_LE(d.m_pRightDetail->m_iCenter, 1900);
    // "Scan Width" and "Vertical Positioning" go to the camera's segment.
    d.OnDetailScanWidth();
    EXPECT_GE(d.m_pLeftDetail->m_iCenter, 1000);
    EXPECT_LE(d.m_pRightDetail->m_iCenter, 1900);
    d.OnDetailVerticalPositioning();
    EXPECT_GE(d.m_pLeftDetail->m_iCenter, 1000);
    EXPECT_LE(d.m_pRightDetail->m_iCenter, 1900);
}

TEST_F(OscTest, DetailLayoutSwitch)
{
    // Family 5 puts the dialog in the camera adjust mode, and the page must say so before the
    // dialog is built.
    Page(0xC1, 128) = 5;
    COscilloscope_Dialog d(&m_s, m_ops);
    d.OnInitDialog();
    const int top = d.m_iRowsTop;
    const int bottom = d.m_iRowsBottom;
    // The area must be high enough for thirds and halves to differ clearly. In an area of almost
    // no height the position checks below would pass for either layout.
    ASSERT_GT(bottom - top, 100);
    d.LayoutDetailViews(true);
    // With the detail layout on there are three equal rows: overview, detail views and LPF
    // control. For an area from 20 to 620 a row is 200 high, so they start at 20, 220 and 420.
    // Switched off, two rows of 300 remain and the detail views move to 320.
    const int part = (bottom - top) / 3;
    EXPECT_EQ(d.m_pOverview->height() + d.Control(1089)->height(), part);
    EXPECT_EQ(d.m_pLeftDetail->y(), top + part);
    EXPECT_EQ(d.m_pLpfControl->y(), top + 2 * part);
    EXPECT_FALSE(d.Control(1159)->isHidden());
    EXPECT_FALSE(d.Control(1162)->isHidden());
    EXPECT_FALSE(d.Control(1183)->isHidden());
    EXPECT_EQ(d.Text(1183), "0.000800");
    d.LayoutDetailViews(false);
    const int half = (bottom - top) / 2;
    EXPECT_EQ(d.m_pOverview->height() + d.Control(1089)->height(), half);
    EXPECT_EQ(d.m_pLeftDetail->y(), top + half);
    // Switching back must hide all controls of the detail layout, including the three checked as
    // shown above.
    for (int id : {1159, 1162, 1124, 1183, 1135, 1137})
        EXPECT_TRUE(d.Control(id)->isHidden()) << id;
}

TEST_F(OscTest, AveragingChangesTheShownLineEveryCount)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    FillLine(d.m_ContScan, 600, {100, 100});
    d.m_ContScan.m_eColor = 0;
    d.m_bAverage = true;
    d.m_iAverageCount = 4;
    // The start value is read from the line and not assumed, so the expected average holds for
    // whatever FillLine puts there.
    const uint8_t first = d.m_ContScan.m_pRed[10];
    uint8_t values[4];
    for (int picture = 0; picture < 4; ++picture) {
        values[picture] = static_cast<uint8_t>(first + picture * 3);
        d.m_ContScan.m_pRed[10] = values[picture];
        d.UpdateLine();
        // While the four lines are being collected the view keeps the first one, although the
        // buffer has already changed. Only the fourth line brings the average.
        if (picture < 3)
            EXPECT_EQ(d.m_pOverview->Profile()[10], first) << picture;
    }
    // The bytes are promoted to int before they are added, so the sum cannot overflow. From a
    // first value of 100 the lines are 100, 103, 106 and 109, and 418 / 4 gives 104 after rounding
    // down.
    EXPECT_EQ(d.m_pOverview->Profile()[10], (values[0] + values[1] + values[2] + values[3]) / 4);
    // Count 1: every line is its own average.
    d.m_iAverageCount = 1;
    d.m_ContScan.m_pRed[10] = 77;
    d.UpdateLine();
    EXPECT_EQ(d.m_pOverview->Profile()[10], 77);
}

TEST_F(OscTest, MtfEdits)
{
    FactoryMode();
    COscilloscope_Dialog d(&m_s, m_ops);
    d.OnInitDialog();
    // Stops the test here, because the checks below read through this pointer.
    ASSERT_NE(d.m_pMTF, nullptr);
    EXPECT_EQ(d.Text(1131), "25");
    EXPECT_EQ(d.Text(1132), "214");
    d.SetText(1131, "31");
    d.SetText(1132, "200");
    EXPECT_EQ(d.m_pMTF->m_iBlack, 31);
    EXPECT_EQ(d.m_pMTF->m_iWhite, 200);
    EXPECT_TRUE(Logged("m_pMTF->m_iBlack = 31"));
    // An emptied edit is not taken as 0: the last valid black value stays in the MTF test.
    d.SetText(1131, "");
    EXPECT_EQ(d.m_pMTF->m_iBlack, 31);
}

TEST_F(OscTest, SaveAsksTheTypeAndWritesTheLine)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    FillLine(d.m_ContScan, 600, {200, 200, 200, 200});
    d.m_ContScan.m_eColor = 1;
    const std::string path = m_dir + "/saved.con";
    m_files.chosen = path;
    // The third button: "&Light Profile".
    WhenModal([](QWidget* w) {
        // A fatal assertion leaves only this callback and not the test, but it does keep the null
        // pointer from being used on the next line.
        ASSERT_NE(w, nullptr);
        static_cast<QPushButton*>(w->findChild<QWidget*>("1073"))->click();
    });
    // The question runs its own event loop and this call does not return until it is answered, so
    // the click has to be arranged beforehand. Button 1073 gives the "LP" name, 1071 "ADJUST" and
    // 1072 "FOCUS".
    d.SaveLightProfile();
    ASSERT_EQ(m_files.requests.size(), 1u);
    EXPECT_EQ(m_files.requests[0].fileName, "LP_UNCOR_ALL.CON");
    EXPECT_EQ(m_files.requests[0].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(m_files.requests[0].descriptionFilter,
              "Light profile (*.con);;*_LPF.CON) (*_LPF.con);;All Files (*.*)");
    ASSERT_TRUE(std::filesystem::exists(path));
    // The header reads back and the data equal the line.
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("[Oscilloscope]"), std::string::npos);
    CConHeader header;
    // Binary mode matters because the data are found by their byte offset, which a text mode
    // translation of line ends could shift.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(header.ReadFromFile(f));
    std::fclose(f);
    const int pointer = header.GetDataPointer();
    ASSERT_GT(pointer, 0);
    std::string name;
    EXPECT_TRUE(header.GetScannerName(name));
    EXPECT_EQ(name, "Scanner X");
    // Starts with the opposite of the expected value, so that a getter that reports success
    // without writing anything is noticed.
    bool corrected = true;
    EXPECT_TRUE(header.GetCorrected(corrected));
    EXPECT_FALSE(corrected);
    // The data are the picture's line.
    ASSERT_GE(file.size(), static_cast<size_t>(pointer) + 800 * 3);
    EXPECT_EQ(std::memcmp(file.data() + pointer, d.m_ContScan.m_Pic.m_Buffer, 800 * 3), 0);
    // A second save proposes the "-1" name when the first exists in the folder.
    std::ofstream(m_dir + "/ADJUST_UNCOR_ALL.CON") << "x";
    // Only the proposed name matters from here on, so the file dialog is cancelled and nothing
    // more is written.
    m_files.answer = kDialogCancel;
    WhenModal([](QWidget* w) { static_cast<QPushButton*>(w->findChild<QWidget*>("1071"))->click(); });
    d.SaveLightProfile();
    ASSERT_EQ(m_files.requests.size(), 2u);
    EXPECT_EQ(m_files.requests[1].fileName, "ADJUST_UNCOR_ALL-1.CON");
}

TEST_F(OscTest, FileChoicesStartInTheCurrentFolderWhenTheWorkingFolderHasGone)
{
    std::ofstream(m_program + "/" + kFixedPathFileName) << "Use Fixed Path=OFF\r\n";
    const std::string work = m_dir + "/work/";
    std::filesystem::create_directories(work);
    // Only the folder of the given path is remembered. The file "line.con" is not created and need
    // not exist.
    ASSERT_TRUE(SaveWorkingFolder(work + "line.con"));
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    FillLine(d.m_ContScan, 600, {200, 200, 200, 200});
    m_files.answer = kDialogCancel;
    auto lightProfile = [] {
        WhenModal([](QWidget* w) { static_cast<QPushButton*>(w->findChild<QWidget*>("1073"))->click(); });
    };
    // While it exists both dialogs start in it.
    lightProfile();
    d.SaveLightProfile();
    StartResultViewer(nullptr, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
    // Gone: the current folder stays and is the start folder; nothing makes
    // the folder again.
    std::filesystem::current_path(m_dir);
    std::filesystem::remove_all(work);
    // Each call arranges a single click, so it is repeated before every save. The result viewer
    // asks no type and needs none.
    lightProfile();
    d.SaveLightProfile();
    StartResultViewer(nullptr, OscString(627), OscString(629), OscString(628), "Oscilloscope.con");
    // The requests alternate between save and viewer: 0 and 1 were made while the folder existed,
    // 2 and 3 after it had gone.
    ASSERT_EQ(m_files.requests.size(), 4u);
    EXPECT_EQ(m_files.requests[0].folder, work);
    EXPECT_EQ(m_files.requests[1].folder, work);
    EXPECT_EQ(m_files.requests[2].folder, m_dir + "/");
    EXPECT_EQ(m_files.requests[3].folder, m_dir + "/");
    // The plain name without "-1" is proposed again, because the cancelled saves left no file
    // behind.
    EXPECT_EQ(m_files.requests[2].fileName, "LP_UNCOR_ALL.CON");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_dir));
    EXPECT_FALSE(std::filesystem::exists(work));
    // A save after that remembers the new folder.
    m_files.answer = kDialogOk;
    m_files.chosen = m_dir + "/again.con";
    lightProfile();
    d.SaveLightProfile();
    EXPECT_TRUE(std::filesystem::exists(m_dir + "/again.con"));
    std::string folder;
    EXPECT_TRUE(ApplyWorkingFolder(&folder));
    EXPECT_EQ(folder, m_dir + "/");
}

TEST_F(OscTest, SaveInMtfDisplayWithoutTestAsksTheType)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    FillLine(d.m_ContScan, 600, {200, 200});
    d.m_bMtfDisplay = true;
    // The display flag stays on while the test object is removed. The save must look at the object
    // as well and then ask for the type as usual.
    d.m_pMTF.reset();
    m_files.answer = kDialogCancel;
    bool asked = false;
    WhenModal([&asked](QWidget* w) {
        // The flag stays false both when no question appears and when the callback gets no window,
        // so the check after the save covers both.
        asked = w != nullptr;
        if (w)
            static_cast<QPushButton*>(w->findChild<QWidget*>("1072"))->click();
    });
    d.SaveLightProfile();
    EXPECT_TRUE(asked);
    ASSERT_EQ(m_files.requests.size(), 1u);
    EXPECT_EQ(m_files.requests[0].fileName, "FOCUS_UNCOR_ALL.CON");
    // With an MTF test the name is "MTF.con" without a question.
    d.m_pMTF = std::make_unique<CMTFPatternTest>();
    // No click is arranged for this save. If the type were asked after all, the call would wait
    // for an answer that does not come.
    d.SaveLightProfile();
    ASSERT_EQ(m_files.requests.size(), 2u);
    EXPECT_EQ(m_files.requests[1].fileName, "MTF.con");
}

TEST_F(OscTest, SwuAssistanceSendsAndWaits)
{
    SetType(8);
    COscilloscope_Dialog d(&m_s, m_ops);
    d.OnInitDialog();
    // Drops what the set-up sent, so that the list below holds the assistance's own commands only.
    m_scanner.commands.clear();
    d.OnSwuAssistance();  // 0 and 1
    // One call runs two steps, and the counter then names the next one: 2, 4 and 6 after the three
    // calls.
    EXPECT_EQ(d.m_SWU.m_iSwuStep, 2);
    std::vector<int> sends;
    for (const auto& c : m_scanner.Of("send"))
        if (c.a == 137)
            sends.push_back(c.b);
    EXPECT_EQ(sends, (std::vector<int>{3, 1}));
    EXPECT_EQ(d.m_iScanStatusMask, 0xFD00);
    EXPECT_EQ(m_ops.calls.back(), "scan");
    // The pointer must be null again when the call returns, so the waiting is over by then and no
    // wait dialog is left open.
    EXPECT_EQ(d.m_pWaitDialog, nullptr);
    // A failing send shows its text and the machine goes on.
    m_scanner.sendResult = 0x3A00;
    d.OnSwuAssistance();  // 2 and 3
    EXPECT_EQ(d.m_SWU.m_iSwuStep, 4);
    EXPECT_EQ(d.m_iScanStatusMask, 0xE101);
    // The failure is cleared again so that the last two steps run with successful sends.
    m_scanner.sendResult = 0;
    d.OnSwuAssistance();  // 4 and 5
    EXPECT_EQ(d.m_SWU.m_iSwuStep, 6);
    EXPECT_EQ(d.m_iTargetPosition, 14400);
    EXPECT_EQ(m_ops.calls.back(), "move");
    EXPECT_TRUE(d.Control(1143)->isEnabled());
}

}  // namespace
}  // namespace osctest

namespace osctest {
namespace {

TEST_F(OscTest, BadInputLeavesTheDialogUsable)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    // A line of 0 pixels and a picture without data.
    d.m_ContScan.AllocateLineBuffers(0);
    d.m_ContScan.m_iLineLength = 0;
    d.UpdateLine();
    d.RefreshViews();
    d.OnZoomAll();
    const std::string path = m_dir + "/empty.con";
    m_files.chosen = path;
    WhenModal([](QWidget* w) { static_cast<QPushButton*>(w->findChild<QWidget*>("1071"))->click(); });
    d.SaveLightProfile();
    // With no pixels there is nothing to save, so even a chosen name must not leave an empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A chosen name of 300 characters: no file outside the chosen folder.
    FillLine(d.m_ContScan, 600, {100, 100});
    // Counted after the first part of the test, so that only the save with the long name can
    // change the number. The empty braces are the end iterator.
    const auto before = std::distance(std::filesystem::directory_iterator(m_dir), {});
    // With its extension the name has 304 characters, more than the 255 that common file systems
    // allow, so the file cannot be created. An unchanged count also rules out a file under a
    // shortened name.
    m_files.chosen = m_dir + "/" + std::string(300, 'n') + ".con";
    WhenModal([](QWidget* w) { static_cast<QPushButton*>(w->findChild<QWidget*>("1071"))->click(); });
    d.SaveLightProfile();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), before);
    // The dialog goes on.
    d.UpdateLine();
    // Two cameras of 100 pixels give 200, which shows that the line buffers recover from the
    // length of 0 set above.
    EXPECT_EQ(d.m_pOverview->Length(), 200);
    d.OnNextCamera();
    EXPECT_EQ(d.m_ContScan.m_iSelectedCamera, 1);
}

}  // namespace
}  // namespace osctest

namespace osctest {
namespace {

TEST_F(OscTest, HandedOverViewFieldsDraw)
{
    qln::controls::CLPFControle v;
    v.resize(200, 100);
    v.SetSize(200, 100);
    // The curve scale multiplies the profile by scale / 1000 (limited to 255).
    const uint8_t line[4] = {10, 100, 200, 255};
    // The scale must be set before the data are handed over, because it is applied while they are
    // taken in. At 1500 the values 10 and 100 become 15 and 150, while 200 would be 300 and is
    // limited to 255.
    v.m_iCurveScale = 1500;
    v.SetProfileData(line, 4, false);
    EXPECT_EQ(v.Profile()[0], 15);
    EXPECT_EQ(v.Profile()[1], 150);
    EXPECT_EQ(v.Profile()[2], 255);
    v.m_iCurveScale = 1000;
    // The same data are handed over again, since a new scale takes effect with the next profile.
    v.SetProfileData(line, 4, false);
    EXPECT_EQ(v.Profile()[1], 100);
    // SCA positions become marker lines; the text lines are drawn as the
    // help text overlay, outside gauge mode too.
    std::vector<uint8_t> flat(1000, 128);
    // A flat line gives the same curve in every column, so the marker is the only thing that can
    // differ between the two pictures.
    v.SetProfileData(flat.data(), 1000, false);
    v.CreateMemoryDC();
    v.DrawVisibleRange();
    // A deep copy is needed, as the next drawing goes into the same picture.
    const QImage plain = v.GetMemDC()->copy();
    v.m_bScaDisplay = true;
    v.m_ScaPositions = {250};
    v.DrawVisibleRange();
    const QImage marked = v.GetMemDC()->copy();
    // One column changes over its whole height: the marker line.
    std::vector<int> changedColumns;
    for (int x = 0; x < marked.width(); ++x) {
        int changed = 0;
        for (int y = 0; y < marked.height(); ++y)
            changed += marked.pixel(x, y) != plain.pixel(x, y);
        if (changed > 0) {
            changedColumns.push_back(x);
            EXPECT_EQ(changed, marked.height());
        }
    }
    EXPECT_EQ(changedColumns.size(), 1u);
    // Created after the earlier drawings, so the texts it holds come from the next one.
    controlstest::Recording recording;
    v.m_bShowTextLabel = true;
    v.m_TextLabelLines = {"Wire L 12.3", "Wire R 45.6"};
    v.DrawVisibleRange();
    EXPECT_NE(recording.texts.Find("Wire R 45.6"), nullptr);
}

}  // namespace
}  // namespace osctest

namespace osctest {
namespace {

TEST_F(OscTest, ReferenceViewsLoadWhenBothProfilesAreFound)
{
    // The profile must be written before the dialog is built, because the set-up looks for it. The
    // macro is needed since a fatal failure inside the helper would only return from the helper,
    // and the test would go on without the file.
    ASSERT_NO_FATAL_FAILURE(WriteReferenceProfile());
    COscilloscope_Dialog d(&m_s, m_ops);
    d.OnInitDialog();
    EXPECT_TRUE(d.m_bReferenceAvailable);
    EXPECT_TRUE(d.Control(1118)->isEnabled());
    EXPECT_EQ(d.m_pLeftReference->Length(), 1200);
    // The toggle of the set-up hid them; a second toggle shows them.
    EXPECT_FALSE(d.m_bReferenceShown);
    EXPECT_TRUE(d.m_pLeftReference->isHidden());
    // Taken while the reference views are hidden: showing them makes the dialog higher by exactly
    // the reference area, so the other views need not give up room.
    const int hidden = d.height();
    d.OnReferenceImage();
    EXPECT_TRUE(d.m_bReferenceShown);
    EXPECT_FALSE(d.m_pLeftReference->isHidden());
    EXPECT_EQ(d.Text(1118), "Remove Ref. Image");
    EXPECT_EQ(d.height(), hidden + d.m_Layout.referenceAreaHeight);
    d.OnReferenceImage();
    EXPECT_EQ(d.Text(1118), "Reference &Image");
}

}  // namespace
}  // namespace osctest

namespace osctest {
namespace {

TEST_F(OscTest, ClicksInTheLpfControlReachIt)
{
    Page(0xC1, 128) = 5;
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    d.LayoutDetailViews(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(d.m_pLpfControl->isVisible());
    d.m_pLpfControl->m_bHistoryMode = true;
    // The history object is checked only after this redraw in history mode, and the test needs it
    // to exist before it can set its scale.
    d.m_pLpfControl->Redraw();
    ASSERT_NE(d.m_pLpfControl->m_pDrawHistory, nullptr);
    d.m_pLpfControl->m_pDrawHistory->m_dSamplesPerPixel = 8;
    // Here the click goes straight to the control, so the point is in the control's own
    // coordinates, not in the dialog's as in the overview test.
    const QPoint inside = d.m_pLpfControl->rect().center();
    QTest::mouseClick(d.m_pLpfControl, Qt::LeftButton, Qt::NoModifier, inside);
    // A left click halves the samples per pixel, from 8 to 4, and a right click doubles them
    // again. Halving and doubling are exact in floating point, so equality can be tested.
    EXPECT_EQ(d.m_pLpfControl->m_pDrawHistory->m_dSamplesPerPixel, 4);
    QTest::mouseClick(d.m_pLpfControl, Qt::RightButton, Qt::NoModifier, inside);
    EXPECT_EQ(d.m_pLpfControl->m_pDrawHistory->m_dSamplesPerPixel, 8);
}

}  // namespace
}  // namespace osctest

namespace osctest {
namespace {

TEST_F(OscTest, StitchWireHandOver)
{
    COscilloscope_Dialog d(&m_s, m_ops);
    ShowAndPaint(d);
    FillLine(d.m_ContScan, 600, {600, 600, 600, 600});
    d.m_bSCA = true;
    // One left and one right wire at different indexes are set, to show that both lists end up in
    // the view's single list of positions.
    d.m_SCA.m_iLeftWire[1] = 700;
    d.m_SCA.m_iRightWire[2] = 1150;
    std::snprintf(d.m_SCA.m_szText[0], SCA::kTextLength, "Left  0.71 mm");
    // The number of lines decides how much of the text array is handed over, so exactly one string
    // is expected in the view.
    d.m_SCA.m_iTextLines = 1;
    d.m_bPixelMaskDisplay = true;
    d.RefreshViews();
    const auto& positions = d.m_pLeftDetail->m_ScaPositions;
    EXPECT_NE(std::find(positions.begin(), positions.end(), 700), positions.end());
    EXPECT_NE(std::find(positions.begin(), positions.end(), 1150), positions.end());
    EXPECT_TRUE(d.m_pLeftDetail->m_bScaDisplay);
    EXPECT_TRUE(d.m_pLeftDetail->m_bShowTextLabel);
    EXPECT_EQ(d.m_pLeftDetail->m_TextLabelLines, (std::vector<std::string>{"Left  0.71 mm"}));
    // The view gets the address of the scan's own red buffer and not a copy, so the pointer is
    // good only as long as that buffer lives. This is why it must go back to null when the mask
    // display is off.
    EXPECT_EQ(d.m_pOverview->m_pMaskRed, d.m_ContScan.m_pRed.get());
    EXPECT_EQ(d.m_pOverview->m_iMaskLength, d.m_ContScan.m_iLineLength);
    // A colour change switches SCA and its display off; without the mask
    // display the mask lines are cleared.
    d.OnColour(0);
    EXPECT_FALSE(d.m_bSCA);
    d.m_bPixelMaskDisplay = false;
    d.RefreshViews();
    EXPECT_FALSE(d.m_pLeftDetail->m_bScaDisplay);
    EXPECT_EQ(d.m_pOverview->m_pMaskRed, nullptr);
    EXPECT_EQ(d.m_pOverview->m_iMaskLength, 0);
}

TEST_F(OscTest, ScanModeChangeDiscardsTheQuickCorrection)
{
    struct Case {
        int from;
        int to;
        bool discards;
    };
    // In these cases the correction is dropped as soon as colour 4 is the old or the new mode,
    // even when 4 is chosen again. A change from 2 to 0 keeps it.
    for (const Case c : {Case{2, 0, false}, Case{2, 4, true}, Case{4, 1, true}, Case{4, 4, true}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        COscilloscope_Dialog d(&m_s, m_ops);
        ShowAndPaint(d);
        FillLine(d.m_ContScan, 600, {600, 600});
        d.m_ContScan.m_eColor = c.from;
        // Twenty lines summed and turned into factors, as quick correction
        // leaves them.
        for (int i = 0; i <= d.m_ContScan.m_iBackgroundLines; ++i)
            d.m_ContScan.AddBackgroundLine();
        ASSERT_NE(d.m_ContScan.m_ptrBackground, nullptr);
        d.Check(1129, true);
        d.Check(1130, true);
        // The commands and the restart flag are reset after the boxes are checked, so that what is
        // found below comes from the colour change alone.
        m_ops.commands.clear();
        d.m_bRestartRequested = false;
        d.OnColour(c.to);
        EXPECT_EQ(d.m_ContScan.m_ptrBackground == nullptr, c.discards);
        EXPECT_EQ(d.m_ContScan.m_iBackgroundCount, c.discards ? -1 : 21);
        EXPECT_EQ(d.m_bRestartRequested, c.discards);
        EXPECT_EQ(d.IsChecked(1129), !c.discards);
        EXPECT_EQ(d.IsChecked(1130), !c.discards);
        // The handlers see the boxes unchecked and switch both off.
        const std::vector<int> applied = c.discards ? std::vector<int>{1129, 1130} : std::vector<int>();
        // The comparison includes the order, 1129 before 1130, and when the correction is kept no
        // command at all may be sent.
        EXPECT_EQ(m_ops.commands, applied);
    }
}

}  // namespace
}  // namespace osctest

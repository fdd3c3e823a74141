// The older software oscilloscope dialog offscreen on the stand-in scanner:
// template 581, the set-up by scanner kind, the layout, the K-plate view,
// closing, colour, camera and detail-view selection, the check boxes, the
// timers, the tool buttons, saving and printing.
#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>

#include "OscRig.h"
#include "camera/MTFPatternTest.h"
#include "environment/ConHeader.h"
#include "environment/StandardFolders.h"
#include "optotune/oscilloscope/OldOscilloscopeDialog.h"

namespace osctest {
namespace {

// Records what the dialog asks of its operations; the correction sets the
// scan up as the real one does.
struct OldOperations : IOldOscilloscopeOperations {
    // Corrections and scans share this list, so their order against each other is kept; motor
    // steps and tool modes have lists of their own, which hold the bare control ids and modes.
    std::vector<std::string> calls;
    std::vector<int> motor;
    std::vector<int> tools;
    void OnExecuteCorrectionButton(COld_Oscilloscope_Dialog& d) override
    {
        // The state of box 1003 is read at the moment of the call, so an entry tells which kind of
        // correction the dialog had selected when it asked, not merely that it asked.
        calls.push_back(d.IsChecked(1003) ? "corrected" : "uncorrected");
    }
    void DoScan(COld_Oscilloscope_Dialog&) override { calls.push_back("scan"); }
    void MotorStep(COld_Oscilloscope_Dialog&, int id) override { motor.push_back(id); }
    void RunCameraTool(COld_Oscilloscope_Dialog&, int mode) override { tools.push_back(mode); }
};

// Fixture for the older dialog on scanner type 2. The dialogs are made as locals of the tests and
// are gone before the fixture's members, so the operations object and the result cell outlive
// every dialog that was given them.
class OldOscTest : public OscTest {
protected:
    void SetUp() override
    {
        OscTest::SetUp();
        SetType(2);
    }
    std::unique_ptr<COld_Oscilloscope_Dialog> Make()
    {
        // A test writes its Page bytes first and calls Make afterwards. Clearing here lets the new
        // dialog's set-up see those bytes instead of inquiry data held from a dialog made earlier
        // in the same test, which matters in the loops over cases.
        m_s.ClearInquiryPages();
        auto d = std::make_unique<COld_Oscilloscope_Dialog>(m_old);
        d->AttachScanner(&m_s);
        // Has to be set before OnInitDialog, which writes the result code for family group 2
        // through this pointer and hands the same address on to m_3X.
        d->m_piResult = &m_result;
        return d;
    }
    static void Paint(COld_Oscilloscope_Dialog& d)
    {
        // The views need a shown window before they have a picture to compare. The wait is limited
        // to a second and its outcome ignored; repaint then paints at once, and processEvents
        // delivers what is still queued, such as resize events.
        d.show();
        (void)QTest::qWaitForWindowExposed(&d, 1000);
        d.repaint();
        QCoreApplication::processEvents();
    }
    // Picks the recorded "send" commands of one type and qualifier, in the order they were sent.
    // The record covers the whole test unless m_scanner.commands is cleared, so tests that count
    // sends of one step clear it before that step.
    std::vector<qlntest::Command> Sends(int type, int qualifier) const
    {
        std::vector<qlntest::Command> out;
        for (const auto& c : m_scanner.Of("send"))
            if (c.a == type && c.b == qualifier)
                out.push_back(c);
        return out;
    }
    OldOperations m_old;
    QlnResult m_result = 0;
};

// Checks the state straight after construction: no scanner is attached and OnInitDialog is not
// called, so the values below are the constructor's own defaults.
TEST_F(OldOscTest, ControlsFollowTemplate581)
{
    COld_Oscilloscope_Dialog d(m_old);
    ExpectControlsFollow(d, OldOscilloscopeTemplate());
    EXPECT_EQ(d.m_iAverageCount, 16);
    EXPECT_TRUE(d.m_bFirstPicture);
    EXPECT_TRUE(d.m_bReferenceShown);
    EXPECT_EQ(d.m_strOk, "OK");
    EXPECT_EQ(d.m_strFailed, "Failed");
}

TEST_F(OldOscTest, FamilyGroup2AndOthers)
{
    // One inquiry byte decides the layout: family 28 belongs to group 2 and 17 does not. What is
    // shown for one is mostly hidden for the other, so both cases run through the same
    // expectations with the condition reversed.
    struct Case {
        int family;
        bool group2;
    };
    for (const Case c : {Case{28, true}, Case{17, false}}) {
        SCOPED_TRACE(c.family);
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        // The group 2 case leaves its code in the fixture's cell. Without this reset the case for
        // family 17, which runs second and expects 0, would find the value of the first.
        m_result = 0;
        auto d = Make();
        ASSERT_TRUE(d->OnInitDialog());
        EXPECT_EQ(d->m_bFamilyGroup2, c.group2);
        EXPECT_EQ(d->Text(1108), c.group2 ? "Camera Adjust" : "Lig&ht Profile");
        for (int id : {1104, 1105})
            EXPECT_EQ(d->Control(id)->isHidden(), c.group2) << id;
        EXPECT_TRUE(d->Control(1126)->isHidden());
        for (int id : {1148, 1149, 1167})
            EXPECT_EQ(d->Control(id)->isHidden(), !c.group2) << id;
        // The K-plate layout starts off: 1159 and 1162 hidden in both.
        EXPECT_TRUE(d->Control(1159)->isHidden());
        EXPECT_TRUE(d->Control(1162)->isHidden());
        EXPECT_EQ(m_result, c.group2 ? 0x823703E5u : 0u);
        // m_3X receives the address and not a copy: it must be the very cell the dialog was given,
        // seen as an int pointer. Outside group 2 it stays null.
        EXPECT_EQ(d->m_3X.m_piResultCode, c.group2 ? reinterpret_cast<int*>(&m_result) : nullptr);
        if (c.group2)
            EXPECT_FALSE(d->Control(1167)->isEnabled());
        // No reference profile in this program folder: 1118 disabled.
        EXPECT_FALSE(d->Control(1118)->isEnabled());
    }
    // Without a result pointer nothing is written through one.
    Page(0xC1, 128) = 28;
    // This dialog is built without Make, so the pages have to be cleared by hand. m_piResult is
    // left unset on purpose of the check: the set-up must succeed for family 28 with no cell to
    // write to.
    m_s.ClearInquiryPages();
    COld_Oscilloscope_Dialog d(m_old);
    d.AttachScanner(&m_s);
    ASSERT_TRUE(d.OnInitDialog());
    EXPECT_EQ(d.m_3X.m_piResultCode, nullptr);
}

TEST_F(OldOscTest, CameraButtonsAndOneCamera)
{
    // A count of 0 is treated as one camera. With 3 cameras the buttons of indices 0 to 2 are
    // shown and 3 to 7 hidden; with 0 or 1 just the button of index 0 remains.
    for (int cameras : {1, 3, 8, 0}) {
        SCOPED_TRACE(cameras);
        SetCameras(cameras);
        auto d = Make();
        ASSERT_TRUE(d->OnInitDialog());
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(!d->Control(CameraButtonId(c))->isHidden(), c < std::max(cameras, 1)) << c;
        EXPECT_TRUE(d->IsChecked(1084));
        // "SCA" needs two cameras (and the stitch-wire distance, which the
        // stand-in scanner does not give).
        EXPECT_TRUE(d->Control(1146)->isHidden());
    }
    // One camera: the Light Profile view behaves like Vertical Positioning.
    SetCameras(1);
    auto d = Make();
    d->OnInitDialog();
    Paint(*d);
    FillLine(d->m_ContScan, 600, {2400});
    d->DrawProfiles();
    d->OnDetailVerticalPositioning();
    const int left = d->m_pLeftDetail->m_iCenter, right = d->m_pRightDetail->m_iCenter;
    // Both centres are overwritten with a value the positioning mode did not give, so the
    // comparison below can hold only if OnDetailLightProfile computes them again.
    d->m_pLeftDetail->m_iCenter = d->m_pRightDetail->m_iCenter = 5;
    d->OnDetailLightProfile();
    EXPECT_EQ(d->m_pLeftDetail->m_iCenter, left);
    EXPECT_EQ(d->m_pRightDetail->m_iCenter, right);
}

TEST_F(OldOscTest, ProfileDrawingDrawsTheOverviewWithTheDetailRanges)
{
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    Paint(*d);
    FillLine(d->m_ContScan, 600, {600, 600, 600, 600});
    // Zooms and centres are set before the drawing because the overview marks the ranges the two
    // detail views show at that moment.
    d->m_pLeftDetail->SetZoom(8);
    d->m_pLeftDetail->m_iCenter = 500;
    d->m_pRightDetail->SetZoom(4);
    d->m_pRightDetail->m_iCenter = 1800;
    // Starts as a null image, so the first pass only needs some picture. In the second pass it
    // holds the first pass's picture, and the moved centres must have changed it.
    QImage before;
    // The overview's picture is that of its line with both detail ranges
    // marked, after the full update and after the detail views' alone:
    // drawing it again changes nothing.
    for (bool detailsOnly : {false, true}) {
        if (detailsOnly) {
            d->m_pLeftDetail->m_iCenter = 900;
            d->m_pRightDetail->m_iCenter = 1500;
            d->UpdateDetailViews();
        } else {
            d->DrawProfiles();
        }
        ASSERT_NE(d->m_pOverview->GetMemDC(), nullptr);
        // A copy is needed because the next drawing goes into the same image; comparing through
        // the pointer alone would compare the picture with itself.
        const QImage fed = d->m_pOverview->GetMemDC()->copy();
        EXPECT_NE(fed, before) << detailsOnly;
        before = fed;
        const std::vector<int> columns = d->m_pOverview->ColumnSamples();
        d->m_pOverview->DrawVisibleRange();
        EXPECT_EQ(*d->m_pOverview->GetMemDC(), fed) << detailsOnly;
        EXPECT_EQ(d->m_pOverview->ColumnSamples(), columns) << detailsOnly;
    }
}

// Three resolutions are offered but there are two buttons, so 1200 gets none. Each resolution is
// stored high byte first from byte 135 on: 600 is 0x0258, hence 0x02 at 137 and 0x58 at 138, the
// same two bytes that the set-up writes to the scanner.
TEST_F(OldOscTest, DpiModesShowTheFirstTwoAndWrite600)
{
    Page(0xC1, 125) = 0x07;
    const int dpis[3] = {300, 600, 1200};
    for (int i = 0; i < 3; ++i) {
        Page(0xC1, 135 + 2 * i) = static_cast<uint8_t>(dpis[i] >> 8);
        Page(0xC1, 136 + 2 * i) = static_cast<uint8_t>(dpis[i] & 0xFF);
    }
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    EXPECT_EQ(d->Text(1002), "&300");
    EXPECT_EQ(d->Text(1004), "&600");
    EXPECT_FALSE(d->IsChecked(1002));
    EXPECT_TRUE(d->IsChecked(1004));
    EXPECT_EQ(d->m_iSelectedDpi, 600);
    const auto writes = m_scanner.Of("writebuffer");
    // The whole set-up makes a single buffer write, that of the starting resolution. A further
    // write during OnInitDialog would fail here.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].b, 224);
    EXPECT_EQ(writes[0].data, (qlntest::Bytes{0x02, 0x58}));
    // Another resolution stops the scan for the change; the same one does not.
    d->Check(1004, true);
    d->OnDpiMode(1004);
    EXPECT_FALSE(d->m_bResolutionChange);
    d->OnDpiMode(1002);
    EXPECT_TRUE(d->m_bResolutionChange);
    EXPECT_TRUE(d->m_bStopRequested);
    EXPECT_EQ(d->m_iSelectedDpi, 300);
}

// Factory mode shows all the optional controls even with a model byte of 0. Without it, '$' still
// gives Quick Correct, MTF and the focus column but not Diff Scan, and 'A' gives none of them.
TEST_F(OldOscTest, FactoryModeAndTheModelByte)
{
    struct Case {
        bool factory;
        int model;
        bool diffScan, quickCorrect, mtf, focusColumn;
    };
    for (const Case c : {Case{true, 0, true, true, true, true}, Case{false, '$', false, true, true, true},
                         Case{false, 'A', false, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.factory << " " << c.model);
        // Factory mode hangs on this file in the program folder, which the passes share. It is
        // removed first so that the factory case does not carry over into those after it.
        std::filesystem::remove(m_program + "/Fct_Kaldor6.ini");
        if (c.factory)
            FactoryMode();
        Page(0xC0, 65) = static_cast<uint8_t>(c.model);
        auto d = Make();
        // Taken before OnInitDialog, since the set-up is what may narrow the window.
        const int fullWidth = d->width();
        ASSERT_TRUE(d->OnInitDialog());
        EXPECT_EQ(!d->Control(1147)->isHidden(), c.diffScan);
        EXPECT_EQ(!d->Control(1129)->isHidden(), c.quickCorrect);
        EXPECT_EQ(!d->Control(1130)->isHidden(), c.mtf);
        EXPECT_EQ(!d->Control(1116)->isHidden(), c.focusColumn);
        EXPECT_EQ(!d->Control(1113)->isHidden(), c.focusColumn);
        if (c.mtf) {
            EXPECT_EQ(d->Text(1131), "25");
            EXPECT_EQ(d->Text(1132), "214");
        }
        if (c.focusColumn) {
            EXPECT_EQ(d->width(), fullWidth);
        } else {
            // Narrowed to the focus column's left edge plus the margin and 2.
            const QRect focus = d->Control(1116)->geometry();
            // The gap between the right detail view and the hidden focus column becomes the new
            // right margin. If that view ended at 790 and the column began at 800, the margin
            // would be 10 and the width 800 + 10 + 2 = 812.
            EXPECT_EQ(d->m_Layout.rightMargin, focus.x() - (d->m_pRightDetail->x() + d->m_pRightDetail->width()));
            EXPECT_EQ(d->width(), focus.x() + d->m_Layout.rightMargin + 2);
        }
        EXPECT_EQ(!d->Control(1140)->isHidden(), c.factory);
        if (c.factory)
            EXPECT_EQ(d->Text(1138), "16");
    }
}

// With byte 124 set, the mask box stays hidden and no mask command goes out, even in factory mode.
// With it clear, the set-up sends a 0 in either case, but only factory mode shows the box, checked
// after a read that returns 1.
TEST_F(OldOscTest, PixelMask)
{
    struct Case {
        bool bit124, factory, reads;
        bool shown, checked;
    };
    for (const Case c : {Case{true, true, true, false, false}, Case{false, true, true, true, true},
                         Case{false, false, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.bit124 << c.factory << c.reads);
        std::filesystem::remove(m_program + "/Fct_Kaldor6.ini");
        if (c.factory)
            FactoryMode();
        Page(0xC1, 124) = c.bit124 ? 1 : 0;
        // The key packs type and qualifier into one number, 131 in the upper half and 4 in the
        // lower (0x830004): the same pair that Sends(131, 4) looks for on the sending side.
        m_scanner.lastRead[131 << 16 | 4] = {0, {static_cast<uint8_t>(c.reads ? 1 : 0)}};
        // Dropped in every pass, so that the count of mask commands below covers this pass's
        // set-up alone.
        m_scanner.commands.clear();
        auto d = Make();
        ASSERT_TRUE(d->OnInitDialog());
        EXPECT_EQ(!d->Control(1120)->isHidden(), c.shown);
        EXPECT_EQ(d->IsChecked(1120), c.checked);
        const auto sends = Sends(131, 4);
        if (c.bit124) {
            EXPECT_TRUE(sends.empty());
        } else {
            ASSERT_EQ(sends.size(), 1u);
            EXPECT_EQ(sends[0].data, (qlntest::Bytes{0}));
        }
    }
}

// Either of the two bits is enough for a start in colour 2 with the colour buttons shown. With
// neither, the dialog starts in 4 and hides them.
TEST_F(OldOscTest, StartColour)
{
    struct Case {
        bool colour, bit85;
        int start;
        bool buttons;
    };
    for (const Case c : {Case{true, false, 2, true}, Case{false, true, 2, true}, Case{false, false, 4, false}}) {
        SCOPED_TRACE(testing::Message() << c.colour << c.bit85);
        Page(0xC1, 8) = c.colour ? 1 : 0;
        Page(0xC1, 85) = c.bit85 ? 1 : 0;
        auto d = Make();
        ASSERT_TRUE(d->OnInitDialog());
        EXPECT_EQ(d->m_ContScan.m_eColor, c.start);
        EXPECT_EQ(!d->Control(1080)->isHidden(), c.buttons);
        if (c.buttons)
            EXPECT_TRUE(d->IsChecked(c.start == 2 ? 1080 : 1098));
    }
    EXPECT_TRUE(Logged("Blue 1"));
}

TEST_F(OldOscTest, FitDialogWithAndWithoutTheReferenceViews)
{
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    Paint(*d);
    for (bool reference : {false, true}) {
        SCOPED_TRACE(reference);
        // The heights differ on purpose of the event: Qt sends a resize event only when the size
        // changes, so a second resize to 1000 x 700 would leave m_bResizeRequested false in the
        // second pass.
        const int H = reference ? 720 : 700;
        d->m_bReferenceShown = reference;
        d->resize(1000, H);
        QCoreApplication::processEvents();
        // Resizing only notes the wish and the new size; the controls move when FitDialog is
        // called, which also takes the request back.
        ASSERT_TRUE(d->m_bResizeRequested);
        EXPECT_EQ(d->m_iNewWidth, 1000);
        EXPECT_EQ(d->m_iNewHeight, H);
        d->FitDialog();
        EXPECT_FALSE(d->m_bResizeRequested);
        const OldLayoutMetrics& m = d->m_Layout;
        const int L = m.lineHeight;
        // With H = 720 and L = 20, the reference layout has 640 to share: D = 246 after truncation
        // and E takes the remaining 640 - 492 = 148. The references then end at 552 + 148 = 700,
        // one line above the bottom. Without them, H = 700 gives D = 320 and E = 0.
        const int D = reference ? static_cast<int>((H - 4 * L) * 0.385) : (H - 3 * L) / 2;
        const int E = reference ? H - 4 * L - 2 * D : 0;
        EXPECT_EQ(d->m_pOverview->geometry(),
                  QRect(m.leftMargin, L, 1000 - m.rightMargin - m.leftMargin, D - m.scrollHeight));
        EXPECT_EQ(d->m_pLeftDetail->y(), D + 2 * L);
        EXPECT_EQ(d->m_pLeftReference->y(), 2 * D + 3 * L);
        EXPECT_EQ(d->m_pLeftReference->height(), E);
        EXPECT_EQ(d->m_pRightDetail->x() + d->m_pRightDetail->width(), 1000 - m.rightMargin);
    }
}

TEST_F(OldOscTest, KPlateLayoutOnAndOff)
{
    Page(0xC1, 128) = 28;
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    // The expected sizes derive from the layout as it stood before the change, so these four must
    // be read before ArrangeKPlateViews moves anything.
    const int O = d->m_pOverview->y();
    const int S = d->Control(1089)->height();
    const int B = d->m_pLeftDetail->y() + d->m_pLeftDetail->height();
    const int V = d->m_pOverview->width();
    d->ArrangeKPlateViews(true);
    // Three rows instead of two share the height down to B. With B = 520, O = 20 and S = 16, h is
    // (520 - 60 - 16) / 3 = 148, against (520 - 40 - 16) / 2 = 232 in the normal layout. The
    // bottom edge B stays where it was.
    const int h = (B - 3 * O - S) / 3;
    // A tenth of the overview's width is given up for the space between the detail views, which
    // the width/centre control fills exactly. With V = 900 and O = 20, w is (810 - 40) / 2 = 385,
    // against (900 - 20) / 2 = 440 when switched off.
    const int w = (V * 9 / 10 - 2 * O) / 2;
    EXPECT_TRUE(d->m_bKPlateViewShown);
    EXPECT_EQ(d->m_pLeftDetail->height(), h);
    EXPECT_EQ(d->m_pLeftDetail->width(), w);
    EXPECT_EQ(d->m_pRightDetail->width(), w);
    EXPECT_EQ(d->m_pLeftDetail->y() + h, B);
    EXPECT_EQ(d->m_pOverview->height(), h);
    EXPECT_EQ(d->Control(1089)->y(), O + h + 1);
    EXPECT_FALSE(d->Control(1159)->isHidden());
    EXPECT_FALSE(d->Control(1162)->isHidden());
    EXPECT_EQ(d->m_pLpfControl->y(), O + (O + h + 1 + S) + 1);
    EXPECT_EQ(d->m_pWidthCentre->x(), d->m_pLeftDetail->x() + w);
    EXPECT_EQ(d->m_pWidthCentre->x() + d->m_pWidthCentre->width(), d->m_pRightDetail->x());
    d->ArrangeKPlateViews(false);
    EXPECT_EQ(d->m_pLeftDetail->height(), (B - 2 * O - S) / 2);
    EXPECT_EQ(d->m_pLeftDetail->width(), (V - O) / 2);
    EXPECT_TRUE(d->Control(1159)->isHidden());
    EXPECT_TRUE(d->Control(1162)->isHidden());
    // The caption and the width/centre control of the K-plate view.
    const double means[5] = {0.5, -1.25, 2.0, 0.0, 3.333};
    d->ShowCentreOffsets(means);
    // Each value has two decimals and two spaces before it, whatever its sign, so 3.333 appears as
    // 3.33.
    EXPECT_EQ(d->windowTitle().toStdString(), "Camera Center offset:  0.50  -1.25  2.00  0.00  3.33");
    // The last two arguments are the states of width and centre, where 0 means valid. The 3 makes
    // the centre invalid, yet its mark of -2.5 is still passed on.
    d->ShowWidthCentre(WidthCentreFor(true, 4.5, -2.5, 1.0, 0, 3));
    EXPECT_DOUBLE_EQ(d->m_pWidthCentre->m_dWidthWindow, 2.0);
    EXPECT_DOUBLE_EQ(d->m_pWidthCentre->m_dWidthFull, 100.0);
    EXPECT_DOUBLE_EQ(d->m_pWidthCentre->m_dWidthMark, 4.5);
    EXPECT_DOUBLE_EQ(d->m_pWidthCentre->m_dCentreWindow, 20.0);
    EXPECT_DOUBLE_EQ(d->m_pWidthCentre->m_dCentreFull, 100.0);
    EXPECT_DOUBLE_EQ(d->m_pWidthCentre->m_dCentreMark, -2.5);
    EXPECT_TRUE(d->m_pWidthCentre->m_bWidthValid);
    EXPECT_FALSE(d->m_pWidthCentre->m_bCentreValid);
    // With the first argument false, the zeros in the two state arguments do not count: both marks
    // go to 0 and both values become invalid.
    d->ShowWidthCentre(WidthCentreFor(false, 4.5, -2.5, 1.0, 0, 0));
    EXPECT_DOUBLE_EQ(d->m_pWidthCentre->m_dWidthMark, 0.0);
    EXPECT_DOUBLE_EQ(d->m_pWidthCentre->m_dCentreMark, 0.0);
    EXPECT_FALSE(d->m_pWidthCentre->m_bWidthValid || d->m_pWidthCentre->m_bCentreValid);
}

TEST_F(OldOscTest, ExitWhileScanningStopsTheLoopFirst)
{
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    Paint(*d);
    // The set-up may itself have sent a mask command of type 131, qualifier 4. Clearing the record
    // lets the checks below count only what closing sends.
    m_scanner.commands.clear();
    // Stands for a running scan loop. In that state Exit only leaves a note and asks for the stop:
    // the window stays open and no mask command goes out until OnCancel is called again with the
    // loop ended.
    d->m_bLoopRunning = true;
    QTest::mouseClick(static_cast<QPushButton*>(d->Control(2)), Qt::LeftButton);
    EXPECT_TRUE(d->m_bExitPending);
    EXPECT_TRUE(d->m_bStopRequested);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(Sends(131, 4).empty());
    // The setting is written before anything else.
    std::ifstream ini(m_program + "/Kaldor6.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LPF_Show_Mode=Digital"), std::string::npos) << text;
    // The loop has stopped and calls again: mask on, paper refed, closed.
    d->m_bLoopRunning = false;
    d->OnCancel();
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(d->m_bClosing);
    const auto mask = Sends(131, 4);
    ASSERT_EQ(mask.size(), 1u);
    EXPECT_EQ(mask[0].data, (qlntest::Bytes{1}));
    EXPECT_EQ(Sends(128, 3).size(), 1u);
    // While Exit is disabled nothing happens.
    auto e = Make();
    ASSERT_TRUE(e->OnInitDialog());
    Paint(*e);
    // The same OnCancel is called twice on this dialog with only the Exit button's state changed,
    // so the difference in outcome comes from that button.
    e->Enable(2, false);
    e->OnCancel();
    EXPECT_TRUE(e->isVisible());
    e->Enable(2, true);
    e->OnCancel();
    EXPECT_FALSE(e->isVisible());
}

TEST_F(OldOscTest, ColourSelectionAndTheScanMode)
{
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    Paint(*d);
    FillLine(d->m_ContScan, 600, {600, 600, 600, 600});
    ASSERT_EQ(d->m_ContScan.m_eColor, 2);
    // A colour while a colour is selected: no stop.
    QTest::mouseClick(static_cast<QAbstractButton*>(d->Control(1078)), Qt::LeftButton);
    EXPECT_EQ(d->m_ContScan.m_eColor, 0);
    EXPECT_FALSE(d->m_bStopRequested);
    EXPECT_FALSE(d->m_bRestartRequested);
    EXPECT_TRUE(Logged("red 2"));
    // The overview already holds the red line although no scan has run: a change between colours
    // is served from the stored line, which is why it needs no stop.
    EXPECT_EQ(d->m_pOverview->Profile()[10], d->m_ContScan.m_pRed[10]);
    // Gray stops and restarts in the other mode, Quick Correct and MTF off.
    d->Check(1129, true);
    // The flag is set along with the box because Check alone does not run the box's handler; the
    // click on gray then has to clear both.
    d->m_Flags.quickCorrect = true;
    QTest::mouseClick(static_cast<QAbstractButton*>(d->Control(1098)), Qt::LeftButton);
    EXPECT_EQ(d->m_ContScan.m_eColor, 4);
    EXPECT_TRUE(d->m_bStopRequested && d->m_bRestartRequested);
    EXPECT_FALSE(d->IsChecked(1129));
    EXPECT_FALSE(d->m_Flags.quickCorrect);
    EXPECT_FALSE(d->Control(1146)->isEnabled());
    // A colour after gray stops again.
    d->m_bStopRequested = d->m_bRestartRequested = false;
    QTest::mouseClick(static_cast<QAbstractButton*>(d->Control(1079)), Qt::LeftButton);
    EXPECT_TRUE(d->m_bStopRequested && d->m_bRestartRequested);
    EXPECT_TRUE(d->Control(1146)->isEnabled());
    // F1 acts only while red is checked.
    d->m_bStopRequested = false;
    d->m_pOverview->setFocus();
    QTest::keyClick(d->m_pOverview, Qt::Key_F1);
    EXPECT_EQ(d->m_ContScan.m_eColor, 1);
    // Check changes only the boxes and leaves m_eColor at 1. The 0 after the second F1 is
    // therefore the key's doing and not that of the checked box.
    d->Check(1079, false);
    d->Check(1078, true);
    QTest::keyClick(d->m_pOverview, Qt::Key_F1);
    EXPECT_EQ(d->m_ContScan.m_eColor, 0);
    // The colour state is reset: SCA and the stitch-area analysis off.
    d->m_Stitch.SetBoth();
    // Box and stitch state are both switched on beforehand, and OnColour is called with a colour
    // rather than gray, so the reset is shown to belong to any colour choice and not just to the
    // change of scan mode.
    d->Check(1146, true);
    d->OnColour(2);
    EXPECT_FALSE(d->m_Stitch.analysis || d->m_Stitch.sca);
    EXPECT_FALSE(d->IsChecked(1146));
}

TEST_F(OldOscTest, AveragingCountAndLines)
{
    FactoryMode();
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    struct Case {
        const char* text;
        const char* box;
        int count;
    };
    // The order of the cases counts. The count is limited to 1 to 256 and the box is corrected to
    // match, but an empty box is left alone: that case expects the 256 that "300" left behind.
    for (const Case c : {Case{"0", "1", 1}, Case{"300", "256", 256}, Case{"", "", 256}, Case{"12", "12", 12}}) {
        SCOPED_TRACE(c.text);
        d->SetText(1138, c.text);
        EXPECT_EQ(d->Text(1138), c.box);
        EXPECT_EQ(d->m_iAverageCount, c.count);
    }
    // The dialog's own count: the process-wide one of the main dialog stays.
    Paint(*d);
    FillLine(d->m_ContScan, 600, {100, 100});
    d->m_ContScan.m_eColor = 0;
    d->m_bAverage = true;
    // With a count of 2 the second drawing completes the average. For a first value of 100 the
    // lines give (100 + 110) / 2 = 105, and the count of averaged lines returns to 0 for the next
    // round.
    d->m_iAverageCount = 2;
    // The value must be at most 245: the cast below would wrap a larger sum to 8 bits, while the
    // expected mean is computed in int.
    const uint8_t first = d->m_ContScan.m_pRed[5];
    d->DrawProfiles();
    d->m_ContScan.m_pRed[5] = static_cast<uint8_t>(first + 10);
    d->DrawProfiles();
    EXPECT_EQ(d->m_pOverview->Profile()[5], (2 * first + 10) / 2);
    EXPECT_EQ(d->m_iAveraged, 0);
    EXPECT_EQ(AveragingCounter(), 0);
}

TEST_F(OldOscTest, CheckBoxesFollowTheTable)
{
    FactoryMode();
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    Paint(*d);
    // A real mouse click, so that the box changes its state and its handler runs, in that order,
    // as for a user. The steps build on each other, since each starts from the flags the one
    // before has left.
    auto click = [&](int id) { QTest::mouseClick(static_cast<QAbstractButton*>(d->Control(id)), Qt::LeftButton); };
    // Quick Correct while Uncorrected: on, MTF enabled, the focus test made.
    click(1129);
    EXPECT_TRUE(d->m_Flags.quickCorrect);
    EXPECT_NE(d->m_pFocusTest, nullptr);
    // MTF with Quick Correct: a new MTF test from the boxes.
    d->SetText(1131, "30");
    // The box is filled before the click because the limits are read when the MTF test is made:
    // the 30 must arrive in m_iBlack.
    click(1130);
    EXPECT_TRUE(d->m_Flags.mtf);
    ASSERT_NE(d->m_pMTF, nullptr);
    EXPECT_EQ(d->m_pMTF->m_iBlack, 30);
    EXPECT_TRUE(Logged("m_ptrRGB_MTF->m_iBlack = 30"));
    // Quick Correct off takes MTF with it.
    click(1129);
    EXPECT_FALSE(d->m_Flags.quickCorrect || d->m_Flags.mtf);
    EXPECT_FALSE(d->IsChecked(1130));
    // sRGB asks for a restart.
    click(1141);
    EXPECT_TRUE(d->m_bRestartRequested && d->m_bStopRequested);
    EXPECT_TRUE(d->m_Flags.srgb);
    EXPECT_TRUE(d->m_ContScan.m_bGamma22);
    // Diff Scan, RGB, Show St/St.
    click(1147);
    EXPECT_TRUE(d->m_bDiffScan);
    click(1165);
    EXPECT_TRUE(d->m_bRGB);
    FillLine(d->m_ContScan, 600, {100, 100});
    // A mark is placed by hand and the marker display switched on, so that unchecking 1149 has
    // something to remove; the last checks of this part look for both to be gone.
    d->m_ContScan.m_bufferMarker[2] = 3;
    d->m_pOverview->m_bMarkersOn = true;
    d->Check(1149, true);
    d->OnCheckBox(1149);
    EXPECT_TRUE(d->m_bShowStartStop);
    d->Check(1149, false);
    d->OnCheckBox(1149);
    EXPECT_FALSE(d->m_bShowStartStop);
    EXPECT_FALSE(d->m_pOverview->m_bMarkersOn);
    EXPECT_EQ(d->m_ContScan.m_bufferMarker[2], 0);
    // MTF in gray is unchecked at once.
    d->m_ContScan.m_eColor = 4;
    click(1130);
    EXPECT_FALSE(d->IsChecked(1130));
    EXPECT_FALSE(d->m_Flags.mtf);
}

TEST_F(OldOscTest, TimersAndTheOperations)
{
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    Paint(*d);
    // The first tick of timer 1 runs the correction with Uncorrected checked, once.
    d->OnTimer(1);
    EXPECT_EQ(m_old.calls, (std::vector<std::string>{"uncorrected"}));
    // Timer 2 steps a motor button that is held down.
    auto* forward = static_cast<QPushButton*>(d->Control(1106));
    forward->setDown(true);
    // Only the first of the two ticks finds the button down, so the list ends up with a single
    // 1106. The click on 1107 below steps without any tick.
    d->OnTimer(2);
    forward->setDown(false);
    d->OnTimer(2);
    EXPECT_EQ(m_old.motor, (std::vector<int>{1106}));
    QTest::mouseClick(static_cast<QPushButton*>(d->Control(1107)), Qt::LeftButton);
    EXPECT_EQ(m_old.motor, (std::vector<int>{1106, 1107}));
    // Corrected once the views are initialised.
    QTest::mouseClick(static_cast<QAbstractButton*>(d->Control(1003)), Qt::LeftButton);
    EXPECT_EQ(m_old.calls.back(), "corrected");
    // The tool buttons open the tool in their modes.
    for (int id : {1160, 1161, 1166, 1164, 1168})
        d->OnCommand(id);
    // The modes follow the order of the ids in the loop: 1160 gives 0, 1161 gives 1, 1166 gives 2,
    // 1164 gives 3 and 1168 gives 5. None of these buttons uses 4.
    EXPECT_EQ(m_old.tools, (std::vector<int>{0, 1, 2, 3, 5}));
    // "Save Start Stop" asks the K-plate analysis and disables itself; "&Save" waits for the loop.
    d->OnCommand(1167);
    EXPECT_TRUE(d->m_3X.m_bSaveStartStop);
    EXPECT_FALSE(d->Control(1167)->isEnabled());
    d->OnCommand(1097);
    EXPECT_TRUE(d->m_bSaveRequested);
}

TEST_F(OldOscTest, SaveNamesAndTheFile)
{
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    Paint(*d);
    FillLine(d->m_ContScan, 600, {200, 200, 200, 200});
    // With MTF on and a test: "MTF.con" without a question.
    d->m_Flags.mtf = true;
    d->m_pMTF = std::make_unique<CMTFPatternTest>();
    m_files.answer = kDialogCancel;
    d->SaveOscilloscopeFile();
    ASSERT_EQ(m_files.requests.size(), 1u);
    EXPECT_EQ(m_files.requests[0].fileName, "MTF.con");
    // Otherwise the type's name, made unique in the folder.
    d->m_Flags.mtf = false;
    d->m_ContScan.m_bCorrected = true;
    std::ofstream(m_dir + "/FOCUS_COR_ALL.CON") << "x";
    std::ofstream(m_dir + "/FOCUS_COR_ALL-1.CON") << "x";
    // The plain name and the one with -1 exist in the folder by now, so the proposal has to count
    // on to -2. The chosen path differs from the proposal, and the file is written to the chosen
    // one.
    m_files.answer = kDialogOk;
    const std::string path = m_dir + "/saved.con";
    m_files.chosen = path;
    // Must be arranged before the save: SaveOscilloscopeFile does not return while its modal
    // dialog is open, so the click has to come from inside that dialog's event loop.
    WhenModal([](QWidget* w) { static_cast<QPushButton*>(w->findChild<QWidget*>("1072"))->click(); });
    d->SaveOscilloscopeFile();
    ASSERT_EQ(m_files.requests.size(), 2u);
    EXPECT_EQ(m_files.requests[1].fileName, "FOCUS_COR_ALL-2.CON");
    EXPECT_FALSE(d->m_bSaveRequested);
    CConHeader header;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The file is read back through the header class and not just looked for, which shows that the
    // corrected state set above reached the file.
    ASSERT_TRUE(header.ReadFromFile(f));
    std::fclose(f);
    bool corrected = false;
    EXPECT_TRUE(header.GetCorrected(corrected));
    EXPECT_TRUE(corrected);
    EXPECT_TRUE(std::filesystem::is_directory(qln::environment::GetRawtapFolder()));
    // A folder that cannot be written: nothing written anywhere else.
    const auto before = std::distance(std::filesystem::directory_iterator(m_dir), {});
    m_files.chosen = m_dir + "/missing/folder/x.con";
    WhenModal([](QWidget* w) { static_cast<QPushButton*>(w->findChild<QWidget*>("1073"))->click(); });
    d->SaveOscilloscopeFile();
    // An unchanged number of entries shows that no file was put in the parent folder instead, and
    // the next check that the missing folders were not created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), before);
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/missing"));
}

TEST_F(OldOscTest, PrintLinesInFactoryModeWithMtf)
{
    FactoryMode();
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    d->m_ContScan.m_eColor = 1;
    std::vector<std::string> lines = d->PrintLines();
    EXPECT_EQ(lines.back(), "Color:         Green");
    d->m_Flags.mtf = true;
    lines = d->PrintLines();
    // The MTF block follows the colour line, so its lines are addressed from the end and do not
    // depend on how many lines come before. 25 and 214 are the values the set-up puts into boxes
    // 1131 and 1132.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Scanner name:  Scanner X");
    EXPECT_EQ(lines[lines.size() - 5], "MTF");
    EXPECT_EQ(lines[lines.size() - 2], "m_iBlack:  25");
    EXPECT_EQ(lines.back(), "m_iWhite:  214");
    // Without factory mode no MTF lines.
    std::filesystem::remove(m_program + "/Fct_Kaldor6.ini");
    // '$' keeps the MTF controls available without factory mode, so the missing lines are due to
    // the mode alone. The rfind at position 0 tests whether the last line begins with "Color:".
    Page(0xC0, 65) = '$';
    auto e = Make();
    ASSERT_TRUE(e->OnInitDialog());
    e->m_Flags.mtf = true;
    EXPECT_EQ(e->PrintLines().back().rfind("Color:", 0), 0u);
}

TEST_F(OldOscTest, ReferenceImageToggle)
{
    // The profile must exist before OnInitDialog, which otherwise leaves 1118 disabled. The
    // wrapper is needed because a fatal failure inside the helper ends only the helper; without it
    // the test would go on with no profile.
    ASSERT_NO_FATAL_FAILURE(WriteReferenceProfile());
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    EXPECT_TRUE(d->m_bReferenceAllowed);
    EXPECT_TRUE(d->Control(1118)->isEnabled());
    // The set-up's toggle hid the views and ended the dialog 2.5 lines below the button.
    EXPECT_FALSE(d->m_bReferenceShown);
    EXPECT_TRUE(d->m_pLeftReference->isHidden());
    const QRect button = d->Control(1118)->geometry();
    // Whole-number arithmetic: a line height of 17 gives 85 / 2 = 42. Multiplying first keeps the
    // half line; 5 / 2 on its own would be 2.
    EXPECT_EQ(d->height(), button.y() + button.height() + d->m_Layout.lineHeight * 5 / 2);
    const int hidden = d->height();
    d->OnCommand(1118);
    EXPECT_TRUE(d->m_bReferenceShown);
    EXPECT_FALSE(d->m_pRightReference->isHidden());
    EXPECT_FALSE(d->Control(1119)->isHidden());
    EXPECT_EQ(d->Text(1118), "Remove Ref. Image");
    // Showing the views adds exactly belowReference to the shortened height, so the height with
    // hidden views is the base for both directions.
    EXPECT_EQ(d->height(), hidden + d->m_Layout.belowReference);
    d->OnCommand(1118);
    EXPECT_EQ(d->Text(1118), "Reference &Image");
    EXPECT_TRUE(d->Control(1119)->isHidden());
}

TEST_F(OldOscTest, DetailViewsAndTheirOverlays)
{
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    Paint(*d);
    FillLine(d->m_ContScan, 600, {600, 600, 600, 600});
    d->m_ContScan.m_eColor = 0;
    // Without the stitch-area analysis no colour lines; with it all three
    // and the SCA flag in the left view.
    d->UpdateDetailViews();
    EXPECT_EQ(d->m_pLeftDetail->m_pCurveRed, nullptr);
    EXPECT_EQ(d->m_pLeftDetail->Length(), 2400);
    EXPECT_EQ(d->m_pLeftDetail->Profile()[7], d->m_ContScan.m_pRed[7]);
    d->m_Stitch.SetBoth();
    d->m_SCA.m_iLeftWire[1] = 700;
    d->UpdateDetailViews();
    // The same address and not an equal copy: the overlay reads the scan's own colour buffer, so
    // that buffer must stay alive while the view can draw it.
    EXPECT_EQ(d->m_pOverview->m_pCurveBlue, d->m_ContScan.m_pBlue.get());
    EXPECT_TRUE(d->m_pLeftDetail->m_bScaDisplay);
    EXPECT_EQ(d->m_pLeftDetail->m_ScaPositions, (std::vector<int>{700}));
    // Light Profile on camera B of four: the border between B and C; on the
    // last camera the border before it.
    d->SelectCamera(1);
    d->OnDetailLightProfile();
    const int centreB = d->m_pLeftDetail->m_iCenter;
    // The cameras have 600 columns each, so B ends and C begins at 1200. D has no right-hand
    // neighbour, which leaves the border at 1800 where it begins. The tolerance of 300 is half a
    // camera, too small to reach another border.
    EXPECT_NEAR(centreB, 1200, 300);
    d->SelectCamera(3);
    d->OnDetailLightProfile();
    EXPECT_NEAR(d->m_pLeftDetail->m_iCenter, 1800, 300);
    // A camera button reapplies the checked mode.
    d->Check(1103, true);
    d->Check(1108, false);
    // The click is on a camera button, yet zoom and motor button change too: choosing camera index
    // 2 runs the mode of the checked button 1103 again for the new camera.
    QTest::mouseClick(static_cast<QAbstractButton*>(d->Control(1086)), Qt::LeftButton);
    EXPECT_EQ(d->m_ContScan.m_iSelectedCamera, 2);
    EXPECT_EQ(d->m_pLeftDetail->m_iZoom, 16);
    EXPECT_TRUE(d->Control(1106)->isEnabled());
}

TEST_F(OldOscTest, ShowStartStopMarksTheStoredValues)
{
    SetCameras(2);
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    // Two cameras of 100 columns at 60 dpi, small enough to write down all 200 marker bytes.
    // Columns of camera B begin at 100.
    FillLine(d->m_ContScan, 60, {100, 100});
    // Items of buffer 235 by the number the read carries; buffer 146 the
    // camera pixel ranges.
    m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
        auto be16 = [&](int at, int v) {
            // A value goes in high byte first, and only when both its bytes lie inside the length
            // the caller gave, so a short read is never written past its end.
            if (at + 1 < length) {
                out[at] = static_cast<uint8_t>(v >> 8);
                out[at + 1] = static_cast<uint8_t>(v & 0xFF);
            }
        };
        if (id == 146) {
            be16(0, 4);
            be16(2, 6);
            be16(4, 80);
            be16(6, 80);
            return 0;
        }
        if (id != 235)
            return -1;
        // The caller has put the item number into the buffer, so it is read from there before the
        // answer goes in from byte 2 on. An item holds a first column and a count: 2 and 3 mean
        // columns 2 to 4.
        switch (out[1]) {
        case 2: be16(2, 2); be16(4, 3); return 0;     // 2-4
        case 4: be16(2, 90); be16(4, 2); return 0;    // 90-91, after camera A: 190-191
        case 6: be16(2, 6); be16(4, 2); be16(6, 0); be16(8, 1); return 0;  // 6-7 and 0-0
        case 13: be16(2, 50); return 0;              // 50 after set 0's stop: 54
        default: return -1;
        }
    };
    d->ShowStartStopMarks();
    m_scanner.readHook = nullptr;
    const uint8_t* m = d->m_ContScan.m_bufferMarker.get();
    ASSERT_EQ(d->m_pOverview->m_pMarkerBytes, m);
    EXPECT_TRUE(d->m_pOverview->m_bMarkersOn);
    // The whole line is compared, so a mark in an unexpected column fails as well. The two marks
    // of value 4 lie 60 / 6 = 10 columns to either side of the border at 100, at 90 and 110.
    const std::vector<uint8_t> got(m, m + 200);
    std::vector<uint8_t> expected(200, 0);
    expected[2] = expected[3] = 3;
    expected[4] = 1;  // set 0 and camera A's range
    expected[5] = 2;
    expected[6] = 1;  // camera A's range and its CIS range
    expected[7] = 5;  // CIS range alone
    expected[54] = 6;
    expected[100] = 5;  // camera B's CIS range
    expected[180] = 2;
    expected[190] = expected[191] = 3;
    expected[90] = expected[110] = 4;  // a sixth of 60 dpi inside the inner ends
    EXPECT_EQ(got, expected);
}

TEST_F(OldOscTest, StitchAreaMarks)
{
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    FillLine(d->m_ContScan, 600, {300, 300});
    SCA& r = d->m_SCA;
    // One row per colour, marked with its index plus 1. Columns are distinct between the rows, so
    // no mark covers another. The third row holds what must be left out: 0, -1 and 5000 on a line
    // of 600 columns.
    const int columns[3][4] = {{10, 20, 280, 290}, {11, 21, 281, 291}, {0, -1, 282, 5000}};
    for (int k = 0; k < 3; ++k) {
        r.m_iLeftStart[k] = columns[k][0];
        r.m_iLeftEnd[k] = columns[k][1];
        r.m_iRightInnerEnd[k] = columns[k][2];
        r.m_iRightOuterEnd[k] = columns[k][3];
        r.m_maWire[k].Init(10);
        r.m_maWire[k + 3].Init(10);
        // Entries 0 to 2 are the left wires and 3 to 5 the right ones. With one value added the
        // position is that value, rounded to the nearest column: 40.4 is marked at 40, 260.6 at
        // 261 and 259.6 at 260.
        r.m_maWire[k].Add(40.4 + k * 10);
        r.m_maWire[k + 3].Add(k == 2 ? -1.0 : 260.6 - k);
    }
    d->MarkStitchAreas();
    const uint8_t* m = d->m_ContScan.m_bufferMarker.get();
    std::vector<uint8_t> expected(600, 0);
    for (int column : {10, 20, 280, 290, 40, 261})
        expected[static_cast<size_t>(column)] = 1;
    for (int column : {11, 21, 281, 291, 50, 260})
        expected[static_cast<size_t>(column)] = 2;
    for (int column : {282, 60})  // 0, -1, the wire's -1 and a column outside the line: no mark
        expected[static_cast<size_t>(column)] = 3;
    EXPECT_EQ(std::vector<uint8_t>(m, m + 600), expected);
    EXPECT_TRUE(d->m_pOverview->m_bMarkersOn);
    EXPECT_EQ(d->m_pOverview->m_pMarkerBytes, m);
}

TEST_F(OldOscTest, NoScannerRefusesToStart)
{
    COld_Oscilloscope_Dialog d(m_old);
    // Attaching a null scanner is accepted; the refusal comes from OnInitDialog. DoModal then
    // returns 0 instead of waiting for a user, and no correction or scan has been asked for.
    EXPECT_TRUE(d.AttachScanner(nullptr));
    EXPECT_FALSE(d.OnInitDialog());
    EXPECT_EQ(d.DoModal(), 0);
    EXPECT_TRUE(m_old.calls.empty());
}

}  // namespace
}  // namespace osctest

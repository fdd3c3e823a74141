// The camera alignment tool control on a widget of 1276 x 700 pixels, fed
// with a run record, a continuous scan whose lines the test fills (no
// scanner: the camera strip has 8 tabs) and analysis objects of known
// values; pixels at the places the geometry gives, texts through the
// recorder, clicks through the hooks.
#include <gtest/gtest.h>

#include <QPalette>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/CisMoveLog.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "errors/ErrorTables.h"
#include "optotune/LinePatternAnalysis.h"
#include "optotune/controls/KestroControl.h"
#include "scanner/ContScan.h"

using namespace qln::optotune;
using qln::controls::COLORREF;
using qln::controls::CSymbolPainter;
using qln::controls::Rgb;

namespace {

// Two colours unlike each other, so that a recorded label colour tells the selected tab
// (WindowText) from the others (the disabled Text role).
constexpr COLORREF kWindowText = Rgb(5, 80, 5);
constexpr COLORREF kGrayText = Rgb(160, 100, 60);

// Fixture for the control with a three-camera colour scan and averages that pass everywhere. Each
// test changes a few values, paints, then looks at pixels, recorded texts or the control's own
// fields. Nothing is painted in the constructor, so objects the control makes while painting, such
// as m_pCameraTabs and m_pProfile, exist only after the first Paint().
struct KestroTest : ::testing::Test {
    KestroTest()
    {
        control.resize(1276, 700);
        QPalette palette = control.palette();
        palette.setColor(QPalette::All, QPalette::WindowText, qln::controls::ColorFromRef(kWindowText));
        palette.setColor(QPalette::Disabled, QPalette::Text, qln::controls::ColorFromRef(kGrayText));
        control.setPalette(palette);
        control.InitControl();
        // Three cameras of 1000 pixels make a line of 3000 samples; the zoom test relies on its
        // middle, 1500.
        SetPicture(PIC_RGB, {1000, 1000, 1000});
        // All 8 strip entries get averages, although the picture has pixels for just three
        // cameras, because every tab of the strip is judged.
        for (int i = 0; i < 8; ++i)
            AllPass(i);
        state.scan = &scan;
        state.analysis = &analysis;
        control.m_pState = &state;
    }
    // Gives the scan a picture of the given type. Cameras beyond the end of the list get 0 pixels,
    // so {600} means one camera and {} a line of 0 samples, for which the fills below write
    // nothing. The scan object itself stays the same, so state.scan remains valid when a test
    // calls this again between paints.
    void SetPicture(int type, std::vector<int> cameras)
    {
        scan.m_Pic.m_PicData = type;
        int total = 0;
        for (int i = 0; i < 8; ++i) {
            const int n = i < static_cast<int>(cameras.size()) ? cameras[static_cast<size_t>(i)] : 0;
            scan.m_Pic.SetCameraPixels(i, n);
            total += n;
        }
        // 600 dpi is 600 / 25.4 = 23.62 pixels per millimetre, the factor behind the millimetre
        // texts expected further down.
        scan.m_Pic.m_iResolution = 600;
        scan.AllocateLineBuffers(total);
        // Each channel is flat at its own value: 60, 110 and 160. The level meter tests expect the
        // 110 of channel 1.
        for (int c = 0; c < 3; ++c)
            std::fill_n(scan.GetColorBuffer(c), total, static_cast<uint8_t>(60 + 50 * c));
    }
    // Adds one passing value to each average of camera i. Tests that want a failure add ten bad
    // values on top, enough to fail whether or not this first one still counts in the mean.
    void AllPass(int i)
    {
        CameraToolAverages& a = state.averages;
        a.A[i].Add(90);
        a.B[i].Add(90);
        a.C[i].Add(0);
        a.D[i].Add(0);
        a.E[i].Add(0);
        a.F[i].Add(0);
        a.G[i].Add(60);
    }
    // Clears the recorder first, so that Drew() and CountTexts() speak of this paint alone. The
    // assertion is fatal just for this helper: when it fails, the calling test goes on.
    void Paint()
    {
        recording.texts.Clear();
        ASSERT_TRUE(control.Redraw());
    }
    // Reads the cached image, not the screen, and turns Qt's pixel into a COLORREF. There red is
    // the low byte, so 0x0000FF in the tests is red and 0x00FFFF is yellow.
    COLORREF At(int x, int y) const
    {
        const QRgb p = control.CachedImage()->pixel(x, y);
        return Rgb(qRed(p), qGreen(p), qBlue(p));
    }
    // True when a pixel of exactly this colour lies in the square of 2r + 1 pixels a side around
    // the point, 17 by 17 by default. The exact place and shape of a symbol therefore don't
    // matter, just its colour.
    bool Near(int x, int y, COLORREF colour, int r = 8) const
    {
        const QImage* image = control.CachedImage();
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int px = x + dx, py = y + dy;
                // The bounds are tested before At() is called, since a symbol near the border
                // makes the square reach outside the image, where QImage::pixel has no valid
                // result.
                if (px >= 0 && py >= 0 && px < image->width() && py < image->height() && At(px, py) == colour)
                    return true;
            }
        return false;
    }
    // Counts the pixels of exactly this colour, leaving out the outermost ring of the rectangle so
    // that a frame drawn on its edge is not taken for a curve.
    int CountIn(const KRect& r, COLORREF colour) const
    {
        int n = 0;
        for (int y = r.y + 1; y < r.Bottom() - 1; ++y)
            for (int x = r.x + 1; x < r.Right() - 1; ++x)
                n += At(x, y) == colour;
        return n;
    }
    bool Drew(const std::string& text) const { return recording.texts.Find(text) != nullptr; }
    // Counts whole strings that are equal, padding blanks included, so the wanted text must be
    // formatted just as the view writes it.
    int CountTexts(const std::string& text) const
    {
        const auto t = recording.texts.Texts();
        return static_cast<int>(std::count(t.begin(), t.end(), text));
    }
    TabViewLayout Layout() const { return LayoutTabView(control.GetWidth(), control.GetHeight()); }
    // Place of the profile as last laid out. It dereferences m_pProfile, so a paint in a mode that
    // shows a profile must come first.
    KRect ProfileRect() const
    {
        const CDrawLPF& p = *control.m_pProfile;
        return {p.m_iLeft, p.m_iTop, p.m_iCx, p.m_iCy};
    }
    // The pass symbol of camera i on the strip.
    KPoint CameraSymbol(int i) const
    {
        // Both the number of tabs and the label's width come from the strip, so this too needs a
        // painted control.
        return CameraSymbolPos(Layout(), i, control.m_pCameraTabs->m_iCount,
                               control.m_pCameraTabs->m_LabelRects[static_cast<size_t>(i)].Width());
    }
    // Centre of the pass symbol at the right end of a measure tab: half the tab's height in from
    // the right edge, and below the middle by a twentieth of the selected tab's height. For a tab
    // at 0, 0 of 200 x 40 with a selected tab 60 high that is x = 180, y = 23.
    KPoint TabSymbol(int tab) const
    {
        const TabViewLayout l = Layout();
        const KRect& t = l.tabs[static_cast<size_t>(tab)];
        const int selH = l.tabs[static_cast<size_t>(control.m_iSelectedMeasure)].h;
        return {t.x + t.w - t.h / 2, t.y + t.h / 2 + selH / 20};
    }
    // Calls the handler directly, without Qt's event loop. Whatever a test sees right after a
    // click without calling Paint() was therefore done by the handler itself.
    void Click(int x, int y) { control.OnLButtonDown(0, QPoint(x, y)); }

    // Members are initialised in the order of their declaration, so this one must stay first: a
    // QWidget such as control may not be constructed before the application object exists.
    bool app = (controlstest::App(), true);
    // Declared before control, so it is there before the control is constructed and is destroyed
    // after it.
    controlstest::Recording recording;
    CKestroControl control;
    KestroScanState state;
    CContScan scan{nullptr};
    C3X analysis;
    // The symbol colours the tests read as pass (tick) and fail (cross).
    const COLORREF tick = CSymbolPainter::DefaultColour(1);
    const COLORREF cross = CSymbolPainter::DefaultColour(2);
};

// ---- Tab view --------------------------------------------------------------

TEST_F(KestroTest, FirstPaintSelectsLightPathAndJudgesEveryCamera)
{
    // Even if the 0 from AllPass still counts, the mean is 15 / 11 = 1.36, outside 1.0 and also
    // outside the 0.5 that Tilt allows.
    for (int k = 0; k < 10; ++k)
        state.averages.C[2].Add(1.5);  // camera C out of +-1.0
    Paint();
    EXPECT_EQ(control.m_pCameraTabs->m_iCount, 8);  // no scanner
    EXPECT_EQ(control.m_iSelectedMeasure, 0);
    // The selected tab's label has the window text colour, the others the disabled text colour.
    const auto* label = recording.texts.Find("Light Path");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->colour, kWindowText);
    ASSERT_NE(recording.texts.Find("Focus"), nullptr);
    EXPECT_EQ(recording.texts.Find("Focus")->colour, kGrayText);
    const TabViewLayout l = Layout();
    const KRect& t0 = l.tabs[0];
    // The symbol at the left end of the selected tab, placed as TabSymbol() does it but measured
    // from the left edge.
    EXPECT_TRUE(Near(t0.x + t0.h / 2, t0.y + t0.h / 2 + t0.h / 20, CSymbolPainter::DefaultColour(5)));
    // Both colours are checked for each camera, so a missing symbol fails as well as a wrong one.
    for (int i = 0; i < 8; ++i) {
        const KPoint p = CameraSymbol(i);
        EXPECT_EQ(Near(p.x, p.y, cross), i == 2) << i;
        EXPECT_EQ(Near(p.x, p.y, tick), i != 2) << i;
    }
    // A single failing camera is enough to turn a tab that covers all cameras into a cross.
    EXPECT_TRUE(Near(TabSymbol(0).x, TabSymbol(0).y, cross));  // Light Path over all cameras
    EXPECT_TRUE(Near(TabSymbol(1).x, TabSymbol(1).y, tick));   // Focus passes everywhere
    EXPECT_TRUE(Near(TabSymbol(3).x, TabSymbol(3).y, cross));  // Tilt within 0.5 fails too
}

TEST_F(KestroTest, TabSymbolsFollowTheirChecksAndMtfJudgesTheSelectedCameraOnly)
{
    // With the 60 from AllPass still counted the mean is (60 + 100) / 11 = 14.5, far below the
    // limit.
    for (int k = 0; k < 10; ++k)
        state.averages.G[3].Add(10.0);  // camera D's MTF strength below 45
    Paint();
    EXPECT_TRUE(Near(TabSymbol(4).x, TabSymbol(4).y, tick));  // camera A selected
    EXPECT_TRUE(Near(TabSymbol(0).x, TabSymbol(0).y, tick));
    // Camera D's bad strength shows on tab 4 once D is selected, while it left the tab unchanged
    // under camera A. The field is set directly, so the paint that follows has to pick it up.
    control.m_pCameraTabs->m_iSelected = 3;
    Paint();
    EXPECT_TRUE(Near(TabSymbol(4).x, TabSymbol(4).y, cross));
    EXPECT_TRUE(Near(TabSymbol(2).x, TabSymbol(2).y, tick));
}

TEST_F(KestroTest, GaugesOfEachMeasure)
{
    // Each case names a measure tab, a camera, and the gauge captions that must or must not
    // appear. The spelling matters: tab 1 writes "Homogenity" and tab 4 "Homogeneity", and the
    // cases use this to tell the two apart. On tab 1 the transition gauge appears for camera 1 but
    // not for camera 0.
    struct Case {
        int tab;
        int camera;
        std::vector<std::string> drawn;
        std::vector<std::string> absent;
    } cases[] = {
        {1, 0, {"Homogenity"}, {"Transition", "Center X"}},
        {1, 1, {"Homogenity", "Transition"}, {"MTF strength"}},
        {4, 0, {"Homogeneity", "Transition", "Inter color homogeneity", "MTF strength"}, {"Homogenity"}},
        {0, 0, {"Center X"}, {"Homogenity", "MTF strength"}},
        {3, 0, {"Center X"}, {"Homogenity"}},
        {2, 0, {}, {"Center X", "Homogenity"}},
    };
    // Creates the camera strip, which the loop dereferences before its own paint.
    Paint();
    for (const Case& c : cases) {
        control.m_iSelectedMeasure = c.tab;
        control.m_pCameraTabs->m_iSelected = c.camera;
        Paint();
        for (const auto& s : c.drawn)
            EXPECT_TRUE(Drew(s)) << c.tab << " " << s;
        for (const auto& s : c.absent)
            EXPECT_FALSE(Drew(s)) << c.tab << " " << s;
    }
}

TEST_F(KestroTest, LightPathAndTiltBandsAndTheLightPathBetweenThem)
{
    // Tabs 0 and 3 share one arrangement of gauges and differ here in the width of the light
    // path's band.
    for (int tab : {0, 3}) {
        control.m_iSelectedMeasure = tab;
        Paint();
        // The fields below are read through these pointers, so the test stops here if one is
        // missing.
        ASSERT_TRUE(control.m_pCenterXBand && control.m_pTiltBand && control.m_pLightPath);
        const int a = Layout().a;
        EXPECT_FALSE(control.m_pCenterXBand->m_bHorizontal);
        // Offsets are multiples of the layout unit a, in whole numbers: for a = 47, 3 * a / 2 is
        // 70 and 5 * a / 2 is 117. The factor is applied before the division; a / 2 * 3 would give
        // 69.
        EXPECT_EQ(control.m_pCenterXBand->m_iLeft, control.m_pCameraTabs->m_iLeft + 3 * a / 2);
        EXPECT_EQ(control.m_pTiltBand->m_iLeft,
                  control.m_pCameraTabs->m_iLeft + control.m_pCameraTabs->m_iCx - 5 * a / 2);
        EXPECT_EQ(control.m_pLightPath->m_iLeft, control.m_pCenterXBand->m_iLeft + a + a);
        EXPECT_EQ(control.m_pLightPath->m_bWideBand, tab == 3);
    }
}

TEST_F(KestroTest, OverviewDrawsEveryGaugeAndNoLightPath)
{
    control.m_iSelectedMeasure = 2;
    Paint();
    // Makes sure the caption is absent beforehand. The recorder is not cleared before the click,
    // so finding "Center X" later proves that the click itself redrew the view.
    EXPECT_FALSE(Drew("Center X"));
    const KBox t = control.m_rcOverviewToggle;
    Click((t.left + t.right) / 2, (t.top + t.bottom) / 2);
    EXPECT_TRUE(control.m_bOverview);
    EXPECT_TRUE(Drew("Width"));
    EXPECT_TRUE(Drew("MTF strength"));
    EXPECT_TRUE(Drew("Center X"));
    // The object is gone in the overview, not merely left undrawn.
    EXPECT_FALSE(control.m_pLightPath);
    EXPECT_FALSE(control.m_pWidthBand->m_bHorizontal);
    EXPECT_TRUE(control.m_pTiltBand->m_bMarkOutside);
}

// The analysis object's contrast lines are drawn in their own colours over
// the profile, but only a line as long as the scan line.
TEST_F(KestroTest, TabViewDrawsTheContrastLinesThatCoverTheScanLine)
{
    // The full line length, 3000 here. The cases try exactly this length, one sample less and an
    // empty line, so the limit is pinned to the sample.
    const int n = scan.m_iLineLength;
    struct Case {
        size_t length;
        bool drawn;
    } cases[] = {{static_cast<size_t>(n), true}, {static_cast<size_t>(n - 1), false}, {0, false}};
    for (const Case& c : cases) {
        for (auto& line : analysis.m_ContrastLine)
            line.assign(c.length, 220);
        Paint();
        const CDrawLPF& p = *control.m_pProfile;
        // 0xFF7F7F is a light blue as a COLORREF. Any pixel of it counts as drawn, whatever the
        // shape of the curve.
        const int blue = CountIn({p.m_iLeft, p.m_iTop, p.m_iCx, p.m_iCy}, 0xFF7F7F);
        EXPECT_EQ(blue > 0, c.drawn) << c.length;
    }
}

TEST_F(KestroTest, ClicksOnTheTabsSelect)
{
    Paint();
    const KRect t3 = Layout().tabs[3];
    // The click redraws by itself, so after this the recorder holds just the texts which that
    // redraw wrote.
    recording.texts.Clear();
    Click(t3.x + 5, t3.y + 5);
    EXPECT_EQ(control.m_iSelectedMeasure, 3);
    EXPECT_EQ(recording.texts.Find("Tilt")->colour, kWindowText);
    const auto& r = control.m_pCameraTabs->m_LabelRects[3];
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(control.m_pCameraTabs->m_iSelected, 3);
}

TEST_F(KestroTest, ProfileZoomsByClicksAndTheFrameResetsWithoutRedraw)
{
    Paint();
    const KRect p = ProfileRect();
    // Each left click doubles the zoom, 1 to 2 to 4, and the right click halves it again to 2.
    Click(p.x + 100, p.y + 20);
    EXPECT_EQ(control.m_pProfile->m_iZoom, 2);
    Click(p.x + 100, p.y + 20);
    EXPECT_EQ(control.m_pProfile->m_iZoom, 4);
    control.OnRButtonDown(0, QPoint(p.x + 100, p.y + 20));
    EXPECT_EQ(control.m_pProfile->m_iZoom, 2);
    // A copy of the image, not of the pointer: it keeps the old pixels even if the control paints
    // into its own image afterwards.
    const QImage before = *control.CachedImage();
    Click(p.x - 5, p.y + 20);  // in the frame, outside the profile
    EXPECT_EQ(control.m_pProfile->m_iZoom, 1);
    // The reset also puts the centre back to the middle of the 3000 samples, while the picture
    // stays as it was until the next redraw.
    EXPECT_EQ(control.m_pProfile->m_iCentre, 1500);
    EXPECT_TRUE(before == *control.CachedImage());
}

TEST_F(KestroTest, CursorSampleFollowsTheMouse)
{
    Paint();
    const KRect p = ProfileRect();
    control.OnMouseMove(0, QPoint(p.x + 10, p.y + 10));
    // The sample comes from the column table, indexed by the distance from the profile's left
    // edge: 10 pixels in gives entry 10.
    EXPECT_EQ(control.m_iCursorSample, control.m_pProfile->m_pColumnIndex[10]);
    EXPECT_GT(control.m_iCursorSample, 0);
    // Leaving at a point still inside the profile keeps the sample; a move to one pixel left of
    // the profile sets it to -1, meaning none.
    control.OnMouseLeave(0, QPoint(p.x + 10, p.y + 10));
    EXPECT_EQ(control.m_iCursorSample, control.m_pProfile->m_pColumnIndex[10]);
    control.OnMouseMove(0, QPoint(p.x - 1, p.y + 10));
    EXPECT_EQ(control.m_iCursorSample, -1);
}

// ---- Modes -----------------------------------------------------------------

TEST_F(KestroTest, EveryModeDrawsItsView)
{
    // Modes 12 and -1, outside the numbered views, show the tab view like mode 0. Modes without a
    // text of their own are checked just for not having fallen back to the tab view.
    struct Case {
        int mode;
        const char* text;  // drawn by that view only (null: none of the others)
    } cases[] = {{0, "Light Path"}, {3, "K-dist (A)    0.00 Pix"}, {7, "Do Calibration"}, {8, "CIS A End"},
                 {12, "Light Path"}, {-1, "Light Path"}, {1, nullptr}, {2, nullptr}, {4, nullptr}, {5, nullptr},
                 {6, nullptr}, {9, nullptr}, {10, nullptr}, {11, nullptr}};
    for (const Case& c : cases) {
        // A new control for each mode, so that no object made by the view of an earlier mode can
        // influence the result.
        CKestroControl other;
        other.resize(1276, 700);
        other.InitControl();
        other.m_pState = &state;
        state.mode = c.mode;
        recording.texts.Clear();
        EXPECT_TRUE(other.Redraw()) << c.mode;
        if (c.text)
            EXPECT_TRUE(recording.texts.Find(c.text)) << c.mode;
        else
            EXPECT_FALSE(recording.texts.Find("Light Path")) << c.mode;
    }
}

TEST_F(KestroTest, CameraCurvesShowTheMeanOfTheLastTenFromTenValues)
{
    for (int mode : {1, 9}) {
        // 9 values are one too few for a mean. With 12 the last ten are numbers 2 to 11, whose
        // middle is 6.5, so the text is 6.5 * 1.5 = 9.75.
        for (int n : {9, 12}) {
            C3X fresh;
            for (auto& pair : fresh.m_Recorder.m_Series)
                for (auto& s : pair) {
                    s.m_bRelative = false;
                    s.Allocate(20);
                    for (int i = 0; i < n; ++i)
                        s.Push(i * 1.5);
                }
            state.analysis = &fresh;
            state.mode = mode;
            Paint();
            char want[32];
            std::snprintf(want, sizeof want, "%6.2f", (n - 10 + n - 1) / 2.0 * 1.5);
            // The same text appears once per curve: six times in mode 1 and five times in mode 9.
            EXPECT_EQ(CountTexts(want), n < 10 ? 0 : (mode == 1 ? 6 : 5)) << mode << " " << n;
            // fresh ends with this pass of the loop, so the state must point back to the fixture's
            // object before that.
            state.analysis = &analysis;
        }
    }
}

TEST_F(KestroTest, KPlateViewWritesTheAveragesAndTheError)
{
    // Five equal values, so the mean is the value itself however many of them the average takes
    // in.
    for (int i = 0; i < 5; ++i) {
        analysis.m_maEndLineDiff[0].Add(100.0);
        analysis.m_maEndResult[0].Add(123.62);
        analysis.m_maScaleReading[1].Add(4.5);
    }
    state.mode = 3;
    Paint();
    EXPECT_TRUE(Drew("K-dist (A)  100.00 Pix"));
    EXPECT_TRUE(Drew("K-Calc (A)  123.62 Pix"));
    char want[80];
    // The error is the calculated distance less the measured one, 123.62 - 100.00 = 23.62 pixels,
    // which at 23.62 pixels per millimetre is 1.00 mm.
    std::snprintf(want, sizeof want, "K-Error (A)  %6.2f Pix (%6.2f mm)", 23.62, 23.62 / (600 / 25.4));
    EXPECT_TRUE(Drew(want));
    EXPECT_TRUE(recording.texts.Find("Steps (E)    4.50 step    0.00 pix") ||
                recording.texts.Find("Steps (E)    4.50 step  " + std::string("  2.36 pix")));
}

TEST_F(KestroTest, NoiseViewFollowsTheMouseAndTakesTheChannelClick)
{
    state.mode = 5;
    Paint();
    ASSERT_TRUE(control.m_pNoise);
    const int r = control.m_pNoise->m_iMargin;
    // One pixel below twice the margin, in the left margin, is the place of channel 2.
    Click(r / 2, 2 * r + 1);
    EXPECT_EQ(control.m_pNoise->m_iChannel, 2);
    const KRect p = ProfileRect();
    // The move records the pixel under the mouse; the view is painted again before the result is
    // read.
    control.OnMouseMove(0, QPoint(p.x + 40, p.y + 5));
    Paint();
    EXPECT_EQ(control.m_pNoise->m_iPixel, control.m_pProfile->m_pColumnIndex[40]);
}

TEST_F(KestroTest, WideProfileUsesAFifteenthOfTheHeight)
{
    state.mode = 6;
    Paint();
    const int H = control.GetHeight();
    const int a = H / 15;
    EXPECT_EQ(control.m_pProfile->m_iLeft, a);
    // The two 2 * a cancel, leaving half the height. For H = 690 the unit a is 46, the profile is
    // 345 high and starts at 299, so it ends at 644, one unit above the bottom.
    EXPECT_EQ(control.m_pProfile->m_iCy, H / 2 + 2 * a - 2 * a);
    EXPECT_EQ(control.m_pProfile->m_iTop, H - a - H / 2);
}

TEST_F(KestroTest, CisViewStartsAtTheEndOfCameraAAndTakesClicksWithinNinePixels)
{
    control.m_pCisMove = std::make_unique<CCisMoveLog>();
    state.mode = 8;
    Paint();
    EXPECT_TRUE(Drew("CIS A End"));
    // Entry 1 of the markers is the end of camera A, selected without any click.
    EXPECT_TRUE(control.m_CisMarkerSelected[1]);
    const KPoint e = control.m_CisLayout.endSymbol[0];
    EXPECT_TRUE(Near(e.x, e.y, 0x00FF00, 6));
    // Copied, since the click below may lay the markers out again.
    const KPoint t = control.m_TransitionMarkers[1];
    // Ten pixels beside the marker misses and leaves -1 (no transition); nine still hits.
    Click(t.x + 10, t.y);
    EXPECT_EQ(control.m_pCisMove->m_iCurrentTransition, -1);
    Click(t.x + 9, t.y);
    EXPECT_TRUE(Drew("CIS BC transition"));
    // Camera end and transition exclude each other: choosing a transition sets camera and side to
    // -1 and clears the marker that was selected at the start.
    EXPECT_EQ(control.m_pCisMove->m_iCurrentCamera, -1);
    EXPECT_EQ(control.m_pCisMove->m_iCurrentSide, -1);
    EXPECT_EQ(control.m_pCisMove->m_iCurrentTransition, 1);
    EXPECT_TRUE(control.m_TransitionSelected[1]);
    EXPECT_FALSE(control.m_CisMarkerSelected[1]);
}

TEST_F(KestroTest, CisWalksOfARecordWithSamples)
{
    control.m_pCisMove = std::make_unique<CCisMoveLog>();
    // The three arrays run in parallel, one index per sample, and m_iCount says how many entries
    // are filled.
    CCisMoveTrack& track = control.m_pCisMove->m_Track[1];
    for (int i = 0; i < 5; ++i) {
        track.m_piTime[i] = i * 1000;
        track.m_pfMove[i] = static_cast<float>(i) * 0.5f;
        track.m_pfMoveDiff[i] = -static_cast<float>(i) * 0.5f;
    }
    track.m_iCount = 5;
    state.mode = 8;
    Paint();
    EXPECT_TRUE(Drew("X-walk"));
    EXPECT_TRUE(Drew("Y-walk"));
}

TEST_F(KestroTest, EdgeProfileSelectorsChooseTheCurves)
{
    LinePatternAnalysis lp;
    lp.CameraRecord(0).matchCount = 8;
    state.linePattern = &lp;
    state.mode = 10;
    Paint();
    ASSERT_TRUE(control.m_pSelectRGB);
    // Two less than the number of matches, 8 - 2 = 6; a later test sees 22 for 24.
    EXPECT_EQ(control.m_pSelectInt->m_iMax, 6);
    const KRect p = ProfileRect();
    EXPECT_GT(CountIn(p, 0x0000FF), 0);
    // Entry 0 is the red curve. The flag takes effect at the next paint, and the green curve must
    // survive it.
    control.m_pSelectRGB->m_bSelected[0] = false;
    Paint();
    EXPECT_EQ(CountIn(p, 0x0000FF), 0);
    EXPECT_GT(CountIn(p, 0x00FF00), 0);
    // A grey scan shows its curve while the grey entry is selected.
    SetPicture(PIC_GRAY, {1000, 1000, 1000});
    Paint();
    // The grey curve is black; it belongs to entry 3 and does not depend on entry 0, which is
    // still off.
    EXPECT_GT(CountIn(p, 0x000000), 0);
    control.m_pSelectRGB->m_bSelected[3] = false;
    Paint();
    EXPECT_EQ(CountIn(p, 0x000000), 0);
}

// ---- Level meter -----------------------------------------------------------

struct LevelMeterTest : KestroTest {
    // Runs after the base constructor and replaces its picture with three cameras of 600 pixels, a
    // line of 1800 samples, then switches to the level meter's view.
    LevelMeterTest()
    {
        SetPicture(PIC_RGB, {600, 600, 600});
        state.mode = 7;
    }
    CLineCalibration& cal() { return control.m_Calibration; }
    // The button's place is read from the calibration object, so a paint has to come before the
    // first click.
    void ClickCalibrate()
    {
        const KPoint b = cal().m_ptCalibrateButton;
        Click(b.x, b.y);
    }
    KPoint ButtonSymbol() { return {cal().m_ptCalibrateButton.x + cal().m_iButtonSize / 2, cal().m_ptCalibrateButton.y}; }
};

TEST_F(LevelMeterTest, CalibrationGoesFromCalibratingToUseCalibration)
{
    Paint();
    EXPECT_TRUE(Drew("Do Calibration"));
    ClickCalibrate();
    Paint();
    EXPECT_TRUE(Drew("Calibrating"));
    EXPECT_TRUE(Near(ButtonSymbol().x, ButtonSymbol().y, 0x00FFFF, 10));
    // Together with the paint above these are 49, one short of the end of calibration. The 50th
    // paint, after the loop, completes it.
    for (int i = 1; i < 49; ++i)
        Paint();
    EXPECT_TRUE(Drew("Calibrating"));
    Paint();
    EXPECT_TRUE(Drew("Use Calibration"));
    EXPECT_TRUE(Near(ButtonSymbol().x, ButtonSymbol().y, 0x00FF00, 10));
    // The copy of camera A is flat at full scale; the live line is untouched.
    EXPECT_EQ(cal().Calibrated(1)[100], 255);
    EXPECT_EQ(scan.GetColorBuffer(QLN_COLOR_GREEN)[1200 + 100], 110);
    // Once calibrated, the same button switches the use of the calibration off and on instead of
    // starting a new one.
    ClickCalibrate();
    EXPECT_FALSE(cal().m_bUseCalibration);
    Paint();
    EXPECT_TRUE(Near(ButtonSymbol().x, ButtonSymbol().y, 0x00FFFF, 10));
    EXPECT_EQ(cal().Calibrated(1)[100], 110);  // the raw values are shown
}

TEST_F(LevelMeterTest, GreyScansLeaveItCalibrating)
{
    SetPicture(PIC_GRAY, {600, 600, 600});
    Paint();
    ClickCalibrate();
    // More paints than the 50 that would complete a colour scan, yet no grey line is added.
    for (int i = 0; i < 60; ++i)
        Paint();
    EXPECT_TRUE(Drew("Calibrating"));
    EXPECT_EQ(cal().m_iLinesAdded, 0);
}

TEST_F(LevelMeterTest, NoEdgeGivesAGreyBarAndWhiteAverages)
{
    Paint();
    // -1 stands for no edge found, as in a flat line.
    EXPECT_EQ(cal().m_iEdge, -1);
    EXPECT_EQ(At(cal().m_iBarX + 3, cal().m_iBarY + 3), 0xD2D2D2u);
    EXPECT_EQ(CountTexts("100%"), 3);
}

TEST_F(LevelMeterTest, EdgeUnderTheThresholdFillsTheBar)
{
    // c = 598; window 131..436: the search runs from index 467 down to 163.
    uint8_t* g = scan.GetColorBuffer(QLN_COLOR_GREEN);
    std::fill_n(g, 1800, uint8_t{10});
    // Samples 0 to 300 are bright and the rest dark. Searching downwards, the first bright sample
    // is 300, and the edge is given as 598 - 300 = 298.
    std::fill_n(g, 301, uint8_t{200});
    Paint();
    EXPECT_EQ(cal().m_iEdge, 298);
    EXPECT_TRUE(control.m_pWindowSlider->m_bEnabled[2]);
    EXPECT_EQ(control.m_pWindowSlider->m_iValue[2], 298);
    Paint();
    char want[32];
    // The edge's place within the window in percent: 167 * 100 / 305, written as 54.75%.
    const double L = (298.0 - 131) * 100 / (436 - 131);
    std::snprintf(want, sizeof want, "%.2f%%", L);
    EXPECT_TRUE(Drew(want));
    // The fill starts at the top of the bar. At about 55% it covers the upper sample point but not
    // the one near the bottom.
    EXPECT_EQ(At(cal().m_iBarX + 3, cal().m_iBarY + 1), 0x0000FFu);
    EXPECT_NE(At(cal().m_iBarX + 3, cal().m_iBarY + cal().m_iBarHeight - 2), 0x0000FFu);
}

TEST_F(LevelMeterTest, WindowStartAboveTheEndMovesBelowIt)
{
    Paint();
    // Above the window's end, which stays in place: with an end of 436 the start becomes 434.
    control.m_pWindowSlider->m_iValue[0] = 500;
    Paint();
    EXPECT_EQ(control.m_pWindowSlider->m_iValue[0], control.m_pWindowSlider->m_iValue[1] - 2);
}

TEST_F(LevelMeterTest, ChannelButtonRecoloursTheLevelMarker)
{
    Paint();
    const KPoint red = cal().m_ptChannelButton[0];
    Click(red.x, red.y);
    EXPECT_EQ(cal().m_iChannel, 0);
    // No paint in between, so the click handler itself has changed the marker's colour.
    EXPECT_EQ(control.m_pLevelSlider->m_Colour[0], 0x0000FFu);
    const KPoint green = cal().m_ptChannelButton[1];
    Click(green.x, green.y);
    EXPECT_EQ(control.m_pLevelSlider->m_Colour[0], 0x00FF00u);
}

TEST_F(LevelMeterTest, OneCameraPictureStaysInsideCameraA)
{
    SetPicture(PIC_RGB, {600});
    Paint();
    ClickCalibrate();
    // Enough paints to finish the 50 lines of a calibration although the line is just 600 samples
    // long.
    for (int i = 0; i < 55; ++i)
        Paint();
    EXPECT_TRUE(cal().m_bCalibrated);
    EXPECT_EQ(cal().m_iPixels, 600);
}

// ---- Bad input -------------------------------------------------------------

TEST(KestroSetUp, ThePaintBeforeTheStateArrivesMakesNoTabs)
{
    // There is no fixture here, so the application has to be created by hand before the widget.
    controlstest::App();
    CKestroControl control;
    control.resize(1276, 700);
    control.InitControl();
    EXPECT_TRUE(control.Redraw());
    EXPECT_FALSE(control.m_pCameraTabs);
    EXPECT_EQ(control.m_iMeasureTabCount, 0);
}

TEST_F(KestroTest, MissingObjectsAndEmptyDataDrawAndReturnTrue)
{
    control.m_pCisMove = std::make_unique<CCisMoveLog>();
    LinePatternAnalysis lp;
    // Variant 0 sets nothing but the mode, variant 1 adds a picture of 0 pixels, and variant 2 a
    // grey picture of one camera with analysis objects that hold no values. Each is run through
    // all views and through the modes on either side of them.
    for (int variant = 0; variant < 3; ++variant) {
        for (int mode = -1; mode <= 12; ++mode) {
            CKestroControl other;
            other.resize(1276, 700);
            other.InitControl();
            KestroScanState bare;
            bare.mode = mode;
            if (variant == 1) {
                bare.scan = &scan;  // a picture of 0 pixels
                SetPicture(PIC_RGB, {});
            }
            if (variant == 2) {
                SetPicture(PIC_GRAY, {700});
                bare.scan = &scan;
                bare.analysis = &analysis;
                bare.linePattern = &lp;
                other.m_pCisMove = std::make_unique<CCisMoveLog>();
            }
            other.m_pState = &bare;
            EXPECT_TRUE(other.Redraw()) << variant << " " << mode;
            other.OnLButtonDown(0, QPoint(600, 600));
            other.OnMouseMove(0, QPoint(600, 600));
            other.OnRButtonDown(0, QPoint(600, 600));
            // Drawn again after the mouse handlers, so a state they left behind also has to be
            // paintable.
            EXPECT_TRUE(other.Redraw()) << variant << " " << mode;
        }
    }
}

}  // namespace

namespace {

TEST_F(KestroTest, StitchAlignViewWritesBackNegativeLevelsOncePerPaint)
{
    state.stitchAndAlign = std::make_unique<COscilloscopeStitchAndAlignment>();
    COscilloscopeStitchAndAlignment& sa = *state.stitchAndAlign;
    sa.m_LineSets[0][0].m_dWireHeight[1] = -2.0;
    sa.m_LineSets[0][1].m_dWireHeight[0] = 3.0;
    state.mode = 2;
    Paint();
    // Painting changes the object: the sign of a negative level is turned in place, while a
    // positive one keeps its value.
    EXPECT_DOUBLE_EQ(sa.m_LineSets[0][0].m_dWireHeight[1], 2.0);
    EXPECT_DOUBLE_EQ(sa.m_LineSets[0][1].m_dWireHeight[0], 3.0);
    // The faint green level line of the left end at y = t * 2 / 10.
    const KPlateSchematic s = MakeKPlateSchematic(control.GetWidth(), control.GetHeight());
    // Adding 5 before dividing by 10 rounds to the nearest row: for t = 33 it is 71 / 10 = 7,
    // where 6.6 is the exact place.
    const int y = (s.t * 2 + 5) / 10;
    EXPECT_EQ(At(control.GetWidth() / 4 + 20, y), Rgb(0, 255 / 20, 0));
    EXPECT_FALSE(Drew("  0.00 mm"));  // no camera layout: no pair texts
}

// The thick level line shows the mean wire height of the scan's current
// camera and side.
TEST_F(KestroTest, StitchAlignViewFollowsTheScansCameraAndSide)
{
    state.stitchAndAlign = std::make_unique<COscilloscopeStitchAndAlignment>();
    COscilloscopeStitchAndAlignment& sa = *state.stitchAndAlign;
    state.mode = 2;
    const KPlateSchematic sch = MakeKPlateSchematic(control.GetWidth(), control.GetHeight());
    struct Case {
        int camera, side;
    } cases[] = {{0, 0}, {0, 1}, {2, 1}};
    for (const Case& c : cases) {
        // Every set goes back to 1.0 first, otherwise the 6.0 of the case before would remain.
        for (auto& cam : sa.m_LineSets)
            for (auto& set : cam)
                set.m_dMeanWireHeight = 1.0;
        sa.m_LineSets[c.camera][c.side].m_dMeanWireHeight = 6.0;
        scan.m_iSelectedCamera = c.camera;
        scan.m_iSelectedSide = c.side;
        Paint();
        const int x = control.GetWidth() * 7 / 8;
        // At the same column the row for 6.0 must be black and the row for 1.0 not, so the line is
        // shown for the selected set and for no other.
        EXPECT_EQ(At(x, (sch.t * 6 + 5) / 10), kBlack) << c.camera << " " << c.side;
        EXPECT_NE(At(x, (sch.t * 1 + 5) / 10), kBlack) << c.camera << " " << c.side;
    }
}

// With a camera layout the view writes the object's error in red at the
// top, per pair the distance in millimetres and pixels, the overlap, the
// two end heights and their step, and the K readings; the pair statistics
// gain one value per paint while collecting, at most 50.
TEST_F(KestroTest, StitchAlignViewWritesTheErrorPairsAndKReadings)
{
    state.stitchAndAlign = std::make_unique<COscilloscopeStitchAndAlignment>();
    COscilloscopeStitchAndAlignment& sa = *state.stitchAndAlign;
    sa.m_ptrLayout = std::make_unique<C3X_Layout>();
    sa.m_ptrLayout->m_iCameraCount = 3;
    // Each distance belongs to its own pair and is not a running sum: entry 2 is 70.87 pixels and
    // is written as 3.00 mm, not as the difference of 2.00 mm.
    sa.m_dCameraDistance[1] = 600 / 25.4;  // 1 mm at the picture's 600 dpi
    sa.m_dCameraDistance[2] = 3 * 600 / 25.4;
    // Pair A-B goes from 4.0 to 4.5, a step of 0.50; pair B-C from 3.0 to 2.25, a step of -0.75.
    sa.m_LineSets[0][1].m_dHeight = 4.0;
    sa.m_LineSets[1][0].m_dHeight = 4.5;
    sa.m_LineSets[1][1].m_dHeight = 3.0;
    sa.m_LineSets[2][0].m_dHeight = 2.25;
    sa.m_dStitchDiff[0] = 1.25;
    // Just the first pair's overlap is valid. For the second no text is written, rather than a
    // zero.
    sa.m_bStitchDiffValid[0] = true;
    sa.m_dKPlateDiff[0] = 1.5;
    sa.m_dKPlateDiff[1] = -0.75;
    sa.m_CameraAverage[8].Add(1.25);
    // 1 and 3 have the mean 2 and a standard deviation, with n - 1, of the square root of 2: the
    // 1.4142 at the end of the K(A) text.
    sa.m_KPlateStatistics.Add(1.0);
    sa.m_KPlateStatistics.Add(3.0);
    sa.m_ErrorNo = 1025;
    state.mode = 2;
    Paint();
    const qln::controls::CDrawnText* error = recording.texts.Find(TestSuiteErrorText(1025));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->colour, 0x0000FFu);
    EXPECT_EQ(error->x, control.GetWidth() / 2);
    EXPECT_EQ(error->y, 0);
    struct Case {
        const char* text;
        bool drawn;
    } cases[] = {
        {"  1.00 mm", true},          {"  3.00 mm", true},       {" 23.62 pix", true},
        {"Over:  1.25 pix", true},    {"Over:  0.00 pix", false}, {"  4.00 pix", true},
        {"  4.50 pix", true},         {"  0.50 pix", true},       {" -0.75 pix", true},
        {"K(A)   1.50 pix   1.25 pix   1.4142 pix", true},        {"K(E)  -0.75 pix", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Drew(c.text), c.drawn) << c.text;
    // Not collecting: nothing added.
    EXPECT_EQ(sa.m_PairStatistics[1].GetCount(), 0);
    sa.m_bCollectPairStatistics = true;
    // Ten paints more than the limit, so the count must stop at 50. Entry 0 stays empty, as the
    // pairs use entries 1 and 2.
    for (int i = 0; i < 60; ++i)
        Paint();
    EXPECT_EQ(sa.m_PairStatistics[1].GetCount(), 50);
    EXPECT_EQ(sa.m_PairStatistics[2].GetCount(), 50);
    EXPECT_NEAR(sa.m_PairStatistics[2].GetMean(), 3 * 600 / 25.4, 1e-9);
    EXPECT_EQ(sa.m_PairStatistics[0].GetCount(), 0);
    // A code outside the error table is written as its number; without a
    // resolution no millimetres.
    sa.m_ErrorNo = 123456;
    // Pixel distances don't need the resolution and are still written when it is 0.
    scan.m_Pic.m_iResolution = 0;
    Paint();
    EXPECT_TRUE(Drew("123456"));
    EXPECT_FALSE(Drew("  1.00 mm"));
    EXPECT_TRUE(Drew(" 23.62 pix"));
}

}  // namespace

namespace {

TEST_F(KestroTest, EdgeProfilesOfACameraWithSamplesAndFits)
{
    LinePatternAnalysis lp;
    LinePatternAnalysis::Camera& cam = lp.CameraRecord(1);
    const int n = 24;
    for (int k = 0; k < 3; ++k) {
        cam.lists[k].count = n;
        for (int j = 0; j < n; ++j) {
            // Lines at columns 1000 to 1920, inside the camera's range of 1000 to 1999, with line
            // j of each colour matched to position j.
            cam.lists[k].lines[static_cast<size_t>(j)].centre = 1000 + 40 * j;
            cam.match[k][j] = j;
        }
    }
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < 3; ++k) {
            // Positions rise from 2.0 to 2.46. The fits' slope of 0.0005 over the 40 columns
            // between two lines gives the same 0.02.
            cam.positions[j].chosen[k] = 2.0 + 0.02 * j;
            cam.positions[j].ratio[k] = 1.0;
        }
    cam.matchCount = n;
    cam.firstColumn = 1000;
    cam.lastColumn = 1999;
    cam.firstSlope = 0.0005;
    cam.firstIntercept = 2.0;
    cam.lastSlope = 0.0005;
    cam.lastIntercept = 2.0;
    state.linePattern = &lp;
    state.mode = 10;
    // Creates the camera selector, which the next lines dereference.
    Paint();
    control.m_pSelectCamera->m_bSelected.fill(false);
    control.m_pSelectCamera->m_bSelected[1] = true;
    Paint();
    EXPECT_EQ(control.m_pSelectInt->m_iMax, 22);
    // Range 0.46: a bar of 0.1 written with one decimal.
    EXPECT_TRUE(Drew("0.1"));
    // The fits in magenta above the panel.
    const KRect above{0, 0, control.GetWidth(), control.m_pProfile->m_iTop - 40};
    EXPECT_GT(CountIn(above, 0xFF00FF), 0);
    // Camera A's record holds no samples: the plot is left out for it.
    control.m_pSelectCamera->m_bSelected.fill(false);
    control.m_pSelectCamera->m_bSelected[0] = true;
    Paint();
    EXPECT_FALSE(Drew("0.1"));
    EXPECT_EQ(CountIn(above, 0xFF00FF), 0);
}

}  // namespace

namespace {

TEST_F(LevelMeterTest, WindowBeyondTheLineReadsNothingOutsideIt)
{
    Paint();
    // Calibrates first, with 50 paints, so that the windows below meet the calibrated state.
    ClickCalibrate();
    for (int i = 0; i < 50; ++i)
        Paint();
    // Windows wholly above the line, wholly below it and reaching over both its ends. Each is
    // painted with an edge set far outside on either side, as a stale value from an earlier paint
    // might be.
    for (const auto& [s0, s1] : std::vector<std::pair<int, int>>{{5000, 9000}, {-3000, -100}, {-50, 5000}}) {
        control.m_pWindowSlider->m_iValue[0] = s0;
        control.m_pWindowSlider->m_iValue[1] = s1;
        cal().m_iEdge = 4000;
        Paint();
        cal().m_iEdge = -4000;
        Paint();
    }
    EXPECT_TRUE(Drew("Use Calibration"));
}

}  // namespace

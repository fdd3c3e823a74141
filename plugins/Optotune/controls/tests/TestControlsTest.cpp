// The paper keys, the light profile control, the scan width gauge and the
// selection base, offscreen: clicks and moves through the hooks, pixels read
// from the cached picture, texts through the draw recorder.
#include <gtest/gtest.h>

#include <vector>

#include "TestControlSupport.h"
#include "optotune/controls/GhostKeysControl.h"
#include "optotune/controls/LPFControl.h"
#include "optotune/controls/ButtonControls.h"
#include "optotune/controls/SymbolTestControl.h"
#include "optotune/controls/TestControlMath.h"

namespace {

using namespace optotunetest;
using qln::optotune::kBlue;
using qln::optotune::kRed;
using qln::optotune::CGhostKeysControl;
using qln::optotune::CLPFControl;
using qln::optotune::CRedGreenRedControl;
using qln::optotune::CSymbolTestControl;

// ---- Paper keys ---------------------------------------------------------------

struct KeyLayoutCase {
    // The size is the expected edge of one key. In the low control of 300 x 100 the height sets
    // it: two keys of 45 and a gap of 100 / 10 fill the 100 pixels.
    int w, h, size;
};

class GhostKeyLayout : public ::testing::TestWithParam<KeyLayoutCase> {};

TEST_P(GhostKeyLayout, KeysOfTheSizeOfTheNarrowerSideStayAfterAResize)
{
    const auto c = GetParam();
    CGhostKeysControl keys;
    Host(keys, c.w, c.h);
    keys.Redraw();
    EXPECT_EQ(keys.m_keyForward.m_iSize, c.size);
    EXPECT_EQ(keys.m_keyBackward.m_iSize, c.size);
    EXPECT_EQ(keys.m_keyForward.m_x, c.w / 2);
    // The keys lie on either side of a gap of a tenth of the height. At 100 x 300 the upper centre
    // is 150 - 15 - 42 = 93 and the lower one 150 + 15 + 42 = 207.
    EXPECT_EQ(keys.m_keyForward.m_y, c.h / 2 - (c.h / 10) / 2 - c.size / 2);
    EXPECT_EQ(keys.m_keyBackward.m_y, c.h / 2 + (c.h / 10) / 2 + c.size / 2);
    // The tip row of the upper key is drawn in the idle grey.
    const int n = c.size;
    EXPECT_EQ(PixelOf(keys, c.w / 2, keys.m_keyForward.m_y - n / 2 + 1), 0x7F7F7Fu);
    EXPECT_EQ(PixelOf(keys, c.w / 2, keys.m_keyBackward.m_y + n / 2 - 1), 0x7F7F7Fu);
    // Four pixels beside the tip the face still shows, so the key narrows to a point there and
    // does not fill its square.
    EXPECT_EQ(PixelOf(keys, c.w / 2 + 4, keys.m_keyBackward.m_y + n / 2 - 1), kFace);
    const int forwardY = keys.m_keyForward.m_y;
    keys.resize(2 * c.w, 2 * c.h);
    // The layout is made once. Initialising and drawing again at twice the size must leave
    // position and size as they were, because the click points depend on them.
    keys.InitControl();
    keys.Redraw();
    EXPECT_EQ(keys.m_keyForward.m_y, forwardY);
    EXPECT_EQ(keys.m_keyForward.m_iSize, c.size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GhostKeyLayout,
                         ::testing::Values(KeyLayoutCase{100, 300, 85}, KeyLayoutCase{100, 200, 90},
                                           KeyLayoutCase{300, 100, 45}));

struct GhostKeys : ::testing::Test {
    // The control is drawn before a test asks for a click point, since Forward and Backward read
    // the centres that the layout has set.
    GhostKeys()
    {
        Host(keys, 100, 300);
        keys.Redraw();
    }
    QPoint Forward() const { return {keys.m_keyForward.m_x, keys.m_keyForward.m_y}; }
    QPoint Backward() const { return {keys.m_keyBackward.m_x, keys.m_keyBackward.m_y}; }
    CGhostKeysControl keys;
};

TEST_F(GhostKeys, APressLeavesOneRequestAndShowsThePressedColour)
{
    keys.OnLButtonDown(1, Forward());
    EXPECT_TRUE(keys.m_keyForward.m_bPressed);
    EXPECT_TRUE(keys.m_keyForward.m_bPressRequest);
    EXPECT_FALSE(keys.m_keyBackward.m_bPressed);
    EXPECT_TRUE(keys.m_bMouseCaptured);
    // The probe is the upper tip of the key at row 93 - 42 = 51, now in the light green of a
    // pressed key instead of the idle grey.
    EXPECT_EQ(PixelOf(keys, Forward().x(), Forward().y() - keys.m_keyForward.m_iSize / 2), 0x7FFF7Fu);
    // The owner's loop takes the request; a second press (double click) leaves none.
    keys.m_keyForward.m_bPressRequest = false;
    // The key is still down, so the second press is ignored. Without that a double click would
    // hand the owner two press requests for one release.
    keys.OnLButtonDown(1, Forward());
    EXPECT_FALSE(keys.m_keyForward.m_bPressRequest);
    keys.OnLButtonUp(0, Forward());
    EXPECT_FALSE(keys.m_keyForward.m_bPressed);
    EXPECT_TRUE(keys.m_keyForward.m_bReleaseRequest);
    EXPECT_FALSE(keys.m_bMouseCaptured);
}

TEST_F(GhostKeys, HitBoxIsTheOpenSquareAroundTheCentre)
{
    // The key is 85 pixels wide, so s is 42. A distance of 41 from the centre hits on both axes
    // and 42 already misses, which makes the border itself lie outside.
    const int s = keys.m_keyBackward.m_iSize / 2;
    EXPECT_TRUE(keys.m_keyBackward.HitTest(Backward() + QPoint(s - 1, -(s - 1))));
    EXPECT_FALSE(keys.m_keyBackward.HitTest(Backward() + QPoint(s, 0)));
    EXPECT_FALSE(keys.m_keyBackward.HitTest(Backward() - QPoint(0, s)));
    // A click beside both keys presses nothing and must not capture the mouse, since no release
    // would follow to give it back.
    keys.OnLButtonDown(1, {2, 2});
    EXPECT_FALSE(keys.m_keyForward.m_bPressed);
    EXPECT_FALSE(keys.m_keyBackward.m_bPressed);
    EXPECT_FALSE(keys.m_bMouseCaptured);
}

TEST_F(GhostKeys, DraggingOffTheControlReleasesTheHeldKey)
{
    keys.OnLButtonDown(1, Backward());
    ASSERT_TRUE(keys.m_keyBackward.m_bPressed);
    // The point (50, 150) lies in the gap between the keys. Leaving the key is not enough to
    // release it; the mouse has to leave the control.
    keys.OnMouseMove(1, {50, 150});
    EXPECT_TRUE(keys.m_keyBackward.m_bPressed);
    EXPECT_EQ(keys.m_ptMouse, QPoint(50, 150));
    // One pixel past the height ends the press just as a button release would: request set and
    // capture given up. The other key was not pressed and gets no release request.
    keys.OnMouseMove(1, {50, keys.GetHeight() + 1});
    EXPECT_FALSE(keys.m_keyBackward.m_bPressed);
    EXPECT_TRUE(keys.m_keyBackward.m_bReleaseRequest);
    EXPECT_FALSE(keys.m_bMouseCaptured);
    EXPECT_FALSE(keys.m_keyForward.m_bReleaseRequest);
}

// Records at each redraw which keys were still pressed.
class WatchedKeys : public CGhostKeysControl {
public:
    std::vector<std::pair<bool, bool>> states;
    // The state is noted before the base class draws, so an entry shows the flags that this
    // picture is made from.
    bool DrawTest(QPainter* dc, int w, int h) override
    {
        states.emplace_back(m_keyForward.m_bPressed, m_keyBackward.m_bPressed);
        return CGhostKeysControl::DrawTest(dc, w, h);
    }
};

TEST(GhostKeysOrder, ReleaseKeysLetsGoOfTheLowerKeyFirst)
{
    WatchedKeys keys;
    Host(keys, 100, 300);
    keys.Redraw();
    keys.PressForwardKey();
    keys.PressBackwardKey();
    EXPECT_FALSE(keys.m_bMouseCaptured);  // a press of the owner takes no capture
    // Drops the pictures made by hosting and by the two presses, leaving those of ReleaseKeys.
    keys.states.clear();
    keys.ReleaseKeys();
    // Two pictures mean that each key is released and drawn on its own. In the first the upper key
    // is still down while the lower one is already up.
    ASSERT_EQ(keys.states.size(), 2u);
    EXPECT_EQ(keys.states[0], std::make_pair(true, false));
    EXPECT_EQ(keys.states[1], std::make_pair(false, false));
    EXPECT_TRUE(keys.m_keyForward.m_bReleaseRequest);
    EXPECT_TRUE(keys.m_keyBackward.m_bReleaseRequest);
}

TEST(GhostKeysInactive, DrawsNoKeysWhilePaintingIsOff)
{
    CGhostKeysControl keys;
    Host(keys, 100, 300);
    // A redraw with painting off still fills the background with the face colour but leaves the
    // keys out.
    keys.m_bPaintEnabled = false;
    keys.Redraw();
    EXPECT_EQ(PixelOf(keys, 50, keys.m_keyForward.m_y), kFace);
    EXPECT_EQ(keys.m_crBackground, kFace);
}

// ---- Light profile control -----------------------------------------------------

struct LengthCase {
    int centre, length, expected;
};

class ProfileLength : public ::testing::TestWithParam<LengthCase> {};

// A centre from 0 up to and including the length is kept, so 1000 of 1000 stays. Anything else
// becomes half the length: 1500 of 1000 gives 500. A length of -1 gives -1 / 2 = 0 by integer
// division.
TEST_P(ProfileLength, CentresTheViewWhenItLiesOutside)
{
    const auto c = GetParam();
    CLPFControl lpf;
    lpf.m_iViewCentre = c.centre;
    lpf.SetProfileLength(c.length);
    EXPECT_EQ(lpf.GetProfileLength(), c.length);
    EXPECT_EQ(lpf.m_iViewCentre, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileLength,
                         ::testing::Values(LengthCase{-1, 2000, 1000}, LengthCase{1500, 1000, 500},
                                           LengthCase{1000, 1000, 1000}, LengthCase{10, 1000, 10},
                                           LengthCase{5, -1, 0}, LengthCase{-1, 0, 0}));

TEST(LPFControl, SlotsOutsideTheTableAreRefused)
{
    CLPFControl lpf;
    const uint8_t values[4] = {1, 2, 3, 4};
    EXPECT_FALSE(lpf.SetProfile(100, values, kRed));
    EXPECT_FALSE(lpf.SetProfile(-1, values, kRed));
    // Slot 99 is the last one. The comparison below is between pointers, so the control keeps the
    // caller's address and not a copy, and the caller's array must stay alive while it is in a
    // slot.
    EXPECT_TRUE(lpf.SetProfile(99, values, kRed));
    EXPECT_EQ(lpf.m_apProfile[99], values);
    EXPECT_EQ(lpf.m_acrProfile[99], kRed);
    // The two refused calls must not have written to any neighbouring slot.
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(lpf.m_apProfile[static_cast<size_t>(i)], nullptr);
}

// Looks for one pixel of exactly this colour anywhere in the cached picture, so a colour that is
// merely close or blended does not count.
bool ImageHas(const qln::controls::CBasicTestControl& c, COLORREF colour)
{
    const QImage& image = *c.CachedImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (PixelOf(image, x, y) == colour)
                return true;
    return false;
}

TEST(LPFControl, LaterSlotsDrawOverEarlierOnesAndNullSlotsAreSkipped)
{
    CLPFControl lpf;
    Host(lpf, 200, 100);
    // SetProfile is given no length, so the buffer must hold at least as many samples as
    // SetProfileLength announces, here 400. Both slots use the same samples, so the later line
    // covers the earlier one completely.
    std::vector<uint8_t> line(400, 128);
    lpf.SetProfileLength(400);
    lpf.SetProfile(3, line.data(), kRed);
    lpf.SetProfile(7, line.data(), kBlue);
    lpf.Redraw();
    EXPECT_TRUE(ImageHas(lpf, kBlue));
    EXPECT_FALSE(ImageHas(lpf, kRed));
    // A null pointer empties the slot. The red line below, which was fully covered, is then
    // visible again.
    lpf.SetProfile(7, nullptr, kBlue);
    lpf.Redraw();
    EXPECT_TRUE(ImageHas(lpf, kRed));
    EXPECT_FALSE(ImageHas(lpf, kBlue));
    ASSERT_TRUE(lpf.m_pDrawLPF);
    EXPECT_EQ(lpf.m_pDrawLPF->m_iCx, lpf.GetWidth());
    EXPECT_EQ(lpf.m_pDrawHistory, nullptr);
    // Without a length nothing is drawn, and nothing is read.
    lpf.SetProfile(7, line.data(), kBlue);
    // The field is set directly to keep the filled slots and change nothing but the length. Zero
    // and -1 must both stop the drawing.
    lpf.m_iProfileLength = 0;
    lpf.Redraw();
    EXPECT_FALSE(ImageHas(lpf, kBlue));
    lpf.m_iProfileLength = -1;
    lpf.Redraw();
    EXPECT_FALSE(ImageHas(lpf, kRed));
}

TEST(LPFControl, ClicksZoomTheHistoryOnlyInHistoryMode)
{
    CLPFControl lpf;
    Host(lpf, 200, 100);
    lpf.Redraw();
    lpf.OnLButtonDown(1, {10, 10});
    lpf.OnRButtonDown(2, {10, 10});
    EXPECT_EQ(lpf.m_pDrawHistory, nullptr);
    lpf.m_bHistoryMode = true;
    // History mode is on but its item is made by the first redraw after that, so a click before it
    // has to find no item and do nothing.
    lpf.OnRButtonDown(2, {10, 10});  // no history item yet
    lpf.Redraw();
    ASSERT_TRUE(lpf.m_pDrawHistory);
    const double start = lpf.m_pDrawHistory->m_dSamplesPerPixel;
    // A right click doubles the samples per pixel and so zooms out, a left click halves them
    // again. Equal numbers of both return to the start.
    lpf.OnRButtonDown(2, {10, 10});
    EXPECT_DOUBLE_EQ(lpf.m_pDrawHistory->m_dSamplesPerPixel, 2 * start);
    lpf.OnLButtonDown(1, {10, 10});
    EXPECT_DOUBLE_EQ(lpf.m_pDrawHistory->m_dSamplesPerPixel, start);
    lpf.m_bHistoryMode = false;
    // The history item still exists after the mode is switched off, so it is the mode and not the
    // missing item that blocks this click.
    lpf.OnRButtonDown(2, {10, 10});
    EXPECT_DOUBLE_EQ(lpf.m_pDrawHistory->m_dSamplesPerPixel, start);
}

// ---- Scan width gauge ----------------------------------------------------------

TEST(RedGreenRedControl, PlacesTheVerticalGaugeAndWritesItsTitle)
{
    controlstest::Recording recording;
    CRedGreenRedControl gauge;
    const int w = 90, h = 300;
    Host(gauge, w, h);
    // No Redraw follows, so SetValues draws the control by itself. Its third argument becomes the
    // mark.
    gauge.SetValues(2.0, 10.0, 1.0);
    ASSERT_TRUE(gauge.m_pGauge);
    EXPECT_FALSE(gauge.m_pGauge->m_bHorizontal);
    EXPECT_TRUE(gauge.m_pGauge->m_bMarkOutside);
    // For 90 x 300 the gauge is 30 wide and starts at 45 - 15 = 30. It begins at row 30 and is 255
    // high, so it ends at 285 and leaves 15 rows below. The title above it has a font height of 2
    // * 30 / 3 = 20.
    EXPECT_EQ(gauge.m_pGauge->m_iLeft, w / 2 - (w / 3) / 2);
    EXPECT_EQ(gauge.m_pGauge->m_iTop, h / 10);
    EXPECT_EQ(gauge.m_pGauge->m_iCx, w / 3);
    EXPECT_EQ(gauge.m_pGauge->m_iCy, h * 17 / 20);
    const auto* title = recording.texts.Find("Scan Width");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->x, w / 2);
    EXPECT_EQ(title->y, 0);
    EXPECT_EQ(title->fontHeight, 2 * (h / 10) / 3);
    EXPECT_EQ(PixelOf(gauge, 2, h - 2), kFace);
    EXPECT_DOUBLE_EQ(gauge.m_dMark, 1.0);
}

// ---- Selection base -----------------------------------------------------------

class Selector : public CSymbolTestControl {
public:
    // The centre of the select button. A negative x leaves it undrawn, which a test uses for a
    // control whose button has no rectangle yet.
    QPoint button{30, 30};
    bool DrawTest(QPainter* /*dc*/, int /*w*/, int /*h*/) override
    {
        if (button.x() >= 0)
            DrawSelectButton(button, 20);
        return true;
    }
};

struct Selection : ::testing::Test {
    Selection()
    {
        Host(sel, 200, 100);
        // The plot is 160 wide and 80 high. The conversion from pixels to values below rests on
        // these two numbers.
        sel.m_rcPlot = {20, 10, 180, 90};
        sel.m_pfnSelect = [this](int a, int b, int c) { reports.push_back({a, b, c}); };
    }
    Selector sel;
    std::vector<std::array<int, 3>> reports;
};

TEST_F(Selection, ClicksDoNothingBeforeTheButtonWasDrawn)
{
    Selector fresh;
    fresh.button = {-1, -1};
    Host(fresh, 200, 100);
    fresh.m_rcPlot = {20, 10, 180, 90};
    fresh.m_pfnSelect = [this](int a, int b, int c) { reports.push_back({a, b, c}); };
    // The point (0, 0) would hit a button rectangle that was left at zero, so it is tried as well
    // as the button's later place.
    fresh.OnLButtonUp(0, {0, 0});
    fresh.OnLButtonUp(0, {30, 30});
    EXPECT_FALSE(fresh.m_bSelecting);
    EXPECT_TRUE(reports.empty());
    // Drawn once, the same click toggles selection and reports.
    fresh.button = {30, 30};
    fresh.Redraw();
    fresh.OnLButtonUp(0, {30, 30});
    EXPECT_EQ(reports.size(), 1u);
}

// The button lies inside the plot here, so one click both starts the selection and completes it.
// The values come from the marker at (60, 50) and not from the click at (30, 30), which would give
// 20 instead of 80.
TEST_F(Selection, AClickOnTheButtonInsideThePlotReportsAtOnce)
{
    sel.m_iValueRange = 320;
    sel.m_iValueCount = 9;
    sel.Redraw();
    EXPECT_EQ(sel.m_rcSelectButton, (qln::controls::GdiRect{20, 20, 41, 42}));
    EXPECT_EQ(PixelOf(sel, 22, 22), 0xFFFF7Fu);
    sel.m_ptMarker = {60, 50};
    sel.OnLButtonUp(0, {30, 30});
    ASSERT_EQ(reports.size(), 1u);
    // (60 - 20) * 320 / 160 = 80, 9 / 2 = 4.
    EXPECT_EQ(reports[0], (std::array<int, 3>{4, 80, 1}));
    EXPECT_EQ(sel.m_aiSelected, (std::array<int, 3>{4, 80, 1}));
    EXPECT_FALSE(sel.m_bSelecting);
}

TEST_F(Selection, UnsetScaleReportsZeroAndNoCallbackReportsNothing)
{
    sel.button = {190, 95};  // outside the plot
    sel.Redraw();
    // The button at (190, 95) is right of the plot, so this click only starts the selection and
    // the button turns light green. A second click, inside the plot, is needed to report.
    sel.OnLButtonUp(0, {190, 95});
    ASSERT_TRUE(sel.m_bSelecting);
    EXPECT_EQ(PixelOf(sel, 182, 87), 0x7FFF7Fu);
    sel.OnMouseMove(0, {100, 50});
    EXPECT_EQ(sel.m_ptMarker, QPoint(100, 50));
    sel.OnLButtonUp(0, {100, 50});
    ASSERT_EQ(reports.size(), 1u);
    // Range and count were not set, so the first two values are 0 wherever the marker stands.
    EXPECT_EQ(reports[0], (std::array<int, 3>{0, 0, 1}));

    // With no callback the selection cannot be completed: it stays switched on, and the values of
    // the last report are kept even when SelectValues is called directly.
    sel.m_pfnSelect = nullptr;
    sel.OnLButtonUp(0, {190, 95});
    ASSERT_TRUE(sel.m_bSelecting);
    sel.OnLButtonUp(0, {100, 50});
    EXPECT_TRUE(sel.m_bSelecting);
    sel.SelectValues(1, 2, 3);
    EXPECT_TRUE(sel.m_bSelecting);
    EXPECT_EQ(sel.m_aiSelected, (std::array<int, 3>{0, 0, 1}));
}

TEST_F(Selection, TheInvertingMarkerDrawnTwiceRestoresThePicture)
{
    sel.Redraw();
    // A deep copy is needed because the marker is drawn into the cached picture itself and the
    // comparison needs the state before it.
    const QImage before = sel.CachedImage()->copy();
    const bool shown = sel.m_bMarkerShown;
    // Drawing inverts the pixels and flips m_bMarkerShown. The two must go together, since the
    // same call at the same point is what removes the marker again.
    sel.DrawCrossMarker({100, 50}, false);
    EXPECT_NE(sel.m_bMarkerShown, shown);
    EXPECT_NE(*sel.CachedImage(), before);
    // White below turns black: the arm and an arrowhead row; the centre,
    // where both arms cross, is inverted twice.
    EXPECT_EQ(PixelOf(sel, 100 - 5, 50), kBlack);
    EXPECT_EQ(PixelOf(sel, 100, 50), kWhite);
    EXPECT_EQ(PixelOf(sel, 100 - 10 + 3, 50 + 3), kBlack);
    EXPECT_EQ(PixelOf(sel, 100 + 11, 50), kWhite);
    sel.DrawCrossMarker({100, 50}, false);
    EXPECT_EQ(sel.m_bMarkerShown, shown);
    EXPECT_EQ(*sel.CachedImage(), before);
    // With the flag cleared there is no old marker to remove, so a point outside the plot must
    // change neither the picture nor the stored marker position.
    sel.m_bMarkerShown = false;
    // Outside the plot, with no marker shown, nothing is drawn.
    sel.DrawCrossMarker({5, 5}, false);
    EXPECT_EQ(*sel.CachedImage(), before);
    EXPECT_EQ(sel.m_ptMarker, QPoint(100, 50));
}

// A single value goes to the callback in the middle place with zeros around it. The request is
// good for one value, so the flag is cleared, and the stored selection keeps its initial -1
// entries until SelectValues sets them.
TEST_F(Selection, SingleValueReportsWithoutTouchingTheSelection)
{
    sel.m_bSingleSelect = true;
    sel.SelectSingleValue(17);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::array<int, 3>{0, 17, 0}));
    EXPECT_FALSE(sel.m_bSingleSelect);
    EXPECT_EQ(sel.m_aiSelected, (std::array<int, 3>{-1, -1, -1}));
    sel.SelectValues(5, 6, 7);
    EXPECT_EQ(sel.m_aiSelected, (std::array<int, 3>{5, 6, 7}));
}

}  // namespace

// ---- Mark shapes of the scroll text control -------------------------------

namespace {

struct MarkCase {
    bool tick;
    // The number of outlines drawn around the mark. With 1 the tick's left corner (42, 47) is
    // still white; with 2 it is black and the white begins at (41, 47).
    int border;
    std::vector<QPoint> black;
    // These points lie just outside the outermost outline, so a mark drawn one pixel too large
    // fails here.
    std::vector<QPoint> white;
    QPoint fill;
};

class MarkShapes : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkShapes, OutlinesAndFillsAtTheirPoints)
{
    const auto c = GetParam();
    ItemControl control;
    Host(control, 100, 100);
    const COLORREF fill = qln::controls::Rgb(10, 200, 30);
    // The lambda holds the test's locals by reference, so the control may draw only while this
    // test is running. The fill colour differs from black and white, so a probe cannot confuse
    // fill, outline and background.
    control.draw = [&](QPainter* dc) {
        if (c.tick)
            qln::optotune::DrawTickInColour(&control, dc, 50, 50, 3, c.border, fill);
        else
            qln::optotune::DrawCrossInColour(&control, dc, 50, 50, 3, c.border, fill);
    };
    control.Redraw();
    for (const QPoint& p : c.black)
        EXPECT_EQ(PixelOf(control, p.x(), p.y()), kBlack) << p.x() << "," << p.y();
    for (const QPoint& p : c.white)
        EXPECT_EQ(PixelOf(control, p.x(), p.y()), kWhite) << p.x() << "," << p.y();
    EXPECT_EQ(PixelOf(control, c.fill.x(), c.fill.y()), fill);
}

// Tick at (50, 50), c = 3: xc = 49, outline through (43, 47), (46, 44),
// (49, 47), (55, 41), (58, 44), (49, 53), each further outline a pixel out.
// Cross: x0 = 44, outline through (44, 47), (47, 44) ... (56, 47) ... (47, 56).
INSTANTIATE_TEST_SUITE_P(
    Shapes, MarkShapes,
    ::testing::Values(MarkCase{true, 1, {{43, 47}, {46, 44}, {55, 41}, {58, 44}}, {{42, 47}, {59, 44}}, {45, 48}},
                      MarkCase{true, 2, {{43, 47}, {42, 47}, {55, 40}, {59, 44}, {49, 54}}, {{41, 47}}, {45, 48}},
                      MarkCase{false, 1, {{44, 47}, {56, 47}, {47, 56}, {53, 44}}, {{43, 47}, {57, 47}}, {46, 48}},
                      MarkCase{false, 2, {{44, 47}, {43, 47}, {57, 47}, {47, 57}}, {{42, 47}}, {46, 48}}));

}  // namespace

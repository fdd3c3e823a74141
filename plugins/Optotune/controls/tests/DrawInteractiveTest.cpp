// The selectors, the triangle slider, the history and the plug-in's value
// graph: clicks against their stored marker places, pictures against the
// items' arithmetic.
#include <cstdio>
#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "controls/GraphScale.h"
#include "optotune/controls/DrawInteractive.h"
#include "optotune/controls/ItemMath.h"

using namespace qln::optotune;
using namespace optotunetest;

namespace {

struct InteractiveFixture : ItemFixture {
    // Left and right end of the columns holding the colour in the rows from..to.
    std::pair<int, int> ColumnsOf(COLORREF colour, int from, int to) const
    {
        // If the colour does not occur, these start values are returned unchanged, with the left
        // end greater than the right.
        int lo = 100000, hi = -1;
        for (int y = from; y < to; ++y)
            for (int x = 1; x < control.CachedImage()->width() - 1; ++x)
                if (At(x, y) == colour) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        return {lo, hi};
    }
};

TEST_F(InteractiveFixture, OverlappingCameraMarkersTheHigherCameraWins)
{
    CDrawSelectCamera cameras(&control);
    cameras.m_bEnabled[1] = cameras.m_bEnabled[2] = cameras.m_bEnabled[5] = true;
    cameras.m_bSelected[5] = true;
    cameras.m_iX = 50;
    cameras.m_iY = 50;
    // Only enabled cameras take up a place, so 1, 2 and 5 stand at rows 50, 54 and 58.
    cameras.m_iSpacing = 4;  // markers of size 3 overlap within two sizes
    Draw([&](QPainter* dc) { cameras.Draw(dc); });
    EXPECT_EQ(Texts(), (std::vector<std::string>{"B", "C", "F"}));
    EXPECT_EQ(cameras.m_Pos[2].y, 54);
    const int before = control.draws;
    // Row 52 is 2 pixels from cameras 1 and 2, so both are hit and the higher one wins. Camera 5
    // is 6 rows away, just out of reach; otherwise it would have won.
    EXPECT_TRUE(cameras.OnClick(0, QPoint(50, 52)));
    // A hit redraws the control exactly once.
    EXPECT_EQ(control.draws, before + 1);
    EXPECT_EQ(cameras.GetSelectedCamera(), 2);
    // Cameras exclude one another: choosing 2 clears the earlier choice of 5.
    EXPECT_FALSE(cameras.m_bSelected[5]);
    // A click beside the markers reports that it was not handled and keeps the selection.
    EXPECT_FALSE(cameras.OnClick(0, QPoint(200, 52)));
    EXPECT_EQ(cameras.GetSelectedCamera(), 2);
    cameras.m_bSelected.fill(false);
    // With nothing selected the answer is 0, the same as for camera 0, so a caller cannot tell the
    // two apart by this value.
    EXPECT_EQ(cameras.GetSelectedCamera(), 0);
}

TEST_F(InteractiveFixture, ListSelectorTheLowerEntryWinsAndAllTogglesOne)
{
    CDrawSelecter list(&control);
    CDrawSelecterAll all(&control);
    // Both kinds are set up through their common base. The casts give the braced list a single
    // element type, which the loop needs.
    for (CDrawSelecter* s : {static_cast<CDrawSelecter*>(&list), static_cast<CDrawSelecter*>(&all)}) {
        // Setting a label also enables the entry; nothing else in this test does so, yet the
        // entries can be clicked.
        s->SetLabel(3, "three");
        s->SetLabel(4, "four");
        s->SetLabel(6, "six");
        s->m_iX = 100;
        s->m_iY = 40;
        s->m_iSpacing = 4;
    }
    // Entry 6 is selected beforehand to show that the second kind leaves other selections alone.
    all.m_bSelected[6] = true;
    Draw([&](QPainter* dc) {
        list.Draw(dc);
        all.Draw(dc);
    });
    EXPECT_EQ(list.m_Pos[3].x, 100 - 12);
    // Row 42 lies halfway between entry 3 at row 40 and entry 4 at row 44. Here the lower index
    // wins, the reverse of the camera markers.
    const QPoint between(88, 42);
    EXPECT_TRUE(list.OnClick(0, between));
    EXPECT_TRUE(list.m_bSelected[3]);
    EXPECT_FALSE(list.m_bSelected[4]);
    EXPECT_TRUE(all.OnClick(0, between));
    EXPECT_TRUE(all.m_bSelected[3]);
    EXPECT_TRUE(all.m_bSelected[6]);
    // The same click again switches entry 3 off, while entry 6 stays on throughout.
    EXPECT_TRUE(all.OnClick(0, between));
    EXPECT_FALSE(all.m_bSelected[3]);
    EXPECT_TRUE(all.m_bSelected[6]);
    EXPECT_FALSE(list.OnClick(0, QPoint(300, 300)));
    // Index 10 (or -1) changes nothing.
    CDrawSelecter other(&control);
    // There are ten entries, 0 to 9, so 10 is the first index past the end. Neither call may store
    // a label or enable an entry.
    other.SetLabel(10, "ten");
    other.SetLabel(-1, "minus");
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(other.m_bEnabled[static_cast<size_t>(i)]);
        EXPECT_TRUE(other.m_Labels[static_cast<size_t>(i)].empty());
    }
}

TEST_F(InteractiveFixture, ColourSelectorTogglesTheFirstChannelHit)
{
    CDrawSelectRGB rgb(&control);
    rgb.m_iX = 30;
    rgb.m_iY = 30;
    rgb.m_iSpacing = 4;
    Draw([&](QPainter* dc) { rgb.Draw(dc); });
    // Row 32 touches channels 0 and 1, at rows 30 and 34, and only the first is toggled. It goes
    // to false because all channels start out selected.
    EXPECT_TRUE(rgb.OnClick(0, QPoint(30, 32)));
    EXPECT_FALSE(rgb.m_bSelected[0]);
    EXPECT_TRUE(rgb.m_bSelected[1]);
    EXPECT_FALSE(rgb.OnClick(0, QPoint(30, 80)));
    // Clicking again restores the channel, so each one is a switch of its own and not part of an
    // exclusive choice.
    EXPECT_TRUE(rgb.OnClick(0, QPoint(30, 30)));
    EXPECT_TRUE(rgb.m_bSelected[0]);
}

TEST_F(InteractiveFixture, IntegerSelectorStepsWithinItsLimits)
{
    // A limit applies only when its flag is set. At 10 with a maximum of 10, a step up stays at 10
    // with the flag and reaches 11 without it; the minimum works the same way downwards.
    const struct {
        bool limitMax;
        int value, max;
        bool up;
        bool limitMin;
        int min, expected;
    } cases[] = {
        {true, 10, 10, true, false, -10, 10},  {false, 10, 10, true, false, -10, 11},
        {true, 9, 10, true, false, -10, 10},   {false, -10, 10, false, true, -10, -10},
        {false, -10, 10, false, false, -10, -11},
    };
    for (const auto& c : cases) {
        CDrawSelectInt number(&control);
        number.m_iX = 100;
        number.m_iY = 100;
        number.m_bLimitMax = c.limitMax;
        number.m_bLimitMin = c.limitMin;
        number.m_iValue = c.value;
        number.m_iMax = c.max;
        number.m_iMin = c.min;
        Draw([&](QPainter* dc) { number.Draw(dc); });
        EXPECT_TRUE(Drew(std::to_string(c.value)));
        // The longest int has 11 characters; with the slash and the terminator that is 13, which
        // fits.
        char limit[24];
        std::snprintf(limit, sizeof limit, "/%d", c.max);
        EXPECT_TRUE(Drew(limit));
        std::snprintf(limit, sizeof limit, "%d/", c.min);
        EXPECT_TRUE(Drew(limit));
        const int before = control.draws;
        // The up arrow is at the item's origin. The down arrow is hit about twenty rows lower, at
        // 100 + 20 - 1 + 2 = 121.
        const QPoint at = c.up ? QPoint(101, 101) : QPoint(100, 100 + 2 * 10 - 1 + 2);
        EXPECT_TRUE(number.OnClick(0, at));
        EXPECT_EQ(number.m_iValue, c.expected);
        EXPECT_EQ(control.draws, before + 1);  // redrawn also when the value stayed
    }
    CDrawSelectInt number(&control);
    number.m_iValue = 8;
    // Lowering the maximum pulls a larger value down with it, from 8 to 5. Raising it again to 9
    // does not bring the old value back.
    number.SetMaximum(5);
    EXPECT_EQ(number.m_iValue, 5);
    EXPECT_EQ(number.m_iMax, 5);
    number.SetMaximum(9);
    EXPECT_EQ(number.m_iValue, 5);
}

TEST_F(InteractiveFixture, HorizontalSliderPlacesAndDragsItsMarkers)
{
    const int x = 20, y = 40, w = 200, h = 20;
    CDrawTriangleSlider slider(&control);
    slider.m_iOrientation = 2;
    slider.m_iMin = 0;
    slider.m_iMax = 100;
    slider.SetPosition(x, y, w, h);
    slider.m_bEnabled[0] = true;
    slider.m_iValue[0] = 50;
    Draw([&](QPainter* dc) { slider.Draw(dc); });
    const auto [lo, hi] = ColumnsOf(Rgb(255, 0, 0), y, y + h);
    // Value 50 of 0 to 100 lies in the middle of the 200 pixel track. The marker is symmetrical,
    // so its centre is the mean of its outermost red columns.
    EXPECT_EQ((lo + hi) / 2, x + 100);
    EXPECT_EQ(At(x + 5, y + h / 2), kBlack);  // track
    slider.PickMarker(QPoint(x + 100, y + h / 2 + 2));
    EXPECT_EQ(slider.m_iPicked, 0);
    // This is 50 pixels past the right end and would mean 125, so the value is held at the
    // maximum.
    slider.OnMouseMove(QPoint(x + 250, y));
    EXPECT_EQ(slider.m_iValue[0], 100);
    // Only x counts while dragging; the pointer may leave the track in y. Here 51 / 200 * 100 =
    // 25.5.
    slider.OnMouseMove(QPoint(x + 51, y));
    EXPECT_EQ(slider.m_iValue[0], 26);  // 25.5 away from zero
    slider.OnLButtonUp(QPoint());
    EXPECT_EQ(slider.m_iPicked, -1);
    // Moves without a picked marker are ignored, so the value stays where the button was released.
    slider.OnMouseMove(QPoint(x + 150, y));
    EXPECT_EQ(slider.m_iValue[0], 26);
    // Value 26 has moved the marker to x + 52, and picking has to follow it there. This overload
    // also returns the index it picked.
    EXPECT_EQ(slider.PickMarker(0, QPoint(x + 52, y + h / 2)), 0);
    // The right button must not end a drag that is under way.
    slider.OnRButtonDown(QPoint());
    slider.OnRButtonUp(QPoint());
    EXPECT_EQ(slider.m_iPicked, 0);
    // Leaving the control drops the marker just as releasing the left button does, so a later move
    // cannot drag it.
    slider.OnMouseLeave(QPoint());
    EXPECT_EQ(slider.m_iPicked, -1);
}

TEST_F(InteractiveFixture, SliderPicksTheNearestMarkerAndKeepsAnOldPick)
{
    CDrawTriangleSlider slider(&control);
    slider.m_iOrientation = 2;
    slider.m_iMax = 100;
    slider.SetPosition(20, 40, 200, 20);  // reach 5
    slider.m_bEnabled[0] = slider.m_bEnabled[1] = slider.m_bEnabled[2] = true;
    slider.m_iValue[0] = 50;  // x + 100
    slider.m_iValue[1] = 53;  // x + 106
    slider.m_iValue[2] = 52;  // x + 104, not enabled below
    slider.m_bEnabled[2] = false;
    // Marker 2 would be an exact hit but is disabled. Of the others, marker 1 is 2 pixels away and
    // marker 0 is 4, so 1 is picked.
    slider.PickMarker(QPoint(20 + 104, 50));
    EXPECT_EQ(slider.m_iPicked, 1);
    // Markers 0 and 1 are both 3 pixels away here, and the lower index wins the tie.
    slider.PickMarker(QPoint(20 + 103, 50));
    EXPECT_EQ(slider.m_iPicked, 0);
    // The reach is exclusive: a distance of exactly 5 is already a miss. A miss keeps the earlier
    // pick and does not clear it.
    slider.PickMarker(QPoint(20 + 103, 50 + 5));  // out of reach in y
    EXPECT_EQ(slider.m_iPicked, 0);
    slider.PickMarker(QPoint(20 + 180, 50));
    EXPECT_EQ(slider.m_iPicked, 0);
}

TEST_F(InteractiveFixture, VerticalSliderAndSliderOfNoSpan)
{
    const int x = 40, y = 30, w = 20, h = 200;
    CDrawTriangleSlider slider(&control);
    slider.m_iMax = 100;
    slider.SetPosition(x, y, w, h);
    slider.m_bEnabled[3] = true;
    slider.m_iValue[3] = 25;
    Draw([&](QPainter* dc) { slider.Draw(dc); });
    // Values grow upwards, so 25 lies 25 * 200 / 100 = 50 pixels above the bottom edge.
    EXPECT_EQ(slider.MarkerCentre(3).y, y + h - 50);
    EXPECT_EQ(At(x + w / 2, y + 3), kBlack);
    slider.PickMarker(QPoint(x + w / 2, y + h - 50));
    EXPECT_EQ(slider.m_iPicked, 3);
    // Only y counts in this orientation: 100 pixels above the bottom is 50.
    slider.OnMouseMove(QPoint(x, y + h - 100));
    EXPECT_EQ(slider.m_iValue[3], 50);
    // A span of 0 (the constructor's limits): markers at the track's start, no drag.
    CDrawTriangleSlider flat(&control);
    EXPECT_EQ(flat.m_iMin, 0);
    EXPECT_EQ(flat.m_iMax, 0);
    flat.SetPosition(x, y, w, h);
    flat.m_bEnabled[0] = true;
    flat.m_iValue[0] = 7;
    Draw([&](QPainter* dc) { flat.Draw(dc); });
    // The start of a vertical track is its bottom. The value 7 lies outside the limits 0 and 0,
    // but the marker is still placed there.
    EXPECT_EQ(flat.MarkerCentre(0).y, y + h);
    flat.PickMarker(QPoint(x + w / 2, y + h));
    // Without a picked marker the next move would do nothing anyway and would prove nothing about
    // the zero span.
    ASSERT_EQ(flat.m_iPicked, 0);
    flat.OnMouseMove(QPoint(x, y));
    // With no span there is nothing to divide by when turning a place into a value, so the stored
    // value is kept.
    EXPECT_EQ(flat.m_iValue[0], 7);
    // Orientations 1 and 3 draw nothing.
    for (int orientation : {1, 3}) {
        flat.m_iOrientation = orientation;
        Draw([&](QPainter* dc) { flat.Draw(dc); });
        // The same pixel was black in the vertical slider above, where it belongs to the track.
        EXPECT_EQ(At(x + w / 2, y + 3), kWhite);
    }
}

// Adds a history of ten samples rising evenly from 0.2 to 0.4, with stamps one second apart, in a
// box of 400 x 250.
struct HistoryFixture : InteractiveFixture {
    HistoryFixture()
    {
        history.SetPosition(0, 0, 400, 250);
        for (int k = 0; k < 10; ++k) {
            history.m_Curves[0].push_back(0.2 + 0.2 * k / 9.0);
            history.m_Times.push_back(static_cast<uint32_t>(1000 * k));
        }
    }
    CDrawHistory history{&control};
};

TEST_F(HistoryFixture, SmallValuesShowTheWidenedRange)
{
    constexpr COLORREF kScale = Rgb(0, 0, 160);
    Draw([&](QPainter* dc) {
        history.DrawScale(dc, kScale);
        history.Draw(dc);
    });
    // The samples span only 0.2, and the shown range is widened on both sides to -1.0 and 1.5.
    // That makes 250 / 2.5 = 100 pixels per unit.
    EXPECT_DOUBLE_EQ(history.m_dMin, -1.0);
    EXPECT_DOUBLE_EQ(history.m_dMax, 1.5);
    EXPECT_EQ(history.m_iFirst, 0);
    EXPECT_EQ(history.m_iLast, 9);
    const auto texts = Texts();
    // The scale is drawn before the samples, so its labels are the first three texts; the time
    // stamps follow.
    const std::vector<std::string> scale(texts.begin(), texts.begin() + 3);
    EXPECT_EQ(scale, (std::vector<std::string>{"-1.0", "0.0", "1.0"}));
    // 100 pixels per unit from the bottom at -1: a line every 0.25, doubled at whole numbers.
    const struct {
        int row;
        bool coloured;
    } rows[] = {{225, true}, {226, false}, {200, true}, {175, true}, {150, true}, {151, true},
                {152, false}, {50, true}, {51, true}, {25, true}, {12, false}};
    for (const auto& r : rows)
        EXPECT_EQ(At(300, r.row) == kScale, r.coloured) << r.row;
    // A label stands on top of its line, one text height above row 150.
    EXPECT_EQ(recording.texts.Find("0.0")->y, 150 - history.m_iTextHeight);
    EXPECT_EQ(history.m_iTextHeight, 11);
    // The curve: sample 0 at 0.2 is 120 pixels above the bottom.
    EXPECT_EQ(At(1, 250 - 120), CDrawHistory::CurveColour(0));
    // The newest time stamp right-aligned at the end of the drawn samples.
    const qln::controls::CDrawnText* newest = recording.texts.Find("09");
    // The pointer is checked first because the next line reads through it. The text 09 belongs to
    // the last stamp, 9000 ms.
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->x, 2 * history.m_iTextHeight - 1);
}

TEST_F(HistoryFixture, FewerThanThreeStampsKeepTheRange)
{
    // The ten samples remain but only two stamps are left, too few for the range to be computed
    // anew.
    history.m_Times.resize(2);
    history.m_dMin = -1.0;
    history.m_dMax = 1.5;
    // Drawing several times would reveal a range that is widened a little more with every picture.
    for (int i = 0; i < 3; ++i)
        Draw([&](QPainter* dc) {
            history.DrawScale(dc, kBlack);
            history.Draw(dc);
        });
    EXPECT_DOUBLE_EQ(history.m_dMin, -1.0);
    EXPECT_DOUBLE_EQ(history.m_dMax, 1.5);
    // No samples and no stamps: nothing but the scale.
    CDrawHistory empty(&control);
    empty.SetPosition(0, 0, 400, 250);
    Draw([&](QPainter* dc) {
        empty.DrawScale(dc, kBlack);
        empty.Draw(dc);
    });
    // These labels show the initial range, starting at -3. The upper end itself gets no label.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"-3.0", "-2.0", "-1.0", "0.0", "1.0", "2.0"}));
    CDrawHistory unplaced(&control);
    Draw([&](QPainter* dc) {
        unplaced.DrawScale(dc, kBlack);
        unplaced.Draw(dc);
        unplaced.DrawFrame(dc, kWhite);
    });
}

TEST_F(HistoryFixture, ZoomStaysWithinOneAndTheThousandTwentyFourth)
{
    history.ZoomIn();
    EXPECT_DOUBLE_EQ(history.m_dSamplesPerPixel, 1.0);
    // Each step doubles the samples per pixel, so ten steps reach 1024 and the last two must
    // change nothing.
    for (int i = 0; i < 12; ++i)
        history.ZoomOut();
    EXPECT_DOUBLE_EQ(history.m_dSamplesPerPixel, 1024.0);
    history.ZoomIn();
    EXPECT_DOUBLE_EQ(history.m_dSamplesPerPixel, 512.0);
    const struct {
        uint32_t ms;
        const char* text;
    } times[] = {{5000, "05"}, {65000, "01:05"}, {3605000, "1:00:05"}};
    for (const auto& t : times)
        EXPECT_EQ(CDrawHistory::FormatTime(t.ms), t.text);
}

struct GraphFixture : InteractiveFixture {
    GraphFixture() { graph.SetPosition(0, 0, 400, 300); }  // inner box 40..360 x 30..270
    CDoubleGraph graph{&control};
};

TEST_F(GraphFixture, SymmetricFormWithoutValuesShowsTheLargestScale)
{
    constexpr COLORREF kCurve = Rgb(0, 0, 200);
    // A count of zero with a null pointer is a valid call. It draws the grid and its labels but no
    // curve.
    Draw([&](QPainter* dc) { graph.Draw(0, nullptr, dc, kCurve); });
    EXPECT_TRUE(Drew("1000000000.0"));
    EXPECT_TRUE(Drew("-1000000000.0"));
    EXPECT_FALSE(Contains(kCurve));
    const std::vector<double> values{2.5, -1.0, 0.0};
    Draw([&](QPainter* dc) { graph.Draw(3, values.data(), dc, kCurve); });
    // The largest magnitude, 2.5, is rounded up to 5 and used for both ends, so the axis stays
    // symmetrical although the lowest value is only -1.
    EXPECT_TRUE(Drew("5.0"));
    EXPECT_TRUE(Drew("-5.0"));
    // The inner height of 240 covers 10 units, which gives 24 pixels per unit and places 2.5 at
    // 2.5 * 24 = 60.
    EXPECT_DOUBLE_EQ(graph.m_dScaleY, 240 / 10.0);
    // 2.5 at 60 pixels above the middle, the first index at the left edge.
    EXPECT_EQ(At(40, 150 - 60), kCurve);
    // Three values have two gaps between them, so each is 320 / 2 = 160 pixels wide.
    EXPECT_DOUBLE_EQ(graph.m_dScaleX, 160.0);
}

TEST_F(GraphFixture, AutoScaledFormStepsWithTheSpan)
{
    const struct {
        double span, step;
    } cases[] = {{0.8, 0.1}, {2, 0.2}, {4, 0.5}, {9, 1}};
    constexpr COLORREF kCurve = Rgb(200, 0, 0);
    for (const auto& c : cases) {
        graph.m_bSymmetric = false;
        const std::vector<double> values{0.0, c.span};
        Draw([&](QPainter* dc) { graph.Draw(2, values.data(), dc, kCurve); });
        // Labels and scale are compared with the shared scale arithmetic, while the table pins the
        // step, so a change in that arithmetic is noticed too.
        const qln::controls::ScaleFrame frame = qln::controls::ComputeScaleFrame(0.0, c.span);
        EXPECT_DOUBLE_EQ(frame.step, c.step) << c.span;
        const int decimals = qln::controls::LabelDecimals(c.span);
        const auto texts = Texts();
        ASSERT_GE(texts.size(), 2U);
        // This form labels from the top down, starting with the rounded maximum.
        EXPECT_EQ(texts[0], qln::controls::FormatLabel(frame.roundedMax, decimals)) << c.span;
        EXPECT_EQ(texts[1], qln::controls::FormatLabel(frame.roundedMax - c.step, decimals)) << c.span;
        EXPECT_DOUBLE_EQ(graph.m_dScaleY, 240 / (frame.roundedMax - frame.roundedMin));
        // The first value (0) sits one step above the bottom.
        EXPECT_EQ(At(40, 270 - static_cast<int>((0 - frame.roundedMin) * graph.m_dScaleY)), kCurve) << c.span;
    }
    // Equal values are moved apart; an unplaced graph takes the owner's area.
    CDoubleGraph unplaced(&control);
    unplaced.m_bSymmetric = false;
    const std::vector<double> flat{3.0, 3.0, 3.0};
    Draw([&](QPainter* dc) { unplaced.Draw(3, flat.data(), dc, kCurve); });
    // Three equal values have no span and would otherwise lead to a division by zero. Only the
    // sign is tested because the size depends on the owner's area.
    EXPECT_GT(unplaced.m_dScaleY, 0);
}

}  // namespace

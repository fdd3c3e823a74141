// The zoom plot of double curves, read from its cached picture and from the
// texts it drew, and the picture view dialog of the star test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "ViewerTestSupport.h"
#include "qln_test_root.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "controls/PictureViewControl.h"
#include "pictures/Picture.h"
#include "viewer/dialogs/HorizontalZoomDouble.h"
#include "viewer/dialogs/PictureViewDlg.h"

using qln::controls::CDrawRecorder;
using qln::controls::Rgb;
using qln::viewer::CHorizontalZoomDouble_Control;
using qln::viewer::CPictureView_Dialog;

namespace {

// A control of 400 x 300 drawn pixels: margins 40 and 30, a plot of 320 x
// 240 pixels, the slider band from row 8 to row 22, the arrow boxes from
// column 26 to 40 and from 361 to 374.
constexpr int kW = 400;
constexpr int kH = 300;
constexpr int kMx = 40;
// The plot therefore spans rows 30 to 270, with the zero line on row 150.
constexpr int kMy = 30;
// A row inside the slider band, used to hit the thumb, the bar and the arrow boxes.
constexpr int kBandY = 15;

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kThumb = qRgb(0, 255, 0);

// Drives the control without a window system: the tests call its mouse handlers directly, then
// read the fields, the cached picture and the texts caught by the recorder.
class ZoomPlot : public ::testing::Test {
protected:
    // The widget is one pixel larger each way than the drawn 400 x 300. The recorder is installed
    // last, after InitControl, and the one before it is kept for TearDown.
    void SetUp() override
    {
        (void)viewertest::App();
        plot = std::make_unique<CHorizontalZoomDouble_Control>();
        plot->resize(kW + 1, kH + 1);
        plot->InitControl();
        previous = qln::controls::SetDrawRecorder(&recorder);
    }
    // The recorder is a member, so it must be taken out before the fixture is destroyed.
    void TearDown() override { qln::controls::SetDrawRecorder(previous); }

    // n values of v on channel row (row 0 gives the data length).
    void Fill(int row, int n, double v, bool wrap = false)
    {
        // A negative n would turn into a huge size_t, hence the limit at 0; SetChannel below still
        // gets n as given.
        values[row].assign(static_cast<size_t>(std::max(n, 0)), v);
        plot->SetChannel(row, ("ch" + std::to_string(row)).c_str(), CHorizontalZoomDouble_Control::DefaultColour(row),
                         values[row].data(), n);
        // Written straight into the channel after SetChannel, so a test redraws before it looks at
        // the wrapped curve.
        plot->m_channels[static_cast<size_t>(row)].wrap = wrap;
    }
    // Reads the picture of the last drawing. After a field is changed by hand, Redraw has to run
    // first.
    QRgb Pixel(int x, int y) const { return plot->CachedImage()->pixel(x, y); }
    // Rows from..to - 1 of column x that hold colour.
    std::vector<int> RowsOf(int x, QRgb colour, int from = 0, int to = kH) const
    {
        std::vector<int> rows;
        for (int y = from; y < to; ++y)
            if (Pixel(x, y) == colour)
                rows.push_back(y);
        return rows;
    }
    // A click is sent as its release alone, since zoom, legend, arrows and paging act on button
    // up. Only dragging needs OnLButtonDown before it.
    void Up(int x, int y) { plot->OnLButtonUp(0, QPoint(x, y)); }
    void RightUp(int x, int y) { plot->OnRButtonUp(0, QPoint(x, y)); }
    int LegendY(int line) const { return kMy + line * plot->TextLineHeight() + plot->TextLineHeight() / 2; }

    std::unique_ptr<CHorizontalZoomDouble_Control> plot;
    std::vector<double> values[CHorizontalZoomDouble_Control::kChannels];
    CDrawRecorder recorder;
    CDrawRecorder* previous = nullptr;
};

}  // namespace

TEST_F(ZoomPlot, StartsEmptyWithItsScaleValues)
{
    // A new control has length 0 but -1 for centre, zoom and the channels' counts, so "never set"
    // can be told from a channel set with 0 values.
    EXPECT_EQ(plot->m_iDataLength, 0);
    EXPECT_EQ(plot->m_iCenter, -1);
    EXPECT_EQ(plot->m_iZoom, -1);
    EXPECT_EQ(plot->m_dTopValue, 5.0);
    EXPECT_EQ(plot->m_dBottomValue, -5.0);
    for (int row = 0; row < CHorizontalZoomDouble_Control::kChannels; ++row) {
        const auto& c = plot->m_channels[static_cast<size_t>(row)];
        EXPECT_EQ(c.count, -1);
        EXPECT_FALSE(c.show || c.wrap);
        EXPECT_TRUE(c.name.empty() && c.values.empty());
    }
    EXPECT_EQ(CHorizontalZoomDouble_Control::DefaultColour(0), Rgb(255, 0, 0));
    EXPECT_EQ(CHorizontalZoomDouble_Control::DefaultColour(4), Rgb(0, 255, 0));
    EXPECT_EQ(CHorizontalZoomDouble_Control::DefaultColour(14), Rgb(0, 0, 255));
}

TEST_F(ZoomPlot, SetChannelOnRowZeroSetsLengthZoomAndCentre)
{
    // A zoom other than 1, to show that setting row 0 resets it. The centre becomes 101 / 2 = 50.
    plot->m_iZoom = 8;
    Fill(0, 101, 1.0);
    EXPECT_EQ(plot->m_iDataLength, 101);
    EXPECT_EQ(plot->m_iZoom, 1);
    EXPECT_EQ(plot->m_iCenter, 50);
    plot->m_iCenter = 7;
    // Any other row stores its values and leaves length and centre alone, even with a shorter
    // count.
    Fill(3, 40, 2.0);
    EXPECT_EQ(plot->m_iDataLength, 101);
    EXPECT_EQ(plot->m_iCenter, 7);
    EXPECT_EQ(plot->m_channels[3].values.size(), 40u);
    EXPECT_TRUE(plot->m_channels[3].show);
    // A count of 0 with values keeps none and leaves no data to draw.
    const double some[3] = {1, 2, 3};
    plot->SetChannel(0, "", Rgb(1, 2, 3), some, 0);
    EXPECT_EQ(plot->m_iDataLength, 0);
    EXPECT_TRUE(plot->m_channels[0].values.empty());
    EXPECT_TRUE(plot->m_channels[0].name.empty());
    recorder.Clear();
    ASSERT_TRUE(plot->Redraw());
    // The scale numbers fill at least four characters, hence the blank before 5.0 and none before
    // -5.0. No legend name is drawn without data.
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{" 5.0 pix", "0 pix", "-5.0 pix"}));
}

TEST_F(ZoomPlot, ScaleTextsAreCourierNewAtAFifthOfTheHeightBelowTheMargin)
{
    Fill(0, 100, 0.0);
    // 12.25 is exact in binary and lies halfway between two tenths; it is rounded to the even one,
    // which gives "12.2".
    plot->m_dTopValue = 12.25;
    plot->m_dBottomValue = -0.5;
    recorder.Clear();
    plot->Redraw();
    const auto* top = recorder.Find("12.2 pix");
    const auto* zero = recorder.Find("0 pix");
    const auto* bottom = recorder.Find("-0.5 pix");
    // Find yields null for a text that was not drawn, so this must hold before the pointers are
    // used.
    ASSERT_TRUE(top && zero && bottom);
    EXPECT_EQ(top->face, "Courier New");
    EXPECT_EQ(top->fontHeight, kH / 25);
    EXPECT_EQ(top->x, kW - kMx + 5);
    const int lh = plot->TextLineHeight();
    // Each scale text is centred on its row, half a text height above 30, 150 and 270.
    EXPECT_EQ(top->y, kMy - lh / 2);
    EXPECT_EQ(zero->y, kH / 2 - lh / 2);
    EXPECT_EQ(bottom->y, kH - kMy - lh / 2);
    ASSERT_TRUE(recorder.Find("ch0"));
    EXPECT_EQ(recorder.Find("ch0")->colour, Rgb(255, 0, 0));
}

// Fewer than two indices: frame, slider and scales, and of the mouse only
// the legend and the arrows do anything.
class ZoomPlotShortData : public ZoomPlot, public ::testing::WithParamInterface<int> {};

TEST_P(ZoomPlotShortData, ShowsFrameSliderAndScalesOnly)
{
    Fill(0, GetParam(), 3.0);
    // The mark would be valid for a length of 1, yet no cross may appear: the loop over the
    // columns below finds neither a red curve nor a red mark.
    plot->m_marks = {0};
    recorder.Clear();
    ASSERT_TRUE(plot->Redraw());
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{" 5.0 pix", "0 pix", "-5.0 pix"}));
    // The left frame line, read ten rows below the middle so that the zero line cannot stand in
    // for it.
    EXPECT_EQ(Pixel(kMx, kH / 2 + 10), qRgb(0, 0, 0));
    // The thumb covers the bar but for its top row.
    EXPECT_EQ(Pixel(kMx + 10, 8), qRgb(150, 150, 255));
    EXPECT_EQ(Pixel(kMx + 10, kBandY), kThumb);
    EXPECT_EQ(Pixel(367, kBandY), qRgb(150, 255, 150));
    for (int x = kMx + 1; x < kW - kMx; x += 7)
        EXPECT_TRUE(RowsOf(x, kRed).empty()) << x;

    const int zoom = plot->m_iZoom;
    const int centre = plot->m_iCenter;
    // A copy of the image, not the pointer, since the handlers draw into the cached picture
    // itself.
    const QImage before = *plot->CachedImage();
    // Zoom in, zoom out, a drag and the cursor read-out: nothing.
    Up(kW / 2, kH / 2);
    RightUp(kW / 2, kH / 2);
    // Pressed on the thumb, where longer data would start a drag.
    plot->OnLButtonDown(0, QPoint(plot->ThumbRect().left + 1, kBandY));
    plot->OnMouseMove(0, QPoint(kW - kMx - 5, kBandY));
    plot->OnMouseMove(0, QPoint(kW / 2, kH / 2));
    EXPECT_EQ(plot->m_iZoom, zoom);
    EXPECT_EQ(plot->m_iCenter, centre);
    EXPECT_EQ(*plot->CachedImage(), before);
    // With length 0 there is no index to step to and no channel to switch; the rest is for length
    // 1.
    if (GetParam() < 1)
        return;
    // The legend still switches, the arrow steps at least one index.
    Up(20, LegendY(0));
    EXPECT_FALSE(plot->m_channels[0].show);
    // The step 1 / 1 / 10 is 0 and is raised to 1. Half a view is 1 / 2 = 0, so the centre may go
    // from 0 to 1 and back.
    Up(367, kBandY);
    EXPECT_EQ(plot->m_iCenter, 1);
    Up(33, kBandY);
    EXPECT_EQ(plot->m_iCenter, 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ZoomPlotShortData, ::testing::Values(0, 1));

TEST_F(ZoomPlot, ZoomInStopsBelowTenIndicesZoomOutAtOne)
{
    Fill(0, 100, 0.0);
    // At zoom 8 the view holds 100 / 8 = 12 indices and may be halved once more. At 16 it holds 6,
    // and the fifth click changes nothing.
    const int expectedIn[] = {2, 4, 8, 16, 16};
    for (int z : expectedIn) {
        Up(kW / 2, kH / 2);
        EXPECT_EQ(plot->m_iZoom, z);
    }
    const int expectedOut[] = {8, 4, 2, 1, 1};
    for (int z : expectedOut) {
        RightUp(kW / 2, kH / 2);
        EXPECT_EQ(plot->m_iZoom, z);
    }
    // Outside the plot area a right click does not zoom out.
    Up(kW / 2, kH / 2);
    // Column 39 and row 271 are each one pixel outside the plot, so the zoom of 2 from the click
    // before must stay.
    RightUp(kMx - 1, kH / 2);
    RightUp(kW / 2, kH - kMy + 1);
    EXPECT_EQ(plot->m_iZoom, 2);
}

TEST_F(ZoomPlot, ZoomInCentresOnTheClickedIndex)
{
    Fill(0, 100, 0.0);
    // A quarter of the plot right of the middle: 100 x 80 / 320 = 25 indices on.
    Up(kW / 2 + 80, kH / 2);
    EXPECT_EQ(plot->m_iCenter, 75);
    EXPECT_EQ(plot->m_iZoom, 2);
    // Near the right end the centre stays a quarter view (12) inside.
    Up(kW - kMx, kH / 2);
    // The click lies 160 pixels right of the middle, which at zoom 2 is 25 indices: 75 + 25 = 100
    // is pulled back to 100 - 12 = 88.
    EXPECT_EQ(plot->m_iZoom, 4);
    EXPECT_EQ(plot->m_iCenter, 88);
    // Zooming out keeps the view inside the data: 100 / 4 = 25 from the end.
    RightUp(kW / 2, kH / 2);
    EXPECT_EQ(plot->m_iCenter, 75);
    EXPECT_EQ(plot->m_iZoom, 2);
    RightUp(kW / 2, kH / 2);
    // At zoom 1 the view is the whole data, so the middle is the one centre left.
    EXPECT_EQ(plot->m_iCenter, 50);
}

TEST_F(ZoomPlot, LegendClickTogglesOnlyTheLineUnderTheCursor)
{
    Fill(0, 100, 1.0);
    Fill(1, 100, -1.0);
    plot->SetChannel(2, "empty", Rgb(0, 0, 255), nullptr, 0);
    Fill(3, 100, 2.0);
    plot->Redraw();
    for (int line : {1, 3, 0}) {
        // The flags are noted before each click, so the check covers the clicked channel turning
        // over and the other three staying as they were.
        const bool was[4] = {plot->m_channels[0].show, plot->m_channels[1].show, plot->m_channels[2].show,
                             plot->m_channels[3].show};
        Up(20, LegendY(line));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(plot->m_channels[static_cast<size_t>(c)].show, c == line ? !was[c] : was[c]) << line << c;
    }
    // Channel 1 is hidden now: its curve at -1 (row 174) is gone.
    EXPECT_TRUE(RowsOf(kW / 2, qRgb(0, 255, 0), kMy).empty());
    // The empty channel's flag switches, the picture stays as it was.
    const QImage before = *plot->CachedImage();
    Up(20, LegendY(2));
    EXPECT_FALSE(plot->m_channels[2].show);
    EXPECT_EQ(*plot->CachedImage(), before);
    // Left of the legend column and below the fifteen lines nothing switches.
    Up(4, LegendY(0));
    // Channel 0 was switched off in the loop, so a stray hit on its line would show it again.
    Up(20, LegendY(20));
    EXPECT_FALSE(plot->m_channels[0].show);
}

// A constant curve and the one row it must be drawn on.
struct WrapCase {
    double value;
    bool wrap;
    int row;
};

class ZoomPlotWrap : public ZoomPlot, public ::testing::WithParamInterface<WrapCase> {};

// One unit is a tenth of the plot height (24 rows), 0 lies on row 150.
TEST_P(ZoomPlotWrap, ValuesBeyondFiveUnitsWrapOrLeaveThePlot)
{
    const WrapCase& c = GetParam();
    Fill(0, 100, c.value, c.wrap);
    plot->Redraw();
    // The whole column is searched, not just the plot, so a curve that leaves the plot is found
    // too, and a second red row would fail.
    EXPECT_EQ(RowsOf(kW / 2, kRed), std::vector<int>{c.row});
}

// The row is 150 - 24 x value: 2 gives 102, and 6 without wrap gives 6, above the plot's top at
// 30. Wrapping shifts by ten units until the value fits: 6 becomes -4 on row 246, -6 becomes 4 on
// row 54, and 16 also ends at -4.
INSTANTIATE_TEST_SUITE_P(Cases, ZoomPlotWrap,
                         ::testing::Values(WrapCase{6.0, true, 246}, WrapCase{-4.0, false, 246},
                                           WrapCase{6.0, false, 6}, WrapCase{2.0, true, 102},
                                           WrapCase{-6.0, true, 54}, WrapCase{16.0, true, 246}));

// left is the thumb's first column, right the first one after it.
struct ThumbCase {
    int zoom;
    int centre;
    int left;
    int right;
};

class ZoomPlotThumb : public ZoomPlot, public ::testing::WithParamInterface<ThumbCase> {};

// 100 indices over 320 pixels: the thumb is the plot width / zoom (at least
// 5) wide, centred at 40 + 3.2 x centre.
TEST_P(ZoomPlotThumb, PositionAndWidthFollowZoomAndCentre)
{
    const ThumbCase& c = GetParam();
    Fill(0, 100, 0.0);
    // Set after Fill, which resets zoom and centre through row 0. Fields written by hand are not
    // limited to the data, so the thumb can hang over the ends of the slider.
    plot->m_iZoom = c.zoom;
    plot->m_iCenter = c.centre;
    plot->Redraw();
    EXPECT_EQ(plot->ThumbRect().left, c.left);
    EXPECT_EQ(plot->ThumbRect().right, c.right);
    EXPECT_EQ(plot->ThumbRect().top, 9);
    EXPECT_EQ(plot->ThumbRect().bottom, 22);
    // The first and last thumb columns are read where they lie inside the picture; cases such as
    // left = -88 have no pixel there.
    for (int x : {c.left, c.right - 1})
        if (x >= 0 && x < kW)
            EXPECT_EQ(Pixel(x, kBandY), kThumb) << x;
    if (c.right < kW)
        EXPECT_NE(Pixel(c.right, kBandY), kThumb);
}

// Zoom 8 at centre 10: the middle is 40 + 32 = 72 and the width 320 / 8 = 40, so 52 to 92. At zoom
// 128 the width would be 2 and is raised to 5, so 198 to 203.
INSTANTIATE_TEST_SUITE_P(Cases, ZoomPlotThumb,
                         ::testing::Values(ThumbCase{1, 10, -88, 232}, ThumbCase{1, 50, 40, 360},
                                           ThumbCase{1, 90, 168, 488}, ThumbCase{2, 10, -8, 152},
                                           ThumbCase{2, 50, 120, 280}, ThumbCase{2, 90, 248, 408},
                                           ThumbCase{8, 10, 52, 92}, ThumbCase{8, 50, 180, 220},
                                           ThumbCase{8, 90, 308, 348}, ThumbCase{128, 50, 198, 203}));

// One arrow click: the state before it, the arrow used, and the centre expected after it.
struct ArrowCase {
    int length;
    int zoom;
    int centre;
    bool right;
    int expected;
};

class ZoomPlotArrow : public ZoomPlot, public ::testing::WithParamInterface<ArrowCase> {};

// A step of data length / zoom / 10 (at least 1), kept between half a view
// and the data length less half a view.
TEST_P(ZoomPlotArrow, StepsATenthOfTheView)
{
    const ArrowCase& c = GetParam();
    Fill(0, c.length, 0.0);
    // Has to follow Fill, which puts zoom and centre back to their start values.
    plot->m_iZoom = c.zoom;
    plot->m_iCenter = c.centre;
    plot->Redraw();
    Up(c.right ? 367 : 33, kBandY);
    EXPECT_EQ(plot->m_iCenter, c.expected);
    EXPECT_EQ(plot->m_iZoom, c.zoom);
}

// At length 100 and zoom 2 the step is 5 and half a view is 25, so 27 goes to 25 instead of 22,
// and 73 to 75 instead of 78. At length 30 and zoom 8 the step 3 / 10 = 0 becomes 1, and half a
// view of 1 stops the centre at 29.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomPlotArrow,
    ::testing::Values(ArrowCase{100, 2, 50, false, 45}, ArrowCase{100, 2, 50, true, 55},
                      ArrowCase{100, 2, 27, false, 25}, ArrowCase{100, 2, 73, true, 75},
                      // Zoom 1 has no room to move.
                      ArrowCase{100, 1, 50, false, 50}, ArrowCase{100, 1, 50, true, 50},
                      // A view of 3 indices still steps one.
                      ArrowCase{30, 8, 10, false, 9}, ArrowCase{30, 8, 10, true, 11},
                      ArrowCase{30, 8, 29, true, 29},
                      // Right of a centre below half a view: a quarter view.
                      ArrowCase{100, 2, 0, true, 12}, ArrowCase{1000, 4, 500, false, 475}));

TEST_F(ZoomPlot, ArrowsActOnlyWithinTheSliderBand)
{
    Fill(0, 100, 0.0);
    // Zoom 2 leaves room on both sides of 50, so a click that did reach an arrow would show.
    plot->m_iZoom = 2;
    plot->Redraw();
    // Rows 35 and 2 are below and above the band, in the columns of the left and right arrow.
    Up(33, kBandY + 20);
    Up(367, 2);
    EXPECT_EQ(plot->m_iCenter, 50);
}

TEST_F(ZoomPlot, SliderClicksBesideTheThumbPageByTheViewWidth)
{
    Fill(0, 1000, 0.0);
    plot->m_iZoom = 8;
    plot->m_iCenter = 500;
    plot->Redraw();
    // View 125, half 62.
    Up(plot->ThumbRect().right + 5, kBandY);
    EXPECT_EQ(plot->m_iCenter, 625);
    // ThumbRect is asked again for each click, as the thumb has moved with the centre.
    Up(plot->ThumbRect().left - 5, kBandY);
    EXPECT_EQ(plot->m_iCenter, 500);
    // The four clicks ask for 375, 250, 125 and 0; the last one is held at half a view, 62.
    Up(kMx + 1, kBandY);
    Up(kMx + 1, kBandY);
    Up(kMx + 1, kBandY);
    Up(kMx + 1, kBandY);
    EXPECT_EQ(plot->m_iCenter, 62);
    // On the thumb nothing moves.
    Up(plot->ThumbRect().left + 1, kBandY);
    EXPECT_EQ(plot->m_iCenter, 62);
    EXPECT_EQ(plot->m_iZoom, 8);
}

TEST_F(ZoomPlot, DraggingTheThumbMovesTheCentreWithinTheData)
{
    Fill(0, 100, 0.0);
    // The thumb is now 320 / 4 = 80 wide and spans columns 160 to 240, so the press at column 42
    // misses it and the one at 200 hits.
    plot->m_iZoom = 4;
    plot->Redraw();
    // Off the thumb a drag does not start.
    plot->OnLButtonDown(0, QPoint(kMx + 2, kBandY));
    plot->OnMouseMove(0, QPoint(kMx + 100, kBandY));
    EXPECT_EQ(plot->m_iCenter, 50);
    plot->OnLButtonDown(0, QPoint(kW / 2, kBandY));
    EXPECT_TRUE(plot->m_bDragging);
    plot->OnMouseMove(0, QPoint(kMx + 96, kBandY));
    // The cursor's distance from the slider's left end sets the centre: 96 x 100 / 320 = 30.
    EXPECT_EQ(plot->m_iCenter, 30);
    plot->OnMouseMove(0, QPoint(kMx + 2, kBandY));
    // 2 x 100 / 320 is 0, held at half a view: 25 / 2 = 12. The upper limit below is 100 - 12 =
    // 88.
    EXPECT_EQ(plot->m_iCenter, 12);
    plot->OnMouseMove(0, QPoint(kW, kBandY));
    EXPECT_EQ(plot->m_iCenter, 88);
    EXPECT_EQ(plot->ThumbRect().left, kMx + 88 * 320 / 100 - 40);
    // Released on the thumb, so that the same event does not also count as a paging click beside
    // it.
    plot->OnLButtonUp(0, QPoint(plot->ThumbRect().left + 1, kBandY));
    EXPECT_FALSE(plot->m_bDragging);
    plot->OnMouseMove(0, QPoint(kMx + 96, kBandY));
    EXPECT_EQ(plot->m_iCenter, 88);
}

TEST_F(ZoomPlot, CursorReadOutStaysInThePictureUntilTheNextRedraw)
{
    Fill(0, 100, 0.0);
    plot->m_iZoom = 2;
    plot->Redraw();
    const QImage clean = *plot->CachedImage();
    recorder.Clear();
    // 50 x 80 / 320 = 12 indices right of the centre.
    plot->OnMouseMove(0, QPoint(kW / 2 + 80, kH / 2));
    ASSERT_EQ(recorder.Texts(), std::vector<std::string>{"  62  "});
    EXPECT_EQ(recorder.texts[0].x, 5);
    EXPECT_EQ(recorder.texts[0].y, 2);
    // The number is written into the cached picture itself, not over it at paint time.
    EXPECT_NE(*plot->CachedImage(), clean);
    // Outside the plot nothing is written.
    recorder.Clear();
    plot->OnMouseMove(0, QPoint(kMx - 1, kH / 2));
    plot->OnMouseMove(0, QPoint(kW / 2, kMy - 1));
    EXPECT_TRUE(recorder.texts.empty());
    // Redraw builds the picture from the start, which is what removes the number.
    plot->Redraw();
    EXPECT_EQ(*plot->CachedImage(), clean);
}

TEST_F(ZoomPlot, BackgroundColoursAreReadOnlyAsFarAsTheyGo)
{
    Fill(0, 100, 0.0);
    // The curve is hidden so that its pixels do not break the background column.
    plot->m_channels[0].show = false;
    // The caller's colours cover the first ten indices only.
    std::vector<int> colours(10, static_cast<int>(CHorizontalZoomDouble_Control::kNoColour));
    colours[5] = static_cast<int>(Rgb(255, 200, 0));
    // Ten colours for 100 indices: from index 10 on the drawing must do without, not read past the
    // end.
    plot->m_backgroundColours = colours;
    plot->Redraw();
    // x(5) = 40 + 160 + int((5 - 50) x 320 / 99) = 55.
    const std::vector<int> rows = RowsOf(55, qRgb(255, 200, 0));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), kMy + 2);
    EXPECT_EQ(rows.back(), kMy + 239);
    // Column 58 is index 6: 200 - int(44 x 320 / 99) = 58. It has no colour, so the stripe of
    // index 5 ends before it.
    EXPECT_TRUE(RowsOf(58, qRgb(255, 200, 0)).empty());
}

TEST_F(ZoomPlot, MarksOutsideTheDataGetNoCross)
{
    Fill(0, 100, 0.0);
    plot->m_channels[0].show = false;
    // One mark below the data, one inside, one just past the last index 99 and one far outside.
    plot->m_marks = {-5, 50, 100, 100000};
    plot->Redraw();
    int redColumns = 0;
    for (int x = kMx + 1; x < kW - kMx; ++x)
        for (int y = kMy; y < kMy + 25; ++y)
            if (Pixel(x, y) == kRed) {
                EXPECT_NEAR(x, kW / 2, 10);
                // The break counts a column once, however many red pixels it has.
                ++redColumns;
                break;
            }
    EXPECT_GT(redColumns, 3);
}

TEST_F(ZoomPlot, WaitingShowsThePleaseWaitMessageInsteadOfTheCurves)
{
    Fill(0, 100, 1.0);
    // The mode replaces the legend as well as the curves: "ch0" is not among the texts expected
    // below.
    plot->m_bWaiting = true;
    plot->m_waitingText = "Sweep 3";
    recorder.Clear();
    plot->Redraw();
    EXPECT_EQ(recorder.Texts(),
              (std::vector<std::string>{" 5.0 pix", "0 pix", "-5.0 pix", "Please Wait", "Sweep 3"}));
    const auto* wait = recorder.Find("Please Wait");
    EXPECT_EQ(wait->colour, Rgb(255, 0, 0));
    EXPECT_EQ(wait->x, kW / 2);
    EXPECT_EQ(wait->y, kH / 4);
    EXPECT_EQ(wait->fontHeight, kH / 20);
    // The curve at 1 would cross row 126.
    EXPECT_TRUE(RowsOf(kW - kMx - 10, kRed, 100, 140).empty());
}

TEST_F(ZoomPlot, ValuesOfAnyMagnitudeAndShortChannelsDrawSafely)
{
    Fill(0, 100, 0.0);
    // NaN, infinity and -1e300 fit no int, and converting such a double is undefined in C++, so a
    // row has to be checked before it becomes a pixel number.
    values[0][10] = std::numeric_limits<double>::quiet_NaN();
    values[0][11] = std::numeric_limits<double>::infinity();
    values[0][12] = -1e300;
    plot->SetChannel(0, "wild", Rgb(255, 0, 0), values[0].data(), 100);
    // Taking off ten units at a time would never bring -1e300 into range, as a double that large
    // does not change by adding 10.
    plot->m_channels[0].wrap = true;
    // Channel 1 holds fewer values than the data: its curve ends with them.
    Fill(1, 5, 1.0);
    plot->m_iDataLength = 100;
    EXPECT_TRUE(plot->Redraw());
    // The search starts at kMy because the slider's thumb above the plot is the same green as this
    // curve.
    EXPECT_TRUE(RowsOf(kW / 2, qRgb(0, 255, 0), kMy).empty());
    // The five values reach to column 200 - int(46 x 320 / 99) = 52, so column 45 still crosses
    // the curve.
    EXPECT_FALSE(RowsOf(kMx + 5, qRgb(0, 255, 0), kMy).empty());
}

TEST_F(ZoomPlot, ThreeCurvesWithBackgroundAndMarksLookAsReviewed)
{
    std::vector<double> a(300), b(300), c(300);
    for (int i = 0; i < 300; ++i) {
        // The curves differ on purpose: a sine that stays inside the scale, a line from -3 to
        // nearly 3, and a cosine of height 7 that passes 5 and has to wrap.
        a[static_cast<size_t>(i)] = 3.0 * std::sin(i / 20.0);
        b[static_cast<size_t>(i)] = 0.02 * i - 3.0;
        c[static_cast<size_t>(i)] = 7.0 * std::cos(i / 35.0);
    }
    plot->SetChannel(0, "X", Rgb(255, 0, 0), a.data(), 300);
    plot->SetChannel(1, "Y", Rgb(0, 160, 0), b.data(), 300);
    plot->SetChannel(2, "W", Rgb(0, 0, 255), c.data(), 300);
    plot->m_channels[2].wrap = true;
    std::vector<int> colours(300, static_cast<int>(CHorizontalZoomDouble_Control::kNoColour));
    for (int i = 120; i < 160; ++i)
        colours[static_cast<size_t>(i)] = static_cast<int>(Rgb(255, 230, 180));
    plot->m_backgroundColours = colours;
    plot->m_marks = {40, 200};
    plot->Redraw();
    qlntest::ExpectLooksLikeReference(*plot->CachedImage(), VIEWER_REFERENCE_DIR, "zoom_plot_three_curves",
                                      "QLN_WRITE_VIEWER_REFERENCES");
}

namespace {

// Stands in for the print dialog: it sets the printer to write a PDF and answers true, as if the
// user had agreed.
class PdfChooser : public qln::controls::IPrintDialogSeam {
public:
    explicit PdfChooser(std::string path) : m_path(std::move(path)) {}
    bool Choose(QPrinter& printer, QWidget*) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(m_path));
        printer.setResolution(72);
        return true;
    }

private:
    std::string m_path;
};

}  // namespace

// The printout: the owner's header lines above the plot's picture.
TEST_F(ZoomPlot, PrintsItsHeaderLinesAboveThePicture)
{
    Fill(0, 100, 1.0);
    plot->Redraw();
    plot->m_pTextArray = {"Star Test", "Sweep 3 of 5"};
    plat::testing::TempRoot root;
    const std::string pdf = root.sub("plot.pdf");
    PdfChooser chooser(pdf);
    // The seam points to a local object, so the old one is put back right after printing.
    auto* old = qln::controls::SetPrintDialogSeam(&chooser);
    recorder.Clear();
    plot->Print();
    qln::controls::SetPrintDialogSeam(old);
    std::vector<std::string> printed;
    // Texts drawn for the screen are recorded too; onPrinter picks out those that went to the
    // page.
    for (const auto& t : recorder.texts)
        if (t.onPrinter)
            printed.push_back(t.text);
    EXPECT_EQ(printed, (std::vector<std::string>{"Star Test", "Sweep 3 of 5"}));
    // file_size throws when the file is missing, so its existence is asserted first.
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
}

// The picture view dialog over a small picture and its marked copy.
class PictureViewDialog : public ::testing::Test {
protected:
    // Both pictures are grey, 1200 x 900; the copy alone gets a blue stripe over columns 590 to
    // 609, across the middle at 600. The colour at the centre thus tells which picture is shown.
    void SetUp() override
    {
        (void)viewertest::App();
        ASSERT_TRUE(picture.CreateFilled(100, 1200, 900, PIC_RGB, 200, 200, 200));
        ASSERT_TRUE(marked.Copy(picture));
        for (int y = 0; y < 900; ++y)
            for (int x = 590; x < 610; ++x)
                marked.SetPixel(x, y, 0, 0, 255);
    }
    // The dialogs get pointers to these two, so they live in the fixture and outlast any dialog of
    // a test.
    CPicture picture;
    CPicture marked;
};

TEST_F(PictureViewDialog, WithoutMarkedCopyTheBoxIsDisabled)
{
    // A null marked copy is allowed and means that there is nothing to switch to.
    CPictureView_Dialog dialog(&picture, nullptr);
    dialog.InitDialog();
    EXPECT_EQ(dialog.windowTitle(), "Picture View Dialog");
    EXPECT_EQ(dialog.objectName(), "13001");
    EXPECT_EQ(dialog.parent(), nullptr);
    EXPECT_EQ(dialog.View().objectName(), "13011");
    EXPECT_EQ(dialog.Info().objectName(), "13014");
    EXPECT_EQ(dialog.HorzBar().objectName(), "13012");
    EXPECT_EQ(dialog.VertBar().objectName(), "13013");
    EXPECT_EQ(dialog.ShowMarkedBox().objectName(), "13025");
    EXPECT_EQ(dialog.ShowMarkedBox().text(), "&View Marked Pic");
    EXPECT_FALSE(dialog.ShowMarkedBox().isEnabled());
    EXPECT_FALSE(dialog.View().m_bShowAlt);
    // The view refers to the caller's picture itself; it makes no copy.
    EXPECT_EQ(dialog.View().m_pPicture, &picture);
    // The panel shows the main view's information, linked both ways.
    EXPECT_TRUE(dialog.Info().m_bOverviewMode);
    EXPECT_EQ(dialog.Info().m_pMainView, &dialog.View());
    EXPECT_EQ(dialog.View().m_pOverview, &dialog.Info());
    ASSERT_NE(dialog.findChild<QWidget*>("2"), nullptr);
}

TEST_F(PictureViewDialog, TheBoxSwitchesBetweenMarkedCopyAndPicture)
{
    // The view is centred on 600, 450, the picture's middle, which lies in the blue stripe.
    CPictureView_Dialog dialog(&picture, &marked, 600, 450, 1);
    dialog.InitDialog();
    dialog.show();
    // Lets the show and paint events run, so that there is a cached picture to read.
    QApplication::processEvents();
    ASSERT_TRUE(dialog.ShowMarkedBox().isEnabled());
    EXPECT_TRUE(dialog.ShowMarkedBox().isChecked());
    EXPECT_TRUE(dialog.View().m_bShowAlt);
    // Fetches the image anew on every call, since a click on the box has it drawn again.
    auto centrePixel = [&] {
        const QImage* image = dialog.View().CachedImage();
        return image->pixel(image->width() / 2, image->height() / 2);
    };
    EXPECT_EQ(centrePixel(), qRgb(0, 0, 255));
    dialog.ShowMarkedBox().click();
    EXPECT_FALSE(dialog.View().m_bShowAlt);
    EXPECT_EQ(centrePixel(), qRgb(200, 200, 200));
    dialog.ShowMarkedBox().click();
    EXPECT_EQ(centrePixel(), qRgb(0, 0, 255));
}

TEST_F(PictureViewDialog, TheScrollBarsMoveTheMainView)
{
    CPictureView_Dialog dialog(&picture, &marked, 600, 450, 1);
    dialog.InitDialog();
    dialog.show();
    QApplication::processEvents();
    double x0 = 0, y0 = 0;
    dialog.View().GetCentre(x0, y0);
    dialog.HorzBar().triggerAction(QAbstractSlider::SliderPageStepAdd);
    double x1 = 0, y1 = 0;
    dialog.View().GetCentre(x1, y1);
    EXPECT_GT(x1, x0);
    // A bar moves its own axis alone; the other coordinate must stay exactly equal, not just
    // close.
    EXPECT_EQ(y1, y0);
    dialog.VertBar().triggerAction(QAbstractSlider::SliderSingleStepSub);
    double x2 = 0, y2 = 0;
    dialog.View().GetCentre(x2, y2);
    EXPECT_EQ(x2, x1);
    // A step back on the vertical bar moves the view up, towards smaller y.
    EXPECT_LT(y2, y1);
}

TEST_F(PictureViewDialog, EnterClosesAsOkExitAsCancel)
{
    {
        CPictureView_Dialog dialog(&picture, &marked);
        // Queued before DoModal, which blocks: the timer fires once the dialog's own event loop
        // runs.
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Return); });
        EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    }
    CPictureView_Dialog dialog(&picture, nullptr);
    EXPECT_EQ(dialog.ExitButton().text(), "&Exit");
    QTimer::singleShot(0, &dialog, [&] { dialog.ExitButton().click(); });
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
    // A second run sets nothing up again.
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    // The same dialog object is run a second time, and Escape ends it like the Exit button.
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
    EXPECT_FALSE(dialog.ShowMarkedBox().isEnabled());
}

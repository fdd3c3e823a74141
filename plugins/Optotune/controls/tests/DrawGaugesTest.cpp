// The value grid, the gauges, the light path band and the noise histogram,
// read from the owner's picture at the places the item arithmetic gives.
#include <cstring>
#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "optotune/controls/DrawGauges.h"
#include "optotune/controls/ItemMath.h"

using namespace qln::optotune;
using namespace optotunetest;
using qln::controls::CDrawnText;

namespace {

struct GaugesFixture : ItemFixture {
    // Expected colour of one row of a mark triangle, counted from its base. MarkRowColour gives
    // separate channels, and packing them lets a test compare the result directly with a pixel
    // from At.
    COLORREF Mark(int row, int height, bool red) const
    {
        const Rgb3 c = MarkRowColour(row, height, red);
        return Rgb(c.r, c.g, c.b);
    }
};

TEST_F(GaugesFixture, GridLabelsLinesAndTitle)
{
    // The range asked for is rounded up to a round end value: 0.02 gives an axis from -0.025 to
    // 0.025. The number of decimals follows that end value, not the range passed in.
    const struct {
        double range;
        std::vector<std::string> labels;
    } cases[] = {
        {5, {"-5.0", "0.0", "5.0"}},
        {0.25, {"-0.25", "0.00", "0.25"}},
        {0.02, {"-0.025", "0.000", "0.025"}},
    };
    for (const auto& c : cases) {
        CDrawGrid grid(&control);
        grid.SetPosition(0, 0, 400, 300);  // margins 40 and 30
        grid.m_strTitle = "Title";
        double step = 0;
        int e = 0;
        Draw([&](QPainter* dc) {
            e = control.m_iFontHeight;
            grid.Draw(dc, c.range, &step);
        });
        // Texts are compared in drawing order, so the labels must come from the lowest value
        // upwards and the title last.
        EXPECT_EQ(Texts(), (std::vector<std::string>{c.labels[0], c.labels[1], c.labels[2], "Title"}));
        // The plot is 300 - 2 * 30 = 240 rows high around row 150, so the end labels belong 120
        // rows away. Half the font height is subtracted because y is the top of the text.
        EXPECT_EQ(recording.texts.Find(c.labels[0])->y, 150 + 120 - e / 2);
        EXPECT_EQ(recording.texts.Find(c.labels[2])->y, 150 - 120 - e / 2);
        EXPECT_EQ(recording.texts.Find(c.labels[1])->x, 39);
        EXPECT_EQ(recording.texts.Find("Title")->y, 30 - e - 1);
        // The value handed back through step is half the axis span, so the 240 rows cover 2 *
        // step. For the range 5 this makes 24 pixels per unit.
        EXPECT_DOUBLE_EQ(grid.m_dScaleY, 240 / (2 * step));
        // Grid lines are 240 / 10 = 24 rows apart. The loop stops at 4 because the fifth line on
        // either side falls on the black outline.
        for (int k = -4; k <= 4; ++k)
            EXPECT_EQ(At(200, 150 + 24 * k), k == 0 ? kBlack : kLightGrey) << k;
        EXPECT_EQ(At(200, 150 + 12), kWhite);
        EXPECT_EQ(At(40, 100), kBlack);  // outline
    }
}

// Equal ends would give a span of zero to divide by. The axis then runs to the next index, so 7
// and 7 are labelled 7 and 8 at the two plot edges, 40 and 360.
TEST_F(GaugesFixture, IndexAxisLabelsFirstAndNextForEqualEnds)
{
    CDrawGrid grid(&control);
    grid.SetPosition(0, 0, 400, 300);
    Draw([&](QPainter* dc) { grid.DrawIndexAxis(dc, 7, 7); });
    EXPECT_EQ(Texts(), (std::vector<std::string>{"7", "8"}));
    EXPECT_EQ(recording.texts.Find("7")->x, 40);
    EXPECT_EQ(recording.texts.Find("8")->x, 360);
    EXPECT_EQ(At(40, 270 + 1), kBlack);  // tick
}

// When room is short the axis must leave out labels instead of letting them overlap.
TEST_F(GaugesFixture, NarrowIndexAxisSpacesItsLabels)
{
    CDrawGrid grid(&control);
    grid.SetPosition(10, 10, 120, 100);
    int width = 0;
    Draw([&](QPainter* dc) {
        // The widest number of the axis sets the spacing. It is measured inside the callback
        // because the extent depends on the painter that draws the labels.
        width = qln::controls::GdiTextExtent(*dc, "100").width();
        grid.DrawIndexAxis(dc, 0, 100);
    });
    const auto& texts = recording.texts.texts;
    // This stops the test before back() is called on an empty list, and makes sure the loop below
    // has at least one pair to compare.
    ASSERT_GE(texts.size(), 2U);
    // The end index 100 gets no label of its own here; the labels finish at 99.
    EXPECT_EQ(texts.back().text, "99");
    for (size_t i = 1; i < texts.size(); ++i)
        EXPECT_GE(texts[i].x - texts[i - 1].x, width) << texts[i].text;
}

TEST_F(GaugesFixture, GreenRedGaugeBoxGradientAndMark)
{
    const int x = 50, y = 40, w = 200, h = 20;
    const struct {
        double value, mark;
        // The mark turns red only when the value exceeds it. Equal values, such as 50 and 50,
        // still count as within the mark.
        bool red;
    } cases[] = {{100, 100, false}, {50, 50, false}, {60, 50, true}, {40, 50, false}};
    for (const auto& c : cases) {
        CDrawGreenRedRect gauge(&control);
        gauge.SetPosition(x, y, w, h);
        Draw([&](QPainter* dc) { gauge.Draw(dc, c.value, 100, c.mark); });
        const int t = x + GreenRedBoxRight(c.mark, 100, w);
        // The triangle's base lies h / 2 = 10 rows above the box, so y - 5 is its row 5.
        EXPECT_EQ(At(t, y - 5), Mark(5, h, c.red)) << c.value;
        // The colour runs from green at the left to red at the right over 200 columns. At column
        // 10 red is 255 * 10 / 200 = 12.75, cut to 12, and green is 242.25, cut to 242; column 190
        // mirrors this.
        EXPECT_EQ(At(x + 10, y + h - 5), Rgb(12, 242, 0));
        EXPECT_EQ(At(x + 190, y + 5 + 10), Rgb(242, 12, 0));
        const int vr = GreenRedBoxRight(c.value, 100, w);
        // A value equal to the maximum puts the right edge of the box almost at the left end,
        // where no outline is drawn. That case is therefore tested for the absence of black.
        if (vr > 4) {
            EXPECT_EQ(At(x + vr, y + 15), kBlack);
            EXPECT_EQ(At(x + vr - 1, y + 15), kBlack);  // h / 10 = 2 outlines
        } else {
            EXPECT_NE(At(x + 3, y + 15), kBlack);  // a full value boxes nothing
        }
    }
}

TEST_F(GaugesFixture, RedGreenRedPositionsFollowTheFormula)
{
    const int x = 100, y = 60, w = 200, h = 20;
    // The values cover zero, fractions, both signs and the full limit of 100, since the position
    // formula has to hold in all of these ranges.
    for (double v : {0.0, 0.5, 1.0, 10.0, -10.0, 100.0}) {
        CDrawRedGreenRedRect gauge(&control);
        gauge.SetPosition(x, y, w, h);
        // The mark stands at X(-mark).
        Draw([&](QPainter* dc) { gauge.Draw(dc, 1000, 100, -v); });
        // The horizontal axis is mirrored: drawing with -v puts the mark at GaugePosition(v). The
        // first argument, 1000, is larger than every mark here, so the mark stays green and one
        // colour serves all values.
        const int l = GaugePosition(v, x, w, 100);
        const COLORREF green = Mark(h / 2, h, false);
        // In row h / 2 = 10 the triangle is 18 pixels wide, from l - 9 to l + 8. Testing the
        // pixels on both sides of each edge catches a shift by a single pixel.
        EXPECT_EQ(At(l - 9, y), green) << v;
        EXPECT_EQ(At(l + 8, y), green) << v;
        EXPECT_NE(At(l - 10, y), green) << v;
        EXPECT_NE(At(l + 9, y), green) << v;
    }
    for (double v : {0.0, 0.5, 1.0, 10.0, -10.0, 100.0}) {
        CDrawRedGreenRedRect gauge(&control);
        gauge.m_bHorizontal = false;
        // A vertical gauge swaps the two lengths, so its long side of 200 runs along y. Its axis
        // is not mirrored, and the mark is passed as v without a change of sign.
        gauge.SetPosition(x, y, h, w);
        Draw([&](QPainter* dc) { gauge.Draw(dc, 1000, 100, v); });
        const int m = GaugePosition(v, y, w, 100);
        const COLORREF green = Mark(h / 2, h, false);
        EXPECT_EQ(At(x, m - 9), green) << v;
        EXPECT_EQ(At(x, m + 8), green) << v;
        EXPECT_NE(At(x, m - 10), green) << v;
        EXPECT_NE(At(x, m + 9), green) << v;
    }
}

TEST_F(GaugesFixture, RedGreenRedMarkColourSideAndLabels)
{
    const int x = 100, y = 60, w = 200, h = 20;
    // The mark is compared by magnitude with the first Draw argument, 1: 0.5 stays green, while 2
    // and -2 are both red. Grey overrides either colour.
    const struct {
        bool horizontal, outside, grey;
        double mark;
        bool red;
    } cases[] = {
        {true, true, false, 0.5, false}, {true, true, false, 2, true},    {true, true, false, -2, true},
        {true, false, false, 0.5, false}, {true, true, true, 0.5, false}, {false, true, false, 0.5, false},
        {false, true, false, 2, true},   {false, false, false, -2, true}, {false, true, true, 2, true},
    };
    for (const auto& c : cases) {
        CDrawRedGreenRedRect gauge(&control);
        gauge.m_bHorizontal = c.horizontal;
        gauge.m_bMarkOutside = c.outside;
        gauge.m_bGrey = c.grey;
        if (c.horizontal)
            gauge.SetPosition(x, y, w, h);
        else
            gauge.SetPosition(x, y, h, w);
        Draw([&](QPainter* dc) { gauge.Draw(dc, 1, 100, c.mark); });
        const COLORREF colour = Mark(2, h, c.red);
        // Two rows (columns) into the triangle from its base.
        COLORREF outsideSide, insideSide;
        // An outside mark has its base h / 2 = 10 pixels before the box edge, an inside one 10
        // pixels after it. Adding 2 reaches row 2 of the triangle, the row whose colour was
        // computed above.
        if (c.horizontal) {
            const int l = GaugePosition(-c.mark, x, w, 100);
            outsideSide = At(l, y - h / 2 + 2);
            insideSide = At(l, y + h / 2 + 2);
        } else {
            const int m = GaugePosition(c.mark, y, w, 100);
            outsideSide = At(x - h / 2 + 2, m);
            insideSide = At(x + h / 2 + 2, m);
        }
        const std::string what = std::string(c.horizontal ? "horizontal " : "vertical ") +
                                 (c.outside ? "outside " : "inside ") + std::to_string(c.mark);
        // A grey mark may show neither the green nor the red of that row, so both are ruled out.
        if (c.grey) {
            EXPECT_NE(outsideSide, colour) << what;
            EXPECT_NE(outsideSide, Mark(2, h, !c.red)) << what;
        } else {
            EXPECT_EQ(c.outside ? outsideSide : insideSide, colour) << what;
        }
        // Each step is labelled on both sides of zero, which is why every number comes in pairs.
        // Only the horizontal form writes the minus sign.
        const std::vector<std::string> labels =
            c.horizontal ? std::vector<std::string>{"0", "0", "1", "-1", "10", "-10", "100", "-100"}
                         : std::vector<std::string>{"0", "0", "1", "1", "10", "10", "100", "100"};
        EXPECT_EQ(Texts(), labels) << what;
        const CDrawnText* hundred = recording.texts.Find("100");
        // The labels move to the side away from the mark: below the box for an outside mark, above
        // it for an inside one. Positive 100 stands at GaugePosition(-100) because of the mirrored
        // axis.
        if (c.horizontal) {
            EXPECT_EQ(hundred->y, c.outside ? y + h + 5 : y - 5);
            EXPECT_EQ(hundred->x, GaugePosition(-100, x, w, 100) + 1);
        } else {
            EXPECT_EQ(hundred->x, c.outside ? x + h + 5 : x - 5);
        }
        EXPECT_EQ(hundred->colour, kGrayText);
        EXPECT_EQ(hundred->face == "Verdana" || !hundred->face.empty(), true);
    }
}

TEST_F(GaugesFixture, LightPathBandAndItsThreeLines)
{
    const int x = 10, y = 10, w = 300, h = 100;
    for (bool wide : {false, true}) {
        CDrawLightPathRect path(&control);
        path.SetPosition(x, y, w, h);
        path.m_iBand = 4;
        path.m_bWideBand = wide;
        Draw([&](QPainter* dc) { path.Draw(dc, 0, 0); });
        // Column x + 2 shows only the band. A band of 4 gives 4 white rows, and the wide form
        // gives five times as many, 20.
        EXPECT_EQ(RowsOf(x + 2, kWhite, y, y + h).size(), wide ? 20U : 4U);
        const auto green = RowsOf(x + 150, Rgb(0, 255, 0));
        const auto red = RowsOf(x + 150, Rgb(255, 0, 0));
        const auto blue = RowsOf(x + 150, Rgb(0, 0, 255));
        // Each line is 2 pixels thick. The sizes are asserted first because the next checks read
        // element 0.
        ASSERT_EQ(green.size(), 2U);
        ASSERT_EQ(red.size(), 2U);
        ASSERT_EQ(blue.size(), 2U);
        // From top to bottom the order is red, green, blue. With a distance of 3 and a thickness
        // of 2, one free row remains between neighbouring lines.
        EXPECT_EQ(green[0] - red[0], 3);
        EXPECT_EQ(blue[0] - green[0], 3);
        EXPECT_LE(std::abs(green[0] - (y + h / 2)), 1);
    }
    // An offset of one millimetre moves the lines by the band's pixels.
    CDrawLightPathRect path(&control);
    path.SetPosition(x, y, w, h);
    path.m_iBand = 4;
    // Five times the unit offset at a band of 4 pixels moves the lines by 5 * 4 = 20 rows.
    Draw([&](QPainter* dc) { path.Draw(dc, 165.35433070866142 * 5, 0); });
    const auto moved = RowsOf(x + 150, Rgb(0, 255, 0));
    // A second picture without an offset serves as the reference, so the test measures the shift
    // and does not depend on the exact centre row.
    Draw([&](QPainter* dc) { path.Draw(dc, 0, 0); });
    const auto centred = RowsOf(x + 150, Rgb(0, 255, 0));
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved[0] - centred[0], 20);
}

// Makes a line of pixels in which every byte has the same value. AddFrame takes a bare pointer, so
// the caller must pass the same pixel count and bytes per pixel again.
std::vector<uint8_t> Frame(int pixels, int bytesPerPixel, uint8_t value)
{
    return std::vector<uint8_t>(static_cast<size_t>(pixels * bytesPerPixel), value);
}

TEST_F(GaugesFixture, NoiseRingKeepsTheNewestFrames)
{
    CDraw_STD noise(&control);
    noise.SetPosition(0, 0, 400, 110);
    // This adds 3001 frames to a ring of 3000 slots, one more than fits. Each temporary buffer
    // ends with its statement, so the bytes checked below are read from the item's own storage.
    for (int k = 0; k <= 3000; ++k)
        noise.AddFrame(Frame(2, 3, static_cast<uint8_t>(k % 256)).data(), 3, 2);
    EXPECT_EQ(noise.m_iFrameCount, 3000);
    // Frame 3000 went into slot 0, so slot 1 is written next and the count stays at its limit.
    EXPECT_EQ(noise.m_iNextFrame, 1);
    EXPECT_EQ(noise.m_pFrames[0], 3000 % 256);  // the oldest slot holds the newest frame
    // A frame takes 2 * 3 = 6 bytes, so byte 6 is the start of slot 1, which still holds frame 1.
    EXPECT_EQ(noise.m_pFrames[6], 1);
    noise.m_iPixel = 0;
    Draw([&](QPainter* dc) { noise.Draw(dc); });
    EXPECT_EQ(Texts()[0], "3000");
}

TEST_F(GaugesFixture, NoiseHistogramOfOnePixel)
{
    CDraw_STD noise(&control);
    const int x = 20, y = 10, h = 110, m = 5;
    noise.SetPosition(x, y, 400, h);
    // The mean is 40 / 3 = 13.33. The squared deviations add up to 66.67, and dividing by n - 1 =
    // 2 gives 33.33, whose root is 5.77.
    for (uint8_t v : {10, 10, 20}) {
        std::vector<uint8_t> frame = Frame(3, 3, 99);
        frame[1 * 3 + 1] = v;  // pixel 1, channel 1
        noise.AddFrame(frame.data(), 3, 3);
    }
    // The channel is not set here, so the test also relies on channel 1 being the initial choice.
    noise.m_iPixel = 1;
    Draw([&](QPainter* dc) { noise.Draw(dc); });
    EXPECT_EQ(Texts(), (std::vector<std::string>{"3", "STD:  5.77", "AVG: 13.33"}));
    EXPECT_EQ(recording.texts.Find("STD:  5.77")->y, y + 30);
    EXPECT_EQ(recording.texts.Find("3")->x, x + m + 276);
    // The column for value v is at x + m + v. The most frequent value fills the whole height of
    // 110 - 2 * 5 = 100 rows; 20 occurs half as often as 10 and gets 50.
    EXPECT_EQ(RowsOf(x + m + 10, kBlack, y, y + h).size(), static_cast<size_t>(h - 2 * m));
    EXPECT_EQ(RowsOf(x + m + 20, kBlack, y, y + h).size(), static_cast<size_t>((h - 2 * m) / 2));
    // Bars stand on the bottom row of the field, so even a short one must reach y + h - m - 1.
    EXPECT_EQ(At(x + m + 20, y + h - m - 1), kBlack);
    EXPECT_EQ(At(x + m + 99, y + h - m - 1), kWhite);  // other pixels are not counted
    EXPECT_EQ(At(x + 2, y + 2), kFace);
}

TEST_F(GaugesFixture, NoiseHistogramRefusesWhatItDoesNotHold)
{
    CDraw_STD noise(&control);
    const int x = 20, y = 10, h = 110, m = 5;
    noise.SetPosition(x, y, 400, h);
    // No frame yet: the field and zeros.
    Draw([&](QPainter* dc) { noise.Draw(dc); });
    EXPECT_EQ(Texts(), (std::vector<std::string>{"0", "STD:  0.00", "AVG:  0.00"}));
    // The first accepted frame fixes the format, here 4 pixels of 3 bytes, which later frames have
    // to match.
    noise.AddFrame(Frame(4, 3, 50).data(), 3, 4);
    // Frames of another size are ignored (a larger one would not fit its slot).
    noise.AddFrame(Frame(4000, 3, 60).data(), 3, 4000);
    // These have a different pixel format, no data, or zero bytes per pixel. None may change the
    // count or the stored size.
    noise.AddFrame(Frame(4, 1, 60).data(), 1, 4);
    noise.AddFrame(nullptr, 3, 4);
    noise.AddFrame(Frame(4, 3, 60).data(), 0, 4);
    EXPECT_EQ(noise.m_iFrameCount, 1);
    EXPECT_EQ(noise.m_iPixels, 4);
    // One below the first pixel, one past the last of four, and far outside. The frame count is
    // still shown, but the statistics are zero and no bar appears.
    for (int pixel : {-1, 4, 1000}) {
        noise.m_iPixel = pixel;
        Draw([&](QPainter* dc) { noise.Draw(dc); });
        EXPECT_EQ(Texts(), (std::vector<std::string>{"1", "STD:  0.00", "AVG:  0.00"})) << pixel;
        EXPECT_TRUE(RowsOf(x + m + 50, kBlack, y, y + h).empty()) << pixel;
    }
    noise.m_iPixel = 2;
    // Channels run from 0 to 2. Unchecked, pixel 2 with channel 3 would read byte 9, which belongs
    // to pixel 3 and also holds 50, so a bar at 50 would give the mistake away.
    noise.m_iChannel = 3;
    Draw([&](QPainter* dc) { noise.Draw(dc); });
    EXPECT_TRUE(RowsOf(x + m + 50, kBlack, y, y + h).empty());
    noise.m_iChannel = 2;
    Draw([&](QPainter* dc) { noise.Draw(dc); });
    EXPECT_EQ(RowsOf(x + m + 50, kBlack, y, y + h).size(), static_cast<size_t>(h - 2 * m));
    EXPECT_EQ(Texts()[2], "AVG: 50.00");
}

TEST_F(GaugesFixture, NoiseRingOfALongLineStaysWithinItsBudget)
{
    CDraw_STD noise(&control);
    // 54 inches at 600 dpi in colour.
    const std::vector<uint8_t> line = Frame(32400, 3, 7);
    noise.AddFrame(line.data(), 3, 32400);
    // One line takes 32400 * 3 = 97200 bytes, and 3000 of them would need about 292 million. The
    // capacity therefore depends on the frame size and falls below 3000.
    EXPECT_EQ(noise.m_iCapacity, StdRingCapacity(32400 * 3));
    EXPECT_LT(noise.m_iCapacity, 3000);
    EXPECT_EQ(noise.m_iFrameCount, 1);
}

}  // namespace

namespace {

// Items drawn before they are placed, or placed with no or a negative size,
// draw what the arithmetic gives and touch nothing outside their buffers.
TEST_F(GaugesFixture, UnplacedAndEmptyItemsDrawSafely)
{
    // The rows are position and size: all -1, empty, negative, a single pixel, and a box smaller
    // than the items' margins.
    const int sizes[][4] = {{-1, -1, -1, -1}, {10, 10, 0, 0}, {10, 10, -20, -30}, {10, 10, 1, 1}, {5, 5, 3, 2}};
    for (const auto& size : sizes) {
        CDrawGrid grid(&control);
        CDrawGreenRedRect greenRed(&control);
        CDrawRedGreenRedRect redGreenRed(&control);
        CDrawRedGreenRedRect vertical(&control);
        vertical.m_bHorizontal = false;
        CDrawLightPathRect path(&control);
        path.m_iBand = 3;
        CDraw_STD noise(&control);
        const uint8_t frame[6] = {1, 2, 3, 4, 5, 6};
        // One frame and a valid pixel are supplied so that the noise item gets as far as drawing
        // its bar and does not stop for lack of data.
        noise.AddFrame(frame, 3, 2);
        noise.m_iPixel = 1;
        for (CBasicDrawItem* item : std::initializer_list<CBasicDrawItem*>{&grid, &greenRed, &redGreenRed, &vertical,
                                                                          &path, &noise})
            item->SetPosition(size[0], size[1], size[2], size[3]);
        Draw([&](QPainter* dc) {
            grid.Draw(dc, 5);
            // The calls from here on add bad arguments to the bad sizes: a zero range, reversed
            // index ends, limits of 0 or below 1, and marks and offsets far beyond what an int can
            // hold.
            grid.Draw(dc, 0);
            grid.DrawIndexAxis(dc, 0, 0);
            grid.DrawIndexAxis(dc, 5, -100);
            greenRed.Draw(dc, 50, 100, 60);
            greenRed.Draw(dc, 50, 0, 60);
            redGreenRed.Draw(dc, 1, 100, 2);
            redGreenRed.Draw(dc, 1, 0.1, 1e300);
            vertical.Draw(dc, -1, 0, -5);
            path.Draw(dc, 1e12, -1e12);
            noise.Draw(dc);
        });
        // The pictures are not compared. The calls have to return, and drawing must leave the
        // stored frame as it was.
        EXPECT_EQ(noise.m_iFrameCount, 1);
    }
}

}  // namespace

// The colour bar and the level diagram on the pixels of a page picture, and
// their value-to-position arithmetic without a painter.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "PagesTestSupport.h"
#include "controls/Gdi.h"
#include "lensguide/IndicatorItems.h"
#include "operator/OperatorPrompt.h"

using namespace qln::lensguide;
using namespace pagestest;

namespace {
QImage Page(int w, int h, QColor fill = Qt::white)
{
    QImage page(w, h, QImage::Format_RGB888);
    page.fill(fill);
    return page;
}

class Indicators : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ResetPictureReports();
    }
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scope{prompt};
    TempFolder folder;
    // A picture whose only pixel apart from its key is stored (u, v).
    std::string Marked(int w, int h, int u, int v)
    {
        Picture p(w, h, {20, 20, 20});
        p.At(u, h - 1 - v) = {200, 0, 0};
        return folder.WriteBmp("marked" + std::to_string(u) + std::to_string(v) + ".bmp", p);
    }
    // Rows are scanned from the top, and the position is overwritten at every hit. It is therefore
    // only meaningful when the count is 1, and it stays untouched when nothing is found.
    static int CountMarked(const QImage& page, QPoint* where = nullptr)
    {
        int n = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixelColor(x, y) == QColor(200, 0, 0)) {
                    ++n;
                    if (where)
                        *where = {x, y};
                }
        return n;
    }
};
}  // namespace

TEST(ColorBarArithmetic, SetValueClosedRangeAndModes)
{
    const CStripRect strip{100, 50, 299, 59};  // W 200, H 10
    // 77 matches no computed position, so finding it in a result proves that the pointer was not
    // moved.
    const CPointerState start{false, 77};
    struct Case {
        int mode;
        double x;
        CPointerState expected;
    };
    // Modes 0 and 1 keep one strip height free at both ends: value 5 of 0 to 10 gives 100 + 10 +
    // trunc(0.5 x (200 - 20)) = 200. Both ends of the range still show the pointer; a value
    // outside hides it without moving it. Mode 2 shows it but computes no position.
    const Case cases[] = {
        {0, 0.0, {true, 100 + 10}},
        {0, 10.0, {true, 100 + 10 + 180}},
        {1, 5.0, {true, 100 + 10 + 90}},
        {0, 10.5, {false, 77}},
        {0, -0.1, {false, 77}},
        {3, 0.0, {true, 59 - 200}},
        {5, 10.0, {true, 59 - 200 + 390}},  // trunc(1 x (10 - 400)) is negative
        {2, 5.0, {true, 77}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BarPointerForValue(c.mode, c.x, 0.0, 10.0, strip, start), c.expected) << c.mode << " " << c.x;
    // Without a range the pointer hides where it is.
    EXPECT_EQ(BarPointerForValue(0, 1.0, 5.0, 5.0, strip, {true, 3}), (CPointerState{false, 3}));
}

TEST(ColorBarArithmetic, SetValuesModes)
{
    const CStripRect strip{100, 50, 299, 59};
    // S = (2 x (50 - 59) + 299 - 100 - 1) / 2 = 90.
    struct Case {
        int mode;
        double a, b;
        CPointerState expected;
    };
    // Mode 0 moves from the middle, (100 + 299) / 2 = 199, by the difference of the two shares
    // times S: 0.5 gives 45. A negative value counts as 0 for the position but hides the pointer.
    const Case cases[] = {
        {0, 1.0, 1.0, {true, 199}},              // e - c = 0: the middle
        {0, 0.5, 0.0, {true, 199 + 45}},
        {0, 2.0, 0.0, {true, 199 + 90}},         // capped at the limit
        {0, -0.1, 0.5, {false, 199 - 45}},       // hidden, but moved
        {0, 0.5, -0.1, {false, 199 + 45}},
        {1, 0.5, 0.0, {true, 299 - 90 - 10}},    // trunc((299 - 20 - 100 + 1) x 0.5)
        {4, 0.5, 0.5, {false, 7}},               // values stored only
    };
    for (const Case& c : cases)
        EXPECT_EQ(BarPointerForValues(c.mode, c.a, c.b, 1.0, 1.0, strip, {false, 7}), c.expected)
            << c.mode << " " << c.a << " " << c.b;
    // Mode 3 runs along the height, with its middle at (50 + 249) / 2 = 149. For 0.25 and 0.5 the
    // offset is (0.75 - 0.5) x 90 = 22.5, cut to 22. For 0.25 and 0 it is 67.5, cut to 67, and the
    // pointer is moved although hidden.
    const CStripRect upright{100, 50, 109, 249};  // W 10, H 200
    // S = (2 x (100 - 109) + 249 - 50 - 1) / 2 = 90; e = 1 - 0.25 = 0.75.
    EXPECT_EQ(BarPointerForValues(3, 0.25, 0.0, 1.0, 1.0, upright, {}), (CPointerState{false, 149 + 67}));
    EXPECT_EQ(BarPointerForValues(3, 0.25, 0.5, 1.0, 1.0, upright, {}), (CPointerState{true, 149 + 22}));
    // Without a full scale: hidden.
    EXPECT_EQ(BarPointerForValues(0, 0.5, 0.5, 0.0, 1.0, strip, {true, 7}), (CPointerState{false, 7}));
}

TEST(ColorBarArithmetic, StripShiftAndPointerPoint)
{
    const CStripRect bar{100, 50, 199, 59};  // 100 x 10
    // Sides 0 and 1 shift by half the width, 50 to the left or right; sides 2 and 3 by half the
    // height, 5 up or down.
    EXPECT_EQ(ShiftedStrip(bar, 0), (CStripRect{50, 50, 149, 59}));
    EXPECT_EQ(ShiftedStrip(bar, 1), (CStripRect{150, 50, 249, 59}));
    EXPECT_EQ(ShiftedStrip(bar, 2), (CStripRect{100, 45, 199, 54}));
    EXPECT_EQ(ShiftedStrip(bar, 3), (CStripRect{100, 55, 199, 64}));
    // The pointer stands on the edge opposite to the shift: side 0 moves the strip left and points
    // at the right edge, side 2 moves it up and points at the bottom. The position supplies the
    // other coordinate.
    EXPECT_EQ(PointerPoint(bar, 0, 7), QPoint(199, 7));
    EXPECT_EQ(PointerPoint(bar, 1, 7), QPoint(100, 7));
    EXPECT_EQ(PointerPoint(bar, 2, 7), QPoint(7, 59));
    EXPECT_EQ(PointerPoint(bar, 3, 7), QPoint(7, 50));
}

TEST_F(Indicators, PlaceWithoutPercentPaintsNothingAndKeepsTheCross)
{
    QImage page = Page(400, 300, QColor(90, 90, 90));
    const QImage before = page;
    QPainter dc(&page);
    CColorBar bar;
    // The arguments run top, left, right, bottom, then the side. A percentage of -1 prepares the
    // strip without painting the page, whereas 0 in the next test does paint the colours.
    ASSERT_TRUE(bar.Place(100, 50, 249, 119, 2, &dc, -1));
    bar.Draw(&dc);  // not active: nothing
    dc.end();
    EXPECT_EQ(page, before);
    EXPECT_EQ(bar.m_iTop, 100 - 10);
    const QImage& strip = bar.Strip();
    ASSERT_EQ(strip.size(), QSize(200, 20));
    EXPECT_EQ(strip.pixelColor(0, 0), QColor(Qt::black));
    int crossed = 0;  // the two diagonals through column 50
    // The first and last rows are left out, so only the diagonals count. In column 50 of 200 they
    // pass at about a quarter and three quarters of the height.
    for (int y = 1; y < 19; ++y)
        crossed += strip.pixelColor(50, y) == QColor(Qt::black);
    EXPECT_EQ(crossed, 2);
    EXPECT_FALSE(bar.Place(100, 50, 249, 119, 2, nullptr, 100));
}

TEST_F(Indicators, PlaceAtFullPercentFramesToTheCentre)
{
    QImage page = Page(400, 300);
    QPainter dc(&page);
    qln::controls::BeginGdiState(dc);
    CColorBar bar;
    bar.SetLimits(1.0, 1.0);
    // Place itself paints the bar and the frame; no Draw is needed. The outline is two pixels
    // thick, hence black in rows 100 and 101 but not in 102, and it stops at the centre, so column
    // 200 stays free of it.
    ASSERT_TRUE(bar.Place(100, 50, 249, 119, 2, &dc, 100));
    dc.end();
    EXPECT_FALSE(bar.m_bPointerVisible);
    const QColor black(Qt::black);
    EXPECT_EQ(page.pixelColor(149, 110), black);  // p = (50 + 249) / 2
    EXPECT_EQ(page.pixelColor(148, 110), black);  // the inner outline
    EXPECT_NE(page.pixelColor(150, 110), black);
    EXPECT_EQ(page.pixelColor(100, 100), black);
    EXPECT_EQ(page.pixelColor(100, 101), black);
    EXPECT_NE(page.pixelColor(100, 102), black);
    EXPECT_NE(page.pixelColor(200, 100), black);

    QImage plain = Page(400, 300);
    QPainter pdc(&plain);
    CColorBar unframed;
    unframed.m_bFrame = false;
    unframed.Place(100, 50, 249, 119, 2, &pdc, 0);
    pdc.end();
    EXPECT_EQ(plain.pixelColor(50, 110), QColor(0, 255, 25));
    EXPECT_EQ(plain.pixelColor(249, 110), QColor(253, 1, 0));
    // Column 150 is 100 of 200 columns in. Each channel is halfway and cut separately: 127.5 to
    // 127 for red and green, 12.5 to 12 for blue.
    EXPECT_EQ(plain.pixelColor(150, 100), QColor(127, 127, 12));
}

TEST_F(Indicators, ActiveBarShowsThePointerAtItsSide)
{
    // Stored (2, 0) of a 5 x 5 pointer lands on the point in rotation 2.
    QImage page = Page(400, 300, QColor(90, 90, 90));
    QPainter dc(&page);
    CColorBar bar;
    // Set before Place, because an active bar fills its strip from the page at that moment instead
    // of drawing the cross.
    bar.m_bActive = true;
    bar.m_Pointer.SetFileName(Marked(5, 5, 2, 0));
    ASSERT_TRUE(bar.Place(100, 50, 249, 119, 2, &dc, -1));
    EXPECT_EQ(bar.Strip().pixelColor(0, 0), QColor(90, 90, 90));  // the page, not the cross
    bar.SetRange(0, 10);
    bar.SetValue(5);
    ASSERT_TRUE(bar.m_bPointerVisible);
    bar.Draw(&dc);
    dc.end();
    QPoint at;
    EXPECT_EQ(CountMarked(page, &at), 1);
    EXPECT_EQ(at, QPoint(bar.m_iPointerPos, bar.m_iBottom));
    // One bar height of 20 is kept free at the end: 50 + 20 + trunc(0.5 x (200 - 40)) = 150.
    EXPECT_EQ(bar.m_iPointerPos, 50 + 20 + 80);

    // A value outside hides it; the next Draw erases it.
    bar.SetValue(11);
    QPainter again(&page);
    bar.Draw(&again);
    again.end();
    EXPECT_EQ(CountMarked(page), 0);
}

TEST(LevelDiagramArithmetic, Heights)
{
    // The height is the box height times value over full scale: 32 x 4 / 16 = 8. A value above the
    // scale is not limited here, so 32 gives 64. A full scale of 0 yields no result at all.
    EXPECT_EQ(LevelHeights(32, 40, 4, 4, 16)->left, 8);
    EXPECT_EQ(LevelHeights(32, 40, 2, 6, 16)->right, 12);
    EXPECT_EQ(LevelHeights(32, 40, 32, 0, 16)->left, 64);
    EXPECT_FALSE(LevelHeights(32, 40, 4, 4, 0));
}

TEST_F(Indicators, LevelDiagramShapes)
{
    QImage page = Page(300, 300);
    QPainter dc(&page);
    CLevelDiagram diagram;
    ASSERT_TRUE(diagram.Place(100, 100, 40, 32, &dc));
    dc.end();
    const QColor black(Qt::black), white(Qt::white);
    // Reads the diagram's own picture, not the page. That picture is redrawn by SetValues, which
    // is why the page painter can already be closed.
    auto column = [&](int x, int from, int to, QColor colour) {
        for (int y = from; y <= to; ++y)
            if (diagram.Diagram().pixelColor(x, y) != colour)
                return false;
        return true;
    };
    // Without a scale: the empty box.
    diagram.SetValues(4, 4);
    EXPECT_TRUE(column(20, 1, 30, white));

    diagram.SetRange(0, 16);
    diagram.SetValues(4, 4);  // a rectangle 8 high
    // Row 31 is the bottom of the box, so a height of 8 fills rows 24 to 31.
    EXPECT_TRUE(column(20, 24, 31, black));
    EXPECT_TRUE(column(20, 1, 23, white));

    diagram.SetValues(2, 6);  // 4 on the left rising to 12 on the right
    EXPECT_TRUE(column(1, 28, 31, black));
    EXPECT_TRUE(column(1, 1, 26, white));  // row 27 takes the rising lines' first pixels
    // A height of 12 would begin at row 20. Rows 19 to 21 are left unchecked because the sloping
    // edge crosses them near this column.
    EXPECT_TRUE(column(38, 22, 31, black));
    EXPECT_TRUE(column(38, 1, 18, white));

    diagram.SetValues(32, 32);  // past the top
    // The computed height of 64 is twice the box, so the fill must reach row 0 without running
    // outside the picture.
    EXPECT_TRUE(column(20, 0, 31, black));
}

TEST_F(Indicators, LevelDiagramArrowsStandAtItsMiddle)
{
    QImage page = Page(300, 300);
    QPainter dc(&page);
    CLevelDiagram diagram;
    // One picture serves both arrows in two rotations, so two marked pixels mean that both were
    // drawn.
    diagram.m_Arrow.SetFileName(Marked(5, 3, 4, 1));
    diagram.SetRange(0, 16);
    ASSERT_TRUE(diagram.Place(100, 100, 40, 32, &dc));
    diagram.SetValues(4, 8);
    diagram.Draw(&dc);  // not visible
    EXPECT_EQ(CountMarked(page), 0);
    // SetValues and Draw alone paint nothing on the page; this flag decides, as the count of 0
    // before it shows.
    diagram.m_bVisible = true;
    diagram.Draw(&dc);
    dc.end();
    EXPECT_EQ(CountMarked(page), 2);
    // y = 116; rotation 0 at x = 101, rotation 1 at x = 139.
    EXPECT_EQ(page.pixelColor(100, 118), QColor(200, 0, 0));
    EXPECT_EQ(page.pixelColor(138, 118), QColor(200, 0, 0));
    // The diagram starts at row 100 and is 32 high, so 131 is its bottom row.
    EXPECT_EQ(page.pixelColor(120, 131), QColor(Qt::black));  // the diagram is on the page
}

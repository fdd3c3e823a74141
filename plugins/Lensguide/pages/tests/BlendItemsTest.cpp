// The blended page items on their own pixels: the pixel rules, the sprites'
// placement and row rules, the relief areas, and the geometric items.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <set>

#include "PagesTestSupport.h"
#include "lensguide/BlendItems.h"
#include "operator/OperatorPrompt.h"

using namespace qln::lensguide;
using namespace pagestest;

namespace {
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};

// Gives every test a running application, a clean record of picture reports, a scripted prompt in
// place of a real one, and a temporary folder for its bitmaps.
class BlendItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ResetPictureReports();
    }
    qln::op::ScriptedPrompt prompt;
    // Declared after prompt because it refers to it; members are destroyed in reverse order, so
    // the scope ends first.
    qln::op::ScopedOperatorPrompt scope{prompt};
    TempFolder folder;
};
}  // namespace

TEST(PixelRules, TableOfTheRules)
{
    EXPECT_EQ(MultiplyRule(128, 200), 100);  // 100.39 + 0.5 rounded down
    EXPECT_EQ(MultiplyRule(255, 77), 77);
    EXPECT_EQ(MultiplyRule(0, 200), 0);
    EXPECT_EQ(AlphaRule(200, 100, 0.5), 150);
    EXPECT_EQ(AlphaRule(255, 0, 1.0), 255);
    // f is 2 * (255 - 127) / 255, slightly above 1, so the unlimited result would pass 255.
    EXPECT_EQ(ReliefRule(255, 100, 127), 255);  // limited
    EXPECT_EQ(ReliefRule(0, 100, 127), 1);
    EXPECT_EQ(ReliefRule(127, 100, 127), 100);
    // 100 + (255 - 100) * 146 / 255 is 188.7, cut to 188.
    EXPECT_EQ(ReliefRule(200, 100, 127), 188);  // f = 146 / 255
    // The brightened rule averages the plain result with two parts of white: 698 / 3 gives 232.
    EXPECT_EQ(ReliefBrightenedRule(200, 100, 127), (188 + 510) / 3);
    EXPECT_EQ(ReliefBrightenedRule(0, 100, 127), 1);  // darkening is not brightened
    // Half of the remaining 155 is added: 177.5, cut to 177.
    EXPECT_EQ(LightenRule(100, 0.5), 177);
    EXPECT_EQ(ShadeRule(100, 0.5), 50);
    // 200 * 2 would be 400, so the result is held at 255.
    EXPECT_EQ(ShadeRule(200, 2.0), 255);
}

TEST_F(BlendItems, BlendMultipliesAndLeavesTheKey)
{
    Picture p(5, 5, kWhite);  // the bottom-left (first stored) pixel is the key
    p.At(1, 1) = kBlack;
    p.At(3, 2) = {128, 128, 128};
    CBlend blend;
    blend.SetFileName(folder.WriteBmp("b.bmp", p));
    blend.SetCentre(10, 10);
    CDibBuffer page(20, 20);
    const Rgb under{200, 100, 50};
    Fill(page, under);
    blend.Draw(page.Bits(), 20, 20);
    // Picture (px, py) lies on page (8 + px, 8 + py), memory row H - y.
    EXPECT_EQ(PageAt(page, 9, 20 - 9), kBlack);
    // Each channel is multiplied on its own: 128 * 200 / 255 gives 100, and the page's 100 and 50
    // give 50 and 25.
    EXPECT_EQ(PageAt(page, 11, 20 - 10), (Rgb{100, 50, 25}));
    EXPECT_EQ(PageAt(page, 8, 20 - 8), under);
    EXPECT_EQ(PageAt(page, 12, 20 - 12), under);
}

TEST_F(BlendItems, BlendWritesOnlyTheInnerRowsAndColumns)
{
    // Centred at 10, the 24-pixel picture starts at -2 and reaches past every side of the page, so
    // what stays white is due to the item's own limits.
    Picture p(24, 24, kBlack);
    // Without a differing key pixel, black itself would be the key and nothing would be drawn.
    p.At(0, 23) = kWhite;  // key
    CBlend blend;
    blend.SetFileName(folder.WriteBmp("big.bmp", p));
    blend.SetCentre(10, 10);
    CDibBuffer page(20, 20);
    Fill(page, kWhite);
    blend.Draw(page.Bits(), 20, 20);
    for (int memoryRow = 0; memoryRow < 20; ++memoryRow) {
        for (int x = 0; x < 20; ++x) {
            // Memory row 0 is page row 20. Page rows 19 and 20 and columns 0 and 19 must stay
            // white even though the picture covers them.
            const int pageRow = 20 - memoryRow;
            const bool drawn = pageRow >= 1 && pageRow <= 18 && x >= 1 && x <= 18;
            EXPECT_EQ(PageAt(page, x, memoryRow), drawn ? kBlack : kWhite) << x << "," << memoryRow;
        }
    }
}

TEST_F(BlendItems, Blend127LightensAndDarkensAroundTheKey)
{
    // A row holding the neutral key, a lightening pixel and a darkening one, so each case shows in
    // its own column.
    Picture p(3, 1, {127, 127, 127});
    p.At(1, 0) = kWhite;
    p.At(2, 0) = kBlack;
    CBlend_127 relief;
    relief.SetFileName(folder.WriteBmp("r.bmp", p));
    // Placed by its corner rather than its centre, so picture column n lands on page column 5 + n.
    relief.m_iLeft = 5;
    relief.m_iTop = 5;
    CDibBuffer page(12, 12, 100);
    relief.Draw(page.Bits(), 12, 12);
    const int row = 12 - 1 - 5;  // memory row H - 1 - y
    EXPECT_EQ(PageAt(page, 5, row), (Rgb{100, 100, 100}));
    EXPECT_EQ(PageAt(page, 6, row), (Rgb{255, 255, 255}));
    EXPECT_EQ(PageAt(page, 7, row), (Rgb{1, 1, 1}));
    // The next memory row is one page row higher and must be untouched.
    EXPECT_EQ(PageAt(page, 6, row + 1), (Rgb{100, 100, 100}));
}

TEST_F(BlendItems, AlphaSpriteEdgeRuleAlphaModeAndShiftInside)
{
    // 5 x 5 of one colour with the key at the bottom-left and two to its
    // right: stored pixels next to two keys are multiplied.
    const Rgb colour{200, 100, 0};
    Picture p(5, 5, colour);
    p.At(0, 4) = kWhite;
    p.At(2, 4) = kWhite;
    const std::string path = folder.WriteBmp("a.bmp", p);
    // Stored (u, v) of a centred sprite at (10, 10): page (8 + u, 12 - v).
    auto at = [](const CDibBuffer& page, int u, int v) { return PageAt(page, 8 + u, 20 - (12 - v)); };
    const Rgb under{100, 100, 100};
    {
        CAlphaSprite sprite;
        sprite.m_Bmp.SetFileName(path);
        sprite.SetCentre(10, 10);
        CDibBuffer page(20, 20);
        Fill(page, under);
        sprite.Draw(page.Bits(), 20, 20);
        EXPECT_EQ(at(page, 0, 0), under);                   // key
        // 200 * 100 / 255 gives 78 and 100 * 100 / 255 gives 39; a blue of 0 stays 0.
        EXPECT_EQ(at(page, 1, 0), (Rgb{78, 39, 0}));       // two key neighbours: multiplied
        // This pixel touches both keys diagonally, so diagonal neighbours count as well.
        EXPECT_EQ(at(page, 1, 1), (Rgb{78, 39, 0}));
        EXPECT_EQ(at(page, 3, 1), colour);                  // one key neighbour: copied
        EXPECT_EQ(at(page, 4, 4), colour);
    }
    {
        CAlphaSprite sprite;
        sprite.m_Bmp.SetFileName(path);
        // Half the sprite and half the page: 200 over 100 gives 150, and 0 over 100 gives 50.
        sprite.m_bAlphaMode = true;
        sprite.m_dAlpha = 0.5;
        sprite.SetCentre(10, 10);
        CDibBuffer page(20, 20);
        Fill(page, under);
        sprite.Draw(page.Bits(), 20, 20);
        EXPECT_EQ(at(page, 4, 4), (Rgb{150, 100, 50}));
        // The edge rule takes precedence over alpha mode; blending would have given 150 here in
        // red.
        EXPECT_EQ(at(page, 1, 0), (Rgb{78, 39, 0}));
    }
    {
        CAlphaSprite sprite;
        sprite.m_Bmp.SetFileName(path);
        // Columns 17..21 do not fit, so the sprite moves left to 14..18 without being cut. Columns
        // 13 and 19 check both sides of that span.
        sprite.SetCentre(19, 10);  // would run to column 21
        CDibBuffer page(20, 20);
        Fill(page, under);
        sprite.Draw(page.Bits(), 20, 20);
        // Whole, ending at column W - 2.
        for (int u = 0; u < 5; ++u)
            EXPECT_NE(PageAt(page, 14 + u, 20 - 8), under) << u;  // stored row 4 (top) is all colour but u 0, 2
        EXPECT_EQ(PageAt(page, 13, 20 - 8), under);
        EXPECT_EQ(PageAt(page, 19, 20 - 8), under);
        EXPECT_EQ(PageAt(page, 18, 20 - 8), colour);
    }
}

TEST_F(BlendItems, GraySpriteMultipliesGreyAndCopiesColour)
{
    // Equal channels mark a pixel as grey. The three pixels checked cover a grey one, a coloured
    // one and white.
    Picture p(3, 3, kWhite);
    p.At(0, 0) = {128, 128, 128};
    p.At(1, 0) = {10, 200, 30};
    CGraySprite sprite;
    sprite.m_Bmp.SetFileName(folder.WriteBmp("g.bmp", p));
    sprite.SetCentre(5, 5);
    CDibBuffer page(10, 10, 100);
    sprite.Draw(page.Bits(), 10, 10);
    // 128 * 100 / 255 gives 50.
    EXPECT_EQ(PageAt(page, 4, 10 - 4), (Rgb{50, 50, 50}));
    EXPECT_EQ(PageAt(page, 5, 10 - 4), (Rgb{10, 200, 30}));
    EXPECT_EQ(PageAt(page, 6, 10 - 5), (Rgb{100, 100, 100}));  // white leaves the page
}

TEST(SpreadRule, FiveByFiveOverFortyByThirty)
{
    // For a bitmap of 5 the split is 3: the first three positions take pixels 0 to 2, the last
    // takes pixel 4, and pixel 3 repeats to fill everything between.
    const int split = 5 / 2 + 1;
    for (int p = 0; p < 40; ++p) {
        const int expected = p < 3 ? p : p == 39 ? 4 : 3;
        EXPECT_EQ(SpreadIndex(p, 40, 5, split), expected) << p;
    }
    for (int p = 0; p < 30; ++p) {
        const int expected = p < 3 ? p : p == 29 ? 4 : 3;
        EXPECT_EQ(SpreadIndex(p, 30, 5, split), expected) << p;
    }
    // A span no longer than the bitmap maps one to one.
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(SpreadIndex(p, 5, 5, split), p);
}

TEST_F(BlendItems, ReliefAreaSpreadsTheCornersOfItsBitmap)
{
    // Everything but the two marked corners is the neutral 127, so a page pixel that changes shows
    // where a corner went.
    Picture p(5, 5, {127, 127, 127});
    p.At(0, 0) = kWhite;  // top-left corner (key stays the bottom-left)
    p.At(4, 4) = kBlack;  // bottom-right corner
    CReliefArea area;
    area.m_Bmp.SetFileName(folder.WriteBmp("spread.bmp", p));
    // The far edges are inclusive: 49 - 10 + 1 = 40 columns.
    area.x0 = 10, area.y0 = 10, area.x1 = 49, area.y1 = 39;  // 40 x 30
    CDibBuffer page(60, 50, 100);
    area.DrawArea(page.Bits(), 60, 50);
    auto pageAt = [&](int x, int y) { return PageAt(page, x, 50 - 1 - y); };
    EXPECT_EQ(pageAt(10, 10), (Rgb{255, 255, 255}));
    EXPECT_EQ(pageAt(49, 39), (Rgb{1, 1, 1}));
    // One step from the corner already maps to bitmap column 1, which is neutral; the corner must
    // not be stretched.
    EXPECT_EQ(pageAt(11, 10), (Rgb{100, 100, 100}));
    EXPECT_EQ(pageAt(30, 25), (Rgb{100, 100, 100}));
    EXPECT_EQ(pageAt(9, 10), (Rgb{100, 100, 100}));
}

TEST_F(BlendItems, ReliefFrameTouchesItsBorderThenHighlightsTheInside)
{
    Picture p(21, 21, {200, 200, 200});
    p.At(0, 20) = {127, 127, 127};  // key
    const std::string path = folder.WriteBmp("frame.bmp", p);
    // Runs the same frame with and without the option. The relief border must be equal in both,
    // and the highlight must appear just with the option.
    for (bool option : {true, false}) {
        CReliefArea frame(option);
        frame.m_Bmp.SetFileName(path);
        frame.SetRect(5, 5, 40, 30);  // x 5..45, y 5..35
        CDibBuffer page(60, 50, 100);
        frame.DrawFrame(page.Bits(), 60, 50);
        // The two readers differ by one row because the relief counts memory rows as H - 1 - y and
        // the highlight as H - y.
        auto frameAt = [&](int x, int y) { return PageAt(page, x, 50 - 1 - y).r; };
        auto highlightAt = [&](int x, int y) { return PageAt(page, x, 50 - y).r; };
        EXPECT_EQ(frameAt(7, 20), 188);
        EXPECT_EQ(frameAt(44, 34), 188);
        EXPECT_EQ(frameAt(4, 20), 100);
        EXPECT_EQ(highlightAt(25, 20), option ? 177 : 100);  // inner rectangle at 50 %
        // A quarter of the remaining 155 is added to 100, giving 138.75, cut to 138.
        EXPECT_EQ(highlightAt(15, 20), option ? 138 : 100);  // its edge at half of that
        // DrawFrame leaves the option as it was, unlike DrawArea, which clears it after one use.
        EXPECT_EQ(frame.m_bOption, option);
    }
}

TEST_F(BlendItems, ReliefAreaBrightenedOnceThenPlain)
{
    Picture p(4, 4, {200, 200, 200});
    p.At(0, 3) = {127, 127, 127};
    CReliefArea area(true);
    area.m_Bmp.SetFileName(folder.WriteBmp("area.bmp", p));
    area.SetRect(2, 2, 5, 5);
    // Two separate pages, so the second draw does not blend over the result of the first.
    CDibBuffer first(12, 12, 100), second(12, 12, 100);
    area.DrawArea(first.Bits(), 12, 12);
    // The option is spent by this draw, so the next one follows the plain rule.
    EXPECT_FALSE(area.m_bOption);
    area.DrawArea(second.Bits(), 12, 12);
    EXPECT_EQ(PageAt(first, 4, 12 - 1 - 4).g, (188 + 510) / 3);
    EXPECT_EQ(PageAt(second, 4, 12 - 1 - 4).g, 188);
}

TEST(ReliefArea, ShadeAndPlacement)
{
    CReliefArea area;
    area.SetRect(1, 1, 2, 2);
    CDibBuffer page(6, 6, 200);
    // The rectangle spans 1..3, so (2, 2) is halved from 200 to 100 while (4, 2) lies outside.
    area.Shade(page.Bits(), 6, 6, 0.5);
    EXPECT_EQ(PageAt(page, 2, 6 - 2).b, 100);
    EXPECT_EQ(PageAt(page, 4, 6 - 2).b, 200);
    // Sets the size directly, without a file, since SetCentre needs no pixels.
    area.m_Bmp.m_iWidth = 10;
    area.m_Bmp.m_iHeight = 6;
    area.SetCentre(50, 40);
    // 50 - 10 / 2 = 45 and 40 - 6 / 2 = 37 for the near corner; the far one is inclusive at 45 + 9
    // and 37 + 5.
    EXPECT_EQ(std::vector<int>({area.x0, area.y0, area.x1, area.y1}), std::vector<int>({45, 37, 54, 42}));
}

TEST(HighlightRect, LightensInsideAndHalfOnTheEdges)
{
    CDibBuffer page(10, 10, 100);
    CHighlightRect rect;
    // Draw receives the memory alone, so the page size has to be set in the fields beforehand.
    rect.m_iPageWidth = 10;
    rect.m_iPageHeight = 10;
    rect.x0 = 2, rect.y0 = 2, rect.x1 = 6, rect.y1 = 5;
    rect.Draw(page.Bits());
    EXPECT_EQ(PageAt(page, 4, 10 - 3).r, 177);
    // Columns 2 and 6 and rows 2 and 5 are the edges, which get half of the inner lightening: 138
    // against 177.
    EXPECT_EQ(PageAt(page, 2, 10 - 3).r, 138);
    EXPECT_EQ(PageAt(page, 4, 10 - 5).r, 138);
    EXPECT_EQ(PageAt(page, 7, 10 - 3).r, 100);

    CDibBuffer untouched(10, 10, 100);
    // With x1 below x0 the rectangle is empty and must leave the page as it is.
    rect.x1 = 1;
    rect.Draw(untouched.Bits());
    for (int r = 0; r < 10; ++r)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(PageAt(untouched, x, r).r, 100);
}

TEST(RedLine, DiscAndBlocks)
{
    CDibBuffer page(40, 40, 255);
    CRedLine line;
    // Equal start and end leave the disc alone, without a line to hide its outline.
    line.SetStart(20, 20);
    line.SetEnd(20, 20);
    line.Draw(page.Bits(), 40, 40);
    // Half widths for rows 15 to 25, each row being 2 * half + 1 wide: 5 pixels at the top and 11
    // through the centre.
    const int halfWidths[11] = {2, 4, 4, 5, 5, 5, 5, 5, 4, 4, 2};
    for (int row = 14; row <= 26; ++row) {
        int red = 0;
        for (int x = 0; x < 40; ++x)
            red += PageAt(page, x, 40 - row) == kRed;
        EXPECT_EQ(red, row < 15 || row > 25 ? 0 : 2 * halfWidths[row - 15] + 1) << row;
    }
    CDibBuffer lined(40, 40, 255);
    line.SetStart(10, 10);
    line.SetEnd(30, 10);
    line.Draw(lined.Bits(), 40, 40);
    // The pixel one column and one row from (29, 10) belongs to the block, while column 31 and row
    // 12 lie just beyond it.
    EXPECT_EQ(PageAt(lined, 30, 40 - 11), kRed);   // block around (29, 10)
    EXPECT_EQ(PageAt(lined, 31, 40 - 10), kWhite);
    EXPECT_EQ(PageAt(lined, 30, 40 - 12), kWhite);
}

TEST(GaugeBar, WindowFrameAndColours)
{
    CDibBuffer page(200, 40, 255);
    CGaugeBar bar;
    bar.x0 = 10, bar.y0 = 10, bar.x1 = 129, bar.y1 = 19;  // 120 x 10
    // The scale covers 100 of the 120 columns, with 10 left at each end. The window 4..6 therefore
    // runs from 10 + 10 + 40 = 60 to 10 + 10 + 60 = 80.
    bar.SetRange(0, 4, 6, 10);
    bar.Draw(page.Bits(), 200, 40);
    auto at = [&](int x, int y) { return PageAt(page, x, 40 - y); };
    // Frame columns 10 + 40 + 10 and 10 + 60 + 10, two pixels wide.
    EXPECT_EQ(at(60, 15), kBlack);
    EXPECT_EQ(at(61, 15), kBlack);
    EXPECT_NE(at(62, 15), kBlack);
    EXPECT_NE(at(59, 15), kBlack);
    // The frame grows inward: its left side takes columns 60 and 61, its right side 79 and 80.
    EXPECT_EQ(at(79, 15), kBlack);
    EXPECT_EQ(at(80, 15), kBlack);
    EXPECT_NE(at(81, 15), kBlack);
    EXPECT_EQ(at(65, 10), kBlack);
    EXPECT_EQ(at(65, 19), kBlack);
    EXPECT_NE(at(65, 12), kBlack);
    // Green in the middle, red at the ends, white under it at 29 %.
    const Rgb middle = at(70, 15), end = at(10, 15);
    // 29 % of 255 is 73.95, cut to 73; that is the share of the white page left in a channel the
    // bar's colour does not fill.
    EXPECT_EQ(middle.b, 73);
    EXPECT_NEAR(middle.g, 255, 1);
    EXPECT_EQ(middle.r, 73);
    EXPECT_EQ(end.b, 73);
    EXPECT_EQ(end.g, 73);
    EXPECT_NEAR(end.r, 255, 1);
}

TEST(BlackArrow, NothingWithoutAStartAndAShaftWithAHead)
{
    CDibBuffer page(40, 20, 255);
    CBlackArrow arrow;
    // An x0 of 0 stands for no start, so the page must stay white although the end is set.
    arrow.x0 = 0, arrow.x1 = 30, arrow.y = 10;
    arrow.Draw(page.Bits(), 40, 20);
    for (int r = 0; r < 20; ++r)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(PageAt(page, x, r), kWhite);
    arrow.x0 = 5;
    arrow.Draw(page.Bits(), 40, 20);
    EXPECT_EQ(PageAt(page, 5, 20 - 9), kBlack);
    EXPECT_EQ(PageAt(page, 5, 20 - 12), kWhite);
    EXPECT_EQ(PageAt(page, 30, 20 - 10), kBlack);  // tip
    EXPECT_EQ(PageAt(page, 31, 20 - 10), kWhite);
    // The head at this column reaches five rows from the shaft's centre row 10, so row 15 is black
    // and row 16 is not.
    EXPECT_EQ(PageAt(page, 25, 20 - 15), kBlack);  // head, 11 high
    EXPECT_EQ(PageAt(page, 25, 20 - 16), kWhite);
}

TEST(IBeamMarker, HorizontalAndVertical)
{
    CDibBuffer page(60, 60, 255);
    CIBeamMarker beam;
    // The longer side decides the direction: 20 wide by 6 high gives a horizontal beam two pixels
    // thick, with caps at its ends.
    beam.x = 30, beam.y = 30, beam.w = 20, beam.h = 6;
    beam.Draw(page.Bits(), 60, 60);
    auto at = [&](int x, int y) { return PageAt(page, x, 60 - y); };
    EXPECT_EQ(at(25, 30), kBlack);
    EXPECT_EQ(at(25, 31), kBlack);
    EXPECT_EQ(at(25, 32), kWhite);
    EXPECT_EQ(at(20, 27), kBlack);  // left cap
    // The far cap is at column 39, since 20 columns centred on 30 start at 20.
    EXPECT_EQ(at(39, 32), kBlack);  // right cap
    EXPECT_EQ(at(41, 30), kWhite);

    CDibBuffer upright(60, 60, 255);
    // Swapping the sides turns the same object upright, so the checks repeat with x and y
    // exchanged.
    beam.w = 6, beam.h = 20;
    beam.Draw(upright.Bits(), 60, 60);
    auto up = [&](int x, int y) { return PageAt(upright, x, 60 - y); };
    EXPECT_EQ(up(30, 25), kBlack);
    EXPECT_EQ(up(31, 35), kBlack);
    EXPECT_EQ(up(32, 25), kWhite);
    EXPECT_EQ(up(27, 20), kBlack);  // top cap
    EXPECT_EQ(up(32, 39), kBlack);  // bottom cap
    EXPECT_EQ(up(30, 41), kWhite);
}

TEST(ArrowMarker, BandsAtTheirCorners)
{
    CDibBuffer page(60, 60, 200);
    CArrowMarker marker;
    marker.Set(30, 30, 8, 5, 2);
    marker.Draw(page.Bits(), 60, 60);
    auto at = [&](int x, int y) { return PageAt(page, x, 60 - y); };
    // h = 2: the black rising band starts at (19, 37), 19 long, 5 deep; the
    // green row band, drawn last, runs over its corner.
    EXPECT_EQ(at(19, 37), kGreen);
    // Together with the next check this pins the band's last column: 41 is painted and 42 still
    // shows the page.
    EXPECT_EQ(at(41, 23), kBlack);   // far end of the black rising band
    EXPECT_EQ(at(42, 23), (Rgb{200, 200, 200}));
    EXPECT_EQ(at(23, 41), kBlack);   // black row band's corner
    EXPECT_EQ(at(12, 41), kBlack);   // and its far end
    EXPECT_EQ(at(11, 41), (Rgb{200, 200, 200}));
    EXPECT_EQ(at(21, 37), kGreen);   // green rising band's corner
    EXPECT_EQ(at(23, 39), kGreen);   // green row band's corner
    EXPECT_EQ(at(10, 10), (Rgb{200, 200, 200}));
}

TEST(SpinningFrame, AngleSharedByEveryFrame)
{
    pagestest::App();
    QImage image(200, 200, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter dc(&image);
    CSpinningFrame a, b, unplaced;
    a.x = 50, a.y = 50, a.w = 40, a.h = 20;
    b = a;
    // The angle belongs to the class and keeps its value between tests, so it starts from a known
    // one here.
    CSpinningFrame::SetAngle(0.0);
    a.Draw(&dc);
    b.Draw(&dc);
    unplaced.Draw(&dc);
    a.Draw(nullptr);
    // Each of the two placed frames advances the angle by 0.1; the unplaced frame and the null
    // painter must not move it.
    EXPECT_NEAR(CSpinningFrame::Angle(), 0.2, 1e-12);
    // The painter has to finish before the image is read back.
    dc.end();
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::black));
}

TEST(ShowPictureDialog, InfoWithOneTextAndOkAsCancel)
{
    pagestest::App();
    CShowPicture_Dialog dialog;
    dialog.SetText("hello");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Info");
    EXPECT_EQ(dialog.Text()->text(), "hello");
    EXPECT_EQ(dialog.Text()->geometry().size(), dialog.size());
    // accept() closes the dialog, yet its result must read as a rejection.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

// Every item placed partly or wholly off a small page writes only inside it
// (the sanitizer build checks the buffer) and changes nothing when it lies
// wholly outside.
TEST_F(BlendItems, ItemsOffThePageStayInsideItsMemory)
{
    Picture p(9, 7, {10, 200, 30});
    p.At(0, 6) = kWhite;
    const std::string path = folder.WriteBmp("off.bmp", p);
    struct Place {
        int x, y;
        bool inside;  // partly on the page
    };
    // Two places lie wholly off the page and three overlap an edge. The shapes drawn from them are
    // at most 40 long, so the first two stay outside.
    const Place places[] = {{-1000, -1000, false}, {5000, 20, false}, {-2, 3, true}, {13, 10, true}, {7, -3, true}};
    for (const Place& place : places) {
        CDibBuffer page(14, 11, 100);
        // Taken before the first draw, for the byte comparison at the end of the pass.
        const CDibBuffer before = page;
        CBlend blend;
        blend.SetFileName(path);
        blend.SetCentre(place.x, place.y);
        blend.Draw(page.Bits(), 14, 11);
        CBlend_127 relief;
        relief.SetFileName(path);
        relief.SetCentre(place.x, place.y);
        relief.Draw(page.Bits(), 14, 11);
        // The alpha sprite is moved inside the page wherever it is placed.
        CDibBuffer alphaPage(14, 11, 100);
        CAlphaSprite alpha;
        alpha.m_Bmp.SetFileName(path);
        alpha.SetCentre(place.x, place.y);
        alpha.Draw(alphaPage.Bits(), 14, 11);
        // A 9 x 7 sprite that fits whole on a 14 x 11 page covers (5, 5) wherever it ends up. The
        // bitmap has one key pixel, so the colour is copied there, not multiplied.
        EXPECT_EQ(PageAt(alphaPage, 5, 11 - 5), (Rgb{10, 200, 30}));
        CGraySprite grey;
        grey.m_Bmp.SetFileName(path);
        grey.SetCentre(place.x, place.y);
        grey.Draw(page.Bits(), 14, 11);
        // DrawFrame keeps the option, so the highlight and the brightened DrawArea are both
        // exercised off the page.
        CReliefArea area(true);
        area.m_Bmp.SetFileName(path);
        area.SetRect(place.x, place.y, 30, 30);
        area.DrawFrame(page.Bits(), 14, 11);
        area.DrawArea(page.Bits(), 14, 11);
        area.Shade(page.Bits(), 14, 11, 0.5);
        CRedLine line;
        line.SetStart(place.x, place.y);
        line.SetEnd(place.x + 40, place.y + 3);
        line.Draw(page.Bits(), 14, 11);
        CGaugeBar bar;
        bar.SetRect(place.x, place.y, 40, 6, 1);
        bar.SetRange(0, 4, 6, 10);
        bar.Draw(page.Bits(), 14, 11);
        CArrowMarker marker;
        marker.Set(place.x, place.y, 8, 5, 2);
        marker.Draw(page.Bits(), 14, 11);
        CIBeamMarker beam;
        beam.x = place.x, beam.y = place.y, beam.w = 30, beam.h = 9;
        beam.Draw(page.Bits(), 14, 11);
        CBlackArrow arrow;
        arrow.x0 = place.x, arrow.x1 = place.x + 30, arrow.y = place.y;
        arrow.Draw(page.Bits(), 14, 11);
        CHighlightRect rect;
        rect.m_iPageWidth = 14;
        rect.m_iPageHeight = 11;
        rect.x0 = place.x, rect.y0 = place.y, rect.x1 = place.x + 20, rect.y1 = place.y + 20;
        rect.Draw(page.Bits());
        // Overlapping places may change pixels, so the bytes are compared just for the outside
        // ones, after all items have drawn on the same page.
        if (!place.inside) {
            EXPECT_EQ(std::vector<uint8_t>(page.Bits(), page.Bits() + page.Size()),
                      std::vector<uint8_t>(before.Bits(), before.Bits() + before.Size()))
                << place.x << "," << place.y;
        }
    }
    // Null memory and a page of no size draw nothing.
    CBlend blend;
    blend.SetFileName(path);
    blend.Draw(nullptr, 14, 11);
    // A width of 0 makes the stride 0, so the buffer holds no bytes despite its 5 rows.
    CDibBuffer empty(0, 5);
    blend.Draw(empty.Bits(), 0, 5);
    EXPECT_EQ(empty.Size(), 0u);
}

TEST(DibBuffer, LayoutAndPictureConversions)
{
    CDibBuffer dib(5, 3);
    EXPECT_EQ(dib.Stride(), 16);  // 15 bytes padded to 16
    EXPECT_EQ(dib.Size(), 48u);
    SetAt(dib, 4, 0, {1, 2, 3});  // memory row 0: the picture's bottom row
    // Pixel 4 starts at byte 4 * 3 = 12, with blue there and red two bytes later.
    EXPECT_EQ(dib.Bits()[12], 3);  // blue first
    EXPECT_EQ(dib.Bits()[14], 1);
    // Columns end at 4 and rows at 2, so these are the first positions past the buffer.
    EXPECT_EQ(dib.At(5, 0), nullptr);
    EXPECT_EQ(dib.At(0, 3), nullptr);
    const QImage image = DibToImage(dib);
    // Memory row 0 becomes image row 2, because the image counts from the top.
    EXPECT_EQ(image.pixelColor(4, 2), QColor(1, 2, 3));
    const CDibBuffer back = ImageToDib(image);
    // Compares the whole buffers, so the padding bytes must survive the round trip too.
    EXPECT_EQ(std::vector<uint8_t>(back.Bits(), back.Bits() + back.Size()),
              std::vector<uint8_t>(dib.Bits(), dib.Bits() + dib.Size()));
    // PixelHy uses memory row H - y: 3 - 0 = 3 is one past the last, while page row 3 reaches
    // memory row 0.
    EXPECT_EQ(PixelHy(dib.Bits(), 5, 3, 4, 0), nullptr);  // page row 0 has no memory row
    EXPECT_EQ(PixelHy(dib.Bits(), 5, 3, 4, 3), dib.At(4, 0));
    // PixelH1y uses H - 1 - y, so page row 2 already reaches memory row 0.
    EXPECT_EQ(PixelH1y(dib.Bits(), 5, 3, 4, 2), dib.At(4, 0));
}

// The camera alignment tool control's geometry and arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "optotune/controls/KestroMath.h"

using namespace qln::optotune;

// Feeds fixed sizes and pixel arrays to the layout and measuring functions and compares the
// results with integers worked out by hand. The layout tests build a geometry from a control size,
// mostly 1276 x 700, and hand it on to the hit tests and position helpers. The level meter tests
// use offsets counted downwards from a reference pixel, so a larger offset means a lower array
// index. The calibration test depends on call order: collecting is switched on, lines are added,
// and only then is a line normalised.
TEST(KestroLayout, TabViewOnTheDialogsControlSize)
{
    const TabViewLayout l = LayoutTabView(1276, 700);
    EXPECT_EQ(l.a, 35);
    EXPECT_EQ(l.b, 17);
    // U = 700 / 3 + 70 = 303.
    EXPECT_EQ(l.panel.y, 397);
    EXPECT_EQ(l.panel.h, 303);
    EXPECT_EQ(l.strip.x, 319);
    EXPECT_EQ(l.strip.w, 957);
    EXPECT_EQ(l.strip.h, 386);
    // The toggle is a square reaching 17 to each side of the strip's lower left corner (319, 386).
    EXPECT_EQ(l.overviewToggle.left, 302);
    EXPECT_EQ(l.overviewToggle.top, 369);
    EXPECT_EQ(l.overviewToggle.right, 336);
    EXPECT_EQ(l.overviewToggle.bottom, 403);
    EXPECT_EQ(l.tabFrame.w, 308);
    // h = (386 - 70 - 44) / 5 = 54.4: tab i at y = 35 + i * 65.4, truncated.
    const int ys[5] = {35, 100, 165, 231, 296};
    for (int i = 0; i < 5; ++i) {
        // The fraction is dropped only after the multiplication: tab 3 is 35 + 196.2 = 231, while
        // a step already cut to 65 would give 230.
        EXPECT_EQ(l.tabs[static_cast<size_t>(i)].y, ys[i]) << i;
        EXPECT_EQ(l.tabs[static_cast<size_t>(i)].h, 54);
        EXPECT_EQ(l.tabs[static_cast<size_t>(i)].x, 17);
        EXPECT_EQ(l.tabs[static_cast<size_t>(i)].w, 319 - 35 - 11);
    }
    EXPECT_EQ(l.tabCorner, 7);
    EXPECT_EQ(MeasureTabAt(l, 17, 231), 3);  // edges included
    EXPECT_EQ(MeasureTabAt(l, 17 + 273, 231 + 54), 3);
    // Tab 0 ends at 35 + 54 = 89 and tab 1 starts at 100, so a click in the gap picks neither
    // neighbour.
    EXPECT_EQ(MeasureTabAt(l, 100, 92), -1);  // between two tabs
    EXPECT_EQ(MeasureTabAt(l, 400, 100), -1);  // outside the frame
    const KPoint p = CameraSymbolPos(l, 2, 8, 20);
    // e = (957 - 35) / 8 = 115.
    EXPECT_EQ(p.x, 319 + 35 + 230 + 57 + 10);
    EXPECT_EQ(p.y, 386 - 17);
    const GaugeGeometry g = Gauges(l.strip);
    EXPECT_EQ(g.g, 38);
    EXPECT_EQ(g.yc, 193 - 19);
}

TEST(KestroLayout, KPlateSchematicBarsChevronAndZigzag)
{
    const KPlateSchematic s = MakeKPlateSchematic(1276, 700);
    EXPECT_EQ(s.t, 700 - 233 - 70);
    EXPECT_EQ(s.c0, 638);
    EXPECT_EQ(s.w, 12 / 2);  // RoundToInt(11.91) / 2
    EXPECT_EQ(s.Y, 181);     // 180.6
    EXPECT_EQ(s.C, 18);      // 17.9
    EXPECT_EQ(s.B, 163);
    // Per bar 2w columns: the left bar adds two chevron lines, the middle three zigzag lines.
    EXPECT_EQ(s.lines.size(), static_cast<size_t>(12 * 3 + 12 * 2 + 12 * 3));
    // Lines are checked by index, so a changed emission order fails here even when the finished
    // drawing looks the same.
    EXPECT_EQ(s.lines[0].x1, 638 - 199 - 6);  // RoundToInt(-198.5) = -199
    EXPECT_EQ(s.lines[1].x1, 638 - 199 - 6 + 18);
    EXPECT_EQ(s.lines[1].y2, 163);
    EXPECT_EQ(s.lines[2].y2, 326);
}

TEST(KestroLevelMeter, MeanColourSkipsZeroAveragesInTheGain)
{
    // A red average of 0 would put 255 / 0 into the minimum, so only green and blue may decide the
    // gain.
    std::vector<uint8_t> r(100, 0), g(100, 100), b(100, 50);
    const uint8_t* lines[3] = {r.data(), g.data(), b.data()};
    // Pixels 100 - 60 .. 100 - 20: 40 pixels.
    const MeanColour m = ComputeMeanColour(lines, 100, 0, 100, 60, 20, 10.0);
    EXPECT_EQ(m.n, 40);
    EXPECT_EQ(m.avg[0], 0);
    EXPECT_EQ(m.avg[1], 100);
    EXPECT_EQ(m.avg[2], 50);
    // k = min(255 / 100, 255 / 50, 10) = 2.55.
    EXPECT_EQ(m.fill[0], 0);
    EXPECT_EQ(m.fill[1], 255);
    EXPECT_EQ(m.fill[2], 128);  // 127.5 rounded away from zero
}

TEST(KestroLevelMeter, EmptyOrOutsideRangeGivesWhite)
{
    std::vector<uint8_t> v(10, 7);
    const uint8_t* lines[3] = {v.data(), v.data(), v.data()};
    // The pairs are a missing edge (-1), a range of no pixels (5 to 5) and a range wholly in front
    // of the line. The data holds 7, so the expected 255 cannot come from a pixel.
    for (const auto& [edge, s0] : std::vector<std::pair<int, int>>{{-1, 5}, {5, 5}, {500, 400}}) {
        const MeanColour m = ComputeMeanColour(lines, 10, 0, 8, edge, s0, 1.0);
        if (edge == 500) {
            EXPECT_EQ(m.n, 1);  // index -492..-392: nothing inside the line
        }
        EXPECT_EQ(m.avg[0], 255) << edge;
        EXPECT_EQ(m.fill[1], 255) << edge;
    }
}

TEST(KestroLevelMeter, EdgeSearchFromTheWindowStartDownwards)
{
    std::vector<uint8_t> line(200, 10);
    line[150] = 200;
    line[120] = 200;
    // c = 198, s0 = 40, s1 = 150: indices 158 down to 49.
    EXPECT_EQ(FindLevelEdge(line.data(), 200, 0, 198, 40, 150, 127), 198 - 150);
    EXPECT_EQ(FindLevelEdge(line.data(), 200, 0, 198, 40, 150, 220), -1);
    // Starting at 198 - 60 = 138 passes over the bright pixel at 150. The next one is 120,
    // returned as its distance 78 from c, not as an index.
    EXPECT_EQ(FindLevelEdge(line.data(), 200, 0, 198, 60, 150, 127), 198 - 120);
    // A window beyond the line reads nothing outside it.
    EXPECT_EQ(FindLevelEdge(line.data(), 200, 0, 198, -500, 100, 127), 198 - 150);
    // The search would start at 198 - 250 = -52. Even a threshold of 0 finds nothing, because no
    // index lies inside the line.
    EXPECT_EQ(FindLevelEdge(line.data(), 200, 0, 198, 250, 400, 0), -1);
    EXPECT_EQ(FindLevelEdge(nullptr, 200, 0, 198, 40, 150, 0), -1);
}

TEST(KestroLevelMeter, PercentAndWindowStart)
{
    // The first case is (75 - 50) / (100 - 50) = 50 %. Means outside the window are limited to 0
    // or 100, and a window of no width gives 0 instead of a division by zero.
    struct Case {
        double mean;
        int s0, s1;
        double want;
    } cases[] = {{75, 50, 100, 50.0}, {10, 50, 100, 0.0}, {300, 50, 100, 100.0}, {60, 100, 100, 0.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LevelPercent(c.mean, c.s0, c.s1), c.want) << c.mean;
    // The start is kept at least 2 below the end: 80 against an end of 60 becomes 58.
    EXPECT_EQ(ClampWindowStart(80, 60), 58);
    EXPECT_EQ(ClampWindowStart(40, 60), 40);
}

TEST(KestroLevelMeter, WhiteReferenceOfFiftyLinesAndItsCalibratedCopy)
{
    CLineCalibrationCore cal;
    std::vector<uint8_t> r(40, 120), g(40, 70), b(40, 10);
    const uint8_t* lines[3] = {r.data(), g.data(), b.data()};
    cal.AddLine(lines, 40, 30);
    EXPECT_EQ(cal.m_iLinesAdded, 0);  // not collecting
    cal.m_bCalibrating = true;
    // The 50th line completes the reference, so after 49 it must still be unfinished. The line
    // offered before collecting began does not count.
    for (int i = 0; i < 49; ++i)
        cal.AddLine(lines, 40, 30);
    EXPECT_FALSE(cal.m_bCalibrated);
    cal.AddLine(lines, 40, 30);
    EXPECT_TRUE(cal.m_bCalibrated);
    EXPECT_FALSE(cal.m_bCalibrating);
    EXPECT_EQ(cal.m_iPixels, 30);
    // The white value is the mean less a black level of 20: 120 - 20 = 100. Blue at 10 lies below
    // that level and is held at 0.
    EXPECT_DOUBLE_EQ(cal.m_pWhite[0][5], 100.0);
    EXPECT_DOUBLE_EQ(cal.m_pWhite[2][5], 0.0);
    // Writing the element keeps the vector's buffer, so the pointer in lines sees the new value
    // while the stored white stays 100.
    r[3] = 70;
    cal.Apply(lines, 40);
    EXPECT_EQ(cal.Calibrated(0)[0], 255);
    EXPECT_EQ(cal.Calibrated(0)[3], 127);  // 50 * 255 / 100 truncated
    EXPECT_EQ(cal.Calibrated(1)[0], 255);
    EXPECT_EQ(cal.Calibrated(2)[0], 0);  // white 0, pixel at the black level
    cal.m_bUseCalibration = false;
    cal.Apply(lines, 40);
    EXPECT_EQ(cal.Calibrated(0)[3], 70);
}

TEST(KestroLevelMeter, WhiteOfZero)
{
    // With a white of 0 there is nothing to divide by, so the pixel is only compared with the
    // black level: 21 becomes 255, 20 becomes 0.
    struct Case {
        int v;
        int want;
    } cases[] = {{21, 255}, {255, 255}, {20, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CLineCalibrationCore::Normalise(c.v, 0.0, 255.0, true), c.want) << c.v;
}

TEST(KestroCis, HitsWithinNinePixelsAndEndPointsWin)
{
    const CisRowLayout l = LayoutCisRow(1276, 700, 397, 3);
    const KPoint t = l.transitionMarker[1];
    EXPECT_EQ(HitTestCis(l, t.x + 9, t.y).transition, 1);
    EXPECT_EQ(HitTestCis(l, t.x, t.y - 9).transition, 1);
    EXPECT_EQ(HitTestCis(l, t.x + 10, t.y).transition, -1);
    EXPECT_EQ(HitTestCis(l, t.x, t.y + 10).transition, -1);
    const KPoint e = l.endMarker[0];
    const CisHit h = HitTestCis(l, e.x, e.y);
    EXPECT_EQ(h.camera, 0);
    EXPECT_EQ(h.side, 1);
    // G = 319: the symbols of a camera lie one G apart, its box 1.2 G wide.
    EXPECT_EQ(l.boxes[0].w, 383);
    EXPECT_EQ(l.startSymbol[1].x, 638 - 160);
    EXPECT_EQ(l.boxes[1].y, l.boxes[0].y + 52);
}

TEST(KestroCis, EndPointWinsOverATransitionSymbolUnderTheSameClick)
{
    CisRowLayout l = LayoutCisRow(1276, 700, 397, 3);
    // The layout is altered by hand to force an overlap, which makes the order of the two searches
    // visible.
    l.transitionMarker[0] = l.endMarker[1];
    const CisHit h = HitTestCis(l, l.endMarker[1].x, l.endMarker[1].y);
    EXPECT_EQ(h.camera, 1);
    EXPECT_EQ(h.transition, -1);
}

TEST(KestroCis, WalkPolylineAndItsEmptyCases)
{
    const KRect grid{0, 17, 638, 200};
    const int32_t pos[3] = {0, 500, 1000};
    const float walk[3] = {0.0f, 1.0f, -2.0f};
    const auto p = WalkPolyline(grid, pos, walk, 3, 10.0);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].x, 63);
    EXPECT_EQ(p[2].x, 63 + 511);
    // Row 117 is the grid's middle, 17 + 200 / 2. Positive walk goes up by 10 pixels per unit, so
    // -2 lands 20 below it.
    EXPECT_EQ(p[1].y, 117 - 10);
    EXPECT_EQ(p[2].y, 117 + 20);
    const int32_t zero[2] = {0, 0};
    // With all positions at 0 there is no extent to scale x by, so no points are returned.
    EXPECT_TRUE(WalkPolyline(grid, zero, walk, 2, 10.0).empty());
    EXPECT_TRUE(WalkPolyline(grid, pos, walk, 0, 10.0).empty());
}

TEST(KestroEdgeProfile, ScaleBarAndItsDecimals)
{
    struct Case {
        double range;
        double F;
        int decimals;
    } cases[] = {{2500000, 1000000, 1}, {35, 10, 1}, {0.5, 0.1, 1}, {0.05, 0.01, 2}, {0.0004, 0.0001, 4},
                 {0.0, 1e-7, 7}};
    for (const Case& c : cases) {
        const ScaleBar s = EdgeScaleBar(c.range);
        // The bar is the power of ten at or below the range, with 1e-7 for a range of 0. The
        // tolerance is relative because the values span 13 decades.
        EXPECT_NEAR(s.F, c.F, c.F * 1e-6) << c.range;
        EXPECT_EQ(s.decimals, c.decimals) << c.range;
    }
}

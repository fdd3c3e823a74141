// The control's tables without widgets: the page layout, the indicators of
// each step and the calibration bar-code label.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera/CameraAdjustmentData.h"
#include "lensguide/AdjustmentControle.h"

namespace lensguide {

// Fills a fresh layout with fixed pixel positions. Two rectangle forms are mixed here: quickList,
// pageArea and frame hold corners (left, top, right, bottom), while the gauge entries hold a
// corner plus width and height. So frame ends at x 795, but gauge 2 at x 321 with width 376 ends
// at x 697.
CPageLayout MakePageLayout()
{
    CPageLayout l;
    l.pageArea = {217, 60, 795, 560};
    l.quickList = {5, 60, 219, 560};
    l.frame = {217, 60, 795, 560};
    l.upperFrame = {217, 60, 795, 330};
    l.lowerFrame = {5, 328, 795, 560};
    l.profileLeft = {34, 348, 356, 192};
    l.profileRight = {410, 348, 356, 192};
    l.profileWide = {34, 348, 733, 192};
    l.pictureBox[0] = {238, 75, 257, 100};
    l.pictureBox[1] = {515, 75, 257, 100};
    l.pictureBox[2] = {238, 400, 257, 100};
    l.pictureBox[3] = {515, 400, 257, 100};
    l.stepListBox = {28, 77, 199, 108};
    // Entry 0 stays empty so that the index equals the number behind each row; inserting or
    // removing a row would shift the gauges StepGaugesFor picks by index. Entry 19 has a second
    // reader, FillPageTextLayout, which takes the scan width scale for the page text from it.
    const CPlaceRect gauges[23] = {
        {},
        {472, 507, 74, 28},   // 1
        {321, 463, 376, 28},  // 2
        {321, 518, 376, 28},  // 3
        {321, 493, 376, 28},  // 4
        {321, 493, 376, 28},  // 5
        {265, 490, 489, 29},  // 6
        {607, 270, 27, 249},  // 7
        {645, 381, 58, 28},   // 8
        {671, 308, 104, 28},  // 9
        {523, 515, 245, 29},  // 10
        {238, 185, 29, 228},  // 11
        {743, 185, 29, 228},  // 12
        {238, 185, 534, 228}, // 13
        {655, 480, 71, 26},   // 14
        {655, 444, 118, 26},  // 15
        {241, 421, 118, 30},  // 16
        {378, 506, 118, 30},  // 17
        {265, 190, 489, 29},  // 18
        {321, 238, 376, 28},  // 19
        {479, 278, 60, 28},   // 20
        {530, 140, 104, 28},  // 21
        {359, 200, 300, 20},  // 22
    };
    // An array member cannot be assigned as a whole, so the entries are copied one by one; l.gauge
    // must have room for all 23.
    std::copy(std::begin(gauges), std::end(gauges), l.gauge);
    return l;
}

namespace {

// Starting point of the bar descriptions. The helpers below take a setup by value and hand back a
// changed copy, so calls nest and the outer one wins where two set the same field, as ByEdges does
// with the orientation set here.
CBarSetup Bar(int mode, const CPlaceRect& at, int percent)
{
    CBarSetup b;
    b.active = true;
    b.mode = mode;
    b.placed = true;
    b.at = at;
    b.orientation = 2;
    b.percent = percent;
    return b;
}
CBarSetup WithLimits(CBarSetup b, double a, double c)
{
    b.hasLimits = true;
    b.limitA = a;
    b.limitB = c;
    return b;
}
CBarSetup WithRange(CBarSetup b, double min, double max)
{
    b.hasRange = true;
    b.min = min;
    b.max = max;
    return b;
}
CBarSetup WithTarget(CBarSetup b, double lo, double hi)
{
    b.hasTarget = true;
    b.targetLo = lo;
    b.targetHi = hi;
    return b;
}
// Places a bar by its four edges instead of a rectangle, which is why callers pass Bar an empty
// one. Mind the order: top, left, right, bottom. The edges are the outermost pixels: 515, 523,
// 767, 543 covers the same place as gauge 10, since 523 + 245 - 1 = 767 and 515 + 29 - 1 = 543.
CBarSetup ByEdges(CBarSetup b, int top, int left, int right, int bottom, int orientation)
{
    b.byEdges = true;
    b.top = top;
    b.left = left;
    b.right = right;
    b.bottom = bottom;
    b.orientation = orientation;
    return b;
}
CArrowSetup Arrow(int x, int y, bool horizontal) { return {true, x, y, horizontal, false}; }
// The diagrams share the size 476 by 228 and a scale that starts at 0; callers choose the corner
// and the scale's upper end, 16 or 256.
CDiagramSetup Diagram(int x, int y, double max) { return {true, x, y, 476, 228, 0, max}; }

}  // namespace

// Describes the indicators of a step without drawing anything. What a case does not set keeps the
// default of CStepGauges, and an unlisted step gets a wholly default result. quickEntry and camera
// count just for the quick empty step, atac just for screen 04_7.
CStepGauges StepGaugesFor(int step, int quickEntry, int camera, bool atac, const CPageLayout& layout)
{
    CStepGauges g;
    const CPlaceRect* gauge = layout.gauge;
    switch (step) {
    case CAC_WIZARD_STEP_SCREEN_04_6:  // 30
        g.colorBar = WithLimits(Bar(1, gauge[3], 1000), 300, 300);
        g.colorBar.frame = false;
        break;
    case CAC_WIZARD_STEP_SCREEN_04_6_2:  // 31
        g.colorBar = WithLimits(Bar(1, gauge[4], 1000), 300, 300);
        break;
    case CAC_WIZARD_STEP_SCREEN_04_7:  // 32
        // A target whose two ends are equal marks a single value, here 8 on a scale from 0 to 32;
        // the scan width bars below use a real span, 5.9 to 6.1 on a scale from 0 to 12.
        g.colorBar = WithTarget(WithRange(Bar(1, gauge[5], -1), 0, 32), 8, 8);
        g.centerArrow = Arrow(422, 369, true);
        g.centerArrow.atOverlayMarker17 = atac;
        break;
    case CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_2:  // 36
    case CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_3:  // 37
        g.colorBar = WithLimits(Bar(1, gauge[5], 1000), 100, 100);
        break;
    case CAC_WIZARD_STEP_SCREEN_05_2:  // 40
        g.colorBar = WithTarget(WithLimits(Bar(0, gauge[2], -1), 7, 7), 0.5, 0.5);
        g.centerArrow = Arrow(748, 335, false);
        break;
    case CAC_WIZARD_STEP_SCREEN_09:    // 47
    case CAC_WIZARD_STEP_SCREEN_09_2:  // 48
        g.colorBar = WithLimits(Bar(1, gauge[6], 70), 0.85, 0.85);
        break;
    case CAC_WIZARD_STEP_SCREEN_12:  // 51
        // Orientation 0 replaces the 2 that Bar sets, and the edges give a tall, narrow bar: x 607
        // to 633, y 270 to 518.
        g.colorBar = ByEdges(WithLimits(Bar(3, {}, -1), 6, 6), 270, 607, 633, 518, 0);
        g.centerArrow = Arrow(722, 202, true);
        break;
    case CAC_WIZARD_STEP_SCREEN_05_3:  // 41
    case CAC_WIZARD_STEP_SCREEN_15:    // 55
    case CAC_WIZARD_STEP_SCREEN_15_2:  // 56
    case CAC_WIZARD_STEP_QUICK_VERTICAL_POSITIONING:  // 68
        // These four steps share one set of indicators, so a change here moves them on all four
        // pages. Entry 3 of the quick empty step repeats the same bar values separately and has to
        // be changed along with it.
        g.colorBar = ByEdges(WithLimits(Bar(0, {}, -1), 7, 7), 515, 523, 767, 543, 2);
        g.centerArrow = Arrow(620, 471, false);
        g.rightArrow = Arrow(477, 458, false);
        g.leftArrow = Arrow(299, 465, true);
        g.levelDiagram = Diagram(267, 184, 16);
        break;
    case CAC_WIZARD_STEP_QUICK_FOCUS:  // 66
        g.colorBar = WithLimits(Bar(1, gauge[18], 70), 0.85, 0.85);
        break;
    case CAC_WIZARD_STEP_QUICK_SCAN_WIDTH:  // 67
        g.colorBar = WithTarget(WithRange(Bar(0, gauge[19], -1), 0, 12), 5.9, 6.1);
        g.centerArrow = Arrow(722, 112, true);
        break;
    case CAC_WIZARD_STEP_VISIBLE:  // 60
        g.levelDiagram = Diagram(267, 184, 256);
        break;
    case CAC_WIZARD_STEP_QUICK_EMPTY:  // 74
        switch (quickEntry) {
        case 0: {
            const CLtrbRect& f = layout.frame;
            // The light path keeps 30 pixels from the frame on the left, top and right. With the
            // frame of MakePageLayout it starts at (247, 90) and is 795 - 217 - 60 = 518 wide.
            g.lightPath = {true, f.left + 30, f.top + 30, f.right - f.left - 60, 210};
            break;
        }
        case 1:
        case 4: {
            // All three rectangles start as copies of gauge 18. For entry 4 the first goes up and
            // the last down by 70, giving y 120, 190 and 260; with a height of 29 the bars stay
            // clear of each other. Entry 1 uses just the first, at its unmoved place.
            CPlaceRect r[3] = {gauge[18], gauge[18], gauge[18]};
            if (quickEntry == 4) {
                r[0].y -= 70;
                r[2].y += 70;
            }
            // The middle bar compares a camera with the one before it, so camera 0, which has no
            // predecessor, does not get one.
            const bool shown[3] = {true, quickEntry == 4 && camera > 0, quickEntry == 4};
            for (int i = 0; i < 3; ++i) {
                if (!shown[i])
                    continue;
                g.quick[i] = WithLimits(Bar(1, r[i], 70), 0.85, 0.85);
            }
            g.quick[0].title = "Homogenity";
            if (shown[1]) {
                char title[32];
                // Names the pair by letters: camera 2 gives 'A' + 1 and 'A' + 2, thus "Transition
                // BC". The test on shown[1] guarantees camera > 0, so the first letter is never
                // below 'A'.
                std::snprintf(title, sizeof title, "Transition %c%c", 'A' + camera - 1, 'A' + camera);
                g.quick[1].title = title;
            }
            if (shown[2])
                g.quick[2].title = "Color to color homogeneity";
            break;
        }
        case 2:
            g.colorBar = WithTarget(WithRange(Bar(0, gauge[19], -1), 0, 12), 5.9, 6.1);
            break;
        case 3:
            // The diagram sits higher than on the vertical positioning pages, at y 81 instead of
            // 184, and the arrows of those pages are left out.
            g.levelDiagram = Diagram(267, 81, 16);
            g.colorBar = ByEdges(WithLimits(Bar(0, {}, -1), 7, 7), 515, 523, 767, 543, 2);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return g;
}

// Copies the bar and gap lengths out of the adjustment data, so that BarCodeSequence can work on
// plain vectors.
CBarTables BarTablesOf(const CCameraAdjustmentData& data)
{
    CBarTables t;
    t.n = data.GetBarCount(0);
    // A count outside 1 to kMaxLabelBars is returned as it is, with empty tables; BarCodeSequence
    // tests the same range again and then yields no elements.
    if (t.n < 1 || t.n > kMaxLabelBars)
        return t;
    // The inner tables may be shorter than the outer ones. Their missing entries become 0, so all
    // four vectors have n entries and share one index: with n = 8 and innerWhite = 6, barB[6] and
    // barB[7] are 0.0 and the data is not asked for them.
    const int innerWhite = data.GetBarCount(2);
    const int innerBlack = data.GetBarCount(3);
    for (int i = 0; i < t.n; ++i) {
        t.barA.push_back(data.GetBarLengthA(i));
        t.gapA.push_back(data.GetGapLengthA(i));
        t.barB.push_back(i < innerWhite ? data.GetBarLengthB(i) : 0.0);
        t.gapB.push_back(i < innerBlack ? data.GetGapLengthB(i) : 0.0);
    }
    return t;
}

// Lays the label out as one run of bars and two boxes along a single axis in millimetres. Gaps
// produce no element, they just move the position on. A full run gives 4n - 1 elements: for n = 3
// these are 2 bars, a box, 2 + 2 inner bars, a box and 3 bars, 11 in all.
std::vector<CLabelElement> BarCodeSequence(const CBarTables& t)
{
    std::vector<CLabelElement> out;
    const int n = t.n;
    const auto size = static_cast<size_t>(n);
    // The range test on n comes first, so a negative n never reaches the comparisons with size,
    // where it would have become a huge number. After this test every index from 0 to n - 1 is
    // valid in all four tables.
    if (n < 1 || n > kMaxLabelBars || t.barA.size() < size || t.gapA.size() < size || t.barB.size() < size ||
        t.gapB.size() < size)
        return out;
    // The running position, shared by both lambdas through capture by reference. Each element
    // begins exactly where the last step ended, so the order of the calls below is the order on
    // the label.
    double p = 0;
    auto gap = [&](double mm) { p += mm; };
    auto add = [&](double mm, bool box) {
        out.push_back({box, p, p + mm});
        p += mm;
    };
    auto A = [&](const std::vector<double>& v, int i) { return v[static_cast<size_t>(i)]; };
    // 1. The end table from its second-last bar upwards.
    if (n >= 2) {
        // For n = 3 this part gives barA[1], gapA[1], barA[0]. The last bar, barA[2], is left out
        // here and appears only in the closing run. With n = 1 there is nothing to draw before the
        // first box.
        add(A(t.barA, n - 2), false);
        for (int i = n - 2; i >= 1; --i) {
            gap(A(t.gapA, i));
            add(A(t.barA, i - 1), false);
        }
    }
    // 2.
    gap(A(t.gapA, 0));
    add(10.0, true);
    // 3. and 4. The inner table down and up again.
    for (int i = 0; i <= n - 2; ++i) {
        gap(A(t.gapB, i));
        add(A(t.barB, i), false);
    }
    // The way back starts with gapB[n - 1] but bar n - 2, so the inner table's last bar is never
    // drawn. For n = 3 the middle reads barB[1], gapB[2], barB[1].
    for (int i = n - 1; i >= 1; --i) {
        gap(A(t.gapB, i));
        add(A(t.barB, i - 1), false);
    }
    // 5.
    gap(A(t.gapB, 0));
    add(10.0, true);
    // 6.
    for (int i = 0; i <= n - 1; ++i) {
        gap(A(t.gapA, i));
        add(A(t.barA, i), false);
    }
    return out;
}

// Turns millimetre positions into pixel rectangles for an area H wide and V high, where S is the
// length in millimetres that V stands for. The column starts at half the width and is a tenth of
// it wide; the run starts a tenth of the height down.
std::vector<CLabelRect> BarCodeRects(const std::vector<CLabelElement>& elements, int H, int V, double S)
{
    std::vector<CLabelRect> out;
    // Written as a negation so that a NaN for S is turned away too; S is the divisor just below.
    if (!(S > 0) || H <= 0 || V <= 0)
        return out;
    const double k = static_cast<double>(V) / S;
    const int x0 = H / 2, w = H / 10, t = V / 10;
    for (const CLabelElement& e : elements) {
        // Both ends are rounded down separately from the absolute position, so rounding errors do
        // not add up along the label. With V = 1000 and S = 200 there are 5 pixels per millimetre
        // and a margin of 100: a bar from 1.0 to 1.5 gets 105 and 107 and is stored as 105 to 106.
        const int from = t + static_cast<int>(std::trunc(e.from * k));
        const int to = t + static_cast<int>(std::trunc(e.to * k));
        // Boxes keep their full end and are always stored. Bars end one pixel earlier, and a bar
        // too thin for a pixel is dropped: 0 to 0.1 in the example above gives 100 and 100, so its
        // end would lie before its start.
        if (e.box)
            out.push_back({true, x0, from, x0 + w, to});
        else if (to - 1 >= from)
            out.push_back({false, x0, from, x0 + w, to - 1});
    }
    return out;
}

}  // namespace lensguide

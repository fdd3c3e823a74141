/*
 * Paints the gauges and small diagrams that a test control shows: grids, coloured bars with a box
 * and a mark, a light path, and the spread of one pixel over stored frames. The items work from a
 * position set beforehand and select pens, brushes and fonts through their owning control, so a
 * new selection replaces the one before it and the order of calls matters. Helper functions turn
 * values into pixel positions and colours, which the drawing code then puts out line by line. The
 * frame statistics item also keeps state between draws, in a ring that has to be fed before there
 * is anything to plot.
 */
#include "optotune/controls/DrawGauges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "optotune/controls/ItemMath.h"
#include "statistics/Statistics.h"

namespace qln::optotune {

using controls::GdiTextOut;
using controls::TA_CENTER;
using controls::TA_LEFT;
using controls::TA_RIGHT;
using controls::TA_TOP;

namespace {


COLORREF Ref(const Rgb3& c)
{
    return Rgb(c.r, c.g, c.b);
}

// h / 10 nested outlines from (x1, y1) to (x2, y2), each one pixel further inside.
void NestedBoxes(QPainter& dc, int x1, int y1, int x2, int y2, int count)
{
    CPolyline line(dc);
    // A count of zero draws nothing, which is what a bar thinner than 10 pixels gets from a
    // thickness / 10.
    for (int i = 0; i < count; ++i) {
        line.MoveTo(x1 + i, y1 + i);
        line.LineTo(x2 - i, y1 + i);
        line.LineTo(x2 - i, y2 - i);
        line.LineTo(x1 + i, y2 - i);
        line.LineTo(x1 + i, y1 + i);
    }
}

std::string Int(int v)
{
    return std::to_string(v);
}

}  // namespace

// Draws a value grid with zero in the middle and returns the vertical scale in pixels per unit.
// The step is the value at the top and bottom edges: an inner height of 200 with a step of 5 gives
// 200 / 10 = 20 pixels per unit. The range serves just for formatting the labels.
double DrawSymmetricGrid(CBasicTestControl* owner, QPainter& dc, const controls::GraphArea& area, double range,
                         double step, bool noFrame)
{
    const int left = area.InnerLeft();
    const int top = area.InnerTop();
    const int right = area.InnerRight();
    const int bottom = area.InnerBottom();
    if (!noFrame)
        Rectangle(dc, left, top, right + 1, bottom + 1);
    dc.setBackgroundMode(Qt::TransparentMode);
    SelectPen(owner, &dc, kBlack);
    CPolyline outline(dc);
    outline.MoveTo(left, top);
    outline.LineTo(left, bottom);
    outline.LineTo(right, bottom);
    outline.LineTo(right, top);
    outline.LineTo(left, top);
    // The grey lines come after the outline and stay one pixel inside it, so they don't paint over
    // its black sides.
    SelectPen(owner, &dc, kLightGrey);
    for (int gy : GridLines(area.originY, area.height, area.marginY))
        Line(dc, left + 1, gy, right - 1, gy);
    const int middle = area.originY + area.height / 2;
    SelectPen(owner, &dc, kBlack);
    Line(dc, left, middle, right, middle);
    // Labels are moved up by half the font height so that the text is centred on its line.
    const int e = owner->m_iFontHeight;
    const int half = area.InnerHeight() / 2;
    GdiTextOut(dc, left - 1, middle + half - e / 2, GridLabel(-step, range), kBlack, TA_RIGHT | TA_TOP);
    GdiTextOut(dc, left - 1, middle - e / 2, GridLabel(0.0, range), kBlack, TA_RIGHT | TA_TOP);
    GdiTextOut(dc, left - 1, middle - half - e / 2, GridLabel(step, range), kBlack, TA_RIGHT | TA_TOP);
    return area.InnerHeight() / (2 * step);
}

// Draws the ticks and index numbers along the bottom edge and returns the horizontal scale that
// belongs to them.
double DrawIndexLabels(CBasicTestControl* owner, QPainter& dc, const controls::GraphArea& area, int first, int last)
{
    // An empty or reversed range is widened to two steps: 0 to 0 is drawn as 0 to 2.
    if (last <= first)
        last = first + 2;
    const std::string lastText = Int(last);
    // The last index stands for the label width when the ticks are computed. It is measured in the
    // painter's present font, so the font has to be selected before this call.
    const int tw = controls::GdiTextExtent(dc, lastText).width();
    const IndexAxis axis = ComputeIndexAxis(area.width, area.marginX, tw, first, last);
    const int e = owner->m_iFontHeight;
    const int base = area.originY + area.height - area.marginY;
    SelectPen(owner, &dc, kBlack);
    for (const AxisTick& tick : axis.ticks) {
        const int px = area.originX + tick.px;
        if (tick.labelled)
            GdiTextOut(dc, px, base + e / 2 + 1, Int(tick.index), kBlack, TA_CENTER | TA_TOP);
        Line(dc, px, base + 2, px, base - 3);
    }
    return axis.scaleX;
}

CDrawGrid::CDrawGrid(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    SetPosition(-1, -1, -1, -1);
}

// The step is handed out even without a painter, so a caller can ask for it alone; the stored
// vertical scale then stays as it was.
void CDrawGrid::Draw(QPainter* dc, double range, double* step)
{
    const double s = controls::NiceStep(range - 1e-9);
    if (step)
        *step = s;
    if (!dc)
        return;
    const controls::GraphArea area = Area();
    m_dScaleY = DrawSymmetricGrid(m_pControl, *dc, area, range, s, m_bNoFrame);
    const int e = m_pControl->m_iFontHeight;
    // The title stands one font height plus a pixel above the upper grid edge, so the vertical
    // margin has to be at least that large to hold it.
    GdiTextOut(*dc, area.originX + area.width / 2, area.originY + area.marginY - e - 1, m_strTitle, kBlack,
               TA_CENTER | TA_TOP);
}

// Updates just the horizontal scale, while Draw updates the vertical one. Both have to run with a
// painter before the two scales fit the current area.
void CDrawGrid::DrawIndexAxis(QPainter* dc, int first, int last)
{
    if (!dc)
        return;
    m_dScaleX = DrawIndexLabels(m_pControl, *dc, Area(), first, last);
}

CDrawGreenRedRect::CDrawGreenRedRect(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    // With a width and height of -1 the loops in Draw run zero times, so a real position has to be
    // set first.
    SetPosition(-1, -1, -1, -1);
}

// Shows the value as a black box that starts at the left end of a green to red bar, and the mark
// as a triangle pointing down into the bar.
void CDrawGreenRedRect::Draw(QPainter* dc, double value, double full, double mark)
{
    if (!dc)
        return;
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    const COLORREF face = GetSysColor(m_pControl, COLOR_BTNFACE);
    SelectPen(m_pControl, dc, face);
    m_pControl->SelectNewBrush(dc, face);
    // The cleared area begins half a bar height above the bar because the mark's triangle starts
    // there.
    Rectangle(*dc, x, y - h / 2, x + w, y + h);
    for (int i = 0; i < w; ++i) {
        SelectPen(m_pControl, dc, Ref(GreenRedGradient(i, w)));
        Line(*dc, x + i, y, x + i, y + h);
    }
    SelectPen(m_pControl, dc, kBlack);
    const int vr = GreenRedBoxRight(value, full, w);
    NestedBoxes(*dc, x, y, x + vr, y + h - 1, h / 10);
    const int t = x + GreenRedBoxRight(mark, full, w);
    // A value equal to the mark is not yet red.
    const bool red = value > mark;
    for (int i = 0; i < h; ++i) {
        SelectPen(m_pControl, dc, Ref(MarkRowColour(i, h, red)));
        // Each row is two pixels shorter than the one above. For a height of 20 the first row runs
        // from t - 20 to t + 19 at y - 10, the last from t - 1 to t at y + 9, so the tip ends in
        // the middle of the bar.
        Line(*dc, t - h + i, y + i - h / 2, t + h - i - 1, y + i - h / 2);
    }
    m_pControl->DeleteFont(dc);
}

CDrawRedGreenRedRect::CDrawRedGreenRedRect(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    SetPosition(-1, -1, -1, -1);
}

// Shows a range from -window to +window as a box and the mark as a triangle, on a bar with zero at
// its centre. Both orientations select a label font, which is released here in one place.
void CDrawRedGreenRedRect::Draw(QPainter* dc, double window, double full, double mark)
{
    if (!dc)
        return;
    if (m_bHorizontal)
        DrawHorizontal(*dc, window, full, mark);
    else
        DrawVertical(*dc, window, full, mark);
    m_pControl->DeleteFont(dc);
}

void CDrawRedGreenRedRect::DrawHorizontal(QPainter& dc, double window, double full, double mark)
{
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    const COLORREF face = GetSysColor(m_pControl, COLOR_BTNFACE);
    SelectPen(m_pControl, &dc, face);
    m_pControl->SelectNewBrush(&dc, face);
    Rectangle(dc, x, y - h / 2, x + w, y + h);
    // Two strokes per pass work from both ends towards the middle, which mirrors the gradient.
    // Including w / 2 closes the centre for odd widths too: 101 gives columns 0 to 50 and 101 down
    // to 51.
    for (int i = 0; i <= w / 2; ++i) {
        SelectPen(m_pControl, &dc, Ref(RedGreenRedGradient(i, w, m_bGrey)));
        Line(dc, x + i, y, x + i, y + h);
        Line(dc, x + w - i, y, x + w - i, y + h);
    }
    SelectPen(m_pControl, &dc, kBlack);
    // NestedBoxes shrinks inwards only if its first corner has the smaller coordinate, so this
    // order relies on GaugePosition falling as the value rises.
    NestedBoxes(dc, GaugePosition(window, x, w, full), y, GaugePosition(-window, x, w, full), y + h - 1, h / 10);
    if (!m_bGrey) {
        // The mark is negated here just as the label places are below, where the position of -o
        // carries the label +r. Change one and the mark no longer agrees with the scale.
        const int l = GaugePosition(-mark, x, w, full);
        // The limits themselves still count as inside: with a window of 2, a mark of 2 is not red
        // but 2.1 and -2.1 are.
        const bool red = mark > window || mark < -window;
        for (int i = 0; i < h; ++i) {
            SelectPen(m_pControl, &dc, Ref(MarkRowColour(i, h, red)));
            // Outside, the triangle starts above the bar and narrows to a tip at its middle.
            // Otherwise it starts as a tip at the middle and widens downwards past the lower edge.
            // The ticks go to the opposite side in both cases.
            if (m_bMarkOutside)
                Line(dc, l + i - h + 1, y - h / 2 + i, l + h - i - 1, y - h / 2 + i);
            else
                Line(dc, l - i, y + h / 2 + i, l + i + 1, y + h / 2 + i);
        }
    }
    m_pControl->SelectNewFont(&dc, 4 * h / 10, "Verdana", 400);
    dc.setBackgroundMode(Qt::TransparentMode);
    const COLORREF grey = GetSysColor(m_pControl, COLOR_GRAYTEXT);
    SelectPen(m_pControl, &dc, grey);
    for (double o : {0.1, 1.0, 10.0, 100.0}) {
        // Adding 0.1 before the cut to int gives 0, 1, 10 and 100. The entry 0.1 thus stands for
        // zero and is put at the exact centre, where its two places coincide and both show 0.
        const int r = static_cast<int>(o + 0.1);
        const bool centre = o < 0.5;
        const std::array<std::pair<int, int>, 2> places{{
            {centre ? x + w / 2 : GaugePosition(-o, x, w, full), r},
            {centre ? x + w / 2 : GaugePosition(o, x, w, full), -r},
        }};
        for (const auto& [at, label] : places) {
            const int u = at + 1;
            if (m_bMarkOutside) {
                Line(dc, u, y + h, u, y + h + 4);
                GdiTextOut(dc, u, y + h + 5, Int(label), grey, TA_CENTER | TA_TOP);
            } else {
                Line(dc, u, y, u, y - 4);
                GdiTextOut(dc, u, y - 5, Int(label), grey, TA_CENTER | TA_TOP);
            }
        }
    }
}

// The horizontal drawing with its axes swapped: w is now the thickness and h the length. The mark
// goes to GaugePosition without a change of sign.
void CDrawRedGreenRedRect::DrawVertical(QPainter& dc, double window, double full, double mark)
{
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    const COLORREF face = GetSysColor(m_pControl, COLOR_BTNFACE);
    SelectPen(m_pControl, &dc, face);
    m_pControl->SelectNewBrush(&dc, face);
    // The area to the left of the bar is cleared as well, since an outside mark starts at x - w /
    // 2.
    Rectangle(dc, x - w / 2, y, x + w, y + h);
    for (int i = 0; i <= h / 2; ++i) {
        SelectPen(m_pControl, &dc, Ref(RedGreenRedGradient(i, h, m_bGrey)));
        Line(dc, x, y + i, x + w, y + i);
        Line(dc, x, y + h - i, x + w, y + h - i);
    }
    SelectPen(m_pControl, &dc, kBlack);
    NestedBoxes(dc, x, GaugePosition(window, y, h, full), x + w - 1, GaugePosition(-window, y, h, full), w / 10);
    if (!m_bGrey) {
        const int m = GaugePosition(mark, y, h, full);
        const bool red = mark > window || mark < -window;
        for (int i = 0; i < w; ++i) {
            SelectPen(m_pControl, &dc, Ref(MarkRowColour(i, w, red)));
            if (m_bMarkOutside)
                Line(dc, x - w / 2 + i, m - w + 1 + i, x - w / 2 + i, m + w - 1 - i);
            else
                Line(dc, x + w / 2 + i, m - i, x + w / 2 + i, m + i);
        }
    }
    m_pControl->SelectNewFont(&dc, 4 * w / 10, "Verdana", 400);
    dc.setBackgroundMode(Qt::TransparentMode);
    const COLORREF grey = GetSysColor(m_pControl, COLOR_GRAYTEXT);
    SelectPen(m_pControl, &dc, grey);
    const int e = m_pControl->m_iFontHeight;
    for (double o : {0.1, 1.0, 10.0, 100.0}) {
        const int r = static_cast<int>(o + 0.1);
        const bool centre = o < 0.5;
        for (double v : {-o, o}) {
            const int u = (centre ? y + h / 2 : GaugePosition(v, y, h, full)) + 1;
            if (m_bMarkOutside) {
                Line(dc, x + w, u, x + w + 4, u);
                // Labels carry no sign here, so +10 and -10 both read 10.
                GdiTextOut(dc, x + w + 5, u - e / 2, Int(r), grey, TA_LEFT | TA_TOP);
            } else {
                Line(dc, x, u, x - 4, u);
                GdiTextOut(dc, x - 5, u - e / 2, Int(r), grey, TA_RIGHT | TA_TOP);
            }
        }
    }
}

CDrawLightPathRect::CDrawLightPathRect(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    SetPosition(-1, -1, -1, -1);
}

// Draws a beam as three parallel lines over a white band; the offset moves them and the tilt sets
// their ends apart.
void CDrawLightPathRect::Draw(QPainter* dc, double offset, double tilt)
{
    if (!dc)
        return;
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    const COLORREF face = GetSysColor(m_pControl, COLOR_BTNFACE);
    SelectPen(m_pControl, dc, face);
    m_pControl->SelectNewBrush(dc, face);
    Rectangle(*dc, x, y, x + w, y + h);
    SelectPen(m_pControl, dc, kWhite);
    m_pControl->SelectNewBrush(dc, kWhite);
    // The wide setting enlarges the white band and the effect of the tilt fivefold, but not that
    // of the offset, which uses m_iBand itself.
    const int b = m_bWideBand ? 5 * m_iBand : m_iBand;
    Rectangle(*dc, x, y + h / 2 - b / 2, x + w, y + h / 2 + b / 2);
    // m_dPixelsPerMm is a divisor, so a larger value moves the lines less and zero is not allowed.
    // With a band of 20, a divisor of 10, y = 0, h = 100, offset 1 and tilt 1, the centre is 52
    // and the ends lie at 53 and 51.
    const double centre = m_iBand * offset / m_dPixelsPerMm + (h / 2 + y);
    const double half = b * tilt / m_dPixelsPerMm / 2;
    const int y1 = RoundHalfUp(centre + half);
    const int y2 = RoundHalfUp(centre - half);
    // The spacing of 3 pixels keeps the lines, each 2 wide, from covering one another.
    const std::array<std::pair<COLORREF, int>, 3> lines{{{Rgb(0, 255, 0), 0}, {Rgb(255, 0, 0), -3}, {Rgb(0, 0, 255), 3}}};
    for (const auto& [colour, dy] : lines) {
        SelectPen(m_pControl, dc, colour, 2);
        Line(*dc, x + m_iBand, y1 + dy, x + w - m_iBand, y2 + dy);
    }
}

CDraw_STD::CDraw_STD(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    SetPosition(-1, -1, -1, -1);
}

// Copies one frame into the ring. The first accepted frame fixes the slot size and the capacity;
// later frames of another size are dropped.
void CDraw_STD::AddFrame(const uint8_t* data, int bytesPerPixel, int pixels)
{
    if (!data || bytesPerPixel <= 0 || pixels <= 0)
        return;
    // The product is formed in 64 bits so that large frames don't overflow an int.
    const int64_t frameBytes = static_cast<int64_t>(bytesPerPixel) * pixels;
    if (!m_pFrames) {
        const int capacity = StdRingCapacity(frameBytes);
        // A failed allocation leaves the pointer null, so this frame is lost and the next call
        // tries again.
        m_pFrames.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity * frameBytes)]);
        if (!m_pFrames)
            return;
        m_iCapacity = capacity;
        m_iBytesPerPixel = bytesPerPixel;
        m_iPixels = pixels;
        m_iFrameCount = 0;
        m_iNextFrame = 0;
    }
    // The ring's slots are of the first frame's size.
    if (bytesPerPixel != m_iBytesPerPixel || pixels != m_iPixels)
        return;
    std::memcpy(m_pFrames.get() + static_cast<size_t>(m_iNextFrame) * static_cast<size_t>(frameBytes), data,
                static_cast<size_t>(frameBytes));
    // The count stops at the capacity while the write index wraps. With a capacity of 3, the
    // fourth frame overwrites slot 0 and leaves a count of 3 and a next index of 1.
    m_iFrameCount = std::min(m_iFrameCount + 1, m_iCapacity);
    m_iNextFrame = (m_iNextFrame + 1) % m_iCapacity;
}

void CDraw_STD::Draw(QPainter* dc)
{
    if (!dc)
        return;
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    const int m = m_iMargin;
    const COLORREF face = GetSysColor(m_pControl, COLOR_BTNFACE);
    SelectPen(m_pControl, dc, face);
    m_pControl->SelectNewBrush(dc, face);
    Rectangle(*dc, x, y, x + w, y + h);
    SelectPen(m_pControl, dc, kWhite);
    m_pControl->SelectNewBrush(dc, kWhite);
    // The box has room for 256 columns, one per byte value, with 10 pixels left over; the text
    // starts 10 pixels to its right.
    Rectangle(*dc, x + m, y + m, x + m + 266, y + h - m);
    SelectPen(m_pControl, dc, kBlack);
    CValueStatistics statistics;
    // The chosen pixel and channel are checked against the stored frame size, since they index
    // straight into the ring below.
    const bool pixelStored = m_pFrames && m_iPixel >= 0 && m_iPixel < m_iPixels && m_iChannel >= 0 &&
                             m_iChannel < m_iBytesPerPixel;
    if (pixelStored && m_iFrameCount > 0) {
        std::array<int, 256> histogram{};
        const size_t frameBytes = static_cast<size_t>(m_iPixels) * static_cast<size_t>(m_iBytesPerPixel);
        const size_t offset = static_cast<size_t>(m_iPixel) * static_cast<size_t>(m_iBytesPerPixel) +
                              static_cast<size_t>(m_iChannel);
        // Slots are read in storage order, not by age. That is enough because neither the
        // histogram nor the statistics depend on order.
        for (int i = 0; i < m_iFrameCount; ++i) {
            const uint8_t v = m_pFrames[static_cast<size_t>(i) * frameBytes + offset];
            ++histogram[v];
            statistics.Add(v);
        }
        const int most = std::max(1, *std::max_element(histogram.begin(), histogram.end()));
        for (int v = 0; v < 256; ++v) {
            if (histogram[static_cast<size_t>(v)] <= 0)
                continue;
            // Bars are relative to the most frequent value: with 100 pixels of height and a top
            // count of 4, a value seen once gets 25.
            const int height = RoundHalfUp(static_cast<double>(h - 2 * m) * histogram[static_cast<size_t>(v)] / most);
            Line(*dc, x + m + v, y + h - m, x + m + v, y + h - m - height);
        }
    }
    dc->setBackgroundMode(Qt::TransparentMode);
    char text[64];
    GdiTextOut(*dc, x + m + 276, y, std::to_string(m_iFrameCount), kBlack, TA_LEFT | TA_TOP);
    // Without a stored pixel the texts still appear, with what an empty CValueStatistics reports.
    std::snprintf(text, sizeof text, "STD:%6.2f", statistics.GetStdDev());
    GdiTextOut(*dc, x + m + 276, y + 30, text, kBlack, TA_LEFT | TA_TOP);
    std::snprintf(text, sizeof text, "AVG:%6.2f", statistics.GetMean());
    GdiTextOut(*dc, x + m + 276, y + 50, text, kBlack, TA_LEFT | TA_TOP);
}

}  // namespace qln::optotune

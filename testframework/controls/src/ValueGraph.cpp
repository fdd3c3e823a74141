/*
 * Draws series of doubles as line graphs inside a test control, either on a scale rounded around
 * the data or on one centred on zero. The control gathers a common value range and the longest
 * count from its visible series, has the graph draw one frame for them, and then one curve per
 * series. Drawing the frame stores the horizontal and vertical scale and the rounded minimum in
 * the graph, and the curves and mean ticks read these back, so the frame has to come first. A
 * second view lists the series names as a legend, where a click on a row shows or hides that
 * series.
 */
#include "controls/ValueGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "controls/SymbolPainter.h"

namespace qln::controls {

namespace {

// The three bytes are equal, so the grey is the same in COLORREF's blue-green-red order and in RGB
// order.
constexpr COLORREF kGridGray = 0xC8C8C8;
// More grid lines than this only come from ranges no series holds.
constexpr int kMaxGridLines = 1000;

// Sixteen bytes hold the longest 32-bit value, "-2147483648", which takes 11 characters and the
// terminator.
std::string IntText(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- drawing items

void CBasicDrawItem::SetRect(int left, int top, int right, int bottom) {
    // Both corners belong to the rectangle, hence the + 1: left 10 and right 19 give a width of
    // 10. SetPosition takes the width and height as they are.
    m_iLeft = left;
    m_iTop = top;
    m_iCx = right - left + 1;
    m_iCy = bottom - top + 1;
}

void CBasicDrawItem::SetPosition(int x, int y, int width, int height) {
    m_iLeft = x;
    m_iTop = y;
    m_iCx = width;
    m_iCy = height;
}

// A left edge of -1 stands for "use the whole control" and takes the control's current size and
// margins at each call, so the graph follows a resize. Otherwise the margins are a tenth of the
// item's own size, cut to whole pixels: 205 x 98 gives 20 and 9.
GraphArea CBasicDrawItem::Area() const {
    if (m_iLeft == -1)
        return {0, 0, m_pControl->m_iWidth, m_pControl->m_iHeight, m_pControl->m_iMarginX, m_pControl->m_iMarginY};
    return {m_iLeft, m_iTop, m_iCx, m_iCy, m_iCx / 10, m_iCy / 10};
}

// The -1 makes Area() follow the control until SetRect or SetPosition gives the graph a place of
// its own.
CDoubleGraph::CDoubleGraph(CBasicTestControl* control) : CBasicDrawItem(control) { SetPosition(-1, -1, -1, -1); }

// The y given is the top of the text, which is why callers subtract half the font height to centre
// a label on a line.
void CDoubleGraph::DrawLabel(QPainter* dc, int x, int y, const std::string& text, unsigned align) {
    GdiTextOut(*dc, x, y, text, 0x000000, align | TA_TOP);
}

// Reads m_dScaleX to place the ticks, so the caller must have set the scale before. An empty or
// reversed range is widened to two steps, for example 5 to 5 becomes 5 to 7.
void CDoubleGraph::DrawIndexAxis(QPainter* dc, const GraphArea& area, int first, int last) {
    if (first >= last)
        last = first + 2;
    const int labelWidth = GdiTextExtent(*dc, IntText(last)).width();
    const int fontHeight = m_pControl->GetFontHeight();
    m_pControl->SelectNewPen(dc, PS_SOLID, 0x000000, 1);
    for (const IndexTick& tick : IndexAxisTicks(area.width, area.marginX, labelWidth, first, last, m_dScaleX)) {
        const int x = area.originX + tick.x;
        if (tick.labelled)
            DrawLabel(dc, x, area.InnerBottom() + 1 + fontHeight / 2, IntText(tick.index), TA_CENTER);
        // The end point of a line is not drawn, so the tick covers five pixels centred on the
        // bottom edge, from two below to two above.
        GdiLine(*dc, x, area.InnerBottom() + 2, x, area.InnerBottom() - 3);
    }
}

// Draws a single series with a frame fitted to it. Two values are the least that give a line
// segment, and the check also keeps the dereferenced results of minmax_element valid.
void CDoubleGraph::Draw(int count, const double* values, QPainter* dc, COLORREF colour) {
    if (!dc || !values || count < 2) {
        Log_Msg("CDoubleGraph: a series of fewer than two values is not drawn");
        return;
    }
    const auto [minimum, maximum] = std::minmax_element(values, values + count);
    DrawFrame(count, *minimum, *maximum, dc);
    DrawCurve(count, values, dc, colour);
}

// The mode flag picks the frame here and is read again by DrawCurve and ValueY, so it must not
// change between these calls.
void CDoubleGraph::DrawFrame(int count, double minimum, double maximum, QPainter* dc) {
    if (!dc)
        return;
    m_pControl->SelectNewPen(dc, PS_SOLID, 0x000000, 1);
    m_pControl->SelectNewBrush(dc, 0xFFFFFF);
    if (m_bCentered)
        DrawCenteredScale(count, minimum, maximum, dc);
    else
        DrawAutoscale(count, minimum, maximum, dc);
}

void CDoubleGraph::DrawAutoscale(int count, double minimum, double maximum, QPainter* dc) {
    const GraphArea area = Area();
    GdiRectangle(*dc, area.InnerLeft(), area.InnerTop(), area.InnerRight(), area.InnerBottom());
    if (m_bFixedRange) {
        maximum = m_dFixedRange;
        minimum = 1e9;
    } else if (minimum == maximum) {
        // A flat series has no height to scale by. Widening it, for example 5 to 4.9 and 5.1,
        // keeps the rounded limits apart for the division below.
        minimum -= 0.1;
        maximum += 0.1;
    }
    double roundedMin = 0.0;
    double roundedMax = 0.0;
    // DrawScaleFrame sets a scale of its own only when the count is at least 2, so its index axis
    // needs this value for shorter ranges.
    m_dScaleX = IndexScale(area, count);
    DrawScaleFrame(dc, minimum, maximum, 0, count, roundedMin, roundedMax);
    // DrawScaleFrame may have replaced the scale, so it is set again to the one the curves use.
    m_dScaleX = IndexScale(area, count);
    // Pixels per unit over the rounded range, not the raw one, so that curves agree with the
    // labelled grid lines. An inner height of 200 over a range of 0 to 50 gives 4.
    m_dScaleY = area.InnerHeight() / (roundedMax - roundedMin);
    m_dRoundedMin = roundedMin;
}

void CDoubleGraph::DrawCenteredScale(int count, double minimum, double maximum, QPainter* dc) {
    const GraphArea area = Area();
    // The larger distance from zero decides: -3 to 2 gives 3. The maximum needs no fabs, because
    // when it is negative the minimum lies even further from zero.
    const double r0 = m_bFixedRange ? m_dFixedRange : std::max(std::fabs(minimum), maximum);
    double r = 0.0;
    DrawCenteredFrame(dc, r0, 0, count, r);
    m_dScaleX = IndexScale(area, count);
    // The inner height covers both halves, from -r to r: 200 pixels with r = 4 give 25 pixels per
    // unit.
    m_dScaleY = area.InnerHeight() / (2.0 * r);
}

// Uses the scales left by the last frame and computes none itself, which lets several curves share
// one frame.
void CDoubleGraph::DrawCurve(int count, const double* values, QPainter* dc, COLORREF colour) {
    if (!dc || !values || count < 2)
        return;
    const GraphArea area = Area();
    // The rounded minimum is the one value filled in from the stored scale; the other fields stay
    // zero.
    const ScaleFrame frame{0.0, m_dRoundedMin, 0.0, 0};
    const auto y = [&](double value) {
        return m_bCentered ? CenteredY(area, m_dScaleY, value) : AutoscaledY(area, frame, m_dScaleY, value);
    };
    m_pControl->SelectNewPen(dc, PS_SOLID, colour, 1);
    int px = IndexX(area, m_dScaleX, 0);
    int py = y(values[0]);
    for (int i = 1; i < count; ++i) {
        const int x = IndexX(area, m_dScaleX, i);
        const int yi = y(values[i]);
        GdiLine(*dc, px, py, x, yi);
        px = x;
        py = yi;
    }
}

// Draws the box, grid, value labels and index axis, and hands the rounded limits back to the
// caller. The end index is one past the last value, so 0 to 5 means five values and four
// intervals.
void CDoubleGraph::DrawScaleFrame(QPainter* dc, double minimum, double maximum, int first, int last,
                                  double& roundedMin, double& roundedMax) {
    const GraphArea area = Area();
    m_pControl->SelectNewBrush(dc, 0xFFFFFF);
    m_pControl->SelectNewPen(dc, PS_SOLID, 0x000000, 1);
    GdiRectangle(*dc, area.InnerLeft(), area.InnerTop(), area.InnerRight(), area.InnerBottom());
    const ScaleFrame frame = ComputeScaleFrame(minimum, maximum);
    roundedMin = frame.roundedMin;
    roundedMax = frame.roundedMax;
    const int decimals = LabelDecimals(maximum);
    const int fontHeight = m_pControl->GetFontHeight();
    // Zero lines would divide by zero below, and a huge count would flood the box. In both cases
    // grid and value labels are left out, while the box and the index axis are still drawn.
    if (frame.lines >= 1 && frame.lines <= kMaxGridLines) {
        m_pControl->SelectNewPen(dc, PS_SOLID, kGridGray, 1);
        for (int j = 0; j <= frame.lines; ++j) {
            // Each position is computed from j rather than by adding a rounded step, so errors do
            // not add up: 3 intervals over 100 pixels give 0, 33, 66 and 100.
            const int y = area.InnerTop() + static_cast<int>(static_cast<double>(j) * area.InnerHeight() / frame.lines);
            GdiLine(*dc, area.InnerLeft() + 1, y, area.InnerRight() - 1, y);
            DrawLabel(dc, area.InnerLeft() - 1, y - fontHeight / 2,
                      FormatLabel(frame.roundedMax - j * frame.step, decimals), TA_RIGHT);
        }
    }
    if (last - first - 1 >= 1)
        m_dScaleX = static_cast<double>(area.InnerWidth()) / (last - first - 1);
    DrawIndexAxis(dc, area, first, last);
}

// Draws the centred scale without looking at m_bCentered, but DrawCurve chooses its mapping by
// that flag, so the caller has to set it beforehand.
void CDoubleGraph::DrawCentered(int count, const double* values, QPainter* dc, COLORREF colour) {
    if (!dc || !values || count < 2)
        return;
    const auto [minimum, maximum] = std::minmax_element(values, values + count);
    DrawCenteredScale(count, *minimum, *maximum, dc);
    DrawCurve(count, values, dc, colour);
}

void CDoubleGraph::DrawCenteredFrame(QPainter* dc, double halfRange, int first, int last, double& roundedHalfRange) {
    const GraphArea area = Area();
    roundedHalfRange = NiceStep(halfRange);
    m_pControl->SelectNewBrush(dc, 0xFFFFFF);
    m_pControl->SelectNewPen(dc, PS_SOLID, 0x000000, 1);
    GdiRectangle(*dc, area.InnerLeft(), area.InnerTop(), area.InnerRight(), area.InnerBottom());
    m_pControl->SelectNewPen(dc, PS_SOLID, kGridGray, 1);
    for (int y : CenteredGridLines(area))
        GdiLine(*dc, area.InnerLeft() + 1, y, area.InnerRight() - 1, y);
    // The same expression as in ValueY, so the zero line and values near zero refer to one middle
    // row. It is drawn after the grey lines to lie on top of them.
    const int middle = area.originY + area.height / 2;
    m_pControl->SelectNewPen(dc, PS_SOLID, 0x000000, 1);
    GdiLine(*dc, area.InnerLeft() + 1, middle, area.InnerRight() - 1, middle);
    if (last - first - 1 >= 1)
        m_dScaleX = static_cast<double>(area.InnerWidth()) / (last - first - 1);
    DrawIndexAxis(dc, area, first, last);
    const int decimals = LabelDecimals(halfRange);
    const int fontHeight = m_pControl->GetFontHeight();
    DrawLabel(dc, area.InnerLeft() - 1, area.InnerBottom() - fontHeight / 2, FormatLabel(-roundedHalfRange, decimals),
              TA_RIGHT);
    DrawLabel(dc, area.InnerLeft() - 1, middle - fontHeight / 2, FormatLabel(0.0, decimals), TA_RIGHT);
    DrawLabel(dc, area.InnerLeft() - 1, area.InnerTop() - fontHeight / 2, FormatLabel(roundedHalfRange, decimals),
              TA_RIGHT);
}

// Screen y grows downwards, so the scaled value is subtracted from the middle or from the bottom.
// The result is meaningful only after a frame has set the scales.
int CDoubleGraph::ValueY(double value) const {
    const GraphArea area = Area();
    if (m_bCentered)
        return area.originY + area.height / 2 - SaturatingInt(value * m_dScaleY + 0.5);
    return area.originY + area.height - SaturatingInt((value - m_dRoundedMin) * m_dScaleY + 0.5) - area.marginY;
}

// ---------------------------------------------------------------- the control

CDouble_Control::CDouble_Control(QWidget* parent) : CBasicTestControl(parent) { m_bPaintEnabled = true; }

// The mean covers just the drawn values of the series, and the tick straddles the right edge of
// the plot area, with the number beside it.
void CDouble_Control::DrawMeanTick(QPainter* dc, const CDoubleSeries& series, const CDoubleGraph& graph) {
    const int count = series.DrawnCount();
    const double mean = SeriesMean(std::span<const double>(series.m_pValues.data(), static_cast<size_t>(count)));
    const int x = m_iWidth - m_iMarginX;
    // The tick sits where the graph drew this value: its own vertical mapping.
    const int y = graph.ValueY(mean);
    GdiLine(*dc, x - 2, y, x + 3, y);
    char text[64];
    // A very large mean can need more than 64 characters with "%.2f"; snprintf then cuts the text
    // and still terminates it.
    std::snprintf(text, sizeof text, "%.2f", mean);
    GdiTextOut(*dc, x + 4, y - GetFontHeight() / 2, text, 0x000000, TA_LEFT | TA_TOP);
}

// Works in two passes, because the common range must be known before the first curve is drawn.
// Returns false, with nothing drawn, when no visible series has two values. The collected pointers
// refer into m_pSeries, so that container must not change during the call.
bool CDouble_Control::DrawSeries(QPainter* dc, CDoubleGraph& graph) {
    std::vector<const CDoubleSeries*> shown;
    int count = 0;
    double minimum = 0.0;
    double maximum = 0.0;
    for (int i = 0; i < SeriesCount(); ++i) {
        const CDoubleSeries& series = m_pSeries[static_cast<size_t>(i)];
        if (!series.m_bVisible || series.DrawnCount() < 2)
            continue;
        const double* values = series.m_pValues.data();
        const auto [low, high] = std::minmax_element(values, values + series.DrawnCount());
        // The first shown series replaces the starting zeros. Otherwise a series from 5 to 9 would
        // be framed from 0.
        minimum = shown.empty() ? *low : std::min(minimum, *low);
        maximum = shown.empty() ? *high : std::max(maximum, *high);
        // The longest series sets the index scale, so next to one of 10 values a series of 5 ends
        // at index 4.
        count = std::max(count, series.DrawnCount());
        shown.push_back(&series);
    }
    if (shown.empty())
        return false;
    // A frame per series would fill the box again and cover the curves drawn
    // before it, and print its labels over the earlier ones.
    graph.DrawFrame(count, minimum, maximum, dc);
    for (const CDoubleSeries* series : shown) {
        graph.DrawCurve(series->DrawnCount(), series->m_pValues.data(), dc, series->m_crColor);
        if (m_bShowMean)
            DrawMeanTick(dc, *series, graph);
    }
    return true;
}

bool CDouble_Control::DrawTest(QPainter* dc, int width, int height) {
    if (m_iView == 1)
        return DrawLegend(dc);
    if (m_bCenteredGraphs)
        return DrawCenteredGraphs(dc, width, height);
    SelectNewPen(dc, PS_SOLID, 0xFFFFFF, 1);
    SelectNewBrush(dc, 0xFFFFFF);
    GdiRectangle(*dc, 0, 0, width, height);
    // The font height is a twentieth of the control's height but at least 15: height 200 gives 15,
    // height 600 gives 30. It stays selected until the series are drawn, since the axis labels use
    // it too.
    SelectNewFont(dc, std::max(height / 20, 15), "Courier New", 400);
    GdiTextOut(*dc, width / 2, height / 20 - GetFontHeight() / 2, m_strTitle, 0x000000, TA_CENTER | TA_TOP);
    CDoubleGraph graph(this);
    graph.m_bCentered = false;
    DrawSeries(dc, graph);
    DeleteFont(dc);
    const int firstCount = SeriesCount() > 0 ? m_pSeries[0].DrawnCount() : 0;
    // A negative marker means none is shown. The count check also guards the division below when
    // there is no series or the first one is empty.
    if (m_dMarker >= 0.0 && firstCount > 0) {
        SelectNewPen(dc, PS_SOLID, 0x0000FF, 1);
        const int x = m_iMarginX + SaturatingInt((width - 2 * m_iMarginX) / firstCount * m_dMarker);
        GdiLine(*dc, x, m_iMarginY, x, height - m_iMarginY);
    }
    return true;
}

// The half range is fixed at 4 before rounding, so the limits that DrawSeries gathers have no
// effect on this scale and pictures of different data can be compared.
bool CDouble_Control::DrawCenteredGraphs(QPainter* dc, int width, int height) {
    SelectNewPen(dc, PS_SOLID, 0xFFFFFF, 1);
    SelectNewBrush(dc, 0xFFFFFF);
    GdiRectangle(*dc, 0, 0, width, height);
    SelectNewFont(dc, std::max(height / 20, 15), "Courier New", 400);
    SetTextAlign(TA_LEFT);
    CDoubleGraph graph(this);
    graph.m_bCentered = true;
    graph.m_bFixedRange = true;
    graph.m_dFixedRange = 4.0;
    DrawSeries(dc, graph);
    DeleteFont(dc);
    return true;
}

// Row i starts at i font heights below the top margin, the layout that OnLButtonDown turns back
// into an index. A change here must be made there as well.
bool CDouble_Control::DrawLegend(QPainter* dc) {
    if (!dc)
        return true;
    const int fontHeight = std::max(GetFontHeight(), 1);
    CSymbolPainter symbols(this);
    for (int i = 0; i < SeriesCount(); ++i) {
        const CDoubleSeries& series = m_pSeries[static_cast<size_t>(i)];
        // The symbol sits a little below the middle of its row: font height 20, margin 10 and row
        // 1 give 10 + 20 + 10 + 4 = 44.
        symbols.DrawTestSymbol(series.m_bVisible ? 1 : 2, dc, m_iMarginX,
                               fontHeight / 2 + i * fontHeight + m_iMarginY + fontHeight / 5, 3, 1, 0);
        GdiTextOut(*dc, m_iMarginX + fontHeight * 3 / 2, i * fontHeight + m_iMarginY, series.m_strName, 0x000000,
                   TA_LEFT | TA_TOP);
    }
    return true;
}

void CDouble_Control::OnLButtonDblClk(unsigned, QPoint point) {
    // The switch reacts in the top left corner, within half of each margin, so with margins of 40
    // and 20 the point must lie below 20 and 10.
    if (point.x() < m_iMarginX / 2 && point.y() < m_iMarginY / 2) {
        m_iView = m_iView == 0 ? 1 : 0;
        Redraw();
    }
}

// Toggles a series in the legend view. The x position is not looked at, so the full width of a row
// reacts: y 45 with margin 10 and font height 16 gives 35 / 16, row 2.
void CDouble_Control::OnLButtonDown(unsigned, QPoint point) {
    if (m_iView != 1 || GetFontHeight() <= 0)
        return;
    const int row = (point.y() - m_iMarginY) / GetFontHeight();
    if (row < 0 || row >= SeriesCount())
        return;
    m_pSeries[static_cast<size_t>(row)].m_bVisible = !m_pSeries[static_cast<size_t>(row)].m_bVisible;
    // The change becomes visible through a redraw, because painting copies the cached image.
    Redraw();
}

}  // namespace qln::controls

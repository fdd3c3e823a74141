/*
 * Paints GDI-style lines, rectangles and text measurements with a QPainter, taking colours from
 * the owner's Qt palette and pens from the owner. Line and rectangle coordinates are clamped
 * before they reach the painter. CLineBatch gathers axis-aligned segments and paints them in Flush
 * with whatever pen the painter holds then, so a caller selects a pen, adds, flushes, and only
 * then changes or deletes the pen.
 */
#include "optotune/controls/DrawItem.h"

#include <QFontMetrics>
#include <QPalette>

#include <algorithm>
#include <atomic>

#include "optotune/controls/ItemMath.h"

namespace qln::optotune {

namespace {
// Null means pens are not counted. The int belongs to the caller of SetPenCounter and must stay
// alive until another pointer replaces it.
std::atomic<int*> g_penCounter{nullptr};

int Clamp(int v)
{
    return std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
}
}  // namespace

COLORREF GetSysColor(const CBasicTestControl* owner, SysColour which)
{
    const QPalette palette = owner ? owner->palette() : QPalette();
    QColor colour;
    switch (which) {
    case COLOR_BTNFACE:
        colour = palette.color(QPalette::Active, QPalette::Button);
        break;
    case COLOR_BTNHIGHLIGHT:
        colour = palette.color(QPalette::Active, QPalette::Light);
        break;
    case COLOR_3DLIGHT:
        colour = palette.color(QPalette::Active, QPalette::Midlight);
        break;
    case COLOR_BTNSHADOW:
        colour = palette.color(QPalette::Active, QPalette::Dark);
        break;
    case COLOR_3DDKSHADOW:
        colour = palette.color(QPalette::Active, QPalette::Shadow);
        break;
    case COLOR_WINDOWTEXT:
        colour = palette.color(QPalette::Active, QPalette::WindowText);
        break;
    // Grey text comes from the disabled group; the other cases read the active group, even while
    // the window is inactive.
    case COLOR_GRAYTEXT:
        colour = palette.color(QPalette::Disabled, QPalette::Text);
        break;
    }
    return controls::RefFromColor(colour);
}

void SelectPen(CBasicTestControl* owner, QPainter* dc, COLORREF colour, int width)
{
    if (int* counter = g_penCounter.load())
        ++*counter;
    owner->SelectNewPen(dc, controls::PS_SOLID, colour, width);
}

// Returns the previous counter so that a caller can put it back when done.
int* SetPenCounter(int* counter)
{
    return g_penCounter.exchange(counter);
}

void Line(QPainter& dc, int x1, int y1, int x2, int y2)
{
    controls::GdiLine(dc, Clamp(x1), Clamp(y1), Clamp(x2), Clamp(y2));
}

// The end row is left out, as in GDI: y1 = 10, y2 = 15 covers rows 10 to 14, and y1 = 15, y2 = 10
// covers 15 down to 11. Equal ends add nothing, and a single pixel is kept as a point.
void CLineBatch::AddVertical(int x, int y1, int y2)
{
    x = Clamp(x);
    y1 = Clamp(y1);
    y2 = Clamp(y2);
    if (y1 == y2)
        return;
    const int end = y2 > y1 ? y2 - 1 : y2 + 1;
    if (end == y1)
        m_points.emplace_back(x, y1);
    else
        m_lines.emplace_back(x, y1, x, end);
}

void CLineBatch::AddHorizontal(int y, int x1, int x2)
{
    y = Clamp(y);
    x1 = Clamp(x1);
    x2 = Clamp(x2);
    if (x1 == x2)
        return;
    const int end = x2 > x1 ? x2 - 1 : x2 + 1;
    if (end == x1)
        m_points.emplace_back(x1, y);
    else
        m_lines.emplace_back(x1, y, end, y);
}

void CLineBatch::Flush(QPainter& dc)
{
    // A solid one-pixel pen painting over what lies below covers exactly the
    // rectangle of an axis-aligned line: filled as such, a column is one
    // call instead of one span per row.
    const QPen pen = dc.pen();
    // A fill must look the same as the pen's own line, so a wide, dashed or translucent pen,
    // antialiasing, or a transform beyond a translation falls back to drawLines.
    const bool asRects = pen.style() == Qt::SolidLine && pen.widthF() <= 1.0 && pen.color().alpha() == 255 &&
                         dc.compositionMode() == QPainter::CompositionMode_SourceOver &&
                         !dc.testRenderHint(QPainter::Antialiasing) && !dc.transform().isScaling();
    if (asRects) {
        const QBrush brush(pen.color());
        for (const QLine& l : m_lines)
            dc.fillRect(QRect(l.p1(), l.p2()).normalized(), brush);
    } else if (!m_lines.empty()) {
        dc.drawLines(m_lines.data(), static_cast<int>(m_lines.size()));
    }
    if (!m_points.empty())
        dc.drawPoints(m_points.data(), static_cast<int>(m_points.size()));
    Clear();
}

void Rectangle(QPainter& dc, int left, int top, int right, int bottom)
{
    controls::GdiRectangle(dc, Clamp(left), Clamp(top), Clamp(right), Clamp(bottom));
}

QRect MeasureText(const QPainter& dc, const QRect& box, int flags, const std::string& text)
{
    return QFontMetrics(dc.font()).boundingRect(box, flags, QString::fromStdString(text));
}

}  // namespace qln::optotune

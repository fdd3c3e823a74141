/*
 * Lets the user pick a position in a plot with a cross marker, switched on and off by a button
 * drawn in the picture. While selecting, mouse moves carry the marker along, and releasing the
 * left button in the plot turns its column into a value for the select callback. All drawing goes
 * through WithImage into the same image the control paints from, and events not used here are
 * passed to the base class.
 */
#include "optotune/controls/SymbolTestControl.h"

#include "controls/SymbolPainter.h"

namespace qln::optotune {

using controls::GdiRect;

CSymbolTestControl::CSymbolTestControl(QWidget* parent) : CBasicTestControl(parent) {}

CSymbolTestControl::~CSymbolTestControl() = default;

bool CSymbolTestControl::Inside(const GdiRect& r, QPoint p)
{
    // Right and bottom edges are outside, as in Win32 rectangles.
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

bool CSymbolTestControl::WithImage(const std::function<void(QPainter&)>& fn)
{
    // A QImage accepts only one active painter, so during a running draw its painter is reused.
    // Otherwise one is opened for the call. Without an image, fn is not run and the result is
    // false.
    if (QPainter* running = MemoryDC()) {
        fn(*running);
        return true;
    }
    QImage* image = Bitmap();
    if (!image || image->isNull())
        return false;
    QPainter own(image);
    controls::BeginGdiState(own);
    fn(own);
    return true;
}

void CSymbolTestControl::DrawSelectButton(QPoint centre, int size)
{
    const int b = size / 2;
    const int x = centre.x();
    const int y = centre.y();
    // Also the area OnLButtonUp tests for clicks. Size 20 at (50, 50) gives 40, 40, 61, 62.
    m_rcSelectButton = {x - b, y - b, x + b + 1, y + b + 2};
    const COLORREF colour = m_bSelecting ? 0x7FFF7F : 0xFFFF7F;
    WithImage([&](QPainter& dc) {
        dc.save();
        dc.setPen(controls::MakePen(controls::PS_SOLID, colour, 1));
        dc.setBrush(QBrush(controls::ColorFromRef(colour)));
        controls::GdiRectangle(dc, m_rcSelectButton.left, m_rcSelectButton.top, m_rcSelectButton.right,
                               m_rcSelectButton.bottom);
        dc.restore();
    });
    DrawCrossMarker(centre, true);
    if (m_bSelecting && m_ptMarker.x() >= 0)
        DrawCrossMarker(m_ptMarker, false);
}

void CSymbolTestControl::DrawCrossLines(QPainter& dc, int x, int y)
{
    using controls::GdiLine;
    GdiLine(dc, x - 10, y, x + 11, y);
    // Each arm ends in a wedge that points outward: at offset k the line starts k pixels further
    // in, so for k = 3 the left one runs from x - 7 to x - 6.
    for (int k = 0; k <= 3; ++k)
        for (int s : {k, -k}) {
            if (k == 0 && s < 0)
                continue;
            GdiLine(dc, x - 10 + k, y + s, x - 6, y + s);
            GdiLine(dc, x + 7, y + s, x + 11 - k, y + s);
        }
    GdiLine(dc, x, y - 10, x, y + 11);
    for (int k = 0; k <= 3; ++k)
        for (int s : {k, -k}) {
            if (k == 0 && s < 0)
                continue;
            GdiLine(dc, x + s, y - 10 + k, x + s, y - 6);
            GdiLine(dc, x + s, y + 11 - k, x + s, y + 7);
        }
}

void CSymbolTestControl::DrawCrossMarker(QPoint point, bool solid)
{
    const GdiRect& plot = m_rcPlot;
    // Nothing is started outside the plot, but a marker already shown may still be drawn there,
    // since that is how it is removed.
    if (!solid && !m_bMarkerShown && !Inside(plot, point))
        return;
    WithImage([&](QPainter& dc) {
        dc.save();
        if (solid) {
            dc.setPen(controls::MakePen(controls::PS_SOLID, kBlack, 1));
            m_bMarkerShown = true;
        } else {
            // Inverts the pixels beneath, so the same marker drawn again at the same point
            // restores the picture.
            controls::SetRop2(dc, controls::R2_NOT);
        }
        DrawCrossLines(dc, point.x(), point.y());
        if (!solid)
            controls::SetRop2(dc, controls::R2_COPYPEN);
        dc.restore();
    });
    if (!solid) {
        m_ptMarker = point;
        m_bMarkerShown = !m_bMarkerShown;
    }
}

void CSymbolTestControl::EraseMarker()
{
    if (m_bMarkerShown)
        DrawCrossMarker(m_ptMarker, false);
}

void CSymbolTestControl::OnMouseMove(unsigned flags, QPoint point)
{
    if (!m_bSelecting) {
        CBasicTestControl::OnMouseMove(flags, point);
        return;
    }
    const bool erased = m_bMarkerShown;
    // Must come before the new marker is drawn, because DrawCrossMarker overwrites the stored
    // position that erasing needs.
    EraseMarker();
    DrawCrossMarker(point, false);
    update();
    if (!erased)
        CBasicTestControl::OnMouseMove(flags, point);
}

void CSymbolTestControl::OnLButtonUp(unsigned flags, QPoint point)
{
    bool handled = false;
    if (Inside(m_rcSelectButton, point)) {
        m_bSelecting = !m_bSelecting;
        Redraw();
        handled = true;
    }
    if (m_bSelecting && Inside(m_rcPlot, point)) {
        const int span = m_rcPlot.right - m_rcPlot.left;
        // A plot of no width reports 0.
        const int v = span != 0 ? static_cast<int>(static_cast<long long>(m_ptMarker.x() - m_rcPlot.left) *
                                                   m_iValueRange / span)
                                : 0;
        const int a = m_iValueCount / 2;
        if (m_pfnSelect) {
            // Erasing comes first, while the picture still holds the marker. Selecting is off and
            // the values are stored before the callback runs, so it sees a finished selection.
            EraseMarker();
            m_bSelecting = false;
            Redraw();
            m_aiSelected = {a, v, 1};
            m_pfnSelect(a, v, 1);
        }
        handled = true;
    }
    if (!handled)
        CBasicTestControl::OnLButtonUp(flags, point);
}

void CSymbolTestControl::DrawCrossMark(QPainter* dc, int x, int y, int size, int repeat)
{
    controls::CSymbolPainter(this).DrawCrossSymbol(dc, x, y, size, repeat, kRed);
}

void CSymbolTestControl::SelectValues(int a, int b, int c)
{
    // Without a callback nothing changes, and a selection in progress goes on.
    if (!m_pfnSelect)
        return;
    EraseMarker();
    m_bSelecting = false;
    Redraw();
    m_aiSelected = {a, b, c};
    m_pfnSelect(a, b, c);
}

void CSymbolTestControl::SelectSingleValue(int v)
{
    if (!m_pfnSelect)
        return;
    EraseMarker();
    m_bSingleSelect = false;
    Redraw();
    // Passes v between two zeros and, unlike SelectValues, leaves m_aiSelected unchanged.
    m_pfnSelect(0, v, 0);
}

}  // namespace qln::optotune

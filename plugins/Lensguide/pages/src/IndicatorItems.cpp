/*
 * Turns measured values into pointer positions and wedge heights with free functions, then uses
 * them in a colour bar and a level diagram. Both keep an off-screen image that Place creates and
 * Draw copies to the page, so Place has to succeed before Draw shows anything. Setting a value on
 * the bar changes just the stored pointer state, while the diagram repaints its image at once. In
 * either case the page itself changes with the next Draw.
 */
#include "lensguide/IndicatorItems.h"

#include "controls/Gdi.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qln::lensguide {

namespace {
// Bounds each side of an off-screen image, so an absurd rectangle ends in a false return instead
// of a huge allocation.
constexpr int kMaxSurfaceSide = 8192;
bool UsableSize(int w, int h) { return w > 0 && h > 0 && w <= kMaxSurfaceSide && h <= kMaxSurfaceSide; }
// Rounds toward zero, so -2.7 gives -2. The clamp comes before the cast because converting an
// out-of-range double to int is undefined.
int Trunc(double v) { return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)); }
}  // namespace

// Maps x linearly onto the strip, keeping one strip thickness free at both ends. A value outside
// min..max hides the pointer but keeps its position.
CPointerState BarPointerForValue(int mode, double x, double min, double max, const CStripRect& s,
                                 CPointerState current)
{
    // Written as a negation so that a NaN limit is refused too; it also keeps the division below
    // from dividing by zero.
    if (!(max > min) || x < min || x > max)
        return {false, current.position};
    const double t = (x - min) / (max - min);
    const int W = s.right - s.left + 1, H = s.bottom - s.top + 1;
    switch (mode) {
    case 0:
    // For a strip of 0..99 by 0..9, W is 100 and H is 10, so t = 0.5 gives 0 + 10 + 40 = 50.
    case 1: return {true, s.left + H + Trunc(t * (W - 2 * H))};
    case 3:
    // Vertical strips count up from the bottom because y grows downward; here the width W is the
    // thickness left free.
    case 5: return {true, s.bottom - W - Trunc(t * (H - 2 * W))};
    default: return {true, current.position};
    }
}

// Places the pointer from two values. Modes other than 0, 1 and 3 return the state untouched,
// visibility included, whereas a limitA that is not positive hides the pointer.
CPointerState BarPointerForValues(int mode, double a, double b, double limitA, double limitB, const CStripRect& s,
                                  CPointerState current)
{
    if (mode != 0 && mode != 1 && mode != 3)
        return current;
    if (!(limitA > 0))
        return {false, current.position};
    switch (mode) {
    case 0: {
        // The pointer moves from the centre by the signed difference of the capped values. On a
        // strip of 0..99 by 0..9, S is 40 and the centre 49, so a = limitA with b = 0 gives 89.
        double e = std::max(std::min(a, limitA), 0.0);
        const double c = std::min(b, limitB);
        if (c > 0)
            e -= c;
        const int S = (2 * (s.top - s.bottom) + s.right - s.left - 1) / 2;
        // Values down to just above -0.1 still count as present, so slight noise below zero does
        // not hide the pointer.
        return {a > -0.1 && b > -0.1, (s.right + s.left) / 2 + Trunc(S * e / limitA)};
    }
    case 3: {
        const double m = std::min(a, limitA);
        // Here the distance is what a lacks to its limit, less b. With limitA = 10, a = 5, b = 2
        // and S = 40, e is 3 and the pointer sits 12 pixels below the centre.
        double e = m > 0 ? limitA - m : limitA;
        const double c = std::min(b, limitB);
        if (c > 0)
            e -= c;
        const int S = (2 * (s.left - s.right) + s.bottom - s.top - 1) / 2;
        return {a > 0 && b > 0, (s.bottom + s.top) / 2 + Trunc(S * e / limitA)};
    }
    // The check at the top leaves mode 1 for this branch. It counts from the right end and b plays
    // no part: on 0..99 by 0..9, v = 0 gives 89 and v = limitA gives 9.
    default: {
        const double v = std::min(a, limitA);
        const int H = s.bottom - s.top + 1;
        return {true, s.right - Trunc((s.right - 2 * H - s.left + 1) * v / limitA) - H};
    }
    }
}

// Moves the strip half its own size to one side. Both edges move by the same truncated amount, so
// the size is kept: a width of 11 moves by 5.
CStripRect ShiftedStrip(const CStripRect& bar, int orientation)
{
    CStripRect s = bar;
    const int width = bar.right - bar.left + 1, height = bar.bottom - bar.top + 1;
    switch (orientation) {
    case 0: s.left -= width / 2, s.right -= width / 2; break;
    case 1: s.left += width / 2, s.right += width / 2; break;
    case 2: s.top -= height / 2, s.bottom -= height / 2; break;
    case 3: s.top += height / 2, s.bottom += height / 2; break;
    default: break;
    }
    return s;
}

QPoint PointerPoint(const CStripRect& s, int orientation, int pointerPos)
{
    switch (orientation) {
    case 0: return {s.right, pointerPos};
    case 1: return {s.left, pointerPos};
    case 2: return {pointerPos, s.bottom};
    default: return {pointerPos, s.top};
    }
}

// Scales both values to pixel heights: height 100, max 50 and value 20 give 40. A max that is not
// positive yields no result, and values above max give heights beyond the box.
std::optional<CLevelHeights> LevelHeights(int height, int width, double left, double right, double max)
{
    if (!(max > 0))
        return std::nullopt;
    // Past this a line of the wedge no longer moves by a pixel inside the box.
    const double limit = (static_cast<double>(height) + 2) * (static_cast<double>(width) + 2);
    // The limit also bounds the number of lines CLevelDiagram::Redraw draws between the two
    // heights.
    auto h = [&](double v) { return Trunc(std::clamp(std::trunc(height * v / max), -limit, limit)); };
    return CLevelHeights{h(left), h(right)};
}

// --- CColorBar ---------------------------------------------------------------

bool CColorBar::Place(int top, int left, int right, int bottom, int orientation, QPainter* pageDC, int percent)
{
    m_iTop = top;
    m_iLeft = left;
    m_iRight = right;
    m_iBottom = bottom;
    m_iOrientation = orientation;
    // The edges are inclusive, hence the + 1: left 10 and right 19 make a width of 10.
    m_iWidth = right - left + 1;
    m_iHeight = bottom - top + 1;
    m_bPointerVisible = false;
    // A negative percent skips painting the gradient; the strip surface below is prepared
    // regardless.
    if (percent >= 0 && PageOf(pageDC) && UsableSize(m_iWidth, m_iHeight)) {
        QImage bar(m_iWidth, m_iHeight, QImage::Format_RGB888);
        for (int j = 0; j < m_iHeight; ++j) {
            uchar* row = bar.scanLine(j);
            for (int i = 0; i < m_iWidth; ++i) {
                // Red rises from left to right while green falls, with blue at a tenth of green.
                // At i = 50 of 100 the pixel is 127, 127, 12.
                const int green = static_cast<int>((m_iWidth - i) * 255.0 / m_iWidth) & 0xFF;
                row[i * 3 + 0] = static_cast<uchar>(static_cast<int>(i * 255.0 / m_iWidth));
                row[i * 3 + 1] = static_cast<uchar>(green);
                row[i * 3 + 2] = static_cast<uchar>(green / 10);
            }
        }
        PutPicture(pageDC, left, top, bar);
        if (m_bFrame) {
            // Borrows the pointer calculation to find the frame's right edge, which works because
            // the fields still describe the unshifted bar. The pointer state it leaves behind is
            // reset afterwards.
            SetValues(percent / 100.0, percent / 100.0);
            const int p = m_iPointerPos;
            m_bPointerVisible = false;
            using controls::GdiLine;
            GdiLine(*pageDC, left, top, p, top);
            GdiLine(*pageDC, p, top, p, bottom);
            GdiLine(*pageDC, p, bottom, left, bottom);
            GdiLine(*pageDC, left, bottom, left, top);
            // A second rectangle one pixel further in makes the border two pixels thick.
            GdiLine(*pageDC, left + 1, top + 1, p - 1, top + 1);
            GdiLine(*pageDC, p - 1, top + 1, p - 1, bottom - 1);
            GdiLine(*pageDC, p - 1, bottom - 1, left + 1, bottom - 1);
            GdiLine(*pageDC, left + 1, bottom - 1, left + 1, top + 1);
        }
    }
    m_iPointerPos = (left + right) / 2;
    m_iWidth = m_iRight - m_iLeft + 1;
    m_iHeight = m_iBottom - m_iTop + 1;
    // From here on the fields describe the shifted strip, which is what SetValue, SetValues and
    // Draw work with. This has to follow the gradient and frame, which belong to the unshifted
    // bar.
    const CStripRect strip = ShiftedStrip(Rect(), orientation);
    m_iLeft = strip.left;
    m_iTop = strip.top;
    m_iRight = strip.right;
    m_iBottom = strip.bottom;
    return CreateBitmap(pageDC);
}

bool CColorBar::Place(const CPlaceRect& place, int orientation, QPainter* pageDC, int percent)
{
    // Converts a position and size to inclusive edges: x = 10 with cx = 20 ends at 29.
    return Place(place.y, place.x, place.x + place.cx - 1, place.y + place.cy - 1, orientation, pageDC, percent);
}

bool CColorBar::Place(const QRect& rect, int orientation, QPainter* pageDC, int percent)
{
    // QRect::right() and bottom() are already inclusive, so nothing is subtracted.
    return Place(rect.top(), rect.left(), rect.right(), rect.bottom(), orientation, pageDC, percent);
}

bool CColorBar::CreateBitmap(QPainter* pageDC)
{
    QImage* page = PageOf(pageDC);
    if (!page || !UsableSize(m_iWidth, m_iHeight))
        return false;
    m_image = CrossedSurface(m_iWidth, m_iHeight);
    // Reads the page after Place has painted the gradient, so the stored strip includes it.
    if (m_bActive)
        TakePicture(*page, m_iLeft, m_iTop, m_image);
    return true;
}

void CColorBar::Draw(QPainter* pageDC)
{
    if (!m_bActive || m_image.isNull() || !PageOf(pageDC))
        return;
    // Putting the stored strip back first wipes the pointer's previous position before the new one
    // is drawn.
    PutPicture(pageDC, m_iLeft, m_iTop, m_image);
    if (m_bPointerVisible) {
        const QPoint at = PointerPoint(Rect(), m_iOrientation, m_iPointerPos);
        m_Pointer.Draw(at.x(), at.y(), m_iOrientation, pageDC);
    }
}

void CColorBar::SetValue(double x)
{
    const CPointerState s = BarPointerForValue(m_iMode, x, m_dMin, m_dMax, Rect(), {m_bPointerVisible, m_iPointerPos});
    m_bPointerVisible = s.visible;
    m_iPointerPos = s.position;
}

void CColorBar::SetValues(double a, double b)
{
    m_dValueA = a;
    m_dValueB = b;
    const CPointerState s =
        BarPointerForValues(m_iMode, a, b, m_dLimitA, m_dLimitB, Rect(), {m_bPointerVisible, m_iPointerPos});
    m_bPointerVisible = s.visible;
    m_iPointerPos = s.position;
}

// --- CLevelDiagram -----------------------------------------------------------

bool CLevelDiagram::Place(int x, int y, int width, int height, QPainter* pageDC)
{
    m_iPlaceX = m_iX = x;
    m_iPlaceY = m_iY = y;
    // Unlike the bar's edges, these lie one past the last pixel.
    m_iPlaceRight = x + width;
    m_iPlaceBottom = y + height;
    m_iWidth = width;
    m_iHeight = height;
    return CreateBitmap(pageDC);
}

bool CLevelDiagram::Place(const CPlaceRect& place, QPainter* pageDC)
{
    return Place(place.x, place.y, place.cx, place.cy, pageDC);
}

bool CLevelDiagram::CreateBitmap(QPainter* pageDC)
{
    if (!PageOf(pageDC) || !UsableSize(m_iWidth, m_iHeight))
        return false;
    m_image = CrossedSurface(m_iWidth, m_iHeight);
    return true;
}

void CLevelDiagram::SetValues(double left, double right)
{
    m_dLeft = left;
    m_dRight = right;
    Redraw();
}

void CLevelDiagram::Redraw()
{
    // Before a successful Place the values are merely stored.
    if (m_image.isNull())
        return;
    const int W = m_iWidth, H = m_iHeight;
    QPainter dc(&m_image);
    controls::BeginGdiState(dc);
    controls::GdiRectangle(dc, 0, 0, W, H);
    dc.setPen(controls::StockPen(controls::BLACK_PEN));
    const auto heights = LevelHeights(H, W, m_dLeft, m_dRight, m_dMax);
    // Without a usable maximum the diagram stays an empty box.
    if (!heights)
        return;
    const int hL = heights->left, hR = heights->right;
    const int lo = std::min(hL, hR), hi = std::max(hL, hR);
    using controls::GdiLine;
    // Fans lines out from the lower end to every height between the two, which fills the sloping
    // part. Equal heights give a single level line.
    for (int k = lo; k <= hi; ++k) {
        if (hL > hR)
            GdiLine(dc, 0, H - k, W, H - lo);
        else
            GdiLine(dc, 0, H - lo, W, H - k);
    }
    // Fills the level part below the wedge, stopping just above the box because higher rows could
    // not be seen.
    for (int k = 1; k <= lo && k <= H + 1; ++k)
        GdiLine(dc, 0, H - k, W, H - k);
}

void CLevelDiagram::Draw(QPainter* pageDC)
{
    if (!m_bVisible || m_image.isNull() || !PageOf(pageDC))
        return;
    PutPicture(pageDC, m_iPlaceX, m_iPlaceY, m_image);
    // Loads the arrow on first use; its height is read afterwards because both offsets below
    // depend on it.
    if (m_Arrow.m_iPictureHeight < 1)
        m_Arrow.LoadBmp();
    const int h = m_Arrow.m_iPictureHeight;
    const int y = m_iPlaceY + m_iHeight / 2;
    m_Arrow.Draw(m_iPlaceX + h / 2, y, 0, pageDC);
    m_Arrow.Draw(m_iPlaceRight - 2 + h / 2, y, 1, pageDC);
}

}  // namespace qln::lensguide

#include "controls/SymbolPainter.h"

#include <cmath>
#include <vector>

namespace qln::controls {

namespace {

// A closed outline drawn with move-to and line-to: every corner to the next
// and the last back to the first.
void Outline(QPainter& dc, const std::vector<QPoint>& points) {
    for (size_t k = 0; k < points.size(); ++k) {
        const QPoint& a = points[k];
        const QPoint& b = points[(k + 1) % points.size()];
        GdiLine(dc, a.x(), a.y(), b.x(), b.y());
    }
}

int Half(int k) { return static_cast<int>(std::lround(k / 2.0)); }

}  // namespace

COLORREF CSymbolPainter::DefaultColour(int kind) {
    switch (kind) {
    case 1: return 0x00FF00;
    case 2: return 0x0000FF;
    case 3: return 0x00FFFF;
    case 4: return 0x00FFFF;
    case 5: return 0x00FF00;
    case 6: return 0x7F7F7F;
    case 7: return 0x00FFFF;
    case 8: return 0xB4B4B4;
    case 9:
    case 10:
    case 11:
    case 12: return 0x00FF00;
    default: return 0;
    }
}

void CSymbolPainter::DrawTestSymbol(int kind, QPainter* dc, int x, int y, int size, int count, COLORREF colour) {
    if (!dc || kind < 1 || kind > 12)
        return;
    if (colour == 0)
        colour = DefaultColour(kind);
    switch (kind) {
    case 1:
    case 3: DrawTickSymbol(dc, x, y, size, count, colour); break;
    case 2:
    case 4:
    case 6: DrawCrossSymbol(dc, x, y, size, count, colour); break;
    case 5: DrawPlaySymbol(dc, x, y, size, count, colour); break;
    case 7:
    case 8: DrawRingSymbol(dc, x, y, colour); break;
    default: DrawArrowSymbol(kind, dc, x, y, size, count, colour); break;
    }
}

void CSymbolPainter::DrawTickSymbol(QPainter* dc, int x, int y, int c, int n, COLORREF colour) {
    if (!dc)
        return;
    const QPen previous = dc->pen();
    const QPen black = MakePen(PS_SOLID, 0x000000, 1);
    const QPen fill = MakePen(PS_SOLID, colour, 1);
    const int a = x - c / 2;
    dc->setPen(black);
    for (int i = 0; i < std::max(n, 1); ++i)
        Outline(*dc, {{a - 2 * c - i, y - c},
                      {a - c, y - 2 * c - i},
                      {a, y - c - i},
                      {a + 2 * c, y - 3 * c - i},
                      {a + 3 * c + i, y - 2 * c},
                      {a, y + c + i}});
    dc->setPen(fill);
    // The short arm: strokes down to the right, from its outer edge to the
    // column where the arms meet.
    for (int k = 1; k <= 2 * c - 1; ++k) {
        const int sx = a - 2 * c + Half(k);
        const int sy = y - c - Half(k) + 1;
        GdiLine(*dc, sx + 1, sy, a, sy + (a - sx - 1));
    }
    // The long arm: strokes up to the right, from the meeting column to its tip.
    for (int k = 1; k <= 2 * c - 1; ++k) {
        const int sx = a + 1;
        const int sy = y - c + k;
        const int t = (a + 5 * c - y - sx + sy) / 2;
        GdiLine(*dc, sx, sy, sx + t, sy - t);
    }
    dc->setPen(previous);
}

void CSymbolPainter::DrawCrossSymbol(QPainter* dc, int x, int y, int c, int n, COLORREF colour) {
    if (!dc)
        return;
    const int a = x - 2 * c;
    m_pControl->SelectNewPen(dc, PS_SOLID, 0x000000, 1);
    for (int i = 0; i < std::max(n, 1); ++i)
        Outline(*dc, {{a - i, y - 2 * c},
                      {a + c, y - 3 * c - i},
                      {a + 2 * c, y - 2 * c - i},
                      {a + 3 * c, y - 3 * c - i},
                      {a + 4 * c + i, y - 2 * c},
                      {a + 3 * c + i, y - c},
                      {a + 4 * c + i, y},
                      {a + 3 * c, y + c + i},
                      {a + 2 * c, y + i},
                      {a + c, y + c + i},
                      {a - i, y},
                      {a + c - i, y - c}});
    m_pControl->SelectNewPen(dc, PS_SOLID, colour, 1);
    for (int k = 1; k <= 2 * c - 1; ++k) {
        // The bar from the top left to the bottom right.
        const int sx = a + Half(k);
        const int sy = y - 2 * c - Half(k) + 1;
        GdiLine(*dc, sx, sy, sx + 3 * c - 1, sy + 3 * c - 1);
        // The bar from the top right to the bottom left.
        const int tx = a + 3 * c + Half(k) - 1;
        const int ty = y - 3 * c + Half(k) + 1;
        GdiLine(*dc, tx, ty, tx - 3 * c + 1, ty + 3 * c - 1);
    }
}

void CSymbolPainter::DrawRingSymbol(QPainter* dc, int x, int y, COLORREF colour) {
    if (!dc)
        return;
    m_pControl->SelectNewPen(dc, PS_SOLID, 0x323232, 4);
    dc->drawEllipse(QRect(x - 8, y - 8, 16, 16));
    m_pControl->SelectNewPen(dc, PS_SOLID, colour, 8);
    dc->drawEllipse(QRect(x - 5, y - 5, 10, 10));
}

void CSymbolPainter::DrawPlaySymbol(QPainter* dc, int x, int y, int c, int n, COLORREF colour) {
    if (!dc)
        return;
    m_pControl->SelectNewPen(dc, PS_SOLID, 0x000000, 1);
    for (int i = 0; i < std::max(n, 1); ++i)
        Outline(*dc, {{x + c + i, y - c}, {x - c - i, y - 3 * c - 2 * i}, {x - c - i, y + c + 2 * i}});
    m_pControl->SelectNewPen(dc, PS_SOLID, colour, 1);
    for (int i = 1; i <= 2 * c; ++i) {
        GdiLine(*dc, x - c + 1, y - 3 * c + i, x - c + i, y - 3 * c + i);
        GdiLine(*dc, x - c + 1, y + c - i, x - c + i, y + c - i);
    }
}

void CSymbolPainter::DrawArrowSymbol(int kind, QPainter* dc, int x, int y, int c, int n, COLORREF colour) {
    if (!dc)
        return;
    const int m = c + n;
    const int f = x + m / 2;
    const int xl = f - m;
    const int b = y + m / 2;
    const int yl = b - m;
    m_pControl->SelectNewPen(dc, PS_SOLID, 0x000000, 1);
    switch (kind) {
    case 10:
        for (int i = 0; i < m; ++i) {
            GdiLine(*dc, f, y + i, xl + i, y + i);
            GdiLine(*dc, f, y - i, xl + i, y - i);
        }
        m_pControl->SelectNewPen(dc, PS_SOLID, colour, 1);
        for (int i = 0; i <= m - 4; ++i) {
            GdiLine(*dc, f - 1, y + i, xl + i + 2, y + i);
            GdiLine(*dc, f - 1, y - i, xl + i + 2, y - i);
        }
        break;
    case 11:
        for (int i = 0; i < m; ++i) {
            GdiLine(*dc, xl, y - m + i, xl + i, y - m + i);
            GdiLine(*dc, xl, y + m - 1 - i, xl + i, y + m - 1 - i);
        }
        m_pControl->SelectNewPen(dc, PS_SOLID, colour, 1);
        for (int i = 0; m >= 4 && i <= m - 4; ++i) {
            GdiLine(*dc, xl + 1, y - m + 3 + i, xl + 1 + i, y - m + 3 + i);
            GdiLine(*dc, xl + 1, y + m - 4 - i, xl + 1 + i, y + m - 4 - i);
        }
        break;
    case 9:
        for (int i = 0; i < m; ++i) {
            GdiLine(*dc, x + i, b, x + i, yl + i);
            GdiLine(*dc, x - i, b, x - i, yl + i);
        }
        m_pControl->SelectNewPen(dc, PS_SOLID, colour, 1);
        for (int i = 0; i <= m - 4; ++i) {
            GdiLine(*dc, x + i, b - 1, x + i, yl + i + 2);
            GdiLine(*dc, x - i, b - 1, x - i, yl + i + 2);
        }
        break;
    case 12:
        for (int k = 0; k <= m; ++k) {
            GdiLine(*dc, x - m + k, b - m + k, x - m + k, yl);
            GdiLine(*dc, x + m - k, b - m + k, x + m - k, yl);
        }
        m_pControl->SelectNewPen(dc, PS_SOLID, colour, 1);
        for (int k = 0; m >= 4 && k <= m - 4; ++k) {
            GdiLine(*dc, x - m + 4 + k, b - m + 2 + k, x - m + 4 + k, yl + 1);
            GdiLine(*dc, x + m - 4 - k, b - m + 2 + k, x + m - 4 - k, yl + 1);
        }
        break;
    default: break;
    }
}

}  // namespace qln::controls

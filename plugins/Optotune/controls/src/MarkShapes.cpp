// The mark shapes, built here only while the button panels' drawing helpers
// (which define them too) are not part of the library.
#include "optotune/controls/MarkShapes.h"

#include <array>

namespace qln::optotune {

namespace {

struct P {
    int x;
    int y;
};

void Outline(QPainter& dc, const P* points, int count)
{
    for (int i = 0; i < count; ++i) {
        const P& a = points[i];
        const P& b = points[(i + 1) % count];
        controls::GdiLine(dc, a.x, a.y, b.x, b.y);
    }
}

// count strokes from (h, v) along (+g, dir * g): after an even stroke h + 1
// and g - 1, after an odd one v + vstep and g + 1.
void Strokes(QPainter& dc, int count, int h, int v, int g, int dir, int vstep)
{
    for (int s = 0; s < count; ++s) {
        controls::GdiLine(dc, h, v, h + g, v + dir * g);
        if (s % 2 == 0) {
            ++h;
            --g;
        } else {
            v += vstep;
            ++g;
        }
    }
}

}  // namespace

void DrawTickInColour(CBasicTestControl* /*owner*/, QPainter* dc, int x, int y, int c, int b, COLORREF fill)
{
    if (!dc)
        return;
    dc->save();
    const int xc = x - c / 2;
    dc->setPen(controls::MakePen(controls::PS_SOLID, kBlack, 1));
    for (int k = 0; k < b; ++k) {
        const std::array<P, 6> points{P{xc - 2 * c - k, y - c}, P{xc - c, y - 2 * c - k}, P{xc, y - c - k},
                                      P{xc + 2 * c, y - 3 * c - k}, P{xc + 3 * c + k, y - 2 * c}, P{xc, y + c + k}};
        Outline(*dc, points.data(), static_cast<int>(points.size()));
    }
    dc->setPen(controls::MakePen(controls::PS_SOLID, fill, 1));
    Strokes(*dc, 2 * c - 1, xc - 2 * c + 1, y - c, 2 * c, +1, -1);
    Strokes(*dc, 2 * c - 1, xc - c + 1, y, 3 * c, -1, +1);
    dc->restore();
}

void DrawCrossInColour(CBasicTestControl* /*owner*/, QPainter* dc, int x, int y, int c, int b, COLORREF fill)
{
    if (!dc)
        return;
    dc->save();
    const int x0 = x - 2 * c;
    dc->setPen(controls::MakePen(controls::PS_SOLID, kBlack, 1));
    for (int k = 0; k < b; ++k) {
        const std::array<P, 12> points{
            P{x0 - k, y - c},          P{x0 + c, y - 2 * c - k},     P{x0 + 2 * c, y - c - k},
            P{x0 + 3 * c, y - 2 * c - k}, P{x0 + 4 * c + k, y - c}, P{x0 + 3 * c + k, y},
            P{x0 + 4 * c + k, y + c},  P{x0 + 3 * c, y + 2 * c + k}, P{x0 + 2 * c, y + c + k},
            P{x0 + c, y + 2 * c + k},  P{x0 - k, y + c},          P{x0 + c - k, y}};
        Outline(*dc, points.data(), static_cast<int>(points.size()));
    }
    dc->setPen(controls::MakePen(controls::PS_SOLID, fill, 1));
    Strokes(*dc, 2 * c - 1, x0 + 1, y - c, 3 * c, +1, -1);
    Strokes(*dc, 2 * c - 1, x0 + 1, y + c, 3 * c, -1, +1);
    dc->restore();
}

}  // namespace qln::optotune

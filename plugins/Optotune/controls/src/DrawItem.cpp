#include "optotune/controls/DrawItem.h"

#include <QFontMetrics>
#include <QPalette>

#include <algorithm>
#include <atomic>

#include "optotune/controls/ItemMath.h"

namespace qln::optotune {

namespace {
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

int* SetPenCounter(int* counter)
{
    return g_penCounter.exchange(counter);
}

void Line(QPainter& dc, int x1, int y1, int x2, int y2)
{
    controls::GdiLine(dc, Clamp(x1), Clamp(y1), Clamp(x2), Clamp(y2));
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

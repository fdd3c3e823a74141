// What every drawing item of the camera adjustment controls shares: the
// system colours read from the owner's palette at each draw, lines whose
// coordinates are kept in the drawing code's range, and the pen selection
// through the owner (counted for tests).
#pragma once
#include <QPainter>
#include <QPoint>
#include <QRect>

#include <string>
#include <vector>

#include "controls/BasicTestControl.h"
#include "controls/Gdi.h"
#include "controls/ValueGraph.h"

namespace qln::optotune {

using controls::CBasicDrawItem;
using controls::CBasicTestControl;
using controls::COLORREF;
using controls::Rgb;

// The plain colours the items and views draw with (COLORREF: 0x00BBGGRR).
inline constexpr COLORREF kBlack = 0x000000;
inline constexpr COLORREF kWhite = 0xFFFFFF;
inline constexpr COLORREF kRed = 0x0000FF;
inline constexpr COLORREF kGreen = 0x00FF00;
inline constexpr COLORREF kBlue = 0xFF0000;
inline constexpr COLORREF kYellow = 0x00FFFF;
inline constexpr COLORREF kLightGrey = Rgb(200, 200, 200);

// The 3-D and text colours of the items: face QPalette::Button, highlight
// QPalette::Light, light QPalette::Midlight, shadow QPalette::Dark, dark
// shadow QPalette::Shadow, window text QPalette::WindowText, grey text the
// disabled QPalette::Text.
enum SysColour : int {
    COLOR_BTNFACE,
    COLOR_BTNHIGHLIGHT,
    COLOR_3DLIGHT,
    COLOR_BTNSHADOW,
    COLOR_3DDKSHADOW,
    COLOR_WINDOWTEXT,
    COLOR_GRAYTEXT,
};
COLORREF GetSysColor(const CBasicTestControl* owner, SysColour which);

// A solid pen of the owner.
void SelectPen(CBasicTestControl* owner, QPainter* dc, COLORREF colour, int width = 1);
// Counts every SelectPen while installed (null stops); returns the previous counter.
int* SetPenCounter(int* counter);

// A line up to but not including its end, coordinates kept within
// +-kMaxCoordinate.
void Line(QPainter& dc, int x1, int y1, int x2, int y2);
// Consecutive lines from a current position.
class CPolyline {
public:
    explicit CPolyline(QPainter& dc) : m_dc(dc) {}
    void MoveTo(int x, int y)
    {
        m_x = x;
        m_y = y;
    }
    void LineTo(int x, int y)
    {
        Line(m_dc, m_x, m_y, x, y);
        MoveTo(x, y);
    }

private:
    QPainter& m_dc;
    int m_x = 0;
    int m_y = 0;
};

// Vertical and horizontal lines of one pen, drawn in one call (a profile
// draws one line per screen column): each as Line would draw it, the end
// left out. The buffers keep their size between drawings.
class CLineBatch {
public:
    void Clear()
    {
        m_lines.clear();
        m_points.clear();
    }
    // From (x, y1) towards (x, y2).
    void AddVertical(int x, int y1, int y2);
    // From (x1, y) towards (x2, y).
    void AddHorizontal(int y, int x1, int x2);
    // Draws what was added with the painter's pen and clears it.
    void Flush(QPainter& dc);

private:
    std::vector<QLine> m_lines;
    std::vector<QPoint> m_points;
};

// Rectangle (left, top)-(right, bottom), right and bottom excluded, with the
// current pen and brush; coordinates kept in range.
void Rectangle(QPainter& dc, int left, int top, int right, int bottom);
// The rectangle a text needs inside `box` with the flags (Qt::AlignCenter,
// Qt::TextWordWrap ...), drawing nothing.
QRect MeasureText(const QPainter& dc, const QRect& box, int flags, const std::string& text);

}  // namespace qln::optotune

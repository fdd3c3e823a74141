// The page's indicators: the green-to-red colour bar with a pointer that
// moves along one side, and the level diagram that shows a left and a right
// value as a trapezoid with an arrow at each end. The value-to-position
// arithmetic is kept in functions of its own, without a painter.
#pragma once
#include "lensguide/DrawingHelpers.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <optional>

namespace qln::lensguide {

// Inclusive page coordinates of a bar or strip.
struct CStripRect {
    int left = -1, top = -1, right = -1, bottom = -1;
    bool operator==(const CStripRect&) const = default;
};

struct CPointerState {
    bool visible = false;
    int position = 0;
    bool operator==(const CPointerState&) const = default;
};

// SetValue: modes 0 and 1 travel left to right, 3 and 5 bottom to top,
// keeping one strip thickness free at each end; outside [min, max], or
// without a range (max not above min), the pointer is hidden where it is.
CPointerState BarPointerForValue(int mode, double x, double min, double max, const CStripRect& strip,
                                 CPointerState current);
// SetValues: mode 0 centred horizontally, 3 centred vertically, 1 from the
// right end; other modes keep the pointer. Without a full scale (limitA not
// above 0) the pointer is hidden.
CPointerState BarPointerForValues(int mode, double a, double b, double limitA, double limitB, const CStripRect& strip,
                                  CPointerState current);
// The pointer strip: the bar moved by half its size towards its side
// (0 left, 1 right, 2 above, 3 below).
CStripRect ShiftedStrip(const CStripRect& bar, int orientation);
// Where the pointer picture is drawn for a side.
QPoint PointerPoint(const CStripRect& strip, int orientation, int pointerPos);

// The trapezoid's heights trunc(H x value / max); nothing without a scale
// (max not above 0). Heights far past the box are limited where they no
// longer change a pixel of it.
struct CLevelHeights {
    int left = 0, right = 0;
};
std::optional<CLevelHeights> LevelHeights(int height, int width, double left, double right, double max);

class CColorBar {
public:
    bool Place(int top, int left, int right, int bottom, int orientation, QPainter* pageDC, int percent);
    bool Place(const CPlaceRect& place, int orientation, QPainter* pageDC, int percent);
    bool Place(const QRect& rect, int orientation, QPainter* pageDC, int percent);
    bool CreateBitmap(QPainter* pageDC);
    void Draw(QPainter* pageDC);
    void SetMode(int mode) { m_iMode = mode; }
    void SetValue(double x);
    void SetValues(double a, double b);
    void SetLimits(double a, double b)
    {
        m_dLimitA = a;
        m_dLimitB = b;
    }
    void SetRange(double min, double max)
    {
        m_dMin = min;
        m_dMax = max;
    }
    void SetTarget(double lo, double hi)
    {
        m_dTargetLo = lo;
        m_dTargetHi = hi;
    }
    const QImage& Strip() const { return m_image; }

    int m_iWidth = 800, m_iHeight = 800;
    double m_dValueA = -1.0, m_dValueB = -1.0;
    double m_dMin = -1.0, m_dMax = -1.0;
    int m_iPointerPos = 0;
    bool m_bFrame = true;
    bool m_bActive = false;
    int m_iMode = 0;
    int m_iOrientation = 0;
    CSprite m_Pointer;
    bool m_bPointerVisible = false;
    double m_dLimitB = -1.0, m_dLimitA = -1.0;
    double m_dTargetHi = -1.0, m_dTargetLo = -1.0;
    int m_iLeft = -1, m_iTop = -1, m_iRight = -1, m_iBottom = -1;

private:
    CStripRect Rect() const { return {m_iLeft, m_iTop, m_iRight, m_iBottom}; }
    QImage m_image;
};

class CLevelDiagram {
public:
    bool Place(int x, int y, int width, int height, QPainter* pageDC);
    bool Place(const CPlaceRect& place, QPainter* pageDC);
    bool CreateBitmap(QPainter* pageDC);
    void SetRange(double min, double max)
    {
        m_dMin = min;
        m_dMax = max;
    }
    void SetValues(double left, double right);
    void Redraw();
    void Draw(QPainter* pageDC);
    const QImage& Diagram() const { return m_image; }

    int m_iX = -1, m_iY = -1;
    int m_iWidth = -1, m_iHeight = -1;
    double m_dLeft = -1.0, m_dRight = -1.0;
    double m_dMin = -1.0, m_dMax = -1.0;
    CSprite m_Arrow;
    bool m_bVisible = false;
    int m_iPlaceX = -1, m_iPlaceY = -1;
    int m_iPlaceRight = -1, m_iPlaceBottom = -1;

private:
    QImage m_image;
};

}  // namespace qln::lensguide

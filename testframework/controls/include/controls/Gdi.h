// The drawing vocabulary the test controls were written in (colour values,
// stock objects, pen styles, raster operations, fonts, text placement), kept
// so that the controls' drawing code reads as before, and mapped onto a
// QPainter. Every control of the suite draws its texts through GdiTextOut,
// which is where a test's recording of drawn texts is taken.
#pragma once
#include <QColor>
#include <QFont>
#include <QPainter>

#include <cstdint>
#include <string>
#include <vector>

namespace qln::controls {

// 0x00BBGGRR.
using COLORREF = uint32_t;
constexpr COLORREF Rgb(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
QColor ColorFromRef(COLORREF colour);
COLORREF RefFromColor(const QColor& colour);

// A rectangle as the drawing code holds it: right and bottom are one past
// the last column and row.
struct GdiRect {
    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const GdiRect&) const = default;
};

// Pen styles, stock objects, raster operations and text alignment as numbered
// by the drawing code.
enum PenStyle : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };
enum StockObject : int {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
};
enum RasterOp : int { R2_NOT = 6, R2_COPYPEN = 13 };
enum TextAlign : unsigned {
    TA_LEFT = 0,
    TA_TOP = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_BOTTOM = 8,
    TA_BASELINE = 24,
};
enum BkMode : int { TRANSPARENT = 1, OPAQUE = 2 };

// Solid pens and brushes of the stock numbers; a null pen or brush otherwise
// (and for the numbers that are neither).
QPen StockPen(int stock);
QBrush StockBrush(int stock);
// A pen of a style, width (0 and 1: one pixel) and colour; PS_NULL draws nothing.
QPen MakePen(int style, COLORREF colour, int width);
// R2_NOT inverts what lies below; every other number paints the pen.
void SetRop2(QPainter& dc, int rop);
// A font of the given cell height in pixels, face (empty: "Courier New"; at
// most 31 characters) and weight (100..900, 0 normal), upright, proportional
// in the roman family. Faces the machine lacks take its substitutes.
QFont MakeFont(int height, const std::string& face, int weight);

// The state a drawing surface starts with: black one-pixel pen, white brush,
// opaque white text background, no smoothing (pixels land where the drawing
// code computes them).
void BeginGdiState(QPainter& dc);

// What GdiTextOut drew, for tests.
struct CDrawnText {
    int x = 0;
    int y = 0;
    std::string text;
    COLORREF colour = 0;
    unsigned align = 0;
    int fontHeight = 0;
    std::string face;
    // The device drawn on is a printer page, not a control's picture.
    bool onPrinter = false;
    // GdiDrawText only: the rectangle, word breaking, and whether the text
    // was drawn over its background colour.
    GdiRect rect;
    bool wordBreak = false;
    bool opaque = false;
    COLORREF background = 0;
};
class CDrawRecorder {
public:
    std::vector<CDrawnText> texts;
    void Clear() { texts.clear(); }
    // The texts in drawing order.
    std::vector<std::string> Texts() const;
    // The first drawn text equal to text, or null.
    const CDrawnText* Find(const std::string& text) const;
};
// Installs a recorder for the whole process (null stops recording); returns
// the previous one. Only the thread that draws (the window thread) records.
CDrawRecorder* SetDrawRecorder(CDrawRecorder* recorder);

// Draws text at (x, y) in the painter's font and colour, placed by the
// alignment flags (left, centre or right of x; top, baseline or bottom at y),
// over the painter's background when its background mode is opaque.
void GdiTextOut(QPainter& dc, int x, int y, const std::string& text, COLORREF colour, unsigned align);
// Draws text into the rectangle in the painter's font and colour, aligned
// left (0), centred (1) or right (2) with DT_* numbering, broken at words
// when wordBreak (else one line) and clipped to the rectangle, over the
// painter's background when its background mode is opaque. "\r\n", "\r"
// and "\n" break lines. Recorded like GdiTextOut (x, y: the rectangle's
// left and top).
void GdiDrawText(QPainter& dc, const GdiRect& rect, const std::string& text, COLORREF colour, unsigned align,
                 bool wordBreak);
// Size of text in the painter's font.
QSize GdiTextExtent(const QPainter& dc, const std::string& text);

// Outline with the pen, inside with the brush, covering columns left to
// right - 1 and rows top to bottom - 1.
void GdiRectangle(QPainter& dc, int left, int top, int right, int bottom);
// Fills columns left to right - 1 and rows top to bottom - 1.
void GdiFillRect(QPainter& dc, int left, int top, int right, int bottom, const QBrush& brush);
// A line from (x1, y1) towards (x2, y2), the end point itself not drawn.
void GdiLine(QPainter& dc, int x1, int y1, int x2, int y2);

}  // namespace qln::controls

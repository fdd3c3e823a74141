/*
 * Carries GDI-style drawing over to QPainter: colour references, stock and made pens, fonts, and
 * right and bottom edges that are not drawn. BeginGdiState gives a painter the starting state the
 * other calls build on, and the Gdi functions then draw with the painter's current pen, font and
 * background. The two text functions also enter each call in the recorder set by SetDrawRecorder,
 * if there is one, before they draw. CDrawRecorder lists those entries or finds one by its text.
 */
#include "controls/Gdi.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPrinter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace qln::controls {

namespace {
// Null while nothing is recorded. The pointer is not owned, so whoever sets a recorder keeps it
// alive until it is replaced.
std::atomic<CDrawRecorder*> g_recorder{nullptr};
}  // namespace

QColor ColorFromRef(COLORREF colour)
{
    // Red is in the lowest byte: 0xFF6464 gives red 0x64, green 0x64 and blue 0xFF.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

COLORREF RefFromColor(const QColor& colour)
{
    return Rgb(colour.red(), colour.green(), colour.blue());
}

QPen StockPen(int stock)
{
    switch (stock) {
    case WHITE_PEN:
        return QPen(QColor(255, 255, 255), 0);
    case BLACK_PEN:
        return QPen(QColor(0, 0, 0), 0);
    default:
        // An unlisted number gives a pen that draws nothing, as StockBrush gives a brush that
        // fills nothing.
        return QPen(Qt::NoPen);
    }
}

QBrush StockBrush(int stock)
{
    switch (stock) {
    case WHITE_BRUSH:
        return QBrush(QColor(255, 255, 255));
    case LTGRAY_BRUSH:
        return QBrush(QColor(0xC0, 0xC0, 0xC0));
    case GRAY_BRUSH:
        return QBrush(QColor(0x80, 0x80, 0x80));
    case DKGRAY_BRUSH:
        return QBrush(QColor(0x40, 0x40, 0x40));
    case BLACK_BRUSH:
        return QBrush(QColor(0, 0, 0));
    default:
        return QBrush(Qt::NoBrush);
    }
}

QPen MakePen(int style, COLORREF colour, int width)
{
    Qt::PenStyle qtStyle = Qt::SolidLine;
    switch (style) {
    case PS_DASH:
        qtStyle = Qt::DashLine;
        break;
    case PS_DOT:
        qtStyle = Qt::DotLine;
        break;
    case PS_DASHDOT:
        qtStyle = Qt::DashDotLine;
        break;
    case PS_DASHDOTDOT:
        qtStyle = Qt::DashDotDotLine;
        break;
    case PS_NULL:
        qtStyle = Qt::NoPen;
        break;
    default:
        break;
    }
    // Widths 0 and 1 are the one-pixel cosmetic pen: lines then cover exactly
    // the pixels the drawing code computes.
    QPen pen(ColorFromRef(colour), width <= 1 ? 0 : width, qtStyle, Qt::SquareCap, Qt::MiterJoin);
    return pen;
}

void SetRop2(QPainter& dc, int rop)
{
    dc.setCompositionMode(rop == R2_NOT ? QPainter::RasterOp_NotDestination : QPainter::CompositionMode_SourceOver);
}

QFont MakeFont(int height, const std::string& face, int weight)
{
    // GDI face names hold at most 31 characters besides the terminator; the cut here counts bytes
    // of the string.
    const std::string name = face.empty() ? std::string("Courier New") : face.substr(0, 31);
    QFont font(QString::fromStdString(name));
    // Both signs mean the pixel size here, so -12 and 12 give the same font; 0 is raised to 1
    // because Qt takes only positive pixel sizes.
    font.setPixelSize(std::max(1, height < 0 ? -height : height));
    font.setWeight(static_cast<QFont::Weight>(weight <= 0 ? 400 : std::clamp(weight, 100, 900)));
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setFixedPitch(false);
    font.setStyleHint(QFont::Serif, QFont::PreferQuality);
    return font;
}

void BeginGdiState(QPainter& dc)
{
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setRenderHint(QPainter::TextAntialiasing, true);
    dc.setPen(StockPen(BLACK_PEN));
    dc.setBrush(StockBrush(WHITE_BRUSH));
    dc.setBackground(QBrush(QColor(255, 255, 255)));
    // In opaque mode Qt fills the background behind drawn text; callers that want bare text switch
    // to transparent.
    dc.setBackgroundMode(Qt::OpaqueMode);
}

std::vector<std::string> CDrawRecorder::Texts() const
{
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& t : texts)
        out.push_back(t.text);
    return out;
}

const CDrawnText* CDrawRecorder::Find(const std::string& text) const
{
    for (const auto& t : texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

CDrawRecorder* SetDrawRecorder(CDrawRecorder* recorder)
{
    // The former recorder is returned so that a caller can put it back afterwards.
    return g_recorder.exchange(recorder);
}

QSize GdiTextExtent(const QPainter& dc, const std::string& text)
{
    const QFontMetrics metrics(dc.font());
    return QSize(metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height());
}

void GdiTextOut(QPainter& dc, int x, int y, const std::string& text, COLORREF colour, unsigned align)
{
    if (CDrawRecorder* recorder = g_recorder.load()) {
        CDrawnText drawn;
        // Position and alignment are recorded as passed, before they are turned into a left edge
        // and a baseline.
        drawn.x = x;
        drawn.y = y;
        drawn.text = text;
        drawn.colour = colour;
        drawn.align = align;
        drawn.fontHeight = dc.font().pixelSize();
        drawn.face = dc.font().family().toStdString();
        drawn.onPrinter = dc.device() && dc.device()->devType() == QInternal::Printer;
        recorder->texts.push_back(std::move(drawn));
    }
    const QString s = QString::fromStdString(text);
    const QFontMetrics metrics(dc.font());
    const int width = metrics.horizontalAdvance(s);
    // TA_CENTER contains the TA_RIGHT bit and TA_BASELINE the TA_BOTTOM bit, so the wider value is
    // compared in full and tested first.
    int left = x;
    if ((align & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (align & TA_RIGHT)
        left = x - width;
    // Qt places text by its baseline. With ascent 12 and descent 3, y = 20 gives baseline 32 for
    // the top, 17 for the bottom and 20 for the baseline itself.
    int baseline = y + metrics.ascent();
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = y;
    else if (align & TA_BOTTOM)
        baseline = y - metrics.descent();
    const QPen pen = dc.pen();
    dc.setPen(ColorFromRef(colour));
    dc.drawText(QPoint(left, baseline), s);
    dc.setPen(pen);
}

void GdiDrawText(QPainter& dc, const GdiRect& rect, const std::string& text, COLORREF colour, unsigned align,
                 bool wordBreak)
{
    const bool opaque = dc.backgroundMode() == Qt::OpaqueMode;
    if (CDrawRecorder* recorder = g_recorder.load()) {
        CDrawnText drawn;
        drawn.x = rect.left;
        drawn.y = rect.top;
        drawn.text = text;
        drawn.colour = colour;
        drawn.align = align;
        drawn.fontHeight = dc.font().pixelSize();
        drawn.face = dc.font().family().toStdString();
        drawn.onPrinter = dc.device() && dc.device()->devType() == QInternal::Printer;
        drawn.rect = rect;
        drawn.wordBreak = wordBreak;
        drawn.opaque = opaque;
        drawn.background = RefFromColor(dc.background().color());
        recorder->texts.push_back(std::move(drawn));
    }
    // An empty rectangle has been recorded by now but draws nothing.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // One line break for CR LF, and one for a lone CR or LF.
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    int flags = Qt::AlignTop;
    // Here 1 is centred and 2 right-aligned, not the TA_ bits GdiTextOut takes.
    flags |= align == 1 ? Qt::AlignHCenter : align == 2 ? Qt::AlignRight : Qt::AlignLeft;
    if (wordBreak)
        flags |= Qt::TextWordWrap;
    const QRect box(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    dc.save();
    // Narrows a clip already set instead of replacing it; restore brings back the clip and the
    // pen.
    dc.setClipRect(box, Qt::IntersectClip);
    if (opaque) {
        // The background covers the drawn lines' extent only, as a text cell does.
        const QRect used = dc.fontMetrics().boundingRect(box, flags, s);
        dc.fillRect(used.intersected(box), dc.background());
    }
    dc.setPen(ColorFromRef(colour));
    dc.drawText(box, flags, s);
    dc.restore();
}

void GdiRectangle(QPainter& dc, int left, int top, int right, int bottom)
{
    if (right - left < 1 || bottom - top < 1)
        return;
    // Qt's outline covers one pixel more than the width it is given, so 0 to 10 is drawn as width
    // 9 and ends on pixel 9.
    dc.drawRect(left, top, right - left - 1, bottom - top - 1);
}

void GdiFillRect(QPainter& dc, int left, int top, int right, int bottom, const QBrush& brush)
{
    if (right - left < 1 || bottom - top < 1)
        return;
    dc.fillRect(QRect(left, top, right - left, bottom - top), brush);
}

void GdiLine(QPainter& dc, int x1, int y1, int x2, int y2)
{
    if (x1 == x2 && y1 == y2)
        return;
    // One pixel short of the end, along the longer axis, as a line is drawn
    // up to but not including its end point.
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    // From (0, 0) to (10, 5) steps is 10, and the last pixel becomes (9, 5), as 4.5 rounds away
    // from zero.
    const int ex = x1 + static_cast<int>(std::lround(dx * (steps - 1) / static_cast<double>(steps)));
    const int ey = y1 + static_cast<int>(std::lround(dy * (steps - 1) / static_cast<double>(steps)));
    // A line one pixel long sets its first pixel; Qt draws nothing for a
    // line from a point to itself.
    if (ex == x1 && ey == y1)
        dc.drawPoint(x1, y1);
    else
        dc.drawLine(QPoint(x1, y1), QPoint(ex, ey));
}

}  // namespace qln::controls

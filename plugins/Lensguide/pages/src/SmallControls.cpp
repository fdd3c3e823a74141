/*
 * Provides a wait dialog that its owner closes, and small controls that paint into their own image
 * before it is copied to the page. SetPosition creates the image and a painter that stays open on
 * it; Draw renders there and Paint transfers the result. The light path control derives its line
 * from separately computed geometry, so the numbers can be had without painting.
 */
#include "lensguide/SmallControls.h"

#include "lensguide/DrawingHelpers.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace qln::lensguide {

using controls::GdiLine;
using controls::GdiRectangle;
using controls::MakePen;
using controls::PS_SOLID;
using controls::Rgb;

// --- CWait_Dialog ------------------------------------------------------------

CWait_Dialog::CWait_Dialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Wait");
    setModal(false);
    // Dialog units of the dialog font: a quarter of the average character
    // width across, an eighth of its height down.
    const QFontMetrics metrics(font());
    // At least 1, so the size cannot collapse to zero. With a character width of 6, 186 units
    // become 186 * 6 / 4 = 279 pixels.
    const int bx = std::max(1, metrics.averageCharWidth()), by = std::max(1, metrics.height());
    auto dx = [bx](int units) { return units * bx / 4; };
    auto dy = [by](int units) { return units * by / 8; };
    setFixedSize(dx(186), dy(95));
    m_text = new QLabel(this);
    m_text->setObjectName("18010");
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setGeometry(dx(39), dy(32), dx(114), dy(28));
    // String 6258 as stored.
    m_text->setText("Plese wait while test is ending...");
}

void CWait_Dialog::CloseByOwner() { QDialog::done(QDialog::Rejected); }

// Ignoring the event keeps the dialog open when its window is closed; CloseByOwner ends it through
// done() instead.
void CWait_Dialog::closeEvent(QCloseEvent* event) { event->ignore(); }

// --- CCAWControle ------------------------------------------------------------

CCAWControle::~CCAWControle() { EndMemDC(); }

void CCAWControle::EndMemDC()
{
    // The painter must end before the image it paints on is replaced or destroyed, so
    // CreateSurface and the destructor both come through here.
    if (m_pMemDC) {
        m_pMemDC->end();
        m_pMemDC.reset();
    }
}

bool CCAWControle::SetPosition(int left, int top, int width, int height, QPainter* pageDC)
{
    m_iLeft = left;
    m_iTop = top;
    m_iWidth = width;
    m_iHeight = height;
    m_rcPaint = {left, top, left + width, top + height};
    return CreateSurface(pageDC);
}

bool CCAWControle::CreateSurface(QPainter* pageDC)
{
    // Without a page the earlier surface stays in use, whereas a bad size below drops it.
    if (!PageOf(pageDC))
        return false;
    EndMemDC();
    if (m_iWidth <= 0 || m_iHeight <= 0 || m_iWidth > 8192 || m_iHeight > 8192) {
        m_image = QImage();
        return false;
    }
    m_image = CrossedSurface(m_iWidth, m_iHeight);
    m_pMemDC = std::make_unique<QPainter>(&m_image);
    controls::BeginGdiState(*m_pMemDC);
    m_pen = m_pMemDC->pen();
    m_brush = m_pMemDC->brush();
    return true;
}

void CCAWControle::Draw()
{
    if (!m_pMemDC)
        return;
    // Set on the painter directly, so the pen and brush remembered in m_pen and m_brush stay as
    // they were.
    m_pMemDC->setPen(controls::StockPen(controls::BLACK_PEN));
    m_pMemDC->setBrush(controls::StockBrush(controls::WHITE_BRUSH));
    GdiRectangle(*m_pMemDC, 0, 0, m_iWidth, m_iHeight);
}

void CCAWControle::Paint(QPainter* targetDC)
{
    if (!m_bVisible || m_image.isNull())
        return;
    PutPicture(targetDC, m_rcPaint.left, m_rcPaint.top, m_image);
}

void CCAWControle::TakeBackgroundColour(int x, int y, QPainter* pageDC)
{
    const QImage* page = PageOf(pageDC);
    // A point off the page leaves the background colour unchanged.
    if (!page || !page->rect().contains(x, y))
        return;
    m_crBackground = controls::RefFromColor(page->pixelColor(x, y));
}

void CCAWControle::SetPen(QPainter* /*dc*/, int style, controls::COLORREF colour, int width)
{
    if (!m_pMemDC)
        return;
    m_pen = MakePen(style, colour, width);
    m_pMemDC->setPen(m_pen);
}

void CCAWControle::SetBrush(QPainter* /*dc*/, controls::COLORREF colour)
{
    if (!m_pMemDC)
        return;
    m_brush = QBrush(controls::ColorFromRef(colour));
    m_pMemDC->setBrush(m_brush);
}

// --- CLightPathControle ------------------------------------------------------

CLightPathGeometry LightPathGeometry(int W, int H, int leftValue, int leftEdge, int rightValue, int rightEdge,
                                     int scale)
{
    // Worked example for W = 100, H = 40, scale = 100: the band is 15..25 and the margin 5. A left
    // value of 20 on edge 1 puts the left end at (26, 15), the unmarked right end stays at (90,
    // 20), and the line runs from yA = 14 to yB = 20.
    CLightPathGeometry g;
    g.bandTop = (H - H / 4) / 2;
    g.bandBottom = g.bandTop + H / 4;
    const int margin = static_cast<int>(static_cast<int64_t>(scale) * 5 / 100);
    g.leftX = W / 10;
    g.rightX = W * 9 / 10;
    g.leftY = g.rightY = H / 2;
    auto along = [&](int value) {
        // The product is taken in 64 bits because width times value can exceed an int.
        return W / 10 + static_cast<int>(scale != 0 ? (static_cast<int64_t>(W) * value * 8 / 10) / scale : 0);
    };
    // An end counts as marked once it lies more than 5 % of the scale inside; otherwise it rests
    // at mid height.
    if (leftValue > margin && scale != 0) {
        g.leftMarked = true;
        g.leftX = along(leftValue);
        g.leftY = leftEdge == 1 ? g.bandTop : g.bandBottom;
    }
    if (rightValue < scale - margin && scale != 0) {
        g.rightMarked = true;
        g.rightX = along(rightValue);
        g.rightY = rightEdge == 1 ? g.bandTop : g.bandBottom;
    }
    if (g.leftX == g.rightX) {
        // No slope: horizontal through the mean of the two end heights.
        g.yA = g.yB = static_cast<int>((g.leftY + g.rightY) / 2.0 + 0.5);
    } else {
        // Extends the line through both ends to the fixed columns W / 10 and W * 9 / 10, so its
        // drawn length does not depend on the marks.
        const double k = static_cast<double>(g.leftY - g.rightY) / (g.leftX - g.rightX);
        const double c = g.leftY - g.leftX * k;
        g.yA = static_cast<int>(k * (W / 10) + c + 0.5);
        g.yB = static_cast<int>(k * (W * 9 / 10) + c + 0.5);
    }
    return g;
}

void CLightPathControle::Draw()
{
    QPainter* dc = MemDC();
    if (!dc)
        return;
    const int W = m_iWidth, H = m_iHeight;
    // Pen and brush share the background colour, so the cleared area shows no outline.
    SetPen(dc, PS_SOLID, m_crBackground, 1);
    SetBrush(dc, m_crBackground);
    GdiRectangle(*dc, 0, 0, W, H);
    const CLightPathGeometry g =
        LightPathGeometry(W, H, m_iLeftValue, m_iLeftEdge, m_iRightValue, m_iRightEdge, m_iScale);
    SetPen(dc, PS_SOLID, Rgb(255, 255, 255), 1);
    for (int y = g.bandTop; y < g.bandBottom; ++y)
        GdiLine(*dc, 0, y, W, y);
    const int half = W / 2;
    if (g.leftMarked && half > 0) {
        for (int x = 0; x < half; ++x) {
            // Fades from red at the outer edge to nearly white at the middle: with half = 50, v is
            // 55 at x = 0 and 251 at x = 49.
            const int v = std::clamp(255 + (200 * x - 200 * half) / half, 0, 255);
            SetPen(dc, PS_SOLID, Rgb(255, v, v), 1);
            GdiLine(*dc, x, g.bandTop, x, g.bandBottom);
        }
    }
    if (g.rightMarked) {
        // At least 1 for any positive W, so the division below is defined.
        const int n = W - half;
        for (int x = half; x < W; ++x) {
            const int v = std::clamp(255 + (-200 * (x - half)) / n, 0, 255);
            SetPen(dc, PS_SOLID, Rgb(255, v, v), 1);
            GdiLine(*dc, x, g.bandTop, x, g.bandBottom);
        }
    }
    struct Line {
        controls::COLORREF colour;
        int offset;
    };
    for (const Line line : {Line{Rgb(255, 0, 0), -5}, Line{Rgb(0, 255, 0), 0}, Line{Rgb(0, 0, 255), 5}}) {
        SetPen(dc, PS_SOLID, line.colour, 3);
        GdiLine(*dc, W / 10, g.yA + line.offset, W * 9 / 10, g.yB + line.offset);
    }
}

}  // namespace qln::lensguide

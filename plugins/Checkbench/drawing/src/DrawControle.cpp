/*
 * Hosts one drawing item inside a Qt widget: `InitControl` fixes the surface size, `Redraw` paints
 * the item into a memory picture, and `paintEvent` only copies that picture to the screen. Mouse
 * and scroll input goes to the item's slots, and an item that wants a new picture sets its
 * `m_bChanged` through `ReDraw`, which the host checks after it has passed the input on. A change
 * made from outside those events therefore shows only after a call to `Redraw`. The text list and
 * the slider below are two such items, and the slider can turn clicks into values only after its
 * first `Draw` has stored the geometry. The button state is shared by all controls of the process.
 */
#include "checkbench/drawing/DrawControle.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qln::checkbench {

using qln::worker::DrawColourToQColor;
using qln::worker::kDrawBlack;
using qln::worker::kDrawWhite;
using qln::worker::LineWithoutEnd;

namespace {

std::atomic<uint32_t> g_mouseFlags{0};

// Changes one bit and keeps the other: with both buttons held (0x3), releasing the left one leaves
// 0x2.
void SetMouseBit(uint32_t bit, bool down)
{
    if (down)
        g_mouseFlags.fetch_or(bit);
    else
        g_mouseFlags.fetch_and(~bit);
}

// The device context's rectangle from (l, t) to (r, b): outline in the pen,
// inside in the brush, the right and bottom edge left out.
void Rectangle(QPainter& p, int l, int t, int r, int b)
{
    // An empty rectangle draws nothing, which also covers a surface of width or height 0.
    if (r - l < 1 || b - t < 1) return;
    // A one pixel pen makes `drawRect` cover one pixel more than the size given, so the size is
    // reduced by one: 0..300 gives a width of 299 and paints the columns 0 to 299.
    p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

// Leaves the pen and the brush in the fill colour, so callers have to set their own before they
// draw anything else.
void Fill(CDrawSurface& surface, DrawColour colour)
{
    surface.SetPen(0, colour, 1);
    surface.SetBrush(colour);
    Rectangle(*surface.painter, 0, 0, surface.width, surface.height);
}

// The surface's font height is not positive until a font has been set; 20 is the height `Redraw`
// uses for its default font.
int FontHeightOf(const CDrawSurface& surface) { return surface.fontHeight > 0 ? surface.fontHeight : 20; }

}  // namespace

uint32_t DrawControlMouseFlags() { return g_mouseFlags.load(); }

// ---------------------------------------------------------------------------

CDrawControle::CDrawControle(QWidget* parent) : QWidget(parent)
{
    // The item's mouse-move slot sees the mouse without a button held too.
    setMouseTracking(true);
    // Qt does not erase the background before a paint event, which avoids flicker on frequent
    // redraws.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Frees the surface only. The item is not touched here, so it may already be gone when the control
// is destroyed.
CDrawControle::~CDrawControle() { m_surface.Release(); }

// The size is taken once, so the widget must have its final size before this call; a later resize
// leaves the surface and the item's view size as they are.
void CDrawControle::InitControl()
{
    if (m_bInitialised) return;
    m_surface.width = std::max(0, width() - 1);
    m_surface.height = std::max(0, height() - 1);
    m_surface.window = this;
    // The view size is stored before `Reset`, so that an item can use it there.
    if (m_pItem != nullptr) {
        m_pItem->m_iViewWidth = m_surface.width;
        m_pItem->m_iViewHeight = m_surface.height;
        m_pItem->Reset();
    }
    // Must be set before the call below, because `Redraw` refuses to work while it is false.
    m_bInitialised = true;
    Redraw();
}

// The item is held by pointer only: it must live as long as it is set here. Before `InitControl`
// the `Redraw` below returns false and the item gets its real size later; after it the item is
// drawn at once, but not reset.
void CDrawControle::SetDrawItem(CDrawTaskBase* item)
{
    m_pItem = item;
    if (item == nullptr) return;
    item->m_iViewWidth = m_surface.width;
    item->m_iViewHeight = m_surface.height;
    Redraw();
}

bool CDrawControle::Redraw()
{
    if (!m_bInitialised) return false;
    // The memory surface is created at the first redraw and then reused.
    if (!m_surface.memory && !m_surface.CreateMemorySurface()) return false;
    Fill(m_surface, kDrawWhite);
    if (m_surface.fontHeight < 0) m_surface.SetFont(20, "Courier New");
    // Has to follow the fill, which left a white pen behind.
    m_surface.SetPen(0, kDrawBlack, 1);
    if (m_pItem != nullptr) {
        m_pItem->Draw(m_surface);
        // A picture item draws into the surface's bitmap: it is what the
        // control shows, and the next item draws on the memory surface again.
        if (m_surface.bitmap && m_surface.painter == m_surface.bitmapPainter.get()) {
            m_surface.memoryPainter->drawImage(0, 0, *m_surface.bitmap);
            m_surface.painter = m_surface.memoryPainter.get();
        }
        // Served: the item asks again when it changes.
        m_pItem->m_bChanged = false;
    }
    // Only schedules a paint event; the picture reaches the screen when the event loop delivers
    // it.
    update();
    return true;
}

// Called after each slot of the item. `Redraw` clears the flag once the item has drawn, so one
// request leads to one redraw, and a request made inside `Draw` itself is dropped.
void CDrawControle::RedrawWhenChanged()
{
    if (m_pItem != nullptr && m_pItem->m_bChanged) Redraw();
}

void CDrawControle::OnHScrollItem(QScrollBar* from, int code)
{
    // Checking `from` for null matters on its own: an item without a bar has a null pointer there,
    // and a null sender would otherwise match it.
    if (m_pItem == nullptr || from == nullptr || from != m_pItem->m_pHScrollBar) return;
    m_pItem->OnHScroll(code);
    RedrawWhenChanged();
}

void CDrawControle::OnVScrollItem(QScrollBar* from, int code)
{
    if (m_pItem == nullptr || from == nullptr || from != m_pItem->m_pVScrollBar) return;
    m_pItem->OnVScroll(code);
    RedrawWhenChanged();
}

void CDrawControle::paintEvent(QPaintEvent*)
{
    if (!m_bInitialised) return;
    // Without a picture one more attempt is made here; if that fails too, nothing is painted.
    if (!m_surface.memory) Redraw();
    if (!m_surface.memory) return;
    QPainter window(this);
    window.drawImage(0, 0, *m_surface.memory, 0, 0, m_surface.width, m_surface.height);
}

void CDrawControle::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // The bit changes before the item is called, so a press reports its own button as held
        // (flags 1 for the left one alone) and a release reports it as up.
        SetMouseBit(kMouseLeftDown, true);
        if (m_pItem != nullptr) m_pItem->OnLButtonDown(DrawControlMouseFlags(), at.x(), at.y());
    } else if (event->button() == Qt::RightButton) {
        SetMouseBit(kMouseRightDown, true);
        if (m_pItem != nullptr) m_pItem->OnRButtonDown(DrawControlMouseFlags(), at.x(), at.y());
    }
    RedrawWhenChanged();
    QWidget::mousePressEvent(event);
}

void CDrawControle::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        SetMouseBit(kMouseLeftDown, false);
        if (m_pItem != nullptr) m_pItem->OnLButtonUp(DrawControlMouseFlags(), at.x(), at.y());
    } else if (event->button() == Qt::RightButton) {
        SetMouseBit(kMouseRightDown, false);
        if (m_pItem != nullptr) m_pItem->OnRButtonUp(DrawControlMouseFlags(), at.x(), at.y());
    }
    RedrawWhenChanged();
    QWidget::mouseReleaseEvent(event);
}

void CDrawControle::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // A double click leaves the button bits alone; the item gets them as the press and release
    // events have set them.
    if (event->button() == Qt::LeftButton && m_pItem != nullptr)
        m_pItem->OnLButtonDblClk(DrawControlMouseFlags(), at.x(), at.y());
    RedrawWhenChanged();
    QWidget::mouseDoubleClickEvent(event);
}

// Runs with and without a button held, so an item has to keep track of a drag itself. The event
// posted to the parent is owned by Qt's queue, which deletes it after delivery.
void CDrawControle::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (m_pItem != nullptr) m_pItem->OnMouseMove(DrawControlMouseFlags(), at.x(), at.y());
    RedrawWhenChanged();
    // The dialog sees the mouse over its control too (posted, not waited for).
    if (QWidget* owner = parentWidget())
        QCoreApplication::postEvent(owner, new QMouseEvent(QEvent::MouseMove, event->position(),
                                                           event->globalPosition(), Qt::NoButton, event->buttons(),
                                                           event->modifiers()));
    QWidget::mouseMoveEvent(event);
}

// ---------------------------------------------------------------------------

CDrawSimpleTextView::CDrawSimpleTextView() { m_strTitle = "Simple Text View"; }

void CDrawSimpleTextView::AddLine(const std::string& text, DrawColour colour)
{
    // The last array slot stays unused: the count stops at 99, and further lines are dropped
    // without a notice to the caller.
    if (m_iCount < kCapacity - 1) {
        m_texts[static_cast<std::size_t>(m_iCount)] = text;
        m_colours[static_cast<std::size_t>(m_iCount)] = colour;
        ++m_iCount;
    }
    ReDraw();
}

void CDrawSimpleTextView::ReplaceLastLine(const std::string& text, DrawColour colour)
{
    if (m_iCount < kCapacity - 1) {
        // With an empty list the count becomes 1 first, so that the index below is 0 and not -1.
        if (m_iCount == 0) m_iCount = 1;
        m_texts[static_cast<std::size_t>(m_iCount - 1)] = text;
        m_colours[static_cast<std::size_t>(m_iCount - 1)] = colour;
    }
    ReDraw();
}

void CDrawSimpleTextView::Clear()
{
    // Texts and colours stay in the arrays; only the entries below the count are valid.
    m_iCount = 0;
    ReDraw();
}

void CDrawSimpleTextView::Draw(CDrawSurface& surface)
{
    m_pSurface = &surface;
    if (surface.painter == nullptr) return;
    QPainter& p = *surface.painter;
    Fill(surface, kButtonFace);
    surface.SetFont(20, "Microsoft Sans Serif");
    const int h = FontHeightOf(surface);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(DrawColourToQColor(kButtonFace));
    for (int k = 0; k < m_iCount; ++k) {
        p.setPen(DrawColourToQColor(m_colours[static_cast<std::size_t>(k)]));
        // Lines below the surface are drawn outside it and not seen.
        p.drawText(QRect(0, k * h, std::max(surface.width, 1) + 4096, h), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(m_texts[static_cast<std::size_t>(k)]));
    }
    // The painter is shared with whatever draws next, so the opaque text background must not stay
    // on.
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(DrawColourToQColor(kDrawBlack));
}

// ---------------------------------------------------------------------------

CDrawHorizontalSlider::CDrawHorizontalSlider() { m_strTitle = "Horizontal Slider"; }

// Checks the whole text before anything is stored, so a refused one leaves the old form in use. In
// "%6.2f V" the scan passes the width 6, the point and the precision 2, and accepts the f.
bool CDrawHorizontalSlider::SetFormat(const std::string& format)
{
    // A text given to printf with the value: it may hold one conversion of a
    // double and nothing that reads further arguments or writes.
    if (format.size() > kFormatMax) return false;
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // "%%" prints a percent sign and reads no argument, so both characters are skipped and not
        // counted.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0", format[j]) != nullptr) ++j;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
        if (j < format.size() && format[j] == '.') {
            ++j;
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
        }
        // Whatever is not a listed letter ends here: a `*` would read an extra argument, `%n`
        // would write, and `%s` or `%d` would read the double as another type. A lone % at the end
        // is refused too.
        if (j >= format.size() || std::strchr("feEgG", format[j]) == nullptr) return false;
        ++conversions;
        i = j;
    }
    // Only one value is passed to printf, so a second conversion would have no argument. None at
    // all is allowed and shows fixed text.
    if (conversions > 1) return false;
    m_strFormat = format;
    return true;
}

std::string CDrawHorizontalSlider::ValueText() const
{
    // A large width or precision can ask for more text than this; `snprintf` then cuts it at 127
    // characters.
    char text[128];
    // The form is checked by SetFormat: at most one conversion of a double.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, m_strFormat.c_str(), m_dValue);
#pragma GCC diagnostic pop
    return text;
}

void CDrawHorizontalSlider::Draw(CDrawSurface& surface)
{
    m_pSurface = &surface;
    if (surface.painter == nullptr) return;
    QPainter& p = *surface.painter;
    const int w = surface.width;
    const int fh = FontHeightOf(surface);
    // 1. The button face, text over it without a background.
    Fill(surface, kButtonFace);
    p.setBackgroundMode(Qt::TransparentMode);
    // 2. The value box.
    surface.SetBrush(kDrawWhite);
    surface.SetPen(0, kDrawBlack, 1);
    Rectangle(p, w - 50, 0, w, fh);
    const QString value = QString::fromStdString(ValueText());
    p.drawText(QRect(w - 50, 0, 50, fh), Qt::AlignHCenter | Qt::AlignTop, value);
    // 3. The knob range and its groove.
    m_iKnobLeft = kLeft;
    m_iKnobRight = w - kRightMargin;
    const int m = fh / 2;
    surface.SetPen(0, kDarkShadow, 1);
    LineWithoutEnd(p, kLeft, m - 1, m_iKnobRight, m - 1);
    surface.SetPen(0, kButtonHighlight, 1);
    LineWithoutEnd(p, m_iKnobRight, m - 1, m_iKnobRight, m + 1);
    LineWithoutEnd(p, m_iKnobRight, m + 1, kLeft, m + 1);
    surface.SetPen(0, kButtonShadow, 1);
    LineWithoutEnd(p, kLeft, m + 1, kLeft, m - 1);
    // 4. The ticks.
    const int span = m_iKnobRight - kLeft + 1;
    // -1 marks a slider without a usable scale and avoids a division by zero. A surface 400 wide
    // gives a span of 340 - 25 + 1 = 316 and, for 0..255, about 1.239 pixels per unit.
    m_dPixelsPerUnit = m_dMaximum > m_dMinimum ? span / (m_dMaximum - m_dMinimum) : -1.0;
    // A tick of zero or less would keep `o` from growing, and the loop would not end.
    if (m_dPixelsPerUnit > 0.0 && m_dTick > 0.0) {
        for (double o = m_dMinimum; o < span; o += m_dPixelsPerUnit * m_dTick) {
            const int x = kLeft + static_cast<int>(o);
            LineWithoutEnd(p, x, fh, x, fh + 5);
        }
    }
    // 5. The knob.
    if (m_dPixelsPerUnit <= 0.0) return;
    const int x = kLeft + static_cast<int>(m_dPixelsPerUnit * m_dValue);
    // The low byte is red: 0xFF6464 shows as red 100, green 100, blue 255.
    surface.SetPen(0, 0xFF6464, 1);
    LineWithoutEnd(p, x - 4, m - 4, x - 4, m + 1);
    LineWithoutEnd(p, x - 3, m - 5, x - 3, m + 3);
    LineWithoutEnd(p, x - 2, m - 6, x - 2, m + 5);
    for (int dx = -1; dx <= 1; ++dx) LineWithoutEnd(p, x + dx, m - 6, x + dx, m + 6);
    // Mirrors the three strokes on the left side: `i` = 1 draws x + 3 from m - 5 to m + 3, as x -
    // 3 is drawn above.
    for (int i = 0; i < 3; ++i) LineWithoutEnd(p, x + 2 + i, m - 6 + i, x + 2 + i, m + 5 - 2 * i);
    surface.SetPen(0, kDrawBlack, 1);
}

// Uses the geometry of the last `Draw`; before the first one the scale is -1 and each point is
// ignored. Both ends of the range count as inside. With 1.239 pixels per unit, x = 125 gives 100 /
// 1.239, about 80.7.
void CDrawHorizontalSlider::MoveTo(uint32_t flags, int x, int y)
{
    if (m_dPixelsPerUnit <= 0.0 || x < m_iKnobLeft || x > m_iKnobRight) return;
    m_dValue = (x - kLeft) / m_dPixelsPerUnit + m_dMinimum;
    char argument[64];
    std::snprintf(argument, sizeof argument, "%u %d %d %d", flags, x - kLeft, x, y);
    // Sets the changed flag and hands the text to the change hook: flags, offset in the range, x
    // and y, such as "1 100 125 5".
    ReDraw(argument);
}

void CDrawHorizontalSlider::OnLButtonDown(uint32_t flags, int x, int y)
{
    // A click beside the range moves nothing but starts the drag.
    m_bDragging = true;
    MoveTo(flags, x, y);
}

void CDrawHorizontalSlider::OnMouseMove(uint32_t flags, int x, int y)
{
    if (m_bDragging) MoveTo(flags, x, y);
}

void CDrawHorizontalSlider::OnLButtonUp(uint32_t flags, int x, int y)
{
    // The release point sets the final value, so this comes before the drag ends; outside the
    // range the last value stays.
    MoveTo(flags, x, y);
    m_bDragging = false;
}

}  // namespace qln::checkbench

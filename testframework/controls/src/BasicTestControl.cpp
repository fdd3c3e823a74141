/*
 * Renders a control into an off-screen image and copies that image to the window during paint
 * events, so a hook in a derived class draws with GDI-like calls and never deals with the window.
 * Redraw, RedrawNow and Present lead to DrawControl, which clears the image, runs DrawTest and
 * drops the pens, brushes and fonts left selected. m_pMemDC is set while such a drawing runs, and
 * the other methods read it to avoid replacing the image or opening a second painter on it.
 * InitControl has to run first, because nothing is drawn before m_bInitialized is set. Printing
 * reuses DrawControl with m_bPrinting set, which sends the output to the caller's painter, and Qt
 * mouse events are translated into the On... hooks.
 */
#include "controls/BasicTestControl.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPalette>
#include <QPrinter>
#include <QRegion>
#include <QResizeEvent>
#include <QTimerEvent>

#include <algorithm>
#include <cstring>

#include "controls/Printing.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"

namespace qln::controls {

// Shared by all controls: bit 1 is the left button, bit 2 the right. The press and release
// handlers change it before calling their hook, so a press hook sees its own button set and a
// release hook sees it cleared.
unsigned CBasicTestControl::s_uButtonState = 0;

void PumpMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Maps 0..width to 0..256, rounded to the nearest step, and returns -1 outside. With width 200, d
// = 50 gives 64 and d = 200 gives 256, so the right edge is one past a byte's range.
int PositionToScaleValue(int d, int width)
{
    // A control without width has no scale (the division would be undefined).
    if (width <= 0 || d < 0 || d > width)
        return -1;
    return static_cast<int>(d * 256.0 / width + 0.5);
}

// Fits the picture below the printed text, keeping its proportions: first at the full width
// between the margins, then by height if that is too tall. On a 1000 x 2000 page with 3 lines of
// height 20, top is 160 and the space is 1740. A 400 x 200 picture becomes 800 x 400, while a 100
// x 400 one would need 3200 rows and is cut to 435 x 1740. The narrower picture stays at the left
// margin.
PrintPictureRect LayoutPrintPicture(int pageWidth, int pageHeight, int linesPrinted, int fontHeight, int pictureWidth,
                                    int pictureHeight)
{
    PrintPictureRect r;
    const int x0 = pageWidth / 10;
    const int y0 = pageHeight / 20;
    r.left = x0;
    r.top = y0 + linesPrinted * fontHeight;
    int64_t w = pageWidth - 2 * x0;
    int64_t h = pictureWidth > 0 ? w * pictureHeight / pictureWidth : 0;
    const int64_t space = pageHeight - r.top - y0;
    if (h > space) {
        // Widened before multiplying, since picture width times printer pixels can exceed an int.
        w = pictureHeight > 0 ? static_cast<int64_t>(pictureWidth) * space / pictureHeight : 0;
        h = space;
    }
    r.width = static_cast<int>(w);
    r.height = static_cast<int>(h);
    return r;
}

// The size at construction is remembered so that a first resize event reporting the same size is
// not passed to OnSize.
CBasicTestControl::CBasicTestControl(QWidget* parent) : QWidget(parent), m_knownSize(size())
{
    // Every move over the control is reported, pressed button or not.
    setMouseTracking(true);
    // Qt then skips erasing the background, which obliges OnPaint to cover every pixel of the
    // window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CBasicTestControl::~CBasicTestControl()
{
    // With a null painter the stored objects are only dropped. Any painter they were selected into
    // may already be gone.
    DeleteBrush(nullptr);
    DeleteFont(nullptr);
    DeletePen(nullptr);
}

int CBasicTestControl::PositionToValue(int x)
{
    // m_rcWindow comes from geometry(), so x is measured in the parent's coordinates, not the
    // control's.
    return PositionToScaleValue(x - m_rcWindow.left, m_iWidth);
}

// Prints the text lines, then draws the control afresh at its screen size into a temporary image
// and scales that onto the page. It relies on m_bPrinting being set: otherwise DrawControl would
// redirect the drawing into the screen image and the temporary one would stay black.
void CBasicTestControl::PrintContent(QPainter* dc, int /*copyIndex*/)
{
    if (!dc || !dc->device())
        return;
    const int horz = dc->device()->width();
    const int vert = dc->device()->height();
    SelectNewFont(dc, vert / 72, "Courier New", 400);
    const int fontHeight = m_iFontHeight;
    SetTextColor(m_crText);
    dc->setBackgroundMode(Qt::TransparentMode);
    const bool smooth = dc->testRenderHint(QPainter::SmoothPixmapTransform);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);

    const int x0 = horz / 10;
    const int y0 = vert / 20;
    int lines = 0;
    // The first empty line ends the text, even if later lines are filled.
    while (lines < kPrintLines && !m_strPrintLines[static_cast<size_t>(lines)].empty()) {
        TextOut(dc, x0, y0 + lines * fontHeight, m_strPrintLines[static_cast<size_t>(lines)]);
        ++lines;
    }
    const PrintPictureRect place = LayoutPrintPicture(horz, vert, lines, fontHeight, m_iWidth, m_iHeight);
    if (m_iWidth > 0 && m_iHeight > 0) {
        QImage picture(m_iWidth, m_iHeight, m_imageFormat);
        if (!picture.isNull()) {
            picture.fill(QColor(0, 0, 0));
            {
                // The inner scope ends this painter before the image is read by drawImage.
                QPainter mem(&picture);
                BeginGdiState(mem);
                DrawControl(&mem, m_iWidth, m_iHeight);
            }
            dc->drawImage(QRect(place.left, place.top, place.width, place.height), picture);
        }
    }
    SetTextAlign(TA_LEFT | TA_TOP);
    DeleteBrush(dc);
    DeleteFont(dc);
    DeletePen(dc);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

// Outside a paint event this only schedules one. Inside, it makes the image if there is none and
// copies it to the window. The update() that Redraw issues here costs one more paint at most,
// because that paint finds the image already there.
void CBasicTestControl::OnPaint()
{
    if (!m_bInPaintEvent) {
        // Painting happens only when the window system asks for it.
        update();
        return;
    }
    const bool drawing = m_bInitialized && m_bPaintEnabled;
    if (drawing && !m_pBitmap && CreateMemoryDC(this))
        Redraw();
    // The picture is one pixel narrower and lower than the window after
    // initialisation (and none at all before it): what it leaves uncovered
    // gets the window's background, as an erased window would show, or the
    // backing store's old pixels would stay there.
    QRect picture;
    // Clipped to the image, since SetSize can change the numbers without rebuilding it.
    if (drawing && m_pBitmap)
        picture = QRect(0, 0, m_iWidth, m_iHeight) & m_pBitmap->rect();
    QPainter window(this);
    const QRegion uncovered = QRegion(rect()) - QRegion(picture);
    for (const QRect& part : uncovered)
        window.fillRect(part, palette().brush(backgroundRole()));
    if (!picture.isEmpty())
        window.drawImage(QPoint(0, 0), *m_pBitmap, picture);
}

bool CBasicTestControl::DrawTest(QPainter* /*dc*/, int /*width*/, int /*height*/)
{
    return true;
}

void CBasicTestControl::OnLButtonDblClk(unsigned buttons, QPoint point)
{
    OnLButtonDown(buttons, point);
}

void CBasicTestControl::OnLButtonDown(unsigned /*buttons*/, QPoint /*point*/) {}
void CBasicTestControl::OnLButtonUp(unsigned /*buttons*/, QPoint /*point*/) {}
void CBasicTestControl::OnMouseMove(unsigned /*buttons*/, QPoint /*point*/) {}
void CBasicTestControl::OnRButtonDblClk(unsigned /*buttons*/, QPoint /*point*/) {}
void CBasicTestControl::OnRButtonDown(unsigned /*buttons*/, QPoint /*point*/) {}
void CBasicTestControl::OnRButtonUp(unsigned /*buttons*/, QPoint /*point*/) {}
void CBasicTestControl::OnMouseLeave(unsigned /*buttons*/, QPoint /*point*/) {}
void CBasicTestControl::OnTimer(int /*timerId*/) {}

// The old image has to go before Redraw, which creates one only when none exists. The full width
// and height are taken here, whereas InitControl uses one pixel less each way.
void CBasicTestControl::OnSize(int /*type*/, int cx, int cy)
{
    if (cx == m_iWidth && cy == m_iHeight)
        return;
    m_iWidth = cx;
    m_iHeight = cy;
    ReleaseDrawingObjects();
    Redraw();
    Present();
}

// Works once; later calls return at once. A 201 x 101 widget gets a 200 x 100 picture and a plot
// rectangle from (20, 10) to (180, 90).
void CBasicTestControl::InitControl()
{
    if (m_bInitialized)
        return;
    m_knownSize = size();
    m_iWidth = width() - 1;
    m_iHeight = height() - 1;
    // Set before Redraw, which refuses to work without it.
    m_bInitialized = true;
    m_rcPlot = {m_iWidth / 10, m_iHeight / 10, m_iWidth - m_iWidth / 10, m_iHeight - m_iHeight / 10};
    Redraw();
}

// Updates the image at once but the window only at the next paint event; RedrawNow is the variant
// that shows the result immediately.
bool CBasicTestControl::Redraw()
{
    if (!m_bInitialized)
        return false;
    if (!m_pBitmap)
        CreateMemoryDC(this);
    // If DrawTest itself triggers a redraw, m_pMemDC is set and the image already has its painter.
    // Qt permits only one per image, so that nested call passes null and DrawControl draws
    // nothing.
    if (m_pBitmap && !m_pMemDC) {
        QPainter mem(m_pBitmap.get());
        BeginGdiState(mem);
        DrawControl(&mem, m_iWidth, m_iHeight);
    } else {
        DrawControl(nullptr, m_iWidth, m_iHeight);
    }
    update();
    return true;
}

void CBasicTestControl::RedrawNow()
{
    if (!m_pBitmap)
        CreateMemoryDC(this);
    if (!m_pBitmap || m_pMemDC)
        return;
    {
        QPainter mem(m_pBitmap.get());
        BeginGdiState(mem);
        DrawControl(&mem, m_iWidth, m_iHeight);
    }
    Present();
}

// Shows the image synchronously with repaint(). The paint event check is needed because repainting
// from inside a paint event would recurse.
void CBasicTestControl::Present()
{
    if (!m_bPaintEnabled)
        return;
    if (!m_pBitmap && CreateMemoryDC(this))
        Redraw();
    if (m_pBitmap && isVisible() && !m_bInPaintEvent)
        repaint();
}

// The one place where DrawTest is called. On screen, the drawing always ends up in m_pBitmap: a
// painter on another device is replaced by a local one. While printing, the given painter is used
// as it is. A null painter only brings the text measurements and placement up to date.
bool CBasicTestControl::DrawControl(QPainter* dc, int cx, int cy)
{
    if (m_iCharWidth < 0)
        MeasureText();
    if (cx <= 0)
        TakeWindowPlacement();
    if (!dc)
        return true;
    QPainter own;
    QPainter* target = dc;
    if (!m_bPrinting) {
        if (!m_pBitmap || m_pBitmap->isNull())
            return false;
        if (dc->device() != m_pBitmap.get()) {
            // A drawing already under way holds the image's painter, so a second cannot begin.
            if (m_pMemDC || !own.begin(m_pBitmap.get()))
                return false;
            BeginGdiState(own);
            target = &own;
        }
        if (m_iFontHeight <= 0)
            m_iFontHeight = QFontMetrics(target->font()).height();
    }
    if (!m_bInitialized)
        return false;
    // Marks the drawing as running for as long as DrawTest works. The previous value is put back
    // at the end, not null, so a nested call does not clear the mark of the outer one.
    QPainter* const previous = m_pMemDC;
    if (!m_bPrinting)
        m_pMemDC = target;
    target->setPen(StockPen(BLACK_PEN));
    // A DrawTest that covers the whole area needs no white fill first, so only the frame is drawn.
    target->setBrush(m_bDrawTestCoversAll ? QBrush(Qt::NoBrush) : StockBrush(WHITE_BRUSH));
    GdiRectangle(*target, 0, 0, cx, cy);
    target->setBrush(StockBrush(WHITE_BRUSH));
    DrawTest(target, cx, cy);
    // Whatever DrawTest left selected is undone on this painter. Kept longer, the saved old pen,
    // font and brush would be restored into the next, unrelated painter.
    DeletePen(target);
    DeleteFont(target);
    DeleteBrush(target);
    m_pMemDC = previous;
    return true;
}

// Replaces the image with a black one of the current size. It refuses while a drawing is running,
// since that painter still points into the old image. A size of -1 means not yet known and is
// reported to the operator; ptrDC is only tested for null.
bool CBasicTestControl::CreateMemoryDC(QPaintDevice* ptrDC)
{
    if (m_iWidth < 1)
        TakeWindowPlacement();
    if (!ptrDC) {
        ShowBox("ptrDC == NULL");
        if (m_iWidth == -1)
            ShowBox("m_iWidth == -1");
        return false;
    }
    bool refused = false;
    if (m_iWidth == -1) {
        ShowBox("m_iWidth == -1");
        refused = true;
    }
    if (m_iHeight == -1) {
        ShowBox("m_iHeight == -1");
        refused = true;
    }
    if (refused || m_pMemDC)
        return false;
    m_pBitmap.reset();
    m_iMarginX = m_iWidth / 10;
    m_iMarginY = m_iHeight / 10;
    if (m_iWidth < 1 || m_iHeight < 1)
        return false;
    auto image = std::make_unique<QImage>(m_iWidth, m_iHeight, m_imageFormat);
    if (image->isNull())
        return false;
    image->fill(QColor(0, 0, 0));
    m_pBitmap = std::move(image);
    return true;
}

// During a drawing the old image survives at its old size, and OnPaint clips to it.
void CBasicTestControl::ReleaseDrawingObjects()
{
    DeleteBrush(m_pMemDC);
    DeleteFont(m_pMemDC);
    DeletePen(m_pMemDC);
    // The image cannot go while a drawing paints into it.
    if (!m_pMemDC)
        m_pBitmap.reset();
}

// Capitals are estimated at one and a half average widths in a proportional font and one in a
// fixed-pitch font: an average of 7 gives 10 or 7.
void CBasicTestControl::MeasureText()
{
    const QFont f = m_pFont ? *m_pFont : font();
    const QFontMetrics metrics(f);
    m_iCharWidth = metrics.averageCharWidth();
    m_iLineHeight = metrics.height() + metrics.leading();
    const bool variablePitch = !QFontInfo(f).fixedPitch();
    m_iCapsWidth = m_iCharWidth * (variablePitch ? 3 : 2) / 2;
}

int CBasicTestControl::TakeWindowPlacement()
{
    const QRect g = geometry();
    m_rcWindow = {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    m_iWidth = m_rcWindow.Width();
    m_iHeight = m_rcWindow.Height();
    return m_iWidth;
}

// m_knownSize is set before setGeometry so that the resize event this causes is taken as known and
// does not run OnSize. The image is dropped here and made again at the next drawing or paint.
void CBasicTestControl::SetWindowRect(const GdiRect& rect)
{
    m_rcWindow = rect;
    m_iWidth = rect.Width();
    m_iHeight = rect.Height();
    m_knownSize = QSize(m_iWidth, m_iHeight);
    setGeometry(rect.left, rect.top, std::max(0, m_iWidth), std::max(0, m_iHeight));
    ReleaseDrawingObjects();
}

// Changes the numbers only: neither the widget nor the image is resized.
void CBasicTestControl::SetSize(int cx, int cy)
{
    if (cx != m_iWidth || cy != m_iHeight) {
        m_iWidth = cx;
        m_iHeight = cy;
    }
}

// Takes control coordinates and includes the far edges, so a width of 100 accepts x = 100. A
// bottom of -1 stands for a placement not yet read.
bool CBasicTestControl::IsPointInside(QPoint point)
{
    if (m_rcWindow.bottom == -1)
        TakeWindowPlacement();
    return point.x() >= 0 && point.x() <= m_rcWindow.Width() && point.y() >= 0 && point.y() <= m_rcWindow.Height();
}

// COLORREF keeps red in the lowest byte, so 0 is red, 1 green and 2 blue. Indices without a case,
// 3 among them, give black.
COLORREF CBasicTestControl::IndexColour(int colourIndex)
{
    switch (colourIndex) {
    case 0:
        return 0x0000FF;
    case 1:
        return 0x00FF00;
    case 2:
        return 0xFF0000;
    case 4:
        return 0xFF00FF;
    case 5:
        return 0xFFFF00;
    case 6:
        return 0x00FFFF;
    case 254:
        return 0xFFFFFF;
    default:
        return 0x000000;
    }
}

void CBasicTestControl::SelectNewPen(QPainter* dc, int style, COLORREF colour, int width)
{
    // Undoing the previous selection first means m_pOldPen always holds the painter's own pen, not
    // an earlier selected one. The brush and font versions depend on the same order.
    DeletePen(dc);
    const QPen pen = MakePen(style, colour, width);
    if (dc) {
        m_pOldPen = dc->pen();
        dc->setPen(pen);
    }
    m_pPen = pen;
}

void CBasicTestControl::SelectColorPen(QPainter* dc, int style, int colourIndex, int width)
{
    SelectNewPen(dc, style, IndexColour(colourIndex), width);
}

void CBasicTestControl::SelectNewBrush(QPainter* dc, COLORREF colour)
{
    DeleteBrush(dc);
    const QBrush brush(ColorFromRef(colour));
    if (dc) {
        m_pOldBrush = dc->brush();
        dc->setBrush(brush);
    }
    m_pBrush = brush;
}

void CBasicTestControl::SelectNewFont(QPainter* dc, int height, const std::string& face, int weight)
{
    // Records the requested height even without a painter; PrintContent uses it as its line
    // spacing.
    m_iFontHeight = height;
    DeleteFont(dc);
    const QFont f = MakeFont(height, face, weight);
    if (dc) {
        m_pOldFont = dc->font();
        dc->setFont(f);
    }
    m_pFont = f;
}

// Must get the painter the pen was selected into, as the saved pen is restored there. A painter
// that has ended is left alone, and the stored pens are dropped in any case.
void CBasicTestControl::DeletePen(QPainter* dc)
{
    if (dc && m_pOldPen && dc->isActive())
        dc->setPen(*m_pOldPen);
    m_pOldPen.reset();
    m_pPen.reset();
}

void CBasicTestControl::DeleteBrush(QPainter* dc)
{
    if (dc && m_pOldBrush && dc->isActive())
        dc->setBrush(*m_pOldBrush);
    m_pOldBrush.reset();
    m_pBrush.reset();
}

void CBasicTestControl::DeleteFont(QPainter* dc)
{
    if (dc && m_pOldFont && dc->isActive())
        dc->setFont(*m_pOldFont);
    m_pOldFont.reset();
    m_pFont.reset();
}

bool CBasicTestControl::HasPlainBackground() const
{
    return m_crBackground == 0 || m_crBackground == 0xFFFFFF || m_crBackground == 0xFFFFFFFF;
}

void CBasicTestControl::TextOut(QPainter* dc, int x, int y, const std::string& text)
{
    if (dc)
        GdiTextOut(*dc, x, y, text, m_crTextColour, m_uTextAlign);
}

// m_bPrinting is set for the whole run and cleared on both ways out. Left set, it would stop
// DrawControl from marking screen drawings in m_pMemDC.
void CBasicTestControl::Print()
{
    m_bPrinting = true;
    DeletePen(m_pMemDC);
    DeleteFont(m_pMemDC);
    DeleteBrush(m_pMemDC);
    MeasureText();
    QPrinter printer(QPrinter::HighResolution);
    if (!ChoosePrinter(printer, this)) {
        m_bPrinting = false;
        return;
    }
    PumpMessages();
    if (!PrintDocument(printer))
        qln::op::Ask({"Printer section", "Unable to print section", qln::op::Buttons::Ok, qln::op::Answer::Ok});
    m_bPrinting = false;
}

// Prints each copy as a document of its own, counting down: a count of 3 passes 2, 1, 0 to
// PrintContent. A failed copy does not stop the rest but makes the result false. A count of 0
// prints nothing and still succeeds.
bool CBasicTestControl::PrintDocument(QPrinter& printer)
{
    // The page is drawn in device pixels: the window and viewport extents the
    // original set do not change the default one-to-one mapping.
    bool failed = false;
    for (int copy = m_iPrintCount - 1; copy >= 0; --copy) {
        CPrintDocument document(printer, "Printing Qln Test Document");
        if (!document.Start()) {
            failed = true;
            continue;
        }
        PrintContent(document.Painter(), copy);
        // Comes before End, while the page's painter is still open.
        DeletePen(document.Painter());
        if (!document.End())
            failed = true;
    }
    return !failed;
}

// Lines beyond the capacity are dropped silently. An empty text takes up a line and makes
// PrintContent stop there.
void CBasicTestControl::AddPrintLine(const std::string& text)
{
    if (m_iPrintLineCount < m_iPrintLineCapacity && m_iPrintLineCount < kPrintLines) {
        m_strPrintLines[static_cast<size_t>(m_iPrintLineCount)] = text;
        ++m_iPrintLineCount;
    }
}

// Saves the image as last drawn, without redrawing it; false if there is none.
bool CBasicTestControl::SaveAsBitmap(const std::string& path)
{
    if (!m_pBitmap || m_pBitmap->isNull())
        return false;
    const int w = m_pBitmap->width();
    const int h = m_pBitmap->height();
    // 72 dpi: the 2834 pixels per metre of the file's header.
    CPicture picture;
    if (!picture.CreateFilled(72, w, h, PIC_RGB, 0, 0, 0))
        return false;
    for (int y = 0; y < h; ++y) {
        // Reading pixels as QRgb requires m_imageFormat to be a 32-bit format.
        const auto* in = reinterpret_cast<const QRgb*>(m_pBitmap->constScanLine(y));
        // Rows follow each other without padding at three bytes a pixel: with w = 5, row 2 starts
        // at byte 30.
        uint8_t* out = picture.m_Buffer + static_cast<int64_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = static_cast<uint8_t>(qRed(in[x]));
            out[3 * x + 1] = static_cast<uint8_t>(qGreen(in[x]));
            out[3 * x + 2] = static_cast<uint8_t>(qBlue(in[x]));
        }
    }
    return picture.WriteBitmapFile(path) == 1;
}

void CBasicTestControl::ShowBox(const std::string& text)
{
    const std::string caption =
        QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString() : std::string();
    qln::op::ShowOk(caption, text);
}

QPoint CBasicTestControl::Client(const QMouseEvent* event) const
{
    return event->position().toPoint();
}

void CBasicTestControl::paintEvent(QPaintEvent* /*event*/)
{
    // Tells OnPaint that it may paint now, and keeps Present from repainting meanwhile.
    m_bInPaintEvent = true;
    OnPaint();
    m_bInPaintEvent = false;
}

void CBasicTestControl::resizeEvent(QResizeEvent* event)
{
    // Only a real change of size is reported (the window system reports
    // none when a control is shown at the size it already had).
    if (event->size() == m_knownSize)
        return;
    m_knownSize = event->size();
    OnSize(0, event->size().width(), event->size().height());
}

void CBasicTestControl::timerEvent(QTimerEvent* event)
{
    OnTimer(event->timerId());
}

void CBasicTestControl::mousePressEvent(QMouseEvent* event)
{
    // The second press of a double click is reported as the double click
    // alone.
    if (event->flags() & Qt::MouseEventCreatedDoubleClick)
        return;
    if (event->button() == Qt::LeftButton) {
        s_uButtonState |= 1U;
        OnLButtonDown(s_uButtonState, Client(event));
    } else if (event->button() == Qt::RightButton) {
        s_uButtonState |= 2U;
        OnRButtonDown(s_uButtonState, Client(event));
    }
}

void CBasicTestControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        s_uButtonState &= ~1U;
        OnLButtonUp(s_uButtonState, Client(event));
    } else if (event->button() == Qt::RightButton) {
        s_uButtonState &= ~2U;
        OnRButtonUp(s_uButtonState, Client(event));
    }
}

void CBasicTestControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A right double click reaches no hook.
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(s_uButtonState, Client(event));
}

void CBasicTestControl::mouseMoveEvent(QMouseEvent* event)
{
    // Kept because a leave event carries no position; leaveEvent reports this last one.
    m_ptLastMouse = Client(event);
    OnMouseMove(s_uButtonState, m_ptLastMouse);
    DeliverMoveToTopLevel(event);
}

void CBasicTestControl::leaveEvent(QEvent* /*event*/)
{
    OnMouseLeave(s_uButtonState, m_ptLastMouse);
}

// Passes a copy of each move to the top-level window. m_bDeliveringMove stops the recursion if
// handling the copy leads back here.
void CBasicTestControl::DeliverMoveToTopLevel(QMouseEvent* event)
{
    QWidget* top = window();
    if (!top || top == this || m_bDeliveringMove)
        return;
    // The owner sees the move with the control's own coordinates.
    QMouseEvent copy(QEvent::MouseMove, event->position(), event->scenePosition(), event->globalPosition(),
                     event->button(), event->buttons(), event->modifiers());
    m_bDeliveringMove = true;
    // Straight to the window's handler: the application drops moves without
    // a button for windows that do not track the mouse, and the owner gets
    // them whether it tracks or not.
    static_cast<QObject*>(top)->event(&copy);
    m_bDeliveringMove = false;
}

}  // namespace qln::controls

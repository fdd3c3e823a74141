/*
 * Shows the regions around the seams between neighbouring cameras as square pictures cut from the
 * stitch engine's scan, with zoom, scrolling and printing. Drawing copies each region into a plain
 * gray picture and a second one with red marker columns, and painting stretches the visible part
 * of the selected one over the widget. Zoom and view centre are shared state, kept in pixels of
 * the area, and changes by the user are bounded before the scroll bars and the widget are
 * refreshed. Printing redraws the selected area through the same path and then restores the screen
 * picture.
 */
#include "stitch/StitchAreaControl.h"

#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

#include "colourstitchlens/AutoStitch.h"
#include "controls/Printing.h"
#include "operator/OperatorPrompt.h"

namespace stitch {
namespace {

constexpr const char* kPrintDocumentName = "Printing Stitch Picture";
constexpr double kPrintShare = 0.8;
constexpr int kScrollRange = 10000;
constexpr QRgb kMarkerRed = 0xFFFF0000;

// The rows of the engine's picture that hold data, bounded by the allocation.
int64_t ReceivedBytes(const CPicture& picture) {
    if (!picture.m_Buffer || picture.m_iReceived <= 0)
        return 0;
    int64_t received = picture.m_iReceived;
    if (picture.m_iLength > 0)
        received = std::min<int64_t>(received, picture.m_iLength);
    return received;
}

// The markers frame the seam without covering it. For a side of 1200, h is 600 and columns 598 and
// 601 turn red, leaving 599 and 600 visible.
void SetMarkerColumns(QImage& image, int h, int firstRow, int lastRow) {
    for (const int x : {h - 2, h + 1}) {
        if (x < 0 || x >= image.width())
            continue;
        for (int y = std::max(0, firstRow); y <= std::min(lastRow, image.height() - 1); ++y)
            image.setPixel(x, y, kMarkerRed);
    }
}

constexpr uchar kMarkerIndex = 255;

// Indices 0 to 254 are the grays of the same value and index 255 is red, so a gray picture's bytes
// serve as indices unchanged except for white.
const QList<QRgb>& MarkedColourTable() {
    static const QList<QRgb> table = [] {
        QList<QRgb> t;
        for (int i = 0; i < 255; ++i)
            t.push_back(qRgb(i, i, i));
        t.push_back(kMarkerRed);
        return t;
    }();
    return table;
}

}  // namespace

CSMStitchControle::CSMStitchControle(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget on each of its paths.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CSMStitchControle::~CSMStitchControle() = default;

void CSMStitchControle::SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical) {
    m_pHorizontal = horizontal;
    m_pVertical = vertical;
    for (QScrollBar* bar : {horizontal, vertical}) {
        if (!bar)
            continue;
        const Qt::Orientation orientation = bar == horizontal ? Qt::Horizontal : Qt::Vertical;
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, orientation](int action) {
            // The slider has already moved for a drag: take its new position.
            Scroll(orientation, action, bar->sliderPosition());
        });
    }
}

// The placeholder is a white square with a black frame and both diagonals. A side below 1 becomes
// 1, so the scan line accesses stay valid.
QImage CSMStitchControle::BlankAreaPicture(int side) {
    QImage image(std::max(1, side), std::max(1, side), QImage::Format_Grayscale8);
    image.fill(255);
    const int last = image.width() - 1;
    for (int i = 0; i <= last; ++i) {
        uchar* row = image.scanLine(i);
        row[i] = 0;
        row[last - i] = 0;
        row[0] = 0;
        row[last] = 0;
    }
    std::memset(image.scanLine(0), 0, size_t(image.width()));
    std::memset(image.scanLine(last), 0, size_t(image.width()));
    return image;
}

// Sets the view size, puts the centre in the middle and fills each area with the placeholder. The
// side is twice the resolution, for example 1200 pixels at 600; without an engine or a usable
// resolution the former side stays.
void CSMStitchControle::CreateAreaBitmaps(const QRect& placement) {
    m_Rect = placement;
    m_iWidth = placement.width();
    m_iHeight = placement.height();
    if (m_pAutoStitch) {
        const int resolution = m_pAutoStitch->m_Scanner.GetResolution();
        if (resolution > 0)
            m_iAreaSide = 2 * resolution;
    }
    m_iCentreX = m_iAreaSide / 2;
    m_iCentreY = m_iAreaSide / 2;
    const QImage blank = BlankAreaPicture(m_iAreaSide);
    for (int i = 0; i < kAreas; ++i) {
        m_Plain[i] = blank.copy();
        m_Marked[i] = blank.convertToFormat(QImage::Format_RGB32);
    }
}

// Null pictures make paintEvent fill the widget with the window colour until the areas are made or
// drawn again.
void CSMStitchControle::FreeAreaBitmaps() {
    for (int i = 0; i < kAreas; ++i) {
        m_Plain[i] = QImage();
        m_Marked[i] = QImage();
    }
}

const QImage* CSMStitchControle::PlainPicture(int area) const {
    return area >= 0 && area < kAreas ? &m_Plain[area] : nullptr;
}

const QImage* CSMStitchControle::MarkedPicture(int area) const {
    return area >= 0 && area < kAreas ? &m_Marked[area] : nullptr;
}

// An index out of range gives a null pointer, which callers must test.
const QImage* CSMStitchControle::AreaPicture(int area) const {
    return m_bMarkerHidden ? PlainPicture(area) : MarkedPicture(area);
}

void CSMStitchControle::SetTextLine(int line, const std::string& text) {
    if (line >= 0 && line < kTextLines)
        m_szText[line] = text;
}

// Returns false and leaves the pictures alone when there is no engine or fewer than 100 bytes have
// arrived. It does not ask for a repaint of the widget; that is left to the caller.
bool CSMStitchControle::DrawStitchAreas() {
    if (!m_pAutoStitch || ReceivedBytes(m_pAutoStitch->m_Pic) < 100)
        return false;
    if (m_iWidth <= 0 || m_iHeight <= 0) {
        m_iWidth = width();
        m_iHeight = height();
    }
    const int resolution = static_cast<int>(m_pAutoStitch->m_Pic.GetResolution());
    if (m_pAutoStitch->m_Scanner.GetCameraCount() > 1 && resolution > 0) {
        const int side = 2 * resolution;
        // When the resolution changes, the centre is scaled with the side so the view stays on the
        // same spot: 300 in a side of 600 becomes 600 in a side of 1200. The old side is the
        // divisor, so it is replaced last.
        if (side != m_iAreaSide) {
            m_iCentreX = static_cast<int>(int64_t{m_iCentreX} * side / m_iAreaSide);
            m_iCentreY = static_cast<int>(int64_t{m_iCentreY} * side / m_iAreaSide);
            m_iAreaSide = side;
        }
    }
    // For a page the marker goes straight into the plain picture of the selected area, and the
    // other areas are not touched.
    if (m_bPrinting) {
        if (m_iSelectedArea >= 0 && m_iSelectedArea < kAreas)
            DrawArea(m_iSelectedArea, m_Plain[m_iSelectedArea], nullptr, !m_bMarkerHidden);
    } else {
        // There is one seam fewer than cameras: three cameras give areas 0 and 1, one camera gives
        // none.
        for (int i = 0; i <= std::min(m_iCameraCount - 2, kAreas - 1); ++i)
            DrawArea(i, m_Plain[i], &m_Marked[i], false);
    }
    ++m_iDrawCount;
    UpdateScrollBars();
    return true;
}

// Cuts a square of the engine's picture around the seam, fills what lies outside with mid gray and
// labels it. The marker goes either into the plain picture or into the marked one; the callers do
// not ask for both, because the marked copy relies on one byte a pixel in the plain picture.
void CSMStitchControle::DrawArea(int area, QImage& plain, QImage* marked, bool markerInPlain) {
    const int side = m_iAreaSide;
    const int h = side / 2;
    const CPicture& picture = m_pAutoStitch->m_Pic;
    const int width = picture.m_iWidth;
    const int64_t received = ReceivedBytes(picture);
    const bool drawn = received > 0 && width > 0 && area <= 6;
    // Every pixel of a drawn area is written below: its picture is used
    // again (a scan after a scan) instead of cleared to the blank square.
    if (!drawn || plain.width() != side || plain.height() != side || plain.format() != QImage::Format_Grayscale8)
        plain = BlankAreaPicture(side);
    if (plain.isNull() || plain.width() != side) {
        qln::op::ShowOk("", "No BITMAP buffer");
        return;
    }
    if (drawn) {
        const int s = StitchColumn(picture.SumCameraPixels(area) + m_pAutoStitch->m_Scanner.GetFirmwarePixelOffset(2),
                                   area, m_iCameraCount, width, h);
        // The left line row centres the square vertically, and the right one stands in when the
        // left is below 1. If neither is usable, the square starts at the picture's top row.
        int g = static_cast<int>(m_pAutoStitch->m_dHorizontalLineLeft[area]);
        if (g < 1 && m_pAutoStitch->m_dHorizontalLineRight[area] > 0.0)
            g = static_cast<int>(m_pAutoStitch->m_dHorizontalLineRight[area]);
        const int top = g < 1 ? 0 : g - h;
        // Columns left or right of the picture are outside it too: the linear
        // offset would otherwise read the neighbouring row's far end.
        const int64_t left = int64_t{s} - h;
        // These bounds are columns of the square. With a width of 1000, a side of 400 and a seam
        // at column 100, left is -100, so columns 100 to 399 are copied and 0 to 99 become gray.
        const int64_t copyFirst = std::clamp<int64_t>(-left, 0, side);
        const int64_t copyLast = std::clamp<int64_t>(int64_t{width} - left, 0, side);
        for (int j = 0; j < side; ++j) {
            uchar* row = plain.scanLine(j);
            const int64_t r = int64_t{top} + j;
            const int64_t rowStart = r * width;
            // An empty range is the default, so rows above the picture or past the received data
            // turn gray entirely. A row received in part is copied as far as it goes: with left at
            // -100 and 100 bytes of the row present, the copy ends before column 200.
            int64_t first = copyFirst, last = copyFirst;
            if (r >= 0 && rowStart < received)
                last = std::max(copyFirst, std::min<int64_t>(copyLast, received - rowStart - left));
            if (first > 0)
                std::memset(row, 0x7F, size_t(first));
            if (last > first)
                std::memcpy(row + first, picture.m_Buffer + rowStart + left + first, size_t(last - first));
            if (last < side)
                std::memset(row + last, 0x7F, size_t(side - last));
        }
    }
    {
        // The block ends the painter before the picture is converted or read below; an image must
        // not be replaced while a painter is active on it.
        QPainter painter(&plain);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(4, painter.fontMetrics().ascent() + 2), QString("Stitch area %1").arg(area));
    }
    if (markerInPlain) {
        // An 8-bit gray picture cannot hold red, hence the conversion. The next draw would find
        // the wrong format and start from a new placeholder.
        plain = plain.convertToFormat(QImage::Format_RGB32);
        SetMarkerColumns(plain, h, 0, side - 1);
    }
    if (marked) {
        // The marked picture holds the plain one's grays as indices into a
        // gray table whose last entry is the marker's red (white shows as
        // gray 254 there): one byte a pixel, as the plain picture.
        if (marked->width() != side || marked->height() != side || marked->format() != QImage::Format_Indexed8) {
            *marked = QImage(side, side, QImage::Format_Indexed8);
            marked->setColorTable(MarkedColourTable());
        }
        // Copied a row at a time and only the marker's index put back to
        // white's 254: the areas are redrawn on every scan, and a byte-wise
        // copy was most of the dialogs' own time in the unoptimised build.
        static_assert(kMarkerIndex == 255, "only the brightest gray meets the marker's index");
        for (int j = 0; j < side; ++j) {
            uchar* const to = marked->scanLine(j);
            std::memcpy(to, plain.constScanLine(j), size_t(side));
            uchar* const end = to + side;
            for (uchar* p = to; p < end;) {
                p = static_cast<uchar*>(std::memchr(p, kMarkerIndex, size_t(end - p)));
                if (!p)
                    break;
                *p++ = kMarkerIndex - 1;
            }
        }
        // The marker columns must follow the white replacement above, which would otherwise turn
        // their index 255 into gray 254.
        for (const int x : {h - 2, h + 1})
            if (x >= 0 && x < side)
                for (int j = 0; j < side; ++j)
                    marked->scanLine(j)[x] = kMarkerIndex;
    }
}

// Supplies a substitute when the computed seam column is negative. With h 600 and a width of
// 10000, area 1 of three cameras gets 8800 and with another camera count 5000. Areas past 2 keep
// the negative column, and DrawArea grays whatever falls outside.
int CSMStitchControle::StitchColumn(int column, int area, int cameras, int pictureWidth, int h) {
    if (column >= 0)
        return column;
    if (area == 0)
        return 2 * h;
    if (area == 1)
        return cameras == 3 ? pictureWidth - 2 * h : pictureWidth / 2;
    if (area == 2)
        return pictureWidth - 2 * h;
    return column;
}

// Size of the view in area pixels: a widget 800 wide shows 200 columns at zoom 4.
int CSMStitchControle::VisibleWidth() const { return m_iZoom > 0 ? m_iWidth / m_iZoom : m_iWidth; }
int CSMStitchControle::VisibleHeight() const { return m_iZoom > 0 ? m_iHeight / m_iZoom : m_iHeight; }

// Holds the centre at least half a view from each edge. With a side of 1200 and 200 visible
// columns it stays between 100 and 1100.
void CSMStitchControle::KeepViewInside() {
    const int hx = VisibleWidth() / 2;
    const int hy = VisibleHeight() / 2;
    // A view wider than the area keeps its lower bound.
    m_iCentreX = std::max(hx, std::min(m_iCentreX, m_iAreaSide - hx));
    m_iCentreY = std::max(hy, std::min(m_iCentreY, m_iAreaSide - hy));
}

// A zoom of -9999 leaves everything as it is, and a centre of -1 selects the middle of the area on
// that axis. Zooms below 1 become 1, which keeps the divisions by the zoom valid.
void CSMStitchControle::SetZoom(int zoom, int centreX, int centreY) {
    if (zoom == -9999)
        return;
    m_iZoom = std::max(1, zoom);
    m_iCentreX = centreX == -1 ? m_iAreaSide / 2 : centreX;
    m_iCentreY = centreY == -1 ? m_iAreaSide / 2 : centreY;
    KeepViewInside();
    UpdateScrollBars();
    update();
}

// Brings the clicked spot to the centre, then enlarges by one step. The offset must be divided by
// the old zoom, the one the user saw: at zoom 2 in a width of 800, a click at 600 moves the centre
// right by 100. The point is expected in the coordinates of the placement rectangle.
void CSMStitchControle::ZoomInAt(QPoint point) {
    if (!m_Rect.contains(point))
        return;
    const int dx = point.x() - m_Rect.left();
    const int dy = point.y() - m_Rect.top();
    m_iCentreX -= (m_iWidth / 2 - dx) / m_iZoom;
    m_iCentreY -= (m_iHeight / 2 - dy) / m_iZoom;
    ++m_iZoom;
    KeepViewInside();
    UpdateScrollBars();
    update();
}

void CSMStitchControle::ZoomOut() {
    if (m_iZoom > 1)
        --m_iZoom;
    KeepViewInside();
    UpdateScrollBars();
    update();
}

void CSMStitchControle::UpdateScrollBars() {
    if (!m_pHorizontal || !m_pVertical || m_iZoom <= 0 || m_iAreaSide <= 0)
        return;
    // A bar stands for the whole area as 0 to 10000, its value being the left or top edge of the
    // view. For a side of 1200, a width of 800, zoom 4 and centre 600, the page is 1666 and the
    // value 4166.
    const auto set = [this](QScrollBar* bar, int size, int centre) {
        // Signals are held back so that setting the bar from the view does not reach listeners as
        // a change made by the user.
        const QSignalBlocker block(bar);
        bar->setRange(0, kScrollRange);
        const int page = static_cast<int>(int64_t{size / m_iZoom} * kScrollRange / m_iAreaSide);
        bar->setPageStep(page);
        bar->setValue(static_cast<int>(int64_t{centre - size / (2 * m_iZoom)} * kScrollRange / m_iAreaSide));
    };
    set(m_pHorizontal, m_iWidth, m_iCentreX);
    set(m_pVertical, m_iHeight, m_iCentreY);
}

// Turns a scroll bar action into a new centre on one axis. Steps may overshoot freely, since
// KeepViewInside pulls the centre back before anything is shown.
void CSMStitchControle::Scroll(Qt::Orientation orientation, int action, int position) {
    if (!m_pHorizontal || !m_pVertical || m_iZoom <= 0)
        return;
    const bool horizontal = orientation == Qt::Horizontal;
    const int visible = horizontal ? VisibleWidth() : VisibleHeight();
    int& centre = horizontal ? m_iCentreX : m_iCentreY;
    const int line = std::max(1, visible / 10);
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: centre -= line; break;
    case QAbstractSlider::SliderSingleStepAdd: centre += line; break;
    case QAbstractSlider::SliderPageStepSub: centre -= visible; break;
    case QAbstractSlider::SliderPageStepAdd: centre += visible; break;
    case QAbstractSlider::SliderMove:
        // The inverse of UpdateScrollBars: the position gives the view's edge, and half a view is
        // added to reach the centre. With a side of 1200 and 200 visible, position 5000 gives 600
        // + 100 = 700.
        centre = static_cast<int>(int64_t{m_iAreaSide} * position / kScrollRange) + visible / 2;
        break;
    case QAbstractSlider::SliderToMinimum: centre = 0; break;
    case QAbstractSlider::SliderToMaximum: centre = m_iAreaSide; break;
    default: return;
    }
    KeepViewInside();
    UpdateScrollBars();
    update();
}

QRect CSMStitchControle::SourceRect() const {
    const int zoom = std::max(1, m_iZoom);
    const int x = std::max(0, m_iCentreX - m_iWidth / (2 * zoom));
    const int y = std::max(0, m_iCentreY - m_iHeight / (2 * zoom));
    int rows = m_iHeight / zoom;
    // At zoom 10 in sub-pixel mode the view takes one more row, so a height of 655 gives 66 rows
    // instead of 65.
    if (zoom == 10 && m_pAutoStitch && m_pAutoStitch->m_bSubPixel)
        ++rows;
    return QRect(x, y, m_iWidth / zoom, rows);
}

// Reads the finished pictures only and draws nothing into them, so a new scan shows up after
// DrawStitchAreas and a repaint.
void CSMStitchControle::paintEvent(QPaintEvent*) {
    const QImage* picture = AreaPicture(m_iSelectedArea);
    QPainter painter(this);
    if (!picture || picture->isNull() || !m_bReady) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.drawImage(rect(), *picture, SourceRect());
    if (m_pHorizontal)
        m_pHorizontal->update();
    if (m_pVertical)
        m_pVertical->update();
}

void CSMStitchControle::resizeEvent(QResizeEvent* event) {
    // A resize to the size already set by CreateAreaBitmaps must not discard the pictures just
    // made.
    if (event->size() == QSize(m_iWidth, m_iHeight))
        return;
    m_iWidth = event->size().width();
    m_iHeight = event->size().height();
    m_Rect.setSize(event->size());
    // The owner makes the area pictures again for the new size.
    FreeAreaBitmaps();
    update();
}

// Needs a valid selected area, which Print checks beforehand, because the index is used here
// without a test.
void CSMStitchControle::DrawPrintPage(QPainter& painter, QSize page) {
    const int fontHeight = std::max(1, page.height() / 72);
    QFont font("Courier New");
    font.setPixelSize(fontHeight);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The flag sends DrawStitchAreas down its printing branch. It must be cleared again after the
    // redraw, or later scans would refresh only one plain picture.
    m_bPrinting = true;
    // QImage shares its data until one side is written, so this copy keeps the screen picture
    // intact while the redraw puts the red marker into the plain one. If the drawing is refused,
    // the page gets the picture as it stands.
    const QImage saved = m_Plain[m_iSelectedArea];
    if (m_pAutoStitch)
        DrawStitchAreas();
    const QImage print = m_Plain[m_iSelectedArea].convertToFormat(QImage::Format_RGB888);
    m_Plain[m_iSelectedArea] = saved;
    m_bPrinting = false;

    // The picture takes 80 percent of the page width and is centred. On a page 5000 wide it
    // becomes about 4000 wide, and an 800 by 600 view makes it about 3000 high, so the print keeps
    // the proportions of the screen.
    const double s = double(page.width()) / m_iAreaSide * kPrintShare;
    const int printWidth = static_cast<int>(m_iAreaSide * s);
    const int printHeight = m_iWidth > 0 ? static_cast<int>(int64_t{printWidth} * m_iHeight / m_iWidth) : printWidth;
    const QRect target((page.width() - printWidth) / 2, (page.height() - printHeight) / 2, printWidth, printHeight);
    QRect source = SourceRect();
    // Without a view size the source rectangle would be empty, so the whole area is printed.
    if (m_iWidth <= 0 || m_iHeight <= 0)
        source = print.rect();
    painter.drawImage(target, print, source);
    int y = page.height() / 20;
    for (const std::string& line : m_szText) {
        // Empty lines take no space; the following text moves up.
        if (line.empty())
            continue;
        painter.drawText(QPoint(page.width() / 10, y), QString::fromStdString(line));
        y += fontHeight;
    }
}

// Backing out of the printer choice counts as success, so false is left for an invalid area or a
// document that could not be started or finished.
bool CSMStitchControle::Print() {
    if (m_iSelectedArea < 0 || m_iSelectedArea >= kAreas)
        return false;
    QPrinter printer;
    if (!qln::controls::ChoosePrinter(printer, this))
        return true;
    printer.setDocName(kPrintDocumentName);
    qln::controls::CPrintDocument document(printer, kPrintDocumentName);
    if (!document.Start())
        return false;
    DrawPrintPage(*document.Painter(), QSize(document.PageWidth(), document.PageHeight()));
    return document.End();
}

}  // namespace stitch

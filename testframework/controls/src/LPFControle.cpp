/*
 * Draws a byte profile as a zoomable curve into an off-screen image, which paintEvent copies to
 * the screen. New data, zooming, scrolling or a new size lead to DrawVisibleRange, which makes the
 * image if need be and lets DrawProfile choose between plain profile, colour curves, light profile
 * and gauge. Present then requests the paint and carries zoom and centre along the chain of
 * followers. A pacer or HoldDrawing can put the drawing off while the data is already stored.
 * Scroll partners share zoom and centre, range partners show the visible range as marks. Printing
 * draws into images of its own.
 */
#include "controls/LPFControle.h"

#include <QAbstractSlider>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstdio>
#include <set>

#include "controls/BasicTestControl.h"
#include "controls/GraphScale.h"
#include "controls/Printing.h"
#include "controls/ReferenceProfile.h"
#include "operator/OperatorPrompt.h"

namespace qln::controls {

namespace {

// Indexes into m_pens; the constructor's list has to keep this order.
enum PenIndex {
    kGray,
    kBlack,
    kDarkGray,
    kRed,
    kRedDotted,
    kLightGreen,
    kLightBlue,
    kLightMagenta,
    kLightCyan,
    kLightYellow,
};

QPen Pen(COLORREF colour, int style = PS_SOLID) { return MakePen(style, colour, 1); }

// The lines of a profile picture are vertical (its columns) or horizontal
// (its grid) and one pixel wide. Into a 32-bit image painted without clip
// or transform, a solid opaque pen's line is written as the pixels GdiLine's
// line covers (its start up to the pixel before its end; one pixel long,
// that pixel), and the background rectangle as GdiRectangle's (the outline
// in the pen, the inside in a solid brush): the same pixels at a fraction of
// a stroked line's cost, into the buffer the painter draws into. Other
// lines are drawn as lines. The painter is left with the pen of the last
// line, as drawing them all as lines leaves it.
class ProfileLines {
public:
    explicit ProfileLines(QPainter& dc) : m_dc(dc) {
        QPaintDevice* device = dc.device();
        // Raw writing must give what the painter would give, so a clip, a transform, another
        // composition mode, partial opacity or antialiasing each leave m_bits null, and the lines
        // then go through the painter.
        if (!device || device->devType() != QInternal::Image || dc.hasClipping() ||
            !dc.deviceTransform().isIdentity() || dc.compositionMode() != QPainter::CompositionMode_SourceOver ||
            dc.opacity() != 1.0 || dc.testRenderHint(QPainter::Antialiasing))
            return;
        const QImage& image = *static_cast<const QImage*>(device);
        const QImage::Format f = image.format();
        // In these formats a pixel is one 32-bit value, and an opaque colour has the same value
        // premultiplied or not.
        if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
            return;
        // The painter's engine writes into this buffer since it began.
        m_bits = const_cast<uchar*>(image.constBits());
        m_stride = image.bytesPerLine();
        m_width = image.width();
        m_height = image.height();
    }
    ProfileLines(const ProfileLines&) = delete;
    ProfileLines& operator=(const ProfileLines&) = delete;
    ~ProfileLines() {
        // Lines written straight into the image do not set their pen on the painter, so the last
        // one is set now.
        if (m_pen)
            m_dc.setPen(*m_pen);
    }

    // The line from (x, y1) towards (x, y2) in `pen`, which outlives this.
    void Vertical(const QPen& pen, int x, int y1, int y2) {
        if (!Writes(pen)) {
            Draw(pen, x, y1, x, y2);
            return;
        }
        m_pen = &pen;
        // The end pixel is left out in either direction: 5 to 10 fills 5 to 9, and 10 to 5 fills
        // 10 down to 6. Equal ends draw nothing.
        if (y1 != y2)
            Fill(x, x, y1, y2 > y1 ? y2 - 1 : y2 + 1, pen.color().rgba());
    }
    // The line from (x1, y) towards (x2, y).
    void Horizontal(const QPen& pen, int x1, int x2, int y) {
        if (!Writes(pen)) {
            Draw(pen, x1, y, x2, y);
            return;
        }
        m_pen = &pen;
        if (x1 != x2)
            Fill(x1, x2 > x1 ? x2 - 1 : x2 + 1, y, y, pen.color().rgba());
    }
    // GdiRectangle's rectangle from (left, top) to before (right, bottom),
    // its outline in `pen` and its inside in `brush` (one of fewer than
    // three pixels a side is drawn); the painter is left with both.
    void Rectangle(const QPen& pen, const QBrush& brush, int left, int top, int right, int bottom) {
        const bool noBrush = brush.style() == Qt::NoBrush;
        const bool solid = brush.style() == Qt::SolidPattern && brush.color().alpha() == 255;
        // Under three pixels a side there is no inside to fill, so such rectangles go the ordinary
        // way, as do other brushes.
        if (!Writes(pen) || !(noBrush || solid) || right - left < 3 || bottom - top < 3) {
            m_dc.setPen(pen);
            m_dc.setBrush(brush);
            m_pen = nullptr;
            GdiRectangle(m_dc, left, top, right, bottom);
            return;
        }
        m_pen = &pen;
        m_dc.setBrush(brush);
        const QRgb outline = pen.color().rgba();
        // For 0 to 10 the inside is 1 to 8 and the outline lies on 0 and 9.
        if (solid)
            Fill(left + 1, right - 2, top + 1, bottom - 2, brush.color().rgba());
        Fill(left, right - 1, top, top, outline);
        Fill(left, right - 1, bottom - 1, bottom - 1, outline);
        Fill(left, left, top, bottom - 1, outline);
        Fill(right - 1, right - 1, top, bottom - 1, outline);
    }

private:
    bool Writes(const QPen& pen) const {
        return m_bits && pen.style() == Qt::SolidLine && pen.width() == 0 &&
               pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255;
    }
    void Draw(const QPen& pen, int x1, int y1, int x2, int y2) {
        m_dc.setPen(pen);
        m_pen = nullptr;
        GdiLine(m_dc, x1, y1, x2, y2);
    }
    // The pixels from (x1, y1) to (x2, y2), both included, inside the image.
    void Fill(int x1, int x2, int y1, int y2, QRgb colour) {
        // The ends may come in either order and lie outside the image; the clamping keeps the raw
        // writes inside the buffer, and an empty span writes nothing.
        const int left = std::max(std::min(x1, x2), 0);
        const int right = std::min(std::max(x1, x2), m_width - 1);
        const int top = std::max(std::min(y1, y2), 0);
        const int bottom = std::min(std::max(y1, y2), m_height - 1);
        if (left > right)
            return;
        uchar* row = m_bits + static_cast<qsizetype>(top) * m_stride;
        for (int y = top; y <= bottom; ++y, row += m_stride)
            std::fill_n(reinterpret_cast<QRgb*>(row) + left, right - left + 1, colour);
    }

    QPainter& m_dc;
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    int m_width = 0;
    int m_height = 0;
    // The pen still to be handed to the painter, or null; not owned.
    const QPen* m_pen = nullptr;
};

const QPen& BlackPen() {
    // Built once and kept for the program's life, as ProfileLines holds on to a pen by its
    // address.
    static const QPen pen = StockPen(BLACK_PEN);
    return pen;
}

void Pixel(QPainter& dc, int x, int y, COLORREF colour) {
    dc.save();
    dc.setPen(Pen(colour));
    dc.drawPoint(x, y);
    dc.restore();
}

}  // namespace

// Until a drawing fills the table, -1 tells GetIndexAtPosition that no sample lies under a column.
CLPFControle::CLPFControle(QWidget* parent) : QWidget(parent), m_pColumnSample(5000, -1) {
    // In the order of PenIndex; red is the lowest byte, so 0x0000FF is red and 0xFF6464 light
    // blue.
    m_pens = {Pen(0x969696), Pen(0x000000), Pen(0x646464), Pen(0x0000FF), Pen(0x0000FF, PS_DOT),
              Pen(0x64FF64), Pen(0xFF6464), Pen(0xFF64FF), Pen(0xFFFF64),  Pen(0x64FFFF)};
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CLPFControle::~CLPFControle() = default;

// ---------------------------------------------------------------- data

void CLPFControle::SetProfileData(const uint8_t* data, int length, bool extraBuffers) {
    length = std::max(length, 0);
    bool allocated = false;
    // m_pProfile holds at least m_iLength bytes but may hold more, since shorter data does not
    // shrink it: 1000 samples followed by 500 keep the 1000 bytes. Spans are therefore built with
    // m_iLength and not with the buffer's size.
    if (length > m_iLength && length > 0) {
        m_pProfile.assign(static_cast<size_t>(length), 0);
        allocated = true;
    } else if (m_pProfile.empty() && length > 0) {
        m_pProfile.assign(static_cast<size_t>(length), 0);
        allocated = true;
    }
    if (allocated) {
        // The second and third curve go with the old buffer. They come back as zeros if
        // extraBuffers is set, which has no effect while the old buffer is kept.
        m_pProfile2.clear();
        m_pProfile3.clear();
        if (extraBuffers) {
            m_pProfile2.assign(static_cast<size_t>(length), 0);
            m_pProfile3.assign(static_cast<size_t>(length), 0);
        }
    }
    m_iLength = length;
    if (m_pProfile.empty())
        return;
    if (data && length > 0) {
        std::copy(data, data + length, m_pProfile.begin());
        // The scale is in thousandths: at 1500 a sample of 100 becomes 150, and 200 would become
        // 300 and is cut to 255. At 1000, or below 0, the samples stay as they came.
        if (m_iCurveScale != 1000 && m_iCurveScale >= 0) {
            for (int i = 0; i < length; ++i) {
                const long long v = static_cast<long long>(m_pProfile[static_cast<size_t>(i)]) * m_iCurveScale / 1000;
                m_pProfile[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min<long long>(v, 255));
            }
        }
        // Mode 4 skips the expansion once: this data stays as it came and the mode turns to 3, so
        // that the next data is expanded.
        if (m_iMode == 3)
            controls::ExpandSignedProfile(std::span<uint8_t>(m_pProfile.data(), static_cast<size_t>(length)));
        else if (m_iMode == 4)
            m_iMode = 3;
    }
    if (!m_pMemDC) {
        CreateMemoryDC();
        return;
    }
    // A centre of -1 means that no view has been chosen yet, so the middle is taken.
    if (m_iCenter == -1)
        m_iCenter = m_iLength / 2;
    if (m_iZoom < 1)
        m_iZoom = 1;
    // The data is stored but the frame is not due. The flag marks the picture as older than the
    // data, and the timer draws the newest data if no further call does so within two frame times.
    // Only the first waiting profile starts it, so a steady stream of data cannot push it back
    // forever.
    if (m_pPacer && !m_pPacer->FrameDue()) {
        if (!m_bFrameWaits) {
            if (!m_pFrameTimer) {
                m_pFrameTimer = std::make_unique<QTimer>();
                m_pFrameTimer->setSingleShot(true);
                QObject::connect(m_pFrameTimer.get(), &QTimer::timeout, this, [this] { (void)FlushDrawing(); });
            }
            m_pFrameTimer->start(static_cast<int>(2 * m_pPacer->FrameMs()));
        }
        m_bFrameWaits = true;
        return;
    }
    DrawVisibleRange();
    Present();
}

bool CLPFControle::FlushDrawing() {
    if (!m_bFrameWaits)
        return false;
    DrawVisibleRange();
    Present();
    return true;
}

// A waiting frame requests its own paint when it is drawn; until then a paint would only copy the
// old picture again.
void CLPFControle::RequestPaint() {
    if (!m_bFrameWaits)
        update();
}

void CLPFControle::HoldDrawing() { ++m_iDrawingHeld; }

void CLPFControle::ReleaseDrawing() {
    // Holds nest: after two holds only the second release draws, once for all the drawings put off
    // in between. A release without a hold does nothing, and no paint is requested here.
    if (m_iDrawingHeld < 1 || --m_iDrawingHeld > 0 || !m_bDrawingWaits)
        return;
    m_bDrawingWaits = false;
    DrawVisibleRange();
}

void CLPFControle::SetSegmentBorders(const int (&ends)[kSegmentEnds]) {
    std::copy(std::begin(ends), std::end(ends), m_iSegmentEnd);
    m_bBordersSet = true;
}

void CLPFControle::SetCameraRange(int camera, int which, int sample) { m_cameraRanges.Set(camera, which, sample); }

bool CLPFControle::SetLinkRole(int role) {
    // At most one flag is on. Role 1 shows its visible range in m_pRangePartner as the A marks,
    // role 2 as the B marks; other roles report nothing.
    m_bLinkRole0 = role == 0;
    m_bLinkRole1 = role == 1;
    m_bLinkRole2 = role == 2;
    return role == 2;
}

void CLPFControle::SetSize(int cx, int cy) {
    if (cx == m_iWidth && cy == m_iHeight)
        return;
    m_iWidth = cx;
    m_iHeight = cy;
    // A picture of the old size would be copied into a box of the new one
    // (the wide light profile box after a narrower page showed only that
    // page's part): the next drawing makes one of this size.
    ReleaseMemoryDC();
}

void CLPFControle::SetWindowRect(const QRect& rect) {
    m_rcWindow = rect;
    // Stored before setGeometry, so that the resize event finds the size unchanged in OnSize and
    // returns. The image is dropped below and made by the next drawing.
    m_iWidth = rect.width();
    m_iHeight = rect.height();
    setGeometry(rect);
    ReleaseMemoryDC();
}

void CLPFControle::StoreWindowRect() {
    m_rcWindow = geometry();
    m_iWidth = m_rcWindow.width();
    m_iHeight = m_rcWindow.height();
}

bool CLPFControle::IsPointInWindow(const QPoint& point) const {
    // Left and top edges belong to the rectangle, right and bottom do not: left 10 and width 5
    // take 10 to 14. The point is in the parent's coordinates.
    return point.x() >= m_rcWindow.left() && point.x() < m_rcWindow.left() + m_rcWindow.width() &&
           point.y() >= m_rcWindow.top() && point.y() < m_rcWindow.top() + m_rcWindow.height();
}

void CLPFControle::ExpandSignedProfile() {
    // These four methods change the stored samples in place, so a second call works on the result
    // of the first; the picture follows with the next drawing.
    controls::ExpandSignedProfile(std::span<uint8_t>(m_pProfile.data(), static_cast<size_t>(m_iLength)));
}
void CLPFControle::CompressSignedProfile() {
    controls::CompressSignedProfile(std::span<uint8_t>(m_pProfile.data(), static_cast<size_t>(m_iLength)));
}
void CLPFControle::ScaleProfileUp() {
    controls::ScaleProfileUp(std::span<uint8_t>(m_pProfile.data(), static_cast<size_t>(m_iLength)));
}
void CLPFControle::ScaleProfileDown() {
    controls::ScaleProfileDown(std::span<uint8_t>(m_pProfile.data(), static_cast<size_t>(m_iLength)));
}

bool CLPFControle::LoadReferenceProfile(uint8_t model) {
    ReferenceProfile reference;
    const ReferenceRead read = LoadReferenceProfileOfModel(model, m_bLinkRole1, reference);
    if (read == ReferenceRead::Failed)
        return false;
    if (read == ReferenceRead::NotOscilloscope)
        return true;
    std::copy(std::begin(reference.segmentEnd), std::end(reference.segmentEnd), m_iSegmentEnd);
    m_bBordersSet = true;
    // View and borders come before SetProfileData, which may draw with them at once.
    m_iZoom = 1;
    m_iCenter = reference.center;
    for (int c = 0; c < 3; ++c)
        m_pChannel[c] = std::move(reference.channel[c]);
    // Only the middle channel is shown; its samples are copied, and all three stay in m_pChannel.
    SetProfileData(m_pChannel[1].data(), reference.length, false);
    return true;
}

// ---------------------------------------------------------------- view

bool CLPFControle::DrawVisibleRange() {
    // CreateMemoryDC calls back into this method once the image exists, so the drawing is done
    // inside that call.
    if (!m_pMemDC)
        return CreateMemoryDC();
    if (m_iDrawingHeld > 0) {
        m_bDrawingWaits = true;
        return true;
    }
    // Whatever the pacer kept is drawn now: the profile is the newest.
    if (m_bFrameWaits) {
        m_bFrameWaits = false;
        m_pFrameTimer->stop();
    }
    const int zoom = std::max(m_iZoom, 1);
    const int center = m_iCenter == -1 ? m_iLength / 2 : m_iCenter;
    // Half the visible width in samples: 10000 samples at zoom 4 around centre 5000 show 3750 to
    // 6250. Near the ends the range may reach outside the profile.
    const int half = m_iLength / zoom / 2;
    QPainter painter(m_pMemDC.get());
    BeginGdiState(painter);
    // An image takes only one active painter, so DrawCameraLetters and DrawPercentages borrow this
    // one through m_pMemPainter. DrawColumns compares against it to tell the screen picture from a
    // printed one. It has to be reset before the local painter goes.
    QPainter* previous = m_pMemPainter;
    m_pMemPainter = &painter;
    const bool drawn = DrawProfile(&painter, m_iWidth, m_iHeight, Profile(), m_iLength, center - half, center + half,
                                   zoom);
    // Both come after the profile so that they lie over it; printing calls DrawProfile directly
    // and leaves them out.
    DrawHandedOver(painter, center - half, center + half);
    DrawMaskLines(painter, m_iWidth, m_iHeight, center - half, center + half, zoom);
    m_pMemPainter = previous;
    return drawn;
}

void CLPFControle::ZoomChanged() {
    UpdateScrollBar();
    DrawVisibleRange();
    update();
}

void CLPFControle::ZoomInAt(unsigned, const QPoint& point) {
    if (m_bGaugeMode) {
        m_bShowHelpText = !m_bShowHelpText;
        m_bGaugeRedraw = true;
        return;
    }
    // The control's own height against the point's height inside the control.
    if (m_bUpperHalfZoomsOut && point.y() - m_rcWindow.top() < m_iHeight / 2) {
        ZoomOut(0);
        return;
    }
    // The point is in the parent's coordinates; taking off the left edge makes it a column of the
    // picture.
    const ProfileView view = controls::ZoomInAt({m_iCenter, m_iZoom}, m_iLength, m_iWidth,
                                                     point.x() - m_rcWindow.left());
    m_iCenter = view.center;
    m_iZoom = view.zoom;
    ZoomChanged();
}

void CLPFControle::ZoomOut(unsigned) {
    const ProfileView view = controls::ZoomOut({m_iCenter, m_iZoom}, m_iLength);
    m_iCenter = view.center;
    m_iZoom = view.zoom;
    ZoomChanged();
}

void CLPFControle::ResetZoom() {
    m_iZoom = 1;
    m_iCenter = m_iLength / 2;
    UpdateScrollBar();
    DrawVisibleRange();
    Present();
}

void CLPFControle::UpdateScrollBar() {
    if (!m_pScrollBar)
        return;
    if (m_pScrollPartner)
        SyncLinkedControl();
    const ScrollInfo info = ScrollInfoFor({m_iCenter, m_iZoom}, m_iLength);
    // Without the blocker, setRange and setValue could signal a scroll while the view is still
    // being set.
    const QSignalBlocker block(m_pScrollBar);
    // The bar's positions run to the last one that still shows a whole page.
    m_pScrollBar->setRange(info.minimum, std::max(info.minimum, info.maximum - info.page + 1));
    m_pScrollBar->setPageStep(info.page);
    // A tenth of a page, but at least 1: at high zoom a page may have fewer than ten positions.
    m_pScrollBar->setSingleStep(std::max(info.page / 10, 1));
    m_pScrollBar->setValue(info.position);
}

ScrollCode CLPFControle::ScrollCodeOf(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollCode::LineLeft;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollCode::LineRight;
    case QAbstractSlider::SliderPageStepSub: return ScrollCode::PageLeft;
    case QAbstractSlider::SliderPageStepAdd: return ScrollCode::PageRight;
    case QAbstractSlider::SliderMove: return ScrollCode::Thumb;
    case QAbstractSlider::SliderToMinimum: return ScrollCode::Left;
    case QAbstractSlider::SliderToMaximum: return ScrollCode::Right;
    default: return ScrollCode::Other;
    }
}

void CLPFControle::OnHScroll(ScrollCode code, int position, QScrollBar* bar) {
    if (!bar)
        return;
    const int p = ScrollTo(code, bar->value(), position, bar->minimum(), bar->maximum(), bar->pageStep());
    {
        const QSignalBlocker block(bar);
        bar->setValue(p);
        bar->setSliderPosition(bar->value());
    }
    m_iCenter = CenterForScrollPosition(p, m_iLength, m_iZoom);
    DrawVisibleRange();
    Present();
    if ((m_bLinkRole1 || m_bLinkRole2) && m_pRangePartner) {
        m_pRangePartner->DrawVisibleRange();
        m_pRangePartner->Present();
        m_pRangePartner->update();
        PumpMessages();
    }
    DrawVisibleRange();
    update();
    if (m_pScrollPartner)
        SyncLinkedControl();
}

int CLPFControle::GetIndexAtPosition(int x) {
    const int i = x - m_rcWindow.left();
    // Reset first, so that -1 remains for a column without a sample or without values.
    m_iValueAtMouse = -1;
    m_iSampleValueAtMouse = -1;
    if (i < 0 || i >= static_cast<int>(m_pColumnSample.size()))
        return -1;
    // DrawColumns filled this table for the last screen drawing; each entry is the highest sample
    // in its column. With the window at 10, x = 15 looks up column 5.
    const int sample = m_pColumnSample[static_cast<size_t>(i)];
    if (sample >= 0 && sample < m_iLength) {
        if (!m_pProfile.empty())
            m_iValueAtMouse = m_pProfile[static_cast<size_t>(sample)];
        if (m_pSampleValues)
            m_iSampleValueAtMouse = m_pSampleValues[sample];
    }
    return sample;
}

void CLPFControle::SegmentBounds(int segment, int& start, int& end) const {
    // A segment starts where the one before it ends, the first at 0, and the last runs to the end
    // of the profile. With ends 100, 200 and 300, a count of 4 and 1000 samples, segment 1 is 100
    // to 200 and segment 3 is 300 to 1000. Clamping keeps both values usable as limits even if an
    // end lies beyond the profile.
    start = segment <= 0 ? 0 : m_iSegmentEnd[std::min(segment, kSegmentEnds) - 1];
    end = (segment >= m_iSegmentCount - 1 || segment >= kSegmentEnds) ? m_iLength : m_iSegmentEnd[segment];
    start = std::clamp(start, 0, m_iLength);
    end = std::clamp(end, 0, m_iLength);
}

// Upwards the limit is excluded, downwards it is included, so callers pass (start, end, 1) or (end
// - 1, start, -1) for the same segment. Returns the first sample that is not zero, or -1. Callers
// rule out an empty profile first.
int CLPFControle::FindMarked(int from, int to, int step) const {
    for (int i = from; step > 0 ? i < to : i >= to; i += step)
        if (i >= 0 && i < m_iLength && m_pProfile[static_cast<size_t>(i)] != 0)
            return i;
    return -1;
}

void CLPFControle::InformPartner(bool markerA) {
    // Only the partner's marks are set; it is not redrawn here.
    if (!(m_bLinkRole1 || m_bLinkRole2) || !m_pRangePartner)
        return;
    const SampleRange range = VisibleRange({m_iCenter, m_iZoom}, m_iLength);
    if (markerA) {
        m_pRangePartner->m_iMarkA1 = range.first;
        m_pRangePartner->m_iMarkA2 = range.last;
    } else {
        m_pRangePartner->m_iMarkB1 = range.first;
        m_pRangePartner->m_iMarkB2 = range.last;
    }
}

void CLPFControle::ViewSegmentStart(int segment, int zoom, const int (&ends)[kSegmentEnds]) {
    // kSegmentEnds ends part one segment more than that, so an index equal to kSegmentEnds is
    // still valid.
    if (segment < 0 || segment > kSegmentEnds)
        return;
    m_iZoom = std::max(zoom, 1);
    std::copy(std::begin(ends), std::end(ends), m_iSegmentEnd);
    int start = 0, end = 0;
    SegmentBounds(segment, start, end);
    // Half a visible width to the right of the start puts the start at the left edge: 8000 samples
    // at zoom 8 show 1000, so a start of 3000 gives centre 3500 and the range 3000 to 4000.
    m_iCenter = m_iLength / (2 * m_iZoom) + start;
    UpdateScrollBar();
    OnPaint();
}

void CLPFControle::ViewSegmentEnd(int segment, int zoom, const int (&ends)[kSegmentEnds]) {
    if (segment < 0 || segment > kSegmentEnds)
        return;
    m_iZoom = std::max(zoom, 1);
    std::copy(std::begin(ends), std::end(ends), m_iSegmentEnd);
    int start = 0, end = 0;
    SegmentBounds(segment, start, end);
    // The mirror image: the segment's end comes to lie at the right edge.
    m_iCenter = end - m_iLength / (2 * m_iZoom);
    UpdateScrollBar();
    OnPaint();
}

void CLPFControle::ShowSegmentBorder(int segment, bool atEnd, int narrow) {
    if (segment < 0 || segment > kSegmentEnds || m_pProfile.empty())
        return;
    const int zoom = narrow == 1 ? 32 : 64;
    int start = 0, end = 0;
    SegmentBounds(segment, start, end);
    if (atEnd) {
        if (end - start < 2)
            return;
        // The last marked sample of the segment; the view then ends 50 samples beyond it, however
        // far off the stored end is.
        const int e = FindMarked(end - 1, start, -1);
        if (e < 0)
            return;
        m_iZoom = zoom;
        m_iCenter = std::max(e + 50, 0) - m_iLength / zoom / 2;
    } else {
        if (segment >= std::min(m_iSegmentCount, 8) - 1)
            return;
        int nextStart = 0, nextEnd = 0;
        SegmentBounds(segment + 1, nextStart, nextEnd);
        // The search begins five samples inside the next segment, so marks right at the border are
        // passed over. The view starts 50 samples before the hit.
        const int e = FindMarked(nextStart + 5, nextEnd, 1);
        if (e < 0)
            return;
        m_iZoom = zoom;
        m_iCenter = std::max(e - 50, 0) + m_iLength / zoom / 2;
    }
    InformPartner(false);
    UpdateScrollBar();
    OnPaint();
}

void CLPFControle::ShowSegmentEdge(int segment, bool atStart, int narrow) {
    if (segment < 0 || segment > kSegmentEnds)
        return;
    int start = 0, end = 0;
    SegmentBounds(segment, start, end);
    int zoom = narrow == 1 ? 16 : 32;
    if (m_iResolution == 200)
        zoom *= 2;
    // Without a profile the segment's own limits serve as the edge; with one, a segment without a
    // mark leaves the view as it is.
    int d = -1;
    if (atStart)
        d = m_pProfile.empty() ? start : FindMarked(start, end, 1);
    else
        d = m_pProfile.empty() ? end : FindMarked(end - 1, start, -1);
    if (d < 0)
        return;
    m_iZoom = zoom;
    // The margin of 50 does not reach back past the segment's start. With 32000 samples at zoom 32
    // half a view is 500; start 4000 and d = 4020 give max(3970, 4000) + 500 = 4500, so 4000 to
    // 5000 is visible.
    m_iCenter = atStart ? std::max(d - 50, start) + m_iLength / zoom / 2 : std::max(d + 50, 0) - m_iLength / zoom / 2;
    InformPartner(atStart);
    UpdateScrollBar();
    OnPaint();
}

void CLPFControle::GoToSegment(int segment, bool atStart, int narrow) {
    if (segment < 0 || segment > kSegmentEnds)
        return;
    int start = 0, end = 0;
    SegmentBounds(segment, start, end);
    int d = -1;
    if (atStart)
        d = m_pProfile.empty() ? start : FindMarked(start, end, 1);
    else
        d = m_pProfile.empty() ? end : FindMarked(end - 1, start, -1);
    if (d < 0)
        return;
    int zoom = 16;
    // m_iNextZoom counts for one call only; -1000000000 means none is set. The return above comes
    // first, so a call that finds nothing does not use it up.
    if (m_iNextZoom != -1000000000) {
        zoom = m_iNextZoom;
        m_iNextZoom = -1000000000;
    }
    if (m_bHalveZoom)
        zoom /= 2;
    if (narrow == 1)
        zoom /= 2;
    // Raised to 1 before the factor 4, so repeated halving cannot leave 0: 16 halved twice is 4,
    // and at resolution 200 it becomes 16 again.
    zoom = std::max(zoom, 1);
    const bool lowResolution = m_iResolution == 200;
    if (lowResolution)
        zoom *= 4;
    // At resolution 200 the view is moved 50 samples inwards, which halves the margin of 100 where
    // the segment's start did not already cut it.
    if (atStart)
        m_iCenter = std::max(d - 100, start) + (lowResolution ? 50 : 0) + m_iLength / zoom / 2;
    else
        m_iCenter = std::max(d + 100, 0) - (lowResolution ? 50 : 0) - m_iLength / zoom / 2;
    m_iZoom = zoom;
    UpdateScrollBar();
    OnPaint();
}

void CLPFControle::SyncLinkedControl() {
    CLPFControle* partner = m_pScrollPartner;
    // Two controls that name each other would otherwise follow each other forever.
    if (!partner || partner->m_bSyncing || m_bSyncing)
        return;
    // Set before the partner's UpdateScrollBar, which may call this method on the partner; a ring
    // of partners stops when it comes back to a control with the flag set.
    m_bSyncing = true;
    partner->m_iZoom = m_iZoom;
    partner->m_iCenter = m_iCenter;
    partner->UpdateScrollBar();
    partner->DrawVisibleRange();
    partner->update();
    m_bSyncing = false;
}

void CLPFControle::SyncFollower() {
    if (!m_pFollower || m_pFollower == this)
        return;
    m_pFollower->m_iZoom = m_iZoom;
    m_pFollower->m_iCenter = m_iCenter;
    m_pFollower->DrawVisibleRange();
    m_pFollower->Present();
}

void CLPFControle::Present() {
    // Remembers the controls already handled, so a ring of followers ends. In a chain of three the
    // first requests its paint, the second takes over that view, is drawn and painted, and the
    // third then takes the view of the second. A control without an image ends the walk.
    std::set<const CLPFControle*> presented;
    for (CLPFControle* c = this; c && c->m_pMemDC && presented.insert(c).second; c = c->m_pFollower) {
        c->update();
        CLPFControle* f = c->m_pFollower;
        if (!f || presented.count(f))
            break;
        f->m_iZoom = c->m_iZoom;
        f->m_iCenter = c->m_iCenter;
        f->DrawVisibleRange();
    }
}

// ---------------------------------------------------------------- painting and size

void CLPFControle::OnPaint() { update(); }

void CLPFControle::paintEvent(QPaintEvent*) {
    if (!m_pMemDC)
        return;
    // Between the pacer's frames a paint shows the last frame's drawing.
    if (m_bFrameWaits && !m_pPacer)
        DrawVisibleRange();
    QPainter painter(this);
    painter.drawImage(0, 0, *m_pMemDC, 0, 0, m_iWidth, m_iHeight);
}

void CLPFControle::resizeEvent(QResizeEvent* event) {
    m_rcWindow = geometry();
    OnSize(0, event->size().width(), event->size().height());
}

// Owners hit-test clicks in parent coordinates against the window rectangle.
void CLPFControle::moveEvent(QMoveEvent*) { m_rcWindow = geometry(); }

void CLPFControle::OnSize(int, int cx, int cy) {
    if (cx == m_iWidth && cy == m_iHeight)
        return;
    m_iWidth = cx;
    m_iHeight = cy;
    // Dropping the image first makes DrawVisibleRange create one of the new size; otherwise the
    // old one would be drawn into.
    ReleaseMemoryDC();
    DrawVisibleRange();
    Present();
}

bool CLPFControle::CreateMemoryDC() {
    if (m_iWidth < 1)
        StoreWindowRect();
    if (m_iWidth == -1) {
        qln::op::ShowOk("", "m_iWidth == -1");
        return false;
    }
    if (m_iHeight == -1) {
        qln::op::ShowOk("", "m_iHeight == -1");
        return false;
    }
    // A control of no size has no picture to keep.
    if (m_iWidth < 1 || m_iHeight < 1)
        return false;
    m_pMemDC = std::make_unique<QImage>(m_iWidth, m_iHeight, QImage::Format_RGB32);
    // An image that could not be allocated is null; without the reset later calls would take it
    // for a usable picture.
    if (m_pMemDC->isNull()) {
        m_pMemDC.reset();
        return false;
    }
    // The picture stays white if the drawing below is held back or the profile is too short to
    // show.
    m_pMemDC->fill(Qt::white);
    m_memFont = MakeFont(m_iHeight / 15, "Verdana", 600);
    DrawVisibleRange();
    return true;
}

void CLPFControle::ReleaseMemoryDC() { m_pMemDC.reset(); }

void CLPFControle::MeasureText() {
    const QFontMetrics metrics(font());
    m_iCharWidth = metrics.averageCharWidth();
    m_iLineHeight = metrics.height() + metrics.leading();
    m_iCapsWidth = font().fixedPitch() ? m_iCharWidth : m_iCharWidth * 3 / 2;
}

// ---------------------------------------------------------------- printing

void CLPFControle::OnPrint(int layout) {
    m_iPrintLayout = layout;
    MeasureText();
    QPrinter printer(QPrinter::HighResolution);
    const int length = m_iLength;
    if (!ChoosePrinter(printer, this))
        return;
    PumpMessages();
    m_iLength = length;
    if (!PrintProfile(printer))
        qln::op::ShowOk("Printer Section", "Unable to print");
}

bool CLPFControle::PrintProfile(QPrinter& printer) {
    CPrintDocument document(printer, "Printing Light Profile");
    if (!document.Start())
        return false;
    PrintContent(*document.Painter(), document.PageWidth(), document.PageHeight());
    return document.End();
}

void CLPFControle::PrintContent(QPainter& page, int pageWidth, int pageHeight) {
    // Seventy-two text lines make a page height. m_iLineHeight is overwritten with this page
    // measure and serves as the gap around the pictures.
    const int fontHeight = pageHeight / 72;
    m_iLineHeight = fontHeight;
    page.save();
    page.setFont(MakeFont(fontHeight, "Courier New", 400));
    page.setBackgroundMode(Qt::TransparentMode);
    page.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_iWidth >= 1 && m_iHeight >= 1) {
        // Stretches the control's width to 80 percent of the page: page 5000 and control 1000 give
        // s = 4, so the picture is 4000 wide and starts at 500.
        const double s = static_cast<double>(pageWidth) / m_iWidth * 0.8;
        if (m_iPrintLayout == 1) {
            PrintLinkedProfiles(page, pageWidth, pageHeight, s);
        } else {
            // Drawn at screen size and stretched afterwards, so lines and text keep the
            // proportions they have on the screen. This painter is not m_pMemPainter, so
            // DrawColumns leaves the mouse table alone.
            QImage dibImage(m_iWidth, m_iHeight, QImage::Format_RGB32);
            dibImage.fill(Qt::white);
            QPainter dib(&dibImage);
            BeginGdiState(dib);
            const int zoom = std::max(m_iZoom, 1);
            const int center = m_iCenter == -1 ? m_iLength / 2 : m_iCenter;
            const int half = m_iLength / zoom / 2;
            // Going straight to DrawLightProfile passes by the colour curves and ReportRange, so
            // no partner is redrawn.
            if (m_iMode == 3)
                DrawLightProfile(&dib, m_iWidth, m_iHeight, Profile(), m_iLength, center - half, center + half, zoom);
            else
                DrawProfile(&dib, m_iWidth, m_iHeight, Profile(), m_iLength, center - half, center + half, zoom);
            dib.end();
            const int w = SaturatingInt(m_iWidth * s);
            const int h = SaturatingInt(m_iHeight * s);
            page.drawImage(QRect(pageWidth / 2 - w / 2, pageHeight / 2 - h - m_iLineHeight, w, h), dibImage);
        }
    }
    int n = 0;
    for (const std::string& line : m_strPrintLines) {
        if (line.empty())
            continue;
        Text(page, pageWidth / 10, pageHeight / 20 + n * fontHeight, line, TA_LEFT, m_crText);
        ++n;
    }
    page.restore();
}

void CLPFControle::PrintLinkedProfiles(QPainter& page, int pageWidth, int pageHeight, double s) {
    CLPFControle* partner = m_pRangePartner;
    if (!partner)
        return;
    // Each partner is drawn into a picture of this control's size (what does
    // not fit is cut off) and stretched to the partner's size on the page.
    auto drawPartner = [&](CLPFControle& p, int w, int h) {
        QImage image(m_iWidth, m_iHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter dib(&image);
        BeginGdiState(dib);
        const int zoom = std::max(p.m_iZoom, 1);
        const int center = p.m_iCenter == -1 ? p.m_iLength / 2 : p.m_iCenter;
        const int half = p.m_iLength / zoom / 2;
        // DrawProfile runs on this control: samples, centre and zoom are the partner's, but mode,
        // colours and marks are this control's own.
        DrawProfile(&dib, w, h, p.Profile(), p.m_iLength, center - half, center + half, zoom);
        return image;
    };
    const int w = SaturatingInt(partner->m_iWidth * s);
    const int x0 = pageWidth / 2 - w / 2;
    const int h = SaturatingInt(partner->m_iHeight * s);
    page.drawImage(QRect(x0, pageHeight / 2 - h - m_iLineHeight, w, h),
                   drawPartner(*partner, partner->m_iWidth, partner->m_iHeight),
                   QRect(0, 0, partner->m_iWidth, partner->m_iHeight));
    for (CLPFControle* extra : {m_pPrintPartner2, m_pPrintPartner3}) {
        if (!extra)
            continue;
        const int eh = extra->m_iHeight - 2;
        const int ew = SaturatingInt(extra->m_iWidth * s);
        const int left = extra == m_pPrintPartner2 ? x0 : x0 + w - ew;
        page.drawImage(QRect(left, pageHeight / 2 + m_iLineHeight, ew, SaturatingInt(eh * s)),
                       drawPartner(*extra, extra->m_iWidth, eh), QRect(0, 0, extra->m_iWidth, eh));
    }
}

// ---------------------------------------------------------------- drawing

void CLPFControle::Text(QPainter& dc, int x, int y, const std::string& text, unsigned align, COLORREF color) {
    GdiTextOut(dc, x, y, text, color, align | TA_TOP);
}

void CLPFControle::DrawBackground(QPainter& dc, int w, int h, bool referenceBrush) {
    ProfileLines(dc).Rectangle(BlackPen(), referenceBrush ? StockBrush(m_iRefBrush) : StockBrush(WHITE_BRUSH), 0, 0,
                               w, h);
}

void CLPFControle::DrawGrid(QPainter& dc, int w, int h, bool percent) {
    dc.setPen(PenOf(kGray));
    ProfileLines lines(dc);
    if (percent) {
        for (int p = 10; p <= 90; p += 10) {
            // Rows are counted from the bottom: at height 200 the 10 percent line lies at 180. The
            // 50 percent line is two pixels thick.
            const int y = h - static_cast<int>(h / 100.0 * p);
            lines.Horizontal(PenOf(kGray), 1, w - 1, y);
            if (p == 50)
                lines.Horizontal(PenOf(kGray), 1, w - 1, y + 1);
        }
        return;
    }
    for (int v = 20; v <= 240; v += 20) {
        const int y = h - static_cast<int>(h / 256.0 * v);
        lines.Horizontal(PenOf(kGray), 1, w - 1, y);
        if (v == 100 || v == 200)
            lines.Horizontal(PenOf(kGray), 1, w - 1, y + 1);
    }
}

void CLPFControle::ReportRange(int length, int zoom) {
    CLPFControle* partner = m_pRangePartner;
    // Two controls reporting to each other would otherwise draw each other forever.
    if (!partner || partner == this || partner->m_bReporting || !(m_bLinkRole1 || m_bLinkRole2))
        return;
    m_bReporting = true;
    // The same width as in DrawVisibleRange. The partner is drawn inside this control's own
    // drawing, so the marks move along with each change of view.
    const int half = length / std::max(zoom, 1) / 2;
    if (m_bLinkRole1) {
        partner->m_iMarkA1 = m_iCenter - half;
        partner->m_iMarkA2 = m_iCenter + half;
    } else {
        partner->m_iMarkB1 = m_iCenter - half;
        partner->m_iMarkB2 = m_iCenter + half;
    }
    partner->DrawVisibleRange();
    partner->update();
    m_bReporting = false;
}

void CLPFControle::DrawCameraLetters(int w, int h, int length, int first, int zoom) {
    if (!m_pMemDC)
        return;
    std::unique_ptr<QPainter> own;
    // During DrawVisibleRange its painter is borrowed, because a second one could not begin on the
    // same image; at other times one is made for this call.
    QPainter* mem = m_pMemPainter;
    if (!mem) {
        own = std::make_unique<QPainter>(m_pMemDC.get());
        BeginGdiState(*own);
        mem = own.get();
    }
    mem->save();
    mem->setFont(MakeFont(h - 2, "Verdana", 600));
    mem->setBackgroundMode(Qt::OpaqueMode);
    mem->setBackground(Qt::white);
    const int g = CameraLetterCount(m_iSegmentEnd);
    for (int i = 0; i < g && i < kSegmentEnds; ++i) {
        // An unused end is skipped without closing the gap: if the second of three is 0, the
        // letters are A and C.
        if (m_iSegmentEnd[i] <= 0)
            continue;
        const int x = CameraLetterX(m_iSegmentEnd, i, std::max(first, 0), length, w, zoom);
        Text(*mem, x, 1, std::string(1, static_cast<char>('A' + i)), TA_CENTER, 0xF0F5F5);
    }
    mem->restore();
}

void CLPFControle::DrawColumns(QPainter& dc, int w, int h, const uint8_t* values, int length, int first, int last,
                               int zoom, View view, const QPen* curvePen) {
    // m_reduction is one shared buffer that DrawReferenceCurves and DrawMaskLines refill, so the
    // reference below holds only for this loop.
    ReduceToColumns(length, w, zoom, first, last, m_reduction);
    const ColumnReduction& reduction = m_reduction;
    if (reduction.columns.empty())
        return;
    const std::span<const uint8_t> data(values, static_cast<size_t>(length));
    // Only the screen picture feeds the mouse lookup. The table is emptied first, so no sample of
    // an earlier view stays behind.
    const bool updateTable = &dc == m_pMemPainter;
    if (updateTable)
        m_pColumnSample.assign(static_cast<size_t>(w) + 1, -1);
    // Levels per pixel: at height 128, o is 2, bottom 128 and lowerHalf 64.
    const double o = 256.0 / h;
    const int bottom = static_cast<int>(256 / o);
    const int lowerHalf = static_cast<int>(129 / o);
    // When zoomed in, neighbouring columns can hold the same sample; these flags keep each border
    // and camera limit to the first such column.
    bool borderDrawn[kSegmentEnds] = {};
    bool cameraDrawn[kCameras][2] = {};
    bool rangeTextDrawn = false;
    // A count of 5 gives three borders, as the loop in DrawPercentages does; the clamp keeps the
    // index inside m_iSegmentEnd.
    const int borders = m_bBordersSet ? std::clamp(m_iSegmentCount - 2, 0, kSegmentEnds) : 0;
    const int cameras = m_cameraRanges.IsSet() ? std::clamp(m_iSegmentCount, 0, kCameras) : 0;
    const bool markers = view != View::Centered && m_bMarkersOn && m_pMarkerBytes;
    ProfileLines lines(dc);

    for (const ProfileColumn& column : reduction.columns) {
        const int x = column.x;
        const ColumnSpread spread = SpreadOf(data, column);
        if (updateTable && x < static_cast<int>(m_pColumnSample.size()))
            m_pColumnSample[static_cast<size_t>(x)] = column.Highest();
        const bool markA = ColumnHoldsSample(column, m_iMarkA1) || ColumnHoldsSample(column, m_iMarkA2);
        const bool markB = ColumnHoldsSample(column, m_iMarkB1) || ColumnHoldsSample(column, m_iMarkB2);
        bool border = false, camera = false;
        // The marker shown is the last one met in drawing order.
        int markerColor = 0;
        if (markers) {
            // A column may run upwards or downwards, both ends included: from 7 to 5 the samples
            // 7, 6 and 5 are looked at, and a mark on 5 wins.
            const int step = column.to >= column.from ? 1 : -1;
            for (int sample = column.from;; sample += step) {
                if (sample < m_iMarkerCount && m_pMarkerBytes[sample] != 0)
                    markerColor = m_pMarkerBytes[sample];
                if (sample == column.to)
                    break;
            }
        }
        for (int j = 0; j < borders; ++j)
            if (!borderDrawn[j] && ColumnMeetsBorder(column, reduction.rightwards, m_iSegmentEnd[j]))
                border = borderDrawn[j] = true;
        for (int c = 0; c < cameras; ++c)
            for (int which = 0; which < 2; ++which) {
                const int v = m_cameraRanges.Get(c, which);
                if (v >= 0 && !cameraDrawn[c][which] && ColumnHoldsSample(column, v))
                    camera = cameraDrawn[c][which] = true;
            }

        // The order decides what covers what: marks and markers lie under the curve, borders and
        // camera limits over it.
        if (markA)
            lines.Vertical(PenOf(kRed), x, bottom, 0);
        if (markB)
            for (int y = 0; y < bottom; y += 10)
                lines.Vertical(PenOf(kRedDotted), x, y, y + 5);
        if (markerColor != 0) {
            // Entry 0 only fills the place, as 0 means no marker; values above 6 are shown in
            // light green.
            static const int kMarkerPens[] = {kLightGreen, kRed, kLightGreen, kLightBlue,
                                              kLightMagenta, kLightCyan, kLightYellow};
            lines.Vertical(PenOf(markerColor <= 6 ? kMarkerPens[markerColor] : kLightGreen), x, bottom,
                       static_cast<int>(1 / o));
        }
        const int maxY = ProfileY(spread.maximum, h);
        const int minY = ProfileY(spread.minimum, h);
        const bool lineMode = m_iMode == 1 || m_iMode == 5;
        // Filled form: black from the top to the column's maximum and dark grey from there to its
        // minimum; what lies below keeps the background.
        if (view == View::Centered || (!lineMode && m_iMode == 0)) {
            lines.Vertical(BlackPen(), x, 0, maxY);
            lines.Vertical(PenOf(kDarkGray), x, maxY, minY);
        } else if (view == View::ColorCurve && m_iMode == 1) {
            // The end pixel is not drawn, so 1 is added; a column whose maximum equals its minimum
            // still gets one pixel.
            lines.Vertical(*curvePen, x, maxY, minY + 1);
        } else if (view == View::Profile && lineMode) {
            static const int kCurvePens[] = {kRed, kLightGreen, kLightBlue};
            const QPen& curve = (m_iCurveColor >= 0 && m_iCurveColor <= 2) ? PenOf(kCurvePens[m_iCurveColor])
                                                                           : PenOf(kDarkGray);
            // A negative m_iTextRangeFirst switches the range off. Columns inside it take the
            // curve colour, others are black, and the text is written once, at the first column
            // inside.
            const bool inText = m_iTextRangeFirst >= 0 && column.position >= m_iTextRangeFirst &&
                                column.position <= m_iTextRangeLast;
            lines.Vertical(inText ? curve : BlackPen(), x, maxY, minY + 1);
            if (inText && !rangeTextDrawn) {
                rangeTextDrawn = true;
                if (!m_strRangeText.empty()) {
                    static const uint32_t kTextColors[] = {0x0000FF, 0x00FF00, 0xFF0000};
                    const uint32_t color =
                        (m_iCurveColor >= 0 && m_iCurveColor <= 2) ? kTextColors[m_iCurveColor] : 0x505050;
                    Text(dc, w * 7 / 8, 0, m_strRangeText, TA_RIGHT, color);
                }
            }
            // The second curve is read only if it covers the whole profile, since the column's
            // sample numbers index it too.
            if (static_cast<int>(m_pProfile2.size()) >= length && !m_pProfile2.empty()) {
                ColumnSpread second = SpreadOf(m_pProfile2, column);
                if (second.maximum == second.minimum)
                    second.maximum = std::min(second.maximum + 1, 256);
                lines.Vertical(curve, x, ProfileY(second.maximum, h), ProfileY(second.minimum, h) + 1);
            }
            if (static_cast<int>(m_pProfile3.size()) >= length && !m_pProfile3.empty()) {
                // The third curve takes just the column's first sample. Below 220 it is raised to
                // 220 and drawn black, so it stays in the band at the top of the picture.
                int t = m_pProfile3[static_cast<size_t>(column.from)];
                const bool low = t < 220;
                if (low)
                    t = 220;
                lines.Vertical(low ? BlackPen() : curve, x, ProfileY(t, h), static_cast<int>((253 - t) / o) + 1);
            }
        }
        if (border)
            lines.Vertical(PenOf(kRed), x, bottom, lowerHalf);
        if (camera)
            lines.Vertical(PenOf(kLightCyan), x, bottom, lowerHalf);
        if (m_pSampleValues) {
            const int v = m_pSampleValues[column.to];
            Pixel(dc, x, ProfileY(v, h), 0x0000FF);
            const int k = SegmentOfSample(m_iSegmentEnd, column.to);
            if (m_iSegmentReference[k] > 0) {
                const double p = v * 100.0 / m_iSegmentReference[k];
                // The percentage sets the green byte, wrapped into 0 to 255: 300 gives 44 and -20
                // gives 236.
                const uint32_t green = static_cast<uint32_t>(SaturatingInt(p) % 256 + 256) % 256;
                Pixel(dc, x, SaturatingInt((256 - p) / o), green << 8);
            }
        }
    }
}

void CLPFControle::DrawReferenceCurves(QPainter& dc, int w, int h, int length, int first, int last, int zoom) {
    ReduceToColumns(length, w, zoom, first, last, m_reduction);
    const ColumnReduction& reduction = m_reduction;
    if (reduction.columns.empty())
        return;
    const double s = reduction.samplesPerColumn;
    first = std::max(first, 0);
    last = std::min(last, length - 1);
    struct Curve {
        const uint8_t* values;
        int pen;
        int prevX = 0;
        int prevY = 0;
    };
    Curve curves[] = {{m_pRefRed, kRed}, {m_pRefGreen, kLightGreen}, {m_pRefBlue, kLightBlue}};
    for (const ProfileColumn& column : reduction.columns) {
        const int x = column.x;
        // Counted from whichever side the drawing starts: rightwards with first 0 and 10 samples
        // per column, column 4 reads sample 50. The inner clamp keeps the cast to int in range,
        // the outer one the index.
        const double at = reduction.rightwards ? first + (x + 1) * s : last + 1 - (w - x + 1) * s;
        const int sample = std::clamp(static_cast<int>(std::floor(std::clamp(at, -1.0, double(length)))), 0,
                                      length - 1);
        for (Curve& curve : curves) {
            if (!curve.values)
                continue;
            const int y = PercentY(curve.values[sample], h);
            // A previous y below 1 stands for no previous point, so the curve starts at its own
            // first point and not at the corner.
            if (curve.prevY < 1) {
                curve.prevY = y;
                curve.prevX = x;
            }
            // A point on the bottom edge breaks the curve: no piece is drawn to it or from it.
            if (y != h && curve.prevY != h) {
                dc.setPen(PenOf(curve.pen));
                for (int d = -1; d <= 1; ++d)
                    GdiLine(dc, curve.prevX, curve.prevY + d, x, y + d);
            }
            curve.prevX = x;
            curve.prevY = y;
        }
        if (m_pBandValues) {
            const int b = m_pBandValues[sample];
            dc.setPen(PenOf(m_pBandPass && m_pBandPass[sample] ? kLightGreen : kRed));
            GdiLine(dc, x, std::max(0, PercentY(10 - b, h)), x, PercentY(b + 10, h));
        }
    }
}

void CLPFControle::DrawPercentages(QPainter& dc, int w, int h, int length, int zoom) {
    std::unique_ptr<QPainter> own;
    // The triangles go to dc but the numbers into the memory image, through the same borrowed
    // painter as in DrawCameraLetters.
    QPainter* mem = m_pMemPainter;
    if (!mem && m_pMemDC) {
        own = std::make_unique<QPainter>(m_pMemDC.get());
        BeginGdiState(*own);
        mem = own.get();
    }
    const int center = m_iCenter == -1 ? length / 2 : m_iCenter;
    const int rows = h / 8;
    for (int i = 0; i <= m_iSegmentCount - 3 && i < 7; ++i) {
        const int x = SegmentEndX(m_iSegmentEnd[i], center, zoom, w, length);
        dc.setPen(PenOf(m_bSegmentPass[i] ? kLightGreen : kRed));
        // A triangle standing on its tip: at height 80 there are 10 rows, the first 20 pixels wide
        // and the last 2.
        for (int r = 0; r < rows; ++r)
            GdiLine(dc, x - rows + r, r, x + rows - r, r);
        if (mem) {
            mem->save();
            mem->setFont(m_memFont);
            mem->setBackgroundMode(Qt::TransparentMode);
            char text[16];
            std::snprintf(text, sizeof text, "%d", SaturatingInt(m_dSegmentPercent[i] * 100));
            Text(*mem, x, 0, text, TA_CENTER, 0xFFFFFF);
            mem->restore();
        }
    }
}

bool CLPFControle::DrawProfile(QPainter* dc, int w, int h, const uint8_t* profile, int length, int first, int last,
                               int zoom) {
    // This comes before ReportRange because DrawColorCurves reports the range itself, and not at
    // all in gauge mode.
    if (m_pCurveGreen)
        return DrawColorCurves(dc, w, h, profile, length, first, last, zoom);
    ReportRange(length, zoom);
    if (m_iMode == 3 || m_iMode == 4)
        return DrawLightProfile(dc, w, h, profile, length, first, last, zoom);
    if (const auto done = BeginProfileDrawing(dc, w, h, profile, length, AnyReference()))
        return *done;
    zoom = std::max(zoom, 1);
    QPainter& p = *dc;

    static const char* const kLabels[] = {"Red ", "Green ", "Blue ", "Gray "};
    std::string label = (m_iColor >= 0 && m_iColor <= 3) ? kLabels[m_iColor] : "";
    label += m_szLabelSuffix.substr(0, 255);
    p.setFont(m_memFont);
    Text(p, 1, 1, label, TA_LEFT, 0xFFFFFF);
    // The suffix serves one drawing; to appear in the next it has to be set again.
    m_szLabelSuffix.clear();

    if (m_bShowCameraLetters && length > 0)
        DrawCameraLetters(w, h, length, first, zoom);
    // In modes 1 and 5 the curve is thin and the grid can lie under it. Mode 0 fills whole
    // columns, so its grid is drawn after them, further down.
    if (m_iMode == 1 || m_iMode == 5)
        DrawGrid(p, w, h, AnyReference() || m_iMode == 5);

    if (profile && length > 0) {
        DrawColumns(p, w, h, profile, length, first, last, zoom, View::Profile, nullptr);
    } else {
        DrawBackground(p, w, h, false);
    }

    const SlopeLines slope = ComputeSlopeLines(m_dSlope, h);
    if (slope.shown) {
        m_dSlope = slope.slope;
        p.setPen(PenOf(slope.green ? kLightGreen : kRed));
        for (int i = 0; i < slope.count; ++i)
            GdiLine(p, 1, slope.leftY + i, w - 1, slope.rightY + i);
    }
    if (m_iMode == 0) {
        p.save();
        // Inverting what is there keeps the grid visible on the black columns and on a white
        // background alike. The restore matters, since ProfileLines writes directly only in
        // source-over mode.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        for (int v = 20; v <= 240; v += 20) {
            const int y = h - static_cast<int>(h / 256.0 * v);
            GdiLine(p, 1, y, w - 1, y);
            if (v == 100 || v == 200)
                GdiLine(p, 1, y + 1, w - 1, y + 1);
        }
        p.restore();
    }
    if (profile && length > 0 && AnyReference()) {
        DrawReferenceCurves(p, w, h, length, first, last, zoom);
        if (m_bShowPercentages)
            DrawPercentages(p, w, h, length, zoom);
    }
    if (AnyReference()) {
        p.setPen(PenOf(kLightGreen));
        // m_iGreenLevel is a percentage, while the two levels below are parts of 256: at height
        // 256 a value of 50 lies 127 rows above the bottom.
        int y = h - static_cast<int>(m_iGreenLevel * h / 256.0 * 2.55);
        GdiLine(p, 1, y, w - 1, y);
        GdiLine(p, 1, y + 1, w - 1, y + 1);
        p.setPen(StockPen(WHITE_PEN));
        for (int level : {m_iUpperLevel, m_iLowerLevel}) {
            y = h - static_cast<int>(level * h / 256.0);
            GdiLine(p, 1, y, w - 1, y);
            GdiLine(p, 1, y + 1, w - 1, y + 1);
        }
    }
    p.setPen(StockPen(WHITE_PEN));
    return true;
}

// The start every profile drawing shares: a profile too short to show is
// refused (false) and the previous picture stays; without a surface or a size
// nothing is drawn (true). Otherwise the width is settled and the background
// drawn, and the caller goes on.
std::optional<bool> CLPFControle::BeginProfileDrawing(QPainter* dc, int& w, int h, const uint8_t* profile,
                                                      int length, bool referenceBrush) {
    if (profile && length <= kMinimumProfileLength)
        return false;
    if (w < 1) {
        StoreWindowRect();
        w = m_iWidth;
    }
    if (!dc || w < 1 || h < 1)
        return true;
    DrawBackground(*dc, w, h, referenceBrush);
    return std::nullopt;
}

bool CLPFControle::DrawColorCurves(QPainter* dc, int w, int h, const uint8_t* profile, int length, int first,
                                   int last, int zoom) {
    if (m_bGaugeMode)
        return DrawAlignmentGauge(dc, w, h);
    ReportRange(length, zoom);
    if (const auto done = BeginProfileDrawing(dc, w, h, profile, length, AnyReference()))
        return *done;
    zoom = std::max(zoom, 1);
    QPainter& p = *dc;
    p.setFont(m_memFont);
    Text(p, 1, 1, m_szLabelSuffix.substr(0, 255), TA_LEFT, 0x000000);
    if (m_iMode == 1)
        DrawGrid(p, w, h, AnyReference());
    // The profile argument serves only the length check; these are the lines drawn, later ones
    // over earlier ones where they meet, and a null one is left out.
    const struct {
        const uint8_t* values;
        int pen;
    } curves[] = {{m_pCurveRed, kRed}, {m_pCurveGreen, kLightGreen}, {m_pCurveBlue, kLightBlue}};
    for (const auto& curve : curves) {
        if (!curve.values)
            continue;
        if (length <= 0) {
            DrawBackground(p, w, h, false);
        } else {
            DrawColumns(p, w, h, curve.values, length, first, std::min(last, length - 1), zoom, View::ColorCurve,
                        &PenOf(curve.pen));
        }
        p.setPen(StockPen(BLACK_PEN));
    }
    return true;
}

bool CLPFControle::DrawLightProfile(QPainter* dc, int w, int h, const uint8_t* profile, int length, int first,
                                    int last, int zoom) {
    if (const auto done = BeginProfileDrawing(dc, w, h, profile, length, false))
        return *done;
    QPainter& p = *dc;
    if (profile && length > 0)
        DrawColumns(p, w, h, profile, length, first, last, std::max(zoom, 1), View::Centered, nullptr);
    p.save();
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(PenOf(kGray));
    // Seventeen lines in steps of 1/16 of the height: at height 128 they lie 8 pixels apart, with
    // the middle one at 64 doubled. Inverted, they show on the filled columns as well as beside
    // them.
    for (int k = -32; k <= 32; k += 4) {
        const int y = h / 2 + static_cast<int>(h / 64.0 * k);
        GdiLine(p, 1, y, w - 1, y);
        if (k == 0)
            GdiLine(p, 1, y + 1, w - 1, y + 1);
    }
    p.restore();
    return true;
}

bool CLPFControle::DrawAlignmentGauge(QPainter* dc, int w, int h) {
    m_bGaugeRedraw = false;
    if (!dc || w < 1 || h < 1)
        return true;
    QPainter& p = *dc;
    const int n = h / 20;
    p.setPen(StockPen(BLACK_PEN));
    p.setBrush(StockBrush(DKGRAY_BRUSH));
    GdiRectangle(p, 0, 0, w, h);
    p.setPen(StockPen(WHITE_PEN));
    GdiLine(p, 1, h / 2 + 1, w - 1, h / 2 + 1);

    p.setPen(PenOf(kRed));
    for (int i = 0; i < n; ++i) {
        GdiLine(p, w / 2 + i, 1, w / 2 + i, n - i);
        GdiLine(p, w / 2 - i, 1, w / 2 - i, n - i);
    }
    p.setPen(PenOf(kLightGreen));
    const int spread = SaturatingInt(w / 100.0 * m_dGaugeSpread);
    for (int i = 0; i < n; ++i) {
        const int y = n - i;
        GdiLine(p, w / 2 + 1 + i, y, w / 2 + 1 + i + spread, y);
        GdiLine(p, w / 2 - i - 1, y, w / 2 - i - 1 - spread, y);
    }
    // The end heights still come from the previous drawing here, so the black line shows where the
    // green one was.
    p.setPen(StockPen(BLACK_PEN));
    for (int i = -1; i <= 1; ++i)
        GdiLine(p, 1, m_iGaugeLeftY + i + 1, w - 1, m_iGaugeRightY + i + 1);

    p.setPen(PenOf(kLightBlue));
    const int b = SaturatingInt(h * 0.5 * m_dGaugeBand);
    GdiLine(p, 1, h / 2 + b, w - 1, h / 2 + b);
    GdiLine(p, 1, h / 2 - b, w - 1, h / 2 - b);
    p.setPen(PenOf(kRed));
    for (int d = 0; d <= 2; ++d)
        GdiLine(p, 1, h / 2 + d, w - 1, h / 2 + d);

    // The best values have to be renewed first, as GaugeEndY is given them.
    m_dGaugeLeftBest = UpdateGaugeBest(m_dGaugeLeftBest, m_dGaugeLeft, m_dGaugeFloor);
    m_dGaugeRightBest = UpdateGaugeBest(m_dGaugeRightBest, m_dGaugeRight, m_dGaugeFloor);
    m_iGaugeLeftY = GaugeEndY({m_dGaugeLeftPrev, m_dGaugeLeft, m_dGaugeLeftNext}, m_dGaugeLeftBest, m_dGaugeFactor, h);
    m_iGaugeRightY =
        GaugeEndY({m_dGaugeRightPrev, m_dGaugeRight, m_dGaugeRightNext}, m_dGaugeRightBest, m_dGaugeFactor, h);
    p.setPen(PenOf(kLightGreen));
    for (int i = -1; i <= 1; ++i)
        GdiLine(p, 1, m_iGaugeLeftY + i + 1, w - 1, m_iGaugeRightY + i + 1);
    p.setPen(StockPen(WHITE_PEN));
    GdiLine(p, 1, h / 2 + 1, w - 1, h / 2 + 1);

    // Off-scale arrows: a triangle n rows high pointing at the edge, with a stem.
    auto arrow = [&](int x, bool up, const QPen& pen) {
        p.setPen(pen);
        for (int r = 0; r < n; ++r) {
            const int y = up ? 1 + r : h - 2 - r;
            GdiLine(p, x - r, y, x + r + 1, y);
        }
        const int stemTop = up ? 1 + n : h - 2 - 2 * n;
        for (int y = stemTop; y < stemTop + n; ++y)
            GdiLine(p, x - n / 4, y, x + n / 4 + 1, y);
    };
    const int arrowX[2] = {w / 6 + n, 5 * w / 6 + n};
    const int endY[2] = {m_iGaugeLeftY, m_iGaugeRightY};
    for (int side = 0; side < 2; ++side) {
        bool& upFlag = m_bGaugeArrow[side * 2];
        bool& downFlag = m_bGaugeArrow[side * 2 + 1];
        if (upFlag)
            arrow(arrowX[side], true, StockPen(BLACK_PEN));
        if (downFlag)
            arrow(arrowX[side], false, StockPen(BLACK_PEN));
        // An end above row 1 or below row h - 2 is off the picture and gets a green arrow on its
        // side. The flags are kept, so the next drawing shows the same arrow in black before it
        // sets its own.
        upFlag = endY[side] < 1;
        downFlag = endY[side] > h - 2;
        if (upFlag)
            arrow(arrowX[side], true, PenOf(kLightGreen));
        if (downFlag)
            arrow(arrowX[side], false, PenOf(kLightGreen));
    }

    auto pointer = [&](int x) {
        for (int j = 0; j < n; ++j) {
            GdiLine(p, x + j, n + j + 1, x + j, 2 * n);
            GdiLine(p, x - j, n + j + 1, x - j, 2 * n);
        }
    };
    // Negative means that there is no earlier mark; otherwise the old place is drawn in black
    // before the red one.
    if (m_iGaugeMarkX >= 0) {
        p.setPen(StockPen(BLACK_PEN));
        pointer(m_iGaugeMarkX);
    }
    m_iGaugeMarkX = GaugeMarkX(m_dGaugeValue1, m_iGaugeRef1, m_dGaugeValue2, m_iGaugeRef2, w);
    p.setPen(PenOf(kRed));
    pointer(m_iGaugeMarkX);

    if (m_bShowHelpText)
        return DrawTextOverlay(dc, w, h);
    return true;
}

bool CLPFControle::DrawTextOverlay(QPainter* dc, int w, int h) {
    (void)w;
    if (!dc)
        return true;
    QPainter& p = *dc;
    p.save();
    const int fontHeight = h / 20;
    p.setFont(MakeFont(fontHeight, "MS Sans Serif", 600));
    p.setBackgroundMode(Qt::TransparentMode);
    Text(p, 1, 1, "Click to remove text", TA_LEFT, 0xF0F5F5);
    // Help lines start in the second row, under the fixed line. A null m_pHelpLines leaves the
    // fixed line alone, whatever the count says.
    for (int n = 0; n < m_iHelpLineCount && m_pHelpLines; ++n)
        Text(p, 0, (n + 1) * fontHeight, m_pHelpLines[n], TA_LEFT, 0xF0F5F5);
    p.restore();
    return true;
}

void CLPFControle::DrawHandedOver(QPainter& p, int first, int last) {
    if (m_iWidth <= 0 || m_iHeight <= 0)
        return;
    if (m_bScaDisplay && last > first) {
        p.save();
        p.setPen(QPen(QColor(255, 0, 0), 1));
        for (int position : m_ScaPositions) {
            if (position < first || position > last)
                continue;
            // Sample numbers become columns: with 1000 to 2000 visible on 500 pixels, 1500 gives
            // 250. The test last > first rules out a division by zero, and the product is formed
            // in the wider type so that it does not overflow.
            const int x = static_cast<int>(static_cast<long long>(position - first) * m_iWidth / (last - first));
            p.drawLine(x, 0, x, m_iHeight - 1);
        }
        p.restore();
    }
    if (m_bShowTextLabel && !m_TextLabelLines.empty()) {
        // DrawTextOverlay reads its lines from these two members, so the label's lines are lent to
        // it and the help text is put back afterwards.
        const std::string* lines = m_pHelpLines;
        const int count = m_iHelpLineCount;
        m_pHelpLines = m_TextLabelLines.data();
        m_iHelpLineCount = static_cast<int>(m_TextLabelLines.size());
        DrawTextOverlay(&p, m_iWidth, m_iHeight);
        m_pHelpLines = lines;
        m_iHelpLineCount = count;
    }
}

// The mask lines over the drawn profile: each of the three colour lines the
// owner hands over is reduced to the profile's columns and drawn as the
// column's spread (maximum to minimum) in its colour's pen, red, green and
// blue in that order, on the profile's vertical scale; only the samples the
// lines hold (m_iMaskLength) are read, columns beyond them stay as the
// profile drew them. Nothing is drawn in
// gauge mode, for a profile too short to show, or without a size.
void CLPFControle::DrawMaskLines(QPainter& p, int w, int h, int first, int last, int zoom) {
    if (m_bGaugeMode || m_iLength <= kMinimumProfileLength || w < 1 || h < 1)
        return;
    const struct {
        const uint8_t* values;
        int pen;
    } masks[] = {{m_pMaskRed, kRed}, {m_pMaskGreen, kLightGreen}, {m_pMaskBlue, kLightBlue}};
    if (!masks[0].values && !masks[1].values && !masks[2].values)
        return;
    const int held = std::min(m_iLength, m_iMaskLength);
    if (held <= 0)
        return;
    // Reduced over m_iLength and not over held, so the mask columns are the same as the profile's.
    ReduceToColumns(m_iLength, w, std::max(zoom, 1), first, last, m_reduction);
    const ColumnReduction& reduction = m_reduction;
    for (const auto& mask : masks) {
        if (!mask.values)
            continue;
        const std::span<const uint8_t> data(mask.values, static_cast<size_t>(held));
        p.setPen(PenOf(mask.pen));
        for (const ProfileColumn& column : reduction.columns) {
            // One sample beyond the held ones drops the whole column: with 100 held, a column of
            // 98 to 101 is left out, since its spread would need samples past the span.
            if (column.Highest() >= held)
                continue;
            const ColumnSpread spread = SpreadOf(data, column);
            GdiLine(p, column.x, ProfileY(spread.maximum, h), column.x, ProfileY(spread.minimum, h) + 1);
        }
    }
    p.setPen(StockPen(WHITE_PEN));
}

}  // namespace qln::controls

/*
 * Draws a brightness profile as a column chart with a tolerance band, and lets the user zoom,
 * scroll, read positions and print it. SetData and the view methods change the samples, zoom or
 * centre, then call Redraw, which paints into an off-screen image, and Blit or update, which
 * queues a paint event that copies that image to the widget. DrawProfile prefers the profile of
 * the test's selected colour and falls back on the copied samples. Printing runs the same drawing
 * code on temporary images, switching the test's selected colour for each channel.
 */
#include "noise/NoiseTestControl.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "controls/BasicTestControl.h"
#include "controls/Printing.h"
#include "noise/NoiseTest.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"

namespace noise {

using namespace qln::controls;

namespace {

// The profile of the selected colour, or null.
const Profile* SelectedProfile(const CNoiseTest& t)
{
    switch (t.m_iSelectedColour) {
    case kColourRed: return &t.m_red;
    case kColourGreen: return &t.m_green;
    case kColourBlue: return &t.m_blue;
    case kColourGray: return &t.m_gray;
    default: return nullptr;
    }
}

// Gray serves the gray profile and also a selection that matches no channel.
COLORREF ColourOf(int selected)
{
    switch (selected) {
    case kColourRed: return Rgb(255, 0, 0);
    case kColourGreen: return Rgb(0, 255, 0);
    case kColourBlue: return Rgb(0, 0, 255);
    default: return Rgb(200, 200, 200);
    }
}

// Level 256 maps to row 0 and level 0 to row h, one below the last. With h = 512, level 200 gives
// (256 - 200) * 512 / 256 = 112.
int LevelRow(double level, int h) { return static_cast<int>((256.0 - level) * h / 256.0); }

// The pixels of a horizontal line from x0 up to, not including, x1 (GdiLine's
// rule) in the pen's colour and the painter's raster operation: as a filled
// row, which the raster engine draws many times faster than a line (an
// inverting line most of all).
void Row(QPainter& dc, int x0, int x1, int y)
{
    if (x1 > x0)
        dc.fillRect(QRect(x0, y, x1 - x0, 1), dc.pen().color());
}

}  // namespace

CNoiseTestControl::CNoiseTestControl(QWidget* parent) : QWidget(parent)
{
    // Qt does not erase the widget before painting, so OnPaintPlot has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events then arrive even while no button is held.
    setMouseTracking(true);
}

CNoiseTestControl::~CNoiseTestControl() = default;

// A negative m_dSUFactor means not read yet. Without a scanner the result is 0 and is not stored,
// so a later call can still read the value. The division by kInchPerSU is undone wherever a
// position is wanted in another unit.
double CNoiseTestControl::SUFactor()
{
    if (m_dSUFactor < 0.0) {
        CScanner* s = m_pScanner ? m_pScanner : (m_pNoiseTest ? m_pNoiseTest->m_pScanner : nullptr);
        if (!s)
            return 0.0;
        m_dSUFactor = s->InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0 / kInchPerSU;
    }
    return m_dSUFactor;
}

// Right and bottom are exclusive here, unlike QRect::right() and QRect::bottom(), which are one
// less. geometry() is relative to the parent widget, so m_rect is too.
void CNoiseTestControl::UpdateRect()
{
    const QRect g = geometry();
    m_rect = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    m_iWidth = g.width();
    m_iHeight = g.height();
}

// An existing image is kept whatever its size, so a size change must drop it first, as OnSizePlot
// does. A width or height of 0 fails without a message.
bool CNoiseTestControl::MakeMemoryPicture()
{
    if (m_pMemImage)
        return true;
    if (m_iWidth < 1)
        UpdateRect();
    if (m_iWidth == -1) {
        qln::op::ShowOk("", "m_iWidth == -1");
        return false;
    }
    if (m_iHeight == -1) {
        qln::op::ShowOk("", "m_iHeight == -1");
        return false;
    }
    if (m_iWidth < 1 || m_iHeight < 1)
        return false;
    m_pMemImage = std::make_unique<QImage>(m_iWidth, m_iHeight, QImage::Format_RGB32);
    m_pMemImage->fill(Qt::white);
    return true;
}

void CNoiseTestControl::SetData(const uint8_t* data, int length)
{
    // The buffer is replaced only when the new samples outnumber the current ones, so it can be
    // longer than m_iLength but not shorter.
    if (length > m_iLength || !m_pData) {
        if (length > 0)
            m_pData.reset(new uint8_t[static_cast<size_t>(length)]);
    }
    if (!data || length <= 0)
        return;
    std::copy(data, data + length, m_pData.get());
    m_iLength = length;
    (void)MakeMemoryPicture();
    // -1 marks a view that was not set yet. Later profiles keep the zoom and centre the user has
    // chosen.
    if (m_iCenter == -1)
        m_iCenter = length / 2;
    if (m_iZoom == -1)
        m_iZoom = 1;
    Redraw();
    Blit();
}

// Changes only the off-screen image; nothing appears on screen until a paint event follows.
void CNoiseTestControl::Redraw()
{
    if (!MakeMemoryPicture())
        return;
    QPainter dc(m_pMemImage.get());
    BeginGdiState(dc);
    (void)DrawProfile(&dc, m_iWidth, m_iHeight, m_pData.get(), m_iLength);
}

void CNoiseTestControl::Blit() { update(); }

void CNoiseTestControl::OnPaintPlot()
{
    QPainter p(this);
    if (m_pMemImage)
        p.drawImage(QRect(0, 0, m_iWidth, m_iHeight), *m_pMemImage, QRect(0, 0, m_iWidth, m_iHeight));
    else
        p.fillRect(rect(), Qt::white);
}

void CNoiseTestControl::OnSizePlot(int width, int height)
{
    // A repeated size costs no redraw. Otherwise the old image must go before Redraw, because
    // MakeMemoryPicture would keep it.
    if (width == m_iWidth && height == m_iHeight)
        return;
    m_iWidth = width;
    m_iHeight = height;
    m_pMemImage.reset();
    Redraw();
    Blit();
}

void CNoiseTestControl::paintEvent(QPaintEvent*) { OnPaintPlot(); }

void CNoiseTestControl::resizeEvent(QResizeEvent* event)
{
    const QRect g = geometry();
    m_rect = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    OnSizePlot(event->size().width(), event->size().height());
}

// Returns true once the chart is drawn, false when there is only the text or no painter. The
// length argument sets the visible window, while the entries that may be read are limited
// separately by held.
bool CNoiseTestControl::DrawProfile(QPainter* dc, int w, int h, const uint8_t* data, int length)
{
    if (!dc)
        return false;
    if (!m_pNoiseTest) {
        GdiTextOut(*dc, 10, 10, kNoNoiseTestText, 0, TA_LEFT | TA_TOP);
        return false;
    }
    const CNoiseTest& t = *m_pNoiseTest;
    const Profile* selected = SelectedProfile(t);
    GdiRectangle(*dc, 0, 0, w, h);
    const int c = t.m_pPicture ? t.m_pPicture->m_iWidth : 0;
    const uint8_t* prof = selected && selected->bytes ? selected->bytes.get() : data;
    // What may be read of that profile: the measurement's entries, or the copy.
    const int held = selected && selected->bytes ? t.m_iProfileLength : (data ? length : 0);
    // Nothing to scale by (no picture or a width of 0, no samples, no width
    // to draw in): the text instead of a division by 0.
    if (!t.m_pPicture || c <= 0 || !prof || w <= 0 || h <= 0 || length <= 0 || held <= 0) {
        GdiTextOut(*dc, 10, 10, kNoNoiseTestText, 0, TA_LEFT | TA_TOP);
        return false;
    }
    // The picture may be wider than the profile is long; reads stop at the smaller of the two.
    const int avail = std::min(c, held);
    const int zoom = Zoom();
    const int centre = m_iCenter < 0 ? length / 2 : m_iCenter;
    // With length 10000, zoom 2 and centre 5000, n is 5000 and the window runs from 2500 to 7500.
    // If c is 10000 and w is 1000, s is 5 samples per column.
    const int n = length / zoom;
    const int first = std::max(0, centre - n / 2);
    const int last = std::min(centre + n / 2, c - 1);
    const double s = static_cast<double>(c) / w / zoom;

    dc->setPen(StockPen(BLACK_PEN));
    GdiRectangle(*dc, 0, 0, w, h);

    auto sample = [&](int i) { return prof[std::clamp(i, 0, avail - 1)]; };
    // The columns are filled as one-pixel-wide rectangles, collected and
    // drawn in two calls (black, gray): a line per column, each with its pen
    // change, would cost more than the whole picture.
    std::vector<QRect> blackRects, grayRects;
    blackRects.reserve(static_cast<size_t>(w) + 1);
    grayRects.reserve(static_cast<size_t>(w) + 1);
    // From y0 down to, not including, y1 (GdiLine's rule).
    auto add = [](std::vector<QRect>& rects, int x, int y0, int y1) {
        if (y1 > y0)
            rects.emplace_back(x, y0, 1, y1 - y0);
    };
    // Kept from one column to the next: when zoomed in so far that a column holds no new sample,
    // it repeats the previous levels and the chart has no gaps.
    int mn = 0, mx = 0;
    // Black reaches from the top to the brightest sample's row, gray from there to the darkest
    // one's, and the background stays below. With h = 256 and levels 100 to 120, black fills rows
    // 0 to 135 and gray 136 to 155.
    auto column = [&](int x, int from, int to, int single, bool firstColumn) {
        // The samples [from, to) that lie within the profile.
        from = std::max(from, 0);
        to = std::min(to, avail);
        if (from < to) {
            uint8_t lo = 255, hi = 0;
            for (int i = from; i < to; ++i) {
                lo = std::min(lo, prof[i]);
                hi = std::max(hi, prof[i]);
            }
            mn = lo;
            mx = hi;
        } else if (firstColumn) {
            // The first column has no predecessor, so an empty range takes its level from one
            // clamped sample.
            mn = mx = sample(single);
        }
        const int yMax = LevelRow(mx, h);
        const int yMin = LevelRow(mn, h);
        add(blackRects, x, 0, yMax);
        add(grayRects, x, yMax, yMin);
    };
    // A window that starts in the left half is laid out from its first sample rightwards, any
    // other from its last sample leftwards. Rounding thus collects at the far side, and the
    // profile's end stays at the plot's edge.
    if (first < c / 2) {
        double p = first;
        for (int x = 0; x <= w; ++x, p += s)
            column(x, static_cast<int>(p), static_cast<int>(p + s), static_cast<int>(p + s), x == 0);
    } else {
        // The upper bound of a column is exclusive, so one past the last sample is needed to
        // include it.
        double q = last + 1;
        for (int x = 0; x <= w; ++x, q -= s)
            column(w - x, static_cast<int>(q - s), static_cast<int>(q), static_cast<int>(q - s), x == 0);
    }
    // Column by column a black part then its gray one; the two never
    // overlap, so all black parts first give the same picture.
    dc->save();
    dc->setPen(Qt::NoPen);
    dc->setBrush(ColorFromRef(Rgb(0, 0, 0)));
    dc->drawRects(blackRects.data(), static_cast<int>(blackRects.size()));
    dc->setBrush(ColorFromRef(Rgb(100, 100, 100)));
    dc->drawRects(grayRects.data(), static_cast<int>(grayRects.size()));
    dc->restore();

    // Inverting keeps the grid visible on black, gray and background alike. Every fifth line is
    // two rows thick.
    SetRop2(*dc, R2_NOT);
    dc->setPen(StockPen(BLACK_PEN));
    for (int i = 1; i <= 19; ++i) {
        const int y = h - static_cast<int>(static_cast<int64_t>(h) * i / 13);
        Row(*dc, 0, w, y);
        if (i % 5 == 0)
            Row(*dc, 0, w, y + 1);
    }
    // Back to plain drawing before the band, whose coloured lines would otherwise invert what lies
    // beneath.
    SetRop2(*dc, R2_COPYPEN);
    DrawBandAndMarkers(dc);
    return true;
}

// c is a divisor and must not be 0. Centimetres are rounded to a whole number, the other units
// keep one decimal: at index 1500 of 6000 on a 12 inch width, the texts are 8 and 3.0.
std::string CNoiseTestControl::PositionText(int index, int c)
{
    char text[64];
    const double su = SUFactor();
    switch (m_iUnit) {
    case kUnitSU: std::snprintf(text, sizeof text, "%1.1f", index * su / c); break;
    case kUnitCm:
        std::snprintf(text, sizeof text, "%d", static_cast<int>(index * (su * kInchPerSU * 2.54) / c + 0.5));
        break;
    default: std::snprintf(text, sizeof text, "%1.1f", index * (su * kInchPerSU) / c); break;
    }
    return text;
}

// Draws on top of the finished chart and uses m_iWidth and m_iHeight, so the painter's target must
// have that size.
void CNoiseTestControl::DrawBandAndMarkers(QPainter* dc)
{
    if (!dc || !m_pNoiseTest)
        return;
    CNoiseTest& t = *m_pNoiseTest;
    if (!t.m_pScanner || !t.m_pPicture || t.m_pPicture->m_iLength <= 100)
        return;
    const int w = m_iWidth, h = m_iHeight;
    const int c = t.m_pPicture->m_iWidth;
    const Profile* selected = SelectedProfile(t);
    const uint8_t* prof = selected && selected->bytes ? selected->bytes.get() : nullptr;
    const int avail = prof ? std::min(c, t.m_iProfileLength) : 0;
    const COLORREF colour = ColourOf(t.m_iSelectedColour);
    // The average stays 200 when no profile is selected. Otherwise it covers the whole readable
    // profile, not just the window, so the band does not move while zooming or scrolling.
    int64_t a = 200;
    if (prof && avail > 0) {
        int64_t sum = 0;
        for (int i = 0; i < avail; ++i)
            sum += prof[i];
        a = sum / avail;
    }
    // With an average of 200 and a limit of 10, the band is 180 to 220.
    const int lo = static_cast<int>((100 - m_iBandLimit) * static_cast<double>(a) / 100.0);
    const int hi = static_cast<int>((100 + m_iBandLimit) * static_cast<double>(a) / 100.0);

    dc->setPen(MakePen(PS_SOLID, Rgb(255, 0, 0), 1));
    Row(*dc, 0, w, LevelRow(lo, h));
    // Mirrors lo about the average instead of using hi. Truncation can set them one level apart:
    // for average 155 and limit 10, lo is 139, hi is 170 and this line is at 171.
    Row(*dc, 0, w, LevelRow(static_cast<double>(2 * a - lo), h));
    dc->setPen(MakePen(PS_SOLID, Rgb(0, 255, 0), 1));
    Row(*dc, 0, w, LevelRow(static_cast<double>(a), h));
    if (!prof || avail <= 0 || w <= 0)
        return;

    const int zoom = Zoom();
    const int centre = Centre();
    const int start = std::max(0, centre - c / zoom / 2);
    // Also bounded by avail, so the search for runs stays inside the profile.
    const int end = std::min({centre + c / zoom / 2, c, avail});
    if (end <= start)
        return;
    dc->setPen(MakePen(PS_SOLID, colour, 1));
    // Draws a triangle with its tip up, its rows growing from 1 to 37 pixels, and the position
    // below it. The sample halfway between start and end lands at w / 2.
    auto marker = [&](int i, int y) {
        const int x = static_cast<int>(static_cast<int64_t>(i - start) * w / (end - start));
        for (int r = 1; r <= 19; ++r)
            Row(*dc, x - (r - 1), x + r, y + r);
        GdiTextOut(*dc, x, y + 22, PositionText(i, c), m_textColour, TA_CENTER | TA_TOP);
    };
    // Neighbouring samples beyond the limit share one marker, placed at the most extreme, or the
    // first of equals. With lo = 180, the samples 200, 170, 165, 165, 190 give one marker at the
    // first 165.
    auto runs = [&](bool dips) {
        int i = start;
        while (i < end) {
            const bool out = dips ? prof[i] < lo : prof[i] > hi;
            if (!out) {
                ++i;
                continue;
            }
            int at = i;
            int extreme = prof[i];
            while (i < end && (dips ? prof[i] < lo : prof[i] > hi)) {
                if (dips ? prof[i] < extreme : prof[i] > extreme) {
                    extreme = prof[i];
                    at = i;
                }
                ++i;
            }
            // A dip's marker hangs at the level of its lowest sample, a peak's at the average.
            const int y = dips ? static_cast<int>((255 - extreme) * static_cast<int64_t>(h) / 256)
                               : static_cast<int>((255 - a) * h / 256);
            marker(at, y);
        }
    };
    runs(true);
    runs(false);
}

// Keeps at least one sample in the window after doubling. The 64-bit product cannot overflow.
bool CNoiseTestControl::CanZoomIn() const
{
    return m_iLength > 0 && static_cast<int64_t>(Zoom()) * 2 <= m_iLength;
}

void CNoiseTestControl::ZoomIn(QPoint point)
{
    if (m_bUpperHalfZoomOut && point.y() < m_iHeight / 2) {
        ZoomOut();
        return;
    }
    if (!CanZoomIn())
        return;
    const int old = Zoom();
    m_iZoom = old * 2;
    const int hwInt = m_iWidth / 2;
    int centre = Centre();
    if (hwInt > 0) {
        const int dx = point.x() - m_rect.left - m_iWidth / 2;
        const double hw = hwInt;
        // The click refers to the view before zooming, so the offset is scaled with the old zoom.
        // With length 8000, zoom 1, centre 4000 and width 1000, a click 250 pixels right of the
        // middle adds 250 / 500 * 4000 and gives centre 6000.
        const int k = (m_iLength / old) / 2;
        centre += static_cast<int>(dx / hw * k);
    }
    // Half the new window; the centre is kept this far from both ends so that the window stays
    // within the samples.
    const int half = m_iLength / m_iZoom / 2;
    centre = std::max(centre, half);
    if (centre + half > m_iLength)
        centre = m_iLength - half;
    m_iCenter = centre;
    UpdateScrollBar();
    Redraw();
    update();
}

void CNoiseTestControl::ZoomOut()
{
    m_iZoom = Zoom() / 2;
    if (m_iZoom == 0)
        m_iZoom = 1;
    if (m_iZoom == 1) {
        m_iCenter = m_iLength / 2;
    } else {
        const int half = m_iLength / m_iZoom / 2;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires.
        m_iCenter = std::clamp(Centre(), half, std::max(half, m_iLength - half));
    }
    UpdateScrollBar();
    Redraw();
    update();
}

void CNoiseTestControl::ZoomAll()
{
    m_iZoom = 1;
    m_iCenter = m_iLength / 2;
    UpdateScrollBar();
    Redraw();
    Blit();
}

// The bar's value is the window's left edge, not its centre. With length 8000, zoom 4 and centre
// 5000, the page is 2000 and the value 4000. The range must be set before the value, because Qt
// clamps the value to the range in force.
void CNoiseTestControl::UpdateScrollBar()
{
    if (!m_pScrollBar)
        return;
    const int page = std::max(1, m_iLength / Zoom());
    // The scroll bar's limit is the last position a whole page fits from.
    m_pScrollBar->setRange(0, std::max(0, m_iLength - page + 1));
    m_pScrollBar->setPageStep(page);
    m_pScrollBar->setValue(Centre() - page / 2);
}

void CNoiseTestControl::OnScroll(int code, QScrollBar* scrollBar)
{
    QScrollBar* bar = scrollBar ? scrollBar : m_pScrollBar;
    if (!bar)
        return;
    const int minimum = bar->minimum();
    const int limit = bar->maximum();
    const int page = std::max(1, bar->pageStep());
    int pos = bar->value();
    switch (code) {
    case kLineLeft: pos = std::max(minimum, pos - page / 10); break;
    case kLineRight: pos = std::min(limit, pos + page / 10); break;
    case kPageLeft: pos = std::max(minimum, pos - page); break;
    case kPageRight: pos = std::min(limit, pos + page); break;
    case kThumbPosition:
    // The slider position follows the drag even when tracking is off and value() lags behind.
    case kThumbTrack: pos = bar->sliderPosition(); break;
    case kLeft: pos = minimum; break;
    case kRight: pos = limit; break;
    default: break;
    }
    bar->setValue(pos);
    // Reads the value back because the bar may have clamped it, then adds half a page, the inverse
    // of UpdateScrollBar.
    m_iCenter = bar->value() + m_iLength / 2 / Zoom();
    Redraw();
    Blit();
}

// Expects x and y in the coordinates of m_rect; on or outside its edges the result is 0, the same
// as for the first position.
double CNoiseTestControl::GetCursorPosition(int x, int y)
{
    if (!(m_rect.left < x && x < m_rect.right && m_rect.top < y && y < m_rect.bottom))
        return 0.0;
    const int c = m_pNoiseTest && m_pNoiseTest->m_pPicture ? m_pNoiseTest->m_pPicture->m_iWidth : 0;
    const int w = m_rect.Width();
    // Without a width to scale by there is no position.
    if (c <= 0 || w <= 0)
        return 0.0;
    const int n = c / Zoom();
    const int centre = Centre();
    // n / 2 * 2 makes the window even, matching its start at centre - n / 2. With c = 8000, zoom
    // 2, centre 6000 and width 1000, an offset of 250 gives sample 250 * 4000 / 1000 + 4000 =
    // 5000, or 5/8 of the full width.
    const double su =
        (static_cast<double>(static_cast<int64_t>(x - m_rect.left) * (n / 2 * 2) / w) + (centre - n / 2)) *
        SUFactor() / c;
    switch (m_iUnit) {
    case kUnitSU: return su;
    case kUnitCm: return su * kInchPerSU * 2.54;
    default: return su * kInchPerSU;
    }
}

void CNoiseTestControl::MeasureText()
{
    const QFontMetrics metrics(font());
    m_iCharWidth = metrics.averageCharWidth();
    m_iLineHeight = metrics.height() + metrics.leading();
    // In a proportional font capitals are taken as half as wide again as the average: 8 becomes
    // 12.
    m_iCapsWidth = font().fixedPitch() ? m_iCharWidth : m_iCharWidth * 3 / 2;
}

void CNoiseTestControl::Print()
{
    MeasureText();
    QPrinter printer(QPrinter::HighResolution);
    if (!ChoosePrinter(printer, this))
        return;
    PumpMessages();
    // Stays false if starting or ending the document fails. The block below closes the document
    // before the message appears.
    bool printed = false;
    {
        CPrintDocument document(printer, kPrintDocumentName);
        if (document.Start()) {
            PrintPage(*document.Painter(), document.PageWidth(), document.PageHeight());
            printed = document.End();
        }
    }
    if (!printed) {
        const std::string text = m_strPrintFailText.empty() ? kPrintFailedText : m_strPrintFailText;
        const std::string caption = m_strPrintFailCaption.empty() ? "Noise Test" : m_strPrintFailCaption;
        (void)qln::op::Ask({caption, text, qln::op::Buttons::Ok, qln::op::Answer::Ok, qln::op::Icon::Warning});
    }
}

void CNoiseTestControl::PrintPage(QPainter& page, int H, int V)
{
    // The page is divided into 72 text lines; H and V are its width and height in the painter's
    // units.
    const int line = V / 72;
    m_iLineHeight = line;
    page.save();
    page.setFont(MakeFont(line, "Courier New", 400));
    page.setPen(ColorFromRef(m_textColour));
    page.setBackgroundMode(Qt::TransparentMode);
    page.setRenderHint(QPainter::SmoothPixmapTransform);
    int y = V / 20;
    for (const std::string& text : m_strHeader) {
        if (text.empty())
            continue;
        GdiTextOut(page, H / 10, y, text, m_textColour, TA_LEFT | TA_TOP);
        y += line;
    }
    const int headerEnd = y;
    // Of the 12 lines set aside, 3 lie above the first panel, 2 in each of the two gaps and 5
    // below the last. With V = 7200 and headerEnd = 760, a panel is (7200 - 1200 - 760) / 3 = 1746
    // high.
    const int panelH = (V - 12 * line - headerEnd) / 3;
    const int panelW = static_cast<int>(0.8 * H);
    const int panelX = H / 2 - panelW / 2;
    auto panel = [&](int k, const std::string& title) {
        if (m_iWidth < 1 || m_iHeight < 1 || panelH <= 0)
            return;
        // Drawn at the widget's size and scaled onto the page afterwards, since DrawBandAndMarkers
        // works with m_iWidth and m_iHeight.
        QImage dib(m_iWidth, m_iHeight, QImage::Format_RGB888);
        dib.fill(Qt::white);
        {
            // This painter's scope ends before the image is used, so the drawing is complete by
            // then.
            QPainter dc(&dib);
            BeginGdiState(dc);
            dc.setFont(MakeFont(m_iHeight / 20, "Courier New", 400));
            (void)DrawProfile(&dc, m_iWidth, m_iHeight, m_pData.get(), m_iLength);
        }
        const int top = headerEnd + 3 * line + k * (panelH + 2 * line);
        GdiTextOut(page, panelX, top - line, title, m_textColour, TA_LEFT | TA_TOP);
        page.drawImage(QRect(panelX, top, panelW, panelH), dib);
    };
    if (m_bColorScanner && m_pNoiseTest) {
        // The selection belongs to the shared test object and is put back after the loop. Each k
        // serves both as colour selection and as index of the title.
        const int32_t kept = m_pNoiseTest->m_iSelectedColour;
        for (int k = 0; k < 3; ++k) {
            m_pNoiseTest->m_iSelectedColour = k;
            panel(k, m_strChannel[k]);
        }
        m_pNoiseTest->m_iSelectedColour = kept;
    } else {
        // A single panel takes the topmost place and shows the current selection.
        panel(0, m_strChannel[3]);
    }
    page.restore();
}

}  // namespace noise

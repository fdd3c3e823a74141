/*
 * Shows a picture with zoom and panning, and in overview mode a thumbnail of another view with
 * pixel readouts. The state is a centre in picture pixels and a zoom: mouse and picture changes
 * end in UpdateScrollBars, which sets the bars and repaints once initialized, while HandleScroll
 * derives the centre from the bar. DrawTest first lets FitView settle the centre, then DrawPicture
 * maps view pixels to picture pixels and converts them row by row. A main view and its overview
 * point at each other; the main one triggers the overview's redraw, and the overview reads
 * picture, mouse position and visible part from the main one.
 */
#include "controls/PictureViewControl.h"

#include <QScrollBar>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "pictures/Picture.h"

namespace qln::controls {

namespace {

// Opaque grey for view pixels that have no picture data behind them.
constexpr QRgb kOutside = 0xFF7F7F7FU;

// Shared by every view: a fit or a scroll that arrives while one of the same
// kind runs is ignored.
bool s_bFitting = false;
// Index 0 is horizontal, 1 vertical, so the two directions do not block each other.
bool s_bScrolling[2] = {false, false};

// The format must take exactly one int. Text beyond 63 characters is cut off.
std::string Format(const char* format, int value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Bytes of the picture that hold received data.
int64_t DataBytes(const CPicture& picture)
{
    if (!picture.m_Buffer)
        return 0;
    // The received count is not taken at face value: 5000 received for a length of 4000 counts as
    // 4000, and a negative count as 0.
    return std::max<int64_t>(0, std::min<int64_t>(picture.m_iReceived, picture.m_iLength));
}

// PixelAt treats unknown formats as grey, so callers ask here first.
bool Drawable(const CPicture& picture)
{
    return picture.m_PicData == PIC_GRAY || picture.m_PicData == PIC_RGB || picture.m_PicData == PIC_RGB48;
}

// A pixel as the view shows it; 48-bit samples by their high byte.
QRgb PixelAt(const CPicture& picture, const uint8_t* p)
{
    // A 48-bit sample has its low byte first: 0x1234 is stored as 34 12, so the odd offsets hold
    // the high bytes.
    switch (picture.m_PicData) {
    case PIC_RGB:
        return qRgb(p[0], p[1], p[2]);
    case PIC_RGB48:
        return qRgb(p[1], p[3], p[5]);
    default:
        return qRgb(p[0], p[0], p[0]);
    }
}

// A run of RGB pixels into the view's pixels.
void ConvertRgbRunPlain(const uint8_t* in, QRgb* out, int count)
{
    // Needs no spare bytes after the run, which is why the vector versions use it for their tails.
    for (int j = 0; j < count; ++j, in += 3)
        out[j] = 0xFF000000U | static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
}

#if defined(__x86_64__) || defined(__i386__)
// Built for SSSE3 whatever the build's own target is, so it may run only after the processor check
// in ConvertRgbRun.
__attribute__((target("ssse3"))) void ConvertRgbRunSsse3(const uint8_t* in, QRgb* out, int count)
{
    // Swaps red and blue, because a QRgb lies in memory as blue, green, red, alpha. An index of -1
    // writes zero, and the opaque mask then fills that alpha byte.
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    int j = 0;
    // Each step reads 16 bytes for 4 pixels (12 bytes): stop while 2 more
    // pixels lie beyond, so the read never passes the run's end.
    for (; j + 6 <= count; j += 4) {
        // The picture's rows lie far apart: the hardware starts guessing anew
        // on each, so the run is asked for ahead.
        _mm_prefetch(reinterpret_cast<const char*>(in + 3 * j + 768), _MM_HINT_T0);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
    }
    // With count = 10 the loop handles pixels 0 to 7 and leaves 2 for here; below 6 the whole run
    // is converted here.
    ConvertRgbRunPlain(in + 3 * j, out + j, count - j);
}

__attribute__((target("avx2"))) void ConvertRgbRunAvx2(const uint8_t* in, QRgb* out, int count)
{
    // The shuffle works within each 128-bit half and cannot cross between them, so the order is
    // given twice, once per half.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5, 4,
                                           3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000U));
    int j = 0;
    // 8 pixels a step from two reads of 16 bytes (at 0 and 12): stop while 2
    // more pixels lie beyond, so the second read never passes the run's end.
    for (; j + 10 <= count; j += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(in + 3 * j + 768), _MM_HINT_T0);
        // Byte 12 is where pixel 4 starts: the lower half gets pixels 0 to 3 and the upper half 4
        // to 7, each at the start of its half as the shuffle expects.
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * j));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * j + 12));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, order), opaque));
    }
    ConvertRgbRunPlain(in + 3 * j, out + j, count - j);
}
#endif

void ConvertRgbRun(const uint8_t* in, QRgb* out, int count)
{
#if defined(__x86_64__) || defined(__i386__)
    // Checked once and kept. The widest version is tried first; all of them yield the same pixels,
    // so the choice affects speed only.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        ConvertRgbRunAvx2(in, out, count);
        return;
    }
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        ConvertRgbRunSsse3(in, out, count);
        return;
    }
#endif
    ConvertRgbRunPlain(in, out, count);
}

// One sampled pixel per view column; columns that repeat a picture column
// (zoomed in) take the pixel once.
void SampleRunOf(const CPicture& picture, const uint8_t* row, const int64_t* offsets, QRgb* out, int count)
{
    // Offsets in use are never negative, so -1 makes the first column load its pixel.
    int64_t last = -1;
    QRgb value = kOutside;
    for (int j = 0; j < count; ++j) {
        const int64_t at = offsets[j];
        if (at != last) {
#if defined(__x86_64__) || defined(__i386__)
            // Zoomed out, the pixels lie far apart along the row: they are
            // asked for some way ahead.
            if (j + 24 < count)
                _mm_prefetch(reinterpret_cast<const char*>(row + offsets[j + 24]), _MM_HINT_T0);
#endif
            const uint8_t* p = row + at;
            switch (picture.m_PicData) {
            case PIC_GRAY:
                // The multiplication copies the grey byte into all three colours: 0x5A becomes
                // 0x5A5A5A.
                value = 0xFF000000U | static_cast<uint32_t>(p[0]) * 0x010101U;
                break;
            case PIC_RGB:
                value = 0xFF000000U | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
                break;
            default:
                value = PixelAt(picture, p);
                break;
            }
            last = at;
        }
        out[j] = value;
    }
}

// Returns the image only when the painter really draws on a QImage; the device type check is what
// makes the cast valid. DrawTest then writes the pixels directly, without a temporary image.
QImage* ImageOf(QPainter* dc)
{
    if (!dc || !dc->device() || dc->device()->devType() != QInternal::Image)
        return nullptr;
    return static_cast<QImage*>(dc->device());
}

}  // namespace

CPictureView_Control::CPictureView_Control(QWidget* parent) : CBasicTestControl(parent) {}

// Each back pointer is cleared only if it still names this view, because the partner may have been
// paired with another one since.
CPictureView_Control::~CPictureView_Control()
{
    // A partner must not call into a destroyed view.
    if (m_pOverview && m_pOverview->m_pMainView == this)
        m_pOverview->m_pMainView = nullptr;
    if (m_pMainView && m_pMainView->m_pOverview == this)
        m_pMainView->m_pOverview = nullptr;
}

// The alternative picture needs both the flag and a pointer. The result is null when no picture is
// set, and callers must expect that.
const CPicture* CPictureView_Control::ShownPicture() const
{
    if (m_bShowAlt && m_pAltPicture)
        return m_pAltPicture;
    return m_pPicture;
}

// A null picture leaves the current one in place. Only the pointer is kept, so the picture has to
// stay alive as long as it is shown.
void CPictureView_Control::SetPicture(CPicture* picture)
{
    if (!picture)
        return;
    m_pPicture = picture;
    m_bDrawTestCoversAll = !m_bOverviewMode;
    m_iPicHeight = picture->m_iHeight;
    m_iPicWidth = picture->m_iWidth;
    m_dZoom = 1.0;
    m_dCentreX = m_iPicWidth * 0.5;
    m_dCentreY = m_iPicHeight * 0.5;
    // The preset centre counts only when both coordinates are set, and the preset zoom only
    // together with it. Otherwise the picture starts centred at zoom 1.
    if (m_iPresetCentreX >= 0 && m_iPresetCentreY >= 0) {
        m_dCentreX = m_iPresetCentreX;
        m_dCentreY = m_iPresetCentreY;
        if (m_iPresetZoom > 0)
            m_dZoom = m_iPresetZoom;
    }
    // A new picture needs a new thumbnail.
    if (m_pOverview)
        m_pOverview->m_bOverviewCacheValid = false;
    // Comes last, because the bar ranges depend on the new size, centre and zoom.
    UpdateScrollBars();
}

// Puts the bar directly below the view. The geometry is relative to the view's parent, so the bar
// needs the same parent to land there.
void CPictureView_Control::SetHorzScrollBar(QScrollBar* bar)
{
    m_pHorzScrollBar = bar;
    if (bar) {
        const QRect g = geometry();
        bar->setGeometry(g.x(), g.y() + g.height(), std::max(0, g.width() - 1), bar->height());
        UpdateScrollBars();
    }
}

// Puts the bar at the view's right edge; its range and value follow with the next
// UpdateScrollBars.
void CPictureView_Control::SetVertScrollBar(QScrollBar* bar)
{
    m_pVertScrollBar = bar;
    if (bar) {
        const QRect g = geometry();
        bar->setGeometry(g.x() + g.width(), g.y(), bar->width(), std::max(0, g.height() - 1));
    }
}

void CPictureView_Control::ApplyBar(QScrollBar* bar, const view::BarSetting& setting)
{
    // Without the blocker, setting up the bar would emit its signals as if the user had scrolled.
    const QSignalBlocker quiet(bar);
    // The range goes first, because setValue cuts the value to the range in force at that moment.
    bar->setRange(setting.minimum, setting.Limit());
    bar->setPageStep(setting.page);
    // A tenth of a page, but at least 1, so a page below 10 can still be stepped.
    bar->setSingleStep(std::max(1, setting.page / 10));
    bar->setValue(setting.position);
}

void CPictureView_Control::UpdateScrollBars()
{
    // A negative size means that none has been set yet, so it is taken from the widget.
    if (m_iWidth < 0 || m_iHeight < 0) {
        m_iWidth = width() - 1;
        m_iHeight = height() - 1;
    }
    if (m_pVertScrollBar)
        ApplyBar(m_pVertScrollBar, view::ScrollBarFor(m_iPicHeight, m_iHeight, m_dZoom, m_dCentreY));
    if (m_pHorzScrollBar)
        ApplyBar(m_pHorzScrollBar, view::ScrollBarFor(m_iPicWidth, m_iWidth, m_dZoom, m_dCentreX));
    // Before initialization only the bars are adjusted, and DrawTest would refuse to draw as well.
    if (m_bInitialized) {
        Redraw();
        OnPaint();
    }
}

// Asks FitAxis for the centre and bar visibility of each axis, and passes changes on to the bars
// and the overview.
void CPictureView_Control::FitView()
{
    if (s_bFitting)
        return;
    // UpdateScrollBars repaints, and a DrawTest run from there calls FitView again. The flag makes
    // that inner call return at once instead of recursing.
    s_bFitting = true;
    const view::AxisFit x = view::FitAxis(m_dCentreX, m_iWidth, m_iPicWidth, m_dZoom);
    const view::AxisFit y = view::FitAxis(m_dCentreY, m_iHeight, m_iPicHeight, m_dZoom);
    // Has to be computed before the members are overwritten, since it compares old with new.
    const bool changed = x.centre != m_dCentreX || y.centre != m_dCentreY || x.barShown != m_bHorzBarShown ||
                         y.barShown != m_bVertBarShown;
    m_dCentreX = x.centre;
    m_dCentreY = y.centre;
    m_bHorzBarShown = x.barShown;
    m_bVertBarShown = y.barShown;
    if (m_pHorzScrollBar)
        m_pHorzScrollBar->setVisible(m_bHorzBarShown);
    if (m_pVertScrollBar)
        m_pVertScrollBar->setVisible(m_bVertBarShown);
    // Repainting only on a change matters because each DrawTest comes through here.
    if (changed) {
        UpdateScrollBars();
        RedrawOverview();
    }
    s_bFitting = false;
}

void CPictureView_Control::HandleHorzScroll(int request, int position, QScrollBar* bar)
{
    HandleScroll(true, request, position, bar);
}

void CPictureView_Control::HandleVertScroll(int request, int position, QScrollBar* bar)
{
    HandleScroll(false, request, position, bar);
}

// Works out the new bar position, moves the bar and derives the centre from it. Without a bar
// argument the view's own bar is used; with neither, nothing happens.
void CPictureView_Control::HandleScroll(bool horizontal, int request, int position, QScrollBar* bar)
{
    // A reference, so setting it marks this direction as busy for all views.
    bool& busy = s_bScrolling[horizontal ? 0 : 1];
    if (busy)
        return;
    if (!bar)
        bar = horizontal ? m_pHorzScrollBar : m_pVertScrollBar;
    if (!bar)
        return;
    busy = true;
    const int p = bar->value();
    const int next = view::ScrollTo(request, p, bar->minimum(), bar->maximum(), bar->pageStep(), position);
    if (next != p) {
        {
            // Moving the slider would otherwise emit its signals again and lead back into this
            // handler.
            const QSignalBlocker quiet(bar);
            bar->setSliderPosition(next);
            bar->setValue(next);
        }
        // The bar gives the left or top edge; half the view in picture pixels leads to the centre.
        // With width 800, zoom 2 and position 100 that is 100 + 400 / 2 = 300.
        if (horizontal)
            m_dCentreX = next + (m_iWidth / 2) / m_dZoom;
        else
            m_dCentreY = next + (m_iHeight / 2) / m_dZoom;
        Redraw();
        // The busy flag is still set here, so a scroll in the same direction that arrives
        // meanwhile is dropped.
        PumpMessages();
    }
    busy = false;
}

bool CPictureView_Control::PW_MakeDC(QPainter* dc)
{
    Log_Msg("bool CPictureView_Control::PW_MakeDC( CDC *ptrDC )");
    DeleteBrush(dc);
    DeleteFont(dc);
    DeletePen(dc);
    // DrawTest looks at this flag, so the frame is prepared on its first run and not on each
    // repaint.
    m_bHaveHeader = true;
    if (dc)
        GdiRectangle(*dc, 0, 0, m_iWidth, m_iHeight);
    return true;
}

// Returns false while there is nothing to draw: before initialization, or without a picture in a
// main view. An overview goes its own way and needs no picture of its own.
bool CPictureView_Control::DrawTest(QPainter* dc, int width, int height)
{
    if (!m_bInitialized)
        return false;
    if (!m_bHaveHeader)
        PW_MakeDC(dc);
    if (m_bOverviewMode) {
        DrawOverview(dc, width, height);
        return true;
    }
    if (!m_pPicture)
        return false;
    // Must precede DrawPicture, which works with the centre that may be corrected here.
    FitView();
    const CPicture* shown = ShownPicture();
    // A negative size means not known yet, so it is taken from the shown picture.
    if (m_iPicWidth < 0)
        m_iPicWidth = shown->m_iWidth;
    if (m_iPicHeight < 0)
        m_iPicHeight = shown->m_iHeight;
    // On an image the pixels are written in place. Other devices get a temporary image in the
    // 32-bit format DrawPicture needs, which is then painted in one go.
    if (QImage* target = ImageOf(dc)) {
        DrawPicture(*target, width, height);
    } else if (dc && width > 0 && height > 0) {
        QImage picture(width, height, QImage::Format_RGB32);
        DrawPicture(picture, width, height);
        dc->drawImage(QPoint(0, 0), picture);
    }
    // The visible part may have moved, and the overview draws it as a frame.
    RedrawOverview();
    DeleteBrush(dc);
    DeleteFont(dc);
    DeletePen(dc);
    return true;
}

// Fills the target's upper left width by height pixels. Two index tables, one per axis, say which
// picture column and row each view pixel shows, so the row loop does no scaling of its own.
void CPictureView_Control::DrawPicture(QImage& target, int width, int height)
{
    const CPicture& picture = *ShownPicture();
    const int w = std::min(width, target.width());
    const int h = std::min(height, target.height());
    // Pixels are written as 32-bit values, so any other depth would not match the layout of the
    // rows.
    if (w <= 0 || h <= 0 || target.depth() != 32)
        return;
    const bool drawable = Drawable(picture) && m_iPicWidth > 0;
    const int bpp = picture.GetBytesPerPixel();
    // A negative entry in either table marks a view pixel outside the picture.
    view::ReduceAxis(m_dCentreX, m_dZoom, w, drawable ? picture.m_iWidth : 0, m_columns);
    view::ReduceAxis(m_dCentreY, m_dZoom, h, drawable ? picture.m_iHeight : 0, m_rows);
    // The picture columns a view row shows form one run (the mapping only
    // grows); around it the view is grey.
    int first = 0;
    while (first < w && m_columns[static_cast<size_t>(first)] < 0)
        ++first;
    // If no column shows the picture, last ends up below first, and the row loop fills everything
    // grey.
    int last = w - 1;
    while (last >= first && m_columns[static_cast<size_t>(last)] < 0)
        --last;
    // The byte offsets are the same for each row, so they are worked out once: column 100 at 3
    // bytes per pixel is offset 300.
    m_offsets.resize(static_cast<size_t>(w));
    for (int j = first; j <= last; ++j)
        m_offsets[static_cast<size_t>(j)] = static_cast<int64_t>(m_columns[static_cast<size_t>(j)]) * bpp;
    // At zoom 1 an RGB row is converted as a run.
    const bool straight = m_dZoom == 1.0 && picture.m_PicData == PIC_RGB;
    // A row of the view's picture width is what the view steps by; every
    // pixel read lies inside the data the picture holds, so a view width that
    // differs from the shown picture's reads nothing outside it.
    const int64_t available = DataBytes(picture);
    const int64_t stride = static_cast<int64_t>(m_iPicWidth) * bpp;
    const uint8_t* data = picture.m_Buffer;
    // No row has the number -2, so nothing is copied before a first row has been drawn, or right
    // after a grey one.
    int previousRow = -2;
    const QRgb* previousOut = nullptr;
    for (int i = 0; i < h; ++i) {
        // The painter drawing into the image shares its pixels: writing
        // through scanLine() would give the image a copy of its own (and
        // leave the painter's drawings behind in the old one).
        auto* out = reinterpret_cast<QRgb*>(const_cast<uchar*>(target.constScanLine(i)));
        const int row = m_rows[static_cast<size_t>(i)];
        if (row < 0 || first > last) {
            std::fill(out, out + w, kOutside);
            previousRow = -2;
            continue;
        }
        // Rows that show the same picture row look the same.
        if (row == previousRow && previousOut) {
            std::copy(previousOut, previousOut + w, out);
            continue;
        }
        const int64_t base = row * stride;
#if defined(__x86_64__) || defined(__i386__)
        // The start of the next row shown, while this one is converted.
        if (i + 1 < h && m_rows[static_cast<size_t>(i) + 1] > row) {
            const int64_t next = m_rows[static_cast<size_t>(i) + 1] * stride + m_offsets[static_cast<size_t>(first)];
            // Twelve steps of 64 bytes cover 768 bytes, the distance at which the row converters
            // start asking ahead themselves. The bound keeps the requests inside the received
            // data.
            for (int k = 0; k < 12 && next + 64 * k < available; ++k)
                _mm_prefetch(reinterpret_cast<const char*>(data + next + 64 * k), _MM_HINT_T0);
        }
#endif
        std::fill(out, out + first, kOutside);
        std::fill(out + last + 1, out + w, kOutside);
        const int count = last - first + 1;
        QRgb* run = out + first;
        // Offsets only grow along the row, so if the last pixel lies inside the data, the whole
        // row does and needs no check per pixel.
        if (base + m_offsets[static_cast<size_t>(last)] + bpp <= available) {
            if (straight)
                ConvertRgbRun(data + base + m_offsets[static_cast<size_t>(first)], run, count);
            else
                SampleRunOf(picture, data + base, m_offsets.data() + first, run, count);
        } else {
            // A row the picture holds only in part.
            for (int j = first; j <= last; ++j, ++run) {
                // Pixels are checked one by one. With 1000 bytes of a 100 pixel wide RGB picture,
                // row 3 starts at 900: column 32 ends at 999 and is drawn, column 33 would end at
                // 1002 and stays grey.
                const int64_t at = base + m_offsets[static_cast<size_t>(j)];
                if (at + bpp > available)
                    *run = kOutside;
                else
                    SampleRunOf(picture, data + base, m_offsets.data() + j, run, 1);
            }
        }
        previousRow = row;
        previousOut = out;
    }
}

// Draws from the main view's data only; without a main view nothing is drawn. From top to bottom
// come the mouse position, the thumbnail with a frame around the visible part, the colour values
// and, if switched on, the match grid.
void CPictureView_Control::DrawOverview(QPainter* dc, int width, int height)
{
    CPictureView_Control* main = m_pMainView;
    if (!main || !dc)
        return;
    SelectNewFont(dc, height / 30, "Courier New", 400);
    const int f = m_iFontHeight;
    const CPicture* picture = main->ShownPicture();
    const int pw = picture ? picture->m_iWidth : 0;
    const int ph = picture ? picture->m_iHeight : 0;
    double v = 0.0;
    double u = 0.0;
    main->GetMousePicturePosition(v, u);
    // Compared as doubles before the casts: -0.5 would be cut to 0 and wrongly count as the first
    // pixel.
    const bool inside = picture && v >= 0 && v < pw && u >= 0 && u < ph;
    TextOut(dc, 10, 10, inside ? Format("X: %d", static_cast<int>(v)) : "X: -||-");
    TextOut(dc, 10, 10 + f, inside ? Format("Y: %d", static_cast<int>(u)) : "Y: -||-");

    const int boxLeft = 10;
    // Box and text rows are laid out in font heights: with f = 20 the box runs from 60 to 240, and
    // the colour values start at 250.
    const int boxTop = 2 * f + 20;
    const int boxRight = width - 10;
    const int boxBottom = 12 * f;
    GdiFillRect(*dc, boxLeft, boxTop, boxRight, boxBottom, QBrush(ColorFromRef(0x7F7F7F)));
    if (picture && Drawable(*picture)) {
        const view::Thumbnail t = view::FitThumbnail(boxLeft, boxTop, boxRight, boxBottom, width, pw, ph);
        const QRect band(t.left, t.top, t.width, t.height);
        if (t.width > 0 && t.height > 0) {
            // Building the thumbnail reads a picture pixel for each of its own, so it is kept
            // until SetPicture invalidates it or its size changes. Mouse moves and scrolls reuse
            // it.
            if (!m_bOverviewCacheValid || m_pOverviewCache.size() != band.size()) {
                GdiFillRect(*dc, band.left(), band.top(), band.left() + band.width(), band.top() + band.height(),
                            QBrush(ColorFromRef(0xC8C8C8)));
                QImage thumb(band.size(), QImage::Format_RGB32);
                for (int dy = 0; dy < t.height; ++dy) {
                    auto* out = reinterpret_cast<QRgb*>(thumb.scanLine(dy));
                    for (int dx = 0; dx < t.width; ++dx) {
                        int r = -1;
                        int g = -1;
                        int b = -1;
                        // Dividing by the scale leads back to the picture: at scale 0.25 thumbnail
                        // column 10 shows picture column 40. Where no data exists the values stay
                        // -1 and the pixel turns white.
                        main->GetShownPixel(static_cast<int>(dx / t.scale), static_cast<int>(dy / t.scale), r, g, b);
                        out[dx] = r < 0 ? qRgb(255, 255, 255) : qRgb(r, g, b);
                    }
                }
                m_pOverviewCache = thumb;
                m_bOverviewCacheValid = true;
            }
            const QPainter::CompositionMode mode = dc->compositionMode();
            // Copies the thumbnail without blending; the painter's previous mode is put back
            // afterwards.
            dc->setCompositionMode(QPainter::CompositionMode_Source);
            dc->drawImage(band.topLeft(), m_pOverviewCache);
            dc->setCompositionMode(mode);

            // The visible part is in picture pixels, so it is scaled and shifted like the
            // thumbnail to frame the matching area.
            const GdiRect shown = main->GetVisibleRect();
            const int x0 = t.left + static_cast<int>(shown.left * t.scale);
            const int x1 = t.left + static_cast<int>(shown.right * t.scale);
            const int y0 = t.top + static_cast<int>(shown.top * t.scale);
            const int y1 = std::min(t.top + static_cast<int>(shown.bottom * t.scale), t.top + t.height);
            SelectNewPen(dc, PS_SOLID, 0x0000FF, 1);
            const QBrush brush = dc->brush();
            // A set brush would fill the frame and cover the thumbnail.
            dc->setBrush(Qt::NoBrush);
            dc->drawRect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
            dc->setBrush(brush);
        }
    }

    int r = -1;
    int g = -1;
    int b = -1;
    // A pixel inside the picture whose data has not arrived keeps -1, and that is what the text
    // shows.
    if (inside)
        main->GetShownPixel(static_cast<int>(v), static_cast<int>(u), r, g, b);
    TextOut(dc, 10, 10 + 12 * f, inside ? Format("R: %d", r) : "R: -||-");
    TextOut(dc, 10, 10 + 13 * f, inside ? Format("G: %d", g) : "G: -||-");
    TextOut(dc, 10, 10 + 14 * f, inside ? Format("B: %d", b) : "B: -||-");

    if (m_bShowMatchGrid && main->m_pPicture)
        DrawMatchGrid(dc, *main->m_pPicture, static_cast<int>(u), width, height);
    DeleteBrush(dc);
    DeleteFont(dc);
    DeletePen(dc);
}

// Compares a block in the mouse row with 11 by 11 shifted positions of a second block and shows
// the differences twice: as numbers at the bottom and as grey fields above them. Lighter means a
// better match.
void CPictureView_Control::DrawMatchGrid(QPainter* dc, const CPicture& picture, int row, int width, int height)
{
    if (row < 0 || row > picture.m_iHeight)
        return;
    const int f = m_iFontHeight;
    const int c = picture.PixCameras(1);
    // The compared columns lie a sixth of the resolution to either side of c, so about a third
    // apart. The grid varies only the second one, by up to 5 pixels each way.
    const int a = c - picture.m_iResolution / 6;
    const int b0 = c + picture.m_iResolution / 6;
    double values[11][11];
    bool valid[11][11] = {};
    double smallest = 0.0;
    double largest = 0.0;
    bool any = false;
    for (int q = -5; q <= 5; ++q) {
        for (int o = -5; o <= 5; ++o) {
            double d = 0.0;
            // Positions that give no difference stay marked invalid; they are neither drawn nor
            // counted in the range.
            if (!picture.GetBlockDifference(11, a, row, b0 + o, row + q, d))
                continue;
            values[q + 5][o + 5] = d;
            valid[q + 5][o + 5] = true;
            // The first valid difference sets both limits, since the starting zeros are not
            // measurements.
            smallest = any ? std::min(smallest, d) : d;
            largest = any ? std::max(largest, d) : d;
            any = true;
        }
    }
    if (!any)
        return;
    double range = largest - smallest;
    // Nearly equal differences would make the division below blow up or divide by zero, so the
    // range becomes 1.
    if (range < 0.1)
        range = 1.0;
    const COLORREF textColour = 0;
    const unsigned align = TA_CENTER | TA_TOP;
    for (int q = -5; q <= 5; ++q) {
        for (int o = -5; o <= 5; ++o) {
            if (!valid[q + 5][o + 5])
                continue;
            const double d = values[q + 5][o + 5];
            const int x = width / 2 + 2 * o * f;
            const int y = height - 6 * f + q * f;
            // With differences from 10 to 60, 10 gives 255 (white), 35 gives 255 - 127 = 128 and
            // 60 gives 0 (black).
            const int level = 255 - static_cast<int>(255 * (d - smallest) / range);
            // Lifted by 11 font heights, the number of grid rows, so the fields end exactly where
            // the numbers begin.
            GdiFillRect(*dc, x - f, y - 11 * f, x + f, y - 10 * f, QBrush(QColor(level, level, level)));
            COLORREF colour = textColour;
            // An exact comparison works here, because smallest is a copy of one of the values.
            // Ties all turn green, and values within a tenth of the range turn pale green.
            if (d == smallest)
                colour = 0x00FF00;
            else if (d - smallest <= range / 10)
                colour = 0x7FFF7F;
            char text[64];
            std::snprintf(text, sizeof text, "%.0f", d);
            GdiTextOut(*dc, x, y, text, colour, align);
        }
    }
}

// Prints the text lines at the top and below them the view, rendered at its screen size and
// enlarged to the page width between the margins.
void CPictureView_Control::PrintContent(QPainter* dc, int /*copyIndex*/)
{
    if (!dc || !dc->device())
        return;
    const int horz = dc->device()->width();
    const int vert = dc->device()->height();
    SelectNewFont(dc, vert / 72, "Courier New", 400);
    const int f = m_iFontHeight;
    SetTextColor(m_crText);
    dc->setBackgroundMode(Qt::TransparentMode);
    const bool smooth = dc->testRenderHint(QPainter::SmoothPixmapTransform);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const int x0 = horz / 10;
    const int y0 = vert / 20;
    int lines = 0;
    if (!m_pTextArray.empty()) {
        // The line count is set separately from the array, so it is limited to the lines that
        // exist.
        lines = std::clamp(m_iPrintLineCount, 0, static_cast<int>(m_pTextArray.size()));
        for (int i = 0; i < lines; ++i)
            TextOut(dc, x0, y0 + i * f, m_pTextArray[static_cast<size_t>(i)]);
    }
    if (m_iWidth > 0 && m_iHeight > 0) {
        QImage picture(m_iWidth, m_iHeight, m_imageFormat);
        if (!picture.isNull()) {
            // A new QImage holds undefined pixels, so it is cleared before the control draws into
            // it.
            picture.fill(QColor(0, 0, 0));
            {
                // The inner block ends this painter before the image is drawn onto the page.
                QPainter mem(&picture);
                BeginGdiState(mem);
                DrawControl(&mem, m_iWidth, m_iHeight);
            }
            const int w = horz - 2 * x0;
            // Keeps the proportions: a page 1000 wide leaves 800, so a view of 400 by 300 prints
            // 600 high. The product is formed in 64 bits, as printer resolutions make it large.
            const int h = static_cast<int>(static_cast<int64_t>(w) * m_iHeight / m_iWidth);
            dc->drawImage(QRect(x0, y0 + lines * f + 2 * f, w, h), picture);
        }
    }
    dc->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    DeleteBrush(dc);
    DeleteFont(dc);
    DeletePen(dc);
}

void CPictureView_Control::OnLButtonDblClk(unsigned /*buttons*/, QPoint /*point*/) {}

void CPictureView_Control::OnLButtonDown(unsigned /*buttons*/, QPoint point)
{
    m_ptDown = point;
    m_bButtonDown = true;
}

// More than one pixel of movement, both axes added, makes it a drag, which only records the
// rectangle. Otherwise it is a click that centres on the point and doubles the zoom.
void CPictureView_Control::OnLButtonUp(unsigned /*buttons*/, QPoint point)
{
    m_bButtonDown = false;
    if (std::abs(point.x() - m_ptDown.x()) + std::abs(point.y() - m_ptDown.y()) > 1) {
        m_rcDrag = {m_ptDown.x(), m_ptDown.y(), m_ptMouse.x(), m_ptMouse.y()};
        m_bDragValid = true;
    } else {
        double dx = 0.0;
        double dy = 0.0;
        // Must come before the zoom changes, because the offset is converted with the zoom the
        // user clicked at. At zoom 1 and width 800, a click at x 600 moves the centre by 200.
        ClientToCentreOffset(point, dx, dy);
        m_dCentreX += dx;
        m_dCentreY += dy;
        m_dZoom = view::ChangeZoom(m_dZoom, 2.0, m_dCentreX, m_dCentreY, m_iWidth, m_iHeight);
    }
    UpdateScrollBars();
}

void CPictureView_Control::OnRButtonDown(unsigned /*buttons*/, QPoint point)
{
    m_ptDown = point;
    m_bButtonDown = true;
}

// Halves the zoom around the current centre; where the button was released plays no part.
void CPictureView_Control::OnRButtonUp(unsigned /*buttons*/, QPoint /*point*/)
{
    m_bButtonDown = false;
    m_dZoom = view::ChangeZoom(m_dZoom, 0.5, m_dCentreX, m_dCentreY, m_iWidth, m_iHeight);
    UpdateScrollBars();
}

// The second press of a double click arrives as this event instead of a press, so it is handed on
// as one.
void CPictureView_Control::OnRButtonDblClk(unsigned buttons, QPoint point)
{
    OnRButtonDown(buttons, point);
}

// The overview shows the pixel under the mouse and so follows each move. The view itself is
// redrawn only while a button is held.
void CPictureView_Control::OnMouseMove(unsigned /*buttons*/, QPoint point)
{
    m_ptMouse = point;
    m_rcDrag = {m_ptDown.x(), m_ptDown.y(), point.x(), point.y()};
    m_bDragValid = true;
    RedrawOverview();
    if (m_bButtonDown)
        Redraw();
}

// The result may lie outside the picture, even below zero, so callers check it against the picture
// size.
void CPictureView_Control::GetMousePicturePosition(double& x, double& y) const
{
    x = view::ClientToPicture(m_dCentreX, m_ptMouse.x(), m_iWidth, m_dZoom);
    y = view::ClientToPicture(m_dCentreY, m_ptMouse.y(), m_iHeight, m_dZoom);
}

// At width 800 and zoom 2, x 500 is (500 - 400) / 2 = 50 picture pixels right of the centre.
void CPictureView_Control::ClientToCentreOffset(QPoint point, double& dx, double& dy) const
{
    dx = (point.x() - m_iWidth / 2) / m_dZoom;
    dy = (point.y() - m_iHeight / 2) / m_dZoom;
}

// Without a picture both arguments keep the caller's values.
void CPictureView_Control::GetPictureSize(int& width, int& height) const
{
    if (!m_pPicture)
        return;
    width = m_pPicture->m_iWidth;
    height = m_pPicture->m_iHeight;
}

// Relies on the bar flags that FitView stores, so the result matches the state of the last fit.
GdiRect CPictureView_Control::GetVisibleRect() const
{
    const view::Span x = view::VisibleSpan(m_dCentreX, m_iWidth, m_dZoom, m_bHorzBarShown, m_iPicWidth);
    const view::Span y = view::VisibleSpan(m_dCentreY, m_iHeight, m_dZoom, m_bVertBarShown, m_iPicHeight);
    return {x.first, y.first, x.last, y.last};
}

// Without a picture the arguments stay untouched. Otherwise they become -1 first and keep that for
// unsupported formats, positions outside and data not received.
void CPictureView_Control::GetShownPixel(int x, int y, int& r, int& g, int& b) const
{
    const CPicture* picture = ShownPicture();
    if (!picture)
        return;
    r = g = b = -1;
    if (!Drawable(*picture) || x < 0 || y < 0 || x >= picture->m_iWidth || m_iPicWidth <= 0)
        return;
    const int bpp = picture->GetBytesPerPixel();
    // Steps by the same row width as DrawPicture, so both read the same pixel. A y below the last
    // row is caught by the check against the received bytes.
    const int64_t at = (x + static_cast<int64_t>(y) * m_iPicWidth) * bpp;
    if (at + bpp > DataBytes(*picture))
        return;
    const QRgb pixel = PixelAt(*picture, picture->m_Buffer + at);
    r = qRed(pixel);
    g = qGreen(pixel);
    b = qBlue(pixel);
}

void CPictureView_Control::RedrawOverview()
{
    if (m_pOverview) {
        m_pOverview->Redraw();
    }
}

// An empty callback is ignored, so one that is set can be replaced but not removed this way.
void CPictureView_Control::SetCallback(Callback callback)
{
    if (callback)
        m_pfnCallback = std::move(callback);
}

void CPictureView_Control::InvokeCallback(int a, int b)
{
    if (m_pfnCallback)
        m_pfnCallback(a, b);
}

// Links both directions: the overview needs the main view for its content, and the main view needs
// the overview to trigger redraws. SetPicture and the destructor rely on the same links.
void CPictureView_Control::AttachAsOverview(CPictureView_Control* main)
{
    m_bOverviewMode = true;
    m_bDrawTestCoversAll = false;
    m_pMainView = main;
    if (main)
        main->m_pOverview = this;
}

// Translates the bar's user actions into scroll requests for the view; a missing bar or view
// leaves nothing connected.
void ForwardScrollBar(QScrollBar* bar, CPictureView_Control* view, bool horizontal)
{
    if (!bar || !view)
        return;
    // Qt emits this signal when sliderPosition has moved but value has not, so HandleScroll can
    // still read the old position from the bar. With the view as context object, the connection
    // ends when the view is destroyed.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, view, [bar, control = view, horizontal](int action) {
        int request = -1;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            request = view::SB_LINEUP;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            request = view::SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            request = view::SB_PAGEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            request = view::SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderToMinimum:
            request = view::SB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            request = view::SB_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            request = view::SB_THUMBTRACK;
            break;
        default:
            return;
        }
        if (horizontal)
            control->HandleHorzScroll(request, bar->sliderPosition(), bar);
        else
            control->HandleVertScroll(request, bar->sliderPosition(), bar);
    });
}

}  // namespace qln::controls

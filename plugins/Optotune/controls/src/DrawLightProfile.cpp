/*
 * Draws 8-bit profiles as one low-to-high stroke per pixel column, with a frame, level lines and a
 * coloured class band, and plots lens correction results as spacing curves. The profile's zoom,
 * centre and length are shared state: drawing limits them to a valid window and stores them back,
 * and the zoom calls change them for the next drawing. Draw also records which sample each column
 * shows, and the zoom calls use that record to turn a click into a new centre. A profile must
 * therefore be drawn before a click on it can be resolved.
 */
#include "optotune/controls/DrawLightProfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qln::optotune {

using controls::GdiTextOut;
using controls::TA_CENTER;
using controls::TA_RIGHT;
using controls::TA_TOP;

namespace {


// The limits start crossed over, so the first sample sets both. Callers skip empty spans, which
// would otherwise come back as low 255, high 0.
struct MinMax {
    int low = 255;
    int high = 0;
};

MinMax Envelope(const uint8_t* data, const ColumnSpan& span)
{
    MinMax m;
    for (int p = span.first; p <= span.last; ++p) {
        const int v = data[p];
        m.low = std::min(m.low, v);
        m.high = std::max(m.high, v);
    }
    return m;
}

}  // namespace

CDrawLPF::CDrawLPF(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    // The base version is called by name, so no column index is allocated for the placeholder
    // size.
    CBasicDrawItem::SetPosition(-1, -1, -1, -1);
}

void CDrawLPF::SetPosition(int x, int y, int width, int height)
{
    CBasicDrawItem::SetPosition(x, y, width, height);
    EnsureColumns(width);
}

// Only grows. A new array starts as zeros and keeps none of the old entries; the next Draw fills
// it again.
void CDrawLPF::EnsureColumns(int count)
{
    if (count <= m_iColumnCount)
        return;
    m_pColumnIndex = std::make_unique<int[]>(static_cast<size_t>(count));
    m_iColumnCount = count;
}

// Stores the limited zoom and centre back, so that later zoom steps start from the window really
// shown and not from a request out of range.
ProfileWindow CDrawLPF::TakeWindow(int length)
{
    const ProfileWindow window = ComputeProfileWindow(length, m_iZoom, m_iCentre);
    m_iZoom = window.zoom;
    m_iCentre = window.centre;
    m_iLength = std::max(length, 0);
    return window;
}

// The buffer is reused between draws and only grows, so it may be longer than count; the returned
// view is cut to count. The view ends with the next call that enlarges the buffer.
std::span<ColumnSpan> CDrawLPF::Spans(int length, int count, const ProfileWindow& window)
{
    if (count <= 0)
        return {};
    if (m_spans.size() < static_cast<size_t>(count))
        m_spans.resize(static_cast<size_t>(count));
    const std::span<ColumnSpan> spans(m_spans.data(), static_cast<size_t>(count));
    ComputeColumnSpans(length, count, window, spans);
    return spans;
}

void CDrawLPF::Draw(QPainter* dc, const uint8_t* data, int length, COLORREF colour)
{
    // Window and index are brought up to date before the early return, so the zoom state is
    // limited even when nothing can be painted.
    const ProfileWindow window = TakeWindow(length);
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    EnsureColumns(w);
    if (!dc || !data || length <= 0 || w <= 0)
        return;
    SelectPen(m_pControl, dc, colour);
    const std::span<ColumnSpan> spans = Spans(length, w, window);
    for (int i = 0; i < w; ++i) {
        const ColumnSpan& span = spans[static_cast<size_t>(i)];
        if (span.Empty()) {
            // -1 marks a column without a sample; a click there zooms but leaves the centre where
            // it is.
            m_pColumnIndex[static_cast<size_t>(i)] = -1;
            continue;
        }
        const MinMax m = Envelope(data, span);
        m_pColumnIndex[static_cast<size_t>(i)] = span.last;
        // The + 1 makes up for the end row that AddVertical leaves out. A flat column, with high
        // equal to low, still gets one pixel instead of vanishing.
        m_batch.AddVertical(x + i, y + ProfileValueOffset(m.high, h), y + ProfileValueOffset(m.low, h) + 1);
    }
    // Flush paints with the painter's current pen, so it has to come before DeletePen.
    m_batch.Flush(*dc);
    m_pControl->DeletePen(dc);
}

void CDrawLPF_90::Draw(QPainter* dc, const uint8_t* data, int length, COLORREF colour)
{
    const ProfileWindow window = TakeWindow(length);
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    EnsureColumns(w);
    // The profile runs along the height here; one row at the top and one at the bottom stay free
    // for the frame.
    const int rows = h - 2;
    if (!dc || !data || length <= 0 || rows <= 0)
        return;
    SelectPen(m_pControl, dc, colour);
    const std::span<ColumnSpan> spans = Spans(length, rows, window);
    // The scale 256 / (w - 3) is that of a profile w - 2 high.
    for (int r = 0; r < rows; ++r) {
        const ColumnSpan& span = spans[static_cast<size_t>(r)];
        if (span.Empty())
            continue;
        const MinMax m = Envelope(data, span);
        // The index is sized by the width, while r counts rows, so a plot taller than the index
        // leaves its last rows unrecorded.
        if (r < m_iColumnCount)
            m_pColumnIndex[static_cast<size_t>(r)] = span.last;
        // With y = 0 and h = 100 there are 98 rows: top-down r = 0 lands on row 1 and r = 97 on
        // row 98, bottom-up the other way round. Rows 0 and 99 stay untouched.
        const int row = m_bTopDown ? y + 1 + r : y + h - 2 - r;
        m_batch.AddHorizontal(row, x + 1 + ProfileValueOffset(m.high, w - 2), x + 2 + ProfileValueOffset(m.low, w - 2));
    }
    m_batch.Flush(*dc);
    m_pControl->DeletePen(dc);
}

// The rectangle is filled, so the frame has to be drawn before the level lines and the profile, or
// it covers them.
void CDrawLPF::DrawFrame(QPainter* dc, COLORREF fill)
{
    if (!dc)
        return;
    SelectPen(m_pControl, dc, kBlack);
    m_pControl->SelectNewBrush(dc, fill);
    Rectangle(*dc, m_iLeft, m_iTop, m_iLeft + m_iCx, m_iTop + m_iCy);
}

void CDrawLPF::DrawLevelLines(QPainter* dc, COLORREF colour)
{
    if (!dc)
        return;
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    SelectPen(m_pControl, dc, colour);
    for (int level = 20; level <= 240; level += 20) {
        const int c = LevelLineOffset(h, level);
        m_batch.AddHorizontal(y + h - c, x + 1, x + w - 1);
        // Levels 100 and 200 get a second row just below, which makes them two pixels thick.
        if (level == 100 || level == 200)
            m_batch.AddHorizontal(y + h - c + 1, x + 1, x + w - 1);
    }
    m_batch.Flush(*dc);
}

void CDrawLPF::DrawClassBand(QPainter* dc, const uint8_t* codes, int length)
{
    if (!codes || length <= 0)
        return;
    // The band clamps the window but leaves the profile's length for the zoom.
    const int profileLength = m_iLength;
    const ProfileWindow window = TakeWindow(length);
    // ZoomInAt tests its limit against m_iLength, so a band of another length must not leave its
    // own there.
    m_iLength = profileLength;
    const int w = m_iCx;
    EnsureColumns(w);
    if (!dc || w <= 0)
        return;
    const std::span<ColumnSpan> spans = Spans(length, w, window);
    // Needed beside current, because the first colour could equal its starting value 0 and would
    // then get no pen.
    bool penSelected = false;
    COLORREF current = 0;
    for (int i = 0; i < w; ++i) {
        const ColumnSpan& span = spans[static_cast<size_t>(i)];
        uint8_t code = 0;
        // The last non-zero code in the column wins: 0, 3, 0, 5, 0 gives 5. A mark narrower than a
        // pixel thus still shows when zoomed out.
        for (int p = span.first; p <= span.last; ++p)
            if (codes[p] != 0)
                code = codes[p];
        if (code == 0)
            continue;
        const COLORREF colour = ClassColour(code);
        if (!penSelected || colour != current) {
            // The columns of the previous colour go with its pen.
            m_batch.Flush(*dc);
            SelectPen(m_pControl, dc, colour);
            current = colour;
            penSelected = true;
        }
        m_batch.AddVertical(m_iLeft + i, m_iTop + 1, m_iTop + m_iCy - 1);
    }
    m_batch.Flush(*dc);
    if (penSelected)
        m_pControl->DeletePen(dc);
}

// False means the point lies outside the recorded columns. A column without a sample still returns
// true, with the centre unchanged.
bool CDrawLPF::CentreOnColumn(int x)
{
    const int column = x - m_iLeft;
    if (column < 0 || column >= m_iColumnCount || !m_pColumnIndex)
        return false;
    const int index = m_pColumnIndex[static_cast<size_t>(column)];
    if (index >= 0)
        m_iCentre = index;
    return true;
}

void CDrawLPF::ZoomInAt(int x)
{
    if (!CentreOnColumn(x))
        return;
    const int zoom = std::max(m_iZoom, 1);
    // Doubles, 1 to 2 to 4, while CanZoomIn allows it for the length last drawn. The centre moves
    // to the clicked sample even when the zoom stays.
    m_iZoom = CanZoomIn(zoom, m_iLength) ? zoom * 2 : zoom;
}

void CDrawLPF::ZoomOutAt(int x)
{
    if (!CentreOnColumn(x))
        return;
    // Halves down to 1 and stays there: 4, 2, 1, 1.
    m_iZoom = std::max(m_iZoom / 2, 1);
}

int CLensCorrectionResult::Points() const
{
    // Keeps a count that is negative or larger than the array from driving the loops past its
    // ends.
    return std::clamp(pointCount, 0, static_cast<int>(positions.size()));
}

bool CDrawLensCorrection::OnClick(unsigned /*flags*/, QPoint /*point*/)
{
    return false;
}

void CDrawLensCorrection::Draw(const CLensCorrectionResult* a, const CLensCorrectionResult* b, QPainter* dc, int x,
                               int y, int w, int h)
{
    if (!dc)
        return;
    CBasicTestControl* owner = m_pControl;
    SelectPen(owner, dc, kBlack);
    owner->SelectNewBrush(dc, kWhite);
    // The margin is a tenth, rounded down, on both sides: w = 205 gives margins of 20 and pw =
    // 165, which equals right - left.
    const int left = x + w / 10;
    const int top = y + h / 10;
    const int right = x + w - w / 10;
    const int bottom = y + h - h / 10;
    const int pw = w - 2 * (w / 10);
    const int ph = h - 2 * (h / 10);
    Rectangle(*dc, left, top, right, bottom);
    dc->setBackgroundMode(Qt::TransparentMode);
    const auto validCamera = [](const CLensCorrectionResult* r) { return r && r->camera >= 0 && r->camera <= 7; };
    if (validCamera(a)) {
        // The camera letter nearly fills the plot and is drawn first, so that grid and curves lie
        // over it. The limit of 1 keeps the font height positive in a tiny plot.
        owner->SelectNewFont(dc, std::max(ph - 5, 1), "MS Shell Dlg", 400);
        const char letter[2] = {static_cast<char>('A' + a->camera), 0};
        GdiTextOut(*dc, left + pw / 2, top + 2, letter, Rgb(230, 230, 230), TA_CENTER | TA_TOP);
    }
    // The small font is selected before the height is read, because the axis labels are placed by
    // that height and not by the big letter's.
    owner->SelectNewFont(dc, 12, "MS Shell Dlg", 400);
    const int e = owner->m_iFontHeight;
    SelectPen(owner, dc, Rgb(200, 200, 200));
    for (int i = -5; i <= 5; ++i) {
        // The cast cuts towards zero, so the lines lie evenly about the middle: ph = 96 puts i = 1
        // at +9 and i = -1 at -9.
        const int yi = top + ph / 2 + static_cast<int>(ph / 10.0 * i);
        Line(*dc, left - 4, yi, right, yi);
        char label[32];
        // Labels fall from 2.5 at the top to -2.5 at the bottom; the tiny offset disappears in the
        // rounding to one decimal.
        std::snprintf(label, sizeof label, "%.1f", 0.00001 - i * 0.5);
        GdiTextOut(*dc, left - 5, yi - e / 2, label, Rgb(100, 100, 100), TA_RIGHT | TA_TOP);
    }
    GdiTextOut(*dc, left, top - 3 * e / 2, "Pix", kBlack, TA_CENTER | TA_TOP);
    const bool aHasPoints = validCamera(a) && a->Points() > 0;
    for (int i = 1; i <= 15; ++i) {
        int bx = left + static_cast<int>(pw * 0.0625 * i);
        // Without points the 15 lines split the plot into equal sixteenths. With points they
        // follow a's boundaries: 1000 of a camera width of 2000, with pw = 800, lies 400 from the
        // left. The product is taken in 64 bits so it cannot overflow an int.
        if (aHasPoints)
            bx = left + (a->cameraWidth == 0 || pw == 0
                             ? 0
                             : static_cast<int>(static_cast<int64_t>(a->boundaries[static_cast<size_t>(i)]) * pw /
                                                a->cameraWidth));
        Line(*dc, bx, top + 1, bx, bottom - 1);
    }
    SelectPen(owner, dc, kBlack);
    const int centre = top + ph / 2;
    Line(*dc, left, centre, right, centre);
    const std::array<std::pair<const CLensCorrectionResult*, COLORREF>, 2> results{
        {{a, Rgb(200, 0, 0)}, {b, Rgb(0, 200, 0)}}};
    for (const auto& [r, colour] : results) {
        // A camera of no width, a plot of no width or a camera outside A-H has no curve.
        if (!validCamera(r) || r->Points() == 0 || r->cameraWidth == 0 || pw == 0)
            continue;
        const int count = r->Points();
        SelectPen(owner, dc, kBlack);
        for (int k = 0; k < count; ++k) {
            const int px = left + LensX(r->positions[static_cast<size_t>(k)], pw, r->cameraWidth);
            Line(*dc, px, centre + 1, px, centre - 2);
        }
        // Two positions have one spacing between them, which is a single vertex and no line.
        if (count <= 2)
            continue;
        SelectPen(owner, dc, colour);
        CPolyline curve(*dc);
        for (int k = 0; k + 1 < count; ++k) {
            const double p0 = r->positions[static_cast<size_t>(k)];
            const double p1 = r->positions[static_cast<size_t>(k) + 1];
            // A vertex sits midway between two neighbouring positions, and its height comes from
            // their spacing: positions 100 and 140 are plotted at 120. Five positions give four
            // vertices.
            const int px = left + LensX((p0 + p1) / 2, pw, r->cameraWidth);
            const int py = centre - LensSpacingY(p0, p1, r->resolution, ph);
            if (k == 0)
                curve.MoveTo(px, py);
            else
                curve.LineTo(px, py);
        }
    }
    owner->DeleteFont(dc);
}

}  // namespace qln::optotune

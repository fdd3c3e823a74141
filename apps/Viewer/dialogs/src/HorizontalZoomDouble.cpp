/*
 * Draws several curves over one shared index axis, with a slider bar above the plot and a
 * clickable legend to its left. Channel 0 sets m_iDataLength, and together with m_iZoom and
 * m_iCenter that determines the indices on show. DrawTest paints the picture and stores the plot
 * size, thumb, arrow boxes and text height; the mouse handlers test clicks against these, change
 * zoom, centre or channel visibility, and redraw. The margins and slider band are worked out again
 * in the handlers, so their fractions of the control's size must match those in DrawTest.
 */
#include "viewer/dialogs/HorizontalZoomDouble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "optotune/controls/ControlPrint.h"

namespace qln::viewer {

using controls::GdiLine;
using controls::GdiRect;
using controls::GdiRectangle;
using controls::GdiTextOut;
using controls::Rgb;

namespace {

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kSliderColour = Rgb(150, 150, 255);
constexpr COLORREF kArrowColour = Rgb(150, 255, 150);
constexpr COLORREF kThumbColour = Rgb(0, 255, 0);
constexpr COLORREF kGridColour = Rgb(200, 200, 200);
constexpr COLORREF kWaitColour = Rgb(255, 0, 0);
// Curve points stay in a range any drawing surface takes; a value far off
// the plot (or not a number) lands there instead of overflowing the cast.
constexpr double kMaxOffset = 1.0e6;

// The right and bottom edges are excluded, so rectangles that share an edge do not both claim a
// point.
bool InRect(const GdiRect& r, QPoint p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

void FilledBox(QPainter& dc, COLORREF colour, int left, int top, int right, int bottom)
{
    dc.save();
    dc.setPen(controls::MakePen(controls::PS_SOLID, colour, 1));
    dc.setBrush(QBrush(controls::ColorFromRef(colour)));
    GdiRectangle(dc, left, top, right, bottom);
    dc.restore();
}

// format must take exactly one double. Text longer than 63 characters is cut by snprintf, not
// written past the buffer.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

CHorizontalZoomDouble_Control::CHorizontalZoomDouble_Control(QWidget* parent) : CSymbolTestControl(parent)
{
    for (int row = 0; row < kChannels; ++row)
        m_channels[static_cast<size_t>(row)].colour = DefaultColour(row);
}

CHorizontalZoomDouble_Control::~CHorizontalZoomDouble_Control() = default;

COLORREF CHorizontalZoomDouble_Control::DefaultColour(int row)
{
    static constexpr COLORREF cycle[3] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
    // The remainder of a negative number is negative in C++, so 3 is added before the second
    // remainder: row -1 gives (-1 + 3) % 3 = 2.
    return cycle[((row % 3) + 3) % 3];
}

// Replaces a channel's name, colour and a copy of its values, so the caller may release its array
// afterwards. A row out of range is ignored, and null or empty input leaves that part cleared. The
// channel becomes visible again, but nothing is redrawn here.
void CHorizontalZoomDouble_Control::SetChannel(int row, const char* name, COLORREF colour, const double* values,
                                               int count)
{
    if (row < 0 || row >= kChannels)
        return;
    Channel& c = m_channels[static_cast<size_t>(row)];
    c.name.clear();
    c.values.clear();
    c.show = true;
    if (name && *name)
        c.name = name;
    if (values && count > 0)
        c.values.assign(values, values + count);
    c.colour = colour;
    c.count = count;
    // Channel 0 defines the axis for all channels, so setting it drops the current zoom and
    // returns to the whole range. Length 1000 gives zoom 1 and centre 500.
    if (row == 0) {
        m_iDataLength = count;
        m_iZoom = 1;
        m_iCenter = count / 2;
    }
}

void CHorizontalZoomDouble_Control::PrintContent(QPainter* dc, int /*copyIndex*/)
{
    optotune::PrintControlPicture(this, dc, true);
}

// Number of indices on show, rounded down: length 1000 at zoom 4 gives 250. An unset zoom counts
// as the whole length instead of dividing by zero.
int CHorizontalZoomDouble_Control::ViewWidth() const
{
    return m_iZoom > 0 ? m_iDataLength / m_iZoom : m_iDataLength;
}

// The upper limit is applied last, so it wins if the limits ever cross.
void CHorizontalZoomDouble_Control::ClampCenter(int lo, int hi)
{
    if (m_iCenter < lo)
        m_iCenter = lo;
    if (m_iCenter > hi)
        m_iCenter = hi;
}

// Works out the index range on show and the pixels per index, or returns false when there is
// nothing to span. Length 1000, zoom 4 and centre 500 give 375 to 625; a plot 1000 pixels wide
// then has a step of 4. It reads m_iPlotWidth, so DrawTest must have set that first.
bool CHorizontalZoomDouble_Control::CurrentView(View& view) const
{
    if (m_iZoom <= 0 || m_iDataLength <= 0)
        return false;
    const int half = m_iDataLength / m_iZoom / 2;
    view.first = std::max(m_iCenter - half, 0);
    // The end is inclusive, hence the - 1: with length 1000, zoom 1 and centre 500 the last index
    // is 999, not 1000.
    view.last = std::min(m_iCenter + half, m_iDataLength - 1);
    // One index (or a centre set outside the data) spans no width: the
    // pixels per index would divide by zero.
    if (view.last <= view.first)
        return false;
    view.step = static_cast<double>(m_iPlotWidth) / (view.last - view.first);
    return true;
}

int CHorizontalZoomDouble_Control::IndexX(const View& view, int index) const
{
    // The centre index sits in the middle of the plot and the others are offset from it. With
    // margin 100, plot width 1000, centre 500 and step 4, index 375 lands at 100 + 500 - 500 =
    // 100, the left edge.
    return m_iMarginX + m_iPlotWidth / 2 + static_cast<int>((index - m_iCenter) * view.step);
}

void CHorizontalZoomDouble_Control::DrawCurve(QPainter& dc, const Channel& channel, const View& view)
{
    const int ph = m_iPlotHeight;
    // A channel shorter than the data ends where its values end.
    const int last = std::min(view.last, static_cast<int>(channel.values.size()) - 1);
    // Fewer than two points make no line; this also covers a channel whose values end before the
    // view begins.
    if (last <= view.first)
        return;
    m_points.resize(last - view.first + 1);
    m_points[0] = QPoint(IndexX(view, view.first), m_iMarginY + ph / 2);
    // Ten value units fill the plot height, with zero in the middle. At height 400 a unit is 40
    // pixels, so 2.5 lies at 200 - 100 = 100 and 5 at the top edge.
    const double unit = ph / 10.0;
    for (int i = view.first + 1; i <= last; ++i) {
        double p = ph / 2 - unit * channel.values[static_cast<size_t>(i)];
        // Negated on purpose: every ordered comparison with NaN is false, so testing p <
        // -kMaxOffset would let NaN through to the integer cast.
        if (!(p > -kMaxOffset))
            p = -kMaxOffset;
        else if (p > kMaxOffset)
            p = kMaxOffset;
        int y = static_cast<int>(p);
        // Folds an off-plot point back by whole plot heights. At height 400, -30 moves up by one
        // height to 370, and 950 drops by two to 150; 400 itself stays, as the lower edge belongs
        // to the plot.
        if (channel.wrap && ph > 0) {
            // Into 0..ph as adding or subtracting ph as often as needed does.
            if (y < 0)
                y += ((-y + ph - 1) / ph) * ph;
            else if (y > ph)
                y -= ((y - 1) / ph) * ph;
        }
        m_points[i - view.first] = QPoint(IndexX(view, i), m_iMarginY + y);
    }
    dc.save();
    dc.setPen(controls::MakePen(controls::PS_SOLID, channel.colour, 1));
    dc.drawPolyline(m_points);
    dc.restore();
}

// Paints from back to front, so later steps cover earlier ones. False means there was no painter;
// having no data still counts as success and leaves the frame, slider and scale.
bool CHorizontalZoomDouble_Control::DrawTest(QPainter* dc, int right, int bottom)
{
    if (!dc)
        return false;
    QPainter& p = *dc;
    // 1. Background, margins and the plot frame.
    controls::GdiFillRect(p, 0, 0, right, bottom, controls::StockBrush(controls::WHITE_BRUSH));
    const int mx = right / 10;
    const int my = bottom / 10;
    // Margins and plot size are stored before anything else uses them: CurrentView, IndexX and
    // DrawCurve take their geometry from these members rather than from arguments.
    m_iMarginX = mx;
    m_iMarginY = my;
    m_rcPlot = {mx, my, right - mx, bottom - my};
    p.save();
    p.setPen(controls::MakePen(controls::PS_SOLID, kBlack, 1));
    p.setBrush(Qt::NoBrush);
    GdiRectangle(p, mx, my, right - mx, bottom - my);
    p.restore();
    p.setBackgroundMode(Qt::TransparentMode);
    const int pw = right - 2 * mx;
    const int ph = bottom - 2 * my;
    m_iPlotWidth = pw;
    m_iPlotHeight = ph;

    // 2. Slider bar and its arrow boxes.
    const int x1 = mx;
    const int x2 = right - mx;
    // The band lies in the top margin, centred at a twentieth of the height: a height of 400 gives
    // 10 to 30. InBand repeats this sum and has to change with it.
    const int y1 = bottom / 20 - bottom / 40;
    const int y2 = bottom / 40 + bottom / 20;
    m_iSliderLeft = x1;
    m_iSliderRight = x2;
    m_iSliderTop = y1;
    m_iSliderBottom = y2;
    FilledBox(p, kSliderColour, x1, y1, x2, y2);
    // Squares as wide as the band is high, just outside either end of the slider. They are kept
    // for the hit tests in OnLButtonUp.
    m_rcLeftArrow = {x1 + y1 - y2, y1, x1, y2};
    m_rcRightArrow = {x2 + 1, y1, x2 + y2 - y1, y2};
    FilledBox(p, kArrowColour, m_rcLeftArrow.left, m_rcLeftArrow.top, m_rcLeftArrow.right, m_rcLeftArrow.bottom);
    FilledBox(p, kArrowColour, m_rcRightArrow.left, m_rcRightArrow.top, m_rcRightArrow.right,
              m_rcRightArrow.bottom);

    // 3. The thumb: the view's share of the data, at its centre.
    int w = m_iZoom < 1 ? pw : pw / m_iZoom;
    // At high zoom the share rounds down towards nothing; five pixels keep the thumb visible and
    // possible to grab.
    w = std::max(w, 5);
    // The product is taken in 64 bits, since plot width times centre can exceed an int for long
    // data. With plot width 800, length 1000, zoom 4 and centre 250, the thumb is 200 wide around
    // margin + 200.
    const int g = m_iDataLength < 1
                      ? mx + pw / 2
                      : mx + static_cast<int>(static_cast<long long>(pw) * m_iCenter / m_iDataLength);
    // A negative centre or length has no place on the bar, so the thumb fills it.
    if (m_iCenter < 0 || m_iDataLength < 0)
        m_rcThumb = {x1, y1 + 1, x2, y2};
    else
        m_rcThumb = {g - w / 2, y1 + 1, g + w - w / 2, y2};
    FilledBox(p, kThumbColour, m_rcThumb.left, m_rcThumb.top, m_rcThumb.right, m_rcThumb.bottom);

    // 4. Grid and zero line.
    p.save();
    p.setPen(controls::MakePen(controls::PS_SOLID, kGridColour, 1));
    // Nineteen lines cut the plot height into twenty equal parts. They stop one pixel inside the
    // frame so as not to paint over it; the middle one is then covered by the black zero line.
    for (int i = -9; i <= 9; ++i) {
        const int y = bottom / 2 - static_cast<int>((bottom - 2 * my) / 20.0 * i);
        GdiLine(p, mx + 1, y, right - mx - 1, y);
    }
    p.setPen(controls::MakePen(controls::PS_SOLID, kBlack, 1));
    GdiLine(p, mx, bottom / 2, right - mx, bottom / 2);
    p.restore();

    // 5. The value scale.
    SelectNewFont(dc, bottom / 25, "Courier New", 400);
    const int lh = QFontMetrics(p.font()).height();
    // Kept for OnLButtonUp, which divides by it to find the legend line under a click; the legend
    // below is spaced by the same height.
    m_iTextLineHeight = lh;
    const int sx = right - mx + 5;
    GdiTextOut(p, sx, my - lh / 2, Format("%4.1f pix", m_dTopValue), kBlack, controls::TA_LEFT);
    GdiTextOut(p, sx, bottom / 2 - lh / 2, "0 pix", kBlack, controls::TA_LEFT);
    GdiTextOut(p, sx, bottom - my - lh / 2, Format("%4.1f pix", m_dBottomValue), kBlack, controls::TA_LEFT);

    // 6. Waiting: the message instead of the curves.
    if (m_bWaiting) {
        SelectNewFont(dc, bottom / 20, "Courier New", 400);
        const int wh = QFontMetrics(p.font()).height();
        GdiTextOut(p, right / 2, bottom / 4, "Please Wait", kWaitColour, controls::TA_CENTER);
        if (!m_waitingText.empty())
            GdiTextOut(p, right / 2, bottom / 4 + wh, m_waitingText, kWaitColour, controls::TA_CENTER);
        return true;
    }

    // 7. The indices shown.
    View view;
    if (!CurrentView(view))
        return true;

    // 8. Background colours, one vertical line per coloured index.
    if (!m_backgroundColours.empty()) {
        p.save();
        // The colour list may be shorter than the data; indices beyond its end keep the white
        // background.
        const int end = std::min(view.last, static_cast<int>(m_backgroundColours.size()) - 1);
        for (int i = view.first; i <= end; ++i) {
            const COLORREF colour = static_cast<COLORREF>(m_backgroundColours[static_cast<size_t>(i)]);
            if (colour == kNoColour)
                continue;
            p.setPen(controls::MakePen(controls::PS_SOLID, colour, 1));
            const int x = IndexX(view, i);
            GdiLine(p, x, my + ph - 1, x, my + 1);
        }
        p.restore();
    }

    // 9. Legend and curves.
    for (int c = 0; c < kChannels; ++c) {
        const Channel& channel = m_channels[static_cast<size_t>(c)];
        // Names are drawn for hidden channels too, so that a click on the legend can bring them
        // back.
        if (!channel.name.empty())
            GdiTextOut(p, 5, my + c * lh, channel.name, channel.colour, controls::TA_LEFT);
        if (!channel.values.empty() && m_iDataLength > 1 && channel.show)
            DrawCurve(p, channel, view);
    }

    // 10. Cross marks at the top of the plot.
    for (const int index : m_marks)
        if (index >= view.first && index <= view.last)
            DrawCrossMark(dc, IndexX(view, index), my + 10, 3, 1);
    return true;
}

// Whether y lies in the slider band. Both ends count, unlike in InRect.
bool CHorizontalZoomDouble_Control::InBand(int y) const
{
    const int h = GetHeight();
    return y >= h / 20 - h / 40 && y <= h / 40 + h / 20;
}

// Left empty: zooming, paging and the legend act on button release.
void CHorizontalZoomDouble_Control::OnLButtonDblClk(unsigned, QPoint) {}

// Grabs the thumb and nothing more; OnMouseMove does the dragging and OnLButtonUp ends it.
void CHorizontalZoomDouble_Control::OnLButtonDown(unsigned, QPoint point)
{
    if (InRect(m_rcThumb, point))
        m_bDragging = true;
}

// Moves the view while the thumb is dragged, then writes the index under the pointer into the top
// left corner.
void CHorizontalZoomDouble_Control::OnMouseMove(unsigned, QPoint point)
{
    const int W = GetWidth();
    const int H = GetHeight();
    if (m_channels[0].values.empty() || m_iDataLength < 2 || W <= 0)
        return;
    const int mx = W / 10;
    const int my = H / 10;
    const int span = W - 2 * mx;
    if (span <= 0)
        return;
    const int x = point.x();
    const int y = point.y();
    if (m_bDragging) {
        const int half = ViewWidth() / 2;
        // Maps the slider position to an index: with width 1000, margin 100 and length 1000, x 300
        // gives 200 * 1000 / 800 = 250. The next lines keep half a view free at both ends.
        int index = static_cast<int>(static_cast<long long>(x - mx) * m_iDataLength / span);
        index = std::max(index, half);
        m_iCenter = std::min(index, m_iDataLength - half);
        // Redrawn before the index is written, because a redraw would wipe the text out again.
        RedrawNow();
    }
    if (x >= mx && x <= W - mx && y >= my && y <= H - my) {
        // Offset from the middle of the plot, scaled to the view and added to the centre. A view
        // of 250 on a span of 800 with the pointer 200 pixels right of the middle gives 62 past
        // the centre.
        const int index = static_cast<int>(static_cast<long long>(ViewWidth()) * (x - W / 2) / span) + m_iCenter;
        if (index >= 0) {
            char text[32];
            std::snprintf(text, sizeof text, "  %d  ", index);
            // Stays in the picture until the next redraw.
            WithImage([&](QPainter& dc) {
                dc.save();
                dc.setFont(controls::MakeFont(H / 25, "Courier New", 400));
                // The opaque background makes a new number cover the old one in the stored
                // picture; the spaces around the text widen the covered area for when the number
                // gets shorter.
                dc.setBackgroundMode(Qt::OpaqueMode);
                dc.setBackground(QBrush(Qt::white));
                GdiTextOut(dc, 5, 2, text, kBlack, controls::TA_LEFT);
                dc.restore();
            });
            update();
        }
    }
}

// Handles a release by area: the legend toggles a channel, the arrows step the view, the bar
// beside the thumb moves it by a full view, and the plot zooms in.
void CHorizontalZoomDouble_Control::OnLButtonUp(unsigned, QPoint point)
{
    const int W = GetWidth();
    const int H = GetHeight();
    if (W <= 0 || m_iDataLength <= 0)
        return;
    m_bDragging = false;
    const int mx = W / 10;
    const int my = H / 10;
    const int x = point.x();
    const int y = point.y();
    const int view = ViewWidth();
    const int half = view / 2;
    // The left arrow box lies in the legend column; above the plot a click
    // there is the arrow's (no legend line begins above the plot's top).
    if (x > 4 && x <= mx && y >= my) {
        const int lh = m_iTextLineHeight;
        // Zero until the first drawing, which would otherwise mean a division by zero.
        if (lh > 0) {
            // With the plot top at 40 and a line height of 16, y 75 gives 35 / 16 = 2, the third
            // legend line. Clicks below the last channel do nothing.
            const int line = (y - my) / lh;
            if (line < kChannels)
                m_channels[static_cast<size_t>(line)].show = !m_channels[static_cast<size_t>(line)].show;
        }
    } else if (x < mx || x > W - mx) {
        // An arrow moves a tenth of the view, but at least one index so that it still works on
        // very narrow views.
        const int step = std::max(view / 10, 1);
        if (InRect(m_rcLeftArrow, point) && InBand(y)) {
            m_iCenter -= step;
            ClampCenter(half, m_iDataLength - half);
        } else if (InRect(m_rcRightArrow, point) && InBand(y)) {
            m_iCenter += step;
            if (m_iCenter < half)
                m_iCenter = view / 4;
            if (m_iCenter > m_iDataLength - half)
                m_iCenter = m_iDataLength - half;
        }
    } else {
        if (InBand(y)) {
            if (x < m_rcThumb.left)
                m_iCenter -= view;
            else if (x >= m_rcThumb.right)
                m_iCenter += view;
            ClampCenter(half, m_iDataLength - half);
        }
        // Views narrower than kMinZoomView are not zoomed further, and the last test guards the
        // division below.
        if (y >= my && y <= H - my && view >= kMinZoomView && W - 2 * mx > 0) {
            m_iCenter += static_cast<int>(static_cast<long long>(view) * (x - W / 2) / (W - 2 * mx));
            // A quarter of the present view is half of the coming one, so the zoomed view stays
            // inside the data. With length 1000, zoom 1, width 1000 and margin 100, a click at x
            // 300 moves the centre from 500 to 250, and zoom 2 then shows 0 to 500.
            ClampCenter(view / 4, m_iDataLength - view / 4);
            m_iZoom = m_iZoom > 0 ? m_iZoom * 2 : 2;
        }
    }
    Redraw();
}

void CHorizontalZoomDouble_Control::OnRButtonDblClk(unsigned, QPoint) {}

void CHorizontalZoomDouble_Control::OnRButtonDown(unsigned, QPoint) {}

// Zooms out one step around the present centre, for a release inside the plot only.
void CHorizontalZoomDouble_Control::OnRButtonUp(unsigned, QPoint point)
{
    const int W = GetWidth();
    const int H = GetHeight();
    const int mx = W / 10;
    const int my = H / 10;
    const int x = point.x();
    const int y = point.y();
    // An unset zoom (no data yet) has nothing to zoom out of.
    if (x < mx || x > W - mx || y < my || y > H - my || m_iZoom == 1 || m_iZoom <= 0)
        return;
    const int v = m_iDataLength / m_iZoom;
    // The present view is half as wide as the next one, so its full width is the room needed on
    // both sides. Length 1000 at zoom 4 gives 250, so the centre is kept within 250 to 750 before
    // zoom 2 shows 500 indices.
    ClampCenter(v, m_iDataLength - v);
    m_iZoom = std::max(m_iZoom / 2, 1);
    Redraw();
}

}  // namespace qln::viewer

/*
 * Draws the selected sweep of a star test as zoomable curves and turns mouse input into a sweep
 * choice, a picture request or a zoom step. BuildCurves hands the selected sweep to the base
 * class's channels and has to run after the selection or the data changes; DrawTest lets the base
 * paint them and adds list, axis and symbols. Drawing also stores the line height and the symbol's
 * rectangle, against which later clicks are tested. In picture mode a mouse move records the row
 * and the click passes it to m_pfnRow.
 */
#include "viewer/dialogs/StarTestPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "controls/SymbolPainter.h"
#include "optotune/controls/ControlPrint.h"

namespace qln::viewer {

using controls::GdiLine;
using controls::GdiRect;
using controls::GdiTextOut;
using controls::Rgb;

namespace {

constexpr COLORREF kBlack = Rgb(0, 0, 0);
constexpr COLORREF kRed = Rgb(255, 0, 0);
constexpr COLORREF kGreen = Rgb(0, 255, 0);

// The right and bottom edges count as outside, so an all-zero rectangle contains no point.
bool InRect(const GdiRect& r, QPoint p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

// Text longer than 127 characters is cut, as snprintf keeps the last byte for the terminator.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Every segment of every sweep within its limit.
bool AllWithin(const CStarTest& test)
{
    // The counts are capped by the array sizes before they are used as bounds. A test without
    // segments counts as within.
    const int sweeps = std::min(test.m_SweepCount, CStarTest::kSweeps);
    for (int j = 0; j < sweeps; ++j) {
        const StarTestSweep& s = test.Sweep(j);
        const int n = std::min<int>(s.segmentCount, static_cast<int>(s.segments.size()));
        for (int k = 0; k < n; ++k)
            if (!s.segments[static_cast<size_t>(k)].within)
                return false;
    }
    return true;
}

}  // namespace

CA2_StarTest_Control::CA2_StarTest_Control(QWidget* parent) : CHorizontalZoomDouble_Control(parent) {}

CA2_StarTest_Control::~CA2_StarTest_Control() = default;

// Empties every channel first. Without a valid selection the plot therefore stays blank, and an
// averaged sweep, which fills rows 0 and 1 only, keeps no curves of a measured one.
void CA2_StarTest_Control::BuildCurves()
{
    for (int c = 0; c < kChannels; ++c) {
        SetChannel(c, "", DefaultColour(c), nullptr, 0);
        m_channels[static_cast<size_t>(c)].show = false;
        m_channels[static_cast<size_t>(c)].wrap = false;
    }
    m_backgroundColours = {};
    m_marks.clear();
    if (!m_pStarTest)
        return;
    CStarTest& test = *m_pStarTest;
    const int selected = test.m_Selected;
    if (selected < 0 || selected >= CStarTest::kSweeps)
        return;
    StarTestSweep& s = test.Sweep(selected);
    // A Length of 1200 with a capacity of 1000 gives 1000 rows; a negative Length gives none.
    const int n = std::max(0, std::min(s.Length, s.Capacity()));
    // The show flag is only a starting state, which OnLButtonUp may replace with the visibility
    // remembered for this kind of sweep.
    const auto set = [&](int row, const char* name, COLORREF colour, const std::vector<double>& values, bool show,
                         bool wrap) {
        SetChannel(row, name, colour, values.data(), n);
        m_channels[static_cast<size_t>(row)].show = show;
        m_channels[static_cast<size_t>(row)].wrap = wrap;
    };
    if (s.AvgResult) {
        // An averaged sweep keeps its spread per row where a measured one
        // keeps its speed.
        set(0, "X-vib-avg", Rgb(100, 100, 100), s.xSegmentValue, true, false);
        set(1, "Std Dev", Rgb(255, 0, 0), s.scanSpeed, true, false);
    } else {
        // The Y curves are passed on in either case, but start out visible only when Y was
        // analysed.
        const bool y = test.m_bAnalyseY;
        set(0, "X-vib", Rgb(0, 0, 255), s.xVib, true, false);
        set(1, "X-vib-avg", Rgb(100, 100, 100), s.xSegmentValue, true, false);
        set(2, "Y-vib", Rgb(0, 255, 0), s.yVib, y, false);
        set(3, "Y-vib-avg", Rgb(0, 0, 0), s.ySegmentValue, y, false);
        set(4, "Wide Line", Rgb(255, 0, 255), s.wideLineDrift, false, true);
        set(5, "Wide L.Org", Rgb(255, 127, 255), s.wideLineDeviation, false, true);
        set(6, "Scan Speed", Rgb(255, 0, 0), s.scanSpeed, false, false);
        set(7, "X Line Width", Rgb(0, 127, 255), s.xLineWidth, false, false);
        set(8, "Y Line Width", Rgb(127, 127, 255), s.yLineWidth, false, false);
        // The span refers to the sweep's rowColour without copying it, so the curves must be built
        // again after the sweep has been reread.
        m_backgroundColours = std::span<const int>(s.rowColour.data(), static_cast<size_t>(n));
    }
    m_dTopValue = 5.0;
    m_dBottomValue = -5.0;
    // Each segment out of its limit puts a mark at its centre row, and one mark is enough to clear
    // s.pass, which DrawSweepList uses for the text colour. Only the selected sweep's flag is
    // renewed here.
    const int segments = std::min<int>(s.segmentCount, static_cast<int>(s.segments.size()));
    for (int k = 0; k < segments; ++k)
        if (!s.segments[static_cast<size_t>(k)].within)
            m_marks.push_back(s.segments[static_cast<size_t>(k)].centreRow);
    s.pass = m_marks.empty() ? 1 : 0;
}

// Must agree with the layout in DrawSweepList and the division in OnLButtonUp. With a height of
// 400 and lines of 16, sweep 2 starts at 200 + 32 = 232.
int CA2_StarTest_Control::ListLineTop(int sweep) const
{
    return GetHeight() / 2 + sweep * m_iTextLineHeight;
}

// A line holds the resolution, c or m for colour or not, and a < for the selected sweep: "600 c<"
// is a selected colour sweep of resolution 600. Text colour and cross are separate signs, the
// first from s.pass and the second from CheckSweep.
void CA2_StarTest_Control::DrawSweepList(QPainter& dc, int /*width*/, int height)
{
    const CStarTest& test = *m_pStarTest;
    const int lh = m_iTextLineHeight;
    const int sweeps = std::min(test.m_SweepCount, CStarTest::kSweeps);
    for (int j = 0; j < sweeps; ++j) {
        const StarTestSweep& s = test.Sweep(j);
        const int y = height / 2 + j * lh;
        const std::string text =
            Format("%d %c%c", s.Resolution, s.colour ? 'c' : 'm', j == test.m_Selected ? '<' : ' ');
        GdiTextOut(dc, 15, y, text, s.pass ? kBlack : kRed, controls::TA_LEFT);
        // Failed, not analysed or too few segments, whatever the limits said.
        if (test.CheckSweep(s) != 0)
            DrawCrossMark(&dc, 7, y + lh / 2, 3, 1);
    }
}

void CA2_StarTest_Control::DrawDistanceAxis(QPainter& dc, int /*height*/)
{
    // DrawTest has checked m_Selected against kSweeps before it calls this.
    const StarTestSweep& s = m_pStarTest->Sweep(m_pStarTest->m_Selected);
    const double R = s.Resolution;
    // A sweep without a resolution has no distances.
    if (!(R > 0))
        return;
    const double c = m_iCenter;
    const double v = ViewWidth();
    const int left = m_rcPlot.left;
    const int right = m_rcPlot.right;
    const int bottom = m_rcPlot.bottom;
    dc.save();
    dc.setPen(controls::MakePen(controls::PS_SOLID, kBlack, 1));
    for (int i = 0; i <= 4; ++i) {
        // Rows divided by the resolution and multiplied by 2.54 give centimetres, with i going
        // from the view's left edge to its right in quarters. For 6000 rows in view, resolution
        // 600 and centre row 3000, the labels are 0, 6, 12, 19 and 25 cm.
        const double cm = (v / R * 0.25 * (i - 2) + c / R) * 2.54;
        // Clamped before the cast, since converting a double beyond the range of int is undefined.
        // Places before row 0 are labelled 0.
        const int value = std::max(0, static_cast<int>(std::clamp(cm, -1.0e9, 1.0e9)));
        const int x = left + static_cast<int>((right - left) * 0.25 * i);
        GdiLine(dc, x, bottom, x, bottom + 5);
        const std::string text = i == 4 ? Format("%d cm", value) : Format("%d", value);
        GdiTextOut(dc, x, bottom + 5, text, kBlack, controls::TA_CENTER);
    }
    dc.restore();
}

bool CA2_StarTest_Control::DrawTest(QPainter* dc, int width, int height)
{
    if (!CHorizontalZoomDouble_Control::DrawTest(dc, width, height))
        return false;
    // The drawing replaced the picture: no cursor cross is left in it.
    m_bCursorShown = false;
    // Emptied up front, so an early return below leaves no clickable symbol from the drawing
    // before.
    m_rcPicture = {0, 0, 0, 0};
    if (!m_pStarTest || m_bWaiting)
        return true;
    CStarTest& test = *m_pStarTest;
    QPainter& p = *dc;
    SelectNewFont(dc, height / 25, "Courier New", 400);
    p.setBackgroundMode(Qt::TransparentMode);
    const int lh = QFontMetrics(p.font()).height();
    // Kept for OnLButtonUp, which divides by it to find the clicked list line.
    m_iTextLineHeight = lh;

    // 1. The sweep list.
    DrawSweepList(p, width, height);
    const int selected = test.m_Selected;
    if (selected < 0 || selected >= CStarTest::kSweeps)
        return true;
    const StarTestSweep& s = test.Sweep(selected);

    // 2. The application factor of the selected sweep.
    if (s.applicationFactor > 0)
        GdiTextOut(p, width / 2, height - lh - 1, Format("App.Fct. %6.2f (%d)", s.applicationFactor, s.worstSegment),
                   kBlack, controls::TA_CENTER);

    // 3. The cursor read-out.
    DrawCursorReadout();

    // 4. Only a sweep of some length gets the axis and the symbols.
    if (static_cast<int>(m_channels[0].values.size()) <= kMinAxisRows)
        return true;
    DrawDistanceAxis(p, height);

    const int plotHeight = m_rcPlot.bottom - m_rcPlot.top;
    // Halfway between the plot's right edge and the control's: a width of 1000 and a plot ending
    // at 900 give 950.
    const int sx = (width + m_rcPlot.right) / 2;
    // 5. The overall result.
    if (test.m_SweepCount > 1) {
        const int sy = m_rcPlot.top + plotHeight / 4;
        // The tick needs both every segment within its limit and a code of 0; without a result
        // pointer the segments alone decide.
        const int code = test.m_pResult ? *test.m_pResult : 0;
        if (AllWithin(test) && code == 0)
            controls::CSymbolPainter(this).DrawTickSymbol(dc, sx, sy, 9, 2, kGreen);
        else
            DrawCrossMark(dc, sx, sy, 9, 2);
    }

    // 6. The picture symbol of a scanned sweep.
    if (s.scanned) {
        const int sy = m_rcPlot.top + plotHeight * 3 / 4;
        // The rectangle is both the drawn box, 30 by 30 around the centre, and the area
        // OnLButtonUp tests to switch picture mode.
        m_rcPicture = {sx - 15, sy - 15, sx + 15, sy + 15};
        const COLORREF colour = m_bPictureMode ? kPictureModeColour : kPictureColour;
        p.save();
        p.setPen(controls::MakePen(controls::PS_SOLID, colour, 1));
        p.setBrush(QBrush(controls::ColorFromRef(colour)));
        controls::GdiRectangle(p, m_rcPicture.left, m_rcPicture.top, m_rcPicture.right, m_rcPicture.bottom);
        p.setPen(controls::MakePen(controls::PS_SOLID, kBlack, 1));
        GdiLine(p, sx - 10, sy, sx + 11, sy);
        GdiLine(p, sx, sy - 10, sx, sy + 11);
        p.restore();
    }
    return true;
}

// Called on mouse moves and again from DrawTest, so the read-out is still there after a redraw. A
// negative cursor row means there is nothing to show.
void CA2_StarTest_Control::DrawCursorReadout()
{
    const int W = GetWidth();
    const int H = GetHeight();
    if (m_channels[0].values.empty() || m_iDataLength < 2 || m_iCursorRow < 0 || H <= 0)
        return;
    const std::string row = Format("  %d  ", m_iCursorRow);
    const std::string cm = Format(" %4.1f cm ", m_dCursorCm);
    WithImage([&](QPainter& dc) {
        dc.save();
        dc.setFont(controls::MakeFont(H / 25, "Courier New", 400));
        // The opaque white background and the blanks around the numbers paint over the previous
        // read-out, since mouse moves come here without a full redraw.
        dc.setBackgroundMode(Qt::OpaqueMode);
        dc.setBackground(QBrush(Qt::white));
        const int lh = QFontMetrics(dc.font()).height();
        GdiTextOut(dc, W / 20, 2, row, kBlack, controls::TA_CENTER);
        GdiTextOut(dc, W / 20, 2 + lh, cm, kBlack, controls::TA_CENTER);
        dc.restore();
    });
    update();
}

// Leaves out a tenth on each side, borders included: at a width of 1000, x has to lie from 101 to
// 899.
bool CA2_StarTest_Control::InnerPart(QPoint point) const
{
    const int W = GetWidth();
    const int H = GetHeight();
    return point.x() > W / 10 && point.x() < W - W / 10 && point.y() > H / 10 && point.y() < H - H / 10;
}

void CA2_StarTest_Control::PrintContent(QPainter* dc, int /*copyIndex*/)
{
    // Cleared first, so that the lines do not pile up when this is called for another copy or
    // print.
    m_pTextArray.clear();
    if (m_pStarTest && m_pStarTest->m_Selected >= 0 && m_pStarTest->m_Selected < CStarTest::kSweeps) {
        const StarTestSweep& s = m_pStarTest->Sweep(m_pStarTest->m_Selected);
        m_pTextArray.push_back(Format("ScanSpeed %d", s.ScanSpeed));
        m_pTextArray.push_back(Format("ScanWidth %6.2f", s.ScanWidth));
        m_pTextArray.push_back(Format("Resolution %d", s.Resolution));
    }
    optotune::PrintControlPicture(this, dc, true);
}

void CA2_StarTest_Control::OnLButtonDblClk(unsigned, QPoint) {}

void CA2_StarTest_Control::OnLButtonDown(unsigned buttons, QPoint point)
{
    CHorizontalZoomDouble_Control::OnLButtonDown(buttons, point);
}

// The order of the tests matters: picture symbol, sweep list, plot in picture mode, then the base
// class. The cases handled here return before the base sees the release, so they end the drag
// themselves by clearing m_bDragging.
void CA2_StarTest_Control::OnLButtonUp(unsigned buttons, QPoint point)
{
    if (m_rcPicture.right > m_rcPicture.left && InRect(m_rcPicture, point)) {
        m_bPictureMode = !m_bPictureMode;
        m_bDragging = false;
        Redraw();
        return;
    }
    if (m_pStarTest && !m_bPictureMode && point.x() > 5 && point.x() < m_rcPlot.left && m_iTextLineHeight > 0 &&
        point.y() >= GetHeight() / 2) {
        // At height 400 with lines of 16, y = 235 gives 35 / 16 = 2, the third sweep. The y test
        // above is needed because a point just over the list would also divide to 0 and pick the
        // first sweep.
        const int j = (point.y() - GetHeight() / 2) / m_iTextLineHeight;
        if (j < std::min(m_pStarTest->m_SweepCount, CStarTest::kSweeps)) {
            CStarTest& test = *m_pStarTest;
            const int previous = test.m_Selected;
            if (m_bRememberVisibility && previous >= 0 && previous < CStarTest::kSweeps) {
                // Channel numbers mean different curves in averaged and measured sweeps, so each
                // kind has its own remembered set. It is saved before BuildCurves, which resets
                // the show flags.
                SavedShow& set = test.Sweep(previous).AvgResult ? m_averagedShow : m_measuredShow;
                for (int c = 0; c < kChannels; ++c)
                    set.show[static_cast<size_t>(c)] = m_channels[static_cast<size_t>(c)].show;
                set.saved = true;
            }
            test.m_Selected = j;
            test.m_Current = j;
            BuildCurves();
            if (m_bRememberVisibility) {
                // The new sweep may be of the other kind. As long as nothing was saved for that
                // kind, the defaults from BuildCurves stand.
                const SavedShow& set = test.Sweep(j).AvgResult ? m_averagedShow : m_measuredShow;
                if (set.saved)
                    for (int c = 0; c < kChannels; ++c)
                        m_channels[static_cast<size_t>(c)].show = set.show[static_cast<size_t>(c)];
            }
            m_bDragging = false;
            Redraw();
            return;
        }
    }
    if (m_bPictureMode && InRect(m_rcPlot, point)) {
        m_bDragging = false;
        // The row comes from the last mouse move and not from the click point; at -1 nothing
        // opens.
        if (m_pfnRow && m_iCursorRow >= 0)
            m_pfnRow(m_iCursorRow);
        return;
    }
    CHorizontalZoomDouble_Control::OnLButtonUp(buttons, point);
}

// Acts as a click on the last list line, so selecting, rebuilding and remembered visibility take
// the same path as by mouse. It therefore needs a control that has been drawn, for the line height
// and plot position, and has no effect on the selection in picture mode.
void CA2_StarTest_Control::SelectLastSweep()
{
    if (!m_pStarTest || m_pStarTest->m_SweepCount <= 0)
        return;
    const int last = std::min(m_pStarTest->m_SweepCount, CStarTest::kSweeps) - 1;
    OnLButtonUp(0, QPoint(15, ListLineTop(last)));
}

void CA2_StarTest_Control::OnMouseMove(unsigned buttons, QPoint point)
{
    bool drawn = false;
    if (!m_channels[0].values.empty() && m_iDataLength > 1) {
        const int W = GetWidth();
        const int span = W - 2 * (W / 10);
        if (InnerPart(point) && span > 0) {
            // Scales the distance from the middle to rows and adds the centre row. At a width of
            // 1000 (span 800) with 1600 rows in view around row 800, x = 600 gives 100 * 1600 /
            // 800 + 800 = 1000. The long long keeps the product from overflowing.
            const int row = static_cast<int>(static_cast<long long>(point.x() - W / 2) * ViewWidth() / span) +
                            m_iCenter;
            if (row >= 0) {
                m_iCursorRow = row;
                const StarTestSweep* s = m_pStarTest && m_pStarTest->m_Selected >= 0 &&
                                                 m_pStarTest->m_Selected < CStarTest::kSweeps
                                             ? &m_pStarTest->Sweep(m_pStarTest->m_Selected)
                                             : nullptr;
                // Without a resolution there is no distance to tell.
                m_dCursorCm = s && s->Resolution > 0 ? row * 2.54 / s->Resolution : -1.0;
                DrawCursorReadout();
                drawn = true;
            }
        } else {
            // Outside the inner part no row counts as chosen, so a click in picture mode opens
            // nothing.
            m_iCursorRow = -1;
        }
    }
    if (m_bPictureMode) {
        // R2_NOT inverts the pixels, so drawing the cross a second time at the same place restores
        // the picture. That is how the old cross is removed before the new one is drawn, and why
        // m_bCursorShown must tell exactly whether one is in the image.
        const auto cross = [](QPainter& dc, QPoint at) {
            dc.save();
            controls::SetRop2(dc, controls::R2_NOT);
            GdiLine(dc, at.x() - 10, at.y(), at.x() + 11, at.y());
            GdiLine(dc, at.x(), at.y() - 10, at.x(), at.y() + 11);
            controls::SetRop2(dc, controls::R2_COPYPEN);
            dc.restore();
        };
        WithImage([&](QPainter& dc) {
            if (m_bCursorShown)
                cross(dc, m_ptCursor);
            m_bCursorShown = false;
            if (InRect(m_rcPlot, point)) {
                cross(dc, point);
                m_ptCursor = point;
                m_bCursorShown = true;
            }
        });
        update();
    }
    // The base gets the move when no read-out was drawn, and during a drag in any case.
    if (!drawn || m_bDragging)
        CHorizontalZoomDouble_Control::OnMouseMove(buttons, point);
}

void CA2_StarTest_Control::OnRButtonDblClk(unsigned, QPoint) {}

// Pressing does nothing; the right button acts on release, in OnRButtonUp.
void CA2_StarTest_Control::OnRButtonDown(unsigned, QPoint) {}

void CA2_StarTest_Control::OnRButtonUp(unsigned, QPoint point)
{
    if (m_iZoom <= 1 || !InnerPart(point))
        return;
    // Zooms out by half, first moving the centre so that the wider view fits the data. With 8000
    // rows, zoom 4 and centre 500, v is 2000, half of the 4000 rows that zoom 2 spans; the centre
    // moves to 2000 and the view covers rows 0 to 4000.
    const int v = m_iDataLength / m_iZoom;
    m_iCenter = std::max(m_iCenter, v);
    m_iCenter = std::min(m_iCenter, m_iDataLength - v);
    m_iZoom = std::max(m_iZoom / 2, 1);
    Redraw();
}

}  // namespace qln::viewer

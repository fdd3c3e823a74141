/*
 * Draws the items a user can click or drag, and the curves of a history and a value graph. For the
 * selection items Draw comes first: it records where each symbol was put, and OnClick compares the
 * mouse point with those places, changes the state and asks the control to redraw. The slider
 * instead computes its marker places from the current values, and keeps the picked marker between
 * mouse events. The history relies on DrawScale having set the sample window, value range, text
 * height and colour before Draw uses them.
 */
#include "optotune/controls/DrawInteractive.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "controls/GraphScale.h"
#include "optotune/controls/DrawGauges.h"
#include "optotune/controls/ItemMath.h"

namespace qln::optotune {

using controls::GdiTextOut;
using controls::TA_CENTER;
using controls::TA_LEFT;
using controls::TA_RIGHT;
using controls::TA_TOP;

namespace {

// These numbers are passed to DrawTestSymbol as they are, so they have to match the shapes it
// knows.
constexpr int kTick = 1;
constexpr int kCross = 2;
constexpr int kTriangleUp = 9;
constexpr int kTriangleLeft = 10;
constexpr int kTriangleDown = 12;

// Creates the symbol painter on first use and leaves it with the item; the owner matters for that
// first call alone.
CSymbolPainter& Painter(std::unique_ptr<CSymbolPainter>& painter, CBasicTestControl* owner)
{
    if (!painter)
        painter = std::make_unique<CSymbolPainter>(owner);
    return *painter;
}

// Tests a square around the symbol with its border excluded: a reach of 10 accepts a distance of 9
// but not 10, and a reach of 0 accepts nothing.
bool Within(QPoint point, const CMarkerPos& pos, int reach)
{
    return std::abs(point.x() - pos.x) < reach && std::abs(point.y() - pos.y) < reach;
}

int Saturate(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

}  // namespace

// ---- CDrawSelectCamera ----------------------------------------------------

void CDrawSelectCamera::Draw(QPainter* dc)
{
    if (!dc)
        return;
    CSymbolPainter& painter = Painter(m_pPainter, m_pControl);
    const int x = m_iX;
    int y = m_iY;
    for (size_t i = 0; i < 8; ++i) {
        // Disabled entries take up no row. With just entries 0 and 2 enabled, the second row
        // belongs to entry 2 and still shows its own letter, C.
        if (!m_bEnabled[i])
            continue;
        if (m_bSelected[i])
            painter.DrawTestSymbol(kTick, dc, x, y, m_iSize, 1, Rgb(0, 255, 0));
        else
            painter.DrawTestSymbol(kCross, dc, x, y, m_iSize, 1, kLightGrey);
        // OnClick tests against this place, so an entry enabled since the last draw can't be hit
        // reliably until it has been drawn.
        m_Pos[i] = {x, y};
        char letter[4];
        std::snprintf(letter, sizeof letter, "%c", static_cast<char>('A' + i));
        GdiTextOut(*dc, x + 14, y - 10, letter, kBlack, TA_LEFT | TA_TOP);
        y += m_iSpacing;
    }
}

// Selects one camera and clears the others. A click outside the symbols changes nothing and
// returns false, so the caller can offer it elsewhere.
bool CDrawSelectCamera::OnClick(unsigned /*flags*/, QPoint point)
{
    int winner = -1;
    // There is no early exit, so the last match wins where areas overlap. With size 5 and spacing
    // 15, a click 7 pixels below the first row is within 10 of both rows and selects the second.
    for (size_t i = 0; i < 8; ++i)
        if (m_bEnabled[i] && Within(point, m_Pos[i], 2 * m_iSize))
            winner = static_cast<int>(i);
    if (winner < 0)
        return false;
    m_bSelected.fill(false);
    m_bSelected[static_cast<size_t>(winner)] = true;
    m_pControl->Redraw();
    return true;
}

// Returns the lowest selected index. Zero also means that none is selected, so the two cases look
// alike to the caller.
int CDrawSelectCamera::GetSelectedCamera() const
{
    for (size_t i = 0; i < 8; ++i)
        if (m_bSelected[i])
            return static_cast<int>(i);
    return 0;
}

// ---- CDrawSelectRGB -------------------------------------------------------

void CDrawSelectRGB::Draw(QPainter* dc)
{
    if (!dc)
        return;
    CSymbolPainter& painter = Painter(m_pPainter, m_pControl);
    int y = m_iY;
    for (size_t i = 0; i < 4; ++i) {
        if (!m_bEnabled[i])
            continue;
        // Both states use the entry's own colour, so the shape alone tells whether it is selected.
        painter.DrawTestSymbol(m_bSelected[i] ? kTick : kCross, dc, m_iX, y, m_iSize, 1, m_Colour[i]);
        m_Pos[i] = {m_iX, y};
        y += m_iSpacing;
    }
}

bool CDrawSelectRGB::OnClick(unsigned /*flags*/, QPoint point)
{
    for (size_t i = 0; i < 4; ++i) {
        if (m_bEnabled[i] && Within(point, m_Pos[i], 2 * m_iSize)) {
            // Entries switch independently, so several or none can be selected; where areas
            // overlap, the first match is taken.
            m_bSelected[i] = !m_bSelected[i];
            m_pControl->Redraw();
            return true;
        }
    }
    return false;
}

// ---- CDrawSelectInt -------------------------------------------------------

void CDrawSelectInt::Draw(QPainter* dc)
{
    if (!dc)
        return;
    CSymbolPainter& painter = Painter(m_pPainter, m_pControl);
    const int x = m_iX;
    const int y = m_iY;
    const int s = m_iSpacing;
    painter.DrawTestSymbol(kTriangleUp, dc, x, y, m_iSize, 1, kLightGrey);
    m_UpPos = {x, y};
    m_TextPos = {x, y + s + 2};
    const std::string value = std::to_string(m_iValue);
    GdiTextOut(*dc, x, y + s + 2 - 10, value, kBlack, TA_CENTER | TA_TOP);
    // The value's width decides where the limits go, so that they stand clear of it: a width of 30
    // puts them 17 pixels left and right of the centre. Both are shown even if their limit flags
    // are off.
    const int width = MeasureText(*dc, QRect(0, 0, 100, 100), Qt::AlignCenter | Qt::TextWordWrap, value).width();
    char limit[24];
    std::snprintf(limit, sizeof limit, "%d/", m_iMin);
    GdiTextOut(*dc, x - width / 2 - 2, y + s + 2 - 10, limit, kLightGrey, TA_RIGHT | TA_TOP);
    std::snprintf(limit, sizeof limit, "/%d", m_iMax);
    GdiTextOut(*dc, x + width / 2 + 2, y + s + 2 - 10, limit, kLightGrey, TA_LEFT | TA_TOP);
    painter.DrawTestSymbol(kTriangleDown, dc, x, y + 2 * s - 1, m_iSize, 1, kLightGrey);
    m_DownPos = {x, y + 2 * s - 1};
}

// Steps the value up or down. A hit on a triangle returns true and redraws even if a limit kept
// the value unchanged.
bool CDrawSelectInt::OnClick(unsigned /*flags*/, QPoint point)
{
    bool hit = false;
    if (Within(point, m_UpPos, m_iSize)) {
        // The sum is formed in 64 bits, so a value near the int limit can't overflow before it is
        // checked.
        const int64_t candidate = static_cast<int64_t>(m_iValue) + m_iStep;
        // A step past the limit is refused, not shortened: value 8 with step 5 and maximum 10
        // stays at 8. Without the limit, the value stops at the int range.
        if (!(m_bLimitMax && candidate > m_iMax))
            m_iValue = Saturate(candidate);
        m_pControl->Redraw();
        hit = true;
    }
    if (Within(point, m_DownPos, m_iSize)) {
        const int64_t candidate = static_cast<int64_t>(m_iValue) - m_iStep;
        if (!(m_bLimitMin && candidate < m_iMin))
            m_iValue = Saturate(candidate);
        m_pControl->Redraw();
        hit = true;
    }
    return hit;
}

// A value above the new maximum is lowered at once, whether or not m_bLimitMax is set. No redraw
// is requested, so that is left to the caller.
void CDrawSelectInt::SetMaximum(int maximum)
{
    m_iMax = maximum;
    if (m_iValue > maximum)
        m_iValue = maximum;
}

// ---- CDrawSelecter --------------------------------------------------------

void CDrawSelecter::Draw(QPainter* dc)
{
    if (!dc)
        return;
    CSymbolPainter& painter = Painter(m_pPainter, m_pControl);
    // The symbols stand four sizes to the left of m_iX, which makes the labels start exactly at
    // m_iX.
    const int x = m_iX - 4 * m_iSize;
    int y = m_iY;
    dc->setBackgroundMode(Qt::TransparentMode);
    for (size_t i = 0; i < 10; ++i) {
        if (!m_bEnabled[i])
            continue;
        if (m_bSelected[i])
            painter.DrawTestSymbol(kTick, dc, x, y, m_iSize, 1, m_SelectedColour);
        else
            painter.DrawTestSymbol(kCross, dc, x, y, m_iSize, 1, m_Colour);
        m_Pos[i] = {x, y};
        GdiTextOut(*dc, x + 4 * m_iSize, y - 4 * m_iSize, m_Labels[i], kBlack, TA_LEFT | TA_TOP);
        y += m_iSpacing;
    }
}

// Returns the lowest enabled entry near the point, or -1. It uses the places recorded by Draw and
// serves both the exclusive and the independent selection.
int CDrawSelecter::HitEntry(QPoint point) const
{
    for (size_t i = 0; i < 10; ++i)
        if (m_bEnabled[i] && Within(point, m_Pos[i], 2 * m_iSize))
            return static_cast<int>(i);
    return -1;
}

// Exclusive choice: a click on the entry already selected leaves it selected.
bool CDrawSelecter::OnClick(unsigned /*flags*/, QPoint point)
{
    const int hit = HitEntry(point);
    if (hit < 0)
        return false;
    m_bSelected.fill(false);
    m_bSelected[static_cast<size_t>(hit)] = true;
    m_pControl->Redraw();
    return true;
}

// Setting a label also enables the entry, so it gets a row at the next draw. Indices outside 0 to
// 9 are ignored.
void CDrawSelecter::SetLabel(int index, std::string label)
{
    if (index < 0 || index > 9)
        return;
    m_bEnabled[static_cast<size_t>(index)] = true;
    m_Labels[static_cast<size_t>(index)] = std::move(label);
}

bool CDrawSelecterAll::OnClick(unsigned /*flags*/, QPoint point)
{
    const int hit = HitEntry(point);
    if (hit < 0)
        return false;
    // Just the entry that was hit is toggled, so several entries, or none, may be on.
    m_bSelected[static_cast<size_t>(hit)] = !m_bSelected[static_cast<size_t>(hit)];
    m_pControl->Redraw();
    return true;
}

// ---- CDrawTriangleSlider --------------------------------------------------

CDrawTriangleSlider::CDrawTriangleSlider(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    SetPosition(-1, -1, -1, -1);
    m_Colour.fill(Rgb(255, 0, 0));
}

void CDrawTriangleSlider::SetPosition(int x, int y, int width, int height)
{
    CBasicDrawItem::SetPosition(x, y, width, height);
}

// Drawing and picking both take the marker's place from here, so they can't disagree. Orientations
// 2 and 3 run along x, the others along y.
CMarkerPos CDrawTriangleSlider::MarkerCentre(int i) const
{
    const int span = m_iMax - m_iMin;
    const int value = m_iValue[static_cast<size_t>(i)];
    if (m_iOrientation == 2 || m_iOrientation == 3)
        return {m_iLeft + SliderOffset(value, m_iCx, span), m_iTop + m_iCy / 2};
    // The offset counts up from the bottom edge because y grows downwards: top 10, height 100 and
    // offset 30 give 80.
    return {m_iLeft + m_iCx / 2, m_iTop + m_iCy - SliderOffset(value, m_iCy, span)};
}

void CDrawTriangleSlider::Draw(QPainter* dc)
{
    if (!dc)
        return;
    SelectPen(m_pControl, dc, kWhite);
    m_pControl->SelectNewBrush(dc, kWhite);
    SelectPen(m_pControl, dc, kBlack);
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    // Just orientation 0, vertical, and 2, horizontal, have a drawing.
    if (m_iOrientation != 0 && m_iOrientation != 2)
        return;
    CSymbolPainter& painter = Painter(m_pPainter, m_pControl);
    const bool vertical = m_iOrientation == 0;
    // Three strokes side by side make the track three pixels thick around the centre line.
    for (int d = -1; d <= 1; ++d) {
        if (vertical)
            Line(*dc, x + w / 2 + d, y, x + w / 2 + d, y + h);
        else
            Line(*dc, x, y + h / 2 + d, x + w, y + h / 2 + d);
    }
    for (int i = 0; i < 10; ++i) {
        if (!m_bEnabled[static_cast<size_t>(i)])
            continue;
        const CMarkerPos c = MarkerCentre(i);
        painter.DrawTestSymbol(vertical ? kTriangleLeft : kTriangleUp, dc, c.x, c.y, vertical ? w / 2 : h / 2, 1,
                               m_Colour[static_cast<size_t>(i)]);
    }
}

void CDrawTriangleSlider::PickMarker(QPoint point)
{
    const bool horizontal = m_iOrientation == 2 || m_iOrientation == 3;
    // The reach is a quarter of the slider's thickness: 40 pixels give 10, so a marker 9 pixels
    // away is still caught.
    const int reach = horizontal ? m_iCy / 4 : m_iCx / 4;
    int best = 10000;
    int picked = -1;
    for (int i = 0; i < 10; ++i) {
        if (!m_bEnabled[static_cast<size_t>(i)])
            continue;
        const CMarkerPos c = MarkerCentre(i);
        const int dx = std::abs(point.x() - c.x);
        const int dy = std::abs(point.y() - c.y);
        if (dx < reach && dy < reach && dx < best) {
            best = dx;
            picked = i;
        }
    }
    // A miss leaves the earlier pick in place; the button release and the mouse leaving are what
    // clear it.
    if (picked >= 0)
        m_iPicked = picked;
}

// Returns the marker now held, which after a miss can still be an earlier one, or -1 if none is
// held.
int CDrawTriangleSlider::PickMarker(unsigned /*flags*/, QPoint point)
{
    PickMarker(point);
    return m_iPicked;
}

// Moves the marker chosen by PickMarker and does nothing if none is held. The value changes
// without a redraw request.
void CDrawTriangleSlider::OnMouseMove(QPoint point)
{
    if (m_iPicked < 0 || m_iPicked > 9)
        return;
    int& value = m_iValue[static_cast<size_t>(m_iPicked)];
    if (m_iOrientation == 2 || m_iOrientation == 3)
        value = SliderValueAt(point.x() - m_iLeft, m_iCx, m_iMin, m_iMax, value);
    else
        value = SliderValueAt(m_iTop + m_iCy - point.y(), m_iCy, m_iMin, m_iMax, value);
}

void CDrawTriangleSlider::OnLButtonUp(QPoint /*point*/)
{
    m_iPicked = -1;
}

// Leaving ends the drag as a release does, so a returning mouse moves nothing until a marker is
// picked again.
void CDrawTriangleSlider::OnMouseLeave(QPoint /*point*/)
{
    m_iPicked = -1;
}

void CDrawTriangleSlider::OnRButtonDown(QPoint /*point*/) {}

void CDrawTriangleSlider::OnRButtonUp(QPoint /*point*/) {}

// ---- CDrawHistory ---------------------------------------------------------

CDrawHistory::CDrawHistory(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    SetPosition(-1, -1, -1, -1);
}

void CDrawHistory::SetPosition(int x, int y, int width, int height)
{
    CBasicDrawItem::SetPosition(x, y, width, height);
}

COLORREF CDrawHistory::CurveColour(int curve)
{
    static constexpr std::array<COLORREF, 8> kColours{Rgb(200, 0, 0),   Rgb(200, 200, 0), Rgb(0, 200, 0),
                                                      Rgb(0, 200, 200), Rgb(0, 0, 200),   Rgb(200, 0, 200),
                                                      Rgb(100, 40, 40), Rgb(40, 40, 100)};
    // The mask keeps the index within the eight colours: 9 gives entry 1 and -1 gives entry 7.
    return kColours[static_cast<size_t>(curve & 7)];
}

// Works out the visible samples and the value range, stores them for Draw, then draws the grid.
// Without a painter the numbers are still updated.
void CDrawHistory::DrawScale(QPainter* dc, COLORREF colour)
{
    const int x = m_iLeft;
    const int y = m_iTop;
    const int w = m_iCx;
    const int h = m_iCy;
    // The previous window goes in and the result replaces it, so each call builds on the one
    // before.
    const HistoryWindow window = ComputeHistoryWindow(w, m_dSamplesPerPixel, static_cast<int>(m_Times.size()),
                                                      {m_iVisibleCount, m_iFirst, m_iLast});
    m_iVisibleCount = window.visible;
    m_iFirst = window.first;
    m_iLast = window.last;
    // With fewer than three time stamps the earlier value range is kept.
    if (m_Times.size() >= 3) {
        bool found = false;
        double low = 0.0;
        double high = 0.0;
        for (int c = 0; c < 8; ++c) {
            if (m_bSelectedOnly && c != m_iSelectedCurve)
                continue;
            const std::vector<double>& curve = m_Curves[static_cast<size_t>(c)];
            // The curve's own length is checked as well as the window, since the curves may differ
            // in length.
            for (int k = std::max(m_iFirst, 0); k <= m_iLast && k < static_cast<int>(curve.size()); ++k) {
                const double v = curve[static_cast<size_t>(k)];
                if (!found) {
                    low = high = v;
                    found = true;
                } else {
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            }
        }
        // Only a range found now is rounded: a kept range stays as it is.
        if (found) {
            m_dMin = low;
            m_dMax = high;
            RoundHistoryRange(m_dMin, m_dMax);
        }
    }
    // The text grows with the height: 200 pixels give 4 + 6 = 10, and 210 give 5 + 6 = 11.
    m_iTextHeight = static_cast<int>(std::ceil(h / 50.0)) + 6;
    m_crScale = colour;
    if (!dc)
        return;
    m_pControl->SelectNewFont(dc, m_iTextHeight, "MS Shell Dlg", 400);
    dc->setBackgroundMode(Qt::TransparentMode);
    SelectPen(m_pControl, dc, colour);
    for (double v : HistoryGridValues(m_dMin, m_dMax)) {
        // Values rise from the bottom edge: with a height of 200 and a range of 0 to 10, the value
        // 2.5 lies 50 pixels above it.
        const int ty = y + h - ClampCoordinate(h / (m_dMax - m_dMin) * (v - m_dMin));
        Line(*dc, x + 1, ty, x + w - 1, ty);
        // Whole values get a second line, which makes them look thicker, and they alone are
        // labelled.
        if (IsWholeNumber(v)) {
            Line(*dc, x + 1, ty + 1, x + w - 1, ty + 1);
            char label[64];
            std::snprintf(label, sizeof label, "%.1f", v);
            GdiTextOut(*dc, x + 2, ty - m_iTextHeight, label, colour, TA_LEFT | TA_TOP);
        }
    }
}

// Draws the curves and their time labels with the window, range and text height that DrawScale
// left behind, so DrawScale has to run first.
void CDrawHistory::Draw(QPainter* dc)
{
    if (!dc)
        return;
    const int x = m_iLeft;
    const int y = m_iTop;
    const int h = m_iCy;
    const double spp = m_dSamplesPerPixel > 0 ? m_dSamplesPerPixel : 1.0;
    // At 4 samples per pixel every fourth sample is used, about one point per column; at 1 or
    // below, each sample is.
    const int step = std::max(static_cast<int>(spp), 1);
    const double g = h / (m_dMax - m_dMin);
    for (int c = 0; c < 8; ++c) {
        const std::vector<double>& curve = m_Curves[static_cast<size_t>(c)];
        const int size = static_cast<int>(curve.size());
        // Curves too short to give a useful line are skipped: at 1 sample per pixel that means 3
        // samples or fewer, at 4 just a single one or none.
        if (size <= static_cast<int>(2.0 / spp) + 1 || m_iFirst < 0 || m_iFirst >= size)
            continue;
        SelectPen(m_pControl, dc, CurveColour(c), c == m_iSelectedCurve ? 3 : 1);
        CPolyline line(*dc);
        line.MoveTo(x + 1, y + h - ClampCoordinate((curve[static_cast<size_t>(m_iFirst)] - m_dMin) * g));
        // The loop reads sample k + 1, so it has to end one short of both the window's end and the
        // curve's size.
        for (int k = m_iFirst; k < m_iLast && k + 1 < size; k += step)
            line.LineTo(x + ClampCoordinate((k - m_iFirst) / spp) + 1,
                        y + h - ClampCoordinate((curve[static_cast<size_t>(k) + 1] - m_dMin) * g));
        m_pControl->DeletePen(dc);
    }
    const int stamps = static_cast<int>(m_Times.size());
    if (m_iLast < 0 || m_iLast >= stamps)
        return;
    const int th = m_iTextHeight;
    // The minimum of two text heights keeps some room for the last time, which is written to the
    // left of this point.
    const int d = std::max(2 * th, ClampCoordinate((m_iLast - m_iFirst) / spp));
    const int labelY = y + h - th + 1;
    GdiTextOut(*dc, x + d - 1, labelY, FormatTime(m_Times[static_cast<size_t>(m_iLast)]), m_crScale,
               TA_RIGHT | TA_TOP);
    // Gives up to three times in between: 100 visible samples make the distance 26, so labels fall
    // on samples 26, 52 and 78 of the window.
    const int every = std::max(m_iVisibleCount / 4 + 1, 1);
    for (int64_t k = static_cast<int64_t>(m_iFirst) + every;
         k < static_cast<int64_t>(m_iFirst) + m_iVisibleCount && k < stamps; k += every) {
        const int offset = ClampCoordinate((k - m_iFirst) / spp);
        // Stops before a label gets too near the last one: with a text height of 10 and d = 400,
        // offsets up to 349 are drawn.
        if (!(offset + 5 * th < d))
            break;
        GdiTextOut(*dc, x + offset + 1, labelY, FormatTime(m_Times[static_cast<size_t>(k)]), m_crScale,
                   TA_CENTER | TA_TOP);
    }
}

std::string CDrawHistory::FormatTime(uint32_t milliseconds)
{
    // The full qualification is needed: a plain FormatTime would find this member again and
    // recurse without end.
    return qln::optotune::FormatTime(milliseconds);
}

// Halves the samples per pixel down to the range from 1 to below 2; starting from a power of two
// it ends at exactly 1.
void CDrawHistory::ZoomIn()
{
    if (m_dSamplesPerPixel >= 2)
        m_dSamplesPerPixel /= 2;
}

void CDrawHistory::ZoomOut()
{
    // The test comes before the doubling, so 512 still goes to 1024 and then it stops.
    if (m_dSamplesPerPixel < 1024)
        m_dSamplesPerPixel *= 2;
}

// Fills the whole area, so it belongs before DrawScale and Draw, whose lines it would cover.
void CDrawHistory::DrawFrame(QPainter* dc, COLORREF fill)
{
    if (!dc)
        return;
    SelectPen(m_pControl, dc, kBlack);
    m_pControl->SelectNewBrush(dc, fill);
    Rectangle(*dc, m_iLeft, m_iTop, m_iLeft + m_iCx, m_iTop + m_iCy);
}

// ---- CDoubleGraph ---------------------------------------------------------

CDoubleGraph::CDoubleGraph(CBasicTestControl* owner) : CBasicDrawItem(owner)
{
    SetPosition(-1, -1, -1, -1);
}

// Scales the values to the area and draws them as one line. Null values count as none, which
// leaves the scale without a curve.
void CDoubleGraph::Draw(int count, const double* values, QPainter* dc, COLORREF colour)
{
    if (!dc)
        return;
    if (!values)
        count = 0;
    SelectPen(m_pControl, dc, kBlack);
    m_pControl->SelectNewBrush(dc, kWhite);
    if (m_bSymmetric) {
        DrawSymmetric(count, values, dc, colour);
        return;
    }
    const controls::GraphArea area = Area();
    if (!m_bNoFrame)
        Rectangle(*dc, area.InnerLeft(), area.InnerTop(), area.InnerRight() + 1, area.InnerBottom() + 1);
    double minimum = 1e9;
    double maximum = -1e9;
    if (m_bFixedRange) {
        // The fixed maximum; the minimum keeps its start value (nothing here sets the flag).
        maximum = m_dFixedMax;
    } else {
        for (int i = 0; i < count; ++i) {
            minimum = std::min(minimum, values[i]);
            maximum = std::max(maximum, values[i]);
        }
    }
    // A constant series would make the range zero, and the range is a divisor below. A steady 5 is
    // shown between 4.9 and 5.1.
    if (minimum == maximum) {
        minimum -= 0.1;
        maximum += 0.1;
    }
    const controls::ScaleFrame frame = DrawScale(dc, minimum, maximum, count);
    // Has to follow DrawScale, which stores its own horizontal scale. This one puts the last value
    // on the right edge: 101 values over 500 pixels are 5 pixels apart.
    m_dScaleX = static_cast<double>(area.InnerWidth()) / (count - 1);
    m_dScaleY = area.InnerHeight() / (frame.roundedMax - frame.roundedMin);
    SelectPen(m_pControl, dc, colour);
    CPolyline line(*dc);
    for (int i = 0; i < count; ++i) {
        const int px = area.InnerLeft() + controls::SaturatingInt(i * m_dScaleX);
        const int py = area.InnerBottom() - controls::SaturatingInt((values[i] - frame.roundedMin) * m_dScaleY);
        if (i == 0)
            line.MoveTo(px, py);
        else
            line.LineTo(px, py);
    }
}

// Returns the rounded limits that the curve must use to match the labels, even without a painter.
controls::ScaleFrame CDoubleGraph::DrawScale(QPainter* dc, double minimum, double maximum, int count)
{
    const controls::ScaleFrame frame = controls::ComputeScaleFrame(minimum, maximum);
    if (!dc)
        return frame;
    const controls::GraphArea area = Area();
    const int left = area.InnerLeft();
    const int right = area.InnerRight();
    const int top = area.InnerTop();
    const int bottom = area.InnerBottom();
    const int e = m_pControl->m_iFontHeight;
    // The larger magnitude sets the decimals, so all labels share one format.
    const int decimals = controls::LabelDecimals(std::max(std::fabs(minimum), std::fabs(maximum)));
    const double span = frame.roundedMax - frame.roundedMin;
    dc->setBackgroundMode(Qt::TransparentMode);
    SelectPen(m_pControl, dc, kLightGrey);
    // Top value first; a frame of no values has no lines at all.
    for (int j = 0; j <= std::min(frame.lines, 1000); ++j) {
        const double v = frame.roundedMax - j * frame.step;
        const int gy = top + ClampCoordinate((frame.roundedMax - v) / span * area.InnerHeight());
        Line(*dc, left, gy, right, gy);
        GdiTextOut(*dc, left - 1, gy - e / 2, controls::FormatLabel(v, decimals), kBlack, TA_RIGHT | TA_TOP);
    }
    // The outline follows the grey lines, so their ends don't show on its black sides.
    SelectPen(m_pControl, dc, kBlack);
    CPolyline outline(*dc);
    outline.MoveTo(left, top);
    outline.LineTo(left, bottom);
    outline.LineTo(right, bottom);
    outline.LineTo(right, top);
    outline.LineTo(left, top);
    m_dScaleX = DrawIndexLabels(m_pControl, *dc, area, 0, count);
    return frame;
}

// Like Draw, but with zero fixed at half height and the same extent above and below.
void CDoubleGraph::DrawSymmetric(int count, const double* values, QPainter* dc, COLORREF colour)
{
    double range = 1e9;
    if (m_bFixedRange) {
        range = m_dFixedMax;
    } else if (count > 0) {
        double minimum = values[0];
        double maximum = values[0];
        for (int i = 1; i < count; ++i) {
            minimum = std::min(minimum, values[i]);
            maximum = std::max(maximum, values[i]);
        }
        // The magnitude of the lowest value and the highest value cover each mix of signs: -7 to 3
        // gives 7, and so does 3 to 7.
        range = std::max(std::fabs(minimum), maximum);
    }
    const double step = DrawSymmetricScale(dc, range, count);
    const controls::GraphArea area = Area();
    // Replaces the index axis scale stored by DrawSymmetricScale, so it has to come after that
    // call.
    m_dScaleX = static_cast<double>(area.InnerWidth()) / (count - 1);
    m_dScaleY = area.InnerHeight() / (2 * step);
    SelectPen(m_pControl, dc, colour);
    CPolyline line(*dc);
    for (int i = 0; i < count; ++i) {
        const int px = area.InnerLeft() + controls::SaturatingInt(i * m_dScaleX);
        // Positive values are subtracted from the middle and so go up, since y grows downwards.
        const int py = area.originY + area.height / 2 - controls::SaturatingInt(values[i] * m_dScaleY);
        if (i == 0)
            line.MoveTo(px, py);
        else
            line.LineTo(px, py);
    }
}

// Returns the value at the upper and lower edge, from which DrawSymmetric derives its vertical
// scale; without a painter nothing is stored.
double CDoubleGraph::DrawSymmetricScale(QPainter* dc, double range, int count)
{
    const double step = controls::NiceStep(range);
    if (!dc)
        return step;
    const controls::GraphArea area = Area();
    m_dScaleY = DrawSymmetricGrid(m_pControl, *dc, area, range, step, m_bNoFrame);
    m_dScaleX = DrawIndexLabels(m_pControl, *dc, area, 0, count);
    return step;
}

}  // namespace qln::optotune

/*
 * Draws the scan-line positioning plot and the mirror carriage plot straight from a CSidetrimCCD
 * object, which the host owns and both plots reach through a raw pointer. Bounds-checked readers
 * (Channel, EdgeAt, IsCut, SeriesRef) stand between the drawing code and the object's arrays, so
 * short or missing data turn into gaps or marker values. Drawing also judges: both DrawTest
 * methods derive a pass or fail verdict and, if the host allows it, store it in the object's
 * result code. For stored carriage files FitCarriagePaths has to run before drawing, since the
 * fitted lines, texts and dials come from the tilt fit it fills in. The carriage plot remembers
 * its plot area so that a later click can be mapped back to a row.
 */
#include "camera/views/LightPathViews.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera/SidetrimCCD.h"
#include "cis/FitLine.h"
#include "controls/SymbolPainter.h"
#include "pictures/Picture.h"

namespace qln::camera::views {

using qln::controls::GdiLine;
using qln::controls::PS_SOLID;
using qln::controls::TA_CENTER;
using qln::controls::TA_LEFT;
using qln::controls::TA_RIGHT;
using qln::controls::TA_TOP;

// A COLORREF keeps red in its lowest byte and blue in its highest, so 0x0000FF is red and 0xFF0000
// is blue. The index is the colour number used throughout: 0 red, 1 green, 2 blue.
const SeriesColour kSeriesColours[3] = {
    {0x0000FF, 0xBEBEFF},
    {0x00FF00, 0xBEFFBE},
    {0xFF0000, 0xFFBEBE},
};

namespace {

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kCyan = 0xFFFF00;
constexpr COLORREF kFitGrey = 0x969696;
constexpr int kBlueIndex = 2;
// Number of picture columns shown of an end profile, at one screen pixel per column.
constexpr int kEndPixels = 400;
// Values this far off the plot are held there: a pixel is an int.
constexpr double kFarOff = 1e6;

// NaN fails the comparison with itself and is caught first, because std::clamp would hand it
// through and converting it to int is undefined.
int Pixel(double v)
{
    if (!(v == v))
        return static_cast<int>(kFarOff);
    return static_cast<int>(std::clamp(v, -kFarOff, kFarOff));
}

// The plot's vertical scale: one unit of a position is two pixels, up is
// positive, 0 in the middle (both plots).
int PositionY(int middle, double v) { return Pixel(middle - 2.0 * v); }

// The format must take exactly one double. The clamp keeps a huge value from filling the buffer
// with digits, which would cut off the words behind it.
std::string Text(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, std::clamp(v, -1e12, 1e12));
    return text;
}

std::string IntText(int v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

// Reads one colour byte of an RGB picture, or gives -1 where there is none: outside the held rows
// or the width, in a picture that is not RGB, or behind the bytes received so far. HeldRows is 0
// without a buffer, so the read at the end has one. For width 10, row 2, x 3 and colour 1 the
// offset is (20 + 3) * 3 + 1 = 70.
int Channel(const CPicture& p, int row, int x, int c)
{
    if (row < 0 || row >= HeldRows(p) || x < 0 || x >= p.m_iWidth)
        return -1;
    const int64_t at = (static_cast<int64_t>(row) * p.m_iWidth + x) * 3 + c;
    if (p.m_PicData != PIC_RGB || at >= std::min(p.m_iReceived, p.m_iLength))
        return -1;
    return p.m_Buffer[at];
}

// Gives -1 outside the array, where SeriesRef::At gives 0. The sign is tested before the cast to
// size_t, which would turn a negative index into a huge one.
double EdgeAt(const std::vector<double>& v, int64_t i)
{
    return i >= 0 && static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : -1.0;
}

// A row without a record counts as not cut, so empty arrays raise no warning.
bool IsCut(const CA2EdgeData& d, int64_t row)
{
    return row >= 0 && static_cast<size_t>(row) < d.m_Doubtful.size() &&
           CSidetrimCCD::IsMarked(d.m_Doubtful[static_cast<size_t>(row)]);
}

// A polyline point by point; a gap starts it anew.
class Polyline {
public:
    // Keeps a reference to the painter and draws with whatever pen is selected when a point is
    // added, so select the pen first. The first point after construction or a gap only sets the
    // start; a run of one point therefore draws nothing.
    explicit Polyline(QPainter& dc) : m_dc(dc) {}
    void Point(int x, int y)
    {
        if (m_bHas)
            GdiLine(m_dc, m_x, m_y, x, y);
        m_x = x;
        m_y = y;
        m_bHas = true;
    }
    void Gap() { m_bHas = false; }

private:
    QPainter& m_dc;
    int m_x = 0, m_y = 0;
    bool m_bHas = false;
};

void Frame(QPainter& dc, int L, int T, int R, int B)
{
    GdiLine(dc, L, T, L, B);
    GdiLine(dc, L, B, R, B);
    GdiLine(dc, R, B, R, T);
    GdiLine(dc, R, T, L, T);
}

// Scale steps k = 0 .. steps - 1: ticks outside both frame sides at 20
// pixels a step from the middle, labels of 10 a step 8 pixels above them.
template <class Control>
void ScaleSteps(Control& control, QPainter* dc, int L, int R, int M, int steps)
{
    // The steps match PositionY, where one unit is two pixels: with M = 200, k = 3 puts the label
    // 30 at y = 140 and -30 at y = 260. For k = 0 both signs draw the same middle tick.
    for (int k = 0; k < steps; ++k)
        for (int sign : {1, -1}) {
            const int y = M - sign * 20 * k;
            GdiLine(*dc, L - 5, y, L, y);
            GdiLine(*dc, R, y, R + 5, y);
            const std::string label = IntText(sign * 10 * k);
            control.SetTextAlign(TA_LEFT | TA_TOP);
            control.TextOut(dc, R + 5, y - 8, label);
            control.SetTextAlign(TA_RIGHT | TA_TOP);
            control.TextOut(dc, L - 5, y - 8, label);
        }
    // Text alignment is kept by the control between calls, so it goes back to left and top for the
    // texts that follow.
    control.SetTextAlign(TA_LEFT | TA_TOP);
}

// Leaves its own font selected but resets text colour and alignment; code that draws text
// afterwards has to select its font again.
void PleaseWait(controls::CBasicTestControl& control, QPainter* dc, int a, int b)
{
    control.SelectNewFont(dc, b / 20, "", 400);
    control.SetTextColor(kRed);
    control.SetTextAlign(TA_CENTER | TA_TOP);
    control.TextOut(dc, a / 2, b / 4, "Please Wait");
    control.SetTextColor(kBlack);
    control.SetTextAlign(TA_LEFT | TA_TOP);
}

// Stores 0 for a pass and the limit error otherwise, if the object has a result code at all. The
// last call of a drawing wins, so a later verdict must include the failures written before it.
void WriteResult(CSidetrimCCD& s, bool passed)
{
    if (s.m_ptrResultCode)
        *s.m_ptrResultCode = passed ? 0 : ScanLineNotWithinLimitsCode();
}

}  // namespace

// Checks the row against both arrays, as the flags and the positions may differ in length. When it
// returns true, At gives a stored position and not its fallback of 0.
bool SeriesRef::Valid(int64_t row) const
{
    return valid && row >= 0 && static_cast<size_t>(row) < valid->size() && (*valid)[static_cast<size_t>(row)] != 0 &&
           static_cast<size_t>(row) < Size();
}

// Does not look at the valid flag. Callers that must tell a real 0 from a missing row have to ask
// Valid first.
double SeriesRef::At(int64_t row) const
{
    return position && row >= 0 && static_cast<size_t>(row) < position->size() ? (*position)[static_cast<size_t>(row)]
                                                                                 : 0.0;
}

// Series 4, for example, is set 1 and colour 1, the green positions of the front end. The result
// points into the object's own vectors and must not outlive them; an unknown series number gives
// null pointers, which read as invalid rows of position 0.
SeriesRef LinePositions(const CSidetrimCCD& ccd, int series)
{
    if (series < 0 || series > 5)
        return {};
    const CA2OffsetSet& set = ccd.m_OffsetSet[series < 3 ? 0 : 1];
    const auto c = static_cast<size_t>(series % 3);
    return {&set.m_Valid[c], &set.m_dOffset[c]};
}

// A colour number outside 0 to 2 is moved to the nearest one, so the returned reference is bound
// to an existing record.
const CA2EdgeData& RearEdges(const CSidetrimCCD& ccd, int colour) { return ccd.m_A2_Data__Left[std::clamp(colour, 0, 2)]; }
const CA2EdgeData& FrontEdges(const CSidetrimCCD& ccd, int colour) { return ccd.m_A2_Data__Right[std::clamp(colour, 0, 2)]; }

int32_t ScanLineNotWithinLimitsCode() { return CSidetrimCCD::kNotWithinLimits; }

void FitCarriagePaths(CSidetrimCCD& ccd)
{
    // The front strip's height is the row count for both ends, as it is in the carriage plot's
    // DrawTest.
    const int32_t rows = std::max(ccd.m_FrontStrip.m_iHeight, 0);
    // Rear: slot 0 (slope), 2 (offset), 4 (path difference); front: 1, 3, 5.
    for (int end = 0; end < 2; ++end) {
        const SeriesRef blue = LinePositions(ccd, end == 0 ? kBlueIndex : 3 + kBlueIndex);
        std::vector<double> xs, ys;
        for (int32_t r = 0; r < rows; ++r)
            if (blue.Valid(r)) {
                // The row number itself is the x value, so invalid rows leave holes in the data
                // without shifting the rows behind them.
                xs.push_back(r);
                ys.push_back(blue.At(r));
            }
        // The flags are ordered the other way round from the fit values: flag 1 belongs to the
        // rear and flag 0 to the front, while rear values come first in m_dTiltFit. DrawTest reads
        // them in the same order.
        uint8_t& fitted = ccd.m_bTiltFitted[end == 0 ? 1 : 0];
        CLinearFit fit;
        double slope = 0, offset = 0;
        // Cleared before the fit is tried, so that leaving through the continue below marks this
        // end as not fitted. The old slope and offset then stay in place, but DrawTest does not
        // use them without the flag.
        fitted = 0;
        if (xs.size() < 2 || !FitLine(fit, static_cast<int>(xs.size()), xs.data(), ys.data(), slope, offset) ||
            !std::isfinite(slope) || !std::isfinite(offset))
            continue;
        fitted = 1;
        ccd.m_dTiltFit[end] = slope;
        ccd.m_dTiltFit[2 + end] = offset;
        // The path difference is the rise of the line over the whole scan: a slope of 0.002 over
        // 5000 rows gives 10 pixels.
        ccd.m_dTiltFit[4 + end] = slope * rows;
    }
}

// ------------------------------------------------------------ scan-line plot

int CAdjustCenterCCD_Control::s_iRememberedLeftY[3] = {0, 0, 0};
int CAdjustCenterCCD_Control::s_iRememberedRightY[3] = {0, 0, 0};

CAdjustCenterCCD_Control::CAdjustCenterCCD_Control(QWidget* parent) : CSymbolTestControl(parent) {}
CAdjustCenterCCD_Control::~CAdjustCenterCCD_Control() = default;

// Looks at row 0 of all three colours, also those switched off, but just at the ends that are
// shown. It can write a failure to the result code and never a pass. DrawTest calls it before the
// section's pass test, which reads m_bCuttingFound.
void CAdjustCenterCCD_Control::DrawCuttingWarnings(QPainter* dc, int a, int b)
{
    // Reset ahead of the early return, so a plot that has lost its object does not keep an old
    // cutting verdict.
    m_bCuttingFound = false;
    CSidetrimCCD* s = m_pSidetrim;
    if (!dc || !s)
        return;
    bool front = false, rear = false;
    for (int c = 0; c < 3; ++c) {
        const bool f = m_bViewFront && IsCut(FrontEdges(*s, c), 0);
        const bool r = m_bViewRear && IsCut(RearEdges(*s, c), 0);
        if (f || r) {
            SelectNewPen(dc, PS_SOLID, kCutMagenta, 1);
            m_bCuttingFound = true;
        }
        front |= f;
        rear |= r;
    }
    // A control without a height yet falls back to the height of the drawing, so that the font
    // size below is not 0.
    const int controlHeight = GetHeight() > 0 ? GetHeight() : b;
    for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? front : rear))
            continue;
        SelectNewFont(dc, 20, "", 400);
        SelectNewFont(dc, controlHeight / 20, "", 400);
        SetTextColor(kRed);
        SetTextAlign(TA_LEFT | TA_TOP);
        // The front warning goes to the right half and the rear one to the left: for a width of
        // 400 they start at x = 220 and x = 40. The font must be selected first, since its height
        // places the text just above the lower border.
        TextOut(dc, side == 0 ? (a + a / 10) / 2 : a / 10, b - GetFontHeight() - 1,
                side == 0 ? "Front side cutting" : "Rear side cutting");
        SetTextColor(kBlack);
        if (m_bWriteResultCode)
            WriteResult(*s, false);
    }
    SelectNewPen(dc, PS_SOLID, kBlack, 1);
}

// Draws the frame, scale, reference line and live line first, which need little or no measured
// data, and then returns false if there is no result to show. Only past that point come the end
// profiles, the section with its verdict, the centre offset and the reference texts.
bool CAdjustCenterCCD_Control::DrawTest(QPainter* dc, int a, int b)
{
    if (!dc)
        return false;
    // A tenth of the size is left free on each side: 500 by 300 gives L = 50, R = 450, T = 30, B =
    // 270 and the middle line M = 150.
    const int L = a / 10, T = b / 10, B = b - b / 10, R = a - L, M = b / 2;
    CSidetrimCCD* s = m_pSidetrim;
    SetTextColor(kBlack);
    SetTextAlign(TA_LEFT | TA_TOP);
    SelectNewPen(dc, PS_SOLID, kBlack, 1);
    Frame(*dc, L, T, R, B);
    if (m_bPleaseWait)
        PleaseWait(*this, dc, a, b);
    SelectNewFont(dc, 15, "", 400);
    // With B = 270 this gives 5 steps, labelled from -40 to 40. The test keeps the step count
    // above zero.
    if (B / 40 > 1)
        ScaleSteps(*this, dc, L, R, M, B / 40 - 1);
    if (s && s->m_bShowReference) {
        SelectNewPen(dc, PS_SOLID, kBlack, 3);
        GdiLine(*dc, L, PositionY(M, s->m_dReferenceLine0), R, PositionY(M, s->m_dReferenceLine1));
        SelectNewPen(dc, PS_SOLID, kBlack, 1);
    }
    SelectNewFont(dc, 20, "", 400);
    SetTextAlign(TA_LEFT | TA_TOP);
    if (m_bViewLPF && s) {
        const CPicture& line = s->m_ContScan.m_Pic;
        // A width of 0 stands for a live picture without a single whole line and keeps the index
        // clamp below from getting an upper bound under its lower one.
        const int width = HeldRows(line) > 0 ? line.m_iWidth : 0;
        for (int c = 0; c < 3; ++c) {
            // This call ends with the black pen selected, so the colour's pen has to be chosen
            // after it.
            DrawCuttingWarnings(dc, a, b);
            if (!ColourOn(c) || a - L < L || width <= 0)
                continue;
            SelectNewPen(dc, PS_SOLID, kSeriesColours[c].strong, 1);
            Polyline poly(*dc);
            const double perPixel = a - 2 * L > 0 ? static_cast<double>(width) / (a - 2 * L) : 0.0;
            for (int x = L; x <= a - L; ++x) {
                // For a live line of 2000 pixels in a plot of 400, each column stands for 5
                // pixels. The last column computes index 2000, which the clamp pulls back to 1999.
                const int i = std::clamp(static_cast<int>(perPixel * (x - L)), 0, width - 1);
                // Unreadable pixels come back as -1 and are drawn as 0, on the middle line, so the
                // polyline has no gaps here.
                const int v = std::max(Channel(line, 0, i, c), 0);
                // Live values use just the upper half of the plot: with M = 150 and T = 30 a value
                // of 128 is drawn at y = 90.
                poly.Point(x, Pixel(M - (M - T) / 256.0 * v));
            }
        }
    }
    SelectNewPen(dc, PS_SOLID, kBlack, 1);
    GdiLine(*dc, L, M, a - L, M);
    // Data loaded from a file bring their positions without pictures, so they may go on; a live
    // measurement needs at least one whole row in the rear strip.
    if (!s || (!s->m_bLoaded && HeldRows(s->m_RearStrip) <= 0))
        return false;

    const CPicture& frontPic = m_bViewRawScan ? s->m_PrevFrontStrip : s->m_FrontStrip;
    const CPicture& rearPic = m_bViewRawScan ? s->m_PrevRearStrip : s->m_RearStrip;
    // The profiles span the full plot height: with b = 300 and T = 30 the value 0 lies on the
    // lower frame line at 270 and 255 on the upper one at 30.
    const double vs = (b - 2.0 * T) / 255.0;
    for (int c = 0; c < 3; ++c) {
        // Needed here as well, because the live line block above may be switched off and the pass
        // test below relies on a current m_bCuttingFound.
        DrawCuttingWarnings(dc, a, b);
        SelectNewPen(dc, PS_SOLID, kSeriesColours[c].strong, 1);
        if (m_bViewFront && ColourOn(c) && HeldRows(frontPic) > 0) {
            const int w = frontPic.m_iWidth;
            Polyline poly(*dc);
            // The front profile is aligned to the right frame side without scaling. With a = 500,
            // L = 50 and a strip of 2000 pixels, column 1998 is drawn at x = 448, next to the
            // frame at 450.
            for (int x = std::max(w - 401, 0); x <= w - 2; ++x) {
                const int v = Channel(frontPic, 0, x, c);
                // Unreadable pixels are left out without a gap, so the line joins the readable
                // points on both sides.
                if (v >= 0)
                    poly.Point(x + a - w - L, Pixel(b - vs * v - T));
            }
            const CA2EdgeData& e = FrontEdges(*s, c);
            if (!e.m_dFirstLeft.empty())
                for (const auto* edges : {&e.m_dFirstLeft, &e.m_dFirstRight, &e.m_dSecondLeft, &e.m_dSecondRight}) {
                    // Edge positions are picture columns and get the same shift as the profile,
                    // which puts the ticks under the flanks they belong to. In the example above
                    // an edge at 1900 gives x = 350.
                    const int x = Pixel(a + EdgeAt(*edges, 0) - w - L);
                    GdiLine(*dc, x, B, x, B + 20);
                }
        }
        // The rear end uses the light pen of the same colour, so both profiles can be told apart
        // where they overlap.
        SelectNewPen(dc, PS_SOLID, kSeriesColours[c].light, 1);
        if (HeldRows(rearPic) > 0 && m_bViewRear && ColourOn(c)) {
            Polyline poly(*dc);
            // The rear profile starts at the left frame side. A strip narrower than 400 pixels
            // needs no special case, since Channel gives -1 behind its width.
            for (int x = 0; x < kEndPixels; ++x) {
                const int v = Channel(rearPic, 0, x, c);
                if (v >= 0)
                    poly.Point(L + x, Pixel(b - vs * v - T));
            }
            const CA2EdgeData& e = RearEdges(*s, c);
            if (!e.m_dFirstLeft.empty())
                for (const auto* edges : {&e.m_dFirstLeft, &e.m_dFirstRight, &e.m_dSecondLeft, &e.m_dSecondRight}) {
                    const int x = Pixel(L + EdgeAt(*edges, 0));
                    GdiLine(*dc, x, B, x, B + 20);
                }
        }
    }

    if (m_bViewSection) {
        for (int c = 0; c < 3; ++c) {
            const SeriesRef left = LinePositions(*s, c), right = LinePositions(*s, 3 + c);
            if (left.Size() == 0 && right.Size() == 0)
                continue;
            const bool rightFresh = right.Valid(0), leftFresh = left.Valid(0);
            // Positions are cut to whole pixels before scaling: 3.7 becomes 3 and is drawn 6
            // screen pixels above the middle. The row is stored in the static array so that it can
            // stand in when a later line has no valid position.
            if (rightFresh)
                s_iRememberedRightY[c] = PositionY(M, std::trunc(std::clamp(right.At(0), -kFarOff, kFarOff)));
            if (leftFresh)
                s_iRememberedLeftY[c] = PositionY(M, std::trunc(std::clamp(left.At(0), -kFarOff, kFarOff)));
            // An end without a fresh position uses the last remembered row, and the grey pen below
            // marks the whole line as stale even if just one end is.
            const int ry = s_iRememberedRightY[c], ly = s_iRememberedLeftY[c];
            SelectNewPen(dc, PS_SOLID, leftFresh && rightFresh ? kSeriesColours[c].strong : kStaleGrey, 1);
            // Five one-pixel lines side by side, from 2 above to 2 below, form the thick section
            // line.
            for (int k = 0; k <= 4; ++k)
                GdiLine(*dc, L, ly - 2 + k, a - L, ry - 2 + k);
            // The verdict rests on the blue positions alone, whichever colour the loop is at. Both
            // ends must lie within the limits and close to each other: with limits of -10 and 10
            // and an allowed difference of 5, ends at 4 and -3 fail because they are 7 apart.
            const double lb = LinePositions(*s, kBlueIndex).At(0), rb = LinePositions(*s, 3 + kBlueIndex).At(0);
            const auto within = [&](double v) { return v >= s->m_dLowerLimit && v <= s->m_dUpperLimit; };
            const bool passed = within(lb) && within(rb) && std::fabs(lb - rb) <= s->m_dAllowedBlueDifference;
            if (passed && !m_bCuttingFound)
                controls::CSymbolPainter(this).DrawTickSymbol(dc, a / 20, M, 6, 2, kGreen);
            else
                DrawCrossMark(dc, a / 20, M, 6, 2);
            // This write replaces the failure that DrawCuttingWarnings may have stored, so the
            // cutting flag has to be part of it.
            if (m_bWriteResultCode)
                WriteResult(*s, passed && !m_bCuttingFound);
        }
    }

    const double offset = s->m_dCentreOffset;
    // An offset of -1000 or less means that there is no centre offset to show, and NaN fails the
    // comparison too.
    if (offset > -1000) {
        SelectNewPen(dc, PS_SOLID, std::fabs(offset) < 5 ? kGreen : kRed, 1);
        const int x0 = Pixel(offset) + a / 2;
        // Pairs of vertical lines that get shorter outwards fill a triangle pointing down at the
        // plot. With T = 30 the middle line runs from 15 to 30 and the outermost pair from 15 to
        // 16.
        for (int j = 0; j < T / 2; ++j)
            for (int x : {x0 + j, x0 - j})
                GdiLine(*dc, x, T / 2, x, T - j);
        SelectNewFont(dc, 15, "", 400);
        SetTextAlign(TA_CENTER | TA_TOP);
        SetTextColor(kBlack);
        TextOut(dc, x0, 1, Text("%.1f", offset));
        SelectNewPen(dc, PS_SOLID, kBlack, 1);
        // Marks the plot's centre, the zero that the triangle's distance is read against.
        GdiLine(*dc, a / 2, T - 5, a / 2, T + 5);
    }
    if (s->m_bShowReference) {
        SelectNewFont(dc, 30, "", 400);
        SetTextAlign(TA_CENTER | TA_TOP);
        char text[128];
        // Shows the blue average's distance from its reference, with the reference line's value in
        // brackets. Set 1 is written over the right half and set 0 over the left, matching the
        // ends of the reference line.
        std::snprintf(text, sizeof text, "%.0f (%.0f)", std::clamp(s->m_Set1BlueAverage.GetMean() - s->m_dReference1, -1e12, 1e12),
                      std::clamp(s->m_dReferenceLine1, -1e12, 1e12));
        TextOut(dc, 3 * a / 4, 1, text);
        std::snprintf(text, sizeof text, "%.0f (%.0f)", std::clamp(s->m_Set0BlueAverage.GetMean() - s->m_dReference0, -1e12, 1e12),
                      std::clamp(s->m_dReferenceLine0, -1e12, 1e12));
        TextOut(dc, a / 4, 1, text);
    }
    DeletePen(dc);
    SetTextAlign(TA_LEFT | TA_TOP);
    if (s->m_bReplayOpen)
        TextOut(dc, 2, b - 20, "Line = " + IntText(s->m_iReplayIndex));
    return true;
}

// ------------------------------------------------------ mirror carriage plot

CVerticalCameraVerification_Control::CVerticalCameraVerification_Control(QWidget* parent)
    : CSymbolTestControl(parent)
{
}
CVerticalCameraVerification_Control::~CVerticalCameraVerification_Control() = default;

// Draws frame, scale and row marker first and stops there while a measurement runs or if there are
// too few rows. Then the layers are drawn colour by colour, and the blue paths' ranges are
// collected on the way. The spread test can therefore be judged only after the colour loop, and
// the result box comes last.
bool CVerticalCameraVerification_Control::DrawTest(QPainter* dc, int a, int b)
{
    if (!dc)
        return false;
    // Cleared before any of the early returns below. m_bSpreadPassed keeps its old value in those
    // cases, so a reader has to check m_bSpreadTested first.
    m_bSpreadTested = false;
    const int L = a / 10, T = b / 10, B = b - T, R = a - L, M = b / 2;
    const int span = a - 2 * L;
    // Stored ahead of the early returns because OnLButtonDown maps clicks with it.
    m_PlotBox = Box{L, T, R, B};
    CSidetrimCCD* s = m_pSidetrim;
    SelectNewPen(dc, PS_SOLID, kBlack, 1);
    Frame(*dc, L, T, R, B);
    SelectNewFont(dc, 15, "", 400);
    SetTextColor(kBlack);
    if (B / 40 > 0)
        ScaleSteps(*this, dc, L, R, M, B / 40);
    dc->setBackgroundMode(Qt::TransparentMode);
    SetTextAlign(TA_CENTER | TA_TOP);
    TextOut(dc, L, B + 5, "Start");
    TextOut(dc, R, B + 5, "End");
    SelectNewFont(dc, 20, "", 400);
    SetTextAlign(TA_LEFT | TA_TOP);
    GdiLine(*dc, L, M, R, M);
    if (!s)
        return false;

    const int32_t n = s->m_FrontStrip.m_iHeight;
    const int row = s->m_iCurrentLine;
    // No rows (a missing or empty file): no marker, since the rows per pixel
    // would be 0.
    if (n > 0 && span > 0) {
        SelectNewPen(dc, PS_SOLID, kCyan, 1);
        // With 8000 rows over 400 columns a column is 20 rows, so row 2000 is marked 100 pixels
        // right of the frame's left side.
        const double rowsPerPixel = static_cast<double>(n) / span;
        const int x = L + Pixel(row / rowsPerPixel);
        GdiLine(*dc, x, T, x, B);
    }
    TextOut(dc, 5, b - 20, IntText(row));
    // Leaves before any of the position series or edge records are read.
    if (m_bPleaseWait) {
        PleaseWait(*this, dc, a, b);
        return true;
    }
    if (n < 400 || span <= 0)
        return false;

    // At least one row per column, so short scans are not stretched: 600 rows in 800 columns fill
    // the first 600 and the loops below find no row for the rest. With 8000 rows and 400 columns,
    // column 100 stands for row 2000.
    const double f = std::max(1.0, static_cast<double>(n) / span);
    const auto rowOf = [&](int i) { return static_cast<int64_t>(i * f); };
    // The result box; the spread test below fills in its symbol's verdict.
    const int boxX = (GetWidth() > 0 ? GetWidth() : a) - 35, boxY = (B - T) / 2;

    bool tested = false, passed = false;
    // Without edge records at both ends no path is drawn and no test made; the result box then
    // stays yellow and without a symbol.
    if (!FrontEdges(*s, 0).m_Doubtful.empty() && !RearEdges(*s, 0).m_Doubtful.empty()) {
        // The start values are reversed so that the first position replaces both. An end that is
        // switched off keeps them and gives a spread of -2000, which does not count against the
        // verdict as long as the limit is not negative.
        double rearMax = -1000, rearMin = 1000, frontMax = -1000, frontMin = 1000;
        bool frontCut[3] = {false, false, false}, rearCut[3] = {false, false, false};
        bool cuttingShown = false;
        const bool rearFitted = s->m_bTiltFitted[1] != 0, frontFitted = s->m_bTiltFitted[0] != 0;
        for (int c = 0; c < 3; ++c) {
            const SeriesColour& colour = kSeriesColours[c];
            // The cut rows are looked up for live data only. The pen is switched to magenta once
            // per colour, at the first cut found.
            if (!s->m_bLoaded) {
                bool pen = false;
                for (int i = 0; i < span; ++i) {
                    const int64_t r = rowOf(i);
                    if (r >= n)
                        break;
                    const int x = L + i;
                    for (int side = 0; side < 2; ++side) {
                        const bool on = side == 0 ? m_bViewFront : m_bViewRear;
                        if (!on || !IsCut(side == 0 ? FrontEdges(*s, c) : RearEdges(*s, c), r))
                            continue;
                        (side == 0 ? frontCut : rearCut)[c] = true;
                        if (!pen) {
                            SelectNewPen(dc, PS_SOLID, kCutMagenta, 1);
                            pen = true;
                        }
                        // The cut flag is already set at this point, so hiding the cut lines
                        // removes neither the warning text nor the failed verdict. Front cuts are
                        // drawn in the upper half and rear cuts in the lower.
                        if (m_bViewCutting) {
                            if (side == 0)
                                GdiLine(*dc, x, T + 1, x, M - 1);
                            else
                                GdiLine(*dc, x, M + 1, x, b - T - 1);
                        }
                    }
                }
            }
            const bool anyRear = rearCut[0] || rearCut[1] || rearCut[2];
            const bool anyFront = frontCut[0] || frontCut[1] || frontCut[2];
            // Side 0 is the rear here, but the front in the loop over cut rows above. The flags
            // cover the colours handled so far, so a cut found in red repeats its text for green
            // and blue.
            for (int side = 0; side < 2; ++side) {
                if (!(side == 0 ? anyRear : anyFront))
                    continue;
                SelectNewFont(dc, 15, "", 400);
                SetTextColor(kRed);
                SetTextAlign(TA_CENTER | TA_TOP);
                TextOut(dc, side == 0 ? a / 4 : 3 * a / 4, b - GetFontHeight() - 1,
                        side == 0 ? "Rear side cutting" : "Front side cutting");
                SetTextColor(kBlack);
                // Stays set for the rest of the drawing and makes the spread test fail.
                cuttingShown = true;
                if (m_bWriteResultCode)
                    WriteResult(*s, false);
            }
            SelectNewPen(dc, PS_SOLID, kBlack, 1);
            // Placed after the cut search, so cuts in a hidden colour still count, while the paths
            // and lines below belong to shown colours.
            if (!ColourOn(c))
                continue;

            const SeriesRef rearSeries = LinePositions(*s, c), frontSeries = LinePositions(*s, 3 + c);
            // 1. the front path
            if (m_bViewFront) {
                SelectNewPen(dc, PS_SOLID, colour.strong, 1);
                Polyline poly(*dc);
                for (int i = 0; i < span; ++i) {
                    const int64_t r = rowOf(i);
                    if (r >= n || !frontSeries.Valid(r)) {
                        // Breaks the line, so that no stroke is drawn across rows without a valid
                        // position.
                        poly.Gap();
                        continue;
                    }
                    const double v = frontSeries.At(r);
                    poly.Point(L + i, PositionY(M, v));
                    // Only blue feeds the spread test; red and green paths are drawn but not
                    // judged.
                    if (c == kBlueIndex) {
                        frontMax = std::max(frontMax, v);
                        frontMin = std::min(frontMin, v);
                    }
                }
            }
            // 2. the fitted lines
            SelectNewFont(dc, 15, "", 400);
            SetTextAlign(TA_LEFT | TA_TOP);
            if (m_bViewRear && rearFitted) {
                // The fitted line runs from row 0 at the left to row n at the right. With an
                // offset of 5 and a slope of 0.002 over 5000 rows it rises from 5 to 15, which is
                // from 10 to 30 pixels above the middle.
                SelectNewPen(dc, PS_SOLID, kFitGrey, 3);
                GdiLine(*dc, L, PositionY(M, s->m_dTiltFit[2]), a - L,
                        PositionY(M, n * s->m_dTiltFit[0] + s->m_dTiltFit[2]));
            }
            if (m_bViewFront && frontFitted) {
                SelectNewPen(dc, PS_SOLID, kBlack, 3);
                GdiLine(*dc, L, PositionY(M, s->m_dTiltFit[3]), a - L,
                        PositionY(M, n * s->m_dTiltFit[1] + s->m_dTiltFit[3]));
            }
            SelectNewPen(dc, PS_SOLID, kBlack, 1);
            // 3. the path texts
            SetTextColor(kBlack);
            const int th = GetFontHeight();
            // Slots 4 and 5 are the path differences of rear and front, as FitCarriagePaths stores
            // them. The fitted flags decide whether they may be shown.
            const double diffFront = s->m_dTiltFit[5], diffRear = s->m_dTiltFit[4];
            const auto direction = [](double d) { return d < 0 ? "CW" : "CCW"; };
            int y = 3 * b / 4;
            if (frontFitted)
                TextOut(dc, a / 2, y, Text("Path Diff Front: %.0f pixels", diffFront));
            // Advances even if the line above was not written, so each text keeps its place when
            // one end has no fit.
            y += th;
            if (rearFitted)
                TextOut(dc, a / 2, y, Text("Path Diff Rear: %.0f pixels", diffRear));
            y += th;
            // The pixels to move are 0.8 of the path difference and carry its sign: a difference
            // of -10 prints -8 pixels and CW. The dial below shows the same number.
            if (frontFitted)
                TextOut(dc, a / 2, y,
                        Text("Pix to move Front: %.0f pixels ", 0.8 * diffFront) + direction(diffFront));
            y += th;
            if (rearFitted)
                TextOut(dc, a / 2, y, Text("Pix to move Rear : %.0f pixels ", 0.8 * diffRear) + direction(diffRear));
            // 4. the dials
            for (int end = 0; end < 2; ++end) {
                if (!(end == 0 ? rearFitted : frontFitted))
                    continue;
                const double diff = end == 0 ? diffRear : diffFront;
                // The rear dial stands in the middle of the left half and the front dial in the
                // middle of the right half.
                const int x = end == 0 ? a / 2 - a / 4 : a / 2 + a / 4;
                const int cy = b / 4;
                SelectNewFont(dc, 15, "", 400);
                SetTextAlign(TA_CENTER | TA_TOP);
                SetTextColor(kBlack);
                TextOut(dc, x, cy - 3 * GetFontHeight(), end == 0 ? "Rear" : "Front");
                SelectNewFont(dc, 30, "MS Shell Dlg", 700);
                SetTextColor(kBlue);
                TextOut(dc, x, cy - GetFontHeight() / 2, Text("%.0f", 0.8 * diff));
                SetTextColor(kBlack);
                SelectNewPen(dc, PS_SOLID, kBlack, 1);
                // Screen y grows downwards, so rising angles run clockwise. -60 degrees is at the
                // upper right and 239 at the upper left, which leaves the arc open at the top.
                const auto at = [&](int degrees) {
                    const double rad = degrees / 360.0 * 2 * 3.14;
                    return QPoint(x + static_cast<int>(30 * std::cos(rad)), cy + static_cast<int>(30 * std::sin(rad)));
                };
                Polyline arc(*dc);
                for (int d = -60; d <= 239; ++d)
                    arc.Point(at(d).x(), at(d).y());
                // The arrow head sits at the end where the turn finishes: upper left for a
                // negative difference (CW), upper right otherwise (CCW). It uses the same sign
                // test as the direction text, and the two must stay in step.
                const QPoint head = diff < 0 ? at(239) : at(-60);
                GdiLine(*dc, head.x(), head.y(), head.x() + (diff < 0 ? -15 : 15), head.y());
                GdiLine(*dc, head.x(), head.y(), head.x(), head.y() + 15);
            }
            SelectNewFont(dc, 15, "", 400);
            SetTextAlign(TA_LEFT | TA_TOP);
            const CA2EdgeData& rearE = RearEdges(*s, c);
            const CA2EdgeData& frontE = FrontEdges(*s, c);
            // 5. the rear edge line, from the middle row and from row 0
            if (m_bViewKLineRear) {
                SelectNewPen(dc, PS_SOLID, colour.light, 1);
                const double mid = EdgeAt(rearE.m_dFirstLeft, s->m_RearStrip.m_iHeight / 2);
                const double first = EdgeAt(rearE.m_dFirstLeft, 0);
                for (int pass = 0; pass < 2; ++pass) {
                    const SeriesRef& flags = pass == 0 ? rearSeries : frontSeries;
                    Polyline poly(*dc);
                    for (int i = 0; i < span; ++i) {
                        const int64_t r = rowOf(i);
                        if (r >= n || !flags.Valid(r)) {
                            poly.Gap();
                            continue;
                        }
                        // Subtracting the reference row's edge makes the line cross the middle at
                        // that row. An edge of 123 against 120 at the reference is 3 units, drawn
                        // 6 pixels above the middle.
                        poly.Point(L + i, PositionY(M, EdgeAt(rearE.m_dFirstLeft, r) - (pass == 0 ? mid : first)));
                    }
                }
            }
            // 6. the selected row's end profiles (live data only)
            if (m_bViewSection && !s->m_bLoaded) {
                const double vs = (b - 2.0 * T) / 256.0;
                for (int side = 0; side < 2; ++side) {
                    if (!(side == 0 ? m_bViewFront : m_bViewRear))
                        continue;
                    const CPicture& pic = side == 0 ? (m_bViewRawScan ? s->m_PrevFrontStrip : s->m_FrontStrip)
                                                    : (m_bViewRawScan ? s->m_PrevRearStrip : s->m_RearStrip);
                    const CA2EdgeData& e = side == 0 ? frontE : rearE;
                    const int w = pic.m_iWidth;
                    SelectNewPen(dc, PS_SOLID, side == 0 ? colour.strong : colour.light, 1);
                    Polyline poly(*dc);
                    for (int k = 0; k < kEndPixels; ++k) {
                        // The front side takes the last 400 columns of the strip. In a narrower
                        // strip the index starts below 0, and Channel answers -1 until the first
                        // real column.
                        const int px = side == 0 ? w - kEndPixels + k : k;
                        const int v = Channel(pic, row, px, c);
                        if (v < 0)
                            continue;
                        // With a = 500, L = 50 and a strip of 2000 pixels, front column 1999 lands
                        // on x = 450, the right frame side.
                        poly.Point(side == 0 ? a + px - w - L + 1 : L + px, b - static_cast<int>(v * vs) - T);
                    }
                    const int shift = side == 0 ? a - w - L : L;
                    const std::vector<double>* arrays[4] = {&e.m_dFirstLeft, &e.m_dFirstRight, &e.m_dSecondLeft,
                                                            &e.m_dSecondRight};
                    for (int k = 0; k < 4; ++k) {
                        const int x = Pixel(static_cast<int>(std::clamp(EdgeAt(*arrays[k], row), -kFarOff, kFarOff)) +
                                            static_cast<double>(shift));
                        // The second line's ticks start at the frame and the first line's 20
                        // pixels lower, so the two pairs can be told apart.
                        const int y0 = k >= 2 ? B : B + 20;
                        GdiLine(*dc, x, y0, x, y0 + 20);
                    }
                }
            }
            // 7. the rear path
            if (m_bViewRear && rearSeries.valid && !rearSeries.valid->empty()) {
                SelectNewPen(dc, PS_SOLID, colour.light, 1);
                Polyline poly(*dc);
                for (int i = 0; i < span; ++i) {
                    const int64_t r = rowOf(i);
                    if (r >= n || !rearSeries.Valid(r)) {
                        poly.Gap();
                        continue;
                    }
                    const double v = rearSeries.At(r);
                    poly.Point(L + i, PositionY(M, v));
                    if (c == kBlueIndex) {
                        rearMax = std::max(rearMax, v);
                        rearMin = std::min(rearMin, v);
                    }
                }
            }
            // 8. the front edge line: the first line's centre from the middle
            // row, its right edge from row 0
            const SeriesRef frontRed = LinePositions(*s, 3);
            if (m_bViewKLineFront && frontRed.valid && !frontRed.valid->empty()) {
                SelectNewPen(dc, PS_SOLID, colour.strong, 1);
                const auto centre = [&](int64_t r) {
                    return (EdgeAt(frontE.m_dFirstLeft, r) + EdgeAt(frontE.m_dFirstRight, r)) / 2;
                };
                // Taken once before the loops, as every drawn point of the first pass is measured
                // against it.
                const double mid = centre(s->m_FrontStrip.m_iHeight / 2);
                const double first = EdgeAt(frontE.m_dFirstRight, 0);
                for (int pass = 0; pass < 2; ++pass) {
                    Polyline poly(*dc);
                    for (int i = 0; i < span; ++i) {
                        const int64_t r = rowOf(i);
                        if (r >= n || !frontSeries.Valid(r)) {
                            poly.Gap();
                            continue;
                        }
                        const double v = pass == 0 ? centre(r) - mid : EdgeAt(frontE.m_dFirstRight, r) - first;
                        poly.Point(L + i, PositionY(M, v));
                    }
                }
            }
        }
        if (m_bViewRear || m_bViewFront) {
            tested = true;
            m_dRearSpread = rearMax - rearMin;
            m_dFrontSpread = frontMax - frontMin;
            // Despite its name, m_dUnused is the limit for both spreads. A blue path between -2
            // and 3 has a spread of 5 and still passes a limit of 5.
            passed = rearMax - rearMin <= s->m_dUnused && frontMax - frontMin <= s->m_dUnused && !cuttingShown;
            if (passed)
                controls::CSymbolPainter(this).DrawTickSymbol(dc, L / 2, M, 6, 2, kGreen);
            else
                DrawCrossMark(dc, L / 2, M, 6, 2);
            // Replaces the failures written for cut rows in the colour loop; they are not lost,
            // because cuttingShown has already made the verdict negative.
            if (m_bWriteResultCode)
                WriteResult(*s, passed);
        }
    }
    m_bSpreadTested = tested;
    m_bSpreadPassed = passed;
    // The result box: light green when the spread test passed, else light
    // yellow, with its symbol.
    SelectNewPen(dc, PS_SOLID, kBlack, 1);
    SelectNewBrush(dc, passed ? 0xBEFFBE : 0xBEFFFF);
    controls::GdiRectangle(*dc, boxX - 15, boxY - 15, boxX + 15, boxY + 15);
    DeleteBrush(dc);
    if (tested) {
        if (passed)
            controls::CSymbolPainter(this).DrawTickSymbol(dc, boxX, boxY, 3, 1, kGreen);
        else
            DrawCrossMark(dc, boxX, boxY, 3, 1);
    }
    SelectNewPen(dc, PS_SOLID, kBlack, 1);
    return true;
}

// Draws the control at its own size into an image and scales that onto the page, so the fixed
// pixel sizes of texts and ticks keep their proportions in print.
void CVerticalCameraVerification_Control::PrintContent(QPainter* dc, int /*copyIndex*/)
{
    if (!dc || !dc->device())
        return;
    const int horz = dc->device()->width();
    const int vert = dc->device()->height();
    SelectNewFont(dc, vert / 72, "Courier New", 400);
    SetTextColor(m_crText);
    dc->setBackgroundMode(Qt::TransparentMode);
    // Remembered so that the caller's painter gets its own setting back at the end.
    const bool smooth = dc->testRenderHint(QPainter::SmoothPixmapTransform);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (m_iWidth > 0 && m_iHeight > 0) {
        QImage picture(m_iWidth, m_iHeight, QImage::Format_RGB888);
        // An image that could not be created is null. The drawing is then skipped, but the
        // clean-up below still runs.
        if (!picture.isNull()) {
            // A new QImage has undefined contents, so the background must be painted before the
            // plot.
            picture.fill(QColor(255, 255, 255));
            {
                // The inner block ends this painter before the image is drawn on the page, while
                // it is no longer being painted on.
                QPainter mem(&picture);
                controls::BeginGdiState(mem);
                DrawControl(&mem, m_iWidth, m_iHeight);
            }
            // A tenth of the page width stays free on both sides and the height follows the
            // control's shape: a 500 by 300 control on a 5000 by 7000 page becomes 4000 by 2400.
            int width = horz - 2 * (horz / 10);
            int height = static_cast<int>(static_cast<int64_t>(width) * m_iHeight / m_iWidth);
            const int limit = vert - 2 * (vert / 20);
            // Tall controls are limited by the page height instead. A 300 by 900 control on the
            // same page would be 12000 high, so it is cut to 6300 and its width becomes 2100.
            if (height > limit) {
                height = limit;
                width = static_cast<int>(static_cast<int64_t>(m_iWidth) * limit / m_iHeight);
            }
            dc->drawImage(QRect(horz / 10, vert / 20, width, height), picture);
        }
    }
    SetTextAlign(TA_LEFT | TA_TOP);
    DeleteBrush(dc);
    DeleteFont(dc);
    DeletePen(dc);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

// Maps a click to a scan row with the plot area of the last drawing and reports it through the
// callback. Before the first drawing the plot area is empty and contains no point, so clicks are
// ignored.
void CVerticalCameraVerification_Control::OnLButtonDown(unsigned buttons, QPoint point)
{
    CSymbolTestControl::OnLButtonDown(buttons, point);
    // While the measurement runs the object is being written.
    if (m_bPleaseWait)
        return;
    // The plot's columns are the rows along the scan: a click picks the row
    // under it (as the plot maps them), in the middle of the picture's width.
    const int span = m_PlotBox.Width();
    if (!m_PlotBox.Contains(point.x(), point.y()) || span <= 0 || m_iPictureWidth <= 0 || m_iPictureHeight <= 0)
        return;
    // The same rule as the row mapping in DrawTest, but based on m_iPictureHeight. The picked row
    // matches the drawn one as long as the host keeps that height equal to the number of rows
    // drawn.
    const double f = std::max(1.0, static_cast<double>(m_iPictureHeight) / span);
    // With 8000 rows over 400 columns, a click 100 pixels into the plot picks row 2000. The
    // minimum keeps clicks behind the end of a short scan on its last row.
    const int y = static_cast<int>(std::min<double>((point.x() - m_PlotBox.left) * f, m_iPictureHeight - 1));
    const int x = m_iPictureWidth / 2;
    m_ptMarked = QPoint(x, y);
    Redraw();
    // The row marker follows the object's m_iCurrentLine, which is not changed here; the callback
    // is what passes the new row on to the host.
    if (m_pfnPosition)
        m_pfnPosition(x, y);
}

}  // namespace qln::camera::views

// The analysis views of the camera alignment tool control (modes 1-6 and
// 8-11).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "cameraalignment/C3X.h"
#include "cameraalignment/CisMoveLog.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "controls/Gdi.h"
#include "errors/ErrorTables.h"
#include "optotune/LinePatternAnalysis.h"
#include "optotune/controls/ItemMath.h"
#include "optotune/controls/KestroControl.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

using controls::GdiTextOut;
using controls::TA_CENTER;
using controls::TA_LEFT;
using controls::TA_TOP;

namespace {

// Builds text printf-style in a 256-byte buffer; longer results are cut at 255 characters instead
// of overrunning. The arguments go through C varargs, so each must match its conversion, and a
// std::string must be passed as a C string.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Returns nullptr for a missing analysis or an index outside 0 to 7, so callers can pass unchecked
// numbers. Camera 2, series 5 is m_Series[10][1], and the highest pair, camera 7 and series 7, is
// m_Series[31][1].
const CValueSeries* Series(const C3X* analysis, int camera, int index)
{
    if (!analysis || camera < 0 || camera > 7 || index < 0 || index > 7)
        return nullptr;
    // Per camera four recorded quantities of two series each: series Pk is
    // quantity k / 2, series k % 2.
    return &analysis->m_Recorder.m_Series[camera * 4 + index / 2][index % 2];
}

// Number of values that may be read: 0 for a null series or one without a buffer, otherwise the
// count limited to the capacity. The inner max keeps the upper bound at 0 or above, because
// std::clamp needs low <= high.
int SeriesCount(const CValueSeries* s)
{
    if (!s || !s->m_pValues)
        return 0;
    return std::clamp(s->m_iCount, 0, std::max(s->m_iCapacity, 0));
}

// Letters run from A for camera 0. The clamp keeps the result a capital letter: -1 also gives A,
// and anything from 25 up gives Z.
char Letter(int camera)
{
    return static_cast<char>('A' + std::clamp(camera, 0, 25));
}
}  // namespace

// ---- Profile-only views ----------------------------------------------------

void CKestroControl::DrawFramedProfile(QPainter* dc, int width, int height, int a, int panelHeight)
{
    // Placement comes before the first use of m_pProfile, whose position the frame and level lines
    // need. Callers add the class band and curves afterwards, so those lie on top of the level
    // lines.
    CommonFrame(dc);
    PlacePanelAndProfile(dc, width, height, a, panelHeight, true);
    m_pProfile->DrawFrame(dc, 0xFFFFFF);
    m_pProfile->DrawLevelLines(dc, 0x969696);
}

bool CKestroControl::DrawProfileView(QPainter* dc, int width, int height)
{
    // The margin is a twentieth of the height and the panel a third plus two margins: height 600
    // gives a = 30 and a panel of 200 + 60 = 260.
    const int a = height / 20;
    DrawFramedProfile(dc, width, height, a, height / 3 + 2 * a);
    DrawCurves(dc);
    return true;
}

bool CKestroControl::DrawWideProfileView(QPainter* dc, int width, int height)
{
    // The same picture as the normal profile view with a larger share for the profile: height 600
    // gives a = 40 and a panel of 300 + 80 = 380.
    const int a = height / 15;
    DrawFramedProfile(dc, width, height, a, height / 2 + 2 * a);
    DrawCurves(dc);
    return true;
}

// Shows the profile with the pixel chosen in the noise plot marked. m_pNoise is created by
// DrawPixelNoiseView, so until that has run there is neither a marker nor a pixel number here.
bool CKestroControl::DrawMarkedProfileView(QPainter* dc, int width, int height)
{
    const int a = height / 20;
    DrawFramedProfile(dc, width, height, a, height / 3 + 2 * a);
    CContScan* scan = Scan();
    if (scan) {
        // The markers live in the scan and outlast a paint, so the old ones are cleared before the
        // current pixel is set. The channel is passed one higher: channel 0 becomes marker value
        // 1.
        scan->ClearMarkers();
        if (m_pNoise && m_pNoise->m_iPixel >= 0)
            scan->SetMarker(m_pNoise->m_iPixel, static_cast<uint8_t>(m_pNoise->m_iChannel + 1));
    }
    DrawClassBand(dc);
    DrawCurves(dc);
    SelectFont(dc, 20);
    // The number of the marked pixel, centred over the profile and 20 pixels above its top edge. A
    // negative pixel means that none is chosen.
    if (m_pNoise && m_pNoise->m_iPixel >= 0)
        GdiTextOut(*dc, m_pProfile->m_iLeft + m_pProfile->m_iCx / 2, m_pProfile->m_iTop - 20,
                   std::to_string(m_pNoise->m_iPixel), kBlack, TA_CENTER | TA_TOP);
    DeleteFont(dc);
    return true;
}

bool CKestroControl::DrawPixelNoiseView(QPainter* dc, int width, int height)
{
    // The marked view has to run first: it places m_pProfile, whose top edge limits the height of
    // the noise plot created below.
    DrawMarkedProfileView(dc, width, height);
    const int a = height / 20;
    // The plot object is created once and kept, since it gathers frames from paint to paint. Its
    // margin and position come from the size at creation, and the symbols below read the margin
    // back from it.
    if (!m_pNoise) {
        m_pNoise = std::make_unique<CDraw_STD>(this);
        m_pNoise->m_iMargin = a;
        m_pNoise->SetPosition(a, 0, 256, m_pProfile->m_iTop - a);
    }
    const int r = m_pNoise->m_iMargin;
    CContScan* scan = Scan();
    const int bpp = scan ? scan->m_Pic.GetBytesPerPixel() : 1;
    // One symbol per byte of a pixel, at most six, stacked downwards in steps of the margin.
    // Symbol 1 marks the channel being plotted and symbol 2 the others. Indices above 2 fall back
    // to red.
    for (int i = 0; i < bpp && i < 6; ++i) {
        const COLORREF colour = i == 2 ? kBlue : (i == 1 ? kGreen : kRed);
        m_pSymbols->DrawTestSymbol(i == m_pNoise->m_iChannel ? 1 : 2, dc, r / 2, r / 2 + i * r, height / 100, 1,
                                   colour);
    }
    if (scan && scan->m_Pic.m_Buffer && scan->m_iLineLength > 0 && bpp > 0) {
        // One line of the picture: bounded by what the picture holds.
        const int64_t held = std::max<int64_t>(std::min(scan->m_Pic.m_iLength, scan->m_Pic.m_iReceived), 0);
        // With 3 bytes per pixel, a line of 1000 pixels and only 1500 bytes received, 500 pixels
        // are passed on. Whole pixels only are counted, and with nothing received no frame is
        // added.
        const int pixels = static_cast<int>(std::min<int64_t>(scan->m_iLineLength, held / bpp));
        if (pixels > 0)
            m_pNoise->AddFrame(scan->m_Pic.m_Buffer, bpp, pixels);
    }
    // A cursor sample replaces the plotted pixel; while there is none (negative), the plot stays
    // on the pixel it had.
    if (m_iCursorSample >= 0)
        m_pNoise->m_iPixel = m_iCursorSample;
    m_pNoise->Draw(dc);
    return true;
}

// ---- Curve views -----------------------------------------------------------

void CKestroControl::DrawSeriesMean(int count, int x, int y, int width, int height, QPainter* dc,
                                    const double* values)
{
    // The mean covers the last ten values, so with fewer than ten nothing is printed, and count -
    // 10 cannot become negative.
    if (count <= 9 || !values)
        return;
    CValueStatistics stats;
    for (int i = count - 10; i < count; ++i)
        stats.Add(values[i]);
    // The text starts at nine tenths of the cell's width and is centred on its middle height by
    // moving up half a font height.
    GdiTextOut(*dc, x + width * 9 / 10, y + height / 2 - m_iFontPx / 2, Format("%6.2f", stats.GetMean()), kBlack,
               TA_LEFT | TA_TOP);
}

// Lays out two columns and three rows with gaps of 11 pixels: 33 is the three gaps across, 44 the
// four down. W = 433 and H = 344 give cells of 200 by 100 at x = 11 and 222 and y = 11, 122 and
// 233. Cells count row by row, even ones on the left.
static void CurveCells(int W, int H, int cx[6], int cy[6], int& c, int& h)
{
    c = (W - 33) / 2;
    h = (H - 44) / 3;
    for (int i = 0; i < 6; ++i) {
        cx[i] = i % 2 == 0 ? 11 : c + 22;
        cy[i] = 11 + (i / 2) * (h + 11);
    }
}

// Shared body of the two curve views. The caller supplies the number of cells and seriesOf, which
// picks the series for a cell and may return nullptr. The length of the selected camera's series 0
// decides whether there is data at all and caps the number of values drawn in every cell.
bool CKestroControl::DrawCurveCells(QPainter* dc, int width, int height, int cells,
                                   const std::function<const CValueSeries*(const C3X*, int camera, int cell)>& seriesOf)
{
    CommonFrame(dc);
    dc->setBackgroundMode(Qt::TransparentMode);
    if (!m_pGraph)
        m_pGraph = std::make_unique<CDoubleGraph>(this);
    SelectFont(dc, 12);
    int cx[6], cy[6], c = 0, h = 0;
    CurveCells(width, height, cx, cy, c, h);
    CContScan* scan = Scan();
    // The clamped index is used for the length test and handed to seriesOf; without a scan, camera
    // 0 stands in.
    const int k = scan ? std::clamp(scan->m_iSelectedCamera, 0, 7) : 0;
    const C3X* an = m_pState ? m_pState->analysis : nullptr;
    // Without values every cell shows an empty graph; with values only the
    // view's own cells are drawn.
    const int n = SeriesCount(Series(an, k, 0));
    for (int i = 0; i < 6; ++i) {
        // This ends the loop only when there are values. Without them all six cells are still
        // drawn as empty graphs, whatever the value of cells.
        if (n >= 1 && i >= cells)
            break;
        m_pGraph->SetPosition(cx[i], cy[i], c, h);
        if (n < 1) {
            m_pGraph->Draw(0, nullptr, dc, kRed);
            continue;
        }
        const CValueSeries* s = seriesOf(an, k, i);
        // A null or empty series yields a count of 0, and the conditional expressions below then
        // pass nullptr without touching s.
        const int count = std::min(n, SeriesCount(s));
        m_pGraph->Draw(count, count > 0 ? s->m_pValues.get() : nullptr, dc, kRed);
        DrawSeriesMean(count, cx[i], cy[i], c, h, dc, count > 0 ? s->m_pValues.get() : nullptr);
    }
    DeleteFont(dc);
    return true;
}

bool CKestroControl::DrawCameraCurves(QPainter* dc, int width, int height)
{
    // The selected camera's six curves, each side's pair swapped.
    static const int kOrder[6] = {1, 0, 3, 2, 5, 4};
    // Through kOrder, cell 0 on the left shows series 1 and cell 1 on its right series 0; the two
    // rows below follow the same pattern. The table is static, so the lambda can use it without
    // capturing it.
    return DrawCurveCells(dc, width, height, 6,
                          [](const C3X* an, int camera, int cell) { return Series(an, camera, kOrder[cell]); });
}

// The cell number serves as the camera index here and the selected camera is ignored when picking
// a series. It still matters for the length: a curve is no longer than the selected camera's
// series 0.
bool CKestroControl::DrawStitchCurves(QPainter* dc, int width, int height)
{
    // Series 3 of the first five cameras; the sixth cell stays empty.
    return DrawCurveCells(dc, width, height, 5,
                          [](const C3X* an, int, int cell) { return Series(an, cell, 3); });
}

// ---- K-plate view ----------------------------------------------------------

bool CKestroControl::DrawKPlateView(QPainter* dc, int width, int height)
{
    // The profile part is drawn with or without an analysis; only the block of readings needs one.
    const int a = height / 20;
    DrawFramedProfile(dc, width, height, a, height / 3 + 2 * a);
    DrawClassBand(dc);
    DrawCurves(dc);
    SelectFont(dc, 20);
    const C3X* an = m_pState ? m_pState->analysis : nullptr;
    if (an) {
        // The fourteen averages of the end K-plates, index 0 camera A, 1 camera E.
        auto m = [](const CMovingAverage& v) { return v.GetMean(); };
        // Every reading goes through this helper with a fixed pixel position, rows 20 pixels
        // apart, so a new line has to find its own free row.
        auto text = [&](int x, int y, const std::string& s) { GdiTextOut(*dc, x, y, s, kBlack, TA_LEFT | TA_TOP); };
        text(10, 10, Format("K-dist (A)  %6.2f Pix", m(an->m_maEndLineDiff[0])));
        text(10, 30, Format("K-dist (E)  %6.2f Pix", m(an->m_maEndLineDiff[1])));
        text(10, 50, Format("Steps (A)  %6.2f step  %6.2f pix", m(an->m_maScaleReading[0]), m(an->m_maScaleOffset[0])));
        text(10, 70, Format("Steps (E)  %6.2f step  %6.2f pix", m(an->m_maScaleReading[1]), m(an->m_maScaleOffset[1])));
        text(300, 10, Format("POS K S X (A)  %7.1f pix %7.1f pix %7.1f pix", m(an->m_maInnerLine[0]),
                             m(an->m_maScaleCentre[0]), m(an->m_maGroupCentre[0])));
        text(300, 30, Format("POS K S X (E)  %7.1f pix %7.1f pix %7.1f pix", m(an->m_maInnerLine[1]),
                             m(an->m_maScaleCentre[1]), m(an->m_maGroupCentre[1])));
        text(10, 90, Format("K-Calc (A)  %6.2f Pix", m(an->m_maEndResult[0])));
        text(10, 110, Format("K-Calc (E)  %6.2f Pix", m(an->m_maEndResult[1])));
        CContScan* scan = Scan();
        // Pixels per millimetre from a resolution in dots per inch: 600 / 25.4 is about 23.6. It
        // is 0 without a scan, and the millimetre value below is then printed as 0.00 instead of
        // being divided by zero.
        const double ppmm = scan ? scan->m_Pic.GetResolution() / 25.4 : 0.0;
        for (int k = 0; k < 2; ++k) {
            // The error is the calculated end result minus the measured line difference. At 600
            // dpi, 12.00 against 9.64 pixels gives 2.36 pixels, or 0.10 mm. It is a difference of
            // two averages and not an average of differences.
            const double e = m(an->m_maEndResult[k]) - m(an->m_maEndLineDiff[k]);
            const char* f = k == 0 ? "K-Error (A)  %6.2f Pix (%6.2f mm)" : "K-Error (E)  %6.2f Pix (%6.2f mm)";
            text(10, 130 + 20 * k, Format(f, e, ppmm > 0 ? e / ppmm : 0.0));
        }
    }
    DeleteFont(dc);
    return true;
}

// Draws just the line segments. Callers that place measurements on the schematic call
// MakeKPlateSchematic again with the same width and height, so that their scale agrees with these
// lines. The black one-pixel pen stays selected afterwards.
void CKestroControl::DrawKPlateSchematic(QPainter* dc, int width, int height)
{
    SelectPen(this, dc, kBlack, 1);
    const KPlateSchematic s = MakeKPlateSchematic(width, height);
    for (const KSegment& l : s.lines)
        Line(*dc, l.x1, l.y1, l.x2, l.y2);
}

// ---- Stitch and align ------------------------------------------------------

bool CKestroControl::DrawStitchAlignView(QPainter* dc, int width, int height)
{
    const int W = width;
    const int H = height;
    const int a = H / 20;
    CommonFrame(dc);
    const int panelH = H / 3 + 2 * a;
    PlacePanelAndProfile(dc, W, H, a, panelH, true);
    // Moves the profile from its standard place. With H = 600, a is 30, panelH 260 and g 200, so
    // the profile starts at y = 385 with a height of 185 and ends at 570, one margin above the
    // bottom.
    const int g = panelH - 2 * a;
    m_pProfile->SetPosition(a, H - g - a / 2, W - 2 * a, g - a / 2);
    // Derived from the same rectangle as the SetPosition call above. The two must be changed
    // together, or the stored frame no longer surrounds the profile.
    m_rcProfileFrame = ProfileFrame({a, H - g - a / 2, W - 2 * a, g - a / 2}, a);
    m_pProfile->DrawFrame(dc, 0xFFFFFF);
    m_pProfile->DrawLevelLines(dc, 0x969696);
    DrawClassBand(dc);
    DrawCurves(dc, true);
    SelectFont(dc, 12);
    DrawCursorSample(dc, m_pProfile->m_iTop - a);
    DrawKPlateSchematic(dc, W, H);
    COscilloscopeStitchAndAlignment* sa = m_pState ? m_pState->stitchAndAlign.get() : nullptr;
    CContScan* scan = Scan();
    const KPlateSchematic sch = MakeKPlateSchematic(W, H);
    // t is the scale for all measurements on the schematic: a value of 10 spans t pixels.
    // Horizontal positions are taken around c0, with position 5 falling exactly on it.
    const int t = sch.t;
    const int c0 = sch.c0;
    if (sa) {
        // The lines of the scan's current camera and side.
        const int cam = scan ? std::clamp(scan->m_iSelectedCamera, 0, 7) : 0;
        const int side = scan ? std::clamp(scan->m_iSelectedSide, 0, 1) : 0;
        const CStitchLineSet& set = sa->m_LineSets[cam][side];
        static const COLORREF kPens[3] = {kRed, kGreen, kBlue};
        if (set.m_Lists) {
            // The measured K line of each colour through its two sample points.
            for (int k = 0; k < 3; ++k) {
                const CColorLineList& list = set.m_Lists[k];
                SelectPen(this, dc, kPens[k], 1);
                // With t = 200, a sample at position 5 and height 2.5 lands at x = c0 and y = 50.
                // Heights are measured downwards from the top of the control.
                Line(*dc, c0 - t / 2 + RoundAway(t * list.m_dSamplePos[0] / 10.0),
                     RoundAway(t * list.m_dSampleHeight[0] / 10.0),
                     c0 - t / 2 + RoundAway(t * list.m_dSamplePos[1] / 10.0),
                     RoundAway(t * list.m_dSampleHeight[1] / 10.0));
            }
        }
        // The wire heights per colour of both ends: a negative one is drawn
        // faint at its absolute value, which is written back.
        for (int end = 0; end < 2; ++end) {
            CStitchLineSet& s2 = sa->m_LineSets[cam][end];
            for (int k = 0; k < 3; ++k) {
                double& v = s2.m_dWireHeight[k];
                COLORREF colour = kPens[k];
                if (v < 0) {
                    v = -v;
                    // The integer division gives 12, so the faint colour keeps the hue of its
                    // channel at a very low level: Rgb(12, 0, 0) for the first one.
                    colour = Rgb(k == 0 ? 255 / 20 : 0, k == 1 ? 255 / 20 : 0, k == 2 ? 255 / 20 : 0);
                }
                SelectPen(this, dc, colour, 1);
                const int y = RoundAway(t * v / 10.0);
                // End 0 takes the second quarter of the width and end 1 the third. The thick black
                // mean line below continues in the last quarter, so all heights can be compared
                // along one row.
                Line(*dc, end == 0 ? W / 4 : W / 2, y, end == 0 ? W / 2 : 3 * W / 4, y);
            }
        }
        SelectPen(this, dc, kBlack, 3);
        // The mean comes from the set of the currently selected side, whereas the coloured lines
        // above show both ends of the camera.
        const int ym = RoundAway(t * set.m_dMeanWireHeight / 10.0);
        Line(*dc, 3 * W / 4, ym, W, ym);
        SelectPen(this, dc, kBlack, 1);
    }
    if (sa && sa->m_ptrLayout) {
        // The count comes from the layout and is limited to 0 to 8 before it indexes the
        // per-camera arrays.
        const int cameras = std::clamp(sa->m_ptrLayout->m_iCameraCount, 0, 8);
        const double resolution = scan ? scan->m_Pic.GetResolution() : 0.0;
        const int f = m_iFontPx;
        if (sa->m_ErrorNo != 0) {
            // An error number without a table text is shown as the bare number. In a COLORREF the
            // low byte is red, so 0x0000FF prints in red.
            const char* text = TestSuiteErrorText(sa->m_ErrorNo);
            GdiTextOut(*dc, W / 2, 0, text ? std::string(text) : Format("%d", sa->m_ErrorNo), 0x0000FF,
                       TA_CENTER | TA_TOP);
        }
        // Width of a camera's column: 800 pixels and 4 cameras give 200. With no cameras the full
        // width is used, which avoids a division by zero.
        const int E = cameras > 0 ? W / cameras : W;
        for (int i = 0; i < cameras; ++i) {
            // Each row describes the step from camera i - 1 to camera i, so camera 0 has none and
            // is only drawn as a line below.
            if (i >= 1) {
                // The object's camera distances are in pixels, summed from
                // camera A on; the millimetres only at a known resolution.
                const double sum = sa->m_dCameraDistance[i];
                // A distance of 300 pixels at 600 dpi prints as 12.70 mm. At an unknown resolution
                // the pixel column stands alone.
                if (resolution > 0)
                    GdiTextOut(*dc, 10, i * f, Format("%6.2f mm", sum * 25.4 / resolution), kBlack, TA_LEFT | TA_TOP);
                GdiTextOut(*dc, 100, i * f, Format("%6.2f pix", sum), kBlack, TA_LEFT | TA_TOP);
                CValueStatistics& pair = sa->m_PairStatistics[i];
                // The paint itself feeds the pair statistics: while collecting is on, a paint adds
                // one value per pair until kPairStatisticsValues is reached. Extra repaints
                // therefore also count as values.
                if (sa->m_bCollectPairStatistics &&
                    pair.GetCount() < COscilloscopeStitchAndAlignment::kPairStatisticsValues)
                    pair.Add(sum);
                // The averages are compared as running sums, so the step of a single pair is the
                // difference of neighbours: 14.0 for this camera and 10.5 for the one before give
                // 3.5. Both sums are printed beside it with the pair's letters.
                const double avg = sa->m_CameraAverage[i].GetMean();
                const double prev = sa->m_CameraAverage[i - 1].GetMean();
                GdiTextOut(*dc, 0, (i + 5) * f, Format("Avg:%6.2f pix", avg), kBlack, TA_LEFT | TA_TOP);
                GdiTextOut(*dc, 0, (i + 10) * f,
                           Format("%c%c:%6.2f pix %6.2f %6.4f ", Letter(i - 1), Letter(i), avg - prev, prev, avg),
                           kBlack, TA_LEFT | TA_TOP);
                // The overlap of the two cameras is the stitch difference of
                // their stitch area, once measured.
                if (sa->m_bStitchDiffValid[i - 1])
                    GdiTextOut(*dc, 100, (i + 5) * f, Format("Over:%6.2f pix", sa->m_dStitchDiff[i - 1]), kBlack,
                               TA_LEFT | TA_TOP);
                // Camera i-1's right end, camera i's left end and the step
                // between them that the distance adds up.
                const double end = sa->m_LineSets[i - 1][1].m_dHeight;
                // The pair meets where side 1 of the left camera borders side 0 of the right one;
                // the third column prints start - end, positive when the right camera's value is
                // larger.
                const double start = sa->m_LineSets[i][0].m_dHeight;
                GdiTextOut(*dc, W - 300, i * f, Format("%6.2f pix", end), kBlack, TA_LEFT | TA_TOP);
                GdiTextOut(*dc, W - 200, i * f, Format("%6.2f pix", start), kBlack, TA_LEFT | TA_TOP);
                GdiTextOut(*dc, W - 100, i * f, Format("%6.2f pix", start - end), kBlack, TA_LEFT | TA_TOP);
            }
            // The camera's two end heights across its column.
            SelectPen(this, dc, kBlack, 1);
            // Camera i spans x = E * i to E * (i + 1), and neighbours share that x. A height step
            // between two cameras therefore shows as a vertical jump at the column border.
            Line(*dc, E * i, RoundAway(t * sa->m_LineSets[i][0].m_dHeight / 10.0), E * (i + 1),
                 RoundAway(t * sa->m_LineSets[i][1].m_dHeight / 10.0));
        }
    }
    if (sa) {
        const int f = m_iFontPx;
        // Two lines just above the panel. Index 8 of m_CameraAverage lies behind the entries of
        // the eight cameras and is shown with end A here, together with the standard deviation of
        // the K-plate statistics.
        GdiTextOut(*dc, 5, H - panelH - 3 * f,
                   Format("K(A) %6.2f pix %6.2f pix %8.4f pix", sa->m_dKPlateDiff[0], sa->m_CameraAverage[8].GetMean(),
                          sa->m_KPlateStatistics.GetStdDev()),
                   kBlack, TA_LEFT | TA_TOP);
        GdiTextOut(*dc, 5, H - panelH - 2 * f, Format("K(E) %6.2f pix", sa->m_dKPlateDiff[1]), kBlack,
                   TA_LEFT | TA_TOP);
    }
    DeleteFont(dc);
    return true;
}

// ---- CIS transitions -------------------------------------------------------

bool CKestroControl::DrawCisTransitionView(QPainter* dc, int width, int height)
{
    const int W = width;
    const int H = height;
    const int a = H / 20;
    const int b = H / 20;
    CommonFrame(dc);
    const int panelH = H / 3 + 2 * a;
    PlacePanelAndProfile(dc, W, H, a, panelH, true);
    const int panelY = H - panelH;
    m_pProfile->DrawFrame(dc, 0xFFFFFF);
    m_pProfile->DrawLevelLines(dc, 0x969696);
    DrawClassBand(dc);
    DrawCurves(dc);
    SelectFont(dc, 12);
    DrawCursorSample(dc, panelY + b / 2 - m_iFontPx / 2);

    // On the first paint only, marker 1 is selected. Markers are numbered 2 * camera + side, so
    // this is the end of CIS A, which agrees with the defaults cis = 0 and side = 1 below. Later
    // paints keep the selection.
    if (m_bCisFirstPaint) {
        m_CisMarkerSelected.fill(false);
        m_TransitionSelected.fill(false);
        m_CisMarkerSelected[1] = true;
        m_bCisFirstPaint = false;
    }
    // These defaults apply when there is no move log. A transition of 0 or more takes precedence
    // over camera and side, both in the title and in the choice of track.
    int cis = 0, side = 1, transition = -1;
    if (m_pCisMove) {
        cis = m_pCisMove->m_iCurrentCamera;
        side = m_pCisMove->m_iCurrentSide;
        transition = m_pCisMove->m_iCurrentTransition;
    }
    if (transition >= 0)
        GdiTextOut(*dc, W / 2, 0, Format("CIS %c%c transition", Letter(transition), Letter(transition + 1)), kBlack,
                   TA_CENTER | TA_TOP);
    else
        GdiTextOut(*dc, W / 2, 0, Format("CIS %c %s", Letter(cis), side == 0 ? "Start" : "End"), kBlack,
                   TA_CENTER | TA_TOP);

    // Stays null for an index outside the tables, which leaves the grids empty. A transition has
    // one track of its own, while a camera has two: the start of camera 2 is m_Track[4], its end
    // m_Track[5].
    const CCisMoveTrack* track = nullptr;
    if (m_pCisMove) {
        if (transition >= 0 && transition < 8)
            track = &m_pCisMove->m_TransitionTrack[transition];
        else if (transition < 0 && cis >= 0 && cis < 8 && (side == 0 || side == 1))
            track = &m_pCisMove->m_Track[2 * cis + side];
    }
    const int count = track ? std::clamp(track->m_iCount, 0, track->m_iCapacity) : 0;
    if (!m_pGrid)
        m_pGrid = std::make_unique<CDrawGrid>(this);
    // One grid object is reused for both halves: the first pass draws the X-walk on the left from
    // m_pfMove, the second the Y-walk on the right from m_pfMoveDiff.
    for (int walk = 0; walk < 2; ++walk) {
        const KRect grid{walk == 0 ? 0 : W / 2, b / 2, W / 2, panelY - 4 * b};
        m_pGrid->SetPosition(grid.x, grid.y, grid.w, grid.h);
        m_pGrid->m_strTitle = walk == 0 ? "X-walk" : "Y-walk";
        m_pGrid->Draw(dc, 5.0);
        // An empty track still gets an axis, of length 1, so the axis never covers an empty range.
        m_pGrid->DrawIndexAxis(dc, 0, count > 0 ? count : 1);
        if (count > 0 && track->m_piTime) {
            // The points are computed with the rectangle and vertical scale of the grid just
            // drawn, so the line fits its axes. A null track cannot get here because its count is
            // 0.
            const float* values = walk == 0 ? track->m_pfMove.get() : track->m_pfMoveDiff.get();
            const std::vector<KPoint> points =
                WalkPolyline(grid, track->m_piTime.get(), values, count, m_pGrid->m_dScaleY);
            SelectPen(this, dc, kBlack, 1);
            CPolyline poly(*dc);
            for (size_t i = 0; i < points.size(); ++i) {
                if (i == 0)
                    poly.MoveTo(points[i].x, points[i].y);
                else
                    poly.LineTo(points[i].x, points[i].y);
            }
        }
    }

    // The layout is kept in a member, and the marker rectangles are copied to m_CisMarkers and
    // m_TransitionMarkers, so they remain available after the paint and match what was drawn.
    m_CisLayout = LayoutCisRow(W, H, panelY, CameraCount());
    for (int i = 0; i < m_CisLayout.cameras; ++i) {
        const auto k = static_cast<size_t>(i);
        const KRect& r = m_CisLayout.boxes[k];
        SelectPen(this, dc, kBlack, 1);
        SelectNewBrush(dc, 0xFFFFFF);
        Rectangle(*dc, r.x, r.y, r.Right(), r.Bottom());
        GdiTextOut(*dc, r.x + r.w / 2, r.y + r.h / 2 - m_iFontPx / 2, Format("CIS %c", Letter(i)), kBlack,
                   TA_CENTER | TA_TOP);
        // Two flags per camera, start at 2 * k and end at 2 * k + 1. A selected marker gets symbol
        // 1 in green, the others symbol 2 in yellow.
        const bool startOn = m_CisMarkerSelected[2 * k];
        const bool endOn = m_CisMarkerSelected[2 * k + 1];
        m_pSymbols->DrawTestSymbol(startOn ? 1 : 2, dc, m_CisLayout.startSymbol[k].x, m_CisLayout.startSymbol[k].y, 5,
                                   1, startOn ? kGreen : kYellow);
        m_pSymbols->DrawTestSymbol(endOn ? 1 : 2, dc, m_CisLayout.endSymbol[k].x, m_CisLayout.endSymbol[k].y, 5, 1,
                                   endOn ? kGreen : kYellow);
        m_CisMarkers[k] = {m_CisLayout.startMarker[k], m_CisLayout.endMarker[k]};
    }
    // Transitions lie between neighbours, so there is one fewer than cameras: four cameras give
    // AB, BC and CD.
    for (int i = 0; i + 1 < m_CisLayout.cameras; ++i) {
        const auto k = static_cast<size_t>(i);
        const bool on = m_TransitionSelected[k];
        m_pSymbols->DrawTestSymbol(on ? 1 : 2, dc, m_CisLayout.transitionSymbol[k].x,
                                   m_CisLayout.transitionSymbol[k].y, 5, 1, on ? kGreen : kYellow);
        m_TransitionMarkers[k] = m_CisLayout.transitionMarker[k];
    }
    DeleteFont(dc);
    return true;
}

// ---- Edge profiles ---------------------------------------------------------

bool CKestroControl::DrawEdgeProfileView(QPainter* dc, int width, int height)
{
    const int W = width;
    const int H = height;
    const int a = H / 20;
    CommonFrame(dc);
    const int panelH = H / 3 + 2 * a;
    const KRect p = PlacePanelAndProfile(dc, W, H, a, panelH, true);
    CContScan* scan = Scan();
    const LinePatternAnalysis* lp = m_pState ? m_pState->linePattern : nullptr;
    const int cameras = CameraCount();
    // The three selectors are created together on the first paint and keep their state from then
    // on, so testing one of them is enough. Their positions come from the panel size and camera
    // count of that first paint.
    if (!m_pSelectRGB) {
        m_pSelectRGB.emplace(this);
        m_pSelectRGB->m_iX = p.x - a / 2;
        m_pSelectRGB->m_iY = p.y + p.h / 2 - a;
        m_pSelectRGB->m_iSpacing = a;
        m_pSelectCamera.emplace(this);
        m_pSelectCamera->m_iX = p.x - a / 2;
        // Moves up by half the height of the camera list, which centres the list in the area above
        // the profile.
        m_pSelectCamera->m_iY = p.y / 2 - a * cameras / 2 - a / 2;
        m_pSelectCamera->m_iSpacing = a;
        for (int i = 0; i < 8; ++i)
            m_pSelectCamera->m_bEnabled[static_cast<size_t>(i)] = i < cameras;
        // The scan's camera only provides the starting selection; afterwards the selector decides
        // which camera is analysed.
        m_pSelectCamera->m_bSelected[static_cast<size_t>(scan ? std::clamp(scan->m_iSelectedCamera, 0, 7) : 0)] = true;
        m_pSelectInt.emplace(this);
        m_pSelectInt->m_iValue = 0;
        m_pSelectInt->m_bLimitMin = true;
        m_pSelectInt->m_iMin = 0;
        m_pSelectInt->m_bLimitMax = true;
        m_pSelectInt->m_iMax = 1;
        // The value is the index of the first sample of a pair, so it advances by 2. The maximum
        // of 1 is provisional and is replaced below once the number of samples is known.
        m_pSelectInt->m_iStep = 2;
        m_pSelectInt->m_iSize = 12;
        m_pSelectInt->m_iX = 100;
        m_pSelectInt->m_iY = 10;
        m_pSelectInt->m_iSpacing = 2 * a / 3 - 2;
    }
    m_pSelectRGB->Draw(dc);
    m_pSelectCamera->Draw(dc);
    m_pSelectInt->Draw(dc);
    const int cam = std::clamp(m_pSelectCamera->GetSelectedCamera(), 0, 7);

    m_pProfile->DrawFrame(dc, 0xFFFFFF);
    m_pProfile->DrawLevelLines(dc, 0x969696);
    DrawClassBand(dc);
    if (scan && scan->m_iLineLength > 0) {
        const int n = scan->m_iLineLength;
        // A colour picture draws one curve for each colour switched on. A grey one has a single
        // curve, switched by the fourth entry and read through the green buffer.
        if (scan->m_Pic.IsRGB()) {
            const int colours[3] = {QLN_COLOR_RED, QLN_COLOR_GREEN, QLN_COLOR_BLUE};
            const COLORREF pens[3] = {kRed, kGreen, kBlue};
            for (int k = 0; k < 3; ++k)
                if (m_pSelectRGB->m_bSelected[static_cast<size_t>(k)])
                    if (const uint8_t* line = scan->GetColorBuffer(colours[k]))
                        m_pProfile->Draw(dc, line, n, pens[k]);
        } else if (m_pSelectRGB->m_bSelected[3]) {
            if (const uint8_t* grey = scan->GetColorBuffer(QLN_COLOR_GREEN))
                m_pProfile->Draw(dc, grey, n, kBlack);
        }
    }
    SelectFont(dc, 12);
    DrawCursorSample(dc, H - panelH + a / 2 - m_iFontPx / 2);
    SelectPen(this, dc, kBlack, 1);
    // Without line pattern data the view ends after the profile. The font is released on this path
    // too, as at the end of the method.
    if (!lp || !lp->m_pCameras) {
        DeleteFont(dc);
        return true;
    }
    DrawKPlateSchematic(dc, W, H);
    const KPlateSchematic sch = MakeKPlateSchematic(W, H);
    const int t = sch.t;
    const LinePatternAnalysis::Camera& rec = lp->CameraRecord(cam);
    const int n = std::clamp(rec.matchCount, 0, LinePatternAnalysis::kCapacity);
    // Clears the lowest bit to keep complete pairs only: 7 matches leave 6 samples.
    const int n2 = n & ~1;
    // Column of sample j in colour k, looked up through the match table into that colour's line
    // list. An index outside the list gives -1, so a match without a line cannot read past the
    // array.
    auto position = [&](int j, int k) -> double {
        const int idx = rec.match[k][j];
        const auto& list = rec.lists[k];
        if (idx < 0 || idx >= std::min(list.count, LinePatternAnalysis::kCapacity))
            return -1.0;
        return list.lines[static_cast<size_t>(idx)].centre;
    };
    // The sample pair of the integer selector.
    const int s = m_pSelectInt->m_iValue;
    // Samples s and s + 1 form the pair. The one with the selected flag becomes p1 and goes to the
    // left of the middle, whichever comes first in the list.
    if (s >= 0 && s + 1 < n) {
        for (int k = 0; k < 3; ++k) {
            const bool first = rec.positions[s].selected != 0;
            const auto& p1 = rec.positions[first ? s : s + 1];
            const auto& p2 = rec.positions[first ? s + 1 : s];
            int y1 = RoundAway(p1.chosen[k] * t / 10.0);
            int y2 = RoundAway(p2.chosen[k] * t / 10.0);
            // If either end lies above the top, both are moved down by the same 2 * B, which
            // brings the line into view with its slope unchanged.
            if (y1 < 0 || y2 < 0) {
                y1 += 2 * sch.B;
                y2 += 2 * sch.B;
            }
            SelectColorPen(dc, 0, k, 3);
            // p1 covers ratios 0 to 5 up to the middle, p2 starts from the middle. With t = 200, a
            // ratio of 2 puts p1 at W/2 - 60 and p2 at W/2 + 40.
            Line(*dc, W / 2 + RoundAway((p1.ratio[k] - 5) * t / 10.0), y1, W / 2 + RoundAway(p2.ratio[k] * t / 10.0), y2);
        }
    }
    // With 7 matches n2 is 6 and the maximum 4, so the last pair is samples 4 and 5. The limit is
    // set after the value was used, which is why the pair test above checks the range itself.
    m_pSelectInt->SetMaximum(n2 - m_pSelectInt->m_iStep);
    double mn[3] = {100, 100, 100}, mx[3] = {0, 0, 0};
    for (int j = 0; j < n2; ++j)
        for (int k = 0; k < 3; ++k) {
            mn[k] = std::min(mn[k], rec.positions[j].chosen[k]);
            mx[k] = std::max(mx[k], rec.positions[j].chosen[k]);
        }
    const int camPixels = scan ? scan->m_Pic.PixCameras(cam) : 0;
    // Number of picture pixels in front of this camera; subtracting it turns a picture column into
    // a column within the camera.
    const int before = scan ? scan->m_Pic.SumCameraPixels(cam - 1) : 0;
    if (camPixels > 0 && n2 > 0) {
        // With W = 1060, a = 30 and 5000 camera pixels, sx is 0.2. If 5000 pixels lie before the
        // camera, column 6000 is drawn at x = 30 + 200 = 230.
        const double sx = static_cast<double>(W - 2 * a) / camPixels;
        for (int k = 0; k < 3; ++k) {
            const double r = mx[k] - mn[k];
            if (r <= 0)
                continue;  // a colour of no y range is left out
            // Each colour is stretched to its own range: the smallest value lies at y = t, the
            // largest at y = a. With t = 200, a = 30 and a range of 2, one unit is 85 pixels.
            // Curve heights of different colours are therefore not comparable directly.
            const double sy = (t - a) / r;
            if (k == 1) {
                // Since the colours have separate scales, the bar is drawn for green only and
                // holds for that curve. It is bar.F units long, converted to pixels with green's
                // sy.
                const ScaleBar bar = EdgeScaleBar(r);
                const int L = RoundAway(bar.F * sy);
                const int y0 = t / 2 - L / 2 + a;
                SelectPen(this, dc, kBlack, 1);
                Line(*dc, 2 * a - 2, y0, 2 * a + 3, y0);
                Line(*dc, 2 * a, y0, 2 * a, y0 + L);
                Line(*dc, 2 * a - 2, y0 + L, 2 * a + 3, y0 + L);
                // Builds the number format first: the doubled percent sign survives as one, so 2
                // decimals give "%.2f", which then prints bar.F.
                const std::string format = Format("%%.%df", bar.decimals);
                GdiTextOut(*dc, 2 * a, y0 - m_iFontPx, Format(format.c_str(), bar.F), kBlack, TA_CENTER | TA_TOP);
            }
            SelectColorPen(dc, 0, k, 1);
            CPolyline poly(*dc);
            for (int j = 0; j < n2; ++j) {
                const int x = a + RoundAway(sx * (position(j, k) - before));
                // The curves are set 5 pixels apart by colour, so that curves of the same shape do
                // not hide each other.
                const int y = t + 5 * k - RoundAway(sy * (rec.positions[j].chosen[k] - mn[k]));
                if (j == 0)
                    poly.MoveTo(x, y);
                else
                    poly.LineTo(x, y);
            }
            // Fit lines belong to the green curve and are left out for camera 0. A slope of -1e9
            // or less counts as no fit, and since n2 is even, more than 11 means at least 12
            // samples.
            if (k == 1 && cam != 0 && rec.firstSlope > -1e9 && n2 > 11) {
                SelectColorPen(dc, 0, 4, 1);
                // Maps a point of the fitted line to the screen with green's scale and minimum.
                // The final 5 is green's own curve offset (5 * k with k = 1), so the line lies on
                // the curve it was fitted to.
                auto fitPoint = [&](double slope, double offset, double pos) {
                    const double rel = pos - before;
                    return KPoint{a + static_cast<int>(sx * rel),
                                  t - static_cast<int>((slope * rel + offset - mn[1]) * sy) + 5};
                };
                const KPoint a1 = fitPoint(rec.firstSlope, rec.firstIntercept, rec.firstColumn);
                const KPoint a2 = fitPoint(rec.firstSlope, rec.firstIntercept, position(10, 1));
                Line(*dc, a1.x, a1.y, a2.x, a2.y);
                if (rec.lastSlope > -1e9) {
                    // Sample n2 - 11 is the eleventh from the end, the counterpart of sample 10 at
                    // the start. With n2 = 40 the line begins at sample 29 and runs to the last
                    // column.
                    const KPoint b1 = fitPoint(rec.lastSlope, rec.lastIntercept, position(n2 - 11, 1));
                    const KPoint b2 = fitPoint(rec.lastSlope, rec.lastIntercept, rec.lastColumn);
                    Line(*dc, b1.x, b1.y, b2.x, b2.y);
                }
            }
        }
    }
    const double resolution = scan ? scan->m_Pic.GetResolution() : 0.0;
    // Limited to the number of records before indexing. The loop compares neighbours, so a layout
    // of one camera prints nothing.
    const int layoutCameras = std::min(lp->CameraCount(), LinePatternAnalysis::kCameras);
    for (int i = 0; i + 1 < layoutCameras; ++i) {
        const double d = (lp->CameraRecord(i + 1).firstColumn - lp->CameraRecord(i).lastColumn) * resolution / 25.4;
        GdiTextOut(*dc, W - 100, (i + 1) * m_iFontPx, Format("%c%c %.4f pix", Letter(i), Letter(i + 1), d), kBlack,
                   TA_LEFT | TA_TOP);
    }
    DeleteFont(dc);
    return true;
}

}  // namespace qln::optotune

// CAutoStitch: the searches in the scanned stitching sheet (gray picture at
// its own resolution): the gray pivot, the horizontal line near each camera
// boundary, the diagonal line below it, the centimetre marks above it, and
// the vertical alignment measured from them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/AutoStitch.h"

namespace {

// Boundary `area` lies between two cameras: area 0 gives A for side 0 and B for side 1, area 1
// gives B and C.
char AreaLetter(int area, int side) { return static_cast<char>('A' + area + side); }

// The texts of the sheet and alignment messages.
constexpr const char* kSheetNotRecognised = "Could not recognize the stitching sheet.";
// Indexed by boundary. There are only three texts, so an index has to be tested against 3 before
// use.
constexpr const char* kNotAligned[3] = {"Cameras A and B are not aligned.", "Cameras B and C are not aligned.",
                                        "Cameras C and D are not aligned."};

}  // namespace

// Gives the first column right of the boundary: side 1 searches start there, side 0 searches one
// column to the left. Areas 0 to 6 cover the seven boundaries of eight cameras; any other gives
// -1.
int CAutoStitch::BoundaryColumn(int area)
{
    if (area < 0 || area > 6)
        return -1;
    return m_Pic.SumCameraPixels(area) + m_Scanner.GetFirmwarePixelOffset(2);
}

// The guarded access that the searches here rely on: 0 to 255 for a received pixel, -1 for
// anything else. It takes one byte per pixel, so the picture must be gray.
int CAutoStitch::PixelAt(int x, int y) const
{
    const int width = m_Pic.m_iWidth;
    if (!m_Pic.m_Buffer || x < 0 || y < 0 || x >= width || y >= m_Pic.m_iHeight)
        return -1;
    const int64_t at = int64_t{y} * width + x;
    // Bytes behind the received data hold only filler, so they count as missing and not as gray
    // pixels.
    const int64_t received = std::min<int64_t>(m_Pic.m_iReceived, int64_t{width} * m_Pic.m_iHeight);
    if (at >= received)
        return -1;
    return m_Pic.m_Buffer[at];
}

// Uses PixelAt as its range check; a pixel outside the picture or never received is left alone
// without a message.
void CAutoStitch::SetPixel(int x, int y, uint8_t value)
{
    if (PixelAt(x, y) >= 0)
        m_Pic.m_Buffer[int64_t{y} * m_Pic.m_iWidth + x] = value;
}

// Finds the line's centre in one column as a fractional row of the whole picture: a window
// starting at row 100 with the centre 7.5 rows into it gives 107.5. `centre` may be null when only
// the yes or no matters.
bool CAutoStitch::LineCentreInColumn(int x, int firstRow, int lastRow, double* centre) const
{
    if (lastRow < firstRow)
        return false;
    std::vector<uint8_t> values;
    values.reserve(static_cast<size_t>(lastRow - firstRow + 1));
    for (int y = firstRow; y <= lastRow; ++y) {
        const int v = PixelAt(x, y);
        // One missing pixel fails the whole column; the row version below works with a shortened
        // window instead.
        if (v < 0)
            return false;
        values.push_back(static_cast<uint8_t>(v));
    }
    double c = 0.0;
    if (!FindLineCentre(values.data(), static_cast<int>(values.size()), &c))
        return false;
    if (centre)
        *centre = firstRow + c;
    return true;
}

// The window is cut to the picture and ends at the first pixel that was not received, so a line
// near the edge can still be measured from the part that is there.
bool CAutoStitch::LineCentreInRow(int y, int firstColumn, int lastColumn, double* centre) const
{
    firstColumn = std::max(firstColumn, 0);
    lastColumn = std::min(lastColumn, m_Pic.m_iWidth - 1);
    if (lastColumn < firstColumn)
        return false;
    std::vector<uint8_t> values;
    values.reserve(static_cast<size_t>(lastColumn - firstColumn + 1));
    for (int x = firstColumn; x <= lastColumn; ++x) {
        const int v = PixelAt(x, y);
        if (v < 0)
            break;
        values.push_back(static_cast<uint8_t>(v));
    }
    double c = 0.0;
    if (values.empty() || !FindLineCentre(values.data(), static_cast<int>(values.size()), &c))
        return false;
    if (centre)
        *centre = firstColumn + c;
    return true;
}

// Sets the gray value that separates dark from light. The searches below compare each pixel with
// it, so it has to be set for the current picture before they run.
bool CAutoStitch::DetermineGrayPivot()
{
    int b = m_Pic.m_iWidth / 3 + 50;
    // The band of 100 columns lies inside the second camera: with a first camera of 7200 pixels it
    // runs from 7350 to 7450. The second camera must be wider than 250 pixels for that. Otherwise
    // a place near a third of the width serves.
    if (m_Pic.m_BiC[0] > 0 && m_Pic.m_BiC[1] > 250)
        b = m_Pic.m_BiC[0] + 250;
    const int t = m_Pic.GetThresholdOfColumns(b - 100, b, 75, 5);
    m_iGrayPivot = static_cast<uint8_t>(std::clamp(t, 0, 255));
    std::snprintf(m_szText, sizeof m_szText, "m_iGrayPivot = %d", m_iGrayPivot);
    Log_Msg(m_szText);
    return true;
}

// Looks in one column for a dark run of plausible thickness near the row found by FindDarkRow.
// Returns its centre as a fractional row, or -1.0, and stores the thickness for this area and
// side. Larger offsets move away from the boundary on either side.
double CAutoStitch::FindHorizontalLine(int area, int side, int offset)
{
    const int r = m_Pic.m_iResolution;
    const int c = BoundaryColumn(area);
    if (!m_Pic.m_Buffer || r <= 0 || c < 0)
        return -1.0;
    // With the boundary at 7200, offset 3 means column 7203 on the right and 7196 on the left.
    const int x = side == 1 ? c + offset : c - 1 - offset;
    int row0 = 0;
    if (!FindDarkRow(side == 1 ? x : x - r / 8 - 10, &row0))
        return -1.0;
    const double p = m_iGrayPivot;
    // Both limits are exclusive. At 600 dpi they are 6 and 18, so a run of 7 to 17 rows is
    // accepted.
    const int minRun = r / 100, maxRun = r / 33;
    int s = -1;
    for (int y = row0 - r / 24; y < row0 + r / 24; ++y) {
        const int v = PixelAt(x, y);
        if (v < 0)
            continue;
        if (s < 0) {
            // A run starts strictly below the pivot and ends strictly above it; pixels equal to
            // the pivot do neither, so they cannot split a line.
            if (v < m_iGrayPivot)
                s = y;
            continue;
        }
        if (v <= m_iGrayPivot)
            continue;
        const int e = y;
        const int run = e - s;
        if (run > minRun && run < maxRun) {
            // Edges between the pixels on either side of the pivot; a run
            // with nothing above it starts half a pixel before its first row.
            double top = s - 0.5;
            const int above = PixelAt(x, s - 1);
            const int first = PixelAt(x, s);
            // The edge is placed where the gray value would cross the pivot. With pivot 128, 200
            // above and 100 in first row 500, the top is 499 + 72/100 = 499.72. If the light row
            // 510 mirrors this, the bottom is 509.28, the width 9.56 and the centre 504.5.
            if (above >= 0 && above != first)
                top = s - 1 + (above - p) / (above - first);
            const int last = PixelAt(x, e - 1);
            double bottom = e - 0.5;
            if (v != last)
                bottom = e - 1 + (p - last) / (v - last);
            const double width = bottom - top;
            (side == 1 ? m_dHorizontalLineWidthRight : m_dHorizontalLineWidthLeft)[area] = width;
            if (width > r / 2) {
                Log_Msg("Error : Horizontal line more than 1.2 cm wide");
                SaveLastAdjust("LastAdjust.tif");
                return -1.0;
            }
            return (top + bottom) / 2.0;
        }
        // A run that is too thin is taken as a speck and the search goes on below it; one that is
        // too thick ends the search.
        if (run < minRun) {
            Log_Msg("Fail Min Horizontal line pixel width");
            std::snprintf(m_szText, sizeof m_szText, "iStartPixRow = %d   iEndPixRow = %d", s, e);
            Log_Msg(m_szText);
        } else if (run > maxRun) {
            Log_Msg("Fail Max Horizontal line pixel width");
            return -1.0;
        }
        s = -1;
    }
    return -1.0;
}

// Finds the row where the diagonal line meets a column, averaged over five columns going away from
// the boundary. Search side 0 before side 1 of the same boundary: the left result is kept in
// s_iLeftDiagonalRow, guides the right search, and is then reset to -1.
double CAutoStitch::FindLinePosition(int column, int side)
{
    const int r = m_Pic.m_iResolution;
    if (!m_Pic.m_Buffer || r <= 0 || m_Pic.m_iHeight <= 0)
        return -1.0;
    const int x = side == 1 ? column : column - 1;
    int dark = 0;
    if (!FindDarkRow(side == 1 ? x : x - r / 8 - 10, &dark))
        return -1.0;
    // Starts clear of the horizontal line, 96 rows below the dark row at 600 dpi. When a left
    // result is there, the right side starts 24 rows above it instead, so that both sides follow
    // the same diagonal.
    int d = dark + 4 * r / 25;
    if (side == 1 && s_iLeftDiagonalRow > 0)
        d = s_iLeftDiagonalRow - r / 25;
    if (d < 0) {
        m_iAutoStitchError = 7;
        return -1.0;
    }
    const int lastRow = m_Pic.m_iHeight - 1;
    int y = d;
    while (true) {
        if (y >= lastRow)
            return -1.0;
        const int v = PixelAt(x, y);
        if (v < 0)
            return -1.0;
        if (v <= m_iGrayPivot)
            break;
        ++y;
    }
    // t is the last light row above the line. At 600 dpi the window reaches 24 rows to either
    // side, so t = 1000 gives rows 976 to 1024.
    const int t = y - 1;
    const int top = t - r / 25;
    const int bottom = std::min(t + r / 25, lastRow);
    if (top < 0) {
        m_iAutoStitchError = 7;
        return -1.0;
    }
    const int step = side == 1 ? 1 : -1;
    double sum = 0.0;
    // The line drops one row per column to the right, so the window moves with it and the shift is
    // taken off again. On the right side, a centre of 1003.5 at k = 3 counts as 1000.5 at the
    // boundary.
    for (int k = 0; k < 5; ++k) {
        double centre = -1.0;
        if (LineCentreInColumn(x + k * step, top + k * step, bottom + k * step, &centre))
            sum += centre - k * step;
        else
            sum += -1.0;
    }
    const double result = sum / 5.0;
    s_iLeftDiagonalRow = side == 0 ? static_cast<int>(result) : -1;
    // The column at the boundary itself must show the line, or the average is discarded with error
    // 7.
    if (!LineCentreInColumn(x, top, bottom, nullptr)) {
        m_iAutoStitchError = 7;
        return -1.0;
    }
    return result;
}

double CAutoStitch::FindDiagonalLinePosition(int area, int side)
{
    return FindLinePosition(BoundaryColumn(area), side);
}

// Counts the dark pixels of column h in a band around row y, 150 rows high at 600 dpi. With
// `erase` the band is overwritten with the pivot, which no longer counts as dark; this changes
// m_Pic for good.
int CAutoStitch::CountDarkInBand(int h, int y, bool erase)
{
    const int r = m_Pic.m_iResolution;
    int first = y - r / 8;
    int end = y + r / 8;
    // Near the upper edge the band slides down but keeps its height, so that callers can compare
    // the count with the same fixed limit.
    if (first < 0) {
        first = 0;
        end = 2 * (r / 8);
    }
    int dark = 0;
    for (int row = first; row < end; ++row) {
        const int v = PixelAt(h, row);
        if (v < 0)
            continue;
        if (v < m_iGrayPivot)
            ++dark;
        if (erase)
            SetPixel(h, row, m_iGrayPivot);
    }
    return dark;
}

// Collects the centres of the centimetre marks within about an inch of the boundary on one side.
// Results go to the arrays and counters, which are cleared first. The marks are erased from the
// picture as they are met, so a second run over the same side does not find them again.
bool CAutoStitch::FindVerticalLines(int area, int side)
{
    double* lines = side == 1 ? m_dVerticalLinesRight : m_dVerticalLinesLeft;
    int& count = side == 1 ? m_iCountVerticalLinesRight : m_iCountVerticalLinesLeft;
    std::fill(lines, lines + 10, 0.0);
    count = 0;
    const int r = m_Pic.m_iResolution;
    const int c = BoundaryColumn(area);
    if (!m_Pic.m_Buffer || r <= 0 || c < 0)
        return false;
    const int base = side == 1 ? c : c - 1;
    int dark = 0;
    if (!FindDarkRow(side == 1 ? base : base - r / 8 - 10, &dark))
        return false;
    // Looks above the horizontal line, 120 rows over the dark row at 600 dpi, where the marks
    // stand.
    const int y = dark - r / 5;
    if (y < 0)
        return false;
    // A strip of r / 24 columns beside the boundary is left out. At 600 dpi the right side covers
    // base + 25 to base + 599, the left side base - 600 to base - 26.
    const int from = side == 1 ? base + r / 24 : base - r;
    const int to = side == 1 ? base + r - 1 : base - r / 24 - 1;
    for (int h = from; h <= to; ++h) {
        const int v = PixelAt(h, y);
        if (v < 0 || v >= m_iGrayPivot)
            continue;
        // The row is read before the band is set to the pivot: marked
        // first, the line's own first column read as the pivot and every
        // centre came out up to half a pixel late.
        double centre = 0.0;
        const bool found = LineCentreInRow(y, h - r / 50, h + r / 50 - 1, &centre);
        // A mark has to be dark over more than 100 of the 150 rows at 600 dpi; shorter dark spots
        // are dropped.
        if (CountDarkInBand(h, y, true) <= r / 6)
            continue;
        if (!found)
            continue;
        // Only the first ten centres are stored while the count goes on, so a reader of the array
        // must limit its index to 10.
        if (count < 10) {
            lines[count] = centre;
            std::snprintf(m_szText, sizeof m_szText,
                          side == 1 ? "m_dVerticalLinesRight[%d] = %6.2f" : "m_dVerticalLinesLeft[%d] = %6.2f", count,
                          centre);
            Log_Msg(m_szText);
        }
        ++count;
        // Jumps past the mark just measured, so that its remaining columns are not taken for
        // another one.
        h += r / 50;
    }
    return false;
}

// Does the same search over the whole width, taking its row from column 100, but leaves the
// picture unchanged. The first 100 centres are stored; the counter may go higher.
void CAutoStitch::FindDarkLinePositions()
{
    std::fill(std::begin(m_dDarkLines), std::end(m_dDarkLines), 0.0);
    m_iDarkLineCount = 0;
    const int r = m_Pic.m_iResolution;
    if (!m_Pic.m_Buffer || r <= 0)
        return;
    int dark = 0;
    if (!FindDarkRow(100, &dark))
        return;
    const int y = dark - r / 5;
    if (y < 0)
        return;
    for (int h = 0; h <= m_Pic.m_iWidth - 11; ++h) {
        const int v = PixelAt(h, y);
        if (v < 0 || v >= m_iGrayPivot)
            continue;
        if (CountDarkInBand(h, y, false) <= r / 6)
            continue;
        double centre = 0.0;
        if (!LineCentreInRow(y, h - r / 50, h + r / 50 - 1, &centre))
            continue;
        if (m_iDarkLineCount < 100)
            m_dDarkLines[m_iDarkLineCount] = centre;
        ++m_iDarkLineCount;
        h += r / 50;
    }
}

bool CAutoStitch::MeasureHorizontalLineSlope()
{
    const int offset = m_Scanner.GetFirmwarePixelOffset(2);
    const int x1 = m_Pic.m_BiC[0] + 5 + offset;
    const int x2 = m_Pic.m_BiC[0] + m_Pic.m_BiC[1] - 5 + offset;
    double right = 0.0, left = 0.0;
    for (int k = 0; k < 10; ++k) {
        // `right` is the right side of boundary 0 and so the left end of the second camera; `left`
        // lies at boundary 1, its other end.
        right += FindHorizontalLine(0, 1, k);
        left += FindHorizontalLine(1, 0, k);
    }
    right /= 10.0;
    left /= 10.0;
    m_dHorizontalLineSlope = x1 == x2 ? 0.0 : (left - right) / (x2 - x1);
    return true;
}

// Compares the height of the horizontal line on both sides of a boundary, averaged over ten
// columns each and corrected for the tilt of the sheet. Returns 0 within the limit, 1 beyond it,
// and 2 when the line is missing on a side or the area is out of range.
int CAutoStitch::MeasureVerticalAlignment(int area)
{
    if (area < 0 || area > 6)
        return 2;
    double left[10], right[10];
    double widthLeft = 0.0, widthRight = 0.0;
    for (int k = 0; k < 10; ++k) {
        left[k] = FindHorizontalLine(area, 0, k);
        widthLeft += m_dHorizontalLineWidthLeft[area];
        right[k] = FindHorizontalLine(area, 1, k);
        widthRight += m_dHorizontalLineWidthRight[area];
    }
    // Has to run before the mean widths are stored: it calls FindHorizontalLine for boundaries 0
    // and 1, which overwrites their width fields.
    MeasureHorizontalLineSlope();
    m_dHorizontalLineWidthLeft[area] = widthLeft / 10.0;
    m_dHorizontalLineWidthRight[area] = widthRight / 10.0;
    // Failed searches return -1.0 and are left out of the mean, so 500, -1 and 502 give 501. With
    // no hit at all the count stays 0 and nothing is divided.
    auto positiveMean = [](const double* v, int* n) {
        double sum = 0.0;
        *n = 0;
        for (int k = 0; k < 10; ++k)
            if (v[k] > 0.0) {
                sum += v[k];
                ++*n;
            }
        return *n ? sum / *n : 0.0;
    };
    int nLeft = 0, nRight = 0;
    m_dHorizontalLineLeft[area] = positiveMean(left, &nLeft);
    m_dHorizontalLineRight[area] = positiveMean(right, &nRight);
    if (nLeft == 0 || nRight == 0) {
        if (!m_bScanning)
            Log_Msg("ERROR:: IDS_COULD_NOT_RECOGNIZE_STITCHING_SHEET (VA2)");
        std::snprintf(m_szText, sizeof m_szText, "%c%c %s Horizontal Line not found", AreaLetter(area, 0),
                      AreaLetter(area, 1), nLeft == 0 ? "Left" : "Right");
        Log_Msg(m_szText);
        std::snprintf(m_szText, sizeof m_szText, "m_iHorizontalLineStart = %d\nm_iHorizontalLineEnd = %d",
                      m_iHorizontalLineStart, m_iHorizontalLineEnd);
        Log_Msg(m_szText);
        // Once more, so that the log shows what the searches met.
        for (int k = 0; k < 10; ++k) {
            FindHorizontalLine(area, 0, k);
            FindHorizontalLine(area, 1, k);
        }
        return 2;
    }
    // The columns used on the two sides lie 10 apart on average: 1 for k = 0 up to 19 for k = 9. A
    // line sloping 0.1 row per column then reads 500 left and 501 right though the cameras agree,
    // and 10 * 0.1 + (500 - 501) = 0 removes that.
    const double alignment = 10.0 * m_dHorizontalLineSlope + (m_dHorizontalLineLeft[area] - m_dHorizontalLineRight[area]);
    m_dVerticalAlignment[area] = alignment;
    // Valid means measured, not good: the flag is also set when the value is beyond the limit.
    m_bVerticalAlignmentValid = true;
    if (std::fabs(alignment) > m_dVerticalAlignmentLimit) {
        std::snprintf(m_szText, sizeof m_szText,
                      "Warning: Alignment out of range, abs(m_dVerticalAlignment[%d] %.2f) > VerticalAlignmentLimit %.2f",
                      area, alignment, m_dVerticalAlignmentLimit);
        Log_Msg(m_szText);
        return 1;
    }
    std::snprintf(m_szText, sizeof m_szText,
                  "Alignment within range: abs(m_dVerticalAlignment[%d] %.2f) <= VerticalAlignmentLimit %.2f", area,
                  alignment, m_dVerticalAlignmentLimit);
    Log_Msg(m_szText);
    return 0;
}

// The quick check over all boundaries, with one column per side and no tilt correction; n cameras
// have n - 1 boundaries. It stops at the first boundary without a line and leaves the reason in
// m_szError.
bool CAutoStitch::VerticalAlignment()
{
    Log_Msg("Vertical alignment");
    const int n = CameraCount();
    for (int area = 0; area <= n - 2 && area <= 6; ++area) {
        m_dHorizontalLineLeft[area] = FindHorizontalLine(area, 0, 0);
        m_dHorizontalLineRight[area] = FindHorizontalLine(area, 1, 0);
        if (m_dHorizontalLineLeft[area] < 0.0 || m_dHorizontalLineRight[area] < 0.0) {
            std::snprintf(m_szError, sizeof m_szError, "%s (VA)", kSheetNotRecognised);
            return false;
        }
        // Rows count downwards, so a positive value means that the line lies lower on the left
        // side of the boundary.
        m_dVerticalAlignment[area] = m_dHorizontalLineLeft[area] - m_dHorizontalLineRight[area];
        m_bVerticalAlignmentValid = true;
        std::snprintf(m_szText, sizeof m_szText, "%c%c : %6.2f   %s\n", AreaLetter(area, 0), AreaLetter(area, 1),
                      m_dVerticalAlignment[area], m_dVerticalAlignment[area] > 0 ? "anticlockwise" : "clockwise");
        Log_Msg(m_szText);
    }
    // For these types it is enough that the line was found at every boundary; the size of the
    // offsets is not judged here.
    if (m_Scanner.IsType7Or8())
        return true;
    for (int area = 0; area <= n - 3 && area <= 6; ++area) {
        if (m_dVerticalAlignment[area] > 1.0) {
            std::snprintf(m_szError, sizeof m_szError, "%s", area < 3 ? kNotAligned[area] : "");
            return false;
        }
    }
    return true;
}

// CAutoStitch: the passes over a scanned stitching sheet that turn the
// searches into alignments and stitch differences for every area.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"

namespace {
// The unnamed namespace keeps this apart from the helper of the same name in
// AutoStitchAnalysis.cpp.
char AreaLetter(int area, int side) { return static_cast<char>('A' + area + side); }
}  // namespace

// Measures slope and alignments, checks for the stitch pattern, and then tracks how far the
// horizontal line of camera B has moved from a stored reference row. The result is true even when
// no line is found.
bool CAutoStitch::AnalysePicture()
{
    Log_Msg("CAutoStitch::AnalysePicture");
    MeasureHorizontalLineSlope();
    const int n = CameraCount();
    // Area a lies between cameras a and a + 1, so four cameras give areas 0 to 2; 6 is the last
    // index of the area arrays.
    for (int area = 0; area <= n - 2 && area <= 6; ++area)
        MeasureVerticalAlignment(area);
    // The pattern search only runs with at least two cameras and a valid alignment; otherwise the
    // flag is cleared, not set.
    m_bNoAutoStitchPattern = n >= 2 && m_bVerticalAlignmentValid && !HasAutoStitchPattern();
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < 10; ++i) {
        const double row = FindHorizontalLine(0, 1, 20);
        if (row > 0.0) {
            sum += row;
            ++count;
        }
    }
    // Without a single row found there is no mean, so reference and correction keep their earlier
    // values.
    if (count == 0)
        return true;
    const double r = m_Pic.m_iResolution;
    const double m = sum / count;
    const double diff = m - m_dCameraB_Reference;
    // Only a shift below a tenth of the resolution counts as drift, and it is added to the
    // correction in inches: 12 rows at 600 add 0.02.
    if (std::fabs(diff) < 0.1 * r && r > 0)
        m_dCameraB_HorizontalLine_Correction_Inch += diff / r;
    // The reference is stored once, while it is still below 1; later pictures are compared with
    // that first row.
    if (m_dCameraB_Reference < 1)
        m_dCameraB_Reference = m;
    std::snprintf(m_szText, sizeof m_szText,
                  "Camera B\t%3.2f\tDiff\t%3.2f\tLimit\t%3.2f\tOffset\t%3.2f\tm_Pic.m_iResolution = %d", m, diff, 0.1 * r,
                  m_dCameraB_HorizontalLine_Correction_Inch, m_Pic.m_iResolution);
    Log_Msg(m_szText);
    return true;
}

// Judges the sheet by the left side of area 0 alone, where a negative position means that no
// diagonal line was found.
bool CAutoStitch::HasAutoStitchPattern()
{
    // The look must leave the searches as they were: the diagonal search
    // remembers its row for the next right-side search and sets the error.
    const int row = s_iLeftDiagonalRow;
    const int error = m_iAutoStitchError;
    const double left = FindDiagonalLinePosition(0, 0);
    s_iLeftDiagonalRow = row;
    m_iAutoStitchError = error;
    return left >= 0.0;
}

// Looks for the horizontal line in two bands, one near each end of the picture. The result and
// m_bHorizontalLineFound depend on the right band only; a line missing on the left just leaves the
// start row at its preset.
bool CAutoStitch::FindHorizontalLineRange()
{
    const int r = m_Pic.m_iResolution;
    // Both rows are preset to the resolution, and firstDarkRow writes them only on success, so
    // this is also the value for a line not found.
    m_iHorizontalLineStart = m_iHorizontalLineEnd = r;
    m_bHorizontalLineFound = false;
    if (!m_Pic.m_Buffer || m_Pic.m_iReceived < 100 || r <= 0 || m_Pic.m_iWidth <= 0)
        return false;
    const int band = r / 8;
    m_iRightBandColumn = m_Pic.m_iWidth - band - 20;
    const bool fromCameras = m_Scanner.InquiryPages().GetFlag(PageC1, 124, 0, false);
    const int n = CameraCount();
    // The first row from the top whose band pixels are all at or below the
    // pivot; rows that have not arrived end the walk.
    auto firstDarkRow = [&](int first, int* row) {
        for (int y = 0; y < m_Pic.m_iHeight; ++y) {
            // The product is formed in 64 bits, since row times width of a large picture can
            // exceed an int.
            if (int64_t{y} * m_Pic.m_iWidth >= m_Pic.m_iReceived)
                return false;
            bool any = false;
            bool all = true;
            for (int x = first; x < first + band && all; ++x) {
                const int v = PixelAt(x, y);
                if (v < 0)
                    continue;
                any = true;
                all = v <= m_iGrayPivot;
            }
            // A row without one readable pixel leaves "all" true, so "any" is needed to keep it
            // from counting as dark.
            if (any && all) {
                *row = y;
                return true;
            }
        }
        return false;
    };
    // With the flag set, the left band ends 10 pixels before the end of camera A: 5000 pixels and
    // a band of 75 start it at 4915. The right band then starts where the last camera begins.
    const int left = fromCameras ? m_Pic.GetCameraAPixels() - band - 10 : 10;
    firstDarkRow(left, &m_iHorizontalLineStart);
    const int right = fromCameras ? m_Pic.SumCameraPixels(n - 2) : m_Pic.m_iWidth - band - 10;
    m_bHorizontalLineFound = firstDarkRow(right, &m_iHorizontalLineEnd);
    return m_bHorizontalLineFound;
}

// Measures one boundary without changing any stitch value. A failed search returns 0.0, which a
// caller cannot tell from a perfect fit.
double CAutoStitch::MeasureDiagonal(int area)
{
    // The left side has to be searched first, because that search remembers the row from which the
    // right side is then looked up.
    const double left = FindDiagonalLinePosition(area, 0);
    const double right = FindDiagonalLinePosition(area, 1);
    if (left < 0.0 || right < 0.0)
        return 0.0;
    const double d = left - right + 1.0;
    std::snprintf(m_szText, sizeof m_szText, "%c%c : Diagonal %6.2f\nLeft = %6.2f\nRight = %6.2f", AreaLetter(area, 0),
                  AreaLetter(area, 1), d, left, right);
    Log_Msg(m_szText);
    return d;
}

// Measures like MeasureDiagonal but also applies the difference, and reports a missing line as
// error 7 instead of as 0. Left 103.5 and right 101.0 give 3.5.
bool CAutoStitch::StitchFromDiagonal(int area)
{
    if (area < 0 || area > 6)
        return false;
    const double left = FindDiagonalLinePosition(area, 0);
    const double right = FindDiagonalLinePosition(area, 1);
    if (left < 0.0 || right < 0.0) {
        m_iAutoStitchError = 7;
        return false;
    }
    // A continuous 45-degree line falls by one row from the last column left
    // of the boundary to the first one right of it.
    const double d = left - right + 1.0;
    std::snprintf(m_szText, sizeof m_szText, "%c%c : Diagonal %6.2f\nLeft = %6.2f\nRight = %6.2f", AreaLetter(area, 0),
                  AreaLetter(area, 1), d, left, right);
    Log_Msg(m_szText);
    return StitchFromDiagonalDifference(area, d);
}

// Stops at the first area without a diagonal line. Areas before it have already changed their
// stitch values, and these are not taken back.
bool CAutoStitch::StitchWithDiagonalLines()
{
    Log_Msg("Stitching with Diagonal lines");
    const int n = CameraCount();
    for (int area = 0; area <= n - 2 && area <= 6; ++area) {
        // Cleared first, so that an area whose search fails shows no diagonal change from an
        // earlier run.
        m_iStitchDeltaD[area] = 0;
        if (!StitchFromDiagonal(area))
            return false;
        std::snprintf(m_szText, sizeof m_szText, "%c%c : %d ( D:%d )", AreaLetter(area, 0), AreaLetter(area, 1),
                      m_iStitchDelta[area], m_iStitchDeltaD[area]);
        Log_Msg(m_szText);
    }
    return true;
}

// Unlike StitchWithDiagonalLines, a missing line does not end the pass: the area keeps its values,
// the error is noted and the next area is measured.
void CAutoStitch::MeasureDiagonalLines()
{
    const int n = CameraCount();
    for (int area = 0; area <= n - 2 && area <= 6; ++area) {
        const double left = FindDiagonalLinePosition(area, 0);
        const double right = FindDiagonalLinePosition(area, 1);
        if (left < 0.0 || right < 0.0) {
            m_iAutoStitchError = 7;
            continue;
        }
        const double d = left - right + 1.0;
        std::snprintf(m_szText, sizeof m_szText, "%c%c : Diagonal %6.2f\nLeft = %6.2f\nRight = %6.2f",
                      AreaLetter(area, 0), AreaLetter(area, 1), d, left, right);
        Log_Msg(m_szText);
        StitchFromDiagonalDifference(area, d);
    }
}

bool CAutoStitch::Stitching_FromVerticalLines()
{
    Log_Msg("Stitching_FromVerticalLines");
    const int n = CameraCount();
    for (int area = 0; area <= n - 2 && area <= 6; ++area) {
        // Both searches must run before StitchFromVerticalLines, which works only on the line
        // arrays and counts; those are shared by all areas and refilled in each round.
        FindVerticalLines(area, 0);
        FindVerticalLines(area, 1);
        if (!StitchFromVerticalLines(area))
            return false;
        std::snprintf(m_szText, sizeof m_szText, "%c%c : %d ( V:%d )", AreaLetter(area, 0), AreaLetter(area, 1),
                      m_iStitchValues[area], m_iStitchDelta[area]);
        Log_Msg(m_szText);
    }
    return true;
}

// Stitching is tried only after the alignment succeeded, and the values are written only when
// every area could be stitched. After a failure the members may already hold changes that were not
// written.
bool CAutoStitch::AlignAndStitchWithDiagonalLines()
{
    if (!VerticalAlignment() || !StitchWithDiagonalLines())
        return false;
    WriteStitchValues();
    return true;
}

bool CAutoStitch::AlignAndStitchWithVerticalLines()
{
    if (!VerticalAlignment() || !Stitching_FromVerticalLines())
        return false;
    WriteStitchValues();
    return true;
}

// Copies a window two inches wide around each of the first three camera boundaries into its own
// buffer, keeping the picture's rows.
void CAutoStitch::CopyStitchLines()
{
    const int n = CameraCount();
    if (n <= 1 || !m_Pic.m_Buffer || m_Pic.m_iWidth <= 0)
        return;
    const int width = std::max(0, 2 * m_Scanner.GetResolution());
    m_iStitchLineWidth = width;
    // With a horizontal line found the window is square, otherwise it is as high as the picture.
    m_iStitchLineCount = m_bHorizontalLineFound ? width : std::max(0, m_Pic.m_iHeight);
    // Computed in 64 bits and limited to INT32_MAX, because the buffer size is stored as an int.
    const int64_t bytes = int64_t{width} * m_iStitchLineCount;
    if (bytes <= 0 || bytes > INT32_MAX)
        return;
    const int offset = m_Scanner.GetFirmwarePixelOffset(2);
    const int pictureWidth = m_Pic.m_iWidth;
    const int64_t received = std::min<int64_t>(m_Pic.m_iReceived, int64_t{pictureWidth} * m_Pic.m_iHeight);
    for (int i = 0; i < 3; ++i) {
        const int e = m_Pic.SumCameraPixels(i) + offset;
        // A buffer is replaced only when it is too small. The object owns it, and the stored size
        // must match the allocation, as it decides about the next one.
        if (m_iStitchLineSize[i] < bytes) {
            delete[] m_pStitchLine[i];
            m_pStitchLine[i] = new uint8_t[static_cast<size_t>(bytes)]();
            m_iStitchLineSize[i] = static_cast<int>(bytes);
        }
        if (e <= width / 3) {
            Log_Msg_Int("ERROR  STITCHLINE TOO SMALL: iStitchLine", e);
            Log_Msg_Int("ERROR STITCHLINE TOO SMALL: iCamera", i);
            continue;
        }
        // May be negative for a boundary near the left edge. With width 1200 and e = 500 it is
        // -100: copying starts at picture column 0 and lands in window column 100, so the boundary
        // stays in the middle.
        const int first = e - width / 2;
        for (int j = 0; j < m_iStitchLineCount && j < m_Pic.m_iHeight; ++j) {
            // Only the part of the row that lies in the picture and has arrived.
            const int from = std::max(first, 0);
            const int to = std::min(first + width, pictureWidth);
            const int64_t rowStart = int64_t{j} * pictureWidth;
            // A row that has only partly arrived within the window is skipped whole.
            if (from >= to || rowStart + to > received)
                continue;
            std::memcpy(m_pStitchLine[i] + int64_t{j} * width + (from - first), m_Pic.m_Buffer + rowStart + from,
                        static_cast<size_t>(to - from));
        }
    }
}

// Finds the row of the horizontal line near both edges by trying columns 50 apart, inwards from
// each side, until one shows a line. It returns true even when no column does, and the edge member
// then keeps its earlier value.
bool CAutoStitch::MeasureEdgeLines()
{
    const int r = m_Pic.m_iResolution;
    if (!m_Pic.m_Buffer || r <= 0)
        return false;
    const int n = CameraCount();
    // Ten measurements of the same column, as the sheet reader has always
    // taken them; at least two must succeed.
    auto measure = [&](int column, double* edge) {
        int y = 0;
        // This coarse search covers only the top eighth of an inch; its row is the anchor for the
        // finer search below.
        if (!m_Pic.FindHorizontalLineAtPixelColumn(column, 0, r / 8, m_iGrayPivot, true, y))
            return false;
        double sum = 0.0;
        int ok = 0;
        for (int k = 0; k < 10; ++k) {
            double centre = 0.0;
            // The window reaches further down than up: at 600 it runs from 25 rows above the found
            // row to 50 below.
            if (LineCentreInColumn(column, y - r / 24, y + r / 12, &centre)) {
                sum += centre;
                ++ok;
            }
        }
        *edge = ok >= 2 ? sum / ok : -1.0;
        // True means that the line was seen, even if its centre failed and the edge is -1.0; the
        // column search stops there too.
        return true;
    };
    for (int column = 0; column < m_Pic.GetCameraAPixels(); column += 50)
        if (measure(column, &m_dEdgeLineRowLeft))
            break;
    for (int column = m_Pic.m_iWidth - r / 8 - 20; column > m_Pic.SumCameraPixels(n - 2); column -= 50)
        if (measure(column, &m_dEdgeLineRowRight))
            break;
    return true;
}

// The grey pivot has to be determined first, since the searches that follow compare pixels with
// it; MeasureEdgeLines at the end still relies on it.
void CAutoStitch::AnalyzeStitchPicture()
{
    Log_Msg("CAutoStitch::AnalyzeStitchPicture");
    DetermineGrayPivot();
    CopyStitchLines();
    const int n = CameraCount();
    for (int area = 0; area <= n - 2 && area <= 6; ++area)
        MeasureVerticalAlignment(area);
    if (m_Scanner.IsType7Or8()) {
        const std::string path = std::string(m_szProgramFolder) + "CIS_Stitch.tif";
        Log_Msg("Save CIS_Stitch.tif", true);
        Log_Msg("Path");
        Log_Msg(path);
        SavePicture(path.c_str());
        // The measured alignment is what is left over the scanner's own.
        if (m_bApplyCisAlignment)
            m_Scanner.SetCISAlignment(m_dVerticalAlignment, true);
    }
    MeasureEdgeLines();
}

// Measures the line offset at the joints between the sub-segments inside each camera. The errors
// go to the log only; the return value is that of the read.
int CAutoStitch::MeasureSubSegmentErrors()
{
    const int n = std::clamp(CameraCount(), 0, 8);
    uint8_t raw[6 * 8] = {};
    if (n > 0)
        m_Scanner.ReadCameraStartStopRaw(raw, 6 * n, false);
    int perCamera = 0;
    int values[96] = {};
    const int result = m_Scanner.ReadSubCisValues(perCamera, values, 96);
    // A read that failed may still have set the count: nothing was read.
    if (result != 0 || perCamera <= 0 || n <= 0)
        return result;
    // Keeps j * g + k inside the 96 values: with 8 cameras at most 12 are used for each.
    const int g = std::min(perCamera, 96 / n);
    for (int j = 0; j < n; ++j) {
        // The start is stored high byte first: 0x01 and 0x2C give 300.
        const int start = raw[4 * j] << 8 | raw[4 * j + 1];
        const int end = m_Pic.SumCameraPixels(j);
        double sum = 0.0;
        // Moves the first joint from the camera's own pixels to picture columns. A value of 400,
        // 5000 pixels of earlier cameras and a start of 300 give column 5100.
        uint16_t p = static_cast<uint16_t>(values[j * g] + m_Pic.SumCameraPixels(j - 1) - start);
        for (int k = 0; k < g - 1; ++k) {
            // The segment length is added before the checks below, so a joint that is skipped
            // still moves the position on for the next one.
            if (k > 0)
                p = static_cast<uint16_t>(p + values[j * g + k]);
            int row = 0;
            if (p >= end || !FindDarkRow(p, &row))
                continue;
            double error = 0.0;
            // Averages five column pairs, 2 to 6 columns on either side, leaving out the columns
            // right at the joint.
            for (int l = 2; l <= 6; ++l)
                error += 2 * l + 1 + FindLinePosition(p - l, 0) - FindLinePosition(p + l, 1);
            error /= 5.0;
            sum += error;
            std::snprintf(m_szText, sizeof m_szText, "Camera %c SubSegment %2d   Error %6.2f    ( Sum %6.2f )  ( Pix %d )",
                          'A' + j, k, error, sum, static_cast<int>(p));
            Log_Msg(m_szText);
        }
    }
    return result;
}

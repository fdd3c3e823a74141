// CAutoStitch: the passes over a scanned stitching sheet that turn the
// searches into alignments and stitch differences for every area.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"

namespace {
char AreaLetter(int area, int side) { return static_cast<char>('A' + area + side); }
}  // namespace

bool CAutoStitch::AnalysePicture()
{
    Log_Msg("CAutoStitch::AnalysePicture");
    MeasureHorizontalLineSlope();
    const int n = CameraCount();
    for (int area = 0; area <= n - 2 && area <= 6; ++area)
        MeasureVerticalAlignment(area);
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < 10; ++i) {
        const double row = FindHorizontalLine(0, 1, 20);
        if (row > 0.0) {
            sum += row;
            ++count;
        }
    }
    if (count == 0)
        return true;
    const double r = m_Pic.m_iResolution;
    const double m = sum / count;
    const double diff = m - m_dCameraB_Reference;
    if (std::fabs(diff) < 0.1 * r && r > 0)
        m_dCameraB_HorizontalLine_Correction_Inch += diff / r;
    if (m_dCameraB_Reference < 1)
        m_dCameraB_Reference = m;
    std::snprintf(m_szText, sizeof m_szText,
                  "Camera B\t%3.2f\tDiff\t%3.2f\tLimit\t%3.2f\tOffset\t%3.2f\tm_Pic.m_iResolution = %d", m, diff, 0.1 * r,
                  m_dCameraB_HorizontalLine_Correction_Inch, m_Pic.m_iResolution);
    Log_Msg(m_szText);
    return true;
}

bool CAutoStitch::FindHorizontalLineRange()
{
    const int r = m_Pic.m_iResolution;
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
            if (any && all) {
                *row = y;
                return true;
            }
        }
        return false;
    };
    const int left = fromCameras ? m_Pic.GetCameraAPixels() - band - 10 : 10;
    firstDarkRow(left, &m_iHorizontalLineStart);
    const int right = fromCameras ? m_Pic.SumCameraPixels(n - 2) : m_Pic.m_iWidth - band - 10;
    m_bHorizontalLineFound = firstDarkRow(right, &m_iHorizontalLineEnd);
    return m_bHorizontalLineFound;
}

double CAutoStitch::MeasureDiagonal(int area)
{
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

bool CAutoStitch::StitchWithDiagonalLines()
{
    Log_Msg("Stitching with Diagonal lines");
    const int n = CameraCount();
    for (int area = 0; area <= n - 2 && area <= 6; ++area) {
        m_iStitchDeltaD[area] = 0;
        if (!StitchFromDiagonal(area))
            return false;
        std::snprintf(m_szText, sizeof m_szText, "%c%c : %d ( D:%d )", AreaLetter(area, 0), AreaLetter(area, 1),
                      m_iStitchDelta[area], m_iStitchDeltaD[area]);
        Log_Msg(m_szText);
    }
    return true;
}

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

#include "optotune/SCA.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LineAccess.h"
#include "Sharedstate/Logger.h"
#include "camera/ModelTestIni.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

using detail::Fraction;
using detail::Line;

namespace {

const char* const kInitFailed = "SCA::m_iStitchWire_Dist init failed";

// Strictly between a third of the resolution and the resolution.
bool AcceptedWidth(int width, int resolution) { return width * 3 > resolution && width < resolution; }

// The edges of a dark area, as the record takes them: a falling edge at x
// (value b below the threshold, a at x - 1 above it) at
// (b - T) / (a - b) + x - 1, a rising edge at x (b above, a at x - 1 below)
// at (T - a) / (b - a) + x. Each lies one pixel outside the threshold's
// crossing. The threshold sits a sixth of the way up from the dark level,
// and a lens spreads an edge over two to three pixels: there the crossing
// lies about a pixel inside the edge, and the pixel outside brings the
// edge back to the area's border. Equal values put the edge on the column
// itself.
double FallingEdge(int x, int a, int b, int t) { return a == b ? x : x - 1 + Fraction(b - t, a - b); }
double RisingEdge(int x, int a, int b, int t) { return a == b ? x : x + Fraction(t - a, b - a); }

}  // namespace

SCA::SCA()
{
    for (CMovingAverage& m : m_maWidth)
        m.Init(kAverageWindow);
    for (CMovingAverage& m : m_maWire) {
        m.Init(kAverageWindow);
        m.Add(-1.0);
    }
    for (int c = 0; c < 3; ++c) {
        m_iLeftWidth[c] = m_iRightWidth[c] = -1;
        m_iLeftStart[c] = m_iRightInnerEnd[c] = m_iLeftEnd[c] = m_iRightOuterEnd[c] = -1;
        m_iLeftWire[c] = m_iRightWire[c] = -1;
    }
    for (auto& line : m_szText)
        line[0] = '\0';
}

bool SCA::InitStitchWireDist(CScanner* scanner)
{
    const int resolution = scanner ? scanner->GetResolution() : 0;
    if (resolution > 0) {
        m_dScale76 = 76.2 / resolution;
        m_dPixelsPer07mm = resolution * 0.7 / 25.4;
    }
    std::string value;
    if (scanner && camera::ReadTestIniValueForModel(scanner, "SCA_StitchWireDist", "FALSE", value)) {
        m_iStitchWire_Dist = std::atoi(value.c_str());
        Log_Msg_Int("m_iStitchWire_Dist", m_iStitchWire_Dist);
        return true;
    }
    Log_Msg(kInitFailed);
    plat::Notify(plat::NotifyKind::Warning, "", kInitFailed);
    m_iStitchWire_Dist = kDefaultStitchWireDist;
    return false;
}

bool SCA::Measure(CContScan& scan)
{
    if (m_iStitchWire_Dist == -1)
        InitStitchWireDist(scan.m_ptrScanner);
    const int camera = scan.m_iSelectedCamera;
    if (camera < 0 || camera > 7)
        return false;
    const CPicture& pic = scan.m_Pic;
    // Without a resolution no width can be accepted and none converted.
    if (pic.m_iResolution <= 0)
        return false;
    const int first = pic.SumCameraPixels(camera - 1);
    int end = pic.SumCameraPixels(camera);
    if (first < 0 || end < 0)
        return false;
    end = std::min(end, scan.m_iLineLength);
    if (end - first < 3)
        return false;
    const bool lastCamera =
        scan.m_ptrScanner ? scan.m_ptrScanner->IsLastCamera(camera) : camera + 1 >= pic.GetCameraCount();
    bool all = true;
    for (int colour = 0; colour < 3; ++colour)
        all = MeasureColour(scan, colour, first, end, lastCamera) && all;
    return all;
}

bool SCA::MeasureColour(CContScan& scan, int c, int first, int end, bool lastCamera)
{
    const uint8_t* buffer = scan.GetColorBuffer(c);
    if (!buffer)
        return false;
    const Line v{buffer, scan.m_iLineLength};
    const int r = scan.m_Pic.m_iResolution;
    int s = first;
    int e = end - 1;

    // Bright and dark levels and the threshold between them.
    int64_t sum = 0, count = 0;
    for (int x = s; x < e; ++x)
        if (v(x) > 4) {
            sum += v(x);
            ++count;
        }
    const int bright = static_cast<int>(sum / std::max<int64_t>(count, 1));
    sum = count = 0;
    for (int x = s; x < e; ++x)
        if (v(x) > 4 && v(x) < bright / 3) {
            sum += v(x);
            ++count;
        }
    const int dark = static_cast<int>(sum / std::max<int64_t>(count, 1));
    const int t = dark + (bright - dark) / 6;

    if (v(s) < t)
        while (s < e && v(s) < t)
            ++s;
    if (v(e) < t)
        while (e > s && v(e) < t)
            --e;

    m_iLeftStart[c] = m_iLeftEnd[c] = m_iRightInnerEnd[c] = m_iRightOuterEnd[c] = -1;

    // Left dark area.
    bool in = false, leftFound = false;
    int areaStart = -1, leftPixels = -1;
    double startEdge = 0.0, endEdge = 0.0, leftMm = -1.0;
    for (int x = s + 1; x <= e - 1; ++x) {
        const int value = v(x), before = v(x - 1);
        if (!in) {
            if (value > 4 && value < t) {
                in = true;
                areaStart = x;
                startEdge = FallingEdge(x, before, value, t);
            }
        } else if (value > 4 && value > t) {
            endEdge = RisingEdge(x, before, value, t);
            m_iLeftStart[c] = areaStart;
            m_iLeftEnd[c] = x;
            const int width = x - areaStart;
            if (AcceptedWidth(width, r)) {
                leftMm = (endEdge - startEdge) * 25.4 / r;
                leftPixels = width;
                leftFound = true;
                break;
            }
            in = false;
        }
    }

    // Right dark area, from the camera's end inwards. A candidate end needs
    // a tenth of an inch of bright values on its inner side.
    in = false;
    bool rightFound = false;
    int rightPixels = -1;
    double rightMm = -1.0, rStartEdge = 0.0, rEndEdge = 0.0;
    for (int x = e; x >= s + 1; --x) {
        const int value = v(x), neighbour = v(x - 1);
        if (!in) {
            if (value > 4 && neighbour < t) {
                in = true;
                areaStart = x;
                rEndEdge = RisingEdge(x, neighbour, value, t);
            }
        } else if (value > 4 && neighbour > t) {
            bool clear = true;
            for (int k = x - 1; k >= std::max(x - r / 10, s) && clear; --k)
                clear = v(k) >= t;
            if (!clear)
                continue;
            m_iRightInnerEnd[c] = x;
            m_iRightOuterEnd[c] = areaStart;
            rStartEdge = FallingEdge(x, neighbour, value, t);
            const int width = areaStart - x;
            if (AcceptedWidth(width, r)) {
                rightMm = (rEndEdge - rStartEdge) * 25.4 / r;
                rightPixels = width;
                rightFound = true;
                break;
            }
            in = false;
        }
    }

    if (rightFound && m_iRightInnerEnd[c] > s && m_iRightOuterEnd[c] < e) {
        m_maWidth[c].Add(leftFound ? leftMm : -1.0);
        m_maWidth[3 + c].Add(rightMm);
        m_iLeftWidth[c] = leftFound ? leftPixels : -1;
        m_iRightWidth[c] = rightPixels;
    }
    char text[200];
    std::snprintf(text, sizeof(text),
                  "iStartFound = %6d  iEndFound = %6d  dLeftWidth = %6.2f  dRightWidth = %6.2f  dStartFound = %6.2f  "
                  "dEndFound = %6.2f",
                  m_iRightInnerEnd[c], m_iRightOuterEnd[c], leftMm, rightMm, rStartEdge, rEndEdge);
    Log_Msg(text);

    CPicture& pic = scan.m_Pic;
    const int level = std::clamp((bright + dark) / 2, 0, 255);
    const auto wireCentre = [&](int column, CMovingAverage& average) {
        double centre = 0.0;
        const int from = std::max(column - 10, first), to = std::min(column + 10, end - 1);
        if (from < to &&
            pic.FindCenterOfVerticalLine(0, from, to, static_cast<uint8_t>(level), c, 0, 0, centre))
            average.Add(centre);
    };

    // Left wire: between the camera's start and the left dark area.
    if (first <= 0) {
        m_iLeftWireSearchStart = -1;
        m_iLeftWire[c] = -1;
        m_maWire[c].Add(-1.0);
    } else if (m_iLeftStart[c] >= 1) {
        const int limit = m_iLeftStart[c] - 50;
        int p = first + 10;
        while (p < limit && v(p) < 20)
            ++p;
        if (p <= limit) {
            m_iLeftWireSearchStart = p + m_iStitchWire_Dist;
            int darkest = v(limit), column = limit;
            for (int x = p; x <= limit; ++x)
                if (v(x) < darkest) {
                    darkest = v(x);
                    column = x;
                }
            m_iLeftWire[c] = column;
            if (column > 0)
                wireCentre(column, m_maWire[c]);
        }
    }

    // Right wire: between the right dark area and the camera's end.
    if (lastCamera) {
        m_iRightWireSearchStart = -1;
        m_iRightWire[c] = -1;
        m_maWire[3 + c].Add(-1.0);
    } else if (m_iRightOuterEnd[c] >= 1) {
        const int limit = m_iRightOuterEnd[c] + 50;
        int p = end - 11;
        while (p > limit && v(p) < 20)
            --p;
        if (p >= limit) {
            m_iRightWireSearchStart = p - m_iStitchWire_Dist;
            int darkest = v(p), column = p;
            for (int x = limit; x <= p; ++x)
                if (v(x) < darkest) {
                    darkest = v(x);
                    column = x;
                }
            m_iRightWire[c] = column;
            if (column > 0)
                wireCentre(column, m_maWire[3 + c]);
        }
    }
    return true;
}

void SCA::ComposeText()
{
    static const char kColour[3] = {'R', 'G', 'B'};
    m_iTextLines = 0;
    const auto add = [this](auto... args) {
        if (m_iTextLines < kTextLines)
            std::snprintf(m_szText[m_iTextLines++], kTextLength, args...);
    };
    add("%s", "Width(mm)");
    for (int c = 0; c < 3; ++c)
        add("%c   %6.2f   %6.2f", kColour[c], m_maWidth[c].GetMean(), m_maWidth[3 + c].GetMean());
    add("%s", "Position(Pix)");
    for (int c = 0; c < 3; ++c)
        add("%c   %d   %d     %d   %d", kColour[c], m_iLeftStart[c], m_iLeftEnd[c], m_iRightInnerEnd[c],
            m_iRightOuterEnd[c]);
    add("%s", "Position Wire(Pix)");
    for (int c = 0; c < 3; ++c)
        add("%c   %d   %d", kColour[c], m_iLeftWire[c], m_iRightWire[c]);
}

}  // namespace qln::optotune

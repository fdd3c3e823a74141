/*
 * Draws the camera alignment pattern into an 8-bit grey picture from sizes in millimetres and
 * saves it, framed, as a TIFF. WriteOapImage derives the path, then DrawOapFrame has
 * DrawOapPattern draw into a picture of its own and copies that, centred, into a white frame with
 * a black border. Cross and Lines do the drawing through GreyCanvas, which clips to the picture.
 * Sizes that fail the checks and failed allocations come back as false.
 */
#include "optotune/kestro/OapImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "cameraalignment/C3X.h"
#include "pictures/Picture.h"
#include "pictures/PictureTiff.h"

namespace qln::optotune {

namespace {

// A picture's pixel rows of 8-bit grey.
struct GreyCanvas {
    CPicture& pic;
    int Width() const { return pic.m_iWidth; }
    int Height() const { return pic.m_iHeight; }
    void Black(int x, int y)
    {
        if (x >= 0 && y >= 0 && x < Width() && y < Height())
            pic.m_Buffer[static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x)] = 0;
    }
    void BlackColumn(int x)
    {
        if (x < 0 || x >= Width())
            return;
        for (int y = 0; y < Height(); ++y)
            pic.m_Buffer[static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x)] = 0;
    }
};

// Full-height lines from x over k columns in direction dir (+1 right, -1
// left): the column offsets c whose c / period x 0.5 has a fractional part
// below 0.5.
void Lines(GreyCanvas& canvas, double x, double k, int dir, double period)
{
    const int n = std::abs(OapRound(k));
    const int start = OapRound(x);
    for (int c = 0; c < n; ++c) {
        // With period 1 the columns alternate: offsets 0, 1, 2 give 0, 0.5, 1, so 0 and 2 are
        // black and 1 stays white. When the period equals k, v stays below 0.5 throughout and the
        // result is a solid bar.
        const double v = c / period * 0.5;
        if (v - std::floor(v) < 0.5)
            canvas.BlackColumn(start + dir * c);
    }
}

// Two diagonals over a square of side H centred on the column.
void Cross(GreyCanvas& canvas, double centre, int H)
{
    // Clamping to column 0 shifts a cross that would start left of the picture instead of cutting
    // it, since the rows are counted from edge.
    const int edge = std::max(0, OapRound(centre - H / 2.0 - kOapCrossStroke / 2));
    const int end = std::min(canvas.Width(), OapRound(edge + H + kOapCrossStroke));
    const int stroke = OapRound(kOapCrossStroke);
    for (int x = edge; x < end; ++x)
        for (int col = x; col < x + stroke; ++col) {
            canvas.Black(col, x - edge);
            canvas.Black(col, edge + H - x);
        }
}

// NaN would pass both comparisons, hence the separate isfinite test. Zero is allowed except for
// the bar width, which Lines also gets as the period it divides by.
bool ValidGeometry(const OapPatternGeometry& g)
{
    for (double v : {g.frameHeight, g.frameWidth, g.patternHeight, g.gap, g.barWidth, g.firstCamera, g.pitch,
                     g.innerBand, g.band})
        if (!std::isfinite(v) || v < 0.0 || v > 100000.0)
            return false;
    return g.barWidth > 0.0;
}

}  // namespace

OapPatternGeometry OapPatternGeometry::From(const C3X& a)
{
    OapPatternGeometry g;
    g.frameHeight = a.m_dTargetHeight_mm;
    g.frameWidth = a.m_dTargetWidth_mm;
    g.patternHeight = a.m_dCenterPatternWidth_mm;
    g.gap = a.m_dBarWidth2_mm;
    g.barWidth = a.m_dBarWidth_mm;
    g.firstCamera = a.m_dEndCameraWidth_mm;
    g.pitch = a.m_dMiddleCameraWidth_mm;
    g.innerBand = a.m_dEndTheoreticalWidth_mm;
    g.band = a.m_dMiddleTheoreticalWidth_mm;
    return g;
}

int OapRound(double x) { return static_cast<int>(std::lround(x)); }

// Equals twice the distance d of DrawOapPattern plus cameras - 1 pitches, in millimetres. Change
// the two formulas together, or the right-hand end no longer meets the picture's edge.
double OapPatternWidthMm(const OapPatternGeometry& g, int cameras)
{
    return (cameras - 2) * g.pitch + 2 * g.firstCamera + 2 * (g.band - g.innerBand);
}

bool DrawOapPattern(const OapPatternGeometry& g, int n, CPicture& pattern)
{
    if (n < 1 || n > 8 || !ValidGeometry(g))
        return false;
    const double widthPx = OapPixels(OapPatternWidthMm(g, n));
    const double heightPx = OapPixels(g.patternHeight);
    if (!(widthPx >= 1.0) || !(heightPx >= 1.0))
        return false;
    if (!pattern.CreateFilled(kOapDpi, static_cast<int>(widthPx), static_cast<int>(heightPx), PIC_GRAY, 255, 255, 255))
        return false;
    GreyCanvas canvas{pattern};
    const int H = pattern.m_iHeight;
    const int halfH = H / 2;
    const double p = OapPixels(g.pitch);
    // Distance from the left edge to the first camera's axis and, by the width formula, also from
    // the last axis to the right edge.
    const double d = OapPixels(g.firstCamera + g.band - g.innerBand) - p / 2;
    const double m = OapPixels(g.band) / 2;
    const double gap = OapPixels(g.gap);
    const double h = OapPixels(g.barWidth);
    // Puts the outer crosses flush with the inner edge of the end bars. With d 1000, m 100, gap
    // 20, h 30 and halfH 50, o is 800: the first camera's bar covers columns 120 to 149 and its
    // left cross is centred on 200, starting near 150.
    const double o = d - m - gap - h - halfH;
    const double gratingFrom = halfH + kOapCrossStroke;
    const double gratingColumns = o - 2 * kOapCrossStroke - H;
    for (int i = 0; i < n; ++i) {
        const double t = i * p + d;
        Cross(canvas, t - o, H);
        Cross(canvas, t, H);
        Cross(canvas, t + o, H);
        Lines(canvas, t - gratingFrom, gratingColumns, -1, 1.0);
        Lines(canvas, t + gratingFrom, gratingColumns, +1, 1.0);
        // Half-millimetre bands at the ends and on the camera boundaries.
        if (i == 0)
            Lines(canvas, m, m, -1, kOapBandPeriod);
        else
            Lines(canvas, t - p / 2 - m, 2 * m, +1, kOapBandPeriod);
        // Inner boundaries are drawn once, by the camera on their right, so the last camera alone
        // adds a band on its own right.
        if (i == n - 1)
            Lines(canvas, t + d - m, m, +1, kOapBandPeriod);
        // Solid bars beside the bands.
        if (i == 0)
            Lines(canvas, m + gap, h, +1, h);
        else
            Lines(canvas, t - p / 2 + m + gap, h, +1, h);
        if (i < n - 1)
            Lines(canvas, t + p / 2 - m - gap, h, -1, h);
        else
            Lines(canvas, t + d - m - gap, h, -1, h);
    }
    return true;
}

bool DrawOapFrame(const OapPatternGeometry& g, int cameras, CPicture& frame)
{
    CPicture pattern;
    if (!DrawOapPattern(g, cameras, pattern))
        return false;
    const double fw = OapPixels(g.frameWidth);
    const double fh = OapPixels(g.frameHeight);
    int width = fw >= 1.0 ? static_cast<int>(fw) : 0;
    int height = fh >= 1.0 ? static_cast<int>(fh) : 0;
    // The pattern is never cut: a frame too small for it grows to the
    // pattern and its border.
    width = std::max(width, pattern.m_iWidth + 2);
    height = std::max(height, pattern.m_iHeight + 2);
    if (!frame.CreateFilled(kOapDpi, width, height, PIC_GRAY, 255, 255, 255))
        return false;
    GreyCanvas canvas{frame};
    canvas.BlackColumn(0);
    canvas.BlackColumn(width - 1);
    std::memset(frame.m_Buffer, 0, static_cast<size_t>(width));
    std::memset(frame.m_Buffer + static_cast<size_t>(height - 1) * static_cast<size_t>(width), 0,
                static_cast<size_t>(width));
    // The two spare pixels keep these offsets at 1 or more, so the copy leaves the border intact.
    // An odd remainder goes to the right and bottom.
    const int ox = (width - pattern.m_iWidth) / 2;
    const int oy = (height - pattern.m_iHeight) / 2;
    for (int y = 0; y < pattern.m_iHeight; ++y)
        std::memcpy(frame.m_Buffer + static_cast<size_t>(y + oy) * static_cast<size_t>(width) + static_cast<size_t>(ox),
                    pattern.m_Buffer + static_cast<size_t>(y) * static_cast<size_t>(pattern.m_iWidth),
                    static_cast<size_t>(pattern.m_iWidth));
    return true;
}

// Keeps the folder of the log prefix and replaces the rest: "/data/Run_" with 643.5 mm gives
// "/data/OAP_25_inch.tif". Without a slash the result is empty, which WriteOapImage reports as
// failure.
std::string OapImagePath(const std::string& logPrefix, double patternWidthMm)
{
    const size_t slash = logPrefix.rfind('/');
    if (slash == std::string::npos)
        return {};
    char name[64];
    std::snprintf(name, sizeof name, "/OAP_%d_inch.tif", OapRound(patternWidthMm / 25.4));
    return logPrefix.substr(0, slash) + name;
}

bool WriteOapImage(const OapPatternGeometry& g, int cameras, const std::string& logPrefix, std::string* path,
                   CPicture* frameOut)
{
    try {
        CPicture own;
        CPicture& frame = frameOut ? *frameOut : own;
        const std::string file = OapImagePath(logPrefix, OapPatternWidthMm(g, cameras));
        if (path)
            *path = file;
        // Drawing comes before the test for an empty path, so frameOut receives the picture even
        // if there is no file name to write to.
        if (!DrawOapFrame(g, cameras, frame) || file.empty())
            return false;
        return WritePictureTiff(nullptr, &frame, file.c_str()) == 0;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const char*) {
        return false;
    }
}

}  // namespace qln::optotune

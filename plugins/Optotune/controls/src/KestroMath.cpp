/*
 * Computes the layouts, hit tests and line measurements of the alignment views without drawing
 * anything. The layout functions derive their positions from the view size, and the hit tests take
 * the same structs, so what is drawn and what is clicked agree. The line functions share a flipped
 * scale in which window position v stands for pixel m + c - v. Only CLineCalibrationCore keeps
 * state: AddLine sums lines into a white reference and then switches from calibrating to
 * calibrated, Apply writes the corrected copy, and Calibrated hands it out.
 */
#include "optotune/controls/KestroMath.h"

#include <algorithm>
#include <cmath>

#include "optotune/controls/ItemMath.h"

namespace qln::optotune {

int KestroCorner(int height)
{
    return height / 20;
}

KRect LowerPanel(int width, int height, int a)
{
    // A third of the height plus a margin above and below: height 600 with a = 30 gives 260
    // pixels, from y = 340 to the bottom edge.
    const int u = height / 3 + 2 * a;
    return {0, height - u, width, u};
}

KRect ProfileInPanel(const KRect& panel, int height, int a)
{
    KRect r;
    r.x = panel.x + a;
    r.w = panel.w - 2 * a;
    r.h = panel.h - 2 * a;
    r.y = height - a - r.h;
    return r;
}

KBox ProfileFrame(const KRect& p, int a)
{
    return {p.x - a, p.y - a, p.Right() + 2 * a, p.Bottom() + 2 * a};
}

TabViewLayout LayoutTabView(int width, int height)
{
    TabViewLayout l;
    l.a = height / 20;
    l.b = height / 40;
    l.panel = LowerPanel(width, height, l.a);
    const int v = l.panel.y;
    l.overviewToggle = {width / 4 - l.b, v - l.b - 11, width / 4 + l.b, v + l.b - 11};
    l.strip = {width / 4, 0, 3 * width / 4, v - 11};
    l.tabFrame = {0, 0, l.strip.x - 11, l.strip.h};
    constexpr int n = 5;
    // The tabs share what two margins and four gaps leave. As a double, h does not let rounding
    // add up from tab to tab. A strip height of 329 with a = 30 gives h = 45 and tops at 30, 86,
    // 142, 198 and 254.
    const double h = (l.strip.h - 2 * l.a - 11 * (n - 1)) / static_cast<double>(n);
    for (int i = 0; i < n; ++i) {
        l.tabs[static_cast<size_t>(i)] = {l.b, static_cast<int>(l.a + i * (h + 11)), l.strip.x - l.a - 11,
                                          static_cast<int>(h)};
    }
    l.tabCorner = static_cast<int>(h) / 7;
    return l;
}

KPoint CameraSymbolPos(const TabViewLayout& l, int camera, int cameras, int labelWidth)
{
    const int e = cameras > 0 ? (l.strip.w - l.a) / cameras : 0;
    return {l.strip.x + l.a + camera * e + e / 2 + labelWidth / 2, l.strip.y + l.strip.h - l.b};
}

int MeasureTabAt(const TabViewLayout& l, int x, int y)
{
    if (!l.tabFrame.Contains(x, y))
        return -1;
    for (int i = 0; i < static_cast<int>(l.tabs.size()); ++i)
        if (l.tabs[static_cast<size_t>(i)].Contains(x, y))
            return i;
    return -1;
}

GaugeGeometry Gauges(const KRect& strip)
{
    return {strip.h / 10, strip.y + strip.h / 2 - strip.h / 20};
}

KPlateSchematic MakeKPlateSchematic(int width, int height)
{
    KPlateSchematic s;
    const int a = height / 20;
    s.t = height - height / 3 - 2 * a;
    s.c0 = width / 2;
    s.w = RoundAway(0.03 * s.t) / 2;
    s.Y = RoundAway(0.455 * s.t);
    s.C = RoundAway(0.045 * s.t);
    // B equals the sideways run Y - C, so the slanted lines run at 45 degrees. Height 600 gives t
    // = 340, Y = 155, C = 15 and B = 140.
    s.B = s.Y - s.C;
    for (int f = -1; f <= 1; ++f) {
        const int xb = s.c0 + RoundAway(f * s.t * 0.5);
        for (int x = xb - s.w; x < xb + s.w; ++x) {
            s.lines.push_back({x, 0, x, s.t});
            if (f == -1) {
                s.lines.push_back({x + s.C, 0, x + s.Y, s.B});
                s.lines.push_back({x + s.Y, s.B, x + s.C, 2 * s.B});
            } else if (f == 0) {
                const int m = (s.C + s.Y) / 2;
                s.lines.push_back({x + m, 0, x + s.C, s.B / 2});
                s.lines.push_back({x + s.C, s.B / 2, x + s.Y, 3 * s.B / 2});
                s.lines.push_back({x + s.Y, 3 * s.B / 2, x + m, 2 * s.B});
            }
        }
    }
    return s;
}

MeanColour ComputeMeanColour(const uint8_t* const lines[3], int length, int m, int c, int edge, int s0, double gain)
{
    MeanColour r;
    long long sum[3] = {0, 0, 0};
    int n = 0;
    // A higher window position is a lower pixel, so the edge gives the first pixel and s0 the end,
    // which is excluded. With m = 0, c = 1000, edge = 475 and s0 = 220, pixels 525 to 779 are
    // averaged.
    const int from = m + c - edge;
    const int to = m + c - s0;
    for (int i = std::max(from, 0); i < to && i < length; ++i) {
        if (!lines[0] || !lines[1] || !lines[2])
            break;
        for (int k = 0; k < 3; ++k)
            sum[k] += lines[k][i];
        ++n;
    }
    // An empty range, as with an edge of -1, or a missing buffer counts as one white pixel, which
    // also keeps n from being 0 in the divisions.
    if (n == 0) {
        sum[0] = sum[1] = sum[2] = 255;
        n = 1;
    }
    r.n = n;
    double k = gain;
    for (int ch = 0; ch < 3; ++ch) {
        r.avg[ch] = static_cast<int>((sum[ch] + n / 2) / n);
        // One factor for all three channels keeps the hue, so the brightest channel limits the
        // gain: averages 200, 80 and 40 with gain 2 give k = 1.275 and a fill of 255, 102 and 51.
        if (r.avg[ch] > 0)
            k = std::min(k, 255.0 / r.avg[ch]);
    }
    for (int ch = 0; ch < 3; ++ch) {
        r.fill[ch] = std::clamp(RoundAway(static_cast<double>(sum[ch]) * k / n), 0, 255);
        r.avg[ch] = std::min(r.avg[ch], 255);
    }
    return r;
}

int FindLevelEdge(const uint8_t* line, int length, int m, int c, int s0, int s1, int threshold)
{
    if (!line)
        return -1;
    // Goes from the window start towards its end, so the bright pixel nearest the start wins; the
    // end itself is not tested. An index past the line is skipped because later ones may fall
    // inside it, but below 0 none can.
    for (int index = m + c - s0; index > m + c - s1; --index) {
        if (index < 0)
            break;
        if (index >= length)
            continue;
        if (line[index] > threshold)
            return m + c - index;
    }
    return -1;
}

double LevelPercent(double mean, int s0, int s1)
{
    if (s1 <= s0)
        return 0.0;
    return std::clamp((mean - s0) * 100.0 / (s1 - s0), 0.0, 100.0);
}

int ClampWindowStart(int start, int end)
{
    // Only a crossed start moves: 500 with an end of 400 becomes 398, while equal markers stay.
    return end < start ? end - 2 : start;
}

uint8_t CLineCalibrationCore::Normalise(int v, double white, double scale, bool use)
{
    if (!use)
        return static_cast<uint8_t>(std::clamp(v, 0, 255));
    const int above = std::max(0, v - kBlack);
    // Without any white signal there is nothing to divide by, so the result is full or zero.
    // Otherwise 100 above black, with white 200 and scale 250, gives 125.
    if (white <= 0.0)
        return above > 0 ? 255 : 0;
    const double q = above * scale / white;
    return q >= 255.0 ? 255 : static_cast<uint8_t>(static_cast<int>(q));
}

void CLineCalibrationCore::AddLine(const uint8_t* const lines[3], int length, int pixels)
{
    if (!m_bCalibrating || !lines[0] || !lines[1] || !lines[2])
        return;
    // A negative m_iPixels marks a fresh run: the first line fixes the pixel count and allocates
    // zeroed sums, and longer lines are cut to that count later.
    if (m_iPixels < 0) {
        m_iPixels = std::clamp(pixels, 0, std::max(length, 0));
        for (auto& w : m_pWhite)
            w = std::make_unique<double[]>(static_cast<size_t>(m_iPixels) + 1);
    }
    const int n = std::min(m_iPixels, length);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < n; ++i) {
            const int v = lines[ch][i];
            m_pWhite[static_cast<size_t>(ch)][i] += v <= kBlack ? 0 : v - kBlack;
        }
    ++m_iLinesAdded;
    // Turns the sums into means in place. Clearing m_bCalibrating makes the guard above refuse
    // further lines, so the means are neither added to nor divided again.
    if (m_iLinesAdded == m_iLinesToAverage) {
        m_bCalibrated = true;
        m_bCalibrating = false;
        for (auto& w : m_pWhite)
            for (int i = 0; i < m_iPixels; ++i)
                w[i] /= m_iLinesAdded;
    }
}

// Call this only once m_bCalibrated is set: until then m_pWhite holds sums, not means, and the
// copy would come out too dark.
void CLineCalibrationCore::Apply(const uint8_t* const lines[3], int length)
{
    if (m_iPixels < 0 || !m_pWhite[0] || !lines[0] || !lines[1] || !lines[2])
        return;
    for (auto& out : m_pCalibrated)
        if (!out)
            out = std::make_unique<uint8_t[]>(static_cast<size_t>(m_iPixels) + 1);
    const int n = std::min(m_iPixels, length);
    for (int ch = 0; ch < 3; ++ch) {
        uint8_t* out = m_pCalibrated[static_cast<size_t>(ch)].get();
        for (int i = 0; i < n; ++i)
            out[i] = Normalise(lines[ch][i], m_pWhite[static_cast<size_t>(ch)][i], m_dScale, m_bUseCalibration);
        for (int i = n; i < m_iPixels; ++i)
            out[i] = 0;
    }
}

const uint8_t* CLineCalibrationCore::Calibrated(int channel) const
{
    if (channel < 0 || channel > 2)
        return nullptr;
    return m_pCalibrated[static_cast<size_t>(channel)].get();
}

CisRowLayout LayoutCisRow(int width, int height, int panelY, int cameras)
{
    CisRowLayout l;
    cameras = std::clamp(cameras, 0, 8);
    l.cameras = cameras;
    const int b = height / 20;
    // The extra share leaves half of G free at both ends and avoids dividing by zero without
    // cameras. Width 900 with 2 cameras gives centres at 300 and 600.
    const double G = width / static_cast<double>(cameras + 1);
    l.G = static_cast<int>(G);
    const int halfG = RoundAway(G / 2);
    for (int i = 0; i < cameras; ++i) {
        const auto k = static_cast<size_t>(i);
        const int xi = RoundAway((i + 1) * G);
        const int L = RoundAway(1.2 * G);
        // The boxes are wider than G and would overlap in one row, so odd cameras sit lower by 3 *
        // b / 2.
        const int top = panelY - 3 * b + 5 + (i % 2 == 1 ? 3 * b / 2 : 0);
        l.boxes[k] = {xi - L / 2, top, L, b};
        const int yc = top + b / 2;
        l.startSymbol[k] = {xi - halfG, yc + 4};
        l.endSymbol[k] = {xi + halfG - 1, yc + 4};
        l.startMarker[k] = {l.startSymbol[k].x, yc - 1};
        l.endMarker[k] = {l.endSymbol[k].x, yc - 1};
    }
    for (int i = 0; i + 1 < cameras; ++i) {
        const auto k = static_cast<size_t>(i);
        l.transitionSymbol[k] = {RoundAway((i + 1) * G) - 1 + halfG, panelY + 10 - 2 * (height / 20) + height / 80};
        l.transitionMarker[k] = {l.transitionSymbol[k].x, l.transitionSymbol[k].y - 5};
    }
    return l;
}

static bool Near(KPoint p, int x, int y)
{
    return std::abs(p.x - x) < 10 && std::abs(p.y - y) < 10;
}

CisHit HitTestCis(const CisRowLayout& l, int x, int y)
{
    CisHit hit;
    for (int i = 0; i < l.cameras; ++i) {
        const auto k = static_cast<size_t>(i);
        if (Near(l.startMarker[k], x, y)) {
            hit.camera = i;
            hit.side = 0;
            return hit;
        }
        if (Near(l.endMarker[k], x, y)) {
            hit.camera = i;
            hit.side = 1;
            return hit;
        }
    }
    for (int i = 0; i + 1 < l.cameras; ++i)
        if (Near(l.transitionMarker[static_cast<size_t>(i)], x, y)) {
            hit.transition = i;
            return hit;
        }
    return hit;
}

std::vector<KPoint> WalkPolyline(const KRect& grid, const int32_t* positions, const float* walk, int count,
                                 double verticalScale)
{
    std::vector<KPoint> points;
    if (count <= 0 || !positions || !walk)
        return points;
    const int last = positions[count - 1];
    if (last == 0)
        return points;
    // A tenth of the grid stays free on each side. With a width of 500 and a last position of
    // 2000, position 1000 lands 250 pixels from the left.
    const double span = grid.w - grid.w / 5;
    points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        points.push_back({grid.x + grid.w / 10 + RoundAway(span / last * positions[i]),
                          grid.y + grid.h / 2 - RoundAway(static_cast<double>(walk[i]) * verticalScale)});
    return points;
}

ScaleBar EdgeScaleBar(double range)
{
    ScaleBar s;
    // The 1e-6 limit ends the loop for a range of zero or less. Starting from F = 1, a range of
    // 0.03 gives F = 0.01 and one more decimal.
    while (s.F > 1e-6 && range < s.F) {
        s.F /= 10.0;
        if (s.F < 0.1)
            ++s.decimals;
    }
    return s;
}

}  // namespace qln::optotune

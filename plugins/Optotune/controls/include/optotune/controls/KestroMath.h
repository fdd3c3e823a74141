// The geometry and arithmetic of the camera alignment tool control's views,
// without widgets: the tab view's placements, the K-plate schematic, the
// level meter (mean colour, edge search, level percentage, white reference
// and its calibrated copy), the CIS row of the transition view with its hit
// tests and walk polylines, and the edge-profile scale bar.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qln::optotune {

struct KRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    // Edges included.
    bool Contains(int px, int py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }
};

struct KPoint {
    int x = 0;
    int y = 0;
};

struct KSegment {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

// ---- Common frame --------------------------------------------------------
// a = H / 20; the lower panel (0, H - U, W, U), U = H / 3 + 2a.
int KestroCorner(int height);
KRect LowerPanel(int width, int height, int a);
// The profile inside a panel: x + a, width - 2a, height - 2a, y = H - a - height.
KRect ProfileInPanel(const KRect& panel, int height, int a);
// Profile left - a, top - a, right + 2a, bottom + 2a (left, top, right, bottom).
struct KBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Right and bottom excluded, as a window rectangle.
    bool Contains(int px, int py) const { return px >= left && px < right && py >= top && py < bottom; }
};
KBox ProfileFrame(const KRect& profile, int a);

// ---- Tab view ------------------------------------------------------------
struct TabViewLayout {
    int a = 0;
    int b = 0;
    KRect panel;
    KRect strip;
    KBox overviewToggle;
    KRect tabFrame;
    std::array<KRect, 5> tabs{};
    int tabCorner = 0;
};
TabViewLayout LayoutTabView(int width, int height);
// Centre of camera i's pass symbol: strip x + a + i e + e/2 + labelWidth / 2,
// strip y + strip height - b, e = (strip width - a) / cameras.
KPoint CameraSymbolPos(const TabViewLayout& l, int camera, int cameras, int labelWidth);
// The first measure tab (edges included) that holds the point, or -1.
int MeasureTabAt(const TabViewLayout& l, int x, int y);

// Gauge geometry from the camera strip: g = h0 / 10, yc = y0 + h0/2 - h0/20.
struct GaugeGeometry {
    int g = 0;
    int yc = 0;
};
GaugeGeometry Gauges(const KRect& strip);

// ---- K-plate schematic (modes 2 and 10) ----------------------------------
struct KPlateSchematic {
    int t = 0;   // height above the panel
    int c0 = 0;  // centre x
    int w = 0;   // half thickness
    int Y = 0;
    int C = 0;
    int B = 0;
    std::vector<KSegment> lines;
};
KPlateSchematic MakeKPlateSchematic(int width, int height);

// ---- Level meter -----------------------------------------------------------
struct MeanColour {
    int avg[3] = {255, 255, 255};  // limited to 255
    int fill[3] = {255, 255, 255};
    int n = 0;
};
// Pixels at indices m + c - edge up to (not including) m + c - s0 of the three
// lines of `length` bytes each; indices outside 0..length are left out. An
// average of 0 takes no part in the minimum of 255 / avg.
MeanColour ComputeMeanColour(const uint8_t* const lines[3], int length, int m, int c, int edge, int s0, double gain);
// From index m + c - s0 down while greater than m + c - s1: the first value
// above the threshold gives the edge m + c - index; -1 when none (or the
// line is missing). Indices outside the line are skipped.
int FindLevelEdge(const uint8_t* line, int length, int m, int c, int s0, int s1, int threshold);
// (mean - s0) * 100 / (s1 - s0), limited to 0..100 (0 when s1 <= s0).
double LevelPercent(double mean, int s0, int s1);
// The window slider's start: end - 2 when it lies above the end.
int ClampWindowStart(int start, int end);

// The level meter's white reference over camera A's pixels and the
// calibrated copy of camera A, which it keeps in a buffer of its own (three
// channels of m_iPixels bytes): the live line is never written.
class CLineCalibrationCore {
public:
    static constexpr int kBlack = 20;
    // One line (three channels of at least `pixels` bytes each; a pixel count
    // that changes after the first line is bounded by the first).
    void AddLine(const uint8_t* const lines[3], int length, int pixels);
    // The calibrated copy of camera A's first m_iPixels pixels.
    void Apply(const uint8_t* const lines[3], int length);
    // The calibrated channel (m_iPixels bytes), or null before the first Apply.
    const uint8_t* Calibrated(int channel) const;
    static uint8_t Normalise(int v, double white, double scale, bool use);

    bool m_bCalibrated = false;
    bool m_bCalibrating = false;
    bool m_bUseCalibration = true;
    int m_iLinesToAverage = 50;
    int m_iLinesAdded = 0;
    int m_iPixels = -1;
    double m_dScale = 255.0;
    std::array<std::unique_ptr<double[]>, 3> m_pWhite;
    std::array<std::unique_ptr<uint8_t[]>, 3> m_pCalibrated;
};

// ---- CIS transition view (mode 8) ----------------------------------------
struct CisRowLayout {
    int G = 0;
    std::array<KRect, 8> boxes{};
    std::array<KPoint, 8> startSymbol{};
    std::array<KPoint, 8> endSymbol{};
    std::array<KPoint, 8> startMarker{};
    std::array<KPoint, 8> endMarker{};
    std::array<KPoint, 7> transitionSymbol{};
    std::array<KPoint, 7> transitionMarker{};
    int cameras = 0;
};
// b = H / 20; panelY the lower panel's top.
CisRowLayout LayoutCisRow(int width, int height, int panelY, int cameras);
// Hit of a click: absolute differences under 10 in x and y. End points win.
struct CisHit {
    int camera = -1;      // end point hit: camera and side
    int side = -1;
    int transition = -1;  // transition hit
};
CisHit HitTestCis(const CisRowLayout& l, int x, int y);
// The walk polyline over the grid: none when lastPosition is 0 or count 0.
std::vector<KPoint> WalkPolyline(const KRect& grid, const int32_t* positions, const float* walk, int count,
                                 double verticalScale);

// ---- Edge profiles (mode 10) ---------------------------------------------
struct ScaleBar {
    double F = 1000000.0;
    int decimals = 1;
};
ScaleBar EdgeScaleBar(double range);

}  // namespace qln::optotune

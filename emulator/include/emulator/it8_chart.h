// The IT8.7/2 chart sheet of the optical model: a dark frame of 6 x 4 inches
// around 22 x 12 colour patches (rows A to L) and the gray scale GS0 (white)
// to GS23 (black) over the last two of the chart's 16 rows of 0.25 inch,
// small fiducial marks inside the frame near its corners, on white paper.
// Patch colours are given as L*a*b* and printed as linear reflectances; the
// chart may lie anywhere on the sheet, upright or turned by 180 degrees, and
// slightly skewed. The layout is the truth: each patch's expected RGB by
// chart index and the frame's corners.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "emulator/optical_model.h"

namespace qlnemu::optics {

inline constexpr int kIT8PatchCount = 288;
inline constexpr int kIT8ColourPatches = 264;  // rows A to L, 22 each
// The chart's lattice: 24 columns and 16 rows of 6.5 mm cells, the frame's
// outer boundary on the lattice's.
inline constexpr double kIT8Cell = 6.5 / 25.4;
inline constexpr double kIT8FrameWidth = 24 * kIT8Cell;
inline constexpr double kIT8FrameHeight = 16 * kIT8Cell;
inline constexpr double kIT8FrameLine = 0.015;

struct IT8ChartPlacement {
    // The frame's centre on the sheet, inches from the scanner's left edge
    // and from the sheet's leading edge.
    double centreX = 7.33;
    double centreY = 4.5;
    bool turned = false;        // by 180 degrees
    double skewDegrees = 0.0;   // clockwise on the picture
    // How the scanner's channels see the print: channel i of a patch shows
    // sum over k of crossTalk[i][k] x the printed reflectance of colour k
    // (identity: each channel its own colour). Rows that sum to 1 keep grays
    // gray; the inverse of this mix is the colour matrix that corrects it.
    std::array<std::array<double, 3>, 3> crossTalk{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // A dark gray card of this width (inches) around the frame, as charts
    // mounted on a card show it (0: none), and its reflectance.
    double surroundInch = 0.0;
    double surroundReflectance = 0.25;
};

// A placement chosen by the seed: the frame wholly inside the window (inches)
// with a margin of 0.3 inch, skewed by up to 0.4 degree.
IT8ChartPlacement IT8PlacementInWindow(double left, double top, double width, double height, bool turned,
                                       std::uint64_t seed);

struct IT8ChartLayout {
    IT8ChartPlacement placement;
    std::array<Lab, kIT8PatchCount> lab{};
    std::array<Rgb, kIT8PatchCount> reflectance{};  // linear, 0..1
    // Sheet position of a point given in the chart's own frame (inches from
    // the frame's outer top left corner, upright).
    std::pair<double, double> ToSheet(double u, double v) const;
    // The frame's outer corners on the sheet as a picture of it shows them
    // (0 top left, 1 bottom left, 2 bottom right, 3 top right): for a turned
    // chart its own bottom right corner is the top left one.
    std::array<std::pair<double, double>, 4> Corners() const;
    // What a picture shows of a patch: the reflectance on the 0..255 scale,
    // seen through the placement's cross-talk.
    Rgb Expected(int index) const;
};

// Where the chart prints a patch (by chart index: A1 .. L22, then GS0 ..
// GS23), in the chart's own frame (inches from the frame's outer top left
// corner, upright): colour patch k of row r (A = 0) fills lattice cell
// (k + 1, r + 1); the gray scale fills cells 0-23 of rows 14 and 15, a strip
// of paper kept to the frame. The one description of the chart's places: the
// print and whatever reads a chart's patches both take it.
struct IT8PatchArea {
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    double CentreU() const { return (u0 + u1) / 2; }
    double CentreV() const { return (v0 + v1) / 2; }
};
IT8PatchArea IT8PatchPlace(int index);

// A printed reflectance as the placement's cross-talk shows it.
Rgb SeenThroughCrossTalk(const IT8ChartPlacement& placement, const Rgb& printed);

// The patches' L*a*b* values by chart index (A1 .. L22, then GS0 .. GS23).
const std::array<Lab, kIT8PatchCount>& IT8ChartColours();

// Renders the sheet's window (inches) at a resolution without a scan: each
// pixel the mean reflectance under its footprint on the 0..255 scale, seen
// through the lens's spread (SpreadThroughLens), three bytes per pixel
// (R, G, B). False for an empty window or more than 2^31 bytes.
bool RenderSheetWindow(const CSheet& sheet, double left, double top, double width, double height, int dpi,
                       std::vector<std::uint8_t>& rgb, int& pixelsWide, int& lines);

// The lens's line spread on a rendered picture (three bytes per pixel): every
// pixel keeps three quarters of its light and passes an eighth to each
// neighbour, across and along the line (a contrast of one half at the
// Nyquist frequency). An edge so reads as a gradient over a pixel on each
// side, as in a scan, instead of a step; uniform areas keep their values.
void SpreadThroughLens(std::vector<std::uint8_t>& rgb, int pixelsWide, int lines);

}  // namespace qlnemu::optics

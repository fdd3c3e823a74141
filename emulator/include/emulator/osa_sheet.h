// The stitch-and-alignment sheet of a K-plate station (kplate_model.h): the
// image area of every camera sees white paper that carries, within 26 mm of
// both ends of each camera (camera A: of its image window), a pattern of
// dark lines whose positions tell the camera's height.
// With KPlateConfig::osaWholeCamera the pattern runs across the whole of
// every camera's image area (the camera alignment tool's line pattern).
//
// The pattern lies on the sheet at a fixed place: grid lines, dark in every
// colour, half a centimetre apart, and in each half-centimetre interval one
// wire line per colour, dark in that colour only. Intervals alternate
// between two kinds, U (even index) and V (odd index). A camera at height h
// (mm, positive: its scan line lies that much further on the sheet) sees the
// wire of colour k (red +0.12 mm, green 0, blue -0.12 mm) at
//   U: kOsaNominalHeightMm + h + delta_k + 0.45 mm
//   V: kOsaNominalHeightMm + h + delta_k - 1.6 mm
// after the interval's first grid line: the first wire model (height =
// position - 0.45) gives nominal + h + delta_k in a U interval and a quarter
// wire period (2.05 mm) less in a V interval, the order the analysis expects
// of neighbouring intervals. The heights that keep every wire clear of the
// grid lines run from kOsaLowestHeightMm to kOsaHighestHeightMm.
//
// The cameras see the sheet through their image windows (the truth's
// windows): camera j + 1's first window pixel sees the sheet point after
// camera j's last window pixel, moved by the stitch error of join j
// (pixels; positive: camera j + 1 sees the sheet that much later).
//
// The K-plates show the heights of the end cameras: the second dark line
// of the left K-plate lies 0.86 mm + |height of camera A| after the first in
// green, with red and blue one pixel apart telling the sign; the right
// K-plate shows the last camera the same way. Up to 0.5 mm of height there.
//
// Lines are 0.26 mm wide and seen through a footprint of two pixels, so
// that a threshold crossing interpolated between two pixels lies where the
// edge is.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/kplate_model.h"

namespace qlnemu::kplates {

inline constexpr double kOsaNominalHeightMm = 2.83;
inline constexpr double kOsaLowestHeightMm = -0.75;
inline constexpr double kOsaHighestHeightMm = 1.24;
inline constexpr double kOsaColourStepMm = 0.12;
inline constexpr double kOsaLineWidthMm = 0.26;
inline constexpr double kOsaPatternMm = 26.0;
inline constexpr double kOsaPaper = 215.0;
inline constexpr double kOsaInk = 30.0;

// Where the wire of a colour (0 red, 1 green, 2 blue) lies after its
// interval's first grid line (mm), for a camera height (mm).
double OsaWireMm(bool uInterval, int colour, double heightMm);
// The truth: a camera's height (config plus shift, mm) and the distance
// the analysis should find (pixels at dpi); the stitch error of a join in
// pixels at dpi.
double OsaHeightMm(const KPlateConfig& config, int camera, double shiftMm = 0);
double OsaCameraDistance(const KPlateConfig& config, int camera, int dpi, double shiftMm = 0);
double OsaStitchError(const KPlateConfig& config, int join, int dpi);
// The sheet position (pixels at dpi) that pixel 0 of a camera sees.
double OsaSheetOffset(const CKPlateModel& model, int camera, int dpi);
// The line centres of each colour (ascending camera positions) that a
// camera sees within [from, to] of its own pixels, and the kind of the
// interval each grid line starts (true: U).
struct OsaLines {
    std::array<std::vector<double>, 3> centres;
    std::vector<double> grid;
    std::vector<bool> gridStartsU;
};
OsaLines OsaLinesOf(const CKPlateModel& model, int camera, int dpi, double from, double to, double heightMm);
// Draws the sheet over the line (RGB interleaved or grey), the K-plates'
// moving lines over the K-plates; shiftMm per camera adds to the
// configured heights (empty: none).
void RenderOsaSheet(const CKPlateModel& model, int dpi, bool colour, std::span<const double> shiftMm,
                    std::span<std::uint8_t> out);

}  // namespace qlnemu::kplates

// The sheets of the camera measurements on a continuous scan, with their
// truths (optical_model.h builds them, SheetKind::LinePattern and
// SheetKind::CameraAdjustPattern):
//
// - The line pattern ("line-pattern"): dark lines of a pitch and a duty
//   (LinePatternOptions) across the whole width and length, seen through
//   each camera's blur per colour (OpticsConfig::blurInch). The truth gives,
//   from the model's noise-free levels, every camera's and colour's
//   modulation of the pattern (the level of its bright stripes less that of
//   its dark ones) and its weakest and strongest stretch of a number of
//   periods. With OpticsConfig::lightDriftPerBlock the light pixels of a
//   camera rise by that many levels per block of lines of a scan.
// - The camera adjustment pattern ("camera-adjust"): per camera the white
//   lines and black gaps of one of the camera adjustment patterns 0 to 10,
//   in millimetres from the camera's nominal field edges inwards (the end
//   camera table on the outer sides of the first and the last camera, the
//   inner table elsewhere) up to the reference line (white line 16 of the
//   end table, 20 of the inner one), on a dark ground. The even cameras'
//   patterns lie in one band of rows, the odd cameras' one stagger earlier,
//   so that neighbours' patterns never meet. A camera's field
//   (OpticsConfig::fieldInch) is the only part of its pixels that gets
//   light; its offset (OpticsConfig::xOffsetInch) moves it over the sheet,
//   so the pattern moves within its field by that much, and its lens scale
//   (OpticsConfig::xScaleErrorPercent) shows the sheet about the middle of
//   its light pixels that many percent wider, so the pattern grows within
//   the field that stays on its pixels: the truth of the centre offset, the
//   scan-width values, the pattern positions and the size. The line after
//   the reference line runs on to the pattern distance (the border of the
//   pattern's dark centre), so that a camera placed as the tables want
//   finds its inner edges there: pattern positions of 3 a side. Both may change between two scans
//   (CScannerEmulator::SetCameraOffsets, SetCameraScales); the sheet stays.
//   With CameraAdjustSheetOptions::verticalSteps the band is printed in 15
//   steps, the lower ones with more of the outer gaps bridged: a camera's
//   vertical position (OpticsConfig::yOffsetInch, turned at run time through
//   CScannerEmulator::SetCameraVerticalOffsets) decides how many gaps it
//   resolves.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "emulator/optical_model.h"

namespace qlnemu::optics {

// ---------------------------------------------------------------- line pattern
// One stretch of consecutive whole periods of a camera: pixels [first, end)
// of the camera's line and its modulation in levels.
struct LinePatternStretch {
    int first = 0, end = 0;
    double modulation = 0;
};
struct LinePatternTruth {
    // Every whole period's largest and smallest noise-free level, in order.
    std::vector<double> periodMax, periodMin;
    std::vector<std::pair<int, int>> periodPixels;  // [first, end) per period
    // The stretch statistic over all periods: the level the brightest half of
    // the maxima reaches less the one the darkest half of the minima does
    // (the (n/2 + 1)-th largest of each).
    double modulation = 0;
    LinePatternStretch weakest, strongest, first, last;
};
// The truth of a camera's colour (0-2) at a resolution over its pixels
// [first, end) of the camera's line (camera mode), stretches of `periods`
// periods; an empty truth on another sheet or without periods.
LinePatternTruth LinePatternTruthOf(const COpticalModel& model, const SensorState& state, int camera, int colour,
                                    int dpi, int first, int end, int periods = 30);
// The exact mean reflectance of a colour of a line grating (any duty) over
// the footprint [x0, x1) seen with the Gaussian point-spread width sigma.
double LinePatternMean(const FocusGrating& grating, int colour, double x0, double x1, double sigma);

// ---------------------------------------------------------------- camera adjustment pattern
inline constexpr int kCameraAdjustPatterns = 11;
inline constexpr double kCameraAdjustThinMm = 0.7;
// The pattern's tables of one side in millimetres from the field edge.
struct CameraAdjustTable {
    std::vector<double> whiteWidth, blackWidth, start, end;
    int reference = 0;  // the reference line: 16 on an end side, 20 on an inner one
    // Where the pattern distance is taken: the start of line 18 (end) or 22 (inner).
    double patternDistance = 0;
};
// The end camera table (endSide) or the inner one of pattern `index` (0-10;
// another index: the widths of 0).
CameraAdjustTable CameraAdjustTableOf(int index, bool endSide);

// One camera's truth (pixels of the camera's own line in camera mode at dpi).
struct CameraAdjustTruth {
    int visibleFirst = -1, visibleLast = -1;  // the field's first and last pixel
    double offsetMm = 0;                      // how far the camera sees further right
    // Per side (0 left, 1 right): the distance from the visible edge to the
    // reference line's edge nearer it, in thin-line widths (the scan-width
    // value), and to the inner edge (where the print's centre border meets
    // the dark centre: the pattern distance on the sheet) in millimetres.
    std::array<double, 2> swu{}, innerMm{};
    // Per side the position value: the distance to the reference line's
    // start less its width, in thin-line widths.
    std::array<double, 2> position{};
    // Per side the pattern position: (innerMm less the side's pattern
    // distance) in thin-line widths plus 3; 3 on both sides when the camera
    // shows the pattern where its tables put it. The camera adjustment
    // wizard's L and R.
    std::array<double, 2> patternPosition{};
    // The two edge distances (visible edge to inner edge) against the two
    // pattern distances: what the size check holds between 0.85 and 1.1.
    double sizeRatio = 0;
    // Twice the pattern centre's distance from the visible centre in
    // thin-line widths, as the analysis takes it from the inner edges.
    double centreOffset = 0;
    // The pattern distances of the two sides (mm) and whether each is an end side.
    std::array<double, 2> patternDistance{};
    std::array<bool, 2> endSide{};
};
// With the camera's field, offset and lens scale of the model (the pixel
// that sees a place on the sheet found through COpticalModel::SheetX) and
// the tables of pattern `pattern` (the one the sheet was printed with). The
// visible range is the field's, whatever the scale.
CameraAdjustTruth CameraAdjustTruthOf(const COpticalModel& model, int camera, int dpi, int pattern);

// The adjustment station's scan-width screw and centering of one camera
// (CScannerEmulator::SetScanWidthScrew, SetCentering). A turn of the screw
// lowers the camera's magnification by kScanWidthScrewPercentPerTurn: the
// pattern shows narrower about the middle of the camera's light pixels, so
// both inner edges move away from the visible edges and both pattern
// positions grow (by about 0.1 a turn each on a 13-inch camera with pattern
// 1). The centering moves the camera along the line by `units` thin-line
// widths of left less right pattern position: half of it on each side, the
// two in opposite directions. Both are set from the set-up place (0, 0):
// no magnification error and no sideways offset.
inline constexpr double kScanWidthScrewPercentPerTurn = 0.06;
struct ScanWidthSetting {
    double screwTurns = 0;
    double centering = 0;
};
double ScanWidthScrewScalePercent(double turns);
double CenteringOffsetInch(double units);
// The model's configuration with one camera's screw and centering set, every
// other placement (the seed's too) as the model has it.
OpticsConfig WithScanWidthSetting(const COpticalModel& model, int camera, ScanWidthSetting setting);
// The truth of a setting: the camera's expected L and R (its pattern
// positions) with the screw and centering set so on the model's sheet.
std::array<double, 2> ScanWidthTruthOf(const COpticalModel& model, int camera, int dpi, int pattern,
                                       ScanWidthSetting setting);
// The setting whose truth gives L + R = sum and L - R = difference.
ScanWidthSetting ScanWidthSettingFor(const COpticalModel& model, int camera, int dpi, int pattern, double sum,
                                     double difference);

}  // namespace qlnemu::optics

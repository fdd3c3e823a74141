// The three-band scaling sheet of the scaling 2017 task (SheetKind::Scaling2017,
// "scaling2017", centred in the scanner; Scaling2017Left, "scalingleft", and
// Scaling2017Right, "scalingright", at the scanner's left or right edge).
// White paper across the scanner's width; within the printed part (the
// options' scaling2017SheetInch wide, the whole width when 0) three bands the
// task keeps of its 22.5-inch scan:
//   - a horizontal line (0.12 inch high) whose top lies kScaling2017FirstLineInch from
//     the leading edge (inside the band 1.5 to 3.5 inches),
//   - the centimetre ruler of the lens correction, its 5 mm ticks standing
//     on its base line, inside the band 11.5 to 13.5 inches,
//   - a second line the options' scaling2017ReferenceInch after the first
//     (inside the band 20 to 22 inches for references of 16.5 to 18.5 + 1.5).
// The scanner moves it with the station's transport model (scaling_sheet.h):
// the line distance a scan shows is the reference times the feed factor, and
// the ticks a camera sees are a centimetre times that camera's X scale.
#pragma once

#include "emulator/optical_model.h"

namespace qlnemu::optics {

inline constexpr double kScaling2017FirstLineInch = 2.0;
// The task takes a line for one where a tenth of an inch of rows is dark:
// a thinner line is never found.
inline constexpr double kScaling2017LineThicknessInch = 0.12;
inline constexpr double kScaling2017RulerTopInch = 12.25;
inline constexpr double kScaling2017DefaultReferenceInch = 18.5;
inline constexpr double kScaling2017TailInch = 2.0;
// The length of the task's scan.
inline constexpr double kScaling2017ScanInch = 22.5;

// Where the printed part of a sheet of this kind lies in a scanner of
// scannerInch: {left, width}. The centred sheet in the middle, the left one
// from 0, the right one up to the scanner's end.
struct Scaling2017Placement {
    double left = 0;
    double width = 0;
};
Scaling2017Placement Scaling2017PlacementOf(SheetKind kind, double scannerInch, double sheetInch);

struct Scaling2017Truth {
    // The vertical percentage the task measures between the two lines.
    double verticalPercent = 0;
    // The horizontal percentage of a camera whose X scale error is given
    // (percent, OpticsConfig::xScaleErrorPercent) on a page of a width scale
    // (the scanner's X scaling; 1: none): the ticks it shows lie
    // (1 + e / 100) x scale centimetres apart, and the task's percentage is
    // positive where they lie closer than one.
    static double HorizontalPercent(double cameraScaleErrorPercent, double pageScale = 1.0) {
        return (1.0 - (1.0 + cameraScaleErrorPercent / 100.0) * pageScale) * 100.0;
    }
    // How much later (inch along the movement) a column at x sees the second
    // line than one at the sheet's middle, from the sheet's turn.
    double skewInchPerInchOfX = 0;
};

// The horizontal percentage of the ticks between scanner x0 and x1 (inch)
// over the whole width: each camera's magnification weighted by the part of
// [x0, x1) its pitch (camera x cameraInch on) covers, on a page of a width
// scale; the first and the last camera take what lies beyond the scanner.
double Scaling2017HorizontalPercentOver(const OpticsConfig& config, double x0, double x1, double pageScale = 1.0);

// What the task should find: the feed factor as in ScalingFeedFactor, the
// turn rate of the transport and the reference distance of the lines.
Scaling2017Truth Scaling2017TruthOf(double feedFactor, double skewDegreesPerMetre, double referenceInch);

}  // namespace qlnemu::optics

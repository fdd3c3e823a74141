// The HorizontalLines area of the check sheet (check_sheet.cpp): two dark
// lines across the sheet, the first from the area's top, the second ending
// at the area's end, so that the area's height is the distance between the
// lines' outer edges. The skew and Y accuracy check scans them along the
// movement.
//
// The measuring sheet (SheetKind::CheckTurned, "check-turned") is the same
// sheet fed turned by 90 degrees and centred across the scanner, so both
// lines run along the movement on either side of the scanner's middle, and
// the length between lines measurement finds their outer edges
// kHorizontalLinesInch apart whatever the transport does (the paper covers
// the whole width: the measurement takes its white-rollers branch and
// searches around the middle).
#pragma once

#include "emulator/optical_model.h"

namespace qlnemu::optics {

// The skew and Y accuracy check scans from an inch before the area to an
// inch after it and takes the first dark rows from either end for the lines:
// the area has an inch of bare paper on both sides (the GrayBars area ends
// at 14 inches, the Ruler area begins at 17.55).
inline constexpr double kHorizontalLinesTopInch = 15.0;
inline constexpr double kHorizontalLinesInch = 1.5;
// The skew check's level lies halfway between the darkest and the brightest
// tenth of its first two inches at the left edge: each line is more than a
// tenth of those two inches thick, so that the darkest tenth is the line's.
inline constexpr double kHorizontalLineThicknessInch = 0.25;

}  // namespace qlnemu::optics

// The 45-degree lines of the movement checks (optical_model.h, SlantedBand):
// dark lines, kSlantedLineInch wide along a row and along a column, every
// kSlantedPitchInch along the paper's width, each rising one row per column
// to the right (from lower left to upper right, the same as from upper right
// to lower left).
//
// - The check sheet's SlantedLines area (check_sheet.cpp) carries them across
//   the whole width.
// - The stop-start sheet (SheetKind::StopStart) carries them over its whole
//   length and width, with a vertical reference line kStopStartReferenceInch
//   wide at x = width / 2 + kStopStartReferenceOffsetInch and no slanted
//   lines within kStopStartClearInch of it: the 17 mm band that starts 21 mm
//   left of the reference line holds only slanted lines, and so does the
//   middle inch of a centred window.
#pragma once

#include "emulator/optical_model.h"

namespace qlnemu::optics {

inline constexpr double kSlantedLineInch = 0.02;
inline constexpr double kSlantedPitchInch = 0.1;
inline constexpr double kStopStartSheetLengthInch = 30.0;
inline constexpr double kStopStartReferenceInch = 0.03;
inline constexpr double kStopStartReferenceOffsetInch = 3.0;
inline constexpr double kStopStartClearInch = 0.15;

// The reference line's centre on a stop-start sheet of the given width.
inline double StopStartReferenceX(double sheetWidthInch) { return sheetWidthInch / 2 + kStopStartReferenceOffsetInch; }

}  // namespace qlnemu::optics

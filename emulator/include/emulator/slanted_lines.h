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

#include <cstdint>
#include <vector>

#include "emulator/carriage_wobble.h"
#include "emulator/optical_model.h"

namespace qlnemu::optics {

inline constexpr double kSlantedLineInch = 0.02;
inline constexpr double kSlantedPitchInch = 0.1;
inline constexpr double kStopStartSheetLengthInch = 30.0;
inline constexpr double kStopStartReferenceInch = 0.03;
inline constexpr double kStopStartReferenceOffsetInch = 3.0;
inline constexpr double kStopStartClearInch = 0.15;

// The star test sheet (SheetKind::StarTest, "star"): kStarTestSheetLengthInch
// long, a wide line kStarTestWideLineInch wide down its middle, and right of
// it, from kStarTestFirstInch to kStarTestLastInch, thin 45-degree lines
// kSlantedLineInch wide falling to the left, kStarTestPitchInch apart along
// a row: each runs 0.8 inch down and the next starts before it ends, as the
// star test's analysis follows them (it looks for the first one an inch right
// of the wide line).
inline constexpr double kStarTestSheetLengthInch = 25.0;
inline constexpr double kStarTestWideLineInch = 0.02;
inline constexpr double kStarTestFirstInch = 0.1;
inline constexpr double kStarTestLastInch = 0.9;
inline constexpr double kStarTestPitchInch = 0.4;
// Its lines' edges ramp over the footprint and this much to either side (the
// analysis finds an edge between two pixels where it lies only on a ramp).
inline constexpr double kStarTestSoftenInch = 0.006;
// Left of the wide line, from kStarTestRungFarInch to kStarTestRungNearInch
// left of its centre, horizontal lines kStarTestRungInch high, one every
// millimetre down the whole sheet from its leading edge: the star test
// measures them line by line from the top, a millimetre's search at a time,
// starting 0.2 inch left of the wide line.
inline constexpr double kStarTestRungPitchInch = 1.0 / 25.4;
inline constexpr double kStarTestRungInch = 0.01;
inline constexpr double kStarTestRungNearInch = 0.1;
inline constexpr double kStarTestRungFarInch = 0.35;

// The reference line's centre on a stop-start sheet of the given width.
inline double StopStartReferenceX(double sheetWidthInch) { return sheetWidthInch / 2 + kStopStartReferenceOffsetInch; }

// The truth of a star test sheet scanned with a wobble, in pixels of the
// window: per line the sideways (X, columns to the right) and feed (Y, rows)
// displacement. A thin 45-degree line falling to the left is seen at
// column c - i - y(i) + x(i), so its deviation from its ideal track is
// x(i) - y(i); the star test takes off the wide line's drift (the mean of its
// deviation over 81 rows around) and, per segment, the straight line through
// what is left, and gives 10 x the mean square of the rest.
//
// A horizontal line left of the wide line moves along with the feed: line i
// shows the sheet row that line i + y(i) shows on an even transport, so a
// line seen at row r lies at the even transport's row EvenRow(r), and the
// lines' even rows are kStarTestRungPitchInch apart.
struct StarTestTruth {
    std::vector<double> x, y;
    // The segment value of the lines [first, end) (0 for fewer than 2 lines).
    double SegmentValue(std::size_t first, std::size_t end) const;
    // r + y(r), y taken linearly between the lines (r inside the lines).
    double EvenRow(double row) const;
};
StarTestTruth StarTestTruthOf(const CarriageWobble& wobble, std::uint64_t lines);

}  // namespace qlnemu::optics

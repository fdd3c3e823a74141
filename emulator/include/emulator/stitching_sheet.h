// The stitching sheet of the optical model and the centimetre ruler it
// carries. The sheet is white paper with, across the whole width, a dark
// horizontal line; above the line a row of vertical marks one centimetre
// apart (the ruler); below it, at every camera boundary, a short dark line
// at 45 degrees that falls by one row per column to the right. What a scan
// of it measures at a camera join follows from the model's truth alone
// (stitch error and vertical offset of each join, station_stitch.cpp).
#pragma once

#include "emulator/optical_model.h"

#include <vector>

namespace qlnemu::optics {

// A centimetre ruler, inches: a horizontal line of `lineThickness` from
// `left` over `length`, its top at `lineTop` (from the sheet's leading edge),
// and vertical marks of `markWidth` x `markLength` one centimetre apart from
// `left` on, centred `markRise` above the line's top. Without `withLine`
// only the marks are drawn. With an `inkSpread` the marks' ink thins out
// over that width across either long edge (a printed mark's soft edge; the
// width stays the mark's at half its darkness).
struct CentimetreRuler {
    double left = 0;
    double lineTop = 0;
    double length = 0;
    double markLength = 5.0 / 25.4;
    double lineThickness = 0.02;
    double markWidth = 0.01;
    double markRise = 0.2;
    double inkSpread = 0;
    bool withLine = true;
};

inline constexpr double kCentimetreInch = 1.0 / 2.54;

// The ruler's printed shapes in `ink` on `paper` (the line first, then the
// marks from left to right, each as kInkLayers layers of a soft edge when it
// has one). An empty list for a ruler of no length, of a thickness, width or
// mark length that is not positive, or of a spread not below the width.
inline constexpr int kInkLayers = 16;
std::vector<SheetShape> CentimetreRulerShapes(const CentimetreRuler& ruler, Rgb ink, Rgb paper);

// Where the stitching sheet has its lines (inches from the sheet's leading
// edge): the horizontal line's top lies inside the suite's default stitch
// window (4.2 to 8.2 inches) and far enough below its top for every search.
inline constexpr double kStitchLineTopInch = 5.5;
inline constexpr double kStitchLineThicknessInch = 0.02;
// The diagonals: each crosses its boundary kStitchDiagonalDropInch below the
// line's top and reaches kStitchDiagonalHalfInch to either side.
inline constexpr double kStitchDiagonalDropInch = 0.3;
inline constexpr double kStitchDiagonalHalfInch = 0.12;
inline constexpr double kStitchDiagonalWidthInch = 0.01;
// Below the diagonal, parallel to it, further lines of its width and reach
// that cross a column every kStitchSlantedPitchInch (the diagonal the first
// of kStitchSlantedLineCount); the "SlantedLines" area ends below the last.
inline constexpr int kStitchSlantedLineCount = 4;
inline constexpr double kStitchSlantedPitchInch = 0.1;
inline constexpr double kStitchSheetLengthInch = 12.0;
// The ruler marks' soft edge on the stitching sheet.
inline constexpr double kStitchInkSpreadInch = 1.0 / 200;

// The lens ruler. The ruler sheet is white paper with a centimetre ruler
// across the width whose marks lie kRulerMarksBelowTopInch below the top of
// the suite's ruler window: 19.5 inches from the leading edge, 17.0 on the
// scanners of the second family group (families 5, 28-30, 39, 40-42 and
// 49-52). The calibration sheet carries the same ruler below its black
// patch, its "Ruler" area from kCalibrationRulerTopInch on, a whole inch
// below the patch: the lines of the odd cameras of a staggered contact
// sensor show the sheet an inch higher up in camera mode (page 0xC4 bytes
// 58-59), and the
// top rows of every camera's part of the ruler window must lie on paper,
// where the measurement looks for the stitch wires. The widest window there
// (3 inches, scanner types 3, 8 and 9 at 200 dpi) ends where the gray bars
// begin.
inline constexpr double kRulerSheetTopInch = 19.5;
inline constexpr double kRulerSheetTopGroup2Inch = 17.0;
inline constexpr double kRulerMarksBelowTopInch = 0.45;
inline constexpr double kRulerSheetTailInch = 3.0;
inline constexpr double kCalibrationRulerTopInch = 17.0;
inline constexpr double kCalibrationRulerMarksBelowTopInch = 0.15;
inline constexpr double kRulerAreaHeightInch = 0.5;
bool IsFamilyGroup2(int family);
inline double RulerSheetTopInch(int family) {
    return IsFamilyGroup2(family) ? kRulerSheetTopGroup2Inch : kRulerSheetTopInch;
}
// The ruler whose marks' top edges lie at marksTop, across a sheet of widthInch.
CentimetreRuler LensRuler(double marksTop, double widthInch);

}  // namespace qlnemu::optics

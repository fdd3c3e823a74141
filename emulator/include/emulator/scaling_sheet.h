// The scaling sheet (SheetKind::Scaling, "scaling") of the ALE and Y axis
// scaling measurement: white paper with two thick lines across the whole
// sheet, kScalingLineDistanceInch (467 mm) apart, the first
// kScalingFirstLineInch from the leading edge (at the sides they are the Y
// rulers), and the centimetre ruler of the lens correction across the width
// between kScalingRulerFromInch and kScalingRulerToInch after the first line,
// its marks' tops at kScalingRulerMarksTopInch.
//
// The scanner that scans it moves it with the station's transport model
// (ScannerSettings::Optics::feedErrorPercent and skewDegreesPerMetre,
// station_optics.cpp): a window with a length shows the sheet stretched along
// the movement by 1 + e / 100, e the feed error plus the scanner's Y
// scalings of correction types 1 and 2 (buffer 0 bytes 0-3 and item 8 of
// buffer 235, thousandths of a percent); and the sheet turns while it moves,
// so that the camera whose middle lies at x sees it (x - the sheet's middle)
// x tan(turn) earlier, the turn growing by skewDegreesPerMetre per metre of
// the sheet's travel. The truth of
// the measurement follows from these (ScalingTruth).
#pragma once

#include <string>
#include <vector>

#include "emulator/optical_model.h"

namespace qlnemu::optics {

// The first line lies after the 2 inches that the scaling test of a
// black-and-white scan skips before it looks for it (one inch on CIS
// scanners), with room for the transport's stretch.
inline constexpr double kScalingFirstLineInch = 2.1;
inline constexpr double kScalingLineDistanceInch = 467.0 / 25.4;
inline constexpr double kScalingLineThicknessInch = 0.25;
// The stretch of the 2010 scaling measurement's ruler picture, after the
// first line.
inline constexpr double kScalingRulerFromInch = 9.0;
inline constexpr double kScalingRulerToInch = 11.0;
// The ruler's marks begin just after the start of that stretch, so that the
// whole ruler (marks and line, 0.32 inch) also lies in the first read block
// that the scaling test keeps for its ruler picture: the block in which the
// scan passes 11 inches, whose end lies only 0.65 inch later on the
// emulator's 16-inch scanner at 300 dpi (a 4 MiB block of 874 gray lines).
inline constexpr double kScalingRulerMarksTopInch = kScalingFirstLineInch + kScalingRulerFromInch + 0.05;
inline constexpr double kScalingTailInch = 2.0;

// The scanner's Y stretch of a scan, as a factor: 1 + e / 100.
inline double ScalingFeedFactor(double feedErrorPercent, double yCalibrationPercent, double yUserPercent) {
    return 1.0 + (feedErrorPercent + yCalibrationPercent + yUserPercent) / 100.0;
}

struct ScalingTruth {
    // The Y deviation of each side's ruler, percent (both sides the same).
    double yDeviationPercent = 0;
    // The measurement's skew between two columns, degrees per metre.
    double skewDegreesPerMetre = 0;
};

// The sheet's description section "SheetScaling" (unit "inch"): its areas
// "HorizontalLines" (from the first line's top to the second line's end),
// "Ruler" and "Full", as an ini text.
std::string ScalingDescriptionSection(const CSheet& sheet);

// What the measurement should find: the Y deviation from the stretch, and the
// skew of rulers seen by cameras whose middles lie at xLeft and xRight
// (inch) with the rulers `base` inches apart.
ScalingTruth ScalingTruthOf(double feedFactor, double skewDegreesPerMetre, double xLeft, double xRight, double base);

}  // namespace qlnemu::optics

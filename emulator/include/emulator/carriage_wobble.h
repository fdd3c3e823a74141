// The carriage wobble of a test station's transport: while a window with a
// length moves the sheet, the carriage runs unevenly, so that line i of the
// window shows the sheet displaced by A * sin(2 pi i / P) rows of the window
// (A the amplitude in rows, P the period in lines). Line i shows what line
// i + A sin(2 pi i / P) would show on an even transport; an endless window or
// one that does not move the paper shows no wobble. Its sideways counterpart
// moves the sheet across: line i shows it C * sin(2 pi i / Q) columns of the
// window to the right (C the amplitude in columns, Q its period in lines).
#pragma once

#include <cstdint>

namespace qlnemu::optics {

struct CarriageWobble {
    double amplitudeRows = 0;  // A, rows of the window
    double periodLines = 0;    // P, lines of the window; 0 or below: no wobble

    double amplitudeColumns = 0;  // C, columns of the window
    double sidePeriodLines = 0;   // Q, lines of the window; 0 or below: none

    bool On() const { return amplitudeRows != 0 && periodLines > 0; }
    bool SidewaysOn() const { return amplitudeColumns != 0 && sidePeriodLines > 0; }
    // The displacement of line i, rows (the truth the movement checks measure).
    double RowsAt(std::uint64_t line) const;
    // The sideways displacement of line i, columns to the right.
    double ColumnsAt(std::uint64_t line) const;
};

}  // namespace qlnemu::optics

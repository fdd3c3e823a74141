// The calibration program's command line: one of four switches followed by
// the scanner's number in the scanner library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qln::calibrate {

enum class CalibrateMode {
    None,              // no switch: the program ends at once, nothing broadcast
    Calibrate,         // "-calibrate:"
    Embedded,          // "-embedded:"
    Wizard,            // "-wizard:"
    SpanlarCalibrate,  // "-spanlarcalibrate:"
};

struct CalibrateSwitch {
    CalibrateMode mode = CalibrateMode::None;
    int32_t scanner = 0;  // 0: no scanner (refused by the program)
    bool embedded = false;
    bool wizard = false;
    // The free message the closing broadcast sends: the rescan after
    // "-calibrate:" and "-embedded:", the show request after the others.
    bool showOnClose = false;
};

// The switch at the start of `line` (letter case ignored) and the number after
// it: leading blanks and a sign allowed, reading stops at the first other
// character, 0 without a digit; a number beyond the int32 range reads as the
// nearest end of it.
CalibrateSwitch ParseCalibrateSwitch(std::string_view line);

// The program's arguments (without the program itself) joined by one blank:
// the line the switch is read from.
std::string JoinArguments(int argc, const char* const* argv);

}  // namespace qln::calibrate

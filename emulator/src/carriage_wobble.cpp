// The carriage wobble of a test station's transport (carriage_wobble.h).
#include "emulator/carriage_wobble.h"

#include <cmath>
#include <numbers>

namespace qlnemu::optics {

double CarriageWobble::RowsAt(std::uint64_t line) const {
    if (!On()) return 0.0;
    // The phase of the line within its period, kept small so that a long
    // scan loses no precision.
    const double phase = std::fmod(static_cast<double>(line), periodLines) / periodLines;
    return amplitudeRows * std::sin(2.0 * std::numbers::pi * phase);
}

double CarriageWobble::ColumnsAt(std::uint64_t line) const {
    if (!SidewaysOn()) return 0.0;
    const double phase = std::fmod(static_cast<double>(line), sidePeriodLines) / sidePeriodLines;
    return amplitudeColumns * std::sin(2.0 * std::numbers::pi * phase);
}

}  // namespace qlnemu::optics

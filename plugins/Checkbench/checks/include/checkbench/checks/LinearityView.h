// What the linearity view of "81. Check Linearity" draws, without Qt: the
// grid positions and the points of one camera's colour of the scanner's
// linearity table. An entry's two values are unsigned 16-bit numbers on a
// scale of 65536 over the area; the grid is on a scale of 256.
#pragma once
#include <span>
#include <vector>

#include "calport/CLinearity.h"

namespace qln::checkbench {

struct LinearityPoint {
    int x = 0;
    int y = 0;
    bool operator==(const LinearityPoint&) const = default;
};

// value / (scale / size) to the nearest integer; 0 for a size of 0 or below.
int ScaledPosition(unsigned value, unsigned scale, int size);

// The grid values k = 16, 32, ..., 240.
inline constexpr int kLinearityGridStep = 16;
inline constexpr int kLinearityGridLast = 240;

// A point per entry: x = first / (65536 / w), y = h - 1 - second /
// (65536 / h). An entry after the first whose first or second value is 0
// gives none; the first one is always plotted.
std::vector<LinearityPoint> BuildLinearityPoints(std::span<const CLinearity::Entry> entries, int width, int height);

// The entries of a camera's colour, or none when the camera or colour lies
// outside the table (CLinearity::Extract, which logs it).
std::vector<CLinearity::Entry> LinearityEntries(const CLinearity::Table& table, int camera, int colour);

inline unsigned FirstValue(const CLinearity::Entry& e) { return static_cast<uint16_t>(e.first); }
inline unsigned SecondValue(const CLinearity::Entry& e) { return static_cast<uint16_t>(e.second); }

}  // namespace qln::checkbench

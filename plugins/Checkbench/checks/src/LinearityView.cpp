#include "checkbench/checks/LinearityView.h"

#include <cmath>

namespace qln::checkbench {

int ScaledPosition(unsigned value, unsigned scale, int size)
{
    if (size <= 0) return 0;
    const double step = static_cast<double>(scale) / size;
    return static_cast<int>(std::lround(static_cast<double>(value) / step));
}

std::vector<LinearityPoint> BuildLinearityPoints(std::span<const CLinearity::Entry> entries, int width, int height)
{
    std::vector<LinearityPoint> points;
    points.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const unsigned first = FirstValue(entries[i]);
        const unsigned second = SecondValue(entries[i]);
        if (i > 0 && (first == 0 || second == 0)) continue;
        points.push_back({ScaledPosition(first, 65536, width), height - 1 - ScaledPosition(second, 65536, height)});
    }
    return points;
}

std::vector<CLinearity::Entry> LinearityEntries(const CLinearity::Table& table, int camera, int colour)
{
    return CLinearity::Extract(table, camera, colour);
}

}  // namespace qln::checkbench

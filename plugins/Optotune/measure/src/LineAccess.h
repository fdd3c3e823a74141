// Small helpers of the measurement records: bounded reads of a line and the
// sub-pixel edge between two values.
#pragma once
#include <algorithm>
#include <cstdint>

namespace qln::optotune::detail {

// A line of `length` bytes; every read outside answers `outside`.
struct Line {
    const uint8_t* data = nullptr;
    int length = 0;
    int operator()(int x, int outside = 0) const { return x >= 0 && x < length ? data[x] : outside; }
    bool Holds(int x) const { return x >= 0 && x < length; }
};

// num / den; 0 for a zero denominator, so that an edge between two equal
// values lies on the pixel column itself.
inline double Fraction(double num, double den) { return den == 0.0 ? 0.0 : num / den; }

inline int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace qln::optotune::detail

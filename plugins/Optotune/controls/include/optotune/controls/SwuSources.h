// What the scan width control reads from its owners, read only: the scan
// width measurement, the cross-stitch analysis and the level source. The
// dialogs adapt their own records to these, so the control knows nothing of
// those records' layouts.
#pragma once
#include <cstdint>

namespace qln::optotune {

class ISwuValues {
public:
    virtual ~ISwuValues() = default;
    virtual bool HoldsData() const = 0;
    virtual double OptimalScanWidth() const = 0;
    // Optimal minus the sum of the means of the two rings.
    virtual double GetDeviation() const = 0;
    // Half of (mean of the first ring minus mean of the second).
    virtual double GetCentre() const = 0;
    // 8 selects the stored values.
    virtual int Mode() const = 0;
    virtual double StoredDeviation() const = 0;
    // The quotient of the two stored doubles.
    virtual double StoredCentre() const = 0;
};

class ICrossStitchValues {
public:
    static constexpr int kRows = 3;
    static constexpr int kHeights = 3;
    static constexpr int kLines = 2;
    virtual ~ICrossStitchValues() = default;
    // Transitions 0 .. count - 1 hold values.
    virtual int TransitionCount() const = 0;
    virtual double HalfLength(int transition) const = 0;
    virtual double Slope(int transition, int row, int line) const = 0;
    virtual double Offset(int transition, int row, int line) const = 0;
    virtual double Vertical(int transition, int row) const = 0;
    // Outside +-1e9: not found.
    virtual double Height(int transition, int row) const = 0;
    // The measured position at height step k of the line; 0: none.
    virtual double Position(int transition, int row, int heightStep, int line) const = 0;
};

class ILevelSource {
public:
    virtual ~ILevelSource() = default;
    // The level is the first count minus the second.
    virtual int32_t FirstCount() const = 0;
    virtual int32_t SecondCount() const = 0;
};

}  // namespace qln::optotune

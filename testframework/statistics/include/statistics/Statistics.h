// Small numeric records that the calibration and measurement code shares:
// running statistics of a series, a moving average over the last N values,
// the record of a straight-line fit, a sub-sample position from four
// candidates, interpolation between two points and the centroid of a dip.
// No locks: one thread uses a record at a time.
#pragma once
#include <cstdint>
#include <memory>

class CValueStatistics {
public:
    void Add(double value);
    // 0 for no values.
    double GetMean() const;
    int32_t GetCount() const { return m_count; }
    // Sample standard deviation; 0 for fewer than two values.
    double GetStdDev() const;
    double GetMin() const { return m_min; }
    double GetMax() const { return m_max; }

private:
    double m_min = -1.0;
    double m_max = -1.0;
    int32_t m_count = 0;
    double m_sum = 0.0;
    double m_sumOfSquares = 0.0;
};

class CMovingAverage {
public:
    CMovingAverage() = default;
    ~CMovingAverage() { Free(); }
    CMovingAverage(const CMovingAverage&) = delete;
    CMovingAverage& operator=(const CMovingAverage&) = delete;

    // N values, all 0; no ring for N of 0 or less.
    void Init(int32_t count);
    // The first value stands for the whole window; later values replace the
    // oldest. Values beyond +-1e9 and calls without a ring are ignored.
    void Add(double value);
    // Computed from the ring; 0 without one.
    double GetMean() const;
    double GetMax() const;
    double GetMin() const;
    int32_t GetCount() const { return m_iCount; }
    // The ring slot the next value goes to: -1 before the first value, then
    // the number of values added since Init modulo N.
    int32_t GetNextSlot() const { return m_nextSlot; }
    void Free();
    // "m_iCount", one line per slot, then "dSum".
    void Log() const;

private:
    double RingSum() const;

    int32_t m_iCount = -1;
    int32_t m_nextSlot = -1;  // -1: not filled yet
    std::unique_ptr<double[]> m_ring;
    double m_runningSum = -1.0;
};

// The result of a straight-line fit; -999.9 marks a record without one.
struct CLinearFit {
    static constexpr double kNoFit = -999.9;
    double slope = kNoFit;
    double offset = kNoFit;
    bool HasFit() const { return slope != kNoFit || offset != kNoFit; }
};

// Four candidate positions and their costs; every candidate is set before
// the estimate is taken.
class CWeightedPosition4 {
public:
    // Indexes other than 0-3 are ignored.
    void SetCandidate(int index, double position, double cost);
    // Each candidate weighs 1 - cost / highest cost; four equal costs give the
    // mean of the positions. Always true.
    bool GetEstimate(double& position) const;

private:
    double m_position[4];
    double m_cost[4];
};

// False when the fraction lies outside 0 to 1; else the point that far from
// the first point towards the second.
bool InterpolatePoint(double fraction, double x1, double y1, double x2, double y2, double& x, double& y);

// The index position of the dip of a profile (each value weighs
// 1 - value / highest value); the middle index when there are no values or
// all are equal.
double GetDipCentroid(const double* values, int count);

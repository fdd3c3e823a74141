/*
 * Computes series statistics, window averages, weighted positions and interpolated points. The
 * series record keeps only sums and extremes, so it doesn't grow with the series, while the window
 * keeps its values in a ring, which needs Init before any value counts. The two weighted estimates
 * share one scheme: find the highest entry, weigh each entry by its ratio to it, and fall back to
 * the plain middle when the weights give no usable quotient.
 */
#include "statistics/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Sharedstate/Logger.h"

namespace {
// Serves both as the largest magnitude a window accepts and, negated, as the start of the searches
// for the highest cost or value.
constexpr double kValueLimit = 1e9;
}

void CValueStatistics::Add(double value)
{
    // The first value has to replace the initial -1, or a series of positive values would keep -1
    // as its minimum.
    if (m_count == 0) {
        m_min = value;
        m_max = value;
    } else {
        m_min = std::min(m_min, value);
        m_max = std::max(m_max, value);
    }
    ++m_count;
    m_sum += value;
    m_sumOfSquares += value * value;
}

double CValueStatistics::GetMean() const { return m_count > 0 ? m_sum / m_count : 0.0; }

double CValueStatistics::GetStdDev() const
{
    // A constant series has no spread, whatever the sums round to.
    if (m_count < 2 || m_min == m_max) return 0.0;
    const double n = m_count;
    // The sums are enough for the sample variance: 2, 4 and 6 give n = 3, sum 12 and squares 56,
    // so (168 - 144) / 6 = 4 and a deviation of 2.
    const double variance = (n * m_sumOfSquares - m_sum * m_sum) / ((n - 1.0) * n);
    // A constant series can round to a tiny negative variance.
    return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

void CMovingAverage::Init(int32_t count)
{
    Free();
    m_nextSlot = -1;
    m_runningSum = 0.0;
    m_iCount = count;
    if (count > 0) m_ring = std::make_unique<double[]>(static_cast<std::size_t>(count));  // zeroed
}

void CMovingAverage::Add(double value)
{
    if (!m_ring || m_iCount <= 0 || value > kValueLimit || value < -kValueLimit) return;
    if (m_nextSlot < 0) {
        // Filling every slot keeps the zeros of a new ring from pulling the first means down.
        std::fill_n(m_ring.get(), m_iCount, value);
        m_runningSum += m_iCount * value;
        // Slot 0 counts as used by the first value. The modulo matters for a window of one, where
        // the next slot must be 0 again.
        m_nextSlot = 1 % m_iCount;
        return;
    }
    m_runningSum -= m_ring[m_nextSlot];
    m_runningSum += value;
    m_ring[m_nextSlot] = value;
    m_nextSlot = (m_nextSlot + 1) % m_iCount;
}

double CMovingAverage::RingSum() const
{
    // Adding up the slots afresh keeps the rounding errors of a long run of additions and
    // subtractions out of the mean.
    double sum = 0.0;
    for (int32_t i = 0; i < m_iCount; ++i) sum += m_ring[i];
    return sum;
}

double CMovingAverage::GetMean() const
{
    if (!m_ring || m_iCount <= 0) return 0.0;
    return RingSum() / m_iCount;
}

double CMovingAverage::GetMax() const
{
    if (!m_ring || m_iCount <= 0) return 0.0;
    return *std::max_element(m_ring.get(), m_ring.get() + m_iCount);
}

double CMovingAverage::GetMin() const
{
    if (!m_ring || m_iCount <= 0) return 0.0;
    return *std::min_element(m_ring.get(), m_ring.get() + m_iCount);
}

void CMovingAverage::Free()
{
    m_ring.reset();
    m_iCount = -1;
    m_nextSlot = -1;
    m_runningSum = 0.0;
}

void CMovingAverage::Log() const
{
    Log_Msg_Int("m_iCount", m_iCount);
    if (!m_ring) {
        Log_Msg_Double("dSum", 0.0);
        return;
    }
    for (int32_t i = 0; i < m_iCount; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "%3d", i);
        Log_Msg_Double(label, m_ring[i]);
    }
    Log_Msg_Double("dSum", RingSum());
}

void CWeightedPosition4::SetCandidate(int index, double position, double cost)
{
    if (index < 0 || index > 3) return;
    m_position[index] = position;
    m_cost[index] = cost;
}

bool CWeightedPosition4::GetEstimate(double& position) const
{
    double highest = -kValueLimit;
    for (double cost : m_cost) highest = std::max(highest, cost);
    double weightSum = 0.0;
    double weighted = 0.0;
    for (int i = 0; i < 4; ++i) {
        // Costs 1, 2, 3 and 4 weigh 0.75, 0.5, 0.25 and 0, so the dearest candidate has no say. A
        // highest cost of 0 makes the quotient NaN or infinite, which the finite checks below
        // catch.
        const double weight = 1.0 - m_cost[i] / highest;
        weightSum += weight;
        weighted += weight * m_position[i];
    }
    if (weightSum != 0.0 && std::isfinite(weightSum) && std::isfinite(weighted)) {
        position = weighted / weightSum;
    } else {
        // Equal costs (or a highest cost of 0) say nothing about a side.
        position = (m_position[0] + m_position[1] + m_position[2] + m_position[3]) / 4.0;
    }
    return true;
}

bool InterpolatePoint(double fraction, double x1, double y1, double x2, double y2, double& x, double& y)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well. The outputs are then left as they were.
    if (!(fraction >= 0.0 && fraction <= 1.0)) return false;
    x = x1 + (x2 - x1) * fraction;
    y = y1 + (y2 - y1) * fraction;
    return true;
}

double GetDipCentroid(const double* values, int count)
{
    if (values == nullptr || count <= 0) return 0.0;
    double highest = -kValueLimit;
    for (int i = 0; i < count; ++i) highest = std::max(highest, values[i]);
    double weightSum = 0.0;
    double weighted = 0.0;
    for (int i = 0; i < count; ++i) {
        // Only the ratio to the highest value counts, so the scale of a positive profile doesn't
        // matter: 10, 5, 0 and 20, 10, 0 both weigh 0, 0.5, 1.
        const double weight = 1.0 - values[i] / highest;
        weightSum += weight;
        weighted += i * weight;
    }
    if (weightSum == 0.0 || !std::isfinite(weightSum) || !std::isfinite(weighted)) return (count - 1) / 2.0;
    return weighted / weightSum;
}

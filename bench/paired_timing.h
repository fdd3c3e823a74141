// Timing of a paired comparison: our side and the reference side of one
// round, the side that goes first alternating with the round so that neither
// always meets the caches and clock state the other left behind.
#pragma once

#include <chrono>
#include <functional>
#include <algorithm>
#include <utility>
#include <vector>

namespace qlnbench {

inline double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// {our seconds, the reference's seconds} of round `round`.
inline std::pair<double, double> TimePair(int round, const std::function<void()>& ours,
                                          const std::function<void()>& ref)
{
    double a, b;
    if (round % 2) {
        a = Seconds(ours);
        b = Seconds(ref);
    } else {
        b = Seconds(ref);
        a = Seconds(ours);
    }
    return {a, b};
}

// `rounds` paired rounds: the ratios ours / reference, sorted (median at
// size / 2), and our seconds summed over the rounds.
struct PairedRatios {
    std::vector<double> ratios;
    double oursSeconds = 0;
    double Median() const { return ratios[ratios.size() / 2]; }
};

inline PairedRatios TimeRounds(int rounds, const std::function<void()>& ours, const std::function<void()>& ref)
{
    PairedRatios result;
    for (int r = 0; r < rounds; ++r) {
        const auto [o, t] = TimePair(r, ours, ref);
        result.ratios.push_back(o / t);
        result.oursSeconds += o;
    }
    std::sort(result.ratios.begin(), result.ratios.end());
    return result;
}

}  // namespace qlnbench

// The CIS view's evaluation of one line (the rolling copy of one CIS
// segment, the 20-line column means of one colour, the cycle walk with its
// lists and the judge) on a 600 dpi A2 line of three segments of 3300
// pixels, against OpenCV reducing the 20 x S block of that colour to its
// column means plus a plain cycle walk. Rounds alternate which side goes
// first; prints the median of the paired ratios (ours / OpenCV's) and the
// lines per second.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "paired_timing.h"
#include "sidetrim/cis/CisFocusMath.h"

int main()
{
    constexpr int kSegment = 3300, kCis = 3, kLines = 20;
    constexpr int kWidth = kSegment * kCis;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-6, 6);
    // Blurred bars of 8 pixels with noise: the view finds a pattern only with
    // a cycle every 10 pixels or less (the check sheet's 0.01-inch stripes
    // give 12 at 600 dpi, and are measured at 300).
    std::vector<uint8_t> line(static_cast<size_t>(kWidth) * 3);
    for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c)
            line[static_cast<size_t>(x) * 3 + static_cast<size_t>(c)] =
                static_cast<uint8_t>(std::clamp(40 + 170 * std::abs(x % 8 - 4) / 4 + noise(random), 0, 255));
    const sidetrim::LineSpan span{line.data(), static_cast<int64_t>(line.size()), kWidth, 3};

    sidetrim::CisState state;
    state.cis = 1;
    state.colour = 2;
    state.rollingLines = kLines;
    sidetrim::CisLine out;
    // Fill the rolling buffer once, as the view does on a CIS change.
    if (!sidetrim::EvaluateCisLine(state, span, out) || !out.found) {
        std::fprintf(stderr, "the pattern was not found\n");
        return 1;
    }

    // The same 20 segments as one block of the green channel.
    cv::Mat block(kLines, kSegment, CV_8UC1);
    for (int i = 0; i < kLines; ++i)
        for (int x = 0; x < kSegment; ++x)
            block.at<uint8_t>(i, x) = line[static_cast<size_t>(kSegment + x) * 3 + 1];
    cv::Mat means;
    int cycles = 0;
    auto ours = [&] { (void)sidetrim::EvaluateCisLine(state, span, out); };
    auto opencv = [&] {
        cv::reduce(block, means, 0, cv::REDUCE_AVG, CV_32S);
        const int* m = means.ptr<int>(0);
        int p = 0, peak = 255, valley = 0, j = -1;
        bool falling = false;
        for (int i = 20; i < kSegment - 20; ++i) {
            const int v = m[i];
            if (!falling) {
                if (v < p && v > valley) {
                    peak = p;
                    falling = true;
                }
            } else if (v > p && v < peak) {
                valley = p;
                ++j;
                falling = false;
            }
            p = v;
        }
        cycles = j;
    };
    opencv();
    constexpr int kRounds = 201;
    std::vector<double> ratios;
    double bestOurs = 1e9, bestRef = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto [a, b] = qlnbench::TimePair(round, ours, opencv);
        ratios.push_back(a / b);
        bestOurs = std::min(bestOurs, a);
        bestRef = std::min(bestRef, b);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("CIS view evaluation (%d lines x %d pixels, %zu contrasts, %d cycles) vs OpenCV reduce + walk: "
                "ratio median %.2f (q1 %.2f, q3 %.2f)  best %.3f ms vs %.3f ms  %.0f lines/s  goal: at most 2.00\n",
                kLines, kSegment, out.contrasts.size(), cycles, median, ratios[ratios.size() / 4],
                ratios[3 * ratios.size() / 4], bestOurs * 1e3, bestRef * 1e3, 1.0 / bestOurs);
    return median <= 2.0 ? 0 : 2;
}

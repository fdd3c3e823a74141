// The CIS jig's line means: a colour picture of 600 lines reduced to one
// mean per pixel column and colour, (sum + N/2) / N as bytes and as doubles
// (ComputeLineMeans), against cv::reduce (REDUCE_SUM into CV_32S) of the same
// buffer, one thread, for the focus jig's 9 900 pixels and the A2 jig's
// 19 800 pixels at 1200 dpi. The two sides alternate; the note gives the
// median of the paired ratios (ours / cv::reduce, goal: at most 2) and its
// spread.
//
//   qln_bench_jig_line_means [rounds]
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "checkbench/jig/CisJigTest.h"
#include "paired_timing.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    constexpr int kLines = 600;
    cv::setNumThreads(1);
    bool withinGoal = true;
    for (const int width : {9900, 19800}) {
        const size_t bytes = static_cast<size_t>(width) * 3;
        std::vector<uint8_t> picture(bytes * kLines);
        std::mt19937 random(width);
        for (uint8_t& b : picture)
            b = static_cast<uint8_t>(random());
        std::vector<double> d[3];
        std::vector<uint8_t> m[3];
        double* dp[3];
        uint8_t* bp[3];
        for (int c = 0; c < 3; ++c) {
            d[c].resize(static_cast<size_t>(width));
            m[c].resize(static_cast<size_t>(width));
            dp[c] = d[c].data();
            bp[c] = m[c].data();
        }
        auto ours = [&] { qln::checkbench::ComputeLineMeans(picture.data(), width, kLines, 3, 3, dp, bp); };
        const cv::Mat lines(kLines, static_cast<int>(bytes), CV_8U, picture.data());
        cv::Mat reduced;
        auto reference = [&] { cv::reduce(lines, reduced, 0, cv::REDUCE_SUM, CV_32S); };

        ours();
        reference();
        const int32_t* s = reduced.ptr<int32_t>(0);
        for (size_t i = 0; i < bytes; ++i)
            if (m[i % 3][i / 3] != (s[i] + kLines / 2) / kLines) {
                std::printf("means differ at byte %zu\n", i);
                return 1;
            }

        const qlnbench::PairedRatios timed = qlnbench::TimeRounds(rounds, ours, reference);
        const double median = timed.Median();
        withinGoal = withinGoal && median <= 2.0;
        std::printf("%d lines of %d pixels: time ratio ours / cv::reduce: median %.3f (min %.3f, max %.3f) over %d "
                    "rounds; ours %.2f ms\n",
                    kLines, width, median, timed.ratios.front(), timed.ratios.back(), rounds,
                    1000.0 * timed.oursSeconds / rounds);
    }
    std::printf("goal (median at most 2): %s\n", withinGoal ? "met" : "missed");
    return 0;
}

// The summing of area lines into the int32 line sums of the basic
// calibration (AddLinesToSums) over a full-size strip of the cis-full preset
// (RGB, every camera side by side, 200 lines of the sheet's white area
// rendered by the optical model), against cv::add of the same lines into a
// CV_32S accumulator, one thread. Each round times the two back to back,
// alternating which goes first; the median of the paired ratios (ours / peer)
// is printed with its goal (<= 1.0).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <span>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "paired_timing.h"
#include "white_strip.h"


int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    constexpr int kLines = 200;
    cv::setNumThreads(1);
    log_InitDisable();

    const qlnbench::WhiteStrip white("cis-full");
    const size_t bytes = white.lineBytes;
    std::vector<uint8_t> lines(bytes * kLines);
    white.Render(kLines, lines.data());
    std::printf("cis-full strip: %zu bytes x %d lines\n", bytes, kLines);

    std::vector<int32_t> sums(bytes);
    cv::Mat acc(1, static_cast<int>(bytes), CV_32S, cv::Scalar(0));
    auto ours = [&] {
        std::fill(sums.begin(), sums.end(), 0);
        AddLinesToSums(sums.data(), static_cast<int64_t>(bytes), lines.data(), kLines, static_cast<int64_t>(bytes));
    };
    auto peer = [&] {
        acc.setTo(cv::Scalar(0));
        for (int k = 0; k < kLines; ++k) {
            const cv::Mat line(1, static_cast<int>(bytes), CV_8U, lines.data() + k * bytes);
            cv::add(acc, line, acc, cv::noArray(), CV_32S);
        }
    };
    std::vector<double> ratios;
    double best = 1e30, bestPeer = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, peer);
        ratios.push_back(a / b);
        best = std::min(best, a);
        bestPeer = std::min(bestPeer, b);
    }
    for (size_t i = 0; i < bytes; ++i)
        if (sums[i] != acc.at<int32_t>(0, static_cast<int>(i))) {
            std::printf("sums differ at %zu\n", i);
            return 1;
        }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("AddLinesToSums / cv::add CV_32S: median ratio %.3f (best %.3f ms / %.3f ms), goal <= 1.0 %s\n",
                median, best * 1e3, bestPeer * 1e3, median <= 1.0 ? "met" : "MISSED");
    return 0;
}

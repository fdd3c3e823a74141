// The start/stop line data's per-pixel work on the lines of the full-size
// CIS preset (six cameras of 8 inches at 1200 dpi, 57 600 pixels): 100
// colour lines summed with AddLine and the moving average over 11 pixels,
// against OpenCV on the same planar lines: cv::reduce (sum of the 100 lines
// into CV_32S) and cv::blur (1 x 11) of the per-pixel means. Each round
// times the two back to back, alternating which goes first, and the median
// of the paired ratios (ours / OpenCV) is printed. One thread on both sides;
// run it under taskset on one core. Goal: at most OpenCV's time (ratio <= 1).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "Sharedstate/Logger.h"
#include "cis/CISStartStopLineData.h"
#include "paired_timing.h"

namespace {

constexpr int kWidth = 6 * 8 * 1200;
constexpr int kLines = 100;
volatile double g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    cv::setNumThreads(1);
    log_InitDisable();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 255);
    std::vector<cv::Mat> planes(3);
    for (auto& p : planes) {
        p.create(kLines, kWidth, CV_8U);
        for (int y = 0; y < kLines; ++y)
            for (int x = 0; x < kWidth; ++x) p.at<uint8_t>(y, x) = static_cast<uint8_t>(level(random));
    }

    auto ours = [&] {
        CCISStartStopLineData data;
        data.SetTargetLines(kLines + 1);  // no analysis: the smoothing is timed on its own below
        data.SetGray(false);
        for (int y = 0; y < kLines; ++y)
            data.AddLine(planes[0].ptr<uint8_t>(y), planes[1].ptr<uint8_t>(y), planes[2].ptr<uint8_t>(y), nullptr,
                         kWidth);
        data.Smooth();
        g_sink = g_sink + data.Smoothed(1)[kWidth / 2] + data.GetWhiteSaturatedPixelCount();
    };
    auto reference = [&] {
        for (const cv::Mat& p : planes) {
            cv::Mat sum, mean, smoothed;
            cv::reduce(p, sum, 0, cv::REDUCE_SUM, CV_32S);
            sum.convertTo(mean, CV_64F, 1.0 / kLines);
            cv::blur(mean, smoothed, cv::Size(11, 1));
            g_sink = g_sink + smoothed.at<double>(0, kWidth / 2);
        }
    };

    ours();
    reference();
    std::vector<double> ratios;
    double best = 1e30, bestRef = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, reference);
        ratios.push_back(a / b);
        best = std::min(best, a);
        bestRef = std::min(bestRef, b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("AddLine x100 + smoothing vs cv::reduce + cv::blur (%d x %d, 3 channels): ratio median %.2f "
                "(q1 %.2f, q3 %.2f, min %.2f, max %.2f)  best %.2f vs %.2f ms  goal <= 1.00\n",
                kLines, kWidth, ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4],
                ratios.front(), ratios.back(), best * 1e3, bestRef * 1e3);
    return 0;
}

// The noise test's light profiles: the strip of a 36-inch scanner at 600 dpi,
// 2 inches and the 100 lines of margin its buffer has (RGB), reduced to one
// mean per pixel column and colour (CNoiseTest::MakeLightProfile, the 8-bit
// profiles, the double means and the averages), against
// cv::reduce(img, col, 0, REDUCE_AVG, CV_64F) of the same buffer, one thread.
// The two sides alternate; the note gives the median of the paired ratios
// (ours / cv::reduce, goal: at most 1) and our rate in MB/s.
//
//   qln_bench_noise_light_profile [rounds]
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "noise/NoiseTest.h"
#include "paired_timing.h"
#include "pictures/Picture.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    constexpr int kWidth = 36 * 600;
    constexpr int kLines = 2 * 600 + 100;
    cv::setNumThreads(1);
    CPicture picture;
    picture.m_PicData = PIC_RGB;
    picture.m_iResolution = 600;
    const int64_t bytes = static_cast<int64_t>(kWidth) * 3 * kLines;
    picture.Alloc(bytes);
    picture.m_iWidth = kWidth;
    picture.m_iHeight = kLines;
    picture.m_iReceived = static_cast<int32_t>(bytes);
    std::mt19937 random(36);
    for (int64_t i = 0; i < bytes; ++i)
        picture.m_Buffer[i] = static_cast<uint8_t>(random());

    noise::CNoiseTest test;
    auto ours = [&] { test.MakeLightProfile(&picture); };
    const cv::Mat lines(kLines, kWidth * 3, CV_8U, picture.m_Buffer);
    cv::Mat reduced;
    auto reference = [&] { cv::reduce(lines, reduced, 0, cv::REDUCE_AVG, CV_64F); };

    ours();
    reference();
    const double* r = reduced.ptr<double>(0);
    for (int x = 0; x < kWidth; ++x) {
        const double* m[3] = {test.m_red.means.get(), test.m_green.means.get(), test.m_blue.means.get()};
        for (int c = 0; c < 3; ++c)
            if (std::fabs(m[c][x] - r[3 * x + c]) > 1e-9) {
                std::printf("means differ at column %d colour %d\n", x, c);
                return 1;
            }
    }

    const qlnbench::PairedRatios timed = qlnbench::TimeRounds(rounds, ours, reference);
    const double median = timed.Median();
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%d lines of %d RGB pixels (%.1f MB): time ratio ours / cv::reduce: median %.3f (min %.3f, max %.3f) "
                "over %d rounds; ours %.1f ms, %.0f MB/s\n",
                kLines, kWidth, mb, median, timed.ratios.front(), timed.ratios.back(), rounds,
                1000.0 * timed.oursSeconds / rounds, mb * rounds / timed.oursSeconds);
    std::printf("goal (median at most 1): %s\n", median <= 1.0 ? "met" : "missed");
    return 0;
}

// The whole-picture statistics of the lens correction's measurement (the
// gray pivot of the first camera's middle inch and the percentages below the
// pivot, below 3 and below 252) on a ruler picture of a 36-inch scanner at
// 600 dpi (21 600 x 1 200 gray pixels, six cameras), against one
// cv::calcHist of the same picture. Each round times the two back to back,
// alternating which goes first; the median of the paired ratios (ours /
// OpenCV) is printed. One thread on both sides; run it under taskset on one
// core. Goal: at most 1.2 times OpenCV's time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/LensCorrection.h"
#include "paired_timing.h"

namespace {

constexpr int kDpi = 600;
constexpr int kWidth = 36 * kDpi;
constexpr int kHeight = 2 * kDpi;
constexpr int kCameras = 6;
volatile double g_sink = 0;

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    cv::setNumThreads(1);
    log_InitDisable();
    CPicture picture;
    if (!picture.CreateFilled(kDpi, kWidth, kHeight, PIC_GRAY, 0, 240, 0))
        return 1;
    for (int c = 0; c < kCameras; ++c)
        picture.SetCameraPixels(c, kWidth / kCameras);
    // Paper with noise, a horizontal line and a mark every centimetre.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-6, 6);
    uint8_t* p = picture.m_Buffer;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool line = y >= 900 && y < 906;
            const bool mark = y >= 700 && y < 900 && static_cast<int>(x % 236) < 5;
            p[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>((line || mark ? 25 : 240) + noise(random));
        }
    const cv::Mat mat(kHeight, kWidth, CV_8U, picture.m_Buffer);

    auto ours = [&] {
        const LensPictureStatistics s = CLensCorrection::WholePictureStatistics(picture, kCameras);
        g_sink = g_sink + s.pivot + s.percentUnderPivot + s.blackSaturationPercent + s.whiteSaturationPercent;
    };
    auto reference = [&] {
        cv::Mat hist;
        const int channels[] = {0};
        const int size[] = {256};
        const float range[] = {0, 256};
        const float* ranges[] = {range};
        cv::calcHist(&mat, 1, channels, cv::Mat(), hist, 1, size, ranges);
        g_sink = g_sink + hist.at<float>(128);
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
    std::printf("Lens correction picture statistics vs cv::calcHist (%d x %d gray): ratio median %.2f "
                "(q1 %.2f, q3 %.2f, min %.2f, max %.2f)  best %.2f vs %.2f ms  goal <= 1.20\n",
                kWidth, kHeight, ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4],
                ratios.front(), ratios.back(), best * 1e3, bestRef * 1e3);
    return 0;
}

// The per-camera preparation of the lateral chromatic aberration
// measurement (LateralChromaticAberration_XY: the camera's columns copied
// out of the chart, then the black-and-white threshold of each channel over
// the inch around the camera's middle, rows 0 .. height - 10, darkest 5 %,
// brightest 10 %) on a 36-inch 600 dpi chart 4 inches long (four cameras),
// against OpenCV doing the same: cv::Mat::copyTo of the camera's columns and
// cv::calcHist of each channel of the same rectangle, the two means taken
// from the histogram the same way. One thread each; every round times the
// two sides back to back, alternating which goes first, and the median of
// the paired ratios (ours / OpenCV) is printed. Goal <= 1.0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "paired_timing.h"
#include "pictures/Picture.h"

namespace {

constexpr int kDpi = 600;
constexpr int kCameras = 4;
constexpr int kWidth = 36 * kDpi;
constexpr int kHeight = 4 * kDpi;
constexpr int kRounds = 15;

// The mean of the `count` darkest (or brightest) values of a histogram.
int EndMean(const float* bins, int64_t count, bool bright)
{
    int64_t taken = 0;
    int64_t sum = 0;
    for (int k = 0; k < 256 && taken < count; ++k) {
        const int v = bright ? 255 - k : k;
        const auto n = std::min<int64_t>(static_cast<int64_t>(bins[v]), count - taken);
        sum += n * v;
        taken += n;
    }
    return taken > 0 ? static_cast<int>(sum / taken) : -1;
}

}  // namespace

int main()
{
    cv::setNumThreads(1);
    CPicture chart;
    if (!chart.CreateFilled(kDpi, kWidth, kHeight, PIC_RGB, 220, 220, 220))
        return 1;
    std::mt19937 random(7);
    for (int64_t i = 0; i < static_cast<int64_t>(kWidth) * kHeight * 3; ++i)
        chart.m_Buffer[i] = static_cast<uint8_t>(150 + random() % 100);
    for (int c = 0; c < 8; ++c)
        chart.SetCameraPixels(c, c < kCameras ? kWidth / kCameras : 0);
    const cv::Mat whole(kHeight, kWidth, CV_8UC3, chart.m_Buffer);

    int ours = 0;
    int theirs = 0;
    CPicture work;
    cv::Mat copy;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        const auto [a, b] = qlnbench::TimePair(
            round,
            [&] {
                for (int c = 0; c < kCameras; ++c) {
                    chart.CopyCamera(c, work);
                    const int w = work.m_iWidth;
                    for (int ch = 0; ch < 3; ++ch) {
                        int white = 0, black = 0;
                        ours += work.GetBlackWhiteThreshold(w / 2 - kDpi / 2, w / 2 + kDpi / 2, 0, work.m_iHeight - 10,
                                                            5, 10, ch, white, black);
                    }
                }
            },
            [&] {
                const int w = kWidth / kCameras;
                for (int c = 0; c < kCameras; ++c) {
                    whole(cv::Rect(c * w, 0, w, kHeight)).copyTo(copy);
                    const cv::Mat area = copy(cv::Rect(w / 2 - kDpi / 2, 0, kDpi + 1, kHeight - 9));
                    const int64_t n = static_cast<int64_t>(area.cols) * area.rows;
                    for (int ch = 0; ch < 3; ++ch) {
                        cv::Mat hist;
                        const int channels[] = {ch};
                        const int size[] = {256};
                        const float range[] = {0, 256};
                        const float* ranges[] = {range};
                        cv::calcHist(&area, 1, channels, cv::Mat(), hist, 1, size, ranges);
                        const int white = EndMean(hist.ptr<float>(), n * 10 / 100, true);
                        const int black = EndMean(hist.ptr<float>(), n * 5 / 100, false);
                        theirs += (white + black) / 2;
                    }
                }
            });
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("LCA per-camera copy and threshold vs cv::Mat::copyTo + cv::calcHist: median ratio %.3f "
                "(goal <= 1.0), min %.3f, max %.3f; thresholds %d / %d\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back(), ours, theirs);
    return 0;
}

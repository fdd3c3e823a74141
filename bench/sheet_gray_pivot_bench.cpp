// The sheet identification's gray pivot over the 16-inch identification
// picture (8 x 16 inches at 200 dpi, gray: 1600 x 3200 bytes) against
// cv::mean of the same bytes (one thread). Each round times the two back to
// back, alternating which goes first; the median of the paired ratios
// (ours / OpenCV) is printed, for the SSE2 form and the plain one.
// Goal: at most OpenCV's time (ratio <= 1) with the SSE2 form.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "paired_timing.h"

namespace {

constexpr int kWidth = 8 * 200;
constexpr int kLines = 16 * 200;
volatile double g_sink = 0;

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
    cv::setNumThreads(1);
    log_InitDisable();
    CPCAidedBasicCalibration cal(nullptr, 0);
    if (!cal.m_Pic.AllocBlank(kWidth, kLines, 200, PIC_GRAY))
        return 1;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> level(0, 255);
    for (int i = 0; i < kWidth * kLines; ++i)
        cal.m_Pic.m_Buffer[i] = static_cast<uint8_t>(level(random));
    cal.m_Pic.m_iReceived = kWidth * kLines;
    const cv::Mat view(kLines, kWidth, CV_8U, cal.m_Pic.m_Buffer);

    auto reference = [&] { g_sink = g_sink + cv::mean(view)[0] / 2; };
    auto ours = [&] { g_sink = g_sink + CPCAidedBasicCalibration::MeanGrayHalf(cal.m_Pic); };
    auto plain = [&] {
        g_sink = g_sink + static_cast<double>(SumPictureBytes(cal.m_Pic.m_Buffer, kWidth * kLines, false));
    };
    if (CPCAidedBasicCalibration::MeanGrayHalf(cal.m_Pic) != static_cast<uint8_t>(cv::mean(view)[0]) / 2) {
        std::printf("gray pivot and cv::mean disagree\n");
        return 1;
    }
    for (const auto& [name, f] : {std::pair<const char*, std::function<void()>>{"CalcGrayPivot (SSE2)", ours},
                                  std::pair<const char*, std::function<void()>>{"CalcGrayPivot (plain)", plain}}) {
        f();
        reference();
        std::vector<double> ratios;
        double best = 1e30, bestRef = 1e30;
        for (int r = 0; r < rounds; ++r) {
            const auto [a, b] = qlnbench::TimePair(r, f, reference);
            ratios.push_back(a / b);
            best = std::min(best, a);
            bestRef = std::min(bestRef, b);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("%s vs cv::mean (%d x %d gray): ratio median %.2f (q1 %.2f, q3 %.2f)  best %.3f vs %.3f ms  "
                    "goal <= 1.00\n",
                    name, kWidth, kLines, ratios[ratios.size() / 2], ratios[ratios.size() / 4],
                    ratios[3 * ratios.size() / 4], best * 1e3, bestRef * 1e3);
    }
    return 0;
}

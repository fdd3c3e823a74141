// The window means of the X-zone search and the level flattening of the
// three-camera analysis on a colour line of six cameras of 9 inches at 1200
// dpi, against OpenCV on the same line buffers:
// - the 20-pixel forward window means that C3X::Find_Rough_X takes over
//   every camera third (18 thirds, each with the reach its walks need)
//   against cv::blur (1 x 20) of the whole green line;
// - C3X::NormalizeLevels on the three colour lines (typical levels of the
//   nine zones of each camera and colour, the gain ramps, the products)
//   against cv::multiply of the same lines by the gain rows it applies.
// Both sides of the second pair start each round from the same line copies
// (one memcpy per plane on either side). Each round times the two back to
// back, alternating which goes first; the median of the paired ratios
// (ours / OpenCV) is printed, and the full Find_Rough_X calls against the
// same blur for information. One thread on both sides; run it under taskset
// on one core. Goal: at most 1 for both pairs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/C3XZones.h"
#include "paired_timing.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

constexpr int kCameras = 6;
constexpr int kDpi = 1200;
constexpr int kCameraPixels = 9 * kDpi;
constexpr int kWidth = kCameras * kCameraPixels;
volatile double g_sink = 0;

class BenchScanner : public CScanner {
public:
    int GetCameraCount() override { return kCameras; }
    int GetResolution() override { return kDpi; }
    int GetScannerFamily() override { return 17; }
};

struct Stats {
    double median, q1, q3;
};
Stats Summary(std::vector<double> r)
{
    std::sort(r.begin(), r.end());
    return {r[r.size() / 2], r[r.size() / 4], r[3 * r.size() / 4]};
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
    cv::setNumThreads(1);
    log_InitDisable();
    BenchScanner scanner;
    CContScan scan(&scanner);
    CPicture& pic = scan.m_Pic;
    if (!pic.AllocBlank(kWidth, 1, kDpi, PIC_RGB))
        return 1;
    pic.m_iHeight = 1;
    pic.m_iReceived = pic.m_iLength;
    for (int i = 0; i < 8; ++i)
        pic.m_BiC[i] = i < kCameras ? kCameraPixels * 3 : 0;
    pic.m_bNoCameraPixelInfo = false;
    scan.AllocateLineBuffers(kWidth);
    // Each camera: a level falling from 236 to 204 across it, three bright
    // zones of 12.5 mm with darker lines in their gaps.
    uint8_t* planes[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    const int zoneWidth = static_cast<int>(12.5 * kDpi / 25.4);
    int zoneStart[kCameras][3] = {};
    for (int c = 0; c < kCameras; ++c)
        for (int s = 0; s < 3; ++s)
            zoneStart[c][s] = c * kCameraPixels + (2 * s + 1) * kCameraPixels / 6 - zoneWidth / 2;
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < kWidth; ++x) {
            const int u = x % kCameraPixels;
            const int level = 236 - 32 * u / kCameraPixels - 4 * k;
            planes[k][x] = static_cast<uint8_t>((u / 40) % 2 ? level / 2 : level);
        }
    for (int c = 0; c < kCameras; ++c)
        for (int s = 0; s < 3; ++s)
            for (int k = 0; k < 3; ++k)
                for (int x = zoneStart[c][s]; x < zoneStart[c][s] + zoneWidth; ++x) {
                    const int u = x % kCameraPixels;
                    planes[k][x] = static_cast<uint8_t>(236 - 32 * u / kCameraPixels - 4 * k);
                }

    // Pair 1: the window means over every third against cv::blur.
    struct Third {
        int from, to;
    };
    std::vector<Third> thirds;
    for (int c = 0; c < kCameras; ++c) {
        const int first = c * kCameraPixels, third = (kCameraPixels - 1) / 3;
        for (int s = 0; s < 3; ++s)
            thirds.push_back({first + s * third, first + (s + 1) * third});
    }
    std::vector<uint8_t> means(static_cast<size_t>(kWidth) + 64);
    const uint8_t* green = planes[1];
    auto oursMeans = [&] {
        long long sum = 0;
        for (const Third& t : thirds) {
            qln::camalign::ForwardMeans(green, kWidth, t.from, t.to, means.data());
            sum += means[static_cast<size_t>(t.to - t.from - 1)];
        }
        g_sink = g_sink + static_cast<double>(sum);
    };
    const cv::Mat greenMat(1, kWidth, CV_8U, planes[1]);
    cv::Mat blurred;
    auto refBlur = [&] {
        cv::blur(greenMat, blurred, cv::Size(20, 1), cv::Point(0, 0), cv::BORDER_REPLICATE);
        g_sink = g_sink + blurred.at<uint8_t>(0, kWidth / 2);
    };
    C3X x;
    x.ReSet();
    auto oursRough = [&] {
        for (int i = 0; i < static_cast<int>(thirds.size()); ++i)
            x.Find_Rough_X(scan, i / 3, i % 3, thirds[static_cast<size_t>(i)].from, thirds[static_cast<size_t>(i)].to);
        g_sink = g_sink + x.m_iRoughStart[5][2];
    };

    // Pair 2: the flattening against cv::multiply by its gain rows.
    std::vector<uint8_t> original[3];
    for (int k = 0; k < 3; ++k)
        original[k].assign(planes[k], planes[k] + kWidth);
    x.m_bNormalizeLevels = true;
    for (int c = 0; c < kCameras; ++c)
        for (int s = 0; s < 3; ++s) {
            x.m_eError[c][s] = 0;
            x.m_iRoughStart[c][s] = zoneStart[c][s] + 20;
            x.m_iRoughStop[c][s] = zoneStart[c][s] + zoneWidth - 20;
        }
    const auto restore = [&] {
        for (int k = 0; k < 3; ++k)
            std::memcpy(planes[k], original[k].data(), kWidth);
    };
    // The gain rows: what the flattening multiplied each pixel by.
    x.NormalizeLevels(scan);
    cv::Mat gains[3];
    for (int k = 0; k < 3; ++k) {
        gains[k].create(1, kWidth, CV_32F);
        for (int i = 0; i < kWidth; ++i)
            gains[k].at<float>(0, i) = original[k][static_cast<size_t>(i)] > 0
                                           ? static_cast<float>(planes[k][i]) / original[k][static_cast<size_t>(i)]
                                           : 1.0f;
    }
    restore();
    auto oursNormalize = [&] {
        restore();
        x.NormalizeLevels(scan);
        g_sink = g_sink + planes[2][kWidth / 3];
    };
    cv::Mat lineF[3], product[3];
    auto refMultiply = [&] {
        restore();
        for (int k = 0; k < 3; ++k) {
            const cv::Mat line(1, kWidth, CV_8U, planes[k]);
            cv::Mat out(1, kWidth, CV_8U, planes[k]);
            cv::multiply(line, gains[k], out, 1.0, CV_8U);
        }
        g_sink = g_sink + planes[2][kWidth / 3];
    };

    oursMeans();
    refBlur();
    oursRough();
    oursNormalize();
    refMultiply();
    std::vector<double> r1, r2, r3;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, oursMeans, refBlur);
        r1.push_back(a / b);
        const auto [c, d] = qlnbench::TimePair(r, oursRough, refBlur);
        r3.push_back(c / d);
        const auto [e, f] = qlnbench::TimePair(r, oursNormalize, refMultiply);
        r2.push_back(e / f);
    }
    const Stats s1 = Summary(r1), s2 = Summary(r2), s3 = Summary(r3);
    std::printf("X-zone window means (18 thirds) vs cv::blur 1x20, 6 cameras at 1200 dpi: ratio median %.2f "
                "(q1 %.2f, q3 %.2f)  goal <= 1.00\n",
                s1.median, s1.q1, s1.q3);
    std::printf("NormalizeLevels (3 lines) vs cv::multiply by its gain rows: ratio median %.2f (q1 %.2f, q3 %.2f)  "
                "goal <= 1.00\n",
                s2.median, s2.q1, s2.q3);
    std::printf("for information: 18 Find_Rough_X calls vs cv::blur 1x20: ratio median %.2f (q1 %.2f, q3 %.2f)\n",
                s3.median, s3.q1, s3.q3);
    return 0;
}

// The wizard worker's background correction of a 36-inch 600 dpi colour line
// (21 600 pixels, four cameras; mode 4 with m_bUseBackground: the scan
// colour's plane and the interleaved line, each value less its camera's black
// level times its factor, truncated and clamped) against OpenCV doing the same
// arithmetic on rows of the same sizes (cv::subtract of the black row,
// cv::multiply by the factor row, convertTo with saturation), one thread.
// Both sides start each round from the same raw line. Printed: the median of
// the paired ratios (ours / OpenCV; goal at most 1) with quartiles, and the
// lines per second of each side against the scanner's 800.
// Arguments: rounds (default 31).
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "camera/CameraAdjustmentData.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "paired_timing.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {
constexpr int kPixels = 21600;
constexpr int kCameras = 4;
constexpr int kBatch = 200;
constexpr int kBlack = 14;
}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;

    CScanner scanner;
    CContScan scan(&scanner);
    CCameraAdjustmentData data;
    for (int c = 0; c < kCameras; ++c)
        for (int k = 0; k < 3; ++k)
            data.m_CameraData[c].m_iBlackLevel[0][k] = kBlack;
    lensguide::CCameraAdjustment_Thread worker;
    worker.m_ptrCACA = &data;
    worker.m_ptrContScan = &scan;

    CPicture& pic = scan.m_Pic;
    for (int c = 0; c < 8; ++c)
        pic.m_BiC[c] = c < kCameras ? 3 * kPixels / kCameras : 0;
    pic.m_PicData = PIC_RGB;
    pic.m_iWidth = kPixels;
    pic.m_iHeight = 1;
    pic.m_iResolution = 600;
    pic.Alloc(3 * kPixels);
    pic.m_iReceived = 3 * kPixels;
    scan.AllocateLineBuffers(kPixels);
    scan.m_eColor = QLN_COLOR_GREEN;

    std::mt19937 random(7);
    std::vector<uint8_t> raw(3 * kPixels), rawPlane(kPixels);
    for (auto& v : raw)
        v = static_cast<uint8_t>(random() % 200 + 10);
    for (int p = 0; p < kPixels; ++p)
        rawPlane[static_cast<size_t>(p)] = raw[static_cast<size_t>(3 * p + 1)];
    worker.m_ptrBackground.resize(3 * kPixels);
    for (auto& f : worker.m_ptrBackground)
        f = 1.5 + (random() % 1000) / 1000.0;
    worker.m_iBackgroundLength = 3 * kPixels;
    worker.m_iBackgroundCount = worker.m_iBackgroundScans + 1;
    worker.m_iBackgroundWidth = kPixels;
    worker.m_bBackgroundRgb = true;
    worker.m_bUseBackground.store(true);

    // OpenCV: the same rows.
    cv::Mat factors(1, 3 * kPixels, CV_64F, worker.m_ptrBackground.data());
    std::vector<double> planeFactors(kPixels);
    for (int p = 0; p < kPixels; ++p)
        planeFactors[static_cast<size_t>(p)] = worker.m_ptrBackground[static_cast<size_t>(3 * p + 1)];
    cv::Mat planeFactorRow(1, kPixels, CV_64F, planeFactors.data());
    cv::Mat blackRow(1, 3 * kPixels, CV_64F, cv::Scalar(kBlack)), planeBlackRow(1, kPixels, CV_64F, cv::Scalar(kBlack));
    cv::Mat cvLine(1, 3 * kPixels, CV_8U), cvPlane(1, kPixels, CV_8U), work, planeWork;

    auto ours = [&] {
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(pic.m_Buffer, raw.data(), raw.size());
            std::memcpy(scan.m_pGreen.get(), rawPlane.data(), rawPlane.size());
            worker.CorrectWithBackground();
        }
    };
    auto reference = [&] {
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(cvLine.data, raw.data(), raw.size());
            std::memcpy(cvPlane.data, rawPlane.data(), rawPlane.size());
            cvPlane.convertTo(planeWork, CV_64F);
            cv::subtract(planeWork, planeBlackRow, planeWork);
            cv::multiply(planeWork, planeFactorRow, planeWork);
            planeWork.convertTo(cvPlane, CV_8U);
            cvLine.convertTo(work, CV_64F);
            cv::subtract(work, blackRow, work);
            cv::multiply(work, factors, work);
            work.convertTo(cvLine, CV_8U);
        }
    };
    // The two agree but for OpenCV's rounding where ours truncates.
    ours();
    reference();
    int differ = 0;
    for (int i = 0; i < 3 * kPixels; ++i)
        differ += std::abs(int(pic.m_Buffer[i]) - int(cvLine.data[i])) > 1;
    if (differ) {
        std::fprintf(stderr, "the two sides differ at %d values\n", differ);
        return 1;
    }

    std::vector<double> ratios, oursT, refT;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, reference);
        ratios.push_back(a / b);
        oursT.push_back(a);
        refT.push_back(b);
    }
    std::sort(ratios.begin(), ratios.end());
    const double best = *std::min_element(oursT.begin(), oursT.end());
    const double bestRef = *std::min_element(refT.begin(), refT.end());
    std::printf("background correction, 36-inch 600 dpi colour line, ours / OpenCV: median %.3f "
                "(quartiles %.3f %.3f, range %.3f %.3f) over %d rounds\n",
                ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4], ratios.front(),
                ratios.back(), rounds);
    std::printf("lines per second: ours %.0f, OpenCV %.0f (the scanner sends 800: ours %.1f times that)\n",
                kBatch / best, kBatch / bestRef, kBatch / best / 800.0);
    return 0;
}

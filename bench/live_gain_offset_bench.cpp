// One calibrating step of the live gain and offset calibration on a colour
// line of six cameras of 8 inches at 1200 dpi (the classic law over the
// white window and the black area of every camera and channel, then the
// level check of 50 parts per camera and channel), logging into a discarded
// log, against cv::mean over the same windows, black areas and parts of the
// same planar line buffers. The line sits at its targets, so the step sends
// nothing and every step runs the level check. Each round times the two
// back to back, alternating which goes first; the median of the paired
// ratios (ours / OpenCV) is printed. One thread on both sides; run it under
// taskset on one core. Goal: at most 1.5 times OpenCV's time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/LiveGainOffset.h"
#include "paired_timing.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

constexpr int kCameras = 6;
constexpr int kCameraPixels = 8 * 1200;
constexpr int kWidth = kCameras * kCameraPixels;
constexpr int kBlackStart = 20, kBlackStop = 219;
volatile double g_sink = 0;

// A scanner that answers from constants: six cameras, one mode at 1200 dpi,
// every camera's black area and the K-plate ranges.
class BenchScanner : public CScanner {
public:
    int GetCameraCount() override { return kCameras; }
    int GetDpiModeCount() override { return 1; }
    int GetResolution() override { return 1200; }
    int GetScannerFamily() override { return 17; }
    int GetScannerType() override { return 2; }
    int ReadCisStartStop(int* starts, int* stops) override
    {
        for (int c = 0; c < kCameras; ++c) {
            starts[c] = kBlackStart;
            stops[c] = kBlackStop;
        }
        return 0;
    }
    int ReadStartStop(bool second, int* start, int* stop) override
    {
        *start = second ? kCameraPixels - 300 : 0;
        *stop = second ? *start + 100 : kBlackStop;
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    cv::setNumThreads(1);
    log_InitDisable();
    BenchScanner scanner;
    CContScan scan(&scanner);
    CPicture& pic = scan.m_Pic;
    if (!pic.AllocBlank(kWidth, 1, 1200, PIC_RGB))
        return 1;
    pic.m_iHeight = 1;
    pic.m_iReceived = pic.m_iLength;
    for (int i = 0; i < 8; ++i)
        pic.m_BiC[i] = i < kCameras ? kCameraPixels * 3 : 0;
    pic.m_bNoCameraPixelInfo = false;
    scan.AllocateLineBuffers(kWidth);
    for (uint8_t* plane : {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()}) {
        std::memset(plane, 200, kWidth);
        for (int c = 0; c < kCameras; ++c)
            std::memset(plane + c * kCameraPixels + kBlackStart, 10, kBlackStop - kBlackStart + 1);
    }
    std::memset(pic.m_Buffer, 200, static_cast<size_t>(kWidth) * 3);

    CLiveGainOffset live(scanner);
    live.m_bCheckLevelAfterCalibration = true;
    live.m_iLevelMin = live.m_iLevelMinAtEdges = 0;
    CLiveGainOffset_Data* record = live.GetModeData(scan);
    if (!record)
        return 1;
    record->m_bFirstCallColor = false;
    for (int c = 0; c < kCameras; ++c)
        for (int ch = 0; ch < 3; ++ch) {
            int16_t* v = record->m_pGainOffset->Data()[c].values + ch * 8;
            v[0] = v[4] = 128;
            v[1] = v[5] = 128;
            v[2] = v[3] = v[6] = v[7] = -1;
        }
    auto ours = [&] {
        record->m_iStep[1] = 64;
        g_sink = g_sink + live.DoCalibrateAllCameras(scan) + record->m_iLevels[5][2][1];
    };

    // The same windows and parts: per camera and channel the white window,
    // the black range and the 50 parts of the level check.
    struct Window {
        int channel, first, count;
    };
    std::vector<Window> windows;
    for (int c = 0; c < kCameras; ++c) {
        const int start = c * kCameraPixels;
        for (int ch = 0; ch < 3; ++ch) {
            const int centre = start + kCameraPixels / 2;
            windows.push_back({ch, centre - 50, 101});
            windows.push_back({ch, start + kBlackStart + 5, kBlackStop - kBlackStart - 9});
            // Camera A from the left K-plate's end, the others from their
            // black area's end; the last camera up to the right K-plate.
            const int first = start + kBlackStop;
            const int end = c == kCameras - 1 ? start + kCameraPixels - 300 : start + kCameraPixels;
            const int M = end - first, N = M / 50;
            for (int n = 0; n < M - N; n += N)
                windows.push_back({ch, first + n, N + 1});
        }
    }
    uint8_t* planes[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    auto reference = [&] {
        double sum = 0;
        for (const Window& w : windows)
            sum += cv::mean(cv::Mat(1, w.count, CV_8U, planes[w.channel] + w.first))[0];
        g_sink = g_sink + sum;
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
    if (live.m_iFailedCameraMask != 0 || !record->m_bDone[1]) {
        std::printf("the step did not end in a passed level check\n");
        return 1;
    }
    std::printf("live gain/offset step + level check vs cv::mean (%d windows, 6 cameras x 3 channels at 1200 dpi): "
                "ratio median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f)  best %.3f vs %.3f ms  goal <= 1.50\n",
                static_cast<int>(windows.size()), ratios[ratios.size() / 2], ratios[ratios.size() / 4],
                ratios[3 * ratios.size() / 4], ratios.front(), ratios.back(), best * 1e3, bestRef * 1e3);
    return 0;
}

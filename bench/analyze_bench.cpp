// C3X::Analyze of one block of a six-camera colour line at 1200 dpi (three
// X zones a camera with their sloping line pairs, a plain level elsewhere)
// against one plain summing pass over the same three colour lines. Each
// round times the two back to back, alternating which goes first; the
// median of the paired ratios (analysis / sum) is printed. One thread on
// both sides; run it under taskset on one core. Goal: at most 10 (the
// analysis's single passes; a 20-tap window sum at every position would
// cost about 20).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "paired_timing.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

constexpr int kCameras = 6;
constexpr int kDpi = 1200;
constexpr int kCameraPixels = 9 * kDpi;
constexpr int kWidth = kCameras * kCameraPixels;
volatile long long g_sink = 0;

class BenchScanner : public CScanner {
public:
    int GetCameraCount() override { return kCameras; }
    int GetResolution() override { return kDpi; }
    int GetScannerFamily() override { return 28; }
    int ReadCisStartStop(int* starts, int* stops) override
    {
        for (int i = 0; i < 8; ++i) {
            starts[i] = 40;
            stops[i] = 150;
        }
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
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
    uint8_t* planes[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    const int zone = static_cast<int>(12.7 * kDpi / 25.4), bar = static_cast<int>(1.5 * kDpi / 25.4);
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < kWidth; ++x)
            planes[k][x] = 150;
    for (int c = 0; c < kCameras; ++c)
        for (int s = 0; s < 3; ++s) {
            const int x0 = c * kCameraPixels + (2 * s + 1) * kCameraPixels / 6;
            for (int k = 0; k < 3; ++k) {
                for (int x = x0 - zone / 2 - bar; x < x0 + zone / 2 + bar; ++x)
                    planes[k][x] = std::abs(x - x0) <= zone / 2 ? 230 : 20;
                const int half = 12 + 6 * (k - 1) + c;
                for (int l : {x0 - half, x0 + half})
                    for (int x = l - 3; x <= l + 3; ++x)
                        planes[k][x] = 20;
            }
        }
    for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < 3; ++k)
            pic.m_Buffer[3 * x + k] = planes[k][x];

    C3X c3x;
    auto analyse = [&] {
        c3x.Analyze(scan);
        g_sink = g_sink + c3x.m_iRoughStart[3][1];
    };
    auto sum = [&] {
        long long total = 0;
        for (int k = 0; k < 3; ++k) {
            const uint8_t* p = planes[k];
            for (int x = 0; x < kWidth; ++x)
                total += p[x];
        }
        g_sink = g_sink + total;
    };
    analyse();
    sum();
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, analyse, sum);
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    int found = 0;
    for (int c = 0; c < kCameras; ++c)
        found += c3x.m_eError[c][1] == 0;
    std::printf("C3X::Analyze (6 cameras, 1200 dpi, colour) vs one summing pass over the 3 lines: ratio median %.2f "
                "(q1 %.2f, q3 %.2f)  goal <= 10; middle zones found %d of %d\n",
                ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4], found, kCameras);
    return 0;
}

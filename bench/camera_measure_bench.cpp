// The MTF pattern test and the focus test on a colour line of a line pattern
// across six cameras of 9 inches at 1200 dpi, each against one plain pass that
// sums the same three lines (the least work any per-pixel measurement of the
// line does). Each round times a measurement and the plain pass back to back,
// alternating which goes first; the medians of the paired ratios (ours /
// plain pass) are printed, with the lines per second both measurements
// together reach on one thread. Goals: at most 20 for each ratio, and at
// least 800 lines a second for both together. Run it under taskset on one core.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Sharedstate/Logger.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "paired_timing.h"
#include "pictures/Picture.h"
#include "scanner/ContScan.h"

namespace {

constexpr int kCameras = 6;
constexpr int kDpi = 1200;
constexpr int kCameraPixels = 9 * kDpi;
constexpr int kWidth = kCameras * kCameraPixels;
constexpr int kRounds = 41;
volatile uint64_t g_sink = 0;

// Dark lines of an 8-pixel pitch and a 50 % duty, softened per camera and
// colour as a lens would.
uint8_t PatternValue(int x, int camera, int colour)
{
    const double blur = 0.9 + 0.15 * camera + 0.1 * colour;
    const double phase = 2 * M_PI * x / 8.0;
    const double contrast = std::exp(-blur * blur * 0.3);
    return static_cast<uint8_t>(std::lround(120 + 95 * contrast * std::cos(phase)));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    log_InitDisable();
    CContScan scan(nullptr);
    CPicture& pic = scan.m_Pic;
    pic.m_PicData = PIC_RGB;
    pic.m_iWidth = kWidth;
    pic.m_iHeight = 1;
    pic.m_iResolution = kDpi;
    for (int i = 0; i < 8; ++i)
        pic.m_BiC[i] = i < kCameras ? 3 * kCameraPixels : 0;
    pic.Alloc(3LL * kWidth);
    pic.m_iReceived = 3 * kWidth;
    scan.AllocateLineBuffers(kWidth);
    uint8_t* lines[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
            const bool edge = x % kCameraPixels < 20 || x % kCameraPixels >= kCameraPixels - 20;
            const uint8_t v = edge ? 0 : PatternValue(x, x / kCameraPixels, c);
            lines[c][x] = v;
            pic.m_Buffer[3 * x + c] = v;
        }
    for (int i = 0; i < kCameras; ++i) {
        scan.m_iFirstPixel[i] = i * kCameraPixels + 60;
        scan.m_iLastPixel[i] = (i + 1) * kCameraPixels - 60;
    }

    CMTFPatternTest mtf;
    mtf.m_pRedLine = lines[0];
    mtf.m_pGreenLine = lines[1];
    mtf.m_pBlueLine = lines[2];
    mtf.m_pPicture = &pic;
    mtf.m_iCameraCount = kCameras;
    mtf.Run();  // makes the lines and finds the camera ranges
    CFocusTest focus(nullptr, &scan);
    if (!focus.Calculate() || mtf.m_iRangeStart[0] < 0) {
        std::fprintf(stderr, "the pattern line did not measure\n");
        return 1;
    }

    auto plainPass = [&] {
        uint64_t sum = 0;
        for (int x = 0; x < kWidth; ++x)
            sum += lines[0][x] + lines[1][x] + lines[2][x];
        g_sink = g_sink + sum;
    };
    std::vector<double> mtfRatio, focusRatio, both;
    for (int round = 0; round < kRounds; ++round) {
        const auto [m, p1] = qlnbench::TimePair(round, [&] { mtf.Run(); }, plainPass);
        const auto [f, p2] = qlnbench::TimePair(round, [&] { focus.Calculate(); }, plainPass);
        mtfRatio.push_back(m / p1);
        focusRatio.push_back(f / p2);
        both.push_back(m + f);
    }
    std::printf("MTF pattern test Run vs a plain sum of the three lines, 6 cameras at 1200 dpi: ratio median %.2f\n",
                Median(mtfRatio));
    std::printf("focus test Calculate vs the same plain sum: ratio median %.2f\n", Median(focusRatio));
    std::printf("both together: %.0f lines a second (median)\n", 1.0 / Median(both));
    return 0;
}

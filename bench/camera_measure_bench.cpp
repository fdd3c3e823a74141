// The MTF pattern test and the focus test on a colour line of a line pattern
// across six cameras of 9 inches at 1200 dpi, each against one plain pass that
// sums the same three lines (the least work any per-pixel measurement of the
// line does). Each round times a measurement and the plain pass back to back,
// alternating which goes first; the medians of the paired ratios (ours /
// plain pass) are printed, with the lines per second both measurements
// together reach on one thread. Goals: at most 20 for each ratio, and at
// least 800 lines a second for both together. Run it under taskset on one core.
// The plain pass is the loop as written, vectorised by the compiler; a second
// reference reads and sums the same bytes with SSE2's byte sums (what the
// vector unit does fastest with them), for how far the measurements are from
// reading their lines alone.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
constexpr int kRounds = 41;  // or the first argument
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

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : kRounds;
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
    auto vectorPass = [&] {
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        int x = 0;
        for (; x + 16 <= kWidth; x += 16)
            for (const uint8_t* line : lines)
                acc = _mm_add_epi64(acc,
                                    _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)), zero));
        uint64_t sum = static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) +
                       static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
        for (; x < kWidth; ++x)
            sum += lines[0][x] + lines[1][x] + lines[2][x];
        g_sink = g_sink + sum;
    };
    std::vector<double> mtfRatio, focusRatio, mtfVector, focusVector, both, mtfTime, focusTime, plainTime;
    for (int round = 0; round < rounds; ++round) {
        const auto [m, p1] = qlnbench::TimePair(round, [&] { mtf.Run(); }, plainPass);
        const auto [f, p2] = qlnbench::TimePair(round, [&] { focus.Calculate(); }, plainPass);
        const auto [m2, v1] = qlnbench::TimePair(round, [&] { mtf.Run(); }, vectorPass);
        const auto [f2, v2] = qlnbench::TimePair(round, [&] { focus.Calculate(); }, vectorPass);
        mtfRatio.push_back(m / p1);
        focusRatio.push_back(f / p2);
        mtfVector.push_back(m2 / v1);
        focusVector.push_back(f2 / v2);
        both.push_back(m + f);
        mtfTime.push_back(m);
        focusTime.push_back(f);
        plainTime.push_back(p1);
    }
    std::printf("MTF pattern test Run vs a plain sum of the three lines, 6 cameras at 1200 dpi: ratio median %.2f"
                " (least %.2f, largest %.2f)\n",
                Median(mtfRatio), *std::min_element(mtfRatio.begin(), mtfRatio.end()),
                *std::max_element(mtfRatio.begin(), mtfRatio.end()));
    std::printf("focus test Calculate vs the same plain sum: ratio median %.2f (least %.2f, largest %.2f)\n",
                Median(focusRatio), *std::min_element(focusRatio.begin(), focusRatio.end()),
                *std::max_element(focusRatio.begin(), focusRatio.end()));
    std::printf("against the SSE2 byte sums of the same lines: MTF %.2f, focus %.2f (medians)\n", Median(mtfVector),
                Median(focusVector));
    std::printf("median times: MTF %.1f us, focus %.1f us, plain sum %.1f us\n", 1e6 * Median(mtfTime),
                1e6 * Median(focusTime), 1e6 * Median(plainTime));
    std::printf("both together: %.0f lines a second (median)\n", 1.0 / Median(both));
    return 0;
}

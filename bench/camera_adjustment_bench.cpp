// The camera adjustment analysis (CCameraAdjustmentData::Analyse) on a colour
// line of six cameras of 9 inches at 1200 dpi showing the camera adjustment
// pattern, against one plain pass that sums the same three colour lines.
// Each round times the two back to back, alternating which goes first; the
// median of the paired ratios (analysis / pass) is printed with its
// quartiles. One thread on both sides; run it under taskset on one core.
// Goal: at most 30 (the analysis walks each camera's pattern a few times).
// A second reference reads and sums the same bytes with SSE2's byte sums
// (what the vector unit does fastest with them).
#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "camera/CameraAdjustmentData.h"
#include "paired_timing.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {
constexpr int kCameras = 6;
constexpr int kDpi = 1200;
constexpr int kCameraPixels = 9 * kDpi;
constexpr int kWidth = kCameras * kCameraPixels;
constexpr int kMargin = 40;
volatile double g_sink = 0;

class BenchScanner : public CScanner {
public:
    int GetCameraCount() override { return kCameras; }
    int GetResolution() override { return kDpi; }
    int GetGeneration() override { return 6; }
    int GetScannerType() override { return 1; }
};
}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
    log_InitDisable();
    BenchScanner scanner;
    // The pages the pattern choice reads (a 54-inch scanner without a dummy
    // camera), so that no library is asked.
    for (uint8_t code : {uint8_t{0xC0}, uint8_t{0xC1}, uint8_t{0xC6}}) {
        std::vector<uint8_t> page(255, 0);
        page[0] = 0x06;
        page[1] = code;
        page[3] = 251;
        if (code == 0xC1) {
            const int width = 54 * 1200;
            page[30] = static_cast<uint8_t>(width >> 8);
            page[31] = static_cast<uint8_t>(width);
        }
        scanner.InquiryPages().SetBuffer(static_cast<PageType>(code), page);
    }
    CContScan scan(&scanner);
    scan.m_Pic.m_PicData = PIC_RGB;
    scan.m_Pic.m_iResolution = kDpi;
    scan.m_Pic.m_iWidth = kWidth;
    for (int i = 0; i < kCameras; ++i)
        scan.m_Pic.SetCameraPixels(i, kCameraPixels);
    scan.AllocateLineBuffers(kWidth);
    CCameraAdjustmentData data;
    data.m_pScanner = &scanner;
    data.m_pContScan = &scan;
    data.SelectPattern();
    // The pattern of the tables from each camera's field edges inwards up to
    // the reference lines, the thin lines a little softer than the wide ones.
    const double ppm = kDpi / 25.4;
    uint8_t* planes[3] = {scan.m_pRed.get(), scan.m_pGreen.get(), scan.m_pBlue.get()};
    for (int cam = 0; cam < kCameras; ++cam) {
        const int vs = cam * kCameraPixels + kMargin, ve = (cam + 1) * kCameraPixels - 1 - kMargin;
        for (int p = vs; p <= ve; ++p) {
            int value = 30;
            for (int side = 0; side < 2; ++side) {
                const bool outer = (side == 0 && cam == 0) || (side == 1 && cam == kCameras - 1);
                const double mm = side == 0 ? (p - vs + 0.5) / ppm : (ve - p + 0.5) / ppm;
                for (int i = 0; i <= (outer ? 16 : 20); ++i) {
                    const double a = outer ? data.GetBarStartA(i) : data.GetBarStartB(i);
                    const double b = outer ? data.GetBarEndA(i) : data.GetBarEndB(i);
                    if (mm >= a && mm < b)
                        value = b - a < 0.75 ? 170 : 200;
                }
            }
            for (int k = 0; k < 3; ++k)
                planes[k][p] = static_cast<uint8_t>(value - 4 * k);
        }
    }
    if (data.Analyse() != CACD_STATE_GOOD) {
        std::fprintf(stderr, "the drawn pattern was not analysed as good\n");
        return 1;
    }
    auto ours = [&] {
        data.Analyse();
        g_sink = g_sink + data.m_CameraData[3].m_dSWU[0];
    };
    auto reference = [&] {
        unsigned long sum = 0;
        for (const uint8_t* plane : planes)
            for (int p = 0; p < kWidth; ++p)
                sum += plane[p];
        g_sink = g_sink + static_cast<double>(sum);
    };
    auto vectorPass = [&] {
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        int p = 0;
        for (; p + 16 <= kWidth; p += 16)
            for (const uint8_t* plane : planes)
                acc = _mm_add_epi64(acc,
                                    _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + p)), zero));
        unsigned long sum = static_cast<unsigned long>(_mm_cvtsi128_si64(acc)) +
                            static_cast<unsigned long>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
        for (; p < kWidth; ++p)
            for (const uint8_t* plane : planes)
                sum += plane[p];
        g_sink = g_sink + static_cast<double>(sum);
    };
    std::vector<double> ratios, vectorRatios;
    double oursTotal = 0, refTotal = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, reference);
        const auto [a2, v] = qlnbench::TimePair(r, ours, vectorPass);
        ratios.push_back(a / b);
        vectorRatios.push_back(a2 / v);
        oursTotal += a;
        refTotal += b;
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(vectorRatios.begin(), vectorRatios.end());
    std::printf("camera adjustment Analyse / plain sum of three lines (%d pixels, %d rounds): median %.2f "
                "(quartiles %.2f .. %.2f), mean times %.3f ms / %.3f ms; goal <= 30\n",
                kWidth, rounds, ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4],
                1e3 * oursTotal / rounds, 1e3 * refTotal / rounds);
    std::printf("against the SSE2 byte sums of the same lines: median %.2f (least %.2f, largest %.2f)\n",
                vectorRatios[vectorRatios.size() / 2], vectorRatios.front(), vectorRatios.back());
    std::printf("least and largest paired ratio against the plain sum: %.2f .. %.2f\n", ratios.front(), ratios.back());
    return 0;
}

// Lines per second of the stages' per-line work on 16-bit colour lines of
// 129 600 bytes (21 600 pixels), against memcpy of the same line and against
// the OpenCV operation that does the same work. Each round times the stage
// and its reference back to back (in alternating order); the median of the paired ratios (stage
// time / reference time), the quartiles and the extremes are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "pipeline/stages/kernels.h"

using namespace pipral::kernels;

namespace {
constexpr int kPixels = 21600, kSamples = kPixels * 3, kLines = 64, kRounds = 41;
// Only the stages whose name contains this text (the first argument) are timed.
const char* g_Only = "";

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(const char* name, const char* refName, const std::function<void()>& stage, const std::function<void()>& ref,
            int lines = kLines) {
    if (!std::strstr(name, g_Only)) return;
    stage();
    ref();  // warm up
    std::vector<double> ratios;
    double best = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        // the order alternates, so that neither side always finds the caches
        // as the other left them
        double a, b;
        if (r % 2 == 0) {
            a = Seconds(stage);
            b = Seconds(ref);
        } else {
            b = Seconds(ref);
            a = Seconds(stage);
        }
        ratios.push_back(a / b);
        best = std::min(best, a);
    }
    // the medians of the rounds of either order: far apart, the order (not
    // the stage) moves the figure
    std::vector<double> order[2];
    for (size_t i = 0; i < ratios.size(); ++i) order[i % 2].push_back(ratios[i]);
    for (auto& o : order) std::sort(o.begin(), o.end());
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-34s vs %-22s ratio median %.2f  (q1 %.2f, q3 %.2f, min %.2f, max %.2f)  %.0f lines/s"
                "  (stage first %.2f, reference first %.2f)\n",
                name, refName, ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4],
                ratios.front(), ratios.back(), lines / best, order[0][order[0].size() / 2],
                order[1][order[1].size() / 2]);
}

std::vector<uint16_t> RandomLines(size_t samples, int maxValue) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, maxValue);
    std::vector<uint16_t> v(samples);
    for (auto& x : v) x = static_cast<uint16_t>(d(rng));
    return v;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_Only = argv[1];
    const eCalcMode mode = HostCalcMode();
    const bool avx2 = HostHasAVX2();  // a few stages have AVX2 forms, chosen as the stages choose them
    // Each stage works on one thread; OpenCV would otherwise spread its
    // operations over every core and the ratios would measure the core count.
    cv::setNumThreads(1);
    std::printf("calculation mode %d, %d lines of %d bytes per timing, %d rounds\n", mode, kLines, kSamples * 2, kRounds);
    // kLines + 2 input lines so that neighbourhood filters have rows around each line.
    const auto in = RandomLines(static_cast<size_t>(kSamples) * (kLines + 2), 65535);
    std::vector<uint16_t> out(static_cast<size_t>(kSamples) * (kLines + 2));
    const auto line = [&](int l) { return in.data() + static_cast<size_t>(l) * kSamples; };
    const auto outLine = [&](int l) { return out.data() + static_cast<size_t>(l) * kSamples; };
    const auto memcpyLines = [&] {
        for (int l = 0; l < kLines; ++l) std::memcpy(outLine(l), line(l), kSamples * 2);
        benchmark::DoNotOptimize(out.data());
    };

    // camera delay: three cameras of 7200 pixels, delays 0, 6 and 13
    CDelayRing rings[3];
    const size_t camBytes = static_cast<size_t>(kSamples) * 2 / 3;
    const int delays[3] = {0, 6, 13};
    for (int c = 0; c < 3; ++c) rings[c].Setup(100, delays[c], camBytes, false);
    Report("camera delay", "memcpy", [&] {
        for (int l = 0; l < kLines; ++l)
            for (int c = 0; c < 3; ++c)
                rings[c].Push({reinterpret_cast<const uint8_t*>(line(l)) + c * camBytes, camBytes},
                              {reinterpret_cast<uint8_t*>(outLine(l)) + c * camBytes, camBytes});
        benchmark::DoNotOptimize(out.data());
    }, memcpyLines);

    const tCameraCut cuts[3] = {{7200, 0, 24}, {7200, 24, 24}, {7200, 24, 0}};
    Report("overlap removal", "memcpy", [&] {
        for (int l = 0; l < kLines; ++l)
            RemoveOverlap({reinterpret_cast<const uint8_t*>(line(l)), static_cast<size_t>(kSamples) * 2},
                          {reinterpret_cast<uint8_t*>(outLine(l)), static_cast<size_t>(kSamples) * 2}, cuts, 6);
        benchmark::DoNotOptimize(out.data());
    }, memcpyLines);
    const tCameraCut stitch[3] = {{7200, 0, 3}, {7200, 2, 3}, {7200, 2, 0}};
    Report("stitch (blend on)", "memcpy", [&] {
        for (int l = 0; l < kLines; ++l)
            StitchJoin<uint16_t>({line(l), static_cast<size_t>(kSamples)}, {outLine(l), static_cast<size_t>(kSamples)},
                                 stitch, 3, true, false);
        benchmark::DoNotOptimize(out.data());
    }, memcpyLines);

    CExposureSummer summer;
    summer.Setup(kSamples, 2);
    Report("multi-exposure sum (per input line)", "memcpy", [&] {
        for (int l = 0; l < kLines; ++l)
            summer.Add<uint16_t>({line(l), static_cast<size_t>(kSamples)}, {outLine(l), static_cast<size_t>(kSamples)}, mode);
        benchmark::DoNotOptimize(out.data());
    }, memcpyLines);

    // colour line delay: the stage's per-line work for one camera of the
    // line's 21 600 pixels, with the delays R 0, G 8, B 16 optical lines at
    // 600 dpi scanned at 200 dpi (R 21/11, G whole, B 11/21; whole delays 0, 3
    // and 5): the line goes into the colours' rings and the blended line out.
    const int opticalDelays[3] = {0, 8, 16};
    const auto ld = LineDelayWeights(opticalDelays, 600, 200);
    int ldWhole[3], ldWeight[3];
    for (int c = 0; c < 3; ++c) {
        ldWhole[c] = static_cast<int>(ld.c[c].delay);
        ldWeight[c] = ld.c[c].weight;
    }
    std::vector<uint8_t> ldBlock(CLineDelayPlanes::BytesNeeded(kPixels, ldWhole, ldWeight));
    CLineDelayPlanes ldRings;
    if (!ldRings.Setup(kPixels, ldWhole, ldWeight, ldBlock)) return 1;
    Report("colour line delay 16-bit", "memcpy", [&] {
        for (int l = 0; l < kLines; ++l)
            ldRings.Push({line(l), static_cast<size_t>(kSamples)}, {outLine(l), static_cast<size_t>(kSamples)}, mode);
        benchmark::DoNotOptimize(out.data());
    }, memcpyLines);

    // odd/even interpolation: the stage's per-line work, the line read where
    // it is and kept (in the same pass) in place of the previous line.
    const std::vector<uint8_t> bits(kSamples / 8 + 1, 0x55);
    std::vector<uint16_t> kept(static_cast<size_t>(kSamples));
    Report("odd/even interpolation", "memcpy", [&] {
        for (int l = 0; l < kLines; ++l) {
            const std::span<const uint16_t> cur(line(l), kSamples);
            const std::span<const uint16_t> prev(kept);
            const std::span<uint16_t> o(outLine(l), kSamples), keep(kept);
            if (mode >= eCalcSSE2 && avx2) InterpolateOddEven16AVX2(cur, prev, o, bits, 20, 12, keep);
            else if (mode >= eCalcSSE2) InterpolateOddEven16SSE2(cur, prev, o, bits, 20, 12, keep);
            else InterpolateOddEven16Normal(cur, prev, o, bits, 20, 12, keep);
        }
        benchmark::DoNotOptimize(out.data());
    }, memcpyLines);

    // odd/even reordering: the pixels of every segment of 1800 delivered odd
    // first, then even (as the line masks list them), put back in sensor
    // order; pixels of 6 bytes
    std::vector<int32_t> order(kPixels);
    for (int seg = 0; seg < kPixels; seg += 1800)
        for (int i = 0; i < 900; ++i) {
            order[static_cast<size_t>(seg + i)] = seg + 2 * i + 1;
            order[static_cast<size_t>(seg + 900 + i)] = seg + 2 * i;
        }
    Report("odd/even reordering", "memcpy", [&] {
        for (int l = 0; l < kLines; ++l)
            ReorderPixels({reinterpret_cast<const uint8_t*>(line(l)), static_cast<size_t>(kSamples) * 2},
                          {reinterpret_cast<uint8_t*>(outLine(l)), static_cast<size_t>(kSamples) * 2}, order, kPixels,
                          6, true);
        benchmark::DoNotOptimize(out.data());
    }, memcpyLines);

    Report("denoise", "memcpy", [&] {
        for (int l = 0; l < kLines; ++l) {
            const tDenoiseLines d{line(l), line(l + 1), line(l + 2), outLine(l)};
            if (mode >= eCalcSSE41) DenoiseZoneSSE41(d, 0, kSamples, 3);
            else DenoiseZoneNormal(d, 0, kSamples, 3);
        }
        benchmark::DoNotOptimize(out.data());
    }, memcpyLines);

    // Median against cv::medianBlur 3 × 3 on the same rows (an image of
    // kLines + 2 rows gives kLines inner rows; both filter every row).
    cv::Mat image(kLines + 2, kPixels, CV_16UC3, const_cast<uint16_t*>(in.data()));
    cv::Mat blurred;
    const auto median = [&] {
        for (int l = 0; l < kLines + 2; ++l) {
            const int a = std::max(l - 1, 0), c = std::min(l + 1, kLines + 1);
            const tDenoiseLines d{line(a), line(l), line(c), outLine(l)};
            if (mode >= eCalcSSE41) MedianZoneBest(d, 0, kSamples, 3);
            else MedianZoneNormal(d, 0, kSamples, 3);
        }
        benchmark::DoNotOptimize(out.data());
    };
    // The denoise filter reads the same nine neighbours as a 3 × 3 box
    // filter and corrects the centre towards their mean: cv::blur 3 × 3 is
    // the OpenCV operation of its kind (the mean alone, without the correction).
    const auto denoiseImage = [&] {
        for (int l = 0; l < kLines + 2; ++l) {
            const int a = std::max(l - 1, 0), c = std::min(l + 1, kLines + 1);
            const tDenoiseLines d{line(a), line(l), line(c), outLine(l)};
            if (mode >= eCalcSSE41) DenoiseZoneSSE41(d, 0, kSamples, 3);
            else DenoiseZoneNormal(d, 0, kSamples, 3);
        }
        benchmark::DoNotOptimize(out.data());
    };
    Report("denoise", "cv::blur 3x3", denoiseImage, [&] {
        cv::blur(image, blurred, cv::Size(3, 3));
        benchmark::DoNotOptimize(blurred.data);
    });
    Report("median 3x3", "cv::medianBlur 3x3", median, [&] {
        cv::medianBlur(image, blurred, 3);
        benchmark::DoNotOptimize(blurred.data);
    });
    Report("median 3x3", "memcpy", median, memcpyLines);

    // Grey against cv::cvtColor on the same lines.
    std::vector<uint16_t> grey(static_cast<size_t>(kPixels) * kLines);
    cv::Mat colourRows(kLines, kPixels, CV_16UC3, const_cast<uint16_t*>(in.data()));
    cv::Mat greyRows;
    const auto toGrey = [&] {
        for (int l = 0; l < kLines; ++l)
            Rgb2Grey<uint16_t>({line(l), static_cast<size_t>(kSamples)},
                               {grey.data() + static_cast<size_t>(l) * kPixels, static_cast<size_t>(kPixels)});
        benchmark::DoNotOptimize(grey.data());
    };
    Report("grey", "cv::cvtColor RGB2GRAY", toGrey, [&] {
        cv::cvtColor(colourRows, greyRows, cv::COLOR_RGB2GRAY);
        benchmark::DoNotOptimize(greyRows.data);
    });
    Report("grey", "memcpy", toGrey, memcpyLines);

    // Down-scaling by two in both directions against cv::resize INTER_AREA
    // (the same 64 input rows to 32 output rows of half the pixels). The
    // stage's per-line work: the first line of a pair is kept, the second
    // puts out the pair's line.
    CLineHalver halver;
    halver.Setup(kSamples, sizeof(uint16_t), CLineHalver::BestForm(mode));
    cv::Mat halved;
    const auto down = [&] {
        for (int l = 0; l < kLines; ++l)
            halver.Push<uint16_t>({line(l), static_cast<size_t>(kSamples)}, kPixels, 3,
                                  {outLine(l / 2), static_cast<size_t>(kSamples / 2)});
        benchmark::DoNotOptimize(out.data());
    };
    Report("down-scale by 2", "cv::resize INTER_AREA", down, [&] {
        cv::resize(colourRows, halved, cv::Size(kPixels / 2, kLines / 2), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(halved.data);
    });
    Report("down-scale by 2", "memcpy", down, memcpyLines);

    // Down-scaling by three in both directions (600 to 200 dpi) against
    // cv::resize INTER_AREA on the same 63 rows into 21: the stage's calls,
    // the first two lines of a block added to the sums, the third added and
    // put out, the other sums cleared for the next block.
    constexpr int kThirdLines = kLines / 3 * 3;
    std::vector<uint32_t> thirds[2] = {std::vector<uint32_t>(static_cast<size_t>(kPixels / 3 + 1) * 3, 0),
                                       std::vector<uint32_t>(static_cast<size_t>(kPixels / 3 + 1) * 3, 0)};
    int third = 0;
    const cv::Mat thirdRows = colourRows.rowRange(0, kThirdLines);
    Report("down-scale by 3", "cv::resize INTER_AREA", [&] {
        for (int l = 0; l + 2 < kThirdLines; l += 3) {
            for (int q = 0; q < 2; ++q)
                ScaleAccumulate<uint16_t>({line(l + q), static_cast<size_t>(kSamples)}, kPixels, 3, 3, thirds[third]);
            ScaleAccumulateInterpolate<uint16_t>({line(l + 2), static_cast<size_t>(kSamples)}, kPixels, 3, 3,
                                                 thirds[third], thirds[1 - third], true, kPixels / 3, 1.0f, 16, 9 * 256,
                                                 {outLine(l / 3), static_cast<size_t>(kSamples / 3)});
            third = 1 - third;
        }
        benchmark::DoNotOptimize(out.data());
    }, [&] {
        cv::resize(thirdRows, halved, cv::Size(kPixels / 3, kThirdLines / 3), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(halved.data);
    }, kThirdLines);
    return 0;
}

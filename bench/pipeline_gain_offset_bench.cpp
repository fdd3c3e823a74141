// The radiometric stages' per-line work on 16-bit colour lines of 129 600
// bytes (21 600 pixels), against OpenCV doing the same arithmetic:
// - black correction (per-colour offset and pedestal): cv::add of a scalar;
// - line gain/offset on the path a scan takes (8-bit samples in, 16-bit out,
//   with the dither of the stage's noise tables): cv::multiply of the 8-bit
//   line by a per-sample gain row into 16-bit, then cv::add of a per-sample
//   offset row; and on the full-width colour line of the scan (161 640
//   samples: 53 880 pixels) against Mat::convertTo(CV_16U, a, b) of the same
//   8-bit line (one gain and one offset for every sample, the least work an
//   8-bit in, 16-bit out scaling can be);
// - pixel gain/offset (per-sample offset and gain): cv::subtract of the
//   offset line, then cv::multiply by the gain line with a scale.
// Both sides read the same pre-made lines and calibration and write a line
// of the same size; each round times the two back to back (alternating which
// goes first) and the median of the paired ratios (ours / OpenCV) with the
// quartiles and extremes is printed. Single-threaded on both sides.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "pipeline/stages/gain_offset_kernels.h"
#include "pipeline/stages/kernels.h"
#include "paired_timing.h"

using namespace pipral::kernels;

namespace {
constexpr int kPixels = 21600, kSamples = kPixels * 3, kRounds = 61;
int kLines = 64;

using qlnbench::Seconds;

void Report(const char* name, const char* refName, const std::function<void()>& ours, const std::function<void()>& ref) {
    ours();
    ref();  // warm up
    std::vector<double> ratios;
    double best = 1e30, bestRef = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, ref);
        ratios.push_back(a / b);
        best = std::min(best, a);
        bestRef = std::min(bestRef, b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-26s vs %-30s ratio median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f)  %.0f vs %.0f lines/s\n", name,
                refName, ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4],
                ratios.front(), ratios.back(), kLines / best, kLines / bestRef);
}
}  // namespace

// Optional argument: lines per timing (64: from memory; 8: from the caches).
int main(int argc, char** argv) {
    if (argc > 1)
        kLines = std::max(1, std::atoi(argv[1]));
    std::printf("calculation mode %d, %d lines of %d bytes per timing, %d rounds\n", HostCalcMode(), kLines,
                kSamples * 2, kRounds);
    std::mt19937 rng(18);
    std::uniform_int_distribution<int> word(0, 65535), byte(0, 255);
    std::vector<uint16_t> in(static_cast<size_t>(kSamples) * kLines), out(in.size()), ref(in.size());
    for (auto& x : in) x = static_cast<uint16_t>(word(rng));
    std::vector<int16_t> noise(501, 0);
    std::vector<int32_t> indices(501, 0);
    const tDither dither{noise.data(), indices.data(), 0};
    auto samples = [&](int line) {
        tCameraSamples s;
        s.line = reinterpret_cast<const uint8_t*>(in.data() + static_cast<size_t>(line) * kSamples);
        s.is16Bit = true;
        s.first = 0;
        s.n = kSamples;
        s.colours = 3;
        return s;
    };
    auto row = [&](std::vector<uint16_t>& v, int line) {
        return cv::Mat(1, kPixels, CV_16UC3, v.data() + static_cast<size_t>(line) * kSamples);
    };

    // Black correction: out = x + 2560 - 2 * o per colour.
    const int16_t offsets[3] = {2560, 2600, 2700};
    const cv::Scalar blackAdd(2560 - 2 * offsets[0], 2560 - 2 * offsets[1], 2560 - 2 * offsets[2]);
    const bool sse2 = HostCalcMode() >= eCalcSSE2;
    Report(
        "black correction", "cv::add (scalar)",
        [&] {
            for (int l = 0; l < kLines; ++l)
                (sse2 ? BlackCorrectSSE2 : BlackCorrectNormal)(samples(l), dither, offsets, out.data() + static_cast<size_t>(l) * kSamples);
        },
        [&] {
            for (int l = 0; l < kLines; ++l) {
                cv::Mat dst = row(ref, l);
                cv::add(row(in, l), blackAdd, dst);
            }
        });

    // Line gain/offset, 8-bit in with dither: out = (64 x + noise - o) * g /
    // 8192 + 2560 per colour. The noise tables are made as the stage makes
    // them (values -32 ... 31, start indexes multiples of 3 up to 486, a new
    // random start every line).
    std::vector<uint8_t> in8(static_cast<size_t>(kSamples) * kLines);
    for (auto& x : in8) x = static_cast<uint8_t>(byte(rng));
    std::vector<int16_t> noise8(501);
    std::vector<int32_t> indices8(501);
    for (int i = 0; i < 167; ++i)
        noise8[3 * i] = noise8[3 * i + 1] = noise8[3 * i + 2] = static_cast<int16_t>(std::uniform_int_distribution<int>(-32, 31)(rng));
    for (int i = 0; i < 500; ++i) indices8[i] = std::uniform_int_distribution<int>(0, 162)(rng) * 3;
    // The stage lays out the runs of its noise tables in walking order.
    tDitherCycle cycle8;
    MakeDitherCycle(noise8.data(), indices8.data(), cycle8);
    std::vector<int64_t> starts(static_cast<size_t>(kLines));
    for (auto& st : starts) st = std::uniform_int_distribution<int>(0, 65534)(rng) * 3;
    tLineGain g;
    g.kind = eKeepPedestal;
    for (int c = 0; c < 3; ++c) {
        g.o[c] = static_cast<int16_t>(600 + 20 * c);
        g.g[c] = static_cast<int16_t>(17294 - 300 * c);
        g.f[c] = g.g[c];
    }
    // OpenCV: the gain and the offset as per-sample rows, gain 256 / 16384
    // and the offset and pedestal folded into one row.
    std::vector<uint16_t> gainRow(kSamples), offsetRow(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        gainRow[i] = static_cast<uint16_t>(g.g[i % 3] / 64);
        offsetRow[i] = static_cast<uint16_t>(2560 + 4 * (i % 3));
    }
    const cv::Mat gainMat8(1, kSamples, CV_16UC1, gainRow.data()), offsetMat8(1, kSamples, CV_16UC1, offsetRow.data());
    cv::Mat tmp(1, kSamples, CV_16UC1);
    const tLineGainForm lineGain = sse2 ? BestLineGainForm() : LineGainNormal;
    Report(
        "line gain/offset 8-bit", "cv::multiply + cv::add (rows, 8U->16U)",
        [&] {
            for (int l = 0; l < kLines; ++l) {
                tCameraSamples s;
                s.line = in8.data() + static_cast<size_t>(l) * kSamples;
                s.is16Bit = false;
                s.n = kSamples;
                s.colours = 3;
                const tDither d{noise8.data(), indices8.data(), starts[static_cast<size_t>(l)], &cycle8};
                lineGain(s, d, g, out.data() + static_cast<size_t>(l) * kSamples);
            }
        },
        [&] {
            for (int l = 0; l < kLines; ++l) {
                const cv::Mat src(1, kSamples, CV_8UC1, in8.data() + static_cast<size_t>(l) * kSamples);
                cv::multiply(src, gainMat8, tmp, 1.0, CV_16U);
                cv::Mat dst(1, kSamples, CV_16UC1, ref.data() + static_cast<size_t>(l) * kSamples);
                cv::add(tmp, offsetMat8, dst);
            }
        });
    {
        // The full-width scan's line: 161 640 samples, 16 lines a timing (from
        // memory: 7.8 MB in and out).
        constexpr int kWide = 161640, kWideLines = 16;
        std::vector<uint8_t> wideIn(static_cast<size_t>(kWide) * kWideLines);
        for (auto& x : wideIn) x = static_cast<uint8_t>(byte(rng));
        std::vector<uint16_t> wideOut(wideIn.size()), wideRef(wideIn.size());
        const int saved = kLines;
        kLines = kWideLines;
        Report(
            "line gain/offset 8-bit 161640", "Mat::convertTo(CV_16U, a, b)",
            [&] {
                for (int l = 0; l < kWideLines; ++l) {
                    tCameraSamples s;
                    s.line = wideIn.data() + static_cast<size_t>(l) * kWide;
                    s.is16Bit = false;
                    s.n = kWide;
                    s.colours = 3;
                    const tDither d{noise8.data(), indices8.data(), starts[static_cast<size_t>(l) % starts.size()],
                                    &cycle8};
                    lineGain(s, d, g, wideOut.data() + static_cast<size_t>(l) * kWide);
                }
            },
            [&] {
                for (int l = 0; l < kWideLines; ++l) {
                    const cv::Mat src(1, kWide, CV_8UC1, wideIn.data() + static_cast<size_t>(l) * kWide);
                    cv::Mat dst(1, kWide, CV_16UC1, wideRef.data() + static_cast<size_t>(l) * kWide);
                    src.convertTo(dst, CV_16U, 256.0 * 17294.0 / 16384.0 / 2.0, 2560.0);
                }
            });
        kLines = saved;
    }
    cv::Mat tmp3(1, kPixels, CV_16UC3);

    // Pixel gain/offset: out = (x - offset) * gain / 4096 per sample; OpenCV
    // gets the calibration as 16-bit lines, ours as the stage's byte planes.
    std::vector<uint8_t> gh(kSamples), gl(kSamples), oh(kSamples), ol(kSamples);
    std::vector<uint16_t> gainLine(kSamples), offsetLine(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const int gw = 3500 + byte(rng) * 4, ow = byte(rng) * 8;
        gh[i] = static_cast<uint8_t>(gw >> 8);
        gl[i] = static_cast<uint8_t>(gw & 255);
        oh[i] = static_cast<uint8_t>(ow >> 8);
        ol[i] = static_cast<uint8_t>(ow & 255);
        gainLine[i] = static_cast<uint16_t>(gw);
        offsetLine[i] = static_cast<uint16_t>(ow >> 2);
    }
    tPixelCalibration cal{gh.data(), gl.data(), oh.data(), ol.data(), 2, 0};
    std::vector<uint16_t> gainWords(kSamples), groupOffsets(kSamples);  // made by the stage once per scan
    MakePixelWords(cal, true, kSamples, gainWords.data(), groupOffsets.data());
    cal.gainWords = gainWords.data();
    cal.groupOffsets = groupOffsets.data();
    const cv::Mat gainMat(1, kPixels, CV_16UC3, gainLine.data()), offsetMat(1, kPixels, CV_16UC3, offsetLine.data());
    Report(
        "pixel gain/offset", "cv::subtract + cv::multiply (lines)",
        [&] {
            for (int l = 0; l < kLines; ++l)
                (sse2 ? BestPixelGainOffsetForm() : PixelGainOffsetNormal)(samples(l), cal, out.data() + static_cast<size_t>(l) * kSamples);
        },
        [&] {
            for (int l = 0; l < kLines; ++l) {
                cv::subtract(row(in, l), offsetMat, tmp3);
                cv::Mat dst = row(ref, l);
                cv::multiply(tmp3, gainMat, dst, 1.0 / 4096);
            }
        });
    std::printf("checksum %u %u\n", out[12345], ref[12345]);
    return 0;
}

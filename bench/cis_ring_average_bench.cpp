// The light current calibration's ring average: 30 interleaved colour lines
// of the full-size optical preset ("cis-full", six cameras at 1200 dpi) into
// three per-pixel average arrays, written back as bytes into the colour line
// buffers, against OpenCV doing the same work (cv::split, cv::reduce into
// CV_32S, scaling into doubles, convertTo bytes). Rounds alternate which side
// goes first; prints the median of the paired ratios (ours / OpenCV's).
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "cis/LightCurrentCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "paired_timing.h"

namespace {

int FullPresetPixels()
{
    qlnemu::ScannerSettings settings;
    if (!qlnemu::ApplyOpticsPreset("cis-full", settings))
        return 0;
    const auto config = qlnemu::OpticsConfigOf(settings);
    const qlnemu::optics::COpticalModel model(
        config, qlnemu::optics::CSheet::Make(qlnemu::optics::SheetKind::Calibration, config.cameras * config.cameraInch));
    int pixels = 0;
    for (int c = 0; c < config.cameras; ++c)
        pixels += model.PixelCount(c, config.opticalDpi);
    return pixels;
}

}  // namespace

int main()
{
    const int pixels = FullPresetPixels();
    if (pixels <= 0) {
        std::fprintf(stderr, "no full-size preset\n");
        return 1;
    }
    constexpr int kLines = CLightCurrentCalibration::kRingLines;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);

    CLightCurrentCalibration cal(nullptr, 0.9);
    cal.m_iPixelCount = pixels;
    cal.m_iLineBytes = 3 * pixels;
    cal.m_RingBuffer.assign(kLines, std::vector<uint8_t>(static_cast<size_t>(3 * pixels)));
    for (auto& line : cal.m_RingBuffer)
        for (uint8_t& b : line)
            b = static_cast<uint8_t>(byte(random));
    for (auto& a : cal.m_Average)
        a.assign(static_cast<size_t>(pixels), 0.0);
    cal.m_ContScan.AllocateLineBuffers(pixels);

    // The same lines as one 30 x pixels picture of three channels.
    cv::Mat lines(kLines, pixels, CV_8UC3);
    for (int i = 0; i < kLines; ++i)
        std::copy(cal.m_RingBuffer[static_cast<size_t>(i)].begin(), cal.m_RingBuffer[static_cast<size_t>(i)].end(),
                  lines.ptr<uint8_t>(i));
    std::vector<cv::Mat> planes;
    cv::Mat sums[3], averages[3], bytes[3];

    auto ours = [&] { cal.AverageRingBuffer(); };
    auto opencv = [&] {
        cv::split(lines, planes);
        for (int k = 0; k < 3; ++k) {
            cv::reduce(planes[static_cast<size_t>(k)], sums[k], 0, cv::REDUCE_SUM, CV_32S);
            sums[k].convertTo(averages[k], CV_64F, 1.0 / kLines);
            averages[k].convertTo(bytes[k], CV_8U);
        }
    };
    // Both sides agree (OpenCV rounds to the nearest byte where the
    // calibration cuts, so they differ by at most one).
    ours();
    opencv();
    int worst = 0;
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < pixels; ++p)
            worst = std::max(worst, std::abs(bytes[k].at<uint8_t>(0, p) - cal.m_ContScan.GetColorBuffer(k)[p]));
    if (worst > 1) {
        std::fprintf(stderr, "the two averages differ by %d\n", worst);
        return 1;
    }

    constexpr int kRounds = 201;
    std::vector<double> ratios;
    double bestOurs = 1e9;
    double bestRef = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto [a, b] = qlnbench::TimePair(round, ours, opencv);
        ratios.push_back(a / b);
        bestOurs = std::min(bestOurs, a);
        bestRef = std::min(bestRef, b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("AverageRingBuffer (%d lines x %d pixels) vs OpenCV split/reduce/convertTo: ratio median %.2f "
                "(q1 %.2f, q3 %.2f)  best %.3f ms vs %.3f ms  goal: at most 1.00\n",
                kLines, pixels, ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4],
                bestOurs * 1e3, bestRef * 1e3);
    return ratios[ratios.size() / 2] <= 1.0 ? 0 : 2;
}

// The summing and rounded averaging of the CIS calibration line scan: 50
// camera-mode colour lines of the full-size optical preset (six cameras at
// 1200 dpi, rendered once by the emulator's optical model) added into 32-bit
// sums and divided with rounding into the red, green and blue averages, as
// the line scan does it, against cv::reduce (REDUCE_SUM into CV_32S) of the
// same 50 lines plus the same rounded division. The two sides alternate;
// the note gives the median of the paired ratios (ours / OpenCV, goal: at
// most 1) and its spread.
//
//   qln_bench_cis_line_average [rounds]
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cis/LineSums.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "paired_timing.h"

using namespace qlnemu;

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    constexpr int kLines = 50;
    cv::setNumThreads(1);

    ScannerSettings settings;
    ApplyOpticsPreset("cis-full", settings);
    const optics::OpticsConfig config = OpticsConfigOf(settings);
    const optics::COpticalModel model(config, optics::CSheet::Make(optics::SheetKind::Calibration,
                                                                   config.cameras * config.cameraInch));
    const optics::SensorState state = model.DefaultState();
    optics::LineRequest request;
    request.dpiX = request.dpiY = config.opticalDpi;
    const auto bytes = static_cast<size_t>(model.LineBytes(request));
    const size_t width = bytes / 3;
    std::vector<uint8_t> block(bytes * kLines);
    for (int k = 0; k < kLines; ++k) {
        request.row = 8.5 + k / static_cast<double>(config.opticalDpi);
        model.RenderLine(request, state, std::span<uint8_t>(block.data() + k * bytes, bytes));
    }

    std::vector<uint32_t> sums(bytes);
    std::vector<uint8_t> red(width), green(width), blue(width);
    uint8_t* const out[3] = {red.data(), green.data(), blue.data()};
    auto ours = [&] {
        std::fill(sums.begin(), sums.end(), 0u);
        cis::AddLines(sums.data(), block.data(), bytes, kLines);
        cis::StoreRoundedMeans(sums.data(), width, 3, kLines, out);
    };

    const cv::Mat lines(kLines, static_cast<int>(bytes), CV_8U, block.data());
    cv::Mat reduced;
    std::vector<uint8_t> means(bytes);
    auto reference = [&] {
        cv::reduce(lines, reduced, 0, cv::REDUCE_SUM, CV_32S);
        const int32_t* s = reduced.ptr<int32_t>(0);
        for (size_t i = 0; i < bytes; ++i)
            means[i] = static_cast<uint8_t>((static_cast<uint32_t>(s[i]) + kLines / 2) / kLines);
    };

    ours();
    reference();
    for (size_t p = 0; p < width; ++p)
        if (red[p] != means[3 * p] || green[p] != means[3 * p + 1] || blue[p] != means[3 * p + 2]) {
            std::printf("averages differ at pixel %zu\n", p);
            return 1;
        }

    const qlnbench::PairedRatios timed = qlnbench::TimeRounds(rounds, ours, reference);
    const std::vector<double>& ratios = timed.ratios;
    const double oursTotal = timed.oursSeconds;
    std::printf("%d colour lines of %zu pixels (%d cameras at %d dpi), sum form %s\n", kLines, width,
                config.cameras, config.opticalDpi, cis::BestSumForm() == cis::SumForm::SSE2 ? "SSE2" : "plain");
    std::printf("time ratio ours / cv::reduce + division: median %.3f (min %.3f, max %.3f) over %d rounds\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back(), rounds);
    std::printf("ours: %.2f ms a scan\n", 1000.0 * oursTotal / rounds);
    return 0;
}

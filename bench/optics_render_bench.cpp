// Camera-mode colour lines of the full-size optical preset (six cameras at
// 1200 dpi: sheet, response, front end, noise, rounding and clipping)
// rendered by the emulator's optical model, against OpenCV doing the same
// per-sample arithmetic on lines of the same size: reflectance x response x
// light-and-gain, plus dark and offset, plus a normal deviate (cv::randn)
// scaled per sample, converted to bytes with saturation. OpenCV gets the
// reflectance of every line ready-made (the sheet's footprints cost it
// nothing), so the comparison is at least fair to it. The two sides
// alternate; the note gives the median of the paired ratios, its spread and
// our lines per second against the scanner's 800.
//
//   qln_bench_optics_render [rounds] [lines per round]
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "paired_timing.h"

using namespace qlnemu;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    cv::setNumThreads(1);  // one thread a side: the model renders a line on one thread

    ScannerSettings settings;
    ApplyOpticsPreset("cis-full", settings);
    const optics::OpticsConfig config = OpticsConfigOf(settings);
    const optics::COpticalModel model(config, optics::CSheet::Make(optics::SheetKind::Calibration,
                                                                   config.cameras * config.cameraInch));
    const optics::SensorState state = model.DefaultState();
    optics::LineRequest request;
    request.dpiX = request.dpiY = config.opticalDpi;
    request.row = 1.6;  // through the label, moving one line at a time
    const auto bytes = static_cast<int>(model.LineBytes(request));
    std::vector<std::uint8_t> line(static_cast<std::size_t>(bytes));

    // OpenCV's inputs, the same size as one of our lines: per sample the
    // reflectance (of each line), the response, the light times the gain, the
    // dark level times the gain plus the offset, and the noise's deviation.
    std::vector<cv::Mat> reflectance;
    for (int i = 0; i < lines; ++i) {
        cv::Mat r(1, bytes, CV_32F);
        for (int k = 0; k < bytes; ++k) r.at<float>(k) = 0.2f + 0.7f * static_cast<float>((k * 7 + i) % 97) / 97.0f;
        reflectance.push_back(r);
    }
    cv::Mat response(1, bytes, CV_32F), lightGain(1, bytes, CV_32F), darkOffset(1, bytes, CV_32F),
        sigma(1, bytes, CV_32F);
    for (int k = 0; k < bytes; ++k) {
        response.at<float>(k) = 1.0f + 0.01f * static_cast<float>(k % 13 - 6);
        lightGain.at<float>(k) = 230.0f;
        darkOffset.at<float>(k) = 14.5f;
        sigma.at<float>(k) = 2.4f;
    }
    cv::Mat a, b, noise(1, bytes, CV_32F), out;

    auto ours = [&] {
        for (int i = 0; i < lines; ++i) {
            request.line = static_cast<std::uint64_t>(i);
            request.row = 1.6 + static_cast<double>(i) / request.dpiY;
            model.RenderLine(request, state, line);
        }
    };
    auto theirs = [&] {
        for (int i = 0; i < lines; ++i) {
            cv::multiply(reflectance[static_cast<std::size_t>(i)], response, a);
            cv::multiply(a, lightGain, a);
            cv::add(a, darkOffset, a);
            cv::randn(noise, 0.0, 1.0);
            cv::multiply(noise, sigma, b);
            cv::add(a, b, a);
            a.convertTo(out, CV_8U);
        }
    };
    ours();
    theirs();
    std::vector<double> ratios, oursSeconds;
    for (int r = 0; r < rounds; ++r) {
        const auto [o, t] = qlnbench::TimePair(r, ours, theirs);
        ratios.push_back(o / t);
        oursSeconds.push_back(o);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(oursSeconds.begin(), oursSeconds.end());
    const double median = ratios[ratios.size() / 2];
    const double perSecond = lines / oursSeconds[oursSeconds.size() / 2];
    std::printf("optical model lines of %d bytes (%d cameras at %d dpi, colour)\n", bytes, config.cameras,
                config.opticalDpi);
    std::printf("time ratio model / OpenCV: median %.3f (min %.3f, max %.3f) over %d rounds of %d lines\n", median,
                ratios.front(), ratios.back(), rounds, lines);
    std::printf("model: %.0f lines per second, %.2f x the scanner's 800\n", perSecond, perSecond / 800.0);
    return 0;
}

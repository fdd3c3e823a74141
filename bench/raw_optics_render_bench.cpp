// Raw colour lines of the pipeline CIS model with the fewest cameras at its
// optical resolution (family 12: three cameras of three segments, 24 inch,
// 1200 dpi, every sensor position selected) drawn through the optical model
// of the light current preset (sheet, LEDs at their drives, response, dark
// level, the front ends of the line, noise, rounding), against memcpy of a
// line of the same size. Two places on the calibration sheet: plain paper
// and the label's rows (hundreds of printed cells). The two sides
// alternate; the note gives the median of the paired ratios and our lines
// per second.
//
//   qln_bench_raw_optics_render [rounds] [lines per round]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/pipeline_model.h"
#include "emulator/raw_layout.h"
#include "emulator/scanner_emulator.h"
#include "paired_timing.h"

using namespace qlnemu;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    const auto pipeline = CPipelineModel::ForFamily(12);
    if (!pipeline) {
        std::printf("no pipeline model of family 12\n");
        return 1;
    }
    ScannerSettings settings;
    ApplyOpticsPreset("cis-current", settings);
    optics::OpticsConfig config = OpticsConfigOf(settings);
    config.cameras = pipeline->Cameras();
    config.cameraInch = pipeline->WidthUnits() / 1200.0 / config.cameras;
    config.opticalDpi = pipeline->OpticalDpi();
    optics::SheetOptions sheet;
    sheet.cameraInch = config.cameraInch;
    auto model = std::make_shared<const optics::COpticalModel>(
        config, optics::CSheet::Make(optics::SheetKind::Calibration, pipeline->WidthUnits() / 1200.0, sheet));
    const optics::SensorState state = model->DefaultState();

    struct Place {
        const char* name;
        std::uint32_t offsetY;  // 1/1200 inch
    };
    const Place places[] = {{"plain paper", 12 * 1200}, {"label rows", static_cast<std::uint32_t>(1.6 * 1200)}};
    for (const Place& place : places) {
        RawScanSetup setup;
        setup.modeDpi = pipeline->OpticalDpi();
        setup.colour = true;
        setup.bytesPerSample = 1;
        setup.dpiY = static_cast<std::uint16_t>(setup.modeDpi);
        setup.offsetY = place.offsetY;
        setup.lines = static_cast<std::uint64_t>(lines);
        const std::vector<std::vector<std::uint8_t>> memory(static_cast<std::size_t>(pipeline->Cameras()),
                                                            std::vector<std::uint8_t>(8192, 0xFF));
        RawOptics optics;
        optics.model = model;
        for (std::size_t c = 0; c < optics::kMaxCameras; ++c) optics.drives[c] = optics.panDrives[c] = state.drives[c];
        auto frontEnd = std::make_shared<CAnalogFrontEnd>(pipeline->Cameras(), state.frontEnd);
        const CRawLineLayout layout(pipeline, setup, memory, frontEnd, optics);
        const std::size_t bytes = static_cast<std::size_t>(layout.BytesPerLine());
        std::vector<std::uint8_t> line(bytes), source(bytes, 0x5A), copy(bytes);

        auto ours = [&] {
            for (int i = 0; i < lines; ++i) layout.RenderLine(static_cast<std::uint64_t>(i), line);
        };
        auto theirs = [&] {
            for (int i = 0; i < lines; ++i) {
                source[static_cast<std::size_t>(i) % bytes] = static_cast<std::uint8_t>(i);
                std::memcpy(copy.data(), source.data(), bytes);
                asm volatile("" : : "r"(copy.data()) : "memory");
            }
        };
        ours();
        theirs();
        std::vector<double> ratios, oursSeconds;
        for (int r = 0; r < rounds; ++r) {
            const auto [o, t] = qlnbench::TimePair(r, ours, theirs);
            ratios.push_back(o / std::max(t, 1e-12));
            oursSeconds.push_back(o);
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(oursSeconds.begin(), oursSeconds.end());
        const double perSecond = lines / oursSeconds[oursSeconds.size() / 2];
        std::printf("%s: raw lines of %zu bytes (family 12, %d cameras at %d dpi, colour)\n", place.name, bytes,
                    pipeline->Cameras(), setup.modeDpi);
        std::printf("  time ratio model / memcpy: median %.0f (min %.0f, max %.0f) over %d rounds of %d lines\n",
                    ratios[ratios.size() / 2], ratios.front(), ratios.back(), rounds, lines);
        std::printf("  model: %.0f lines per second\n", perSecond);
    }
    return 0;
}

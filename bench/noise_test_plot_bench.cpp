// The noise test view's plot control redrawing 100 000 samples per plane
// (CNoiseTestControl::Redraw: profile, grid, the 5 % band, the marks and
// their labels into its cached image) against the noise check dialog's
// DrawProfile with its marks on the same samples in a plot of the same size:
// one drawing path in two forms. Rounds alternate which side goes first;
// printed are the mean time per redraw (goal: below 10 ms) and the median of
// the paired ratios (goal: within 1.2). Offscreen.
// Arguments: rounds (default 21).
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "paired_timing.h"
#include "viewer/NoiseFile.h"
#include "viewer/NoiseTestData.h"
#include "viewer/dialogs/NoiseCheckDlg.h"
#include "viewer/dialogs/NoiseTestControl.h"

using namespace qln::viewer;

namespace {

constexpr int kSamples = 100000;
constexpr int kBatch = 10;
volatile int g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qargc = 1;
    char name[] = "qln_bench_noise_test_plot";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);

    // A colour measurement: green holds the samples the plots draw.
    NoiseData data;
    data.count = kSamples;
    data.colour = true;
    data.width = 10.0;
    std::mt19937 random(19);
    for (auto& plane : data.planes) {
        plane.resize(kSamples);
        for (int i = 0; i < kSamples; ++i)
            plane[static_cast<size_t>(i)] = static_cast<uint8_t>(192 + random() % 16);
        // Runs of two samples: the noise test view marks no dip of one.
        for (int i = 0; i + 1 < kSamples; i += 311)
            plane[static_cast<size_t>(i)] = plane[static_cast<size_t>(i) + 1] = static_cast<uint8_t>(i % 2 ? 150 : 240);
    }
    const std::vector<uint8_t> bytes = NoiseFileBytes(data);
    const std::string path = (std::filesystem::temp_directory_path() / "qln_bench_noise_test.bin").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    CNCTest_Dialog check;
    if (!check.SetFile(path))
        return 1;
    check.SelectColour(1);
    const int W = check.PlotWidth(), H = check.PlotHeight();

    NoiseTestData record;
    if (!record.LoadBytes(bytes))
        return 1;
    record.selectedColour = kNoiseTestGreen;
    CNoiseTestControl control;
    control.setFixedSize(W, H);
    control.StoreWindowRect();
    control.m_pData = &record;
    control.m_iUnit = NoiseUnit::SU;
    std::filesystem::remove(path);

    auto ours = [&] {
        for (int i = 0; i < kBatch; ++i)
            control.Redraw();
        g_sink = g_sink + static_cast<int>(control.MemoryImage()->pixel(W / 2, H / 2) & 0xFF);
    };
    size_t checkMarks = 0;
    auto theirs = [&] {
        for (int i = 0; i < kBatch; ++i) {
            NoisePlot plot;
            const QImage image = check.DrawProfile(&plot);
            checkMarks = plot.marks.size();
            g_sink = g_sink + static_cast<int>(image.pixel(W / 2, H / 2) & 0xFF);
        }
    };
    ours();
    theirs();
    const qlnbench::PairedRatios r = qlnbench::TimeRounds(rounds, ours, theirs);
    const size_t n = r.ratios.size();
    const double perRedraw = r.oursSeconds / rounds / kBatch;
    std::printf("noise test plot, %d samples in %d x %d, %zu marks (noise check: %zu): %.3f ms per redraw (mean) "
                "(goal below 10 ms)\n",
                kSamples, W, H, control.LastPlot().marks.size(), checkMarks, perRedraw * 1e3);
    std::printf("CNoiseTestControl::Redraw / CNCTest_Dialog::DrawProfile median %.2f (q1 %.2f, q3 %.2f, min %.2f, "
                "max %.2f), %d rounds of %d (goal within 1.2)\n",
                r.Median(), r.ratios[n / 4], r.ratios[3 * n / 4], r.ratios.front(), r.ratios.back(), rounds, kBatch);
    std::fflush(stdout);
    return perRedraw < 10e-3 && r.Median() <= 1.2 ? (g_sink == -1 ? 1 : 0) : 2;
}

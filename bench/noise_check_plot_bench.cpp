// The noise check plot of 100 000 samples in 1 200 columns (DrawNoisePlot:
// the profile, the inverted grid, the band lines, the runs outside the band
// and their triangles) against std::minmax_element over the same column
// ranges writing the same two lines per column into a picture of the same
// size, plus one plain pass finding the runs. Rounds alternate which side
// goes first; printed are the mean time per redraw (goal: below 10 ms) and
// the median of the paired ratios (goal: within 1.5).
// Arguments: rounds (default 21).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "paired_timing.h"
#include "viewer/NoiseFile.h"

using namespace qln::viewer;

namespace {

constexpr int kSamples = 100000;
constexpr int kPlotWidth = 1200;
constexpr int kPlotHeight = 300;
constexpr int kBatch = 20;
volatile int g_sink = 0;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    NoiseData data;
    data.count = kSamples;
    data.width = 10.0;
    std::vector<uint8_t>& plane = data.planes[1];
    plane.resize(kSamples);
    std::mt19937 random(19);
    for (int i = 0; i < kSamples; ++i)
        plane[static_cast<size_t>(i)] = static_cast<uint8_t>(192 + random() % 16);
    // A few hundred runs outside the band.
    for (int i = 0; i < kSamples; i += 311)
        plane[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 2 ? 150 : 240);

    std::vector<uint32_t> ours;
    size_t marks = 0;
    auto draw = [&] {
        for (int i = 0; i < kBatch; ++i) {
            const NoisePlot plot = DrawNoisePlot(data, 1, 0, 100, 1, 5, kPlotWidth, kPlotHeight, ours);
            marks = plot.marks.size();
        }
        g_sink = g_sink + static_cast<int>(ours[ours.size() / 2] & 0xFF);
    };

    std::vector<uint32_t> theirs;
    size_t runs = 0;
    auto plain = [&] {
        for (int i = 0; i < kBatch; ++i) {
            theirs.assign(static_cast<size_t>(kPlotWidth) * kPlotHeight, 0xFFFFFFu);
            const double s = static_cast<double>(kSamples) / kPlotWidth;
            double p = 0;
            for (int x = 0; x < kPlotWidth; ++x, p += s) {
                const long long a = static_cast<long long>(p);
                const long long b = std::min<long long>(static_cast<long long>(p + s), kSamples);
                const auto [mn, mx] = std::minmax_element(plane.begin() + a, plane.begin() + std::max(b, a + 1));
                const int top = (256 - *mx) * kPlotHeight / 256, bottom = (256 - *mn) * kPlotHeight / 256;
                for (int y = 0; y < top; ++y)
                    theirs[static_cast<size_t>(y) * kPlotWidth + static_cast<size_t>(x)] = 0;
                for (int y = top; y < bottom; ++y)
                    theirs[static_cast<size_t>(y) * kPlotWidth + static_cast<size_t>(x)] = 0x646464u;
            }
            long long sum = 0;
            for (uint8_t v : plane)
                sum += v;
            const int avg = static_cast<int>(sum / kSamples);
            const int lower = 95 * avg / 100, upper = 105 * avg / 100;
            size_t n = 0;
            bool below = false, above = false;
            for (uint8_t v : plane) {
                if (!below && v < lower)
                    ++n;
                if (!above && v > upper)
                    ++n;
                below = v < lower;
                above = v > upper;
            }
            runs = n;
        }
        g_sink = g_sink + static_cast<int>(theirs[theirs.size() / 2] & 0xFF);
    };
    draw();
    plain();
    if (marks != runs) {
        std::fprintf(stderr, "the plot marked %zu runs, the plain pass found %zu\n", marks, runs);
        return 1;
    }
    const qlnbench::PairedRatios r = qlnbench::TimeRounds(rounds, draw, plain);
    const size_t n = r.ratios.size();
    const double perRedraw = r.oursSeconds / rounds / kBatch;
    std::printf("noise check plot, %d samples in %d x %d, %zu marks: %.3f ms per redraw (mean) (goal below 10 ms)\n",
                kSamples, kPlotWidth, kPlotHeight, marks, perRedraw * 1e3);
    std::printf("DrawNoisePlot / minmax_element + run pass median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f), "
                "%d rounds of %d (goal within 1.5)\n",
                r.Median(), r.ratios[n / 4], r.ratios[3 * n / 4], r.ratios.front(), r.ratios.back(), rounds, kBatch);
    std::fflush(stdout);
    return perRedraw < 10e-3 && r.Median() <= 1.5 ? (g_sink == -1 ? 1 : 0) : 2;
}

// The light-profile viewer's scaled plot of a 60 000-value profile in 1 200
// columns (CView_LPF_Dialog::DrawProfile) against std::minmax_element over
// the same column ranges plus the same drawing (frame, two lines per column,
// the inverted grid) written out plainly. Rounds alternate which side goes
// first; printed are the mean time per redraw (goal: below 10 ms) and the
// median of the paired ratios (goal: within 1.5).
// Arguments: rounds (default 21).
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "controls/Gdi.h"
#include "environment/ConHeader.h"
#include "paired_timing.h"
#include "viewer/dialogs/ViewLpfDlg.h"

using namespace qln::viewer;
using namespace qln::controls;

namespace {

// 60 000 values over 1 200 columns give exactly 50 per column, so the running column position in
// the plain drawing adds up without rounding error.
constexpr int kValues = 60000;
constexpr int kPlotWidth = 1200;
constexpr int kPlotHeight = 300;
constexpr int kBatch = 20;
// Both sides add a pixel of their result here; being volatile, it keeps the drawing's outcome in
// use.
volatile int g_sink = 0;

}  // namespace

// The dialog reads the profile back from a temporary file while the plain side draws straight from
// the vector, so equal pictures also show that the values were loaded unchanged.
int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is raised to 3, as are 1 and 2.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to these, so they must outlive it.
    int qtArgc = 1;
    char name[] = "qln_bench_view_lpf_draw";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    // Values alternate every 1000 between 120-179 and 180-239, so they fit a byte, and each band
    // spans 20 columns. The fixed seed repeats the same profile in every run.
    std::vector<uint8_t> values(kValues);
    std::mt19937 random(11);
    for (int i = 0; i < kValues; ++i)
        values[static_cast<size_t>(i)] = static_cast<uint8_t>(120 + 60 * ((i / 1000) % 2) + static_cast<int>(random() % 60));
    CConHeader h;
    h.AddLightProfileSection();
    h.AddDataPointerLine();
    h.AddLine("ColorScanner=FALSE");
    h.AddLine("Color=Green");
    h.AddLine("CameraUsed=All");
    h.AddLine("CameraCount=4");
    h.AddLine("Corrected=TRUE");
    h.AddLine("Generation=5");
    (void)h.SetDataPointer();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("view_lpf_bench_" + std::to_string(::getpid()) + ".con")).string();
    {
        // The inner scope closes the stream, so the whole file is written before the dialog opens
        // it.
        std::ofstream out(path, std::ios::binary);
        out << h.Header();
        out.write(reinterpret_cast<const char*>(values.data()), kValues);
    }
    CView_LPF_Dialog dialog;
    dialog.SetBrandIndexSource([] { return 0; });
    dialog.SetFileName(path);
    const bool loaded = dialog.OnInitDialog();
    // Removed before the result is checked, so a failed load leaves no file behind either.
    std::filesystem::remove(path);
    if (!loaded) {
        std::fprintf(stderr, "the profile was not loaded\n");
        return 1;
    }
    dialog.OnSize(kPlotWidth + 40, kPlotHeight + 40);

    QImage ours(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    auto draw = [&] {
        QPainter dc(&ours);
        for (int i = 0; i < kBatch; ++i)
            dialog.DrawProfile(dc, kPlotWidth, kPlotHeight);
        // Painting must have ended before the image's pixel is read.
        dc.end();
        g_sink = g_sink + static_cast<int>(ours.pixel(kPlotWidth / 2, kPlotHeight / 2) & 0xFF);
    };

    QImage theirs(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    const double u = static_cast<double>(kValues) / kPlotWidth;
    auto plain = [&] {
        QPainter dc(&theirs);
        for (int i = 0; i < kBatch; ++i) {
            BeginGdiState(dc);
            GdiRectangle(dc, 0, 0, kPlotWidth, kPlotHeight);
            const QPen black = MakePen(PS_SOLID, Rgb(0, 0, 0), 1), grey = MakePen(PS_SOLID, Rgb(100, 100, 100), 1);
            double l = 0;
            for (int x = 0; x <= kPlotWidth; ++x, l += u) {
                // Both ends are inclusive, so neighbours share a value: column 0 takes 0-50,
                // column 1 takes 50-100. At column 1200 both ends clamp to 59999, which leaves one
                // value and keeps the iterators below valid.
                const long long a = std::min<long long>(static_cast<long long>(l), kValues - 1);
                const long long b = std::min<long long>(static_cast<long long>(l + u), kValues - 1);
                const auto [mn, mx] = std::minmax_element(values.begin() + a, values.begin() + b + 1);
                const int top = ProfileHeight(*mx, kPlotHeight), bottom = ProfileHeight(*mn, kPlotHeight);
                dc.setPen(black);
                GdiLine(dc, x, 0, x, top);
                dc.setPen(grey);
                GdiLine(dc, x, top, x, bottom);
            }
            dc.setPen(black);
            // Inverts what is already there, so drawing a grid line twice would erase it.
            SetRop2(dc, R2_NOT);
            for (int v = 20; v <= 240; v += 20) {
                const int y = ProfileHeight(v, kPlotHeight);
                GdiLine(dc, 0, y, kPlotWidth, y);
                if (v == 100 || v == 200)
                    GdiLine(dc, 0, y + 1, kPlotWidth, y + 1);
            }
            // Without this the next pass could invert instead of paint.
            SetRop2(dc, R2_COPYPEN);
        }
        dc.end();
        g_sink = g_sink + static_cast<int>(theirs.pixel(kPlotWidth / 2, kPlotHeight / 2) & 0xFF);
    };
    // One untimed batch of each side first, so first-use costs stay out of the ratios.
    draw();
    plain();
    const qlnbench::PairedRatios r = qlnbench::TimeRounds(rounds, draw, plain);
    const size_t n = r.ratios.size();
    // The seconds cover all rounds: 2.1 s over 21 rounds of 20 redraws would be 5 ms each.
    const double perRedraw = r.oursSeconds / rounds / kBatch;
    std::printf("light-profile plot, %d values in %d x %d columns, scaled: %.3f ms per redraw (mean) "
                "(goal below 10 ms)\n",
                kValues, kPlotWidth, kPlotHeight, perRedraw * 1e3);
    // Quartiles and extremes are taken by position, which relies on ascending ratios; 21 rounds
    // use indices 5 and 15.
    std::printf("DrawProfile / minmax_element + lines median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f), "
                "%d rounds of %d (goal within 1.5)\n",
                r.Median(), r.ratios[n / 4], r.ratios[3 * n / 4], r.ratios.front(), r.ratios.back(), rounds, kBatch);
    std::fflush(stdout);
    // The two pictures are the same picture.
    if (ours != theirs) {
        std::fprintf(stderr, "the plain drawing differs from DrawProfile\n");
        return 1;
    }
    // Exit code 0 means both goals were met, 2 that one was missed; 1 is left for a failed load or
    // differing pictures. The sink only gathers values from 0 to 255, so its test merely reads it.
    return perRedraw < 10e-3 && r.Median() <= 1.5 ? (g_sink == -1 ? 1 : 0) : 2;
}

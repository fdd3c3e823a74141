// The jig dialog's profile view redrawn as a mouse move over it redraws it:
// a Black line of 19 800 pixels (the A2 jig at 1200 dpi) in three colours at
// zoom 1 on a 1024 x 200 view (wider and higher than the dialog's), with
// the frame, the level grid and the pixel readout, against filling a QImage
// of the same size and format. Rounds alternate which side goes first;
// printed are the median time per redraw (goal: below 5 ms), the median of
// the paired ratios (redraw / fill) with quartiles and extremes.
// Arguments: rounds (default 21).
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "checkbench/jig/CisJigTest.h"
#include "checkbench/jig/JigControls.h"
#include "paired_timing.h"

using namespace qln::checkbench;

namespace {

constexpr int kPixels = 19800;
constexpr int kWidth = 1024;
constexpr int kHeight = 200;
constexpr int kBatch = 50;
volatile int g_sink = 0;

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "qln_bench_jig_profile_view";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    // The line the jig stores from a scan of 4 lines of noisy levels.
    CA2CISJigTest_Test jig;
    CPicture& picture = jig.m_Picture;
    constexpr int kLines = 4;
    picture.Alloc(int64_t{kPixels} * kLines * 3);
    picture.m_PicData = PIC_RGB;
    picture.m_iWidth = kPixels;
    picture.m_iHeight = kLines;
    picture.m_iReceived = kPixels * kLines * 3;
    std::mt19937 random(7);
    for (int i = 0; i < kPixels * kLines * 3; ++i)
        picture.m_Buffer[i] = static_cast<uint8_t>(150 + 40 * ((i / 3 / 1650) % 2) + static_cast<int>(random() % 40));
    if (jig.ProcessScan(kJigBlack, 0) != 0) {
        std::fprintf(stderr, "the line was not stored\n");
        return 1;
    }
    jig.m_Scan.m_ptrPic = &picture;

    CA2CISJigTestControl view;
    view.m_pTest = &jig;
    view.SetView(kJigBlack);
    view.resize(kWidth + 1, kHeight + 1);
    view.InitControl();
    int x = 0;
    auto redraw = [&] {
        for (int i = 0; i < kBatch; ++i) {
            view.OnMouseMove(0, QPoint(x, kHeight / 2));
            x = (x + 37) % kWidth;
        }
        g_sink = g_sink + static_cast<int>(view.CachedImage()->pixel(kWidth / 2, kHeight / 2) & 0xFF);
    };
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    auto fill = [&] {
        for (int i = 0; i < kBatch; ++i)
            image.fill(QColor(i & 0xFF, 0, 0));
        g_sink = g_sink + static_cast<int>(image.pixel(kWidth / 2, kHeight / 2) & 0xFF);
    };
    redraw();
    fill();
    const qlnbench::PairedRatios r = qlnbench::TimeRounds(rounds, redraw, fill);
    const size_t n = r.ratios.size();
    const double perRedraw = r.oursSeconds / rounds / kBatch;
    std::printf("profile view, %d pixels in 3 colours, zoom 1, %d x %d: %.3f ms per mouse-move redraw (mean) "
                "(goal below 5 ms)\n",
                kPixels, kWidth, kHeight, perRedraw * 1e3);
    std::printf("redraw / QImage fill median %.1f (q1 %.1f, q3 %.1f, min %.1f, max %.1f), %d rounds of %d\n",
                r.Median(), r.ratios[n / 4], r.ratios[3 * n / 4], r.ratios.front(), r.ratios.back(), rounds, kBatch);
    std::fflush(stdout);
    if (view.m_iMousePixel < 0)
        return 1;
    return perRedraw < 5e-3 ? (g_sink == -1 ? 1 : 0) : 2;
}

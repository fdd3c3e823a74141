// The zoom plot drawing 15 curves of 14 400 values (12 inches at 1200 dpi)
// into a 1200-pixel plot (CHorizontalZoomDouble_Control::DrawTest: frame,
// slider, grid, scales, legend and the curves), against QPainter::
// drawPolyline of the same 15 point sets, computed beforehand, on the same
// white picture. Rounds alternate which side goes first; prints the median
// of our milliseconds and of the paired ratios (ours / polylines; goal
// within 1.5).
//
//   qln_bench_zoom_plot [rounds]
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "controls/Gdi.h"
#include "paired_timing.h"
#include "viewer/dialogs/HorizontalZoomDouble.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "qln_bench_zoom_plot";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    // A plot of 1200 pixels: the control is a tenth wider on each side.
    constexpr int kValues = 14400, kCurves = 15, kW = 1500, kH = 500;
    using qln::viewer::CHorizontalZoomDouble_Control;
    std::vector<std::vector<double>> curves(kCurves, std::vector<double>(kValues));
    for (int c = 0; c < kCurves; ++c)
        for (int i = 0; i < kValues; ++i)
            curves[c][i] = 4.0 * std::sin(i / (150.0 + 20 * c)) + 0.3 * std::sin(i * 0.37 + c);

    CHorizontalZoomDouble_Control plot;
    plot.resize(kW + 1, kH + 1);
    plot.InitControl();
    for (int c = 0; c < kCurves; ++c) {
        const std::string label = "curve " + std::to_string(c);
        plot.SetChannel(c, label.c_str(), CHorizontalZoomDouble_Control::DefaultColour(c), curves[c].data(), kValues);
        plot.m_channels[c].wrap = c % 2 == 1;
    }

    // The reference's points: the plot's own placement of every value.
    const int mx = kW / 10, my = kH / 10, pw = kW - 2 * mx, ph = kH - 2 * my;
    const int centre = kValues / 2;
    const double s = static_cast<double>(pw) / (kValues - 1);
    std::vector<QPolygon> points(kCurves, QPolygon(kValues));
    for (int c = 0; c < kCurves; ++c)
        for (int i = 0; i < kValues; ++i) {
            int y = static_cast<int>(ph / 2 - ph / 10.0 * curves[c][i]);
            if (plot.m_channels[c].wrap) {
                while (y < 0)
                    y += ph;
                while (y > ph)
                    y -= ph;
            }
            points[c][i] = QPoint(mx + pw / 2 + static_cast<int>((i - centre) * s), my + y);
        }
    std::vector<QPen> pens;
    for (int c = 0; c < kCurves; ++c)
        pens.push_back(qln::controls::MakePen(0, CHorizontalZoomDouble_Control::DefaultColour(c), 1));

    QImage image(kW, kH, QImage::Format_RGB32);
    auto ours = [&] {
        QPainter dc(&image);
        qln::controls::BeginGdiState(dc);
        (void)plot.DrawTest(&dc, kW, kH);
        plot.DeletePen(&dc);
        plot.DeleteFont(&dc);
        plot.DeleteBrush(&dc);
    };
    auto polylines = [&] {
        QPainter dc(&image);
        qln::controls::BeginGdiState(dc);
        dc.fillRect(0, 0, kW, kH, Qt::white);
        for (int c = 0; c < kCurves; ++c) {
            dc.setPen(pens[c]);
            dc.drawPolyline(points[c]);
        }
    };
    for (int i = 0; i < 5; ++i) {
        ours();
        polylines();
    }
    std::vector<double> ms;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const auto [o, t] = qlnbench::TimePair(r, ours, polylines);
        ms.push_back(o * 1000.0);
        ratios.push_back(o / t);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(ratios.begin(), ratios.end());
    std::printf("DrawTest of 15 curves of 14400 values into a 1200-pixel plot: median %.3f ms (%.3f-%.3f), ratio "
                "to drawPolyline of the same points %.2f (%.2f-%.2f); goal within 1.5\n",
                ms[ms.size() / 2], ms[ms.size() / 10], ms[ms.size() * 9 / 10], ratios[ratios.size() / 2],
                ratios[ratios.size() / 10], ratios[ratios.size() * 9 / 10]);
    return 0;
}

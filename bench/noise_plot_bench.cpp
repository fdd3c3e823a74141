// The noise plot drawing one 36 000-sample profile (30 inches at 1200 dpi,
// with dips and peaks) into a 1200 x 400 picture (CNoiseTestControl::
// DrawProfile: the column spreads, the grid, the band and the markers),
// against a plain loop that only finds each screen column's minimum and
// maximum of the same samples. Rounds alternate which side goes first;
// prints the median of our milliseconds and of the paired ratios (ours /
// loop; goals: below 5 ms and within 2).
//
//   qln_bench_noise_plot [rounds]
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "controls/Gdi.h"
#include "noise/NoiseTest.h"
#include "noise/NoiseTestControl.h"
#include "paired_timing.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "qln_bench_noise_plot";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    constexpr int kSamples = 36000, kW = 1200, kH = 400;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::vector<uint8_t> profile(kSamples + 10, 0);
    for (int i = 0; i < kSamples; ++i)
        profile[i] = static_cast<uint8_t>(200 + noise(random));
    for (int d = 0; d < 12; ++d)  // dips and peaks
        for (int i = 0; i < 20; ++i)
            profile[1500 + d * 2900 + i] = static_cast<uint8_t>(d % 3 == 0 ? 240 : 150);

    CScanner scanner;
    std::vector<uint8_t> page(64, 0);
    page[3] = 60;
    scanner.InquiryPages().SetBuffer(PageC1, page);
    scanner.InquiryPages().SetInt32(PageC1, 28, 36000);
    noise::CNoiseTest test;
    test.m_pScanner = &scanner;
    CPicture picture;
    picture.m_iWidth = kSamples;
    picture.m_iLength = kSamples * 3 * 100;
    test.m_pPicture = &picture;
    test.m_iProfileLength = kSamples + 10;
    test.m_red.bytes.reset(new uint8_t[profile.size()]);
    std::copy(profile.begin(), profile.end(), test.m_red.bytes.get());

    noise::CNoiseTestControl plot;
    plot.setGeometry(0, 0, kW, kH);
    plot.m_pScanner = &scanner;
    plot.m_pNoiseTest = &test;
    plot.m_iZoom = 1;
    plot.m_iUnit = noise::kUnitCm;
    plot.UpdateRect();
    plot.SetData(profile.data(), kSamples);

    QImage image(kW, kH, QImage::Format_RGB32);
    std::vector<uint8_t> mins(kW + 1), maxs(kW + 1);
    auto ours = [&] {
        QPainter dc(&image);
        qln::controls::BeginGdiState(dc);
        (void)plot.DrawProfile(&dc, kW, kH, profile.data(), kSamples);
    };
    auto loop = [&] {
        const double s = static_cast<double>(kSamples) / kW;
        double p = 0;
        for (int x = 0; x <= kW; ++x, p += s) {
            const int from = static_cast<int>(p), to = std::min(kSamples, static_cast<int>(p + s));
            uint8_t mn = 255, mx = 0;
            for (int i = from; i < to; ++i) {
                mn = std::min(mn, profile[i]);
                mx = std::max(mx, profile[i]);
            }
            mins[x] = mn;
            maxs[x] = mx;
        }
    };
    for (int i = 0; i < 5; ++i) {
        ours();
        loop();
    }
    std::vector<double> ms;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const auto [o, t] = qlnbench::TimePair(r, ours, loop);
        ms.push_back(o * 1000.0);
        ratios.push_back(o / t);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(ratios.begin(), ratios.end());
    std::printf("DrawProfile 36000 samples into 1200 x 400: median %.3f ms (%.3f-%.3f), ratio to the min/max loop "
                "%.2f (%.2f-%.2f); goals below 5 ms and within 2\n",
                ms[ms.size() / 2], ms[ms.size() / 10], ms[ms.size() * 9 / 10], ratios[ratios.size() / 2],
                ratios[ratios.size() / 10], ratios[ratios.size() * 9 / 10]);
    return (mins[0] + maxs[0]) == 0 ? 1 : 0;
}

// The grey patches of a scanned IT8 chart, as the tonal resolution tests
// write them.
#pragma once
#include <algorithm>
#include <cmath>

#include "viewer/TonalResolution.h"

namespace tonaltest {

using qln::viewer::CTonalResolution;
using qln::viewer::GrayPatch;
using qln::viewer::TonalResolutionData;

// A chart as a scanner sees it: the three lightest patches clipped white,
// the four darkest at the scanner's black, the colours of slightly
// different gains; n pixels each with a spread that grows with the value.
inline TonalResolutionData ScannedChart(int n = 400)
{
    TonalResolutionData d;
    d.version = 3;
    d.SetScannerName("Kelvor 4400");
    d.SetChassisNo("C-17");
    d.SetSerialNo("SN 123");
    d.SetDate("31/12-2026");
    d.SetTime("15:00:00");
    d.SetFirmwareBuild("4.2 b17");
    d.SetRefFile("R080505.txt");
    d.gammaSlopeLimit = 12;
    const double gain[3] = {1.00, 1.03, 0.97};
    for (int i = 0; i < TonalResolutionData::kPatches; ++i) {
        GrayPatch& g = d.patches[static_cast<size_t>(i)];
        g.L = std::round((95.37 - i * 4.0 + (i % 3) * 0.41) * 100.0) / 100.0;
        g.n = n;
        for (int c = 0; c < 3; ++c) {
            const double y = CTonalResolution::LightnessToY(g.L);
            double mean = 255.0 * std::pow(y, 1 / 2.2) * gain[c] * 1.25;
            mean = std::clamp(std::round(mean), 14.0 + c, 255.0);
            if (i >= 20)
                mean = 14.0 + c;
            const double sd = 0.8 + mean * 0.004;
            const double sum = mean * n;
            const double sq = sum * sum / n + sd * sd * (n - 1);
            (c == 0 ? g.SumR : c == 1 ? g.SumG : g.SumB) = static_cast<uint32_t>(sum);
            (c == 0 ? g.SumRR : c == 1 ? g.SumGG : g.SumBB) = static_cast<uint32_t>(std::round(sq));
        }
    }
    return d;
}

// A chart as the first version summed it: eight white pixels too many in
// green.
inline TonalResolutionData VersionOneChart()
{
    TonalResolutionData d = ScannedChart();
    d.version = 1;
    d.lightBitDepth = {6.1, 7.0, 6.2};  // green 0.9 above red
    for (GrayPatch& g : d.patches) {
        g.n += 8;
        g.SumR += 8 * static_cast<uint32_t>(g.SumR / (g.n - 8));
        g.SumG += 2040;
        g.SumGG += 520200;
    }
    return d;
}

}  // namespace tonaltest

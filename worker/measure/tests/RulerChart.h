// Rulers drawn by the tests of the lateral chromatic aberration: per camera
// a horizontal line and millimetre ticks above it, each colour channel
// shifted by its own offsets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pictures/Picture.h"

namespace rulerchart {

// A ruler as one camera sees it: per channel a horizontal line 3 rows high
// with its top at lineTop + dy[channel], and above it 2-pixel ticks every
// millimetre from 0.3 to 0.06 inch above the line, shifted by dx[channel];
// paper 230, ink 20, drawn by the share of each pixel covered.
struct RulerSpec {
    int dpi = 300;
    int width = 600;
    int height = 600;
    double lineTop = 400;
    double dx[3] = {0, 0, 0};
    double dy[3] = {0, 0, 0};
    double tickTop = -1;  // rows; -1: 0.3 inch above the line
    double firstTick = 10;
    double pitchMm = 1.0;
};

inline double Cover(double a, double b, double p) { return std::clamp(std::min(b, p + 1.0) - std::max(a, p), 0.0, 1.0); }

inline void DrawRuler(CPicture& p, const RulerSpec& s, int x0, int total)
{
    const double pitch = s.dpi / 25.4 * s.pitchMm;
    const double top = s.tickTop >= 0 ? s.tickTop : s.lineTop - 0.3 * s.dpi;
    const double bottom = s.lineTop - 0.06 * s.dpi;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                double ink = Cover(s.lineTop + s.dy[ch], s.lineTop + s.dy[ch] + 3, y);
                if (y >= static_cast<int>(top) && y < static_cast<int>(std::ceil(bottom))) {
                    const double rows = Cover(top, bottom, y);
                    const double k = std::round((x - s.firstTick - s.dx[ch]) / pitch);
                    const double centre = s.firstTick + k * pitch + s.dx[ch];
                    if (centre > 5 && centre < s.width - 5)
                        ink = std::max(ink, rows * Cover(centre - 1, centre + 1, x));
                }
                p.m_Buffer[(static_cast<size_t>(y) * total + x0 + x) * 3 + ch] =
                    static_cast<uint8_t>(std::lround(230 - 210 * ink));
            }
}

inline void MakeChart(CPicture& p, const std::vector<RulerSpec>& cameras)
{
    int total = 0;
    for (const auto& c : cameras)
        total += c.width;
    ASSERT_TRUE(p.CreateFilled(cameras.front().dpi, total, cameras.front().height, PIC_RGB, 230, 230, 230));
    int x0 = 0;
    for (size_t c = 0; c < 8; ++c)
        p.SetCameraPixels(static_cast<int>(c), c < cameras.size() ? cameras[c].width : 0);
    for (const auto& c : cameras) {
        DrawRuler(p, c, x0, total);
        x0 += c.width;
    }
}

}  // namespace rulerchart

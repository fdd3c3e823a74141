// The check sheet's millimetre ruler and vibration target, the cameras'
// colour offsets across and along, and the carriage wobble by speed and
// resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "emulator/optical_model.h"
#include "emulator/wobble_table.h"

using namespace qlnemu::optics;

namespace {

// A noise-free two-camera setup with every camera placed at its nominal position, so the tests can
// work out where a feature lands and compare levels for exact equality. Each test changes only the
// offset it is about.
OpticsConfig Exact()
{
    OpticsConfig c;
    c.noise = false;
    c.cameras = 2;
    c.xOffsetInch = {0, 0};
    c.yOffsetInch = {0, 0};
    c.tilt = {0, 0};
    c.distortionInch = {0, 0};
    return c;
}

TEST(CheckRuler, TicksEveryMillimetreAboveTheLineAndTheTargetBelow)
{
    const auto sheet = CSheet::Make(SheetKind::Check, 16.0);
    const double paper = sheet->Paper().g;
    const double tickMid = (kCheckRulerTickTopInch + kCheckRulerTickBottomInch) / 2;
    const struct {
        const char* what;
        double x, y;
        bool dark;
    } cases[] = {
        {"tick 0", kCheckRulerFirstTickInch, tickMid, true},
        {"tick 100", kCheckRulerFirstTickInch + 100 / 25.4, tickMid, true},
        {"between ticks", kCheckRulerFirstTickInch + 0.5 / 25.4, tickMid, false},
        {"gap above the line", kCheckRulerFirstTickInch, (kCheckRulerTickBottomInch + kCheckRulerLineTopInch) / 2, false},
        {"ruler line", 3.3, kCheckRulerLineTopInch + kCheckRulerLineInch / 2, true},
        {"target segment start", 0.7 + 0.02, kCheckVibrationTopInch + 0.02, true},
        {"beside the target", 0.7 + 0.02, kCheckVibrationTopInch + 0.05, false},
        {"target segment end", 0.7 + 0.33, kCheckVibrationTopInch + 0.33, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The level is the mean over a box 0.002 inch wide and high, centred on the point, so a
        // case must lie at least 0.001 inch inside its feature or its gap.
        const double h = 0.001;
        const double v = sheet->Mean(c.x - h, c.x + h, c.y - h, c.y + h).g;
        if (c.dark)
            EXPECT_LT(v, 0.5 * paper);
        else
            EXPECT_NEAR(v, paper, 1e-9);
    }
    // The target's edges fade: half a fade inside its edge it is darker than
    // at the edge, and lighter than at its middle.
    const double x = 2.1 + 0.1, y = kCheckVibrationTopInch + 0.1;
    // The target's segment runs at 45 degrees, down and to the right. Stepping s left and s down
    // moves square to it by s times the root of 2, which is d; so d is the distance from the
    // segment's middle.
    const auto across = [&](double d) {
        const double s = d / std::sqrt(2.0);
        return sheet->Mean(x - s - 1e-4, x - s + 1e-4, y + s - 1e-4, y + s + 1e-4).g;
    };
    // The fade is centred on the nominal edge: it starts half a fade inside half the line width
    // and ends half a fade outside it.
    const double inner = kCheckVibrationLineInch / 2 - kCheckVibrationFadeInch / 2;
    const double outer = kCheckVibrationLineInch / 2 + kCheckVibrationFadeInch / 2;
    EXPECT_LT(across(0), across(inner + 0.25 * (outer - inner)));
    EXPECT_LT(across(inner + 0.25 * (outer - inner)), across(inner + 0.75 * (outer - inner)));
    EXPECT_LT(across(inner + 0.75 * (outer - inner)), paper - 0.01);
    // The extra 0.0005 inch keeps the whole averaging box, which reaches about 0.00014 inch at its
    // corners, clear of the fade, so plain paper is expected exactly.
    EXPECT_NEAR(across(outer + 0.0005), paper, 1e-9);
}

// The levels of one channel of a camera-mode line at a paper row.
std::vector<int> Channel(const COpticalModel& model, double row, int channel, int dpi)
{
    LineRequest r;
    r.dpiX = r.dpiY = dpi;
    r.row = row;
    std::vector<std::uint8_t> line(model.LineBytes(r));
    model.RenderLine(r, model.DefaultState(), line);
    std::vector<int> out;
    // The line holds three interleaved bytes per pixel, so starting at the channel and stepping by
    // 3 gives one value per pixel, camera A's pixels first and then camera B's.
    for (std::size_t i = static_cast<std::size_t>(channel); i < line.size(); i += 3) out.push_back(line[i]);
    return out;
}

TEST(CheckRuler, ColourOffsetsMoveOneColoursImage)
{
    const int dpi = 300;
    const auto sheet = CSheet::Make(SheetKind::Check, 16.0);
    const double tickRow = (kCheckRulerTickTopInch + kCheckRulerTickBottomInch) / 2;
    // Half a scan line above the ruler line's top, where the level changes with the row. A shift
    // of 0.004 inch, 1.2 lines at 300 dpi, therefore shows here.
    const double lineEdge = kCheckRulerLineTopInch - 0.5 / dpi;
    OpticsConfig plain = Exact();
    OpticsConfig across = Exact();
    OpticsConfig along = Exact();
    // Camera A's red one pixel right, its blue 0.004 inch lower (camera A:
    // camera B's lines trail by the stagger).
    across.lateralOffsetInch = {{{{1.0 / dpi, 1.0 / dpi}, {0, 0}, {0, 0}}}};
    along.planeOffsetInch = {{{{0, 0}, {0, 0}, {0.004, 0.004}}}};
    const COpticalModel p(plain, sheet), a(across, sheet), b(along, sheet);
    EXPECT_TRUE(a.HasColourOffsets(0));
    EXPECT_FALSE(a.HasColourOffsets(1));
    EXPECT_DOUBLE_EQ(a.LateralOffsetInch(0, 0, 0.5), 1.0 / dpi);
    EXPECT_DOUBLE_EQ(b.PlaneOffsetInch(0, 2, 0.3), 0.004);
    const auto layout = p.Layout(0, dpi);
    // Staying 20 pixels inside the lit range keeps its borders out of the centroids and the
    // comparisons.
    const int first = layout.light.first + 20, last = layout.light.second - 20;
    // Across: camera A's red ticks lie one pixel right of where they were
    // (the centroid of their darkness), green and camera A stay.
    const auto red = Channel(p, tickRow, 0, dpi), redShifted = Channel(a, tickRow, 0, dpi);
    const auto green = Channel(p, tickRow, 1, dpi), greenShifted = Channel(a, tickRow, 1, dpi);
    // Each run darker than the middle level gives one centroid, weighted by its depth below that
    // level. With mid 100 and levels 40 and 70 at pixels 11 and 12, the weights are 60 and 30 and
    // the centroid is 1020 / 90 = 11.33. A run still open at the end of the range is dropped.
    const auto centroids = [&](const std::vector<int>& v, int from, int to) {
        std::vector<double> out;
        const auto [lo, hi] = std::minmax_element(v.begin() + from, v.begin() + to);
        const int mid = (*lo + *hi) / 2;
        double sum = 0, weight = 0;
        for (int q = from; q < to; ++q) {
            const double ink = std::max(0, mid - v[static_cast<std::size_t>(q)]);
            if (ink > 0) {
                sum += ink * q;
                weight += ink;
            } else if (weight > 0) {
                out.push_back(sum / weight);
                sum = weight = 0;
            }
        }
        return out;
    };
    const auto before = centroids(red, first, last), after = centroids(redShifted, first, last);
    ASSERT_GT(before.size(), 10u);
    // Ticks are paired by index below, so both lines must yield the same number.
    ASSERT_EQ(after.size(), before.size());
    double shift = 0;
    for (std::size_t k = 0; k < before.size(); ++k) shift += after[k] - before[k];
    EXPECT_NEAR(shift / before.size(), 1.0, 0.05);
    for (int q = first; q < last; ++q)
        EXPECT_EQ(greenShifted[static_cast<std::size_t>(q)], green[static_cast<std::size_t>(q)]) << q;
    // Camera B's pixels start at layout.pixels; its red has no offset and must match exactly.
    for (int q = layout.pixels + layout.light.first + 20; q < layout.pixels + layout.light.second - 20; ++q)
        EXPECT_EQ(redShifted[static_cast<std::size_t>(q)], red[static_cast<std::size_t>(q)]) << q;
    // Along: blue of camera A at a row is the plain blue 0.004 inch higher.
    const auto blueShifted = Channel(b, lineEdge, 2, dpi), blueHigher = Channel(p, lineEdge - 0.004, 2, dpi);
    const auto blue = Channel(p, lineEdge, 2, dpi);
    bool differs = false;
    for (int q = first; q < last; ++q) {
        const auto i = static_cast<std::size_t>(q);
        EXPECT_EQ(blueShifted[i], blueHigher[i]) << q;
        differs = differs || blue[i] != blueHigher[i];
    }
    // Without a real difference between the two rows, the equality above would also hold if the
    // offset did nothing.
    EXPECT_TRUE(differs);
}

TEST(CheckRuler, WobbleBySpeedAndResolution)
{
    // An entry is speed, resolution, then amplitude and period; a 0 for speed or resolution
    // matches any value. So 100 at 600 dpi falls to the third entry (0.3), while 40 at 300 dpi
    // matches none.
    const std::vector<CarriageWobbleEntry> table = {{100, 300, {0.1, 24}}, {50, 0, {0.6, 12}}, {0, 600, {0.3, 8}}};
    const struct {
        int speed, dpi;
        double amplitude;  // 0: none
    } cases[] = {{100, 300, 0.1}, {100, 600, 0.3}, {50, 1200, 0.6}, {40, 600, 0.3}, {40, 300, 0}, {100, 1200, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.dpi));
        const CarriageWobble* w = FindCarriageWobble(table, c.speed, c.dpi);
        if (c.amplitude == 0) {
            EXPECT_EQ(w, nullptr);
        } else {
            ASSERT_NE(w, nullptr);
            EXPECT_DOUBLE_EQ(w->amplitudeRows, c.amplitude);
        }
    }
}

}  // namespace

// The camera adjustment target of the K-plate stations: what its lines show
// against its layout, and that it leaves the K-plates and black areas to the
// K-plate world (no sockets).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "emulator/camera_target.h"
#include "emulator/kplate_model.h"

using namespace qlnemu::kplates;

namespace {

constexpr int kDpi = 600;
constexpr int kPixels = 9 * kDpi;
constexpr double kPpmm = kDpi / 25.4;

double LevelAt(const std::vector<double>& line, double mm) { return line[static_cast<size_t>(mm * kPpmm)]; }

TEST(CameraTarget, LinesShowTheLayoutThroughTheGainsAndTheBlur)
{
    CameraTargetConfig t;
    t.enabled = true;
    t.gain[1][0] = {0.9, 1.1};
    t.blurMm[1][2] = {0.2, 0.2};
    struct Case {
        int camera, colour;
    } cases[] = {{1, 0}, {1, 1}, {1, 2}, {0, 1}, {4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera * 10 + c.colour);
        const CameraTargetLayout l = TargetLayoutOf(t, c.camera, 5, kPixels / kPpmm);
        std::vector<double> line(kPixels);
        RenderTargetCamera(t, c.camera, 5, kPixels, kDpi, c.colour, line);
        const double gainSlope = c.camera == 1 && c.colour == 0 ? 0.2 : 0.0;
        const double base = c.camera == 1 && c.colour == 0 ? 0.9 : 1.0;
        for (const TargetBand& z : l.zones) {
            const double mid = (z.first + z.end) / 2;
            const double gain = base + gainSlope * (mid * kPpmm) / (kPixels - 1);
            EXPECT_NEAR(LevelAt(line, mid), t.zoneLevel * gain, 0.5);
            // A zone is 12.5 mm wide; 0.3 mm outside it is dark.
            EXPECT_NEAR(z.end - z.first, 12.5, 1e-9);
            EXPECT_LT(LevelAt(line, z.first - 0.3), t.zoneLevel * gain / 2);
        }
        // The mark's missing line: bright paper at its centre, a line 0.5 mm
        // on (not through the wide blur).
        const bool wideBlur = c.camera == 1 && c.colour == 2;
        for (int side : {0, 2}) {
            if (l.swuMm[static_cast<size_t>(side)] < 0 || wideBlur)
                continue;
            const double m = l.swuMm[static_cast<size_t>(side)];
            EXPECT_GT(LevelAt(line, m), LevelAt(line, m + 0.5) + 40);
            EXPECT_GT(LevelAt(line, m), LevelAt(line, m - 0.5) + 40);
        }
    }
    // The wider blur lowers the mark lines' contrast.
    std::vector<double> sharp(kPixels), blurred(kPixels);
    RenderTargetCamera(t, 1, 5, kPixels, kDpi, 1, sharp);
    RenderTargetCamera(t, 1, 5, kPixels, kDpi, 2, blurred);
    const double line0 = TargetLayoutOf(t, 1, 5, kPixels / kPpmm).swuMm[0] - 2.5 + 0.0;
    EXPECT_LT(LevelAt(sharp, line0), LevelAt(blurred, line0) - 20);
}

TEST(CameraTarget, EndScalesCarryTheirDarkCellsAndTheKPlatesStayTheModels)
{
    KPlateConfig k;
    k.cameras = 5;
    k.target.enabled = true;
    k.target.scaleDarkCells = {6, 2};
    k.target.kplatePlaneShift[0] = {3, 0, 0};
    const CKPlateModel model(k);
    std::vector<std::uint8_t> rgb(static_cast<size_t>(model.LinePixels(kDpi)) * 3);
    model.RenderLine(kDpi, true, 0, rgb);
    for (int side = 0; side < 2; ++side) {
        const int camera = side == 0 ? 0 : 4;
        const CameraTargetLayout l = TargetLayoutOf(k.target, camera, 5, kPixels / kPpmm);
        ASSERT_TRUE(l.scale);
        EXPECT_EQ(l.scaleSide, side);
        const double g = (l.scaleCells.end - l.scaleCells.first) / 15;
        int dark = 0;
        for (int j = 0; j < 8; ++j) {
            const double mid = l.scaleCells.first + (2 * j + 0.5) * g;
            const int x = camera * kPixels + static_cast<int>(mid * kPpmm);
            dark += rgb[static_cast<size_t>(3 * x + 1)] < 60;
        }
        EXPECT_EQ(dark, k.target.scaleDarkCells[static_cast<size_t>(side)]);
    }
    // The left K-plate's first line: green where the model has it, red 3 pixels on.
    const SideTruth left = model.Side(0, kDpi);
    const int x = left.lines[0].first;
    EXPECT_EQ(rgb[static_cast<size_t>(3 * x + 1)], std::lround(k.lineLevel));
    EXPECT_EQ(rgb[static_cast<size_t>(3 * x)], std::lround(k.white[0]));
    EXPECT_EQ(rgb[static_cast<size_t>(3 * (x + 3))], std::lround(k.lineLevel));
    // The black areas stay the model's.
    const CameraTruth a = model.Camera(0, kDpi);
    EXPECT_EQ(rgb[static_cast<size_t>(3 * (a.blackStart + 5) + 1)], std::lround(a.black[1]));
}

// The scan-width step searches a camera's right edge from three quarters of
// an inch before the camera's end: every camera's line shows, walking right
// from there, a dark stretch, then a bright one of more than 1.5 mm that
// closes before the camera's end (on the last camera its end scale's outer
// stretch, on the others the mark side's bar), at 300 and at 600 dpi.
TEST(CameraTarget, EveryCameraShowsAClosedBrightStretchInItsRightEdgeSearch)
{
    CameraTargetConfig t;
    t.enabled = true;
    for (int dpi : {300, 600}) {
        const int pixels = 9 * dpi;
        const double ppmm = dpi / 25.4;
        for (int camera = 0; camera < 5; ++camera) {
            SCOPED_TRACE(dpi * 10 + camera);
            std::vector<double> line(static_cast<size_t>(pixels));
            RenderTargetCamera(t, camera, 5, pixels, dpi, 1, line);
            const double pivot = (t.inkLevel + t.barLevel) / 2;
            int x = pixels - static_cast<int>(0.75 * dpi);
            while (x < pixels && line[static_cast<size_t>(x)] > pivot)
                ++x;
            double widest = 0;
            for (int run = 0; x < pixels; ++x) {
                run = line[static_cast<size_t>(x)] > pivot ? run + 1 : 0;
                if (run == 0)
                    continue;
                const bool closes = x + 1 < pixels && line[static_cast<size_t>(x + 1)] <= pivot;
                if (closes)
                    widest = std::max(widest, run / ppmm);
            }
            EXPECT_GT(widest, 1.5);
        }
    }
}

}  // namespace

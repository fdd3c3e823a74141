// The OAP plate and the camera motors of the K-plate stations: the motor
// law over time and the plate's lines at each colour's height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "emulator/oap_plate.h"

using namespace qlnemu::oap;

namespace {

TEST(OapMotors, RunsMoveAfterTheirDelayFirstTheWrongWayAndStopsAddTheAfterRun)
{
    struct Case {
        const char* name;
        MotorOptions motor;
        std::function<void(COapMotors&, const OapPlateSettings&)> commands;
        std::uint64_t at;
        double height;
    };
    // Command 1 raises the height, 2 lowers it and 3 stops the run. `stopAt` counts from the start
    // at 1000, and 0 leaves the motor running.
    auto runFor = [](int q, std::uint64_t stopAt) {
        // Captured by value, since the returned lambda is called long after `runFor` has ended.
        return [q, stopAt](COapMotors& m, const OapPlateSettings& s) {
            m.Command(0, q, 0, 1000, s);
            if (stopAt)
                m.Command(0, 3, 0, 1000 + stopAt, s);
        };
    };
    const std::vector<Case> cases = {
        {"forward", {2.0, 0, 0, 0, false}, runFor(1, 0), 2500, 0.5 + 3.0},
        {"backward with a delay", {2.0, 500, 0, 0, false}, runFor(2, 0), 2500, 0.5 - 2.0},
        {"overshoot first", {2.0, 0, 0.5, 0, false}, runFor(1, 0), 1250, 0.5 - 0.5},
        {"overshoot made good", {2.0, 0, 0.5, 0, false}, runFor(1, 0), 1500, 0.5 + 0.0},
        {"overshoot then on", {2.0, 0, 0.5, 0, false}, runFor(1, 0), 2500, 0.5 + 2.0},
        {"after-run", {2.0, 0, 0, 0.3, false}, runFor(2, 1000), 5000, 0.5 - 2.3},
        {"stuck", {2.0, 0, 0, 0.3, true}, runFor(1, 1000), 5000, 0.5},
        {"move", {2.0, 0, 0, 0, false},
         [](COapMotors& m, const OapPlateSettings& s) { m.Command(0, 0, 500 * 1000, 1000, s); }, 5000, 0.5 + 1.0},
        {"a new run ends the old one", {2.0, 0, 0, 0, false},
         [](COapMotors& m, const OapPlateSettings& s) {
             m.Command(0, 1, 0, 1000, s);
             // No stop comes between the two: up 2.0 from 1000 to 2000, then down 1.0 until 2500,
             // which ends at 1.5.
             m.Command(0, 2, 0, 2000, s);
         },
         2500, 0.5 + 2.0 - 1.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Fresh settings and motors for each case, so no run carries over into the next.
        OapPlateSettings s;
        s.height[0] = 0.5;
        s.motors[0] = k.motor;
        COapMotors m;
        k.commands(m, s);
        EXPECT_NEAR(m.Height(0, k.at, s), k.height, 1e-9);
        EXPECT_NEAR(m.Height(1, k.at, s), 0.0, 1e-9);  // the other motors stay
    }
}

// The centre of the first dark run below the threshold from `from` on, its
// edges interpolated as the analysis does.
double RunCentre(const std::vector<std::uint8_t>& line, int channel, int from, double threshold)
{
    // Three interleaved bytes a pixel.
    auto v = [&](int i) { return static_cast<double>(line[static_cast<size_t>(3 * i + channel)]); };
    int i = from;
    // Only the samples end the two searches, so `from` must lie on a bright pixel with a dark run
    // and a brighter pixel after it.
    while (v(i) >= threshold)
        ++i;
    // With threshold 90, one pixel of 20 at index 10 between pixels of 230 has its edges at 9.667
    // and 10.333, so its centre is 10.
    const double left = (i - 1) + (v(i - 1) - threshold) / (v(i - 1) - v(i));
    while (v(i) <= threshold)
        ++i;
    const double right = (i - 1) + (threshold - v(i - 1)) / (v(i) - v(i - 1));
    return (left + right) / 2.0;
}

TEST(OapPlate, EachColourSeesTheLinesTwiceItsHeightApart)
{
    OapPlateSettings s;
    s.plate = true;
    const int pixels = 5400, dpi = 600;
    std::array<double, kMaxCameras> heights{};
    heights = {1.5, -0.8, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // The fill value 7 shows which pixels the renderer left alone; drawing starts at pixel 400.
    std::vector<std::uint8_t> line(static_cast<size_t>(2 * pixels * 3), 7);
    RenderOapPlate(s, 2, pixels, dpi, true, heights, 400, 2 * pixels, line);
    EXPECT_EQ(line[3 * 399], 7);       // the K-plate stays
    EXPECT_EQ(line[3 * 500], 150);     // the sheet
    for (int c = 0; c < 2; ++c)
        for (int g = 0; g < 3; ++g) {
            SCOPED_TRACE(testing::Message() << c << " " << g);
            const int x0 = static_cast<int>(GroupCentre(c, g, pixels));
            EXPECT_EQ(line[static_cast<size_t>(3 * (x0 + 100))], 230);  // the zone
            EXPECT_EQ(line[static_cast<size_t>(3 * (x0 + 165))], 20);   // a bar
            for (int colour : {0, 2}) {
                // The two colours measured sit 12 below and above the camera's height: at 1.5
                // their lines are 21 and 27 pixels apart.
                const double y = heights[static_cast<size_t>(c)] + (colour == 0 ? -12.0 : 12.0);
                // Integer division, exact here: 20 + 70 = 90.
                const double threshold = 20 + (230 - 20) / 3;
                const double a = RunCentre(line, colour, x0 - 40, threshold);
                // Eight pixels past the first centre is beyond the first line and still short of
                // the second, as the closest pair is 21 apart.
                const double b = RunCentre(line, colour, static_cast<int>(a) + 8, threshold);
                // The distance gives only the size of the height, not its sign, hence the absolute
                // value.
                EXPECT_NEAR(b - a, 2 * std::fabs(y), 0.02) << colour;
                EXPECT_NEAR((a + b) / 2, x0, 0.02);
            }
        }
}

// The older families' plate: their zone search keeps a zone only while its
// 20-pixel means stay above four fifths of its level, their line search
// takes lines of 0.2 mm and more at a third of the contrast above the darkest.
TEST(OapPlate, FineLinesLeaveTheZoneBrightAndAreWideEnoughForTheLineSearch)
{
    OapPlateSettings s;
    s.plate = true;
    s.fineLines = true;
    const int pixels = 5400;
    std::array<double, kMaxCameras> heights{};
    heights = {0.0, 3.0, 8.0, 60.0, 0.0, 0.0, 0.0, 0.0};
    for (const int dpi : {300, 600}) {
        SCOPED_TRACE(dpi);
        const int cameraPixels = pixels * dpi / 600;
        std::vector<std::uint8_t> line(static_cast<size_t>(4 * cameraPixels), 7);
        RenderOapPlate(s, 4, cameraPixels, dpi, false, heights, 0, 4 * cameraPixels, line);
        // Half the 12.7 mm zone in pixels: about 75 at 300 dpi and 150 at 600.
        const int half = static_cast<int>(12.7 * dpi / 25.4 / 2.0);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const int x0 = static_cast<int>(GroupCentre(c, 1, cameraPixels));
            int lowest = 255;
            // Every 20-pixel window that fits in the zone is tried, so the lowest mean is found
            // wherever the lines fall.
            for (int i = x0 - half + 1; i + 20 <= x0 + half; ++i) {
                int sum = 0;
                for (int k = 0; k < 20; ++k)
                    sum += line[static_cast<size_t>(i + k)];
                lowest = std::min(lowest, sum / 20);
            }
            // The limit is 184; the means are rounded down first, which makes the check slightly
            // stricter.
            EXPECT_GT(lowest, 230 * 8 / 10);
            if (c == 3) {
                int lo = 255;
                for (int i = x0 - half; i <= x0 + half; ++i)
                    lo = std::min<int>(lo, line[static_cast<size_t>(i)]);
                // A zone without lines would pass the check of the means, so the darkest pixel
                // must also be below 190.
                EXPECT_LT(lo, 230 - 40);
                const int threshold = lo + (230 - lo) / 3;
                int dark = 0;
                for (int i = x0 - 100; i <= x0; ++i)
                    dark += line[static_cast<size_t>(i)] < threshold;
                // 0.2 mm rounded down to whole pixels: 2 at 300 dpi, 4 at 600.
                EXPECT_GE(dark, static_cast<int>(dpi * 0.2 / 25.4));
            }
        }
    }
}

}  // namespace

// The optical model's gray response of the page: the calibration sheet's gray
// bars, a camera whose page levels differ at its ends, and the gray tone
// match tables that make the cameras agree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "emulator/optical_model.h"

using namespace qlnemu::optics;

namespace {

OpticsConfig ExactConfig() {
    OpticsConfig c;
    c.noise = false;
    c.xOffsetInch = {0, 0, 0, 0};
    c.yOffsetInch = {0, 0, 0, 0};
    c.tilt = {0, 0, 0, 0};
    c.distortionInch = {0, 0, 0, 0};
    return c;
}

double BarTop(int bar) { return kGrayBarsTopInch + bar * (kGrayBarInch + kGrayBarGapInch); }

GrayToneMatch::Pairs Pairs(std::initializer_list<std::pair<double, double>> levels) {
    GrayToneMatch::Pairs p{};
    std::size_t k = 0;
    for (const auto& [in, out] : levels) p[k++] = {in * 256, out * 256};
    return p;
}

}  // namespace

// Seven neutral bars, darkest first, each on its own row band with paper
// between, inside the "GrayBars" area and clear of the bar line and the
// white patch.
TEST(GrayBarsSheet, BarsLieInTheirAreaDarkestFirstWithPaperBetween) {
    const auto sheet = CSheet::Make(SheetKind::Calibration, 24.0);
    const SheetArea* area = sheet->Area("GrayBars");
    ASSERT_NE(area, nullptr);
    EXPECT_DOUBLE_EQ(area->left, 0);
    EXPECT_DOUBLE_EQ(area->width, 24.0);
    EXPECT_DOUBLE_EQ(area->top, kGrayBarsTopInch);
    EXPECT_NEAR(area->top + area->height, BarTop(kGrayBarCount - 1) + kGrayBarInch, 1e-9);
    // Below the sheet's other areas, with paper for a window's margin of
    // half an inch above and below.
    EXPECT_GE(area->top, sheet->Area("Full")->height + 0.5);
    EXPECT_LE(area->top + area->height + 0.5, sheet->LengthInch());
    EXPECT_NEAR(sheet->Mean(5, 6, area->top - 0.5, area->top).g, sheet->Paper().g, 1e-9);
    EXPECT_NEAR(sheet->Mean(5, 6, area->top + area->height, area->top + area->height + 0.5).g, sheet->Paper().g,
                1e-9);
    double previous = -1;
    for (int bar = 0; bar < kGrayBarCount; ++bar) {
        SCOPED_TRACE(bar);
        const Rgb want = LabToRgb({kGrayBarLightness[bar], 0, 0}, 255.0);
        for (double x : {0.1, 11.9, 23.9}) {
            const Rgb m = sheet->Mean(x, x + 0.05, BarTop(bar) + 0.01, BarTop(bar) + kGrayBarInch - 0.01);
            EXPECT_NEAR(m.r, want.r / 255, 1e-9);
            EXPECT_NEAR(m.g, want.g / 255, 1e-9);
            EXPECT_NEAR(m.b, want.b / 255, 1e-9);
        }
        EXPECT_GT(want.g, previous);
        previous = want.g;
        if (bar + 1 < kGrayBarCount) {
            const double gap = BarTop(bar) + kGrayBarInch;
            EXPECT_NEAR(sheet->Mean(5, 5.1, gap + 0.005, gap + kGrayBarGapInch - 0.005).g, sheet->Paper().g, 1e-9);
        }
    }
}

TEST(GrayToneMatchTable, MapsLinearlyBetweenItsPairs) {
    const auto p = Pairs({{10, 20}, {40, 50}, {70, 60}, {100, 100}, {130, 130}, {160, 150}, {190, 200}, {220, 220},
                          {240, 250}});
    struct Case {
        double in, out;
    } cases[] = {
        {10, 20},  {25, 35},      {40, 50},  {55, 55}, {190, 200}, {230, 235},
        {240, 250}, {0, 10},   // below the first pair: the first segment extended
        {250, 265},            // above the last: the last one extended
    };
    for (const auto& c : cases) EXPECT_NEAR(GrayToneMatch::MapThrough(p, c.in), c.out, 1e-9) << c.in;
    // In values that do not rise leave the level as it is (no division by 0).
    auto flat = p;
    flat[4].first = flat[3].first;
    EXPECT_DOUBLE_EQ(GrayToneMatch::MapThrough(flat, 77), 77);
    GrayToneMatch::Pairs zero{};
    EXPECT_DOUBLE_EQ(GrayToneMatch::MapThrough(zero, 77), 77);
}

// Camera j's table takes it to camera j - 1 as read unmatched, so a camera's
// level goes through its own table and those of the cameras before it, down
// to camera 1; camera 0 keeps its levels.
TEST(GrayToneMatchTable, ACameraGoesThroughItsTableAndThoseBeforeIt) {
    GrayToneMatch m;
    const auto identity = Pairs({{0, 0}, {32, 32}, {64, 64}, {96, 96}, {128, 128}, {160, 160}, {192, 192}, {224, 224},
                                 {255, 255}});
    auto scaled = [](double f) {
        GrayToneMatch::Pairs p{};
        for (std::size_t k = 0; k < 9; ++k) p[k] = {k * 32.0 * 256, k * 32.0 * 256 * f};
        return p;
    };
    for (int c = 0; c < 3; ++c) m.present[static_cast<std::size_t>(c)] = true;
    for (int ch = 0; ch < 4; ++ch) {
        m.pairs[0][static_cast<std::size_t>(ch)] = scaled(3.0);  // camera 0's table is never applied
        m.pairs[1][static_cast<std::size_t>(ch)] = scaled(0.5);
        m.pairs[2][static_cast<std::size_t>(ch)] = ch == 3 ? scaled(0.8) : identity;
    }
    EXPECT_DOUBLE_EQ(m.Apply(0, 3, 100), 100);
    EXPECT_DOUBLE_EQ(m.Apply(1, 3, 100), 50);
    EXPECT_DOUBLE_EQ(m.Apply(2, 3, 100), 40);
    EXPECT_DOUBLE_EQ(m.Apply(2, 0, 100), 50);
    EXPECT_DOUBLE_EQ(m.Apply(3, 3, 100), 40);  // a camera without a table: those before it
    EXPECT_DOUBLE_EQ(m.Apply(2, 4, 100), 100);
    EXPECT_DOUBLE_EQ(m.Apply(-1, 3, 100), 100);
}

TEST(GrayToneMatchTable, ReadsTheItemRecordAndRefusesOthers) {
    const int cameras = 3;
    std::vector<std::uint8_t> record(2 + 144 * cameras, 0);
    record[1] = 31;
    // Camera 2, level 4, colour 3: In 0x8000, Out 0x7F80; In first, big-endian.
    std::uint8_t* e = record.data() + 2 + 144 * 2 + 16 * 4 + 4 * 3;
    e[0] = 0x80, e[1] = 0x00, e[2] = 0x7F, e[3] = 0x80;
    const auto m = GrayToneMatch::FromItem(record, cameras);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pairs[2][3][4], (std::pair<double, double>{0x8000, 0x7F80}));
    EXPECT_TRUE(m->present[0] && m->present[1] && m->present[2]);
    EXPECT_FALSE(m->present[3]);
    // A record of fewer cameras holds those it has.
    std::vector<std::uint8_t> one(record.begin(), record.begin() + 2 + 144);
    const auto first = GrayToneMatch::FromItem(one, cameras);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->present[1]);
    struct Bad {
        const char* what;
        std::vector<std::uint8_t> record;
    } bad[] = {
        {"empty", {}},
        {"header only", {0, 31}},
        {"short of one camera", std::vector<std::uint8_t>(record.begin(), record.begin() + 145)},
        {"another item", [&] {
             auto r = record;
             r[1] = 30;
             return r;
         }()},
    };
    for (const auto& b : bad) EXPECT_EQ(GrayToneMatch::FromItem(b.record, cameras), nullptr) << b.what;
}

// A camera's end gain scales its page levels from its start end to its end
// end; camera mode shows the sensor without it; the tables applied in the
// same line take the level after it.
TEST(GrayPageResponse, EndGainScalesThePageAcrossTheCameraOnly) {
    OpticsConfig c = ExactConfig();
    c.endGain = {{1.0, 1.0}, {0.8, 1.2}};
    const auto sheet = CSheet::Make(SheetKind::Calibration, c.cameras * c.cameraInch);
    const COpticalModel gained(c, sheet);
    OpticsConfig flat = c;
    flat.endGain.clear();
    const COpticalModel plain(flat, sheet);
    const SensorState state = plain.DefaultState();
    LineRequest r;
    r.cameraMode = false;
    r.colour = false;
    r.dpiX = r.dpiY = 100;
    r.row = BarTop(6) + 0.1;
    r.windowX = 0;
    r.windowWidth = plain.WidthInch();
    auto render = [&](const COpticalModel& m, const LineRequest& q) {
        std::vector<std::uint8_t> out(m.LineBytes(q));
        m.RenderLine(q, state, out);
        return out;
    };
    const auto a = render(plain, r), b = render(gained, r);
    ASSERT_EQ(a.size(), b.size());
    const auto [s1, e1] = plain.PageStartStop(1, r.dpiX);
    const auto [s0, e0] = plain.PageStartStop(0, r.dpiX);
    const int camera1 = e0 - s0 + 1;  // camera 1's first page column
    const int light = plain.Layout(1, r.dpiX).light.second - plain.Layout(1, r.dpiX).light.first;
    const int first = s1 - plain.Layout(1, r.dpiX).light.first;
    auto at = [&](const std::vector<std::uint8_t>& line, int k) { return line[static_cast<std::size_t>(camera1 + k)]; };
    for (int k : {2, (e1 - s1) / 2, e1 - s1 - 2}) {
        const double want = at(a, k) * (0.8 + 0.4 * (first + k) / (light - 1.0));
        EXPECT_NEAR(at(b, k), want, 1.0) << k;
    }
    EXPECT_EQ(b[10], a[10]);  // camera 0: 1 at both ends
    LineRequest cameraMode = r;
    cameraMode.cameraMode = true;
    EXPECT_EQ(render(gained, cameraMode), render(plain, cameraMode));
    // A table that undoes camera 1's gain at the middle of its range.
    auto match = std::make_shared<GrayToneMatch>();
    match->present[1] = true;
    const double g = 0.8 + 0.4 * (first + (e1 - s1) / 2) / (light - 1.0);
    for (std::size_t k = 0; k < 9; ++k) match->pairs[1][3][k] = {k * 32.0 * 256 * g, k * 32.0 * 256};
    r.toneMatch = match;
    const auto m = render(gained, r);
    EXPECT_NEAR(at(m, (e1 - s1) / 2), at(a, (e1 - s1) / 2), 1.0);
}

TEST(GrayPageResponse, EndGainsThatAreNoFactorsOrBeyondTheCamerasAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<std::pair<double, double>>> bad = {
        {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}, {{0, 1}}, {{1, -0.5}}, {{nan, 1}}};
    const auto sheet = CSheet::Make(SheetKind::Calibration, 32.0);
    for (const auto& gains : bad) {
        OpticsConfig c = ExactConfig();
        c.endGain = gains;
        EXPECT_THROW(COpticalModel(c, sheet), std::invalid_argument);
    }
}

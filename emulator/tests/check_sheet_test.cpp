// The check sheet of the check tasks and the focus and noise per camera the
// optical model sees it with: the areas as the suite reads them, the
// grating's law against its known limits, and rendered lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "emulator/optical_model.h"
#include "task/SheetInfo.h"

using namespace qlnemu::optics;

namespace {

OpticsConfig Exact()
{
    OpticsConfig c;
    c.noise = false;
    c.xOffsetInch = {0, 0, 0, 0};
    c.yOffsetInch = {0, 0, 0, 0};
    c.tilt = {0, 0, 0, 0};
    c.distortionInch = {0, 0, 0, 0};
    return c;
}

TEST(CheckSheet, DescriptionHoldsEveryAreaOfTheChecks)
{
    const auto sheet = CSheet::Make(SheetKind::Check, 32.0);
    ASSERT_NE(sheet->Grating(), nullptr);
    const std::string path = ::testing::TempDir() + "check_sheet.ini";
    std::ofstream(path) << sheet->DescriptionSection();
    CSheetInfo info;
    info.ReadFromIni(path, "SheetCalibration");
    std::remove(path.c_str());
    for (const CSheetArea* area : {&info.Focus, &info.BlackPatch, &info.WhitePatch, &info.GrayBars, &info.HorizontalLines,
                                   &info.Ruler, &info.SlantedLines, &info.BarCode})
        EXPECT_TRUE(area->m_bPresent);
    EXPECT_DOUBLE_EQ(info.Focus.m_dTop, sheet->Grating()->top);
    EXPECT_DOUBLE_EQ(info.Focus.m_dHeight, sheet->Grating()->height);
    EXPECT_DOUBLE_EQ(info.Focus.m_dWidth, 32.0);
    // The white patch is the paper, the black patch the label's black.
    const Rgb white = sheet->Mean(1, 2, 7, 7.1), black = sheet->Mean(1, 2, 10, 10.1);
    EXPECT_NEAR(white.g, sheet->Paper().g, 1e-12);
    EXPECT_NEAR(black.g, LabToRgb(sheet->Label().black, 255.0).g / 255.0, 1e-12);
    EXPECT_EQ(SheetKindByName("check"), SheetKind::Check);
    EXPECT_STREQ(SheetKindName(SheetKind::Check), "check");
    // The skew and Y accuracy scan of the HorizontalLines area reaches an
    // inch beyond it on both sides: no other area and nothing dark there.
    const CSheetArea& lines = info.HorizontalLines;
    const double from = lines.m_dTop - 1.0, to = lines.m_dTop + lines.m_dHeight + 1.0;
    for (const CSheetArea* area :
         {&info.Focus, &info.BlackPatch, &info.WhitePatch, &info.GrayBars, &info.Ruler, &info.SlantedLines, &info.BarCode})
        EXPECT_TRUE(area->m_dTop + area->m_dHeight <= from || area->m_dTop >= to) << area->m_dTop;
    EXPECT_NEAR(sheet->Mean(0, 32, from, lines.m_dTop).g, sheet->Paper().g, 1e-12);
    EXPECT_NEAR(sheet->Mean(0, 32, lines.m_dTop + lines.m_dHeight, to).g, sheet->Paper().g, 1e-12);
    // Each line more than a tenth of the check's first two inches thick (its
    // level lies between the darkest and the brightest tenth there).
    EXPECT_LT(sheet->Mean(0, 32, lines.m_dTop, lines.m_dTop + 0.21).g, sheet->Paper().g / 2);
    EXPECT_LT(sheet->Mean(0, 32, lines.m_dTop + lines.m_dHeight - 0.21, lines.m_dTop + lines.m_dHeight).g,
              sheet->Paper().g / 2);
    EXPECT_LE(to, sheet->LengthInch());
}

TEST(CheckSheet, GratingLawMeetsItsKnownLimits)
{
    FocusGrating g;
    g.period = 0.02;
    g.bright = {0.9, 0.8, 0.7};
    g.dark = {0.1, 0.2, 0.3};
    struct Case {
        const char* what;
        double x0, x1, sigma;
        int colour;
        double expected;
    };
    const double p = g.period;
    const std::vector<Case> cases = {
        {"a whole period is the mean", 0.0, p, 0.004, 0, 0.5},
        {"a sharp bright half", 0.0, p / 2, 0.0, 1, 0.8},
        {"a sharp dark half", p / 2, p, 0.0, 2, 0.3},
        {"the middle of a sharp bright stripe", p / 8, 3 * p / 8, 0.0, 0, 0.9},
        // A wide blur leaves the mean and the fundamental only.
        {"fundamental at its crest", p / 4, p / 4, p / 3, 0,
         0.5 + 0.4 * 4 / std::numbers::pi * std::exp(-2 * std::numbers::pi * std::numbers::pi / 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(COpticalModel::GratingMean(g, c.colour, c.x0, c.x1, c.sigma), c.expected, 2e-3);
    }
}

TEST(CheckSheet, ABlurDipLowersTheContrastOverItsStretchOnly)
{
    OpticsConfig c = Exact();
    c.blurInch = {{{{0.001, 0.001}, {0.001, 0.001}, {0.001, 0.001}}}};
    // Camera B has no end blur of its own: its dip alone blurs it.
    c.blurDipInch = {{0.006, 0.5, 0.1}, {0.006, 0.25, 0.1}};
    const COpticalModel model(c, CSheet::Make(SheetKind::Check, c.cameras * c.cameraInch));
    const int dpi = 300;
    struct Case {
        int camera;
        double at, blur;
    };
    const Case cases[] = {
        {0, 0.5, 0.006}, {0, 0.45, 0.006}, {0, 0.56, 0.001}, {0, 0.1, 0.001},
        {1, 0.25, 0.006}, {1, 0.5, 0.0}, {2, 0.5, 0.0},
    };
    for (const Case& k : cases)
        for (int colour = 0; colour < 3; ++colour)
            EXPECT_DOUBLE_EQ(model.BlurInch(k.camera, colour, k.at), k.blur) << k.camera << " " << k.at;
    EXPECT_LT(model.GratingContrast(0, 1, 0.5, dpi), 0.5 * model.GratingContrast(0, 1, 0.2, dpi));

    // Rendered: camera A's swing in the dip's middle stays well below its swing beside it.
    const SensorState state = model.DefaultState();
    LineRequest r;
    r.dpiX = r.dpiY = dpi;
    r.row = 4.5;
    std::vector<std::uint8_t> line(model.LineBytes(r));
    model.RenderLine(r, state, line);
    const auto layout = model.Layout(0, dpi);
    const int n = layout.light.second - layout.light.first;
    auto swing = [&](double from, double to) {
        int lo = 255, hi = 0;
        for (int p = layout.light.first + static_cast<int>(from * n); p < layout.light.first + static_cast<int>(to * n); ++p) {
            const int v = line[static_cast<std::size_t>(p) * 3 + 1];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return hi - lo;
    };
    EXPECT_LT(2 * swing(0.48, 0.52), swing(0.2, 0.3));
}

TEST(CheckSheet, BlurLowersTheContrastAlongTheCameraAndNoiseScalesPerCamera)
{
    OpticsConfig c = Exact();
    c.blurInch = {{{{0.0, 0.0}, {0.0, 0.008}, {0.004, 0.004}}}};
    c.noiseFactor = {1.0, 3.0};
    const COpticalModel model(c, CSheet::Make(SheetKind::Check, c.cameras * c.cameraInch));
    const int dpi = 300;
    EXPECT_DOUBLE_EQ(model.BlurInch(0, 1, 0.5), 0.004);
    EXPECT_DOUBLE_EQ(model.BlurInch(0, 1, 2.0), 0.008);
    EXPECT_DOUBLE_EQ(model.BlurInch(1, 1, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(model.NoiseFactor(1), 3.0);
    EXPECT_DOUBLE_EQ(model.NoiseFactor(2), 1.0);
    // Sharp: all of the printed contrast but what the pixel footprint averages away.
    EXPECT_GT(model.GratingContrast(0, 0, 0.5, dpi), 0.8);
    EXPECT_GT(model.GratingContrast(0, 1, 0.0, dpi), model.GratingContrast(0, 1, 1.0, dpi) * 5);
    EXPECT_NEAR(model.GratingContrast(0, 2, 0.0, dpi), model.GratingContrast(0, 2, 1.0, dpi), 1e-12);

    // A rendered camera line through the grating: the green swing falls
    // from camera A's left end to its right end.
    const SensorState state = model.DefaultState();
    LineRequest r;
    r.dpiX = r.dpiY = dpi;
    r.row = 4.5;
    std::vector<std::uint8_t> line(model.LineBytes(r));
    model.RenderLine(r, state, line);
    const auto layout = model.Layout(0, dpi);
    auto swing = [&](int from, int to) {
        int lo = 255, hi = 0;
        for (int p = from; p < to; ++p) {
            const int v = line[static_cast<std::size_t>(p) * 3 + 1];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return hi - lo;
    };
    const int n = layout.light.second - layout.light.first;
    const int left = swing(layout.light.first + n / 20, layout.light.first + n / 10);
    const int right = swing(layout.light.second - n / 10, layout.light.second - n / 20);
    EXPECT_GT(left, 4 * right) << left << " " << right;

    // The noise of camera B is three times camera A's on the white patch.
    OpticsConfig noisy = c;
    noisy.noise = true;
    const COpticalModel withNoise(noisy, CSheet::Make(SheetKind::Check, c.cameras * c.cameraInch));
    r.row = 7.5;
    std::vector<std::uint8_t> a(withNoise.LineBytes(r)), b(withNoise.LineBytes(r));
    r.line = 1;
    withNoise.RenderLine(r, state, a);
    r.line = 2;
    withNoise.RenderLine(r, state, b);
    auto deviation = [&](int camera) {
        const int pixels = withNoise.PixelCount(camera, dpi);
        const auto l = withNoise.Layout(camera, dpi);
        double sum = 0;
        int count = 0;
        for (int p = l.light.first + 100; p < l.light.second - 100; ++p) {
            const std::size_t i = (static_cast<std::size_t>(camera * pixels + p)) * 3 + 1;
            const double d = static_cast<double>(a[i]) - b[i];
            sum += d * d;
            ++count;
        }
        return std::sqrt(sum / count / 2);
    };
    EXPECT_NEAR(deviation(1) / deviation(0), 3.0, 0.3);
}

}  // namespace

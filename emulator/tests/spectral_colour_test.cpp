// The spectral colour model: its tables, the CIEDE2000 against published
// pairs, the recovered reflectances, and the best 3 x 3 matrix's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "emulator/it8_chart.h"
#include "emulator/optics_preset.h"
#include "emulator/spectral_colour.h"

namespace qlnemu::optics::spectral {
namespace {

// The tables: the observer's three functions cover an equal-energy
// spectrum alike, and the D50 white is the standard's (within what 10 nm
// steps give).
TEST(SpectralTables, TheObserverAndD50GiveTheStandardsWhite) {
    double sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < kBands; ++i) {
        sx += ObserverX()[static_cast<std::size_t>(i)];
        sy += ObserverY()[static_cast<std::size_t>(i)];
        sz += ObserverZ()[static_cast<std::size_t>(i)];
    }
    EXPECT_NEAR(sx / sy, 1.0, 0.002);
    EXPECT_NEAR(sz / sy, 1.0, 0.002);
    const Xyz w = WhiteD50();
    EXPECT_NEAR(w.Y, 100.0, 1e-9);
    EXPECT_NEAR(w.X, 96.42, 0.05);
    EXPECT_NEAR(w.Z, 82.51, 0.1);
}

// Pairs of the CIEDE2000 test data (Sharma, Wu and Dalal 2005).
TEST(DeltaE2000, ThePublishedPairs) {
    struct Pair {
        Lab a, b;
        double e;
    } pairs[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{50, 2.5, 0}, {56, -27, -3}, 31.9030},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    for (const Pair& p : pairs) {
        EXPECT_NEAR(DeltaE2000(p.a, p.b), p.e, 0.0001) << p.e;
        EXPECT_NEAR(DeltaE2000(p.b, p.a), p.e, 0.0001) << p.e;
    }
}

// Every chart patch's recovered reflectance lies within [0, 1] and gives
// the patch's reference under D50; the few beyond what reflectances reach
// (the chart's lightest saturated blues) come as near as the bounds allow.
TEST(ReflectanceOf, ThePatchesReferenceUnderD50) {
    int exact = 0, beyond = 0;
    for (const Lab& lab : IT8ChartColours()) {
        const Spectrum r = ReflectanceOf(lab);
        for (const double v : r) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
        const double e = DeltaE2000(XyzToLab(XyzOf(r)), lab);
        exact += e < 0.01;
        if (e >= 0.01) {
            ++beyond;
            EXPECT_GE(lab.L, 80) << lab.L << " " << lab.a << " " << lab.b;
            EXPECT_LT(lab.b, -25) << lab.L << " " << lab.a << " " << lab.b;
        }
    }
    EXPECT_LE(beyond, 4);
    EXPECT_EQ(exact + beyond, kIT8PatchCount);
    // A neutral grey is flat.
    const Spectrum grey = ReflectanceOf({50, 0, 0});
    const auto [lo, hi] = std::minmax_element(grey.begin(), grey.end());
    EXPECT_LT(*hi - *lo, 1e-6);
    EXPECT_NEAR(XyzOf(grey).Y, 18.42, 0.01);
}

std::vector<Lab> ColourPatches() {
    const auto& all = IT8ChartColours();
    return std::vector<Lab>(all.begin(), all.begin() + kIT8ColourPatches);
}

// Narrow LEDs see the patches as no 3 x 3 matrix of the observer can: the
// best matrix leaves an error (about 1.3 mean with the typical LEDs; the
// largest comes from the patches no reflectance reaches), and the narrower
// the bands, the more.
TEST(BestMatrix, NarrowBandsLeaveAnErrorTheObserverNone) {
    const MatrixTruth typical = BestMatrix(CSpectralColourModel{}, ColourPatches());
    EXPECT_GT(typical.mean, 0.5);
    EXPECT_GT(typical.maximum, typical.mean);
    EXPECT_LT(typical.mean, 6.0);
    SpectralSettings narrow;
    for (Band& b : narrow.leds) b.widthNm = 10;
    SpectralSettings wide;
    for (Band& b : wide.leds) b.widthNm = 60;
    const MatrixTruth narrowTruth = BestMatrix(CSpectralColourModel{narrow}, ColourPatches());
    const MatrixTruth wideTruth = BestMatrix(CSpectralColourModel{wide}, ColourPatches());
    EXPECT_GT(narrowTruth.mean, typical.mean);
    EXPECT_LT(wideTruth.mean, typical.mean);
    // The white reads 1 in every channel, a grey its reflectance.
    const CSpectralColourModel model;
    const auto grey = model.Response(ReflectanceOf({50, 0, 0}));
    for (const double v : grey) EXPECT_NEAR(v, 0.1842, 0.0005);
    // A broad lamp behind filters is another camera, with its own truth.
    SpectralSettings ccd;
    ccd.broadLamp = true;
    const MatrixTruth lamp = BestMatrix(CSpectralColourModel{ccd}, ColourPatches());
    EXPECT_GT(lamp.mean, 0.0);
    EXPECT_NE(lamp.mean, typical.mean);
}

OpticsConfig PresetConfig(const char* preset, int spectral = -1) {
    ScannerSettings settings;
    settings.optics.seed = 3;
    settings.optics.spectralColour = spectral;
    EXPECT_TRUE(ApplyOpticsPreset(preset, settings));
    return OpticsConfigOf(settings);
}

// The main job's preset sees its charts spectrally, the others keep the
// linear mix their tests were measured with; the setting overrides both.
TEST(ChartColour, ThePresetSaysHowTheChartIsSeenAndTheSettingOverridesIt) {
    EXPECT_TRUE(PresetConfig("cis-level").spectralColour);
    EXPECT_FALSE(PresetConfig("cis-level", 0).spectralColour);
    EXPECT_FALSE(PresetConfig("cis-current").spectralColour);
    EXPECT_TRUE(PresetConfig("cis-current", 1).spectralColour);
    EXPECT_EQ(ColourModelOf(PresetConfig("cis-current")), nullptr);
    // A fixed lamp is a broad spectrum behind filters.
    const auto lamp = ColourModelOf(PresetConfig("ccd", 1));
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->Settings().broadLamp);
    EXPECT_FALSE(ColourModelOf(PresetConfig("cis-level"))->Settings().broadLamp);
}

// The printed chart: spectrally each patch is what the LEDs and the sensor
// make of its reflectance; a neutral reads its luminance either way, a
// colour does not read its linear mix.
TEST(ChartColour, ThePrintedPatchesAreTheModelsResponse) {
    const OpticsConfig config = PresetConfig("cis-level");
    SheetOptions options;
    options.colourModel = ColourModelOf(config);
    const auto spectral = CSheet::MakeIT8Chart(32, options);
    const auto linear = CSheet::MakeIT8Chart(32, SheetOptions{});
    const auto& s = *spectral->IT8Layout();
    const auto& l = *linear->IT8Layout();
    double largest = 0;
    for (int k = 0; k < kIT8PatchCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const auto seen = options.colourModel->Response(ReflectanceOf(s.lab[i]));
        EXPECT_NEAR(s.reflectance[i].r, seen[0], 1e-12);
        EXPECT_NEAR(s.reflectance[i].g, seen[1], 1e-12);
        EXPECT_NEAR(s.reflectance[i].b, seen[2], 1e-12);
        if (k >= kIT8ColourPatches + 1 && k < kIT8PatchCount - 1) {  // the gray scale within the linear print's bounds
            EXPECT_NEAR(s.reflectance[i].g, l.reflectance[i].g, 1e-3) << k;
            EXPECT_NEAR(s.reflectance[i].r, s.reflectance[i].b, 1e-9) << k;
        }
        if (k < kIT8ColourPatches) largest = std::max(largest, std::fabs(s.reflectance[i].b - l.reflectance[i].b));
    }
    EXPECT_GT(largest, 0.02);
    // The sheet of one chart per camera prints the same patches.
    const auto cameras = CSheet::MakeIT8Cameras(32, options);
    ASSERT_EQ(cameras->IT8Charts().size(), 4u);
    for (int k = 0; k < kIT8PatchCount; k += 37)
        EXPECT_EQ(cameras->IT8Charts()[2]->reflectance[static_cast<std::size_t>(k)].g,
                  s.reflectance[static_cast<std::size_t>(k)].g);
}

// The truth of the colour calibration: on the linear mix a matrix undoes
// the print (what is left is the print's own bounds), on the spectral model
// the best matrix and the grey-keeping calibration leave an error, the
// grey rule less on the mean of this chart of weak colours.
TEST(ChartColour, TheTruthOfTheColourCalibration) {
    const ChartColourTruth linear = ChartColourTruthOf(PresetConfig("cis-level", 0));
    EXPECT_FALSE(linear.spectral);
    ASSERT_EQ(linear.lab.size(), static_cast<std::size_t>(kIT8PatchCount));
    EXPECT_LT(linear.greyKeeping.mean, 0.35);
    EXPECT_LT(linear.best.mean, 0.4);
    const ChartColourTruth truth = ChartColourTruthOf(PresetConfig("cis-level"));
    EXPECT_TRUE(truth.spectral);
    EXPECT_NEAR(truth.best.mean, 1.33, 0.05);
    EXPECT_NEAR(truth.best.maximum, 30.4, 0.5);
    EXPECT_GT(truth.greyKeeping.mean, 2 * linear.greyKeeping.mean);
    EXPECT_LT(truth.greyKeeping.mean, truth.best.mean);
    EXPECT_GT(truth.greyKeeping.maximum, 20.0);
    for (const auto& row : truth.greyKeeping.matrix) EXPECT_NEAR(row[0] + row[1] + row[2], 1.0, 1e-12);
    // The grey rule maps every gray patch onto its reference.
    for (int k = kIT8ColourPatches + 1; k < kIT8PatchCount - 1; ++k) {
        const auto& v = truth.rgb[static_cast<std::size_t>(k)];
        const auto& m = truth.greyKeeping.matrix;
        const double g = m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2];
        EXPECT_NEAR(g, v[1], 1e-9);
    }
    // The model's truth itself, from the camera's RGB of the patches.
    const MatrixTruth again = BestMatrix(
        CSpectralColourModel{}, std::vector<Lab>(truth.lab.begin(), truth.lab.begin() + kIT8ColourPatches));
    EXPECT_NEAR(again.mean, truth.best.mean, 1e-9);
}

}  // namespace
}  // namespace qlnemu::optics::spectral

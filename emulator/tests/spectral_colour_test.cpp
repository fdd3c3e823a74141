// The spectral colour model: its tables, the CIEDE2000 against published
// pairs, the recovered reflectances, and the best 3 x 3 matrix's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "emulator/it8_chart.h"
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

}  // namespace
}  // namespace qlnemu::optics::spectral

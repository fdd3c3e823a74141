// The colour arithmetic against Little CMS on random inputs.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>

#include "colourstitchlens/ColourSpaces.h"

namespace {

// Both randomised tests draw this many inputs, and the count check that ends the second one scales
// with it.
constexpr int kPairs = 100000;

TEST(ColourSpacesAgainstLcms, DeltaE2000AgreesOnRandomPairs)
{
    // The fixed seed repeats the same draws on every run with a given standard library, so the
    // index printed on a failure can be reproduced.
    std::mt19937_64 rng(2005);
    std::uniform_real_distribution<double> L(0, 100), ab(-128, 128);
    double worst = 0;
    for (int i = 0; i < kPairs; ++i) {
        // Braced initialisers are evaluated left to right, which keeps the draw order L, a, b
        // fixed.
        const double a[3] = {L(rng), ab(rng), ab(rng)}, b[3] = {L(rng), ab(rng), ab(rng)};
        const cmsCIELab la{a[0], a[1], a[2]}, lb{b[0], b[1], b[2]};
        const double ours = DeltaE2000(a, b);
        const double theirs = cmsCIE2000DeltaE(&la, &lb, 1, 1, 1);
        worst = std::max(worst, std::fabs(ours - theirs));
        // ASSERT leaves the test at the first mismatch, so the worst deviation is recorded only
        // when all pairs agree.
        ASSERT_NEAR(ours, theirs, 1e-9) << i;
    }
    RecordProperty("worst", std::to_string(worst));
}

TEST(ColourSpacesAgainstLcms, DeltaE2000AgreesForGraysAndNearGrays)
{
    // One colour without chroma (no hue at all) or with very little.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> v(-5, 5), L(0, 100), tiny(-1e-3, 1e-3);
    for (int i = 0; i < 20000; ++i) {
        const bool gray = i % 2 == 0;
        const double a[3] = {L(rng), v(rng), v(rng)};
        const double b[3] = {L(rng), gray ? 0.0 : tiny(rng), gray ? 0.0 : tiny(rng)};
        const cmsCIELab la{a[0], a[1], a[2]}, lb{b[0], b[1], b[2]};
        ASSERT_NEAR(DeltaE2000(a, b), cmsCIE2000DeltaE(&la, &lb, 1, 1, 1), 1e-9) << i;
        // The swapped call puts the colour without hue first, so the handling of an undefined hue
        // is checked for both arguments.
        ASSERT_NEAR(DeltaE2000(b, a), cmsCIE2000DeltaE(&lb, &la, 1, 1, 1), 1e-9) << i;
    }
}

class RgbToLabAgainstLcms : public ::testing::TestWithParam<int> {};

// The same matrix followed by cmsXYZ2Lab with the set's white: equal where
// every ratio lies above the companding limit; below it the slope 7.7867
// and epsilon 0.008856 differ from Little CMS's exact constants.
TEST_P(RgbToLabAgainstLcms, AgreesWithTheMatrixAndXyzToLab)
{
    const int type = GetParam();
    const ColourSpaceSet& s = ColourSpaceOf(type);
    const cmsCIEXYZ white{s.white[0], s.white[1], s.white[2]};
    std::mt19937_64 rng(42 + type);
    std::uniform_real_distribution<double> v(0, 300);
    int above = 0;
    for (int i = 0; i < kPairs; ++i) {
        // Odd rounds use 255 and even ones 214. The clamp follows the scaling, so an input of 300
        // is cut to 255 at scale 255 but passes at 214 as about 251.8.
        const double scale = i % 2 ? 255.0 : 214.0;
        const double rgb[3] = {v(rng), v(rng), v(rng)};
        double lab[3];
        RgbToLab(rgb, lab, scale, type, false);
        double c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = std::min(rgb[k] * scale / 255.0, 255.0) / 255.0;
        cmsCIEXYZ xyz;
        // The pointers let the matrix row index address X, Y and Z in a loop.
        double* out[3] = {&xyz.X, &xyz.Y, &xyz.Z};
        bool allAbove = true;
        for (int k = 0; k < 3; ++k) {
            *out[k] = s.toXyz[k][0] * c[0] + s.toXyz[k][1] * c[1] + s.toXyz[k][2] * c[2];
            // 0.0089 lies just above the limit 0.008856, so a ratio that passes is on the cube
            // root branch on both sides. A single lower ratio loosens the tolerance for the whole
            // colour.
            allAbove = allAbove && *out[k] / s.white[k] > 0.0089;
        }
        cmsCIELab theirs;
        cmsXYZ2Lab(&white, &theirs, &xyz);
        const double tolerance = allAbove ? 1e-9 : 2e-3;
        above += allAbove;
        ASSERT_NEAR(lab[0], theirs.L, tolerance) << i;
        ASSERT_NEAR(lab[1], theirs.a, tolerance) << i;
        ASSERT_NEAR(lab[2], theirs.b, tolerance) << i;
    }
    // Without this check the test could pass with nearly every colour on the loose tolerance; more
    // than half must meet the strict one.
    EXPECT_GT(above, kPairs / 2);
}

// The parameter is the colour space type. The name function tells only 0 from the rest, so a third
// value needs its own name, because GoogleTest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Sets, RgbToLabAgainstLcms, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Ntsc") : std::string("Srgb"); });

}  // namespace

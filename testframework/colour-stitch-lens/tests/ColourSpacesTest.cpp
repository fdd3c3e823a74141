// The colour conversions and differences on their fixed cases and the
// published CIEDE2000 test data.
#include <gtest/gtest.h>

#include <cmath>

#include "Ciede2000Pairs.h"
#include "colourstitchlens/ColourSpaces.h"

namespace {

using DePair = qlntest::Ciede2000Pair;
// Bound by reference, so the table is not copied and can be both indexed and walked with a
// range-for.
constexpr const auto& kSharmaPairs = qlntest::kCiede2000Pairs;

class PublishedPairs : public ::testing::TestWithParam<int> {};

TEST_P(PublishedPairs, AgreeToFourDecimalsInBothOrders)
{
    const DePair& p = kSharmaPairs[GetParam()];
    // Half a unit of the fourth decimal is the largest error that rounding the published value can
    // cause.
    EXPECT_NEAR(DeltaE2000(p.lab1, p.lab2), p.expected, 0.5e-4) << "pair " << GetParam() + 1;
    EXPECT_NEAR(DeltaE2000(p.lab2, p.lab1), p.expected, 0.5e-4) << "pair " << GetParam() + 1 << " swapped";
}

// The range is half open: indices 0 to 33 become Pair1 to Pair34, matching the numbers in the
// failure messages.
INSTANTIATE_TEST_SUITE_P(Sharma2005, PublishedPairs, ::testing::Range(0, 34),
                         [](const auto& info) { return "Pair" + std::to_string(info.param + 1); });

TEST(DeltaE, EqualInputsGiveZero)
{
    for (const DePair& p : kSharmaPairs) {
        // Exact equality is intended: identical inputs must leave no rounding residue.
        EXPECT_EQ(DeltaE2000(p.lab1, p.lab1), 0.0);
        EXPECT_EQ(DeltaE94(p.lab2, p.lab2), 0.0);
    }
}

TEST(DeltaE, Cie94IsSymmetricAndRatesChromaAndHueApart)
{
    for (const DePair& p : kSharmaPairs)
        EXPECT_DOUBLE_EQ(DeltaE94(p.lab1, p.lab2), DeltaE94(p.lab2, p.lab1));
    // A pure lightness step is the step itself; a hue turn at equal chroma
    // is weighted by 1 / (1 + 0.015 C).
    const double a[3] = {50, 30, 0}, b[3] = {53, 30, 0}, c[3] = {50, 0, 30};
    // Only L* differs, 50 against 53, and lightness carries no weight here.
    EXPECT_NEAR(DeltaE94(a, b), 3.0, 1e-12);
    // Both colours have chroma 30, so the whole distance sqrt(30² + 30²) = 42.43 is hue
    // difference; divided by 1.45 it gives about 29.26.
    EXPECT_NEAR(DeltaE94(a, c), std::sqrt(1800.0) / (1 + 0.015 * 30), 1e-9);
}

// One row of the table below, filled by position, so the field order matters. The name becomes
// part of the test name and must be unique and made of letters, digits or underscores.
struct RgbLabCase {
    const char* name;
    double rgb[3];
    double scale;
    int type;
    double lab[3];
    double tolerance;
};

class RgbToLabCases : public ::testing::TestWithParam<RgbLabCase> {};

TEST_P(RgbToLabCases, GiveTheExpectedLab)
{
    const RgbLabCase& c = GetParam();
    double lab[3];
    RgbToLab(c.rgb, lab, c.scale, c.type, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(lab[i], c.lab[i], c.tolerance) << c.name << " channel " << i;
}

// White at scale 214 has the ratio 214/255 = 0.8392 on all three axes, hence L* = 116 *
// cbrt(0.8392) - 16 = 93.416 with a* and b* at zero. That value is rounded to three decimals,
// which is why its tolerance is wider.
INSTANTIATE_TEST_SUITE_P(
    Fixed, RgbToLabCases,
    ::testing::Values(RgbLabCase{"WhiteSrgb", {255, 255, 255}, 255, 1, {100, 0, 0}, 1e-6},
                      RgbLabCase{"WhiteNtsc", {255, 255, 255}, 255, 0, {100, 0, 0}, 1e-6},
                      RgbLabCase{"WhiteScale214", {255, 255, 255}, 214, 1, {93.416, 0, 0}, 1e-3},
                      RgbLabCase{"WhiteScale214Ntsc", {255, 255, 255}, 214, 0, {93.416, 0, 0}, 1e-3},
                      // The clamp is at the top only: 300 counts as 255.
                      RgbLabCase{"ClampedAtTop", {300, 300, 300}, 255, 0, {100, 0, 0}, 1e-6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RgbToLab, ChannelAbove255CountsAs255AndNegativeStaysNegative)
{
    const double over[3] = {300, 128, 40}, top[3] = {255, 128, 40};
    double a[3], b[3];
    RgbToLab(over, a, 255, 1, false);
    RgbToLab(top, b, 255, 1, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(a[i], b[i]);
    // A negative blue lowers Z below that of blue 0: b* rises.
    const double negative[3] = {128, 128, -20}, zero[3] = {128, 128, 0};
    RgbToLab(negative, a, 255, 1, false);
    RgbToLab(zero, b, 255, 1, false);
    // b* is 200 * (f(Y) - f(Z)), and blue weighs more in Z than in Y, so a lower blue raises it. A
    // clamp at zero would make both results equal and fail here.
    EXPECT_GT(a[2], b[2] + 1.0);
    const ColourSpaceSet& s = ColourSpaceOf(1);
    // Recomputes Z (row 2) and Y (row 1) with the unclamped -20, so the value itself is checked
    // and not just its direction.
    const double z = s.toXyz[2][0] * 128 / 255.0 + s.toXyz[2][1] * 128 / 255.0 + s.toXyz[2][2] * (-20 / 255.0);
    const double y = s.toXyz[1][0] * 128 / 255.0 + s.toXyz[1][1] * 128 / 255.0 + s.toXyz[1][2] * (-20 / 255.0);
    EXPECT_NEAR(a[2], 200 * (LabF(y / s.white[1]) - LabF(z / s.white[2])), 1e-9);
}

TEST(RgbToLab, DecodeGoesThroughTheTransferCurve)
{
    const double v[3] = {200, 100, 50};
    // Decoding by hand and passing false must match what the decode flag does inside the
    // conversion.
    double linear[3] = {DecodeSrgb255(v[0]), DecodeSrgb255(v[1]), DecodeSrgb255(v[2])};
    double a[3], b[3];
    RgbToLab(v, a, 255, 1, true);
    RgbToLab(linear, b, 255, 1, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(a[i], b[i]);
}

// Here type is a char, as LabToRgb takes it, while RgbToLab takes an int.
struct LabRgbCase {
    const char* name;
    double lab[3];
    char type;
    bool encode;
    double rgb[3];
    double tolerance;
};

class LabToRgbCases : public ::testing::TestWithParam<LabRgbCase> {};

TEST_P(LabToRgbCases, GiveTheExpectedRgb)
{
    const LabRgbCase& c = GetParam();
    double rgb[3];
    LabToRgb(c.lab, rgb, 255, c.type, c.encode);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rgb[i], c.rgb[i], c.tolerance) << c.name << " channel " << i;
}

// Encoded black is the curve's offset alone, -0.055 * 255 = -14.025. The sRGB white misses 255 by
// the same factors as the grays in the round trip test below: 0.99264 * 255 = 253.12.
INSTANTIATE_TEST_SUITE_P(
    Fixed, LabToRgbCases,
    ::testing::Values(LabRgbCase{"BlackEncoded", {0, 0, 0}, 1, true, {-14.025, -14.025, -14.025}, 1e-9},
                      LabRgbCase{"BlackEncodedNtsc", {0, 0, 0}, 0, true, {-14.025, -14.025, -14.025}, 1e-9},
                      LabRgbCase{"BlackLinear", {0, 0, 0}, 1, false, {0, 0, 0}, 1e-9},
                      LabRgbCase{"WhiteSrgb", {100, 0, 0}, 1, false, {253.12, 255.59, 254.96}, 0.01},
                      LabRgbCase{"WhiteNtsc", {100, 0, 0}, 0, false, {255, 255, 255}, 1e-4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LabToRgb, RoundTripMovesSrgbColoursAndKeepsNtscOnes)
{
    const double lab[3] = {50, 20, -30};
    double rgb[3], back[3];
    LabToRgb(lab, rgb, 255, 1, false);
    RgbToLab(rgb, back, 255, 1, false);
    // The a* of 20 comes back as 19.56 with the sRGB set; this pins the shift, so a change to
    // either stored matrix shows up here.
    EXPECT_NEAR(back[1], 19.56, 0.01);
    LabToRgb(lab, rgb, 255, 0, false);
    RgbToLab(rgb, back, 255, 0, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], lab[i], 1e-6);
    // At the calibration's white scale as well.
    LabToRgb(lab, rgb, 214, 0, false);
    RgbToLab(rgb, back, 214, 0, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], lab[i], 1e-6);
}

// RGB to L*a*b* and back. With the NTSC set the two stored matrices are
// each other's inverse and every colour returns within 0.01 level, dark ones
// on the companding's linear part too; with the sRGB set the forward matrix's
// blue X coefficient differs from the one the stored inverse inverts, so a
// gray v returns as v times the inverse applied to the white point (gray 20
// as 19.85, 20.05, 20.00) at any scale.
TEST(RgbToLab, RoundTripsThroughLabToRgb)
{
    struct Case {
        const char* name;
        double rgb[3];
        double scale;
        char type;
        double back[3];
        double tolerance;
    };
    // Gray 2 gives the ratio 2/255 = 0.0078, below 0.008856, and so takes the linear part. Inputs
    // stay at or below 255, since a channel cut by the clamp could not return. The two sRGB grays
    // share the factors 0.99264, 1.0023 and 0.99983, although their scales differ.
    const Case cases[] = {
        {"gray 20 NTSC", {20, 20, 20}, 255, 0, {20, 20, 20}, 0.01},
        {"gray 2 NTSC (linear part)", {2, 2, 2}, 255, 0, {2, 2, 2}, 0.01},
        {"colour NTSC", {200, 35, 120}, 255, 0, {200, 35, 120}, 0.01},
        {"colour NTSC at 214", {12, 180, 90}, 214, 0, {12, 180, 90}, 0.01},
        {"white NTSC at 232", {255, 255, 255}, 232, 0, {255, 255, 255}, 0.01},
        {"gray 20 sRGB", {20, 20, 20}, 255, 1, {19.8527, 20.0460, 19.9966}, 0.001},
        {"gray 200 sRGB at 214", {200, 200, 200}, 214, 1, {198.5272, 200.4600, 199.9662}, 0.001},
    };
    for (const Case& c : cases) {
        double lab[3], back[3];
        RgbToLab(c.rgb, lab, c.scale, c.type, false);
        // The way back needs the same scale and type as the way there, otherwise the levels return
        // multiplied by the ratio of the scales.
        LabToRgb(lab, back, c.scale, c.type, false);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], c.back[i], c.tolerance) << c.name << " channel " << i;
    }
}

TEST(LabToRgb, OutOfGamutIsClampedOnlyWithEncoding)
{
    const double lab[3] = {50, 120, 0};
    double linear[3], encoded[3];
    LabToRgb(lab, linear, 255, 0, false);
    LabToRgb(lab, encoded, 255, 0, true);
    EXPECT_LT(linear[1], 0.0);
    // The linear result keeps its negative green, while encoding first lifts it to 0, which the
    // curve maps to -14.025 and not to 0.
    EXPECT_NEAR(encoded[1], -14.025, 1e-9);
    EXPECT_GE(encoded[0], -14.025);
    EXPECT_LE(encoded[0], 255.0 + 1e-9);
}

struct HueCase {
    double a, b, degrees;
};

class HueAngles : public ::testing::TestWithParam<HueCase> {};

TEST_P(HueAngles, AreInDegreesFromZeroTo360)
{
    const HueCase& c = GetParam();
    EXPECT_NEAR(HueAngle(c.a, c.b), c.degrees, 1e-6);
}

// The last two rows have negative b and must be shifted up by a full turn: (1, -1) is -45 degrees
// and is expected as 315. The first row fixes the hue of a colour without chroma at 0.
INSTANTIATE_TEST_SUITE_P(Axes, HueAngles,
                         ::testing::Values(HueCase{0, 0, 0}, HueCase{1, 0, 0}, HueCase{0, 1, 90}, HueCase{-1, 0, 180},
                                           HueCase{0, -1, 270}, HueCase{1, -1, 315}));

TEST(TransferCurve, HasNoLinearSegmentAndInvertsItself)
{
    EXPECT_NEAR(EncodeSrgb255(0), -14.025, 1e-12);
    EXPECT_NEAR(EncodeSrgb255(255), 255, 1e-9);
    EXPECT_NEAR(DecodeSrgb255(-14.025), 0, 1e-9);
    for (double v : {1.0, 10.0, 100.0, 254.0})
        EXPECT_NEAR(DecodeSrgb255(EncodeSrgb255(v)), v, 1e-9);
}

TEST(Companding, UsesTheSystemsSlopeBelowEpsilon)
{
    // 0.008 is below the limit 0.008856 and takes the straight line; 0.5 takes the cube root.
    EXPECT_DOUBLE_EQ(LabF(0.008), 7.7867 * 0.008 + 16.0 / 116.0);
    EXPECT_DOUBLE_EQ(LabF(0.5), std::cbrt(0.5));
    EXPECT_NEAR(LabFInverse(LabF(0.5)), 0.5, 1e-12);
    // The inverse has to choose its branch from the companded value: 0.004 becomes about 0.1691,
    // below the 0.2069 reached at the limit, so the line must be inverted and not the cube.
    EXPECT_NEAR(LabFInverse(LabF(0.004)), 0.004, 1e-12);
}

}  // namespace

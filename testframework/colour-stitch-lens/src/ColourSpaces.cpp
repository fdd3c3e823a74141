/*
 * Converts between RGB and CIE Lab and rates how far apart two Lab colours lie. A ColourSpaceSet,
 * built at compile time, holds the two matrices and the white point that RgbToLab and LabToRgb
 * share, so the two undo each other only when called with the same type and scale. LabF and
 * LabFInverse are matching halves of the Lab curve, EncodeSrgb255 and DecodeSrgb255 those of the
 * tone curve. The two difference formulas work on Lab triples alone and need no colour space.
 */
#include "colourstitchlens/ColourSpaces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr double kEpsilon = 0.008856;
constexpr double kSlope = 7.7867;
constexpr double kOffset = 16.0 / 116.0;
constexpr double kGamma = 2.4;
constexpr double kInverseGamma = 1.0 / 2.4;
// The angle constants the calibration's figures were made with.
constexpr double kPi = 3.14159265359;
constexpr double kTwoPi = 6.28318530718;
// Hues that lie 180 degrees apart come out a few 1e-11 degree off in doubles;
// within this margin they count as exactly opposite.
constexpr double kOppositeHueMargin = 1e-9;

constexpr ColourSpaceSet MakeSet(const double (&m)[3][3], const double (&inv)[3][3])
{
    ColourSpaceSet s{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            s.toXyz[i][j] = m[i][j];
            s.toRgb[i][j] = inv[i][j];
        }
        // White is what RGB (1, 1, 1) maps to, hence the row sum: the middle sRGB row gives 0.2225
        // + 0.7169 + 0.0606 = 1.0. Taking it from the matrix itself makes full white come out at L
        // = 100 with a and b at 0, up to rounding.
        s.white[i] = m[i][0] + m[i][1] + m[i][2];
    }
    return s;
}

constexpr double kSrgbToXyz[3][3] = {
    {0.436079421, 0.385144, 0.14072255},
    {0.222500658, 0.716883968, 0.060615375},
    {0.013926744, 0.097089986, 0.714087872},
};
constexpr double kSrgbToRgb[3][3] = {
    {3.134021882, -1.617296171, -0.490637888},
    {-0.978796777, 1.916251954, 0.033447331},
    {0.071958434, -0.228998717, 1.405409091},
};
constexpr double kNtscToXyz[3][3] = {
    {0.622940517, 0.198187909, 0.14316725},
    {0.304318119, 0.60399271, 0.091689171},
    {-0.001074565, 0.058775164, 0.767404004},
};
constexpr double kNtscToRgb[3][3] = {
    {1.895159834, -0.594363107, -0.282547602},
    {-0.966505065, 1.978242175, -0.056048069},
    {0.076677951, -0.152345035, 1.306991641},
};

constexpr ColourSpaceSet kSrgb = MakeSet(kSrgbToXyz, kSrgbToRgb);
constexpr ColourSpaceSet kNtsc = MakeSet(kNtscToXyz, kNtscToRgb);

// Cube root of a positive value: an estimate from the exponent bits, then
// Halley steps (each triples the correct digits: 3 % -> 1e-5 -> 1e-15 -> exact
// to rounding). The library's cbrt is the slowest part of a conversion.
double CubeRoot(double t)
{
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    // Dividing the bits by three divides the exponent by three, and the constant puts back the
    // exponent bias lost that way. This holds for positive normal numbers only; LabF keeps to that
    // by calling with t > kEpsilon.
    bits = bits / 3 + 0x2A9F7893782DA1CEull;
    double y;
    std::memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 3; ++i) {
        const double y3 = y * y * y;
        y = y * (y3 + 2.0 * t) / (2.0 * y3 + t);
    }
    return y;
}

double Radians(double degrees) { return degrees * kPi / 180.0; }

double Pow7(double v)
{
    const double v2 = v * v;
    return v2 * v2 * v2 * v;
}

}  // namespace

// A type other than kColourSpaceNtsc gets the sRGB set; an unknown value is not reported.
const ColourSpaceSet& ColourSpaceOf(int type) { return type == kColourSpaceNtsc ? kNtsc : kSrgb; }

// The straight part takes over near black and also accepts zero and negative t. Both parts meet at
// the split, where each gives about 0.2069; t = 0 gives 16/116, which RgbToLab turns into L = 0.
double LabF(double t) { return t > kEpsilon ? CubeRoot(t) : kSlope * t + kOffset; }

double LabFInverse(double f)
{
    // The split seen from the f side, about 0.2069. It is derived from kEpsilon so that each
    // branch undoes the same branch of LabF.
    static const double kLimit = std::pow(kEpsilon, 1.0 / 3.0);
    return f > kLimit ? std::pow(f, 3.0) : (f - kOffset) / kSlope;
}

// A plain power curve without a straight part near black: 0 encodes to -0.055 * 255 = -14.025, and
// DecodeSrgb255 takes -14.025 back to 0.
double EncodeSrgb255(double v) { return (std::pow(v / 255.0, kInverseGamma) * 1.055 - 0.055) * 255.0; }

double DecodeSrgb255(double v) { return std::pow((v / 255.0 + 0.055) / 1.055, kGamma) * 255.0; }

void RgbToLab(const double rgb[3], double lab[3], double scale, int type, bool decode)
{
    const ColourSpaceSet& s = ColourSpaceOf(type);
    double c[3];
    for (int i = 0; i < 3; ++i) {
        const double v = decode ? DecodeSrgb255(rgb[i]) : rgb[i];
        // Only the upper end is capped; negative values go on to the straight part of LabF. With
        // scale 255 an input of 255 becomes 255 * 255 / 255 / 255 = 1.
        c[i] = std::min(v * scale / 255.0, 255.0) / 255.0;
    }
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double xyz = s.toXyz[i][0] * c[0] + s.toXyz[i][1] * c[1] + s.toXyz[i][2] * c[2];
        f[i] = LabF(xyz / s.white[i]);
    }
    lab[0] = 116.0 * f[1] - 16.0;
    lab[1] = 500.0 * (f[0] - f[1]);
    lab[2] = 200.0 * (f[1] - f[2]);
}

void LabToRgb(const double lab[3], double rgb[3], double scale, char type, bool encode)
{
    const ColourSpaceSet& s = ColourSpaceOf(type);
    double fy = (lab[0] + 16.0) / 116.0;
    const double y = LabFInverse(fy) * s.white[1];
    fy = LabF(y / s.white[1]);
    const double fx = fy + lab[1] / 500.0;
    const double fz = fy - lab[2] / 200.0;
    const double xyz[3] = {LabFInverse(fx) * s.white[0], y, LabFInverse(fz) * s.white[2]};
    for (int i = 0; i < 3; ++i) {
        double linear = (s.toRgb[i][0] * xyz[0] + s.toRgb[i][1] * xyz[1] + s.toRgb[i][2] * xyz[2]) * 255.0 / scale;
        if (encode) {
            // Lab colours outside the RGB range give negative values here, and pow of a negative
            // base with this exponent is NaN, so the clamp must come first. The unencoded branch
            // keeps such values as they are.
            linear = std::clamp(linear, 0.0, 1.0);
            rgb[i] = (std::pow(linear, kInverseGamma) * 1.055 - 0.055) * 255.0;
        } else {
            rgb[i] = linear * 255.0;
        }
    }
}

double HueAngle(double a, double b)
{
    if (a == 0.0 && b == 0.0)
        return 0.0;
    // atan2 answers in -pi..pi; negative angles are lifted by a full turn, so (0, -1) gives 270
    // degrees, not -90.
    double h = std::atan2(b, a);
    if (h < 0.0)
        h += kTwoPi;
    return h * 180.0 / kPi;
}

double DeltaE2000(const double lab1[3], const double lab2[3])
{
    const double L1 = lab1[0], a1 = lab1[1], b1 = lab1[2];
    const double L2 = lab2[0], a2 = lab2[1], b2 = lab2[2];

    const double C1 = std::sqrt(a1 * a1 + b1 * b1);
    const double C2 = std::sqrt(a2 * a2 + b2 * b2);
    const double Cbar7 = Pow7((C1 + C2) / 2.0);
    // G nears 0.5 for greyish pairs and 0 for strongly coloured ones, so a is stretched by up to
    // half near the grey axis.
    const double G = 0.5 * (1.0 - std::sqrt(Cbar7 / (Cbar7 + Pow7(25.0))));
    const double ap1 = (1.0 + G) * a1, ap2 = (1.0 + G) * a2;
    const double Cp1 = std::sqrt(ap1 * ap1 + b1 * b1);
    const double Cp2 = std::sqrt(ap2 * ap2 + b2 * b2);
    const double hp1 = HueAngle(ap1, b1);
    const double hp2 = HueAngle(ap2, b2);

    const double dL = L2 - L1;
    const double dC = Cp2 - Cp1;
    const double chromaProduct = Cp1 * Cp2;
    double dh = 0.0;
    if (chromaProduct != 0.0) {
        dh = hp2 - hp1;
        // Take the shorter way round the circle: from hue 350 to 20 the difference is -330, which
        // becomes 30.
        if (dh > 180.0)
            dh -= 360.0;
        else if (dh < -180.0)
            dh += 360.0;
    }
    const double dH = 2.0 * std::sqrt(chromaProduct) * std::sin(Radians(dh / 2.0));

    const double Lbar = (L1 + L2) / 2.0;
    const double Cbar = (Cp1 + Cp2) / 2.0;
    // Without chroma a colour has hue 0, so the plain sum is already the other colour's hue and
    // must not be halved.
    double hbar = hp1 + hp2;
    if (chromaProduct != 0.0) {
        // The mean has to lie on the shorter arc: 350 and 20 sum to 370, less 360 is 10, halved 5;
        // 340 and 10 sum to 350, plus 360 is 710, halved 355.
        if (std::fabs(hp1 - hp2) > 180.0 + kOppositeHueMargin)
            hbar += hbar < 360.0 ? 360.0 : -360.0;
        hbar /= 2.0;
    }

    const double T = 1.0 - 0.17 * std::cos(Radians(hbar - 30.0)) + 0.24 * std::cos(Radians(2.0 * hbar)) +
                     0.32 * std::cos(Radians(3.0 * hbar + 6.0)) - 0.20 * std::cos(Radians(4.0 * hbar - 63.0));
    const double l50 = (Lbar - 50.0) * (Lbar - 50.0);
    const double SL = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double SC = 1.0 + 0.045 * Cbar;
    const double SH = 1.0 + 0.015 * Cbar * T;
    const double Cbarp7 = Pow7(Cbar);
    const double RC = 2.0 * std::sqrt(Cbarp7 / (Cbarp7 + Pow7(25.0)));
    const double e = (hbar - 275.0) / 25.0;
    const double dTheta = 30.0 * std::exp(-e * e);
    // Couples the chroma and hue terms; it acts mainly around hue 275, where dTheta peaks at 30.
    const double RT = -std::sin(Radians(2.0 * dTheta)) * RC;

    const double l = dL / SL, c = dC / SC, h = dH / SH;
    return std::sqrt(l * l + c * c + h * h + RT * c * h);
}

double DeltaE94(const double lab1[3], const double lab2[3])
{
    const double dL = lab1[0] - lab2[0], da = lab1[1] - lab2[1], db = lab1[2] - lab2[2];
    const double dE2 = dL * dL + da * da + db * db;
    const double C1 = std::sqrt(lab1[1] * lab1[1] + lab1[2] * lab1[2]);
    const double C2 = std::sqrt(lab2[1] * lab2[1] + lab2[2] * lab2[2]);
    const double dC = C1 - C2;
    // The hue part is what remains of the squared distance after lightness and chroma. For (50, 3,
    // 4) and (50, 4, 3) both chromas are 5, so all of dE2 = 2 is hue. Rounding can push the
    // remainder just below zero, which would make the square root NaN.
    double dH2 = dE2 - dL * dL - dC * dC;
    if (!(dH2 > 0.0))
        dH2 = 0.0;
    // The geometric mean treats both colours alike, so swapping the arguments does not change the
    // result.
    const double Cg = std::sqrt(C1 * C2);
    const double c = dC / (1.0 + 0.045 * Cg);
    const double h = std::sqrt(dH2) / (1.0 + 0.015 * Cg);
    return std::sqrt(dL * dL + c * c + h * h);
}

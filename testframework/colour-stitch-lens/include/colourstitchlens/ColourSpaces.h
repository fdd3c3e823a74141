// Colour arithmetic on 0..255 RGB values: RGB <-> CIE L*a*b* through XYZ with
// the system's two fixed colour spaces, CIEDE2000 and a CIE94-style
// difference, the hue angle, the L*a*b* companding and an sRGB-style transfer
// curve. No state, no allocation.
#pragma once

// Colour-space parameter: 0 the NTSC primaries, any other value the sRGB
// primaries (the numbering of the calibration interface's ColorMatrixType).
inline constexpr int kColourSpaceNtsc = 0;
inline constexpr int kColourSpaceSrgb = 1;

// A digital value v stands for the relative luminance v * scale / 255 / 255.
// decode: the channels go through DecodeSrgb255 first.
void RgbToLab(const double rgb[3], double lab[3], double scale, int type, bool decode);
// encode: the linear channels are clamped to 0..1 and go through the transfer
// curve; without it out-of-gamut colours give values below 0 or above 255.
void LabToRgb(const double lab[3], double rgb[3], double scale, char type, bool encode);

double DeltaE2000(const double lab1[3], const double lab2[3]);
double DeltaE94(const double lab1[3], const double lab2[3]);
// Degrees in [0, 360); 0 for (0, 0).
double HueAngle(double a, double b);

double LabF(double t);
double LabFInverse(double f);
double EncodeSrgb255(double v);
double DecodeSrgb255(double v);

// The stored matrices of a set (RGB to XYZ and XYZ to RGB) and its white, the
// row sums of the first.
struct ColourSpaceSet {
    double toXyz[3][3];
    double toRgb[3][3];
    double white[3];
};
const ColourSpaceSet& ColourSpaceOf(int type);

// The reference file of the optical model's IT8 chart as the colour
// calibration reads it: the printed reflectances with their L*a*b*, in the
// chart's CGATS layout.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/FindIT8.h"
#include "emulator/it8_chart.h"

namespace it8reference {

// The L*a*b* that the calibration's conversion (LabToRgb, sRGB) reads back
// as rgb. The stored sRGB matrices are not each other's inverse, so
// RgbToLab alone would move every reference by up to two levels; the
// difference it leaves is taken out until the read-back matches.
inline void LabReadBackAs(const double rgb[3], double lab[3], double whiteScale)
{
    double target[3];
    RgbToLab(rgb, target, whiteScale, kColourSpaceSrgb, false);
    for (int k = 0; k < 3; ++k)
        lab[k] = target[k];
    for (int round = 0; round < 50; ++round) {
        double back[3], seen[3];
        LabToRgb(lab, back, whiteScale, kColourSpaceSrgb, false);
        RgbToLab(back, seen, whiteScale, kColourSpaceSrgb, false);
        for (int k = 0; k < 3; ++k)
            lab[k] += target[k] - seen[k];
    }
}

// The file's text: patch k's name, its reflectance in percent and the
// L*a*b* `toLab(k, rgb, lab)` gives for its rgb at `white`.
template <class ToLab>
std::string ReferenceText(const qlnemu::optics::IT8ChartLayout& layout, double white, ToLab&& toLab)
{
    std::ostringstream t;
    t << "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
      << "NUMBER_OF_SETS 288\nBEGIN_DATA\n";
    for (int k = 0; k < kIT8Patches; ++k) {
        const qlnemu::optics::Rgb& r = layout.reflectance[static_cast<size_t>(k)];
        const double rgb[3] = {r.r * white, r.g * white, r.b * white};
        double lab[3];
        toLab(k, rgb, lab);
        char name[8];
        if (k >= kIT8GrayFirst)
            std::snprintf(name, sizeof name, "GS%d", k - kIT8GrayFirst);
        else
            std::snprintf(name, sizeof name, "%c%d", 'A' + k / 22, k % 22 + 1);
        char line[160];
        std::snprintf(line, sizeof line, "%s\t%.4f\t%.4f\t%.4f\t%.6f\t%.6f\t%.6f\n", name, r.r * 100, r.g * 100,
                      r.b * 100, lab[0], lab[1], lab[2]);
        t << line;
    }
    t << "END_DATA\n";
    return t.str();
}

// Writes `text` to `path`, making its folder first.
inline void WriteReferenceFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace it8reference

// The LEDs of a loose CIS module on a test station, as a spectrometer held
// over the module sees them: each colour that is driven emits a Gaussian band
// (centre and full width at half maximum from the spectral model's Band),
// scaled by that colour's drive of camera A in the panchromatic level block
// (buffer 27, 6 bytes per camera, red, green, blue 16-bit big-endian), on a
// dark base level with seeded noise. Only a running scan with its lamps on
// lights the module. No I/O; the truth of a measurement is computed beside it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/spectral_colour.h"

namespace qlnemu::optics::spectral {

struct CisModuleLeds {
    // Red, green, blue.
    std::array<Band, 3> leds{{{630, 8}, {525, 15}, {455, 10}}};
    // Counts at the band's centre per unit of drive.
    double countsPerDrive = 300;
    double baseLevel = 1000;
    // Noise amplitude (uniform, ± counts) and its seed; a spectrum's number
    // varies the noise between readings.
    double noise = 20;
    std::uint32_t seed = 1;
};

// The drives (red, green, blue) of camera A in a panchromatic level block;
// 0 for a block shorter than 6 bytes.
std::array<int, 3> CameraADrives(std::span<const std::uint8_t> block27);

// What the spectrometer reads at each wavelength (nm) of `wavelengths`, into
// `counts` (as many values): the base, the noise of reading `number`, and,
// when `lit`, each colour's band scaled by its drive (a drive of 0 is dark).
void ModuleSpectrum(const CisModuleLeds& leds, std::span<const std::uint8_t> block27, bool lit, int number,
                    std::span<const float> wavelengths, std::span<float> counts);

// The truth of the module: per colour the centre, the base level and the
// highest count that colour alone gives at its drive (noise aside), sampled
// at the given wavelengths.
struct ModuleTruth {
    std::array<double, 3> centreNm{};
    double baseLevel = 0;
    std::array<double, 3> maximum{};
};
ModuleTruth TruthOf(const CisModuleLeds& leds, const std::array<int, 3>& drives, std::span<const float> wavelengths);

// The bin the truth's centres fall into: entries of (red, green, blue
// minimum, red, green, blue maximum), min < centre <= max for all three, the
// last matching entry winning; -1 when none matches.
int TruthBin(const ModuleTruth& truth, const std::vector<std::array<double, 6>>& bins);

}  // namespace qlnemu::optics::spectral

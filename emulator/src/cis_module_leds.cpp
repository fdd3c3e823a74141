/*
 * Simulates the spectrum a spectrometer would read from a module's three LEDs, and gives the
 * noise-free values to judge such a reading by. Drives come out of a block's leading bytes, and
 * each scales a bell-shaped band that is added to a base level. ModuleSpectrum adds repeatable
 * noise, while TruthOf uses the same bands without it, and TruthBin then sorts the three true
 * centres into bins. No state is kept between calls.
 */
#include "emulator/cis_module_leds.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qlnemu::optics::spectral {

namespace {

double BandAt(const Band& band, double nm)
{
    if (band.widthNm <= 0)
        return nm == band.centreNm ? 1.0 : 0.0;
    // The width is the full width at half height: half a width off centre d is 0.5, and exp(-ln 2)
    // gives 0.5.
    const double d = (nm - band.centreNm) / band.widthNm;
    return std::exp(-4.0 * std::log(2.0) * d * d);
}

// A small counter-based generator: the same seed, reading and point give the
// same noise, whatever thread computes it.
double Noise(std::uint32_t seed, int number, std::size_t point)
{
    std::uint64_t x = (std::uint64_t{seed} << 40) ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(number)) << 20) ^
                      point;
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    // The upper 53 bits fit a double exactly; the result lies from -1 up to, but not including, 1.
    return static_cast<double>(x >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
}

}  // namespace

std::array<int, 3> CameraADrives(std::span<const std::uint8_t> block27)
{
    std::array<int, 3> drives{};
    if (block27.size() < 6)
        return drives;
    // High byte first: bytes 1 and 44 make 256 + 44 = 300. A block under six bytes leaves all
    // drives 0, which reads as dark.
    for (std::size_t c = 0; c < 3; ++c)
        drives[c] = block27[2 * c] << 8 | block27[2 * c + 1];
    return drives;
}

void ModuleSpectrum(const CisModuleLeds& leds, std::span<const std::uint8_t> block27, bool lit, int number,
                    std::span<const float> wavelengths, std::span<float> counts)
{
    const std::array<int, 3> drives = CameraADrives(block27);
    // The shorter span sets the limit; counts beyond it stay untouched.
    const std::size_t n = std::min(wavelengths.size(), counts.size());
    for (std::size_t i = 0; i < n; ++i) {
        double value = leds.baseLevel + leds.noise * Noise(leds.seed, number, i);
        if (lit)
            for (std::size_t c = 0; c < 3; ++c)
                if (drives[c] != 0)
                    value += leds.countsPerDrive * drives[c] * BandAt(leds.leds[c], wavelengths[i]);
        counts[i] = static_cast<float>(value);
    }
}

ModuleTruth TruthOf(const CisModuleLeds& leds, const std::array<int, 3>& drives, std::span<const float> wavelengths)
{
    ModuleTruth truth;
    truth.baseLevel = leds.baseLevel;
    for (std::size_t c = 0; c < 3; ++c) {
        truth.centreNm[c] = leds.leds[c].centreNm;
        double highest = 0;
        // The peak is taken at the sampled wavelengths, so it falls below the band's full height
        // when none hits the centre.
        for (float nm : wavelengths)
            highest = std::max(highest, leds.countsPerDrive * drives[c] * BandAt(leds.leds[c], nm));
        truth.maximum[c] = leds.baseLevel + highest;
    }
    return truth;
}

int TruthBin(const ModuleTruth& truth, const std::vector<std::array<double, 6>>& bins)
{
    int found = -1;
    for (std::size_t b = 0; b < bins.size(); ++b) {
        bool fits = true;
        // Lower limits are exclusive and upper ones inclusive: with limits 450 and 460, a centre
        // of 450 misses and 460 fits. If several bins fit, the last wins; if none does, -1 is
        // returned.
        for (std::size_t c = 0; c < 3; ++c)
            fits = fits && truth.centreNm[c] > bins[b][c] && truth.centreNm[c] <= bins[b][c + 3];
        if (fits)
            found = static_cast<int>(b);
    }
    return found;
}

}  // namespace qlnemu::optics::spectral

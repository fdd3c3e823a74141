// The emulated CIS module's LEDs: what the spectrometer over the module sees
// for the drives of camera A, and the truth of a measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "emulator/cis_module_leds.h"

namespace qlnemu::optics::spectral {
namespace {

// One pixel per nanometre, from 300 at index 0 to 2347 at index 2047. A centre on a whole
// nanometre therefore falls exactly on a pixel, which the exact comparison of the peak's
// wavelength relies on.
std::vector<float> Table()
{
    std::vector<float> nm(2048);
    for (size_t p = 0; p < nm.size(); ++p)
        nm[p] = static_cast<float>(300 + p);
    return nm;
}

std::vector<uint8_t> Block(int red, int green, int blue)
{
    // Each drive is a 16 bit big-endian word, red first: a red drive of 90 becomes the bytes 0 and
    // 90 at offsets 0 and 1.
    std::vector<uint8_t> b(48, 0);
    const int d[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        b[static_cast<size_t>(2 * c)] = static_cast<uint8_t>(d[c] >> 8);
        b[static_cast<size_t>(2 * c + 1)] = static_cast<uint8_t>(d[c]);
    }
    // Camera B's drives do not light the module the spectrometer looks at.
    b[7] = 200;
    return b;
}

TEST(CisModuleLeds, EachDrivenColourShinesAtItsCentreWithHalfItsHeightAtHalfItsWidth)
{
    CisModuleLeds leds;
    leds.noise = 0;
    const std::vector<float> nm = Table();
    std::vector<float> counts(nm.size());
    for (int c = 0; c < 3; ++c) {
        const std::vector<uint8_t> block = Block(c == 0 ? 90 : 0, c == 1 ? 90 : 0, c == 2 ? 90 : 0);
        ModuleSpectrum(leds, block, true, 0, nm, counts);
        const auto top = std::max_element(counts.begin(), counts.end()) - counts.begin();
        EXPECT_EQ(nm[static_cast<size_t>(top)], leds.leds[static_cast<size_t>(c)].centreNm) << c;
        EXPECT_NEAR(counts[static_cast<size_t>(top)], 1000 + 300 * 90, 1e-3);
        // Half the height at half the width (full width at half maximum).
        const double half = leds.leds[static_cast<size_t>(c)].widthNm / 2;
        // Half the width may not be a whole number of pixels, so the expected height is worked out
        // for the pixel really read. With half = 9.5, off is 10, d is about 1.053 and the factor
        // about 0.464 instead of 0.5.
        const long off = std::lround(half);
        const double d = static_cast<double>(off) / half;
        EXPECT_NEAR(counts[static_cast<size_t>(top + off)], 1000 + 300 * 90 * std::pow(0.5, d * d), 1.0) << c;
    }
    // Not lit, or no drive: the dark base only.
    for (const bool lit : {false, true}) {
        // Unlit gets full drives and lit gets none, so each condition alone must keep the module
        // dark.
        ModuleSpectrum(leds, lit ? Block(0, 0, 0) : Block(90, 90, 90), lit, 0, nm, counts);
        for (float v : counts)
            EXPECT_EQ(v, 1000.0f);
    }
}

TEST(CisModuleLeds, NoiseIsSeededAndBounded)
{
    CisModuleLeds leds;
    const std::vector<float> nm = Table();
    std::vector<float> a(nm.size()), b(nm.size()), c(nm.size());
    ModuleSpectrum(leds, Block(0, 0, 0), true, 3, nm, a);
    ModuleSpectrum(leds, Block(0, 0, 0), true, 3, nm, b);
    ModuleSpectrum(leds, Block(0, 0, 0), true, 4, nm, c);
    // The fourth argument is the seed: 3 twice repeats the spectrum bit for bit, 4 changes it.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (float v : a)
        EXPECT_LE(std::abs(v - 1000.0f), leds.noise);
}

TEST(CisModuleLeds, TheTruthsBinIsTheLastHoldingAllCentres)
{
    CisModuleLeds leds;
    const ModuleTruth truth = TruthOf(leds, {90, 80, 70}, Table());
    EXPECT_EQ(truth.centreNm[0], 630);
    EXPECT_NEAR(truth.maximum[1], 1000 + 300 * 80, 1e-6);
    const std::vector<std::array<double, 6>> bins = {{620, 515, 445, 640, 535, 465},
                                                     {625, 520, 450, 635, 530, 460},
                                                     {630, 520, 450, 635, 530, 460},
                                                     {600, 500, 400, 630, 525, 455}};
    // A row holds the three lower limits, then the three upper ones. Red at 630 fits row 3, whose
    // upper limit is 630, but not row 2, whose lower limit is 630: the lower limit is exclusive,
    // the upper inclusive.
    EXPECT_EQ(TruthBin(truth, bins), 3);
    EXPECT_EQ(TruthBin(truth, {bins[0], bins[1], bins[2]}), 1);
    EXPECT_EQ(TruthBin(truth, {bins[2]}), -1);
    // Three drives need six bytes; a block one byte short yields all zeros.
    EXPECT_EQ(CameraADrives(std::vector<uint8_t>(5, 1)), (std::array<int, 3>{}));
}

}  // namespace
}  // namespace qlnemu::optics::spectral

// Fuzz target of a spectrum: any bytes as the 2048 intensities (NaN,
// infinities, huge values; a short input repeats) and, from its first bytes,
// the wavelength coefficients, through the overall maximum, the smoothing,
// the peak search and the base level. Every index stays inside the arrays
// and nothing throws.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "checkbench/wavelength/SSM.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qln::checkbench;
    if (size < 3 * sizeof(float))
        return 0;
    float coefficients[3];
    std::memcpy(coefficients, data, sizeof coefficients);
    data += sizeof coefficients;
    size -= sizeof coefficients;

    std::vector<float> values(kSpectrumPixels);
    const size_t floats = size / sizeof(float);
    for (size_t i = 0; i < values.size(); ++i) {
        if (floats == 0)
            break;
        std::memcpy(&values[i], data + (i % floats) * sizeof(float), sizeof(float));
    }

    int maximum = -1, index = -1;
    SpectrumMaximum(values, maximum, index);
    if (maximum < 0 || index < 0 || index >= kSpectrumPixels)
        __builtin_trap();

    CSSM ssm;
    ssm.ComputeWavelengths(coefficients[0], coefficients[1], coefficients[2]);
    std::memcpy(ssm.m_pIntensities.get(), values.data(), values.size() * sizeof(float));
    ssm.FindPeaks();
    for (int c = 0; c < 3; ++c) {
        if (ssm.m_fPeakWavelength[c] != -1.0f && (ssm.m_nPeakIndex[c] < 0 || ssm.m_nPeakIndex[c] >= kSpectrumPixels))
            __builtin_trap();
    }
    return 0;
}

// Arbitrary bins tables (counts, NaN and negative limits) and peaks through
// the bin rule, and arbitrary light tables through the light levels' byte
// rule: nothing is read or written beyond the table and the bins.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "checkbench/wavelength/MeasureWavelengthTest.h"

using namespace qln::checkbench;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    auto take = [&](void* out, size_t n) {
        std::memset(out, 0, n);
        const size_t k = at < size ? std::min(n, size - at) : 0;
        if (k)
            std::memcpy(out, data + at, k);
        at += n;
    };
    uint8_t head[4];
    take(head, sizeof head);
    // The light table: the camera count as a signed byte, three levels.
    uint8_t table[kLightTableBytes];
    take(table, sizeof table);
    ApplyLightLevels(std::span<uint8_t, kLightTableBytes>(table), static_cast<int8_t>(head[0]), head[1] * 3 - 100,
                     head[2], -head[3]);

    float peaks[3];
    take(peaks, sizeof peaks);
    std::vector<WavelengthBin> bins;
    while (at < size) {
        WavelengthBin bin;
        float limits[6];
        take(limits, sizeof limits);
        bin.LowPeak1 = limits[0];
        bin.LowPeak2 = limits[1];
        bin.LowPeak3 = limits[2];
        bin.HighPeak1 = limits[3];
        bin.HighPeak2 = limits[4];
        bin.HighPeak3 = limits[5];
        bins.push_back(bin);
    }
    const int found = MatchingBin(bins, peaks);
    if (found < -1 || found >= static_cast<int>(bins.size()))
        __builtin_trap();
    return 0;
}

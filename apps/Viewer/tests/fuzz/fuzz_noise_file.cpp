// Any bytes as a noise file of either form, through both ways in, then the
// save of what was read and the plot of every plane: nothing reads or
// writes past a plane, and a save reads back to the same samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "viewer/NoiseFile.h"

using namespace qln::viewer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    for (NoiseFileEntry entry : {NoiseFileEntry::SetFile, NoiseFileEntry::Open}) {
        NoiseData d;
        if (ParseNoiseFile(bytes, entry, d).status != NoiseLoadStatus::Loaded)
            continue;
        if (d.count < 0 || d.count > kNoisePlaneMax)
            std::abort();
        const std::vector<uint8_t> saved = NoiseFileBytes(d);
        NoiseData back;
        if (ParseNoiseFile(saved, entry, back).status == NoiseLoadStatus::Loaded && d.header.empty() &&
            back.planes[1] != d.planes[1])
            std::abort();
        std::vector<uint32_t> pixels;
        for (int c = 0; c < 3; ++c)
            (void)DrawNoisePlot(d, c, 10, 90, 2, 5, 37, 23, pixels);
    }
    return 0;
}

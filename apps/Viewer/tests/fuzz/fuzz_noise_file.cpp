// Any bytes as a noise file of either form, through both ways in, then the
// save of what was read and the plot of every plane: nothing reads or
// writes past a plane, and a save reads back to the same samples. The noise
// test view's record reads the same bytes and draws every plane it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "viewer/NoiseFile.h"
#include "viewer/NoiseTestData.h"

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
    NoiseTestData t;
    if (t.LoadBytes(bytes)) {
        const int count = t.GetCount();
        for (size_t p = 0; p < t.planes.size(); ++p)
            if (!t.planes[p].empty() && t.planes[p].size() != static_cast<size_t>(count))
                std::abort();
        std::vector<uint32_t> pixels;
        for (int c : {kNoiseTestRed, kNoiseTestGreen, kNoiseTestBlue, kNoiseTestGray})
            for (int zoom : {1, 8})
                (void)DrawNoiseTestPlot(t.Plane(c), count, count / 3, zoom, c, 37, 23, pixels);
    }
    return 0;
}

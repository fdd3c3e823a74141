// The 593 oscilloscope's outside inputs over arbitrary bytes: a suite ini
// text through the Red/Blue switch reader, and a start/stop block through
// the MTF camera range rule. The first byte picks which, and for the block
// the camera count and resolution.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "optotune/oscilloscope/Oscilloscope593Rules.h"

namespace {

std::string IniPath()
{
    static const std::string path = "/tmp/osc593_fuzz_" + std::to_string(getpid()) + ".ini";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qln::optotune;
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        std::FILE* f = std::fopen(IniPath().c_str(), "wb");
        if (f == nullptr)
            return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
        (void)ReadEnableRedBlue(IniPath());
        std::remove(IniPath().c_str());
        return 0;
    }
    const int cameras = (data[0] >> 1) & 7;
    const int resolution = (data[0] & 0x10) ? 600 : 1200;
    std::vector<int> offsets;
    for (int i = 0; i < cameras; ++i)
        offsets.push_back(i * 5000);
    const auto ranges = MtfCameraRanges(data + 1, size - 1, resolution, offsets);
    if (ranges.size() != offsets.size())
        std::abort();
    for (size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].first <= offsets[i] || ranges[i].last <= offsets[i] || ranges[i].first > offsets[i] + 65535 ||
            ranges[i].last > offsets[i] + 65535)
            std::abort();
    return 0;
}

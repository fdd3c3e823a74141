// Arbitrary suite ini texts through the A2 dialog's settings reader, and
// arbitrary lines and resolutions through the scan start/stop search: the
// settings are the host's, the read values or the fall-back pair, and a
// found window lies around the two marks.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "optotune/oscilloscope/A2OscilloscopeRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qln::optotune;
    if (size < 3)
        return 0;
    if (data[0] & 1) {
        // The settings: the text after the first byte is the suite ini.
        static const std::string path = "/tmp/a2osc_fuzz_" + std::to_string(getpid()) + ".ini";
        // The file goes when the run ends.
        static const struct Remover {
            ~Remover() { std::remove(path.c_str()); }
        } remover;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        }
        CIni ini;
        ini.Load(path);
        A2SwuSettings s;
        ReadA2SwuSettings(ini, s);
        const bool fallBack = s.nominalSum == 6.6831 && s.deviationLimit == 0.5 && s.centringLimit == 0.5;
        if (!fallBack && ini.GetString("A2LightPathAdjustment", "SWU", "").empty())
            std::abort();
        if (s.nominalSum != s.target && !(s.nominalSum != s.nominalSum))
            std::abort();
        return 0;
    }
    // The search: byte 1 and 2 give the resolution, the rest is one line
    // used for all three colours, then normalised in place.
    const int resolution = (data[1] << 8 | data[2]) % 2500 - 100;
    std::vector<uint8_t> line(data + 3, data + size);
    const int length = static_cast<int>(line.size());
    const StartStopResult r = FindScanStartStop(line.data(), line.data(), line.data(), length, resolution);
    if (r.found) {
        if (r.leftCentre <= 0 || r.rightCentre <= 0 || r.leftCentre >= length || r.rightCentre >= length)
            std::abort();
        if (r.stop - r.start != 18 * resolution - 1)
            std::abort();
    }
    NormaliseMarkLine(line.data(), length, data[1]);
    for (uint8_t v : line)
        if (v > 214)
            std::abort();
    std::vector<uint8_t> picture(static_cast<size_t>(data[2] % 64) * 3);
    WriteLineIntoPicture(line.data(), length, picture.data(), data[2] % 64, 3, data[1] % 3);
    A2StartStopStore store;
    StoreStartStop(store, data[1] % 5 - 1, data[2] % 6, [&](int m) { return (m + 1) * 150; }, resolution, r.start,
                   r.stop);
    return 0;
}

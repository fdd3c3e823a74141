// Any bytes as an oscilloscope or MTF recording: refused or read; every line
// the dialog would show lies inside the arrays read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "viewer/OscilloscopeFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto load = qln::viewer::ReadOscilloscopeBytes(std::span<const uint8_t>(data, size), "fuzz");
    if (load.outcome != qln::viewer::OscilloscopeLoad::Outcome::Shown)
        return 0;
    const auto& r = load.recording;
    if (r.pixelsAllCameras <= 0 || r.lineCount < 1)
        __builtin_trap();
    unsigned sum = 0;
    for (int colour : {0, 1, 2, 4})
        for (int line = 0; line < r.lineCount; ++line)
            if (const uint8_t* p = r.LineOf(colour, line)) {
                sum += p[0] + p[r.pixelsAllCameras - 1];
            } else if (colour == 1) {
                __builtin_trap();  // green holds every line
            }
    for (const auto& curve : r.mtfCurves)
        for (uint8_t v : curve)
            sum += v;
    (void)sum;
    return 0;
}

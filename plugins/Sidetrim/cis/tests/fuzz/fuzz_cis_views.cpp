// Arbitrary line bytes and view parameters through both views' evaluation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sidetrim/cis/CisFocusMath.h"

// Takes the first twelve input bytes as view parameters and the rest as pixel data, then runs the
// edge evaluation once and the CIS evaluation three times on that line. One CisState serves all
// three passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    sidetrim::EdgeState edge;
    edge.cisCount = data[0] % 5;
    // The signed remainder keeps its sign, so edge runs from -7 to 7 and reaches indices below
    // zero too.
    edge.edge = static_cast<int8_t>(data[1]) % 8;
    edge.offset = static_cast<int8_t>(data[2]) * 4;
    sidetrim::CisState cis;
    cis.cis = static_cast<int8_t>(data[3]) % 4;
    cis.cisCount = data[0] % 5;
    cis.margin = static_cast<int8_t>(data[4]) * 3;
    cis.colour = data[5] % 5;
    cis.ignoreSpikeWidth = static_cast<int8_t>(data[6]);
    cis.filterDepth = static_cast<int8_t>(data[7]);
    cis.rollingLines = data[8] % 24;
    const int bpp = 1 + data[9] % 3;
    const int viewWidth = data[10] * 4;
    std::vector<uint8_t> bytes(data + 12, data + size);
    // The claimed width may exceed the bytes by up to 7 pixels: 10 bytes at bpp 3 give 3 to 10.
    sidetrim::LineSpan line{bytes.data(), static_cast<int64_t>(bytes.size()),
                            static_cast<int>(bytes.size() / static_cast<size_t>(bpp)) + (data[11] % 8), bpp};
    sidetrim::EdgeLine out;
    (void)sidetrim::EvaluateEdgeLine(edge, line, viewWidth / 2, out);
    sidetrim::CisLine cout;
    for (int pass = 0; pass < 3; ++pass) {
        (void)sidetrim::EvaluateCisLine(cis, line, cout);
        cis.cis = (cis.cis + 1) % 3;
    }
    return 0;
}

// The jig's analysis over any line data: the focus curve of a green line
// over a pixel range, and the dust passes of up to eight camera ranges over
// the four reference lines. Every line is exactly as long as its width, so
// a read beyond it is caught.
//
// Input: width (2 bytes), focus range first and last (2 bytes each, signed),
// camera count byte, per camera its pixel count, first and last (2 bytes
// each, signed), then the green line and the four references per colour
// (bytes, missing ones 0).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "checkbench/jig/CisJigTest.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int Byte() { return at < size ? data[at++] : 0; }
    int Int16() { return static_cast<int16_t>(Byte() << 8 | Byte()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qln::checkbench;
    Reader in{data, size};
    const int width = (in.Byte() << 8 | in.Byte()) % 2048;
    const int first = in.Int16();
    const int last = in.Int16();
    const int cameras = in.Byte() % 9;
    int pixels[8] = {}, firsts[8] = {}, lasts[8] = {};
    for (int i = 0; i < cameras; ++i) {
        pixels[i] = in.Int16();
        firsts[i] = in.Int16();
        lasts[i] = in.Int16();
    }
    if (width <= 0)
        return 0;
    const size_t n = static_cast<size_t>(width);
    std::vector<uint8_t> green(n);
    for (auto& g : green)
        g = static_cast<uint8_t>(in.Byte());
    std::vector<uint8_t> curve[5];
    for (auto& c : curve)
        c.assign(n, 0);
    uint8_t* const out[5] = {curve[0].data(), curve[1].data(), curve[2].data(), curve[3].data(), curve[4].data()};
    BuildFocusCurve(green.data(), width, first, last, out);

    std::vector<double> refs[4][3];
    for (auto& kind : refs)
        for (auto& line : kind) {
            line.resize(n);
            for (auto& v : line)
                v = in.Byte() + 0.5 * (in.Byte() & 1);
        }
    const double* light[3];
    const double* dark[3];
    const double* white[3];
    const double* black[3];
    for (int c = 0; c < 3; ++c) {
        light[c] = refs[0][c].data();
        dark[c] = refs[1][c].data();
        white[c] = refs[2][c].data();
        black[c] = refs[3][c].data();
    }
    std::vector<double> value(n), average(n), peak(n);
    int offset = 0;
    for (int i = 0; i < cameras; ++i) {
        int from = 0, to = 0;
        if (DustRangeInLine(offset, firsts[i], lasts[i], width, from, to))
            DustOfRange(light, dark, white, black, from, to, value.data(), average.data(), peak.data());
        offset += pixels[i] > 0 ? pixels[i] : 0;
    }
    return 0;
}

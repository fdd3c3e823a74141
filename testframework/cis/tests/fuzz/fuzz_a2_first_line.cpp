// The A2 first-line evaluation over arbitrary scanned pictures: any width,
// line count, resolution, kind and content, and the line search over any
// column, rows and threshold.
#include <cstddef>
#include <cstdint>
#include <algorithm>

#include "Sharedstate/Logger.h"
#include "cis/A2CalibrateFirstLine.h"
#include "pictures/Picture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_InitDisable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first eight bytes are settings and the rest is pixel data, so exactly eight bytes still
    // give a picture, just without content of its own.
    if (size < 8) return 0;
    const int width = data[0] % 80;
    const int lines = (data[1] << 8 | data[2]) % 400;
    const int dpi = (data[3] << 8 | data[4]) % 1300;
    const bool rgb = (data[5] & 1) != 0;
    // The signed cast makes byte 0xFF column -1, so columns left of the picture are searched too.
    const int column = static_cast<int8_t>(data[6]);
    const int threshold = data[7];
    data += 8;
    size -= 8;
    CA2CalibrateFirstLine cal;
    CPicture& pic = cal.m_Pic;
    if (width > 0 && lines > 0) {
        if (!pic.CreateFilled(dpi > 0 ? dpi : 1, width, lines, rgb ? PIC_RGB : PIC_GRAY, 255, 255, 255)) return 0;
        // CreateFilled gets a resolution of at least 1; the raw value is put back here so that
        // Evaluate also meets 0.
        pic.m_iResolution = dpi;
        size_t at = 0;
        for (int y = 0; y < lines && size > 0; ++y)
            for (int x = 0; x < width; ++x) {
                // The input repeats when the picture is larger, and the size test in the row loop
                // keeps the modulo from dividing by zero.
                const uint8_t v = data[at++ % size];
                pic.SetPixel(x, y, v, rgb ? data[at % size] : v, v);
            }
    } else {
        pic.m_iWidth = width;
        pic.m_iHeight = lines;
        pic.m_iResolution = dpi;
    }
    double edge = 0;
    FindLineInColumn(pic, column, column - 3, column + lines, threshold, rgb ? 1 : 0, edge);
    cal.Evaluate();
    return 0;
}

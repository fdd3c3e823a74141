// The worker's corner recognition on small pictures of arbitrary sizes,
// types, resolutions (0 to 1200) and pixels, and on drawn frames whose
// geometry comes from the input: no access outside the picture, no
// undefined arithmetic, a code from 0 to 28.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/FindIT8.h"
#include "pictures/Picture.h"

namespace {

void Fill(CPicture& pic, int bpp, int x0, int y0, int x1, int y1, uint8_t v)
{
    for (int y = y0 < 0 ? 0 : y0; y <= y1 && y < pic.m_iHeight; ++y)
        for (int x = x0 < 0 ? 0 : x0; x <= x1 && x < pic.m_iWidth; ++x)
            std::memset(pic.m_Buffer + (static_cast<size_t>(y) * static_cast<size_t>(pic.m_iWidth) +
                                        static_cast<size_t>(x)) * static_cast<size_t>(bpp),
                        v, static_cast<size_t>(bpp));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    log_InitDisable();
    const int width = 1 + (data[0] | (data[1] & 1) << 8);
    const int height = 1 + (data[2] | (data[3] & 1) << 8);
    const int types[] = {PIC_RGB, PIC_GRAY, PIC_RGB48, PIC_BW, PIC_UNDEFINED};
    const int type = types[data[4] % 5];
    const uint8_t flags = data[5];
    int resolution = (data[6] | data[7] << 8) % 1201;
    const bool drawn = flags & 1;
    if (drawn)
        resolution = 10 + resolution % 70;  // a frame of 6.12 x 4.07 inches fits
    const int card = 1 + data[8] % 40, line = 1 + data[9] % 8;
    const uint8_t frameLevel = data[10], cardLevel = data[11];
    data += 12;
    size -= 12;

    CPicture pic;
    const int bpp = type == PIC_RGB ? 3 : type == PIC_RGB48 ? 6 : 1;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bpp);
    pic.Alloc(static_cast<int64_t>(bytes));
    for (size_t i = 0; i < bytes; ++i)
        pic.m_Buffer[i] = size > 0 ? data[i % size] : 0;
    pic.m_iWidth = width;
    pic.m_iWidth3 = 3 * width;
    pic.m_iHeight = height;
    pic.m_iResolution = resolution;
    pic.m_PicData = type;
    pic.m_iReceived = static_cast<int32_t>((flags & 2) ? bytes / 2 : bytes);
    if (drawn && bpp != 6) {
        // Paper, a card and a frame placed by the input, the pixels of the
        // input spread over the inside.
        const int r = resolution, left = (flags >> 2) % 8 * r / 4, top = (flags >> 5) * r / 4;
        const int right = left + 612 * r / 100, bottom = top + 407 * r / 100;
        Fill(pic, bpp, 0, 0, width - 1, height - 1, 235);
        Fill(pic, bpp, left - card, top - card, right + card, bottom + card, cardLevel);
        Fill(pic, bpp, left, top, right, bottom, frameLevel);
        for (int y = top + line; y <= bottom - line && y < height; ++y)
            for (int x = left + line; x <= right - line && x < width; ++x)
                if (y >= 0 && x >= 0 && size > 0)
                    std::memset(pic.m_Buffer + (static_cast<size_t>(y) * static_cast<size_t>(width) +
                                                static_cast<size_t>(x)) * static_cast<size_t>(bpp),
                                data[(static_cast<size_t>(y) * 7 + static_cast<size_t>(x)) % size],
                                static_cast<size_t>(bpp));
    }

    CFindIT8 finder;
    finder.m_ptrPic = finder.m_ptrPic_Raw = &pic;
    const int code = finder.NewRecognize();
    if (code < 0 || code > 28)
        std::abort();
    return 0;
}

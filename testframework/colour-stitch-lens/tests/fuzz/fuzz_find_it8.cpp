// SearchThreshold and the two black-corner locators on small pictures of
// arbitrary bytes, types and resolutions: no access outside the picture, no
// undefined arithmetic.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/FindIT8.h"
#include "pictures/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    log_InitDisable();
    // Header: width, height (1..256 each), type, resolution, flags.
    const int width = 1 + data[0];
    const int height = 1 + data[1];
    const int types[] = {PIC_GRAY, PIC_RGB, PIC_RGB48, PIC_BW, PIC_UNDEFINED};
    const int type = types[data[2] % 5];
    int resolution = static_cast<int>(data[3]) | static_cast<int>(data[4]) << 8;
    if (data[5] & 0x80)
        resolution = -resolution;
    const uint8_t flags = data[6];
    data += 7;
    size -= 7;

    CPicture pic, copy;
    const int bpp = type == PIC_RGB ? 3 : type == PIC_RGB48 ? 6 : 1;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bpp);
    pic.Alloc(static_cast<int64_t>(bytes));
    // The bytes repeat over the picture so that short inputs still make frames.
    for (size_t i = 0; i < bytes; ++i)
        pic.m_Buffer[i] = data[i % size];
    pic.m_iWidth = width;
    pic.m_iWidth3 = 3 * width;
    pic.m_iHeight = height;
    pic.m_iResolution = resolution;
    pic.m_PicData = type;
    // Sometimes only part of the picture has arrived.
    pic.m_iReceived = static_cast<int32_t>((flags & 1) ? bytes / 2 : bytes);

    copy.Alloc(static_cast<int64_t>(bytes));
    std::memcpy(copy.m_Buffer, pic.m_Buffer, bytes);
    copy.m_iWidth = pic.m_iWidth;
    copy.m_iWidth3 = pic.m_iWidth3;
    copy.m_iHeight = pic.m_iHeight;
    copy.m_iResolution = pic.m_iResolution;
    copy.m_PicData = pic.m_PicData;
    copy.m_iReceived = pic.m_iReceived;

    CFindIT8 finder;
    finder.m_ptrPic = &pic;
    finder.m_bToleranceMean = flags & 2;
    finder.m_bHistogram = flags & 4;
    finder.SearchThreshold(nullptr);

    // The locators on the picture as it came: from the left border, then
    // from the right keeping what the first found of corners 0 and 1.
    CFindIT8 corners;
    corners.m_ptrPic = corners.m_ptrPic_Raw = &copy;
    corners.FindBlackCornerPoints();
    if (flags & 8) {
        // Corners from the input, far outside the picture too.
        corners.m_ptBlackCorners[0] = {static_cast<int8_t>(flags) * 100000, static_cast<int8_t>(data[0]) * 100000};
    }
    corners.FindBlackCornerPoints_LeftRight();
    return 0;
}

// Fuzz target: CPicture::ReadPictureInfo over arbitrary text, then the size
// operations on the description it gives (no pixels are read).
#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"
#include "pictures/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = plat::testing::FuzzScratch::File("info.ini");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    CPicture pic;
    pic.ReadPictureInfo(path);
    pic.CalcWidth();
    pic.CalcHeight();
    int borders[9];
    pic.GetCameraBorders(borders, 9);
    int first = 0, last = 0;
    for (int n = -1; n <= 8; ++n)
        pic.GetCameraSignalRange(n, first, last);
    uint8_t r, g, b;
    pic.GetPixel(0, 0, r, g, b);
    pic.SetPixel(0, 0, 1, 2, 3);
    pic.DrawText("0:9", 0, 255, 5, 5);
    return 0;
}

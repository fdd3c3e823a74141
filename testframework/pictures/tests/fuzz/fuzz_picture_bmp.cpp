// Fuzz target: CPicture::ReadBitmapFile over arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"
#include "pictures/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = plat::testing::FuzzScratch::File("input.bmp");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    CPicture pic;
    if (pic.ReadBitmapFile(path)) {
        // Every byte the picture claims must be readable.
        unsigned sum = 0;
        for (int32_t i = 0; i < pic.m_iReceived; ++i)
            sum += pic.m_Buffer[i];
        if (static_cast<int64_t>(pic.m_iWidth) * pic.m_iHeight * 3 != pic.m_iReceived)
            __builtin_trap();
        (void)sum;
        pic.Rotate90();
        pic.ExtractChannel(1);
    }
    return 0;
}

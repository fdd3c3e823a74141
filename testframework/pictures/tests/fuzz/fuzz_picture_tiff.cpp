// Fuzz target: loading a TIFF file into a CPicture (crafted sizes and pixel
// kinds), then storing it again.
#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"
#include "pictures/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = plat::testing::FuzzScratch::File("input.tif");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    CPicture pic;
    const QlnResult r = pic.ReadTiff(path.c_str());
    if (pic.m_Buffer && pic.m_iReceived > 0) {
        unsigned sum = 0;
        for (int32_t i = 0; i < pic.m_iReceived; ++i)
            sum += pic.m_Buffer[i];
        (void)sum;
        // Keep the work per input small: only modest pictures are written back.
        if (r == 0 && pic.m_iReceived < (1 << 20))
            pic.WriteTiff(plat::testing::FuzzScratch::File("again.tif").c_str());
    }
    return 0;
}

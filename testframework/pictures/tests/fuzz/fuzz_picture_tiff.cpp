// Fuzz target: loading a TIFF file into a CPicture (crafted sizes and pixel
// kinds), then storing it again.
#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"
#include "imagefiles/TIFReader.h"
#include "pictures/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = plat::testing::FuzzScratch::File("input.tif");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    {
        // Keep each run small: pictures above 16 MiB are legal but slow to
        // fill, so they are only opened (the reader's own checks), not loaded.
        struct Probe : CImageReceiver {
            uint64_t bytes = 0;
            QlnResult BeginImage(int kind, int width, int height, int, const uint8_t*, int) override
            {
                bytes = PixelKindBytesPerLine(kind, width) * static_cast<uint64_t>(height < 0 ? 0 : height);
                return 1;
            }
            uint8_t* GetLineBuffer() override { return nullptr; }
            QlnResult PutLine() override { return 0; }
            QlnResult EndImage(bool) override { return 0; }
        } probe;
        CTIFReader reader;
        reader.m_receiver = &probe;
        reader.SetFileName(path);
        int32_t lines = 0;
        reader.Open(&lines, nullptr);
        reader.Close(true);
        if (probe.bytes > (16u << 20))
            return 0;
    }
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

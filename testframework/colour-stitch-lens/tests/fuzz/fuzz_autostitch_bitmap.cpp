// Bitmap files with crafted headers through CAutoStitch::ReadBitmap: a refused
// file leaves the picture as it was, an accepted one holds exactly its pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "colourstitchlens/AutoStitch.h"
#include "fuzz_scratch.h"
#include "platform/notify.h"

namespace {
void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::SetNotifyHandler(&Quiet);
    static const std::string path = plat::testing::FuzzScratch::File("autostitch.bmp");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    static CAutoStitch as;
    as.m_Pic.Free();
    if (!as.m_Pic.CreateFilled(300, 2, 2, PIC_GRAY, 0, 0, 0))
        std::abort();
    as.m_Pic.m_Buffer[3] = 5;
    if (!as.ReadBitmap(path.c_str())) {
        if (as.m_Pic.m_iWidth != 2 || as.m_Pic.m_iHeight != 2 || as.m_Pic.m_Buffer[3] != 5)
            std::abort();
        return 0;
    }
    const int64_t bytes = int64_t{3} * as.m_Pic.m_iWidth * as.m_Pic.m_iHeight;
    if (bytes != as.m_Pic.m_iReceived || bytes > static_cast<int64_t>(size))
        std::abort();
    // Touch every pixel: the buffer must really hold them.
    unsigned sum = 0;
    for (int64_t i = 0; i < bytes; ++i)
        sum += as.m_Pic.m_Buffer[i];
    return sum == 0xFFFFFFFFu ? 1 : 0;
}

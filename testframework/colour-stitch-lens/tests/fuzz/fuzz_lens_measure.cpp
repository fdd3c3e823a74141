// The lens correction's measurement of a picture handed in, storing off, over
// small pictures of arbitrary bytes: the first bytes choose the scanner (its
// camera count, resolution, type and the flags the measurement reads) and
// the picture's size and camera widths; the rest are pixels, repeated as
// needed. Nothing may be read or written outside the pictures, the centre
// lists stay within their 100 entries and the given picture ends up empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "calport/CInquiryPages.h"
#include "colourstitchlens/LensCorrection.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace {

void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}

constexpr size_t kHeader = 8;
constexpr int kResolutions[8] = {25, 50, 100, 127, 200, 254, 300, 600};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::SetNotifyHandler(&Quiet);
    if (size < kHeader)
        return 0;
    // A wrapper that answers from its inquiry pages alone: with storing off
    // the measurement asks the scanner nothing else.
    static CScanner scanner;
    static const bool pages = [] {
        for (int page = PageC0; page <= PageC8; ++page)
            scanner.InquiryPages().SetBuffer(static_cast<PageType>(page), std::vector<uint8_t>(255, 0));
        return true;
    }();
    (void)pages;
    const int cameras = 1 + (data[0] & 7);
    const int dpi = kResolutions[data[0] >> 3 & 7];
    const uint8_t flags = data[1];
    CInquiryPages& inquiry = scanner.InquiryPages();
    inquiry.SetUInt8(PageC1, 19, static_cast<uint8_t>(flags & 0x80 ? cameras + 1 : cameras));
    inquiry.SetUInt8(PageC1, 124, flags & 0x01);
    inquiry.SetUInt8(PageC1, 128, flags & 0x02 ? 39 : 17);
    inquiry.SetInt32(PageC1, 4, flags & 0x04 ? 7 : (flags & 0x08 ? 3 : 1));
    inquiry.SetInt32(PageC3, 8, dpi);

    const int height = data[2] + (flags & 0x10 ? 100 : 0);
    int widths[8] = {};
    int width = 0;
    for (int c = 0; c < cameras; ++c) {
        widths[c] = 1 + (data[3 + c % 5] + (flags & 0x20 ? 256 : 0)) % 600;
        width += widths[c];
    }
    if (static_cast<int64_t>(width) * std::max(height, 1) > 400000)
        return 0;

    CLensCorrection lens;
    lens.m_ptrScanner = &scanner;
    lens.m_bCheckOnly = true;
    CPicture given;
    if (height > 0) {
        if (!given.CreateFilled(dpi, width, height, PIC_GRAY, 0, 255, 0))
            std::abort();
        const uint8_t* pixels = data + kHeader;
        const size_t n = size - kHeader;
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; n > 0 && i < bytes; ++i)
            given.m_Buffer[i] = pixels[i % n];
        for (int c = 0; c < cameras; ++c)
            given.SetCameraPixels(c, widths[c]);
        // A short last line: fewer bytes received than the lines need.
        if (flags & 0x40)
            given.m_iReceived = std::max(0, given.m_iReceived - 1);
    }
    const int result = lens.MeasurePicture(&given);
    if (result != 0 || given.m_Buffer != nullptr)
        std::abort();
    for (const auto& camera : lens.m_Camera)
        if (camera.m_iCountCenter < 0 || camera.m_iCountCenter > CLensCameraData::kMaxCenters ||
            camera.m_iStitchWireCount < 0 || camera.m_iStitchWireCount > 2)
            std::abort();
    return 0;
}

// Every sheet search of CAutoStitch over an arbitrary gray picture: the first
// bytes choose the resolution, the size, the camera widths, the received
// length and the pivot; the rest are pixels. Nothing may be read or written
// outside the picture's received data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vector>

#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"
#include "platform/notify.h"

namespace {
void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::SetNotifyHandler(&Quiet);
    if (size < 12)
        return 0;
    static CAutoStitch as;
    // Inquiry data as an attached scanner holds it: camera count and family
    // from the input, the rest zero.
    static const bool pages = [] {
        for (int page = PageC0; page <= PageC8; ++page)
            as.m_Scanner.InquiryPages().SetBuffer(static_cast<PageType>(page), std::vector<uint8_t>(255, 0));
        return true;
    }();
    (void)pages;
    as.m_Scanner.InquiryPages().SetUInt8(PageC1, 19, static_cast<uint8_t>(1 + (data[9] >> 2 & 7)));
    as.m_Scanner.InquiryPages().SetUInt8(PageC1, 128, static_cast<uint8_t>(data[10] >> 1));
    ResetAutoStitchSharedValues();
    const int resolution = 10 + data[0] % 200;
    const int width = 1 + (data[1] | (data[2] & 0x01) << 8);
    const int height = 1 + data[3] % 160;
    as.m_Pic.Free();
    if (!as.m_Pic.CreateFilled(resolution, width, height, PIC_GRAY, 127, 127, 127))
        std::abort();
    for (int i = 0; i < 4; ++i)
        as.m_Pic.SetCameraPixels(i, data[4 + i] * 4);
    as.m_iGrayPivot = data[8];
    as.m_bTestSheetLayout = data[9] & 1;
    as.m_bScanning = (data[9] & 2) != 0;
    const int64_t bytes = int64_t{width} * height;
    const size_t pixels = std::min<size_t>(size - 12, static_cast<size_t>(bytes));
    std::memcpy(as.m_Pic.m_Buffer, data + 12, pixels);
    // A picture whose last rows have not arrived yet.
    as.m_Pic.m_iReceived = static_cast<int32_t>(data[10] & 1 ? pixels : bytes);
    const int offset = data[11] % 40;
    for (int area = -1; area <= 7; ++area) {
        for (int side = 0; side < 2; ++side) {
            as.FindHorizontalLine(area, side, offset);
            as.FindDiagonalLinePosition(area, side);
            as.FindVerticalLines(area, side);
            if (as.m_iCountVerticalLinesLeft < 0 || as.m_iCountVerticalLinesRight < 0)
                std::abort();
        }
        as.MeasureVerticalAlignment(area);
    }
    as.FindDarkLinePositions();
    as.MeasureHorizontalLineSlope();
    as.DetermineGrayPivot();
    // The passes built on the searches.
    as.FindHorizontalLineRange();
    as.AnalysePicture();
    as.MeasureDiagonalLines();
    as.StitchWithDiagonalLines();
    as.Stitching_FromVerticalLines();
    as.CopyStitchLines();
    as.MeasureEdgeLines();
    return 0;
}

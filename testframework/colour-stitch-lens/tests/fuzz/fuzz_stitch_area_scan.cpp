// The stitch-area scan over arbitrary scanners and block streams: camera
// counts and the camera pixel counts the scanner reports, the scanner's
// width, block lengths, read results and bytes, and a stop or a cancel at any
// read. Nothing may be read or written outside a block or an area picture,
// and every run must end.
//
// Input: byte 0 bits 0-2 camera count - 1, bit 3 colour window, bit 4 colour
// scanner, bit 5 full width, bit 6 cancel (else stop), bit 7 no request.
// Byte 1: band width in pixels (0 to 255). Byte 2: resolution (50, 100, 150
// or 200 by its low 2 bits) and window height in tenths of an inch (bits
// 2-7, at most 1.5 inches). Byte 3: the read that sees the stop
// or cancel. Byte 4: the scanner's width in inches. The rest is the answer
// stream: the camera pixel counts take two bytes each; every image read
// takes one byte for its result, two for its length and its data from the
// bytes that follow (repeated as needed).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FakeScanner.h"
#include "Sharedstate/RunFlags.h"
#include "colourstitchlens/StitchAreaScan.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

constexpr size_t kHeader = 5;
// The scan start's own read loop has no bound of its own for a scanner that
// answers without data; past this many reads the medium ends.
constexpr int kMaxImageReads = 3000;

class FuzzScanner : public StreamFakeScanner {
public:
    uint8_t flags = 0;
    uint8_t inches = 36;
    int requestAt = 0;
    int imageReads = 0;
    bool scanning = false;
    CStitchAreaScan* scan = nullptr;

    int Cameras() const { return (flags & 7) + 1; }
    int Result()
    {
        switch (Next() % 16) {
        case 1: return 0x3B09;
        case 2: return 2;
        case 3: return 0x3A00;
        case 4: return 0x3B0A;
        default: return 0;
        }
    }
    int GetLastAsc(int) override { return 0x3B09; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC1) {
            p[7] = 2;
            p[8] = flags & 0x10 ? 1 : 0;
            p[19] = static_cast<uint8_t>(Cameras());
            p[24] = 0;  // a buffer of 64 KiB
            p[25] = 1;
            p[26] = 0;
            p[27] = 0;
            const uint32_t width = inches * 1200u;
            p[28] = static_cast<uint8_t>(width >> 24);
            p[29] = static_cast<uint8_t>(width >> 16);
            p[30] = static_cast<uint8_t>(width >> 8);
            p[31] = static_cast<uint8_t>(width);
            p[66] = 0x48 + 8;
            p[125] = 1;
            p[128] = 17;
        }
        if (page == 0xC3) {
            p[10] = 600 >> 8;
            p[11] = 600 & 0xFF;
        }
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        *received = 0;
        auto* out = static_cast<uint8_t*>(buffer);
        if (dataType == 128 && qualifier == 0) {
            uint8_t status[21] = {4, 48};
            const int n = std::clamp(length, 0, 21);
            std::memcpy(buffer, status, static_cast<size_t>(n));
            *received = n;
            return 0;
        }
        if (dataType == 255 && qualifier == 2) {
            const int n = std::clamp(length, 0, 16);
            for (int i = 0; i < n; ++i)
                out[i] = Next();
            *received = n;
            return 0;
        }
        if (dataType != 0 || !scanning)
            return 0;
        if (++imageReads == requestAt && (flags & 0x80) == 0) {
            if (flags & 0x40)
                CCancel::RequestCancel();
            else if (scan)
                scan->Stop();
        }
        if (imageReads > kMaxImageReads)
            return 2;
        const int code = Result();
        const int wanted = (Next() << 8 | Next()) & 0x7FFF;
        const int n = std::clamp(wanted, 0, std::max(length, 0));
        for (int i = 0; i < n; ++i)
            out[i] = Next();
        *received = n;
        return code;
    }
    int Send(int, void*, int, int dataType, int qualifier) override
    {
        if (dataType == 0x80 && qualifier == 1)
            scanning = false;
        return 0;
    }
    int Scan(int, void*, int) override
    {
        scanning = true;
        return 0;
    }
};

FuzzScanner g_scanner;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallFakeScanner(&g_scanner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    g_scanner.flags = data[0];
    g_scanner.inches = static_cast<uint8_t>(std::max<int>(data[4], 1));
    g_scanner.requestAt = data[3];
    g_scanner.imageReads = 0;
    g_scanner.scanning = false;
    g_scanner.SetStream(data + kHeader, size - kHeader);

    plat::ScopedManualClock clock;
    CCancel::Reset();
    CScanner s;
    s.AttachHandle(100);
    CScanner::ForgetGeometryCaches(100);
    s.m_bUse_CIS_LightOff = false;
    CStitchAreaScan scan;
    g_scanner.scan = &scan;
    scan.m_pScanner = &s;
    scan.m_iBandWidth = data[1];
    scan.m_iDpi = 50 * ((data[2] & 3) + 1);
    scan.m_dWindowHeight = std::min(1.5, (data[2] >> 2) / 10.0);
    scan.m_dWindowY = 1.0;
    scan.m_iWindowType = data[0] & 0x08 ? 3 : 2;
    scan.m_bFullWidth = (data[0] & 0x20) != 0;
    volatile long sink = scan.Run(false);
    for (int i = 0; i < CStitchAreaScan::kPictureCount; ++i) {
        const CPicture* area = scan.GetPicture(i);
        if (area && area->m_Buffer && area->m_iReceived > 0)
            sink = sink + area->m_Buffer[area->m_iReceived - 1];
    }
    g_scanner.scan = nullptr;
    CCancel::Reset();
    return 0;
}

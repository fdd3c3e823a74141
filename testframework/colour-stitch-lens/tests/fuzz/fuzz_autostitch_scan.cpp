// The stitching sheet and chart scan over arbitrary scanner answers: status
// records, image reads (with any result, sense code and received count, also
// more than was asked for), camera pixel counts and the inquiry values the
// scan sizes its window and buffer from. Whatever the scanner answers, the
// scan ends on the platform clock within its waits, writes nothing outside
// the picture buffer (the sanitizer sees every byte), and leaves a picture
// whose received bytes and lines fit its buffer.
//
// Input: byte 0 the scan type (0, 1, 2) and layout flags (bits 2-3), bit 4 a
// CIS scanner, bit 5 the fixed window, bit 6 an abort during the scan; byte 1
// the camera count (2 to 5) and bits 4-7 the scanner width (8 to 23 inches);
// byte 2 the read size (in 256-byte steps); then the answer stream, repeated
// as needed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FakeScanner.h"
#include "Sharedstate/RunFlags.h"
#include "colourstitchlens/AutoStitch.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"

namespace {

constexpr size_t kHeader = 3;
// The paper waits before and during the scan, the paper ready waits, the
// wait for data and the reload afterwards, each bounded: far below an hour;
// besides, a scanner that sends a trickle may be asked again every 100 ms
// until the buffer is full.
constexpr uint64_t kLongestWaitsMs = 3600000;
constexpr uint64_t kPerImageReadMs = 100;
// A real sheet ends: past this many image reads the scanner reports the end
// of the medium, so a trickle of a few bytes per read into a large picture
// does not keep one input running for minutes.
constexpr int kMaxImageReads = 2000;

class FuzzScanner : public StreamFakeScanner {
public:
    uint8_t flags = 0;
    uint8_t geometry = 0;
    uint8_t readSize = 0;
    CAutoStitch* stitch = nullptr;
    int imageReads = 0;
    bool sheetEnded = false;

    int Result()
    {
        switch (Next() % 10) {
        case 1: return 2;
        case 2: return -1;
        default: return 0;
        }
    }
    int GetLastAsc(int) override
    {
        if (sheetEnded)
            return 0x3B09;
        static constexpr int kSense[] = {0x3B09, 0x3B0A, 0x3A00, 0x3A82, 0x2400, 0};
        return kSense[Next() % 6];
    }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC1) {
            p[7] = flags & 0x10 ? 7 : 0;
            p[8] = 1;
            p[19] = static_cast<uint8_t>(2 + (geometry & 0x0F) % 4);
            const uint32_t width = (8u + (geometry >> 4)) * 1200u;
            p[28] = static_cast<uint8_t>(width >> 24);
            p[29] = static_cast<uint8_t>(width >> 16);
            p[30] = static_cast<uint8_t>(width >> 8);
            p[31] = static_cast<uint8_t>(width);
            const uint32_t block = 256u * (1u + readSize);
            p[24] = static_cast<uint8_t>(block >> 24);
            p[25] = static_cast<uint8_t>(block >> 16);
            p[26] = static_cast<uint8_t>(block >> 8);
            p[27] = static_cast<uint8_t>(block);
            p[66] = 94;
            p[128] = 17;
        }
        if (page == 0xC3)
            p[11] = 50;  // 50 dpi keeps the pictures small
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        *received = 0;
        auto* out = static_cast<uint8_t*>(buffer);
        const int room = std::max(length, 0);
        if (dataType == 0 && qualifier == 0) {
            ++imageReads;
            if ((flags & 0x40) && imageReads == 3 && stitch)
                stitch->m_bAbort = true;
            if (imageReads > kMaxImageReads) {
                sheetEnded = true;
                return 2;
            }
            // Any count, up to a quarter more than asked for; the bytes written
            // stay within the request.
            const int claim = (Next() << 8 | Next()) % (room + room / 4 + 2);
            const int n = std::min(claim, room);
            std::memset(out, Next(), static_cast<size_t>(n));
            *received = claim;
            return Result();
        }
        if (dataType == 128 && qualifier == 0) {
            const int n = std::min(room, 21);
            std::memset(out, 0, static_cast<size_t>(n));
            for (int i = 0; i < n && i < 2; ++i)
                out[i] = Next();
            *received = n;
            return Result();
        }
        const int n = std::min(room, static_cast<int>(Next()));
        for (int i = 0; i < n; ++i)
            out[i] = Next();
        *received = n;
        return Result();
    }
    int Send(int, void*, int, int, int) override { return Result(); }
    int SetWindow(int, void*, int) override { return Result(); }
    int Scan(int, void*, int) override { return Result(); }
    int ObjectPosition(int, int, int) override { return Result(); }
    int TestUnitReady(int) override { return Result(); }
};

FuzzScanner g_scanner;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallFakeScanner(&g_scanner);
    ShowErrorTextBoxes(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    g_scanner.flags = data[0];
    g_scanner.geometry = data[1];
    g_scanner.readSize = data[2];
    g_scanner.imageReads = 0;
    g_scanner.sheetEnded = false;
    g_scanner.SetStream(data + kHeader, size - kHeader);

    plat::ScopedManualClock clock;
    CCancel::Reset();
    CAutoStitch as;
    g_scanner.stitch = &as;
    as.AttachScanner(100);
    as.m_bTestSheetLayout = (data[0] & 0x04) != 0;
    as.m_bCisTestSheetLayout = (data[0] & 0x08) != 0;
    as.m_bUseFixedWindowY = (data[0] & 0x20) != 0;
    as.m_dFixedWindowY = 1.0;
    as.m_dFixedWindowHeight = 9.0;  // taller than the buffer was made for
    const uint64_t start = clock.clock().NowMs();
    as.Scan(data[0] % 3);
    g_scanner.stitch = nullptr;
    const uint64_t limit = kLongestWaitsMs + kPerImageReadMs * static_cast<uint64_t>(g_scanner.imageReads);
    if (clock.clock().NowMs() - start > limit)
        __builtin_trap();
    const CPicture& pic = as.m_Pic;
    if (pic.m_Buffer && pic.m_iReceived > pic.m_iLength)
        __builtin_trap();
    if (pic.m_Buffer && pic.m_iHeight > 0 && pic.m_iWidth > 0 &&
        int64_t{pic.m_iHeight} * pic.m_iWidth * pic.GetBytesPerPixel() > pic.m_iLength)
        __builtin_trap();
    if (as.m_bScanning || !as.m_bScanFinished)
        __builtin_trap();
    return 0;
}

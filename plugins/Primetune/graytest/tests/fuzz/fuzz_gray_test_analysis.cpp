// Both analyses of the gray test over arbitrary strips: sizes, resolutions
// 50 to 1200, the camera pixel count of the stitch area (also 0 or beyond
// the width), RGB or gray, type 7/8 scanners or others, any stitch value.
// Every run ends with a code of the test, and nothing is read or written
// outside the picture.
//
// Input: byte 0 bit 0 RGB, bit 1 a type 7 scanner, bit 2 the gray-only
// analysis, bits 3-5 the stitch area (0 to 6); bytes 1-2 width, 3-4 height
// (big-endian, 1 to 1024 each, at most 2^19 pixels), 5-6 the resolution
// (50 + value % 1151), 7-8 the camera's pixel count, byte 9 the stitch value
// (signed). The rest, repeated, is the picture's bytes; a rest of one byte
// k > 0 draws the calibration sheet's strip at the size given, with its
// wires k pixels apart.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FakeScanner.h"
#include "colourstitchlens/GrayTest.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

constexpr size_t kHeader = 10;

class FuzzScanner : public QuietFakeScanner {
public:
    bool type7 = false;
    bool colour = false;
    int cameras = 2;
    int8_t stitch = 0;

    int GetLastAsc(int) override { return 0; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC1) {
            p[7] = type7 ? 7 : 2;
            p[8] = colour ? 1 : 0;
            p[19] = static_cast<uint8_t>(cameras);
            p[87] = 0x02;
            p[125] = 1;
            p[128] = 17;
        }
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int, int, int* received) override
    {
        if (buffer && length > 0)
            std::memset(buffer, 0, static_cast<size_t>(length));
        if (received)
            *received = std::max(length, 0);
        return 0;
    }
    int ReadBuffer(int, void* buffer, int, int id, int, int length) override
    {
        if (!buffer || length <= 0)
            return 0;
        std::memset(buffer, 0, static_cast<size_t>(length));
        if (id == 1)
            std::memset(buffer, static_cast<uint8_t>(stitch), static_cast<size_t>(std::min(length, 7)));
        return 0;
    }
};

FuzzScanner g_scanner;

int Be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

void DrawSheet(CPicture& pic, int wireDistance)
{
    const int w = pic.m_iWidth, h = pic.m_iHeight, bpp = pic.GetBytesPerPixel();
    const int res = pic.m_iResolution;
    for (int y = 0; y < h; ++y) {
        // White, black, and three grays with paper between them, in inches.
        const double inch = static_cast<double>(y) / res;
        int level = 210;
        if (inch >= 1.0 && inch < 2.0)
            level = 20;
        else if (inch >= 2.2 && inch < 3.0)
            level = 120;
        else if (inch >= 3.2 && inch < 4.0)
            level = 130;
        else if (inch >= 4.2 && inch < 4.8)
            level = 140;
        uint8_t* row = pic.m_Buffer + static_cast<size_t>(y) * w * bpp;
        std::memset(row, level, static_cast<size_t>(w) * bpp);
        const int boundary = pic.PixCameras(0) > 0 ? pic.PixCameras(0) : w / 2;
        for (int x : {boundary - wireDistance / 2, boundary + wireDistance / 2})
            if (x >= 0 && x < w)
                std::memset(row + static_cast<size_t>(x) * bpp, 10, static_cast<size_t>(bpp));
    }
}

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
    const bool rgb = data[0] & 1;
    const int k = (data[0] >> 3) & 7;
    if (k > 6)
        return 0;
    const int width = std::clamp(Be16(data + 1), 1, 1024);
    const int height = std::clamp(Be16(data + 3), 1, 1024);
    if (static_cast<int64_t>(width) * height > (1 << 19))
        return 0;
    const int resolution = 50 + Be16(data + 5) % 1151;
    g_scanner.type7 = (data[0] & 2) != 0;
    g_scanner.colour = rgb;
    g_scanner.cameras = k + 2;
    g_scanner.stitch = static_cast<int8_t>(data[9]);

    plat::ScopedManualClock clock;
    CScanner s;
    s.AttachHandle(100);
    CGrayTest test;
    test.m_pScanner = &s;
    test.m_pModeResults = new GrayTestModeResults[1];
    test.m_iModeCount = 1;
    test.m_iModeIndex = 0;
    test.m_iError = QLN_GRAY_TEST_NO_ERROR;
    test.m_bCalibrate = (data[0] & 4) != 0;
    CPicture& pic = test.m_Pic;
    if (!pic.CreateFilled(resolution, width, height, rgb ? PIC_RGB : PIC_GRAY, 0, 0, 0))
        return 0;
    for (int c = 0; c < 8; ++c)
        pic.SetCameraPixels(c, 0);
    pic.SetCameraPixels(k, Be16(data + 7));
    pic.SetCameraPixels(k + 1, width);
    const uint8_t* rest = data + kHeader;
    const size_t restSize = size - kHeader;
    const size_t bytes = static_cast<size_t>(pic.m_iReceived);
    if (restSize == 1 && rest[0] > 0) {
        DrawSheet(pic, rest[0]);
    } else if (restSize > 0) {
        for (size_t i = 0; i < bytes; ++i)
            pic.m_Buffer[i] = rest[i % restSize];
    }
    const bool ok = test.AnalyzePicture(k);
    const int code = test.m_iError;
    if (ok ? code != QLN_GRAY_TEST_NO_ERROR
           : code != QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES && code != QLN_GRAY_TEST_ERROR_ANALYSIS)
        std::abort();
    // Every measured value is a mean of the picture's bytes.
    const double* v = &test.m_pModeResults[0].values[0].red;
    for (int i = 0; i < GrayTestModeResults::kRecords * 4; ++i)
        if (v[i] != -1.0 && !(v[i] >= 0.0 && v[i] <= 255.0))
            std::abort();
    return 0;
}

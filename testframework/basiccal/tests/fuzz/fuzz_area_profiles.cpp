// The area reading over arbitrary block streams, and the light profiles from
// arbitrary area sums. Nothing may be read or written outside a buffer, and
// every reading must end.
//
// Input: byte 0 bit 0 chooses the target (0 the area reading, 1 the
// profiles); bits 1-2 picture type (gray, RGB, black-and-white), bit 3 block
// by block, bit 4 type 7, bit 5 light off, bit 6 dust reduction, bit 7 16-bit
// gain (the area reading: the sheet's black patch known, so that type 7
// leaves its black sums to the strip). Byte 1: camera count (low 2 bits + 1), resolution ((byte >> 2) + 1).
// Bytes 2-9: four 16-bit camera pixel counts (10 bits used).
// Area reading: the rest is the scanner's answer stream; every image read
// takes one byte for its result (end of medium, read past, other sense code,
// empty, data) and two for its length; the camera pixel read takes eight.
// When the stream is used up the scan ends (end of medium).
// Profiles: the rest fills the line counts, references, camera pixel counts
// and the area sums.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FakeScanner.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

constexpr size_t kHeader = 10;

class FuzzScanner : public QuietFakeScanner {
public:
    uint8_t flags = 0;
    uint8_t cameras = 1;
    uint8_t counts[8] = {};
    const uint8_t* stream = nullptr;
    size_t streamSize = 0;
    size_t at = 0;
    int lastAsc = 0x3B09;

    bool Done() const { return at >= streamSize; }
    uint8_t Next() { return at < streamSize ? stream[at++] : 0; }

    int GetLastAsc(int) override { return lastAsc; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC1) {
            p[7] = flags & 0x10 ? 7 : 2;
            p[8] = 1;
            p[19] = cameras;
            p[26] = 0x10;  // blocks of 4096 bytes
            p[30] = 0xA8;  // 36 inches
            p[31] = 0xC0;
            p[125] = 1;
            p[128] = 17;
        }
        if (page == 0xC3)
            p[11] = 100;
        if (page == 0xC6) {
            std::memcpy(p + 15, counts, 8);
            p[47] = 0;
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
        if (dataType == 0xFF && qualifier == 2) {
            const int n = std::clamp(length, 0, 16);
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<uint8_t>(i % 2 ? Next() : Next() & 0x1F);
            *received = n;
            return 0;
        }
        if (dataType != 0)
            return 0;
        if (Done()) {
            lastAsc = 0x3B09;
            return 2;
        }
        const uint8_t kind = Next();
        switch (kind % 8) {
        case 0:
            lastAsc = 0x3B09;
            return 2;
        case 1:
            lastAsc = 0x3B0A;
            return 2;
        case 2:
            lastAsc = 0x4400;
            return 2;
        case 3:
            return 0;  // empty
        default:
            break;
        }
        const int wanted = (Next() << 8 | Next()) & 0x7FFF;
        const int n = std::clamp(wanted, 0, std::max(length, 0));
        const uint8_t level = Next();
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(level + (kind & 0xF0 ? (i * 7) & 0x3F : 0));
        *received = n;
        return 0;
    }
};

FuzzScanner g_scanner;

void AreaReading(CPCAidedBasicCalibration& cal, uint8_t flags, int resolution)
{
    const int type = (flags >> 1) & 3;
    if (cal.SetUpBuffers(type == 1 ? 3 : 2) != 0)
        return;
    cal.m_Pic.m_PicData = type == 1 ? PIC_RGB : (type == 2 ? PIC_BW : PIC_GRAY);
    cal.m_Pic.m_iResolution = resolution;
    cal.m_bAddWhiteLinesPerBlock = (flags & 0x08) != 0;
    cal.m_bBlackWithLightOff = (flags & 0x20) != 0;
    cal.m_bDustReduction = (flags & 0x40) != 0;
    cal.m_SheetInfo.BlackPatch.m_bPresent = (flags & 0x80) != 0;
    cal.m_Pic.Alloc(static_cast<int64_t>(g_scanner.Next()) * 1024 + 1);
    cal.m_Pic.m_iReceived = 0;
    cal.m_Pic.m_iWidth = 0;
    volatile int sink = cal.Read_BW_Area();
    sink = sink + cal.m_iCountLine_White_RGB + cal.m_iCountLine_Black_GRAY;
}

void Profiles(CPCAidedBasicCalibration& cal, uint8_t flags)
{
    if (cal.SetUpBuffers(3) != 0)
        return;
    auto next = [] { return g_scanner.Next(); };
    cal.m_b16BitGain = (flags & 0x80) != 0;
    cal.m_bBlackWithLightOff = (flags & 0x20) != 0;
    cal.m_bPartialCalibration = (flags & 0x08) != 0;
    int32_t* counts[] = {&cal.m_iCountLine_White_RGB,      &cal.m_iCountLine_Black_RGB,
                         &cal.m_iCountLine_White_GRAY,     &cal.m_iCountLine_Black_GRAY,
                         &cal.m_iCountLine_BackGround_RGB, &cal.m_iCountLine_BackGround_GRAY};
    for (int32_t* c : counts)
        *c = static_cast<int8_t>(next());
    for (double& r : cal.m_dWhiteRefRgb)
        r = next();
    for (double& r : cal.m_dBlackRefRgb)
        r = next();
    cal.m_dWhiteRefGray = next();
    cal.m_dBlackRefGray = next();
    cal.m_iLowPassFiltrationWidth = next() % 9;
    for (int32_t& p : cal.m_iCameraPixels)
        p = next() % 4 == 0 ? 0 : p;
    const int64_t n = cal.m_iAreaBufferLength;
    int32_t* sums[] = {cal.m_pWhiteAreaBuffer_RGB, cal.m_pBlackAreaBuffer_RGB, cal.m_pBackGroundBuffer_RGB};
    for (int32_t* s : sums)
        for (int64_t i = 0; i < 3 * n; ++i)
            s[i] = static_cast<int32_t>(next() * 37 - 900);
    int32_t* gray[] = {cal.m_pWhiteAreaBuffer_GRAY, cal.m_pBlackAreaBuffer_GRAY, cal.m_pBackGroundBuffer_GRAY};
    for (int32_t* s : gray)
        for (int64_t i = 0; i < n; ++i)
            s[i] = static_cast<int32_t>(next() * 37 - 900);
    volatile int sink = cal.SaveBuffersAsLightProfiles();
    sink = sink + static_cast<int>(cal.m_pdLevelProfile[0][0]);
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
    g_scanner.flags = data[0];
    g_scanner.cameras = static_cast<uint8_t>((data[1] & 3) + 1);
    for (int c = 0; c < 4; ++c) {
        g_scanner.counts[2 * c] = static_cast<uint8_t>(data[2 + 2 * c] & 0x03);
        g_scanner.counts[2 * c + 1] = data[3 + 2 * c];
    }
    g_scanner.stream = data + kHeader;
    g_scanner.streamSize = size - kHeader;
    g_scanner.at = 0;
    g_scanner.lastAsc = 0x3B09;

    plat::ScopedManualClock clock;
    CScanner s;
    s.AttachHandle(100);
    CScanner::ForgetGeometryCaches(100);
    CPCAidedBasicCalibration cal(&s, 1);
    cal.m_bSaveSheetPictures = false;
    if (data[0] & 1)
        Profiles(cal, data[0]);
    else
        AreaReading(cal, data[0], (data[1] >> 2) + 1);
    return 0;
}

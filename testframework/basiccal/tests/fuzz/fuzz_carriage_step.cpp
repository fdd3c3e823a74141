// The carriage position step and the lens correction decision over arbitrary
// scanner answers: status records (state, paper status, length, result), the
// results of the carriage command, the paper moves and TEST UNIT READY, and
// the inquiry bits the steps look at. The carriage step must end within its
// limits on the platform clock whatever the scanner answers, and report no
// error.
//
// Input: byte 0 the inquiry bits (bit 0 lens correction support, bit 1
// software scanner, bit 2 A2 first-line scanner, bit 3 paper-handling-off
// flag set, bit 4 a paper transport, bits 5-7 the DPI mode bits); then the
// answer stream, repeated as needed: every status read takes three bytes
// (paper status, state, received length), every other answer one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FakeScanner.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "colourstitchlens/LensCorrection.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

constexpr size_t kHeader = 1;
// The first paper wait (90 s), 1 s, the command, 10 s, the second paper wait
// (90 s), the loading loop (to 120 s from the start) and 1 s, with the paper
// waits' last pauses: well below 200 s.
constexpr uint64_t kLongestCarriageStepMs = 200000;

class FuzzScanner : public StreamFakeScanner {
public:
    uint8_t flags = 0;

    int Result()
    {
        switch (Next() % 8) {
        case 1: return 2;
        case 2: return 0x3A82;
        case 3: return 0x3A85;
        case 4: return -1;
        default: return 0;
        }
    }
    int GetLastAsc(int) override { return Next() % 2 ? 0x3A85 : 0x2400; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC0 && !(flags & 0x10))
            std::memset(p + 191, 0xFF, 4);
        if (page == 0xC1) {
            p[7] = 7;
            p[8] = 1;
            p[19] = 2;
            p[30] = 0x4B;  // 16 inches
            p[86] = flags & 0x01;
            p[124] = flags & 0x02 ? 1 : 0;
            p[125] = static_cast<uint8_t>(flags >> 5);
            for (int m = 0; m < 3; ++m) {
                p[135 + 2 * m] = static_cast<uint8_t>((300 << m) >> 8);
                p[136 + 2 * m] = static_cast<uint8_t>(300 << m);
            }
            p[128] = 17;
            p[151] = flags & 0x04 ? 0x04 : 0x00;
        }
        if (page == 0xC3)
            p[11] = 100;
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        *received = 0;
        auto* out = static_cast<uint8_t*>(buffer);
        if (dataType == 128 && qualifier == 0) {
            const int n = std::clamp(length, 0, 100);
            std::memset(out, 0, static_cast<size_t>(n));
            if (n > 1)
                out[1] = Next();
            if (n > 0)
                out[0] = Next();
            *received = std::min(n, static_cast<int>(Next()));
            return Result();
        }
        const int n = std::clamp(static_cast<int>(Next()), 0, std::max(length, 0));
        for (int i = 0; i < n; ++i)
            out[i] = Next();
        *received = n;
        return Result();
    }
    int Send(int, void*, int, int, int) override { return Result(); }
    int ReadBuffer(int, void* buffer, int, int, int, int length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < length; ++i)
            out[i] = Next();
        return Result();
    }
    int WriteBuffer(int, void*, int, int, int, int) override { return Result(); }
    int TestUnitReady(int) override { return Result(); }
    int ObjectPosition(int, int, int) override { return Result(); }
};

FuzzScanner g_scanner;

QlnResult LensRunWithAPicture(CLensCorrection& lens)
{
    lens.m_Picture.m_iHeight = g_scanner.Next() % 3;
    return g_scanner.Next() % 2 ? 0 : 1;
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
    g_scanner.SetStream(data + kHeader, size - kHeader);

    plat::ScopedManualClock clock;
    CScanner s;
    s.AttachHandle(100);
    CScanner::ForgetGeometryCaches(100);
    const bool paperHandlingOff = (data[0] & 0x08) != 0;
    s.m_bPaperHandlingOff = paperHandlingOff;
    CPCAidedBasicCalibration cal(&s, 0);
    cal.m_pfnLensRun = &LensRunWithAPicture;

    const uint64_t start = clock.clock().NowMs();
    cal.CalibrateA2CarriagePosition();
    if (clock.clock().NowMs() - start > kLongestCarriageStepMs || cal.m_iErrorNo != 0 || cal.m_bCalibrationFailed)
        __builtin_trap();

    if (cal.UseLensCorrection() != 0 || s.m_bPaperHandlingOff != paperHandlingOff || !cal.m_pLensCorrection)
        __builtin_trap();
    if (cal.m_bLensCorrectionDone && cal.m_pLensCorrection->m_Picture.m_iHeight < 1)
        __builtin_trap();
    return 0;
}

// The scanner path of the gain/offset step over arbitrary scanner answers:
// the positioning and start results, every status read of the wait (its
// result, state and paper status, an abort between reads), the diagnostic
// error list (head and entries) and the gain/offset read. The step must end
// (the time limit bounds the wait) and stay inside its buffers.
//
// Input: byte 0 switches (bit 0 colour, bit 1 type 3, bit 2 generation 7,
// bit 3 a sheet with a white patch, bit 4 two DPI modes); then the answer
// stream, repeated as needed: a status read takes three bytes (result
// choice, state, paper status), every other answer one byte for its result
// and its data from the bytes that follow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FakeScanner.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CalportClock.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

class FuzzScanner : public StreamFakeScanner {
public:
    uint8_t flags = 0;
    CPCAidedBasicCalibration* calibration = nullptr;

    int Result(uint8_t choice)
    {
        switch (choice % 8) {
        case 1: return 2;
        case 2: return -1001;
        case 3: return 0x3A85;
        case 4: return 0x2600;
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
        if (page == 0xC0)
            p[63] = flags & 0x04 ? 7 : 6;
        if (page == 0xC1) {
            p[7] = flags & 0x02 ? 3 : 2;
            p[8] = flags & 0x01 ? 1 : 0;
            p[19] = 4;
            p[125] = flags & 0x10 ? 3 : 1;
            p[128] = 17;
            p[136] = 44;  // mode bit 0 at 300 dpi
            p[138] = 88;  // mode bit 1 at 600 dpi
            p[135] = 1;
            p[137] = 2;
        }
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        const int n = std::clamp(length, 0, 21);
        if (dataType == 128 && qualifier == 0) {
            const uint8_t choice = Next();
            uint8_t status[21] = {};
            status[0] = Next();
            status[1] = Next();
            if (choice == 0xFF && calibration)
                calibration->m_bAbort = true;
            std::memcpy(out, status, static_cast<size_t>(n));
            *received = n;
            return Result(choice);
        }
        const int code = Result(Next());
        const int m = std::clamp(static_cast<int>(Next()), 0, std::max(length, 0));
        for (int i = 0; i < m; ++i)
            out[i] = Next();
        *received = m;
        return code;
    }
    int Send(int, void*, int, int, int) override { return Result(Next()); }
    int ObjectPosition(int, int, int) override { return Result(Next()); }
    int ReadBuffer(int, void* buffer, int, int, int, int length) override
    {
        const int code = Result(Next());
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < length; ++i)
            out[i] = Next();
        return code;
    }
    int WriteBuffer(int, void*, int, int, int, int) override { return Result(Next()); }
    int ReceiveDiagnostic(int, void* buffer, int length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < length; ++i)
            out[i] = Next();
        return Result(Next());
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
    if (size < 1)
        return 0;
    g_scanner.flags = data[0];
    g_scanner.SetStream(data + 1, size - 1);

    // Calport's waits (the scanner's pauses between commands) pass on the
    // same manual clock.
    plat::ScopedManualClock clock;
    plat::Clock* const previous = Calport_SetClock(&clock.clock());
    CScanner s;
    s.AttachHandle(100);
    CScanner::ForgetGeometryCaches(100);
    CPCAidedBasicCalibration cal(&s, 0);
    cal.m_bSoftwareInternalCalibration = false;
    if (data[0] & 0x08)
        cal.m_SheetInfo.WhitePatch.Set(true, 0.0, 30.0, 7.0, 2.5);
    g_scanner.calibration = &cal;
    volatile int sink = cal.DoInternalBasicCalibration();
    sink = sink + static_cast<int>(std::strlen(cal.m_szErrorText));
    g_scanner.calibration = nullptr;
    Calport_SetClock(previous);
    return 0;
}

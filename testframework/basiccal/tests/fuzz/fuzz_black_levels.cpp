// The black level check over arbitrary blocks of the scanner and short or
// failed reads of them, with and without the task's limits: nothing may be
// read outside the block, and every count of cameras and colours (0 to 255
// each) is taken as it comes.
//
// Input: byte 0 bit 0 the block offered (page 0xC6 byte 90 bit 1), bit 1
// the task's limits linked, bits 2-3 the read's result (0, a check
// condition, a scanner code, 0); byte 1 and 2 the bytes received (16 bits,
// above 512: all of them); byte 3 the target and byte 4 the tolerance of
// the limits; the rest is the block (zeros behind it).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FakeScanner.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "fidello/TaskParamRecords.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

constexpr size_t kHeader = 5;

class FuzzScanner : public FakeScanner {
public:
    bool offered = false;
    int result = 0;
    int received = 0;
    const uint8_t* block = nullptr;
    size_t blockSize = 0;

    int GetLastAsc(int) override { return 0x4400; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC1) {
            p[8] = 1;
            p[19] = 4;
            p[125] = 1;
            p[128] = 17;
        }
        if (page == 0xC6)
            p[90] = offered ? 0x02 : 0x00;
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* got) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        const int n = std::clamp(received, 0, std::max(length, 0));
        std::memset(out, 0, static_cast<size_t>(std::max(length, 0)));
        if (dataType == 0x80 && qualifier == 225)
            std::memcpy(out, block, std::min(static_cast<size_t>(n), blockSize));
        *got = n;
        return result;
    }
    int Send(int, void*, int, int, int) override { return 0; }
    int ReadBuffer(int, void* buffer, int, int, int, int length) override
    {
        std::memset(buffer, 0, static_cast<size_t>(std::max(length, 0)));
        return 0;
    }
    int WriteBuffer(int, void*, int, int, int, int) override { return 0; }
    int SendDiagnostic(int, void*, int) override { return 0; }
    int ReceiveDiagnostic(int, void*, int) override { return 0; }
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
    g_scanner.offered = (data[0] & 1) != 0;
    static constexpr int kResults[4] = {0, 2, 0x0B4E, 0};
    g_scanner.result = kResults[(data[0] >> 2) & 3];
    g_scanner.received = data[1] << 8 | data[2];
    g_scanner.block = data + kHeader;
    g_scanner.blockSize = size - kHeader;

    qln::worker::CalibrateBasicParameters settings;
    settings.AnalogCalibrationBlackTarget = data[3];
    for (auto& mode : settings.AnalogCalibrationBlackDoneLimit)
        mode[0] = mode[1] = data[4];

    plat::ScopedManualClock clock;
    CScanner s;
    s.AttachHandle(100);
    CPCAidedBasicCalibration cal(&s, 1);
    if (data[0] & 2)
        cal.m_ptrSettings = &settings;
    volatile uint32_t sink = static_cast<uint32_t>(cal.CheckBlackLevels());
    // The block as given, of any length (also beyond 512 bytes).
    sink = sink ^ static_cast<uint32_t>(
                      cal.CheckBlackLevelBlock(data + kHeader, static_cast<int>(std::min<size_t>(size - kHeader, 4096))));
    (void)sink;
    CCamera::ResetGlobalCameraFailed();
    return 0;
}

// The calibration run and the dialogs' adjust-and-stitch and flash-save
// entries over arbitrary scanner answers: status records, results of every
// command, the diagnostic error list, and the inquiry bits the run looks at;
// the steps of the calibration are scripted from the same input (their
// results and the flags they leave). Whatever comes, every entry ends with
// its running flag down, the run's failed step is one the run sets, and a
// run that returns a code returns its error number.
//
// Input: byte 0 the inquiry bits (bit 0 CIS, bit 1 calculation list, bits
// 2-3 the DPI mode count - 1, bit 4 light level supported, bit 5 light
// currents, bit 6 a live-calibration family, bit 7 patch values kept); then
// the answer stream, repeated as needed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FakeScanner.h"
#include "basiccal/BasicCalibrationThread.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CalportClock.h"
#include "cis/CISStartStopCalibration.h"
#include "fidello/TaskParamRecords.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

constexpr size_t kHeader = 1;

class FuzzScanner : public StreamFakeScanner {
public:
    uint8_t flags = 0;

    int Result()
    {
        switch (Next() % 8) {
        case 1: return 2;
        case 2: return 0x3A82;
        case 3: return 0x3A00;
        case 4: return -1;
        default: return 0;
        }
    }
    int GetLastAsc(int) override { return Next() % 2 ? 0x3B09 : 0x2400; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC1) {
            p[7] = (flags & 0x01) ? 7 : 2;
            p[8] = 1;
            p[19] = 2;
            p[30] = 0x4B;
            p[68] = 2;
            p[95] = (flags & 0x10) ? 0x80 : 0x00;
            p[124] = (flags & 0x02) ? 1 : 0;
            p[125] = static_cast<uint8_t>((1 << (((flags >> 2) & 0x03) + 1)) - 1);
            for (int m = 0; m < 4; ++m) {
                p[135 + 2 * m] = static_cast<uint8_t>((300 << m) >> 8);
                p[136 + 2 * m] = static_cast<uint8_t>(300 << m);
            }
            p[128] = (flags & 0x40) ? 17 : 4;
            p[151] = (flags & 0x20) ? 0x01 : 0x00;
        }
        if (page == 0xC2) {
            p[30] = 0x04;
            p[31] = 0xB0;
        }
        if (page == 0xC3)
            p[11] = 100;
        if (page == 0xC6 && (flags & 0x80))
            p[84] = 0x80;
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int, int, int* received) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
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
    int SendDiagnostic(int, void*, int) override { return Result(); }
    int ReceiveDiagnostic(int, void* buffer, int length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < length; ++i)
            out[i] = Next();
        // A short list now and then: the length in the head of 0-3 entries.
        if (length >= 4) {
            out[2] = 0;
            out[3] = static_cast<uint8_t>(64 * (Next() % 4));
        }
        return Result();
    }
    int TestUnitReady(int) override { return Result(); }
    int ObjectPosition(int, int, int) override { return Result(); }
};

FuzzScanner g_scanner;

// A scripted step: a result, and maybe the failure flag, the abort or an
// error number left behind.
int ScriptedStep(CPCAidedBasicCalibration& cal)
{
    const uint8_t b = g_scanner.Next();
    if (b & 0x10)
        cal.m_bCalibrationFailed = true;
    if ((b & 0x60) == 0x60)
        cal.m_bAbort = true;
    if (b & 0x80)
        cal.m_iErrorNo = 0x4000 | (b & 0x0F);
    return (b & 0x03) == 0x03 ? 0x5000 | (b & 0x0C) : 0;
}

int ScriptedStartStop(CCISStartStopCalibration& ss)
{
    const uint8_t b = g_scanner.Next();
    ss.m_bDeadSubCis = (b & 0x01) != 0;
    ss.m_bResultsSaved = (b & 0x02) != 0;
    ss.m_iResultCode = (b & 0x04) ? 2 : 0;
    return (b & 0x18) == 0x18 ? 0x5100 : 0;
}

bool IsRunStep(int32_t step)
{
    return step == 0 || step == 3 || step == 4 || step == 5 || step == 6 || step == 10;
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
    // Calport's waits (the adjustment's) on the same manual clock.
    plat::Clock* const calportClock = Calport_SetClock(&clock.clock());
    CScanner s;
    s.AttachHandle(100);
    CScanner::ForgetGeometryCaches(100);
    qln::worker::CalibrateBasicParameters settings;
    settings.SkipDpiMode = g_scanner.Next() & 0x0F;
    settings.DoLightProfileCalibrationOnly = (g_scanner.Next() & 0x07) == 0;
    settings.DoAnalogCalibrationOnly = (g_scanner.Next() & 0x07) == 0;
    CPCAidedBasicCalibration cal(&s, 0);
    cal.m_ptrSettings = &settings;
    CalibrationRunSteps steps;
    steps.lightLevel = steps.lightCurrent = steps.readProfiles = steps.liveGainOffset = steps.kPlate =
        steps.internalCalibration = steps.areaScan = steps.lightProfiles = steps.carriagePosition = ScriptedStep;
    steps.startStop = ScriptedStartStop;
    cal.m_pRunSteps = &steps;

    BasicCalibrationThreadParameter record;
    record.m_pCalibration = &cal;
    record.m_iSheetType = QLN_CALIBRATION_SHEET_2001;
    record.m_bRunning = true;
    const uint32_t value = RunPCAidedBasicCalibration(&record);
    if (record.m_bRunning || !IsRunStep(record.m_iFailedStep))
        __builtin_trap();
    if (value != 0 && value != static_cast<uint32_t>(cal.m_iErrorNo))
        __builtin_trap();

    for (CalibrationThreadEntry entry : {AdjustAndStitchThread, SaveCalibrationValuesToFlashThread}) {
        record.m_iFailedStep = 0;
        record.m_bRunning = true;
        entry(&record);
        if (record.m_bRunning)
            __builtin_trap();
        const int32_t own = entry == AdjustAndStitchThread ? 8 : 9;
        if (record.m_iFailedStep != 0 && record.m_iFailedStep != own)
            __builtin_trap();
        // A failed step always has its code; the flash save fails on every
        // code (adjust and stitch keeps the paper wait's after an abort).
        if (record.m_iFailedStep == own && record.m_iResult == 0)
            __builtin_trap();
        if (own == 9 && record.m_iResult != 0 && record.m_iFailedStep != own)
            __builtin_trap();
    }
    Calport_SetClock(calportClock);
    return 0;
}

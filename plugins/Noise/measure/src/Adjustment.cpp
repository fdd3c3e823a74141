/*
 * Brings the sheet into position, then decides from the adjustment counter and the adjust time
 * whether stitching is enough or a full adjustment must run. All dialog work stays on the calling
 * thread; the full adjustment runs on a worker, and the two meet in an AdjustThreadParam whose
 * running flag says when the result may be read. The scanner wrapper at the end turns each
 * question into CScanner calls and fetches the error number straight after the reads that return a
 * value instead of a code.
 */
#include "noise/Adjustment.h"

#include <cstdio>
#include <thread>

#include "calport/CAdjust.h"
#include "calport/CDiagnostics.h"
#include "noise/NoiseSettings.h"
#include "scanner/CScanner.h"

namespace noise {

std::string AdjustingText(int seconds)
{
    char text[64];
    // The last digit can come from the whole count because 60 is a multiple of 10: 125 gives 2, 0
    // and 5, shown as 2.05.
    std::snprintf(text, sizeof text, "Adjusting. Please wait...\n%d.%d%d", seconds / 60, (seconds % 60) / 10,
                  seconds % 10);
    return text;
}

void AdjustThreadProc(AdjustThreadParam* param)
{
    const int r = param->scanner->AdjustAndStitch();
    param->result.store(r, std::memory_order_relaxed);
    param->running.store(false, std::memory_order_release);
}

AdjustOutcome AdjustQ8(AdjustScanner& scanner, AdjustOwner& owner)
{
    // The record may live on this stack frame because the overload joins its worker before it
    // returns.
    AdjustThreadParam record;
    return AdjustQ8(scanner, owner, record);
}

AdjustOutcome AdjustQ8(AdjustScanner& s, AdjustOwner& owner, AdjustThreadParam& record)
{
    owner.OpenWait(kWaitText);
    if (s.PaperStatus() == 0)
        s.MotorTestNudge(owner);
    // The status is read afresh, so a sheet found after the nudge is loaded in the same pass,
    // while a status still 0 skips the load.
    if (s.PaperStatus() != 0)
        s.LoadPaperAndWaitReady();

    int error = 0;
    const int32_t counter = s.AdjustCounter(error);
    if (error != 0)
        owner.ReportError(error, s.Handle(), "Adjusting");

    const AdjustTime time = ReadAdjustTime(s.FirmwareKeepsAdjustTime());
    // A missing key falls through to the full adjustment. Otherwise the counter must lie strictly
    // between 0 and the time: with 600, a counter of 599 is only stitched, while 600, 0 and
    // negative values adjust in full.
    if (!time.found)
        owner.ShowMessage(kAdjustTimeMissingText);
    else if (counter > 0 && time.seconds > 0 && counter < time.seconds) {
        uint8_t status[21] = {};
        // The bits count only after a successful read with bit 2 of byte 6 set. Bit b reports the
        // base code plus b, so bit 3 of byte 7 gives 37364.
        if (s.ReadStatus(status) == 0 && (status[6] & 0x04) != 0) {
            for (int b = 0; b < 4; ++b)
                if (status[7] & (1u << b))
                    owner.ReportError(kAdjustErrorByte7 + b, s.Handle(), "Adjust Q8");
            for (int b = 0; b < 3; ++b)
                if (status[8] & (1u << b))
                    owner.ReportError(kAdjustErrorByte8 + b, s.Handle(), "Adjust Q8");
        }
        owner.SetWaitText(kStitchingText);
        if (s.IsColor() && s.CameraCount() > 1) {
            const int r = s.AutoStitch();
            // A failed stitch is reported but the outcome stays Done; the pause follows only a
            // successful one.
            if (r != 0)
                owner.ReportError(r, s.Handle(), "Adjusting Stitch");
            else
                owner.Sleep(1000);
        }
        owner.CloseWait();
        return AdjustOutcome::Done;
    }

    owner.SetWaitText(AdjustingText(0));
    owner.FocusWait();
    int statusError = 0;
    // The mode is read again after each OK, so the adjustment cannot start while it is still on.
    // Each read overwrites statusError, so the report below concerns the last read.
    while (s.ExtendedThickness(statusError)) {
        if (!owner.AskLowerGuidePlate(kExtendedThicknessText)) {
            owner.CloseWait();
            owner.CloseDialog();
            return AdjustOutcome::Cancelled;
        }
    }
    if (statusError != 0)
        owner.ReportError(statusError, s.Handle(), "IsExtendedThicknessEnabled");

    // The caller's record may have been used before, so it is reset ahead of the start. Starting
    // the thread orders these writes before the worker's reads, which is why relaxed stores
    // suffice.
    record.result.store(0, std::memory_order_relaxed);
    record.running.store(true, std::memory_order_relaxed);
    record.scanner = &s;
    std::thread worker(AdjustThreadProc, &record);
    int seconds = 0;
    while (record.running.load(std::memory_order_acquire)) {
        // Five sleeps of 200 ms make one counted second, with events dispatched after each. The
        // flag is tested once per round, so an adjustment that ends after 2.3 seconds is noticed
        // at about 3.
        for (int i = 0; i < 5; ++i) {
            owner.Sleep(200);
            owner.PumpMessages();
        }
        ++seconds;
        owner.SetWaitText(AdjustingText(seconds));
        owner.FocusWait();
    }
    // The flag has cleared: the thread has nothing left to do.
    worker.join();
    owner.CloseWait();
    owner.PumpMessages();

    const int result = record.result.load(std::memory_order_relaxed);
    if (result != 0) {
        owner.ReportError(result, s.Handle(), "Adjust_Q8 2");
        return AdjustOutcome::Failed;
    }
    // The list is read only after a successful adjustment, and its text does not change the
    // outcome.
    const std::string errors = s.DiagnosticErrorText();
    if (!errors.empty())
        owner.ShowMessage(errors);
    return AdjustOutcome::Done;
}

// ---------------------------------------------------------------- the scanner wrapper

int ScannerAdjustAccess::Handle() { return m_s.GetHandle(); }
int ScannerAdjustAccess::PaperStatus() { return m_s.GetPaperStatus(); }

void ScannerAdjustAccess::MotorTestNudge(AdjustOwner& owner)
{
    m_s.Diagnostics().EnterMotorTest(false);
    owner.Sleep(100);
    m_s.Diagnostics().ExitTest();
}

void ScannerAdjustAccess::LoadPaperAndWaitReady()
{
    m_s.LoadPaperAndWait();
    m_s.Q8_PaperReady(90, false);
}

// The adjustment counter is the status record's time since the adjustment.
int32_t ScannerAdjustAccess::AdjustCounter(int& error)
{
    const uint32_t counter = m_s.GetTimeSinceAdjust();
    error = m_s.GetErrorNo();
    // A counter beyond the signed range turns negative (0xFFFFFFFF becomes -1), which AdjustQ8
    // treats like 0 and adjusts in full.
    return static_cast<int32_t>(counter);
}

bool ScannerAdjustAccess::FirmwareKeepsAdjustTime() { return m_s.InquiryPages().GetFlag(PageC1, 124, 0, false); }

int ScannerAdjustAccess::ReadStatus(uint8_t (&record)[21])
{
    int received = 0;
    return m_s.ReadStatus(record, received, 21);
}

bool ScannerAdjustAccess::IsColor() { return m_s.IsColorScanner(); }
int ScannerAdjustAccess::CameraCount() { return m_s.GetCameraCount(); }
int ScannerAdjustAccess::AutoStitch() { return m_s.AutoStitchAndRestoreStitchValues(1); }

bool ScannerAdjustAccess::ExtendedThickness(int& error)
{
    const bool on = m_s.IsExtendedThicknessMode();
    error = m_s.GetErrorNo();
    return on;
}

int ScannerAdjustAccess::AdjustAndStitch() { return m_s.Adjust().AdjustAndStitch(AdjustWait); }

std::string ScannerAdjustAccess::DiagnosticErrorText()
{
    const std::vector<CDiagnostics::Result> errors = m_s.Diagnostics().ReceiveDiagnosticErrors();
    return errors.empty() ? std::string() : CDiagnostics::CombineText(errors);
}

}  // namespace noise

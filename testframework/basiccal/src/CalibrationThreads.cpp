// The short jobs of the basic calibration dialogs: sheet identification,
// restore of the scanner's previous profiles, flash save, adjust and stitch.
// Each works on the record it is given and clears the record's running flag
// as its very last action, whichever way it leaves.
#include <cstdio>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "basiccal/BasicCalibrationThread.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CAdjust.h"
#include "calport/CDiagnostics.h"
#include "calport/CInquiryPages.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "RunningFlagGuard.h"

namespace {

constexpr uint32_t kSettleWaitMs = 100;
constexpr int kPaperWaitSeconds = 90;

// The scanner of an entry's calibration; logs and gives null without one.
CScanner* EntryScanner(BasicCalibrationThreadParameter& record, const char* entry)
{
    CPCAidedBasicCalibration* calibration = record.m_pCalibration;
    // Once this gives a scanner, record.m_pCalibration is known to be set, which is why the
    // entries dereference it afterwards without a test of their own.
    if (!calibration || !calibration->m_ptrScanner) {
        Log_Msg(std::string(entry) + ": no calibration object or scanner");
        return nullptr;
    }
    return calibration->m_ptrScanner;
}

}  // namespace

std::string FlashSaveLabel(const std::tm& at)
{
    std::string date;
    std::string time;
    GetLocalDateTimeText(at, &date, &time);
    return date + "_" + time;
}

// Resets the record and then starts the entry on it. The thread holds a reference to the record,
// so the record must outlive the thread, and the caller must join or detach the returned handle
// before it is destroyed.
std::thread StartCalibrationThread(CalibrationThreadEntry entry, BasicCalibrationThreadParameter& record,
                                   CPCAidedBasicCalibration* calibration, int32_t sheetKind)
{
    record.m_pCalibration = calibration;
    record.m_bReserved = false;
    record.m_iFailedStep = kFailedStepNone;
    record.m_iSheetType = sheetKind;
    record.m_iResult = 0;
    // Set here and not in the new thread, so that a caller polling the flag right after the start
    // cannot take the job for finished before it has begun.
    record.m_bRunning = true;
    // The entry's return value is dropped; the outcome reaches the caller through the record
    // alone.
    return std::thread([entry, &record] { entry(&record); });
}

uint32_t IdentifySheetThread(BasicCalibrationThreadParameter* record)
{
    if (!record)
        return 0;
    RunningFlagGuard guard(*record);
    // The kind is set to undefined first, so a record without a calibration object ends with that
    // kind and not with the one from an earlier job.
    record->m_iSheetType = QLN_CALIBRATION_SHEET_UNDEFINED;
    if (CPCAidedBasicCalibration* calibration = record->m_pCalibration) {
        calibration->m_bAbort = false;
        Log_Msg("----->Identify Sheet ", true);
        Log_Msg("Identify Calibration Sheet", true);
        record->m_iResult = calibration->IdentifySheet_New(&record->m_iSheetType);
        // A failed identification aborts the calibration on the scanner and leaves its code and
        // step in the record. The return value is 0 here too.
        if (record->m_iResult != 0) {
            calibration->AbortScannerCalibration();
            record->m_iFailedStep = kFailedStepIdentifySheet;
            return 0;
        }
    }
    if (const char* name = CalibrationSheetKindName(record->m_iSheetType))
        Log_Msg(name);
    return 0;
}

uint32_t RestoreAllProfilesToScannerThread(BasicCalibrationThreadParameter* record)
{
    if (!record)
        return 0;
    RunningFlagGuard guard(*record);
    Log_Msg("RestoreAllProfilesToScanner", true);
    CScanner* scanner = EntryScanner(*record, "RestoreAllProfilesToScanner");
    // A missing scanner counts as nothing to restore and gives result 0, unlike the flash save and
    // the adjust, which report kPlainFailure.
    if (!scanner || scanner->IsType7Or8()) {
        // CIS scanners keep their profiles; nothing to restore.
        record->m_iResult = 0;
        return 0;
    }
    CPCAidedBasicCalibration& calibration = *record->m_pCalibration;
    // The flag holds for this one upload and is cleared whatever the result, since later uploads
    // through the same object would otherwise see it too. The save also gives 0 when no profiles
    // were read from the scanner earlier.
    calibration.m_bUploadWithoutDisplacement = true;
    record->m_iResult = calibration.SaveCalibrationValuesToFLASH();
    calibration.m_bUploadWithoutDisplacement = false;
    if (record->m_iResult != 0)
        record->m_iFailedStep = kFailedStepRestoreProfiles;
    return 0;
}

uint32_t SaveCalibrationValuesToFlashThread(BasicCalibrationThreadParameter* record)
{
    if (!record)
        return 0;
    RunningFlagGuard guard(*record);
    Log_Msg("SaveCalibrationValuesToFLASH", true);
    CScanner* scanner = EntryScanner(*record, "SaveCalibrationValuesToFLASH");
    if (!scanner) {
        record->m_iResult = CPCAidedBasicCalibration::kPlainFailure;
        record->m_iFailedStep = kFailedStepFlashSave;
        return 0;
    }
    CPCAidedBasicCalibration& calibration = *record->m_pCalibration;
    calibration.ShowStepText("Save Calibration Values To FLASH");
    std::string date;
    std::string time;
    GetLocalDateTimeText(&date, &time);
    const std::string label = date + "_" + time;
    // Commits what the scanner holds now; no profiles are uploaded first, in contrast to the
    // restore. The buffers are freed only after a successful commit, so a failed one leaves them
    // in place.
    record->m_iResult = scanner->StoreToFlash(label.c_str());
    if (record->m_iResult != 0)
        record->m_iFailedStep = kFailedStepFlashSave;
    else
        calibration.FreeBuffers();
    return 0;
}

// The paper reloaded after an abort: the load's cancel or lost scanner is
// the result, else the settling wait's.
static int ReloadAfterAbort(CScanner& scanner)
{
    if (const int stop = scanner.PaperWaitStop(scanner.LoadPaperAndWait()); stop != 0)
        return stop;
    // A non-zero wait result that PaperWaitStop does not count as a stop is still handed back, so
    // the caller gets 0 only when the paper has settled.
    const int settled = scanner.WaitForPaperSettled(kPaperWaitSeconds);
    if (const int stop = scanner.PaperWaitStop(settled); stop != 0)
        return stop;
    return settled;
}

// Waits for the paper, adjusts and stitches, collects the diagnostic errors, runs the automatic
// stitch where the scanner's flag asks for it, enables the adjustment again and finishes with the
// reload after an abort or the lens correction.
uint32_t AdjustAndStitchThread(BasicCalibrationThreadParameter* record)
{
    if (!record)
        return 0;
    RunningFlagGuard guard(*record);
    CScanner* scanner = EntryScanner(*record, "Adjust And Stitch");
    if (!scanner) {
        record->m_iResult = CPCAidedBasicCalibration::kPlainFailure;
        record->m_iFailedStep = kFailedStepAdjustAndStitch;
        return 0;
    }
    CPCAidedBasicCalibration& calibration = *record->m_pCalibration;

    if (calibration.m_bLensCorrectionAfterStitch) {
        bool useMask = false;
        scanner->Get_UseLostPixelMask(useMask);
        if (useMask) {
            scanner->Set_UseLostPixelMask(false);
            Log_Msg("Set_UseLostPixelMask( false )");
        }
    }

    Log_Msg("Adjust And Stitch", true);
    // A wait cancelled or on a scanner that is gone ends the step before the
    // scanner adjusts anything.
    const auto stopped = [&](int wait) {
        // Each use overwrites the record's result, with 0 when the wait was not stopped. The waits
        // therefore have to come before the adjustment whose result is to be kept.
        record->m_iResult = scanner->PaperWaitStop(wait);
        if (record->m_iResult != 0)
            record->m_iFailedStep = kFailedStepAdjustAndStitch;
        return record->m_iResult != 0;
    };
    if (stopped(scanner->WaitForPaperSettled(kPaperWaitSeconds)))
        return 0;
    // The buffer 13 flag is switched off for the positioning and the adjustment. Each way out of
    // this branch switches it on again, including the stopped wait, which returns early; a new
    // exit added here has to do the same.
    if (scanner->IsType7Or8() || calibration.m_bBuffer13Flag) {
        if (calibration.m_bBuffer13Flag)
            scanner->SetBuffer13Flag(false);
        plat::SleepMs(kSettleWaitMs);
        scanner->PositionObjectFunction3(0);
        if (stopped(scanner->Q8_PaperReady(kPaperWaitSeconds, false))) {
            if (calibration.m_bBuffer13Flag)
                scanner->SetBuffer13Flag(true);
            return 0;
        }
        record->m_iResult = scanner->Adjust().AdjustAndStitch(AdjustWait);
        if (calibration.m_bBuffer13Flag) {
            scanner->SetBuffer13Flag(true);
            plat::SleepMs(kSettleWaitMs);
        }
    } else {
        record->m_iResult = scanner->Adjust().AdjustAndStitch(AdjustWait);
    }

    const std::vector<CDiagnostics::Result> errors = scanner->Diagnostics().ReceiveDiagnosticErrors();
    if (!errors.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "ReceiveDiagnosticErrors(). Count  = %d", static_cast<int>(errors.size()));
        Log_Msg(text);
        Log_Msg(CDiagnostics::CombineText(errors));
        // The status is asked first, then the first entry's result, then its raw code. With status
        // 0, result 0 and code 7 the record gets 7.
        record->m_iResult = scanner->GetDiagnosticErrorFromStatus();
        // The entry's result code; its raw code where no result code is known
        // for it, so that a reported error never reads as success.
        if (record->m_iResult == 0)
            record->m_iResult = errors.front().result != 0 ? errors.front().result : errors.front().code;
    }
    Log_Msg("Adjust And Stitch DONE", true);

    if (scanner->InquiryPages().GetFlag(PageC1, 95, 1, false)) {
        record->m_iResult = scanner->AutoStitchAndRestoreStitchValues(1);
        if (record->m_iResult != 0) {
            char text[1024] = {};
            GetErrorCodeText(static_cast<QlnResult>(record->m_iResult), scanner->GetHandle(), text, sizeof text,
                             "StitchLeavingAdjustmentUnchanged(AdjustOption::Wait)");
        }
    }

    plat::SleepMs(kSettleWaitMs);
    // Done after a failed adjustment as well, since the result is looked at only below; the early
    // returns for a stopped wait do not get here.
    scanner->Adjust().Enable(AdjustNoWait);
    plat::SleepMs(kSettleWaitMs);

    // The order decides: an error is kept and recorded even if the job was also aborted, an abort
    // without an error reloads the paper, and the lens correction runs only when neither applies
    // and the calibration has not failed.
    if (record->m_iResult != 0) {
        record->m_iFailedStep = kFailedStepAdjustAndStitch;
    } else if (calibration.m_bAbort) {
        record->m_iResult = ReloadAfterAbort(*scanner);
    } else if (!calibration.m_bCalibrationFailed && calibration.m_bLensCorrectionAfterStitch) {
        scanner->WriteTextToLog("DoLensCorrection");
        Log_Msg("DoLensCorrection", true);
        record->m_iResult = calibration.UseLensCorrection();
        // An abort during the lens correction replaces the correction's own result with that of
        // the reload.
        if (calibration.m_bAbort)
            record->m_iResult = ReloadAfterAbort(*scanner);
    }
    return 0;
}

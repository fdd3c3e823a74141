// Four steps of the PC-aided basic calibration that hand most of their work
// to other objects: the lens correction decision and scan, the light current
// and light level calibrations of CIS scanners, and the carriage position
// calibration the scanner performs itself.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "binding/ScanFwd.h"
#include "cis/A2CalibrateFirstLine.h"
#include "cis/LightCurrentCalibration.h"
#include "cis/LightLevelCalibration.h"
#include "colourstitchlens/LensCorrection.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/text_format.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kPaperWaitSeconds = 90;
// The resolution the lens correction measures at on software scanners.
constexpr int kLensCorrectionDpi = 600;
// OBJECT POSITION function of an absolute move.
constexpr int kAbsolutePosition = 2;
// Where the light level is measured on a sheet without a white patch.
constexpr double kDefaultLightLevelPosition = 10.0;

// The result code of error 120, "User cancelled."
bool IsCancelResult(int code) { return code == static_cast<int>(ToQlnResult(120)); }

// Reads a single bit of inquiry page C1. The steps below base their scanner-dependent branches on
// it.
bool PageFlag(CScanner& scanner, int byte, int bit)
{
    return scanner.InquiryPages().GetFlag(PageC1, byte, bit, false);
}

}  // namespace

// Prepares paper and sheet data, then starts the scan only if the scanner's page flag asks for it.
// The scan's return code is dropped, so 0 here does not mean a correction was made. That is told
// by m_bLensCorrectionDone, which stays as it was when the flag is clear.
int CPCAidedBasicCalibration::UseLensCorrection()
{
    Log_Msg("UseLensCorrection()");
    if (!m_ptrScanner) {
        Log_Msg("CPCAidedBasicCalibration::UseLensCorrection without a scanner");
        return kNoMemory;
    }
    if (!EnsureLensCorrection()) {
        Log_Msg("CPCAidedBasicCalibration::UseLensCorrection out of memory");
        return kNoMemory;
    }
    CScanner& scanner = *m_ptrScanner;
    // Remembered because paper handling is switched on for this step alone. Each exit after the
    // change has to put the old value back, including the early return for a stopped wait.
    const bool paperHandlingOff = scanner.m_bPaperHandlingOff;
    if (paperHandlingOff) {
        scanner.m_bPaperHandlingOff = false;
        int stop = scanner.PaperWaitStop(scanner.LoadPaperAndWait());
        // Waits for readiness only if loading did not already end in a stop.
        if (stop == 0)
            stop = scanner.PaperWaitStop(scanner.Q8_PaperReady(kPaperWaitSeconds, false));
        if (stop != 0) {
            scanner.m_bPaperHandlingOff = paperHandlingOff;
            return m_iErrorNo = stop;
        }
    }
    // Copied on each call, since the lens correction object is kept between runs and would
    // otherwise work with an older sheet.
    m_pLensCorrection->m_SheetInfo = m_SheetInfo;
    Log_Msg("UseLensCorrection() 1");
    if (PageFlag(scanner, 86, 0)) {
        Log_Msg("UseLensCorrection() true");
        DoLensCorrection_Scan();
    } else {
        Log_Msg("UseLensCorrection() false");
    }
    if (paperHandlingOff)
        scanner.m_bPaperHandlingOff = true;
    return 0;
}

// Marks the correction as done up front and takes that back if there is no scanner or object, if
// the mode cannot be selected, or if no picture results. A failed run is only logged and still
// returns 0, so callers have to look at m_bLensCorrectionDone.
int CPCAidedBasicCalibration::DoLensCorrection_Scan()
{
    ShowStepText("Lens Correction");
    Log_Msg("DoLensCorrection_Scan");
    m_bLensCorrectionDone = true;
    if (!m_ptrScanner || !EnsureLensCorrection()) {
        m_bLensCorrectionDone = false;
        Log_Msg("CPCAidedBasicCalibration::DoLensCorrection_Scan no lens correction object");
        return kNoMemory;
    }
    CScanner& scanner = *m_ptrScanner;
    CLensCorrection& lens = *m_pLensCorrection;
    lens.m_ptrScanner = m_ptrScanner;
    // Combined with its own old value, so debug pictures once switched on in the object stay on.
    lens.m_bDebugPictures = lens.m_bDebugPictures || m_bSaveDebugFiles;
    // The bounded print cuts a folder name that is too long and still terminates it.
    std::snprintf(lens.m_szFolder, sizeof lens.m_szFolder, "%s", m_szOutputFolder);

    // The mode is selected only where there is a choice. With a single mode the scan uses what is
    // set and m_bAllResolutions is left alone.
    if (PageFlag(scanner, 124, 0) && scanner.GetDpiModeCount() > 1) {
        int chosen = 0;
        const int code = scanner.CIS_SelectNearestModeForDPI(kLensCorrectionDpi, &chosen);
        if (code != 0) {
            // Nothing was scanned: the run must not take the lens correction as done.
            m_bLensCorrectionDone = false;
            Log_Msg_Hex("CPCAidedBasicCalibration::DoLensCorrection_Scan CIS_SelectNearestModeForDPI: failed", code);
            return code;
        }
        lens.m_bAllResolutions = true;
    }

    // The object outlives the run: a picture of an earlier scan must not
    // count for this one.
    lens.m_Picture.Free();
    // A function set in m_pfnLensRun takes the place of the built-in run and receives the same
    // prepared object.
    const QlnResult result =
        m_pfnLensRun ? m_pfnLensRun(lens) : static_cast<QlnResult>(lens.RunWithStitch());
    if (result != 0)
        Log_Msg_Hex("CPCAidedBasicCalibration::DoLensCorrection_Scan lens correction run: failed", static_cast<int32_t>(result));
    // Success is judged by the picture and not by the result code. This works only because the old
    // picture was freed before the run.
    if (lens.m_Picture.m_iHeight < 1)
        m_bLensCorrectionDone = false;
    return 0;
}

// Hands the measurement to a temporary object and keeps its result both in m_iErrorNo and as the
// return value. A cancel also sets m_bAbort.
int CPCAidedBasicCalibration::DoLightCurrentCalibration()
{
    ShowStepText("DoLightCurrentCalibration");
    if (!m_ptrScanner) {
        Log_Msg("CPCAidedBasicCalibration::DoLightCurrentCalibration without a scanner");
        return m_iErrorNo = kNoMemory;
    }
    // Without settings the factor comes from a default-constructed parameter set, so the default
    // is kept in one place.
    const double factor = m_ptrSettings ? m_ptrSettings->LightCurrentReductionFactor
                                        : qln::worker::CalibrateBasicParameters{}.LightCurrentReductionFactor;
    // The non-throwing new makes the null check below meaningful, and the unique_ptr frees the
    // object on each return path.
    auto calibration = std::unique_ptr<CLightCurrentCalibration>(
        new (std::nothrow) CLightCurrentCalibration(m_ptrScanner, factor));
    if (!calibration) {
        Log_Msg("CPCAidedBasicCalibration::DoLightCurrentCalibration out of memory");
        return m_iErrorNo = kNoMemory;
    }
    calibration->m_SheetInfo = m_SheetInfo;
    calibration->m_bUseContinuousScan = true;
    m_iErrorNo = calibration->FindLevels();
    // A cancel seen by the light current calibration is the calibration's abort.
    if (calibration->m_bCancelled || IsCancelResult(m_iErrorNo))
        m_bAbort = true;
    return m_iErrorNo;
}

// Moves the sheet to the measuring position, selects the first resolution mode and then lets a
// temporary object measure. The order matters, as the measurement starts from the position and
// mode set here.
int CPCAidedBasicCalibration::DoLightLevelCalibration()
{
    ShowStepText("DoLightLevelCalibration");
    if (!m_ptrScanner) {
        Log_Msg("CPCAidedBasicCalibration::DoLightLevelCalibration without a scanner");
        return m_iErrorNo = kNoMemory;
    }
    CScanner& scanner = *m_ptrScanner;
    if (PageFlag(scanner, 124, 0)) {
        AddList list;
        scanner.InitCalculations(&list);
        // Starts from the list InitCalculations fills in and changes this one entry, leaving the
        // others as they were set.
        list.entry[2] = false;
        scanner.EnableCalculations(&list, plat::Format("%s (%s line %d)", "CPCAidedBasicCalibration::DoLightLevelCalibration",
                                                       __FILE__, __LINE__));
    }

    const CSheetArea& patch = m_SheetInfo.WhitePatch;
    // Aims at the middle of the white patch: a top of 30 and a height of 20 give 40, which is sent
    // as 48000 after scaling by 1200.
    const double position = patch.m_bPresent ? patch.m_dTop + patch.m_dHeight / 2.0 : kDefaultLightLevelPosition;
    int code = ScanFwd_ObjectPosition(scanner.GetHandle(), kAbsolutePosition, static_cast<int>(position * 1200));
    if (code != 0) {
        scanner.GetRealError(code);
        Log_Msg_Hex("CPCAidedBasicCalibration::DoLightLevelCalibration ScanFwd_ObjectPosition: failed", code);
        // Only a refused positioning ends the step, and it does so without touching m_iErrorNo.
        // After other errors the step goes on to the paper wait, which can still stop it.
        if (code == kPositioningRefused)
            return kPositioningRefused;
    }
    if (const int stop = scanner.PaperWaitStop(scanner.Q8_PaperReady(kPaperWaitSeconds, false)); stop != 0)
        return m_iErrorNo = stop;
    if (scanner.GetDpiModeCount() > 1)
        scanner.WriteDpiMode(scanner.GetDpiOfMode(0));

    auto calibration = std::unique_ptr<CLightLevelCalibration>(new (std::nothrow) CLightLevelCalibration(m_ptrScanner));
    if (!calibration) {
        Log_Msg("CPCAidedBasicCalibration::DoLightLevelCalibration out of memory");
        return m_iErrorNo = kNoMemory;
    }
    // The limits have to be in place before Run() is called. They are logged so that a result can
    // be traced back to them.
    calibration->m_bStdDev_Use = m_bCISLightLevel_StdDev_Use;
    Log_Msg_Int("m_bCISLightLevel_StdDev_Use", m_bCISLightLevel_StdDev_Use ? 1 : 0);
    calibration->m_dStdDevLimit = m_dCISLightLevel_StdDevLimit;
    Log_Msg_Double("m_dCISLightLevel_StdDevLimit", m_dCISLightLevel_StdDevLimit);
    calibration->m_iStdDevLimit_Count = m_iCISLightLevel_StdDevLimit_Count;
    Log_Msg_Int("m_iCISLightLevel_StdDevLimit_Count", m_iCISLightLevel_StdDevLimit_Count);
    m_iErrorNo = calibration->Run();
    // A cancel seen by the light level calibration is the calibration's abort.
    if (calibration->m_bCancelled || IsCancelResult(m_iErrorNo))
        m_bAbort = true;
    return m_iErrorNo;
}

// Returns nothing: a stopped wait is reported through m_iErrorNo, while a failed command or a
// carriage that keeps loading is only logged.
void CPCAidedBasicCalibration::CalibrateA2CarriagePosition()
{
    Log_Msg("CalibrateA2CarriagePosition");
    if (!m_ptrScanner)
        return;
    CScanner& scanner = *m_ptrScanner;
    if (PageFlag(scanner, 151, 2)) {
        // The first-line calibration of these scanners is not made here.
        delete m_pFirstLineCalibration;
        // Cleared after the delete so that the member does not keep pointing at freed memory.
        m_pFirstLineCalibration = nullptr;
        return;
    }
    // Taken before the first paper wait, so the loading limit and the logged time include the
    // waits and pauses below.
    const uint32_t start = plat::TickCount();
    if (const int stop = scanner.PaperWaitStop(scanner.Q8_PaperReady(kPaperWaitSeconds, false)); stop != 0) {
        m_iErrorNo = stop;
        return;
    }
    plat::SleepMs(1000);
    const int sent = scanner.SendCalibrateCarriagePosition();
    // The result of the command is logged but not judged. The step waits for the scanner either
    // way.
    Log_Msg(plat::Format("ErrorNo = %d ( 0x%X )", sent, static_cast<unsigned>(sent)));
    plat::SleepMs(10000);
    // A nonzero answer ends the step only if PaperWaitStop says so. Otherwise the error is looked
    // up and logged, and the status polling still follows. An answer of 0 is passed to
    // PaperWaitStop too, which may still demand a stop.
    if (int code = scanner.Q8_PaperReady(kPaperWaitSeconds, false); code != 0) {
        if (const int stop = scanner.PaperWaitStop(code); stop != 0) {
            m_iErrorNo = stop;
            return;
        }
        scanner.GetRealError(code);
        Log_Msg_Hex("CPCAidedBasicCalibration::CalibrateA2CarriagePosition Q8_PaperReady: failed", code);
    } else if (const int stop = scanner.PaperWaitStop(0); stop != 0) {
        m_iErrorNo = stop;
        return;
    }
    // The scanner shows the paper as loading while it moves the carriage; a
    // carriage that never stops loading ends the wait after the limit.
    for (;;) {
        // Polls once a second. The status is read before the time is checked, so it is looked at
        // at least once even if the earlier waits have used up the limit.
        plat::SleepMs(1000);
        if (scanner.GetPaperStatusByte() != kPaperLoading)
            break;
        if (plat::TickCount() - start >= kCarriageLoadingLimitMs) {
            Log_Msg("CPCAidedBasicCalibration::CalibrateA2CarriagePosition the carriage is still loading: wait ended");
            break;
        }
    }
    plat::SleepMs(1000);
    // The integer division drops the fraction, so 12900 ms is logged as 12.
    Log_Msg(plat::Format("TimeElapsed = %d", static_cast<int>((plat::TickCount() - start) / 1000)));
}

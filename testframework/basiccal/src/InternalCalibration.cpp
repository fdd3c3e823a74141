// The analogue gain/offset step of the basic calibration and the colour
// matrix restore that closes a calibration.
//
// Three kinds of scanner take three paths: the bin families have their CIS
// gain and offset found on the PC by the bin search, other CIS scanners by
// the PC's CIS gain/offset calibration, and every other scanner runs its own
// internal calibration on the sheet's white area while the PC polls its
// status and then reads its diagnostic errors.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "binding/ScanFwd.h"
#include "calport/CColorMatrix.h"
#include "calport/CDiagnostics.h"
#include "calport/CGainOffset.h"
#include "calport/CScannerInterface.h"
#include "cis/CisBinGainOffsetCalibration.h"
#include "cis/CisGainOffsetCalibration.h"
#include "environment/FileHelpers.h"
#include "fidello/TaskParamRecords.h"
#include "platform/clock.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kCheckCondition = 2;
// The status read's answer while the scanner is too busy to answer it.
constexpr int kStatusBusy = -1001;
// When the real error behind a failed positioning is this code, the step ends at once and hands
// the code to the caller.
constexpr int kPositionAnswered = 0x3A85;
constexpr int kStateAdjusting = 0x09;
constexpr int kPaperBasicCalibrating = 0x25;
constexpr int kStatusBytes = 21;
constexpr int kObjectPositionAbsolute = 2;
// Distances along the paper in 1/1200 inch.
constexpr int kWhiteAreaPosition = 9900;
constexpr int kLongPathExtra = 600;
constexpr int kOtherModeShift = 9600;

// Reads the values back from the scanner, so the log shows what it holds after a calibration. The
// camera count is kept within 0..kCameras before it sizes the value object.
void LogGainOffset(CScanner& scanner)
{
    Log_Msg_Int("Final Gain/Offset", scanner.GetResolution());
    CGainOffset values(std::clamp(scanner.GetCameraCount(), 0, CPCAidedBasicCalibration::kCameras));
    scanner.ReadGainOffset(&values);
    values.LogValues(scanner.IsType7Or8());
}

// Check condition says only that something failed, so the scanner's last ASC replaces it. Other
// codes, such as 0 or -1001, pass unchanged.
int SenseCodeFor(CScanner& scanner, int code)
{
    return code == kCheckCondition ? scanner.GetLastAsc() : code;
}

// A plain cast would wrap, turning a limit of 300 into 44; the clamp gives 255, and a negative
// limit gives 0.
uint8_t CappedGain(int32_t limit) { return static_cast<uint8_t>(std::clamp(limit, 0, 255)); }

}  // namespace

// The first matching path runs and returns. 0 means success but also a user's abort in the polling
// loop, so a caller has to look at m_bAbort to tell them apart. Stops at paper waits are also kept
// in m_iErrorNo.
int CPCAidedBasicCalibration::DoInternalBasicCalibration()
{
    ShowStepText(m_sStepGainOffset);
    if (!m_ptrScanner) {
        Log_Msg("CPCAidedBasicCalibration::DoInternalBasicCalibration: no scanner");
        return kPlainFailure;
    }
    CScanner& scanner = *m_ptrScanner;

    // ---- Bin path ----
    if (scanner.IsFamily11() || scanner.IsFamily15or16()) {
        Log_Msg("DoInternalBasicCalibration in SOFTWARE");
        Log_Msg("Sending B/W ref values");
        SendReferenceValues(true);
        // PaperWaitStop yields nonzero only for results that must end the step, and this one ends
        // it before a calibration object is created.
        if (const int stop = scanner.PaperWaitStop(scanner.RefeedPaper(true)); stop != 0)
            return m_iErrorNo = stop;
        Log_Msg("Do Cis Bin Gain Offset calibration");
        if (!m_pCisBinGainOffset) {
            m_pCisBinGainOffset = new (std::nothrow) CCisBinGainOffsetCalibration(&scanner);
            if (!m_pCisBinGainOffset) {
                Log_Msg("CPCAidedBasicCalibration::DoInternalBasicCalibration: out of memory");
                return kNoMemory;
            }
        }
        m_pCisBinGainOffset->m_SheetInfo = m_SheetInfo;
        // The calibration refeeds the sheet at its end only with this switch;
        // the families 15 and 16 have it refed once more afterwards.
        m_pCisBinGainOffset->m_bUseContinuousScan = !scanner.IsFamily11();
        m_iErrorNo = m_pCisBinGainOffset->Run();
        if (m_pCisBinGainOffset->m_bUseContinuousScan) {
            const int stop = scanner.PaperWaitStop(m_pCisBinGainOffset->m_pScanner->RefeedPaper(true));
            // A cancel or a lost scanner at the refeed is the result, whatever came before.
            if (stop != 0)
                m_iErrorNo = stop;
        }
        // Deleted only after the refeed above, which still reads the switch and the scanner
        // pointer from this object. The next run then starts with a new one.
        delete m_pCisBinGainOffset;
        m_pCisBinGainOffset = nullptr;
        return m_iErrorNo;
    }

    // ---- CIS software path ----
    if (scanner.IsType7Or8() && m_bSoftwareInternalCalibration) {
        Log_Msg("DoInternalBasicCalibration in SOFTWARE");
        Log_Msg("Sending B/W ref values");
        SendReferenceValues(true);
        m_bBlackWhiteRefSent = true;
        if (!m_pCisGainOffsetCalibration) {
            m_pCisGainOffsetCalibration = new (std::nothrow) CCisGainOffsetCalibration(&scanner);
            if (!m_pCisGainOffsetCalibration) {
                Log_Msg("CPCAidedBasicCalibration::DoInternalBasicCalibration: out of memory");
                return kNoMemory;
            }
        }
        CCisGainOffsetCalibration& cis = *m_pCisGainOffsetCalibration;
        cis.m_SheetInfo = m_SheetInfo;
        cis.m_pScanner = &scanner;
        cis.m_bCurrentResolutionOnly = true;
        std::snprintf(cis.m_szFolder, sizeof cis.m_szFolder, "%s", m_szOutputFolder);
        if (m_ptrSettings) {
            // The caps are replaced only when settings exist; otherwise the object keeps the ones
            // it has.
            cis.m_MaxGain[0] = CappedGain(m_ptrSettings->LimitGainMax_color);
            cis.m_MaxGain[1] = CappedGain(m_ptrSettings->LimitGainMax_gray);
        }
        // Reset first because the object may be left from an earlier call and could still point to
        // another mode's slot. It gets a slot only when there is a result record and the mode
        // index lies inside its table.
        cis.m_ppResultGainOffset = nullptr;
        if (m_ptrResults && m_iDpiModeIndex >= 0 && m_iDpiModeIndex < CResults_BasicCalibration::kUseModes)
            cis.m_ppResultGainOffset = &m_ptrResults->m_pSavedGainOffset[m_iDpiModeIndex];

        const int code = cis.Run();
        // Both signs must agree: a zero code with m_bFailed set still counts as a failure.
        if (!cis.m_bFailed && code == 0) {
            LogGainOffset(scanner);
            ReleaseCisGainOffsetCalibration();
            return 0;
        }
        SetCalibrationFailed();
        // The picture belongs to the calibration object, so it has to be written before the
        // release below.
        if (m_bSaveErrorFiles) {
            qln::environment::MakeDirectoryPath(m_szOutputFolder);
            const std::string path = OutputPath("GainOffset_Error.tif");
            cis.m_Pic.WriteTiff(path.c_str());
        }
        // Emptied so that no text of an earlier failure is shown for this one; the reason goes to
        // the log only.
        m_szErrorText[0] = '\0';
        TheLog().WriteLine(1, "CIS Gain/Offset Calibration Failed");
        ReleaseCisGainOffsetCalibration();
        return kPlainFailure;
    }

    // ---- The scanner's own calibration ----
    const bool longPath = scanner.IsType3Or8Or9();
    // The default target is 9900 / 1200 = 8.25 inch, or 10500 / 1200 = 8.75 inch on the long path.
    // In a mode other than the first, 9600 is taken off, leaving 300 (0.25 inch) or 900 (0.75
    // inch).
    int w = longPath ? kLongPathExtra : 0;
    if (const int stop = scanner.PaperWaitStop(scanner.Q8_PaperReady(90, false)); stop != 0)
        return m_iErrorNo = stop;
    if (scanner.GetDpiModeCount() > 1) {
        int dpi = 0;
        scanner.ReadDpiMode(&dpi);
        if (dpi != scanner.GetDpiOfMode(0))
            w -= kOtherModeShift;
    }
    int position = w + kWhiteAreaPosition;
    // A known white patch replaces the default and its shifts. The target is half an inch before
    // the patch's end: top 2.0 and height 3.0 give 4.5 * 1200 = 5400.
    if (m_SheetInfo.WhitePatch.m_bPresent)
        position = static_cast<int>((m_SheetInfo.WhitePatch.m_dTop + m_SheetInfo.WhitePatch.m_dHeight - 0.5) * 1200.0);
    int result = ScanFwd_ObjectPosition(scanner.GetHandle(), kObjectPositionAbsolute, position);
    if (result != 0) {
        // The lookup works on a copy, so result keeps the raw code. Any error other than
        // kPositionAnswered is returned only after the pauses below.
        int real = result;
        scanner.GetRealError(real);
        if (real == kPositionAnswered)
            return kPositionAnswered;
    }
    Log_Msg_Int("TIMER::BarCodeLength enhancement",
                static_cast<int>(plat::TickCount() - SheetIdentificationStartTick()));
    // The pause is 5 seconds, or 15 on the long path, and it is also served when positioning
    // reported an error.
    plat::SleepMs(5000);
    if (longPath)
        plat::SleepMs(10000);
    result = SenseCodeFor(scanner, result);
    if (result != 0)
        return result;

    plat::SleepMs(200);
    if (const int stop = scanner.PaperWaitStop(scanner.WaitUntilPaperReady()); stop != 0)
        return m_iErrorNo = stop;
    // The two PC paths pass true here; this one passes false, and the result decides whether the
    // polling starts at all.
    result = SenseCodeFor(scanner, SendReferenceValues(false));
    if (result != 0) {
        // The scanner is put back in order before the error is returned: calibration aborted,
        // colour matrix restored from the backup, paper loaded and settled. Results of this
        // clean-up are not returned, so the caller sees the code that caused it.
        AbortScannerCalibration();
        Log_Msg("CPCAidedBasicCalibration::Error StartInternalBasicCalibration()");
        char line[64];
        std::snprintf(line, sizeof line, "ErrorNo = %d , (0x%X)", result, static_cast<unsigned>(result));
        Log_Msg(line);
        if (scanner.IsColorScanner()) {
            int handle = scanner.GetHandle();
        CScannerInterface link(handle);
            CColorMatrix(link).SetAll(m_ColorMatrixBackup);
        }
        scanner.LoadPaperAndWait();
        scanner.WaitForPaperSettled(90);
        return result;
    }

    // The scanner calibrates now; it tells the end by leaving state 0x09 and
    // paper status 0x25. One that never does is stopped after the limit.
    const uint64_t started = plat::TickCount64();
    if (scanner.GetGeneration() > 6)
        plat::SleepMs(20000);
    for (;;) {
        // Looked at once per turn, so an abort takes effect after the running pause and status
        // read. The scanner has to be told to stop, as it calibrates independently of this loop.
        if (m_bAbort) {
            const int stop = AbortScannerCalibration();
            if (stop != 0)
                Log_Msg_Hex("ErrorNo", stop);
            return 0;
        }
        plat::SleepMs(1000);
        // Zeroed anew each turn, so a byte the read does not fill shows 0 and not the previous
        // turn's state.
        uint8_t status[kStatusBytes] = {};
        int received = 0;
        result = SenseCodeFor(scanner, scanner.ReadStatus(status, received, kStatusBytes));
        const int state = status[0];
        int paper = status[1];
        if (result == kStatusBusy) {
            Log_Msg("DoInternalBasicCalibration() :: ErrorNo == -1001");
            // A busy scanner gave no usable status, so the paper status is set to calibrating;
            // otherwise the zeros would read as finished and end the loop.
            paper = kPaperBasicCalibrating;
        }
        if (state == kStateAdjusting)
            Log_Msg("DoInternalBasicCalibration() :: 0x09: Adjusting");
        if (paper == kPaperBasicCalibrating)
            Log_Msg("DoInternalBasicCalibration() :: 0x25: Busy basic calibrating");
        // Both signs must be gone: state 0x00 with paper status 0x25 keeps polling.
        if (state != kStateAdjusting && paper != kPaperBasicCalibrating)
            break;
        // Tested after the exit above, so a calibration that ends on the last poll still counts as
        // finished.
        if (plat::TickCount64() - started >= kInternalCalibrationLimitMs) {
            static constexpr char kTimeOut[] = "DoInternalBasicCalibration() :: time-out";
            Log_Msg(kTimeOut);
            const int stop = AbortScannerCalibration();
            if (stop != 0)
                Log_Msg_Hex("ErrorNo", stop);
            SetCalibrationFailed();
            std::snprintf(m_szErrorText, sizeof m_szErrorText, "%s", kTimeOut);
            return kPlainFailure;
        }
    }

    // Leaving the busy state does not mean success; an empty error list does. In that case the
    // code of the last status read is returned.
    const std::vector<CDiagnostics::Result> errors = scanner.Diagnostics().ReceiveDiagnosticErrors();
    if (errors.empty()) {
        LogGainOffset(scanner);
        return result;
    }
    // The entries keep the zeros that fill their text fields; as one text
    // for the user interface they would end it after the first entry.
    std::string text = CDiagnostics::CombineText(errors);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    SetCalibrationFailed();
    TheLog().WriteLineFormat(1, "ERROR_CALIB:: m_ptrScanner->Diagnostics().ReceiveDiagnosticErrors(). Count = %d",
                             static_cast<int>(errors.size()));
    // Text longer than the member buffer is cut, and the log line after it shows the same cut
    // text.
    std::snprintf(m_szErrorText, sizeof m_szErrorText, "%s", text.c_str());
    Log_Msg(m_szErrorText);
    return kPlainFailure;
}

// Writes m_ColorMatrixBackup back to a colour scanner once the paper is loaded and settled. A stop
// during the paper waits is stored in m_iErrorNo and skips the final step text. With no scanner,
// or a scanner without colour, only that text is shown and the result is 0.
int CPCAidedBasicCalibration::RestoreColorMatrix()
{
    int result = 0;
    if (m_ptrScanner && m_ptrScanner->IsColorScanner()) {
        CScanner& scanner = *m_ptrScanner;
        ShowStepText(m_sStepRestoreColorMatrix);
        int stop = scanner.PaperWaitStop(scanner.LoadPaperAndWait());
        if (stop == 0)
            stop = scanner.PaperWaitStop(scanner.WaitForPaperSettled(90));
        if (stop != 0)
            return m_iErrorNo = stop;
        int handle = scanner.GetHandle();
        CScannerInterface link(handle);
        result = CColorMatrix(link).SetAll(m_ColorMatrixBackup);
    }
    ShowStepText(m_sStepDone);
    return result;
}

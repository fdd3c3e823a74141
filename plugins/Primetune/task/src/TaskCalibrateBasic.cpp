// The basic calibration task: its slots, the set-up of the calibration
// object, the calibration run with the lens correction step, and the golden
// thread sheet scan of the calibration sheet measurement.
#include "primetune/TaskCalibrateBasic.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "colourstitchlens/LensCorrection.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace {

// Table numbers, from here down to kSetupFailed. They leave this code through ToQlnResult and not
// as they stand.
constexpr int kUserCancelled = 120;
constexpr int kUnknownError = 119;
constexpr int kNotInitialised = 302;
// First of a run of consecutive codes, one per camera. RunCalibration adds the camera index, so
// index 2 gives 323.
constexpr int kReducedIntensityCameraA = 321;
constexpr int kLensScanFailed = 991;
constexpr int kLensCorrectionFailed = 992;
constexpr int kSetupFailed = 1277;
// Compared with the raw result of a scan, so unlike the codes above it does not go through
// ToQlnResult.
constexpr int kCheckCondition = 2;

constexpr int kGoldenThreadDpi = 300;
constexpr double kGoldenThreadWidthInch = 12.0;
constexpr double kGoldenThreadLengthInch = 16.0;

// Takes a result in its converted form. The bare table number 120 is converted here before the
// comparison.
bool IsCancelResult(int code) { return code == static_cast<int>(ToQlnResult(kUserCancelled)); }

}  // namespace

CTaskCalibrateBasic::CTaskCalibrateBasic(CScanner* scanner) : CTaskBase(scanner)
{
    // Until the runner copies the settings in: no first-line offset and no
    // lower level limits after the analogue calibration.
    m_Settings.Offset_inch = 0.0;
    m_Settings.MinAllowedLightProfileLevelAfterAnalogCalibration = -1;
    m_Settings.MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges = -1;
    // setup hands the two median values to the calibration object for CIS scanners only.
    m_Settings.Median_Limit = 5;
    m_Settings.Median_Width = 51;
}

// The task owns both objects. The calibration object merely borrows m_pResults and the address of
// m_Settings, which setup gives it.
CTaskCalibrateBasic::~CTaskCalibrateBasic()
{
    delete m_pResults;
    delete m_pCalibration;
}

// GetRealError may replace the code in place, so the value to use is the one returned here.
// Without a scanner the code comes back unchanged.
int CTaskCalibrateBasic::Real(int result)
{
    if (m_ptrScanner != nullptr)
        m_ptrScanner->GetRealError(result);
    return result;
}

bool CTaskCalibrateBasic::IsCis() { return m_ptrScanner != nullptr && m_ptrScanner->IsType7Or8(); }

bool CTaskCalibrateBasic::NoGrayChannel()
{
    return m_ptrScanner != nullptr && m_ptrScanner->InquiryPages().GetUInt8(PageC1, 8, 0) == 2;
}

// The pointer test has to come first: before setup there may be no calibration object, and the
// answer is then false.
bool CTaskCalibrateBasic::GainsFromInternalCalibration()
{
    // The software calibration runs on CIS scanners only; elsewhere the gains
    // are the scanner's own.
    return m_pCalibration != nullptr && m_pCalibration->m_bSoftwareInternalCalibration && IsCis();
}

// First half of a pair: PostTask calls the scanner's restore for what is remembered here.
int CTaskCalibrateBasic::PreTask()
{
    m_ptrScanner->RememberEdgeAdjustAndSetNeutral();
    return 0;
}

// A failure does not stop the loop. If 300 dpi fails and 600 dpi works, both are still written,
// and the 300 dpi code is returned. The list is filled by setup, so without a set-up there is
// nothing to write back and the result is 0.
int CTaskCalibrateBasic::PostTask()
{
    m_ptrScanner->RestoreAfterCalibrateBasic();
    int first = 0;
    for (const int32_t dpi : m_Resolutions) {
        int result = Real(m_ptrScanner->WriteDpiMode(dpi));
        if (result != 0 && first == 0)
            first = result;
        result = Real(m_ptrScanner->EnableAllCalculations(true));
        if (result != 0 && first == 0)
            first = result;
    }
    return first;
}

// A speed below 1e-6 counts as not set. Types 3, 8 and 9 keep it as it is; type 7 gets 5.0 and the
// others 3.0 before the base class applies the value.
int CTaskCalibrateBasic::ApplyMaxInchPerSecond()
{
    if (!m_ptrScanner->IsType3Or8Or9() && m_dMaxInchPerSecond < 1e-6)
        m_dMaxInchPerSecond = m_ptrScanner->GetScannerType() == 7 ? 5.0 : 3.0;
    return CTaskBase::ApplyMaxInchPerSecond();
}

// The folder step comes first because setup passes m_strResultFolder on to the calibration object.
// A failed set-up ends the task before anything is calibrated.
int CTaskCalibrateBasic::DoTaskUnsafe()
{
    if (m_bSaveScans)
        MakeResultFolder();
    const int result = setup();
    if (result != 0)
        return result;
    return RunCalibration();
}

// The object is created once and then reused, so a field that a later setup does not write keeps
// its earlier value. The lens correction step calls this too and can therefore run without setup.
bool CTaskCalibrateBasic::EnsureCalibration()
{
    if (m_pCalibration == nullptr)
        m_pCalibration = new (std::nothrow) CPCAidedBasicCalibration(m_ptrScanner, 0);
    return m_pCalibration != nullptr;
}

int CTaskCalibrateBasic::setup()
{
    // Each set-up starts with fresh results, so pointers taken from m_pResults earlier are dead
    // after this line. The calibration object's own pointer is renewed below.
    delete m_pResults;
    m_pResults = new (std::nothrow) CResults_BasicCalibration();
    if (m_pResults == nullptr || !EnsureCalibration()) {
        Log_Msg("CTaskCalibrateBasic::setup: out of memory");
        return static_cast<int>(ToQlnResult(kSetupFailed));
    }
    CPCAidedBasicCalibration& cal = *m_pCalibration;
    CScanner& scanner = *m_ptrScanner;
    cal.m_ptrResults = m_pResults;
    // Passed by address, so later changes to m_Settings are visible through this pointer. The
    // single values copied below stay as they are until the next set-up.
    cal.m_ptrSettings = &m_Settings;

    const bool cis = scanner.IsType7Or8();
    if (cis) {
        cal.m_dReducedIntensityCheck_Limit = m_Settings.ReducedIntensityCheck_Limit;
        cal.m_bUseReducedIntensityCheck = m_Settings.UseReducedIntensityCheck;
        cal.m_bUseReducedIntensityCheck_SaveDontFail = m_Settings.UseReducedIntensityCheck_SaveDontFail;
        cal.m_bMedian_Use = m_Settings.Median_Use;
        cal.m_iMedian_Limit = m_Settings.Median_Limit;
        cal.m_iMedian_Width = m_Settings.Median_Width;
        cal.m_bCISLightLevel_StdDev_Use = m_Settings.CISLightLevel_StdDev_Use;
        cal.m_dCISLightLevel_StdDevLimit = m_Settings.CISLightLevel_StdDevLimit;
        cal.m_iCISLightLevel_StdDevLimit_Count = m_Settings.CISLightLevel_StdDevLimit_Count;
        cal.m_bSecondWhitePatchPresent = m_Settings.NeedWhitePatchLeft;
        std::copy_n(m_Settings.LimitWhitePatchLeft, 2, cal.m_dLimitWhitePatchLeft);
        std::copy_n(m_Settings.LimitWhitePatchRight, 2, cal.m_dLimitWhitePatchRight);
        std::copy_n(m_Settings.LimitBlackPatchRight, 2, cal.m_dLimitBlackPatchRight);
    } else {
        cal.m_dKPlateBlackMaxVal = m_Settings.KPlateBlackMaxVal;
    }

    m_iCameraCount = scanner.GetCameraCount();
    const int modes = scanner.GetDpiModeCount();
    // Appended, not replaced: a second set-up repeats the list.
    for (int mode = 0; mode < modes; ++mode)
        m_Resolutions.push_back(scanner.GetDpiOfMode(mode));

    cal.m_dA2FirstLineOffset_inch = m_Settings.Offset_inch;
    cal.m_dLimitOffsetProfileClippedPercent = m_dLimitOffsetProfileClippedPercent;

    // The scanner's flag gives the default, inverted: a set bit means that saturated pixels are
    // not ignored. A setting of -1 keeps this default, 0 turns ignoring off and other values turn
    // it on.
    cal.m_bIgnoreSaturatedPixels = !scanner.InquiryPages().GetFlag(PageC1, 124, 0, false);
    if (m_Settings.IgnoreSaturatedPixels != -1)
        cal.m_bIgnoreSaturatedPixels = m_Settings.IgnoreSaturatedPixels != 0;

    const int prepared = cal.PrepareScannerForCalibration();
    if (prepared != 0)
        return prepared;

    // A folder the object cannot hold would put the calibration's files
    // somewhere else; refuse it.
    if (m_strResultFolder.size() > kMaxOutputFolder || !cal.SetOutputFolder(m_strResultFolder)) {
        Log_Msg("CTaskCalibrateBasic::setup: the result folder is longer than the calibration takes: " +
                m_strResultFolder);
        return static_cast<int>(ToQlnResult(kSetupFailed));
    }

    cal.SetLowPassFiltration(false, 5);
    cal.m_bUseNativeColor = true;
    cal.m_bShortSheetScan = true;
    // This choice also decides below whether the black references are read from the sheet.
    cal.m_bBlackWithLightOff = cis && !scanner.IsCanonVorbel_CIS();

    cal.m_SheetInfo = m_SheetInfo;
    cal.m_bLensCorrectionMode = m_bSaveScans;

    double white[3] = {};
    m_SheetInfo.GetWhiteRefRgb(white);
    std::copy_n(white, 3, cal.m_dWhiteRefRgb);
    // The green value, index 1, serves as the gray reference. The black references follow the same
    // rule.
    cal.m_dWhiteRefGray = white[1];
    std::copy_n(white, 3, cal.m_dWhiteRefRgbBarCode);
    std::copy_n(white, 3, cal.m_dWhiteRefRgbDefault);
    // With black taken with the light off, the sheet's black values are not used and these fields
    // keep what they held.
    if (!cal.m_bBlackWithLightOff) {
        double black[3] = {};
        m_SheetInfo.GetBlackRefRgb(black);
        std::copy_n(black, 3, cal.m_dBlackRefRgb);
        cal.m_dBlackRefGray = black[1];
        std::copy_n(black, 3, cal.m_dBlackRefRgbBarCode);
        std::copy_n(black, 3, cal.m_dBlackRefRgbDefault);
    }

    if (cis) {
        // The listed families get 3 passes only with both the page value and five cameras;
        // otherwise their count is left alone. With four cameras, for example, nothing is
        // assigned. Other families are set to 1.
        switch (scanner.GetScannerFamily()) {
        case 3:
        case 10:
        case 14:
        case 31:
        case 32:
            if (scanner.InquiryPages().GetUInt8(PageC0, 65, 0) == 'p' && m_iCameraCount == 5)
                cal.m_iBlackWhiteAreaPasses = 3;
            break;
        default:
            cal.m_iBlackWhiteAreaPasses = 1;
            break;
        }
    }

    // Error files are an extra for runs that do not save their scans anyway. With m_bSaveScans on,
    // this is false.
    cal.m_bSaveErrorFiles = m_bSaveScansOnError && !m_bSaveScans;
    return 0;
}

// The outcome is judged in a fixed order: cancel, the object's error number, the thread record,
// the intensity check, then the abort flag. The first that applies decides the result, and lens
// correction and the store to flash are reached only when none does.
int CTaskCalibrateBasic::RunCalibration()
{
    // m_pResults can be null even after a call to setup, when its allocation failed there.
    if (m_pCalibration == nullptr || m_pResults == nullptr) {
        Log_Msg("CTaskCalibrateBasic::RunCalibration: the calibration is not set up");
        return static_cast<int>(ToQlnResult(kNotInitialised));
    }
    CPCAidedBasicCalibration& cal = *m_pCalibration;
    CScanner& scanner = *m_ptrScanner;

    // The record lives on this stack frame and its result is read further down, so a function set
    // in m_RunCalibration must be finished with it when it returns.
    BasicCalibrationThreadParameter record;
    record.m_pCalibration = &cal;
    record.m_bRunning = true;
    record.m_iFailedStep = 0;
    record.m_iSheetType = QLN_CALIBRATION_SHEET_MANUAL;
    record.m_iResult = 0;
    if (m_RunCalibration)
        m_RunCalibration(&record);
    else
        RunPCAidedBasicCalibration(&record);

    scanner.LoadPaperAndWait();
    // Switched on for the wait alone.
    scanner.m_bReportNoPaper = true;
    scanner.Q8_PaperReady(kPaperWaitSeconds, false);
    scanner.m_bReportNoPaper = false;

    // Covers every camera slot, not just the m_iCameraCount cameras in use. Index 0 is logged as
    // QLN_CAMERA_A.
    for (int camera = 0; camera < CPCAidedBasicCalibration::kCameras; ++camera) {
        const bool failed = CCamera::GetGlobalCameraFailed(camera);
        char line[40];
        std::snprintf(line, sizeof line, "QLN_CAMERA_%c %s", 'A' + camera, failed ? "FAILED" : "OK");
        Log_Msg(line);
        if (failed)
            SetHelpMaskCameraFailed(camera);
    }

    scanner.EnableAllCalculations_LeavingProgram();

    // A cancelled calibration leaves the scanner stitched as before, and the
    // task ends as cancelled: no result file may show it as done.
    if (CCancel::IsCancelRequested() || IsCancelResult(cal.m_iErrorNo)) {
        cal.AbortScannerCalibration();
        plat::SleepMs(kCancelWaitMs);
        scanner.Adjust().AdjustAndStitch(AdjustWait);
        // Sets the global state as well, since the cancel may have been seen only in m_iErrorNo.
        CCancel::SetCancelled();
        return static_cast<int>(ToQlnResult(kUserCancelled));
    }
    if (cal.m_iErrorNo != 0)
        return Real(cal.m_iErrorNo);
    if (record.m_iResult != 0)
        return Real(record.m_iResult);
    if (cal.m_bReducedIntensityCheckFailed && !m_Settings.UseReducedIntensityCheck_SaveDontFail) {
        // The count comes from the scanner and indexes fixed arrays, so it is held to their size.
        const int cameras = std::clamp(m_iCameraCount, 0, CPCAidedBasicCalibration::kCameras);
        for (int camera = 0; camera < cameras; ++camera) {
            // A camera counts as failed if its overall flag or its flag for one of the dpi modes
            // is set. The lowest such camera gives the code.
            bool flagged = cal.m_bReducedIntensityFailed[camera] != 0;
            for (const auto& mode : cal.m_bReducedIntensityFailedDpi)
                flagged = flagged || mode[camera] != 0;
            if (flagged)
                return static_cast<int>(ToQlnResult(kReducedIntensityCameraA + camera));
        }
        // A failed check that names no camera must not pass as success.
        Log_Msg("CTaskCalibrateBasic: reduced intensity failed without a camera named");
        return static_cast<int>(ToQlnResult(kUnknownError));
    }
    if (cal.m_bAbort)
        return static_cast<int>(ToQlnResult(kNotInitialised));

    int result = 0;
    if (!m_Settings.DoLightProfileCalibrationOnly && !m_Settings.DoAnalogCalibrationOnly &&
        !m_Settings.DontLensCorrection)
        result = DoLensCorrectionStep();
    // Skipped lens correction leaves result at 0, so the store still happens. A failed one keeps
    // the calibration out of the flash.
    if (result == 0 && m_bStoreToFlash)
        result = StoreToFlash(true);
    return result;
}

// A scanner without support returns 0, so the run goes on to the store. Otherwise 991 means the
// step did not complete and 992 that it completed with a bad result.
int CTaskCalibrateBasic::DoLensCorrectionStep()
{
    if (!m_ptrScanner->InquiryPages().GetFlag(PageC1, 86, 0, false)) {
        Log_Msg("No EHA/ALE calibration performed, since it is not supported by the scanner (scanInquiryPage 0xC1 "
                "byte 86 bit 0) or Merrow color only scanner");
        return 0;
    }
    if (!EnsureCalibration())
        return static_cast<int>(ToQlnResult(kLensScanFailed));
    CPCAidedBasicCalibration& cal = *m_pCalibration;
    cal.m_bLensCorrectionMode = m_bSaveScans;
    cal.UseLensCorrection();

    int result = 0;
    if (!cal.m_bLensCorrectionDone)
        result = static_cast<int>(ToQlnResult(kLensScanFailed));
    else if (cal.m_pLensCorrection != nullptr && !cal.m_pLensCorrection->m_bResult)
        result = static_cast<int>(ToQlnResult(kLensCorrectionFailed));

    if (m_bSaveScans || (m_bSaveScansOnError && result != 0)) {
        // Needed here as well: when scans are saved on error only, DoTaskUnsafe has not made the
        // folder.
        MakeResultFolder();
        // The picture is kept for inspection only; a failed save changes nothing.
        if (cal.m_pLensCorrection != nullptr)
            (void)SavePictureAsTiff("ALE.tif", cal.m_pLensCorrection->m_Picture);
    }
    return result;
}

int CTaskCalibrateBasic::ScanGoldenThreadSheet(CPicture& picture)
{
    CScanner& scanner = *m_ptrScanner;
    const int selected = scanner.CIS_SelectModeForDPI(kGoldenThreadDpi);
    if (selected != 0)
        return selected;
    const double widthUnits = static_cast<double>(scanner.InquiryPages().GetUInt32(PageC1, 28, 0));
    // Centres the 12 inch window. The page gives the width in 1/1200 inch: 43200 units are 36
    // inches, so left is (36 - 12) / 2 = 12 inches.
    const double left = (widthUnits / 1200.0 - kGoldenThreadWidthInch) * 0.5;
    CScan scan;
    scan.m_ptrScanner = &scanner;
    scan.m_ptrPic = &picture;
    int result = scan.Scan(left, 0.0, kGoldenThreadWidthInch, kGoldenThreadLengthInch, kGoldenThreadDpi, 3, false,
                           255, 0, 50, 0, 1.0, 0, 0, -1);
    // The height is worked out only after a good scan. A check condition is exchanged for the
    // scanner's real error, and other codes are returned unchanged.
    if (result == 0)
        picture.CalcHeight();
    else if (result == kCheckCondition)
        scanner.GetRealError(result);
    return result;
}

// The PC-aided basic calibration run: the steps of the calibration object
// chained once per resolution of the scanner, the failed step left in the
// parameter record; and the small members that belong to the run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "RunningFlagGuard.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/BasicCalibrationThread.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "basiccal/ScannerCalibrationData.h"
#include "calport/CAdjust.h"
#include "calport/CInquiryPages.h"
#include "cis/CISStartStopCalibration.h"
#include "cis/CISStartStopLineData.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

// The name is a string literal, so the caller frees nothing. A kind outside the four listed gives
// null, which has to be tested before the name is logged, as IdentifySheetThread does.
const char* CalibrationSheetKindName(int32_t kind)
{
    switch (kind) {
    case QLN_CALIBRATION_SHEET_UNDEFINED:
        return "QLN_CALIBRATION_SHEET_UNDEFINED";
    case QLN_CALIBRATION_SHEET_WHITE:
        return "QLN_CALIBRATION_SHEET_WHITE";
    case QLN_CALIBRATION_SHEET_2001:
        return "QLN_CALIBRATION_SHEET_2001";
    case QLN_CALIBRATION_SHEET_MANUAL:
        return "QLN_CALIBRATION_SHEET_MANUAL";
    default:
        return nullptr;
    }
}

// Keeps the width odd so that the filter window has a middle element: 4 becomes 5, and 5 stays 5.
// With the filter off the width is forced to 1 whatever was passed, so a width set earlier does
// not come back when the filter is switched on again.
void CPCAidedBasicCalibration::SetLowPassFiltration(bool on, int32_t width)
{
    m_bLowPassFiltration = on;
    // An even width has no middle element; the next odd one is used.
    m_iLowPassFiltrationWidth = (width % 2 != 0) ? width : width + 1;
    if (!on)
        m_iLowPassFiltrationWidth = 1;
}

bool CPCAidedBasicCalibration::SupportsOldBasicCalibration() const
{
    if (!m_ptrScanner)
        return false;
    // Only the values 1 and 2 in byte 68 of the page count as support; any other value, like a
    // missing scanner, gives false.
    const uint8_t kind = m_ptrScanner->InquiryPages().GetUInt8(PageC1, 68, 0);
    return kind == 1 || kind == 2;
}

bool CPCAidedBasicCalibration::IsSupported() const
{
    return m_ptrScanner && m_ptrScanner->UsesPcAidedCalibration();
}

namespace {

constexpr int kPaperWaitSeconds = 90;
constexpr uint32_t kPauseBeforeStartStopMs = 1000;
// Scanners from this width of their special feed on (page 0xC2 byte 28).
constexpr uint32_t kSpecialFeedResolution = 1200;

// The families whose analogue calibration is the live gain/offset
// calibration with the K-plate detection.
bool UsesLiveCalibration(int family)
{
    // A family listed here gets the live gain/offset calibration and then the K-plate detection.
    // Every other number falls to DoInternalBasicCalibration, so a new family takes the internal
    // way until it is added here.
    switch (family) {
    case 5:
    case 11:
    case 17:
    case 28:
    case 29:
    case 30:
    case 39:
    case 40:
    case 41:
    case 42:
    case 51:
    case 52:
        return true;
    default:
        return false;
    }
}

// One run of the calibration over one record; the record's running flag is
// the caller's.
class CalibrationRun {
public:
    // The settings are used by reference but the steps are copied. The settings object must
    // therefore outlive the run, while the step table may be changed or dropped once the
    // constructor is done.
    CalibrationRun(BasicCalibrationThreadParameter& record, CPCAidedBasicCalibration& cal, CScanner& scanner)
        : m_record(record), m_cal(cal), m_scanner(scanner),
          m_settings(cal.m_ptrSettings ? *cal.m_ptrSettings : m_defaultSettings)
    {
        if (cal.m_pRunSteps)
            m_steps = *cal.m_pRunSteps;
    }

    // Calls Prepare once, Resolution for each mode and Close at the end. The value returned is no
    // verdict: a failed step ends through FailureExit with 0, just as a good run does. The caller
    // has to look at the failed step and result in the record, and at the failure flag and
    // m_iErrorNo of the calibration object.
    uint32_t Run();

private:
    // What the run does after a step: go on, or leave with the value.
    struct Exit {
        bool leave = false;
        uint32_t value = 0;
    };
    static Exit GoOn() { return {}; }
    static Exit Leave(uint32_t value) { return {true, value}; }

    // A step can report failure in three ways: by the flag, by m_iErrorNo or by its return value,
    // which the run puts into the record. The test has to follow its step directly, because the
    // next step overwrites m_iResult.
    bool FailureTest() const
    {
        return m_cal.m_bCalibrationFailed || m_cal.m_iErrorNo != 0 || m_record.m_iResult != 0;
    }
    // Mark failed, the failed step, then the end of the run.
    uint32_t FailureExit(int32_t step)
    {
        m_cal.SetCalibrationFailed();
        m_record.m_iFailedStep = step;
        return 0;
    }
    // The paper reloaded, then the end of the run.
    uint32_t AbortExit()
    {
        // The second wait is made only when the load was not stopped. If both go through, stop is
        // 0, m_iErrorNo keeps its value and the run ends with 0, so this value alone does not tell
        // an aborted run from a finished one.
        int stop = m_scanner.PaperWaitStop(m_scanner.LoadPaperAndWait());
        if (stop == 0)
            stop = m_scanner.PaperWaitStop(m_scanner.Q8_PaperReady(kPaperWaitSeconds, false));
        if (stop != 0)
            m_cal.m_iErrorNo = stop;
        return static_cast<uint32_t>(stop);
    }
    // An early exit: only m_iErrorNo (already set) and the running flag.
    uint32_t EarlyExit() const { return static_cast<uint32_t>(m_cal.m_iErrorNo); }

    // A step set in m_steps takes the place of the object's own method, and an empty one falls
    // back to that method. Both return an int in which 0 means success, so the callers need not
    // know which of them ran.
    int Call(const CalibrationRunSteps::Step& step, int (CPCAidedBasicCalibration::*own)())
    {
        return step ? step(m_cal) : (m_cal.*own)();
    }

    Exit Prepare();
    Exit Resolution(int i);
    Exit AnalogueCalibration();
    Exit StartStop();
    Exit AreaSteps();
    void Close();

    BasicCalibrationThreadParameter& m_record;
    CPCAidedBasicCalibration& m_cal;
    CScanner& m_scanner;
    qln::worker::CalibrateBasicParameters m_defaultSettings;
    // May refer to m_defaultSettings, so it has to stay declared after it: members are built in
    // the order of declaration.
    const qln::worker::CalibrateBasicParameters& m_settings;
    CalibrationRunSteps m_steps;
    bool m_cis = false;
    bool m_calculationList = false;
    // Stays true, with m_modes at 1, unless Prepare finds the calculation flag and at least two
    // resolutions. Run takes its loop bounds from the two together.
    bool m_single = true;
    int m_modes = 1;
};

uint32_t CalibrationRun::Run()
{
    // The state of an earlier run is cleared and its files are deleted before the sheet kind is
    // looked at. A white sheet thus leaves with the old results already gone and no step run.
    m_cal.m_iErrorNo = 0;
    m_cal.m_bCalibrationFailed = false;
    CCamera::ResetGlobalCameraFailed();
    m_cal.DeleteCalibrationFiles();
    if (m_record.m_iSheetType == QLN_CALIBRATION_SHEET_WHITE)
        return 0;

    m_cis = m_scanner.IsType7Or8();
    m_calculationList = m_scanner.InquiryPages().GetFlag(PageC1, 124, 0, false);
    if (const Exit e = Prepare(); e.leave)
        return e.value;

    // The modes are taken from the highest down. With three modes i runs 2, 1, 0; a single pass
    // runs once with i = 1, which Resolution turns into index 0.
    const int count = m_single ? 1 : m_modes - 1;
    const int last = m_single ? 1 : 0;
    for (int i = count; i >= last; --i) {
        if (const Exit e = Resolution(i); e.leave)
            return e.value;
    }
    // Reached only when neither Prepare nor a resolution asked to leave; a failed, aborted or
    // early exit returns above and skips the closing work.
    Close();
    Log_Msg("Done", true);
    return 0;
}

CalibrationRun::Exit CalibrationRun::Prepare()
{
    const int family = m_scanner.GetScannerFamily();
    if ((m_scanner.IsType3Or8Or9() && !m_cis) || family == 12)
        m_cal.m_bIgnoreSaturatedPixels = true;
    if (m_cal.m_bIgnoreSaturatedPixels)
        Log_Msg("WARNING: Check for saturated pixels is disabled", true);

    // State 6 is taken as test mode already entered. From any other state the mode must be entered
    // first, and a failure here ends the run before any calibration step, with the code in
    // m_iErrorNo and no failed step recorded.
    if (m_scanner.GetScannerStateByte() != 6) {
        m_cal.m_iErrorNo = m_scanner.Diagnostics().EnterTestMode();
        if (m_cal.m_iErrorNo != 0) {
            Log_Msg_Hex("EnterTestMode: failed", m_cal.m_iErrorNo);
            return Leave(EarlyExit());
        }
    }

    // Without this flag the run is one pass at the resolution the scanner already has: m_modes
    // stays 1, m_single stays true, and Resolution writes no mode.
    if (m_calculationList) {
        m_modes = m_scanner.GetDpiModeCount();
        m_cal.m_bAddWhiteLinesPerBlock = true;
        if (m_cis) {
            m_cal.m_bDustReduction = true;
            m_cal.m_bReducedIntensityCheckFailed = false;
            std::memset(m_cal.m_bReducedIntensityFailed, 0, sizeof m_cal.m_bReducedIntensityFailed);
            // The per-resolution tables hold four resolutions.
            const int tableModes = static_cast<int>(std::size(m_cal.m_bReducedIntensityFailedDpi));
            // Both bounds are needed: with six modes only tables 0 to 3 are cleared, and with two
            // modes only tables 0 and 1.
            for (int m = 0; m < m_modes && m < tableModes; ++m) {
                std::memset(m_cal.m_bReducedIntensityFailedDpi[m], 0, sizeof m_cal.m_bReducedIntensityFailedDpi[m]);
                std::memset(m_cal.m_ReducedIntensityMaxExcess[m], 0, sizeof m_cal.m_ReducedIntensityMaxExcess[m]);
            }
        }
        if (m_modes >= 2)
            m_single = false;
    }

    // The same flag selects the light current calibration in Resolution. A CIS scanner therefore
    // gets either the light level calibration once, here, or the light current calibration at each
    // resolution, but not both.
    if (m_cis && !m_scanner.InquiryPages().GetFlag(PageC1, 151, 0, false)) {
        if (m_scanner.InquiryPages().GetFlag(PageC1, 95, 7, false)) {
            Log_Msg("DoLightLevelCalibration", true);
            m_record.m_iResult = Call(m_steps.lightLevel, &CPCAidedBasicCalibration::DoLightLevelCalibration);
            // A cancel inside the light calibrations marks the abort: the
            // abort exit, not a failed step.
            if (m_cal.m_bAbort)
                return Leave(AbortExit());
            if (FailureTest())
                return Leave(FailureExit(kFailedStepBeforeAreaScan));
        } else {
            Log_Msg("CIS scanner firmware does not support LightLevelCalibration");
        }
    }
    return GoOn();
}

CalibrationRun::Exit CalibrationRun::Resolution(int i)
{
    // In a single pass i is 1 and the index 0; otherwise the two are equal. The index is stored
    // before the skip test, so it also moves on for a skipped mode.
    const int index = i - (m_single ? 1 : 0);
    m_cal.m_iDpiModeIndex = index;
    // Bit n of SkipDpiMode leaves out mode n: a value of 5 skips modes 0 and 2. The range check
    // comes first because shifting a 32-bit value by a negative count or by 32 and more is
    // undefined.
    if (index >= 0 && index < 32 && (static_cast<uint32_t>(m_settings.SkipDpiMode) >> index) & 1u)
        return GoOn();

    int dpi = -1;
    if (!m_single) {
        dpi = m_scanner.GetDpiOfMode(i);
        m_scanner.WriteDpiMode(dpi);
        // The buffers of the previous resolution are dropped once the new mode is written, before
        // any step of this one runs. A single pass has no previous resolution and skips this.
        m_cal.FreeBuffers();
    }
    Log_Msg_Int("PCAidedBasicCalibration, mode", dpi);

    if (m_settings.DoLightProfileCalibrationOnly) {
        Log_Msg("Doing light profile calibration only");
    } else {
        if (m_cis) {
            m_cal.m_dDustLimit = 2.5;
            // Whole-number division: 600 dpi gives a distance of 6, and 1200 dpi gives 12.
            m_cal.m_iDustDistance = m_scanner.GetDpiOfMode(i) / 100;
            Log_Msg_Double("Dust Limit", m_cal.m_dDustLimit);
            Log_Msg_Int("Dust Span", m_cal.m_iDustDistance);
        }
        if (m_scanner.InquiryPages().GetFlag(PageC1, 151, 0, false)) {
            Log_Msg("DoLightCurrentCalibration", true);
            m_record.m_iResult = Call(m_steps.lightCurrent, &CPCAidedBasicCalibration::DoLightCurrentCalibration);
            // The abort is tested before the failure. A cancelled step may also have left an
            // error, and testing that first would record a failed step and skip the paper reload.
            if (m_cal.m_bAbort)
                return Leave(AbortExit());
            if (FailureTest())
                return Leave(FailureExit(kFailedStepBeforeAreaScan));
        }
        Log_Msg("ReadAllProfilesFromScanner", true);
        // Read once: the restore and the flash save use what the first
        // resolution read. The result is replaced by the next step's.
        if (!m_cis && !m_cal.m_bScannerProfilesRead)
            m_record.m_iResult = Call(m_steps.readProfiles, &CPCAidedBasicCalibration::ReadProfilesFromScanner);

        if (const Exit e = AnalogueCalibration(); e.leave)
            return e;

        plat::SleepMs(kPauseBeforeStartStopMs);
        if (m_cis) {
            if (const Exit e = StartStop(); e.leave)
                return e;
        }
    }

    // DoAnalogCalibrationOnly ends the work on this resolution, not the run: the loop in Run still
    // goes on to the next mode.
    if (m_cal.m_iErrorNo != 0 || m_settings.DoAnalogCalibrationOnly)
        return GoOn();
    return AreaSteps();
}

CalibrationRun::Exit CalibrationRun::AnalogueCalibration()
{
    if (UsesLiveCalibration(m_scanner.GetScannerFamily())) {
        // The owner's switch that skips the live calibration and the
        // K-plate detection.
        if (m_settings.UnusedFlag)
            return GoOn();
        m_scanner.WriteTextToLog("Live_Gain_Offset_Calibration");
        Log_Msg("Do::Live_Gain_Offset_Calibration", true);
        m_record.m_iResult = Call(m_steps.liveGainOffset, &CPCAidedBasicCalibration::DoLiveGainOffsetCalibration);
        // Written before the failure test, so that the log is also there for a calibration that
        // failed.
        m_cal.SaveGainOffsetLog();
        if (FailureTest())
            return Leave(FailureExit(kFailedStepBeforeAreaScan));
        m_scanner.WriteTextToLog("Detect_K_Plate");
        Log_Msg("Do::Detect_K_Plate", true);
        m_record.m_iResult = Call(m_steps.kPlate, &CPCAidedBasicCalibration::Detect_K_Plate);
        if (FailureTest())
            return Leave(FailureExit(kFailedStepBeforeAreaScan));
        return GoOn();
    }
    m_scanner.WriteTextToLog("DoInternalBasicCalibration");
    Log_Msg("DoInternalBasicCalibration", true);
    const uint32_t start = plat::TickCount();
    m_record.m_iResult =
        Call(m_steps.internalCalibration, &CPCAidedBasicCalibration::DoInternalBasicCalibration);
    // The unsigned difference stays right when the tick counter wraps once between the two
    // readings. The division drops the fraction, so 12900 ms is logged as 12.
    Log_Msg_Int("DoInternalBasicCalibration(Sec)", static_cast<int>((plat::TickCount() - start) / 1000u));
    m_cal.SaveGainOffsetLog();
    if (m_cal.m_bAbort)
        return Leave(AbortExit());
    if (FailureTest())
        return Leave(FailureExit(kFailedStepBeforeAreaScan));
    return GoOn();
}

CalibrationRun::Exit CalibrationRun::StartStop()
{
    static const char* const kStep = "Calibrating CIS Start Stop";
    m_scanner.WriteTextToLog(kStep);
    Log_Msg(std::string("Do::") + kStep, true);
    m_cal.ShowStepText(kStep);
    int dpi = -1;

    // Made for the first resolution that needs it and then reused. The members set below are
    // filled in again at each resolution, so they follow the current state of the calibration
    // object.
    if (!m_cal.m_pStartStopCalibration)
        m_cal.m_pStartStopCalibration = new CCISStartStopCalibration;
    CCISStartStopCalibration& startStop = *m_cal.m_pStartStopCalibration;
    startStop.m_pScanner = m_cal.m_ptrScanner;
    startStop.m_bOnlyCurrentResolution = true;
    startStop.m_SheetInfo = m_cal.m_SheetInfo;
    std::snprintf(startStop.m_szCalibrationFolder, sizeof startStop.m_szCalibrationFolder, "%s",
                  m_cal.m_szOutputFolder);
    startStop.m_bSecondWhitePatchPresent = m_cal.m_bSecondWhitePatchPresent;
    // Element 0 of each pair is the lower limit and element 1 the upper. The second white patch
    // takes the left pair, while the first white patch and the black patch take the right ones.
    startStop.m_WhitePatch2_MinLimit = m_cal.m_dLimitWhitePatchLeft[0];
    startStop.m_WhitePatch2_MaxLimit = m_cal.m_dLimitWhitePatchLeft[1];
    startStop.m_WhitePatch_MinLimit = m_cal.m_dLimitWhitePatchRight[0];
    startStop.m_WhitePatch_MaxLimit = m_cal.m_dLimitWhitePatchRight[1];
    startStop.m_BlackPatch_MinLimit = m_cal.m_dLimitBlackPatchRight[0];
    startStop.m_BlackPatch_MaxLimit = m_cal.m_dLimitBlackPatchRight[1];
    startStop.m_pResults = m_cal.m_ptrResults;

    // A check of the link; the value read is not used.
    m_cal.m_iErrorNo = m_scanner.ReadDpiMode(&dpi);
    if (m_cal.m_iErrorNo != 0) {
        Log_Msg_Hex("ERROR in Start Stop calibration 1", m_cal.m_iErrorNo);
        return Leave(EarlyExit());
    }

    if (m_scanner.InquiryPages().GetInt32(PageC6, 84, 0) < 0) {
        // The scanner keeps patch values: no start/stop calibration, an empty
        // line data for whoever reads the object's current one.
        m_cal.m_pEmptyStartStopLineData = std::make_unique<CCISStartStopLineData>();
        // The calibration object owns the empty line data and startStop gets only the raw pointer.
        // Each pass replaces the owned object, so the new pointer must be handed over right after
        // it is made, or startStop would keep one to freed memory.
        startStop.SetCurrentLineData(m_cal.m_pEmptyStartStopLineData.get());
    } else {
        // Unlike the other steps, a replacement here is given the start/stop object, since the
        // checks that follow read their results from it.
        m_cal.m_iErrorNo = m_steps.startStop ? m_steps.startStop(startStop) : startStop.Do();
        if (m_cal.m_iErrorNo != 0) {
            Log_Msg_Hex("ERROR in Start Stop calibration 2", m_cal.m_iErrorNo);
            return Leave(EarlyExit());
        }
        bool failed = false;
        if (startStop.m_bDeadSubCis) {
            Log_Msg("ERROR::Dead subCIS in Start Stop calibration");
            failed = true;
        }
        if (!startStop.m_bResultsSaved) {
            Log_Msg("ERROR::Result not saved in Start Stop calibration");
            failed = true;
        }
        // A dead sub-CIS or unsaved results count as failure even with a result code of 0. In that
        // case m_iErrorNo and the returned value are both 0, and only the failure flag and the
        // failed step show what happened.
        if (failed || startStop.m_iResultCode != 0) {
            m_cal.m_iErrorNo = startStop.m_iResultCode;
            m_cal.SetCalibrationFailed();
            m_record.m_iFailedStep = kFailedStepStartStop;
            return Leave(static_cast<uint32_t>(m_cal.m_iErrorNo));
        }
    }

    m_cal.m_iErrorNo = m_scanner.ReadDpiMode(&dpi);
    if (m_cal.m_iErrorNo != 0) {
        Log_Msg_Hex("ERROR in Start Stop calibration 3", m_cal.m_iErrorNo);
        return Leave(EarlyExit());
    }
    return GoOn();
}

CalibrationRun::Exit CalibrationRun::AreaSteps()
{
    Log_Msg("ScanBlackWhiteArea", true);
    m_scanner.WriteTextToLog("ScanBlackWhiteArea");
    // The fixed feed is meant for the area scan alone: it is set just before the call and cleared
    // just after it, ahead of the error check, so that no exit can leave it on.
    if (m_cis && m_modes >= 2 && m_scanner.InquiryPages().GetUInt32(PageC2, 28, 0) >= kSpecialFeedResolution)
        m_scanner.m_bFixedFeedResolution = true;
    const int scanned = Call(m_steps.areaScan, &CPCAidedBasicCalibration::ScanBlackWhiteArea);
    m_cal.m_iErrorNo = scanned;
    // Cleared whatever the scan gave.
    if (m_cis)
        m_scanner.m_bFixedFeedResolution = false;
    if (scanned != 0) {
        // An early exit: the record keeps the result of the step before.
        Log_Msg_Hex("ERROR in ScanBlackWhiteArea", scanned);
        return Leave(EarlyExit());
    }
    // The scan's own code is already in m_iErrorNo. Clearing the record drops what an earlier step
    // left there, such as the result of the profile read when the live calibration was skipped, so
    // that FailureTest judges only the scan.
    m_record.m_iResult = 0;
    if (m_cal.m_bAbort)
        return Leave(AbortExit());
    if (FailureTest())
        return Leave(FailureExit(kFailedStepAreaScan));

    Log_Msg("ScanBackGround", true);
    m_scanner.WriteTextToLog("ScanBackGround");
    // With 16-bit gain nothing is copied here and the background buffers stay as they are.
    if (!m_cal.m_b16BitGain) {
        // The background is the white area as scanned.
        const int64_t pixels = std::clamp<int64_t>(m_cal.m_iLinePixels, 0, std::max(m_cal.m_iAreaBufferLength, 0));
        // pixels is held between 0 and the buffer length: 5000 line pixels with a length of 4000
        // copy 4000. The inner maximum keeps the upper bound from going below 0, which std::clamp
        // requires. Colour takes three values per pixel, and a pair with a null buffer is passed
        // over.
        if (m_cal.m_pBackGroundBuffer_RGB && m_cal.m_pWhiteAreaBuffer_RGB) {
            std::copy_n(m_cal.m_pWhiteAreaBuffer_RGB, 3 * pixels, m_cal.m_pBackGroundBuffer_RGB);
            m_cal.m_iCountLine_BackGround_RGB = m_cal.m_iCountLine_White_RGB;
        }
        if (m_cal.m_pBackGroundBuffer_GRAY && m_cal.m_pWhiteAreaBuffer_GRAY) {
            std::copy_n(m_cal.m_pWhiteAreaBuffer_GRAY, pixels, m_cal.m_pBackGroundBuffer_GRAY);
            m_cal.m_iCountLine_BackGround_GRAY = m_cal.m_iCountLine_White_GRAY;
        }
    }
    m_record.m_iResult = 0;
    if (m_cal.m_bAbort)
        return Leave(AbortExit());
    // m_iResult was set to 0 just above, so only the flag and m_iErrorNo are left to test.
    if (m_cal.m_bCalibrationFailed || m_cal.m_iErrorNo != 0)
        return Leave(FailureExit(kFailedStepBackground));

    Log_Msg("SaveBuffersAsLightProfiles", true);
    m_record.m_iResult = Call(m_steps.lightProfiles, &CPCAidedBasicCalibration::SaveBuffersAsLightProfiles);
    if (FailureTest())
        return Leave(FailureExit(kFailedStepLightProfiles));
    Log_Msg("SaveBuffersAsLightProfiles DONE", true);
    // The paper is reloaded at the end of each resolution, so the next one, or the closing work,
    // starts with it in place. A stop ends the run with its code in m_iErrorNo and no failed step.
    int stop = m_scanner.PaperWaitStop(m_scanner.LoadPaperAndWait());
    if (stop == 0)
        stop = m_scanner.PaperWaitStop(m_scanner.Q8_PaperReady(kPaperWaitSeconds, false));
    if (stop != 0) {
        m_cal.m_iErrorNo = stop;
        return Leave(static_cast<uint32_t>(stop));
    }
    return GoOn();
}

// Work done once, after the last resolution. The calculations are enabled before the carriage
// calibration, and the adjustment is started only after it.
void CalibrationRun::Close()
{
    if (m_scanner.GetDpiModeCount() >= 3)
        m_scanner.ForgetSelectedResolution();
    if (m_calculationList)
        m_scanner.EnableAllCalculations(true);
    if (m_scanner.IsType3Or8Or9() && m_scanner.GetScannerFamily() != 18) {
        Log_Msg("A2 scanner, calibrate Carriage position", true);
        // Its result is not acted on.
        if (m_steps.carriagePosition)
            m_steps.carriagePosition(m_cal);
        else
            m_cal.CalibrateA2CarriagePosition();
    }
    if (m_calculationList)
        m_scanner.Adjust().OnlyAdjust(AdjustNoWait);
    m_cal.FreeBuffers();
    if (m_scanner.IsFamily11()) {
        // Brings the scanner's profiles into the process; the result is not used.
        CScannerCalibrationData data;
        data.ReadAllProfilesFromScanner(m_scanner, nullptr);
        data.FreeProfiles();
    }
}

}  // namespace

uint32_t RunPCAidedBasicCalibration(BasicCalibrationThreadParameter* record)
{
    if (!record)
        return 0;
    // The guard takes a reference, so the null test has to come first. It is also built before the
    // run object and is therefore destroyed after it: the record stops counting as running only
    // when the run is over.
    RunningFlagGuard guard(*record);
    CPCAidedBasicCalibration* cal = record->m_pCalibration;
    if (!cal || !cal->m_ptrScanner) {
        Log_Msg("RunPCAidedBasicCalibration: no calibration object or scanner", true);
        return static_cast<uint32_t>(CPCAidedBasicCalibration::kPlainFailure);
    }
    CalibrationRun run(*record, *cal, *cal->m_ptrScanner);
    return run.Run();
}

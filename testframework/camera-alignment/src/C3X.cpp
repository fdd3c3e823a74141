/*
 * Provides the groundwork of the camera adjustment analysis: start values, settings per scanner
 * family, error slots per camera and side, writing of start/stop windows, and the live gain and
 * offset step. Scanner windows and stitch values are read once into a layout record on first use,
 * so that use has to come before anything changes them; the copy is written back when no mode was
 * saved. The error slots link the parts: they take errors only after a reset, and slot 1 of a
 * camera decides whether the live calibration is handed that camera's rough window. Sample series
 * work in buffers of fixed capacity and drop what does not fit.
 */
#include "cameraalignment/C3X.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "fidello/TaskParamRecords.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "cameraalignment/LiveGainOffset.h"
#include "src/Format.h"

using qln::camalign::Format;

const char* ErrorName3X(int code)
{
    // Indexed directly by the code, so the order has to follow the enum and ERROR_3X_UNKNOWN has
    // to stay the last entry. Negative or larger codes get its name too.
    static const char* const kNames[] = {"ERROR_3X_NONE",         "ERROR_3X_X_NOT_FOUND",     "ERROR_3X_K_NOT_FOUND",
                                         "ERROR_3X_SWU_NOT_FOUND", "ERROR_3X_FOCUS_NOT_FOUND", "ERROR_3X_UNKNOWN"};
    return code >= 0 && code <= ERROR_3X_UNKNOWN ? kNames[code] : kNames[ERROR_3X_UNKNOWN];
}

// ---- layout ----

void C3X_Layout::Clear()
{
    // Treats the record as one run of 45 ints beginning at m_iDpi: DPI and camera count (2), four
    // window arrays of 8 (32), start and stop of two K-plates (4) and 7 stitch values. Adding,
    // removing or moving a field means changing the count here as well.
    int32_t* values = &m_iDpi;
    std::fill(values, values + 45, -1);
}

// Reads the scanner's present geometry into the layout. Each read stands alone: one that reports a
// failure leaves its fields at -1 and the others still go ahead. RestoreStartStopAndStitch relies
// on this to tell values that were read from those that were not.
void InitCameraLayout(C3X_Layout& layout, CScanner& scanner)
{
    layout.Clear();
    layout.m_iDpi = scanner.GetResolution();
    layout.m_iCameraCount = scanner.GetCameraCount();
    // The arrays hold eight cameras, so only the loop count is clamped; m_iCameraCount keeps what
    // the scanner reported, and later users clamp it again.
    const int n = std::clamp(layout.m_iCameraCount, 0, 8);
    int first[8], last[8];
    if (n > 0 && scanner.ReadCameraPixelRanges(first, last, n) == 0)
        for (int i = 0; i < n; ++i) {
            layout.m_iImageStart[i] = first[i];
            layout.m_iImageStop[i] = last[i];
        }
    // ReadCisStartStop gets no camera count. Emptying the buffers first keeps the image ranges of
    // the previous read from passing as black ranges in entries it does not fill.
    std::fill(first, first + 8, -1);
    std::fill(last, last + 8, -1);
    if (n > 0 && scanner.ReadCisStartStop(first, last) == 0)
        for (int i = 0; i < n; ++i) {
            layout.m_iBlackStart[i] = first[i];
            layout.m_iBlackStop[i] = last[i];
        }
    for (int side = 0; side < 2; ++side) {
        int start = -1, stop = -1;
        if (scanner.ReadStartStop(side != 0, &start, &stop) == 0) {
            layout.m_iKPlateStart[side] = start;
            layout.m_iKPlateStop[side] = stop;
        }
    }
    int stitch[7];
    if (scanner.GetStitchValues(stitch) == 0)
        std::copy(stitch, stitch + 7, layout.m_iStitchValues);
}

// Logs the windows as a table with one column per camera, lettered from A. The stop pixel belongs
// to the window, hence the + 1: start 10 and stop 109 count as 100 pixels. A window that was not
// read (-1, -1) therefore shows as 1 pixel and adds 1 to the sum.
void LogCameraLayout(std::string title, const int* start, const int* stop, int count)
{
    count = std::clamp(count, 0, 8);
    std::string cameras = "\tCamera     : ", starts = "\tStart      : ", stops = "\tStop       : ",
                pixels = "\tPixels     : ";
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        cameras += Format("%5c", 'A' + i);
        starts += Format("%5d", start[i]);
        stops += Format("%5d", stop[i]);
        pixels += Format("%5d", stop[i] - start[i] + 1);
        sum += stop[i] - start[i] + 1;
    }
    Log_Msg(title + "\n" + cameras + "\n" + starts + "\n" + stops + "\n" + pixels + "\n" + "\tPixels Sum : " +
            std::to_string(sum));
}

// ---- value series and recorder ----

void CValueSeries::Allocate(int samples)
{
    // Only the buffer, its capacity and the count change.
    m_pValues.reset();
    m_iCapacity = 0;
    m_iCount = 0;
    // Without a positive size the series stays without a buffer, and Push then ignores every
    // value.
    if (samples <= 0)
        return;
    m_pValues = std::make_unique<double[]>(static_cast<size_t>(samples));
    m_iCapacity = samples;
}

void CValueSeries::Free()
{
    m_pValues.reset();
    m_iCapacity = 0;
    m_iCount = 0;
    m_dTotal = 0.0;
}

// Appends one sample; a full or unallocated series ignores it, statistics included. In relative
// mode only the stored value is taken against the first sample, while minimum, maximum and total
// stay absolute: 100 then 103 are stored as 0 and 3, with minimum 100, maximum 103 and 203 added
// to the total.
void CValueSeries::Push(double x)
{
    if (m_iCount >= m_iCapacity || !m_pValues)
        return;
    if (m_iCount == 0) {
        m_dFirst = x;
        m_dMin = x;
        m_dMax = x;
    } else {
        if (x < m_dMin)
            m_dMin = x;
        if (x > m_dMax)
            m_dMax = x;
    }
    m_pValues[static_cast<size_t>(m_iCount)] = m_bRelative ? x - m_dFirst : x;
    ++m_iCount;
    m_dTotal += x;
}

double CValueSeries::GetValue(int index) const
{
    if (m_iCount <= 0 || !m_pValues)
        return 0.0;
    // Any index outside the filled part, negative ones included, gives the newest sample; an empty
    // series gives 0.0.
    if (index < 0 || index >= m_iCount)
        index = m_iCount - 1;
    return m_pValues[static_cast<size_t>(index)];
}

C3X_Recorder::C3X_Recorder()
{
    for (auto& pair : m_Series)
        for (auto& series : pair)
            series.m_bRelative = true;
}

// Starts a new recording in the same buffers. With the count at 0 the next Push sets a new first
// value, minimum and maximum, so these need no clearing here.
void C3X_Recorder::ResetCounts()
{
    for (auto& pair : m_Series)
        for (auto& series : pair)
            series.m_iCount = 0;
}

void C3X_Recorder::Release()
{
    m_pTimestamps.reset();
    for (auto& pair : m_Series)
        for (auto& series : pair)
            series.Free();
    for (auto& series : m_Extra)
        series.Free();
    m_iChannels = -1;
}

// ---- sub-records ----

C3X_XLines::C3X_XLines()
{
    // Each fill runs over a whole multi-dimensional array from its first element, so the count has
    // to equal the product of the array's dimensions.
    std::fill_n(&m_dLineStart[0][0][0][0], 8 * 3 * 3 * 2, -1.0);
    std::fill_n(&m_dLineStop[0][0][0][0], 8 * 3 * 3 * 2, -1.0);
    std::fill_n(&m_dLineCentre[0][0][0][0], 8 * 3 * 3 * 2, -1.0);
    std::fill_n(&m_dMinLineWidth[0][0], 8 * 3, -1.0);
    std::fill_n(&m_dGroup_Center[0][0], 8 * 3, -1.0);
    std::fill_n(m_aTilt, 8, 1e9);
    for (auto& camera : m_RawYHAverage)
        for (auto& average : camera)
            average.Init(10);
    for (auto& average : m_CameraAverage)
        average.Init(50);
}

CCameraOapResponse::CCameraOapResponse()
{
    // Splits the tick into its top bit and the lower 31 bits; the XOR removes the bit from the
    // start tick. A tick of 0x80000005 gives 0x80000000 and 5.
    const uint32_t tick = plat::TickCount();
    m_dwHighBit = tick & 0x80000000u;
    m_dwStartTick = tick ^ m_dwHighBit;
    m_Height.Init(10);
}

// ---- the analysis object ----

C3X::C3X()
{
    // SetError writes only into slots holding ERROR_3X_NONE, so a new object records no errors
    // until ResetCameraStates or ReSet has run. Until then DoLiveGainOffset also hands over no
    // windows, as it skips cameras in this state.
    std::fill_n(&m_eError[0][0], 8 * 3, ERROR_3X_X_NOT_FOUND);
    std::fill_n(&m_iRoughStart[0][0], 8 * 3, -1);
    std::fill_n(&m_iRoughStop[0][0], 8 * 3, -1);
    std::fill_n(&m_dSWU[0][0], 8 * 3, -1.0);
    std::fill_n(m_iStart_Calc, 8, -1);
    std::fill_n(m_iStop_Calc, 8, -1);
    std::fill_n(&m_dTypicalLevel[0][0][0], 8 * 3 * 3, 0.0);
    std::fill_n(m_dCameraMiddle, 8, 0.0);
    std::fill_n(m_dScaleReading, 2, -1.0);
    std::fill_n(m_dEndResult, 2, -1.0);
    std::fill_n(m_dEndReference, 2, -1.0);
    for (int i = 0; i < 8; ++i) {
        m_rdWidth[i].Init(10);
        m_rdCenter[i].Init(2);
        m_rdTilt[i].Init(5);
        m_maPosition[i].Init(10);
        for (auto& average : m_maOap[i])
            average.Init(10);
    }
    for (CMovingAverage* group : {m_maEndLineDiff, m_maEndResult, m_maScaleReading, m_maScaleOffset, m_maInnerLine,
                                  m_maScaleCentre, m_maGroupCentre})
        for (int side = 0; side < 2; ++side)
            group[side].Init(10);
    m_maFloatingOap.Init(10);
    m_PeakBuffer.assign(1000, 0);
    m_ValleyBuffer.assign(1000, 0);
}

C3X::~C3X()
{
    if (m_pCameraWidthLog)
        CloseCsvLogFile(m_pCameraWidthLog.get());
    if (m_pVerticalAlignmentLog)
        CloseCsvLogFile(m_pVerticalAlignmentLog.get());
}

// The scanner is read on the first call only. Later calls return the same record whichever scanner
// is passed, so it keeps the values from before the adjustment for RestoreStartStopAndStitch.
C3X_Layout& C3X::Layout(CScanner& scanner)
{
    if (!m_ptrLayout) {
        m_ptrLayout = std::make_unique<C3X_Layout>();
        InitCameraLayout(*m_ptrLayout, scanner);
    }
    return *m_ptrLayout;
}

// Sets the constants of the scanner family, then lets the settings record override the switches. A
// case leaves the fields it does not name as they were: applying family 28 after 30 on the same
// object keeps the camera widths of 30.
void C3X::ApplyModelSettings(int family)
{
    constexpr double kJustAbove8_4 = 8.400000000000006;
    bool floatingGroup = false;
    switch (family) {
    case 28:
    case 29:
        m_dLiftErrorCorrectionFactor = 0.00225;
        m_bUseFloatingOap = true;
        floatingGroup = true;
        break;
    case 30:
        m_dEndCameraWidth_mm = 214.1;
        m_dMiddleCameraWidth_mm = 219.2;
        m_dEndTheoreticalWidth_mm = kJustAbove8_4;
        m_dMiddleTheoreticalWidth_mm = 13.5;
        m_dWidthTolerance_mm = 0.0;
        m_dLiftErrorCorrectionFactor = 0.0005;
        m_bUseFloatingOap = true;
        m_bEndCamerasByInnerEdge = true;
        floatingGroup = true;
        break;
    case 39:
        m_dEndCameraWidth_mm = 181.8;
        m_dMiddleCameraWidth_mm = 181.8;
        m_dEndTheoreticalWidth_mm = 13.5;
        m_dMiddleTheoreticalWidth_mm = 13.5;
        m_dLiftErrorCorrectionFactor = 0.0;
        m_bUseFloatingOap = false;
        m_bUseSimpleScanWidth = true;
        break;
    case 40:
    case 41:
    case 51:
        m_dLiftErrorCorrectionFactor = 0.001;
        m_bUseFloatingOap = false;
        m_bUseSimpleScanWidth = true;
        break;
    case 42:
    case 52:
        m_dEndCameraWidth_mm = 214.1;
        m_dMiddleCameraWidth_mm = 219.2;
        m_dEndTheoreticalWidth_mm = kJustAbove8_4;
        m_dMiddleTheoreticalWidth_mm = 13.5;
        m_dWidthTolerance_mm = 0.0;
        m_dLiftErrorCorrectionFactor = 0.001;
        m_bUseFloatingOap = false;
        m_bUseSimpleScanWidth = true;
        m_bEndCamerasByInnerEdge = true;
        break;
    default:
        // An unlisted family leaves here, so the settings record has no effect on it either.
        return;
    }
    if (!m_ptrSettingsCameraAdjustment)
        return;
    const auto& s = *m_ptrSettingsCameraAdjustment;
    // The two groups read an unset (negative) setting differently. For families 28, 29 and 30 any
    // value other than 1 switches the option off, so -1 clears m_bUseFloatingOap although the case
    // above set it. For the others a negative value keeps what the object already holds.
    if (floatingGroup) {
        m_bUseFloatingOap = s.UseFloatingOap == 1;
        m_bDisableAutoRequestOapPositioning = s.DisableAutoRequestOapPositioning == 1;
    } else {
        if (s.UseFloatingOap >= 0)
            m_bUseFloatingOap = s.UseFloatingOap == 1;
        if (s.DisableAutoRequestOapPositioning >= 0)
            m_bDisableAutoRequestOapPositioning = s.DisableAutoRequestOapPositioning == 1;
    }
    if (s.UseSimpleScanWidthCalculation >= 0)
        m_bUseSimpleScanWidth = s.UseSimpleScanWidthCalculation == 1;
}

void C3X::SyncLimit()
{
    if (!m_ptrSettingsCameraAdjustment) {
        Log_Msg("C3X::SyncLimit without a settings record");
        return;
    }
    Sync(m_dLiftErrorCorrectionFactor, m_ptrSettingsCameraAdjustment->LiftErrorCorrectionFactor);
}

std::string C3X::DefaultFolder() const
{
    return m_ptrSettingsCameraAdjustment ? m_ptrSettingsCameraAdjustment->OutputFolder : std::string();
}

std::string C3X::CsvFolder()
{
    if (!m_ptrSettingsCameraAdjustment)
        return {};
    // A reference, so an empty Text is filled with the output folder in the settings record
    // itself. From then on a later change of OutputFolder no longer alters the result.
    std::string& folder = m_ptrSettingsCameraAdjustment->Text;
    if (folder.empty())
        folder = m_ptrSettingsCameraAdjustment->OutputFolder;
    return folder;
}

void C3X::ResetCameraStates()
{
    for (int c = 0; c < 8; ++c)
        for (int s = 0; s < 3; ++s) {
            m_iRoughStart[c][s] = -1;
            m_iRoughStop[c][s] = -1;
            // ERROR_3X_NONE opens the slot again for SetError.
            m_eError[c][s] = ERROR_3X_NONE;
            m_dSWU[c][s] = -1.0;
        }
}

void C3X::ReSet()
{
    ResetCameraStates();
    Log_Msg("C3X::ReSet cleared errors");
    m_eLastError = 0;
    m_bCameraWidthRowOpen = false;
}

// Keeps the first error of each camera and side; later ones for that slot are dropped without a
// log line until a reset. The return value is the error recorded last in any slot, so it can
// differ from both the code passed in and the one held in this slot.
int C3X::SetError(int code, int camera, int side)
{
    if (camera < 0 || camera >= 8 || side < 0 || side >= 3) {
        Log_Msg(Format("C3X::SetError camera %d, side %d: no such slot", camera, side));
        return m_eLastError;
    }
    if (m_eError[camera][side] == ERROR_3X_NONE) {
        m_eError[camera][side] = code;
        m_eLastError = code;
        Log_Msg(Format("C3X::SetError camera %d, side %d: %d %.50s", camera, side, code, ErrorName3X(code)));
    }
    return m_eLastError;
}

// Derives the windows of the modes not yet saved from one that was, by scaling with the DPI ratio.
// It acts only when some but not all modes are saved; otherwise there is nothing to scale from or
// nothing left to fill, and it returns 0.
int C3X::WriteStartStopOfOtherModes(CScanner& scanner)
{
    // The object remembers three modes.
    const int modes = std::min(scanner.GetDpiModeCount(), 3);
    int saved = 0;
    for (int m = 0; m < modes; ++m)
        if (m_bStartStopSaved[m])
            ++saved;
    if (modes <= 0 || saved <= 0 || saved >= modes)
        return 0;
    // The highest saved mode index serves as the source. Its DPI is the divisor below, so a value
    // of 0 or less ends the call.
    int r = -1;
    for (int m = 0; m < 3; ++m)
        if (m_iSavedDpi[m] != -1)
            r = m;
    if (r < 0 || m_iSavedDpi[r] <= 0)
        return 0;
    const int cameras = std::clamp(scanner.GetCameraCount(), 0, 8);
    const int zeros[7] = {};
    int result = 0;
    for (int m = 0; m < modes; ++m) {
        if (m_iSavedDpi[m] != -1)
            continue;
        const int dpi = scanner.GetDpiOfMode(m);
        // With a source at 600 DPI and a mode of 300 the factor is 0.5, and a window of 100 to
        // 1300 becomes 50 to 650.
        const double x = static_cast<double>(dpi) / m_iSavedDpi[r];
        int start[8] = {}, stop[8] = {};
        for (int i = 0; i < cameras; ++i) {
            start[i] = RoundToInt(m_iSavedStart[r][i] * x);
            stop[i] = RoundToInt(m_iSavedStop[r][i] * x);
        }
        // The mode has to be selected first, since neither of the next two calls says which DPI it
        // is meant for. The derived windows go with stitch values of zero.
        scanner.WriteDpiMode(dpi);
        result = scanner.WriteCameraStartStop(start, stop, cameras);
        scanner.SetStitchValues(zeros);
    }
    scanner.CommitToFlash();
    return result;
}

// Both ends are filled: from 2 to 4 writes three bytes. MeanOfRange below leaves its end out, so
// the same pair there averages two values. The caller has to keep the range inside the buffer.
void C3X::FillRange(uint8_t* buffer, uint8_t value, int from, int to)
{
    if (!buffer || to < from)
        return;
    std::fill(buffer + from, buffer + to + 1, value);
}

double C3X::MeanOfRange(const uint8_t* data, int start, int end)
{
    const int count = end - start;
    if (!data || count <= 0)
        return 0.0;
    long long sum = 0;
    for (int i = start; i < end; ++i)
        sum += data[i];
    return static_cast<double>(sum) / count;
}

// True as soon as one mode has its new windows saved; RestoreStartStopAndStitch then leaves the
// scanner as it is.
bool C3X::HasSavedStartStop(CScanner& scanner)
{
    const int modes = std::min(scanner.GetDpiModeCount(), 3);
    for (int m = 0; m < modes; ++m)
        if (m_bStartStopSaved[m])
            return true;
    return false;
}

// Puts back the geometry held in the layout when no mode was saved. Without a layout nothing was
// read that could be restored, and the call returns 0.
int C3X::RestoreStartStopAndStitch(CScanner& scanner)
{
    if (!m_ptrLayout || HasSavedStartStop(scanner))
        return 0;
    const C3X_Layout& layout = *m_ptrLayout;
    const int n = std::clamp(layout.m_iCameraCount, 0, 8);
    int result = 0;
    // All or nothing: one camera with an unread window (-1) keeps the whole set from being
    // written.
    bool windows = n > 0;
    for (int i = 0; i < n; ++i)
        windows = windows && layout.m_iImageStart[i] >= 0 && layout.m_iImageStop[i] >= 0;
    if (windows) {
        result = scanner.WriteCameraStartStop(layout.m_iImageStart, layout.m_iImageStop, n);
        if (result != 0)
            Log_Msg("C3X::RestoreStartStopAndStitch: the camera start/stop windows were not written back");
    }
    // n cameras have n - 1 joints, so a single camera has no stitch value to restore and the check
    // stops one short of the last camera.
    bool stitch = n > 1;
    for (int i = 0; i + 1 < n; ++i)
        stitch = stitch && layout.m_iStitchValues[i] != -1;
    if (stitch) {
        int values[7];
        std::copy(std::begin(layout.m_iStitchValues), std::end(layout.m_iStitchValues), values);
        const int written = scanner.SetStitchValues(values);
        if (written != 0) {
            Log_Msg("C3X::RestoreStartStopAndStitch: the stitch values were not written back");
            // A failed window write does not stop the stitch write, but its code is the one
            // returned; the stitch code counts only if the windows went well.
            if (result == 0)
                result = written;
        }
    }
    return result;
}

// Runs one step of the live calibration on the current scan and returns its code; when the feature
// is switched off it returns 0 without making the calibration object.
QlnResult C3X::DoLiveGainOffset(CContScan& scan)
{
    if (!m_bLiveGainOffset)
        return 0;
    if (scan.m_ptrScanner == nullptr) {
        Log_Msg("C3X::DoLiveGainOffset: the continuous scan has no scanner");
        return qln::errors::kEFail;
    }
    // The settings are copied only when the object is made, so later changes to the record do not
    // reach it. The single-camera flag, windows and level table below are renewed on each call.
    if (!m_pLiveGainOffset) {
        m_pLiveGainOffset = std::make_unique<CLiveGainOffset>(*scan.m_ptrScanner);
        if (const qln::worker::CalibrateBasicParameters* s = m_ptrBasicCalSettings) {
            CLiveGainOffset& l = *m_pLiveGainOffset;
            l.m_iOverride_DataWidth = s->AnalogCalibrationWidthPixels;
            l.m_iOverride_Black_Target = s->AnalogCalibrationBlackTarget;
            for (int m = 0; m < 3; ++m)
                for (int k = 0; k < 2; ++k)
                    l.m_iOverride_Black_Done_Limit[m][k] = s->AnalogCalibrationBlackDoneLimit[m][k];
            l.m_iOverride_Black_MaxAllowed = s->AnalogCalibrationBlackMaxAllowed;
            l.m_iOverride_White_Target = s->AnalogCalibrationWhiteTarget;
            l.m_iOverride_White_Done_Limit = s->AnalogCalibrationWhiteDoneLimit;
            l.m_iOverride_White_MinAllowed = s->AnalogCalibrationWhiteMinAllowed;
            // Unsigned fields: a written -1 reads 65535 and so overrides nothing.
            l.m_OverrideGainLimitMin = static_cast<int16_t>(s->AnalogGainLimitMin);
            l.m_OverrideGainLimitMax = static_cast<int16_t>(s->AnalogGainLimitMax);
            l.m_bCheckLevelAfterCalibration = s->CheckLightProfileLevelAfterAnalogCalibrationIsComplete;
            l.m_iLevelCheckParts = s->CheckLightProfileLevelNumberOfParts;
            l.m_iLevelMin = s->MinAllowedLightProfileLevelAfterAnalogCalibration;
            l.m_iLevelMinAtEdges = s->MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges;
            l.m_iLevelMax = s->MaxAllowedLightProfileLevelAfterAnalogCalibration;
        }
    }
    CLiveGainOffset& live = *m_pLiveGainOffset;
    live.m_bSingleCamera = m_bSingleCamera;
    const int cameras = std::clamp(scan.m_ptrScanner->GetCameraCount(), 0, 8);
    for (int c = 0; c < cameras; ++c) {
        // In single-camera mode the window entries of the other cameras stay as an earlier call
        // left them.
        if (m_bSingleCamera && c != scan.m_iSelectedCamera)
            continue;
        live.m_bUseWindow[c] = false;
        // Only the X-not-found error withholds the window. A camera with another error in slot 1,
        // such as a missing K, still passes its rough start and stop.
        if (m_eError[c][1] != ERROR_3X_X_NOT_FOUND) {
            live.m_bUseWindow[c] = true;
            live.m_iWindowStart[c] = m_iRoughStart[c][1];
            live.m_iWindowEnd[c] = m_iRoughStop[c][1];
        }
    }
    // Cleared first, so that a table chosen in an earlier call is not used again once the results
    // record is gone or the index is out of range.
    live.m_pLevelRecord = nullptr;
    if (m_ptrBasicCalResults) {
        if (m_iLightProfileIndex >= 0 && m_iLightProfileIndex < CResults_BasicCalibration::kUseModes)
            live.m_pLevelRecord = &m_ptrBasicCalResults->m_Levels[m_iLightProfileIndex];
        else
            Log_Msg_Int("C3X::DoLiveGainOffset: no level table for light profile index", m_iLightProfileIndex);
    }
    const int result = live.Do(scan);
    // Copied after the step, whatever its result, so the results carry the failed-camera mask as
    // this step left it.
    if (m_ptrBasicCalResults)
        m_ptrBasicCalResults->m_iLevelCheckFailedCameras = live.m_iFailedCameraMask;
    return static_cast<QlnResult>(result);
}

// False also before the first step has made the calibration object, so with live gain and offset
// switched off from the start it stays false.
bool C3X::GetLiveGainOffsetResult(CContScan& scan)
{
    return m_pLiveGainOffset && m_pLiveGainOffset->IsDone(scan);
}

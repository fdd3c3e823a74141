// The three-camera analysis object: per-camera results, limits, error slots
// and the camera layout that the live camera alignment displays, the
// oscilloscope stitch-and-alignment test and the basic calibration's
// K-plate and live gain/offset steps work with; the K-plate record; the
// start and stop windows of the cameras.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basiccal/CsvLogFile.h"
#include "errors/QlnResult.h"
#include "statistics/Statistics.h"

class CContScan;
class CScanner;
class CLiveGainOffset;
class CPicture;

class CResults_BasicCalibration;
class CResultsCameraAdjustment;
class C3X;
namespace qln::worker {
struct CameraAdjustmentParamRecord;
struct CalibrateBasicParameters;
}

// Error codes of a camera side (C3X::SetError logs their names).
enum : int {
    ERROR_3X_NONE = 0,
    ERROR_3X_X_NOT_FOUND = 1,
    ERROR_3X_K_NOT_FOUND = 2,
    ERROR_3X_SWU_NOT_FOUND = 3,
    ERROR_3X_FOCUS_NOT_FOUND = 4,
    ERROR_3X_UNKNOWN = 5,
};
// "ERROR_3X_NONE" ... "ERROR_3X_UNKNOWN"; codes above 5 (and below 0) read as the last.
const char* ErrorName3X(int code);

// The three X patterns of a camera.
enum : int { X3_LEFT = 0, X3_MIDDEL = 1, X3_RIGHT = 2 };

// The camera layout of a scanner: 45 values, all -1 until read.
struct C3X_Layout {
    int32_t m_iDpi = -1;
    int32_t m_iCameraCount = -1;
    int32_t m_iImageStart[8];
    int32_t m_iImageStop[8];
    int32_t m_iBlackStart[8];
    int32_t m_iBlackStop[8];
    int32_t m_iKPlateStart[2];
    int32_t m_iKPlateStop[2];
    int32_t m_iStitchValues[7];
    C3X_Layout() { Clear(); }
    void Clear();
};
static_assert(sizeof(C3X_Layout) == 45 * sizeof(int32_t));

// Every field -1 first, then each group from the scanner; a group whose read
// fails stays -1.
void InitCameraLayout(C3X_Layout& layout, CScanner& scanner);
// One message of six lines: the title, then camera letters, starts, stops,
// pixels per camera (fields of 5) and their sum.
void LogCameraLayout(std::string title, const int* start, const int* stop, int count);

// One recorded quantity of the oscilloscope displays.
class CValueSeries {
public:
    CValueSeries() = default;
    explicit CValueSeries(bool relative) : m_bRelative(relative) {}
    CValueSeries(const CValueSeries&) = delete;
    CValueSeries& operator=(const CValueSeries&) = delete;

    // Room for `samples` values; the count starts again at 0.
    void Allocate(int samples);
    void Free();
    // Appends x (x - first for a relative series); nothing once full.
    void Push(double x);
    // The value at the index; negative or beyond the last: the last value;
    // 0.0 for an empty series.
    double GetValue(int index) const;

    bool m_bRelative = false;
    double m_dFirst = 0.0;
    std::unique_ptr<double[]> m_pValues;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
    double m_dTotal = 0.0;
    int32_t m_iCount = 0;
    int32_t m_iCapacity = 0;
};

// The series of the oscilloscope displays: per camera four quantities, two
// series each (relative), and three plain series.
class C3X_Recorder {
public:
    static constexpr int kPaired = 32;
    C3X_Recorder();
    C3X_Recorder(const C3X_Recorder&) = delete;
    C3X_Recorder& operator=(const C3X_Recorder&) = delete;
    ~C3X_Recorder() { Release(); }

    // Counts of the 64 paired series back to 0; their values stay.
    void ResetCounts();
    void Release();
    // Time stamps of `samples` zeros and every series sized to `samples`.
    void Allocate(int channels, int samples);

    CValueSeries m_Series[kPaired][2];
    CValueSeries m_Extra[3];
    std::unique_ptr<int32_t[]> m_pTimestamps;
    int32_t m_iChannels = -1;
};

// The line results of the X-pattern analysis.
struct C3X_XLines {
    C3X_XLines();
    C3X_XLines(const C3X_XLines&) = delete;
    C3X_XLines& operator=(const C3X_XLines&) = delete;

    int32_t m_iCameraCount = 8;
    double m_dXReference = 6.0;
    CContScan* m_pScan = nullptr;
    int32_t m_iCamera = 0;
    int32_t m_iGroup = 0;
    int32_t m_iWindowStart = 0;
    int32_t m_iWindowStop = 0;
    double m_dLineStart[8][3][3][2];
    double m_dLineStop[8][3][3][2];
    double m_dLineCentre[8][3][3][2];
    double m_dMinLineWidth[8][3];
    double m_dGroup_Center[8][3];
    double m_dYH[8][3] = {};
    double m_aTilt[8];
    CMovingAverage m_RawYHAverage[8][3];
    CMovingAverage m_CameraAverage[8];
    double m_dValue1 = 0.0;
    double m_dValue2 = 0.0;
    double m_dCalibrationValue = 50.0;

    // OAP line groups: the lines of a group, its centre, the floating-OAP
    // correction and the heights (src/C3X_XLines.cpp).
    double m_dLineA1[8][3] = {};
    double m_dLineB1[8][3] = {};
    double m_dLineA2[8][3] = {};
    double m_dLineB2[8][3] = {};
    double m_dOapXOffset = 0.0;
    double m_dRawYH[8][3] = {};
    // Sets the step fields, measures the lines and, for the last camera,
    // runs the floating-OAP step and the heights; then forgets the scan.
    void AnalyzeGroup(CContScan& scan, C3X& analysis, int camera, int group, int windowStart, int windowStop);
    void MeasureLines(CContScan& scan, C3X& analysis);
    void FloatingOap(C3X& analysis);
    void DoCalculate_StitchLines(C3X& analysis);
    // The wire case 0 .. 5 of a group, -1 when none fits.
    int ClassifyWireCase(int camera, int group);
};

// The OAP response record of one camera.
struct CCameraOapResponse {
    CCameraOapResponse();
    CCameraOapResponse(const CCameraOapResponse&) = delete;
    CCameraOapResponse& operator=(const CCameraOapResponse&) = delete;

    uint32_t m_dwStartTick = 0;
    uint32_t m_dwHighBit = 0;
    void* m_pResult = nullptr;
    int32_t m_iStep = 0;
    int32_t m_iStepStart = 0;
    int32_t m_iWait = 0;
    int32_t m_iLastSecond = 0;
    double m_dTarget = 0.0;
    bool m_bBackward = false;
    double m_dRunStart = 0.0;
    double m_dStopValue = 0.0;
    CMovingAverage m_SecondSamples;
    int32_t m_iSeconds = 0;
    bool m_bForwardResponsePending = false;
    bool m_bReverseResponsePending = false;
    CMovingAverage m_Height;
    int32_t m_iPatternCountdown = 0;

    // The record's relative clock (ms since its start tick, bit 31 cleared)
    // and its restart.
    int32_t Rel() const;
    void RestartClock();
};

class C3X;

// The K-plates at both ends of the scan line: positions, first two dark lines,
// white and black levels, and the start/stop operations that use them.
class C3X_KPlate {
public:
    C3X_KPlate();

    // 0 found, ERROR_3X_K_NOT_FOUND not found; eSide 0 left (camera 0), any
    // other the right (the last camera).
    int Find_Position(CContScan& contScan, int iCamera, int eSide);
    // 0 when the first two dark lines of the side's area are found in that colour.
    int Find_Lines(CContScan& contScan, int iCamera, int iSide, int iColor);
    // Reads blocks until the black level is stable, then sums twelve scans.
    void Find_WhitePatchIntensity(CContScan& contScan);
    // Means of the sums to the scanner; 983's or 990's code, or the write's result.
    QlnResult Save_PatchValues(CScanner& scanner);
    // Every field but the three settings back to its initial value.
    void Reset();
    // Checks and writes both K-plate ranges.
    int Save_StartStop(CContScan& contScan);
    // Moves every window so that camera A starts the distance value after the first line.
    int CorrectImagePixelStartStop(CScanner& scanner);
    // A single camera's window between the K-plates (0 with more cameras).
    int CheckStartStop(CScanner& scanner);

    double m_dLines_Center[2][2];
    double m_dLines_Start[2][2];
    double m_dLines_Stop[2][2];
    int32_t m_iStart_Camera_A;
    int32_t m_iStop_Camera_A;
    int32_t m_iStart_EndCamera;
    int32_t m_iStop_EndCamera;
    double m_dWhitePatchIntensity_Sum[2][4];
    int32_t m_iWhitePatchIntensity_Count[2][4];
    double m_dBlackPatchIntensity_Sum[8][4];
    int32_t m_iBlackPatchIntensity_Count[8][4];
    double m_dKPlateBlackMaxVal = 50.0;
    int32_t m_iBlackLevelStableWarningCount = -1;
    bool m_bFixAndIgnoreWrongKPlatePosition = false;
};

class C3X {
public:
    C3X();
    ~C3X();
    C3X(const C3X&) = delete;
    C3X& operator=(const C3X&) = delete;

    // Model constants and switches of a scanner family, then the settings
    // record's switches where one is linked.
    void ApplyModelSettings(int family);
    // LiftErrorCorrectionFactor with the settings record (which must be linked).
    void SyncLimit();
    // The default folder of the analysis's files: the settings record's
    // head (OutputFolder); empty without a record.
    std::string DefaultFolder() const;
    // The folder of the analysis's CSV logs: the settings record's CSV
    // folder (Text); an empty one first takes the default folder, which is
    // copied into the record. Empty without a record.
    std::string CsvFolder();
    // Clears the per camera/side results and errors.
    void ReSet();
    // The per-camera part of ReSet: the eight cameras' rough edges, edge
    // states and SWU values back to "not measured".
    void ResetCameraStates();
    // The first code of a slot wins; returns m_eLastError.
    int SetError(int code, int camera, int side);
    // Windows of the DPI modes that were not saved, scaled from a saved one;
    // the last write's result (0 when nothing was needed).
    int WriteStartStopOfOtherModes(CScanner& scanner);
    static void FillRange(uint8_t* buffer, uint8_t value, int from, int to);
    static double MeanOfRange(const uint8_t* data, int start, int end);

    // The calculated windows from the layout and the middle groups, the
    // save on request, and the blanking outside the windows.
    void CutToPicSize(CContScan& contScan);
    // Checks the calculated windows and writes them; 0 = written.
    int Set_Classic_OAP_Start_Stop(CContScan& contScan);
    bool HasSavedStartStop(CScanner& scanner);
    // Closing the oscilloscope when no start/stop was saved in this run:
    // writes back the camera start/stop windows and the stitch values that
    // the layout read when it was made; 0 when there is nothing to restore
    // (no layout, or start/stop values were saved), else the first failing
    // write's result.
    int RestoreStartStopAndStitch(CScanner& scanner);

    // The live gain and offset step of the basic calibration.
    QlnResult DoLiveGainOffset(CContScan& scan);
    bool GetLiveGainOffsetResult(CContScan& scan);

    // OAP runs, the automatic motor and the live helpers (src/C3X_Oap.cpp,
    // src/C3X_Live.cpp); the analysis of one line block (src/C3X_Analyze.cpp).
    void Analyze(CContScan& scan);
    void MeasureOap(CContScan& scan, bool start);
    void MeasureOapResponses(CContScan& scan, bool start);
    bool CameraOapResponse(CCameraOapResponse& record, int camera, CScanner& scanner, bool start);
    // Stores each criterion's pass flag ("not exceeded"); unset values fail.
    static void CheckOapResponseLimits(int camera, CResultsCameraAdjustment& results,
                                       const qln::worker::CameraAdjustmentParamRecord& settings);
    void MeasureColorSpread(CContScan& scan, int camera);
    void StepCameraMotor(CContScan& scan);
    static void LineFromTwoPoints(double x1, double y1, double x2, double y2, double& slope, double& intercept);
    // Older families: when each running motor started (ms of the clock) and
    // the longest such run before it is stopped without its target.
    uint32_t m_dwOapRunStart[8] = {};
    static constexpr uint32_t kOapRunLimitMs = 60000;
    bool m_bMotorSized = false;

    // The settings record's switch or value rule: set (0 or more) wins,
    // unset receives the member's value.
    template <typename T, typename S>
    static void Sync(T& member, S& setting)
    {
        if (setting >= 0)
            member = static_cast<T>(setting);
        else
            setting = static_cast<S>(member);
    }

    // Log writers.
    std::unique_ptr<CsvLogFile> m_pCameraWidthLog;
    std::unique_ptr<CsvLogFile> m_pVerticalAlignmentLog;
    // Sub-records.
    C3X_XLines m_X;
    C3X_Recorder m_Recorder;
    C3X_KPlate m_KPlate;
    std::unique_ptr<C3X_Layout> m_ptrLayout;
    std::unique_ptr<CLiveGainOffset> m_pLiveGainOffset;
    // Links of the callers.
    int* m_piResultCode = nullptr;
    qln::worker::CameraAdjustmentParamRecord* m_ptrSettingsCameraAdjustment = nullptr;
    qln::worker::CalibrateBasicParameters* m_ptrBasicCalSettings = nullptr;
    CResults_BasicCalibration* m_ptrBasicCalResults = nullptr;
    int32_t m_iLightProfileIndex = 0;
    // Switches.
    bool m_bLiveGainOffset = false;
    bool m_bSingleCamera = false;
    bool m_bAutoMotor = false;
    bool m_bOapMeasuring = false;
    bool m_bUseFloatingOap = false;
    bool m_bDisableAutoRequestOapPositioning = false;
    bool m_bRequestOapPositioning = false;
    bool m_bUseSimpleScanWidth = false;
    bool m_bEndCamerasByInnerEdge = false;
    bool m_bSaveStartStop = false;
    bool m_bNormalizeLevels = false;
    bool m_bEndsValid = false;
    bool m_bPositionsValid = false;
    bool m_bStable = false;
    // The camera alignment tool's "Show OAP position" box.
    bool m_bShowOapPosition = false;
    // The oscilloscope's SWU display is on, and its request to keep the
    // camera's X position fixed.
    bool m_bSwu = false;
    bool m_bFixX = false;
    // Per camera and side.
    int32_t m_eError[8][3];
    int32_t m_iRoughStart[8][3];
    int32_t m_iRoughStop[8][3];
    double m_dSWU[8][3];
    int32_t m_iStart_Calc[8];
    int32_t m_iStop_Calc[8];
    int32_t m_iContrast[8][3][2] = {};
    int32_t m_iGapMin[8][3] = {};
    int32_t m_iGapMax[8][3] = {};
    double m_dColorSpreadMax[8] = {};
    double m_dMtfMin[8] = {};
    double m_dTypicalLevel[8][3][3];
    bool m_bWidthValid[8] = {};
    double m_dWidth_Left[8] = {};
    double m_dWidth_Right[8] = {};
    double m_dWidth_Teoretical[8] = {};
    double m_dLeftEdge[8] = {};
    double m_dRightEdge[8] = {};
    int32_t m_iLines_L = 0;
    int32_t m_iLines_R = 0;
    CMovingAverage m_rdWidth[8];
    CMovingAverage m_rdCenter[8];
    CMovingAverage m_rdTilt[8];
    CMovingAverage m_maOap[8][8];
    // The oscilloscope's reference position of each camera in the line (the
    // middle X pattern's group centre of the camera's last scan-width
    // measurement; -1 before one) and the moving average of its offset from
    // the camera's centre.
    double m_dReferencePosition[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CMovingAverage m_maPosition[8];
    // OAP measurement.
    CCameraOapResponse m_OapResponse[8];
    bool m_bOapMotorRunning[8] = {};
    double m_dOapXOffsetRatio = 0.0;
    double m_dFloatingOffset = 0.0;
    // Ends of the scan width (0 left, 1 right K-plate).
    double m_dEndLineDiff[2] = {};
    double m_dScaleReading[2];
    double m_dEndResult[2];
    double m_dEndReference[2];
    CMovingAverage m_maEndLineDiff[2];
    CMovingAverage m_maEndResult[2];
    CMovingAverage m_maScaleReading[2];
    CMovingAverage m_maScaleOffset[2];
    CMovingAverage m_maInnerLine[2];
    CMovingAverage m_maScaleCentre[2];
    CMovingAverage m_maGroupCentre[2];
    // Per-line buffers.
    std::vector<uint8_t> m_ContrastLine[3];
    std::vector<uint8_t> m_ColorSpreadLine;
    std::vector<int32_t> m_PeakBuffer;
    std::vector<int32_t> m_ValleyBuffer;
    // Resolution modes.
    bool m_bStartStopSaved[3] = {};
    int32_t m_iSavedDpi[3] = {-1, -1, -1};
    int32_t m_iSavedStart[3][8] = {};
    int32_t m_iSavedStop[3][8] = {};
    // Stability tracking.
    CMovingAverage m_maFloatingOap;
    double m_dFloatingSlope = 0.0;
    double m_dCameraMiddle[8];
    double m_dStableRef[3] = {-1e9, -1e9, -1e9};
    uint32_t m_dwStableSince = 0;
    // Automatic motor.
    int32_t m_iMotorSide = 1;
    CMovingAverage m_maMotor;
    // Motor step test of the camera adjustment dialogs.
    uint32_t m_dwMotorTestStart = 0;
    int32_t m_iMotorTestInterval = 5000;
    double m_dMotorTestThreshold = 2.0;
    int32_t m_iMotorTestState[8] = {};
    // Overall state.
    int32_t m_eLastError = 0;
    // Constants and limits.
    double m_dHomogeneityLimit = 10.0;
    double m_dMtfLimit = 45.0;
    double m_dTargetHeight_mm = 40.0;
    double m_dTargetWidth_mm = 1582.0;
    double m_dCenterPatternWidth_mm = 12.7;
    double m_dBarWidth_mm = 3.0;
    double m_dBarWidth2_mm = 3.0;
    double m_dEndCameraWidth_mm = 211.65;
    double m_dMiddleCameraWidth_mm = 214.5;
    double m_dEndTheoreticalWidth_mm = 6.65;
    double m_dMiddleTheoreticalWidth_mm = 9.5;
    double m_dLiftErrorCorrectionFactor = 0.0008;
    double m_dCameraWidthDeviationLimit = 10.0;
    double m_dCameraCenterDeviationLimit = 20.0;
    double m_dCameraTiltLimit = 0.02;
    double m_dPixelsPerMm = 0.0;
    double m_dWidthTolerance_mm = 0.0;
    int32_t m_iUseSWULinesCalculation = 1;
    double m_dGrayPivotFactor = 1.0;

    // X zones, scan-width marks and scan width; end K-plates and scales;
    // focus contrast and gaps (src/C3X_Zones.cpp, src/C3X_EndKPlates.cpp,
    // src/C3X_Focus.cpp).
    int Find_Rough_X(CContScan& scan, int camera, int side, int start, int end);
    int Find_SWU(CContScan& scan, int camera, int side, int start, int end);
    // The accepted X-zone widths in pixels: l = 8 mm (floating OAP or the
    // group's scanners) or 10 mm, less the tolerance, up to tolerance + 15 mm.
    static void RoughZoneWidthLimits(double ppmm, bool narrowZones, double tolerance_mm, int& minimum,
                                     int& maximum);
    // Threshold between the darkest non-black (above 5) and the brightest
    // of the pixels [from, to) of `bytes` (bpp bytes a pixel, `pixels`
    // pixels held); -1 when the brightest is below 40 or the darkest
    // non-black above 70. first/last: the first non-black pixel and one
    // past the last (-1.0 when none); each output only when given.
    static int FindGrayPivot(int from, int to, int bpp, const uint8_t* bytes, int pixels, double* first = nullptr,
                             double* last = nullptr, int* minimum = nullptr);
    void FindClassicScanWidth(CContScan& scan, int camera);
    void FindSimpleScanWidth(CContScan& scan, int camera);
    // The camera's scan width by the method the analysis is set to (the
    // simple or the classic one), which also writes its "CameraWidth.csv"
    // row; when found, the middle X pattern's centre becomes the camera's
    // reference position. False when the width was not found.
    bool WriteCameraWidthCsv(CContScan& scan, int camera);
    void NormalizeLevels(CContScan& scan);
    void AnalyzeEndKPlates(CContScan& scan);
    int MeasurePeakValley(CContScan& scan, int camera, int colour, int side, int start, int end, int& peak,
                          int& valley);
    int MeasureGap(CContScan& scan, int camera, int colour, int start, int end, int& minimum, int& maximum);
    int MeasureGaps(CContScan& scan, int camera, int colour);
    // A row of "CameraWidth.csv" is open for this analysis (cleared by
    // ReSet); the last camera written into it.
    bool m_bCameraWidthRowOpen = false;
    int32_t m_iCameraWidthRowCamera = -1;

private:
    C3X_Layout& Layout(CScanner& scanner);
};

// The process-wide window cache of C3X::CutToPicSize (shared by every
// analysis object of the process), and its reset for tests.
struct C3XCutCache {
    int32_t s_iCutDpi = -1;
    int s_iCutHandle = -1;
    bool s_bCutValid = false;
    int32_t s_iCutCameraCount = 1;
    int32_t s_iCutStart[8] = {};
    int32_t s_iCutStop[8] = {};
};
C3XCutCache& CutCache();
void ResetCutCache();

// The process-wide values of the OAP runs and the automatic motor: the motor
// countdown (30), the stability failure counter (0) and the start directions
// of the older families' OAP runs; the reset is for tests.
int& MotorCountdown();
int& StabilityFailureCounter();
bool* OapStartedForward();
void ResetOapProcessState();

// Raises value to low, then lowers it to high.
void ClampShort(short& value, short low, short high);

// The synthetic X-pattern test picture "_X-Stitch.tif" in the suite's data
// folder; the picture is returned for the caller to look at.
void WriteXStitchTestPicture(CPicture* out = nullptr);

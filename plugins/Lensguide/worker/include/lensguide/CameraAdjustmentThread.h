// CCameraAdjustment_Thread: the measuring half of the camera adjustment
// wizard. On its own thread it scans a camera of the scanner continuously,
// hands every line to the camera adjustment analysis, answers the requests
// of the wizard's step machine with one answer code per camera, takes and
// applies a flat-field background, records lines to the camera-adjustment log
// or plays a recording back, and feeds the light profile views.
//
// Two threads share the object: the worker thread and the wizard's GUI
// thread. Every field the two sides hand over is an atomic; a request's
// results are stored before its answer (release), the caller reads the
// answer with acquire order and then the results. The continuous scan and the
// adjustment data belong to the worker while m_bRunning is set: the GUI side
// changes the camera and the colour through SetCamera and SetColour, which
// the worker applies at the top of its next pass. The light profile feeds
// copy what they show and hand it to the GUI thread as a queued call.
#pragma once
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/LPFControle.h"
#include "lensguide/ReplayRecording.h"

class CCameraAdjustmentData;
struct CCameraAdjustmentCamera;
class CContScan;
class CFocusTest;
class CScanner;
class QObject;
struct ScannerThreadParameter;

namespace lensguide {

class CCAW_Show_LPF;

// Answer codes of the worker.
enum : int {
    KESTRO_ANSWER_NONE = 0,
    KESTRO_ANSWER_SHEET_PRESENT = 1,
    KESTRO_ANSWER_SHEET_MISSING = 2,
    KESTRO_ANSWER_PATTERN_SEEN = 3,
    KESTRO_ANSWER_PATTERN_NOT_SEEN = 4,
    KESTRO_ANSWER_BOTH_ENDS_SEEN = 5,
    KESTRO_ANSWER_ENDS_NOT_SEEN = 6,
    KESTRO_ANSWER_MEASURED = 7,
    KESTRO_ANSWER_FALLBACK_ONLY = 8,
    KESTRO_ANSWER_PAPER_READY = 13,
    KESTRO_ANSWER_PAPER_DETECTED = 14,
    KESTRO_ANSWER_PAPER_NOT_YET = 15,
    KESTRO_ANSWER_FOCUS_VALUES = 20,
    KESTRO_ANSWER_FOCUS_NONE = 21,
    KESTRO_ANSWER_STITCH_WIRES_FOUND = 22,
    KESTRO_ANSWER_STITCH_WIRES_NOT_FOUND = 23,
    KESTRO_ANSWER_MEASURED_QUICK = 24,
    KESTRO_ANSWER_WHITE_LEVELS = 25,
    KESTRO_ANSWER_VERTICAL_POSITIONING_ROUGH_OK = 26,
    KESTRO_ANSWER_VERTICAL_POSITIONING_ROUGH_BAD = 27,
    KESTRO_ANSWER_SIGNAL_CHECKED = 28,
};

// Modes of a pass.
enum : int {
    WORKER_MODE_NOTHING = 0,
    WORKER_MODE_ANALYSIS = 1,
    WORKER_MODE_SWU_VPU = 2,
    WORKER_MODE_STITCH_WIRES = 3,
    WORKER_MODE_FOCUS = 4,
    WORKER_MODE_BACKGROUND = 6,
};

// The arrays hold eight cameras; the wizard serves at most four.
inline constexpr int kWorkerCameras = 8;
inline constexpr int kWizardMaxCameras = 4;
inline constexpr int kBackgroundTarget = 214;

// The one pacing function of the plug-in: every wait of the worker (and of
// the step machine) sleeps through it. Tests replace it.
void Pace(int milliseconds);
using PaceFunction = void (*)(int milliseconds);
// Null restores std::this_thread::sleep_for.
void SetPaceForTesting(PaceFunction pace);

// The answer to request 7 for a paper status byte.
int PaperStatusAnswer(int status);
// True when a "USES DLL" value names the ATAC thickness DLL (the name at
// position 2 or later).
bool IsAtacDllValue(const std::string& value);
// The 80 % end rule of the focus measurement on a camera's focus curve: the
// curve 100 pixels inside the first lit pixel, and 100 inside the last (while
// that is 0 or less and more than 10 beyond the visual start, 10 pixels
// further left); a side that is not an outer side of the scanner whose end
// value and the peak are above 1, with a single-camera limit above 0.7 and
// an end below 80 % of the peak, sets the limit to 0.69.
struct FocusEndRule {
    int leftEnd = 0;
    int rightEnd = 0;
    bool enforced[2] = {false, false};
    double limit = 0;
};
FocusEndRule ApplyFocusEndRule(const int32_t* curve, int length, int first, int last, int visualStart, int peak,
                               double limit, bool leftOuter, bool rightOuter);
// Mean of the brightest `keep` pixels of values[0..count), whole histogram
// bins from 255 down; -1 for an empty range.
int BrightestMean(const uint8_t* values, int count, int keep);

// What a light profile view shows of one pass, copied on the worker thread.
struct LpfFeed {
    std::vector<uint8_t> line;
    int colour = -1;
    int borders[qln::controls::kSegmentEnds] = {};
    bool hasBorders = false;
    // The cameras' first and last usable pixels, when the scan knows them.
    int rangeFirst[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int rangeLast[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool hasRanges = false;
    std::vector<uint8_t> markers;
    bool hasMarkers = false;
    std::vector<uint8_t> focusCurve;
    int curveMax[4] = {0, 0, 0, 0};
    std::string status;
    bool received = false;
};

// The newest feed of a view for the GUI thread. A feed handed over while the
// last one still waits there replaces it: a GUI slower than the passes draws
// the newest line, and its queue never grows.
class CLatestFeed {
public:
    // True when the GUI thread is to be asked (no feed was waiting).
    bool Put(LpfFeed feed);
    LpfFeed Take();
    // The feeds taken so far.
    int Taken() const;

private:
    mutable std::mutex m_lock;
    LpfFeed m_feed;
    bool m_bWaiting = false;
    int m_iTaken = 0;
};

class CCameraAdjustment_Thread {
public:
    // Made on the GUI thread: the embedded light profile control and the
    // context of the queued feeds live there.
    CCameraAdjustment_Thread();
    ~CCameraAdjustment_Thread();
    CCameraAdjustment_Thread(const CCameraAdjustment_Thread&) = delete;
    CCameraAdjustment_Thread& operator=(const CCameraAdjustment_Thread&) = delete;

    // Thread entry: the parameter's user pointer is the worker; runs
    // ScanLoop, then clears the parameter's running flag; 0.
    static int CameraAdjustmentThreadProc(ScannerThreadParameter* parameter);
    void ScanLoop();
    int SetRequest(int request);
    void ExecuteRequest();
    bool Need_RoughVerticalAdjustment(int camera);
    // The same decision asked from another thread: while the thread scans,
    // its passes rewrite the camera records the decision reads, so it is
    // taken while the thread waits between two passes.
    bool RoughVerticalDecisionBetweenPasses(int camera);
    // Asks the scanning thread to wait at the start of its next pass and
    // waits for it; false (nothing to undo) when it does not scan or stops.
    // Clearing m_bPaused lets it go on.
    bool PauseBetweenPasses();
    void ToggleLightProfileWindow();
    void CloseLightProfileWindow();
    void ResetFocusValues();
    void DetectAtacScanner();
    double SetVpuLimitsNormal();
    double SetVpuLimitsWide();
    double SetVpuLimitsNarrow();
    int GetLogScanLength() const { return m_iLogScanLength.load(); }
    void SetLogScanLength(int lines) { m_iLogScanLength.store(lines); }

    // Camera and colour changes of the GUI side, applied at the top of the
    // next pass or before the next request is executed (at once while the
    // thread does not run). The GUI side reads its own choice back at once:
    // a page entered right after a camera choice works on that camera.
    void SetCamera(int camera);
    void SetColour(int colour);
    int GetCamera() const
    {
        const int pending = m_iSetCamera.load(std::memory_order_acquire);
        return pending >= 0 ? pending : m_iCamera.load(std::memory_order_acquire);
    }
    int GetColour() const
    {
        const int pending = m_iSetColour.load(std::memory_order_acquire);
        return pending >= 0 ? pending : m_iColour.load(std::memory_order_acquire);
    }

    // The steps of a pass, each on its own (the worker thread's).
    void EvaluateSwuVpu();
    // A side's SWU reading of a camera record: its pattern position, or -1
    // when the side's scan-width value is -1 or the centre was not measured.
    static double SwuReading(const CCameraAdjustmentCamera& r, int side);
    void MeasureFocus();
    void MeasureEndWhiteLevels();
    void CheckSignal();
    void MeasureLevels();
    void CaptureBackground();
    void CorrectWithBackground();
    void MarkStitchAreas();
    void LogLine();
    // False when no line was played (no or a refused recording).
    bool ReplayLine();
    void FeedLightProfileWindow();
    void FeedLightProfileControl();
    // The feed of this pass for the window (the Part's line choice by colour).
    LpfFeed MakeWindowFeed() const;

    // The embedded control (GUI thread only).
    qln::controls::CLPFControle& LightProfileControl() { return *m_LpfControl; }
    CCAW_Show_LPF* LightProfileWindow() const;
    // The path the background files and the replay use.
    static std::string DataFilePath(const char* name);
    static std::string ReplayFilePath();

    // Links.
    CCameraAdjustmentData* m_ptrCACA = nullptr;
    CContScan* m_ptrContScan = nullptr;
    std::unique_ptr<CFocusTest> m_pFocusTest;
    QPointer<CCAW_Show_LPF> m_pLpfWindow;
    std::atomic<bool> m_bLpfWindowShown{false};
    std::unique_ptr<qln::controls::CLPFControle> m_LpfControl;
    std::vector<uint8_t> m_LineCopy;
    int m_iLineCopyLength = 0;
    CLatestFeed m_WindowFeed;
    CLatestFeed m_ControlFeed;
    std::vector<uint8_t> m_MarkerCopy;
    int m_iMarkerCopyLength = 0;

    // Shared control fields.
    std::atomic<bool> m_bSetUpScan{true};
    std::atomic<bool> m_bRestartScan{false};
    std::atomic<bool> m_bHold{false};
    std::atomic<bool> m_bPauseRequest{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRunning{false};
    std::atomic<int> m_iMode{WORKER_MODE_ANALYSIS};
    std::atomic<int> m_iRequest{0};
    std::atomic<int> m_iAnswer[kWorkerCameras] = {};
    // Called by ExecuteRequest after the work, before the request is settled
    // (tests post a request there, as the step machine may at that moment).
    void SetRequestServedHookForTesting(std::function<void()> hook) { m_RequestServedHook = std::move(hook); }
    std::atomic<int> m_iCameraState{0};
    std::atomic<bool> m_bUseBackground{false};
    std::atomic<bool> m_bLogging{false};
    std::atomic<bool> m_bSilent{false};
    std::atomic<bool> m_bReplay{false};
    std::atomic<bool> m_bMarkStitchAreas{false};
    std::atomic<bool> m_bUpdateLightProfile{false};
    std::atomic<bool> m_bTakeReference{true};
    std::atomic<bool> m_bAtacChecked{false};
    std::atomic<bool> m_bAtacScanner{false};
    std::atomic<int> m_iPictureSet{0};

    // Limits.
    std::atomic<double> m_dVariation_SWU_Abs{1.0};
    std::atomic<double> m_dVariation_SWU_Diff{0.5};
    std::atomic<double> m_dVariation_VPU_Abs{1.5};
    std::atomic<double> m_dVariation_VPU_Diff{1.0};
    std::atomic<double> m_dVpuMax{9.5};
    std::atomic<double> m_dVpuMin{6.5};

    // Results per camera.
    std::atomic<double> m_dValue1[kWorkerCameras];
    std::atomic<double> m_dValue2[kWorkerCameras];
    std::atomic<double> m_dValue3[kWorkerCameras];
    std::atomic<double> m_dSwuDiff[kWorkerCameras];
    std::atomic<double> m_dVpuLeft[kWorkerCameras];
    std::atomic<double> m_dVpuRight[kWorkerCameras];
    double m_dVpuPrevious[kWorkerCameras][2] = {};
    double m_dVpuCurrent[kWorkerCameras][2] = {};
    std::atomic<double> m_dFallbackPosition[kWorkerCameras][2];
    std::atomic<bool> m_bSwuLimitOk[kWorkerCameras] = {};
    std::atomic<bool> m_bSwuBalanceOk[kWorkerCameras] = {};
    std::atomic<bool> m_bVpuLimitOk[kWorkerCameras] = {};
    std::atomic<bool> m_bVpuBalanceOk[kWorkerCameras] = {};
    std::atomic<bool> m_bVpuCentred[kWorkerCameras] = {};
    std::atomic<bool> m_bVpuBalanceOk2[kWorkerCameras] = {};
    std::atomic<int> m_iWhiteLeft[kWorkerCameras] = {};
    std::atomic<int> m_iWhiteRight[kWorkerCameras] = {};
    std::atomic<bool> m_bCameraSignal[kWorkerCameras];
    std::atomic<bool> m_bSignalChecked{false};
    std::atomic<bool> m_bStitchWiresFound{false};
    std::atomic<int> m_iFocusLeftEnd{-1};
    std::atomic<int> m_iFocusRightEnd{-1};
    std::atomic<int> m_iFocusPeak{-1};
    // Levels of every mode-2 pass (see MeasureLevels): the line contrast of
    // the pattern's fine lines in percent, the light at each end of the
    // camera's field in the scan colour, the lowest level of the visible
    // range.
    std::atomic<int> m_iReferenceLevel[kWorkerCameras] = {};
    std::atomic<int> m_iLevel[kWorkerCameras][2] = {};
    std::atomic<int> m_iMinLevel[kWorkerCameras] = {};

    // Published after each read: lines received and the new-data flag.
    std::atomic<int> m_iLinesReceived{0};
    std::atomic<bool> m_bNewData{false};
    std::atomic<int> m_iReadResult{0};
    int m_iWindowResult = 0;

    // Background (flat field).
    std::vector<double> m_ptrBackground;
    int m_iBackgroundLength = -1;
    int m_iBackgroundScans = 20;
    int m_iBackgroundCount = -1;
    // The line width the factors were made for (-1: none); a line of
    // another width is not corrected.
    int m_iBackgroundWidth = -1;
    bool m_bBackgroundRgb = false;

    // Files.
    std::atomic<int> m_iLogScanLength{20};
    CReplayRecording m_Replay;
    bool m_bReplayOpen = false;
    int m_iFileLine = 0;
    bool m_bMarkersValid = false;
    char m_szText[256] = {};

private:
    int CameraCount() const;
    int SelectedCamera() const;
    // The colour plane of colour (0 red, 1 and 4 green, 2 blue, else blue
    // when blueOtherwise, else null).
    uint8_t* Plane(int colour, bool blueOtherwise) const;
    int LineWidth() const;
    int BlackLevel(int camera, int colour) const;
    int CameraOfEntry(int entry, int bytesPerPixel) const;
    void ApplyPendingSelections();
    void WriteBackgroundFiles();
    // While a request executes its answers are held back and published with
    // the request's clearing, so that a request posted meanwhile neither
    // loses its slot nor takes an answer measured before it.
    void Answer(int camera, int code);
    void AnswerAll(int code);
    // The pending request and its posting; answers are held from here on.
    int TakeRequest(uint64_t& posting);
    // Publishes the held answers and clears the request, unless it was
    // posted again meanwhile.
    void SettleRequest(uint64_t posting);
    bool RunPasses();
    // False when a cancel or a lost scanner stopped it (in m_iReadResult).
    bool SetUpScan();

    // SetRequest and the settling of an executed request; m_uPosting counts
    // the postings, so that only the posting that was executed is cleared.
    std::mutex m_RequestMutex;
    uint64_t m_uPosting = 0;
    std::atomic<bool> m_bCollectAnswers{false};
    int m_iHeldAnswer[kWorkerCameras] = {};
    bool m_bAnswerHeld[kWorkerCameras] = {};
    std::function<void()> m_RequestServedHook;

    std::atomic<int> m_iCamera{0};
    std::atomic<int> m_iColour{1};
    std::atomic<int> m_iSetCamera{-1};
    std::atomic<int> m_iSetColour{-1};
    std::unique_ptr<QObject> m_pGuiContext;
    bool m_bBackgroundWidthLogged = false;
};

}  // namespace lensguide

/*
 * Runs the measuring loop of the camera adjustment on a worker thread. Each pass reads or replays
 * a line, evaluates it for the current mode, feeds the light profile displays and then executes a
 * pending request. Other threads steer the loop through atomics: choices of camera and colour wait
 * until the loop takes them, and a request number is posted and later answered per camera. A
 * request often just sets the mode or reads what earlier passes left in the camera records, so its
 * answer depends on the passes before it. Answers are collected while a request is executed and
 * published together under the request mutex. SetUpScan has to succeed before RunPasses, and
 * ScanLoop repeats the pair when a new set-up is asked for.
 */
#include "lensguide/CameraAdjustmentThread.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "calport/CalportRecords.h"
#include "camera/CameraAdjustmentData.h"
#include "camera/FocusTest.h"
#include "environment/LegacySettings.h"
#include "environment/StandardFolders.h"
#include "lensguide/ShowLpfDialog.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace lensguide {

namespace {
// Null stands for real sleeping. It is atomic because Pace is called on the worker thread and by
// threads waiting for it.
std::atomic<PaceFunction> g_pace{nullptr};

char Letter(int camera) { return static_cast<char>('A' + camera); }
}  // namespace

void Pace(int milliseconds)
{
    // The pointer is loaded once, so the function that was tested is the one called, even if
    // SetPaceForTesting swaps it meanwhile.
    if (PaceFunction p = g_pace.load())
        p(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetPaceForTesting(PaceFunction pace) { g_pace.store(pace); }

// Turns the scanner's paper status into the answer to request 7. Status 17 counts as detected and
// 48 as ready; whatever matches neither test, a negative status included, is "not yet", so the
// asker goes on waiting.
int PaperStatusAnswer(int status)
{
    if (status == 48)
        return KESTRO_ANSWER_PAPER_READY;
    if (status >= 16 && status <= 18)
        return KESTRO_ANSWER_PAPER_DETECTED;
    return KESTRO_ANSWER_PAPER_NOT_YET;
}

bool IsAtacDllValue(const std::string& value)
{
    // The name has to stand behind at least two characters: a bare "Thickset.dll" is found at 0
    // and refused, "C:Thickset.dll" is found at 2 and accepted. The search is case-sensitive and
    // looks at the first occurrence.
    const size_t at = value.find("Thickset.dll");
    return at != std::string::npos && at >= 2;
}

// Lowers the focus limit to 0.69 when an inner end of the curve stays under 80 % of the peak. With
// peak 100, left end 70 and limit 0.9 the ratio is 0.7, so the left side is enforced. The limit is
// then no longer above 0.7, so the right side is not enforced as well: at most one side is marked,
// and the left one is tried first.
FocusEndRule ApplyFocusEndRule(const int32_t* curve, int length, int first, int last, int visualStart, int peak,
                               double limit, bool leftOuter, bool rightOuter)
{
    FocusEndRule r;
    r.limit = limit;
    // A position outside the curve, or a missing curve, reads 0. The test for more than 1 below
    // then leaves that side out.
    auto at = [&](int x) { return curve && x >= 0 && x < length ? curve[x] : 0; };
    r.leftEnd = at(first + 100);
    int pos = last - 100;
    r.rightEnd = at(pos);
    // The right end moves inwards in steps of 10 until the curve is positive. With last 1000 and
    // visualStart 100 it tries 900, 890 and so on, and gives up at 110. The left end is read at
    // its one position.
    while (r.rightEnd <= 0 && pos > visualStart + 10) {
        pos -= 10;
        r.rightEnd = at(pos);
    }
    const int ends[2] = {r.leftEnd, r.rightEnd};
    const bool outer[2] = {leftOuter, rightOuter};
    for (int side = 0; side < 2; ++side) {
        // An outer side of the camera row is exempt from the rule; its end value is still reported
        // in the result.
        if (outer[side])
            continue;
        if (ends[side] > 1 && peak > 1 && r.limit > 0.7 && static_cast<double>(ends[side]) / peak < 0.8) {
            r.enforced[side] = true;
            r.limit = 0.69;
        }
    }
    return r;
}

// Mean of roughly the brightest keep values, taken from a histogram instead of sorting. A grey
// level is counted whole, so more than keep values may enter: with keep 10, four values of 250 and
// twenty of 240 give 5800 / 24 = 241. Without values, or with keep at 0 or less, the result is -1.
int BrightestMean(const uint8_t* values, int count, int keep)
{
    if (!values || count <= 0)
        return -1;
    int histogram[256] = {};
    for (int i = 0; i < count; ++i)
        ++histogram[values[i]];
    int64_t n = 0, sum = 0;
    for (int v = 255; v >= 0 && n < keep; --v) {
        n += histogram[v];
        sum += static_cast<int64_t>(v) * histogram[v];
    }
    return n > 0 ? static_cast<int>(sum / n) : -1;
}

// ---------------------------------------------------------------- life cycle

CCameraAdjustment_Thread::CCameraAdjustment_Thread()
    : m_LpfControl(std::make_unique<qln::controls::CLPFControle>()), m_pGuiContext(std::make_unique<QObject>())
{
    m_LpfControl->m_iUpperLevel = 246;
    m_LpfControl->m_iLowerLevel = 100;
    m_LpfControl->m_iMode = 0;
    // Negative readings mean "not measured", which the checks for values above 0 then refuse. A
    // camera counts as having a signal until CheckSignal has looked at a line.
    for (int c = 0; c < kWorkerCameras; ++c) {
        m_dValue1[c].store(-1.0);
        m_dValue2[c].store(-1.0);
        m_dValue3[c].store(0.0);
        m_dSwuDiff[c].store(0.0);
        m_dVpuLeft[c].store(-1.0);
        m_dVpuRight[c].store(-1.0);
        m_dFallbackPosition[c][0].store(kCacdNoPosition);
        m_dFallbackPosition[c][1].store(kCacdNoPosition);
        m_bCameraSignal[c].store(true);
    }
}

CCameraAdjustment_Thread::~CCameraAdjustment_Thread()
{
    // The window is a Qt widget deleted directly here, so this destructor has to run on the GUI
    // thread.
    if (m_pLpfWindow)
        delete m_pLpfWindow.data();
}

int CCameraAdjustment_Thread::CameraAdjustmentThreadProc(ScannerThreadParameter* parameter)
{
    if (!parameter)
        return 0;
    // The cast is unchecked: the parameter's object has to be a CCameraAdjustment_Thread or null.
    if (auto* worker = static_cast<CCameraAdjustment_Thread*>(parameter->object))
        worker->ScanLoop();
    // This is the last access to the parameter. The release order lets a thread that reads 0 with
    // acquire also see everything the loop wrote; the field is a plain integer, so others must
    // access it atomically while the thread lives.
    std::atomic_ref<int32_t>(parameter->running).store(0, std::memory_order_release);
    return 0;
}

// ---------------------------------------------------------------- helpers

int CCameraAdjustment_Thread::CameraCount() const
{
    // Without a scanner one camera is assumed. The clamp keeps the count within the per-camera
    // arrays, which the loops below index with it.
    CScanner* s = m_ptrContScan ? m_ptrContScan->m_ptrScanner : nullptr;
    const int n = s ? s->GetCameraCount() : 1;
    return std::clamp(n, 1, kWorkerCameras);
}

int CCameraAdjustment_Thread::SelectedCamera() const
{
    const int c = m_ptrContScan ? m_ptrContScan->m_iSelectedCamera : 0;
    return std::clamp(c, 0, kWorkerCameras - 1);
}

// Gray data lies in the green plane. For a colour outside the four known ones the caller chooses
// between the blue plane and null. The plane stays owned by the continuous scan.
uint8_t* CCameraAdjustment_Thread::Plane(int colour, bool blueOtherwise) const
{
    if (!m_ptrContScan)
        return nullptr;
    switch (colour) {
    case QLN_COLOR_RED:
        return m_ptrContScan->m_pRed.get();
    case QLN_COLOR_GREEN:
    case QLN_COLOR_GRAY:
        return m_ptrContScan->m_pGreen.get();
    case QLN_COLOR_BLUE:
        return m_ptrContScan->m_pBlue.get();
    default:
        return blueOtherwise ? m_ptrContScan->m_pBlue.get() : nullptr;
    }
}

int CCameraAdjustment_Thread::LineWidth() const
{
    if (!m_ptrContScan)
        return 0;
    // The picture's width may exceed the line length held by the scan; loops over a plane rely on
    // this clamp to stay inside it.
    return std::clamp(m_ptrContScan->m_Pic.m_iWidth, 0, m_ptrContScan->m_iLineLength);
}

// A negative level means "not there": the first table is preferred, then the second, then 0, so
// callers never get a negative level.
int CCameraAdjustment_Thread::BlackLevel(int camera, int colour) const
{
    if (!m_ptrCACA || camera < 0 || camera >= kCacdCameras || colour < 0 || colour > 2)
        return 0;
    const CCameraAdjustmentCamera& r = m_ptrCACA->m_CameraData[camera];
    if (r.m_iBlackLevel[0][colour] >= 0)
        return r.m_iBlackLevel[0][colour];
    return std::max(r.m_iBlackLevel[1][colour], 0);
}

// Maps a byte position in the line to its camera through the running pixel sums. With 3 bytes per
// pixel and 1000 pixels per camera, entry 2999 belongs to camera 0 and entry 3000 to camera 1.
// Positions past the third camera all yield 3. The continuous scan must be set.
int CCameraAdjustment_Thread::CameraOfEntry(int entry, int bytesPerPixel) const
{
    const CPicture& pic = m_ptrContScan->m_Pic;
    const int64_t a = static_cast<int64_t>(bytesPerPixel) * pic.SumCameraPixels(0);
    const int64_t ab = static_cast<int64_t>(bytesPerPixel) * pic.SumCameraPixels(1);
    const int64_t ac = static_cast<int64_t>(bytesPerPixel) * pic.SumCameraPixels(2);
    if (entry < a)
        return 0;
    if (entry < ab)
        return 1;
    if (entry < ac)
        return 2;
    return 3;
}

void CCameraAdjustment_Thread::AnswerAll(int code)
{
    const int n = std::min(CameraCount(), kWorkerCameras);
    for (int c = 0; c < n; ++c)
        Answer(c, code);
}

void CCameraAdjustment_Thread::SetCamera(int camera)
{
    if (camera < 0 || camera >= kWizardMaxCameras)
        return;
    // While the loop runs the choice is merely left pending, so that the selected camera does not
    // change in the middle of an evaluation. Without a loop nobody would take it, so it is written
    // straight into the scan.
    if (m_bRunning.load(std::memory_order_acquire)) {
        m_iSetCamera.store(camera, std::memory_order_release);
    } else {
        if (m_ptrContScan)
            m_ptrContScan->m_iSelectedCamera = camera;
        m_iCamera.store(camera, std::memory_order_release);
        // A choice the thread did not take before it ended is overtaken.
        m_iSetCamera.store(-1, std::memory_order_release);
    }
}

// Works like SetCamera. As -1 marks "nothing pending", a colour has to be 0 or more to be taken by
// the running loop.
void CCameraAdjustment_Thread::SetColour(int colour)
{
    if (m_bRunning.load(std::memory_order_acquire)) {
        m_iSetColour.store(colour, std::memory_order_release);
    } else {
        if (m_ptrContScan)
            m_ptrContScan->m_eColor = colour;
        m_iColour.store(colour, std::memory_order_release);
        m_iSetColour.store(-1, std::memory_order_release);
    }
}

void CCameraAdjustment_Thread::ApplyPendingSelections()
{
    if (!m_ptrContScan)
        return;
    // The choice is published before it stops being pending, so that the GUI
    // side never reads the camera before it in between; a newer choice
    // stays pending.
    int camera = m_iSetCamera.load(std::memory_order_acquire);
    if (camera >= 0)
        m_ptrContScan->m_iSelectedCamera = camera;
    int colour = m_iSetColour.load(std::memory_order_acquire);
    if (colour >= 0)
        m_ptrContScan->m_eColor = colour;
    // Published even when nothing was pending, so that a colour SetUpScan has put into the scan
    // reaches the readers too.
    m_iCamera.store(m_ptrContScan->m_iSelectedCamera, std::memory_order_release);
    m_iColour.store(m_ptrContScan->m_eColor, std::memory_order_release);
    // Clears the pending choice just when it is still the one taken above. If camera 1 was taken
    // and camera 2 was posted meanwhile, the exchange fails and 2 waits for the next call.
    if (camera >= 0)
        m_iSetCamera.compare_exchange_strong(camera, -1, std::memory_order_acq_rel);
    if (colour >= 0)
        m_iSetColour.compare_exchange_strong(colour, -1, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------- scan loop

bool CCameraAdjustment_Thread::SetUpScan()
{
    CContScan& scan = *m_ptrContScan;
    CScanner& s = *scan.m_ptrScanner;
    m_iReadResult.store(0);
    m_bRestartScan.store(false);
    scan.m_Pic.m_iReceived = 0;
    s.SetEnableGrayToneMatchValues(false);
    // A flag that cannot be read defaults to false, which treats the scanner as monochrome.
    const bool colourScanner = s.InquiryPages().GetFlag(PageC1, 85, 0, false);
    // A requested set-up also resets the colour. The flag has to be cleared here, because ScanLoop
    // goes round again for as long as it is set.
    if (m_bSetUpScan.load()) {
        s.Adjust().Disable(AdjustNoWait);
        m_bSetUpScan.store(false);
        scan.m_eColor = colourScanner ? QLN_COLOR_GREEN : QLN_COLOR_GRAY;
        Pace(1000);
    } else if (!colourScanner) {
        // A monochrome scanner has only its gray line.
        scan.m_eColor = QLN_COLOR_GRAY;
    }
    // A width under 10 pixels is taken as unset and replaced before the scan window is made from
    // it.
    if (scan.m_Pic.m_iWidth < 10)
        scan.m_Pic.m_iWidth = 60000;
    s.Set_UseLostPixelMask(false);
    Pace(100);
    s.Adjust().Disable(AdjustNoWait);
    Pace(100);
    if (s.InquiryPages().GetFlag(PageC1, 86, 0, false)) {
        // A cancel or a lost scanner at the selection's paper wait ends the
        // measuring as a failed read does: the page sees the result.
        if (const int stop = s.PaperWaitStop(s.SelectCorrectionTable(0)); stop != 0) {
            m_iReadResult.store(stop);
            return false;
        }
        Pace(100);
    }
    // Red, green and blue share the RGB window, so changing between them needs no new one. The
    // result is kept because RunPasses reports it if the scan has no block to read into.
    m_iWindowResult = scan.SetScanWindow(scan.m_eColor == QLN_COLOR_GRAY ? static_cast<int>(ScanModeType::Gray)
                                                                       : static_cast<int>(ScanModeType::RGB));
    ApplyPendingSelections();
    // From here on SetCamera and SetColour leave their choices pending. Setting the flag last
    // means that the set-up above is finished when another thread sees it.
    m_bRunning.store(true, std::memory_order_release);
    return true;
}

void CCameraAdjustment_Thread::ScanLoop()
{
    if (!m_ptrContScan || !m_ptrContScan->m_ptrScanner) {
        Log_Msg("CCameraAdjustment_Thread::ScanLoop: no continuous scan");
        return;
    }
    // The count is taken from the scanner itself, since CameraCount() clamps it and could hide
    // that there are too many.
    const int cameras = m_ptrContScan->m_ptrScanner->GetCameraCount();
    if (cameras > kWizardMaxCameras) {
        Log_Msg("CCameraAdjustment_Thread::ScanLoop: the wizard serves at most four cameras, the scanner has " +
                std::to_string(cameras));
        return;
    }
    for (;;) {
        // A failed set-up has left its reason in m_iReadResult, where the page finds it as it
        // would a failed read.
        if (!SetUpScan())
            break;
        RunPasses();
        if (m_bRestartScan.load()) {
            m_ptrContScan->m_ptrScanner->StopScan();
            m_bRestartScan.store(false);
        }
        // Another round needs a requested set-up and no stop; in other cases the thread is done.
        if (m_bSetUpScan.load() && !m_bStop.load())
            continue;
        break;
    }
    // Besides informing the GUI, this releases a caller waiting in PauseBetweenPasses, which gives
    // up once the loop is no longer running.
    m_bRunning.store(false, std::memory_order_release);
}

bool CCameraAdjustment_Thread::RunPasses()
{
    CContScan& scan = *m_ptrContScan;
    for (;;) {
        // 1. Pause handshake.
        if (m_bPauseRequest.exchange(false)) {
            m_bPaused.store(true, std::memory_order_release);
            while (m_bPaused.load(std::memory_order_acquire) && !m_bStop.load())
                Pace(100);
        }
        ApplyPendingSelections();
        // 2. Read.
        int result = 0;
        bool line = true;
        if (m_bReplay.load()) {
            // A replay that delivers no line leaves the result at 0: the evaluation is skipped for
            // this pass, but the loop goes on.
            line = ReplayLine();
        } else if (!scan.m_Pic.m_Buffer || scan.m_Pic.m_iLength <= 0) {
            // Without a block nothing can ever be read: a read error, so that
            // the loop ends instead of passing over an empty line for ever.
            result = m_iWindowResult != 0 ? m_iWindowResult : -1;
            line = false;
            Log_Msg("CCameraAdjustment_Thread::ScanLoop: no scan block, result " + std::to_string(result));
        } else {
            result = scan.ReadNext();
        }
        m_iReadResult.store(result);
        if (line && result == 0) {
            if (!m_bReplay.load())
                scan.PrepareBuffers();
            // Count and flag follow the line's data with release order, so a reader who sees them
            // sees that data.
            m_iLinesReceived.fetch_add(1, std::memory_order_release);
            m_bNewData.store(true, std::memory_order_release);
        }
        // 3.-4.
        while (m_bHold.load() && !m_bStop.load())
            Pace(100);
        if (m_bStop.load())
            break;
        // The mode is read once, so one pass works in one mode. A mode set by a request further
        // down takes effect with the next pass.
        const int mode = m_iMode.load();
        // 5.-7.
        if (mode == WORKER_MODE_FOCUS && m_bUseBackground.load())
            CorrectWithBackground();
        if (m_bLogging.load())
            LogLine();
        if (m_bStop.load())
            break;
        // 8.-12.
        if (line) {
            if (mode == WORKER_MODE_SWU_VPU && m_ptrCACA) {
                // The analysis starts from fresh camera records: the colour
                // ratio and the end intensities are taken on the ranges it
                // finds, after it, so that they stay for the next decision.
                m_ptrCACA->m_iMode = 2;
                m_ptrCACA->Analyse();
                m_ptrCACA->CheckColourRatio();
                m_ptrCACA->MeasureEdgeContrast();
                // Uses the visible ranges and line means in the camera records, so it has to come
                // after the analysis that fills them.
                MeasureLevels();
                if (m_bMarkStitchAreas.load())
                    MarkStitchAreas();
            } else if (mode == WORKER_MODE_ANALYSIS && m_ptrCACA) {
                m_ptrCACA->Analyse();
            } else if (mode == WORKER_MODE_FOCUS) {
                MeasureFocus();
            } else if (mode == WORKER_MODE_STITCH_WIRES) {
                // The search waits for ten received lines and stops once a position was found, so
                // the pixels stay unchanged for request 11. Either end is enough here, which is
                // the counterpart of the "not found" test in that request.
                if (scan.m_Pic.m_iReceived >= 10 && !m_bStitchWiresFound.load()) {
                    scan.CIS_ReadStartStop();
                    const int c = SelectedCamera();
                    if (scan.m_iFirstPixel[c] >= 0 || scan.m_iLastPixel[c] > 0)
                        m_bStitchWiresFound.store(true, std::memory_order_release);
                }
            } else if (mode == WORKER_MODE_BACKGROUND) {
                CaptureBackground();
            }
        }
        if (m_bStop.load())
            break;
        // 14.-15.
        if (m_bLpfWindowShown.load())
            FeedLightProfileWindow();
        if (m_bUpdateLightProfile.load())
            FeedLightProfileControl();
        if (m_bStop.load())
            break;
        // 17.-19.
        if (m_iRequest.load(std::memory_order_acquire) != 0)
            ExecuteRequest();
        // Checked after the request, so that one pending at a failed read is still answered before
        // the loop ends.
        if (m_bStop.load() || result != 0)
            break;
        if (m_bRestartScan.load() || m_bSetUpScan.load())
            break;
    }
    return true;
}

// ---------------------------------------------------------------- requests

int CCameraAdjustment_Thread::SetRequest(int request)
{
    // Clearing the old answers and posting the number happen under one lock; SettleRequest takes
    // the same lock and so cannot put an old answer in between.
    std::lock_guard<std::mutex> lock(m_RequestMutex);
    for (auto& a : m_iAnswer)
        a.store(0, std::memory_order_relaxed);
    m_iRequest.store(request, std::memory_order_release);
    // The number alone cannot tell a repeated request apart: if 4 is posted again while 4 is being
    // executed, m_iRequest stays 4, but the posting moves on, for example from 7 to 8.
    ++m_uPosting;
    return 0;
}

// While a request is executed its answers are held back, and a later answer for the same camera
// replaces the earlier one. The held fields are plain ones, so during that time this belongs to
// the executing thread alone. Otherwise the answer is published at once.
void CCameraAdjustment_Thread::Answer(int camera, int code)
{
    if (camera < 0 || camera >= kWorkerCameras)
        return;
    if (m_bCollectAnswers.load(std::memory_order_relaxed)) {
        m_iHeldAnswer[camera] = code;
        m_bAnswerHeld[camera] = true;
        return;
    }
    m_iAnswer[camera].store(code, std::memory_order_release);
}

int CCameraAdjustment_Thread::TakeRequest(uint64_t& posting)
{
    // Number and posting are read under the lock so that they belong together. From here until
    // SettleRequest, Answer collects instead of publishing.
    std::lock_guard<std::mutex> lock(m_RequestMutex);
    posting = m_uPosting;
    for (int c = 0; c < kWorkerCameras; ++c) {
        m_iHeldAnswer[c] = 0;
        m_bAnswerHeld[c] = false;
    }
    m_bCollectAnswers.store(true, std::memory_order_relaxed);
    return m_iRequest.load(std::memory_order_acquire);
}

void CCameraAdjustment_Thread::SettleRequest(uint64_t posting)
{
    // The hook runs before the lock is taken, so it may itself post a request without blocking on
    // the mutex.
    if (m_RequestServedHook)
        m_RequestServedHook();
    std::lock_guard<std::mutex> lock(m_RequestMutex);
    m_bCollectAnswers.store(false, std::memory_order_relaxed);
    // A request posted while this one was executed stays pending with its
    // answers cleared: the next pass measures it afresh.
    if (m_uPosting != posting)
        return;
    // Cameras without a held answer keep the 0 that SetRequest gave them.
    for (int c = 0; c < kWorkerCameras; ++c)
        if (m_bAnswerHeld[c])
            m_iAnswer[c].store(m_iHeldAnswer[c], std::memory_order_release);
    // Cleared after the answers are stored: whoever reads 0 here with acquire order finds the
    // answers in place.
    m_iRequest.store(0, std::memory_order_release);
}

void CCameraAdjustment_Thread::ExecuteRequest()
{
    uint64_t posting = 0;
    const int request = TakeRequest(posting);
    if (!m_ptrCACA || !m_ptrContScan) {
        // Nobody could ever answer it: answer "none" and clear it.
        for (int c = 0; c < kWorkerCameras; ++c)
            Answer(c, 0);
        SettleRequest(posting);
        return;
    }
    // Done once, before request 1 needs the result.
    if (!m_bAtacChecked.load())
        DetectAtacScanner();
    // A camera chosen since this pass began is the one the request is about.
    if (m_bRunning.load(std::memory_order_acquire))
        ApplyPendingSelections();
    CContScan& scan = *m_ptrContScan;
    CScanner& s = *scan.m_ptrScanner;
    const int cam = SelectedCamera();
    const bool stopped = m_bStop.load();
    // The default for a request that finds nothing to say, such as request 11 before the stitch
    // wires were found. The cases below overwrite it.
    Answer(cam, 0);
    m_iCameraState.store(1);
    switch (request) {
    case 1:
        m_iMode.store(WORKER_MODE_NOTHING);
        if (!stopped)
            Answer(cam, m_bAtacScanner.load() || s.IsExtendedThicknessMode() ? KESTRO_ANSWER_SHEET_PRESENT
                                                                             : KESTRO_ANSWER_SHEET_MISSING);
        break;
    case 2:
        m_iMode.store(WORKER_MODE_ANALYSIS);
        if (!stopped)
            Answer(cam, m_ptrCACA->m_CameraData[cam].m_bSizeOk ? KESTRO_ANSWER_PATTERN_SEEN
                                                               : KESTRO_ANSWER_PATTERN_NOT_SEEN);
        break;
    case 3: {
        // Judges the records of the last analysis without measuring again. A side counts when at
        // least one of its lines was found and its value lies above 0.5; both sides are needed.
        const CCameraAdjustmentCamera& r = m_ptrCACA->m_CameraData[cam];
        int sides = 0;
        for (int side = 0; side < 2; ++side) {
            int found = 0;
            for (int i = 0; i < kCacdTableSize; ++i)
                if (r.m_iLineStart[side][i] >= 0)
                    ++found;
            if (found >= 1 && r.m_dSWU[side] > 0.5)
                ++sides;
        }
        Answer(cam, sides == 2 ? KESTRO_ANSWER_BOTH_ENDS_SEEN : KESTRO_ANSWER_ENDS_NOT_SEEN);
        break;
    }
    case 4:
    case 12:
        EvaluateSwuVpu();
        // EvaluateSwuVpu has answered for all cameras. The quick variant changes the answer of the
        // selected one if that is a full measurement; a fallback answer stays as it is.
        if (request == 12 && m_bAnswerHeld[cam] && m_iHeldAnswer[cam] == KESTRO_ANSWER_MEASURED)
            Answer(cam, KESTRO_ANSWER_MEASURED_QUICK);
        break;
    case 7:
        Answer(cam, PaperStatusAnswer(s.GetPaperStatus()));
        break;
    case 10: {
        bool pass = false;
        if (m_pFocusTest) {
            // The negative markers of MeasureFocus and ResetFocusValues fail this test. The last
            // camera is judged by its first value alone, the others need both above 0.
            pass = m_dValue1[cam].load() > 0;
            if (pass && !s.IsLastCamera(cam))
                pass = m_dValue2[cam].load() > 0;
        }
        Answer(cam, pass ? KESTRO_ANSWER_FOCUS_VALUES : KESTRO_ANSWER_FOCUS_NONE);
        break;
    }
    case 11:
        if (m_bStitchWiresFound.load(std::memory_order_acquire)) {
            const int first = scan.m_iFirstPixel[cam], last = scan.m_iLastPixel[cam];
            if (first < 0 && last < 1) {
                Answer(cam, KESTRO_ANSWER_STITCH_WIRES_NOT_FOUND);
            } else {
                std::snprintf(m_szText, sizeof m_szText, "StitchWires  L: %d  R: %d", first, last);
                Log_Msg(m_szText);
                Answer(cam, KESTRO_ANSWER_STITCH_WIRES_FOUND);
            }
        }
        break;
    case 13:
        if (scan.m_Pic.m_iReceived > 0) {
            MeasureEndWhiteLevels();
            AnswerAll(KESTRO_ANSWER_WHITE_LEVELS);
        }
        break;
    // The order matters: levels and evaluation use the records the analysis has just filled. The
    // evaluation also leaves answers of its own, which the loops below replace for every camera.
    case 14: {
        m_ptrCACA->Analyse();
        MeasureLevels();
        EvaluateSwuVpu();
        m_ptrCACA->CheckColourRatio();
        m_ptrCACA->MeasureEdgeContrast();
        const int n = CameraCount();
        // The answer for a bad position is formed by adding 1, so the two rough-positioning codes
        // have to stay neighbours. Without a valid vertical position the answer is 0.
        if (scan.m_bVerticalPositionValid) {
            for (int c = 0; c < n; ++c)
                Answer(c, KESTRO_ANSWER_VERTICAL_POSITIONING_ROUGH_OK + (Need_RoughVerticalAdjustment(c) ? 1 : 0));
        } else {
            for (int c = 0; c < n; ++c)
                Answer(c, 0);
        }
        break;
    }
    case 16:
        CheckSignal();
        AnswerAll(KESTRO_ANSWER_SIGNAL_CHECKED);
        break;
    // An unknown request is still settled with the answer 0, so nobody waits on it for ever.
    default:
        break;
    }
    m_iCameraState.store(m_ptrCACA->m_iCameraState[cam]);
    SettleRequest(posting);
}

double CCameraAdjustment_Thread::SwuReading(const CCameraAdjustmentCamera& r, int side)
{
    // The pages judge a sum of 6 (3 per side when the pattern sits where its
    // tables put it): that is the pattern position of the centre marks, not
    // the distance to the reference line. A side whose reference line was not
    // found, or not where the pattern has it, reads -1, so that the page says
    // it cannot detect it instead of judging an inner edge alone.
    const double position = r.m_dPatternPosition[side];
    if (r.m_dSWU[side] < 0 || !r.m_bCentreMeasured)
        return -1.0;
    return position;
}

// Turns the analysis records into the values and verdicts the pages read, and answers for each
// camera. It also switches the mode, so the following passes keep analysing.
void CCameraAdjustment_Thread::EvaluateSwuVpu()
{
    m_iMode.store(WORKER_MODE_SWU_VPU);
    if (!m_ptrCACA)
        return;
    const int n = CameraCount();
    const double swuAbs = m_dVariation_SWU_Abs.load(), swuDiff = m_dVariation_SWU_Diff.load();
    const double vpuDiff = m_dVariation_VPU_Diff.load();
    const double vMin = m_dVpuMin.load(), vMax = m_dVpuMax.load();
    for (int c = 0; c < n; ++c) {
        const CCameraAdjustmentCamera& r = m_ptrCACA->m_CameraData[c];
        const double L = SwuReading(r, 0), R = SwuReading(r, 1);
        m_dValue1[c].store(L);
        m_dValue2[c].store(R);
        m_dSwuDiff[c].store(L - R);
        std::snprintf(m_szText, sizeof m_szText, "%c %6.2f %6.2f", Letter(c), L, R);
        m_bSwuBalanceOk[c].store(-swuDiff < L - R && L - R < swuDiff);
        // The sum has to lie around 6: 3.2 and 2.9 give 6.1, which passes with a variation of 0.5.
        // The sides are checked on their own as well, because an undetected side reads -1 and 7
        // with -1 would also add up to 6.
        m_bSwuLimitOk[c].store(6 - swuAbs < L + R && L + R < swuAbs + 6 && L >= 0 && R >= 0);
        m_dVpuPrevious[c][0] = m_dVpuCurrent[c][0];
        m_dVpuPrevious[c][1] = m_dVpuCurrent[c][1];
        // The first camera of the loop consumes the flag, so the reference has to be written for
        // all cameras at once. With previous and current equal, the mean below starts at the
        // present reading, free of older ones.
        if (m_bTakeReference.exchange(false)) {
            for (int k = 0; k < n; ++k)
                for (int side = 0; side < 2; ++side)
                    m_dVpuPrevious[k][side] = m_dVpuCurrent[k][side] = m_ptrCACA->m_CameraData[k].m_dVPU[side] / 100.0;
        }
        m_dVpuCurrent[c][0] = r.m_dVPU[0] / 100.0;
        m_dVpuCurrent[c][1] = r.m_dVPU[1] / 100.0;
        // The mean of the last two readings damps jitter, then 0.4 is taken off: 20.0 and 20.4
        // give 20.2 and finally 19.8. A mean of 0.4 or less is left alone, so the deduction cannot
        // make it negative.
        double left = (m_dVpuPrevious[c][0] + m_dVpuCurrent[c][0]) / 2;
        double right = (m_dVpuPrevious[c][1] + m_dVpuCurrent[c][1]) / 2;
        if (left > 0.4)
            left -= 0.4;
        if (right > 0.4)
            right -= 0.4;
        m_dVpuLeft[c].store(left);
        m_dVpuRight[c].store(right);
        m_bVpuLimitOk[c].store(vMin < left && left < vMax && vMin < right && right < vMax);
        const bool balance = -vpuDiff < left - right && left - right < vpuDiff;
        m_bVpuBalanceOk[c].store(balance);
        m_bVpuBalanceOk2[c].store(balance);
        const double centre = (vMax + vMin) / 2;
        // A fixed distance of 4 from the middle of the limits, independent of how narrow the
        // limits are at the moment.
        m_bVpuCentred[c].store(std::abs(left - centre) < 4 && std::abs(right - centre) < 4);
        int answer = KESTRO_ANSWER_MEASURED;
        // Used when a side could not be read but the analysis has a substitute. The positions are
        // taken as a pair: the outer two if both exist, else the inner two, never one of each.
        if ((L < 0 || R < 0) && r.m_bFallback) {
            m_dValue3[c].store(r.m_dFallbackValue);
            answer = KESTRO_ANSWER_FALLBACK_ONLY;
            const bool outer = r.m_dFallbackPosition[2] > kCacdNoPosition && r.m_dFallbackPosition[3] > kCacdNoPosition;
            m_dFallbackPosition[c][0].store(outer ? r.m_dFallbackPosition[2] : r.m_dFallbackPosition[0]);
            m_dFallbackPosition[c][1].store(outer ? r.m_dFallbackPosition[3] : r.m_dFallbackPosition[1]);
        }
        Answer(c, answer);
    }
}

// The three limit setters keep the centre and change the width, so switching between them does not
// shift the target. Limits of 18 and 26 have the centre 22; with a variation of 3 they become 19
// and 25. The new upper limit is returned.
double CCameraAdjustment_Thread::SetVpuLimitsNormal()
{
    const double centre = (m_dVpuMax.load() + m_dVpuMin.load()) / 2;
    const double half = m_dVariation_VPU_Abs.load();
    m_dVpuMin.store(centre - half);
    m_dVpuMax.store(centre + half);
    m_dVariation_VPU_Diff.store(1.0);
    m_dVariation_SWU_Diff.store(1.0);
    return centre + half;
}

// From 18 and 26 this gives 18 and 26 again, as it spans 4 to either side of the centre. The
// allowed SWU difference keeps its earlier value.
double CCameraAdjustment_Thread::SetVpuLimitsWide()
{
    const double centre = (m_dVpuMax.load() + m_dVpuMin.load()) / 2;
    m_dVpuMin.store(centre - 4);
    m_dVpuMax.store(centre + 4);
    m_dVariation_VPU_Diff.store(2.0);
    return centre + 4;
}

// The tightest setting, 1 to either side: a centre of 22 gives 21 to 23. Both allowed differences
// are set along with it.
double CCameraAdjustment_Thread::SetVpuLimitsNarrow()
{
    const double centre = (m_dVpuMax.load() + m_dVpuMin.load()) / 2;
    m_dVpuMin.store(centre - 1);
    m_dVpuMax.store(centre + 1);
    m_dVariation_VPU_Diff.store(1.0);
    m_dVariation_SWU_Diff.store(0.5);
    return centre + 1;
}

// With these values request 10 answers "none" until MeasureFocus has stored new ones.
void CCameraAdjustment_Thread::ResetFocusValues()
{
    for (int c = 0; c < kWorkerCameras; ++c) {
        m_dValue1[c].store(-1.0);
        m_dValue2[c].store(-1.0);
        m_dVpuLeft[c].store(-1.0);
        m_dVpuRight[c].store(-1.0);
    }
}

void CCameraAdjustment_Thread::MeasureFocus()
{
    const int cam = SelectedCamera();
    // -1.1 stays when there is no line yet, -1.2 marks a failed calculation. Both are negative, so
    // neither passes as a focus value.
    m_dValue1[cam].store(-1.1);
    m_dValue2[cam].store(-1.1);
    m_dValue3[cam].store(-1.1);
    CContScan& scan = *m_ptrContScan;
    if (!m_pFocusTest) {
        // Made in the first focus pass and kept for later ones; request 10 also takes its
        // existence as the sign that focus was measured at all.
        m_pFocusTest = std::make_unique<CFocusTest>(scan.m_ptrScanner, &scan);
        m_pFocusTest->SetAltSettings();
    }
    if (scan.m_Pic.m_iReceived <= 0)
        return;
    if (!m_pFocusTest->Calculate()) {
        m_dValue1[cam].store(-1.2);
        m_dValue2[cam].store(-1.2);
        return;
    }
    std::string report;
    m_pFocusTest->CalculateAndReport(report, false);
    const int n = CameraCount();
    for (int c = 0; c < n; ++c) {
        double value = 0, limit = 0, transition = 0;
        m_pFocusTest->GetFocusValues(c, value, limit, transition);
        m_dValue1[c].store(value);
        m_dValue2[c].store(limit);
        m_dValue3[c].store(transition);
    }
    // 80 % end rule.
    const std::vector<int32_t>& curve = m_pFocusTest->m_FocusCurveLine;
    if (curve.empty())
        return;
    const uint8_t* plane = Plane(scan.m_eColor, true);
    const CPicture& pic = scan.m_Pic;
    int from = 0, to = 0;
    pic.GetCameraPixelRange(cam, from, to);
    // Limited by the plane and the curve, since positions found in the plane are used as indexes
    // into the curve.
    const int width = std::min<int>(LineWidth(), static_cast<int>(curve.size()));
    to = std::min(to, width - 1);
    int first = -1, last = -1;
    // Finds the first and last pixel above 1 within the selected camera. Without a plane or a lit
    // pixel the limit stays as the focus test gave it.
    for (int x = std::max(from, 0); plane && x <= to; ++x)
        if (plane[x] > 1) {
            if (first < 0)
                first = x;
            last = x;
        }
    if (first < 0)
        return;
    const int visualStart = m_ptrCACA ? m_ptrCACA->m_CameraData[cam].m_iVisualStart : 0;
    // A peak of 0 switches the end rule off, as it asks for a peak above 1.
    const int peak = cam < CFocusTest::kCameras ? m_pFocusTest->m_iMaxAmplitude[cam] : 0;
    CScanner& s = *scan.m_ptrScanner;
    const FocusEndRule rule =
        ApplyFocusEndRule(curve.data(), width, first, last, visualStart, peak, m_dValue2[cam].load(),
                          s.IsOuterCameraSide(cam, 0), s.IsOuterCameraSide(cam, 1));
    m_iFocusLeftEnd.store(rule.leftEnd);
    m_iFocusRightEnd.store(rule.rightEnd);
    m_iFocusPeak.store(peak);
    // The doubled percent signs are needed because these texts serve as format strings.
    const char* texts[2] = {"80%% focus end rule enforced Camera %c Left", "80%% focus end rule enforced Camera %c Right"};
    for (int side = 0; side < 2; ++side)
        if (rule.enforced[side]) {
            std::snprintf(m_szText, sizeof m_szText, texts[side], Letter(cam));
            Log_Msg(m_szText);
        }
    m_dValue2[cam].store(rule.limit);
}

// Asks the loop to rest at the start of a pass and waits for it. True means that it rests and that
// the caller has to clear m_bPaused to let it go on. It must be called from another thread: on the
// worker it would wait for itself.
bool CCameraAdjustment_Thread::PauseBetweenPasses()
{
    if (!m_bRunning.load(std::memory_order_acquire))
        return false;
    m_bPauseRequest.store(true, std::memory_order_release);
    while (!m_bPaused.load(std::memory_order_acquire)) {
        // The request is withdrawn so that a later run does not pause for nobody. The loop may
        // have begun to rest just before that, so the state is read again for the answer.
        if (m_bStop.load() || !m_bRunning.load(std::memory_order_acquire)) {
            m_bPauseRequest.store(false);
            return m_bPaused.load(std::memory_order_acquire);
        }
        Pace(10);
    }
    return true;
}

bool CCameraAdjustment_Thread::RoughVerticalDecisionBetweenPasses(int camera)
{
    // The decision reads records the loop rewrites in its passes, hence the pause. If the loop is
    // not running there is nothing to wait for, and nothing to release afterwards.
    const bool paused = PauseBetweenPasses();
    const bool needed = Need_RoughVerticalAdjustment(camera);
    if (paused)
        m_bPaused.store(false, std::memory_order_release);
    return needed;
}

bool CCameraAdjustment_Thread::Need_RoughVerticalAdjustment(int camera)
{
    char text[256];
    std::snprintf(text, sizeof text, "bool CCameraAdjustment_Thread::Need_RoughVerticalAdjustment( iCamera = %d )",
                  camera);
    Log_Msg(text);
    // A camera out of range or missing data counts as "no adjustment needed".
    if (camera < 0 || camera >= kWorkerCameras || !m_ptrContScan || !m_ptrCACA)
        return false;
    const CContScan& scan = *m_ptrContScan;
    const CCameraAdjustmentCamera& r = m_ptrCACA->m_CameraData[camera];
    const struct {
        bool holds;
        const char* text;
    } conditions[] = {
        {scan.m_bVerticalPosition_Is_Bad_Red[camera], "TRUE == ( m_ptrContScan->m_bVerticalPosition_Is_Bad_Red[%d] )"},
        {scan.m_bVerticalPosition_Is_Bad_Blue[camera],
         "TRUE == ( m_ptrContScan->m_bVerticalPosition_Is_Bad_Blue[%d] )"},
        {scan.m_bAllUnder50_Red[camera], "TRUE == ( m_ptrContScan->m_bAllUnder50_Red[%d] )"},
        {scan.m_bAllUnder50_Blue[camera], "TRUE == ( m_ptrContScan->m_bAllUnder50_Blue[%d] )"},
        {r.m_dTestEndsIntensity_Combined[0] < .50,
         "TRUE == ( m_ptrCACA->m_CameraData[%d].m_dTestEndsIntensity_Combined[left] < .50 )"},
        {r.m_dTestEndsIntensity_Combined[1] < .50,
         "TRUE == ( m_ptrCACA->m_CameraData[%d].m_dTestEndsIntensity_Combined[right] < .50 )"},
    };
    bool needed = false;
    // There is no early exit: all conditions that hold are logged, so the log gives every reason
    // for the decision. One is enough, for example an end intensity of 0.49.
    for (const auto& c : conditions)
        if (c.holds) {
            std::snprintf(text, sizeof text, c.text, camera);
            Log_Msg(text);
            needed = true;
        }
    Log_Msg(needed ? "KESTRO_ANSWER_VERTICAL_POSITIONING_ROUGH_BAD" : "KESTRO_ANSWER_VERTICAL_POSITIONING_ROUGH_OK");
    return needed;
}

void CCameraAdjustment_Thread::MeasureEndWhiteLevels()
{
    CContScan& scan = *m_ptrContScan;
    const CPicture& pic = scan.m_Pic;
    const int n = CameraCount();
    const int channels = pic.IsRGB() ? 3 : 1;
    const int width = LineWidth();
    const int inch = std::max(pic.m_iResolution, 1);
    // Five hundredths of an inch in pixels, but at least 10: a resolution of 600 keeps 30 values,
    // one of 100 would keep 5 and is raised to 10.
    const int keep = std::max(inch * 5 / 100, 10);
    for (int c = 0; c < n; ++c) {
        // 256 lies above every byte value, so the first mean replaces it; if no channel yields
        // one, 256 is stored and means "not found". Over the channels the darkest mean wins.
        int left = 256, right = 256;
        for (int k = 0; k < channels; ++k) {
            int first = -1, last = -1;
            pic.FindLitRangeInCamera(c, k, 10, first, last);
            const uint8_t* plane =
                channels == 1 ? scan.m_pGreen.get() : (k == 0 ? scan.m_pRed.get() : k == 1 ? scan.m_pGreen.get() : scan.m_pBlue.get());
            if (!plane)
                continue;
            if (first >= 0) {
                const int count = std::min(inch, width - first);
                const int mean = BrightestMean(plane + first, count, keep);
                if (mean >= 0)
                    left = std::min(left, mean);
            }
            if (last >= 0) {
                // The window is the inch before the last lit pixel, that pixel excluded: last 5000
                // at a resolution of 600 covers 4400 to 4999. Near the line's start it shrinks.
                const int start = std::max(last - inch, 0);
                const int count = std::min(last, width) - start;
                const int mean = BrightestMean(plane + start, count, keep);
                if (mean >= 0)
                    right = std::min(right, mean);
            }
        }
        m_iWhiteLeft[c].store(left);
        m_iWhiteRight[c].store(right);
    }
}

void CCameraAdjustment_Thread::CheckSignal()
{
    CContScan& scan = *m_ptrContScan;
    const uint8_t* plane = Plane(scan.m_eColor, true);
    const int width = LineWidth();
    const int n = CameraCount();
    for (int c = 0; c < n; ++c) {
        const int start = scan.m_Pic.SumCameraPixels(c - 1);
        const int end = scan.m_Pic.SumCameraPixels(c);
        bool signal = false;
        // The pixels next to the camera borders are left out: a first camera of 1000 pixels is
        // searched from 10 to 988. One pixel above 1 is a signal; without a plane the camera has
        // none.
        for (int x = std::max(start + 10, 0); plane && x < std::min(end - 11, width); ++x)
            if (plane[x] > 1) {
                signal = true;
                break;
            }
        m_bCameraSignal[c].store(signal);
    }
    // Set after all cameras are stored, so that a reader who sees it finds complete results.
    m_bSignalChecked.store(true, std::memory_order_release);
}

void CCameraAdjustment_Thread::MeasureLevels()
{
    if (!m_ptrCACA || !m_ptrContScan)
        return;
    const CContScan& scan = *m_ptrContScan;
    // Gray shares index 1 with green, as it shares the plane.
    const int colour = scan.m_eColor == QLN_COLOR_RED ? 0 : scan.m_eColor == QLN_COLOR_BLUE ? 2 : 1;
    const uint8_t* plane = Plane(scan.m_eColor, true);
    const int width = LineWidth();
    const int n = CameraCount();
    const int tenth = std::max(scan.m_Pic.m_iResolution / 10, 1);
    for (int c = 0; c < n; ++c) {
        const CCameraAdjustmentCamera& r = m_ptrCACA->m_CameraData[c];
        const int from = std::max(r.m_iVisualStart, 0);
        const int to = std::min(r.m_iVisualEnd, width - 1);
        const bool visible = plane && r.m_iVisualStart >= 0 && from <= to;
        // Contrast of the fine lines: the white and gap means of the lines
        // the analysis measured, else the whole visible range.
        double sum = 0;
        int count = 0;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kCacdTableSize; ++i) {
                // Entries without a white mean or with a negative gap mean were not measured and
                // stay out of the average.
                const double w = r.m_dWhiteMean[side][i], g = r.m_dGapMean[side][i];
                if (w > 0 && g >= 0 && w + g > 0) {
                    // Contrast in percent: white 200 and gap 50 give 100 * 150 / 250 = 60.
                    sum += 100.0 * (w - g) / (w + g);
                    ++count;
                }
            }
        int minLevel = 0, lo = 255, hi = 0;
        if (visible) {
            for (int x = from; x <= to; ++x) {
                lo = std::min<int>(lo, plane[x]);
                hi = std::max<int>(hi, plane[x]);
            }
            minLevel = lo;
        }
        int reference = 0;
        if (count > 0)
            reference = static_cast<int>(sum / count);
        else if (visible && hi + lo > 0)
            reference = 100 * (hi - lo) / (hi + lo);
        // A gap brighter than its line gives a negative contrast, which ends as 0.
        m_iReferenceLevel[c].store(std::clamp(reference, 0, 100));
        m_iMinLevel[c].store(minLevel);
        for (int side = 0; side < 2; ++side) {
            int level = r.m_iWhiteLevel[side][colour];
            // Without a white level from the analysis the mean of a tenth of an inch at that end
            // of the visible range is used. At a resolution of 600 and a range of 100 to 5000
            // these are pixels 100 to 159 and 4941 to 5000. Both bounds are kept inside the range,
            // so the divisor is at least 1.
            if (level < 0 && visible) {
                const int a = side == 0 ? from : std::max(to - tenth + 1, from);
                const int b = side == 0 ? std::min(from + tenth - 1, to) : to;
                int64_t s = 0;
                for (int x = a; x <= b; ++x)
                    s += plane[x];
                level = static_cast<int>(s / (b - a + 1));
            }
            m_iLevel[c][side].store(std::max(level, 0));
        }
    }
}

void CCameraAdjustment_Thread::DetectAtacScanner()
{
    // Set before the checks, so a scanner without a name is not asked again at each request.
    m_bAtacChecked.store(true);
    CScanner* s = m_ptrContScan ? m_ptrContScan->m_ptrScanner : nullptr;
    if (!s)
        return;
    // The copy belongs to this method and is freed on both ways out. It is just tested for being
    // empty.
    char* name = s->GetScannerNameCopy();
    if (!name || !*name) {
        delete[] name;
        return;
    }
    delete[] name;
    const int model = s->InquiryPages().GetUInt8(PageC0, 65, 0);
    char section[16];
    // The settings section is named after the model byte in hexadecimal: 26 becomes "0x1A".
    std::snprintf(section, sizeof section, "0x%X", model);
    std::string value;
    ReadTestIniValue(section, "USES DLL", "Default", value);
    if (value.size() > 1000)
        value.resize(1000);
    if (IsAtacDllValue(value)) {
        m_bAtacScanner.store(true);
        // The picture set is changed for this kind of scanner alone; otherwise it keeps its value.
        m_iPictureSet.store(1);
        Log_Msg("Is ATAC scanner");
    } else {
        m_bAtacScanner.store(false);
        Log_Msg("Is not ATAC scanner");
    }
}

}  // namespace lensguide

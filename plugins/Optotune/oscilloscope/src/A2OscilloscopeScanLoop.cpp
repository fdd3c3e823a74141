// The A2 oscilloscope's continuous scan loop, its set-up, the sheet moves to
// the A2 positions, the SWU assistance and the scanner commands.
#include "optotune/oscilloscope/A2OscilloscopeScanLoop.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "camera/SidetrimCCD.h"
#include "cameraalignment/LiveGainOffset.h"
#include "cameraalignment/LiveGainOffsetData.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/kestro/KestroDialog.h"
#include "optotune/oscilloscope/OscilloscopeLoopRules.h"
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"
#include "optotune/oscilloscope/OscilloscopeScannerSteps.h"
#include "optotune/oscilloscope/OscilloscopeViews.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

namespace {
using controls::CLPFControle;

void Report(CA2_Oscilloscope_Dialog& d, int code, const char* caption)
{
    if (code != 0)
        ReportErrorCode(static_cast<QlnResult>(code), d.m_pScanner->GetHandle(), caption);
}

OscViews ViewsOf(CA2_Oscilloscope_Dialog& d) { return {d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail}; }

void HandMarkersToOverview(CA2_Oscilloscope_Dialog& d)
{
    // The overview gets a plain pointer into the scan's marker buffer and doesn't own it.
    // ReadPicture hands it over again for each picture, so a replaced buffer or a new length
    // reaches the view.
    d.m_pOverview->m_pMarkerBytes = d.m_ContScan.m_bufferMarker.get();
    d.m_pOverview->m_iMarkerCount = d.m_ContScan.m_iMarkerLength;
    d.m_pOverview->m_bMarkersOn = true;
}

// Changes the flag the scan uses and the check box together, so the two can't drift apart.
void SetPixelMask(CA2_Oscilloscope_Dialog& d, bool on)
{
    d.m_ContScan.m_bUsePixelMask = on;
    d.Check(1120, on);
}

void EnablePositions(CA2_Oscilloscope_Dialog& d, bool on)
{
    for (int id : {1110, 1111, 1112, 1114, 1178, 1121})
        d.Enable(id, on);
}

std::string Where(const char* function, int line)
{
    // A text longer than the buffer is cut at 159 characters, which a long source path can reach.
    char text[160];
    std::snprintf(text, sizeof text, "%s (%s line %d)", function, __FILE__, line);
    return text;
}

// The SWU assistance's steps on the dialog and its loop.
class A2SwuPort : public IA2SwuAssistancePort {
public:
    // The port keeps references only. StepSwuAssistance makes one on the stack for each step, so
    // it must not be kept beyond that call.
    A2SwuPort(CA2OscilloscopeScanLoop& loop, CA2_Oscilloscope_Dialog& d) : m_loop(loop), m_d(d) {}
    void ShowWait(const std::string& text) override { m_d.ShowWaitDialog(text); }
    void CloseWait() override
    {
        m_d.CloseWaitDialog();
        m_d.setFocus();
    }
    void Sleep(int ms) override { plat::SleepMs(ms); }
    int Send137(int qualifier) override { return ScanFwd_Send(m_d.m_pScanner->GetHandle(), nullptr, 0, 137, qualifier); }
    int PaperReady(int seconds) override { return m_d.m_pScanner->Q8_PaperReady(seconds, false); }
    void ReportError(int code, const std::string& caption) override { Report(m_d, code, caption.c_str()); }
    void EnableSwuButtons(bool on) override { EnablePositions(m_d, on); }
    void ResetRecord() override { m_d.m_SWU.Reset(); }
    bool LoopActive() override { return m_d.m_bLoopActive; }
    // Only asks for the stop. The call back comes from Dispatch, which sees at the end of the run
    // that the SWU step is not 0.
    void StopLoopAndCallBack() override { m_d.m_bStopRequested = true; }
    void SetStatusMask(int mask) override { m_d.m_ContScan.m_iStatusMask = mask; }
    void SetUpScanAndRun() override
    {
        // Scans only after a successful set-up; SetUpScan has already shown the error otherwise.
        if (m_loop.SetUpScan(m_d))
            m_loop.DoScan(m_d);
    }
    void SetTargetPosition(int position) override { m_d.m_iTargetPosition = position; }
    // The follow-up of a finished move sets up the scan and calls DoScan. Outside the dispatch
    // this call can therefore last as long as the loop runs.
    void MoveAndWait() override { m_loop.MoveToPosition(m_d); }
    void EnableFineTune(bool on) override { m_d.Enable(1143, on); }
    // The qualified name is needed: inside the class, the plain name would find this method
    // instead of the free function.
    void SetPixelMask(bool on) override { qln::optotune::SetPixelMask(m_d, on); }
    void ClearMissCount() override { m_d.m_iKPlateMisses = 0; }
    int ResetScanSystem() override { return m_d.m_pScanner->ResetScanSystem(); }

private:
    CA2OscilloscopeScanLoop& m_loop;
    CA2_Oscilloscope_Dialog& m_d;
};
}  // namespace

// Turns the first centres found in the blue plane into columns of the whole line. The front plate
// comes from the right-hand data and the rear one from the left-hand data. With a start column of
// 1000 and a centre of 12.6 the result is 1013. A centre that is missing or negative gives -1, and
// the return value is true only if both plates were found.
bool A2KPlateColumns(const CSidetrimCCD& k, int& front, int& rear)
{
    // The blue plane's first line, as the analysis's centre offset reads it.
    const auto& f = k.m_A2_Data__Right[2].m_dFirstCentre;
    const auto& r = k.m_A2_Data__Left[2].m_dFirstCentre;
    const double fc = f.empty() ? -1.0 : f[0];
    const double rc = r.empty() ? -1.0 : r[0];
    front = fc < 0 ? -1 : k.m_iFrontStartColumn + static_cast<int>(std::lround(fc));
    rear = rc < 0 ? -1 : k.m_iRearStartColumn + static_cast<int>(std::lround(rc));
    return front >= 0 && rear >= 0;
}

CA2OscilloscopeScanLoop::~CA2OscilloscopeScanLoop() = default;

void CA2OscilloscopeScanLoop::ResetProcessFlagsForTesting()
{
    // These flags and the start/stop table belong to the process and not to the loop object, so a
    // new object alone wouldn't start from a clean state.
    SheetMoveRetrying() = false;
    SheetMoveSkipFollowUp() = false;
    ResetFindStartStopTableForTesting();
}

void CA2OscilloscopeScanLoop::Pump()
{
    // Handlers run inside this call and can change the dialog's flags, stop the loop or close the
    // dialog. Code that goes on after it has to look at m_bAbort and m_bQuit again.
    QCoreApplication::processEvents();
    if (QCoreApplication::closingDown())
        m_bQuit = true;
}

// ---- Set-up ----

bool CA2OscilloscopeScanLoop::SetUpScan(CA2_Oscilloscope_Dialog& d)
{
    CScanner& s = *d.m_pScanner;
    const int level = A2ScanLevel(s.IsColorScanner());
    (void)s.SetRGBLevels(level, level, level, 0, 0, 0, false);
    d.m_ContScan.m_ptrScanner = d.m_pScanner;
    // The chosen colour is kept and put back around SetScanWindow, so whatever that call does to
    // m_eColor, the user's choice stays. The window itself only knows gray or RGB: red, green and
    // blue all scan in RGB.
    const int colour = d.m_ContScan.m_eColor;
    const int kind = colour == QLN_COLOR_GRAY ? static_cast<int>(ScanModeType::Gray) : static_cast<int>(ScanModeType::RGB);
    const int result = d.m_ContScan.SetScanWindow(kind);
    d.m_ContScan.m_eColor = colour;
    d.CloseWaitDialog();
    d.setFocus();
    // Both loop flags are cleared on an error, so that a later command doesn't wait for the end of
    // a loop that is not running.
    if (result != 0) {
        Report(d, result, "Cont Scan SetUpScan()");
        d.m_bStopRequested = false;
        d.m_bLoopActive = false;
        return false;
    }
    return true;
}

void CA2OscilloscopeScanLoop::SetUpAndScan(CA2_Oscilloscope_Dialog& d)
{
    // A set-up failure is shown; the loop's first read reports the state.
    (void)SetUpScan(d);
    DoScan(d);
}

// ---- The loop ----

void CA2OscilloscopeScanLoop::DoScan(CA2_Oscilloscope_Dialog& d)
{
    if (m_bInDispatch) {
        // Asked for by the dispatch's own action: the run that dispatches
        // starts the next one in its frame.
        m_bRunAgain = true;
        return;
    }
    // Connected once per loop object, however often a scan starts. With the dialog as context, the
    // connection goes when the dialog is destroyed.
    if (!m_bQuitConnected && QCoreApplication::instance()) {
        m_bQuitConnected = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &d, [this] { m_bQuit = true; });
    }
    // The depth counts runs nested in one another. Restarts asked for by a dispatch don't add to
    // it, because they come round in the loop below.
    ++m_iDepth;
    m_iMaxDepth = std::max(m_iMaxDepth, m_iDepth);
    while (RunOnce(d)) {
    }
    --m_iDepth;
}

int CA2OscilloscopeScanLoop::ReadPicture(CA2_Oscilloscope_Dialog& d)
{
    CContScan& scan = d.m_ContScan;
    const int code = scan.ReadNext();
    if (code != 0)
        return code;
    // The markers are rebuilt for each picture: code 6 for the start and stop columns of camera 0,
    // and codes 1 to 3 for the K-plate centres in the three colour planes. The K-plate centres are
    // those of the previous analysis, since SwuPass runs after the read.
    scan.ClearMarkers();
    int start = 0, stop = 0;
    if (d.m_pScanner->ReadCameraStartStop(0, &start, &stop, false) == 0) {
        scan.SetMarker(start, 6);
        scan.SetMarker(stop, 6);
    }
    if (const CSidetrimCCD* k = d.m_pKPlates.get()) {
        for (int c = 0; c < 3; ++c) {
            const auto& rear = k->m_A2_Data__Left[c].m_dFirstCentre;
            const auto& front = k->m_A2_Data__Right[c].m_dFirstCentre;
            const auto code = static_cast<uint8_t>(c + 1);
            if (!rear.empty() && rear[0] >= 0)
                scan.SetMarker(static_cast<int>(std::lround(rear[0])) + k->m_iRearStartColumn, code);
            if (!front.empty() && front[0] >= 0)
                scan.SetMarker(static_cast<int>(std::lround(front[0])) + k->m_iFrontStartColumn, code);
        }
    }
    HandMarkersToOverview(d);
    // Events are handled between reading and evaluating the picture. A handler can ask for a stop
    // or an abort here, and RunOnce tests m_bAbort right after this method returns.
    Pump();
    // No data is not an error: the caller sees from the same count that there is nothing to
    // evaluate.
    if (scan.m_Pic.m_iReceived <= 0)
        return 0;
    // Quick correction works in two phases: the first m_iBackgroundLines pictures are collected,
    // and each later one is corrected with them.
    if (m_bQuickCorrection && scan.m_iBackgroundCount >= 0) {
        if (scan.m_iBackgroundCount < scan.m_iBackgroundLines) {
            scan.AddBackgroundLine();
            // In stage 2 of the focus sequence a collected line ends the run. Dispatch then sets
            // stage 3 and sends the sheet to the focus position.
            if (d.m_iFocus33Stage == 2) {
                d.m_bPendingFocus33 = true;
                d.m_bStopRequested = true;
            }
        } else {
            scan.ApplyBackground();
        }
    }
    // Saving comes after the background correction, so the file gets the corrected line.
    if (d.m_bSaveRequested)
        SaveLightProfile(d);
    if (d.m_bFirstPicture) {
        // The views take the line's length with its data (RedrawProfiles).
        d.m_bFirstPicture = false;
        // The camera borders are taken from the picture itself and are thus only known once a
        // picture has arrived.
        int borders[controls::kSegmentEnds];
        scan.m_Pic.GetCameraBorders(borders, controls::kSegmentEnds);
        ViewCameraStartAndEnd(ViewsOf(d), scan.m_iSelectedCamera, borders);
    }
    return 0;
}

void CA2OscilloscopeScanLoop::PaperKeys(CA2_Oscilloscope_Dialog& d)
{
    if (!d.m_bPaperKeysActive || d.m_pPaperKeys == nullptr)
        return;
    CScanner& s = *d.m_pScanner;
    GhostKey& forward = d.m_pPaperKeys->m_keyForward;
    GhostKey& backward = d.m_pPaperKeys->m_keyBackward;
    // The keys only leave requests, and the scanner commands are sent here, between two pictures.
    // Each request is cleared before its command, so it is carried out once. Press is handled
    // before release: a short click that leaves both requests in one pass starts the paper and
    // then stops it.
    if (forward.m_bPressRequest) {
        forward.m_bPressRequest = false;
        Log_Msg("PaperForward(true);");
        (void)s.PaperForward(true);
    }
    if (forward.m_bReleaseRequest) {
        forward.m_bReleaseRequest = false;
        Log_Msg("PaperForward(false);");
        (void)s.PaperForward(false);
    }
    if (backward.m_bPressRequest) {
        backward.m_bPressRequest = false;
        Log_Msg("PaperBackward(true);");
        (void)s.PaperBackward(true);
    }
    if (backward.m_bReleaseRequest) {
        backward.m_bReleaseRequest = false;
        Log_Msg("PaperBackward(false);");
        (void)s.PaperBackward(false);
    }
}

bool CA2OscilloscopeScanLoop::ReadError(CA2_Oscilloscope_Dialog& d, int code)
{
    CScanner& s = *d.m_pScanner;
    const bool type7or8 = s.IsType7Or8();
    // Types 7 and 8 scan on after a read error: the loop stays active (and a
    // stop asked for stays asked for), so that the handlers keep leaving
    // their actions to it instead of starting a loop inside this one.
    if (!type7or8) {
        d.m_bStopRequested = false;
        d.m_bLoopActive = false;
    }
    if (type7or8) {
        // The continuous scan has put the sense code in place of a CHECK
        // CONDITION already; this resolves one it has not.
        s.GetRealError(code);
        // This one code is logged and dropped on types 7 and 8: no message is shown and the loop
        // goes on.
        if (code == 0x2C00) {
            Log_Msg("Removing error 0x2C00 Incorrect scanner status");
            code = 0;
        }
    }
    if (code != 0) {
        const std::string text = "CA2_Oscilloscope_Dialog::DoScan. ErrorNo=" + std::to_string(code) + "\n\n" +
                                 ComposeErrorMessage(static_cast<QlnResult>(code), true);
        Log_Msg(text);
        plat::Notify(plat::NotifyKind::Error, d.windowTitle().toStdString(), text);
    }
    // On the other types a read error closes the dialog. The result false makes RunOnce leave at
    // once, without stopping the scan or dispatching a waiting action.
    if (!type7or8) {
        d.CloseAtOnce();
        return false;
    }
    return true;
}

bool CA2OscilloscopeScanLoop::RunOnce(CA2_Oscilloscope_Dialog& d)
{
    ++m_iRuns;
    CScanner& s = *d.m_pScanner;
    m_uStartTick = plat::TickCount();
    m_dPicturesPerSecond = 0.0;
    // While this is set, handlers don't act themselves but leave a pending flag and ask for a
    // stop; Dispatch carries the action out.
    d.m_bLoopActive = true;
    const bool a2 = d.m_ContScan.m_ptrScanner && d.m_ContScan.m_ptrScanner->IsType3Or8Or9();
    std::string program;
    // The stitch wires are measured if the file lies in the program folder or the SCA box is
    // ticked. It is settled once per run, so a file added later counts from the next run.
    d.m_bOapMode = (GetProgramPath(program) && std::filesystem::exists(program + "Brisel.OAP")) || d.m_bSCA;
    PictureRate rate;
    const OscViews views = ViewsOf(d);
    // Held in an optional so that the pacing can be ended before the dispatch, whose action may
    // change or reload the views.
    std::optional<CPacedViews> paced(std::in_place, m_ViewPacer,
                                     std::initializer_list<controls::CLPFControle*>{views.overview, views.left, views.right},
                                     m_bPaceViews);
    while (!d.m_bStopRequested) {
        paced->BeginPass();
        // An abort leaves without touching the loop flags and without a dispatch. It is tested
        // again after each point where events have been handled.
        if (d.m_bAbort)
            return false;
        if (m_bQuit) {
            d.m_bLoopActive = false;
            d.m_bStopRequested = false;
            return false;
        }
        // 2. No picture while a paper key is held.
        const bool held = d.m_bPaperKeysActive && d.m_pPaperKeys &&
                          (d.m_pPaperKeys->m_keyForward.m_bPressed || d.m_pPaperKeys->m_keyBackward.m_bPressed);
        bool read = false;
        // While a paper key is held no picture is read, but the pass goes on: the key requests are
        // still sent and events are still handled, or the release would never be noticed.
        if (!held) {
            m_iLastResult = ReadPicture(d);
            read = true;
        }
        if (d.m_bAbort)
            return false;
        // 3.
        PaperKeys(d);
        // 4. A read error is shown once, when it is read.
        if (read && m_iLastResult != 0) {
            const int code = m_iLastResult;
            m_iLastResult = 0;
            if (!ReadError(d, code))
                return false;
            // After an error that types 7 and 8 survive, the measurements are left out for this
            // pass, while the redraw and the event handling still take place.
            read = false;
        }
        // The measurements below need received data and a line length. Their order matters in
        // places: FocusTestPass, for example, can replace the green curve that MtfPass has just
        // set or cleared.
        const bool data = read && d.m_ContScan.m_Pic.m_iReceived > 0 && d.m_ContScan.m_iLineLength > 0;
        if (data) {
            // 5.
            LiveGainOffset(d);
            // 6.
            if (d.m_bFindStartStop)
                d.FindStartStop();
            // 7.
            if (a2)
                SwuPass(d);
            // 8.
            if (d.m_bOapMode)
                StitchWires(d);
            // 9.
            MtfPass(d);
            // 10.
            static const char* const kNames[] = {"RED", "GREEN", "BLUE", "GREEN", "GRAY"};
            // The index is the colour number, where 4 is gray; clamping keeps an unexpected value
            // inside the table.
            d.SetText(1117, kNames[std::clamp(d.m_ContScan.m_eColor, 0, 4)]);
            // 11.
            rate.OnPicture(true, d.m_ContScan.m_iLineLength);
            m_dPicturesPerSecond = rate.Rate();
            // 12.
            if (LogPassLine(d.m_ContScan))
                d.Check(1126, false);
            // 13.
            FocusTestPass(d);
            // 14.
            d.SetText(1092, rate.Text());
            // 15.
            if (d.m_bRGB)
                ShowColourCurves(d.m_ContScan, {d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail});
            ++m_iPictures;
        }
        // 16.
        d.RedrawProfiles();
        if (m_onPass)
            m_onPass(d);
        Pump();
        if (d.m_bAbort)
            return false;
        // 17.
        if (d.m_bViewModeRefresh) {
            // The flag is cleared before the mode is applied, so a request made meanwhile isn't
            // lost.
            d.m_bViewModeRefresh = false;
            ApplyDetailMode(d);
        }
    }
    // End of the loop.
    paced.reset();
    d.ShowWaitDialog(OscString(633));
    (void)d.m_ContScan.StopScan();
    // Both flags have to be cleared before the dispatch. The handlers it calls would otherwise see
    // an active loop and ask for another stop instead of acting.
    d.m_bStopRequested = false;
    d.m_bLoopActive = false;
    (void)s;
    return Dispatch(d);
}

bool CA2OscilloscopeScanLoop::Dispatch(CA2_Oscilloscope_Dialog& d)
{
    m_bRunAgain = false;
    // From here to the end of the method a call of DoScan only sets m_bRunAgain. The guard object
    // resets the flag on each way out, the early one for the exit included.
    m_bInDispatch = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_bInDispatch};
    if (d.m_bExitPending) {
        d.OnCancel();
        return false;
    }
    // At most one action is carried out per end of a run. The others keep their flags and wait for
    // the next end, so the order is a priority. An SWU step comes before the sheet moves, which is
    // why the move handlers call AbortSwuAssistance first: it sets the step to 0 and clears the
    // way.
    if (d.m_bCorrectionPending) {
        OnExecuteCorrectionButton(d);
    } else if (d.m_SWU.m_iSwuStep != 0) {
        StepSwuAssistance(d);
    } else if (d.m_bMovePending) {
        MoveToPosition(d);
    } else if (d.m_bPendingFocus33) {
        d.m_bPendingFocus33 = false;
        d.m_iFocus33Stage = 3;
        OnFocus33(d);
    } else if (d.m_bAdjustPatternPending) {
        OnAdjustPattern(d);
    } else if (d.m_bRestartRequested) {
        d.m_bRestartRequested = false;
        SetUpAndScan(d);
    } else if (d.m_bDpiChangePending) {
        ChangeDpiMode(d);
        SetUpAndScan(d);
    } else if (d.m_bStartPositionPending) {
        OnStartPosition(d);
    } else if (d.m_bLightRestartRequested) {
        d.m_bLightRestartRequested = false;
        SetUpAndScan(d);
    }
    // True only if the action asked for a scan. DoScan then starts the next run in its own frame,
    // so the stack doesn't grow with each restart.
    return m_bRunAgain && !d.m_bAbort && !m_bQuit;
}

void CA2OscilloscopeScanLoop::ChangeDpiMode(CA2_Oscilloscope_Dialog& d)
{
    d.m_bDpiChangePending = false;
    (void)d.m_pScanner->CIS_SelectModeForDPI(d.m_iNewDpiMode);
    // The focus test holds on to the scan of the old resolution, so it is dropped and made anew
    // after the mode has been selected.
    if (d.m_pFocusTest) {
        d.m_pFocusTest.reset();
        d.m_ContScan.m_Pic.Free();
        CreateFocusTest(d);
    }
    d.m_ContScan.FreeBuffers();
    // The views lose their profile data in the same stretch as the buffers, with no event handling
    // in between. No repaint can come while a view still refers to a line that has been freed.
    for (CLPFControle* v : {d.m_pRightReference, d.m_pLeftReference, d.m_pRightDetail, d.m_pLeftDetail, d.m_pOverview})
        v->SetProfileData(nullptr, 0, false);
    // The first picture in the new mode has other camera borders, so ReadPicture has to read them
    // again and the detail mode has to be applied again.
    d.m_bFirstPicture = true;
    d.m_bViewModeRefresh = true;
}

// ---- The loop's measurements ----

void CA2OscilloscopeScanLoop::LiveGainOffset(CA2_Oscilloscope_Dialog& d)
{
    // Runs only while the G/O box has created the object, and only with more than 1000 lines
    // received.
    if (!d.m_p3X || d.m_ContScan.m_Pic.m_iReceived <= 1000)
        return;
    C3X& x = *d.m_p3X;
    (void)x.DoLiveGainOffset(d.m_ContScan);
    if (!x.m_pLiveGainOffset)
        return;
    // Stays 0 when there is no data for the mode, which gives the step limit of 30 in
    // LiveGainOffsetStepLimit.
    int modeValue = 0;
    if (CLiveGainOffset_Data* data = x.m_pLiveGainOffset->GetModeData(d.m_ContScan))
        modeValue = data->m_iCallDelay[d.m_ContScan.m_Pic.m_PicData == PIC_GRAY ? 0 : 1];
    if (LiveGainOffsetFinished(x.m_pLiveGainOffset->m_iCall_Do, modeValue, x.GetLiveGainOffsetResult(d.m_ContScan))) {
        // The measurement ends itself by deleting its object and clearing the box. The reference x
        // is invalid from here on.
        d.m_p3X.reset();
        d.Check(1179, false);
        d.m_bLiveGainOffset = false;
    }
}

bool CA2OscilloscopeScanLoop::KPlatePositions(CA2_Oscilloscope_Dialog& d, int& front, int& rear)
{
    // The caller must have created m_pKPlates. Each call analyses the current picture and counts
    // it, and a picture in which one of the plates is missing is counted a second time, among the
    // failures.
    CSidetrimCCD& k = *d.m_pKPlates;
    (void)k.AnalysePicture(d.m_ContScan);
    ++k.m_iAnalysedPictures;
    d.m_SWU.m_iReferenceColumn = k.m_iRearStartColumn;
    const bool both = A2KPlateColumns(k, front, rear);
    if (!both)
        ++k.m_iPicturesWithoutKPlates;
    return both;
}

void CA2OscilloscopeScanLoop::SwuPass(CA2_Oscilloscope_Dialog& d)
{
    CSWUMeasurement& swu = d.m_SWU;
    const bool newScanner = d.m_pScanner->GetGeneration() >= 10;
    int front = -1, rear = -1;
    // Chooses the measurement by the step the assistance has reached: step 2 samples the SWU and
    // K-plate 1, step 6 samples K-plate 2, and step 8 measures live. In other steps, as between
    // the moves, nothing is measured. Scanners from generation 10 on find the plates with
    // CSidetrimCCD, older ones by their edges.
    switch (swu.m_iSwuStep) {
    case 2:
        d.m_pFocusTest.reset();
        if (swu.MeasureSwu())
            swu.AddSwuSample();
        if (newScanner) {
            // Made with the first picture that needs it and kept, so the counters run over all
            // pictures of the step and not over one.
            if (!d.m_pKPlates) {
                d.m_pKPlates = std::make_unique<CSidetrimCCD>();
                d.m_pKPlates->m_pScanner = d.m_pScanner;
                d.m_pKPlates->m_iAnalysedPictures = 0;
                d.m_pKPlates->m_iPicturesWithoutKPlates = 0;
            }
            if (KPlatePositions(d, front, rear))
                swu.AddKPlate1Sample(front, rear);
            else
                ++d.m_iKPlateMisses;
        } else if (swu.MeasureKPlateEdges()) {
            // The K-plate 1 width the K-plate difference and the corrected
            // position divide by: the edge measurement, as step 6 takes the
            // K-plate 2 width on these scanners.
            swu.AddKPlate1Sample();
        }
        d.ApplySwuLoopDecision();
        break;
    case 4: d.ApplySwuLoopDecision(); break;
    case 6:
        if (!newScanner) {
            if (swu.MeasureKPlateEdges())
                swu.AddKPlate2Sample();
        } else if (d.m_pKPlates && KPlatePositions(d, front, rear) && front > 0 && rear > 0) {
            // Column 0 is refused here, although KPlatePositions accepts it: a K-plate 2 sample
            // needs both columns above 0.
            swu.AddKPlate2Sample(front, rear);
        }
        d.ApplySwuLoopDecision();
        break;
    case 8:
        if (!newScanner) {
            if (swu.MeasureSwu())
                swu.LiveStep();
        } else if (d.m_pKPlates) {
            // The counts of both sides start at 0 for each picture, so the live value follows the
            // sheet and isn't held back by earlier pictures.
            for (auto& side : {&d.m_pKPlates->m_A2_Data__Left, &d.m_pKPlates->m_A2_Data__Right})
                for (CA2EdgeData& data : *side)
                    data.m_iCount = 0;
            if (KPlatePositions(d, front, rear) && front > 0 && rear > 0)
                swu.AddLiveSample(front, rear);
        }
        // The deviation builds on the corrected position, so the order of the conditions matters.
        // Results reach the host only in the scan width view and only if it has supplied both
        // settings and a result buffer.
        if (swu.ComputeCorrectedPosition() && swu.ComputeDeviationResult() && d.IsChecked(1104) &&
            d.m_ptrSettings && d.m_ptrResults) {
            (void)swu.ComputeCentreOffset();
            StoreSwuResults(d.m_ptrResults, swu.GetDeviation(), swu.GetCentre());
        }
        d.m_pSwuControl->Redraw();
        break;
    default: break;
    }
}

void CA2OscilloscopeScanLoop::StitchWires(CA2_Oscilloscope_Dialog& d)
{
    if (!d.m_SCA.Measure(d.m_ContScan))
        return;
    if (d.m_pLeftDetail->m_bShowTextLabel) {
        // The texts are composed only when the left view shows them; the wires are marked in the
        // overview in either case.
        d.m_SCA.ComposeText();
        (void)HandStitchWireTexts(d.m_SCA, *d.m_pLeftDetail);
    }
    MarkStitchWires(d.m_ContScan, d.m_SCA, *d.m_pOverview);
    if (d.m_bFactoryMode)
        d.Show(1116, true);
}

void CA2OscilloscopeScanLoop::MtfPass(CA2_Oscilloscope_Dialog& d)
{
    CLPFControle& o = *d.m_pOverview;
    if (!m_bMtf || !d.m_ptrRGB_MTF) {
        // The curve pointers lead into vectors of the MTF object. They are cleared as soon as the
        // MTF is off, so the overview doesn't draw from an object that has been deleted.
        o.m_pCurveRed = o.m_pCurveGreen = o.m_pCurveBlue = nullptr;
        return;
    }
    CMTFPatternTest& mtf = *d.m_ptrRGB_MTF;
    const bool gray = d.m_ContScan.m_eColor == QLN_COLOR_GRAY;
    // -1 means that the range hasn't been read yet. If the scanner doesn't answer, it stays so and
    // the next picture tries again.
    if (mtf.m_iRangeStart[0] == -1) {
        int start = -1, stop = -1;
        if (d.m_pScanner->ReadCameraStartStop(0, &start, &stop, false) == 0) {
            mtf.m_iRangeStart[0] = start;
            mtf.m_iRangeEnd[0] = stop;
        }
    }
    // A gray scan has only one line, which is taken as the green one; red and blue are passed as
    // null.
    mtf.m_pRedLine = gray ? nullptr : d.m_ContScan.GetColorBuffer(0);
    mtf.m_pGreenLine = d.m_ContScan.GetColorBuffer(1);
    mtf.m_pBlueLine = gray ? nullptr : d.m_ContScan.GetColorBuffer(2);
    mtf.m_iCameraCount = d.m_pScanner->GetCameraCount();
    mtf.m_pPicture = &d.m_ContScan.m_Pic;
    if (!mtf.Run())
        return;
    const int length = d.m_ContScan.m_iLineLength;
    // A curve is handed over only if it covers the whole line. The overview would otherwise read
    // past the end of a shorter vector, for instance right after a change of the line length.
    auto curve = [length](const std::vector<uint8_t>& line) -> const uint8_t* {
        return static_cast<int>(line.size()) >= length && length > 0 ? line.data() : nullptr;
    };
    o.m_pCurveRed = curve(mtf.m_MtfRed);
    o.m_pCurveGreen = curve(mtf.m_MtfGreen);
    o.m_pCurveBlue = curve(mtf.m_MtfBlue);
    o.m_pBandPass = curve(mtf.m_PassBand);
    o.m_iGreenLevel = mtf.m_iMinLimit;
    o.m_iUpperLevel = mtf.m_iWhite;
    o.m_iLowerLevel = mtf.m_iBlack;
    if (d.m_bSwuDisplayActive)
        d.m_pSwuControl->Redraw();
}

void CA2OscilloscopeScanLoop::FocusTestPass(CA2_Oscilloscope_Dialog& d)
{
    if (!d.m_pFocusTest)
        return;
    CFocusTest& focus = *d.m_pFocusTest;
    const bool any = CalculateFocusColours(focus, d.m_ContScan, d.m_ptrRGB_MTF.get());
    const int length = d.m_ContScan.m_iLineLength;
    // Runs after MtfPass and takes over the green curve when the focus curve is chosen.
    if (d.m_bFocusCurve && static_cast<int>(focus.m_FocusCurveBytes.size()) >= length && length > 0)
        d.m_pOverview->m_pCurveGreen = focus.m_FocusCurveBytes.data();
    std::string text;
    // The report is calculated only if colours were evaluated. With markers on it is still
    // calculated, but the text on the dialog is left alone.
    if (any && focus.CalculateAndReport(text, false) && !d.m_bMarkers)
        d.SetText(1116, text);
}

void CA2OscilloscopeScanLoop::SaveLightProfile(CA2_Oscilloscope_Dialog& d)
{
    d.m_bSaveRequested = false;
    const bool mtf = m_bMtf && d.m_ptrRGB_MTF;
    SaveLightProfileFile(&d, d.m_ContScan, ViewsOf(d), mtf ? d.m_ptrRGB_MTF.get() : nullptr,
                         d.m_pFocusTest ? d.m_pFocusTest->m_strText : std::string(),
                         "CA2_Oscilloscope_Dialog::SaveLightProfile()");
}

// ---- The sheet moves ----

void CA2OscilloscopeScanLoop::MoveToPosition(CA2_Oscilloscope_Dialog& d)
{
    CScanner& s = *d.m_pScanner;
    // MoveSheetAndWait does the moving and calls these steps back. The pump keeps the dialog alive
    // during the wait and ends it when the application quits.
    SheetMoveSteps steps;
    steps.instead = [&d] {
        d.m_bMovePending = false;
        return false;
    };
    steps.pump = [this] {
        Pump();
        return m_bQuit;
    };
    steps.enableExit = [&d](bool on) { d.Enable(2, on); };
    steps.followUp = [this, &d] {
        // Stages 1 and 3 belong to the quick focus sequence. After the first move, stage 2 lets
        // OnFocus33 start the quick correction. After the second, the sequence is over and the MTF
        // is switched on before the normal scan starts.
        if (d.m_iFocus33Stage == 1) {
            d.m_iFocus33Stage = 2;
            OnFocus33(d);
            return;
        }
        if (d.m_iFocus33Stage == 3) {
            d.m_iFocus33Stage = 0;
            d.Check(1130, true);
            OnMtf(d);
        }
        (void)SetUpScan(d);
        d.CloseWaitDialog();
        d.setFocus();
        DoScan(d);
    };
    MoveSheetAndWait(s, d.m_iTargetPosition, steps);
    d.CloseWaitDialog();
    d.setFocus();
}

void CA2OscilloscopeScanLoop::OnGotoWhite(CA2_Oscilloscope_Dialog& d)
{
    AbortSwuAssistance(d);
    d.ShowWaitDialog(OscString(633));
    // The target is stored before the loop is looked at. If the loop runs, the move waits for its
    // end, and MoveToPosition reads the target from here.
    d.m_iTargetPosition = 2400;
    if (d.m_bLoopActive) {
        d.m_bStopRequested = true;
        d.m_bMovePending = true;
        d.Enable(2, true);
        return;
    }
    MoveToPosition(d);
    d.CloseWaitDialog();
}

void CA2OscilloscopeScanLoop::OnGotoEnd(CA2_Oscilloscope_Dialog& d)
{
    // Works like OnGotoWhite with another target: ending the assistance first keeps its step from
    // taking precedence over the move in Dispatch.
    AbortSwuAssistance(d);
    d.ShowWaitDialog(OscString(633));
    d.m_iTargetPosition = 28800;
    if (d.m_bLoopActive) {
        d.m_bStopRequested = true;
        d.m_bMovePending = true;
        d.Enable(2, true);
        return;
    }
    MoveToPosition(d);
    d.CloseWaitDialog();
}

void CA2OscilloscopeScanLoop::OnFocus33(CA2_Oscilloscope_Dialog& d)
{
    AbortSwuAssistance(d);
    d.ShowWaitDialog(OscString(633));
    // In factory mode with the uncorrected profile, one click runs a sequence. Stage 0 moves to
    // 1200 as stage 1, the follow-up enters stage 2, and quick correction collects a line there.
    // Dispatch then sets stage 3, which moves to 6000, and the follow-up switches on the MTF and
    // goes back to stage 0. In all other cases the sheet goes straight to 6000.
    const bool quickSequence = d.m_bFactoryMode && d.IsChecked(1001);
    if (quickSequence && d.m_iFocus33Stage == 0) {
        d.m_iFocus33Stage = 1;
        d.m_iTargetPosition = 1200;
    } else if (quickSequence && d.m_iFocus33Stage == 2) {
        d.Check(1129, true);
        // The box is ticked first because OnQuickCorrect reads its state from the control.
        OnQuickCorrect(d);
        SetUpAndScan(d);
        return;
    } else {
        d.m_iTargetPosition = 6000;
    }
    if (d.m_bLoopActive) {
        d.m_bStopRequested = true;
        d.m_bMovePending = true;
        d.Enable(2, true);
        return;
    }
    MoveToPosition(d);
}

void CA2OscilloscopeScanLoop::OnAdjustPattern(CA2_Oscilloscope_Dialog& d)
{
    // With the flag set this is the second call, made by Dispatch after the loop has ended. The
    // assistance was ended and the wait dialog shown in the first call.
    if (!d.m_bAdjustPatternPending) {
        AbortSwuAssistance(d);
        d.ShowWaitDialog(OscString(633));
    }
    if (d.m_bLoopActive) {
        d.m_bStopRequested = true;
        d.m_bAdjustPatternPending = true;
        d.Enable(2, true);
        return;
    }
    d.m_bAdjustPatternPending = false;
    CScanner& s = *d.m_pScanner;
    // Scanners before generation 10 get a single command and scan on. Newer ones are reset and
    // given a second before the sheet is moved to the pattern position.
    if (s.GetGeneration() < 10) {
        if (ScanFwd_Send(s.GetHandle(), nullptr, 0, 137, 1) != 0)
            Report(d, s.GetRealError(), "OnBnClickedButtonA2PositionFocus()");
        SetUpAndScan(d);
        d.CloseWaitDialog();
        return;
    }
    (void)s.ResetScanSystem();
    plat::SleepMs(1000);
    d.m_iTargetPosition = -1680;
    MoveToPosition(d);
}

void CA2OscilloscopeScanLoop::OnStartPosition(CA2_Oscilloscope_Dialog& d)
{
    // As in OnAdjustPattern, the flag tells the click from the later call by Dispatch.
    if (!d.m_bStartPositionPending) {
        AbortSwuAssistance(d);
        d.ShowWaitDialog(OscString(633));
    }
    if (d.m_bLoopActive) {
        // Only the pending flag: the loop's end loads the sheet.
        d.m_bStopRequested = true;
        d.m_bStartPositionPending = true;
        d.Enable(2, true);
        return;
    }
    d.m_bStartPositionPending = false;
    d.m_iTargetPosition = 0;
    MoveToPosition(d);
}

// ---- SWU assistance ----

void CA2OscilloscopeScanLoop::OnSwu(CA2_Oscilloscope_Dialog& d)
{
    if (d.m_SWU.m_iSwuStep == 8) {
        // The live step ends the assistance: the scanner's steps of the
        // abort, then the table's step 8 (back to 0, scanning on). While the
        // loop runs, it restarts in its own frame.
        AbortSwuAssistance(d);
        d.m_ContScan.m_iStatusMask = 0xFD00;
        if (d.m_bLoopActive) {
            d.m_bStopRequested = true;
            d.m_bLightRestartRequested = true;
        } else {
            SetUpAndScan(d);
        }
        return;
    }
    // The SWU is measured on the uncorrected profile. Correction, quick correction, focus test and
    // MTF are all switched off and the colour is set to green before the first step.
    if (d.IsChecked(1003)) {
        d.Check(1001, true);
        d.Check(1003, false);
        m_bQuickCorrection = false;
        d.Check(1129, false);
        d.m_pFocusTest.reset();
        d.m_ContScan.m_eColor = QLN_COLOR_GREEN;
        SyncColourButtons(d);
        // In Dispatch this request ranks behind the SWU steps, so it doesn't interrupt the
        // assistance that starts below.
        d.m_bRestartRequested = true;
        d.m_ContScan.FreeBackground();
        d.Check(1130, false);
        OnMtf(d);
    }
    StepSwuAssistance(d);
}

void CA2OscilloscopeScanLoop::StepSwuAssistance(CA2_Oscilloscope_Dialog& d)
{
    A2SwuPort port(*this, d);
    // The step is passed by reference, so the step machine advances the very number that SwuPass
    // and Dispatch read.
    StepA2SwuAssistance(d.m_SWU.m_iSwuStep, port);
}

void CA2OscilloscopeScanLoop::AbortSwuAssistance(CA2_Oscilloscope_Dialog& d)
{
    // The scanner's part is done only if a step is under way; the MTF part below runs in either
    // case. A caller can thus use this method without asking first whether the assistance is on.
    if (d.m_bPainted && d.m_SWU.m_iSwuStep != 0) {
        CScanner& s = *d.m_pScanner;
        (void)s.StopScan();
        d.m_ContScan.m_iStatusMask = 0xFD00;
        // Set to 0 before the waiting and the redraw, so that nothing that looks at the step from
        // here on takes the assistance for active.
        d.m_SWU.m_iSwuStep = 0;
        plat::SleepMs(500);
        (void)s.Q8_PaperReady(90, false);
        (void)s.Adjust().Disable(AdjustWait);
        plat::SleepMs(500);
        d.m_pSwuControl->Redraw();
        d.CloseWaitDialog();
        d.setFocus();
    }
    // The SWU display shows the MTF while it is on.
    if (m_bMtf) {
        // OnMtf and OnQuickCorrect read the boxes, so each box has to be cleared before its
        // handler is called. Quick correction ends along with the MTF and its background is freed.
        d.Check(1130, false);
        OnMtf(d);
        d.Check(1129, false);
        OnQuickCorrect(d);
    }
}

// ---- Correction ----

void CA2OscilloscopeScanLoop::RunCorrectionThread(CA2_Oscilloscope_Dialog& d)
{
    // Stays here until the correction is done. The pump callback keeps events running, and the
    // text callback writes the progress into the wait dialog, which may be gone by then and is
    // therefore tested each time.
    const int result = m_Correction.Run(
        *d.m_ContScan.m_ptrScanner, OscString(633), [this] { Pump(); },
        [&d](const std::string& text) {
            if (d.m_pWaitDialog) {
                d.m_pWaitDialog->m_strText = text;
                d.m_pWaitDialog->OnInitDialog();
                d.m_pWaitDialog->setFocus();
            }
        });
    Report(d, result, "OnExecuteCorrectionButton 0 (3)");
}

void CA2OscilloscopeScanLoop::OnExecuteCorrectionButton(CA2_Oscilloscope_Dialog& d)
{
    // Events are handled during the correction, so the button could start a second one inside the
    // first. The entry object refuses that.
    CCorrectionEntry entry(m_bInCorrection);
    if (entry.Refused())
        return;
    AbortSwuAssistance(d);
    if (!d.m_bPainted)
        return;
    for (int id : {2, 1106, 1107})
        d.Enable(id, false);
    // While the loop runs, only the request is stored, and the controls are enabled again because
    // nothing has started yet. Dispatch calls this method a second time, and that call does the
    // work.
    if (d.m_bLoopActive) {
        d.m_bStopRequested = true;
        d.m_bCorrectionPending = true;
        for (int id : {2, 1106, 1107})
            d.Enable(id, true);
        return;
    }
    d.m_bCorrectionPending = false;
    entry.Enter();
    d.ShowWaitDialog("");
    CScanner& s = *d.m_pScanner;
    const bool cis = s.InquiryPages().GetFlag(PageC1, 124, 0, false);
    const bool gray = d.m_ContScan.m_eColor == QLN_COLOR_GRAY;
    if (d.IsChecked(1003)) {
        if (cis) {
            AddList list;
            s.InitCalculations(&list);
            list.entry[2] = true;
            (void)s.EnableCalculations(&list, Where("CA2_Oscilloscope_Dialog::OnExecuteCorrectionButton", __LINE__));
        }
        // Quick correction and the scanner's own correction exclude each other: OnQuickCorrect
        // turns itself off and frees its background.
        d.Check(1129, false);
        OnQuickCorrect(d);
        d.m_bMarkers = false;
        if (!d.m_pFocusTest)
            CreateFocusTest(d);
        // If the operator declines, nothing is corrected and no scan is started, but the dialog
        // gets its controls back.
        if (!ConfirmExtendedThicknessOff(s)) {
            d.CloseWaitDialog();
            d.setFocus();
            for (int id : {2, 1106, 1107})
                d.Enable(id, true);
            return;
        }
        if (d.m_pWaitDialog)
            d.m_pWaitDialog->setFocus();
        // Lets the wait dialog paint itself before the correction begins.
        Pump();
        if (d.m_pWaitDialog) {
            d.m_pWaitDialog->m_strText = OscString(633) + "\n0.00";
            d.m_pWaitDialog->OnInitDialog();
        }
        RunCorrectionThread(d);
        // A corrected profile is shown in blue and an uncorrected one in green. A gray scan keeps
        // its colour, because a change there would need another scan window.
        if (!gray) {
            d.m_ContScan.m_eColor = QLN_COLOR_BLUE;
            Log_Msg("Blue 6\t");
        }
        d.RedrawProfiles();
        SyncColourButtons(d);
        if (d.m_bFactoryMode)
            d.Enable(1130, true);
        d.m_ContScan.m_bCorrected = true;
    } else {
        if (cis) {
            AddList list;
            s.InitCalculations(&list);
            list.entry[2] = false;
            (void)s.EnableCalculations(&list, Where("CA2_Oscilloscope_Dialog::OnExecuteCorrectionButton", __LINE__));
        }
        // The other direction: the scanner's correction is switched off, and in factory mode the
        // MTF goes with it, as it needs a corrected profile.
        d.m_bMarkers = d.m_pOverview->m_bMarkersOn;
        (void)d.m_ContScan.m_ptrScanner->Adjust().Disable(AdjustNoWait);
        d.m_ContScan.m_bCorrected = false;
        if (d.m_bFactoryMode) {
            d.Enable(1130, false);
            d.Check(1130, false);
            OnMtf(d);
        }
        if (!gray)
            d.m_ContScan.m_eColor = QLN_COLOR_GREEN;
        Log_Msg("green 8");
        d.RedrawProfiles();
        SyncColourButtons(d);
    }
    (void)SetUpScan(d);
    for (int id : {2, 1106, 1107})
        d.Enable(id, true);
    d.CloseWaitDialog();
    // The entry has to be left before the scan starts. DoScan can last until the loop ends, and
    // the button would be refused all that time.
    entry.Leave();
    DoScan(d);
}

// ---- Commands ----

void CA2OscilloscopeScanLoop::OnCommand(CA2_Oscilloscope_Dialog& d, int id)
{
    switch (id) {
    case 1078: OnColour(d, QLN_COLOR_RED); return;
    case 1079: OnColour(d, QLN_COLOR_GREEN); return;
    case 1080: OnColour(d, QLN_COLOR_BLUE); return;
    case 1098: OnColour(d, QLN_COLOR_GRAY); return;
    case 1084: OnCamera(d, 0); return;
    case 1085: OnCamera(d, 1); return;
    case 1086: OnCamera(d, 2); return;
    case 1087: OnCamera(d, 3); return;
    case 1100: OnCamera(d, 4); return;
    case 1101: OnCamera(d, 5); return;
    // The ids of the last two cameras are swapped against their order: 1145 is camera 6 and 1144
    // is camera 7, as in A2RadioGroups.
    case 1145: OnCamera(d, 6); return;
    case 1144: OnCamera(d, 7); return;
    case 1002: OnDpiButton(d, 0); return;
    case 1004: OnDpiButton(d, 1); return;
    case 1005: OnDpiButton(d, 2); return;
    case 1103:
    case 1104:
    case 1176:
        // A radio button also reports when it loses its tick. Acting only on the checked one keeps
        // the mode from being applied twice.
        if (d.IsChecked(id))
            ApplyDetailMode(d);
        return;
    case 1106:
    case 1107: OnMotor(d, id); return;
    case 1111: OnAdjustPattern(d); return;
    case 1112: OnGotoEnd(d); return;
    case 1114: OnFocus33(d); return;
    case 1178: OnStartPosition(d); return;
    case 1121: OnGotoWhite(d); return;
    case 1143:
    case 1147: OnSwu(d); return;
    case 1174: OnTest(d); return;
    case 1129: OnQuickCorrect(d); return;
    case 1130: OnMtf(d); return;
    case 1131:
    case 1132: OnMtfEdit(d, id); return;
    case 1138:
    case 1140: ApplyAverageCount(d); return;
    case 1139:
        // CreateFocusTest makes nothing outside factory mode unless the model is '$', so the
        // pointer is tested again afterwards.
        if (!d.m_pFocusTest)
            CreateFocusTest(d);
        if (d.m_pFocusTest)
            d.m_bFocusCurve = d.IsChecked(1139);
        return;
    case 1141:
        // The gamma setting takes part in the scan set-up, so the loop is stopped and set up
        // again. The flag is in place in time, because the loop goes on only after this handler
        // has returned.
        d.m_bRestartRequested = true;
        d.m_bStopRequested = true;
        d.m_ContScan.m_bGamma22 = d.IsChecked(1141);
        return;
    case 1146:
        d.m_bSCA = d.IsChecked(1146);
        if (d.m_bSCA) {
            // Switched on at once, so a running loop measures the stitch wires from its next pass.
            // Clearing the box counts from the next run, when RunOnce works the mode out anew.
            d.m_bOapMode = true;
            d.m_pLeftDetail->m_bShowTextLabel = true;
        }
        return;
    case 1165:
        d.m_bRGB = d.IsChecked(1165);
        if (!d.m_bRGB)
            ClearColourOverlays(ViewsOf(d));
        return;
    case 1179:
        d.m_bLiveGainOffset = d.IsChecked(1179);
        if (d.m_bLiveGainOffset) {
            // A new object for each tick, so a measurement doesn't continue with the state of the
            // last one. LiveGainOffset deletes it when it has finished.
            d.m_p3X = std::make_unique<C3X>();
            d.m_p3X->ApplyModelSettings(d.m_pScanner->GetScannerFamily());
            d.m_p3X->m_bLiveGainOffset = true;
        }
        return;
    case 1151:
    case 1152:
    case 1153: OnLight(d, id); return;
    default: break;
    }
    Log_Msg("CA2OscilloscopeScanLoop::OnCommand: no handler for control " + std::to_string(id));
}

void CA2OscilloscopeScanLoop::MotorStep(CA2_Oscilloscope_Dialog& d, int id) { OnMotor(d, id); }

void CA2OscilloscopeScanLoop::OnMotor(CA2_Oscilloscope_Dialog& d, int id)
{
    // Each click is one move of 100 for the selected camera: 1106 calls the backward move and 1107
    // the forward one. Camera 1 is left out and isn't moved.
    const int camera = d.m_ContScan.m_iSelectedCamera;
    if (id == 1106) {
        AbortSwuAssistance(d);
        if (camera == 1)
            return;
        Report(d, d.m_pScanner->MoveCameraMotorBackward(camera, 100), "Turn Camera Right");
    } else {
        if (camera == 1)
            return;
        Report(d, d.m_pScanner->MoveCameraMotorForward(camera, 100), "Turn Camera left");
    }
}

void CA2OscilloscopeScanLoop::OnTest(CA2_Oscilloscope_Dialog& d)
{
    C3X analysis;
    analysis.ApplyModelSettings(d.m_pScanner->GetScannerFamily());
    // Record and analysis live on the stack and are handed over by pointer. That holds because the
    // tool runs modally and is finished before this method returns.
    CameraToolRunRecord record;
    record.mode = 11;
    record.analysis = &analysis;
    record.scan = &d.m_ContScan;
    record.ResetForRun();
    d.m_pOverview->m_bMarkersOn = true;
    m_iToolMode = record.mode;
    // A tool function that has been set takes the place of the dialog, so the record can be used
    // without a window.
    if (m_runTool) {
        (void)m_runTool(d, record);
    } else {
        CKestro_Dialog tool(&d);
        tool.m_pRunRecord = &record;
        (void)tool.exec();
    }
}

void CA2OscilloscopeScanLoop::ApplyDetailMode(CA2_Oscilloscope_Dialog& d)
{
    // Before the first paint there is nothing to apply.
    if (!d.m_bPainted)
        return;
    const OscViews views = ViewsOf(d);
    const int camera = d.m_ContScan.m_iSelectedCamera;
    // The three modes exclude each other, and each sets the pixel mask and the start/stop search,
    // so nothing is left over from the mode before. Only the scan width uses the mask.
    if (d.IsChecked(1103)) {
        int borders[controls::kSegmentEnds];
        d.m_ContScan.m_Pic.GetCameraBorders(borders, controls::kSegmentEnds);
        ViewCameraStartAndEnd(views, camera, borders);
        SetPixelMask(d, false);
        d.m_bFindStartStop = false;
    } else if (d.IsChecked(1176)) {
        d.m_bFindStartStop = true;
        SetPixelMask(d, false);
    } else if (d.IsChecked(1104)) {
        if (d.m_bReferenceAvailable)
            d.Enable(1118, true);
        ShowCameraEdges(views, camera, std::max(1, d.m_pScanner->GetCameraCount()));
        SetPixelMask(d, true);
        d.m_bFindStartStop = false;
        // Choosing the scan width also starts the SWU assistance. If that is already in its live
        // step 8, the same call ends it.
        OnSwu(d);
    }
    d.Enable(2, true);
}

void CA2OscilloscopeScanLoop::SyncColourButtons(CA2_Oscilloscope_Dialog& d)
{
    // The same condition by which PlanA2StartUp decides on the colour buttons; the two have to
    // stay alike.
    const bool shown = d.m_Kind.colour || d.m_Kind.page193Byte85Bit0;
    ShowColourButtons(d.Controls(), !shown, d.m_ContScan.m_eColor);
}

void CA2OscilloscopeScanLoop::OnColour(CA2_Oscilloscope_Dialog& d, int colour)
{
    // Indexed by the colour number. Number 3 has no button and holds a place only, so the colour
    // must be 0, 1, 2 or 4.
    const int ids[] = {1078, 1079, 1080, -1, 1098};
    if (!d.IsChecked(ids[colour]))
        d.Check(ids[colour], true);
    const bool wasGray = d.m_ContScan.m_eColor == QLN_COLOR_GRAY;
    d.m_ContScan.m_eColor = colour;
    static const char* const kLog[] = {"red 2", "green 3", "Blue 4", "", "gray 5"};
    Log_Msg(kLog[colour]);
    if (colour == QLN_COLOR_GRAY || wasGray) {
        // The scan window changes between gray and colour.
        d.m_bRestartRequested = true;
        d.m_bStopRequested = true;
    }
    d.RedrawProfiles();
}

void CA2OscilloscopeScanLoop::OnCamera(CA2_Oscilloscope_Dialog& d, int camera)
{
    // A button beyond the camera count does nothing, so the selected index stays valid.
    if (camera >= d.m_pScanner->GetCameraCount())
        return;
    d.m_ContScan.m_iSelectedCamera = camera;
    d.m_pLeftReference->m_dGaugeLeftBest = d.m_pLeftReference->m_dGaugeRightBest = 14.8;
    d.Enable(1106, true);
    d.Enable(1107, true);
    // Applies the current view mode to the new camera. In the scan width mode this calls OnSwu
    // too.
    ApplyDetailMode(d);
    d.RedrawProfiles();
}

void CA2OscilloscopeScanLoop::OnDpiButton(CA2_Oscilloscope_Dialog& d, int mode)
{
    const int dpi = d.m_ContScan.m_ptrScanner->GetDpiOfMode(mode);
    // Only a real change stops the loop. The mode is switched later by Dispatch, through
    // ChangeDpiMode, when no scan is running.
    if (dpi != d.m_iNewDpiMode) {
        d.m_iNewDpiMode = dpi;
        d.m_bDpiChangePending = true;
        d.m_bStopRequested = true;
        d.m_ptrRGB_MTF.reset();
        // The collected background belongs to the columns of the old resolution and can't be
        // applied to a line of another length, so quick correction is ended.
        if (m_bQuickCorrection) {
            m_bQuickCorrection = false;
            d.Check(1129, false);
            d.m_ContScan.FreeBackground();
        }
    }
    // The markers are columns of the old picture and are removed from the views; ReadPicture sets
    // them again with the next picture.
    for (CLPFControle* v : {d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail})
        v->m_iMarkerCount = 0;
    d.m_ContScan.ClearMarkers();
}

void CA2OscilloscopeScanLoop::CreateFocusTest(CA2_Oscilloscope_Dialog& d)
{
    // Does nothing if a focus test exists already, or if neither factory mode nor model '$' allows
    // one. Callers can't rely on the pointer being set afterwards.
    if (d.m_pFocusTest || !(d.m_bFactoryMode || d.m_Kind.model == '$'))
        return;
    d.m_pFocusTest = std::make_unique<CFocusTest>(d.m_pScanner, &d.m_ContScan);
    (void)d.m_pFocusTest->SetAltSettings();
    (void)d.m_ContScan.CIS_ReadStartStop();
}

void CA2OscilloscopeScanLoop::OnQuickCorrect(CA2_Oscilloscope_Dialog& d)
{
    // Quick correction is possible only on the uncorrected profile. Starting it empties the
    // background, and ReadPicture collects new lines from the next picture on.
    if (d.IsChecked(1129) && !d.IsChecked(1003)) {
        m_bQuickCorrection = true;
        d.m_ContScan.ResetBackground();
        d.Enable(1130, true);
        CreateFocusTest(d);
        return;
    }
    m_bQuickCorrection = false;
    d.m_ContScan.FreeBackground();
    // Without a correction the MTF has no basis, so its box is cleared and OnMtf deletes the
    // object. Callers needn't do this themselves.
    d.Check(1130, false);
    OnMtf(d);
}

void CA2OscilloscopeScanLoop::OnMtf(CA2_Oscilloscope_Dialog& d)
{
    // There is no MTF for a gray scan: the tick is taken back, and the method goes on to switch
    // the MTF off.
    if (d.m_ContScan.m_eColor == QLN_COLOR_GRAY && d.IsChecked(1130))
        d.Check(1130, false);
    // The box alone isn't enough; the profile has to be corrected by the scanner or by quick
    // correction. Each call makes a new object, so the limits are read from the edit boxes again.
    if (d.IsChecked(1130) && (d.IsChecked(1003) || d.IsChecked(1129))) {
        m_bMtf = true;
        auto mtf = std::make_unique<CMTFPatternTest>();
        int start = -1, stop = -1;
        if (d.m_pScanner->ReadCameraStartStop(0, &start, &stop, false) == 0) {
            mtf->m_iRangeStart[0] = start;
            mtf->m_iRangeEnd[0] = stop;
        }
        // A black text that can't be read gives 10, while an unreadable white text leaves the
        // level the object was created with.
        mtf->m_iBlack = MtfLevelFromText(d.Text(1131)).value_or(10);
        if (const auto white = MtfLevelFromText(d.Text(1132)))
            mtf->m_iWhite = *white;
        d.m_ptrRGB_MTF = std::move(mtf);
        d.m_pSwuControl->Redraw();
        return;
    }
    m_bMtf = false;
    d.m_ptrRGB_MTF.reset();
}

void CA2OscilloscopeScanLoop::OnMtfEdit(CA2_Oscilloscope_Dialog& d, int id)
{
    // At most 100 characters are looked at. Without an MTF object the input is passed over, and it
    // isn't lost: OnMtf reads both boxes when it creates the object.
    const std::string text = d.Text(id).substr(0, 100);
    const auto v = MtfLevelFromText(text);
    if (!d.m_ptrRGB_MTF || !v)
        return;
    if (id == 1131) {
        d.m_ptrRGB_MTF->m_iBlack = *v;
        Log_Msg(text);
        char line[64];
        std::snprintf(line, sizeof line, "m_ptrRGB_MTF->m_iBlack = %d", *v);
        Log_Msg(line);
    } else {
        d.m_ptrRGB_MTF->m_iWhite = *v;
    }
}

void CA2OscilloscopeScanLoop::ApplyAverageCount(CA2_Oscilloscope_Dialog& d)
{
    d.m_bAverage = d.IsChecked(1140);
    const std::string text = d.Text(1138).substr(0, 100);
    // An empty box leaves the count as it is, so the old number can be deleted before a new one is
    // typed. The tick of the average box has been taken over by then.
    if (text.empty())
        return;
    const AverageEdit e = ApplyAverageText(text, d.m_iAverageCount);
    d.m_iAverageCount = e.count;
    if (e.boxText)
        d.SetText(1138, *e.boxText);
}

void CA2OscilloscopeScanLoop::OnLight(CA2_Oscilloscope_Dialog& d, int id)
{
    CContScan& scan = d.m_ContScan;
    // The state is read before the other boxes are cleared. The three boxes exclude each other, so
    // each branch clears the other two.
    const bool on = d.IsChecked(id);
    if (id == 1151) {
        d.Check(1152, false);
        d.Check(1153, false);
        Pump();
        scan.m_bLightOffRow1 = on;
        scan.m_bLightOffRow2 = on;
        scan.m_bBothLightsOff = true;
    } else if (id == 1152) {
        d.Check(1151, false);
        d.Check(1153, false);
        // Box 1152 acts on row 1 and box 1153 on row 2; each resets the other row, so going from
        // one to the other doesn't leave both rows off.
        scan.m_bLightOffRow2 = false;
        scan.m_bBothLightsOff = false;
        scan.m_bLightOffRow1 = on;
        d.m_pScanner->m_bCheckLightOffRows = false;
    } else {
        d.Check(1151, false);
        d.Check(1152, false);
        scan.m_bLightOffRow1 = false;
        scan.m_bBothLightsOff = false;
        scan.m_bLightOffRow2 = on;
        d.m_pScanner->m_bCheckLightOffRows = false;
    }
    // The lights are part of the scan set-up, so the loop has to stop and start again. This
    // restart comes last in Dispatch, behind moves and corrections that are waiting.
    d.m_bStopRequested = true;
    d.m_bLightRestartRequested = true;
}

}  // namespace qln::optotune

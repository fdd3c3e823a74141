// The continuous scan loop of the software oscilloscope, its set-up and the
// carriage move with its wait.
#include "optotune/oscilloscope/OscilloscopeScanLoop.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "basiccal/CsvLogFile.h"
#include "binding/ScanFwd.h"
#include "camera/CameraAdjustLog.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "cameraalignment/LiveGainOffset.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"
#include "optotune/oscilloscope/OscilloscopeLoopRules.h"
#include "optotune/oscilloscope/OscilloscopeScannerSteps.h"
#include "optotune/oscilloscope/ScanLoopSupport.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

namespace {
using controls::CLPFControle;

// The per-camera rings of the slope focus, kept over the dialog's life.
SlopeFocusHistory& FocusHistory()
{
    // Built on the first call and shared by all scan loops of the process.
    // ResetProcessFlagsForTesting() replaces the contents, not the object, so references to it
    // stay valid.
    static SlopeFocusHistory history;
    return history;
}

void Report(COscilloscope_Dialog& d, int code, const char* caption) { ReportScannerResult(*d.m_pScanner, code, caption); }
}  // namespace

// Returns a reference to the flag behind SheetMoveRetrying(), so an assignment through it, as in
// ResetProcessFlagsForTesting(), changes the shared flag and not a copy.
bool& COscilloscopeScanLoop::MoveRetrying() { return SheetMoveRetrying(); }

bool& COscilloscopeScanLoop::MoveSkipFollowUp() { return SheetMoveSkipFollowUp(); }

bool& COscilloscopeScanLoop::StandaloneAlignmentStarted()
{
    // One flag for the process, not one for each loop object. RunOnce() sets it when a standalone
    // run has started its tool, and reads it on the next pass to know that it is time to cancel.
    static bool flag = false;
    return flag;
}

// These states outlive a loop object, so creating a new COscilloscopeScanLoop does not reset them.
// A test that needs a fresh start has to call this.
void COscilloscopeScanLoop::ResetProcessFlagsForTesting()
{
    MoveRetrying() = false;
    MoveSkipFollowUp() = false;
    StandaloneAlignmentStarted() = false;
    FocusHistory() = SlopeFocusHistory{};
}

COscilloscopeScanLoop::COscilloscopeScanLoop() = default;

// Waits for the correction thread before the members are destroyed, so that the thread cannot go
// on working with an object that is gone.
COscilloscopeScanLoop::~COscilloscopeScanLoop() { JoinCorrectionThread(); }

void COscilloscopeScanLoop::Pump()
{
    // The quit flag is latched: a later call that finds no quit does not take it back. RunOnce(),
    // Dispatch() and the pump step of the carriage move all test it.
    if (PumpLoopEvents())
        m_bQuit = true;
}

bool COscilloscopeScanLoop::Page193Byte124Bit0(COscilloscope_Dialog& d)
{
    // The 193 in the method's name is hexadecimal C1, the page that is read here. RunOnce() asks
    // for this bit after the scan has stopped, to decide on the adjust-and-stitch step before an
    // exit.
    return d.m_pScanner->InquiryPages().GetFlag(PageC1, 124, 0, false);
}

const uint8_t* COscilloscopeScanLoop::SelectedLine(COscilloscope_Dialog& d)
{
    // The buffers are ordered red, green, blue. Gray and other values without a case of their own
    // take buffer 1, the green one.
    switch (d.m_ContScan.m_eColor) {
    case QLN_COLOR_RED: return d.m_ContScan.GetColorBuffer(0);
    case QLN_COLOR_BLUE: return d.m_ContScan.GetColorBuffer(2);
    default: return d.m_ContScan.GetColorBuffer(1);
    }
}

int COscilloscopeScanLoop::SetUpScan(COscilloscope_Dialog& d)
{
    d.m_ContScan.m_ptrScanner = d.m_pScanner;
    // Remembered across SetScanWindow() and put back below, so the colour the user selected
    // survives whatever that call does to m_eColor. The scan itself knows just two kinds here,
    // gray and RGB.
    const int colour = d.m_ContScan.m_eColor;
    const int kind = colour == QLN_COLOR_GRAY ? static_cast<int>(ScanModeType::Gray) : static_cast<int>(ScanModeType::RGB);
    const int result = d.m_ContScan.SetScanWindow(kind);
    d.m_ContScan.m_eColor = colour;
    d.CloseWaitDialog();
    if (result != 0) {
        Report(d, result, "Cont Scan SetUpScan()");
        // After a failed set-up no loop is going to run, so neither a stop request nor the active
        // mark may stay behind for the button handlers to act on.
        d.m_bStopRequested = false;
        d.m_bLoopActive = false;
    }
    return result;
}

// The set-up between two runs, called from Dispatch(). Unlike SetUpScan() it returns no result,
// leaves m_bLoopActive alone and gives the keyboard focus back to the dialog. Dispatch() asks for
// the next run even when this fails.
void COscilloscopeScanLoop::SetUpAgain(COscilloscope_Dialog& d)
{
    d.m_ContScan.m_ptrScanner = d.m_pScanner;
    const int colour = d.m_ContScan.m_eColor;
    const int kind = colour == QLN_COLOR_GRAY ? static_cast<int>(ScanModeType::Gray) : static_cast<int>(ScanModeType::RGB);
    const int result = d.m_ContScan.SetScanWindow(kind);
    d.m_ContScan.m_eColor = colour;
    d.CloseWaitDialog();
    d.setFocus();
    if (result != 0) {
        Report(d, result, "Cont Scan SetUpScan()");
        d.m_bStopRequested = false;
    }
}

CsvLogFile* COscilloscopeScanLoop::CameraAdjustLog(COscilloscope_Dialog& d) const
{
    // A log set on the loop itself takes precedence over the dialog's. The result is null when
    // neither exists, so callers test it before writing.
    return m_pCameraAdjustLog ? m_pCameraAdjustLog : d.m_pCameraAdjustLog.get();
}

void COscilloscopeScanLoop::AnalysePicture(COscilloscope_Dialog& d)
{
    // The K-plate analysis pass over the newest picture. The loop runs the
    // live gain/offset step itself (pass step 3), once a picture: the pass
    // here leaves out the one the analysis would add on the same picture.
    C3X& x = d.m_3X;
    const bool liveGainOffset = x.m_bLiveGainOffset;
    x.m_bLiveGainOffset = false;
    x.Analyze(d.m_ContScan);
    // Puts back the remembered value instead of plain true, so a live gain/offset that was already
    // off stays off.
    x.m_bLiveGainOffset = liveGainOffset;
}

// ---- The loop ----

int COscilloscopeScanLoop::DoScan(COscilloscope_Dialog& d)
{
    // While Dispatch() or the parking move runs, a handler that wants the loop lands here.
    // Recording the wish and returning keeps the call stack flat: the loop below starts the next
    // run after the handler has returned.
    if (m_bInDispatch) {
        // Asked for by the dispatch's own action: the run that dispatches
        // starts the next one in its frame.
        m_bRunAgain = true;
        return 0;
    }
    // Connects once per loop object. Without an application object the mark stays down, so a later
    // call tries again. The dialog is the context object, so Qt drops the connection when the
    // dialog is destroyed.
    if (!m_bQuitConnected && QCoreApplication::instance()) {
        m_bQuitConnected = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &d,
                         [this] { m_bQuit = true; });
    }
    // Counts loops nested in one another, for instance one started by a handler that Pump() runs.
    // Requests made during a dispatch have returned above and do not count.
    ++m_iDepth;
    m_iMaxDepth = std::max(m_iMaxDepth, m_iDepth);
    // Each turn is one complete run: scanning until a stop, then the pending action. True means
    // that this action asked for scanning to go on.
    while (RunOnce(d)) {
    }
    --m_iDepth;
    return 0;
}

// Runs the scan from its preparation to the stop and then hands over to Dispatch(). Returns true
// if DoScan() should run it again. Abort, quit and a fatal read error return false from inside the
// loop and skip the pending actions.
bool COscilloscopeScanLoop::RunOnce(COscilloscope_Dialog& d)
{
    ++m_iRuns;
    CScanner& s = *d.m_pScanner;
    // The zero point for the history view's time axis when no camera adjust log is open.
    const uint32_t startTick = plat::TickCount();
    d.m_bLoopActive = !d.m_bSparePartProgram;
    auto* settings = d.m_3X.m_ptrSettingsCameraAdjustment;
    // 2.
    if (settings)
        settings->Results.m_iCameraCount = s.GetCameraCount();
    // 3. Live gain/offset with the one-step law.
    if (s.InquiryPages().GetUInt8(PageC6, 88, 0) == 2) {
        d.m_3X.m_bLiveGainOffset = true;
        // An existing object is kept, so its call count and progress carry over from one run to
        // the next. The settings below apply just to a new one.
        if (!d.m_3X.m_pLiveGainOffset) {
            auto lgo = std::make_unique<CLiveGainOffset>(s);
            // Multiplying first keeps the integer division exact enough: 600 gives 200 and 300
            // gives 100, while 200 / 600 taken alone would be 0.
            lgo->m_iOverride_DataWidth = d.m_ContScan.m_Pic.m_iResolution * 200 / 600;
            lgo->m_iOverride_Black_Target = 10;
            for (auto& row : lgo->m_iOverride_Black_Done_Limit)
                row[0] = row[1] = 5;
            // The limits fit the targets around them: black 10 plus its done limit 5 gives 15, and
            // white 190 minus its done limit 40 gives the 150 below.
            lgo->m_iOverride_Black_MaxAllowed = 15;
            lgo->m_iOverride_White_Target = 190;
            lgo->m_iOverride_White_Done_Limit = 40;
            lgo->m_iOverride_White_MinAllowed = 150;
            d.m_3X.m_pLiveGainOffset = std::move(lgo);
        }
    }
    // 4. The stitch-wire mode follows the OAP file.
    std::string program;
    // Looked up again at the start of each run, so a file added or removed counts from the next
    // run on. The name is appended without a separator, so the program path has to end in one. If
    // the path cannot be had, the mode is off.
    d.m_bStitchWireMode = GetProgramPath(program) && std::filesystem::exists(program + "Brisel.OAP");
    // 5.
    int countdown = std::max(d.m_3X.m_rdWidth[0].GetCount(), d.m_3X.m_rdCenter[0].GetCount());
    // Starts from the larger of camera 0's two counts: with 10 widths and 8 centres it is 10.
    StopCountdown stop(countdown);
    // 6.
    CsvLogFile* const csv = CameraAdjustLog(d);
    if (csv) {
        const uint32_t now = plat::TickCount();
        // The tick value is split into its lower 31 bits and its top bit: 0x80000005 is stored as
        // 5 and 0x80000000.
        csv->m_dwStartTicks = now & 0x7FFFFFFFu;
        csv->m_dwStartTicksHighBit = now & 0x80000000u;
    }
    PictureRate rate;
    m_iStopCountdown = countdown;
    // A stop request alone does not end the loop. It goes on taking pictures until the countdown
    // is ready as well, and in that time the analysis below runs even if its view is off.
    while (!d.m_bStopRequested || !stop.ReadyToStop()) {
        // The flag is tested again after each stretch that can run dialog handlers, because a
        // handler may raise it at such a point. Leaving here skips StopScan() and Dispatch().
        if (d.m_bAbort)
            return false;
        if (m_bQuit) {
            d.m_bLoopActive = false;
            d.m_bStopRequested = false;
            return false;
        }
        // 2. Read the picture.
        int code = d.m_ContScan.ReadNext();
        // This family takes two reads per pass, and the second one's code decides. A failed first
        // read is not followed by another.
        if (code == 0 && s.IsMerrowOrZendra())
            code = d.m_ContScan.ReadNext();
        // Stays false after a read error on types 7 and 8. Such a pass skips the picture steps but
        // still fits the dialog, calls the pass hook and pumps events.
        bool processed = code == 0;
        if (code != 0) {
            // Types 7 and 8 scan on after a read error: the loop stays
            // active (and a stop asked for stays asked for), so that the
            // handlers keep leaving their actions to it instead of starting
            // a loop of their own inside this one.
            const bool type7or8 = s.IsType7Or8();
            if (!type7or8) {
                d.m_bStopRequested = false;
                d.m_bLoopActive = false;
            }
            code = ReadErrorToReport(s, code);
            Report(d, code, "Cont Scan ReadBuffer()");
            if (!type7or8) {
                d.CloseDialog();
                return false;
            }
        }
        // A read can succeed without delivering pixels. The correction, the analysis and the
        // overlays need both received data and a line length above zero.
        const bool lines = processed && d.m_ContScan.m_Pic.m_iReceived > 0 && d.m_ContScan.m_iLineLength > 0;
        if (processed) {
            // 3.
            Pump();
            if (lines) {
                // As long as gain and offset have no result, the picture goes to their next step
                // and not to the correction. A save request and the view length reset wait too,
                // since they are handled in the other branch.
                if (d.m_3X.m_bLiveGainOffset && d.m_3X.m_pLiveGainOffset &&
                    !d.m_3X.GetLiveGainOffsetResult(d.m_ContScan)) {
                    (void)d.m_3X.DoLiveGainOffset(d.m_ContScan);
                } else {
                    QuickCorrectionPass(d.m_ContScan);
                    if (d.m_bSaveRequested)
                        d.SaveLightProfile();
                    d.Enable(1039, true);
                    if (d.m_bResetViewLengths) {
                        // Cleared before the call, so the ranges are set once per request.
                        d.m_bResetViewLengths = false;
                        d.SetDetailCameraRanges();
                    }
                }
            }
        }
        if (d.m_bAbort)
            return false;
        // 4. Standalone run.
        if (settings && settings->StandaloneRun) {
            // The first pass starts the tool with id 1171. The next pass to get here finds the
            // flag up and cancels the dialog.
            if (!StandaloneAlignmentStarted()) {
                StandaloneAlignmentStarted() = true;
                OnCameraTool(d, 1171);
            } else {
                OnCancel(d);
            }
            // Both calls above can end or hide the dialog, so its state is checked before the pass
            // touches its controls again.
            if (d.m_bAbort || !d.isVisible())
                return false;
        }
        // 5.
        d.FitDialog();
        if (processed && lines) {
            // 6.
            const bool analyse = d.m_bCameraAdjustView || (d.m_bStopRequested && !stop.ReadyToStop());
            if (!analyse) {
                if (csv)
                    CameraAdjustLogRowStart(csv);
            } else {
                AnalysePicture(d);
                d.m_3X.CutToPicSize(d.m_ContScan);
                // Each analysed picture starts without markers. The camera loop and the start/stop
                // display set them anew, and FocusTestPass() later reads this flag to decide
                // whether to write its text.
                d.m_pOverview->m_bMarkersOn = false;
                d.m_ContScan.ClearMarkers();
                // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to
                // 0x10 it gives 0x20, that is 32 ms. With a log open the log's own clock replaces
                // this value, so that curve and log agree.
                uint32_t elapsed = (plat::TickCount() - startTick) & 0x7FFFFFFFu;
                if (csv) {
                    elapsed = CsvElapsedMs(*csv);
                    CameraAdjustLogRowStart(csv);
                }
                if (d.m_pLpfControl->m_bHistoryMode && d.m_pLpfControl->m_pDrawHistory)
                    d.m_pLpfControl->m_pDrawHistory->m_Times.push_back(elapsed);
                const CameraLimits limits = LimitsOf(settings);
                const int cameras = std::min(s.GetCameraCount(), 8);
                const bool family = s.IsMerrowOrZendra();
                for (int c = 0; c < cameras; ++c) {
                    const int reference = static_cast<int>(std::lround(d.m_3X.m_dReferencePosition[c]));
                    d.m_ContScan.SetMarker(reference, 2);
                    // The countdown is told once per camera, not once per picture, and just in
                    // camera adjust mode on this scanner family. CopyResults() then takes the
                    // results as they stand, before camera c is measured below.
                    if (d.m_bCameraAdjustMode && (d.m_bCameraAnalysisOn || (d.m_bStopRequested && !stop.ReadyToStop())) &&
                        family) {
                        if (stop.OnCamera(d.m_bStopRequested) && !d.m_bSparePartProgram)
                            CopyResults(d);
                    }
                    m_iStopCountdown = stop.Remaining();
                    // d. and e.
                    if (!MeasureCameraScanWidth(d.m_3X, d.m_ContScan, c)) {
                        // Without a measured width the camera is marked invalid and, if selected,
                        // displayed with zeros beside the limits. The continue leaves its stored
                        // results as they were and writes no log entry for it.
                        d.m_3X.m_bWidthValid[c] = false;
                        if (c == d.m_ContScan.m_iSelectedCamera) {
                            d.m_pWidthCentre->m_bWidthValid = false;
                            d.m_pWidthCentre->m_bCentreValid = false;
                            d.m_pWidthCentre->SetValues(limits.width, 100.0, 0.0, limits.centre, 100.0, 0.0);
                        }
                        continue;
                    }
                    // The limits are checked against the mean of the kept measurements, not
                    // against this one picture, so a single outlier weighs less.
                    const double width = d.m_3X.m_rdWidth[c].GetMean();
                    const double centre = d.m_3X.m_rdCenter[c].GetMean();
                    d.m_dWidthResult[c] = width;
                    d.m_bWidthExceeded[c] = LimitExceeded(width, limits.width);
                    d.m_dCentreResult[c] = centre;
                    d.m_bCentreExceeded[c] = LimitExceeded(centre, limits.centre);
                    if (d.m_3X.m_bUseFloatingOap) {
                        d.m_dThirdResult[c] = d.m_3X.m_rdTilt[c].GetMean();
                        d.m_bThirdExceeded[c] = LimitExceeded(d.m_dThirdResult[c], limits.tilt);
                    }
                    if (csv)
                        CameraAdjustLogCamera(csv, width, centre);
                    if (d.m_pLpfControl->m_bHistoryMode && d.m_pLpfControl->m_pDrawHistory)
                        d.m_pLpfControl->m_pDrawHistory->m_Curves[static_cast<size_t>(c)].push_back(width);
                    // The display follows the selected camera. The position averages of all
                    // cameras are updated in here as well, which makes it once per picture instead
                    // of once per camera.
                    if (c == d.m_ContScan.m_iSelectedCamera) {
                        d.m_pWidthCentre->m_bWidthValid = d.m_3X.m_dWidth_Teoretical[c] > 0.0;
                        d.m_pWidthCentre->m_bCentreValid = d.m_3X.m_eError[c][0] != ERROR_3X_SWU_NOT_FOUND &&
                                                           d.m_3X.m_eError[c][2] != ERROR_3X_SWU_NOT_FOUND;
                        d.m_pWidthCentre->SetValues(limits.width, 100.0, width, limits.centre, 100.0, centre);
                        int first = 0, last = 0;
                        // Camera 0's pixel count stands for every camera's width. With a reference
                        // at 7600, a range starting at 5000 and a width of 5100, the value added
                        // is 7600 - 5000 - 2550 = 50, the offset from the camera's middle.
                        const int firstWidth = d.m_ContScan.m_Pic.PixCameras(0);
                        for (int k = 0; k < cameras; ++k) {
                            d.m_ContScan.m_Pic.GetCameraPixelRange(k, first, last);
                            d.m_3X.m_maPosition[k].Add(d.m_3X.m_dReferencePosition[k] - first - firstWidth / 2.0);
                        }
                        // The views borrow the scan's marker buffer and do not own it. The
                        // overview comes first, so the two detail views take over the marker state
                        // just set for it.
                        for (auto* v : {d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail}) {
                            v->m_pMarkerBytes = d.m_ContScan.m_bufferMarker.get();
                            v->m_iMarkerCount = d.m_ContScan.m_iMarkerLength;
                            v->m_bMarkersOn = d.m_bShowStartStop || d.m_pOverview->m_bMarkersOn;
                        }
                    }
                }
                // g. Live gain/offset end.
                if (d.m_3X.m_bLiveGainOffset && d.m_3X.m_pLiveGainOffset &&
                    d.m_3X.m_pLiveGainOffset->m_iCall_Do > 30 && d.m_3X.GetLiveGainOffsetResult(d.m_ContScan)) {
                    // Gain and offset end here after more than 30 calls and with a result at hand.
                    // Control 1003 is enabled again just when it is not hidden.
                    d.m_3X.m_bLiveGainOffset = false;
                    d.Check(1148, false);
                    if (QWidget* corrected = d.Control(1003); corrected && !corrected->isHidden())
                        d.Enable(1003, true);
                }
                // h. Automatic vertical alignment.
                if (d.m_3X.m_bUseFloatingOap && !d.m_3X.m_bStable && !d.m_bExitPending && settings &&
                    settings->DisableAutoRequestOapPositioning == 0) {
                    d.m_bVerticalAlignmentStarted = true;
                    OnCameraTool(d, 1171);
                }
            }
            // 7.
            if (d.m_bLpfActive)
                FeedLpfControl(d);
            // 8. SWU display.
            d.m_3X.m_bSwu = d.m_bSwuMode;
            if (d.m_bSwuMode) {
                // Runs even if step 6 has analysed this picture already, because m_bSwu was
                // brought up to date just above, after that analysis.
                AnalysePicture(d);
                d.m_bSwuControlActive = true;
                d.m_pSwuControl->Redraw();
            }
            // 9.
            if (d.m_Kind.IsA2())
                SwuAssistancePass(d);
            // 10.
            if (d.m_bStitchWireMode || d.m_bSCA)
                StitchWires(d);
            // 11. and 13.
            FocusWindowAndSlopeFocus(d);
            // 12.
            MtfPass(d);
            // 14.
            static const char* const kNames[] = {"RED", "GREEN", "BLUE", "GREEN", "GRAY"};
            // Keeps the index inside the five names, so a value of 7 would display GRAY.
            const int colour = std::clamp(d.m_ContScan.m_eColor, 0, 4);
            d.SetText(1117, kNames[colour]);
            // 15.
            if (d.m_bDiffScan)
                DiffScan(d);
            // 16.
            if (d.m_bShowStartStop)
                ShowStartStop(d);
            // 17.
            rate.OnPicture(true, d.m_ContScan.m_iLineLength);
            m_dPicturesPerSecond = rate.Rate();
            // 18.
            if (LogPassLine(d.m_ContScan))
                d.Check(1126, false);
            // 19.
            FocusTestPass(d);
            // 20.
            d.SetText(1092, rate.Text());
            // 21.
            if (d.m_bRGB)
                ShowColourCurves(d.m_ContScan, {d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail});
            // 22.
            d.UpdateLine();
            // Counts pictures that went through all steps; failed reads and empty pictures are
            // left out.
            ++m_iPictures;
        }
        // Called on each pass that gets this far, also after a read error that types 7 and 8 scan
        // on from.
        if (m_onPass)
            m_onPass(d);
        Pump();
        if (d.m_bAbort)
            return false;
    }
    // End of the loop.
    d.ShowWaitDialog(OscString(633));
    (void)d.m_ContScan.StopScan();
    if (Page193Byte124Bit0(d) && d.m_bExitPending)
        (void)s.Adjust().AdjustAndStitch(AdjustWait);
    // Lowered before the pending action runs, so its handlers find neither a running loop nor an
    // old stop request.
    d.m_bStopRequested = false;
    d.m_bLoopActive = false;
    if (d.m_SWU.m_iSwuStep == 8) {
        // Back to 0 before Dispatch(), which would otherwise take the non-zero step as a request
        // for OnSwuAssistance().
        d.m_SWU.m_iSwuStep = 0;
        d.m_bStopRequested = true;
        d.m_iScanStatusMask = 0xFD00;
        plat::SleepMs(500);
        (void)s.Q8_PaperReady(90, false);
        (void)s.Adjust().Disable(AdjustWait);
        // The parking move asks for the loop again: this frame starts it.
        m_bRunAgain = false;
        // Raised by hand because this handler runs outside Dispatch(). A DoScan() call from it
        // then just sets m_bRunAgain.
        m_bInDispatch = true;
        OnBnClickedButtonA2PositionReload(d);
        m_bInDispatch = false;
        // Has to be read before Dispatch(), which clears m_bRunAgain when it starts.
        const bool again = m_bRunAgain && !d.m_bAbort && !m_bQuit;
        if (d.m_bExitPending)
            return false;
        // Dispatch() stands first on purpose: the other way round, a true value would
        // short-circuit and leave the pending actions undone.
        return Dispatch(d) || again;
    }
    return Dispatch(d);
}

// Runs at most one pending action, in a fixed order with exit first. Requests further down keep
// their flags and wait for the end of a later run. Returns whether scanning should go on.
bool COscilloscopeScanLoop::Dispatch(COscilloscope_Dialog& d)
{
    m_bRunAgain = false;
    m_bInDispatch = true;
    // Lowers the dispatch flag on every way out, exceptions included. If it stayed up, each later
    // DoScan() would return without scanning.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_bInDispatch};
    if (d.m_bExitPending) {
        OnCancel(d);
    } else if (d.m_bCorrectionPending) {
        OnExecuteCorrectionButton(d);
    } else if (d.m_SWU.m_iSwuStep != 0) {
        d.OnSwuAssistance();
    } else if (d.m_bMovePending) {
        (void)MoveAndWait(d);
    } else if (d.m_bPendingAdjustPattern) {
        OnBnClickedButtonA2PositionFocus(d);
    } else if (d.m_bPendingParkingPosition) {
        OnBnClickedButtonA2PositionReload(d);
    } else if (d.m_bRestartRequested) {
        // Cleared before the work, otherwise the end of the next run would find the request again
        // and repeat it.
        d.m_bRestartRequested = false;
        SetUpAgain(d);
        m_bRunAgain = true;
    } else if (d.m_bDpiChangePending) {
        d.m_bDpiChangePending = false;
        (void)d.m_pScanner->WriteDpiMode(d.m_iDpiMode);
        if (d.m_pFocusTest) {
            // The focus test belongs to the old resolution, so it and the picture are released
            // before a new test is made. Without a test nothing is created here.
            d.m_pFocusTest.reset();
            d.m_ContScan.m_Pic.Free();
            CreateFocusTest(d);
        }
        d.m_ContScan.FreeBuffers();
        // The views are emptied after the buffers are freed and before the new set-up, so no line
        // of the old resolution stays in them.
        for (auto* v : {d.m_pRightReference, d.m_pLeftReference, d.m_pRightDetail, d.m_pLeftDetail, d.m_pOverview})
            v->SetProfileData(nullptr, 0, false);
        SetUpAgain(d);
        m_bRunAgain = true;
    }
    // An abort or quit that came up during the action outweighs its wish to scan on.
    return m_bRunAgain && !d.m_bAbort && !m_bQuit;
}

void COscilloscopeScanLoop::CopyResults(COscilloscope_Dialog& d)
{
    CameraDeviations deviations;
    for (int c = 0; c < kOscCameras; ++c) {
        deviations.width[c] = d.m_dWidthResult[c];
        deviations.widthExceeded[c] = d.m_bWidthExceeded[c];
        deviations.centre[c] = d.m_dCentreResult[c];
        deviations.centreExceeded[c] = d.m_bCentreExceeded[c];
        deviations.tilt[c] = d.m_dThirdResult[c];
        deviations.tiltExceeded[c] = d.m_bThirdExceeded[c];
    }
    auto* settings = d.m_3X.m_ptrSettingsCameraAdjustment;
    // The fixed arrays are filled completely, but the count passed on is limited to the cameras
    // present. The previous result code goes in and the new one replaces it. Without settings the
    // results pointer is null.
    d.m_iResultCode = CopyCameraResults(deviations, std::min(d.m_pScanner->GetCameraCount(), kOscCameras),
                                        settings ? &settings->Results : nullptr, d.m_iResultCode);
}

void COscilloscopeScanLoop::FeedLpfControl(COscilloscope_Dialog& d)
{
    CLPFControl& lpf = *d.m_pLpfControl;
    // In history mode the curves were already fed by the camera loop of RunOnce(), so just the
    // selected curve is passed on. Otherwise the three colour lines of the current picture are
    // handed over.
    if (!lpf.m_bHistoryMode) {
        lpf.SetProfileLength(d.m_ContScan.m_iLineLength);
        (void)lpf.SetProfile(0, d.m_ContScan.m_pRed.get(), 0x0000FF);
        (void)lpf.SetProfile(1, d.m_ContScan.m_pGreen.get(), 0x00FF00);
        (void)lpf.SetProfile(2, d.m_ContScan.m_pBlue.get(), lpf.m_acrProfile[2]);
        const int camera = std::clamp(d.m_ContScan.m_iSelectedCamera, 0, 7);
        // The previous end starts at -1, which stands for the pixel before camera 0.
        int first = 0, last = 0, previousFirst = 0, previousLast = -1;
        d.m_ContScan.m_Pic.GetCameraPixelRange(camera, first, last);
        if (camera > 0)
            d.m_ContScan.m_Pic.GetCameraPixelRange(camera - 1, previousFirst, previousLast);
        // The middle between the previous camera's end and this one's, shifted by 20 pixels. With
        // ranges ending at 5183 and 10367, camera 0 gives (-1 + 5183 + 40) / 2 = 2611 and camera 1
        // gives (5183 + 10367 + 40) / 2 = 7795.
        lpf.m_iViewCentre = (previousLast + last + 40) / 2;
        lpf.m_iZoom = 64;
    } else if (lpf.m_pDrawHistory) {
        lpf.m_pDrawHistory->m_iSelectedCurve = d.m_ContScan.m_iSelectedCamera;
    }
    lpf.Redraw();
}

// One picture's share of the measuring sequence. Steps 2 and 4 collect samples, then move to 3 or
// 5 and ask for a stop, so that Dispatch() calls OnSwuAssistance() for the part between. Step 6
// goes straight to 8 without a stop, and 8 repeats live until the loop ends.
void COscilloscopeScanLoop::SwuAssistancePass(COscilloscope_Dialog& d)
{
    CSWUMeasurement& swu = d.m_SWU;
    switch (swu.m_iSwuStep) {
    case 2:
        d.m_pFocusTest.reset();
        if (swu.MeasureKPlateEdges())
            swu.AddKPlate1Sample();
        // A picture whose edges were not found adds no sample, so the step lasts until enough good
        // pictures have come in.
        if (swu.m_iKPlate1Samples >= swu.m_iKPlate1Target) {
            swu.m_iSwuStep = 3;
            d.m_bStopRequested = true;
        }
        break;
    case 4:
        if (swu.MeasureKPlateEdges())
            swu.AddKPlate2Sample();
        if (swu.m_iKPlate2Samples >= swu.m_iKPlate2Target) {
            swu.m_iSwuStep = 5;
            d.m_bStopRequested = true;
        }
        break;
    case 6:
        if (swu.MeasureSwu())
            swu.AddSwuSample();
        if (swu.m_iSwuSamples >= swu.m_iSwuTarget) {
            // The difference is logged just when it could be computed; the sequence moves on to
            // the live step either way.
            if (swu.ComputeKPlateDifference()) {
                char text[96];
                std::snprintf(text, sizeof text, "K-plate difference %f", swu.m_dKPlateCorrectedPosition);
                Log_Msg(text);
            }
            swu.m_iSwuStep = 8;
        }
        break;
    case 8:
        if (swu.MeasureSwu())
            swu.LiveStep();
        (void)swu.ComputeDeviationResult();
        (void)swu.ComputeCentreOffset();
        d.m_pSwuControl->Redraw();
        break;
    default: break;
    }
}

void COscilloscopeScanLoop::StitchWires(COscilloscope_Dialog& d)
{
    if (!d.m_SCA.Measure(d.m_ContScan))
        return;
    // The text is composed just while the left view displays its label; marking and handing over
    // the wires happen regardless.
    if (d.m_pLeftDetail->m_bShowTextLabel)
        d.m_SCA.ComposeText();
    MarkStitchWires(d.m_ContScan, d.m_SCA, *d.m_pOverview);
    d.HandOverStitchWire();
}

void COscilloscopeScanLoop::FocusWindowAndSlopeFocus(COscilloscope_Dialog& d)
{
    auto* settings = d.m_3X.m_ptrSettingsCameraAdjustment;
    // These factors apply when no settings are attached: the window then runs from 0.1 to 0.9.
    const double firstFactor = settings ? settings->CalcSlopeFocusFirstPixelFactor : 0.1;
    const double lastFactor = settings ? settings->CalcSlopeFocusLastPixelFactor : 0.9;
    const CPicture& pic = d.m_ContScan.m_Pic;
    // At least 1, so that clamping the selected camera to 0 .. cameras - 1 below has a valid
    // range.
    const int cameras = std::clamp(d.m_pScanner->GetCameraCount(), 1, 8);
    const int length = d.m_ContScan.m_iLineLength;
    const uint8_t* line = SelectedLine(d);
    // 11. The focus window over the selected camera's range.
    m_iFocusWindowStart = m_iFocusWindowEnd = -1;
    d.m_pLeftDetail->m_iMarkA1 = d.m_pLeftDetail->m_iMarkA2 = -1;
    // Takes the previous camera's last pixel as the start, and 0 for the first camera. If camera 0
    // ends at 5183, camera 1 starts at 5183, so neighbours share that pixel. The camera's own
    // first pixel is read but not used.
    auto range = [&](int camera, int& start, int& end) {
        int first = 0;
        pic.GetCameraPixelRange(camera, first, end);
        start = 0;
        if (camera > 0) {
            int f = 0;
            pic.GetCameraPixelRange(camera - 1, f, start);
        }
    };
    int start = 0, end = 0;
    range(std::clamp(d.m_ContScan.m_iSelectedCamera, 0, cameras - 1), start, end);
    const PixelWindow sharp = SharpnessWindow(start, end, cameras, firstFactor, lastFactor);
    // Placed after the marks were reset, so switching the slope focus off also removes the window
    // from the left view.
    if (!settings || !settings->CalcSlopeFocus)
        return;
    // 13.
    std::string text = "Slope focus\n";
    // Low enough that the first camera's value replaces it, even a negative one.
    double highest = -1e9;
    double black = 10.0, white = 200.0;
    for (int c = 0; c < cameras; ++c) {
        int s0 = 0, e0 = 0;
        range(c, s0, e0);
        const PixelWindow w = SlopeFocusWindow(s0, e0, firstFactor, lastFactor);
        // Set afresh for each camera, so that one camera's levels do not become the starting point
        // of the next.
        black = 10.0;
        white = 200.0;
        const double focus = SlopeFocus(FocusHistory(), c, line, length, w.first, w.last, black, white,
                                        d.m_iFocusPixelDistance);
        m_dSlopeFocus[c] = focus;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "\nCamera %c: %.3f", 'A' + c, focus);
        text += buffer;
        if (c == d.m_ContScan.m_iSelectedCamera) {
            std::snprintf(buffer, sizeof buffer, "Camera %c focus: %.3f (%d, %d)", 'A' + c, focus,
                          static_cast<int>(black), static_cast<int>(white));
            d.m_pLeftDetail->m_szLabelSuffix = buffer;
            // All three views get the selected camera's window, so the same stretch is marked in
            // each of them.
            for (auto* v : {d.m_pLeftDetail, d.m_pOverview, d.m_pRightDetail}) {
                v->m_iMarkA1 = w.first;
                v->m_iMarkA2 = w.last;
                v->m_iCurveColor = d.m_ContScan.m_eColor;
            }
            m_iFocusWindowStart = w.first;
            m_iFocusWindowEnd = w.last;
        }
        highest = std::max(highest, focus);
    }
    if (length > 0) {
        // Clears the whole bar first, so pixels outside the camera ranges stay 0.
        m_FocusBar.assign(static_cast<size_t>(length), 0);
        for (int c = 0; c < cameras; ++c) {
            int s0 = 0, e0 = 0;
            range(c, s0, e0);
            // Needs a second loop over the cameras, since each bar value is set against the
            // highest focus, which is known after the first loop. At a pixel shared by two ranges
            // the later camera's value remains.
            const uint8_t v = static_cast<uint8_t>(FocusBarValue(m_dSlopeFocus[c], highest));
            for (int i = std::max(0, s0); i <= std::min(e0, length - 1); ++i)
                m_FocusBar[static_cast<size_t>(i)] = v;
        }
    }
    // Either of controls 1003 and 1129 together with 1103 keeps this text away from control 1116.
    // FocusTestPass() writes to the same control and applies the same rule.
    const bool hide = (d.IsChecked(1003) || d.IsChecked(1129)) && d.IsChecked(1103);
    if (!hide)
        d.SetText(1116, text);
    if (length > 0) {
        m_Sharpness.resize(static_cast<size_t>(length), 0);
        SharpnessProfile(line, length, m_Sharpness.data(), length, sharp.first, sharp.last, black, white,
                         d.m_iFocusPixelDistance);
    }
}

void COscilloscopeScanLoop::MtfPass(COscilloscope_Dialog& d)
{
    if (!d.m_bMtfDisplay || !d.m_pMTF)
        return;
    (void)MtfOverlays(*d.m_pMTF, d.m_ContScan, d.m_pScanner->GetCameraCount(), *d.m_pOverview, m_Curves);
}

void COscilloscopeScanLoop::DiffScan(COscilloscope_Dialog& d)
{
    // Slot 5 holds this overlay's curve and FocusTestPass() uses slot 6, so the two can be
    // displayed at once.
    DiffScanOverlay(d.m_LineDrift, d.m_ContScan, *d.m_pOverview, m_Curves[5]);
}

void COscilloscopeScanLoop::ShowStartStop(COscilloscope_Dialog& d)
{
    CScanner& s = *d.m_pScanner;
    CContScan& scan = d.m_ContScan;
    // The fills below tell marked pixels from unmarked ones, so leftovers of the previous picture
    // would get the wrong code.
    scan.ClearMarkers();
    const int cameras = std::clamp(s.GetCameraCount(), 1, 8);
    const int length = scan.m_iMarkerLength;
    // Clips to the marker buffer: a negative start begins at 0, and an end beyond the buffer stops
    // at its last entry.
    auto fill = [&](int from, int to, uint8_t code) {
        for (int i = std::max(0, from); i <= to && i < length; ++i)
            scan.SetMarker(i, code);
    };
    // Picks the code by whether a pixel is marked already, which makes the order of the passes
    // matter. With start/stop at 100 to 5000 and a camera range of 0 to 5183, pixels 100 to 5000
    // change from 3 to 1, and the rest of the range gets 2.
    auto fillMarked = [&](int from, int to, uint8_t existing, uint8_t fresh) {
        for (int i = std::max(0, from); i <= to && i < length; ++i)
            scan.SetMarker(i, scan.m_bufferMarker[static_cast<size_t>(i)] ? existing : fresh);
    };
    int start = 0, stop = 0;
    if (s.ReadStartStop(false, &start, &stop) == 0) {
        fill(start, stop, 3);
        int option13 = 0;
        // The option value is an offset from the stop position. If it cannot be read, this single
        // marker is left out and the rest is still drawn.
        if (s.ReadScanOption13(&option13) == 0)
            scan.SetMarker(stop + option13, 6);
    }
    const int last = cameras - 1;
    int lastFirst = 0, lastEnd = 0;
    scan.m_Pic.GetCameraPixelRange(last, lastFirst, lastEnd);
    // With several cameras a second pair is read and counted from the last camera's first pixel,
    // hence the added lastFirst. It has to come before the camera ranges are filled, like the
    // first pair.
    if (cameras > 1 && s.ReadStartStop(true, &start, &stop) == 0)
        fill(start + lastFirst, stop + lastFirst, 3);
    for (int c = 0; c < cameras; ++c) {
        int first = 0, end = 0;
        scan.m_Pic.GetCameraPixelRange(c, first, end);
        fillMarked(first, end, 1, 2);
    }
    int cisStarts[8] = {}, cisStops[8] = {};
    // The positions count from each camera's first pixel. Those inside a camera range are marked
    // by now and get 1; 5 appears just where nothing was marked before.
    if (s.ReadCisStartStop(cisStarts, cisStops) == 0)
        for (int c = 0; c < cameras; ++c) {
            int first = 0, end = 0;
            scan.m_Pic.GetCameraPixelRange(c, first, end);
            fillMarked(first + cisStarts[c], first + cisStops[c], 1, 5);
        }
    // A sixth of the resolution, 100 pixels at 600. For a camera ending at 5183 the joint gets
    // markers at 5083 and 5284. They are set last, so they overwrite the fills.
    const int inside = scan.m_Pic.m_iResolution / 6;
    for (int c = 0; c + 1 < cameras; ++c) {
        int first = 0, end = 0;
        scan.m_Pic.GetCameraPixelRange(c, first, end);
        scan.SetMarker(end - inside, 4);
        scan.SetMarker(end + 1 + inside, 4);
    }
    d.m_pOverview->m_pMarkerBytes = scan.m_bufferMarker.get();
    d.m_pOverview->m_iMarkerCount = length;
    d.m_pOverview->m_bMarkersOn = true;
}

void COscilloscopeScanLoop::FocusTestPass(COscilloscope_Dialog& d)
{
    if (!d.m_pFocusTest)
        return;
    CFocusTest& focus = *d.m_pFocusTest;
    const bool any = CalculateFocusColours(focus, d.m_ContScan, d.m_pMTF.get());
    // The overview keeps its green curve when CurveOf() delivers none.
    if (d.m_bFocusCurve)
        if (const uint8_t* curve = CurveOf(m_Curves[6], focus.m_FocusCurveBytes, d.m_ContScan.m_iLineLength))
            d.m_pOverview->m_pCurveGreen = curve;
    auto* settings = d.m_3X.m_ptrSettingsCameraAdjustment;
    // With the slope focus on, control 1116 belongs to FocusWindowAndSlopeFocus(), so this pass
    // leaves the text alone.
    if (settings && settings->CalcSlopeFocus)
        return;
    const bool hide = (d.IsChecked(1003) || d.IsChecked(1129)) && d.IsChecked(1103);
    // A text is written just while the overview's markers are off and the text is not hidden.
    // Without any focus result the control is emptied; a result without text leaves the old
    // content.
    if (any && !focus.m_strText.empty()) {
        if (!d.m_pOverview->m_bMarkersOn && !hide)
            d.SetText(1116, focus.m_strText);
    } else if (!any) {
        d.SetText(1116, "");
    }
}

// ---- The carriage move ----

int COscilloscopeScanLoop::MoveAndWait(COscilloscope_Dialog& d)
{
    CScanner& s = *d.m_pScanner;
    SheetMoveSteps steps;
    // Decides between the calibration and the move. True without clearing m_bMovePending leaves
    // the move pending for a later call, which finds the calibration flag down, clears the move
    // flag and returns false.
    steps.instead = [&] {
        if (!d.m_bCalibrateCarriagePending) {
            d.m_bMovePending = false;
            return false;
        }
        d.m_bCalibrateCarriagePending = false;
        (void)s.SendCalibrateCarriagePosition();
        // Blocks for ten seconds without pumping events, so the dialog does not react during that
        // time.
        plat::SleepMs(10000);
        (void)s.Q8_PaperReady(90, false);
        (void)s.GetPaperStatus();
        return true;
    };
    // Passes a quit on to the waiting move, so that closing the application can end the wait.
    steps.pump = [this] {
        Pump();
        return m_bQuit;
    };
    steps.enableExit = [&d](bool on) { d.Enable(2, on); };
    // Within a dispatch, DoScan() just notes the request and returns, and the outer loop starts
    // the run. Called from elsewhere, it scans right here and returns when that loop has ended.
    steps.followUp = [this, &d] {
        // A set-up failure is shown; the loop's first read reports the state.
        (void)SetUpScan(d);
        d.CloseWaitDialog();
        (void)DoScan(d);
    };
    // The steps capture local variables by reference, so they may be used during this call but not
    // kept beyond it.
    MoveSheetAndWait(s, d.m_iTargetPosition, steps);
    d.CloseWaitDialog();
    d.setFocus();
    return 0;
}

}  // namespace qln::optotune

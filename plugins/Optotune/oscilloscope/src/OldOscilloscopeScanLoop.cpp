// The older software oscilloscope's scan loop, its correction, the camera
// motor steps and the camera alignment tool runs.
#include "optotune/oscilloscope/OldOscilloscopeScanLoop.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

#include "Sharedstate/Logger.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/kestro/KestroDialog.h"
#include "optotune/oscilloscope/OldOscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeLoopRules.h"
#include "optotune/oscilloscope/OscilloscopeScannerSteps.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

namespace {
using controls::CLPFControle;

// Does nothing for code 0. For other codes the scanner is dereferenced, so callers must have
// checked that it exists.
void Report(COld_Oscilloscope_Dialog& d, int code, const char* caller)
{
    if (code != 0)
        ReportErrorCode(static_cast<QlnResult>(code), d.m_pScanner->GetHandle(), caller);
}

// "Brisel.OAP" in the program's folder, readable.
bool StitchAreaFilePresent()
{
    std::string program;
    if (!GetProgramPath(program))
        return false;
    // The name is appended directly, so the program path has to end with a separator. Opening the
    // file, not just looking for it, makes an unreadable one count as absent.
    std::ifstream file(program + "Brisel.OAP", std::ios::binary);
    return file.is_open();
}

void EnableAll(COld_Oscilloscope_Dialog& d, std::initializer_list<int> ids, bool on)
{
    for (int id : ids)
        d.Enable(id, on);
}
}  // namespace

bool COldOscilloscopeScanLoop::NewerCameraHandling(COld_Oscilloscope_Dialog& d) const
{
    return d.m_pScanner->InquiryPages().GetFlag(PageC1, 124, 0, false);
}

// Handlers of the dialog can run inside this call and change its flags. Whoever pumps has to look
// at m_bClosing, m_bAbort or m_bQuit again before going on.
void COldOscilloscopeScanLoop::Pump(COld_Oscilloscope_Dialog& d)
{
    d.PumpMessages();
    if (QCoreApplication::closingDown())
        m_bQuit = true;
}

// ---- The loop ----

void COldOscilloscopeScanLoop::DoScan(COld_Oscilloscope_Dialog& d)
{
    if (!d.m_pScanner)
        return;
    if (m_bInDispatch) {
        // Asked for by the dispatch's own action: the dispatching run starts
        // the next one in its frame.
        m_bRunAgain = true;
        return;
    }
    // Connects once per loop object; without an application instance a later call tries again.
    // Using the dialog as context ends the connection when the dialog is destroyed.
    if (!m_bQuitConnected && QCoreApplication::instance()) {
        m_bQuitConnected = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &d,
                         [this] { m_bQuit = true; });
    }
    // The depth counts DoScan calls that are active at the same time. Repeated runs go round the
    // while loop below, so a restart does not deepen the stack.
    ++m_iDepth;
    m_iMaxDepth = std::max(m_iMaxDepth, m_iDepth);
    while (RunOnce(d)) {
    }
    --m_iDepth;
}

// Scans until a stop is asked for, then lets Dispatch carry out what was waiting. Returns true
// only if Dispatch wants another run; closing, abort, quit and a fatal read error leave early with
// false and skip Dispatch.
bool COldOscilloscopeScanLoop::RunOnce(COld_Oscilloscope_Dialog& d)
{
    ++m_iRuns;
    CScanner& s = *d.m_pScanner;
    // 1.
    PictureRate rate;
    // While this is set, handlers such as OnExecuteCorrectionButton only record their request and
    // ask for a stop.
    d.m_bLoopRunning = true;
    // 2. The stitch-area analysis follows the OAP file.
    d.m_Stitch.ClearAnalysis();
    if (StitchAreaFilePresent())
        d.m_Stitch.SetAnalysis();
    d.m_Flags.stitch.analysis = d.m_Stitch.analysis;
    // Held in an optional so that pacing can be ended before Dispatch and not only at the end of
    // the function.
    std::optional<CPacedViews> paced(std::in_place, m_ViewPacer,
                                     std::initializer_list<CLPFControle*>{d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail},
                                     m_bPaceViews);
    // Its destructor draws the skipped pictures on the early returns too. Being declared after
    // paced, it is destroyed first, while pacing is still in place.
    struct DrawWaiting {
        COldOscilloscopeScanLoop& loop;
        COld_Oscilloscope_Dialog& dialog;
        ~DrawWaiting() { loop.DrawWaitingControls(dialog); }
    } drawWaiting{*this, d};
    // 3.
    while (!d.m_bStopRequested) {
        paced->BeginPass();
        // 1.
        if (d.m_bClosing || m_bAbort)
            return false;
        // Dispatch is not reached from here, so both flags are cleared by hand.
        if (m_bQuit) {
            d.m_bLoopRunning = false;
            d.m_bStopRequested = false;
            return false;
        }
        // 2.
        int code = d.m_ContScan.ReadNext();
        const bool read = code == 0;
        if (!read) {
            // 3. Types 7 and 8 scan on after a read error: the loop stays
            // running (and a stop asked for stays asked for), so that the
            // handlers keep leaving their actions to it instead of starting
            // a loop of their own inside this one.
            const bool type7or8 = s.IsType7Or8();
            // The flags are cleared before the error is reported, so whatever runs during the
            // report already sees the loop as ended.
            if (!type7or8) {
                d.m_bStopRequested = false;
                d.m_bLoopRunning = false;
            }
            Report(d, ReadErrorToReport(s, code), "Cont Scan ReadBuffer()");
            // m_bClosing is set before the dialog closes, for any code that runs meanwhile. The
            // qualified call goes straight to QDialog's own reject and not to an override.
            if (!type7or8) {
                d.m_bClosing = true;
                d.CloseWaitWindow();
                d.QDialog::reject();
                return false;
            }
        }
        // A read can succeed without delivering lines. Such a pass still pumps messages but
        // corrects, saves and draws nothing.
        const bool complete = read && d.m_ContScan.m_Pic.m_iReceived > 0 && d.m_ContScan.m_iLineLength > 0;
        if (read) {
            // 4.
            Pump(d);
            if (d.m_bClosing || m_bAbort)
                return false;
            if (complete) {
                // Comes before the save and the drawing, as both work on the same scan object
                // afterwards.
                QuickCorrectionPass(d.m_ContScan);
                if (d.m_bSaveRequested)
                    d.SaveOscilloscopeFile();
                d.Enable(1039, true);
                // The picture width is known only from the first complete picture on. The overview
                // is then centred once, at 5000 for a width of 10000, and later passes leave the
                // position alone.
                if (d.m_bFirstPicture) {
                    d.m_bFirstPicture = false;
                    d.m_pOverview->m_iCenter = d.m_ContScan.m_Pic.m_iWidth / 2;
                    d.ResetDetailSegments();
                }
            }
        }
        // 5.
        if (d.m_bResizeRequested)
            d.FitDialog();
        if (complete) {
            Picture(d);
            // 13.
            rate.OnPicture(true, d.m_ContScan.m_Pic.m_iWidth3);
            m_dPicturesPerSecond = rate.Rate();
            // 14.
            FocusTestPass(d);
            // 15.
            d.SetText(1092, rate.Text());
            // 16.
            if (d.m_bRGB && d.m_ContScan.m_pRed) {
                d.m_ContScan.m_Pic.m_PicData = PIC_RGB;
                ShowColourCurves(d.m_ContScan, {d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail});
            }
            // 17.
            d.DrawProfiles();
            ++m_iPictures;
        }
        // Called on passes without a complete picture too, for example after a read error on types
        // 7 and 8.
        if (m_onPass)
            m_onPass(d);
        // 18.
        Pump(d);
        if (d.m_bClosing || m_bAbort)
            return false;
    }
    // End of the loop.
    paced.reset();
    // Done here by hand as well because Dispatch can take long, and the destructor above would
    // draw only after it.
    DrawWaitingControls(d);
    d.ShowWaitWindow(OscString(633));
    (void)d.m_ContScan.StopScan();
    // Both flags must be clear before Dispatch. With m_bLoopRunning still set, a waiting
    // correction would just be put off again instead of being carried out.
    d.m_bStopRequested = false;
    d.m_bLoopRunning = false;
    return Dispatch(d);
}

void COldOscilloscopeScanLoop::Picture(COld_Oscilloscope_Dialog& d)
{
    CContScan& scan = d.m_ContScan;
    // 6.
    KPlatePass(d);
    // 7.
    if (d.m_bLpfShown)
        FeedLpfControl(d);
    // 8.
    if (d.m_Stitch.analysis)
        StitchAreaPass(d);
    // 9.
    CLPFControle& o = *d.m_pOverview;
    // The stitch-area pass above has to come first, since this step decides whether its colour
    // lines stay. Otherwise the pointers are cleared so that curves of an earlier picture do not
    // remain.
    if (d.m_Flags.mtf && d.m_pMTF) {
        (void)MtfOverlays(*d.m_pMTF, scan, d.CameraCount(), o, m_Curves);
    } else if (!d.m_Stitch.analysis) {
        // The stitch-area analysis has just given the overview its colour
        // lines; they stay.
        o.m_pCurveRed = o.m_pCurveGreen = o.m_pCurveBlue = nullptr;
    }
    // 10.
    d.SetText(1117, OldColourName(scan.m_eColor));
    // 11.
    if (d.m_bDiffScan) {
        // This overlay has a curve buffer of its own, number 5; the focus curve uses number 6, so
        // neither overwrites the other.
        DiffScanOverlay(d.m_LineDrift, scan, o, m_Curves[5]);
        o.m_iGreenLevel = o.m_iUpperLevel = o.m_iLowerLevel = -1;
    }
    // 12.
    if (d.m_bShowStartStop)
        d.ShowStartStopMarks();
    // "Log": the continuous scan logs its next reads; the box follows.
    if (LogPassLine(scan))
        d.Check(1126, false);
}

void COldOscilloscopeScanLoop::KPlatePass(COld_Oscilloscope_Dialog& d)
{
    if (!d.m_bKPlateMode)
        return;
    CContScan& scan = d.m_ContScan;
    C3X& x = d.m_3X;
    // The analysis writes some forty lines a pass, several a second: they go
    // to the log only while its "Log" box is ticked (an hour of the view
    // would otherwise write more than a gigabyte).
    std::optional<CThreadLogPause> quiet;
    // The pause is an object of the whole function, so it lasts until whichever return is taken.
    if (!d.IsChecked(1126))
        quiet.emplace();
    // The K-plate analysis pass on the newest picture (its errors cleared
    // first), then the camera layout cut to the picture.
    x.Analyze(scan);
    x.CutToPicSize(scan);
    // Markers are switched off first and on again only at the very end, so each early return
    // leaves the overview without them. The old marks are cleared before the new ones are set.
    d.m_pOverview->m_bMarkersOn = false;
    scan.ClearMarkers();
    const int cameras = std::clamp(d.CameraCount(), 0, 8);
    // A negative position means that the camera has not been measured. Others are rounded to the
    // nearest pixel, 1234.6 to 1235.
    for (int c = 0; c < cameras; ++c)
        if (x.m_dReferencePosition[c] >= 0.0)
            scan.SetMarker(static_cast<int>(std::lround(x.m_dReferencePosition[c])), 2);
    if (!d.m_bKPlateViewShown)
        return;
    const int camera = scan.m_iSelectedCamera;
    // An invalid camera number is caught before it is used as an index. The width display is then
    // given the invalid state, so it does not keep showing an old result.
    if (camera < 0 || camera >= cameras || !MeasureCameraScanWidth(x, scan, camera)) {
        ShowWidthCentre(d, WidthCentreFor(false, 0.0, 0.0, 0.0, 0, 0));
        return;
    }
    // 1.
    ShowWidthCentre(d, WidthCentreFor(true, x.m_rdWidth[camera].GetMean(), x.m_rdCenter[camera].GetMean(),
                                     x.m_dWidth_Teoretical[camera], x.m_eError[camera][0], x.m_eError[camera][2]));
    // 2.
    const CPicture& pic = scan.m_Pic;
    const double reference = KPlateCentreReference(pic.PixCameras(0), x.m_ptrLayout != nullptr,
                                                   x.m_ptrLayout ? x.m_ptrLayout->m_iBlackStop[camera] : 0);
    // 3. A camera not measured yet has no line position and adds nothing.
    for (int c = 0; c < cameras; ++c) {
        if (x.m_dReferencePosition[c] < 0.0)
            continue;
        // SumCameraPixels counts up to and including the given camera, so c - 1 gives the pixels
        // ahead of camera c; camera 0 has none.
        const int before = c > 0 ? pic.SumCameraPixels(c - 1) : 0;
        x.m_maPosition[c].Add(CentreOffsetSample(x.m_dReferencePosition[c], before, reference));
    }
    // 4.
    double means[5];
    // The caption has five fields, so five means are read however many cameras there are. Samples
    // of a sixth or later camera are averaged but not shown.
    for (int c = 0; c < 5; ++c)
        means[c] = x.m_maPosition[c].GetMean();
    d.ShowCentreOffsets(means);
    // 5.
    for (CLPFControle* v : {d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail}) {
        // The views get a raw pointer into a buffer owned by the scan, which is why pointer and
        // length are handed over anew in each pass.
        v->m_pMarkerBytes = scan.m_bufferMarker.get();
        v->m_iMarkerCount = scan.m_iMarkerLength;
        v->m_bMarkersOn = true;
    }
}

void COldOscilloscopeScanLoop::FeedLpfControl(COld_Oscilloscope_Dialog& d)
{
    CContScan& scan = d.m_ContScan;
    CLPFControl& lpf = *d.m_pLpfControl;
    // The length is given before the three profiles, which carry none of their own. In the colour
    // values below red is the low byte.
    lpf.SetProfileLength(scan.m_iLineLength);
    (void)lpf.SetProfile(0, scan.m_pRed.get(), 0x0000FF);
    (void)lpf.SetProfile(1, scan.m_pGreen.get(), 0x00FF00);
    (void)lpf.SetProfile(2, scan.m_pBlue.get(), 0xFF0000);
    const int camera = std::clamp(scan.m_iSelectedCamera, 0, 7);
    // The visible part is centred from where the selected camera starts and where it ends, so
    // another camera moves it at the next pass.
    const int before = camera > 0 ? scan.m_Pic.SumCameraPixels(camera - 1) : 0;
    lpf.m_iViewCentre = LpfControlCentre(before, scan.m_Pic.SumCameraPixels(camera));
    lpf.m_iZoom = 64;
    // The new data is stored in every pass, but drawing waits until a frame is due.
    // DrawWaitingControls catches up if the loop ends in between.
    m_bLpfWaits = !m_ViewPacer.FrameDue();
    if (!m_bLpfWaits)
        lpf.Redraw();
}

void COldOscilloscopeScanLoop::ShowWidthCentre(COld_Oscilloscope_Dialog& d, const WidthCentreValues& values)
{
    // The values are passed on in any case; the second argument only says whether to draw now.
    m_bWidthCentreWaits = !m_ViewPacer.FrameDue();
    d.ShowWidthCentre(values, !m_bWidthCentreWaits);
}

void COldOscilloscopeScanLoop::DrawWaitingControls(COld_Oscilloscope_Dialog& d)
{
    // Each flag is cleared before its redraw, so a second call, as from the destructor in RunOnce,
    // finds nothing left to do.
    if (m_bWidthCentreWaits && d.m_pWidthCentre) {
        m_bWidthCentreWaits = false;
        (void)d.m_pWidthCentre->Redraw();
    }
    if (m_bLpfWaits && d.m_pLpfControl) {
        m_bLpfWaits = false;
        (void)d.m_pLpfControl->Redraw();
    }
}

void COldOscilloscopeScanLoop::StitchAreaPass(COld_Oscilloscope_Dialog& d)
{
    SCA& record = d.m_SCA;
    (void)record.Measure(d.m_ContScan);
    std::string text;
    for (int i = 0; i < std::clamp(record.m_iTextLines, 0, SCA::kTextLines); ++i)
        text += std::string(record.m_szText[i]) + "\n";
    if (d.m_pLeftDetail->m_bShowTextLabel) {
        record.ComposeText();
        (void)HandStitchWireTexts(record, *d.m_pLeftDetail);
    }
    d.MarkStitchAreas();
    if (d.m_bFactoryMode) {
        text.clear();
        // The line count is limited to the size of the text array, so a count out of range cannot
        // read beyond it.
        for (int i = 0; i < std::clamp(record.m_iTextLines, 0, SCA::kTextLines); ++i)
            text += std::string(record.m_szText[i]) + "\n";
        d.SetText(1116, text);
    }
    d.SetQuickCorrectOverlays();
}

// Runs the focus test for red, green and blue and shows the worst result per transition. In gray a
// single calculation is enough.
void COldOscilloscopeScanLoop::FocusTestPass(COld_Oscilloscope_Dialog& d)
{
    if (!d.m_pFocusTest)
        return;
    CFocusTest& focus = *d.m_pFocusTest;
    CContScan& scan = d.m_ContScan;
    CLPFControle& o = *d.m_pOverview;
    // These are the start values for taking a minimum: 100 percent and passed. Without the reset,
    // a poor result of an earlier picture would stay for good.
    for (int t = 0; t < 7; ++t) {
        o.m_dSegmentPercent[t] = 100.0;
        o.m_bSegmentPass[t] = true;
    }
    const int saved = scan.m_eColor;
    const bool gray = saved == QLN_COLOR_GRAY;
    const int colours[3] = {QLN_COLOR_RED, QLN_COLOR_GREEN, QLN_COLOR_BLUE};
    for (int colour : colours) {
        // Calculate takes no colour argument, so the colour is chosen by changing the scan's own
        // setting for the moment. It has to be put back after the loop.
        scan.m_eColor = gray ? QLN_COLOR_GRAY : colour;
        if (focus.Calculate()) {
            if (d.m_pMTF) {
                uint8_t passed[CFocusTest::kCameras];
                for (int c = 0; c < CFocusTest::kCameras; ++c)
                    passed[c] = focus.IsCameraFocusOk(c) ? 1 : 0;
                // Called once per successfully calculated colour, so a camera that fails in just
                // one of them is reported to the MTF test as well.
                d.m_pMTF->ClearFailedCameras(passed);
            }
            o.m_bShowPercentages = true;
            for (int t = 0; t < CFocusTest::kTransitions; ++t) {
                // Factors of 0.93, 0.88 and 0.95 for the three colours show as 88 percent. A
                // transition that failed in one colour is not tested again and stays failed.
                o.m_dSegmentPercent[t] = std::min(o.m_dSegmentPercent[t], focus.m_dTransitionFocus[t] * 100.0);
                if (o.m_bSegmentPass[t])
                    o.m_bSegmentPass[t] = focus.IsTransitionFocusOk(t);
            }
        }
        if (gray)
            break;
    }
    scan.m_eColor = saved;
    // Replaces the overview's green curve, so it must come after Picture, which sets or clears
    // that pointer.
    if (d.m_bFocusCurve)
        if (const uint8_t* curve = CurveOf(m_Curves[6], focus.m_FocusCurveBytes, scan.m_iLineLength))
            o.m_pCurveGreen = curve;
    // The report is calculated in each pass, but its text is shown only while the overview has no
    // markers on.
    if (focus.CalculateAndReport(d.m_strWork, false) && !o.m_bMarkersOn)
        d.SetText(1116, d.m_strWork);
}

// Carries out one waiting action, in the order exit, correction, restart, change of resolution.
// The flag of an action that was not reached stays set for a later call.
bool COldOscilloscopeScanLoop::Dispatch(COld_Oscilloscope_Dialog& d)
{
    m_bRunAgain = false;
    // While this is set, DoScan only notes that another run is wanted. The helper object clears it
    // on the early return as well.
    m_bInDispatch = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_bInDispatch};
    if (d.m_bExitPending) {
        d.m_bExitPending = false;
        d.OnCancel();
        return false;
    }
    if (d.m_bCorrectionPending) {
        // The button handler ends in DoScan, which sets m_bRunAgain here. The other two branches
        // set it themselves.
        OnExecuteCorrectionButton(d);
    } else if (d.m_bRestartRequested) {
        d.m_bRestartRequested = false;
        SetUpAgain(d);
        m_bRunAgain = true;
    } else if (d.m_bResolutionChange) {
        d.m_bResolutionChange = false;
        (void)d.m_pScanner->CIS_SelectModeForDPI(d.m_iSelectedDpi);
        if (d.m_pFocusTest) {
            // The old focus test goes before the picture is freed, and a new one is made only
            // after the scanner has been switched to the new resolution.
            d.m_pFocusTest.reset();
            d.m_ContScan.m_Pic.Free();
            d.CreateFocusTest();
        }
        // The views may still refer to the freed lines, so their profile data is taken away before
        // anything is drawn again.
        d.m_ContScan.FreeBuffers();
        for (CLPFControle* v :
             {d.m_pRightReference, d.m_pLeftReference, d.m_pRightDetail, d.m_pLeftDetail, d.m_pOverview})
            v->SetProfileData(nullptr, 0, false);
        SetUpAgain(d);
        m_bRunAgain = true;
    }
    return m_bRunAgain && !d.m_bClosing && !m_bAbort && !m_bQuit;
}

void COldOscilloscopeScanLoop::SetUpAgain(COld_Oscilloscope_Dialog& d)
{
    // SetUpScan closes the wait window and reports a failure.
    (void)d.SetUpScan();
}

// ---- Correction ----

void COldOscilloscopeScanLoop::OnExecuteCorrectionButton(COld_Oscilloscope_Dialog& d)
{
    // Refuses a second start while a correction is running, since the pumping below lets further
    // clicks through.
    CCorrectionEntry entry(m_bInCorrection);
    if (entry.Refused())
        return;
    // 1.
    if (!d.m_bPainted || !d.m_pScanner)
        return;
    // 2.
    EnableAll(d, {2, 1039, 1106, 1107}, false);
    // 3.
    if (d.m_bLoopRunning) {
        // The loop cannot be stopped from inside its own call, so the request is recorded and the
        // buttons are enabled again. Dispatch calls this handler once more after the loop has
        // ended.
        d.m_bCorrectionPending = true;
        d.m_bStopRequested = true;
        EnableAll(d, {2, 1039, 1106, 1107}, true);
        return;
    }
    // 4.
    d.m_bCorrectionPending = false;
    entry.Enter();
    d.ShowWaitWindow(OscString(633));
    CScanner& s = *d.m_pScanner;
    CContScan& scan = d.m_ContScan;
    if (d.IsChecked(1003)) {
        // 5.1
        scan.FreeBackground();
        // The full correction replaces the quick one. The box, the flag and both marker copies are
        // reset together so that they agree.
        d.Check(1129, false);
        d.m_Flags.quickCorrect = false;
        d.m_bMarkersCopy = false;
        d.m_Flags.markersCopy = false;
        d.CreateFocusTest();
        // 5.2
        if (!ConfirmExtendedThicknessOff(s)) {
            d.CloseWaitWindow();
            d.setFocus();
            EnableAll(d, {2, 1106, 1107}, true);
            return;
        }
        // 5.3
        if (d.m_pWaitDialog)
            d.m_pWaitDialog->setFocus();
        Pump(d);
        SetWaitDialogText(d.m_pWaitDialog, OscString(633) + "\n0.00");
        // 5.4 to 5.6: the handler waits for the thread, whatever happens
        // meanwhile.
        const int result = m_Correction.Run(
            s, OscString(633), [this, &d] { Pump(d); },
            [&d](const std::string& text) {
                SetWaitDialogText(d.m_pWaitDialog, text);
                if (d.m_pWaitDialog)
                    d.m_pWaitDialog->setFocus();
            });
        m_iCorrectionPolls = m_Correction.Polls();
        Report(d, result, "OnExecuteCorrectionButton 0 (3)");
        // 5.7
        if (scan.m_eColor != QLN_COLOR_GRAY) {
            scan.m_eColor = QLN_COLOR_BLUE;
            Log_Msg("Blue 6\t");
        }
        // 5.8
        d.UpdateDetailViews();
        d.SetColourButtons();
        d.Check(1064, true);
        d.Check(1062, false);
        if (d.m_bFactoryMode)
            d.Enable(1130, true);
        // 5.9
        scan.m_bCorrected = true;
    } else {
        // 6.1
        d.m_bMarkersCopy = d.m_Flags.markers;
        // The dialog and its flags each hold a copy of the marker state; both are restored from
        // the "Markers" setting, which the corrected branch had overridden.
        d.m_Flags.markersCopy = d.m_Flags.markers;
        // 6.2
        (void)s.Adjust().Disable(AdjustNoWait);
        // 6.3
        scan.m_bCorrected = false;
        d.Check(1064, false);
        d.Check(1062, true);
        if (d.m_bFactoryMode) {
            d.Enable(1130, false);
            // ApplyOldCheckBox accepts MTF only with corrected lines, so it is switched off along
            // with the correction.
            if (d.m_Flags.mtf) {
                d.Check(1130, false);
                d.m_Flags.mtf = false;
            }
        }
        // 6.4
        if (scan.m_eColor != QLN_COLOR_GRAY)
            scan.m_eColor = QLN_COLOR_GREEN;
        Log_Msg("green 8");
        // 6.5
        d.UpdateDetailViews();
        d.SetColourButtons();
    }
    // Messages were pumped during the correction, so the dialog may have been closed or the
    // program ended by now.
    if (d.m_bClosing || m_bQuit)
        return;
    // 7.
    (void)d.SetUpScan();
    // Button 1039 is left out because RunOnce enables it when the first complete picture has
    // arrived.
    EnableAll(d, {2, 1106, 1107}, true);
    d.CloseWaitWindow();
    // The entry is released before scanning, because DoScan may not return for a long time and
    // later clicks would be refused until then.
    entry.Leave();
    DoScan(d);
}

// ---- Motor and tool ----

void COldOscilloscopeScanLoop::MotorStep(COld_Oscilloscope_Dialog& d, int id)
{
    // Only the two motor buttons, forward and reverse, are passed on; other ids are ignored.
    if (!d.m_pScanner || (id != 1106 && id != 1107))
        return;
    (void)CameraMotorStep(*d.m_pScanner, d.m_ContScan.m_iSelectedCamera, id, NewerCameraHandling(d));
}

void COldOscilloscopeScanLoop::RunCameraTool(COld_Oscilloscope_Dialog& d, int mode)
{
    // The record lives in this function and refers to the dialog's own analysis and scan. That
    // works because exec returns only when the tool is closed; a replacement in m_runTool must not
    // keep the record either.
    CameraToolRunRecord record;
    record.mode = mode;
    record.analysis = &d.m_3X;
    record.scan = &d.m_ContScan;
    // The history's camera count to -1: the next result update builds it.
    if (mode == 1 || mode == 2)
        record.ResetForRun();
    d.m_pOverview->m_bMarkersOn = true;
    if (m_runTool) {
        (void)m_runTool(d, record);
    } else {
        CKestro_Dialog tool(&d);
        tool.m_pRunRecord = &record;
        (void)tool.exec();
    }
    // Camera states are reset only after a run in mode 1, and only once the tool has finished.
    if (mode == 1)
        d.m_3X.ResetCameraStates();
    d.ShowCameraButtons(d.m_ContScan.m_iSelectedCamera, d.CameraCount());
}

}  // namespace qln::optotune

// The measuring step pages: the technician turns a camera control while the
// page shows the live measurement of the camera under adjustment (gauges,
// arrows, numbers, texts, the position-reached beeps) and Next while the
// camera is in position.
#include <QPainter>

#include <cmath>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "controls/BasicTestControl.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/IntMovingAverage.h"
#include "lensguide/PluginStrings.h"
#include "operator/OperatorPrompt.h"
#include "scanner/ContScan.h"

#include "StepPageText.h"

namespace lensguide {

using qln::lensguide::CIntMovingAverage;
using steppages::Format;
using steppages::kAcquire;
using steppages::Letter;

namespace {

// Pointer and count are cleared together, so the count cannot go on describing a buffer the
// control no longer points to. Nothing is freed here.
void ClearProfileMarkers(qln::controls::CLPFControle& profile)
{
    profile.m_pMarkerBytes = nullptr;
    profile.m_iMarkerCount = 0;
}

// "Turn CW" and its two blanks, and "Turn CCW".
std::string TurnCw() { return LoadPluginString(IDS_TURN_CW) + "  "; }
std::string TurnCcw() { return LoadPluginString(IDS_TURN_CCW); }

// A centre or lever arrow green (on target) or red.
void SetArrowColour(CArrow& arrow, bool green)
{
    // Both flags are written each time, so that neither colour lingers from an earlier reading.
    // Only the flags change here; drawing is left to the caller.
    arrow.red = green ? 0 : 1;
    arrow.green = green ? 1 : 0;
}

}  // namespace

// Splits the one signed fallback value into two bar values: the sign picks the side and the other
// side gets 1e-4. A value of 0.8 gives a = 0.0001 and b = 0.8, while -0.8 gives a = 0.8 and b =
// 0.0001; zero takes the second path. The box shows the value as read and the debug line shows it
// negated. All three numbers are returned, so the caller judges the same reading that was just
// drawn.
CCameraAdjustmentControle::CFallbackReading CCameraAdjustmentControle::ShowFallbackReading(
    CCameraAdjustment_Thread* w, int c, CScreenPatch& valueBox)
{
    const double v = w->m_dValue3[c].load(kAcquire);
    const double a = v > 0 ? 1e-4 : -v;
    const double b = v > 0 ? v : 1e-4;
    m_ColorBar.SetValues(a, b);
    DrawMarkers();
    DebugLine(555, Format("Debug SWU (R):  %6.2f  %6.2f  %6.2f  (%c)   ", -v, a, b, Letter(c)));
    ShowValueBox(valueBox, Format("%6.2f  ", v));
    return {v, a, b};
}

void CCameraAdjustmentControle::DebugFocusLines(CCameraAdjustment_Thread* w, int c, double focus, double limit)
{
    // The counts are copied into doubles so that the quotients below keep their fraction: a left
    // end of 80 with a peak of 100 prints 0.80. A peak of zero prints 0.0 instead of being divided
    // by.
    const double l = w->m_iFocusLeftEnd.load(), r = w->m_iFocusRightEnd.load(), m = w->m_iFocusPeak.load();
    DebugLine(555, Format("Debug Focus: %6.2f  %6.2f  %6.2f  (%c)   ", focus - limit, focus, limit, Letter(c)));
    DebugLine(575, Format("Debug Focus 80%%: %6.2f  %6.2f  %6.2f  %6.2f  %6.2f   ", m != 0 ? l / m : 0.0,
                          m != 0 ? r / m : 0.0, l, r, m));
}

// --------------------------------------------------------- lower the camera

void CCameraAdjustmentControle::DoScreen04_6()
{
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    // Step and run are fixed at entry and live() compares against them. It is asked before each
    // measurement and again after it, because the step can be left during the wait and this page
    // must not draw over the next one. The other page loops follow the same pattern.
    const auto live = StepLive(step, run);
    w->m_iMode.store(WORKER_MODE_SWU_VPU);
    CIntMovingAverage average;
    average.Init(10);
    while (live()) {
        const int answer = Measure(12, true);
        qln::controls::PumpMessages();
        if (!live())
            break;
        const int sum = w->m_iLevel[c][0].load(kAcquire) + w->m_iLevel[c][1].load(kAcquire);
        // The mean feeds only the bar. Next is decided below from the answer and the camera state,
        // so the smoothing does not delay it.
        average.Add(sum);
        const int mean = average.GetMean();
        m_ColorBar.SetValues(mean, mean);
        DrawMarkers();
        const int state = w->m_iCameraState.load(kAcquire);
        // Starts false in every round, so an answer that none of the branches names counts as not
        // reached and takes Next away.
        bool reached = false;
        if (answer == KESTRO_ANSWER_MEASURED) {
            reached = true;
        } else if (answer == KESTRO_ANSWER_FALLBACK_ONLY) {
            // A fallback-only answer counts as reached in every camera state. In state 7 the same
            // sum also enters the average a second time, which gives it extra weight in the
            // following rounds, and the stored next and return steps are dropped.
            reached = true;
            if (state == 7) {
                average.Add(sum);
                m_NextStep = 0;
                m_ReturnStep[c] = 0;
            }
        } else if (answer == KESTRO_ANSWER_MEASURED_QUICK) {
            // A quick answer is not enough by itself: camera states 6 and 7 hold Next back.
            reached = state != 6 && state != 7;
        }
        if (reached) {
            // The button's visibility doubles as the memory of the last verdict. The beeps
            // therefore sound only on a change: three reached rounds in a row give one beep, and
            // the signal sounds once when the position is lost again.
            if (!m_btnNext.m_bVisible) {
                BeepPositionReached();
                ShowNext();
            }
        } else if (m_btnNext.m_bVisible) {
            BeepSignal();
            HideNext();
        }
    }
}

// Averages the same level sum as DoScreen04_6, but here the mean itself decides on Next. Each
// round also chooses where Next will lead, either straight on or through the focus detour.
void CCameraAdjustmentControle::DoScreen04_6_2()
{
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    w->m_iMode.store(WORKER_MODE_SWU_VPU);
    CIntMovingAverage average;
    average.Init(10);
    while (live()) {
        Measure(12, true);
        if (!live())
            break;
        average.Add(w->m_iLevel[c][0].load(kAcquire) + w->m_iLevel[c][1].load(kAcquire));
        const int mean = average.GetMean();
        m_ColorBar.SetValues(mean, mean);
        DrawMarkers();
        // The comparison is strict on a whole number: a mean of 30 keeps Next hidden and 31 shows
        // it.
        ShowNextWhile(mean > 30);
        // A reference level below 10, or the redo flag that OnHint sets, sends Next to a focus
        // step and notes the step to return to. The flag wins when both hold. The choice is made
        // afresh in each round from the unsmoothed level, so a level that recovers to 10 cancels
        // the detour, unless the flag is set.
        if (w->m_iReferenceLevel[c].load(kAcquire) < 10 || m_bRedoRoughVertical) {
            m_NextStep = m_bRedoRoughVertical ? CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_2 : CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_1;
            m_ReturnStep[c] = CAC_WIZARD_STEP_SCREEN_04_7;
        } else {
            m_NextStep = 0;
            m_ReturnStep[c] = 0;
        }
    }
}

void CCameraAdjustmentControle::DoScreen04OapFocus()
{
    // Cleared ahead of the worker check, so the request is used up even when the page returns at
    // once. Left set, it would make DoScreen04_6_2 choose the detour on every reading, whatever
    // the level.
    m_bRedoRoughVertical = false;
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    w->m_iMode.store(WORKER_MODE_SWU_VPU);
    CIntMovingAverage average;
    average.Init(10);
    while (live()) {
        Measure(12, true);
        if (!live())
            break;
        average.Add(w->m_iReferenceLevel[c].load(kAcquire));
        const int mean = average.GetMean();
        m_ColorBar.SetValues(mean, mean);
        DrawMarkers();
        // Next follows the smoothed reference level, and a mean of exactly 10 still hides it.
        ShowNextWhile(mean > 10);
    }
}

// ---------------------------------------------- rough vertical positioning

void CCameraAdjustmentControle::DoScreen04_7()
{
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    QPainter* dc = PageDC();
    m_CenterArrow.red = 1;
    m_CenterArrow.green = 0;
    double right[10], left[10];
    // These placeholders never reach a mean, because the first reading overwrites all ten slots.
    for (int i = 0; i < 10; ++i)
        right[i] = left[i] = -1.0;
    m_CenterArrow.Draw(dc, true, false);
    w->m_iMode.store(WORKER_MODE_SWU_VPU);
    bool first = true;
    int slot = 0;
    while (live()) {
        Measure(14, true);
        if (!live())
            break;
        double L = w->m_dVpuLeft[c].load(kAcquire);
        double R = w->m_dVpuRight[c].load(kAcquire);
        DebugLine(575, Format("Debug VPU:  %6.2f  %6.2f  %6.2f     ", L + R, L, R));
        // A negative reading counts as 0. The zero is also stored back in the worker, so whoever
        // reads the field later sees the value this page worked with. The right side is treated
        // alike.
        if (L < 0) {
            L = 0;
            w->m_dVpuLeft[c].store(0.0);
        }
        if (R < 0) {
            R = 0;
            w->m_dVpuRight[c].store(0.0);
        }
        // The measurement record gets the clamped reading of this round, not the ten-slot mean
        // that drives the arrow and the bar.
        m_CameraMeasurement[c].m_dVPU[0] = L;
        m_CameraMeasurement[c].m_dVPU[1] = R;
        // The first reading fills both rings, so the mean starts at a real value instead of
        // climbing towards it. With L = 7 and R = 8 the sum is 15 at once; a following L of 17
        // replaces one slot, which lifts the left mean to 8 and the sum to 16.
        if (first) {
            for (int i = 0; i < 10; ++i) {
                right[i] = R;
                left[i] = L;
            }
            first = false;
        } else {
            right[slot] = R;
            left[slot] = L;
            slot = (slot + 1) % 10;
        }
        // The differences stay 0 when there is no calibration table or when the camera index lies
        // beyond it, so the debug line can always be printed.
        int d[6] = {};
        if (w->m_ptrCACA && c < kCacdCameras) {
            const CCameraAdjustmentCamera& r = w->m_ptrCACA->m_CameraData[c];
            for (int side = 0; side < 2; ++side)
                for (int colour = 0; colour < 3; ++colour)
                    d[side * 3 + colour] = r.m_iWhiteLevel[side][colour] - r.m_iBlackLevel[side][colour];
        }
        DebugLine(555, Format("Intensity:  %d  %d  %d  %d  %d  %d  :  %d   ", d[0], d[1], d[2], d[3], d[4], d[5],
                              w->m_iReferenceLevel[c].load(kAcquire)));
        double meanRight = 0, meanLeft = 0;
        for (int i = 0; i < 10; ++i) {
            meanRight += right[i];
            meanLeft += left[i];
        }
        const double sum = meanRight / 10 + meanLeft / 10;
        // The arrow is green strictly between 10 and 22, and its direction changes at 16, the
        // middle of that band. A sum of 12 is green and drawn with true, 18 is green and drawn
        // with false, 24 is red.
        SetArrowColour(m_CenterArrow, sum > 10 && sum < 22);
        // At a sum of 2.5 or less the arrow and the bar keep their last state. In camera state 7
        // the bar still moves but the arrow is not drawn.
        if (m_CenterArrow.m_bActive && live() && sum > 2.5) {
            if (w->m_iCameraState.load(kAcquire) != 7)
                m_CenterArrow.Draw(dc, sum < 16, false);
            m_ColorBar.SetValue(sum);
            DrawMarkers();
            Redraw();
        }
    }
}

// ------------------------------------------------------- rough centering

void CCameraAdjustmentControle::DoScreen05_2()
{
    Log_Msg("Enter 5");
    const auto [w, c, step, run] = CameraStepRun();
    if (!w) {
        Log_Msg("Exit 5");
        return;
    }
    const auto live = StepLive(step, run);
    QPainter* dc = PageDC();
    CScreenPatch valueBox({472, 507, 74, 28}, dc);
    // Makes the first full measurement call ShowNext or HideNext even when the visibility flag
    // already agrees, so the button starts out matching the reading.
    bool firstReading = true;
    while (live()) {
        const int answer = Measure(4, false);
        // Called before live() is asked, so the results of the last measurement are taken over
        // even when the technician has just left the page.
        TakeCameraResults();
        if (!live())
            break;
        if (answer == KESTRO_ANSWER_MEASURED) {
            const double L = w->m_dValue1[c].load(kAcquire), R = w->m_dValue2[c].load(kAcquire);
            // The camera is centred when the two sides differ by less than 0.5. L = 3.2 and R =
            // 2.9 give 0.3, so Next appears and the arrow is green; R = 2.6 gives 0.6, so Next
            // goes and the arrow is red. The sign of d sets the arrow's direction.
            const double d = L - R;
            m_ColorBar.SetValues(L, R);
            DrawMarkers();
            DebugLine(555, Format("Debug: SWU %6.2f  %6.2f  %6.2f  (%6.2f) %c   ", d, L, R, L + R, Letter(c)));
            ShowValueBox(valueBox, Format("%6.2f   ", d));
            // A negative side means the analysis found no match there. This test comes first
            // because two negative sides could lie close together and would otherwise pass as
            // centred; the dashes replace the number written just above.
            if (L < 0 || R < 0) {
                DrawTextAt(dc, 321, 456, LoadPluginString(IDS_NO_SWU), 20, true, 376, 1);
                ShowValueBox(valueBox, "--|--   ");
                if (m_btnNext.m_bVisible || firstReading)
                    HideNext();
            } else if (d > -0.5 && d < 0.5) {
                if (!m_btnNext.m_bVisible || firstReading)
                    ShowNext();
                m_CenterArrow.red = 0;
                m_CenterArrow.green = 1;
                m_CenterArrow.Draw(dc, d < 0, false);
            } else {
                if (m_btnNext.m_bVisible || firstReading)
                    HideNext();
                m_CenterArrow.red = 1;
                m_CenterArrow.green = 0;
                m_CenterArrow.Draw(dc, d < 0, false);
            }
            firstReading = false;
            Redraw();
        } else if (answer == KESTRO_ANSWER_FALLBACK_ONLY) {
            // Without both sides the single fallback value is judged against the same limits of
            // 0.5. It is negated first, so the arrow's direction follows the sign of -v.
            const double v = ShowFallbackReading(w, c, valueBox).value;
            ShowNextWhile(-v > -0.5 && -v < 0.5);
            m_CenterArrow.Draw(dc, -v < 0, false);
            firstReading = false;
            Redraw();
        }
    }
    // The arrow is a member that other steps draw too, so the page hands it back in red rather
    // than in the colour of its last reading.
    m_CenterArrow.red = 1;
    m_CenterArrow.green = 0;
    Log_Msg("Exit 5");
}

// -------------------------------------------------- fine vertical positioning

void CCameraAdjustmentControle::DrawFocusRedoMessage(int c)
{
    // The range is checked before m_bFocusRedo is read, since that table is used for four cameras
    // only. DoQuickScanWidth sets the flag and DoQuickFocus clears it, so the message shows
    // between those two events.
    QPainter* dc = PageDC();
    if (!dc || c < 0 || c >= 4 || !m_bFocusRedo[c])
        return;
    // Pen and brush are put back before the text is drawn, so the red outline and white fill do
    // not leak into later drawing.
    dc->save();
    dc->setPen(QPen(QColor(255, 0, 0), 3));
    dc->setBrush(Qt::white);
    // A QRect built from two points includes both corners: 15 to 211 is 197 wide and 338 to 552 is
    // 215 high.
    dc->drawRoundedRect(QRect(QPoint(15, 338), QPoint(211, 552)), 10, 10);
    dc->restore();
    DrawTextAt(dc, 25, 348, LoadPluginString(IDS_FOCUS_REDO_VPU), 20, true, 176, 0);
    m_bRedoMessageDrawn[c] = true;
}

// Serves several wizard steps and the quick mode. The step picks the limits given to the worker,
// the worker judges limit and balance with them, and the page turns its verdicts into arrow
// colours and the Next button.
void CCameraAdjustmentControle::DoVerticalPositioning()
{
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    QPainter* dc = PageDC();
    CScreenPatch valueBox({655, 480, 71, 26}, dc);
    CScreenPatch arrowText({655, 444, 118, 26}, dc);
    CScreenPatch leftText({241, 421, 118, 30}, dc);
    CScreenPatch rightText({378, 506, 118, 30}, dc);

    // The worker's window and tolerance, written back on every return.
    const double savedMin = w->m_dVpuMin.load(), savedMax = w->m_dVpuMax.load();
    const double savedDiff = w->m_dVariation_VPU_Diff.load();
    // The three values were read above, before the step's limits are set below; in the other order
    // this would put the step's own limits back. As a destructor it also covers leaving the
    // function by an exception.
    struct Restore {
        CCameraAdjustment_Thread* w;
        double min, max, diff;
        ~Restore()
        {
            w->m_dVpuMin.store(min);
            w->m_dVpuMax.store(max);
            w->m_dVariation_VPU_Diff.store(diff);
        }
    } restore{w, savedMin, savedMax, savedDiff};
    // A step that matches none of these cases keeps the limits the worker already has.
    if (step == CAC_WIZARD_STEP_SCREEN_05_3)
        w->SetVpuLimitsWide();
    else if (step == CAC_WIZARD_STEP_SCREEN_15)
        w->SetVpuLimitsNarrow();
    else if (step == CAC_WIZARD_STEP_SCREEN_15_2 || step == CAC_WIZARD_STEP_QUICK_VERTICAL_POSITIONING)
        w->SetVpuLimitsNormal();

    const bool quick = m_iWizardMode == 1;
    if (quick) {
        DrawLightProfilePreview(m_Layout.profileLeft, 2);
        // Drawn once before the first wait, so the message is on the page without waiting for an
        // answer. The loop repeats it after each preview.
        if (c < 4 && m_bFocusRedo[c]) {
            DrawFocusRedoMessage(c);
            Redraw();
        }
    }
    bool fallbackRun = false;
    while (live()) {
        const int answer = Measure(12, true);
        if (!live())
            break;
        if (quick) {
            DrawLightProfilePreview(m_Layout.profileLeft, 2);
            DrawFocusRedoMessage(c);
        }
        const bool limitOk = w->m_bVpuLimitOk[c].load(kAcquire), balanceOk = w->m_bVpuBalanceOk[c].load(kAcquire);
        const bool leversOk = limitOk && balanceOk;
        // Both levers take the same colour, and only when limit and balance hold together: one
        // failed verdict turns both red.
        auto levers = [&] {
            for (CArrow* a : {&m_LeftArrow, &m_RightArrow})
                SetArrowColour(*a, leversOk);
        };
        if (answer == KESTRO_ANSWER_FALLBACK_ONLY) {
            const CFallbackReading reading = ShowFallbackReading(w, c, valueBox);
            ShowQuickGaugeReading(3, -reading.value);
            if (quick)
                MarkQuickMeasured(c);
            const double a = reading.left, b = reading.right;
            // Only the first reading in a row of fallback answers can draw this text, so it is not
            // painted anew in each round. A value of 4.5 gives a + b = 4.5001 and draws it; 3.9
            // does not.
            if (a + b > 4 && !fallbackRun)
                DrawColouredText(226, 330, LoadPluginString(IDS_CENTER_CAMERA), QColor(255, 0, 0), true, 561, 1);
            fallbackRun = true;
            const bool centred = a > -0.5 && a < 0.5 && b > -0.5 && b < 0.5;
            SetArrowColour(m_CenterArrow, centred);
            // Only step 05_3 demands a centred camera before Next. In the other steps a camera
            // that is off centre still turns the centre arrow red, but the levers alone decide.
            const bool centering = step == CAC_WIZARD_STEP_SCREEN_05_3 ? centred : true;
            levers();
            ShowNextWhile(centering && leversOk);
            leftText.Restore(dc);
            rightText.Restore(dc);
            DrawVerticalPositionState(step);
            Redraw();
        } else if (answer == KESTRO_ANSWER_MEASURED_QUICK) {
            fallbackRun = false;
            // With both sides measured, centring is the worker's own verdict and is required in
            // every step, unlike in the fallback branch.
            const bool centering = w->m_bSwuBalanceOk[c].load(kAcquire);
            levers();
            ShowNextWhile(centering && leversOk);
            const double L = w->m_dValue1[c].load(kAcquire), R = w->m_dValue2[c].load(kAcquire);
            m_ColorBar.SetValues(L, R);
            ShowQuickGaugeReading(3, L - R);
            if (quick)
                MarkQuickMeasured(c);
            DrawMarkers();
            DebugLine(555, Format("Debug SWU:  %6.2f  %6.2f  %6.2f  (+-%1.2f)  (%c)   ", L - R, L, R,
                                  w->m_dVariation_SWU_Diff.load(), Letter(c)));
            DrawVerticalPositionState(step);
            Redraw();
        } else {
            // Another answer changes nothing on the page, but it ends the row of fallback answers,
            // so the centring text may appear again.
            fallbackRun = false;
        }
    }
    (void)arrowText;
}

// ------------------------------------------------------------- fine focus

void CCameraAdjustmentControle::DoScreen09()
{
    Log_Msg("Start Step 9-");
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    // This page drives the request and answer exchange itself instead of calling Measure(). The
    // first request goes out before the loop, and each focus answer is followed by a new one;
    // otherwise the wait at the top of the loop would have nothing to wait for.
    w->SetRequest(10);
    w->m_iMode.store(WORKER_MODE_FOCUS);
    w->m_bUseBackground.store(m_bStitchWiresScanned);
    SetScanColour(QLN_COLOR_BLUE);
    while (live()) {
        WaitForThreadAnswer(true);
        if (!live())
            break;
        const int answer = TakeAnswer();
        if (answer == KESTRO_ANSWER_FOCUS_VALUES) {
            TakeMeasuredValues();
            w->SetRequest(10);
            const double focus = LimitedFocus(w->m_dValue1[c].load(kAcquire));
            const double limit = w->m_dValue2[c].load(kAcquire);
            m_CameraMeasurement[c].m_dFocus = focus;
            m_ColorBar.SetValues(focus, limit);
            DrawMarkers();
            DebugFocusLines(w, c, focus, limit);
            // Next shows only while the limited focus lies strictly above the limit, so equal
            // values hide it.
            ShowNextWhile(focus > limit);
        } else if (answer == KESTRO_ANSWER_FOCUS_NONE) {
            w->SetRequest(10);
        } else if (answer == 0 && w->m_iRequest.load(kAcquire) == 0) {
            // No answer and no pending request means that nobody is working for this page, so the
            // request is posted again. While a request is still pending, the loop just goes on
            // waiting.
            w->SetRequest(10);
        }
    }
    // step is the page being left and m_Step is where the wizard has gone. Only the way from 09_2
    // to 10 ends the blue scan and restores the default colour; the set-up scan is asked for only
    // when the stitch wires were not scanned.
    if (step == CAC_WIZARD_STEP_SCREEN_09_2 && m_Step == CAC_WIZARD_STEP_SCREEN_10) {
        Log_Msg("m_ptrContScan->m_eColor = QLN_COLOR_GREEN ( or gray );");
        SetScanColour(DefaultScanColour());
        if (!m_bStitchWiresScanned)
            w->m_bSetUpScan.store(true);
    }
}

// ------------------------------------------------------- fine scan width

void CCameraAdjustmentControle::DoScreen12()
{
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    QPainter* dc = PageDC();
    CScreenPatch valueBox({645, 381, 58, 28}, dc);
    ShowValueBox(valueBox, "--|--");
    CScreenPatch arrowText({671, 308, 104, 28}, dc);
    // kNoSwuReading marks that no value has arrived yet. The test against -100000 below relies on
    // it lying under that bound, and the first reading then fills both fields.
    m_dFirstSwu = m_dLastSwu = kNoSwuReading;
    m_iFarOffReadings = 0;
    while (live()) {
        const int answer = Measure(4, false);
        TakeCameraResults();
        if (!live())
            break;
        const CameraMeasurement& record = m_CameraMeasurement[c];
        // Decided again in each round from the record just updated: Next jumps to step 16 only
        // while vertical position and balance are both good, and 0 withdraws the jump.
        m_NextStep = record.IsVerticalPositionOk() && record.IsScanWidthBalanced() ? CAC_WIZARD_STEP_SCREEN_16 : 0;
        double L = 0, R = 0;
        if (answer == KESTRO_ANSWER_MEASURED) {
            L = w->m_dValue1[c].load(kAcquire);
            R = w->m_dValue2[c].load(kAcquire);
        } else if (answer == KESTRO_ANSWER_FALLBACK_ONLY) {
            L = w->m_dFallbackPosition[c][0].load(kAcquire);
            R = w->m_dFallbackPosition[c][1].load(kAcquire);
        } else {
            // Without a usable pair the last display stays, and the round does not count as far
            // off.
            continue;
        }
        // Stands before the far-off count, so an unmatched side cannot push the wizard back to
        // centring, and before the first and last values are stored.
        if (answer == KESTRO_ANSWER_MEASURED && (L < 0 || R < 0)) {
            // A side the analysis could not match: the page says so and
            // judges nothing from the other side alone.
            DrawTextAt(dc, 321, 456, LoadPluginString(IDS_NO_SWU), 20, true, 376, 1);
            ShowValueBox(valueBox, "--|--");
            m_CenterArrow.red = 1;
            m_CenterArrow.green = 0;
            m_bTargetReached = false;
            if (m_btnNext.m_bVisible)
                HideNext();
            DebugLine(555, Format("Debug SWU:   --    %6.2f  %6.2f  (%c)   ", L, R, Letter(c)));
            Redraw();
            continue;
        }
        // The deviation from the nominal width of 6: L = 3.1 and R = 3.05 give 0.15, and the box
        // adds the 6 again to show 6.15.
        double swu = L + R - 6;
        // A reading is far off when the sides differ by more than 2, or when a fallback pair adds
        // up to more than 4. The count runs over the whole visit and good readings do not reset
        // it. The first 49 are only counted; the fiftieth beeps and moves on to step 12_1 by
        // itself.
        if ((answer == KESTRO_ANSWER_FALLBACK_ONLY && L + R > 4) || std::fabs(R - L) > 2) {
            if (m_iFarOffReadings == 49) {
                BeepSignal();
                m_NextStep = CAC_WIZARD_STEP_SCREEN_12_1;
                ShowNext();
                GoNext();
                return;
            }
            ++m_iFarOffReadings;
        }
        if (m_dFirstSwu < -100000)
            m_dFirstSwu = m_dLastSwu = swu;
        else
            m_dLastSwu = swu;
        // Both bar values get the mean, because this page judges the total width and not the
        // balance between the sides.
        const double mean = (L + R) / 2;
        m_ColorBar.SetValues(mean, mean);
        DrawMarkers();
        ShowValueBox(valueBox, Format("%3.2f", swu + 6));
        ShowArrowState(&swu, &arrowText, TurnCw(), TurnCcw(), step);
        DebugLine(555, Format("Debug SWU: %6.2f  %6.2f  %6.2f  (%c)   ", swu, L, R, Letter(c)));
        Redraw();
    }
}

// ------------------------------------------------------------- experimental

void CCameraAdjustmentControle::DoExperimental()
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    const int c = WorkerCamera();
    if (!w || !IsServedCamera(c))
        return;
    const int run = CurrentRun();
    QPainter* dc = PageDC();
    // The run number is compared as well as the step, so an earlier call of this page ends even
    // when the same step has been entered again.
    auto live = [&] { return IsRunCurrent(run) && m_Step == CAC_WIZARD_STEP_EXPERIMENTAL; };
    if (w->m_bUpdateLightProfile.load()) {
        w->LightProfileControl().SetSize(246, 100);
        DrawLightProfilePreview(m_Layout.profileLeft, 2);
    }
    while (live()) {
        const int answer = Measure(4, false);
        if (!live())
            break;
        // A reference into the record, so the numbers drawn below are those that
        // TakeCameraResults() has just filled in.
        const CameraMeasurement& r = m_CameraMeasurement[c];
        if (answer == KESTRO_ANSWER_MEASURED) {
            TakeCameraResults();
            DrawMeasuredData(false);
            DrawTextAt(dc, 252, 313, "SWU", 20, true, 60, 0);
            DrawTextAt(dc, 316, 313, Format("%6.2f   ", r.m_dSWU[0]), 20, false, 80, 0);
            DrawTextAt(dc, 657, 313, Format("%6.2f   ", r.m_dSWU[1]), 20, false, 80, 0);
            DrawTextAt(dc, 396, 313,
                       Format("%6.2f   %6.2f   %6.2f   ", r.m_dSWU[0] - r.m_dSWU[1], r.m_dVPU[0], r.m_dVPU[1]), 20,
                       false, 260, 0);
            DrawLightProfilePreview(m_Layout.profileLeft, 0);
            DrawLightProfilePreview(m_Layout.profileRight, 1);
            Redraw();
        } else if (answer == KESTRO_ANSWER_FALLBACK_ONLY) {
            TakeCameraResults();
            DrawMeasuredData(false);
            DrawTextAt(dc, 316, 313,
                       Format("%6.2f   %6.2f   %6.2f   ", w->m_dValue3[c].load(kAcquire), r.m_dVPU[0], r.m_dVPU[1]),
                       20, false, 420, 0);
            Redraw();
        }
    }
}

// -------------------------------------------------------- live light profile

void CCameraAdjustmentControle::DoLiveLightProfile()
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w || !m_ptrContScan)
        return;
    const int step = m_Step;
    const int run = CurrentRun();
    auto live = [&] { return IsRunCurrent(run) && m_Step == step; };
    const CPlaceRect& a = m_Layout.profileLeft;
    const CPlaceRect& b = m_Layout.profileRight;
    // Spans both preview places, from the left edge of the first to the right edge of the second,
    // plus 1. With a.x = 10, b.x = 300 and b.cx = 246 the width is 537.
    const CPlaceRect wide{a.x, a.y, b.x + b.cx - a.x + 1, a.cy};
    qln::controls::CLPFControle& profile = w->LightProfileControl();
    profile.SetSize(wide.cx, wide.cy);
    ClearProfileMarkers(profile);
    DrawLightProfilePreview(wide, 2);
    const int chosen = w->GetColour();
    while (live()) {
        Measure(4, false);
        if (!live())
            break;
        // A colour changed while the page is open enters the step again. live() is asked straight
        // afterwards, before this loop draws anything more.
        if (w->GetColour() != chosen) {
            EnterStep(false);
            if (!live())
                break;
        }
        // Read in each round, because a click on the page can toggle it through OnLButtonDown
        // while this loop runs.
        const bool mark = w->m_bMarkStitchAreas.load();
        profile.m_bMarkersOn = mark;
        DrawLightProfilePreview(wide, 2);
        // A scan picture of fewer than 1000 lines adds a pause to each round, which keeps the loop
        // from redrawing at full speed.
        if (ScanPictureLines() < 1000)
            Pace(100);
        Redraw();
    }
}

// -------------------------------------------------------------- quick focus

void CCameraAdjustmentControle::DoQuickFocus()
{
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    // In the quick menu step the reading goes to the three quick gauges; in any other step it goes
    // to the single colour bar.
    const bool quickGauges = step == CAC_WIZARD_STEP_QUICK_EMPTY;
    const CPlaceRect& rect = m_Layout.profileLeft;
    w->LightProfileControl().SetSize(rect.cx, rect.cy);
    w->m_bUseBackground.store(true);
    w->m_iMode.store(WORKER_MODE_FOCUS);
    SetScanColour(QLN_COLOR_BLUE);
    DrawLightProfilePreview(rect, 2);
    while (live()) {
        const int answer = Measure(10, true);
        if (!live())
            break;
        DrawLightProfilePreview(rect, 2);
        if (answer == KESTRO_ANSWER_FOCUS_VALUES) {
            TakeMeasuredValues();
            // A focus reading settles the redo that DoQuickScanWidth asked for. The bound protects
            // the four-entry table.
            if (c < 4)
                m_bFocusRedo[c] = false;
            const double focus = LimitedFocus(w->m_dValue1[c].load(kAcquire));
            const double limit = w->m_dValue2[c].load(kAcquire);
            if (quickGauges) {
                m_QuickGauge1.SetValues(focus, limit);
                m_QuickGauge2.SetValues(focus, limit);
                m_QuickGauge3.SetValues(focus, limit);
                for (int gauge = 0; gauge < 3; ++gauge)
                    ShowQuickGaugeReading(gauge, focus);
                MarkQuickMeasured(c);
            } else {
                m_ColorBar.SetValues(focus, limit);
            }
            DrawMarkers();
            DebugFocusLines(w, c, focus, limit);
        }
        Redraw();
    }
}

// --------------------------------------------------------- quick scan width

void CCameraAdjustmentControle::DoQuickScanWidth()
{
    const auto [w, c, step, run] = CameraStepRun();
    if (!w)
        return;
    const auto live = StepLive(step, run);
    QPainter* dc = PageDC();
    CScreenPatch valueBox({479, 278, 60, 28}, dc);
    CScreenPatch arrowText({530, 140, 104, 28}, dc);
    CScreenPatch warning({359, 200, 300, 20}, dc);
    w->m_bUseBackground.store(false);
    w->m_iMode.store(WORKER_MODE_ANALYSIS);
    SetScanColour(QLN_COLOR_GREEN);
    w->LightProfileControl().SetSize(m_Layout.profileLeft.cx, m_Layout.profileLeft.cy);
    DrawLightProfilePreview(m_Layout.profileLeft, 0);
    DrawLightProfilePreview(m_Layout.profileRight, 1);
    // Read before the loop, while the blink state still tells which step started it, because the
    // first usable reading calls EndBlink().
    const bool blinkWasOurs = m_bBlinking && m_BlinkStep == step;
    bool lastWasFallback = false;
    while (live()) {
        const int answer = Measure(4, false);
        TakeCameraResults();
        if (!live())
            break;
        if (answer == KESTRO_ANSWER_MEASURED || answer == KESTRO_ANSWER_FALLBACK_ONLY) {
            lastWasFallback = answer == KESTRO_ANSWER_FALLBACK_ONLY;
            EndBlink();
            if (blinkWasOurs && m_pBlinkBackground)
                m_pBlinkBackground->Restore(dc);
            // L and R come from the worker's fallback positions or from its measured values,
            // depending on the answer, so the judgement below is the same for both. Only the check
            // for a negative side is limited to measured values.
            const double L = lastWasFallback ? w->m_dFallbackPosition[c][0].load(kAcquire) : w->m_dValue1[c].load(kAcquire);
            const double R = lastWasFallback ? w->m_dFallbackPosition[c][1].load(kAcquire) : w->m_dValue2[c].load(kAcquire);
            const double swu = L + R;
            if (!lastWasFallback && (L < 0 || R < 0)) {
                // One side not matched: no arrow and no redo from it.
                DrawTextAt(dc, 250, 85, LoadPluginString(IDS_NO_SWU), 20, true, 280, 0);
                ShowValueBox(valueBox, "-|-", true);
                ShowValueBox(arrowText, "-|-");
                SetArrowColour(m_CenterArrow, false);
            } else if (swu > -2) {
                // A width outside 5 to 7 asks for a new focus, once per camera until DoQuickFocus
                // clears the flag. A sum of 4.6 sets it; 5.4 does not, although the arrow is red.
                if ((swu < 5 || swu > 7) && c < 4 && !m_bFocusRedo[c]) {
                    DrawTextAt(dc, 250, 85, LoadPluginString(IDS_FOCUS_REDO_SWU), 20, true, 280, 0);
                    m_bFocusRedo[c] = true;
                }
                m_ColorBar.SetValue(swu);
                DrawMarkers();
                ShowValueBox(valueBox, Format("%3.2f", swu), true);
                MarkQuickMeasured(c);
                if (m_CenterArrow.m_bActive)
                    ShowValueBox(arrowText, swu < 6 ? TurnCw() : TurnCcw());
                // Green needs a sum strictly between 5.9 and 6.1. At 6.05 the arrow is green while
                // text and direction already point the other way, since both change at 6.
                SetArrowColour(m_CenterArrow, swu > 5.9 && swu < 6.1);
                m_CenterArrow.Draw(dc, swu < 6, false);
                DebugLine(555, Format("Debug SWU: %6.2f  %6.2f  %6.2f  (%c)   ", swu - 6, L, R, Letter(c)));
            }
            if (lastWasFallback)
                DrawColouredText(warning.x, warning.y, LoadPluginString(IDS_CENTER_CAMERA), QColor(255, 50, 50), true,
                                 warning.cx, 1);
        } else {
            if (!m_bBlinking)
                ShowTitleBox(382, 135, IDS_CENTER_CAMERA);
            ShowValueBox(valueBox, "-|-", true);
            ShowValueBox(arrowText, "-|-");
            Pace(100);
        }
        // The previews are refreshed only when the worker reports a new profile, with the old
        // markers dropped before drawing.
        if (w->m_bUpdateLightProfile.load()) {
            ClearProfileMarkers(w->LightProfileControl());
            DrawLightProfilePreview(m_Layout.profileLeft, 0);
            DrawLightProfilePreview(m_Layout.profileRight, 1);
        }
        Redraw();
        // Follows Redraw(), so a warning drawn in this round is shown and then removed from the
        // page; the next round starts without it and draws it again only if it still applies.
        warning.Restore(dc);
    }
}

// ------------------------------------------------------------- quick empty

void CCameraAdjustmentControle::DoQuickEmpty()
{
    // Skips exactly one call: the flag is cleared as it is used, so the next entry runs as usual.
    if (m_bSkipQuickEmptyOnce) {
        m_bSkipQuickEmptyOnce = false;
        return;
    }
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return;
    // m_iQuickEntry is the menu entry chosen by a click in OnLButtonDown. The page functions it
    // selects run their own loops and return only when their step ends, so nothing after the
    // switch runs for them.
    switch (m_iQuickEntry) {
    case 3:
        w->LightProfileControl().SetSize(m_Layout.profileLeft.cx, m_Layout.profileLeft.cy);
        DoVerticalPositioning();
        return;
    case 2:
        DoQuickScanWidth();
        return;
    case 1:
    case 4:
        DoQuickFocus();
        return;
    default:
        break;
    }
    // Entry 0: the light-path control's demonstration.
    const int step = m_Step;
    const int run = CurrentRun();
    auto live = [&] { return IsRunCurrent(run) && m_Step == step; };
    m_LightPath.SetScale(7500);
    while (live()) {
        Measure(10, true);
        if (!live())
            break;
        // The step size keeps its sign between the two bounds, so the value swings to and fro. It
        // climbs by 100 up to 2600, the first value above 2500, then falls by 120 to 2480 and
        // onwards until it is below 200.
        if (m_iDemoValue1 < 200)
            m_iDemoStep1 = 100;
        else if (m_iDemoValue1 > 2500)
            m_iDemoStep1 = -120;
        m_iDemoValue1 += m_iDemoStep1;
        // The same swing with 70 both ways. At 7300 it still rises once to 7370, which stays under
        // the scale of 7500 set above.
        if (m_iDemoValue2 <= 4999)
            m_iDemoStep2 = 70;
        else if (m_iDemoValue2 > 7300)
            m_iDemoStep2 = -70;
        m_iDemoValue2 += m_iDemoStep2;
        m_LightPath.SetLeft(m_iDemoValue1, m_LightPath.m_iLeftEdge);
        m_LightPath.SetRight(m_iDemoValue2, m_LightPath.m_iRightEdge);
        if (m_LightPath.m_bVisible) {
            m_LightPath.Render();
            m_LightPath.Paint(PageDC());
        }
        DrawLightProfilePreview(m_Layout.profileLeft, 2);
        Redraw();
    }
}

}  // namespace lensguide

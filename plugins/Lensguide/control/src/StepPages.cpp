// The step pages' dispatch and building blocks, and the small pages of the
// step table (the hint arrows, the fatal error's text, the quick transfer to
// focus).
#include <QPainter>

#include <atomic>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "controls/BasicTestControl.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/PluginStrings.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace lensguide {

// Takes the worker, camera, step and run together at the start of a page, so that the page can
// later tell whether it is still the current one. A null worker means the page cannot run, also
// when the worker exists but the camera is not served; callers therefore test that member alone.
CCameraAdjustmentControle::CCameraStepRun CCameraAdjustmentControle::CameraStepRun() const
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    const int c = WorkerCamera();
    if (!w || !IsServedCamera(c))
        return {nullptr, c, 0, 0};
    return {w, c, m_Step, CurrentRun()};
}

// The same snapshot for pages that deal with all cameras, without the test of the current camera.
CCameraAdjustmentControle::CStepRun CCameraAdjustmentControle::WorkerStepRun() const
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return {nullptr, 0, 0};
    return {w, m_Step, CurrentRun()};
}

// Meant for repeated calls: the button and the page are redrawn only when the visibility really
// changes.
void CCameraAdjustmentControle::ShowNextWhile(bool show)
{
    if (show) {
        if (!m_btnNext.m_bVisible)
            ShowNext();
    } else if (m_btnNext.m_bVisible) {
        HideNext();
    }
}

// Waits until the worker gives one of two accepted answers, and returns false only when the page
// is no longer live. The caller places the first request itself; this loop just repeats it. The
// result does not tell which of the two answers came.
bool CCameraAdjustmentControle::WaitForAnswer(CCameraAdjustment_Thread* w, const std::function<bool()>& live,
                                              int request, int wanted, int notYet, int alsoWanted)
{
    while (live()) {
        WaitForThreadAnswer(false);
        // The page may have been left during the wait; the answer is then not taken out of the
        // worker's slot.
        if (!live())
            return false;
        const int answer = TakeAnswer();
        if (answer == wanted || answer == alsoWanted)
            return true;
        // A request value of 0 means nothing is pending any more, so without a repeat the loop
        // could wait for an answer nobody is working on. Any other answer just leads to another
        // wait.
        if (answer == notYet || w->m_iRequest.load(std::memory_order_acquire) == 0)
            RepeatRequest(request);
    }
    return false;
}

// Handles messages first and pauses afterwards, so a message is served even before the first
// pause.
void CCameraAdjustmentControle::PumpWhile(const std::function<bool()>& waiting, int ms)
{
    while (waiting()) {
        qln::controls::PumpMessages();
        Pace(ms);
    }
}

// Pauses first and handles messages right before the condition is tested again, so a click that
// ends the wait takes effect in the same round.
void CCameraAdjustmentControle::PaceWhile(const std::function<bool()>& waiting, int ms)
{
    while (waiting()) {
        Pace(ms);
        qln::controls::PumpMessages();
    }
}

// Runs the page's handler and returns when it is done; many handlers loop as long as their page is
// shown. Some serve several steps and read m_Step themselves. There is no default label, so a
// compiler that checks enum switches can report a handler missing here.
void CCameraAdjustmentControle::RunStepHandler(StepHandler handler)
{
    switch (handler) {
    case StepHandler::None:
        break;
    case StepHandler::HintArrows:
        DoHintArrows();
        break;
    case StepHandler::DoScreenValidate00:
        DoScreenValidate00();
        break;
    case StepHandler::DoScreenValidate01:
        DoScreenValidate01();
        break;
    case StepHandler::ShowCameraStatus:
        ShowCameraStatus();
        break;
    case StepHandler::ScanForStitchWires:
        ScanForStitchWires();
        break;
    case StepHandler::DoScreenValidate04:
        DoScreenValidate04();
        break;
    case StepHandler::DoScreen03WithValidate:
        DoScreen03WithValidate();
        break;
    case StepHandler::DoScreen04:
        DoScreen04();
        break;
    case StepHandler::DoScreen04_6:
        DoScreen04_6();
        break;
    case StepHandler::DoScreen04_6_2:
        DoScreen04_6_2();
        break;
    case StepHandler::DoScreen04_7:
        DoScreen04_7();
        break;
    case StepHandler::DoScreen04OapFocus:
        DoScreen04OapFocus();
        break;
    case StepHandler::DoScreen05_2:
        DoScreen05_2();
        break;
    case StepHandler::DoVerticalPositioning:
        DoVerticalPositioning();
        break;
    case StepHandler::DoScreen09:
        DoScreen09();
        break;
    case StepHandler::DoScreen10:
        DoScreen10();
        break;
    case StepHandler::DoScreen12:
        DoScreen12();
        break;
    case StepHandler::ShowLimitsAndBalance:
        ShowLimitsAndBalance();
        break;
    case StepHandler::VisibleView:
        DoVisibleView();
        break;
    case StepHandler::FatalErrorText:
        DoFatalErrorText();
        break;
    case StepHandler::DoExperimental:
        DoExperimental();
        break;
    case StepHandler::LiveLightProfile:
        DoLiveLightProfile();
        break;
    case StepHandler::DoQuickFocus:
        DoQuickFocus();
        break;
    case StepHandler::DoQuickScanWidth:
        DoQuickScanWidth();
        break;
    case StepHandler::QuickTransferToFocus:
        DoQuickTransferToFocus();
        break;
    case StepHandler::DoQuickEmpty:
        DoQuickEmpty();
        break;
    }
}

// ------------------------------------------------------------ building blocks

int CCameraAdjustmentControle::TakeAnswer()
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    const int c = WorkerCamera();
    if (!w || c < 0 || c >= kWorkerCameras)
        return 0;
    // Reading and clearing are one atomic step, so an answer is consumed once and one the worker
    // stores meanwhile is not wiped out. 0 stands for no answer, and is also returned without a
    // worker or for a camera outside the worker's slots.
    const int answer = w->m_iAnswer[c].exchange(0, std::memory_order_acq_rel);
    // Kept for the camera results that follow a measurement: the answer is
    // gone from the worker's slot by then.
    m_iTakenAnswer = answer;
    // Kept with the answer, so that it can be matched to the camera it came from even after the
    // current camera has changed.
    m_iTakenAnswerCamera = c;
    return answer;
}

// One full round: request, wait, take the answer of the current camera. It does not repeat, so the
// caller must expect 0 or an answer other than the one it hoped for.
int CCameraAdjustmentControle::Measure(int request, bool noSync)
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return 0;
    w->SetRequest(request);
    WaitForThreadAnswer(noSync);
    return TakeAnswer();
}

void CCameraAdjustmentControle::RepeatRequest(int request)
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    if (!w)
        return;
    // With the worker standing still nothing slows the caller's loop down; the pause keeps it from
    // posting requests without a break.
    if (!w->m_bRunning.load(std::memory_order_acquire))
        Pace(100);
    w->SetRequest(request);
}

void CCameraAdjustmentControle::ShowNext()
{
    ShowNextButton(true);
    Redraw();
}

void CCameraAdjustmentControle::HideNext()
{
    ShowNextButton(false);
    Redraw();
}

// Draws only if measured data is to be shown, so pages can call it without testing the setting.
void CCameraAdjustmentControle::DebugLine(int y, const std::string& text)
{
    if (m_Settings.ShowMeasuredData)
        DrawTextAt(PageDC(), 5, y, text, 20, false, 800, 0);
}

// The pen is changed between save and restore, so the colour does not carry over to text drawn
// later.
void CCameraAdjustmentControle::DrawColouredText(int x, int y, const std::string& text, const QColor& colour,
                                                 bool transparent, int width, int align)
{
    QPainter* dc = PageDC();
    if (!dc)
        return;
    dc->save();
    dc->setPen(colour);
    DrawTextAt(dc, x, y, text, 20, transparent, width, align);
    dc->restore();
}

// The background is restored first, otherwise the new text would lie over the old one. There is no
// Redraw in here.
void CCameraAdjustmentControle::ShowValueBox(CScreenPatch& box, const std::string& text, bool centred)
{
    QPainter* dc = PageDC();
    box.Restore(dc);
    DrawTextInBox(dc, box, text, centred);
}

void CCameraAdjustmentControle::DrawTextInBox(QPainter* dc, const CScreenPatch& box, const std::string& text,
                                              bool centred)
{
    // A text wider than its box wraps below it, where the box's restore
    // never reaches: the next text is then drawn over its remains ("Turn
    // CCW" is wider than the scan-width pages' boxes at height 20).
    // (The blanks around it are the boxes' padding: they do not count.)
    const size_t from = text.find_first_not_of(' ');
    // The part between the first and last non-blank: for "  12.5 " the start is 2 and the last is
    // 5, so 5 + 1 - 2 = 4 characters remain. A text of blanks only becomes empty, which avoids a
    // substr from npos.
    const std::string shown = from == std::string::npos ? std::string() : text.substr(from, text.find_last_not_of(' ') + 1 - from);
    int height = 20;
    // Goes down from 20 one step at a time until the text fits, but not below 8; a text still too
    // wide at 8 is drawn at that height. Without a painter or a box width there is nothing to
    // measure and 20 stays.
    if (dc && box.cx > 0)
        while (height > 8 && m_PageText.MeasureTextWidth(box.y, box.x, box.x + 4 * box.cx + 400, shown, 0, height, dc,
                                                         true, true, true) > box.cx)
            --height;
    // The smaller text is centred vertically: in a box 30 high the offset is 5 at height 20 and 9
    // at height 12. The text is drawn with its blanks, although these were not measured.
    DrawTextAt(dc, box.x, box.y + (box.cy - height) / 2, text, height, true, box.cx, centred ? 1 : 0);
}

void CCameraAdjustmentControle::PageTextPart(int part)
{
    DrawStepTextLine(PageDC(), part);
    Redraw();
}

// Callers do not use this as an absolute number: they remember the count at the start and wait for
// the difference, since lines may have been read before their page began.
int CCameraAdjustmentControle::ScanPictureLines() const
{
    // The continuous scan reads one line per read: the lines the worker has
    // read are those its picture has held.
    return m_ptrCameraAdjustment_Thread ? m_ptrCameraAdjustment_Thread->m_iLinesReceived.load(std::memory_order_acquire)
                                        : 0;
}

// The worker has precedence; the scan object is set directly only when there is no worker. With
// neither, the call does nothing.
void CCameraAdjustmentControle::SetScanColour(int colour)
{
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->SetColour(colour);
    else if (m_ptrContScan)
        m_ptrContScan->m_eColor = colour;
}

// Gray is also the result when no scanner is attached.
int CCameraAdjustmentControle::DefaultScanColour() const
{
    CScanner* s = m_ptrContScan ? m_ptrContScan->m_ptrScanner : nullptr;
    const bool colourScanner = s && s->InquiryPages().GetFlag(PageC1, 85, 0, false);
    return colourScanner ? QLN_COLOR_GREEN : QLN_COLOR_GRAY;
}

// ------------------------------------------------------------- small pages

void CCameraAdjustmentControle::DoHintArrows()
{
    QPainter* dc = PageDC();
    // One arrow object is drawn twice, red at x 452 and green at x 552. Place and the colours must
    // be set before each Draw, and afterwards the object stays at the second place.
    m_CenterArrow.Place(452, 419, 30, dc);
    m_CenterArrow.red = 1;
    m_CenterArrow.green = 0;
    m_CenterArrow.Draw(dc, false, false);
    m_CenterArrow.Place(552, 419, 30, dc);
    m_CenterArrow.red = 0;
    m_CenterArrow.green = 1;
    m_CenterArrow.Draw(dc, false, false);
    Redraw();
}

void CCameraAdjustmentControle::DoFatalErrorText()
{
    PageTextPart(1);
}

// With the quick sheet this page needs no click: it waits for 100 new scan lines, lets the worker
// capture the background and goes on to the quick focus step. Without it, the page is the
// stitch-wire search.
void CCameraAdjustmentControle::DoQuickTransferToFocus()
{
    CCameraAdjustment_Thread* w = m_ptrCameraAdjustment_Thread;
    const int step = m_Step;
    const int run = CurrentRun();
    if (!m_Settings.UseQuickSheet) {
        ScanForStitchWires();
        m_NextStep = 0;
        return;
    }
    MoveCameraMotorDown();
    MoveCameraMotorDown();
    const int base = ScanPictureLines();
    // Counts lines read since this page began, and gives up as soon as the page or the run
    // changes.
    while (IsRunCurrent(run) && m_Step == step && ScanPictureLines() - base < 100) {
        if (!m_bBlinking)
            ShowTitleBox(382, 135, IDS_PREPARING_SCAN);
        Pace(100);
        qln::controls::PumpMessages();
    }
    if (!IsRunCurrent(run) || m_Step != step || !w)
        return;
    WaitForBackgroundScan(step);
    // The wait also ends when the page is left or the worker stops, so the step is tested again
    // before the motor moves.
    if (!IsRunCurrent(run) || m_Step != step)
        return;
    MoveCameraMotorUp();
    // The target has to be stored before GoNext is called.
    m_NextStep = CAC_WIZARD_STEP_QUICK_FOCUS;
    m_btnNext.m_bVisible = 1;
    GoNext();
}

}  // namespace lensguide

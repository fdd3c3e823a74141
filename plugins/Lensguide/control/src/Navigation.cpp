// Navigation and input of the wizard's page: the buttons painted on the page
// and the page's click areas, the camera choice, the hint pages and detours,
// the quick menu, the small commands, the step's page with its indicators
// and status lines, the preparation when the wizard opens, and the printing
// of the calibration bar-code labels.
#include <QPainter>
#include <QPrinter>

#include <algorithm>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "controls/BasicTestControl.h"
#include "controls/LPFControle.h"
#include "controls/Printing.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/BlendItems.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/WizardSteps.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace lensguide {

// Right and bottom edges are left out, so areas that touch never both claim a click: with one
// ending and the next beginning at x = 20, a click at 20 belongs to the second.
bool InHalfOpenRect(const CLtrbRect& r, int x, int y)
{
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// Counts all four edges as inside. OnLButtonDown uses it for the wide light profile, where a click
// on the far edge is still meant for the profile.
bool InClosedRect(const CLtrbRect& r, int x, int y)
{
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

bool InCameraField(int x, int y) { return 13 <= x && x <= 208 && 16 <= y && y <= 54; }

// Returns 0 for no row. The rows do not touch, so y = 183 and y = 243 hit nothing, and the x
// bounds are exclusive: 14 to 208 count.
int SectionRowAt(int x, int y)
{
    if (!(13 < x && x < 209))
        return 0;
    if (124 <= y && y <= 182)
        return 1;
    if (184 <= y && y <= 242)
        return 2;
    if (244 <= y && y <= 302)
        return 3;
    return 0;
}

bool InSmallNextArea(int x, int y) { return 104 <= x && x <= 112 && 90 <= y && y <= 93; }

bool InSpinningFrameArea(int x, int y) { return 71 <= x && x <= 149 && 81 <= y && y <= 109; }

// Spreads the buttons with whole-number division. Two cameras give 548 / 3 = 182, so button 1 lies
// at 414 and button 2 at 596. A negative count is taken as 0, which keeps the divisor at 1 or
// more.
int CameraButtonX(int k, int cameras) { return 232 + k * (548 / (std::max(cameras, 0) + 1)); }

// The order of the three texts matters: InitControle hands them on by index as pattern suffix,
// focus pattern suffix and sheet name. An unlisted model byte gives three empty strings, including
// the 0 read from a missing page.
std::array<std::string, 3> PartNumberTexts(int modelByte)
{
    if (modelByte == 24 || modelByte == 27 || modelByte == 37)
        return {" - K4351-20018", " - K4351-20017", "K4351-20017"};
    return {};
}

// ---------------------------------------------------------------- the page

void CCameraAdjustmentControle::ShowNextButton(bool show)
{
    // The flags are set even without a painter, because the hit test in OnLButtonDown and the
    // measuring pages go by them and not by what is painted.
    m_btnNext.m_bVisible = m_btnNext.m_bEnabled = show ? 1 : 0;
    if (QPainter* dc = PageDC()) {
        if (show)
            m_btnNext.Show(kNextButtonX + m_iNextButtonOffset, 578, "Next", dc);
        else
            m_btnNext.Hide(dc);
    }
    Redraw();
}

void CCameraAdjustmentControle::ShowStep()
{
    EndBlink();
    OverlaysToStep();
    // The worker is held only while the page itself is redrawn. Gauges and markers follow
    // afterwards, as the page would otherwise be painted over them.
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->m_bHold.store(true);
    RedrawPage();
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->m_bHold.store(false);
    SetupStepGauges();
    DrawMarkers();
    // A negative line count draws its last line after the others.
    int n = m_PageText.m_iLastLine;
    const bool negative = n < 0;
    if (negative) {
        n = -n;
        m_PageText.m_iLastLine = n;
    }
    for (int i = 1; i < n; ++i) {
        DrawStepTextLine(PageDC(), i);
        Redraw();
    }
    if (negative) {
        DrawStepTextLine(PageDC(), -n);
        Redraw();
    }
}

void CCameraAdjustmentControle::InitControle()
{
    CCameraAdjustment_Thread* worker = m_ptrCameraAdjustment_Thread;
    if (worker && worker->m_ptrCACA && m_ptrContScan) {
        // Classified once per worker (the page surface may have asked already).
        if (!worker->m_bAtacChecked.load())
            worker->DetectAtacScanner();
        // Comes after the scanner check, which may still have to settle the worker's picture set.
        m_PictureOverlays.SelectPictureSet(worker->m_iPictureSet.load());
    }
    LoadWizardLimits();
    const int cameras = CameraCount();
    CButtonControle* buttons[4] = {&m_btnCameraA, &m_btnCameraB, &m_btnCameraC, &m_btnCameraD};
    for (int k = 1; k <= 4; ++k) {
        CButtonControle& b = *buttons[k - 1];
        b.m_bVisible = b.m_bEnabled = 1;
        b.Show(CameraButtonX(k, cameras), kCameraButtonY, (std::string("Camera ") + static_cast<char>('A' + k - 1)).c_str(),
               PageDC());
        // Before the page exists the button keeps its place for the hit test.
        b.m_iCentreX = CameraButtonX(k, cameras);
        b.m_iCentreY = kCameraButtonY;
    }
    // With two cameras the buttons get fixed click areas in place of the ones Show() gave them.
    if (cameras == 2) {
        m_btnCameraA.SetRect(kTwoCameraAreaA.top, kTwoCameraAreaA.left, kTwoCameraAreaA.right, kTwoCameraAreaA.bottom);
        m_btnCameraB.SetRect(kTwoCameraAreaB.top, kTwoCameraAreaB.left, kTwoCameraAreaB.right, kTwoCameraAreaB.bottom);
    }
    // The model byte (byte 65 of page 0xC0); a missing page reads as 0.
    int model = 0;
    if (m_ptrContScan && m_ptrContScan->m_ptrScanner)
        model = m_ptrContScan->m_ptrScanner->InquiryPages().GetUInt8(PageC0, 65, 0);
    const std::array<std::string, 3> texts = PartNumberTexts(model);
    for (int i = 0; i < 3; ++i)
        m_szPartNumbers[i] = texts[static_cast<size_t>(i)];
    m_PageText.m_strPatternSuffix = texts[0];
    m_PageText.m_strFocusPatternSuffix = texts[1];
    m_PageText.m_strSheetName = texts[2];
    Pace(100);
    // Runs last, because the step reads the limits, buttons and texts prepared above.
    DoStep();
}

// ---------------------------------------------------------------- commands

void CCameraAdjustmentControle::OnSelectCamera(int camera)
{
    // Only a camera the scanner has (the tables hold four).
    if (camera < 0 || camera > 3 || camera >= CameraCount())
        return;
    SetCurrentCamera(camera);
    ShowNextButton(true);
    // Validation goes on to step 10 when the chosen camera's focus is good and to step 08
    // otherwise. The last camera is flagged to the check.
    if (m_Step == CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE)
        m_NextStep = m_CameraMeasurement[camera].IsFocusOk(camera == CameraCount() - 1) ? CAC_WIZARD_STEP_SCREEN_10
                                                                                          : CAC_WIZARD_STEP_SCREEN_08;
    // After ChangeCamera, m_NextStep already holds the step to return to, so a stored step must
    // not replace it. Otherwise the camera's stored step is used, and the whole table is cleared
    // so that it applies once.
    if (m_bChangeCamera) {
        m_bChangeCamera = false;
    } else if (m_CameraNextStep[camera] != 0) {
        m_NextStep = m_CameraNextStep[camera];
        std::fill(std::begin(m_CameraNextStep), std::end(m_CameraNextStep), 0);
    }
    GoNext();
}

void CCameraAdjustmentControle::ScrewHint(int kind)
{
    // Kind and step are set before EnterStep(), which brings up the page they describe.
    m_iScrewHintKind = kind;
    m_Step = CAC_WIZARD_STEP_SCREW_HINT_SCREEN;
    EnterStep(true);
}

void CCameraAdjustmentControle::OnHint()
{
    // Remembered before any branch changes m_Step, so the way back from a hint page is known.
    m_StepBeforeScrewHint = m_Step;
    auto next = [&](int step) {
        m_NextStep = step;
        // On the screw hint page the table's Next is not taken.
        if (m_Step != CAC_WIZARD_STEP_SCREW_HINT_SCREEN)
            GoNext();
    };
    switch (m_Step) {
    case 1:
        // With a single camera the hint goes straight to validation. With more cameras case 1
        // shares the nut page of case 2.
        if (CameraCount() == 1) {
            next(CAC_WIZARD_STEP_SCREEN_VALIDATE_00);
            break;
        }
        [[fallthrough]];
    case 2:
        m_Step = CAC_WIZARD_STEP_CENTER_NUT_01;
        EnterStep(true);
        break;
    case 4: ScrewHint(0); break;
    case 7: case 26: ScrewHint(1); break;
    case 19: case 39: case 54: ScrewHint(2); break;
    case 35: case 46: ScrewHint(3); break;
    case 23: case 50: ScrewHint(4); break;
    case 22: next(23); break;
    case 36:
        m_NextStep = CAC_WIZARD_STEP_SCREEN_04_6_2;
        // The flag makes DoScreen04_6_2 lead into CAC_WIZARD_STEP_SCREEN_04_OAP_FOCUS_2 whatever
        // the level.
        m_bRedoRoughVertical = true;
        ShowNextButton(true);
        if (m_Step != CAC_WIZARD_STEP_SCREW_HINT_SCREEN)
            GoNext();
        break;
    default: next(CAC_WIZARD_STEP_CENTER_NUT_02); break;
    }
}

void CCameraAdjustmentControle::OnPatternInserted()
{
    // A hidden button ignores the command, also when it arrives by another way than a click.
    if (!m_btnPatternInserted.m_bVisible)
        return;
    if (m_ptrCameraAdjustment_Thread) {
        m_ptrCameraAdjustment_Thread->m_bLogging.store(true);
        m_ptrCameraAdjustment_Thread->m_bSilent.store(true);
    }
    m_NextStep = CAC_WIZARD_STEP_SCREEN_04_1;
    ShowNextButton(true);
    GoNext();
}

void CCameraAdjustmentControle::OnSaveSettings()
{
    if (!m_btnExit.m_bVisible)
        return;
    SaveSettings();
    // Raised after saving, so the settings are stored before anyone acts on the exit request.
    m_bExitRequested = true;
}

void CCameraAdjustmentControle::OnShowLightProfile()
{
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->ToggleLightProfileWindow();
}

void CCameraAdjustmentControle::ToggleDebugView()
{
    m_bDebugView = !m_bDebugView;
    ShowStep();
}

void CCameraAdjustmentControle::OnNextCamera()
{
    if (m_iWizardMode != 1)
        return;
    // At least one camera is assumed, and the choice wraps: with three cameras, index 2 goes to 0.
    const int cameras = std::max(CameraCount(), 1);
    SetCurrentCamera(CurrentCamera() + 1 >= cameras ? 0 : CurrentCamera() + 1);
    m_bSkipInvalidate = true;
    UpdateSection();
    SetButtonsForStep();
    ShowStep();
}

void CCameraAdjustmentControle::QuickTab(int entry)
{
    if (m_iWizardMode != 1 || entry < 0 || entry >= m_nQuickEntryAreas)
        return;
    const CLtrbRect& r = m_rcQuickEntry[entry];
    // Sends a click to the middle of the entry, so the keyboard or another caller takes exactly
    // the path of the mouse, with all its conditions.
    OnLButtonDown(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

void CCameraAdjustmentControle::RedrawStep()
{
    UpdateSection();
    SetButtonsForStep();
    ShowStep();
}

void CCameraAdjustmentControle::ChangeCamera()
{
    m_bChangeCamera = true;
    // The current step is kept as the next one before m_Step is overwritten; OnSelectCamera then
    // leads back to it.
    m_NextStep = m_Step;
    m_Step = CAC_WIZARD_STEP_SCREEN_03;
    EnterStep(true);
}

void CCameraAdjustmentControle::SpinningFrame()
{
    qln::op::Beep(1000, 100);
    Log_Msg("Beep LeftButtonClick");
    qln::lensguide::CSpinningFrame frame;
    frame.x = m_iPageWidth / 2, frame.y = 100, frame.w = 200, frame.h = 100;
    const int step = m_Step;
    // Ends after 200 frames, or earlier when the step changes or the worker stops. ShowStep()
    // repaints the page in each round, which wipes the previous frame.
    for (int i = 0; i < 200 && m_Step == step && !WorkerStopped(); ++i) {
        Pace(100);
        ShowStep();
        frame.Draw(PageDC());
        Redraw();
    }
}

// Drops a second click that comes within 500 of the last accepted one. After a click accepted at
// 1000, one at 1400 is refused and does not move the stored time, so 1500 is still refused and
// 1501 is accepted.
bool CCameraAdjustmentControle::NextClickAccepted()
{
    const uint32_t now = m_NextClock ? m_NextClock() : plat::TickCount();
    // A counter below the stored one (it wrapped) is accepted.
    if (m_bNextClicked && now >= m_dwLastNextClick && now - m_dwLastNextClick <= 500)
        return false;
    m_bNextClicked = true;
    m_dwLastNextClick = now;
    return true;
}

void CCameraAdjustmentControle::OnLButtonDown(QPoint point)
{
    const int x = point.x(), y = point.y();
    m_bAutoAdvance = false;
    // In the debug view every click edits the overlays, the strip left of 231 picking an item and
    // the rest placing it, and none reaches the buttons.
    if (m_bDebugView) {
        const uint64_t click = CPackedPosition{x, y}.Packed();
        OverlaysToStep();
        if (x < 231)
            m_PictureOverlays.SelectItemFromList(click);
        else
            m_PictureOverlays.PlaceItem(click);
        ShowStep();
        return;
    }
    const bool quick = m_iWizardMode == 1;
    const int cameras = CameraCount();
    if (quick) {
        if (m_bQuickMenu) {
            // The smaller count limits the loop, so an entry without an area is not tested.
            // Choosing an entry ends the click, while choosing a camera below only leaves its loop
            // and the later tests still run.
            for (int j = 0; j < std::min(m_nQuickEntries, m_nQuickEntryAreas); ++j)
                if (InHalfOpenRect(m_rcQuickEntry[j], x, y)) {
                    m_iQuickEntry = j;
                    RedrawPage();
                    Invalidate();
                    EnterStep(true);
                    return;
                }
            for (int k = 0; k < std::min({cameras, m_nCameraAreas, 4}); ++k)
                if (InHalfOpenRect(m_rcCameraArea[k], x, y)) {
                    SetCurrentCamera(k);
                    RedrawPage();
                    Invalidate();
                    EnterStep(true);
                    break;
                }
        }
        CCameraAdjustment_Thread* worker = m_ptrCameraAdjustment_Thread;
        const CPlaceRect& p = m_Layout.profileWide;
        if (m_Step == CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE && worker &&
            InClosedRect({p.x, p.y, p.x + p.cx, p.y + p.cy}, x, y)) {
            // The top fifth of the profile zooms out, the rest zooms in at the clicked point: with
            // a height of 100, offsets 0 to 19 zoom out.
            if (y - p.y < p.cy / 5)
                worker->LightProfileControl().ZoomOut(0);
            else
                worker->LightProfileControl().ZoomInAt(0, QPoint(x - p.x, y - p.y));
        }
        if (m_ColorSelector.shown)
            for (int j = 0; j < std::min(m_ColorSelector.count, 3); ++j)
                if (m_ColorSelector.options[j].box.HitTest(x, y)) {
                    // A running worker is told the new colour; without one it is written straight
                    // into the scan object.
                    if (worker && MeasuringThreadAlive())
                        worker->SetColour(j);
                    else if (m_ptrContScan)
                        m_ptrContScan->m_eColor = j;
                    RedrawStep();
                }
        auto hit = [&](const CSelectorBox& b) {
            return b.shown && b.x < x && x < b.x + b.width && b.y < y && y < b.y + b.height;
        };
        if (hit(m_QuickCorrectBox) && worker) {
            // Background use and worker mode are changed as a pair, so the worker never stays in a
            // mode that contradicts the box.
            const bool use = !worker->m_bUseBackground.load();
            worker->m_bUseBackground.store(use);
            worker->m_iMode.store(use ? WORKER_MODE_BACKGROUND : WORKER_MODE_ANALYSIS);
            RedrawStep();
        }
        if (hit(m_QuickSheetBox)) {
            m_Settings.SetUseQuickSheet(!m_Settings.UseQuickSheet);
            RedrawStep();
        }
        if (hit(m_ShowPatternBox) && worker) {
            worker->m_bMarkStitchAreas.store(!worker->m_bMarkStitchAreas.load());
            RedrawStep();
        }
    }
    auto pressed = [&](const CButtonControle& b) { return b.m_bVisible && b.HitTest(x, y); };
    if (pressed(m_btnNext)) {
        // A refused second click still ends here, so it cannot fall through to another button or
        // area.
        if (NextClickAccepted())
            GoNext();
        return;
    }
    if (pressed(m_btnBack)) {
        GoBack();
        return;
    }
    CButtonControle* cameraButtons[4] = {&m_btnCameraA, &m_btnCameraB, &m_btnCameraC, &m_btnCameraD};
    for (int k = 0; k < 4; ++k)
        if (pressed(*cameraButtons[k])) {
            OnSelectCamera(k);
            return;
        }
    if (pressed(m_btnHint)) {
        OnHint();
        return;
    }
    if (pressed(m_btnExpertMode)) {
        m_iWizardMode = 1;
        m_NextStep = CAC_WIZARD_STEP_QUICK_INTRODUCTION;
        GoNext();
        return;
    }
    if (pressed(m_btnExit)) {
        OnSaveSettings();
        return;
    }
    if (pressed(m_btnPatternInserted)) {
        OnPatternInserted();
        return;
    }
    if (pressed(m_btnRunAgain)) {
        OnRunAgain();
        return;
    }
    if (InCameraField(x, y)) {
        if (cameras > 1)
            ChangeCamera();
        return;
    }
    // The section rows and the small areas below belong to the guided wizard only.
    if (quick)
        return;
    switch (SectionRowAt(x, y)) {
    case 1: StartLogging(); return;
    case 2: OnShowLightProfile(); return;
    case 3:
        // Steps 43 and 44 do not allow a camera change from this row, though the camera field
        // above has no such exception.
        if (cameras > 1 && m_Step != 43 && m_Step != 44)
            ChangeCamera();
        return;
    default: break;
    }
    if (InSmallNextArea(x, y)) {
        ShowNextButton(true);
        GoNext();
        return;
    }
    if (InSpinningFrameArea(x, y) && m_Step == CAC_WIZARD_STEP_VISIBLE)
        SpinningFrame();
}

// ---------------------------------------------------------------- printing

void CCameraAdjustmentControle::OnPrint()
{
    QPrinter printer;
    printer.setFromTo(1, 1);
    printer.setCopyCount(1);
    if (!qln::controls::ChoosePrinter(printer, this))
        return;
    qln::controls::PumpMessages();
    // Any failure in PrintBarCodeLabels, at the start, for lack of a painter or at the end,
    // arrives here as false and gives one message. Leaving the printer choice without a printer
    // gives none.
    if (!PrintBarCodeLabels(printer))
        qln::op::Ask({"Printer Section", "Unable to print", qln::op::Buttons::Ok, qln::op::Answer::Ok});
}

bool CCameraAdjustmentControle::PrintBarCodeLabels(QPrinter& printer)
{
    qln::controls::CPrintDocument document(printer, "Printing Calibration Bar Code Labels");
    if (!document.Start())
        return false;
    QPainter* dc = document.Painter();
    if (!dc)
        return false;
    // The labels are drawn in printer pixels: the control's client size
    // mapped onto the printer's resolution leaves the device mapping as it
    // is (the extents do not act in the printer's own mapping).
    dc->save();
    DrawBarCodeLabel(dc);
    dc->restore();
    return document.End();
}

}  // namespace lensguide

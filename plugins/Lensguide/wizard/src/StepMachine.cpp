/*
 * Moves the wizard from step to step and runs what belongs to each step. GoNext picks the new
 * step, refreshes section, buttons and page, and then calls DoStep, which finds the row of the
 * step and carries out its action. A handler may pump events while it runs, so a second DoStep can
 * be asked for in the meantime; it is put off until the first has returned, and a run counter
 * tells the old handler that its step is over. The measuring worker is optional, so its pointer is
 * tested before use.
 */
#include "lensguide/StepMachine.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "binding/ScanFwd.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "controls/BasicTestControl.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/PluginStrings.h"
#include "lensguide/WizardLimits.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace lensguide {

CCameraAdjustmentStepMachine::CCameraAdjustmentStepMachine(QWidget* parent) : QWidget(parent)
{
    // Eight records get the names Camera A to Camera H; index 2, for example, gives Camera C.
    for (int i = 0; i < 8; ++i)
        std::snprintf(m_CameraMeasurement[i].name, sizeof m_CameraMeasurement[i].name, "Camera %c", 'A' + i);
    // The page's clicks belong to the dialog, which hands them on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A timer, not a posted call: the handler it starts pumps the events
    // posted before it, which a nested pump inside a posted call leaves for
    // after the call.
    m_pPendingStep = new QTimer(this);
    // Single shot with interval 0 fires once, on a coming pass of the event loop. Starting it
    // again before it has fired restarts it, so several requests end in one run.
    m_pPendingStep->setSingleShot(true);
    m_pPendingStep->setInterval(0);
    QObject::connect(m_pPendingStep, &QTimer::timeout, this, [this] { RunPendingStep(); });
}

// Asks the worker to stop but neither waits for it nor deletes it; the thread's end has to be
// awaited elsewhere.
CCameraAdjustmentStepMachine::~CCameraAdjustmentStepMachine()
{
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->m_bStop.store(true);
}

// The position in this list is the button's index. SetButtonsForStep uses the result without a
// null test for each index below kButtonCount, so that constant must match the eleven buttons
// listed here.
CButtonControle* CCameraAdjustmentStepMachine::Buttons(int index)
{
    CButtonControle* all[kButtonCount] = {&m_btnNext,    &m_btnBack,    &m_btnExit,    &m_btnRunAgain,
                                          &m_btnExpertMode, &m_btnHint, &m_btnPatternInserted, &m_btnCameraA,
                                          &m_btnCameraB, &m_btnCameraC, &m_btnCameraD};
    return index >= 0 && index < kButtonCount ? all[index] : nullptr;
}

// Without a worker this is false, so pages and handlers can run with no measuring thread at all.
bool CCameraAdjustmentStepMachine::WorkerStopped() const
{
    return m_ptrCameraAdjustment_Thread && m_ptrCameraAdjustment_Thread->m_bStop.load();
}

namespace {
// "The connection to the scanner has been lost. Please restart the application."
constexpr int kLibraryConnectionLost = 29;
}  // namespace

// Called again and again from the dialog's cyclic timer. The first nonzero result is kept and
// later ones are ignored, so the failure is logged once and the stored text stays that of the
// first cause.
void CCameraAdjustmentStepMachine::ReportScannerLost(int readResult)
{
    if (readResult == 0 || m_iScannerLostResult != 0)
        return;
    m_iScannerLostResult = readResult;
    // The scanner library's own text of the failure; a transport error it
    // has no text for is the library's lost connection (its error 29).
    char text[512] = {};
    (void)ScanFwd_GetErrorMessageFromQlnResult(static_cast<uint32_t>(readResult), text, sizeof text, 1);
    std::string lost = text;
    if (lost.empty() || lost.rfind("Unknown error code", 0) == 0) {
        const QlnErrorEntry* entry = qln::errors::FindErrorEntry(LibraryErrorTable(), kLibraryConnectionLost);
        char code[32];
        // The code is appended as eight hex digits, so that a failure without a text of its own
        // can still be told apart; a result of 29 would read (0x0000001D).
        std::snprintf(code, sizeof code, " (0x%08X)", static_cast<unsigned>(readResult));
        lost = (entry != nullptr ? std::string(entry->text) : ComposeErrorMessage(static_cast<QlnResult>(readResult), true)) +
               code;
    }
    m_strScannerLost = lost;
    Log_Msg(LoadPluginString(IDS_WIZARD_TITLE) + ": the scanner's read failed; measuring stops: " + m_strScannerLost,
            true);
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->m_bStop.store(true);
    update();
}

// A handler keeps the run number it was started with and asks here after it has pumped events.
// DoStep and EndRunningHandler both advance m_iStepRun, so an old number no longer matches and the
// handler must end without touching the page.
bool CCameraAdjustmentStepMachine::IsRunCurrent(int run) const
{
    return run == m_iStepRun && !WorkerStopped();
}

int CCameraAdjustmentStepMachine::CameraCount() const
{
    if (!m_ptrContScan || !m_ptrContScan->m_ptrScanner)
        return 1;
    // A scanner that reports 0 cameras counts as one, and a larger number is cut to the limit that
    // SetCurrentCamera also checks.
    return std::clamp(m_ptrContScan->m_ptrScanner->GetCameraCount(), 1, kWizardMaxCameras);
}

void CCameraAdjustmentStepMachine::SetCurrentCamera(int camera)
{
    // The index is later used on the per-camera arrays without another check, so a value out of
    // range is dropped here and the former camera stays selected.
    if (camera < 0 || camera >= kWizardMaxCameras)
        return;
    m_iCurrentCamera = camera;
    // With a worker the change goes through it; the scan object is written directly just when
    // there is none.
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->SetCamera(camera);
    else if (m_ptrContScan)
        m_ptrContScan->m_iSelectedCamera = camera;
}

// Collects the values on which the step tables decide, so that NextStepOf and BackStepOf need no
// access to the machine. It is filled anew for each decision, because the worker and the handlers
// change these values between two presses.
StepConditions CCameraAdjustmentStepMachine::Conditions() const
{
    StepConditions c;
    c.cameras = CameraCount();
    c.camera = m_iCurrentCamera;
    const CCameraAdjustment_Thread* worker = m_ptrCameraAdjustment_Thread;
    c.atac = worker && worker->m_bAtacScanner.load();
    c.recordFlag = worker && worker->m_ptrCACA && worker->m_ptrCACA->m_CameraData[m_iCurrentCamera].m_bRecordMade;
    c.redoFocusIfSwuChanged = m_bRedoFocusIfSwuChanged;
    c.firstSwu = m_dFirstSwu;
    c.lastSwu = m_dLastSwu;
    c.swuChangeLimit = m_dSwuChangeLimit;
    c.stepBeforeScrewHint = m_StepBeforeScrewHint;
    return c;
}

void CCameraAdjustmentStepMachine::Invalidate()
{
    // The flag swallows a single repaint request and resets itself, so the next call repaints
    // again.
    if (m_bSkipInvalidate) {
        m_bSkipInvalidate = false;
        return;
    }
    update();
}

// ------------------------------------------------------------------ DoStep

void CCameraAdjustmentStepMachine::DoStep()
{
    if (m_iDoStepDepth > 0) {
        // Asked for while a handler runs: that handler's run ends, and the
        // new one starts once it has returned.
        EndRunningHandler();
        m_bDoStepPending = true;
        return;
    }
    m_bDoStepPending = false;
    // This number marks the run. Whatever is started for the step compares it through IsRunCurrent
    // to learn whether the step is still the present one.
    const int run = ++m_iStepRun;
    // Step and name are copied because the handler may change m_Step while it runs; the closing
    // log line then still names the step that was entered.
    const int step = m_Step;
    const std::string name = GetStepName(step);
    m_iDoStepDepth = 1;
    m_iMaxDoStepDepth = std::max(m_iMaxDoStepDepth, m_iDoStepDepth);
    std::snprintf(m_szText, sizeof m_szText, "=========> Enter Step %d (DoStep()) '%s'", step, name.c_str());
    Log_Msg(m_szText);
    if (m_bNextPressPending) {
        // Next pressed on this page before its step ran: the press arrives
        // now, after the row's own settings, as the first event the step
        // sees.
        m_bNextPressPending = false;
        // The press is queued rather than executed, since RunRow has not set up the step yet. If
        // the step has been left by the time it arrives, the run number differs and the press is
        // dropped.
        QTimer::singleShot(0, this, [this, run] {
            if (IsRunCurrent(run))
                GoNext();
        });
    }
    RunRow(step, run);
    std::snprintf(m_szText, sizeof m_szText, "---------> End Step %d (DoStep()) '%s'", step, name.c_str());
    Log_Msg(m_szText);
    // The depth must be back at 0 before the pending step is posted, as RunPendingStep does
    // nothing while a handler counts as running.
    m_iDoStepDepth = 0;
    if (m_bLeftKept) {
        // The handler's last pass ran after its step was left: what it wrote
        // for the next page is undone.
        m_bLeftKept = false;
        // m_Step itself is not put back: it already holds the step that was chosen while the
        // handler ran.
        m_NextStep = m_Left.nextStep;
        std::copy(std::begin(m_Left.returnStep), std::end(m_Left.returnStep), std::begin(m_ReturnStep));
        std::copy(std::begin(m_Left.cameraNextStep), std::end(m_Left.cameraNextStep), std::begin(m_CameraNextStep));
        if ((m_btnNext.m_bVisible != 0) != m_Left.nextShown)
            ShowNextButton(m_Left.nextShown);
        // The page of the new step or quick entry was composed while that
        // pass still drew (its value boxes, profiles and restored patches
        // went over it): it is composed once more, so that nothing of the
        // page left stays on it.
        ShowStep();
        Invalidate();
    }
    if (m_bDoStepPending)
        PostPendingStep();
}

// Makes the present run number stale and, if a handler is still running, keeps a copy of the
// targets and the Next button's state as they are now. DoStep writes that copy back once the
// handler has returned, which removes what its last pass changed. With no handler running there is
// nothing to undo, so no copy is taken.
void CCameraAdjustmentStepMachine::EndRunningHandler()
{
    ++m_iStepRun;
    if (m_iDoStepDepth == 0)
        return;
    m_bLeftKept = true;
    m_Left.nextStep = m_NextStep;
    std::copy(std::begin(m_ReturnStep), std::end(m_ReturnStep), std::begin(m_Left.returnStep));
    std::copy(std::begin(m_CameraNextStep), std::end(m_CameraNextStep), std::begin(m_Left.cameraNextStep));
    m_Left.nextShown = m_btnNext.m_bVisible != 0;
}

void CCameraAdjustmentStepMachine::PostPendingStep()
{
    m_pPendingStep->start();
}

void CCameraAdjustmentStepMachine::RunPendingStep()
{
    // The flag decides, not the timer: if DoStep has been called directly since the timer was
    // started, the flag is cleared and the late timeout has no effect.
    if (!m_bDoStepPending || m_iDoStepDepth > 0)
        return;  // run already, or the running DoStep posts it again
    // Once the worker is told to stop, the waiting step is dropped, so no new handler starts while
    // the wizard is closing.
    if (WorkerStopped()) {
        m_bDoStepPending = false;
        return;
    }
    DoStep();
}

void CCameraAdjustmentStepMachine::RunRow(int step, int run)
{
    const StepRow* row = FindStepRow(step);
    // A step without a row has nothing to run; its page simply stays as shown.
    if (!row)
        return;
    CCameraAdjustment_Thread* worker = m_ptrCameraAdjustment_Thread;
    const int camera = m_iCurrentCamera;
    auto handler = [&] {
        if (row->handler != StepHandler::None)
            RunStepHandler(row->handler);
    };
    switch (row->action) {
    case RowAction::Handler:
        handler();
        break;
    // A target set by the handler is discarded, so Next takes its step from the table again.
    case RowAction::ClearNextAfter:
        handler();
        m_NextStep = 0;
        break;
    case RowAction::CameraBSkipTo29:
        // Index 1 is camera B. A nonzero m_NextStep takes precedence over the table in GoNext; for
        // the other cameras the table's own successor applies.
        if (camera == 1)
            m_NextStep = CAC_WIZARD_STEP_SCREEN_04_5;
        break;
    case RowAction::AnalysisModeCameraBNext:
        if (worker)
            worker->m_iMode.store(WORKER_MODE_ANALYSIS);
        // DoStep is still running here, so GoNext shows the new page at once, but the step behind
        // it starts after this one has returned.
        if (camera == 1)
            GoNext();
        break;
    case RowAction::TakeReturnStepThenHandler:
        // A return step is used up when taken: the entries of all cameras are cleared, so that a
        // later visit does not jump back a second time. This comes before the handler, which may
        // still set another target.
        if (m_ReturnStep[camera] != 0) {
            m_NextStep = m_ReturnStep[camera];
            std::fill(std::begin(m_ReturnStep), std::end(m_ReturnStep), 0);
        }
        handler();
        break;
    // Skips the centering step if both sides already agree to less than 0.5. Values of 10.25 and
    // 10.0 differ by 0.25 and skip it; 10.5 and 10.0 differ by exactly 0.5 and do not. Without a
    // worker both are -1.0, whose difference is 0, and the test for positive values is what
    // prevents the skip.
    case RowAction::SkipCenteredTo41: {
        const double left = worker ? worker->m_dValue1[camera].load() : -1.0;
        const double right = worker ? worker->m_dValue2[camera].load() : -1.0;
        const double d = left - right;
        m_NextStep = (d > -0.5 && d < 0.5 && left > 0 && right > 0 && !m_Settings.DontSkipNotNeededSteps)
                         ? CAC_WIZARD_STEP_SCREEN_05_3
                         : 0;
        break;
    }
    case RowAction::NextTo50OrReturn:
        if (m_ReturnStep[camera] != 0) {
            m_NextStep = m_ReturnStep[camera];
            std::fill(std::begin(m_ReturnStep), std::end(m_ReturnStep), 0);
        } else {
            m_NextStep = CAC_WIZARD_STEP_SCREEN_11;
        }
        break;
    case RowAction::StitchScanFromStep44:
        // The flag is set just for the duration of the handler, which can tell by it where it was
        // started from. m_Step keeps the new value afterwards, so Next continues from there.
        m_bStitchScanFromStep44 = true;
        m_Step = CAC_WIZARD_STEP_SCREEN_06_1;
        handler();
        m_bStitchScanFromStep44 = false;
        break;
    case RowAction::ShowNextRedrawTwice:
        ShowNextButton(true);
        RedrawPage();
        RedrawPage();
        break;
    case RowAction::LimitsPage:
        m_iNextButtonOffset = 0;
        m_iBackButtonOffset = 0;
        // The target prepared for this page is moved over and cleared, so it applies to one visit;
        // 0 leaves the choice to the table.
        m_NextStep = m_NextStepAfterLimits;
        m_NextStepAfterLimits = 0;
        handler();
        break;
    case RowAction::QuickVertical:
        if (worker) {
            worker->m_bUseBackground.store(false);
            worker->m_iMode.store(WORKER_MODE_ANALYSIS);
            worker->SetColour(1);
        } else if (m_ptrContScan) {
            m_ptrContScan->m_eColor = 1;
        }
        handler();
        break;
    case RowAction::QuickFocusPatternNext:
        handler();
        m_NextStep = 0;
        GoNext();
        break;
    case RowAction::QuickSheetMotorUpNext:
        if (m_Settings.UseQuickSheet) {
            MoveCameraMotorUp();
            // GoNext returns at once while the Next button is hidden, so the button is made
            // visible for this automatic press.
            m_btnNext.m_bVisible = 1;
            GoNext();
        }
        break;
    case RowAction::PageTour:
        PageTour(run);
        break;
    case RowAction::QuickEmpty:
        // Lets the handler be left out for one entry into this step; the flag then resets itself.
        if (m_bSkipQuickEmptyOnce)
            m_bSkipQuickEmptyOnce = false;
        else
            handler();
        break;
    }
}

// Shows the pages from 0 to CAC_WIZARD_STEP_TEST one after the other without running their
// handlers. The loop writes m_Step itself, so it must return as soon as its run is stale, or it
// would overwrite the step the user has chosen.
void CCameraAdjustmentStepMachine::PageTour(int run)
{
    for (int i = 0; i <= CAC_WIZARD_STEP_TEST; ++i) {
        if (!IsRunCurrent(run))
            return;
        m_Step = i;
        UpdateSection();
        SetButtonsForStep();
        ShowStep();
        Invalidate();
        // Each page stays for five waits of 1000 ms. Pumping between them keeps the window alive,
        // and because any event pumped may change the step, the run is tested after each wait.
        for (int k = 0; k < 5; ++k) {
            Pace(1000);
            qln::controls::PumpMessages();
            if (!IsRunCurrent(run))
                return;
        }
    }
}

// ----------------------------------------------------------- buttons, section

void CCameraAdjustmentStepMachine::SetButtonsForStep()
{
    // Everything is switched off first, the light profile update included, and then the bits of
    // the step's mask switch on what it needs. Nothing is carried over from the page before, and a
    // number that is no wizard step ends with no buttons.
    for (int i = 0; i < kButtonCount; ++i) {
        Buttons(i)->m_bVisible = 0;
        Buttons(i)->m_bEnabled = 0;
    }
    if (m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->m_bUpdateLightProfile.store(false);
    if (!IsWizardStep(m_Step))
        return;
    const uint32_t buttons = ButtonsOf(m_Step);
    auto show = [](CButtonControle& b) { b.m_bVisible = b.m_bEnabled = 1; };
    if (buttons & BTN_NEXT)
        show(m_btnNext);
    if (buttons & BTN_BACK)
        show(m_btnBack);
    if (buttons & BTN_EXIT)
        show(m_btnExit);
    if (buttons & BTN_RUN_AGAIN)
        show(m_btnRunAgain);
    if (buttons & BTN_EXPERT)
        show(m_btnExpertMode);
    if (buttons & BTN_HINT)
        show(m_btnHint);
    if (buttons & BTN_CAMERAS)
        EnableCameraButtons();
    if ((buttons & BTN_LIGHT_PROFILE) && m_ptrCameraAdjustment_Thread)
        m_ptrCameraAdjustment_Thread->m_bUpdateLightProfile.store(true);
}

// One button per camera present: with two cameras, A and B are shown and C and D hidden.
void CCameraAdjustmentStepMachine::EnableCameraButtons()
{
    const int cameras = CameraCount();
    CButtonControle* b[4] = {&m_btnCameraA, &m_btnCameraB, &m_btnCameraC, &m_btnCameraD};
    for (int k = 0; k < 4; ++k) {
        const uint8_t on = cameras > k ? 1 : 0;
        b[k]->m_bVisible = on;
        b[k]->m_bEnabled = on;
    }
}

// The new section depends on the old one as well as on the step, so this has to follow a change of
// m_Step, before the page is drawn.
void CCameraAdjustmentStepMachine::UpdateSection()
{
    m_Section = SectionAfter(m_Step, m_Section);
}

// ------------------------------------------------------------- Next and Back

int CCameraAdjustmentStepMachine::TakeNextColumn(int from)
{
    // The conditions are read before the return step below is recorded. That entry sends the
    // current camera back to the validation step when a later row takes it.
    const int next = NextStepOf(from, Conditions());
    if (from == CAC_WIZARD_STEP_SCREEN_04_8)
        m_ReturnStep[m_iCurrentCamera] = CAC_WIZARD_STEP_SCREEN_VALIDATE_01;
    if (from == CAC_WIZARD_STEP_VISIBLE) {
        Log_Msg("m_Step == CAC_WIZARD_STEP_VISIBLE");
        Log_Msg("m_NextStep != CAC_WIZARD_STEP_DEFAULT");
    }
    // A step that stays is returned as its own successor, so GoNext enters it again and its action
    // is repeated.
    return next == kStays ? from : next;
}

void CCameraAdjustmentStepMachine::GoNext()
{
    // Hidden means not allowed, whatever the source of the press. Callers that move on by program
    // therefore show the button first.
    if (!m_btnNext.m_bVisible)
        return;
    if (m_bDoStepPending) {
        // The page is shown but its step has not run yet (the handler of the
        // page left is still ending): the press waits for it.
        m_bNextPressPending = true;
        return;
    }
    // Hidden before anything else happens, so a second press that arrives while the step changes
    // is ignored.
    m_btnNext.m_bVisible = 0;
    m_btnNext.m_bEnabled = 0;
    ShowNextButton(false);
    // A handler is waiting for this press inside its own step. It is told through m_bNextPressed,
    // and the step does not change.
    if (m_bWaitForNext) {
        m_bWaitForNext = false;
        m_bNextPressed = true;
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        m_iScrewHintKind = 0;
        std::fill(std::begin(m_CameraNextStep), std::end(m_CameraNextStep), 0);
        const int from = m_Step;
        // A target set by a handler or a mode switch beats the table and is used up, so it cannot
        // affect the following press.
        if (m_NextStep != 0) {
            m_Step = m_NextStep;
            m_NextStep = 0;
        } else {
            m_Step = TakeNextColumn(from);
        }
        // From step 32 with camera B or one camera the Next button is shown
        // again and the Next action repeats at once from the new step, which
        // is not shown.
        if (pass == 0 && from == CAC_WIZARD_STEP_SCREEN_04_7 && Conditions().CameraBOrOne()) {
            ShowNextButton(true);
            m_btnNext.m_bVisible = 0;
            m_btnNext.m_bEnabled = 0;
            ShowNextButton(false);
            continue;
        }
        break;
    }
    UpdateSection();
    UpdateSection();
    SetButtonsForStep();
    ShowStep();
    Invalidate();
    // Comes last because a handler may run for long and pump events; buttons and page must already
    // be those of the new step.
    DoStep();
}

// Shows the earlier page again but does not call DoStep, so that step's action is not repeated.
// With kNoChange the step stays and a running handler goes on.
void CCameraAdjustmentStepMachine::GoBack()
{
    if (!m_btnBack.m_bVisible)
        return;
    const int back = BackStepOf(m_Step, Conditions());
    if (back != kNoChange) {
        m_Step = back;
        // A handler of the step left ends its run.
        EndRunningHandler();
    }
    SetButtonsForStep();
    ShowStep();
}

// ---------------------------------------------------------------- quick mode

void CCameraAdjustmentStepMachine::SelectNextQuickEntry()
{
    // Wraps round at the end: with 4 entries, index 3 goes to 0. The lower bound of 1 prevents a
    // division by zero when there are no entries.
    m_iQuickEntry = (m_iQuickEntry + 1) % std::max(m_nQuickEntries, 1);
    RedrawPage();
    Invalidate();
    UpdateSection();
    SetButtonsForStep();
    ShowStep();
    Invalidate();
    DoStep();
}

void CCameraAdjustmentStepMachine::SelectNextCamera()
{
    // With two cameras the selection alternates between 0 and 1; with one it stays at 0.
    const int next = m_iCurrentCamera + 1 >= CameraCount() ? 0 : m_iCurrentCamera + 1;
    SetCurrentCamera(next);
    RedrawPage();
    Invalidate();
}

void CCameraAdjustmentStepMachine::OnExpertMode()
{
    // Expert mode can be entered from this one step. The press still goes through GoNext, so a
    // hidden Next button blocks it.
    if (m_Step != CAC_WIZARD_STEP_SCREEN_01)
        return;
    m_iWizardMode = 1;
    m_NextStep = CAC_WIZARD_STEP_QUICK_INTRODUCTION;
    GoNext();
}

void CCameraAdjustmentStepMachine::OnRunAgain()
{
    if (!m_btnRunAgain.m_bVisible)
        return;
    m_NextStep = CAC_WIZARD_STEP_SCREEN_VALIDATE_01;
    // Clears any target meant for the limits page, so a repeated validation does not continue at a
    // step left over from the run before.
    m_NextStepAfterLimits = 0;
    ShowNextButton(true);
    m_btnNext.m_bVisible = m_btnNext.m_bEnabled = 1;
    GoNext();
}

void CCameraAdjustmentStepMachine::EnterQuickLightProfile()
{
    m_iWizardMode = 1;
    m_NextStep = CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE;
    // The menu and the keyboard can ask for this on pages without a Next button, and GoNext would
    // refuse there.
    m_btnNext.m_bVisible = m_btnNext.m_bEnabled = 1;
    GoNext();
}

void CCameraAdjustmentStepMachine::EnterExperimentalMode()
{
    BeepSignal();
    m_iWizardMode = 0;
    m_NextStep = CAC_WIZARD_STEP_EXPERIMENTAL;
    m_btnNext.m_bVisible = m_btnNext.m_bEnabled = 1;
    GoNext();
}

// Moves the target stored for a camera into m_NextStep and clears those of all cameras. When
// m_bChangeCamera is set, the call just resets that flag and the stored targets stay for the next
// one.
void CCameraAdjustmentStepMachine::TakeCameraNextStep(int camera)
{
    if (camera < 0 || camera >= 4)
        return;
    if (m_bChangeCamera) {
        m_bChangeCamera = false;
        return;
    }
    if (m_CameraNextStep[camera] != 0) {
        m_NextStep = m_CameraNextStep[camera];
        std::fill(std::begin(m_CameraNextStep), std::end(m_CameraNextStep), 0);
    }
}

void CCameraAdjustmentStepMachine::BeepPositionReached()
{
    for (int frequency : {262, 330, 392})
        qln::op::Beep(frequency, 100);
}

void CCameraAdjustmentStepMachine::BeepSignal()
{
    qln::op::Beep(1000, 100);
}

std::string CCameraAdjustmentStepMachine::HintLabel() const
{
    // An id that is not in the string table gives an empty label.
    return LoadPluginString(HintLabelId(m_Step));
}

bool CCameraAdjustmentStepMachine::LoadWizardLimits()
{
    // The settings are loaded even without a worker; the result is then false because there is
    // nothing to put the limits into.
    LoadSettings();
    if (!m_ptrCameraAdjustment_Thread)
        return false;
    // The namespace must be written out: inside the class the plain name finds this method, not
    // the free function.
    return lensguide::LoadWizardLimits(*m_ptrCameraAdjustment_Thread);
}

}  // namespace lensguide

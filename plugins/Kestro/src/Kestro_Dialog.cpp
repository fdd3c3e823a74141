/*
 * Builds the camera adjustment dialog and runs its scan loop on the thread that shows it. The
 * first show event initializes the controls and starts a one-shot timer, whose handler sets up the
 * scan and then loops until a stop is requested. Each turn steps the scan, redraws and pumps
 * events, so button handlers run nested inside the loop. Closing is therefore only a flag,
 * m_bStopRequested, and the loop's end stops the scan, refeeds the paper and finishes the dialog.
 * Motor runs block that same thread while they wait.
 */
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CInquiryPages.h"
#include "cameraalignment/C3X.h"
#include "controls/BasicTestControl.h"
#include "controls/CaptionFit.h"
#include "errors/ErrorTextClient.h"
#include "kestro/KestroTest.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace kestro {

namespace {

// Dialog 5001 in dialog units: left, top, width, height.
struct ResourceRect {
    // Also becomes the widget's object name, which is how Control finds it.
    int id;
    const char* text;
    int x, y, cx, cy;
};
// The plot keeps a margin of 7 units on both sides: 7 + 638 + 7 is the dialog's width of 652.
constexpr ResourceRect kLayout[] = {
    {IDC_KESTRO_CONTROL, "Kestro_CONTROL", 7, 7, 638, 362},
    {IDC_GAIN_OFFSET_CONTROL, "Gain Offset Control", 237, 375, 153, 75},
    {IDC_MOTOR_FORWARD, "Motor Forward", 7, 429, 58, 14},
    {IDC_MOTOR_BACKWARD, "Motor Backward", 71, 429, 58, 14},
    {IDC_MOTOR_CONT_RUN, "Motor Cont. Run", 135, 429, 58, 14},
    {IDC_KESTRO_OK, "OK", 595, 379, 50, 14},
    {IDC_KESTRO_CANCEL, "Cancel", 595, 429, 50, 14},
};

// The line of the set-up in the tool's first source, which the scanner's
// log has always named.
constexpr int kInitScanLine = 127;

Pacing& PacingFunction()
{
    static Pacing pacing;
    return pacing;
}

DialogHook& BeforeShowHook()
{
    static DialogHook hook;
    return hook;
}

DialogHook& AfterTurnHook()
{
    static DialogHook hook;
    return hook;
}

}  // namespace

std::string InitScanCallerText()
{
    return std::string("CKestro_Dialog::InitScan") + " (" + "Kestro_Dialog" + " line " + std::to_string(kInitScanLine) +
           ")";
}

void SetPacingForTesting(Pacing pacing) { PacingFunction() = std::move(pacing); }

void Pace(uint32_t ms)
{
    // Looked up at each call, so a function set while the dialog is open applies from the next
    // wait.
    if (PacingFunction())
        PacingFunction()(ms);
    else
        plat::SleepMs(ms);
}

void SetDialogHooksForTesting(DialogHook beforeShow, DialogHook afterTurn)
{
    // Both hooks are replaced together; an empty argument removes that hook.
    BeforeShowHook() = std::move(beforeShow);
    AfterTurnHook() = std::move(afterTurn);
}

// ---- construction ----------------------------------------------------------

CKestro_Dialog::CKestro_Dialog(QWidget* parent)
    : QDialog(parent), m_KestroControl(this), m_GainOffsetControl(this)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(kTemplateCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    for (const ResourceRect& r : kLayout) {
        QWidget* w = nullptr;
        if (r.id == IDC_KESTRO_CONTROL) {
            // The two controls are members, not heap objects. They are destroyed before the
            // QDialog base and leave its child list then, so Qt does not delete them a second
            // time.
            w = &m_KestroControl;
            w->setWindowTitle(r.text);
        } else if (r.id == IDC_GAIN_OFFSET_CONTROL) {
            w = &m_GainOffsetControl;
            w->setWindowTitle(r.text);
        } else {
            auto* b = new QPushButton(QString::fromUtf8(r.text), this);
            // Push buttons in a QDialog are auto-default unless told otherwise, and a focused
            // motor button would then take over as default from OK.
            b->setAutoDefault(false);
            b->setDefault(r.id == IDC_KESTRO_OK);
            w = b;
            const int id = r.id;
            connect(b, &QPushButton::clicked, this, [this, id] {
                if (id == IDC_KESTRO_OK || id == IDC_KESTRO_CANCEL)
                    OnCancel();
                else
                    MotorCommand(id);
            });
        }
        w->setObjectName(QString::number(r.id));
        Place(w, DluX(r.x), DluY(r.y), DluX(r.cx), DluY(r.cy));
    }
    resize(DluX(kDialogUnitsWidth), DluY(kDialogUnitsHeight));
    // The handler runs the whole scan loop and pumps events, so a repeating timer could fire again
    // inside it.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kStartTimer); });
}

CKestro_Dialog::~CKestro_Dialog() = default;

int CKestro_Dialog::DluX(int units) const
{
    const QFontMetrics fm(font());
    // Adding 2 before dividing by 4 rounds to the nearest pixel: 58 units at an average width of 7
    // give 408 / 4 = 102. DluY does the same with 4 and 8.
    return (units * fm.averageCharWidth() + 2) / 4;
}

int CKestro_Dialog::DluY(int units) const
{
    const QFontMetrics fm(font());
    return (units * fm.height() + 4) / 8;
}

// The dialog itself is named 5001, like the Motor Forward button. findChild searches only
// descendants, so Control(5001) returns the button.
QWidget* CKestro_Dialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void CKestro_Dialog::Place(QWidget* w, int x, int y, int cx, int cy)
{
    // A width or height of 0 or less becomes 1, so the widget never gets an empty rectangle.
    w->setGeometry(x, y, std::max(cx, 1), std::max(cy, 1));
    if (auto* c = dynamic_cast<qln::controls::CBasicTestControl*>(w))
        c->TakeWindowPlacement();
    else
        qln::controls::FitCaption(*w);
}

CContScan* CKestro_Dialog::Scan() const
{
    const auto* state = State();
    // Null without a scan state, so callers test the result before using it.
    return state ? state->scan : nullptr;
}

int CKestro_Dialog::DoModal()
{
    // The hook runs before exec, and so before the first show event has called OnInitDialog.
    if (BeforeShowHook())
        BeforeShowHook()(*this);
    return exec();
}

// ---- OnInitDialog ------------------------------------------------------------

void CKestro_Dialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_bInitDone)
        OnInitDialog();
}

bool CKestro_Dialog::OnInitDialog()
{
    if (m_bInitDone)
        return true;
    // Set before the controls initialize, so a show event arriving meanwhile cannot start a second
    // initialization.
    m_bInitDone = true;
    m_KestroControl.InitControl();
    CContScan* scan = Scan();
    m_GainOffsetControl.SetScanner(scan ? scan->m_ptrScanner : nullptr);
    m_GainOffsetControl.InitControl();
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_nStartTimer = kStartTimer;
    // The loop is started from a timer and not from here, so that the show event can return and
    // the dialog can be painted before the thread is taken over.
    m_timer.start(kStartDelayMs);
    return true;
}

// ---- the scan loop -------------------------------------------------------------

void CKestro_Dialog::InitScan()
{
    CContScan* scan = Scan();
    CScanner* scanner = scan ? scan->m_ptrScanner : nullptr;
    // Without a scanner the result stays 0 and the caller still enters its loop.
    if (!scanner)
        return;
    if (scanner->InquiryPages().GetFlag(PageC1, 124, 0, false)) {
        AddList list;
        scanner->InitCalculations(&list);
        list.entry[2] = false;
        (void)scanner->EnableCalculations(&list, InitScanCallerText());
    }
    (void)scanner->CIS_SelectModeForDPI(kScanDpi);
    // A failure is stored and reported but does not end the dialog: the loop starts all the same
    // and runs until the user asks to stop.
    m_iSetUpResult = scan->SetScanWindow(kScanWindowMode);
    if (m_iSetUpResult != 0)
        ReportErrorCode(static_cast<QlnResult>(m_iSetUpResult), scanner->GetHandle(), kSetUpText);
}

void CKestro_Dialog::OnTimer(intptr_t timerId)
{
    if (timerId != m_nStartTimer || m_nStartTimer == 0)
        return;
    m_timer.stop();
    // Cleared before the loop, so a further call with the same id, even one made from a pumped
    // event, returns at the check above.
    m_nStartTimer = 0;
    InitScan();
    // From here on OnSize acts, which lets resizes pumped by the loop reach the plot.
    m_bScanning = true;
    auto* state = State();
    // The request is read only here, so a turn in which Cancel is pressed still finishes. If it
    // came before the timer fired, no turn runs, but the set-up above and the clean-up below still
    // do.
    while (!m_bStopRequested) {
        if (state)
            state->KestroScan_TimerStep();
        (void)m_KestroControl.Redraw();
        // Buttons, the editor's clicks and the control's mouse input are
        // handled here, between two turns.
        qln::controls::PumpMessages();
        // Counted before the hook, which therefore sees 1 after the first turn.
        ++m_iTurns;
        if (AfterTurnHook())
            AfterTurnHook()(*this);
    }
    if (CContScan* scan = Scan()) {
        (void)scan->StopScan();
        if (scan->m_ptrScanner)
            (void)scan->m_ptrScanner->RefeedPaper(true);
    }
    // The base class is called directly because reject and accept here only set the stop flag;
    // through them exec would never return.
    QDialog::done(QDialog::Rejected);
}

void CKestro_Dialog::OnCancel() { m_bStopRequested = true; }

// QDialog routes the close box through reject, so this override keeps the window open until the
// loop has ended.
void CKestro_Dialog::reject() { OnCancel(); }

void CKestro_Dialog::accept() { OnCancel(); }

void CKestro_Dialog::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad carries KeypadModifier and must count as plain. Combinations
    // such as Shift+Enter go to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
            OnCancel();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// ---- size --------------------------------------------------------------------------

void CKestro_Dialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize(0, event->size().width(), event->size().height());
}

void CKestro_Dialog::OnSize(int /*type*/, int cx, int cy)
{
    // Until the loop starts, the constructor's layout stands.
    if (!m_bScanning)
        return;
    const QRect g = m_KestroControl.geometry();
    // The left margin is repeated on the right: with left 12 and cx 1000, right is 988 and the
    // width 976.
    const int right = cx - g.left();
    const int bottom = cy - g.left();
    const int w = std::max(right - g.left(), 1);
    const int h = std::max(bottom - g.top(), 1);
    Place(&m_KestroControl, g.left(), g.top(), w, h);
    // In the control's own coordinates, hence from 0, 0.
    m_KestroControl.m_rcPlot = {0, 0, w, h};
}

// ---- the motor commands ------------------------------------------------------------

void CKestro_Dialog::MotorCommand(int id)
{
    // A press while a motor run waits (a nested event loop of a box, or a
    // test acting during the wait) is kept once and taken after the run.
    if (m_bMotorBusy) {
        // A later press overwrites an earlier one: Backward and then Cont. Run during a forward
        // run leaves only Cont. Run to follow.
        m_iPendingMotor = id;
        return;
    }
    m_bMotorBusy = true;
    for (int next = id; next != 0;) {
        // Cleared before the command runs, not after, or a press arriving during the run would be
        // lost.
        m_iPendingMotor = 0;
        if (next == IDC_MOTOR_FORWARD)
            OnMotorForward();
        else if (next == IDC_MOTOR_BACKWARD)
            OnMotorBackward();
        else if (next == IDC_MOTOR_CONT_RUN)
            OnMotorContRun();
        next = m_iPendingMotor;
    }
    m_iPendingMotor = 0;
    m_bMotorBusy = false;
}

void CKestro_Dialog::RunMotor(int qualifier, uint8_t speed)
{
    CContScan* scan = Scan();
    // With no scanner the handle is -1; the sends and the full wait still take place.
    const int handle = scan && scan->m_ptrScanner ? scan->m_ptrScanner->GetHandle() : -1;
    // Byte 0 is the camera: camera A.
    uint8_t run[2] = {0x00, speed};
    (void)ScanFwd_Send(handle, run, sizeof run, kMotorDataType, qualifier);
    Pace(kMotorRunMs);
    uint8_t stop[1] = {0x00};
    // A scanner whose firmware takes the stop only in the motor record's own
    // form (camera, 1) refuses the short one (a status above 0; library
    // failures are negative): the motor must not run on.
    if (ScanFwd_Send(handle, stop, sizeof stop, kMotorDataType, kMotorStopQualifier) > 0) {
        Log_Msg("CKestro_Dialog: camera motor stop refused, sent again as camera record");
        uint8_t record[2] = {0x00, 0x01};
        (void)ScanFwd_Send(handle, record, sizeof record, kMotorDataType, kMotorStopQualifier);
    }
}

// Forward sends 32 as its second byte and backward 8, for the same ten seconds, so the two runs
// are not mirror images.
void CKestro_Dialog::OnMotorForward() { RunMotor(kMotorForwardQualifier, 0x20); }

void CKestro_Dialog::OnMotorBackward() { RunMotor(kMotorBackwardQualifier, 0x08); }

void CKestro_Dialog::OnMotorContRun()
{
    auto* state = State();
    // The scan is passed by reference, so it must be known to exist first; if anything is missing,
    // the press does nothing.
    if (state && state->analysis && state->scan)
        state->analysis->MeasureOap(*state->scan, false);
}

}  // namespace kestro

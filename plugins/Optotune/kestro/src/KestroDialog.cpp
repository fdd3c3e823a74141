/*
 * Builds the dialog's widgets, binds them to the run record when the dialog is first shown, and
 * then holds the thread in a loop entered from a single-shot timer. Each pass reads or steps the
 * scan, redraws the controls still flagged as shown and runs the Qt event queue, so button
 * handlers execute between two passes. Handlers do not close the dialog: OnCancel sets a stop
 * flag, the loops see it through Stopped, and EndDialog follows them. The selected camera is held
 * by the scan and copied in several controls, which SynchroniseCamera brings back into line. The
 * result update, hooked into the record before the first pass, turns the analysis values into
 * averages, log rows, history and motor commands.
 */
#include "optotune/kestro/KestroDialog.h"

#include "controls/CaptionFit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <string>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/CisMoveLog.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "optotune/LinePatternAnalysis.h"
#include "optotune/kestro/OapImage.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

namespace {

constexpr const char* kTitle = "Camera Alignment Tool";

// Dialog 203 in dialog units: left, top, width, height.
struct ResourceRect {
    int id;
    int x, y, cx, cy;
};
// The camera side and light level controls share one rectangle, so no mode may show both;
// OnInitDialog hides one of them depending on mode 4.
constexpr ResourceRect kLayout[] = {
    {IDC_MOTOR_FORWARD, 7, 7, 70, 14},
    {IDC_MOTOR_BACKWARD, 81, 7, 70, 14},
    {IDC_MOTOR_CONT_RUN, 155, 7, 70, 14},
    {IDC_MOTOR_STOP, 229, 7, 70, 14},
    {IDC_WRITE_OAP_FILE, 303, 7, 70, 14},
    {IDC_KESTRO_OK, 499, 7, 70, 14},
    {IDC_KESTRO_EXIT, 575, 7, 70, 14},
    {IDC_DO_CAMERA_TESTING, 7, 27, 100, 10},
    {IDC_SHOW_OAP_POSITION, 111, 27, 100, 10},
    {IDC_ELAPSED_CONTROL, 215, 25, 100, 20},
    {IDC_KESTRO_CONTROL, 7, 80, 500, 230},
    {IDC_GAIN_OFFSET_CONTROL, 7, 314, 160, 129},
    {IDC_RECCORD_CONTROL, 171, 314, 100, 129},
    {IDC_CENTER_X_CONTROL, 275, 314, 110, 129},
    {IDC_CAMERA_SIDE_CONTROL, 389, 314, 118, 129},
    {IDC_LIGHT_LEVEL_CONTROL, 389, 314, 118, 129},
    {IDC_VERTICAL_ALIGNMENT_CONTROL, 511, 80, 134, 170},
    {IDC_RESULT_CONTROL, 511, 254, 134, 100},
};

// Keeps a camera index within the eight cameras the dialog handles: -1 becomes 0 and 9 becomes 7.
int ClampCamera(int c) { return std::clamp(c, 0, 7); }

}  // namespace

// ---- process-wide counters ------------------------------------------------

int& CKestro_Dialog::RedrawCounter()
{
    static int counter = 0;
    return counter;
}

int& CKestro_Dialog::AutoStartCountdown()
{
    static int countdown = 10;
    return countdown;
}

void CKestro_Dialog::ResetProcessCounters()
{
    RedrawCounter() = 0;
    AutoStartCountdown() = 10;
}

// ---- construction ---------------------------------------------------------

CKestro_Dialog::CKestro_Dialog(QWidget* parent)
    : QDialog(parent),
      m_KestroControl(this),
      m_GainOffsetControl(this),
      m_CenterXControl(this),
      m_CameraSideControl(this),
      m_ReccordControl(this),
      m_VerticalAlignmentControl(this),
      m_LightLevelControl(this),
      m_ElapsedControl(this),
      m_ResultControl(this)
{
    // Stands only until OnInitDialog sets the title for the mode.
    setWindowTitle("My Kestro");
    auto button = [this](int id, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        // Inside a QDialog a push button is auto-default unless told otherwise, and a focused one
        // would then take over Enter from the hidden OK.
        b->setAutoDefault(false);
        return b;
    };
    m_pOk = button(IDC_KESTRO_OK, "OK");
    m_pOk->setDefault(true);
    m_pOk->hide();
    m_pExit = button(IDC_KESTRO_EXIT, "E&xit");
    m_pMotorForward = button(IDC_MOTOR_FORWARD, "Motor Forward");
    m_pMotorBackward = button(IDC_MOTOR_BACKWARD, "Motor Backward");
    m_pMotorContRun = button(IDC_MOTOR_CONT_RUN, "Motor Cont. Run");
    m_pMotorStop = button(IDC_MOTOR_STOP, "Motor Stop");
    m_pWriteOap = button(IDC_WRITE_OAP_FILE, "Write OAP file");
    m_pDoCameraTesting = new QCheckBox("Do camera testing", this);
    m_pDoCameraTesting->setObjectName(QString::number(IDC_DO_CAMERA_TESTING));
    m_pShowOapPosition = new QCheckBox("Show OAP position", this);
    m_pShowOapPosition->setObjectName(QString::number(IDC_SHOW_OAP_POSITION));

    // The entries point at members of this dialog and own nothing. The shown flag is separate from
    // the widget's visibility: it decides whether RedrawShown draws a control, and OnInitDialog
    // hides those whose flag ends up false. The elapsed control starts with a true flag although
    // its widget is hidden, so a mode that wants it has to call show itself.
    m_owned = {
        {IDC_KESTRO_CONTROL, &m_KestroControl, true},
        {IDC_LIGHT_LEVEL_CONTROL, &m_LightLevelControl, true},
        {IDC_GAIN_OFFSET_CONTROL, &m_GainOffsetControl, true},
        {IDC_RECCORD_CONTROL, &m_ReccordControl, true},
        {IDC_CENTER_X_CONTROL, &m_CenterXControl, true},
        {IDC_CAMERA_SIDE_CONTROL, &m_CameraSideControl, true},
        {IDC_VERTICAL_ALIGNMENT_CONTROL, &m_VerticalAlignmentControl, true},
        {IDC_ELAPSED_CONTROL, &m_ElapsedControl, true},
        {IDC_RESULT_CONTROL, &m_ResultControl, true},
    };
    const std::pair<int, const char*> texts[] = {
        {IDC_KESTRO_CONTROL, "Kestro_CONTROL"},     {IDC_LIGHT_LEVEL_CONTROL, "Light Level"},
        {IDC_GAIN_OFFSET_CONTROL, "Gain Offset Control"}, {IDC_RECCORD_CONTROL, "Reccording"},
        {IDC_CENTER_X_CONTROL, "Center X Centerer"},  {IDC_CAMERA_SIDE_CONTROL, "Camera Side Control"},
        {IDC_VERTICAL_ALIGNMENT_CONTROL, "Camera Side Control"}, {IDC_ELAPSED_CONTROL, "Elapsed"},
        {IDC_RESULT_CONTROL, "Result control"},
    };
    // Find is dereferenced untested, so each id in texts needs an entry in m_owned, which has to
    // be filled first. The object names set here are also what lets Control find these widgets for
    // the layout below.
    for (const auto& [id, text] : texts) {
        QWidget* w = Find(id)->control;
        w->setObjectName(QString::number(id));
        w->setWindowTitle(QString::fromUtf8(text));
    }
    // The elapsed-time control is hidden in the resource.
    m_ElapsedControl.hide();

    for (const ResourceRect& r : kLayout)
        if (QWidget* w = Control(r.id))
            Place(w, DluX(r.x), DluY(r.y), DluX(r.cx), DluY(r.cy));
    // The resize events of the set-up do not stretch the tool control, since OnSize ignores them
    // until the loop has started.
    resize(DluX(kDialogUnitsWidth), DluY(kDialogUnitsHeight));

    connect(m_pOk, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_pExit, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_pMotorForward, &QPushButton::clicked, this, [this] { OnMotorForward(); });
    connect(m_pMotorBackward, &QPushButton::clicked, this, [this] { OnMotorBackward(); });
    connect(m_pMotorContRun, &QPushButton::clicked, this, [this] { OnMotorContRun(); });
    connect(m_pMotorStop, &QPushButton::clicked, this, [this] { OnMotorStop(); });
    connect(m_pWriteOap, &QPushButton::clicked, this, [this] { OnWriteOapFile(); });
    connect(m_pShowOapPosition, &QCheckBox::clicked, this, [this] { OnShowOapPosition(); });

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kStartTimer); });
    // The filter sits on the application object because the quit event is delivered there and not
    // to the dialog; eventFilter turns it into m_bQuit.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

CKestro_Dialog::~CKestro_Dialog()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

// Adding 2 before dividing by 4 rounds to the nearest pixel. With an average character width of 7,
// 70 units give (490 + 2) / 4 = 123.
int CKestro_Dialog::DluX(int units) const
{
    const QFontMetrics fm(font());
    return (units * fm.averageCharWidth() + 2) / 4;
}

// Rounds like DluX, with half of 8 added. With a font height of 15, 14 units give (210 + 4) / 8 =
// 26.
int CKestro_Dialog::DluY(int units) const
{
    const QFontMetrics fm(font());
    return (units * fm.height() + 4) / 8;
}

QWidget* CKestro_Dialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

CKestro_Dialog::Owned* CKestro_Dialog::Find(int id)
{
    for (Owned& o : m_owned)
        if (o.id == id)
            return &o;
    return nullptr;
}

bool CKestro_Dialog::IsShown(int id) const
{
    for (const Owned& o : m_owned)
        if (o.id == id)
            return o.shown;
    return false;
}

void CKestro_Dialog::SetShown(int id, bool shown)
{
    if (Owned* o = Find(id))
        o->shown = shown;
}

// Sets the geometry with at least one pixel each way. The owner-drawn controls have to be told
// afterwards through TakeWindowPlacement, and other widgets get their caption fitted to the new
// size, so moves should go through here and not through setGeometry alone.
void CKestro_Dialog::Place(QWidget* w, int x, int y, int cx, int cy)
{
    w->setGeometry(x, y, std::max(cx, 1), std::max(cy, 1));
    if (auto* c = dynamic_cast<controls::CBasicTestControl*>(w))
        c->TakeWindowPlacement();
    else
        qln::controls::FitCaption(*w);
}

// ---- what the dialog reads of its record -----------------------------------

CScanner* CKestro_Dialog::Scanner() const
{
    // Record, scan and scanner may each be absent. Callers get null and have to test for it.
    return m_pRunRecord && m_pRunRecord->scan ? m_pRunRecord->scan->m_ptrScanner : nullptr;
}

C3X* CKestro_Dialog::Analysis() const { return m_pRunRecord ? m_pRunRecord->analysis : nullptr; }

qln::worker::CameraAdjustmentParamRecord* CKestro_Dialog::Settings() const
{
    const C3X* a = Analysis();
    return a ? a->m_ptrSettingsCameraAdjustment : nullptr;
}

// Asks the scanner first and falls back on the count that the last result update stored in the
// record. The limit of 0 to 8 bounds the loops over the per-camera results and keeps the camera
// letters within A to H.
int CKestro_Dialog::CameraCount() const
{
    if (CScanner* s = Scanner())
        return std::clamp(s->GetCameraCount(), 0, 8);
    return m_pRunRecord ? std::clamp(m_pRunRecord->averages.cameraCount, 0, 8) : 0;
}

// The tool control's own selection comes first, because a click there reaches the scan only at the
// next SynchroniseCamera. A motor button pressed in between still moves the camera the operator
// sees selected.
int CKestro_Dialog::MotorCamera() const
{
    if (m_KestroControl.m_pSelectCamera)
        return m_KestroControl.m_pSelectCamera->GetSelectedCamera();
    return m_pRunRecord && m_pRunRecord->scan ? m_pRunRecord->scan->m_iSelectedCamera : 0;
}

// No settings or no cameras count as not finished. Without that test the loop over zero cameras
// would report success, and m_bCloseWhenAligned would end the dialog on its first pass.
bool CKestro_Dialog::AlignmentFinished() const
{
    const auto* settings = Settings();
    const int n = CameraCount();
    if (!settings || n < 1)
        return false;
    for (int c = 0; c < n; ++c)
        if (!settings->Results.m_bOapAlignmentDone[c])
            return false;
    return true;
}

// ---- OnInitDialog -----------------------------------------------------------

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
    // Set before the work, so that a later show, or an explicit call followed by exec, neither
    // binds the controls again nor restarts the timer.
    m_bInitDone = true;
    // Without a record the mode is 0, which takes the path of the common modes with null scan and
    // scanner.
    const int mode = m_pRunRecord ? m_pRunRecord->mode : 0;
    CContScan* scan = m_pRunRecord ? m_pRunRecord->scan : nullptr;
    CScanner* scanner = Scanner();
    const int camera = scan ? ClampCamera(scan->m_iSelectedCamera) : 0;

    // 1. Title and mode 6's compact layout.
    setWindowTitle(mode == 6 ? "Vertical Camera Alignment" : mode == 8 ? "CIS Move" : kTitle);
    if (mode == 6)
        CompactLayout();

    // 2. The tool, gain/offset, recording and centring controls. Every
    // control starts on the scan's current camera.
    m_KestroControl.m_pState = m_pRunRecord;
    // Ownership moves to the tool control and this dialog's pointer is empty afterwards, which is
    // why the loop of mode 8 reads the record from the control.
    if (mode == 8 && m_pCisMove)
        m_KestroControl.m_pCisMove = std::move(m_pCisMove);
    m_KestroControl.InitControl();
    m_GainOffsetControl.SetScanner(scanner);
    m_GainOffsetControl.m_iCamera = camera;
    m_GainOffsetControl.InitControl();
    // The scan's recorder is made on demand. The control gets only a plain pointer to it, so the
    // scan has to keep the same m_pOsa for as long as the dialog uses it.
    if (scan) {
        if (!scan->m_pOsa)
            scan->CreateOsa();
        m_ReccordControl.m_pRecorder = scan->m_pOsa.get();
    }
    m_ReccordControl.InitControl();
    m_CenterXControl.m_pState = m_pRunRecord;
    m_CenterXControl.m_pScan = scan;
    m_CenterXControl.InitControl();
    m_LightLevelControl.m_iSelectedCamera = camera;
    m_ResultControl.InitControl();
    m_VerticalAlignmentControl.InitControl();
    m_LightLevelControl.InitControl();

    // 3. The camera side control, or in mode 4 the light level control.
    if (mode != 4) {
        m_CameraSideControl.m_pScan = scan;
        m_CameraSideControl.m_iSelectedCamera = camera;
        // This may still be null here; CommonPass binds it once the record has one.
        m_CameraSideControl.m_pStitchAlign = m_pRunRecord ? m_pRunRecord->stitchAndAlign.get() : nullptr;
        m_CameraSideControl.InitControl();
        SetShown(IDC_LIGHT_LEVEL_CONTROL, false);
        m_LightLevelControl.hide();
    } else {
        SetShown(IDC_CAMERA_SIDE_CONTROL, false);
        m_CameraSideControl.hide();
    }

    // 4. The modes of the compact tools.
    const bool compact = mode == 4 || mode == 6 || mode == 7 || mode == 8 || mode == 10;
    // Works by subtraction and then restores exceptions. Four panels are switched off for all
    // compact modes, then mode 4 gets gain/offset and recording back and mode 10 gets recording
    // back. Mode 6 therefore ends with the tool, vertical alignment, result and elapsed controls.
    if (compact) {
        for (int id : {IDC_CAMERA_SIDE_CONTROL, IDC_RECCORD_CONTROL, IDC_GAIN_OFFSET_CONTROL, IDC_CENTER_X_CONTROL})
            SetShown(id, false);
        for (QPushButton* b : {m_pMotorForward, m_pMotorBackward, m_pMotorContRun, m_pMotorStop})
            b->hide();
        m_pWriteOap->show();
        if (mode == 6 || mode == 10) {
            m_VerticalAlignmentControl.m_pState = m_pRunRecord;
            m_VerticalAlignmentControl.m_pTestingCheckBox = m_pDoCameraTesting;
            m_ResultControl.m_pState = m_pRunRecord;
            m_pDoCameraTesting->setChecked(m_bCameraTestingRequested);
            // When the opener has requested camera testing, the box is checked and locked so the
            // operator cannot withdraw it.
            m_pDoCameraTesting->setEnabled(!m_bCameraTestingRequested);
            m_pDoCameraTesting->show();
            m_ElapsedControl.show();
            m_ElapsedControl.Start();
        } else {
            SetShown(IDC_VERTICAL_ALIGNMENT_CONTROL, false);
            SetShown(IDC_RESULT_CONTROL, false);
            m_pDoCameraTesting->hide();
        }
        const C3X* a = Analysis();
        m_pShowOapPosition->show();
        // The position can be switched on only for an analysis object that uses the floating
        // pattern.
        m_pShowOapPosition->setEnabled(a && a->m_bUseFloatingOap);
        if (mode == 4) {
            m_LightLevelControl.m_iSelectedCamera = camera;
            m_LightLevelControl.SetScanner(scanner);
            SetShown(IDC_GAIN_OFFSET_CONTROL, true);
            SetShown(IDC_RECCORD_CONTROL, true);
        } else {
            SetShown(IDC_LIGHT_LEVEL_CONTROL, false);
        }
        if (mode == 10)
            SetShown(IDC_RECCORD_CONTROL, true);
    } else {
        // 5. The common modes.
        SetShown(IDC_VERTICAL_ALIGNMENT_CONTROL, false);
        SetShown(IDC_RESULT_CONTROL, false);
        SetShown(IDC_LIGHT_LEVEL_CONTROL, false);
    }

    // 6. Mode 11: the tool, gain/offset, recording and elapsed-time controls.
    if (mode == 11) {
        // Mode 11 has already passed through the common branch, so every flag is assigned anew
        // here and nothing set above survives.
        for (Owned& o : m_owned)
            o.shown = o.id == IDC_KESTRO_CONTROL || o.id == IDC_GAIN_OFFSET_CONTROL || o.id == IDC_RECCORD_CONTROL ||
                      o.id == IDC_ELAPSED_CONTROL;
        m_ElapsedControl.show();
    }

    // 7. Hide what is not used, the check into the analysis, the start timer.
    for (Owned& o : m_owned)
        if (!o.shown)
            o.control->hide();
    if (C3X* a = Analysis())
        a->m_bShowOapPosition = m_pShowOapPosition->isChecked();
    // The loop is left to the timer because OnTimer does not return until the dialog ends. Calling
    // it here would hold up showEvent, whereas the delay lets the dialog appear first.
    m_iStartTimer = kStartTimer;
    m_timer.start(kStartDelayMs);
    return true;
}

// Moves the tool up by a quarter of its height and cuts it to three quarters, then stacks the
// other widgets below it. A tool at top 160 with height 460 goes to top 45 with height 345, and
// the column starts at 390.
void CKestro_Dialog::CompactLayout()
{
    QWidget* tool = &m_KestroControl;
    const QRect former = tool->geometry();
    const int top = former.top() - former.height() / 4;
    const int cut = former.height() * 3 / 4;
    Place(tool, former.left(), top, former.width(), cut);
    int y = top + cut;
    const int gap = DluY(4);
    // The list order is the order on screen. Visibility is not tested, so a widget that is hidden
    // at this point still takes up its height and a gap.
    for (QWidget* w : std::initializer_list<QWidget*>{&m_VerticalAlignmentControl, &m_ResultControl, m_pDoCameraTesting,
                                                      m_pShowOapPosition, m_pWriteOap, &m_ElapsedControl, m_pExit}) {
        y += gap;
        Place(w, former.left(), y, w->width(), w->height());
        y += w->height();
    }
    // QRect::bottom is the last row inside the rectangle, hence the + 1. The span runs from the
    // tool's former top to the lower edge of Exit and gets 15 percent more: with that edge at 910
    // and a former top of 160 it is 750, giving a height of 862.
    const int span = m_pExit->geometry().bottom() + 1 - former.top();
    resize(width(), static_cast<int>(span * 1.15));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // The centring uses the size set by the resize just above, so it has to come after it. The
        // available area leaves out space reserved by the desktop, such as a task bar.
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

// ---- commands ---------------------------------------------------------------

void CKestro_Dialog::OnMotorForward()
{
    if (CScanner* s = Scanner())
        (void)s->StartCameraMotorForward(MotorCamera());
}

void CKestro_Dialog::OnMotorBackward()
{
    if (CScanner* s = Scanner())
        (void)s->StartCameraMotorBackward(MotorCamera());
}

void CKestro_Dialog::OnMotorStop()
{
    if (CScanner* s = Scanner())
        (void)s->StopCameraMotor(MotorCamera());
}

void CKestro_Dialog::OnMotorContRun()
{
    CContScan* scan = m_pRunRecord ? m_pRunRecord->scan : nullptr;
    // Nothing while the recorder replays a recording.
    if (!scan || (scan->m_pOsa && scan->m_pOsa->m_bPlaying))
        return;
    // Copied at every start, since the operator may have changed the box after OnInitDialog. This
    // handler also runs without the operator, through the click that CommonPass issues when its
    // countdown ends.
    if (auto* settings = Settings())
        settings->Results.m_bCameraTestingRequested = m_pDoCameraTesting->isChecked();
    if (C3X* a = Analysis())
        a->MeasureOap(*scan, true);
}

void CKestro_Dialog::OnWriteOapFile()
{
    const C3X* a = Analysis();
    // Without an analysis object the default geometry is drawn. Missing settings leave the prefix
    // empty, and WriteOapImage refuses a prefix without a slash, so that case ends in the warning.
    const OapPatternGeometry g = a ? OapPatternGeometry::From(*a) : OapPatternGeometry{};
    const auto* settings = Settings();
    const std::string prefix = settings ? settings->Text : std::string();
    const std::string caption = windowTitle().toStdString();
    if (WriteOapImage(g, CameraCount(), prefix))
        plat::Notify(plat::NotifyKind::Information, caption, "Write OAP to file done");
    else
        plat::Notify(plat::NotifyKind::Warning, caption, "Write OAP to file failed");
}

void CKestro_Dialog::OnShowOapPosition()
{
    if (C3X* a = Analysis())
        a->m_bShowOapPosition = m_pShowOapPosition->isChecked();
}

// QDialog sends the close box here. Its own reject would hide the dialog while the loop is still
// running, so this override, like accept, only asks for the stop.
void CKestro_Dialog::reject() { OnCancel(); }

void CKestro_Dialog::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad arrives with the keypad modifier, so that one is let through
    // too. Other combinations, such as Ctrl+Enter, go on to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
            OnCancel();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CKestro_Dialog::accept() { OnCancel(); }

void CKestro_Dialog::OnCancel()
{
    const auto* settings = Settings();
    // Questions are asked in a standalone run only, and both can appear: one for cameras not done,
    // then one for failed cameras. Anything but Yes to either returns before the stop flag is set,
    // and the loop carries on. While a question is open the passes stand still, as this runs
    // inside Pump.
    if (settings && settings->StandaloneRun) {
        const int n = CameraCount();
        const auto& results = settings->Results;
        std::string notDone = "Warning!\nVertical camera alignment not done on camera";
        bool any = false;
        for (int c = 0; c < n; ++c)
            if (!results.m_bOapAlignmentDone[c]) {
                notDone += ' ';
                // Cameras are named by letter: with 0 and 2 not done, the logged text ends in
                // "camera A C".
                notDone += static_cast<char>('A' + c);
                any = true;
            }
        if (any) {
            Log_Msg(notDone);
            const qln::op::Prompt prompt{windowTitle().toStdString(),
                                         "Warning!\nVertical camera alignment has not been done.\nAre you sure you want to exit?",
                                         qln::op::Buttons::YesNo, qln::op::Answer::No};
            if (qln::op::Ask(prompt) != qln::op::Answer::Yes)
                return;
        }
        std::string failed = "Warning!\nVertical camera alignment failed on camera";
        any = false;
        for (int c = 0; c < n; ++c)
            if (results.m_bOapAlignmentFailed[c]) {
                failed += ' ';
                failed += static_cast<char>('A' + c);
                any = true;
            }
        if (any) {
            Log_Msg(failed);
            failed += ".\nAre you sure you want to exit ? ";
            const qln::op::Prompt prompt{windowTitle().toStdString(), failed, qln::op::Buttons::YesNo,
                                         qln::op::Answer::No};
            if (qln::op::Ask(prompt) != qln::op::Answer::Yes)
                return;
        }
    }
    // Only the flag is set; the running pass completes before the loop ends. If this happens
    // before the start timer fires, OnTimer finds the flag set, makes no pass and goes straight to
    // EndDialog.
    m_bStop = true;
    m_ElapsedControl.Stop();
}

// ---- size -------------------------------------------------------------------

void CKestro_Dialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize(0, event->size().width(), event->size().height());
}

void CKestro_Dialog::OnSize(int /*type*/, int cx, int cy)
{
    // Resizing during construction, the compact layout and the first show must leave the laid-out
    // tool size alone. Only after the start does the tool control follow the window; the other
    // controls keep their places.
    if (!m_bStarted)
        return;
    const QRect g = m_KestroControl.geometry();
    const int w = std::max(cx - g.left(), 1);
    const int h = std::max(cy - g.left(), 1);
    Place(&m_KestroControl, g.left(), g.top(), w, h);
    // The plot rectangle is in the control's own coordinates, so it starts at 0, 0 wherever the
    // control sits in the dialog.
    m_KestroControl.m_rcPlot = {0, 0, w, h};
    RedrawShown(m_KestroControl);
}

// ---- the loops ----------------------------------------------------------------

bool CKestro_Dialog::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects as well, hence the test
    // of watched. The event is only noted and passed on. Without the flag the loop would not learn
    // of the quit, because processEvents does not report it.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        m_bQuit = true;
    return QDialog::eventFilter(watched, event);
}

// Handles what is pending and returns without waiting for more. Clicks, resizing and painting get
// their turn here, so a loop without this call could not be stopped by the operator.
void CKestro_Dialog::Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CKestro_Dialog::RedrawShown(controls::CBasicTestControl& control)
{
    // Controls the mode does not use were never bound: they are not drawn.
    for (const Owned& o : m_owned)
        if (o.control == &control && o.shown) {
            control.Redraw();
            return;
        }
}

void CKestro_Dialog::OnTimer(int timerId)
{
    // m_iStartTimer is 0 until OnInitDialog has run, so an earlier call with timer 1 does nothing.
    // The m_bStarted test keeps a second call, for instance from an event handled in Pump, from
    // nesting another loop inside the first.
    if (timerId != m_iStartTimer || m_bStarted)
        return;
    m_timer.stop();
    m_bStarted = true;
    CameraToolRunRecord* r = m_pRunRecord;
    const int mode = r ? r->mode : 0;
    CContScan* scan = r ? r->scan : nullptr;
    // Hooked in before any pass, so that the first step of the record already finds the update
    // function.
    if (r)
        r->updateResults = KestroScan_UpdateResults;

    // Modes 8 and 10 have loops of their own that end only when stopped, so the common loop
    // further down then finds its condition false and makes no pass. Mode 10 without a record is
    // the exception and uses the common loop.
    if (mode == 8) {
        while (!Stopped()) {
            if (scan) {
                (void)scan->ReadNext();
                if (m_KestroControl.m_pCisMove)
                    m_KestroControl.m_pCisMove->Update(*scan);
            }
            RedrawShown(m_KestroControl);
            ++m_iPasses;
            Pump();
            if (m_onPass)
                m_onPass(*this);
        }
    } else if (mode == 10 && r) {
        LinePatternAnalysis linePattern;
        // The record borrows an object that lives in this block. The pointer is cleared after the
        // loop, before the object is destroyed, so that nothing reached through the record can use
        // it later.
        r->linePattern = &linePattern;
        while (!Stopped()) {
            if (scan) {
                (void)scan->ReadNext();
                (void)linePattern.Analyse(*scan);
            }
            RedrawShown(m_KestroControl);
            if (CScanner* s = Scanner())
                (void)s->RefreshCameraMotors();
            ++m_iPasses;
            Pump();
            if (m_onPass)
                m_onPass(*this);
        }
        r->linePattern = nullptr;
    }
    while (!Stopped())
        CommonPass();
    EndDialog();
}

void CKestro_Dialog::CommonPass()
{
    CameraToolRunRecord* r = m_pRunRecord;
    const int mode = r ? r->mode : 0;
    // The step comes first so that the redraws below show the results of this pass.
    if (r)
        r->KestroScan_TimerStep();
    RedrawShown(m_KestroControl);
    // The object can appear after the dialog has opened. The control takes it once; from then on
    // its pointer is set and this branch is skipped.
    if (r && !m_CameraSideControl.m_pStitchAlign && r->stitchAndAlign) {
        m_CameraSideControl.m_pStitchAlign = r->stitchAndAlign.get();
        RedrawShown(m_CameraSideControl);
    }
    RedrawShown(m_CenterXControl);
    RedrawShown(m_VerticalAlignmentControl);
    RedrawShown(m_ResultControl);
    // An automatic close skips the questions of OnCancel. It is held back while the pattern
    // position is being shown, and the rest of this pass still runs.
    if (m_bCloseWhenAligned && AlignmentFinished() && !m_pShowOapPosition->isChecked())
        m_bStop = true;
    SynchroniseCamera();
    // Redraws the side control on every tenth pass. The counter is shared by all dialogs of the
    // process, so a new dialog may reach it early: with 19 left by the last one, its first pass
    // makes 20 and redraws.
    if (++RedrawCounter() % 10 == 0)
        RedrawShown(m_CameraSideControl);
    if (mode == 4 && r) {
        m_LightLevelControl.m_pContScan = r->scan;
        RedrawShown(m_LightLevelControl);
    }
    ++m_iPasses;
    Pump();
    const auto* settings = Settings();
    // Counts down by one per standalone pass; from 10, the tenth pass reaches 0 and clicks, and
    // the test for more than 0 then prevents a repeat. A dialog closed after four passes leaves 6
    // for the next one. The click also works on a hidden button, as it only needs to be enabled.
    if (settings && settings->StandaloneRun && AutoStartCountdown() > 0) {
        if (--AutoStartCountdown() == 0)
            m_pMotorContRun->click();
    }
    if (m_onPass)
        m_onPass(*this);
}

void CKestro_Dialog::SynchroniseCamera()
{
    CameraToolRunRecord* r = m_pRunRecord;
    CContScan* scan = r ? r->scan : nullptr;
    const int mode = r ? r->mode : 0;
    if (mode == 6 || mode == 10) {
        if (CScanner* s = Scanner())
            (void)s->RefreshCameraMotors();
        return;
    }
    if (!scan)
        return;
    // The scan's camera is the reference, and the first control that differs from it is taken as
    // the one the operator used. The selection in the tool control is asked first, then
    // gain/offset, then the side or light level control. With the scan on 2, the tool on 2 and
    // gain/offset on 5, all move to 5. If two differ in the same pass, the earlier in this order
    // wins.
    const int current = scan->m_iSelectedCamera;
    int next = -1;
    if (m_KestroControl.m_pSelectCamera && m_KestroControl.m_pSelectCamera->GetSelectedCamera() != current)
        next = m_KestroControl.m_pSelectCamera->GetSelectedCamera();
    else if (m_GainOffsetControl.m_iCamera != current)
        next = m_GainOffsetControl.m_iCamera;
    else if (mode == 4 ? m_LightLevelControl.m_iSelectedCamera != current
                       : m_CameraSideControl.m_iSelectedCamera != current)
        next = mode == 4 ? m_LightLevelControl.m_iSelectedCamera : m_CameraSideControl.m_iSelectedCamera;
    // Reached with -1 when nothing differs; a control that reports a negative camera is likewise
    // treated as no change.
    if (next < 0)
        return;
    next = ClampCamera(next);
    // Each copy compared above has to receive the new camera. One left on the old value would
    // differ again on the next pass and pull the selection back.
    scan->m_iSelectedCamera = next;
    m_GainOffsetControl.m_iCamera = next;
    RedrawShown(m_GainOffsetControl);
    if (mode == 4) {
        m_LightLevelControl.m_iSelectedCamera = next;
        RedrawShown(m_LightLevelControl);
    }
    if (m_KestroControl.m_pSelectCamera) {
        // All marks are cleared before one is set, so exactly one camera stays selected.
        m_KestroControl.m_pSelectCamera->m_bSelected.fill(false);
        m_KestroControl.m_pSelectCamera->m_bSelected[static_cast<size_t>(next)] = true;
    }
    RedrawShown(m_KestroControl);
    m_CameraSideControl.m_iSelectedCamera = next;
    RedrawShown(m_CameraSideControl);
}

void CKestro_Dialog::EndDialog()
{
    const int mode = m_pRunRecord ? m_pRunRecord->mode : 0;
    // These modes stop all motors before closing, whichever way the loop ended, and allow 100 ms
    // before the dialog goes away.
    if (mode == 6 || mode == 10) {
        if (CScanner* s = Scanner())
            (void)s->StopAllCameraMotors();
        plat::SleepMs(100);
    }
    // Calls the base class directly, since the overridden reject would only set the stop flag
    // again. The result is Rejected for every ending, so it tells the opener nothing about
    // success.
    QDialog::done(QDialog::Rejected);
}

// ---- the result update ----------------------------------------------------------

void KestroScan_UpdateResults(CameraToolRunRecord& r)
{
    // Needs both the analysis object and a scanner. Without either, the averages and history keep
    // their last state.
    C3X* a = r.analysis;
    CScanner* scanner = r.scan ? r.scan->m_ptrScanner : nullptr;
    if (!a || !scanner)
        return;
    // Bounds the camera index by the size of the average arrays.
    const int n = std::clamp(scanner->GetCameraCount(), 0, CameraToolAverages::kCameras);
    r.averages.cameraCount = n;
    CameraToolAverages& av = r.averages;
    auto* settings = a->m_ptrSettingsCameraAdjustment;

    // The vertical alignment log, opened once per analysis object.
    if (!a->m_pVerticalAlignmentLog && settings && settings->LogVerticalAlignmentToCsvFile) {
        auto log = std::make_unique<CsvLogFile>();
        OpenCsvLogFile(log.get(), settings->Text + "VerticalCameraAlignment.csv");
        if (log->m_pFile) {
            const char s = log->m_cSeparator;
            LogFilePrintf(log.get(), "\n[msec]");
            LogFilePrintf(log.get(), "%c Kplate 0", s);
            LogFilePrintf(log.get(), "%c Kplate 1", s);
            for (int j = 0; j < n; ++j) {
                // Eight columns per camera, in the same order as the values of the row further
                // down. A change to one has to be made to the other.
                LogFilePrintf(log.get(), "%c camera%c raw%c cur%c avg%c done%c fail%c oap%c state", s, s, s, s, s, s,
                              s, s);
                av.C[j].Add(a->m_X.m_dYH[j][X3_MIDDEL]);
            }
        }
        // Stored even when the file could not be opened. The object then exists without a file, so
        // later passes neither try to open it again nor write to it.
        a->m_pVerticalAlignmentLog = std::move(log);
    }
    CsvLogFile* log = a->m_pVerticalAlignmentLog && a->m_pVerticalAlignmentLog->m_pFile
                          ? a->m_pVerticalAlignmentLog.get()
                          : nullptr;
    if (log) {
        const char s = log->m_cSeparator;
        // A row starts with its line feed instead of ending with one, because the camera loop
        // below goes on appending to the same line.
        LogFilePrintf(log, "\n%d ", static_cast<int>(CsvElapsedMs(*log)));
        LogFilePrintf(log, "%c %.2f", s, a->m_maEndResult[0].GetMean());
        LogFilePrintf(log, "%c %.2f", s, a->m_maEndResult[1].GetMean());
    }

    constexpr int kGreen = 1;
    for (int j = 0; j < n; ++j) {
        const double current = a->m_X.m_dYH[j][X3_MIDDEL];
        // Added before the log row is written, so the logged average already includes this pass.
        av.C[j].Add(current);
        if (log) {
            const char s = log->m_cSeparator;
            const double raw = a->m_X.m_RawYHAverage[j][X3_MIDDEL].GetMean();
            int done = 0, fail = 0, oap = 0, state = 0;
            if (settings) {
                done = settings->Results.m_bOapAlignmentDone[j] ? 1 : 0;
                fail = settings->Results.m_bOapAlignmentFailed[j] ? 1 : 0;
                oap = settings->Results.m_iOapStatus[j];
                state = settings->Results.m_iEndState[j];
            }
            LogFilePrintf(log, "%c %c%c %.2f%c %.2f%c %.2f%c %d%c %d%c %d%c %d", s, static_cast<char>('A' + j), s, raw,
                          s, current, s, av.C[j].GetMean(), s, done, s, fail, s, oap, s, state);
        }
        av.D[j].Add(a->m_X.m_dYH[j][X3_RIGHT] - a->m_X.m_dYH[j][X3_LEFT]);
        av.E[j].Add(a->m_dWidth_Right[j] - a->m_dWidth_Left[j]);
        if (j >= 1) {
            // Compares the two sides of a seam: the far end of the left camera with the near end
            // of this one. Camera 0 has no left neighbour and adds nothing to B.
            const int left = a->m_iContrast[j - 1][kGreen][1];
            const int right = a->m_iContrast[j][kGreen][0];
            const int smaller = std::min(left, right);
            const int larger = std::max(left, right);
            // The smaller contrast as a percentage of the larger, so 40 against 50 gives 80. With
            // a larger value of 20 or less, such as 15 against 18, a fixed 10 is added instead of
            // a ratio of two weak signals.
            av.B[j].Add(larger > 0 && larger > 20 ? 100.0 * smaller / larger : 10.0);
        }
        const int f0 = a->m_iContrast[j][kGreen][0];
        const int f1 = a->m_iContrast[j][kGreen][1];
        const int value = std::min(f0, f1);
        const int divisor = std::max(f0, f1);
        // The same ratio between both ends of one camera, where 30 and 60 give 50. Here the fixed
        // 10 replaces the ratio only when the larger value is not positive, which also avoids
        // dividing by zero.
        av.A[j].Add(divisor > 0 ? 100.0 * value / divisor : 10.0);
        av.F[j].Add(100.0 * a->m_dColorSpreadMax[j]);
        av.G[j].Add(100.0 * a->m_dMtfMin[j]);
    }

    // The references come from the averages of the first and last camera; with a single camera
    // both are the same.
    if (r.mode == 3 && n >= 1) {
        a->m_dEndReference[0] = av.C[0].GetMean();
        a->m_dEndReference[1] = av.C[n - 1].GetMean();
    }

    if (r.mode == 1 || r.mode == 9) {
        C3X_Recorder& h = a->m_Recorder;
        // The history is allocated on first use. The channel count is then limited to the present
        // number of cameras, as the recorder may already hold an allocation of another size.
        if (h.m_iChannels < 0 || !h.m_pTimestamps)
            h.Allocate(n, 100000);
        const int channels = std::clamp(h.m_iChannels, 0, n);
        const uint32_t now = plat::TickCount();
        for (int c = 0; c < channels; ++c) {
            // Each camera has a block of four in m_Series, of which 0 to 2 are filled here with
            // left, middle and right; camera 2 thus starts at 8. The second index is 0 for the raw
            // average and 1 for the current value. A full series stops growing and keeps its
            // oldest samples.
            CValueSeries& first = h.m_Series[c * 4][0];
            if (first.m_iCount >= first.m_iCapacity)
                continue;
            if (c == 0) {
                // Camera 0 writes the time for all cameras. The index has to be read before the
                // pushes below raise the count, so that time and sample share one position. The
                // first sample gets time 0 and fixes the start: from 5000, a pass at 5250 is
                // entered as 250.
                const int index = first.m_iCount;
                if (index == 0) {
                    h.m_pTimestamps[0] = 0;
                    r.historyStart = now;
                } else {
                    r.lastElapsed = CameraToolRunRecord::ElapsedMs(r.historyStart, now);
                    h.m_pTimestamps[static_cast<size_t>(index)] = r.lastElapsed;
                }
            }
            for (int side = 0; side < 3; ++side) {
                h.m_Series[c * 4 + side][0].Push(a->m_X.m_RawYHAverage[c][side].GetMean());
                h.m_Series[c * 4 + side][1].Push(a->m_X.m_dYH[c][side]);
            }
        }
    }

    if (r.mode == 9) {
        const uint32_t now = plat::TickCount();
        // Zero means the sweep has not begun. The first pass only notes the time; the following
        // ones refresh the motors and wait until the interval has been exceeded.
        if (a->m_dwMotorTestStart == 0) {
            a->m_dwMotorTestStart = now;
            return;
        }
        (void)scanner->RefreshCameraMotors();
        if (CameraToolRunRecord::ElapsedMs(a->m_dwMotorTestStart, now) <= a->m_iMotorTestInterval)
            return;
        // Camera 0 in state 0 stands for all of them, because the motors are started together and
        // no later state returns to 0.
        if (a->m_iMotorTestState[0] == 0) {
            for (int c = 0; c < n; ++c) {
                (void)scanner->StartCameraMotorForward(c);
                a->m_iMotorTestState[c] = 1;
            }
            return;
        }
        // Each camera turns back when its middle value passes a threshold. With T = 5, state 1
        // runs forward until v is 6, say, then goes backward as -1 until v is -6, then forward
        // again as 2. For a T of zero or more, v cannot be beyond both limits, so the chained
        // tests make at most one change per pass. No test matches state 5, which ends the commands
        // for that camera.
        const double T = a->m_dMotorTestThreshold;
        for (int c = 0; c < n; ++c) {
            // The newest current middle value of the camera's history.
            const double v = a->m_Recorder.m_Series[c * 4 + X3_MIDDEL][1].GetValue(-1);
            int& state = a->m_iMotorTestState[c];
            if (state == 1 && v > T) { (void)scanner->StartCameraMotorBackward(c); state = -1; }
            if (state == -1 && v < -T) { (void)scanner->StartCameraMotorForward(c); state = 2; }
            if (state == 2 && v > T) { (void)scanner->StartCameraMotorBackward(c); state = -2; }
            if (state == -2 && v < -T) { (void)scanner->StartCameraMotorForward(c); state = 3; }
            if (state == 3 && v > T) { (void)scanner->StartCameraMotorBackward(c); state = -3; }
            if (state == -3 && v < -T) { (void)scanner->StopCameraMotor(c); state = 4; }
            if (state == 4 && v > T) { (void)scanner->StartCameraMotorBackward(c); state = -4; }
            if (state == -4 && v < -T) { (void)scanner->StartCameraMotorForward(c); state = 5; }
        }
    }
}

}  // namespace qln::optotune

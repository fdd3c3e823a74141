/*
 * Runs the stitching and alignment of a scanner's cameras from one window: it scans a test sheet,
 * has the engine measure it, and writes corrected values back to the scanner. Buttons arrive
 * through OnCommand and keypad messages through OnKeyboard; most actions end in ScanAndShow, which
 * writes the keypad's values, scans and redraws. Scans and long adjustments run on a worker thread
 * while the dialog thread keeps handling messages, so handlers can be entered again in the middle
 * of an action. The flags m_busy, m_workerRunning and m_closing guard against that. The scanner
 * and the engine must be set before the dialog is shown, otherwise InitDialog does nothing.
 */
#include "stitch/Stitch593Dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"
#include "controls/BasicTestControl.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "stitch/AutoCameraStitchDialog.h"
#include "stitch/CameraMotorRunControl.h"
#include "stitch/StitchAdjustJob.h"
#include "stitch/StitchAreaControl.h"
#include "stitch/StitchDialogs.h"
#include "stitch/StitchFileMenu.h"
#include "stitch/StitchKeyboardControl.h"
#include "stitch/StitchStrings.h"
#include "stitch/StitchTestDialog.h"

namespace stitch {
namespace {

using Keys = C593_Stitch_Keyboard_Control;

constexpr const char* kLineEndsNotFound =
    "Could not detect ends of horizontal line.\nPlease remove paper and reinsert paper into scanner.";
// The index is the mode number; OnCommand maps the same ids back to it.
constexpr int kModeIds[3] = {1072, 1073, 1076};
// A summed offset within this distance of zero starts no motor.
constexpr double kMotorDeadBand = 0.1;
constexpr int kMaxMotors = 8;

// Cleared by compare-and-exchange, so an older dialog that ends does not remove a newer one.
std::atomic<C593_Stitch_Dialog*> g_current{nullptr};

// Pair 2 gives C for side 0 and D for side 1.
char PairLetter(int pair, int side) { return static_cast<char>('A' + pair + side); }

// The acquire pairs with the worker's release store: once 0 is read here, the result written
// before it is visible too.
bool Running(const ScannerThreadParameter& p)
{
    return std::atomic_ref<const int32_t>(p.running).load(std::memory_order_acquire) != 0;
}

// The area a pair key selects (-1: not a pair key).
int AreaOfKey(int key)
{
    for (size_t i = 0; i < Keys::kValueKeys.size(); ++i)
        if (Keys::kValueKeys[i] == key)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

int CameraMotorRunTimeMs(double sum)
{
    const double ms = sum * 10000.0 / 2.5;
    // A sum the sheet cannot give would overflow the int: the longest run.
    if (!(std::fabs(ms) < 2.0e9))
        return 2000000000;
    return std::abs(static_cast<int>(ms));
}

// Writes the alignment values and, when the first diagonal value lies strictly between -100 and
// 100, the diagonal ones after them. Only that first value decides for the whole group. Both
// arrays must hold at least as many values as there are areas.
std::string StitchValuesLogLine(const double* alignment, const double* diagonal, int areas)
{
    std::string text = "(A) ";
    char item[32];
    for (int i = 0; i < areas; ++i) {
        std::snprintf(item, sizeof item, "%6.2f ", alignment[i]);
        text += item;
    }
    if (areas > 0 && diagonal[0] > -100.0 && diagonal[0] < 100.0) {
        text += ": (S) ";
        for (int i = 0; i < areas; ++i) {
            std::snprintf(item, sizeof item, "%6.2f ", diagonal[i]);
            text += item;
        }
    }
    return text;
}

// Turns camera positions into steps between neighbours: 5, 8, 6 become 5, 3, -2. The bytes are
// signed, so 0xFE counts as -2. The last position is not read and alignment[7] keeps what it held.
void AlignmentFromBuffer34(const uint8_t positions[8], std::array<int, 8>& alignment)
{
    const auto b = [positions](int i) { return static_cast<int>(static_cast<int8_t>(positions[i])); };
    alignment[0] = b(0);
    for (int i = 1; i <= 6; ++i)
        alignment[size_t(i)] = b(i) - b(i - 1);
}

C593_Stitch_Dialog* C593_Stitch_Dialog::Current() { return g_current.load(); }

// The timer is only connected here; InitDialog starts it once scanner and engine are known to be
// there.
C593_Stitch_Dialog::C593_Stitch_Dialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(kCaption);
    BuildControls();
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kStartupTimer); });
}

// Motors still marked as running are stopped before the dialog goes, as nothing else would end
// their run.
C593_Stitch_Dialog::~C593_Stitch_Dialog()
{
    StopAllMotors();
    C593_Stitch_Dialog* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

// Object names carry the control ids, and the buttons, the box and the radio buttons all report
// through OnCommand with that id.
void C593_Stitch_Dialog::BuildControls()
{
    resize(900, 560);
    QFont font = FaceOrApplicationFont(12, "Microsoft Sans Serif", QFont::Normal);
    setFont(font);
    const auto button = [this](int id, const char* text, int x, int y, int w = 150, int h = 26) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        b->setGeometry(x, y, w, h);
        // Without this, Enter in the dialog could press a button that merely has the focus.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        return b;
    };
    m_keyboard = new C593_Stitch_Keyboard_Control(this);
    m_keyboard->setObjectName("1066");
    m_keyboard->setGeometry(10, 10, 241, 361);  // drawn 240 x 360
    m_picture = new CSMStitchControle(this);
    m_picture->setObjectName("1059");
    m_picture->setGeometry(380, 10, 400, 400);
    m_horizontal = new QScrollBar(Qt::Horizontal, this);
    m_horizontal->setObjectName("1057");
    m_horizontal->setGeometry(380, 410, 400, 16);
    m_vertical = new QScrollBar(Qt::Vertical, this);
    m_vertical->setObjectName("1058");
    m_vertical->setGeometry(780, 10, 16, 400);
    m_motorView = new CCameraMotorRun_Control(this);
    m_motorView->setObjectName("1074");
    m_motorView->setGeometry(10, 380, 360, 170);
    m_align = button(1067, "Do Auto &Alignment", 380, 440);
    m_stitch = button(1068, "Do Auto &Stitching", 540, 440);
    m_saveAll = button(1062, "Save A&ll", 380, 475);
    m_print = button(1063, "&Print", 540, 475);
    m_exit = button(2, "E&xit", 800, 520, 90);
    m_lock = new QCheckBox("Lock Pic", this);
    m_lock->setObjectName("1070");
    m_lock->setGeometry(700, 475, 90, 24);
    m_lock->hide();
    connect(m_lock, &QCheckBox::clicked, this, [this] { OnCommand(1070); });
    const char* modes[3] = {"Use Mode 0", "Use Mode 1", "Use Mode 2"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(modes[i], this);
        radio->setObjectName(QString::number(kModeIds[i]));
        radio->setGeometry(810, 20 + 28 * i, 80, 24);
        // Qt does not keep the three exclusive here, and a click on the checked one would clear
        // it. SelectDpiMode therefore sets all three itself; setChecked emits no clicked signal,
        // so this does not loop back.
        radio->setAutoExclusive(false);
        const int id = kModeIds[i];
        connect(radio, &QRadioButton::clicked, this, [this, id] { OnCommand(id); });
        m_modes[size_t(i)] = radio;
    }
    m_picture->SetScrollBars(m_horizontal, m_vertical);
}

// The engine is borrowed and shared with the picture, so it must outlive the use both make of it.
void C593_Stitch_Dialog::SetAutoStitch(CAutoStitch* engine)
{
    m_engine = engine;
    m_picture->SetAutoStitch(engine);
}

int C593_Stitch_Dialog::CameraCount() const { return m_scanner ? m_scanner->GetCameraCount() : 0; }

bool C593_Stitch_Dialog::WorkerRunning() const { return m_workerRunning; }

void C593_Stitch_Dialog::Message(const std::string& text) { qln::op::ShowOk(kCaption, text); }

// m_initialised stays false when the scanner or the engine is missing, so a later show tries
// again.
void C593_Stitch_Dialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_initialised)
        InitDialog();
}

void C593_Stitch_Dialog::InitDialog()
{
    if (m_initialised || !m_scanner || !m_engine)
        return;
    m_initialised = true;
    // The job's line report and the motor run view hold eight cameras: a
    // scanner of more is refused before anything is written to it.
    if (const int cameras = CameraCount(); cameras > CStitchAdjustJob::kMaxCameras) {
        Log_Msg_Int("C593_Stitch_Dialog: more cameras than the stitching handles", cameras);
        char text[120];
        std::snprintf(text, sizeof text, "This scanner has %d cameras.\nThe stitching handles at most %d.", cameras,
                      CStitchAdjustJob::kMaxCameras);
        Message(text);
        // Lets reject leave at once, without the exit question and without a call to the scanner.
        // The close itself is posted to the event loop because this code still runs inside the
        // show event.
        m_refused = true;
        QTimer::singleShot(0, this, [this] { reject(); });
        return;
    }
    // The view draws just its background until it has a scanner.
    m_motorView->m_pScanner = m_scanner;
    m_motorView->InitControl();
    m_keyboard->InitControl();
    // The callback holds this dialog; the process keeps the newest one.
    g_current.store(this);
    m_keyboard->SetCallback([this](const std::string& text) { OnKeyboard(text); });

    const int cameras = CameraCount();
    m_picture->SetZoom(1);
    m_picture->SetSelectedArea(0);
    m_picture->SetMarkerHidden(true);
    m_picture->SetCameraCount(cameras);
    m_picture->UpdateScrollBars();
    m_picture->CreateAreaBitmaps(m_picture->geometry());
    m_picture->SetReady(true);

    m_keyboard->SetCameraCount(cameras);
    // A scanner of one camera has no pair at all.
    m_keyboard->KeyRecord(Keys::kKeyAB).m_bShowLabel = cameras >= 2;
    m_keyboard->Redraw();

    // The values and the ranges the diagonal corrections are kept within.
    m_engine->ReadStitchRangesAndValues();

    // There are three radio buttons, so further modes are not offered. With fewer than two modes
    // there is nothing to choose and all three are hidden.
    const int modes = std::clamp(m_scanner->GetDpiModeCount(), 0, 3);
    for (int i = 0; i < modes; ++i)
        m_modes[size_t(i)]->setText(QString("&%1").arg(m_scanner->GetDpiOfMode(i)));
    m_modes[0]->setChecked(true);
    if (modes > 0) {
        const int dpi = m_scanner->GetDpiOfMode(0);
        m_scanner->WriteDpiMode(dpi);
    }
    m_modes[2]->setVisible(modes >= 3);
    m_modes[1]->setVisible(modes >= 2);
    m_modes[0]->setVisible(modes >= 2);

    // Read after the mode has been written, in the same order as SelectDpiMode.
    ReadValues();
    m_scanner->WriteBuffer233();
    if (IsFactoryTestIniPresent())
        Log_Msg("C593_Stitch_Dialog: the factory test settings are not used by this dialog");
    m_engine->MarkScanRetriesUsed();
    // The long startup work waits for the timer, so the show event can return first.
    m_timer.setInterval(kStartupMs);
    m_timer.start();
}

// Does the startup work once. The timer is stopped and m_startupDone set before anything else,
// because the work below handles messages and another tick could otherwise start it a second time.
void C593_Stitch_Dialog::OnTimer(int timer)
{
    if (timer != kStartupTimer || m_startupDone)
        return;
    m_timer.stop();
    m_startupDone = true;
    EnableControls(false);
    AdjustAtStart();
    if (m_scanner->GetPaperStatus() != 0) {
        m_scanner->LoadPaperAndWait();
        ScanAndShow();
    } else {
        CWait_For_Paper_Dialog paper(this);
        paper.SetHandle(m_scanner->GetHandle());
        // A caller can set runPaperDialog to answer in place of the modal dialog.
        const int answer = runPaperDialog ? runPaperDialog(paper) : paper.exec();
        if (answer == QDialog::Accepted)
            ScanAndShow();
    }
    // ScanAndShow switches the controls on itself; this covers the case where no paper was given.
    EnableControls(true);
}

// Runs the job on its own thread and returns its result, or -1 if it threw. The call comes back
// only after the job has ended, but messages are handled meanwhile, so other handlers of this
// dialog may run in between. The parameter block lives in m_job, so only one worker may run at a
// time.
int C593_Stitch_Dialog::RunWorker(const std::function<int()>& job, bool withWaitDialog)
{
    ScannerThreadParameter& p = m_job->m_ThreadParameter;
    p.result = 0;
    p.handle = m_scanner->GetHandle();
    p.scanner = m_scanner;
    p.object = m_job;
    // Set before the thread starts; otherwise the wait loop could read 0 and stop handling
    // messages while the job is still running.
    std::atomic_ref<int32_t>(p.running).store(1, std::memory_order_release);
    m_workerRunning = true;
    std::thread worker([&p, job] {
        // An exception that leaves a thread's function ends the whole program, so both handlers
        // turn it into the -1 set here.
        int result = -1;
        try {
            result = job();
        } catch (const std::exception& e) {
            Log_Msg(std::string("C593_Stitch_Dialog: the worker ended by an error: ") + e.what());
        } catch (...) {
            Log_Msg("C593_Stitch_Dialog: the worker ended by an error");
        }
        // The result must be stored before the flag is cleared, since the flag tells the dialog
        // that the result is ready.
        p.result = result;
        std::atomic_ref<int32_t>(p.running).store(0, std::memory_order_release);
    });
    if (withWaitDialog) {
        WaitWithWaitDialog();
    } else {
        while (Running(p)) {
            Pace(200);
            qln::controls::PumpMessages();
        }
    }
    worker.join();
    // Cleared after the join, so a close asked during the wait still finds the worker marked as
    // running.
    m_workerRunning = false;
    return p.result;
}

// A custom text counts for one showing: the flag is cleared here, and the next caller gets the
// standard text unless it sets its own. A wait dialog that is still open is replaced.
void C593_Stitch_Dialog::ShowWaitDialog()
{
    m_wait = std::make_unique<CWait_Dialog_Stitch>(QString(), this);
    m_wait->SetText(QString::fromStdString(m_customWaitText ? m_waitText : std::string("Adjusting\nPlase wait...")));
    m_customWaitText = false;
    m_wait->show();
    qln::controls::PumpMessages();
}

void C593_Stitch_Dialog::CloseWaitDialog()
{
    if (m_wait)
        m_wait->close();
    m_wait.reset();
}

// Polls the worker and refreshes the elapsed time on every fifth pass, about once a second with a
// pace of 200.
void C593_Stitch_Dialog::WaitWithWaitDialog()
{
    ShowWaitDialog();
    int ticks = 0;
    while (Running(m_job->m_ThreadParameter)) {
        Pace(200);
        qln::controls::PumpMessages();
        ++ticks;
        if (ticks % 5 == 0 && m_wait) {
            m_wait->SetText(QString::fromStdString(ElapsedText(ticks)));
            m_wait->setFocus();
        }
    }
    CloseWaitDialog();
}

// Brings the scanner into an adjusted state before the first scan. An adjustment runs unless the
// inquiry page and the status both say it is done; a second pass, which stitches, follows if the
// page asks for it. A failure in the first pass is reported but does not hold back the second.
void C593_Stitch_Dialog::AdjustAtStart()
{
    CScanner& scanner = *m_scanner;
    const int handle = scanner.GetHandle();
    scanner.RefeedPaper(true);
    CInquiryPages& pages = scanner.InquiryPages();
    uint8_t status[21] = {};
    int received = 0;
    // Byte 6 is used below, so at least seven bytes must have arrived; a failed or short read
    // counts as not adjusted.
    const bool statusRead = scanner.ReadStatus(status, received, sizeof status) == 0 && received > 6;
    // Both bits are required: 0x60 or 0xE0 pass, 0x20 alone does not.
    const bool adjusted = statusRead && (status[6] & 0x60) == 0x60;
    const bool needed = pages.GetUInt8(PageC1, 84, 0) != 1 || !adjusted;
    const bool software = pages.GetFlag(PageC1, 124, 0, false);
    if (needed) {
        // The software adjustment runs on the calling thread, without a worker or wait dialog, and
        // ends the startup adjustment.
        if (software) {
            scanner.WriteScanOption0(0);
            (void)scanner.Adjust().AdjustAndStitch(AdjustWait);
            return;
        }
        if (const int r = RunWorker([&scanner] { return scanner.Adjust().AdjustAndStitch(AdjustWait); }, true); r != 0)
            ReportErrorCode(static_cast<QlnResult>(r), handle, "Adjust");
    }
    if (pages.GetFlag(PageC1, 95, 1, false) && !software) {
        if (const int r = RunWorker([&scanner] { return scanner.AutoStitchAndRestoreStitchValues(AdjustWait); }, true);
            r != 0)
            ReportErrorCode(static_cast<QlnResult>(r), handle, "Adjust::StitchAndLeaveAdjustmentUnchanged");
    }
}

void C593_Stitch_Dialog::ShowValues() { m_keyboard->ShowValues(); }

// Loads the keypad from the scanner. A read that fails leaves the keypad's earlier values of that
// kind in place.
void C593_Stitch_Dialog::ReadValues()
{
    int values[7] = {};
    if (m_scanner->GetStitchValues(values) == 0)
        std::copy(std::begin(values), std::end(values), m_keyboard->m_aiStitchSet.begin());
    uint8_t positions[8] = {};
    if (m_scanner->ReadBuffer34(positions) == 0)
        AlignmentFromBuffer34(positions, m_keyboard->m_aiAlignmentSet);
    ShowValues();
}

// Sends the keypad's values to the scanner. SaveShownValues comes first because the arrays sent
// are the keypad's own members.
void C593_Stitch_Dialog::WriteValues()
{
    m_keyboard->SaveShownValues();
    m_scanner->SetStitchValues(m_keyboard->m_aiStitchSet.data());
    double alignment[7];
    // Shifted by one: element 0 is the first camera's own position and is not sent, so the list
    // starts with the step from A to B.
    for (int i = 0; i < 7; ++i)
        alignment[i] = m_keyboard->m_aiAlignmentSet[size_t(i + 1)];
    m_scanner->SetCISAlignment(alignment, false);
}

void C593_Stitch_Dialog::EnableControls(bool on)
{
    m_controlsEnabled = on;
    for (QPushButton* b : {m_align, m_stitch, m_saveAll, m_print, m_exit})
        b->setEnabled(on);
    for (QRadioButton* r : m_modes)
        r->setEnabled(on);
    m_lock->setEnabled(on);
    m_keyboard->SetEnabled(on);
}

// Writes the keypad's values before the scan, so the sheet is measured with the set the operator
// sees. It ends with the controls on, whatever the scan gave; a caller with more work to do must
// switch them off again, as AlignWithMotors does.
void C593_Stitch_Dialog::ScanAndShow()
{
    EnableControls(false);
    WriteValues();
    qln::controls::PumpMessages();
    ScanSheet();
    if (!m_engine->FindHorizontalLineRange())
        Message(kLineEndsNotFound);
    m_engine->AnalysePicture();
    m_picture->DrawStitchAreas();
    Refresh();
    m_picture->UpdateScrollBars();
    EnableControls(true);
}

// Scans until the line is found or a reason to stop comes up. Returns false when no paper is there
// or the search is given up, otherwise whether the last scan succeeded.
bool C593_Stitch_Dialog::ScanSheet()
{
    CScanner& scanner = *m_scanner;
    for (;;) {
        qln::controls::PumpMessages();
        scanner.WriteScanOption0(0);
        // The operator is asked once; if the status is still 0 after the message, the scan is
        // given up.
        if (scanner.GetPaperStatus() == 0) {
            Message("Please insert paper");
            if (scanner.GetPaperStatus() == 0)
                return false;
        }
        scanner.Q8_PaperReady(90, false);
        CAutoStitch* engine = m_engine;
        ++m_scans;
        // Runs without the adjusting dialog, because that would replace the "Scanning" one a
        // caller may have open.
        const int scanned = RunWorker(
            [engine] {
                const bool ok = engine->Scan(0);
                if (!ok && engine->m_iAutoStitchError == 1)
                    qln::op::ShowOk(kCaption, "Memmory Low");
                return ok ? 1 : 0;
            },
            false);
        // Tested before the line search, so an aborted scan is not taken for a missing line and
        // repeated.
        if (m_engine->m_bAbort)
            return scanned != 0;
        if (!m_engine->FindHorizontalLineRange()) {
            // A true answer ends the search with a message; a false one goes back to the paper
            // check and scans again.
            if (m_engine->RetryMarkForScanner()) {
                if (m_engine->CanRetryScan())
                    scanner.UnloadPaper();
                Message(kLineEndsNotFound);
                return false;
            }
            (void)m_engine->SpendScanRetry();
            continue;
        }
        LogStitchValues();
        qln::controls::PumpMessages();
        return scanned != 0;
    }
}

// The diagonal lines are evaluated first, since the text reads their results. Cameras meet in
// pairs, so there is one area fewer than cameras, at most seven.
void C593_Stitch_Dialog::LogStitchValues()
{
    m_engine->StitchWithDiagonalLines();
    const int areas = std::clamp(CameraCount() - 1, 0, 7);
    const std::string text = StitchValuesLogLine(m_engine->m_dVerticalAlignment, m_engine->m_dStitch, areas);
    Log_Msg(text);
    if (IsFactoryTestIniPresent())
        setWindowTitle(QString::fromStdString(text));
}

void C593_Stitch_Dialog::Refresh()
{
    m_picture->SetReady(true);
    if (m_lock->isChecked()) {
        m_picture->SetZoom(m_picture->Zoom());
        m_picture->UpdateScrollBars();
    } else {
        qln::controls::PumpMessages();
    }
    m_picture->update();
}

// Expects a text such as "SBID 12" and drops anything else. Pair keys select an area and are
// tested before the function keys.
void C593_Stitch_Dialog::OnKeyboard(const std::string& text)
{
    if (text.rfind("SBID", 0) != 0)
        return;
    int key = -1;
    if (std::sscanf(text.c_str(), "SBID %d", &key) != 1)
        return;
    if (const int area = AreaOfKey(key); area >= 0) {
        m_picture->SetSelectedArea(area);
        Refresh();
        return;
    }
    switch (key) {
    case Keys::kRescan:
        StartAction();
        EnableControls(false);
        m_scanner->StopScan();
        Pace(100);
        // Off for this one scan and on again after it.
        m_engine->m_bApplyCisAlignment = false;
        ScanAndShow();
        m_engine->m_bApplyCisAlignment = true;
        break;
    case Keys::kToggleMarker:
        m_picture->SetMarkerHidden(!m_picture->MarkerHidden());
        Refresh();
        break;
    case Keys::kToggleZoom:
        // Switches between two ends: a zoom below 6, also one reached with the mouse, goes to 10,
        // and 6 or more goes back to 1.
        m_picture->SetZoom(m_picture->Zoom() < 6 ? 10 : 1);
        m_picture->UpdateScrollBars();
        Refresh();
        break;
    default: break;  // 0, 1, 6, 7: the keypad's own
    }
}

void C593_Stitch_Dialog::OnCommand(int id)
{
    switch (id) {
    case 1067: AutoAlignment(); break;
    case 1068: AutoStitching(); break;
    case 1062: SaveAll(); break;
    case 1063: PrintArea(); break;
    case 1072: SelectDpiMode(0); break;
    case 1073: SelectDpiMode(1); break;
    case 1076: SelectDpiMode(2); break;
    case 1070: break;  // Refresh reads the box
    case 2: reject(); break;
    default: break;
    }
}

// Bit n of m_runningMotors stands for camera n. The mask is cleared at the end, so a second call
// sends nothing.
void C593_Stitch_Dialog::StopAllMotors()
{
    if (!m_scanner)
        return;
    for (int camera = 0; camera < kMaxMotors; ++camera)
        if (m_runningMotors & (1u << camera))
            m_scanner->StopCameraMotor(camera);
    m_runningMotors = 0;
}

// Moves the cameras by timed motor runs and then scans again to show the result. Each measured
// value is the offset between two neighbours, so their running sum gives the offset from camera A,
// which itself never moves. Values of 0.5, -0.25 and 0.5 give sums of 0.5, 0.25 and 0.75 for B, C
// and D, and runs of 2000, 1000 and 3000 ms.
void C593_Stitch_Dialog::AlignWithMotors()
{
    CScanner& scanner = *m_scanner;
    CCameraMotorRun_Control& view = *m_motorView;
    const int cameras = std::clamp(CameraCount(), 0, kMaxMotors);
    view.m_aiRunTimeMs.fill(0);
    view.m_abRunning.fill(false);
    view.m_adBefore.fill(0.0);
    view.m_iElapsedMs = 0;
    double sum = 0.0;
    for (int i = 0; i + 1 < cameras; ++i) {
        sum += m_engine->m_dVerticalAlignment[i];
        const size_t camera = size_t(i + 1);
        // Entered for a camera inside the dead band as well, so its bar can show although its
        // motor is not started.
        view.m_aiRunTimeMs[camera] = CameraMotorRunTimeMs(sum);
        view.m_adBefore[camera] = sum;
        if (sum < -kMotorDeadBand || sum > kMotorDeadBand) {
            const int r = sum > 0 ? scanner.StartCameraMotorForward(int(camera))
                                  : scanner.StartCameraMotorBackward(int(camera));
            // A start the scanner refused is stopped too on the way out.
            (void)r;
            m_runningMotors |= 1u << camera;
            view.m_abRunning[camera] = true;
        }
    }
    view.m_bShowBefore = true;
    view.m_bShowAfter = false;
    view.Redraw();
    const uint32_t start = plat::TickCount();
    try {
        while (m_runningMotors != 0) {
            // The unsigned difference stays right when the tick counter wraps past zero.
            const int elapsed = static_cast<int>(plat::TickCount() - start);
            for (int camera = 0; camera < cameras; ++camera) {
                // The motors run side by side and each is stopped on the first pass after its own
                // time, so the length of a pass limits the accuracy.
                if ((m_runningMotors & (1u << camera)) && view.m_aiRunTimeMs[size_t(camera)] < elapsed) {
                    scanner.StopCameraMotor(camera);
                    m_runningMotors &= ~(1u << camera);
                    view.m_abRunning[size_t(camera)] = false;
                }
            }
            view.m_iElapsedMs = elapsed;
            view.Redraw();
            qln::controls::PumpMessages();
            if (onMotorStep)
                onMotorStep(elapsed);
            // reject sets m_closing while messages are handled above; the motors still running are
            // stopped after the loop.
            if (m_closing)
                break;
            if (m_runningMotors != 0)
                plat::SleepMs(10);
        }
    } catch (...) {
        // An error must not leave a motor turning, as this loop is what ends the runs.
        StopAllMotors();
        throw;
    }
    StopAllMotors();
    // The new scan measures the moved cameras, and the sums for the second profile are built from
    // it. It also switches the controls on, so they go off again while the run is unfinished.
    ScanAndShow();
    EnableControls(false);
    sum = 0.0;
    for (int i = 0; i + 1 < cameras; ++i) {
        sum += m_engine->m_dVerticalAlignment[i];
        view.m_adAfter[size_t(i + 1)] = sum;
    }
    view.m_bShowAfter = true;
    view.Redraw();
    qln::controls::PumpMessages();
}

// Runs the stitching or the alignment job on the worker with the wait dialog. The keypad's values
// are written first, so the job starts from them. The wrapper returns 0 in both cases, so callers
// learn the outcome by reading the values back from the scanner.
void C593_Stitch_Dialog::RunJob(bool stitching)
{
    qln::controls::PumpMessages();
    m_scanner->StopScan();
    Pace(100);
    WriteValues();
    m_job->m_bScanRetry = m_engine->m_bScanRetry;
    m_engine->m_bApplyCisAlignment = true;
    ScannerThreadParameter* p = &m_job->m_ThreadParameter;
    RunWorker([p, stitching] {
        // The body clears the running flag itself; the dialog's own wrapper
        // sets it again, so the flag the dialog waits on is cleared last.
        if (stitching)
            CStitchAdjustJob::StitchingThread(p);
        else
            CStitchAdjustJob::AlignmentThread(p);
        return 0;
    }, true);
}

void C593_Stitch_Dialog::StartAction()
{
    // A close asked during the last action has been answered by its end.
    m_closing = false;
    // An abort left over from the last action would make ScanSheet stop after its first scan.
    if (m_engine)
        m_engine->m_bAbort = false;
}

// Uses the camera motors on scanners of family group 2 and the alignment job on the others. m_busy
// keeps out a second start, which is possible because messages are handled during the run.
void C593_Stitch_Dialog::AutoAlignment()
{
    if (m_busy)
        return;
    StartAction();
    m_busy = true;
    // The whole run keeps the controls off: a second press would start the
    // motors again while they run.
    EnableControls(false);
    if (m_scanner->IsFamilyGroup2()) {
        AlignWithMotors();
    } else {
        RunJob(false);
        uint8_t positions[8] = {};
        // The job worked on the scanner, so the keypad must take over the new positions before
        // ScanAndShow writes the keypad's values back.
        if (m_scanner->ReadBuffer34(positions) == 0)
            AlignmentFromBuffer34(positions, m_keyboard->m_aiAlignmentSet);
        ShowValues();
        qln::controls::PumpMessages();
        m_picture->DrawStitchAreas();
        Refresh();
        ScanAndShow();
    }
    m_busy = false;
    EnableControls(true);
}

// Corrects the stitch values in two rounds: first by what the vertical lines show, then, after a
// scan with that set, by what the diagonal lines still measure. A value of 10 with a first delta
// of 3 is sent as 13; a diagonal delta of -1 then makes it 12.
void C593_Stitch_Dialog::StitchFromLines()
{
    const int areas = std::clamp(CameraCount() - 1, 0, 7);
    m_customWaitText = true;
    m_waitText = "Scanning";
    ShowWaitDialog();
    m_scanner->StopScan();
    Pace(100);
    // The engine's picture must have the scanner's present resolution before its lines are
    // measured, so a differing one is scanned anew.
    if (m_scanner->GetResolution() != m_engine->m_Pic.m_iResolution)
        ScanAndShow();
    m_engine->Stitching_FromVerticalLines();
    // The scanner's values are the base for the deltas; if they cannot be read, the keypad's
    // values serve instead.
    int values[7] = {};
    if (m_scanner->GetStitchValues(values) == 0)
        for (int i = 0; i < 7; ++i)
            m_keyboard->m_aiStitchSet[size_t(i)] = m_engine->m_iStitchValues[i] = values[i];
    auto& s = m_keyboard->m_aiStitchSet;
    for (int i = 0; i < areas; ++i)
        m_engine->m_iStitchValues[i] = s[size_t(i)] = s[size_t(i)] + m_engine->m_iStitchDelta[i];
    // The keypad has to show the new set before ScanAndShow, which runs SaveShownValues and sends
    // the keypad's arrays again.
    ShowValues();
    m_scanner->SetStitchValues(s.data());
    ScanAndShow();
    for (int i = 0; i < areas; ++i) {
        // What the scan's diagonal lines measured, added to the set written before it.
        s[size_t(i)] += m_engine->m_iStitchDeltaD[i];
        m_engine->m_iStitchValues[i] = s[size_t(i)];
        // Both limits are legal: 127 passes, 128 brings the message.
        if (s[size_t(i)] < -127 || s[size_t(i)] > 127) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Stitch value outside legal values. Camera %c%c : %d\nRedo Start-Stop calibration.",
                          PairLetter(i, 0), PairLetter(i, 1), s[size_t(i)]);
            Message(text);
        }
    }
    ShowValues();
    m_scanner->SetStitchValues(s.data());
    ScanAndShow();
    CloseWaitDialog();
    LogStitchValues();
}

// Follows AutoAlignment: measured lines for family group 2, the worker job for the others. After
// the job both the stitch values and the positions are read back, before the closing scan writes
// the keypad's set.
void C593_Stitch_Dialog::AutoStitching()
{
    if (m_busy)
        return;
    StartAction();
    m_busy = true;
    EnableControls(false);
    qln::controls::PumpMessages();
    if (m_scanner->IsFamilyGroup2()) {
        StitchFromLines();
    } else {
        RunJob(true);
        int values[7] = {};
        if (m_scanner->GetStitchValues(values) == 0)
            std::copy(std::begin(values), std::end(values), m_keyboard->m_aiStitchSet.begin());
        uint8_t positions[8] = {};
        if (m_scanner->ReadBuffer34(positions) == 0)
            AlignmentFromBuffer34(positions, m_keyboard->m_aiAlignmentSet);
        ShowValues();
        m_customWaitText = true;
        m_waitText = "Scanning";
        ShowWaitDialog();
        ScanAndShow();
        CloseWaitDialog();
    }
    m_busy = false;
    EnableControls(true);
}

// Offers one file for each pair of neighbours: four cameras give AB, BC and CD, a single camera
// none. Cancelling skips that pair and goes on with the next.
void C593_Stitch_Dialog::SaveAll()
{
    for (int area = 0; area <= CameraCount() - 2; ++area) {
        char name[32];
        std::snprintf(name, sizeof name, "STITCH_%c%c", PairLetter(area, 0), PairLetter(area, 1));
        // Made unique with the extension the save adds: a name without it
        // would never meet the file an earlier save all left there.
        std::string file = std::string(name) + ".con";
        std::string folder;
        // The program's own folder is used when no working folder is found. A chosen path is saved
        // as working folder below, before the next pair looks it up.
        if (!FindWorkingFolder(folder))
            GetProgramPath(folder);
        MakeUniqueFileName(folder, file);
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::Save;
        request.parent = this;
        request.descriptionFilter = "Stitch file (*.con);;Stitch file *_STI.CON (*_sti.con)";
        request.offerAllFiles = true;
        request.defaultSuffix = "con";
        request.folder = folder;
        request.fileName = GetFileNamePart(file);
        request.confirmOverwrite = true;
        std::string path;
        if (BrowseForSaveFile(request, path) != kDialogOk || path.empty())
            continue;
        SaveWorkingFolder(path);
        if (!m_engine->WriteStitchAreaFile(area, path.c_str()))
            Message("File not saved");
    }
}

// The name is a copy that this method owns and frees with delete[]. A text line whose source is
// missing is not set here and keeps its earlier text.
void C593_Stitch_Dialog::PrintArea()
{
    if (char* name = m_scanner->GetScannerNameCopy()) {
        m_picture->SetTextLine(0, name);
        delete[] name;
    }
    bool useFixed = false;
    std::string fixedPath, chassis;
    if (ReadFixedPathFile(useFixed, fixedPath, chassis) && useFixed)
        m_picture->SetTextLine(1, chassis);
    const int area = m_picture->SelectedArea();
    char line[64];
    std::snprintf(line, sizeof line, "%s %c%c", strings::Text(strings::kStitchArea), PairLetter(area, 0),
                  PairLetter(area, 1));
    m_picture->SetTextLine(2, line);
    m_picture->Print();
}

// Switches the resolution and scans again. The mode is written before the values are read, and the
// old picture is freed because it was taken with the earlier mode.
void C593_Stitch_Dialog::SelectDpiMode(int mode)
{
    StartAction();
    for (int i = 0; i < 3; ++i)
        m_modes[size_t(i)]->setChecked(i == mode);
    const int dpi = m_scanner->GetDpiOfMode(mode);
    m_scanner->WriteDpiMode(dpi);
    ReadValues();
    m_engine->m_Pic.Free();
    m_engine->m_bApplyCisAlignment = false;
    ScanAndShow();
    m_engine->m_bApplyCisAlignment = true;
}

void C593_Stitch_Dialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    m_picture->SetReady(true);
    m_picture->update();
}

// Left click zooms in, right click zooms out. The point is in the dialog's coordinates, as is the
// picture's geometry it is tested against.
void C593_Stitch_Dialog::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_picture->geometry().contains(point)) {
        if (event->button() == Qt::LeftButton)
            m_picture->ZoomInAt(point);
        else if (event->button() == Qt::RightButton)
            m_picture->ZoomOut();
    }
    QDialog::mousePressEvent(event);
}

// Qt reports the second of two quick clicks as a double click; passing it on lets it count as a
// further zoom step.
void C593_Stitch_Dialog::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// The exit button, accept and the window's close all end here. It loads the paper, asks whether to
// save, and commits the scanner's values to flash only on Yes.
void C593_Stitch_Dialog::reject()
{
    // A worker borrows the scanner, the engine and the job: the dialog stays
    // until it has ended (the close is asked again by the person).
    if (m_refused) {
        QDialog::done(QDialog::Rejected);
        return;
    }
    if (m_workerRunning || m_busy) {
        // Only notes the wish: the motor loop reads m_closing and the engine is told to abort,
        // while the dialog stays open.
        m_closing = true;
        if (m_engine)
            m_engine->Abort();
        return;
    }
    // Otherwise the startup work could begin while the question below is open.
    m_timer.stop();
    EnableControls(false);
    m_exit->setText("E&xit");
    m_exit->setEnabled(false);
    m_scanner->LoadPaperAndWait();
    m_scanner->Q8_PaperReady(90, false);
    qln::op::Prompt prompt;
    prompt.caption = kExitCaption;
    prompt.text = kExitQuestion;
    prompt.buttons = qln::op::Buttons::YesNo;
    // No is the default, so a hasty Enter does not write to flash.
    prompt.defaultAnswer = qln::op::Answer::No;
    prompt.icon = qln::op::Icon::Warning;
    if (qln::op::Ask(prompt) == qln::op::Answer::Yes) {
        m_customWaitText = true;
        m_waitText = "Saving";
        ShowWaitDialog();
        m_scanner->CommitToFlash();
        CloseWaitDialog();
    }
    C593_Stitch_Dialog* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    QDialog::done(QDialog::Rejected);
}

// Leaves through reject, so the dialog's result is Rejected here too. Unlike reject, it does not
// abort a running action.
void C593_Stitch_Dialog::accept()
{
    if (m_workerRunning || m_busy)
        return;
    reject();
}

// The event is ignored so that Qt does not close the window itself; reject decides and closes
// through done.
void C593_Stitch_Dialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    reject();
}

}  // namespace stitch

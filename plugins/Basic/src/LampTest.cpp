/*
 * Runs the lamp test in two dialogs that poll the scanner in different places. The standard one
 * polls on the GUI thread: its first timer tick turns into a loop that reads a report, shows it
 * and handles events, so clicks and Esc arrive inside the loop and end it through a flag. The 593
 * dialog leaves the scanner calls to a worker thread and, on each tick, copies the shared atomics
 * to its controls. It closes once the thread has cleared `running`, and it joins the thread before
 * its members are destroyed.
 */
#include "basic/LampTest.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <atomic>

#include "DialogParts.h"
#include "basic/Strings.h"
#include "binding/ScanFwd.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"

namespace basic {

using detail::Find;
using detail::Named;
using detail::Q;

// While disarmed, a different error code stays quiet too: results -5, -7, 0, -5 give a report for
// the first and the last, provided the caller passes the 0 on through Succeeded.
bool FaultReport::Failed(int result, int handle)
{
    if (result >= 0) return false;
    if (!m_armed) return false;
    m_armed = false;
    ReportErrorCode(static_cast<QlnResult>(result), handle);
    return true;
}

// --- The standard dialog.

CLampTest_Dialog::CLampTest_Dialog(int scannerHandle, QWidget* parent) : QDialog(parent), m_handle(scannerHandle)
{
    // SetLamp leaves the test through m_scanner but sends its commands by m_handle, so both must
    // stand for the same scanner.
    m_scanner.AttachHandle(scannerHandle);
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Lamp Test");
    auto* layout = new QGridLayout(this);
    layout->addWidget(Named<QLabel>(this, kLamp, "Lamp on/off"), 0, 0, 1, 2);
    layout->addWidget(Named<QLabel>(this, kLight, "Light on/off  (000)"), 1, 0, 1, 2);
    layout->addWidget(Named<QLabel>(this, kType, "Lamp Type: LED ( LCAE %c %d )"), 2, 0, 1, 2);
    // The status picture stands left of the profile text.
    layout->setColumnMinimumWidth(0, 34);
    layout->addWidget(Named<QLabel>(this, kProfile, "Profile valid:"), 3, 1);
    layout->addWidget(Named<QPushButton>(this, kToggle, "&Set lamp ON/OFF"), 4, 0, 1, 2);
    auto* exitButton = Named<QPushButton>(this, kExit, "E&xit");
    layout->addWidget(exitButton, 5, 0, 1, 2);
    for (int id : {kLamp, kLight, kType, kProfile}) Find<QLabel>(this, id)->setMinimumWidth(240);
    connect(Find<QPushButton>(this, kToggle), &QPushButton::clicked, this, [this] { OnToggle(); });
    connect(exitButton, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
}

CLampTest_Dialog::~CLampTest_Dialog()
{
    m_timer.stop();
    SetLamp(0);
}

int CLampTest_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

// A test entered before is left first: going from on (1) to off (2) is ExitTest, then a new
// command with the lamp off. The state is stored even when the send failed, so the next SetLamp,
// at the latest the destructor's, still calls ExitTest.
void CLampTest_Dialog::SetLamp(int state)
{
    if (m_lampState != 0) m_scanner.Diagnostics().ExitTest();
    if (state != 0) {
        auto command = LampCommand(state == 1);
        const int sent = ScanFwd_SendDiagnostic(m_handle, command.data(), static_cast<int>(command.size()));
        if (sent < 0) ReportErrorCode(static_cast<QlnResult>(sent), m_handle);
    }
    m_lampState = state;
}

void CLampTest_Dialog::OnInitDialog()
{
    detail::ApplyGlobalCaption(*this);
    // The button names what a click will do; the lamp is switched on just below, so it offers off.
    detail::SetText(this, kToggle, BasicString(kSetLampOff));
    m_exit = false;
    SetLamp(1);
    m_indicator.SetFolder(StatusPictureFolder());
    m_indicator.LoadPictures();
    detail::SetText(this, kType, "");
    detail::SetText(this, kProfile, "");
    m_timer.start(kPollMs);
}

void CLampTest_Dialog::OnTimer(int timerId)
{
    if (timerId != kTimerId || m_looping) return;
    // The loop handles events itself, so a running timer would keep delivering ticks into it;
    // m_looping turns away a nested call.
    m_timer.stop();
    m_looping = true;
    while (!m_exit) {
        ReadAndShowReport();
        update();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // An exit asked for by an event just handled takes effect without another 100 ms of sleep.
        if (m_exit) break;
        plat::SleepMs(kPollMs);
    }
    m_looping = false;
    QDialog::done(QDialog::Accepted);
}

void CLampTest_Dialog::ReadAndShowReport()
{
    LampReport report;
    // Bytes the read does not write then hold 0xFF instead of an indeterminate value.
    report.fill(0xFF);
    const int read = ScanFwd_ReceiveDiagnostic(m_handle, report.data(), static_cast<int>(report.size()));
    // On failure the last texts stay, and a toggle button disabled by a click stays so until a
    // read succeeds.
    if (read < 0) {
        m_readFault.Failed(read, m_handle);
        return;
    }
    m_readFault.Succeeded();
    const int before = m_indicator.State();
    const LampReportView view = DecodeLampReport(report, before);
    detail::SetText(this, kToggle, view.button);
    detail::SetText(this, kLamp, view.lamp);
    detail::SetText(this, kLight, view.light);
    detail::SetText(this, kType, view.type);
    detail::SetText(this, kProfile, view.profile);
    // The report overrules the state SetLamp stored, so the next click acts on what the scanner
    // said last.
    m_lampState = view.lampState;
    m_indicator.SetState(view.picture);
    // The loop's update() only schedules a paint; a changed picture is drawn at once.
    if (view.picture != before) repaint();
    Find<QPushButton>(this, kToggle)->setEnabled(true);
}

// The button stays disabled until the next successful report, so a quick second click cannot send
// a second command.
void CLampTest_Dialog::OnToggle()
{
    Find<QPushButton>(this, kToggle)->setEnabled(false);
    if (m_lampState == 1) {
        detail::SetText(this, kToggle, BasicString(kSetLampOn));
        SetLamp(2);
    } else {
        detail::SetText(this, kToggle, BasicString(kSetLampOff));
        SetLamp(1);
    }
}

QString CLampTest_Dialog::Text(int id) const { return detail::TextOf(this, id); }

void CLampTest_Dialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (const QLabel* profile = Find<QLabel>(this, kProfile)) {
        const QRect r = profile->geometry();
        // Recomputed at each paint, so the picture follows the label when the layout moves it: a
        // label at left 50, top 100, height 20 puts the centre at (35, 109).
        m_indicator.SetCentre(QPoint(r.left() - 15, r.top() + r.height() / 2 - 1));
    }
    QPainter painter(this);
    m_indicator.Draw(painter);
}

void CLampTest_Dialog::done(int result)
{
    // While the loop runs it ends the dialog itself once it sees the flag.
    m_exit = true;
    if (m_looping) return;
    // A tick after this point would find m_exit set, skip the loop and end the dialog again with
    // Accepted in place of `result`.
    m_timer.stop();
    QDialog::done(result);
}

// --- The 593 dialog and its lamp thread.

namespace {

void Pace(uint32_t ms) { plat::SleepMs(ms); }

// A failed read keeps the previous lamp state and reading, and is not reported.
void ReadLamp(LampTestState& state)
{
    bool on = false;
    int reading = 0;
    if (state.scanner.Diagnostics().ReceiveLampTestResult(on, reading) < 0) return;
    state.lampOn = on;
    state.lightReading = reading;
}

}  // namespace

// `object` must point to a LampTestState that, like `parameter`, outlives the thread. The request
// is looked at about every 100 ms, but a stop that arrives during the 1000 ms wait takes effect
// only after that wait and the read behind it.
void LampThreadBody(ScannerThreadParameter* parameter)
{
    auto& state = *static_cast<LampTestState*>(parameter->object);
    state.scanner.AttachHandle(static_cast<int>(parameter->handle));
    CDiagnostics& diagnostics = state.scanner.Diagnostics();
    diagnostics.EnterLampTest(true);
    state.lowThreshold = true;
    state.lampRequestedOn = true;
    do {
        ReadLamp(state);
        Pace(100);
        if (state.request == kLampRequestToggle) {
            // Cleared before the lamp is switched, so a click during the 1000 ms wait is kept for
            // the next pass instead of being wiped out.
            state.request = kLampRequestNone;
            const bool on = !state.lampRequestedOn;
            state.lampRequestedOn = on;
            diagnostics.EnterLampTest(on);
            Pace(1000);
            ReadLamp(state);
        }
    } while (state.request != kLampRequestStop);
    std::atomic_ref<int32_t>(parameter->result).store(0);
    // Must be the last store: the dialog takes 0 here as the sign that the thread is finished,
    // with its result already in place.
    std::atomic_ref<int32_t>(parameter->running).store(0);
}

C593_LampTest_Dialog::C593_LampTest_Dialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Lamp Test");
    auto* layout = new QGridLayout(this);
    layout->addWidget(Named<QLabel>(this, kLamp, "Lamp on/off"), 0, 0);
    layout->addWidget(Named<QLabel>(this, kLight, "Light on/off  (000)"), 1, 0);
    layout->addWidget(Named<QPushButton>(this, kToggle, "&Set lamp ON/OFF"), 2, 0);
    layout->addWidget(Named<QPushButton>(this, kExit, "E&xit"), 3, 0);
    for (int id : {kLamp, kLight}) Find<QLabel>(this, id)->setMinimumWidth(200);
    connect(Find<QPushButton>(this, kToggle), &QPushButton::clicked, this, [this] { OnToggle(); });
    connect(Find<QPushButton>(this, kExit), &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
}

C593_LampTest_Dialog::~C593_LampTest_Dialog()
{
    m_timer.stop();
    // A dialog torn down without its Exit still ends its thread first.
    m_state.request = kLampRequestStop;
    // The thread works on m_state and m_parameter, so it has to end before they go; destroying a
    // joinable std::thread would also terminate the program.
    if (m_thread.joinable()) m_thread.join();
}

int C593_LampTest_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void C593_LampTest_Dialog::OnInitDialog()
{
    detail::ApplyGlobalCaption(*this);
    m_timer.start(kTickMs);
}

bool C593_LampTest_Dialog::ThreadRunning() const
{
    // The thread stores this field through an atomic_ref as well; the const_cast only serves to
    // form one here, and nothing is written.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(m_parameter.running)).load() != 0;
}

void C593_LampTest_Dialog::OnTimer(int timerId)
{
    if (timerId != kTimerId) return;
    if (!m_threadStarted) {
        m_parameter = ScannerThreadParameter{};
        m_parameter.handle = m_handle;
        m_parameter.object = &m_state;
        // Set before the thread exists: the check below runs in this same tick and would otherwise
        // close the dialog at once.
        m_parameter.running = 1;
        m_threadStarted = true;
        m_thread = std::thread(LampThreadBody, &m_parameter);
    }
    if (!ThreadRunning()) {
        m_timer.stop();
        // At most the thread's last few instructions are left to wait for, so the join does not
        // hold up the GUI.
        if (m_thread.joinable()) m_thread.join();
        m_closed = true;
        QDialog::done(QDialog::Rejected);
        return;
    }
    UpdateDisplay();
}

void C593_LampTest_Dialog::UpdateDisplay()
{
    auto* toggle = Find<QPushButton>(this, kToggle);
    // With a toggle pending the button stays disabled until the thread has taken the request;
    // after a stop it is never enabled again.
    if (m_state.request == kLampRequestNone) {
        toggle->setEnabled(true);
        toggle->setText(Q(BasicString(m_state.lampRequestedOn ? kSetLampOff : kSetLampOn)));
    }
    detail::SetText(this, kLamp, BasicString(m_state.lampOn ? kLampIsOn : kLampIsOff));
    // The thread sets the low threshold at its start, so a reading of 50 then shows the light as
    // on, where the high threshold of 100 would show it as off.
    detail::SetText(this, kLight, LightText593(m_state.lightReading, m_state.lowThreshold));
}

void C593_LampTest_Dialog::OnToggle()
{
    Find<QPushButton>(this, kToggle)->setEnabled(false);
    m_state.request = kLampRequestToggle;
}

// Both buttons are disabled so that no later click can overwrite the stop with a toggle. Before
// the first tick the stop simply waits: the thread is still started, enters the lamp test, reads
// once and ends.
void C593_LampTest_Dialog::OnCancel()
{
    m_state.request = kLampRequestStop;
    Find<QPushButton>(this, kToggle)->setEnabled(false);
    Find<QPushButton>(this, kExit)->setEnabled(false);
}

QString C593_LampTest_Dialog::Text(int id) const { return detail::TextOf(this, id); }

}  // namespace basic

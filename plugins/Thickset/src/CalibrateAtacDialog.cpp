/*
 * Runs a modal calibration window from one timer: a tick first advances the pause between repeats,
 * then reads the station once. The read happens on a worker thread while the window keeps handling
 * messages, and a busy flag stops nested ticks from starting another. When the shared record
 * reports its data received, the run is judged, displayed and logged, and then either rearmed for
 * a repeat or left waiting for the user. The caller supplies the scanner and record, calls
 * DoModal, and afterwards asks whether another test was requested.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CDiagnostics.h"
#include "controls/SymbolControl.h"
#include "environment/LegacySettings.h"
#include "errors/ErrorTextClient.h"
#include "measure/KeyboardStatus.h"
#include "scanner/CScanner.h"
#include "thickset/AtacControl.h"
#include "thickset/CalibrateAtac.h"

namespace thickset {

namespace {

constexpr int kTickMs = 1000;
// Read when the timer is started, at opening and at a repeat, so a change does not affect a timer
// that is already running.
std::atomic<int> g_tickIntervalMs{kTickMs};
constexpr int kPauseTextLimit = 260;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void CCalibrate_ATAC_Dialog::SetTickIntervalForTesting(int ms) { g_tickIntervalMs = ms > 0 ? ms : kTickMs; }

// Minutes and seconds are printed digit by digit to keep their leading zeros: 3724 is 1 hour with
// 124 left over, giving "1.02.04". Hours are not padded or wrapped.
std::string CCalibrate_ATAC_Dialog::TimeLeftText(int remaining)
{
    const int hours = remaining / 3600;
    const int rest = remaining % 3600;
    const int minutes = rest / 60, seconds = rest % 60;
    char text[64];
    std::snprintf(text, sizeof text, "Time Left: %d.%d%d.%d%d", hours, minutes / 10, minutes % 10, seconds / 10,
                  seconds % 10);
    return text;
}

// Minutes run on past 59 because there is no hours part: 125 gives "2.05" and 3600 gives "60.00".
std::string CCalibrate_ATAC_Dialog::MinutesSecondsText(const char* prefix, int seconds)
{
    const int minutes = seconds / 60, rest = seconds % 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s%d.%d%d", prefix, minutes, rest / 10, rest % 10);
    return text;
}

CCalibrate_ATAC_Dialog::CCalibrate_ATAC_Dialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("870");
    setWindowTitle("Calibrate ATAC");
    // The numeric object names are the keys by which the tests find the widgets. The helper
    // returns a plain QWidget, hence the casts back to the type just created.
    auto named = [](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    m_pExit = static_cast<QPushButton*>(named(new QPushButton("E&xit", this), 2));
    m_pUp = static_cast<QLabel*>(named(new QLabel("Up", this), 1000));
    m_pDown = static_cast<QLabel*>(named(new QLabel("Down", this), 1001));
    m_pUp->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pDown->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pRunning = static_cast<QLabel*>(named(new QLabel("Static", this), 1002));
    m_pGraph = static_cast<CATAC_Control*>(named(new CATAC_Control(this), 1003));
    m_pGraph->setFixedSize(420, 300);
    m_pVerdict = static_cast<QLabel*>(named(new QLabel("IDC_STATIC_TEST_SUCCEDED", this), 1004));
    m_pRepeat = static_cast<QCheckBox*>(named(new QCheckBox("&Repeat", this), 1005));
    m_pStopOnError = static_cast<QCheckBox*>(named(new QCheckBox("&Stop on error", this), 1006));
    m_pPause = static_cast<QLineEdit*>(named(new QLineEdit(this), 1007));
    m_pPause->setMaxLength(kPauseTextLimit);
    m_pCountdown = static_cast<QLabel*>(named(new QLabel(this), 1008));
    m_pCountdown->setAlignment(Qt::AlignHCenter);
    m_pPauseLabel = static_cast<QLabel*>(named(new QLabel("Pause between tests (sec):", this), 1009));
    m_pSymbol = static_cast<qln::controls::CSymbolControl*>(named(new qln::controls::CSymbolControl(this), 1010));
    m_pSymbol->setFixedSize(40, 40);
    m_pDoTest = static_cast<QPushButton*>(named(new QPushButton("&Do Test", this), 1011));

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_pGraph, 0, 0, 6, 1);
    grid->addWidget(m_pUp, 0, 1, 4, 1);
    grid->addWidget(m_pDown, 0, 2, 4, 1);
    grid->addWidget(m_pSymbol, 4, 1, Qt::AlignCenter);
    grid->addWidget(m_pVerdict, 4, 2);
    grid->addWidget(m_pRunning, 6, 0);
    grid->addWidget(m_pRepeat, 7, 0);
    grid->addWidget(m_pStopOnError, 8, 0);
    grid->addWidget(m_pPauseLabel, 9, 0);
    grid->addWidget(m_pPause, 9, 1);
    grid->addWidget(m_pCountdown, 9, 2);
    grid->addWidget(m_pDoTest, 10, 1);
    grid->addWidget(m_pExit, 10, 2);

    connect(m_pExit, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(m_pDoTest, &QPushButton::clicked, this, [this] { OnDoTest(); });
    // Connected before OnInitDialog fills the box, so that the preset "60" reaches m_iPauseSeconds
    // through OnChangePause too.
    connect(m_pPause, &QLineEdit::textChanged, this, [this] { OnChangePause(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
}

// Destroying a std::thread that is still joinable ends the program, and the worker uses this
// object's members, so it has to be joined first.
CCalibrate_ATAC_Dialog::~CCalibrate_ATAC_Dialog()
{
    m_timer.stop();
    if (m_thread.joinable())
        m_thread.join();
}

// Dialog and graph work on the same record. The dialog does not delete it, so it must outlive the
// dialog and any read in progress.
void CCalibrate_ATAC_Dialog::SetResult(KeyboardStatus* result)
{
    m_pResult = result;
    m_pGraph->SetResult(result);
}

// The timer is started before exec, but its ticks are delivered by the event loop, so the first
// poll comes one interval after opening.
int CCalibrate_ATAC_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CCalibrate_ATAC_Dialog::OnInitDialog()
{
    m_pSymbol->InitControl();
    m_pSymbol->m_iState = 0;
    m_pSymbol->setWindowTitle(QString());
    m_pRunning->setText("Test Running : 0.00");
    m_iRunningSeconds = 0;
    m_pVerdict->clear();
    // Both buttons stay disabled until Completed; until then the way out is reject, for example
    // through Esc.
    m_pExit->setEnabled(false);
    m_pDoTest->setEnabled(false);
    m_pGraph->InitControl();
    m_pGraph->Redraw();
    if (IsFactoryTestIniPresent()) {
        m_pPause->setText("60");
    } else {
        for (QWidget* w : {static_cast<QWidget*>(m_pRepeat), static_cast<QWidget*>(m_pStopOnError),
                           static_cast<QWidget*>(m_pCountdown), static_cast<QWidget*>(m_pPauseLabel),
                           static_cast<QWidget*>(m_pPause)})
            w->hide();
    }
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_timer.setInterval(g_tickIntervalMs.load());
    m_timer.start();
}

void CCalibrate_ATAC_Dialog::OnChangePause()
{
    const std::string text = m_pPause->text().left(kPauseTextLimit).toStdString();
    const int value = std::atoi(text.c_str());
    // Text without a leading number converts to 0, so "x", "0" and "-5" all become a pause of one
    // second. PauseStep therefore has at least one tick to count.
    m_iPauseSeconds = value <= 0 ? 1 : value;
}

void CCalibrate_ATAC_Dialog::OnTimer(int timerId)
{
    if (timerId != kTimerId)
        return;
    // The pause goes first, so the tick that re-enters the test mode also makes the first poll of
    // the new run.
    PauseStep();
    PollStep();
}

void CCalibrate_ATAC_Dialog::PauseStep()
{
    if (!m_bCountdownArmed)
        return;
    ++m_iCountdownElapsed;
    const int remaining = m_iCountdownTotal - m_iCountdownElapsed;
    // The armed flag is not cleared when the pause ends; this check makes later ticks do nothing.
    // A total of 60 shows 59 on the first tick, 0 on the sixtieth, and returns here from the
    // sixty-first.
    if (remaining < 0)
        return;
    m_pCountdown->setText(Text(TimeLeftText(remaining)));
    // Equality holds on a single tick per pause, so the test mode is entered once.
    if (m_iCountdownElapsed == m_iCountdownTotal && m_pResult != nullptr && m_pResult->GetScanner() != nullptr)
        m_pResult->GetScanner()->Diagnostics().EnterCalibrateATACTest();
}

void CCalibrate_ATAC_Dialog::PollStep()
{
    ++m_iRunningSeconds;
    m_pRunning->setText(Text(MinutesSecondsText("Test Running : ", m_iRunningSeconds)));
    qln::controls::PumpMessages();
    if (m_pResult == nullptr || m_bBusy)
        return;
    m_bBusy = true;
    m_iThreadResult = 0;
    // Set before the thread starts. Set afterwards, it could overwrite the worker's false and
    // leave the loop below waiting forever.
    m_bThreadRunning = true;
    KeyboardStatus* const record = m_pResult;
    m_thread = std::thread([this, record] {
        m_iThreadResult = record->Receive();
        m_bThreadRunning = false;
    });
    // Ticks that arrive meanwhile only count time: the busy flag keeps them
    // from starting a second read.
    while (m_bThreadRunning) {
        qln::controls::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_thread.join();
    CScanner* const scanner = m_pResult->GetScanner();
    // A failed read is reported but does not end the run; as long as nothing has been received,
    // the next tick tries again.
    if (m_iThreadResult != 0)
        ReportErrorCode(static_cast<QlnResult>(m_iThreadResult.load()), scanner != nullptr ? scanner->GetHandle() : -1);
    if (!m_pResult->IsReceived()) {
        m_bBusy = false;
        return;
    }
    Completed();
    // Cleared after Completed, which handles messages itself and must not be entered a second time
    // from there.
    m_bBusy = false;
}

// Order matters here: the timer stops before messages are handled, and the verdict is shown before
// the repeat decision. The checkboxes are read at this point, so they can be changed while a run
// is going on.
void CCalibrate_ATAC_Dialog::Completed()
{
    m_timer.stop();
    m_pExit->setEnabled(true);
    if (CScanner* scanner = m_pResult->GetScanner(); scanner != nullptr)
        scanner->Diagnostics().ExitTest();
    m_pRunning->setText(Text(MinutesSecondsText("Test Done : ", m_iRunningSeconds)));
    const std::string up = m_pResult->FormatUpValues();
    m_pUp->setText(Text(up));
    Log_Msg(up, true);
    const std::string down = m_pResult->FormatDownValues();
    m_pDown->setText(Text(down));
    Log_Msg(down, true);
    m_pGraph->Redraw();
    m_pGraph->update();
    const bool passed = m_pResult->EvaluateLidSensor();
    m_pVerdict->setText(passed ? "Succeeded." : "Failed.");
    m_pSymbol->m_iState = passed ? 1 : 2;
    m_pSymbol->Redraw();
    update();
    qln::controls::PumpMessages();

    const bool repeat = m_pRepeat->isChecked();
    const bool stop = m_pStopOnError->isChecked();
    if (repeat)
        Log_Msg("Repeat Calib ATAC");
    if (stop)
        Log_Msg("Stop On Error");
    if (!passed)
        Log_Msg("Error Calib ATAC");
    // A passed run repeats whenever Repeat is ticked; a failed one repeats just when Stop on error
    // is not.
    if (repeat && (passed || !stop)) {
        m_pExit->setEnabled(false);
        // PollStep takes a received record as the end of a run, so the old data must go before the
        // timer restarts. The overlay keeps the earlier curves in the picture although their
        // values are gone.
        m_pResult->ClearValues();
        m_pGraph->SetOverlay(true);
        m_timer.setInterval(g_tickIntervalMs.load());
        m_timer.start();
        m_iCountdownElapsed = 0;
        // The pause length is copied, so editing the box during a countdown affects the next
        // pause, not this one.
        m_iCountdownTotal = m_iPauseSeconds;
        m_bCountdownArmed = true;
    } else {
        SetRepeatControlsEnabled(false);
        m_pDoTest->setEnabled(true);
    }
}

void CCalibrate_ATAC_Dialog::SetRepeatControlsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(m_pRepeat), static_cast<QWidget*>(m_pStopOnError),
                       static_cast<QWidget*>(m_pCountdown), static_cast<QWidget*>(m_pPauseLabel),
                       static_cast<QWidget*>(m_pPause)})
        w->setEnabled(enabled);
}

void CCalibrate_ATAC_Dialog::OnExit() { reject(); }

void CCalibrate_ATAC_Dialog::reject()
{
    // Acts whether or not Exit is enabled: a run that never completes can
    // still be abandoned (the item leaves the test mode).
    m_timer.stop();
    QDialog::reject();
}

void CCalibrate_ATAC_Dialog::OnDoTest()
{
    // The flag is what distinguishes this from Exit. The item reads it after DoModal returns and
    // starts a new run with a new dialog.
    m_bDoTestAgain = true;
    m_timer.stop();
    QDialog::reject();
}

}  // namespace thickset

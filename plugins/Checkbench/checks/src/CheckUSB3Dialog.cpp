/*
 * Shows the USB 3 check in a modal dialog and runs it on a worker thread. OnCheck starts the
 * worker, whose report lines go into a queue under m_queueLock; a timer calls Pump on the GUI
 * thread to empty the queue and draw the lines. The worker raises m_bFinished under the same lock
 * as its last action, and Pump then has OnCheckFinished join it and free the buttons. The dialog
 * cannot be closed while the check runs. The test item lends its scanner wrapper to the check and
 * takes back the one the check ends with.
 */
#include "checkbench/checks/CheckUSB3Dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportRecords.h"
#include "checkbench/plugin/RunPattern.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsCheckItems.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

constexpr char kTitle[] = "68. Check USB 3";
// The low byte is red, the next green and the third blue, so 0x00FFFF is red plus green.
constexpr DrawColour kRed = 0x0000FF;
constexpr DrawColour kYellow = 0x00FFFF;
constexpr int kTickMs = 100;
// How often the dialog takes the check's report texts.
constexpr int kPumpMs = 10;

QPushButton* Button(QWidget* parent, const char* text, int id)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Takes ticks of 100 ms, 600 to the minute. For 754 ticks the minute is 1 and the rest 154, which
// is 15 seconds, so the text is "Elapsed: 1.15".
std::string CCheckUSB3Dialog::ElapsedText(uint64_t passes)
{
    char text[64];
    const uint64_t rest = passes % 600;
    std::snprintf(text, sizeof text, "Elapsed: %d.%d%d", static_cast<int>(passes / 600), static_cast<int>(rest / 10 / 10),
                  static_cast<int>(rest / 10 % 10));
    return text;
}

CCheckUSB3Dialog::CCheckUSB3Dialog(CCheckUSB3& check, bool autoRun, QWidget* parent)
    : QDialog(parent), m_check(check), m_bAutoRun(autoRun)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Dialog");
    m_ok = Button(this, "OK", kOkId);
    m_ok->setVisible(false);
    m_exit = Button(this, "E&xit", kExitId);
    m_scanMode = Button(this, "Scan mode 0", kScanModeId);
    m_scanMode->setVisible(false);
    m_checkButton = Button(this, "Check USB3", kCheckId);
    m_elapsed = new QLabel("Elapsed: 0:00", this);
    m_elapsed->setObjectName(QString::number(kElapsedId));
    m_view = new CDrawControle(this);
    m_view->setObjectName(QString::number(kViewId));
    m_view->setFixedSize(461, 321);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_checkButton);
    buttons->addWidget(m_elapsed);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_scanMode);
    buttons->addWidget(m_exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);
    connect(m_exit, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_checkButton, &QPushButton::clicked, this, [this] { OnCheck(); });
    connect(&m_elapsedTimer, &QTimer::timeout, this, [this] { OnElapsedTick(); });
    connect(&m_pumpTimer, &QTimer::timeout, this, [this] { Pump(); });
    // The report texts come from the check's thread: they wait in the queue
    // until this thread takes them.
    m_check.SetReport([this](const std::string& line) {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.push_back(line);
    });
}

void CCheckUSB3Dialog::Pump()
{
    // The lines are swapped out so that the lock is held only briefly and the worker is not
    // blocked while they are drawn. The finished flag is read under the same lock: once it is up,
    // the final lines are already in this batch. They are shown before the finish is handled,
    // since that may close the dialog.
    std::deque<std::string> lines;
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        lines.swap(m_queue);
        finished = m_bFinished;
    }
    for (const std::string& line : lines) ApplyReport(line);
    if (finished) OnCheckFinished();
}

CCheckUSB3Dialog::~CCheckUSB3Dialog()
{
    // done() never lets the dialog go while the check runs; a dialog torn
    // down otherwise still waits for its thread.
    if (m_thread.joinable()) m_thread.join();
    // Cleared only after the join, because the worker may report until it ends. The callback
    // refers to this dialog, while the check outlives it.
    m_check.SetReport(nullptr);
    // The view is a child widget, deleted by the base class after this class's own members are
    // gone. It must let go of m_textView first.
    m_view->SetDrawItem(nullptr);
}

int CCheckUSB3Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CCheckUSB3Dialog::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_ok->setEnabled(false);
    ensurePolished();
    m_view->SetDrawItem(&m_textView);
    m_view->InitControl();
    // The timer is tied to this dialog, so it does not fire once the dialog is destroyed. The
    // delayed call goes through OnCheck's own guard, so it does nothing if a check is already
    // running.
    if (m_bAutoRun) QTimer::singleShot(kAutoRunDelayMs, this, [this] { OnCheck(); });
}

void CCheckUSB3Dialog::OnCheck()
{
    if (m_bRunning) return;
    m_bRunning = true;
    m_exit->setEnabled(false);
    m_checkButton->setEnabled(false);
    m_textView.Clear();
    m_view->Redraw();
    m_iTicks = 0;
    m_elapsedTimer.start(kTickMs);
    // A std::thread that is still joinable must not be assigned to, as that ends the program.
    if (m_thread.joinable()) m_thread.join();
    auto parameter = std::make_shared<ScannerThreadParameter>();
    parameter->running = 1;
    parameter->handle = m_check.Scanner() != nullptr ? m_check.Scanner()->GetHandle() : -1;
    parameter->scanner = m_check.Scanner();
    parameter->object = &m_check;
    {
        // Lowered before the pump and the worker start; a flag left from an earlier run would make
        // the first Pump treat the new check as finished.
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_bFinished = false;
    }
    m_pumpTimer.start(kPumpMs);
    m_thread = std::thread([this, parameter] {
        auto* check = static_cast<CCheckUSB3*>(parameter->object);
        // The record is emptied before the check, because DoCheck fills in fields of it as it
        // goes.
        if (CResults_CheckUSB3* results = check->Results()) results->Reset();
        const QlnResult result = check->DoCheck();
        check->SetResult(result);
        // Written again after DoCheck, so the record ends with the same value that Result() gives,
        // whichever path the check took.
        if (CResults_CheckUSB3* results = check->Results()) results->m_iResult = static_cast<int32_t>(result);
        parameter->result = static_cast<int32_t>(result);
        parameter->running = 0;
        // The last action: the dialog joins the thread once it sees it.
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_bFinished = true;
    });
}

void CCheckUSB3Dialog::OnCheckFinished()
{
    if (m_thread.joinable()) m_thread.join();
    m_pumpTimer.stop();
    m_elapsedTimer.stop();
    // Has to come before done() below, which ignores calls while this is set.
    m_bRunning = false;
    m_exit->setEnabled(true);
    m_checkButton->setEnabled(true);
    // With automatic running, the dialog closes after any finished check, also one started with
    // the button.
    if (m_bAutoRun) done(QDialog::Rejected);
}

void CCheckUSB3Dialog::OnElapsedTick()
{
    ++m_iTicks;
    if (m_iTicks % 10 == 0) m_elapsed->setText(QString::fromStdString(ElapsedText(static_cast<uint64_t>(m_iTicks))));
}

// The first four characters choose the action: "ADD:Connect USB3" appends "Connect USB3" in black.
// ADS replaces the last line, so the pass lines overwrite each other, the first of them taking the
// place of "Transfer test data.". Lines with another tag or fewer than four characters are logged
// but not shown.
void CCheckUSB3Dialog::ApplyReport(const std::string& line)
{
    Log_Msg_Txt("Dialog Txt lines", line);
    if (line.size() < 4) return;
    const std::string command = line.substr(0, 4);
    const std::string text = line.substr(4);
    if (command == "ADD:")
        m_textView.AddLine(text, qln::worker::kDrawBlack);
    else if (command == "ADS:")
        m_textView.ReplaceLastLine(text, qln::worker::kDrawBlack);
    else if (command == "ADR:")
        m_textView.AddLine(text, kRed);
    else if (command == "ADY:")
        m_textView.AddLine(text, kYellow);
    else
        return;
    m_view->Redraw();
}

void CCheckUSB3Dialog::done(int result)
{
    // Exit, Escape and the close box do nothing while the check runs.
    if (m_bRunning) return;
    m_elapsedTimer.stop();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

std::string* CCheckUSB3_Test::GetName() { return new std::string(kTitle); }

QlnResult CCheckUSB3_Test::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = kTitle;
    run.refeedPaper = true;
    run.replaceableWrapper = true;
    const auto* settings = static_cast<const CheckUSB3ParamRecord*>(m_pHostObject);
    auto* results = static_cast<CResults_CheckUSB3*>(m_pHostData);
    return RunCheckbenchItem(scannerHandle, run, [settings, results](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        // The check owns the wrapper from here, and the caller's pointer stays empty until it is
        // refilled below.
        CCheckUSB3 check(std::move(scanner), settings, results);
        QlnResult result = 0;
        {
            // The inner scope ends the dialog, and with it the worker thread, before the wrapper
            // is taken out of the check.
            CCheckUSB3Dialog dialog(check, settings != nullptr && settings->AutoRun);
            dialog.DoModal();
            result = check.Result();
        }
        // The wrapper the check ends with, attached to the scanner's handle
        // now, is the one the paper is refed with.
        scanner = check.TakeScanner();
        return result;
    });
}

std::unique_ptr<BaseTestItem> MakeCheckUSB3Item()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCheckUSB3_Test);
}

}  // namespace qln::checkbench

/*
 * Lets the operator run a scan in either of two modes and then judge the check with OK or Failed.
 * Each scan runs on its own thread through CCheckSound::ScanThread, while OnScanMode stays on the
 * GUI thread, polls the job's finished flag and keeps the window responsive. The job object is the
 * shared state: the dialog sets the mode before the thread starts, and the thread marks the mode
 * done. OK is accepted only when both modes are done, and both ways out go through
 * FinishWithPaperWait. The test item returns the job's result and not the dialog's return code.
 */
#include "checkbench/checks/CheckSoundDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportRecords.h"
#include "checkbench/plugin/RunPattern.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

constexpr char kTitle[] = "65. Check Sound";
constexpr int kWaitTurnMs = 100;

QPushButton* Button(QWidget* parent, const char* text, int id)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

// A turn is one poll of kWaitTurnMs, so ten turns count as a second. For 750 turns that is 75
// seconds: 1 minute, then the digits 1 and 5, giving "Elapsed: 1.15". Time spent handling events
// between the sleeps is not counted, so the text can lag behind the clock.
std::string ElapsedText(int turns)
{
    const int seconds = turns / 10;
    char text[64];
    std::snprintf(text, sizeof text, "Elapsed: %d.%d%d", seconds / 60, seconds % 60 / 10, seconds % 10);
    return text;
}

}  // namespace

CCheckSoundDialog::CCheckSoundDialog(CCheckSound& job, QWidget* parent) : QDialog(parent), m_job(job)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Check sound");
    m_ok = Button(this, "OK", kOkId);
    m_ok->setDefault(true);
    m_failed = Button(this, "&Failed", kFailedId);
    m_elapsed = new QLabel("Elapsed: 0:00", this);
    m_elapsed->setObjectName(QString::number(kElapsedId));
    m_mode[0] = Button(this, "Scan mode 0", kMode0Id);
    m_mode[1] = Button(this, "Scan mode 1", kMode1Id);
    m_continuous = new QCheckBox("&Continuous scanning", this);
    m_continuous->setObjectName(QString::number(kContinuousId));
    auto* scans = new QHBoxLayout;
    scans->addWidget(m_mode[0]);
    scans->addWidget(m_mode[1]);
    scans->addWidget(m_elapsed);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_continuous);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_failed);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(scans);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_failed, &QPushButton::clicked, this, [this] { OnFailed(); });
    connect(m_mode[0], &QPushButton::clicked, this, [this] { OnScanMode(0); });
    connect(m_mode[1], &QPushButton::clicked, this, [this] { OnScanMode(1); });
    // The clicked signal comes from the user's action and not from setChecked. The scan loop reads
    // this flag after each scan, so a change takes effect when the current scan ends.
    connect(m_continuous, &QCheckBox::clicked, this, [this](bool checked) { m_job.m_bContinuous = checked; });
}

CCheckSoundDialog::~CCheckSoundDialog()
{
    // OnScanMode returns only after its scan ended; a dialog torn down
    // otherwise still waits for the thread.
    if (m_thread.joinable()) m_thread.join();
}

int CCheckSoundDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CCheckSoundDialog::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_ok->setEnabled(false);
    for (int mode = 0; mode < 2; ++mode) {
        const int dpi = m_job.m_pScanner != nullptr ? m_job.m_pScanner->GetDpiOfMode(mode) : 0;
        char text[64];
        std::snprintf(text, sizeof text, "Scan %d DPI", dpi);
        m_mode[mode]->setText(text);
    }
    // The flag and the box are both set here because setChecked does not emit clicked.
    m_job.m_bContinuous = m_job.m_pHostSettings != nullptr && m_job.m_pHostSettings->ContScanning;
    m_continuous->setChecked(m_job.m_bContinuous);
}

void CCheckSoundDialog::EnableButtons(bool scanButtons, bool failed)
{
    m_mode[0]->setEnabled(scanButtons);
    m_mode[1]->setEnabled(scanButtons);
    m_failed->setEnabled(failed);
    m_ok->setEnabled(scanButtons && m_job.BothModesDone());
}

void CCheckSoundDialog::OnScanMode(int mode)
{
    // The wait loop below handles events, so a second click can arrive while a scan is still
    // running. Without this guard a nested call would take over m_thread and the job's mode.
    if (m_bRunning || m_bClosing) return;
    m_bRunning = true;
    do {
        EnableButtons(false, false);
        m_job.m_iMode = mode;
        auto parameter = std::make_shared<ScannerThreadParameter>();
        parameter->running = 1;
        parameter->handle = m_job.m_pScanner != nullptr ? m_job.m_pScanner->GetHandle() : -1;
        parameter->scanner = m_job.m_pScanner;
        parameter->object = &m_job;
        // The flag has to be down before the thread starts. Lowered later, it could erase the
        // finish of a quick scan and the loop below would not end.
        m_job.m_bScanFinished.store(false, std::memory_order_release);
        if (m_thread.joinable()) m_thread.join();
        // The lambda holds its own reference to the parameter, so the record lives as long as the
        // thread needs it.
        m_thread = std::thread([parameter] { CCheckSound::ScanThread(parameter.get()); });
        ++m_iScans;
        int turns = 0;
        // The acquire load pairs with the release store that ends ScanThread, so the done mark
        // written by the thread is visible here.
        while (!m_job.m_bScanFinished.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitTurnMs));
            QApplication::processEvents(QEventLoop::AllEvents);
            if (++turns % 10 == 0) m_elapsed->setText(QString::fromStdString(ElapsedText(turns)));
        }
        m_thread.join();
        m_ok->setEnabled(m_job.BothModesDone());
        // The check box may have been cleared while the scan ran.
    } while (m_job.m_bContinuous && !m_bClosing);
    m_bRunning = false;
    EnableButtons(true, true);
}

void CCheckSoundDialog::FinishWithPaperWait()
{
    // Set before events are handled below, so that clicks already queued are ignored by the
    // handlers. Handling the events also lets the disabled buttons be painted before the paper
    // call.
    m_bClosing = true;
    m_ok->setEnabled(false);
    m_failed->setEnabled(false);
    m_mode[0]->setEnabled(false);
    m_mode[1]->setEnabled(false);
    QApplication::processEvents(QEventLoop::AllEvents);
    if (m_job.m_pScanner != nullptr) m_job.m_pScanner->Q8_PaperReady(kPaperWaitSeconds, false);
    done(m_job.m_result == 0 ? QDialog::Accepted : QDialog::Rejected);
}

void CCheckSoundDialog::OnOK()
{
    if (m_bRunning || m_bClosing || !m_job.BothModesDone()) return;
    FinishWithPaperWait();
}

void CCheckSoundDialog::OnFailed()
{
    if (m_bRunning || m_bClosing) return;
    m_job.m_result = ToQlnResult(kSoundFailedError);
    FinishWithPaperWait();
}

// Escape and the close box count as Failed, so the check cannot be left without a verdict. While a
// scan runs or the dialog is closing they do nothing.
void CCheckSoundDialog::reject()
{
    if (!m_failed->isEnabled() || m_bRunning || m_bClosing) return;
    OnFailed();
}

// ---------------------------------------------------------------------------

std::string* CCheckSound_Test::GetName() { return new std::string(kTitle); }

QlnResult CCheckSound_Test::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = kTitle;
    run.refeedPaper = true;
    const auto* settings = static_cast<const CheckSoundParamRecord*>(m_pHostObject);
    void* results = m_pHostData;
    return RunCheckbenchItem(scannerHandle, run, [settings, results](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        CCheckSound job(scanner.get(), settings, results);
        // Declared after the job, so it is destroyed first and joins its thread while the job
        // still exists.
        CCheckSoundDialog dialog(job);
        dialog.DoModal();
        return job.m_result;
    });
}

std::unique_ptr<BaseTestItem> MakeCheckSoundItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCheckSound_Test);
}

}  // namespace qln::checkbench

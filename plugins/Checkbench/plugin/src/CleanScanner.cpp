/*
 * Shows a modal dialog whose one button reads Cancel until enough timer ticks have found the
 * scanner in its cleaning position, and OK from then on. Run builds the dialog inside the shared
 * run pattern, gives it the interval and the scanner, and enters it through DoModal, which resets
 * the state and starts the timer. Ticks raise the done flag, OnOK turns that flag into accept or
 * reject, and Run turns the outcome into 0 or the error code.
 */
#include "checkbench/plugin/CleanScanner.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <new>

#include "Sharedstate/RunFlags.h"
#include "checkbench/plugin/ItemTable.h"
#include "checkbench/plugin/RunPattern.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

constexpr char kDialogTitle[] = "Clean Scanner";
constexpr char kCleanText[] =
    "Please clean scanner and click OK when done.\n\n"
    "You must spend at least 10 seconds cleaning before OK button becomes available.";

// Atomic because the dialog body reads it on the Qt application's thread, which need not be the
// thread that sets it.
std::atomic<int> g_tickIntervalMs{1000};

QString Label(int stringId) { return QString::fromStdString(CheckbenchString(stringId)); }

}  // namespace

CDialogCleanScanner::CDialogCleanScanner(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle(kDialogTitle);
    m_text = new QLabel(kCleanText, this);
    m_text->setObjectName(QString::number(kTextId));
    m_text->setWordWrap(true);
    m_button = new QPushButton(Label(kOkLabelString), this);
    m_button->setObjectName(QString::number(kButtonId));
    m_button->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    connect(m_button, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
}

CDialogCleanScanner::~CDialogCleanScanner() { StopCleanTimer(); }

int CDialogCleanScanner::DoModal()
{
    OnInitDialog();
    return exec();
}

void CDialogCleanScanner::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_iCount = 0;
    SetDone(false);
    // The interval is read here, so a change to m_timerIntervalMs must come before DoModal.
    StartCleanTimer();
}

void CDialogCleanScanner::OnTimer(int timerId)
{
    // A tick that arrives after the stop is dropped through m_uTimer. Without a scanner nothing is
    // ever counted, so the button stays at Cancel.
    if (timerId != kTimerId || m_uTimer == 0 || m_pScanner == nullptr)
        return;
    uint32_t sensors = 0;
    if (m_pScanner->Ghost().GetRealSensors(sensors) != 0)
        return;  // a failed read neither counts nor stops the cleaning
    if ((sensors & kCleaningSensorBit) == 0)
        ++m_iCount;
    // With 10 as the limit, the tenth counted tick gives 10 > 10 and goes on; the eleventh ends
    // the cleaning. Stopping the timer then keeps the done state even if the scanner leaves the
    // cleaning position.
    if (m_iCount > kCleaningSecondsNeeded) {
        SetDone(true);
        StopCleanTimer();
    }
}

void CDialogCleanScanner::OnOK()
{
    StopCleanTimer();
    if (m_bDone)
        accept();
    else
        reject();
}

void CDialogCleanScanner::SetDone(bool done)
{
    m_bDone = done ? 1 : 0;
    m_button->setText(Label(done ? kOkLabelString : kCancelLabelString));
}

void CDialogCleanScanner::StartCleanTimer()
{
    m_timer.setInterval(m_timerIntervalMs);
    m_timer.start();
    m_uTimer = kTimerId;
}

void CDialogCleanScanner::StopCleanTimer()
{
    m_timer.stop();
    m_uTimer = 0;
}

void CDialogCleanScanner::done(int result)
{
    // Escape and the close box end here too: no read once the dialog is gone.
    StopCleanTimer();
    QDialog::done(result);
}

std::string* CTestItemCleanScanner::GetName() { return new std::string(CheckbenchString(kCleanScannerTitleString)); }

QlnResult CTestItemCleanScanner::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = CheckbenchString(kCleanScannerTitleString);
    run.refeedPaper = false;
    return RunCheckbenchItem(scannerHandle, run, [](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        CDialogCleanScanner dialog;
        dialog.m_timerIntervalMs = g_tickIntervalMs.load();
        dialog.SetScanner(scanner.get());
        // Both conditions are needed: Escape after the button has turned to OK still ends as
        // rejected and gives the error.
        const bool ok = dialog.DoModal() == QDialog::Accepted && dialog.IsDone();
        return ok ? 0 : ToQlnResult(kCleanScannerFailed);
    });
}

void CTestItemCleanScanner::SetTickIntervalForTesting(int ms) { g_tickIntervalMs = ms; }

std::unique_ptr<BaseTestItem> MakeCleanScannerItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CTestItemCleanScanner);
}

}  // namespace qln::checkbench

/*
 * Asks for confirmation, starts the erase of the scanner's parameter blocks and shows its
 * progress. The erase reports through static callbacks that only store numbers in atomics, and a
 * timer on the GUI thread polls these to move the bar. When the remaining count reaches 0, a short
 * pause follows, after which the dialog closes on success or shows the error and allows another
 * try.
 */
#include "calibrate/ErasePMBDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "calibrate/CalibrateTexts.h"
#include "errors/ErrorTables.h"

namespace qln::calibrate {

namespace {
constexpr int kEraseFailedError = 1033;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// No is the default button, so a bare Enter does not confirm the erase.
bool AskWithMessageBox(QWidget* owner, const QString& title, const QString& text) {
    return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}
}  // namespace

// Builds the general failure line and adds the specific reason in brackets, unless the result is
// that general error itself, which would only repeat the line. A code without a text counts as
// empty.
std::string EraseFailureText(int32_t resultCode) {
    const char* failed = TestSuiteErrorText(kEraseFailedError);
    std::string text = failed ? failed : "";
    if (ToQlnResult(resultCode) != ToQlnResult(kEraseFailedError)) {
        // The low 16 bits are the index into the error texts: 0x8004040A looks up 0x040A, which is
        // 1034.
        const char* detail = TestSuiteErrorText(static_cast<int>(static_cast<uint32_t>(resultCode) & 0xFFFFu));
        text += "\n(";
        text += detail ? detail : "";
        text += ")";
    }
    return text;
}

// Takes over the settings of the calibration run but directs result and progress to this dialog.
// The block carries a raw pointer to the dialog, so both must stay alive for as long as the erase
// can report.
CErasePMBDlg::CErasePMBDlg(const StartParams& calibration, ErasePMBEntry erase, QWidget* parent)
    : QDialog(parent), m_erase(erase), m_confirm(AskWithMessageBox) {
    m_block.program = calibration.program;
    m_block.logFolder = calibration.logFolder;
    m_block.section = calibration.section;
    m_block.scannerId = calibration.scannerId;
    m_block.onQuestion = calibration.onQuestion;
    m_block.onText = calibration.onText;
    m_block.onWarmUp = calibration.onWarmUp;
    m_block.onTaskError = calibration.onTaskError;
    m_block.kind = calibration.kind;
    m_block.reserveScanner = calibration.reserveScanner;
    m_block.keepLogFolder = calibration.keepLogFolder;
    m_block.brandIndex = calibration.brandIndex;
    m_block.onResult = &CErasePMBDlg::OnResult;
    m_block.onProgress = &CErasePMBDlg::OnProgress;
    m_block.user = this;

    setWindowTitle(Q(CalibrateText(kTextEraseTitle)));
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_icon = new QLabel(this);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(300);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_start = new QPushButton(QStringLiteral("Start"), this);

    auto* top = new QHBoxLayout;
    top->addWidget(m_icon, 0, Qt::AlignTop);
    top->addWidget(m_text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_start);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerPeriodMs);
    connect(m_timer, &QTimer::timeout, this, &CErasePMBDlg::OnTimer);
    // The pause after the last report keeps the full bar in view for a
    // second without stopping the GUI thread.
    m_endPause = new QTimer(this);
    m_endPause->setSingleShot(true);
    m_endPause->setInterval(kEndPauseMs);
    connect(m_endPause, &QTimer::timeout, this, &CErasePMBDlg::OnEndPause);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_start, &QPushButton::clicked, this, &CErasePMBDlg::OnStart);
    m_close->setEnabled(true);
    m_start->setEnabled(true);
}

CErasePMBDlg::~CErasePMBDlg() = default;

bool CErasePMBDlg::TimerActive() const { return m_timer->isActive(); }

void CErasePMBDlg::OnResult(void* user, int32_t code) { static_cast<CErasePMBDlg*>(user)->m_result.store(code); }

// Values count down, and the first one also sets the total while that is still negative. Reports
// of 8, 6 and 0 give a total of 8 and bar positions 0, 2 and 8.
void CErasePMBDlg::OnProgress(void* user, int32_t value) {
    auto* self = static_cast<CErasePMBDlg*>(user);
    if (self->m_total.load() < 0)
        self->m_total.store(value);
    self->m_remaining.store(value);
}

void CErasePMBDlg::OnStart() {
    // Declining also ends in accept(), just as a successful erase does, so the dialog code does
    // not tell the caller which of them happened.
    if (!m_confirm(this, Q(CalibrateText(kTextEraseTitle)), Q(CalibrateText(kTextEraseQuestion)))) {
        accept();
        return;
    }
    // A new try starts from "no report yet": the last try's final 0 would
    // otherwise end it at the first tick.
    m_remaining.store(-1);
    m_result.store(0);
    m_text->clear();
    m_timer->start();
    m_close->setEnabled(false);
    m_start->setEnabled(false);
    // Comes last because the callbacks may write the counters as soon as the erase runs; resetting
    // them afterwards could wipe out a report.
    if (m_erase)
        m_erase(&m_block);
}

// Runs on the GUI thread, which is why widgets are updated here and not in the callbacks.
void CErasePMBDlg::OnTimer() {
    const int total = m_total.load();
    if (m_progress->maximum() != total)
        m_progress->setRange(0, total);
    // Before the first report remaining is -1: the position lies above the
    // range and the bar shows full.
    const int32_t remaining = m_remaining.load();
    m_position = total - remaining;
    // With a total of 8 and no report yet, the position is 8 - (-1) = 9 and is cut to 8.
    m_progress->setValue(m_position > total ? total : m_position);
    if (remaining == 0 && !m_endPause->isActive()) {
        m_timer->stop();
        m_endPause->start();
    }
}

void CErasePMBDlg::OnEndPause() {
    m_close->setEnabled(true);
    m_start->setEnabled(true);
    // Read after the pause, so a result stored later than the last progress report still counts.
    const int32_t result = m_result.load();
    if (result == 0) {
        accept();
        return;
    }
    // The dialog stays open with both buttons enabled, so the user can read the reason and press
    // Start again.
    m_text->setText(Q(EraseFailureText(result)));
}

}  // namespace qln::calibrate

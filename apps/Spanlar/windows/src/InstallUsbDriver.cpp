/*
 * Asks whether to set up the scanner's USB driver and, on Yes, checks the USB installation in the
 * background; nothing here installs anything itself. CInstallUsbDriver owns a CUsbInstallRun and
 * hands itself over as the window to lock. Start puts the check on its own thread, a timer polls
 * for the result, and OnTimer then unlocks the window, logs, shows the outcome and emits Finished.
 * The dialog stores that outcome and closes.
 */
#include "spanlar/windows/InstallUsbDriver.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"

namespace qln::spanlar {

std::string UsbCheckResultText(const UsbCheckReport& report) {
    if (report.Installed())
        return AppString(2030);
    // The other platform's text names its device manager; here the items
    // themselves say what to do.
    return "57-22\nThe scanner USB driver is not installed completely:\n" + report.MissingText();
}

CUsbInstallRun::CUsbInstallRun(QWidget* window, Check check, QObject* parent)
    : QObject(parent), m_window(window), m_check(std::move(check)) {
    // An empty Check would throw when called, so the standard check with default options takes its
    // place.
    if (!m_check)
        m_check = [] { return CheckUsbInstallation(UsbCheckOptions{}); };
    m_timer = new QTimer(this);
    m_timer->setInterval(kUsbInstallTickMs);
    connect(m_timer, &QTimer::timeout, this, &CUsbInstallRun::OnTimer);
}

// valid() is false before Start and again once OnTimer has taken the result; waiting on such a
// future is undefined, hence the test.
CUsbInstallRun::~CUsbInstallRun() {
    // The check is bounded (30 s per systemctl run); its thread is waited for.
    if (m_result.valid())
        m_result.wait();
}

void CUsbInstallRun::Start() {
    if (m_running)
        return;
    m_running = true;
    // Disabling the window disables its child buttons too, so neither Yes nor No can be clicked
    // during the run.
    if (m_window)
        m_window->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The async policy is needed: a deferred task would never report ready to the zero-second poll
    // in OnTimer, and the timer would tick forever.
    m_result = std::async(std::launch::async, m_check);
    m_timer->start();
}

void CUsbInstallRun::OnTimer() {
    if (!m_running || m_result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    // Timer and flag are cleared before get(), which empties the future: a later tick must not
    // poll it again.
    m_timer->stop();
    m_running = false;
    QApplication::restoreOverrideCursor();
    const UsbCheckReport report = m_result.get();
    for (const std::string& line : UsbCheckLogLines(report))
        CoreLog(line);
    if (m_window) {
        m_window->setEnabled(true);
        m_window->raise();
        m_window->activateWindow();
    }
    op::Prompt prompt;
    prompt.caption = m_window ? m_window->windowTitle().toStdString() : AppString(37);
    prompt.text = UsbCheckResultText(report);
    prompt.icon = op::Icon::Warning;
    op::Ask(prompt);
    // Sent after the prompt is answered, because the receiving dialog closes on it.
    emit Finished(report.Installed());
}

CInstallUsbDriver::CInstallUsbDriver(QWidget* parent, CUsbInstallRun::Check check) : QDialog(parent) {
    setWindowTitle(QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Spanlar")
                                                                    : QApplication::applicationDisplayName());
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto* text = new QLabel(QString::fromStdString(AppString(1245)), this);
    auto* question = new QLabel(QStringLiteral("Install the scanner driver now?"), this);
    m_yes = new QPushButton(QStringLiteral("Yes"), this);
    m_yes->setCursor(Qt::PointingHandCursor);
    m_no = new QPushButton(QStringLiteral("No"), this);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(text);
    texts->addWidget(question);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_yes);
    buttons->addWidget(m_no);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    m_run = new CUsbInstallRun(this, std::move(check), this);
    connect(m_yes, &QPushButton::clicked, this, &CInstallUsbDriver::OnYes);
    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog is accepted whatever the check found, so Accepted means only that the check ran;
    // m_installed holds its outcome.
    connect(m_run, &CUsbInstallRun::Finished, this, [this](bool installed) {
        m_installed = installed;
        accept();
    });
}

void CInstallUsbDriver::OnYes() {
    // Yes stays disabled when the run enables the dialog again, since Qt keeps a child's own
    // disabled state.
    m_yes->setEnabled(false);
    m_run->Start();
}

}  // namespace qln::spanlar

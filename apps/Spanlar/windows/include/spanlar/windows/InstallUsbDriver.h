// The prompt for a connected USB scanner that this user cannot reach yet
// (dialog 260), and the installation check it runs: the check's systemctl
// runs happen on a thread of their own, watched every 100 ms (timer 1234)
// with the parent disabled, and the user is told what is missing and what to
// do, or that the driver is installed.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <future>

#include "spanlar/windows/UsbDriverCheck.h"

class QLabel;
class QPushButton;
class QTimer;

namespace qln::spanlar {

inline constexpr int kTimerUsbInstall = 1234;
inline constexpr int kUsbInstallTickMs = 100;

// The message after a check: 2030 when installed, else "57-22\n" and the
// failure text with the missing items and what to do for each.
std::string UsbCheckResultText(const UsbCheckReport& report);

// Runs the check off the user-interface thread and reports once, on it.
class CUsbInstallRun : public QObject {
    Q_OBJECT
public:
    using Check = std::function<UsbCheckReport()>;
    // `window` is disabled while the check runs (may be null).
    CUsbInstallRun(QWidget* window, Check check, QObject* parent = nullptr);
    ~CUsbInstallRun() override;
    void Start();
    bool Running() const { return m_running; }
    // One look of timer 1234 (public for tests).
    void OnTimer();

signals:
    // The result box has been shown; `installed` is the check's answer.
    void Finished(bool installed);

private:
    QPointer<QWidget> m_window;
    Check m_check;
    std::future<UsbCheckReport> m_result;
    QTimer* m_timer = nullptr;
    bool m_running = false;
};

class CInstallUsbDriver : public QDialog {
    Q_OBJECT
public:
    explicit CInstallUsbDriver(QWidget* parent = nullptr, CUsbInstallRun::Check check = {});
    QPushButton* YesButton() const { return m_yes; }
    QPushButton* NoButton() const { return m_no; }
    CUsbInstallRun& Run() { return *m_run; }
    bool LastInstalled() const { return m_installed; }

private:
    void OnYes();
    QPushButton* m_yes;
    QPushButton* m_no;
    CUsbInstallRun* m_run;
    bool m_installed = false;
};

}  // namespace qln::spanlar

// The server's only window: the shared scanner, the listener's status, the
// connected client hosts, the TCP and detection ports. A one-second timer
// drives the supervision; closing the window hides it.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include "remote/supervisor.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace qln::remote {

class CRemoteScanServerDlg : public QDialog {
    Q_OBJECT
public:
    // confirm: asks the user a yes/no question (a message box; tests answer it).
    CRemoteScanServerDlg(CServerSupervisor& supervisor, std::function<bool(const QString&)> confirm = nullptr,
                         QWidget* parent = nullptr);
    ~CRemoteScanServerDlg() override;

    // The window's end: stops the timer and everything it supervises.
    void Shutdown();
    void Tick() { OnTimer(); }
    bool ShutDown() const { return m_shutDown; }

    // Controls, for tests and the accessibility tree.
    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* statusEdit() const { return m_status; }
    QSpinBox* portSpin() const { return m_port; }
    QSpinBox* detectionPortSpin() const { return m_detectionPort; }
    QCheckBox* detectionCheck() const { return m_detection; }
    QListWidget* clientList() const { return m_clients; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* stopButton() const { return m_stop; }
    QTimer& timer() { return m_timer; }

Q_SIGNALS:
    void finishedProgram();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override { hide(); }

private:
    void OnTimer();
    void OnApply();
    void OnStop();
    void OnAbout();

    CServerSupervisor& m_supervisor;
    std::function<bool(const QString&)> m_confirm;
    QTimer m_timer;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_status = nullptr;
    QSpinBox* m_port = nullptr;
    QSpinBox* m_detectionPort = nullptr;
    QCheckBox* m_detection = nullptr;
    QListWidget* m_clients = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_apply = nullptr;
    bool m_portChanged = false;
    bool m_detectionChanged = false;
    bool m_shutDown = false;
};

}  // namespace qln::remote

// The server's only window: the shared scanner, the listener's status, the
// connected client hosts, the TCP and detection ports. A one-second timer
// drives the supervision; closing the window hides it.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

#include "remote/program_language.h"
#include "remote/supervisor.h"

class QCheckBox;
class QIcon;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace qln::remote {

// The desktop entry of the window (and the name of its icon).
inline constexpr char kRemoteDesktopName[] = "spanlar-remote";
// The window's icon: the theme's, else the same picture drawn.
QIcon RemoteWindowIcon();

// The About box: "About <name>", the product line and the program's file version.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const AboutTexts& texts, QWidget* parent = nullptr);
    QLabel* productLabel() const { return m_product; }
    QLabel* fileVersionLabel() const { return m_fileVersion; }

private:
    QLabel* m_product = nullptr;
    QLabel* m_fileVersion = nullptr;
};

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
    // The About box's texts (the installed product's name and version).
    void SetAboutTexts(AboutTexts texts) { m_about = std::move(texts); }
    const AboutTexts& aboutTexts() const { return m_about; }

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
    AboutTexts m_about = MakeAboutTexts({}, {});
};

}  // namespace qln::remote

// The settings window "Spanlar Service Setup": the trace level of the running
// service. The logic lives in CSettingsModel (no widgets); the dialog only
// shows it.
#pragma once
#include <QDialog>
#include <functional>
#include <string>

class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;

namespace usbservice {

class CSettingsModel {
public:
    // True when the service's reply event is there (the service runs).
    static bool ServiceRunning();
    // The edit's first text: the block's trace level when 0..4, else "0".
    static std::string InitialText();
    // Writes atoi(text) into the block when it is 0..4; false when nothing was written.
    static bool ApplyTraceLevel(const std::string& text);
    // The restart of the service with "-t:" and up to four characters of the edit.
    static std::vector<std::string> RestartArguments(const std::string& text);
    // What the window says after a restart: systemctl's exit status (-1: it
    // could not be started).
    static std::string RestartResultText(int systemctlStatus);
};

// The desktop entry of the settings window (and the name of its icon).
inline constexpr char kSettingsDesktopName[] = "spanlar-service-settings";
QIcon SettingsWindowIcon();

class CSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `restart` restarts the service (systemctl) and gives its exit status;
    // the window shows what came of it. Tests pass their own.
    explicit CSettingsDialog(std::function<int(const std::string&)> restart, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* restartButton() const { return m_restart; }
    QLabel* resultLabel() const { return m_result; }

private:
    void Apply();
    QLineEdit* m_edit;
    QPushButton *m_ok, *m_cancel, *m_apply, *m_restart;
    QLabel* m_result;
    std::function<int(const std::string&)> m_restartFn;
};

int RunSettingsWindow(int argc, char** argv);

}  // namespace usbservice

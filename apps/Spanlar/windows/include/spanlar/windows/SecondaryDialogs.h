// The small dialogs of the scanning application: About, the survey prompt,
// the export progress, the sharing confirmation, the removal of network
// scanners, the scanner library's global table, the scanner passwords and
// the scanner clock question. Object names are the control ids.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;

namespace qln::lowlevel {
class CSettingsIni;
}

namespace qln::spanlar {

inline constexpr int kTimerSurveyFocus = 4711;
inline constexpr int kTimerGlobalTable = 911;
inline constexpr int kPasswordMaxLength = 16;
inline constexpr char kDefaultSurveyUrl[] = "https://www.qln.example.com/survey";

// The survey address: [General] SurveyUrl of Settings.ini, else the default.
std::string SurveyUrl();

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // productName, version: the installed product's; fileVersion: the program's own.
    CAboutDlg(QWidget* parent, const std::string& productName, const std::string& version,
              const std::string& fileVersion);
    QLabel* VersionLine() const { return m_version; }
    QLabel* BuildLine() const { return m_build; }

private:
    QLabel* m_version = nullptr;
    QLabel* m_build = nullptr;
};

class CDlgSurvey : public QDialog {
    Q_OBJECT
public:
    // openPage: opens the address (null: the user's preferred program).
    explicit CDlgSurvey(QWidget* parent, std::function<void(const std::string&)> openPage = {});
    int Choice() const { return m_choice; }
    void SetChoice(int choice);
    void OnTimer(int id);
    void accept() override;
    QTimer* FocusTimer() const { return m_timer; }

private:
    int m_choice = 1;
    QTimer* m_timer = nullptr;
    QRadioButton* m_radio[3] = {nullptr, nullptr, nullptr};
    std::function<void(const std::string&)> m_open;
};

class ESP_Dialog : public QDialog {
    Q_OBJECT
public:
    explicit ESP_Dialog(QWidget* parent = nullptr);
    void StepIt();
    QProgressBar* Progress() const { return m_progress; }
    void reject() override { hide(); }

private:
    QProgressBar* m_progress = nullptr;
};

class CConfirmShareDlg : public QDialog {
    Q_OBJECT
public:
    CConfirmShareDlg(QWidget* parent, std::string currentShared, std::string newShared);
    QString Text() const;

private:
    std::string m_current, m_new;
    QLabel* m_text = nullptr;
};

class CRemoveNetworkScannerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRemoveNetworkScannerDlg(QWidget* parent = nullptr);
    ~CRemoveNetworkScannerDlg() override;
    QListWidget* List() const { return m_list; }
    QPushButton* OkButton() const { return m_ok; }
    void OnSelectionChanged();
    void OnDoubleClick();
    void accept() override;
    int RememberedSelection() const { return m_remembered; }

private:
    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    std::unique_ptr<qln::lowlevel::CSettingsIni> m_ini;
    int m_lastCount = 0;
    int m_remembered = -1;
};

class CGlobalTableDlg : public QDialog {
    Q_OBJECT
public:
    // dump, usb3: the scanner library's calls (null: the binding's).
    explicit CGlobalTableDlg(QWidget* parent = nullptr, std::function<bool(char*, int)> dump = {},
                             std::function<bool(int)> usb3 = {});
    void Fill();
    void OnTimer(int id);
    QTableWidget* Table() const { return m_table; }
    QTimer* RefreshTimer() const { return m_timer; }

private:
    QTableWidget* m_table = nullptr;
    QTimer* m_timer = nullptr;
    std::function<bool(char*, int)> m_dump;
    std::function<bool(int)> m_usb3;
};

class CScannerPasswordEnterDlg : public QDialog {
    Q_OBJECT
public:
    explicit CScannerPasswordEnterDlg(QWidget* parent = nullptr);
    const std::string& Password() const { return m_password; }
    QLineEdit* Edit() const { return m_edit; }
    void accept() override;

private:
    std::string m_password;
    QLineEdit* m_edit = nullptr;
};

class CScannerPasswordChangeDlg : public QDialog {
    Q_OBJECT
public:
    // setPassword: the scanner has no password yet (the old one is not asked).
    CScannerPasswordChangeDlg(QWidget* parent, bool setPassword);
    const std::string& OldPassword() const { return m_old; }
    const std::string& NewPassword() const { return m_new; }
    const std::string& ConfirmPassword() const { return m_confirm; }
    QLineEdit* OldEdit() const { return m_oldEdit; }
    QLineEdit* NewEdit() const { return m_newEdit; }
    QLineEdit* ConfirmEdit() const { return m_confirmEdit; }
    QLabel* OldLabel() const { return m_oldLabel; }
    void accept() override;

private:
    std::string m_old, m_new, m_confirm;
    bool m_setMode = false;
    QLineEdit* m_oldEdit = nullptr;
    QLineEdit* m_newEdit = nullptr;
    QLineEdit* m_confirmEdit = nullptr;
    QLabel* m_oldLabel = nullptr;
};

class CSyncScannerTimeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSyncScannerTimeDlg(QWidget* parent = nullptr);
    // true: synchronise (Yes), false: keep (No).
    static bool AskSynchronise(QWidget* parent);
};

// The password questions of the core (entry and change), shown modally.
// false: cancelled.
bool AskScannerPassword(QWidget* parent, std::string& password);
bool AskScannerPasswordChange(QWidget* parent, bool setPassword, std::string& oldPassword,
                              std::string& newPassword);

}  // namespace qln::spanlar

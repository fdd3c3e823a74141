// The add-scanner wizard's five pages: welcome with the driver check,
// connection hint, scanner selection (with its greying list and the advanced
// dialog), sleep settings and completion. Their decisions are in
// WizardRules.h; here are the controls and the steps around them.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <functional>
#include <memory>

#include "spanlar/windows/AddScannerWizard.h"
#include "spanlar/windows/WizardRules.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qln::lowlevel {
class CSettingsIni;
}

namespace qln::spanlar {

class CNetworkScannerSearch;
class CAdvancedScannerInstallationDlg;

inline constexpr int kTimerSelectionChange = 123;
inline constexpr int kTimerRefresh = 124;
inline constexpr int kSelectionChangeMs = 100;
inline constexpr int kRefreshWhileEmptyMs = 2000;

// Welcome (dialog 200).
class CWizardPage1 : public CWizardPageBase {
    Q_OBJECT
public:
    explicit CWizardPage1(CAddScannerWizard* sheet);
    void OnSetActive() override;
    bool validatePage() override;  // the Next
    // Button 1233: the USB installation check with the sheet disabled and
    // its Next and Cancel off until the answer is shown.
    QPushButton* InstallButton() const { return m_install; }
    void OnInstallDriver();
    CUsbInstallRun* InstallRun() const { return m_run; }
    QLabel* FoundText() const { return m_found; }
    QLabel* DriverText() const { return m_driver; }
    QCheckBox* DoNotRunBox() const { return m_doNotRun; }
    QLabel* TitleText() const { return m_title; }

private:
    QLabel* m_title;
    QLabel* m_found;
    QString m_foundTemplate;
    QLabel* m_driver;
    QPushButton* m_install;
    QCheckBox* m_doNotRun;
    bool m_buttonMarked = false;
    CUsbInstallRun* m_run = nullptr;
};

// Connection hint (dialog 201).
class CWizardPage2 : public CWizardPageBase {
    Q_OBJECT
public:
    explicit CWizardPage2(CAddScannerWizard* sheet);
    void AddToWizard() override { AddSelf(); }
    void OnSetActive() override;
    bool validatePage() override;  // the Next

private:
    bool m_selectionAdded = false;
};

// The selection page's list: lines that cannot be chosen in the palette's
// disabled text colour, the text 4 pixels in.
class COwnerDrawListBox : public QListWidget {
    Q_OBJECT
public:
    explicit COwnerDrawListBox(QWidget* parent = nullptr);
    // The record of a line (null when it has none).
    const ScannerListItem* Record(int row) const;
    void SetLines(const ScannerLines& lines, int itemHeight);
    void InsertLine(int row, const ScannerListItem& line, int itemHeight);
    const ScannerLines& Lines() const { return m_lines; }
    int FindItemText(int start, const std::string& text) const { return spanlar::FindItemText(m_lines, start, text); }
    static int CompareItem(const ScannerListItem& a, const ScannerListItem& b) { return spanlar::CompareItem(a, b); }

private:
    ScannerLines m_lines;
};

class CScannerLineDelegate : public QStyledItemDelegate {
public:
    explicit CScannerLineDelegate(COwnerDrawListBox* list) : QStyledItemDelegate(list), m_list(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // DrawItem: one line from its record.
    void DrawItem(QPainter* painter, const QStyleOptionViewItem& option, const ScannerListItem& line) const;

private:
    COwnerDrawListBox* m_list;
};

// What the selection page reaches outside the program: the tests put in
// their own.
struct SelectionServices {
    // Settings.ini (null: the program's own).
    lowlevel::CSettingsIni* settings = nullptr;
    // The network search (null: CNetworkScannerSearch::Search).
    std::function<void(CNetworkScannerSearch&)> search;
    // The ICMP echo (null: PingAddress).
    std::function<bool(const std::string&, uint32_t)> ping;
    // The library's answer whether the scanner at this entry is supported
    // (null: scanSupportStatus, supported when the library has no such entry).
    std::function<bool(int)> supportStatus;
    // The connection's speed test (null: the device's).
    std::function<int(CScannerDevice&)> speedTest;
    // Shows the advanced dialog (null: modally); true on OK.
    std::function<bool(CAdvancedScannerInstallationDlg&)> runAdvanced;
};

// Scanner selection (dialog 202): a commit page, nothing after it goes back.
class CWizardPage3 : public CWizardPageBase {
    Q_OBJECT
public:
    explicit CWizardPage3(CAddScannerWizard* sheet);
    ~CWizardPage3() override;
    void AddToWizard() override;
    void OnSetActive() override;
    bool validatePage() override;  // the Next
    void cleanupPage() override;   // the Back
    bool OnQueryCancel() override;

    void Refresh();
    void OnSelectionChange();
    void OnDoubleClick();
    void OnInformation();
    void OnAdvanced();
    void OnTimer(int id);
    // Restores the detection port the page found (Back and Cancel).
    void RestoreDetectionPort();

    void StoreRemoteScanner(const ScannerListItem& line);
    void ForgetRemoteScanner(const std::string& ip, const std::string& serial);

    SelectionServices& Services() { return m_services; }
    COwnerDrawListBox* List() const { return m_list; }
    QLabel* SelectText() const { return m_select; }
    QLabel* StatusText() const { return m_status; }
    QPushButton* RefreshButton() const { return m_refresh; }
    QPushButton* AdvancedButton() const { return m_advanced; }
    CNetworkScannerSearch* Search() const { return m_search.get(); }
    bool TimerActive(int id) const;
    int SavedDetectionPort() const { return m_savedDetectionPort; }
    bool LocalScannerFound() const { return m_localScannerFound; }
    int ItemHeight() const { return m_itemHeight; }
    bool isComplete() const override;

private:
    lowlevel::CSettingsIni& Settings();
    void SetNextEnabled(bool enabled);

    SelectionServices m_services;
    std::unique_ptr<lowlevel::CSettingsIni> m_ownSettings;
    COwnerDrawListBox* m_list;
    QLabel* m_select;
    QLabel* m_status;
    QPushButton* m_refresh;
    QPushButton* m_advanced;
    std::unique_ptr<CNetworkScannerSearch> m_search;
    bool m_firstActivation = true;
    bool m_localScannerFound = false;
    bool m_nextEnabled = false;
    int m_savedDetectionPort = 0;
    int m_itemHeight = 0;
    QTimer m_selectionTimer;
    QTimer m_refreshTimer;
};

// Sleep settings (dialog 220).
class CWizardPage4 : public CWizardPageBase {
    Q_OBJECT
public:
    explicit CWizardPage4(CAddScannerWizard* sheet);
    void AddToWizard() override;
    bool OnQueryCancel() override;
    void OnSetActive() override;
    bool validatePage() override;  // the Next
    // The add operation's steps 1-5 on the sheet's device.
    SleepDecision Decide();
    void OnRadio(bool sleepAfter);

    int InitialMinutes() const { return m_initialMinutes; }
    bool SleepEnabled() const { return m_sleepEnabled; }
    QLabel* Text() const { return m_text; }
    QRadioButton* SleepAfter() const { return m_sleepAfter; }
    QRadioButton* DoNotSleep() const { return m_doNotSleep; }
    QSpinBox* Minutes() const { return m_minutes; }
    QLabel* MinutesLabel() const { return m_minutesLabel; }

private:
    QLabel* m_text;
    QRadioButton* m_sleepAfter;
    QRadioButton* m_doNotSleep;
    QSpinBox* m_minutes;
    QLabel* m_minutesLabel;
    int m_initialMinutes = kSleepDefaultMinutes;
    bool m_sleepEnabled = true;
};

// Completion (dialog 203).
class CWizardPage10 : public CWizardPageBase {
    Q_OBJECT
public:
    explicit CWizardPage10(CAddScannerWizard* sheet);
    void AddToWizard() override { AddSelf(); }
    void OnSetActive() override;
    QLabel* Text() const { return m_text; }
    QLabel* TitleText() const { return m_title; }

private:
    QLabel* m_title;
    QLabel* m_text;
    QString m_template;
};

}  // namespace qln::spanlar

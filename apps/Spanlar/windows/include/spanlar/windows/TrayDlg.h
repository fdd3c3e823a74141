// The scanning application's main window: the sheet of its pages behind the
// notification-area icon, with the scanner selector above them.
#pragma once

#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_list.h"
#include "spanlar/AppInfo.h"
#include "spanlar/ScannerReadThread.h"
#include "spanlar/TrayWindowPort.h"
#include "spanlar/windows/StatusEvaluation.h"
#include "spanlar/windows/SystemTray.h"
#include "spanlar/windows/TrayPages.h"

class QComboBox;
class QShortcut;
class QLabel;
class QToolButton;
class QMenu;

namespace qln::spanlar {

class CHelpDlg;
class ESP_Dialog;

// A one-touch application of the registry: the companion record and the
// command texts of the four buttons (1 print, 2 scan, 3 e-mail, 4 start).
struct VedEruruApp {
    AppRecord record;
    std::string emailCommand, scanCommand, printCommand, startCommand;
    const std::string& CommandOf(int buttonType) const;
};

// Commands of the window.
inline constexpr int kCmdFirstStep = 104;
inline constexpr int kCmdRefresh = 103;
inline constexpr int kCmdRescanAll = 32811;
inline constexpr int kCmdOk = 1;
inline constexpr int kCmdCancel = 2;
inline constexpr int kCmdApply = 12321;
// Private system commands.
inline constexpr int kSysExit = 32780;
inline constexpr int kSysReleaseNote = 32781;
inline constexpr int kSysService = 32782;
inline constexpr int kSysExportService = 32784;
inline constexpr int kSysHelp = 32786;
inline constexpr int kSysShow = 32787;
inline constexpr int kSysBringForward = 32788;
inline constexpr int kSysCalibrate = 32789;
inline constexpr int kSysHelpTopic = 32790;
inline constexpr int kSysAbout = 57664;
inline constexpr int kToastActionCalibrate = 17;
// Timers of the window.
inline constexpr int kTimerPoll = 7654;
inline constexpr int kTimerService = 7669;
inline constexpr int kTimerScannerCheck = 7671;
inline constexpr int kTimerResume = 7673;
inline constexpr int kTimerUpdater = 7674;
inline constexpr int kTimerUsbDriver = 7675;
// Linux forms: the device lists' comparison and the look for a tray.
inline constexpr int kTimerDeviceWatch = 7690;
inline constexpr int kTimerTrayCheck = 7691;
// The steps of the support package export (500 ms while the raw dump runs,
// 100 ms while the support package is made).
inline constexpr int kTimerExport = 7692;
inline constexpr uint64_t kRawDumpLimitMs = 120000;
// The session-bus signal a running one-touch application may follow.
inline constexpr char kButtonEventPath[] = "/org/qln/Spanlar";
inline constexpr char kButtonEventInterface[] = "org.qln.Spanlar";
inline constexpr char kButtonEventSignal[] = "ButtonEvent";
inline constexpr uint32_t kDeviceWatchMs = 2000;
inline constexpr uint32_t kTrayCheckMs = 5000;
// Power events of the power-broadcast message.
inline constexpr int kPowerQuerySuspend = 0;
inline constexpr int kPowerQueryStandby = 1;
inline constexpr int kPowerSuspend = 4;
inline constexpr int kPowerStandby = 5;
inline constexpr int kPowerResumeCritical = 6;
inline constexpr int kPowerResumeSuspend = 7;
inline constexpr int kPowerResumeStandby = 8;
inline constexpr int kPowerResumeAutomatic = 18;
inline constexpr int kDeviceNodesChanged = 7;
// The registry key of the polling values (below HKEY_CURRENT_USER).
inline constexpr char kSpanlarUserKey[] = "Software\\Qln\\Spanlar\\";

// Where suspend and resume of the computer come from: logind's
// PrepareForSleep on the system bus in the program.
class IPowerEventSource {
public:
    virtual ~IPowerEventSource() = default;
    // false (a log line) without a system bus.
    virtual bool Listen(std::function<void(bool suspending)> sink) = 0;
};
std::unique_ptr<IPowerEventSource> CreateLogindPowerSource();

// The scanner list as the poll cycle takes it: the core's reader thread in
// the program, a list of the test's own in tests.
class IScannerListSource {
public:
    virtual ~IScannerListSource() = default;
    virtual CScannerList* GetScannerList(bool force) = 0;
    virtual bool IsRebuilding() const = 0;
    virtual void Resume() = 0;
    virtual void QueueButtonEvent(int scannerNumber, int code) = 0;
};

// What the window needs from outside that tests replace.
struct TrayDlgSeams {
    std::unique_ptr<ITrayShell> shell;                  // null: the Qt tray icon
    std::unique_ptr<IScannerMessageSource> messages;    // null: the session bus
    std::unique_ptr<IPowerEventSource> power;           // null: logind
    int oemType = -2;                                   // -2: the installed product's
    std::string libraryPath;                            // the scanner library (empty: none known)
    std::string helpFile;                               // the help file (empty: none)
    std::function<int()> detectUsbScanner;              // null: DetectUsbScanner
    // The pages (null: the plain ones).
    std::function<std::unique_ptr<CTrayPage0>()> makeStatusPage;
    std::function<std::unique_ptr<CTrayPage5>()> makeNetworkPage;
    bool startReader = true;
    // The poll cycle's scanner list (null: the reader thread's; not owned).
    IScannerListSource* listSource = nullptr;
    // Wall-clock seconds (null: the platform clock).
    std::function<double()> seconds;
    // The scanner's service identification (null: the device's own read).
    std::function<int(CScannerDevice*, std::string*)> readServiceId;
    // Whether the window is the active one (null: Qt's answer).
    std::function<bool()> windowActive;
    // The network search with the update of the installed network scanners,
    // run when Settings.ini lists some; `searches` is how many searches may
    // run until one finds a scanner (null: CNetworkScannerSearch over the
    // computer's adapters).
    std::function<void(int searches)> networkSearch;
    // Whether the USB scanner installation is complete (null: the check).
    std::function<bool()> usbInstalled;
};

// The polling values as read, after their clamping and fall-back.
struct PollingSettings {
    uint32_t pollIntervalMs = 1000;
    uint32_t clockCheckIntervalMs = 120000;
    bool clockChecksEnabled = true;
};
// Raw values (-1: missing) to the settings.
PollingSettings ComputePollingSettings(int64_t statusPolling, int64_t clockEnabled, int64_t clockInterval);
PollingSettings ReadPollingSettings();
void WritePollingSettings(const PollingSettings& s);

class CTrayDlg : public QWidget, public ITrayWindow, public ITrayTarget {
    Q_OBJECT
public:
    CTrayDlg(const TrayWindowStart& start, TrayDlgSeams seams = {});
    ~CTrayDlg() override;

    // Creation; false: the program ends (exit code 0, the box shown).
    bool Create();

    // ITrayWindow.
    void RunCommand(int command) override;
    void ShowFromNotificationArea() override;
    void SetStartIconic(bool iconic) override { m_iconicStart = iconic; }
    void Destroy() override;
    void OnErrorListAvailableAgain() override;
    void SetBusyCursor(bool busy) override;
    // The Status page's last reservation status said "by this PC".
    bool IsOneTouchHeldByThisPc() override;
    // The core's password questions: the dialogs 193 and 194, modal over
    // this window; asked from another thread, the window's thread shows them
    // while the caller waits.
    bool AskScannerPassword(std::string& typed) override;
    bool AskPasswordChange(bool hasPassword, std::string& oldPassword, std::string& newPassword) override;
    bool IsPasswordProtectionOn() override { return m_passwordProtection; }

    // ITrayTarget.
    void PostCommand(int command) override;
    void PostSysCommand(int command, intptr_t lParam) override;
    void SetPolling(bool enable, bool rescan) override;
    void ShowOnStatusPage() override { ShowMainWindow(false); }
    bool IsForegroundWindow() const override;
    void BringProcessForward(uint32_t pid) override;
    void ResetTopmost() override;
    bool HasImbrioInstallation(int which) override;
    bool HasHelpFile() override { return !m_seams.helpFile.empty(); }

    void ShowMainWindow(bool keepPage);
    void HideMainWindow();
    void BringMainWindowForward();
    void SelectScanner(CScannerDevice* scanner, CScannerList* list);
    void FillScannerSelector(int index, bool refill);
    void UpdatePageSet(CScannerDevice* scanner);
    void UpdatePageSetFor(int family, int keyMask);
    void UpdateSuspendedTitle();
    void SetSleepMode(int scannerNumber, bool asleep);
    void SetServiceMenuItems(bool show);
    bool ApplyAllPages();
    void CancelAllPages();
    void RescanAll(bool byUser, bool discoverNetwork);
    void RereadScannerList(bool force, bool byUser);
    // The status poll cycle and what it uses.
    void PollStatus();
    void RearmPollTimer(int worst);
    bool CheckEnergyStarPrompt(CScannerDevice* scanner);
    bool RunInstallationWizardFor();
    // The refresh button (command 103).
    void OnRefreshButton();
    int AutoInstallCountdown() const { return m_autoInstallCountdown; }
    int WiaRereadCounter() const { return m_wiaRereadCounter; }
    int OneTouchCountdown() const { return m_oneTouchCountdown; }
    uint32_t ReminderPeriodMs() const { return m_reminderPeriodMs; }
    std::string LastTooltip() const { return m_lastTooltip; }
    double LastWizardRun() const { return m_lastWizardRun; }
    int LastWizardScanner() const { return m_lastWizardScanner; }
    double NowSeconds() const { return m_seams.seconds ? m_seams.seconds() : GetNrSeconds(); }

    // Handlers (public so that tests drive them as the event loop would).
    void OnSysCommand(int command, intptr_t lParam);
    int OnPowerBroadcast(int event);
    int OnDeviceChange(int event);
    void OnSelectorChanged(int index);
    void OnTimer(int id);
    void OnCloseRequest();

    // The menus' commands and the companion programs (TrayCommands.cpp).
    void UpdateMenu(QMenu* menu) override;
    void StartServiceProgram();
    void OnServiceWatch();
    void OpenHelp(bool mainPage);
    void ShowHelpTopic(const std::string& topic);
    void ShowAbout();
    void ShowReleaseNote();
    void ExportServicePackage();
    void OnExportTick();
    bool IsExporting() const { return m_exportState != 0; }
    // The inventory file for the software updater; false when none was written.
    bool WriteSoftwareInventory(CScannerList* list);
    void RunScannerCheck();
    // The device the reader's list holds now under that scanner number;
    // null while the list is rebuilt or when no device has the number.
    CScannerDevice* ListedScanner(int scannerNumber);
    void LoadVedEruruApplications();
    void OnScannerButton(int scannerNumber, int keyCode) override;
    void HandleScannerButton(int scannerNumber, int keyCode);
    void LaunchVedEruruApplication(const std::string& title, int buttonType, int scannerNumber, int code);
    const std::vector<VedEruruApp>& VedEruruApps() const { return m_vedEruruApps; }
    CQlnAppInfo& Apps() { return m_apps; }
    CHelpDlg* HelpWindow() const { return m_help.get(); }
    ESP_Dialog* ExportDialog() const { return m_exportDlg.get(); }
    // Seams of the commands: the folder browser (empty: cancelled), the
    // export's clock in ms, the opening of the survey page, the serials
    // written to the inventory (null: the list's), the help file.
    std::function<std::string()> browseFolder;
    std::function<uint64_t()> exportClockMs;
    std::function<void(const std::string&)> openSurveyPage;
    void SetHelpFile(std::string path) { m_seams.helpFile = std::move(path); }
    void StartTimer(int id, uint32_t ms);
    void StopTimer(int id);
    bool IsTimerRunning(int id) const;
    int TimerInterval(int id) const;

    // Read access for the pages and tests.
    CSystemTray& Tray() { return m_tray; }
    CScannerReadThread* Reader() { return m_reader.get(); }
    QComboBox* Selector() const { return m_selector; }
    QLabel* SuspendedMarker() const { return m_suspended; }
    QToolButton* RefreshButton() const { return m_refresh; }
    QToolButton* MenuButton() const { return m_menuButton; }
    QMenu* SystemMenu() const { return m_systemMenu; }
    QTabWidget* Sheet() const { return m_sheet; }
    QPushButton* ApplyButton() const { return m_apply; }
    std::vector<CPropertyPage*> SheetPages() const;
    CTrayPage0* StatusPage() const { return m_page0.get(); }
    CTrayPage1* TimerPage() const { return m_page1.get(); }
    CTrayPage3* OneTouchPage() const { return m_page3.get(); }
    CTrayPage4* InfoPage() const { return m_page4.get(); }
    CTrayPage5* NetworkPage() const { return m_page5.get(); }
    int OemType() const { return m_oemType; }
    const PollingSettings& Polling() const { return m_polling; }
    bool PollingEnabled() const { return m_pollingEnabled; }
    bool IsStandby() const { return m_standby; }
    int RescanCountdown() const { return m_rescanCountdown; }
    int SelectorIndex() const { return m_selectorIndex; }
    CScannerDevice* SelectedScanner() const { return m_selected; }
    bool SleepMode() const { return m_sleepMode; }
    // A page that refuses its apply brings itself to the front.
    void SetActivePage(CPropertyPage* page) { ActivatePage(page); }
    bool WiaDriverPresent() const { return m_wiaDriverPresent; }
    bool PasswordProtection() const { return m_passwordProtection; }
    bool DeviceChangeRescan() const { return m_deviceChangeRescan; }
    bool IsInitialised() const { return m_initialised; }
    bool ServiceItemsShown() const { return m_serviceItemsShown; }
    int LastLevel() const { return m_lastLevel; }
    int PollCycles() const { return m_pollCycles; }
    int Rescans() const { return m_rescans; }
    bool ExitRequested() const { return m_exitRequested; }
    std::string LibraryIniPath() const { return m_libraryIni; }
    // Searches the network and updates the installed network scanners, with
    // their messages, when Settings.ini lists network scanners.
    void SearchInstalledNetworkScanners(int searches);
    // Wall-clock seconds on the platform clock.
    static double GetNrSeconds();
    // Called when Exit ends the program.
    std::function<void()> onExit;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Undoes, for the windows this one owns, the disabling of this window.
    void KeepOwnedWindowsEnabled();
    void InitialLayout();
    void ReadLibraryIni();
    void AddPage(CPropertyPage* page);
    void RemovePage(CPropertyPage* page);
    int PageIndex(CPropertyPage* page) const;
    void ActivatePage(CPropertyPage* page);
    void UpdateApplyButton();
    void Exit();
    // OK, Cancel and the window's close hide it only where an icon can bring it back.
    bool HidesBehindIcon() const;
    bool TrayIconExists() const;
    void CheckDevices();
    void OnTrayCheck();
    CScannerList* ReaderList(bool force);
    bool ReaderRebuilding() const;
    void ReaderResume();
    void ReaderQueueButton(int scannerNumber, int code);
    bool IsActiveWindow() const;
    void ShowLevelChange(int worst, const QString& tip);
    void SetupSystemMenu();

    TrayDlgSeams m_seams;
    TrayWindowStart m_start;
    // Pages.
    std::unique_ptr<CTrayPage0> m_page0;
    std::unique_ptr<CTrayPage1> m_page1;
    std::unique_ptr<CTrayPage3> m_page3;
    std::unique_ptr<CTrayPage4> m_page4;
    std::unique_ptr<CTrayPage5> m_page5;
    std::unique_ptr<CScannerReadThread> m_reader;
    // The Status page's evaluation (null: a page without one).
    IStatusEvaluation* m_status = nullptr;
    int m_iconShown = kIconIdle137;
    QLabel* m_label = nullptr;
    QLabel* m_suspended = nullptr;
    QComboBox* m_selector = nullptr;
    QToolButton* m_refresh = nullptr;
    CSystemTray m_tray;
    CScannerList* m_list = nullptr;
    CScannerDevice* m_selected = nullptr;
    int m_selectorIndex = -1;
    std::string m_lastSelectorText;
    std::string m_loggedSelector;  // the selector's scanners last written to the log
    std::string m_lastTooltip;
    int m_oemType = 0;
    PollingSettings m_polling;
    uint32_t m_oneTouchRefreshMs = 60000;
    uint32_t m_reminderPeriodMs = 60000;
    std::map<int, QTimer*> m_timers;
    int m_lastLevel = 0;
    bool m_wiaDriverPresent = false;
    int m_oneTouchCountdown = 0;
    bool m_sleepMode = false;
    bool m_forceReselect = true;
    double m_lastWizardRun = -1;
    int m_lastWizardScanner = 0;
    int m_surveyCountdown = 0;
    int m_servicePos[3] = {-1, -1, -1};
    bool m_serviceItemsShown = false;
    bool m_initialised = false;
    bool m_iconicStart = false;
    std::string m_libraryIni;
    // Process-wide in the window's family of parts; one window per process.
    bool m_pollingEnabled = true;
    bool m_standby = false;
    int m_rescanCountdown = 0;
    int m_autoInstallCountdown = 4;
    int m_wiaRereadCounter = 1;
    bool m_passwordProtection = false;
    bool m_deviceChangeRescan = false;

    // Linux forms.
    QTabWidget* m_sheet = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_systemMenu = nullptr;
    QAction* m_serviceActions[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<IScannerMessageSource> m_messages;
    std::unique_ptr<IPowerEventSource> m_power;
    std::vector<plat::devices::UsbDeviceInfo> m_lastUsb;
    std::vector<std::string> m_lastStillImage;
    bool m_minimisedOnce = false;
    QSize m_restoreSize;
    bool m_exitRequested = false;
    bool m_destroyed = false;
    int m_pollCycles = 0;
    int m_rescans = 0;
    CQlnAppInfo m_apps;

    // The commands' state.
    std::unique_ptr<CHelpDlg> m_help;
    std::unique_ptr<ESP_Dialog> m_exportDlg;
    QShortcut* m_helpKey = nullptr;
    int m_exportState = 0;  // 0 idle, 1 raw dump, 2 support package
    uint64_t m_exportRawStart = 0;
    std::string m_exportFolder;
    std::string m_serviceBase, m_serviceBuilt;
    // The selected scanner's number and family as taken at its selection:
    // the reader may rebuild its list (and free the device) before the
    // window's next refill.
    int m_selectedNumber = 0;
    int m_selectedFamily = 0;
    std::vector<VedEruruApp> m_vedEruruApps;
};

// The factory start-up calls: the window and the Qt event loop.
class CTrayWindowFactory : public ITrayWindowFactory {
public:
    std::unique_ptr<ITrayWindow> CreateTrayWindow(const TrayWindowStart& start) override;
    int RunEventLoop() override;
    void QuitEventLoop() override;
    // The start could not bind the scanner library: the driver check's box
    // (string 9), and the program ends with exit code 0.
    bool ReportScannerLibraryMissing(const std::string& why) override;
    // The exit code when the driver check ends the program before the loop.
    bool EndedAtCreation() const { return m_endedAtCreation; }
    // Seams for the next window (tests).
    std::function<TrayDlgSeams()> makeSeams;

private:
    bool m_endedAtCreation = false;
};

}  // namespace qln::spanlar

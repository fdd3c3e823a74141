// The Network page (dialog 185): sharing the selected local scanner through
// the remote scan server (started, stopped and registered for the user's
// logon here), the scanner's own network settings dialog, adding network
// scanners with the wizard and removing them. It also runs the add-scanner
// wizard for the main window, one at a time however it was asked for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "spanlar/windows/BasePropertyPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace qln::lowlevel {
class CSettingsIni;
}

namespace qln::spanlar {

class CScannerDevice;
class CScannerList;

// The page's texts.
inline constexpr char kNetSelectedScanner[] = "Selected Scanner";
inline constexpr char kNetShare[] = "Share the scanner on the network.";
inline constexpr char kNetAdvanced[] = "Advanced...";
inline constexpr char kNetSetup[] = "Scanner Setup...";
inline constexpr char kNetGroup[] = "Network Scanner";
inline constexpr char kNetAddHint[] = "Add a network scanner to your scanner list.";
inline constexpr char kNetAdd[] = "Add...";
inline constexpr char kNetRemove[] = "Remove...";
inline constexpr char kNetSleepMode[] = "Sleep mode";
// The factory-station question of "Add..." (the program's string table).
inline constexpr int kFactoryStationAddQuestion = 2031;
// The server's own waits for its quit and its start.
inline constexpr int kShareServerWaitMs = 500;
inline constexpr int kNetworkPageTimerMs = 500;
// The main window's commands the page runs.
inline constexpr int kNetCmdExit = 32800;
inline constexpr int kNetCmdRescanAll = 32811;
// The scanner settings dialog's results the page tells apart.
inline constexpr int kSetupResultOk = 1;
inline constexpr int kSetupResultHostNameChanged = 32769;
inline constexpr int kSetupResultTooManyPasswords = 3;

// The sharing as Settings.ini [SharedScanner] holds it.
struct SharingState {
    std::string name;
    bool shared = false;  // Enabled and a name
};

// What the page reaches outside itself; tests put in their own. Null
// members take the program's: the main window's messages, commands and sleep
// flag, the dialogs and the wizard, the installed product's factory flag.
struct NetworkPagePorts {
    // Busy, free or free-rescan with the program's own marker pair, posted
    // to the icon's hidden window.
    std::function<void(const char* message)> post;
    std::function<void(int command)> command;
    std::function<bool()> sleeping;
    // The scanner settings dialog run modally: its result.
    std::function<int(CScannerDevice* scanner)> scannerSettings;
    // The remove-network-scanner dialog: true on OK.
    std::function<bool()> removeScanners;
    // The confirm-sharing dialog (shared so far, the new one): true on OK.
    std::function<bool(const std::string& current, const std::string& wanted)> confirmShare;
    // The add-scanner wizard: true when a scanner was installed; doNotRun is
    // the welcome page's check box.
    std::function<bool(bool localMode, int scannerNumber, bool* doNotRun)> wizard;
    std::function<bool()> factoryStation;
    // The display name of a scanner (null: the device's).
    std::function<std::string(CScannerDevice* scanner)> displayName;
    // The 500 ms waits (null: the platform's sleep).
    std::function<void(int ms)> wait;
    // Where the companion programs' instance sockets are (empty: the user's
    // runtime folder).
    std::filesystem::path instanceFolder;
};

class CTrayPage5 : public CBasePropertyPage {
    Q_OBJECT
public:
    CTrayPage5();
    ~CTrayPage5() override;

    void SetPorts(NetworkPagePorts ports) { m_ports = std::move(ports); }

    void SetScanner(CScannerDevice* scanner) override;
    virtual void SetScannerList(CScannerList* list) { SetPageData(list); }
    CScannerList* ScannerList() const { return static_cast<CScannerList*>(PageData()); }

    // "Add..." and the main window's "< Add... >" entry.
    virtual void OnAdd();
    // The wizard for the poll cycle and the main window; answers 0.
    virtual int RunInstallationWizard(bool localMode, int scannerNumber);
    virtual bool IsAutoInstallDisabled() const;
    void Refresh() override { UpdateSleepState(); }

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    void OnCancel() override;
    void OnTimer(unsigned id) override;

    // Share server control: stop (a quit request and 500 ms) or start
    // (minimised, when a scanner is selected and the server is installed
    // and not running, and 500 ms).
    void StartStopShareServer(bool start);
    // false for an empty name; else [SharedScanner] written (the other keys
    // with their values, so that the defaults appear) and the server's
    // autostart entry added or removed.
    bool StoreSharing(const std::string& name, bool enabled);
    static SharingState ReadSharing();

    void UpdateControls();
    void UpdateSleepState();
    void UpdateAdvancedButton();
    void OnShareClicked(bool ask);
    void OnAdvanced();
    void OnScannerSetup();
    void OnRemove();

    // The process that this page started as the remote scan server, 0 when
    // none (or it has ended).
    pid_t StartedServer() const { return m_startedServer; }
    bool IsWizardRunning();
    // The page's modified mark (the sheet's is IsModified).
    bool SharingModified() const { return m_sharingModified; }
    const SharingState& SavedSharing() const { return m_saved; }
    // The last sleep state shown, program-wide.
    static bool LastSleepStateShown();
    static void ResetLastSleepStateShown();

    QCheckBox* ShareBox() const { return m_share; }
    QPushButton* AdvancedButton() const { return m_advanced; }
    QPushButton* SetupButton() const { return m_setup; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* RemoveButton() const { return m_remove; }
    QLabel* SleepLabel() const { return m_sleepLabel; }

private:
    bool Sleeping() const;
    std::string DisplayName(CScannerDevice* scanner) const;
    void Post(const char* message);
    void Command(int command);
    void Wait(int ms);
    bool ServerRunning();
    bool FactoryStation() const;
    bool RunWizard(bool localMode, int scannerNumber, bool* doNotRun);

    NetworkPagePorts m_ports;
    // In the order the page keeps them.
    SharingState m_saved;
    std::mutex m_wizardLock;
    bool m_wizardRunning = false;
    bool m_active = false;
    bool m_sharingModified = false;
    QCheckBox* m_share = nullptr;

    QGroupBox* m_selectedGroup = nullptr;
    QPushButton* m_advanced = nullptr;
    QPushButton* m_setup = nullptr;
    QGroupBox* m_networkGroup = nullptr;
    QLabel* m_addHint = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_sleepLabel = nullptr;
    pid_t m_startedServer = 0;
};

}  // namespace qln::spanlar

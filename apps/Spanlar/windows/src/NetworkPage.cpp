/*
 * Builds the tray window's Network page, which shares the selected scanner through a separate
 * remote scan server process and adds, removes or sets up scanners. A click on the share box
 * writes the settings and starts or stops the server at once; Apply merely takes the new state as
 * the one to keep, and Cancel writes the saved state back. While the page is active, a timer keeps
 * the Advanced button and the sleep display current. Calls to the outside go through m_ports where
 * a function is set there, otherwise to the tray window, the dialogs or the system. Both ways into
 * the add wizard share one locked flag, so only one wizard runs at a time.
 */
#include "spanlar/windows/NetworkPage.h"

#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include "ethernet/network_helpers.h"
#include "frontend/scanner_messages.h"
#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "spanlar/AppInfo.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/Discovery.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/dialogs/ScannerSettingsDlg.h"
#include "spanlar/windows/AddScannerWizard.h"
#include "spanlar/windows/SecondaryDialogs.h"
#include "spanlar/windows/SystemTray.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {
namespace {

// The show modes of the server's start.
constexpr int kShowNormal = 1;
constexpr int kShowMinimised = 2;

// Program-wide, as the page shows it: a second page object sees the first's.
bool g_lastSleepShown = false;

// Shows the wait cursor for as long as the object lives, on early returns too. Qt stacks override
// cursors, so each set needs exactly one restore; a copy would restore twice, which is why copying
// is deleted.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The port as the file holds it, or the default for a text that is no port:
// writing "abc" back as atoi's 0 would tell the server to take any port,
// where nobody would look for the shared scanner.
int PortToWriteBack(const lowlevel::CSettingsIni& ini) {
    // Zero or less from ParsePortSetting counts as no port, and the default is used.
    const int port = lowlevel::ParsePortSetting(ini.GetSharedScannerPortText());
    return port > 0 ? port : lowlevel::kDefaultSharedScannerPort;
}

std::string ProductCaption() {
    const std::string& name = lowlevel::GetInstalledProductInfo().name;
    return name.empty() ? std::string("Spanlar") : name;
}

}  // namespace

CTrayPage5::CTrayPage5() : CBasePropertyPage(QStringLiteral("Network"), 185) { SetTimerId(6543); }

CTrayPage5::~CTrayPage5() = default;

bool CTrayPage5::LastSleepStateShown() { return g_lastSleepShown; }
void CTrayPage5::ResetLastSleepStateShown() { g_lastSleepShown = false; }

// Reads the settings afresh on each call. Sharing counts as on only with a name: enabled with an
// empty name comes back as shared = false, so callers need not test for that pair.
SharingState CTrayPage5::ReadSharing() {
    lowlevel::CSettingsIni ini;
    SharingState s;
    s.name = ini.GetSharedScannerName();
    s.shared = ini.GetSharedScannerEnabled() && !s.name.empty();
    return s;
}

bool CTrayPage5::OnInitDialog() {
    auto* top = new QVBoxLayout(this);
    m_selectedGroup = new QGroupBox(QString::fromUtf8(kNetSelectedScanner), this);
    auto* sel = new QVBoxLayout(m_selectedGroup);
    m_share = new QCheckBox(QString::fromUtf8(kNetShare), m_selectedGroup);
    m_share->setObjectName(QStringLiteral("1134"));
    sel->addWidget(m_share);
    auto* buttons = new QHBoxLayout;
    m_advanced = new QPushButton(QString::fromUtf8(kNetAdvanced), m_selectedGroup);
    m_advanced->setObjectName(QStringLiteral("1135"));
    // Starts disabled; UpdateAdvancedButton enables it once the server is seen running.
    m_advanced->setEnabled(false);
    m_setup = new QPushButton(QString::fromUtf8(kNetSetup), m_selectedGroup);
    m_setup->setObjectName(QStringLiteral("1163"));
    buttons->addWidget(m_advanced);
    buttons->addStretch(1);
    buttons->addWidget(m_setup);
    sel->addLayout(buttons);
    m_sleepLabel = new QLabel(QString::fromUtf8(kNetSleepMode), m_selectedGroup);
    m_sleepLabel->setObjectName(QStringLiteral("1151"));
    m_sleepLabel->setAlignment(Qt::AlignCenter);
    m_sleepLabel->setVisible(false);
    sel->addWidget(m_sleepLabel);
    top->addWidget(m_selectedGroup);

    m_networkGroup = new QGroupBox(QString::fromUtf8(kNetGroup), this);
    m_networkGroup->setObjectName(QStringLiteral("1149"));
    auto* net = new QVBoxLayout(m_networkGroup);
    m_addHint = new QLabel(QString::fromUtf8(kNetAddHint), m_networkGroup);
    m_addHint->setObjectName(QStringLiteral("1150"));
    m_addHint->setWordWrap(true);
    net->addWidget(m_addHint);
    auto* addRemove = new QHBoxLayout;
    m_add = new QPushButton(QString::fromUtf8(kNetAdd), m_networkGroup);
    m_add->setObjectName(QStringLiteral("1146"));
    m_remove = new QPushButton(QString::fromUtf8(kNetRemove), m_networkGroup);
    m_remove->setObjectName(QStringLiteral("1147"));
    addRemove->addStretch(1);
    addRemove->addWidget(m_add);
    addRemove->addWidget(m_remove);
    net->addLayout(addRemove);
    top->addWidget(m_networkGroup);
    top->addStretch(1);

    // The clicked signal comes from the user's clicks, not from setChecked. With toggled, each
    // setChecked in UpdateControls would write the settings and start or stop the server.
    connect(m_share, &QCheckBox::clicked, this, [this] { OnShareClicked(true); });
    connect(m_advanced, &QPushButton::clicked, this, [this] { OnAdvanced(); });
    connect(m_setup, &QPushButton::clicked, this, [this] { OnScannerSetup(); });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });

    // The state found here is what OnCancel goes back to. The server is then brought in line with
    // it: one still running although sharing is off is asked to quit.
    m_saved = ReadSharing();
    StartStopShareServer(m_saved.shared);
    return true;
}

// ---- the outside ----

bool CTrayPage5::Sleeping() const {
    if (m_ports.sleeping)
        return m_ports.sleeping();
    return TrayWindow() && TrayWindow()->SleepMode();
}

// A null scanner gives an empty name, before either source is asked.
std::string CTrayPage5::DisplayName(CScannerDevice* scanner) const {
    if (!scanner)
        return {};
    return m_ports.displayName ? m_ports.displayName(scanner) : scanner->GetDisplayName();
}

void CTrayPage5::Post(const char* message) {
    if (m_ports.post) {
        m_ports.post(message);
        return;
    }
    CTrayDlg* tray = TrayWindow();
    if (!tray)
        return;
    CSystemTray* icon = &tray->Tray();
    // The text is copied because the queued call runs later from the event loop, when the caller's
    // pointer may no longer be valid. Naming the icon as the context makes Qt drop the call if the
    // icon is destroyed first.
    const std::string text = message;
    QMetaObject::invokeMethod(
        icon, [icon, text] { icon->OnMessage(text, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL); },
        Qt::QueuedConnection);
}

void CTrayPage5::Command(int command) {
    if (m_ports.command)
        m_ports.command(command);
    else if (CTrayDlg* tray = TrayWindow())
        tray->RunCommand(command);
}

// Without a port this blocks the calling thread for the whole time, so the page does not react
// meanwhile.
void CTrayPage5::Wait(int ms) {
    if (m_ports.wait)
        m_ports.wait(ms);
    else
        plat::SleepMs(static_cast<uint32_t>(ms));
}

bool CTrayPage5::FactoryStation() const {
    return m_ports.factoryStation ? m_ports.factoryStation() : lowlevel::net::IsFactoryStation();
}

// Looks the server up with a new CQlnAppInfo each time, so the answer does not come from an
// earlier look. A slot that cannot be refreshed counts as not running.
bool CTrayPage5::ServerRunning() {
    CQlnAppInfo apps(m_ports.instanceFolder);
    return apps.RefreshSlot(CQlnAppInfo::kRemoteScanServer) && apps.IsSlotRunning(CQlnAppInfo::kRemoteScanServer);
}

// ---- sharing ----

void CTrayPage5::StartStopShareServer(bool start) {
    CQlnAppInfo apps(m_ports.instanceFolder);
    const bool installed = apps.RefreshSlot(CQlnAppInfo::kRemoteScanServer);
    // A reference into apps, so processId below is read from the record itself at each test and
    // not from an earlier copy.
    AppRecord& server = apps[CQlnAppInfo::kRemoteScanServer];
    const bool running = installed && apps.IsSlotRunning(CQlnAppInfo::kRemoteScanServer);
    if (!start && running) {
        apps.AskToQuit(server);
        Wait(kShareServerWaitMs);
        if (!apps.IsSlotRunning(CQlnAppInfo::kRemoteScanServer)) {
            m_startedServer = 0;
            return;
        }
        // Only the process this page started is ended by force, by its id:
        // a server the user started otherwise is left with a log line.
        if (m_startedServer > 0 && server.processId == m_startedServer) {
            CoreLog("The remote scan server (process " + std::to_string(m_startedServer) +
                    ") did not quit when asked: it is ended");
            ::kill(m_startedServer, SIGTERM);
            // Polls every 10 ms until the server is gone, another process id stands in the slot,
            // or kKillGraceMs has passed. A server that quits after 30 ms costs about 30 ms, not
            // the full grace time.
            for (int waited = 0; waited < static_cast<int>(kKillGraceMs) && apps.IsSlotRunning(CQlnAppInfo::kRemoteScanServer) &&
                                 server.processId == m_startedServer;
                 waited += 10)
                plat::SleepMs(10);
            // The id is compared once more, so that a server started meanwhile under another id is
            // not hit.
            if (apps.IsSlotRunning(CQlnAppInfo::kRemoteScanServer) && server.processId == m_startedServer)
                ::kill(m_startedServer, SIGKILL);
            // The id is forgotten, since the system may give the same number to an unrelated
            // process later.
            m_startedServer = 0;
        } else {
            CoreLog("The remote scan server (process " + std::to_string(server.processId) +
                    ") did not quit when asked; it was not started here and is left as it is");
        }
        return;
    }
    if (start && Scanner() && !running && installed) {
        server.parameters = kRemoteScanServerRestartOption;
        // A start that gives no process id leaves 0, and then a later stop will only ask the
        // server to quit, never force it.
        if (ShellStart(server, kShowMinimised))
            m_startedServer = server.processId > 0 ? server.processId : 0;
        Wait(kShareServerWaitMs);
    }
}

// Writes all sharing settings together and makes the server's automatic start follow the enabled
// flag. An empty name writes nothing and returns false, so switching sharing off by this call
// needs a name as well.
bool CTrayPage5::StoreSharing(const std::string& name, bool enabled) {
    if (name.empty())
        return false;
    lowlevel::CSettingsIni ini;
    // Port, detection port and detection flag are read before the first write and put back as
    // read, apart from a port text that is no port, which becomes the default.
    const int port = PortToWriteBack(ini);
    const int detectionPort = ini.GetSharedScannerDetectionPort();
    const bool detectionEnabled = ini.GetSharedScannerDetectionEnabled();
    ini.SetSharedScannerEnabled(enabled);
    ini.SetSharedScannerName(name);
    ini.SetSharedScannerPort(port);
    ini.SetSharedScannerDetectionPort(static_cast<unsigned>(detectionPort));
    ini.SetSharedScannerDetectionEnabled(detectionEnabled);
    if (enabled) {
        if (!lowlevel::IsRemoteScanServerAutoStart())
            lowlevel::EnableRemoteScanServerAutoStart();
    } else {
        lowlevel::RemoveRemoteScanServerAutoStart();
    }
    return true;
}

void CTrayPage5::SetScanner(CScannerDevice* scanner) {
    // With no scanner before or after, there is nothing to share or redraw except the Advanced
    // button. Going from a scanner to none does run the full path below.
    if (!Scanner() && !scanner) {
        if (IsPageVisible())
            UpdateAdvancedButton();
        return;
    }
    // The base class takes the scanner first, because StartStopShareServer and UpdateControls both
    // ask Scanner() for it.
    CBasePropertyPage::SetScanner(scanner);
    m_saved = ReadSharing();
    StartStopShareServer(m_saved.shared);
    UpdateControls();
    if (IsPageVisible())
        UpdateAdvancedButton();
    if (scanner) {
        // The settings dialog's hand-over switches a cloud option off that
        // this program does not offer.
        CScannerSettingsDlg settings(TrayWindow());
        settings.SetScannerDevice(scanner);
    }
}

void CTrayPage5::UpdateControls() {
    if (!HasWindow())
        return;
    CScannerDevice* scanner = Scanner();
    if (!scanner) {
        m_share->setChecked(false);
        m_share->setEnabled(false);
        m_setup->setVisible(false);
        return;
    }
    const SharingState s = ReadSharing();
    // The box tells whether this scanner is the shared one, not whether sharing is on at all. With
    // "Lab A" shared and "Lab B" selected it is unticked, and ticking it leads to the question in
    // OnShareClicked.
    m_share->setChecked(s.shared && s.name == DisplayName(scanner));
    // Either value alone is enough to block sharing for the scanner.
    m_share->setEnabled(scanner->GetNumericProperty(naSUidentifier) != 71 &&
                        scanner->GetNumericProperty(naConnectionType) != 4);
    UpdateSleepState();
}

// Swaps the buttons for the sleep label and back. Visibility is switched only when the state
// differs from the one last shown, so the repeated timer calls cause no needless changes.
void CTrayPage5::UpdateSleepState() {
    CScannerDevice* scanner = Scanner();
    if (!scanner || !HasWindow())
        return;
    const bool sleeping = Sleeping();
    if (sleeping != g_lastSleepShown) {
        m_share->setVisible(!sleeping);
        m_setup->setVisible(!sleeping);
        m_advanced->setVisible(!sleeping);
        m_sleepLabel->setVisible(sleeping);
        g_lastSleepShown = sleeping;
    }
    if (sleeping)
        return;
    // Only the low byte names the family: a value of 274 (0x112) gives 18 and hides the setup
    // button.
    const int family = scanner->GetNumericProperty(naSoftwareScannerFamily) & 0xFF;
    const bool familyOffers = family != 18 && family != 24 && family != 25 && family != 26;
    const bool featureOffers = (scanner->GetNumericProperty(naDataTransferSupport) & 0x10) != 0 ||
                               (scanner->GetNumericProperty(naAdvancedScannerFeatures) & 0x02) != 0;
    // Runs after the swap above on purpose: waking up shows the setup button for every scanner,
    // and this hides it again where the family or both feature bits rule it out.
    m_setup->setVisible(familyOffers && featureOffers);
    m_setup->setEnabled(!Sleeping());
}

void CTrayPage5::UpdateAdvancedButton() {
    if (!HasWindow())
        return;
    m_advanced->setEnabled(ServerRunning());
}

// Carries out the state of the share box. The user's click passes ask = true and may bring up a
// question; OnCancel passes false to put a state back silently, using the stored name.
void CTrayPage5::OnShareClicked(bool ask) {
    WaitCursor cursor;
    SetModified(true);
    // The settings are changed right away, so this flag is what tells OnCancel that there is
    // something to undo.
    m_sharingModified = true;
    SharingState current = ReadSharing();
    std::string name = current.name;
    if (!m_share->isChecked()) {
        StartStopShareServer(false);
        StoreSharing(name, false);
    } else if (CScannerDevice* scanner = Scanner()) {
        const std::string display = DisplayName(scanner);
        if (ask) {
            // With sharing off, the stored name is only a leftover. Clearing it lets the selected
            // scanner's name be filled in below.
            if (!current.shared) {
                name.clear();
            } else if (!name.empty() && name != display) {
                bool ok = false;
                if (m_ports.confirmShare) {
                    ok = m_ports.confirmShare(name, display);
                } else {
                    CConfirmShareDlg confirm(this, name, display);
                    ok = confirm.exec() == QDialog::Accepted;
                }
                if (ok) {
                    // The old server has to stop before the name changes:
                    // StartStopShareServer(true) does nothing while one is running, so the new
                    // name would not get a fresh start.
                    StartStopShareServer(false);
                    name = display;
                } else {
                    // The scanner shared so far stays shared.
                    m_share->setChecked(false);
                }
            }
        }
        if (name.empty())
            name = display;
        // Stored before the start, so that a server reading the settings as it comes up finds the
        // new name.
        StoreSharing(name, true);
        StartStopShareServer(true);
    }
    if (IsPageVisible())
        UpdateAdvancedButton();
}

// ---- the page's life ----

bool CTrayPage5::OnSetActive() {
    WaitCursor cursor;
    // Marks the page as modified again for a change made earlier and neither applied nor
    // cancelled.
    if (m_sharingModified)
        SetModified(true);
    m_active = true;
    StartPageTimer(kNetworkPageTimerMs);
    UpdateControls();
    UpdateAdvancedButton();
    return CBasePropertyPage::OnSetActive();
}

bool CTrayPage5::OnKillActive() {
    m_active = false;
    StopPageTimer();
    return CBasePropertyPage::OnKillActive();
}

void CTrayPage5::OnTimer(unsigned id) {
    if (id != TimerId())
        return;
    // Stopped during the work and started again after it, so the interval counts from the end of
    // one update and ticks cannot pile up.
    StopPageTimer();
    if (IsPageVisible())
        UpdateAdvancedButton();
    UpdateSleepState();
    StartPageTimer(kNetworkPageTimerMs);
}

// Nothing is written here, as OnShareClicked has already done so. The current settings become the
// saved state, and a later Cancel goes back to them.
bool CTrayPage5::OnApply() {
    if (!HasWindow())
        return true;
    m_sharingModified = false;
    SetModified(false);
    m_saved = ReadSharing();
    if (IsPageVisible())
        UpdateAdvancedButton();
    return true;
}

void CTrayPage5::OnCancel() {
    if (m_sharingModified && HasWindow()) {
        const SharingState current = ReadSharing();
        if (current.name != m_saved.name || current.shared != m_saved.shared) {
            StartStopShareServer(false);
            // Writes nothing if the saved name is empty; the unticked box then does the job
            // through OnShareClicked. Example: saved "" and off, now "Lab A" and on. This call
            // returns false, and the next one stores "Lab A" with sharing off.
            StoreSharing(m_saved.name, m_saved.shared);
            m_share->setChecked(m_saved.shared);
            // Called directly because setChecked sends no clicked signal.
            OnShareClicked(false);
            if (m_saved.shared)
                StartStopShareServer(true);
            UpdateControls();
        }
        // Cleared only now, since OnShareClicked above has set it again.
        m_sharingModified = false;
        SetModified(false);
    }
    CBasePropertyPage::OnCancel();
}

// ---- the buttons ----

void CTrayPage5::OnAdvanced() {
    CQlnAppInfo apps(m_ports.instanceFolder);
    if (!apps.RefreshSlot(CQlnAppInfo::kRemoteScanServer))
        return;
    // A running server takes the second start over and shows its window.
    ShellOpen(apps[CQlnAppInfo::kRemoteScanServer].path.string(), kShowNormal, {});
}

void CTrayPage5::OnScannerSetup() {
    WaitCursor cursor;
    int result = 0;
    if (m_ports.scannerSettings) {
        Post(frontend::kScannerBusyMessage);
        result = m_ports.scannerSettings(Scanner());
    } else {
        CScannerSettingsDlg dialog(TrayWindow(), {}, this);
        dialog.SetScannerDevice(Scanner());
        // Posted before exec(), which returns only when the dialog is closed; each result below
        // except the exit command posts the matching free message.
        Post(frontend::kScannerBusyMessage);
        result = dialog.exec();
    }
    // The result decides how the tray goes on: OK or a changed host name frees the scanner and
    // rescans, too many passwords ends the program, and everything else, such as a cancelled
    // dialog, just frees it.
    switch (result) {
    case kSetupResultOk:
    case kSetupResultHostNameChanged:
        Post(frontend::kScannerFreeRescanMessage);
        break;
    case kSetupResultTooManyPasswords:
        Command(kNetCmdExit);
        break;
    default:
        Post(frontend::kScannerFreeMessage);
        break;
    }
}

void CTrayPage5::OnRemove() {
    bool ok = false;
    if (m_ports.removeScanners) {
        ok = m_ports.removeScanners();
    } else {
        CRemoveNetworkScannerDlg dialog(this);
        ok = dialog.exec() == QDialog::Accepted;
    }
    if (ok)
        Command(kNetCmdRescanAll);
}

// ---- the wizard ----

bool CTrayPage5::IsWizardRunning() {
    std::lock_guard<std::mutex> lock(m_wizardLock);
    return m_wizardRunning;
}

bool CTrayPage5::IsAutoInstallDisabled() const { return lowlevel::CSettingsIni().GetDisableAutoInstall(); }

// Returns whether the wizard changed anything; without a tray window the answer is false. doNotRun
// goes in with the stored choice and comes back with the user's, which the callers save.
bool CTrayPage5::RunWizard(bool localMode, int scannerNumber, bool* doNotRun) {
    if (m_ports.wizard)
        return m_ports.wizard(localMode, scannerNumber, doNotRun);
    CTrayDlg* tray = TrayWindow();
    if (!tray)
        return false;
    const bool changed = RunAddScannerWizardSheet(*tray, localMode, scannerNumber, doNotRun);
    // The free-rescan posted after it rebuilds the list.
    ResumeReaderAfterWizard(*tray);
    return changed;
}

void CTrayPage5::OnAdd() {
    if (OemType() == 2)
        return;
    if (FactoryStation()) {
        op::Prompt p;
        p.caption = ProductCaption();
        p.text = AppString(kFactoryStationAddQuestion);
        p.buttons = op::Buttons::YesNo;
        p.defaultAnswer = op::Answer::No;
        p.icon = op::Icon::Warning;  // the prompt has no question icon
        // Any answer but Yes leaves before the busy message is posted, so there is nothing to
        // free.
        if (op::Ask(p) != op::Answer::Yes)
            return;
    }
    WaitCursor cursor;
    {
        // Test and set happen under one lock, so two callers cannot both find the flag clear. The
        // lock is released before the wizard runs; otherwise IsWizardRunning would block until it
        // closed.
        std::lock_guard<std::mutex> lock(m_wizardLock);
        if (m_wizardRunning)
            return;
        m_wizardRunning = true;
    }
    // Starts from the stored value, so a wizard that leaves it untouched writes the same setting
    // back.
    bool disable = IsAutoInstallDisabled();
    Post(frontend::kScannerBusyMessage);
    const bool installed = RunWizard(false, 0, &disable);
    Post(installed ? frontend::kScannerFreeRescanMessage : frontend::kScannerFreeMessage);
    lowlevel::CSettingsIni().SetDisableAutoInstall(disable);
    std::lock_guard<std::mutex> lock(m_wizardLock);
    m_wizardRunning = false;
}

// The way in for a wizard started by other code rather than the Add button. It asks nothing: a
// factory station gets no wizard here, while OnAdd lets the user decide. The result is 0 in every
// case and does not tell whether a scanner was installed.
int CTrayPage5::RunInstallationWizard(bool localMode, int scannerNumber) {
    if (OemType() == 2 || FactoryStation())
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_wizardLock);
        if (m_wizardRunning)
            return 0;
        m_wizardRunning = true;
    }
    if (HasWindow())
        m_add->setEnabled(false);
    bool disable = IsAutoInstallDisabled();
    Post(frontend::kScannerBusyMessage);
    const bool installed = RunWizard(localMode, scannerNumber, &disable);
    lowlevel::CSettingsIni().SetDisableAutoInstall(disable);
    {
        // The flag is cleared before the free message is posted, so whoever handles that message
        // no longer finds a wizard running.
        std::lock_guard<std::mutex> lock(m_wizardLock);
        m_wizardRunning = false;
    }
    Post(installed ? frontend::kScannerFreeRescanMessage : frontend::kScannerFreeMessage);
    if (HasWindow())
        m_add->setEnabled(true);
    return 0;
}

}  // namespace qln::spanlar

/*
 * Runs a scanner-watching window that lives behind a notification area icon. The constructor
 * builds the pages and widgets, then Create() finds the scanner library, sets up icon, message and
 * power sources and starts the timers. Timers end in OnTimer(), where the poll timer drives
 * PollStatus(): it re-reads the reader's list when needed, ranks the scanners, moves icon and
 * tooltip, and re-arms itself. Menus and buttons end in RunCommand() or OnSysCommand(), mostly
 * through the event queue. m_list, m_selected, m_lastLevel and m_rescanCountdown carry state
 * between cycles, and a change of the reader's list must reset the first two.
 */
#include "spanlar/windows/TrayDlg.h"
#include "spanlar/windows/VedEruruStatus.h"

#include "spanlar/windows/InstallUsbDriver.h"
#include "spanlar/windows/NetworkScannerSearch.h"

#include <strings.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QThread>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "binding/ScanFwd.h"
#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/library_ini.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/profile_ini.h"
#include "platform/registry.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/PowerState.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/UsbDetection.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "spanlar/windows/Notifications.h"
#include "spanlar/windows/HelpDlg.h"
#include "spanlar/windows/SecondaryDialogs.h"

namespace qln::spanlar {
namespace {

namespace reg = plat::registry;

constexpr char kStatusPolling[] = "StatusPollingInterval";
constexpr char kClockEnabled[] = "ScannerTimePollingEnabled";
constexpr char kClockInterval[] = "ScannerTimePollingInterval";
constexpr int kStandbyTurns = 120;
constexpr int kResumeStandbyTurns = 20;
// Doubles as a marker. PollStatus forces a rebuild of the list in the cycle that finds the
// countdown at exactly this value and counts it down in the same cycle, so a resume forces it once
// (31, then 30). A full rescan starts at 10 and never meets it.
constexpr int kResumeRescanTurns = 31;
constexpr int kFullRescanTurns = 10;
// A new selection's reminder counter: reached by any reminder period.
constexpr uint32_t kReminderAtOnce = 1048576;

QString Text(int id) { return QString::fromStdString(AppString(id)); }

// A DWORD value, -1 when missing or not a DWORD.
int64_t ReadDword(const char* name) {
    uint32_t type = 0, value = 0, size = sizeof value;
    if (reg::QueryValue(reg::Root::CurrentUser, kSpanlarUserKey, reg::kKeyRead, name, &type, &value, &size) != 0)
        return -1;
    if (type != 4 || size != sizeof value)
        return -1;
    // The sign is kept on purpose of the range check that follows: a stored value from 0x80000000
    // up comes back negative, which ComputePollingSettings treats like a missing interval.
    return static_cast<int32_t>(value);
}

}  // namespace

// Takes raw registry numbers, where a negative one means missing. Intervals are clamped: a status
// interval of 500 becomes 1000, a clock interval of 900000 becomes 600000. A missing enable flag
// arrives as -1 and therefore counts as enabled; only a stored 0 turns the clock checks off.
PollingSettings ComputePollingSettings(int64_t statusPolling, int64_t clockEnabled, int64_t clockInterval) {
    PollingSettings s;
    s.pollIntervalMs = statusPolling < 0 ? 1000u : static_cast<uint32_t>(std::clamp<int64_t>(statusPolling, 1000, 120000));
    s.clockChecksEnabled = clockEnabled != 0;
    if (!s.clockChecksEnabled)
        return s;
    s.clockCheckIntervalMs =
        clockInterval < 0 ? 120000u : static_cast<uint32_t>(std::clamp<int64_t>(clockInterval, 10000, 600000));
    // Clock checks are counted in poll cycles, so the clock interval has to be a whole multiple of
    // the poll interval. With 7000 and 120000 the remainder is 1000, and both values fall back to
    // 1000 and 120000, giving a check every 120 cycles.
    if (s.clockCheckIntervalMs < s.pollIntervalMs || s.clockCheckIntervalMs % s.pollIntervalMs != 0) {
        s.pollIntervalMs = 1000;
        s.clockCheckIntervalMs = 120000;
    }
    return s;
}

PollingSettings ReadPollingSettings() {
    return ComputePollingSettings(ReadDword(kStatusPolling), ReadDword(kClockEnabled), ReadDword(kClockInterval));
}

void WritePollingSettings(const PollingSettings& s) {
    reg::CreateKey(reg::Root::CurrentUser, kSpanlarUserKey);
    reg::SetDword(reg::Root::CurrentUser, kSpanlarUserKey, 0, kStatusPolling, s.pollIntervalMs);
    reg::SetDword(reg::Root::CurrentUser, kSpanlarUserKey, 0, kClockEnabled, s.clockChecksEnabled ? 1u : 0u);
    reg::SetDword(reg::Root::CurrentUser, kSpanlarUserKey, 0, kClockInterval, s.clockCheckIntervalMs);
}

// m_tray takes its shell out of m_seams, so m_seams has to be declared ahead of it in the class:
// members are initialised in declaration order. Nothing here can fail or touches the icon, the
// reader or the timers; that is left to Create(), which reports failure.
CTrayDlg::CTrayDlg(const TrayWindowStart& start, TrayDlgSeams seams)
    : m_seams(std::move(seams)), m_start(start), m_tray(std::move(m_seams.shell)) {
    // -2 in the seam asks for the type of the installed product; any other number is taken as the
    // type itself. BrandIndexOf turns either into the index that the comparisons with 0, 2 and 5
    // use.
    int oem = m_seams.oemType == -2 ? lowlevel::GetInstalledProductInfo().oemType : m_seams.oemType;
    m_oemType = BrandIndexOf(oem);
    m_page0 = m_seams.makeStatusPage ? m_seams.makeStatusPage() : std::make_unique<CTrayPage0>();
    // Null when the page put in by the seam cannot rank scanners. PollStatus tests for that and
    // then gives each scanner the level kLevelUnavailable.
    m_status = dynamic_cast<IStatusEvaluation*>(m_page0.get());
    // For type 2 m_page1 and m_page3 stay null for the life of the window, which is why the code
    // below tests these two before use, while m_page0, m_page4 and m_page5 are always there.
    if (m_oemType != 2) {
        m_page1 = std::make_unique<CTrayPage1>();
        m_page3 = std::make_unique<CTrayPage3>();
        // The page's lists come from the window's application table, and an
        // event it runs goes through the window's launch.
        OneTouchWindowPort port;
        port.loadApplications = [this] { LoadVedEruruApplications(); };
        port.launch = [this](const std::string& name, int eventType, int scannerNumber) {
            LaunchVedEruruApplication(name, eventType, scannerNumber, 0);
        };
        m_page3->SetWindowPort(std::move(port));
    }
    m_page4 = std::make_unique<CTrayPage4>();
    m_page5 = m_seams.makeNetworkPage ? m_seams.makeNetworkPage() : std::make_unique<CTrayPage5>();
    for (CPropertyPage* p : std::initializer_list<CPropertyPage*>{m_page0.get(), m_page1.get(), m_page3.get(),
                                                                  m_page4.get(), m_page5.get()})
        if (p) {
            // Must come before the AddPage calls below: the first tab added becomes the current
            // one, and the currentChanged handler then creates and activates that page, which by
            // then needs its window.
            p->SetTrayWindow(this);
            connect(p, &CPropertyPage::modifiedChanged, this, [this] { UpdateApplyButton(); });
        }

    setWindowTitle(QString::fromStdString(start.title));
    Qt::WindowFlags flags = Qt::Window;
    if (start.staysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);

    auto* outer = new QVBoxLayout(this);
    auto* band = new QHBoxLayout;
    m_label = new QLabel(Text(4), this);
    m_label->setObjectName("label90");
    m_suspended = new QLabel(QStringLiteral("."), this);
    m_suspended->setObjectName("suspended91");
    m_suspended->setEnabled(false);
    m_suspended->hide();
    m_selector = new QComboBox(this);
    m_selector->setObjectName("selector102");
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName("refresh103");
    m_refresh->setIcon(TrayIconById(kBitmapRefresh228));
    m_refresh->setAutoRaise(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setToolTip(Text(57));
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName("systemMenu");
    m_menuButton->setText(QStringLiteral("\u2630"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_systemMenu = new QMenu(this);
    m_menuButton->setMenu(m_systemMenu);
    // Texts and enabled states are worked out each time the menu opens, so nothing has to update
    // the actions when the selection or a companion program changes.
    connect(m_systemMenu, &QMenu::aboutToShow, this, [this] { UpdateMenu(m_systemMenu); });
    m_helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    m_helpKey->setContext(Qt::WindowShortcut);
    connect(m_helpKey, &QShortcut::activated, this, [this] { OpenHelp(false); });
    band->addWidget(m_label);
    band->addWidget(m_suspended);
    band->addWidget(m_selector, 1);
    band->addWidget(m_refresh);
    band->addWidget(m_menuButton);
    outer->addLayout(band);
    m_sheet = new QTabWidget(this);
    outer->addWidget(m_sheet, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_apply->setEnabled(false);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    outer->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { RunCommand(kCmdOk); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { RunCommand(kCmdCancel); });
    connect(m_apply, &QPushButton::clicked, this, [this] { RunCommand(kCmdApply); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { OnRefreshButton(); });
    // activated is sent for a choice made by the user, not for setCurrentIndex. The many
    // setCurrentIndex calls in this class therefore do not run OnSelectorChanged, and code that
    // wants its effect, as PollStatus does, calls it explicitly.
    connect(m_selector, &QComboBox::activated, this, [this](int index) { OnSelectorChanged(index); });
    connect(m_sheet, &QTabWidget::currentChanged, this, [this](int index) {
        if (auto* p = qobject_cast<CPropertyPage*>(m_sheet->widget(index))) {
            p->EnsureCreated();
            p->OnSetActive();
        }
    });

    // The order matters: these two take tabs 0 and 1, and UpdatePageSetFor counts m_page1 and
    // m_page3 as present only at an index above 1.
    AddPage(m_page0.get());
    AddPage(m_page4.get());
    if (m_oemType != 2 && m_oemType != 5) {
        AddPage(m_page1.get());
        AddPage(m_page3.get());
        AddPage(m_page5.get());
    }
    resize(460, 420);
}

CTrayDlg::~CTrayDlg() {
    StopTimer(kTimerPoll);
    WritePollingSettings(m_polling);
    // The sheet does not own the pages. Taking them out activates no page:
    // the scanners they point at may be gone already.
    m_sheet->blockSignals(true);
    // SheetPages returns a copy, so tabs can be removed while it is walked. RemovePage also takes
    // away each page's parent, leaving the page to its unique_ptr; otherwise it would be deleted
    // twice.
    for (CPropertyPage* p : SheetPages())
        RemovePage(p);
    // The reader was given pointers to this window and to m_apps, so it has to end while both
    // still exist, before the members are destroyed.
    m_reader.reset();
    m_tray.RemoveIcon();
}

namespace {
// String 9 as application message 12, in a box with the exclamation icon.
void ReportScannerAccessMissing() {
    ReportError(MakeResultCode(12), AppString(9), kBoxOk | kBoxIconWarning, true);
}
}  // namespace

double CTrayDlg::GetNrSeconds() { return static_cast<double>(plat::TickCount64()) / 1000.0; }

// Returns false only when the scanner library cannot be found, after telling the user; the factory
// then drops the window. A missing notification area is no failure: the window runs on and a timer
// keeps trying to place the icon.
bool CTrayDlg::Create() {
    m_polling = PollingSettings{};
    m_oneTouchRefreshMs = 60000;
    if (m_seams.libraryPath.empty())
        m_seams.libraryPath = ScanFwd_GetLibraryPath();
    // Needs the library path settled just above, because the ini file is looked up from the
    // library's folder.
    ReadLibraryIni();
    // The scanner access this program needs stands for the driver check.
    if (m_seams.libraryPath.empty() || !std::filesystem::exists(m_seams.libraryPath)) {
        ReportScannerAccessMissing();
        return false;
    }
    m_wiaDriverPresent = true;
    // Without this seam there is no reader at all, so m_reader may be null throughout; the
    // Reader... helpers below turn to the seam's list source or do nothing.
    if (m_seams.startReader)
        m_reader = std::make_unique<CScannerReadThread>(this, &m_apps);
    setWindowIcon(TrayIconById(kIconWindow135));
    if (m_tray.Create(this, kTrayCallbackMessage, QString::fromStdString(m_start.title), kIconIdle137, kIconMenuId,
                      false)) {
        m_tray.SetIconList(kIconIdle137, kIconBusy138);
        m_tray.SetMenuDefaultItem(kCmdRestore, false);
        m_tray.SetTargetWnd(this);
    } else {
        m_tray.SetTargetWnd(this);
        m_tray.SetMenuDefaultItem(kCmdRestore, false);
        m_tray.SetIconList(kIconIdle137, kIconBusy138);
        CoreLog("no notification area: the window stays in view until one appears");
        StartTimer(kTimerTrayCheck, kTrayCheckMs);
    }
    // Replaces the defaults set at the top and has to happen before the poll timer is started with
    // the interval.
    m_polling = ReadPollingSettings();
    SearchInstalledNetworkScanners(1);
    m_tray.SetOemType(m_oemType);
    for (CPropertyPage* p : std::initializer_list<CPropertyPage*>{m_page0.get(), m_page1.get(), m_page3.get(),
                                                                  m_page4.get(), m_page5.get()})
        if (p)
            p->SetOemType(m_oemType);
    m_messages = m_seams.messages ? std::move(m_seams.messages) : CreateSessionBusMessageSource();
    m_tray.ListenForMessages(*m_messages);
    m_power = m_seams.power ? std::move(m_seams.power) : CreateLogindPowerSource();
    // The source may call from a thread of its own. The queued call brings OnPowerBroadcast to the
    // window's thread, since it changes the selection and the pages. Of the power events, just the
    // suspend and the automatic resume come by this way.
    m_power->Listen([this](bool suspending) {
        QMetaObject::invokeMethod(
            this, [this, suspending] { OnPowerBroadcast(suspending ? kPowerSuspend : kPowerResumeAutomatic); },
            Qt::QueuedConnection);
    });
    // The baseline for CheckDevices: what is plugged in now must not look like a change at the
    // first tick of the device watch.
    m_lastUsb = plat::devices::ListMakerUsbScanners();
    for (const auto& d : plat::devices::ListStillImageDevices())
        m_lastStillImage.push_back(d.internalName);
    StartTimer(kTimerDeviceWatch, kDeviceWatchMs);
    hide();
    StartTimer(kTimerPoll, m_polling.pollIntervalMs);
    InitialLayout();
    return true;
}

// Both switches are off unless the key reads ON in any letter case; a missing key falls back to
// OFF. Without a library path there is no ini file and both stay false.
void CTrayDlg::ReadLibraryIni() {
    const std::string folder =
        m_seams.libraryPath.empty() ? std::string() : std::filesystem::path(m_seams.libraryPath).parent_path().string();
    m_libraryIni = m_seams.libraryPath.empty() ? std::string() : lowlevel::LibraryIniPathFor(folder);
    auto on = [&](const char* section, const char* key) {
        if (m_libraryIni.empty())
            return false;
        return strcasecmp(plat::ini::GetString(section, key, "OFF", m_libraryIni, 256).c_str(), "ON") == 0;
    };
    m_passwordProtection = on("UDP", "PASSWORDPROTECTION");
    m_deviceChangeRescan = on("USB", "DEVICECHANGE");
}

void CTrayDlg::SetupSystemMenu() {
    m_systemMenu->clear();
    if (m_oemType == 2) {
        m_menuButton->hide();
        return;
    }
    auto add = [this](const QString& text, int command) {
        QAction* a = m_systemMenu->addAction(text);
        a->setData(command);
        // Posted rather than run here, so the menu has finished its own event handling before a
        // command opens a dialog with its own event loop.
        connect(a, &QAction::triggered, this, [this, command] { PostSysCommand(command, 0); });
        return a;
    };
    if (HasHelpFile())
        add(Text(57732), kSysHelp);
    add(Text(57718).replace(QStringLiteral("%s"), QString::fromStdString(m_start.title)), kSysAbout);
    add(Text(57733), kSysReleaseNote);
    m_systemMenu->addSeparator();
    if (m_oemType != 5) {
        // clear() above took the service items away. With the flag still set from an earlier
        // setup, the next call would return at once and the menu would lack them.
        m_serviceItemsShown = false;
        SetServiceMenuItems(true);
        add(Text(57728), kSysExit);
    }
}

// Adds or removes the two service items and their separator as one block. The place is remembered
// from the first insertion, so hiding and showing them does not move the block.
void CTrayDlg::SetServiceMenuItems(bool show) {
    if (show == m_serviceItemsShown)
        return;
    if (show) {
        QAction* before = nullptr;
        m_serviceActions[0] = new QAction(Text(57730), m_systemMenu);
        m_serviceActions[0]->setData(kSysService);
        connect(m_serviceActions[0], &QAction::triggered, this, [this] { PostSysCommand(kSysService, 0); });
        m_serviceActions[1] = new QAction(Text(57707), m_systemMenu);
        m_serviceActions[1]->setData(kSysExportService);
        connect(m_serviceActions[1], &QAction::triggered, this, [this] { PostSysCommand(kSysExportService, 0); });
        m_serviceActions[2] = new QAction(m_systemMenu);
        m_serviceActions[2]->setSeparator(true);
        const QList<QAction*> actions = m_systemMenu->actions();
        // A negative position means the block was never placed, so it goes to the current end.
        // With a Help item the menu holds four entries, so the block takes 4, 5 and 6, and Exit is
        // added after it. After a hide, entry 4 is Exit, and the block is put in before it again.
        const int at = m_servicePos[0] >= 0 ? m_servicePos[0] : static_cast<int>(actions.size());
        m_servicePos[0] = at;
        m_servicePos[1] = at + 1;
        m_servicePos[2] = at + 2;
        // value() gives null when the position lies past the last entry, and insertActions with a
        // null action appends.
        before = actions.value(at, nullptr);
        m_systemMenu->insertActions(before, {m_serviceActions[0], m_serviceActions[1], m_serviceActions[2]});
    } else {
        for (QAction*& a : m_serviceActions) {
            m_systemMenu->removeAction(a);
            delete a;
            a = nullptr;
        }
    }
    m_serviceItemsShown = show;
}

void CTrayDlg::InitialLayout() {
    // Comes first because filling the selector can write the software inventory, which looks up
    // its program in these records.
    m_apps.Refresh();
    SetupSystemMenu();
    m_initialised = true;
    FillScannerSelector(-1, true);
    if (m_oemType == 0)
        StartTimer(kTimerUpdater, 5000);
    UpdateSuspendedTitle();
    // Posted, so showing or hiding the window waits until the event loop runs and the start has
    // finished.
    PostCommand(kCmdFirstStep);
}

void CTrayDlg::AddPage(CPropertyPage* page) {
    if (page && PageIndex(page) < 0)
        m_sheet->addTab(page, page->Caption());
}
void CTrayDlg::RemovePage(CPropertyPage* page) {
    if (const int i = PageIndex(page); i >= 0) {
        m_sheet->removeTab(i);
        // removeTab leaves the page a child of the sheet's inner stack. Without this the sheet
        // would delete a page that a unique_ptr member owns.
        page->setParent(nullptr);
    }
}
int CTrayDlg::PageIndex(CPropertyPage* page) const { return page ? m_sheet->indexOf(page) : -1; }
void CTrayDlg::ActivatePage(CPropertyPage* page) {
    if (const int i = PageIndex(page); i >= 0) {
        m_sheet->setCurrentIndex(i);
        // Needed when the page is current already: setCurrentIndex then sends no currentChanged,
        // and the handler that normally creates the page does not run.
        page->EnsureCreated();
    }
}
std::vector<CPropertyPage*> CTrayDlg::SheetPages() const {
    std::vector<CPropertyPage*> pages;
    for (int i = 0; i < m_sheet->count(); ++i)
        pages.push_back(qobject_cast<CPropertyPage*>(m_sheet->widget(i)));
    return pages;
}

// The button's enabled state also serves as the record of unsaved changes: OnSelectorChanged reads
// it to decide whether to ask before switching scanners. Only pages in the sheet count, not those
// taken out by UpdatePageSetFor.
void CTrayDlg::UpdateApplyButton() {
    bool modified = false;
    for (CPropertyPage* p : SheetPages())
        modified = modified || p->IsModified();
    m_apply->setEnabled(modified);
}

bool CTrayDlg::TrayIconExists() const { return m_tray.IsEnabled() && !m_tray.IsRemoved(); }

void CTrayDlg::PostCommand(int command) {
    QMetaObject::invokeMethod(this, [this, command] { RunCommand(command); }, Qt::QueuedConnection);
}
void CTrayDlg::PostSysCommand(int command, intptr_t lParam) {
    QMetaObject::invokeMethod(this, [this, command, lParam] { OnSysCommand(command, lParam); }, Qt::QueuedConnection);
}

void CTrayDlg::RunCommand(int command) {
    switch (command) {
    case kCmdFirstStep:
        ActivatePage(m_page0.get());
        m_lastLevel = 1;
        // An iconic start hides the window if the icon exists and shows it otherwise; a normal
        // start always shows it. Types 2 and 5 started iconic match neither branch and stay hidden
        // here, which leaves them to the check below.
        if (m_iconicStart && m_oemType != 2 && m_oemType != 5) {
            if (TrayIconExists())
                HideMainWindow();
            else
                BringMainWindowForward();
        } else if (!m_iconicStart) {
            BringMainWindowForward();
        }
        // Without a notification area a hidden window could not be reached.
        if (!TrayIconExists() && !isVisible())
            ShowMainWindow(false);
        // The driver prompt waits a minute, and OnTimer looks at the device again before showing
        // it. A timer already running is left alone, so repeated device changes cannot keep
        // pushing the prompt back.
        if ((m_seams.detectUsbScanner ? m_seams.detectUsbScanner() : DetectUsbScanner()) == kUsbScannerNoManufacturer &&
            !IsTimerRunning(kTimerUsbDriver))
            StartTimer(kTimerUsbDriver, 60000);
        return;
    case kCmdExit: Exit(); return;
    case kCmdRefresh: OnRefreshButton(); return;
    case kCmdRescanAll: RescanAll(true, true); return;
    case kCmdRestore:
        UpdateSuspendedTitle();
        if (m_page0->HasWindow())
            m_page0->OnSetActive();
        if (m_page3 && m_oemType != 2)
            m_page3->ReloadAssignments();
        BringMainWindowForward();
        return;
    case kCmdLaunchImbrio1: m_apps.StartOrActivate(m_apps[CQlnAppInfo::kImbrio], {}, 0, 0); return;
    case kCmdLaunchImbrio2: m_apps.StartOrActivate(m_apps[CQlnAppInfo::kImbrioOther], {}, 0, 0); return;
    case kCmdMenuHelp: OpenHelp(true); return;
    case kSysAbout: ShowAbout(); return;
    // If a page refuses its values, ApplyAllPages returns false and the window stays open for the
    // user to correct them. Where the window cannot hide behind an icon, OK ends the program.
    case kCmdOk:
        if (ApplyAllPages()) {
            if (HidesBehindIcon())
                HideMainWindow();
            else
                Exit();
        }
        return;
    // Unlike OK, this does not end the program when there is no icon: the changes are dropped and
    // the window stays in view. OnCloseRequest makes that distinction itself before it sends this
    // command.
    case kCmdCancel:
        CancelAllPages();
        if (HidesBehindIcon())
            HideMainWindow();
        return;
    case kCmdApply: ApplyAllPages(); return;
    default: return;
    }
}

void CTrayDlg::OnSysCommand(int command, intptr_t lParam) {
    switch (command) {
    case kSysExit: RunCommand(kCmdExit); return;
    // A positive parameter is the code of a scanner button, which keeps the current page and then
    // moves to m_page3 if that is in the sheet. The code is handed over before the page is
    // activated, so the page already has it at that point. Zero just shows the window on its first
    // page.
    case kSysShow:
        ShowMainWindow(lParam > 0);
        if (lParam > 0 && m_page3 && PageIndex(m_page3.get()) >= 0) {
            m_page3->SetPendingButtonCode(static_cast<int>(lParam));
            ActivatePage(m_page3.get());
        }
        return;
    case kSysBringForward: BringMainWindowForward(); return;
    case kSysCalibrate:
        if (lParam == kToastActionCalibrate)
            m_page0->OnCalibrate();
        return;
    case kSysHelp: OpenHelp(true); return;
    // The parameter is the address of a text, read only when the posted command runs. Whoever
    // posts it must pass text that outlives the queue, such as a literal.
    case kSysHelpTopic:
        if (lParam != 0)
            ShowHelpTopic(reinterpret_cast<const char*>(lParam));
        return;
    case kSysAbout: ShowAbout(); return;
    case kSysReleaseNote: ShowReleaseNote(); return;
    case kSysService: StartServiceProgram(); return;
    case kSysExportService: ExportServicePackage(); return;
    default: return;
    }
}

void CTrayDlg::ShowFromNotificationArea() { PostSysCommand(kSysBringForward, 0); }

// Forces the window above the others by setting the stay-on-top flag for a while; a timer of the
// tray object is started for the time limit and is not restarted if it already runs. Changing
// window flags hides a window in Qt, so showNormal has to come after it.
void CTrayDlg::ShowMainWindow(bool keepPage) {
    if (!keepPage && m_page0->HasWindow())
        ActivatePage(m_page0.get());
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    }
    showNormal();
    raise();
    activateWindow();
    if (!m_tray.IsTimerRunning(kTimerTopmost))
        m_tray.StartTimer(kTimerTopmost, kTopmostMs);
}

void CTrayDlg::ResetTopmost() {
    if (m_start.staysOnTop)
        return;
    // Taken before the flags change, because setWindowFlags hides the window. A window that was
    // hidden must stay hidden.
    const bool shown = isVisible();
    setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
    if (shown)
        show();
}

// Minimising first lets changeEvent notice that the window has been minimised once; from then on
// it restores the recorded size when the window comes back.
void CTrayDlg::HideMainWindow() {
    showMinimized();
    hide();
}

// "Covered" is "not the active window": neither X11 nor Wayland tells a
// program reliably whether another window lies over its own.
void CTrayDlg::BringMainWindowForward() {
    if (isVisible() && isActiveWindow()) {
        raise();
        activateWindow();
        setFocus();
        if (isActiveWindow())
            return;
    }
    // Reached while still visible when the window is not the active one. Hiding it makes the show
    // that follows a fresh one, which also returns to the first page because keepPage is false.
    if (isVisible())
        hide();
    ShowMainWindow(false);
}

bool CTrayDlg::IsForegroundWindow() const { return isActiveWindow(); }

void CTrayDlg::BringProcessForward(uint32_t pid) {
    for (int s = 0; s < CQlnAppInfo::kSlotCount; ++s) {
        AppRecord& r = m_apps[static_cast<CQlnAppInfo::Slot>(s)];
        // The sign is tested before the cast, so a slot without a process, at zero or below,
        // cannot match a large process number.
        if (r.processId > 0 && static_cast<uint32_t>(r.processId) == pid) {
            m_apps.BringProcessWindowsForward(r);
            return;
        }
    }
}

bool CTrayDlg::HasImbrioInstallation(int which) {
    // The menu asks for the first installation first: one look serves both.
    if (which == 0)
        m_apps.FindOwnAndSiblingApps();
    return m_apps[which == 0 ? CQlnAppInfo::kImbrio : CQlnAppInfo::kImbrioOther].found;
}

// Whether the poll timer runs, not the flag, decides if there is anything to start or stop, so
// repeated calls with the same value do no harm. The title comes last because UpdateSuspendedTitle
// asks the reader for the state set here and enables or disables the whole window by it.
void CTrayDlg::SetPolling(bool enable, bool rescan) {
    m_pollingEnabled = enable;
    if (enable) {
        if (m_reader)
            m_reader->SetPollingEnabled(true);
        if (!IsTimerRunning(kTimerPoll)) {
            m_suspended->hide();
            if (rescan) {
                // Started before the rescan because RescanAll returns at once while the reader is
                // rebuilding its list; then this timer is what brings the next cycle. Otherwise
                // the rescan re-arms it with its own interval.
                StartTimer(kTimerPoll, 2 * m_polling.pollIntervalMs);
                RescanAll(false, false);
            } else {
                StartTimer(kTimerPoll, m_polling.pollIntervalMs);
            }
        } else if (rescan) {
            RescanAll(false, false);
        }
    } else {
        ShowHelpTopic("CLOSE");
        if (IsTimerRunning(kTimerPoll)) {
            StopTimer(kTimerPoll);
            m_suspended->show();
        }
        if (m_reader)
            m_reader->SetPollingEnabled(false);
    }
    UpdateSuspendedTitle();
}

// Can be called in any state: the suffix is added only if it is not there and cut off only if it
// is. The reader's own state wins over m_pollingEnabled when there is a reader. The window's
// enabled state follows the title.
void CTrayDlg::UpdateSuspendedTitle() {
    const QString suffix = QStringLiteral(" - ") + Text(55);
    QString title = windowTitle();
    const bool enabled = m_reader ? m_reader->IsPollingEnabled() : m_pollingEnabled;
    if (enabled) {
        const int at = title.indexOf(suffix);
        if (at > 0)
            title.truncate(at);
        setEnabled(true);
    } else {
        if (!title.contains(suffix))
            title += suffix;
        setEnabled(false);
    }
    setWindowTitle(title);
}

// The seam's list source comes before the reader, and with neither the answer is null, which
// callers treat as an empty list. The three helpers below choose in the same order, so a list and
// its rebuilding state come from the same place.
CScannerList* CTrayDlg::ReaderList(bool force) {
    if (m_seams.listSource)
        return m_seams.listSource->GetScannerList(force);
    return m_reader ? m_reader->GetScannerList(force) : nullptr;
}
bool CTrayDlg::ReaderRebuilding() const {
    if (m_seams.listSource)
        return m_seams.listSource->IsRebuilding();
    return m_reader && m_reader->IsRebuilding();
}
void CTrayDlg::ReaderResume() {
    if (m_seams.listSource)
        m_seams.listSource->Resume();
    else if (m_reader)
        m_reader->Resume();
}
void CTrayDlg::ReaderQueueButton(int scannerNumber, int code) {
    if (m_seams.listSource)
        m_seams.listSource->QueueButtonEvent(scannerNumber, code);
    else if (m_reader)
        m_reader->QueueButtonEvent(scannerNumber, code);
}

void CTrayDlg::OnRefreshButton() {
    SetBusyCursor(true);
    m_refresh->setEnabled(false);
    // A negative time means never run, so RunInstallationWizardFor may open the wizard again
    // without waiting out its 1800 seconds.
    m_lastWizardRun = -1;
    RunCommand(kCmdRescanAll);
    m_refresh->setEnabled(true);
    SetBusyCursor(false);
}

// Starts over: selection, selector, counters and intervals are reset, the list is read, and two
// poll cycles run at once instead of waiting for the timer. While the reader is rebuilding nothing
// is touched, as its devices may be going away.
void CTrayDlg::RescanAll(bool byUser, bool discoverNetwork) {
    if (ReaderRebuilding())
        return;
    ++m_rescans;
    SetBusyCursor(true);
    struct CursorBack {
        CTrayDlg* w;
        ~CursorBack() { w->SetBusyCursor(false); }
    } back{this};
    m_list = nullptr;
    // Saved before the clear, because FillScannerSelector looks for this text to select the same
    // scanner again in the new list.
    m_lastSelectorText = m_selector->currentText().toStdString();
    m_selector->clear();
    m_selector->addItem(Text(49));
    m_selector->setCurrentIndex(0);
    m_page0->ClearStatus();
    if (discoverNetwork)
        SearchInstalledNetworkScanners(1);
    m_rescanCountdown = kFullRescanTurns;
    // The selection goes before the list is read again, so that neither the window nor its pages
    // hold a device the reader may free. m_list was dropped above for the same reason.
    SelectScanner(nullptr, nullptr);
    m_selectorIndex = -1;
    m_refresh->setEnabled(false);
    RereadScannerList(m_wiaDriverPresent, byUser);
    // The next cycle with a scanner counts this down to 0 and reloads the one-touch assignments
    // right away.
    m_oneTouchCountdown = 1;
    m_reminderPeriodMs = 60000;
    m_polling.pollIntervalMs = 1000;
    m_polling.clockCheckIntervalMs = 120000;
    m_oneTouchRefreshMs = 60000;
    m_polling.clockChecksEnabled = true;
    m_wiaRereadCounter = 0;
    // Each call counts as one cycle. With no scanner the rescan countdown goes from 10 to 9 to 8
    // here; with one listed, the first call already sets it to 0.
    PollStatus();
    PollStatus();
    m_refresh->setEnabled(true);
}

void CTrayDlg::SearchInstalledNetworkScanners(int searches) {
    lowlevel::CSettingsIni settings;
    if (!HasInstalledRemoteScanners(settings))
        return;
    if (m_seams.networkSearch) {
        m_seams.networkSearch(searches);
        return;
    }
    CNetworkScannerSearch search(&settings, m_libraryIni);
    search.Options().apps = &m_apps;
    SetBusyCursor(true);
    // Stops at the first search that succeeds, so the count is a maximum. The resume handler
    // passes 2 to give a slow network another chance.
    for (int i = 0; i < searches && !search.Search(); ++i) {
    }
    search.UpdateInstalledScanners(false);
    SetBusyCursor(false);
}

// The poll timer is stopped for the read, which can take a while, and is always started again at
// the end. If the user asked and there is an icon, or the type is 2 or 5, the window is brought up
// and the icon blinks as a sign that something happens.
void CTrayDlg::RereadScannerList(bool force, bool byUser) {
    const bool feedback = byUser && (m_oemType == 2 || m_oemType == 5 || TrayIconExists());
    if (feedback) {
        if (isVisible())
            BringMainWindowForward();
        else
            ShowMainWindow(false);
        repaint();
        m_tray.HideIcon();
    } else {
        repaint();
    }
    StopTimer(kTimerPoll);
    // During standby the reader is not asked at all, and the null list empties the selector and
    // the selection.
    CScannerList* list = m_standby ? nullptr : ReaderList(force);
    if (list && list->Count() > 0) {
        m_lastLevel = 0;
        // The software inventory file comes with the companion programs' part.
    }
    if (!list || list->TakeChanged())
        FillScannerSelector(0, true);
    m_list = list;
    if (feedback) {
        m_tray.ShowIcon();
        QThread::msleep(100);
        m_tray.HideIcon();
        QThread::msleep(200);
        m_tray.ShowIcon();
    }
    const bool full = (list && list->Count() > 0) || m_rescanCountdown > 0;
    // With the interval at 1000 an empty list outside a rescan waits 2000. This holds only until
    // PollStatus, which runs this function or follows it, sets its own interval through
    // RearmPollTimer.
    StartTimer(kTimerPoll, full ? m_polling.pollIntervalMs : 2 * m_polling.pollIntervalMs);
}

bool CTrayDlg::IsActiveWindow() const {
    if (m_seams.windowActive)
        return m_seams.windowActive();
    return isVisible() && isActiveWindow();
}

// One poll cycle in three steps: re-read the list if the last cycle found no usable scanner or a
// rescan is under way, evaluate every listed scanner and keep the worst level, then bring tooltip,
// icon and timer in line with it. The timer stays stopped meanwhile, so a slow scanner cannot make
// cycles overlap.
void CTrayDlg::PollStatus() {
    ++m_pollCycles;
    StopTimer(kTimerPoll);
    QString tip = Text(m_rescanCountdown > 0 ? 49 : 57702);
    // Re-read phase.
    if (m_lastLevel == kLevelNoScanner || m_lastLevel == kLevelCommunication || m_lastLevel == kLevelNoAnswer ||
        m_rescanCountdown > 0) {
        bool force = m_rescanCountdown == kResumeRescanTurns;
        // The last turn of a rescan that found nothing: the countdown ends, and with it the search
        // text in the tooltip.
        if (m_rescanCountdown == 1) {
            m_rescanCountdown = 0;
            if (m_status)
                m_status->RefreshOnActivation();
        } else if (m_rescanCountdown > 1) {
            --m_rescanCountdown;
        }
        if (m_wiaDriverPresent) {
            // Forces a rebuild now and then even if nothing asked for it. From 0 the counter
            // climbs to 5 in five cycles, and the sixth forces and sets it to 1; after that every
            // fifth re-read cycle forces.
            const bool wasFifth = m_wiaRereadCounter == 5;
            m_wiaRereadCounter = m_wiaRereadCounter >= 5 ? 1 : m_wiaRereadCounter + 1;
            if (wasFifth)
                force = true;
        }
        RereadScannerList(force, false);
        if (m_list && m_list->Count() > 0) {
            if (m_page1)
                m_page1->SyncScannerClock();
            m_autoInstallCountdown = 0;
            m_rescanCountdown = 0;
        } else {
            if (m_autoInstallCountdown > 0)
                --m_autoInstallCountdown;
            // Acts only on the step down to 1, and the next cycle moves on to 0, so the wizard
            // opens at most once per countdown. It is offered only if the settings know neither a
            // local nor a remote scanner.
            if (m_autoInstallCountdown == 1 && m_page5 && !m_page5->IsAutoInstallDisabled() && m_oemType != 2) {
                lowlevel::CSettingsIni ini;
                if (!ini.GetFoundLocalScanner() && ini.GetRemoteScannerCount() == 0)
                    m_page5->RunInstallationWizard(true, 0);
            }
        }
        m_reminderPeriodMs = 60000;
    }
    // The list of this cycle: a scanner the reader drops meanwhile is not
    // touched, the list object lives until the next re-read.
    CScannerList* list = m_list;
    // Levels are compared as numbers, a higher one being worse. worstIndex stays -1 if no scanner
    // rises above this start value, and the selection below is then left alone.
    int worst = kLevelNoScanner;
    int worstIndex = -1;
    if (list && list->Count() > 0) {
        if (m_oneTouchCountdown > 0)
            --m_oneTouchCountdown;
        // Intervals are turned into cycles by dividing by this value, so it must not be 0.
        const uint32_t poll = std::max<uint32_t>(1, m_polling.pollIntervalMs);
        for (int i = 0; i < list->Count(); ++i) {
            CScannerDevice* scanner = list->Item(i);
            if (!scanner)
                continue;
            ++scanner->reminderCounter;
            ++scanner->clockCounter;
            if (m_oneTouchCountdown == 0) {
                if (m_page3)
                    m_page3->ReloadAssignments();
                // 60000 / 1000 gives 60 cycles. Setting it inside the loop means the first scanner
                // triggers the reload and the others in the same cycle find the counter at 60 and
                // skip it.
                m_oneTouchCountdown = static_cast<int>(m_oneTouchRefreshMs / poll);
                m_oneTouchRefreshMs = 60000;
                m_reminderPeriodMs = 60000;
            }
            if (!(scanner->GetNumericProperty(naConnectionType) == 4 &&
                  scanner->GetNumericProperty(naGeneration) <= 6)) {
                // Scanners of connection type 4 with generation 6 or lower are not asked for
                // button events here. A code that was taken is queued with the reader rather than
                // handled in the middle of the cycle; without m_page3 it is dropped.
                const int code = scanner->TakeButtonEvent();
                if (code != 0 && m_page3)
                    ReaderQueueButton(scanner->ScannerNumber(), code);
            }
            std::string text;
            int level = kLevelUnavailable;
            if (m_status)
                level = m_status->EvaluateStatus(scanner, &text);
            else
                text = AppString(57703);  // a status page that cannot rank
            // One scanner without an answer ends the cycle: the others are not asked, and icon and
            // tooltip stay as they are. The stored level sends the next cycle through the re-read
            // phase.
            if (level == kLevelNoAnswer) {
                m_lastLevel = kLevelNoAnswer;
                RearmPollTimer(kLevelNoAnswer);
                return;
            }
            // Strictly greater, so of several scanners at the same level the first in the list
            // provides the tooltip and the selection.
            if (level > worst) {
                worst = level;
                worstIndex = i;
                tip = m_rescanCountdown > 0 ? Text(57705) : QString::fromStdString(text);
            }
            const bool bootMode = scanner->GetNumericProperty(naScannerInBootMode) != 0;
            // With the usual 60000 and 1000 a scanner is due after 60 cycles. A newly selected one
            // is due at once, since OnSelectorChanged puts its counter far above that. Scanners in
            // boot mode, above the attention level or under type 2 are left out and keep counting.
            if (level <= kLevelAttention && m_status && scanner->reminderCounter >= m_reminderPeriodMs / poll &&
                !bootMode && m_oemType != 2) {
                if (m_status->CheckMaintenanceReminder(scanner)) {
                    if (isVisible()) {
                        BringMainWindowForward();
                    } else {
                        // The window must show the scanner the reminder belongs to before it comes
                        // up. setCurrentIndex alone would change just the text, so the handler is
                        // called as well. The reminder is then checked again with the window in
                        // view.
                        if (m_selectorIndex != i) {
                            m_selector->setCurrentIndex(i);
                            OnSelectorChanged(i);
                        }
                        ShowMainWindow(false);
                        ActivatePage(m_page0.get());
                        m_status->CheckMaintenanceReminder(scanner);
                    }
                    // A pending reminder counts as at least an attention state, so the icon shows
                    // it even if the scanner itself reports nothing.
                    if (worst < kLevelAttention) {
                        worst = kLevelAttention;
                        worstIndex = i;
                    }
                }
                if ((level == kLevelNormal || level == kLevelAttention) && m_page1)
                    CheckEnergyStarPrompt(scanner);
                scanner->reminderCounter = 0;
            }
            // A scanner that is not ready restarts its clock count and stretches the interval,
            // which all scanners share, to 600000, that is 600 cycles at 1000. The first check
            // that takes place brings it back to 120000, or 120 cycles.
            if (level != kLevelNormal && level != kLevelAttention) {
                scanner->clockCounter = 0;
                m_polling.clockCheckIntervalMs = 600000;
            } else if (m_polling.clockChecksEnabled && scanner->clockCounter >= m_polling.clockCheckIntervalMs / poll) {
                if (m_page1 && !bootMode)
                    m_page1->SyncScannerClock();
                m_polling.clockCheckIntervalMs = 120000;
                scanner->clockCounter = 0;
                ReaderResume();
            }
        }
        // Only a hidden window is moved to the worst scanner, so that opening it shows the trouble
        // straight away. While it is visible the user's own choice stays.
        if (worst != kLevelNormal && worstIndex >= 0 && !isVisible() && m_selectorIndex != worstIndex) {
            m_selector->setCurrentIndex(worstIndex);
            ActivatePage(m_page0.get());
            OnSelectorChanged(worstIndex);
        }
    }
    // Tooltip and icon.
    const std::string tipText = tip.toStdString();
    if (tipText != m_lastTooltip) {
        m_lastTooltip = tipText;
        if ((!list || list->Count() == 0) && m_iconShown != kIconIdle137) {
            m_tray.SetIcon(kIconIdle137);
            m_iconShown = kIconIdle137;
        }
    }
    m_tray.SetTooltipText(tip);
    // Only a change of level gets here, which keeps a lasting error from raising a new balloon in
    // every cycle.
    if (worst != m_lastLevel)
        ShowLevelChange(worst, tip);
    RearmPollTimer(worst);
}

// The level is stored before the switch, so a case that returns without showing anything still
// counts as reported. Go by the cases, not the icon names: the normal level uses kIconWarning136,
// attention kIconError139 and the error level kIconBusy138.
void CTrayDlg::ShowLevelChange(int worst, const QString& tip) {
    if (!m_tray.Frames().empty() && m_tray.IsTimerRunning(kTimerAnimation))
        m_tray.StopAnimation();
    m_lastLevel = worst;
    auto icon = [this](int id) {
        m_tray.SetIcon(id);
        m_iconShown = id;
    };
    switch (worst) {
    case kLevelNoScanner:
        // Linux: always the rule of the newer desktops, no notification
        // while the user looks at the window.
        if (IsActiveWindow())
            return;
        icon(kIconIdle137);
        m_tray.ShowBalloon(Text(2017), kBalloonError, 0, 10);
        return;
    case kLevelUnavailable:
    case kLevelCommunication: icon(kIconIdle137); return;
    case kLevelNormal: icon(kIconWarning136); return;
    case kLevelAttention:
        icon(kIconError139);
        m_tray.ShowBalloon(tip, kBalloonWarning, 0, 10);
        return;
    case kLevelNotCalibrated:
        icon(kIconError139);
        m_tray.ShowBalloon(tip, kBalloonWarning, kToastActionCalibrate, 30);
        return;
    case kLevelError:
        icon(kIconBusy138);
        m_tray.SetIconList(kIconIdle137, kIconBusy138);
        // Alternates the two icons every 250 ms with no end of its own; the next change of level
        // stops it at the top of this function.
        m_tray.Animate(250, kAnimationNeverEnds);
        m_tray.ShowBalloon(tip, kBalloonError, 0, 10);
        return;
    default: return;
    }
}

// Sets the pace by what the cycle found and whether anyone is looking: a hidden window without a
// scanner asks every 10 s, a visible one every 5 s, or every second during a rescan. The counters
// in PollStatus count cycles, so they stretch along with a slower pace.
void CTrayDlg::RearmPollTimer(int worst) {
    StopTimer(kTimerPoll);
    const bool visible = isVisible();
    uint32_t ms = 1000;
    switch (worst) {
    case kLevelNoScanner:
    case kLevelUnavailable: ms = visible ? (m_rescanCountdown > 0 ? 1000 : 5000) : 10000; break;
    case kLevelCommunication:
    case kLevelNoAnswer: ms = visible ? 1000 : 4000; break;
    default: ms = 1000; break;
    }
    StartTimer(kTimerPoll, ms);
}

// The cheap tests on the timer property and the stored text come first; the scanner is asked for
// its ID only if both leave something to compare. A scanner ID starting with 12345 matches a
// stored 12345, while a stored text longer than five characters never matches.
bool CTrayDlg::CheckEnergyStarPrompt(CScannerDevice* scanner) {
    if (!scanner || scanner->GetNumericProperty(naEnergiSaverTimer) == 0)
        return false;
    const std::string stored = lowlevel::ReadServiceID();
    if (stored.empty())
        return false;
    std::string id;
    const int result = m_seams.readServiceId ? m_seams.readServiceId(scanner, &id) : scanner->GetServiceId(&id);
    if (result != 0)
        return false;
    // "%.5s": the first five characters against the whole stored text.
    if (id.substr(0, 5) != stored)
        return false;
    if (m_oemType == 2 || m_oemType == 5) {
        lowlevel::DeleteEnergyStarInfo();
    } else {
        // The wizard runs with its own event loop, and a poll tick inside it would start another
        // cycle. The calling cycle arms the timer again at its end.
        StopTimer(kTimerPoll);
        RunInstallationWizardFor();
    }
    return false;
}

bool CTrayDlg::RunInstallationWizardFor() {
    if (m_oemType == 2)
        return false;
    const double now = NowSeconds();
    const int scanner = m_selected ? m_selected->ScannerNumber() : -1;
    // The wizard may run for another scanner than last time, after a reset to a negative time, or
    // once more than 30 minutes have passed. For the same scanner 20 minutes later the answer is
    // false.
    if (!(scanner != m_lastWizardScanner || m_lastWizardRun < 0 || now - m_lastWizardRun > 1800.0))
        return false;
    // Noted before the wizard opens, so a second request for the same scanner is refused while the
    // first is still on the screen.
    m_lastWizardRun = now;
    m_lastWizardScanner = scanner;
    m_page5->RunInstallationWizard(true, scanner < 0 ? 0 : scanner);
    return true;
}

// Rebuilds the entries if refill is set and then selects a scanner. The index is only a fallback:
// the text selected last is looked for first, so a scanner keeps its selection when its place in
// the list changes.
void CTrayDlg::FillScannerSelector(int index, bool refill) {
    CScannerList* list = !m_standby ? ReaderList(false) : nullptr;
    m_list = list;
    std::string selectorLine;
    if (list && list->Count() > 0) {
        if (refill) {
            WriteSoftwareInventory(list);
            if (m_rescanCountdown == -1)
                m_rescanCountdown = 0;
            m_selector->clear();
            QStringList names;
            for (int i = 0; i < list->Count(); ++i) {
                m_selector->addItem(QString::fromStdString(list->Item(i)->GetDisplayName()));
                names << m_selector->itemText(i);
            }
            selectorLine = "scanner selector: " + names.join(QStringLiteral(", ")).toStdString();
        }
        int at = m_selector->findText(QString::fromStdString(m_lastSelectorText));
        if (at < 0)
            at = index;
        // Brings any fallback into the list: with three scanners -1 becomes 0 and 5 becomes 2. The
        // list is not empty in this branch, so there is always an entry to select.
        at = std::max(0, std::min(at, list->Count() - 1));
        m_selectorIndex = at;
    } else {
        if (m_selected)
            SelectScanner(nullptr, nullptr);
        if (refill) {
            m_selector->clear();
            const int text = power::ResumeCountdown() > 0 ? 5 : m_rescanCountdown > 0 ? 49 : 6;
            m_selector->addItem(Text(text));
            selectorLine = "scanner selector: (" + Text(text).toStdString() + ")";
        }
        m_selectorIndex = -1;
    }
    if (refill && m_oemType != 2) {
        // Has to stay the last entry, because OnSelectorChanged recognises it by its position.
        m_selector->addItem(Text(21));
        selectorLine += ", " + Text(21).toStdString();
    }
    // Which scanners the program watches, and whether it offers to add one,
    // are the first questions of any support case: said once per change.
    if (refill && selectorLine != m_loggedSelector) {
        m_loggedSelector = selectorLine;
        CoreLog(selectorLine);
    }
    m_selector->setCurrentIndex(m_selectorIndex < 0 ? 0 : m_selectorIndex);
    if (list && list->Count() > 0) {
        SelectScanner(list->Item(m_selectorIndex), list);
        if (auto* p = qobject_cast<CPropertyPage*>(m_sheet->currentWidget()); p && p->HasWindow())
            p->OnSetActive();
    }
}

// The box already shows the new entry when this runs, so every way of refusing the change has to
// put the old one back. m_selectorIndex still holds the old scanner until FillScannerSelector sets
// it.
void CTrayDlg::OnSelectorChanged(int index) {
    const int old = m_selectorIndex < 0 ? 0 : m_selectorIndex;
    if (index == m_selectorIndex)
        return;
    if (m_apply->isEnabled()) {
        op::Prompt p;
        p.caption = m_start.title;
        p.text = AppString(57698);
        p.buttons = op::Buttons::YesNoCancel;
        p.defaultAnswer = op::Answer::Cancel;
        p.icon = op::Icon::Warning;
        const op::Answer a = op::Ask(p);
        if (a == op::Answer::Yes) {
            // If a page rejects its values the switch is called off; going on would replace the
            // scanner under values the user still has to correct.
            if (!ApplyAllPages()) {
                m_selector->setCurrentIndex(old);
                return;
            }
        } else if (a == op::Answer::No) {
            CancelAllPages();
        } else {
            m_selector->setCurrentIndex(old);
            return;
        }
    }
    SetBusyCursor(true);
    struct CursorBack {
        CTrayDlg* w;
        ~CursorBack() { w->SetBusyCursor(false); }
    } back{this};
    m_reminderPeriodMs = 60000;
    // With no scanner the box holds a text at 0 and this entry at 1, and m_selectorIndex is -1.
    // Choosing 1 opens the add dialog, choosing 0 just refills the box. The add entry never
    // becomes the selection: the old index is restored before the dialog.
    const bool addEntry = m_oemType != 2 && index == m_selector->count() - 1;
    if (!addEntry) {
        // Must be set before the refill, which prefers this text to the index; with the old text
        // still in place the old scanner would be selected again.
        m_lastSelectorText = m_selector->itemText(index).toStdString();
        FillScannerSelector(index, true);
        // The next poll cycle checks the new scanner's reminders at once.
        if (m_selected)
            m_selected->reminderCounter = kReminderAtOnce;
    } else {
        m_selector->setCurrentIndex(old);
        m_page5->OnAdd();
    }
}

// The single place where the selection changes: it hands the scanner, or null, to every page so
// that they agree. The same pointer again is ignored unless m_forceReselect is set, which counts
// for one call.
void CTrayDlg::SelectScanner(CScannerDevice* scanner, CScannerList* list) {
    if (scanner == m_selected && !m_forceReselect)
        return;
    m_selected = scanner;
    // Number and family are copied so that later steps can work without the device, which the
    // reader may have freed by then.
    m_selectedNumber = scanner ? scanner->ScannerNumber() : 0;
    m_selectedFamily = scanner ? scanner->GetNumericProperty(naSoftwareScannerFamily) : 0;
    if (scanner) {
        ScannerStatusRecord status;
        scanner->GetLastStatus(&status);
        m_sleepMode = status.ScannerMode() == 10;
    }
    SetVedEruruScanner(scanner);
    m_page0->SetScanner(scanner);
    if (m_page1)
        m_page1->SetScanner(scanner);
    if (m_page3)
        m_page3->SetScanner(scanner);
    m_page4->SetScanner(scanner);
    m_page5->SetScanner(scanner);
    m_page5->SetScannerList(list);
    if (m_oemType != 2)
        UpdatePageSet(scanner);
    if (m_oemType != 2 && m_oemType != 5 && scanner) {
        m_surveyCountdown = 2;
        // Each new selection restarts the 15 seconds, so quick changes lead to one check, for the
        // scanner chosen last.
        StartTimer(kTimerScannerCheck, 15000);
    }
    m_forceReselect = false;
}

void CTrayDlg::UpdatePageSet(CScannerDevice* scanner) {
    if (!scanner)
        return;
    UpdatePageSetFor(scanner->GetNumericProperty(naSoftwareScannerFamily),
                     scanner->GetNumericProperty(naScannerKeyMask));
}

void CTrayDlg::UpdatePageSetFor(int family, int keyMask) {
    if (m_oemType == 2 || !m_page1 || !m_page3)
        return;
    // These four families get no m_page1. m_page3 depends on the key mask: 0x08 has one of the
    // bits in 0x38 and brings the page in, 0x07 has none and leaves it out.
    const bool wantTimer = family != 18 && family != 24 && family != 25 && family != 26;
    const bool wantOneTouch = (keyMask & 0x38) != 0;
    const bool hasTimer = PageIndex(m_page1.get()) > 1;
    const bool hasOneTouch = PageIndex(m_page3.get()) > 1;
    if (hasTimer == wantTimer && hasOneTouch == wantOneTouch)
        return;
    QWidget* active = m_sheet->currentWidget();
    const bool hadNetwork = PageIndex(m_page5.get()) >= 0;
    // All three go out and come back in a fixed order, because AddPage can only append. If nothing
    // had to change the function has returned already, which spares the user a rebuilt sheet.
    RemovePage(m_page1.get());
    RemovePage(m_page3.get());
    RemovePage(m_page5.get());
    if (wantTimer)
        AddPage(m_page1.get());
    if (wantOneTouch)
        AddPage(m_page3.get());
    if (hadNetwork)
        AddPage(m_page5.get());
    // If the active page was one of those taken out for good, it is not found and the sheet keeps
    // the tab it moved to.
    if (const int i = m_sheet->indexOf(active); i >= 0)
        m_sheet->setCurrentIndex(i);
}

void CTrayDlg::SetSleepMode(int scannerNumber, bool asleep) {
    if (!m_selected || m_selected->ScannerNumber() != scannerNumber || m_sleepMode == asleep)
        return;
    m_sleepMode = asleep;
    for (CTrayPageBase* p : std::initializer_list<CTrayPageBase*>{m_page1.get(), m_page3.get(), m_page4.get(),
                                                                  m_page5.get()})
        if (p && p->HasWindow())
            p->Refresh();
}

// Stops at the first page that refuses, with the pages before it already applied. Pages that were
// never opened have no window and are passed over.
bool CTrayDlg::ApplyAllPages() {
    for (CPropertyPage* p : SheetPages())
        if (p->HasWindow() && !p->OnApply())
            return false;
    UpdateApplyButton();
    return true;
}

void CTrayDlg::CancelAllPages() {
    for (CPropertyPage* p : SheetPages())
        if (p->HasWindow())
            p->OnCancel();
    UpdateApplyButton();
}

int CTrayDlg::OnPowerBroadcast(int event) {
    switch (event) {
    case kPowerSuspend:
    case kPowerStandby:
        // Set first: as long as it holds, RereadScannerList and FillScannerSelector do not ask the
        // reader for a list, so poll cycles during standby find no scanners.
        m_standby = true;
        if (m_reader)
            m_reader->FreeScannerList();
        SelectScanner(nullptr, nullptr);
        m_list = nullptr;
        power::OnSystemSuspend();
        power::SetResumeCountdown(kStandbyTurns);
        return 1;
    case kPowerResumeCritical:
    case kPowerResumeSuspend:
    case kPowerResumeStandby:
    case kPowerResumeAutomatic:
        m_standby = false;
        power::OnSystemResume();
        if (m_reader)
            m_reader->FreeScannerList();
        m_list = nullptr;
        // Gives devices and network 5 seconds to come back; a further resume event starts the wait
        // again. The timer's handler then sets the countdown that forces the rebuild. m_list is
        // dropped just before so that cycles in between do not use the list given up here.
        StartTimer(kTimerResume, 5000);
        return 0;
    case kPowerQuerySuspend:
    case kPowerQueryStandby: return 1;
    default: return 0;
    }
}

int CTrayDlg::OnDeviceChange(int event) {
    if ((m_seams.detectUsbScanner ? m_seams.detectUsbScanner() : DetectUsbScanner()) == kUsbScannerNoManufacturer &&
        !IsTimerRunning(kTimerUsbDriver))
        StartTimer(kTimerUsbDriver, 60000);
    // A rescan interrupts the user, so with scanners listed it takes the ini file's switch to
    // start one; without any it always runs. Before InitialLayout or with polling suspended
    // nothing happens.
    if (event == kDeviceNodesChanged && m_initialised && (m_reader ? m_reader->IsPollingEnabled() : m_pollingEnabled) &&
        (m_deviceChangeRescan || !m_list || m_list->Count() == 0))
        RescanAll(false, false);
    return 1;
}

void CTrayDlg::CheckDevices() {
    std::vector<plat::devices::UsbDeviceInfo> usb = plat::devices::ListMakerUsbScanners();
    std::vector<std::string> still;
    for (const auto& d : plat::devices::ListStillImageDevices())
        still.push_back(d.internalName);
    // Bus address and port are compared along with the IDs, so the same model plugged into another
    // port counts as a change. The comparison goes by position, so a different order counts too.
    auto sameUsb = [](const plat::devices::UsbDeviceInfo& a, const plat::devices::UsbDeviceInfo& b) {
        return a.busNumber == b.busNumber && a.address == b.address && a.vendorId == b.vendorId &&
               a.productId == b.productId && a.portPath == b.portPath;
    };
    const bool changed = usb.size() != m_lastUsb.size() ||
                         !std::equal(usb.begin(), usb.end(), m_lastUsb.begin(), sameUsb) || still != m_lastStillImage;
    // Stored before the change is reported, so one change leads to one rescan and not to another
    // at every tick.
    m_lastUsb = std::move(usb);
    m_lastStillImage = std::move(still);
    if (changed)
        OnDeviceChange(kDeviceNodesChanged);
}

void CTrayDlg::OnErrorListAvailableAgain() {
    // The selection is tested when the queued call runs, not when it is posted, as the scanner may
    // have gone in between.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_list && m_list->Count() > 0 && m_selected)
                m_page0->UpdateStatus(m_selected);
        },
        Qt::QueuedConnection);
}

bool CTrayDlg::IsOneTouchHeldByThisPc() { return VedEruruReservedByThisPcFlag(); }

namespace {
// Runs a dialog on the window's thread: at once there, else queued and
// waited for (a worker of the core asks while the window goes on).
bool OnWindowThread(QObject* window, const std::function<bool()>& ask) {
    // A blocking queued call from the window's own thread would wait for itself forever, hence the
    // direct call. From another thread the caller waits for the answer, which keeps the captured
    // references valid; it must not hold a lock the window's thread needs meanwhile.
    if (QThread::currentThread() == window->thread())
        return ask();
    bool answer = false;
    QMetaObject::invokeMethod(window, [&] { answer = ask(); }, Qt::BlockingQueuedConnection);
    return answer;
}
}  // namespace

bool CTrayDlg::AskScannerPassword(std::string& typed) {
    return OnWindowThread(this, [&] { return qln::spanlar::AskScannerPassword(this, typed); });
}

bool CTrayDlg::AskPasswordChange(bool hasPassword, std::string& oldPassword, std::string& newPassword) {
    // A scanner without a password yet: the dialog's set-password mode.
    return OnWindowThread(this, [&] {
        return qln::spanlar::AskScannerPasswordChange(this, !hasPassword, oldPassword, newPassword);
    });
}

// Qt keeps override cursors on a stack, so calls may nest, as when the refresh button leads into
// RescanAll, provided each true is matched by one false.
void CTrayDlg::SetBusyCursor(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void CTrayDlg::OnTrayCheck() {
    m_tray.OnTaskbarCreated();
    if (TrayIconExists())
        StopTimer(kTimerTrayCheck);
}

// These timers repeat, so the steps meant to run once stop their own timer first. That matters
// most for the driver prompt, whose event loop would otherwise let the same tick open another one.
void CTrayDlg::OnTimer(int id) {
    switch (id) {
    case kTimerPoll:
        if (m_pollingEnabled)
            PollStatus();
        return;
    case kTimerResume:
        StopTimer(kTimerResume);
        // Scanners may have moved while the computer slept; the network may
        // not be back yet on the first try.
        SearchInstalledNetworkScanners(2);
        power::SetResumeCountdown(kResumeStandbyTurns);
        // Does not read the list itself: the next poll cycle finds 31, forces the rebuild and goes
        // on counting down until a scanner turns up.
        m_rescanCountdown = kResumeRescanTurns;
        return;
    case kTimerUpdater:
        StopTimer(kTimerUpdater);
        if (m_apps.RefreshSlot(CQlnAppInfo::kNorvik))
            m_apps.StartApp(m_apps[CQlnAppInfo::kNorvik]);
        // Checks again every four hours; the slot is refreshed each time, so a program installed
        // or removed meanwhile is noticed.
        StartTimer(kTimerUpdater, 14400000);
        return;
    case kTimerUsbDriver: {
        StopTimer(kTimerUsbDriver);
        // A scanner that is still there and still out of this user's reach.
        const int usb = m_seams.detectUsbScanner ? m_seams.detectUsbScanner() : DetectUsbScanner();
        if (usb != kUsbScannerNoManufacturer)
            return;
        if (m_seams.usbInstalled ? m_seams.usbInstalled() : IsUsbDriverInstalled())
            return;
        CInstallUsbDriver prompt(this);
        prompt.exec();
        return;
    }
    case kTimerScannerCheck: RunScannerCheck(); return;
    case kTimerService: OnServiceWatch(); return;
    case kTimerExport: OnExportTick(); return;
    case kTimerDeviceWatch: CheckDevices(); return;
    case kTimerTrayCheck: OnTrayCheck(); return;
    default: return;
    }
}

// Keeps one timer per number, made at first use and owned by the window. Starting a running one
// restarts it with the new interval. The limit is needed because QTimer takes a signed int, and a
// larger value would turn negative.
void CTrayDlg::StartTimer(int id, uint32_t ms) {
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    t->start(static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF)));
}
void CTrayDlg::StopTimer(int id) {
    if (auto it = m_timers.find(id); it != m_timers.end() && it->second)
        it->second->stop();
}
bool CTrayDlg::IsTimerRunning(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}
int CTrayDlg::TimerInterval(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second ? it->second->interval() : -1;
}

// OEM types 2 and 5 always keep the window behind the icon, the others
// while the icon exists. Without a notification area there is no icon to
// bring a hidden window back (an installation without product information
// is OEM type 2, so every package install would lose its window at the
// first close): the window stays, and closing it is Exit.
bool CTrayDlg::HidesBehindIcon() const {
    return TrayIconExists() || ((m_oemType == 2 || m_oemType == 5) && m_tray.IsEnabled());
}

void CTrayDlg::OnCloseRequest() {
    if (HidesBehindIcon())
        RunCommand(kCmdCancel);
    else
        Exit();
}

void CTrayDlg::closeEvent(QCloseEvent* event) {
    // Always refused, so that Qt does not close the window on its own; hiding or ending is decided
    // in OnCloseRequest. Once an exit is under way, further close events do nothing.
    event->ignore();
    if (!m_exitRequested)
        OnCloseRequest();
}

void CTrayDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        KeepOwnedWindowsEnabled();
    // Up to the first minimise every state change records the size. After that, a window that
    // comes back at another size is put back to the recorded one; if none was recorded the size is
    // left alone.
    if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized()) {
            m_minimisedOnce = true;
        } else if (!m_minimisedOnce) {
            m_restoreSize = size();
        } else if (m_restoreSize.isValid() && size() != m_restoreSize) {
            resize(m_restoreSize);
        }
    }
    QWidget::changeEvent(event);
}

void CTrayDlg::KeepOwnedWindowsEnabled() {
    // A suspended window (a busy message, the service program) is disabled;
    // here that also disables every window it owns, and the wizard or box a
    // person is answering would lose its buttons. Owned windows take their
    // own state back, unless they, or a widget between them and this window,
    // were disabled for themselves. Parents come before their children, so a
    // window inside an owned window follows it.
    for (QWidget* w : findChildren<QWidget*>()) {
        // Qt sets WA_ForceDisabled on a widget disabled by its own call, not on one that merely
        // follows its parent. Only windows qualify, since Qt lets a window be enabled under a
        // disabled parent but not an ordinary child.
        if (!w->isWindow() || w->isEnabled() || w->testAttribute(Qt::WA_ForceDisabled))
            continue;
        bool ownReason = false;
        for (QWidget* p = w->parentWidget(); p && p != this && !ownReason; p = p->parentWidget())
            ownReason = p->testAttribute(Qt::WA_ForceDisabled);
        if (!ownReason)
            w->setEnabled(true);
    }
}

void CTrayDlg::keyReleaseEvent(QKeyEvent* event) {
    // Left and right Control and Shift are not told apart here.
    if (event->key() == Qt::Key_Q && (event->modifiers() & Qt::ControlModifier) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        PostCommand(kCmdExit);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// The flag makes a second call do nothing, whether it comes from the menu, the key or a close
// event. onExit comes last because it ends the event loop.
void CTrayDlg::Exit() {
    if (m_exitRequested)
        return;
    m_exitRequested = true;
    m_tray.RemoveIcon();
    hide();
    if (onExit)
        onExit();
}

void CTrayDlg::Destroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    StopTimer(kTimerPoll);
}

// ---- the factory ----

std::unique_ptr<ITrayWindow> CTrayWindowFactory::CreateTrayWindow(const TrayWindowStart& start) {
    TrayDlgSeams seams = makeSeams ? makeSeams() : TrayDlgSeams{};
    // The desktop's notification service, once per run.
    static const bool toastsReady = [] {
        // Runs for the first window of the process only. A service that was set beforehand is
        // kept.
        if (!toasts::Service())
            toasts::SetService(CreateDesktopNotificationService());
        const bool ok = InitToasts();
        CoreLog(ok ? "desktop notifications: the session bus's notification service"
                   : "desktop notifications: no notification service, the icon's balloon");
        return ok;
    }();
    (void)toastsReady;
    if (!makeSeams) {
        seams.helpFile = GetHelpFilePath();
        // Where the data files were found (beside the program or in the
        // package's data folder), or that they were not.
        CoreLog(seams.helpFile.empty() ? "no help page in " + ProgramDataFolder() + ": the menus have no Help item"
                                       : "help page: " + seams.helpFile);
    }
    auto window = std::make_unique<CTrayDlg>(start, std::move(seams));
    // Set before Create(), so the window can end the program from its very first command.
    window->onExit = [] { QApplication::exit(0); };
    // The user has seen the message box by now; the flag records that the run ended here rather
    // than through the event loop.
    if (!window->Create()) {
        m_endedAtCreation = true;
        return nullptr;
    }
    return window;
}

bool CTrayWindowFactory::ReportScannerLibraryMissing(const std::string&) {
    // The start's own check of the library comes before the window's, and
    // both check the same file: the user gets the window's box, the start
    // logs its own text.
    ReportScannerAccessMissing();
    m_endedAtCreation = true;
    return true;
}

int CTrayWindowFactory::RunEventLoop() {
    const int rc = QApplication::exec();
    // The service's receiver goes while the application object is there.
    toasts::SetService(nullptr);
    return rc;
}

void CTrayWindowFactory::QuitEventLoop() {
    // Queued so that it also works from another thread, and before the loop has started: a direct
    // exit would have no effect then, while a queued one is carried out as soon as the loop runs.
    QMetaObject::invokeMethod(qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace qln::spanlar

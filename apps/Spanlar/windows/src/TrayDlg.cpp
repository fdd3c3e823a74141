#include "spanlar/windows/TrayDlg.h"

#include <strings.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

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
constexpr int kResumeRescanTurns = 31;

QString Text(int id) { return QString::fromStdString(AppString(id)); }

// A DWORD value, -1 when missing or not a DWORD.
int64_t ReadDword(const char* name) {
    uint32_t type = 0, value = 0, size = sizeof value;
    if (reg::QueryValue(reg::Root::CurrentUser, kSpanlarUserKey, reg::kKeyRead, name, &type, &value, &size) != 0)
        return -1;
    if (type != 4 || size != sizeof value)
        return -1;
    return static_cast<int32_t>(value);
}

}  // namespace

PollingSettings ComputePollingSettings(int64_t statusPolling, int64_t clockEnabled, int64_t clockInterval) {
    PollingSettings s;
    s.pollIntervalMs = statusPolling < 0 ? 1000u : static_cast<uint32_t>(std::clamp<int64_t>(statusPolling, 1000, 120000));
    s.clockChecksEnabled = clockEnabled != 0;
    if (!s.clockChecksEnabled)
        return s;
    s.clockCheckIntervalMs =
        clockInterval < 0 ? 120000u : static_cast<uint32_t>(std::clamp<int64_t>(clockInterval, 10000, 600000));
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

CTrayDlg::CTrayDlg(const TrayWindowStart& start, TrayDlgSeams seams)
    : m_seams(std::move(seams)), m_start(start), m_tray(std::move(m_seams.shell)) {
    int oem = m_seams.oemType == -2 ? lowlevel::GetInstalledProductInfo().oemType : m_seams.oemType;
    m_oemType = BrandIndexOf(oem);
    m_page0 = m_seams.makeStatusPage ? m_seams.makeStatusPage() : std::make_unique<CTrayPage0>();
    if (m_oemType != 2) {
        m_page1 = std::make_unique<CTrayPage1>();
        m_page3 = std::make_unique<CTrayPage3>();
    }
    m_page4 = std::make_unique<CTrayPage4>();
    m_page5 = m_seams.makeNetworkPage ? m_seams.makeNetworkPage() : std::make_unique<CTrayPage5>();
    for (CPropertyPage* p : std::initializer_list<CPropertyPage*>{m_page0.get(), m_page1.get(), m_page3.get(),
                                                                  m_page4.get(), m_page5.get()})
        if (p) {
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
    connect(m_refresh, &QToolButton::clicked, this, [this] { RescanAll(true, true); });
    connect(m_selector, &QComboBox::activated, this, [this](int index) { OnSelectorChanged(index); });
    connect(m_sheet, &QTabWidget::currentChanged, this, [this](int index) {
        if (auto* p = qobject_cast<CPropertyPage*>(m_sheet->widget(index))) {
            p->EnsureCreated();
            p->OnSetActive();
        }
    });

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
    // The sheet does not own the pages.
    for (CPropertyPage* p : SheetPages())
        RemovePage(p);
    m_reader.reset();
    m_tray.RemoveIcon();
}

double CTrayDlg::GetNrSeconds() { return static_cast<double>(plat::TickCount64()) / 1000.0; }

bool CTrayDlg::Create() {
    m_polling = PollingSettings{};
    m_oneTouchRefreshMs = 60000;
    if (m_seams.libraryPath.empty())
        m_seams.libraryPath = ScanFwd_GetLibraryPath();
    ReadLibraryIni();
    // The scanner access this program needs stands for the driver check.
    if (m_seams.libraryPath.empty() || !std::filesystem::exists(m_seams.libraryPath)) {
        ReportError(MakeResultCode(12), AppString(9), kBoxOk | kBoxIconWarning, true);
        return false;
    }
    m_wiaDriverPresent = true;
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
    m_polling = ReadPollingSettings();
    m_tray.SetOemType(m_oemType);
    for (CPropertyPage* p : std::initializer_list<CPropertyPage*>{m_page0.get(), m_page1.get(), m_page3.get(),
                                                                  m_page4.get(), m_page5.get()})
        if (p)
            p->SetOemType(m_oemType);
    m_messages = m_seams.messages ? std::move(m_seams.messages) : CreateSessionBusMessageSource();
    m_tray.ListenForMessages(*m_messages);
    m_power = m_seams.power ? std::move(m_seams.power) : CreateLogindPowerSource();
    m_power->Listen([this](bool suspending) {
        QMetaObject::invokeMethod(
            this, [this, suspending] { OnPowerBroadcast(suspending ? kPowerSuspend : kPowerResumeAutomatic); },
            Qt::QueuedConnection);
    });
    m_lastUsb = plat::devices::ListMakerUsbScanners();
    for (const auto& d : plat::devices::ListStillImageDevices())
        m_lastStillImage.push_back(d.internalName);
    StartTimer(kTimerDeviceWatch, kDeviceWatchMs);
    hide();
    StartTimer(kTimerPoll, m_polling.pollIntervalMs);
    InitialLayout();
    return true;
}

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
        connect(a, &QAction::triggered, this, [this, command] { PostSysCommand(command, 0); });
        return a;
    };
    if (HasHelpFile())
        add(Text(57732), kSysHelp);
    add(Text(57718).replace(QStringLiteral("%s"), QString::fromStdString(m_start.title)), kSysAbout);
    add(Text(57733), kSysReleaseNote);
    m_systemMenu->addSeparator();
    if (m_oemType != 5) {
        m_serviceItemsShown = false;
        SetServiceMenuItems(true);
        add(Text(57728), kSysExit);
    }
}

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
        const int at = m_servicePos[0] >= 0 ? m_servicePos[0] : static_cast<int>(actions.size());
        m_servicePos[0] = at;
        m_servicePos[1] = at + 1;
        m_servicePos[2] = at + 2;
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
    m_apps.Refresh();
    SetupSystemMenu();
    m_initialised = true;
    FillScannerSelector(-1, true);
    if (m_oemType == 0)
        StartTimer(kTimerUpdater, 5000);
    UpdateSuspendedTitle();
    PostCommand(kCmdFirstStep);
}

void CTrayDlg::AddPage(CPropertyPage* page) {
    if (page && PageIndex(page) < 0)
        m_sheet->addTab(page, page->Caption());
}
void CTrayDlg::RemovePage(CPropertyPage* page) {
    if (const int i = PageIndex(page); i >= 0) {
        m_sheet->removeTab(i);
        page->setParent(nullptr);
    }
}
int CTrayDlg::PageIndex(CPropertyPage* page) const { return page ? m_sheet->indexOf(page) : -1; }
void CTrayDlg::ActivatePage(CPropertyPage* page) {
    if (const int i = PageIndex(page); i >= 0) {
        m_sheet->setCurrentIndex(i);
        page->EnsureCreated();
    }
}
std::vector<CPropertyPage*> CTrayDlg::SheetPages() const {
    std::vector<CPropertyPage*> pages;
    for (int i = 0; i < m_sheet->count(); ++i)
        pages.push_back(qobject_cast<CPropertyPage*>(m_sheet->widget(i)));
    return pages;
}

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
        if ((m_seams.detectUsbScanner ? m_seams.detectUsbScanner() : DetectUsbScanner()) == kUsbScannerNoManufacturer &&
            !IsTimerRunning(kTimerUsbDriver))
            StartTimer(kTimerUsbDriver, 60000);
        return;
    case kCmdExit: Exit(); return;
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
    case kCmdOk:
        if (ApplyAllPages()) {
            if (m_oemType == 2 || m_oemType == 5 || TrayIconExists())
                HideMainWindow();
            else
                Exit();
        }
        return;
    case kCmdCancel:
        CancelAllPages();
        if (m_oemType == 2 || m_oemType == 5 || TrayIconExists())
            HideMainWindow();
        return;
    case kCmdApply: ApplyAllPages(); return;
    default: return;
    }
}

void CTrayDlg::OnSysCommand(int command, intptr_t lParam) {
    switch (command) {
    case kSysExit: RunCommand(kCmdExit); return;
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
    const bool shown = isVisible();
    setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
    if (shown)
        show();
}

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
    if (isVisible())
        hide();
    ShowMainWindow(false);
}

bool CTrayDlg::IsForegroundWindow() const { return isActiveWindow(); }

void CTrayDlg::BringProcessForward(uint32_t pid) {
    for (int s = 0; s < CQlnAppInfo::kSlotCount; ++s) {
        AppRecord& r = m_apps[static_cast<CQlnAppInfo::Slot>(s)];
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

void CTrayDlg::SetPolling(bool enable, bool rescan) {
    m_pollingEnabled = enable;
    if (enable) {
        if (m_reader)
            m_reader->SetPollingEnabled(true);
        if (!IsTimerRunning(kTimerPoll)) {
            m_suspended->hide();
            if (rescan) {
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

void CTrayDlg::RescanAll(bool /*byUser*/, bool /*discoverNetwork*/) {
    // The rescan itself (and the network discovery) is the poll cycle's.
    ++m_rescans;
    if (m_reader)
        m_reader->GetScannerList(true);
}

void CTrayDlg::RereadScannerList(bool /*force*/, bool /*byUser*/) { RescanAll(false, false); }

void CTrayDlg::FillScannerSelector(int index, bool refill) {
    CScannerList* list = m_reader && !m_standby ? m_reader->GetScannerList(false) : nullptr;
    m_list = list;
    if (list && list->Count() > 0) {
        if (refill) {
            WriteSoftwareInventory(list);
            if (m_rescanCountdown == -1)
                m_rescanCountdown = 0;
            m_selector->clear();
            for (int i = 0; i < list->Count(); ++i)
                m_selector->addItem(QString::fromStdString(list->Item(i)->GetDisplayName()));
        }
        int at = m_selector->findText(QString::fromStdString(m_lastSelectorText));
        if (at < 0)
            at = index;
        at = std::max(0, std::min(at, list->Count() - 1));
        m_selectorIndex = at;
    } else {
        if (m_selected)
            SelectScanner(nullptr, nullptr);
        if (refill) {
            m_selector->clear();
            const int text = power::ResumeCountdown() > 0 ? 5 : m_rescanCountdown > 0 ? 49 : 6;
            m_selector->addItem(Text(text));
        }
        m_selectorIndex = -1;
    }
    if (refill && m_oemType != 2)
        m_selector->addItem(Text(21));
    m_selector->setCurrentIndex(m_selectorIndex < 0 ? 0 : m_selectorIndex);
    if (list && list->Count() > 0) {
        SelectScanner(list->Item(m_selectorIndex), list);
        if (auto* p = qobject_cast<CPropertyPage*>(m_sheet->currentWidget()); p && p->HasWindow())
            p->OnSetActive();
    }
}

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
    const bool addEntry = m_oemType != 2 && index == m_selector->count() - 1;
    if (!addEntry) {
        m_lastSelectorText = m_selector->itemText(index).toStdString();
        FillScannerSelector(index, true);
    } else {
        m_selector->setCurrentIndex(old);
        m_page5->OnAdd();
    }
}

void CTrayDlg::SelectScanner(CScannerDevice* scanner, CScannerList* list) {
    if (scanner == m_selected && !m_forceReselect)
        return;
    m_selected = scanner;
    m_selectedNumber = scanner ? scanner->ScannerNumber() : 0;
    m_selectedFamily = scanner ? scanner->GetNumericProperty(naSoftwareScannerFamily) : 0;
    if (scanner) {
        ScannerStatusRecord status;
        scanner->GetLastStatus(&status);
        m_sleepMode = status.ScannerMode() == 10;
    }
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
    const bool wantTimer = family != 18 && family != 24 && family != 25 && family != 26;
    const bool wantOneTouch = (keyMask & 0x38) != 0;
    const bool hasTimer = PageIndex(m_page1.get()) > 1;
    const bool hasOneTouch = PageIndex(m_page3.get()) > 1;
    if (hasTimer == wantTimer && hasOneTouch == wantOneTouch)
        return;
    QWidget* active = m_sheet->currentWidget();
    const bool hadNetwork = PageIndex(m_page5.get()) >= 0;
    RemovePage(m_page1.get());
    RemovePage(m_page3.get());
    RemovePage(m_page5.get());
    if (wantTimer)
        AddPage(m_page1.get());
    if (wantOneTouch)
        AddPage(m_page3.get());
    if (hadNetwork)
        AddPage(m_page5.get());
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
    auto sameUsb = [](const plat::devices::UsbDeviceInfo& a, const plat::devices::UsbDeviceInfo& b) {
        return a.busNumber == b.busNumber && a.address == b.address && a.vendorId == b.vendorId &&
               a.productId == b.productId && a.portPath == b.portPath;
    };
    const bool changed = usb.size() != m_lastUsb.size() ||
                         !std::equal(usb.begin(), usb.end(), m_lastUsb.begin(), sameUsb) || still != m_lastStillImage;
    m_lastUsb = std::move(usb);
    m_lastStillImage = std::move(still);
    if (changed)
        OnDeviceChange(kDeviceNodesChanged);
}

void CTrayDlg::OnErrorListAvailableAgain() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_list && m_list->Count() > 0 && m_selected)
                m_page0->UpdateStatus(m_selected);
        },
        Qt::QueuedConnection);
}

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

void CTrayDlg::PollCycle() {
    ++m_pollCycles;
    // Until the status poll cycle takes the list over: every fifth cycle
    // without a known list, the reader's list (when it has one by now)
    // fills the selector. Asking more often would start a rescan a second
    // while no scanner is there.
    if (m_wiaRereadCounter++ < 5)
        return;
    m_wiaRereadCounter = 1;
    if (m_list || !m_reader || m_standby || m_reader->IsRebuilding())
        return;
    if (m_reader->GetScannerList(false))
        FillScannerSelector(-1, true);
}

void CTrayDlg::OnTimer(int id) {
    switch (id) {
    case kTimerPoll:
        if (m_pollingEnabled)
            PollCycle();
        return;
    case kTimerResume:
        StopTimer(kTimerResume);
        power::SetResumeCountdown(kResumeStandbyTurns);
        m_rescanCountdown = kResumeRescanTurns;
        return;
    case kTimerUpdater:
        StopTimer(kTimerUpdater);
        if (m_apps.RefreshSlot(CQlnAppInfo::kNorvik))
            m_apps.StartApp(m_apps[CQlnAppInfo::kNorvik]);
        StartTimer(kTimerUpdater, 14400000);
        return;
    case kTimerUsbDriver:
        StopTimer(kTimerUsbDriver);
        return;
    case kTimerScannerCheck: RunScannerCheck(); return;
    case kTimerService: OnServiceWatch(); return;
    case kTimerExport: OnExportTick(); return;
    case kTimerDeviceWatch: CheckDevices(); return;
    case kTimerTrayCheck: OnTrayCheck(); return;
    default: return;
    }
}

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

void CTrayDlg::OnCloseRequest() {
    if (m_oemType == 2 || m_oemType == 5 || TrayIconExists())
        RunCommand(kCmdCancel);
    else
        Exit();
}

void CTrayDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!m_exitRequested)
        OnCloseRequest();
}

void CTrayDlg::changeEvent(QEvent* event) {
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

void CTrayDlg::keyReleaseEvent(QKeyEvent* event) {
    // Left and right Control and Shift are not told apart here.
    if (event->key() == Qt::Key_Q && (event->modifiers() & Qt::ControlModifier) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        PostCommand(kCmdExit);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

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
    if (!makeSeams)
        seams.helpFile = GetHelpFilePath();
    auto window = std::make_unique<CTrayDlg>(start, std::move(seams));
    window->onExit = [] { QApplication::exit(0); };
    if (!window->Create()) {
        m_endedAtCreation = true;
        return nullptr;
    }
    return window;
}

int CTrayWindowFactory::RunEventLoop() { return QApplication::exec(); }

void CTrayWindowFactory::QuitEventLoop() {
    QMetaObject::invokeMethod(qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace qln::spanlar

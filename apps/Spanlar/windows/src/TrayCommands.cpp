// The commands of the tray window's menus and the companion programs they
// start: the service program, the support package export, help, About, the
// release note, the software inventory file, the one-shot scanner check and
// the one-touch applications of the scanner buttons.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileDialog>
#include <QMenu>
#include <QStandardPaths>

#include <ctime>
#include <filesystem>
#include <set>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/DeviceDetection.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "frontend/scanner_messages.h"
#include "spanlar/windows/HelpDlg.h"
#include "spanlar/windows/SecondaryDialogs.h"
#include "spanlar/windows/TrayCommandText.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {

namespace fs = std::filesystem;

namespace {

QString Text(int id) { return QString::fromStdString(AppString(id)); }
QString WithName(int id, const std::string& name) {
    return Text(id).replace(QStringLiteral("%s"), QString::fromStdString(name));
}

// The raw dump program's data folder below the product data folder.
fs::path RawtapDataFolder() {
    const fs::path folder = lowlevel::GetProductDataFolder() / "Rawtap";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

// The error-log entry of a package made without a finished raw dump.
constexpr uint32_t kRawDumpUnfinishedError = 24;
std::string RawDumpUnfinishedText() {
    for (const AppMessage& m : AppMessageTable())
        if (m.number == kRawDumpUnfinishedError)
            return m.text;
    return {};
}

}  // namespace

const std::string& VedEruruApp::CommandOf(int buttonType) const {
    static const std::string none;
    switch (buttonType) {
    case 1: return printCommand;
    case 2: return scanCommand;
    case 3: return emailCommand;
    case 4: return startCommand;
    default: return none;
    }
}

// ---- the update pass ----

void CTrayDlg::UpdateMenu(QMenu* menu) {
    m_apps.Refresh();
    const std::string product = m_start.title;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        switch (a->data().toInt()) {
        case kCmdLaunchImbrio1:
        case kCmdLaunchImbrio2: {
            const AppRecord& r = m_apps[a->data().toInt() == kCmdLaunchImbrio1 ? CQlnAppInfo::kImbrio
                                                                               : CQlnAppInfo::kImbrioOther];
            a->setText(WithName(57716, r.displayName));
            a->setEnabled(r.found);
            a->setVisible(r.found);
            break;
        }
        case kCmdRestore:
            a->setText(WithName(57717, product));
            a->setEnabled(!isVisible());
            break;
        case kSysAbout: a->setText(WithName(57718, product)); break;
        case kSysReleaseNote: a->setEnabled(true); break;
        case kSysService: a->setEnabled(m_selected != nullptr && !m_sleepMode); break;
        case kSysExportService:
            a->setEnabled(!IsExporting() && !m_apps.IsSlotRunning(CQlnAppInfo::kRawtap) &&
                          !m_apps.IsSlotRunning(CQlnAppInfo::kPellam));
            break;
        default: break;
        }
    }
}

// ---- service program ----

void CTrayDlg::StartServiceProgram() {
    AppRecord& r = m_apps[CQlnAppInfo::kServiceHost];
    if (!r.found || !m_selected)
        return;
    // The configured text is what the record holds unless it is still the
    // text built last time (the menu refresh rebuilds the record).
    if (m_serviceBuilt.empty() || r.parameters != m_serviceBuilt)
        m_serviceBase = r.parameters;
    r.parameters = m_serviceBase + " " + std::to_string(m_selectedNumber);
    m_serviceBuilt = r.parameters;
    m_apps.StartOrActivate(r, {}, 0, 0);
    setEnabled(false);
    for (int i = 0; i < 20 && !m_apps.IsSlotRunning(CQlnAppInfo::kServiceHost); ++i)
        plat::SleepMs(250);
    StartTimer(kTimerService, 250);
}

void CTrayDlg::OnServiceWatch() {
    AppRecord& r = m_apps[CQlnAppInfo::kServiceHost];
    if (m_apps.IsSlotRunning(CQlnAppInfo::kServiceHost)) {
        // The disabled window sends the user to the service program.
        if (IsForegroundWindow())
            m_apps.BringProcessWindowsForward(r);
        return;
    }
    StopTimer(kTimerService);
    setEnabled(true);
    if (m_pollingEnabled)
        RescanAll(true, false);
    else
        SetPolling(true, true);
}

// ---- help, About, release note ----

void CTrayDlg::OpenHelp(bool mainPage) {
    std::string topic;
    if (!mainPage) {
        QWidget* active = m_sheet->currentWidget();
        if (active == m_page0.get())
            topic = "#Status";
        else if (active == m_page4.get())
            topic = "#Info";
        else if (m_page1 && active == m_page1.get())
            topic = "#Timer";
        else if (m_page3 && active == m_page3.get())
            topic = "#One-Touch";
        else if (active == m_page5.get())
            topic = "#Network";
    }
    const bool enabled = m_reader ? m_reader->IsPollingEnabled() : m_pollingEnabled;
    if (enabled)
        ShowHelpTopic(topic);
}

void CTrayDlg::ShowHelpTopic(const std::string& topic) {
    if (m_oemType == 2)
        return;
    if (topic == "CLOSE") {
        if (m_help)
            m_help->hide();
        return;
    }
    // Without a help page there is nothing to show (the menus have no help
    // items then); the warning sound answers F1.
    if (m_seams.helpFile.empty()) {
        QApplication::beep();
        return;
    }
    if (!m_help)
        m_help = std::make_unique<CHelpDlg>(this, m_seams.helpFile);
    m_help->SetTopic(topic);
    m_help->show();
    m_help->raise();
}

void CTrayDlg::ShowAbout() {
    const std::string file = GetErrorReportFileVersion().empty() ? std::string(QLN_FILE_VERSION)
                                                                 : GetErrorReportFileVersion();
    CAboutDlg dlg(this, m_start.title, lowlevel::GetInstalledProductInfo().version, file);
    dlg.exec();
}

void CTrayDlg::ShowReleaseNote() {
    CReleaseNoteDialog dlg(this);
    dlg.exec();
}

// ---- support package export ----
//
// The export runs as steps of the window's timer rather than on a thread of
// its own: its progress window is a widget, which lives on this thread, and
// the window stays responsive between the steps.

void CTrayDlg::ExportServicePackage() {
    if (IsExporting())
        return;
    std::string folder;
    if (browseFolder) {
        folder = browseFolder();
    } else {
        const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        folder = QFileDialog::getExistingDirectory(this, Text(2), start, QFileDialog::ShowDirsOnly).toStdString();
    }
    if (folder.size() <= 2)
        return;
    QMetaObject::invokeMethod(
        &m_tray,
        [this] {
            m_tray.OnMessage(frontend::kScannerBusyMessage, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL);
        },
        Qt::QueuedConnection);
    m_exportFolder = folder;
    const int family = m_selectedFamily;
    AppRecord& raw = m_apps[CQlnAppInfo::kRawtap];
    if (m_selected && !m_sleepMode && family != 18 && family != 24 && family != 25 && family != 26) {
        DeleteFilesByPattern(RawtapDataFolder(), "*.*");
        raw.parameters = RawtapExportArguments(m_selectedNumber, folder);
        if (raw.found)
            m_apps.StartApp(raw);
        else
            CoreLog("the raw dump program is not installed: the package is made without a dump");
        m_exportState = 1;
        m_exportRawStart = exportClockMs ? exportClockMs() : plat::TickCount64();
        StartTimer(kTimerExport, 500);
        return;
    }
    m_exportState = 1;
    m_exportRawStart = exportClockMs ? exportClockMs() : plat::TickCount64();
    OnExportTick();
}

void CTrayDlg::OnExportTick() {
    if (m_exportState == 1) {
        const uint64_t now = exportClockMs ? exportClockMs() : plat::TickCount64();
        const bool running = m_apps.IsSlotRunning(CQlnAppInfo::kRawtap);
        if (running && now - m_exportRawStart < kRawDumpLimitMs)
            return;
        if (running)
            ReportError(MakeResultCode(kRawDumpUnfinishedError), RawDumpUnfinishedText(), 0, false);
        m_apps[CQlnAppInfo::kRawtap].parameters.clear();
        if (!m_exportDlg)
            m_exportDlg = std::make_unique<ESP_Dialog>(nullptr);
        if (!m_exportDlg->isVisible()) {
            m_exportDlg->show();
            m_exportDlg->raise();
            m_exportDlg->activateWindow();
        }
        const std::string zip = JoinPath(m_exportFolder, "Support.zip");
        std::error_code ec;
        fs::remove(zip, ec);
        AppRecord& pellam = m_apps[CQlnAppInfo::kPellam];
        pellam.parameters = PellamArguments(pellam.folder.string(), zip);
        pellam.leaveRunning = true;
        if (pellam.found)
            m_apps.StartApp(pellam);
        else
            CoreLog("the support-package program is not installed: no package is made");
        m_exportState = 2;
        StartTimer(kTimerExport, 100);
        return;
    }
    if (m_exportState == 2) {
        if (m_apps.IsSlotRunning(CQlnAppInfo::kPellam)) {
            if (m_exportDlg)
                m_exportDlg->StepIt();
            return;
        }
        StopTimer(kTimerExport);
        if (m_exportDlg) {
            m_exportDlg->close();
            m_exportDlg.reset();
        }
        m_exportState = 0;
        QMetaObject::invokeMethod(
            &m_tray,
            [this] {
                m_tray.OnMessage(frontend::kScannerFreeMessage, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL);
            },
            Qt::QueuedConnection);
    }
}

// ---- software inventory ----

bool CTrayDlg::WriteSoftwareInventory(CScannerList* list) {
    AppRecord& updater = m_apps[CQlnAppInfo::kNorvik];
    if (!updater.found)
        return false;
    const std::string path = InventoryFilePath(updater.path.string());
    if (path.empty())
        return false;
    std::vector<std::string> serials;
    for (int i = 0; list && i < list->Count(); ++i)
        if (CScannerDevice* d = list->Item(i))
            serials.push_back(d->GetTextProperty(saSerialNumber));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return false;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string file = GetErrorReportFileVersion().empty() ? std::string(QLN_FILE_VERSION)
                                                                 : GetErrorReportFileVersion();
    const std::string xml =
        BuildInventoryXml(lowlevel::GetInstalledProductInfo().version, BuildTextOf(file), serials, stamp);
    // Written whole or not at all; a failure is not reported.
    return plat::WriteFileAtomic(path, xml);
}

// ---- one-shot scanner check ----

CScannerDevice* CTrayDlg::ListedScanner(int scannerNumber) {
    if (scannerNumber == 0 || ReaderRebuilding())
        return nullptr;
    CScannerList* list = ReaderList(false);
    if (!list)
        return nullptr;
    for (int i = 0; i < list->Count(); ++i)
        if (CScannerDevice* d = list->Item(i); d && d->ScannerNumber() == scannerNumber)
            return d;
    return nullptr;
}

void CTrayDlg::RunScannerCheck() {
    StopTimer(kTimerScannerCheck);
    if (!m_selected)
        return;
    if (m_oemType == 0) {
        lowlevel::CSettingsIni ini;
        if (ini.IsSurveyDue()) {
            if (m_surveyCountdown-- == 2) {
                ShowMainWindow(true);
                ActivatePage(m_page0.get());
                StartTimer(kTimerScannerCheck, 1000);
                return;
            }
            CDlgSurvey survey(this, openSurveyPage);
            survey.exec();
        }
    }
    // The reader frees its devices when it rebuilds its list, which may have
    // happened since the selection 15 s ago: the status is read from the
    // device its list holds now under the number kept at selection (none
    // while it rebuilds, or when the scanner has gone).
    if (CScannerDevice* scanner = ListedScanner(m_selectedNumber))
        scanner->ReadStatus(false);
    if (m_lastWizardScanner != 0 && m_lastWizardScanner == m_selectedNumber) {
        m_lastWizardRun = 0;
        m_lastWizardScanner = 0;
    }
}

// ---- one-touch applications ----

void CTrayDlg::LoadVedEruruApplications() {
    m_vedEruruApps.clear();
    if (m_page3)
        m_page3->SetApplicationList({}, true);
    for (const lowlevel::AppEntry& e : lowlevel::ReadAppEntries()) {
        std::error_code ec;
        // A quote in the path could not be passed whole on a command line.
        if (e.fullpath.empty() || e.fullpath.find('"') != std::string::npos || !fs::is_regular_file(e.fullpath, ec))
            continue;
        VedEruruApp app;
        const fs::path full(e.fullpath);
        app.record.path = full;
        app.record.folder = full.parent_path();
        app.record.fileName = full.filename().string() + ".EXE";
        app.record.displayName = e.title;
        app.record.found = true;
        app.record.message = static_cast<uint32_t>(e.msgid);
        app.emailCommand = e.emailCommand;
        app.scanCommand = e.scanCommand;
        app.printCommand = e.printCommand;
        app.startCommand = e.startCommand;
        m_vedEruruApps.push_back(std::move(app));
        if (m_page3)
            m_page3->SetApplicationList(e.title, false);
    }
}

// The reader calls this under its lock: the work goes to the window's
// thread, which touches widgets and asks the reader for its list; holding
// the lock across it would deadlock.
void CTrayDlg::OnScannerButton(int scannerNumber, int keyCode) {
    QMetaObject::invokeMethod(
        this, [this, scannerNumber, keyCode] { HandleScannerButton(scannerNumber, keyCode); }, Qt::QueuedConnection);
}

void CTrayDlg::HandleScannerButton(int scannerNumber, int keyCode) {
    const int type = ButtonTypeOfCode(keyCode);
    if (type == 0)
        return;
    if (m_reader)
        m_reader->Pause();
    std::string title = "*";
    if (m_page3) {
        m_page3->ReloadAssignments();
        // The page's saved choice for the button's type; "<None>" (0) or an
        // entry no longer in the list shows the page.
        const int entry = type >= 1 && type <= 4 ? m_page3->SavedIndex(type) : 0;
        if (entry > 0 && static_cast<std::size_t>(entry) < m_page3->Applications().size())
            title = m_page3->Applications()[static_cast<std::size_t>(entry)];
    }
    LaunchVedEruruApplication(title, type, scannerNumber, keyCode);
    if (m_reader)
        m_reader->Resume();
}

void CTrayDlg::LaunchVedEruruApplication(const std::string& title, int buttonType, int scannerNumber, int code) {
    if (title == "*") {
        PostSysCommand(kSysShow, m_page3 ? (code & 0xFF) : 0);
        return;
    }
    for (VedEruruApp& app : m_vedEruruApps) {
        if (app.record.displayName != title)
            continue;
        if (app.record.message != 0) {
            // Linux form of the registry's window message: a signal a
            // running application may follow.
            QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kButtonEventPath),
                                                             QString::fromLatin1(kButtonEventInterface),
                                                             QString::fromLatin1(kButtonEventSignal));
            signal << QString::fromStdString(title) << static_cast<uint>(scannerNumber * 256 + buttonType);
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected())
                bus.send(signal);
        }
        m_apps.StartOrActivate(app.record,
                               OneTouchCommandLine(app.record.path.string(), scannerNumber, app.CommandOf(buttonType)),
                               scannerNumber, buttonType);
        return;
    }
}

}  // namespace qln::spanlar

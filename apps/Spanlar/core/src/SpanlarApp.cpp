#include "spanlar/SpanlarApp.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>

#include "binding/ScanFwd.h"
#include "errors/resource_texts.h"
#include "frontend/product_info.h"
#include "frontend/single_instance.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "qln_version.h"
#include "spanlar/AppConstants.h"
#include "spanlar/AppInfo.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"

namespace qln::spanlar {

namespace {
constexpr int kLanguageWarning = 13;
constexpr int kLinkError = 23;
constexpr char kLinkErrorText[] = "Error updating Spanlar Link";

std::string AppMessageText(int number) {
    for (const AppMessage& m : AppMessageTable())
        if (m.number == number)
            return m.text;
    return {};
}

// Desktop entry quoting: the path in double quotes with its specials escaped,
// "%" doubled (a field code otherwise).
std::string QuoteExec(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += "\\\\";
        if (c == '%')
            out += '%';
        if (c == '\n' || c == '\r')
            continue;
        out += c;
    }
    return out + "\"";
}
// The library stays loaded for the life of the process, also past the
// binding's own end at exit (its objects live until the process is gone).
void PinScannerLibrary() {
    const std::string path = ScanFwd_GetLibraryPath();
    if (!path.empty())
        (void)::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
}  // namespace

int BrandIndexOf(int oemType) { return oemType >= 0 && oemType <= 5 ? oemType : 2; }

TrayWindowStart MakeTrayWindowStart(std::string title, int brandIndex, bool startIconic) {
    TrayWindowStart s;
    s.title = std::move(title);
    s.brandIndex = BrandIndexOf(brandIndex);
    s.startIconic = startIconic;
    const bool onTopBrand = s.brandIndex == 2 || s.brandIndex == 5;
    s.staysOnTop = onTopBrand;
    s.createdHidden = onTopBrand && startIconic;
    s.inTaskBar = true;
    return s;
}

bool CreateNotificationShortcut(const std::string& appName) {
    const std::string dataHome = plat::UserAppDataFolder();
    if (dataHome.empty()) {
        CoreLog("The notification entry cannot be made: the user has no data folder");
        return false;
    }
    const std::string folder = dataHome + "/applications";
    int err = 0;
    if (!plat::CreateFolderChain(folder, &err) && err != 0) {
        CoreLog("The notification entry cannot be made in " + folder + ": " + std::strerror(err));
        return false;
    }
    // The user's entry has the id of the package's menu entry and replaces
    // it for this user, so it is the same menu entry (never a hidden one,
    // which would take the program out of the user's menu), starting this
    // program file.
    const std::string content = "[Desktop Entry]\nType=Application\nName=" + appName +
                                "\nComment=Status, settings and one-touch keys of the scanners\nExec=" +
                                QuoteExec(plat::ProgramPath()) +
                                "\nIcon=spanlar\nTerminal=false\nCategories=Graphics;Scanning;\n"
                                "X-GNOME-UsesNotifications=true\n";
    const std::string path = folder + "/" + appName + ".desktop";
    if (!plat::WriteFileAtomic(path, content, &err, 0644)) {
        CoreLog("The notification entry " + path + " cannot be written: " + std::strerror(err));
        return false;
    }
    return true;
}

std::string CommandLineText(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

bool StartsWithSwitch(std::string_view commandLine, std::string_view switchText) {
    if (commandLine.size() < switchText.size())
        return false;
    for (size_t i = 0; i < switchText.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(commandLine[i])) !=
            std::tolower(static_cast<unsigned char>(switchText[i])))
            return false;
    return true;
}

StartSwitch ParseStartSwitch(std::string_view commandLine) {
    if (StartsWithSwitch(commandLine, "/ErrorList"))
        return StartSwitch::ErrorList;
    if (StartsWithSwitch(commandLine, "/CreateLink"))
        return StartSwitch::CreateLink;
    if (StartsWithSwitch(commandLine, "/Kill"))
        return StartSwitch::Kill;
    if (StartsWithSwitch(commandLine, "/Restart"))
        return StartSwitch::Restart;
    return StartSwitch::Normal;
}

bool IsIconicStart(std::string_view commandLine) {
    return StartsWithSwitch(commandLine, "/Iconic") || StartsWithSwitch(commandLine, "-I");
}

CSpanlarApp::CSpanlarApp(ITrayWindowFactory& factory, SpanlarStartOptions options)
    : m_factory(factory), m_options(std::move(options)), m_libraryFolderGiven(!m_options.libraryFolder.empty()) {
    if (m_options.programFolder.empty())
        m_options.programFolder = plat::ProgramFolder();
    if (m_options.libraryFolder.empty())
        m_options.libraryFolder = m_options.programFolder;
    if (m_options.instanceFolder.empty())
        m_options.instanceFolder = plat::RuntimeFolder();
}

CSpanlarApp::~CSpanlarApp() { ExitInstance(); }

ITrayWindow* CSpanlarApp::TrayWindow() const {
    std::lock_guard<std::mutex> lock(m_windowLock);
    return m_window.get();
}

void CSpanlarApp::ShowBox(const std::string& text, int icon) const {
    op::Prompt p;
    p.caption = m_title;
    p.text = text;
    p.icon = static_cast<op::Icon>(icon);
    op::Ask(p);
}

void CSpanlarApp::RunLanguageStep() {
    // A program without its version record compares with the build's file
    // version.
    m_version.Read(plat::ProgramPath(), 1033, 1200);
    m_fileVersion = m_version.FileVersion().empty() ? QLN_FILE_VERSION : m_version.FileVersion();
    const std::string code = m_options.languageCode ? *m_options.languageCode : lowlevel::UserLanguageCode();
    m_language = frontend::FindProgramCatalogue(frontend::ProgramLanguageBase(m_options.programFolder),
                                                kAppCatalogueName, kAppCatalogueMagic, code, m_fileVersion);
    switch (m_language.outcome) {
    case frontend::CatalogueOutcome::InUse:
        SetAppLanguageCatalogue(m_language.catalogue);
        break;
    case frontend::CatalogueOutcome::OtherVersion:
        SetAppLanguageCatalogue(nullptr);
        ReportError(MakeResultCode(kLanguageWarning), AppMessageText(kLanguageWarning), kBoxOk | kBoxIconWarning,
                    true);
        break;
    case frontend::CatalogueOutcome::NotACatalogue:
        SetAppLanguageCatalogue(nullptr);
        CoreLog("The language file " + m_language.path.string() + " is not used: " + m_language.why);
        break;
    case frontend::CatalogueOutcome::None:
        SetAppLanguageCatalogue(nullptr);
        break;
    }
}

bool CSpanlarApp::StopInstances(bool remoteScanServerToo) {
    CQlnAppInfo apps(m_options.instanceFolder);
    apps.Refresh();
    if (remoteScanServerToo && apps.IsSlotRunning(CQlnAppInfo::kRemoteScanServer))
        apps.AskToQuit(apps[CQlnAppInfo::kRemoteScanServer]);
    AppRecord& self = apps[CQlnAppInfo::kScanningApp];
    if (self.path.empty())
        self.path = plat::ProgramPath();  // not registered: this program's own file
    if (!apps.IsOtherInstanceRunning())
        return false;
    // The running instance answers on the guard it took at its start.
    frontend::RequestQuit(m_instanceName, m_options.instanceFolder);
    plat::SleepMs(kQuitWaitMs);
    if (apps.IsOtherInstanceRunning()) {
        CoreLog("The other instance (process " + std::to_string(self.processId) + ") did not quit: it is ended");
        apps.KillApp(self);
    }
    return true;
}

bool CSpanlarApp::BindScannerLibrary() {
    std::filesystem::path library = m_options.libraryFolder / kScanLibraryFileName;
    std::error_code ec;
    if (!m_libraryFolderGiven && !std::filesystem::is_regular_file(library, ec)) {
        // The installed program: the package keeps the library in the
        // system's library folder under its versioned name, which the
        // binding's own rule finds by absolute path.
        if (const std::string found = ScanFwd_GetLibraryPath(); !found.empty())
            library = found;
    }
    if (!std::filesystem::is_regular_file(library, ec)) {
        ReportLibraryFailure("Unable to locate the file QlnLowLevel.dll");
        return false;
    }
    ScanFwd_SetLibraryFolder(m_options.libraryFolder.string());
    ScanFwd_ApplyDataProcessing(0);
    if (const int error = ScanFwd_GetLastError(); error != 0) {
        char text[600];
        std::snprintf(text, sizeof text, "Error 0x%08x when loading %s", static_cast<unsigned>(error),
                      library.c_str());
        ReportLibraryFailure(text);
        return false;
    }
    PinScannerLibrary();
    return true;
}

void CSpanlarApp::ReportLibraryFailure(const std::string& text) const {
    // Logged before the windows' box, which waits for the user.
    CoreLog(text);
    if (!m_factory.ReportScannerLibraryMissing(text))
        ShowBox(text, static_cast<int>(op::Icon::Error));
}

void CSpanlarApp::HandOver() {
    std::lock_guard<std::mutex> lock(m_windowLock);
    if (m_window)
        m_window->ShowFromNotificationArea();
    else
        m_handOverPending = true;  // still starting: shown once the window is there
}

bool CSpanlarApp::TakeInstanceGuard() {
    const std::filesystem::path& folder = m_options.instanceFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (folder.empty() || !std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        CoreLog("The instance folder " + folder.string() +
                " is not writable: this start goes on without the single-instance guard");
        return true;
    }
    m_guard = std::make_unique<frontend::SingleInstanceGuard>(folder, m_instanceName, [this] { HandOver(); });
    // The activate request shows the window through HandOver before its
    // message comes here; the hand-over message has nothing more to do, and
    // the window's hooks for other messages come with the window.
    m_guard->SetMessageHandler([](uint32_t, int32_t, int32_t) {});
    m_guard->SetQuit([this] { m_factory.QuitEventLoop(); });
    if (!m_guard->CreateMessageWindow())
        CoreLog("The single-instance socket cannot be made in " + folder.string());
    if (m_guard->IsAnotherInstanceRunning()) {
        m_guard.reset();
        return false;
    }
    return true;
}

bool CSpanlarApp::InitInstance(const std::string& commandLine) {
    RunLanguageStep();
    const frontend::ProductInfo& product = frontend::GetProductInfo();
    SetErrorReportTexts(m_version.ProductName().empty() ? QLN_PRODUCT_NAME : m_version.ProductName(),
                        product.version, m_fileVersion);
    ScanFwd_SetLibraryFolder(m_options.libraryFolder.string());
    m_instanceName = product.name.empty() ? kDefaultInstanceName : product.name;
    try {
        std::string line = commandLine;
        switch (ParseStartSwitch(line)) {
        case StartSwitch::ErrorList:
            WriteSpanlarErrorList();
            PinScannerLibrary();
            return false;
        case StartSwitch::CreateLink:
            if (!CreateNotificationShortcut(kNotificationAppName))
                ReportError(MakeResultCode(kLinkError), kLinkErrorText, kBoxOk, false);
            return false;
        case StartSwitch::Kill:
            StopInstances(true);
            return false;
        case StartSwitch::Restart:
            StopInstances(false);
            line = "/Iconic";
            break;
        case StartSwitch::Normal:
            break;
        }
        m_title = product.name;
        if (!BindScannerLibrary())
            return false;
        if (!TakeInstanceGuard())
            return false;
        m_brandIndex = BrandIndexOf(product.oemType);
        const bool iconic = IsIconicStart(line);
        std::unique_ptr<ITrayWindow> window =
            m_factory.CreateTrayWindow(MakeTrayWindowStart(m_title, m_brandIndex, iconic));
        if (!window)
            return false;
        window->SetStartIconic(iconic);
        std::lock_guard<std::mutex> lock(m_windowLock);
        m_window = std::move(window);
        if (m_handOverPending) {
            m_handOverPending = false;
            m_window->ShowFromNotificationArea();
        }
        return true;
    } catch (const std::exception& e) {
        ShowBox(e.what(), static_cast<int>(op::Icon::Information));
    } catch (const std::string& text) {
        ShowBox(text, static_cast<int>(op::Icon::Information));
    } catch (const char* text) {
        ShowBox(text ? text : "", static_cast<int>(op::Icon::Information));
    }
    m_exitStatus = 1;
    return false;
}

int CSpanlarApp::ExitInstance() {
    m_guard.reset();  // no hand-over reaches a window that is going
    std::unique_ptr<ITrayWindow> window;
    {
        std::lock_guard<std::mutex> lock(m_windowLock);
        window = std::move(m_window);
    }
    if (window)
        window->Destroy();
    window.reset();
    ClearErrorReportTables();
    return m_exitStatus;
}

int RunSpanlar(int argc, const char* const* argv, ITrayWindowFactory& factory, const SpanlarStartOptions& options) {
    CSpanlarApp app(factory, options);
    if (!app.InitInstance(CommandLineText(argc, argv)))
        return app.ExitInstance();
    const int status = factory.RunEventLoop();
    app.ExitInstance();
    return status;
}

}  // namespace qln::spanlar

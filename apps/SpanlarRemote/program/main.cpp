// SpanlarRemote: shares a scanner of this computer with the scanner libraries
// of other computers.
#include <QApplication>
#include <memory>
#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

#include "bound_entries.h"
#include "cmdline/cmdline.h"
#include "frontend/product_info.h"
#include "frontend/program_setup.h"
#include "frontend/scan_binding.h"
#include "main_window.h"
#include "platform/folders.h"
#include "remote/broadcast_thread.h"
#include "remote/display.h"
#include "frontend/error_log.h"
#include "remote/program_language.h"
#include "remote/server_app.h"
#include "remote/supervisor.h"

using namespace qln::remote;
using namespace qln::frontend;

namespace {
// The end of the session (SIGTERM, SIGHUP) or SIGINT ends the program as the
// window's Exit does: settings saved, sessions ended, library closed.
int g_signalPipe[2] = {-1, -1};
void OnSignal(int) {
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}
}  // namespace

const qln_cmdline_program kProgram = {
    "SpanlarRemote",
    "",
    "The remote scan server: shares a scanner of this computer with the scanner\n"
    "libraries of other computers (detection answers, scanning sessions), with a\n"
    "window of its state and settings. Without a display it runs without the\n"
    "window.",
    nullptr,
    "/Minimized (the scanning application's restart after its network search)\n"
    "shows the window minimised.\n\n"
    "Exit status: 0 when it ended as asked, 1 when the scanner library could not\n"
    "be opened, 2 for a wrong command line.",
    nullptr,
    0,
};

// Takes the scanning application's start option "/Minimized" out of the
// arguments (it is no option of the standard form); true when it was there.
bool TakeMinimizedOption(int& argc, char** argv) {
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "/Minimized")
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    argc = kept;
    return found;
}

int main(int argc, char** argv) {
    const bool startMinimized = TakeMinimizedOption(argc, argv);
    if (const int cmdline = qln_cmdline_only_standard(&kProgram, argc, argv); cmdline >= 0)
        return cmdline;
    SetUpProgramTexts();
    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    // Without a display the server still runs (headless, nothing shown).
    if (const std::string platform = HeadlessPlatform(env("QT_QPA_PLATFORM"), env("DISPLAY"), env("WAYLAND_DISPLAY"));
        !platform.empty())
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kRemoteDesktopName));
    QApplication::setApplicationVersion(QString::fromLatin1(qln_package_version()));
    const bool canAsk = PlatformCanAskUser(QGuiApplication::platformName().toStdString());
    QApplication::setQuitOnLastWindowClosed(false);  // closing the window hides it

    // The translated texts, when a catalogue of this version is installed:
    // in "Language" beside the program (a suite folder), else in the
    // package's data folder (/usr/share/qln/Language).
    std::filesystem::path languageBase = plat::ProgramFolder();
    if (std::error_code ec; !std::filesystem::is_directory(languageBase / "Language", ec))
        languageBase = plat::SystemDataFolder();
    const ProgramLanguage language = LoadProgramLanguage(languageBase, UserLanguage());
    if (!language.mismatchMessage.empty()) {
        if (canAsk)
            QMessageBox::warning(nullptr, QString::fromStdString(ProgramText(57344)),
                                 QString::fromStdString(language.mismatchMessage));
        else
            std::fprintf(stderr, "SpanlarRemote: %s\n", language.mismatchMessage.c_str());
    }
    const ProductInfo product = PackageProductInfo(GetProductInfo(), qln_package_version());
    SetErrorLogApplicationTexts(ProgramText(57344), product.version, kProgramFileVersion);

    const ServerPaths paths = ServerPaths::Installed();
    std::string logProblem;
    EnableFileLogIfPresent(paths.logFile, &logProblem);
    if (!logProblem.empty())
        std::fprintf(stderr, "SpanlarRemote: %s\n", logProblem.c_str());
    char when[32] = {}, day[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%H:%M:%S", &local);
    std::strftime(day, sizeof day, "%m/%d/%y", &local);
    LogMessage("%s started  %s on %s\n", ProgramText(57344).c_str(), when, day);

    SingleInstanceGuard guard(plat::RuntimeFolder(), "SpanlarRemote");
    if (!guard.CreateMessageWindow()) {
        LogMessage("Register failed\n");
        return 1;
    }
    if (guard.IsAnotherInstanceRunning()) {
        LogMessage("Forward request to other instance\n");
        return 0;
    }
    const StartupCheck check = CheckSharedScanner(paths.settingsIni);
    if (!check.proceed) {
        // Logged by the check; a box nobody can answer would hold the start for ever.
        if (!canAsk) {
            std::fprintf(stderr, "SpanlarRemote: %s\n", check.message.c_str());
            return kExitNobodyToAsk;
        }
        QMessageBox::information(nullptr, QString::fromUtf8(kApplicationTitle), QString::fromStdString(check.message));
        return 0;
    }

    ScanServerShared shared(BoundScanEntries());
    CBroadCastThread::Options options;
    options.iniPath = paths.settingsIni.string();
    options.accessList = [ini = paths.settingsIni.string()] {
        const SharedScannerSettings s = SharedScannerSettings::Load(ini);
        return s.allowedPeers.empty() ? AccessList::Default(AccessList::SystemAdapters())
                                      : AccessList::FromText(s.allowedPeers);
    };
    CBroadCastThread responder(options);
    CServerSupervisor supervisor(shared, responder, paths.settingsIni.string(),
                                 product.oemType, check.scannerName);
    if (const int rc = supervisor.OpenLibrary(); rc != 0) {
        ReportErrorToLog(static_cast<uint32_t>(rc), "Failed to open QlnLowLevel library");
        return 1;
    }

    CRemoteScanServerDlg window(supervisor);
    window.SetAboutTexts(MakeAboutTexts(product.remoteScanServer, product.version));
    guard.SetActivate([&window] {
        QMetaObject::invokeMethod(&window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        }, Qt::QueuedConnection);
    });
    // The scanning application asks the server to quit (its /Kill and
    // /Restart, the shared-scanner search): it ends as the window's Exit does.
    guard.SetQuit([&window] {
        QMetaObject::invokeMethod(&window, [&window] {
            LogMessage("Asked to quit\n");
            window.Shutdown();
        }, Qt::QueuedConnection);
    });
    QObject::connect(&window, &CRemoteScanServerDlg::finishedProgram, &app, &QApplication::quit);
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char c = 0;
            (void)!::read(g_signalPipe[0], &c, 1);
            LogMessage("Ended by a signal\n");
            window.Shutdown();
        });
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        ::sigemptyset(&sa.sa_mask);
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(sig, &sa, nullptr);
    }
    if (startMinimized)
        window.showMinimized();
    else
        window.show();
    const int rc = QApplication::exec();
    guard.SetActivate(nullptr);
    guard.SetQuit(nullptr);
    window.Shutdown();
    return rc;
}

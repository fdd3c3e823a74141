// Camproof: the camera verification program. It has no window of its own:
// it runs the camera adjustment item of the camera adjustment plug-in, which
// finds the scanner and shows its own dialogs, and ends.
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "camproof/CamproofApp.h"
#include "cmdline/cmdline.h"
#include "frontend/display.h"
#include "operator/QtOperatorPrompt.h"
#include "platform/folders.h"
#include "qlnhalt/ProgramRecord.h"

namespace {

const qln_cmdline_program kProgram = {
    "Camproof",
    "",
    "The camera verification program: runs the camera adjustment of the camera\n"
    "adjustment plug-in (libOptotune.so) for the first suitable scanner, which\n"
    "shows its own dialogs, and ends. The plug-in is taken from the program's\n"
    "folder, else from the package's library folder. Without a display the\n"
    "item's messages are written to standard error and nothing waits for an\n"
    "answer. SIGTERM, SIGHUP and SIGINT cancel the item's dialogs, so it gives\n"
    "the scanner back before the program ends.",
    nullptr,
    "Exit status: 0 when it ended (also when the plug-in or its camera adjustment\n"
    "is missing, or no scanner was found), 2 for a wrong command line.",
    nullptr,
    0,
};

int g_signalPipe[2] = {-1, -1};
void OnSignal(int)
{
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

// The end of the session (SIGTERM, SIGHUP) or SIGINT ends the item as its
// own close button would: every dialog it shows from then on is cancelled,
// so it gives its scanner back and the program frees everything and ends
// with 0 rather than being killed with the scanner held.
void EndItemOnSignal(QApplication& app)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return;
    auto* ending = new QTimer(&app);
    ending->setInterval(50);
    QObject::connect(ending, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [ending] {
        char c;
        (void)!::read(g_signalPipe[0], &c, 1);
        ending->start();
        QApplication::closeAllWindows();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int cmdline = qln_cmdline_only_standard(&kProgram, argc, argv); cmdline >= 0)
        return cmdline;
    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    if (const std::string platform =
            qln::frontend::HeadlessPlatform(env("QT_QPA_PLATFORM"), env("DISPLAY"), env("WAYLAND_DISPLAY"));
        !platform.empty())
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("camproof"));
    QApplication::setApplicationVersion(QString::fromLatin1(qln_package_version()));
    QApplication::setQuitOnLastWindowClosed(false);
    EndItemOnSignal(app);
    // Found by the program stopper (QlnHalt), whose SIGTERM ends the item as above.
    const qln::halt::ProgramRecord record(plat::RuntimeFolder(), "Camproof");

    // Installed before the plug-in is loaded, so the plug-in's boxes come here.
    qln::op::QtOperatorPrompt boxes;
    qln::camproof::CStandardErrorPrompt logged;
    const bool canAsk = qln::frontend::PlatformCanAskUser(QGuiApplication::platformName().toStdString());
    qln::op::OperatorPrompt* previous =
        qln::op::SetOperatorPrompt(canAsk ? static_cast<qln::op::OperatorPrompt*>(&boxes) : &logged);

    qln::camproof::CCamproofApp camproof(qln::camproof::CamproofPluginPath(QLN_CAMPROOF_PLUGIN_FOLDER));
    (void)camproof.InitInstance();

    qln::op::SetOperatorPrompt(previous);
    return 0;
}

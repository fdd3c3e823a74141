// Scopel6: the result viewer. Started with the path of a stored test result
// it shows the file in the viewer of its kind and ends when that viewer
// closes; without a file, or with one it does not know, its main dialog
// offers the light profile and stitching viewers.
#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "ViewerApp.h"
#include "cmdline/cmdline.h"
#include "operator/QtOperatorPrompt.h"
#include "platform/notify.h"

namespace {

const qln_cmdline_program kProgram = {
    "Scopel6",
    "[FILE]",
    "The result viewer: shows a stored test result (a \".con\" data file, a raw\n"
    "dump, an older binary result file) in the viewer of its kind and ends when\n"
    "that viewer closes. Without a file, or with a file it does not know, it\n"
    "shows its main dialog. A raw dump is unpacked into its own folder. The log\n"
    "is Scopel.log in the suite's log folder.",
    nullptr,
    "Exit status: 0 when the viewer or the main dialog closed, 2 for a wrong\n"
    "command line.",
    nullptr,
    0,
};

int g_signalPipe[2] = {-1, -1};
void OnSignal(int) {
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

// The program's boxes that only inform reach the user as message boxes, on
// the window thread that raised them, as the original's did.
void NotifyThroughPrompt(plat::NotifyKind kind, const std::string& caption, const std::string& text) {
    const qln::op::Icon icon = kind == plat::NotifyKind::Error     ? qln::op::Icon::Error
                               : kind == plat::NotifyKind::Warning ? qln::op::Icon::Warning
                                                                   : qln::op::Icon::Information;
    (void)qln::op::Ask({caption, text, qln::op::Buttons::Ok, qln::op::Answer::Ok, icon});
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    qln_cmdline cl;
    qln_cmdline_begin(&cl, &kProgram, argc, argv);
    for (int r; (r = qln_cmdline_next(&cl)) != QLN_CMDLINE_END;) {
        if (r == QLN_CMDLINE_EXIT)
            return cl.exit_status;
        if (r == QLN_CMDLINE_OPERAND)
            arguments.emplace_back(cl.value);
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("qln-viewer"));
    QApplication::setApplicationVersion(QString::fromLatin1(qln_package_version()));
    static qln::op::QtOperatorPrompt prompt;
    qln::op::SetOperatorPrompt(&prompt);
    plat::SetNotifyHandler(&NotifyThroughPrompt);

    qln::viewer::ViewerRegistry registry;
    qln::viewer::RegisterBuiltViewers(registry);
    qln::viewer::CViewerApp viewer(registry);

    // The end of the session (SIGTERM, SIGHUP) or SIGINT closes the main
    // dialog as its Exit button does.
    if (::pipe(g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&viewer] {
            char c;
            (void)!::read(g_signalPipe[0], &c, 1);
            QApplication::closeAllWindows();
            viewer.MainDialog().reject();
        });
        struct sigaction sa {};
        sa.sa_handler = &OnSignal;
        sigemptyset(&sa.sa_mask);
        for (int s : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(s, &sa, nullptr);
    }
    (void)viewer.InitInstance(arguments);
    qln::op::SetOperatorPrompt(nullptr);
    return 0;
}

// The scanning application: the core's start-up with the tray window.
#include <QApplication>

#include <string_view>

#include "cmdline/cmdline.h"
#include "operator/QtOperatorPrompt.h"
#include "spanlar/windows/TrayDlg.h"
#include "spanlar/windows/TrayProgram.h"

namespace {

const qln_cmdline_program kProgram = {
    "Spanlar",
    "[/Iconic | -I]\n/ErrorList\n/CreateLink\n/Kill\n/Restart",
    "The scanning application: watches the scanners of this computer and of the\n"
    "network from its icon in the desktop's notification area (on a desktop\n"
    "without one, as a plain window), shows their status, settings, timers and\n"
    "one-touch keys, and stops polling while another program of the suite works\n"
    "with a scanner. One instance runs per user session; a second start shows\n"
    "the running one's window.",
    nullptr,
    "Switches, recognised at the start of the command line only, in any case:\n"
    "  /Iconic, -I    start behind the icon (the logon start)\n"
    "  /ErrorList     write the error-list report errorlist.txt and end\n"
    "  /CreateLink    make the desktop entry desktop notifications carry and end\n"
    "  /Kill          end the running instance and the remote scan server\n"
    "  /Restart       end the running instance and start again behind the icon\n"
    "Any other command line is a normal start.\n\n"
    "Exit status: 0, also when the scanner library cannot be used (after its\n"
    "message); 1 after an unexpected error at start.",
    nullptr,
    0,
};

// --help and --version answer as every program of the package does; any
// other line is the program's own.
int StandardOptions(int argc, char** argv) {
    if (argc == 2) {
        const std::string_view arg = argv[1];
        if (arg == "--help" || arg == "--version")
            return qln_cmdline_only_standard(&kProgram, argc, argv);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int rc = StandardOptions(argc, argv); rc >= 0)
        return rc;
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(qln_package_version()));
    // The menu entry the package installs (and "/CreateLink" copies) is this
    // program's on Wayland too.
    QGuiApplication::setDesktopFileName(QStringLiteral("Spanlar"));
    qln::op::QtOperatorPrompt prompt;
    qln::spanlar::CTrayWindowFactory factory;
    return qln::spanlar::RunTrayProgram(argc, argv, factory, prompt);
}

// QlnLanguage: chooses the user-interface language of the installed programs
// (see README.md).
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"
#include "frontend/display.h"
#include "platform/folders.h"
#include "qlnhalt/ProgramRecord.h"
#include "qlnlanguage/LanguageDlg.h"

namespace {

// The initialisers are positional, so their order has to follow the fields of qln_cmdline_program.
// The options named in the text repeat what ParseParam accepts and have to change together with
// it.
const qln_cmdline_program kProgram = {
    "QlnLanguage",
    "[/o:WINDOW] [/l:LANGUAGE] [/log:FILE] [FOLDER]...",
    "Chooses the user-interface language of the installed programs. Each FOLDER\n"
    "holds a LanguagePacks folder with one folder per language; the chosen pack's\n"
    "files are copied into the FOLDER's Language folder, and the language's code\n"
    "is recorded in Language.ini beside the first FOLDER's Language folder.\n"
    "Without a FOLDER the package's data folder is used. Without /l: a list of\n"
    "the packs is shown; with /l: (a code such as de-DE or a name such as German)\n"
    "the language is applied at once. Options begin with \"/\" or \"-\": /o: the\n"
    "X11 window that owns the dialog, /log: a log file of what was done.",
    nullptr,
    "Exit status: 0 (copy failures are logged, not reported); 1 when the list\n"
    "cannot be shown (no display) and no /l: was given.",
    nullptr,
    0,
};

}  // namespace

int main(int argc, char** argv) {
    // --help and --version are answered before the selector's own options.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) {
            // The parser gets a cut-down argument list: from "QlnLanguage /l:German --help" it
            // sees the program name and "--help", so the selector's own options cannot disturb the
            // answer.
            char* only[] = {argv[0], argv[i], nullptr};
            qln_cmdline cl;
            qln_cmdline_begin(&cl, &kProgram, 2, only);
            while (qln_cmdline_next(&cl) != QLN_CMDLINE_EXIT) {
            }
            return cl.exit_status;
        }
    }
    qln::language::CLanguageCommandLineInfo info;
    info.ParseArguments(std::vector<std::string>(argv + 1, argv + argc));

    // getenv gives null for an unset variable, and a string_view must not be built from null, so
    // unset reads as empty.
    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    // This has to come before the QApplication, which chooses its platform plugin while it is
    // constructed. An empty answer leaves the environment as it was.
    if (const std::string platform =
            qln::frontend::HeadlessPlatform(env("QT_QPA_PLATFORM"), env("DISPLAY"), env("WAYLAND_DISPLAY"));
        !platform.empty())
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(qln_package_version()));
    // Found by the program stopper (QlnHalt) while it runs.
    const qln::halt::ProgramRecord record(plat::RuntimeFolder(), "QlnLanguage");

    const std::filesystem::path programFile = plat::ProgramPath();
    qln::language::CLanguageDlg dialog(std::move(info.options));
    dialog.OnInitDialog(programFile, qln::language::DefaultLanguageRoot(programFile.parent_path()));
    // With /l: given, OnInitDialog has already done the work and no event loop is needed. The
    // status is 0 even if a copy failed, because the selector logs failures and does not return
    // them.
    if (dialog.Applied())
        return 0;
    // Nobody could see the list: say what would have been asked instead of
    // waiting for a choice that cannot come.
    if (!qln::frontend::PlatformCanAskUser(QGuiApplication::platformName().toStdString())) {
        std::fputs("QlnLanguage: no display to show the list on; choose the language with /l:LANGUAGE\n", stderr);
        return 1;
    }
    // The result of exec is dropped on purpose of the exit status: Ok and Cancel both end in 0.
    dialog.exec();
    return 0;
}

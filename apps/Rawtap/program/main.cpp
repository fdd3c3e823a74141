// Rawtap: the raw dump program. Opens one scanner, dumps its captures,
// statistics and logs, packs them into one file and shows where it lies.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"
#include "frontend/display.h"
#include "platform/folders.h"
#include "qlnhalt/ProgramRecord.h"
#include "rawtap/RawtapDialogs.h"
#include "rawtap/RawtapRun.h"

namespace {

using qln::rawtap::CRawtapRun;

const qln_cmdline_program kProgram = {
    "Rawtap",
    "[NUMBER] [/NOGUI] [/EXPORT] [/SAVEPATH FOLDER]",
    "The raw dump program: opens a scanner, puts it into test mode, captures\n"
    "unadjusted and adjusted oscilloscope lines of every resolution mode, writes\n"
    "the usage statistics, copies the error and calibration logs, takes the\n"
    "scanner out of test mode and packs everything into one file\n"
    "Rawtap_<name>_<serial>_<date>.con.\n"
    "\n"
    "NUMBER    the scanner's number (with /EXPORT; else the first scanner found)\n"
    "/NOGUI    no window; the program ends by itself\n"
    "/EXPORT   open the scanner NUMBER, show no result, end by itself\n"
    "/SAVEPATH the folder for the packed file (last on the line; without it the\n"
    "          \"Rawtap\" folder of the temporary folder)\n"
    "A line starting with \"593\" opens the smaller dialog of the 593 family.\n"
    "Without a display the messages go to standard error and the log.",
    nullptr,
    "Exit status: 0 when the packed file was written, 1 when no scanner was\n"
    "found or the file could not be written, 2 for a wrong command line.",
    nullptr,
    0,
};

}  // namespace

int main(int argc, char** argv) {
    // The dump's own words never start with "--": such a word is one of the
    // standard options (--help, --version), else a wrong command line.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).rfind("--", 0) == 0) {
            const char* only[] = {argv[0], argv[i], nullptr};
            return qln_cmdline_only_standard(&kProgram, 2, const_cast<char**>(only));
        }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string line = qln::rawtap::JoinArguments(arguments);
    const bool is593 = qln::rawtap::IsFamily593Line(line);
    const std::string_view ownLine = is593 ? qln::rawtap::Family593Line(line) : std::string_view(line);
    if (!is593 && qln::rawtap::ReadCommandLine(ownLine).savePathTooLong) {
        std::fprintf(stderr, "Rawtap: the save path is longer than %zu bytes\n", qln::rawtap::kMaxSavePathLength);
        return qln::rawtap::kExitBadCommandLine;
    }

    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    if (const std::string platform =
            qln::frontend::HeadlessPlatform(env("QT_QPA_PLATFORM"), env("DISPLAY"), env("WAYLAND_DISPLAY"));
        !platform.empty())
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("rawtap"));
    QApplication::setApplicationVersion(QString::fromLatin1(qln_package_version()));
    QApplication::setQuitOnLastWindowClosed(false);
    const bool canAsk = qln::frontend::PlatformCanAskUser(QGuiApplication::platformName().toStdString());
    // Found by the program stopper (QlnHalt); its SIGTERM ends the dump
    // where it stands, and the record goes with the process.
    const qln::halt::ProgramRecord record(plat::RuntimeFolder(), "Rawtap");
    record.RemoveOnTerminationSignal();

    std::unique_ptr<qln::rawtap::RawtapDialog> dialog;
    if (is593)
        dialog = std::make_unique<qln::rawtap::C593_RawtapDlg>(canAsk);
    else
        dialog = std::make_unique<qln::rawtap::CRawtapDlg>(canAsk);
    dialog->Run().ReadCommandLine(ownLine);
    dialog->Exec();
    // The program's end gives the scanner and the library back (a run that
    // skipped the close step left the scanner open in test mode by design).
    if (dialog->Run().Scanner().IsLibraryOpened()) dialog->Run().Scanner().CloseScanner(true);
    return dialog->Run().ExitCode();
}

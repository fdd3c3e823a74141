// QlnHalt: stops one running program of the suite (see README.md).
#include <cstring>

#include "cmdline/cmdline.h"
#include "qlnhalt/Halt.h"

namespace {

// Hands the whole command line to the stopper as one program name and returns its result as the
// exit status. Only a lone --help or --version goes to the command line parser, which reads its
// texts from this table; everything else passes through NameFromCommandLine to StopProgram, which
// works on the real system's environment.
const qln_cmdline_program kProgram = {
    "QlnHalt",
    "PROGRAM",
    "Stops one running program of the suite, for example before an update. The\n"
    "whole command line is the program's name (a trailing \".exe\" is dropped). A\n"
    "program with a single-instance guard is asked to quit (at most 10 times,\n"
    "100 ms apart); any other is ended by SIGTERM, after 2 s by SIGKILL, but only\n"
    "the process its own record names, when it belongs to this user and runs that\n"
    "program from the package's program folder. SpanlarService is stopped through\n"
    "systemd (systemctl stop spanlar-service.service).",
    nullptr,
    "Exit status: 0 when nothing was to be stopped, the program was asked to quit\n"
    "or it ended; 1 when it could not be ended (or systemd refused); 2 when the\n"
    "runtime folder or /proc cannot be read; 5 when systemctl cannot be started.",
    nullptr,
    0,
};

}  // namespace

int main(int argc, char** argv) {
    // The whole line is one name: only --help or --version alone are options.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        qln_cmdline cl;
        qln_cmdline_begin(&cl, &kProgram, argc, argv);
        // The parser does its work while it is stepped, so the body is empty; exit_status is read
        // only once the parser has reported its exit.
        while (qln_cmdline_next(&cl) != QLN_CMDLINE_EXIT) {
        }
        return cl.exit_status;
    }
    return qln::halt::StopProgram(qln::halt::NameFromCommandLine(argc, argv), qln::halt::HaltEnvironment::System());
}

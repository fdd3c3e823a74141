// SpanlarCalibrate: one calibration of one scanner through the worker
// library, started by the scanning application with a switch and the
// scanner's number.
#include <QApplication>

#include <unistd.h>

#include <cstdio>

#include "calibrate/CalibrateApp.h"
#include "cmdline/cmdline.h"
#include "qln_version.h"

namespace {
const qln_cmdline_program kProgram = {
    "SpanlarCalibrate",
    "-calibrate:N\n-embedded:N\n-wizard:N\n-spanlarcalibrate:N",
    "Runs one calibration of scanner N of the scanner library through the worker\n"
    "library: the full calibration or the camera alignment, with its progress, its\n"
    "questions and its result. The other programs hear that the scanner is busy\n"
    "while it runs. The scanning application starts it with one of the switches:\n"
    "-embedded: is the appliance's form, -wizard: offers the camera alignment\n"
    "only (unless the scanner cannot do it).",
    nullptr,
    "Exit status: 0 in every case, also for a command line without a switch.",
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
    const int rc = qln::calibrate::RunCalibrateProgram(argc, argv, qln::calibrate::CalibrateEnvironment::Installed());
    // The program ends here at once, as the one it replaces terminates
    // itself: nothing else runs after the closing message.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(rc);
}

// SpanlarCalibrate: one calibration of one scanner through the worker
// library, started by the scanning application with a switch and the
// scanner's number.
#include <QApplication>
#include <QSocketNotifier>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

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

// The end of the session (SIGTERM, SIGHUP) or SIGINT ends the dialog as its
// Cancel does, so the other programs still hear that the scanner is free.
int g_signalPipe[2] = {-1, -1};
void OnSignal(int) {
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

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
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [] {
            char c = 0;
            (void)!::read(g_signalPipe[0], &c, 1);
            std::fprintf(stderr, "SpanlarCalibrate: ended by a signal\n");
            qln::calibrate::EndCalibrateProgram();
        });
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        ::sigemptyset(&sa.sa_mask);
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(sig, &sa, nullptr);
    }
    const int rc = qln::calibrate::RunCalibrateProgram(argc, argv, qln::calibrate::CalibrateEnvironment::Installed());
    // The program ends here at once, as the one it replaces terminates
    // itself: nothing else runs after the closing message.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(rc);
}

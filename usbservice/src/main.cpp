// SpanlarService: the USB scanner service, its installer and controller, and
// its settings window. See README.md.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <systemd/sd-daemon.h>

#include "cmdline/cmdline.h"
#include "platform/folders.h"
#include "spanlar_service.h"
#ifdef QLN_HAVE_SETTINGS_WINDOW
#include "settings_window.h"
#endif

namespace {

// Shared by the standard options such as --help and by the fault messages in main, so a new switch
// must be described here as well as accepted by IsServiceSwitch.
const qln_cmdline_program kProgram = {
    "SpanlarService",
    "SWITCH [-t:n] [-clear]\n[OPTION]",
    "The USB scanner service \"Spanlar Service\": owns the scanners attached by USB\n"
    "and carries out the scanner library's requests. systemd runs it (unit\n"
    "spanlar-service.service); with a switch it installs, removes, starts or stops\n"
    "that service or opens its settings window.",
    "Switches (also with '/' for '-', in any case):\n"
    "  -install [-t:n] [-clear]  enable and start the installed service; -t:n its\n"
    "                            trace level n (0-4), -clear deletes its log first\n"
    "  -remove                   stop the service and disable it\n"
    "  -start                    start the service\n"
    "  -stop                     stop the service\n"
    "  -settings                 open the settings window (the trace level)",
    "Without a switch the program runs as the service, which it does only when\n"
    "systemd starts it (NOTIFY_SOCKET set).\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 for a wrong command line.",
    nullptr,
    0,
};

}  // namespace

// Fills a ServiceControl with the real systemctl call, service loop and settings window, then
// leaves the choice to RunCommandLine. Only dashed or slashed words that are no service switch are
// settled here beforehand.
int main(int argc, char** argv) {
    using namespace usbservice;
    std::vector<std::string> args(argv, argv + argc);
    ServiceControl control;
    control.executable = plat::ProgramPath();
#if defined(QLN_SERVICE_PROGRAM) && defined(QLN_SERVICE_UNIT)
    {
        std::error_code ec;
        // -install compares this path with the running program's as plain text, so links and dots
        // are resolved first. If that fails, the path is used as built in.
        const std::filesystem::path installed = std::filesystem::weakly_canonical(QLN_SERVICE_PROGRAM, ec);
        control.installedProgram = ec ? std::string(QLN_SERVICE_PROGRAM) : installed.string();
        control.packagedUnit = QLN_SERVICE_UNIT;
    }
#endif
    control.systemctl = RunSystemctl;
    control.runService = [](const std::vector<std::string>& startArgs) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        // Blocked before OnStart makes the worker, because a new thread inherits the mask. With
        // the signals unblocked, their default action would end the process before OnStop could
        // run.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        ServiceEnvironment env;
        env.group = ServiceGroup();
        env.notifySystemd = true;
        CSpanlarservice service(env);
        service.OnStart(startArgs);
        for (;;) {
            int sig = 0;
            // Looked at once per slice, so a worker that ended by itself ends the process within
            // about a second, with its own exit code.
            if (service.WorkerEnded())
                return service.WorkerExitCode();
            timespec slice{1, 0};
            siginfo_t info{};
            sig = sigtimedwait(&set, &info, &slice);
            if (sig == SIGTERM || sig == SIGINT)
                break;
        }
        sd_notify(0, "STOPPING=1");
        return service.OnStop() ? 0 : 1;
    };
#ifdef QLN_HAVE_SETTINGS_WINDOW
    control.settings = [argc, argv]() { return RunSettingsWindow(argc, argv); };
#endif
    const char* notify = std::getenv("NOTIFY_SOCKET");
    // An empty NOTIFY_SOCKET counts as not set.
    control.underSystemd = notify && *notify;
    // A first argument such as "-t:2" ends here as unknown. One without dash or slash, like the
    // service name the drop-in puts first, goes on to RunCommandLine.
    if (args.size() >= 2 && !args[1].empty() && !IsServiceSwitch(args[1]) && (args[1][0] == '-' || args[1][0] == '/')) {
        // --help, --version and anything else that is no switch of ours.
        if (args[1].rfind("--", 0) == 0)
            return qln_cmdline_only_standard(&kProgram, argc, argv);
        return qln_cmdline_fault(&kProgram, "unknown switch '%s'", args[1].c_str());
    }
    std::string out;
    const bool asService = args.size() < 2 || !IsServiceSwitch(args[1]);
    const int rc = RunCommandLine(args, control, out);
    std::fputs(out.c_str(), rc == 0 ? stdout : stderr);
    // Returns before the usage tests, since a worker's exit code may have the same value as
    // kExitUsage and would then print a usage fault.
    if (asService && control.underSystemd)
        return rc;  // the service's own exit code; nothing for the journal
    if (rc == kExitUsage && args.size() < 2)
        return qln_cmdline_fault(&kProgram, "no switch: the service runs only when systemd starts it");
    if (rc == kExitUsage)
        return qln_cmdline_fault(&kProgram, "'%s' is no switch: the service runs only when systemd starts it",
                                 args[1].c_str());
    return rc;
}

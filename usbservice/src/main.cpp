// SpanlarService: the USB scanner service, its installer and controller, and
// its settings window. See README.md.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <systemd/sd-daemon.h>

#include "platform/folders.h"
#include "spanlar_service.h"
#ifdef QLN_HAVE_SETTINGS_WINDOW
#include "settings_window.h"
#endif

int main(int argc, char** argv) {
    using namespace usbservice;
    std::vector<std::string> args(argv, argv + argc);
    ServiceControl control;
    control.executable = plat::ProgramPath();
#if defined(QLN_SERVICE_PROGRAM) && defined(QLN_SERVICE_UNIT)
    {
        std::error_code ec;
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
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        ServiceEnvironment env;
        env.group = ServiceGroup();
        env.notifySystemd = true;
        CSpanlarservice service(env);
        service.OnStart(startArgs);
        for (;;) {
            int sig = 0;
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
    std::string out;
    // The help comes first, then the service runs: print as we go.
    if (args.size() < 2 || args[1].empty() || (args[1][0] != '-' && args[1][0] != '/')) {
        ServiceControl helpOnly = control;
        helpOnly.runService = nullptr;
        RunCommandLine(args, helpOnly, out);
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        std::vector<std::string> startArgs(args.begin() + (args.size() > 1 ? 1 : args.size()), args.end());
        return control.runService(startArgs);
    }
    const int rc = RunCommandLine(args, control, out);
    std::fputs(out.c_str(), stdout);
    return rc;
}

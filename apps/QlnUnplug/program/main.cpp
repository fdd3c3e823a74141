// QlnUnplug: removes what the scanners' installation left (see README.md).
#include "cmdline/cmdline.h"
#include "qlnunplug/Unplug.h"

namespace {

// The fields are filled by position, so their order must stay that of qln_cmdline_program. The
// exit statuses described here are a promise to callers and must change together with what
// RunUnplug returns.
const qln_cmdline_program kProgram = {
    "QlnUnplug",
    "",
    "Removes what the scanners' installation left on this machine, before a\n"
    "reinstallation: the device rules in /etc/udev/rules.d and /usr/lib/udev/rules.d\n"
    "that name the maker's scanners (a rules file a package owns is left to the\n"
    "package, and the apt-get purge command that removes it is printed), then\n"
    "reloads the device rules, and deletes the recorded USB driver version\n"
    "([General] USBdriverVersion of the installed system's Settings.ini). The\n"
    "maker's scanners that are attached are listed. What was done is logged in\n"
    "QlnUnplug.log in the current folder, or on standard output when that file\n"
    "cannot be written. Deleting rules and reloading them needs root.",
    nullptr,
    "Exit status: 0 when done; the errno of a rules file that could not be\n"
    "deleted (the files after it and the settings key are then left); 2 for a\n"
    "wrong command line.",
    nullptr,
    0,
};

}  // namespace

int main(int argc, char** argv) {
    // A result of 0 or more is the finished exit status of a command line already dealt with; a
    // negative one means that the program's real work should run.
    if (const int cmdline = qln_cmdline_only_standard(&kProgram, argc, argv); cmdline >= 0)
        return cmdline;
    // The log name has no folder, so it lands in the current one.
    return qln::unplug::RunUnplug(qln::unplug::kLogFileName);
}

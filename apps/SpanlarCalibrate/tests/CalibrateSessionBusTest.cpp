// The built program as the scanning application starts it, on a private
// session bus (dbus-run-session) with dbus-monitor recording the worker's run
// signal: the busy message at the start, the free message of the switch
// when the program is ended (SIGTERM, as the scanning application's program
// stopper ends it: the dialog closes as its Close does), both with the
// program's process id, and exit code 0. The scanner number is one the
// scanner library does not list (a private root without scanners): the
// dialog still comes up.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "calibrate/CalibrateMessages.h"
#include "run/RunMessages.h"

namespace {

namespace fs = std::filesystem;
using namespace qln::calibrate;

std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', at), rest.size());
        if (::access((rest.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// The signals of one member in dbus-monitor's output, in order: the text
// and the process id of each.
std::vector<std::pair<std::string, std::string>> Signals(const std::string& monitor) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string member = std::string("member=") + qln::worker::kRunMessageMember;
    for (std::size_t at = monitor.find(member); at != std::string::npos; at = monitor.find(member, at + 1)) {
        const std::size_t text = monitor.find("string \"", at);
        const std::size_t pid = monitor.find("uint32 ", at);
        if (text == std::string::npos || pid == std::string::npos)
            break;
        const std::size_t textEnd = monitor.find('"', text + 8);
        const std::size_t pidEnd = monitor.find('\n', pid);
        out.emplace_back(monitor.substr(text + 8, textEnd - text - 8), monitor.substr(pid + 7, pidEnd - pid - 7));
    }
    return out;
}

struct BusCase {
    const char* line;
    const char* freeText;
};

class ProgramOnTheSessionBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(ProgramOnTheSessionBus, SaysBusyThenFreeWithItsProcessId) {
    if (!OnPath("dbus-run-session") || !OnPath("dbus-monitor"))
        GTEST_SKIP() << "dbus-run-session and dbus-monitor (dbus-daemon, dbus-bin; tools/setup-debian.sh)";
    std::string tmpl = (fs::temp_directory_path() / "calibrate-bus.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = tmpl;
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    // The script starts the monitor and the program, waits (bounded) for the
    // monitor's first line and the busy message, ends the program with
    // SIGTERM and then the monitor: only processes it started, by their pid.
    const std::string script =
        "cd \"$1\" || exit 3\n"
        "dbus-monitor --session \"type='signal',interface='" + std::string(qln::worker::kRunMessageInterface) +
        "'\" >monitor.txt 2>&1 & m=$!\n"
        "i=0; while [ ! -s monitor.txt ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
        "\"$2\" \"$3\" 2>program.err & p=$!\n"
        "echo $p >program.pid\n"
        "i=0; while ! grep -q '" + std::string(kScannerBusyText) +
        "' monitor.txt && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
        "sleep 0.3\n"
        "kill -TERM $p\n"
        "wait $p; rc=$?\n"
        "i=0; while ! grep -q '" + std::string(GetParam().freeText) +
        "' monitor.txt && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
        "kill $m; wait $m\n"
        "exit $rc\n";
    std::ofstream(root / "run.sh") << script;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QLN_ROOT", root.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", (root / "run.sh").c_str(), root.c_str(),
                 QLN_CALIBRATE_PROGRAM, GetParam().line, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Read(root / "program.err");

    const std::string programPid = Read(root / "program.pid").substr(0, Read(root / "program.pid").find('\n'));
    const auto seen = Signals(Read(root / "monitor.txt"));
    const std::vector<std::pair<std::string, std::string>> expected{{kScannerBusyText, programPid},
                                                                    {GetParam().freeText, programPid}};
    EXPECT_EQ(seen, expected) << Read(root / "monitor.txt") << Read(root / "program.err");
    EXPECT_NE(Read(root / "program.err").find("ended by a signal"), std::string::npos) << Read(root / "program.err");
    std::error_code ec;
    fs::remove_all(root, ec);
}

INSTANTIATE_TEST_SUITE_P(Switches, ProgramOnTheSessionBus,
                         ::testing::Values(BusCase{"-calibrate:1", kScannerFreeRescanText},
                                           BusCase{"-spanlarcalibrate:1", kScannerFreeShowText}),
                         [](const ::testing::TestParamInfo<BusCase>& info) {
                             return std::string(info.index == 0 ? "Calibrate" : "SpanlarCalibrate");
                         });

}  // namespace

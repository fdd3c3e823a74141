// The built program as the scanning application starts it, on a private
// session bus (dbus-run-session) with dbus-monitor recording the worker's run
// signal: the busy message at the start, the free message of the switch
// when the program is ended (SIGTERM, as the scanning application's program
// stopper ends it: the dialog closes as its Close does), both with the
// program's process id, and exit code 0. The scanner number is one the
// scanner library does not list (a private root without scanners): the
// dialog still comes up.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PrivateSessionBus.h"
#include "calibrate/CalibrateMessages.h"

namespace {

using namespace qln::calibrate;
using namespace calibratetest;

struct BusCase {
    const char* line;
    const char* freeText;
};

class ProgramOnTheSessionBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(ProgramOnTheSessionBus, SaysBusyThenFreeWithItsProcessId) {
    if (!PrivateSessionBus::Available())
        GTEST_SKIP() << "dbus-run-session and dbus-monitor (dbus-daemon, dbus-bin; tools/setup-debian.sh)";
    PrivateSessionBus bus;
    // The root has no scanners: the number is one the library does not list.
    ASSERT_NO_FATAL_FAILURE(bus.Start(QLN_CALIBRATE_PROGRAM, GetParam().line,
                                      PrivateSessionBus::End::TerminateAfterBusy, GetParam().freeText,
                                      {"QLN_ROOT=" + bus.Folder().string()}));
    EXPECT_EQ(bus.Wait(), 0) << bus.ProgramOutput();

    const std::vector<std::pair<std::string, std::string>> expected{{kScannerBusyText, bus.ProgramPid()},
                                                                    {GetParam().freeText, bus.ProgramPid()}};
    EXPECT_EQ(RunSignals(bus.Monitor()), expected) << bus.Monitor() << bus.ProgramOutput();
    EXPECT_NE(bus.ProgramOutput().find("ended by a signal"), std::string::npos) << bus.ProgramOutput();
}

INSTANTIATE_TEST_SUITE_P(Switches, ProgramOnTheSessionBus,
                         ::testing::Values(BusCase{"-calibrate:1", kScannerFreeRescanText},
                                           BusCase{"-spanlarcalibrate:1", kScannerFreeShowText}),
                         [](const ::testing::TestParamInfo<BusCase>& info) {
                             return std::string(info.index == 0 ? "Calibrate" : "SpanlarCalibrate");
                         });

}  // namespace

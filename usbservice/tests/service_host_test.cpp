/*
 * Tests the service program from its command line down to a running service. The first tests cover
 * start arguments and the control switches, with systemctl and the service run replaced by
 * recording functions and the paths moved under a temporary root; the packaged unit, the real
 * systemctl call, log rotation and trace output follow. The last fixture runs the service inside
 * the test process with a fake scanner: its worker creates the shared block and events, and the
 * test acts as the client by writing slot 0, signalling the request event and waiting for the
 * reply event.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_usb_scanner.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/named_objects.h"
#include "platform/winerror.h"
#include "qln_test_root.h"
#include "signal_storm.h"
#include "service_trace.h"
#include "spanlar_service.h"

namespace usbservice::testing {
namespace {

namespace fs = std::filesystem;

TEST(UsbServiceCommandLine, TraceLevelFromStartArguments) {
    struct Case {
        // The first entry is the service's name and is not searched, so "-t:3" alone leaves the
        // default 1. The switch may start with - or / and be in either case; a number outside the
        // levels, such as 9 or -1, gives 4, and a missing number gives the default.
        std::vector<std::string> args;
        uint32_t expected;
    } cases[] = {
        {{"Spanlar Service", "-t:9"}, 4}, {{"Spanlar Service", "-t:3"}, 3}, {{"", "/T:2"}, 2},
        {{"", "-t:-1"}, 4},              {{"", "-x:3"}, 1},               {{"", "-t:"}, 1},
        {{"-t:3"}, 1},                   {{}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TraceLevelFromArguments(c.args, 1), c.expected) << (c.args.size() > 1 ? c.args[1] : "");
}

// The command line on an installed system: the program at its installed
// path, the package's unit in place.
class UsbServiceControl : public ::testing::Test {
protected:
    UsbServiceControl() {
        control.dropInFolder = root.path() + "/run/spanlar-service.service.d";
        control.executable = root.path() + "/usr/bin/SpanlarService";
        // Install works only when the running program is the installed one, so the two paths start
        // out equal and the refusal test changes one of them.
        control.installedProgram = control.executable;
        control.packagedUnit = root.path() + "/lib/spanlar-service.service";
        fs::create_directories(fs::path(control.packagedUnit).parent_path());
        std::ofstream(control.packagedUnit) << "[Service]\n";
        control.logPath = root.path() + "/Spanlar Service.log";
        // Records each call as one line, such as "enable spanlar-service.service". The is-active
        // query answers 3 when the flag is off, as systemctl does for a unit that is not running.
        control.systemctl = [this](const std::vector<std::string>& a) {
            std::string line;
            for (const auto& s : a)
                line += (line.empty() ? "" : " ") + s;
            calls.push_back(line);
            if (a[0] == "is-active")
                return active ? 0 : 3;
            return 0;
        };
        control.runService = [this](const std::vector<std::string>& a) {
            served = a;
            return 0;
        };
    }
    std::string DropInPath() const { return control.dropInFolder + "/" + kStartArgumentsDropIn; }
    std::string DropIn() const {
        std::ifstream f(DropInPath());
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Puts the program name in front, as argv has it. The output is cleared for each run, whereas
    // the recorded calls go on adding up until a test clears them.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "SpanlarService");
        out.clear();
        return RunCommandLine(args, control, out);
    }

    plat::testing::TempRoot root;
    ServiceControl control;
    std::vector<std::string> calls;
    std::vector<std::string> served;
    std::string out;
    bool active = false;
};

// A command line the program does not take does nothing and says so with the
// usage exit status (the program's main prints the usage).
TEST_F(UsbServiceControl, UnknownSwitchDoesNothingAndIsAUsageFault) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-bogus"}, {"/whatever", "x"}, {"--help"}, {"-t:3"}, {"-"}}) {
        EXPECT_EQ(Run(args), kExitUsage) << args[0];
        EXPECT_FALSE(IsServiceSwitch(args[0])) << args[0];
    }
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(served.empty());
    for (const char* s : {"-install", "/install", "-REMOVE", "/Stop", "-start", "-settings"})
        EXPECT_TRUE(IsServiceSwitch(s)) << s;
}

// Without a switch it runs as the service only under systemd, and then prints
// nothing (no help text in the journal); anyone else gets the usage fault.
TEST_F(UsbServiceControl, NoSwitchRunsTheServiceOnlyUnderSystemd) {
    EXPECT_EQ(Run({"Spanlar Service", "-t:2"}), kExitUsage);
    EXPECT_EQ(Run({}), kExitUsage);
    EXPECT_TRUE(served.empty());
    control.underSystemd = true;
    control.runService = [this](const std::vector<std::string>& a) {
        served = a;
        return 7;
    };
    EXPECT_EQ(Run({"Spanlar Service", "-t:2"}), 7);
    EXPECT_EQ(out, "");
    EXPECT_EQ(served, (std::vector<std::string>{"Spanlar Service", "-t:2"}));
    EXPECT_EQ(Run({}), 7);
    // The service did run, as the 7 shows; it was handed an empty argument list, which replaced
    // the one recorded before.
    EXPECT_TRUE(served.empty());
}

// Failures of systemctl are failures of the program.
TEST_F(UsbServiceControl, FailuresEndNonZero) {
    std::string failVerb;  // the systemctl verb that fails
    // Captures the local failVerb by reference, so changing that string picks the verb that fails
    // next. The is-active query is answered before that comparison. The 5 comes back in some of
    // the messages, as 0x00000005 or as "Error 5".
    control.systemctl = [&](const std::vector<std::string>& a) {
        calls.push_back(a[0]);
        if (a[0] == "is-active")
            return active ? 0 : 3;
        return a[0] == failVerb ? 5 : 0;
    };
    struct Case {
        const char* verb;
        std::vector<std::string> args;
        bool running;
        const char* says;
    } cases[] = {
        {"start", {"-start"}, false, "StartService failed w/err 0x00000005"},
        {"start", {"-install"}, false, "StartService failed w/err 0x00000005"},
        {"enable", {"-install"}, false, "Error 5 in set description."},
        {"daemon-reload", {"-install"}, false, "CreateService failed"},
        {"stop", {"-stop"}, true, "Spanlar Service failed to stop."},
        {"stop", {"-remove"}, true, "Spanlar Service failed to stop."},
        {"disable", {"-remove"}, false, "DeleteService failed w/err 0x00000005"},
    };
    for (const Case& c : cases) {
        failVerb = c.verb;
        active = c.running;
        EXPECT_EQ(Run(c.args), 1) << c.verb << " " << c.args[0] << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    failVerb.clear();
    active = false;
    for (const char* ok : {"-start", "-stop", "-remove", "-install"})
        EXPECT_EQ(Run({ok}), 0) << ok << ": " << out;
}

TEST_F(UsbServiceControl, InstallClearsTheLogEnablesAndStartsThePackagedUnitWithItsArguments) {
    { std::ofstream(control.logPath) << "old"; }
    EXPECT_EQ(Run({"-install", "-CLEAR", "-t:3"}), 0);
    EXPECT_FALSE(fs::exists(control.logPath));
    EXPECT_EQ(out, "Spanlar Service is installed.\nSpanlar Service is started.\n");
    const std::string dropIn = DropIn();
    // The empty ExecStart= clears the packaged unit's command; without it systemd would see two
    // commands, which it refuses for a service of type notify. The service name follows the
    // program, in the place that the trace level parsing skips.
    EXPECT_NE(dropIn.find("[Service]\nExecStart=\nExecStart=\"" + control.executable + "\" \"Spanlar Service\" \"-t:3\"\n"),
              std::string::npos)
        << dropIn;
    EXPECT_EQ(dropIn.find("-clear"), std::string::npos);
    // The daemon-reload has to come before the start, or systemd would start the unit without the
    // new drop-in.
    EXPECT_EQ(calls, (std::vector<std::string>{"daemon-reload", "enable spanlar-service.service",
                                               "start spanlar-service.service"}));
    // The service started by this drop-in sees "-t:9" as level 4.
    EXPECT_EQ(TraceLevelFromArguments({"Spanlar Service", "-t:9"}, 0), 4u);

    // Installed again without arguments: the unit's own command line holds.
    calls.clear();
    EXPECT_EQ(Run({"-install"}), 0);
    EXPECT_FALSE(fs::exists(DropInPath()));
    EXPECT_EQ(calls.front(), "daemon-reload");
}

// Only the installed program installs the service: from a build tree (or
// with the package's unit missing) it says so and touches nothing, not even
// the log that -clear would remove.
TEST_F(UsbServiceControl, InstallRefusesWhenNotTheInstalledProgram) {
    struct Case {
        const char* what;
        std::function<void(ServiceControl&)> apply;
        // The first two texts differ in how they end: a space where the message goes on, a full
        // stop where no installed path is set.
        const char* says;
    } cases[] = {
        {"build tree", [](ServiceControl& c) { c.executable = "/home/dev/qln/build-ci/bin/SpanlarService"; },
         "/home/dev/qln/build-ci/bin/SpanlarService is not the installed program "},
        {"not built for installation", [](ServiceControl& c) { c.installedProgram.clear(); },
         "is not the installed program."},
        {"unit missing", [](ServiceControl& c) { fs::remove(c.packagedUnit); }, "spanlar-service.service is missing"},
    };
    for (const Case& c : cases) {
        UsbServiceControl::SetUp();
        // Each case changes the control data or deletes the unit file, so both are put back at the
        // end of the round.
        const ServiceControl saved = control;
        c.apply(control);
        { std::ofstream(control.logPath) << "old"; }
        calls.clear();
        EXPECT_EQ(Run({"-install", "-clear", "-t:3"}), 1) << c.what;
        EXPECT_EQ(out.rfind("SpanlarService must be installed first: ", 0), 0u) << c.what << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find("run the installed program with -install"), std::string::npos) << out;
        EXPECT_TRUE(calls.empty()) << c.what;
        EXPECT_TRUE(fs::exists(control.logPath)) << c.what;
        EXPECT_FALSE(fs::exists(DropInPath())) << c.what;
        control = saved;
        std::ofstream(control.packagedUnit) << "[Service]\n";
    }
}

TEST_F(UsbServiceControl, StopStartRemove) {
    EXPECT_EQ(Run({"-stop"}), 0);
    EXPECT_TRUE(out.empty());  // not running: nothing to say
    active = true;
    Run({"-stop"});
    EXPECT_EQ(out, "Stopping Spanlar Service.\nSpanlar Service is stopped.\n");
    Run({"-start"});
    EXPECT_EQ(out, "\nSpanlar Service is started.\n");
    Run({"-install", "-t:2"});
    ASSERT_TRUE(fs::exists(DropInPath()));
    calls.clear();
    Run({"-REMOVE"});
    EXPECT_EQ(out, "Stopping Spanlar Service.\nSpanlar Service is stopped.\nSpanlar Service is removed.\n");
    // A running service is stopped as well as disabled, since disabling alone would leave it
    // running. The closing reload makes systemd read its unit files again without the drop-in.
    EXPECT_EQ(calls, (std::vector<std::string>{"is-active --quiet spanlar-service.service",
                                               "stop spanlar-service.service", "disable spanlar-service.service",
                                               "daemon-reload"}));
    EXPECT_FALSE(fs::exists(DropInPath()));
    EXPECT_TRUE(fs::exists(control.packagedUnit));  // the package's file stays
}

// The unit the package installs: the installed program, its group objects in
// /run/qln, the shared /var/lib/qln/Qln only written into (never taken over as a
// state folder), the hardening; systemd accepts it.
TEST(UsbServicePackagedUnit, RunsTheInstalledProgramHardenedWithoutTakingOverSharedFolders) {
    std::ifstream f(QLN_SERVICE_UNIT_BUILT);
    ASSERT_TRUE(f.good()) << QLN_SERVICE_UNIT_BUILT;
    const std::string unit(std::istreambuf_iterator<char>(f), {});
    // Each text is searched for with a line break on both sides, so only a whole line counts:
    // "UMask=00077" or a commented-out line would not match. The dash in ReadWritePaths=- makes
    // systemd accept that the folder does not exist.
    for (const std::string& line :
         {std::string("ExecStart=\"") + QLN_SERVICE_PROGRAM + "\" \"Spanlar Service\"\n", std::string("Type=notify\n"),
          std::string("User=spanlar\n"), std::string("Group=scanner\n"), std::string("RuntimeDirectory=qln\n"),
          std::string("RuntimeDirectoryMode=0750\n"), std::string("ReadWritePaths=-/var/lib/qln/Qln\n"),
          std::string("UMask=0007\n"), std::string("NoNewPrivileges=yes\n"), std::string("ProtectSystem=strict\n"),
          std::string("ProtectHome=yes\n"), std::string("PrivateTmp=yes\n"),
          std::string("WantedBy=multi-user.target\n")})
        EXPECT_NE(unit.find("\n" + line), std::string::npos) << line;
    EXPECT_EQ(unit.find("StateDirectory"), std::string::npos);
    EXPECT_EQ(unit.find("/home/"), std::string::npos);

    // The text checks above need no systemd and have already run; only the verification by systemd
    // itself is skipped.
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze not available";
    // The installed program is not there in a build tree: the built one stands in.
    plat::testing::TempRoot root;
    std::string local = unit;
    const char* bin = std::getenv("QLN_TEST_BINARY_DIR");
    std::string program = bin ? std::string(bin) + "/bin/SpanlarService" : "/bin/true";
    if (!fs::exists(program))
        program = "/bin/true";
    // The verification complains about a program that does not exist, so the path is swapped for
    // one that does. In a unit without the path, find would give npos and replace would throw.
    local.replace(local.find(QLN_SERVICE_PROGRAM), std::strlen(QLN_SERVICE_PROGRAM), program);
    // systemd takes the unit type from the file name, so the copy keeps the unit's name.
    const std::string path = root.path() + "/" + kUnitName;
    std::ofstream(path) << local;
    const std::string cmd = "SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no '" + path + "' 2>&1";
    std::string output;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        output += buf;
    // pclose gives the wait status, which is 0 only for a normal exit with code 0. Reading to the
    // end first lets the child finish writing and collects its messages, stderr included, for the
    // failure text.
    const int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << output;
}

// systemctl's exit code is what the control commands report; a signal to the
// waiting thread (the settings window's own timers, another child ending)
// must not turn a running systemctl into a failure. A stand-in systemctl on
// PATH takes a moment and ends with 3.
TEST(UsbServiceSystemctl, SignalsWhileSystemctlRunsDoNotLoseItsExitCode) {
    plat::testing::TempRoot root;
    const std::string bin = root.sub("bin");
    std::filesystem::create_directories(bin);
    // The temporary stream is closed at the end of the statement, before the script is run;
    // running a file that is still open for writing can fail.
    std::ofstream(bin + "/systemctl") << "#!/bin/sh\nsleep 0.1\nexit 3\n";
    std::filesystem::permissions(bin + "/systemctl", std::filesystem::perms::owner_all);
    // Copied, since setenv may invalidate the pointer that getenv returned; PATH is set back from
    // this copy. The old folders stay behind the new one so that the script still finds sleep.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin + ":" + path).c_str(), 1);
    int code = 0;
    plat::testing::ReturnsDuringSignalStorm([&] { code = RunSystemctl({"status", "x"}); });
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(code, 3);
}

TEST(UsbServiceLog, RotatesOnlyAboveTwoMebibytes) {
    plat::testing::TempRoot root;
    const std::string log = root.path() + "/a.log", bck = root.path() + "/a.bck";
    // The comma expression creates the empty file and then yields its path. A log of exactly the
    // limit stays; one byte more rotates it, replaces the older backup and leaves an empty log.
    fs::resize_file((std::ofstream(log), log), kLogRotateAbove);
    EXPECT_FALSE(RotateLog(log, bck));
    EXPECT_EQ(fs::file_size(log), kLogRotateAbove);
    fs::resize_file(log, kLogRotateAbove + 1);
    { std::ofstream(bck) << "older"; }
    EXPECT_TRUE(RotateLog(log, bck));
    EXPECT_EQ(fs::file_size(log), 0u);
    EXPECT_EQ(fs::file_size(bck), kLogRotateAbove + 1);
}

TEST(UsbServiceTrace, LevelsAndValues) {
    plat::testing::TempRoot root;
    std::vector<uint8_t> mem(kBlockSize);
    CRequestBlockView view(mem.data(), mem.size());
    // One trace object is shared through Instance, so the test closes the file and takes the block
    // away at the end; the view and its memory are local, and the object would otherwise keep a
    // dangling pointer.
    CServiceTrace& t = CServiceTrace::Instance();
    t.SetBlock(&view);
    TraceLine(0) << "not open";  // mode 0: nothing, no failure
    const std::string path = root.path() + "/t.log";
    ASSERT_TRUE(t.Open(path));
    view.SetTraceLevel(0);
    TraceLine(0) << "zero " << -5 << " " << static_cast<unsigned>(-5);
    TraceLine(1) << "one";
    view.SetTraceLevel(9);  // counts as 4
    TraceLine(4) << "four";
    // The size 10 counts the terminating zero, so 9 characters remain: "cut-to-ni".
    TraceFormat(2, 10, "%s", "cut-to-nine-characters");
    t.Close();
    t.SetBlock(nullptr);
    std::ifstream f(path);
    const std::string text(std::istreambuf_iterator<char>(f), {});
    // At level 0 the line for level 1 is dropped while the one for level 0 passes. As a 32-bit
    // unsigned number, -5 is 4294967296 - 5 = 4294967291.
    EXPECT_EQ(text, "zero -5 4294967291\nfour\ncut-to-ni\n");
}

// The service with the fake scanner: objects, start, requests, stop.
class UsbServiceHost : public ::testing::Test {
protected:
    UsbServiceHost() {
        env.group = ::getegid();
        env.backend = &backend;
        env.logPath = root.path() + "/Spanlar Service.log";
        env.backupPath = root.path() + "/Spanlar Service.bck";
    }
    plat::testing::TempRoot root;
    std::shared_ptr<FakeScannerCore> core = std::make_shared<FakeScannerCore>();
    FakeUsbBackend backend{core};
    ServiceEnvironment env;
};

TEST_F(UsbServiceHost, MakesGroupObjectsAfreshServesAndWithdraws) {
    // A block left by an earlier run, with a client still mapping it.
    ASSERT_TRUE(plat::PrepareGroupObjectFolder(::getegid()));
    auto stale = plat::SharedMemory::CreateForGroup(kBlockName, kBlockSize, ::getegid());
    ASSERT_TRUE(stale);
    CRequestBlockView staleView(stale->data(), stale->size());
    staleView.SetLayoutWord(kLayoutValid);
    staleView.SetTraceLevel(3);

    CSpanlarservice service(env);
    // A successful start does not yet mean that requests are served; the wait gives the worker up
    // to 20000 ms to get there.
    ASSERT_TRUE(service.OnStart({"Spanlar Service", "-t:1"}));
    ASSERT_TRUE(service.WaitServing(20000));
    EXPECT_EQ(staleView.LayoutWord(), kLayoutInvalid);  // its clients give up
    auto block = plat::SharedMemory::OpenInGroup(kBlockName, kBlockSize);
    ASSERT_TRUE(block);
    CRequestBlockView view(block->data(), block->size());
    EXPECT_NE(block->data(), stale->data());
    EXPECT_EQ(view.LayoutWord(), kLayoutValid);
    EXPECT_EQ(view.TraceLevel(), 3u);  // the higher level of the header wins
    EXPECT_EQ(view.ConnectionText(), "?");
    struct stat st {};
    ASSERT_EQ(::stat(plat::GroupObjectPath(kBlockName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, ::getegid());
    ASSERT_EQ(::stat(plat::GroupObjectPath(kRequestEventName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // One request as the library makes it: a status query.
    auto request = plat::NamedEvent::OpenInGroup(kRequestEventName);
    auto reply = plat::NamedEvent::OpenInGroup(kReplyEventName);
    ASSERT_TRUE(request && reply);
    std::memset(view.Slot(0).data(), 0, 64);
    view.Slot(0)[kRequestCommandOffset] = kStatusQueryOpcode;
    // The reply event is reset before the request is signalled, so that the wait cannot end on an
    // older reply. Resetting it after the request could wipe out the real one.
    reply->Reset();
    request->Set();
    ASSERT_EQ(reply->Wait(20000), plat::kWaitObject0);
    EXPECT_EQ(view.ReplyIndex(), kServiceSlot);
    EXPECT_EQ(view.Slot(kServiceSlot)[0], kEngineOk);

    // The settings window raises the level between two requests: the next
    // request shows the queue accounting.
    view.SetTraceLevel(4);
    reply->Reset();
    request->Set();
    ASSERT_EQ(reply->Wait(20000), plat::kWaitObject0);

    EXPECT_TRUE(service.OnStop());
    // The test's own mapping outlives the service's, so the withdrawn mark can still be read after
    // the names are gone.
    EXPECT_EQ(view.LayoutWord(), kLayoutInvalid);
    EXPECT_FALSE(fs::exists(plat::GroupObjectPath(kBlockName)));
    EXPECT_FALSE(fs::exists(plat::GroupObjectPath(kReplyEventName)));
    std::ifstream f(env.logPath);
    const std::string log(std::istreambuf_iterator<char>(f), {});
    EXPECT_NE(log.find("Trace level is 3"), std::string::npos);
    EXPECT_NE(log.find("<-- Scanner status (None/Sleep/Ok): 2"), std::string::npos);
    EXPECT_NE(log.find("Service loop stopped"), std::string::npos);
    const std::size_t raised = log.find("New trace level 4");
    ASSERT_NE(raised, std::string::npos);
    // Both searches give the same position, so no accounting line stands before the level change:
    // level 3 kept them out.
    EXPECT_EQ(log.find("QueueNextResponseInBuffer: "), log.find("QueueNextResponseInBuffer: ", raised));
}

TEST_F(UsbServiceHost, WorkerGivesUpWhenItCannotMakeTheBlock) {
    plat::ScopedManualClock clock;  // the ten attempts, 1000 ms apart
    // Something that is not a folder where the group folder belongs.
    fs::create_directories(fs::path(plat::GroupObjectFolder()).parent_path());
    { std::ofstream(plat::GroupObjectFolder()) << "x"; }
    CSpanlarservice service(env);
    // The start succeeds all the same: the block is made in the worker, whose failure shows in its
    // end and its exit code.
    ASSERT_TRUE(service.OnStart({"Spanlar Service", "-t:1"}));
    EXPECT_FALSE(service.WaitServing(20000));
    EXPECT_TRUE(service.WorkerEnded());
    EXPECT_EQ(service.WorkerExitCode(), 1);
    // Ten pauses of 1000 ms make up the 10000, spent on the manual clock and not in real time.
    EXPECT_GE(plat::TickCount64() - 1000, 10000u);
    std::ifstream f(env.logPath);
    const std::string log(std::istreambuf_iterator<char>(f), {});
    EXPECT_NE(log.find("Error in allocate of shared memory"), std::string::npos);
    EXPECT_NE(log.find("*** Exception in CSpanlarservice::ServiceWorkerThread()"), std::string::npos);
}

}  // namespace
}  // namespace usbservice::testing

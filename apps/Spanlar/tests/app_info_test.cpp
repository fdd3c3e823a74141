// The companion programs: finding them beside the scanning application,
// starting them (also from a folder with blanks), bringing a running one
// forward with a message, asking it to quit and ending it by force. The
// programs are copies of a stand-in that answers on its instance socket.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lowlevel/settings/data_folders.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "spanlar/AppInfo.h"
#include "spanlar/CoreLog.h"
#include "spanlar_test_support.h"

namespace {

using namespace qln::spanlar;
using namespace spanlar_test;

class CompanionPrograms : public ::testing::Test {
protected:
    CompanionPrograms()
        : appFolder(fs::path(root.root().sub("opt/Qln Spanlar/bin"))), instances(root.root().sub("run")),
          records(root.root().sub("records")), scoped(prompt) {
        fs::create_directories(appFolder);
        fs::create_directories(instances);
        fs::create_directories(records);
    }
    ~CompanionPrograms() override {
        // Whatever a test left running ends here.
        for (const auto& e : fs::directory_iterator(records))
            for (const std::string& l : Lines(ReadAll(e.path())))
                if (l.rfind("ready ", 0) == 0)
                    ::kill(std::stoi(l.substr(6)), SIGKILL);
    }
    // Installs the application with the stand-in under `name` beside it.
    fs::path Install(const std::string& name, const fs::path& folder = {}) {
        // An empty folder means the application's own; KillAppEndsOnlyTheProcessOfTheRecordsPath
        // passes another one to get a second program of the same name.
        const fs::path where = folder.empty() ? appFolder : folder;
        fs::create_directories(where);
        const fs::path program = where / name;
        fs::copy_file(QLN_SPANLAR_STANDIN, program, fs::copy_options::overwrite_existing);
        return program;
    }
    void InstallApplication() {
        root.SetAppPath(appFolder / "Spanlar");
        Install("Spanlar");
    }
    // The stand-in's arguments for a record file of this name.
    std::string Arguments(const std::string& record, const char* mode = "") const {
        // Both paths are quoted because they may contain blanks. For "remote" the result is
        // "<run>" "<records>/remote" followed by the mode; without a mode it ends in a blank.
        return "\"" + instances.string() + "\" \"" + (records / record).string() + "\" " + mode;
    }
    // Waits (in real time: the program runs by itself) for a line of the record.
    bool WaitFor(const std::string& record, const std::string& prefix, int ms = 10000) const {
        // The limit counts the pauses and not the time spent reading: the default of 10000 gives
        // 500 looks, 20 ms apart. The record is read anew each time because the program may still
        // be writing it.
        for (int waited = 0; waited < ms; waited += 20) {
            for (const std::string& l : Lines(ReadAll(records / record)))
                if (l.rfind(prefix, 0) == 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Gives -1 while the record has no "ready" line, so wait for that line before using the
    // number.
    int PidOf(const std::string& record) const {
        for (const std::string& l : Lines(ReadAll(records / record)))
            if (l.rfind("ready ", 0) == 0)
                return std::stoi(l.substr(6));
        return -1;
    }
    // The exe link of a process can no longer be read once it has ended, even while it is an
    // unreaped child, where a check with kill(pid, 0) would still succeed. The error code overload
    // gives an empty path instead of throwing. A pid of -1 counts as gone at once, so the caller
    // must know that the program had started.
    static bool Gone(int pid, int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 20) {
            const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
            std::error_code ec;
            if (fs::read_symlink(exe, ec).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Compares the whole path, so a program of the same name in another folder is not counted.
    static int CountRunning(const fs::path& path) {
        int n = 0;
        plat::EnumerateProcesses([&](uint32_t, const std::string& p) {
            n += p == path.string();
            return true;
        });
        return n;
    }

    // The declaration order is the construction order: root comes first because the three folders
    // are made from it, and prompt comes before scoped, which is built on it and must be destroyed
    // before it.
    InstalledRoot root;
    fs::path appFolder, instances, records;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped;
};

TEST_F(CompanionPrograms, WithoutTheApplicationsEntryNoSlotIsFound) {
    // The companion's file is there, but InstallApplication was not called. Without the
    // application's path there is no folder to look in, and Refresh reports false.
    Install("SpanlarRemote");
    CQlnAppInfo apps(instances);
    EXPECT_FALSE(apps.Refresh());
    for (int s = 0; s < CQlnAppInfo::kSlotCount; ++s)
        EXPECT_FALSE(apps[static_cast<CQlnAppInfo::Slot>(s)].found) << s;
}

TEST_F(CompanionPrograms, SlotsBesideTheApplicationAreFoundWhenTheirFileIsThere) {
    InstallApplication();
    Install("SpanlarRemote");
    Install("Norvik");
    CQlnAppInfo apps(instances);
    EXPECT_TRUE(apps.Refresh());
    const AppRecord& own = apps[CQlnAppInfo::kScanningApp];
    EXPECT_TRUE(own.found);
    EXPECT_EQ(own.path, appFolder / "Spanlar");
    EXPECT_EQ(own.displayName, "Spanlar");
    const AppRecord& remote = apps[CQlnAppInfo::kRemoteScanServer];
    EXPECT_TRUE(remote.found);
    EXPECT_EQ(remote.path, appFolder / "SpanlarRemote");
    EXPECT_EQ(remote.displayName, "RemoteScanServer");
    EXPECT_TRUE(apps[CQlnAppInfo::kNorvik].leaveRunning);
    // Not there: folder and file name emptied.
    const AppRecord& calibrate = apps[CQlnAppInfo::kCalibration];
    EXPECT_FALSE(calibrate.found);
    EXPECT_TRUE(calibrate.folder.empty());
    EXPECT_TRUE(calibrate.fileName.empty());
    // The service host is not installed here, yet its record has its parameters: a missing file
    // does not clear them.
    EXPECT_EQ(apps[CQlnAppInfo::kServiceHost].parameters, "Spanlar");
    // The driver installer is never found; the sibling is not installed.
    EXPECT_FALSE(apps[CQlnAppInfo::kDriverInstaller].found);
    EXPECT_FALSE(apps[CQlnAppInfo::kImbrio].found);
    EXPECT_FALSE(apps[CQlnAppInfo::kImbrioOther].found);
    EXPECT_FALSE(apps.ImbrioInstalled());
    EXPECT_FALSE(apps.IsOtherInstanceRunning());
}

TEST_F(CompanionPrograms, AProgramInAFolderWithBlanksStartsAndIsAskedToQuit) {
    InstallApplication();
    Install("SpanlarRemote");
    CQlnAppInfo apps(instances);
    apps.Refresh();
    // A reference, not a copy: IsSlotRunning works on the record inside the table, and the process
    // id it finds is read through this name below.
    AppRecord& remote = apps[CQlnAppInfo::kRemoteScanServer];
    remote.parameters = Arguments("remote");
    ASSERT_TRUE(apps.StartApp(remote));
    ASSERT_TRUE(WaitFor("remote", "ready "));
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_NE(ReadAll(records / "remote").find(remote.path.string()), std::string::npos);
    ASSERT_TRUE(apps.IsSlotRunning(CQlnAppInfo::kRemoteScanServer));
    EXPECT_EQ(remote.processId, PidOf("remote"));
    apps.AskToQuit(remote);
    EXPECT_TRUE(remote.windowFound);
    EXPECT_TRUE(WaitFor("remote", "quit"));
    EXPECT_TRUE(Gone(PidOf("remote")));
}

TEST_F(CompanionPrograms, ARunningInstanceGetsTheRecordsMessageAndParameters) {
    InstallApplication();
    Install("Rawtap");
    CQlnAppInfo apps(instances);
    apps.Refresh();
    AppRecord& rawtap = apps[CQlnAppInfo::kRawtap];
    rawtap.parameters = Arguments("rawtap");
    ASSERT_TRUE(apps.StartApp(rawtap));
    ASSERT_TRUE(WaitFor("rawtap", "ready "));
    rawtap.message = 0x8001;
    // The command line may be empty because the program already runs and nothing has to be
    // started. The message 0x8001 arrives as decimal 32769, and the second parameter keeps its
    // sign.
    apps.RunOrActivate(rawtap, "", 5, -6);
    EXPECT_TRUE(rawtap.windowFound);
    EXPECT_TRUE(WaitFor("rawtap", "activate 32769 5 -6"));
    EXPECT_EQ(CountRunning(rawtap.path), 1);
}

// A record without a message only brings the program forward, also one
// that takes no messages (the calibration program): it is asked as its own
// second start asks, and it answers.
TEST_F(CompanionPrograms, ARunningProgramThatTakesNoMessagesIsBroughtForward) {
    InstallApplication();
    Install("SpanlarCalibrate");
    CQlnAppInfo apps(instances);
    apps.Refresh();
    AppRecord& calibrate = apps[CQlnAppInfo::kCalibration];
    calibrate.parameters = Arguments("calibrate", "no-messages");
    ASSERT_TRUE(apps.StartApp(calibrate));
    ASSERT_TRUE(WaitFor("calibrate", "ready "));
    ASSERT_TRUE(apps.IsSlotRunning(CQlnAppInfo::kCalibration));
    EXPECT_TRUE(apps.BringProcessWindowsForward(calibrate));
    EXPECT_TRUE(calibrate.windowFound);
    EXPECT_TRUE(WaitFor("calibrate", "forward"));
    // The command line names a different record file, so a wrongly started second copy would show
    // itself twice: in the process count and by writing to "second".
    apps.StartOrActivate(calibrate, "\"" + calibrate.path.string() + "\" " + Arguments("second"), 0, 0);
    EXPECT_EQ(CountRunning(calibrate.path), 1);
    EXPECT_TRUE(ReadAll(records / "second").empty());
}

TEST_F(CompanionPrograms, AStartedProgramGetsTheMessageOnceItAnswers) {
    InstallApplication();
    Install("FidelloServiceGui");
    CQlnAppInfo apps(instances);
    apps.Refresh();
    AppRecord& host = apps[CQlnAppInfo::kServiceHost];
    host.message = 0x8003;
    // The real clock: the wait lasts until the program answers.
    apps.RunOrActivate(host, "\"" + host.path.string() + "\" " + Arguments("host"), 7, 8);
    EXPECT_TRUE(host.windowFound);
    EXPECT_EQ(host.processId, PidOf("host"));
    EXPECT_TRUE(WaitFor("host", "activate 32771 7 8"));
}

TEST_F(CompanionPrograms, LeaveRunningSlotRunningIsNeitherActivatedNorStartedAgain) {
    InstallApplication();
    Install("Norvik");
    CQlnAppInfo apps(instances);
    apps.Refresh();
    AppRecord& norvik = apps[CQlnAppInfo::kNorvik];
    norvik.parameters = Arguments("norvik");
    ASSERT_TRUE(apps.StartApp(norvik));
    ASSERT_TRUE(WaitFor("norvik", "ready "));
    norvik.message = 0x8002;
    apps.RunOrActivate(norvik, "\"" + norvik.path.string() + "\" " + Arguments("second"), 1, 2);
    // The running process is recognised, as its id shows, but it is not contacted, so windowFound
    // stays false.
    EXPECT_FALSE(norvik.windowFound);
    EXPECT_EQ(norvik.processId, PidOf("norvik"));
    // A message that must not come cannot be waited for. The pause gives a wrong one time to reach
    // the record before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ReadAll(records / "norvik").find("activate"), std::string::npos);
    EXPECT_FALSE(fs::exists(records / "second"));
}

TEST_F(CompanionPrograms, LParam4StartsAndReturnsWithoutWaiting) {
    InstallApplication();
    Install("Pellam");
    CQlnAppInfo apps(instances);
    apps.Refresh();
    AppRecord& pellam = apps[CQlnAppInfo::kPellam];
    // With the clock under the test's control, an unchanged tick count shows that no pause was
    // taken. WaitFor sleeps on the real clock and still works.
    plat::ScopedManualClock clock;
    const uint64_t before = plat::TickCount64();
    apps.RunOrActivate(pellam, "\"" + pellam.path.string() + "\" " + Arguments("pellam"), 0, kNoWaitLParam);
    EXPECT_EQ(plat::TickCount64(), before);
    EXPECT_TRUE(WaitFor("pellam", "ready "));
}

TEST_F(CompanionPrograms, AProgramThatEndsAtOnceIsWaitedForUpTo99Looks) {
    InstallApplication();
    Install("SpanlarCalibrate");
    CQlnAppInfo apps(instances);
    apps.Refresh();
    AppRecord& calibrate = apps[CQlnAppInfo::kCalibration];
    plat::ScopedManualClock clock;
    const uint64_t before = plat::TickCount64();
    apps.RunOrActivate(calibrate, "\"" + calibrate.path.string() + "\" " + Arguments("calibrate", "exit"), 0, 0);
    EXPECT_FALSE(calibrate.windowFound);
    // Every look found nothing (or a program that had not answered yet).
    EXPECT_LE(plat::TickCount64() - before, uint64_t{kActivateTries} * kActivatePauseMs);
    EXPECT_TRUE(WaitFor("calibrate", "ready "));
    // Giving up is silent: the start itself succeeded, so no box is shown.
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(CompanionPrograms, AnotherInstanceOfTheApplicationIsSeenAndThisOneIsNot) {
    InstallApplication();
    CQlnAppInfo apps(instances);
    apps.Refresh();
    EXPECT_FALSE(apps.IsOtherInstanceRunning());
    AppRecord& own = apps[CQlnAppInfo::kScanningApp];
    own.parameters = Arguments("own");
    ASSERT_TRUE(apps.StartApp(own));
    ASSERT_TRUE(WaitFor("own", "ready "));
    EXPECT_TRUE(apps.IsOtherInstanceRunning());
    // The id stored in the application's own record is that of the other instance, which is why
    // AskToQuit can use the same record next.
    EXPECT_EQ(own.processId, PidOf("own"));
    apps.AskToQuit(own);
    EXPECT_TRUE(Gone(PidOf("own")));
    EXPECT_FALSE(apps.IsOtherInstanceRunning());
}

TEST_F(CompanionPrograms, StartingAMissingProgramShowsErrorStarting) {
    InstallApplication();
    CQlnAppInfo apps(instances);
    apps.Refresh();
    // A copy, so the changed path does not reach the table. The path is filled in by hand because
    // the slot was not found.
    AppRecord record = apps[CQlnAppInfo::kRawtap];
    EXPECT_FALSE(record.found);
    record.path = appFolder / "Rawtap";
    EXPECT_FALSE(apps.StartApp(record));
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Error starting " + record.path.string());
}

TEST_F(CompanionPrograms, KillAppEndsOnlyTheProcessOfTheRecordsPath) {
    InstallApplication();
    Install("Rawtap");
    const fs::path other = Install("Rawtap", root.root().sub("elsewhere"));
    CQlnAppInfo apps(instances);
    apps.Refresh();
    AppRecord& rawtap = apps[CQlnAppInfo::kRawtap];
    // The other copy first: it is not the record's program, whatever the order.
    AppRecord elsewhere = rawtap;
    elsewhere.path = other;
    // Its own instance folder keeps this copy apart from the Rawtap started below, which has the
    // same name.
    elsewhere.parameters = "\"" + root.root().sub("run2") + "\" \"" + (records / "other").string() + "\"";
    ASSERT_TRUE(apps.StartApp(elsewhere));
    ASSERT_TRUE(WaitFor("other", "ready "));
    // The "stubborn" mode ignores SIGTERM, which forces KillApp into its second step.
    rawtap.parameters = Arguments("rawtap", "stubborn");
    ASSERT_TRUE(apps.StartApp(rawtap));
    ASSERT_TRUE(WaitFor("rawtap", "ready "));
    std::vector<std::string> log;
    // The sink writes into the local log, so the previous one is put back right after the call.
    const CoreLogSink previous = SetCoreLogSink([&](const std::string& l) { log.push_back(l); });
    EXPECT_TRUE(apps.KillApp(rawtap));
    SetCoreLogSink(previous);
    EXPECT_TRUE(Gone(PidOf("rawtap")));
    // It ignored SIGTERM: killed after the grace time.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("did not end; it is killed"), std::string::npos);
    // Five looks within 100 ms are enough here, since the process is expected to be still there.
    // The fixture's destructor ends it.
    EXPECT_FALSE(Gone(PidOf("other"), 100));
    EXPECT_FALSE(apps.KillApp(rawtap));  // nothing of that path runs any more
}

TEST_F(CompanionPrograms, AFailedShellStartIsReportedWithTheSystemsText) {
    InstallApplication();
    Install("Pellam");
    CQlnAppInfo apps(instances);
    apps.Refresh();
    AppRecord& pellam = apps[CQlnAppInfo::kPellam];
    ASSERT_TRUE(pellam.found);
    // One argument longer than the system takes: the start itself fails.
    pellam.parameters = std::string(200000, 'a');
    EXPECT_FALSE(ShellStart(pellam, 1));
    // No process came into being, so the record must not carry an id. The failure is reported in
    // two places: one box for the user and the error log file.
    EXPECT_EQ(pellam.processId, 0);
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "7-7\nArgument list exceeds 1024 bytes");
    EXPECT_NE(ReadAll(qln::lowlevel::GetErrorLogFilePath(0)).find("Argument list exceeds"), std::string::npos);
}

}  // namespace

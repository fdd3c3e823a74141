// The program stopper against real processes of the test's own making: copies
// of sleep under the suite's program names in a temporary program folder,
// their records in a temporary runtime folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "frontend/single_instance.h"
#include "platform/process.h"
#include "qlnhalt/Halt.h"
#include "qlnhalt/ProgramRecord.h"

namespace fs = std::filesystem;
using namespace qln::halt;

namespace {

// Tests the name and record parsers directly, and the stopper both through StopProgram and as the
// built program. The fixture builds a temporary program folder and runtime folder and fills a
// HaltEnvironment whose hooks note each call; all but the systemctl hook then do the real work. A
// typical test starts a copy of sleep, writes a record for it, calls StopProgram and compares the
// result, the signals sent and the state of the process. Children are reaped only in TearDown, so
// an ended one stays visible as a zombie until then.
fs::path SleepProgram() {
    for (const char* p : {"/usr/bin/sleep", "/bin/sleep"})
        if (fs::exists(p))
            return p;
    // With neither present, the empty path makes copy_file in Start throw.
    return {};
}

// One call of env.sendSignal, noted whether or not the kill succeeded.
struct Sent {
    uint32_t pid;
    int signal;
};

// Gives each test its own folders and environment. programTree stays empty, so only programs
// directly in root/bin are accepted.
class HaltTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the chosen name over the X's.
        char tmpl[] = "/tmp/qlnhalt_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "run");
        fs::create_directories(root / "bin");
        // Holds copies with a right name in a wrong place, which the stopper must refuse.
        fs::create_directories(root / "elsewhere");
        env.runtimeFolder = root / "run";
        env.programFolders = {root / "bin"};
        // Starts nothing: systemctl's outcome is whatever runStarts and runStatus say.
        env.run = [this](const std::vector<std::string>& argv, int& status) {
            runs.push_back(argv);
            status = runStatus;
            return runStarts;
        };
        env.requestQuit = [this](const std::string& program, const fs::path& folder) {
            ++quits;
            return qln::frontend::RequestQuit(program, folder);
        };
        env.sendSignal = [this](uint32_t pid, int signal) {
            {
                std::lock_guard<std::mutex> l(sentLock);
                sent.push_back({pid, signal});
            }
            return ::kill(static_cast<pid_t>(pid), signal) == 0;
        };
        // Really sleeps, since the processes need the time to end, and adds up the waits so that
        // tests can check them.
        env.sleepMs = [this](uint32_t ms) {
            slept += ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
    }
    // An ended child keeps its pid until waitpid, so the SIGKILL cannot reach an unrelated process
    // that got the same number.
    void TearDown() override {
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Starts a copy of sleep as <folder>/<file>; ignoreTerm: SIGTERM ignored.
    pid_t Start(const fs::path& folder, const std::string& file, bool ignoreTerm = false) {
        const fs::path exe = folder / file;
        if (!fs::exists(exe))
            fs::copy_file(SleepProgram(), exe);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // An ignored signal stays ignored across exec, which is how plain sleep comes to
            // withstand SIGTERM.
            if (ignoreTerm)
                ::signal(SIGTERM, SIG_IGN);
            ::execl(exe.c_str(), file.c_str(), "100", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(pid);
        // Wait until it runs the program (its exe is the copy).
        for (int i = 0; i < 200; ++i) {
            std::error_code ec;
            // Until exec has happened the link names the test program itself, and the stopper
            // would refuse the process. The wait is at most 200 looks 5 ms apart, about 1 s.
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pid;
    }
    // Writes the contents exactly as given, so that tests can also leave malformed records.
    void Record(const std::string& fileName, const std::string& contents) {
        std::ofstream(root / "run" / fileName) << contents;
    }
    // The same form as ProgramRecord writes: pid 17 of Rawtap gives Qln_Rawtap.17.pid holding "17"
    // and a line end.
    void RecordPid(const std::string& program, pid_t pid) {
        Record(RecordFileName(program, static_cast<uint32_t>(pid)), std::to_string(pid) + "\n");
    }
    // Still running (not a zombie).
    static bool Running(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The program name stands in brackets and may hold a ')' itself, so the last one counts;
        // the state letter is two places after it. A process that is gone gives an empty line and
        // so false.
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    }
    // Takes the lock because the stopper may be running on another thread.
    bool Signalled() {
        std::lock_guard<std::mutex> l(sentLock);
        return !sent.empty();
    }

    fs::path root;
    HaltEnvironment env;
    std::vector<pid_t> children;
    std::vector<std::vector<std::string>> runs;
    int runStatus = 0;
    bool runStarts = true;
    // Atomic because one test runs the stopper on a thread of its own.
    std::atomic<int> quits{0};
    std::atomic<uint32_t> slept{0};
    std::mutex sentLock;
    std::vector<Sent> sent;
};

TEST(HaltNames, CommandLineIsOneNameWithoutExe) {
    struct Case {
        std::vector<const char*> args;
        const char* name;
    } cases[] = {
        {{"QlnHalt"}, ""},
        {{"QlnHalt", "SpanlarRemote"}, "SpanlarRemote"},
        {{"QlnHalt", "SpanlarRemote.exe"}, "SpanlarRemote"},
        {{"QlnHalt", "Rawtap.EXE"}, "Rawtap"},
        {{"QlnHalt", "My", "Program.exe"}, "My Program"},
        {{"QlnHalt", ".exe"}, ".exe"},
        {{"QlnHalt", "Rawtap.exe.exe"}, "Rawtap.exe"},
    };
    // A name must be longer than the suffix to lose it, so ".exe" stays whole, and only one suffix
    // goes: "Rawtap.exe.exe" becomes "Rawtap.exe".
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(NameFromCommandLine(static_cast<int>(argv.size()), argv.data()), c.name);
    }
}

// One line end is dropped, so "42" with two of them fails on the second. Eleven digits fail by
// length before any arithmetic, and 4194304 is the largest pid taken. The length given for "42\0"
// keeps its zero byte in the string, which is refused as a non-digit.
TEST(HaltNames, RecordReaderTakesOnlyAPlainPid) {
    struct Case {
        std::string text;
        std::optional<uint32_t> pid;
    } cases[] = {
        {"4242\n", 4242u}, {"4242", 4242u}, {"1", 1u}, {"", std::nullopt}, {"\n", std::nullopt},
        {"0\n", std::nullopt}, {"-5\n", std::nullopt}, {"42 \n", std::nullopt}, {"42\n\n", std::nullopt},
        {"4194305", std::nullopt}, {"99999999999", std::nullopt}, {"4194304", 4194304u},
        {std::string("42\0", 3), std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRecordPid(c.text), c.pid) << c.text;
}

// The split is at the last dot, so "Qln_My.Prog.9.pid" gives "My.Prog" and 9. The whole name must
// match, not just its end: "tap" does not find Rawtap. Case is ignored in the program name but not
// in the prefix. "Qln_Rawtap..pid" has 15 characters, one too few to hold a pid.
TEST(HaltNames, PidFileNames) {
    struct Case {
        const char* file;
        const char* program;
        std::optional<uint32_t> pid;
    } cases[] = {
        {"Qln_Rawtap.17.pid", "Rawtap", 17u},        {"Qln_rawtap.17.pid", "RAWTAP", 17u},
        {"Qln_XRawtap.17.pid", "Rawtap", std::nullopt}, {"Qln_Rawtap.17.pid", "tap", std::nullopt},
        {"Qln_Rawtap.pid", "Rawtap", std::nullopt},   {"Qln_Rawtap..pid", "Rawtap", std::nullopt},
        {"Qln_Rawtap.1x.pid", "Rawtap", std::nullopt}, {"Qln_My.Prog.9.pid", "My.Prog", 9u},
        {"qln_Rawtap.17.pid", "Rawtap", std::nullopt}, {"Qln_Rawtap.17.pidx", "Rawtap", std::nullopt},
        {"Qln_Campro/f.17.pid", "Campro/f", std::nullopt}, {"Qln_...17.pid", "..", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PidFromRecordName(c.file, c.program), c.pid) << c.file;
}

// TerminateProcessByName reads a guard's lock file with the same parser as a record, so the lock
// must hold a plain pid.
TEST(HaltGuard, TheLockRecordsItsHoldersPid) {
    char tmpl[] = "/tmp/qlnhalt_lock_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    {
        qln::frontend::SingleInstanceGuard guard(tmpl, "SpanlarRemote");
        ASSERT_FALSE(guard.IsAnotherInstanceRunning());
        std::ifstream lock(qln::frontend::SingleInstanceGuard::LockPath(tmpl, "SpanlarRemote"));
        std::string text((std::istreambuf_iterator<char>(lock)), {});
        EXPECT_EQ(ParseRecordPid(text), static_cast<uint32_t>(::getpid()));
    }
    fs::remove_all(tmpl);
}

TEST_F(HaltTest, ProgramRecordIsFoundWhileItLivesAndGoesWithIt) {
    const fs::path expected = env.runtimeFolder / ("Qln_Camproof." + std::to_string(::getpid()) + ".pid");
    // A link left in its place is replaced, its target untouched.
    std::ofstream(root / "target") << "keep";
    // The constructor must unlink this first: its exclusive create fails on any existing name, a
    // link included.
    fs::create_symlink(root / "target", expected);
    {
        const ProgramRecord record(env.runtimeFolder, "Camproof");
        ASSERT_EQ(record.Path(), expected);
        EXPECT_FALSE(fs::is_symlink(expected));
        std::ifstream in(expected);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(ParseRecordPid(text), static_cast<uint32_t>(::getpid()));
        EXPECT_EQ(PidFromRecordName(expected.filename().string(), "camproof"), static_cast<uint32_t>(::getpid()));
    }
    // Looks at the name itself, so even a dangling link left there would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(expected)));
    std::ifstream target(root / "target");
    std::string kept;
    target >> kept;
    EXPECT_EQ(kept, "keep");
    // An unwritable place: no record, nothing thrown.
    std::ofstream(root / "afile") << "x";
    // The folder is a regular file, so nothing can be created below it and the path stays empty.
    const ProgramRecord none(root / "afile", "Camproof");
    EXPECT_TRUE(none.Path().empty());
}

TEST_F(HaltTest, RecordOfAProgramEndedBySigtermIsGone) {
    const pid_t child = ::fork();
    if (child == 0) {
        const ProgramRecord record(env.runtimeFolder, "Rawtap");
        record.RemoveOnTerminationSignal();
        // Never returns, so the destructor does not run and only the signal handler can remove the
        // record.
        for (;;)
            ::pause();
    }
    ASSERT_GT(child, 0);
    const fs::path path = env.runtimeFolder / RecordFileName("Rawtap", static_cast<uint32_t>(child));
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
        ::usleep(10000);
    ASSERT_TRUE(fs::exists(path));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The handler restores the default action and raises the signal again, so the parent sees an
    // end by SIGTERM and not a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(HaltTest, EmptyLineEndsWithZero) {
    EXPECT_EQ(StopProgram("", env), kHaltDone);
    EXPECT_FALSE(Signalled());
    EXPECT_TRUE(runs.empty());
}

TEST_F(HaltTest, GuardedProgramThatQuitsIsAskedOnceAndNeverSignalled) {
    // Held by pointer so that the test can drop the guard while the stopper is still at work.
    auto guard = std::make_unique<qln::frontend::SingleInstanceGuard>(env.runtimeFolder, "SpanlarRemote");
    ASSERT_TRUE(guard->CreateMessageWindow());
    ASSERT_FALSE(guard->IsAnotherInstanceRunning());
    std::promise<void> asked;
    std::once_flag once;
    // A promise can be set only once; a second request would otherwise throw.
    guard->SetQuit([&] { std::call_once(once, [&] { asked.set_value(); }); });
    auto stopper = std::async(std::launch::async, [&] { return StopProgram("SpanlarRemote", env); });
    asked.get_future().wait();
    guard.reset();  // the program ends: its lock goes
    EXPECT_EQ(stopper.get(), kHaltDone);
    // The lock goes during the pause after the first request, so the next look at it ends the
    // loop.
    EXPECT_EQ(quits.load(), 1);
    EXPECT_FALSE(Signalled());
}

TEST_F(HaltTest, GuardedProgramThatNeverQuitsIsAskedTenTimesAndLeftRunning) {
    qln::frontend::SingleInstanceGuard guard(env.runtimeFolder, "SpanlarCalibrate");
    ASSERT_TRUE(guard.CreateMessageWindow());
    ASSERT_FALSE(guard.IsAnotherInstanceRunning());
    std::atomic<int> answered{0};
    guard.SetQuit([&] { ++answered; });
    // Being asked counts as done, even though the program keeps running. The lower-case name must
    // find the same lock.
    EXPECT_EQ(StopProgram("spanlarcalibrate", env), kHaltDone);
    EXPECT_EQ(quits.load(), kQuitTries);
    EXPECT_EQ(answered.load(), kQuitTries);
    EXPECT_EQ(slept.load(), kQuitTries * kQuitPauseMs);
    EXPECT_FALSE(Signalled());
}

TEST_F(HaltTest, RecordedProgramIsEndedBySigterm) {
    const pid_t pid = Start(root / "bin", "Rawtap");
    RecordPid("Rawtap", pid);
    // The test is the parent and has not reaped the child, so it remains a zombie; the stopper has
    // to take that as ended or it would go on to SIGKILL.
    EXPECT_EQ(StopProgram("Rawtap", env), kHaltDone);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pid, static_cast<uint32_t>(pid));
    EXPECT_EQ(sent[0].signal, SIGTERM);
    EXPECT_FALSE(Running(pid));
}

TEST_F(HaltTest, ProgramIgnoringSigtermIsKilledAfterTwoSeconds) {
    const pid_t pid = Start(root / "bin", "Camproof", true);
    RecordPid("Camproof", pid);
    EXPECT_EQ(StopProgram("camproof", env), kHaltDone);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].signal, SIGTERM);
    EXPECT_EQ(sent[1].signal, SIGKILL);
    // The waits before SIGKILL alone reach the limit, at 50 ms each; those after it may add more.
    EXPECT_GE(slept.load(), kTermGraceMs);
    EXPECT_FALSE(Running(pid));
}

TEST_F(HaltTest, GuardLockRecordOfAProgramWithoutSocketIsEnded) {
    // A guarded program whose lock is no longer held but whose process still
    // runs (a stale lock of a running copy) is found through the lock's record.
    const pid_t pid = Start(root / "bin", "SpanlarRemote");
    // Nobody holds a lock on this file, so StopProgram does not ask the program to quit but goes
    // on to the records, where the lock file's name is accepted too.
    Record("Qln_spanlarremote.lock", std::to_string(pid) + "\n");
    EXPECT_EQ(StopProgram("SpanlarRemote", env), kHaltDone);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pid, static_cast<uint32_t>(pid));
    EXPECT_FALSE(Running(pid));
}

TEST_F(HaltTest, RecordsThatDoNotBackTheProgramAreLeftAlone) {
    const pid_t other = Start(root / "bin", "Viewer");
    const pid_t longer = Start(root / "bin", "XRawtap");
    const pid_t outside = Start(root / "elsewhere", "Rawtap");
    // Reaped at once, so this pid no longer belongs to a child of the test.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    // The bad record fails in the parser and the differing one on comparing name and contents; the
    // others are well formed and are refused only by the look at the process itself.
    struct Case {
        const char* what;
        std::string file, contents;
    } cases[] = {
        {"a dead process", "Qln_Rawtap." + std::to_string(dead) + ".pid", std::to_string(dead)},
        {"another program", "Qln_Rawtap." + std::to_string(other) + ".pid", std::to_string(other)},
        {"a name ending with it", "Qln_Rawtap." + std::to_string(longer) + ".pid", std::to_string(longer)},
        {"outside the program folder", "Qln_Rawtap." + std::to_string(outside) + ".pid", std::to_string(outside)},
        {"pid 1", "Qln_Rawtap.1.pid", "1"},
        {"our own pid", "Qln_Rawtap." + std::to_string(::getpid()) + ".pid", std::to_string(::getpid())},
        {"name and contents differ", "Qln_Rawtap.1.pid", std::to_string(other)},
        {"a bad record", "Qln_Rawtap.77.pid", "77 junk"},
    };
    for (const auto& c : cases) {
        // Each case must stand alone, without the records of the earlier ones.
        fs::remove_all(root / "run");
        fs::create_directories(root / "run");
        Record(c.file, c.contents);
        EXPECT_EQ(StopProgram("Rawtap", env), kHaltDone) << c.what;
        EXPECT_FALSE(Signalled()) << c.what;
    }
    EXPECT_TRUE(Running(other));
    EXPECT_TRUE(Running(longer));
    EXPECT_TRUE(Running(outside));
}

TEST_F(HaltTest, NamesWithFoldersMatchNothing) {
    const pid_t pid = Start(root / "bin", "Rawtap");
    // A valid record is present, so it is the form of the name alone that keeps the program
    // running.
    RecordPid("Rawtap", pid);
    for (const char* name : {"../Rawtap", "bin/Rawtap", "..", "/Rawtap", "Raw..tap"}) {
        EXPECT_EQ(StopProgram(name, env), kHaltDone) << name;
        EXPECT_FALSE(Signalled()) << name;
    }
    EXPECT_TRUE(Running(pid));
}

TEST_F(HaltTest, ServiceIsStoppedThroughSystemd) {
    struct Case {
        bool starts;
        int status;
        int result;
    } cases[] = {{true, 0, kHaltDone}, {true, 1, kHaltNotEnded}, {true, 4, kHaltNotEnded}, {false, -1, kHaltNoSystemctl}};
    // Any status but 0 means not ended; when systemctl cannot be started the status is not looked
    // at.
    for (const auto& c : cases) {
        runs.clear();
        runStarts = c.starts;
        runStatus = c.status;
        EXPECT_EQ(StopProgram("SpanlarService", env), c.result);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], (std::vector<std::string>{"systemctl", "stop", "spanlar-service.service"}));
    }
    EXPECT_FALSE(Signalled());
}

TEST_F(HaltTest, UnreadableRuntimeFolderGivesTwo) {
    env.runtimeFolder = root / "missing";
    // The guard's lock cannot be opened here either, which counts as not held, so the failure
    // shows only when the folder is listed.
    EXPECT_EQ(StopProgram("Rawtap", env), kHaltNoList);
    std::ofstream(root / "afile") << "x";
    env.runtimeFolder = root / "afile";
    EXPECT_EQ(StopProgram("Rawtap", env), kHaltNoList);
}

TEST_F(HaltTest, ManyUnrelatedFilesInTheRuntimeFolder) {
    // These are passed over by name without being opened; the one real record must still be found
    // among them.
    for (int i = 0; i < 2000; ++i)
        Record("Qln_Other." + std::to_string(i + 2) + ".pid", std::to_string(i + 2));
    const pid_t pid = Start(root / "bin", "Rawtap");
    RecordPid("Rawtap", pid);
    EXPECT_EQ(StopProgram("Rawtap", env), kHaltDone);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pid, static_cast<uint32_t>(pid));
}

// The program as an update script starts it: the whole line is the name.
TEST(HaltProgram, HelpVersionAndAnEmptyLine) {
    const std::string program = QLNHALT_PROGRAM;
    EXPECT_EQ(std::system((program + " >/dev/null").c_str()), 0);
    EXPECT_EQ(std::system((program + " --help >/dev/null").c_str()), 0);
    // The status is that of grep, so this checks the printed text and not the program's own exit
    // status.
    EXPECT_EQ(std::system((program + " --version | grep -q QlnHalt").c_str()), 0);
    // Nothing of that name runs: 0.
    EXPECT_EQ(std::system((program + " NoSuchProgramOfTheSuite.exe").c_str()), 0);
}

// The build's stopper as a script starts it, against a program of the build
// tree recorded in the runtime folder of QLN_ROOT; a copy of the same name
// outside the build tree and the package's folder is left alone.
TEST_F(HaltTest, TheProgramEndsTheBuildsRecordedProgram) {
    // Below the build tree, where the built stopper accepts programs at any depth; the pid keeps
    // runs at the same time apart.
    const fs::path tree = fs::path(QLNHALT_TEST_TREE) / ("halt_run_" + std::to_string(::getpid()));
    fs::create_directories(tree);
    const pid_t inTree = Start(tree, "Rawtap");
    const pid_t outside = Start(root / "elsewhere", "Rawtap");
    fs::create_directories(root / "qlnroot" / "run");
    fs::permissions(root / "qlnroot" / "run", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path run = root / "qlnroot" / "run";
    const auto record = [&](pid_t pid) {
        std::ofstream(run / RecordFileName("Rawtap", static_cast<uint32_t>(pid))) << pid << "\n";
    };
    const std::string command = "QLN_ROOT=" + (root / "qlnroot").string() + " " + QLNHALT_PROGRAM + " Rawtap.exe";
    // The only record so far, so the 0 means that nothing was found to stop.
    record(outside);
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(Running(outside));
    // Both records are there now: the stopper must pass over the outside one and still reach this
    // one, in whatever order the folder lists them.
    record(inTree);
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_FALSE(Running(inTree));
    EXPECT_TRUE(Running(outside));
    std::error_code ec;
    // This folder lies outside root, so TearDown does not remove it.
    fs::remove_all(tree, ec);
}

}  // namespace

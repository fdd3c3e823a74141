#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/run_program.h"
#include "qln_test_root.h"

namespace {

TEST(RunProgram, ExitStatusAndErrno) {
    auto ok = plat::RunProgram({"sh", "-c", "exit 3"});
    EXPECT_TRUE(ok.started);
    EXPECT_EQ(ok.exitStatus, 3);

    auto killed = plat::RunProgram({"sh", "-c", "kill -9 $$"});
    EXPECT_TRUE(killed.started);
    EXPECT_EQ(killed.exitStatus, -1);

    auto missing = plat::RunProgram({"qln-no-such-program-here"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(plat::RunFailureText(missing.error), "File or path is not found");

    auto empty = plat::RunProgram({});
    EXPECT_FALSE(empty.started);
    EXPECT_EQ(plat::RunFailureText(empty.error), "mode argument is invalid");
}

// The arguments reach the program as they are: no shell splits or expands them.
TEST(RunProgram, ArgumentsAreNotInterpreted) {
    plat::testing::TempRoot root;
    const std::string out = root.sub("out");
    auto r = plat::RunProgram({"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "$HOME", "*"});
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exitStatus, 0);
    std::string text;
    std::getline(std::ifstream(out), text);
    EXPECT_EQ(text, "a b|$HOME|*|");
}

TEST(RunProgram, FileWithoutExecuteRight) {
    plat::testing::TempRoot root;
    const std::string path = root.sub("script");
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    ::chmod(path.c_str(), 0600);
    for (auto r : {plat::RunProgram({path}), plat::StartDetached({path})}) {
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.error, EACCES);
        EXPECT_EQ(plat::RunFailureText(r.error),
                  "Specified file is not executable or has invalid executable-file format");
    }
}

TEST(RunProgram, FailureTexts) {
    EXPECT_EQ(plat::RunFailureText(E2BIG), "Argument list exceeds 1024 bytes");
    EXPECT_EQ(plat::RunFailureText(ENOMEM), "Not enough memory is available to execute new process");
    EXPECT_EQ(plat::RunFailureText(EIO), "iResult = -1");
}

// A detached program runs on after the call, and it is not our child.
TEST(StartDetached, RunsWithoutBeingOurChild) {
    plat::testing::TempRoot root;
    const std::string out = root.sub("parent");
    auto r = plat::StartDetached({"sh", "-c", "echo $PPID > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out});
    ASSERT_TRUE(r.started) << r.error;
    std::string parent;
    for (int i = 0; i < 1000 && parent.empty(); ++i) {  // the program's own time, bounded
        std::ifstream in(out);
        std::getline(in, parent);
        if (parent.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(parent.empty());
    EXPECT_NE(std::stol(parent), static_cast<long>(::getpid()));

    auto missing = plat::StartDetached({"qln-no-such-program-here"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
}

}  // namespace

namespace {

TEST(SplitCommandLine, BlanksSplitQuotesGroup) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"-f \"C:/my file.bin\" -x", {"-f", "C:/my file.bin", "-x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x", {"", "x"}},
        {"\"open", {"open"}},
    };
    for (const auto& [line, args] : cases)
        EXPECT_EQ(plat::SplitCommandLine(line), args) << line;
}

TEST(ChildProgram, EndsWithItsExitStatusOrASignal) {
    plat::ChildProgram exits;
    ASSERT_TRUE(exits.Start({"sh", "-c", "exit 3"}));
    EXPECT_EQ(exits.Wait(60000, {}), plat::ChildProgram::WaitEnd::Ended);
    EXPECT_EQ(exits.ExitStatus(), 3);
    EXPECT_FALSE(exits.EndedBySignal());

    plat::ChildProgram killed;
    ASSERT_TRUE(killed.Start({"sh", "-c", "kill -9 $$"}));
    EXPECT_EQ(killed.Wait(60000, {}), plat::ChildProgram::WaitEnd::Ended);
    EXPECT_TRUE(killed.EndedBySignal());
    EXPECT_EQ(killed.ExitStatus(), -1);

    plat::ChildProgram missing;
    EXPECT_FALSE(missing.Start({"qln-no-such-program-here"}));
    EXPECT_EQ(plat::RunFailureText(missing.Error()), "File or path is not found");
}

TEST(ChildProgram, StandardOutputGoesToTheGivenDescriptor) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    plat::ChildProgram program;
    ASSERT_TRUE(program.Start({"sh", "-c", "echo out; echo err >&2"}, fds[1]));
    ::close(fds[1]);
    std::string text;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(program.Wait(60000, {}), plat::ChildProgram::WaitEnd::Ended);
    // Only the standard output; the end of the pipe came with the program's end.
    EXPECT_EQ(text, "out\n");
}

TEST(ChildProgram, GivenVariablesReplaceOrJoinTheInheritedOnes) {
    ::setenv("QLN_RUN_PROGRAM_TEST_KEPT", "kept", 1);
    ::setenv("QLN_RUN_PROGRAM_TEST_SET", "old", 1);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    plat::ChildProgram program;
    program.SetEnvironment({{"QLN_RUN_PROGRAM_TEST_SET", "new value"}, {"QLN_RUN_PROGRAM_TEST_ADDED", "a=b"}});
    ASSERT_TRUE(program.Start({"sh", "-c",
                               "env | grep '^QLN_RUN_PROGRAM_TEST_' | sort"},
                              fds[1]));
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(program.Wait(60000, {}), plat::ChildProgram::WaitEnd::Ended);
    EXPECT_EQ(text,
              "QLN_RUN_PROGRAM_TEST_ADDED=a=b\nQLN_RUN_PROGRAM_TEST_KEPT=kept\n"
              "QLN_RUN_PROGRAM_TEST_SET=new value\n")
        << "one entry per name";
    ::unsetenv("QLN_RUN_PROGRAM_TEST_KEPT");
    ::unsetenv("QLN_RUN_PROGRAM_TEST_SET");

    for (const char* name : {"", "A=B"}) {
        plat::ChildProgram refused;
        refused.SetEnvironment({{name, "x"}});
        EXPECT_FALSE(refused.Start({"true"})) << name;
        EXPECT_EQ(refused.Error(), EINVAL) << name;
    }
}

TEST(ChildProgram, TimeOutOnTheClockLeavesItRunningUntilStopped) {
    plat::ScopedManualClock clock;
    plat::ChildProgram program;
    // Ignores the request to stop: only the kill after the grace ends it.
    ASSERT_TRUE(program.Start({"sh", "-c", "trap '' TERM; while :; do sleep 1; done"}));
    const uint64_t start = clock.clock().NowMs();
    EXPECT_EQ(program.Wait(600000, {}), plat::ChildProgram::WaitEnd::TimedOut);
    EXPECT_EQ(clock.clock().NowMs() - start, 600000u);
    EXPECT_TRUE(program.Running());
    const pid_t pid = program.Pid();
    program.Stop();
    EXPECT_FALSE(program.Running());
    EXPECT_TRUE(program.EndedBySignal());
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(ChildProgram, CancelStopsTheProgram) {
    plat::ScopedManualClock clock;
    plat::ChildProgram program;
    ASSERT_TRUE(program.Start({"sleep", "600"}));
    int looks = 0;
    EXPECT_EQ(program.Wait(600000, [&looks] { return ++looks == 3; }), plat::ChildProgram::WaitEnd::Cancelled);
    EXPECT_FALSE(program.Running());
    EXPECT_TRUE(program.EndedBySignal());
}

TEST(ChildProgram, DestructorStopsARunningProgram) {
    plat::ScopedManualClock clock;
    pid_t pid = 0;
    {
        plat::ChildProgram program;
        ASSERT_TRUE(program.Start({"sleep", "600"}));
        pid = program.Pid();
    }
    EXPECT_NE(::kill(pid, 0), 0);
}

// A wrapper script that starts a tool in the background, the way firmware
// download scripts do: the tool writes its marker 5 s later unless it is
// stopped with the wrapper.
struct GroupCase {
    const char* name;
    bool ignoreTerm;    // wrapper and tool ignore SIGTERM: only the kill ends them
    bool wrapperEnds;   // the wrapper ends at once, leaving the tool behind
};

void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

class ChildProgramGroup : public ::testing::TestWithParam<GroupCase> {
protected:
    // The orphans of the wrapper come to this process, which the stop then
    // reaps: an init that does not reap (as in some containers) would leave
    // them as zombies that still count as members of the group.
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_P(ChildProgramGroup, StoppingTheProgramStopsWhatItStarted) {
    const GroupCase& c = GetParam();
    plat::testing::TempRoot root;
    const std::string marker = root.sub("marker");
    const std::string trap = c.ignoreTerm ? "trap '' TERM; " : "";
    const std::string script = trap + "(" + trap + "sleep 5; : > \"$1\") & echo started" +
                               (c.wrapperEnds ? "" : "; wait");
    // The kill after the grace comes at once on a manual clock; a group that
    // ends on the request needs no clock of ours.
    std::optional<plat::ScopedManualClock> clock;
    if (c.ignoreTerm)
        clock.emplace();

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    plat::ChildProgram program;
    ASSERT_TRUE(program.Start({"sh", "-c", script, "sh", marker}, fds[1]));
    ::close(fds[1]);
    const pid_t group = ::getpgid(program.Pid());
    std::string line;
    char ch = 0;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n')
        line += ch;
    ::close(fds[0]);
    ASSERT_EQ(line, "started");  // the tool runs
    EXPECT_NE(group, ::getpgrp());

    if (c.wrapperEnds) {
        EXPECT_EQ(program.Wait(600000, {}), plat::ChildProgram::WaitEnd::Ended);
        program.Stop();
    } else {
        EXPECT_EQ(program.Wait(600000, [] { return true; }), plat::ChildProgram::WaitEnd::Cancelled);
        EXPECT_TRUE(program.EndedBySignal());
    }
    EXPECT_FALSE(program.Running());
    // No member of the group is left to write the marker later.
    errno = 0;
    EXPECT_EQ(::kill(-group, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(program.Group(), -1);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildProgramGroup,
                         ::testing::Values(GroupCase{"EndsOnTheRequest", false, false},
                                           GroupCase{"IgnoresTheRequest", true, false},
                                           GroupCase{"WrapperEndedFirst", false, true}),
                         [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

}  // namespace

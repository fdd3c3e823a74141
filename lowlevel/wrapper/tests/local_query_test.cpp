/*
 * Checks how a question put to other processes on a topic is answered: one denial wins, while no
 * listener, another topic or silence counts as a grant. Two tests fork real children, kept in step
 * by two pipes: a ready byte comes up, a stop byte goes down, then the query the child saw comes
 * up. The others listen inside the asking process, which takes part when the last argument is
 * false.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/local_query.h"
#include "platform/process.h"
#include "qln_test_root.h"
#include "signal_storm.h"

namespace {

// Owns the parent's ends of both pipes. The default pid of -1 marks a failed start, which callers
// catch with ASSERT_GT.
struct Child {
    pid_t pid = -1;
    int toParent = -1;
    int toChild = -1;
};

// A child that listens on the topic, answers with `grant` and reports the
// query it saw; it ends when the parent writes to it.
Child StartListener(const std::string& topic, bool grant) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        // Declared outside the block so that it outlives the listener whose handler fills it. A
        // child that was not asked sends it back zeroed.
        plat::LocalQuery seen{};
        {
            plat::LocalQueryListener listener(topic, [&](const plat::LocalQuery& q) {
                seen = q;
                return grant;
            });
            char c = listener.IsListening() ? 1 : 0;
            (void)!::write(up[1], &c, 1);
            (void)!::read(down[0], &c, 1);
        }
        (void)!::write(up[1], &seen, sizeof(seen));
        ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    // Blocks until the child has reported, so its socket is in place before a question is asked.
    char c = 0;
    if (::read(up[0], &c, 1) != 1 || c != 1)
        return {};
    return {pid, up[0], down[1]};
}

// Call it once per child, since it closes both descriptors. The raw struct can cross the pipe
// because both sides are the same program.
plat::LocalQuery Finish(Child& child) {
    char c = 0;
    (void)!::write(child.toChild, &c, 1);
    plat::LocalQuery seen{};
    (void)!::read(child.toParent, &seen, sizeof(seen));
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.toParent);
    ::close(child.toChild);
    return seen;
}

TEST(WrapperLocalQuery, AnswersAcrossProcesses) {
    plat::testing::TempRoot root;
    EXPECT_EQ(plat::AskLocalProcesses("topic-a", 1, 2, 1000), plat::kLocalQueryGranted) << "nobody listens";

    Child granting = StartListener("topic-a", true);
    ASSERT_GT(granting.pid, 0);
    EXPECT_EQ(plat::AskLocalProcesses("topic-a", 77, -5, 1000), plat::kLocalQueryGranted);
    Child denying = StartListener("topic-a", false);
    ASSERT_GT(denying.pid, 0);
    Child otherTopic = StartListener("topic-b", false);
    ASSERT_GT(otherTopic.pid, 0);
    // This lParam needs more than 32 bits, so a cut value would show below. The granting child is
    // asked again, and 78 replaces its 77.
    EXPECT_EQ(plat::AskLocalProcesses("topic-a", 78, 123456789012LL, 1000), plat::kLocalQueryDenied);

    plat::LocalQuery g = Finish(granting);
    plat::LocalQuery d = Finish(denying);
    plat::LocalQuery o = Finish(otherTopic);
    EXPECT_EQ(g.wParam, 78u);
    EXPECT_EQ(d.wParam, 78u);
    EXPECT_EQ(d.lParam, 123456789012LL);
    EXPECT_EQ(d.senderPid, plat::CurrentProcessId());
    EXPECT_EQ(o.wParam, 0u) << "another topic is not asked";
    EXPECT_EQ(plat::AskLocalProcesses("topic-a", 1, 2, 1000), plat::kLocalQueryGranted);
}

TEST(WrapperLocalQuery, OwnProcessSkippedAndFolderPrivate) {
    plat::testing::TempRoot root;
    int asked = 0;
    plat::LocalQueryListener own("topic-c", [&](const plat::LocalQuery&) {
        ++asked;
        return false;
    });
    ASSERT_TRUE(own.IsListening());
    EXPECT_EQ(plat::AskLocalProcesses("topic-c", 1, 2, 1000), plat::kLocalQueryGranted);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(plat::AskLocalProcesses("topic-c", 1, 2, 1000, false), plat::kLocalQueryDenied);
    EXPECT_EQ(asked, 1);

    struct stat st {};
    ASSERT_EQ(::stat(plat::LocalQueryFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(own.SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WrapperLocalQuery, SocketOfAKilledProcessIsIgnoredAndRemoved) {
    plat::testing::TempRoot root;
    Child dead = StartListener("topic-d", false);
    ASSERT_GT(dead.pid, 0);
    ::kill(dead.pid, SIGKILL);
    ::waitpid(dead.pid, nullptr, 0);
    ::close(dead.toParent);
    ::close(dead.toChild);
    // SIGKILL runs no destructors, so the socket file stays behind as the one entry. The next
    // question gets no answer from it, counts that as a grant and deletes the file.
    size_t before = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(plat::LocalQueryFolder()))
        ++before;
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(plat::AskLocalProcesses("topic-d", 1, 2, 1000), plat::kLocalQueryGranted);
    EXPECT_TRUE(std::filesystem::is_empty(plat::LocalQueryFolder()));
}

// The asker's wait for an answer is bounded: signals to the asking thread
// (a timer of the program, a child ending) must not make it start its wait
// again. A listener that never answers costs the time-out once, and its
// silence does not veto.
TEST(WrapperLocalQuery, SignalsWhileWaitingForTheAnswerKeepItsTimeOut) {
    plat::testing::TempRoot root;
    std::atomic<bool> release{false};
    plat::LocalQueryListener slow("topic-e", [&](const plat::LocalQuery&) {
        while (!release.load())
            std::this_thread::yield();
        return false;
    });
    ASSERT_TRUE(slow.IsListening());
    int result = -1;
    EXPECT_TRUE(plat::testing::ReturnsDuringSignalStorm(
        [&] { result = plat::AskLocalProcesses("topic-e", 1, 2, 30, false); }))
        << "the wait for the answer outlasted its time-out while signals came";
    // Lets the spinning handler return before the listener is destroyed; its denial comes too late
    // to change the result.
    release = true;
    EXPECT_EQ(result, plat::kLocalQueryGranted);
}

}  // namespace

// Semaphores and events stay usable whoever dies: a process killed while it
// sleeps in a wait, or right after it changed an object but before it woke
// the sleepers, must not block the others.
//
// Each check runs in a child process of its own that the test ends by its id
// should it hang, so a hang is reported as a failure instead of stopping the
// whole suite.
#include "platform/named_objects.h"
#include "platform/named_objects_testing.h"

#include "fork_helper.h"
#include "platform/winerror.h"
#include "qln_test_root.h"
#include "stress_progress.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using plat::testing::JoinChild;
using plat::testing::StartChild;

// Far longer than any of these checks needs; only a hang reaches it.
constexpr auto kHangBound = std::chrono::seconds(60);

// Exit code of a child, or kHung when it was still running after kHangBound
// (it is then killed and reaped).
constexpr int kHung = -2;
constexpr char kHungText[] = "the check still ran after 60 s and was killed: a waiter stayed blocked";

int JoinOrKill(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + kHangBound;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return kHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// True once the thread `tid` of process `pid` sleeps on a futex in the kernel
// (it is inside a wait). Gives up (false) when it never gets there.
bool SleepsOnFutex(pid_t pid, pid_t tid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/wchan";
    for (int i = 0; i < 20000; ++i) {
        std::string wchan;
        std::ifstream(path) >> wchan;
        if (wchan.find("futex") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Starts a child that waits on the object for ever, waits until it sleeps in
// that wait and kills it there.
template <typename Open>
bool KillAWaiter(Open open) {
    pid_t child = StartChild([&] {
        auto object = open();
        if (!object)
            return 1;
        object->Wait(plat::kInfinite);
        return 2;
    });
    if (child <= 0)
        return false;
    const bool asleep = SleepsOnFutex(child, child);
    ::kill(child, SIGKILL);
    return JoinChild(child) == -1 && asleep;
}

// In this process: a thread sleeps in a wait on `object`, then `wake` lets it
// through. 0 when the thread got the object.
template <typename Object, typename Wake>
int WakeASleepingThread(Object& object, Wake wake) {
    std::atomic<pid_t> tid{0};
    std::atomic<uint32_t> result{0xFFFFFFFFu};
    std::thread sleeper([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        result = object.Wait(plat::kInfinite);
    });
    while (tid == 0)
        std::this_thread::yield();
    if (!SleepsOnFutex(::getpid(), tid)) {
        wake();  // let it end anyway
        sleeper.join();
        return 10;
    }
    wake();
    sleeper.join();
    return result == plat::kWaitObject0 ? 0 : 11;
}

TEST(PlatformNamedObjectsKill, WaiterKilledInAWaitLeavesTheSemaphoreUsable) {
    plat::testing::TempRoot root;
    auto open = [] { return plat::NamedSemaphoreObject::CreateOrOpen("waiter.sem", 0, 10); };
    auto sem = open();
    ASSERT_TRUE(sem);
    plat::testing::StressProgress progress("WaiterKilledInAWaitLeavesTheSemaphoreUsable", 3, "rounds");
    // Several rounds: the sleepers of a wait are handled in turns, and a dead
    // sleeper of an earlier turn must not hold up a later one.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(KillAWaiter(open));
        pid_t checker = StartChild([&] {
            auto s = open();
            if (!s || !s->Release(1) || s->Wait(0) != plat::kWaitObject0)
                return 1;
            int rc = WakeASleepingThread(*s, [&] { s->Release(1); });
            if (rc != 0)
                return rc;
            return s->Count() == 0 ? 0 : 3;
        });
        const int rc = JoinOrKill(checker);
        ASSERT_NE(rc, kHung) << kHungText;
        ASSERT_EQ(rc, 0);
        progress.Done(round + 1);
    }
    EXPECT_TRUE(sem->Release(2));
    EXPECT_EQ(sem->Count(), 2);
}

TEST(PlatformNamedObjectsKill, WaiterKilledInAWaitLeavesTheEventUsable) {
    plat::testing::TempRoot root;
    plat::testing::StressProgress progress("WaiterKilledInAWaitLeavesTheEventUsable", 6, "rounds");
    int rounds = 0;
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        const std::string name = manual ? "waiter-manual.evt" : "waiter-auto.evt";
        auto open = [&] { return plat::NamedEvent::CreateOrOpen(name, manual, false); };
        auto event = open();
        ASSERT_TRUE(event);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(KillAWaiter(open));
            pid_t checker = StartChild([&] {
                auto e = open();
                if (!e)
                    return 1;
                e->Set();
                if (e->Wait(0) != plat::kWaitObject0)
                    return 2;
                e->Reset();
                int rc = WakeASleepingThread(*e, [&] { e->Set(); });
                e->Reset();
                return rc;
            });
            const int rc = JoinOrKill(checker);
            ASSERT_NE(rc, kHung) << kHungText;
            ASSERT_EQ(rc, 0);
            progress.Done(++rounds);
        }
    }
}

// A hook that ends the process at once, as SIGKILL from outside would.
void DieHere(plat::testing::SyncPoint) { ::raise(SIGKILL); }

// A child releases the semaphore / sets the event and is killed right after
// it changed the word, before it woke anyone: a thread of ours that sleeps in
// an infinite wait must still get through.
TEST(PlatformNamedObjectsKill, KilledBetweenChangeAndWakeStillLetsTheSleeperThrough) {
    plat::testing::TempRoot root;
    // One check in a child of its own: the semaphore, the auto-reset and the
    // manual-reset event in turn.
    plat::testing::StressProgress progress("KilledBetweenChangeAndWakeStillLetsTheSleeperThrough", 1, "checks");
    pid_t checker = StartChild([] {
        auto sem = plat::NamedSemaphoreObject::CreateOrOpen("wake.sem", 0, 1);
        auto autoEvent = plat::NamedEvent::CreateOrOpen("wake-auto.evt", false, false);
        auto manualEvent = plat::NamedEvent::CreateOrOpen("wake-manual.evt", true, false);
        if (!sem || !autoEvent || !manualEvent)
            return 1;
        auto dyingChild = [](auto change) {
            pid_t pid = StartChild([&] {
                plat::testing::SetSyncPointHook(DieHere);
                change();
                return 0;  // the hook did not run
            });
            return pid > 0 && JoinChild(pid) == -1;
        };
        bool died = true;
        int rc = WakeASleepingThread(*sem, [&] {
            died = dyingChild([] { plat::NamedSemaphoreObject::CreateOrOpen("wake.sem", 0, 1)->Release(1); });
        });
        if (rc != 0 || !died)
            return 10 + rc;
        if (sem->Count() != 0)
            return 30;
        rc = WakeASleepingThread(*autoEvent, [&] {
            died = dyingChild([] { plat::NamedEvent::CreateOrOpen("wake-auto.evt", false, false)->Set(); });
        });
        if (rc != 0 || !died)
            return 40 + rc;
        if (autoEvent->Wait(0) != plat::kWaitTimeout)
            return 60;  // the auto-reset event was consumed by the sleeper
        rc = WakeASleepingThread(*manualEvent, [&] {
            died = dyingChild([] { plat::NamedEvent::CreateOrOpen("wake-manual.evt", true, false)->Set(); });
        });
        if (rc != 0 || !died)
            return 70 + rc;
        return manualEvent->Wait(0) == plat::kWaitObject0 ? 0 : 90;
    });
    const int rc = JoinOrKill(checker);
    EXPECT_NE(rc, kHung) << kHungText;
    EXPECT_EQ(rc, 0);
    progress.Done(1);
}

}  // namespace

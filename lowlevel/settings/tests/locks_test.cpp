/*
 * Checks the three locks: the recursive thread lock, the named semaphore and the named lock that
 * works between threads and processes. Tests of the named objects start with a temporary root and
 * use other threads, or a forked child, as the competing side. Where a wait must time out, a
 * manual clock stands in for real time, so a limit of two minutes can be checked exactly and at
 * once. Real sleeps remain where a thread must get a fair chance to do the wrong thing.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "lowlevel/settings/locks.h"
#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "settings_test_support.h"

using namespace qln::lowlevel;
using namespace settings_test;
using namespace std::chrono_literals;

namespace {

// Waits (really) until `flag` is set, for at most a few seconds.
bool WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 500 && !flag.load(); ++i)
        std::this_thread::sleep_for(10ms);
    return flag.load();
}

}  // namespace

TEST(ThreadLock, IsRecursiveAndRecordsItsOwner) {
    CThreadLock lock;
    EXPECT_EQ(lock.Owner(), CThreadLock::kNoOwner);
    lock.Lock();
    lock.Lock();
    EXPECT_EQ(lock.Owner(), plat::CurrentThreadId());
    // Two Lock calls need two Unlock calls. After this one the lock is still held, which the other
    // thread shows by not entering during the 50 ms.
    lock.Unlock();

    std::atomic<bool> entered{false};
    // A plain variable is enough: the other thread writes it and the test reads it after the join.
    uint32_t otherId = 0;
    std::thread other([&] {
        std::lock_guard<CThreadLock> guard(lock);
        otherId = plat::CurrentThreadId();
        entered = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered.load()) << "entered while another thread held the lock";
    lock.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(lock.Owner(), otherId);  // leaving does not clear it
}

TEST(NamedSemaphore, NameCarriesTheProcessIdAndCountsWork) {
    plat::testing::TempRoot root;
    CNamedSemaphore sem;
    // Before Create there is nothing to wait on, and the answer is a failure, not a timeout.
    // Release fails in the same state.
    EXPECT_EQ(sem.Wait(0), plat::kWaitFailed);
    EXPECT_FALSE(sem.Release());
    ASSERT_TRUE(sem.Create(1, 2, "QL.Test"));
    EXPECT_EQ(sem.KernelName(), "QL.Test_" + std::to_string(plat::CurrentProcessId()));
    EXPECT_TRUE(sem.IsCreated());
    // The semaphore starts at 1, so this wait succeeds at once and takes the count to 0. The next
    // one must then time out.
    EXPECT_EQ(sem.Wait(0), plat::kWaitObject0);
    {
        plat::ScopedManualClock clock;
        EXPECT_EQ(sem.Wait(500), plat::kWaitTimeout);
    }
    EXPECT_TRUE(sem.Release());
    EXPECT_TRUE(sem.Release());
    // The two releases above took the count from 0 to 1 and then to 2; a third would pass the
    // maximum and is refused.
    EXPECT_FALSE(sem.Release());  // maximum 2
    EXPECT_TRUE(sem.Close());
    EXPECT_FALSE(sem.IsOpen());
    EXPECT_FALSE(sem.IsCreated());
    EXPECT_EQ(sem.KernelName(), "");
    EXPECT_EQ(sem.MaximumCount(), 0);
    EXPECT_TRUE(sem.Close());  // nothing to close
}

TEST(NamedSemaphore, EmptyNameIsPrivateToTheObject) {
    plat::testing::TempRoot root;
    CNamedSemaphore a, b;
    // The two start with different counts, 0 and 1. If the empty name were shared, both would use
    // one count and the waits below could not end differently.
    ASSERT_TRUE(a.Create(0, 1, ""));
    ASSERT_TRUE(b.Create(1, 1, ""));
    EXPECT_EQ(a.KernelName(), "");
    plat::ScopedManualClock clock;
    EXPECT_EQ(a.Wait(100), plat::kWaitTimeout);
    EXPECT_EQ(b.Wait(100), plat::kWaitObject0);
}

TEST(NamedSemaphore, OverlongNameIsCut) {
    plat::testing::TempRoot root;
    CNamedSemaphore sem;
    // Whether the platform can hold a name that long is its own matter; the
    // name handed to it is cut, never overrun.
    bool created = sem.Create(0, 1, std::string(400, 'n'));
    // Create may fail here, so the result is only compared with IsOpen. IsCreated is true either
    // way, which shows that the two questions differ.
    EXPECT_EQ(created, sem.IsOpen());
    EXPECT_TRUE(sem.IsCreated());
    EXPECT_EQ(sem.KernelName().size(), CNamedSemaphore::kMaxNameLength);
}

TEST(NamedLock, SecondThreadWaitsUntilTheFirstUnlocks) {
    plat::testing::TempRoot root;
    CNamedLock first(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
    ASSERT_TRUE(first.Lock());
    std::atomic<bool> started{false}, held{false};
    std::thread second([&] {
        CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        // Set just before the call to Lock, so the test starts its 50 ms once the second thread is
        // about to wait, not while it is still starting.
        started = true;
        held = lock.Lock();
    });
    ASSERT_TRUE(WaitFor(started));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(held.load());
    first.Unlock();
    second.join();
    EXPECT_TRUE(held.load());
}

TEST(NamedLock, GivesUpAfter120000Ms) {
    plat::testing::TempRoot root;
    std::atomic<bool> holding{false}, release{false};
    std::thread holder([&] {
        CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        holding = lock.Lock();
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    });
    // The holder must own the lock before the manual clock is installed, or the wait under test
    // might find it free.
    ASSERT_TRUE(WaitFor(holding));
    {
        plat::ScopedManualClock clock(1000);
        CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        EXPECT_FALSE(lock.Lock());
        EXPECT_FALSE(lock.IsHeld());
        // The clock starts at 1000 and must stop at 121000: the wait used the whole limit and not
        // a millisecond more.
        EXPECT_EQ(clock.clock().NowMs(), 1000u + 120000u);
    }
    release = true;
    holder.join();
    CNamedLock after(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
    EXPECT_TRUE(after.Lock());
}

// The same thread may lock the name again through a second object (nested
// special-flash work); the lock is free for others only after both unlocked.
TEST(NamedLock, SameThreadLocksAgainThroughASecondObject) {
    plat::testing::TempRoot root;
    // The attempt needs a thread of its own, because the calling thread may already own the name
    // and would simply get it again. The 10 ms limit runs on a manual clock, so a refusal costs no
    // real time.
    auto otherThreadGets = [] {
        bool got = false;
        std::thread t([&] {
            plat::ScopedManualClock clock;
            CNamedLock lock(kSpecialFlashLockName, 10);
            got = lock.Lock();
        });
        t.join();
        return got;
    };
    CNamedLock outer(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
    ASSERT_TRUE(outer.Lock());
    {
        CNamedLock inner(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        ASSERT_TRUE(inner.Lock());
        EXPECT_TRUE(inner.Lock());  // the same object again: already held
    }
    // The inner object was locked twice and is gone, yet the outer one still holds the name. One
    // unlock of the outer object then frees it, so the repeated call left no extra level behind.
    EXPECT_FALSE(otherThreadGets());
    outer.Unlock();
    EXPECT_TRUE(otherThreadGets());
}

TEST(NamedLock, DifferentNamesDoNotMeet) {
    plat::testing::TempRoot root;
    CNamedLock a("QlnLowLevel_A", 10);
    ASSERT_TRUE(a.Lock());
    bool got = false;
    std::thread t([&] {
        CNamedLock b("QlnLowLevel_B", 10);
        got = b.Lock();
    });
    t.join();
    EXPECT_TRUE(got);
}

// Processes exclude each other, and a lock left by a killed process is taken
// over by the next one.
TEST(NamedLock, LockHeldByAKilledChildIsTakenOver) {
    plat::testing::TempRoot root;
    // The pipe tells the parent when the child really holds the lock; without it the parent could
    // take the lock first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        char ok = lock.Lock() ? 1 : 0;
        // Leaves without running the exit handlers and test code the child inherited from the
        // parent.
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(2);
        // Keeps the lock held until the process is killed; no path leads from here to the lock's
        // destructor.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    // Blocks until the child reports. The parent has closed its own write end, so a child that
    // dies early ends the read with 0 bytes and does not leave it hanging.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, 1);

    {
        plat::ScopedManualClock clock(5000);
        CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        EXPECT_FALSE(lock.Lock()) << "held by another process at the same time";
        // The wait runs its full length on the manual clock, from 5000 to 125000.
        EXPECT_EQ(clock.clock().NowMs(), 5000u + kSpecialFlashLockTimeoutMs);
    }

    // This signal cannot be caught, so the child has no chance to unlock.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waits until the child is really gone; before that the lock could still count as held.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // Installed after the kill, so the one line expected below belongs to the takeover, and it
    // must name the lock.
    LogCapture log;
    CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
    EXPECT_TRUE(lock.Lock());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(kSpecialFlashLockName), std::string::npos);
    lock.Unlock();
    EXPECT_TRUE(lock.Lock());
    EXPECT_EQ(log.lines().size(), 1u);  // taken over once, sound afterwards
}

TEST(NamedLock, DestructorUnlocks) {
    plat::testing::TempRoot root;
    {
        CNamedLock lock(kSpecialFlashLockName, kSpecialFlashLockTimeoutMs);
        ASSERT_TRUE(lock.Lock());
    }
    bool got = false;
    // A different thread has to try, since the same thread could get the name even if it were
    // still locked.
    std::thread t([&] {
        plat::ScopedManualClock clock;
        CNamedLock lock(kSpecialFlashLockName, 10);
        got = lock.Lock();
    });
    t.join();
    EXPECT_TRUE(got);
}

/*
 * Exercises the named shared memory, semaphore, mutex and event objects inside one process,
 * between threads and between processes. Each test puts up a temporary root first, so its names
 * start out unused. Children and helper threads mostly reach an object by opening its name again
 * instead of using the test's handle, which shows that the state belongs to the name. A child
 * cannot report through test assertions, so it returns 0 for success or a number for the step that
 * failed, and the parent checks that exit code.
 */
#include "platform/named_objects.h"

#include "fork_helper.h"
#include "platform/clock.h"
#include "platform/winerror.h"
#include "qln_test_root.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using plat::testing::JoinChild;
using plat::testing::RunChild;
using plat::testing::StartChild;

TEST(PlatformNamedObjects, SharedMemoryIsSeenByAChildProcess) {
    plat::testing::TempRoot root;
    // Starts as the opposite of the expected answer, so the check below also shows that the call
    // filled it in.
    bool existed = true;
    auto shm = plat::SharedMemory::CreateOrOpen("Local\\QlnTest.shm", 4096, &existed);
    ASSERT_TRUE(shm);
    EXPECT_FALSE(existed);
    auto* bytes = static_cast<unsigned char*>(shm->data());
    for (size_t i = 0; i < shm->size(); ++i)
        ASSERT_EQ(bytes[i], 0) << "new block must be zero filled";
    std::strcpy(static_cast<char*>(shm->data()), "from parent");

    int rc = RunChild([] {
        bool childExisted = false;
        // The child leaves out the "Local\" prefix the parent used and must still reach the same
        // block.
        auto mine = plat::SharedMemory::CreateOrOpen("QlnTest.shm", 4096, &childExisted);
        if (!mine || !childExisted)
            return 1;
        if (std::strcmp(static_cast<char*>(mine->data()), "from parent") != 0)
            return 2;
        std::strcpy(static_cast<char*>(mine->data()), "from child");
        return 0;
    });
    ASSERT_EQ(rc, 0);
    // Read through the mapping made before the child wrote, so the two processes share the memory
    // itself and not a copy.
    EXPECT_STREQ(static_cast<char*>(shm->data()), "from child");

    struct stat st{};
    ASSERT_EQ(::stat(plat::NamedObjectPath("QlnTest.shm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PlatformNamedObjects, SharedMemoryGrowsButNeverShrinks) {
    plat::testing::TempRoot root;
    auto small = plat::SharedMemory::CreateOrOpen("grow", 100);
    ASSERT_TRUE(small);
    // Offset 99 is the last byte of the 100 asked for; the mark must survive the growth.
    static_cast<char*>(small->data())[99] = 'x';
    auto big = plat::SharedMemory::CreateOrOpen("grow", 10000);
    ASSERT_TRUE(big);
    EXPECT_EQ(static_cast<char*>(big->data())[99], 'x');
    // The part added by growing reads as zero up to its last byte, 10000 - 1 = 9999.
    EXPECT_EQ(static_cast<char*>(big->data())[9999], 0);
    // Asking for less than the block holds succeeds and leaves its size alone: the Open for 10000
    // bytes that follows would fail had the block shrunk to 100.
    auto again = plat::SharedMemory::CreateOrOpen("grow", 100);
    ASSERT_TRUE(again);
    EXPECT_TRUE(plat::SharedMemory::Open("grow", 10000));

    int err = 0;
    // Open does not grow a block as CreateOrOpen does, so 20000 bytes of a 10000 byte block are
    // refused.
    EXPECT_FALSE(plat::SharedMemory::Open("grow", 20000, &err));
    EXPECT_FALSE(plat::SharedMemory::Open("absent", 10, &err));
    // Belongs to the call for "absent" just above; the error of the oversized Open is not checked.
    EXPECT_EQ(err, ENOENT);
    EXPECT_TRUE(plat::SharedMemory::Remove("grow"));
    EXPECT_FALSE(plat::SharedMemory::Open("grow", 100));
    EXPECT_EQ(static_cast<char*>(big->data())[99], 'x');  // mapping outlives the name
}

TEST(PlatformNamedObjects, NamesAreEscapedIntoOneFolder) {
    plat::testing::TempRoot root;
    std::string folder = root.sub("run/kobj/");
    EXPECT_EQ(plat::NamedObjectPath("QlnLowLevelStorage.sem"), folder + "QlnLowLevelStorage.sem");
    EXPECT_EQ(plat::NamedObjectPath("Local\\abc"), folder + "abc");
    // With its slashes escaped the name stays a single file name, so the dots in the middle are
    // harmless as they are.
    EXPECT_EQ(plat::NamedObjectPath("a/../b"), folder + "a%2F..%2Fb");
    // Two dots alone would mean the parent folder; escaping the first one is enough to make it an
    // ordinary name.
    EXPECT_EQ(plat::NamedObjectPath(".."), folder + "%2E.");
    EXPECT_EQ(plat::NamedObjectPath(""), "");
}

TEST(PlatformNamedObjects, SemaphoreCountsAndMaximum) {
    plat::testing::TempRoot root;
    bool existed = true;
    auto sem = plat::NamedSemaphoreObject::CreateOrOpen("count.sem", 1, 3, &existed);
    ASSERT_TRUE(sem);
    EXPECT_FALSE(existed);
    EXPECT_EQ(sem->Count(), 1);

    int32_t previous = -1;
    // 1 + 2 = 3 just reaches the maximum, and previous receives the count from before the release.
    EXPECT_TRUE(sem->Release(2, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(sem->Count(), 3);
    EXPECT_FALSE(sem->Release(1, &previous));  // would pass the maximum: nothing added
    EXPECT_EQ(sem->Count(), 3);
    EXPECT_FALSE(sem->Release(0));

    // A second handle keeps the counts of the first.
    auto other = plat::NamedSemaphoreObject::CreateOrOpen("count.sem", 0, 3, &existed);
    ASSERT_TRUE(other);
    // The object was there already, so the initial count of 0 passed here is ignored and the count
    // stays 3.
    EXPECT_TRUE(existed);
    // Taken through one handle and seen through the other: 3 becomes 2. The two waits after that
    // bring it to 0, and the third finds nothing.
    EXPECT_EQ(other->Wait(0), plat::kWaitObject0);
    EXPECT_EQ(sem->Count(), 2);
    EXPECT_EQ(sem->Wait(0), plat::kWaitObject0);
    EXPECT_EQ(sem->Wait(0), plat::kWaitObject0);
    EXPECT_EQ(sem->Wait(0), plat::kWaitTimeout);

    // Refused in turn: an initial count above the maximum, a maximum of zero and a negative
    // initial count.
    EXPECT_FALSE(plat::NamedSemaphoreObject::CreateOrOpen("bad1", 2, 1));
    EXPECT_FALSE(plat::NamedSemaphoreObject::CreateOrOpen("bad2", 0, 0));
    EXPECT_FALSE(plat::NamedSemaphoreObject::CreateOrOpen("bad3", -1, 1));
}

TEST(PlatformNamedObjects, WaitUnderManualClockTimesOutAtOnce) {
    plat::testing::TempRoot root;
    // Under the manual clock a timed wait that cannot be satisfied moves the clock on by its
    // time-out and returns without sleeping.
    plat::ScopedManualClock manual(1000);
    auto sem = plat::NamedSemaphoreObject::CreateOrOpen("", 0, 1);
    auto mutex = plat::NamedMutex::CreateOrOpen("held.mtx");
    auto event = plat::NamedEvent::CreateOrOpen("never.evt", true, false);
    ASSERT_TRUE(sem && mutex && event);

    // The mutex is held by another thread, so our wait cannot be satisfied.
    std::atomic<int> step{0};
    // The holder has to be another thread, because the mutex is recursive and a wait by its owner
    // would succeed. In step, 0 means not decided yet, 1 held, -1 not obtained, and 2 is our
    // request to let go.
    std::thread holder([&] {
        auto m = plat::NamedMutex::CreateOrOpen("held.mtx");
        bool held = m && m->Wait(plat::kInfinite) == plat::kWaitObject0;
        step = held ? 1 : -1;
        while (held && step != 2)
            std::this_thread::yield();
        if (held)
            m->Release();
    });
    while (step == 0)
        std::this_thread::yield();
    if (step != 1) {
        // FAIL leaves the function, and destroying a thread that is still joinable would end the
        // whole process.
        holder.join();
        FAIL() << "the holder could not take the mutex";
    }

    auto real = std::chrono::steady_clock::now();
    EXPECT_EQ(sem->Wait(30000), plat::kWaitTimeout);
    // 1000 at the start plus the 30000 of the wait. The next two waits add 10000 and 500, giving
    // 41000 and 41500.
    EXPECT_EQ(plat::TickCount64(), 31000u);
    EXPECT_EQ(mutex->Wait(10000), plat::kWaitTimeout);
    EXPECT_EQ(plat::TickCount64(), 41000u);
    EXPECT_EQ(event->Wait(500), plat::kWaitTimeout);
    EXPECT_EQ(plat::TickCount64(), 41500u);
    // The three waits asked for 40.5 s together; a low real time shows that none of them slept it
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(2));
    // The holder must have released the mutex and ended before the waits below, which expect to
    // get it.
    step = 2;
    holder.join();

    // A wait that can be satisfied does not move the clock.
    ASSERT_TRUE(sem->Release());
    EXPECT_EQ(sem->Wait(30000), plat::kWaitObject0);
    EXPECT_EQ(mutex->Wait(30000), plat::kWaitObject0);
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(plat::TickCount64(), 41500u);
}

TEST(PlatformNamedObjects, SemaphoreWakesAWaiterInAnotherProcess) {
    plat::testing::TempRoot root;
    auto sem = plat::NamedSemaphoreObject::CreateOrOpen("wake.sem", 0, 10);
    auto done = plat::NamedSemaphoreObject::CreateOrOpen("done.sem", 0, 10);
    ASSERT_TRUE(sem && done);
    pid_t child = StartChild([] {
        auto s = plat::NamedSemaphoreObject::CreateOrOpen("wake.sem", 0, 10);
        auto d = plat::NamedSemaphoreObject::CreateOrOpen("done.sem", 0, 10);
        if (!s || !d)
            return 1;
        if (s->Wait(plat::kInfinite) != plat::kWaitObject0)
            return 2;
        d->Release();
        return 0;
    });
    // The child may not be waiting yet, or may not even have opened the semaphore. The count keeps
    // the release until then, so no handshake is needed.
    EXPECT_TRUE(sem->Release());
    // Bounded, so that a lost wake-up shows as a failed check here instead of an endless wait.
    EXPECT_EQ(done->Wait(10000), plat::kWaitObject0);
    EXPECT_EQ(JoinChild(child), 0);
}

TEST(PlatformNamedObjects, MutexIsRecursiveAndOwnedByItsThread) {
    plat::testing::TempRoot root;
    auto m = plat::NamedMutex::CreateOrOpen("rec.mtx");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Wait(0), plat::kWaitObject0);
    // A second wait by the owner succeeds at once, and each successful wait needs its own release.
    EXPECT_EQ(m->Wait(0), plat::kWaitObject0);

    std::thread other([&] {
        EXPECT_FALSE(m->Release());  // not the owner
        EXPECT_EQ(m->Wait(0), plat::kWaitTimeout);
        EXPECT_EQ(m->Wait(20), plat::kWaitTimeout);  // real, short timed wait
    });
    other.join();

    EXPECT_TRUE(m->Release());
    // One of two releases is done, so the mutex must still be closed to others. This is tried from
    // another thread, since the owner would simply get it again.
    std::thread stillHeld([&] { EXPECT_EQ(m->Wait(0), plat::kWaitTimeout); });
    stillHeld.join();
    EXPECT_TRUE(m->Release());
    // Two waits and two releases are even, so the thread no longer owns the mutex and a third
    // release is refused.
    EXPECT_FALSE(m->Release());
    std::thread free([&] {
        EXPECT_EQ(m->Wait(0), plat::kWaitObject0);
        // Released before the thread ends, as a thread that ends while holding the mutex abandons
        // it.
        EXPECT_TRUE(m->Release());
    });
    free.join();
}

TEST(PlatformNamedObjects, MutexOfAKilledProcessIsTakenOverAsAbandoned) {
    plat::testing::TempRoot root;
    auto m = plat::NamedMutex::CreateOrOpen("owner.mtx");
    auto ready = plat::NamedSemaphoreObject::CreateOrOpen("ready.sem", 0, 1);
    ASSERT_TRUE(m && ready);
    pid_t child = StartChild([] {
        auto cm = plat::NamedMutex::CreateOrOpen("owner.mtx");
        auto cr = plat::NamedSemaphoreObject::CreateOrOpen("ready.sem", 0, 1);
        if (!cm || !cr || cm->Wait(plat::kInfinite) != plat::kWaitObject0)
            return 1;
        // Tells the parent that the mutex is held, so that the kill cannot come before the child
        // owns it.
        cr->Release();
        // The child never returns or releases, so only the signal ends it, with the mutex still
        // held.
        for (;;)
            ::pause();
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(ready->Wait(10000), plat::kWaitObject0);
    // While the owner lives the mutex is merely busy; it counts as abandoned only after the
    // owner's death.
    EXPECT_EQ(m->Wait(0), plat::kWaitTimeout);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    EXPECT_EQ(JoinChild(child), -1);

    // The abandoned result still makes the caller the owner, which is why the release after it
    // succeeds.
    EXPECT_EQ(m->Wait(5000), plat::kWaitAbandoned);
    EXPECT_TRUE(m->Release());
    // Consistent again: the next owner gets it normally.
    EXPECT_EQ(m->Wait(0), plat::kWaitObject0);
    EXPECT_TRUE(m->Release());
}

TEST(PlatformNamedObjects, EventsManualAndAutoReset) {
    plat::testing::TempRoot root;
    // The first flag chooses manual reset, the second the initial state: this event starts out
    // set.
    auto manual = plat::NamedEvent::CreateOrOpen("manual.evt", true, true);
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->Wait(0), plat::kWaitObject0);
    EXPECT_EQ(manual->Wait(0), plat::kWaitObject0);  // stays set
    manual->Reset();
    EXPECT_EQ(manual->Wait(0), plat::kWaitTimeout);

    auto autoEv = plat::NamedEvent::CreateOrOpen("auto.evt", false, false);
    ASSERT_TRUE(autoEv);
    EXPECT_EQ(autoEv->Wait(0), plat::kWaitTimeout);
    autoEv->Set();
    EXPECT_EQ(autoEv->Wait(0), plat::kWaitObject0);
    EXPECT_EQ(autoEv->Wait(0), plat::kWaitTimeout);  // consumed

    // Set in another process wakes a waiter here.
    pid_t child = StartChild([] {
        auto e = plat::NamedEvent::CreateOrOpen("auto.evt", false, false);
        if (!e)
            return 1;
        e->Set();
        return 0;
    });
    // The earlier signal was consumed above, so only the child's Set can satisfy this. It may come
    // before the wait or during it; both give the same result.
    EXPECT_EQ(autoEv->Wait(10000), plat::kWaitObject0);
    EXPECT_EQ(JoinChild(child), 0);
}

TEST(PlatformNamedObjects, ANameHoldsOneKindOfObject) {
    plat::testing::TempRoot root;
    auto m = plat::NamedMutex::CreateOrOpen("shared.name");
    ASSERT_TRUE(m);
    // The mutex already has this name, so creating another kind under it fails instead of reusing
    // its contents.
    EXPECT_FALSE(plat::NamedSemaphoreObject::CreateOrOpen("shared.name", 0, 1));
    EXPECT_FALSE(plat::NamedEvent::CreateOrOpen("shared.name", true, false));
}

TEST(PlatformNamedObjects, ConcurrentCreatorsAgreeOnOneObject) {
    plat::testing::TempRoot root;
    constexpr int kChildren = 6;
    pid_t kids[kChildren];
    // The children start without waiting for each other, so several may try to create the
    // semaphore at the same moment.
    for (pid_t& kid : kids)
        kid = StartChild([] {
            auto s = plat::NamedSemaphoreObject::CreateOrOpen("race.sem", 0, 100);
            if (!s)
                return 1;
            return s->Release(1) ? 0 : 2;
        });
    for (pid_t kid : kids)
        EXPECT_EQ(JoinChild(kid), 0);
    auto s = plat::NamedSemaphoreObject::CreateOrOpen("race.sem", 0, 100);
    ASSERT_TRUE(s);
    // Each child added one, so 6 are expected. A creator that set the object up a second time
    // would wipe out earlier releases and leave fewer.
    EXPECT_EQ(s->Count(), kChildren);
}

}  // namespace

namespace {

TEST(PlatformNamedObjects, LeftoversAreSetUpAgain) {
    plat::testing::TempRoot root;
    // A creator that died before setting the object up left an empty file.
    std::string path = plat::NamedObjectPath("half.sem");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    bool existed = true;
    auto sem = plat::NamedSemaphoreObject::CreateOrOpen("half.sem", 2, 5, &existed);
    ASSERT_TRUE(sem);
    // An empty file does not count as an existing object, so the initial count of 2 applies.
    EXPECT_FALSE(existed);
    EXPECT_EQ(sem->Count(), 2);
    // Raises the count from 2 to 5, so that a kept object can be told from one set up again with
    // 2.
    ASSERT_TRUE(sem->Release(3));
    sem.reset();

    // An object of an earlier boot is made afresh; one of this boot is kept.
    sem = plat::NamedSemaphoreObject::CreateOrOpen("half.sem", 2, 5, &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(sem->Count(), 5);
    sem.reset();
    fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Any value will do that differs from the stamp of the running boot.
    uint64_t otherBoot = 12345;
    ASSERT_EQ(::pwrite(fd, &otherBoot, sizeof otherBoot, 8), 8);  // the boot stamp follows the mark
    ::close(fd);
    sem = plat::NamedSemaphoreObject::CreateOrOpen("half.sem", 1, 5, &existed);
    ASSERT_TRUE(sem);
    EXPECT_FALSE(existed);
    // The new initial count, not the 5 left in the file, shows that the old contents were dropped.
    EXPECT_EQ(sem->Count(), 1);
    sem.reset();

    // A semaphore of an older layout ("QLS1") is set up afresh, not refused.
    fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Stored low byte first, the bytes 51 4c 53 31 spell QLS1.
    const uint32_t olderMark = 0x31534c51;
    ASSERT_EQ(::pwrite(fd, &olderMark, sizeof olderMark, 0), 4);
    ::close(fd);
    sem = plat::NamedSemaphoreObject::CreateOrOpen("half.sem", 3, 5, &existed);
    ASSERT_TRUE(sem);
    EXPECT_FALSE(existed);
    EXPECT_EQ(sem->Count(), 3);
}

TEST(PlatformNamedObjects, FilesOthersCouldTouchAreRefused) {
    plat::testing::TempRoot root;
    std::string path = plat::NamedObjectPath("open.mtx");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Set by chmod because the umask may take bits away from the mode given to open.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    EXPECT_FALSE(plat::NamedMutex::CreateOrOpen("open.mtx"));
    EXPECT_FALSE(plat::SharedMemory::CreateOrOpen("open.mtx", 64));
    ASSERT_EQ(::symlink(path.c_str(), plat::NamedObjectPath("link.mtx").c_str()), 0);
    // With the file's mode strict again, the symbolic link is the only reason left to refuse.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_FALSE(plat::NamedMutex::CreateOrOpen("link.mtx"));
}

TEST(PlatformNamedObjects, ThreadEndingWithTheMutexAbandonsIt) {
    plat::testing::TempRoot root;
    auto m = plat::NamedMutex::CreateOrOpen("thread.mtx");
    ASSERT_TRUE(m);
    std::thread([] {
        auto mine = plat::NamedMutex::CreateOrOpen("thread.mtx");
        // The thread ends without a release while the process lives on, so abandonment has to be
        // noticed per thread and not only per process.
        mine->Wait(plat::kInfinite);
    }).join();
    EXPECT_EQ(m->Wait(1000), plat::kWaitAbandoned);
    EXPECT_TRUE(m->Release());
}

// A full runtime folder: making a named object there is refused with the
// error of the full disc instead of the first write to its mapping killing
// the process. The test mounts a small tmpfs over the runtime folder in a
// mount namespace of its own child, so nothing is seen outside.
TEST(PlatformNamedObjects, FullRuntimeFolderRefusesObjectsInsteadOfKillingTheProcess) {
    plat::testing::TempRoot root;
    // An exit code of its own for the child, so the parent can tell a machine that cannot mount
    // from a failed check.
    constexpr int kCannotMount = 77;
    const std::string run = root.sub("run");
    ::mkdir(run.c_str(), 0700);
    const int rc = RunChild([&run] {
        // The order matters: first a separate mount namespace, then all its mounts made private,
        // so that the tmpfs mounted last does not spread back to the parent's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("qlntest", run.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
            return kCannotMount;
        // Fill it up to the last page.
        const std::string filler = run + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return 10;
        char page[4096] = {};
        // Writes whole pages until one fails; at most 64 pages of 4096 bytes fit into 256 KiB, so
        // the loop ends soon.
        while (::write(fd, page, sizeof page) > 0) {
        }
        ::close(fd);

        int err = 0;
        auto big = plat::SharedMemory::CreateOrOpen("full.shm", 1 << 20, nullptr, &err);
        if (big) {
            std::memset(big->data(), 1, big->size());  // a mapping without room dies here
            return 1;
        }
        if (err != ENOSPC)
            return 2;
        struct stat st{};
        if (::stat(plat::NamedObjectPath("full.shm").c_str(), &st) == 0)
            return 3;  // a failed creation leaves no empty block behind
        // The small objects need room as well, so each of the other three kinds must be refused
        // too.
        if (plat::NamedEvent::CreateOrOpen("full.event", true, false) ||
            plat::NamedSemaphoreObject::CreateOrOpen("full.sem", 0, 1) || plat::NamedMutex::CreateOrOpen("full.mutex"))
            return 4;

        // Room again: the same names are made and usable.
        ::unlink(filler.c_str());
        // The filler is closed and unlinked by now, so its space is free and 64 KiB fit into the
        // 256 KiB folder. existed must come back false, as the refused attempt may not count as a
        // creation.
        bool existed = true;
        auto block = plat::SharedMemory::CreateOrOpen("full.shm", 65536, &existed, &err);
        if (!block || existed)
            return 5;
        // Touches every byte, which would kill the child if the block had no room behind it.
        std::memset(block->data(), 1, block->size());
        auto event = plat::NamedEvent::CreateOrOpen("full.event", true, false);
        if (!event)
            return 6;
        event->Set();
        return event->Wait(0) == plat::kWaitObject0 ? 0 : 7;
    });
    // The skip has to be declared here in the parent, since the child can only hand back a number.
    if (rc == kCannotMount)
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";
    EXPECT_EQ(rc, 0);
}

}  // namespace

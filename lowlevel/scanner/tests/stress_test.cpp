// Several processes with several posting threads share the reservation storage
// and the device lock while processes are killed at random. Nothing may hang,
// no two processes may be inside the device at once, every command of a
// surviving process gets its result, and no reservation is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "core/reservation_storage.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "scanner/scanner_results.h"
#include "scanner_test_support.h"
#include "stress_progress.h"

namespace qln::lowlevel::testing {
namespace {

// Starts four child processes that send commands through scanner objects of their own, kills one
// at random every 150 to 500 ms and puts a new one in its place. Children and parent share one
// memory mapping that holds the stop flag, the pid now inside the USB device and the counters of
// each child. After the run the parent raises the stop flag, collects the survivors and checks the
// counters. At last it opens a scanner itself to prove that the device lock can still be had.
constexpr int kProcesses = 4;
constexpr int kThreadsPerProcess = 2;
constexpr int kMaxChildren = 64;
constexpr auto kRunTime = std::chrono::milliseconds(4000);

// Lives in the shared mapping, so the numbers of a killed child can still be read. Each thread
// raises posted before a command and answered after it, so the two differ by at most the commands
// in flight.
struct ChildStats {
    std::atomic<uint32_t> pid;
    std::atomic<int> posted;
    std::atomic<int> answered;
    std::atomic<int> ok;
    std::atomic<int> exceptions;
    std::atomic<int> lockFailed;
    std::atomic<int> timeouts;
    std::atomic<int> other;
    std::atomic<int> finished;
};

// Made before the first fork, so parent and children see the same object. Its fields are atomics
// because several processes use them at once, and a kill cannot leave an atomic locked as it could
// a mutex kept here.
struct Shared {
    std::atomic<int> stop;
    std::atomic<uint32_t> deviceUser;  // pid inside a USB device call
    std::atomic<int> overlaps;
    std::atomic<int> takeovers;
    // Pids the parent is about to kill, written before the signal: a process
    // that dies inside the device is still "alive" (exiting, or not yet reaped)
    // for a moment after its death has released the device lock.
    std::atomic<uint32_t> doomed[kMaxChildren];
    std::atomic<int> doomedCount;
    ChildStats children[kMaxChildren];

    bool IsDoomed(uint32_t pid) const {
        const int n = doomedCount.load();
        for (int i = 0; i < n && i < kMaxChildren; ++i)
            if (doomed[i].load() == pid)
                return true;
        return false;
    }
};

// Leaves through _exit, so a forked child never returns into the test and does not run the exit
// handlers it inherited from the parent.
[[noreturn]] void ChildMain(Shared* shared, int slot) {
    ChildStats& me = shared->children[slot];
    const uint32_t self = plat::CurrentProcessId();
    me.pid = self;
    {
        CReservationStorage storage;
        CStorageOwnerSlot owner(storage);
        BasicSTIScannerConfig cfg;
        auto usb = std::make_unique<ScriptedTransport>("UsbSTIScanner");
        auto scsi = std::make_unique<ScriptedTransport>("ScsiSTIScanner");
        std::atomic<uint32_t> seed{self};
        usb->onDeviceCall = [&](const std::string&) {
            // Enters this process's pid and learns the previous one in a single step. A 0 means
            // the device was free; another pid means its holder was killed inside or is inside
            // right now.
            uint32_t prev = shared->deviceUser.exchange(self);
            if (prev != 0 && prev != self) {
                if (shared->IsDoomed(prev) || !plat::ProcessAlive(prev))
                    ++shared->takeovers;  // its holder was killed inside the device
                else
                    ++shared->overlaps;
            }
            // Stays in the device for 0 to 299 microseconds, which gives an overlap time to show
            // and a kill the chance to hit a holder.
            std::this_thread::sleep_for(std::chrono::microseconds(seed.fetch_add(7919) % 300));
            uint32_t mine = self;
            // Clears the mark only if it is still this process's own; a plain store of 0 could
            // wipe out the pid of another process and hide an overlap.
            shared->deviceUser.compare_exchange_strong(mine, 0);
        };
        scsi->onDeviceCall = [&](const std::string&) {
            // Throws on about one call in 29, so commands that end in an exception are mixed in
            // with the kills.
            if (seed.fetch_add(104729) % 29 == 0)
                throw std::runtime_error("scripted transport failure");
        };
        cfg.usbSti = std::move(usb);
        cfg.scsiSti = std::move(scsi);
        auto list = std::make_unique<TestListSource>(std::vector<std::pair<int, int>>{{1, kRecordUsbSti},
                                                                                      {2, kRecordScsiSti}});
        // A rebuild would otherwise reset the table and lose the devices opened below.
        list->keepRecords = true;
        cfg.listSource = std::move(list);
        cfg.ownerSlot = &owner;
        BasicSTIScanner scanner(std::move(cfg));
        if (scanner.scanOpenScanner(1) != 0 || scanner.scanOpenScanner(2) != 0)
            _exit(3);

        std::vector<std::thread> threads;
        for (int t = 0; t < kThreadsPerProcess; ++t) {
            // The thread number is captured by value because the loop goes on changing it;
            // everything else is used by reference and must outlive the join below.
            threads.emplace_back([&, t] {
                for (int i = 0; !shared->stop.load(); ++i) {
                    ++me.posted;
                    // Sends every third command to record 2 and the others to record 1. Thread 0
                    // starts with 2, 1, 1 and thread 1 with 1, 1, 2, so the threads often use
                    // different devices.
                    const int index = ((i + t) % 3 == 0) ? 2 : 1;
                    uint8_t data[16] = {};
                    int rc = (i % 2) ? scanner.scanTestUnitReady(index) : scanner.scanInquiry(index, data, sizeof data);
                    // The stop flag is read only between commands, so a child that ends normally
                    // has an answer for each command it posted.
                    ++me.answered;
                    if (rc == kScanOk)
                        ++me.ok;
                    else if (rc == kScanCommandException)
                        ++me.exceptions;
                    else if (rc == kScanLockFailed)
                        ++me.lockFailed;
                    else if (rc == kScanThreadTimeout || rc == kScanThreadUnusable)
                        ++me.timeouts;
                    else
                        ++me.other;
                }
            });
        }
        for (auto& th : threads)
            th.join();
    }
    // Set only after the block above has destroyed the scanner and the storage, so a hang in
    // either shows as a child that did not finish.
    me.finished = 1;
    _exit(0);
}

TEST(ScannerStress, ProcessesKilledAtRandomLeaveNoLockBehind) {
    plat::testing::TempRoot root;
    CReservationStorage storage;
    ASSERT_TRUE(storage.IsPresent());
    // Make the device mutex before any child can die holding it.
    { auto m = plat::NamedMutex::CreateOrOpen(kDeviceMutexName); ASSERT_NE(m, nullptr); }

    // Shared so that writes cross the process border, and anonymous, so no file is left behind.
    void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* shared = new (mem) Shared{};

    // The fixed seed repeats the choice of pauses and victims; how the processes interleave still
    // differs from run to run.
    std::mt19937 rng(12345);
    pid_t live[kProcesses];
    int slots[kProcesses];
    int used = 0;
    // Each child gets a slot of its own that is not used again, so a replacement does not
    // overwrite the counters of the child it follows.
    auto spawn = [&](int k) {
        slots[k] = used++;
        pid_t p = fork();
        if (p == 0)
            ChildMain(shared, slots[k]);
        live[k] = p;
    };
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kProcesses; ++k)
        spawn(k);

    int kills = 0;
    std::vector<int> killedSlots;
    plat::testing::StressProgress progress("ScannerStress", kRunTime.count(), "ms of killing");
    // The slot limit keeps the arrays in bounds. Time normally ends the loop first: pauses of at
    // least 150 ms allow at most 27 kills in 4000 ms, or 31 slots with the first four.
    while (std::chrono::steady_clock::now() - start < kRunTime && used < kMaxChildren) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(150, 500)(rng)));
        const int k = std::uniform_int_distribution<int>(0, kProcesses - 1)(rng);
        // The pid goes in before the count is raised, and both before the signal, so a child that
        // sees the new count also finds the pid. Only the parent writes here, so load and
        // increment need not be one step.
        shared->doomed[shared->doomedCount.load()] = static_cast<uint32_t>(live[k]);
        ++shared->doomedCount;
        kill(live[k], SIGKILL);
        // Reaps the victim before its replacement starts; spawn overwrites the pid, which could
        // then no longer be waited for.
        waitpid(live[k], nullptr, 0);
        killedSlots.push_back(slots[k]);
        ++kills;
        spawn(k);
        progress.Done(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
                      std::to_string(kills) + " kills");
    }
    shared->stop = 1;

    // Every surviving process must come to its end: a hang here is a deadlock.
    // A command in flight at the stop may still be in one device-lock wait (10 s).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(13);
    int hung = 0;
    for (int k = 0; k < kProcesses; ++k) {
        int status = 0;
        // Polls instead of blocking, so that a stuck child cannot hang the test as well. The
        // deadline is one for all children, not a fresh 13 seconds for each.
        while (waitpid(live[k], &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ++hung;
                std::printf("stress: child %d (pid %d, slot %d) did not finish: posted %d, answered %d\n", k,
                            static_cast<int>(live[k]), slots[k], shared->children[slots[k]].posted.load(),
                            shared->children[slots[k]].answered.load());
                // Ends the stuck child so the test can go on. Its status then shows a signal, so
                // the exit check below fails too.
                kill(live[k], SIGKILL);
                waitpid(live[k], &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << k;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(hung, 0) << "a process did not finish: deadlock";

    int commands = 0, ok = 0, exceptions = 0, lockFailed = 0, timeouts = 0, other = 0, lost = 0;
    for (int s = 0; s < used; ++s) {
        ChildStats& c = shared->children[s];
        commands += c.answered.load();
        ok += c.ok.load();
        exceptions += c.exceptions.load();
        lockFailed += c.lockFailed.load();
        timeouts += c.timeouts.load();
        other += c.other.load();
        // Decided by slot and not by pid, since the system may give a pid out again.
        const bool killed = std::find(killedSlots.begin(), killedSlots.end(), s) != killedSlots.end();
        if (!killed) {
            EXPECT_EQ(c.finished.load(), 1) << "slot " << s;
            EXPECT_EQ(c.posted.load(), c.answered.load()) << "every command of a survivor got its result";
        } else {
            // At most 2 for each killed process, one command in flight per thread.
            lost += c.posted.load() - c.answered.load();
        }
    }
    EXPECT_EQ(shared->overlaps.load(), 0) << "two live processes were inside the device at once";
    // Exceptions and refused device locks are accepted outcomes and only printed; a timeout or an
    // unlisted result fails the test.
    EXPECT_EQ(timeouts, 0);
    EXPECT_EQ(other, 0);
    EXPECT_GT(ok, 0);

    // Nothing is left behind: the next user gets the lock at once (taking over
    // from a process killed inside it, if that was the last one) and gives it back.
    {
        CStorageOwnerSlot owner(storage);
        BasicSTIScannerConfig cfg;
        cfg.usbSti = std::make_unique<ScriptedTransport>("UsbSTIScanner");
        cfg.listSource = std::make_unique<TestListSource>(std::vector<std::pair<int, int>>{{1, kRecordUsbSti}});
        cfg.ownerSlot = &owner;
        // Short, so that a lock left behind fails the command soon instead of after the default
        // wait.
        cfg.deviceLockTimeoutMs = 100;
        BasicSTIScanner scanner(std::move(cfg));
        ASSERT_EQ(scanner.scanOpenScanner(1), 0);
        EXPECT_EQ(scanner.scanTestUnitReady(1), 0);
    }
    EXPECT_EQ(storage.GetDeviceLockOwner(), 0u);
    uint32_t w = plat::kWaitFailed;
    // Tries the mutex from a new thread, which cannot own it already, so a hold left on the test's
    // own thread would not pass as free. The wait of 0 accepts only a mutex that is free now.
    std::thread([&] {
        auto m = plat::NamedMutex::CreateOrOpen(kDeviceMutexName);
        w = m->Wait(0);
        if (w == plat::kWaitObject0)
            m->Release();
    }).join();
    EXPECT_EQ(w, plat::kWaitObject0);

    std::printf("stress: %d processes x %d threads, %d processes in all, %d kills (SIGKILL), %d commands answered "
                "(%d ok, %d ended by a transport exception, %d device lock refused), %d in flight in killed "
                "processes, %d takeovers of a dead holder's device, %d overlaps, %.2f s\n",
                kProcesses, kThreadsPerProcess, used, kills, commands, ok, exceptions, lockFailed, lost,
                shared->takeovers.load(), shared->overlaps.load(), seconds);
    munmap(mem, sizeof(Shared));
}

}  // namespace
}  // namespace qln::lowlevel::testing

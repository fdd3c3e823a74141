// The device lock of USB scanners across threads and processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "scanner/scanner_results.h"
#include "scanner_test_support.h"

namespace qln::lowlevel::testing {
namespace {

// Pid of a process that has ended (and been reaped).
uint32_t DeadPid() {
    // A child that has exited but not been waited for keeps its pid as a zombie and can still look
    // alive, so waitpid must come before the pid is handed out as that of a dead owner.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<uint32_t>(child);
}

// Holds the named device mutex on a thread of its own until told to let go.
class Holder {
public:
    // Returns only after the thread has the mutex and has opened m_held, so a test that builds a
    // Holder can rely on the lock being taken on the next line. The wait and the release run on
    // the same thread because the mutex belongs to the thread that took it.
    Holder() {
        m_thread = std::thread([this] {
            auto m = plat::NamedMutex::CreateOrOpen(kDeviceMutexName);
            m->Wait(plat::kInfinite);
            m_held.Open();
            m_release.Wait();
            m->Release();
        });
        m_held.Wait();
    }
    // May be called more than once: the joinable check lets the destructor run it again after an
    // explicit call. The join means the mutex has been given back by the time this returns.
    void Release() {
        m_release.Open();
        if (m_thread.joinable())
            m_thread.join();
    }
    ~Holder() { Release(); }

private:
    Gate m_held;
    Gate m_release;
    std::thread m_thread;
};

// Tries the mutex without waiting, from a new thread that owns nothing yet, so the result shows
// whether anyone else holds it. An abandoned mutex is granted to the waiter too, so both results
// must be followed by a release; otherwise the ending thread would leave it abandoned.
uint32_t TryTake() {
    uint32_t w = plat::kWaitFailed;
    std::thread([&] {
        auto m = plat::NamedMutex::CreateOrOpen(kDeviceMutexName);
        w = m->Wait(0);
        if (w == plat::kWaitObject0 || w == plat::kWaitAbandoned)
            m->Release();
    }).join();
    return w;
}

TEST(DeviceLock, LiveHolderPastTheTimeOutGivesLockFailedAndKeepsTheDevice) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    ScannerRig rig({{1, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    Holder holder;
    rig.ownerField = plat::CurrentProcessId();  // a live holder
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), kScanLockFailed);
    // Failing to get the lock must not mark the device as lost, or the command after the release
    // below would be refused as well.
    EXPECT_FALSE(rig.scanner->Table()[1].deviceLost.load());
    EXPECT_EQ(rig.usb->CallCount("TestUnitReady"), 0);
    holder.Release();
    rig.ownerField = 0;
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
}

TEST(DeviceLock, StaleOwnerSlotDoesNotLetTheCommandRunWithoutTheLock) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    ScannerRig rig({{1, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    Holder holder;
    // The slot names a dead process while the holder thread really has the mutex. The slot alone
    // must not count as proof that the lock is free.
    rig.ownerField = DeadPid();
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), kScanLockFailed);
    EXPECT_EQ(rig.usb->CallCount("TestUnitReady"), 0) << "never sent while another holds the lock";
}

TEST(DeviceLock, StaleOwnerSlotWaitsOneMoreRoundForTheLock) {
    plat::testing::TempRoot root;
    // Real clock: the holder lets go in the middle of the second round, half a
    // round away from either end so that a loaded machine keeps the order.
    ScannerRig rig({{1, kRecordUsbSti}}, kDefaultCommandWaitMs, nullptr, /*deviceLockMs=*/1000);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    Holder holder;
    rig.ownerField = DeadPid();
    std::thread letGo([&] {
        // With rounds of 1000 ms the first wait ends near 1000 and the second near 2000, so a
        // release at 1500 can only be noticed by the second wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        holder.Release();
    });
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
    // Joined before the holder goes out of scope, since the thread uses it by reference and
    // Holder's own join must not run on two threads at once.
    letGo.join();
    EXPECT_EQ(rig.usb->CallCount("TestUnitReady"), 1);
    EXPECT_EQ(rig.ownerField, 0u);
}

TEST(DeviceLock, AbandonedLockOfAKilledProcessIsTakenOverAndReleased) {
    plat::testing::TempRoot root;
    CReservationStorage storage;
    ASSERT_TRUE(storage.IsPresent());
    int ready[2];
    // The pipe tells the parent that the child has the lock; without it the kill could come before
    // Acquire was done.
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        CStorageOwnerSlot slot(storage);
        CDeviceLock lock(&slot);
        ScannerRecord rec;
        rec.type = kRecordUsbSti;
        int rc = lock.Acquire(1, rec, "scanRead()");
        char c = rc == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        // SIGKILL runs no destructors, so the mutex stays unreleased and the slot keeps the
        // child's pid, as the parent checks after reading the pipe.
        pause();  // killed while holding the lock
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(storage.GetDeviceLockOwner(), static_cast<uint32_t>(child));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    BasicSTIScannerConfig cfg;
    auto usb = std::make_unique<ScriptedTransport>("UsbSTIScanner");
    // The transport moves into the scanner below; this pointer stays usable for counting calls
    // while the scanner lives.
    ScriptedTransport* raw = usb.get();
    cfg.usbSti = std::move(usb);
    cfg.listSource = std::make_unique<TestListSource>(std::vector<std::pair<int, int>>{{1, kRecordUsbSti}});
    CStorageOwnerSlot slot(storage);
    cfg.ownerSlot = &slot;
    BasicSTIScanner scanner(std::move(cfg));
    ASSERT_EQ(scanner.scanOpenScanner(1), 0);
    EXPECT_EQ(scanner.scanTestUnitReady(1), 0) << "the command runs with the lock taken over";
    EXPECT_EQ(raw->CallCount("TestUnitReady"), 1);
    EXPECT_EQ(storage.GetDeviceLockOwner(), 0u);
    EXPECT_EQ(TryTake(), plat::kWaitObject0) << "the lock was released after the command";
    // A second command shows that the takeover left the lock usable for normal rounds.
    EXPECT_EQ(scanner.scanTestUnitReady(1), 0);
}

TEST(DeviceLock, DeviceLostRecordAnswersEightWithoutTheTransport) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    ScannerRecord& r = rig.scanner->Table()[1];
    r.deviceLost = true;
    // A non-zero value beforehand, so that the zero checked below proves the refusal cleared it.
    r.lastAsc = 0x3A00;
    // Once for the command itself: the thread then closes the connection.
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), kScanDeviceLost);
    EXPECT_EQ(r.lastAsc.load(), 0);
    EXPECT_EQ(rig.usb->CallCount("TestUnitReady"), 0);
}

TEST(DeviceLock, UsbCommandOnAClosedScannerIsRefused) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbSti}, {2, kRecordUsbService}});
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), kScanNotOpen);
    EXPECT_EQ(rig.scanner->scanGetLastAsc(1), kScanNotOpen);
    EXPECT_EQ(rig.scanner->scanTestUnitReady(2), kScanNotOpen);
}

// Runs the work at trace level 2 and returns what it wrote. The old file is removed first so that
// each call sees only its own lines, and the stream is closed before reading so that everything
// has reached the file.
std::string TraceOf(plat::testing::TempRoot& root, const std::function<void()>& work) {
    const std::string path = root.sub("trace.log");
    std::remove(path.c_str());
    const int level = g_iTraceLevel.load();
    g_iTraceLevel = 2;
    OpenTraceStream(path, false);
    work();
    CloseTraceStream();
    g_iTraceLevel = level;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A creation that fails while the mutex exists opens it by name; each way
// leaves its own trace line and the lock works exactly when it has a mutex.
TEST(DeviceLock, MutexCreationFallsBackToOpeningTheExistingOne) {
    plat::testing::TempRoot root;
    struct Case {
        bool exists;
        bool openWorks;
        const char* line;
        bool hasMutex;
    };
    // In the third case open would succeed if it were called, so ending without a mutex shows that
    // a failed creation leads to an open only when the mutex exists.
    const Case cases[] = {
        {true, true, " Opened QlnLowLevelMutex", true},
        {true, false, " Open QlnLowLevelMutex Failed: 13", false},
        {false, true, " Create QlnLowLevelMutex Failed: 6", false},
    };
    for (const Case& c : cases) {
        DeviceMutexSource source;
        source.create = [](bool*) { return std::unique_ptr<plat::NamedMutex>(); };
        source.exists = [&] { return c.exists; };
        source.open = [&](int* e) {
            if (c.openWorks)
                return plat::NamedMutex::CreateOrOpen(kDeviceMutexName);
            *e = 13;
            return std::unique_ptr<plat::NamedMutex>();
        };
        bool has = false;
        const std::string trace = TraceOf(root, [&] {
            CDeviceLock lock(nullptr, 100, source);
            has = lock.HasMutex();
        });
        EXPECT_NE(trace.find(c.line), std::string::npos) << trace;
        EXPECT_EQ(has, c.hasMutex) << c.line;
    }
}

// The platform's way: a mutex file that others may open is refused, and so
// is the second attempt.
TEST(DeviceLock, MutexFileOpenToOthersIsReportedAsAFailedOpen) {
    plat::testing::TempRoot root;
    // The temporary handle is gone after this line but the mutex file remains, ready for its mode
    // to be widened.
    ASSERT_NE(plat::NamedMutex::CreateOrOpen(kDeviceMutexName), nullptr);
    ASSERT_EQ(::chmod(plat::NamedObjectPath(kDeviceMutexName).c_str(), 0666), 0);
    bool has = true;
    const std::string trace = TraceOf(root, [&] {
        CDeviceLock lock(nullptr, 100);
        has = lock.HasMutex();
    });
    EXPECT_FALSE(has);
    // The text stops before the error number, so any code passes.
    EXPECT_NE(trace.find(" Open QlnLowLevelMutex Failed: "), std::string::npos) << trace;
}

}  // namespace
}  // namespace qln::lowlevel::testing

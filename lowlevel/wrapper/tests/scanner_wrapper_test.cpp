#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/local_query.h"
#include "qln_test_root.h"
#include "scanner/scanner_results.h"
#include "wrapper/scanner_wrapper.h"
#include "wrapper_test_support.h"

using namespace qln::lowlevel;
using namespace qln::lowlevel::testing;

namespace {

size_t ThreadsOfThisProcess() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

class WrapperTest : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    FakeEnvironment env;
    std::shared_ptr<CallLog> calls = std::make_shared<CallLog>();
    RecordingScanner* scanner = new RecordingScanner(calls);
    std::unique_ptr<CScannerWrapper> wrapper = std::make_unique<CScannerWrapper>(scanner, &env);

    void TearDown() override {
        wrapper.reset();
        ASSERT_TRUE(WaitFor([] { return CScannerWrapper::KeepAliveThreadsAlive() == 0; }));
    }
};

TEST(WrapperDuplicates, DuplicateNumbers) {
    EXPECT_EQ(DuplicateScannerNumber(1, 1), 33);
    EXPECT_EQ(DuplicateScannerNumber(1, 2), 65);
    EXPECT_EQ(DuplicateScannerNumber(31, 2), 95);
    for (int k : {0, 32, 33, 64, 99, -1})
        EXPECT_EQ(DuplicateScannerNumber(k, 1), kScanInternalError) << k;
    EXPECT_EQ(DuplicateScannerNumber(3, 3), kScanInternalError);
}

TEST_F(WrapperTest, RealScannerIndexTable) {
    env.R(70).simulationType = 5;
    const std::pair<int, int> rows[] = {{1, 1},   {3, 3},   {31, 31}, {35, 3},  {67, 3},  {33, 1},
                                        {95, 31}, {70, 70}, {96, 96}, {99, 99}, {-1, -1}, {0, 0}};
    for (auto [n, real] : rows)
        EXPECT_EQ(wrapper->GetRealScannerIndex(n), real) << n;
}

TEST_F(WrapperTest, DuplicatesReachTheRealScanner) {
    uint8_t buf[64];
    int received = 0;
    for (int n : {35, 67}) {
        wrapper->scanInquiry(n, buf, 64);
        wrapper->scanTestUnitReady(n);
        wrapper->scanRead(n, buf, 64, 0x80, 0, &received);
        wrapper->scanCloseScanner(n);
    }
    for (auto& c : calls->Take())
        EXPECT_EQ(c.substr(c.find(':')), ":3") << c;
    env.R(67).simulationType = 2;
    wrapper->scanInquiry(67, buf, 64);
    EXPECT_EQ(calls->Take(), std::vector<std::string>{"scanInquiry:67"});
}

TEST_F(WrapperTest, ConversionModeAnswersItself) {
    env.R(2).pipeline = true;
    env.R(2).scanMode = kScanModeConversion;
    std::vector<uint8_t> buf(1000, 0xFF);
    int received = 0;
    EXPECT_EQ(wrapper->scanRead(2, buf.data(), 1000, 0, 0, &received), 0);
    EXPECT_EQ(received, 1000);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0; }));
    std::fill(buf.begin(), buf.end(), 0xFF);
    EXPECT_EQ(wrapper->scanReadBuffer(2, buf.data(), 1, 0xB2, 0, 100), 0);
    EXPECT_EQ(buf[99], 0);
    EXPECT_EQ(buf[100], 0xFF);
    EXPECT_TRUE(calls->Take().empty());
    wrapper->scanReadImageData(2, buf.data(), 10, &received, 0, 0);
    EXPECT_EQ(calls->Take(), std::vector<std::string>{"scanReadImageData:2"});
}

TEST_F(WrapperTest, RawFileInputKeepsStateCommandsFromTheScanner) {
    uint8_t buf[16] = {};
    for (int mode : {kScanModeCombined, kScanModeRaw}) {
        env.R(4).pipeline = true;
        env.R(4).scanMode = mode;
        env.R(4).rawInput = true;
        EXPECT_EQ(wrapper->scanScan(4, buf, 16), 0);
        EXPECT_EQ(wrapper->scanSend(4, buf, 16, 0x81, 5), 0);
        EXPECT_EQ(wrapper->scanSetWindow(4, buf, 16), 0);
        EXPECT_EQ(wrapper->scanWriteBuffer(4, buf, 1, 0xA1, 0, 16), 0);
        EXPECT_EQ(wrapper->scanReserveUnit(4), 0);
        EXPECT_EQ(wrapper->scanReleaseUnit(4), 0);
        EXPECT_TRUE(calls->Take().empty());
        env.R(4).rawInput = false;
        wrapper->scanScan(4, buf, 16);
        EXPECT_EQ(calls->Take(), std::vector<std::string>{"scanScan:4"});
    }
    env.R(4).scanMode = 7;
    EXPECT_FALSE(wrapper->CommandGoesToScanner(4));
    env.R(4).pipeline = false;
    EXPECT_TRUE(wrapper->CommandGoesToScanner(4));
}

// ---- keep-alive -----------------------------------------------------------------

class WrapperKeepAliveTest : public WrapperTest {
protected:
    plat::ScopedManualClock clock;

    void MakeKeptAlive(int n, int seconds) {
        FakeRecord& r = env.R(n);
        r.pipeline = r.confMgr = r.keepAlive = true;
        r.openCount = 1;
        scanner->sleepSeconds[size_t(n)] = seconds;
    }
    // As the entries do: inside the API lock.
    void Open(int n) {
        std::lock_guard<CThreadLock> api(env.lock);
        wrapper->scanOpenScanner(n);
    }
    void WaitPasses(int passes) {
        ASSERT_TRUE(WaitFor([&] { return wrapper->KeepAlivePasses() >= passes; })) << passes;
    }
};

TEST_F(WrapperKeepAliveTest, SendsAtThePeriodToTheScannersThatWantIt) {
    MakeKeptAlive(1, 600);
    MakeKeptAlive(2, 0);          // no sleep timer: read, nothing sent
    MakeKeptAlive(3, 600);
    env.R(3).keepAlive = false;   // model without keep-alive: not even read
    MakeKeptAlive(99, 600);       // never kept alive
    MakeKeptAlive(33, 600);       // a duplicate is not kept alive on its own
    Open(1);
    WaitPasses(1);
    auto first = calls->Take();
    EXPECT_EQ(first, (std::vector<std::string>{"scanOpenScanner:1", "scanRead:1", "scanSend:1", "keepAlive:1", "scanRead:2"}));

    clock.clock().Advance(kKeepAlivePeriodMs - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(wrapper->KeepAlivePasses(), 1);
    clock.clock().Advance(1);
    WaitPasses(2);
    EXPECT_EQ(calls->Count("keepAlive:1"), 1u);
    {
        std::lock_guard<std::mutex> lk(env.logMutex);
        EXPECT_NE(std::find(env.logLines.begin(), env.logLines.end(), "1 I:  ReadNrSecondsBeforeSleep 600"),
                  env.logLines.end());
        EXPECT_NE(std::find(env.logLines.begin(), env.logLines.end(), "1 I:  SendKeepAlive succeeded"),
                  env.logLines.end());
    }
}

TEST_F(WrapperKeepAliveTest, InjectedPeriod) {
    MakeKeptAlive(5, 10);
    wrapper->SetKeepAlivePeriodMs(100);
    Open(5);
    WaitPasses(1);
    clock.clock().Advance(100);
    WaitPasses(2);
    clock.clock().Advance(100);
    WaitPasses(3);
    EXPECT_EQ(calls->Count("keepAlive:5"), 3u);
}

TEST_F(WrapperKeepAliveTest, FailedStatusReadIsLoggedAndNothingSent) {
    MakeKeptAlive(1, 600);
    scanner->readResult = 2;
    Open(1);
    WaitPasses(1);
    EXPECT_EQ(calls->Count("keepAlive:1"), 0u);
    std::lock_guard<std::mutex> lk(env.logMutex);
    EXPECT_NE(std::find(env.logLines.begin(), env.logLines.end(), "1 E:  Error: ReadNrSecondsBeforeSleep failed"),
              env.logLines.end());
}

TEST_F(WrapperKeepAliveTest, CloseLibEndsTheThreadAtOnce) {
    MakeKeptAlive(1, 600);
    Open(1);
    WaitPasses(1);
    EXPECT_TRUE(wrapper->KeepAliveRunning());
    wrapper->scanCloseLib();
    EXPECT_FALSE(wrapper->KeepAliveRunning());
    EXPECT_TRUE(WaitFor([] { return CScannerWrapper::KeepAliveThreadsAlive() == 0; }));
    // A later open starts it again.
    Open(1);
    WaitPasses(2);
}

// The library closes under the API lock while the thread waits for that
// lock: the close cannot wait for it there, and the library's close waits
// for it once the lock is let go. No thread is left when that returns.
TEST_F(WrapperKeepAliveTest, CloseLibUnderTheApiLockLeavesNoThreadOnceTheLockIsLetGo) {
    const size_t before = ThreadsOfThisProcess();
    MakeKeptAlive(1, 600);
    Open(1);
    WaitPasses(1);
    env.lock.Lock();
    clock.clock().Advance(kKeepAlivePeriodMs);  // next pass: blocks on the API lock
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wrapper->scanCloseLib();
    EXPECT_FALSE(wrapper->KeepAliveRunning());
    env.lock.Unlock();
    CScannerWrapper::JoinStoppedKeepAlive();
    EXPECT_EQ(CScannerWrapper::KeepAliveThreadsAlive(), 0) << "ended before the close returned";
    // Joined: the kernel takes a thread's entry out of /proc/self/task a
    // moment after its join has returned.
    EXPECT_TRUE(WaitFor([&] { return ThreadsOfThisProcess() == before; })) << "and joined";
}

TEST_F(WrapperKeepAliveTest, CloseLibWithoutTheApiLockJoinsTheThreadAtOnce) {
    const size_t before = ThreadsOfThisProcess();
    MakeKeptAlive(1, 600);
    Open(1);
    WaitPasses(1);
    wrapper->scanCloseLib();
    EXPECT_EQ(CScannerWrapper::KeepAliveThreadsAlive(), 0);
    EXPECT_TRUE(WaitFor([&] { return ThreadsOfThisProcess() == before; }));
}

TEST_F(WrapperKeepAliveTest, SwitchesKeepTheThreadFromRunning) {
    env.scanningApp = true;
    Open(1);
    EXPECT_FALSE(wrapper->KeepAliveRunning());
    env.scanningApp = false;
    env.dataProcessing = false;
    Open(1);
    EXPECT_FALSE(wrapper->KeepAliveRunning());
    env.dataProcessing = true;
    Open(1);
    WaitPasses(1);
    env.dataProcessing = false;  // noticed at the next pass
    clock.clock().Advance(kKeepAlivePeriodMs);
    EXPECT_TRUE(WaitFor([&] { return !wrapper->KeepAliveRunning(); }));
}

// The thread is stopped and never touches the wrapper again before it is
// deleted, also when it is waiting for the API lock that the deleting thread holds.
TEST_F(WrapperKeepAliveTest, DeleteUnderTheApiLockWhileTheThreadWaitsForIt) {
    MakeKeptAlive(1, 600);
    Open(1);
    WaitPasses(1);
    calls->Take();
    env.lock.Lock();
    clock.clock().Advance(kKeepAlivePeriodMs);  // next pass: blocks on the API lock
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wrapper.reset();  // must neither deadlock nor leave the thread a dangling wrapper
    EXPECT_TRUE(calls->deleted);
    env.lock.Unlock();
    EXPECT_TRUE(WaitFor([] { return CScannerWrapper::KeepAliveThreadsAlive() == 0; }));
    auto after = calls->Take();
    EXPECT_TRUE(after.empty()) << after.front();
}

TEST_F(WrapperKeepAliveTest, DeleteJoinsTheThread) {
    MakeKeptAlive(1, 600);
    Open(1);
    WaitPasses(1);
    wrapper.reset();
    EXPECT_TRUE(calls->deleted);
    EXPECT_TRUE(WaitFor([] { return CScannerWrapper::KeepAliveThreadsAlive() == 0; }));
}

// Another process of the user answers the keep-alive question with "no".
TEST_F(WrapperKeepAliveTest, OtherProcessDeniesTheKeepAlive) {
    int ready[2];
    int stop[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    pid_t child = ::fork();
    if (child == 0) {
        int asked = 0;
        {
            plat::LocalQueryListener listener(kKeepAliveQueryTopic, [&](const plat::LocalQuery& q) {
                asked += q.lParam == 100 ? 1 : 0;  // API handle of scanner 1 (fake map: n + 99)
                return false;
            });
            char c = listener.IsListening() ? 1 : 0;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(stop[0], &c, 1);
        }
        ::_exit(asked > 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    MakeKeptAlive(1, 600);
    Open(1);
    WaitPasses(1);
    EXPECT_EQ(calls->Count("scanRead:1"), 1u);
    EXPECT_EQ(calls->Count("keepAlive:1"), 0u);
    (void)!::write(stop[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The listener is gone: the next pass sends again.
    clock.clock().Advance(kKeepAlivePeriodMs);
    WaitPasses(2);
    EXPECT_EQ(calls->Count("keepAlive:1"), 1u);
    for (int fd : {ready[0], ready[1], stop[0], stop[1]})
        ::close(fd);
}

// While the other processes are asked the API lock is free: a client may
// close the scanner then, and open it again (or another scanner that now has
// the number). The keep-alive then waits for the next pass.
TEST_F(WrapperKeepAliveTest, ScannerClosedWhileTheOtherProcessesWereAsked) {
    struct Row {
        const char* what;
        bool reopen;
    };
    for (const Row& row : {Row{"closed", false}, Row{"closed and opened again", true}}) {
        SCOPED_TRACE(row.what);
        wrapper = std::make_unique<CScannerWrapper>(scanner = new RecordingScanner(calls), &env);
        calls->Take();
        MakeKeptAlive(1, 600);
        int asked = 0;
        // Runs on the keep-alive thread between its two turns at the API lock.
        wrapper->SetKeepAliveQuery([&](int) {
            if (asked++ == 0) {
                std::lock_guard<CThreadLock> api(env.lock);
                env.R(1).openCount = 0;
                ++env.R(1).closes;
                if (row.reopen)
                    env.R(1).openCount = 1;
            }
            return plat::kLocalQueryGranted;
        });
        Open(1);
        WaitPasses(1);
        EXPECT_EQ(calls->Count("scanRead:1"), 1u);
        EXPECT_EQ(calls->Count("keepAlive:1"), 0u);
        if (row.reopen) {
            // The scanner now open is kept alive from the next pass on.
            clock.clock().Advance(kKeepAlivePeriodMs);
            WaitPasses(2);
            EXPECT_EQ(calls->Count("keepAlive:1"), 1u);
        }
        wrapper.reset();
        ASSERT_TRUE(WaitFor([] { return CScannerWrapper::KeepAliveThreadsAlive() == 0; }));
        env.R(1) = FakeRecord{};
    }
}

TEST_F(WrapperTest, SendKeepAliveOnlyForOpenScannersThatWantIt) {
    wrapper->SendKeepAlive(1);
    env.R(1).confMgr = env.R(1).keepAlive = true;
    wrapper->SendKeepAlive(1);
    EXPECT_TRUE(calls->Take().empty());
    env.R(1).openCount = 2;
    wrapper->SendKeepAlive(1);
    EXPECT_EQ(calls->Take(), (std::vector<std::string>{"scanSend:1", "keepAlive:1"}));
}

}  // namespace

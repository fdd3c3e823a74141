// The worker on its own thread against the scripted scanner: the scan set-up,
// the leave rules of a pass (stop, restart, set-up again, a read error), the
// refusal of scanners with more than four cameras, requests answered by the
// running thread and the camera choice applied at the top of a pass.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WorkerRig.h"
#include "calport/CalportRecords.h"

namespace {
using namespace lensguide;
using workertest::WorkerTest;

// Every wait of the worker counts here; a test waits for the worker's own
// progress, never for time.
std::atomic<int> g_waits{0};
void CountingPace(int) { g_waits.fetch_add(1); std::this_thread::yield(); }

class ThreadTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        SetPaceForTesting(&CountingPace);
        // A colour scanner 1 inch wide (1200 / 1200) at 100 dpi.
        m_scanner.pages[0xC1][85] = 1;
        m_scanner.pages[0xC1][8] = 1;
        m_scanner.pages[0xC1][30] = 1200 >> 8;
        m_scanner.pages[0xC1][31] = 1200 & 0xFF;
        m_scanner.pages[0xC3][11] = 100;
        m_scanner.pages[0xC1][66] = 8 + 40;  // the window descriptor's length + 8
        m_scanner.lastRead[0] = {0, qlntest::Bytes(300, 80)};
        m_param.object = &m_worker;
        m_param.running = 1;
        // The commands are recorded on the worker's thread: the test counts
        // the scan starts through the hook, never reading the record while
        // the thread runs.
        m_scanner.onCommand = [this](const qlntest::Command& c) {
            if (c.op == "scan")
                m_scans.fetch_add(1);
        };
    }
    void Start()
    {
        m_thread = std::thread([this] { CCameraAdjustment_Thread::CameraAdjustmentThreadProc(&m_param); });
    }
    bool ParamRunning() { return std::atomic_ref<int32_t>(m_param.running).load() != 0; }
    // Spins until cond holds or the thread ended; false when it ended first.
    template <typename Cond>
    bool WaitFor(Cond cond)
    {
        while (!cond()) {
            if (!ParamRunning())
                return cond();
            std::this_thread::yield();
        }
        return true;
    }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void TearDown() override
    {
        m_worker.m_bStop.store(true);
        Join();
        WorkerTest::TearDown();
    }
    ScannerThreadParameter m_param;
    std::thread m_thread;
    std::atomic<int> m_scans{0};
};

TEST_F(ThreadTest, StopEndsTheThreadAndClearsBothRunningFlags)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return m_worker.m_iLinesReceived.load() >= 3; }));
    EXPECT_TRUE(m_worker.m_bRunning.load());
    m_worker.m_bStop.store(true);
    Join();
    EXPECT_FALSE(m_worker.m_bRunning.load());
    EXPECT_FALSE(ParamRunning());
    EXPECT_EQ(m_scans.load(), 1);
}

TEST_F(ThreadTest, TheRunningThreadAnswersARequest)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return m_worker.m_bRunning.load(); }));
    SetStatus(48);
    m_worker.SetRequest(7);
    ASSERT_TRUE(WaitFor([&] { return m_worker.m_iAnswer[0].load(std::memory_order_acquire) != 0; }));
    EXPECT_EQ(m_worker.m_iAnswer[0].load(), KESTRO_ANSWER_PAPER_READY);
    // The camera choice of the GUI side reaches the scan at the next pass.
    m_worker.SetCamera(1);
    ASSERT_TRUE(WaitFor([&] { return m_worker.GetCamera() == 1; }));
}

TEST_F(ThreadTest, SetUpAtTheEndOfAPassSetsTheScanUpAgainInTheSameThread)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return m_worker.m_iLinesReceived.load() >= 2; }));
    m_worker.m_bSetUpScan.store(true);
    ASSERT_TRUE(WaitFor([&] { return m_scans.load() >= 2; }));
    EXPECT_TRUE(ParamRunning());
}

TEST_F(ThreadTest, RestartAloneStopsTheScanAndEndsTheThread)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return m_worker.m_iLinesReceived.load() >= 2; }));
    m_worker.m_bRestartScan.store(true);
    Join();
    EXPECT_FALSE(ParamRunning());
    EXPECT_FALSE(m_worker.m_bRestartScan.load());
    EXPECT_EQ(m_scans.load(), 1);
}

TEST_F(ThreadTest, AFailingFirstReadEndsTheThreadAndDropsTheRunningFlag)
{
    // A handle the library does not know (-1): its first read fails with
    // the library's error, the pass ends and so does the thread.
    m_s.AttachHandle(-1);
    m_scanner.lastRead[0] = {-5, {}};
    Start();
    Join();
    EXPECT_FALSE(ParamRunning());
    EXPECT_EQ(m_worker.m_iReadResult.load(), -5);
    EXPECT_FALSE(m_worker.m_bRunning.load());
    EXPECT_EQ(m_worker.m_iLinesReceived.load(), 0);
}

TEST_F(ThreadTest, AScannerOfFiveCamerasIsRefused)
{
    SetCameras(5);
    Start();
    Join();
    EXPECT_FALSE(ParamRunning());
    EXPECT_EQ(m_scans.load(), 0);
    EXPECT_TRUE(Logged("at most four cameras"));
}

TEST_F(ThreadTest, HoldAndPauseKeepTheWorkerBetweenPasses)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return m_worker.m_bRunning.load(); }));
    m_worker.m_bPauseRequest.store(true);
    ASSERT_TRUE(WaitFor([&] { return m_worker.m_bPaused.load(); }));
    const int lines = m_worker.m_iLinesReceived.load();
    const int waits = g_waits.load();
    ASSERT_TRUE(WaitFor([&] { return g_waits.load() > waits + 5; }));
    EXPECT_EQ(m_worker.m_iLinesReceived.load(), lines);
    m_worker.m_bPaused.store(false);
    ASSERT_TRUE(WaitFor([&] { return m_worker.m_iLinesReceived.load() > lines; }));
}

}  // namespace

// The worker on its own thread against the scripted scanner: the scan set-up,
// the leave rules of a pass (stop, restart, set-up again, a read error), the
// refusal of scanners with more than four cameras, requests answered by the
// running thread and the camera choice applied at the top of a pass.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PaperWaitStops.h"
#include "WorkerRig.h"
#include "calport/CalportRecords.h"
#include "errors/ErrorTables.h"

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

// A pipeline scanner with the lens correction waits for its paper before the
// correction table is selected: a cancel or a lost scanner at either wait
// ends the measuring before its scan, with the stop as the read result the
// page reports, and the running flag down.
TEST_F(ThreadTest, ACancelOrALostScannerAtTheCorrectionTablesPaperWaitEndsTheMeasuring)
{
    m_scanner.pages[0xC1][124] = 1;
    m_scanner.pages[0xC1][86] = 1;
    m_s.ClearInquiryPages();
    m_s.AttachHandle(100);
    // A scan begun after the stop is the fault; the worker is stopped there
    // so that the test ends and tells it.
    m_scanner.onCommand = [this](const qlntest::Command& c) {
        if (c.op == "scan") {
            m_scans.fetch_add(1);
            m_worker.m_bStop.store(true);
        }
    };
    constexpr int kConnectionLost = -1005;
    for (const int wait : {1, 2})
        for (const qlntest::PaperWaitStop how : {qlntest::PaperWaitStop::Lost, qlntest::PaperWaitStop::Cancel}) {
            const bool lost = how == qlntest::PaperWaitStop::Lost;
            SCOPED_TRACE(std::string(lost ? "lost" : "cancel") + " at wait " + std::to_string(wait));
            m_scanner.lastRead[0x80 << 16] = {0, qlntest::StatusRecord(4, 0x30)};
            m_worker.m_bSetUpScan.store(true);
            m_worker.m_bStop.store(false);
            m_param.running = 1;
            const qlntest::PaperWaitOutcome o = qlntest::RunWithPaperWaitStop(m_scanner, m_s, wait, how, [&] {
                CCameraAdjustment_Thread::CameraAdjustmentThreadProc(&m_param);
                return m_worker.m_iReadResult.load();
            });
            EXPECT_EQ(o.result, lost ? kConnectionLost : static_cast<int>(ToQlnResult(120)));
            EXPECT_EQ(o.workAfterStop, "");
            EXPECT_FALSE(m_worker.m_bRunning.load());
            EXPECT_FALSE(ParamRunning());
            EXPECT_EQ(m_worker.m_iLinesReceived.load(), 0);
        }
    EXPECT_EQ(m_scans.load(), 0);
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

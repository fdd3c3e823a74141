/*
 * Runs the line barrier, partly with real threads, and checks the averages, the lead of the
 * workers, leaving and refused indexes. Outcomes are read from the return values and the progress
 * counts. A meeting that never completes would hang the test rather than fail it, since
 * SyncLineResults waits without a time limit.
 */
#include "pipeline/live/line_barrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using LiveStitching::LeaveLineBarrier;
using LiveStitching::SyncLineResults;
using LiveStitching::tLineBarrier;
using LiveStitching::tLineResult;

namespace {

TEST(LineBarrier, AveragesTheTwentyFiveEntriesAfterTheAveragingWorker) {
    tLineBarrier b;
    // A lone worker that is also M waits for nobody, so the meeting can run on the test's own
    // thread.
    b.Setup(1, 0, 26, 1);
    for (int slot = 0; slot < 26; ++slot) {
        for (int i = 0; i < 2; ++i) {
            b.Entry(slot)[i].a = slot == 0 ? 1000.f : static_cast<float>(slot);
            b.Entry(slot)[i].b = static_cast<float>(2 * slot);
            b.Entry(slot)[i].flag = static_cast<uint8_t>(slot);
        }
    }
    tLineResult out[2];
    ASSERT_TRUE(SyncLineResults(b, 0, out));
    // 1 to 25 add up to 325, and 325 / 25 = 13; the 1000 in slot 0 would raise the mean if it were
    // read.
    EXPECT_FLOAT_EQ(out[0].a, 13.f);  // slots 1 .. 25, slot 0 left out
    EXPECT_FLOAT_EQ(out[1].b, 26.f);
    EXPECT_EQ(out[0].flag, 13);
    EXPECT_EQ(b.progress[0], 1);
}

TEST(LineBarrier, NoWorkerRunsMoreThanOneLineAheadOfTheAveragingWorker) {
    constexpr int kWorkers = 4, kLines = 300;
    tLineBarrier b;
    b.Setup(kWorkers, 1, 30, 2);
    std::atomic<bool> violated{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            tLineResult out[4];
            for (int line = 0; line < kLines; ++line) {
                ASSERT_TRUE(SyncLineResults(b, w, out));
                std::lock_guard<std::mutex> lock(b.mutex);
                // Other threads may have moved on since the call returned, but M's count only
                // grows, so the comparison still holds.
                if (b.progress[static_cast<size_t>(w)] > b.progress[1])  // worker 1 averages
                    violated = true;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(violated);
    for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(b.progress[static_cast<size_t>(w)], kLines);
}

// A failing worker leaves the barrier: the others finish their lines, and
// when the averaging worker fails the others are woken and told so.
TEST(LineBarrier, AFailingWorkerLeavesAndWakesTheOthers) {
    {
        tLineBarrier b;
        b.Setup(3, 0, 30, 1);
        std::thread failing([&] {
            tLineResult out[2];
            ASSERT_TRUE(SyncLineResults(b, 2, out));
            // Its count stays at 1. Were its mask bit still set, M would wait for good once its
            // own count reached 2.
            LeaveLineBarrier(b, 2);  // fails after its first line
        });
        std::thread other([&] {
            tLineResult out[2];
            for (int i = 0; i < 50; ++i) ASSERT_TRUE(SyncLineResults(b, 1, out));
        });
        tLineResult out[2];
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(SyncLineResults(b, 0, out));
        failing.join();
        other.join();
        EXPECT_EQ(b.progress[0], 50);
    }
    {
        tLineBarrier b;
        b.Setup(3, 0, 30, 1);
        std::vector<std::thread> waiting;
        std::atomic<int> refused{0};
        for (int w = 1; w < 3; ++w)
            waiting.emplace_back([&, w] {
                tLineResult out[2];
                if (!SyncLineResults(b, w, out))
                    ++refused;
            });
        // M never meets the others, so they cannot pass; the result is the same whether a thread
        // is already waiting or calls later.
        LeaveLineBarrier(b, 0);
        for (auto& t : waiting) t.join();
        EXPECT_EQ(refused, 2);
        EXPECT_FALSE(SyncLineResults(b, 1, nullptr));
    }
}

TEST(LineBarrier, WorkerOutsideTheRecordIsRefused) {
    tLineBarrier b;
    b.Setup(2, 0, 30, 1);
    tLineResult out[2];
    // Refused before any wait, so this does not block although no other worker is running.
    EXPECT_FALSE(SyncLineResults(b, 2, out));
    EXPECT_FALSE(SyncLineResults(b, -1, out));
}

}  // namespace

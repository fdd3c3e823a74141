#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "pipeline/base/shared_memory.h"
#include "pipeline/buffers/buffer_system.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "pipral_test_support.h"

using pipral::testing::CapturedLog;

TEST(PipralBufferSystem, EmptyPoolCreatesNoSemaphores) {
    CBufferSystem pool(&g_PipralLog, "Empty");
    pool.Init(false, 0, 100);
    pool.Reset();
    EXPECT_FALSE(pool.FreeSemaphore().IsCreated());
    EXPECT_EQ(pool.AllocateWriteBufferWait(0), nullptr);
    EXPECT_EQ(pool.AllocateReadBufferWait(0, 0), nullptr);
}

TEST(PipralBufferSystem, RingOrderAndWaitingWriter) {
    plat::ScopedManualClock clock;
    CapturedLog log(4);
    CBufferSystem pool(&g_PipralLog, "Ring");
    pool.Init(false, 10, 64);
    pool.Reset();
    const std::string pid = std::to_string(plat::CurrentProcessId());
    EXPECT_EQ(pool.FreeSemaphore().Name(),
              "FreeBuffersSemaphore_BufferSystem_" + std::to_string(pool.ID()) + "_" + pid);
    EXPECT_EQ(log.Count("m_SemaphoreFreeBuffers: m_InitialCountFreeBuffers: 10"), 1u);
    for (int i = 0; i < 10; ++i) {
        tBuffer* b = pool.AllocateWriteBufferWait(0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b, &pool.Buffers()[i]);
        EXPECT_EQ(int{b->Nr}, i);
        EXPECT_EQ(int{b->UsedExposuresPerLine}, -1);
        b->lNrUsed = i + 1;
        pool.SubmitWriteBuffer();
    }
    EXPECT_EQ(pool.MaxDifference(), 10);
    // The eleventh waits: a bounded wait comes back empty after its time.
    const uint64_t before = clock.clock().NowMs();
    EXPECT_EQ(pool.AllocateWriteBufferWait(500), nullptr);
    EXPECT_EQ(clock.clock().NowMs(), before + 500);
    tBuffer* r = pool.AllocateReadBuffer(0);
    ASSERT_EQ(r, &pool.Buffers()[0]);
    EXPECT_EQ(int{r->lNrUsed}, 1);
    pool.SubmitReadBuffer();
    tBuffer* again = pool.AllocateWriteBufferWait(0);
    ASSERT_EQ(again, &pool.Buffers()[0]);
    EXPECT_EQ(int{again->Nr}, 10);
    EXPECT_EQ(log.Count("ERROR ---"), 0u);
}

TEST(PipralBufferSystem, ReaderWaitsBoundedWhenNothingIsFilled) {
    plat::ScopedManualClock clock;
    CBufferSystem pool(&g_PipralLog, "Reader");
    pool.Init(false, 2, 16);
    pool.Reset();
    EXPECT_EQ(pool.AllocateReadBufferWait(0, 1000), nullptr);
    // A failed wait does not move the reader: the first buffer is still the next.
    ASSERT_NE(pool.AllocateWriteBufferWait(0), nullptr);
    pool.SubmitWriteBuffer();
    EXPECT_EQ(pool.AllocateReadBufferWait(0, 1000), &pool.Buffers()[0]);
}

TEST(PipralBufferSystem, SequenceMismatchIsLoggedAndTheBufferStillUsed) {
    CapturedLog log(1);
    CBufferSystem pool(&g_PipralLog, "Seq");
    pool.Init(false, 4, 16);
    pool.Reset();
    tBuffer* w = pool.AllocateWriteBuffer();
    w->Nr = 7;  // damaged by a writer
    pool.SubmitWriteBuffer();
    EXPECT_EQ(log.Count("ERROR --- m_pBuffer[m_CurrentWrite].Nr: 7, m_LastWriteNr: 0\n"), 1u);
    tBuffer* r = pool.AllocateReadBuffer(0);
    EXPECT_EQ(r, w);
    EXPECT_EQ(log.Count("ERROR --- m_pBuffer[m_CurrentRead].Nr: 7, m_LastReadNr: 0\n"), 1u);
    // Without the line prefix.
    EXPECT_EQ(log.Text().find("ERROR ---") == 0 || log.Text().find("\nERROR ---") != std::string::npos, true);
}

TEST(PipralBufferSystem, OneProducerOneConsumerAcrossThreadsInOrder) {
    CapturedLog log(1);
    CBufferSystem pool(&g_PipralLog, "Threads");
    pool.Init(false, 5, 64);
    pool.Reset();
    constexpr int kCount = 5000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            tBuffer* b = pool.AllocateWriteBufferWait(60000);
            if (!b)
                return;
            std::memcpy(b->pData, &i, sizeof i);
            b->lNrUsed = sizeof i;
            b->bLastBuffer = i == kCount - 1;
            pool.SubmitWriteBuffer();
        }
    });
    int expected = 0;
    bool last = false;
    while (!last) {
        tBuffer* b = pool.AllocateReadBufferWait(0, 60000);
        ASSERT_NE(b, nullptr);
        int value;
        std::memcpy(&value, b->pData, sizeof value);
        EXPECT_EQ(value, expected);
        EXPECT_EQ(int{b->Nr}, expected);
        ++expected;
        last = b->bLastBuffer;
        pool.SubmitReadBuffer();
    }
    producer.join();
    EXPECT_EQ(expected, kCount);
    EXPECT_EQ(pool.FillDifference(), 0);
    EXPECT_GE(pool.MaxDifference(), 1);
    EXPECT_EQ(log.Count("ERROR ---"), 0u);
}

TEST(PipralBufferSystem, ReallocationWarningAndSharedBuffersStay) {
    CapturedLog log(0);
    CSharedMemory shared(1 << 20, "PoolArea");
    {
        CBufferSystem pool(&g_PipralLog, "Pool");
        pool.SetSharedMemory(&shared);
        pool.Init(false, 3, 100000);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(shared.Contains(pool.Buffers()[i].pData)) << i;
        pool.SetSize(3, 100000);  // the same names give the same blocks
        EXPECT_EQ(log.Count("*** WARNING in CBufferSystem::SetSize. Reallocation"), 1u);
        pool.SetSize(2, 1000);  // a known name keeps its larger block
        EXPECT_TRUE(shared.Contains(pool.Buffers()[0].pData));
        EXPECT_EQ(log.Count("Reallocation"), 2u);
        pool.SetSize(2, 1000);  // buffers below 65536 bytes: no warning
        EXPECT_EQ(log.Count("Reallocation"), 2u);
        CBufferSystem small(&g_PipralLog, "Small");
        small.SetSharedMemory(&shared);
        small.Init(false, 2, 1000);  // new small names come from the heap
        EXPECT_FALSE(shared.Contains(small.Buffers()[0].pData));
    }
    // The pool is gone; its blocks in the area are still there.
    unsigned char* block = shared.GetMemory(100000, "Pool0");
    EXPECT_TRUE(shared.Contains(block));
    std::memset(block, 0, 100000);
}

namespace {
// The record is packed: its pointer is read by value, never bound.
unsigned char* DataOf(const tBuffer* b) {
    unsigned char* p = b->pData;
    return p;
}
}  // namespace

// The chain's line limit twice in a row (every measuring scan limits the
// pool): the first saves 9 and keeps 9 records, the second saves 1; the
// records of the first are all freed (under the leak checker a lost block
// fails the run), and the pool still works with its one buffer.
TEST(PipralBufferSystem, ALimitAfterALimitFreesEveryRecordOfTheArray) {
    CBufferSystem pool(&g_PipralLog, "Limit");
    pool.Init(false, 9, 4096);
    pool.SetSavedNrBuffers(pool.NrBuffers());
    pool.SetSize(1, pool.BufferSize());
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(pool.OwnBlock(i), nullptr) << i;
    pool.SetSavedNrBuffers(pool.NrBuffers());
    pool.SetSize(1, pool.BufferSize());
    EXPECT_EQ(pool.SavedNrBuffers(), 1);
    EXPECT_NE(pool.OwnBlock(0), nullptr);
    EXPECT_EQ(pool.OwnBlock(1), nullptr);
    pool.Reset();
    tBuffer* b = pool.AllocateWriteBufferWait(0);
    ASSERT_NE(b, nullptr);
    std::memset(DataOf(b), 0x5A, 4096);
}

TEST(PipralBufferSystem, ExchangeLendsTheCurrentBuffersMemoryUntilTheBlocksAreReturned) {
    CBufferSystem pool(&g_PipralLog, "Exchange");
    pool.Init(false, 2, 64);
    pool.Reset();
    // The caller's own block; `block` is the one it holds.
    std::unique_ptr<unsigned char[]> mine(new unsigned char[64]);
    std::memset(mine.get(), 7, 64);
    unsigned char* block = mine.get();
    tBuffer* w = pool.AllocateWriteBufferWait(0);
    ASSERT_NE(w, nullptr);
    unsigned char* const former = w->pData;
    EXPECT_FALSE(pool.ExchangeWriteBlock(w, block, 64));  // not allowed yet
    pool.AllowExchange(true);
    // Refused, and nothing changes: another capacity, no block, a buffer
    // that is not the current one, the reader's side.
    EXPECT_FALSE(pool.ExchangeWriteBlock(w, block, 63));
    unsigned char* none = nullptr;
    EXPECT_FALSE(pool.ExchangeWriteBlock(w, none, 64));
    EXPECT_FALSE(pool.ExchangeWriteBlock(&pool.Buffers()[1], block, 64));
    EXPECT_FALSE(pool.ExchangeReadBlock(w, block, 64));
    tBuffer outside = *w;
    EXPECT_FALSE(pool.ExchangeWriteBlock(&outside, block, 64));
    EXPECT_EQ(DataOf(w), former);
    EXPECT_EQ(block, mine.get());
    // Taken: the reader finds the block with what was written into it.
    ASSERT_TRUE(pool.ExchangeWriteBlock(w, block, 64));
    EXPECT_EQ(block, former);
    w->lNrUsed = 64;
    pool.SubmitWriteBuffer();
    tBuffer* r = pool.AllocateReadBufferWait(0, 0);
    ASSERT_EQ(r, w);
    EXPECT_EQ(DataOf(r), mine.get());
    EXPECT_EQ(r->pData[63], 7);
    // The reader's current buffer goes the same way.
    ASSERT_TRUE(pool.ExchangeReadBlock(r, block, 64));
    EXPECT_EQ(block, mine.get());
    EXPECT_EQ(DataOf(r), former);
    ASSERT_TRUE(pool.ExchangeReadBlock(r, block, 64));
    pool.SubmitReadBuffer();
    // Given back: every buffer has its own block, the caller its own.
    pool.ReturnBlocks();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(DataOf(&pool.Buffers()[i]), pool.OwnBlock(i)) << i;
    EXPECT_EQ(DataOf(&pool.Buffers()[0]), former);
}

TEST(PipralBufferSystem, BlocksOfASharedAreaComeBackToTheirNamesAfterAnExchange) {
    CSharedMemory shared(1 << 20, "ExchangeArea");
    CBufferSystem pool(&g_PipralLog, "InArea");
    pool.SetSharedMemory(&shared);
    pool.Init(false, 2, 100000);
    pool.AllowExchange(true);
    pool.Reset();
    unsigned char* const named = DataOf(&pool.Buffers()[0]);
    ASSERT_TRUE(shared.Contains(named));
    std::unique_ptr<unsigned char[]> mine(new unsigned char[100000]);
    unsigned char* block = mine.get();
    tBuffer* w = pool.AllocateWriteBufferWait(0);
    ASSERT_TRUE(pool.ExchangeWriteBlock(w, block, 100000));
    EXPECT_EQ(block, named);
    // Sized again: the pool takes its blocks back first, so the names give
    // every buffer its own block and the heap block is never freed by it.
    pool.SetSize(2, 100000);
    EXPECT_EQ(DataOf(&pool.Buffers()[0]), named);
    EXPECT_NE(DataOf(&pool.Buffers()[1]), named);
}

TEST(PipralNamedSemaphore, CountsAndMaximum) {
    plat::ScopedManualClock clock;
    CNamedSemaphore s;
    EXPECT_FALSE(s.Wait(0));
    EXPECT_FALSE(s.Release());
    ASSERT_TRUE(s.Create(1, 2, "name"));
    EXPECT_TRUE(s.Wait(0));
    EXPECT_FALSE(s.Wait(10));
    EXPECT_TRUE(s.Release());
    EXPECT_TRUE(s.Release());
    EXPECT_FALSE(s.Release());  // past the maximum
    EXPECT_EQ(s.Count(), 2);
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(s.Name(), "");
    EXPECT_FALSE(s.Close());
}

TEST(PipralBufferSystem, StopPathWakesBlockedProducerAndConsumer) {
    CBufferSystem pool(&g_PipralLog, "Stop");
    pool.Init(false, 1, 16);
    pool.Reset();
    ASSERT_NE(pool.AllocateWriteBuffer(), nullptr);  // the only buffer is taken
    tBuffer* writer = reinterpret_cast<tBuffer*>(1);
    tBuffer* reader = reinterpret_cast<tBuffer*>(1);
    std::thread w([&] { writer = pool.AllocateWriteBuffer(); });
    std::thread r([&] { reader = pool.AllocateReadBuffer(0); });
    pool.Abort();
    w.join();
    r.join();
    EXPECT_EQ(writer, nullptr);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(pool.AllocateReadBufferWait(0, 0), nullptr);
    // A reset makes the pool usable again.
    pool.Reset();
    EXPECT_NE(pool.AllocateWriteBufferWait(0), nullptr);
}

/*
 * Pushes raw scanner buffers through the line-cutting and buffer-packing stages and checks what a
 * client reads at the far end: line bytes, buffer sizes and the codes on the closing buffer. In
 * the one-processor set-up a single Process call on the first stage drives both stages on the
 * test's own thread. The two-thread chain is fed through a raw pool instead, and its results come
 * back while the feed is still running. A raw buffer flagged as last normally ends a scan, and
 * ReadAll drains the end pool until that flag comes out. The one-processor tests feed the whole
 * scan before they read, so their end pool needs room for the entire result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "lowlevel/pipedriver/raw_feed.h"
#include "platform/clock.h"
#include "pipeline/calc/make_lines.h"
#include "pipral_test_support.h"
#include "recording_unit.h"
#include "two_stage_chain.h"

using pipral::CImPar;
using pipral::testing::CapturedLog;
using pipral::testing::CFakeScannerData;
using pipral::testing::CTwoThreadChain;
using pipral::testing::MakeImPar;

namespace {

// A copy of one end-pool buffer, so the checks can run after the pool has taken the original back
// and reused its memory.
struct ClientBuffer {
    std::vector<unsigned char> data;
    bool last;
    int32_t returnVal, errVal;
};

// Reads the end pool until the last buffer (bounded: a missing end fails the test).
std::vector<ClientBuffer> ReadAll(CBufferSystem& end) {
    std::vector<ClientBuffer> out;
    for (;;) {
        tBuffer* b = end.AllocateReadBufferWait(0, CTwoThreadChain::kWaitMs);
        if (!b) {
            ADD_FAILURE() << "no last buffer";
            // The result may be empty here, so callers assert on its size before they use back().
            return out;
        }
        // Copies lNrUsed bytes rather than the buffer's capacity, so an empty last buffer gives an
        // empty vector. The copy has to come before SubmitReadBuffer, which gives the memory back
        // for writing.
        out.push_back({std::vector<unsigned char>(b->pData, b->pData + b->lNrUsed), b->bLastBuffer, b->ReturnVal,
                       b->ErrVal});
        end.SubmitReadBuffer();
        if (out.back().last)
            return out;
    }
}

// Both stages in one processor: MakeLines -> MakeBuffers -> end pool.
struct OneProcessor {
    // endBuffers is the number of client buffers in the end pool and endSize the bytes each one
    // holds.
    OneProcessor(CImPar params, int endBuffers, int endSize)
        : data(1000), first(&g_PipralLog), last(&g_PipralLog), end(&g_PipralLog, "End1P") {
        first.SetNext(&last);
        last.SetNext(&end);
        end.Init(false, endBuffers, endSize);
        end.Reset();
        first.Init(&data, false, false, false, 1, false, eRegular);
        last.Init(&data, false, false, false, 1, false, eRegular);
        // Set-up is called on the first stage alone, so the links to the second stage and the pool
        // must already be in place. A constructor cannot use the fatal ASSERT macros, so a failed
        // set-up is recorded and the test runs on.
        EXPECT_EQ(first.SetupForScan(params, nullptr), 0);
    }
    // Declared before the stages, which get its address in Init, so it is destroyed after them.
    CFakeScannerData data;
    CCalcMakeLines first;
    CCalcMakeBuffers last;
    CBufferSystem end;
};

}  // namespace

TEST(PipralMakeBuffers, PacksLinesAndEndsWithOneEmptyLastBuffer) {
    OneProcessor p(MakeImPar(10, 1, false), 40, 70);  // 7 lines per client buffer
    RawBuffer raw(100);
    for (int l = 0; l < 100; l += 10) {
        raw.Fill(10, 10, l);
        p.first.Process(&raw.buffer);
    }
    RawBuffer end(10);
    end.buffer.bLastBuffer = true;
    end.buffer.ReturnVal = 2;
    end.buffer.ErrVal = kErrValEndOfData;
    p.first.Process(&end.buffer);
    const std::vector<ClientBuffer> got = ReadAll(p.end);
    ASSERT_EQ(got.size(), 15u + 1u);  // 14 buffers of 7 lines, one of 2, the end
    std::vector<unsigned char> all;
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        EXPECT_FALSE(got[i].last);
        EXPECT_EQ(got[i].data.size() % 10, 0u);
        EXPECT_LE(got[i].data.size(), 70u);
        // The end's return value of 2 must not show up on a data buffer; it belongs to the closing
        // one.
        EXPECT_EQ(got[i].returnVal, 0);
        all.insert(all.end(), got[i].data.begin(), got[i].data.end());
    }
    // Asserted before the loop, which indexes up to 99 * 10 + 3 = 993.
    ASSERT_EQ(all.size(), 1000u);
    for (int l = 0; l < 100; ++l)
        EXPECT_EQ(all[static_cast<size_t>(l * 10 + 3)], static_cast<unsigned char>(l * 16 + 3)) << l;
    EXPECT_TRUE(got.back().last);
    EXPECT_TRUE(got.back().data.empty());
    EXPECT_EQ(got.back().returnVal, 2);
    EXPECT_EQ(got.back().errVal, kErrValEndOfData);
    EXPECT_EQ(p.last.NrLines(), 100);
}

// An end with no line before it gets new codes: 0 with the end-of-data code goes in, 57349 with
// error 0 comes out. Once lines have been delivered, as in the test above, the end's codes pass
// unchanged.
TEST(PipralMakeBuffers, NoDataEndsWithTheNoDataResult) {
    CapturedLog log(3);
    OneProcessor p(MakeImPar(10, 1, false), 4, 70);
    RawBuffer end(10);
    end.buffer.bLastBuffer = true;
    end.buffer.ReturnVal = 0;
    end.buffer.ErrVal = kErrValEndOfData;
    p.first.Process(&end.buffer);
    const std::vector<ClientBuffer> got = ReadAll(p.end);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].last);
    EXPECT_EQ(got[0].returnVal, 57349);
    EXPECT_EQ(got[0].errVal, 0);
    EXPECT_GE(log.Count("------------------------------ Scan is done in sw-scanner"), 1u);
}

TEST(PipralMakeBuffers, MaximumSizeLimitsClientBuffers) {
    OneProcessor p(MakeImPar(10, 1, false), 40, 1000);
    // The limit is set after the set-up but before the first line, and wins over the pool's 1000
    // bytes: ten lines of 10 bytes arrive as 30 + 30 + 30 + 10.
    p.last.SetMaxSize(30);
    RawBuffer raw(100);
    raw.Fill(10, 10);
    p.first.Process(&raw.buffer);
    RawBuffer end(10);
    end.buffer.bLastBuffer = true;
    p.first.Process(&end.buffer);
    const std::vector<ClientBuffer> got = ReadAll(p.end);
    ASSERT_EQ(got.size(), 4u + 1u);
    EXPECT_EQ(got[0].data.size(), 30u);
    EXPECT_EQ(got[3].data.size(), 10u);
    // The end buffer was given no codes here. Because lines were delivered, the result is 0 and
    // not the no-data value 57349.
    EXPECT_EQ(got.back().returnVal, 0);
}

TEST(PipralMakeBuffers, ExpectedHeightDropsExtraLines) {
    // The last argument is the expected height. Eight lines go in and five come out, 5 * 10 = 50
    // bytes; the three extra lines are dropped without an error and the end still arrives.
    OneProcessor p(MakeImPar(10, 1, false, 5), 10, 1000);
    RawBuffer raw(100);
    raw.Fill(8, 10);
    p.first.Process(&raw.buffer);
    RawBuffer end(10);
    end.buffer.bLastBuffer = true;
    p.first.Process(&end.buffer);
    const std::vector<ClientBuffer> got = ReadAll(p.end);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data.size(), 50u);
}

TEST(PipralMakeBuffers, LineLargerThanAClientBufferIsRefused) {
    OneProcessor p(MakeImPar(10, 1, false), 4, 5);
    RawBuffer raw(100);
    raw.Fill(1, 10);
    // A client buffer of 5 bytes cannot hold one line of 10. The packing stage runs inside the
    // first stage's Process, so its exception reaches this caller directly; with two threads a
    // failure shows up as codes on the last client buffer instead.
    EXPECT_THROW(p.first.Process(&raw.buffer), CPipralError);
}

TEST(PipralTwoThreads, RawBuffersReachTheClientInOrder) {
    CFakeScannerData data(2000);
    // 3-colour 16-bit lines of 300 pixels behind a right padding of 16 bytes.
    CTwoThreadChain chain(data, 6, 8 * 1824, 8, 6, 10 * 1800, true);
    // Padding has to be set before Setup, which works out the raw line length from it.
    chain.first.SetMinimumPadding(pipral::ePadding0, pipral::eRight, 16);
    chain.first.SetPaddingAlignment(pipral::ePadding0, pipral::eRight, 8);
    ASSERT_EQ(chain.Setup(MakeImPar(300, 3, true)), 0);
    const int I = chain.first.InputParameters().bytesPerLine;
    const int O = chain.first.OutputParameters().bytesPerLine;
    ASSERT_EQ(O, 1800);
    ASSERT_EQ(I, 1824);  // 1800 + 16 rounded up to the alignment, one more unit for the minimum
    chain.Start();
    std::vector<ClientBuffer> got;
    // 1600 lines need at least 160 client buffers, far more than the pool holds, so reading must
    // run alongside the feed. The vector is declared before the thread and belongs to it until the
    // join. A jthread joins in its destructor, so a fatal assertion that leaves the test early
    // does not terminate the program, and the bounded read lets that join finish.
    std::jthread reader([&] { got = ReadAll(chain.end); });
    constexpr int kBuffers = 200;
    for (int n = 0; n < kBuffers; ++n) {
        tBuffer* b = chain.raw.AllocateWriteBufferWait(CTwoThreadChain::kWaitMs);
        ASSERT_NE(b, nullptr);
        for (int l = 0; l < 8; ++l) {
            unsigned char* line = b->pData + l * I;
            const int number = n * 8 + l;
            std::memset(line, 0, static_cast<size_t>(I));
            std::memcpy(line, &number, sizeof number);
        }
        b->lNrUsed = 8 * I;
        chain.raw.SubmitWriteBuffer();
    }
    tBuffer* end = chain.raw.AllocateWriteBufferWait(CTwoThreadChain::kWaitMs);
    ASSERT_NE(end, nullptr);
    end->bLastBuffer = true;
    end->ErrVal = kErrValEndOfData;
    end->ReturnVal = 2;
    chain.raw.SubmitWriteBuffer();
    reader.join();
    chain.Join();
    ASSERT_FALSE(got.empty());
    int expected = 0;
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        ASSERT_EQ(got[i].data.size() % static_cast<size_t>(O), 0u);
        // Raw buffers hold 8 lines and client buffers up to 10, so a client buffer can span raw
        // buffers. The numbers must still rise by one across every border.
        for (size_t off = 0; off < got[i].data.size(); off += static_cast<size_t>(O)) {
            int number;
            std::memcpy(&number, got[i].data.data() + off, sizeof number);
            ASSERT_EQ(number, expected);
            ++expected;
        }
    }
    // The order check alone would not notice lines lost at the end of the scan; the total of 1600
    // does.
    EXPECT_EQ(expected, kBuffers * 8);
    EXPECT_TRUE(got.back().last);
    EXPECT_EQ(got.back().returnVal, 2);
    EXPECT_EQ(got.back().errVal, kErrValEndOfData);
}

// The exception is raised on a worker thread and cannot reach the test. No raw buffer is flagged
// as last here, so the closing buffer the reader gets, with return value 2 and error 39, comes
// from the failure itself.
TEST(PipralTwoThreads, FailingFirstStageEndsTheReaderWithAnError) {
    CapturedLog log(1);
    CFakeScannerData data(100);
    CTwoThreadChain chain(data, 4, 100, 4, 4, 100, false);
    ASSERT_EQ(chain.Setup(MakeImPar(10, 1, false)), 0);
    chain.Start();
    tBuffer* b = chain.raw.AllocateWriteBufferWait(CTwoThreadChain::kWaitMs);
    ASSERT_NE(b, nullptr);
    b->lNrUsed = 25;  // 2.5 lines
    chain.raw.SubmitWriteBuffer();
    b = chain.raw.AllocateWriteBufferWait(CTwoThreadChain::kWaitMs);
    ASSERT_NE(b, nullptr);
    b->lNrUsed = 20;  // the half line cannot be joined: the stage fails
    chain.raw.SubmitWriteBuffer();
    const std::vector<ClientBuffer> got = ReadAll(chain.end);
    chain.Join();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().last);
    EXPECT_EQ(got.back().returnVal, 2);
    EXPECT_EQ(got.back().errVal, 39);
    EXPECT_EQ(log.Count("Message:(m_NrRemainingBytes) > 0 && (i==0): not expected"), 1u);
}

TEST(PipralTwoThreads, ReaderOfAStalledChainComesBackUnderAManualClock) {
    plat::ScopedManualClock clock;
    CFakeScannerData data(100);
    CTwoThreadChain chain(data, 4, 100, 4, 4, 100, false);
    ASSERT_EQ(chain.Setup(MakeImPar(10, 1, false)), 0);
    // Nothing was started: the bounded read ends instead of hanging.
    EXPECT_EQ(chain.end.AllocateReadBufferWait(0, 5000), nullptr);
    // The clock reads 1000 before the wait, and the timed read uses up its full 5000 ms on it, so
    // no real time is spent.
    EXPECT_EQ(clock.clock().NowMs(), 1000u + 5000u);
}

TEST(PipralDriverFeed, RestartAndEndOfDataReachTheClient) {
    namespace feed = qln::lowlevel::pipedriver;
    OneProcessor p(MakeImPar(10, 1, false), 10, 100);
    RawBuffer raw(100);
    raw.Fill(3, 10);
    feed::MarkRestart(raw.buffer, 2);
    // The rewind count is far larger than the three lines in the buffer, yet all three must reach
    // the client.
    EXPECT_EQ(int{raw.buffer.NrLineDelayLinesRewind}, 60);
    p.first.Process(&raw.buffer);
    RawBuffer end(10);
    // The two bytes must combine to kErrValEndOfData, which the last check compares with.
    feed::EndScan(end.buffer, 2, feed::SenseCode(0x3B, 0x09));
    p.first.Process(&end.buffer);
    const std::vector<ClientBuffer> got = ReadAll(p.end);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data.size(), 30u);
    EXPECT_EQ(got[1].returnVal, 2);
    EXPECT_EQ(got[1].errVal, kErrValEndOfData);
}

TEST(PipralDriverFeed, ScanWithoutDataEndsWithTheNoDataResult) {
    namespace feed = qln::lowlevel::pipedriver;
    for (int variant = 0; variant < 2; ++variant) {
        // A fresh processor for each variant, as both must start without any line seen. The client
        // gets the same result whichever way the scan came to nothing.
        OneProcessor p(MakeImPar(10, 1, false), 4, 100);
        RawBuffer end(10);
        if (variant == 0)
            feed::EndScan(end.buffer, 0, kErrValEndOfData);  // the scanner reported its end of data
        else
            feed::EndScanWithoutData(end.buffer);  // the driver gave up waiting
        p.first.Process(&end.buffer);
        const std::vector<ClientBuffer> got = ReadAll(p.end);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].returnVal, 57349) << variant;
        EXPECT_EQ(got[0].errVal, 0) << variant;
    }
}

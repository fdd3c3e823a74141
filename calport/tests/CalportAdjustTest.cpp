// Adjust and stitch with the wait for the scanner, and the edge-adjust values.
#include <gtest/gtest.h>

#include "FakeScannerRig.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CAdjust.h"
#include "errors/ErrorTables.h"

namespace calporttest {
namespace {

// Sets up a scanner that reports itself idle. Replies queued in reads are used up first; after
// that the one in lastRead is given again and again.
class AdjustFixture : public FakeScannerTest {
protected:
    void SetUp() override
    {
        FakeScannerTest::SetUp();
        m_scanner.pages[0xC1] = MakePage(0xC1, 255);
        m_scanner.lastRead[0x80 << 16] = {0, Status(0x22)};
    }
    // Builds the 21-byte reply to a status poll. The tests use 0x23 in byte 6 for busy and 0x22
    // for done, so bit 0 makes the difference; bytes 7 and 8 carry the error bits.
    static Bytes Status(uint8_t byte6, uint8_t byte7 = 0, uint8_t byte8 = 0)
    {
        Bytes s(21, 0);
        s[6] = byte6, s[7] = byte7, s[8] = byte8;
        return s;
    }
    size_t StatusReads() const { return m_scanner.Of("read").size(); }
    // A non-empty diagnostics error list for the end of the wait.
    void ErrorListWithOneEntry()
    {
        // Two replies, taken in turn: a 4-byte head with the length 64, then the full list of 4 +
        // 64 = 68 bytes.
        m_scanner.diagnostics.push_back({0, {0, 0, 0, 64}});
        Bytes list(68, 0);
        list[3] = 64;
        list[5] = 35;
        m_scanner.diagnostics.push_back({0, list});
    }

    // Must stay ahead of the members below, which are built from it in the order of declaration.
    CScannerInterface m_interface{m_handle};
    CInquiryPages m_pages{m_interface};
    CDiagnostics m_diag{m_interface};
    CAdjust m_adjust{m_interface, m_pages, m_diag};
};

// The last of the four bytes tells the commands apart. The unmoved clock shows that no waiting
// took place, not just that no status was read.
TEST_F(AdjustFixture, CommandsAreSentAsFourBytesWithoutWaiting)
{
    const uint64_t start = m_clock.clock().NowMs();
    EXPECT_EQ(m_adjust.AdjustAndStitch(AdjustNoWait), 0);
    EXPECT_EQ(m_adjust.OnlyUnstitch(AdjustNoWait), 0);
    EXPECT_EQ(m_adjust.AnalogOffsetColor(AdjustNoWait), 0);
    const auto sent = m_scanner.Of("send");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].a, 0xFF);
    EXPECT_EQ(sent[0].b, 0);
    EXPECT_EQ(sent[0].data, (Bytes{0, 0, 0, 3}));
    EXPECT_EQ(sent[1].data, (Bytes{0, 0, 0, 8}));
    EXPECT_EQ(sent[2].data, (Bytes{0, 0, 0, 0x20}));
    EXPECT_EQ(StatusReads(), 0u);
    EXPECT_EQ(m_clock.clock().NowMs(), start);
}

// Bit 0 of byte 124 on page 0xC1 marks the software scanner. Its wait is a fixed 500 ms on the
// test clock.
TEST_F(AdjustFixture, SoftwareScannerIsNotPolled)
{
    m_scanner.pages[0xC1][124] = 0x01;
    const uint64_t start = m_clock.clock().NowMs();
    EXPECT_EQ(m_adjust.Enable(AdjustWait), 0);
    EXPECT_EQ(m_scanner.Of("send").back().data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(StatusReads(), 0u);
    EXPECT_EQ(m_clock.clock().NowMs() - start, 500u);
}

// An idle reply does not end the wait at once, since the scanner may not have started yet: five
// idle polls are needed.
TEST_F(AdjustFixture, AScannerThatIsNeverBusyIsPolledFiveTimes)
{
    const uint64_t start = m_clock.clock().NowMs();
    EXPECT_EQ(m_adjust.OnlyAdjust(AdjustWait), 0);
    EXPECT_EQ(StatusReads(), 5u);
    EXPECT_EQ(m_scanner.Of("read")[0].length, 21);
    EXPECT_EQ(m_clock.clock().NowMs() - start, 5500u);
}

// Once busy has been seen, a single idle reply is enough: 7 busy ones and the default make 8
// reads.
TEST_F(AdjustFixture, BusyScannerIsPolledUntilItIsDone)
{
    auto& queue = m_scanner.reads[0x80 << 16];
    for (int i = 0; i < 7; ++i)
        queue.push_back({0, Status(0x23)});
    EXPECT_EQ(m_adjust.AdjustAndStitch(AdjustWait), 0);
    EXPECT_EQ(StatusReads(), 8u);
}

// Four idle replies leave the wait one poll short of its end, so the fifth decides. The lock
// failure there keeps it going, the missing medium does not break it off, and the idle default
// ends it at the seventh read.
TEST_F(AdjustFixture, LockFailureAndMissingMediumKeepTheWaitGoing)
{
    auto& queue = m_scanner.reads[0x80 << 16];
    for (int i = 0; i < 4; ++i)
        queue.push_back({0, Status(0x22)});
    queue.push_back({-1001, {}});  // fifth poll: treated as still adjusting
    queue.push_back({2, {}});      // sixth: sense 0x3A81, treated as success
    m_scanner.lastAsc = 0x3A81;
    EXPECT_EQ(m_adjust.OnlyStitch(AdjustWait), 0);
    EXPECT_EQ(StatusReads(), 7u);
    EXPECT_TRUE(Logged("Adjust ErrorNO == STI_ERROR_LOCK_FAILED"));
}

// The caller gets the sense code 0x2C00, not the raw result 2 of the read.
TEST_F(AdjustFixture, AFailedStatusReadEndsTheWaitWithItsSenseCode)
{
    m_scanner.reads[0x80 << 16].push_back({0, Status(0x23)});
    m_scanner.reads[0x80 << 16].push_back({2, {}});
    m_scanner.lastAsc = 0x2C00;
    EXPECT_EQ(m_adjust.OnlyAdjust(AdjustWait), 0x2C00);
    EXPECT_EQ(StatusReads(), 2u);
}

// Rows differ in few bits to show what decides. Bit 0 of byte 8 turns 37363 into 37153, while the
// same bits with 0x26 in byte 6, or without an error list, give 0.
TEST_F(AdjustFixture, ErrorBitsAreTranslated)
{
    struct Case {
        uint8_t byte6, byte7, byte8;
        bool errorList;
        int expected;
    } cases[] = {
        {0x22, 0x06, 0x00, true, 37363},  {0x22, 0x06, 0x01, true, 37153}, {0x22, 0x08, 0x00, true, 37364},
        {0x22, 0x01, 0x00, true, 37361},  {0x22, 0x00, 0x02, true, 37154}, {0x26, 0x06, 0x01, true, 0},
        {0x22, 0x06, 0x01, false, 0},
    };
    for (const Case& c : cases) {
        m_scanner.lastRead[0x80 << 16] = {0, Status(c.byte6, c.byte7, c.byte8)};
        // A row that does not fetch its error list would otherwise leave it to the next one, and
        // the last row needs there to be none.
        m_scanner.diagnostics.clear();
        if (c.errorList)
            ErrorListWithOneEntry();
        EXPECT_EQ(m_adjust.AdjustAndStitch(AdjustWait), c.expected)
            << int(c.byte6) << " " << int(c.byte7) << " " << int(c.byte8);
    }
}

// The cancel comes during the third read and no fourth may follow. The code is compared unsigned
// because its top bit makes the int negative, and the cancel flag must still be set afterwards.
TEST_F(AdjustFixture, CancelEndsTheWait)
{
    m_scanner.lastRead[0x80 << 16] = {0, Status(0x23)};
    int reads = 0;
    m_scanner.onStatusRead = [&] {
        if (++reads == 3)
            CCancel::RequestCancel();
    };
    EXPECT_EQ(static_cast<uint32_t>(m_adjust.AdjustAndStitch(AdjustWait)), 0x80370078u);
    EXPECT_EQ(reads, 3);
    EXPECT_TRUE(CCancel::m_bIsCancelled);
}

// The scanner stays busy for good, so the time limit alone can end the wait. It may be overrun by
// up to 2000 ms.
TEST_F(AdjustFixture, AScannerThatStaysBusyIsGivenUpOn)
{
    m_scanner.lastRead[0x80 << 16] = {0, Status(0x23)};
    const uint64_t start = m_clock.clock().NowMs();
    EXPECT_EQ(m_adjust.AdjustAndStitch(AdjustWait), CAdjust::kAdjustTimeOut);
    const uint64_t waited = m_clock.clock().NowMs() - start;
    EXPECT_GE(waited, CAdjust::kMaxWaitMs);
    EXPECT_LE(waited, CAdjust::kMaxWaitMs + 2000);
}

TEST_F(AdjustFixture, AFailedSendIsReturnedWithoutPolling)
{
    m_scanner.sendResult = 2;
    m_scanner.lastAsc = 0x2600;
    EXPECT_EQ(m_adjust.Enable(AdjustWait), 0x2600);
    EXPECT_EQ(StatusReads(), 0u);
}

// Adds the edge-adjust values, which are kept in buffer 8 unless page 0xC1 says otherwise.
class EdgeAdjustFixture : public AdjustFixture {
protected:
    CEdgeAdjust m_edge{m_interface, m_pages};
    // Needs at least one write to have been sent, as back() on an empty list is undefined.
    Command LastWrite() const { return m_scanner.Of("writebuffer").back(); }
};

// Covers the sign and both ends of the range: FF FE is -2, 80 00 is -32768 and 7F FF is 32767.
TEST_F(EdgeAdjustFixture, ValuesAreSignedSixteenBitBigEndian)
{
    m_scanner.buffers[8] = {0xFF, 0xFE, 0x00, 0x10, 0x80, 0x00, 0x7F, 0xFF};
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(m_edge.Get(a, b, c, d), 0);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 16);
    EXPECT_EQ(c, -32768);
    EXPECT_EQ(d, 32767);
    EXPECT_EQ(m_edge.Set(-2, 16, 0, 1), 0);
    EXPECT_EQ(LastWrite().b, 8);
    EXPECT_EQ(LastWrite().data, (Bytes{0xFF, 0xFE, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01}));
}

// Byte 115 moves the write to buffer 0x48, but the software scanner bit in byte 124 overrules it.
TEST_F(EdgeAdjustFixture, NonFlashFunctionIsWrittenToItsOwnBuffer)
{
    m_scanner.pages[0xC1][115] = 1;
    EXPECT_EQ(m_edge.SetNeutral(), 0);
    EXPECT_EQ(LastWrite().b, 0x48);
    m_scanner.pages[0xC1][124] = 1;  // a software scanner keeps buffer 8
    // Makes the changed page be fetched again; otherwise the earlier copy could still answer.
    m_pages.Clear();
    EXPECT_EQ(m_edge.SetNeutral(), 0);
    EXPECT_EQ(LastWrite().b, 8);
}

// Tells two empty states apart: with nothing remembered yet, Restore fails and writes nothing,
// while after ClearRemembered it succeeds and writes eight zero bytes.
TEST_F(EdgeAdjustFixture, RememberClearAndRestore)
{
    EXPECT_EQ(static_cast<uint32_t>(m_edge.Restore()), ToQlnResult(1035));
    EXPECT_TRUE(m_scanner.Of("writebuffer").empty());
    m_scanner.buffers[8] = {0, 1, 0, 2, 0, 3, 0, 4};
    EXPECT_EQ(m_edge.Remember(), 0);
    // Puts other values in between, so that the 1, 2, 3, 4 written by Restore can come only from
    // what was remembered.
    EXPECT_EQ(m_edge.Set(9, 9, 9, 9), 0);
    EXPECT_EQ(m_edge.Restore(), 0);
    EXPECT_EQ(LastWrite().data, (Bytes{0, 1, 0, 2, 0, 3, 0, 4}));
    m_edge.ClearRemembered();
    EXPECT_EQ(m_edge.Restore(), 0);
    EXPECT_EQ(LastWrite().data, Bytes(8, 0));
}

}  // namespace
}  // namespace calporttest

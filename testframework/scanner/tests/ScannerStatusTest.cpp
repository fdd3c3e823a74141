// The status record, paper moves and the waits for paper.
#include "QlnLowLevel.h"
#include "ScannerRig.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"

namespace scannertest {
namespace {

const int kError1185 = static_cast<int>(ToQlnResult(1185));
const int kCancelled = static_cast<int>(0x80370078u);

TEST_F(ScannerTest, Family11WithoutPaperTransportNeverWaits)
{
    SetFamily(11);
    SetBE32(0xC0, 191, 0xFFFFFFFFu);
    AlwaysStatus(Status(4, 0));
    EXPECT_EQ(m_s.Q8_PaperReady(90, false), 0);
    EXPECT_EQ(m_s.LoadPaper(false), 0);
    EXPECT_EQ(m_s.LoadPaperAndWait(), 0);
    EXPECT_EQ(StatusReads(), 0u);
    EXPECT_EQ(m_scanner.Count("objpos"), 0u);
    EXPECT_EQ(m_scanner.Count("tur"), 0u);
    uint8_t record[21] = {};
    int received = 0;
    EXPECT_EQ(m_s.ReadStatus(record, received, 21), 0);
    EXPECT_EQ(record[1], 48);
}

TEST_F(ScannerTest, PaperHandlingOffReportsReady)
{
    m_s.m_bPaperHandlingOff = true;
    AlwaysStatus(Status(4, 0));
    uint8_t record[21] = {};
    int received = 0;
    m_s.ReadStatus(record, received, 21);
    EXPECT_EQ(record[1], 48);
    EXPECT_EQ(m_s.GetPaperStatus(), 0);  // the raw byte
}

TEST_F(ScannerTest, UnknownPaperStartsALoadAndPollsOneSecondLater)
{
    QueueStatus(Status(4, 18));
    QueueStatus(Status(4, 18));  // LoadPaper's look at the record
    AlwaysStatus(Status(4, 48));
    const uint64_t start = Now();
    EXPECT_EQ(m_s.Q8_PaperReady(90, false), 0);
    const auto moves = m_scanner.Of("objpos");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].a, 1);
    EXPECT_EQ(moves[0].b, 0);
    EXPECT_EQ(Now() - start, 1000u);
}

// A wait whose time ran out while the status was read (a slow answer, or
// another thread of the process that let the clock pass meanwhile) still
// takes the answer: ready paper is ready.
TEST_F(ScannerTest, AReadyAnswerAfterTheLimitIsReadyNotATimeOut)
{
    AlwaysStatus(Status(4, 48));
    m_scanner.onStatusRead = [this] { m_clock.clock().Advance(91000); };
    EXPECT_EQ(m_s.Q8_PaperReady(90, false), 0);
    EXPECT_FALSE(Logged("CScanner::Q8_PaperReady timeout"));
}

struct NoPaperCase {
    int status;
    int family;
    bool endsAtOnce;  // with m_bReportNoPaper
};

class NoPaperTest : public ScannerTest, public ::testing::WithParamInterface<NoPaperCase> {};

TEST_P(NoPaperTest, ReportNoPaperEndsAtOnceElseTheWaitTimesOut)
{
    SetFamily(GetParam().family);
    AlwaysStatus(Status(4, GetParam().status));
    m_s.m_bReportNoPaper = true;
    const uint64_t start = Now();
    const int result = m_s.Q8_PaperReady(90, false);
    if (GetParam().endsAtOnce) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Now(), start);
        EXPECT_FALSE(m_s.m_bReportNoPaper);
        EXPECT_TRUE(Logged("CScanner::Q8_PaperReady no paper"));
    } else {
        EXPECT_EQ(result, kError1185);
    }
    // Without the flag every one of these statuses is waited on to the limit.
    m_s.m_bReportNoPaper = false;
    const uint64_t again = Now();
    EXPECT_EQ(m_s.Q8_PaperReady(90, false), kError1185);
    EXPECT_GT(Now() - again, 90000u);
    EXPECT_LE(Now() - again, 92000u);
    EXPECT_TRUE(Logged("CScanner::Q8_PaperReady timeout"));
}

INSTANTIATE_TEST_SUITE_P(Statuses, NoPaperTest,
                         ::testing::Values(NoPaperCase{0, 17, true}, NoPaperCase{19, 17, true}, NoPaperCase{20, 17, true},
                                           NoPaperCase{18, 4, true}, NoPaperCase{18, 17, false}));

TEST_F(ScannerTest, BusyStatusReadBecomesBasicCalibratingOnlyInTheFixedReaders)
{
    m_scanner.lastRead[kStatusKey] = {QLN_SCAN_DEVICE_LOCK_FAILED, {}};
    uint8_t record[21] = {};
    int received = 0;
    EXPECT_EQ(m_s.ReadStatus(record, received, 21), 0);
    EXPECT_EQ(record[1], 37);
    EXPECT_EQ(record[6], 1);
    EXPECT_EQ(received, 21);
    EXPECT_EQ(m_s.GetPaperStatus(), 0);
    EXPECT_EQ(m_s.GetErrorNo(), QLN_SCAN_DEVICE_LOCK_FAILED);
    EXPECT_TRUE(m_s.IsStatusFlag0Set());
    EXPECT_EQ(m_s.GetErrorNo(), 0);
}

TEST_F(ScannerTest, PaperAtEndEndsOn49ForFamily24AndWaitsForFamily17)
{
    AlwaysStatus(Status(4, 49));
    SetFamily(24);
    const uint64_t start = Now();
    EXPECT_EQ(m_s.PaperAtEnd(30), 0);
    EXPECT_EQ(Now(), start);
    EXPECT_TRUE(Logged("PaperAtEnd:: buffer[1]==31"));
    m_s.ClearInquiryPages();
    SetFamily(17);
    // The wait reads 49 without sleeping; each read takes its time.
    m_scanner.onStatusRead = [this] { m_clock.clock().Advance(10); };
    EXPECT_EQ(m_s.PaperAtEnd(30), kError1185);
    EXPECT_GT(Now() - start, 30000u);
    AlwaysStatus(Status(4, 50));
    EXPECT_EQ(m_s.PaperAtEnd(30), 0);
}

TEST_F(ScannerTest, PaperThatStaysReadyWithoutReachingItsEndIsAskedEvery200Ms)
{
    // Ready (48) and ready but moved (49) on a family whose ends do not move:
    // the wait goes round without the not-ready pause, so it pauses anyway.
    for (const int status : {48, 49}) {
        SCOPED_TRACE(status);
        AlwaysStatus(Status(4, status));
        SetFamily(17);
        const size_t readsBefore = StatusReads();
        const uint64_t start = Now();
        EXPECT_EQ(m_s.PaperAtEnd(30), kError1185);
        EXPECT_GT(Now() - start, 30000u);
        EXPECT_LE(Now() - start, 31000u);
        const size_t reads = StatusReads() - readsBefore;
        EXPECT_GT(reads, 140u);
        EXPECT_LT(reads, 170u);
        m_s.ClearInquiryPages();
    }
}

TEST_F(ScannerTest, LoadPaperReadyAtWindowSendsNoObjectPosition)
{
    AlwaysStatus(Status(4, 48, 0, 32));
    EXPECT_EQ(m_s.LoadPaper(false), 0);
    EXPECT_EQ(m_scanner.Count("objpos"), 0u);
    // A short record is no proof: the load is sent.
    AlwaysStatus(Status(4, 48, 0, 31));
    EXPECT_EQ(m_s.LoadPaper(true), 0);
    EXPECT_EQ(m_scanner.Count("objpos"), 1u);
}

TEST_F(ScannerTest, ShortStatusGivesUnknownPaperAndPosition)
{
    AlwaysStatus(Status(4, 48, 0, 20));
    int status = 0;
    int position = 0;
    EXPECT_FALSE(m_s.GetPaperStatusAndPosition(status, position));
    EXPECT_EQ(status, 255);
    EXPECT_EQ(static_cast<uint32_t>(position), 0x80000001u);
    Bytes full = Status(4, 49);
    full[5] = 0x10;
    AlwaysStatus(full);
    EXPECT_TRUE(m_s.GetPaperStatusAndPosition(status, position));
    EXPECT_EQ(status, 49);
    EXPECT_EQ(position, 16);
}

struct DiagnosticCase {
    int flags;
    int byte7;
    int byte8;
    int expected;
};

class DiagnosticTest : public ScannerTest, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(DiagnosticTest, CodeFromTheStatusBits)
{
    Bytes r = Status(4, 48, GetParam().flags);
    r[7] = static_cast<uint8_t>(GetParam().byte7);
    r[8] = static_cast<uint8_t>(GetParam().byte8);
    AlwaysStatus(r);
    EXPECT_EQ(m_s.GetDiagnosticErrorFromStatus(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Bits, DiagnosticTest,
                         ::testing::Values(DiagnosticCase{0x04, 0x06, 0x00, 37363}, DiagnosticCase{0x04, 0x06, 0x01, 37153},
                                           DiagnosticCase{0x05, 0x06, 0x01, 0}, DiagnosticCase{0x00, 0x0F, 0x07, 0},
                                           DiagnosticCase{0x04, 0x00, 0x00, 0}, DiagnosticCase{0x04, 0x01, 0x06, 37155}));

TEST_F(ScannerTest, DiagnosticErrorIgnores3A81)
{
    m_scanner.lastRead[kStatusKey] = {2, {}};
    m_scanner.lastAsc = 0x3A81;
    EXPECT_EQ(m_s.GetDiagnosticErrorFromStatus(), 0);
    m_scanner.lastAsc = 0x0401;
    EXPECT_EQ(m_s.GetDiagnosticErrorFromStatus(), 0x0401);
}

TEST_F(ScannerTest, WarmUpValueOfAMerrowScannerInState3)
{
    Bytes r = Status(3, 48);
    r[20] = 42;
    AlwaysStatus(r);
    SetFamily(28);
    int value = 0;
    EXPECT_EQ(m_s.GetWarmUpValue(&value), 0);
    EXPECT_EQ(value, 0xFFFF);
    m_s.ClearInquiryPages();
    SetFamily(17);
    EXPECT_EQ(m_s.GetWarmUpValue(&value), 0);
    EXPECT_EQ(value, 42);
    AlwaysStatus(Status(3, 48, 0, 20));
    EXPECT_EQ(m_s.GetWarmUpValue(&value), 0);
    EXPECT_EQ(value, 0);
}

TEST_F(ScannerTest, PaperStatusTextsAndPresence)
{
    AlwaysStatus(Status(4, 37));
    EXPECT_EQ(m_s.GetPaperStatusText(), "QLN_PS_BASIC_CALIBRATING");
    EXPECT_TRUE(m_s.IsPaperPresent());
    EXPECT_FALSE(m_s.CanPaperBeLoaded());
    EXPECT_TRUE(Logged("CScanner::CanPaperBeLoaded() PS = 0x25"));
    AlwaysStatus(Status(4, 0x7F));
    EXPECT_EQ(m_s.GetPaperStatusText(), "Unknown paper status 0x7F");
}

TEST_F(ScannerTest, UnloadPaperAndWaitOnlyWaitsForANonNegativeLimit)
{
    AlwaysStatus(Status(4, 0));
    EXPECT_EQ(m_s.UnloadPaperAndWait(-1), 0);
    EXPECT_EQ(StatusReads(), 0u);
    const auto moves = m_scanner.Of("objpos");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].a, 0);
    const uint64_t start = Now();
    EXPECT_EQ(m_s.UnloadPaperAndWait(0), kError1185);
    EXPECT_GT(Now() - start, 90000u);
    EXPECT_EQ(m_s.UnloadPaper(), 0);
    EXPECT_EQ(m_scanner.Of("objpos").back().b, 0xFFFFFE);
}

TEST_F(ScannerTest, PositionInchesThroughBufferOrSend)
{
    EXPECT_EQ(m_s.SetPositionInches(2.5, true), 0);
    EXPECT_EQ(m_scanner.Of("writebuffer").back().data, (Bytes{0, 0, 0x0B, 0xB8}));
    EXPECT_EQ(m_s.SetPositionInches(1.0, false), 0);
    const auto send = m_scanner.Of("send").back();
    EXPECT_EQ(send.a, 128);
    EXPECT_EQ(send.b, 11);
    double inches = 0;
    EXPECT_EQ(m_s.GetPositionInches(inches), 0);
    EXPECT_DOUBLE_EQ(inches, 2.5);
    m_scanner.failBuffer[11] = 2;
    m_scanner.lastAsc = 0x2400;
    inches = 9;
    EXPECT_EQ(m_s.GetPositionInches(inches), 0x2400);
    EXPECT_DOUBLE_EQ(inches, 9);
}

// The waits without a limit of their own are bounded and cancellable.
TEST_F(ScannerTest, WaitForScannerStateEndsAfterTheStandardWait)
{
    AlwaysStatus(Status(3, 48));
    const uint64_t start = Now();
    EXPECT_EQ(m_s.WaitForScannerState(), kErrorTimeOutOnRequest);
    EXPECT_GT(Now() - start, 90000u);
    EXPECT_LE(Now() - start, 91000u);
    AlwaysStatus(Status(6, 48));
    EXPECT_EQ(m_s.WaitForScannerState(), 0);
}

TEST_F(ScannerTest, WaitUntilPaperReadyEndsAfterTheStandardWait)
{
    AlwaysStatus(Status(4, 32));
    const uint64_t start = Now();
    EXPECT_EQ(m_s.WaitUntilPaperReady(), kError1185);
    EXPECT_GT(Now() - start, 90000u);
}

// A status read that keeps failing (its record stays cleared) is repeated
// with a pause until the bound, not in a spin that never lets time pass.
TEST_F(ScannerTest, PaperWaitsOverAFailingStatusReadEndAtTheirBound)
{
    m_scanner.lastRead[kStatusKey] = {0x2600, Status(4, 48)};
    uint64_t start = Now();
    EXPECT_EQ(m_s.WaitForPaperSettled(30), 0x2600);
    EXPECT_GT(Now() - start, 30000u);
    EXPECT_LE(Now() - start, 32000u);
    const size_t reads = StatusReads();
    EXPECT_GT(reads, 140u);
    EXPECT_LT(reads, 170u);
    start = Now();
    EXPECT_NE(m_s.WaitUntilPaperReady(), 0);
    EXPECT_GT(Now() - start, 90000u);
}

TEST_F(ScannerTest, LoadPaperAndWaitRepeatsTestUnitReadyWithinABound)
{
    m_scanner.testUnitReadyResult = 2;
    m_scanner.lastAsc = 0x3A82;
    // Each TEST UNIT READY lets 100 ms pass, as a real one would.
    m_scanner.onCommand = [this](const Command& c) {
        if (c.op == "tur")
            m_clock.clock().Advance(100);
    };
    EXPECT_EQ(m_s.LoadPaperAndWait(), kError1185);
    EXPECT_GT(m_scanner.Count("tur"), 900u);
    m_scanner.onCommand = nullptr;
    CCancel::RequestCancel();
    EXPECT_EQ(m_s.LoadPaperAndWait(), kCancelled);
}

TEST_F(ScannerTest, CancelEndsTheUnboundedWaits)
{
    AlwaysStatus(Status(3, 32));
    CCancel::RequestCancel();
    EXPECT_EQ(m_s.WaitForScannerState(), kCancelled);
    CCancel::Reset();
    CCancel::RequestCancel();
    EXPECT_EQ(m_s.WaitUntilPaperReady(), kCancelled);
}

TEST_F(ScannerTest, ExtendedThickOriginalAsksTheOperatorToRemoveIt)
{
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scope(prompt);
    AlwaysStatus(Status(4, 18, 0x08));
    EXPECT_EQ(m_s.WaitUntilPaperReady(), 0);
    EXPECT_EQ(m_s.WaitForPaperSettled(30), 0);
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text.substr(asked[0].text.size() - 11), "press OK...");
    EXPECT_EQ(asked[1].text.substr(asked[1].text.size() - 10), "press OK..");
    EXPECT_EQ(asked[0].text.substr(0, 25), "You must manually remove\n");
}

TEST_F(ScannerTest, GuideSensorsFromTheStatusRecord)
{
    Bytes r = Status(4, 48, 0, 32);
    r[31] = 0x02;
    r[27] = 0x80;
    AlwaysStatus(r);
    bool upper = true, roller = false, lower = false;
    EXPECT_EQ(m_s.ReadGuideSensors(upper, roller, lower), 0);
    EXPECT_FALSE(upper);
    EXPECT_TRUE(roller);
    EXPECT_TRUE(lower);
}

TEST_F(ScannerTest, RefeedOnNewerScannersSendsTheRefeed)
{
    SetBE32(0xC0, 60, 7);
    EXPECT_EQ(m_s.RefeedPaper(false), 0);
    const auto send = m_scanner.Of("send").back();
    EXPECT_EQ(send.a, 128);
    EXPECT_EQ(send.b, 3);
}

TEST_F(ScannerTest, PaperMovesOfFamily11AreTextCommands)
{
    SetFamily(11);
    EXPECT_EQ(m_s.PaperForward(true), 0);
    EXPECT_EQ(m_s.PaperForward(false), 0);
    const auto sends = m_scanner.Of("send");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(std::string(sends[0].data.begin(), sends[0].data.end()), "go forward");
    EXPECT_EQ(std::string(sends[1].data.begin(), sends[1].data.end()), "go stop");
    EXPECT_EQ(sends[0].a, 240);
    EXPECT_EQ(sends[0].b, 16);
}

}  // namespace
}  // namespace scannertest

/*
 * Drives ReadHyperTerminalAndLog with a scripted scanner and checks two records: the lines that
 * reach the pipeline log and the calls that reach the scanner. Inquiry page 0xC0 decides between
 * the READ and the READ BUFFER form, and page 0xC1 whether a second trace is fetched after a READ.
 * What was learnt, with the next READ BUFFER offset, stays in the TraceCache between calls, so the
 * order of calls within a test matters. The cases cover the log layout, empty, failed and
 * oversized replies, binary text, and what the cache keeps or asks again.
 */
#include "diaglogs/firmware_trace.h"

#include <gtest/gtest.h>

#include "diag_test_support.h"
#include "fake_trace_scanner.h"

namespace qln::lowlevel::diag {
namespace {

using testing::CFakeTraceScanner;
using testing::CLogPipral;

const std::string kDashes(97, '-');

// The cache outlives a test, so it is emptied on both sides; otherwise a scanner known from an
// earlier test would get no inquiry and the expected call lists would not match.
class DiagFirmwareTrace : public ::testing::Test {
protected:
    void SetUp() override { TraceCache() = {}; }
    void TearDown() override { TraceCache() = {}; }
};

// These two bytes of page 0xC0 select the READ BUFFER form; with the page left at zero the reader
// uses READ.
void TraceByReadBuffer(CFakeTraceScanner& s) {
    s.pageC0[3] = 0xC1;
    s.pageC0[196] = 1;
}

TEST_F(DiagFirmwareTrace, TextOfTheReadFormBetweenMarkers) {
    CFakeTraceScanner s;
    s.readReply = {5, 0, "hello"};
    CLogPipral log;
    ReadHyperTerminalAndLog(s, log, 2, "empty data", 1093);
    const std::vector<std::string> want = {
        kDashes,
        "ReadHyperTerminalAndLog:",
        "   error_txt:empty data",
        "   error    :1093",
        kDashes,
        "---------------------------- FW trace - start, iNrBytesRead: 5 ----------------------------",
        kDashes,
        "hello",
        kDashes,
        "--------------------------------- FW trace - end ------------------------------------------------",
        kDashes,
    };
    EXPECT_EQ(log.lines, want);
    // Page 0xC0 has no trace bits: READ form; page 0xC1 of family 0 has no second trace.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"inquiry 192", "read 240 16 65548", "inquiry 193"}));
    // The trace is logged as plain information, also when it is written because of an error.
    for (bool e : log.errors) EXPECT_FALSE(e);
}

// Two ways to get no text: a good transfer with length 0, and a failed one whose reply still
// claims 7 bytes. Both log five head lines, the message at index 5 and one closing line, 7 in all.
TEST_F(DiagFirmwareTrace, EmptyOrFailedReadsAreNamed) {
    struct Case {
        uint32_t length;
        int result;
        std::string line;
    } cases[] = {
        {0, 0, "------------- FW trace - failed or no bytes read, m_ErrorNo: 0, iNrBytesRead: 0 ----------"},
        {7, 2, "------------- FW trace - failed or no bytes read, m_ErrorNo: 2, iNrBytesRead: 7 ----------"},
    };
    for (const Case& c : cases) {
        TraceCache() = {};
        CFakeTraceScanner s;
        s.readReply = {c.length, 0, "abcdefg"};
        s.readResult = c.result;
        CLogPipral log;
        ReadHyperTerminalAndLog(s, log, 0, "x", 1);
        ASSERT_EQ(log.lines.size(), 7u);
        EXPECT_EQ(log.lines[5], c.line);
    }
}

// The reply claims 100000 bytes but the READ asks for 65548. The logged count is held at 65547,
// and the text has 65548 - 4 = 65544 characters after the 4-byte head.
TEST_F(DiagFirmwareTrace, LongRepliesStayInsideTheReply) {
    CFakeTraceScanner s;
    s.readReply = {100000, 0, std::string(70000, 'a')};
    CLogPipral log;
    ReadHyperTerminalAndLog(s, log, 0, "x", 1);
    EXPECT_EQ(log.lines[5],
              "---------------------------- FW trace - start, iNrBytesRead: 65547 ----------------------------");
    // The text is what the READ transferred (65548 - 4 bytes); the rest of the reply is zero.
    EXPECT_EQ(log.lines[7].size(), 65544u);

    // Without this the second scanner, also number 0, would be taken for the first one and its
    // page 0xC0 would not be read.
    TraceCache() = {};
    CFakeTraceScanner rb;
    TraceByReadBuffer(rb);
    // The largest 32-bit length, which would be -1 as a signed int. The READ BUFFER form asks for
    // 65520 bytes and has an 8-byte head, so 65512 characters remain, although the logged count is
    // 65543.
    rb.readBufferReply = {0xFFFFFFFFu, 0, std::string(70000, 'b')};
    CLogPipral log2;
    ReadHyperTerminalAndLog(rb, log2, 0, "x", 1);
    EXPECT_EQ(log2.lines[5],
              "---------------------------- FW trace - start, iNrBytesRead: 65543 ----------------------------");
    EXPECT_EQ(log2.lines[7].size(), 65512u);
}

TEST_F(DiagFirmwareTrace, BinaryBytesBecomeDotsAndTheTextEndsAtAZero) {
    CFakeTraceScanner s;
    // 0x01 and 0x1B turn into dots while tab, CR and LF stay. The zero after the eighth byte ends
    // the text, so "zz" is dropped even though the length of 12 covers it.
    s.readReply = {12, 0, std::string("ok\x01\x1b\tA\r\n", 8) + std::string("\0zz", 3)};
    CLogPipral log;
    ReadHyperTerminalAndLog(s, log, 0, "x", 1);
    EXPECT_EQ(log.lines[7], "ok..\tA\r\n");
}

// The first read of a scanner uses offset 16777215 (0xFFFFFF), the next one the offset from the
// last reply, here 4096. A change from scanner 1 to 2 brings a new inquiry and the first offset
// again.
TEST_F(DiagFirmwareTrace, ReadBufferFormWalksTheOffsetPerScanner) {
    CFakeTraceScanner s;
    TraceByReadBuffer(s);
    s.readBufferReply = {3, 4096, "abc"};
    CLogPipral log;
    ReadHyperTerminalAndLog(s, log, 1, "x", 1);
    ReadHyperTerminalAndLog(s, log, 1, "x", 1);
    ReadHyperTerminalAndLog(s, log, 2, "x", 1);  // another scanner: starts again
    EXPECT_EQ(s.calls, (std::vector<std::string>{"inquiry 192", "readbuffer 1 240 16777215 65520",
                                                 "readbuffer 1 240 4096 65520", "inquiry 192",
                                                 "readbuffer 1 240 16777215 65520"}));
    // An empty reply keeps the offset.
    s.readBufferReply = {0, 77, ""};
    // Scanner 2 holds offset 4096 from its read above. Two calls are needed: the second one shows
    // that the 77 of the empty reply was not taken over.
    ReadHyperTerminalAndLog(s, log, 2, "x", 1);
    ReadHyperTerminalAndLog(s, log, 2, "x", 1);
    EXPECT_EQ(s.calls.back(), "readbuffer 1 240 4096 65520");
}

// Page 0xC1 is read once, after the first trace; the second call goes straight to both READs, with
// qualifiers 16 and 32.
TEST_F(DiagFirmwareTrace, SecondTraceOfFamily24AfterOneLookAtPageC1) {
    CFakeTraceScanner s;
    s.pageC1[3] = 125;
    s.pageC1[128] = 24;
    s.readReply = {2, 0, "t1"};
    s.secondReply = {2, 0, "t2"};
    CLogPipral log;
    ReadHyperTerminalAndLog(s, log, 0, "x", 1);
    ReadHyperTerminalAndLog(s, log, 0, "x", 1);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"inquiry 192", "read 240 16 65548", "inquiry 193",
                                                 "read 240 32 65548", "read 240 16 65548", "read 240 32 65548"}));
    EXPECT_EQ(log.lines[12], "---------------------------- FW trace 2 - start, iNrBytesRead: 2 ----------------------------");
    EXPECT_EQ(log.lines[14], "t2");
    EXPECT_EQ(log.lines[16], "--------------------------------- FW trace 2 - end ------------------------------------------------");
}

// A failed inquiry must not be cached as an answer: two calls ask for both pages twice.
TEST_F(DiagFirmwareTrace, FailedInquiriesAreAskedAgain) {
    CFakeTraceScanner s;
    s.inquiryResult = 2;
    CLogPipral log;
    ReadHyperTerminalAndLog(s, log, 0, "x", 1);
    ReadHyperTerminalAndLog(s, log, 0, "x", 1);
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "inquiry 192"), 2);
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "inquiry 193"), 2);
}

}  // namespace
}  // namespace qln::lowlevel::diag

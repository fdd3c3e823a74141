// UsbWIAScanner over a scripted exchange: the status reply's rules, the
// phases of each command, the read and send pieces, the status and
// diagnostic records, and the replies the library's answers become.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScriptedUsbExchange.h"
#include "qlnsane/DriverTrace.h"

namespace qln::sane {
namespace {

// ERROR_CRC is 23, so an answer cut to its low 16 bits shows as 23. The tests use this one value
// for a failed status reply and for a failed data phase, because scanRead answers the two
// differently.
constexpr HRESULT kCrcFailure = HresultFromWin32(ERROR_CRC);

// The reply is taken by value, so the caller's copy is untouched. A smaller n truncates, and a
// larger n pads with zeros: 27 drops the last byte of a 28-byte reply, 29 adds one.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> r, std::size_t n) {
  r.resize(n, 0);
  return r;
}

// Each test gets a scripted exchange, a scanner on top of it and a private directory for the
// driver's trace file. No device or library takes part: the tests queue results in ex and read
// back the calls it recorded.
class SaneUsbScanner : public ::testing::Test {
 protected:
  // The process id and the test's name make the directory unique, so test processes running side
  // by side don't read each other's traces. TMPDIR is redirected before tracing is switched on,
  // which puts the trace file where Trace() looks for it.
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("sane-usb-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) m_oldTmp = old;
    ::setenv("TMPDIR", m_dir.c_str(), 1);
    DriverTrace::SetLevel(kTraceCalls);
  }
  // Tracing stops and its file is closed before the directory is removed. An empty m_oldTmp means
  // TMPDIR was unset (or empty) before, and it is then unset again.
  void TearDown() override {
    DriverTrace::SetLevel(0);
    DriverTrace::CloseTraceFile();
    if (m_oldTmp.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
    std::filesystem::remove_all(m_dir);
  }
  // The file is closed first so that all lines written so far can be read. With no trace file the
  // stream fails to open and the answer is an empty string.
  std::string Trace() {
    DriverTrace::CloseTraceFile();
    std::ifstream in(m_dir / kTraceFileName);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void ClearTrace() {
    DriverTrace::CloseTraceFile();
    std::filesystem::remove(m_dir / kTraceFileName);
  }

  // ex must be declared before scanner, which is constructed on it and keeps using it. That is why
  // tests may write ex = ScriptedUsbExchange{} midway: the same object is reset in place and the
  // scanner sees the new script.
  ScriptedUsbExchange ex;
  UsbWIAScanner scanner{ex, 7};
  std::filesystem::path m_dir;
  std::string m_oldTmp;
};

TEST_F(SaneUsbScanner, StatusReplyRules) {
  auto ascii = UsbReply();
  // Eight of the nine signature characters still match, so a check that compared just those would
  // wrongly accept this reply.
  ascii[8] = 'X';  // "SCSISENSX"
  const struct {
    const char* name;
    std::vector<std::uint8_t> reply;
    HRESULT readResult;
    int result;
    int senseCode;
  } cases[] = {
      {"27 bytes", Cut(UsbReply(), 27), S_OK, 0x2C00, 0x2C00},
      {"29 bytes", Cut(UsbReply(), 29), S_OK, 0x2C00, 0x2C00},
      {"40 bytes, cut at 30", Cut(UsbReply(), 40), S_OK, 0x2C00, 0x2C00},
      {"SCSISENSX", ascii, S_OK, 0x2C00, 0x2C00},
      {"check condition 3A/00", UsbReply(0x02, 0x3A, 0x00), S_OK, 2, 0x3A00},
      {"status nibble only counts", UsbReply(0x20, 0x3A, 0x00), S_OK, 0, 0},
      {"busy", UsbReply(0x08, 0x00, 0x00), S_OK, 2, 0},
      {"good", UsbReply(0x00, 0x3A, 0x01), S_OK, 0, 0},
      {"failed read", UsbReply(), kCrcFailure, 23, 23},
  };
  // A reply of any length but 28, or with a wrong signature, gives 0x2C00 as both result and sense
  // code. In a well-formed one the low status nibble decides: 0x20 has nibble 0 and passes, while
  // 0x02 and 0x08 answer 2. The sense code is then the two sense bytes joined, 3A and 00 giving
  // 0x3A00. A good status ignores them, as 3A/01 shows.
  for (const auto& c : cases) {
    ex.replies = {c.reply};
    ex.replyResults = {c.readResult};
    std::uint8_t inquiry[36] = {};
    EXPECT_EQ(scanner.scanInquiry(inquiry, sizeof inquiry), c.result) << c.name;
    EXPECT_EQ(scanner.GetLastSenseCode(), c.senseCode) << c.name;
  }
  // The sense and the tail of a good reply are kept.
  auto tail = UsbReply(0x02, 0x3A, 0x00);
  // The last two of the 28 bytes are read high byte first, so 0x12 and 0x34 become 0x1234.
  tail[26] = 0x12;
  tail[27] = 0x34;
  ex.replies = {tail};
  // Called directly, with no command before it, the check reads the next scripted reply itself.
  // Byte 12 of fixed-format sense data is the additional sense code, and 0xF0 is response code
  // 0x70 with the valid bit set.
  EXPECT_EQ(scanner.CheckStatusAndSense(), 2);
  EXPECT_EQ(scanner.StatusReplyTail(), 0x1234);
  EXPECT_EQ(scanner.SenseData()[12], 0x3A);
  EXPECT_EQ(scanner.SenseData()[0], 0xF0);
}

// The error number is the low half of E_NOTIMPL: 0x80004001 gives 0x4001. The output byte must
// keep its 0xEE and the exchange must see no call.
TEST_F(SaneUsbScanner, EscapeIsNotImplementedForEveryCode) {
  for (std::uint32_t code = 0; code <= 5; ++code) {
    std::uint8_t out = 0xEE;
    std::uint32_t actual = 9;
    EXPECT_EQ(scanner.Escape(code, nullptr, 0, &out, 1, &actual), E_NOTIMPL) << code;
    EXPECT_EQ(scanner.LastWindowsError(), 0x4001u);
    EXPECT_EQ(out, 0xEE);
  }
  EXPECT_TRUE(ex.calls.empty());
}

TEST_F(SaneUsbScanner, PhasesOfEachCommand) {
  const std::uint8_t ids[1] = {0};
  // Result 2 with additional sense 2C does not end this command. The data and status phases still
  // run, and the good reply replaces the 2.
  ex.commandResults = {2};
  ex.commandSense[12] = 0x2C;
  EXPECT_EQ(scanner.scanScan(ids, 1), 0);  // the good status reply is the answer
  EXPECT_EQ(ex.calls, "COS");

  ex.calls.clear();
  std::uint8_t window[64] = {};
  // The same result 2 with additional sense 3A is final: it is answered at once, and the window
  // data isn't sent.
  ex.commandResults = {2};
  ex.commandSense[12] = 0x3A;
  EXPECT_EQ(scanner.scanSetWindow(window, sizeof window), 2);
  EXPECT_EQ(scanner.GetLastSenseCode(), 0x3A00);
  EXPECT_EQ(ex.calls, "C");

  ex.calls.clear();
  // This command carries no data and reads no status reply, so the command phase's result is the
  // answer.
  EXPECT_EQ(scanner.scanObjectPosition(1, 0), 0);
  EXPECT_EQ(ex.calls, "C");

  ex.calls.clear();
  std::uint8_t page[255] = {};
  EXPECT_EQ(scanner.scanInquiryPage(page, sizeof page, 0xC1), 0);
  EXPECT_EQ(scanner.scanReadBuffer(page, 2, 0, 0, 16), 0);
  EXPECT_EQ(scanner.scanWriteBuffer(page, 2, 0, 0, 16), 0);
  // Three commands ran: CIS for the inquiry page, CIS for the buffer read and COS for the buffer
  // write.
  EXPECT_EQ(ex.calls, "CISCISCOS");

  // A failed command (a failed HRESULT) answers its low 16 bits; nothing follows.
  ex.calls.clear();
  ex.commandResults = {static_cast<int>(HresultFromWin32(1167))};
  EXPECT_EQ(scanner.scanInquiry(page, 36), 1167);
  EXPECT_EQ(scanner.GetLastSenseCode(), 1167);
  EXPECT_EQ(ex.calls, "C");

  // A data-phase failure answers its low 16 bits; no status phase.
  ex.calls.clear();
  // A scripted data entry is a result and a byte count, where -1 means the full length asked for.
  // ERROR_GEN_FAILURE is 31, which becomes both the answer and the sense code.
  ex.data = {{HresultFromWin32(ERROR_GEN_FAILURE), -1}};
  EXPECT_EQ(scanner.scanSetWindow(window, sizeof window), 31);
  EXPECT_EQ(scanner.GetLastSenseCode(), 31);
  EXPECT_EQ(ex.calls, "CO");
}

// scanRead splits a request into pieces of at most 0x100000 bytes, each a full command of its own.
// 0x280000 becomes 0x100000, 0x100000 and 0x80000, and the count adds up what the pieces
// delivered.
TEST_F(SaneUsbScanner, ReadPiecesResidueEndOfMediumAndCrc) {
  std::vector<std::uint8_t> buffer(0x280000, 0);
  std::uint32_t count = 0;
  EXPECT_EQ(scanner.scanRead(buffer.data(), 0x280000, 0, 0, &count), 0);
  EXPECT_EQ(count, 0x280000u);
  ASSERT_EQ(ex.commands.size(), 3u);
  EXPECT_EQ(CdbLength24(ex.commands[0]), 0x100000u);
  EXPECT_EQ(CdbLength24(ex.commands[1]), 0x100000u);
  EXPECT_EQ(CdbLength24(ex.commands[2]), 0x80000u);
  EXPECT_EQ(ex.calls, "CISCISCIS");

  // CHECK CONDITION, incorrect length, residue 100 in the last piece.
  ex = ScriptedUsbExchange{};
  // Flag 0x20 marks an incorrect length, which scanRead takes as a short but successful read: the
  // answer is 0 and the residue 100 is taken off the count. The sense code still holds the flag,
  // 0x20 = 32, so it can be non-zero after a success.
  ex.replies = {UsbReply(), UsbReply(), UsbReply(0x02, 0, 0, 0x20, 100)};
  EXPECT_EQ(scanner.scanRead(buffer.data(), 0x280000, 0, 0, &count), 0);
  EXPECT_EQ(count, 0x280000u - 100);
  EXPECT_EQ(scanner.GetLastSenseCode(), 32);

  // A short data phase with a good reply ends short too.
  ex = ScriptedUsbExchange{};
  // 1000 bytes came where 0x100000 were asked, so no second piece is requested.
  ex.data = {{S_OK, 1000}};
  EXPECT_EQ(scanner.scanRead(buffer.data(), 0x280000, 0, 0, &count), 0);
  EXPECT_EQ(count, 1000u);

  // End of medium after whole pieces: nothing.
  ex = ScriptedUsbExchange{};
  // Flag 0x40 marks the end of the medium. The first piece had delivered 0x100000 bytes, yet the
  // count goes back to 0, unlike the failures below, which keep it.
  ex.replies = {UsbReply(), UsbReply(0x02, 0, 0, 0x40)};
  EXPECT_EQ(scanner.scanRead(buffer.data(), 0x280000, 0, 0, &count), 2);
  EXPECT_EQ(count, 0u);

  // A CRC error of the data phase.
  ex = ScriptedUsbExchange{};
  // A CRC failure in the data phase is answered as 0x4A00 while the sense code keeps 23. The count
  // holds the first whole piece, and the calls end in CI because the failed piece reads no status
  // reply.
  ex.data = {{S_OK, -1}, {kCrcFailure, -1}};
  EXPECT_EQ(scanner.scanRead(buffer.data(), 0x280000, 0, 0, &count), 0x4A00);
  EXPECT_EQ(scanner.GetLastSenseCode(), 23);
  EXPECT_EQ(count, 0x100000u);
  EXPECT_EQ(ex.calls, "CISCI");

  // A library gone at the second piece: the first piece's count, the failure answered.
  ex = ScriptedUsbExchange{};
  ex.data = {{S_OK, -1}, {HresultFromWin32(1167), -1}};
  EXPECT_EQ(scanner.scanRead(buffer.data(), 0x280000, 0, 0, &count), 1167);
  EXPECT_EQ(count, 0x100000u);
  EXPECT_EQ(scanner.GetLastSenseCode(), 1167);

  // A failed reply read of 23 is not the data phase's CRC error.
  ex = ScriptedUsbExchange{};
  ex.replyResults = {kCrcFailure};
  EXPECT_EQ(scanner.scanRead(buffer.data(), 100, 0, 0, &count), 23);

  // A data phase that claims more than asked is cut to the caller's length.
  ex = ScriptedUsbExchange{};
  // Without the limit the count would reach far beyond the 100-byte buffer, and a caller trusting
  // it would read past the end.
  ex.data = {{S_OK, 0x7FFFFFFF}};
  std::vector<std::uint8_t> small(100, 0);
  EXPECT_EQ(scanner.scanRead(small.data(), 100, 0, 0, &count), 0);
  EXPECT_EQ(count, 100u);
  ex = ScriptedUsbExchange{};
  // A length of 0 sends nothing at all, but count is still written, so the 100 left from the call
  // before does not survive.
  EXPECT_EQ(scanner.scanRead(buffer.data(), 0, 0, 0, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(ex.calls.empty());
}

// scanSend cuts its data into pieces of at most 65536 bytes: 150000 - 2 * 65536 = 18928 for the
// last. The length in each command must match the data sent with it, as the last piece shows.
TEST_F(SaneUsbScanner, SendPiecesFirstFailureAndEmptyBuffer) {
  std::vector<std::uint8_t> data(150000, 0x11);
  EXPECT_EQ(scanner.scanSend(data.data(), 150000, 0x80, 1), 0);
  ASSERT_EQ(ex.sent.size(), 3u);
  EXPECT_EQ(ex.sent[0].size(), 65536u);
  EXPECT_EQ(ex.sent[1].size(), 65536u);
  EXPECT_EQ(ex.sent[2].size(), 18928u);
  EXPECT_EQ(CdbLength24(ex.commands[2]), 18928u);

  ex = ScriptedUsbExchange{};
  // The second piece is refused, so the third isn't sent and the refusal's sense 26/00 becomes
  // 0x2600.
  ex.replies = {UsbReply(), UsbReply(0x02, 0x26, 0x00)};
  EXPECT_EQ(scanner.scanSend(data.data(), 150000, 0x80, 1), 2);
  EXPECT_EQ(ex.sent.size(), 2u);
  EXPECT_EQ(scanner.GetLastSenseCode(), 0x2600);

  ex = ScriptedUsbExchange{};
  // A null buffer overrides the given length: one piece of two zero bytes goes out, not 500.
  EXPECT_EQ(scanner.scanSend(nullptr, 500, 0x80, 1), 0);
  ASSERT_EQ(ex.sent.size(), 1u);
  EXPECT_EQ(ex.sent[0], (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(SaneUsbScanner, GetStatusSteps) {
  // GetStatus hands a failed HRESULT back whole, where the scan commands cut it to its low 16
  // bits.
  const HRESULT fail = HresultFromWin32(ERROR_GEN_FAILURE);
  struct Case {
    const char* name;
    int commandResult;
    std::deque<HRESULT> replyResults;
    std::deque<std::vector<std::uint8_t>> replies;
    HRESULT dataResult;
    HRESULT answer;
    const char* line;
  };
  // The rows follow the order of the steps: command, first reply, status data, second reply. An
  // empty queue leaves the exchange at its good defaults, and {S_OK, fail} lets the first reply
  // through so that the second one fails. A reply that arrives but is short or reports a check
  // condition gives E_FAIL.
  const Case cases[] = {
      {"command", static_cast<int>(fail), {}, {}, S_OK, fail, "RawWriteCommand call failed"},
      {"first reply read", 0, {fail}, {}, S_OK, fail, "RawReadData call failed"},
      {"first reply short", 0, {}, {Cut(UsbReply(), 27)}, S_OK, E_FAIL, "call succeeded bytes returned in ERROR no"},
      {"first reply checked", 0, {}, {UsbReply(0x02)}, S_OK, E_FAIL, "Call failed."},
      {"status data", 0, {}, {}, fail, fail, "Call failed"},
      {"second reply read", 0, {S_OK, fail}, {}, S_OK, fail, "Call failed"},
      {"second reply checked", 0, {}, {UsbReply(), UsbReply(0x02)}, S_OK, E_FAIL, "Call failed"},
  };
  for (const Case& c : cases) {
    // Several rows look for the same text, so a line left over from the row before would satisfy
    // the search.
    ClearTrace();
    ex = ScriptedUsbExchange{};
    ex.commandResults = {c.commandResult};
    ex.replyResults = c.replyResults;
    ex.replies = c.replies;
    ex.data = {{c.dataResult, -1}};
    StiDeviceStatus status;
    // The fields start with values that must change even when the call fails: onlineState goes to
    // 0, and only bit 0x04 of eventHandlingState is cleared, 0xFF becoming 0xFB.
    status.statusMask = STI_DEVSTATUS_ONLINE_STATE;
    status.eventHandlingState = 0xFF;
    status.onlineState = 0x77;
    EXPECT_EQ(scanner.GetStatus(status), c.answer) << c.name;
    EXPECT_EQ(status.onlineState, 0u) << c.name;
    EXPECT_EQ(status.eventHandlingState, 0xFBu) << c.name;
    EXPECT_NE(Trace().find(c.line), std::string::npos) << c.name;
  }
  // The device is asked in the same way whether or not the mask requests the online state; the
  // mask decides only if onlineState is filled in.
  for (const std::uint32_t mask : {0u, STI_DEVSTATUS_ONLINE_STATE}) {
    ClearTrace();
    ex = ScriptedUsbExchange{};
    StiDeviceStatus status;
    status.statusMask = mask;
    EXPECT_EQ(scanner.GetStatus(status), S_OK);
    EXPECT_EQ(status.pollingInterval, 500u);
    EXPECT_EQ(status.onlineState, mask != 0 ? STI_ONLINESTATE_OPERATIONAL : 0u);
    // One command has two status replies here, one before the data and one after it, unlike the
    // CIS of the scan commands.
    EXPECT_EQ(ex.calls, "CSIS");
    ASSERT_EQ(ex.commands.size(), 1u);
    EXPECT_EQ(ex.commands[0].cdb[0], SCSIOP_READ);
    EXPECT_EQ(ex.commands[0].cdb[2], 0x80);
    EXPECT_EQ(CdbLength24(ex.commands[0]), 32u);
    EXPECT_EQ(ex.commands[0].direction, SRB_FLAGS_DATA_IN);
    const std::string trace = Trace();
    for (const char* line : {"GetStatus() calling RawWriteCommand()", "GetStatus() calling RawReadData() for sense data.",
                             "GetStatus() calling RawReadData for status data", "() calling RawReadData() for sense data",
                             "Enter: UsbWIAScanner::RawWriteCommand()", "Leave: UsbWIAScanner::RawReadData()"})
      EXPECT_NE(trace.find(line), std::string::npos) << line;
  }
}

TEST_F(SaneUsbScanner, DiagnosticSteps) {
  const HRESULT fail = HresultFromWin32(ERROR_GEN_FAILURE);
  struct Case {
    int line;
    int commandResult;
    std::deque<HRESULT> replyResults;
    std::deque<std::vector<std::uint8_t>> replies;
    HRESULT dataResult;
    std::uint32_t genericError;
  };
  // Each row's first number must appear in the trace and tells which step failed. A failed call
  // puts its whole HRESULT in genericError, while a short or checked reply puts 13 there
  // (ERROR_INVALID_DATA).
  const Case cases[] = {
      {1134, static_cast<int>(fail), {}, {}, S_OK, static_cast<std::uint32_t>(fail)},
      {1145, 0, {fail}, {}, S_OK, static_cast<std::uint32_t>(fail)},
      {1153, 0, {}, {Cut(UsbReply(), 29)}, S_OK, 13},
      {1160, 0, {}, {UsbReply(0x02)}, S_OK, 13},
      {1173, 0, {}, {}, fail, static_cast<std::uint32_t>(fail)},
      {1188, 0, {S_OK, fail}, {}, S_OK, static_cast<std::uint32_t>(fail)},
      {1195, 0, {}, {UsbReply(), Cut(UsbReply(), 27)}, S_OK, 13},
      {1201, 0, {}, {UsbReply(), UsbReply(0x01)}, S_OK, 13},
  };
  for (const Case& c : cases) {
    ClearTrace();
    ex = ScriptedUsbExchange{};
    ex.commandResults = {c.commandResult};
    ex.replyResults = c.replyResults;
    ex.replies = c.replies;
    ex.data = {{c.dataResult, -1}};
    StiDiag diag;
    // Set to 9 beforehand so that the zeros expected below prove the fields are cleared on failure
    // too.
    diag.statusMask = 9;
    diag.vendorError = 9;
    const HRESULT answer = c.genericError == 13 ? E_FAIL : fail;
    EXPECT_EQ(scanner.Diagnostic(diag), answer) << c.line;
    EXPECT_EQ(diag.genericError, c.genericError) << c.line;
    EXPECT_EQ(diag.statusMask, 0u);
    EXPECT_EQ(diag.vendorError, 0u);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Diagnostic() line :"), std::string::npos) << c.line;
    EXPECT_NE(trace.find(std::to_string(c.line)), std::string::npos) << c.line;
  }
  // The state byte decides: 1 to 4 and 6 to 10 give the vendor code.
  for (int state = 0; state <= 11; ++state) {
    ClearTrace();
    ex = ScriptedUsbExchange{};
    ex.fill = static_cast<std::uint8_t>(state);  // both status bytes
    StiDiag diag;
    EXPECT_EQ(scanner.Diagnostic(diag), S_OK) << state;
    EXPECT_EQ(diag.basicDiagCode, 1u);
    // States 0, 5 and 11 fall outside both ranges and give generic error 21 (ERROR_NOT_READY) with
    // vendor code 0. The call itself still answers S_OK, so a caller has to look at genericError.
    const bool known = (state >= 1 && state <= 4) || (state >= 6 && state <= 10);
    EXPECT_EQ(diag.genericError, known ? 0u : 21u) << state;
    EXPECT_EQ(diag.vendorDiagCode, known ? static_cast<std::uint32_t>(state) : 0u) << state;
    EXPECT_EQ(ex.calls, "CSIS");
    EXPECT_EQ(CdbLength24(ex.commands[0]), 2u);
    const std::string trace = Trace();
    // All twelve steps are traced on a full run. The space after the number keeps step 1 from
    // being found in step 10, 11 or 12.
    for (int step = 1; step <= 12; ++step)
      EXPECT_NE(trace.find("Diagnostic() " + std::to_string(step) + " "), std::string::npos) << step;
    EXPECT_EQ(trace.find("1225") != std::string::npos, !known) << state;
  }
}

TEST_F(SaneUsbScanner, EnterAndLeaveCarryTheResults) {
  // A check condition makes the command answer 2, a value that can be looked for in its Leave
  // line.
  ex.replies = {UsbReply(0x02, 0x3A, 0x00)};
  std::uint8_t inquiry[36] = {};
  EXPECT_EQ(scanner.scanInquiry(inquiry, sizeof inquiry), 2);
  const std::string trace = Trace();
  for (const char* name : {"UsbWIAScanner::scanInquiry()", "UsbWIAScanner::SendSCSICommand()",
                           "UsbWIAScanner::RawReadData()", "UsbWIAScanner::CheckStatusAndSense()"}) {
    EXPECT_NE(trace.find(std::string("Enter: ") + name), std::string::npos) << name;
    EXPECT_NE(trace.find(std::string("Leave: ") + name), std::string::npos) << name;
  }
  // The Leave line of the command carries its result.
  const auto leave = trace.find("Leave: UsbWIAScanner::scanInquiry()");
  ASSERT_NE(leave, std::string::npos);
  // Only the text from the Leave mark to the end of its line is kept, so that a 2 elsewhere in the
  // trace doesn't count.
  const std::string line = trace.substr(leave, trace.find('\n', leave) - leave);
  EXPECT_NE(line.find('2'), std::string::npos) << line;
}

// A record needs at least 40 bytes and a command block the class recognises; 40 zero bytes have
// the length but not the block. All three calls are refused before anything reaches the exchange.
TEST_F(SaneUsbScanner, RawWriteCommandRefusesShortAndUnknownRecords) {
  std::uint8_t record[40] = {};
  EXPECT_EQ(scanner.RawWriteCommand(record, 39), E_INVALIDARG);
  EXPECT_EQ(scanner.RawWriteCommand(nullptr, 40), E_INVALIDARG);
  EXPECT_EQ(scanner.RawWriteCommand(record, 40), E_INVALIDARG);  // no command block
  EXPECT_TRUE(ex.calls.empty());
}

// The replies the library's answers become, through the class's rules.
TEST(SaneUsbLibraryReply, LibraryAnswersBecomeReplies) {
  const ScsiCommand read = BuildReadCdb(0, 0, 1000);
  const ScsiCommand window = BuildSetWindowCdb(64);
  // rc, asc and received are the library's answer; length, status and failure are what
  // BuildStatusReply makes of it; the last two are what the class then reports. Result 0x2C00
  // becomes a 27-byte reply, which the class refuses with that same code. 900 bytes of a 1000-byte
  // read become a check condition although rc is 0.
  const struct {
    const char* name;
    int rc;
    int asc;
    std::uint32_t received;
    const ScsiCommand* cmd;
    std::uint32_t length;
    std::uint8_t status;
    HRESULT failure;
    int classResult;
    int senseCode;
  } cases[] = {
      {"good", 0, 0, 64, &window, 28, 0x00, S_OK, 0, 0},
      {"check condition", 2, 0x3A00, 64, &window, 28, 0x02, S_OK, 2, 0x3A00},
      {"short read", 0, 0, 900, &read, 28, 0x02, S_OK, 2, 0},
      {"2C00", 0x2C00, 0, 64, &window, 27, 0, S_OK, 0x2C00, 0x2C00},
      {"busy", 8, 0, 64, &window, 28, 0x08, S_OK, 2, 0},
      {"held elsewhere", 34, 0, 64, &window, 28, 0x08, S_OK, 2, 0},
      {"device gone", 1167, 0, 0, &window, 0, 0, HresultFromWin32(1167), 1167, 1167},
      {"bad handle", -100, 0, 0, &window, 0, 0, HR_INVALID_HANDLE, 6, 6},
      {"not ready", -115, 0, 0, &window, 0, 0, HR_NOT_READY, 21, 21},
      {"other", -7, 0, 0, &window, 0, 0, HR_GEN_FAILURE, 31, 31},
  };
  for (const auto& c : cases) {
    std::uint8_t reply[kStatusReplyBuffer];
    HRESULT failure = S_OK;
    const std::uint32_t n = BuildStatusReply(c.rc, c.asc, c.received, *c.cmd, reply, &failure);
    EXPECT_EQ(n, c.length) << c.name;
    EXPECT_EQ(failure, c.failure) << c.name;
    // The status byte is compared for full 28-byte replies alone; for the 27-byte and empty ones
    // the length is the whole statement.
    if (n == 28) EXPECT_EQ(reply[9], c.status) << c.name;
    // Through the class: the reply as the status phase, or the failure as the data phase's.
    ScriptedUsbExchange ex;
    UsbWIAScanner scanner(ex, 1);
    // A failure comes with a reply of length 0, so it is scripted into the data phase, after which
    // the class reads no status reply.
    if (Failed(failure)) ex.data = {{failure, -1}};
    ex.replies = {std::vector<std::uint8_t>(reply, reply + n)};
    std::uint8_t data[64] = {};
    EXPECT_EQ(scanner.scanSetWindow(data, sizeof data), c.classResult) << c.name;
    EXPECT_EQ(scanner.GetLastSenseCode(), c.senseCode) << c.name;
  }
  // The short read's residue reaches the read's count.
  std::uint8_t reply[kStatusReplyBuffer];
  HRESULT failure = S_OK;
  BuildStatusReply(2, 0, 900, read, reply, &failure);
  ScriptedUsbExchange ex;
  UsbWIAScanner scanner(ex, 1);
  // No data entry is scripted, so the data phase reports all 1000 bytes and the 900 can come only
  // from the reply's residue, 1000 - 900 = 100.
  ex.replies = {std::vector<std::uint8_t>(reply, reply + 28)};
  std::vector<std::uint8_t> buffer(1000);
  std::uint32_t count = 0;
  EXPECT_EQ(scanner.scanRead(buffer.data(), 1000, 0, 0, &count), 0);
  EXPECT_EQ(count, 900u);
}

}  // namespace
}  // namespace qln::sane

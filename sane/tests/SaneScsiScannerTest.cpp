/*
 * Checks how ScsiWIAScanner turns request status, sense data and failed device calls into results,
 * cuts reads and sends into pieces, and keeps a raw command until its data call. A scripted device
 * answers from a queue and records what it was sent. On the ordinary path the first command
 * triggers a probe for the protocol level, so the probe's replies must be queued ahead of the
 * command's own; the raw calls go out without one. Sense values and the pending raw command last
 * from one call to the next, which makes call order part of several tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ScriptedStillImageDevice.h"
#include "qlnsane/ScsiWIAScanner.h"

namespace qln::sane {
namespace {

using testing::ScriptedReply;
using testing::ScriptedStillImageDevice;
using testing::Sense;

class SaneScsiScanner : public ::testing::Test {
 protected:
  // A scanner whose protocol level is already probed (the probe's commands dropped).
  std::unique_ptr<ScsiWIAScanner> Probed(int level) {
    auto scanner = std::make_unique<ScsiWIAScanner>(device, kInterfaceScsi, 3);
    device.QueueProbe(level);
    // GetStatus() serves as the first command and so uses up the probe replies; clearing sent_
    // afterwards lets a test count from its own first command. Scanners made in a loop share the
    // one device, but the level is kept in the scanner, so each needs its own probe.
    StiDeviceStatus status;
    EXPECT_EQ(scanner->GetStatus(status), S_OK);
    EXPECT_EQ(scanner->ProtocolLevel(), level);
    device.sent_.clear();
    return scanner;
  }
  ScriptedStillImageDevice device;
};

// Statuses 5, 8, 10, 19 and 22 all give 8. Status 4 goes by its sense code: 0x2C00 comes back as
// itself, the other codes as 2. 0x84 is status 4 with the autosense-valid bit 0x80 on top and must
// map as 4 does.
TEST_F(SaneScsiScanner, RequestStatusMapsToCommandResults) {
  struct Case {
    std::uint8_t status;
    int sense;
    int result;
  };
  const Case cases[] = {{1, 0, 0},      {5, 0, 8},      {8, 0, 8},      {10, 0, 8},     {19, 0, 8},
                        {22, 0, 8},     {4, 0x2C00, 0x2C00}, {4, 0x3A00, 2}, {0x84, 0x3B09, 2}};
  for (const Case& c : cases) {
    auto scanner = Probed(2);
    ScriptedReply reply;
    reply.status = c.status;
    if (c.sense != 0) reply.sense = Sense(c.sense);
    device.Queue(reply);
    EXPECT_EQ(scanner->scanObjectPosition(1, 0), c.result) << int(c.status);
    if (c.result == 2 || c.result == 0x2C00) {
      EXPECT_EQ(scanner->GetLastSenseCode(), c.sense);
    }
    ASSERT_EQ(device.sent_.size(), 1u);
    EXPECT_EQ(device.sent_[0].senseLength, 14);
    EXPECT_EQ(device.sent_[0].transferLength, 0u);
    EXPECT_EQ(device.sent_[0].flags, SRB_FLAGS_NO_DATA);
  }
}

// 21 is ERROR_NOT_READY, given as a plain number by the scan call and as an HRESULT by the status
// calls. The 77 is planted to show that Diagnostic() returns before it fills the record.
TEST_F(SaneScsiScanner, NotOpenAnswersNotReadyAndSendsNothing) {
  ScsiWIAScanner scanner(device, kInterfaceScsi, kDeviceNotOpen);
  std::uint8_t buffer[36] = {};
  EXPECT_EQ(scanner.scanInquiry(buffer, 36), 21);
  EXPECT_EQ(scanner.GetLastSenseCode(), 21);
  StiDeviceStatus status;
  EXPECT_EQ(scanner.GetStatus(status), HR_NOT_READY);
  StiDiag diag;
  diag.genericError = 77;
  EXPECT_EQ(scanner.Diagnostic(diag), HR_NOT_READY);
  EXPECT_EQ(diag.genericError, 77u);  // record untouched
  EXPECT_TRUE(device.sent_.empty());
}

// With status 4 the answer is 2, as for a refused command, and the system error is kept apart in
// LastWindowsError(). With status 1 the status alone would say success, so the failed call
// decides: its error 21 becomes both the result and the sense code.
TEST_F(SaneScsiScanner, FailedDeviceCallGivesItsError) {
  auto scanner = Probed(2);
  ScriptedReply reply;
  reply.status = 4;
  reply.ok = false;
  reply.error = ERROR_GEN_FAILURE;
  device.Queue(reply);  // no valid sense: the call failed
  EXPECT_EQ(scanner->scanObjectPosition(1, 0), 2);
  EXPECT_EQ(scanner->LastWindowsError(), ERROR_GEN_FAILURE);
  ScriptedReply failed;
  failed.ok = false;
  failed.error = ERROR_NOT_READY;
  failed.status = 1;
  device.Queue(failed);
  EXPECT_EQ(scanner->scanObjectPosition(1, 0), 21);
  EXPECT_EQ(scanner->GetLastSenseCode(), 21);
}

TEST_F(SaneScsiScanner, ReadWithIncorrectLengthEndsShort) {
  auto scanner = Probed(2);
  ScriptedReply reply;
  reply.status = 4;
  reply.ok = false;
  // 0x20 is the incorrect-length bit of the sense data and 100 the part not transferred, so the
  // read succeeds with 4096 - 100 = 3996 bytes. GetLastSenseCode() then reports the bit itself,
  // 32.
  reply.sense = Sense(0, 0x20, 100);
  device.Queue(reply);
  std::vector<std::uint8_t> buffer(4096);
  std::uint32_t count = 1;
  EXPECT_EQ(scanner->scanRead(buffer.data(), 4096, 0, 0, &count), 0);
  EXPECT_EQ(count, 4096u - 100u);
  EXPECT_EQ(scanner->GetLastSenseCode(), 32);
}

TEST_F(SaneScsiScanner, ReadEndOfMediumGivesNothing) {
  auto scanner = Probed(2);
  device.Queue({});  // first piece complete
  ScriptedReply end;
  end.status = 4;
  end.ok = false;
  // 0x40 is the end-of-medium bit. It arrives on the second piece, yet the count comes back as 0
  // and not as the size of the first piece, and the third piece is not sent.
  end.sense = Sense(0, 0x40);
  device.Queue(end);
  std::vector<std::uint8_t> buffer(0x200000);
  std::uint32_t count = 1;
  EXPECT_EQ(scanner->scanRead(buffer.data(), 0x200000, 0, 0, &count), 2);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(device.sent_.size(), 2u);
}

TEST_F(SaneScsiScanner, ReadSplitsIntoPieces) {
  auto scanner = Probed(2);
  std::vector<std::uint8_t> buffer(0x200000);
  std::uint32_t count = 0;
  EXPECT_EQ(scanner->scanRead(buffer.data(), 0x200000, 0, 0, &count), 0);
  EXPECT_EQ(count, 0x200000u);
  ASSERT_EQ(device.sent_.size(), 3u);
  // Two pieces of 0xFF000 make 0x1FE000, which leaves 0x2000. The 24-bit length in bytes 6 to 8 of
  // the CDB has to agree with the transfer length of the same piece.
  const std::uint32_t pieces[] = {0xFF000, 0xFF000, 0x2000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(device.sent_[i].transferLength, pieces[i]);
    EXPECT_EQ(device.sent_[i].cdb[0], 0x28);
    const std::uint32_t inCdb = (device.sent_[i].cdb[6] << 16) | (device.sent_[i].cdb[7] << 8) | device.sent_[i].cdb[8];
    EXPECT_EQ(inCdb, pieces[i]);
  }
  // A request for nothing succeeds without a command, but still overwrites the old count.
  count = 7;
  EXPECT_EQ(scanner->scanRead(buffer.data(), 0, 0, 0, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(device.sent_.size(), 3u);
}

TEST_F(SaneScsiScanner, ProtocolProbeOutcomes) {
  for (int level : {3, 2, 4, 5, 0x01020304}) {
    ScriptedStillImageDevice fresh;
    ScsiWIAScanner scanner(fresh, kInterfaceScsi, 1);
    fresh.QueueProbe(level);
    EXPECT_EQ(scanner.scanObjectPosition(1, 0), 0);
    EXPECT_EQ(scanner.ProtocolLevel(), level);
  }
  // Page 0 long enough, page 0xC0 shorter than 64 bytes: level 2.
  ScriptedStillImageDevice shortC0;
  ScsiWIAScanner scanner(shortC0, kInterfaceScsi, 1);
  ScriptedReply standard;
  // The three probe replies in order: standard data with 31 in its length byte, a page list that
  // names 0xC0, and the four-byte header of that page with length 60. The fourth command sent is
  // the object position that set the probe off.
  standard.data = {0, 0, 0, 0, 31};
  shortC0.Queue(standard);
  ScriptedReply page0;
  page0.data = {0, 0, 0, 3, 0, 0xC0, 0xC3};
  shortC0.Queue(page0);
  ScriptedReply c0;
  c0.data = {0, 0xC0, 0, 60};
  shortC0.Queue(c0);
  EXPECT_EQ(scanner.scanObjectPosition(1, 0), 0);
  EXPECT_EQ(scanner.ProtocolLevel(), 2);
  ASSERT_EQ(shortC0.sent_.size(), 4u);
  EXPECT_EQ(shortC0.sent_[0].cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 5, 0}));
  EXPECT_EQ(shortC0.sent_[1].cdb, (std::vector<std::uint8_t>{0x12, 1, 0, 0, 255, 0}));
  EXPECT_EQ(shortC0.sent_[2].cdb, (std::vector<std::uint8_t>{0x12, 1, 0xC0, 0, 4, 0}));
}

// Level 0 means not yet known. The caller gets the probe's own error, 0x1F for ERROR_GEN_FAILURE,
// and because the level stays 0 the next command probes anew.
TEST_F(SaneScsiScanner, FailedProbeLeavesLevelZeroAndProbesAgain) {
  ScsiWIAScanner scanner(device, kInterfaceScsi, 1);
  ScriptedReply failed;
  failed.ok = false;
  failed.error = ERROR_GEN_FAILURE;
  device.Queue(failed);
  EXPECT_EQ(scanner.scanObjectPosition(1, 0), 0x1F);
  EXPECT_EQ(scanner.ProtocolLevel(), 0);
  EXPECT_EQ(device.sent_.size(), 1u);  // the command itself was not sent
  device.QueueProbe(3);
  EXPECT_EQ(scanner.scanObjectPosition(1, 0), 0);
  EXPECT_EQ(scanner.ProtocolLevel(), 3);
}

TEST_F(SaneScsiScanner, LongSendTimeoutOnlyOnLevelFour) {
  std::uint8_t data[8] = {};
  {
    auto scanner = Probed(4);
    EXPECT_EQ(scanner->scanSend(data, 8, 3, 0x0107), 0);
    // The timeout is raised to 3600 for the transfer and then set to 100. This takes level 4
    // together with qualifier 0x0107: 0x0106 on the same level, or 0x0107 on levels 2, 3 and 5,
    // leaves it alone.
    EXPECT_EQ(device.timeouts_, (std::vector<std::uint32_t>{3600, 100}));
    device.timeouts_.clear();
    EXPECT_EQ(scanner->scanSend(data, 8, 3, 0x0106), 0);
    EXPECT_TRUE(device.timeouts_.empty());
  }
  for (int level : {2, 3, 5}) {
    auto scanner = Probed(level);
    EXPECT_EQ(scanner->scanSend(data, 8, 3, 0x0107), 0);
    EXPECT_TRUE(device.timeouts_.empty()) << level;
  }
}

TEST_F(SaneScsiScanner, SendPiecesAndEmptyBuffer) {
  auto scanner = Probed(2);
  // With no buffer, two zero bytes go out and the CDB carries length 2, not 0.
  EXPECT_EQ(scanner->scanSend(nullptr, 0, 0x80, 1), 0);
  ASSERT_EQ(device.sent_.size(), 1u);
  EXPECT_EQ(device.sent_[0].cdb, (std::vector<std::uint8_t>{0x2A, 0, 0x80, 0, 0, 1, 0, 0, 2, 0}));
  EXPECT_EQ(device.sent_[0].dataOut, (std::vector<std::uint8_t>{0, 0}));
  device.sent_.clear();
  // 131073 bytes make two pieces of 65536 and one of 1. 65536 is 0x010000, hence the 1 in byte 6,
  // the top byte of the length.
  std::vector<std::uint8_t> big(65536 * 2 + 1, 0x5A);
  EXPECT_EQ(scanner->scanSend(big.data(), static_cast<std::int32_t>(big.size()), 3, 0), 0);
  ASSERT_EQ(device.sent_.size(), 3u);
  EXPECT_EQ(device.sent_[0].transferLength, 65536u);
  EXPECT_EQ(device.sent_[0].cdb[6], 1);
  EXPECT_EQ(device.sent_[2].transferLength, 1u);
  // The last piece's CHECK CONDITION makes the send answer 2.
  device.sent_.clear();
  ScriptedReply check;
  check.status = 4;
  check.ok = false;
  check.sense = Sense(0x2600);
  device.Queue({});
  device.Queue(check);
  EXPECT_EQ(scanner->scanSend(big.data(), 65537, 3, 0), 2);
}

TEST_F(SaneScsiScanner, GetStatusOnlineAndOffline) {
  auto scanner = Probed(2);
  StiDeviceStatus status;
  // Planted so that the 0x3 read back shows that bit 0x4 is gone after the call.
  status.eventHandlingState = 0x7;
  EXPECT_EQ(scanner->GetStatus(status), S_OK);
  EXPECT_EQ(status.onlineState, STI_ONLINESTATE_OPERATIONAL);
  EXPECT_EQ(status.eventHandlingState, 0x3u);
  EXPECT_EQ(device.sent_.back().cdb, (std::vector<std::uint8_t>(6, 0)));
  ScriptedReply offline;
  offline.status = 4;
  // The call itself completes, so the offline answer has to come from status 4 and not from a
  // system error.
  offline.ok = true;  // completed, sense not valid
  device.Queue(offline);
  EXPECT_EQ(scanner->GetStatus(status), HR_NOT_READY);
  EXPECT_EQ(status.onlineState, STI_ONLINESTATE_OFFLINE);
}

// Below level 5 the verdict comes from sense data. 0x3A00 returns its sense key 2 and sets
// genericError to 21, while 0x0401, a unit becoming ready, passes as S_OK with the code left in
// vendorDiagCode. At level 5 a two-byte state read takes over: a first byte of 3 is good, 5 sets
// genericError to 21, and the second byte goes to vendorDiagCode. Both reads return S_OK, so the
// result alone does not tell a caller that the device is not ready.
TEST_F(SaneScsiScanner, DiagnosticBelowAndFromLevelFive) {
  {
    auto scanner = Probed(2);
    StiDiag diag;
    EXPECT_EQ(scanner->Diagnostic(diag), S_OK);
    EXPECT_EQ(diag.basicDiagCode, 1u);
    EXPECT_EQ(diag.genericError, 0u);
    ScriptedReply notReady;
    notReady.status = 4;
    notReady.ok = false;
    notReady.sense = Sense(0x3A00, 0x02, 0, 10);
    device.Queue(notReady);
    EXPECT_EQ(scanner->Diagnostic(diag), 2);  // the sense key
    EXPECT_EQ(diag.genericError, 21u);
    EXPECT_EQ(diag.vendorError, 0x3A00u);
    EXPECT_EQ(diag.vendorDiagCode, 0x3A00u);
    ScriptedReply warm;
    warm.status = 4;
    warm.ok = false;
    warm.sense = Sense(0x0401, 0x02, 0, 15);
    device.Queue(warm);
    EXPECT_EQ(scanner->Diagnostic(diag), S_OK);
    EXPECT_EQ(diag.vendorDiagCode, 0x0401u);
    EXPECT_EQ(diag.genericError, 0u);
  }
  auto scanner = Probed(5);
  ScriptedReply state;
  state.data = {3, 0x42};
  device.Queue(state);
  StiDiag diag;
  EXPECT_EQ(scanner->Diagnostic(diag), S_OK);
  EXPECT_EQ(device.sent_.back().cdb, (std::vector<std::uint8_t>{0x28, 0, 0x80, 0, 0, 0, 0, 0, 2, 0}));
  EXPECT_EQ(diag.vendorDiagCode, 0x42u);
  EXPECT_EQ(diag.genericError, 0u);
  state.data = {5, 0x43};
  device.Queue(state);
  StiDiag other;
  EXPECT_EQ(scanner->Diagnostic(other), S_OK);
  EXPECT_EQ(other.genericError, 21u);
  EXPECT_EQ(other.vendorError, 0u);
  EXPECT_EQ(other.basicDiagCode, 1u);
}

TEST_F(SaneScsiScanner, EscapeAnswersTheAddress) {
  ScsiWIAScanner scanner(device, kInterfaceScsi, 1);
  // Codes 1 to 4 ask for path, target, lun and port, so the port, first in this record, is
  // answered last.
  device.info_ = {4, 1, 2, 3};  // port, path, target, lun
  const std::uint8_t expected[] = {1, 2, 3, 4};
  for (std::uint32_t code = 1; code <= 4; ++code) {
    std::uint8_t out = 0xEE;
    std::uint32_t actual = 0;
    EXPECT_EQ(scanner.Escape(code, nullptr, 0, &out, 1, &actual), S_OK);
    EXPECT_EQ(out, expected[code - 1]);
    EXPECT_EQ(actual, 1u);
  }
  std::uint8_t out = 0;
  std::uint32_t actual = 0;
  EXPECT_EQ(scanner.Escape(5, nullptr, 0, &out, 1, &actual), E_NOTIMPL);
  device.infoResult_ = {false, ERROR_NOT_SUPPORTED, 0};
  EXPECT_EQ(scanner.Escape(1, nullptr, 0, &out, 1, &actual), HR_NOT_SUPPORTED);
}

// The raw pass-through a still-image client drives.
ScsiRequestBlock RawRecord(std::uint8_t opcode, std::uint32_t flags, std::uint32_t length, std::uint8_t senseLength) {
  ScsiRequestBlock r{};
  r.Size = kSrbSize72;
  r.SrbFlags = flags;
  r.CdbLength = 6;
  r.SenseLength = senseLength;
  r.TransferLength = length;
  // The cast keeps the low eight bits, so a length of 1000 is stored here as 232; the full size
  // travels in TransferLength.
  r.Cdb[0] = opcode;
  r.Cdb[4] = static_cast<std::uint8_t>(length);
  return r;
}

TEST_F(SaneScsiScanner, RawReadDataNeedsAWrittenCommand) {
  ScsiWIAScanner scanner(device, kInterfaceScsi, 1);
  std::uint8_t buffer[16];
  std::uint32_t count = sizeof buffer;
  EXPECT_EQ(scanner.RawReadData(buffer, &count), static_cast<HRESULT>(0x80070015u));
  EXPECT_TRUE(device.sent_.empty());
}

TEST_F(SaneScsiScanner, RawCommandRoundTrip) {
  ScsiWIAScanner scanner(device, kInterfaceScsi, 1);
  const ScsiRequestBlock record = RawRecord(0x12, SRB_FLAGS_DATA_IN, 36, 28);
  EXPECT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&record), 71), E_INVALIDARG);
  ASSERT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&record), 72), S_OK);
  ScriptedReply reply;
  reply.data.assign(36, 0x11);
  reply.status = 4;
  reply.ok = false;
  reply.sense = Sense(0x2400);
  // Fills the tail of the sense area, so that the last byte of the reply proves that 28 bytes were
  // carried through.
  reply.sense.resize(28, 0x77);
  reply.returned = 36;
  device.Queue(reply);
  std::uint8_t data[36] = {};
  std::uint32_t count = sizeof data;
  EXPECT_EQ(scanner.RawReadData(data, &count), S_OK);  // completed with valid sense
  EXPECT_EQ(count, 36u);
  EXPECT_EQ(data[35], 0x11);
  ASSERT_EQ(device.sent_.size(), 1u);  // no probe on the raw path
  EXPECT_EQ(device.sent_[0].senseLength, 28);
  // One status byte and 28 sense bytes, so sense byte 12, here 0x24, appears at index 13. A count
  // of 28 is refused without using the reply up; the read that succeeds does use it up, and the
  // next one gives zeros.
  std::uint8_t reply29[29] = {};
  count = 28;
  EXPECT_EQ(scanner.RawReadCommand(reply29, &count), E_INVALIDARG);
  count = 29;
  EXPECT_EQ(scanner.RawReadCommand(reply29, &count), S_OK);
  EXPECT_EQ(count, 29u);
  EXPECT_EQ(reply29[0], 4);
  EXPECT_EQ(reply29[1], 0xF0);
  EXPECT_EQ(reply29[13], 0x24);
  EXPECT_EQ(reply29[28], 0x77);
  count = 29;
  std::uint8_t cleared[29];
  std::memset(cleared, 0xAB, sizeof cleared);
  EXPECT_EQ(scanner.RawReadCommand(cleared, &count), S_OK);
  for (std::uint8_t b : cleared) EXPECT_EQ(b, 0);
  // The command is used once.
  count = sizeof data;
  EXPECT_EQ(scanner.RawReadData(data, &count), HR_NOT_READY);
}

TEST_F(SaneScsiScanner, RawPassThroughMends) {
  ScsiWIAScanner scanner(device, kInterfaceScsi, 1);
  // A sense length beyond the 28-byte area.
  ScsiRequestBlock bigSense = RawRecord(0x12, SRB_FLAGS_DATA_IN, 36, 200);
  EXPECT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&bigSense), 72), E_INVALIDARG);
  // A transfer beyond the library's largest data phase.
  ScsiRequestBlock huge = RawRecord(0x28, SRB_FLAGS_DATA_IN, 16777216, 14);
  EXPECT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&huge), 72), E_INVALIDARG);
  // 0xFFFFFF, the largest 24-bit value. One more is already refused when the record is written,
  // before a data buffer is involved.
  huge.TransferLength = 16777215;
  EXPECT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&huge), 72), S_OK);
  // A caller's count of 10 for a stored length of 1 MiB reads 10 bytes.
  ScsiRequestBlock mib = RawRecord(0x28, SRB_FLAGS_DATA_IN, 1 << 20, 14);
  mib.Cdb[2] = 0x80;
  ASSERT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&mib), 72), S_OK);
  ScriptedReply reply;
  reply.data.assign(1 << 20, 0x33);
  device.Queue(reply);
  auto small = std::make_unique<std::uint8_t[]>(10);  // the sanitizer sees any overrun
  std::uint32_t count = 10;
  EXPECT_EQ(scanner.RawReadData(small.get(), &count), S_OK);
  EXPECT_EQ(count, 10u);
  ASSERT_EQ(device.sent_.size(), 1u);
  EXPECT_EQ(device.sent_[0].transferLength, 10u);
  EXPECT_EQ(small[9], 0x33);
}

// The record announces 1000 bytes but the caller has 3. Going by the record would read past the
// end of the array, so the caller's count sets the data phase.
TEST_F(SaneScsiScanner, RawWriteDataSendsTheCallersCount) {
  ScsiWIAScanner scanner(device, kInterfaceScsi, 1);
  ScsiRequestBlock send = RawRecord(0x2A, SRB_FLAGS_DATA_OUT, 1000, 14);
  ASSERT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&send), 72), S_OK);
  const std::uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(scanner.RawWriteData(data, 3), S_OK);
  ASSERT_EQ(device.sent_.size(), 1u);
  EXPECT_EQ(device.sent_[0].dataOut, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qln::sane

/*
 * Checks the SCSI command layer without a device: the builders that fill a ScsiCommand, the
 * request block made from it, and the status reply that carries sense data back. Expected values
 * are written out as literal bytes and numbers, so a changed opcode, field position or byte order
 * shows up as a failing comparison. The helpers at the top turn a built command and a sparse list
 * of expected bytes into vectors of equal length, which the command table then compares row by
 * row.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "transport/scsi_commands.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes all kCdbMax bytes, not just cdbLength of them, so a stray byte behind the command's end
// also fails the comparison.
Bytes CdbOf(const ScsiCommand& c) { return Bytes(c.cdb, c.cdb + kCdbMax); }

// Builds the expected block from (index, value) pairs. Bytes not listed stay 0, so a row also
// asserts that the builder left them zero: {{0, 0x12}, {4, 36}} demands 0 at 1, 2, 3 and from 5
// on.
Bytes Cdb(std::initializer_list<std::pair<int, std::uint8_t>> set) {
  Bytes b(kCdbMax, 0);
  for (auto [i, v] : set) b[static_cast<std::size_t>(i)] = v;
  return b;
}

struct CommandCase {
  const char* what;
  ScsiCommand cmd;
  std::uint8_t cdbLength;
  std::uint32_t direction;
  std::uint32_t transferLength;
  Bytes cdb;
};

// For builders that take only the command. The check is EXPECT, not ASSERT, because a gtest ASSERT
// returns void and cannot be used in a function that returns a value.
ScsiCommand Built(int (*fn)(ScsiCommand&)) {
  ScsiCommand c;
  EXPECT_EQ(fn(c), SCSI_BUILD_OK);
  return c;
}

// For builders with further arguments, which the caller binds in a lambda.
template <typename F>
ScsiCommand BuiltWith(F f) {
  ScsiCommand c;
  EXPECT_EQ(f(c), SCSI_BUILD_OK);
  return c;
}

}  // namespace

TEST(ScsiCommandsTest, CommandTableBytesDirectionsAndLengths) {
  // Lengths sit high byte first in the block: READ 0x023456 puts 02 34 56 in bytes 6 to 8, and
  // SEND 65536 (0x010000) needs only byte 6 = 1. INQUIRY is the one row where a length is cut: 300
  // - 256 = 44, and transferLength must follow the cut value so that block and transfer agree.
  // WRITE BUFFER's mode 0x09 arrives in byte 1 as 0x01.
  const CommandCase cases[] = {
      {"TEST UNIT READY", Built(BuildTestUnitReady), 6, SRB_FLAGS_NO_DATA, 0, Cdb({{0, 0x00}})},
      {"RESERVE UNIT", Built(BuildReserveUnit), 6, SRB_FLAGS_NO_DATA, 0, Cdb({{0, 0x16}})},
      {"RELEASE UNIT", Built(BuildReleaseUnit), 6, SRB_FLAGS_NO_DATA, 0, Cdb({{0, 0x17}})},
      {"INQUIRY 36", BuiltWith([](ScsiCommand& c) { return BuildInquiry(c, 36); }), 6, SRB_FLAGS_DATA_IN, 36,
       Cdb({{0, 0x12}, {4, 36}})},
      {"INQUIRY 300 cut to 8 bits", BuiltWith([](ScsiCommand& c) { return BuildInquiry(c, 300); }), 6,
       SRB_FLAGS_DATA_IN, 44, Cdb({{0, 0x12}, {4, 44}})},
      {"INQUIRY page C1", BuiltWith([](ScsiCommand& c) { return BuildInquiryPage(c, 0xC1, 255); }), 6,
       SRB_FLAGS_DATA_IN, 255, Cdb({{0, 0x12}, {1, 0x01}, {2, 0xC1}, {4, 255}})},
      {"SCAN", BuiltWith([](ScsiCommand& c) { return BuildScan(c, 1); }), 6, SRB_FLAGS_DATA_OUT, 1,
       Cdb({{0, 0x1B}, {4, 1}})},
      {"RECEIVE DIAGNOSTIC", BuiltWith([](ScsiCommand& c) { return BuildReceiveDiagnostic(c, 0x1234); }), 6,
       SRB_FLAGS_DATA_IN, 0x1234, Cdb({{0, 0x1C}, {3, 0x12}, {4, 0x34}})},
      {"SEND DIAGNOSTIC", BuiltWith([](ScsiCommand& c) { return BuildSendDiagnostic(c, 0xFFFF); }), 6,
       SRB_FLAGS_DATA_OUT, 0xFFFF, Cdb({{0, 0x1D}, {3, 0xFF}, {4, 0xFF}})},
      {"SET WINDOW", BuiltWith([](ScsiCommand& c) { return BuildSetWindow(c, 72); }), 10, SRB_FLAGS_DATA_OUT, 72,
       Cdb({{0, 0x24}, {8, 72}})},
      {"GET BUFFER STATUS", BuiltWith([](ScsiCommand& c) { return BuildGetBufferStatus(c, 0x0102); }), 10,
       SRB_FLAGS_DATA_IN, 0x0102, Cdb({{0, 0x34}, {7, 0x01}, {8, 0x02}})},
      {"SET TILED THRESHOLD", BuiltWith([](ScsiCommand& c) { return BuildSetTiledThreshold(c, 0x0304); }), 12,
       SRB_FLAGS_DATA_OUT, 0x0304, Cdb({{0, 0xA0}, {8, 0x03}, {9, 0x04}})},
      {"READ 0x023456", BuiltWith([](ScsiCommand& c) { return BuildRead(c, 0x80, 0x0102, 0x023456); }), 10,
       SRB_FLAGS_DATA_IN, 0x023456,
       Cdb({{0, 0x28}, {2, 0x80}, {4, 0x01}, {5, 0x02}, {6, 0x02}, {7, 0x34}, {8, 0x56}})},
      {"SEND 65536 carries the whole length",
       BuiltWith([](ScsiCommand& c) { return BuildSend(c, 0xFD, 0x22, 65536); }), 10, SRB_FLAGS_DATA_OUT, 65536,
       Cdb({{0, 0x2A}, {2, 0xFD}, {5, 0x22}, {6, 0x01}})},
      {"WRITE BUFFER 0x12345",
       BuiltWith([](ScsiCommand& c) { return BuildWriteBuffer(c, 0x09, 0xA1, 0x010203, 0x12345); }), 10,
       SRB_FLAGS_DATA_OUT, 0x12345,
       Cdb({{0, 0x3B}, {1, 0x01}, {2, 0xA1}, {3, 0x01}, {4, 0x02}, {5, 0x03}, {6, 0x01}, {7, 0x23}, {8, 0x45}})},
      {"READ BUFFER", BuiltWith([](ScsiCommand& c) { return BuildReadBuffer(c, 1, 0xA0, 0, 4); }), 10,
       SRB_FLAGS_DATA_IN, 4, Cdb({{0, 0x3C}, {1, 0x01}, {2, 0xA0}, {8, 4}})},
      {"OBJECT POSITION", BuiltWith([](ScsiCommand& c) { return BuildObjectPosition(c, 0x02, 0x0A0B0C); }), 10,
       SRB_FLAGS_NO_DATA, 0, Cdb({{0, 0x31}, {1, 0x02}, {2, 0x0A}, {3, 0x0B}, {4, 0x0C}})},
  };
  for (const auto& c : cases) {
    // The rows share the same EXPECT lines, so the trace is what names the failing command.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.cmd.cdbLength, c.cdbLength);
    EXPECT_EQ(c.cmd.direction, c.direction);
    EXPECT_EQ(c.cmd.transferLength, c.transferLength);
    EXPECT_EQ(CdbOf(c.cmd), c.cdb);
  }
}

TEST(ScsiCommandsTest, LengthsThatDoNotFitTheFieldAreRefusedNotCut) {
  struct Case {
    const char* what;
    // A plain function pointer: captureless lambdas convert to it, which lets builders with extra
    // arguments stand beside the direct ones.
    int (*build)(ScsiCommand&, std::uint32_t);
    // The largest length the builder accepts: 0xFFFF for a two-byte field, 0xFFFFFF for a
    // three-byte one.
    std::uint32_t fits;
  };
  const Case cases[] = {
      {"RECEIVE DIAGNOSTIC", BuildReceiveDiagnostic, 0xFFFF},
      {"SEND DIAGNOSTIC", BuildSendDiagnostic, 0xFFFF},
      {"SET WINDOW", BuildSetWindow, 0xFFFF},
      {"GET BUFFER STATUS", BuildGetBufferStatus, 0xFFFF},
      {"SET TILED THRESHOLD", BuildSetTiledThreshold, 0xFFFF},
      {"READ", [](ScsiCommand& c, std::uint32_t n) { return BuildRead(c, 0, 0, n); }, 0xFFFFFF},
      {"SEND", [](ScsiCommand& c, std::uint32_t n) { return BuildSend(c, 0, 0, n); }, 0xFFFFFF},
      {"WRITE BUFFER", [](ScsiCommand& c, std::uint32_t n) { return BuildWriteBuffer(c, 2, 0, 0, n); }, 0xFFFFFF},
      {"READ BUFFER", [](ScsiCommand& c, std::uint32_t n) { return BuildReadBuffer(c, 2, 0, 0, n); }, 0xFFFFFF},
      {"OBJECT POSITION",
       [](ScsiCommand& c, std::uint32_t n) { return BuildObjectPosition(c, 1, n); }, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScsiCommand cmd;
    EXPECT_EQ(c.build(cmd, c.fits), SCSI_BUILD_OK);
    // The same cmd was just built successfully, so the zeros checked below prove that a refusal
    // clears the earlier command instead of leaving it in place.
    EXPECT_EQ(c.build(cmd, c.fits + 1), SCSI_BUILD_LENGTH_REFUSED);
    EXPECT_EQ(cmd.cdbLength, 0) << "a refused command must not be sendable";
    EXPECT_EQ(cmd.transferLength, 0u);
    // Cut to the field's width, this value would look like the largest legal length, so a builder
    // that masks before it checks would accept it.
    EXPECT_EQ(c.build(cmd, 0xFFFFFFFFu), SCSI_BUILD_LENGTH_REFUSED);
  }
  ScsiCommand cmd;
  // The length 4 fits, so the refusal can only come from the offset, one above 0xFFFFFF.
  EXPECT_EQ(BuildWriteBuffer(cmd, 2, 0, 0x1000000, 4), SCSI_BUILD_LENGTH_REFUSED) << "24-bit buffer offset";
}

TEST(ScsiCommandsTest, RequestBlockFieldsAndBothByteForms) {
  // The block holds native pointers, so the sizes below hold only in a 64-bit build; nothing after
  // this is worth checking otherwise.
  ASSERT_EQ(sizeof(void*), 8u);
  EXPECT_EQ(sizeof(ScsiRequestBlock), kSrbBytes72);
  ScsiCommand cmd;
  ASSERT_EQ(BuildRead(cmd, 0, 0, 0x12345), SCSI_BUILD_OK);
  std::uint8_t status = 0;
  std::uint8_t sense[kRecordSenseBuffer] = {};
  std::vector<std::uint8_t> data(0x12345);
  ScsiRequestBlock srb;
  // Filled with a non-zero pattern so that a field BuildRequestBlock forgets to set cannot pass as
  // 0, which matters for Reserved0 and Transferred.
  std::memset(&srb, 0xAB, sizeof srb);
  BuildRequestBlock(srb, cmd, &status, sense, data.data());
  // The status byte began as 0, so the builder itself writes 1 through the pointer before any
  // command is sent.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(srb.Reserved0, 0u);
  EXPECT_EQ(srb.Size, kSrbSize72);
  EXPECT_EQ(srb.SrbFlags, SRB_FLAGS_DATA_IN);
  EXPECT_EQ(srb.CdbLength, 10);
  EXPECT_EQ(srb.SenseLength, 14);
  EXPECT_EQ(srb.TransferLength, 0x12345u);
  EXPECT_EQ(0, std::memcmp(srb.Cdb, cmd.cdb, kCdbMax));
  EXPECT_EQ(srb.Status, &status);
  EXPECT_EQ(srb.SenseBuffer, sense);
  EXPECT_EQ(srb.Buffer, data.data());
  EXPECT_EQ(srb.Transferred, 0u);

  // Without data the buffer address is 0 even when a pointer was passed.
  ScsiCommand tur;
  BuildTestUnitReady(tur);
  // srb still holds the READ's pointer and length, so both must be actively overwritten here.
  BuildRequestBlock(srb, tur, &status, sense, data.data());
  EXPECT_EQ(srb.Buffer, nullptr);
  EXPECT_EQ(srb.TransferLength, 0u);

  std::array<std::uint8_t, kSrbBytes52> b52{};
  // The block is built again from the READ because the command without data replaced its fields.
  BuildRequestBlock(srb, cmd, &status, sense, data.data());
  EncodeRequestBlock52(srb, b52);
  EXPECT_EQ(b52[4], 44);
  EXPECT_EQ(b52[8], 0x40);
  EXPECT_EQ(b52[12], 10);
  EXPECT_EQ(b52[13], 14);
  // The transfer length is little-endian here (0x12345 gives 45 23 01), while the copied CDB from
  // offset 20 keeps its own order with the low byte last, at 20 + 8 = 28.
  EXPECT_EQ(b52[16], 0x45);
  EXPECT_EQ(b52[17], 0x23);
  EXPECT_EQ(b52[18], 0x01);
  EXPECT_EQ(b52[20], 0x28);
  EXPECT_EQ(b52[28], 0x45) << "CDB byte 8 at offset 28";
}

TEST(ScsiCommandsTest, StatusReplies) {
  std::uint8_t sense[18] = {};
  // A flag bit shares this byte with the sense key, so the key check further down must mask it to
  // get 3.
  sense[2] = SENSE_FLAG_ILI | 0x03;
  // Bytes 3 to 6 are one big-endian number: 00 00 01 00 reads as 256.
  sense[3] = 0x00; sense[4] = 0x00; sense[5] = 0x01; sense[6] = 0x00;
  // Bytes 12 and 13 combine into one code, 0x3A * 256 + 0x01 = 0x3A01.
  sense[12] = 0x3A;
  sense[13] = 0x01;
  std::array<std::uint8_t, kStatusReplyLength> reply{};

  BuildStatusReply(reply, SCSISTAT_CHECK_CONDITION, sense);
  std::uint8_t record[kRecordSenseBuffer] = {};
  auto o = ParseStatusReply(reply, record);
  EXPECT_TRUE(o.wellFormed);
  EXPECT_EQ(o.result, SCSI_RESULT_CHECK_CONDITION);
  EXPECT_EQ(o.lastAsc, 0x3A01);
  // Sense byte 12 lands ten places further on in the reply.
  EXPECT_EQ(reply[22], 0x3A);
  EXPECT_EQ(SenseCode(record), 0x3A01);
  EXPECT_EQ(SenseInformation(record), 256u);
  EXPECT_EQ(record[2] & SENSE_KEY_MASK, 3);

  BuildStatusReply(reply, SCSISTAT_RESERVATION_CONFLICT, sense);
  EXPECT_EQ(ParseStatusReply(reply, record).result, 34);

  // The same sense bytes go in again, yet with a good status no code from them may reach lastAsc.
  BuildStatusReply(reply, SCSISTAT_GOOD, sense);
  o = ParseStatusReply(reply, record);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.lastAsc, 0);

  // One wrong leading byte makes the whole reply malformed; result and lastAsc then both carry
  // 0x2C00.
  reply[0] = 'X';
  o = ParseStatusReply(reply, record);
  EXPECT_FALSE(o.wellFormed);
  EXPECT_EQ(o.result, 0x2C00);
  EXPECT_EQ(o.lastAsc, 0x2C00);

  // Rebuilt first, so that the missing last byte is tested and not the altered first one.
  BuildStatusReply(reply, SCSISTAT_GOOD, sense);
  EXPECT_EQ(ParseStatusReply(std::span(reply).first(27), record).result, 0x2C00) << "short reply";
}

TEST(ScsiCommandsTest, SwapsAndNames) {
  EXPECT_EQ(SwapUInt16(0x1234), 0x3412);
  EXPECT_EQ(SwapUInt32(0x12345678u), 0x78563412u);
  EXPECT_STREQ(CommandName(CMD_RECIEVE_DIAGNOSTICS), "CMD_RECIEVE_DIAGNOSTICS");
  EXPECT_STREQ(CommandName(CMD_TEST_SPEED), "CMD_TEST_SPEED");
  // A number without a name gives a printable placeholder, not a null pointer.
  EXPECT_STREQ(CommandName(21), "???");
}

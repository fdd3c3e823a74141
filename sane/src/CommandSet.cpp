/*
 * Builds the command blocks for the scanner and sorts command results into errors and warnings.
 * The builders get their block length, data direction and byte count from Block, directly or
 * through another helper, and then write the opcode and its fields into cdb, multi-byte values
 * high byte first. Nothing here sends a command or keeps state; RecordCommandError works on the
 * CommandError its caller owns.
 */
#include "qlnsane/CommandSet.h"

namespace qln::sane {
namespace {

// A count of 0 overrides the caller's direction, so a command without data never announces a data
// phase.
ScsiCommand Block(std::uint8_t length, std::uint32_t direction, std::uint32_t transferLength) {
  ScsiCommand c;
  c.cdbLength = length;
  c.direction = transferLength == 0 ? SRB_FLAGS_NO_DATA : direction;
  c.transferLength = transferLength;
  return c;
}

void Put24(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 16);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v);
}

void Put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 8);
  at[1] = static_cast<std::uint8_t>(v);
}

// Bytes 3 to 5 take the offset and bytes 7 and 8 the length; byte 6 is left as Block made it. The
// masks keep the mode to three bits and the offset to what Put24 can write.
ScsiCommand Buffer(std::uint8_t opcode, std::uint32_t direction, std::uint8_t mode, std::uint8_t bufferId,
                   std::uint32_t offset, std::uint16_t length) {
  ScsiCommand c = Block(10, direction, length);
  c.cdb[0] = opcode;
  c.cdb[1] = mode & 7;
  c.cdb[2] = bufferId;
  Put24(&c.cdb[3], offset & kMaxLength24);
  Put16(&c.cdb[7], length);
  return c;
}

}  // namespace

ScsiCommand BuildInquiryCdb(std::uint8_t length) {
  ScsiCommand c = Block(6, SRB_FLAGS_DATA_IN, length);
  c.cdb[0] = SCSIOP_INQUIRY;
  c.cdb[4] = length;
  return c;
}

ScsiCommand BuildInquiryPageCdb(std::uint8_t length, std::uint8_t page) {
  ScsiCommand c = BuildInquiryCdb(length);
  // Without this bit the command asks for the standard inquiry data and the page code has no
  // meaning.
  c.cdb[1] = INQUIRY_EVPD;
  c.cdb[2] = page;
  return c;
}

ScsiCommand BuildScanCdb(std::uint8_t count) {
  ScsiCommand c = Block(6, SRB_FLAGS_DATA_OUT, count);
  c.cdb[0] = SCSIOP_SCAN;
  c.cdb[4] = count;
  return c;
}

ScsiCommand BuildReadCdb(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length) {
  // Cut before Block sees it, so that transferLength and the three length bytes of the block
  // agree.
  length &= kMaxLength24;
  ScsiCommand c = Block(10, SRB_FLAGS_DATA_IN, length);
  c.cdb[0] = SCSIOP_READ;
  c.cdb[2] = type;
  Put16(&c.cdb[4], qualifier);
  Put24(&c.cdb[6], length);
  return c;
}

ScsiCommand BuildSendCdb(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length) {
  length &= kMaxLength24;
  ScsiCommand c = Block(10, SRB_FLAGS_DATA_OUT, length);
  c.cdb[0] = SCSIOP_SEND;
  c.cdb[2] = type;
  Put16(&c.cdb[4], qualifier);
  Put24(&c.cdb[6], length);
  return c;
}

ScsiCommand BuildSetWindowCdb(std::uint16_t length) {
  ScsiCommand c = Block(10, SRB_FLAGS_DATA_OUT, length);
  c.cdb[0] = SCSIOP_SET_WINDOW;
  Put16(&c.cdb[7], length);
  return c;
}

ScsiCommand BuildObjectPositionCdb(std::uint8_t function, std::uint32_t count) {
  ScsiCommand c = Block(10, SRB_FLAGS_NO_DATA, 0);
  c.cdb[0] = SCSIOP_OBJECT_POSITION;
  c.cdb[1] = function;
  Put24(&c.cdb[2], count & kMaxLength24);
  return c;
}

ScsiCommand BuildReadBufferCdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset, std::uint16_t length) {
  return Buffer(SCSIOP_READ_BUFFER, SRB_FLAGS_DATA_IN, mode, bufferId, offset, length);
}

ScsiCommand BuildWriteBufferCdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                                std::uint16_t length) {
  return Buffer(SCSIOP_WRITE_BUFFER, SRB_FLAGS_DATA_OUT, mode, bufferId, offset, length);
}

ScsiCommand BuildTestUnitReadyCdb() {
  ScsiCommand c = Block(6, SRB_FLAGS_NO_DATA, 0);
  c.cdb[0] = SCSIOP_TEST_UNIT_READY;
  return c;
}

void RecordCommandError(int result, int senseCode, CommandError& error) {
  // Success leaves error alone, so a failure recorded earlier survives later good commands.
  if (result == 0) return;
  if (result == kCommandCheckCondition) {
    error.code = senseCode;
    // ASC 0x30 to 0x3F are warnings.
    error.flag = (static_cast<std::uint32_t>(senseCode) & 0xFFFFF000u) == 0x3000u ? 0 : 1;
    return;
  }
  error.code = result;
  error.flag = 1;
}

}  // namespace qln::sane

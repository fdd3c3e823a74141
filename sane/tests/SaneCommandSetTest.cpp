/*
 * Checks the functions that build SCSI command blocks, and the rule that turns a command's result
 * and sense code into a recorded error. Both parts are pure calculation, so no device is needed
 * and each test walks a table of inputs with the expected output. A builder returns the block
 * together with its direction and transfer length, and all three are compared, because they have
 * to agree for a transfer to work.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlnsane/CommandSet.h"

namespace qln::sane {
namespace {

// Copies only the cdbLength bytes in use, so comparing the vectors checks the length of the block
// too.
std::vector<int> Bytes(const ScsiCommand& c) { return std::vector<int>(c.cdb, c.cdb + c.cdbLength); }

TEST(SaneCommandSet, EveryBlockByteForByte) {
  struct Case {
    std::string name;
    ScsiCommand cmd;
    std::vector<int> bytes;
    std::uint32_t direction;
    std::uint32_t length;
  };
  // Numbers go in with the high byte first: 65536 becomes 01 00 00 in the three length bytes. The
  // buffer commands are given 9 but carry 1 in byte 1, since the higher bit is masked off.
  const Case cases[] = {
      {"inquiry", BuildInquiryCdb(255), {0x12, 0, 0, 0, 0xFF, 0}, SRB_FLAGS_DATA_IN, 255},
      {"inquiry page", BuildInquiryPageCdb(255, 0xC3), {0x12, 0x01, 0xC3, 0, 0xFF, 0}, SRB_FLAGS_DATA_IN, 255},
      {"scan", BuildScanCdb(1), {0x1B, 0, 0, 0, 1, 0}, SRB_FLAGS_DATA_OUT, 1},
      {"read", BuildReadCdb(0, 0x0102, 0x0ABCDE), {0x28, 0, 0, 0, 0x01, 0x02, 0x0A, 0xBC, 0xDE, 0},
       SRB_FLAGS_DATA_IN, 0x0ABCDE},
      {"read state", BuildReadCdb(0x80, 0, 2), {0x28, 0, 0x80, 0, 0, 0, 0, 0, 2, 0}, SRB_FLAGS_DATA_IN, 2},
      {"send 65536", BuildSendCdb(3, 0x0107, 65536), {0x2A, 0, 3, 0, 0x01, 0x07, 0x01, 0x00, 0x00, 0},
       SRB_FLAGS_DATA_OUT, 65536},
      {"send 24", BuildSendCdb(0xFA, 2, 24), {0x2A, 0, 0xFA, 0, 0, 2, 0, 0, 24, 0}, SRB_FLAGS_DATA_OUT, 24},
      {"set window", BuildSetWindowCdb(100), {0x24, 0, 0, 0, 0, 0, 0, 0, 100, 0}, SRB_FLAGS_DATA_OUT, 100},
      {"object position", BuildObjectPositionCdb(1, 0x012345), {0x31, 1, 0x01, 0x23, 0x45, 0, 0, 0, 0, 0},
       SRB_FLAGS_NO_DATA, 0},
      {"read buffer", BuildReadBufferCdb(9, 4, 0x010203, 54), {0x3C, 1, 4, 0x01, 0x02, 0x03, 0, 0, 54, 0},
       SRB_FLAGS_DATA_IN, 54},
      {"write buffer", BuildWriteBufferCdb(9, 7, 0, 0x1234), {0x3B, 1, 7, 0, 0, 0, 0, 0x12, 0x34, 0},
       SRB_FLAGS_DATA_OUT, 0x1234},
      {"test unit ready", BuildTestUnitReadyCdb(), {0, 0, 0, 0, 0, 0}, SRB_FLAGS_NO_DATA, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(c.cmd), c.bytes) << c.name;
    EXPECT_EQ(c.cmd.direction, c.direction) << c.name;
    EXPECT_EQ(c.cmd.transferLength, c.length) << c.name;
    // Bytes past the block's length must be zero, so that no stale data stands behind a short
    // command.
    for (std::size_t i = c.cmd.cdbLength; i < kCdbMax; ++i) EXPECT_EQ(c.cmd.cdb[i], 0) << c.name << " byte " << i;
  }
}

TEST(SaneCommandSet, ErrorRecording) {
  struct Case {
    int result;
    int sense;
    int code;
    int flag;
  };
  // Result 2 takes the sense code as the error; other nonzero results are recorded themselves, so
  // {8, 0x3B09} gives 8 with flag 1. Flag 0 marks a warning.
  const Case cases[] = {
      // ASC 0x3A lies in 0x30 to 0x3F: a warning like 0x3B09.
      {2, 0x3A00, 0x3A00, 0}, {2, 0x3B09, 0x3B09, 0}, {2, 0x3000, 0x3000, 0}, {2, 0x3FFF, 0x3FFF, 0},
      {2, 0x4000, 0x4000, 1}, {2, 0x2C00, 0x2C00, 1}, {8, 0x3B09, 8, 1},      {0x2C00, 0, 0x2C00, 1},
      {21, 0, 21, 1},
  };
  for (const Case& c : cases) {
    CommandError e;
    RecordCommandError(c.result, c.sense, e);
    EXPECT_EQ(e.code, c.code) << c.result << " " << std::hex << c.sense;
    EXPECT_EQ(e.flag, c.flag) << c.result << " " << std::hex << c.sense;
  }
  // A result of 0 leaves the earlier error in place, even with a sense code passed along.
  CommandError kept{0x3A00, 1};
  RecordCommandError(0, 0x1234, kept);
  EXPECT_EQ(kept.code, 0x3A00);
  EXPECT_EQ(kept.flag, 1);
}

}  // namespace
}  // namespace qln::sane

// The scanner command set as the driver builds it: the command blocks of its
// operations (every byte not set is 0) and the rule that records a failed
// command's error. The opcodes and request status codes are the transports'.
#pragma once

#include <cstdint>

#include "transport/scsi_commands.h"

namespace qln::sane {

// Pieces of the transfers that are split.
inline constexpr std::uint32_t kReadPiece = 0xFF000;
inline constexpr std::uint32_t kSendPiece = kMaxSendPiece;  // 65536

ScsiCommand BuildInquiryCdb(std::uint8_t length);
ScsiCommand BuildInquiryPageCdb(std::uint8_t length, std::uint8_t page);
ScsiCommand BuildScanCdb(std::uint8_t count);
// length: 24 bits.
ScsiCommand BuildReadCdb(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length);
// The length goes into bytes 6 to 8, so a whole piece of 65536 bytes is
// expressible (two length bytes would turn it into 0).
ScsiCommand BuildSendCdb(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length);
ScsiCommand BuildSetWindowCdb(std::uint16_t length);
// count: 24 bits; no data phase.
ScsiCommand BuildObjectPositionCdb(std::uint8_t function, std::uint32_t count);
// mode: its low three bits; offset: 24 bits.
ScsiCommand BuildReadBufferCdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset, std::uint16_t length);
ScsiCommand BuildWriteBufferCdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset, std::uint16_t length);
ScsiCommand BuildTestUnitReadyCdb();

// Command results of the access classes.
inline constexpr int kCommandOk = 0;
inline constexpr int kCommandCheckCondition = 2;
inline constexpr int kCommandBusy = 8;
inline constexpr int kCommandSense2C00 = 0x2C00;

// What a failed command leaves for the driver to report.
struct CommandError {
  std::int32_t code = 0;  // result, or the sense code of a CHECK CONDITION
  std::int32_t flag = 0;  // 1 an error, 0 a warning (ASC 0x30 to 0x3F)
};

// Applied when result is not 0; senseCode is the access object's last sense code.
void RecordCommandError(int result, int senseCode, CommandError& error);

}  // namespace qln::sane

// The scanner command set shared by every transport: the request block, the
// command blocks, the 28-byte status reply, sense data and transport results.
// Everything here is the wire vocabulary; how a transport moves the bytes lives
// with the transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// ---------------------------------------------------------------------------
// Command codes of the scanner object's command thread (m_iCommand).
// The names are written to the trace exactly as spelled here.
enum ScannerCommand : std::uint32_t {
  CMD_CLOSE_SCANNER = 0,
  CMD_GET_NEXT_SCANNER = 1,
  CMD_GET_SCANNER_INFO = 2,
  CMD_INQUIRY = 3,
  CMD_INQUIRY_PAGE = 4,
  CMD_KILL = 5,
  CMD_OBJECT_POSITION = 6,
  CMD_OPEN_SCANNER = 7,
  CMD_READ = 8,
  CMD_READ_BUFFER = 9,
  CMD_RECIEVE_DIAGNOSTICS = 10,
  CMD_RELEASE_UNIT = 11,
  CMD_RESERVE_UNIT = 12,
  CMD_SEND = 13,
  CMD_SET_TILED_THR = 14,
  CMD_SCAN = 15,
  CMD_SEND_DIAGNOSTICS = 16,
  CMD_SET_WINDOW = 17,
  CMD_TEST_UNIT_READY = 18,
  CMD_WRITE_BUFFER = 19,
  CMD_TEST_SPEED = 20,
};
inline constexpr int kCommandCount = 21;

// Name of a command code for trace lines; "???" for a code not in the table.
const char* CommandName(std::uint32_t code);

// ---------------------------------------------------------------------------
// Opcodes.
inline constexpr std::uint8_t SCSIOP_TEST_UNIT_READY = 0x00;
inline constexpr std::uint8_t SCSIOP_INQUIRY = 0x12;
inline constexpr std::uint8_t SCSIOP_RESERVE_UNIT = 0x16;
inline constexpr std::uint8_t SCSIOP_RELEASE_UNIT = 0x17;
inline constexpr std::uint8_t SCSIOP_SCAN = 0x1B;
inline constexpr std::uint8_t SCSIOP_RECEIVE_DIAGNOSTIC = 0x1C;
inline constexpr std::uint8_t SCSIOP_SEND_DIAGNOSTIC = 0x1D;
inline constexpr std::uint8_t SCSIOP_SET_WINDOW = 0x24;
inline constexpr std::uint8_t SCSIOP_READ = 0x28;
inline constexpr std::uint8_t SCSIOP_SEND = 0x2A;
inline constexpr std::uint8_t SCSIOP_OBJECT_POSITION = 0x31;
inline constexpr std::uint8_t SCSIOP_GET_BUFFER_STATUS = 0x34;
inline constexpr std::uint8_t SCSIOP_WRITE_BUFFER = 0x3B;
inline constexpr std::uint8_t SCSIOP_READ_BUFFER = 0x3C;
inline constexpr std::uint8_t SCSIOP_SET_TILED_THRESHOLD = 0xA0;
// Not a scanner command: the USB service transport's presence query.
inline constexpr std::uint8_t SCSIOP_SERVICE_PRESENCE = 0x3F;

// INQUIRY byte 1 for a page of vital product data.
inline constexpr std::uint8_t INQUIRY_EVPD = 0x01;

// ---------------------------------------------------------------------------
// Data direction (SrbFlags).
inline constexpr std::uint32_t SRB_FLAGS_NO_DATA = 0x00;
inline constexpr std::uint32_t SRB_FLAGS_DATA_IN = 0x40;   // scanner to host
inline constexpr std::uint32_t SRB_FLAGS_DATA_OUT = 0x80;  // host to scanner

inline constexpr std::size_t kCdbMax = 16;          // Cdb field of the request block
inline constexpr std::size_t kUsbCdbLength = 14;    // bytes the USB transports send
inline constexpr std::size_t kEthernetCdbArea = 16; // command area of the Ethernet transport
inline constexpr std::size_t kEthernetCdbBytes = 10;
inline constexpr std::uint8_t kSrbSenseLength = 14;  // sense bytes the request block asks for
inline constexpr std::size_t kRecordSenseBuffer = 28; // sense buffer of a scanner record

// Largest length each kind of command-block length field can carry.
inline constexpr std::uint32_t kMaxLength8 = 0xFF;
inline constexpr std::uint32_t kMaxLength16 = 0xFFFF;
inline constexpr std::uint32_t kMaxLength24 = 0xFFFFFF;
// SEND pieces of the still-image SCSI and USB still-image transports.
inline constexpr std::uint32_t kMaxSendPiece = 65536;

// ---------------------------------------------------------------------------
// Request block. In a 64-bit process this struct is byte for byte the 72-byte
// form the 64-bit still-image driver takes; Encode52 gives the 52-byte form.
struct ScsiRequestBlock {
  std::uint32_t Reserved0;
  std::uint32_t Size;            // bytes before Buffer: 44 (52-byte form) / 56 (72-byte form)
  std::uint32_t SrbFlags;        // SRB_FLAGS_*
  std::uint8_t CdbLength;        // 6, 10 or 12
  std::uint8_t SenseLength;      // always 14
  std::uint16_t Reserved1;
  std::uint32_t TransferLength;  // whole data length in bytes
  std::uint8_t Cdb[kCdbMax];     // command block, rest 0
  std::uint32_t Reserved2;
  std::uint8_t* Status;          // request status byte, set to 1 before the exchange
  std::uint8_t* SenseBuffer;     // the scanner record's 28-byte sense buffer
  std::uint8_t* Buffer;          // caller's data, null without data
  std::uint32_t Transferred;     // bytes moved by the data phase (transport fills it)
  std::uint32_t Reserved3;
};

inline constexpr std::uint32_t kSrbSize52 = 44;
inline constexpr std::uint32_t kSrbSize72 = 56;
inline constexpr std::size_t kSrbBytes52 = 52;
inline constexpr std::size_t kSrbBytes72 = 72;

// Request status codes written by the driver into *Status (low six bits).
inline constexpr std::uint8_t SRB_STATUS_PENDING = 0x00;
inline constexpr std::uint8_t SRB_STATUS_SUCCESS = 0x01;
inline constexpr std::uint8_t SRB_STATUS_ERROR = 0x04;
inline constexpr std::uint8_t SRB_STATUS_BUSY = 0x05;
inline constexpr std::uint8_t SRB_STATUS_NO_DEVICE = 0x08;
inline constexpr std::uint8_t SRB_STATUS_SELECTION_TIMEOUT = 0x0A;
inline constexpr std::uint8_t SRB_STATUS_UNEXPECTED_BUS_FREE = 0x13;
inline constexpr std::uint8_t SRB_STATUS_REQUEST_FLUSHED = 0x16;
inline constexpr std::uint8_t SRB_STATUS_INTERNAL_ERROR = 0x30;
inline constexpr std::uint8_t SRB_STATUS_QUEUE_FROZEN = 0x40;
inline constexpr std::uint8_t SRB_STATUS_AUTOSENSE_VALID = 0x80;
inline constexpr std::uint8_t SRB_STATUS_MASK = 0x3F;

// ---------------------------------------------------------------------------
// A built command block with what the request block needs besides it.
struct ScsiCommand {
  std::uint8_t cdb[kCdbMax] = {};
  std::uint8_t cdbLength = 0;      // 6, 10 or 12
  std::uint32_t direction = SRB_FLAGS_NO_DATA;
  std::uint32_t transferLength = 0;
};

// Result of a builder: 0 when built, SCSI_BUILD_LENGTH_REFUSED when the length
// does not fit the command's length field (nothing is built then; a command
// with a cut length would move other bytes than the caller asked for).
inline constexpr int SCSI_BUILD_OK = 0;
inline constexpr int SCSI_BUILD_LENGTH_REFUSED = -100;  // "Parameter error in QLN_SCAN call"

// Command-block builders. Lengths are unsigned and checked against the field.
// INQUIRY and SCAN keep the 8-bit rule: a longer length is sent as its low
// 8 bits in the block and in TransferLength alike.
int BuildTestUnitReady(ScsiCommand& out);
int BuildInquiry(ScsiCommand& out, std::uint32_t allocationLength);
int BuildInquiryPage(ScsiCommand& out, std::uint8_t pageCode, std::uint32_t allocationLength);
int BuildReserveUnit(ScsiCommand& out);
int BuildReleaseUnit(ScsiCommand& out);
int BuildScan(ScsiCommand& out, std::uint32_t listLength);
// 16-bit fields: more than 65 535 bytes is refused.
int BuildReceiveDiagnostic(ScsiCommand& out, std::uint32_t allocationLength);
int BuildSendDiagnostic(ScsiCommand& out, std::uint32_t listLength);
int BuildSetWindow(ScsiCommand& out, std::uint32_t listLength);
int BuildGetBufferStatus(ScsiCommand& out, std::uint32_t allocationLength);
int BuildSetTiledThreshold(ScsiCommand& out, std::uint32_t tableLength);
// 24-bit fields in bytes 6-8: more than 16 777 215 bytes is refused. SEND,
// WRITE BUFFER and READ BUFFER carry the whole length in all three bytes.
int BuildRead(ScsiCommand& out, std::uint8_t dataType, std::uint16_t qualifier, std::uint32_t length);
int BuildSend(ScsiCommand& out, std::uint8_t dataType, std::uint16_t qualifier, std::uint32_t length);
int BuildWriteBuffer(ScsiCommand& out, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                     std::uint32_t length);
int BuildReadBuffer(ScsiCommand& out, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                    std::uint32_t length);
// Count is 24 bits; a larger count is refused.
int BuildObjectPosition(ScsiCommand& out, std::uint8_t function, std::uint32_t count);

// Fills a request block for a built command (zeroes it first). statusByte is
// set to 1; sense points at the scanner record's sense buffer; data may be
// null for a command without data.
void BuildRequestBlock(ScsiRequestBlock& srb, const ScsiCommand& cmd, std::uint8_t* statusByte,
                       std::uint8_t* sense, std::uint8_t* data);

// The 52-byte form with 32-bit address fields, for peers and traces that
// expect it; addresses are written as their low 32 bits.
void EncodeRequestBlock52(const ScsiRequestBlock& srb, std::span<std::uint8_t, kSrbBytes52> out);

// ---------------------------------------------------------------------------
// Status reply of the USB and Ethernet transports.
inline constexpr std::size_t kStatusReplyLength = 28;
inline constexpr char kStatusReplyMagic[] = "SCSISENSE";  // 9 bytes on the wire, no terminator
inline constexpr std::size_t kStatusReplyMagicLength = 9;
inline constexpr std::size_t kStatusReplyStatusOffset = 9;
inline constexpr std::size_t kStatusReplySenseOffset = 10;
inline constexpr std::size_t kStatusReplySenseLength = 18;
inline constexpr std::size_t kStatusReplyAscOffset = 22;
inline constexpr std::size_t kStatusReplyAscqOffset = 23;

// SCSI status values.
inline constexpr std::uint8_t SCSISTAT_GOOD = 0x00;
inline constexpr std::uint8_t SCSISTAT_CHECK_CONDITION = 0x02;
inline constexpr std::uint8_t SCSISTAT_BUSY = 0x08;
inline constexpr std::uint8_t SCSISTAT_RESERVATION_CONFLICT = 0x18;

// Fixed-format sense data.
inline constexpr std::size_t SENSE_RESPONSE_CODE = 0;
inline constexpr std::size_t SENSE_FLAGS_KEY = 2;
inline constexpr std::size_t SENSE_INFORMATION = 3;  // 32 bits big-endian
inline constexpr std::size_t SENSE_ADDITIONAL_LENGTH = 7;
inline constexpr std::size_t SENSE_ASC = 12;
inline constexpr std::size_t SENSE_ASCQ = 13;
inline constexpr std::uint8_t SENSE_FLAG_EOM = 0x40;
inline constexpr std::uint8_t SENSE_FLAG_ILI = 0x20;
inline constexpr std::uint8_t SENSE_KEY_MASK = 0x0F;

// Values kept in a scanner record's last ASC besides ASC x 256 + ASCQ.
inline constexpr int ASC_INCORRECT_STATUS = 0x2C00;  // also: reply missing/malformed/data missing
inline constexpr int ASC_POWER_ON_RESET = 0x2900;
inline constexpr int ASC_SHORT_READ_ILI = 32;
inline constexpr int ASC_DEVICE_NOT_CONNECTED = 1167;
inline constexpr int ASC_OPERATION_ABORTED = 995;
inline constexpr int ASC_USB_CRC_ERROR = -1005;
inline constexpr int ASC_SCANNER_NOT_OPEN = -151;

// Results that transport operations return.
inline constexpr int SCSI_RESULT_GOOD = 0;
inline constexpr int SCSI_RESULT_CHECK_CONDITION = 2;
inline constexpr int SCSI_RESULT_BUSY = 8;
inline constexpr int SCSI_RESULT_RESERVATION_CONFLICT = 34;  // 0x18 from the scanner
inline constexpr int SCSI_RESULT_BAD_REPLY = 0x2C00;
inline constexpr int SCSI_RESULT_DEVICE_GONE = 1167;

// What reading a status reply gives.
struct StatusReplyOutcome {
  int result = SCSI_RESULT_BAD_REPLY;  // 0, 34, the status, or 0x2C00
  int lastAsc = ASC_INCORRECT_STATUS;  // 0 for good status
  bool wellFormed = false;
};

// The shared part of reading a 28-byte status reply: a reply shorter than 28
// bytes or not beginning with "SCSISENSE" is unusable (result and last ASC
// 0x2C00). The 18 sense bytes are copied into sense (as many as fit).
StatusReplyOutcome ParseStatusReply(std::span<const std::uint8_t> reply, std::span<std::uint8_t> sense);

// Builds a 28-byte status reply (for scanner peers and tests).
void BuildStatusReply(std::span<std::uint8_t, kStatusReplyLength> out, std::uint8_t status,
                      std::span<const std::uint8_t> sense);

// Sense code of a fixed-format sense buffer: ASC x 256 + ASCQ (0 when too short).
int SenseCode(std::span<const std::uint8_t> sense);

// The information field (residue after a short READ), 0 when too short.
std::uint32_t SenseInformation(std::span<const std::uint8_t> sense);

// ---------------------------------------------------------------------------
// Byte order of the scanner's big-endian fields.
constexpr std::uint16_t SwapUInt16(std::uint16_t v) {
  return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}
constexpr std::uint32_t SwapUInt32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

/*
 * Turns command arguments into SCSI command blocks, packs those into driver request blocks, and
 * decodes status replies and sense bytes. A builder clears the ScsiCommand, then writes the
 * opcode, the arguments and the length, which goes into both the block and transferLength so that
 * the two agree. Lengths too large for a 16-bit or 24-bit field are refused, while 8-bit lengths
 * keep their low bits. BuildRequestBlock takes a finished command and the caller's buffers, and
 * EncodeRequestBlock52 can rewrite the result in a 52-byte layout. Nothing is kept between calls.
 */
#include "transport/scsi_commands.h"

#include <cstddef>
#include <cstring>

// The size is checked only where pointers have 8 bytes; elsewhere the first condition already
// holds.
static_assert(sizeof(void*) != 8 || sizeof(ScsiRequestBlock) == kSrbBytes72,
              "request block must match the 72-byte driver layout");
// The fields up to the command block come before any pointer, so these offsets hold for both
// pointer sizes and need no guard.
static_assert(offsetof(ScsiRequestBlock, SrbFlags) == 8);
static_assert(offsetof(ScsiRequestBlock, CdbLength) == 12);
static_assert(offsetof(ScsiRequestBlock, SenseLength) == 13);
static_assert(offsetof(ScsiRequestBlock, TransferLength) == 16);
static_assert(offsetof(ScsiRequestBlock, Cdb) == 20);
static_assert(sizeof(void*) != 8 || offsetof(ScsiRequestBlock, Status) == 40);
static_assert(sizeof(void*) != 8 || offsetof(ScsiRequestBlock, SenseBuffer) == 48);
static_assert(sizeof(void*) != 8 || offsetof(ScsiRequestBlock, Buffer) == 56);
static_assert(sizeof(void*) != 8 || offsetof(ScsiRequestBlock, Transferred) == 64);

namespace {

struct CommandNameEntry {
  std::uint32_t code;
  const char* name;
};

// The bound comes from kCommandCount, so an extra entry does not compile. A missing one would
// leave an entry with code 0 and a null name.
constexpr CommandNameEntry kCommandNames[kCommandCount] = {
    {CMD_CLOSE_SCANNER, "CMD_CLOSE_SCANNER"},
    {CMD_GET_NEXT_SCANNER, "CMD_GET_NEXT_SCANNER"},
    {CMD_GET_SCANNER_INFO, "CMD_GET_SCANNER_INFO"},
    {CMD_INQUIRY, "CMD_INQUIRY"},
    {CMD_INQUIRY_PAGE, "CMD_INQUIRY_PAGE"},
    {CMD_KILL, "CMD_KILL"},
    {CMD_OBJECT_POSITION, "CMD_OBJECT_POSITION"},
    {CMD_OPEN_SCANNER, "CMD_OPEN_SCANNER"},
    {CMD_READ, "CMD_READ"},
    {CMD_READ_BUFFER, "CMD_READ_BUFFER"},
    {CMD_RECIEVE_DIAGNOSTICS, "CMD_RECIEVE_DIAGNOSTICS"},
    {CMD_RELEASE_UNIT, "CMD_RELEASE_UNIT"},
    {CMD_RESERVE_UNIT, "CMD_RESERVE_UNIT"},
    {CMD_SEND, "CMD_SEND"},
    {CMD_SET_TILED_THR, "CMD_SET_TILED_THR"},
    {CMD_SCAN, "CMD_SCAN"},
    {CMD_SEND_DIAGNOSTICS, "CMD_SEND_DIAGNOSTICS"},
    {CMD_SET_WINDOW, "CMD_SET_WINDOW"},
    {CMD_TEST_UNIT_READY, "CMD_TEST_UNIT_READY"},
    {CMD_WRITE_BUFFER, "CMD_WRITE_BUFFER"},
    {CMD_TEST_SPEED, "CMD_TEST_SPEED"},
};

// Clears the whole command first, so it has to run before any other byte is set, and bytes not set
// later are 0 even when the caller reuses the object.
void Start(ScsiCommand& out, std::uint8_t opcode, std::uint8_t cdbLength, std::uint32_t direction,
           std::uint32_t transferLength) {
  out = ScsiCommand{};
  out.cdb[0] = opcode;
  out.cdbLength = cdbLength;
  out.direction = direction;
  out.transferLength = transferLength;
}

// SCSI fields are big-endian: 0x0102 becomes 01 02. Higher bits are dropped silently, so callers
// check the range first.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

void Put24(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 16);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v);
}

// Little-endian, unlike the two above, because it fills the driver's request block and not a SCSI
// field.
void Put32Le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Leaves an empty command behind, so a caller that ignores the result does not hold an earlier
// command.
int Refuse(ScsiCommand& out) {
  out = ScsiCommand{};
  return SCSI_BUILD_LENGTH_REFUSED;
}

// Commands whose only length is a 16-bit field at the given CDB offset.
int Build16(ScsiCommand& out, std::uint8_t opcode, std::uint8_t cdbLength, std::size_t at,
            std::uint32_t direction, std::uint32_t length) {
  // Checked before anything is written: 70000 would otherwise be cut to 4464 in the field.
  if (length > kMaxLength16) return Refuse(out);
  Start(out, opcode, cdbLength, direction, length);
  Put16(out.cdb + at, length);
  return SCSI_BUILD_OK;
}

int BuildDataType(ScsiCommand& out, std::uint8_t opcode, std::uint32_t direction, std::uint8_t dataType,
                  std::uint16_t qualifier, std::uint32_t length) {
  if (length > kMaxLength24) return Refuse(out);
  Start(out, opcode, 10, direction, length);
  out.cdb[2] = dataType;
  Put16(out.cdb + 4, qualifier);
  Put24(out.cdb + 6, length);
  return SCSI_BUILD_OK;
}

int BuildBuffer(ScsiCommand& out, std::uint8_t opcode, std::uint32_t direction, std::uint8_t mode,
                std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length) {
  // The offset has its own 24-bit field and is held to the same limit as the length. Their sum is
  // not checked.
  if (length > kMaxLength24 || offset > kMaxLength24) return Refuse(out);
  Start(out, opcode, 10, direction, length);
  // Only the low three bits of the mode are kept, so 0x0A would be sent as 2.
  out.cdb[1] = static_cast<std::uint8_t>(mode & 0x07);
  out.cdb[2] = bufferId;
  Put24(out.cdb + 3, offset);
  Put24(out.cdb + 6, length);
  return SCSI_BUILD_OK;
}

}  // namespace

const char* CommandName(std::uint32_t code) {
  for (const auto& e : kCommandNames)
    if (e.code == code) return e.name;
  return "???";
}

int BuildTestUnitReady(ScsiCommand& out) {
  Start(out, SCSIOP_TEST_UNIT_READY, 6, SRB_FLAGS_NO_DATA, 0);
  return SCSI_BUILD_OK;
}

int BuildInquiry(ScsiCommand& out, std::uint32_t allocationLength) {
  // Reduced, not refused: 300 becomes 44 and 256 becomes 0. The transfer length uses the reduced
  // value too, so no more is expected than the device was asked for.
  const std::uint32_t len = allocationLength & kMaxLength8;
  Start(out, SCSIOP_INQUIRY, 6, SRB_FLAGS_DATA_IN, len);
  out.cdb[4] = static_cast<std::uint8_t>(len);
  return SCSI_BUILD_OK;
}

int BuildInquiryPage(ScsiCommand& out, std::uint8_t pageCode, std::uint32_t allocationLength) {
  // Has to come first, since it clears the block and would wipe the page bits set below.
  BuildInquiry(out, allocationLength);
  out.cdb[1] = INQUIRY_EVPD;
  out.cdb[2] = pageCode;
  return SCSI_BUILD_OK;
}

int BuildReserveUnit(ScsiCommand& out) {
  Start(out, SCSIOP_RESERVE_UNIT, 6, SRB_FLAGS_NO_DATA, 0);
  return SCSI_BUILD_OK;
}

int BuildReleaseUnit(ScsiCommand& out) {
  Start(out, SCSIOP_RELEASE_UNIT, 6, SRB_FLAGS_NO_DATA, 0);
  return SCSI_BUILD_OK;
}

int BuildScan(ScsiCommand& out, std::uint32_t listLength) {
  const std::uint32_t len = listLength & kMaxLength8;
  Start(out, SCSIOP_SCAN, 6, SRB_FLAGS_DATA_OUT, len);
  out.cdb[4] = static_cast<std::uint8_t>(len);
  return SCSI_BUILD_OK;
}

int BuildReceiveDiagnostic(ScsiCommand& out, std::uint32_t allocationLength) {
  return Build16(out, SCSIOP_RECEIVE_DIAGNOSTIC, 6, 3, SRB_FLAGS_DATA_IN, allocationLength);
}

int BuildSendDiagnostic(ScsiCommand& out, std::uint32_t listLength) {
  return Build16(out, SCSIOP_SEND_DIAGNOSTIC, 6, 3, SRB_FLAGS_DATA_OUT, listLength);
}

int BuildSetWindow(ScsiCommand& out, std::uint32_t listLength) {
  return Build16(out, SCSIOP_SET_WINDOW, 10, 7, SRB_FLAGS_DATA_OUT, listLength);
}

int BuildGetBufferStatus(ScsiCommand& out, std::uint32_t allocationLength) {
  return Build16(out, SCSIOP_GET_BUFFER_STATUS, 10, 7, SRB_FLAGS_DATA_IN, allocationLength);
}

int BuildSetTiledThreshold(ScsiCommand& out, std::uint32_t tableLength) {
  return Build16(out, SCSIOP_SET_TILED_THRESHOLD, 12, 8, SRB_FLAGS_DATA_OUT, tableLength);
}

int BuildRead(ScsiCommand& out, std::uint8_t dataType, std::uint16_t qualifier, std::uint32_t length) {
  return BuildDataType(out, SCSIOP_READ, SRB_FLAGS_DATA_IN, dataType, qualifier, length);
}

int BuildSend(ScsiCommand& out, std::uint8_t dataType, std::uint16_t qualifier, std::uint32_t length) {
  return BuildDataType(out, SCSIOP_SEND, SRB_FLAGS_DATA_OUT, dataType, qualifier, length);
}

int BuildWriteBuffer(ScsiCommand& out, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                     std::uint32_t length) {
  return BuildBuffer(out, SCSIOP_WRITE_BUFFER, SRB_FLAGS_DATA_OUT, mode, bufferId, offset, length);
}

int BuildReadBuffer(ScsiCommand& out, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                    std::uint32_t length) {
  return BuildBuffer(out, SCSIOP_READ_BUFFER, SRB_FLAGS_DATA_IN, mode, bufferId, offset, length);
}

int BuildObjectPosition(ScsiCommand& out, std::uint8_t function, std::uint32_t count) {
  if (count > kMaxLength24) return Refuse(out);
  // The count is an argument for the device, not a number of data bytes, so the transfer length
  // stays 0.
  Start(out, SCSIOP_OBJECT_POSITION, 10, SRB_FLAGS_NO_DATA, 0);
  out.cdb[1] = function;
  Put24(out.cdb + 2, count);
  return SCSI_BUILD_OK;
}

// Stores the caller's pointers without copying what they point to, so status byte, sense buffer
// and data must live as long as the block is in use.
void BuildRequestBlock(ScsiRequestBlock& srb, const ScsiCommand& cmd, std::uint8_t* statusByte,
                       std::uint8_t* sense, std::uint8_t* data) {
  std::memset(&srb, 0, sizeof srb);
  // Size is the offset of the Buffer field, 56 with 8-byte pointers, and not the 72 bytes of the
  // structure.
  srb.Size = static_cast<std::uint32_t>(offsetof(ScsiRequestBlock, Buffer));
  srb.SrbFlags = cmd.direction;
  srb.CdbLength = cmd.cdbLength;
  srb.SenseLength = kSrbSenseLength;
  srb.TransferLength = cmd.transferLength;
  std::memcpy(srb.Cdb, cmd.cdb, kCdbMax);
  // Preset before the request goes out, so a status byte that is never written reads 1.
  if (statusByte) *statusByte = 1;
  srb.Status = statusByte;
  srb.SenseBuffer = sense;
  // A command without data gets a null buffer even if the caller passed one.
  srb.Buffer = cmd.direction == SRB_FLAGS_NO_DATA ? nullptr : data;
}

// Writes the fields at fixed offsets instead of copying the structure, whose pointers may be 8
// bytes wide. Bytes that belong to no field stay 0.
void EncodeRequestBlock52(const ScsiRequestBlock& srb, std::span<std::uint8_t, kSrbBytes52> out) {
  std::memset(out.data(), 0, out.size());
  std::uint8_t* p = out.data();
  Put32Le(p + 4, kSrbSize52);
  Put32Le(p + 8, srb.SrbFlags);
  p[12] = srb.CdbLength;
  p[13] = srb.SenseLength;
  Put32Le(p + 16, srb.TransferLength);
  std::memcpy(p + 20, srb.Cdb, kCdbMax);
  // Keeps the low 32 bits of an address, which is all the 4-byte slots can hold; on a 64-bit
  // system the full pointer cannot be recovered from them.
  auto low32 = [](const void* a) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(a)); };
  Put32Le(p + 36, low32(srb.Status));
  Put32Le(p + 40, low32(srb.SenseBuffer));
  Put32Le(p + 44, low32(srb.Buffer));
  Put32Le(p + 48, srb.Transferred);
}

// A reply that is too short or lacks the magic returns the default outcome and leaves sense
// untouched, so callers look at wellFormed first. The size test comes before the comparison and
// also covers the fixed offsets read later.
StatusReplyOutcome ParseStatusReply(std::span<const std::uint8_t> reply, std::span<std::uint8_t> sense) {
  StatusReplyOutcome o;
  if (reply.size() < kStatusReplyLength ||
      std::memcmp(reply.data(), kStatusReplyMagic, kStatusReplyMagicLength) != 0)
    return o;
  o.wellFormed = true;
  // Copies no more than the caller's buffer holds, and an empty span is allowed.
  const std::size_t n = sense.size() < kStatusReplySenseLength ? sense.size() : kStatusReplySenseLength;
  if (n) std::memcpy(sense.data(), reply.data() + kStatusReplySenseOffset, n);
  const std::uint8_t status = reply[kStatusReplyStatusOffset];
  if (status == SCSISTAT_GOOD) {
    o.result = SCSI_RESULT_GOOD;
    o.lastAsc = 0;
  } else if (status == SCSISTAT_RESERVATION_CONFLICT) {
    o.result = SCSI_RESULT_RESERVATION_CONFLICT;
    o.lastAsc = 0;
  } else {
    // Other statuses are passed on as they are, with the sense code beside them: ASC 0x3A and ASCQ
    // 0x00 give 0x3A00. For good status and reservation conflict the code is 0 whatever the
    // reply's sense bytes say.
    o.result = status;
    o.lastAsc = reply[kStatusReplyAscOffset] * 256 + reply[kStatusReplyAscqOffset];
  }
  return o;
}

// Produces the layout that ParseStatusReply accepts. A shorter sense is padded with zeros and a
// longer one cut.
void BuildStatusReply(std::span<std::uint8_t, kStatusReplyLength> out, std::uint8_t status,
                      std::span<const std::uint8_t> sense) {
  std::memset(out.data(), 0, out.size());
  std::memcpy(out.data(), kStatusReplyMagic, kStatusReplyMagicLength);
  out[kStatusReplyStatusOffset] = status;
  const std::size_t n = sense.size() < kStatusReplySenseLength ? sense.size() : kStatusReplySenseLength;
  if (n) std::memcpy(out.data() + kStatusReplySenseOffset, sense.data(), n);
}

int SenseCode(std::span<const std::uint8_t> sense) {
  // Sense data that end before the ASCQ byte give 0, the same value as a sense with both codes
  // zero.
  if (sense.size() <= SENSE_ASCQ) return 0;
  return sense[SENSE_ASC] * 256 + sense[SENSE_ASCQ];
}

// Big-endian, so 00 00 03 E8 is 1000. The value is returned unsigned: a negative residue such as
// -256 arrives as 0xFFFFFF00, and the caller has to interpret the sign.
std::uint32_t SenseInformation(std::span<const std::uint8_t> sense) {
  if (sense.size() < SENSE_INFORMATION + 4) return 0;
  const std::uint8_t* p = sense.data() + SENSE_INFORMATION;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

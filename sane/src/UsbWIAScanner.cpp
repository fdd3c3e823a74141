/*
 * Carries SCSI commands to a scanner over USB in three phases: command, data and status.
 * UsbWIAScanner builds or decodes a ScsiCommand and hands each phase to an IUsbExchange, while
 * LibraryUsbExchange answers the same phases with a single library call per command, put off until
 * the data or status phase when there is data to move. BuildStatusReply turns the library's return
 * code into a SCSI style reply, which the scanner unpacks into m_sense and m_lastSenseCode. The
 * scan methods run a whole command through Exchange; the Raw methods let a client step through the
 * phases, with m_phase recording which one comes next.
 */
#include "qlnsane/UsbWIAScanner.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "binding/ScanFwd.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/LibraryStillImageDevice.h"

namespace qln::sane {
namespace {

// Flag bits in byte 2 of the sense data; scanRead tests both.
constexpr std::uint8_t kSenseIncorrectLength = 0x20;
constexpr std::uint8_t kSenseEndOfMedium = 0x40;
// SCSI status values, carried in byte 9 of the status reply.
constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;
constexpr std::uint8_t kStatusBusy = 0x08;
// Values of the direction field in a UsbCommandRecord. DecodeRecord treats a value other than
// these two as a command without data.
constexpr std::uint8_t kRecordDataIn = 0x40;
constexpr std::uint8_t kRecordDataOut = 0x80;
constexpr std::uint32_t kDiagStatusBytes = 2;
constexpr std::uint32_t kStatusDataBytes = 32;

// Strips an HRESULT down to its Win32 code: 0x8007048F gives 0x048F, which is 1167.
int Low16(HRESULT hr) { return static_cast<int>(static_cast<std::uint32_t>(hr) & 0xFFFFu); }

// Both conditions count: a command with a direction but a zero length has no data phase, so it
// runs at once in Command.
bool HasData(const ScsiCommand& cmd) { return cmd.transferLength != 0 && cmd.direction != SRB_FLAGS_NO_DATA; }

// The length must match exactly. BuildStatusReply relies on this when it returns one byte less to
// have a reply rejected.
bool IsReply(const std::uint8_t* reply, std::uint32_t count) {
  return count == kStatusReplyLength && std::memcmp(reply, kStatusReplyText, kStatusReplyTextLength) == 0;
}

// A command block taken from a client's record: its length by the opcode's
// group, its transfer length where the command set keeps it.
bool DecodeRecord(const UsbCommandRecord& record, ScsiCommand& cmd) {
  if (record.cdb == nullptr) return false;
  const std::uint8_t opcode = record.cdb[0];
  // The top three bits of a SCSI opcode give its group, so 0x28 is in group 1 and has a 10-byte
  // block. Groups other than 0, 1 and 2 are refused.
  const std::uint8_t group = opcode >> 5;
  if (group == 0) {
    cmd.cdbLength = 6;
    cmd.transferLength = record.cdb[4];
  } else if (group == 1 || group == 2) {
    cmd.cdbLength = 10;
    // A 24-bit big-endian length: bytes 01 00 00 give 65536. Byte 6 is included, so lengths above
    // 65535 survive.
    cmd.transferLength = (std::uint32_t{record.cdb[6]} << 16) | (std::uint32_t{record.cdb[7]} << 8) | record.cdb[8];
  } else {
    return false;
  }
  // Clears the tail first, so that a 6-byte block leaves no stale bytes behind it.
  std::memset(cmd.cdb, 0, sizeof cmd.cdb);
  std::memcpy(cmd.cdb, record.cdb, cmd.cdbLength);
  cmd.direction = record.direction == kRecordDataIn    ? SRB_FLAGS_DATA_IN
                  : record.direction == kRecordDataOut ? SRB_FLAGS_DATA_OUT
                                                       : SRB_FLAGS_NO_DATA;
  // Without this, a READ marked as having no data would keep its length, and BuildStatusReply
  // would take the zero bytes received for a short read.
  if (cmd.direction == SRB_FLAGS_NO_DATA) cmd.transferLength = 0;
  return true;
}

// The library's own answers (part of its interface).
constexpr int kLibraryOk = 0;
constexpr int kLibraryCheckCondition = 2;
constexpr int kLibraryBusy = 8;
constexpr int kLibraryHeldElsewhere = 34;
constexpr int kLibraryDeviceGone = 1167;
constexpr int kLibraryBadHandle = -100;
constexpr int kLibraryNotReady = -115;
constexpr int kLibraryMissing = -111;

}  // namespace

// Builds the reply as text, status byte 9, then sense from byte 10. The result has three forms:
// the full length for a usable reply, one byte less for kCommandSense2C00, or 0 with *failure set.
// Callers must test *failure before they trust the length. The reply buffer must hold
// kStatusReplyBuffer bytes, since all of them are cleared. A library code that has no case of its
// own becomes ERROR_GEN_FAILURE.
std::uint32_t BuildStatusReply(int rc, int asc, std::uint32_t received, const ScsiCommand& cmd, std::uint8_t* reply,
                               HRESULT* failure) {
  *failure = S_OK;
  std::memset(reply, 0, kStatusReplyBuffer);
  std::memcpy(reply, kStatusReplyText, kStatusReplyTextLength);
  std::uint8_t* sense = reply + 10;
  // Limited to READ: other commands may return fewer bytes than asked without it counting as an
  // error.
  const bool shortRead = cmd.cdb[0] == SCSIOP_READ && received < cmd.transferLength;
  auto checkCondition = [&](int code) {
    reply[9] = kStatusCheckCondition;
    // 0x70 is fixed-format current sense; the added 0x80 bit marks the information bytes 3 to 6 as
    // valid. Byte 7 then announces ten more bytes.
    sense[0] = 0xF0;
    sense[7] = 10;
    sense[12] = static_cast<std::uint8_t>(code >> 8);
    sense[13] = static_cast<std::uint8_t>(code);
    if (shortRead) {
      // A short read reports its residue as a SCSI scanner does.
      const std::uint32_t residue = cmd.transferLength - received;
      sense[2] |= kSenseIncorrectLength;
      sense[3] = static_cast<std::uint8_t>(residue >> 24);
      sense[4] = static_cast<std::uint8_t>(residue >> 16);
      sense[5] = static_cast<std::uint8_t>(residue >> 8);
      sense[6] = static_cast<std::uint8_t>(residue);
    }
  };
  switch (rc) {
    case kLibraryOk:
      // The library's success does not mean that all the data came. A short READ becomes a CHECK
      // CONDITION with code 0, from which scanRead learns how much is missing.
      if (shortRead) checkCondition(0);
      else reply[9] = kStatusGood;
      return kStatusReplyLength;
    case kLibraryCheckCondition:
      // The code is split over sense bytes 12 and 13: 0x3B09 becomes 0x3B and 0x09, and the
      // scanner joins them again as 0x3B * 256 + 0x09.
      checkCondition(asc & 0xFFFF);
      return kStatusReplyLength;
    case kCommandSense2C00:
      // The library already applied the reply rule; a reply one byte short
      // lets the class's own rule give the same answer.
      return kStatusReplyLength - 1;
    case kLibraryBusy:
    case kLibraryHeldElsewhere:
      reply[9] = kStatusBusy;
      return kStatusReplyLength;
    case kLibraryDeviceGone:
      *failure = HresultFromWin32(ERROR_DEVICE_NOT_CONNECTED);
      return 0;
    case kLibraryBadHandle:
      *failure = HresultFromWin32(ERROR_INVALID_HANDLE);
      return 0;
    case kLibraryNotReady:
    case kLibraryMissing:
      *failure = HresultFromWin32(ERROR_NOT_READY);
      return 0;
    default:
      *failure = HresultFromWin32(ERROR_GEN_FAILURE);
      return 0;
  }
}

// ---- LibraryUsbExchange ------------------------------------------------

void LibraryUsbExchange::Run(std::uint8_t* data) {
  int received = 0;
  bool known = true;
  m_rc = RunLibraryEntry(m_scanner, m_cmd.cdb, HasData(m_cmd) ? m_cmd.transferLength : 0, data, &received, &known);
  m_refused = !known;
  m_asc = m_rc == kLibraryCheckCondition ? ScanFwd_GetLastAsc(m_scanner) : 0;
  // A negative count is taken as nothing received; cast directly, it would turn into a huge
  // unsigned length.
  m_received = static_cast<std::uint32_t>(std::max(received, 0));
  m_ran = true;
}

// Valid only after Run has filled the members for the current command.
std::uint32_t LibraryUsbExchange::Answer(std::uint8_t* reply, HRESULT* failure) const {
  if (m_refused) {
    // Outside the library's command set: nothing was sent.
    *failure = HresultFromWin32(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return BuildStatusReply(m_rc, m_asc, m_received, m_cmd, reply, failure);
}

// Starts a new command and forgets the previous one's outcome. For a command with data, kCommandOk
// means only that it was accepted: errors show up in the data or status phase. A command without
// data runs here and its result is returned directly, either as a negative HRESULT or as one of
// the kCommand codes.
int LibraryUsbExchange::Command(const ScsiCommand& cmd, std::uint8_t* sense) {
  m_cmd = cmd;
  m_pending = true;
  m_ran = false;
  // Held bytes from an earlier command would otherwise be handed out by DataIn as this command's
  // data.
  m_held.clear();
  if (HasData(cmd)) return kCommandOk;  // the library call runs with the data phase
  Run(nullptr);
  std::uint8_t reply[kStatusReplyBuffer];
  HRESULT failure = S_OK;
  const std::uint32_t n = Answer(reply, &failure);
  if (Failed(failure)) return failure;
  if (n != kStatusReplyLength) return kCommandSense2C00;
  if (reply[9] == kStatusBusy) return kCommandBusy;
  if (reply[9] == kStatusGood) return kCommandOk;
  // The sense starts at byte 10 of the reply, and the caller's array must take 16 bytes.
  std::memcpy(sense, reply + 10, 16);
  return kCommandCheckCondition;
}

// Runs the command if the status phase has not done so already, then reports the bytes delivered
// in *count. A CHECK CONDITION or busy answer still returns S_OK here, because it belongs to the
// status reply that follows.
HRESULT LibraryUsbExchange::DataIn(std::uint8_t* buffer, std::uint32_t* count) {
  if (!m_pending || m_cmd.direction != SRB_FLAGS_DATA_IN) return HR_NOT_READY;
  // The data went to the caller's buffer already: one data phase per command.
  if (m_ran && m_held.empty()) return HR_NOT_READY;
  if (!m_ran) {
    // The library may write transferLength bytes, so it gets the caller's buffer directly only if
    // that is large enough. Otherwise m_held takes the full transfer.
    if (*count >= m_cmd.transferLength) {
      Run(buffer);
    } else {
      // The library fills the whole transfer: a smaller buffer gets its share.
      m_held.assign(m_cmd.transferLength, 0);
      Run(m_held.data());
    }
  }
  std::uint8_t reply[kStatusReplyBuffer];
  HRESULT failure = S_OK;
  Answer(reply, &failure);
  if (Failed(failure)) {
    *count = 0;
    return failure;
  }
  // Bounded by both the caller's room and what arrived: room for 40 bytes out of 100 received
  // gives 40. The copy starts at the beginning of m_held on each call, so the remainder cannot be
  // fetched by asking again.
  const std::uint32_t n = std::min(*count, m_received);
  if (!m_held.empty()) std::memcpy(buffer, m_held.data(), n);
  *count = n;
  return S_OK;
}

// Sends the command together with its data. The m_ran test stops a second data phase from running
// the same command twice.
HRESULT LibraryUsbExchange::DataOut(const std::uint8_t* buffer, std::uint32_t count) {
  if (!m_pending || m_cmd.direction != SRB_FLAGS_DATA_OUT || m_ran) return HR_NOT_READY;
  // The library reads the command's whole transfer from the buffer.
  if (buffer == nullptr || count < m_cmd.transferLength) return E_INVALIDARG;
  // Run takes one pointer for both directions, hence the cast.
  Run(const_cast<std::uint8_t*>(buffer));
  std::uint8_t reply[kStatusReplyBuffer];
  HRESULT failure = S_OK;
  Answer(reply, &failure);
  return failure;
}

// Returns the reply for the current command. m_pending stays set afterwards, so the status can be
// read both before and after the data, as GetStatus and Diagnostic do.
HRESULT LibraryUsbExchange::StatusReply(std::uint8_t* buffer, std::uint32_t* count) {
  if (!m_pending) return HR_NOT_READY;
  if (!m_ran) {
    // A status asked ahead of its data (the status record's order): the
    // data waits here for the data phase.
    if (m_cmd.direction != SRB_FLAGS_DATA_IN) return HR_NOT_READY;
    m_held.assign(m_cmd.transferLength, 0);
    Run(m_held.data());
  }
  std::uint8_t reply[kStatusReplyBuffer];
  HRESULT failure = S_OK;
  const std::uint32_t n = Answer(reply, &failure);
  if (Failed(failure)) {
    *count = 0;
    return failure;
  }
  // A buffer smaller than the reply gets a cut reply, which IsReply then rejects for its length.
  const std::uint32_t moved = std::min(n, *count);
  std::memcpy(buffer, reply, moved);
  *count = moved;
  return S_OK;
}

// ---- UsbWIAScanner -----------------------------------------------------

UsbWIAScanner::UsbWIAScanner(IUsbExchange& exchange, int deviceHandle)
    : GenericScanner(kInterfaceUsb, deviceHandle), m_exchange(exchange) {}

bool UsbWIAScanner::ReplyWellFormed(const std::uint8_t* reply, std::uint32_t count) {
  return IsReply(reply, count) && (reply[9] & 0x0F) == 0;
}

// Runs the command phase and returns a kCommand code, or the low 16 bits of a failed HRESULT.
// m_lastSenseCode is cleared first, so a code from an earlier command cannot pass for this one's.
int UsbWIAScanner::SendSCSICommand(const ScsiCommand& cmd) {
  CallTrace trace("UsbWIAScanner::SendSCSICommand()");
  m_lastSenseCode = 0;
  std::uint8_t sense[16] = {};
  int rc = m_exchange.Command(cmd, sense);
  if (rc < 0) {
    rc = Low16(rc);
    m_lastSenseCode = rc;
    m_phase = Phase::Command;
  } else {
    if (rc == kCommandCheckCondition) {
      std::memcpy(m_sense, sense, sizeof m_sense);
      m_lastSenseCode = m_sense[12] * 256 + m_sense[13];
    }
    // A CHECK CONDITION does not cancel the data phase here; Exchange decides whether to go on
    // with it.
    m_phase = HasData(cmd) ? Phase::Data : Phase::Status;
  }
  trace.SetResult(rc);
  return rc;
}

// Shared read for the data and status phases, chosen by the status flag and not by m_phase, so
// callers can take the status ahead of the data. A null buffer is accepted only with a zero count.
// Bad arguments return before the exchange is called and leave m_phase as it was.
HRESULT UsbWIAScanner::ReadPhase(std::uint8_t* buffer, std::uint32_t* count, bool status) {
  CallTrace trace("UsbWIAScanner::RawReadData()");
  if (count == nullptr || (buffer == nullptr && *count != 0)) {
    trace.SetResult(E_INVALIDARG);
    return E_INVALIDARG;
  }
  // Kept because the exchange overwrites *count; the clamp below needs the original size.
  const std::uint32_t asked = *count;
  HRESULT hr = status ? m_exchange.StatusReply(buffer, count) : m_exchange.DataIn(buffer, count);
  if (Failed(hr)) {
    *count = 0;
    m_phase = Phase::Command;
  } else {
    // An exchange that claims more than was asked delivered no more than that.
    *count = std::min(*count, asked);
    m_phase = status ? Phase::Command : Phase::Status;
  }
  trace.SetResult(hr);
  return hr;
}

// Follows m_phase: after a command with data the first read gives the data and the next one the
// status reply.
HRESULT UsbWIAScanner::RawReadData(std::uint8_t* buffer, std::uint32_t* count) {
  return ReadPhase(buffer, count, m_phase == Phase::Status);
}

HRESULT UsbWIAScanner::RawReadCommand(std::uint8_t* buffer, std::uint32_t* count) {
  CallTrace trace("UsbWIAScanner::RawReadCommand()");
  // The command's status: its reply.
  const HRESULT hr = ReadPhase(buffer, count, true);
  trace.SetResult(hr);
  return hr;
}

// Any failure, bad arguments included, puts m_phase back to Command, so the client has to start
// again with a new command.
HRESULT UsbWIAScanner::RawWriteData(const std::uint8_t* buffer, std::uint32_t count) {
  CallTrace trace("UsbWIAScanner::RawWriteData()");
  HRESULT hr = E_INVALIDARG;
  if (buffer != nullptr || count == 0) hr = m_exchange.DataOut(buffer, count);
  m_phase = Failed(hr) ? Phase::Command : Phase::Status;
  trace.SetResult(hr);
  return hr;
}

// Accepts a UsbCommandRecord as raw bytes. The record holds a pointer to the command block, so
// that block must stay alive until this returns.
HRESULT UsbWIAScanner::RawWriteCommand(const std::uint8_t* buffer, std::uint32_t count) {
  CallTrace trace("UsbWIAScanner::RawWriteCommand()");
  HRESULT hr = E_INVALIDARG;
  UsbCommandRecord record;
  ScsiCommand cmd;
  if (buffer != nullptr && count >= kUsbCommandRecord) {
    std::memcpy(&record, buffer, sizeof record);
    if (DecodeRecord(record, cmd)) {
      std::uint8_t sense[16] = {};
      const int rc = m_exchange.Command(cmd, sense);
      if (rc < 0) {
        hr = rc;
      } else if (rc == kCommandOk || rc == kCommandCheckCondition) {
        // A CHECK CONDITION shows in the status reply that follows.
        hr = S_OK;
      } else {
        hr = E_FAIL;
      }
    }
  }
  // The failure test comes first, so cmd is looked at only after DecodeRecord has filled it.
  m_phase = Failed(hr) ? Phase::Command : (HasData(cmd) ? Phase::Data : Phase::Status);
  trace.SetResult(hr);
  return hr;
}

// Reads the status reply and refreshes the sense state from it. A failed read yields the Win32
// code, a malformed reply kCommandSense2C00, and any nonzero low four bits in byte 9
// kCommandCheckCondition.
int UsbWIAScanner::CheckStatusAndSense() {
  CallTrace trace("UsbWIAScanner::CheckStatusAndSense()");
  std::uint8_t reply[kStatusReplyBuffer] = {};
  std::uint32_t count = kStatusReplyBuffer;
  const HRESULT hr = ReadPhase(reply, &count, true);
  int result = kCommandOk;
  if (Failed(hr)) {
    result = Low16(hr);
    m_lastSenseCode = result;
  } else if (!IsReply(reply, count)) {
    result = kCommandSense2C00;
    m_lastSenseCode = kCommandSense2C00;
  } else {
    std::memcpy(m_sense, reply + 10, sizeof m_sense);
    // The two bytes right after the 16 sense bytes, which take up 10 to 25.
    m_statusReplyTail = static_cast<std::uint16_t>((reply[26] << 8) | reply[27]);
    if ((reply[9] & 0x0F) != 0) {
      // Bytes 22 and 23 of the reply are sense bytes 12 and 13, moved along by the 10-byte header.
      m_lastSenseCode = reply[22] * 256 + reply[23];
      result = kCommandCheckCondition;
    } else {
      m_lastSenseCode = 0;
    }
  }
  trace.SetResult(result);
  return result;
}

// Runs one command through all its phases. Only dataIn or dataOut is used, depending on the
// direction. dataAfterCheck lets the data phase go ahead after a CHECK CONDITION; any other
// nonzero answer ends the exchange early. *transferred stays 0 unless a data phase succeeds.
int UsbWIAScanner::Exchange(const ScsiCommand& cmd, std::uint8_t* dataIn, const std::uint8_t* dataOut,
                            bool dataAfterCheck, std::uint32_t* transferred) {
  if (transferred != nullptr) *transferred = 0;
  // Cleared before the command goes out, so that when scanRead sees it set, the failure came from
  // this exchange's data phase.
  m_dataPhaseFailed = false;
  const int rc = SendSCSICommand(cmd);
  if (rc != kCommandOk && !(dataAfterCheck && rc == kCommandCheckCondition)) return rc;
  if (HasData(cmd)) {
    std::uint32_t moved = cmd.transferLength;
    const HRESULT hr = cmd.direction == SRB_FLAGS_DATA_IN ? ReadPhase(dataIn, &moved, false)
                                                          : RawWriteData(dataOut, cmd.transferLength);
    if (Failed(hr)) {
      DriverTrace::Trace("UsbWIAScanner data phase failed ", hr, kTraceErrors);
      m_dataPhaseFailed = true;
      m_lastSenseCode = Low16(hr);
      return m_lastSenseCode;
    }
    if (transferred != nullptr) *transferred = cmd.direction == SRB_FLAGS_DATA_IN ? moved : cmd.transferLength;
  }
  // Also done for a command without data: the exchange supplies the reply again without another
  // send.
  return CheckStatusAndSense();
}

int UsbWIAScanner::scanInquiry(std::uint8_t* buffer, std::uint8_t length) {
  CallTrace trace("UsbWIAScanner::scanInquiry()");
  const int rc = Exchange(BuildInquiryCdb(length), buffer, nullptr, false);
  trace.SetResult(rc);
  return rc;
}

int UsbWIAScanner::scanInquiryPage(std::uint8_t* buffer, std::uint8_t length, std::uint8_t page) {
  CallTrace trace("UsbWIAScanner::scanInquiryPage()");
  const int rc = Exchange(BuildInquiryPageCdb(length, page), buffer, nullptr, false);
  trace.SetResult(rc);
  return rc;
}

int UsbWIAScanner::scanScan(const std::uint8_t* windowIds, std::uint8_t count) {
  CallTrace trace("UsbWIAScanner::scanScan()");
  // The window list goes out even after a CHECK CONDITION of the command.
  const int rc = Exchange(BuildScanCdb(count), nullptr, windowIds, true);
  trace.SetResult(rc);
  return rc;
}

int UsbWIAScanner::scanSetWindow(const std::uint8_t* buffer, std::uint16_t length) {
  CallTrace trace("UsbWIAScanner::scanSetWindow()");
  const int rc = Exchange(BuildSetWindowCdb(length), nullptr, buffer, false);
  trace.SetResult(rc);
  return rc;
}

int UsbWIAScanner::scanObjectPosition(std::uint8_t function, std::uint32_t count) {
  CallTrace trace("UsbWIAScanner::scanObjectPosition()");
  // The command's own return value is the full answer, so m_phase is set back at once.
  const int rc = SendSCSICommand(BuildObjectPositionCdb(function, count));
  m_phase = Phase::Command;  // no status phase follows
  trace.SetResult(rc);
  return rc;
}

int UsbWIAScanner::scanWriteBuffer(const std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bufferId,
                                   std::uint32_t offset, std::uint16_t length) {
  CallTrace trace("UsbWIAScanner::scanWriteBuffer()");
  const int rc = Exchange(BuildWriteBufferCdb(mode, bufferId, offset, length), nullptr, buffer, false);
  trace.SetResult(rc);
  return rc;
}

int UsbWIAScanner::scanReadBuffer(std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bufferId,
                                  std::uint32_t offset, std::uint16_t length) {
  CallTrace trace("UsbWIAScanner::scanReadBuffer()");
  const int rc = Exchange(BuildReadBufferCdb(mode, bufferId, offset, length), buffer, nullptr, false);
  trace.SetResult(rc);
  return rc;
}

int UsbWIAScanner::_scanRead(std::uint8_t* buffer, std::uint32_t piece, std::uint8_t type, std::uint16_t qualifier,
                             std::uint32_t* transferred) {
  CallTrace trace("UsbWIAScanner::_scanRead()");
  const int rc = Exchange(BuildReadCdb(type, qualifier, piece), buffer, nullptr, false, transferred);
  trace.SetResult(rc);
  return rc;
}

// Reads a long transfer as a series of commands of at most kUsbReadPiece bytes and stops at the
// first short or failed one. *count tells how much of the buffer is valid. A null buffer or a
// length of zero or less sends nothing and returns kCommandOk.
int UsbWIAScanner::scanRead(std::uint8_t* buffer, std::int32_t length, std::uint8_t type, std::uint16_t qualifier,
                            std::uint32_t* count) {
  CallTrace trace("UsbWIAScanner::scanRead()");
  if (count != nullptr) *count = 0;
  if (length <= 0 || buffer == nullptr) return kCommandOk;
  const auto whole = static_cast<std::uint32_t>(length);
  std::uint32_t done = 0;
  while (done < whole) {
    const std::uint32_t piece = std::min(kUsbReadPiece, whole - done);
    DriverTrace::Trace("_scanRead() iRequested ", static_cast<std::int32_t>(piece), kTraceInfo);
    std::uint32_t transferred = 0;
    int result = _scanRead(buffer + done, piece, type, qualifier, &transferred);
    // A failed piece keeps the whole pieces before it: the caller has them.
    if (m_dataPhaseFailed && result == kUsbCrcError) {
      // A CRC error of the data phase: the last sense code keeps 23.
      if (count != nullptr) *count = done;
      trace.SetResult(kUsbCrcAnswer);
      return kUsbCrcAnswer;
    }
    // The inner min keeps the unsigned subtraction from wrapping.
    std::uint32_t residue = piece - std::min(transferred, piece);
    const bool checked = result == kCommandCheckCondition;
    const bool incorrectLength = checked && (m_sense[2] & kSenseIncorrectLength) != 0;
    // As over SCSI: the end of the page or medium stays the answer.
    const bool pageEnded = checked && (m_lastSenseCode == 0x3B09 || m_lastSenseCode == 0x3B0A);
    if (incorrectLength) {
      if (!pageEnded) m_lastSenseCode = 32;
      // The sense data's own residue replaces the computed one. It is clamped to the piece so that
      // the count below cannot fall under done.
      residue = std::min(SenseInformation(std::span<const std::uint8_t>(m_sense, kSrbSenseLength)), piece);
    }
    if (checked) {
      // A plain short read is not an error to the caller: it becomes kCommandOk with a smaller
      // count. With 0x3B09 or 0x3B0A the CHECK CONDITION is kept, so the page end can be told
      // apart.
      result = incorrectLength && !pageEnded ? kCommandOk : kCommandCheckCondition;
      if ((m_sense[2] & kSenseEndOfMedium) != 0) {
        trace.SetResult(result);
        return result;  // count 0
      }
    }
    // What is left here are failures such as a Win32 code or kCommandSense2C00, and the failed
    // piece adds nothing to the count.
    if (result != kCommandOk && result != kCommandCheckCondition) {
      if (count != nullptr) *count = done;
      trace.SetResult(result);
      return result;
    }
    if (residue != 0 || result != kCommandOk) {
      // If 1000 bytes were asked in this piece and the residue is 400, the count is done + 600,
      // and the loop ends even though less than the whole was read.
      if (count != nullptr) *count = done + piece - residue;
      trace.SetResult(result);
      return result;
    }
    done += piece;
  }
  if (count != nullptr) *count = whole;
  return kCommandOk;
}

int UsbWIAScanner::_scanSend(const std::uint8_t* buffer, std::uint32_t piece, std::uint8_t type,
                             std::uint16_t qualifier) {
  CallTrace trace("UsbWIAScanner::_scanSend()");
  const int rc = Exchange(BuildSendCdb(type, qualifier, piece), nullptr, buffer, false);
  trace.SetResult(rc);
  return rc;
}

// Sends in pieces of at most kSendPiece bytes, each a command of its own. An error stops the loop,
// but the pieces before it have already gone out. A null buffer sends two zero bytes whatever the
// length; a real buffer with no length sends nothing.
int UsbWIAScanner::scanSend(const std::uint8_t* buffer, std::int32_t length, std::uint8_t type,
                            std::uint16_t qualifier) {
  CallTrace trace("UsbWIAScanner::scanSend()");
  static const std::uint8_t kEmpty[2] = {0, 0};
  const std::uint8_t* data = buffer;
  std::uint32_t whole = length > 0 ? static_cast<std::uint32_t>(length) : 0;
  if (data == nullptr) {
    data = kEmpty;
    whole = sizeof kEmpty;
  }
  for (std::uint32_t done = 0; done < whole;) {
    const std::uint32_t piece = std::min(kSendPiece, whole - done);
    const int rc = _scanSend(data + done, piece, type, qualifier);
    if (rc != kCommandOk) {
      trace.SetResult(rc);
      return rc;
    }
    done += piece;
  }
  return kCommandOk;
}

// Polls the scanner with a small read and reports it online if every phase succeeds. The phases
// run as command, status, data, status; the first status read makes LibraryUsbExchange fetch the
// data and hold it for the data phase.
HRESULT UsbWIAScanner::GetStatus(StiDeviceStatus& status) {
  DriverTrace::Trace("GetStatus()", m_deviceHandle, kTraceInfo);
  status.eventHandlingState &= ~STI_EVENTHANDLING_PENDING;
  status.onlineState = 0;
  const ScsiCommand cmd = BuildReadCdb(0x80, 0, kStatusDataBytes);
  UsbCommandRecord record;
  record.senseLength = kSrbSenseLength;
  // Points into the local cmd, which outlives the call that reads it.
  record.cdb = cmd.cdb;
  record.one = 1;
  record.direction = kRecordDataIn;
  DriverTrace::Trace("GetStatus() calling RawWriteCommand()", 0, kTraceInfo);
  HRESULT hr = RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&record), sizeof record);
  if (Failed(hr)) {
    DriverTrace::Trace("RawWriteCommand call failed", hr, kTraceErrors);
    return hr;
  }
  DriverTrace::Trace("GetStatus() calling RawReadData() for sense data.", 0, kTraceInfo);
  std::uint8_t reply[kStatusReplyBuffer] = {};
  std::uint32_t n = kStatusReplyBuffer;
  // RawReadData would fetch the data here, because RawWriteCommand has left m_phase at Data; the
  // flag asks for the status instead.
  hr = ReadPhase(reply, &n, true);
  if (Failed(hr)) {
    DriverTrace::Trace("RawReadData call failed", hr, kTraceErrors);
    return hr;
  }
  DriverTrace::Trace("call succeeded bytes returned in ERROR no", static_cast<std::int32_t>(n), kTraceInfo);
  if (!IsReply(reply, n)) return E_FAIL;
  if ((reply[9] & 0x0F) != 0) {
    DriverTrace::Trace("Call failed.", reply[9], kTraceErrors);
    return E_FAIL;
  }
  DriverTrace::Trace("GetStatus() calling RawReadData for status data", 0, kTraceInfo);
  std::uint8_t data[kStatusDataBytes] = {};
  n = sizeof data;
  hr = ReadPhase(data, &n, false);
  if (Failed(hr)) {
    DriverTrace::Trace("Call failed", hr, kTraceErrors);
    return hr;
  }
  DriverTrace::Trace("() calling RawReadData() for sense data", 0, kTraceInfo);
  std::memset(reply, 0, sizeof reply);
  n = kStatusReplyBuffer;
  hr = ReadPhase(reply, &n, true);
  if (Failed(hr)) {
    DriverTrace::Trace("Call failed", hr, kTraceErrors);
    return hr;
  }
  if (!ReplyWellFormed(reply, n)) {
    DriverTrace::Trace("Call failed", E_FAIL, kTraceErrors);
    return E_FAIL;
  }
  status.pollingInterval = kUsbPollingInterval;
  // The online flag is set only if the caller asked for it in statusMask; otherwise onlineState
  // stays at the 0 set above.
  if ((status.statusMask & STI_DEVSTATUS_ONLINE_STATE) != 0) status.onlineState |= STI_ONLINESTATE_OPERATIONAL;
  return S_OK;
}

// Uses the same phase order as GetStatus, but reads two bytes and judges them. S_OK means that the
// exchange worked, not that the scanner is ready: a poor state is reported through genericError.
HRESULT UsbWIAScanner::Diagnostic(StiDiag& diag) {
  DriverTrace::Trace("Diagnostic() ", m_deviceHandle, kTraceInfo);
  diag.statusMask = 0;
  diag.genericError = 0;
  diag.vendorError = 0;
  std::memset(diag.extendedErrorText, 0, sizeof diag.extendedErrorText);
  // For a failed call: the caller gets the same HRESULT that is stored in genericError.
  auto failedCall = [&](int line, HRESULT hr) {
    DriverTrace::Trace("Diagnostic() line :", line, kTraceErrors);
    diag.genericError = static_cast<std::uint32_t>(hr);
    return hr;
  };
  // For a reply that arrived but is malformed or carries an error status.
  auto badReply = [&](int line) {
    DriverTrace::Trace("Diagnostic() line :", line, kTraceErrors);
    diag.genericError = ERROR_INVALID_DATA;
    return E_FAIL;
  };
  const ScsiCommand cmd = BuildReadCdb(0x80, 0, kDiagStatusBytes);
  UsbCommandRecord record;
  record.senseLength = kSrbSenseLength;
  record.cdb = cmd.cdb;
  record.one = 1;
  record.direction = kRecordDataIn;
  DriverTrace::Trace("Diagnostic() 1 ", 0, kTraceInfo);
  HRESULT hr = RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&record), sizeof record);
  if (Failed(hr)) return failedCall(1134, hr);
  DriverTrace::Trace("Diagnostic() 2 ", 0, kTraceInfo);
  std::uint8_t reply[kStatusReplyBuffer] = {};
  std::uint32_t n = kStatusReplyBuffer;
  DriverTrace::Trace("Diagnostic() 3 ", 0, kTraceInfo);
  hr = ReadPhase(reply, &n, true);
  if (Failed(hr)) return failedCall(1145, hr);
  DriverTrace::Trace("Diagnostic() 4 ", static_cast<std::int32_t>(n), kTraceInfo);
  if (!IsReply(reply, n)) return badReply(1153);
  DriverTrace::Trace("Diagnostic() 5 ", reply[9], kTraceInfo);
  if ((reply[9] & 0x0F) != 0) return badReply(1160);
  DriverTrace::Trace("Diagnostic() 6 ", 0, kTraceInfo);
  std::uint8_t state[kDiagStatusBytes] = {};
  n = sizeof state;
  hr = ReadPhase(state, &n, false);
  if (Failed(hr)) return failedCall(1173, hr);
  DriverTrace::Trace("Diagnostic() 7 ", static_cast<std::int32_t>(n), kTraceInfo);
  std::memset(reply, 0, sizeof reply);
  n = kStatusReplyBuffer;
  DriverTrace::Trace("Diagnostic() 8 ", 0, kTraceInfo);
  hr = ReadPhase(reply, &n, true);
  if (Failed(hr)) return failedCall(1188, hr);
  DriverTrace::Trace("Diagnostic() 9 ", static_cast<std::int32_t>(n), kTraceInfo);
  if (!IsReply(reply, n)) return badReply(1195);
  DriverTrace::Trace("Diagnostic() 10 ", reply[9], kTraceInfo);
  if ((reply[9] & 0x0F) != 0) return badReply(1201);
  DriverTrace::Trace("Diagnostic() 11 ", state[0], kTraceInfo);
  // First bytes 1 to 4 and 6 to 10 are accepted, and the second byte becomes the vendor code.
  // Others, such as 0, 5 or 11, give ERROR_NOT_READY and leave vendorDiagCode untouched.
  if ((state[0] >= 1 && state[0] <= 4) || (state[0] >= 6 && state[0] <= 10)) {
    diag.vendorDiagCode = state[1];
    diag.genericError = 0;
    diag.vendorError = 0;
  } else {
    DriverTrace::Trace("Diagnostic() line :", 1225, kTraceErrors);
    diag.vendorError = 0;
    diag.genericError = ERROR_NOT_READY;
  }
  diag.basicDiagCode = 1;
  DriverTrace::Trace("Diagnostic() 12 ", 0, kTraceInfo);
  return S_OK;
}

// Sends nothing and leaves the output buffer and the returned size unwritten.
HRESULT UsbWIAScanner::Escape(std::uint32_t /*code*/, const void* /*in*/, std::uint32_t /*inSize*/, void* /*out*/,
                              std::uint32_t /*outSize*/, std::uint32_t* /*actual*/) {
  // A USB scanner has no bus address to report.
  m_lastWindowsError = kUsbEscapeError;
  return E_NOTIMPL;
}

}  // namespace qln::sane

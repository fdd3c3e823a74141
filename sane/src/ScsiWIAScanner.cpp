/*
 * Sends scanner commands as SCSI request blocks to a device object and turns the outcome into the
 * result codes its callers use. The scan methods go through RunCommand and _RawWriteCommand, which
 * probes the protocol level before the first command and sorts the SRB status; SendDeviceControlIO
 * below them makes the device call. Status and sense live in shared members, so a later command
 * overwrites what an earlier one left. Raw commands use their own status and sense and run in
 * steps: RawWriteCommand stores the command, RawReadData or RawWriteData runs it, and
 * RawReadCommand fetches the status.
 */
#include "qlnsane/ScsiWIAScanner.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "qlnsane/DriverTrace.h"

namespace qln::sane {
namespace {

constexpr std::uint32_t kOwnSenseLength = kSrbSenseLength;  // 14
constexpr std::uint8_t kSenseValid = 0xF0;
constexpr std::uint8_t kSenseIncorrectLength = 0x20;
constexpr std::uint8_t kSenseEndOfMedium = 0x40;
// Sense codes are byte 12 times 256 plus byte 13, so 0x3B and 0x09 make 0x3B09.
constexpr int kSenseCodeEndOfPage = 0x3B09;
constexpr int kSenseCodeEndOfMedium = 0x3B0A;

// An HRESULT made from a Windows error keeps that error in its low half: 0x80070015 gives 0x15,
// which is 21.
int Low16(HRESULT hr) { return static_cast<int>(static_cast<std::uint32_t>(hr) & 0xFFFFu); }

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Data type 0 with a zero low qualifier byte; the high byte, Cdb[4], is not looked at.
bool IsImageRead(const ScsiRequestBlock& r) { return r.Cdb[0] == SCSIOP_READ && r.Cdb[2] == 0 && r.Cdb[5] == 0; }

}  // namespace

ScsiWIAScanner::ScsiWIAScanner(IStillImageDevice& device, int interfaceKind, int deviceHandle)
    : GenericScanner(interfaceKind, deviceHandle), m_device(device) {}

// Starts from an empty record so nothing of an earlier command remains. The record keeps pointers
// to status and data, so both must outlive the call that sends it; the sense goes to the shared
// m_sense.
void ScsiWIAScanner::Prepare(ScsiRequestBlock& record, const ScsiCommand& cmd, std::uint8_t* status,
                             std::uint8_t* data) {
  record = ScsiRequestBlock{};
  record.Size = kSrbSize72;
  record.SrbFlags = cmd.direction;
  record.CdbLength = cmd.cdbLength;
  record.SenseLength = static_cast<std::uint8_t>(kOwnSenseLength);
  record.TransferLength = cmd.transferLength;
  std::memcpy(record.Cdb, cmd.cdb, kCdbMax);
  *status = SRB_STATUS_SUCCESS;
  record.Status = status;
  record.SenseBuffer = m_sense;
  record.Buffer = data;
}

// S_OK means that the device answered, not that it was content: a check condition also returns
// S_OK, and callers must look at the status and sense.
HRESULT ScsiWIAScanner::SendDeviceControlIO(ScsiRequestBlock& record, std::uint8_t* data) {
  m_lastWindowsError = 0;
  // Old sense data must go first, or a failed call could be mistaken for one that the device
  // answered.
  if (record.SenseBuffer[0] != 0) std::memset(record.SenseBuffer, 0, record.SenseLength);
  if (m_deviceHandle == kDeviceNotOpen) return HR_NOT_READY;
  std::uint8_t* buffer = data != nullptr ? data : record.Buffer;
  const DeviceCallResult r = m_device.Execute(record, buffer);
  // A failed call is an error here only if the device left no answer. A status other than success
  // together with a first sense byte of 0xF0 is an answer, as in a short read, and goes on to the
  // residue below.
  if (!r.ok && (*record.Status == SRB_STATUS_SUCCESS || record.SenseBuffer[0] != kSenseValid)) {
    // An error of 0 would convert to a success code, so a general failure takes its place.
    m_lastWindowsError = r.error != 0 ? r.error : ERROR_GEN_FAILURE;
    const HRESULT hr = HresultFromWin32(m_lastWindowsError);
    record.Transferred = 0;
    DriverTrace::Trace("SendDeviceControlIO() hres ", hr, kTraceErrors);
    return hr;
  }
  if (IsImageRead(record)) {
    // The residue of an image read comes from the sense data, not a second call.
    const std::uint32_t residue =
        SenseInformation(std::span<const std::uint8_t>(record.SenseBuffer, record.SenseLength));
    // With 1000 bytes asked and a residue of 200, 800 were transferred. A residue as large as the
    // request or larger gives 0 instead of wrapping round.
    record.Transferred = residue < record.TransferLength ? record.TransferLength - residue : 0;
  } else {
    record.Transferred = std::min(r.returned, record.TransferLength);
  }
  return S_OK;
}

HRESULT ScsiWIAScanner::SetTimeout(std::uint32_t seconds) {
  if (m_deviceHandle == kDeviceNotOpen) return HR_NOT_READY;
  DriverTrace::Trace("ScsiWIAScanner::SetTimeout() seconds ", static_cast<std::int32_t>(seconds), kTraceInfo);
  const DeviceCallResult r = m_device.SetTimeout(seconds);
  if (r.ok) return S_OK;
  m_lastWindowsError = r.error != 0 ? r.error : ERROR_GEN_FAILURE;
  return HresultFromWin32(m_lastWindowsError);
}

// Works out the protocol level from up to four INQUIRY commands. It calls SendDeviceControlIO
// directly, since _RawWriteCommand would start the probe again while the level is 0. A failure
// leaves the level as it was, so a later command tries once more.
HRESULT ScsiWIAScanner::ProbeProtocolLevel() {
  std::uint8_t buffer[256] = {};
  std::uint8_t status = SRB_STATUS_SUCCESS;
  ScsiRequestBlock record{};
  auto inquiry = [&](const ScsiCommand& cmd) {
    // Clearing the buffer makes bytes that a short answer does not fill read as 0.
    std::memset(buffer, 0, sizeof buffer);
    Prepare(record, cmd, &status, buffer);
    return SendDeviceControlIO(record, buffer);
  };
  HRESULT hr = inquiry(BuildInquiryCdb(5));
  if (Failed(hr)) return hr;
  // Byte 4 counts the bytes after itself, so a value above 31 means that the full answer is longer
  // than 36 bytes.
  if (buffer[4] > 31) {
    m_protocolLevel = 3;
    return S_OK;
  }
  hr = inquiry(BuildInquiryPageCdb(255, 0));
  if (Failed(hr)) return hr;
  if (buffer[3] <= 2) {
    m_protocolLevel = 2;
    return S_OK;
  }
  // Four bytes are just the page header, enough to learn the page's length before reading it
  // whole.
  hr = inquiry(BuildInquiryPageCdb(4, 0xC0));
  if (Failed(hr)) return hr;
  // The level lies in bytes 60 to 63, so a shorter page is not read for it.
  if (buffer[3] < 64) {
    m_protocolLevel = 2;
    return S_OK;
  }
  // The stated length leaves out the 4 header bytes: 64 makes a request of 68.
  const auto length = static_cast<std::uint8_t>((buffer[3] + 4) & 0xFF);
  hr = inquiry(BuildInquiryPageCdb(length, 0xC0));
  if (Failed(hr)) return hr;
  m_protocolLevel = static_cast<int>(BigEndian32(buffer + 60));
  return S_OK;
}

// Runs one prepared command and returns kCommandOk, busy, a check condition, the separate 2C00
// result, or the low half of a failure code. The details stay in m_lastSenseCode and
// m_lastWindowsError until the next command.
int ScsiWIAScanner::_RawWriteCommand(ScsiRequestBlock& record, std::uint8_t* data) {
  *record.Status = SRB_STATUS_SUCCESS;
  m_lastSenseCode = 0;
  m_lastWindowsError = 0;
  DriverTrace::Trace("_RawWriteCommand() called", m_deviceHandle, kTraceInfo);
  HRESULT failure = S_OK;
  if (m_deviceHandle == kDeviceNotOpen) {
    DriverTrace::Trace("Failed line ", 1108, kTraceErrors);
    failure = HR_NOT_READY;
  } else {
    if (m_protocolLevel == 0) {
      failure = ProbeProtocolLevel();
      if (Failed(failure)) DriverTrace::Trace("Failed line ", 1077, kTraceErrors);
      // The probe ran its own commands: this one starts afresh.
      *record.Status = SRB_STATUS_SUCCESS;
    }
    if (Succeeded(failure)) {
      // This one kind of SEND runs under the long timeout, and the default is put back after it
      // has gone through.
      const bool longTimeout = m_protocolLevel == 4 && record.Cdb[0] == SCSIOP_SEND && record.Cdb[5] == 7;
      if (longTimeout) failure = SetTimeout(kLongSendTimeout);
      if (Succeeded(failure)) {
        failure = SendDeviceControlIO(record, data);
        if (longTimeout && Succeeded(failure)) failure = SetTimeout(kDefaultTimeout);
      }
    }
  }
  if (Failed(failure)) {
    record.Transferred = 0;
    m_lastSenseCode = Low16(failure);
  }
  // The mask removes the flag bits that can accompany an SRB status, so the cases compare the bare
  // status.
  const std::uint8_t status = *record.Status & SRB_STATUS_MASK;
  switch (status) {
    case SRB_STATUS_SUCCESS:
      // A call that never reached the device leaves the status at success, so the failure has to
      // be tested here too.
      return Failed(failure) ? Low16(failure) : kCommandOk;
    case SRB_STATUS_BUSY:
    case SRB_STATUS_NO_DEVICE:
    case SRB_STATUS_SELECTION_TIMEOUT:
    case SRB_STATUS_UNEXPECTED_BUS_FREE:
    case SRB_STATUS_REQUEST_FLUSHED:
      return kCommandBusy;
    default:
      m_lastSenseCode = record.SenseBuffer[12] * 256 + record.SenseBuffer[13];
      // This sense code has a result of its own, so callers can tell it from other check
      // conditions without reading m_lastSenseCode.
      return m_lastSenseCode == kCommandSense2C00 ? kCommandSense2C00 : kCommandCheckCondition;
  }
}

// The record and its status are local, so the unmasked status is copied to m_lastStatus, which
// scanRead needs after the record is gone.
int ScsiWIAScanner::RunCommand(const ScsiCommand& cmd, std::uint8_t* data, std::uint32_t* transferred) {
  std::uint8_t status = SRB_STATUS_SUCCESS;
  ScsiRequestBlock record{};
  Prepare(record, cmd, &status, data);
  const int result = _RawWriteCommand(record, data);
  m_lastStatus = status;
  if (transferred != nullptr) *transferred = record.Transferred;
  return result;
}

int ScsiWIAScanner::scanInquiry(std::uint8_t* buffer, std::uint8_t length) {
  return RunCommand(BuildInquiryCdb(length), buffer);
}

int ScsiWIAScanner::scanInquiryPage(std::uint8_t* buffer, std::uint8_t length, std::uint8_t page) {
  return RunCommand(BuildInquiryPageCdb(length, page), buffer);
}

int ScsiWIAScanner::scanScan(const std::uint8_t* windowIds, std::uint8_t count) {
  // Data out: the device only reads the bytes.
  return RunCommand(BuildScanCdb(count), const_cast<std::uint8_t*>(windowIds));
}

// Splits a long read into pieces of at most kReadPiece bytes and stops at the first short or
// failed one. The count starts at 0 and is set on a full read, a short read or a check condition
// without the end-of-medium bit; other exits leave it 0.
int ScsiWIAScanner::scanRead(std::uint8_t* buffer, std::int32_t length, std::uint8_t type, std::uint16_t qualifier,
                             std::uint32_t* count) {
  if (count != nullptr) *count = 0;
  if (length <= 0) return kCommandOk;
  const auto whole = static_cast<std::uint32_t>(length);
  std::uint32_t done = 0;
  while (done < whole) {
    const std::uint32_t piece = std::min(kReadPiece, whole - done);
    DriverTrace::Trace("_scanRead() iRequested ", static_cast<std::int32_t>(piece), kTraceInfo);
    std::uint32_t transferred = 0;
    int result = RunCommand(BuildReadCdb(type, qualifier, piece), buffer + done, &transferred);
    std::uint32_t residue = piece - std::min(transferred, piece);
    const bool incorrectLength = (m_sense[2] & kSenseIncorrectLength) != 0;
    // The end of the page or of the medium carries the residue of the read it
    // ended: it stays the answer, or the caller asks again for lines that
    // never come.
    const bool pageEnded = result == kCommandCheckCondition &&
                           (m_lastSenseCode == kSenseCodeEndOfPage || m_lastSenseCode == kSenseCodeEndOfMedium);
    if (m_lastStatus != SRB_STATUS_SUCCESS && incorrectLength) {
      if (!pageEnded) m_lastSenseCode = 32;
      // Limiting the residue to the piece keeps the count below from wrapping round.
      residue = std::min(SenseInformation(std::span<const std::uint8_t>(m_sense, kOwnSenseLength)), piece);
    }
    if (result == kCommandCheckCondition) {
      // A short read that is not the end of a page or medium is a success; the caller sees the
      // shortfall in the count.
      result = incorrectLength && !pageEnded ? kCommandOk : kCommandCheckCondition;
      if ((m_sense[2] & kSenseEndOfMedium) != 0) return result;  // count 0
    }
    if (result != kCommandOk && result != kCommandCheckCondition) return result;
    // With 300 bytes done, a piece of 200 and a residue of 50, the count becomes 450.
    if (residue != 0 || result != kCommandOk) {
      // A CHECK CONDITION without the incorrect-length bit ends the read too.
      if (count != nullptr) *count = done + piece - residue;
      return result;
    }
    done += piece;
  }
  if (count != nullptr) *count = whole;
  return kCommandOk;
}

int ScsiWIAScanner::scanSend(const std::uint8_t* buffer, std::int32_t length, std::uint8_t type,
                             std::uint16_t qualifier) {
  std::uint8_t empty[2] = {0, 0};
  const std::uint8_t* data = buffer;
  std::uint32_t whole = length > 0 ? static_cast<std::uint32_t>(length) : 0;
  // A null buffer sends two zero bytes, whatever length was passed.
  if (data == nullptr) {
    data = empty;
    whole = sizeof empty;
  }
  // A length of 0 or less with a real buffer sends nothing; without this reset the sense code of
  // an earlier command would decide the result.
  m_lastSenseCode = 0;
  for (std::uint32_t done = 0; done < whole;) {
    const std::uint32_t piece = std::min(kSendPiece, whole - done);
    RunCommand(BuildSendCdb(type, qualifier, piece), const_cast<std::uint8_t*>(data + done));
    done += piece;
  }
  return m_lastSenseCode != 0 ? kCommandCheckCondition : kCommandOk;
}

int ScsiWIAScanner::scanSetWindow(const std::uint8_t* buffer, std::uint16_t length) {
  return RunCommand(BuildSetWindowCdb(length), const_cast<std::uint8_t*>(buffer));
}

int ScsiWIAScanner::scanObjectPosition(std::uint8_t function, std::uint32_t count) {
  return RunCommand(BuildObjectPositionCdb(function, count), nullptr);
}

int ScsiWIAScanner::scanWriteBuffer(const std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bufferId,
                                    std::uint32_t offset, std::uint16_t length) {
  return RunCommand(BuildWriteBufferCdb(mode, bufferId, offset, length), const_cast<std::uint8_t*>(buffer));
}

int ScsiWIAScanner::scanReadBuffer(std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bufferId,
                                   std::uint32_t offset, std::uint16_t length) {
  return RunCommand(BuildReadBufferCdb(mode, bufferId, offset, length), buffer);
}

// Asks with TEST UNIT READY, sent directly so that m_lastSenseCode and m_lastStatus keep the
// values of the last scan command.
HRESULT ScsiWIAScanner::GetStatus(StiDeviceStatus& status) {
  if (m_deviceHandle == kDeviceNotOpen) return HR_NOT_READY;
  if (m_protocolLevel == 0) {
    const HRESULT hr = ProbeProtocolLevel();
    if (Failed(hr)) return hr;
  }
  status.eventHandlingState &= ~STI_EVENTHANDLING_PENDING;
  status.onlineState = 0;
  std::uint8_t request = SRB_STATUS_SUCCESS;
  ScsiRequestBlock record{};
  Prepare(record, BuildTestUnitReadyCdb(), &request, nullptr);
  const HRESULT hr = SendDeviceControlIO(record, nullptr);
  if (Failed(hr)) return hr;
  // A device that returns valid sense data is present and counts as operational, even if it
  // reports a condition.
  if (request != SRB_STATUS_SUCCESS && m_sense[0] != kSenseValid) {
    status.onlineState |= STI_ONLINESTATE_OFFLINE;
    return HR_NOT_READY;
  }
  status.onlineState |= STI_ONLINESTATE_OPERATIONAL;
  return S_OK;
}

HRESULT ScsiWIAScanner::Diagnostic(StiDiag& diag) {
  if (m_protocolLevel == 0) {
    const HRESULT hr = ProbeProtocolLevel();
    if (Failed(hr)) return hr;
  }
  diag.statusMask = 0;
  std::uint8_t request = SRB_STATUS_SUCCESS;
  ScsiRequestBlock record{};
  HRESULT answer = S_OK;
  // Below level 5 the state is read from the sense data of TEST UNIT READY; from level 5 on the
  // device is asked for two state bytes.
  if (m_protocolLevel < 5) {
    Prepare(record, BuildTestUnitReadyCdb(), &request, nullptr);
    const HRESULT hr = SendDeviceControlIO(record, nullptr);
    const std::uint32_t code = m_sense[12] * 256u + m_sense[13];
    if (request == SRB_STATUS_SUCCESS || (m_sense[0] == kSenseValid && m_sense[7] == 15)) {
      diag.vendorDiagCode = code;
      diag.genericError = 0;
      diag.vendorError = 0;
      answer = hr;
    } else {
      diag.genericError = ERROR_NOT_READY;
      diag.vendorError = code;
      diag.vendorDiagCode = code;
      // The answer is the bare sense key, 0 to 15, which passes as success in an HRESULT test;
      // genericError is what says that the device is not ready.
      answer = m_sense[2] & 0x0F;
    }
  } else {
    // Starting from zeros makes a read that fills nothing fall into the not-ready branch below.
    std::uint8_t state[2] = {};
    Prepare(record, BuildReadCdb(0x80, 0, sizeof state), &request, state);
    answer = SendDeviceControlIO(record, state);
    if ((state[0] >= 1 && state[0] <= 4) || (state[0] >= 6 && state[0] <= 10)) {
      diag.vendorDiagCode = state[1];
      diag.genericError = 0;
      diag.vendorError = 0;
    } else {
      diag.vendorError = 0;
      diag.genericError = ERROR_NOT_READY;
    }
  }
  diag.basicDiagCode = 1;
  return answer;
}

HRESULT ScsiWIAScanner::Escape(std::uint32_t code, const void* /*in*/, std::uint32_t /*inSize*/, void* out,
                               std::uint32_t outSize, std::uint32_t* actual) {
  if (code < 1 || code > 4) return E_NOTIMPL;
  if (out == nullptr || outSize < 1) return E_INVALIDARG;
  if (m_deviceHandle == kDeviceNotOpen) return HR_NOT_READY;
  ScsiScanInfo info;
  const DeviceCallResult r = m_device.GetInfo(info);
  if (!r.ok) {
    m_lastWindowsError = r.error != 0 ? r.error : ERROR_GEN_FAILURE;
    return HresultFromWin32(m_lastWindowsError);
  }
  // The order is the meaning of the escape codes: 1 gives the path, 2 the target, 3 the unit and 4
  // the port. The range check at the top keeps code - 1 inside the array.
  const std::uint8_t values[] = {info.pathId, info.targetId, info.lun, info.portNumber};
  *static_cast<std::uint8_t*>(out) = values[code - 1];
  if (actual != nullptr) *actual = 1;
  return S_OK;
}

// Checks and stores the client's command without sending it. A second call before the data step
// replaces the first command.
HRESULT ScsiWIAScanner::RawWriteCommand(const std::uint8_t* buffer, std::uint32_t count) {
  DriverTrace::Trace("RawWriteCommand() called", static_cast<std::int32_t>(count), kTraceInfo);
  if (buffer == nullptr || count < kRawCommandRecord) return E_INVALIDARG;
  ScsiRequestBlock record{};
  // Copying avoids any demand on the alignment of the client's bytes.
  std::memcpy(&record, buffer, kRawCommandRecord);
  // The client's record is checked against what this object can carry: its
  // sense into the 28-byte area, its data within one library data phase.
  if (record.SenseLength > kRawSenseArea || record.TransferLength > kMaxLength24 || record.CdbLength > kCdbMax)
    return E_INVALIDARG;
  // The client's pointers are never followed.
  record.Status = nullptr;
  // The data step puts in this object's own status and sense. With Buffer null,
  // SendDeviceControlIO has no client pointer to fall back on when it is given no data.
  record.SenseBuffer = nullptr;
  record.Buffer = nullptr;
  m_rawCommand = record;
  m_rawPending = 1;
  return S_OK;
}

HRESULT ScsiWIAScanner::RawReadData(std::uint8_t* buffer, std::uint32_t* count) {
  DriverTrace::Trace("ScsiWIAScanner::RawReadData()", m_deviceHandle, kTraceInfo);
  if (m_rawPending == 0) return HR_NOT_READY;
  if (count == nullptr || (buffer == nullptr && *count != 0)) return E_INVALIDARG;
  // Cleared before sending, so a stored command runs at most once even if it fails. The argument
  // checks come earlier, so a call with bad arguments leaves it pending.
  m_rawPending = 0;
  m_lastWindowsError = 0;
  ScsiRequestBlock record = m_rawCommand;
  record.Status = &m_rawStatus;
  record.SenseBuffer = m_rawSense;
  // Never more than the caller's buffer holds.
  record.TransferLength = std::min(*count, record.TransferLength);
  // A check condition also ends in S_OK here; the client finds it through RawReadCommand.
  const HRESULT hr = SendDeviceControlIO(record, buffer);
  if (Failed(hr)) {
    *count = 0;
    DriverTrace::Trace("RawReadData() returned", hr, kTraceErrors);
    return hr;
  }
  *count = record.Transferred;
  DriverTrace::Trace("ScsiWIAScanner::RawReadData() returned", static_cast<std::int32_t>(*count), kTraceInfo);
  return S_OK;
}

HRESULT ScsiWIAScanner::RawWriteData(const std::uint8_t* buffer, std::uint32_t count) {
  DriverTrace::Trace("RawWriteData() called", m_deviceHandle, kTraceInfo);
  if (m_rawPending == 0) return HR_NOT_READY;
  if ((buffer == nullptr && count != 0) || count > kMaxLength24) return E_INVALIDARG;
  m_rawPending = 0;
  m_lastWindowsError = 0;
  ScsiRequestBlock record = m_rawCommand;
  record.Status = &m_rawStatus;
  record.SenseBuffer = m_rawSense;
  // The length comes from the caller's count, not from the stored record, so the transfer matches
  // the buffer given here.
  record.TransferLength = count;
  const HRESULT hr = SendDeviceControlIO(record, const_cast<std::uint8_t*>(buffer));
  if (Failed(hr)) {
    DriverTrace::Trace("RawWriteData() returned", hr, kTraceErrors);
    return hr;
  }
  DriverTrace::Trace("ScsiWIAScanner::RawWriteData() returned", static_cast<std::int32_t>(record.Transferred),
                     kTraceInfo);
  return S_OK;
}

HRESULT ScsiWIAScanner::RawReadCommand(std::uint8_t* buffer, std::uint32_t* count) {
  DriverTrace::Trace("RawReadCommand() called", m_deviceHandle, kTraceInfo);
  if (buffer == nullptr || count == nullptr || *count < kRawCommandReply) return E_INVALIDARG;
  // The reply is the status byte followed by the 28-byte sense area.
  buffer[0] = m_rawStatus;
  std::memcpy(buffer + 1, m_rawSense, kRawSenseArea);
  *count = kRawCommandReply;
  // Reading clears both, so a second call without a new command returns zeros.
  m_rawStatus = 0;
  std::memset(m_rawSense, 0, sizeof m_rawSense);
  return S_OK;
}

}  // namespace qln::sane

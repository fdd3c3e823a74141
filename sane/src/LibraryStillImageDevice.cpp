/*
 * Carries out SCSI request blocks through calls to the ScanFwd library instead of a device control
 * call. Execute has RunLibraryEntry pick the library call from the opcode, then ApplyLibraryAnswer
 * turns the return code into the SRB status, sense bytes and result that a caller of a port driver
 * expects. A refused call leaves the record's status as it was, while a device condition is
 * written into the record. GetInfo finds the SCSI address by matching the library's host and
 * target against the listed devices.
 */
#include "qlnsane/LibraryStillImageDevice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "binding/ScanFwd.h"
#include "platform/device_list.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/hresult.h"

namespace qln::sane {
namespace {

constexpr int kLibraryOk = 0;
constexpr int kLibraryCheckCondition = 2;
constexpr int kLibraryBusy = 8;
constexpr int kLibraryHeldElsewhere = 34;
// Serves both as the library's return code and as the sense code stored for it: bytes 0x2C and
// 0x00.
constexpr int kLibrarySense2C00 = 0x2C00;
constexpr int kLibraryDeviceGone = 1167;
constexpr int kLibraryBadHandle = -100;
constexpr int kLibraryNotReady = -115;
constexpr int kLibraryMissing = -111;

std::uint32_t Cdb24(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]; }

// Builds fixed-format sense data. The code is split over bytes 12 and 13, so 0x3B09 becomes 0x3B
// and 0x09; a nonzero residue sets the incorrect-length bit and goes big-endian into bytes 3 to 6.
void PutSense(ScsiRequestBlock& record, int code, std::uint32_t residue) {
  std::uint8_t sense[kRecordSenseBuffer] = {};
  // ScsiWIAScanner compares this whole byte with 0xF0 to tell a device's answer from a failed
  // call, so it must stay exactly this value.
  sense[0] = 0xF0;
  sense[7] = 10;
  sense[12] = static_cast<std::uint8_t>(code >> 8);
  sense[13] = static_cast<std::uint8_t>(code);
  if (residue != 0) {
    sense[2] |= 0x20;
    sense[3] = static_cast<std::uint8_t>(residue >> 24);
    sense[4] = static_cast<std::uint8_t>(residue >> 16);
    sense[5] = static_cast<std::uint8_t>(residue >> 8);
    sense[6] = static_cast<std::uint8_t>(residue);
  }
  // The copy is cut to the caller's length; the code in bytes 12 and 13 gets through if
  // SenseLength is at least 14.
  if (record.SenseBuffer != nullptr)
    std::memcpy(record.SenseBuffer, sense, std::min<std::size_t>(record.SenseLength, sizeof sense));
}

DeviceCallResult Refused(std::uint32_t error) { return {false, error, 0}; }

}  // namespace

DeviceCallResult ApplyLibraryAnswer(int rc, int asc, std::uint32_t received, ScsiRequestBlock& record) {
  const std::uint8_t opcode = record.Cdb[0];
  const std::uint32_t length = record.TransferLength;
  const bool shortRead = opcode == SCSIOP_READ && received < length;
  DeviceCallResult r;
  switch (rc) {
    case kLibraryOk:
      *record.Status = SRB_STATUS_SUCCESS;
      r.returned = opcode == SCSIOP_READ ? received : length;
      if (shortRead) {
        // A short read reports its residue as the port driver did.
        *record.Status = SRB_STATUS_ERROR;
        PutSense(record, 0, length - received);
        // The call reports failure although data arrived. SendDeviceControlIO still accepts it,
        // because the status is not success and the sense is filled; with 1000 bytes asked and 800
        // received it finds a residue of 200.
        r.ok = false;
        r.error = ERROR_GEN_FAILURE;
      }
      return r;
    case kLibraryCheckCondition:
      *record.Status = SRB_STATUS_ERROR;
      PutSense(record, asc & 0xFFFF, shortRead ? length - received : 0);
      return {false, ERROR_GEN_FAILURE, opcode == SCSIOP_READ ? received : 0};
    case kLibrarySense2C00:
      *record.Status = SRB_STATUS_ERROR;
      PutSense(record, kLibrarySense2C00, 0);
      return {false, ERROR_GEN_FAILURE, 0};
    case kLibraryBusy:
    case kLibraryHeldElsewhere:
      *record.Status = SRB_STATUS_BUSY;
      // The call itself counts as done, with no sense data; the caller learns of the condition
      // from the SRB status.
      return {true, 0, 0};
    case kLibraryDeviceGone:
      *record.Status = SRB_STATUS_NO_DEVICE;
      return {true, 0, 0};
    default:
      break;
  }
  if (rc == kLibraryBadHandle) return Refused(ERROR_INVALID_HANDLE);
  if (rc == kLibraryNotReady || rc == kLibraryMissing) return Refused(ERROR_NOT_READY);
  return Refused(ERROR_GEN_FAILURE);
}

// Sets received to the full length at first; a READ replaces it with the real count. The known
// flag is needed because a refused opcode also returns 0, which would otherwise pass for success.
int RunLibraryEntry(int scanner, const std::uint8_t* cdb, std::uint32_t length, std::uint8_t* data, int* received,
                    bool* known) {
  const int n = static_cast<int>(length);
  const int h = scanner;
  *received = n;
  *known = true;
  int rc = 0;
  switch (cdb[0]) {
    case SCSIOP_TEST_UNIT_READY:
      rc = ScanFwd_TestUnitReady(h);
      break;
    case SCSIOP_INQUIRY:
      rc = (cdb[1] & INQUIRY_EVPD) != 0 ? ScanFwd_InquiryPage(h, data, n, cdb[2]) : ScanFwd_Inquiry(h, data, n);
      break;
    case SCSIOP_SCAN:
      rc = ScanFwd_Scan(h, data, n);
      break;
    case SCSIOP_READ: {
      int got = 0;
      // The qualifier is big-endian in bytes 4 and 5. A count below zero or above n is taken as 0,
      // so callers can rely on received lying between 0 and n.
      rc = ScanFwd_Read(h, data, n, cdb[2], (cdb[4] << 8) | cdb[5], &got);
      *received = got < 0 || got > n ? 0 : got;
      break;
    }
    case SCSIOP_SEND:
      rc = ScanFwd_Send(h, data, n, cdb[2], (cdb[4] << 8) | cdb[5]);
      break;
    case SCSIOP_SET_WINDOW:
      rc = ScanFwd_SetWindow(h, data, n);
      break;
    case SCSIOP_OBJECT_POSITION:
      rc = ScanFwd_ObjectPosition(h, cdb[1], static_cast<int>(Cdb24(cdb + 2)));
      break;
    case SCSIOP_READ_BUFFER:
      rc = ScanFwd_ReadBuffer(h, data, cdb[1] & 7, cdb[2], static_cast<int>(Cdb24(cdb + 3)), n);
      break;
    case SCSIOP_WRITE_BUFFER:
      rc = ScanFwd_WriteBuffer(h, data, cdb[1] & 7, cdb[2], static_cast<int>(Cdb24(cdb + 3)), n);
      break;
    default:
      // Outside the command set: nothing is sent.
      DriverTrace::Trace("LibraryStillImageDevice: opcode refused ", cdb[0], kTraceErrors);
      *known = false;
      *received = 0;
      return 0;
  }
  if (rc != 0) DriverTrace::Trace("LibraryStillImageDevice: library answer ", rc, rc < 0 ? kTraceErrors : kTraceInfo);
  return rc;
}

DeviceCallResult LibraryStillImageDevice::Execute(ScsiRequestBlock& record, std::uint8_t* data) {
  // A data phase needs its buffer.
  if (record.TransferLength != 0 && data == nullptr) return Refused(ERROR_INVALID_PARAMETER);
  int received = 0;
  bool known = true;
  const int rc = RunLibraryEntry(m_scanner, record.Cdb, record.TransferLength, data, &received, &known);
  if (!known) return Refused(ERROR_INVALID_PARAMETER);
  // The additional sense code is fetched just for a check condition; other answers pass 0, which
  // ApplyLibraryAnswer does not use.
  const int asc = rc == kLibraryCheckCondition ? ScanFwd_GetLastAsc(m_scanner) : 0;
  return ApplyLibraryAnswer(rc, asc, static_cast<std::uint32_t>(received), record);
}

DeviceCallResult LibraryStillImageDevice::SetTimeout(std::uint32_t seconds) {
  DriverTrace::Trace("LibraryStillImageDevice::SetTimeout() ", static_cast<std::int32_t>(seconds), kTraceInfo);
  m_timeout = seconds;
  return {};
}

DeviceCallResult LibraryStillImageDevice::GetInfo(ScsiScanInfo& info) {
  int host = 0;
  int target = 0;
  if (ScanFwd_GetScsiInfo(m_scanner, &host, &target) != 0) return Refused(ERROR_NOT_SUPPORTED);
  for (const plat::devices::StillImageDevice& d : plat::devices::ListStillImageDevices()) {
    if (d.kind == plat::devices::DeviceKind::Usb) continue;
    unsigned h = 0, c = 0, t = 0, l = 0;
    const char* name = d.internalName.c_str();
    const char* colon = std::strchr(name, ':');
    // The four numbers after the first colon are host, channel, target and unit: a name ending in
    // ":2:0:5:1" gives 2, 0, 5 and 1. Names that do not yield all four are passed over.
    if (colon == nullptr || std::sscanf(colon + 1, "%u:%u:%u:%u", &h, &c, &t, &l) != 4) continue;
    // Channel and unit are not compared, so the first listed device with the right host and target
    // supplies them.
    if (static_cast<int>(h) != host || static_cast<int>(t) != target) continue;
    info.portNumber = static_cast<std::uint8_t>(h);
    info.pathId = static_cast<std::uint8_t>(c);
    info.targetId = static_cast<std::uint8_t>(t);
    info.lun = static_cast<std::uint8_t>(l);
    return {};
  }
  return Refused(ERROR_NOT_SUPPORTED);
}

}  // namespace qln::sane

// The still-image device a ScsiWIAScanner sends its command records through:
// the seam in place of the SCSI scanner class driver's device controls.
#pragma once

#include <cstdint>

#include "transport/scsi_commands.h"

namespace qln::sane {

// The address of a SCSI scanner (the class driver's information record).
struct ScsiScanInfo {
  std::uint8_t portNumber = 0;
  std::uint8_t pathId = 0;
  std::uint8_t targetId = 0;
  std::uint8_t lun = 0;
};

// What one device call answers, as the device control did: ok false is a
// failed call whose reason is error (a Win32 error number).
struct DeviceCallResult {
  bool ok = true;
  std::uint32_t error = 0;
  std::uint32_t returned = 0;  // bytes the call moved
};

class IStillImageDevice {
 public:
  virtual ~IStillImageDevice() = default;
  // Runs record.Cdb with data as its data phase (record.TransferLength bytes,
  // in or out by record.SrbFlags). Writes the request status into
  // *record.Status and at most record.SenseLength sense bytes into
  // record.SenseBuffer; never touches more than TransferLength bytes of data.
  virtual DeviceCallResult Execute(ScsiRequestBlock& record, std::uint8_t* data) = 0;
  // The time-out of the following commands, in seconds.
  virtual DeviceCallResult SetTimeout(std::uint32_t seconds) = 0;
  virtual DeviceCallResult GetInfo(ScsiScanInfo& info) = 0;
};

}  // namespace qln::sane

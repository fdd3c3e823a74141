// The still-image device as the project's scanner library reaches it: each
// command record runs on the library entry of its opcode (whatever the
// scanner's transport: SG_IO, USB or TCP), and the library's answer becomes
// the request status and fixed-format sense the SCSI class maps.
#pragma once

#include "qlnsane/StillImageDevice.h"

namespace qln::sane {

class LibraryStillImageDevice : public IStillImageDevice {
 public:
  // scanner: the library's scanner number of an opened scanner.
  explicit LibraryStillImageDevice(int scanner) : m_scanner(scanner) {}

  DeviceCallResult Execute(ScsiRequestBlock& record, std::uint8_t* data) override;
  // The library's transports bound each command themselves; the value is kept.
  DeviceCallResult SetTimeout(std::uint32_t seconds) override;
  DeviceCallResult GetInfo(ScsiScanInfo& info) override;

  std::uint32_t Timeout() const { return m_timeout; }

 private:
  int m_scanner;
  std::uint32_t m_timeout = 100;
};

}  // namespace qln::sane

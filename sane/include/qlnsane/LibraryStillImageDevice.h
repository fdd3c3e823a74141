// The still-image device as the project's scanner library reaches it: each
// command record runs on the library entry of its opcode (whatever the
// scanner's transport: SG_IO, USB or TCP), and the library's answer becomes
// the request status and fixed-format sense the SCSI class maps.
#pragma once

#include "qlnsane/StillImageDevice.h"

namespace qln::sane {

// The request status, sense and call result of a library answer rc to the
// record's command (asc: the library's last sense code after a 2; received:
// the bytes a READ delivered): 0 success; 2 CHECK CONDITION with valid sense,
// a short READ with the incorrect-length bit and its residue; 8 and 34 busy;
// 0x2C00 its CHECK CONDITION; 1167 no device; a negative error a failed call.
DeviceCallResult ApplyLibraryAnswer(int rc, int asc, std::uint32_t received, ScsiRequestBlock& record);

// Runs the command block on the library entry of its opcode with data as the
// data phase of length bytes; *received: the bytes a READ delivered (at most
// length), else length. An opcode outside the command set sends nothing and
// sets *known false.
int RunLibraryEntry(int scanner, const std::uint8_t* cdb, std::uint32_t length, std::uint8_t* data, int* received,
                    bool* known);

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

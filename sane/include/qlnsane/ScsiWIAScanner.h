// Access to scanners on a SCSI (kind 2) or IEEE 1394 (kind 3) bus: the
// command set through a still-image device, the mapping of its request
// status and sense to command results, the protocol level probe and the raw
// pass-through of still-image clients.
#pragma once

#include <cstdint>

#include "qlnsane/ScannerAccess.h"
#include "qlnsane/StillImageDevice.h"

namespace qln::sane {

inline constexpr std::uint32_t kRawSenseArea = 28;
inline constexpr std::uint32_t kRawCommandRecord = 72;
inline constexpr std::uint32_t kRawCommandReply = 1 + kRawSenseArea;
inline constexpr std::uint32_t kLongSendTimeout = 3600;
inline constexpr std::uint32_t kDefaultTimeout = 100;

class ScsiWIAScanner : public GenericScanner {
 public:
  // device outlives the object.
  ScsiWIAScanner(IStillImageDevice& device, int interfaceKind, int deviceHandle);

  int scanInquiry(std::uint8_t* buffer, std::uint8_t length) override;
  int scanInquiryPage(std::uint8_t* buffer, std::uint8_t length, std::uint8_t page) override;
  int scanScan(const std::uint8_t* windowIds, std::uint8_t count) override;
  int scanRead(std::uint8_t* buffer, std::int32_t length, std::uint8_t type, std::uint16_t qualifier,
               std::uint32_t* count) override;
  int scanSend(const std::uint8_t* buffer, std::int32_t length, std::uint8_t type, std::uint16_t qualifier) override;
  int scanSetWindow(const std::uint8_t* buffer, std::uint16_t length) override;
  int scanObjectPosition(std::uint8_t function, std::uint32_t count) override;
  int scanWriteBuffer(const std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                      std::uint16_t length) override;
  int scanReadBuffer(std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                     std::uint16_t length) override;
  HRESULT RawReadData(std::uint8_t* buffer, std::uint32_t* count) override;
  HRESULT RawReadCommand(std::uint8_t* buffer, std::uint32_t* count) override;
  HRESULT RawWriteData(const std::uint8_t* buffer, std::uint32_t count) override;
  HRESULT RawWriteCommand(const std::uint8_t* buffer, std::uint32_t count) override;
  HRESULT GetStatus(StiDeviceStatus& status) override;
  HRESULT Diagnostic(StiDiag& diag) override;
  HRESULT Escape(std::uint32_t code, const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                 std::uint32_t* actual) override;
  int ProtocolLevel() const { return m_protocolLevel; }

 private:
  // One command of the driver's own: request status byte and sense of the object.
  int RunCommand(const ScsiCommand& cmd, std::uint8_t* data, std::uint32_t* transferred = nullptr);
  int _RawWriteCommand(ScsiRequestBlock& record, std::uint8_t* data);
  HRESULT SendDeviceControlIO(ScsiRequestBlock& record, std::uint8_t* data);
  HRESULT ProbeProtocolLevel();
  HRESULT SetTimeout(std::uint32_t seconds);
  // The request block of one own command; status is the caller's byte.
  void Prepare(ScsiRequestBlock& record, const ScsiCommand& cmd, std::uint8_t* status, std::uint8_t* data);

  IStillImageDevice& m_device;
  std::uint8_t m_rawPending = 0;
  ScsiRequestBlock m_rawCommand{};
  std::uint8_t m_rawStatus = 0;
  std::uint8_t m_rawSense[kRawSenseArea] = {};
  int m_protocolLevel = 0;
  std::uint8_t m_lastStatus = SRB_STATUS_SUCCESS;  // request status of the last own command
};

static_assert(sizeof(ScsiRequestBlock) == kRawCommandRecord, "the raw command record is the 72-byte driver form");

}  // namespace qln::sane

// Access to USB scanners (kind 1): each command is a three-phase exchange,
// the command block, an optional data phase and a 28-byte "SCSISENSE" status
// reply, over an IUsbExchange. The class keeps its own rules for the reply
// (its length, its text, the status nibble) whatever carries the phases.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qlnsane/ScannerAccess.h"

namespace qln::sane {

// Status reply: "SCSISENSE", the status byte, 16 sense bytes, 2 tail bytes.
inline constexpr std::uint32_t kStatusReplyLength = 28;
// The reply is read into a buffer this long, so a longer reply shows.
inline constexpr std::uint32_t kStatusReplyBuffer = 30;
inline constexpr char kStatusReplyText[] = "SCSISENSE";
inline constexpr std::uint32_t kStatusReplyTextLength = 9;
inline constexpr std::uint32_t kUsbTransferUnit = 1024;
inline constexpr std::uint32_t kUsbReadPiece = kUsbTransferUnit * 1024;  // 1 MiB
// The command record GetStatus and Diagnostic hand to RawWriteCommand.
inline constexpr std::uint32_t kUsbCommandRecord = 40;
inline constexpr int kUsbCrcError = 23;
inline constexpr int kUsbCrcAnswer = 0x4A00;
inline constexpr std::uint32_t kUsbEscapeError = 0x4001;
inline constexpr std::uint32_t kUsbPollingInterval = 500;
inline constexpr std::uint32_t STI_DEVSTATUS_ONLINE_STATE = 0x01;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_CRC = 23;
inline constexpr std::uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

// The 40-byte record: 32-bit 0, 32-bit sense length, the address of the
// command block, 32-bit 0, byte 1, the direction byte, 18 bytes 0.
struct UsbCommandRecord {
  std::uint32_t reserved = 0;
  std::uint32_t senseLength = 0;
  const std::uint8_t* cdb = nullptr;
  std::uint32_t reserved2 = 0;
  std::uint8_t one = 0;
  std::uint8_t direction = 0;
  std::uint8_t zero[18] = {};
};
static_assert(sizeof(UsbCommandRecord) == kUsbCommandRecord, "the command record is 40 bytes");

// The carriage of the three phases. Command answers 0, 2 with sense (16
// bytes) filled, another command result or a failed HRESULT; the data and
// status phases answer S_OK or a failed HRESULT and set *count to the bytes
// moved (an exchange may claim more than asked: the class cuts it).
class IUsbExchange {
 public:
  virtual ~IUsbExchange() = default;
  virtual int Command(const ScsiCommand& cmd, std::uint8_t* sense) = 0;
  virtual HRESULT DataIn(std::uint8_t* buffer, std::uint32_t* count) = 0;
  virtual HRESULT DataOut(const std::uint8_t* buffer, std::uint32_t count) = 0;
  virtual HRESULT StatusReply(std::uint8_t* buffer, std::uint32_t* count) = 0;
};

// The 28-byte reply (or, for a 0x2C00, the 27-byte one the class refuses)
// that a library answer rc gives for the command: reply holds 30 bytes; the
// answer is its length, or 0 with *failure set for a failed data phase.
std::uint32_t BuildStatusReply(int rc, int asc, std::uint32_t received, const ScsiCommand& cmd, std::uint8_t* reply,
                               HRESULT* failure);

// The exchange through the scanner library: each command runs as one call of
// the library entry of its opcode (whatever transport the library uses to
// reach the scanner: libusb or the USB scanner service), and the status reply
// is built from the library's answer.
class LibraryUsbExchange : public IUsbExchange {
 public:
  explicit LibraryUsbExchange(int scanner) : m_scanner(scanner) {}
  int Command(const ScsiCommand& cmd, std::uint8_t* sense) override;
  HRESULT DataIn(std::uint8_t* buffer, std::uint32_t* count) override;
  HRESULT DataOut(const std::uint8_t* buffer, std::uint32_t count) override;
  HRESULT StatusReply(std::uint8_t* buffer, std::uint32_t* count) override;

 private:
  // Runs the pending command once with data as its data phase.
  void Run(std::uint8_t* data);
  // The reply of the command that ran (see BuildStatusReply).
  std::uint32_t Answer(std::uint8_t* reply, HRESULT* failure) const;

  int m_scanner;
  ScsiCommand m_cmd{};
  bool m_pending = false;
  bool m_ran = false;
  bool m_refused = false;
  int m_rc = 0;
  int m_asc = 0;
  std::uint32_t m_received = 0;
  // The data of a READ whose status was asked before its data.
  std::vector<std::uint8_t> m_held;
};

class UsbWIAScanner : public GenericScanner {
 public:
  // exchange outlives the object.
  UsbWIAScanner(IUsbExchange& exchange, int deviceHandle);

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
  // After a data phase or a command without one the next read is the status reply.
  HRESULT RawReadData(std::uint8_t* buffer, std::uint32_t* count) override;
  HRESULT RawReadCommand(std::uint8_t* buffer, std::uint32_t* count) override;
  HRESULT RawWriteData(const std::uint8_t* buffer, std::uint32_t count) override;
  // buffer: a UsbCommandRecord of 40 bytes.
  HRESULT RawWriteCommand(const std::uint8_t* buffer, std::uint32_t count) override;
  HRESULT GetStatus(StiDeviceStatus& status) override;
  HRESULT Diagnostic(StiDiag& diag) override;
  HRESULT Escape(std::uint32_t code, const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                 std::uint32_t* actual) override;

  int SendSCSICommand(const ScsiCommand& cmd);
  int CheckStatusAndSense();
  std::uint16_t StatusReplyTail() const { return m_statusReplyTail; }
  std::uint32_t TransferUnit() const { return m_transferUnit; }

 private:
  enum class Phase { Command, Data, Status };
  HRESULT ReadPhase(std::uint8_t* buffer, std::uint32_t* count, bool status);
  // The three phases of one command; dataIn/dataOut: the data phase, if any.
  int Exchange(const ScsiCommand& cmd, std::uint8_t* dataIn, const std::uint8_t* dataOut, bool dataAfterCheck,
               std::uint32_t* transferred = nullptr);
  int _scanRead(std::uint8_t* buffer, std::uint32_t piece, std::uint8_t type, std::uint16_t qualifier,
                std::uint32_t* transferred);
  int _scanSend(const std::uint8_t* buffer, std::uint32_t piece, std::uint8_t type, std::uint16_t qualifier);
  // A good 28-byte "SCSISENSE" reply with its status nibble 0.
  static bool ReplyWellFormed(const std::uint8_t* reply, std::uint32_t count);

  IUsbExchange& m_exchange;
  std::uint32_t m_transferUnit = kUsbTransferUnit;
  Phase m_phase = Phase::Command;
  bool m_dataPhaseFailed = false;  // of the last Exchange
};

}  // namespace qln::sane

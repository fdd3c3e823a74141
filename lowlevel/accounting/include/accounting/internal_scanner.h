// The library's own client of one scanner: reads the scanner's counters (scan
// number, total scanned length) and identity (model, serial number) by API
// handle, as an outside program would, and keeps the last error of its calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qln::lowlevel {

class QlnLowLevelScannerInterface;

inline constexpr int kCounterBlockDataType = 0x82;
inline constexpr int kCounterBlockQualifier = 0;
inline constexpr int kCounterBlockSize = 121;
inline constexpr std::size_t kCounterBlockScanNumber = 1;
inline constexpr std::size_t kCounterBlockTotalLength = 9;
inline constexpr std::size_t kCounterBlockIdentity = 89;
inline constexpr std::size_t kIdentityTextLength = 32;
inline constexpr int kInquiryPageModel = 0xC7;
inline constexpr int kInquiryPageSerial = 0xC0;
inline constexpr int kInquiryPageLength = 255;
inline constexpr std::size_t kModelOffset = 150;
inline constexpr std::size_t kModelLength = 32;
inline constexpr std::size_t kSerialOffset = 129;
inline constexpr std::size_t kSerialLength = 12;
inline constexpr int kCheckCondition = 2;

// The entries the client calls, by API handle. The library plugs in its
// exported entries; tests plug in a fake scanner.
class IInternalScannerEntries {
public:
  virtual ~IInternalScannerEntries() = default;
  virtual int OpenScanner(int apiHandle) = 0;
  virtual int CloseScanner(int apiHandle) = 0;
  virtual int Read(int apiHandle, std::uint8_t* data, int length, int dataType, int qualifier, int* received) = 0;
  virtual int InquiryPage(int apiHandle, std::uint8_t* data, int length, int page) = 0;
  virtual int WriteBuffer(int apiHandle, std::uint8_t* data, int mode, int bufferId, int offset, int length) = 0;
  virtual int Send(int apiHandle, std::uint8_t* data, int length, int dataType, int qualifier) = 0;
  virtual int GetLastAsc(int apiHandle) = 0;
};

// Entries over a scanner object: the API handle is turned into the local
// scanner number through the process's handle table (-100 when unknown). No
// API lock or reservation is taken; use it where the caller holds them.
class CScannerObjectEntries : public IInternalScannerEntries {
public:
  explicit CScannerObjectEntries(QlnLowLevelScannerInterface& scanner) : m_scanner(scanner) {}
  int OpenScanner(int apiHandle) override;
  int CloseScanner(int apiHandle) override;
  int Read(int apiHandle, std::uint8_t* data, int length, int dataType, int qualifier, int* received) override;
  int InquiryPage(int apiHandle, std::uint8_t* data, int length, int page) override;
  int WriteBuffer(int apiHandle, std::uint8_t* data, int mode, int bufferId, int offset, int length) override;
  int Send(int apiHandle, std::uint8_t* data, int length, int dataType, int qualifier) override;
  int GetLastAsc(int apiHandle) override;

private:
  QlnLowLevelScannerInterface& m_scanner;
};

class CInternalScanner {
public:
  CInternalScanner(IInternalScannerEntries& entries, int apiHandle) : m_entries(entries), m_hScanner(apiHandle) {}
  ~CInternalScanner() = default;
  CInternalScanner(const CInternalScanner&) = delete;
  CInternalScanner& operator=(const CInternalScanner&) = delete;

  int OpenScanner();
  int CloseIfOpen() { return m_bOpen ? CloseScanner() : 0; }
  int CloseScanner();
  int ReadData(std::uint8_t* data, int length, int dataType, int qualifier, int* received);
  int WriteBufferData(std::uint8_t* data, int length);
  int SendData(std::uint8_t* data, int length, int dataType, int qualifier);
  // For a check condition the sense code becomes the last error (serious when
  // outside 0x3000..0x3FFF) and is returned; any other result is kept and
  // returned as it is, and is serious.
  int CaptureError(int result);

  // READ of the 121-byte counter block, multi-byte values turned into host
  // order whatever the result. Returns the READ's result.
  int ReadCounterBlock(std::uint8_t* block121);
  // Bytes 89..120 of the counter block and a zero (33 bytes); untouched when
  // the read fails.
  int ReadIdentityText(char* out33);
  // Model (inquiry page 0xC7) and serial number (page 0xC0); each empty when
  // its page cannot be read. Outputs of 33 and 13 bytes, zeroed by the caller.
  void ReadModelAndSerial(char* model33, char* serial13);

  bool IsOpen() const { return m_bOpen; }
  int GetLastError() const { return m_iLastError; }
  bool IsSerious() const { return m_bSerious; }

  // Value helpers for the counter block in host order.
  static std::uint32_t CounterAt(const std::uint8_t* block, std::size_t offset);

private:
  IInternalScannerEntries& m_entries;
  bool m_bOpen = false;
  int m_hScanner;
  int m_iLastError = 0;
  bool m_bSerious = false;
};

}  // namespace qln::lowlevel

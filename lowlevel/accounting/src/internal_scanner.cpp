#include "accounting/internal_scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "core/handle_table.h"
#include "scanner/scanner_interface.h"

namespace qln::lowlevel {

namespace {

void Swap32(std::uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// Big-endian wire values turned into host order in place (this host is
// little-endian, as the block's readers expect).
void ToHostOrder(std::uint8_t* block) {
  static_assert(std::endian::native == std::endian::little);
  for (std::size_t off = 1; off <= 33; off += 4) Swap32(block + off);
  std::swap(block[37], block[38]);
  std::swap(block[39], block[40]);
  for (std::size_t off = 73; off <= 85; off += 4) Swap32(block + off);
}

// Copies up to n characters, stopping at a zero and padding with zeros.
void CopyText(char* out, const std::uint8_t* in, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && in[i] != 0; ++i) out[i] = static_cast<char>(in[i]);
  for (; i < n; ++i) out[i] = '\0';
}

}  // namespace

int CScannerObjectEntries::OpenScanner(int apiHandle) {
  const int local = ScannerHandleTable().ResolveScannerHandle(apiHandle);
  return local < 0 ? local : m_scanner.scanOpenScanner(local);
}

int CScannerObjectEntries::CloseScanner(int apiHandle) {
  const int local = ScannerHandleTable().ResolveScannerHandle(apiHandle);
  return local < 0 ? local : m_scanner.scanCloseScanner(local);
}

int CScannerObjectEntries::Read(int apiHandle, std::uint8_t* data, int length, int dataType, int qualifier,
                                int* received) {
  const int local = ScannerHandleTable().ResolveScannerHandle(apiHandle);
  return local < 0 ? local : m_scanner.scanRead(local, data, length, dataType, qualifier, received);
}

int CScannerObjectEntries::InquiryPage(int apiHandle, std::uint8_t* data, int length, int page) {
  const int local = ScannerHandleTable().ResolveScannerHandle(apiHandle);
  return local < 0 ? local : m_scanner.scanInquiryPage(local, data, length, page);
}

int CScannerObjectEntries::WriteBuffer(int apiHandle, std::uint8_t* data, int mode, int bufferId, int offset,
                                       int length) {
  const int local = ScannerHandleTable().ResolveScannerHandle(apiHandle);
  return local < 0 ? local : m_scanner.scanWriteBuffer(local, data, mode, bufferId, offset, length);
}

int CScannerObjectEntries::Send(int apiHandle, std::uint8_t* data, int length, int dataType, int qualifier) {
  const int local = ScannerHandleTable().ResolveScannerHandle(apiHandle);
  return local < 0 ? local : m_scanner.scanSend(local, data, length, dataType, qualifier);
}

int CScannerObjectEntries::GetLastAsc(int apiHandle) {
  const int local = ScannerHandleTable().ResolveScannerHandle(apiHandle);
  return local < 0 ? 0 : m_scanner.scanGetLastAsc(local);
}

int CInternalScanner::CaptureError(int result) {
  if (result == kCheckCondition) {
    const int sense = m_entries.GetLastAsc(m_hScanner);
    m_iLastError = sense;
    m_bSerious = sense < 0x3000 || sense > 0x3FFF;
    return sense;
  }
  m_iLastError = result;
  m_bSerious = true;
  return result;
}

int CInternalScanner::OpenScanner() {
  if (m_bOpen) return 0;
  const int r = m_entries.OpenScanner(m_hScanner);
  if (r != 0) {
    CaptureError(r);
  } else {
    m_bOpen = true;
  }
  return r;
}

int CInternalScanner::CloseScanner() {
  if (!m_bOpen) return 0;
  const int r = m_entries.CloseScanner(m_hScanner);
  if (r != 0) CaptureError(r);
  m_bOpen = false;
  return r;
}

int CInternalScanner::ReadData(std::uint8_t* data, int length, int dataType, int qualifier, int* received) {
  const int r = m_entries.Read(m_hScanner, data, length, dataType, qualifier, received);
  if (r != 0) CaptureError(r);
  return r;
}

int CInternalScanner::WriteBufferData(std::uint8_t* data, int length) {
  const int r = m_entries.WriteBuffer(m_hScanner, data, 1, 0x41, 0, length);
  if (r != 0) CaptureError(r);
  return r;
}

int CInternalScanner::SendData(std::uint8_t* data, int length, int dataType, int qualifier) {
  const int r = m_entries.Send(m_hScanner, data, length, dataType, qualifier);
  if (r != 0) CaptureError(r);
  return r;
}

int CInternalScanner::ReadCounterBlock(std::uint8_t* block121) {
  int received = 0;
  const int r = ReadData(block121, kCounterBlockSize, kCounterBlockDataType, kCounterBlockQualifier, &received);
  ToHostOrder(block121);
  return r;
}

int CInternalScanner::ReadIdentityText(char* out33) {
  std::uint8_t block[128] = {};
  const int r = ReadCounterBlock(block);
  if (r == 0) {
    std::memcpy(out33, block + kCounterBlockIdentity, kIdentityTextLength);
    out33[kIdentityTextLength] = '\0';
  }
  return r;
}

void CInternalScanner::ReadModelAndSerial(char* model33, char* serial13) {
  std::vector<std::uint8_t> page(kInquiryPageLength, 0);
  if (m_entries.InquiryPage(m_hScanner, page.data(), kInquiryPageLength, kInquiryPageModel) == 0)
    CopyText(model33, page.data() + kModelOffset, kModelLength);
  else
    model33[0] = '\0';
  std::fill(page.begin(), page.end(), 0);
  if (m_entries.InquiryPage(m_hScanner, page.data(), kInquiryPageLength, kInquiryPageSerial) == 0)
    CopyText(serial13, page.data() + kSerialOffset, kSerialLength);
  else
    serial13[0] = '\0';
}

std::uint32_t CInternalScanner::CounterAt(const std::uint8_t* block, std::size_t offset) {
  std::uint32_t v;
  std::memcpy(&v, block + offset, 4);
  return v;
}

}  // namespace qln::lowlevel

// Any standard inquiry, page list and page contents through the capability
// reading of GenericScanner::Initialize: each command answers the next bytes
// of the input (a length byte, then that many bytes into the caller's
// buffer, never more than it asked for). The sanitizer sees any read past
// the pages; the resolution list and the window length must stay within
// their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qlnsane/DriverTrace.h"
#include "qlnsane/ScannerAccess.h"

namespace {

using namespace qln::sane;

class PageScanner : public GenericScanner {
 public:
  PageScanner(const std::uint8_t* data, std::size_t size)
      : GenericScanner(kInterfaceScsi, 1), m_data(data), m_size(size) {}

  int scanInquiry(std::uint8_t* buffer, std::uint8_t length) override { return Answer(buffer, length); }
  int scanInquiryPage(std::uint8_t* buffer, std::uint8_t length, std::uint8_t) override {
    return Answer(buffer, length);
  }
  int scanScan(const std::uint8_t*, std::uint8_t) override { return 0; }
  int scanRead(std::uint8_t*, std::int32_t, std::uint8_t, std::uint16_t, std::uint32_t*) override { return 0; }
  int scanSend(const std::uint8_t*, std::int32_t, std::uint8_t, std::uint16_t) override { return 0; }
  int scanSetWindow(const std::uint8_t*, std::uint16_t) override { return 0; }
  int scanObjectPosition(std::uint8_t, std::uint32_t) override { return 0; }
  int scanWriteBuffer(const std::uint8_t*, std::uint8_t, std::uint8_t, std::uint32_t, std::uint16_t) override {
    return 0;
  }
  int scanReadBuffer(std::uint8_t*, std::uint8_t, std::uint8_t, std::uint32_t, std::uint16_t) override { return 0; }
  HRESULT RawReadData(std::uint8_t*, std::uint32_t*) override { return S_OK; }
  HRESULT RawReadCommand(std::uint8_t*, std::uint32_t*) override { return S_OK; }
  HRESULT RawWriteData(const std::uint8_t*, std::uint32_t) override { return S_OK; }
  HRESULT RawWriteCommand(const std::uint8_t*, std::uint32_t) override { return S_OK; }
  HRESULT GetStatus(StiDeviceStatus&) override { return S_OK; }
  HRESULT Diagnostic(StiDiag&) override { return S_OK; }
  HRESULT Escape(std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t, std::uint32_t*) override {
    return S_OK;
  }

 private:
  // A first byte of 0xEE fails the command; otherwise it is the count of
  // bytes that follow for the buffer, the rest of the buffer staying zero.
  int Answer(std::uint8_t* buffer, std::uint8_t length) {
    if (m_pos >= m_size) return 2;
    const std::uint8_t head = m_data[m_pos++];
    if (head == 0xEE) return 2;
    std::size_t n = std::min<std::size_t>({head, length, m_size - m_pos});
    std::memset(buffer, 0, length);
    std::memcpy(buffer, m_data + m_pos, n);
    m_pos += n;
    return 0;
  }
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DriverTrace::SetLevel(0);
  PageScanner scanner(data, size);
  if (scanner.Initialize() == 0) {
    if (scanner.ResolutionCount() > kMaxResolutions) std::abort();
    if (scanner.WindowParameters().DataLength() > 256) std::abort();
    (void)scanner.WindowParameters().Build();
  }
  for (int word = -1; word <= kCapabilityWords; ++word) (void)scanner.Capability(word);
  return 0;
}

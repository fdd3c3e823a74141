// Any capability table and any answers to READ 0x80 (the busy state), READ
// 0xFF/2 (the line sizes) and READ BUFFER 1/4 (the colour matrix) through
// SendWindow, WaitWhileBusy and StartScan on the manual clock. Each must end
// within its bound, write nothing outside the blocks it passes (each answer
// fills at most the length asked, so the sanitizer sees any block too small
// for its command) and allocate nothing beyond one data phase.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "qlnsane/ScannerAccess.h"

namespace {

using namespace qln::sane;

class AnsweringScanner : public GenericScanner {
 public:
  AnsweringScanner(const std::uint8_t* data, std::size_t size)
      : GenericScanner(kInterfaceScsi, 1), m_data(data), m_size(size) {}

  int scanInquiry(std::uint8_t*, std::uint8_t) override { return 2; }
  int scanInquiryPage(std::uint8_t*, std::uint8_t, std::uint8_t) override { return 2; }
  int scanScan(const std::uint8_t* ids, std::uint8_t count) override {
    Touch(ids, count);
    return 0;
  }
  int scanRead(std::uint8_t* buffer, std::int32_t length, std::uint8_t, std::uint16_t, std::uint32_t* count) override {
    if (length < 0) std::abort();
    return Answer(buffer, static_cast<std::size_t>(length), count);
  }
  int scanSend(const std::uint8_t* buffer, std::int32_t length, std::uint8_t, std::uint16_t) override {
    if (length < 0 || static_cast<std::uint64_t>(length) > kMaxLength24) std::abort();
    Touch(buffer, static_cast<std::size_t>(length));
    return 0;
  }
  int scanSetWindow(const std::uint8_t* buffer, std::uint16_t length) override {
    if (length > kWindowBufferSize) std::abort();
    Touch(buffer, length);
    return 0;
  }
  int scanObjectPosition(std::uint8_t, std::uint32_t) override { return 0; }
  int scanWriteBuffer(const std::uint8_t* buffer, std::uint8_t, std::uint8_t, std::uint32_t,
                      std::uint16_t length) override {
    Touch(buffer, length);
    return 0;
  }
  int scanReadBuffer(std::uint8_t* buffer, std::uint8_t, std::uint8_t, std::uint32_t, std::uint16_t length) override {
    std::uint32_t count = 0;
    return Answer(buffer, length, &count);
  }
  HRESULT RawReadData(std::uint8_t*, std::uint32_t*) override { return S_OK; }
  HRESULT RawReadCommand(std::uint8_t*, std::uint32_t*) override { return S_OK; }
  HRESULT RawWriteData(const std::uint8_t*, std::uint32_t) override { return S_OK; }
  HRESULT RawWriteCommand(const std::uint8_t*, std::uint32_t) override { return S_OK; }
  HRESULT GetStatus(StiDeviceStatus&) override { return S_OK; }
  HRESULT Diagnostic(StiDiag&) override { return S_OK; }
  HRESULT Escape(std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t, std::uint32_t*) override {
    return S_OK;
  }

  std::uint32_t Word() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

 private:
  // Every byte of a block a command passes is read: one too short shows.
  static void Touch(const std::uint8_t* block, std::size_t length) {
    volatile std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
    (void)sum;
  }
  // A head byte of 0xEE fails the command; otherwise its low bits say how
  // many of the following bytes arrive (at most the length asked). With the
  // input used up, every command answers a whole block of zeros.
  int Answer(std::uint8_t* buffer, std::size_t length, std::uint32_t* count) {
    if (count != nullptr) *count = 0;
    if (m_pos >= m_size) {
      std::memset(buffer, 0, length);
      if (count != nullptr) *count = static_cast<std::uint32_t>(length);
      return 0;
    }
    const std::uint8_t head = m_data[m_pos++];
    if (head == 0xEE) return 2;
    const std::size_t n = std::min<std::size_t>({head & 0x3Fu, length, m_size - m_pos});
    std::memcpy(buffer, m_data + m_pos, n);
    m_pos += n;
    if (count != nullptr) *count = static_cast<std::uint32_t>(n);
    return 0;
  }

  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plat::ScopedManualClock clock;
  AnsweringScanner scanner(data, size);
  // The table first: a count, then that many (word, value) pairs; the
  // gamma length is kept below a few data phases so each run is quick
  // (larger ones are refused before anything is allocated all the same).
  const std::uint8_t words = scanner.Byte();
  for (std::uint8_t i = 0; i < words; ++i) {
    const int word = scanner.Byte() % kCapabilityWords;
    std::uint32_t value = scanner.Word();
    if (word == 66 && value > 3 * kMaxLength24) value = value % (3 * kMaxLength24) + kMaxLength24 / 3;
    scanner.SetCapability(word, value);
  }
  scanner.WindowParameters().SetDataLength(scanner.Capability(28));
  scanner.WindowParameters().Set(3, static_cast<std::int32_t>(scanner.Word()));
  scanner.WindowParameters().Set(5, static_cast<std::int32_t>(scanner.Word()));
  const std::uint8_t mode = scanner.Byte();
  scanner.SetCentreWindow(mode & 0x80);
  scanner.SetDataType(mode & 3);
  const std::int32_t left = scanner.WindowParameters().Get(3);
  scanner.SetReady(true);

  RootPropertyInfo root;
  TopPropertyInfo top;
  std::int32_t width = 0, height = 0;
  if (scanner.GetRootPropertyInfo(root) != 0 || scanner.GetTopPropertyInfo(top) != 0) std::abort();
  scanner.GetBedWidthAndHeight(&width, &height);
  if (width != root.bedWidth || height != root.bedHeight || height < 0 || height > 47000) std::abort();
  if (top.minBufferSize < 0) std::abort();

  scanner.SendWindow();
  if (scanner.WindowParameters().Get(3) != left) std::abort();

  std::uint64_t start = clock.clock().NowMs();
  scanner.WaitWhileBusy();
  if (clock.clock().NowMs() - start > kBusyWaitLimitMs + kBusyPollMs) std::abort();

  start = clock.clock().NowMs();
  scanner.StartScan();
  if (clock.clock().NowMs() - start > kLineSizeWaitLimitMs + kLineSizePollMs) std::abort();
  if (scanner.LineSize() > 4u * 0xFFFFu) std::abort();
  return 0;
}

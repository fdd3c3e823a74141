// Any request status, sense bytes and counts from the device through every
// slot of ScsiWIAScanner, and any 72-byte record and lengths through the raw
// pass-through, and any inquiry pages through the capability reading and
// the window send. Buffers are allocated to their exact sizes, so the sanitizer
// sees any byte read or written outside them, the sense area or the record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qlnsane/DriverTrace.h"
#include "qlnsane/ScsiWIAScanner.h"

namespace {

using namespace qln::sane;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  std::uint32_t Word() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  bool Done() const { return m_pos >= m_size; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

class FuzzDevice : public IStillImageDevice {
 public:
  explicit FuzzDevice(Input& in) : m_in(in) {}
  DeviceCallResult Execute(ScsiRequestBlock& record, std::uint8_t* data) override {
    *record.Status = m_in.Byte();
    for (std::uint32_t i = 0; i < record.SenseLength; ++i) record.SenseBuffer[i] = m_in.Byte();
    if (record.SrbFlags == SRB_FLAGS_DATA_IN && data != nullptr && record.TransferLength > 0) {
      // 0xA5: the bytes follow (inquiry pages for the capability reading),
      // else every byte is the fill.
      const std::uint8_t fill = m_in.Byte();
      if (fill == 0xA5) {
        for (std::uint32_t i = 0; i < record.TransferLength && !m_in.Done(); ++i) data[i] = m_in.Byte();
      } else {
        std::memset(data, fill, record.TransferLength);
      }
    } else if (data != nullptr && record.TransferLength > 0) {
      volatile std::uint8_t sink = data[record.TransferLength - 1];  // data out is read whole
      (void)sink;
    }
    DeviceCallResult r;
    const std::uint8_t flags = m_in.Byte();
    r.ok = (flags & 1) != 0;
    r.error = m_in.Byte();
    r.returned = (flags & 2) != 0 ? m_in.Word() : record.TransferLength;
    return r;
  }
  DeviceCallResult SetTimeout(std::uint32_t) override { return {(m_in.Byte() & 1) != 0, m_in.Byte(), 0}; }
  DeviceCallResult GetInfo(ScsiScanInfo& info) override {
    info = {m_in.Byte(), m_in.Byte(), m_in.Byte(), m_in.Byte()};
    return {(m_in.Byte() & 1) != 0, m_in.Byte(), 0};
  }

 private:
  Input& m_in;
};

template <typename T = std::uint8_t>
std::unique_ptr<T[]> Exact(std::size_t n) {
  return std::make_unique<T[]>(n == 0 ? 1 : n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  FuzzDevice device(in);
  ScsiWIAScanner scanner(device, kInterfaceScsi, (in.Byte() & 1) != 0 ? kDeviceNotOpen : 1);
  for (int step = 0; step < 32 && !in.Done(); ++step) {
    switch (in.Byte() % 19) {
      case 0: {
        const std::uint8_t n = in.Byte();
        auto b = Exact(n);
        scanner.scanInquiry(b.get(), n);
        break;
      }
      case 1: {
        const std::uint8_t n = in.Byte();
        auto b = Exact(n);
        scanner.scanInquiryPage(b.get(), n, in.Byte());
        break;
      }
      case 2: {
        const std::uint8_t n = in.Byte();
        auto b = Exact(n);
        scanner.scanScan(b.get(), n);
        break;
      }
      case 3: {
        // Reads up to three pieces.
        const std::uint32_t n = in.Word() % (3 * kReadPiece + 1);
        auto b = Exact(n);
        std::uint32_t count = 0;
        const std::uint8_t type = in.Byte();
        scanner.scanRead(b.get(), static_cast<std::int32_t>(n), type, static_cast<std::uint16_t>(in.Word()), &count);
        if (count > n) __builtin_trap();
        break;
      }
      case 4: {
        const std::uint32_t n = in.Word() % (2 * kSendPiece + 2);
        auto b = Exact(n);
        const bool none = (in.Byte() & 1) != 0;
        const std::uint8_t type = in.Byte();
        scanner.scanSend(none ? nullptr : b.get(), static_cast<std::int32_t>(n), type,
                         static_cast<std::uint16_t>(in.Word()));
        break;
      }
      case 5: {
        const auto n = static_cast<std::uint16_t>(in.Word());
        auto b = Exact(n);
        scanner.scanSetWindow(b.get(), n);
        break;
      }
      case 6:
        scanner.scanObjectPosition(in.Byte(), in.Word());
        break;
      case 7:
      case 8: {
        const auto n = static_cast<std::uint16_t>(in.Word());
        auto b = Exact(n);
        const std::uint8_t mode = in.Byte();
        const std::uint8_t id = in.Byte();
        if (step % 2 == 0) {
          scanner.scanReadBuffer(b.get(), mode, id, in.Word(), n);
        } else {
          scanner.scanWriteBuffer(b.get(), mode, id, in.Word(), n);
        }
        break;
      }
      case 9: {
        std::uint32_t n = in.Word() % 4096;
        auto b = Exact(n);
        scanner.RawReadData(b.get(), &n);
        break;
      }
      case 10: {
        std::uint32_t n = in.Byte() % 40;
        auto b = Exact(n);
        const std::uint32_t given = n;
        scanner.RawReadCommand(b.get(), &n);
        if (n > given && given >= kRawCommandReply) __builtin_trap();
        break;
      }
      case 11: {
        const std::uint32_t n = in.Word() % 4096;
        auto b = Exact(n);
        scanner.RawWriteData(b.get(), n);
        break;
      }
      case 12: {
        const std::uint32_t n = 64 + in.Byte() % 16;  // around the 72-byte record
        auto b = Exact(n);
        for (std::uint32_t i = 0; i < n; ++i) b[i] = in.Byte();
        scanner.RawWriteCommand(b.get(), n);
        break;
      }
      case 13: {
        StiDeviceStatus status;
        scanner.GetStatus(status);
        break;
      }
      case 14: {
        StiDiag diag;
        scanner.Diagnostic(diag);
        break;
      }
      case 15: {
        std::uint8_t out = 0;
        std::uint32_t actual = 0;
        scanner.Escape(in.Byte() % 7, nullptr, 0, &out, 1, &actual);
        break;
      }
      case 16:
        // The capability reading: any pages, then the window from them.
        scanner.Initialize();
        if ((in.Byte() & 1) != 0) scanner.SetReady(true);
        break;
      case 17:
        scanner.SetCentreWindow((in.Byte() & 1) != 0);
        scanner.WindowParameters().Set(in.Byte() % 34, static_cast<std::int32_t>(in.Word()));
        scanner.SendWindow();
        break;
      default:
        (void)scanner.GetLastSenseCode();
        break;
    }
  }
  return 0;
}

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

#include "fuzz_scanner_slots.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/ScsiWIAScanner.h"

namespace {

using namespace qln::sane;

using fuzz::Exact;
using fuzz::Input;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  FuzzDevice device(in);
  ScsiWIAScanner scanner(device, kInterfaceScsi, (in.Byte() & 1) != 0 ? kDeviceNotOpen : 1);
  for (int step = 0; step < 32 && !in.Done(); ++step) {
    const unsigned slot = in.Byte() % 19;
    // Reads up to three pieces.
    if (fuzz::CommandSlot(scanner, in, slot, step, 3 * kReadPiece + 1)) continue;
    switch (slot) {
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

// Any status replies (any length, text and status), command results, data
// counts and data-phase results from the exchange through every slot of
// UsbWIAScanner. The exchange writes no more than it is offered but may claim
// more; buffers are allocated to their exact sizes, so the sanitizer sees any
// byte read or written outside them or the 30-byte reply buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_scanner_slots.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/UsbWIAScanner.h"

namespace {

using namespace qln::sane;

using fuzz::Exact;
using fuzz::Input;

// Turns one input byte into a call result. A clear top bit gives S_OK; otherwise the low seven
// bits become a Win32 error, so 0x05 succeeds and 0x85 carries error 5.
HRESULT Result(Input& in) {
  const std::uint8_t b = in.Byte();
  if ((b & 0x80) == 0) return S_OK;
  return HresultFromWin32(b & 0x7F);
}

// Takes its answers from the same Input that main loop uses to pick slots, so how many bytes a
// reply uses decides where the next slot byte is read.
class FuzzExchange : public IUsbExchange {
 public:
  explicit FuzzExchange(Input& in) : m_in(in) {}
  int Command(const ScsiCommand&, std::uint8_t* sense) override {
    const std::uint8_t b = m_in.Byte();
    // All 16 sense bytes are filled before the result is chosen, so even a successful command
    // leaves arbitrary sense data.
    for (int i = 0; i < 16; ++i) sense[i] = m_in.Byte();
    switch (b % 6) {
      case 0: return 0;
      case 1: return 2;
      case 2: return 8;
      case 3: return 0x2C00;
      case 4: return HresultFromWin32(m_in.Byte());
      default: return static_cast<int>(m_in.Word());
    }
  }
  HRESULT DataIn(std::uint8_t* buffer, std::uint32_t* count) override {
    const HRESULT hr = Result(m_in);
    if (Failed(hr)) return hr;
    const std::uint8_t fill = m_in.Byte();
    if (*count > 0) std::memset(buffer, fill, *count);
    // The write above stays within the offer, but the count handed back may be any 32-bit value.
    // The scanner has to bound it before using it.
    if ((m_in.Byte() & 1) != 0) *count = m_in.Word();
    return hr;
  }
  HRESULT DataOut(const std::uint8_t* buffer, std::uint32_t count) override {
    if (count > 0) {
      volatile std::uint8_t sink = buffer[count - 1];  // data out is read whole
      (void)sink;
    }
    return Result(m_in);
  }
  HRESULT StatusReply(std::uint8_t* buffer, std::uint32_t* count) override {
    const HRESULT hr = Result(m_in);
    if (Failed(hr)) return hr;
    const std::uint32_t length = m_in.Byte() % 64;  // offered: any length
    // Only the offered part is written while the full length is claimed: with 30 bytes offered and
    // a length of 50, 30 bytes arrive and the count says 50. A length below 9 cuts the "SCSISENSE"
    // text short.
    const std::uint32_t written = length < *count ? length : *count;
    std::uint8_t reply[64] = {};
    if ((m_in.Byte() & 1) != 0) std::memcpy(reply, "SCSISENSE", 9);
    for (std::uint32_t i = 9; i < length; ++i) reply[i] = m_in.Byte();
    std::memcpy(buffer, reply, written);
    *count = length;
    return S_OK;
  }

 private:
  Input& m_in;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  FuzzExchange exchange(in);
  UsbWIAScanner scanner(exchange, 1);
  for (int step = 0; step < 32 && !in.Done(); ++step) {
    // Slots 0 to 8 are handled by CommandSlot, 9 to 17 by the switch, and 18 falls to the default.
    const unsigned slot = in.Byte() % 19;
    // Up to three pieces.
    if (fuzz::CommandSlot(scanner, in, slot, step, 2 * kUsbReadPiece + 4097)) continue;
    switch (slot) {
      case 9: {
        std::uint32_t n = in.Word() % 4096;
        // RawReadData overwrites n, so the offered size is kept to compare with. A count above it
        // would send a caller past its buffer.
        const std::uint32_t given = n;
        auto b = Exact(n);
        scanner.RawReadData(b.get(), &n);
        if (n > given) __builtin_trap();
        break;
      }
      case 10: {
        std::uint32_t n = in.Byte() % 40;
        const std::uint32_t given = n;
        auto b = Exact(n);
        scanner.RawReadCommand(b.get(), &n);
        if (n > given) __builtin_trap();
        break;
      }
      case 11: {
        const std::uint32_t n = in.Word() % 4096;
        auto b = Exact(n);
        scanner.RawWriteData(b.get(), n);
        break;
      }
      case 12: {
        // A record whose command block is the input's.
        std::uint8_t cdb[16] = {};
        // The record holds only a pointer to these bytes, so cdb has to stay in scope until
        // RawWriteCommand returns.
        for (auto& c : cdb) c = in.Byte();
        UsbCommandRecord record;
        record.cdb = cdb;
        record.direction = in.Byte();
        const std::uint32_t n = 36 + in.Byte() % 8;
        auto b = Exact(n);
        // Copies the smaller of the two sizes, as n runs from 36 to 43 and may differ from the
        // record's; bytes beyond the record stay zero.
        std::memcpy(b.get(), &record, n < sizeof record ? n : sizeof record);
        scanner.RawWriteCommand(b.get(), n);
        break;
      }
      case 13: {
        StiDeviceStatus status;
        status.statusMask = in.Byte();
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
        scanner.Initialize();
        // Initialize may have failed by now; readiness is set regardless of that, so later slots
        // also run in that state.
        if ((in.Byte() & 1) != 0) scanner.SetReady(true);
        break;
      case 17:
        scanner.CheckStatusAndSense();
        break;
      default:
        (void)scanner.GetLastSenseCode();
        break;
    }
  }
  DriverTrace::CloseTraceFile();
  return 0;
}

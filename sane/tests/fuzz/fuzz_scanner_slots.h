// What the fuzz targets of the scanner classes share: the input read a byte
// or a big-endian word at a time (zeros past its end), buffers of their exact
// sizes (so the sanitizer sees any byte outside them), and the command slots
// every scanner class has, driven by the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qlnsane/ScannerAccess.h"

namespace qln::sane::fuzz {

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

template <typename T = std::uint8_t>
std::unique_ptr<T[]> Exact(std::size_t n) {
  return std::make_unique<T[]>(n == 0 ? 1 : n);
}

// The SCSI commands of `slot` 0 to 8 (INQUIRY, its pages, SCAN, READ, SEND,
// SET WINDOW, OBJECT POSITION, READ and WRITE BUFFER by the step's parity)
// with the input's lengths and fields; a READ asks for less than
// `readBound` bytes and must not count more than it asked for. Answers false
// for any other slot.
inline bool CommandSlot(BasicWIAScanner& scanner, Input& in, unsigned slot, int step, std::uint32_t readBound) {
  switch (slot) {
    case 0: {
      const std::uint8_t n = in.Byte();
      auto b = Exact(n);
      scanner.scanInquiry(b.get(), n);
      return true;
    }
    case 1: {
      const std::uint8_t n = in.Byte();
      auto b = Exact(n);
      scanner.scanInquiryPage(b.get(), n, in.Byte());
      return true;
    }
    case 2: {
      const std::uint8_t n = in.Byte();
      auto b = Exact(n);
      scanner.scanScan(b.get(), n);
      return true;
    }
    case 3: {
      const std::uint32_t n = in.Word() % readBound;
      auto b = Exact(n);
      std::uint32_t count = 0;
      const std::uint8_t type = in.Byte();
      scanner.scanRead(b.get(), static_cast<std::int32_t>(n), type, static_cast<std::uint16_t>(in.Word()), &count);
      if (count > n) __builtin_trap();
      return true;
    }
    case 4: {
      const std::uint32_t n = in.Word() % (2 * kSendPiece + 2);
      auto b = Exact(n);
      const bool none = (in.Byte() & 1) != 0;
      const std::uint8_t type = in.Byte();
      scanner.scanSend(none ? nullptr : b.get(), static_cast<std::int32_t>(n), type,
                       static_cast<std::uint16_t>(in.Word()));
      return true;
    }
    case 5: {
      const auto n = static_cast<std::uint16_t>(in.Word());
      auto b = Exact(n);
      scanner.scanSetWindow(b.get(), n);
      return true;
    }
    case 6:
      scanner.scanObjectPosition(in.Byte(), in.Word());
      return true;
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
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qln::sane::fuzz

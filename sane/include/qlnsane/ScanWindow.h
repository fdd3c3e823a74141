// The scan window's companions of the device-independent scanner class: one
// gamma table per colour and the SET WINDOW parameters with the data built
// from them.
#pragma once

#include <cstdint>
#include <span>

namespace qln::sane {

// One colour's table: pending until it has been sent since the last reset.
// Its entries are the linear ramp, made when the tables are sent.
class CGammaTable {
 public:
  virtual ~CGammaTable() = default;
  bool Pending() const { return m_pending != 0; }
  void SetPending(bool pending) { m_pending = pending ? 1 : 0; }

  // Entry i of an n-entry table is i * 255 / (n - 1); a table of one entry
  // holds 0 (the ramp's start, where the division would be by zero).
  static void FillRamp(std::span<std::uint8_t> table);

 private:
  std::uint32_t m_pending = 1;
};

inline constexpr std::size_t kWindowBufferSize = 256;
inline constexpr int kWindowDataLength = 31;  // the read-only number of the data length

// The parameters of the one scan window, numbered 0 to 32; the SET WINDOW
// data is built from them into a buffer of 256 bytes, of which the data
// length (capability 28, one byte) is sent.
class CSetWindowParms {
 public:
  CSetWindowParms();
  virtual ~CSetWindowParms() = default;

  // Numbers 0 to 30 and 32; 2 sets both resolutions (0 and 1). Other numbers
  // change nothing. Number 10 is a switch and keeps 1 or 0.
  void Set(int number, std::int32_t value);
  // 2 answers 0's value, 31 the data length, any other number outside 0..32 -1.
  std::int32_t Get(int number) const;

  void SetDataLength(std::uint32_t length);
  std::uint32_t DataLength() const { return m_dataLength; }

  // The SET WINDOW data: DataLength() bytes of the answer are sent.
  const std::uint8_t* Build();

 private:
  std::int32_t m_parameters[31];
  std::uint32_t m_dataLength = 0;
  std::int32_t m_parameter32 = 0;
  std::uint8_t m_buffer[kWindowBufferSize] = {};
};

}  // namespace qln::sane

#include "qlnsane/ScanWindow.h"

#include <algorithm>
#include <cstring>

namespace qln::sane {
namespace {

constexpr std::int32_t kDefaults[31] = {
    100, 100, 0, 0, 0, 1200, 0, 151, 0, 1, 0, 128, 0, 0, 1000, 0,
    0, 92160, 0, 0, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 100,
};

// Where each parameter lies in the SET WINDOW data and how wide it is
// (big-endian; a one-byte place takes the low byte). Number 2 has no place
// of its own.
struct Place {
  std::uint8_t offset;
  std::uint8_t width;
};
constexpr Place kPlaces[31] = {
    {10, 2}, {12, 2}, {0, 0}, {14, 4}, {18, 4}, {22, 4}, {26, 4}, {31, 1}, {33, 1}, {34, 1}, {37, 1},
    {40, 1}, {48, 1}, {49, 1}, {52, 4}, {50, 1}, {51, 1}, {56, 4}, {60, 1}, {64, 1}, {65, 1}, {66, 1},
    {68, 1}, {69, 1}, {70, 1}, {72, 1}, {73, 1}, {74, 1}, {75, 1}, {76, 1}, {77, 1},
};
constexpr int kSwitchParameter = 10;
constexpr std::size_t kParameter32Offset = 78;
constexpr std::uint32_t kDescriptorHeader = 8;

void PutBigEndian(std::uint8_t* at, std::uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace

void CGammaTable::FillRamp(std::span<std::uint8_t> table) {
  const std::size_t n = table.size();
  if (n == 0) return;
  if (n == 1) {
    table[0] = 0;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) table[i] = static_cast<std::uint8_t>(i * 255 / (n - 1));
}

CSetWindowParms::CSetWindowParms() { std::memcpy(m_parameters, kDefaults, sizeof m_parameters); }

void CSetWindowParms::Set(int number, std::int32_t value) {
  if (number == 2) {
    m_parameters[0] = value;
    m_parameters[1] = value;
  } else if (number == kSwitchParameter) {
    m_parameters[number] = value != 0 ? 1 : 0;
  } else if (number >= 0 && number <= 30) {
    m_parameters[number] = value;
  } else if (number == 32) {
    m_parameter32 = value;
  }
}

std::int32_t CSetWindowParms::Get(int number) const {
  if (number == 2) return m_parameters[0];
  if (number >= 0 && number <= 30) return m_parameters[number];
  if (number == kWindowDataLength) return static_cast<std::int32_t>(m_dataLength);
  if (number == 32) return m_parameter32;
  return -1;
}

void CSetWindowParms::SetDataLength(std::uint32_t length) {
  m_dataLength = std::min<std::uint32_t>(length, kWindowBufferSize);
}

const std::uint8_t* CSetWindowParms::Build() {
  std::memset(m_buffer, 0, sizeof m_buffer);
  // The window descriptor follows the 8-byte header; a data length shorter
  // than the header (a scanner that reports one) gives an empty descriptor
  // rather than a wrapped-round length.
  const std::uint32_t descriptor = m_dataLength > kDescriptorHeader ? m_dataLength - kDescriptorHeader : 0;
  PutBigEndian(m_buffer + 6, descriptor, 2);
  for (int number = 0; number <= 30; ++number) {
    const Place place = kPlaces[number];
    if (place.width == 0) continue;
    std::uint32_t value = static_cast<std::uint32_t>(m_parameters[number]);
    if (number == kSwitchParameter) value = value != 0 ? 0x80 : 0;
    PutBigEndian(m_buffer + place.offset, value, place.width);
  }
  if (m_parameter32 != 0 && m_dataLength >= kParameter32Offset)
    m_buffer[kParameter32Offset] = static_cast<std::uint8_t>(m_parameter32);
  return m_buffer;
}

}  // namespace qln::sane

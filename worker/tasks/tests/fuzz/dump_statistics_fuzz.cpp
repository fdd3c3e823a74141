// Fuzz target of the statistics text of the dump: any bytes as the block the
// scanner answers READ data type 130 with, of any received length. The text
// reads only what the block holds, always carries the time-stamp line and
// lists one index line for each byte from 89 to the length in byte 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tasks/ScannerDumpWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int received = static_cast<int>(std::min<size_t>(size, 300));
  const std::string text = qln::worker::CScannerDumpWriter::FormatStatistics(size > 0 ? data : nullptr, received);
  if (text.find(" : Time stamp of last calibration\n") == std::string::npos)
    __builtin_trap();
  if (!text.empty() && text.back() != '\n')
    __builtin_trap();
  const int length = size > 0 ? data[0] : 0;
  size_t indexLines = 0;
  for (size_t at = text.find(" : index ["); at != std::string::npos; at = text.find(" : index [", at + 1))
    ++indexLines;
  const size_t expected = length >= 90 ? static_cast<size_t>(length - 89) : 0;
  if (indexLines != expected)
    __builtin_trap();
  return 0;
}

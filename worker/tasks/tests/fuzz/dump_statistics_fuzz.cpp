// Fuzz target of the statistics text of the dump: any bytes as the block the
// scanner answers READ data type 130 with, of any received length. The text
// reads only what the block holds, always carries the time-stamp line and
// lists one index line for each byte from 89 to the length in byte 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "measure/ScannerDumpWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int received = static_cast<int>(std::min<size_t>(size, 300));
  const std::string text = qln::worker::CScannerDumpWriter::FormatStatistics(size > 0 ? data : nullptr, received);
  if (text.find(" : Time stamp of last calibration\n") == std::string::npos)
    __builtin_trap();
  if (!text.empty() && text.back() != '\n')
    __builtin_trap();
  // The calibration time stamp is the block's own text and may look like
  // anything, index lines included: the index lines must stand in the text
  // together, behind their length line.
  const int length = size > 0 ? data[0] : 0;
  if (length >= 90) {
    std::string lines = "Length = " + std::to_string(length) + "\n";
    for (int i = 89; i < length; ++i) {
      const int value = i < received ? data[i] : 0;
      lines += std::to_string(value) + " : index [" + std::to_string(i) + "]\n";
    }
    if (text.find(lines) == std::string::npos)
      __builtin_trap();
  }
  return 0;
}

// Library error numbers as result codes of the scanner library's module
// (0x33): number | 0x330000 | category << 25 | bit 31 unless a warning.
#pragma once
#include <cstdint>

namespace qln::lowlevel::diag {

// Error numbers the data retrievers report.
inline constexpr int kErrorInternalDriver = 16;
inline constexpr int kErrorBandwidthStop = 1093;

// 0 when the number is not in the library's error table.
uint32_t MakeLibraryResult(int number);
// True when the library's error table has the number with a text (the
// pipeline's numbers are in the table without one).
bool LibraryNumberHasText(int number);

}  // namespace qln::lowlevel::diag

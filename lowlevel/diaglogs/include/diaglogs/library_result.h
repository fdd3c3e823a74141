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
// The image pipeline's numbers start here in the library's table.
inline constexpr int kFirstPipelineError = 1000;
inline constexpr int kDevelopmentCategory = 2;
// True for a number of the image pipeline whose row is of the development
// category: a stage or a pipeline operation that failed, which tells the
// user nothing he can act on (unlike the pre-scan, bandwidth and folder
// errors of the user category).
bool IsPipelineStageError(int number);

}  // namespace qln::lowlevel::diag

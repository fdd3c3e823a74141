// The picture's per-pixel loops in a plain, an SSE2 and an SSE4.1 form, the
// form chosen at run time from what the processor offers. Every form gives
// the same bytes and sums; tests run each one on its own.
#pragma once
#include <cstdint>

namespace pictures_internal {

enum class Isa { Plain, Sse2, Sse41 };

// The widest form this processor runs.
Isa BestIsa();
// False when the processor cannot run the form.
bool IsaAvailable(Isa isa);

// Sum of n bytes and, when `squares` is given, the sum of their squares
// (both added to what they hold).
void ByteSums(Isa isa, const uint8_t* p, int64_t n, uint64_t& sum, uint64_t* squares);
// Each gray byte three times.
void GrayToRgb(Isa isa, const uint8_t* gray, uint8_t* rgb, int64_t pixels);
// Byte `channel` (0-2) of each RGB pixel.
void ExtractRgbChannel(Isa isa, const uint8_t* rgb, uint8_t* out, int64_t pixels, int channel);

}  // namespace pictures_internal

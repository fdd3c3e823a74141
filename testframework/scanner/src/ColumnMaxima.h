// The brightest byte of every column of a run of lines, folded into a table
// while the lines are still in the cache (the scan's dark-column test).
#pragma once

#include <cstddef>
#include <cstdint>

namespace scannerimpl {

enum class FoldForm { Plain, SSE2, AVX2 };

// maxima[i] := max(maxima[i], lines[k * stride + i]) for every i below
// width and every k below count (a part of lines `stride` bytes long).
void FoldColumnMaxima(uint8_t* maxima, const uint8_t* lines, size_t width, size_t stride, size_t count);

// The same in one given form (the tests hold each against the plain one);
// a form the processor lacks falls back to the next simpler one.
void FoldColumnMaximaAs(FoldForm form, uint8_t* maxima, const uint8_t* lines, size_t width, size_t stride,
                        size_t count);

// The best form this processor runs.
FoldForm BestFoldForm();

}  // namespace scannerimpl

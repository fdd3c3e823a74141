// The sums of a calibration line scan: whole lines of a block added column
// by column into 32-bit sums, and the rounded means (sum + n / 2) / n of
// interleaved sums split into one buffer per channel.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cis {

enum class SumForm { Plain, SSE2 };

// sums[i] += block[k * lineBytes + i] for every i below lineBytes and every k below lines.
void AddLines(uint32_t* sums, const uint8_t* block, size_t lineBytes, size_t lines);
// The same in one given form (a form the processor lacks falls back to the plain one).
void AddLinesAs(SumForm form, uint32_t* sums, const uint8_t* block, size_t lineBytes, size_t lines);
SumForm BestSumForm();

// out[c][p] = (sums[p * channels + c] + n / 2) / n for every pixel p below
// width and channel c below channels; n must be above 0.
void StoreRoundedMeans(const uint32_t* sums, size_t width, int channels, uint32_t n, uint8_t* const* out);

}  // namespace cis

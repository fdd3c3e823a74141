// Numerical helpers of the colour fringe correction: the opponent colour
// transform of 16-bit RGB lines and the element-wise median across rows of
// chroma pairs, each in a plain form and in SSE2 / SSE4.1 forms.
//
// Every vector form gives exactly the result of the plain form. The vector
// forms are compiled per function for their instruction set; the dispatching
// entries choose one per call from the calculation mode (0 plain, 1 SSE2,
// 2 SSE4.1) and what the processor offers, never per element.
//
// Every entry checks its arguments before any memory is touched and returns
// false (nothing read or written) when they are outside its limits: null
// pointers, negative counts, more than five rows, or fewer elements than a
// vector form needs.
#pragma once

#include <cstdint>

namespace CFC {

constexpr int kMaxRows = 5;
constexpr int kMinPixelsToOpponentVector = 4;   // the forward vector form
constexpr int kMinElementsMedian32Vector = 2;   // the 32-bit median vector forms
constexpr int kMinElementsMedian16Vector = 4;   // the 16-bit median vector form

enum CalcMode : int { kCalcNormal = 0, kCalcSse2 = 1, kCalcSse41 = 2 };

// What this processor offers: the highest mode not above `requested`.
int EffectiveMode(int requested);

// --- one pixel: the formulas every form follows (also the stage's 8-bit path).
// 32-bit products wrap like the vector forms (_mm_mullo_epi32); the shift is
// arithmetic, i.e. a division by 512 rounding towards minus infinity.
namespace detail {
inline int32_t Mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Clamp(int32_t v, int32_t maxValue) { return v < 0 ? 0 : (v > maxValue ? maxValue : v); }
}  // namespace detail

// R, G, B -> C1, C2 (the chroma pair) and Y.
inline void ToOpponentPixel(int32_t r, int32_t g, int32_t b, int32_t& c1, int32_t& c2, int32_t& y) {
  c1 = detail::Mul(g - b, 362) >> 9;
  c2 = detail::Mul(2 * r - g - b, 209) >> 9;
  y = detail::Mul(r + g + b, 296) >> 9;
}

// Y, C1, C2 -> R, G, B, each clamped to 0 .. maxValue (255 or 65535).
inline void FromOpponentPixel(int32_t y, int32_t c1, int32_t c2, int32_t maxValue, int32_t& r, int32_t& g,
                              int32_t& b) {
  const int32_t yy = detail::Mul(y, 296), c1m = detail::Mul(c1, 362), c2b = detail::Mul(c2, 209);
  r = detail::Clamp(detail::Add(yy, detail::Mul(c2, 418)) >> 9, maxValue);
  g = detail::Clamp(detail::Sub(detail::Add(yy, c1m), c2b) >> 9, maxValue);
  b = detail::Clamp(detail::Sub(detail::Sub(yy, c1m), c2b) >> 9, maxValue);
}

// --- forward transform: RGB (uint16 x 3) -> chroma pairs (int32 x 2), luma (int32)
//   C1 = ((G - B) * 362) >> 9, C2 = ((2R - G - B) * 209) >> 9, Y = ((R + G + B) * 296) >> 9
bool ToOpponent16Plain(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count);
// The SSE4.1 form: four pixels per step, the last step realigned to end at the
// last pixel, so it needs at least four pixels (refused below that).
bool ToOpponent16(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count);
// The same with the wider steps fixed: eight pixels a step (AVX2), or
// sixteen (AVX-512 F and BW) and the rest as the AVX2 form; false where the
// processor lacks the instructions. ToOpponent16 takes the widest the
// processor has.
bool ToOpponent16Avx2(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count);
bool ToOpponent16Avx512(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count);
// SSE4.1 form in mode 2 when offered and count >= 4, the plain form otherwise.
bool ToOpponent16ByMode(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count, int mode);

// --- inverse transform with clamping to 0 .. 65535
bool FromOpponent16Plain(const int32_t* chroma, const int32_t* luma, uint16_t* rgb, int count);
bool FromOpponent16Sse41(const int32_t* chroma, const int32_t* luma, uint16_t* rgb, int count);
// Eight pixels a step where the processor has AVX2 (false where it has not),
// the rest as the SSE4.1 form; the same values.
bool FromOpponent16Avx2(const int32_t* chroma, const int32_t* luma, uint16_t* rgb, int count);
// Mode 2: the AVX2 form where the processor has it, else SSE4.1; else plain.
bool FromOpponent16(const int32_t* chroma, const int32_t* luma, uint16_t* rgb, int count, int mode);

// --- median across rows; output element x belongs to input element s + x.
// `rows[r]` points at element 0 of row r (pairs of two components).
bool MedianOfRows32Plain(const int32_t* const* rows, int s, int n, int32_t* out, int c);
bool MedianOf3Rows32Sse2(const int32_t* const* rows, int s, int32_t* out, int c);
bool MedianOf5Rows32Sse2(const int32_t* const* rows, int s, int32_t* out, int c);
bool MedianOf3Rows32Sse41(const int32_t* const* rows, int s, int32_t* out, int c);
bool MedianOf5Rows32Sse41(const int32_t* const* rows, int s, int32_t* out, int c);
// The SSE4.1 networks 8 (AVX2) and 16 (AVX-512) lanes a step, false where the
// processor lacks the instructions; ranges below one step as SSE4.1.
bool MedianOf3Rows32Avx2(const int32_t* const* rows, int s, int32_t* out, int c);
bool MedianOf5Rows32Avx2(const int32_t* const* rows, int s, int32_t* out, int c);
bool MedianOf3Rows32Avx512(const int32_t* const* rows, int s, int32_t* out, int c);
bool MedianOf5Rows32Avx512(const int32_t* const* rows, int s, int32_t* out, int c);
// Chooses: plain in mode 0, for n other than 3 and 5, or below two elements;
// SSE2 in mode 1; SSE4.1 in mode 2 (SSE2 when the processor lacks SSE4.1),
// there the AVX-512 or AVX2 form where the processor has it.
bool MedianOfRows32(const int32_t* const* rows, int s, int n, int32_t* out, int c, int mode);

// The median of `count` pixels' chroma pairs across the rows (as
// MedianOfRows32) and the inverse transform of them with `luma` into `rgb` (as
// FromOpponent16), the same values; in mode 2 on processors with AVX2 both in
// one pass for three or five rows, eight (AVX2) or sixteen (AVX-512) pixels a
// step. `median` (2 * count
// elements) holds the medians of the pixels the two steps do.
bool MedianFromOpponent16(const int32_t* const* rows, int s, int n, const int32_t* luma, int32_t* median,
                          uint16_t* rgb, int count, int mode);
// Mode 2 with the one pass fixed: eight pixels a step (AVX2), or sixteen
// (AVX-512 F and BW) and the rest as the AVX2 form; false where the processor
// lacks the instructions. MedianFromOpponent16 takes the widest it has.
bool MedianFromOpponent16Avx2(const int32_t* const* rows, int s, int n, const int32_t* luma, int32_t* median,
                              uint16_t* rgb, int count);
bool MedianFromOpponent16Avx512(const int32_t* const* rows, int s, int n, const int32_t* luma, int32_t* median,
                                uint16_t* rgb, int count);

bool MedianOfRows16(const int16_t* const* rows, int s, int n, int16_t* out, int c);
// SSE2, five rows of int16 pairs; ranges below four elements take the plain form.
bool MedianOf5Rows16(const int16_t* const* rows, int s, int16_t* out, int c);

}  // namespace CFC

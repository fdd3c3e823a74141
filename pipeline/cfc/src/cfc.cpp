/*
 * Converts 16-bit RGB lines to luma and chroma pairs and back, and takes the median of chroma
 * pairs across up to five rows. Public entries check arguments and processor support, then hand
 * the line to the widest step available; what is left over goes to narrower steps and finally to a
 * realigned group or the plain loop. All widths must give identical values, so a change to a
 * factor, shift or clamp has to be made in each of them. The only shared state is the cached
 * result of the processor checks. MedianFromOpponent16 joins median and inverse in one pass and
 * uses the separate entries for the remainder.
 */
#include "pipeline/cfc/cfc.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace CFC {
namespace {

// Works on pixels from..to-1 with pointers to the start of the line, so a vector loop can pass the
// index where it stopped. It serves both as the whole plain transform and as the tail of the
// vector forms.
void FromOpponentPlainRange(const int32_t* chroma, const int32_t* luma, uint16_t* rgb, int from, int to) {
  for (int i = from; i < to; ++i) {
    int32_t r, g, b;
    // The forward shift drops fractions, so the round trip is close but not exact: RGB 1000, 600,
    // 200 gives C1 282, C2 489, Y 1040, which comes back as 1000, 601, 202. The clamp to 65535 is
    // what makes the narrowing casts below lossless.
    FromOpponentPixel(luma[i], chroma[2 * i], chroma[2 * i + 1], 65535, r, g, b);
    rgb[3 * i] = static_cast<uint16_t>(r);
    rgb[3 * i + 1] = static_cast<uint16_t>(g);
    rgb[3 * i + 2] = static_cast<uint16_t>(b);
  }
}

// Keeps the three largest values seen, in descending order, which is enough to find the median of
// up to five. Values 5, 1, 9, 3, 7 leave top at 9, 7, 5, and index 5 / 2 = 2 picks 5.
template <typename T>
T MedianPlainOne(const T* const* rows, int n, std::size_t idx) {
  // Starting from the type's minimum needs no special case: an input equal to it fails the
  // comparisons, but the slot already holds that same value.
  constexpr T kLow = std::numeric_limits<T>::min();
  T top[3] = {kLow, kLow, kLow};
  for (int r = 0; r < n; ++r) {
    const T v = rows[r][idx];
    // The comparison is strict, so a duplicate of the largest value moves on to the second or
    // third slot and is counted again, as a median requires.
    if (v > top[0]) {
      top[2] = top[1];
      top[1] = top[0];
      top[0] = v;
    } else if (v > top[1]) {
      top[2] = top[1];
      top[1] = v;
    } else {
      top[2] = std::max(top[2], v);
    }
  }
  // For n = 1, 3 and 5 this is the true median. For an even n it is the lower of the two middle
  // values, for example the smaller one when n is 2.
  return top[n / 2];
}

// The two components of a pair are ranked independently, so an output pair may combine values from
// different rows. A count of zero succeeds without reading a sample, provided the pointers are
// valid.
template <typename T>
bool MedianPlain(const T* const* rows, int s, int n, T* out, int c) {
  if (rows == nullptr || out == nullptr || s < 0 || c < 0 || n < 1 || n > kMaxRows) return false;
  for (int r = 0; r < n; ++r)
    if (rows[r] == nullptr) return false;
  // Positions and counts arrive in pairs, while the loop runs over single components, hence the
  // factor 2. Widening before multiplying keeps the product out of int range problems.
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const std::size_t lanes = 2 * static_cast<std::size_t>(c);
  for (std::size_t l = 0; l < lanes; ++l) out[l] = MedianPlainOne(rows, n, first + l);
  return true;
}

// Shared argument check of the vector entries. The minimum count is a real precondition of the
// group stepping behind it, not just a speed limit.
bool RowsValid(const void* const* rows, int n, const void* out, int s, int c, int minElements) {
  if (rows == nullptr || out == nullptr || s < 0 || c < minElements) return false;
  for (int r = 0; r < n; ++r)
    if (rows[r] == nullptr) return false;
  return true;
}

// Steps over 16-byte groups of `lanes` lanes, the last group realigned to end
// at the last lane (lanes >= lanesPerGroup): some lanes are computed twice,
// none outside the range is touched.
inline bool NextGroup(std::size_t lanes, std::size_t lanesPerGroup, std::size_t& next, std::size_t& off) {
  // Ten lanes in groups of four give offsets 0, 4 and then 6, so lanes 6 and 7 are computed twice
  // with the same result.
  if (next + lanesPerGroup <= lanes) {
    off = next;
    next += lanesPerGroup;
    return true;
  }
  if (next < lanes) {
    // With fewer lanes than one group this unsigned subtraction would wrap to a huge offset, so
    // callers must rule that case out first.
    off = lanes - lanesPerGroup;
    next = lanes;
    return true;
  }
  return false;
}

// ---------------- SSE2 ----------------
__attribute__((target("sse2"))) inline __m128i Min32Sse2(__m128i a, __m128i b) {
  // SSE2 has no 32-bit minimum or maximum, so a signed comparison yields an all-ones mask in lanes
  // where a is greater, and the mask selects b there and a elsewhere.
  const __m128i gt = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
}
__attribute__((target("sse2"))) inline __m128i Max32Sse2(__m128i a, __m128i b) {
  // Same mask as in the minimum with the two selections swapped. The comparison is signed, which
  // chroma needs because it can be negative.
  const __m128i gt = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}

// Unaligned access is required throughout: the start position and the realigned last group can put
// a pointer at an address that is not a multiple of 16.
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Four lanes are two chroma pairs, which is why the 32-bit vector forms demand at least two
// elements.
__attribute__((target("sse2"))) void Median3Rows32Sse2Impl(const int32_t* const* rows, int s, int32_t* out, int c) {
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const std::size_t lanes = 2 * static_cast<std::size_t>(c);
  for (std::size_t next = 0, off = 0; NextGroup(lanes, 4, next, off);) {
    const __m128i a = Load(rows[0] + first + off), b = Load(rows[1] + first + off), cc = Load(rows[2] + first + off);
    // The median of three is the larger of min(a, b) and min(max(a, b), cc). With 9, 2 and 5 that
    // is max(2, min(9, 5)) = 5.
    Store(out + off, Max32Sse2(Min32Sse2(a, b), Min32Sse2(Max32Sse2(a, b), cc)));
  }
}

__attribute__((target("sse2"))) void Median5Rows32Sse2Impl(const int32_t* const* rows, int s, int32_t* out, int c) {
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const std::size_t lanes = 2 * static_cast<std::size_t>(c);
  for (std::size_t next = 0, off = 0; NextGroup(lanes, 4, next, off);) {
    const __m128i a = Load(rows[0] + first + off), b = Load(rows[1] + first + off), cc = Load(rows[2] + first + off);
    const __m128i d = Load(rows[3] + first + off), e = Load(rows[4] + first + off);
    // Of the four values a, b, d, e, the smallest cannot survive into lo and the largest cannot
    // survive into hi. One value is discarded on either side, so the median of all five equals the
    // median of lo, hi and cc.
    const __m128i lo = Max32Sse2(Min32Sse2(a, b), Min32Sse2(d, e));
    const __m128i hi = Min32Sse2(Max32Sse2(a, b), Max32Sse2(d, e));
    // This is a full median of three because lo may be greater than hi: a = 1, b = 2, d = 5, e = 6
    // give lo = 5 and hi = 2. With cc = 3 the line computes max(min(5, 3), min(3, 2)) = 3, the
    // median of 1, 2, 3, 5, 6. Treating it as a clamp of cc between lo and hi would rely on an
    // order that does not hold.
    Store(out + off, Max32Sse2(Min32Sse2(lo, Max32Sse2(cc, hi)), Min32Sse2(cc, hi)));
  }
}

// Eight 16-bit lanes are four pairs, so the caller must supply at least four elements. SSE2 does
// have signed 16-bit minimum and maximum, so no mask helpers are needed here.
__attribute__((target("sse2"))) void Median5Rows16Sse2Impl(const int16_t* const* rows, int s, int16_t* out, int c) {
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const std::size_t lanes = 2 * static_cast<std::size_t>(c);
  for (std::size_t next = 0, off = 0; NextGroup(lanes, 8, next, off);) {
    const __m128i a = Load(rows[0] + first + off), b = Load(rows[1] + first + off), cc = Load(rows[2] + first + off);
    const __m128i d = Load(rows[3] + first + off), e = Load(rows[4] + first + off);
    const __m128i lo = _mm_max_epi16(_mm_min_epi16(a, b), _mm_min_epi16(d, e));
    const __m128i hi = _mm_min_epi16(_mm_max_epi16(a, b), _mm_max_epi16(d, e));
    Store(out + off, _mm_max_epi16(_mm_min_epi16(lo, _mm_max_epi16(cc, hi)), _mm_min_epi16(cc, hi)));
  }
}

// ---------------- SSE4.1 ----------------
__attribute__((target("sse4.1"))) void Median3Rows32Sse41Impl(const int32_t* const* rows, int s, int32_t* out, int c) {
  // Same stepping and network as the SSE2 form, with the native 32-bit minimum and maximum that
  // SSE4.1 adds. This form also serves the AVX2 and AVX-512 entries when a range is narrower than
  // one of their steps.
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const std::size_t lanes = 2 * static_cast<std::size_t>(c);
  for (std::size_t next = 0, off = 0; NextGroup(lanes, 4, next, off);) {
    const __m128i a = Load(rows[0] + first + off), b = Load(rows[1] + first + off), cc = Load(rows[2] + first + off);
    Store(out + off, _mm_max_epi32(_mm_min_epi32(a, b), _mm_min_epi32(_mm_max_epi32(a, b), cc)));
  }
}

__attribute__((target("sse4.1"))) void Median5Rows32Sse41Impl(const int32_t* const* rows, int s, int32_t* out, int c) {
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const std::size_t lanes = 2 * static_cast<std::size_t>(c);
  for (std::size_t next = 0, off = 0; NextGroup(lanes, 4, next, off);) {
    const __m128i a = Load(rows[0] + first + off), b = Load(rows[1] + first + off), cc = Load(rows[2] + first + off);
    const __m128i d = Load(rows[3] + first + off), e = Load(rows[4] + first + off);
    // The lo and hi reduction must stay identical in the SSE2, AVX2 and AVX-512 forms. For 5, 1,
    // 9, 3, 7 it gives lo = 3 and hi = 5, and with cc = 9 the result is 5.
    const __m128i lo = _mm_max_epi32(_mm_min_epi32(a, b), _mm_min_epi32(d, e));
    const __m128i hi = _mm_min_epi32(_mm_max_epi32(a, b), _mm_max_epi32(d, e));
    Store(out + off, _mm_max_epi32(_mm_min_epi32(lo, _mm_max_epi32(cc, hi)), _mm_min_epi32(cc, hi)));
  }
}

// ---------------- AVX2 / AVX-512 ----------------
// The SSE4.1 networks on 8 and 16 lanes a step, for processors that have the
// wider registers; ranges narrower than one step take the SSE4.1 form.
// The median of eight lanes across three or five rows (the AVX2 networks).
__attribute__((target("avx2"))) inline __m256i MedianLanesAvx2(const int32_t* const* r, int n, std::size_t off) {
  // The row pointers passed in already include the start position, so off counts lanes from the
  // first requested one.
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[0] + off));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[1] + off));
  const __m256i cc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[2] + off));
  // Returning here is essential for three rows, because the callers leave the fourth and fifth row
  // pointers null. Any n other than 3 is treated as 5.
  if (n == 3) return _mm256_max_epi32(_mm256_min_epi32(a, b), _mm256_min_epi32(_mm256_max_epi32(a, b), cc));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[3] + off));
  const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r[4] + off));
  const __m256i lo = _mm256_max_epi32(_mm256_min_epi32(a, b), _mm256_min_epi32(d, e));
  const __m256i hi = _mm256_min_epi32(_mm256_max_epi32(a, b), _mm256_max_epi32(d, e));
  return _mm256_max_epi32(_mm256_min_epi32(lo, _mm256_max_epi32(cc, hi)), _mm256_min_epi32(cc, hi));
}

__attribute__((target("avx2"))) void MedianRows32Avx2Impl(const int32_t* const* rows, int n, int s, int32_t* out,
                                                           int c) {
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const std::size_t lanes = 2 * static_cast<std::size_t>(c);
  // Only the first n entries are filled. Adding the start once per row leaves a single offset to
  // track in the loop.
  const int32_t* r[kMaxRows] = {};
  for (int k = 0; k < n; ++k) r[k] = rows[k] + first;
  // Needs at least eight lanes, which the two wrappers below make sure of before calling.
  for (std::size_t next = 0, off = 0; NextGroup(lanes, 8, next, off);)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + off), MedianLanesAvx2(r, n, off));
}

__attribute__((target("avx2"))) void Median3Rows32Avx2Impl(const int32_t* const* rows, int s, int32_t* out, int c) {
  // Fewer than four pairs do not fill one 256-bit register, and the group stepping would wrap.
  // This route runs SSE4.1 code, which is why the public AVX2 entry also asks for SSE4.1.
  if (2 * static_cast<std::size_t>(c) < 8) return Median3Rows32Sse41Impl(rows, s, out, c);
  MedianRows32Avx2Impl(rows, 3, s, out, c);
}

__attribute__((target("avx2"))) void Median5Rows32Avx2Impl(const int32_t* const* rows, int s, int32_t* out, int c) {
  // Two and three pairs go this way; from four pairs on, the wide loop covers the whole range,
  // with an overlapping last group if needed.
  if (2 * static_cast<std::size_t>(c) < 8) return Median5Rows32Sse41Impl(rows, s, out, c);
  MedianRows32Avx2Impl(rows, 5, s, out, c);
}

// gcc 12 takes the undefined pass-through operand of the unmasked AVX-512
// min/max for an uninitialised read.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The median of sixteen lanes across three or five rows (the AVX-512
// networks).
__attribute__((target("avx512f"))) inline __m512i MedianLanesAvx512(const int32_t* const* r, int n,
                                                                     std::size_t off) {
  const __m512i a = _mm512_loadu_si512(r[0] + off), b = _mm512_loadu_si512(r[1] + off);
  const __m512i cc = _mm512_loadu_si512(r[2] + off);
  // As in the AVX2 version, rows four and five must not be touched when n is 3.
  if (n == 3) return _mm512_max_epi32(_mm512_min_epi32(a, b), _mm512_min_epi32(_mm512_max_epi32(a, b), cc));
  const __m512i d = _mm512_loadu_si512(r[3] + off), e = _mm512_loadu_si512(r[4] + off);
  const __m512i lo = _mm512_max_epi32(_mm512_min_epi32(a, b), _mm512_min_epi32(d, e));
  const __m512i hi = _mm512_min_epi32(_mm512_max_epi32(a, b), _mm512_max_epi32(d, e));
  return _mm512_max_epi32(_mm512_min_epi32(lo, _mm512_max_epi32(cc, hi)), _mm512_min_epi32(cc, hi));
}

__attribute__((target("avx512f"))) void MedianRows32Avx512Impl(const int32_t* const* rows, int n, int s,
                                                                int32_t* out, int c) {
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const std::size_t lanes = 2 * static_cast<std::size_t>(c);
  const int32_t* r[kMaxRows] = {};
  for (int k = 0; k < n; ++k) r[k] = rows[k] + first;
  // The step is sixteen lanes, or eight pairs. Eleven pairs are 22 lanes and give offsets 0 and 6,
  // so lanes 6 to 15 are computed twice.
  for (std::size_t next = 0, off = 0; NextGroup(lanes, 16, next, off);)
    _mm512_storeu_si512(out + off, MedianLanesAvx512(r, n, off));
}

__attribute__((target("avx512f"))) void Median3Rows32Avx512Impl(const int32_t* const* rows, int s, int32_t* out,
                                                                 int c) {
  // Below eight pairs the range drops straight to SSE4.1 and not to AVX2, so this form needs no
  // AVX2 check of its own.
  if (2 * static_cast<std::size_t>(c) < 16) return Median3Rows32Sse41Impl(rows, s, out, c);
  MedianRows32Avx512Impl(rows, 3, s, out, c);
}

__attribute__((target("avx512f"))) void Median5Rows32Avx512Impl(const int32_t* const* rows, int s, int32_t* out,
                                                                 int c) {
  // Same limit as for three rows: seven pairs are 14 lanes and take the SSE4.1 form.
  if (2 * static_cast<std::size_t>(c) < 16) return Median5Rows32Sse41Impl(rows, s, out, c);
  MedianRows32Avx512Impl(rows, 5, s, out, c);
}

#pragma GCC diagnostic pop

// Four pixels (24 bytes) from `rgb`: a 16-byte and an 8-byte load, so nothing
// past the fourth pixel is read. The samples are biased to signed 16 bits
// (v - 32768) and the products summed pairwise (pmaddwd); the bias cancels in
// both chroma sums and is added back to the luma sum, so every result equals
// the plain 32-bit formula exactly.
__attribute__((target("sse4.1"))) void ToOpponent4Sse41(const uint16_t* rgb, int32_t* chroma, int32_t* luma) {
    const __m128i v0 = Load(rgb);                                                   // R0 G0 B0 R1 G1 B1 R2 G2
    const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rgb + 8));  // B2 R3 G3 B3
    // (R, G) pairs and (B, 0) pairs, one pixel per 32-bit lane.
    const __m128i rg = _mm_or_si128(
        _mm_shuffle_epi8(v0, _mm_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, -1, -1, -1, -1)),
        _mm_shuffle_epi8(v1, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5)));
    // Each blue sample sits in the low word of its lane with a zero above it, so a pairwise
    // multiply-add yields the blue product alone.
    const __m128i b0 = _mm_or_si128(
        _mm_shuffle_epi8(v0, _mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
        _mm_shuffle_epi8(v1, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, -1, 6, 7, -1, -1)));
    // Flipping the top bit of an unsigned 16-bit value and reading it as signed subtracts 32768: 0
    // becomes -32768 and 65535 becomes 32767. Without this, samples from 32768 up would be
    // multiplied as negative numbers.
    const __m128i rgs = _mm_xor_si128(rg, _mm_set1_epi16(static_cast<short>(0x8000)));
    // The constant is per 32-bit lane, so only the blue word is biased and the zero word beside it
    // stays zero.
    const __m128i bs = _mm_xor_si128(b0, _mm_set1_epi32(0x8000));
    // The factors 362 and -362 sum to zero, so the bias drops out and the lane holds exactly (G -
    // B) * 362.
    const __m128i c1 = _mm_add_epi32(_mm_madd_epi16(rgs, _mm_setr_epi16(0, 362, 0, 362, 0, 362, 0, 362)),
                                     _mm_madd_epi16(bs, _mm_setr_epi16(-362, 0, -362, 0, -362, 0, -362, 0)));
    // Here 418 - 209 - 209 is zero, so the bias again cancels. The factor 418 is 2 * 209 for the
    // doubled red.
    const __m128i c2 = _mm_add_epi32(_mm_madd_epi16(rgs, _mm_setr_epi16(418, -209, 418, -209, 418, -209, 418, -209)),
                                     _mm_madd_epi16(bs, _mm_setr_epi16(-209, 0, -209, 0, -209, 0, -209, 0)));
    // All three luma factors are positive, so the bias does not cancel, and 3 * 32768 * 296 =
    // 29097984 is added back. The largest sum, 3 * 65535 * 296 = 58195080, still fits a signed
    // 32-bit lane.
    const __m128i y = _mm_add_epi32(
        _mm_add_epi32(_mm_madd_epi16(rgs, _mm_set1_epi16(296)),
                      _mm_madd_epi16(bs, _mm_setr_epi16(296, 0, 296, 0, 296, 0, 296, 0))),
        _mm_set1_epi32(3 * 32768 * 296));
    // The arithmetic shift rounds negative chroma towards minus infinity, as the plain form does.
    // A division would round towards zero and differ. Luma can reach 113662 after the shift, so it
    // has to be stored in 32 bits.
    const __m128i c1s = _mm_srai_epi32(c1, 9), c2s = _mm_srai_epi32(c2, 9), ys = _mm_srai_epi32(y, 9);
    // Interleaving restores the C1, C2 order per pixel: pixels 0 and 1 go in the first 16 bytes,
    // pixels 2 and 3 in the next.
    Store(chroma, _mm_unpacklo_epi32(c1s, c2s));
    Store(chroma + 4, _mm_unpackhi_epi32(c1s, c2s));
    Store(luma, ys);
}

// The forward transform's factors packed for the wide runs' multiply-adds:
// each 32-bit lane multiplies a pair of 16-bit samples, R and G biased by
// -32768, B by -32768 beside a constant 16384.
constexpr short kPackedBiasRg = static_cast<short>(0x8000);
// Applied by exclusive or to a lane holding blue and a zero word: the low half flips blue's top
// bit and the high half turns the zero into 16384.
constexpr int kPackedBiasB = 0x40008000;  // (B - 32768, 16384)
// The low half is red's factor, 0, and the high half is green's, 362.
constexpr int kPackedC1Rg = 362 << 16;
// The mask keeps the sign bits of -362 out of the high half. Otherwise the constant 16384 would be
// multiplied by -1 and added to the chroma.
constexpr int kPackedC1B = static_cast<int>(0x0000FFFFu & static_cast<uint32_t>(-362));
// Green's -209 is shifted into the high half and red's 418 sits in the low half; the unsigned
// casts keep the shift of a negative value well defined.
constexpr int kPackedC2Rg = static_cast<int>((static_cast<uint32_t>(-209) << 16) | 418u);
constexpr int kPackedC2B = static_cast<int>(0x0000FFFFu & static_cast<uint32_t>(-209));
constexpr short kPackedYRg = 296;
// Blue's factor is in the low half. The high half multiplies the constant 16384 and so replaces
// the separate addition of 29097984 in the SSE4.1 step.
constexpr int kPackedYB = 296 | (1776 << 16);

// The same steps on eight pixels at once where the processor has AVX2 (each
// 128-bit half of a register holds four pixels, as in the SSE4.1 step), run
// over the whole line in one call so the constants stay in registers. Blue
// is paired with a constant 16384 whose luma coefficient 1776 adds back the
// bias (16384 * 1776 = 3 * 32768 * 296) within the same multiply-add.
// Returns the number of pixels done (a multiple of eight).
__attribute__((target("avx2"))) int ToOpponentAvx2Run(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count) {
    // The byte shuffle works within each 128-bit half, so every pattern is repeated for both
    // halves.
    const __m256i pickRg = _mm256_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, -1, -1, -1, -1, 0, 1, 2, 3, 6, 7,
                                            8, 9, 12, 13, 14, 15, -1, -1, -1, -1);
    const __m256i pickRgTail = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5, -1, -1,
                                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5);
    const __m256i pickB = _mm256_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1,
                                           10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i pickBTail = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, -1, 6, 7, -1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1, 0, 1, -1, -1, 6, 7, -1, -1);
    const __m256i biasRg = _mm256_set1_epi16(kPackedBiasRg);
    const __m256i biasB = _mm256_set1_epi32(kPackedBiasB);
    const __m256i c1Rg = _mm256_set1_epi32(kPackedC1Rg), c1B = _mm256_set1_epi32(kPackedC1B);
    const __m256i c2Rg = _mm256_set1_epi32(kPackedC2Rg), c2B = _mm256_set1_epi32(kPackedC2B);
    const __m256i yRg = _mm256_set1_epi16(kPackedYRg), yB = _mm256_set1_epi32(kPackedYB);
    int i = 0;
    // Stops while fewer than eight pixels remain. A short line returns 0 and is left entirely to
    // the caller's next step.
    for (; i + 8 <= count; i += 8) {
        const uint16_t* s = rgb + 3 * i;
        // Pixel 4 starts at sample 12, so the upper half repeats the SSE4.1 layout for pixels 4 to
        // 7.
        const __m256i v0 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), 1);
        // These are 8-byte loads at samples 8 and 20. The last one ends at sample 23, the blue of
        // pixel 7, so nothing behind the group is read.
        const __m256i v1 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 20)), 1);
        const __m256i rgs = _mm256_xor_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(v0, pickRg), _mm256_shuffle_epi8(v1, pickRgTail)), biasRg);
        // After the shuffles the word beside each blue is zero. The exclusive or relies on that to
        // make it exactly 16384.
        const __m256i bs = _mm256_xor_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(v0, pickB), _mm256_shuffle_epi8(v1, pickBTail)), biasB);
        const __m256i c1 = _mm256_add_epi32(_mm256_madd_epi16(rgs, c1Rg), _mm256_madd_epi16(bs, c1B));
        const __m256i c2 = _mm256_add_epi32(_mm256_madd_epi16(rgs, c2Rg), _mm256_madd_epi16(bs, c2B));
        // No bias correction follows because the blue multiply-add already contains it.
        const __m256i y = _mm256_add_epi32(_mm256_madd_epi16(rgs, yRg), _mm256_madd_epi16(bs, yB));
        const __m256i c1s = _mm256_srai_epi32(c1, 9), c2s = _mm256_srai_epi32(c2, 9);
        // Unpacking also works per half: lo holds pixels 0-1 and 4-5, hi holds pixels 2-3 and 6-7.
        const __m256i lo = _mm256_unpacklo_epi32(c1s, c2s), hi = _mm256_unpackhi_epi32(c1s, c2s);
        int32_t* c = chroma + 2 * i;
        // The four stores alternate between lo and hi to bring the pairs back into pixel order.
        // Storing lo and hi whole would put pixels 4-5 before 2-3.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm256_castsi256_si128(lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 4), _mm256_castsi256_si128(hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 8), _mm256_extracti128_si256(lo, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 12), _mm256_extracti128_si256(hi, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + i), _mm256_srai_epi32(y, 9));
    }
    return i;
}

// The SSE4.1 step over a run of pixels, from `first` on in groups of four.
// Returns the first pixel not done.
__attribute__((target("sse4.1"))) int ToOpponentSse41Run(const uint16_t* rgb, int32_t* chroma, int32_t* luma,
                                                          int first, int count) {
  // Here the pointers refer to the start of the line and first is the absolute index already
  // reached, unlike the wide runs, which start at their own pointer.
  int i = first;
  for (; i + 4 <= count; i += 4) ToOpponent4Sse41(rgb + 3 * i, chroma + 2 * i, luma + i);
  return i;
}

__attribute__((target("sse4.1"))) void FromOpponent4Sse41(const int32_t* chroma, const int32_t* luma, uint16_t* rgb) {
  const __m128 p0 = _mm_castsi128_ps(Load(chroma));      // C1_0 C2_0 C1_1 C2_1
  const __m128 p1 = _mm_castsi128_ps(Load(chroma + 4));  // C1_2 C2_2 C1_3 C2_3
  // Takes the even lanes of both registers for C1, and the next line takes the odd ones for C2.
  // The casts to float only relabel the bits; no value is converted.
  const __m128i c1 = _mm_castps_si128(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i c2 = _mm_castps_si128(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1)));
  // The low 32 bits of the product are kept, which wraps in the same way as detail::Mul in the
  // plain form.
  const __m128i y = _mm_mullo_epi32(Load(luma), _mm_set1_epi32(296));
  const __m128i c1m = _mm_mullo_epi32(c1, _mm_set1_epi32(362));
  const __m128i c2b = _mm_mullo_epi32(c2, _mm_set1_epi32(209));
  const __m128i r = _mm_srai_epi32(_mm_add_epi32(y, _mm_mullo_epi32(c2, _mm_set1_epi32(418))), 9);
  const __m128i g = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(y, c1m), c2b), 9);
  const __m128i b = _mm_srai_epi32(_mm_sub_epi32(_mm_sub_epi32(y, c1m), c2b), 9);
  // Packing signed 32-bit values to unsigned 16 bits saturates, so negative results become 0 and
  // larger ones 65535. This is the clamp of the plain form.
  const __m128i rg = _mm_packus_epi32(r, g);  // R0..R3 G0..G3 (saturated)
  const __m128i bb = _mm_packus_epi32(b, b);  // B0..B3 B0..B3
  // R0 G0 B0 R1 G1 B1 R2 G2 | B2 R3 G3 B3
  const __m128i lo = _mm_or_si128(
      _mm_shuffle_epi8(rg, _mm_setr_epi8(0, 1, 8, 9, -1, -1, 2, 3, 10, 11, -1, -1, 4, 5, 12, 13)),
      _mm_shuffle_epi8(bb, _mm_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1)));
  const __m128i hi = _mm_or_si128(
      _mm_shuffle_epi8(rg, _mm_setr_epi8(-1, -1, 6, 7, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(bb, _mm_setr_epi8(4, 5, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
  // 16 and then 8 bytes are written, exactly the twelve samples of four pixels, so the sample
  // behind the group stays untouched.
  Store(rgb, lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb + 8), hi);
}

// The inverse of eight pixels (AVX2) from their chroma pairs, pixels 0-1 and
// 4-5 in p0, 2-3 and 6-7 in p1: each 128-bit half of a register holds four
// pixels and runs the SSE4.1 step's shuffles.
__attribute__((target("avx2"))) inline void FromOpponent8Avx2(__m256 p0, __m256 p1, const int32_t* luma,
                                                              uint16_t* o) {
  const __m256i k296 = _mm256_set1_epi32(296), k362 = _mm256_set1_epi32(362);
  const __m256i k209 = _mm256_set1_epi32(209), k418 = _mm256_set1_epi32(418);
  const __m256i pickLoRg = _mm256_setr_epi8(0, 1, 8, 9, -1, -1, 2, 3, 10, 11, -1, -1, 4, 5, 12, 13, 0, 1, 8, 9, -1,
                                            -1, 2, 3, 10, 11, -1, -1, 4, 5, 12, 13);
  const __m256i pickLoB = _mm256_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1, -1, -1,
                                           -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1);
  const __m256i pickHiRg = _mm256_setr_epi8(-1, -1, 6, 7, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 6,
                                            7, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i pickHiB = _mm256_setr_epi8(4, 5, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1,
                                           -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  // Given the pixel order described above for p0 and p1, the per-half shuffle leaves C1 of pixels
  // 0-3 in the low half and of 4-7 in the high half, matching the luma load. Passing the chroma in
  // plain memory order would pair it with the wrong luma.
  const __m256i c1 = _mm256_castps_si256(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i c2 = _mm256_castps_si256(_mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m256i y = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma)), k296);
  const __m256i c1m = _mm256_mullo_epi32(c1, k362);
  const __m256i c2b = _mm256_mullo_epi32(c2, k209);
  const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(y, _mm256_mullo_epi32(c2, k418)), 9);
  const __m256i g = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_add_epi32(y, c1m), c2b), 9);
  const __m256i b = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_sub_epi32(y, c1m), c2b), 9);
  // Packing stays within each half, giving R0-R3, G0-G3 below and R4-R7, G4-G7 above, which is the
  // layout the put-back shuffles expect.
  const __m256i rg = _mm256_packus_epi32(r, g);
  const __m256i bb = _mm256_packus_epi32(b, b);
  const __m256i lo = _mm256_or_si256(_mm256_shuffle_epi8(rg, pickLoRg), _mm256_shuffle_epi8(bb, pickLoB));
  const __m256i hi = _mm256_or_si256(_mm256_shuffle_epi8(rg, pickHiRg), _mm256_shuffle_epi8(bb, pickHiB));
  // Each half yields 12 samples as a 16-byte and an 8-byte store. The four stores start at samples
  // 0, 8, 12 and 20 and end at sample 23, the last of this group.
  Store(o, _mm256_castsi256_si128(lo));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 8), _mm256_castsi256_si128(hi));
  Store(o + 12, _mm256_extracti128_si256(lo, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 20), _mm256_extracti128_si256(hi, 1));
}

// The SSE4.1 inverse on eight pixels at once (AVX2). Returns the number of
// pixels done (a multiple of eight).
__attribute__((target("avx2"))) int FromOpponentAvx2Run(const int32_t* chroma, const int32_t* luma, uint16_t* rgb,
                                                        int count) {
  // Pixels behind the last full group of eight are not touched; the caller continues from the
  // returned index.
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const int32_t* ch = chroma + 2 * i;
    // Pixels 0-3 in the low half, 4-7 in the high half.
    const __m256 p0 = _mm256_castsi256_ps(_mm256_inserti128_si256(
        _mm256_castsi128_si256(Load(ch)), Load(ch + 8), 1));
    const __m256 p1 = _mm256_castsi256_ps(_mm256_inserti128_si256(
        _mm256_castsi128_si256(Load(ch + 4)), Load(ch + 12), 1));
    FromOpponent8Avx2(p0, p1, luma + i, rgb + 3 * i);
  }
  return i;
}

// The five-row (or three-row) median of eight pixels' chroma pairs and the
// inverse transform in one pass (AVX2), so the medians never go to memory:
// the steps of Median*Rows32Avx2Impl and FromOpponentAvx2Run. Returns the
// number of pixels done (a multiple of eight).
__attribute__((target("avx2"))) int MedianFromOpponentAvx2Run(const int32_t* const* rows, int s, int n,
                                                              const int32_t* luma, uint16_t* rgb, int count) {
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const int32_t* r[kMaxRows] = {};
  // n must be 3 or 5, and the caller has checked the first n row pointers. The start position is
  // added once here, so the loop offset begins at zero.
  for (int k = 0; k < n; ++k) r[k] = rows[k] + first;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::size_t off = 2 * static_cast<std::size_t>(i);
    // Eight lanes hold four pairs, so one group of eight pixels takes two medians, the second
    // eight lanes further on.
    const __m256i m0 = MedianLanesAvx2(r, n, off), m1 = MedianLanesAvx2(r, n, off + 8);  // pixels 0-3, 4-7
    // Pixels 0-1 and 4-5, pixels 2-3 and 6-7: the halves FromOpponentAvx2Run loads.
    const __m256 p0 = _mm256_castsi256_ps(_mm256_permute2x128_si256(m0, m1, 0x20));
    // The selector 0x20 above joins the low halves of m0 and m1, and 0x31 joins the high halves.
    // Exchanging the selectors would scramble the pixel order inside the group.
    const __m256 p1 = _mm256_castsi256_ps(_mm256_permute2x128_si256(m0, m1, 0x31));
    FromOpponent8Avx2(p0, p1, luma + i, rgb + 3 * i);
  }
  return i;
}

// ---------------- AVX-512 (F and BW) one-pass runs ----------------
// The word and lane permutes of AVX-512 BW cross the whole register, so
// sixteen pixels a step need neither the per-half shuffles nor the partial
// loads and stores of the AVX2 runs. Same unpacked values as there.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Word indices into the 48 samples of sixteen pixels (0-31 the first
// register, 32-47 the second).
alignas(64) constexpr uint16_t kPickRg16[32] = {0,  1,  3,  4,  6,  7,  9,  10, 12, 13, 15, 16, 18, 19, 21, 22,
                                                 24, 25, 27, 28, 30, 31, 33, 34, 36, 37, 39, 40, 42, 43, 45, 46};
// The zeros at odd positions are fillers: the mask used with this table clears those words, so
// sample 0 never reaches the result.
alignas(64) constexpr uint16_t kPickB16[32] = {2,  0, 5,  0, 8,  0, 11, 0, 14, 0, 17, 0, 20, 0, 23, 0,
                                                26, 0, 29, 0, 32, 0, 35, 0, 38, 0, 41, 0, 44, 0, 47, 0};
// R, G, B of pixel p from the saturated packs: R and G of pixels 4k .. 4k+3
// in words 8k .. 8k+7 of the first register, B in words 8k .. 8k+3 of the
// second (32 onwards).
alignas(64) constexpr uint16_t kPutRgb16Lo[32] = {0,  4,  32, 1,  5,  33, 2,  6,  34, 3,  7,  35, 8,  12, 40, 9,
                                                   13, 41, 10, 14, 42, 11, 15, 43, 16, 20, 48, 17, 21, 49, 18, 22};
// Continues with the blue of pixel 10, where the first table ended after its red and green. Only
// the low 256 bits of the result are stored, so the upper sixteen entries have no effect.
alignas(64) constexpr uint16_t kPutRgb16Hi[32] = {50, 19, 23, 51, 24, 28, 56, 25, 29, 57, 26, 30, 58, 27, 31, 59,
                                                   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

// The AVX2 run's steps on sixteen pixels at once, in pixel order: the 96
// bytes of a step are a 64-byte and a 32-byte load, nothing past the
// sixteenth pixel is read. Returns the number of pixels done (a multiple of
// sixteen).
__attribute__((target("avx512f,avx512bw"))) int ToOpponentAvx512Run(const uint16_t* rgb, int32_t* chroma,
                                                                   int32_t* luma, int count) {
  // These loads require 64-byte alignment, which the alignas on the tables provides; dropping it
  // could make them fault.
  const __m512i pickRg = _mm512_load_si512(kPickRg16), pickB = _mm512_load_si512(kPickB16);
  // Indices from 16 up select the second source, so C1 and C2 alternate. This table covers pixels
  // 0-7 and the next one 8-15.
  const __m512i putC0 = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i putC1 = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const __m512i biasRg = _mm512_set1_epi16(kPackedBiasRg);
  const __m512i biasB = _mm512_set1_epi32(kPackedBiasB);
  const __m512i c1Rg = _mm512_set1_epi32(kPackedC1Rg), c1B = _mm512_set1_epi32(kPackedC1B);
  const __m512i c2Rg = _mm512_set1_epi32(kPackedC2Rg), c2B = _mm512_set1_epi32(kPackedC2B);
  const __m512i yRg = _mm512_set1_epi16(kPackedYRg), yB = _mm512_set1_epi32(kPackedYB);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint16_t* s = rgb + 3 * i;
    // 32 samples come from this load and 16 from the next, together the 48 samples of sixteen
    // pixels.
    const __m512i v0 = _mm512_loadu_si512(s);
    const __m512i v1 = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)));
    const __m512i rgs = _mm512_xor_si512(_mm512_permutex2var_epi16(v0, pickRg, v1), biasRg);
    // The mask keeps the even words and zeroes the odd ones, so that the exclusive or sets those
    // to 16384 for the luma correction.
    const __m512i bs = _mm512_xor_si512(_mm512_maskz_permutex2var_epi16(0x55555555u, v0, pickB, v1), biasB);
    const __m512i c1 = _mm512_add_epi32(_mm512_madd_epi16(rgs, c1Rg), _mm512_madd_epi16(bs, c1B));
    const __m512i c2 = _mm512_add_epi32(_mm512_madd_epi16(rgs, c2Rg), _mm512_madd_epi16(bs, c2B));
    const __m512i y = _mm512_add_epi32(_mm512_madd_epi16(rgs, yRg), _mm512_madd_epi16(bs, yB));
    const __m512i c1s = _mm512_srai_epi32(c1, 9), c2s = _mm512_srai_epi32(c2, 9);
    int32_t* c = chroma + 2 * i;
    // The permutes cross the whole register, so the pairs are already in pixel order and two full
    // stores suffice.
    _mm512_storeu_si512(c, _mm512_permutex2var_epi32(c1s, putC0, c2s));
    _mm512_storeu_si512(c + 16, _mm512_permutex2var_epi32(c1s, putC1, c2s));
    _mm512_storeu_si512(luma + i, _mm512_srai_epi32(y, 9));
  }
  return i;
}

// The median of sixteen pixels' chroma pairs (the AVX-512 networks) and the
// inverse in one pass. C2 * 418 is taken as (C2 * 209) * 2, the same 32-bit
// value, which spares a multiply. Returns the number of pixels done (a
// multiple of sixteen).
__attribute__((target("avx512f,avx512bw"))) int MedianFromOpponentAvx512Run(const int32_t* const* rows, int s, int n,
                                                                           const int32_t* luma, uint16_t* rgb,
                                                                           int count) {
  const std::size_t first = 2 * static_cast<std::size_t>(s);
  const int32_t* r[kMaxRows] = {};
  for (int k = 0; k < n; ++k) r[k] = rows[k] + first;
  // Even lanes of the two medians are C1 and odd lanes C2. Indices from 16 up reach into the
  // second register, so all sixteen values come out in pixel order.
  const __m512i takeC1 = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i takeC2 = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i putLo = _mm512_load_si512(kPutRgb16Lo), putHi = _mm512_load_si512(kPutRgb16Hi);
  const __m512i k296 = _mm512_set1_epi32(296), k362 = _mm512_set1_epi32(362), k209 = _mm512_set1_epi32(209);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const std::size_t off = 2 * static_cast<std::size_t>(i);
    const __m512i m0 = MedianLanesAvx512(r, n, off), m1 = MedianLanesAvx512(r, n, off + 16);  // pixels 0-7, 8-15
    const __m512i c1 = _mm512_permutex2var_epi32(m0, takeC1, m1), c2 = _mm512_permutex2var_epi32(m0, takeC2, m1);
    const __m512i y = _mm512_mullo_epi32(_mm512_loadu_si512(luma + i), k296);
    const __m512i c1m = _mm512_mullo_epi32(c1, k362);
    const __m512i c2b = _mm512_mullo_epi32(c2, k209);
    // Doubling by a shift agrees with multiplying by 418 even when the product wraps, because both
    // are taken modulo 2 to the power 32.
    const __m512i rr = _mm512_srai_epi32(_mm512_add_epi32(y, _mm512_slli_epi32(c2b, 1)), 9);
    const __m512i g = _mm512_srai_epi32(_mm512_sub_epi32(_mm512_add_epi32(y, c1m), c2b), 9);
    const __m512i b = _mm512_srai_epi32(_mm512_sub_epi32(_mm512_sub_epi32(y, c1m), c2b), 9);
    // Packing works per 128-bit lane, so R and G alternate in groups of four words. The put tables
    // are built for this order and must change with it.
    const __m512i rg = _mm512_packus_epi32(rr, g), bb = _mm512_packus_epi32(b, b);
    uint16_t* o = rgb + 3 * i;
    // A 64-byte and a 32-byte store write the 48 samples of this group and nothing beyond them.
    _mm512_storeu_si512(o, _mm512_permutex2var_epi16(rg, putLo, bb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi16(rg, putHi, bb)));
  }
  return i;
}

#pragma GCC diagnostic pop

// The processor is asked once, at the first call. The initialisation of a local static is
// thread-safe, so several threads may get here at the same time.
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Tests the F subset only, which is all the 32-bit median networks use. The one-pass runs also
// need the BW word operations and check HasAvx512Bw.
bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

bool HasAvx512Bw() {
  static const bool has = HasAvx512() && __builtin_cpu_supports("avx512bw");
  return has;
}

bool HasSse41() {
  // SSSE3 is tested as well because the byte shuffle in the transforms belongs to that set.
  static const bool has = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
  return has;
}

}  // namespace

// Values above 2 count as 2 and negative ones as 0. A request for SSE4.1 on a processor without it
// falls back to SSE2, not to the plain form.
int EffectiveMode(int requested) {
  if (requested >= kCalcSse41 && HasSse41()) return kCalcSse41;
  if (requested >= kCalcSse2) return kCalcSse2;  // every x86-64 processor has SSE2
  return kCalcNormal;
}

// For R, G, B of 1000, 600, 200 this stores C1 = 400 * 362 >> 9 = 282, C2 = 1200 * 209 >> 9 = 489
// and Y = 1800 * 296 >> 9 = 1040. A count of zero succeeds.
bool ToOpponent16Plain(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count) {
  if (rgb == nullptr || chroma == nullptr || luma == nullptr || count < 0) return false;
  for (int i = 0; i < count; ++i) {
    ToOpponentPixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], chroma[2 * i], chroma[2 * i + 1], luma[i]);
  }
  return true;
}

namespace {

// The widest one-pass run a call may take: none (SSE4.1 only), AVX2 or
// AVX-512; the rest of the range goes through the narrower steps.
enum Wide { kWideSse41 = 0, kWideAvx2 = 1, kWideAvx512 = 2 };

// AVX-512 is reported only together with AVX2, since what a sixteen-pixel run leaves over goes
// through the AVX2 run.
int HostWide() {
  static const int wide = !HasAvx2() ? kWideSse41 : (HasAvx512Bw() ? kWideAvx512 : kWideAvx2);
  return wide;
}

// The lower limit of four pixels protects the realigned last group, which starts at count - 4.
bool ToOpponentArgsValid(const uint16_t* rgb, const int32_t* chroma, const int32_t* luma, int count) {
  return rgb != nullptr && chroma != nullptr && luma != nullptr && count >= kMinPixelsToOpponentVector &&
         HasSse41();
}

// Each stage takes over where the previous one stopped. With 31 pixels, AVX-512 does 16, AVX2 8
// and SSE4.1 4, which reaches 28; the last group then covers pixels 27 to 30.
void ToOpponent16Wide(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count, int wide) {
  int i = 0;
  if (wide >= kWideAvx512) i = ToOpponentAvx512Run(rgb, chroma, luma, count);
  // The AVX2 run counts from the pointers it is given, so its result is added to i, while the
  // SSE4.1 run below returns an absolute index.
  if (wide >= kWideAvx2) i += ToOpponentAvx2Run(rgb + 3 * i, chroma + 2 * i, luma + i, count - i);
  i = ToOpponentSse41Run(rgb, chroma, luma, i, count);
  if (i < count) {
    // Moves the final group back so that it ends at the last pixel. The pixels done twice get the
    // same values, provided the outputs do not overlap the input.
    i = count - 4;
    ToOpponent4Sse41(rgb + 3 * i, chroma + 2 * i, luma + i);
  }
}

}  // namespace

// Returns false for one to three pixels although the plain form could do them; callers with short
// lines go through ToOpponent16ByMode.
bool ToOpponent16(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count) {
  if (!ToOpponentArgsValid(rgb, chroma, luma, count)) return false;
  ToOpponent16Wide(rgb, chroma, luma, count, HostWide());
  return true;
}

// Stays at eight pixels a step even where AVX-512 is present, so this width can be run on its own.
bool ToOpponent16Avx2(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count) {
  if (!ToOpponentArgsValid(rgb, chroma, luma, count) || !HasAvx2()) return false;
  ToOpponent16Wide(rgb, chroma, luma, count, kWideAvx2);
  return true;
}

bool ToOpponent16Avx512(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count) {
  // AVX2 is required too, because the remainder of the sixteen-pixel run uses it.
  if (!ToOpponentArgsValid(rgb, chroma, luma, count) || !HasAvx2() || !HasAvx512Bw()) return false;
  ToOpponent16Wide(rgb, chroma, luma, count, kWideAvx512);
  return true;
}

bool ToOpponent16ByMode(const uint16_t* rgb, int32_t* chroma, int32_t* luma, int count, int mode) {
  // There is no SSE2 version of this transform, so mode 1 takes the plain form, as do lines of
  // fewer than four pixels.
  if (EffectiveMode(mode) == kCalcSse41 && count >= kMinPixelsToOpponentVector)
    return ToOpponent16(rgb, chroma, luma, count);
  return ToOpponent16Plain(rgb, chroma, luma, count);
}

bool FromOpponent16Plain(const int32_t* chroma, const int32_t* luma, uint16_t* rgb, int count) {
  if (rgb == nullptr || chroma == nullptr || luma == nullptr || count < 0) return false;
  FromOpponentPlainRange(chroma, luma, rgb, 0, count);
  return true;
}

bool FromOpponent16Sse41(const int32_t* chroma, const int32_t* luma, uint16_t* rgb, int count) {
  if (rgb == nullptr || chroma == nullptr || luma == nullptr || count < 0 || !HasSse41()) return false;
  int i = 0;
  // The strict comparison leaves the last one to four pixels to the plain range: eight pixels take
  // one vector step and four plain ones. Short lines need no minimum count for the same reason.
  for (; count - i > 4; i += 4) FromOpponent4Sse41(chroma + 2 * i, luma + i, rgb + 3 * i);
  FromOpponentPlainRange(chroma, luma, rgb, i, count);
  return true;
}

bool FromOpponent16Avx2(const int32_t* chroma, const int32_t* luma, uint16_t* rgb, int count) {
  // The SSE4.1 check belongs here as well, since up to seven pixels remain after the AVX2 run and
  // five or more of them take a four-pixel step.
  if (rgb == nullptr || chroma == nullptr || luma == nullptr || count < 0 || !HasSse41() || !HasAvx2()) return false;
  int i = FromOpponentAvx2Run(chroma, luma, rgb, count);
  for (; count - i > 4; i += 4) FromOpponent4Sse41(chroma + 2 * i, luma + i, rgb + 3 * i);
  FromOpponentPlainRange(chroma, luma, rgb, i, count);
  return true;
}

// Mode 1 uses the plain form here too; of the operations in this namespace, only the median has
// SSE2 code.
bool FromOpponent16(const int32_t* chroma, const int32_t* luma, uint16_t* rgb, int count, int mode) {
  if (EffectiveMode(mode) == kCalcSse41)
    return HasAvx2() ? FromOpponent16Avx2(chroma, luma, rgb, count) : FromOpponent16Sse41(chroma, luma, rgb, count);
  return FromOpponent16Plain(chroma, luma, rgb, count);
}

bool MedianOfRows32Plain(const int32_t* const* rows, int s, int n, int32_t* out, int c) {
  return MedianPlain(rows, s, n, out, c);
}

// Builds a public entry around an implementation that checks nothing itself. The guard comes first
// so that no unsupported instruction is reached, and then all N row pointers are checked. On
// failure the entry returns false with out unchanged.
#define CFC_VECTOR_ENTRY(Name, Impl, T, N, MinElems, Guard)                        \
  bool Name(const T* const* rows, int s, T* out, int c) {                          \
    if (!(Guard)) return false;                                                     \
    if (!RowsValid(reinterpret_cast<const void* const*>(rows), N, out, s, c, MinElems)) return false; \
    Impl(rows, s, out, c);                                                         \
    return true;                                                                   \
  }

// The minimum stays at two pairs even for the wide forms, because they hand short ranges to
// SSE4.1. Their guards therefore name SSE4.1 next to the wider set, while SSE2 needs no processor
// check.
CFC_VECTOR_ENTRY(MedianOf3Rows32Sse2, Median3Rows32Sse2Impl, int32_t, 3, kMinElementsMedian32Vector, rows != nullptr)
CFC_VECTOR_ENTRY(MedianOf5Rows32Sse2, Median5Rows32Sse2Impl, int32_t, 5, kMinElementsMedian32Vector, rows != nullptr)
CFC_VECTOR_ENTRY(MedianOf3Rows32Sse41, Median3Rows32Sse41Impl, int32_t, 3, kMinElementsMedian32Vector, HasSse41())
CFC_VECTOR_ENTRY(MedianOf5Rows32Sse41, Median5Rows32Sse41Impl, int32_t, 5, kMinElementsMedian32Vector, HasSse41())
CFC_VECTOR_ENTRY(MedianOf3Rows32Avx2, Median3Rows32Avx2Impl, int32_t, 3, kMinElementsMedian32Vector,
                 HasSse41() && HasAvx2())
CFC_VECTOR_ENTRY(MedianOf5Rows32Avx2, Median5Rows32Avx2Impl, int32_t, 5, kMinElementsMedian32Vector,
                 HasSse41() && HasAvx2())
CFC_VECTOR_ENTRY(MedianOf3Rows32Avx512, Median3Rows32Avx512Impl, int32_t, 3, kMinElementsMedian32Vector,
                 HasSse41() && HasAvx512())
CFC_VECTOR_ENTRY(MedianOf5Rows32Avx512, Median5Rows32Avx512Impl, int32_t, 5, kMinElementsMedian32Vector,
                 HasSse41() && HasAvx512())
#undef CFC_VECTOR_ENTRY

bool MedianOfRows32(const int32_t* const* rows, int s, int n, int32_t* out, int c, int mode) {
  const int m = EffectiveMode(mode);
  // The vector entries would refuse fewer than two elements, and networks exist for three and five
  // rows only, so the remaining cases must be sent to the plain form before a width is chosen.
  if (m == kCalcNormal || (n != 3 && n != 5) || c < kMinElementsMedian32Vector)
    return MedianOfRows32Plain(rows, s, n, out, c);
  if (m == kCalcSse2) return n == 3 ? MedianOf3Rows32Sse2(rows, s, out, c) : MedianOf5Rows32Sse2(rows, s, out, c);
  // The widest form is tried first. Its entry still handles short ranges, so the count does not
  // matter for the choice here.
  if (HasAvx512()) return n == 3 ? MedianOf3Rows32Avx512(rows, s, out, c) : MedianOf5Rows32Avx512(rows, s, out, c);
  if (HasAvx2()) return n == 3 ? MedianOf3Rows32Avx2(rows, s, out, c) : MedianOf5Rows32Avx2(rows, s, out, c);
  return n == 3 ? MedianOf3Rows32Sse41(rows, s, out, c) : MedianOf5Rows32Sse41(rows, s, out, c);
}

bool MedianOfRows16(const int16_t* const* rows, int s, int n, int16_t* out, int c) {
  return MedianPlain(rows, s, n, out, c);
}

bool MedianOf5Rows16(const int16_t* const* rows, int s, int16_t* out, int c) {
  // A minimum of zero is passed because short ranges are legal here. They are sent to the plain
  // form on the next line and not refused.
  if (rows == nullptr || !RowsValid(reinterpret_cast<const void* const*>(rows), 5, out, s, c, 0)) return false;
  if (c < kMinElementsMedian16Vector) return MedianOfRows16(rows, s, 5, out, c);
  Median5Rows16Sse2Impl(rows, s, out, c);
  return true;
}

}  // namespace CFC

namespace CFC {

namespace {

// Runs the one-pass steps as far as they go and finishes with the two separate steps. The
// parameter wide limits only the one-pass part.
bool MedianFromOpponent16Wide(const int32_t* const* rows, int s, int n, const int32_t* luma, int32_t* median,
                              uint16_t* rgb, int count, int mode, int wide) {
  if (rows == nullptr || luma == nullptr || median == nullptr || rgb == nullptr || s < 0 || count < 0) return false;
  int i = 0;
  if (EffectiveMode(mode) == kCalcSse41 && wide >= kWideAvx2 && (n == 3 || n == 5)) {
    // The runs read the rows without further checks, so every pointer has to be tested before the
    // first of them starts.
    for (int r = 0; r < n; ++r)
      if (rows[r] == nullptr) return false;
    if (wide >= kWideAvx512) i = MedianFromOpponentAvx512Run(rows, s, n, luma, rgb, count);
    // All positions move on by the pixels already done: the rows through s, the luma by i and the
    // output by 3 * i. Fewer than eight pixels remain afterwards.
    i += MedianFromOpponentAvx2Run(rows, s + i, n, luma + i, rgb + 3 * i, count - i);
  }
  if (i >= count) return true;
  // The medians of the remainder are written from the start of median, not from 2 * i. With 30
  // pixels and AVX-512, 24 are done in one pass and the last six use median[0] to median[11]. The
  // inverse runs only if the median succeeded, so it never reads an unfilled buffer.
  return MedianOfRows32(rows, s + i, n, median, count - i, mode) &&
         FromOpponent16(median, luma + i, rgb + 3 * i, count - i, mode);
}

}  // namespace

bool MedianFromOpponent16(const int32_t* const* rows, int s, int n, const int32_t* luma, int32_t* median,
                          uint16_t* rgb, int count, int mode) {
  // The result does not depend on the width chosen, but the contents of median do, so callers
  // should not read chroma from it.
  return MedianFromOpponent16Wide(rows, s, n, luma, median, rgb, count, mode, HostWide());
}

bool MedianFromOpponent16Avx2(const int32_t* const* rows, int s, int n, const int32_t* luma, int32_t* median,
                              uint16_t* rgb, int count) {
  if (!HasSse41() || !HasAvx2()) return false;
  // Mode 2 is passed explicitly; together with the check above this guarantees that three and five
  // rows enter the one-pass branch. Other row counts still work through the separate steps.
  return MedianFromOpponent16Wide(rows, s, n, luma, median, rgb, count, kCalcSse41, kWideAvx2);
}

bool MedianFromOpponent16Avx512(const int32_t* const* rows, int s, int n, const int32_t* luma, int32_t* median,
                                uint16_t* rgb, int count) {
  // All three sets are needed: the sixteen-pixel run, the eight-pixel run behind it and the SSE4.1
  // steps for the remainder.
  if (!HasSse41() || !HasAvx2() || !HasAvx512Bw()) return false;
  return MedianFromOpponent16Wide(rows, s, n, luma, median, rgb, count, kCalcSse41, kWideAvx512);
}

}  // namespace CFC

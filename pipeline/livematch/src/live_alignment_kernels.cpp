// The per-row arithmetic of the live alignment: windows, interpolation
// kernel, profile upsampling, row costs and the six-row interpolation, each
// vector form beside its plain form (chosen at run time).
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pipeline/livematch/live_alignment.h"

// These let one function use instructions the rest of the file need not be built for, so a marked
// function may run only after the matching check below.
#define QLN_SSE2 __attribute__((target("sse2")))
#define QLN_SSE41 __attribute__((target("sse4.1")))

namespace LiveAlignment {

namespace {
bool HasSSE41() {
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}
bool HasSSE2() {
    static const bool has = __builtin_cpu_supports("sse2");
    return has;
}
}  // namespace

// Computes 3 sin(pi t) sin(pi t / 3) / (pi t)^2. At t = 0 that would be 0 / 0, so the limit 1 is
// returned. t = 0.5 gives about 0.608.
float Lanczos3(float t) {
    if (std::fabs(t) >= 3.0f)
        return 0.0f;
    if (t == 0.0f)
        return 1.0f;
    const float pi = 3.1415927f;
    const float x = pi * t;
    return 3.0f * std::sin(x) * std::sin(x / 3.0f) / (x * x);
}

// The ends come out at about 0 and the middle of an odd length at 1: n = 5 gives 0, 0.34, 1, 0.34,
// 0. Lengths up to 1 return early because n - 1 is the divisor.
std::vector<float> BlackmanWindow(int n) {
    std::vector<float> w(static_cast<size_t>(std::max(n, 0)), 1.0f);
    if (n <= 1)
        return w;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < n; ++i) {
        const double c1 = std::cos(2.0 * pi * i / (n - 1));
        const double c2 = std::cos(4.0 * pi * i / (n - 1));
        w[static_cast<size_t>(i)] = static_cast<float>((1.0 - 0.16) / 2.0 - 0.5 * c1 + (0.16 / 2.0) * c2);
    }
    return w;
}

// Gives eight values per sample, with U[8k] lying on P[k]. Fewer than two samples yield zeros,
// because extending the ends needs a slope.
std::vector<float> UpsampleProfile(const std::vector<float>& P) {
    const int S = static_cast<int>(P.size());
    std::vector<float> U(static_cast<size_t>(8 * S), 0.0f);
    if (S < 2)
        return U;
    std::vector<float> E;
    E.reserve(static_cast<size_t>(S) + 5);
    // The ends continue in a straight line so that the six taps have input at the edges: a profile
    // starting 10, 12 gets 6, 8 in front.
    const float x1 = 2 * P[0] - P[1];
    const float x2 = 2 * x1 - P[0];
    const float y1 = 2 * P[S - 1] - P[S - 2];
    const float y2 = 2 * y1 - P[S - 1];
    const float y3 = 2 * y2 - y1;
    E.push_back(x2);
    E.push_back(x1);
    E.insert(E.end(), P.begin(), P.end());
    E.push_back(y1);
    E.push_back(y2);
    E.push_back(y3);
    float L[8][6];
    // E is shifted by two against P, so taps 0 to 5 cover P[k - 2] to P[k + 3]. The weights depend
    // on the phase q alone and are computed once.
    for (int q = 0; q < 8; ++q)
        for (int l = 0; l < 6; ++l)
            L[q][l] = Lanczos3(static_cast<float>(q) / 8.0f + 2.0f - static_cast<float>(l));
    for (int k = 0; k < S; ++k)
        for (int q = 0; q < 8; ++q) {
            float v = 0.0f;
            for (int l = 0; l < 6; ++l)
                v += E[static_cast<size_t>(k + l)] * L[q][l];
            U[static_cast<size_t>(8 * k + q)] = v;
        }
    return U;
}

// ---------------------------------------------------------------- row costs
int64_t RowCostPlain(const uint8_t* left, const uint8_t* right, int pixels, int samples) {
    int64_t sum = 0;
    if (samples == 3) {
        for (int p = 0; p < pixels; ++p) {
            const int d0 = right[3 * p] - left[3 * p];
            const int d1 = right[3 * p + 1] - left[3 * p + 1];
            const int d2 = right[3 * p + 2] - left[3 * p + 2];
            // The weights add up to 16384, so a difference of 1 in all three channels costs 16384,
            // against 1 per sample in the other branch. The absolute value comes after weighting,
            // so opposite channel differences can cancel.
            sum += std::abs(4899 * d0 + 9617 * d1 + 1868 * d2);
        }
    } else {
        const int bytes = pixels * samples;
        for (int i = 0; i < bytes; ++i)
            sum += std::abs(right[i] - left[i]);
    }
    return sum;
}

namespace {
// The byte differences collect in two 64-bit halves, joined after the loop; the remaining bytes
// are added singly, which gives the same sum as RowCostPlain.
QLN_SSE2 int64_t RowCostGreySSE2(const uint8_t* left, const uint8_t* right, int bytes) {
    __m128i acc = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(l, r));
    }
    int64_t parts[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(parts), acc);
    int64_t sum = parts[0] + parts[1];
    for (; i < bytes; ++i)
        sum += std::abs(right[i] - left[i]);
    return sum;
}

// Four pixels a step: the samples rearranged to (s0, s1, s2, 0) per pixel,
// weighted and added pairwise, then per pixel.
QLN_SSE41 int64_t RowCostColourSSE41(const uint8_t* left, const uint8_t* right, int pixels) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i weights = _mm_setr_epi16(4899, 9617, 1868, 0, 4899, 9617, 1868, 0);
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = _mm_setzero_si128();
    int p = 0;
    const int bytes = pixels * 3;
    // A load reads 16 bytes though 12 are used, so the loop runs only while a full load fits in
    // the row. Of 10 pixels, 8 are done here and the last 2 in RowCostPlain.
    for (; p * 3 + 16 <= bytes; p += 4) {
        const __m128i l = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + 3 * p)), order);
        const __m128i r = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right + 3 * p)), order);
        const __m128i dLo = _mm_sub_epi16(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(l, zero));
        const __m128i dHi = _mm_sub_epi16(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(l, zero));
        const __m128i sum = _mm_hadd_epi32(_mm_madd_epi16(dLo, weights), _mm_madd_epi16(dHi, weights));
        const __m128i a = _mm_abs_epi32(sum);
        // One pixel can reach 255 * 16384 = 4177920, so 32-bit lanes could overflow on long rows;
        // the four values are widened in two halves.
        acc = _mm_add_epi64(acc, _mm_cvtepu32_epi64(a));
        acc = _mm_add_epi64(acc, _mm_cvtepu32_epi64(_mm_srli_si128(a, 8)));
    }
    int64_t parts[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(parts), acc);
    return parts[0] + parts[1] + RowCostPlain(left + 3 * p, right + 3 * p, pixels - p, 3);
}
}  // namespace

// The choice affects speed alone: the vector forms must return the same sum as RowCostPlain.
int64_t RowCostVector(const uint8_t* left, const uint8_t* right, int pixels, int samples) {
    if (samples == 3 && HasSSE41())
        return RowCostColourSSE41(left, right, pixels);
    if (samples != 3 && HasSSE2())
        return RowCostGreySSE2(left, right, pixels * samples);
    return RowCostPlain(left, right, pixels, samples);
}

// ---------------------------------------------------------------- interpolation
void IntegerWeights(float f, int32_t w[6]) {
    // The weights are cut toward zero. f runs from row 2 towards row 3: f = 0 leaves row 2 alone
    // with 1024, f = 0.5 gives 24, -138, 622, 622, -138, 24.
    for (int i = 0; i < 6; ++i)
        w[i] = static_cast<int32_t>(Lanczos3(f + 2.0f - static_cast<float>(i)) * 1024.0f);
}

// The rounding remainder is shared between the two middle rows, so the sum is exactly 16384 and a
// flat area keeps its value. At f = 0.5 the raw weights add up to 16292; the missing 92 raise both
// middle ones from 9960 to 10006.
void VectorWeights(float f, int32_t w[6]) {
    int32_t sum = 0;
    for (int i = 0; i < 6; ++i) {
        w[i] = static_cast<int32_t>(Lanczos3(f + 2.0f - static_cast<float>(i)) * 16384.0f + 0.5f);
        sum += w[i];
    }
    const int32_t diff = 16384 - sum;
    const int32_t pair = w[2] + w[3];
    const int32_t toK = pair != 0 ? static_cast<int32_t>(static_cast<int64_t>(diff) * w[2] / pair) : diff;
    w[2] += toK;
    w[3] += diff - toK;
}

namespace {
// memcpy is used because the rows need not be aligned for T. The shift by 10 drops the fraction,
// and negative sums, possible through the negative taps, become 0.
template <typename T>
void InterpolateInteger(const uint8_t* const rows[6], uint8_t* out, size_t bytes, float f, int32_t maxValue) {
    int32_t w[6];
    IntegerWeights(f, w);
    const size_t n = bytes / sizeof(T);
    for (size_t i = 0; i < n; ++i) {
        int64_t v = 0;
        for (int r = 0; r < 6; ++r) {
            T s;
            std::memcpy(&s, rows[r] + i * sizeof(T), sizeof(T));
            v += static_cast<int64_t>(w[r]) * s;
        }
        v = v < 0 ? 0 : std::min<int64_t>(v >> 10, maxValue);
        const T o = static_cast<T>(v);
        std::memcpy(out + i * sizeof(T), &o, sizeof(T));
    }
}

template <typename T>
void InterpolateExact(const uint8_t* const rows[6], uint8_t* out, size_t bytes, const int32_t w[6], int32_t maxValue) {
    const size_t n = bytes / sizeof(T);
    for (size_t i = 0; i < n; ++i) {
        // Half of 16384, so the shift by 14 rounds to nearest. The vector blocks start from the
        // same value and must match this result.
        int64_t v = 8192;
        for (int r = 0; r < 6; ++r) {
            T s;
            std::memcpy(&s, rows[r] + i * sizeof(T), sizeof(T));
            v += static_cast<int64_t>(w[r]) * s;
        }
        v >>= 14;
        v = std::clamp<int64_t>(v, 0, maxValue);
        const T o = static_cast<T>(v);
        std::memcpy(out + i * sizeof(T), &o, sizeof(T));
    }
}

// Interleaving two rows lets one multiply-add weight and sum both in 32 bits. The packing steps
// saturate to 0..255, which replaces the clamp of InterpolateExact, and restore the sample order.
QLN_SSE2 void Block8SSE2(const uint8_t* const rows[6], uint8_t* out, size_t offset, const __m128i pairs[3]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc[4];
    for (auto& a : acc)
        a = _mm_set1_epi32(8192);
    for (int p = 0; p < 3; ++p) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + offset));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + offset));
        const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
        const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
        acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi16(aLo, bLo), pairs[p]));
        acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi16(aLo, bLo), pairs[p]));
        acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi16(aHi, bHi), pairs[p]));
        acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi16(aHi, bHi), pairs[p]));
    }
    const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(acc[0], 14), _mm_srai_epi32(acc[1], 14));
    const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(acc[2], 14), _mm_srai_epi32(acc[3], 14));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + offset), _mm_packus_epi16(lo, hi));
}

QLN_SSE2 void Interpolate8SSE2(const uint8_t* const rows[6], uint8_t* out, size_t bytes, const int32_t w[6]) {
    __m128i pairs[3];
    // The low half holds the even row's weight, matching the interleaved samples. Without the mask
    // the sign bits of a negative one would overwrite the high half.
    for (int p = 0; p < 3; ++p)
        pairs[p] = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(w[2 * p + 1]) << 16) |
                                                       (static_cast<uint32_t>(w[2 * p]) & 0xFFFFu)));
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16)
        Block8SSE2(rows, out, i, pairs);
    // 40 bytes are done at 0, 16 and 24. Bytes 24 to 31 are computed twice, so out must not
    // overlap the rows, and bytes must be at least 16, as InterpolateRange checks.
    if (i < bytes)
        Block8SSE2(rows, out, bytes - 16, pairs);  // the last block ends with the range
}

// Samples up to 65535 do not fit the signed 16-bit multiply-add of Block8SSE2, so they are widened
// and multiplied in 32 bits. Unsigned packing clamps to 0..65535.
QLN_SSE41 void Block16SSE41(const uint8_t* const rows[6], uint8_t* out, size_t offset, const __m128i weights[6]) {
    __m128i acc[4];
    for (auto& a : acc)
        a = _mm_set1_epi32(8192);
    for (int r = 0; r < 6; ++r) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + offset));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + offset + 16));
        acc[0] = _mm_add_epi32(acc[0], _mm_mullo_epi32(_mm_cvtepu16_epi32(a), weights[r]));
        acc[1] = _mm_add_epi32(acc[1], _mm_mullo_epi32(_mm_cvtepu16_epi32(_mm_srli_si128(a, 8)), weights[r]));
        acc[2] = _mm_add_epi32(acc[2], _mm_mullo_epi32(_mm_cvtepu16_epi32(b), weights[r]));
        acc[3] = _mm_add_epi32(acc[3], _mm_mullo_epi32(_mm_cvtepu16_epi32(_mm_srli_si128(b, 8)), weights[r]));
    }
    const __m128i lo = _mm_packus_epi32(_mm_srai_epi32(acc[0], 14), _mm_srai_epi32(acc[1], 14));
    const __m128i hi = _mm_packus_epi32(_mm_srai_epi32(acc[2], 14), _mm_srai_epi32(acc[3], 14));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + offset), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + offset + 16), hi);
}

// Sixteen samples (32 bytes) a step; a range shorter than that in plain code.
QLN_SSE41 void Interpolate16SSE41(const uint8_t* const rows[6], uint8_t* out, size_t bytes, const int32_t w[6]) {
    __m128i weights[6];
    for (int r = 0; r < 6; ++r)
        weights[r] = _mm_set1_epi32(w[r]);
    if (bytes < 32) {
        InterpolateExact<uint16_t>(rows, out, bytes, w, 65535);
        return;
    }
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        Block16SSE41(rows, out, i, weights);
    // The even offset keeps samples whole: 70 bytes are done at 0, 32 and 38. With an odd count
    // the last byte stays unwritten, as in the plain form.
    if (i < bytes)
        Block16SSE41(rows, out, (bytes - 32) & ~static_cast<size_t>(1), weights);
}
}  // namespace

// Kinds 2 and 3 use the truncating 10-bit weights, the others the rounding 14-bit ones. Any kind
// other than 2, 3 and 4 is handled as 16-bit samples.
void InterpolateRangePlain(int kind, const uint8_t* const rows[6], uint8_t* out, size_t bytes, float f) {
    if (kind == 2 || kind == 3) {
        if (kind == 2)
            InterpolateInteger<uint8_t>(rows, out, bytes, f, 255);
        else
            InterpolateInteger<uint16_t>(rows, out, bytes, f, 65280);
        return;
    }
    int32_t w[6];
    VectorWeights(f, w);
    if (kind == 4)
        InterpolateExact<uint8_t>(rows, out, bytes, w, 255);
    else
        InterpolateExact<uint16_t>(rows, out, bytes, w, 65535);
}

// The vector forms give the same output as the plain ones for kinds 4 and 5. Under 16 bytes kind 4
// stays plain, since a vector load would run past the end.
void InterpolateRange(int kind, const uint8_t* const rows[6], uint8_t* out, size_t bytes, float f) {
    if (kind == 4 && bytes >= 16 && HasSSE2()) {
        int32_t w[6];
        VectorWeights(f, w);
        Interpolate8SSE2(rows, out, bytes, w);
        return;
    }
    if (kind == 5 && HasSSE41()) {
        int32_t w[6];
        VectorWeights(f, w);
        Interpolate16SSE41(rows, out, bytes, w);
        return;
    }
    InterpolateRangePlain(kind, rows, out, bytes, f);
}

}  // namespace LiveAlignment

// Vector forms of the stages' per-line work (SSE2 and SSE4.1, each function
// compiled for its own instruction set and chosen by the caller at run time).
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipeline/stages/kernels.h"

namespace pipral::kernels {

#define QLN_SSE2 __attribute__((target("sse2")))
#define QLN_SSE41 __attribute__((target("sse4.1")))
#define QLN_AVX2 __attribute__((target("avx2")))

namespace {
// Lines are asked for this many samples (2 KB) ahead of where a loop reads
// or writes them. Without it every cache line of the output is fetched only
// when the first store reaches it, and a line-long loop waits for each in
// turn. A hint only, kept within the line.
constexpr size_t kAhead = 1024;
inline void Prefetch(const uint16_t* line, size_t i, size_t n) {
    if (i + kAhead < n) _mm_prefetch(reinterpret_cast<const char*>(line + i + kAhead), _MM_HINT_T0);
}
}  // namespace

// ---------------------------------------------------------------- odd/even
namespace {
// Eight pairs of 6-byte pixels a step: the 96 output bytes are six vectors;
// vector k takes its bytes from a 16-byte window of the 48 even bytes and one
// of the 48 odd bytes (both within the step's bytes), picked by a shuffle
// each (-128: the byte comes from the other window).
struct tInterleave6 {
    int evenAt[6], oddAt[6];
    alignas(16) int8_t even[6][16], odd[6][16];
};
constexpr tInterleave6 MakeInterleave6() {
    tInterleave6 t{};
    for (int k = 0; k < 6; ++k) {
        int lo[2] = {32, 32};
        for (int m = 0; m < 16; ++m) {
            const int x = 16 * k + m, p = x / 6, side = p & 1;
            lo[side] = std::min(lo[side], 3 * (p - side) + x % 6);
        }
        t.evenAt[k] = lo[0];
        t.oddAt[k] = lo[1];
        for (int m = 0; m < 16; ++m) {
            const int x = 16 * k + m, p = x / 6, side = p & 1, src = 3 * (p - side) + x % 6;
            t.even[k][m] = static_cast<int8_t>(side == 0 ? src - lo[0] : -128);
            t.odd[k][m] = static_cast<int8_t>(side == 1 ? src - lo[1] : -128);
        }
    }
    return t;
}
constexpr tInterleave6 kInterleave6 = MakeInterleave6();
// Every byte a window must give lies within it.
constexpr bool WindowsHold() {
    for (int k = 0; k < 6; ++k)
        for (int m = 0; m < 16; ++m)
            if (kInterleave6.even[k][m] > 15 || kInterleave6.odd[k][m] > 15) return false;
    return true;
}
static_assert(WindowsHold());
}  // namespace

QLN_SSE41 size_t ArithmeticRunSSE41(const int32_t* L, size_t limit, int32_t t, int32_t step) {
    size_t r = 0;
    __m128i want = _mm_add_epi32(_mm_set1_epi32(t), _mm_mullo_epi32(_mm_set1_epi32(step), _mm_setr_epi32(0, 1, 2, 3)));
    const __m128i four = _mm_set1_epi32(4 * step), eight = _mm_set1_epi32(8 * step);
    for (; r + 8 <= limit; r += 8) {
        const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(L + r)), want);
        const __m128i b =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(L + r + 4)), _mm_add_epi32(want, four));
        if (_mm_movemask_epi8(_mm_and_si128(a, b)) != 0xFFFF) break;
        want = _mm_add_epi32(want, eight);
    }
    int64_t expect = int64_t{t} + int64_t{step} * static_cast<int64_t>(r);
    for (; r < limit && L[r] == expect; ++r) expect += step;
    return r;
}

QLN_AVX2 size_t ArithmeticRunAVX2(const int32_t* L, size_t limit, int32_t t, int32_t step) {
    size_t r = 0;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i want = _mm256_add_epi32(_mm256_set1_epi32(t), _mm256_mullo_epi32(_mm256_set1_epi32(step), lanes));
    const __m256i eight = _mm256_set1_epi32(8 * step), sixteen = _mm256_set1_epi32(16 * step);
    for (; r + 16 <= limit; r += 16) {
        const __m256i a = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(L + r)), want);
        const __m256i b = _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(L + r + 8)),
                                             _mm256_add_epi32(want, eight));
        if (_mm256_movemask_epi8(_mm256_and_si256(a, b)) != -1) break;
        want = _mm256_add_epi32(want, sixteen);
    }
    if (r == limit) return r;
    const auto next = static_cast<int32_t>(int64_t{t} + int64_t{step} * static_cast<int64_t>(r));
    return r + ArithmeticRunSSE41(L + r, limit - r, next, step);
}

QLN_SSE41 size_t InterleavePixelsSSE41(uint8_t* out, const uint8_t* even, const uint8_t* odd, size_t pairs,
                                       size_t bytes) {
    const size_t steps = pairs / 8;
    if (bytes == 2) {
        for (size_t s = 0; s < steps; ++s) {
            Prefetch(reinterpret_cast<const uint16_t*>(out), 16 * s, 2 * pairs);
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + 16 * s));
            const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + 16 * s));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * s), _mm_unpacklo_epi16(e, o));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * s + 16), _mm_unpackhi_epi16(e, o));
        }
        return 8 * steps;
    }
    if (bytes != 6) return 0;
    const tInterleave6& t = kInterleave6;
    const size_t outSamples = 6 * pairs;  // 16-bit samples of the output
    for (size_t s = 0; s < steps; ++s) {
        const uint8_t* e = even + 48 * s;
        const uint8_t* o = odd + 48 * s;
        uint8_t* d = out + 96 * s;
        // 96 bytes a step: two cache lines of the output asked for, and one
        // of each input run every 48 bytes
        Prefetch(reinterpret_cast<const uint16_t*>(out), 48 * s, outSamples);
        Prefetch(reinterpret_cast<const uint16_t*>(out), 48 * s + 32, outSamples);
        Prefetch(reinterpret_cast<const uint16_t*>(even), 24 * s, outSamples / 2);
        Prefetch(reinterpret_cast<const uint16_t*>(odd), 24 * s, outSamples / 2);
        for (int k = 0; k < 6; ++k) {
            const __m128i fromEven =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + t.evenAt[k])),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(t.even[k])));
            const __m128i fromOdd = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o + t.oddAt[k])),
                                                     _mm_load_si128(reinterpret_cast<const __m128i*>(t.odd[k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), _mm_or_si128(fromEven, fromOdd));
        }
    }
    return 8 * steps;
}

// The vector forms blend halves a = cur >> 1, b = prev >> 1:
// (a × w + b × (32 − w)) >> 5 = b + (((a − b) × w) >> 5). With weights of
// 0 ... 32 the product needs 21 bits and the result stays within 0 ... 32767,
// so the low and high halves of the 16-bit product give it without widening
// or moving samples between lanes, and nothing saturates. Weights outside
// 0 ... 32 (from odd settings) take the same formula sample by sample, with
// the result limited to the signed 16-bit range before the doubling.
namespace {
// Weight of each of a block's eight samples for each of the 256 patterns of
// its odd bits.
struct tOddEvenTable {
    int odd = -1, even = -1;
    alignas(16) int16_t w[256][8];
};
// Not inlined: the compiler would otherwise work the thread's table address
// out again in every step of the loops.
__attribute__((noinline)) const tOddEvenTable& OddEvenTable(int wOdd, int wEven) {
    thread_local tOddEvenTable t;
    if (t.odd != wOdd || t.even != wEven) {
        for (int bits = 0; bits < 256; ++bits)
            for (int l = 0; l < 8; ++l) t.w[bits][l] = static_cast<int16_t>((bits >> l) & 1 ? wOdd : wEven);
        t.odd = wOdd;
        t.even = wEven;
    }
    return t;
}
bool OddEvenWeightsInRange(int wOdd, int wEven) { return wOdd >= 0 && wOdd <= 32 && wEven >= 0 && wEven <= 32; }
// Samples [0, end) one by one, as the blocks of eight give them.
void OddEvenHalvedSamples(const uint16_t* cur, const uint16_t* prev, uint16_t* out, const uint8_t* bits, int wOdd,
                          int wEven, uint16_t* keep, size_t end) {
    for (size_t i = 0; i < end; ++i) {
        const int64_t w = (bits[i / 8] >> (i % 8)) & 1 ? wOdd : wEven;
        const uint16_t c = cur[i];
        const int64_t v = ((c >> 1) * w + (prev[i] >> 1) * (32 - w)) >> 5;
        out[i] = static_cast<uint16_t>(2 * std::clamp<int64_t>(v, -32768, 32767));
        if (keep) keep[i] = c;
    }
}
QLN_SSE2 inline __m128i HalvedBlend128(__m128i whole, __m128i prev, __m128i w) {
    const __m128i a = _mm_srli_epi16(whole, 1), b = _mm_srli_epi16(prev, 1), d = _mm_sub_epi16(a, b);
    const __m128i q = _mm_or_si128(_mm_srli_epi16(_mm_mullo_epi16(d, w), 5), _mm_slli_epi16(_mm_mulhi_epi16(d, w), 11));
    return _mm_slli_epi16(_mm_add_epi16(b, q), 1);
}
QLN_AVX2 inline __m256i HalvedBlend256(__m256i whole, __m256i prev, __m256i w) {
    const __m256i a = _mm256_srli_epi16(whole, 1), b = _mm256_srli_epi16(prev, 1), d = _mm256_sub_epi16(a, b);
    const __m256i q = _mm256_or_si256(_mm256_srli_epi16(_mm256_mullo_epi16(d, w), 5),
                                      _mm256_slli_epi16(_mm256_mulhi_epi16(d, w), 11));
    return _mm256_slli_epi16(_mm256_add_epi16(b, q), 1);
}
}  // namespace

QLN_SSE2 bool InterpolateOddEven16SSE2(std::span<const uint16_t> cur, std::span<const uint16_t> prev,
                                       std::span<uint16_t> out, std::span<const uint8_t> oddBits, int wOdd, int wEven,
                                       std::span<uint16_t> keep) {
    const size_t n = out.size();
    if (cur.size() < n || prev.size() < n || oddBits.size() * 8 < n || (!keep.empty() && keep.size() < n)) return false;
    // blocks of eight while at least nine samples remain
    const size_t blocks = n >= 9 ? (n - 1) / 8 * 8 : 0;
    const uint8_t* bits = oddBits.data();
    const uint16_t* c16 = cur.data();
    const uint16_t* p16 = prev.data();
    uint16_t* o16 = out.data();
    uint16_t* k16 = keep.data();
    if (!OddEvenWeightsInRange(wOdd, wEven)) {
        OddEvenHalvedSamples(c16, p16, o16, bits, wOdd, wEven, k16, blocks);
    } else if (blocks > 0) {
        const auto& table = OddEvenTable(wOdd, wEven).w;
        for (size_t i = 0; i < blocks; i += 8) {
            Prefetch(o16, i, n);
            // i is a multiple of 8: the block's eight bits are one byte
            const __m128i whole = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c16 + i));
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p16 + i));
            if (k16) _mm_storeu_si128(reinterpret_cast<__m128i*>(k16 + i), whole);
            const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(table[bits[i / 8]]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o16 + i), HalvedBlend128(whole, p, w));
        }
    }
    return InterpolateOddEven16Normal(cur.subspan(blocks), prev.subspan(blocks), out.subspan(blocks),
                                      oddBits.subspan(blocks / 8), wOdd, wEven,
                                      keep.empty() ? keep : keep.subspan(blocks));
}

QLN_AVX2 bool InterpolateOddEven16AVX2(std::span<const uint16_t> cur, std::span<const uint16_t> prev,
                                       std::span<uint16_t> out, std::span<const uint8_t> oddBits, int wOdd, int wEven,
                                       std::span<uint16_t> keep) {
    const size_t n = out.size();
    if (cur.size() < n || prev.size() < n || oddBits.size() * 8 < n || (!keep.empty() && keep.size() < n)) return false;
    size_t i = 0;
    if (n >= 17 && OddEvenWeightsInRange(wOdd, wEven)) {
        // Two blocks of eight a step, each with the weights of its byte of bits.
        const auto& table = OddEvenTable(wOdd, wEven).w;
        const uint8_t* bits = oddBits.data();
        const uint16_t* c16 = cur.data();
        const uint16_t* p16 = prev.data();
        uint16_t* o16 = out.data();
        uint16_t* k16 = keep.data();
        for (; n - i >= 17; i += 16) {
            Prefetch(o16, i, n);
            const __m256i whole = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c16 + i));
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p16 + i));
            if (k16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(k16 + i), whole);
            const __m256i w = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table[bits[i / 8]]))),
                _mm_load_si128(reinterpret_cast<const __m128i*>(table[bits[i / 8 + 1]])), 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o16 + i), HalvedBlend256(whole, p, w));
        }
    }
    return InterpolateOddEven16SSE2(cur.subspan(i), prev.subspan(i), out.subspan(i), oddBits.subspan(i / 8), wOdd,
                                    wEven, keep.empty() ? keep : keep.subspan(i));
}

// ---------------------------------------------------------------- exposures
namespace {
QLN_SSE2 void SumAdd8(uint32_t* sum, const uint8_t* line, size_t n) {
    const __m128i z = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
        const __m128i parts[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z), _mm_unpacklo_epi16(hi, z),
                                  _mm_unpackhi_epi16(hi, z)};
        for (int k = 0; k < 4; ++k) {
            __m128i* s = reinterpret_cast<__m128i*>(sum + i + 4 * k);
            _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), parts[k]));
        }
    }
    for (; i < n; ++i) sum[i] += line[i];
}
QLN_SSE2 void SumAdd16(uint32_t* sum, const uint16_t* line, size_t n) {
    const __m128i z = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        for (int h = 0; h < 2; ++h) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 8 * h));
            const __m128i parts[2] = {_mm_unpacklo_epi16(v, z), _mm_unpackhi_epi16(v, z)};
            for (int k = 0; k < 2; ++k) {
                __m128i* s = reinterpret_cast<__m128i*>(sum + i + 8 * h + 4 * k);
                _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), parts[k]));
            }
        }
    }
    for (; i < n; ++i) sum[i] += line[i];
}
// Mean out of the sums; sums cleared. Results fit the sample type since every
// sum holds 2^shift samples.
QLN_SSE2 void SumOut8(uint32_t* sum, uint8_t* out, size_t n, int shift) {
    const __m128i sh = _mm_cvtsi32_si128(shift), z = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k) {
            __m128i* s = reinterpret_cast<__m128i*>(sum + i + 4 * k);
            q[k] = _mm_srl_epi32(_mm_loadu_si128(s), sh);
            _mm_storeu_si128(s, z);
        }
        const __m128i w0 = _mm_packs_epi32(q[0], q[1]), w1 = _mm_packs_epi32(q[2], q[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(w0, w1));
    }
    for (; i < n; ++i) {
        out[i] = static_cast<uint8_t>(sum[i] >> shift);
        sum[i] = 0;
    }
}
QLN_SSE2 void SumOut16(uint32_t* sum, uint16_t* out, size_t n, int shift) {
    const __m128i sh = _mm_cvtsi32_si128(shift), z = _mm_setzero_si128(), bias = _mm_set1_epi32(32768),
                  bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i q[2];
        for (int k = 0; k < 2; ++k) {
            __m128i* s = reinterpret_cast<__m128i*>(sum + i + 4 * k);
            q[k] = _mm_sub_epi32(_mm_srl_epi32(_mm_loadu_si128(s), sh), bias);
            _mm_storeu_si128(s, z);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(_mm_packs_epi32(q[0], q[1]), bias16));
    }
    for (; i < n; ++i) {
        out[i] = static_cast<uint16_t>(sum[i] >> shift);
        sum[i] = 0;
    }
}
// The first exposure of a group into sums known to be 0: sum = line.
QLN_SSE2 void SumSet16(uint32_t* sum, const uint16_t* line, size_t n) {
    const __m128i z = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i), _mm_unpacklo_epi16(v, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + 4), _mm_unpackhi_epi16(v, z));
    }
    for (; i < n; ++i) sum[i] = line[i];
}
// The last exposure of a group: mean of the sums and the line; sums cleared.
QLN_SSE2 void SumAddOut16(uint32_t* sum, const uint16_t* line, uint16_t* out, size_t n, int shift) {
    const __m128i sh = _mm_cvtsi32_si128(shift), z = _mm_setzero_si128(), bias = _mm_set1_epi32(32768),
                  bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i parts[2] = {_mm_unpacklo_epi16(v, z), _mm_unpackhi_epi16(v, z)};
        __m128i q[2];
        for (int k = 0; k < 2; ++k) {
            __m128i* s = reinterpret_cast<__m128i*>(sum + i + 4 * k);
            q[k] = _mm_sub_epi32(_mm_srl_epi32(_mm_add_epi32(_mm_loadu_si128(s), parts[k]), sh), bias);
            _mm_storeu_si128(s, z);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(_mm_packs_epi32(q[0], q[1]), bias16));
    }
    for (; i < n; ++i) {
        out[i] = static_cast<uint16_t>((sum[i] + line[i]) >> shift);
        sum[i] = 0;
    }
}
// The truncated mean of two 16-bit lines: the rounded-up average less the
// half that rounding added where the sum is odd.
QLN_SSE2 void PairMean16(const uint16_t* a, const uint16_t* b, uint16_t* out, size_t n) {
    const __m128i one = _mm_set1_epi16(1);
    const auto mean = [&](size_t i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_sub_epi16(_mm_avg_epu16(x, y), _mm_and_si128(_mm_xor_si128(x, y), one)));
    };
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {  // a cache line of each a step
        Prefetch(out, i, n);
        Prefetch(a, i, n);
        Prefetch(b, i, n);
        for (size_t k = 0; k < 32; k += 8) mean(i + k);
    }
    for (; i + 8 <= n; i += 8) mean(i);
    for (; i < n; ++i) out[i] = static_cast<uint16_t>((a[i] + b[i]) >> 1);
}
}  // namespace

template <typename T>
bool CExposureSummer::Add(std::span<const T> line, std::span<T> out, eCalcMode mode) {
    const size_t n = std::min({line.size(), out.size(), m_sum.size()});
    const bool vec = mode != eCalcNormal && n >= 16;
    if constexpr (sizeof(T) == 2) {
        if (m_linesPerSum == 2 && m_first.size() >= n) {
            if (m_holding && n == m_held) {  // the second of a pair
                if (vec) {
                    PairMean16(m_first.data(), line.data(), out.data(), n);
                } else {
                    for (size_t i = 0; i < n; ++i) out[i] = static_cast<T>((m_first[i] + line[i]) >> 1);
                }
                ++m_counter;
                m_holding = false;
                m_held = 0;
                return true;
            }
            if (!m_holding && m_counter % 2 == 0 && n <= m_cleared) {
                HoldFirst16(line.first(n));
                ++m_counter;
                return false;
            }
        }
    }
    SumsFromHeld();  // any other course works on the sums
    if constexpr (sizeof(T) == 2) {
        // 16-bit lines: the first exposure of a group is stored into the
        // cleared sums, the last one is added while the mean goes out
        const uint64_t L = static_cast<uint64_t>(m_linesPerSum);
        if ((m_counter + 1) % L == 0) {
            if (vec) {
                SumAddOut16(m_sum.data(), line.data(), out.data(), n, m_shift);
            } else {
                for (size_t i = 0; i < n; ++i) {
                    out[i] = static_cast<T>((m_sum[i] + line[i]) >> m_shift);
                    m_sum[i] = 0;
                }
            }
            ++m_counter;
            m_cleared = n;
            return true;
        }
        if (m_counter % L == 0 && n <= m_cleared) {
            if (vec) SumSet16(m_sum.data(), line.data(), n);
            else std::copy(line.begin(), line.begin() + static_cast<ptrdiff_t>(n), m_sum.begin());
            ++m_counter;
            m_cleared = 0;
            return false;
        }
    }
    m_cleared = 0;
    if (vec) {
        if constexpr (sizeof(T) == 1) SumAdd8(m_sum.data(), line.data(), n);
        else SumAdd16(m_sum.data(), line.data(), n);
    } else {
        for (size_t i = 0; i < n; ++i) m_sum[i] += line[i];
    }
    ++m_counter;
    if (m_counter % static_cast<uint64_t>(m_linesPerSum) != 0) return false;
    m_cleared = n;
    if (vec) {
        if constexpr (sizeof(T) == 1) SumOut8(m_sum.data(), out.data(), n, m_shift);
        else SumOut16(m_sum.data(), out.data(), n, m_shift);
    } else {
        for (size_t i = 0; i < n; ++i) {
            out[i] = static_cast<T>(m_sum[i] >> m_shift);
            m_sum[i] = 0;
        }
    }
    return true;
}
template bool CExposureSummer::Add<uint8_t>(std::span<const uint8_t>, std::span<uint8_t>, eCalcMode);
template bool CExposureSummer::Add<uint16_t>(std::span<const uint16_t>, std::span<uint16_t>, eCalcMode);

// ---------------------------------------------------------------- colour line delay
namespace {
// Byte/sample masks of colour c for a vector starting at phase `phase` (its
// first sample is of colour phase).
template <int Lanes>
void ColourMasks(int phase, uint8_t masks[3][16], int bytesPerLane) {
    for (int c = 0; c < 3; ++c)
        for (int l = 0; l < Lanes; ++l)
            for (int b = 0; b < bytesPerLane; ++b) masks[c][l * bytesPerLane + b] = ((phase + l) % 3 == c) ? 0xFF : 0;
}
}  // namespace

QLN_SSE2 void LineDelayBlend8SSE2(const uint8_t* const newer[3], const uint8_t* const older[3], const int w[3],
                                  uint8_t* out, int pixels) {
    // Groups of eight pixels (24 samples: a 16-byte part of phase 0 and an
    // 8-byte part of phase 1) while more than eight pixels remain.
    alignas(16) uint8_t m[2][3][16];
    alignas(16) int16_t wv[2][2][8];
    ColourMasks<16>(0, m[0], 1);
    ColourMasks<16>(1, m[1], 1);
    for (int ph = 0; ph < 2; ++ph)
        for (int h = 0; h < 2; ++h)
            for (int l = 0; l < 8; ++l) wv[ph][h][l] = static_cast<int16_t>(w[(ph + 8 * h + l) % 3]);
    const __m128i z = _mm_setzero_si128(), k32 = _mm_set1_epi16(32), lowBits = _mm_set1_epi8(0x7F);
    auto select = [&](const uint8_t* const src[3], size_t off, int ph, bool half) {
        __m128i r = z;
        for (int c = 0; c < 3; ++c) {
            const __m128i v = half ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src[c] + off))
                                   : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[c] + off));
            r = _mm_or_si128(r, _mm_and_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(m[ph][c]))));
        }
        return r;
    };
    auto blend = [&](__m128i nv, __m128i ov, int ph) {
        // halve each byte (shift in 16-bit lanes, then drop the bit shifted in)
        nv = _mm_and_si128(_mm_srli_epi16(nv, 1), lowBits);
        ov = _mm_and_si128(_mm_srli_epi16(ov, 1), lowBits);
        __m128i res[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i n16 = h ? _mm_unpackhi_epi8(nv, z) : _mm_unpacklo_epi8(nv, z);
            const __m128i o16 = h ? _mm_unpackhi_epi8(ov, z) : _mm_unpacklo_epi8(ov, z);
            const __m128i wn = _mm_load_si128(reinterpret_cast<const __m128i*>(wv[ph][h]));
            const __m128i s = _mm_add_epi16(_mm_mullo_epi16(n16, wn), _mm_mullo_epi16(o16, _mm_sub_epi16(k32, wn)));
            res[h] = _mm_slli_epi16(_mm_srli_epi16(s, 5), 1);
        }
        return _mm_packus_epi16(res[0], res[1]);
    };
    int p = 0;
    for (; pixels - p > 8; p += 8) {
        const size_t off = 3 * static_cast<size_t>(p);
        const __m128i a = blend(select(newer, off, 0, false), select(older, off, 0, false), 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off), a);
        const __m128i b = blend(select(newer, off + 16, 1, true), select(older, off + 16, 1, true), 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + off + 16), b);
    }
    const size_t off = 3 * static_cast<size_t>(p);
    const uint8_t* n2[3] = {newer[0] + off, newer[1] + off, newer[2] + off};
    const uint8_t* o2[3] = {older[0] + off, older[1] + off, older[2] + off};
    LineDelayBlend8Normal(n2, o2, w, out + off, pixels - p);
}

namespace {
bool WeightsInRange(const tLineDelayPlanes& l) {
    return std::all_of(l.w, l.w + 3, [](int x) { return x >= 0 && x <= 32; });
}
// The three vectors a, b, c of a group of 24 interleaved samples give the
// colours' eight samples each with two fixed blends (in the planes' order,
// kernels.h); the same blends with the colours' vectors give a, b, c back.
// Vector j holds colour c at the positions k where (8j + k) % 3 == c.
#define QLN_SEPARATE_JOIN(TARGET, V, BLEND)                            \
    TARGET inline void Separate(V a, V b, V c, V planes[3]) {          \
        planes[0] = BLEND(BLEND(a, b, 0x92), c, 0x24);                 \
        planes[1] = BLEND(BLEND(a, b, 0x24), c, 0x49);                 \
        planes[2] = BLEND(BLEND(a, b, 0x49), c, 0x92);                 \
    }                                                                  \
    TARGET inline void Join(const V planes[3], V& a, V& b, V& c) {     \
        a = BLEND(BLEND(planes[0], planes[1], 0x92), planes[2], 0x24); \
        b = BLEND(BLEND(planes[0], planes[1], 0x24), planes[2], 0x49); \
        c = BLEND(BLEND(planes[0], planes[1], 0x49), planes[2], 0x92); \
    }
QLN_SEPARATE_JOIN(QLN_SSE41, __m128i, _mm_blend_epi16)
QLN_SEPARATE_JOIN(QLN_AVX2, __m256i, _mm256_blend_epi16)
#undef QLN_SEPARATE_JOIN
// (newer × w + older × (32 - w)) >> 5 of eight samples: the samples moved to
// -32768 ... 32767 so that one signed multiply-add forms the sum, less
// 32 × 32768; shifted arithmetically that is the result less 32768, which
// packs without saturating and moves back. (Two multiplies a sample without
// moving samples between lanes, for weights below 32, took a quarter longer:
// the multiplies, not the blends, set the pace.)
QLN_SSE41 inline __m128i Weigh128(__m128i n, __m128i o, __m128i w) {
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    n = _mm_xor_si128(n, flip);
    o = _mm_xor_si128(o, flip);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(n, o), w), 5);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(n, o), w), 5);
    return _mm_xor_si128(_mm_packs_epi32(lo, hi), flip);
}
QLN_AVX2 inline __m256i Weigh256(__m256i n, __m256i o, __m256i w) {
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    n = _mm256_xor_si256(n, flip);
    o = _mm256_xor_si256(o, flip);
    const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(n, o), w), 5);
    const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(n, o), w), 5);
    return _mm256_xor_si256(_mm256_packs_epi32(lo, hi), flip);
}
// Multiply-add pairs (w, 32 - w) of newer and older.
inline int WeightPair(int w) {
    return static_cast<int>(static_cast<uint32_t>(32 - w) << 16 | static_cast<uint32_t>(w));
}
// How a colour is made: the newer line (weight 32), the older (0), or both.
enum eWeigh { eNewer, eOlder, eBoth };
inline eWeigh WeighOf(int w) { return w >= 32 ? eNewer : w <= 0 ? eOlder : eBoth; }
}  // namespace

QLN_SSE41 void LineDelayPlanes16SSE41(const tLineDelayPlanes& l, int firstPixel) {
    const int groups = std::max(l.pixels, 0) / 8;
    int g = std::max(firstPixel, 0) / 8;
    if (WeightsInRange(l)) {
        // Rows and weights in locals: the vector stores may alias any memory,
        // and what is read through `l` would be read again after each.
        const uint16_t* const in = l.in;
        uint16_t* const out = l.out;
        uint16_t* const store[3] = {l.store[0], l.store[1], l.store[2]};
        const uint16_t* const newer[3] = {l.newer[0], l.newer[1], l.newer[2]};
        const uint16_t* const older[3] = {l.older[0], l.older[1], l.older[2]};
        const eWeigh how[3] = {WeighOf(l.w[0]), WeighOf(l.w[1]), WeighOf(l.w[2])};
        __m128i w[3];
        for (int c = 0; c < 3; ++c) w[c] = _mm_set1_epi32(WeightPair(l.w[c]));
        const size_t samples = 3 * static_cast<size_t>(l.pixels);
        for (; g < groups; ++g) {
            const size_t s = 24 * static_cast<size_t>(g), at = 8 * static_cast<size_t>(g);
            // 48 bytes a step: every cache line asked for
            Prefetch(in, s, samples);
            if (out) Prefetch(out, s, samples);
            __m128i planes[3];
            Separate(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + s)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + s + 8)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + s + 16)), planes);
            // What the line blends is read before its planes are overwritten.
            __m128i made[3] = {planes[0], planes[1], planes[2]};
            if (out)
                for (int c = 0; c < 3; ++c) {
                    if (how[c] == eOlder) {
                        made[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(older[c] + at));
                        continue;
                    }
                    const __m128i n =
                        newer[c] ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(newer[c] + at)) : planes[c];
                    made[c] = how[c] == eNewer
                                  ? n
                                  : Weigh128(n, _mm_loadu_si128(reinterpret_cast<const __m128i*>(older[c] + at)), w[c]);
                }
            for (int c = 0; c < 3; ++c)
                if (store[c]) _mm_storeu_si128(reinterpret_cast<__m128i*>(store[c] + at), planes[c]);
            if (!out) continue;
            __m128i a, b, d;
            Join(made, a, b, d);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s + 8), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s + 16), d);
        }
    }
    LineDelayPlanes16Normal(l, 8 * g);
}

QLN_AVX2 void LineDelayPlanes16AVX2(const tLineDelayPlanes& l, int firstPixel) {
    const int blocks = std::max(l.pixels, 0) / 16;
    int k = std::max(firstPixel, 0) / 16;
    if (firstPixel % 16 != 0 || !WeightsInRange(l)) return LineDelayPlanes16SSE41(l, firstPixel);
    // Rows and weights in locals (see the SSE4.1 form).
    const uint16_t* const in = l.in;
    uint16_t* const out = l.out;
    uint16_t* const store[3] = {l.store[0], l.store[1], l.store[2]};
    const uint16_t* const newer[3] = {l.newer[0], l.newer[1], l.newer[2]};
    const uint16_t* const older[3] = {l.older[0], l.older[1], l.older[2]};
    const eWeigh how[3] = {WeighOf(l.w[0]), WeighOf(l.w[1]), WeighOf(l.w[2])};
    __m256i w[3];
    for (int c = 0; c < 3; ++c) w[c] = _mm256_set1_epi32(WeightPair(l.w[c]));
    const size_t samples = 3 * static_cast<size_t>(l.pixels);
    for (; k < blocks; ++k) {
        // Sixteen pixels: two groups of eight, each in one half of the
        // vectors (the groups' vectors a, b and c put side by side).
        const size_t s = 48 * static_cast<size_t>(k), at = 16 * static_cast<size_t>(k);
        // 96 bytes a step: two cache lines asked for in each line
        Prefetch(in, s, samples);
        Prefetch(in, s + 32, samples);
        if (out) {
            Prefetch(out, s, samples);
            Prefetch(out, s + 32, samples);
        }
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + s));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + s + 16));
        const __m256i y2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + s + 32));
        __m256i planes[3];
        Separate(_mm256_blend_epi32(y0, y1, 0xF0), _mm256_permute2x128_si256(y0, y2, 0x21),
                 _mm256_blend_epi32(y1, y2, 0xF0), planes);
        // What the line blends is read before its planes are overwritten.
        __m256i made[3] = {planes[0], planes[1], planes[2]};
        if (out)
            for (int c = 0; c < 3; ++c) {
                if (how[c] == eOlder) {
                    made[c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(older[c] + at));
                    continue;
                }
                const __m256i n =
                    newer[c] ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newer[c] + at)) : planes[c];
                made[c] = how[c] == eNewer
                              ? n
                              : Weigh256(n, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(older[c] + at)), w[c]);
            }
        for (int c = 0; c < 3; ++c)
            if (store[c]) _mm256_storeu_si256(reinterpret_cast<__m256i*>(store[c] + at), planes[c]);
        if (!out) continue;
        __m256i a, b, d;
        Join(made, a, b, d);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + s), _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + s + 16), _mm256_blend_epi32(d, a, 0xF0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + s + 32), _mm256_permute2x128_si256(b, d, 0x31));
    }
    LineDelayPlanes16SSE41(l, 16 * std::max(k, 0));
}

// ---------------------------------------------------------------- denoise
namespace {
struct tNine {
    __m128i v[9];
};
QLN_SSE41 inline tNine LoadNine(const tDenoiseLines& l, size_t s, int P) {
    tNine n;
    const uint16_t* rows[3] = {l.a, l.m, l.c};
    for (int r = 0; r < 3; ++r) {
        n.v[3 * r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + s - P));
        n.v[3 * r + 1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + s));
        n.v[3 * r + 2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + s + P));
    }
    return n;
}
QLN_SSE41 inline __m128i Widen(__m128i v, bool high) { return _mm_cvtepu16_epi32(high ? _mm_srli_si128(v, 8) : v); }
QLN_SSE41 inline __m128i DenoiseCorrect(__m128i sum, __m128i centre);
QLN_SSE41 inline __m128i DenoiseHalf(const tNine& n, bool high) {
    __m128i sum = _mm_setzero_si128();
    for (const __m128i& v : n.v) sum = _mm_add_epi32(sum, Widen(v, high));
    return DenoiseCorrect(sum, Widen(n.v[4], high));
}
// The corrected centres of four samples from their neighbourhood sums.
QLN_SSE41 inline __m128i DenoiseCorrect(__m128i sum, __m128i centre) {
    const __m128i mean = _mm_srli_epi32(_mm_mullo_epi32(sum, _mm_set1_epi32(3640)), 15);
    const __m128i d = _mm_sub_epi32(centre, mean);
    const __m128i ad = _mm_abs_epi32(d);
    const __m128i t = _mm_add_epi32(d, _mm_add_epi32(d, d));
    const __m128i small = _mm_cmplt_epi32(ad, _mm_set1_epi32(513));
    const __m128i big = _mm_cmpgt_epi32(ad, _mm_set1_epi32(2048));
    __m128i corr = _mm_blendv_epi8(_mm_srai_epi32(t, 3), _mm_srai_epi32(t, 2), small);
    corr = _mm_andnot_si128(big, corr);
    return _mm_sub_epi32(centre, corr);
}
// Blocks of eight samples from P on, as many as the zone allows with its
// last max(P, 15) samples left to the plain form.
inline size_t Blocks(size_t count, int P) {
    const long q = static_cast<long>(count) - std::max(P, 15);
    if (q <= P) return 0;
    return static_cast<size_t>((q - P - 1) / 8 + 1);
}
QLN_SSE41 inline void SortV(__m128i& a, __m128i& b) {
    const __m128i lo = _mm_min_epu16(a, b);
    b = _mm_max_epu16(a, b);
    a = lo;
}
}  // namespace

namespace {
// DenoiseCorrect for eight samples at once in 16-bit lanes, from their means. Only where the
// centre and the mean lie at most 2048 apart is there a correction, and there
// their difference and three times it fit 16 bits; the corrected value,
// centre - floor(3 d / 4) or centre - floor(3 d / 8), lies between centre
// and mean, so it needs no clamping.
QLN_SSE41 inline __m128i DenoiseCorrect8(__m128i mean, __m128i centre) {
    const __m128i ad = _mm_or_si128(_mm_subs_epu16(centre, mean), _mm_subs_epu16(mean, centre));
    const __m128i small = _mm_cmpeq_epi16(_mm_min_epu16(ad, _mm_set1_epi16(512)), ad);
    const __m128i big = _mm_cmpeq_epi16(_mm_max_epu16(ad, _mm_set1_epi16(2049)), ad);
    const __m128i d = _mm_sub_epi16(centre, mean);
    const __m128i t = _mm_add_epi16(d, _mm_add_epi16(d, d));
    const __m128i corr = _mm_andnot_si128(big, _mm_blendv_epi8(_mm_srai_epi16(t, 3), _mm_srai_epi16(t, 2), small));
    return _mm_sub_epi16(centre, corr);
}
// Column sums of eight samples of the three rows, each sample split into its
// upper ten bits and its lower six so that even the sums of nine stay
// within 16 bits and the mean weights fit a multiply-add.
struct tColumns {
    __m128i hi, lo;
};
QLN_SSE41 inline tColumns Columns(const tDenoiseLines& l, size_t s) {
    const __m128i low = _mm_set1_epi16(0x3F);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.a + s));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.m + s));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.c + s));
    return {_mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(a, 6), _mm_srli_epi16(m, 6)), _mm_srli_epi16(c, 6)),
            _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_and_si128(m, low)), _mm_and_si128(c, low))};
}
// The blocks of a zone for a fixed sample distance P (1 ... 7): every
// block's column sums are formed once and shared with its neighbours; the
// sums are those of the nine-load form.
template <int P>
QLN_SSE41 void DenoiseBlocks(const tDenoiseLines& lines, size_t start, size_t blocks) {
    const tDenoiseLines l = lines;  // a copy no vector store can alias
    // mean = sum × 3640 >> 15 = sum × 455 >> 12, and sum × 455 = low sums ×
    // 455 + high sums × 455 × 64: one multiply-add
    const __m128i meanWeights = _mm_setr_epi16(455, 455 * 64, 455, 455 * 64, 455, 455 * 64, 455, 455 * 64);
    tColumns left = Columns(l, start - P), cur = Columns(l, start);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t s = start + 8 * b;
        const tColumns next = Columns(l, s + 8);
        if (b > 0) {
            left.hi = _mm_alignr_epi8(cur.hi, left.hi, 16 - 2 * P);
            left.lo = _mm_alignr_epi8(cur.lo, left.lo, 16 - 2 * P);
        }
        const __m128i sumHi = _mm_add_epi16(_mm_add_epi16(left.hi, cur.hi), _mm_alignr_epi8(next.hi, cur.hi, 2 * P));
        const __m128i sumLo = _mm_add_epi16(_mm_add_epi16(left.lo, cur.lo), _mm_alignr_epi8(next.lo, cur.lo, 2 * P));
        const __m128i mean0 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(sumLo, sumHi), meanWeights), 12);
        const __m128i mean1 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(sumLo, sumHi), meanWeights), 12);
        const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.m + s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l.out + s),
                         DenoiseCorrect8(_mm_packus_epi32(mean0, mean1), centre));
        left = cur;  // the next block's left neighbours come out of these two
        cur = next;
    }
}
}  // namespace

QLN_SSE41 void DenoiseZoneSSE41(const tDenoiseLines& l, size_t first, size_t count, int P) {
    const size_t blocks = Blocks(count, P);
    if (blocks == 0) return DenoiseZoneNormal(l, first, count, P);
    const size_t head = static_cast<size_t>(P), tail = head + 8 * blocks;
    DenoiseRangeNormal(l, first, first + count, first, first + head, P, false);
    DenoiseRangeNormal(l, first, first + count, first + tail, first + count, P, false);
    if (P == 1) return DenoiseBlocks<1>(l, first + head, blocks);
    if (P == 3) return DenoiseBlocks<3>(l, first + head, blocks);
    if (P == 4) return DenoiseBlocks<4>(l, first + head, blocks);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t s = first + head + 8 * b;
        const tNine n = LoadNine(l, s, P);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l.out + s), _mm_packus_epi32(DenoiseHalf(n, false), DenoiseHalf(n, true)));
    }
}

namespace {
// The three samples of each of eight columns (rows a, m, c), sorted.
struct tSorted {
    __m128i lo, mid, hi;
};
QLN_SSE41 inline tSorted SortedColumns(const tDenoiseLines& l, size_t s) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.a + s));
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.m + s));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.c + s));
    SortV(a, m);
    SortV(m, c);
    SortV(a, m);
    return {a, m, c};
}
// Each column of three is sorted once (and shared with the neighbouring
// blocks); the median of nine is then the median of (largest low, middle
// middle, smallest high) of the three columns.
template <int P>
QLN_SSE41 void MedianBlocks(const tDenoiseLines& lines, size_t start, size_t blocks) {
    const tDenoiseLines l = lines;  // a copy no vector store can alias
    tSorted left = SortedColumns(l, start - P), cur = SortedColumns(l, start);
    const size_t end = start + 8 * blocks;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t s = start + 8 * b;
        if (b % 4 == 0) {  // a cache line of each row every four blocks
            Prefetch(l.a, s, end);
            Prefetch(l.m, s, end);
            Prefetch(l.c, s, end);
            Prefetch(l.out, s, end);
        }
        const tSorted next = SortedColumns(l, s + 8);
        if (b > 0) {
            left.lo = _mm_alignr_epi8(cur.lo, left.lo, 16 - 2 * P);
            left.mid = _mm_alignr_epi8(cur.mid, left.mid, 16 - 2 * P);
            left.hi = _mm_alignr_epi8(cur.hi, left.hi, 16 - 2 * P);
        }
        const __m128i rLo = _mm_alignr_epi8(next.lo, cur.lo, 2 * P);
        const __m128i rMid = _mm_alignr_epi8(next.mid, cur.mid, 2 * P);
        const __m128i rHi = _mm_alignr_epi8(next.hi, cur.hi, 2 * P);
        const __m128i maxLo = _mm_max_epu16(_mm_max_epu16(left.lo, cur.lo), rLo);
        const __m128i minHi = _mm_min_epu16(_mm_min_epu16(left.hi, cur.hi), rHi);
        const __m128i medMid =
            _mm_max_epu16(_mm_min_epu16(left.mid, cur.mid), _mm_min_epu16(_mm_max_epu16(left.mid, cur.mid), rMid));
        const __m128i r = _mm_max_epu16(_mm_min_epu16(maxLo, medMid), _mm_min_epu16(_mm_max_epu16(maxLo, medMid), minHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l.out + s), r);
        left = cur;
        cur = next;
    }
}
}  // namespace

QLN_SSE41 void MedianZoneSSE41(const tDenoiseLines& l, size_t first, size_t count, int P) {
    const size_t blocks = Blocks(count, P);
    if (blocks == 0) return MedianZoneNormal(l, first, count, P);
    DenoiseRangeNormal(l, first, first + count, first, first + P, P, true);
    DenoiseRangeNormal(l, first, first + count, first + P + 8 * blocks, first + count, P, true);
    switch (P) {
    case 1: return MedianBlocks<1>(l, first + P, blocks);
    case 2: return MedianBlocks<2>(l, first + P, blocks);
    case 3: return MedianBlocks<3>(l, first + P, blocks);
    case 4: return MedianBlocks<4>(l, first + P, blocks);
    default:  // wider pixels: the plain form
        DenoiseRangeNormal(l, first, first + count, first + P, first + P + 8 * blocks, P, true);
    }
}

namespace {
QLN_AVX2 inline __m256i Load16(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
QLN_AVX2 inline void SortV16(__m256i& a, __m256i& b) {
    const __m256i lo = _mm256_min_epu16(a, b);
    b = _mm256_max_epu16(a, b);
    a = lo;
}
}  // namespace

namespace {
struct tSorted16 {
    __m256i lo, mid, hi;
};
QLN_AVX2 inline tSorted16 Sorted16(const tDenoiseLines& l, size_t s) {
    __m256i a = Load16(l.a + s), m = Load16(l.m + s), c = Load16(l.c + s);
    SortV16(a, m);
    SortV16(m, c);
    SortV16(a, m);
    return {a, m, c};
}
// For a block cur of columns s ... s + 15: its columns shifted by P to the
// left (s - P ...) out of joined = columns s - 8 ... s + 7, and to the right
// (s + P ...) out of joined = columns s + 8 ... s + 23.
template <int P>
QLN_AVX2 inline __m256i LeftOf(__m256i cur, __m256i joined) {
    return _mm256_alignr_epi8(cur, joined, 16 - 2 * P);
}
template <int P>
QLN_AVX2 inline __m256i RightOf(__m256i cur, __m256i joined) {
    return _mm256_alignr_epi8(joined, cur, 2 * P);
}
// The high half of a and the low half of b: columns s + 8 ... s + 23 for
// a at s and b at s + 16.
QLN_AVX2 inline __m256i Joined(__m256i a, __m256i b) { return _mm256_permute2x128_si256(a, b, 0x21); }
QLN_AVX2 inline __m256i Median3(__m256i a, __m256i b, __m256i c) {
    return _mm256_max_epu16(_mm256_min_epu16(a, b), _mm256_min_epu16(_mm256_max_epu16(a, b), c));
}
// Sixteen results a block, the sorted columns kept in registers and shared
// with the neighbouring blocks (their left and right neighbours shifted in
// with a lane join and a byte alignment).
template <int P>
QLN_AVX2 void MedianBlocks16(const tDenoiseLines& lines, size_t start, size_t blocks) {
    const tDenoiseLines l = lines;  // a copy no vector store can alias
    tSorted16 cur = Sorted16(l, start), left = Sorted16(l, start - P), joined{};
    const size_t end = start + 16 * blocks;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t s = start + 16 * b;
        if (b % 2 == 0) {  // a cache line of each row every two blocks
            Prefetch(l.a, s, end);
            Prefetch(l.m, s, end);
            Prefetch(l.c, s, end);
            Prefetch(l.out, s, end);
        }
        tSorted16 right, next{}, nextJoined{};
        if (b + 1 < blocks) {
            next = Sorted16(l, s + 16);
            nextJoined = {Joined(cur.lo, next.lo), Joined(cur.mid, next.mid), Joined(cur.hi, next.hi)};
            right = {RightOf<P>(cur.lo, nextJoined.lo), RightOf<P>(cur.mid, nextJoined.mid),
                     RightOf<P>(cur.hi, nextJoined.hi)};
        } else {
            right = Sorted16(l, s + P);
        }
        if (b > 0)
            left = {LeftOf<P>(cur.lo, joined.lo), LeftOf<P>(cur.mid, joined.mid), LeftOf<P>(cur.hi, joined.hi)};
        const __m256i maxLo = _mm256_max_epu16(_mm256_max_epu16(left.lo, cur.lo), right.lo);
        const __m256i minHi = _mm256_min_epu16(_mm256_min_epu16(left.hi, cur.hi), right.hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.out + s),
                            Median3(maxLo, Median3(left.mid, cur.mid, right.mid), minHi));
        cur = next;
        joined = nextJoined;
    }
}
}  // namespace

QLN_AVX2 void MedianZoneAVX2(const tDenoiseLines& lines, size_t first, size_t count, int P) {
    // Sixteen samples a step: pixels of up to four samples with the sorted
    // columns in registers; wider ones with the columns of a chunk (and of P
    // samples on either side) sorted once into small arrays that stay in the
    // first level cache, each result reading its three columns from there.
    constexpr size_t kChunk = 2048;
    constexpr int kMaxP = 8;
    if (P < 1 || P > kMaxP || count < 2 * static_cast<size_t>(P) + 16) return MedianZoneSSE41(lines, first, count, P);
    const tDenoiseLines l = lines;  // a copy no vector store can alias
    const size_t start = first + P, end = start + (count - 2 * P) / 16 * 16;
    DenoiseRangeNormal(l, first, first + count, first, start, P, true);
    DenoiseRangeNormal(l, first, first + count, end, first + count, P, true);
    const size_t blocks = (end - start) / 16;
    switch (P) {
    case 1: return MedianBlocks16<1>(l, start, blocks);
    case 2: return MedianBlocks16<2>(l, start, blocks);
    case 3: return MedianBlocks16<3>(l, start, blocks);
    case 4: return MedianBlocks16<4>(l, start, blocks);
    default: break;  // wider pixels: the columns of a chunk sorted into arrays
    }
    alignas(32) uint16_t lo[kChunk + 2 * kMaxP], mid[kChunk + 2 * kMaxP], hi[kChunk + 2 * kMaxP];
    for (size_t s0 = start; s0 < end; s0 += kChunk) {
        const size_t L = std::min(kChunk, end - s0), n = L + 2 * P, base = s0 - P;
        for (size_t k = 0; k < n; k += 16) {
            const size_t kk = std::min(k, n - 16);  // the last step may overlap the one before
            // the rows come from the outer caches: asked for a few chunks ahead
            // (a hint only; it never faults)
            constexpr size_t kAhead = 1536;
            _mm_prefetch(reinterpret_cast<const char*>(l.a + base + kk + kAhead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(l.m + base + kk + kAhead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(l.c + base + kk + kAhead), _MM_HINT_T0);
            __m256i a = Load16(l.a + base + kk), m = Load16(l.m + base + kk), c = Load16(l.c + base + kk);
            SortV16(a, m);
            SortV16(m, c);
            SortV16(a, m);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + kk), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + kk), m);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + kk), c);
        }
        for (size_t j = 0; j < L; j += 16) {
            const size_t r = j + 2 * P;
            const __m256i maxLo = _mm256_max_epu16(_mm256_max_epu16(Load16(lo + j), Load16(lo + j + P)), Load16(lo + r));
            const __m256i minHi = _mm256_min_epu16(_mm256_min_epu16(Load16(hi + j), Load16(hi + j + P)), Load16(hi + r));
            const __m256i mL = Load16(mid + j), mC = Load16(mid + j + P);
            const __m256i medMid = _mm256_max_epu16(_mm256_min_epu16(mL, mC),
                                                    _mm256_min_epu16(_mm256_max_epu16(mL, mC), Load16(mid + r)));
            const __m256i v = _mm256_max_epu16(_mm256_min_epu16(maxLo, medMid),
                                               _mm256_min_epu16(_mm256_max_epu16(maxLo, medMid), minHi));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(l.out + s0 + j), v);
        }
    }
}

bool HostHasAVX2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void MedianZoneBest(const tDenoiseLines& l, size_t first, size_t count, int P) {
    static const bool avx2 = HostHasAVX2();
    avx2 ? MedianZoneAVX2(l, first, count, P) : MedianZoneSSE41(l, first, count, P);
}

// ---------------------------------------------------------------- scaling
namespace {
QLN_SSE41 inline __m128i LoadMoved(const uint16_t* p) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(static_cast<short>(0x8000)));
}
// The factors of BlendShift16. A factor b that is a power of two multiplies
// by a shift (the same low 32 bits as the product).
struct tBlendShift {
    __m128i va, vb, sh, shB;
    bool withPrev, bShift;
};
QLN_SSE41 inline tBlendShift BlendShiftFactors(uint32_t a, uint32_t b, int shift) {
    int lb = 0;
    while (lb < 31 && (1u << lb) < b) ++lb;
    return {_mm_set1_epi32(static_cast<int>(a)), _mm_set1_epi32(static_cast<int>(b)), _mm_cvtsi32_si128(shift),
            _mm_cvtsi32_si128(lb), a != 0, b != 0 && (1u << lb) == b};
}
// Four results of BlendShift16 from four previous and current sums: the low
// 16 bits of each, in 32-bit lanes.
QLN_SSE41 inline __m128i BlendShiftValues(const tBlendShift& f, __m128i prev, __m128i cur) {
    const __m128i c = f.bShift ? _mm_sll_epi32(cur, f.shB) : _mm_mullo_epi32(cur, f.vb);
    const __m128i s = f.withPrev ? _mm_add_epi32(_mm_mullo_epi32(prev, f.va), c) : c;
    return _mm_and_si128(_mm_srl_epi32(s, f.sh), _mm_set1_epi32(0xFFFF));
}
QLN_SSE41 inline __m128i BlendShift4(const uint32_t* prev, const uint32_t* cur, const tBlendShift& f) {
    const __m128i p = f.withPrev ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev)) : _mm_setzero_si128();
    return BlendShiftValues(f, p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur)));
}
// The pair sums of four pairs of colour pixels (24 samples moved to
// -32768..32767, three vectors) side by side for the multiply-adds by ones:
// twelve sums in three vectors. Byte shuffles (-1 clears a byte).
QLN_SSE41 inline void ColourPairs(__m128i v0, __m128i v1, __m128i v2, __m128i pairs[3]) {
    const __m128i a0 = _mm_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, 12, 13, -1, -1);
    const __m128i a0b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3);
    const __m128i a1a = _mm_setr_epi8(14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i a1b = _mm_setr_epi8(-1, -1, 4, 5, 0, 1, 6, 7, 8, 9, 14, 15, 10, 11, -1, -1);
    const __m128i a1c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1);
    const __m128i a2b = _mm_setr_epi8(12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i a2c = _mm_setr_epi8(-1, -1, 2, 3, 4, 5, 10, 11, 6, 7, 12, 13, 8, 9, 14, 15);
    pairs[0] = _mm_or_si128(_mm_shuffle_epi8(v0, a0), _mm_shuffle_epi8(v1, a0b));
    pairs[1] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, a1a), _mm_shuffle_epi8(v1, a1b)), _mm_shuffle_epi8(v2, a1c));
    pairs[2] = _mm_or_si128(_mm_shuffle_epi8(v1, a2b), _mm_shuffle_epi8(v2, a2c));
}
}  // namespace

QLN_SSE41 void HalvePairs16SSE41(const uint16_t* line, uint32_t* acc, int whole, int P) {
    // Samples moved to -32768..32767 so that a signed multiply-add by ones
    // sums a pair of them; the move, 2 × 32768, is added back.
    const __m128i ones = _mm_set1_epi16(1), back = _mm_set1_epi32(65536);
    int e = 0;
    if (P == 1) {
        for (; e + 4 <= whole; e += 4) {
            __m128i* a = reinterpret_cast<__m128i*>(acc + e);
            const __m128i sums = _mm_add_epi32(_mm_madd_epi16(LoadMoved(line + 2 * e), ones), back);
            _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), sums));
        }
    } else if (P == 3) {
        // Four pairs of colour pixels (24 samples, three vectors) give twelve
        // sums; byte shuffles put the two samples of each sum side by side
        // (-1 clears a byte).
        for (; e + 4 <= whole; e += 4) {
            const uint16_t* src = line + 6 * static_cast<size_t>(e);
            __m128i pairs[3];
            ColourPairs(LoadMoved(src), LoadMoved(src + 8), LoadMoved(src + 16), pairs);
            for (int k = 0; k < 3; ++k) {
                __m128i* a = reinterpret_cast<__m128i*>(acc + 3 * static_cast<size_t>(e) + 4 * k);
                const __m128i sums = _mm_add_epi32(_mm_madd_epi16(pairs[k], ones), back);
                _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), sums));
            }
        }
    }
    HalvePairs16Normal(line + 2 * static_cast<size_t>(e) * P, acc + static_cast<size_t>(e) * P, whole - e, P);
}

QLN_SSE41 void BlendShift16SSE41(const uint32_t* prev, const uint32_t* cur, uint16_t* out, size_t n, uint32_t a,
                                 uint32_t b, int shift) {
    const tBlendShift f = BlendShiftFactors(a, b, shift);
    size_t k = 0;
    for (; k + 8 <= n; k += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packus_epi32(BlendShift4(prev + k, cur + k, f), BlendShift4(prev + k + 4, cur + k + 4, f)));
    BlendShift16Normal(prev + k, cur + k, out + k, n - k, a, b, shift);
}

namespace {
// The fused halving and output for one pixel size and one set of factors
// (known to the compiler, so that the loop holds no tests).
template <int P, bool WithPrev, bool BShift, bool Clear>
QLN_SSE41 int HalveBlendShiftBlocks(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole,
                                    const tBlendShift& factors) {
    const tBlendShift f = factors;
    const __m128i ones = _mm_set1_epi16(1), back = _mm_set1_epi32(65536), zero = _mm_setzero_si128();
    const __m128i mask = _mm_set1_epi32(0xFFFF);
    // Four sums at k: added to, stored, their outputs formed, the previous
    // sums cleared.
    const auto step = [&](size_t k, __m128i pairs) QLN_SSE41 {
        __m128i* c = reinterpret_cast<__m128i*>(cur + k);
        __m128i* p = reinterpret_cast<__m128i*>(prev + k);
        const __m128i sums = _mm_add_epi32(_mm_loadu_si128(c), _mm_add_epi32(_mm_madd_epi16(pairs, ones), back));
        _mm_storeu_si128(c, sums);
        __m128i v = BShift ? _mm_sll_epi32(sums, f.shB) : _mm_mullo_epi32(sums, f.vb);
        if (WithPrev) v = _mm_add_epi32(v, _mm_mullo_epi32(_mm_loadu_si128(p), f.va));
        if (Clear) _mm_storeu_si128(p, zero);
        return _mm_and_si128(_mm_srl_epi32(v, f.sh), mask);
    };
    int e = 0;
    for (; e + 8 <= whole; e += 8) {
        const uint16_t* src = line + 2 * P * static_cast<size_t>(e);
        const size_t k = static_cast<size_t>(P) * e;
        if constexpr (P == 1) {
            const __m128i lo = step(k, LoadMoved(src)), hi = step(k + 4, LoadMoved(src + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi32(lo, hi));
        } else {
            // eight pairs of colour pixels: 24 sums, three output vectors
            __m128i pairs[6];
            ColourPairs(LoadMoved(src), LoadMoved(src + 8), LoadMoved(src + 16), pairs);
            ColourPairs(LoadMoved(src + 24), LoadMoved(src + 32), LoadMoved(src + 40), pairs + 3);
            for (int q = 0; q < 3; ++q)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8 * q),
                                 _mm_packus_epi32(step(k + 8 * q, pairs[2 * q]), step(k + 8 * q + 4, pairs[2 * q + 1])));
        }
    }
    return e;
}
template <int P, bool WithPrev, bool BShift>
QLN_SSE41 int HalveBlendShiftClear(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole,
                                   const tBlendShift& f, bool clear) {
    return clear ? HalveBlendShiftBlocks<P, WithPrev, BShift, true>(line, cur, prev, out, whole, f)
                 : HalveBlendShiftBlocks<P, WithPrev, BShift, false>(line, cur, prev, out, whole, f);
}
template <int P>
QLN_SSE41 int HalveBlendShiftP(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole,
                               const tBlendShift& f, bool clear) {
    if (f.withPrev)
        return f.bShift ? HalveBlendShiftClear<P, true, true>(line, cur, prev, out, whole, f, clear)
                        : HalveBlendShiftClear<P, true, false>(line, cur, prev, out, whole, f, clear);
    return f.bShift ? HalveBlendShiftClear<P, false, true>(line, cur, prev, out, whole, f, clear)
                    : HalveBlendShiftClear<P, false, false>(line, cur, prev, out, whole, f, clear);
}
}  // namespace

QLN_SSE41 void HalveBlendShift16SSE41(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole,
                                      int P, uint32_t a, uint32_t b, int shift, bool clearPrev) {
    const tBlendShift f = BlendShiftFactors(a, b, shift);
    int e = 0;
    if (P == 1) e = HalveBlendShiftP<1>(line, cur, prev, out, whole, f, clearPrev);
    else if (P == 3) e = HalveBlendShiftP<3>(line, cur, prev, out, whole, f, clearPrev);
    const size_t done = static_cast<size_t>(e) * P;
    HalveBlendShift16Normal(line + 2 * done, cur + done, prev + done, out + done, whole - e, P, a, b, shift, clearPrev);
}

namespace {
QLN_AVX2 inline __m256i LoadMoved16(const uint16_t* p) {
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                            _mm256_set1_epi16(static_cast<short>(0x8000)));
}
// Vectors of two halves (a at bits 0-127, b above), moved to -32768..32767.
QLN_AVX2 inline __m256i HalvesMoved(const uint16_t* a, const uint16_t* b) {
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    return _mm256_xor_si256(v, _mm256_set1_epi16(static_cast<short>(0x8000)));
}
QLN_AVX2 inline __m256i Masks(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
// The pair sums of eight pairs of colour pixels (48 samples): 24 sums in
// three vectors of eight consecutive sums, each sum less 2 × 32768. The
// byte shuffles of ColourPairs, the two halves of a vector taking the shuffles
// of two neighbouring groups of four sums (-1 clears a byte).
struct tPairMasks {
    __m256i m[8];
};
QLN_AVX2 inline tPairMasks ColourPairMasks() {
    const __m128i a0 = _mm_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, 12, 13, -1, -1);
    const __m128i a0b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3);
    const __m128i a1a = _mm_setr_epi8(14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i a1b = _mm_setr_epi8(-1, -1, 4, 5, 0, 1, 6, 7, 8, 9, 14, 15, 10, 11, -1, -1);
    const __m128i a1c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1);
    const __m128i a2b = _mm_setr_epi8(12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i a2c = _mm_setr_epi8(-1, -1, 2, 3, 4, 5, 10, 11, 6, 7, 12, 13, 8, 9, 14, 15);
    const __m128i none = _mm_set1_epi8(-1);
    return {{Masks(a0, a1a), Masks(a0b, a1b), Masks(none, a1c), Masks(a2b, a0), Masks(a2c, a0b), Masks(a1a, a2b),
             Masks(a1b, a2c), Masks(a1c, none)}};
}
QLN_AVX2 inline void ColourPairSums8(const uint16_t* src, const tPairMasks& k, __m256i sums[3]) {
    const __m256i ones = _mm256_set1_epi16(1);
    // sums 0-7: groups 0 and 1 of the first four pairs (vectors 0, 1, 2)
    const __m256i p0 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(HalvesMoved(src, src), k.m[0]),
                                                       _mm256_shuffle_epi8(HalvesMoved(src + 8, src + 8), k.m[1])),
                                       _mm256_shuffle_epi8(HalvesMoved(src + 16, src + 16), k.m[2]));
    // sums 8-15: group 2 of the first four pairs, group 0 of the next four
    const __m256i p1 = _mm256_or_si256(_mm256_shuffle_epi8(HalvesMoved(src + 8, src + 24), k.m[3]),
                                       _mm256_shuffle_epi8(HalvesMoved(src + 16, src + 32), k.m[4]));
    // sums 16-23: groups 1 and 2 of the next four pairs (vectors 3, 4, 5)
    const __m256i p2 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(HalvesMoved(src + 24, src + 32), k.m[5]),
                                                       _mm256_shuffle_epi8(HalvesMoved(src + 32, src + 40), k.m[6])),
                                       _mm256_shuffle_epi8(HalvesMoved(src + 40, src + 40), k.m[7]));
    sums[0] = _mm256_madd_epi16(p0, ones);
    sums[1] = _mm256_madd_epi16(p1, ones);
    sums[2] = _mm256_madd_epi16(p2, ones);
}
// Eight consecutive pair sums of a line of P = 1 or 3 samples a pixel; the
// caller steps 8 pairs (P = 1) or 8 / 3 of a block of eight pairs (P = 3).
template <int P, typename F>
QLN_AVX2 inline int ForPairSums8(const uint16_t* line, int whole, F&& f) {
    const tPairMasks masks = ColourPairMasks();
    int e = 0;
    for (; e + 8 <= whole; e += 8) {
        const size_t k = static_cast<size_t>(P) * e;
        if constexpr (P == 1) {
            f(k, _mm256_madd_epi16(LoadMoved16(line + 2 * k), _mm256_set1_epi16(1)));
        } else {
            __m256i sums[3];
            ColourPairSums8(line + 2 * k, masks, sums);
            f(k, sums[0]);
            f(k + 8, sums[1]);
            f(k + 16, sums[2]);
        }
    }
    return e;
}
template <int P, bool Store>
QLN_AVX2 int HalvePairsAVX2Blocks(const uint16_t* line, uint32_t* acc, int whole) {
    const __m256i back = _mm256_set1_epi32(65536);
    return ForPairSums8<P>(line, whole, [&](size_t k, __m256i sums) QLN_AVX2 {
        __m256i* a = reinterpret_cast<__m256i*>(acc + k);
        const __m256i v = _mm256_add_epi32(sums, back);
        _mm256_storeu_si256(a, Store ? v : _mm256_add_epi32(_mm256_loadu_si256(a), v));
    });
}
template <int P, bool WithPrev, bool BShift, bool Clear>
QLN_AVX2 int HalveBlendShiftAVX2Blocks(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole,
                                       uint32_t a, uint32_t b, int shift, int shiftB) {
    const __m256i back = _mm256_set1_epi32(65536), mask = _mm256_set1_epi32(0xFFFF), zero = _mm256_setzero_si256();
    const __m256i va = _mm256_set1_epi32(static_cast<int>(a)), vb = _mm256_set1_epi32(static_cast<int>(b));
    const __m128i sh = _mm_cvtsi32_si128(shift), shB = _mm_cvtsi32_si128(shiftB);
    return ForPairSums8<P>(line, whole, [&](size_t k, __m256i pairSums) QLN_AVX2 {
        __m256i* c = reinterpret_cast<__m256i*>(cur + k);
        __m256i* p = reinterpret_cast<__m256i*>(prev + k);
        const __m256i sums = _mm256_add_epi32(_mm256_loadu_si256(c), _mm256_add_epi32(pairSums, back));
        _mm256_storeu_si256(c, sums);
        __m256i v = BShift ? _mm256_sll_epi32(sums, shB) : _mm256_mullo_epi32(sums, vb);
        if (WithPrev) v = _mm256_add_epi32(v, _mm256_mullo_epi32(_mm256_loadu_si256(p), va));
        if (Clear) _mm256_storeu_si256(p, zero);
        const __m256i r = _mm256_and_si256(_mm256_srl_epi32(v, sh), mask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    });
}
template <int P>
QLN_AVX2 int HalveBlendShiftAVX2P(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole,
                                  uint32_t a, uint32_t b, int shift, bool clear) {
    int lb = 0;
    while (lb < 31 && (1u << lb) < b) ++lb;
    const bool bShift = b != 0 && (1u << lb) == b;
#define QLN_HALVE_BLEND(W, S, C) HalveBlendShiftAVX2Blocks<P, W, S, C>(line, cur, prev, out, whole, a, b, shift, lb)
    if (a != 0) {
        if (bShift) return clear ? QLN_HALVE_BLEND(true, true, true) : QLN_HALVE_BLEND(true, true, false);
        return clear ? QLN_HALVE_BLEND(true, false, true) : QLN_HALVE_BLEND(true, false, false);
    }
    if (bShift) return clear ? QLN_HALVE_BLEND(false, true, true) : QLN_HALVE_BLEND(false, true, false);
    return clear ? QLN_HALVE_BLEND(false, false, true) : QLN_HALVE_BLEND(false, false, false);
#undef QLN_HALVE_BLEND
}
}  // namespace

QLN_AVX2 void HalvePairs16AVX2(const uint16_t* line, uint32_t* acc, int whole, int P, bool sumsClear) {
    int e = 0;
    if (P == 1) e = sumsClear ? HalvePairsAVX2Blocks<1, true>(line, acc, whole) : HalvePairsAVX2Blocks<1, false>(line, acc, whole);
    else if (P == 3)
        e = sumsClear ? HalvePairsAVX2Blocks<3, true>(line, acc, whole) : HalvePairsAVX2Blocks<3, false>(line, acc, whole);
    const size_t done = static_cast<size_t>(e) * P;
    if (sumsClear) std::fill(acc + done, acc + static_cast<size_t>(std::max(whole, 0)) * P, 0u);  // the rest adds
    HalvePairs16SSE41(line + 2 * done, acc + done, whole - e, P);
}

QLN_AVX2 void HalveBlendShift16AVX2(const uint16_t* line, uint32_t* cur, uint32_t* prev, uint16_t* out, int whole,
                                    int P, uint32_t a, uint32_t b, int shift, bool clearPrev) {
    int e = 0;
    if (P == 1) e = HalveBlendShiftAVX2P<1>(line, cur, prev, out, whole, a, b, shift, clearPrev);
    else if (P == 3) e = HalveBlendShiftAVX2P<3>(line, cur, prev, out, whole, a, b, shift, clearPrev);
    const size_t done = static_cast<size_t>(e) * P;
    HalveBlendShift16SSE41(line + 2 * done, cur + done, prev + done, out + done, whole - e, P, a, b, shift, clearPrev);
}

// The four samples of a block are summed as two pair sums (the signed
// multiply-adds by ones of samples moved to -32768..32767); the moves,
// 4 × 32768, are added back before the sum is divided by 4.
QLN_SSE41 void HalveLines16SSE41(const uint16_t* first, const uint16_t* second, uint16_t* out, int whole, int P) {
    const __m128i ones = _mm_set1_epi16(1), back = _mm_set1_epi32(131072);
    const auto mean = [&](__m128i a, __m128i b) QLN_SSE41 {
        return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(a, ones), _mm_madd_epi16(b, ones)), back), 2);
    };
    int e = 0;
    if (P == 1) {
        for (; e + 8 <= whole; e += 8) {
            const size_t k = 2 * static_cast<size_t>(e);
            const __m128i lo = mean(LoadMoved(first + k), LoadMoved(second + k));
            const __m128i hi = mean(LoadMoved(first + k + 8), LoadMoved(second + k + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), _mm_packus_epi32(lo, hi));
        }
    } else if (P == 3) {
        for (; e + 8 <= whole; e += 8) {
            const size_t k = 6 * static_cast<size_t>(e);
            __m128i a[6], b[6];
            ColourPairs(LoadMoved(first + k), LoadMoved(first + k + 8), LoadMoved(first + k + 16), a);
            ColourPairs(LoadMoved(first + k + 24), LoadMoved(first + k + 32), LoadMoved(first + k + 40), a + 3);
            ColourPairs(LoadMoved(second + k), LoadMoved(second + k + 8), LoadMoved(second + k + 16), b);
            ColourPairs(LoadMoved(second + k + 24), LoadMoved(second + k + 32), LoadMoved(second + k + 40), b + 3);
            // sums 0-3, 4-7, 8-11 of the first four pairs, then of the next four
            __m128i m[6];
            for (int q = 0; q < 6; ++q) m[q] = mean(a[q], b[q]);
            uint16_t* o = out + 3 * static_cast<size_t>(e);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi32(m[0], m[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_packus_epi32(m[2], m[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_packus_epi32(m[4], m[5]));
        }
    }
    const size_t done = static_cast<size_t>(e) * P;
    HalveLines16Normal(first + 2 * done, second + 2 * done, out + done, whole - e, P);
}

#define QLN_AVX512 __attribute__((target("avx512f,avx512bw")))

bool HostHasAVX512BW() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

namespace {
// The word permutes of a step: 64 samples (two vectors) from sample 2 P e on
// hold the two samples of 32 blocks of grey pixels, or of 30 blocks of colour
// pixels (ten pixel pairs; the last four samples are read, not used).
struct tPairPermutes {
    __m512i left, right;
    int blocks;  // output samples a step
};
QLN_AVX512 inline tPairPermutes PairPermutes(int P) {
    alignas(64) int16_t left[32] = {}, right[32] = {};
    const int blocks = P == 1 ? 32 : 30;
    for (int j = 0; j < blocks; ++j) {
        const int e = j / P, s = j % P;
        left[j] = static_cast<int16_t>(2 * P * e + s);
        right[j] = static_cast<int16_t>(2 * P * e + P + s);
    }
    return {_mm512_load_si512(left), _mm512_load_si512(right), blocks};
}
// The floored means of the pairs of a step and their differences (bit 0 of
// a difference: the pair's sum is odd).
struct tPairMeans {
    __m512i mean, diff;
};
QLN_AVX512 inline tPairMeans PairMeans(const uint16_t* src, const tPairPermutes& k) {
    // the line is read once, from far away: ask for it a kilobyte early
    _mm_prefetch(reinterpret_cast<const char*>(src + 512), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(src + 544), _MM_HINT_T0);
    const __m512i v0 = _mm512_loadu_si512(src), v1 = _mm512_loadu_si512(src + 32);
    const __m512i l = _mm512_permutex2var_epi16(v0, k.left, v1), r = _mm512_permutex2var_epi16(v0, k.right, v1);
    const __m512i d = _mm512_xor_si512(l, r);
    return {_mm512_add_epi16(_mm512_and_si512(l, r), _mm512_srli_epi16(d, 1)), d};
}
// The last step starts at a pair e with 2 P e + 64 <= 2 P whole (it reads 64
// samples).
inline bool StepFits(int e, int P, int whole) { return 2 * P * e + 64 <= 2 * P * whole; }
// Block o of a line lies in parity word o / blocks, bit o % blocks.
inline int BlocksPerWord(int P) { return P == 1 ? 32 : 30; }
}  // namespace

size_t PairParityWords(int whole, int P) {
    return static_cast<size_t>(std::max(whole, 0)) * P / BlocksPerWord(P) + 1;
}

QLN_AVX512 void KeepPairs16AVX512(const uint16_t* first, uint16_t* mean, uint32_t* odd, int whole, int P) {
    int e = 0;
    if (P == 1 || P == 3) {
        const tPairPermutes k = PairPermutes(P);
        const __m512i one = _mm512_set1_epi16(1);
        const uint32_t used = k.blocks == 32 ? 0xFFFFFFFFu : (1u << k.blocks) - 1;
        for (size_t w = 0; StepFits(e, P, whole); e += k.blocks / P, ++w) {  // w: the step's parity word
            const size_t o = static_cast<size_t>(P) * e;
            const tPairMeans m = PairMeans(first + 2 * o, k);
            _mm512_storeu_si512(mean + o, m.mean);
            odd[w] = _mm512_test_epi16_mask(m.diff, one) & used;
        }
    }
    const size_t o0 = static_cast<size_t>(P) * e, end = static_cast<size_t>(P) * std::max(whole, 0);
    const int per = BlocksPerWord(P);
    if (o0 < end) odd[o0 / per] = 0;  // the rest starts a word
    for (size_t o = o0; o < end; ++o) {
        const size_t i = 2 * o - o % P;  // the pair's first sample
        mean[o] = static_cast<uint16_t>((static_cast<uint32_t>(first[i]) + first[i + P]) >> 1);
        odd[o / per] |= ((first[i] ^ first[i + P]) & 1u) << (o % per);
    }
}

QLN_AVX512 void HalveWithKept16AVX512(const uint16_t* second, const uint16_t* mean, const uint32_t* odd, uint16_t* out,
                                      int whole, int P) {
    int e = 0;
    if (P == 1 || P == 3) {
        const tPairPermutes k = PairPermutes(P);
        const __mmask32 keep = k.blocks == 32 ? 0xFFFFFFFFu : (1u << k.blocks) - 1;
        const __m512i one = _mm512_set1_epi16(1);
        for (size_t w = 0; StepFits(e, P, whole); e += k.blocks / P, ++w) {  // w: the step's parity word
            const size_t o = static_cast<size_t>(P) * e;
            const tPairMeans m = PairMeans(second + 2 * o, k);
            const __m512i u = _mm512_loadu_si512(mean + o);
            // floor((2u + du + 2w + dw) / 4) = floor((u + w + (du & dw)) / 2):
            // the floored mean of u and w, one more where u + w is odd and
            // both pair sums are
            const __m512i x = _mm512_xor_si512(u, m.mean);
            const __m512i carry = _mm512_ternarylogic_epi32(x, m.diff, one, 0x80);  // x & dw & 1
            const __m512i base = _mm512_add_epi16(_mm512_and_si512(u, m.mean), _mm512_srli_epi16(x, 1));
            // the carry counts where the kept pair's sum is odd too
            const __m512i res = _mm512_mask_add_epi16(base, static_cast<__mmask32>(odd[w]), base, carry);
            _mm512_mask_storeu_epi16(out + o, keep, res);
        }
    }
    const int per = BlocksPerWord(P);
    for (size_t o = static_cast<size_t>(P) * e; o < static_cast<size_t>(P) * std::max(whole, 0); ++o) {
        const size_t i = 2 * o - o % P;
        const uint32_t kept = 2u * mean[o] + ((odd[o / per] >> (o % per)) & 1u);
        out[o] = static_cast<uint16_t>((kept + second[i] + second[i + P]) >> 2);
    }
}

// ---------------------------------------------------------------- grey
namespace {
// Eight grey values from eight R, G and B samples of 16 bits: the weighted
// sum is formed with signed multiply-adds on samples moved to -32768..32767
// (the move is added back as part of the constant), then divided by 10000
// exactly: q = (s × 0xD1B71759) >> 45 holds for every s below 2^32.
QLN_SSE41 inline __m128i Grey8(__m128i r, __m128i g, __m128i b) {
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    r = _mm_xor_si128(r, flip);
    g = _mm_xor_si128(g, flip);
    b = _mm_xor_si128(b, flip);
    const __m128i wRG = _mm_setr_epi16(2989, 5870, 2989, 5870, 2989, 5870, 2989, 5870);
    const __m128i wB = _mm_setr_epi16(1140, 0, 1140, 0, 1140, 0, 1140, 0);
    const __m128i bias = _mm_set1_epi32(32768 * 9999 + 5000);
    const __m128i magic = _mm_set1_epi32(static_cast<int>(0xD1B71759u));
    const __m128i z = _mm_setzero_si128();
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i rg = h ? _mm_unpackhi_epi16(r, g) : _mm_unpacklo_epi16(r, g);
        const __m128i bz = h ? _mm_unpackhi_epi16(b, z) : _mm_unpacklo_epi16(b, z);
        const __m128i s = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg, wRG), _mm_madd_epi16(bz, wB)), bias);
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(s, magic), 45);
        const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(s, 32), magic), 45);
        half[h] = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    }
    return _mm_packus_epi32(half[0], half[1]);
}
}  // namespace

QLN_SSE41 void Rgb2Grey16SSE41(std::span<const uint16_t> rgb, std::span<uint16_t> grey) {
    const size_t n = std::min(rgb.size() / 3, grey.size());
    // Byte shuffles taking eight interleaved pixels (three vectors) straight
    // to the multiply-add pairs: (R, G) of pixels 0-3 and 4-7, and B of the
    // same pixels beside a zero lane (-1 clears a byte).
    const __m128i rgLo0 = _mm_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, -1, -1, -1, -1);
    const __m128i rgLo1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5);
    const __m128i rgHi1 = _mm_setr_epi8(8, 9, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rgHi2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 6, 7, 10, 11, 12, 13);
    const __m128i bLo0 = _mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bLo1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, -1, 6, 7, -1, -1);
    const __m128i bHi1 = _mm_setr_epi8(12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bHi2 = _mm_setr_epi8(-1, -1, -1, -1, 2, 3, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i wRG = _mm_setr_epi16(2989, 5870, 2989, 5870, 2989, 5870, 2989, 5870);
    const __m128i wB = _mm_setr_epi16(1140, 0, 1140, 0, 1140, 0, 1140, 0);
    const __m128i bias = _mm_set1_epi32(32768 * 9999 + 5000);
    const __m128i magic = _mm_set1_epi32(static_cast<int>(0xD1B71759u));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i* src = reinterpret_cast<const __m128i*>(rgb.data() + 3 * i);
        // samples moved to -32768..32767 for the signed multiply-adds
        const __m128i v0 = _mm_xor_si128(_mm_loadu_si128(src), flip);
        const __m128i v1 = _mm_xor_si128(_mm_loadu_si128(src + 1), flip);
        const __m128i v2 = _mm_xor_si128(_mm_loadu_si128(src + 2), flip);
        const __m128i rg[2] = {_mm_or_si128(_mm_shuffle_epi8(v0, rgLo0), _mm_shuffle_epi8(v1, rgLo1)),
                               _mm_or_si128(_mm_shuffle_epi8(v1, rgHi1), _mm_shuffle_epi8(v2, rgHi2))};
        const __m128i bz[2] = {_mm_or_si128(_mm_shuffle_epi8(v0, bLo0), _mm_shuffle_epi8(v1, bLo1)),
                               _mm_or_si128(_mm_shuffle_epi8(v1, bHi1), _mm_shuffle_epi8(v2, bHi2))};
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i s = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg[h], wRG), _mm_madd_epi16(bz[h], wB)), bias);
            // even lanes: quotient at bit 0 of each 64-bit product >> 45;
            // odd lanes: the same quotient at bit 32 of the product >> 13
            const __m128i even = _mm_srli_epi64(_mm_mul_epu32(s, magic), 45);
            const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(s, 32), magic), 13);
            half[h] = _mm_blend_epi16(even, odd, 0xCC);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey.data() + i), _mm_packus_epi32(half[0], half[1]));
    }
    Rgb2GreyNormal<uint16_t>(rgb.subspan(3 * i, 3 * (n - i)), grey.subspan(i, n - i));
}

namespace {
// A vector of two halves: a at bits 0-127, b at bits 128-255.
QLN_AVX2 inline __m256i LoadHalves(const uint16_t* a, const uint16_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}
QLN_AVX2 inline __m256i Twice(__m128i v) { return _mm256_broadcastsi128_si256(v); }
}  // namespace

QLN_AVX2 void Rgb2Grey16AVX2(std::span<const uint16_t> rgb, std::span<uint16_t> grey) {
    const size_t n = std::min(rgb.size() / 3, grey.size());
    // The SSE4.1 steps on two groups of eight pixels at once: pixels 0-7 in
    // the low halves of the vectors, 8-15 in the high halves (the byte
    // shuffles, multiply-adds and packs work within each half).
    const __m256i rgLo0 = Twice(_mm_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, -1, -1, -1, -1));
    const __m256i rgLo1 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5));
    const __m256i rgHi1 = Twice(_mm_setr_epi8(8, 9, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i rgHi2 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 6, 7, 10, 11, 12, 13));
    const __m256i bLo0 = Twice(_mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i bLo1 = Twice(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, -1, 6, 7, -1, -1));
    const __m256i bHi1 = Twice(_mm_setr_epi8(12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i bHi2 = Twice(_mm_setr_epi8(-1, -1, -1, -1, 2, 3, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1));
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i wRG = Twice(_mm_setr_epi16(2989, 5870, 2989, 5870, 2989, 5870, 2989, 5870));
    const __m256i wB = Twice(_mm_setr_epi16(1140, 0, 1140, 0, 1140, 0, 1140, 0));
    const __m256i bias = _mm256_set1_epi32(32768 * 9999 + 5000);
    const __m256i magic = _mm256_set1_epi32(static_cast<int>(0xD1B71759u));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint16_t* src = rgb.data() + 3 * i;
        const __m256i v0 = _mm256_xor_si256(LoadHalves(src, src + 24), flip);
        const __m256i v1 = _mm256_xor_si256(LoadHalves(src + 8, src + 32), flip);
        const __m256i v2 = _mm256_xor_si256(LoadHalves(src + 16, src + 40), flip);
        const __m256i rg[2] = {_mm256_or_si256(_mm256_shuffle_epi8(v0, rgLo0), _mm256_shuffle_epi8(v1, rgLo1)),
                               _mm256_or_si256(_mm256_shuffle_epi8(v1, rgHi1), _mm256_shuffle_epi8(v2, rgHi2))};
        const __m256i bz[2] = {_mm256_or_si256(_mm256_shuffle_epi8(v0, bLo0), _mm256_shuffle_epi8(v1, bLo1)),
                               _mm256_or_si256(_mm256_shuffle_epi8(v1, bHi1), _mm256_shuffle_epi8(v2, bHi2))};
        __m256i half[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i s =
                _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg[h], wRG), _mm256_madd_epi16(bz[h], wB)), bias);
            const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(s, magic), 45);
            const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(s, 32), magic), 13);
            half[h] = _mm256_blend_epi16(even, odd, 0xCC);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey.data() + i), _mm256_packus_epi32(half[0], half[1]));
    }
    Rgb2Grey16SSE41(rgb.subspan(3 * i), grey.subspan(i));
}

QLN_SSE41 void Rgb2Grey8SSE41(std::span<const uint8_t> rgb, std::span<uint8_t> grey) {
    const size_t n = std::min(rgb.size() / 3, grey.size());
    // gathers the R, G and B bytes of sixteen interleaved pixels
    const __m128i r0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    const __m128i z = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i* src = reinterpret_cast<const __m128i*>(rgb.data() + 3 * i);
        const __m128i v0 = _mm_loadu_si128(src), v1 = _mm_loadu_si128(src + 1), v2 = _mm_loadu_si128(src + 2);
        const __m128i r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, r0), _mm_shuffle_epi8(v1, r1)),
                                       _mm_shuffle_epi8(v2, r2));
        const __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, g0), _mm_shuffle_epi8(v1, g1)),
                                       _mm_shuffle_epi8(v2, g2));
        const __m128i b = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, b0), _mm_shuffle_epi8(v1, b1)),
                                       _mm_shuffle_epi8(v2, b2));
        const __m128i lo = Grey8(_mm_unpacklo_epi8(r, z), _mm_unpacklo_epi8(g, z), _mm_unpacklo_epi8(b, z));
        const __m128i hi = Grey8(_mm_unpackhi_epi8(r, z), _mm_unpackhi_epi8(g, z), _mm_unpackhi_epi8(b, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey.data() + i), _mm_packus_epi16(lo, hi));
    }
    Rgb2GreyNormal<uint8_t>(rgb.subspan(3 * i, 3 * (n - i)), grey.subspan(i, n - i));
}

}  // namespace pipral::kernels

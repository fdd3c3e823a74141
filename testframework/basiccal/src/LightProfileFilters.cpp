// Filters of the area-scan pictures before their light profiles are computed:
// the simulated bad pixel pattern, the black and white scratch removal, the
// dust reduction into a sum buffer, and the picture column fill.
#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>
#endif

#include "LightProfileCommon.h"
#include "scanner/CScanner.h"

using namespace lightprofile;

namespace {

// Column histograms of a picture, built row by row over blocks of columns so
// that the table of one block stays in the cache.
class ColumnHistograms {
public:
    static constexpr int64_t kBlock = 512;

    explicit ColumnHistograms(const CPicture& pic)
        : m_pic(pic), m_n(static_cast<int64_t>(pic.m_iWidth) * Channels(pic)), m_table(kBlock * 256), m_min(kBlock),
          m_max(kBlock)
    {
    }
    int64_t Elements() const { return m_n; }
    // Histograms of the columns [from, from + kBlock) (clipped to the line).
    void Build(int64_t from)
    {
        m_from = from;
        const int64_t to = std::min(m_n, from + kBlock);
        std::fill(m_table.begin(), m_table.end(), 0u);
        std::fill(m_min.begin(), m_min.end(), uint8_t{255});
        std::fill(m_max.begin(), m_max.end(), uint8_t{0});
        const int64_t count = to - from;
        for (int y = 0; y < m_pic.m_iHeight; ++y) {
            const uint8_t* line = m_pic.m_Buffer + y * m_n + from;
            uint32_t* t = m_table.data();
            for (int64_t i = 0; i < count; ++i)
                ++t[i * 256 + line[i]];
            uint8_t* mn = m_min.data();
            uint8_t* mx = m_max.data();
            for (int64_t i = 0; i < count; ++i) {
                mn[i] = std::min(mn[i], line[i]);
                mx[i] = std::max(mx[i], line[i]);
            }
        }
    }
    const uint32_t* Of(int64_t e) const { return m_table.data() + (e - m_from) * 256; }
    // The lowest and highest byte of column e.
    uint8_t Min(int64_t e) const { return m_min[static_cast<size_t>(e - m_from)]; }
    uint8_t Max(int64_t e) const { return m_max[static_cast<size_t>(e - m_from)]; }

private:
    const CPicture& m_pic;
    int64_t m_n;
    int64_t m_from = 0;
    std::vector<uint32_t> m_table;
    std::vector<uint8_t> m_min;
    std::vector<uint8_t> m_max;
};

// The band kept in each column of a block, or the column's missing mark.
struct Band {
    uint8_t lo = 0;
    uint8_t hi = 255;
    bool missing = false;
};

// Applies the bands of columns [from, from + bands.size()) row by row: bytes
// outside their band become `removed`; a missing column gets only its first
// line's byte marked.
void ApplyBands(CPicture& pic, int64_t n, int64_t from, const std::vector<Band>& bands, uint8_t removed)
{
    const int64_t count = static_cast<int64_t>(bands.size());
    for (int y = 0; y < pic.m_iHeight; ++y) {
        uint8_t* line = pic.m_Buffer + y * n + from;
        for (int64_t i = 0; i < count; ++i) {
            const Band& band = bands[static_cast<size_t>(i)];
            if (band.missing)
                continue;
            const uint8_t b = line[i];
            line[i] = (b < band.lo || b > band.hi) ? removed : b;
        }
    }
    for (int64_t i = 0; i < count; ++i)
        if (bands[static_cast<size_t>(i)].missing)
            pic.m_Buffer[from + i] = removed;
}

// The scratch removal of both area kinds: `band` finds a column's band from
// its histogram and tells whether the column has enough bytes in it.
template <typename FindBand>
int32_t RemoveScratches(CPicture& pic, uint8_t removed, FindBand band)
{
    ColumnHistograms histograms(pic);
    const int64_t n = histograms.Elements();
    int32_t missing = 0;
    std::vector<Band> bands;
    for (int64_t block = 0; block < n; block += ColumnHistograms::kBlock) {
        histograms.Build(block);
        const int64_t end = std::min(n, block + ColumnHistograms::kBlock);
        bands.assign(static_cast<size_t>(end - block), Band{});
        for (int64_t e = block; e < end; ++e) {
            Band& b = bands[static_cast<size_t>(e - block)];
            b = band(histograms, e);
            missing += b.missing ? 1 : 0;
        }
        ApplyBands(pic, n, block, bands, removed);
    }
    return missing;
}

// X = 2v - l - r - 2|l - r| over one channel: the dust test v - (l + r) / 2
// - |l - r| > T is X > 2T, and for an integer X that is X > floor(2T).
inline int DustExcess(int v, int l, int r)
{
    const int d = l - r;
    return 2 * v - l - r - 2 * (d < 0 ? -d : d);
}

// The forms of the dust reduction's middle: plain, SSE2, SSE4.1 and AVX2.
enum DustForm : int { kDustPlain = 0, kDustSse2 = 1, kDustSse41 = 2, kDustAvx2 = 3 };

int BestDustForm()
{
#if defined(__SSE2__)
    if (__builtin_cpu_supports("avx2"))
        return kDustAvx2;
    if (__builtin_cpu_supports("sse4.1"))
        return kDustSse41;
    if (__builtin_cpu_supports("sse2"))
        return kDustSse2;
#endif
    return kDustPlain;
}

// The form in use; -1: the best the processor has.
int g_dustForm = -1;

int CurrentDustForm()
{
    static const int best = BestDustForm();
    return g_dustForm < 0 ? best : std::min(g_dustForm, best);
}

// Flags of the dust test at distances D and 2D for len elements from v:
// the plain form.
void DustFlagsPlain(const uint8_t* v, int len, int64_t D, int thr, uint8_t* fD, uint8_t* f2)
{
    const uint8_t* vlD = v - D;
    const uint8_t* vrD = v + D;
    const uint8_t* vl2 = v - 2 * D;
    const uint8_t* vr2 = v + 2 * D;
    for (int i = 0; i < len; ++i) {
        fD[i] = static_cast<uint8_t>(DustExcess(v[i], vlD[i], vrD[i]) > thr);
        f2[i] = static_cast<uint8_t>(DustExcess(v[i], vl2[i], vr2[i]) > thr);
    }
}

#if defined(__SSE2__)
// X = 2v - l - r - 2|l - r| in 16-bit lanes, compared with thr: 0xFF/0x00 bytes.
__attribute__((target("sse2"))) inline __m128i DustFlags16(__m128i v, __m128i l, __m128i r, __m128i thr)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(l, r), _mm_subs_epu8(r, l));
    // The halves are unpacked here and handed over as values: an intrinsic
    // has no address (gcc defines none out of line at -O0).
    auto half = [&](__m128i v16, __m128i l16, __m128i r16, __m128i d16) {
        const __m128i x = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(v16, v16), _mm_add_epi16(l16, r16)),
                                        _mm_add_epi16(d16, d16));
        return _mm_cmpgt_epi16(x, thr);
    };
    const __m128i low = half(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero),
                             _mm_unpacklo_epi8(diff, zero));
    const __m128i high = half(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero),
                              _mm_unpackhi_epi8(diff, zero));
    return _mm_packs_epi16(low, high);
}

// Floor of (a + b) / 2 per byte.
__attribute__((target("sse2"))) inline __m128i FloorMean(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The same flags in bytes, for a threshold of 0 to 255: with hi and lo the
// larger and the smaller neighbour and d = hi - lo, X = 2 (v - hi) - d, so
// X > thr needs v > hi, and then it is v - hi > floor((d + thr) / 2).
__attribute__((target("sse2"))) inline __m128i DustFlags8(__m128i v, __m128i l, __m128i r, __m128i thr)
{
    const __m128i hi = _mm_max_epu8(l, r);
    const __m128i d = _mm_sub_epi8(hi, _mm_min_epu8(l, r));
    const __m128i above = _mm_subs_epu8(v, hi);
    const __m128i bound = FloorMean(d, thr);
    const __m128i clean = _mm_cmpeq_epi8(_mm_subs_epu8(above, bound), _mm_setzero_si128());
    return _mm_xor_si128(clean, _mm_set1_epi8(-1));
}

// The five bytes a dust test of sixteen elements reads: the elements and
// their neighbours at D and 2D on either side.
struct DustLoads {
    __m128i c, lD, rD, l2, r2;
};

__attribute__((target("sse2"))) inline DustLoads LoadDust(const uint8_t* v, int64_t i, int64_t D)
{
    auto at = [&](int64_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + k)); };
    return DustLoads{at(0), at(-D), at(D), at(-2 * D), at(2 * D)};
}

// 0xFF where an element of a block of sixteen is channel k of its pixel, for
// the three phases a block can start with (block b of a run that starts on a
// pixel starts with channel b mod 3, as 16 = 1 mod 3).
struct PhaseMasks {
    alignas(16) uint8_t m[3][3][16];
};
constexpr PhaseMasks MakePhaseMasks()
{
    PhaseMasks masks{};
    for (int phase = 0; phase < 3; ++phase)
        for (int j = 0; j < 16; ++j)
            masks.m[phase][(phase + j) % 3][j] = 0xFF;
    return masks;
}
constexpr PhaseMasks kPhaseMasks = MakePhaseMasks();

// A pixel's flag for each element of the current block: any of its
// channels' flags. The flags of the elements around the block come from the
// blocks before and after it.
__attribute__((target("sse2"))) inline __m128i JoinPixel(__m128i prev, __m128i cur, __m128i next, int phase)
{
    const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPhaseMasks.m[phase][0]));
    const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPhaseMasks.m[phase][1]));
    const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPhaseMasks.m[phase][2]));
    const __m128i before1 = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(prev, 15));
    const __m128i before2 = _mm_or_si128(_mm_slli_si128(cur, 2), _mm_srli_si128(prev, 14));
    const __m128i after1 = _mm_or_si128(_mm_srli_si128(cur, 1), _mm_slli_si128(next, 15));
    const __m128i after2 = _mm_or_si128(_mm_srli_si128(cur, 2), _mm_slli_si128(next, 14));
    const __m128i any0 = _mm_or_si128(cur, _mm_or_si128(after1, after2));
    const __m128i any1 = _mm_or_si128(before1, _mm_or_si128(cur, after1));
    const __m128i any2 = _mm_or_si128(before2, _mm_or_si128(before1, cur));
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(m0, any0), _mm_and_si128(m1, any1)), _mm_and_si128(m2, any2));
}

// The dust reduction of len elements from v in one pass, sixteen at a time:
// the tests of the next block are made while the current one is joined and
// added, so every byte is loaded once per distance. The chosen bytes go into
// 16-bit sums (the caller moves them on before 257 lines). Runs while the
// next block lies inside; returns the count of elements done (the caller
// does the rest).
template <bool Rgb, bool Bytes>
__attribute__((target("sse2"))) int64_t DustFusedSse2(const uint8_t* v, int64_t len, int64_t D, int thr, uint16_t* out)
{
    if (len < 32)
        return 0;
    const __m128i threshold =
        Bytes ? _mm_set1_epi8(static_cast<char>(static_cast<uint8_t>(thr))) : _mm_set1_epi16(static_cast<int16_t>(thr));
    const __m128i zero = _mm_setzero_si128();
    auto flags = [&](__m128i c, __m128i l, __m128i r) {
        return Bytes ? DustFlags8(c, l, r, threshold) : DustFlags16(c, l, r, threshold);
    };
    DustLoads cur = LoadDust(v, 0, D);
    __m128i curD = flags(cur.c, cur.lD, cur.rD);
    __m128i cur2 = flags(cur.c, cur.l2, cur.r2);
    __m128i prevD = zero, prev2 = zero;
    int phase = 0;
    int64_t i = 0;
    for (; i + 32 <= len; i += 16) {
        const DustLoads next = LoadDust(v, i + 16, D);
        const __m128i nextD = flags(next.c, next.lD, next.rD);
        const __m128i next2 = flags(next.c, next.l2, next.r2);
        const __m128i nearMask = Rgb ? JoinPixel(prevD, curD, nextD, phase) : curD;
        const __m128i farMask = Rgb ? JoinPixel(prev2, cur2, next2, phase) : cur2;
        const __m128i nearMean = FloorMean(cur.lD, cur.rD);
        const __m128i farMean = FloorMean(cur.l2, cur.r2);
        const __m128i otherwise = _mm_or_si128(_mm_and_si128(farMask, farMean), _mm_andnot_si128(farMask, cur.c));
        const __m128i chosen = _mm_or_si128(_mm_and_si128(nearMask, nearMean), _mm_andnot_si128(nearMask, otherwise));
        __m128i* lo = reinterpret_cast<__m128i*>(out + i);
        __m128i* hi = reinterpret_cast<__m128i*>(out + i + 8);
        _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(chosen, zero)));
        _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(chosen, zero)));
        prevD = curD;
        prev2 = cur2;
        curD = nextD;
        cur2 = next2;
        cur = next;
        phase = phase == 2 ? 0 : phase + 1;
    }
    return i;
}

// 0xFF for the first k bytes of sixteen: loaded from kFirstBytes + 16 - k.
alignas(16) constexpr uint8_t kFirstBytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The byte test of DustFusedSse41: non-zero where the element is dusty.
__attribute__((target("sse4.1"))) inline __m128i DustExcess8(__m128i c, __m128i l, __m128i r, __m128i thrLess1)
{
    const __m128i hi = _mm_max_epu8(l, r);
    const __m128i d = _mm_sub_epi8(hi, _mm_min_epu8(l, r));
    return _mm_subs_epu8(_mm_subs_epu8(c, hi), _mm_avg_epu8(d, thrLess1));
}

// A pixel's tests joined for each of its channels: the or of an element and
// the two after it (from the next block past the end), kept where a pixel
// starts, then handed on to the two elements after it (from the block
// before at the start). `before` carries the kept values to the next block.
__attribute__((target("sse4.1"))) inline __m128i JoinPixelStarts(__m128i x, __m128i next, __m128i pixelStarts,
                                                                  __m128i& before)
{
    const __m128i ahead = _mm_or_si128(x, _mm_or_si128(_mm_alignr_epi8(next, x, 1), _mm_alignr_epi8(next, x, 2)));
    const __m128i atStart = _mm_and_si128(ahead, pixelStarts);
    const __m128i joined =
        _mm_or_si128(atStart, _mm_or_si128(_mm_alignr_epi8(atStart, before, 15), _mm_alignr_epi8(atStart, before, 14)));
    before = atStart;
    return joined;
}

// The dust reduction of len elements from v in one pass, sixteen at a time,
// for a threshold of 1 to 255, with the byte forms of SSSE3 and SSE4.1:
//   - the test of an element is non-zero where it is dusty: with hi and d
//     as in DustFlags8, (v - hi) - floor((d + thr) / 2) saturated, and
//     floor((d + thr) / 2) is the rounding-up mean of d and thr - 1;
//   - a pixel's channels are joined by two shifts over the block and the
//     next one (the or of an element and the two after it, kept where a
//     pixel starts) and two back (that value handed to the pixel's other
//     channels);
//   - the neighbours are chosen first and then averaged: a clean element
//     takes itself on both sides, and the floor mean of a byte with itself
//     is the byte.
// Reads up to 32 + 2D bytes past the start of its last block, so it runs
// only while `readable` bytes from v hold them; the last block may be
// partial (its elements past len add 0 to `out`, which has room for them).
// Returns the count of elements done (the caller does the rest). The bytes
// `ahead` are asked for on the way, as in DustTwoPassAvx2.
template <bool Rgb>
__attribute__((target("sse4.1"))) int64_t DustFusedSse41(const uint8_t* v, int64_t len, int64_t readable, int64_t D,
                                                         int thr, uint16_t* out, int64_t ahead)
{
    if (len <= 0 || 32 + 2 * D > readable)
        return 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i thrLess1 = _mm_set1_epi8(static_cast<char>(static_cast<uint8_t>(thr - 1)));
    // Where pixels start in a block (block b starts with channel b mod 3).
    int phase = 0;
    DustLoads cur = LoadDust(v, 0, D);
    __m128i curD = DustExcess8(cur.c, cur.lD, cur.rD, thrLess1);
    __m128i cur2 = DustExcess8(cur.c, cur.l2, cur.r2, thrLess1);
    __m128i beforeD = zero, before2 = zero;
    int64_t i = 0;
    for (; i < len && i + 32 + 2 * D <= readable; i += 16) {
        if ((i & 63) == 0 && i + ahead < readable)
            _mm_prefetch(reinterpret_cast<const char*>(v + i + ahead), _MM_HINT_T0);
        const DustLoads next = LoadDust(v, i + 16, D);
        const __m128i nextD = DustExcess8(next.c, next.lD, next.rD, thrLess1);
        const __m128i next2 = DustExcess8(next.c, next.l2, next.r2, thrLess1);
        __m128i nearTest = curD, farTest = cur2;
        if (Rgb) {
            const __m128i starts = _mm_load_si128(reinterpret_cast<const __m128i*>(kPhaseMasks.m[phase][0]));
            nearTest = JoinPixelStarts(curD, nextD, starts, beforeD);
            farTest = JoinPixelStarts(cur2, next2, starts, before2);
            phase = phase == 2 ? 0 : phase + 1;
        }
        const __m128i nearClean = _mm_cmpeq_epi8(nearTest, zero);
        const __m128i farClean = _mm_cmpeq_epi8(farTest, zero);
        const __m128i l = _mm_blendv_epi8(cur.lD, _mm_blendv_epi8(cur.l2, cur.c, farClean), nearClean);
        const __m128i r = _mm_blendv_epi8(cur.rD, _mm_blendv_epi8(cur.r2, cur.c, farClean), nearClean);
        __m128i chosen = FloorMean(l, r);
        if (i + 16 > len)
            chosen = _mm_and_si128(chosen,
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes + 16 - (len - i))));
        __m128i* lo = reinterpret_cast<__m128i*>(out + i);
        __m128i* hi = reinterpret_cast<__m128i*>(out + i + 8);
        _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(chosen, zero)));
        _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(chosen, zero)));
        curD = nextD;
        cur2 = next2;
        cur = next;
    }
    return std::min(i, len);
}

// The AVX2 form, thirty-two elements at a time, in two passes over the run:
// the first stores each element's tests into `flags` (bit 7: dusty at D,
// bit 6: dusty at 2D; room for len + 32 bytes and 2 before), the second
// joins each pixel's channels from unaligned loads of the flags (no
// shuffles across the halves of a register) and chooses by the flags' top
// bits: a clean element takes itself on both sides, and the floor mean of a
// byte with itself is the byte. Block b starts with channel 2b mod 3. Reads
// up to 32 + 2D bytes past len, so it runs only when `readable` bytes from v
// hold them; the last block may be partial (its elements past len add 0 to
// `out`, which has room for 32 elements past len). Returns the count of
// elements done: len, or 0 (the caller does the rest). The bytes `ahead`
// (the same place in the next line, less 2D) are asked for in the first pass:
// the lines lie too far apart for the processor to guess.
struct PixelMasks32 {
    alignas(32) uint8_t m[3][3][32];
};
constexpr PixelMasks32 MakePixelMasks32()
{
    PixelMasks32 masks{};
    for (int phase = 0; phase < 3; ++phase)
        for (int j = 0; j < 32; ++j)
            masks.m[phase][(phase + j) % 3][j] = 0xFF;
    return masks;
}
constexpr PixelMasks32 kPixelMasks32 = MakePixelMasks32();
alignas(32) constexpr uint8_t kFirstBytes32[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct DustLoads32 {
    __m256i c, lD, rD, l2, r2;
};

__attribute__((target("avx2"))) inline DustLoads32 LoadDust32(const uint8_t* v, int64_t i, int64_t D)
{
    const uint8_t* p = v + i;
    return DustLoads32{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - D)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + D)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2 * D)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * D))};
}

__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 0xFF where an element is clean at the distance of l and r (the byte
// form of the test as in DustFlags8).
__attribute__((target("avx2"))) inline __m256i DustClean32(__m256i c, __m256i l, __m256i r, __m256i thrLess1)
{
    const __m256i hi = _mm256_max_epu8(l, r);
    const __m256i d = _mm256_sub_epi8(hi, _mm256_min_epu8(l, r));
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_subs_epu8(c, hi), _mm256_avg_epu8(d, thrLess1)),
                             _mm256_setzero_si256());
}

// The tests of 32 elements: bit 7 dusty at D, bit 6 dusty at 2D.
__attribute__((target("avx2"))) inline __m256i DustFlags32(const DustLoads32& a, __m256i thrLess1)
{
    return _mm256_or_si256(
        _mm256_andnot_si256(DustClean32(a.c, a.lD, a.rD, thrLess1), _mm256_set1_epi8(static_cast<char>(0x80))),
        _mm256_andnot_si256(DustClean32(a.c, a.l2, a.r2, thrLess1), _mm256_set1_epi8(0x40)));
}

// Chooses by the flags and adds the bytes into the 16-bit sums at out; the
// first k elements only when k < 32.
__attribute__((target("avx2"))) inline void DustChoose32(const DustLoads32& a, __m256i flags, uint16_t* out, int64_t k)
{
    const __m256i far = _mm256_add_epi8(flags, flags);
    const __m256i l = _mm256_blendv_epi8(_mm256_blendv_epi8(a.c, a.l2, far), a.lD, flags);
    const __m256i r = _mm256_blendv_epi8(_mm256_blendv_epi8(a.c, a.r2, far), a.rD, flags);
    __m256i chosen =
        _mm256_sub_epi8(_mm256_avg_epu8(l, r), _mm256_and_si256(_mm256_xor_si256(l, r), _mm256_set1_epi8(1)));
    if (k < 32)
        chosen = _mm256_and_si256(chosen, Load32(kFirstBytes32 + 32 - k));
    __m256i* lo = reinterpret_cast<__m256i*>(out);
    __m256i* hi = reinterpret_cast<__m256i*>(out + 16);
    const __m256i low16 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(chosen));
    const __m256i high16 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(chosen, 1));
    _mm256_storeu_si256(lo, _mm256_add_epi16(_mm256_loadu_si256(lo), low16));
    _mm256_storeu_si256(hi, _mm256_add_epi16(_mm256_loadu_si256(hi), high16));
}

template <bool Rgb>
__attribute__((target("avx2"))) int64_t DustTwoPassAvx2(const uint8_t* v, int64_t len, int64_t readable, int64_t D,
                                                         int thr, uint16_t* out, uint8_t* flags, int64_t ahead)
{
    if (len <= 0 || len + 32 + 2 * D > readable)
        return 0;
    const __m256i thrLess1 = _mm256_set1_epi8(static_cast<char>(static_cast<uint8_t>(thr - 1)));
    if (!Rgb) {
        for (int64_t i = 0; i < len; i += 32) {
            if (i + ahead < readable)
                _mm_prefetch(reinterpret_cast<const char*>(v + i + ahead), _MM_HINT_T0);
            const DustLoads32 a = LoadDust32(v, i, D);
            DustChoose32(a, DustFlags32(a, thrLess1), out + i, len - i);
        }
        return len;
    }
    for (int64_t i = 0; i < len; i += 32) {
        if (i + ahead < readable)
            _mm_prefetch(reinterpret_cast<const char*>(v + i + ahead), _MM_HINT_T0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(flags + i), DustFlags32(LoadDust32(v, i, D), thrLess1));
    }
    int phase = 0;
    for (int64_t i = 0; i < len; i += 32) {
        const uint8_t* f = flags + i;
        const __m256i f0 = Load32(f);
        const __m256i f1 = Load32(f + 1);
        const __m256i before1 = Load32(f - 1);
        const __m256i pair = _mm256_or_si256(f0, f1);
        // The or of a pixel's channels, for channel 0, 1 and 2 of the element.
        const __m256i of0 = _mm256_or_si256(pair, Load32(f + 2));
        const __m256i of1 = _mm256_or_si256(pair, before1);
        const __m256i of2 = _mm256_or_si256(_mm256_or_si256(Load32(f - 2), before1), f0);
        const uint8_t(*masks)[32] = kPixelMasks32.m[phase];
        const __m256i joined = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(of0, Load32(masks[0])), _mm256_and_si256(of1, Load32(masks[1]))),
            _mm256_and_si256(of2, Load32(masks[2])));
        DustChoose32(LoadDust32(v, i, D), joined, out + i, len - i);
        phase = phase == 0 ? 2 : phase - 1;
    }
    return len;
}
#endif

// The elements from `done` to len of a run that starts on a pixel, pixel by
// pixel: each pixel tests its channels once.
template <int B, typename Sum>
void DustTail(const uint8_t* v, int64_t done, int64_t len, int64_t D, int thr, Sum* out)
{
    for (int64_t pixel = done - done % B; pixel < len; pixel += B) {
        bool nearDust = false, farDust = false;
        for (int64_t e = pixel; e < pixel + B; ++e) {
            nearDust = nearDust || DustExcess(v[e], v[e - D], v[e + D]) > thr;
            farDust = farDust || DustExcess(v[e], v[e - 2 * D], v[e + 2 * D]) > thr;
        }
        for (int64_t i = std::max(pixel, done); i < pixel + B && i < len; ++i)
            out[i] = static_cast<Sum>(out[i] + (nearDust   ? (v[i - D] + v[i + D]) >> 1
                                                : farDust ? (v[i - 2 * D] + v[i + 2 * D]) >> 1
                                                          : v[i]));
    }
}

// The middle of a sub-CIS, where neither distance needs a substitute and
// both are judged: pixels x = from, from + B, ... below `to` of one line
// (element offsets within the line). A pixel is dusty when any of its
// channels is. The SSE2 and SSE4.1 forms test, join and add in one pass,
// the AVX2 form in two; the plain form runs the tests element by element over
// chunks held in small arrays (so that they vectorise), then joins each
// pixel's channels and adds. The SIMD forms add into sums16 (the 16-bit sums
// of the middle, with 32 elements of room past it), may read up to
// `readable` bytes from line + from, ask for the next line's bytes
// (`lineLength` on) and keep their tests in `flags` (room for the middle and
// 32 bytes past it, and 2 before it). A threshold outside 1 to 255 runs the
// SSE2 form in their place.
template <int B>
void DustMiddle(int form, const uint8_t* line, int64_t lineLength, int32_t* sums, uint16_t* sums16, uint8_t* flags,
                int64_t from, int64_t to, int64_t readable, int64_t D, int64_t threshold64)
{
    constexpr int kChunk = 3 * 1024;
    constexpr int kPad = 2;
    const int thr = static_cast<int>(std::clamp<int64_t>(threshold64, -4096, 4096));
    const int64_t D2 = 2 * D;
    uint8_t flagsD[kChunk + 2 * kPad];
    uint8_t flags2D[kChunk + 2 * kPad];
    uint8_t anyD[kChunk];
    uint8_t any2D[kChunk];
    // Which channel an element of a chunk is (chunks start on a pixel).
    static const auto kChannel = [] {
        std::array<uint8_t, kChunk> c{};
        for (int i = 0; i < kChunk; ++i)
            c[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 3);
        return c;
    }();

#if defined(__SSE2__)
    if (form != kDustPlain && sums16) {
        const uint8_t* v = line + from;
        const int64_t len = to - from;
        int64_t done = 0;
        if (form == kDustAvx2 && thr >= 1 && thr <= 255)
            done = DustTwoPassAvx2<B == 3>(v, len, readable, D, thr, sums16, flags, lineLength - 2 * D);
        else if (form == kDustSse41 && thr >= 1 && thr <= 255)
            done = DustFusedSse41<B == 3>(v, len, readable, D, thr, sums16, lineLength - 2 * D);
        else if (thr >= 0 && thr <= 255)
            done = DustFusedSse2<B == 3, true>(v, len, D, thr, sums16);
        else
            done = DustFusedSse2<B == 3, false>(v, len, D, thr, sums16);
        DustTail<B>(v, done, len, D, thr, sums16);
        return;
    }
#else
    (void)form;
    (void)lineLength;
    (void)sums16;
    (void)flags;
    (void)readable;
#endif
    for (int64_t start = from; start < to; start += kChunk) {
        const int len = static_cast<int>(std::min<int64_t>(kChunk, to - start));
        const uint8_t* v = line + start;
        const uint8_t* vlD = v - D;
        const uint8_t* vrD = v + D;
        const uint8_t* vl2 = v - D2;
        const uint8_t* vr2 = v + D2;
        uint8_t* fD = flagsD + kPad;
        uint8_t* f2 = flags2D + kPad;
        DustFlagsPlain(v, len, D, thr, fD, f2);
        if (B == 3) {
            for (int k = 0; k < kPad; ++k) {
                flagsD[k] = flags2D[k] = 0;
                fD[len + k] = f2[len + k] = 0;
            }
        }
        const int done = 0;
        if (B == 1) {
            std::memcpy(anyD, fD, static_cast<size_t>(len));
            std::memcpy(any2D, f2, static_cast<size_t>(len));
        } else {
            const uint8_t* ch = kChannel.data();
            for (int i = done; i < len; ++i) {
                const uint8_t c0 = ch[i] == 0, c1 = ch[i] == 1, c2 = ch[i] == 2;
                anyD[i] = static_cast<uint8_t>((c0 & (fD[i] | fD[i + 1] | fD[i + 2])) |
                                               (c1 & (fD[i - 1] | fD[i] | fD[i + 1])) |
                                               (c2 & (fD[i - 2] | fD[i - 1] | fD[i])));
                any2D[i] = static_cast<uint8_t>((c0 & (f2[i] | f2[i + 1] | f2[i + 2])) |
                                                (c1 & (f2[i - 1] | f2[i] | f2[i + 1])) |
                                                (c2 & (f2[i - 2] | f2[i - 1] | f2[i])));
            }
        }
        // The choice by masks, without branches.
        int32_t* out = sums + start;
        for (int i = done; i < len; ++i) {
            const int32_t nearMean = (vlD[i] + vrD[i]) >> 1;
            const int32_t farMean = (vl2[i] + vr2[i]) >> 1;
            const int32_t nearMask = -static_cast<int32_t>(anyD[i]);
            const int32_t farMask = -static_cast<int32_t>(any2D[i]);
            const int32_t otherwise = (farMean & farMask) | (static_cast<int32_t>(v[i]) & ~farMask);
            out[i] += (nearMean & nearMask) | (otherwise & ~nearMask);
        }
    }
}

// A pixel of a sub-CIS outside its middle, with the tests that count for
// it, and the neighbours of each of its channels, as offsets from the
// sub-CIS's start (the same in every line).
struct EdgePixel {
    int64_t x;
    bool testD, test2D;
};
struct EdgeNeighbours {
    int64_t lD, rD, l2, r2;
};

// Adds the edge pixels of one line's sub-CIS (from v) into its sums.
template <int B>
void AddDustEdges(const uint8_t* v, int32_t* sums, const std::vector<EdgePixel>& edges, const EdgeNeighbours* n,
                  int64_t threshold)
{
    for (const EdgePixel& p : edges) {
        const uint8_t* x = v + p.x;
        int32_t* out = sums + p.x;
        bool atD = false, at2D = false;
        if (p.testD)
            for (int c = 0; c < B; ++c)
                atD = atD || DustExcess(x[c], v[n[c].lD], v[n[c].rD]) > threshold;
        if (!atD && p.test2D)
            for (int c = 0; c < B; ++c)
                at2D = at2D || DustExcess(x[c], v[n[c].l2], v[n[c].r2]) > threshold;
        for (int c = 0; c < B; ++c)
            out[c] += atD ? (v[n[c].lD] + v[n[c].rD]) >> 1 : at2D ? (v[n[c].l2] + v[n[c].r2]) >> 1 : x[c];
        n += B;
    }
}

}  // namespace

int CPCAidedBasicCalibration::AddSimulatedBadPixels(CPicture& picture)
{
    static const char* const kMethod = "CPCAidedBasicCalibration::AddSimulatedBadPixels";
    const auto& settings = Settings(*this);
    if (settings.DisableLightProfileScansFiltering || !settings.AddSimulatedBadPixels)
        return 0;
    if (!UsablePicture(picture)) {
        LogMissingPicture(kMethod);
        return Error(kMissingProfiles);
    }
    Log_Msg(kMethod);
    const int ch = Channels(picture);
    const int64_t n = static_cast<int64_t>(picture.m_iWidth) * ch;
    const int cameras = std::max(m_ptrScanner ? m_ptrScanner->GetCameraCount() : 1, 1);
    const int64_t start = n / cameras / 3;
    const int64_t advance = n / cameras / 60;
    static constexpr int kOffsets[] = {0, 31, 62, 90, 91, 92, 120, 121, 151, 152, 180, 182};
    auto paint = [&](int64_t x, int width, uint8_t v) {
        for (int i = 0; i < width; ++i)
            for (int o : kOffsets) {
                const int64_t e = x + static_cast<int64_t>(i) * ch + o;
                if (e < n)
                    FillPictureColumn(picture, static_cast<int32_t>(e), v);
            }
    };
    int64_t x = start;
    int64_t remembered = start;
    for (int width = 1; width <= 5; ++width) {
        if (x >= n)
            continue;
        for (int v = 5;; v += 5) {
            paint(x, width, static_cast<uint8_t>(v));
            x += advance;
            if (v == 255) {
                remembered = x;
                break;
            }
            if (x >= n) {
                x = remembered;
                break;
            }
        }
    }
    if (settings.SaveLightProfileScans)
        SaveStepPicture(picture, (m_sPicturePrefix + "SimulatedBadPixelsAdded").c_str());
    LogDone(kMethod);
    return 0;
}

int CPCAidedBasicCalibration::BlackLightProfileScanRemoveScratches(CPicture& picture)
{
    static const char* const kMethod = "CPCAidedBasicCalibration::BlackLightProfileScanRemoveScratches";
    const auto& settings = Settings(*this);
    if (settings.DisableLightProfileScansFiltering)
        return 0;
    if (!UsablePicture(picture)) {
        LogMissingPicture(kMethod);
        return Error(kMissingProfiles);
    }
    Log_Msg(kMethod);
    const int range = m_ptrScanner && m_ptrScanner->IsType7Or8() ? 50 : 30;
    const uint32_t enough = static_cast<uint32_t>(picture.m_iHeight / 4);
    const int32_t missing = RemoveScratches(picture, 255, [&](const ColumnHistograms& histograms, int64_t e) {
        const uint32_t* hist = histograms.Of(e);
        uint32_t best = 0;
        uint32_t sum = 0;
        int centre = range;
        for (int j = 1; j <= range - 1; ++j) {
            sum += hist[j];
            if (j > 5)
                sum -= hist[j - 5];
            if (sum > best) {
                best = sum;
                centre = j - 2;
            }
        }
        Band b;
        b.lo = static_cast<uint8_t>(std::clamp(centre - 2, 0, 255));
        b.hi = static_cast<uint8_t>(std::clamp(centre + 2, 0, 255));
        b.missing = best < enough;
        return b;
    });
    LogF("%s MissingValueCount: %d", m_sProfileName.c_str(), missing);
    if (settings.SaveLightProfileScans)
        SaveStepPicture(picture, (m_sPicturePrefix + "ScratchesRemoved").c_str());
    LogDone(kMethod);
    return 0;
}

void CPCAidedBasicCalibration::DustReduction_AddBuffer(int32_t* sums)
{
    Log_Msg("CPCAidedBasicCalibration::DustReduction_AddBuffer");
    if (m_SubCisPixels.empty() && m_ptrScanner) {
        m_iSubCisCount = -1;
        std::vector<int> values(96, 0);
        for (int answers = 0;;) {
            const int code = m_ptrScanner->ReadSubCisValues(m_iSubCisCount, values.data(), static_cast<int>(values.size()));
            if (code != -115 || ++answers >= 5)
                break;
            values.resize(values.size() * 2, 0);
        }
        m_SubCisPixels.assign(values.size(), 0);
        for (size_t i = 0; i < values.size(); ++i)
            m_SubCisPixels[i] = static_cast<uint16_t>(std::clamp(values[i], 0, 65535));
    }
    CPicture& pic = m_Pic;
    if (!sums || m_iSubCisCount <= 0 || !UsablePicture(pic) || !m_ptrScanner)
        return;
    const int64_t b = pic.GetBytesPerPixel();
    const int64_t lineLength = b * pic.m_iWidth;
    const double T = m_dDustLimit;
    // The test in integers: X > floor(2T); a limit that is not a number
    // finds no dust.
    const double t2 = std::floor(2.0 * T);
    const int64_t threshold = std::isnan(t2) ? std::numeric_limits<int64_t>::max()
                                             : static_cast<int64_t>(std::clamp(t2, -1e12, 1e12));
    const int64_t D = b * std::max(m_iDustDistance, 0);
    const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, kCameras);
    const int64_t perCamera = m_iSubCisCount;
    const int64_t stored = static_cast<int64_t>(m_SubCisPixels.size());

    // Sub-CIS by sub-CIS, every line in turn: the sums of one sub-CIS stay
    // in the cache while the lines are added (the additions are exact, so
    // their order does not matter).
    const uint8_t* data = pic.m_Buffer;
    const int64_t bufferLength = pic.m_iLength;
    // The SIMD forms add the middle of a sub-CIS into 16-bit sums, moved on
    // into the caller's buffer every 256 lines and at the sub-CIS's end.
    const int form = CurrentDustForm();
    const bool simd = form != kDustPlain;
    std::vector<uint16_t> sums16;
    std::vector<uint8_t> flags;
    int lines16 = 0;
    auto moveOn = [&](int64_t segmentStart, int64_t length) {
        for (int64_t k = 0; k < length; ++k)
            sums[segmentStart + k] += sums16[static_cast<size_t>(k)];
        std::fill(sums16.begin(), sums16.end(), uint16_t{0});
        lines16 = 0;
    };
    // The pixels of a sub-CIS outside its middle, with their neighbours as
    // offsets from the sub-CIS's start: the same in every line.
    std::vector<EdgePixel> edges;
    std::vector<EdgeNeighbours> neighbours;  // b entries per edge pixel
    for (int j = 0; j < cameras; ++j) {
        const int64_t cameraStart = j > 0 ? b * pic.SumCameraPixels(j - 1) : 0;
        const int64_t cameraEnd = std::min(b * pic.SumCameraPixels(j), lineLength);
        int64_t segmentStart = std::min(cameraStart, cameraEnd);
        for (int64_t s = 0; s < perCamera; ++s) {
            const int64_t index = j * perCamera + s;
            if (index >= stored || segmentStart >= cameraEnd)
                break;
            const int64_t segmentEnd =
                std::min(segmentStart + b * m_SubCisPixels[static_cast<size_t>(index)], cameraEnd);
            const int64_t length = std::max<int64_t>(segmentEnd - segmentStart, 0);
            // The middle [midFrom, stop) runs without substitutes; the edges
            // take the rules of the segment's ends.
            int64_t midFrom = ((2 * D + b + b - 1) / b) * b;
            const int64_t midTo = length - 2 * D - 2 * b;
            if (midTo < midFrom || D == 0 || (b != 1 && b != 3))
                midFrom = length;
            const int64_t stop = midFrom < length ? midFrom + ((midTo - midFrom + b - 1) / b) * b : length;
            edges.clear();
            neighbours.clear();
            for (int64_t x = 0; x + b <= length; x += b) {
                if (x >= midFrom && x < stop)
                    continue;
                edges.push_back({x, !(x < D || x > length - D), !(x < 2 * D || x > length - 2 * D)});
                for (int64_t c = 0; c < b; ++c) {
                    // Neighbours of channel c at distance d, inside the segment.
                    auto around = [&](int64_t d, int64_t& l, int64_t& r) {
                        l = x + c - d;
                        if (l <= 0)
                            l = x + c + d + b;
                        r = x + c + d;
                        if (r >= length - b)
                            r = l - b;
                        l = std::clamp(l, c, length - b + c);
                        r = std::clamp(r, c, length - b + c);
                    };
                    EdgeNeighbours n{};
                    around(D, n.lD, n.rD);
                    around(2 * D, n.l2, n.r2);
                    neighbours.push_back(n);
                }
            }
            if (simd) {
                sums16.assign(static_cast<size_t>(length + 32), 0);
                flags.assign(static_cast<size_t>(length + 64), 0);
            }
            lines16 = 0;
            int32_t* segmentSums = sums + segmentStart;
            for (int y = 0; y < pic.m_iHeight; ++y) {
                if (simd && lines16 == 256)
                    moveOn(segmentStart, length);
                ++lines16;
                const int64_t lineStart = y * lineLength;
                const uint8_t* v = data + lineStart + segmentStart;
                if (midFrom < stop) {
                    uint16_t* middle16 = simd ? sums16.data() + midFrom : nullptr;
                    uint8_t* middleFlags = simd ? flags.data() + 2 : nullptr;
                    const int64_t from = segmentStart + midFrom;
                    const int64_t to = segmentStart + stop;
                    const int64_t readable = bufferLength - (lineStart + from);
                    const uint8_t* line = data + lineStart;
                    if (b == 1)
                        DustMiddle<1>(form, line, lineLength, sums, middle16, middleFlags, from, to, readable, D,
                                      threshold);
                    else
                        DustMiddle<3>(form, line, lineLength, sums, middle16, middleFlags, from, to, readable, D,
                                      threshold);
                }
                if (b == 1)
                    AddDustEdges<1>(v, segmentSums, edges, neighbours.data(), threshold);
                else
                    AddDustEdges<3>(v, segmentSums, edges, neighbours.data(), threshold);
            }
            if (simd)
                moveOn(segmentStart, length);
            segmentStart = segmentEnd;
        }
    }
}

int CPCAidedBasicCalibration::WhiteLightProfileScanRemoveScratches(CPicture& picture, uint8_t width)
{
    static const char* const kMethod = "CPCAidedBasicCalibration::WhiteLightProfileScanRemoveScratches";
    const auto& settings = Settings(*this);
    if (settings.DisableLightProfileScansFiltering)
        return 0;
    Log_Msg(kMethod);
    if (!UsablePicture(picture)) {
        LogMissingPicture(kMethod);
        return Error(kMissingProfiles);
    }
    const int w = width;
    const uint32_t enough = static_cast<uint32_t>(picture.m_iHeight / 4);
    const int32_t missing = RemoveScratches(picture, 0, [&](const ColumnHistograms& histograms, int64_t e) {
        const uint32_t* hist = histograms.Of(e);
        uint32_t best = 0;
        uint32_t sum = 0;
        int centre = 50;
        // Above the column's highest byte every window is empty, below its
        // lowest one the sums only fall: neither can hold a new best.
        const int top = std::min<int>(254, histograms.Max(e));
        const int bottom = std::max<int>(51, histograms.Min(e));
        for (int L = top; L >= bottom; --L) {
            sum += hist[L];
            if (L + w <= 254)
                sum -= hist[L + w];
            if (sum > best) {
                best = sum;
                centre = L + w / 2;
            }
        }
        Band b;
        b.lo = static_cast<uint8_t>(std::clamp(centre - w / 2, 0, 255));
        b.hi = static_cast<uint8_t>(std::clamp(centre + w / 2, 0, 255));
        b.missing = best < enough;
        return b;
    });
    LogF("%s MissingValueCount: %d", m_sProfileName.c_str(), missing);
    if (settings.SaveLightProfileScans)
        SaveStepPicture(picture, (m_sPicturePrefix + "ScratchesRemoved").c_str());
    LogDone(kMethod);
    return 0;
}

void CPCAidedBasicCalibration::FillPictureColumn(CPicture& picture, int32_t column, uint8_t value)
{
    const int64_t m = static_cast<int64_t>(picture.m_iWidth) * (picture.IsRGB() ? 3 : 1);
    if (column < 0 || column >= m || !picture.m_Buffer)
        return;
    for (int64_t i = 0; i < picture.m_iHeight; ++i) {
        const int64_t at = column + i * m;
        if (at >= picture.m_iLength)
            break;
        picture.m_Buffer[at] = value;
    }
}

void SetDustReductionSimd(bool allowed) { g_dustForm = allowed ? -1 : kDustPlain; }

bool SetDustReductionForm(int form)
{
    if (form < kDustPlain || form > kDustAvx2 || form > BestDustForm())
        return false;
    g_dustForm = form;
    return true;
}

// Plain, SSE2 and SSE4.1 forms of the picture's byte loops. The vector forms
// carry their own target attributes, so the library builds for the baseline
// processor and picks the widest form at run time.
#include "PictureKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

// Adds up bytes and their squares, spreads gray bytes to RGB and picks one channel out of RGB, in
// the form the caller names. The three public loops switch on the Isa value and hand their
// arguments on. The vector forms take whole blocks first and pass the rest, with the pointers
// moved on, to the plain form, so a length of zero or one below a block works too. BestIsa and
// IsaAvailable share processor answers cached in function statics. A caller that names a form
// itself has to ask IsaAvailable first, as the switches do not.
#define QLN_SSE2 __attribute__((target("sse2")))
#define QLN_SSE41 __attribute__((target("sse4.1")))

namespace pictures_internal {

namespace {

// Both totals grow in locals and are added to the caller's at the end: p is a byte pointer that
// may alias them, so adding through sum inside the loop could force a store per byte. The vector
// forms finish their tails here, which is why it adds to sum and does not assign. With squares
// null the second total is dropped.
void ByteSumsPlain(const uint8_t* p, int64_t n, uint64_t& sum, uint64_t* squares)
{
    uint64_t s = 0, q = 0;
    for (int64_t i = 0; i < n; ++i) {
        s += p[i];
        q += static_cast<uint64_t>(p[i]) * p[i];
    }
    sum += s;
    if (squares)
        *squares += q;
}

// Four 16-byte loads per step, two from each half of the run (one core keeps
// more memory reads in flight with two streams), each load with its own
// accumulators. A 32-bit lane of squares gains at most 4 * 255 * 255 per
// load, so 4096 steps cannot wrap. LO and HI widen the low and high eight
// bytes of a load to 16 bits; the loop is written out in each form so every
// instruction carries its form's target.
#define QLN_SQUARES_STEP(LO, HI, from, k)                                                                   \
    do {                                                                                                    \
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));                          \
        s[k] = _mm_add_epi64(s[k], _mm_sad_epu8(v, zero));                                                  \
        const __m128i lo = LO(v), hi = HI(v);                                                               \
        q[k] = _mm_add_epi32(q[k], _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));          \
    } while (false)
// Expects p, n, i, sum and a non-null squares in the calling function, and sets i to the bytes
// done. For n = 200, half is 200 / 64 * 32 = 96: p covers bytes 0-95, h covers 96-191, i becomes
// 192 and 8 bytes stay for the plain form. The 32-bit squares are emptied into the 64-bit total
// after at most 4096 steps, when a lane holds at most 4096 * 260100 = 1065369600.
#define QLN_SQUARES_LOOP(LO, HI)                                                                            \
    do {                                                                                                    \
        const __m128i zero = _mm_setzero_si128();                                                           \
        const int64_t half = n / 64 * 32;                                                                   \
        const uint8_t* h = p + half;                                                                        \
        int64_t k = 0;                                                                                      \
        while (k < half) {                                                                                  \
            const int64_t end = k + std::min<int64_t>((half - k) / 32, 4096) * 32;                          \
            __m128i s[4] = {zero, zero, zero, zero}, q[4] = {zero, zero, zero, zero};                       \
            for (; k < end; k += 32) {                                                                      \
                QLN_SQUARES_STEP(LO, HI, p + k, 0);                                                         \
                QLN_SQUARES_STEP(LO, HI, h + k, 1);                                                         \
                QLN_SQUARES_STEP(LO, HI, p + k + 16, 2);                                                    \
                QLN_SQUARES_STEP(LO, HI, h + k + 16, 3);                                                    \
            }                                                                                               \
            alignas(16) uint64_t s2[2];                                                                     \
            alignas(16) uint32_t q4[4];                                                                     \
            _mm_store_si128(reinterpret_cast<__m128i*>(s2),                                                 \
                            _mm_add_epi64(_mm_add_epi64(s[0], s[1]), _mm_add_epi64(s[2], s[3])));           \
            sum += s2[0] + s2[1];                                                                           \
            for (const __m128i& acc : q) {                                                                  \
                _mm_store_si128(reinterpret_cast<__m128i*>(q4), acc);                                       \
                *squares += static_cast<uint64_t>(q4[0]) + q4[1] + q4[2] + q4[3];                           \
            }                                                                                               \
        }                                                                                                   \
        i = 2 * half;                                                                                       \
    } while (false)

// Two halves read side by side: one core keeps more memory reads in flight
// with two streams than with one.
inline __attribute__((always_inline)) void SumsOnly(const uint8_t* p, int64_t& i, int64_t n, uint64_t& sum)
{
    // _mm_sad_epu8 against zero adds eight bytes into each 64-bit lane, at most 8 * 255 = 2040 per
    // load, so these accumulators need no emptying between blocks as the 32-bit squares do.
    const __m128i zero = _mm_setzero_si128();
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    // Each half is a multiple of the 64-byte step: n = 300 gives 300 / 128 * 64 = 128, so the
    // halves cover bytes 0-127 and 128-255 and the caller's tail starts at i = 256 with 44 bytes.
    // Below 128 bytes the loop does not run and i becomes 0.
    const int64_t half = n / 128 * 64;
    const uint8_t* h = p + half;
    for (int64_t k = 0; k < half; k += 64) {
        // s0 and s2 follow the first half, s1 and s3 the second. Four separate chains let
        // additions overlap instead of waiting on one total.
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), zero));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k)), zero));
        s2 = _mm_add_epi64(s2, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 16)), zero));
        s3 = _mm_add_epi64(s3, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k + 16)), zero));
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 32)), zero));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k + 32)), zero));
        s2 = _mm_add_epi64(s2, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 48)), zero));
        s3 = _mm_add_epi64(s3, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k + 48)), zero));
    }
    i = 2 * half;
    alignas(16) uint64_t t[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3)));
    sum += t[0] + t[1];
}

// SumsOnly names no target of its own; being inlined here, it is built for this function's target.
QLN_SSE2 void ByteSumsSse2(const uint8_t* p, int64_t n, uint64_t& sum, uint64_t* squares)
{
    int64_t i = 0;
// Interleaving with zero gives eight 16-bit values of 0-255, which the signed _mm_madd_epi16
// multiplies without a sign problem. The name zero is the one QLN_SQUARES_LOOP declares, so these
// two macros work only inside it.
#define QLN_LO2(v) _mm_unpacklo_epi8(v, zero)
#define QLN_HI2(v) _mm_unpackhi_epi8(v, zero)
    if (squares)
        QLN_SQUARES_LOOP(QLN_LO2, QLN_HI2);
    else
        SumsOnly(p, i, n, sum);
    // Whichever loop ran has set i, so this adds the bytes left over: fewer than 64 after the
    // squares loop, fewer than 128 after SumsOnly.
    ByteSumsPlain(p + i, n - i, sum, squares);
}

QLN_SSE41 void ByteSumsSse41(const uint8_t* p, int64_t n, uint64_t& sum, uint64_t* squares)
{
    int64_t i = 0;
// Masking and shifting 16-bit lanes widens the even and the odd bytes in one
// instruction each (the squares do not care about the bytes' order).
#define QLN_LO41(v) _mm_and_si128(v, _mm_set1_epi16(0xFF))
// The logical shift brings in zeros, so the odd byte arrives as 0-255: a lane of 0x2010 gives 0x10
// from the mask and 0x20 from the shift.
#define QLN_HI41(v) _mm_srli_epi16(v, 8)
    if (squares)
        QLN_SQUARES_LOOP(QLN_LO41, QLN_HI41);
    else
        SumsOnly(p, i, n, sum);
    ByteSumsPlain(p + i, n - i, sum, squares);
}

// Writes 3 * pixels bytes going forward. The two runs must not share a start: pixel 0 would then
// overwrite gray bytes 1 and 2 before they are read.
void GrayToRgbPlain(const uint8_t* gray, uint8_t* rgb, int64_t pixels)
{
    for (int64_t i = 0; i < pixels; ++i) {
        const uint8_t v = gray[i];
        rgb[3 * i] = v;
        rgb[3 * i + 1] = v;
        rgb[3 * i + 2] = v;
    }
}

// Eight gray bytes become three 64-bit words of R, G, B.
QLN_SSE2 void GrayToRgbSse2(const uint8_t* gray, uint8_t* rgb, int64_t pixels)
{
    int64_t i = 0;
    for (; pixels - i >= 8; i += 8) {
        uint64_t g;
        std::memcpy(&g, gray + i, 8);
        // Gives byte k as a 64-bit value, which the shifts of up to 56 bits below need.
        const auto px = [g](int k) { return (g >> (8 * k)) & 0xFF; };
        // Multiplying by 0x010101 repeats a byte three times, by 0x0101 twice. The word borders
        // cut pixels 2 and 5: w0 ends with two copies of pixel 2 and w1 starts with the third, w1
        // ends with one copy of pixel 5 and w2 starts with the other two. Gray 10, 20, 30 makes w0
        // the bytes 10 10 10 20 20 20 30 30, lowest byte first as the processor stores it.
        const uint64_t w0 = px(0) * 0x010101u | px(1) * 0x010101u << 24 | px(2) * 0x0101u << 48;
        const uint64_t w1 = px(2) | px(3) * 0x010101u << 8 | px(4) * 0x010101u << 32 | px(5) << 56;
        const uint64_t w2 = px(5) * 0x0101u | px(6) * 0x010101u << 16 | px(7) * 0x010101u << 40;
        // Each store writes eight bytes, so the three end exactly at the 24th byte of the block.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb + 3 * i), _mm_cvtsi64_si128(static_cast<int64_t>(w0)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb + 3 * i + 8), _mm_cvtsi64_si128(static_cast<int64_t>(w1)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb + 3 * i + 16), _mm_cvtsi64_si128(static_cast<int64_t>(w2)));
    }
    GrayToRgbPlain(gray + i, rgb + 3 * i, pixels - i);
}

QLN_SSE41 void GrayToRgbSse41(const uint8_t* gray, uint8_t* rgb, int64_t pixels)
{
    // Entry k names the gray byte that goes to output byte k. The 48 output bytes are cut at 16
    // and 32, inside pixels 5 and 10: byte 5 stands once in m0 and twice in m1, byte 10 twice in
    // m1 and once in m2.
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    int64_t i = 0;
    // A round loads 16 gray bytes and stores 48, so 16 whole pixels must remain: 40 pixels take
    // two rounds and leave 8 to the plain form.
    for (; pixels - i >= 16; i += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + i));
        __m128i* out = reinterpret_cast<__m128i*>(rgb + 3 * i);
        _mm_storeu_si128(out, _mm_shuffle_epi8(g, m0));
        _mm_storeu_si128(out + 1, _mm_shuffle_epi8(g, m1));
        _mm_storeu_si128(out + 2, _mm_shuffle_epi8(g, m2));
    }
    GrayToRgbPlain(gray + i, rgb + 3 * i, pixels - i);
}

void ExtractPlain(const uint8_t* rgb, uint8_t* out, int64_t pixels, int channel)
{
    const uint8_t* in = rgb + channel;
    for (int64_t i = 0; i < pixels; ++i)
        out[i] = in[3 * i];
}

// Eight pixels (24 bytes) give eight bytes, gathered from three words.
QLN_SSE2 void ExtractSse2(const uint8_t* rgb, uint8_t* out, int64_t pixels, int channel)
{
    int64_t i = 0;
    for (; pixels - i >= 8; i += 8) {
        uint64_t w[3];
        std::memcpy(w, rgb + 3 * i, 24);
        uint64_t r = 0;
        for (int k = 0; k < 8; ++k) {
            // For k = 5 and channel 1 the byte is 16, the lowest of w[2]; it moves to bits 40-47
            // of r, output byte 5.
            const int at = 3 * k + channel;
            r |= ((w[at / 8] >> (8 * (at % 8))) & 0xFF) << (8 * k);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvtsi64_si128(static_cast<int64_t>(r)));
    }
    ExtractPlain(rgb + 3 * i, out + i, pixels - i, channel);
}

// Sixteen pixels from three loads: each load's bytes of the channel are
// shuffled into their places and the three are joined.
QLN_SSE41 void ExtractSse41(const uint8_t* rgb, uint8_t* out, int64_t pixels, int channel)
{
    // Built per call because the channel is known only at run time. The alignment is required by
    // _mm_load_si128 below.
    alignas(16) int8_t mask[3][16];
    for (int part = 0; part < 3; ++part)
        for (int k = 0; k < 16; ++k) {
            // For channel 1, pixels 0-4 sit at bytes 1, 4, 7, 10 and 13 of the first load; pixel 5
            // is at 16, which is byte 0 of the second.
            const int at = 3 * k + channel - 16 * part;  // byte of pixel k within this load
            // An index with its top bit set, as in -128, makes _mm_shuffle_epi8 write zero. A
            // pixel's byte lies in just one of the three loads, so the OR below joins them without
            // mixing values.
            mask[part][k] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -128);
        }
    const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(mask[0]));
    const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(mask[1]));
    const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(mask[2]));
    int64_t i = 0;
    for (; pixels - i >= 16; i += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(rgb + 3 * i);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), m0);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), m1);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), m2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_or_si128(a, b), c));
    }
    ExtractPlain(rgb + 3 * i, out + i, pixels - i, channel);
}

}  // namespace

bool IsaAvailable(Isa isa)
{
    // Function statics ask the processor once, on the first call, and keep the answer.
    static const bool sse2 = __builtin_cpu_supports("sse2");
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    return isa == Isa::Plain || (isa == Isa::Sse2 && sse2) || (isa == Isa::Sse41 && sse41);
}

Isa BestIsa()
{
    // Asked from the widest form down; the first one available wins, and Plain needs no support.
    static const Isa best = IsaAvailable(Isa::Sse41) ? Isa::Sse41 : IsaAvailable(Isa::Sse2) ? Isa::Sse2 : Isa::Plain;
    return best;
}

void ByteSums(Isa isa, const uint8_t* p, int64_t n, uint64_t& sum, uint64_t* squares)
{
    // The form is taken as given: one the processor lacks would stop at an illegal instruction.
    // Plain goes through the default branch.
    switch (isa) {
    case Isa::Sse41: return ByteSumsSse41(p, n, sum, squares);
    case Isa::Sse2: return ByteSumsSse2(p, n, sum, squares);
    default: return ByteSumsPlain(p, n, sum, squares);
    }
}

void GrayToRgb(Isa isa, const uint8_t* gray, uint8_t* rgb, int64_t pixels)
{
    switch (isa) {
    case Isa::Sse41: return GrayToRgbSse41(gray, rgb, pixels);
    case Isa::Sse2: return GrayToRgbSse2(gray, rgb, pixels);
    default: return GrayToRgbPlain(gray, rgb, pixels);
    }
}

void ExtractRgbChannel(Isa isa, const uint8_t* rgb, uint8_t* out, int64_t pixels, int channel)
{
    switch (isa) {
    case Isa::Sse41: return ExtractSse41(rgb, out, pixels, channel);
    case Isa::Sse2: return ExtractSse2(rgb, out, pixels, channel);
    default: return ExtractPlain(rgb, out, pixels, channel);
    }
}

}  // namespace pictures_internal

/*
 * Adds the bytes of many lines column by column into 32-bit sums and turns these into rounded
 * means. The sums are added to and never cleared here, so the caller zeroes them first and may
 * pass a picture in several blocks. AddLines uses the fastest form the processor has; AddLinesAs
 * takes the form from the caller. Both forms give the same sums.
 */
#include "cis/LineSums.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define QLN_CIS_X86 1
#endif

namespace cis {
namespace {

void AddLinesPlain(uint32_t* sums, const uint8_t* block, size_t lineBytes, size_t lines)
{
    for (size_t k = 0; k < lines; ++k) {
        const uint8_t* line = block + k * lineBytes;
        for (size_t i = 0; i < lineBytes; ++i)
            sums[i] += line[i];
    }
}

#if defined(QLN_CIS_X86)
// 64 columns at a time: the lines' bytes are added into 16-bit lanes (at most
// 257 lines of 255 fit), then widened once into the 32-bit sums.
__attribute__((target("sse2"))) void AddLinesSSE2(uint32_t* sums, const uint8_t* block, size_t lineBytes,
                                                   size_t lines)
{
    constexpr size_t kChunk = 64;
    constexpr size_t kMaxLines16 = 257;
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + kChunk <= lineBytes; i += kChunk) {
        // Groups of up to 257 lines keep the 16-bit lanes from overflowing: 257 x 255 = 65535. 600
        // lines are taken as 257, 257 and 86.
        for (size_t first = 0; first < lines; first += kMaxLines16) {
            const size_t n = lines - first < kMaxLines16 ? lines - first : kMaxLines16;
            __m128i acc[8];
            for (__m128i& a : acc)
                a = zero;
            const uint8_t* p = block + first * lineBytes + i;
            for (size_t k = 0; k < n; ++k, p += lineBytes) {
                for (int q = 0; q < 4; ++q) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
                    // Interleaving with zero widens the bytes without sign. The low and high
                    // halves go to neighbouring accumulators, so acc[0] to acc[7] follow the
                    // column order that the widening loop below relies on.
                    acc[2 * q] = _mm_add_epi16(acc[2 * q], _mm_unpacklo_epi8(v, zero));
                    acc[2 * q + 1] = _mm_add_epi16(acc[2 * q + 1], _mm_unpackhi_epi8(v, zero));
                }
            }
            uint32_t* s = sums + i;
            for (int h = 0; h < 8; ++h, s += 8) {
                __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4));
                lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(acc[h], zero));
                hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(acc[h], zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 4), hi);
            }
        }
    }
    // Columns left over after the last full 64: of 900 bytes, 896 are done above and 4 here.
    if (i < lineBytes) {
        for (size_t k = 0; k < lines; ++k) {
            const uint8_t* line = block + k * lineBytes;
            for (size_t j = i; j < lineBytes; ++j)
                sums[j] += line[j];
        }
    }
}

bool HasSSE2()
{
    static const bool has = __builtin_cpu_supports("sse2");
    return has;
}
#endif

}  // namespace

SumForm BestSumForm()
{
#if defined(QLN_CIS_X86)
    return HasSSE2() ? SumForm::SSE2 : SumForm::Plain;
#else
    return SumForm::Plain;
#endif
}

void AddLinesAs(SumForm form, uint32_t* sums, const uint8_t* block, size_t lineBytes, size_t lines)
{
    if (lineBytes == 0 || lines == 0)
        return;
#if defined(QLN_CIS_X86)
    // The processor is checked again because a caller may ask for SSE2 where it is missing; such a
    // call falls through to the plain form.
    if (form == SumForm::SSE2 && HasSSE2()) {
        AddLinesSSE2(sums, block, lineBytes, lines);
        return;
    }
#endif
    (void)form;
    AddLinesPlain(sums, block, lineBytes, lines);
}

void AddLines(uint32_t* sums, const uint8_t* block, size_t lineBytes, size_t lines)
{
    static const SumForm best = BestSumForm();
    AddLinesAs(best, sums, block, lineBytes, lines);
}

// n is the number of lines in the sums and must not be 0. A smaller n could give a mean above 255,
// which the cast would cut off.
void StoreRoundedMeans(const uint32_t* sums, size_t width, int channels, uint32_t n, uint8_t* const* out)
{
    // Adding half the divisor rounds to nearest: a sum of 10 over 4 lines gives (10 + 2) / 4 = 3,
    // where plain division gives 2.
    const uint32_t half = n / 2;
    if (channels == 3) {
        uint8_t* r = out[0];
        uint8_t* g = out[1];
        uint8_t* b = out[2];
        for (size_t p = 0; p < width; ++p) {
            r[p] = static_cast<uint8_t>((sums[3 * p] + half) / n);
            g[p] = static_cast<uint8_t>((sums[3 * p + 1] + half) / n);
            b[p] = static_cast<uint8_t>((sums[3 * p + 2] + half) / n);
        }
        return;
    }
    for (int c = 0; c < channels; ++c)
        for (size_t p = 0; p < width; ++p)
            out[c][p] = static_cast<uint8_t>((sums[p * static_cast<size_t>(channels) + static_cast<size_t>(c)] + half) / n);
}

}  // namespace cis

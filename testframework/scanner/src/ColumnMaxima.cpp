// Column maxima of received lines. The table is read and written once for a
// group of lines rather than once a line: the lines are the only stream
// through the cache.
#include "ColumnMaxima.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set on x86 builds alone; the vector forms below exist under this name, and elsewhere HasSSE2 and
// HasAVX2 answer false, so the plain form runs.
#define QLN_FOLD_X86 1
#endif

namespace scannerimpl {

namespace {

// Lines folded per pass over the table: enough to keep the table's loads and
// stores small beside the lines', few enough for the prefetchers' streams.
constexpr size_t kGroup = 8;

// `width` bytes of `count` lines that lie `stride` bytes apart.
void FoldPlain(uint8_t* maxima, const uint8_t* lines, size_t width, size_t stride, size_t count)
{
    // Needs neither alignment nor a minimum width, which is why the vector forms hand their
    // leftover columns to it.
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* line = lines + k * stride;
        for (size_t i = 0; i < width; ++i)
            maxima[i] = std::max(maxima[i], line[i]);
    }
}

#if defined(QLN_FOLD_X86)
__attribute__((target("sse2"))) void FoldSSE2(uint8_t* maxima, const uint8_t* lines, size_t width,
                                              size_t stride, size_t count)
{
    for (size_t first = 0; first < count; first += kGroup) {
        const size_t n = std::min(kGroup, count - first);
        const uint8_t* base = lines + first * stride;
        size_t i = 0;
        // Runs while a full 32 columns remain, so nothing is read beyond width: width 70 covers
        // columns 0 to 63 and leaves 6.
        for (; i + 32 <= width; i += 32) {
            // Unaligned loads and stores, so neither the table nor the lines need a particular
            // alignment.
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(maxima + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(maxima + i + 16));
            const uint8_t* p = base + i;
            // a and b stay in registers down the n lines of this 32-column strip, so the table is
            // loaded and stored once for the group.
            for (size_t k = 0; k < n; ++k, p += stride) {
                a = _mm_max_epu8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
                b = _mm_max_epu8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(maxima + i), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(maxima + i + 16), b);
        }
        // Moving both starts by i keeps table and lines on the same column; stride and n stay as
        // they were.
        if (i < width)
            FoldPlain(maxima + i, base + i, width - i, stride, n);
    }
}

__attribute__((target("avx2"))) void FoldAVX2(uint8_t* maxima, const uint8_t* lines, size_t width,
                                              size_t stride, size_t count)
{
    for (size_t first = 0; first < count; first += kGroup) {
        const size_t n = std::min(kGroup, count - first);
        const uint8_t* base = lines + first * stride;
        size_t i = 0;
        for (; i + 64 <= width; i += 64) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(maxima + i));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(maxima + i + 32));
            const uint8_t* p = base + i;
            for (size_t k = 0; k < n; ++k, p += stride) {
                a = _mm256_max_epu8(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
                b = _mm256_max_epu8(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(maxima + i), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(maxima + i + 32), b);
        }
        // Fewer than 64 columns are left: width 100 takes 64 here, 32 in FoldSSE2 and 4 in
        // FoldPlain. Processors with AVX2 also have SSE2, so no further test is needed.
        if (i < width)
            FoldSSE2(maxima + i, base + i, width - i, stride, n);
    }
}
#endif

bool HasSSE2()
{
#if defined(QLN_FOLD_X86)
    static const bool has = __builtin_cpu_supports("sse2");
    return has;
#else
    return false;
#endif
}

bool HasAVX2()
{
#if defined(QLN_FOLD_X86)
    // A function-local static, so the processor is asked at the first call and the answer is kept.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace

FoldForm BestFoldForm()
{
    return HasAVX2() ? FoldForm::AVX2 : HasSSE2() ? FoldForm::SSE2 : FoldForm::Plain;
}

void FoldColumnMaximaAs(FoldForm form, uint8_t* maxima, const uint8_t* lines, size_t width, size_t stride,
                        size_t count)
{
    if (width == 0 || count == 0)
        return;
#if defined(QLN_FOLD_X86)
    // A request for AVX2 on a processor without it fails here and meets the next test, which
    // accepts whatever is not Plain.
    if (form == FoldForm::AVX2 && HasAVX2())
        return FoldAVX2(maxima, lines, width, stride, count);
    if (form != FoldForm::Plain && HasSSE2())
        return FoldSSE2(maxima, lines, width, stride, count);
#endif
    FoldPlain(maxima, lines, width, stride, count);
}

void FoldColumnMaxima(uint8_t* maxima, const uint8_t* lines, size_t width, size_t stride, size_t count)
{
    static const FoldForm best = BestFoldForm();
    FoldColumnMaximaAs(best, maxima, lines, width, stride, count);
}

}  // namespace scannerimpl

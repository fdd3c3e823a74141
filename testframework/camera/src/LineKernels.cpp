// Plain, SSE2 and AVX2 forms of the line measurements' byte loops. The vector
// forms carry their own target attributes, so the library builds for the
// baseline processor and picks the widest form at run time.
#include "camera/LineKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#define QLN_SSE2 __attribute__((target("sse2")))
// popcnt and bmi serve the bit counting and bit scanning in AppendBitsAvx2. IsaAvailable has to
// test the same three features as are named here, or a processor could be handed instructions it
// lacks.
#define QLN_AVX2 __attribute__((target("avx2,popcnt,bmi")))

namespace camera_internal {

// Has to run before a list is filled, because the append functions write through the arrays
// without a bounds check. The arrays only grow, so a list reused for lines of the same width
// allocates once. The padding takes the surplus entries that AppendBitsAvx2 stores behind the
// counted ones.
void ExtremeList::Reserve(int entries)
{
    const size_t size = static_cast<size_t>(std::max(entries, 0)) + kListPadding;
    if (positions.size() < size)
        positions.resize(size);
    if (values.size() < size)
        values.resize(size);
    count = 0;
}

namespace {

inline void Append(ExtremeList& list, int position, uint8_t value)
{
    list.positions[static_cast<size_t>(list.count)] = position;
    list.values[static_cast<size_t>(list.count)] = value;
    ++list.count;
}

// Pixels from to last (both included) of the MTF marks, one at a time.
void MarkStrictPlain(const uint8_t* line, int from, int last, uint8_t* marks, ExtremeList& maxima,
                     ExtremeList& minima)
{
    // Reads two pixels to either side, so from must be at least 2 and last at most width - 3. An
    // empty range (from > last) does nothing, which the vector forms rely on when no tail is left.
    for (int i = from; i <= last; ++i) {
        const uint8_t v = line[i];
        const uint8_t a = line[i - 2], b = line[i - 1], c = line[i + 1], d = line[i + 2];
        // Strict on all four sides: 5 5 9 5 5 marks the 9, while 5 9 9 5 5 marks neither 9. Above
        // and below therefore exclude each other.
        const bool above = v > a && v > b && v > c && v > d;
        const bool below = v < a && v < b && v < c && v < d;
        marks[i] = static_cast<uint8_t>(above ? 1 : below ? 2 : 0);
        if (above)
            Append(maxima, i, v);
        if (below)
            Append(minima, i, v);
    }
}

void PeaksPlain(const uint8_t* line, int from, int last, ExtremeList& peaks, ExtremeList& valleys)
{
    for (int x = from; x <= last; ++x) {
        const uint8_t v = line[x], left = line[x - 1], right = line[x + 1];
        // Equal neighbours count here, unlike in the strict marks, so a pixel of a flat stretch
        // goes into both lists. In 4 7 7 4 both sevens are peaks and neither is a valley.
        if (v >= left && v >= right)
            Append(peaks, x, v);
        if (v <= left && v <= right)
            Append(valleys, x, v);
    }
}

// Both ends of the marked range that no pixel's test covers; the count of the
// pixels the test covers (2 to width - 3).
int PrepareMarks(int width, uint8_t* marks, ExtremeList& maxima, ExtremeList& minima)
{
    maxima.count = minima.count = 0;
    // Width 3 makes both stores hit marks[1]; below that there is no inner pixel to clear. The
    // first and the last byte of marks are not written.
    if (width > 2) {
        marks[1] = 0;
        marks[width - 2] = 0;
    }
    // Zero or less tells the vector forms to stop: they have no pixel with two neighbours on both
    // sides.
    return width - 4;
}

// Counts the values in a histogram and walks it down from 255 until k of them have been seen.
// Duplicates count one by one: of 9, 7, 7, 3 with k = 3, one is seen at 9 and three at 7, so 7 is
// returned. A k of 0 or less gives 255, a k above n gives 0.
int KthLargestPlain(const uint8_t* values, int n, int k)
{
    int hist[256] = {};
    for (int i = 0; i < n; ++i)
        ++hist[values[i]];
    int seen = 0;
    for (int v = 255; v >= 0; --v) {
        seen += hist[v];
        if (seen >= k)
            return v;
    }
    return 0;
}

int KthSmallestAboveZeroPlain(const uint8_t* values, int n, int k)
{
    int hist[256] = {};
    for (int i = 0; i < n; ++i)
        ++hist[values[i]];
    int seen = 0;
    // Starting at 1 leaves the zeros out of the count. With fewer than k non-zero values the walk
    // ends without a hit and 0 is returned, a result no real hit can have.
    for (int v = 1; v < 256; ++v) {
        seen += hist[v];
        if (seen >= k)
            return v;
    }
    return 0;
}

// The largest difference plus one (0 when no pixel has three non-zero values)
// and the smallest non-zero value (256 when none), pixel by pixel.
void ComparePlain(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* diffLine, int count,
                  int& maxDiffPlusOne, int& least)
{
    int top = 0, low = 256;
    for (int x = 0; x < count; ++x) {
        const int r = red[x], g = green[x], b = blue[x];
        const bool all = r != 0 && g != 0 && b != 0;
        // The division rounds down, and Mean3Sse2 and Mean3Avx2 have to match it. For 10, 20, 40
        // the mean is 70 / 3 = 23, the differences are 13, 3 and 17, and the pixel gets 17.
        const int mean = (r + g + b) / 3;
        const int diff = std::max({std::abs(r - mean), std::abs(g - mean), std::abs(b - mean)});
        diffLine[x] = static_cast<uint8_t>(all ? diff : 0);
        // The extra one keeps a largest difference of 0 apart from having no pixel with three
        // non-zero values. The callers take it off again, which turns the latter case into -1.
        if (all)
            top = std::max(top, diff + 1);
        // The minimum also takes the non-zero channels of pixels that the difference skips, so 0,
        // 12, 30 writes a difference of 0 but still offers 12.
        for (int v : {r, g, b})
            if (v != 0)
                low = std::min(low, v);
    }
    maxDiffPlusOne = top;
    least = low;
}

// ---- SSE2 ----

// The list's end is kept in a register by the caller: the stores into the
// list could otherwise alias it and chain every entry through memory.
struct ListEnd {
    int32_t* positions;
    uint8_t* values;
    int count;
    explicit ListEnd(ExtremeList& list)
        : positions(list.positions.data()), values(list.values.data()), count(list.count)
    {
    }
};

// Goes through the set bits from the lowest up, so positions come out in ascending order like
// those of the plain loops. The mask is bit per byte: bit 3 stands for pixel base + 3 with value
// at[3].
QLN_SSE2 inline void AppendBitsSse2(unsigned mask, int base, const uint8_t* at, ListEnd& list)
{
    int n = list.count;
    while (mask != 0) {
        const int bit = __builtin_ctz(mask);
        list.positions[n] = base + bit;
        list.values[n] = at[bit];
        ++n;
        // Clears the lowest set bit, so the loop runs once per hit and not once per pixel.
        mask &= mask - 1;
    }
    list.count = n;
}

QLN_SSE2 void MarkStrictSse2(const uint8_t* line, int width, uint8_t* marks, ExtremeList& maxima, ExtremeList& minima)
{
    if (PrepareMarks(width, marks, maxima, minima) <= 0)
        return;
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
    ListEnd maxEnd(maxima), minEnd(minima);
    int i = 2;
    // The bound is on the last pixel tested, i + 15. The furthest load, at i + 2, then ends at
    // width - 1, and the marks stored stay below marks[width - 2], which PrepareMarks has cleared.
    for (; i + 15 <= width - 3; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i - 2));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i - 1));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 1));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 2));
        // Being above all four neighbours is the same as being above their maximum, and below all
        // four the same as below their minimum, so one comparison each is enough.
        const __m128i hi = _mm_max_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d));
        const __m128i lo = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
        // All ones where the pixel is not above (not below) all four.
        const __m128i notAbove = _mm_cmpeq_epi8(_mm_subs_epu8(v, hi), zero);
        // SSE2 has no unsigned byte comparison. The saturating difference takes its place: lo - v
        // stays 0 unless v is smaller than lo, so equality with 0 means not below.
        const __m128i notBelow = _mm_cmpeq_epi8(_mm_subs_epu8(lo, v), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(marks + i),
                         _mm_or_si128(_mm_andnot_si128(notAbove, one), _mm_andnot_si128(notBelow, two)));
        // The complement of the 16-bit movemask also sets the upper 16 bits; without the 0xFFFF
        // they would be appended as pixels that were never tested.
        AppendBitsSse2(~static_cast<unsigned>(_mm_movemask_epi8(notAbove)) & 0xFFFFU, i, line + i, maxEnd);
        AppendBitsSse2(~static_cast<unsigned>(_mm_movemask_epi8(notBelow)) & 0xFFFFU, i, line + i, minEnd);
    }
    // The counts have to go back before the plain call, which appends through the list itself and
    // would otherwise overwrite the entries found so far.
    maxima.count = maxEnd.count;
    minima.count = minEnd.count;
    // Does the remaining pixels, fewer than 16, or the whole range when the line is too short for
    // one vector.
    MarkStrictPlain(line, i, width - 3, marks, maxima, minima);
}

// Reads one pixel beyond either end of the range, so from must be at least 1 and last + 1 must
// still lie in the line. Entries are appended behind those already counted; the caller empties the
// lists.
QLN_SSE2 void PeaksSse2(const uint8_t* line, int from, int last, ExtremeList& peaks, ExtremeList& valleys)
{
    const __m128i zero = _mm_setzero_si128();
    ListEnd peakEnd(peaks), valleyEnd(valleys);
    int x = from;
    for (; x + 15 <= last; x += 16) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x - 1));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x + 1));
        // The larger neighbour minus v saturates to 0 exactly when v is at least as large as both.
        // The valley test mirrors it with the smaller neighbour, so equal pixels pass both tests.
        const __m128i peak = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_max_epu8(l, r), v), zero);
        const __m128i valley = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_min_epu8(l, r)), zero);
        AppendBitsSse2(static_cast<unsigned>(_mm_movemask_epi8(peak)), x, line + x, peakEnd);
        AppendBitsSse2(static_cast<unsigned>(_mm_movemask_epi8(valley)), x, line + x, valleyEnd);
    }
    peaks.count = peakEnd.count;
    valleys.count = valleyEnd.count;
    PeaksPlain(line, x, last, peaks, valleys);
}

// Lanes i < n whose count of values not above them reaches n - k + 1 hold
// the k-th largest value or a larger one; the smallest of them is it. With
// `aboveZero` the values are taken as 256 - v (0 stays 0), which turns the
// k-th smallest value above 0 into the k-th largest.
template <bool aboveZero>
QLN_SSE2 int SelectSse2(const uint8_t* values, int n, int k)
{
    const __m128i zero = _mm_setzero_si128();
    // Loads 32 bytes whatever n is, so the buffer must be readable that far. What lies behind the
    // first n values does not matter, since those lanes are masked out below.
    __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 16));
    if (aboveZero) {
        // Byte subtraction wraps, which gives 256 - v and leaves 0 as the smallest key. For 0, 5,
        // 2, 9 the keys are 0, 251, 254, 247; with k = 2 the second largest is 251, and 256 - 251
        // gives back 5.
        x0 = _mm_sub_epi8(zero, x0);
        x1 = _mm_sub_epi8(zero, x1);
    }
    // The values as compared, broadcast one by one from memory.
    alignas(16) uint8_t keys[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(keys), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(keys + 16), x1);
    __m128i le0 = zero, le1 = zero;
    for (int j = 0; j < n; ++j) {
        const __m128i b = _mm_set1_epi8(static_cast<char>(keys[j]));
        // The comparison yields -1 in lanes where keys[j] is not above the lane's value, so
        // subtracting it adds one. After the loop a lane holds the number of keys less than or
        // equal to its own.
        le0 = _mm_sub_epi8(le0, _mm_cmpeq_epi8(_mm_min_epu8(x0, b), b));
        le1 = _mm_sub_epi8(le1, _mm_cmpeq_epi8(_mm_min_epu8(x1, b), b));
    }
    const __m128i lane0 = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i lane1 = _mm_add_epi8(lane0, _mm_set1_epi8(16));
    const __m128i count = _mm_set1_epi8(static_cast<char>(n)), need = _mm_set1_epi8(static_cast<char>(n - k));
    // The signed comparison is fine because counts and lanes stay at or below 32. For 9, 7, 7, 3
    // with k = 3 the counts are 4, 3, 3, 1 and need is 1, so 9, 7 and 7 remain and the smallest,
    // 7, is the answer. As k is at least 1, the largest value qualifies and some lane is left.
    const __m128i c0 = _mm_and_si128(_mm_cmpgt_epi8(count, lane0), _mm_cmpgt_epi8(le0, need));
    const __m128i c1 = _mm_and_si128(_mm_cmpgt_epi8(count, lane1), _mm_cmpgt_epi8(le1, need));
    // Other lanes 255.
    __m128i m = _mm_min_epu8(_mm_or_si128(_mm_and_si128(c0, x0), _mm_andnot_si128(c0, _mm_set1_epi8(-1))),
                             _mm_or_si128(_mm_and_si128(c1, x1), _mm_andnot_si128(c1, _mm_set1_epi8(-1))));
    // Folds the upper half onto the lower until byte 0 holds the minimum of all 16. The shifts
    // bring in zeros from above, but only in bytes that later folds do not read for byte 0.
    m = _mm_min_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 1));
    const int result = _mm_cvtsi128_si32(m) & 0xFF;
    if (aboveZero)
        return result == 0 ? 0 : 256 - result;
    return result;
}

// Halves the number of live bytes in each step, 16 to 8 to 4 to 2 to 1. The other bytes hold
// leftovers, hence the 0xFF.
QLN_SSE2 inline int HorizontalMaxSse2(__m128i m)
{
    m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
    return _mm_cvtsi128_si32(m) & 0xFF;
}

// Zeros shifted in from the top make the upper bytes of the register 0, so only byte 0 is the
// minimum and it has to be cut out with 0xFF.
QLN_SSE2 inline int HorizontalMinSse2(__m128i m)
{
    m = _mm_min_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 1));
    return _mm_cvtsi128_si32(m) & 0xFF;
}

// The mean of three byte vectors, rounded down: (sum * 43691) >> 17 is exact
// for sums below 98304.
QLN_SSE2 inline __m128i Mean3Sse2(__m128i r, __m128i g, __m128i b)
{
    // 43691 does not fit a signed 16-bit value, but only its bit pattern matters, because the
    // multiplication below is unsigned.
    const __m128i zero = _mm_setzero_si128(), third = _mm_set1_epi16(static_cast<short>(43691));
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero)),
                                     _mm_unpacklo_epi8(b, zero));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero)),
                                     _mm_unpackhi_epi8(b, zero));
    // Taking the high half of the product shifts by 16 and the extra shift makes it 17. A sum of
    // 70 gives 3058370, high half 46, then 23. Sums are at most 765, so the mean fits a byte and
    // the pack does not saturate.
    return _mm_packus_epi16(_mm_srli_epi16(_mm_mulhi_epu16(lo, third), 1),
                            _mm_srli_epi16(_mm_mulhi_epu16(hi, third), 1));
}

QLN_SSE2 inline __m128i AbsDiffSse2(__m128i a, __m128i b)
{
    // One of the two saturating differences is 0, so the OR returns the other, which is the
    // absolute difference without widening to 16 bits.
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// Every value fits a byte: a difference from the mean of three values of 1
// to 255 is at most 254, so the difference plus one is too; a value minus
// one (0 becoming 255) keeps the order of the non-zero values below 255.
QLN_SSE2 void CompareSse2(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* diffLine, int count,
                          int& maxDiff, int& least)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    // low starts at 255, which is also what a zero value becomes after the subtraction of one. It
    // survives to the end only if no non-zero value was met.
    __m128i top = zero, low = _mm_set1_epi8(-1);
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
        const __m128i mean = Mean3Sse2(r, g, b);
        const __m128i diff =
            _mm_max_epu8(AbsDiffSse2(r, mean), _mm_max_epu8(AbsDiffSse2(g, mean), AbsDiffSse2(b, mean)));
        // The minimum of the three channels is 0 exactly when at least one of them is. Such pixels
        // get a difference of 0 and are kept out of top, as in ComparePlain.
        const __m128i someZero = _mm_cmpeq_epi8(_mm_min_epu8(r, _mm_min_epu8(g, b)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(diffLine + x), _mm_andnot_si128(someZero, diff));
        top = _mm_max_epu8(top, _mm_andnot_si128(someZero, _mm_adds_epu8(diff, one)));
        const __m128i g1 = _mm_sub_epi8(g, one), b1 = _mm_sub_epi8(b, one);
        low = _mm_min_epu8(low, _mm_min_epu8(_mm_sub_epi8(r, one), _mm_min_epu8(g1, b1)));
    }
    int tailTop = 0, tailLeast = 256;
    // Uses the plain form for the last pixels. Its start values are those of an empty range, so a
    // count that is a multiple of 16 leaves the vector result as it is.
    ComparePlain(red + x, green + x, blue + x, diffLine + x, count - x, tailTop, tailLeast);
    const int lowest = HorizontalMinSse2(low);
    // Both top values carry the extra one, so it comes off once after they are merged; -1 remains
    // when no pixel had three non-zero values.
    maxDiff = std::max(HorizontalMaxSse2(top), tailTop) - 1;
    // Undoes the minus one: a lowest of 4 means a value of 5. 255 becomes 256, the mark for no
    // non-zero value, the same as in the plain form.
    least = std::min(lowest == 255 ? 256 : lowest + 1, tailLeast);
}

// ---- AVX2 ----

// For every byte of a mask the offsets of its set bits, in order.
constexpr std::array<std::array<uint8_t, 8>, 256> MakeBitOffsets()
{
    // Starts out zeroed, so the entries behind the set bits are valid offsets too. Mask 0x16 has
    // bits 1, 2 and 4 and gives 1, 2, 4, 0, 0, 0, 0, 0.
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (m & (1 << bit))
                table[static_cast<size_t>(m)][static_cast<size_t>(n++)] = static_cast<uint8_t>(bit);
    }
    return table;
}
// Rows are 8 bytes long, so with this alignment a row does not cross a 64-byte cache line.
alignas(64) constexpr std::array<std::array<uint8_t, 8>, 256> kBitOffsets = MakeBitOffsets();

// Appends the pixels of the 32-bit mask. The table's way goes eight pixels at
// a time without a branch per pixel: each group writes eight positions and
// values, of which the first popcount count.
QLN_AVX2 inline void AppendBitsAvx2(uint32_t mask, int base, const uint8_t* at, ListEnd& list)
{
    int n = list.count;
    // A few pixels one by one (the marks of a line pattern); more eight at a
    // time from the table (the flat stretches of the focus test).
    if (__builtin_popcount(mask) <= 6) {
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            list.positions[n] = base + bit;
            list.values[n] = at[bit];
            ++n;
            mask &= mask - 1;
        }
        list.count = n;
        return;
    }
    // The mask is taken byte by byte from the low end, which keeps the positions ascending across
    // the groups.
    for (int group = 0; group < 4; ++group) {
        const unsigned bits = (mask >> (8 * group)) & 0xFFU;
        const __m128i offsets = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBitOffsets[bits].data()));
        const __m256i where = _mm256_add_epi32(_mm256_cvtepu8_epi32(offsets), _mm256_set1_epi32(base + 8 * group));
        // Stores eight entries even if the group has fewer hits or none. The next group overwrites
        // the surplus; after the last one up to eight uncounted entries lie behind the end, which
        // is why Reserve adds padding.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.positions + n), where);
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 8 * group));
        // The shuffle gathers the hit pixels at the front with the same offsets that made the
        // positions, so positions and values stay paired. For bits 0x16 the pixels 1, 2 and 4 move
        // to places 0, 1 and 2, and n advances by 3.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(list.values + n), _mm_shuffle_epi8(bytes, offsets));
        n += __builtin_popcount(bits);
    }
    list.count = n;
}

QLN_AVX2 void MarkStrictAvx2(const uint8_t* line, int width, uint8_t* marks, ExtremeList& maxima, ExtremeList& minima)
{
    if (PrepareMarks(width, marks, maxima, minima) <= 0)
        return;
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1), two = _mm256_set1_epi8(2);
    ListEnd maxEnd(maxima), minEnd(minima);
    int i = 2;
    // Same bounds as in MarkStrictSse2 with 32 pixels: the load at i + 2 ends at width - 1 at the
    // latest.
    for (; i + 31 <= width - 3; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i - 2));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i - 1));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i + 1));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i + 2));
        const __m256i hi = _mm256_max_epu8(_mm256_max_epu8(a, b), _mm256_max_epu8(c, d));
        const __m256i lo = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
        const __m256i notAbove = _mm256_cmpeq_epi8(_mm256_subs_epu8(v, hi), zero);
        const __m256i notBelow = _mm256_cmpeq_epi8(_mm256_subs_epu8(lo, v), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(marks + i),
                            _mm256_or_si256(_mm256_andnot_si256(notAbove, one), _mm256_andnot_si256(notBelow, two)));
        // The 32-bit movemask fills the whole word, so unlike the 16-pixel form the complement
        // needs no masking.
        AppendBitsAvx2(~static_cast<uint32_t>(_mm256_movemask_epi8(notAbove)), i, line + i, maxEnd);
        AppendBitsAvx2(~static_cast<uint32_t>(_mm256_movemask_epi8(notBelow)), i, line + i, minEnd);
    }
    maxima.count = maxEnd.count;
    minima.count = minEnd.count;
    // Up to 31 pixels are left here. They go on behind the vector's entries because the counts
    // were written back just before.
    MarkStrictPlain(line, i, width - 3, marks, maxima, minima);
}

QLN_AVX2 void PeaksAvx2(const uint8_t* line, int from, int last, ExtremeList& peaks, ExtremeList& valleys)
{
    const __m256i zero = _mm256_setzero_si256();
    ListEnd peakEnd(peaks), valleyEnd(valleys);
    int x = from;
    // A flat stretch sets nearly all bits in both masks at once, the case in which AppendBitsAvx2
    // takes its table way.
    for (; x + 31 <= last; x += 32) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x - 1));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x));
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x + 1));
        const __m256i peak = _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_max_epu8(l, r), v), zero);
        const __m256i valley = _mm256_cmpeq_epi8(_mm256_subs_epu8(v, _mm256_min_epu8(l, r)), zero);
        AppendBitsAvx2(static_cast<uint32_t>(_mm256_movemask_epi8(peak)), x, line + x, peakEnd);
        AppendBitsAvx2(static_cast<uint32_t>(_mm256_movemask_epi8(valley)), x, line + x, valleyEnd);
    }
    peaks.count = peakEnd.count;
    valleys.count = valleyEnd.count;
    PeaksPlain(line, x, last, peaks, valleys);
}

template <bool aboveZero>
QLN_AVX2 int SelectAvx2(const uint8_t* values, int n, int k)
{
    const __m256i zero = _mm256_setzero_si256();
    // One load covers the 32 lanes, so here too 32 bytes must be readable even for a small n. The
    // selection is that of SelectSse2 and has to return the same values.
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    if (aboveZero)
        x = _mm256_sub_epi8(zero, x);
    // The values as compared, broadcast one by one from memory; two counts
    // (even and odd values) so that the additions do not wait on each other.
    alignas(32) uint8_t keys[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(keys), x);
    __m256i le = zero, leOdd = zero;
    int j = 0;
    for (; j + 1 < n; j += 2) {
        const __m256i b = _mm256_set1_epi8(static_cast<char>(keys[j]));
        const __m256i c = _mm256_set1_epi8(static_cast<char>(keys[j + 1]));
        le = _mm256_sub_epi8(le, _mm256_cmpeq_epi8(_mm256_min_epu8(x, b), b));
        leOdd = _mm256_sub_epi8(leOdd, _mm256_cmpeq_epi8(_mm256_min_epu8(x, c), c));
    }
    // An odd n leaves one key without a partner. Skipping it would make the counts one too low in
    // the lanes it does not exceed.
    if (j < n) {
        const __m256i b = _mm256_set1_epi8(static_cast<char>(keys[j]));
        le = _mm256_sub_epi8(le, _mm256_cmpeq_epi8(_mm256_min_epu8(x, b), b));
    }
    le = _mm256_add_epi8(le, leOdd);
    const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                          22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i candidate =
        _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(n)), lane),
                         _mm256_cmpgt_epi8(le, _mm256_set1_epi8(static_cast<char>(n - k))));
    // Lanes that are not candidates become 255 and cannot win the minimum, unless the answer is
    // 255 itself.
    const __m256i chosen = _mm256_blendv_epi8(_mm256_set1_epi8(-1), x, candidate);
    __m128i m = _mm_min_epu8(_mm256_castsi256_si128(chosen), _mm256_extracti128_si256(chosen, 1));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 8));
    // The smallest of the eight 16-bit words of the zero-extended bytes.
    m = _mm_minpos_epu16(_mm_unpacklo_epi8(m, _mm_setzero_si128()));
    const int result = _mm_cvtsi128_si32(m) & 0xFFFF;
    if (aboveZero)
        return result == 0 ? 0 : 256 - result;
    return result;
}

// The same division by three as in Mean3Sse2, on 32 pixels; a change to one has to be made in the
// other.
QLN_AVX2 inline __m256i Mean3Avx2(__m256i r, __m256i g, __m256i b)
{
    const __m256i zero = _mm256_setzero_si256(), third = _mm256_set1_epi16(static_cast<short>(43691));
    const __m256i lo = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_unpacklo_epi8(r, zero), _mm256_unpacklo_epi8(g, zero)), _mm256_unpacklo_epi8(b, zero));
    const __m256i hi = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_unpackhi_epi8(r, zero), _mm256_unpackhi_epi8(g, zero)), _mm256_unpackhi_epi8(b, zero));
    // The unpacks and the pack work within each 128-bit half alike, so the
    // bytes come back in their places.
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mulhi_epu16(lo, third), 1),
                               _mm256_srli_epi16(_mm256_mulhi_epu16(hi, third), 1));
}

QLN_AVX2 inline __m256i AbsDiffAvx2(__m256i a, __m256i b)
{
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

QLN_AVX2 void CompareAvx2(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* diffLine, int count,
                          int& maxDiff, int& least)
{
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
    __m256i top = zero, low = _mm256_set1_epi8(-1);
    int x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + x));
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + x));
        const __m256i mean = Mean3Avx2(r, g, b);
        const __m256i diff =
            _mm256_max_epu8(AbsDiffAvx2(r, mean), _mm256_max_epu8(AbsDiffAvx2(g, mean), AbsDiffAvx2(b, mean)));
        const __m256i someZero = _mm256_cmpeq_epi8(_mm256_min_epu8(r, _mm256_min_epu8(g, b)), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(diffLine + x), _mm256_andnot_si256(someZero, diff));
        // The saturating addition does not saturate for pixels that count, as their difference is
        // at most 254. Where a channel is 0 the result is masked away.
        top = _mm256_max_epu8(top, _mm256_andnot_si256(someZero, _mm256_adds_epu8(diff, one)));
        low = _mm256_min_epu8(
            low, _mm256_min_epu8(_mm256_sub_epi8(r, one),
                                 _mm256_min_epu8(_mm256_sub_epi8(g, one), _mm256_sub_epi8(b, one))));
    }
    int tailTop = 0, tailLeast = 256;
    ComparePlain(red + x, green + x, blue + x, diffLine + x, count - x, tailTop, tailLeast);
    // Folds the two 128-bit halves together so that the 16-byte helpers can finish the reduction.
    const __m128i top16 = _mm_max_epu8(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
    const __m128i low16 = _mm_min_epu8(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    const int lowest = HorizontalMinSse2(low16);
    maxDiff = std::max(HorizontalMaxSse2(top16), tailTop) - 1;
    least = std::min(lowest == 255 ? 256 : lowest + 1, tailLeast);
}

}  // namespace

bool IsaAvailable(Isa isa)
{
    // The processor is asked once, on the first call, and the answers are kept. Plain needs no
    // feature and is available everywhere.
    static const bool sse2 = __builtin_cpu_supports("sse2");
    static const bool avx2 =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
    return isa == Isa::Plain || (isa == Isa::Sse2 && sse2) || (isa == Isa::Avx2 && avx2);
}

// Gives the widest form that this processor can run. The functions below take the form as an
// argument and do not check it, so another choice has to pass IsaAvailable first, or the program
// may stop on an unknown instruction.
Isa BestIsa()
{
    static const Isa best = IsaAvailable(Isa::Avx2) ? Isa::Avx2 : IsaAvailable(Isa::Sse2) ? Isa::Sse2 : Isa::Plain;
    return best;
}

// Empties both lists but does not grow them: they must have been reserved for up to width - 4
// entries each. The three forms give the same marks and the same ascending lists.
void MarkStrictExtremes(Isa isa, const uint8_t* line, int width, uint8_t* marks, ExtremeList& maxima,
                        ExtremeList& minima)
{
    switch (isa) {
    case Isa::Avx2: return MarkStrictAvx2(line, width, marks, maxima, minima);
    case Isa::Sse2: return MarkStrictSse2(line, width, marks, maxima, minima);
    default:
        // The returned count is not needed here: for widths below 5 the range from 2 to width - 3
        // is empty and the plain loop does nothing.
        PrepareMarks(width, marks, maxima, minima);
        return MarkStrictPlain(line, 2, width - 3, marks, maxima, minima);
    }
}

void ListPeaksAndValleys(Isa isa, const uint8_t* line, int first, int last, ExtremeList& peaks, ExtremeList& valleys)
{
    // The forms append behind the current count, so leftovers of an earlier line would stay in the
    // lists without this. A wholly flat line puts last - first + 1 entries into both lists, so
    // both need that much room reserved.
    peaks.count = valleys.count = 0;
    switch (isa) {
    case Isa::Avx2: return PeaksAvx2(line, first, last, peaks, valleys);
    case Isa::Sse2: return PeaksSse2(line, first, last, peaks, valleys);
    default: return PeaksPlain(line, first, last, peaks, valleys);
    }
}

int KthLargest(Isa isa, const uint8_t* values, int n, int k)
{
    // The vector forms have 32 lanes and count on k from 1 to n; anything else goes to the
    // histogram, which takes any n. With a vector form the buffer must be readable for 32 bytes
    // even if n is smaller.
    if (n <= 32 && k >= 1 && k <= n) {
        if (isa == Isa::Avx2)
            return SelectAvx2<false>(values, n, k);
        if (isa == Isa::Sse2)
            return SelectSse2<false>(values, n, k);
    }
    return KthLargestPlain(values, n, k);
}

// Returns 0 in all forms when fewer than k values are above zero. n still counts the zeros, so k
// may be within n and yet have no match.
int KthSmallestAboveZero(Isa isa, const uint8_t* values, int n, int k)
{
    if (n <= 32 && k >= 1 && k <= n) {
        if (isa == Isa::Avx2)
            return SelectAvx2<true>(values, n, k);
        if (isa == Isa::Sse2)
            return SelectSse2<true>(values, n, k);
    }
    return KthSmallestAboveZeroPlain(values, n, k);
}

// Writes count bytes to diffLine and sets both results even for a count of 0: maxDiff is -1
// without a pixel of three non-zero values, least is 256 without any non-zero value.
void CompareChannels(Isa isa, const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* diffLine,
                     int count, int& maxDiff, int& least)
{
    switch (isa) {
    case Isa::Avx2: return CompareAvx2(red, green, blue, diffLine, count, maxDiff, least);
    case Isa::Sse2: return CompareSse2(red, green, blue, diffLine, count, maxDiff, least);
    default: {
        int top = 0;
        ComparePlain(red, green, blue, diffLine, count, top, least);
        // The vector forms take off the extra one themselves; ComparePlain does not, as they also
        // use it for their tails.
        maxDiff = top - 1;
    }
    }
}

}  // namespace camera_internal

// The measurements on each camera's image line before and after the line
// analysis: the bright zone of every X pattern, the scan-width marks, the
// scan width against its theoretical value ("CameraWidth.csv") and the
// flattening of the colour lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/C3XZones.h"
#include "fidello/TaskParamRecords.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"
#include "src/LineAccess.h"

using qln::camalign::Format;
using qln::camalign::kZoneWindow;
using qln::camalign::LineOf;
using qln::camalign::LineView;

namespace {

// Guards the tables indexed [camera][side]: eight cameras with three zones, where sides 0 and 2
// are the outer zones and side 1 the middle one.
bool ValidSlot(int camera, int side) { return camera >= 0 && camera < 8 && side >= 0 && side < 3; }

// A null scanner counts as zero cameras, and the count is cut to 8 so that loops over the
// per-camera arrays stay within their bounds.
int CameraCountOf(CScanner* scanner) { return scanner ? std::clamp(scanner->GetCameraCount(), 0, 8) : 0; }

// Crossing of the level c between pixel x - 1 (value a) and pixel x (value b).
double Crossing(int x, int a, int b, int c)
{
    // Equal neighbours have no slope to divide by, so the border between the two pixels is
    // returned.
    if (a == b)
        return x - 0.5;
    // Linear interpolation: with a = 40 at pixel 10, b = 120 at pixel 11 and c = 60 the result is
    // 10 + 20 / 80 = 10.25. When c does not lie between a and b the same line is extended beyond
    // the two pixels.
    return (x - 1) + static_cast<double>(c - a) / static_cast<double>(b - a);
}

bool GrayOrRgb(const CPicture& pic) { return pic.IsGray() || pic.IsRGB(); }

// The pixels of row 0 that the picture's buffer holds.
int HeldPixels(const CPicture& pic)
{
    const int bpp = pic.GetBytesPerPixel();
    if (!pic.m_Buffer || pic.m_iWidth <= 0 || bpp <= 0)
        return 0;
    // A picture may have received fewer bytes than its full length, so the smaller number counts.
    // The division drops a partly received pixel: 3001 bytes at 3 bytes per pixel hold 1000
    // pixels.
    const int64_t bytes = std::min(pic.m_iReceived, pic.m_iLength);
    return static_cast<int>(std::clamp<int64_t>(bytes / bpp, 0, pic.m_iWidth));
}

// Both window means of the green line over one range of positions, from
// one pass of running sums: F(i) for i in [lo, hi) and B(i) = the mean of
// the 20 pixels up to i (the window cut to the line, as F).
class ZoneMeans {
public:
    // The table holds one byte for each position in [lo, hi); an inverted range gives an empty
    // table, and At then sums every window directly. The LineView is kept by reference and must
    // outlive this object.
    ZoneMeans(const LineView& d, int lo, int hi)
        : m_d(d), m_lo(lo), m_size(std::max(0, hi - lo)),
          m_forward(qln::camalign::ScratchBytes(static_cast<size_t>(m_size)))
    {
        if (m_size > 0)
            qln::camalign::ForwardMeans(d.data, d.length, lo, hi, m_forward);
    }
    int F(int i) const { return At(i, i, i + kZoneWindow - 1); }
    // The first i in [from, to) with the largest F(i) and that F; b = -1 and
    // max = 0 when the range is empty.
    void FirstLargestF(int from, int to, int& max, int& b) const
    {
        max = 0;
        b = -1;
        if (to <= from)
            return;
        // The table can be scanned directly when the whole range lies inside it; a range that
        // sticks out on either side takes the slower loop below, which gives the same answer.
        if (from >= m_lo && to - m_lo <= m_size) {
            // The largest value in one pass the compiler vectorises, then its first place.
            const uint8_t* first = m_forward + (from - m_lo);
            const auto count = static_cast<size_t>(to - from);
            uint8_t largest = 0;
            for (size_t k = 0; k < count; ++k)
                largest = std::max(largest, first[k]);
            // The value searched for was taken from these same bytes, so memchr finds it. It stops
            // at the leftmost match, which keeps the rule that the first of several equal maxima
            // wins.
            const auto* best = static_cast<const uint8_t*>(std::memchr(first, largest, count));
            max = largest;
            b = from + static_cast<int>(best - first);
            return;
        }
        for (int i = from; i < to; ++i) {
            const int v = F(i);
            // The test b < 0 accepts the first position even when its mean is 0, and the strict
            // comparison leaves later equal means out.
            if (b < 0 || v > max) {
                max = v;
                b = i;
            }
        }
    }
    // A window that ends at i is the forward window that starts kZoneWindow - 1 earlier, so one
    // table serves both directions: with 20 pixels, B(100) is the entry of F(81), covering 81 to
    // 100.
    int B(int i) const { return At(i - kZoneWindow + 1, i - kZoneWindow + 1, i); }

private:
    // The mean of [first, last] cut to the line; from the table when the
    // window starts inside it.
    int At(int key, int first, int last) const
    {
        // The key is the window's start before it is cut to the line. A window that begins left of
        // pixel 0 therefore has a negative key and is not confused with the entry for position 0.
        const int k = key - m_lo;
        if (k >= 0 && k < m_size)
            return m_forward[k];
        // A cut window is divided by the pixels that remain, not by the full window size, so means
        // near the line's ends are not pulled down. B(4), for example, averages pixels 0 to 4 and
        // divides by 5.
        first = std::max(first, 0);
        last = std::min(last, m_d.length - 1);
        if (!m_d.data || last < first)
            return 0;
        int sum = 0;
        for (int x = first; x <= last; ++x)
            sum += m_d[x];
        return sum / (last - first + 1);
    }

    const LineView& m_d;
    int m_lo;
    int m_size;
    uint8_t* m_forward;  // the thread's scratch: the analysis of a block allocates nothing
};

}  // namespace

// The average grey of the pixels in [start, end) that lie close to their median, so that a few
// very dark or very bright pixels do not shift it. The result is -1.0 when a bound is negative or
// nothing could be counted, and callers must test for that before dividing by it.
double TypicalLevel(const uint8_t* bytes, int length, int start, int end)
{
    if (start < 0 || end < 0)
        return -1.0;
    // Both bounds are cut to the line, so a range lying wholly beyond its end becomes empty and
    // yields -1.0.
    const int from = std::min(start, std::max(length, 0));
    const int to = std::min(end, std::max(length, 0));
    // Four interleaved counts, so that runs of one value do not wait on
    // each other's increments, then summed.
    std::array<std::array<int, 256>, 4> part{};
    if (bytes) {
        int i = from;
        for (; i + 4 <= to; i += 4) {
            ++part[0][bytes[i]];
            ++part[1][bytes[i + 1]];
            ++part[2][bytes[i + 2]];
            ++part[3][bytes[i + 3]];
        }
        for (; i < to; ++i)
            ++part[0][bytes[i]];
    }
    std::array<int, 256> histogram;
    for (size_t v = 0; v < 256; ++v)
        histogram[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    // Walks up the histogram until half of the pixels are used up; l then stands one above the
    // median. For ten pixels of value 100, n starts at 5, drops to -5 at level 100 and leaves l =
    // 101.
    int n = (to - from) / 2;
    int l = 0;
    while (n > 0 && l < 256)
        n -= histogram[static_cast<size_t>(l++)];
    long long sum = 0;
    int count = 0;
    // Because l is one above the median m, the band runs from m - 8 to m + 10, cut to 0..255. With
    // l = 101 that is 92 to 110, and the mean is weighted by the counts in this band alone.
    for (int v = std::max(0, l - 9); v <= std::min(255, l + 9); ++v) {
        sum += static_cast<long long>(v) * histogram[static_cast<size_t>(v)];
        count += histogram[static_cast<size_t>(v)];
    }
    return count > 0 ? static_cast<double>(sum) / count : -1.0;
}

namespace qln::camalign {

namespace {

// The window mean for positions where the window sticks out of the line. It divides by the pixels
// left after the cut and returns 0 when none are left, which also covers a null line, since the
// callers then pass length 0.
int SlowMean(const uint8_t* d, int length, int i)
{
    const int first = std::max(i, 0), last = std::min(i + kZoneWindow - 1, length - 1);
    if (last < first)
        return 0;
    int sum = 0;
    for (int x = first; x <= last; ++x)
        sum += d[x];
    return sum / (last - first + 1);
}

// The positions [fastFrom, fastTo) whose windows lie wholly inside the line.
void FastRange(int length, int from, int to, int& fastFrom, int& fastTo)
{
    fastFrom = std::max(from, 0);
    // The last whole window starts at length - kZoneWindow. With 100 pixels and a window of 20,
    // fastTo is at most 81, as position 80 covers 80 to 99. When no window fits, both bounds are
    // equal and the fast loops are skipped.
    fastTo = std::max(fastFrom, std::min(to, length - kZoneWindow + 1));
}

}  // namespace

// Fills out with to - from means, out[0] belonging to position from. Three stretches follow one
// another: windows cut at the line's start, whole windows with a running sum, and windows cut at
// its end.
void ForwardMeansPlain(const uint8_t* d, int length, int from, int to, uint8_t* out)
{
    if (to <= from)
        return;
    // A null line is treated as empty, so the bytes of out are still written, as 0, and the caller
    // never reads old scratch contents.
    length = d ? std::max(length, 0) : 0;
    int fastFrom = 0, fastTo = 0;
    FastRange(length, from, to, fastFrom, fastTo);
    int i = from;
    for (; i < std::min(to, fastFrom); ++i)
        out[i - from] = static_cast<uint8_t>(SlowMean(d, length, i));
    if (fastFrom < fastTo) {
        int sum = 0;
        for (int x = fastFrom; x < fastFrom + kZoneWindow; ++x)
            sum += d[x];
        uint8_t* o = out + (fastFrom - from);
        const uint8_t* head = d + fastFrom + kZoneWindow;
        const uint8_t* tail = d + fastFrom;
        const int n = fastTo - fastFrom;
        // The sum moves on by adding the pixel that enters and removing the one that leaves. The
        // last position is written after the loop, because moving the sum once more could read
        // head one pixel past the end of the line.
        for (int k = 0; k < n - 1; ++k) {
            o[k] = static_cast<uint8_t>(sum / kZoneWindow);
            sum += head[k] - tail[k];
        }
        o[n - 1] = static_cast<uint8_t>(sum / kZoneWindow);
        // The closing loop takes over at the first window that no longer fits. If there was no
        // fast stretch, i still stands where the first loop ended, so no position is left out or
        // written twice.
        i = fastTo;
    }
    for (; i < to; ++i)
        out[i - from] = static_cast<uint8_t>(SlowMean(d, length, i));
}

// Multiplies count pixels in place by a gain that changes linearly; first is the position of
// line[0] on the ramp, so a stretch may be split and still follow the same ramp.
void ScaleByRampPlain(uint8_t* line, int count, int first, float g0, float slope)
{
    for (int k = 0; k < count; ++k) {
        // The gain is worked out afresh from the index rather than added up step by step. Rounding
        // errors do not build up, and the vector versions reach it by the same arithmetic.
        const float g = g0 + static_cast<float>(first + k) * slope;
        // The product must be cut to 0..255 before the conversion, or a bright pixel would wrap
        // round to a dark one. The fraction is dropped: 101 x 1.5 = 151.5 becomes 151, and 200 x
        // 1.5 = 300 becomes 255.
        const float p = std::min(std::max(static_cast<float>(line[k]) * g, 0.0f), 255.0f);
        line[k] = static_cast<uint8_t>(static_cast<int>(p));
    }
}

#if defined(__SSE2__)

bool HasSse2() { return __builtin_cpu_supports("sse2"); }

// Window sums by blocks of 16: W(t) = W(t - 1) + d[t + 19] - d[t - 1], the
// differences summed within the block in three steps and carried from the
// block before; W / 20 as the high half of W x 3277 (exact up to 20 x 255).
void ForwardMeansSse2(const uint8_t* d, int length, int from, int to, uint8_t* out)
{
    if (to <= from)
        return;
    length = d ? std::max(length, 0) : 0;
    int fastFrom = 0, fastTo = 0;
    FastRange(length, from, to, fastFrom, fastTo);
    int i = from;
    for (; i < std::min(to, fastFrom); ++i)
        out[i - from] = static_cast<uint8_t>(SlowMean(d, length, i));
    if (fastFrom < fastTo) {
        int w = 0;
        for (int x = fastFrom; x < fastFrom + kZoneWindow; ++x)
            w += d[x];
        // The first mean is written on its own, because the blocks below need the sum of the
        // preceding window to start from.
        out[fastFrom - from] = static_cast<uint8_t>(w / kZoneWindow);
        int a = fastFrom + 1;
        const __m128i zero = _mm_setzero_si128();
        // 3277 / 65536 is slightly more than 1 / 20, and the excess stays too small to reach the
        // next whole number. A sum of 5099 gives 254.97 and so 254, while 5100 gives 255.02 and so
        // 255.
        const __m128i magic = _mm_set1_epi16(3277);
        // A block needs 16 whole windows ahead of it. Its last position is then at most length -
        // 20, so the load at head ends on the last pixel of the line at the latest.
        for (; a + 16 <= fastTo; a += 16) {
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + a + kZoneWindow - 1));
            const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + a - 1));
            // Widening to 16 bits first lets the differences between entering and leaving pixels
            // be negative, from -255 to 255.
            __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(head, zero), _mm_unpacklo_epi8(tail, zero));
            __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(head, zero), _mm_unpackhi_epi8(tail, zero));
            // Shifts of one, two and four 16-bit lanes turn the eight differences into running
            // totals: after the third addition lane 7 holds the sum of lanes 0 to 7.
            lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
            hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
            lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
            hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
            lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
            hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
            lo = _mm_add_epi16(lo, _mm_set1_epi16(static_cast<short>(w)));
            // The upper eight positions continue from the last window sum of the lower eight, so
            // lo must have received w before its lane 7 is read here.
            hi = _mm_add_epi16(hi, _mm_set1_epi16(static_cast<short>(_mm_extract_epi16(lo, 7))));
            // Lane 7 of the upper half is the window sum at the block's last position; the next
            // block and the scalar loop after it both start from it. The sums lie between 0 and
            // 5100, so they fit the 16-bit lanes.
            w = _mm_extract_epi16(hi, 7);
            const __m128i q = _mm_packus_epi16(_mm_mulhi_epu16(lo, magic), _mm_mulhi_epu16(hi, magic));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (a - from)), q);
        }
        // Finishes the fewer than 16 whole windows that remain. On entry w is the sum for position
        // a - 1.
        for (; a < fastTo; ++a) {
            w += d[a + kZoneWindow - 1] - d[a - 1];
            out[a - from] = static_cast<uint8_t>(w / kZoneWindow);
        }
        i = fastTo;
    }
    for (; i < to; ++i)
        out[i - from] = static_cast<uint8_t>(SlowMean(d, length, i));
}

void ScaleByRampSse2(uint8_t* line, int count, int first, float g0, float slope)
{
    const __m128 vg0 = _mm_set1_ps(g0), vs = _mm_set1_ps(slope);
    const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f);
    const __m128i zero = _mm_setzero_si128();
    // Scales four widened pixels, k being the offset of the first. The order of operations follows
    // the plain version, index to float, multiply, add, cut, truncate, so that the two agree.
    const auto four = [&](__m128i px, int k) {
        const __m128 j = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(first + k), _mm_setr_epi32(0, 1, 2, 3)));
        const __m128 g = _mm_add_ps(vg0, _mm_mul_ps(j, vs));
        const __m128 p = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_cvtepi32_ps(px), g), lo), hi);
        return _mm_cvttps_epi32(p);
    };
    int k = 0;
    for (; k + 16 <= count; k += 16) {
        // Sixteen bytes are widened in two steps to four groups of 32-bit values, scaled, and
        // narrowed again. The values are already within 0..255, so the saturating packs change
        // nothing.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + k));
        const __m128i a = _mm_unpacklo_epi8(v, zero), b = _mm_unpackhi_epi8(v, zero);
        const __m128i r0 = four(_mm_unpacklo_epi16(a, zero), k), r1 = four(_mm_unpackhi_epi16(a, zero), k + 4);
        const __m128i r2 = four(_mm_unpacklo_epi16(b, zero), k + 8), r3 = four(_mm_unpackhi_epi16(b, zero), k + 12);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + k),
                         _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3)));
    }
    // The remaining pixels continue on the same ramp because first is advanced by k: with count
    // 100 and first 40, the last 4 pixels start at ramp position 136.
    ScaleByRampPlain(line + k, count - k, first + k, g0, slope);
}

// ScaleByRampAvx2 is compiled for AVX2 by its own attribute, independent of the rest of the file,
// so it may be called only where this returns true; on another processor its instructions would
// fault.
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

// Eight pixels a step where the processor has AVX2; the same arithmetic.
__attribute__((target("avx2"))) void ScaleByRampAvx2(uint8_t* line, int count, int first, float g0, float slope)
{
    const __m256 vg0 = _mm256_set1_ps(g0), vs = _mm256_set1_ps(slope);
    const __m256 lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(255.0f);
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The 256-bit packs work within each 128-bit half, which leaves the groups of four bytes as
    // pixels 0-3, 8-11, two repeats, then 4-7 and 12-15. Taking groups 0, 4, 1 and 5 restores the
    // order; the other four indexes fall in the upper half, which is not stored.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
    int k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + k));
        const __m256 ja = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(first + k), steps));
        const __m256 jb = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(first + k + 8), steps));
        const __m256 ga = _mm256_add_ps(vg0, _mm256_mul_ps(ja, vs));
        const __m256 gb = _mm256_add_ps(vg0, _mm256_mul_ps(jb, vs));
        const __m256 pa = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v));
        // The byte shift brings pixels 8 to 15 down to where the widening instruction reads; their
        // ramp positions start at first + k + 8 to match.
        const __m256 pb = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)));
        const __m256i a = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(pa, ga), lo), hi));
        const __m256i b = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(pb, gb), lo), hi));
        // Lanes of a and b back in pixel order after the two packs and one permute.
        const __m256i words = _mm256_packs_epi32(a, b);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + k),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order)));
    }
    ScaleByRampPlain(line + k, count - k, first + k, g0, slope);
}

#else

bool HasAvx2() { return false; }
void ScaleByRampAvx2(uint8_t* line, int count, int first, float g0, float slope)
{
    ScaleByRampPlain(line, count, first, g0, slope);
}

bool HasSse2() { return false; }
void ForwardMeansSse2(const uint8_t* d, int length, int from, int to, uint8_t* out)
{
    ForwardMeansPlain(d, length, from, to, out);
}
void ScaleByRampSse2(uint8_t* line, int count, int first, float g0, float slope)
{
    ScaleByRampPlain(line, count, first, g0, slope);
}

#endif

namespace {
// The processor is asked once, when the program's static objects are set up. A call made before
// that sees false and takes the plain version.
const bool g_sse2 = HasSse2();
const bool g_avx2 = HasAvx2();
}

// Chooses the version for this processor. The buffer out must hold to - from bytes; positions
// outside the line are allowed and are handled by the cut windows.
void ForwardMeans(const uint8_t* d, int length, int from, int to, uint8_t* out)
{
    (g_sse2 ? ForwardMeansSse2 : ForwardMeansPlain)(d, length, from, to, out);
}

// The widest version available is used. It changes the line in place, so a second call on the same
// pixels would apply the gain again.
void ScaleByRamp(uint8_t* line, int count, int first, float g0, float slope)
{
    (g_avx2 ? ScaleByRampAvx2 : g_sse2 ? ScaleByRampSse2 : ScaleByRampPlain)(line, count, first, g0, slope);
}

// A pixel of the row, -1 outside it: a search that reaches the row's end
// ends there and never reads on into the next row of the picture (in a scan
// of several lines that is another line's first camera; a stored line has
// none, so the last camera's edges of a live scan and of its recording
// would differ).
namespace {
int RowPixel(const CPicture& pic, int x, int row, int channel)
{
    return x >= 0 && x < pic.m_iWidth ? pic.GetPixelValue(x, row, channel) : -1;
}
}  // namespace

// Looks for a dark, bright, dark sequence between from and to, both included, and returns the two
// places where the level c is crossed. A zone that is already bright at from does not count until
// a dark pixel has been seen.
bool FindBrightSegmentInRow(const CPicture& pic, int row, int from, int to, int c, int channel, double& start,
                            double& end)
{
    start = end = -1.0;
    if (!GrayOrRgb(pic))
        return false;
    // Two thresholds keep noise around c from opening or closing a segment. For c = 100 a pixel
    // must be below 50 to count as dark and above 125 to count as bright; the values between
    // change nothing.
    const int low = c / 2, high = c * 5 / 4;
    int phase = 0, open = -1;
    for (int x = std::max(from, 0); x <= to; ++x) {
        const int v = RowPixel(pic, x, row, channel);
        if (v < 0)
            return false;
        if (phase == 0 && v < low) {
            phase = 1;
        } else if (phase == 1 && v > high) {
            const int before = RowPixel(pic, x - 1, row, channel);
            if (before < 0)
                return false;
            open = x;
            // The trigger is the higher threshold, but the position is that of level c on the line
            // through the last two pixels. On a slow rise it falls before both: with 110 then 130
            // and c = 100 the start is x - 1.5.
            start = Crossing(x, before, v, c);
            phase = 2;
        } else if (phase == 2 && v < low) {
            const int before = RowPixel(pic, x - 1, row, channel);
            if (before < 0 || open < 0)
                return false;
            // The closing edge works the same way: with 60 then 40 and c = 100 the end is x - 3,
            // since the pixels were already well below c when the lower threshold was passed.
            end = Crossing(x, before, v, c);
            return true;
        }
    }
    // The range ended before the bright segment closed, so the start already found is withdrawn.
    start = -1.0;
    return false;
}

// The dark counterpart of FindBrightSegmentInRow, with the one level c for both edges. A pixel
// equal to c neither opens nor closes the segment, and unlike the bright search it accepts a
// segment that is already open at from.
bool FindDarkSegmentInRow(const CPicture& pic, int row, int from, int to, int c, int channel, double& start,
                          double& end)
{
    start = end = -1.0;
    if (!GrayOrRgb(pic))
        return false;
    bool open = false;
    for (int x = std::max(from, 0); x <= to; ++x) {
        const int v = RowPixel(pic, x, row, channel);
        if (v < 0)
            return false;
        if (!open && v < c) {
            const int before = RowPixel(pic, x - 1, row, channel);
            // A dark pixel at the very start of the row has no left neighbour to interpolate with,
            // so its left border is taken as the start.
            start = before < 0 ? x - 0.5 : Crossing(x, before, v, c);
            open = true;
        } else if (open && v > c) {
            // The segment was opened at an earlier pixel, so the left neighbour exists here and
            // needs no check.
            end = Crossing(x, RowPixel(pic, x - 1, row, channel), v, c);
            return true;
        }
    }
    start = -1.0;
    return false;
}

}  // namespace qln::camalign

// Finds the rough left and right limits of one bright zone on the green line, working outwards
// from the brightest window. SetError does not end the method: after a failed check the remaining
// steps still run, so that markers, stored limits and log line exist for a failed zone too.
// NormalizeLevels later uses the stored limits.
int C3X::Find_Rough_X(CContScan& scan, int c, int side, int start, int end)
{
    if (!ValidSlot(c, side))
        return SetError(ERROR_3X_X_NOT_FOUND, c, side);
    const LineView d = LineOf(scan, 1);
    const int res = scan.m_Pic.m_iResolution;
    // The resolution is in dots per inch, so 400 dpi gives 15.75 pixels per millimetre.
    const double ppmm = res / 25.4;
    m_dPixelsPerMm = ppmm;
    CScanner* scanner = scan.m_ptrScanner;
    const bool special = m_bUseFloatingOap || (scanner && scanner->IsMerrowOrZendra());

    // The walks below read F at [start, end] and up to res / 2 past the
    // brightest window, and B (whose window starts kZoneWindow - 1 earlier)
    // from just after start on: the table covers those; any other window is
    // summed where it is asked for, with the same result.
    const int lo = std::max(std::min(start, end) - kZoneWindow, 0);
    const int hi = std::min(std::max(start, end) + std::max(res, 0) / 2 + 1, d.length);
    const ZoneMeans m(d, lo, hi);

    int max = 0, b = -1;
    m.FirstLargestF(start, end, max, b);
    // The limit is 80 % of the brightest mean: a maximum of 200 gives 160. It follows the lamp
    // level of the line instead of being a fixed grey.
    int f = max * 8 / 10;
    int off = b, pos = b;
    if (!special) {
        // The walk starts at most 0.6 inch before the brightest window, and not before start or
        // pixel 20. At 400 dpi with b = 1000 and start = 300, g is 760 and q runs from 761 to
        // 1000.
        const int g = std::max({b - res * 60 / 100, start, 20});
        // The lowest q in (g, b] whose window ends above the limit.
        for (int q = g + 1; q <= b; ++q)
            if (m.B(q) > f) {
                off = q;
                break;
            }
        // This holds when g leaves no room before b, that is, when the brightest window lies at
        // the very beginning of the searched range.
        if (g >= off)
            SetError(ERROR_3X_X_NOT_FOUND, c, side);
        const int limit = b + res / 2;
        // Follows the bright zone to the right for up to half an inch. Means above the limit carry
        // pos along, a mean equal to it changes nothing, and the first one below ends the walk
        // there.
        for (int i = b; i < limit; ++i) {
            const int v = m.F(i);
            if (v < f) {
                pos = i;
                break;
            }
            if (v > f)
                pos = i;
        }
        if (pos >= limit)
            SetError(ERROR_3X_X_NOT_FOUND, c, side);
    } else if (side == 2) {
        // Setting off to end beforehand makes a walk without a hit fail the margin check that
        // follows.
        off = end;
        for (int p = start; p < end; ++p)
            if (m.B(p) > f) {
                // p is the right end of the window that passed, so 10 pixels more place the limit
                // inside the bright zone rather than on its edge.
                off = p + 10;
                break;
            }
        if (off + 20 >= end)
            SetError(ERROR_3X_X_NOT_FOUND, c, side);
        // The far edge is judged against half of the maximum, a lower limit than the near edge, so
        // a moderate drop within the zone does not end it.
        f = max / 2;
        pos = end;
        // The search begins 3/8 inch past the near edge, 150 pixels at 400 dpi, so dips closer to
        // that edge are passed over.
        for (int j = off + res * 3 / 8; j < end; ++j)
            if (m.F(j) < f) {
                pos = j - 10;
                break;
            }
        if (pos + 20 < end) {
            // Confirms the zone by what follows it: the line must be bright again at a distance of
            // between 1 and 2 mm, counted from pos + 20. At 400 dpi k must lie from 16 to 31;
            // brightness at other distances is ignored, and reaching end is an error.
            for (int j = pos + 20, k = 0;; ++j, ++k) {
                if (j >= end) {
                    SetError(ERROR_3X_X_NOT_FOUND, c, side);
                    break;
                }
                if (m.F(j) > f && ppmm < k && k < 2 * ppmm)
                    break;
            }
        } else {
            SetError(ERROR_3X_X_NOT_FOUND, c, side);
        }
    } else {
        pos = b;
        // Here the right limit is found first, by walking back from end to the last window above
        // 80 % of the maximum; the left limit is then derived from it.
        for (int j = end; j > b; --j)
            if (m.F(j) > f) {
                pos = j;
                break;
            }
        if (b + 20 >= pos)
            SetError(ERROR_3X_X_NOT_FOUND, c, side);
        // Only side 0 continues with the lower limit of half the maximum; the middle zone keeps 80
        // %.
        if (side == 0)
            f = max / 2;
        off = start;
        // Starts 3/8 inch left of the right limit and goes back to the first window below f. That
        // window ends at q, and the added 20 pixels move the limit into the zone.
        for (int q = pos - res * 3 / 8; q > start; --q)
            if (m.B(q) < f) {
                off = q + 20;
                break;
            }
        if (start + 20 >= off)
            SetError(ERROR_3X_X_NOT_FOUND, c, side);
        if (side == 0) {
            // The mirror image of the check for side 2: going left from the zone, a bright window
            // must appear after more than 1 mm and less than 2 mm, otherwise the zone is reported
            // as not found.
            for (int r = off - 20, j = 0;; --r, ++j) {
                if (r <= start) {
                    SetError(ERROR_3X_X_NOT_FOUND, c, side);
                    break;
                }
                if (m.B(r) > f && ppmm < j && j < 2 * ppmm)
                    break;
            }
        }
    }

    // The marker code shows the slot's error state at this moment; it is chosen before the width
    // check below, so a zone rejected for its width alone keeps code 6.
    const uint8_t code = m_eError[c][side] == ERROR_3X_X_NOT_FOUND ? 1 : 6;
    scan.SetMarker(off, code);
    scan.SetMarker(pos, code);
    m_iRoughStart[c][side] = off;
    m_iRoughStop[c][side] = pos;
    const int width = pos - off;
    int minWidth = 0, maxWidth = 0;
    RoughZoneWidthLimits(ppmm, special, m_dWidthTolerance_mm, minWidth, maxWidth);
    Log_Msg(Format("C3X::Find_Rough_X camera %d, side %d: %d..%d, width %d, limit %d", c, side, off, pos, width, f));
    // The last check compares the distance between the limits with the permitted range, which
    // catches edges that were each plausible but do not belong to one zone.
    if (width < minWidth || width > maxWidth)
        SetError(ERROR_3X_X_NOT_FOUND, c, side);
    return m_eLastError;
}

// The permitted width in pixels: a nominal 10 mm, or 8 mm for narrow zones, less the tolerance, up
// to 15 mm plus the tolerance. At 400 dpi with a tolerance of 2 mm this gives 125 to 267 pixels.
void C3X::RoughZoneWidthLimits(double ppmm, bool narrowZones, double tolerance_mm, int& minimum, int& maximum)
{
    const double l = narrowZones ? 8.0 : 10.0;
    // A tolerance as large as the nominal width would make the minimum zero or negative, so 1 mm
    // is used in its place.
    minimum = tolerance_mm >= l ? static_cast<int>(ppmm * 1.0) : static_cast<int>(ppmm * (l - tolerance_mm));
    maximum = static_cast<int>((tolerance_mm + 15.0) * ppmm);
}

// Searches the scan-width mark beside an outer zone; the middle zone has none and is refused. Side
// 0 is searched from end towards the left and side 2 from start towards the right, and the
// position goes to m_dSWU when two neighbouring lines lie far enough apart.
int C3X::Find_SWU(CContScan& scan, int c, int side, int start, int end)
{
    if (!ValidSlot(c, side) || side == 1)
        return SetError(ERROR_3X_SWU_NOT_FOUND, c, side);
    const LineView d = LineOf(scan, 1);
    const int res = scan.m_Pic.m_iResolution;
    m_dPixelsPerMm = res / 25.4;
    const int lo = std::max(std::min(start, end), 0);
    const int hi = std::min(std::max(start, end), d.length - 1);
    // Both end points must lie on the line, because the walks start by reading d[start] or d[end].
    if (hi < lo || !d.Holds(start) || !d.Holds(end))
        return SetError(ERROR_3X_SWU_NOT_FOUND, c, side);
    int mn = 255, mx = 0;
    for (int x = lo; x <= hi; ++x) {
        mn = std::min<int>(mn, d[x]);
        mx = std::max<int>(mx, d[x]);
    }
    // The level halfway between the darkest and brightest pixel of the range. It serves the marker
    // walks alone; the edge search further down has its own threshold.
    const int t = (mn + mx) / 2;
    const int span = static_cast<int>(15 * m_dPixelsPerMm);
    int first = 0, step = 0, limit = 0;
    if (side == 0) {
        int i = end;
        while (i > lo && d[i] > t)
            --i;
        scan.SetMarker(i, 1);
        const double a = res * 0.006000000000000001 * 2;
        // These positions are used for markers and nothing else; the search for the mark starts at
        // first, not at i.
        const int mark = i - static_cast<int>(26.5 * a + 0.5);
        scan.SetMarker(mark, 1);
        scan.SetMarker(mark + static_cast<int>(1.5 * a + 0.5), 1);
        first = end;
        step = -1;
        // The search covers at most 15 mm, and less when the given range is shorter.
        limit = std::max(start, end - span);
    } else {
        int i = start;
        while (i < hi && d[i] > t)
            ++i;
        scan.SetMarker(i, 1);
        first = start;
        step = 1;
        limit = std::min(end, start + span);
    }

    // The dark edge: below half the first pixel, then the first pixel
    // brighter than the one before it; the limit is compared after the step.
    const int h = d[first] / 2;
    bool below = false;
    int p = -1;
    for (int x = first;;) {
        bool found = false;
        if (!d.Holds(x))
            return SetError(ERROR_3X_SWU_NOT_FOUND, c, side);
        if (!below) {
            below = d[x] < h;
        } else if (d.Holds(x - step) && d[x] > d[x - step]) {
            p = x;
            found = true;
            scan.SetMarker(p, 3);
        }
        x += step;
        // The test comes after the step, so an edge found on the limit pixel itself still ends in
        // the error, although its marker has been set.
        if (step < 0 ? x < limit : x > limit)
            return SetError(ERROR_3X_SWU_NOT_FOUND, c, side);
        if (found)
            break;
    }

    // The range between the edge and the limit is put in ascending order for both sides: limit to
    // p on side 0, p to limit on side 2.
    int begin = side == 0 ? limit : p;
    const int rangeEnd = side == 0 ? p : limit;
    int rlo = 255, rhi = 0;
    for (int x = std::max(begin, 0); x < std::min(rangeEnd, d.length); ++x) {
        rlo = std::min<int>(rlo, d[x]);
        rhi = std::max<int>(rhi, d[x]);
    }
    const int level = (rlo + rhi) / 2;
    // Moves the start off dark pixels, so that the line search does not begin in the middle of a
    // line: to the right on side 0, to the left on side 2.
    while (begin < rangeEnd && d.Holds(begin) && d[begin] < level)
        begin += side == 0 ? 1 : -1;

    // The lines of the mark, searched on a gray picture of the green line.
    double lastCentre = -1.0;
    // Without a copy the search is left out, and m_dSWU keeps the value it had before the call.
    if (CPicture* copy = qln::camalign::GrayLineCopy(d, res)) {
        CPicture& line = *copy;
        // The smallest distance between two line centres that counts as the gap of the mark, in
        // proportion to the resolution: 8.59 pixels at 400 dpi.
        const double gap = res / 83.82 * 1.8;
        double u = -1.0;
        int from = std::max(begin, 0);
        const int to = std::min(rangeEnd, d.length - 1);
        while (from < rangeEnd) {
            double v = -1.0;
            if (!line.FindCenterOfVerticalLine(0, from, to, static_cast<uint8_t>(std::clamp(level, 0, 255)), 0, 0, 0,
                                               v))
                break;
            scan.SetMarker(static_cast<int>(v), 3);
            // The mark lies midway between two neighbouring lines with a wide gap: centres at 100
            // and 112 give 106. The loop goes on afterwards, so if several gaps are wide enough
            // the last one stays in m_dSWU.
            if (u > 0 && v - u > gap) {
                m_dSWU[c][side] = (u + v) / 2;
                scan.SetMarker(static_cast<int>(m_dSWU[c][side] + 0.5), 2);
            }
            u = v;
            lastCentre = v;
            // The next search starts at least two pixels past the centre and at least one past the
            // previous start. The second condition makes the loop advance even if a centre is
            // reported behind from.
            int next = std::max(static_cast<int>(v + 2), from + 1);
            // Skips what is left of the dark line, which would otherwise be found a second time.
            while (next < rangeEnd && d.Holds(next) && d[next] < level)
                ++next;
            from = next;
        }
    }
    Log_Msg(Format("C3X::Find_SWU camera %d, side %d: %f, dLastCenter %f", c, side, m_dSWU[c][side], lastCentre));
    return m_eLastError;
}

// Finds the level halfway between the darkest and brightest pixel in [from, to), reading one byte
// in every bpp. Pixels of 5 or less count neither for the minimum nor for the first and last
// positions. The outputs may be null, and those given are written even when the result is -1.
int C3X::FindGrayPivot(int from, int to, int bpp, const uint8_t* bytes, int pixels, double* first, double* last,
                       int* minimum)
{
    int hi = 0, lo = 255;
    double f = -1.0, l = -1.0;
    if (bytes && bpp > 0)
        for (int i = std::max(from, 0); i < std::min(to, pixels); ++i) {
            const int v = bytes[static_cast<int64_t>(i) * bpp];
            hi = std::max(hi, v);
            if (v > 5) {
                lo = std::min(lo, v);
                if (f < 0)
                    f = i;
                // last points one past the final pixel above 5, so last - first is the number of
                // columns between them, both ends included.
                l = i + 1;
            }
        }
    if (first)
        *first = f;
    if (last)
        *last = l;
    if (minimum)
        *minimum = lo;
    // Too little contrast for a usable level: the brightest pixel is below 40, or the darkest
    // counted pixel is above 70. Grey values of 20 and 180 pass and give 100.
    if (hi < 40 || lo > 70)
        return -1;
    return (lo + hi) / 2;
}

namespace {

// The writer of "CameraWidth.csv": fields of the methods, each followed by
// the separator and a blank; nothing without an open file.
struct WidthCsv {
    CsvLogFile* log = nullptr;
    // Counts fields even when no log is open. FindSimpleScanWidth uses it to work out how many
    // empty fields complete a block it leaves early.
    int written = 0;
    char Sep() const { return log ? log->m_cSeparator : ';'; }
    void Int(int v)
    {
        ++written;
        if (log)
            LogFilePrintf(log, "%d%c ", v, Sep());
    }
    void Real(double v)
    {
        ++written;
        if (log)
            LogFilePrintf(log, "%.2f%c ", v, Sep());
    }
    void Empty(int fields)
    {
        for (int i = 0; i < fields; ++i) {
            ++written;
            if (log)
                LogFilePrintf(log, " %c ", Sep());
        }
    }
    void TwoEmpty()
    {
        written += 2;
        if (log)
            LogFilePrintf(log, "%c %c ", Sep(), Sep());
    }
};

// The names must follow the order in which the width methods write their fields, because nothing
// but position ties a value to its column. This list belongs to the classic method without line
// calculation.
const char* const kClassicColumns[] = {"iGrayPivot_L",   "iColMin",      "iColMax",     "Left SWU edge",
                                       "Left SWU edge 2", "Left width",   "iGrayPivot_R", "iColMin",
                                       "iColMax",         "Right SWU edge", "Right SWU edge 2", "Right width",
                                       "teor width",      "diff width"};
const char* const kClassicLinesColumns[] = {
    "iGrayPivot_L",      "iColMin",      "iColMax",      "Left SWU edge", "Left width",  "iGrayPivot_R",
    "iColMin",           "iColMax",      "Right SWU edge", "Right width", "diff width",  "L bFindBlackCenter",
    "iGrayPivot_L",      "dMinCol_L",    "MinCol_Lvalue", "dStartCol",    "dEndCol",     "bResult",
    "dCenter",           "iLines_L",     "dWidth_Left",  "R bFindBlackCenter", "iGrayPivot_R", "dMaxCol_R",
    "MaxCol_Rvalue",     "dMinCol_R",    "dMaxCol_R",    "bResult",       "dCenter",     "iLines_R",
    "dWidth_Right",      "teor width",   "diff width"};
const char* const kSimpleColumns[] = {
    "CameraStart", "dLeftScanWidthEdge",  "iGrayPivot_L", "iColMin",  "iColMax",  "dWidth",
    "dLeftScanWidthEdge2", "dLeftScanWidthEdge3", "dRightScanWidthEdge", "iGrayPivot_R", "iColMin", "iColMax",
    "dWidth",      "dRightScanWidthEdge2", "dRightScanWidthEdge3", "CameraEnd", "teor width", "diff width"};
// Fixes the lengths of the lists. The 18 also appears as a number in FindSimpleScanWidth, where it
// sets the padding, so the two must be changed together.
static_assert(std::size(kClassicColumns) == 14 && std::size(kClassicLinesColumns) == 33 &&
              std::size(kSimpleColumns) == 18);

// The picture row 0 as the scan-width searches read it: the green byte of
// an RGB pixel, the pixel's own byte in any other picture.
struct RowAccess {
    const CPicture& pic;
    int ch;
    explicit RowAccess(const CPicture& p) : pic(p), ch(p.IsRGB() ? 1 : 0) {}
    int operator()(int x) const { return qln::camalign::RowPixel(pic, x, 0, ch); }
    int Pivot(int from, int to, double* first, double* last, int* minimum) const
    {
        // Moving the base by the channel makes FindGrayPivot, which steps whole pixels, read the
        // green byte. HeldPixels keeps it within the pixels that have been received.
        const uint8_t* bytes = pic.m_Buffer ? pic.m_Buffer + ch : nullptr;
        return C3X::FindGrayPivot(from, to, pic.GetBytesPerPixel(), bytes, HeldPixels(pic), first, last, minimum);
    }
    bool Bright(int from, int to, int c, double& s, double& e) const
    {
        return qln::camalign::FindBrightSegmentInRow(pic, 0, from, to, c, ch, s, e);
    }
    bool Dark(int from, int to, int c, double& s, double& e) const
    {
        return qln::camalign::FindDarkSegmentInRow(pic, 0, from, to, c, ch, s, e);
    }
};

// The left edge search of both methods: from the cursor, the first bright
// segment wider than `wider` gives its start; -1.0 when none closes before
// `to`. A search that finds nothing from a cursor finds nothing from any
// later one, so it ends there.
double FirstWideSegment(const RowAccess& row, int cursor, int to, int c, double wider, double& width)
{
    width = 0.0;
    for (;;) {
        const bool passed = cursor > to;
        double s = -1.0, e = -1.0;
        if (!row.Bright(cursor, to, c, s, e))
            return -1.0;
        // The width goes out for segments that were too narrow as well, so a caller can log how
        // wide the last one was.
        width = e - s;
        // Goes on behind the segment just measured. The maximum keeps the cursor from moving back
        // when the extrapolated end lies before it.
        cursor = std::max(cursor, static_cast<int>(e) + 1);
        if (e - s > wider)
            return s;
        ++cursor;
        if (passed)
            return -1.0;
    }
}

// Walks from x towards `bound` while the pixel is at least twice the
// minimum, then finds from there to `other` the largest step (rise to the
// right for dir +1 ... ) and returns its position; `start` when none.
int LargestRise(const RowAccess& row, int x, int bound, int to, int minimum, int start)
{
    // Goes left out of the bright area to a pixel below twice the minimum, so that the whole rise
    // lies ahead of the search. A pixel outside the row reads as -1 and stops the walk as well.
    while (x > bound && row(x) >= 2 * minimum)
        --x;
    int best = start, rise = 0;
    for (int i = x; i < to; ++i) {
        const int a = row(i), b = row(i + 1);
        if (a < 0 || b < 0)
            break;
        if (b - a > rise) {
            rise = b - a;
            best = i;
        }
    }
    // The result is the pixel on the bright side of the step. Values 20, 25, 90 and 100 at 50 to
    // 53 rise most between 51 and 52, so 52 is returned; without a rise it is start + 1. Of equal
    // steps the first one met counts.
    return best + 1;
}

// The mirror image of LargestRise for a right edge: goes right to a dark pixel, then looks
// leftwards down to `to` for the largest drop.
int LargestFall(const RowAccess& row, int x, int bound, int to, int minimum, int start)
{
    while (x < bound && row(x) >= 2 * minimum)
        ++x;
    int best = start, fall = 0;
    for (int i = x; i > to; --i) {
        const int a = row(i - 1), b = row(i);
        if (a < 0 || b < 0)
            break;
        if (a - b > fall) {
            fall = a - b;
            best = i;
        }
    }
    // Again the pixel on the bright side: 100, 90, 25 and 20 at 50 to 53 give 51. Without a drop
    // the result is start - 1.
    return best - 1;
}

std::string JoinFolder(const std::string& folder, const char* name)
{
    if (!folder.empty() && folder.back() != '/')
        return folder + "/" + name;
    return folder + name;
}

}  // namespace

namespace {

// Settings at the start of both scan-width methods, and the writer with its header.
void ScanWidthSettings(C3X& x, CContScan& scan, bool classic)
{
    // Without a settings record the members keep their present values and no log is opened.
    auto* rec = x.m_ptrSettingsCameraAdjustment;
    if (!rec)
        return;
    CScanner* scanner = scan.m_ptrScanner;
    C3X::Sync(x.m_dLiftErrorCorrectionFactor, rec->LiftErrorCorrectionFactor);
    // These values are set before the Sync calls below, so they are what those calls find for such
    // a scanner.
    if (scanner && scanner->IsMerrowOrZendra()) {
        x.m_iUseSWULinesCalculation = 0;
        if (classic)
            x.m_dGrayPivotFactor = 0.7;
    }
    C3X::Sync(x.m_iUseSWULinesCalculation, rec->UseSWULinesCalculation);
    C3X::Sync(x.m_dGrayPivotFactor, rec->GrayPivotFactor);
    C3X::Sync(x.m_dCameraWidthDeviationLimit, rec->CameraWidthDeviationLimit);
    C3X::Sync(x.m_dCameraCenterDeviationLimit, rec->CameraCenterDeviationLimit);
    C3X::Sync(x.m_dCameraTiltLimit, rec->CameraTiltLimit);
    // The log is opened once and then kept by the C3X object. Its column names follow the settings
    // in force at that moment; a later change of method does not write new ones.
    if (!rec->LogToCsvFile || x.m_pCameraWidthLog)
        return;
    x.m_pCameraWidthLog = std::make_unique<CsvLogFile>();
    CsvLogFile* log = x.m_pCameraWidthLog.get();
    OpenCsvLogFile(log, JoinFolder(x.CsvFolder(), "CameraWidth.csv"));
    // The log object stays in place after a failed opening, so later analyses do not try again.
    if (!log->m_pFile)
        Log_Msg("CameraWidth.csv not opened in " + x.CsvFolder());
    const char sep = log->m_cSeparator;
    LogFilePrintf(log, "[msec]%c", sep);
    const int cameras = CameraCountOf(scanner);
    for (int c = 0; c < cameras; ++c)
        LogFilePrintf(log, "%c%c ", 'A' + c, sep);
    const bool simple = !classic;
    const bool lines = x.m_iUseSWULinesCalculation != 0;
    const auto names = [&](auto& list) {
        for (const char* n : list)
            LogFilePrintf(log, "%s%c ", n, sep);
    };
    if (simple)
        names(kSimpleColumns);
    else if (lines)
        names(kClassicLinesColumns);
    else
        names(kClassicColumns);
}

}  // namespace

namespace {

// The row start of "CameraWidth.csv": a new row with the first camera an
// analysis measures (or when the cameras start over), then the empty field
// under the camera's letter.
void StartCameraBlock(C3X& x, int c, WidthCsv& csv)
{
    CsvLogFile* log = x.m_pCameraWidthLog.get();
    // Cameras come in ascending order within a row, so a number that is not higher than the last
    // one begins a new row: after 0, 1, 2 a further 0 starts the next.
    if (!x.m_bCameraWidthRowOpen || c <= x.m_iCameraWidthRowCamera) {
        if (log)
            LogFilePrintf(log, "\n%d%c ", static_cast<int>(CsvElapsedMs(*log)), log->m_cSeparator);
        x.m_bCameraWidthRowOpen = true;
    }
    x.m_iCameraWidthRowCamera = c;
    csv.log = log;
    // This blank field stands under the camera's letter and is not counted in csv.written, which
    // therefore counts the named columns alone.
    if (log)
        LogFilePrintf(log, " %c ", log->m_cSeparator);
}

// What both width methods do first: the settings read, the camera's edges
// reset; false (the width not valid) when the camera's middle zone has no
// line.
bool BeginScanWidth(C3X& x, CContScan& scan, int c, bool classic)
{
    if (c < 0 || c >= 8)
        return false;
    ScanWidthSettings(x, scan, classic);
    // The edges are cleared before any check can fail, so a camera that could not be measured does
    // not show those of the previous analysis.
    x.m_dLeftEdge[c] = -1.0;
    x.m_dRightEdge[c] = -1.0;
    // Both width methods need the middle zone's line, because its group centre is compared with
    // the camera's centre at the end.
    x.m_bWidthValid[c] = !(x.m_X.m_dLineStart[c][1][X3_MIDDEL][0] < 0);
    return x.m_bWidthValid[c];
}

}  // namespace

// Runs the width method chosen in the settings for one camera. The methods report through
// m_bWidthValid; if the measurement failed, the camera's reference position stays as it was.
bool C3X::WriteCameraWidthCsv(CContScan& scan, int camera)
{
    if (camera < 0 || camera >= 8)
        return false;
    if (m_bUseSimpleScanWidth)
        FindSimpleScanWidth(scan, camera);
    else
        FindClassicScanWidth(scan, camera);
    if (!m_bWidthValid[camera])
        return false;
    m_dReferencePosition[camera] = m_X.m_dGroup_Center[camera][X3_MIDDEL];
    return true;
}

// Measures the dark margins left and right of the scan width and compares their sum with the
// theoretical value. An early exit marks the width as not valid and adds nothing to m_rdWidth,
// m_rdCenter or m_rdTilt.
void C3X::FindClassicScanWidth(CContScan& scan, int c)
{
    if (!BeginScanWidth(*this, scan, c, true))
        return;
    const CPicture& pic = scan.m_Pic;
    CScanner* scanner = scan.m_ptrScanner;
    const int res = pic.m_iResolution;
    const double ppmm = res / 25.4;
    const double half = ppmm / 2;
    const int cameras = CameraCountOf(scanner);
    // The first and last cameras have their own nominal widths; with a single camera both
    // conditions name the same one.
    const bool end = c == 0 || c == cameras - 1;
    const double D = end ? m_dEndCameraWidth_mm : m_dMiddleCameraWidth_mm;
    const double W = end ? m_dEndTheoreticalWidth_mm : m_dMiddleTheoreticalWidth_mm;
    // The expected sum of both margins in pixels. With W = 10 mm, D = 100 mm and a factor of 0.02
    // it is 12 mm, or about 189 pixels at 400 dpi.
    m_dWidth_Teoretical[c] = (W + D * m_dLiftErrorCorrectionFactor) * ppmm;
    const RowAccess row(pic);
    WidthCsv csv;
    StartCameraBlock(*this, c, csv);
    const int startC = pic.SumCameraPixels(c - 1), stopC = pic.SumCameraPixels(c);
    const int total = pic.SumCameraPixels(std::max(cameras - 1, 0));
    const bool lines = m_iUseSWULinesCalculation != 0;
    const auto stop = [&] { m_bWidthValid[c] = false; };

    // The length of the searched stretch at each end in inches: at 400 dpi 300 or 800 pixels.
    const double hw = scanner && scanner->IsFamilyGroup0() ? 0.75 : 2.0;
    const int lStart = startC + 100;
    const int lEnd = startC + static_cast<int>(res * hw) + 100;
    double first = -1.0, last = -1.0;
    int minimum = 255;
    int pivot = row.Pivot(lStart, lEnd, &first, nullptr, &minimum);
    if (pivot < 0 || static_cast<int>(first) == lEnd)
        return stop();
    const int pivotL = static_cast<int>(pivot * m_dGrayPivotFactor);
    csv.Int(pivotL);
    csv.Int(static_cast<int>(first));
    csv.Int(lEnd);
    double segWidth = 0.0;
    // The segment must be wider than 1.5 mm, about 24 pixels at 400 dpi, so narrow lines in the
    // margin are passed over.
    double f = FirstWideSegment(row, static_cast<int>(first), lEnd, pivotL, 1.5 * ppmm, segWidth);
    csv.Real(f);
    if (f < 0 || first < 0)
        return stop();
    // Without the line calculation the level crossing is replaced by the steepest step within 1.5
    // mm after it, which depends less on the chosen grey level.
    if (!lines) {
        f = LargestRise(row, static_cast<int>(f), static_cast<int>(first), static_cast<int>(f + 1.5 * ppmm), minimum,
                        static_cast<int>(f));
        csv.Real(f);
    }
    m_dWidth_Left[c] = f - first;
    // The stored edge is moved by one pixel when it lies in the right half of the whole line; the
    // margin width above keeps the unmoved position.
    m_dLeftEdge[c] = f > total / 2 ? f - 1 : f;
    csv.Real(m_dWidth_Left[c]);

    const int rStart = stopC - static_cast<int>(res * hw);
    pivot = row.Pivot(rStart, stopC, nullptr, &last, &minimum);
    if (pivot < 0)
        return stop();
    const int pivotR = static_cast<int>(pivot * m_dGrayPivotFactor);
    const int colMax = static_cast<int>(last) + 1;
    csv.Int(pivotR);
    csv.Int(rStart);
    csv.Int(colMax);
    double J = -1.0;
    // On the right the outermost wide segment counts, so the loop runs on to colMax and each wide
    // segment replaces the one before it.
    for (int cursor = rStart; cursor < colMax;) {
        double s = -1.0, e = -1.0;
        if (!row.Bright(cursor, colMax, pivotR, s, e))
            break;
        cursor = std::max(cursor, static_cast<int>(e) + 1);
        if (e - s > 1.5 * ppmm)
            J = e;
        ++cursor;
    }
    csv.Real(J);
    if (last < 0 || J < 0)
        return stop();
    if (!lines) {
        J = LargestFall(row, static_cast<int>(J), static_cast<int>(last), static_cast<int>(J - 1.5 * ppmm), minimum,
                        static_cast<int>(J));
        csv.Real(J);
    }
    m_dWidth_Right[c] = last - J;
    m_dRightEdge[c] = J < total / 2 ? J + 1 : J;
    csv.Real(m_dWidth_Right[c]);

    if (lines) {
        csv.Real(m_dWidth_Left[c] + m_dWidth_Right[c] - m_dWidth_Teoretical[c]);
        // The line calculation takes a fresh level from the margin alone. If this is -1, the dark
        // search finds no pixel below it, and the width measured above stays in use.
        const int L = row.Pivot(static_cast<int>(first), static_cast<int>(f), nullptr, nullptr, nullptr);
        const int M = row(static_cast<int>(first));
        // The margin's first pixel decides what to look for: if it is brighter than the level the
        // line is dark, otherwise the line is bright.
        csv.Int(L < M ? 1 : 0);
        csv.Int(L);
        csv.Real(first);
        csv.Int(M);
        double s = -1.0, e = -1.0;
        const bool found = L < M ? row.Dark(static_cast<int>(first), static_cast<int>(f), L, s, e)
                                 : row.Bright(static_cast<int>(first), static_cast<int>(f), L, s, e);
        csv.Real(s);
        csv.Real(e);
        csv.Int(found ? 1 : 0);
        if (found && half > 0) {
            const double N = (s + e) / 2;
            // Counts whole half-millimetre steps from the line centre N to the edge and sets the
            // edge half a step beyond them. At 400 dpi a step is 7.87 pixels: with f - N = 40
            // there are 5 steps, and with N - first = 10 the width becomes 5.5 x 7.87 + 10 = 53.3.
            m_iLines_L = static_cast<int>((f - N) / half);
            m_dWidth_Left[c] = (m_iLines_L + 0.5) * half + (N - first);
            csv.Real(N);
            csv.Int(m_iLines_L);
        } else {
            // Empty fields take the place of the centre and the line count, so that the values
            // after them stay under their names.
            csv.TwoEmpty();
        }
        csv.Real(m_dWidth_Left[c]);

        const int R = row.Pivot(static_cast<int>(J), static_cast<int>(last), nullptr, nullptr, nullptr);
        const int V = row(static_cast<int>(last - 1));
        csv.Int(R < V ? 1 : 0);
        csv.Int(R);
        csv.Real(last);
        csv.Int(V);
        const int jEdge = static_cast<int>(J);
        int x = static_cast<int>(last) - static_cast<int>(half);
        for (;;) {
            const int v = pic.GetPixelValue(x, 1, row.ch);
            const bool cross = R < V ? v > R : v < R;
            --x;
            if (cross || x < jEdge)
                break;
        }
        csv.Real(J);
        csv.Real(last);
        csv.Int(x >= jEdge ? 1 : 0);
        bool rightFound = false;
        if (x >= jEdge) {
            rightFound = R < V ? row.Dark(x, static_cast<int>(last), R, s, e)
                               : row.Bright(x, static_cast<int>(last), R, s, e);
            if (rightFound && half > 0) {
                const double O = (s + e) / 2;
                // The same count for the right margin, from the edge J outwards to the line
                // centre, with the rest up to last added as measured.
                m_iLines_R = static_cast<int>((O - J) / half);
                m_dWidth_Right[c] = (m_iLines_R + 0.5) * half + (last - O);
                csv.Real(O);
                csv.Int(m_iLines_R);
            }
        }
        if (!rightFound || !(half > 0))
            csv.TwoEmpty();
        csv.Real(m_dWidth_Right[c]);
    }

    // A positive difference means that the margins together are wider than expected. The value is
    // in pixels, like both of its parts.
    const double dValue = m_dWidth_Left[c] + m_dWidth_Right[c] - m_dWidth_Teoretical[c];
    Log_Msg(Format("FindClassicScanWidth m_rdWidth camera %c m_dWidth_Left %f + m_dWidth_Right %f - "
                   "m_dWidth_Teoretical %f = dValue %f ",
                   'A' + c, m_dWidth_Left[c], m_dWidth_Right[c], m_dWidth_Teoretical[c], dValue));
    m_rdWidth[c].Add(dValue);
    csv.Real(m_dWidth_Teoretical[c]);
    csv.Real(dValue);
    const int blackStop = scanner ? Layout(*scanner).m_iBlackStop[c] : -1;
    // The centre of the usable columns, from the one after the black stop to the camera's end.
    // With start 0, stop 5000 and black stop 99 it is 2550. A missing scanner gives -1, which
    // makes the offset zero.
    const int iCenter = (blackStop + 1 + stopC + startC) / 2;
    Log_Msg(Format("FindClassicScanWidth camera %c (iStopCamera %d + (iStartCamera %d + m_ptrLayout->m_iBlackStop "
                   "%d) ) / 2 = iCenter %d ",
                   'A' + c, stopC, startC, blackStop, iCenter));
    const double dCenter = m_X.m_dGroup_Center[c][X3_MIDDEL] - iCenter;
    Log_Msg(Format("FindClassicScanWidth m_rdCenter camera %c m_X.m_dGroup_Center[iCamera][X3_MIDDEL] %f - "
                   "double(iCenter) %f = dValue %f ",
                   'A' + c, m_X.m_dGroup_Center[c][X3_MIDDEL], static_cast<double>(iCenter), dCenter));
    m_rdCenter[c].Add(dCenter);
    if (m_bUseFloatingOap) {
        Log_Msg(Format("FindClassicScanWidth m_aTilt camera %c %.4f ", 'A' + c, m_X.m_aTilt[c]));
        m_rdTilt[c].Add(m_X.m_aTilt[c]);
    }
}

// Measures the distance between the two scan-width edges instead of the margins. Here
// m_dWidth_Left and m_dWidth_Right hold columns of the line, not widths as in
// FindClassicScanWidth, so a reader of these members has to know which method ran.
void C3X::FindSimpleScanWidth(CContScan& scan, int c)
{
    if (!BeginScanWidth(*this, scan, c, false))
        return;
    const CPicture& pic = scan.m_Pic;
    CScanner* scanner = scan.m_ptrScanner;
    const int res = pic.m_iResolution;
    const double ppmm = res / 25.4;
    const int cameras = CameraCountOf(scanner);
    const bool end = c == 0 || c == cameras - 1;
    const double D = end ? m_dEndCameraWidth_mm : m_dMiddleCameraWidth_mm;
    const double W = end ? m_dEndTheoreticalWidth_mm : m_dMiddleTheoreticalWidth_mm;
    const double k = m_dLiftErrorCorrectionFactor;
    // The theoretical value is a distance between edges here: with k = 0.02, D = 220 mm and W = 10
    // mm it is 205.8 mm, about 3241 pixels at 400 dpi.
    m_dWidth_Teoretical[c] = (1 - k) * (D - W) * ppmm;
    const RowAccess row(pic);
    WidthCsv csv;
    StartCameraBlock(*this, c, csv);
    const auto stop = [&] {
        m_bWidthValid[c] = false;
        // Fills the block up to its 18 columns so that the next camera starts in the right place.
        // If no wide segment is found on the left, 7 fields are written and 11 empty ones follow.
        csv.Empty(18 - csv.written);
    };
    const int startC = pic.SumCameraPixels(c - 1);
    const int total = pic.SumCameraPixels(std::max(cameras - 1, 0));
    int cs = 0, ce = 0;
    // This also rules out a null scanner for the rest of the method, which uses it without further
    // checks.
    if (!scanner || scanner->ReadCameraStartStop(c, &cs, &ce, false) != 0)
        return stop();
    // The start and stop read from the scanner count from the camera's own first pixel; adding
    // startC turns them into columns of the whole line.
    const int cameraStart = cs + startC, cameraEnd = ce + startC;
    const double hw = scanner->IsMerrowOrZendra() ? 0.75 : 2.0;
    // A bar is accepted from 80 % of its nominal width, which leaves room for blurred edges.
    const double wide = 0.8 * m_dBarWidth_mm * ppmm;

    const int lEnd = cameraStart + static_cast<int>(res * hw);
    double first = -1.0, last = -1.0;
    int minimum = 255;
    int pivot = row.Pivot(cameraStart, lEnd, &first, nullptr, &minimum);
    if (pivot < 0 || first < 0 || static_cast<int>(first) == lEnd)
        return stop();
    const int pivotL = static_cast<int>(pivot * m_dGrayPivotFactor);
    csv.Int(cameraStart);
    csv.Real(first);
    csv.Int(pivotL);
    csv.Int(static_cast<int>(first));
    csv.Int(lEnd);
    double segWidth = 0.0;
    double f = FirstWideSegment(row, static_cast<int>(first), lEnd, pivotL, wide, segWidth);
    csv.Real(segWidth);
    csv.Real(f);
    if (f < 0)
        return stop();
    f = LargestRise(row, static_cast<int>(f), cameraStart, static_cast<int>(f + 1.5 * ppmm), minimum,
                    static_cast<int>(f));
    csv.Real(f);
    m_dWidth_Left[c] = f;
    m_dLeftEdge[c] = f > total / 2 ? f - 1 : f;

    const int rStart = cameraEnd - static_cast<int>(res * hw);
    pivot = row.Pivot(rStart, cameraEnd, nullptr, &last, &minimum);
    // A failed pivot is passed on unscaled: -1 times a factor below 1 would be cut to 0 and slip
    // through the test for negative values below.
    const int pivotR = pivot < 0 ? pivot : static_cast<int>(pivot * m_dGrayPivotFactor);
    csv.Real(last);
    csv.Int(pivotR);
    csv.Int(rStart);
    csv.Int(cameraEnd);
    if (pivotR < 0 || last < 0)
        return stop();
    const int bar = static_cast<int>(ppmm * m_dBarWidth_mm);
    // Moves left by a third of a bar, so that no bar is jumped over: a bar of 6 mm at 400 dpi
    // gives steps of 31 pixels. The limit of -1 keeps the loop moving when the bar width is tiny
    // or zero.
    const int step = std::min(static_cast<int>(ppmm * m_dBarWidth_mm / -3), -1);
    double g = -1.0, gStart = -1.0, width = 0.0;
    // Starts one bar width before the last counted pixel and tries starting points further and
    // further left until a search to the right meets a segment wide enough. The bar nearest the
    // right end is therefore reached first.
    for (int s = static_cast<int>(last) + 1 - bar; s > rStart; s += step) {
        double a = -1.0, b = -1.0;
        if (!row.Bright(s, static_cast<int>(last) + 1, pivotR, a, b))
            continue;
        width = b - a;
        if (b - a > wide) {
            g = b;
            gStart = a;
            break;
        }
    }
    csv.Real(width);
    csv.Real(g);
    if (g < 0)
        return stop();
    const double edge = LargestFall(row, static_cast<int>(gStart), cameraEnd, static_cast<int>(g - 1.5 * ppmm),
                                    minimum, static_cast<int>(g));
    csv.Real(edge);
    csv.Int(cameraEnd);
    m_dWidth_Right[c] = edge;
    m_dRightEdge[c] = edge < total / 2 ? edge + 1 : edge;

    // Both terms are columns, so their difference is the measured distance between the edges, and
    // the theoretical distance is taken from that.
    const double dScanWidth = m_dWidth_Right[c] - m_dWidth_Left[c] - m_dWidth_Teoretical[c];
    Log_Msg(Format("FindSimpleScanWidth m_rdWidth camera %c m_dWidth_Right %f - m_dWidth_Left %f - "
                   "m_dWidth_Teoretical %f = dScanWidth %f ",
                   'A' + c, m_dWidth_Right[c], m_dWidth_Left[c], m_dWidth_Teoretical[c], dScanWidth));
    m_rdWidth[c].Add(dScanWidth);
    csv.Real(m_dWidth_Teoretical[c]);
    csv.Real(dScanWidth);
    const int stopC = pic.SumCameraPixels(c);
    const int blackStop = Layout(*scanner).m_iBlackStop[c];
    const int iCenter = (blackStop + 1 + stopC + startC) / 2;
    Log_Msg(Format("FindSimpleScanWidth camera %c (iStopCamera %d + (iStartCamera %d + m_ptrLayout->m_iBlackStop "
                   "%d) ) / 2 = iCenter %d ",
                   'A' + c, stopC, startC, blackStop, iCenter));
    const double dCenter = m_X.m_dGroup_Center[c][X3_MIDDEL] - iCenter;
    Log_Msg(Format("FindSimpleScanWidth m_rdCenter camera %c m_X.m_dGroup_Center[iCamera][X3_MIDDEL] %f - "
                   "double(iCenter) %f = dScanCenter %f ",
                   'A' + c, m_X.m_dGroup_Center[c][X3_MIDDEL], static_cast<double>(iCenter), dCenter));
    m_rdCenter[c].Add(dCenter);
    if (m_bUseFloatingOap) {
        Log_Msg(Format("FindSimpleScanWidth m_aTilt camera %c %.4f ", 'A' + c, m_X.m_aTilt[c]));
        m_rdTilt[c].Add(m_X.m_aTilt[c]);
    }
}

// Evens out the brightness along each camera's part of the three colour lines, using the levels of
// the three bright zones as support points. Find_Rough_X must have run before, because its limits
// and errors are read here, and the lines are overwritten.
void C3X::NormalizeLevels(CContScan& scan)
{
    if (!m_bNormalizeLevels)
        return;
    const CPicture& pic = scan.m_Pic;
    const int cameras = std::min(CameraCountOf(scan.m_ptrScanner), 8);
    // Columns from the camera's first pixel that stand in for a zone that was not found, one pair
    // for each side. For a camera starting at 5000, a missing middle zone is read from 7600 to
    // 7850.
    static const int kSubstitute[3][2] = {{450, 700}, {2600, 2850}, {4750, 5000}};
    for (int c = 0; c < cameras; ++c) {
        const int start = pic.SumCameraPixels(c - 1), stop = pic.SumCameraPixels(c);
        for (int colour = 0; colour < 3; ++colour) {
            const LineView view = LineOf(scan, colour);
            uint8_t* line = scan.GetColorBuffer(colour);
            for (int side = 0; side < 3; ++side) {
                if (m_eError[c][side] == ERROR_3X_X_NOT_FOUND) {
                    // The replacement overwrites the stored limits, so the centre of the left zone
                    // worked out further down uses it too.
                    m_iRoughStart[c][side] = start + kSubstitute[side][0];
                    m_iRoughStop[c][side] = start + kSubstitute[side][1];
                }
                m_dTypicalLevel[c][side][colour] =
                    TypicalLevel(view.data, view.length, m_iRoughStart[c][side], m_iRoughStop[c][side]);
            }
            const double g0 = m_dTypicalLevel[c][0][colour];
            const double h = m_dTypicalLevel[c][1][colour];
            const double o = m_dTypicalLevel[c][2][colour];
            // TypicalLevel gives -1.0 for a zone it could not measure. Such a level, or one of 0,
            // leaves this colour of the camera unchanged, while the other colours are still
            // treated.
            if (!(g0 > 0 && h > 0 && o > 0) || !line)
                continue;
            const int v = (stop - start) / 3;
            const int e = start + v;
            const int centreDistance = e - (m_iRoughStart[c][0] + m_iRoughStop[c][0]) / 2;
            if (centreDistance == 0)
                continue;
            const int w = v / centreDistance;
            const double dl = h - (h - g0) * w, dr = h - (h - o) * w;
            if (dl == 0 || dr == 0)
                continue;
            // The gains aim at a common grey of 230: a middle level of 200 gives 1.15. The
            // divisors dl and dr have been checked for zero just above, and h is known to be
            // positive.
            const double gL = 230 / dl, gM = 230 / h, gR = 230 / dr;
            const double E = (stop - start) / 3.0;
            const int r = start + (stop - start) * 2 / 3;
            // The three stretches, each cut to the line: gains ramp from gL
            // to gM, stay at gM, ramp from gM towards gR.
            const auto ramp = [&](int from, int to, int origin, double g0, double slope) {
                // Cutting the stretch does not shift the ramp, because the first position is
                // passed on relative to origin: if 10 pixels are cut off at the front, the gain
                // starts at step 10.
                from = std::max(from, 0);
                to = std::min(to, view.length);
                if (to > from && std::isfinite(g0) && std::isfinite(slope))
                    qln::camalign::ScaleByRamp(line + from, to - from, from - origin, static_cast<float>(g0),
                                               static_cast<float>(slope));
            };
            ramp(start, e, start, gL, (gM - gL) / E);
            ramp(e, e + v, e, gM, 0.0);
            ramp(r, stop, r, gM, -(gM - gR) / E);
        }
    }
}

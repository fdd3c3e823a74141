// Focus contrast of a stretch of a colour line (the median light peak over
// the median dark valley) and the contrast in the gaps between a camera's
// X zones, painted into the per-colour contrast lines.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cameraalignment/C3X.h"
#include "cameraalignment/C3XZones.h"
#include "pictures/Picture.h"
#include "scanner/ContScan.h"
#include "src/LineAccess.h"

using qln::camalign::LineOf;
using qln::camalign::LineView;

namespace qln::camalign {

// Returns the last pixel before the value drops: in 10, 20, 20, 15 from index 0 that is index 2,
// the end of the plateau. Without a drop the result is last + 1. The test reads d[last + 1], so
// that byte has to belong to the line.
int NextFallPlain(const uint8_t* d, int from, int last)
{
    int i = from;
    while (i <= last && d[i + 1] >= d[i])
        ++i;
    return i;
}

// Counterpart for valleys: the last pixel before the value goes up, with the same last + 1 for
// none and the same read of one byte past last.
int NextRisePlain(const uint8_t* d, int from, int last)
{
    int i = from;
    while (i <= last && d[i] >= d[i + 1])
        ++i;
    return i;
}

#if defined(__SSE2__)

namespace {

// Sixteen positions a step: the bytes where `ahead` (or `behind`) exceeds
// the other by a saturating difference that is not zero.
template <bool Fall>
int NextStepSse2(const uint8_t* d, int from, int last)
{
    int i = from;
    const __m128i zero = _mm_setzero_si128();
    // A step tests positions i to i + 15 and reads up to byte i + 16. The bound keeps that at last
    // + 1 or below, so no more is read than in the plain version.
    for (; i + 16 <= last + 1; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 1));
        const __m128i diff = Fall ? _mm_subs_epu8(here, next) : _mm_subs_epu8(next, here);
        const int flat = _mm_movemask_epi8(_mm_cmpeq_epi8(diff, zero));
        // A cleared bit in flat is a position with a step, and the lowest one comes first in the
        // line: flat = 0xFFF7 gives bit 3, so i + 3.
        if (flat != 0xFFFF)
            return i + __builtin_ctz(static_cast<unsigned>(~flat & 0xFFFF));
    }
    // Fewer than sixteen positions are left here. The plain walk finishes them and also supplies
    // the last + 1 when nothing is found.
    return Fall ? NextFallPlain(d, i, last) : NextRisePlain(d, i, last);
}

}  // namespace

int NextFallSse2(const uint8_t* d, int from, int last) { return NextStepSse2<true>(d, from, last); }
int NextRiseSse2(const uint8_t* d, int from, int last) { return NextStepSse2<false>(d, from, last); }

#else

// Without SSE2 at build time the names still exist and lead to the plain walk, so the selection
// below needs no second form.
int NextFallSse2(const uint8_t* d, int from, int last) { return NextFallPlain(d, from, last); }
int NextRiseSse2(const uint8_t* d, int from, int last) { return NextRisePlain(d, from, last); }

#endif

namespace {
// Asked once at start-up. Until then the flag is false and the plain walk is used, which gives the
// same positions.
const bool g_stepsSse2 = HasSse2();
}

int NextFall(const uint8_t* d, int from, int last)
{
    return (g_stepsSse2 ? NextFallSse2 : NextFallPlain)(d, from, last);
}

int NextRise(const uint8_t* d, int from, int last)
{
    return (g_stepsSse2 ? NextRiseSse2 : NextRisePlain)(d, from, last);
}

}  // namespace qln::camalign

namespace {

// (min + max) / 2 of the bytes first .. last (both included, cut to the
// line); 0 when none lies inside.
int MidLevel(const LineView& d, int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, d.length - 1);
    if (last < first)
        return 0;
    int mn = 255, mx = 0;
    for (int x = first; x <= last; ++x) {
        mn = std::min<int>(mn, d[x]);
        mx = std::max<int>(mx, d[x]);
    }
    return (mn + mx) / 2;
}

}  // namespace

// Peaks and valleys are gathered in turn, and the medians of both go to the caller. With limits
// outside the line or with no pair found, peak and valley are not written, so callers must set
// them beforehand and can tell a failure by those values.
int C3X::MeasurePeakValley(CContScan& scan, int camera, int colour, int side, int start, int end, int& peak,
                           int& valley)
{
    const LineView line = LineOf(scan, colour);
    const int width = std::min(scan.m_Pic.m_iWidth, line.length);
    if (start < 0 || end < 0 || end >= width)
        return m_eLastError;
    const int peaks = static_cast<int>(std::min<size_t>(m_PeakBuffer.size(), 1000));
    const int valleys = static_cast<int>(std::min<size_t>(m_ValleyBuffer.size(), 1000));
    // Alternately the next fall (a peak) and the next rise (a valley) of
    // [start, end - 1]; a full buffer ends the walk, as nothing is kept after it.
    int k = 0, j = 0;
    const uint8_t* d = line.data;
    // The step searches read one byte past their last position, so end - 2 keeps them within end -
    // 1.
    const int last = end - 2;
    for (int i = start; i <= last;) {
        if (k >= peaks)
            break;
        i = qln::camalign::NextFall(d, i, last);
        if (i > last)
            break;
        m_PeakBuffer[static_cast<size_t>(k++)] = d[i];
        ++i;
        if (j >= valleys)
            break;
        i = qln::camalign::NextRise(d, i, last);
        if (i > last)
            break;
        m_ValleyBuffer[static_cast<size_t>(j++)] = d[i];
        ++i;
    }
    if (k > 0 && j > 0) {
        // Partial sorting is enough to get the median, and it touches only the k filled entries.
        // Peaks 200, 90 and 210 give 200, so one stray value does not move the result; with an
        // even number the upper of the two middle values is taken.
        std::nth_element(m_PeakBuffer.begin(), m_PeakBuffer.begin() + k / 2, m_PeakBuffer.begin() + k);
        std::nth_element(m_ValleyBuffer.begin(), m_ValleyBuffer.begin() + j / 2, m_ValleyBuffer.begin() + j);
        peak = m_PeakBuffer[static_cast<size_t>(k / 2)];
        valley = m_ValleyBuffer[static_cast<size_t>(j / 2)];
        return m_eLastError;
    }
    return SetError(ERROR_3X_FOCUS_NOT_FOUND, camera, side);
}

// First the light margins at both ends are skipped in green, then windows of fixed width run over
// the rest for the given colour. Minimum and maximum stay at 255 and 0 if no window gives a
// contrast.
int C3X::MeasureGap(CContScan& scan, int camera, int colour, int start, int end, int& minimum, int& maximum)
{
    const int r = scan.m_Pic.m_iResolution;
    const LineView green = LineOf(scan, 1);
    // The test for being inside the line comes first, so a walk ends at the line's edge instead of
    // reading past it.
    const auto bright = [&](int i, int threshold) { return green.Holds(i) && green[i] > threshold; };

    // The left margin may be half an inch at most, and its threshold comes from the quarter inch
    // behind that. At 300 dpi these are 150 and 75 pixels.
    const int e = start + r / 2;
    int threshold = MidLevel(green, e, e + r / 4);
    int left = start;
    while (left < e && bright(left, threshold))
        ++left;
    const int l = end - r / 4;
    threshold = MidLevel(green, l - r / 2, l);
    int right = end;
    while (right > l - r / 2 && bright(right, threshold))
        --right;
    scan.SetMarker(left, 1);
    scan.SetMarker(right, 1);

    minimum = 255;
    maximum = 0;
    // Window width in pixels, growing with the resolution: 300 dpi give 71. At very low
    // resolutions it becomes 0, and there is nothing to measure.
    const int t = static_cast<int>(r / 25.4 * 0.15151515151515152 * 40);
    if (t <= 0)
        return m_eLastError;
    int p = left, q = left + t;
    if (q >= right)
        return m_eLastError;
    std::vector<uint8_t>* paint = colour >= 0 && colour < 3 ? &m_ContrastLine[colour] : nullptr;
    // Windows follow one another without a gap, and the closing one is set flush with the right
    // end. For left = 0, right = 200 and t = 71 they are 0..71, 72..143 and 128..199. The last
    // overlaps its neighbour and repaints the shared pixels.
    for (bool closing = false;;) {
        int peak = -1, valley = -1;
        MeasurePeakValley(scan, camera, colour, 0, p, q, peak, valley);
        // A window without a peak or a valley has no contrast.
        if (peak >= 0 && valley >= 0) {
            const int contrast = peak - valley;
            maximum = std::max(maximum, contrast);
            minimum = std::min(minimum, contrast);
            // The contrast line is empty until Analyze has sized it; the values are then still
            // measured, just not painted.
            if (paint && !paint->empty()) {
                const int to = std::min(q, static_cast<int>(paint->size()) - 1);
                for (int x = std::max(p, 0); x <= to; ++x)
                    (*paint)[static_cast<size_t>(x)] = static_cast<uint8_t>(contrast & 0xFF);
            }
        }
        if (closing)
            break;
        if (q + 1 + t < right) {
            p = q + 1;
            q = q + 1 + t;
        } else {
            p = right - 1 - t;
            q = right - 1;
            closing = true;
        }
    }
    return m_eLastError;
}

int C3X::MeasureGaps(CContScan& scan, int camera, int colour)
{
    if (camera < 0 || camera >= 8 || colour < 0 || colour >= 3)
        return ERROR_3X_X_NOT_FOUND;
    for (int side = 0; side < 3; ++side)
        if (m_eError[camera][side] == ERROR_3X_X_NOT_FOUND)
            return ERROR_3X_X_NOT_FOUND;
    int min1 = 255, max1 = 0, min2 = 255, max2 = 0;
    MeasureGap(scan, camera, colour, m_iRoughStop[camera][0], m_iRoughStart[camera][1], min1, max1);
    MeasureGap(scan, camera, colour, m_iRoughStop[camera][1], m_iRoughStart[camera][2], min2, max2);
    // A gap without a usable window brings 255 and 0, which lose against any measured value of the
    // other gap.
    m_iGapMin[camera][colour] = std::min(min1, min2);
    m_iGapMax[camera][colour] = std::max(max1, max2);
    return m_eLastError;
}

// The seam warp: both cameras' pixels are read from positions moved by half
// the measured disagreement each, in opposite directions, fully between the
// laser lines and the seam, fading out linearly over 50 mm beyond the laser
// lines. The float arithmetic is kept in the order of the formulas, so every
// pipe and every run gives the same bytes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/livestitch/stitch_filter.h"

namespace LiveStitch {

namespace {

struct tGeometry {
    float mA, mB, dA, dB, posA, posB, wStart, posA2, posB2, wEnd, seam;
    int a0;
    int m;  // end of the unchanged part
};

// Turns the measurements into segment borders in pixels. With seam 1000, W 40, fifty 100, mA 2 and
// mB 4: wStart 862, posA 962, posB 964, posA2 1002, posB2 1004, wEnd 1104. The examples below use
// these numbers with dA 6 and dB 4.
tGeometry Geometry(const tWarpInput& in) {
    tGeometry g{};
    const tStitchArea& area = *in.area;
    g.mA = (in.L.a + in.R.a) * 0.5f;
    g.mB = (in.L.b + in.R.b) * 0.5f;
    g.dA = in.L.a - in.R.a;
    g.dB = in.L.b - in.R.b;
    g.seam = static_cast<float>(area.seam);
    g.posA = static_cast<float>(area.seam - in.W) + g.mA;
    g.posB = static_cast<float>(area.seam - in.W) + g.mB;
    g.wStart = g.posA - static_cast<float>(in.fifty);
    g.posA2 = g.seam + g.mA;
    g.posB2 = g.seam + g.mB;
    g.wEnd = g.posB2 + static_cast<float>(in.fifty);
    float a = 0.f;
    // The same sum as wEnd, but from area.start and the measures Lp and Rp, with the mean rounded:
    // start 500 and mean 3.4 give 603. An area starting at 0 begins at the line's first pixel.
    if (area.start != 0)
        a = static_cast<float>(area.start) + std::round((in.Lp.b + in.Rp.b) * 0.5f) + static_cast<float>(in.fifty);
    g.a0 = static_cast<int>(std::clamp(a, 0.f, static_cast<float>(in.total)));
    // Limited before the conversion to int, which is undefined for floats out of range. The -1
    // stands for a start left of the line, where no unchanged part exists.
    const float m = std::clamp(std::round(g.wStart), -1.f, static_cast<float>(in.total));
    g.m = static_cast<int>(m);
    return g;
}

// Advances a over the pixels t with t < end (as floats) and t < total.
int SegmentEnd(int a, float end, int total) {
    if (a >= total || !(static_cast<float>(a) < end))
        return a;
    // Rounds up because the pixel just below a fractional end still belongs to the segment: 962.3
    // gives 963, while 962.0 gives 962.
    const float c = std::min(std::ceil(end), static_cast<float>(total));
    return std::max(a, static_cast<int>(c));
}

// Sample type, samples per pixel and rounding for each kind. The general template has no body, so
// a kind without a layout does not compile.
template <int Kind>
struct tLayout;
template <>
struct tLayout<1> {
    using T = uint8_t;
    static constexpr int C = 1;
    static constexpr bool kRound = false;
};
template <>
struct tLayout<2> {
    using T = uint8_t;
    static constexpr int C = 3;
    static constexpr bool kRound = false;
};
template <>
struct tLayout<4> {
    using T = uint16_t;
    static constexpr int C = 1;
    static constexpr bool kRound = false;
};
template <>
struct tLayout<5> {
    using T = uint16_t;
    static constexpr int C = 3;
    // Only this kind rounds to the nearest value; the others cut off the fraction, so 99.7 becomes
    // 100 here and 99 there.
    static constexpr bool kRound = true;
};

// Writes one output line, limited to the owned ranges; an empty list means the whole line. The
// ranges must be in ascending order and Pixel must be called with rising t, because the cursor
// only moves forward. The list is held by reference and must outlive the writer.
template <int Kind>
class CWriter {
    using L = tLayout<Kind>;
    using T = typename L::T;
    static constexpr size_t kPixel = sizeof(T) * L::C;

public:
    CWriter(const uint8_t* src, uint8_t* dst, int total, const std::vector<tPixelRange>& owned)
        : m_src(src), m_dst(dst), m_total(total), m_owned(owned) {}

    // Unchanged pixels [lo, hi), only those this area owns.
    void Copy(int lo, int hi) {
        lo = std::max(lo, 0);
        hi = std::min(hi, m_total);
        if (lo >= hi)
            return;
        if (m_owned.empty()) {
            std::memcpy(m_dst + lo * kPixel, m_src + lo * kPixel, static_cast<size_t>(hi - lo) * kPixel);
            return;
        }
        for (const tPixelRange& r : m_owned) {
            // Only the overlap is copied: [100, 300) with an owned range [250, 400) copies pixels
            // 250 to 299.
            const int a = std::max(lo, r.lo), b = std::min(hi, r.hi);
            if (a < b)
                std::memcpy(m_dst + a * kPixel, m_src + a * kPixel, static_cast<size_t>(b - a) * kPixel);
        }
    }

    // Pixel t from source position v, never left of `lo`; the pixel after
    // the line's last one is the last one again.
    void Pixel(int t, float v, int lo) {
        if (!Owns(t))
            return;
        int i;
        float f;
        // A position left of lo takes pixel lo unmixed, which keeps the source from crossing into
        // the neighboring section.
        if (v >= static_cast<float>(lo)) {
            i = static_cast<int>(v);
            f = v - static_cast<float>(i);
        } else {
            i = lo;
            f = 0.f;
        }
        int i1 = i + 1;
        if (i1 >= m_total) {
            i = std::min(i, m_total - 1);
            i1 = i;
            f = 0.f;
        }
        T s0[L::C], s1[L::C], out[L::C];
        std::memcpy(s0, m_src + static_cast<size_t>(i) * kPixel, kPixel);
        std::memcpy(s1, m_src + static_cast<size_t>(i1) * kPixel, kPixel);
        for (int c = 0; c < L::C; ++c) {
            // Linear mix of two neighbors: position 10.25 with samples 100 and 200 gives 100 *
            // 0.75 + 200 * 0.25 = 125.
            const float x = static_cast<float>(s0[c]) * (1.f - f) + static_cast<float>(s1[c]) * f;
            if constexpr (L::kRound)
                out[c] = static_cast<T>(std::clamp(std::nearbyint(x), 0.f, 65535.f));
            else
                out[c] = static_cast<T>(x);
        }
        std::memcpy(m_dst + static_cast<size_t>(t) * kPixel, out, kPixel);
    }

private:
    bool Owns(int t) {
        if (m_owned.empty())
            return true;
        while (m_cursor < m_owned.size() && m_owned[m_cursor].hi <= t)
            ++m_cursor;
        return m_cursor < m_owned.size() && m_owned[m_cursor].lo <= t;
    }

    const uint8_t* m_src;
    uint8_t* m_dst;
    int m_total;
    const std::vector<tPixelRange>& m_owned;
    size_t m_cursor = 0;
};

template <int Kind>
void Warp(const tWarpInput& in, const uint8_t* src, uint8_t* dst, const std::vector<tPixelRange>& owned) {
    const tGeometry g = Geometry(in);
    const tStitchArea& area = *in.area;
    const int total = in.total;
    CWriter<Kind> w(src, dst, total, owned);
    // One index runs through all segments, each loop starting where the one before stopped. If two
    // borders coincide or are swapped, the loop between them is empty, so from the second loop on
    // the divisor is above 0 whenever it is used.
    int a = g.a0;
    if (g.m > a) {
        w.Copy(a, g.m);
        a = std::min(g.m, total);
    }
    const float hA = g.dA / 2, hB = g.dB / 2;
    const int start = area.start, seam = area.seam;
    for (; a < total && static_cast<float>(a) < g.posA; ++a) {
        const float t = static_cast<float>(a);
        // Rises from no shift at wStart to hA at posA: at pixel 912, halfway, the shift is 1.5.
        const float d = (hA * (t - g.wStart) + 0.f * (g.posA - t)) / (g.posA - g.wStart);
        w.Pixel(a, t + d, start);
    }
    for (; a < total && static_cast<float>(a) < g.posB; ++a) {
        const float t = static_cast<float>(a);
        // Changes over from hA to hB between the two laser positions: at pixel 963 the shift is
        // 2.5.
        const float d = ((g.posB - t) * hA + (t - g.posA) * hB) / (g.posB - g.posA);
        w.Pixel(a, t + d, start);
    }
    for (; a < total && static_cast<float>(a) < g.seam; ++a) {
        const float t = static_cast<float>(a);
        // Both weights carry hB, so the shift stays at hB up to the seam.
        const float d = ((g.seam - t) * hB + (t - g.posB) * hB) / (g.seam - g.posB);
        w.Pixel(a, t + d, start);
    }
    for (; a < total && static_cast<float>(a) < g.posA2; ++a) {
        const float t = static_cast<float>(a);
        // From the seam on the shift changes sign and the lower limit becomes the seam: pixel 1001
        // would read 998 and takes pixel 1000 instead.
        const float d = ((g.posA2 - t) * (-hA) + (t - g.seam) * (-hA)) / (g.posA2 - g.seam);
        w.Pixel(a, t + d, seam);
    }
    for (; a < total && static_cast<float>(a) < g.posB2; ++a) {
        const float t = static_cast<float>(a);
        const float d = ((g.posB2 - t) * (-hA) + (t - g.posA2) * (-hB)) / (g.posB2 - g.posA2);
        w.Pixel(a, t + d, seam);
    }
    for (; a < total && static_cast<float>(a) < g.wEnd; ++a) {
        const float t = static_cast<float>(a);
        // Fades from -hB at posB2 to nothing at wEnd: pixel 1054 is shifted by -1 and reads 1053.
        const float d = ((t - g.posB2) * 0.f + (g.wEnd - t) * (-hB)) / (g.wEnd - g.posB2);
        w.Pixel(a, t + d, seam);
    }
    // Only the last area copies the rest of the line; the others stop at wEnd.
    if (area.bLast)
        w.Copy(a, total);
}

}  // namespace

// Walks the same borders as Warp without touching pixels and returns the half-open range that Warp
// covers. A change to the segments in Warp has to be made here too.
tPixelRange WarpRange(const tWarpInput& in) {
    const tGeometry g = Geometry(in);
    int a = g.a0;
    if (g.m > a)
        a = std::min(g.m, in.total);
    for (float end : {g.posA, g.posB, g.seam, g.posA2, g.posB2, g.wEnd})
        a = SegmentEnd(a, end, in.total);
    if (in.area->bLast)
        a = std::max(a, in.total);
    return {g.a0, a};
}

// Source and target must be different lines, because pixels are read up to several positions away
// from the one written. An unknown kind leaves the target as it is.
void WarpArea(int kind, const tWarpInput& in, const uint8_t* src, uint8_t* dst, const std::vector<tPixelRange>& owned) {
    switch (kind) {
    case 1: Warp<1>(in, src, dst, owned); break;
    case 2: Warp<2>(in, src, dst, owned); break;
    case 4: Warp<4>(in, src, dst, owned); break;
    case 5: Warp<5>(in, src, dst, owned); break;
    default: break;
    }
}

}  // namespace LiveStitch

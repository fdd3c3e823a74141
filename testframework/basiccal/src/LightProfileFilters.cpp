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

bool g_dustSimd = true;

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
    auto half = [&](__m128i (*unpack)(__m128i, __m128i)) {
        const __m128i v16 = unpack(v, zero);
        const __m128i l16 = unpack(l, zero);
        const __m128i r16 = unpack(r, zero);
        const __m128i d16 = unpack(diff, zero);
        const __m128i x = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(v16, v16), _mm_add_epi16(l16, r16)),
                                        _mm_add_epi16(d16, d16));
        return _mm_cmpgt_epi16(x, thr);
    };
    return _mm_packs_epi16(half(&_mm_unpacklo_epi8), half(&_mm_unpackhi_epi8));
}

// The same flags, sixteen elements at a time (the rest plainly).
__attribute__((target("sse2"))) void DustFlagsSse2(const uint8_t* v, int len, int64_t D, int thr, uint8_t* fD,
                                                  uint8_t* f2)
{
    const __m128i threshold = _mm_set1_epi16(static_cast<int16_t>(thr));
    const __m128i one = _mm_set1_epi8(1);
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i lD = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i - D));
        const __m128i rD = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + D));
        const __m128i l2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i - 2 * D));
        const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 2 * D));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(fD + i), _mm_and_si128(DustFlags16(c, lD, rD, threshold), one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(f2 + i), _mm_and_si128(DustFlags16(c, l2, r2, threshold), one));
    }
    DustFlagsPlain(v + i, len - i, D, thr, fD + i, f2 + i);
}
// Floor of (a + b) / 2 per byte.
__attribute__((target("sse2"))) inline __m128i FloorMean(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// A pixel's flag from its channels' flags (bytes 0 or 1, padded by two on
// both sides): 0xFF where any channel of the element's pixel is set. `mask0`
// .. `mask2` are 0xFF where an element is its pixel's channel 0 .. 2.
__attribute__((target("sse2"))) inline __m128i PixelFlags(const uint8_t* f, const uint8_t* mask0,
                                                           const uint8_t* mask1, const uint8_t* mask2, int i, bool rgb)
{
    auto at = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i + k)); };
    const __m128i f0 = at(0);
    __m128i any = f0;
    if (rgb) {
        const __m128i fm2 = at(-2), fm1 = at(-1), fp1 = at(1), fp2 = at(2);
        const __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask0 + i));
        const __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask1 + i));
        const __m128i m2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask2 + i));
        any = _mm_or_si128(_mm_or_si128(_mm_and_si128(m0, _mm_or_si128(f0, _mm_or_si128(fp1, fp2))),
                                        _mm_and_si128(m1, _mm_or_si128(fm1, _mm_or_si128(f0, fp1)))),
                           _mm_and_si128(m2, _mm_or_si128(fm2, _mm_or_si128(fm1, f0))));
    }
    return _mm_xor_si128(_mm_cmpeq_epi8(any, _mm_setzero_si128()), _mm_set1_epi8(-1));
}

// Joins the flags and adds the chosen bytes of len elements (a multiple of
// 16 is done here; the caller does the rest).
__attribute__((target("sse2"))) int DustAddSse2(const uint8_t* v, int len, int64_t D, const uint8_t* fD,
                                               const uint8_t* f2, const uint8_t* mask0, const uint8_t* mask1,
                                               const uint8_t* mask2, bool rgb, int32_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        const __m128i nearMask = PixelFlags(fD, mask0, mask1, mask2, i, rgb);
        const __m128i farMask = PixelFlags(f2, mask0, mask1, mask2, i, rgb);
        auto load = [&](int64_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + k)); };
        const __m128i c = load(0);
        const __m128i nearMean = FloorMean(load(-D), load(D));
        const __m128i farMean = FloorMean(load(-2 * D), load(2 * D));
        const __m128i otherwise = _mm_or_si128(_mm_and_si128(farMask, farMean), _mm_andnot_si128(farMask, c));
        const __m128i chosen = _mm_or_si128(_mm_and_si128(nearMask, nearMean), _mm_andnot_si128(nearMask, otherwise));
        const __m128i lo16 = _mm_unpacklo_epi8(chosen, zero);
        const __m128i hi16 = _mm_unpackhi_epi8(chosen, zero);
        const __m128i parts[4] = {_mm_unpacklo_epi16(lo16, zero), _mm_unpackhi_epi16(lo16, zero),
                                  _mm_unpacklo_epi16(hi16, zero), _mm_unpackhi_epi16(hi16, zero)};
        for (int k = 0; k < 4; ++k) {
            __m128i* s = reinterpret_cast<__m128i*>(out + i + 4 * k);
            _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), parts[k]));
        }
    }
    return i;
}
#endif

void DustFlags(const uint8_t* v, int len, int64_t D, int thr, uint8_t* fD, uint8_t* f2)
{
#if defined(__SSE2__)
    if (g_dustSimd && __builtin_cpu_supports("sse2")) {
        DustFlagsSse2(v, len, D, thr, fD, f2);
        return;
    }
#endif
    DustFlagsPlain(v, len, D, thr, fD, f2);
}

// The middle of a sub-CIS, where neither distance needs a substitute and
// both are judged: pixels x = from, from + B, ... below `to` of one line
// (element offsets within the line). The tests run element by element over
// chunks held in small arrays (so that they vectorise), then each pixel's
// channels are joined: a pixel is dusty when any of its channels is.
template <int B>
void DustMiddle(const uint8_t* line, int32_t* sums, int64_t from, int64_t to, int64_t D, int64_t threshold64)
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
    // 0xFF where an element is channel k of its pixel.
    static const auto kMasks = [] {
        std::array<std::array<uint8_t, kChunk>, 3> m{};
        for (int i = 0; i < kChunk; ++i)
            m[static_cast<size_t>(i % 3)][static_cast<size_t>(i)] = 0xFF;
        return m;
    }();
    for (int64_t start = from; start < to; start += kChunk) {
        const int len = static_cast<int>(std::min<int64_t>(kChunk, to - start));
        const uint8_t* v = line + start;
        const uint8_t* vlD = v - D;
        const uint8_t* vrD = v + D;
        const uint8_t* vl2 = v - D2;
        const uint8_t* vr2 = v + D2;
        uint8_t* fD = flagsD + kPad;
        uint8_t* f2 = flags2D + kPad;
        DustFlags(v, len, D, thr, fD, f2);
        if (B == 3) {
            for (int k = 0; k < kPad; ++k) {
                flagsD[k] = flags2D[k] = 0;
                fD[len + k] = f2[len + k] = 0;
            }
        }
        int done = 0;
#if defined(__SSE2__)
        if (g_dustSimd && __builtin_cpu_supports("sse2"))
            done = DustAddSse2(v, len, D, fD, f2, kMasks[0].data(), kMasks[1].data(), kMasks[2].data(), B == 3,
                               sums + start);
#endif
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

    for (int y = 0; y < pic.m_iHeight; ++y) {
        const int64_t lineStart = y * lineLength;
        const uint8_t* data = pic.m_Buffer;
        for (int j = 0; j < cameras; ++j) {
            const int64_t cameraStart = lineStart + (j > 0 ? b * pic.SumCameraPixels(j - 1) : 0);
            const int64_t cameraEnd = std::min(lineStart + b * pic.SumCameraPixels(j), lineStart + lineLength);
            int64_t t = std::min(cameraStart, cameraEnd);
            for (int64_t s = 0; s < perCamera; ++s) {
                const int64_t index = j * perCamera + s;
                if (index >= stored || t >= cameraEnd)
                    break;
                const int64_t u = std::min(t + b * m_SubCisPixels[static_cast<size_t>(index)], cameraEnd);
                // The middle runs without substitutes; the edges take the
                // rules of the segment's ends.
                int64_t midFrom = t + 2 * D + b;
                int64_t midTo = u - 2 * D - 2 * b;
                midFrom = t + ((midFrom - t + b - 1) / b) * b;
                if (midTo < midFrom || D == 0 || (b != 1 && b != 3))
                    midFrom = midTo = u;
                for (int64_t x = t; x + b <= u; x += b) {
                    if (x == midFrom) {
                        const int64_t stop = midFrom + ((midTo - midFrom + b - 1) / b) * b;
                        if (b == 1)
                            DustMiddle<1>(data + lineStart, sums, midFrom - lineStart, stop - lineStart, D, threshold);
                        else
                            DustMiddle<3>(data + lineStart, sums, midFrom - lineStart, stop - lineStart, D, threshold);
                        x = stop - b;
                        continue;
                    }
                    // Neighbours of channel c at distance d, inside [t, u).
                    auto neighbours = [&](int64_t c, int64_t d, int64_t& l, int64_t& r) {
                        l = x + c - d;
                        if (l <= t)
                            l = x + c + d + b;
                        r = x + c + d;
                        if (r >= u - b)
                            r = l - b;
                        const int64_t lowest = t + c;
                        const int64_t highest = u - b + c;
                        l = std::clamp(l, lowest, highest);
                        r = std::clamp(r, lowest, highest);
                    };
                    auto dusty = [&](int64_t d) {
                        for (int64_t c = 0; c < b; ++c) {
                            int64_t l, r;
                            neighbours(c, d, l, r);
                            const double vl = data[l];
                            const double vr = data[r];
                            if (data[x + c] - (vl + vr) / 2.0 - std::fabs(vl - vr) > T)
                                return true;
                        }
                        return false;
                    };
                    const bool nearD = x < t + D || x > u - D;
                    const bool near2D = x < t + 2 * D || x > u - 2 * D;
                    const bool atD = !nearD && dusty(D);
                    const bool at2D = !atD && !near2D && dusty(2 * D);
                    for (int64_t c = 0; c < b; ++c) {
                        int32_t add = data[x + c];
                        if (atD || at2D) {
                            int64_t l, r;
                            neighbours(c, atD ? D : 2 * D, l, r);
                            add = (data[l] + data[r]) / 2;
                        }
                        sums[x - lineStart + c] += add;
                    }
                }
                t = u;
            }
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

void SetDustReductionSimd(bool allowed) { g_dustSimd = allowed; }

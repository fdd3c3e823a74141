// Filters of the area-scan pictures before their light profiles are computed:
// the simulated bad pixel pattern, the black and white scratch removal, the
// dust reduction into a sum buffer, and the picture column fill.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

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
        : m_pic(pic), m_n(static_cast<int64_t>(pic.m_iWidth) * Channels(pic)), m_table(kBlock * 256)
    {
    }
    int64_t Elements() const { return m_n; }
    // Histograms of the columns [from, from + kBlock) (clipped to the line).
    void Build(int64_t from)
    {
        m_from = from;
        const int64_t to = std::min(m_n, from + kBlock);
        std::fill(m_table.begin(), m_table.end(), 0u);
        for (int y = 0; y < m_pic.m_iHeight; ++y) {
            const uint8_t* line = m_pic.m_Buffer + y * m_n;
            uint32_t* t = m_table.data();
            for (int64_t e = from; e < to; ++e)
                ++t[(e - from) * 256 + line[e]];
        }
    }
    const uint32_t* Of(int64_t e) const { return m_table.data() + (e - m_from) * 256; }

private:
    const CPicture& m_pic;
    int64_t m_n;
    int64_t m_from = 0;
    std::vector<uint32_t> m_table;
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
            b = band(histograms.Of(e));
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

// The middle of a sub-CIS, where neither distance needs a substitute and
// both are judged: pixels x = from, from + B, ... below `to` of one line.
template <int B>
void DustMiddle(const uint8_t* line, int32_t* sums, int64_t from, int64_t to, int64_t D, int64_t threshold)
{
    const int64_t D2 = 2 * D;
    for (int64_t x = from; x < to; x += B) {
        bool atD = false;
        bool at2D = false;
        for (int c = 0; c < B; ++c) {
            const int64_t e = x + c;
            atD = atD || DustExcess(line[e], line[e - D], line[e + D]) > threshold;
            at2D = at2D || DustExcess(line[e], line[e - D2], line[e + D2]) > threshold;
        }
        for (int c = 0; c < B; ++c) {
            const int64_t e = x + c;
            const int plain = line[e];
            const int nearMean = (line[e - D] + line[e + D]) / 2;
            const int farMean = (line[e - D2] + line[e + D2]) / 2;
            sums[e] += atD ? nearMean : (at2D ? farMean : plain);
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
    const int32_t missing = RemoveScratches(picture, 255, [&](const uint32_t* hist) {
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
    const int32_t missing = RemoveScratches(picture, 0, [&](const uint32_t* hist) {
        uint32_t best = 0;
        uint32_t sum = 0;
        int centre = 50;
        for (int L = 254; L >= 51; --L) {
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
